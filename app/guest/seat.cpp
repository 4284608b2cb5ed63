// Seats and split bills of tables: the seat numbering (a seated table is a block of
// SeatCount + 1 checks, the table itself (seat 0) and its seats, and an entered table number
// carries the seat as its decimals: 12.3, or 12.03 with 10 seats or more), the seat records of
// the sale and their texts, the listing of a seated table, the payment of its seats all
// together, one by one or a group, the split of a check item by item and the split invoices.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/comm/netprint.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/hw_mlinux.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/currency.h"
#include "app/files/files.h"
#include "app/files/tax.h"
#include "app/files/tender.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/print.h"
#include "app/reports/ejournal.h"
#include "app/reports/reports.h"

namespace {

constexpr u32 SEATS_MAX = 99, CHECKS_PER_TABLE_MAX = 100;

u32 seats() {
  return std::min<u32>(Param(P_SEATS), SEATS_MAX);
}
int seat_digits() {
  return seats() < 10 ? 1 : 2;
}
u32 whole_digits(const Bcd& v) {
  Bcd w = v;
  w.b[0] = 0;
  return BcdDWord(w);
}

}  // namespace

int CheckSeatNum(int mode, Bcd& number) {
  const int decimals = number.b[0] & BCD_DECIMALS;
  const int digits = seat_digits();
  switch (mode) {
    case 0: {
      if (decimals > digits) return 0;
      u32 seat = 1;
      if (decimals == 0) {
        WM_SeatNo.set(0);
      } else {
        // The decimals as a seat of `digits` places: with two, "12.3" is seat 30.
        seat = whole_digits(number) % (decimals == 1 ? 10 : 100);
        if (decimals < digits) seat *= 10;
        const bool pending = WM_SplitState.get() != 0 && WM_SeatDone.get() != 0;
        if ((seat == 0 || seat > seats()) && !pending) return 0;
        WM_SeatNo.set(static_cast<u16>(seat));
      }
      // The number again with exactly the seat digits as decimals.
      const u32 table_no = whole_digits(number) / (decimals == 0 ? 1 : decimals == 1 ? 10 : 100);
      DWordBcd(number, table_no * (digits == 1 ? 10 : 100) + seat);
      number.b[0] = static_cast<u8>(digits);
      return 1;
    }
    case 1: {
      const u32 value = whole_digits(number);
      const u32 unit = digits == 1 ? 10 : 100;
      const u32 table = value / unit, seat = value % unit;
      if (table == 0) return 0;
      const std::uint64_t record =
          seat + 1 + std::uint64_t{std::min(seats() + 1, CHECKS_PER_TABLE_MAX)} * (table - 1);
      if (record > 0xFFFF) return 0;
      WM_BalTotNo.set(static_cast<u16>(record));
      return static_cast<int>(record);
    }
    case 2:
      return Option(OPT_SEAT_MODE) && seats() != 0 && decimals == 1 &&
                     whole_digits(number) % 10 == 0
                 ? 1
                 : 0;
    case 3: {
      if (decimals == 1) {
        DWordBcd(number, whole_digits(number) / 10 * 10);
        number.b[0] = 1;
      } else if (decimals > 1) {
        number.b[1] = 0;
      }
      BcdRound(number, 0);
      return 1;
    }
    default:
      return 0;
  }
}

// --- Seats in the sale, their texts and their listing ------------------------------------------

namespace {

constexpr int CAP_TOTAL = 11;  // "Total"
constexpr int TAXES = 8, STLZRS = 8;
constexpr int INFO_SEAT = 60;         // the table and seat information pair
constexpr u32 SEAT_TEXT_MAX = 30;     // places of a seat text
constexpr u32 SEAT_PLUS = 10000;      // seat numbers above this show with a "+"
constexpr int SEAT_LIST_LIMIT = 789;  // records after which a seat listing stops
constexpr u16 SEL_STYLE = 0x0F00;
constexpr u16 SEL_DISPLAYS = PRN_OPERATOR | PRN_CUSTOMER;
constexpr u16 SEL_TOTAL_STYLE = 0x0200;  // print style 2
constexpr u16 TRANS_FLAGS_CHECK = 0x0F00;

bool seat_mode() {
  return Option(OPT_SEAT_MODE) && seats() != 0;
}
u32 per_table() {
  return std::min(seats() + 1, CHECKS_PER_TABLE_MAX);
}
// The seat-1 record of the table that record `any` belongs to (tables without stored numbers:
// a block of SeatCount + 1 records per table, seat 0 first).
u16 seat_one_of(u16 any) {
  if (any == 0) return 0;
  return static_cast<u16>((any - 1u) / per_table() * per_table() + 2u);
}
bool numberless_tables() {
  return BalLayoutOf(TREC_TABLE).number == 0;
}
// The seat-1 record of the sale's table.
u16 sale_seat_one() {
  const u16 ticket = WM_TicketBalNo.get();
  if (numberless_tables()) return seat_one_of(ticket);
  const u16 seat = WM_SeatNo.get();
  return seat > 1 && ticket >= seat ? static_cast<u16>(ticket - seat + 1) : ticket;
}

// The first record in the sale of balance function `code` from the seat's part on, of a
// split count (type 13): its count, or 0 when the sale holds none.
u32 split_count_in_sale() {
  const u8 keep = WM_BalFNo.get();
  u32 count = 0;
  for (int i = TBufCount() - 1; i >= TBufSeatStart(); --i) {
    const u8* rec = TBufRecord(i);
    const u16 code = TRecCode(rec);
    if (!TRecInRange(code, CODE_BALF_BASE, 200)) continue;
    WM_BalFNo.set(static_cast<u8>(code - CODE_BALF_BASE));
    if (ReadBalF() == 0 || WM_BalFFuncType.get() != BFT_SPLIT_COUNT) continue;
    Bcd quantity;
    TRec_RW(0, quantity, TBufRecord(i));
    const bool whole = (quantity.b[0] & (BCD_DECIMALS | BCD_SIGN)) == 0;
    const u32 n = whole ? BcdDWord(quantity) : 0;
    count = n >= 1 && n <= 99 ? n : 1;
    break;
  }
  WM_BalFNo.set(keep);
  ReadBalF();
  return count;
}

}  // namespace

void GetSeatStr(char* dest, int seat, int width) {
  const int w = std::clamp<int>(width, 0, static_cast<int>(SEAT_TEXT_MAX));
  std::string line(static_cast<std::size_t>(w), ' ');
  const std::string caption(TmMessage(MSG_SEAT));
  line.replace(0, std::min<std::size_t>(caption.size(), line.size()),
               caption.substr(0, static_cast<std::size_t>(w)));
  bool plus = false;
  u32 n = seat < 0 ? 0 : static_cast<u32>(seat);
  if (n > SEAT_PLUS) {
    n -= SEAT_PLUS;
    plus = true;
  }
  const std::string digits = std::to_string(n % 100);
  // The number ends at place caption + 4, or two places before the end of a narrower text.
  const int end = std::min<int>(static_cast<int>(caption.size()) + 4, w - 2);
  const int from = end - static_cast<int>(digits.size());
  for (int i = 0; i < static_cast<int>(digits.size()); ++i)
    if (from + i >= 0 && from + i < w) line[static_cast<std::size_t>(from + i)] = digits[i];
  if (plus && end >= 0 && end < w) line[static_cast<std::size_t>(end)] = '+';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (Option(OPT_RIGHT_TO_LEFT) && !line.empty())
    ConvertEntry2Arab(line.data(), static_cast<int>(line.size()), 0);
  if (dest == nullptr) {
    OutPutStr(line.c_str());
    return;
  }
  std::memcpy(dest, line.c_str(), line.size() + 1);
}

void GetSeatAmt(char* dest, int seat, int width) {
  if (dest == nullptr) return;
  const int w = std::clamp<int>(width, 0, static_cast<int>(SEAT_TEXT_MAX));
  dest[0] = 0;
  if (!seat_mode() || seat < 1) return;
  u16 first = WM_TicketBalNo.get();
  const u8 state = WM_BalState.get();
  if ((state == BSTATE_RECALLED || state == BSTATE_SPLIT_CORR) &&
      LoadBalTot(TREC_TABLE, first, 1)) {
    const Bcd stored = LoadBcd(WM_BalNumber);
    const u32 digits = seat_digits() == 1 ? 10 : 100;
    const u32 own = whole_digits(stored) % digits;
    if (own >= 1 && own <= first) first = static_cast<u16>(first - own + 1);
  }
  const u32 record = u32{first} + static_cast<u32>(seat) - 1;
  if (record > 0xFFFF) return;
  // A keeper out of reach (error 43): the seat is read from this register's copy.
  if (Option(OPT_FLOATING_CHECKS)) GetFloatBalance(1, TREC_TABLE, static_cast<int>(record));
  if (!LoadBalTot(TREC_TABLE, static_cast<u16>(record)) || !BalIsOpen()) return;
  Bcd amount = LoadBcd(WM_BalTotal);
  amount.b[0] = static_cast<u8>((amount.b[0] & ~BCD_DECIMALS) | WM_Decimals.get());
  const int flags = BCD_FMT_GROUPED | (Option(OPT_DECIMAL_POINT) ? BCD_FMT_POINT : 0);
  std::string text(static_cast<std::size_t>(w), ' ');
  if (BcdAsciSize(amount, 1) > w) {
    if (w >= 2) text.replace(static_cast<std::size_t>(w - 2), 2, "**");
  } else if (w > 0) {
    char buffer[SEAT_TEXT_MAX + 2] = {};
    char* end = buffer + w;
    const char* first_char = BcdAsci(end - 1, amount, flags, buffer);
    const std::string digits(first_char, static_cast<std::size_t>(end - first_char));
    text.replace(static_cast<std::size_t>(w) - digits.size(), digits.size(), digits);
  }
  std::memcpy(dest, text.c_str(), text.size() + 1);
}

void StoreSeat(int seat) {
  if (seat != 0) WM_SeatNo.set(static_cast<u16>(seat));
  const int count = TBufCount();
  if (count > TBUF_FIRST_ITEM && TRecCode(TBufRecord(count - 1)) == TREC_SEAT)
    WM_TBufCount.set(static_cast<u16>(count - 1));
  const u16 current = WM_SeatNo.get();
  PrinterSelectionGuard keep;
  if (!(Option(OPT_CHECK_INFO_LINE) && seat == 0)) {
    Bcd table = LoadBcd(WM_BalNumber);
    CheckSeatNum(3, table);
    Bcd s;
    DWordBcd(s, current);
    PrinterSelection.set(PRN_OPERATOR);
    DispInfoLine(INFO_SEAT, table, &s);
  }
  char text[SEAT_TEXT_MAX + 1] = {};
  GetSeatStr(text, current, static_cast<int>(SEAT_TEXT_MAX));
  PrinterSelection.set(
      static_cast<u16>(((PrintersStarted.get() & ~SEL_STYLE) | PRN_SCREEN) & ~SEL_DISPLAYS));
  OutPutStr(text);
  if (TBufStore(TREC_SEAT, nullptr, nullptr) != 0)
    TRec_SeatNumber.set(TBufRecord(TBufCount() - 1), current);
}

void SetLastSeat() {
  if (!seat_mode() || WM_TicketBalKind.get() != TREC_TABLE) return;
  const u16 first = sale_seat_one();
  u16 seat = 1;
  for (int i = TBufCount() - 1; i >= TBUF_FIRST_ITEM; --i) {
    const u8* rec = TBufRecord(i);
    if (TRecCode(rec) != TREC_SEAT) continue;
    seat = std::max<u16>(TRec_SeatNumber.get(rec), 1);
    break;
  }
  WM_SeatNo.set(seat);
  WM_TicketBalNo.set(static_cast<u16>(first - 1 + seat));
}

int GetSeats(u16* bitmap) {
  int found = 0;
  for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) {
    const u8* rec = TBufRecord(i);
    if (TRecCode(rec) != TREC_SEAT) continue;
    found = 1;
    const u16 seat = TRec_SeatNumber.get(rec);
    if (bitmap != nullptr && seat >= 1 && seat <= SEATS_MAX)
      bitmap[seat / 16] = static_cast<u16>(bitmap[seat / 16] | (1u << (seat % 16)));
  }
  return found;
}

void SeatBBufPrint() {
  if (WM_NoCount.get() != 0 || !seat_mode()) return;
  const u16 first = WM_BalTotNo.get();
  Bcd count = ZERO, total = ZERO;
  std::array<Bcd, TAXES> taxable{}, tax{};
  std::array<Bcd, STLZRS> itemizer{};
  taxable.fill(ZERO);
  tax.fill(ZERO);
  itemizer.fill(ZERO);
  bool any = false;
  PrinterSelectionGuard keep;
  const u16 sel = PrinterSelection.get();
  for (u32 s = 0; s < seats(); ++s) {
    const u32 record = u32{first} + s;
    if (record > 0xFFFF) break;
    // A keeper out of reach (error 43): the seat's total is this register's copy.
    if (Option(OPT_FLOATING_CHECKS)) GetFloatBalance(5, TREC_TABLE, static_cast<int>(record));
    if (!LoadBalTot(TREC_TABLE, static_cast<u16>(record))) break;
    if (!BalIsOpen()) continue;
    if (TBufCount() > SEAT_LIST_LIMIT) return;  // the buffer is full: no totals
    any = true;
    const u16 seat = static_cast<u16>(s + 1);
    if ((sel & PRN_SCREEN) != 0) {
      char text[SEAT_TEXT_MAX + 1] = {};
      GetSeatStr(text, seat, static_cast<int>(SEAT_TEXT_MAX));
      PrinterSelection.set(sel);
      OutPutStr(text);
    }
    if (TBufStore(TREC_SEAT, nullptr, nullptr) != 0)
      TRec_SeatNumber.set(TBufRecord(TBufCount() - 1), seat);
    PrinterSelection.set(sel);
    const int before = TBufCount();
    BBufPrint(TREC_TABLE, WM_BalFirstBlock.get(), 2);
    // The seat's own closing records come back off the sale, up to its separator line: they
    // are summed into the table's closing lines instead.
    for (int i = TBufCount() - 1; i >= before; --i) {
      const u8* rec = TBufRecord(i);
      const u16 code = TRecCode(rec);
      Bcd f1, f2;
      TRec_RW(0, f1, TBufRecord(i));
      TRec_RW(1, f2, TBufRecord(i));
      WM_TBufCount.set(static_cast<u16>(i));
      if (code == TREC_CHAR_LINE) break;
      if (code == TREC_TOTAL) {
        BcdAdd(count, f1);
        BcdAdd(total, f2);
      } else if (TRecInRange(code, TREC_TAX_BASE, TAXES)) {
        BcdAdd(taxable[static_cast<std::size_t>(code - TREC_TAX_BASE - 1)], f2);
        BcdAdd(tax[static_cast<std::size_t>(code - TREC_TAX_BASE - 1)], f1);
      } else if (TRecInRange(code, TREC_STLZR_BASE, STLZRS)) {
        BcdAdd(itemizer[static_cast<std::size_t>(code - TREC_STLZR_BASE - 1)], f2);
      }
    }
  }
  PrinterSelection.set(sel);
  if (any) {
    {
      PrinterSelectionGuard line;
      PrinterSelection.set(static_cast<u16>(sel & ~SEL_STYLE));
      PrintCharLine('-');
    }
    StoreCharLine('-');
    const u8 stlzr_no = WM_STlzrNo.get(), tax_no = WM_TaxNo.get();
    for (int s = 1; s <= std::min<int>(AM_STlzrCount.get(), STLZRS); ++s) {
      WM_STlzrNo.set(static_cast<u8>(s));
      if (ReadSTlzr() == 0 || (WM_STlzrStatus.get() & 1) == 0) continue;
      const Bcd& sum = itemizer[static_cast<std::size_t>(s - 1)];
      OutPut(nullptr, std::string(WM_STlzrName.text()).c_str(), &sum);
    }
    for (int t = 1; t <= std::min<int>(AM_TaxCount.get(), TAXES); ++t) {
      WM_TaxNo.set(static_cast<u8>(t));
      if (ReadTax() == 0 || (WM_TaxStatus.get() & 1) == 0) continue;
      Bcd shown = tax[static_cast<std::size_t>(t - 1)];
      if (Option(OPT_SALE_TAX_SHIFT) && (WM_TaxMask.get() & (1u << (t - 1))) != 0) shown = ZERO;
      const std::string name(WM_TaxName.text());
      OutPut(nullptr, ("Taxable " + name).c_str(), &taxable[static_cast<std::size_t>(t - 1)]);
      OutPut(nullptr, name.c_str(), &shown);
    }
    WM_STlzrNo.set(stlzr_no);
    WM_TaxNo.set(tax_no);
    ReadSTlzr();
    ReadTax();
    {
      PrinterSelectionGuard line;
      PrinterSelection.set(static_cast<u16>((sel & ~SEL_STYLE) | SEL_TOTAL_STYLE));
      const bool counted = BcdCheckZero(count) != 0 && !Option(OPT_NO_ITEM_COUNT);
      OutPut(counted ? &count : nullptr, std::string(TmCaption(CAP_TOTAL)).c_str(), &total);
    }
    TBufStore(TREC_TOTAL, &count, &total);
    CheckCurrencyPrint(total);
    ResetTransTotals();
  }
  LoadBalTot(TREC_TABLE, first);
}

void ResetSeatBalance(u16 kind, u16 number, u16 code) {
  if (!LoadBalTot(kind, number)) return;
  if (kind == TREC_TABLE && Option(OPT_SEAT_PAID_KEPT)) {
    u8 rec[TREC_SIZE] = {};
    TRecSetCode(rec, code);
    Bcd one = ONE, total = LoadBcd(WM_BalTotal);
    TRec_RW(100, one, rec);
    TRec_RW(101, total, rec);
    const u16 error = ErrorNumber.get();
    BBufStore(kind, number, rec, 0);
    const bool full = ErrorNumber.get() == ERR_TBUF_FULL && error != ERR_TBUF_FULL;
    if (!full && LoadBalTot(kind, number) && ReOpenBal(0, kind) != 0) {
      NetworkCmdBal(kind, number, 'r');
      return;
    }
  }
  ResetBalTot(kind, number);
  NetworkCmdBal(kind, number, 'R');
}

// --- Paying a seated table -----------------------------------------------------------------------

namespace {

// The typed entry of a tender, kept aside while the seats are gathered.
struct KeptEntry {
  u8 len = 0, alpha = 0, count = 0;
  u32 number = 0;
  Bcd entry{}, quantity{};
  void keep() {
    len = WM_EntryLen.get();
    alpha = WM_EntryAlpha.get();
    count = WM_MultiplyCount.get();
    number = WM_EntryNumber.get();
    entry = LoadBcd(WM_EntryBcd);
    quantity = LoadBcd(WM_ItemQtyBcd);
  }
  void restore() const {
    WM_EntryLen.set(len);
    WM_EntryAlpha.set(alpha);
    WM_MultiplyCount.set(count);
    WM_EntryNumber.set(number);
    StoreBcd(WM_EntryBcd, entry);
    StoreBcd(WM_ItemQtyBcd, quantity);
  }
  static void clear() {
    WM_EntryLen.set(0);
    WM_EntryAlpha.set(0);
    WM_MultiplyCount.set(0);
  }
};

bool tender_key(u16 code) {
  return code >= CODE_TENDER_BASE && code <= CODE_TENDER_LAST;
}

// The seats of the sale's table: their records (tables without stored numbers: the table's
// block; with stored numbers every table whose number is the table's once its seat is masked).
std::vector<u16> seat_records() {
  std::vector<u16> records;
  const u16 first = sale_seat_one();
  if (numberless_tables()) {
    for (u32 s = 0; s < seats(); ++s)
      if (u32{first} + s <= 0xFFFF) records.push_back(static_cast<u16>(first + s));
    return records;
  }
  if (!LoadBalTot(TREC_TABLE, WM_TicketBalNo.get(), 1)) return records;
  Bcd table = LoadBcd(WM_BalNumber);
  CheckSeatNum(3, table);
  const u16 count = BalLayoutOf(TREC_TABLE).count;
  for (u32 n = 1; n <= count && records.size() < SEATS_MAX; ++n) {
    if (!LoadBalTot(TREC_TABLE, static_cast<u16>(n), 1)) break;
    Bcd number = LoadBcd(WM_BalNumber);
    CheckSeatNum(3, number);
    if (BcdCompare(number, table) == 0 && CheckSeatNum(2, number) == 0)
      records.push_back(static_cast<u16>(n));
  }
  return records;
}

// The collecting check of a combined payment: the table's seat-0 record, cleared and opened
// empty for the present clerk. 0 with error 27 when there is none.
u16 collecting_check() {
  u16 record = 0;
  if (numberless_tables()) {
    record = static_cast<u16>(sale_seat_one() - 1);
  } else if (LoadBalTot(TREC_TABLE, WM_TicketBalNo.get(), 1)) {
    Bcd table = LoadBcd(WM_BalNumber);
    CheckSeatNum(3, table);
    const BalLayout l = BalLayoutOf(TREC_TABLE);
    record = GetBalance((l.flags & BALDESC_SPARE) != 0 ? 3 : 0, TREC_TABLE, table);
  }
  if (record == 0 || !LoadBalTot(TREC_TABLE, record)) {
    ErrorNumber.set(ERR_INVALID_BALANCE);
    return 0;
  }
  if (BalIsOpen()) ResetBalTot(TREC_TABLE, record);
  LoadBalTot(TREC_TABLE, record);
  WM_BalClerk.set(WM_ClerkNo.get());
  WM_BalStatus.set(static_cast<u8>(WM_BalStatus.get() | BAL_STATUS_OPEN));
  WriteBalTot(2);
  return record;
}

// The bill of check `record` (the table's kind) printed as the bill of function `function`:
// with `waits` it waits for its tender (state 3), else it is printed and ended.
int seat_bill(u16 record, u8 function, bool waits) {
  WM_TransState.set(0);
  WM_TBufCount.set(TBUF_FIRST_ITEM);
  WM_SeatFirstRec.set(TBUF_FIRST_ITEM);
  WM_SeatNo.set(0);
  WM_SplitState.set(function);
  WM_BalFNo.set(function);
  ReadBalF();
  WM_TransFlags.set(static_cast<u16>(WM_BalFRouting.get() | TRANS_FLAGS_CHECK));
  PrinterSelection.set(static_cast<u16>(WM_BalFRouting.get() & ~SEL_DISPLAYS));
  WM_BalState.set(waits ? BSTATE_BILL : BSTATE_OPEN);
  LoadBalTot(TREC_TABLE, record);
  return PrintBalance(0, ZERO);
}

// The sale's running part goes onto its seat first (balance function 1 with the bill mark
// cleared); a sale without items is given up.
void store_running_sale() {
  if (WM_SingleItem.get() == 0) {
    WM_TransState.set(0);
    return;
  }
  const u8 split = WM_SplitState.get(), done = WM_SeatDone.get();
  const u16 key = KeyCode.get();
  WM_SplitState.set(0);
  KeyCode.set(static_cast<u16>(CODE_BALF_BASE + 1));
  BalFProcessing();
  KeyCode.set(key);
  WM_SplitState.set(split);
  WM_SeatDone.set(done);
}

// A tender after a combined bill: once the ticket ended, the seats that were gathered
// (status bit 7) are cleared with the tender's code and the collecting check with them.
void finish_combined(u16 collecting, u16 code) {
  TenderProcessing();
  if (WM_TransState.get() != 0) return;
  const u16 first = seat_one_of(collecting);
  for (u32 s = 0; s < seats() && numberless_tables(); ++s) {
    const u16 record = static_cast<u16>(first + s);
    if (!LoadBalTot(TREC_TABLE, record)) break;
    if (BalIsOpen() && (WM_BalStatus.get() & BAL_STATUS_MARKED) != 0)
      ResetSeatBalance(TREC_TABLE, record, code);
  }
  if (LoadBalTot(TREC_TABLE, collecting) && BalIsOpen()) {
    ResetBalTot(TREC_TABLE, collecting);
    NetworkCmdBal(TREC_TABLE, collecting, 'R');
  }
  WM_SeatDone.set(0);
  POS_RamSave();
}

}  // namespace

int CheckSeatInvoice() {
  if (!seat_mode() || WM_TransState.get() == 0 || WM_SplitState.get() == 0 ||
      WM_TicketBalKind.get() != TREC_TABLE)
    return 0;
  const u16 key = KeyCode.get();
  const bool tender = tender_key(key);
  // The tender of a combined bill that waits for more than one payment.
  if (WM_BalState.get() == BSTATE_BILL && tender &&
      (WM_SeatDone.get() == 1 || WM_SeatDone.get() == 4) &&
      seat_one_of(WM_TicketBalNo.get()) == WM_TicketBalNo.get() + 1u && numberless_tables()) {
    finish_combined(WM_TicketBalNo.get(), key);
    return 1;
  }
  if (WM_BalState.get() != BSTATE_OPEN) return 0;
  u8 choice = WM_SeatDone.get();
  const u32 split_count = split_count_in_sale();
  if (split_count != 0) choice = 1;
  if (choice == 0 || choice == 3) return 0;
  KeptEntry entry;
  if (WM_EntryLen.get() != 0) {
    if (choice == 2 || !tender) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 1;
    }
    if (CheckMultiply() == 0) return 1;
    entry.keep();
  }
  std::array<u16, (SEATS_MAX + 16) / 16> bitmap{};
  if (choice == 4 && GetSeats(bitmap.data()) == 0) {
    ErrorNumber.set(ERR_BALANCE_NOT_OPEN);
    WM_SeatDone.set(0);
    return 1;
  }
  const u8 function = WM_SplitState.get();
  const u16 first = sale_seat_one();
  const std::vector<u16> records = seat_records();
  KeptEntry::clear();
  store_running_sale();
  if (ErrorNumber.get() != 0) return 1;
  WM_SeatDone.set(choice);

  bool any = false;
  u16 collecting = 0;
  for (const u16 record : records) {
    const u32 seat = u32{record} - first + 1;
    if (choice == 4 && (seat > SEATS_MAX || (bitmap[seat / 16] & (1u << (seat % 16))) == 0))
      continue;
    if (!LoadBalTot(TREC_TABLE, record) || !BalIsOpen()) continue;
    if (NetworkCmdBal(TREC_TABLE, record, 'N') != 0) break;
    any = true;
    if (choice == 2) {
      if (seat_bill(record, function, tender) == 0) break;
      if (tender) {
        KeyCode.set(key);
        TenderProcessing();
      }
      if (ErrorNumber.get() != 0) break;
    } else {
      WM_BalStatus.set(static_cast<u8>(WM_BalStatus.get() | BAL_STATUS_MARKED));
      WriteBalTot(2);
      if (collecting == 0 && (collecting = collecting_check()) == 0) break;
      LoadBalTot(TREC_TABLE, collecting);
      TransferBalFromTo(2, TREC_TABLE, record);
    }
    CheckBackGround();
  }
  if (ErrorNumber.get() != 0) return 1;
  if (!any) {
    ErrorNumber.set(ERR_BALANCE_NOT_OPEN);
    WM_SeatDone.set(0);
    return 1;
  }
  if (choice == 2) {
    WM_SeatDone.set(0);
    WM_SplitState.set(0);
    return 1;
  }
  // Combined: one bill of the collecting check.
  if (!tender) {
    if (seat_bill(collecting, function, false) != 0) {
      ResetBalTot(TREC_TABLE, collecting);
      NetworkCmdBal(TREC_TABLE, collecting, 'R');
      for (const u16 record : records) {
        if (!LoadBalTot(TREC_TABLE, record)) continue;
        WM_BalStatus.set(static_cast<u8>(WM_BalStatus.get() & ~BAL_STATUS_MARKED));
        WriteBalTot(2);
      }
    }
    WM_SeatDone.set(0);
    return 1;
  }
  if (seat_bill(collecting, function, true) == 0) return 1;
  WM_SeatDone.set(choice);
  if (split_count != 0) {
    Bcd n;
    DWordBcd(n, split_count);
    WM_BalFNo.set(function);
    ReadBalF();
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>(PrintersStarted.get() & ~SEL_DISPLAYS));
    OutPut(&n, std::string(WM_BalFName.text()).c_str(), nullptr);
    TBufStore(static_cast<u16>(CODE_BALF_BASE + function), &n, &ZERO);
  }
  entry.restore();
  KeyCode.set(key);
  const u16 error = ErrorNumber.get();
  finish_combined(collecting, key);
  if (ErrorNumber.get() == 0 && error != 0) ErrorNumber.set(error);
  return 1;
}

// --- Splitting a check ---------------------------------------------------------------------------

namespace {

constexpr u16 LIST_CHECK_ITEMS = 3;
constexpr u16 SPLIT_COPIES = 0x8000;  // option word 2 bit 15: copies after the invoices
constexpr u16 ROUTING_RECEIPT_COPY = 0x0020, ROUTING_SLIP_COPY = 0x0040, ROUTING_FISCAL = 0x4000;

int refuse(u16 error) {
  ErrorNumber.set(error);
  return error;
}

}  // namespace

namespace {

// 1 when the sale of a check of `kind` (a kind that keeps its paid checks) re-opened a paid
// check and the binary electronic journal keeps the register's tickets.
bool reopened_into_journal(u16 kind) {
  if ((AM_EJournalOptions.get() & EJOURNAL_BINARY) == 0 || AM_EJournalSlots.get() == 0) return false;
  if ((PrintersStarted.get() & PRN_EJOURNAL) == 0) return false;
  if (Option(OPT_NO_NUMBER_NONZERO_KIND) || Option(OPT_NO_ITEM_NUMBER)) return false;
  if (ReOpenBal(5, kind) == 0) return false;
  const u8 keep = WM_BalFNo.get();
  bool found = false;
  for (int i = TBUF_FIRST_ITEM; i < TBufCount() && !found; ++i) {
    const u16 code = TRecCode(TBufRecord(i));
    if (!TRecInRange(code, CODE_BALF_BASE, 99)) continue;
    WM_BalFNo.set(static_cast<u8>(code - CODE_BALF_BASE));
    found = ReadBalF() != 0 && WM_BalFFuncType.get() == BFT_REOPEN;
  }
  WM_BalFNo.set(keep);
  ReadBalF();
  return found;
}

}  // namespace

int SplitBalance(int mode, u16 kind) {
  const u8 state = WM_BalState.get();
  if (state == BSTATE_RECALLED || state == BSTATE_SPLIT_CORR) {
    CrtSelection(0, LIST_CHECK_ITEMS);
    return 0;
  }
  const u16 sale_kind = WM_TicketBalKind.get();
  if (sale_kind == 0 || WM_TransState.get() == 0) return refuse(ERR_ENTER_BALANCE);
  if (CheckBalClerk(1, sale_kind) == 0) return ErrorNumber.get();
  if (state == BSTATE_TRANSFER) return refuse(ERR_CLOSE_BALANCE);
  if (WM_MultiplyCount.get() != 0 || (mode == 0 && WM_ActiveCorr.get() != 0))
    return refuse(ERR_INVALID_ENTRY);
  if (WM_SaleMode.get() != 0) return refuse(ERR_STILL_IN_TENDER);
  if (kind != 0 && kind != sale_kind) return refuse(ERR_INVALID_FUNCTION);
  SetLastSeat();
  const u16 number = WM_TicketBalNo.get();
  if (!LoadBalTot(sale_kind, number) || !BalIsOpen()) return refuse(ERR_BALANCE_NOT_OPEN);
  if (NetworkCmdBal(sale_kind, number, 'N') != 0) return ErrorNumber.get();
  // A paid check opened again: the running sale (its payments taken back) goes to the
  // electronic journal as a ticket of its own before the split drops it.
  if (reopened_into_journal(sale_kind)) {
    if (!Option(OPT_NUMBER_AT_START)) InCrementReceiptCount(0);
    StoreBinJournal();
  }
  // The running sale is dropped: the split starts from the check's stored items.
  WM_TBufCount.set(TBUF_FIRST_ITEM);
  WM_SeatFirstRec.set(TBUF_FIRST_ITEM);
  WM_SingleItem.set(0);
  ResetTransTotals();
  if (Option(OPT_MENU_CAPTION_A)) CrtClear(0);
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_SCREEN);
  PrintBalTot(1);
  LoadBalTot(sale_kind, number);
  PrinterSelection.set(static_cast<u16>(PrintersStarted.get() & ~SEL_STYLE));
  u16 code = static_cast<u16>(CODE_BALF_BASE + WM_BalFNo.get());
  if (mode == 1) {
    code = static_cast<u16>(CODE_CORR_BASE + WM_CorrNo.get());
    OutPutStr(std::string(WM_CorrName.text()).c_str());
  } else {
    OutPutStr(std::string(WM_BalFName.text()).c_str());
  }
  TBufStore(code, nullptr, nullptr);
  WM_BalState.set(mode == 1 ? BSTATE_SPLIT_CORR : BSTATE_RECALLED);
  CrtSelection(0, LIST_CHECK_ITEMS);
  return 0;
}

int CheckSplitInvoice(int mode, u8 function) {
  const u8 keep = WM_BalFNo.get();
  WM_BalFNo.set(function);
  const bool read = function != 0 && ReadBalF() != 0;
  const u16 word = read ? WM_BalFType.get() : 0;
  const u16 routing = read ? WM_BalFRouting.get() : 0;
  const bool split_count = read && WM_BalFFuncType.get() == BFT_SPLIT_COUNT;
  WM_BalFNo.set(keep);
  ReadBalF();
  if (mode == 0) return split_count ? 1 : 0;
  const int count = split_count ? static_cast<int>(split_count_in_sale()) : 0;
  if (mode == 2) return count;
  if (mode != 1) return 0;
  if ((word & SPLIT_COPIES) != 0) {
    if ((routing & ROUTING_RECEIPT_COPY) != 0) PrintTransaction(DEST_RECEIPT);
    if ((routing & ROUTING_SLIP_COPY) != 0 && WM_TicketCopy.get() >= 1) PrintTransaction(DEST_SLIP);
  }
  if (count == 0) return 0;
  const Bcd keep_quantity = LoadBcd(WM_ItemQtyBcd);
  Bcd parts;
  DWordBcd(parts, static_cast<u32>(count));
  const bool remote = Param(P_RECEIPT_PORT) > 9;
  const bool fiscal =
      Param(P_FISCAL_PORT) != 0 && Option(OPT_FISCAL_ROUTING) && (routing & ROUTING_FISCAL) != 0;
  for (int i = 1; i <= count; ++i) {
    StoreBcd(WM_ItemQtyBcd, parts);
    if (remote) NetBufMarker(NET_JOB_OPEN, DEST_RECEIPT);
    TBufPrint(6, i, PRN_RECEIPT);
    if (remote) NetBufMarker(NET_JOB_END, 0);
    if (fiscal) {
      StoreBcd(WM_ItemQtyBcd, parts);
      if (TBufPrint(6, i, PRN_FISCAL) == 0) {
        FIP_Error();
        break;
      }
    }
  }
  StoreBcd(WM_ItemQtyBcd, keep_quantity);
  return count;
}
