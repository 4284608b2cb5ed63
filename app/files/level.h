// The price-level file (program file 42, key codes 300-399): the levels that choose which of a
// PLU's prices is sold, with a name that can prefix the PLU's descriptor, a quantity scale for
// half and double portions, and totals.
//
// Stored record (data memory, file format), fields in this order: the name (name length, AM
// 3675), a u16 of display bits, a u16 of status bits; the totals at the totals offset (AM
// 3673). The descriptor is the long form at AM 3611 (u16 count), the base the file-base entry
// of file 42 (AM 2010). The factory settings have no levels.
#pragma once

#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile LevelFile;

// Display bits of a level (WM_LevelDisplay).
inline constexpr u16 LEVEL_SHOW_NAME = 0x0001;  // the name shows when the level is chosen
// Status bits of a level (WM_LevelStatus); bit 8 asks for the manager (CheckManager).
inline constexpr u16 LEVEL_ACTIVE_IF_NOT_TIMED = 0x0001;  // with bit 6 clear: taken as it stands
inline constexpr u16 LEVEL_NAME_PREFIX = 0x0002;          // the name goes before the descriptor
inline constexpr u16 LEVEL_NOT_COUNTED = 0x0004;          // passed over by key 300 with a number
inline constexpr u16 LEVEL_HALF = 0x0008;                 // quantity x 0.5
inline constexpr u16 LEVEL_DOUBLE = 0x0010;               // quantity x 2 (bit 3 or not)
inline constexpr u16 LEVEL_TIMED = 0x0040;                // bit 0 does not make it active
inline constexpr u16 LEVEL_ACTIVE = 0x0080;               // taken as it stands
inline constexpr u16 LEVEL_PLU_QUANTITY = 0x0200;         // PLU totals keep quantity and amount

// The RecordFile operations on the level numbered by WM_LevelNo (1 to the count; numbers
// above 255 cannot be addressed): Get sets DataOffset to the record (0 for 0, above the
// count or an inconsistent file), Read fills the working copy (name WM_LevelName, display
// bits, status), Write stores it back without touching the totals.
int GetLevelOffset();
int ReadLevel();
int WriteLevel();
// The factory records: name "Level" with the number right-aligned in characters 4-8, every
// other field 0.
void InitLevel();
// The level keys: 301-399 choose level code - 300 (an entry before them is error 1); 300
// with an entered number k chooses the k-th level that is counted (status bit 2 clear),
// without a number the current level again. The level must exist (error 6) and pass
// CheckManager; it becomes the level in force (WM_PriceLevel = number - 1) and, with display
// bit 0, its name shows on the operator display.
void LevelProcessing();
// For the current item, with level records and the level of WM_LevelNo readable: kinds 0
// and 1 put the level's name before the PLU's descriptor (status bit 1; kind 1 the second
// descriptor when it is not empty), cut to 25 characters, once; kind 2 scales the item's
// quantity WM_ItemReg1 by 0.5 (status bit 3) or 2 (bit 4) for the totals.
void CheckPriceLevel(int kind);
// Posts the sale registers to the totals of level WM_LevelNo; the result of UpdateTotal, 0
// when nothing was posted.
int AddLevelTotal();
// The programming editor of the level file (see ProgRecord): lines 0 number, 1 name, 2-3
// status bits, 4-5 display bits.
int ProgLevel(int mode, char* text, int line);
