// The item pool of the guest checks (see bbuffer.h): blocks and the free chain, storing and
// merging a record into a check, reading records back by mode, splitting items out of a
// check into the sale, and the chain check of the service test.
#include "app/guest/bbuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datamem.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/files/tax.h"
#include "app/guest/btotal.h"
#include "app/guest/guest.h"
#include "app/reports/ejournal.h"

// Keeps the records of guest checks in chains of fixed-size blocks, each block a link followed by
// its slots, with unused blocks handed out from one shared head. A store walks the check's chain,
// merges the record into an equal one if it can, and otherwise fills the first empty slot or hangs
// on a new block. Reads copy the record found into the scratch record, and a split puts it into
// the sale before storing it back with the opposite sign. File access goes through the shared
// DataOffset, and the slot width in BBufRecordSize follows the options, so it is worked out again
// before blocks are used.
u32 BBufRecordSize = TREC_BINARY_SIZE;

namespace {

constexpr int HALF_SLOTS = BBUF_SLOTS / 2;
constexpr u8 FLAG_NO_MERGE = 0x08;      // never merged (order dates, order times)
constexpr u8 FLAG_DISCOUNTED = 0x10;    // an item discounted already
constexpr int BALF_TYPE_COVERS = 7, BALF_TYPE_TIME = 14;
// With a keep-order option on, a record with a code above this is appended rather than merged, so
// the check lists its entries as they came; codes up to it still merge.
constexpr u16 LAST_KEEP_ORDER_MERGE = 900;
constexpr u16 TAX_LAST = 268, STLZR_LAST = 288;

bool code_mode() {
  return (AM_BalFOptions.get() & BALF_OPT_PLU_CODES) != 0 && AM_PluCodeLen.get() != 0;
}
u32 pool_base() {
  return FileBaseOf(FILE_BALANCE_ITEMS);
}
// Blocks count from 1 and lie behind the head of the free chain, which takes the first
// BBUF_LINK_SIZE bytes of the pool. Block 1 starts right behind the head, block 2 one block size
// further.
u32 block_offset(u16 n) {
  return pool_base() + BBUF_LINK_SIZE + (n - 1u) * BBufBlockSize();
}
u16 read_u16_at(u32 at) {
  DataOffset = at;
  return ReadDataU16();
}
void write_u16_at(u32 at, u16 v) {
  DataOffset = at;
  WriteDataU16(v);
}
u16 read_head() {
  return read_u16_at(pool_base());
}
void write_head(u16 h) {
  write_u16_at(pool_base(), h);
}
// A number outside the pool reads as 0, which is also the end of a chain, so callers stop there
// instead of reading foreign data.
u16 read_link(u16 n) {
  return n >= 1 && n <= BBufBlocks() ? read_u16_at(block_offset(n)) : 0;
}
void write_link(u16 n, u16 link) {
  if (n >= 1 && n <= BBufBlocks()) write_u16_at(block_offset(n), link);
}

// Kinds of record by their code.
bool is_item(u16 c) {
  return c > CODE_DEPT_BASE || TRecInRange(c, CODE_MENU_BASE);
}
bool is_modi(u16 c) {
  return TRecInRange(c, CODE_MODI_BASE, 1000);
}
bool is_balf(u16 c) {
  return c > CODE_BALF_BASE && c <= CODE_DEPT_BASE - 1000;  // 1301-4000
}
u8 flags_of(const u8* r) {
  return TRec_Flags.get(r);
}
bool text_continuation(const u8* r) {
  return (flags_of(r) & (BBUF_MODI_TEXT | BBUF_TEXT_MORE)) == (BBUF_MODI_TEXT | BBUF_TEXT_MORE);
}

// The type of the balance function of a record (its number the code - 1300, modulo 256).
int balf_type(u16 code) {
  const u8 keep = WM_BalFNo.get();
  WM_BalFNo.set(static_cast<u8>((code - CODE_BALF_BASE) % 256));
  const u16 error = ErrorNumber.get();
  const int type = ReadBalF() != 0 ? WM_BalFFuncType.get() : -1;
  WM_BalFNo.set(keep);
  ReadBalF();
  // The lookup must leave no trace: the function number and its record are put back above, and an
  // error raised by a missing function is dropped here, since callers such as BBufCopyChain read a
  // changed ErrorNumber as a failed store.
  ErrorNumber.set(error);
  return type;
}
// 1 when record n of the tax (itemizer) file is of the add-on kind (status bit 0); the
// file's current record is read again after.
template <class Number, class Status>
bool add_on(const Number& number, int (*read)(), const Status& status, int n) {
  const u8 keep = number.get();
  number.set(static_cast<u8>(n));
  const bool yes = read() != 0 && (status.get() & 1) != 0;
  number.set(keep);
  read();
  return yes;
}
bool tax_add_on(int n) {
  return add_on(WM_TaxNo, ReadTax, WM_TaxStatus, n);
}
bool stlzr_add_on(int n) {
  return add_on(WM_STlzrNo, ReadSTlzr, WM_STlzrStatus, n);
}

// The record of the mode-0 list: items with a quantity, modifiers (not a text's
// continuation), pauses, paid-outs, flagged discounts, balance functions other than time
// records and tax splits of quantity 1.
bool listed(const u8* r) {
  const u16 c = TRecCode(r);
  if (is_item(c)) return TRec_Zero(0, r) == 0;
  if (is_modi(c)) return !text_continuation(r);
  if (c == CODE_PAUSE || TRecInRange(c, CODE_PORA_BASE)) return true;
  if (c > CODE_DISC_BASE && c <= CODE_BALF_BASE) return (flags_of(r) & FLAG_NO_MERGE) != 0;
  if (is_balf(c)) return balf_type(c) != BALF_TYPE_TIME;
  if (c == TREC_SPLIT) {
    Bcd q;
    TRec_RW(0, q, const_cast<u8*>(r));
    return BcdCompare(q, ONE) == 0;
  }
  return false;
}

// The check named in the ticket's header: its kind, number and first block; false when it
// cannot be read. The working copy is left as it is.
struct TicketCheck {
  u16 kind = 0, number = 0, first = 0;
  u8 status = 0;
};
// Reads the status bytes straight from the file, because loading the check the usual way would
// replace the working copy. The first byte is the status, and bytes 3 and 4 hold the number of the
// first block, low byte first. The ticket must have its header in record 2.
bool ticket_check(TicketCheck& t) {
  const u8* head = TBufRecord(2);
  t.kind = TRecCode(head);
  t.number = TRec_CheckNo.get(head);
  const BalLayout l = BalLayoutOf(t.kind);
  if (!l.valid || t.number == 0 || t.number > l.count) return false;
  DataOffset = l.base + u32{l.size} * (t.number - 1u) + l.header;
  u8 status[5] = {};
  ReadData(status, sizeof status);
  t.status = status[0];
  t.first = LoadLe<u16>(status + 3);
  return true;
}

// Copies a slot into the scratch record; in code mode a PLU gets the key code its code has
// now.
void to_scratch(const u8* slot) {
  u8* s = TRecScratch();
  std::memset(s, 0, TREC_SIZE);
  std::memcpy(s, slot, TRecCopySize());
  if (code_mode() && TRecCode(s) > CODE_PLU_BASE)
    TRecSetCode(s, CheckScanPlu(slot + TRecCopySize()));
}

// In code mode: the code bytes of a PLU record from the code index (a PLU missing from it
// becomes the last department), one zero byte behind any other record.
void put_code(u8* slot) {
  const u32 len = BBufRecordSize - TRecCopySize();
  u8* code = slot + TRecCopySize();
  const u16 c = TRecCode(slot);
  if (c <= CODE_PLU_BASE) {
    code[0] = 0;
    return;
  }
  if (ReadPluIndex(c - CODE_PLU_BASE) == 0) {
    TRecSetCode(slot, static_cast<u16>(CODE_DEPT_BASE + AM_DeptCount.get()));
    code[0] = 0;
    return;
  }
  // The first byte of a Bcd holds its flags and decimals, not digits, so the copy starts behind
  // it.
  std::memcpy(code, LoadBcd(WM_PluCode).b + 1, std::min<u32>(len, 8));
}

// Two PLUs are equal in code mode when their code bytes are, whatever key codes they carry. In
// every other case the key codes decide, so a PLU never equals a department.
bool same_code(const u8* stored, const u8* rec) {
  const u16 c = TRecCode(rec);
  if (code_mode() && c > CODE_PLU_BASE && TRecCode(stored) > CODE_PLU_BASE)
    return std::memcmp(stored + TRecCopySize(), rec + TRecCopySize(),
                       BBufRecordSize - TRecCopySize()) == 0;
  return TRecCode(stored) == c;
}

// None lets the walk go on to the next record. Done means the block buffer was changed and has to
// be written. Ended means BBufModiText has dealt with the record, so the caller must not write its
// own buffer, which was read before that.
enum class Merge { None, Done, Ended };

// The merge of `rec` into the equal stored record `stored` by the kind of the record.
Merge merge(u8* stored, const u8* rec, bool quiet, bool at_count, int count, int slot, u16 block) {
  const u16 c = TRecCode(rec);
  const u8 fs = flags_of(stored), fr = flags_of(rec);
  if (is_item(c)) {
    // Quantities without decimals add up with their signs: 3 stored and -1 coming in leave 2, and
    // -3 leaves 0. The record then stays in its slot with quantity 0, because an empty slot in the
    // middle would end every walk there.
    if ((fs & TREC_FLAG_DECIMALS) == 0 && (fr & TREC_FLAG_DECIMALS) == 0) {
      if (TRec_Compare(1, stored, rec) != 0 || TRec_Compare(2, stored, rec) != 0)
        return Merge::None;
      TRecAdd(0, stored, rec);
      return Merge::Done;
    }
    // A record with quantity decimals (a weighed or packed item) only cancels its equal.
    if ((fs ^ fr) != TREC_FLAG_NEG1 || TRec_Compare(0, stored, rec) != 0) return Merge::None;
    if ((fs & TREC_FLAG_NIBBLE) >= TREC_PACKED_NIBBLE) {
      if (std::memcmp(TRec_PackedValues.ptr(stored), TRec_PackedValues.ptr(rec),
                      TRec_PackedValues.size) != 0)
        return Merge::None;
      TRec_SetZero(2, stored);
    } else {
      TRecAdd(0, stored, rec);
    }
    return Merge::Done;
  }
  if (is_modi(c)) {
    if ((fs & BBUF_MODI_TEXT) != 0) {
      // A typed text spans several records, so it can only be addressed by its place in the check
      // and through its first record; a continuation never matches.
      if (at_count && (fs & BBUF_TEXT_MORE) == 0) {
        BBufModiText(3, slot, block, nullptr);
        return Merge::Ended;
      }
      return Merge::None;
    }
    if ((fr & BBUF_MODI_TEXT) != 0) return Merge::None;
    if (TRec_Compare(1, stored, rec) != 0 || TRec_Compare(2, stored, rec) != 0) return Merge::None;
    TRec_SetZero(2, stored);
    return Merge::Done;
  }
  // The check keeps one such record, and the latest replaces the one before.
  if (c == CODE_COURSE || c == TREC_INVOICE_LINK) {
    std::memcpy(stored, rec, TRecCopySize());
    return Merge::Done;
  }
  if (c == CODE_PAUSE) {
    const u16 becomes = TRec_PauseBecomes.get(rec);
    std::memcpy(stored, rec, TRecCopySize());
    if (becomes == CODE_PAUSE)
      TRec_PauseCourse.set(stored, static_cast<u16>(count));
    else
      TRecSetCode(stored, becomes);
    TRec_PauseBecomes.set(stored, 0);
    return Merge::Done;
  }
  if (is_balf(c)) {
    // A time record is replaced, as adding two times would mean nothing; the quantities of the
    // other functions add up.
    if (balf_type(c) == BALF_TYPE_TIME)
      std::memcpy(stored, rec, TRecCopySize());
    else
      TRecAdd(0, stored, rec);
    return Merge::Done;
  }
  if (TRecInRange(c, CODE_CURR_BASE) || TRecInRange(c, CODE_ACTION_BASE) || c == CODE_TENDER_BASE ||
      c == TREC_TOTAL) {
    TRecAdd(2, stored, rec);
    return Merge::Done;
  }
  if (TRecInRange(c, CODE_TENDER_BASE, 300)) {
    TRecAdd(1, stored, rec);
    return Merge::Done;
  }
  if (TRecInRange(c, CODE_DISC_BASE, 200) || c == TREC_SPLIT) {
    // The first field is the rate here, so only discounts of the same rate join: 10% with 1.00 and
    // 10% with 0.50 become one record of 1.50, while 5% stays apart.
    if (TRec_Compare(0, stored, rec) != 0) return Merge::None;
    TRecAdd(1, stored, rec);
    return Merge::Done;
  }
  if (TRecInRange(c, TREC_STLZR_BASE, 19) || TRecInRange(c, TREC_TAX_BASE, 20)) {
    // Both sums grow, and unless the store is quiet the stored record is then passed to BBufTax or
    // BBufSTlzr with the new sums. A tax code does not lie above TREC_STLZR_BASE, so one
    // comparison tells the two apart.
    TRecAdd(2, stored, rec);
    if (!quiet) {
      if (c > TREC_STLZR_BASE)
        BBufSTlzr(1, stored);
      else
        BBufTax(1, stored);
    }
    return Merge::Done;
  }
  return Merge::None;
}

// A new block for the check of `kind` (a paid check of the kind is given up when the pool is
// full); 0 when none is left.
u16 new_block(u16 kind) {
  u16 n = GetNewBlock();
  if (n == 0) {
    const u16 k = WM_BalKind.get(), no = WM_BalTotNo.get();
    BBufBlockBuf keep;
    std::memcpy(keep.data(), WM_BalTotRec.ptr(), WM_BalTotRec.size);
    ReOpenBal(2, kind);
    WM_BalKind.set(k);
    WM_BalTotNo.set(no);
    std::memcpy(WM_BalTotRec.ptr(), keep.data(), WM_BalTotRec.size);
    n = GetNewBlock();
  }
  return n;
}

// Writes block n with `slot` in its first slot and the others empty.
void write_new_block(u16 n, const u8* slot) {
  BBufBlockBuf b{};
  std::memcpy(b.data() + BBUF_LINK_SIZE, slot, BBufRecordSize);
  WriteBlock(n, b.data(), 1);
}

}  // namespace

// --- Sizes and blocks -------------------------------------------------------------------------

int BBufRecSize() {
  const bool by_code = code_mode();
  BBufRecordSize = TRecCopySize() + (by_code ? AM_PluCodeLen.get() : 0u);
  return by_code ? 1 : 0;
}

u32 BBufBlockSize() {
  BBufRecSize();
  return BBUF_LINK_SIZE + BBUF_SLOTS * BBufRecordSize;
}

// The pool is usable only if it has blocks, a place, and fits into the space up to the next file.
// The end is computed in 64 bits, since a large count times the block size could wrap in 32 bits
// and seem to fit.
int BBufValid() {
  const u16 count = AM_BBufBlockCount.get();
  const u32 base = pool_base();
  if (count == 0 || base == 0) return 0;
  const std::uint64_t end =
      std::uint64_t{base} + BBUF_LINK_SIZE + std::uint64_t{count} * BBufBlockSize();
  return end <= FileGapEnd(base) ? 1 : 0;
}

// A pool that is not valid counts as having no blocks. The range checks in this code use this
// count, so they then refuse every block number.
u16 BBufBlocks() {
  return BBufValid() != 0 ? AM_BBufBlockCount.get() : 0;
}

// Part 0 reads the whole block; 1 and 2 read the link and the first or second half of the slots.
// Either half lands directly behind the link in the buffer. A number outside the pool gives a
// zeroed buffer, which a walker sees as an empty slot.
int ReadBlock(u16 n, u8* buffer, int part) {
  const u32 size = BBufBlockSize();
  const u32 half = HALF_SLOTS * BBufRecordSize;
  if (n == 0 || n > BBufBlocks()) {
    std::memset(buffer, 0, std::min<u32>(size, BBUF_BLOCK_MAX));
    return 0;
  }
  DataOffset = block_offset(n);
  if (part == 0) {
    ReadData(buffer, static_cast<u16>(size));
  } else {
    ReadData(buffer, BBUF_LINK_SIZE);
    if (part == 2) DataOffset += half;
    ReadData(buffer + BBUF_LINK_SIZE, static_cast<u16>(half));
  }
  return 1;
}

// The parts are not those of ReadBlock: 0 writes the link alone, 1 to 100 the whole block, and 101
// and 102 the link with the first or second half. Passing 0 after changing a record would lose the
// change.
int WriteBlock(u16 n, const u8* buffer, int part) {
  if (n == 0 || n > BBufBlocks()) return 0;
  const u32 size = BBufBlockSize();
  const u32 half = HALF_SLOTS * BBufRecordSize;
  DataOffset = block_offset(n);
  if (part == 0) {
    WriteData(buffer, BBUF_LINK_SIZE);
  } else if (part <= 100) {
    WriteData(buffer, static_cast<u16>(size));
  } else {
    WriteData(buffer, BBUF_LINK_SIZE);
    if (part == 102) DataOffset += half;
    WriteData(buffer + BBUF_LINK_SIZE, static_cast<u16>(half));
  }
  return 1;
}

// Takes the block at the head. Head 0 is a pool never used: it gives block 1 and moves to 2. A
// free block with link 0 has only untouched blocks behind it, so the next is its number plus one.
// With 3 blocks the calls give 1, then 2, then 0. Block 3 stays as the end of the free chain,
// because a head of 0 would start the pool over at block 1.
u16 GetNewBlock() {
  const u16 count = BBufBlocks();
  if (count == 0) return 0;
  const u16 h = read_head();
  if (h == 0) {
    write_head(2);
    return 1;
  }
  if (h > count) return 0;
  const u16 link = read_link(h);
  if (link != 0 && link <= count)
    write_head(link);
  else if (link == 0 && h < count)
    write_head(static_cast<u16>(h + 1));
  else
    return 0;
  return h;
}

// Only the head and the links are cleared. The links have to be 0, because GetNewBlock reads an
// old link as the next free block; the old records are harmless, as a new block is written whole
// before use.
void BBufReset() {
  const u16 count = BBufBlocks();
  if (count == 0) return;
  write_head(0);
  const u8 zeros[BBUF_LINK_SIZE] = {};
  for (u16 n = 1; n <= count; ++n) {
    DataOffset = block_offset(n);
    WriteData(zeros, BBUF_LINK_SIZE);
  }
}

void BBufFreeChain(u16 first) {
  const u16 count = BBufBlocks();
  if (count == 0 || first == 0 || first > count) return;
  // Cuts a loop in the chain first, so that the search for its last block below ends at a real
  // end.
  CheckBlockLink(0, first);
  u16 last = first;
  for (u32 steps = 0; steps < count; ++steps) {
    const u16 link = read_link(last);
    if (link == 0 || link > count) break;
    last = link;
  }
  // The old free chain goes behind the freed blocks, and only then does the head move to them. The
  // other order would lose the old head before it is linked.
  write_link(last, read_head());
  write_head(first);
}

void BBufToScratch(const u8* slot) {
  to_scratch(slot);
}

// --- The chain walker -------------------------------------------------------------------------

BBufChain::BBufChain(u16 first) : next_(first) {
  BBufRecSize();
}

// Ends in two ways that BBufStoreItem tells apart: at a record with code 0, which is a free slot
// to write into, or behind the last full block, where a new block is needed. The slots are filled
// without gaps, so the first code 0 means there is no record behind it.
bool BBufChain::Next() {
  empty_ = false;
  if (slot_ + 1 >= BBUF_SLOTS) {
    // The step count ends the walk of a chain that loops, as no chain can have more blocks than
    // the pool.
    if (next_ == 0 || next_ > BBufBlocks() || ++steps_ > BBufBlocks()) return false;
    block_ = next_;
    ReadBlock(block_, buf_.data(), 0);
    next_ = LoadLe<u16>(buf_.data());
    slot_ = 0;
  } else {
    ++slot_;
  }
  ++position_;
  if (TRecCode(Record()) == 0) {
    empty_ = true;
    return false;
  }
  return true;
}

u8* BBufChain::Record() {
  return buf_.data() + BBUF_LINK_SIZE + slot_ * BBufRecordSize;
}

// Writes the whole block with the link as it was read, so a link changed in the file since then
// would be overwritten.
void BBufChain::Write() {
  WriteBlock(block_, buf_.data(), 1);
}

// --- Storing ------------------------------------------------------------------------------------

namespace {

// A record stored into a check goes to the other registers' copies of it too.
void send_item(u16 kind, u16 number, const u8* record, int count) {
  if (!Option(OPT_CHECK_LIST_ENTRY)) return;
  const u16 c = TRecCode(record);
  const BalLayout l = BalLayoutOf(kind);
  // A check kind may keep no items at all, or only its taxes. With OPT_NET_KEPT_RECORDS on,
  // records such a kind does not keep are not sent either.
  const bool kept = (l.flags & BALDESC_NO_ITEMS) == 0 ||
                    ((l.flags & BALDESC_TAX_ONLY) != 0 && TRecInRange(c, TREC_TAX_BASE, 19));
  if (!(Option(OPT_NET_KEPT_RECORDS) && !kept)) NetworkSendItem(kind, number, record, count);
}

}  // namespace

// Stores the amount with quantity 0 under the total's code. A total already in the chain takes it
// by merge, so the amount is added to it and does not replace it.
int BBufStoreTotal(u16 kind, u16 number, const Bcd& amount) {
  u8 rec[TREC_SIZE] = {};
  TRecSetCode(rec, TREC_TOTAL);
  Bcd none = ZERO;
  Bcd value = amount;
  TRec_RW(100, none, rec);
  TRec_RW(101, value, rec);
  return BBufStore(kind, number, rec, 0);
}

// The store for entries the other registers must learn of. Copies and the local side of a split
// call BBufStoreItem directly, which sends nothing.
int BBufStore(u16 kind, u16 number, const u8* record, int count) {
  send_item(kind, number, record, count);
  return BBufStoreItem(0, kind, number, record, count);
}

// With count 0 the record may merge with any equal one; otherwise only with the count-th record
// that BBufCount accepts. The result is 0 only when the check cannot be read. A missing pool, a
// record the kind does not keep and a full pool all return 1; the full pool shows in ErrorNumber
// alone, and not when quiet is set. The kind and number in the working memory are left at this
// check.
int BBufStoreItem(int quiet, u16 kind, u16 number, const u8* record, int count) {
  if (BBufBlocks() == 0) return 1;
  WM_BalKind.set(kind);
  WM_BalTotNo.set(number);
  if (ReadBalTot(2) == 0) return 0;
  u8 status = WM_BalStatus.get();
  if ((status & BAL_STATUS_OPEN) == 0) {
    // A paid check still kept is reset before its number is used again. This comes before the
    // status bytes are cleared, since they hold the first block of its old chain.
    if ((status & BAL_STATUS_KEPT) != 0) {
      ResetBalTot(kind, number);
      status = WM_BalStatus.get();
    }
    WM_BalStatus.set(static_cast<u8>(status | BAL_STATUS_OPEN | BAL_STATUS_ITEMS));
    WM_BalTotals.set(0, ZERO);
    // Clears the bytes behind the status, the first block number among them, so the newly opened
    // check starts without a chain.
    std::memset(WM_BalStatusBytes.ptr() + 1, 0, 4);
    WriteBalTot(2);
  }
  const u16 c = TRecCode(record);
  const BalLayout l = BalLayoutOf(kind);
  if (c != TREC_ORDER_DATE && (l.flags & BALDESC_NO_ITEMS) != 0) {
    const bool tax_kept =
        (l.flags & BALDESC_TAX_ONLY) != 0 && (TRecInRange(c, TREC_TAX_BASE, 19) || c == TREC_TOTAL);
    if (!tax_kept) return 1;
  }

  // The record as it goes into a slot.
  u8 slot[BBUF_RECORD_MAX] = {};
  u8 rec[TREC_SIZE];
  std::memcpy(rec, record, TREC_SIZE);
  if (c == CODE_TIME_IN || c == TREC_ORDER_DATE)
    TRec_Flags.set(rec, static_cast<u8>(flags_of(rec) | FLAG_NO_MERGE));
  if (TRecInRange(c, TREC_TAX_BASE, 19)) BBufTax(0, rec);
  if (TRecInRange(c, TREC_STLZR_BASE, 8)) BBufSTlzr(0, rec);
  // A text record holds characters where others have a price, so taking a price level out of it
  // would damage the text.
  if (Option(OPT_POOL_NO_LEVEL) && !(is_modi(c) && (flags_of(rec) & BBUF_MODI_TEXT) != 0))
    BBufRemoveLevel(rec);
  std::memcpy(slot, rec, TRecCopySize());
  if (code_mode()) put_code(slot);

  const bool keep_order = Option(kind == TREC_TABLE        ? OPT_TABLE_KEEP_ORDER
                                 : kind == TREC_ROOM_CHECK ? OPT_ROOM_KEEP_ORDER
                                                           : OPT_ACCOUNT_KEEP_ORDER);
  const u16 first = WM_BalFirstBlock.get();
  if (first != 0) {
    BBufChain chain(first);
    int counted = 0, pauses = 0;
    while (chain.Next()) {
      u8* stored = chain.Record();
      bool at_count = false;
      if (count != 0) {
        if (BBufCount(stored) == 0) continue;
        // Only one record can be the one meant. If count is 3 and the third counted record has
        // another code, no later one is tried and the record is appended.
        if (++counted != count) continue;
        at_count = true;
      } else {
        if (TRecCode(stored) == CODE_PAUSE) ++pauses;
        if (((flags_of(stored) | flags_of(slot)) & FLAG_NO_MERGE) != 0) continue;
        if (keep_order && c > LAST_KEEP_ORDER_MERGE) continue;
      }
      if (!same_code(stored, slot)) continue;
      const Merge m = merge(stored, slot, quiet != 0, at_count, count, chain.Slot(), chain.Block());
      if (m == Merge::None) continue;
      if (m == Merge::Done) chain.Write();
      return 1;
    }
    if (chain.AtEmptySlot()) {
      if (c == CODE_PAUSE && LoadLe<u16>(slot + 3) != 0)
        StoreLe<u16>(slot + 5, static_cast<u16>(pauses + 1));
      std::memcpy(chain.Record(), slot, BBufRecordSize);
      chain.Write();
      return 1;
    }
    // The last block is full (or the chain ended at a bad link): a new block behind it.
    const u16 last = chain.Block();
    // The block is taken before the chain is touched, so with a full pool the check stays as it
    // was.
    const u16 n = new_block(kind);
    if (n == 0) {
      if (quiet == 0) ErrorNumber.set(ERR_TBUF_FULL);
      return 1;
    }
    write_link(last, n);
    write_new_block(n, slot);
    return 1;
  }
  const u16 n = new_block(kind);
  if (n == 0) {
    if (quiet == 0) ErrorNumber.set(ERR_TBUF_FULL);
    return 1;
  }
  WM_BalKind.set(kind);
  WM_BalTotNo.set(number);
  WM_BalFirstBlock.set(n);
  WriteBalTot(2);
  write_new_block(n, slot);
  return 1;
}

int BBufStoreItem(int /*mode*/, u16 kind) {
  return BBufStoreItem(0, kind, WM_BalTotNo.get(), TRecScratch(), 0);
}

// Tells whether a record has a place in the count that BBufStoreItem is given. Cleared records,
// totals, taxes and unflagged discounts have none. BBufSplitItem counts by the same rule, so a
// change here shifts the places for both.
int BBufCount(const u8* r) {
  const u16 c = TRecCode(r);
  if (is_item(c) || is_balf(c)) return TRec_Zero(0, r) == 0 ? 1 : 0;
  if (is_modi(c)) return TRec_Zero(1, r) == 0 || TRec_Zero(0, r) == 0 ? 1 : 0;
  if (TRecInRange(c, CODE_TENDER_BASE, 300) || TRecInRange(c, CODE_CURR_BASE) || c == TREC_SPLIT)
    return TRec_Zero(1, r) == 0 ? 1 : 0;
  if (TRecInRange(c, CODE_DISC_BASE, 200))
    return TRec_Zero(1, r) == 0 && (flags_of(r) & FLAG_NO_MERGE) != 0 ? 1 : 0;
  if (c == CODE_PAUSE || c == CODE_COURSE || c == TREC_INVOICE_LINK) return 1;
  return 0;
}

// --- Reading ------------------------------------------------------------------------------------

int BBufGetItem(int mode, u16 argument) {
  TicketCheck t;
  if (!ticket_check(t) || BBufBlocks() == 0) return 0;
  const bool open = (t.status & BAL_STATUS_OPEN) != 0;
  if ((mode == BBUF_ADD_AMOUNT || mode == BBUF_EQUAL_ITEM || mode == BBUF_UNFLAGGED ||
       mode == BBUF_LESS_PAID_OUT) &&
      !open)
    return 0;
  if (mode == BBUF_NTH_COVERS && (t.status & BAL_STATUS_ITEMS) == 0 && !Option(OPT_FLOATING_CHECKS))
    return 0;
  u8 scratch[TREC_SIZE];
  // BBUF_EQUAL_ITEM compares with the record the caller has built in the scratch record, so that
  // has to be filled before the call.
  std::memcpy(scratch, TRecScratch(), TREC_SIZE);
  BBufChain chain(t.first);
  int nth = 0;
  Bcd net = ZERO, paid = ZERO;
  bool total = false;
  while (chain.Next()) {
    const u8* r = chain.Record();
    const u16 c = TRecCode(r);
    bool hit = false;
    switch (mode) {
      case BBUF_NTH_LISTED:
      case BBUF_LISTED_SLOT:
        hit = listed(r) && argument != 0 && ++nth == argument;
        if (argument == 0 && listed(r)) ++nth;
        break;
      case BBUF_AT_SLOT:
        hit = chain.Slot() == argument && listed(r);
        break;
      case BBUF_ADD_AMOUNT:
      case BBUF_FIRST_OF_CODE:
        hit = c == argument;
        break;
      case BBUF_EQUAL_ITEM:
        hit = c == argument && (flags_of(r) & FLAG_NO_MERGE) == 0 && TRec_Zero(0, r) == 0 &&
              TRec_Compare(1, r, scratch) == 0 && TRec_Compare(2, r, scratch) == 0;
        break;
      case BBUF_UNFLAGGED:
        hit = c == argument && (flags_of(r) & FLAG_NO_MERGE) == 0 &&
              (TRec_Zero(0, r) == 0 || TRec_Zero(1, r) == 0);
        break;
      case BBUF_NTH_TENDER:
        hit = (TRecInRange(c, CODE_TENDER_BASE, 99) || TRecInRange(c, CODE_CURR_BASE, 99)) &&
              ++nth == argument;
        break;
      case BBUF_NTH_COVERS:
        // The counter stands last in the chain of tests, so it moves only for records that pass
        // all the others; placed earlier it would count foreign records.
        hit = is_balf(c) && TRec_Zero(0, r) == 0 && balf_type(c) == BALF_TYPE_COVERS &&
              ++nth == argument;
        break;
      case BBUF_NTH_TIME:
        hit = is_balf(c) && balf_type(c) == BALF_TYPE_TIME && ++nth == argument;
        break;
      case BBUF_NTH_TAX:
        hit = c > TREC_TAX_BASE && c <= TAX_LAST && !tax_add_on(c - TREC_TAX_BASE) &&
              ++nth == argument;
        break;
      case BBUF_NTH_ITEMIZER:
        hit = c > TREC_STLZR_BASE && c <= STLZR_LAST && !stlzr_add_on(c - TREC_STLZR_BASE) &&
              ++nth == argument;
        break;
      case BBUF_NET:
      // Sums over the whole chain without a hit. Add-on taxes and itemizers are taken off the
      // total: a total of 107.00 with an add-on tax of 7.00 gives a net of 100.00. Paid-outs and
      // receipts are summed apart.
      case BBUF_LESS_PAID_OUT: {
        Bcd q, a;
        TRec_RW(0, q, const_cast<u8*>(r));
        TRec_RW(1, a, const_cast<u8*>(r));
        if (c == TREC_TOTAL) {
          total = true;
          BcdAdd(net, a);
        } else if (c > TREC_TAX_BASE && c <= TAX_LAST && tax_add_on(c - TREC_TAX_BASE)) {
          BcdSub(net, q);
        } else if (c > TREC_STLZR_BASE && c <= STLZR_LAST && stlzr_add_on(c - TREC_STLZR_BASE)) {
          BcdSub(net, q);
        } else if (TRecInRange(c, CODE_PORA_BASE, 99)) {
          BcdAdd(paid, a);
        }
        break;
      }
      default:
        return 0;
    }
    if (!hit) continue;
    to_scratch(r);
    if (mode == BBUF_ADD_AMOUNT) {
      Bcd a;
      TRec_RW(1, a, TRecScratch());
      Bcd sum = LoadBcd(WM_ItemAmount);
      BcdAdd(sum, a);
      StoreBcd(WM_ItemAmount, sum);
    }
    return mode == BBUF_NTH_LISTED ? static_cast<int>(argument) : chain.Slot();
  }
  if (mode == BBUF_NET) {
    // Without a total record there is nothing to take the taxes from, so the result is 0 and the
    // scratch record is left alone.
    if (!total) return 0;
    u8* s = TRecScratch();
    std::memset(s, 0, TREC_SIZE);
    TRecSetCode(s, TREC_TOTAL);
    TRec_RW(101, net, s);
    return 1;
  }
  if (mode == BBUF_LESS_PAID_OUT) {
    Bcd due = LoadBcd(WM_SaleTotal);
    BcdSub(due, paid);
    StoreBcd(WM_SaleTotal, due);
    // The result is 0 here although WM_SaleTotal has been changed; callers cannot tell from it
    // whether anything was taken off.
    return 0;
  }
  if ((mode == BBUF_NTH_LISTED || mode == BBUF_LISTED_SLOT) && argument == 0) return nth;
  return 0;
}

// --- Splitting ----------------------------------------------------------------------------------

int BBufCheckItem(u16 code, const Bcd& price) {
  const u16 kind = WM_TicketBalKind.get();
  if ((kind == TREC_TABLE && Option(OPT_TABLE_KEEP_ORDER)) ||
      (kind == TREC_ROOM_CHECK && Option(OPT_ROOM_KEEP_ORDER)) || Option(OPT_ACCOUNT_KEEP_ORDER)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  u8* s = TRecScratch();
  std::memset(s, 0, TREC_SIZE);
  TRecSetCode(s, code);
  Bcd p = price;
  StorePriceLevel(p);
  TRec_RW(101, p, s);
  const int slot = BBufGetItem(BBUF_EQUAL_ITEM, code);
  if (slot == 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  DWordBcd(p, 1);
  StoreBcd(WM_ItemReg1, p);
  BBufSplitItem(slot);
  return ErrorNumber.get() == 0 ? 1 : 0;
}

// n is a place in the list of BBUF_NTH_LISTED and counts from 1. With entered 0 the quantity comes
// from the entry, and no entry means the whole record; otherwise the caller has put it into
// WM_ItemReg1.
int BBufSplit(int n, int entered) {
  const int slot = BBufGetItem(BBUF_LISTED_SLOT, static_cast<u16>(std::min(n, 0xFFFF)));
  if (slot == 0) return 0;
  const u8* r = TRecScratch();
  const u16 c = TRecCode(r);
  const u8 f = flags_of(r);
  if ((is_modi(c) && (f & BBUF_MODI_TEXT) != 0) || c == CODE_PAUSE || c == TREC_SPLIT ||
      (c > CODE_DISC_BASE && c < CODE_DEPT_BASE && (f & FLAG_NO_MERGE) != 0)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if ((f & FLAG_DISCOUNTED) != 0 && !Option(OPT_NO_DISCOUNT_MARK)) {
    ErrorNumber.set(ERR_ALREADY_DISCOUNTED);
    return 0;
  }
  if (entered == 0) StoreBcd(WM_ItemReg1, WM_EntryLen.get() != 0 ? LoadBcd(WM_EntryBcd) : ZERO);
  if (BBufSplitItem(slot) == 0) return 0;
  if (c > CODE_DEPT_BASE) {
    // The modifiers, discounts and tax splits behind the item move with it, whole.
    for (int next = slot + 1;; ++next) {
      TicketCheck t;
      if (!ticket_check(t)) break;
      BBufChain chain(t.first);
      while (chain.Next() && chain.Slot() != next) {
      }
      if (chain.Slot() != next || chain.AtEmptySlot()) break;
      const u8* o = chain.Record();
      const u16 oc = TRecCode(o);
      const bool belongs = (is_modi(oc) && (flags_of(o) & (FLAG_NO_MERGE | BBUF_MODI_TEXT)) != 0) ||
                           TRecInRange(oc, CODE_DISC_BASE) || oc == TREC_SPLIT;
      if (!belongs) break;
      // Splitting the item has left its quantity in WM_ItemReg1. Zero asks for the whole record
      // again.
      StoreBcd(WM_ItemReg1, ZERO);
      BBufSplitItem(next);
    }
  }
  if (WM_BalState.get() == 8) WM_SplitState.set(1);
  return 1;
}

// Moves the wanted quantity from WM_ItemReg1, or everything if it is 0, from the record at this
// place into the sale. With 5 stored and 2 wanted, a record of 2 goes into the sale and one of -2
// into the check, where the merge leaves 3.
int BBufSplitItem(int slot) {
  TicketCheck t;
  if (!ticket_check(t)) return 0;
  BBufChain chain(t.first);
  bool found = false;
  int counted = 0;
  while (chain.Next()) {
    if (BBufCount(chain.Record()) != 0) ++counted;
    if (chain.Slot() == slot) {
      found = true;
      break;
    }
  }
  if (!found) return 0;
  to_scratch(chain.Record());
  u8 rec[TREC_SIZE];
  std::memcpy(rec, TRecScratch(), TREC_SIZE);
  const u16 c = TRecCode(rec);
  Bcd stored, price, wanted = LoadBcd(WM_ItemReg1);
  TRec_RW(0, stored, rec);
  TRec_RW(1, price, rec);
  if (BcdCheckZero(wanted) != 0) {
    // What the check holds: the stored quantity without its tax shift.
    const int shift = is_item(c) ? ExtractTaxShift(stored) : 0;
    Bcd whole = stored;
    if (BcdIsNegative(whole)) whole = BcdNegated(whole);
    // More decimals than the stored quantity has are refused, and so is more than the check holds:
    // 6 out of 5 is an invalid entry.
    if ((wanted.b[0] & BCD_DECIMALS) > (flags_of(rec) & TREC_FLAG_DECIMALS) ||
        BcdCompare(wanted, whole) > 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    // The stored quantity carries the tax shift, so the part split off must get it back to be
    // taxed as before.
    if (is_item(c)) StoreTaxShift(shift, wanted);
    TRec_RW(100, wanted, rec);
  }
  // Into the sale, and back into the check with the opposite sign.
  std::memcpy(TRecScratch(), rec, TREC_SIZE);
  // The sale takes the record first. If it cannot, the check has not been touched yet and keeps
  // the item.
  if (TBufStore(0, nullptr, nullptr) == 0) return 0;
  Bcd qty, amount;
  TRec_RW(0, qty, rec);
  TRec_RW(1, amount, rec);
  if (is_item(c)) {
    Bcd q = qty;
    ExtractTaxShift(q);
    Bcd p = amount;
    ExtractPriceLevel(p);
    Bcd a = q;
    BcdAmtMultiply(a, p);
    BcdAmtRound(1, a);  // the amount as the item was sold: rounded as the sale rounds it
    // The item's own record first: its line prints its name, and its amount and taxes go
    // into the sale's totals, so that the tender asks for it.
    bool known = false;
    if (c > CODE_PLU_BASE) {
      WM_PluNo.set(c - CODE_PLU_BASE);
      known = ReadPlu() != 0 && GetPluDept() != 0;
    } else if (c > CODE_DEPT_BASE) {
      WM_DeptNo.set(static_cast<u16>(c - CODE_DEPT_BASE));
      known = ReadDept() != 0;
    }
    PrintItem(c, q, p, a);
    if (known) {
      StoreBcd(WM_ItemAmount, a);
      StoreBcd(WM_ItemReg1, q);
      TransactionAddDept();
      if (WM_SingleItem.get() == 0) WM_SingleItem.set(1);
    }
  } else {
    OutPut(&qty, "", &amount);
  }
  // Items and modifiers are reversed by the sign of their quantity, other records by the sign of
  // their amount.
  TRec_Flags.toggle(rec, is_item(c) || is_modi(c) ? TREC_FLAG_NEG1 : TREC_FLAG_NEG2);
  // The other registers take what was split off out of their copies as well. Their copies
  // may hold the check's items at other places than this one, so theirs is taken by its code
  // and price, not by its place here.
  send_item(t.kind, t.number, rec, 0);
  // Passes the record's own place among the counted ones, so that the reversal meets this record
  // and not an earlier one of the same code and price. A record that does not count is matched by
  // its code instead.
  BBufStoreItem(1, t.kind, t.number, rec, BBufCount(chain.Record()) != 0 ? counted : 0);
  return 1;
}

// --- Copies of a chain -----------------------------------------------------------------------

int BBufCopyChain(u16 first, u16 kind, u16 number) {
  BBufChain chain(first);
  while (chain.Next()) {
    to_scratch(chain.Record());
    u8 rec[TREC_SIZE];
    std::memcpy(rec, TRecScratch(), TREC_SIZE);
    Bcd a, b;
    TRec_RW(0, a, rec);
    TRec_RW(1, b, rec);
    if (BcdCheckZero(a) == 0 && BcdCheckZero(b) == 0) continue;  // a record cleared
    const u16 error = ErrorNumber.get();
    BBufStoreItem(0, kind, number, rec, 0);
    // The store returns 1 even when the pool is full, so the failure is seen only by a new error
    // number. An error that stood before the copy is not taken for one.
    if (ErrorNumber.get() != error && ErrorNumber.get() != 0) return 0;
  }
  return 1;
}

// Adds to the sums already in amounts, which needs n entries set by the caller; code base + 3 goes
// into amounts[2]. GetTRec reads the scratch record, so the caller's content is saved and put
// back.
void BBufSums(u16 first, u16 base, int n, Bcd* amounts) {
  if (first == 0) return;
  u8 scratch[TREC_SIZE];
  std::memcpy(scratch, TRecScratch(), TREC_SIZE);
  BBufChain chain(first);
  while (chain.Next()) {
    to_scratch(chain.Record());
    const u16 code = TRecCode(TRecScratch());
    if (!TRecInRange(code, base, static_cast<u16>(n))) continue;
    Bcd companion, amount;
    GetTRec(&companion, &amount);
    BcdAdd(amounts[code - base - 1], amount);
  }
  std::memcpy(TRecScratch(), scratch, TREC_SIZE);
}

// --- The chain check ----------------------------------------------------------------------------

int CheckBlockLink(int print, u16 first) {
  const u16 count = BBufBlocks();
  if (count == 0 || first == 0) {
    if (print != 0) OutPutConst("No Link Active");
    return 1;
  }
  if (print != 0) OutPutConst("Start Block");
  std::vector<bool> seen(count + 1u, false);
  u16 n = first;
  for (u32 steps = 0; steps <= count; ++steps) {
    if (n > count) {
      if (print != 0) OutPutConst("Out of Range");
      return 0;
    }
    if (print != 0) PrintBlock(n);
    seen[n] = true;
    const u16 link = read_link(n);
    if (link == 0) return 1;
    if (link > count) {
      if (print != 0) OutPutConst("Out of Range");
      return 0;
    }
    if (seen[link]) {
      write_link(n, 0);
      if (print != 0) OutPutConst("BLOCK LINK ERROR");
      return 0;
    }
    n = link;
  }
  return 0;
}

// Checks the chain of free blocks, not that of a check. Without a valid pool the head must not be
// read, so the empty case is asked for directly.
void PrintBlockLink() {
  if (BBufBlocks() == 0) {
    CheckBlockLink(1, 0);
    return;
  }
  CheckBlockLink(1, read_head());
}

void PrintBlock(u16 n) {
  // A block number has at most five digits, 65535 being the highest, so six bytes hold it with the
  // closing zero.
  char text[6];
  DWordToAsciZero(text, n, 5);
  text[5] = 0;
  OutPutStr(text);
}
