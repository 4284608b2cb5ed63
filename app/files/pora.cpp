// The paid-out and received-on-account file: its fields in the record-file framework, the
// key 900-999, and the coupon table with its checks, its printed coupons and its report
// (see pora.h).
#include "app/files/pora.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/comrecord.h"
#include "app/comm/netprint.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/scanner.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "app/eft/eft.h"
#include "app/engine/correction.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/files.h"
#include "app/files/tender.h"
#include "app/output/crt.h"
#include "app/output/logo.h"
#include "app/output/print.h"
#include "app/output/slip.h"
#include "app/reports/reports.h"
#include "app/reports/sreport.h"

namespace {

constexpr int PORA_FILE = 26;
constexpr int PORA_LABEL = 25;      // "PORA"
constexpr int CAPTION_NUMBER = 47;  // "Number:"
constexpr int COUPON_FILE = 52;     // the coupon table's place in the table of file bases
constexpr u16 DEFAULT_ROUTING = 0x807F;
constexpr u16 DEFAULT_STATUS = 0x0001;
constexpr u32 AMOUNT_CHARS = 16;             // the longest amount entry
constexpr u32 NUMBER_CHARS = 32;             // the longest prompted number
constexpr u32 SEQUENCES = 10000;             // coupon number = prefix x 10000 + sequence
constexpr u8 STYLE_DOUBLE = 7;               // print style of the coupon's amount
constexpr u8 TEXT_ENTRY = 0x01;              // WM_AsciiMode bit: the next entry is text
constexpr u8 HALO_EAN = 15, HALO_LONG = 18;  // coupon limits: 5 and 8 amount digits
constexpr u8 AGE_COUPON = 3;                 // WM_SingleItem: a coupon prints at the end
constexpr int TEND_KIND_OR = 9;              // TransactionEnd with the official receipt
constexpr u16 DISPLAY_BITS = PRN_OPERATOR | PRN_CUSTOMER | PRN_SCREEN;

// clang-format off
const RecField kPoRaFields[] = {
    {.wm = WM_PoRaName.offset, .slot = WM_NAME_SLOT, .width_at = LONG_DESC.namelen,
     .text = true},
    {.wm = WM_PoRaRouting.offset, .slot = 2},
    {.wm = WM_PoRaStatus.offset, .slot = 2},
    {.wm = WM_PoRaLimit.offset, .slot = 1},
    {.wm = WM_PoRaDrawer.offset, .slot = 1, .when = {.needs_count = AM_DESC_DRAWERS}},
};

const ProgLine kPoRaLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_PoRaName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_PoRaStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_PoRaStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 4, .kind = ProgKind::Word, .wm = WM_PoRaLimit.offset, .max_value = 255,
     .caption = "HALO"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_PoRaRouting.offset, .size = 2, .byte = 0,
     .caption = "Print Routing 1"},
    {.line = 6, .kind = ProgKind::Bits, .wm = WM_PoRaRouting.offset, .size = 2, .byte = 1,
     .caption = "Print Routing 2"},
    {.line = 7, .kind = ProgKind::Word, .wm = WM_PoRaDrawer.offset, .max_count = AM_DESC_DRAWERS,
     .when = {.needs_count = AM_DESC_DRAWERS}, .caption = "Drawer"},
};
// clang-format on
constexpr int PORA_LAST_LINE = 7;

void fill_pora(u32 n) {
  RecordDefaultName(PoRaFile, WM_PoRaName.ptr(), n);
  WM_PoRaRouting.set(DEFAULT_ROUTING);
  WM_PoRaStatus.set(DEFAULT_STATUS);
}

bool sale_open() {
  return WM_TransState.get() != 0;
}

// --- The coupon table ------------------------------------------------------------------------

// The format of the coupon numbers: EAN-13 coupons with a 3-digit prefix, or 20-digit ones
// with a 4-digit prefix.
bool ean_form() {
  return TM_CouponFormat.ptr()[0] == 'E';
}
u32 coupon_prefix() {
  u32 value = 0;
  int digits = 0;
  for (u32 i = 0; i < TM_CouponFormat.size && digits < 4; ++i) {
    const u8 c = TM_CouponFormat.ptr()[i];
    if (c == 0) break;
    if (c < '0' || c > '9') continue;
    value = value * 10 + (c - '0');
    ++digits;
  }
  return ean_form() ? value % 1000 : value;
}

u32 table_base() {
  return AM_FileBase.get(static_cast<u32>(COUPON_FILE - FIRST_FILE_NUMBER));
}

// The u16 entry count at the table's base.
void write_entries(u32 n) {
  DataOffset = table_base();
  u8 b[2];
  StoreLe<u16>(b, static_cast<u16>(n));
  WriteData(b, 2);
}

void write_entry(u32 i, const CouponEntry& e) {
  u8 b[COUPON_ENTRY_SIZE];
  b[0] = e.state;
  StoreLe<u32>(b + 1, e.date);
  StoreLe<u32>(b + 5, e.number);
  StoreLe<u32>(b + 9, e.amount);
  DataOffset = table_base() + 2 + COUPON_ENTRY_SIZE * i;
  WriteData(b, COUPON_ENTRY_SIZE);
}

u32 today() {
  const u8* now = WM_NowTimeDate.ptr();
  return u32{TimeDateYear(now)} * 10000 + u32{now[TD_MONTH]} * 100 + now[TD_DAY];
}

// The slot after the last entry, prepared by a redemption check and booked by mode 3.
u32 prepared_slot = 0;
bool prepared = false;

// The digits of a coupon number in its form: 7 (EAN) or 8.
std::string number_text(u32 number) {
  const int width = ean_form() ? 7 : 8;
  std::string s = std::to_string(number % (ean_form() ? 10000000u : 100000000u));
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

// The entry buffer holds `text` as if it had been typed.
void set_entry(const std::string& text) {
  ClearEntry();
  for (char c : text) KeyToE_Buf(static_cast<u8>(c));
  GetEntry();
}

// The highest sequence in the table, for numbering without a coupon counter.
u32 highest_sequence() {
  u32 high = 0;
  CouponEntry e;
  for (u32 i = 0; i < CouponEntries(); ++i)
    if (ReadCouponEntry(i, e) != 0 && (e.state & 1) == COUPON_ISSUED)
      high = std::max(high, e.number % SEQUENCES);
  return high;
}

// The number of the coupon issued last: the key's record carries it in its first field,
// from which the ticket end prints the coupon and a void cancels it.
u32 issued_number = 0;

int issue_coupon(Bcd& value) {
  if (PaperCheck(0) == 0) {
    ErrorNumber.set(ERR_RECEIPT_PAPER);
    return 0;
  }
  const Bcd amount = LoadBcd(WM_ItemAmount);
  u32 sequence;
  const u32 capacity = CouponCapacity();
  if (capacity == 0) {
    sequence = RWCounter(0, COUNTER_RECEIPT, 0) % SEQUENCES;
    if (!Option(OPT_NUMBER_AT_START)) sequence = (sequence + 1) % SEQUENCES;
  } else {
    const u32 used = CouponEntries();
    if (used >= capacity) {
      ErrorNumber.set(ERR_COUPON_FULL);
      return 0;
    }
    // Without a place for the coupon counter the table itself numbers the coupons, so that
    // two coupons in it never share a number.
    const u32 counted = RWCounter(2, COUNTER_COUPON, 0);
    sequence = counted != 0 ? counted % SEQUENCES : (highest_sequence() + 1) % SEQUENCES;
    CouponEntry e{COUPON_ISSUED, today(), coupon_prefix() * SEQUENCES + sequence, BcdDWord(amount)};
    write_entry(used, e);
    write_entries(used + 1);
  }
  const u32 number = coupon_prefix() * SEQUENCES + sequence;
  DWordBcd(value, number);
  issued_number = number;
  set_entry(number_text(number));
  PrinterSelectionGuard keep;
  PrinterSelection.set(static_cast<u16>(PrinterSelection.get() & ~DISPLAY_BITS));
  ProcessDNumber(0, CODE_NUMBER);
  return 1;
}

// The coupons of the ticket, each on a receipt of its own.
int print_coupons() {
  int printed = 0;
  const u8 receipt = WM_ReceiptOn.get();
  WM_ReceiptOn.set(1);
  const bool bracket = Param(P_RECEIPT_PORT) >= 10 && WM_NetPrintJob.get() == 0;
  if (bracket) NetBufMarker(NET_JOB_OPEN, 0);
  for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) {
    u8* rec = TBufRecord(i);
    const u16 code = TRecCode(rec);
    if (!TRecInRange(code, CODE_PORA_BASE, 99) || TRec_Flags.has(rec, TREC_FLAG_VOIDED)) continue;
    KeepRecord keep(PoRaFile);
    WM_PoRaNo.set(static_cast<u8>(code - CODE_PORA_BASE));
    if (ReadPoRa() == 0) continue;
    const u16 status = WM_PoRaStatus.get();
    if ((status & (PORA_COUPON | PORA_RECEIVED)) != (PORA_COUPON | PORA_RECEIVED)) continue;
    Bcd number, amount;
    TRec_RW(0, number, rec);
    TRec_RW(1, amount, rec);
    if (StartPrinters(0) == 0) break;
    {
      PrinterSelectionGuard sel;
      PrinterSelection.set(static_cast<u16>(PRN_RECEIPT | (STYLE_DOUBLE << 8)));
      OutPut(nullptr, "COUPON:", &amount);
    }
    if ((status & PORA_SIGNATURE) != 0) PrintSignature(1);
    const u32 n = BcdDWord(number);
    std::string code_text = number_text(n);
    std::string digits = std::to_string(BcdDWord(amount));
    const std::size_t width = ean_form() ? 5 : 8;
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    code_text += digits.substr(digits.size() - width);
    PrintBarcode(1, PRN_RECEIPT, code_text.c_str());
    TicketInfo(PRN_RECEIPT);
    StopPrinters(0);
    printed = 1;
  }
  if (bracket) NetBufMarker(NET_JOB_END, 0);
  WM_ReceiptOn.set(receipt);
  return printed;
}

// Checks a redemption of `number`: refused (error 1) when it was redeemed already; else the
// redeemed entry is prepared in the slot after the last one.
int check_redemption(u32 number) {
  const u32 capacity = CouponCapacity();
  if (capacity == 0) return 1;
  const u32 used = CouponEntries();
  CouponEntry e;
  for (u32 i = 0; i < used; ++i) {
    if (ReadCouponEntry(i, e) != 0 && e.number == number && e.state == COUPON_REDEEMED) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
  }
  if (used >= capacity) {
    ErrorNumber.set(ERR_COUPON_FULL);
    return 0;
  }
  write_entry(used, CouponEntry{COUPON_REDEEMED, today(), number, 0});
  prepared_slot = used;
  prepared = true;
  return 1;
}

int book_redemption(const Bcd& amount) {
  if (!prepared || CouponCapacity() == 0) return 0;
  prepared = false;
  CouponEntry e;
  if (prepared_slot != CouponEntries() || ReadCouponEntry(prepared_slot, e) == 0) return 0;
  Bcd whole = amount;
  if (BcdIsNegative(whole)) whole = BcdNegated(whole);
  e.amount = BcdDWord(whole);
  write_entry(prepared_slot, e);
  write_entries(prepared_slot + 1);
  return 1;
}

// A cancelled transaction's coupon: the first entry of `number` in `state` is marked
// cancelled. A cancelled issue gives its sequence back when it was the latest one.
int cancel_coupon(u32 number, u8 state) {
  CouponEntry e;
  for (u32 i = 0; i < CouponEntries(); ++i) {
    if (ReadCouponEntry(i, e) == 0 || e.number != number || e.state != state) continue;
    e.state = static_cast<u8>(e.state + COUPON_CANCELLED);
    write_entry(i, e);
    if (state == COUPON_ISSUED) {
      const u32 counter = RWCounter(0, COUNTER_COUPON, 0);
      if (counter != 0 && counter % SEQUENCES == number % SEQUENCES)
        RWCounter(1, COUNTER_COUPON, counter - 1);
    }
    return 1;
  }
  return 0;
}

// --- The key ------------------------------------------------------------------------------

// The barcode of a redeemed coupon in the entry: its number and amount, 0 with error 1 when
// the length, the check digit or the fixed characters are wrong.
int read_coupon_code(u32& number, Bcd& amount) {
  const int length = std::min<int>(WM_EntryLen.get(), WM_ENTRY_SIZE);
  const std::string code(reinterpret_cast<const char*>(E_Buf.ptr()) + (WM_ENTRY_SIZE - length),
                         static_cast<std::size_t>(length));
  const bool ean = ean_form();
  const std::size_t want = ean ? 13 : 20;
  bool ok = code.size() == want &&
            std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
  const u8* format = TM_CouponFormat.ptr();
  if (ok && ean) {
    ok = code[12] == CalcDigit(code.c_str(), 13) && std::memcmp(code.data(), format + 1, 3) == 0;
  } else if (ok) {
    ok = code[19] == CalcMod10(code.c_str(), 19) &&
         std::memcmp(code.data() + 16, format + 4, 3) == 0;
  }
  if (!ok) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if (ean) {
    number = coupon_prefix() * SEQUENCES + static_cast<u32>(std::stoul(code.substr(3, 4)));
    DWordBcd(amount, static_cast<u32>(std::stoul(code.substr(7, 5))));
  } else {
    number = static_cast<u32>(std::stoul(code.substr(0, 8)));
    DWordBcd(amount, static_cast<u32>(std::stoul(code.substr(8, 8))));
  }
  return 1;
}

// The state of one press of the key.
struct Press {
  int source = 0;
  u16 code = 0;
  Bcd count = ONE;
  Bcd amount = ZERO;
  Bcd foreign_amount = ZERO;
  u8 currency = 0;
  bool entered = false;
  bool issue = false;
  bool redeem = false;
  u32 coupon = 0;
};

// Steps 1-3: the record, the count and the amount of the key.
bool take_key(Press& p) {
  if (Option(OPT_TAX_LETTERS) || Option(OPT_TAX_STAR)) TRecSetCode(TRecScratch(), 0);
  const u16 key = KeyCode.get();
  const bool entry = WM_EntryLen.get() != 0;
  if (p.source == 0) {
    u32 n = static_cast<u32>(key - CODE_PORA_BASE);
    if (key == CODE_PORA_BASE) {
      const u32 typed = entry ? WM_EntryNumber.get() : ENTRY_NO_NUMBER;
      n = typed == ENTRY_NO_NUMBER || typed > 99 ? 0 : typed;
    }
    WM_PoRaNo.set(static_cast<u8>(n));
  }
  if (WM_PoRaNo.get() == 0 || WM_PoRaNo.get() > AM_PoRaCount.get() || ReadPoRa() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return false;
  }
  p.code = static_cast<u16>(CODE_PORA_BASE + WM_PoRaNo.get());
  const u16 status = WM_PoRaStatus.get();
  p.issue = (status & (PORA_COUPON | PORA_RECEIVED)) == (PORA_COUPON | PORA_RECEIVED);
  p.redeem = (status & (PORA_COUPON | PORA_RECEIVED)) == PORA_COUPON;
  if (CheckManager(status) == 0) return false;
  if (p.source != 0 || key == CODE_PORA_BASE) return true;
  if (p.redeem) {
    WM_MultiplyCount.set(0);
    p.entered = entry;
    return true;
  }
  if (!entry) {
    WM_MultiplyCount.set(0);
    return true;
  }
  if (WM_EntryLen.get() > AMOUNT_CHARS || EntryIsNumber() == 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  if (TakeMultipliedAmount(&p.count) == 0) return false;
  p.amount = LoadBcd(WM_ItemQtyBcd);
  WM_MultiplyCount.set(0);
  p.entered = true;
  return true;
}

// Step 4: where the key may be used.
bool check_state(const Press& p) {
  const u16 status = WM_PoRaStatus.get();
  const u8 check = WM_BalState.get();
  if (p.source != 0) return true;
  if ((status & PORA_CHECK) == 0) {
    if (check > 1 && (status & PORA_COUPON) == 0) {
      ErrorNumber.set(ERR_CLOSE_BALANCE);
      return false;
    }
    if (sale_open() && (status & PORA_IN_SALE) == 0) {
      ErrorNumber.set(ERR_STILL_IN_TRANS);
      return false;
    }
    return true;
  }
  if (check == 9) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  if (CheckBalance(1) == 0) return false;
  if (WM_BalState.get() < 2) {
    ErrorNumber.set(ERR_ENTER_BALANCE);
    return false;
  }
  return true;
}

// Steps 5-7: the sale registers, the amount and its currency.
bool check_amount(Press& p) {
  WM_SaleRegs.fill(0);
  StoreBcd(WM_ItemReg1, p.count);
  const u16 status = WM_PoRaStatus.get();
  if ((status & PORA_COUPON) != 0 && CorrectionInForce()) {
    ErrorNumber.set(ERR_CORR_NOT_ALLOWED);
    return false;
  }
  if (p.redeem) {
    if (WM_ForeignCurr.get() != 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return false;
    }
    p.count = ONE;
    StoreBcd(WM_ItemReg1, ONE);
    return true;
  }
  if (!p.entered) {
    if (p.source == 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return false;
    }
    p.amount = LoadBcd(WM_ItemQtyBcd);
  } else {
    if (CheckAmtDecimal(p.amount) == 0 || CheckInputMask(p.amount) == 0) return false;
    FIP_Clear();
  }
  if ((status & PORA_RECEIVED) == 0) p.amount = BcdNegated(p.amount);
  if (WM_ForeignCurr.get() != 0) {
    if ((status & (PORA_COUPON | PORA_IN_SALE)) != 0 || WM_BalState.get() == 2) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return false;
    }
    p.currency = WM_ForeignCurr.get();
    WM_CurrNo.set(p.currency);
    if (ReadCurr() == 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return false;
    }
    p.foreign_amount = p.amount;
    CalculateCurrency(1, p.amount);
  }
  return true;
}

// Step 8: the record's routing, changed for a fiscal printer.
u16 routing() {
  u16 sel = WM_PoRaRouting.get();
  if (Param(P_FISCAL_TYPE) != 0) {
    if (!Option(OPT_FISCAL_ROUTING))
      sel = static_cast<u16>((sel & ~PRN_RECEIPT) | PRN_FISCAL);
    else
      sel = static_cast<u16>(sel & ~(PRN_RECEIPT | PRN_SLIP));
  }
  return sel;
}

std::string pora_name() {
  return std::string(WM_PoRaName.text());
}

// Steps 9-10: limits, the prompted number or the redeemed coupon.
bool check_number(Press& p) {
  u8 limit = WM_PoRaLimit.get();
  const u16 status = WM_PoRaStatus.get();
  if ((status & PORA_COUPON) != 0) {
    const bool ean = ean_form();
    if (limit == 0 || limit % 10 > (ean ? 4 : 7)) limit = ean ? HALO_EAN : HALO_LONG;
  }
  if (!p.redeem) {
    const Bcd whole = BcdIsNegative(p.amount) ? BcdNegated(p.amount) : p.amount;
    if (CheckEntryLimit(limit, nullptr, &whole) == 0) return false;
  }
  const std::string name = pora_name();
  if (Validate(name.c_str(), nullptr) == 0) return false;
  if ((status & PORA_NUMBER) == 0 && !p.redeem) return true;
  if (!sale_open()) CrtClear(0);
  if (CheckSelection() == 0) return false;
  if (!(p.redeem && p.entered)) {
    const std::string prompt =
        p.redeem ? std::string("COUPON:") : std::string(TmCaption(CAPTION_NUMBER).data());
    if (WaitConfirmation(7, p.code, prompt.c_str(), nullptr) == 0) {
      if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_INVALID_ENTRY);
      return false;
    }
    KeyCode.set(p.code);
    if (ReadPoRa() == 0) {
      ErrorNumber.set(ERR_INVALID_FUNCTION);
      return false;
    }
  }
  if ((status & PORA_COUPON) == 0 && WM_EntryLen.get() > NUMBER_CHARS) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  if (p.redeem) {
    Bcd amount;
    if (read_coupon_code(p.coupon, amount) == 0) return false;
    p.amount = BcdNegated(amount);
    if (CheckEntryLimit(limit, nullptr, &amount) == 0) return false;
    set_entry(number_text(p.coupon));
    Bcd number;
    DWordBcd(number, p.coupon);
    if (CheckCoupon(2, number) == 0) return false;
  }
  PrinterSelectionGuard keep;
  PrinterSelection.set(routing());
  WM_NumberTaken.set(1);
  const int started = TransactionStart(0);
  WM_NumberTaken.set(0);
  if (started == 0) return false;
  ProcessDNumber(0, CODE_NUMBER);
  WM_AsciiMode.set(static_cast<u8>(WM_AsciiMode.get() & ~TEXT_ENTRY));
  return true;
}

// Steps 11-12: the card check, the ticket, the terminal payment.
bool start_and_pay(Press& p) {
  const u16 status = WM_PoRaStatus.get();
  if ((status & (PORA_IN_SALE | PORA_CHECK)) != 0 && CardCompulsory() == 0) return false;
  PrinterSelection.set(routing());
  if (p.source == 0 && TransactionStart(0) == 0) return false;
  if ((status & (PORA_IN_SALE | PORA_CHECK)) == 0 && Option(OPT_UPDATE_MODE)) WM_UpdateMode.set(0);
  if ((status & (PORA_TERMINAL | PORA_TERMINAL_3)) == 0) return true;
  int mode = 3;
  if ((status & PORA_TERMINAL) != 0) mode = (status & PORA_TERMINAL_3) != 0 ? 4 : 2;
  Bcd amount = p.amount, due = p.amount;
  if ((status & PORA_DEBIT) != 0)
    ProcessDebet(mode, &amount, &due);
  else
    ProcessEft(mode, &amount, &due);
  if (PendingError(ErrorNumber.get()) == 0) return true;
  if ((status & PORA_IN_SALE) == 0 && WM_BalState.get() != 2) {
    StopPrinters(0);
    WM_TransState.set(0);
    WM_TBufCount.set(0);
  }
  return false;
}

// Steps 13-14: the line and the record.
bool book(Press& p) {
  const u16 status = WM_PoRaStatus.get();
  const std::string name = pora_name();
  if (Validate(name.c_str(), &p.amount) == 0) return false;
  if (WM_BalState.get() == 2 && (status & PORA_COUPON) == 0) {
    const Bcd keep = LoadBcd(WM_ItemAmount);
    StoreBcd(WM_ItemAmount, BcdNegated(p.amount));
    const int ok = CheckBalLimit(1);
    StoreBcd(WM_ItemAmount, keep);
    if (ok == 0) return false;
  }
  StoreBcd(WM_ItemAmount, p.amount);
  if (FipProcessing(p.code, 0, static_cast<int>(BcdDWord(p.count)),
                    static_cast<int>(BcdDWord(p.amount))) == 0)
    return false;
  Bcd field1 = p.count;
  PrinterSelectionGuard keep;
  const u16 printers = static_cast<u16>(routing() & ~DISPLAY_BITS);
  if (p.currency == 0) {
    if (p.issue) {
      StoreBcd(WM_ItemAmount, p.amount);
      if (CheckCoupon(0, field1) == 0) return false;
      DWordBcd(field1, issued_number);
      WM_SingleItem.set(AGE_COUPON);
    } else if (p.redeem) {
      CheckCoupon(3, p.amount);
      DWordBcd(field1, p.coupon);
    }
    PrinterSelection.set(routing());
    OutPut(nullptr, name.c_str(), &p.amount);
    if (TBufStore(p.code, &field1, &p.amount) == 0) return false;
  } else {
    PrinterSelection.set(static_cast<u16>(WM_CurrRouting.get() & ~DISPLAY_BITS));
    const std::string currency(WM_CurrName.text());
    OutPutStr(currency.c_str());
    TBufStore(static_cast<u16>(CODE_CURR_BASE + p.currency), &ONE, &p.foreign_amount);
    WM_Decimals.set(static_cast<u8>(WM_CurrStatus.get() & 7));
    for (std::size_t i = 0; i < 3; ++i) WM_CurrencyFmt[i] = WM_CurrSymbol[i];
    PrinterSelection.set(printers);
    OutPut(nullptr, name.c_str(), &p.foreign_amount);
    if (TBufStore(p.code, &field1, &p.amount) == 0) return false;
    TRec_PoRaCurrency.set(TBufRecord(TBufCount() - 1), p.currency);
  }
  return true;
}

// Steps 15-18: totals, drawers and the end of the ticket.
void finish(Press& p) {
  const u16 status = WM_PoRaStatus.get();
  const u8 check = WM_BalState.get();
  if ((status & PORA_SIGNATURE) != 0) PrintSignature(1);
  StoreBcd(WM_ItemAmount, p.amount);
  if (CorrectionInForce()) AddCorrTotal();
  const u8 update = WM_UpdateMode.get();
  if (check == 2 && Option(OPT_NO_PAIDOUT)) WM_UpdateMode.set(0);
  AddPoRaTotal();
  WM_UpdateMode.set(update);
  if ((status & PORA_IN_SALE) != 0 && check != 2) {
    AddBcd(WM_SaleTotal2, p.amount);
    if ((status & PORA_DRAWER_BACK) != 0 && WM_PoRaDrawer.get() != 0) {
      WM_DrawerNo.set(WM_PoRaDrawer.get());
      StoreBcd(WM_ItemAmount, BcdNegated(p.amount));
      AddDrawerTotal();
      StoreBcd(WM_ItemAmount, p.amount);
    }
    return;
  }
  if (check == 2)
    AddBcd(WM_SaleTotal2, (status & PORA_COUPON) != 0 ? p.amount : BcdNegated(p.amount));
  u8 drawer = WM_PoRaDrawer.get();
  if (p.currency != 0) {
    WM_CurrNo.set(p.currency);
    ReadCurr();
    drawer = WM_CurrDrawer.get();
    StoreBcd(WM_ItemAmount, p.foreign_amount);
  }
  if (drawer != 0) {
    WM_DrawerNo.set(drawer);
    AddDrawerTotal();
  }
  WM_ForeignCurr.set(0);
  DrawerOpen(static_cast<u16>(status & 0xFF));
  if (check == 2) {
    WM_SingleItem.set(1);
    return;
  }
  TransactionEnd(Option(OPT_OR_RECEIPT) ? TEND_KIND_OR : 0);
  if (AM_FtpStoreCount.get() != 0) UpdateFTP(2);
}

}  // namespace

const RecordFile PoRaFile{
    PORA_FILE,         AM_DESC_PAIDOUT, LONG_DESC,   WM_PoRaNo.offset,       1,
    WM_PoRaRec.offset, WM_PoRaRec.size, kPoRaFields, std::size(kPoRaFields), PORA_LABEL};

int GetPoRaOffset() {
  return GetRecordOffset(PoRaFile);
}

int ReadPoRa() {
  return ReadRecord(PoRaFile);
}

int WritePoRa() {
  return WriteRecord(PoRaFile);
}

void InitPoRa() {
  InitRecords(PoRaFile, fill_pora);
}

// The record being programmed is WM_ProgRecNo; the current record stays.
int ProgPoRa(int mode, char* text, int line) {
  const u8 current = WM_PoRaNo.get();
  const int result =
      ProgRecord(PoRaFile, kPoRaLines, std::size(kPoRaLines), PORA_LAST_LINE, mode, text, line);
  WM_PoRaNo.set(current);
  ReadPoRa();
  return result;
}

int AddPoRaTotal() {
  return AddRecordTotal(PoRaFile);
}

// The steps of the key: 0 from the key (900 by the entered number, 901-999 by code), other
// sources with WM_PoRaNo and the amount set. Failure through ErrorNumber.
void PoRaProcessing(int source) {
  PrinterSelectionGuard keep;
  Press p;
  p.source = source;
  if (!take_key(p) || !check_state(p)) return;
  if (source != 0 && p.issue)
    WM_PoRaStatus.set(static_cast<u16>(WM_PoRaStatus.get() | PORA_IN_SALE));
  if (!check_amount(p) || !check_number(p) || !start_and_pay(p) || !book(p)) return;
  finish(p);
}

// --- Coupons -------------------------------------------------------------------------------

u32 CouponCapacity() {
  const u32 capacity = AM_CouponCount.get();
  if (capacity == 0) return 0;
  const std::uint64_t end =
      std::uint64_t{table_base()} + 2 + std::uint64_t{COUPON_ENTRY_SIZE} * capacity;
  const u32 used = AM_DataMemSize.get();
  const std::uint64_t limit = used != 0 && used < DATA_MEM_SIZE ? used : DATA_MEM_SIZE;
  return table_base() == 0 || end > limit ? 0 : capacity;
}

void EmptyCoupons() {
  if (CouponCapacity() != 0) write_entries(0);
}

u32 CouponEntries() {
  const u32 capacity = CouponCapacity();
  if (capacity == 0) return 0;
  DataOffset = table_base();
  u8 b[2] = {};
  ReadData(b, 2);
  return std::min<u32>(LoadLe<u16>(b), capacity);
}

int ReadCouponEntry(u32 i, CouponEntry& e) {
  if (i >= CouponCapacity()) return 0;
  u8 b[COUPON_ENTRY_SIZE];
  DataOffset = table_base() + 2 + COUPON_ENTRY_SIZE * i;
  ReadData(b, COUPON_ENTRY_SIZE);
  e.state = b[0];
  e.date = LoadLe<u32>(b + 1);
  e.number = LoadLe<u32>(b + 5);
  e.amount = LoadLe<u32>(b + 9);
  return 1;
}

// Modes: 0 issue (the amount in WM_ItemAmount; the key takes the number it gets), 1 print
// the coupons of the ticket, 2 check the redemption of number `value`, 3 book it with the
// amount `value`, 4 and 5 cancel the issue or redemption of number `value`. 1 done, 0 not
// (with the error for modes 0 and 2).
int CheckCoupon(int mode, const Bcd& value) {
  const u32 saved = DataOffset;
  int result = 0;
  switch (mode) {
    case 0: {
      Bcd number = value;
      result = issue_coupon(number);
      break;
    }
    case 1:
      result = print_coupons();
      break;
    case 2:
      result = check_redemption(BcdDWord(value));
      break;
    case 3:
      result = book_redemption(value);
      break;
    case 4:
    case 5:
      result = cancel_coupon(BcdDWord(value), mode == 4 ? COUPON_ISSUED : COUPON_REDEEMED);
      break;
    default:
      break;
  }
  DataOffset = saved;
  return result;
}

std::string CouponDate(u32 date) {
  char text[16];
  const u32 year = date / 10000, month = date / 100 % 100, day = date % 100;
  if (Option(OPT_TWO_DIGIT_YEAR))
    std::snprintf(text, sizeof text, "%02u-%02u-%02u", day, month, year % 100);
  else
    std::snprintf(text, sizeof text, "%02u-%02u-%04u", day, month, year % 10000);
  return text;
}

// The report of the coupon table: standalone (section 0) its own ticket, report 111; as a
// section of another report its title first. The issued entries, then the redeemed ones,
// one line each: "#", the number in 8 digits, a blank, the date and the amount; a report to
// the PC link also sends each as a record. A Z or C report empties the table (C prints
// nothing).
int Coupon_Report(int section) {
  const u32 saved = DataOffset;
  if (CouponCapacity() == 0) {
    if (section == 0) ErrorNumber.set(ERR_UNKNOWN_REPORT);
    return section == 0 ? 0 : 1;
  }
  const u8 mode = WM_ReportMode.get();
  bool reset = false, clear_only = false;
  const u8 receipt = WM_ReceiptOn.get();
  if (section == 0) {
    reset = mode == 'Z' || LockPosition.get() == LOCK_Z;
    clear_only = mode == 'C';
    PrinterSelection.set(GetSysRepOutFlag());
    WM_ReceiptOn.set(static_cast<u8>(receipt | 1));
    if (ReportStart(REPORT_COUPONS) == 0) {
      WM_ReceiptOn.set(receipt);
      return 0;
    }
  } else {
    reset = (WM_RepFlags.get() & REP_Z) != 0;
    clear_only = (WM_RepFlags.get() & REP_MODE_C) != 0;
  }
  bool stopped = false;
  if (!clear_only) {
    if (section != 0) {
      OutPutStr("Coupon File");
      RepoCharLine('=');
    }
    u32 index = 0;
    for (u8 state : {COUPON_ISSUED, COUPON_REDEEMED}) {
      OutPutStr(state == COUPON_ISSUED ? "Issued Coupons" : "Received Coupons");
      RepoCharLine('-');
      CouponEntry e;
      for (u32 i = 0; i < CouponEntries() && !stopped; ++i) {
        if (ReadCouponEntry(i, e) == 0 || e.state != state) continue;
        char number[12];
        std::snprintf(number, sizeof number, "#%08u", e.number % 100000000u);
        const std::string date = CouponDate(e.date);
        const std::string text = std::string(number) + " " + date;
        Bcd amount;
        DWordBcd(amount, e.amount);
        OutPut(nullptr, text.c_str(), &amount);
        if (mode != 0) {
          SetupComHeader(REPORT_COUPONS);
          CopyDWordComBuf(++index);
          CopyStrComBuf(number);
          CopyStrComBuf(date.c_str());
          CopyDWordComBuf(e.state + 1u);
          CopyAmtComBuf(1, amount);
          SendReportData();
        }
        stopped = CheckBreak(1) != 0;
      }
      if (stopped) break;
    }
  }
  if (!stopped && (reset || clear_only)) write_entries(0);
  if (section == 0) {
    RepoCharLine('=');
    ReportEnd();
    WM_ReceiptOn.set(receipt);
  }
  DataOffset = saved;
  return 1;
}
