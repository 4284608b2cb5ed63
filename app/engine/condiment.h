// Condiments: the condiment tables (program file 46, key codes 1400-1499, PC-link file 1400)
// and the prompting that distributes an item's quantity over the modifiers of each table the
// item links (department or PLU condiment links, bit k - 1 = table k, at most 32 tables).
//
// Stored record (data memory, file format; short descriptor at AM 3819: u16 count, u16
// record size, name length, items per table): name (name length), u16 first word, u16
// status, count byte (the items offered; 0: the table is not prompted), then the items per
// table (AM 3825) as u16 function codes, little-endian: modifiers 4001-4999, PLUs and the
// pause entry 295.
//
// Status bits: 0 the table is left only by a choice; bits 0-2 = 4 the table is offered again
// when its quantity is used up; 1 and 3 the item numbered by the count byte multiplies the
// quantity; 3 each choice counts one unit (no quantity is asked).
#pragma once

#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile CondiFile;

// The RecordFile operations on the condiment table numbered by WM_CondiNo (see recfile.h);
// InitCondi is declared in records.h. The factory records: name "Condim" with the number
// right-aligned in characters 4-8, the rest 0.
int GetCondiOffset();
// Reads the condiment table numbered in WM_CondiNo into its working copy (name, first word,
// status, count byte); 0 when the number is 0 or above the count.
int ReadCondi();
int WriteCondi();
// Item n (1 to the items per table) of the current condiment table: mode 0 reads it, mode 1
// stores `value` there. 0 (nothing read or written) for n 0 or above the items per table, or
// when the table cannot be reached.
u16 GetCondiItem(int mode, int n, u16 value = 0);
// The programming editor of program 46 (see ProgRecord): lines 0 number, 1 name, 2-3 status,
// 4-5 first word, 6 to 5 + items per table the items (up to 65535); an item taken sets the
// count byte to the items before the first 0.
int ProgCondi(int mode, char* text, int line);
// Item `place` of the current condiment table as the PC link moves it: dir 0 into `bytes`
// (u16 little-endian), 1 from there into the table. 1, or 0 when it cannot be reached.
int CondiItemBytes(int dir, int place, u8* bytes);

// The condiment-list key (1400 with a table number entered opens its pick list); every
// other code of the range is error 6.
void CondiProcessing();
// The condiment prompting, by mode: 0 starts it after an item, 1 the next table, 2 and 3 the
// list was left (2 go on, 3 stay), 4 a modifier was picked (WM_ModiNo), 5 a quantity was
// entered for it, 6 a key arrives while prompting, 7 a paused prompting is taken up. 1 when
// the key was taken here, 0 when it goes on.
int CheckCondiments(int mode);
// Asks for the quantity of the picked modifier: "Quantity", the open quantity and "?", and
// the modifier's name in the screen text window (and on the operator display).
void AskModiQty();

// The index of the last item record (code above 5000) from `from` back to the first record
// of the seat; -1 when there is none.
int ItemBefore(int from);
// Flag bit 3 (TREC_FLAG_KEPT: kept with its item) on every record from `from` back to the item
// before it, the item excluded.
void MarkBackToItem(int from);
