// The endorsement file: record access for the printing, the information windows and their
// programming (see endorse.cpp for the stored layout). PrintEndorsement, InitEndorse,
// ProgEndorse and ZorvelInfo are declared in files.h.
#pragma once

#include <string>
#include <string_view>

#include "app/core/memory.h"

// The records and their lines as the settings give them, bounded by the data memory and the
// record size; 0 when there are none.
int EndorseRecordCount();
int EndorseLineCount();
// The output mask of record n (0 when there is no such record), and writing it.
u16 ReadEndorseMask(u32 n);
void WriteEndorseMask(u32 n, u16 mask);
// Line i (from 1) of record n: its text (at most the line length) and print style (0-7);
// 1, or 0 (text empty) when there is no such line. Writing stores the text cut to the line
// length, zero-filled. DataOffset is kept.
int ReadEndorseLine(u32 n, u32 i, std::string& text, u8& style);
int WriteEndorseLine(u32 n, u32 i, std::string_view text, u8 style);

// The decimal value of the digits of `text` up to the first ";" or its end (other characters
// are skipped).
u32 ReadField(const char* text);
// A limit rule "drawer;limit;message": 1 when the drawer's first-period total is above the
// limit, and `text` then holds only the message (empty when there is none); else 0 and
// `text` unchanged. The report selection in WM and DataOffset are kept.
int CheckDrawerLimit(std::string& text);
