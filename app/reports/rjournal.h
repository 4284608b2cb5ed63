// The report journal: the text of reports kept in the data memory until the PC link or the
// FTP service fetches it (user report 199).
//
// Settings in AM: the base AM_RJournalBase and the capacity AM_RJournalSize x AM_RJournalUnit
// bytes (a size of 0: no report journal; a capacity that passes the end of the data memory
// is cut there). Layout at the base (file format, jpos.d00; little-endian):
//   0   u32 committed length: the text that is read back
//   4   u32 pending length: the committed text and what a macro run appended behind it
//   8   the text: report lines, each ended by a zero byte
#pragma once

#include "app/core/memory.h"

inline constexpr u32 RJ_HEADER_SIZE = 8;
inline constexpr u32 RJ_PIECE = 80;      // bytes read from the data memory at a time
inline constexpr u32 RJ_LINE_MAX = 512;  // characters a read takes at most

// mode 0: appends `length` bytes of `buffer` behind the committed text and makes both
//   lengths the new one; during a macro run (report mode "M") behind the pending text, and
//   only the pending length grows. 1, or 0 with error 73 "Report Journal Full" when the text
//   would pass the capacity (nothing written).
// mode 1: reads from text offset `length` into `buffer` (room for RJ_LINE_MAX bytes) up to
//   and including a zero byte, at most RJ_LINE_MAX characters, never past the committed
//   text; the number of characters taken (0 at or past the end).
// mode 2: clears the journal; mode 3 commits the pending text; both save the data memory
//   and return 1.
// Without a report journal every mode returns 0.
int RW_RJournal(int mode, char* buffer, u32 length);
// Sends the committed text to the PC link line by line (each line a record without its
// trailing zero bytes; with option 281 an empty record closes the block), unless `mode` is
// 'C'; in modes 'Z' and 'C' the journal is cleared afterwards. Without a report journal
// error 5 "UnKnown   Report". An error of the link ends the transfer.
void GetRJournal(char mode);
