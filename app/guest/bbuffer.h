// The item pool of the guest checks: one pool of fixed-size blocks in the data memory (file
// 35) that holds the items of every open check of all three kinds.
//
// The pool starts with a u16 (little-endian): the head of the free chain (0: no block was
// ever handed out, block 1 is next); block n (1 to the count in AM_BBufBlockCount) follows at
// base + 2 + (n - 1) x block size. A block is a u16 link (the next block of its chain, 0 the
// end) and 10 record slots; a slot holds the first 11 (binary form) or 19 (BCD form) bytes of
// a transaction record, and in code mode (AM_BalFOptions bit 0 with a PLU code length) the
// PLU's code bytes behind them. A slot whose code is 0 is empty and ends its check's items.
// A check's first block is in its status bytes (WM_BalFirstBlock). A free block whose link is
// 0 is followed by blocks never used, so the next one is free after it; the last block of
// the pool is never handed out. This layout is a file format (jpos.d00).
//
// Equal records merge when they are stored: the same beer ordered five times is one record
// with quantity 5 (the rules by kind of record are in BBufStoreItem).
#pragma once

#include <array>
#include <string>

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/core/trec.h"

inline constexpr int BBUF_SLOTS = 10;
// The flag byte (TRec_Flags) of a modifier's record that carries a typed text: BBUF_MODI_TEXT
// marks the text's records, BBUF_TEXT_MORE (with it) a continuation record; on the first
// record BBUF_TEXT_PIECES says that the text lies in pieces of 8 characters over it and its
// continuations (any text but digits, which pack into the one record).
inline constexpr u8 BBUF_MODI_TEXT = 0x20, BBUF_TEXT_MORE = 0x40, BBUF_TEXT_PIECES = 0x80;
inline constexpr u32 BBUF_LINK_SIZE = 2;
// The largest slot: a record in the BCD form and 255 code bytes; a block buffer of that size
// holds any block the settings can give.
inline constexpr u32 BBUF_RECORD_MAX = TREC_SIZE + 255;
inline constexpr u32 BBUF_BLOCK_MAX = BBUF_LINK_SIZE + BBUF_SLOTS * BBUF_RECORD_MAX;
using BBufBlockBuf = std::array<u8, BBUF_BLOCK_MAX>;

// The modes of BBufGetItem (see there).
inline constexpr int BBUF_NTH_LISTED = 0;      // the n-th listed record (n = 0: their count)
inline constexpr int BBUF_ADD_AMOUNT = 1;      // the record of a code, its amount added
inline constexpr int BBUF_EQUAL_ITEM = 2;      // the record equal to the scratch record
inline constexpr int BBUF_UNFLAGGED = 3;       // the first unflagged, non-zero record of a code
inline constexpr int BBUF_FIRST_OF_CODE = 4;   // the first record of a code
inline constexpr int BBUF_NTH_TENDER = 5;      // the n-th tender or currency record
inline constexpr int BBUF_NTH_COVERS = 6;      // the n-th covers record (balance function type 7)
inline constexpr int BBUF_NTH_TAX = 7;         // the n-th tax record of an included tax
inline constexpr int BBUF_LISTED_SLOT = 8;     // as 0, the slot position returned
inline constexpr int BBUF_AT_SLOT = 9;         // the listed record at slot position n
inline constexpr int BBUF_NET = 10;            // the net amount of the check
inline constexpr int BBUF_NTH_TIME = 11;       // the n-th time record (balance function type 14)
inline constexpr int BBUF_NTH_ITEMIZER = 12;   // the n-th itemizer record of a non-add-on itemizer
inline constexpr int BBUF_LESS_PAID_OUT = 14;  // the paid-outs taken off the amount due

// The modes of BBufModiText: the text records copied into the sale, the text gathered into a
// buffer of BBUF_TEXT_MAX + 2 bytes (NUL-ended), the records moved into the sale (cleared in
// the chain). A typed text has at most BBUF_TEXT_MAX characters.
inline constexpr int BBUF_TEXT_TO_TICKET = 0, BBUF_TEXT_GATHER = 2, BBUF_TEXT_TO_SALE = 3;
inline constexpr u32 BBUF_TEXT_MAX = 31;
// The text of a text modifier's records in a chain (its first record and the `count` - 1
// continuation records behind it), and the records of such a text for modifier `code` (at most
// BBUF_TEXT_MAX characters; `records` room for BBUF_TEXT_MAX / 8 + 1 records): their count.
std::string BBufText(const u8* records, u32 count);
u32 BBufTextRecords(u16 code, const std::string& text, u8* records);

// The bytes of a slot (and 1 in code mode, else 0); kept in BBufRecordSize.
extern u32 BBufRecordSize;
int BBufRecSize();
// The bytes of a block for the settings in force.
u32 BBufBlockSize();
// 1 when the pool exists and lies inside its gap of the data memory (its count and block
// size bounded), else 0: then nothing is read or written and storing succeeds with nothing
// stored.
int BBufValid();
// The blocks of the pool (0 when it is not valid).
u16 BBufBlocks();

// Block n into `buffer`: part 0 the whole block, 1 the link and slots 1-5, 2 the link and
// slots 6-10 (from byte 2 of the buffer). Outside 1..count the buffer is cleared. 1 read.
int ReadBlock(u16 n, u8* buffer, int part);
// `buffer` into block n: part 0 the link only, 1-100 the whole block, 101 the link and slots
// 1-5, 102 the link and slots 6-10 (from byte 2). Outside 1..count nothing is written.
int WriteBlock(u16 n, const u8* buffer, int part);
// Takes a block off the free chain: its number, 0 when the pool is full (the head stays).
// The block's link is left as it was: the caller writes the whole block.
u16 GetNewBlock();
// Empties the pool: the free chain starts afresh and no block is linked (nothing without a
// pool).
void BBufReset();
// Puts a check's chain (checked and, where it loops, cut first) in front of the free chain.
void BBufFreeChain(u16 first);

// Stores one record (TREC_SIZE bytes) into check `number` of `kind` wherever it must go (the
// other registers with balance networking, then BBufStoreItem). count non-zero places it at
// the count-th counted record (see BBufCount) instead of merging it by equality.
int BBufStore(u16 kind, u16 number, const u8* record, int count);
// Stores a total record of no quantity and `amount` into check `number` of `kind` (as
// BBufStore): what moves the check's total without an item of its own, as a tax or an itemizer
// worked out on the whole check.
int BBufStoreTotal(u16 kind, u16 number, const Bcd& amount);
// The local store: opens the check when it is not open, merges the record into an equal one
// or puts it into the first empty slot, taking a new block when the last one is full. 0 when
// the check cannot be read, else 1; a full pool sets error 7 unless `quiet`.
int BBufStoreItem(int quiet, u16 kind, u16 number, const u8* record, int count);
// The PC link's form: the scratch record into the current check (kind `kind`, WM_BalTotNo).
int BBufStoreItem(int mode, u16 kind);
// Reads the item pool of the check named in the ticket's header (record 2); the record found
// is copied into the scratch record (WM 0-18, its code bytes re-resolved in code mode). The
// result is its slot position along the chain (from 1), or the count asked for, 0 when none.
// Modes (BBUF_...; `argument` a code, a count n or a slot position): 0 the n-th listed record
// (items with a quantity, modifiers, pauses, paid-outs, flagged discounts, balance functions
// other than time records, tax splits of quantity 1), with n = 0 their number; 1 (open
// checks) the first record of the code, its amount added to WM_ItemAmount; 2 (open) the first
// unflagged record of the code with the scratch record's price and tax shift and a quantity;
// 3 (open) the first unflagged non-zero record of the code; 4 the first record of the code; 5
// the n-th tender or currency; 6 the n-th covers record with a quantity (needs status bit 5
// unless option 412); 7 the n-th tax record of an included tax; 8 as 0 with the slot
// position; 9 the listed record at slot position n; 10 the net amount (the total record less
// the add-on taxes and itemizers) as field 2 of the scratch total record, 1 when there is a
// total record; 11 the n-th time record; 12 the n-th itemizer of a non-add-on itemizer; 14
// (open) the paid-out and received amounts taken off WM_SaleTotal, 0.
int BBufGetItem(int mode, u16 argument);
// 1 when a stored record counts as a position for count (see BBufStore), else 0.
int BBufCount(const u8* record);
// An item entered while a check is split item by item: the equal stored record is split off
// with quantity 1. Error 1 when the kind keeps its order (options 146-148) or the check holds
// no such item. 1 when no error is pending.
int BBufCheckItem(u16 code, const Bcd& price);
// Moves the n-th listed record (BBufGetItem mode 0) and the records that belong to it out of
// the check into the sale. Errors 1 (a text modifier, a pause, a tax split, a flagged
// discount or balance function) and 23 (a discounted item without option 482). `entered`
// non-zero: the quantity is not taken from the entry. 1 moved, 0 not.
int BBufSplit(int n, int entered = 0);
// Moves the record at slot position `slot`: the entered quantity (at most the stored one) or
// the whole, into the sale and, sign inverted, back into the check. 0 when the quantity is
// not acceptable.
int BBufSplitItem(int slot);
// Stores every record of the chain from `first` into check `number` of `kind` (merged by the
// pool's rules; records cleared to zero left out). 0 when the pool ran full (error 7).
int BBufCopyChain(u16 first, u16 kind, u16 number);
// Adds up field 2 of the records with codes base + 1 to base + n of the chain that starts at
// `first` into amounts[0..n-1]: a check's itemizer or tax amounts. The scratch record is kept.
void BBufSums(u16 first, u16 base, int n, Bcd* amounts);
// The chain check of the service test: follows the chain from `first`, printing each block
// with `print`; a link back to a block already passed is cut (the link set to 0, "BLOCK LINK
// ERROR"), a number past the count ends it ("Out of Range"). 1 for a sound chain, else 0.
int CheckBlockLink(int print, u16 first);
// The short backup (files 236-238) of one item of the current check (WM_BalTotNo) sent to
// the PC link: `records` the item's record, a text modifier's continuation records behind it
// (`count` in all).
void BBufBackupSend(int file, const u8* records, u32 count);
// The check with printing, on the free chain.
void PrintBlockLink();
// One block number as a five-digit line.
void PrintBlock(u16 n);

// A slot's record (BBufRecordSize bytes) as a whole record in the scratch record (a PLU's
// code bytes resolved in code mode).
void BBufToScratch(const u8* slot);
// Walks the records of a chain slot by slot: Next() moves to the next record (false at the
// first empty slot or the chain's end, or when the chain passes the pool's count of blocks);
// Record() is the slot's bytes (BBufRecordSize) in the block buffer; Write() writes the block
// back; Slot() is the slot position along the chain (from 1), SlotInBlock() the slot in its
// block (0-9).
class BBufChain {
 public:
  explicit BBufChain(u16 first);
  bool Next();
  u8* Record();
  void Write();
  u16 Block() const { return block_; }
  int Slot() const { return position_; }
  int SlotInBlock() const { return slot_; }
  bool AtEmptySlot() const { return empty_; }

 private:
  BBufBlockBuf buf_{};
  u16 next_;
  u16 block_ = 0;
  int slot_ = BBUF_SLOTS;
  int position_ = 0;
  u32 steps_ = 0;
  bool empty_ = false;
};
