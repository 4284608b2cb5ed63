// Sale checks, zones and ticket lines (see salecheck.h): the checks every sale key relies
// on, the price-level zones, the clerk and salesperson lines of a ticket, tips, the
// official-receipt message, the home-currency subtotal block, and the PC-link command log
// and login.
#include "app/engine/salecheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/comm/comm.h"
#include "app/comm/computer.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/correction.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/output/print.h"
#include "app/reports/ejournal.h"
#include "app/reports/reports.h"
#include "app/reports/totals.h"

namespace {

constexpr u16 STATUS_MANAGER = 0x0100;     // status word: the manager is required
constexpr u16 MANAGER_CODE_FLOOR = 20000;  // signed-on clerk codes above it are managers
constexpr u16 CORR_CLOSING_MARK = 0x0800;  // correction type word: closing mark 4
constexpr u8 CLOSING_MARK = 4;
constexpr u8 CLERK_LEVEL_OPTION = 0x08;  // AM_ClerkOption: the clerk's level byte counts
constexpr u16 DISC_SENIOR = 0x0008;      // discount status: senior-discount endorsement

constexpr u8 BAL_OPEN = 2;  // WM_BalState from which a guest check is open
constexpr u8 BAL_STATE_CLOSING = 9;
constexpr u8 BAL_COVERS = 0x20;  // guest-check status: covers entered
constexpr u8 LEVEL_NONE_A = 254, LEVEL_ASK = 255;
constexpr u16 KIND_TABLE = TREC_TABLE, KIND_ROOM = TREC_ROOM_CHECK, KIND_ACCOUNT = TREC_ACCOUNT;

constexpr u16 SEL_CORR_MASK = 0x807C;        // the printers a correction's line may go to
constexpr u16 SEL_TICKET_PRINTERS = 0x807C;  // the selection word without displays and style
constexpr u16 STYLE_DOUBLE_WIDTH = 0x0100;

constexpr u8 ACK = 0x06;
constexpr u8 STATUS_OK = 0, STATUS_BAD = 6;
constexpr int PASSWORD_DIGITS = 9;

constexpr int TIP_PERCENTS[] = {21, 24, 32};
constexpr int NUMBER_COLUMN_WIDE = 28, NUMBER_COLUMN_NARROW = 10, NARROW_WIDTH = 26;
constexpr int LINE_MAX = 64;  // ticket lines built here
constexpr int TIP_WIDTH_MIN = 16;
constexpr int TAX_SLOTS = 8;

bool in(u16 v, u16 first, u16 last) {
  return v >= first && v <= last;
}

// 10^n as a Bcd (n 0-15).
Bcd power_of_ten(int n) {
  Bcd x = ONE;
  for (int i = 0; i < n; ++i) bcd_mult10(x.b + 1, 8);
  return x;
}

// 1 when the digits of a (its decimals and sign ignored) are below those of limit.
bool digits_below(const Bcd& a, const Bcd& limit) {
  return Compare(a.b + 1, limit.b + 1, 8) < 0;
}

// The narrowest non-zero field width (field 1 quantity, 2 amount) of the four periods;
// 0 when every period has 0.
int narrowest_width(int field) {
  int w = 0;
  for (int p = 0; p < TOTAL_PERIODS; ++p) {
    const int v = AM_PeriodWidths[4 * p + field];
    if (v != 0 && (w == 0 || v < w)) w = v;
  }
  return w;
}

// The limit of a field w digit bytes wide: 10^(2w - 1), `wide` for other widths.
Bcd width_limit(int w, int wide) {
  return power_of_ten(w >= 1 && w <= 4 ? 2 * w - 1 : wide);
}

// Reads the guest check of the ticket (header record 2) into its working copy.
int read_ticket_balance() {
  WM_BalKind.set(WM_TicketBalKind.get());
  WM_BalTotNo.set(WM_TicketBalNo.get());
  return ReadBalTot(0);
}

// The sale's sales total of the current period: the total-sales record's plain block of
// the first period. ZERO when the record cannot be read.
Bcd period_sales() {
  const u8* layout = RecordLayout(TotSalFile);
  if (layout == nullptr || layout[0] == 0 || GetTotSalOffset() == 0) return ZERO;
  const u8 saved[3] = {WM_CntWidth.get(), WM_QtyWidth.get(), WM_AmtWidth.get()};
  WM_CntWidth.set(AM_PeriodWidths[0]);
  WM_QtyWidth.set(AM_PeriodWidths[1]);
  WM_AmtWidth.set(AM_PeriodWidths[2]);
  SkipData(RecordTotalsOffset(TotSalFile));
  TotalBlock block{};
  ReadTotal(layout[1], block);
  WM_CntWidth.set(saved[0]);
  WM_QtyWidth.set(saved[1]);
  WM_AmtWidth.set(saved[2]);
  return block.field[TOT_AMOUNT];
}

// The width of the receipt printer in the normal style (at most LINE_MAX - 1).
int receipt_width() {
  return std::min(GetPrintLength(Param(P_RECEIPT_TYPE), 0), LINE_MAX - 1);
}

// An amount with the money decimals, right-aligned so that it ends at column `end` of a
// blank-filled line; the text does not reach before column `from`.
void put_amount(char* line, int from, int end, Bcd amount, int flags) {
  amount.b[0] = static_cast<u8>(amount.b[0] | WM_Decimals.get());
  BcdAsci(line + end, amount, flags, line + from);
}

void print_text(std::string_view text) {
  char line[LINE_MAX + 1] = {};
  text.copy(line, std::min<std::size_t>(text.size(), LINE_MAX));
  OutPutStr(line);
}

// The base of the tip lines (the sale's total, or its subtotal record).
Bcd tip_base = ZERO;

}  // namespace

u8 BalDescFlags(u16 kind) {
  switch (kind) {
    case KIND_TABLE:
      return AM_TableDescFlags.get();
    case KIND_ROOM:
      return AM_RoomDescFlags.get();
    case KIND_ACCOUNT:
      return AM_AccountDescFlags.get();
    default:
      return 0;
  }
}

// --- Checks ---------------------------------------------------------------------------------

int CorrectionInForce() {
  const u8 corr = WM_ActiveCorr.get();
  return corr != 0 && corr != CORR_RECALL ? 1 : 0;
}

int CheckManager(u16 status) {
  if ((status & STATUS_MANAGER) == 0) return 1;
  if (LockPosition.get() == LOCK_M && !Option(OPT_MANAGER_NOT_IN_M)) return 1;
  if (ReadClerk() != 0 && (WM_ClerkStatus.get() & CLERK_MANAGER) != 0) return 1;
  if (WM_ClerkSigned.get() > MANAGER_CODE_FLOOR) return 2;
  ErrorNumber.set(ERR_MANAGER);
  return 0;
}

// Code 253-255: 10^10-10^12; t·10 + u: t x 10^u.
int CheckLimit(u8 code, const Bcd& amount) {
  if (code == 0) return 1;
  Bcd limit;
  if (code >= 253) {
    limit = power_of_ten(10 + code - 253);
  } else {
    DWordBcd(limit, code / 10u);
    for (int i = 0; i < code % 10; ++i) bcd_mult10(limit.b + 1, 8);
  }
  return digits_below(amount, limit) ? 1 : 0;
}

// Quantity: below 10^(2w - 1) for the narrowest quantity width w of 1-4, else 10^9 (no
// check when no period has a quantity). Amount: whole, below 10^(2w - 1) for the narrowest
// amount width w of 1-4; otherwise 10^9 in the binary record form and 10^(2w - 1) (10^15
// for w 0) in the BCD form; then below the HALO limit.
int CheckEntryLimit(u8 halo, const Bcd* quantity, const Bcd* amount) {
  if (quantity != nullptr) {
    const int w = narrowest_width(1);
    if (w != 0 && !digits_below(*quantity, width_limit(w, 9))) {
      ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
      return 0;
    }
  }
  if (amount != nullptr) {
    if ((amount->b[0] & BCD_DECIMALS) != 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    const int w = narrowest_width(2);
    Bcd limit = width_limit(w, 9);
    if (TRecBcdForm() && !(w >= 1 && w <= 4)) limit = power_of_ten(w == 0 ? 15 : 2 * w - 1);
    if (!digits_below(*amount, limit) || CheckLimit(halo, *amount) == 0) {
      ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
      return 0;
    }
  }
  return 1;
}

int CheckAmtDecimal(Bcd& amount) {
  if ((amount.b[0] & BCD_DECIMALS) == 0 && WM_EntryDecimals.get() != 1) return 1;
  if (!Option(OPT_ROUND_DECIMALS)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  BcdRound(amount, Param(P_AMT_DECIMALS) & 7);
  amount.b[0] = static_cast<u8>(amount.b[0] & ~BCD_DECIMALS);
  return 1;
}

int CheckInputMask(const Bcd& amount) {
  const u8 last = amount.b[1];
  if (Option(OPT_MASK_FIVE) && (last & 0x0F) != 0 && (last & 0x0F) != 5) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if (Option(OPT_MASK_FIFTY) && in(KeyCode.get(), 700, 799) && last != 0x00 && last != 0x50) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  return 1;
}

int CheckSelection() {
  if (WM_ActiveCorr.get() == CORR_RECALL) return 1;
  if ((CheckDrawer(1) != 0 || CheckDrawer(2) != 0) && WM_SeatDone.get() == 0 &&
      !Option(OPT_OPEN_DRAWER_OK)) {
    ErrorNumber.set(ERR_CLOSE_DRAWER);
    return 0;
  }
  if (AM_ClerkCount.get() != 0) {
    if (ReadClerk() == 0) {
      ErrorNumber.set(ERR_SELECT_CLERK);
      return 0;
    }
    ClerkTime(1, 0);
    if (PendingError(ErrorNumber.get()) != 0) return 0;
  }
  if (AM_SalPerCount.get() != 0 && ReadSalPer() == 0) {
    ErrorNumber.set(ERR_SELECT_SALPER);
    return 0;
  }
  if (Option(OPT_ATTRIBUTE_AS_CODE) && WM_TransState.get() == 0 && WM_NumberTaken.get() == 0) {
    ErrorNumber.set(ERR_ENTER_NUMBER);
    return 0;
  }
  if (Option(OPT_LEVEL_FIRST) && AM_KeyboardCount.get() >= 2 && WM_KbLayout.get() == 0) {
    ErrorNumber.set(ERR_SELECT_KB_LEVEL);
    return 0;
  }
  return 1;
}

// Modes 3, 4 and 6 of a guest check with discount fields: 3 and 4 recompute its stored
// discount (the rate as the entered value) through the discount of the check; 6 books a
// deposit still to book against the check's balance line, once (the deposit is then
// cleared in the check), and returns 1 while it booked one.
int CheckBalance(int mode) {
  const u8 state = WM_BalState.get();
  if (mode <= 1) {
    if (WM_ActiveCorr.get() == CORR_RECALL) return 1;
    if ((mode == 1 || Option(OPT_BALANCE_FIRST)) && state < BAL_OPEN) {
      ErrorNumber.set(ERR_ENTER_BALANCE);
      return 0;
    }
    if (state >= BAL_OPEN && state != BAL_OPEN && state != BAL_STATE_CLOSING) {
      ErrorNumber.set(ERR_CLOSE_BALANCE);
      return 0;
    }
    if ((state == BAL_OPEN || state == BAL_STATE_CLOSING) && Option(OPT_COVERS_FIRST) &&
        WM_TicketBalKind.get() == KIND_TABLE &&
        (read_ticket_balance() == 0 || (WM_BalStatus.get() & BAL_COVERS) == 0)) {
      ErrorNumber.set(ERR_ENTER_COVERS);
      return 0;
    }
    return 1;
  }
  if (state < BAL_OPEN) return 0;
  const u16 kind = WM_TicketBalKind.get();
  if (kind == KIND_ACCOUNT && !Option(OPT_ACCOUNT_LEVELS)) return 0;
  const u8 needs = mode == 2 || mode == 5 ? BALDESC_LEVEL : BALDESC_DISCOUNT;
  if ((BalDescFlags(kind) & needs) == 0 || read_ticket_balance() == 0) return 0;
  switch (mode) {
    case 2: {
      const u8 level = static_cast<u8>(WM_BalLevel.get() - 1);
      if (level < LEVEL_NONE_A) WM_PriceLevel.set(level);
      return 1;
    }
    case 5:
      return state == BAL_OPEN && WM_BalLevel.get() == LEVEL_ASK ? 1 : 0;
    case 3:
    case 4: {
      if (WM_BalDisc.get() == 0) return 0;
      WM_DiscNo.set(WM_BalDisc.get());
      Bcd rate;
      DWordBcd(rate, WM_BalRate.get());
      rate.b[0] = 2;
      StoreBcd(WM_ItemQtyBcd, rate);
      DiscProcessing(mode == 3 ? 1 : 2);
      return PendingError(ErrorNumber.get()) == 0 ? 1 : 0;
    }
    case 6: {
      const u32 deposit = WM_BalExempt.get();
      if (deposit == 0) return 0;
      Bcd amount, balance = ZERO;
      DWordBcd(amount, deposit);
      for (int i = TBufCount() - 1; i >= TBUF_FIRST_ITEM; --i) {
        u8* rec = TBufRecord(i);
        if (TRecCode(rec) == TREC_BALANCE_LINE) {
          TRec_RW(1, balance, rec);
          break;
        }
      }
      if (BcdCompare(amount, balance) > 0) return 0;
      PoRaProcessing(1);
      AddBcd(WM_BalTotal, amount);
      WM_BalExempt.set(0);
      WriteBalTot();
      NetworkAddBal('A', amount);
      return 1;
    }
    default:
      return 0;
  }
}

int CheckRefund() {
  Bcd after = period_sales();
  BcdAdd(after, LoadBcd(WM_ItemAmount));
  if (BcdIsNegative(after)) {
    ErrorNumber.set(ERR_NEGATIVE);
    return 0;
  }
  return 1;
}

// The item (mode 0) or an amount of the subtotal (1 into the further sale amount, 2 into
// the sale amount register) is posted into a copy of the running totals, the subtotal of
// the sale with the guest check is computed, and the running totals are put back.
int CheckBalLimit(int mode) {
  if (WM_NoCount.get() != 0) return 1;
  const u16 kind = mode == 4 ? WM_BalKind.get() : WM_TicketBalKind.get();
  if (!in(kind, KIND_TABLE, KIND_ACCOUNT)) return 1;
  if (mode <= 2) {
    const Bcd amount = LoadBcd(WM_ItemAmount);
    if (WM_BalState.get() != BAL_OPEN || (amount.b[0] & BCD_SIGN) != 0) return 1;
  }
  const u8 flags = BalDescFlags(kind);
  if ((flags & BALDESC_LIMIT) == 0 || (flags & BALDESC_SPARE) != 0) return 1;
  u8 saved[WM_SaleSums.size];
  WM_SaleSums.store(saved);
  if (mode == 0) {
    TransactionAddDept();
  } else if (mode == 1 || mode == 2) {
    if (mode == 1)
      AddBcd(WM_SaleAmount3, LoadBcd(WM_ItemAmount));
    else
      AddBcd(WM_SaleAmount4, LoadBcd(WM_ItemAmount));
  }
  TransactionSubt(2);
  const Bcd total = LoadBcd(WM_SaleTotal);
  WM_SaleSums.load(saved);
  if (BcdCompare(total, LoadBcd(WM_BalLimit)) > 0) {
    ErrorNumber.set(ERR_BALANCE_LIMIT);
    return 0;
  }
  return 1;
}

// --- Zones ------------------------------------------------------------------------------------

int GetTimeZone(u16 hhmm) {
  const int count = std::min<int>(AM_TimeZoneCount.get(), AM_TimeZoneBound.count);
  int n = 0;
  while (n < count && AM_TimeZoneBound.get(n) <= hhmm) ++n;
  return n == 0 ? count : n;
}

int GetDateZone(u16 mmdd) {
  const int count = std::min<int>(AM_DateZoneCount.get(), AM_DateZoneBound.count);
  int n = 0;
  while (n < count && AM_DateZoneBound.get(n) <= mmdd) ++n;
  return n == 0 ? count : n;
}

int GetByteZone(const u8* table, u8 value, int count) {
  count = std::clamp(count, 0, 31);
  int n = 0;
  while (n < count && table[n] <= value) ++n;
  return n == 0 ? count : n;
}

int GetZones(const u8* timedate) {
  u8 day[TIMEDATE_SIZE];
  std::memcpy(day, timedate, TIMEDATE_SIZE);
  const int hour = day[TD_HOUR], minute = day[TD_MINUTE];
  const int start = Param(P_DAY_START);
  if (start != 0 && hour * 10 + minute / 10 < start) {
    const u32 seconds = MakeSeconds(day);
    if (seconds >= 86400) MakeDate(seconds - 86400, day);
  }
  const int time = GetTimeZone(static_cast<u16>(hour * 100 + minute));
  WM_Zones[0] = static_cast<u8>(time);
  WM_Zones[1] =
      static_cast<u8>(GetByteZone(AM_WeekdayZoneBound.ptr(), static_cast<u8>(day[TD_WEEKDAY] + 1),
                                  std::min<int>(AM_WeekdayZoneCount.get(), 7)));
  WM_Zones[2] = Option(OPT_DAY_ZONE_LEVEL)
                    ? 1
                    : static_cast<u8>(GetByteZone(AM_MonthDayZoneBound.ptr(), day[TD_DAY],
                                                  AM_MonthDayZoneCount.get()));
  WM_Zones[3] = static_cast<u8>(GetDateZone(static_cast<u16>(day[TD_MONTH] * 100 + day[TD_DAY])));
  return time;
}

void SetRTCPriceLevel() {
  const int prices = AM_PluPriceCount.get();
  if (prices <= 1) return;
  if ((AM_ClerkOption.get() & CLERK_LEVEL_OPTION) != 0 && WM_ClerkLevel.get() != 0) {
    WM_PriceLevel.set(static_cast<u8>(WM_ClerkLevel.get() - 1));
    return;
  }
  if (WM_TransState.get() == 0) {
    u8 now[TIMEDATE_SIZE];
    ReadTimeDate(now);
    GetZones(now);
  } else if (CheckBalance(2) != 0) {
    return;
  }
  // The level byte of each zone kind: time, weekday, day of month, date.
  const u8 zone[4] = {WM_Zones[0], WM_Zones[1], WM_Zones[2], WM_Zones[3]};
  auto level_of = [&](int kind) -> u8 {
    const int z = zone[kind];
    if (z == 0) return 0;
    switch (kind) {
      case 0:
        return z <= 48 ? AM_TimeZoneValue[z - 1] : 0;
      case 1:
        return z <= 7 ? AM_WeekdayZoneValue[z - 1] : 0;
      case 2:
        return Option(OPT_DAY_ZONE_LEVEL) || z > 31 ? 0 : AM_MonthDayZoneValue[z - 1];
      default:
        return z <= 12 ? AM_DateZoneValue[z - 1] : 0;
    }
  };
  for (int i = 0; i < 4; ++i) {
    const int kind = Option(OPT_ZONE_DATE_FIRST) ? 3 - i : i;
    const u8 level = level_of(kind);
    if (level == 0) continue;
    if (level <= prices) WM_PriceLevel.set(static_cast<u8>(level - 1));
    return;
  }
}

// --- Ticket lines ---------------------------------------------------------------------------

int StoreSelection() {
  PrinterSelectionGuard keep;
  const u16 selection = PrintersStarted.get();
  int result = 1;
  const u8 corr = WM_ActiveCorr.get();
  if (corr != 0 && corr != CORR_RECALL) {
    WM_CorrNo.set(corr);
    if (ReadCorr() != 0) {
      PrinterSelection.set(static_cast<u16>(WM_CorrRouting.get() & selection & SEL_CORR_MASK));
      char name[WM_CORR_NAME_SIZE + 1] = {};
      const std::string_view text = WM_CorrName.text();
      text.copy(name, std::min<std::size_t>(text.size(), AM_CorrNameLen.get()));
      OutPutStr(name);
      result = TBufStore(static_cast<u16>(CODE_CORR_BASE + corr), nullptr, nullptr);
      if ((WM_CorrType.get() & CORR_CLOSING_MARK) != 0) WM_EndorseFlag.set(CLOSING_MARK);
    }
  }
  PrinterSelection.set(static_cast<u16>(selection & SEL_TICKET_PRINTERS));
  if ((Option(OPT_CLERK_CHANGE_IN_SALE) || Option(OPT_CLERK_FIXED_IN_SALE)) && ReadClerk() != 0) {
    print_text(WM_ClerkName.text());
    result = TBufStore(static_cast<u16>(CODE_CLERK_BASE + WM_ClerkNo.get()), nullptr, nullptr);
  }
  if (!Option(OPT_SALPER2_RECEIPT) && Option(OPT_SALPER_CHANGE_IN_SALE) && ReadSalPer() != 0) {
    print_text(WM_SalPerName.text());
    result = TBufStore(static_cast<u16>(CODE_SALPER_BASE + WM_SalPerNo.get()), nullptr, nullptr);
  }
  return result;
}

void SetTipLine(int percent, int width) {
  width = std::clamp(width, TIP_WIDTH_MIN, LINE_MAX - 1);
  char line[LINE_MAX + 1];
  std::memset(line, ' ', LINE_MAX);
  line[width] = 0;
  const int n = std::snprintf(line, LINE_MAX, "%d%%", percent);
  line[n] = ' ';
  Bcd tip = tip_base, rate;
  DWordBcd(rate, static_cast<u32>(percent));
  rate.b[0] = 2;
  BcdMultiply(tip, rate, 0);
  put_amount(line, n + 1, width - 1, tip, BCD_FMT_GROUPED);
  OutPutStr(line);
}

void PrintTip(int kind) {
  if (!Option(OPT_TIP) || kind == 1 || kind == 4 || kind == 7 || kind == 8) return;
  tip_base = ZERO;
  bool found = false;
  if (Option(OPT_TIP_ON_SUBTOTAL)) {
    for (int i = TBufCount() - 1; i >= TBUF_FIRST_ITEM && !found; --i) {
      u8* rec = TBufRecord(i);
      if (TRecCode(rec) == TREC_TAX_TOTAL) {
        TRec_RW(1, tip_base, rec);
        found = true;
      }
    }
  }
  if (!found) {
    TBufTotal();
    tip_base = LoadBcd(WM_SaleTotal);
  }
  OutPutStr("");
  print_text(TmMessage(MSG_TIP_HEADING));
  for (int percent : TIP_PERCENTS) SetTipLine(percent, receipt_width());
}

void PrintOfficialMessage() {
  if (!Option(OPT_OR_RECEIPT)) return;
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>(PrinterSelection.get() | STYLE_DOUBLE_WIDTH));
    int message = MSG_SERVES_AS;
    bool print = true;
    const u16 clerk = ReadClerk() != 0 ? WM_ClerkStatus.get() : 0;
    if ((clerk & CLERK_TRAINING) != 0) {
      message = MSG_NOT_AN;
    } else if (WM_InvoiceMode.get() != 0) {
      message = MSG_NOT_AN;
      print = (clerk & CLERK_MANAGER) == 0;
    } else if (in(WM_TicketBalKind.get(), KIND_TABLE, KIND_ACCOUNT) && WM_BillCounter.get() == 0) {
      message = MSG_NOT_AN;
    }
    if (print) {
      if (!TmMessage(message).empty()) print_text(TmMessage(message));
      if (!TmMessage(MSG_OFFICIAL_RECEIPT).empty()) print_text(TmMessage(MSG_OFFICIAL_RECEIPT));
    }
  }
  CheckSeniorDiscount();
}

void CheckSeniorDiscount() {
  const u16 endorsements = AM_EndorseCount.get();
  if (endorsements == 0) return;
  const int count = TBufCount();
  for (int i = TBufSeatStart(); i < count; ++i) {
    const u8* rec = TBufRecord(i);
    const u16 code = TRecCode(rec);
    if (!in(code, CODE_DISC_BASE + 1, CODE_CORR_BASE - 1) || TRec_Flags.has(rec, TREC_FLAG_VOIDED))
      continue;
    WM_DiscNo.set(static_cast<u8>(code - CODE_DISC_BASE));
    if (ReadDisc() == 0 || (WM_DiscStatus.get() & DISC_SENIOR) == 0) continue;
    WM_EndorseFlag.set(static_cast<u8>(endorsements));
    PrintEndorsement(PRN_RECEIPT);
    return;
  }
}

// The numbers stand right-aligned: the count ending at column 28 (10 on printers of 26
// columns or fewer), the amount at the line's end; the caption from column 0, on a line of
// its own when it would reach the numbers.
void PrnSubtDomRep(const Bcd& count, const char* caption, const Bcd& amount, int with_tax) {
  Bcd value = amount;
  if (with_tax != 0) {
    value = ZERO;
    const u8 saved = WM_TaxNo.get();
    const int taxes = std::min<int>(AM_TaxCount.get(), TAX_SLOTS);
    for (int i = 0; i < taxes; ++i) {
      WM_TaxNo.set(static_cast<u8>(i + 1));
      if (ReadTax() == 0) continue;
      Bcd tax = WM_Taxable.get(i);
      GetTax(tax);
      BcdRound(tax, 0);
      BcdAdd(value, tax);
    }
    WM_TaxNo.set(saved);
  }
  const int width = std::max(receipt_width(), 12);
  const bool with_count = BcdCheckZero(count) != 0 && !Option(OPT_NO_ITEM_COUNT);
  char line[LINE_MAX + 1];
  std::memset(line, ' ', LINE_MAX);
  line[width] = 0;
  Bcd money = value;
  money.b[0] = static_cast<u8>(money.b[0] | WM_Decimals.get());
  const int amount_size = BcdAsciSize(money, 1);
  int numbers_from = width - amount_size;
  if (with_count) {
    const int column = width > NARROW_WIDTH ? NUMBER_COLUMN_WIDE : NUMBER_COLUMN_NARROW;
    const int count_from = column - BcdAsciSize(count, 0) + 1;
    BcdAsci(line + column, count, 0, line + std::max(count_from, 0));
    numbers_from = std::max(count_from, 0);
  }
  put_amount(line, 0, width - 1, value, BCD_FMT_GROUPED);
  const std::string_view text = caption != nullptr ? caption : "";
  if (static_cast<int>(text.size()) >= numbers_from) {
    print_text(text);
  } else {
    text.copy(line, text.size());
  }
  OutPutStr(line);
}

// --- PC link ------------------------------------------------------------------------------------

// "!dd-mm-yy hh:mm:ss " and the command: the type letter and sub-command (a blank for "U");
// for "P W" the file and record numbers, for "U" the file number (from 280 on, but 1700)
// and the record number, for "R" the register number.
void StoreCommand() {
  if (!Option(OPT_COMMAND_LOG)) return;
  const u8* rec = WM_ComData.ptr();
  const u8 mark = static_cast<u8>(rec[0] + rec[1] + rec[2]);
  if (mark == WM_CommandMark.get()) return;
  WM_CommandMark.set(mark);
  u8 now[TIMEDATE_SIZE];
  ReadTimeDate(now);
  char line[LINE_MAX + 1];
  int n = std::snprintf(line, sizeof line, "!%02d-%02d-%02d %02d:%02d:%02d %c%c", now[TD_DAY],
                        now[TD_MONTH], TimeDateYear(now) % 100, now[TD_HOUR], now[TD_MINUTE],
                        now[TD_SECOND], rec[0] >= ' ' ? rec[0] : '?',
                        rec[0] != 'U' && rec[1] >= ' ' ? rec[1] : ' ');
  if (rec[0] == 'P' && rec[1] == 'W') {
    n += std::snprintf(line + n, sizeof line - n, " %u %u", rec[2] << 8 | rec[3],
                       rec[4] << 8 | rec[5]);
  } else if (rec[0] == 'U') {
    // Number fields ended by ';' from byte 1: the file number, then the record number.
    u32 field[2] = {};
    int f = 0;
    for (u32 i = 1; i < WM_ComData.size && f < 2; ++i) {
      const u8 c = rec[i];
      if (c >= '0' && c <= '9')
        field[f] = field[f] * 10 + (c - '0');
      else if (c == ';')
        ++f;
      else
        break;
    }
    if (field[0] >= 280 && field[0] != 1700)
      n += std::snprintf(line + n, sizeof line - n, " %u %u", field[0], field[1]);
  } else if (rec[0] == 'R') {
    n += std::snprintf(line + n, sizeof line - n, " %u", Param(P_REGISTER));
  }
  if (Param(P_JOURNAL_TYPE) != 0 && Param(P_JOURNAL_PORT) <= 9) PrintLine(DEST_JOURNAL, 0, line);
  StoreEJournalLine(line);
}

void ProcessLogin() {
  const u8* rec = WM_ComData.ptr();
  u32 code = 0;
  int digits = 0;
  for (u32 i = 2; i < WM_ComData.size && rec[i] >= '0' && rec[i] <= '9'; ++i, ++digits)
    if (digits < PASSWORD_DIGITS) code = code * 10 + (rec[i] - '0');
  if (digits > PASSWORD_DIGITS) code = 0;
  const u32 password = AM_SysPassword.get();
  u8 status = STATUS_OK;
  switch (rec[1]) {
    case 'I':
      if (code == password) {
        WM_LoggedIn.set(1);
      } else {
        WM_LoggedIn.set(0);
        status = password == 0 ? STATUS_BAD : static_cast<u8>(ERR_LOGIN);
      }
      break;
    case 'S':
      if (password != 0 && WM_LoggedIn.get() == 0) {
        status = static_cast<u8>(ERR_LOGIN);
      } else if (digits > PASSWORD_DIGITS) {
        status = STATUS_BAD;
      } else {
        AM_SysPassword.set(code);
        WM_LoggedIn.set(1);
        POS_Application(2);
      }
      break;
    case 'O':
      WM_LoggedIn.set(0);
      break;
    default:
      status = STATUS_BAD;
      break;
  }
  const u8 answer[2] = {ACK, status};
  SendDataRecord(answer, 2);
}
