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
// Deletes (kind 0) the entry of s.position or adds s.code (kind 1 empty, 2 with the operator's
// data) at place s.position of the recent part. The position within the part, or 0.
u32 CreatePluIndex(int caller, int kind, PluSearch& s);
// Moves the first s.position - 1 recent entries one slot down and writes the new one into
// the slot so freed, with the record of the free slot below the recent part; its position.
u32 InsertPlu(int caller, const PluSearch& s);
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
