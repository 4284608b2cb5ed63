// Transaction records (TRec) and the transaction buffer (TBuf).
//
// Every sale is a list of 19-byte transaction records in WM; the record's layout, its flag
// bits and its named fields are in app/core/trec.h. Every reader and writer of a record
// goes through those fields and the operations here. Copies outside the buffer keep
// TRecCopySize() bytes of each record.
//
// The buffer: the scratch record at WM 0-18, record i (0-799) at WM 19 + 19i, the count at
// WM_TBufCount. Records 0-2 are the ticket header (code 95 receipt number, clerk and
// salesperson; code 94 date and time; the guest-check record), items start at index 3.
#pragma once

#include <string>

#include "app/core/jbcd.h"
#include "app/core/keycodes.h"
#include "app/core/memory.h"
#include "app/core/trec.h"

inline constexpr u16 TBUF_CAPACITY = 800;  // records, the three header records included
inline constexpr u16 TBUF_FIRST_ITEM = 3;
// Above this count an open sale takes only the keys that close it.
inline constexpr u16 TBUF_CLOSING_ONLY = 734;

// A code of the range base + 1 to base + n (base a range's CODE_..._BASE, keycodes.h).
inline bool TRecInRange(u16 code, u16 base, u16 n = 100) {
  return code > base && code <= base + n;
}

// --- Records ---------------------------------------------------------------------------------

// The scratch record (WM 0-18) and record i of the buffer (null outside 0-799).
u8* TRecScratch();
u8* TBufRecord(int i);
// The code of a record, and setting it.
u16 TRecCode(const u8* rec);
void TRecSetCode(u8* rec, u16 code);
// 1 in the BCD storage form, 0 in the binary form.
int TRecBcdForm();
// Bytes of each record that copies outside the buffer keep: 19 in the BCD form, else 11.
u32 TRecCopySize();
// 1 for an item record (code above 5000) in the packed item form.
int TRecPacked(const u8* rec);

// Moves one field between a Bcd and a record in the storage form in force:
//   0 read field 1 into bcd (header: the flag byte's sign and decimals);
//   1 read field 2 into bcd (0 decimals, sign from flag bit 6);
//   100 write bcd as field 1 (binary form: its lowest 10 digits; the flag byte takes its
//       sign and decimals, more than 7 decimals are first rounded to 7);
//   101 write bcd as field 2 (decimals dropped, flag bit 6 takes its sign).
// Writes leave bcd unchanged; other ops do nothing.
void TRec_RW(int op, Bcd& bcd, u8* rec);
// Field 1 and field 2 of the scratch record; either pointer may be null.
void GetTRec(Bcd* qty, Bcd* amount);
// The scratch record read in the packed item form: quantity (with its tax shift put back
// when taxes exist), unit price (with its price level put in as StorePriceLevel does) and
// amount; each pointer may be null.
void GetTRec1(Bcd* qty, Bcd* price, Bcd* amount);
// Writes the packed item form into bytes 2-10 of rec (its code stays): quantity (rounded to
// 3 decimals, or to at most 3 with option 506), unit price and amount as whole numbers
// (their decimals ignored), price level number (1-based, 0 none) and tax shift. 1 done; 0
// with error 20 "Entry too High!!" and rec untouched when a value does not fit: 100000
// quantity digits or more, a price or amount of 1000000 or more, a tax shift above 7.
// 1 when TRecPackItem takes these values (the same bounds, nothing written); else 0 with
// error 20. The item sale asks before it opens the sale or prints the item.
int TRecPackFits(const Bcd& qty, const Bcd& price, const Bcd& amount, int shift);
// 1 when `value` can be written as a field of the storage form in force: the binary form
// keeps the lowest 10 digits (decimals dropped) as a u32, so digits that make 2^32 or more
// do not fit; the BCD form holds all 16. Else 0 with error 20 "Entry too High!!".
int TRecFieldFits(const Bcd& value);
int TRecPackItem(u8* rec, const Bcd& qty, const Bcd& price, const Bcd& amount, int level,
                 int shift);

// 1 when the field is zero: which 0 field 1 (the tax shift of records above 4000 ignored;
// packed items: the quantity), 1 field 2 (packed items: the unit price); else 0.
int TRec_Zero(int which, const u8* rec);
// Clears field 1 (0), field 2 (1) or both (2); the flag byte stays.
void TRec_SetZero(int which, u8* rec);
// Non-zero when a and b differ in field 1 with its tax shift (0), field 2 (1) or the tax
// shift alone (2).
int TRec_Compare(int which, const u8* a, const u8* b);
// Adds src's field 1 (which 0), field 2 (1) or both (other) to dst's. On item records the
// sum of the quantities keeps dst's tax shift.
void TRecAdd(int which, u8* dst, const u8* src);

// --- Tax shift and price level inside the fields --------------------------------------------

// Puts the tax-shift value (0-42) into a quantity when taxes exist: BCD form the raw value
// in digit byte 8, binary form two digits in digit byte 5 (the u32 becomes quantity digits
// + shift x 100000000).
void StoreTaxShift(int shift, Bcd& qty);
// Takes the tax-shift value out of a quantity read from a record and clears its place.
int ExtractTaxShift(Bcd& qty);
// Puts the price level in force (WM_LevelNo, with the course digit of WM_PriceLevelItem
// when course levels are set) into a unit price; nothing without level records and course
// levels. With option 362 the day-of-month zone takes the level number.
void StorePriceLevel(Bcd& price);
// Takes the price level out of a unit price read from a record and clears its place;
// returns the level number (1-based). Without courses and with fewer than 2 level records:
// 1, and the price is not touched.
int ExtractPriceLevel(Bcd& price);
// The course digit kept with the price level of a unit price.
int ExtractCourseLevel(const Bcd& price);

// --- The buffer ----------------------------------------------------------------------------

// Appends one record at index count: code 0 copies the scratch record as it stands; a code
// with p1 and p2 writes the code, a clear flag byte and the two fields; a code with only one
// of them copies its 9 bytes as they stand into record bytes 2-10 (ZERO when neither). 1
// stored; 0 with error 7 "TransBuf  Full" when the buffer holds 800 records, or with error
// 20 when a field of the two-field call does not fit the storage form (TRecFieldFits);
// nothing changes then.
int TBufStore(u16 code, const Bcd* p1, const Bcd* p2);
// The records in the buffer (WM_TBufCount), never more than it holds.
int TBufCount();
// The first record of the current seat (WM_SeatFirstRec), never one of the header records
// 0-2: the number travels with the buffer when a parked sale comes back.
int TBufSeatStart();
// Index of the last total record (code 99) from index 3 on, 0 when there is none; the sale
// total becomes its field 2 (ZERO without one).
int TBufTotal();
// The sale total becomes the sum of field 2 of the total records from the first record of
// the current seat to the end. Returns 1.
int TBufSeatTotal();
// After a PLU has been inserted at index position code - 10000 of the PLU code index: every
// record from index 3 with a code at or above code gets code + 1 (65535, the last code,
// stays as it is).
void TBufScanCheck(u16 code);
// Prints the name of correction 1 (the void text) on the printers of the current selection
// that its routing names, in its print style. The scratch record, the selection and the
// correction working copy are as before afterwards.
void PrintVoid();
// The name of correction 1 (the void) as the void line prints it; "" when it cannot be read.
// The correction in force is kept.
std::string VoidName();
// Index of the first record of the code from index 3 on (0 none); its fields into qty and
// amount (either may be null). Runs the background round for each record passed.
int TBufGetFirstKeycode(u16 code, Bcd* qty, Bcd* amount);
// Index of the first unvoided record of the code from the first record of the current seat
// on whose tax shift is WM_TaxShift, whose quantity is the opposite of qty and whose unit
// price is price; 0 none.
int TBufGetItemPos(u16 code, const Bcd& qty, const Bcd& price);
int TBufGetItemPosGreekCorr(u16 code, const Bcd& qty, const Bcd& price);

// Prints the transaction from record `from` on the outputs of `selection` (output 0 the
// ticket itself; 1 and 2 invoice forms; 3 the journal copy of a printer of another kind;
// 5 the payment-terminal ticket). 1 when printed, 0 when the printers could not be started,
// `from` lies beyond the count or the fiscal printer refused a line.
int TBufPrint(int output, int from, u16 selection);
// Prints the record in the scratch record (TRecScratch) as a reprint does, each kind of
// record on `selection` narrowed by its file's routing; 0 when the fiscal printer refused it.
int TBufPrintRecord(u16 selection);
// The part line of a split bill: "1/3 DIVIDED BILL:" (each number in one or two digits).
void PrintBillNo(int part, int parts);

// The background round (CheckBackGround) as the buffer walks run it once per record: what
// the walk has in work (DataOffset, the scratch record, the item work registers, the current
// clerk and salesperson, PrinterSelection and the posting kind) is the same afterwards,
// whatever the services of the round read or post meanwhile.
void TBufWalkBackGround();
