// The transaction-type file (program file 43, key codes 400-599): named types of sale (eat
// in, take away and the like) that a type key makes current and prints, with totals.
//
// Stored record (data memory, file format), fields in this order: the name (name length, AM
// 3742), a u16 of display bits, a u16 of status bits, a u8 of tax bits (only while tax
// records exist), a u8 price level (only while level records exist); the totals at the totals
// offset (AM 3740). The descriptor is the long form at AM 3678 (u16 count), the base the
// file-base entry of file 43 (AM 2014). The factory settings have no types. The type's tax
// bits and level are kept for the type; no sale applies them.
#pragma once

#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile TTypeFile;

// The RecordFile operations on the type numbered by WM_TTypeNo: Get sets DataOffset to the
// record (0 for 0, above the count or an inconsistent file), Read fills the working copy
// (name WM_TTypeName, display bits, status, tax bits and level where present), Write stores
// it back without touching the totals.
int GetTTypeOffset();
int ReadTType();
int WriteTType();
// The factory records: name "TType" with the number right-aligned in characters 4-8, every
// other field 0.
void InitTType();
// The type keys: 401-599 choose type code - 400 (an entry before them is error 1); 400
// chooses the type of the entered number (none typed: 0). The type becomes current and its
// name prints on every output (PrinterSelection 0x807F, restored afterwards). A number with
// no type (0, above the count or above 255) is error 6 and the previous type stays current.
void TTypeProcessing();
// The programming editor of the type file (program 43, see ProgRecord): lines 0 number, 1
// name, 2-3 status bits, 4-5 display bits, 6 tax bits (only with tax records), 7 the price
// level 0 to the level count (only with level records).
int ProgTType(int mode, char* text, int line);
