// Guest checks moving: the items of a check sent to the PC link as the records of a backup
// (files 236-241), a check moved or copied onto another one, and the transfer key that
// moves the check of the sale onto another check (function types 4 and 12), and the hand-over of
// a clerk's open checks to another clerk (type 8).
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "app/comm/comm.h"
#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/hw_mlinux.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/lx_jctl.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/pcfiles.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/error.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/engine/transaction.h"
#include "app/files/clerk.h"
#include "app/engine/depart.h"
#include "app/engine/recfile.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/files/tax.h"
#include "app/files/tender.h"
#include "app/guest/bbuffer.h"
#include "app/reports/fip_record.h"
#include "app/guest/guest.h"
#include "app/output/print.h"

namespace {

// The fiscal printer's refusal of a moved check's invoice, shown once the move has ended.
u16 invoice_error = 0;

constexpr u32 TEXT_RECORDS = BBUF_TEXT_MAX / 8 + 1;
constexpr u32 ITEM_PART = 2;  // the part number of an item record

// One item as the full backup's part 2: the code (a PLU by its code while PLUs are kept by
// code), the flag byte, the quantity and the price as their digits.
void send_item(int file, const u8* slot) {
  u8 rec[TREC_SIZE] = {};
  std::memcpy(rec, slot, TRecCopySize());
  WM_ComLength.set(0);
  CopyDWordComBuf(static_cast<u32>(file));
  CopyDWordComBuf(WM_BalTotNo.get());
  CopyDWordComBuf(ITEM_PART);
  const u16 code = TRecCode(rec);
  if (AM_PluCodeLen.get() != 0 && code > CODE_PLU_BASE && ReadPluIndex(code - CODE_PLU_BASE) != 0)
    CopyBcdComBuf(LoadBcd(WM_PluCode));
  else
    CopyDWordComBuf(code);
  CopyDWordComBuf(TRec_Flags.get(rec));
  Bcd quantity, price;
  TRec_RW(0, quantity, rec);
  TRec_RW(1, price, rec);
  CopyDWordComBuf(BcdDWord(quantity));
  CopyDWordComBuf(BcdDWord(price));
  SendReportData();
}

}  // namespace

void BBufTransfer(int mode, int file) {
  if (mode != 0 || file < PCFILE_BACKUP_SHORT_FIRST || file > PCFILE_BACKUP_FULL_LAST) return;
  const bool full = file >= PCFILE_BACKUP_FULL_FIRST;
  // A text modifier goes to a short backup whole: its first record and the continuation
  // records behind it.
  u8 text[TEXT_RECORDS * TREC_SIZE] = {};
  u32 pieces = 0;
  const auto flush = [&] {
    if (pieces != 0) BBufBackupSend(file, text, pieces);
    pieces = 0;
    return PendingError(ErrorNumber.get()) != ERR_COMM_TIMEOUT;
  };
  BBufChain chain(WM_BalFirstBlock.get());
  while (chain.Next()) {
    const u8* slot = chain.Record();
    const u8 flags = TRec_Flags.get(slot);
    const bool is_text = !full && TRecCode(slot) > CODE_MODI_BASE &&
                         TRecCode(slot) < CODE_DEPT_BASE && (flags & BBUF_MODI_TEXT) != 0;
    if (is_text && (flags & BBUF_TEXT_MORE) != 0) {
      if (pieces != 0 && pieces < TEXT_RECORDS)
        std::memcpy(text + pieces++ * TREC_SIZE, slot, TRecCopySize());
      continue;
    }
    if (!flush()) return;
    if (is_text) {
      std::memset(text, 0, sizeof text);
      std::memcpy(text, slot, TRecCopySize());
      pieces = 1;
      continue;
    }
    if (TRec_Zero(0, slot) != 0 && TRec_Zero(1, slot) != 0) continue;  // a record cleared
    u8 rec[TREC_SIZE] = {};
    std::memcpy(rec, slot, TRecCopySize());
    if (!full && TRecCode(rec) == TREC_TOTAL) {
      // The total travels with the check's closing part: its quantity from the scratch record.
      std::memcpy(TRecScratch(), rec, TREC_SIZE);
      continue;
    }
    if (full)
      send_item(file, rec);
    else
      BBufBackupSend(file, rec, 1);
    if (PendingError(ErrorNumber.get()) == ERR_COMM_TIMEOUT) return;
  }
  flush();
}

namespace {

constexpr u16 SEL_STYLE = 0x0F00;
constexpr u16 TRANS_FLAGS_CHECK = 0x0F00;
constexpr u16 BALF_ENDORSE_AFTER = 0x0200;  // option word 2 bit 9: endorsement after a transfer
constexpr u16 BALF_BILL_AFTER = 0x1000;     // option word 2 bit 12: the ticket again as a bill
constexpr u8 ENDORSE_CHECK = 2;

// The first call: the transfer of the sale's check is marked (state 4).
void mark_transfer(u16 kind) {
  const u16 sale_kind = WM_TicketBalKind.get();
  if (sale_kind == 0 || WM_BalState.get() != BSTATE_OPEN) {
    ErrorNumber.set(ERR_ENTER_BALANCE);
    return;
  }
  if (WM_MultiplyCount.get() != 0 || WM_ActiveCorr.get() != 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  if (CheckBalClerk(1, sale_kind) == 0) return;
  if (kind != 0 && kind != sale_kind) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  const u8 function = WM_BalFNo.get();
  SetLastSeat();
  const u16 number = WM_TicketBalNo.get();
  if (!LoadBalTot(sale_kind, number) || !BalIsOpen()) {
    ErrorNumber.set(ERR_BALANCE_NOT_OPEN);
    return;
  }
  if (NetworkCmdBal(sale_kind, number, 'N') != 0) return;
  WM_BalFNo.set(function);
  ReadBalF();
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>(PrintersStarted.get() & ~SEL_STYLE));
    OutPutStr(std::string(WM_BalFName.text()).c_str());
  }
  WM_BalState.set(BSTATE_TRANSFER);
  WM_TBufCount.set(static_cast<u16>(TBufSeatStart()));
  ResetTransTotals();
  TBufStore(static_cast<u16>(CODE_BALF_BASE + function), nullptr, nullptr);
}

// The second call: the sale's check moves onto check `number` of `kind`.
void perform_transfer(u16 kind) {
  const u16 source_kind = WM_TicketBalKind.get(), source = WM_TicketBalNo.get();
  if (kind != source_kind && CheckBalUpdate(1, kind) != CheckBalUpdate(1, source_kind)) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  const Bcd typed = LoadBcd(WM_ItemQtyBcd);
  if (OpenBalance(1, kind, typed) == 0) return;
  const u16 target = WM_BalTotNo.get();
  const bool target_open = BalIsOpen();
  const bool same = kind == source_kind && target == source;
  // The function that started the transfer: its record opens the seat's part.
  u8* start = TBufRecord(TBufSeatStart());
  const u16 start_code = start != nullptr ? TRecCode(start) : 0;
  const u8 function = TRecInRange(start_code, CODE_BALF_BASE, 200)
                          ? static_cast<u8>(start_code - CODE_BALF_BASE)
                          : WM_BalFNo.get();
  // A handheld's move marks the seat with a function number of its own, which this register
  // need not have: the move then goes on without that function's rules and totals.
  WM_BalFNo.set(function);
  const bool counted = ReadBalF() != 0;
  if (counted && !same && WM_BalFFuncType.get() == BFT_TRANSFER_FREE &&
      target_open) {
    ErrorNumber.set(ERR_BALANCE_USED);
    return;
  }
  if (NetworkCmdBal(source_kind, source, 'N') != 0 || NetworkCmdBal(kind, target, 'N') != 0) return;
  if (!LoadBalTot(source_kind, source)) {
    ErrorNumber.set(ERR_INVALID_BALANCE);
    return;
  }
  Bcd moved = LoadBcd(WM_BalTotal);
  LoadBalTot(kind, target);
  if (!same && CheckBalLimit(4) == 0) return;
  LoadBalTot(kind, target);
  if (TransferBalFromTo(0, source_kind, source) == 0) moved = ZERO;
  LoadBalTot(kind, target);
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>(PrintersStarted.get() & ~SEL_STYLE));
    PrintBalTot(1);
  }
  WM_BalFNo.set(function);
  WM_ItemRegisters.fill(0);
  StoreBcd(WM_ItemReg1, ONE);
  StoreBcd(WM_ItemAmount, moved);
  if (counted && ReadBalF() != 0) AddBalFTotal();
  if (start != nullptr && start_code == CODE_BALF_BASE + function) {
    Bcd one = ONE;
    TRec_RW(100, one, start);
    TRec_RW(101, moved, start);
  }
  if (TBufStore(TREC_CHECK, nullptr, nullptr) != 0) {
    u8* rec = TBufRecord(TBufCount() - 1);
    TRec_CheckKind.set(rec, kind);
    TRec_CheckNumber.set(rec, target);
  }
  if (kind != source_kind && BalOrderDate(2, source_kind, nullptr) == 0) {
    LoadBalTot(kind, target);
    BalOrderDate(3, kind, &moved);
  }
  // The ticket names the check the sale now belongs to.
  TRecSetCode(TBufRecord(2), kind);
  WM_TicketBalNo.set(target);
  // The other registers move their copy too: the items go with it.
  if (!same) NetworkCmdBal(source_kind, source, 'T');
  NetworkCmdBal(kind, target, 'C');
  TransactionEnd(7);
  if (invoice_error != 0) ErrorNumber.set(std::exchange(invoice_error, u16{0}));
  WM_BalFNo.set(function);
  const u16 word = counted && ReadBalF() != 0 ? WM_BalFType.get() : 0;
  if ((word & (BALF_ENDORSE_AFTER | BALF_BILL_AFTER)) != 0) {
    if ((word & BALF_ENDORSE_AFTER) != 0) WM_EndorseFlag.set(ENDORSE_CHECK);
    if ((word & BALF_BILL_AFTER) != 0) WM_BillCounter.set(BILL_WITHOUT_NUMBER);
    PrintTransaction(0);
  }
  POS_RamSave();
  if (Option(OPT_FTP_AFTER_SALE)) {
    J_Controller(0xFFFF);
    if (TBufCount() != 0) FTP_Transfer(0xFFFF);
  }
}

// With option 494 a check that takes a moved check over loses its bill mark: the moved
// items have not been billed yet.
void unmark() {
  if (Option(OPT_TRANSFER_UNMARKS))
    WM_BalStatus.set(static_cast<u8>(WM_BalStatus.get() & ~BAL_STATUS_MARKED));
}

}  // namespace

namespace {

// What the fiscal printer's invoice of a moved check uses of the work memory: the check in
// work, the records read for the names, the item registers, the scratch record, the entry
// and the print selection, all as they were afterwards.
class KeepBalanceState {
 public:
  KeepBalanceState()
      : kind_(WM_BalKind.get()), number_(WM_BalTotNo.get()), state_(WM_BalState.get()),
        tender_no_(WM_TenderNo.get()), entry_len_(WM_EntryLen.get()), dept_(DeptFile),
        plu_(PluFile), tender_(TenderFile) {
    WM_BalTotRec.store(bal_.data());
    WM_ItemRegisters.store(items_.data());
    std::memcpy(scratch_.data(), TRecScratch(), TREC_SIZE);
  }
  ~KeepBalanceState() {
    WM_BalTotRec.load(bal_.data());
    WM_BalKind.set(kind_);
    WM_BalTotNo.set(number_);
    WM_BalState.set(state_);
    WM_TenderNo.set(tender_no_);
    WM_EntryLen.set(entry_len_);
    WM_ItemRegisters.load(items_.data());
    std::memcpy(TRecScratch(), scratch_.data(), TREC_SIZE);
  }
  KeepBalanceState(const KeepBalanceState&) = delete;
  KeepBalanceState& operator=(const KeepBalanceState&) = delete;

 private:
  std::array<u8, WM_BalTotRec.size> bal_{};
  std::array<u8, WM_ItemRegisters.size> items_{};
  std::array<u8, TREC_SIZE> scratch_{};
  u16 kind_, number_;
  u8 state_, tender_no_, entry_len_;
  PrinterSelectionGuard selection_;
  KeepRecord dept_, plu_, tender_;
};

constexpr int CAP_KIND_NUMBER = 37;  // "Table #", "Room #", "Account #"
constexpr u8 FIP_TENDER = 1;

std::string check_name(u16 kind, u16 number) {
  return std::string(TmCaption(CAP_KIND_NUMBER + (kind - TREC_TABLE))) + " " +
         std::to_string(number);
}

// The item in the scratch record sold on the fiscal printer: its department (a PLU's own),
// quantity and unit price put into work as the sale has them.
bool sell_item(u16 code) {
  Bcd qty, price, amount;
  if (TRecPacked(TRecScratch()) != 0)
    GetTRec1(&qty, &price, &amount);
  else
    GetTRec(&qty, &price);
  ExtractTaxShift(qty);
  ExtractPriceLevel(price);
  if (code > CODE_PLU_BASE) {
    WM_PluNo.set(static_cast<u32>(code - CODE_PLU_BASE));
    if (ReadPlu() == 0) return false;
    GetPluDept();
  } else {
    WM_DeptNo.set(static_cast<u16>(code - CODE_DEPT_BASE));
    if (ReadDept() == 0) return false;
  }
  StoreBcd(WM_ItemReg1, qty);
  StoreBcd(WM_ItemPriceBcd, price);
  return FIP_ItemProcessing(code, 0) != 0;
}

// The moved check's items (departments and PLUs) sold on the fiscal printer one by one, and
// the receipt paid there with tender 1. false when the printer refused a step.
bool fiscal_receipt(u16 first) {
  BBufChain chain(first);
  while (chain.Next()) {
    BBufToScratch(chain.Record());
    const u16 code = TRecCode(TRecScratch());
    if (code > CODE_DEPT_BASE && !sell_item(code)) return false;
  }
  WM_TenderNo.set(FIP_TENDER);
  if (ReadTender() == 0) return false;
  return FIP_TenderProcessing(0, 0, ZERO, ZERO) != 0;
}

}  // namespace

int PrintTransferTableInvoice(u16 kind, u16 number, u16 first, const Bcd& moved,
                              const Bcd& target_total) {
  const u16 target_kind = WM_BalKind.get(), target = WM_BalTotNo.get();
  if (FIP_Port() == 0 || (target_kind != TREC_ROOM_CHECK && target_kind != TREC_ACCOUNT) ||
      !Option(OPT_FIP_TRANSFER_INVOICE) || !Option(OPT_FISCAL_ROUTING))
    return 1;
  const KeepBalanceState keep;
  WM_EntryLen.set(0);
  PrinterSelection.set(PRN_FISCAL);
  // A target that books its sales only when it is paid gets the account print: its receipt
  // comes with its payment. Any other target has booked the moved sale now.
  std::string own(reinterpret_cast<const char*>(WM_BalName1.ptr()), WM_BalName1.size);
  own.erase(own.find_last_not_of(std::string(" \0", 2)) + 1);
  if (own.empty()) own = check_name(target_kind, target);
  const bool done =
      CheckBalUpdate(1, target_kind) != 0
          ? Prn_Balance_Account_FIP(check_name(kind, number), moved, own, target_total) != 0
          : fiscal_receipt(first);
  if (!done) FIP_Error();
  return done ? 1 : 0;
}

int TransferBalFromTo(int mode, u16 kind, u16 number) {
  const u16 target_kind = WM_BalKind.get(), target = WM_BalTotNo.get();
  if (target_kind == kind && target == number) return 0;
  if (!LoadBalTot(kind, number)) return 0;
  const Bcd moved = LoadBcd(WM_BalTotal);
  u8 source_status[WM_BalStatusBytes.size];
  std::memcpy(source_status, WM_BalStatusBytes.ptr(), sizeof source_status);
  std::array<Bcd, 4> source_totals{};
  for (std::size_t p = 0; p < source_totals.size(); ++p) source_totals[p] = WM_BalTotals.get(p);
  const u32 source_time = WM_BalOpenTime.get();
  if (!LoadBalTot(target_kind, target)) return 0;
  if (BalIsOpen() || mode == 2) {
    // Onto an open check the items are stored one by one, merged by the pool's rules.
    if (!BalIsOpen()) {
      WM_BalStatus.set(static_cast<u8>(WM_BalStatus.get() | BAL_STATUS_OPEN));
      WM_BalClerk.set(WM_ClerkNo.get());
      WriteBalTot(2);
    }
    const u16 first =
        LoadLe<u16>(source_status + (WM_BalFirstBlock.offset - WM_BalStatusBytes.offset));
    Bcd target_total = LoadBcd(WM_BalTotal);
    BcdAdd(target_total, moved);
    // The joined check is one invoice: its computed itemizers and its added-on taxes work on
    // its whole amounts, as a service onto it does; the difference goes into its totals and
    // its stored total.
    std::array<Bcd, STLZR_MAX> moved_stlzr{}, kept_stlzr{};
    BBufSums(first, TREC_STLZR_BASE, STLZR_MAX, moved_stlzr.data());
    BBufSums(WM_BalFirstBlock.get(), TREC_STLZR_BASE, STLZR_MAX, kept_stlzr.data());
    std::array<Bcd, TAX_REGISTERS> moved_tax{}, kept_tax{};
    BBufSums(first, TREC_TAX_BASE, TAX_REGISTERS, moved_tax.data());
    BBufSums(WM_BalFirstBlock.get(), TREC_TAX_BASE, TAX_REGISTERS, kept_tax.data());
    // Merging the moved tax and itemizer records works their rates out on the joined amounts
    // and adds the change to the sale's tax and itemizer sums; the change is booked below as
    // the joined check's difference, and the sale (here, or on a register the move was
    // announced to) keeps its own sums.
    u8 taxable[WM_Taxable.size], stlzrs[WM_STlzrAmt.size];
    std::memcpy(taxable, WM + WM_Taxable.offset, sizeof taxable);
    std::memcpy(stlzrs, WM + WM_STlzrAmt.offset, sizeof stlzrs);
    const int copied = BBufCopyChain(first, target_kind, target);
    std::memcpy(WM + WM_Taxable.offset, taxable, sizeof taxable);
    std::memcpy(WM + WM_STlzrAmt.offset, stlzrs, sizeof stlzrs);
    if (copied == 0) return 0;
    Bcd joined = ZERO;
    if (mode == 0) {
      UpdateBalTax(0, target_kind, target);
      PrinterSelectionGuard keep;
      PrinterSelection.set(static_cast<u16>(PrintersStarted.get() & ~SEL_STYLE));
      joined = BookJoinedSTlzr(target_kind, moved_stlzr.data(), kept_stlzr.data());
      BcdAdd(joined, BookJoinedTax(target_kind, moved_tax.data(), kept_tax.data()));
      BcdAdd(target_total, joined);
    } else if (mode == 1) {
      // A move announced by the register where it was keyed: that register printed and
      // booked the difference and sends its total record; this copy of the check takes it
      // into its total as well.
      PrinterSelectionGuard keep;
      PrinterSelection.set(0);
      joined = BookJoinedSTlzr(target_kind, moved_stlzr.data(), kept_stlzr.data(), false);
      BcdAdd(joined, BookJoinedTax(target_kind, moved_tax.data(), kept_tax.data(), false));
      BcdAdd(target_total, joined);
    }
    // The moved check's invoice on the fiscal printer, while its items are still its own;
    // only where the move is keyed (a move another register announces was printed there).
    if (mode == 0 && Option(OPT_TRANSFER_INVOICE) &&
        PrintTransferTableInvoice(kind, number, first, moved, target_total) == 0) {
      // The move goes on and ends its ticket; the printer's refusal shows after it.
      invoice_error = ErrorNumber.get();
      ErrorNumber.set(0);
    }
    if (mode != 2) ResetBalTot(kind, number);
    LoadBalTot(target_kind, target);
    WM_BalBillPage.set(0);
    WM_BalBillLines.set(0);
    AddBcd(WM_BalTotal, moved);
    AddBcd(WM_BalTotal, joined);
    unmark();
    WriteBalTot(2);
    if (mode == 0 && BcdCheckZero(joined) != 0) BBufStoreTotal(target_kind, target, joined);
    LoadBalTot(target_kind, target);
    return 1;
  }
  // A free target takes the source's record over: its own totals 2 to 4 stay.
  if ((WM_BalStatus.get() & BAL_STATUS_KEPT) != 0) {
    ResetBalTot(target_kind, target);
    LoadBalTot(target_kind, target);
  }
  std::array<Bcd, 4> kept{};
  for (std::size_t p = 0; p < kept.size(); ++p) kept[p] = WM_BalTotals.get(p);
  std::memcpy(WM_BalStatusBytes.ptr(), source_status, sizeof source_status);
  WM_BalTotals.set(0, source_totals[0]);
  for (std::size_t p = 1; p < kept.size(); ++p) WM_BalTotals.set(p, kept[p]);
  WM_BalOpenTime.set(source_time);
  unmark();
  WriteBalTot(2);
  LoadBalTot(kind, number);
  WM_BalTotals.set(0, ZERO);
  WM_BalStatus.set(static_cast<u8>(WM_BalStatus.get() & ~(BAL_STATUS_OPEN | BAL_STATUS_ITEMS)));
  WM_BalFirstBlock.set(0);
  WriteBalTot(2);
  LoadBalTot(target_kind, target);
  return 1;
}

void TransferBalance(u16 kind) {
  if (WM_BalState.get() == BSTATE_TRANSFER && WM_MultiplyCount.get() != 0)
    perform_transfer(kind);
  else
    mark_transfer(kind);
}

// --- Handing checks to another clerk -----------------------------------------------------------

namespace {

constexpr u16 CLERK_INVOICES = 0x0020;     // clerk status bit 5: the clerk's tickets are invoices
constexpr u16 BALF_STORE_SALE = 0x0020;    // option word 1 bit 5: the running sale is stored first
constexpr u16 TRANS_SALE_STORED = 0x0020;  // WM_TransFlags bit 5
constexpr int CAP_SUBTOTAL = 0, CAP_CHECK_KIND = 37, CAP_BALANCE = 40;  // "Table #" + kind

std::string caption(int n) {
  return std::string(TmCaption(n));
}

// The first call: the hand-over is marked (state 7); the clerk key names the receiver.
void mark_handover(u16 kind) {
  if (WM_TransState.get() == 0) {
    if (kind == 0) {
      ErrorNumber.set(ERR_INVALID_FUNCTION);
      return;
    }
    if (CheckPrinters(0, WM_BalFRouting.get()) != 0) return;
    WM_TicketBalKind.set(kind);
  } else {
    const u16 sale_kind = WM_TicketBalKind.get();
    if (WM_BalState.get() != BSTATE_OPEN) {
      ErrorNumber.set(ERR_ENTER_BALANCE);
      return;
    }
    if (WM_EntryLen.get() != 0 || WM_MultiplyCount.get() != 0 || WM_AgeLimit.get() != 0 ||
        WM_ActiveCorr.get() != 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    if (kind != 0 && kind != sale_kind) {
      ErrorNumber.set(ERR_INVALID_FUNCTION);
      return;
    }
    if (CheckBalClerk(1, sale_kind) == 0) return;
  }
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(PRN_OPERATOR);
    OutPutStr(std::string(WM_BalFName.text()).c_str());
  }
  WM_BalState.set(BSTATE_HANDOVER);
}

// One check handed over: its clerk becomes `receiver`, the function's totals move its first
// total from the giving clerk to the receiver, and its caption and balance print and are
// stored. Its total, or nothing when another register holds it (the hand-over stops).
std::optional<Bcd> hand_over_check(u16 kind, u16 number, u16 giver, u16 receiver) {
  if (NetworkCmdBal(kind, number, 'N') != 0) return std::nullopt;
  if (!LoadBalTot(kind, number)) return std::nullopt;
  const u16 from =
      kind == TREC_ROOM_CHECK && Option(OPT_ROOM_KEEPS_CLERK) ? WM_BalClerk.get() : giver;
  WM_BalClerk.set(receiver);
  WriteBalTot(2);
  const Bcd total = WM_BalTotals.get(0);
  const Bcd number_shown = LoadBcd(WM_BalNumber);
  // Deferred kinds book at their end: there the signs are the other way round.
  const bool deferred = CheckBalUpdate(1, kind) != 0;
  const auto book = [&](u16 clerk, bool to) {
    WM_ClerkNo.set(clerk);
    WM_ItemRegisters.fill(0);
    StoreBcd(WM_ItemReg1, to != deferred ? ONE : BcdNegated(ONE));
    StoreBcd(WM_ItemAmount, to != deferred ? total : BcdNegated(total));
    AddBalFTotal();
  };
  book(receiver, true);
  book(from, false);
  WM_ClerkNo.set(giver);
  const int tag = CAP_CHECK_KIND + (kind - TREC_TABLE);
  OutPut(&number_shown, caption(tag).c_str(), nullptr);
  if (TBufStore(TREC_ROOM, nullptr, &number_shown) != 0)
    TRec_Tag.set(TBufRecord(TBufCount() - 1), static_cast<u8>(tag));
  OutPut(nullptr, caption(CAP_BALANCE).c_str(), &total);
  TBufStore(TREC_BALANCE_LINE, &ZERO, &total);
  NetworkCmdBal(kind, number, 'C');
  return total;
}

// The second call: the checks go to clerk `receiver` (read by the clerk key: WM_ClerkStatus
// and WM_ClerkName are the receiver's, WM_ClerkNo still the giving clerk).
void perform_handover(u16 kind, u16 receiver) {
  const bool whole = WM_TransState.get() == 0;
  const u16 giver = WM_ClerkNo.get();
  const std::string receiver_name(WM_ClerkName.text());
  const bool receiver_invoices = (WM_ClerkStatus.get() & CLERK_INVOICES) != 0;
  if ((WM_InvoiceMode.get() != 0) != receiver_invoices) {
    ErrorNumber.set(ERR_WRONG_CLERK);
    return;
  }
  ReadClerk();
  const u8 function = WM_BalFNo.get();
  if (ReadBalF() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  u16 sale_number = WM_TicketBalNo.get();
  if (!whole) {
    SetLastSeat();
    if (Option(OPT_SEAT_MODE) && Param(P_SEATS) != 0 && kind == TREC_TABLE && WM_SeatNo.get() > 0)
      sale_number = static_cast<u16>(sale_number + WM_SeatNo.get() - 1);
    if ((WM_TransFlags.get() & TRANS_SALE_STORED) == 0 &&
        (WM_BalFRouting.get() & BALF_STORE_SALE) != 0)
      CloseBalance(1);
    WM_BalFNo.set(function);
    ReadBalF();
  }
  WM_TransFlags.set(static_cast<u16>(WM_BalFRouting.get() | TRANS_FLAGS_CHECK));
  if (TransactionStart(0) == 0) return;
  PrinterSelectionGuard keep;
  PrinterSelection.set(static_cast<u16>(PrintersStarted.get() & ~SEL_STYLE));
  OutPutStr(std::string(WM_BalFName.text()).c_str());
  WM_TBufCount.set(static_cast<u16>(TBufSeatStart()));
  TBufStore(static_cast<u16>(CODE_BALF_BASE + function), nullptr, nullptr);
  TBufStore(static_cast<u16>(CODE_CLERK_BASE + receiver), nullptr, nullptr);
  OutPutStr(receiver_name.c_str());

  Bcd sum = ZERO;
  const auto takes = [&] {
    return (WM_BalStatus.get() & BAL_STATUS_OPEN) != 0 &&
           (WM_BalClerk.get() == giver ||
            (kind == TREC_ROOM_CHECK && Option(OPT_ROOM_KEEPS_CLERK)));
  };
  if (whole) {
    for (u16 number = 1; number != 0 && LoadBalTot(kind, number); ++number) {
      if (!takes()) continue;
      const std::optional<Bcd> total = hand_over_check(kind, number, giver, receiver);
      if (!total) break;
      BcdAdd(sum, *total);
      CheckBackGround();
    }
    PrintCharLine('-');
    StoreCharLine('-');
    OutPut(nullptr, caption(CAP_SUBTOTAL).c_str(), &sum);
    TBufStore(CODE_SUBTOTAL, nullptr, &sum);
    TransactionEnd(7);
    if (Option(OPT_FTP_AFTER_SALE)) {
      J_Controller(0xFFFF);
      if (TBufCount() != 0) FTP_Transfer(0xFFFF);
    }
  } else {
    if (LoadBalTot(kind, sale_number) && takes())
      hand_over_check(kind, sale_number, giver, receiver);
    if (ErrorNumber.get() == 0) TransactionEnd(7);
  }
}

}  // namespace

int TransferBalClerk(u16 kind, u16 clerk) {
  if (clerk == 0) {
    mark_handover(kind);
    return 1;
  }
  perform_handover(kind, clerk);
  WM_BalState.set(BSTATE_NONE);
  return 1;
}
