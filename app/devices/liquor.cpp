// Liquor dispensers (see liquor.h): the telegram layer and the booking of a poured drink.
#include "app/devices/liquor.h"

#include <algorithm>
#include <cstring>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/clock.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/memory.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/scanner.h"
#include "app/core/tm.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/eft/eft.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerk.h"
#include "app/files/level.h"
#include "app/files/menu.h"
#include "app/files/plu.h"
#include "app/files/salper.h"
#include "app/files/tax.h"
#include "app/files/tender.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/print.h"
#include "app/output/tablemap.h"
#include "app/reports/totals.h"
#include "common/checksum.h"

namespace {

constexpr u8 STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, NAK = 0x15;
constexpr u16 ENQ_EVERY_MS = 500, TELEGRAM_BYTE_MS = 200;
// Telegram fields: first position and width (the STX at 0).
constexpr std::size_t CLERK_AT = 1, CLERK_DIGITS = 3, TABLE_AT = 4, PLU_AT = 9, QTY_AT = 14,
                      FIELD_DIGITS = 5, SEQUENCE_AT = 27, SEQUENCE_DIGITS = 2;
constexpr std::size_t TELEGRAM_TEXT_END = SEQUENCE_AT + SEQUENCE_DIGITS;  // the ETX's place
constexpr u8 NO_TELEGRAM = 0xFF;
// How long the number of the last booked telegram is remembered. A dispenser that missed
// the ACK sends the same telegram again after its own time-out, a second or a few; a new
// drink cannot come with the same number in that time (the number runs through 100
// values), while a dispenser that was restarted and begins its count anew is a new
// dispenser by then. The quiet polls of ENQ_EVERY_MS look at it, before the tick wraps.
constexpr u16 REPEAT_GUARD_MS = 10000;
u16 last_telegram_tick = 0;  // the tick of the last telegram booked or dropped as a repeat
constexpr u16 CLERK_OTHERS_TABLES = 0x0010;  // clerk status bit 4: books on others' tables
constexpr u16 CLERK_INVOICE = 0x0020;        // clerk status bit 5: drinks in invoice mode
constexpr u32 CASH_TABLES = 200, CLERK_TABLES_NUMBERED = 900;
constexpr char ERROR_PLU = '1', ERROR_CLERK = '2';

int liquor_type() {
  return Param(P_LIQUOR_TYPE);
}
int liquor_port() {
  const int port = Param(P_LIQUOR_PORT);
  return port >= 1 && port <= 6 ? port : 0;
}

// Error 57 with the digits of its code over the first two characters of its text.
void dispenser_error(char code) {
  u8* text = TmRecord(TextKind::Error, ERR_DISPENSER);
  if (text != nullptr) {
    text[0] = '0';
    text[1] = static_cast<u8>(code);
  }
  ErrorNumber.set(ERR_DISPENSER);
}

bool digits(const u8* at, std::size_t n, u32& value) {
  value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (at[i] < '0' || at[i] > '9') return false;
    value = value * 10 + (at[i] - '0');
  }
  return true;
}

Bcd bcd_of(u32 v) {
  Bcd b;
  DWordBcd(b, v);
  return b;
}

// A record of `code` with the two fields into the check's item pool.
void store_on_table(u16 table, u16 code, const Bcd& field1, const Bcd& field2) {
  u8 rec[TREC_SIZE] = {};
  TRecSetCode(rec, code);
  Bcd f1 = field1, f2 = field2;
  TRec_RW(100, f1, rec);
  TRec_RW(101, f2, rec);
  BBufStore(TREC_TABLE, table, rec, 0);
}

}  // namespace

bool ParseLiquorTelegram(const u8* t, std::size_t size, LiquorDrink& drink) {
  // STX, the text up to the sequence number, ETX, BCC.
  if (size < TELEGRAM_TEXT_END + 2 || t[0] != STX) return false;
  u32 sequence = 0;
  if (!digits(t + CLERK_AT, CLERK_DIGITS, drink.clerk) ||
      !digits(t + TABLE_AT, FIELD_DIGITS, drink.table) ||
      !digits(t + PLU_AT, FIELD_DIGITS, drink.plu) ||
      !digits(t + QTY_AT, FIELD_DIGITS, drink.quantity) ||
      !digits(t + SEQUENCE_AT, SEQUENCE_DIGITS, sequence))
    return false;
  drink.sequence = static_cast<u8>(sequence);
  return true;
}

u32 LiquorClerkTable(u32 clerk) {
  if (AM_TableNumberWidth.get() != 0) return CLERK_TABLES_NUMBERED + clerk;
  if (AM_TableCount.get() > CASH_TABLES) return CASH_TABLES + clerk;
  return 0;
}

int CheckBalLiq(u16 kind, const Bcd& number) {
  const int type = liquor_type();
  if (type < 1 || type > 10 || kind != TREC_TABLE || liquor_port() == 0) return 1;
  const bool width = AM_TableNumberWidth.get() != 0;
  if (!width && AM_TableCount.get() <= CASH_TABLES) return 1;
  const u32 limit = width ? CLERK_TABLES_NUMBERED : CASH_TABLES;
  Bcd whole = number;
  whole.b[0] = 0;
  u32 n = BcdDWord(whole);
  for (u8 d = number.b[0] & BCD_DECIMALS; d > 0; --d) n /= 10;
  if (n <= limit) return 1;
  return n == limit + WM_ClerkNo.get() ? 1 : 0;
}

void UpdateLiqTax(u16 table) {
  const Bcd amount = LoadBcd(WM_ItemAmount);
  if (BcdCheckZero(amount) == 0) return;
  const u8 bits = WM_DeptTax.get();
  const int count = std::min<int>(AM_TaxCount.get(), 8);
  const int last = Option(OPT_FOUR_TAXES) ? std::min(count, 4) : count;
  const Bcd qty = LoadBcd(WM_ItemReg1);
  Bcd running = amount;
  bool second_pass = false;
  const u8 keep_tax = WM_TaxNo.get();
  for (int pass = 1; pass <= 2; ++pass) {
    if (pass == 2 && !second_pass) break;
    const Bcd base_of_pass = running;
    for (int n = 1; n <= last; ++n) {
      WM_TaxNo.set(static_cast<u8>(n));
      if (ReadTax() == 0) continue;
      const bool on_total = (WM_TaxStatus.get() & TAX_ON_TOTAL) != 0;
      if (pass == 1) {
        if ((bits & (1u << (n - 1))) == 0) continue;
        if (on_total) {
          second_pass = true;
          continue;
        }
      } else if (!on_total) {
        continue;
      }
      Bcd base = pass == 1 ? amount : base_of_pass;
      const bool add_on = (WM_TaxStatus.get() & TAX_ADD_ON) != 0;
      if (add_on && Option(OPT_FOUR_TAXES) && n > 1 && (bits & 1) != 0) CheckGST(n, base);
      Bcd tax = base;
      GetTax(tax);
      if (add_on) BcdAdd(running, tax);
      StoreBcd(WM_ItemReg1, qty);
      StoreBcd(WM_ItemAmount, base);
      StoreBcd(WM_ItemReg6, tax);
      AddTaxTotal();
      if (table != 0) store_on_table(table, static_cast<u16>(TREC_TAX_BASE + n), qty, base);
    }
  }
  WM_TaxNo.set(keep_tax);
  StoreBcd(WM_ItemReg1, qty);
  StoreBcd(WM_ItemAmount, running);
}

namespace {

// The table the drink goes to (0: a cash sale), and the clerk it is booked under.
u16 drink_table(const LiquorDrink& drink, u16 work_kind, u16 work_number) {
  const u32 clerk = drink.clerk;
  u32 number = 0;
  if (drink.table != 0 && GetBalance(1, TREC_TABLE, bcd_of(drink.table)) != 0) {
    number = drink.table;
    if (Option(OPT_CHECK_CLERKS)) {
      const bool open = BalIsOpen();
      const bool others = (WM_ClerkStatus.get() & CLERK_OTHERS_TABLES) != 0;
      const bool in_work = work_kind == TREC_TABLE && work_number == WM_BalTotNo.get();
      if (!open && in_work && !others) number = 0;
      if (open && WM_BalClerk.get() != clerk) {
        if (!others) {
          number = 0;
        } else {
          WM_ClerkNo.set(WM_BalClerk.get());
          ReadClerk();
        }
      }
    }
  }
  if (number == 0) number = LiquorClerkTable(clerk);
  if (number == 0) return 0;
  // A clerk's table beyond the tables is no table: the drink is a cash sale.
  return GetBalance(1, TREC_TABLE, bcd_of(number));
}

// The posting bytes a drink clears and puts back.
struct SavedPosting {
  u8 update = WM_BalUpdate.get(), invoice = WM_InvoiceMode.get(), no_count = WM_NoCount.get(),
     corr = WM_ActiveCorr.get();
  ~SavedPosting() {
    WM_BalUpdate.set(update);
    WM_InvoiceMode.set(invoice);
    WM_NoCount.set(no_count);
    WM_ActiveCorr.set(corr);
  }
};

}  // namespace

int BookLiquorDrink(const LiquorDrink& drink) {
  if (u8* text = TmRecord(TextKind::Error, ERR_DISPENSER); text != nullptr) text[0] = '0';
  u32 plu = drink.plu;
  if (AM_PluCodeLen.get() != 0) plu = FindPluIndex(PLU_CALLER_MAIN_LOOP, 0, bcd_of(drink.plu));
  WM_PluNo.set(plu);
  if (plu == 0 || ReadPlu() == 0) {
    dispenser_error(ERROR_PLU);
    return 0;
  }
  const u16 signed_on = WM_ClerkNo.get();
  const u8 salper = WM_SalPerNo.get();
  WM_ClerkNo.set(static_cast<u16>(drink.clerk));
  if (drink.clerk > 0xFFFF || ReadClerk() == 0) {
    WM_ClerkNo.set(signed_on);
    ReadClerk();
    dispenser_error(ERROR_CLERK);
    return 0;
  }
  const u16 work_kind = WM_BalKind.get(), work_number = WM_BalTotNo.get();
  u8 registers[WM_ItemRegisters.size];
  std::memcpy(registers, WM_ItemRegisters.ptr(), sizeof registers);
  const u16 table = drink_table(drink, work_kind, work_number);
  if (liquor_type() == 2) {
    WM_SalPerNo.set(static_cast<u8>(AM_SalPerCount.get()));
    ReadSalPer();
  }
  // The quantity, the price of the level in force and the amount.
  const Bcd qty = bcd_of(drink.quantity);
  WM_PluNo.set(plu);
  ReadPlu();
  Bcd price;
  const int level = GetPluLevel();
  GetPluPriceL(level, price);
  Bcd amount = price;
  BcdAmtMultiply(amount, qty);
  BcdAmtRound(1, amount);
  Bcd cost = ZERO;
  if (AM_PluCostWidth.get() != 0) {
    GetPluPrice(2, 0, cost);
    BcdAmtMultiply(cost, qty);
  }
  if (WM_TransState.get() == 0) {
    ReadTimeDate(WM_NowTimeDate.ptr());
    GetZones(WM_NowTimeDate.ptr());
  }
  {
    SavedPosting saved;
    WM_BalUpdate.set(0);
    WM_NoCount.set(0);
    WM_ActiveCorr.set(0);
    WM_InvoiceMode.set((WM_ClerkStatus.get() & CLERK_INVOICE) != 0 ? 1 : 0);
    GetPluDept();
    WM_ItemRegisters.fill(0);
    if (table == 0) {
      // A cash sale of its own: one customer in each total it reaches, whatever the sale in
      // work has counted there already, and the marks of that sale left as they were.
      WM_BalUpdate.set(POST_OWN_SALE);
      StoreBcd(WM_ItemReg0, ONE);
    }
    StoreBcd(WM_ItemReg1, qty);
    StoreBcd(WM_ItemAmount, amount);
    StoreBcd(WM_ItemCost, cost);
    PostItemTotals();
    if (level > 0) {
      WM_LevelNo.set(static_cast<u8>(level + 1));
      if (ReadLevel() != 0) AddLevelTotal();
    }
    if (table != 0 && !BalIsOpen()) {
      WM_BalStatus.set(static_cast<u8>(WM_BalStatus.get() | BAL_STATUS_OPEN));
      WM_BalClerk.set(WM_ClerkNo.get());
      for (u32 p = 0; p < WM_BalTotals.count; ++p) WM_BalTotals.set(p, ZERO);
      std::fill(WM_BalStatusBytes.ptr() + 1, WM_BalStatusBytes.ptr() + 5, u8{0});
      WriteBalTot(2);
    }
    if (WM_DeptTax.get() != 0 && AM_TaxCount.get() != 0) UpdateLiqTax(table);
    amount = LoadBcd(WM_ItemAmount);
    StoreBcd(WM_ItemReg1, ZERO);
    if (table == 0) {
      // Without a check the drink is paid in cash on the last tender.
      WM_TenderNo.set(static_cast<u8>(AM_TenderCount.get()));
      if (ReadTender() != 0) AddTenderTotal();
    } else {
      const BalLayout l = BalLayoutOf(TREC_TABLE);
      LoadBalTot(TREC_TABLE, table, 2);
      const int totals = Option(OPT_BAL_FIRST_TOTAL) ? 1 : std::min<int>(l.totals, 4);
      for (int p = 0; p < totals; ++p) WM_BalTotals.add(p, amount);
      WriteBalTot(2);
      NetworkAddBal('A', amount);
      Bcd unit = price;
      if (level > 0) StorePriceLevel(unit);
      Bcd field1 = qty;
      StoreTaxShift(0, field1);
      store_on_table(table, static_cast<u16>(CODE_PLU_BASE + plu), field1, unit);
      store_on_table(table, TREC_TOTAL, qty, amount);
      StoreBcd(WM_ItemReg1, qty);
      StoreBcd(WM_ItemAmount, amount);
      WM_BalFNo.set(1);
      if (ReadBalF() != 0) AddBalFTotal();
      NetworkCmdBal(TREC_TABLE, table, 'C');
    }
  }
  if (work_kind != 0) LoadBalTot(work_kind, work_number);
  std::memcpy(WM_ItemRegisters.ptr(), registers, sizeof registers);
  WM_ClerkNo.set(signed_on);
  ReadClerk();
  if (liquor_type() == 2) {
    WM_SalPerNo.set(salper);
    ReadSalPer();
  }
  POS_RamSave();  // a booked drink is kept like a finished sale
  // A table map on the screen shows the drink's table as it now stands.
  if (table != 0 && WM_CrtMode.get() == CRT_TABLE_MAP) POS_DisplayMap(4, 0);
  return 1;
}

void CheckHalvig() {
  const int port = liquor_port();
  const u16 first = Read232(port, 0);
  if (first != STX) {
    if (TimerCheck(WM_LiqTick.get()) > ENQ_EVERY_MS) {
      Send232(port, ENQ);
      if (TimerCheck(last_telegram_tick) > REPEAT_GUARD_MS) WM_LiqTelegram.set(NO_TELEGRAM);
      WM_LiqTick.set(TimerRead());
    }
    return;
  }
  u8 t[LIQ_TELEGRAM_MAX];
  std::size_t n = 0;
  t[n++] = STX;
  bool after_etx = false, good = false;
  while (n < LIQ_TELEGRAM_MAX) {
    const u16 c = Read232(port, TELEGRAM_BYTE_MS);
    if (c == NO_DATA) break;
    const u8 b = static_cast<u8>(c);
    if (after_etx) {
      const u8 bcc = XorOf(t + 1, n - 1);
      t[n++] = b;
      if (b == bcc) {
        good = true;
        break;
      }
      after_etx = false;  // a wrong BCC: the telegram goes on
      continue;
    }
    if (b == STX) {
      n = 1;
      continue;
    }
    t[n++] = b;
    after_etx = b == ETX;
  }
  if (!good) {
    Send232(port, NAK);
    return;
  }
  Send232(port, ACK);
  LiquorDrink drink;
  if (!ParseLiquorTelegram(t, n, drink)) return;
  last_telegram_tick = TimerRead();
  if (drink.sequence == WM_LiqTelegram.get()) return;  // the dispenser repeats itself
  WM_LiqTelegram.set(drink.sequence);
  BookLiquorDrink(drink);
}

namespace {

constexpr u8 CR = 0x0D, LF = 0x0A, DEL = 0x7F;
constexpr u16 LINE_BYTE_MS = 25, REPORT_BYTE_MS = 5;
constexpr std::size_t LINE_11_MAX = 59, LINE_12_MAX = 58;  // type 12: text and BCC
constexpr int REPORT_QUIET_READS = 100;
// A report block ends after this many characters even if the line never falls quiet (a
// device that keeps sending must not hold the register for ever).
constexpr std::size_t REPORT_CHARS_MAX = 65536;
constexpr std::size_t REPORT_LINE_MAX = 80;

bool line_dispenser(int type) {
  return type >= 11 && type <= 20;
}

// The line as the entry of the PLU key, as if typed and keyed; 1 when no error followed.
int run_line(const char* text, std::size_t n) {
  // A line is refused as a key is while an error waits that only the clear key ends, before
  // it reaches the entry: left there, a later key would take the PLU's number (a PC-link
  // record's department key as its amount). A framed line is not acknowledged: the
  // dispenser sends it again.
  if (ErrorRefusesRead()) return 0;
  ClearEntry();
  WM_PrevKeyCode.set(0);
  WM_InputMode.set(0);
  const u8 lock = LockPosition.get();
  if (lock != LOCK_R && lock != LOCK_M) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  n = std::min<std::size_t>(n, WM_ENTRY_SIZE);
  std::memcpy(E_Buf.ptr() + (WM_ENTRY_SIZE - n), text, n);
  WM_EntryLen.set(static_cast<u8>(n));
  WM_EntryAlpha.set(std::all_of(text, text + n, [](char c) { return c >= '0' && c <= '9'; })
                        ? 0
                        : 1);
  KeyCode.set(CODE_PLU_BASE);
  ProcessKey();
  return ErrorNumber.get() == 0 ? 1 : 0;
}

// Drops the rest of an overlong line, up to its end byte or a pause, so that its tail never
// runs as a line of its own.
void drop_line(int port, u8 end) {
  for (std::size_t n = 0; n < LIQ_TELEGRAM_MAX; ++n) {
    const u16 c = Read232(port, LINE_BYTE_MS);
    if (c >= NO_DATA || (c & 0x7F) == end) return;
  }
}

void report() {
  char buffer[REPORT_LINE_MAX + 1];
  SpiritReport(buffer, REPORT_LINE_MAX);
}

// Type 11: characters up to CR, `first` already read.
void spirit_line_11(int port, u8 first) {
  if (first == LF) return;
  if (first == CR) {
    report();
    return;
  }
  char text[LINE_11_MAX + 1];
  std::size_t n = 0;
  text[n++] = static_cast<char>(first);
  for (;;) {
    const u16 c = Read232(port, LINE_BYTE_MS);
    if (c >= NO_DATA) break;
    if (c == CR) {
      run_line(text, n);
      return;
    }
    if (n == LINE_11_MAX) {
      drop_line(port, CR);
      break;
    }
    text[n++] = static_cast<char>(c);
  }
  ErrorNumber.set(ERR_DISPENSER);
}

// Type 12: a framed line after its STX: text, BCC (the XOR of the STX and the text), ETX.
void spirit_line_12(int port) {
  u8 frame[LINE_12_MAX + 1];
  std::size_t n = 0;
  bool ended = false;
  while (n <= LINE_12_MAX) {
    const u16 c = Read232(port, LINE_BYTE_MS);
    if (c >= NO_DATA) break;
    const u8 b = static_cast<u8>(c & 0x7F);
    if (b == DEL) continue;
    if (b == ETX) {
      ended = true;
      break;
    }
    if (n == LINE_12_MAX) {
      drop_line(port, ETX);
      break;
    }
    frame[n++] = b;
  }
  // At least one character of text before the BCC.
  if (ended && n >= 2) {
    if (XorOf(frame, n - 1, STX) == frame[n - 1]) {
      if (run_line(reinterpret_cast<const char*>(frame), n - 1) != 0) Send232(port, ACK);
      return;
    }
  }
  ErrorNumber.set(ERR_DISPENSER);
}

}  // namespace

namespace {
int reports_in_work = 0;  // SpiritReport calls running
}  // namespace

bool LiquorReportInWork() {
  return reports_in_work > 0;
}

void SpiritReport(char* buffer, std::size_t size) {
  const int port = liquor_port();
  if (port == 0 || buffer == nullptr) return;
  ++reports_in_work;
  struct Done {
    ~Done() { --reports_in_work; }
  } done;
  bool decided = false, printing = false;
  std::size_t n = 0, received = 0;
  for (int quiet = 0; quiet < REPORT_QUIET_READS && received < REPORT_CHARS_MAX;) {
    const u16 c = ReadPortChar(port, REPORT_BYTE_MS);
    if (c >= NO_DATA) {
      ++quiet;
      continue;
    }
    quiet = 0;
    ++received;
    const char ch = static_cast<char>(c);
    if (ch == LF) continue;
    if (ch != CR) {
      if (n < size) buffer[n++] = ch;
      continue;
    }
    buffer[n] = 0;
    n = 0;
    if (!decided) {
      decided = true;
      printing = WM_TransState.get() == 0 && StartEftTicket(1) != 0;
    }
    if (printing) {
      PrinterSelectionGuard keep;
      PrinterSelection.set(PRN_RECEIPT);
      OutPutStr(buffer);
    }
  }
  if (printing) EndEftTicket(1);
}

void CheckSpirit() {
  const int port = liquor_port();
  const int type = liquor_type();
  if (type != 11 && type != 12) return;
  const u16 c = Read232(port, 0);
  if (c >= NO_DATA) return;
  if (type == 11) {
    spirit_line_11(port, static_cast<u8>(c));
    return;
  }
  const u8 first = static_cast<u8>(c & 0x7F);
  if (first == LF) {
    report();
  } else if (first == STX) {
    spirit_line_12(port);
  }
}

void CheckLiquor(int start) {
  const int type = liquor_type();
  const int port = liquor_port();
  if (type == 0 || port == 0) return;
  if (start != 0) {
    InitSerialPort(port, Param(port + 1), 0);
    WM_LiqTick.set(TimerRead());
    WM_LiqTelegram.set(NO_TELEGRAM);
    return;
  }
  if (type == 1 || type == 2) CheckHalvig();
  if (line_dispenser(type)) CheckSpirit();
}
