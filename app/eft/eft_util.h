// Driver entries of terminals the register has no driver for, and the small store the
// payment drivers keep their state and a terminal's receipt data in. No terminal type
// reaches the entries from the dispatcher: each refuses (error 6, 0) or does nothing.
#pragma once

#include <cstddef>

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// Refuse with error 6 ("Invalid   Function") and 0.
int EftRomania();
int EFT_Yomani();
int TMS_ingenicoIPP350();
// Do nothing (the first gives 0).
int EFT_Yomani_printReceipt();
void TMS_ingenicoIPP350_printTerminalReport();
// Terminal type 151 only (else 0 without an error): a negative amount, or any amount while a
// void runs, gets its sign bit set; then refused as TMS_ingenicoIPP350.
int Eft_UK(Bcd* amount);

// Two action bytes of the drivers, slots 0 and 1: set (other slots are ignored) and read
// (other slots give `fallback`; the second and third arguments are not used).
inline constexpr int EFT_UTIL_SLOTS = 2;
void EFTUTIL_setAction(int slot, u8 value);
u8 EFTUTIL_getAction(int slot, int, int, u8 fallback);
// A terminal's receipt data kept in the transaction buffer under `tag` (records
// TREC_EFT_RECEIPT of 8 bytes each, the last padded with zero bytes): stored (1; 0 for no
// data, or error 7 when the buffer filled up, nothing of it kept) and collected into `out`
// (at most `capacity` bytes, `*length` what was collected; 1 when any came).
int EFTUTIL_storeReceipt(u8 tag, const u8* data, u16 length);
int EFTUTIL_restoreReceipt(u8 tag, u8* out, u16* length, u16 capacity);
