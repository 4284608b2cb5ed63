// The WLU file (program file 45, key codes 1600-1699): named lists of function codes that the
// operator picks from in the screen text window; a touched entry runs its code.
//
// Stored record (data memory, file format), fields in this order: the name (name length, AM
// 3816), a u16 of display bits, a u16 of status bits, the u8 count of items in use, then the
// item places (AM 3818 of them), u16 codes each, 0 an empty place. The descriptor is the
// short form at AM 3812 (u16 count, u16 record size), the base the file-base entry of file 45
// (AM 2022). The factory settings have no lists.
#pragma once

#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile WluFile;

// The RecordFile operations on the list numbered by WM_WluNo: Get sets DataOffset to the
// record (0 for 0, above the count or an inconsistent file), Read fills the working copy
// (name WM_WluName, display bits, status, items in use), Write stores it back; the items
// stay where they are.
int GetWluOffset();
int ReadWlu();
int WriteWlu();
// Item n (1 to the item places) of the current list: mode 0 returns it, mode 1 stores
// `value` there. 0, with nothing read or written and DataOffset untouched, for n 0, n beyond
// the places or a list that cannot be addressed.
u16 GetWluItem(int mode, int n, u16 value = 0);
// Item `place` as two little-endian bytes for the PC link (dir 0 out, 1 in); 0 without it.
int WluItemBytes(int dir, int place, u8* bytes);
// The factory records: name "WLU" with the number right-aligned in characters 4-8, every
// other field 0.
void InitWlu();
// The list key: a number (1-99) and 1600 open that list in the screen text window; 1600
// without a number does nothing. A number with no list or above 99, or any code 1601-1699
// reaching here, is error 6 (the last unless an error is already set); the current list
// stays as it was after a refused number.
void WluProcessing();
// The programming editor of the WLU file (program 45, see ProgRecord): lines 0 number, 1
// name, 2-3 status bits, 4-5 display bits, 5 + i item i (0-65535); an item entered writes
// every item back and counts the items in use again.
int ProgWlu(int mode, char* text, int line);
