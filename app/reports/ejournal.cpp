// The electronic journal (see ejournal.h): the ring in the data memory, the binary tickets
// and their search, and the fill checks.
#include "app/reports/ejournal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datamem.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/lineout.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/devices/ja_link.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/files/plu.h"
#include "app/guest/guest.h"
#include "app/reports/ejreport.h"
#include "app/reports/reports.h"
#include "app/reports/sreport.h"

using u64 = std::uint64_t;

namespace {

constexpr u32 MIN_SLOTS = 3;  // a ring that holds at least one record
// The card file's capacity in bytes, and the fill levels of the checks in percent.
constexpr u64 CARD_BYTES = 0x60000000;
constexpr u64 WARN_PERCENT = 80, STOP_PERCENT = 98;
// Free records that must remain before a ticket may go on. A binary journal asks for the larger of
// 200 and the buffer's records + 75: 40 buffered records need 200, 150 need 225.
constexpr u32 TEXT_RESERVE = 10, BINARY_RESERVE = 200, BINARY_RESERVE_ABOVE_BUFFER = 75;
constexpr u16 WARN_BUZZER_MS = 500;
constexpr int REPORT_INFO_FILL = 7;
// The report section of the resend of receipts pending at the fiscal service, and byte 2
// of a fiscal-service record (67) of a receipt sent offline.
constexpr u8 SECTION_FISCAL_RESEND = 'm';
constexpr u8 FISCAL_SENT_OFFLINE = 10;
// Check modes.
constexpr int CHECK_WARN = 0, CHECK_TICKET = 1, CHECK_PRINT = 2, CHECK_SALE_KEY = 3, CHECK_FREE = 4,
              CHECK_COPY = 5;
// Search modes of ReadBinJournal.
constexpr int FIND_NUMBER = 0, FIND_PREVIOUS = 1, FIND_NEXT = 2, FIND_OLDEST = 4,
              FIND_UNPRINTED = 5, FIND_OWN_CLERK = 100;
// Card-file modes of SD_EJournal.
constexpr int CARD_DRAIN = 0, CARD_COUNT = 1, CARD_WRITE = 5, CARD_READ = 6;
constexpr u16 CARD_PROGRESS_MIN = 100;  // card files from this size show the search progress

bool binary() {
  return (AM_EJournalOptions.get() & EJOURNAL_BINARY) != 0;
}

bool on_card() {
  return Option(OPT_EJOURNAL_ON_CARD);
}

// When this holds, a full ring refuses new records where it would otherwise drop its oldest
// ticket, and CheckEJournal measures the ring's fill level.
bool overwrite_stop() {
  return Option(OPT_RECEIPT_KEY_JOURNAL) || Param(P_RECEIPT_KEY_JOURNAL) != 0;
}

// The ring as the settings lay it out; false when there is no journal or it does not fit.
struct Ring {
  u32 base = 0;
  u32 slots = 0;  // usable slots: S - 1
  u32 size = 0;   // R
  u32 next(u32 i) const { return i + 1 < slots ? i + 1 : 0; }
  u32 prev(u32 i) const { return i == 0 ? slots - 1 : i - 1; }
  // Also valid for i == slots: that address is the spare last slot, which the searches never reach
  // and which holds the pending marker.
  u32 at(u32 i) const { return base + EJ_HEADER_SIZE + i * size; }
};

// On false `r` stays as it was, so no caller may use it then. The check covers the usable slots
// only; the spare last slot is checked by marker_at.
bool ring_of(Ring& r) {
  const u32 s = AM_EJournalSlots.get();
  const u32 size = AM_EJournalRecSize.get();
  const u32 base = AM_EJournalBase.get();
  if (s < MIN_SLOTS || size == 0 || size > EJ_RECORD_MAX || base == 0) return false;
  // Binary records are copied in and out with TREC_SIZE bytes, so a smaller slot could not hold
  // one.
  if (binary() && size < TREC_SIZE) return false;
  // Computed in 64 bits: a damaged slot count times the record size could wrap in 32 bits and pass
  // the test below.
  const u64 end = u64{base} + EJ_HEADER_SIZE + u64{s - 1} * size;
  if (end > DATA_MEM_SIZE) return false;
  r.base = base;
  r.slots = s - 1;
  r.size = size;
  return true;
}

// tail is the slot of the oldest record, head the slot the next one goes to. Equal indices mean an
// empty ring, so one usable slot has to stay free: with 10 slots at most 9 records are held.
struct Header {
  u32 tail = 0, head = 0;
};

// The header; one whose indices do not fit the ring reads as an empty ring.
Header read_header(const Ring& r) {
  DataOffset = r.base;
  // The braces guarantee evaluation from left to right; as ordinary function arguments the two
  // reads could be swapped, and tail with head.
  Header h{ReadDataU32(), ReadDataU32()};  // read in this order
  if (h.tail >= r.slots || h.head >= r.slots) h = Header{};
  return h;
}

void write_header(const Ring& r, const Header& h) {
  DataOffset = r.base;
  WriteDataU32(h.tail);
  WriteDataU32(h.head);
}

void read_slot(const Ring& r, u32 i, u8* rec) {
  DataOffset = r.at(i);
  ReadData(rec, static_cast<u16>(r.size));
}

void write_slot(const Ring& r, u32 i, const u8* rec) {
  DataOffset = r.at(i);
  WriteData(rec, static_cast<u16>(r.size));
}

// Records held between tail and head.
u32 used(const Ring& r, const Header& h) {
  // Past the wrap the ring's length is added: with 10 slots, tail 8 and head 3 there are 3 + 10 -
  // 8 = 5 records (8, 9, 0, 1, 2).
  return h.head >= h.tail ? h.head - h.tail : h.head + r.slots - h.tail;
}

// Both kinds of end mark are the last record of their ticket. In a binary ticket that is the
// header, which is why the writers append it after everything else.
bool is_end(const u8* rec) {
  return binary() ? TRecCode(rec) == TREC_HEADER : rec[0] == EJ_TEXT_END;
}

// Counts from `start` as CountEJournal does; `ended` tells whether it stopped after an end
// mark. `offline_check`: the fiscal resend's flag of a ticket sent offline is kept.
u32 count_records(const Ring& r, u32 start, u32 end, bool& ended, bool offline_check = false) {
  u8 rec[EJ_RECORD_MAX];
  // The flag is touched only during the resend section's report; other counts leave WM_RepOffline
  // alone.
  offline_check = offline_check && binary() && WM_RepSection.get() == SECTION_FISCAL_RESEND;
  if (offline_check) WM_RepOffline.set(0);
  ended = false;
  u32 n = 0;
  // The end is compared after a step, so start == end does not give 0: it reads at least one
  // record and may go once round the ring. The limit of r.slots stops the walk when `end` is never
  // met.
  for (u32 i = start % r.slots; n < r.slots;) {
    read_slot(r, i, rec);
    ++n;
    if (offline_check && TRecCode(rec) == TREC_FISCAL && TRec_Tag.get(rec) == FISCAL_SENT_OFFLINE)
      WM_RepOffline.set(1);
    i = r.next(i);
    if (is_end(rec)) {
      ended = true;
      break;
    }
    if (i == end) break;
  }
  return n;
}

// Appends one record of R bytes.
void store(const Ring& r, const u8* rec) {
  Header h = read_header(r);
  // With the card file in use the ring is only a buffer. It is drained just before this record
  // would fill it, and the header is read again because the indices held here may be out of date
  // after that.
  if (on_card() && r.next(h.head) == h.tail) {
    SD_EJournal(CARD_DRAIN, 0, nullptr);
    h = read_header(r);
  }
  // The record goes into the free slot at head first and the header follows, so the header never
  // counts a record that has not been written.
  write_slot(r, h.head, rec);
  const u32 newest = h.head;
  h.head = r.next(h.head);
  if (h.head == h.tail) {
    // Returning without the header leaves the journal as it was: the record just written lies at
    // head, outside the range from tail to head, and the next store writes over it.
    if (overwrite_stop()) return;
    // Whole tickets are dropped; a ring that holds no ticket end before the new record
    // (one ticket longer than the ring) loses only its oldest record.
    bool ended = false;
    // The count ends in front of `newest`, so the record just written is never among those
    // dropped, even if it is an end mark itself.
    u32 n = count_records(r, h.tail, newest, ended);
    if (!ended) n = 1;
    // With 10 slots, tail 8 and a 4-record ticket the new tail is (8 + 4) % 10 = 2.
    h.tail = static_cast<u32>((u64{h.tail} + n) % r.slots);
  }
  write_header(r, h);
}

// --- The journal as the searches see it: the ring, or the card file ---------------------------

struct Journal {
  // Lets one search walk either store. Ring indices wrap, while card indices run from 0 upwards
  // without wrapping, so a walk backwards has to stop at `first` and a walk forwards at `end`.
  Ring ring;
  bool card = false;
  u32 first = 0, end = 0;  // ring: tail and head; card: 0 and the record count
  u32 next(u32 i) const { return card ? i + 1 : ring.next(i); }
  u32 prev(u32 i) const { return card ? i - 1 : ring.prev(i); }
  bool empty() const { return first == end; }
  // Records from `from` up to the end.
  u32 distance(u32 from) const {
    if (card) return end - from;
    return end >= from ? end - from : end + ring.slots - from;
  }
  bool holds(u32 i) const {
    // An index is held when it is not the end and is no further from the end than the oldest
    // record. With 10 slots, first 8 and end 3, index 9 is 4 away and held (the limit is 5), index
    // 5 is 8 away and not.
    if (card) return i < end;
    return i < ring.slots && distance(i) != 0 && distance(i) <= distance(first);
  }
};

bool journal_of(Journal& j) {
  // The ring's settings are needed for the card as well, since they give the size of its records.
  if (!ring_of(j.ring)) return false;
  if (on_card()) {
    j.card = true;
    j.first = 0;
    // The card answers its record count + 1 (0 when it cannot tell).
    j.end = static_cast<u32>(std::max(SD_EJournal(CARD_COUNT, 0, nullptr) - 1, 0));
  } else {
    const Header h = read_header(j.ring);
    j.first = h.tail;
    j.end = h.head;
  }
  return true;
}

// The R bytes of record i as stored.
bool read_raw(const Journal& j, u32 i, u8* rec) {
  if (j.card) return SD_EJournal(CARD_READ, i, rec) != 0;
  read_slot(j.ring, i, rec);
  return true;
}

// The first record of the ticket in front of the one that starts at `start` (walking back
// from `start`: the record behind the n-th end mark below the first one met, or the first
// record of the journal).
u32 start_ticket(const Journal& j, u32 n, u32 start) {
  // The loop steps back before it tests, so from the first record it would leave the journal: on
  // the card index 0 would become 0xFFFFFFFF.
  if (start == j.first) return j.first;
  u8 rec[EJ_RECORD_MAX];
  u32 i = start;
  do {
    i = j.prev(i);
    // Records that cannot be read are passed over like ordinary ones. Example with end marks at 4
    // and 9 and start 10: n = 1 uses up the mark at 9, stops at 4 and returns 5, the newest
    // ticket's first record; n = 0 returns 10.
    if (read_raw(j, i, rec) && is_end(rec)) {
      if (n == 0) return j.next(i);
      --n;
    }
  } while (i != j.first);
  return j.first;
}

// The ticket at `start`: its record count and its end record (false when it has none
// before the end of the journal).
bool ticket_at(const Journal& j, u32 start, u32& count, u8* end_rec) {
  // The distance to the end bounds the walk, so a ticket cut off by the journal's end gives false
  // instead of running on into old slots. Callers use `count` and `end_rec` only after true.
  u8 rec[EJ_RECORD_MAX];
  count = 0;
  for (u32 i = start; count < j.distance(start); i = j.next(i)) {
    if (!read_raw(j, i, rec)) return false;
    ++count;
    if (is_end(rec)) {
      std::memcpy(end_rec, rec, TREC_SIZE);
      return true;
    }
  }
  return false;
}

// The number is split into a high byte and a 16-bit low word, and the not-printed mark shares the
// high byte, so it is masked out first. High 1 and low 0x86A0 give 65536 + 34464 = 100000.
u32 receipt_number(const u8* end_rec) {
  return (static_cast<u32>(TRec_HeadNumberHigh.get(end_rec) & ~TREC_HEAD_NOT_PRINTED) << 16) |
         TRec_HeadNumberLow.get(end_rec);
}

// The first record alone decides: the information record opens its ticket, with the date, record 2
// and the header behind it.
bool information_ticket(const Journal& j, u32 start) {
  u8 rec[EJ_RECORD_MAX];
  if (!read_raw(j, start, rec)) return false;
  const u16 code = TRecCode(rec);
  return code == EJ_POWER_UP || code == EJ_RECEIPT_KEY || code == TREC_REPORT_INFO;
}

// The search progress through a card file of at least CARD_PROGRESS_MIN records.
void show_progress(const Journal& j, u32 done) {
  if (!j.card || j.end < CARD_PROGRESS_MIN) return;
  const u64 percent = std::min<u64>(u64{done} * 100 / j.end, 100);
  char text[8];
  DWordToAsciZero(text, static_cast<u32>(percent), 3);
  text[3] = '%';
  text[4] = 0;
  PutsO(EJ_TITLE, text);
}

// --- Binary records ---------------------------------------------------------------------------

// PluCodeLen when stored records keep the scanned code, else 0.
u32 code_length(const Ring& r) {
  // The length is capped so that the code fits a Bcd behind its byte 0. If the slot has no room
  // for it behind the transaction record, 0 is returned and the journal works as if the option
  // were off.
  if ((AM_EJournalOptions.get() & EJOURNAL_SCAN_CODE) == 0) return 0;
  const u32 n = std::min<u32>(AM_PluCodeLen.get(), sizeof(Bcd) - 1);
  return r.size >= TREC_SIZE + n ? n : 0;
}

// Stands for an item whose PLU cannot be resolved, both when a record is stored and when it is
// read back.
u16 open_code_item() {
  return static_cast<u16>(CODE_DEPT_BASE + AM_DeptCount.get());
}

// The stored form of a transaction record: R bytes, zero behind the record; with the code
// option an item keeps its scanned code at R - n, and an item whose PLU is not in the index
// becomes an open-code item.
void stored_form(const Ring& r, const u8* record, u8* out) {
  std::memset(out, 0, r.size);
  std::memcpy(out, record, TREC_SIZE);
  const u32 n = code_length(r);
  const u16 code = TRecCode(record);
  // Only codes above CODE_PLU_BASE name a PLU by its index position; other records are stored
  // unchanged.
  if (n == 0 || code <= CODE_PLU_BASE) return;
  // The index lookup works through WM_PluNo and WM_PluCode, which the sale in progress also uses,
  // so both are put back at the end.
  const u32 keep_plu = WM_PluNo.get();
  const Bcd keep_code = LoadBcd(WM_PluCode);
  // The scanned code is kept beside the index position because reading back goes by the code:
  // CheckScanPlu looks up the position it has at that time.
  if (ReadPluIndex(code - CODE_PLU_BASE) != 0)
    std::memcpy(out + r.size - n, WM_PluCode.ptr() + 1, n);
  else
    TRecSetCode(out, open_code_item());
  WM_PluNo.set(keep_plu);
  StoreBcd(WM_PluCode, keep_code);
}

// A PLU counts as in use when its file record can be located and does not begin with a zero byte.
// WM_PluNo is borrowed for the lookup and put back.
bool plu_in_use(u32 position) {
  const u32 keep = WM_PluNo.get();
  WM_PluNo.set(position);
  u8 first = 0;
  if (GetPluOffset() != 0) ReadData(&first, 1);
  WM_PluNo.set(keep);
  return first != 0;
}

// Appends a transaction record to the journal.
void append(const Ring& r, const u8* record) {
  u8 out[EJ_RECORD_MAX];
  stored_form(r, record, out);
  store(r, out);
}

// --- Information tickets ------------------------------------------------------------------

constexpr u8 SECTION_LIMIT = 100;  // sections below it carry the period and breakdown

void report_info(u8* s) {
  const u16 flags = WM_RepFlags.get();
  const u8 mode = WM_ReportMode.get();
  u8 f = 0;
  if ((flags & REP_SYSTEM) != 0) f |= TREC_INFO_SYSTEM;
  if (mode != 0 && mode != 'M' && mode != 'B') f |= TREC_INFO_REMOTE;
  if ((flags & REP_CONSOLIDATED) != 0) f |= TREC_INFO_CONSOLIDATED;
  if ((flags & REP_Z) != 0) f |= TREC_INFO_RESET;
  if ((flags & REP_MODE_C) != 0) f |= TREC_INFO_MODE_C;
  TRec_InfoFlags.set(s, f);
  const bool reset = (flags & REP_Z) != 0;
  // The two kinds of report fill different fields: a system report its section number, any other
  // its report number and that report's own Z or X counter.
  if ((flags & REP_SYSTEM) != 0) {
    u32 number = WM_RepSection.get();
    // Period and breakdown are packed into the section number by decimal places: section 7, period
    // 1, dimension 2 give 7 + 100 + 2000 = 2107. Sections from 100 up are stored as they are, so
    // that they do not run into those places.
    if (number < SECTION_LIMIT) number += 100u * WM_RepPeriod.get() + 1000u * WM_RepDimension.get();
    TRec_InfoSection.set(s, static_cast<u16>(number));
  } else {
    TRec_InfoReport.set(s, WM_ReportNo.get());
    TRec_InfoUserCounter.set(s, reset ? WM_ReportZCounter.get() : WM_ReportXCounter.get());
  }
  TRec_InfoCounter.set(s, RWCounter(0, reset ? COUNTER_Z : COUNTER_X, 0));
}

}  // namespace

// --- The ring --------------------------------------------------------------------------------

void StoreEJournal(const char* record, int) {
  DataOffsetGuard keep;
  Ring r;
  if (record == nullptr || !ring_of(r)) return;
  u8 rec[EJ_RECORD_MAX];
  if (binary()) {
    // A full slot is copied, so a binary caller must supply R readable bytes even where a
    // transaction record is shorter.
    std::memcpy(rec, record, r.size);
  } else {
    // Text is filled up with blanks to the slot's length, and cut there without a terminating
    // zero.
    std::memset(rec, ' ', r.size);
    for (u32 i = 0; i < r.size && record[i] != 0; ++i) rec[i] = static_cast<u8>(record[i]);
  }
  store(r, rec);
}

void StoreEJournalLine(const char* line) {
  if (!binary()) StoreEJournal(line, 0);
}

int ReadEJournal(u32 index, u8* buffer) {
  DataOffsetGuard keep;
  Ring r;
  if (!ring_of(r)) return 0;
  // One wrap is allowed, so callers may pass tail + k without reducing it: with 10 slots 12 reads
  // slot 2, while 20 is still out of range and gives 0.
  if (index >= r.slots) index -= r.slots;
  if (index >= r.slots) return 0;
  read_slot(r, index, buffer);
  return 1;
}

u32 GetStartTicket(u32 n, u32 tail, u32 head) {
  DataOffsetGuard keep;
  Journal j;
  // `card` stays false here, so the walk goes over the ring even when the journal is kept on the
  // card.
  if (!ring_of(j.ring) || tail >= j.ring.slots || head >= j.ring.slots) return tail;
  j.first = tail;
  j.end = head;
  return start_ticket(j, n, head);
}

u32 CountEJournal(u32 start, u32 end) {
  DataOffsetGuard keep;
  Ring r;
  // Has a side effect in the resend section: WM_RepOffline tells afterwards whether the records
  // counted include one of a receipt sent offline.
  if (!ring_of(r)) return 0;
  bool ended = false;
  return count_records(r, start, end, ended, true);
}

void EmptyEJournal() {
  Ring r;
  if (!ring_of(r)) return;
  DataOffsetGuard keep;
  // Only the indices are reset. The old records stay in their slots and are overwritten in time;
  // the pending marker is not touched.
  write_header(r, Header{});
}

void MarkEJournalEnd() {
  DataOffsetGuard keep;
  Ring r;
  if (binary() || !ring_of(r)) return;
  const Header h = read_header(r);
  if (h.head == h.tail) return;
  const u8 mark = EJ_TEXT_END;
  // The newest record lies one slot before head. Overwriting its first byte is enough, as is_end
  // looks at that byte alone in a text journal.
  DataOffset = r.at(r.prev(h.head));
  WriteData(&mark, 1);
}

// --- Binary records and tickets -------------------------------------------------------------

int RW_BJournal(int mode, u32 index, u8* record) {
  DataOffsetGuard keep;
  Ring r;
  if (record == nullptr || !ring_of(r)) return 0;
  u8 rec[EJ_RECORD_MAX];
  // 0 appends (index unused), 1 overwrites the record at `index`, 2 reads it. `record` is
  // TREC_SIZE bytes throughout; the slot's zero fill and scanned code are added or used up here
  // and never reach the caller.
  switch (mode) {
    case 0:
      append(r, record);
      return 1;
    case 1:
      stored_form(r, record, rec);
      if (on_card()) return SD_EJournal(CARD_WRITE, index, rec) != 0 ? 1 : 0;
      write_slot(r, index % r.slots, rec);
      return 1;
    case 2: {
      if (on_card()) {
        if (SD_EJournal(CARD_READ, index, rec) == 0) return 0;
      } else {
        read_slot(r, index % r.slots, rec);
      }
      const u32 n = code_length(r);
      // The item gets the PLU position its scanned code has now, which may differ from the one it
      // was sold under.
      if (n != 0 && TRecCode(rec) > CODE_PLU_BASE) TRecSetCode(rec, CheckScanPlu(rec + r.size - n));
      std::memcpy(record, rec, TREC_SIZE);
      return 1;
    }
    default:
      return 0;
  }
}

u16 CheckScanPlu(const u8* code) {
  const u32 n = std::min<u32>(AM_PluCodeLen.get(), sizeof(Bcd) - 1);
  Bcd bcd = ZERO;
  std::memcpy(bcd.b + 1, code, n);
  const u32 position = n == 0 ? 0 : FindPluIndex(PLU_CALLER_MAIN_LOOP, 0, bcd);
  // A position too large for a 16-bit code would wrap and name a different item, so it is treated
  // like an unknown PLU.
  if (position != 0 && position <= 0xFFFFu - CODE_PLU_BASE && plu_in_use(position))
    return static_cast<u16>(CODE_PLU_BASE + position);
  return open_code_item();
}

void StoreBinJournal() {
  DataOffsetGuard keep;
  Ring r;
  if (!binary() || !ring_of(r)) return;
  const int count = TBufCount();
  if (count == 0 || WM_NoCount.get() != 0) return;
  if (WM_ActiveCorr.get() != 0 && (WM_CorrWord.get() & 0x18) == 0) return;
  // Opens the bracket that JA_CheckEJournal(3) closes after the last record. The conditions for
  // leaving early all stand before it, so the two calls stay paired.
  JA_CheckEJournal(2);

  const u16 kind = WM_TicketBalKind.get();
  const u16 bill = WM_BillCounter.get();
  // A ticket with a balance and a valid bill number is stored from the first item on, any other
  // only from the start of the present seat.
  const int first = kind != 0 && bill != 0 && bill != 0xFFFF ? TBUF_FIRST_ITEM : TBufSeatStart();
  u16 items = 0;
  for (int i = first; i < count; ++i) {
    const u8* rec = TBufRecord(i);
    const u16 code = TRecCode(rec);
    // Balance messages are left out of the journal and so out of the item count as well.
    if (code == EJ_POWER_UP && TRec_Kind.get(rec) == TREC_MESSAGE_BALANCE) continue;
    if (TRecInRange(code, CODE_PORA_BASE, 99) || code > CODE_MODI_BASE) ++items;
    append(r, rec);
  }

  if (kind != 0) {
    WM_BalKind.set(kind);
    WM_BalTotNo.set(WM_TicketBalNo.get());
    const u32 desc = BalDescOf(kind);
    // The name is the check's first name line.
    const u32 name_length =
        desc == 0 || BalDescByte(desc, BALDESC_LINES) == 0
            ? 0
            : std::min<u32>(BalDescByte(desc, BALDESC_LINE_LEN), TRec_Name.size);
    if (name_length != 0 && (BalDescByte(desc, BALDESC_FLAGS) & BALDESC_SPARE) != 0 &&
        ReadBalTot(1) != 0) {
      // The name goes between the items and the date as a record of its own; ReadETicket takes it
      // out again by its code. The copy ends at the first zero, and the rest of the field stays
      // zero.
      u8 name[TREC_SIZE] = {};
      TRecSetCode(name, EJ_BALANCE_NAME);
      u8* to = TRec_Name.ptr(name);
      for (u32 i = 0; i < name_length && WM_BalName1[i] != 0; ++i) to[i] = WM_BalName1[i];
      append(r, name);
    }
  }

  // The order is fixed: ReadETicket takes the date record as the end of the items, then expects
  // record 2 and record 0, and record 0 must be last because it is the end mark.
  append(r, TBufRecord(1));
  u8* rec2 = TBufRecord(2);
  const u16 kept = TRec_SeatFirst.get(rec2);
  TRec_SeatFirst.set(rec2, items);  // the journal keeps the item count there
  append(r, rec2);
  // The buffer stays in use after storing, so the index of the first item is put back.
  TRec_SeatFirst.set(rec2, kept);
  u8* rec0 = TBufRecord(0);
  const bool mark = Option(OPT_NUMBER_DASH) && (WM_ReceiptOn.get() & 1) == 0;
  const u8 high = TRec_HeadNumberHigh.get(rec0);
  // The mark is set for the stored copy only. CheckEJournal's copy mode removes it from the
  // journal once a copy has been printed.
  if (mark) TRec_HeadNumberHigh.set(rec0, high | TREC_HEAD_NOT_PRINTED);
  append(r, rec0);
  if (mark) TRec_HeadNumberHigh.set(rec0, high & ~TREC_HEAD_NOT_PRINTED);
  JA_CheckEJournal(3);
}

void Store_BInfo(int kind) {
  u8* s = TRecScratch();
  // Clears everything from the flags on and leaves the record code in front of them, which kind 2
  // relies on.
  std::memset(s + TRec_Flags.offset, 0, TREC_SIZE - TRec_Flags.offset);
  switch (kind) {
    case 0:
      TRecSetCode(s, EJ_POWER_UP);
      TRec_Tag.set(s, MSG_POWERED_UP);
      TRec_LockPosition.set(s, LockPosition.get());
      break;
    case 1:
      TRecSetCode(s, EJ_RECEIPT_KEY);
      TRec_ReceiptOn.set(s, WM_ReceiptOn.get() & 1);
      break;
    case 3:
      TRecSetCode(s, TREC_REPORT_INFO);
      report_info(s);
      break;
    default:  // 2: the macro's code stands in the scratch record
      break;
  }
}

void Store_BJournal(int kind) {
  DataOffsetGuard keep;
  Ring r;
  if (!binary() || !ring_of(r)) return;
  Store_BInfo(kind);
  // Builds a whole ticket of four records in the same order as a sale: the information record, the
  // date, record 2 and the header as end mark. The searches can therefore step over it like any
  // other.
  append(r, TRecScratch());

  u8 rec[TREC_SIZE] = {};
  ReadTimeDate(WM_NowTimeDate.ptr());
  TRecSetCode(rec, TREC_DATE);
  TRec_DateTime.load(rec, WM_NowTimeDate.ptr());
  append(r, rec);

  std::memset(rec, 0, sizeof rec);
  TRec_SeatFirst.set(rec, TBUF_FIRST_ITEM);
  append(r, rec);

  std::memset(rec, 0, sizeof rec);
  TRecSetCode(rec, TREC_HEADER);
  const u32 number = RWCounter(0, COUNTER_RECEIPT, 0);
  TRec_HeadNumberHigh.set(rec, static_cast<u8>(number >> 16));
  TRec_HeadNumberLow.set(rec, static_cast<u16>(number));
  TRec_HeadClerk.set(rec, WM_ClerkNo.get());
  TRec_HeadSalPer.set(rec, AM_SalPerCount.get() != 0 ? WM_SalPerNo.get() : u16{0});
  TRec_HeadRegister.set(rec, Param(P_REGISTER));
  TRec_HeadStore.set(rec, Param(P_STORE));
  append(r, rec);
}

int ReadETicket(u32 position) {
  DataOffsetGuard keep;
  Journal j;
  if (!journal_of(j)) return 0;
  // The ticket replaces whatever the transaction buffer held. On each failure after this point the
  // record count is set to 0, so a half-read ticket is not left behind as a valid one.
  for (int i = 0; i < TBUF_FIRST_ITEM; ++i) std::memset(TBufRecord(i), 0, TREC_SIZE);
  WM_TBufCount.set(TBUF_FIRST_ITEM);
  u8 rec[TREC_SIZE];
  u8 name[TREC_SIZE] = {};
  bool named = false;
  int count = TBUF_FIRST_ITEM;
  u32 p = position;
  // Reads the next record and moves on, but only inside the journal, so a ticket without its
  // closing records ends in failure instead of reading old slots.
  auto take = [&](u8* out) {
    if (!j.holds(p) || RW_BJournal(2, p, out) == 0) return false;
    p = j.next(p);
    return true;
  };
  for (;;) {
    if (!take(rec)) {
      WM_TBufCount.set(0);
      return 0;
    }
    const u16 code = TRecCode(rec);
    if (code == TREC_DATE) break;
    if (code == EJ_BALANCE_NAME) {
      std::memcpy(name, rec, TREC_SIZE);
      named = true;
      continue;
    }
    if (count >= static_cast<int>(TBUF_CAPACITY)) {
      WM_TBufCount.set(0);
      return 0;
    }
    std::memcpy(TBufRecord(count++), rec, TREC_SIZE);
  }
  std::memcpy(TBufRecord(1), rec, TREC_SIZE);
  // The closing records follow the date in the order StoreBinJournal wrote them.
  if (!take(TBufRecord(2)) || !take(TBufRecord(0))) {
    WM_TBufCount.set(0);
    return 0;
  }
  WM_TBufCount.set(static_cast<u16>(count));
  // The stored record 2 carries the item count in place of the first item's index.
  WM_SeatFirstRec.set(TBUF_FIRST_ITEM);
  if (named) {
    WM_BalKind.set(WM_TicketBalKind.get());
    std::memset(WM_BalName1.ptr(), 0, WM_BalName1.size);
    static_assert(WM_BalName1.size >= TRec_Name.size);
    TRec_Name.store(name, WM_BalName1.ptr());
    Bcd number;
    DWordBcd(number, WM_TicketBalNo.get());
    // The check is looked up anew by its kind and number, and the result replaces the reference
    // stored in record 2. When it is not found, the stored one stays.
    const u16 found = GetBalance(3, WM_TicketBalKind.get(), number);
    if (found != 0) TRec_CheckNo.set(TBufRecord(2), found);
  }
  if (Option(OPT_NUMBER_DASH)) {
    u8* rec0 = TBufRecord(0);
    const u8 on = WM_ReceiptOn.get();
    const u8 high = TRec_HeadNumberHigh.get(rec0);
    // The stored mark moves into the same bit of WM_ReceiptOn and is then cleared in record 0, so
    // that the buffer holds the plain receipt number.
    WM_ReceiptOn.set(
        static_cast<u8>((on & ~TREC_HEAD_NOT_PRINTED) | (high & TREC_HEAD_NOT_PRINTED)));
    TRec_HeadNumberHigh.set(rec0, high & ~TREC_HEAD_NOT_PRINTED);
  }
  return 1;
}

int ReadBinJournal(int mode, u32 number) {
  DataOffsetGuard keep;
  Journal j;
  if (!journal_of(j) || j.empty()) return 0;
  // The clerk limit is added on top of the search mode: 102 is FIND_NEXT among the signed-on
  // clerk's tickets.
  const bool own_clerk = mode >= FIND_OWN_CLERK;
  if (own_clerk) mode -= FIND_OWN_CLERK;
  const u32 current = WM_EJPosition.get();
  // The remembered ticket may have been dropped from the ring since, so its position counts only
  // while the journal still holds it.
  const bool shown = current != EJ_NO_POSITION && j.holds(current);

  u8 end_rec[TREC_SIZE];
  u32 count = 0;
  // The ticket at `start` when it is whole and (with the clerk limit) the clerk's.
  auto usable = [&](u32 start) {
    // Also leaves the ticket's length and end record in `count` and `end_rec`, which the searches
    // below read after a true result.
    if (!ticket_at(j, start, count, end_rec)) return false;
    return !own_clerk || TRec_HeadClerk.get(end_rec) == WM_ClerkNo.get();
  };
  auto found = [&](u32 start) {
    // The position is remembered only once the ticket has been read whole into the buffer; on
    // failure the old one stays.
    if (ReadETicket(start) == 0) return 0;
    WM_EJPosition.set(start);
    return 1;
  };

  u32 steps = 0;
  switch (mode) {
    case FIND_OLDEST:
      return usable(j.first) ? found(j.first) : 0;
    case FIND_NEXT: {
      if (!shown) return 0;
      u32 at = current;
      for (;;) {
        if (!ticket_at(j, at, count, end_rec)) return 0;
        // Stepping over the ticket's records leads to the next ticket's first record, or to the
        // journal's end, which holds() then rejects.
        for (u32 k = 0; k < count; ++k) at = j.next(at);
        if (!j.holds(at)) return 0;
        show_progress(j, j.card ? at : ++steps);
        if (!information_ticket(j, at) && usable(at)) return found(at);
      }
    }
    case FIND_NUMBER:
    case FIND_PREVIOUS:
    case FIND_UNPRINTED: {
      u32 at = mode == FIND_PREVIOUS && shown ? current : j.end;
      const u8 own = Param(P_REGISTER);
      while (at != j.first) {
        // `at` stands just behind a ticket, so the first end mark met is that ticket's own and the
        // second closes the one before it: n = 1 gives the ticket's start. At the journal's first
        // record the loop has seen every ticket.
        at = start_ticket(j, 1, at);
        show_progress(j, j.card ? j.end - at : ++steps);
        // An information ticket carries the receipt counter of the sale before it: only
        // sales are found.
        if (!usable(at) || information_ticket(j, at)) continue;
        if (mode == FIND_PREVIOUS) {
          return found(at);
        } else if (mode == FIND_NUMBER) {
          // Finds the newest sale whose number is not above the wanted one: with 118 and 120
          // stored, 119 shows 118. 0 shows the newest sale.
          if (number == 0 || receipt_number(end_rec) <= number) return found(at);
        } else if (receipt_number(end_rec) == number && TRec_HeadRegister.get(end_rec) == own) {
          // The end record lies count - 1 steps behind the ticket's start. It is rewritten in
          // place; the transaction buffer and the browsing position are not changed.
          u32 last = at;
          for (u32 k = 1; k < count; ++k) last = j.next(last);
          TRec_HeadNumberHigh.set(end_rec,
                                  TRec_HeadNumberHigh.get(end_rec) & ~TREC_HEAD_NOT_PRINTED);
          RW_BJournal(1, last, end_rec);
          return 1;
        }
      }
      return 0;
    }
    default:
      return 0;
  }
}

int WriteETicket(u32 position) {
  DataOffsetGuard keep;
  Journal j;
  if (!journal_of(j)) return 0;
  u8 rec[EJ_RECORD_MAX];
  u32 p = position;
  for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) {
    // In the ring, writing stops at the ticket's date record, so a buffer with more items than the
    // stored ticket cannot overwrite its closing records.
    if (!j.card && (!j.holds(p) || (read_raw(j, p, rec) && TRecCode(rec) == TREC_DATE))) break;
    if (RW_BJournal(1, p, TBufRecord(i)) == 0) return 0;
    p = j.next(p);
  }
  return 1;
}

// --- The fill check -------------------------------------------------------------------------

int CheckEJournal(int mode) {
  DataOffsetGuard keep;
  Ring r;
  // Without a journal nothing can fill up, so the answer is 1 and the sale goes on.
  if (!ring_of(r)) return 1;
  if (mode == CHECK_COPY) {
    if (Option(OPT_NUMBER_DASH) && binary()) {
      const u8* rec0 = TBufRecord(0);
      ReadBinJournal(FIND_UNPRINTED, receipt_number(rec0));
    }
    return 1;
  }
  // A recall that has reached its record limit is refused by dropping the entry, without an error
  // number.
  if (mode == CHECK_SALE_KEY && WM_ActiveCorr.get() == CORR_RECALL &&
      WM_TBufCount.get() >= WM_RecallLimit.get()) {
    WM_EntryLen.set(0);
    return 0;
  }
  u64 capacity = 0, in_use = 0;
  if (on_card()) {
    // The count is cached in the card's own form, records + 1, so 0 can mean "not asked yet": 501
    // stands for 500 records.
    u32 records = WM_EJCardCount.get();
    if (records == 0) {
      records = static_cast<u32>(std::max(SD_EJournal(CARD_COUNT, 0, nullptr), 0));
      WM_EJCardCount.set(records);
    }
    in_use = records > 0 ? records - 1 : 0;
    capacity = CARD_BYTES / r.size;
  } else {
    capacity = r.slots;
    // A ring that may drop old tickets always has room, so its whole capacity is reported as free
    // and the checks pass. Only the printout still needs the real fill level.
    if (!overwrite_stop() && mode != CHECK_PRINT)
      return mode == CHECK_FREE ? static_cast<int>(capacity) : 1;
    in_use = used(r, read_header(r));
  }
  const u64 free = capacity > in_use ? capacity - in_use : 0;
  if (mode == CHECK_FREE) return static_cast<int>(std::min<u64>(free, 0x7FFFFFFF));
  if (mode == CHECK_TICKET || mode == CHECK_SALE_KEY) {
    const u64 reserve =
        binary()
            ? std::max<u64>(BINARY_RESERVE, u64{WM_TBufCount.get()} + BINARY_RESERVE_ABOVE_BUFFER)
            : TEXT_RESERVE;
    // Tested before the percentage, since on a small ring the reserve is reached first: 1000
    // binary slots stop at 800 used, long before 98 percent.
    if (free <= reserve) {
      ErrorNumber.set(ERR_JOURNAL_FULL);
      return 0;
    }
    if (mode == CHECK_SALE_KEY) return 1;
  }
  if (mode != CHECK_PRINT) {
    const u64 percent = capacity == 0 ? 100 : in_use * 100 / capacity;
    // This matters where the reserve is small: a text journal with 980 of 1000 records used still
    // has 20 free, more than its reserve of 10, but is at 98 percent and stops.
    if (mode == CHECK_TICKET && percent >= STOP_PERCENT) {
      ErrorNumber.set(ERR_JOURNAL_FULL);
      return 0;
    }
    // The percentage is cut to whole numbers, so the warning starts at 81. A printout skips these
    // limits and always reports the level.
    if (percent <= WARN_PERCENT) return 1;
  }
  // The fill level as a percentage: in_use / capacity with 4 decimals, at least 0.0001.
  u64 ratio = capacity == 0 ? 10000 : in_use * 10000 / capacity;
  // Keeps a journal that is not empty from showing zero: 1 record of 50000 gives 10000 / 50000 =
  // 0, which is raised to 1, or 0.0001.
  if (in_use != 0 && ratio == 0) ratio = 1;
  Bcd level = ZERO;
  DWordBcd(level, static_cast<u32>(std::min<u64>(ratio, 0xFFFFFFFF)));
  // Byte 0 of the Bcd holds the number of decimals: 850 of 1000 records give 8500, read as 0.8500.
  level.b[0] = 4;
  char text[32];
  GetPercentageStr(text, level, nullptr);
  if (mode == CHECK_WARN) {
    PutsO(EJ_TITLE, text);
    Buzzer(WARN_BUZZER_MS);
  } else if (mode == CHECK_PRINT) {
    OutPutStr(text);
    SendReportInfo(REPORT_INFO_FILL, text);
  }
  return 1;
}

int MakeAsci(const u8* record, char* text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  // Each byte takes two hex digits and a blank (0x3F gives "3F "), so `text` needs 3 x size + 1
  // characters: 49 for records of 16 bytes.
  const u32 size = std::min<u32>(AM_EJournalRecSize.get(), EJ_RECORD_MAX);
  for (u32 i = 0; i < size; ++i) {
    text[3 * i] = HEX[record[i] >> 4];
    text[3 * i + 1] = HEX[record[i] & 0x0F];
    text[3 * i + 2] = ' ';
  }
  text[3 * size] = 0;
  return static_cast<int>(3 * size);
}

// --- The journal as its readers walk it ---------------------------------------------------------

int EJournalBounds(u32& first, u32& end) {
  DataOffsetGuard keep;
  Journal j;
  if (!journal_of(j)) return 0;
  first = j.first;
  end = j.end;
  return 1;
}

u32 EJournalNext(u32 i) {
  Ring r;
  if (on_card() || !ring_of(r)) return i + 1;
  return r.next(i % r.slots);
}

int EJournalRecord(u32 i, u8* buffer) {
  DataOffsetGuard keep;
  Journal j;
  if (!journal_of(j)) return 0;
  if (!j.card && i >= j.ring.slots) return 0;
  return read_raw(j, i, buffer) ? 1 : 0;
}

u32 EJournalTicket(u32 start, u8* end_record) {
  DataOffsetGuard keep;
  Journal j;
  if (!journal_of(j) || !j.holds(start)) return 0;
  u8 rec[EJ_RECORD_MAX];
  u32 count = 0;
  for (u32 i = start; count < j.distance(start); i = j.next(i)) {
    if (!read_raw(j, i, rec)) return 0;
    ++count;
    if (is_end(rec)) {
      // Copies the whole slot, so `end_record` needs R bytes, more than a transaction record where
      // the slots are larger.
      if (end_record != nullptr) std::memcpy(end_record, rec, j.ring.size);
      return count;
    }
  }
  return 0;
}

u32 EJournalFromEnd(u32 n) {
  DataOffsetGuard keep;
  Journal j;
  if (!journal_of(j)) return 0;
  // n = 1 gives the start of the newest ticket; 0 means behind the last record and must not reach
  // the search, which would look for an end mark.
  if (n == 0 || j.empty()) return j.end;
  return start_ticket(j, n, j.end);
}

void EJournalSetTail(u32 position) {
  if (!on_card()) EJournalRingTail(position);
}

int EJournalRing(u32& tail, u32& head, u32& slots) {
  DataOffsetGuard keep;
  Ring r;
  if (!ring_of(r)) return 0;
  const Header h = read_header(r);
  tail = h.tail;
  head = h.head;
  slots = r.slots;
  return 1;
}

void EJournalRingTail(u32 position) {
  DataOffsetGuard keep;
  Ring r;
  if (!ring_of(r) || position >= r.slots) return;
  Header h = read_header(r);
  // Moving the tail forward drops the records in front of it without erasing them. Only the slot
  // range is checked, so the caller must pass a position between tail and head.
  h.tail = position;
  write_header(r, h);
}

u32 EJournalReceiptNo(const u8* end_record) {
  return receipt_number(end_record);
}

u32 EJournalCount() {
  DataOffsetGuard keep;
  Journal j;
  if (!journal_of(j)) return 0;
  return j.distance(j.first);
}

u32 EJournalAt(u32 k) {
  DataOffsetGuard keep;
  Journal j;
  if (!journal_of(j)) return 0;
  // A k past the last record gives the journal's end. With 10 slots and first 8, k = 3 gives 11 -
  // 10 = slot 1.
  k = std::min(k, j.distance(j.first));
  if (j.card) return k;
  const u64 i = u64{j.first} + k;
  return static_cast<u32>(i < j.ring.slots ? i : i - j.ring.slots);
}

namespace {

// Where the fields of a text number record start ("RR NNNNNNNN CCCCC SSSSS").
constexpr u32 TEXT_RECEIPT_AT = 3, TEXT_CLERK_AT = 12;

}  // namespace

const u8* EJournalTextDigits(const u8* record, int field) {
  const u32 size = std::min<u32>(AM_EJournalRecSize.get(), EJ_RECORD_MAX);
  if (size < TEXT_RECEIPT_AT + 1) return nullptr;
  // A first field of three characters instead of two moves the later fields one place to the
  // right: in "123 00000045" the receipt number starts at 4.
  const u32 shift = record[2] != ' ' && record[3] == ' ' ? 1 : 0;
  const bool clerk = field == EJ_TEXT_CLERK;
  const u32 at = (clerk ? TEXT_CLERK_AT : TEXT_RECEIPT_AT) + shift;
  const u32 n = clerk ? EJ_TEXT_CLERK_DIGITS : EJ_TEXT_RECEIPT_DIGITS;
  // The field must lie inside the record and follow a blank. Together with the digit test this
  // rejects ordinary text lines; the result points into `record` and has no terminating zero.
  if (at + n > size || record[at - 1] != ' ') return nullptr;
  for (u32 i = at; i < at + n; ++i)
    if (record[i] < '0' || record[i] > '9') return nullptr;
  return record + at;
}

bool TypedTicketNumber(u32& number) {
  GetEntry();
  number = WM_EntryNumber.get();
  // The entry is used up whether or not it was a valid number, so the number is taken out before
  // this.
  ClearEntry();
  if (number != ENTRY_NO_NUMBER) return true;
  ErrorNumber.set(ERR_INVALID_ENTRY);
  return false;
}

u32 FindTicket(u32 number, u32 limit) {
  DataOffsetGuard keep;
  Journal j;
  if (!journal_of(j) || binary()) return 0;
  const u32 total = j.distance(j.first);
  char wanted[EJ_TEXT_RECEIPT_DIGITS + 1];
  // A larger number has more digits than the stored field, so no ticket can match.
  if (number > 99999999) return total;
  DWordToAsciZero(wanted, number, EJ_TEXT_RECEIPT_DIGITS);
  u8 rec[EJ_RECORD_MAX];
  u32 ticket = 0;  // the first record of the ticket being read
  u32 i = j.first;
  for (u32 k = 0; k < total && k < limit; ++k, i = j.next(i)) {
    show_progress(j, k);
    if (!read_raw(j, i, rec)) break;
    if (!is_end(rec)) continue;
    const u8* digits = EJournalTextDigits(rec, EJ_TEXT_RECEIPT);
    // Both sides are zero-filled to eight digits, so comparing them as text orders them as
    // numbers. The first ticket not below the wanted number is taken: with 118 ending at record 4
    // and 120 behind it, 119 returns 5.
    if (digits != nullptr && EJCompare(digits, reinterpret_cast<const u8*>(wanted),
                                       static_cast<int>(EJ_TEXT_RECEIPT_DIGITS)) >= 0)
      return ticket;
    ticket = k + 1;
  }
  // The result counts records from the oldest one, not slots; EJournalAt turns it into an index.
  // The total stands for "not found", also when `limit` or a read error ended the search.
  return total;
}

namespace {

// The pending marker's place: the last slot of the ring, when it lies inside the data memory
// and holds the marker's two u32.
bool marker_at(u32& at) {
  Ring r;
  if (!ring_of(r) || r.size < 2 * sizeof(u32)) return false;
  // r.slots is already one less than the configured count, so this is the slot behind the usable
  // ones. ring_of did not check that it fits the data memory, hence the test that follows.
  at = r.at(r.slots);
  return u64{at} + r.size <= DATA_MEM_SIZE;
}

}  // namespace

u32 EJournalPendingTime() {
  DataOffsetGuard keep;
  u32 at = 0;
  // A ring without room for the marker reads the same as one with nothing pending.
  if (!marker_at(at)) return 0;
  DataOffset = at;
  return ReadDataU32();
}

void EJournalSetPending(u32 time, u32 position) {
  DataOffsetGuard keep;
  u32 at = 0;
  if (!marker_at(at)) return;
  DataOffset = at;
  WriteDataU32(time);
  WriteDataU32(position);
}

void EJournalClearPending() {
  // A time of 0 is what EJournalPendingTime's callers see as "none", so zeroing both fields
  // removes the marker.
  EJournalSetPending(0, 0);
}
