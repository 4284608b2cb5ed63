// The PLU file (program file 20, PC-link file 10000): the register's articles, addressed by
// number or, in code mode, by an article code through the sorted code index.
//
// Stored record (data memory, file format), fields one after the other in this order, each
// present by the descriptor in AM (2828-2907) at the time of each access: descriptor (name
// length bytes, no terminator), second descriptor, department link (1 byte, 2 when there are
// more than 255 departments), second department link (layout bit 8), group link (layout bit
// 9, groups exist), the prices (price width bytes each; width 5 is a u32 and an overflow byte
// behind it: value = u32 + overflow x 4294967295), status 1 and 2 (u16, bits 0 and 1),
// high-amount byte (bit 2), tax bits (bit 3, taxes exist), itemizer byte (bit 4, itemizers
// exist), option byte (bit 5), link PLU (u16, bit 6), cost price (cost width, 5 as the
// prices), action link (bit 7, actions exist), condiment-list link (0-4 bytes, condiment
// lists exist). At the stock offset: a flag byte (sign and decimals of the stock quantity,
// bit 6 the sign of field 2), then the digit bytes of the stock quantity, of field 2 and of
// the minimum stock. The totals lie from the totals offset to the end of the record.
// Integers are little-endian.
//
// Code mode (code length L = 1-8 bytes): the records lie PluRecSize - 2 - L bytes apart (the
// record size counts the record's index entry), a record whose first byte is 0 is free, and
// the code index at its own base (AM 2154) is: u32 N1 (entries of the sorted main part),
// u32 N2 (entries of the recent part), then PluCount slots of a u16 record number and the L
// low digit bytes of the code. The main part is slots 1..N1, the recent part the top N2
// slots, each sorted by code (compared from the most significant byte down); every free slot
// between them names a free record, and every record number stands in the slots exactly
// once. A PLU's number in code mode (KeyCode 10000 + n) is its logical position: its slot in
// the main part, or N1 + its place in the recent part.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile PluFile;

// --- The record ------------------------------------------------------------------------------
// GetPluOffset: 1 and DataOffset at the record of WM_PluNo (in code mode at the record that
// the index names for position WM_PluNo); 0 for 0, a number above the count or the index,
// or a file whose settings do not fit AM.
int GetPluOffset();
// ReadPlu / WritePlu: the fields of the record between the data memory and the working copy
// WM_PluRec (not the stock, see below); 0 when GetPluOffset refuses. The working copy holds
// 25 descriptor characters, 15 prices and 4 condiment-link bytes: longer stored fields are
// cut on reading and their stored rest is kept on writing. ReadPlu loads the code of a coded
// PLU into WM_PluCode (header byte 0x10). WritePlu first gives an empty descriptor in code
// mode the text " ", limits the department links to the count (99 with option 205) and, with
// option 308, marks the record changed.
int ReadPlu();
int WritePlu();
// The factory records: PLU n gets the descriptor "PLU" and n, department 1, status 1
// 0x807F, price 1 and cost price n. In code mode every record is left free and the index
// holds record i in slot i, empty.
void InitPlu();
// Frees the current record: its bytes (without the index entry) become 0.
void ClearPlu();
// The stock fields of the current record into WM_PluStock (quantity, value or units,
// minimum; zero without stock fields), and back. WritePluInventory(1) writes a record
// downloaded over the PC link: with option 235 it keeps the stored stock quantity unless the
// download holds a stock link. 0 when GetPluOffset refuses.
int ReadPluInventory();
int WritePluInventory(int download);
// The stock of the item in work (WM_ItemReg1, the cost WM_ItemCost) on the current PLU or
// the PLU its stock links lead to. check 1: 1 when the stock covers the quantity, nothing
// booked. check 0: books a sale (taken off the stock) or a taking back (put on it); 1. A
// chain of links that comes back on itself or leads nowhere books on the PLU sold, whose
// link stays. WM_PluNo and the working copy are kept (after a booking on the PLU itself its
// stock fields show the new stock). 0 when the record cannot be reached.
int UpdatePluInventory(int check);
// Posts the sale registers to the totals of the current PLU and books its stock (unless the
// sale does not count, an invoice or training ticket with option 184 clear, a recall with
// option 250, the totals are not posted or the posting is one that leaves stock alone). The
// result of UpdateTotal, 0 when nothing was posted.
int AddPluTotal();

// A price or cost of width 5 as a Bcd: remainder + overflow x 4294967295.
Bcd PluAmount(u32 remainder, u8 overflow);
// The parts of a positive whole amount for storing at width 5; false (parts untouched) when
// it needs an overflow above 255.
bool SplitPluAmount(const Bcd& amount, u32& remainder, u8& overflow);

// --- The code index ----------------------------------------------------------------------------
// The caller of an index operation: 0 the operator (confirmations, printed lines, network
// echo), 255 the main loop or the register network (no background service during long
// runs), any other value the PC link (keep-alive during long runs).
inline constexpr int PLU_CALLER_OPERATOR = 0;
inline constexpr int PLU_CALLER_MAIN_LOOP = 255;
inline constexpr int PLU_CALLER_PC = 1;
// A PC's upload of PLUs by code keeps the recent part of the index at most this long: before
// a record, a recent part of this many entries is folded into the main part (program 100).
// Placing a new code moves the recent entries below it, so a short recent part keeps that
// cheap; and with one merge per so many new codes the merges (each moves the main entries
// above the lowest new code) cost each code a few slots of a file of any size. Near the end
// of the file the recent part may fill every free slot but one up to this length.
inline constexpr u32 PLU_UPLOAD_RECENT = 1000;

// The search buffer of one part of the index: the code sought (its L low digit bytes count),
// the data-memory address of the part's first slot, its entry count and the code length L;
// `position` receives the result (1-based). Kept in RAM only.
struct PluSearch {
  Bcd code;
  u32 start;
  u32 count;
  u32 length;
  u32 position;
};
// 1 and the entry's position when the code is in the part; 0 and the position it would be
// inserted at when not.
int BSearch(PluSearch& s);

// The record number of logical position n (0 when n is out of range) and its code into
// WM_PluCode (digits only; the header byte is left).
u32 ReadPluIndex(u32 n);
// Writes slot `slot` with record `record` and the code of WM_PluCode and makes the slot the
// end of the main part (the PC link loads a whole index in slot order). 0 when either is 0
// or above the count.
int WritePluIndex(u32 record, u32 slot);
// 0 outside code mode or without records; else k = 0 N1, 1 N2, 2 N1 + N2, 3 1 when a merge
// was interrupted (N2 > 0 and the top slot's code begins with 0xFF).
u32 CheckPluIndex(int k);

// The logical position of a code, or 0. Modes: 0 look up, 1 look up and create an empty PLU
// for an unknown code, 2 look up and delete, 3 look up and create with the operator's data,
// 4 the main part only. A creation moves the later recent entries up one position, and with
// them the items of the open sale. Errors 39, 40 and 46 refuse a creation.
u32 FindPluIndex(int caller, int mode, const Bcd& code);
// The key code that sells the article of `code` here: 10000 + its position, or the last
// department's when this register does not know the code. The error number stays as it was.
u16 PluKeyCodeOf(const Bcd& code);
// Deletes (kind 0) the entry of s.position or adds s.code (kind 1 empty, 2 with the operator's
// data) at place s.position of the recent part. The position within the part, or 0.
u32 CreatePluIndex(int caller, int kind, PluSearch& s);
// Moves the first s.position - 1 recent entries one slot down and writes the new one into
// the slot so freed, with the record of the free slot below the recent part; its position.
u32 InsertPlu(int caller, const PluSearch& s);
// The PLU file's own writes inside one record, told to the index so that it learns the
// record's free mark without reading the record's sectors again at the next compaction.
// Made with the record's first byte before the writes, ended after them; only writes inside
// that record may happen in between. A sector of the record that something else changed
// since the index last looked at it is still read again.
class PluRecordWrites {
 public:
  explicit PluRecordWrites(u32 at);
  ~PluRecordWrites();
  PluRecordWrites(const PluRecordWrites&) = delete;
  PluRecordWrites& operator=(const PluRecordWrites&) = delete;

 private:
  u32 at_;
  u32 record_;  // the record, 0 unless every sector of it was as the index last saw it
};
// 1 when a re-index (program 100: repair, merge, compaction) would leave room for a new
// code, 0 when the index would stay full (or there is none): then a caller that re-indexes
// on a full index refuses the code at once instead. Reads the index only.
int PluIndexCanMakeRoom();
// The maintenance runs: the merge of the recent part into the main part (the number
// merged), the compaction that drops the entries of free records (repair: also the entries
// an interrupted merge left behind; the number removed), and the clearing kinds 253 (every
// record free: its first two bytes 0), 254 (the free slots rebuilt from the free records)
// and 255 (the index reset).
u32 MergePluIndex(int caller);
u32 DeletePluIndex(int caller, int repair);
u32 ClearPluIndex(int caller, int kind);
// Runs program 100 (merge and compaction), 101 (merge), 102 (compaction), 103 (count of new
// articles), 104 (list of new articles), 253-255 (clearing, not from the operator but 255 in
// lock P), 105-107 (the changed PLUs). With option 388 a re-index (100-102) asked by the PC
// link during a sale is kept for CheckUpdatePlu and 0 returned. 1 when it ran.
int UpdatePluIndex(int caller, int unused, int program);
// Once per main-loop pass: runs the kept re-index when no sale is open.
void CheckUpdatePlu();

// --- The sale ------------------------------------------------------------------------------------
// 1 when a stock quantity (stock field 1) holds a stock link, not a quantity.
bool PluStockIsLink(const Bcd& quantity);
// 1 when the records of the file have the field whose working copy lies at `wm` (a field of
// WM_PluRec), with the settings as they stand.
bool PluFieldPresent(u32 wm);

// The PLU key (KeyCode 10000-65535): 10000 + n sells PLU n (an entry before it is a price for a
// PLU of price 0 with option 70, else a quantity); 10000 sells the PLU whose number or code is
// entered (in-store codes with an embedded price or quantity, department and function codes
// included), or without an entry repeats the last PLU with its links (option 373). The PLU's
// price of the level in force, its department with the PLU's own fields over it, the sale
// through ProcessItem, the PLU's totals, stock, second department and group, its promotion
// link and its chain of link PLUs. Failures through ErrorNumber: 4 no such PLU, 1 an entry
// the options refuse, 17 a price below the cost price (option 312).
void PluProcessing();
// Price or cost of the PLU working copy, in the smallest currency unit: kind 0 reads price
// `level` (0-based) into `value`, kind 1 stores `value` as that price, kind 2 reads the cost
// price, kind 3 stores it. A price of width 5 is a u32 and an overflow byte (see PluAmount).
// With department status bit 13 and two money decimals the value's decimal count gets bit 0
// afterwards. Reading a price the record has no place for gives 0. A store that the field
// cannot hold (above its width, negative, or a price beyond the PLU's prices) stores nothing
// and gives 0 with error 20; else 1.
int GetPluPrice(int kind, int level, Bcd& value);
// Price `level` (0-based) of the PLU working copy; a level not below the number of prices
// reads price 1, and with option 496 a zero price above level 1 reads price 1.
void GetPluPriceL(int level, Bcd& price);
// The level (0-based price index) of the item in work: 0 without level records, without
// prices or while a line is voided (WM_CorrMode 1); else from the level in force and its
// shift (WM_LevelNo set to it), the time-dependent level taken first when that level's
// record is missing or not active (status bit 7, or bit 0 without bit 6). An index not below
// the number of prices is 0.
int GetPluLevel();
// Reads the PLU's department (WM_PluDept) into the department working copy and puts the
// PLU's own fields over it: status 1 the print routing, status 2 the status, the high-amount
// byte (not with option 490), tax bits, itemizer byte, option byte as the extra flags, action
// link and condiment links, each only when the PLU has it. 0 when the department cannot be
// read.
int GetPluDept();
// 1 when the PLU has no cost price or `price` is not below it.
int CheckCostPrice(const Bcd& price);
// Chooses the PLU that key 10000 repeats: walking back from the item before the last one over
// the items of the sale's current part, as long as each PLU read has a link, the earliest of
// them (the head of the last chain sold); the last PLU when there is none. WM_PluNo is set to it.
void CheckPluLink();
// The PLU that the link of the PLU in the working copy names (by number, by code in code
// mode, or through a PLU-linked modifier with option 219): 0 when it names none, or with
// error 4 when a modifier link cannot be resolved. The working copies of the PLU in work stay
// unless the link goes through a modifier.
u32 PluLinkedNumber();
// Shows the PLU's descriptor with the caption "Quantity" on the operator display.
void AskPluQty();
// With a key shift active and option 217, adds P90 to the entered number (and its Bcd).
void AddKeyShift();

// The in-store code reader: the code entered before PLU key 10000. Leading zeros are
// stripped; codes of 8 to 13 digits (counted one digit longer with option 437) are read by the
// format of their family: 8 digits beginning with 2 P76, 12 digits P77, 13 digits P78 + their
// second digit; 13 digits beginning with 99 P114, with 98 P165, with the two digits of P88 format
// 144. A format F = 0 is no in-store code, 100 refuses the code (error 4), 200 makes the three
// digits before the check digit a function code; otherwise F = 100 H + 10 T + U: the U digits
// before the check digit are the value, a quantity with T decimals (T 0-3) or a price (T 4-9;
// 8 and 9 times 10 to 10000 by the code's second digit 1-4; 5, 7 and 9 leave out one more
// digit before the value); H 0 the whole code is the article (option 204: the value's digits
// as zeros), H 1 the digits between the family's prefix (2 digits for 13 digits, else 1) and
// the value, H 2 the prefix names a department and the value must be a price. A code whose
// leading one or two digits are P139 (modulo 100) runs function 297 at once with its ten
// following digits as the entry. Results: 0 an ordinary code (nothing changed); 1 (family 2)
// and 2 (99, 98 and P88) an article with its value taken: the entry holds the article's
// number or code, and either the price (WM_ItemPriceBcd, WM_ItemRepeat 1, *price_code set)
// or the quantity (a multiply factor); 3 a department: the entry holds its number and the
// price is taken; 5 a function code in KeyCode, the entry cleared; 6 the key ends (the code
// ran as function 297, or was refused with an error number).
int CheckPressInStore(bool* price_code = nullptr);
