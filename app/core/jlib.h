// Text, word and code-page helpers: fixed text fields, numbers as digit text, hexadecimal
// digits, big-endian stored words, the tax mark of an item line, the printer code-page
// conversion and the letter of a mode-lock position.
//
// Everything works on caller-owned buffers; nothing allocates or fails. Words handled by
// ReadWord/ReadDWord are stored most significant byte first (big-endian), unlike the
// little-endian fields of AM and WM; that order is part of the records that use them.
#pragma once

#include <cstddef>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// --- Byte blocks and texts ------------------------------------------------------------------

// Copies n bytes from src to dst (the blocks may overlap); returns dst.
void* MemCopy(void* dst, const void* src, std::size_t n);
// Fills n bytes of dst with value; returns dst.
void* MemSet(void* dst, u8 value, std::size_t n);
// Copies the NUL-terminated src with its NUL; returns the address just after the NUL in dst.
char* StrCopy(char* dst, const char* src);
// StrCopy without a result.
void StrFarCopy(char* dst, const char* src);
// Exactly n characters: src up to its NUL, blanks after it, then a NUL at dst[n] (dst holds
// n + 1 bytes). A null src gives n blanks. Returns dst.
char* StrnFarCopy(char* dst, const char* src, std::size_t n);
// The same (src is never read past n characters, so a full TM record without a NUL is
// safe; StrnCopyTM is used for the texts of TM).
char* StrnCopy(char* dst, const char* src, std::size_t n);
char* StrnCopyTM(char* dst, const char* src, std::size_t n);
// Length of a NUL-terminated text; 0 for a null text.
std::size_t StrLen(const char* text);
// Length without the trailing blanks.
std::size_t StrLenNoSpace(const char* text);
// Difference of the first unequal characters (as unsigned bytes), 0 when equal.
int StrCmp(const char* a, const char* b);
// Position + 1 of the first place where `word` stands in full in `text`; 0 when it stands
// nowhere (or the word is empty).
std::size_t FindStr(const char* text, const char* word);
// Blanks in n places (no NUL).
void FillBlanks(char* dst, std::size_t n);

// --- Hexadecimal digits -----------------------------------------------------------------------

// Packs n bytes from 2n hexadecimal characters read backwards from `end` (the address of
// the last character): the last character is the low digit of dst[0], the one before it
// its high digit, and so on ("0"-"9", "A"-"F" or "a"-"f"; any other character counts as 0).
void AsciToHex(u8* dst, const char* end, std::size_t n);
// The byte as two characters, high digit first, "A"-"F" for 10-15 (no NUL).
void HexToAsci(char* dst, u8 byte);

// --- Stored words (most significant byte first) ---------------------------------------------

u16 ReadWord(const u8* p);
void WriteWord(u8* p, u16 value);
u32 ReadDWord(const u8* p);
void WriteDWord(u8* p, u32 value);

// --- Numbers as digit text (no NUL is written) ---------------------------------------------------

// Exactly 5 digits with leading zeros.
void WordToAsciZero(char* dst, u16 value);
// Right-aligned in 5 places, digits only; the places in front of the digits stay as they
// were (0 writes one "0" in the last place).
void WordToAsci(char* dst, u16 value);
// Exactly n digits with leading zeros (the lowest n digits when the value is longer).
void DWordToAsciZero(char* dst, u32 value, std::size_t n);
// Right-aligned in n places without leading zeros; the places in front stay as they were
// (the lowest n digits when the value is longer).
void DWordToAsci(char* dst, u32 value, std::size_t n);

// --- Item lines, printers and the mode lock -------------------------------------------------

// True for the key code of an item record: a PLU (above 10000), a modifier or a department
// (4001-5998).
bool IsItemCode(u16 code);
// Writes the tax mark of an item line at line[pos] (and a blank at line[pos - 1]) from the
// tax bits (bit 0 tax 1 .. bit 7 tax 8). Mode 0: only for item records (the scratch
// record's code is a PLU, a modifier or a department) in lock R or M; mode 1: always;
// other modes write nothing. The settings decide between letters, programmable symbols
// and a "*" mark. pos must be at least 1 for the blank to be written.
void TaxAsci(char* line, std::size_t pos, int mode, u8 tax_bits);
// The code-page setting (P58) that converts no character; below it a national character
// set of the printer, above it a code page.
inline constexpr u8 CODEPAGE_NONE = 99;
// The printer character for c under the code-page setting (P58 and options 229, 260).
u8 ConvertChar(u8 c);
// The number of characters an amount takes when printed (BcdAsciSize with grouping): the
// money decimals (WM_Decimals) are added to its own decimals, and its sign is turned while a
// correction applies to the whole ticket (WM_ActiveCorr non-zero and not 100).
int GetAsciSizeAmt(const Bcd& amount);
// The letter of a mode-lock position: L, R, X, Z, M, P, or U for any other code.
char GetLockCode(u8 lock);
// The letter of the current position (LockPosition).
char GetLockCode();

// Code-page tables of the printers (read-only), indexed by c - 160 (international sets,
// Latin-1 to the national characters of the printer), c - 128 (Windows-1250 to 852,
// Windows-1251 to 866, Windows-1253 to 737, Windows-1252 to 858) and c - 123 (Windows-1256
// to 864).
extern const u8 INT_CHAR_TABLE[96];
extern const u8 CHAR_TABLE_852[128];
extern const u8 Cyr1251to866[128];
extern const u8 CHAR_TABLE_737[128];
extern const u8 CHAR_TABLE_85X[128];
extern const u8 Arab1256to864[133];
