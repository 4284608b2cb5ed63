// The salesperson file (program file 23, key codes 3000-3999): the sellers that items are
// credited to, chosen with the salesperson key, optionally with a secret code.
//
// Stored record (data memory, file format), fields in this order, optional ones present by
// the salesperson descriptor (AM 2989: u16 count, u16 record size, name length, option
// byte) at the time of each access: name (name length), u16 status, u32 value (option bit
// 0), u32 secret code (bit 1; typed as hexadecimal digits).
#pragma once

#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile SalPerFile;

// Option bits of the salesperson descriptor (AM_SalPerOption).
inline constexpr u8 SALPER_OPT_VALUE = 0x01, SALPER_OPT_SECRET = 0x02, SALPER_OPT_SALE_TIMES = 0x04;
// Status bit of a salesperson (WM_SalPerStatus): sales of this salesperson need no card
// read before the first item.
inline constexpr u16 SALPER_ST_CARD_FREE = 0x0010;

// The RecordFile operations on the salesperson numbered by WM_SalPerNo (see recfile.h).
int GetSalPerOffset();
int ReadSalPer();
int WriteSalPer();
// The factory records: name "SPerson" with the number right-aligned in characters 4-8 and
// the secret code DefaultSecretCode(n), every other field 0.
void InitSalPer();
// The programming editor of program 23: lines 0 number, 1 name, 2-3 status, 4 secret code
// (hexadecimal), 5 value.
int ProgSalPer(int mode, char* text, int line);

// The entry read as hexadecimal digits, first to last (0-9, A-F in either case): the
// secret code it is. 0, which is no code, for an empty entry, an entry with any other
// character or one of more than 8 characters (which a u32 cannot hold).
u32 GetSecretCode();
// The number of the first salesperson whose secret code is `code`; 0 when none, for code
// 0 or when the file keeps no secret codes.
u16 FindSalPer(u32 code);
// The secret code typed before a salesperson key (only with the secret-code field and
// option 366; otherwise 0). Then 1, with error 1 when the code is refused: *n = 0 finds
// the salesperson by code (and sets *n), a given *n must have the code.
int SalPerSecretEntry(u16* n);
// The salesperson key (KeyCode 3000: by entry or code; 3001-3999: code - 3000). Failure
// through ErrorNumber; the current salesperson stays as it was on every refusal.
void SalPerProcessing();
