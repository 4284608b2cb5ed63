// Hold and recall (see hold.h): the copy of the transaction buffer into the hold area and the
// hold journal, the closing records of a parked sale and the rebuilding of a recalled one, the
// hold key with its summary ticket, the seat opening and the invoice print.
#include "app/engine/hold.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/netprint.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/counters.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/engine/transaction.h"
#include "app/files/clerk.h"
#include "app/files/drawer.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/logo.h"
#include "app/output/print.h"
#include "app/output/screen.h"
#include "app/reports/ejournal.h"
#include "app/reports/totals.h"

namespace {

using u64 = unsigned long long;
constexpr u32 SCAN_CODE_BYTES_MAX = sizeof(Bcd) - 1;   // a scanned code keeps at most 8 digit bytes
constexpr u16 HOLD_HEADER = 6, HOLD_HEADER_FLAGS = 8;  // header bytes without / with option 294
constexpr int TAXES = 8, STLZRS = 8;
constexpr int TAXES_FOUR_TAX_MODE = 7;  // the taxes 1-4 and their shadows 5-7
constexpr u16 PRINT_JOB_TAKEOVER = 0xFFFB;
constexpr u16 SEL_DISPLAYS = PRN_OPERATOR | PRN_CUSTOMER;
constexpr u16 SEL_STYLES = 0x7F00, SEL_DOUBLE_HEIGHT = 0x200, SEL_HOLD_LINE = 0x203;
constexpr int CAP_ON_HOLD = 48, CAP_RECALL = 49;
constexpr int PORT_LOCAL_LAST = 9;  // printer ports above this are printers of another register
constexpr int TRANSACTION_END_HOLD = 4;
constexpr u8 BAL_STATE_FIRST_CHECK = 2;  // guest-check states from here hold a check
constexpr u8 BAL_STATE_SPLIT = 6;
constexpr u8 BAL_STATE_SEAT_A = 4, BAL_STATE_SEAT_B = 5, BAL_STATE_SEAT_OPEN = 8;
constexpr int SEATS_ONE_DIGIT = 9;

// Invoice dialog.
constexpr u8 INVOICE_ENTRY_MAX = 32;
constexpr int INVOICE_COUNTER = 4;
constexpr int CONFIRM_TEXT = 11;  // WaitConfirmation: text entry, left on at the end
constexpr u8 TEXT_ENTRY = 0x01;   // WM_AsciiMode bit

bool sale_open() {
  return WM_TransState.get() != 0;
}

// Scanned-code bytes of a PLU record in the copies: PluCodeLen, at most 8.
u32 code_length() {
  return std::min<u32>(AM_PluCodeLen.get(), SCAN_CODE_BYTES_MAX);
}
bool is_plu(u16 code) {
  return code > CODE_PLU_BASE;
}

u32 usable_hold_size() {
  return Option(OPT_BLOCK_MODE) ? HOLD_AREA_BLOCK_MODE : HOLD_AREA_SIZE;
}

// The scanned code of the PLU at index position `position` (zeros when the index has none);
// the PLU in work is kept.
void scanned_code(u32 position, u8* code, u32 n) {
  const u32 keep_plu = WM_PluNo.get();
  const Bcd keep_code = LoadBcd(WM_PluCode);
  std::memset(code, 0, n);
  if (ReadPluIndex(position) != 0) std::memcpy(code, WM_PluCode.ptr() + 1, n);
  WM_PluNo.set(keep_plu);
  StoreBcd(WM_PluCode, keep_code);
}

// One move of bytes between a record and the hold area or the data memory at `at`, which
// moves on. false when the area refuses it or the data memory ends.
bool move(bool hold, bool read, u32& at, u8* bytes, u32 n) {
  bool done;
  if (hold) {
    done = RWHoldBuf(read ? 1 : 0, at, bytes, n) != 0;
  } else {
    DataOffset = at;
    const u16 moved =
        read ? ReadData(bytes, static_cast<u16>(n)) : WriteData(bytes, static_cast<u16>(n));
    done = moved == n;
  }
  at += n;
  return done;
}

// The running totals the hold line shows: registers 0, 2 and 3 of the sale.
Bcd sale_sum() {
  Bcd total = LoadBcd(WM_SaleAmount);
  BcdAdd(total, LoadBcd(WM_SaleTotal2));
  BcdAdd(total, LoadBcd(WM_SaleAmount3));
  return total;
}

// Appends a record of `code` whose bytes 2-10 are zero; its address, null when full.
u8* store_plain(u16 code) {
  if (TBufStore(code, nullptr, nullptr) == 0) return nullptr;
  return TBufRecord(TBufCount() - 1);
}

// Promotions are counted again for a recalled PLU record (in the scratch record).
void recount_promotion(u16 code) {
  if (AM_ActionCount.get() == 0 || WM_BalState.get() >= BAL_STATE_FIRST_CHECK) return;
  const u8* rec = TRecScratch();
  if (TRec_Flags.has(rec, TREC_FLAG_VOIDED) || (TRec_Zero(0, rec) != 0 && TRec_Zero(1, rec) != 0))
    return;
  const u32 keep_plu = WM_PluNo.get();
  WM_PluNo.set(code - CODE_PLU_BASE);
  if (ReadPlu() != 0 && GetPluDept() != 0 && WM_DeptAction.get() != 0) {
    Bcd qty, price, amount;
    if ((TRec_Flags.get(rec) & TREC_FLAG_NIBBLE) >= TREC_PACKED_NIBBLE)
      GetTRec1(&qty, &price, &amount);
    else
      GetTRec(&qty, &price);
    WM_TaxShift.set(static_cast<u8>(ExtractTaxShift(qty)));
    // The amount the item was sold for, in whole units as the sale booked it: a fractional
    // quantity's product kept with its decimals would give the action a base no item's
    // share adds up to.
    const int level = TRecItemValues(rec, qty, price, amount);
    if (level < 2) {
      CheckDeptTax(1);
      Action_Add(WM_DeptAction.get(), WM_DeptTax.get(), WM_DeptItemizer.get(), amount, qty);
    }
  }
  WM_PluNo.set(keep_plu);
}

// Park or recall by the hold key's rules (see TransactionHold).
void hold_or_recall() {
  const u16 parked = WM_HoldFlags.get();
  if (parked != 0) {
    if (sale_open()) {
      ErrorNumber.set(ERR_STILL_ON_HOLD);
      return;
    }
    if (ProcessHoldBuf(1) == 0) return;
    WM_ClerkNo.set(parked == HOLD_NO_CLERK ? 0 : parked);
    WM_HoldFlags.set(0);
    PrintHoldTotal(0);
    return;
  }
  if (!sale_open()) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  if (WM_NoCount.get() != 0 || WM_ActiveCorr.get() != 0) {
    ErrorNumber.set(ERR_STILL_IN_TRANS);
    return;
  }
  if (ProcessHoldBuf(0) == 0) return;
  const u16 clerk = WM_ClerkNo.get();
  WM_HoldFlags.set(clerk == 0 ? HOLD_NO_CLERK : clerk);
  PrintHoldTotal(1);
}

// The printers a parked ticket leaves out of its end: those of other registers, the slip
// printer where it is the receipt's or journal's, the binary electronic journal.
void thin_parked_printers() {
  u16 sel = PrintersStarted.get();
  if (AM_ClerkIntSlots.get() != 0) sel = static_cast<u16>(sel & ~(PRN_RECEIPT | PRN_SLIP));
  const u8 receipt = Param(P_RECEIPT_PORT), journal = Param(P_JOURNAL_PORT),
           slip = Param(P_SLIP_PORT);
  const bool slip_on = (sel & PRN_SLIP) != 0;
  if (receipt > PORT_LOCAL_LAST || (slip_on && slip == receipt))
    sel = static_cast<u16>(sel & ~PRN_RECEIPT);
  if (journal > PORT_LOCAL_LAST || (slip_on && slip == journal))
    sel = static_cast<u16>(sel & ~PRN_JOURNAL);
  if (slip > PORT_LOCAL_LAST) sel = static_cast<u16>(sel & ~PRN_SLIP);
  if ((AM_EJournalOptions.get() & EJOURNAL_BINARY) != 0 && AM_EJournalSlots.get() != 0)
    sel = static_cast<u16>(sel & ~PRN_EJOURNAL);
  PrintersStarted.set(sel);
}

// The seat's check number in the first factor: the check value with its lowest digit
// replaced by the seat, or with ten seats and more its two lowest digits after setting it to
// two decimals.
void seat_factor(const Bcd& check, int seat) {
  Bcd factor = check;
  if (Param(P_SEATS) <= SEATS_ONE_DIGIT) {
    factor.b[1] = static_cast<u8>((factor.b[1] & 0xF0) | (seat % 10));
  } else {
    BcdRound(factor, 2);
    factor.b[1] = static_cast<u8>(((seat / 10) % 10) << 4 | (seat % 10));
  }
  StoreBcd(WM_ItemQtyBcd, factor);
  WM_Factors.set(0, factor);
  WM_MultiplyCount.set(1);
  CrtCheckEntry();
}

int run_table_key() {
  KeyCode.set(CODE_BALF_FIRST);
  ProcessKey();
  return PendingError(ErrorNumber.get()) == 0 ? 1 : 0;
}

// One line of the invoice dialog: 1 answered, 0 the dialog was left.
int invoice_line(int prompt, u16 code, u16 record) {
  const std::string text(TmMessage(prompt));
  for (;;) {
    if (WaitConfirmation(CONFIRM_TEXT, code, text.c_str(), nullptr) == 0) return 0;
    const u8 length = WM_EntryLen.get();
    if (length > INVOICE_ENTRY_MAX) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      continue;
    }
    if (length != 0) {
      GetEntry();
      ProcessDNumber(0, record);
      return 1;
    }
    // No entry: the prompt itself is the line.
    if (u8* rec = store_plain(TREC_MESSAGE); rec != nullptr)
      TRec_Tag.set(rec, static_cast<u8>(prompt));
    if ((PrinterSelection.get() & (PRN_EJOURNAL | PRN_JOURNAL)) != 0) OutPutStr(text.c_str());
    WM_EntryAlpha.set(1);
    ProcessDNumber(0, TREC_TERMINAL_NUMBER);
    return 1;
  }
}

}  // namespace

// --- The copies --------------------------------------------------------------------------------

int RWHoldBuf(int read, u32 offset, u8* buffer, u32 n) {
  const u32 usable = usable_hold_size();
  if (BufPtr == nullptr || offset > usable || n > usable - offset) return 0;
  u8* area = BufPtr + HOLD_AREA_OFFSET + offset;
  if (read != 0)
    std::memcpy(buffer, area, n);
  else
    std::memcpy(area, buffer, n);
  return 1;
}

int RW_TBuf(int mode, u32 offset, int n) {
  const bool hold = mode == 0 || mode == 1;
  const bool read = mode == 1 || mode == 101 || mode == 201;
  const bool slots = mode == 200 || mode == 201;
  if (!hold && mode != 100 && mode != 101 && !slots) return 0;
  if (n < 0 || n > TBUF_CAPACITY) return 0;
  const u32 length = code_length();
  const bool with_codes = length != 0 && (slots || Option(OPT_DEFERRED_PLU_INDEX));
  if (hold && !with_codes) {
    const u32 bytes = TREC_SIZE * static_cast<u32>(n);
    return n == 0 || RWHoldBuf(read ? 1 : 0, offset, TBufRecord(0), bytes) != 0 ? 1 : 0;
  }
  const u32 size = TRecCopySize();
  u32 at = offset;
  for (int i = 0; i < n; ++i) {
    u8* rec = TBufRecord(i);
    u8 code[SCAN_CODE_BYTES_MAX] = {};
    if (read) {
      if (!move(hold, true, at, rec, size)) return 0;
      std::memset(rec + size, 0, TREC_SIZE - size);
      const bool plu = with_codes && is_plu(TRecCode(rec));
      if (plu || (slots && length != 0)) {
        if (!move(hold, true, at, code, length)) return 0;
        // The record follows its PLU to where the code index has it now.
        if (plu) TRecSetCode(rec, CheckScanPlu(code));
      }
    } else {
      if (!move(hold, false, at, rec, size)) return 0;
      const u16 c = TRecCode(rec);
      const bool plu = with_codes && is_plu(c);
      if (plu) scanned_code(c - CODE_PLU_BASE, code, length);
      if ((plu || (slots && length != 0)) && !move(hold, false, at, code, length)) return 0;
    }
  }
  return 1;
}

// --- Park and recall ---------------------------------------------------------------------------

int StoreTransaction() {
  const u16 count = WM_TBufCount.get();
  auto fail = [&] {
    WM_TBufCount.set(count);
    return 0;
  };
  const Bcd items = LoadBcd(WM_SaleTotal1), amount = LoadBcd(WM_SaleAmount);
  if (TBufStore(TREC_PARKED_TOTALS, &items, &amount) == 0) return fail();
  const u8 level = WM_PriceLevel.get(), mask = WM_TaxMask.get(), order = WM_OrderFlag.get();
  if (level != 0 || mask != 0 || order != 0) {
    u8* rec = store_plain(static_cast<u16>(CODE_LEVEL_BASE + level));
    if (rec == nullptr) return fail();
    TRec_LevelTaxMask.set(rec, mask);
    TRec_LevelOrderFlag.set(rec, order);
  }
  const Bcd amount3 = LoadBcd(WM_SaleAmount3), amount2 = LoadBcd(WM_SaleTotal2);
  if (TBufStore(TREC_PARKED_LAST, &amount3, nullptr) == 0 ||
      TBufStore(TREC_PARKED_LAST - 1, &amount2, nullptr) == 0)
    return fail();
  // The taxable amounts go with a sale in tender too: its included taxes were booked at its
  // first tender, and the end of the sale prints them, a cancel takes them back, from these.
  const int taxes =
      Option(OPT_FOUR_TAXES) ? TAXES_FOUR_TAX_MODE : std::min<int>(AM_TaxCount.get(), TAXES);
  for (int i = 0; i < taxes; ++i) {
    const Bcd tax = WM_TaxableQty.get(i), taxable = WM_Taxable.get(i);
    if (BcdCheckZero(tax) == 0 && BcdCheckZero(taxable) == 0) continue;
    if (TBufStore(static_cast<u16>(TREC_TAX_BASE + 1 + i), &tax, &taxable) == 0) return fail();
  }
  const int stlzrs = std::min<int>(AM_STlzrCount.get(), STLZRS);
  for (int i = 0; i < stlzrs; ++i) {
    const Bcd action = WM_STlzrQty.get(i), sum = WM_STlzrAmt.get(i);
    if (BcdCheckZero(action) == 0 && BcdCheckZero(sum) == 0) continue;
    if (TBufStore(static_cast<u16>(TREC_STLZR_BASE + 1 + i), &action, &sum) == 0) return fail();
  }
  if (WM_SaleMode.get() != 0) {
    const Bcd total = LoadBcd(WM_SaleTotal);
    if (TBufStore(TREC_PARKED_FIRST, &total, nullptr) == 0) return fail();
  }
  const int stored = TBufCount();
  WM_TBufCount.set(count);
  return stored;
}

int RecallTransaction(int n) {
  n = std::clamp(n, 0, static_cast<int>(TBUF_CAPACITY));
  WM_TBufCount.set(0);
  ResetTransTotals();
  for (u8* state :
       {WM_BalUpdate.ptr(), WM_PercentFlags.ptr(), WM_SaleMode.ptr(), WM_TicketCopy.ptr(),
        WM_EndorseFlag.ptr(), WM_SplitState.ptr(), WM_InvoiceMode.ptr(), WM_ForeignCurr.ptr(),
        WM_TaxMask.ptr(), WM_OrderFlag.ptr()})
    *state = 0;
  POS_Subtotal();
  WM_ClerkNo.set(WM_TicketClerk.get());
  WM_SalPerNo.set(WM_TicketSalPer.get());
  GetZones(TBufRecord(1) + 2);

  bool found = false;
  for (int i = TBufSeatStart(); i < n; ++i) {
    std::memcpy(TRecScratch(), TBufRecord(i), TREC_SIZE);
    const u8* rec = TRecScratch();
    const u16 code = TRecCode(rec);
    if (code == TREC_PARKED_TOTALS) {
      Bcd items, amount;
      GetTRec(&items, &amount);
      StoreBcd(WM_SaleTotal1, items);
      StoreBcd(WM_SaleAmount, amount);
      if (!found) WM_TBufCount.set(static_cast<u16>(i));
      found = true;
    } else if (code >= TREC_PARKED_FIRST && code <= TREC_PARKED_LAST) {
      const Bcd value = LoadBcd(rec + 2);
      if (code == TREC_PARKED_LAST)
        StoreBcd(WM_SaleAmount3, value);
      else if (code == TREC_PARKED_LAST - 1)
        StoreBcd(WM_SaleTotal2, value);
      else {
        StoreBcd(WM_SaleTotal, value);
        WM_SaleMode.set(1);
      }
    } else if (TRecInRange(code, TREC_TAX_BASE, 20)) {
      Bcd tax, taxable;
      GetTRec(&tax, &taxable);
      WM_TaxableQty.set(code - TREC_TAX_BASE - 1, tax);
      WM_Taxable.set(code - TREC_TAX_BASE - 1, taxable);
    } else if (TRecInRange(code, TREC_STLZR_BASE, 19)) {
      Bcd action, sum;
      GetTRec(&action, &sum);
      WM_STlzrQty.set(code - TREC_STLZR_BASE - 1, action);
      WM_STlzrAmt.set(code - TREC_STLZR_BASE - 1, sum);
    } else if (code >= CODE_LEVEL_BASE && code < CODE_LEVEL_BASE + 100) {
      WM_PriceLevel.set(static_cast<u8>(code - CODE_LEVEL_BASE));
      WM_TaxMask.set(TRec_LevelTaxMask.get(rec));
      WM_OrderFlag.set(TRec_LevelOrderFlag.get(rec));
    } else if (is_plu(code)) {
      recount_promotion(code);
    }
  }

  if (Option(OPT_LEVEL_RETURNS)) WM_PriceLevel.set(Param(P_PRICE_LEVEL));
  if (Option(OPT_TAX_MASK_ONCE) && !Option(OPT_SALE_TAX_SHIFT)) WM_TaxMask.set(0);
  if (Option(OPT_ITEM_LEVEL_RETURNS)) WM_PriceLevelItem.set(0);
  const int count = TBufCount();
  if (count == 0) return 0;

  WM_TransState.set(1);
  // What the sale posted before it was parked counted it already.
  TBufMarkCounted(POST_MARK_COUNTED);
  WM_SingleItem.set(1);
  WM_CrtMode.set(CRT_BROWSE);
  WM_CrtSelect.set(static_cast<u16>(
      count - TBUF_FIRST_ITEM <= V_Crt_Tlines ? TBUF_FIRST_ITEM : count - V_Crt_Tlines));
  CrtTransaction(0);
  if (WM_SaleMode.get() != 0) return count;
  WM_UpdateMode.set(Option(OPT_UPDATE_MODE) ? 1 : 0);
  const u16 kind = WM_TicketBalKind.get();
  if (kind != 0 && WM_BalState.get() != BAL_STATE_SPLIT) CheckBalUpdate(0, kind);
  return count;
}

int ProcessHoldBuf(int mode) {
  const bool flags = Option(OPT_HANDHELD_PARKS);
  const u32 header = flags ? HOLD_HEADER_FLAGS : HOLD_HEADER;
  const u32 split_at = header - 3, count_at = header - 2;
  u8 head[HOLD_HEADER_FLAGS] = {};
  if (mode == 0) {
    const int n = StoreTransaction();
    if (n == 0) return 0;
    StoreLe<u16>(head, PrintersStarted.get());
    head[2] = WM_BalState.get();
    if (flags) StoreLe<u16>(head + 3, WM_TransFlags.get());
    head[split_at] = WM_SplitState.get();
    StoreLe<u16>(head + count_at, static_cast<u16>(n));
    if (RWHoldBuf(0, 0, head, header) == 0 || RW_TBuf(0, header, n) == 0) {
      // Too big for the area: the sale stays open, its closing records behind its count.
      ErrorNumber.set(ERR_TBUF_FULL);
      return 0;
    }
    return 1;
  }
  if (RWHoldBuf(1, 0, head, header) == 0) return 0;
  PrinterSelection.set(LoadLe<u16>(head));
  PrintersStarted.set(0);
  if (StartPrinters(0) == 0) return 0;
  WM_BalState.set(head[2]);
  if (flags) WM_TransFlags.set(LoadLe<u16>(head + 3));
  WM_SplitState.set(head[split_at]);
  const int n = LoadLe<u16>(head + count_at);
  if (n > TBUF_CAPACITY || RW_TBuf(1, header, n) == 0 || RecallTransaction(n) == 0) {
    WM_HoldFlags.set(0);
    return 0;
  }
  PrinterSelection.set(static_cast<u16>(PrinterSelection.get() & ~PRN_SCREEN));
  return 1;
}

void PrintHoldTotal(int parked) {
  if (parked != 0) {
    PrinterSelection.set(static_cast<u16>(PrintersStarted.get() & ~SEL_DISPLAYS));
    PrintCharLine('-');
    StoreCharLine('-');
    PrinterSelection.set(PrintersStarted.get());
  }
  const u16 s = PrinterSelection.get();
  const u16 plain = static_cast<u16>(s & ~(SEL_STYLES | PRN_FORCE_SLIP | SEL_DISPLAYS));
  PrinterSelection.set(plain);
  if (parked == 0) {
    const bool read = ReadClerk() != 0;
    WM_InvoiceMode.set(read && (WM_ClerkStatus.get() & CLERK_TRAINING) != 0 ? 1 : 0);
    if (read && (Option(OPT_CLERK_CHANGE_IN_SALE) || Option(OPT_CLERK_FIXED_IN_SALE)))
      OutPutStr(std::string(WM_ClerkName.text()).c_str());
  }
  Bcd items = ZERO;
  if (WM_SaleMode.get() == 0) {
    StoreBcd(WM_SaleTotal, sale_sum());
    items = LoadBcd(WM_SaleTotal1);
  }
  const Bcd total = LoadBcd(WM_SaleTotal);
  u16 line_sel = static_cast<u16>(PrinterSelection.get() | SEL_HOLD_LINE);
  if (Option(OPT_GRAND_TOTAL_RULES)) line_sel = static_cast<u16>(line_sel & ~SEL_DOUBLE_HEIGHT);
  PrinterSelection.set(line_sel);
  const std::string caption(TmCaption(parked != 0 ? CAP_ON_HOLD : CAP_RECALL));
  const bool with_items = BcdCheckZero(items) != 0 && !Option(OPT_NO_ITEM_COUNT);
  OutPut(with_items ? &items : nullptr, caption.c_str(), &total);
  if ((line_sel & PRN_JOURNAL) != 0 && Param(P_JOURNAL_PORT) > PORT_LOCAL_LAST &&
      Param(P_JOURNAL_TYPE) != 0) {
    // The journal of another register gets the line as a ticket of its own.
    PrinterSelection.set(PRN_JOURNAL);
    NetBufMarker(NET_JOB_OPEN, DEST_JOURNAL);
    JournalStart();
    OutPut(with_items ? &items : nullptr, caption.c_str(), &total);
    PrintInfo(0, TBufRecord(1), TBufRecord(0));
    JournalEnd(0);
    NetBufMarker(NET_JOB_END, 0);
  }
  PrinterSelection.set(s);
  if (parked != 0) {
    TBufStore(TREC_PARKED_TOTALS, &items, &total);
    thin_parked_printers();
    TransactionEnd(TRANSACTION_END_HOLD);
    if (WM_TicketCopy.get() == 0) WM_TicketCopy.set(1);
  } else if (WM_SaleMode.get() != 0) {
    PrinterSelection.set(static_cast<u16>(s & ~SEL_DISPLAYS));
    PrintCharLine('-');
  }
}

void TransactionHold(int form) {
  if (form == 0) {
    if (Option(OPT_HANDHELD_PARKS) || AM_ClerkIntSlots.get() != 0) {
      ErrorNumber.set(ERR_INVALID_FUNCTION);
      return;
    }
    if (WM_EntryLen.get() != 0 || WM_MultiplyCount.get() != 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    hold_or_recall();
    return;
  }
  ClearEntry();
  WM_MultiplyCount.set(0);
  // A takeover prints nothing of the parked sale; the print job is put back on every path.
  const u16 job = WM_PrintJob.get();
  if (WM_HoldFlags.get() == 0) WM_PrintJob.set(PRINT_JOB_TAKEOVER);
  hold_or_recall();
  WM_PrintJob.set(job);
}

// --- The hold journal ----------------------------------------------------------------------------

int RW_TJournal(int read) {
  const u32 capacity = AM_HoldJournalSize.get();
  if (capacity == 0) {
    const u8 ej = AM_EJournalOptions.get();
    if (read != 0 && Option(OPT_DEFERRED_PLU_INDEX) && AM_PluCodeLen.get() != 0 &&
        (ej & EJOURNAL_BINARY) != 0 && AM_EJournalSlots.get() != 0 &&
        (ej & EJOURNAL_SCAN_CODE) != 0)
      ReadBinJournal(0, 0);
    return 1;
  }
  // The journal lies inside the used data memory, its slots as long as they can be.
  const u64 slot = TRecCopySize() + code_length();
  const u32 base = AM_HoldJournalBase.get();
  const u64 end = u64{base} + 2 + slot * std::min<u64>(capacity, TBUF_CAPACITY);
  if (base == 0 || end > std::min<u64>(AM_DataMemSize.get(), DATA_MEM_SIZE)) return 1;
  DataOffsetGuard keep;
  u8 count_bytes[2];
  if (read == 0) {
    const int count = TBufCount();
    StoreLe<u16>(count_bytes, static_cast<u16>(static_cast<u32>(count) > capacity ? 0 : count));
    DataOffset = base;
    WriteData(count_bytes, 2);
    const int n = LoadLe<u16>(count_bytes);
    if (n >= 1) RW_TBuf(100, base + 2, n);
    return 1;
  }
  DataOffset = base;
  ReadData(count_bytes, 2);
  const int n = LoadLe<u16>(count_bytes);
  if (n >= 1 && n <= TBUF_CAPACITY && static_cast<u32>(n) <= capacity &&
      RW_TBuf(101, base + 2, n) != 0)
    WM_TBufCount.set(static_cast<u16>(n));
  return 1;
}

// --- Seats and invoices ----------------------------------------------------------------------

int OpenSeat(int seat) {
  const u16 kind = WM_TicketBalKind.get();
  const u16 check = WM_TicketBalNo.get();
  const u16 number = static_cast<u16>(check + seat - 1);
  const u8 state = WM_BalState.get();
  if (state != BAL_STATE_SEAT_A && state != BAL_STATE_SEAT_B && state != BAL_STATE_SEAT_OPEN) {
    const int count = TBufCount();
    const u8* last = count > TBUF_FIRST_ITEM ? TBufRecord(count - 1) : nullptr;
    const bool after_seat = last != nullptr && TRecCode(last) == TREC_SEAT;
    if (WM_SingleItem.get() != 0 && !after_seat) {
      TransactionSubt(1);
      ResetTransTotals();
    } else if (after_seat) {
      const u16 previous = static_cast<u16>(check + LoadLe<u16>(last + 3) - 1);
      WM_BalKind.set(kind);
      WM_BalTotNo.set(previous);
      if (ReadBalTot(2) != 0 && (WM_BalStatus.get() & 0x10) == 0) {
        ResetBalTot(kind, previous);
        NetworkCmdBal(kind, previous, 'R');
      } else {
        NetworkCmdBal(kind, previous, 'C');
      }
    }
    StoreSeat(seat);
    NetworkCmdBal(kind, number, 'O');
    return 1;
  }
  WM_BalKind.set(kind);
  WM_BalTotNo.set(check);
  if (ReadBalTot(1) == 0) return 0;
  const Bcd value = LoadBcd(WM_BalNumber);
  if (state == BAL_STATE_SEAT_OPEN && run_table_key() == 0) return 0;
  seat_factor(value, seat);
  const u16 clerk = WM_ClerkNo.get(), salper = WM_SalPerNo.get();
  const u8 level = WM_PriceLevel.get(), mask = WM_TaxMask.get(), layout = WM_KbLayout.get();
  const int result = run_table_key();
  if (state == BAL_STATE_SEAT_OPEN) return result;
  WM_BalKind.set(TREC_TABLE);
  WM_BalTotNo.set(check);
  ReadBalTot(1);
  WM_ClerkNo.set(clerk);
  WM_SalPerNo.set(salper);
  WM_PriceLevel.set(level);
  WM_TaxMask.set(mask);
  WM_KbLayout.set(layout);
  seat_factor(value, seat);
  return run_table_key();
}

void GetInvoiceName() {
  RW_TJournal(1);
  const bool journal_form = Option(OPT_COPY_INVOICE_2) || Option(OPT_COPY_INVOICE_3);
  if (journal_form && StoreCharLine(' ') == 0) return;
  // The three lines of the invoice dialog are the messages "THIS IS NOT AN" and the two after it.
  if (!TmMessage(MSG_NOT_AN).empty()) {
    const int before = TBufCount();
    const u16 code = KeyCode.get();
    const bool typed_first = !Option(OPT_COPY_INVOICE_3);
    PrinterSelectionGuard keep;
    PrinterSelection.set(journal_form ? PRN_SCREEN | PRN_EJOURNAL | PRN_JOURNAL : PRN_SCREEN);
    if (typed_first) {
      WM_AsciiMode.set(static_cast<u8>(WM_AsciiMode.get() | TEXT_ENTRY));
      ReDrawKey();
    }
    const int order[3] = {typed_first ? 0 : 2, typed_first ? 1 : 0, typed_first ? 2 : 1};
    const u16 records[3] = {TREC_OFFICIAL_RECEIPT, TREC_NOT_AN, TREC_SERVES_AS};
    bool finished = true;
    for (int k = 0; k < 3 && finished; ++k)
      finished = invoice_line(MSG_NOT_AN + order[k], code, records[k]) != 0;
    ClearEntry();
    if (!finished) WM_TBufCount.set(static_cast<u16>(before));
    WM_AsciiMode.set(static_cast<u8>(WM_AsciiMode.get() & ~TEXT_ENTRY));
    ReDrawKey();
    KeyCode.set(code);
    if (!finished) return;
  }
  KeyCode.set(0);
  WM_ActiveCorr.set(0);
  WM_NoCount.set(0);
  if (!Option(OPT_SLOT4_6_DIGITS) && WM_InvoiceMode.get() == 0)
    WM_BillCounter.set(static_cast<u16>(RWCounter(2, INVOICE_COUNTER, 0)));
  if (journal_form) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(PRN_EJOURNAL | PRN_JOURNAL);
    PrintInvoiceNo(WM_BillCounter.get());
    return;
  }
  InCrementReceiptCount(0);
  PrintTicketCopy();
}
