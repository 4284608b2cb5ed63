// The choice and opening of a guest check: finding a check by its kind and number or a free
// one, admitting it to the sale (not another clerk's, not held by another register, within
// the dispenser limit), and the small services around it: the update check, the clear after
// payment, the caller-ID number, the slip line finder, the salesperson of a check, the
// corrections of a seat's part and the state of a table for the table map.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// The record number of a check of `kind` (0 none), its record loaded into work: modes 0 and
// 1 by the typed `number` (a table number with its seat or sub-number decimals), 2 a free
// check (error 6 for a spare-record kind), 3 `number` written into the kind's spare record
// (its count returned; 0 without a spare record), 4 a paid check kept for re-opening.
u16 GetBalance(int mode, u16 kind, const Bcd& number);
// A free check of `kind`: the first record with status bit 4 clear (and bit 6 clear, unless
// the kind does not keep paid checks) that no other register holds, from record 1 upward, or
// under network numbering from the own register number in steps of the register count, then
// downward from the last one visited; the kind's last record (with a spare record the last
// two) is never taken on the way up. Mode 0 gives the check's number back in `number`; modes
// 1 and 2 write `number` into the record (mode 1 also announces it). The record number, 0.
u16 GetFreeBalance(int mode, u16 kind, Bcd* number);
// Admits the check of `kind` and `number` to the sale: mode 0 the key, 1 inside a sale, 2
// only an open check (error 36), 3 a paid check re-opened. Non-zero when it may be used; 0
// with error 27 (no such check), 28 (another clerk's) or the error of a refusal.
int OpenBalance(int mode, u16 kind, const Bcd& number);
// 1 when `kind` posts its sales only when paid (options 338-340); with set 0 that also sets
// WM_UpdateMode to 1.
int CheckBalUpdate(int set, u16 kind);
// After a check was paid: kept for re-opening when the kind keeps paid checks, handed to the
// paying clerk (options 267 and 34), else cleared; the other registers are told.
void ResetBalance(u16 kind, u16 number, int clerk);
// The number of the last caller of the caller-ID box as the entry (WM_ItemQtyBcd).
void CheckCallerID();
// Continues a check's slip print at its line (option 160): 1 when it handled the slip
// (error 33 without a slip), 0 when the conditions do not hold.
int CheckLineFinder();
// The check's salesperson becomes the sale's (when the kind keeps one and it exists).
void CheckBalSalPer();
// The first correction of the current seat's part into work (WM_CorrNo), the result of
// ReadCorr; and 1 when a correction of type 1, 2 or 4 is among them.
int GetBalCorr();
int CheckBalCorr();
// Reads the table `number` into the working copy for the table map: in seat mode its seats'
// status combined, totals added, the last clerk and the opening time. 1 when it is open.
int GetTableBalance(const Bcd& number);
// Seat numbering of tables (seat mode: option 329 with P111 seats): mode 0 checks and
// rewrites an entered table number with exactly its seat digits as decimals (one, or two
// with 10 seats or more; without decimals seat 1) and sets WM_SeatNo (0 for the whole
// table); mode 1 turns it into the check's record number (WM_BalTotNo); mode 2 1 when the
// number has one decimal that is 0; mode 3 strips the seat digits. 0 when refused.
int CheckSeatNum(int mode, Bcd& number);
