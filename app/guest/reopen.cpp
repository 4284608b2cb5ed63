// Paid guest checks kept with their items: booking a check paid and kept, bringing it back
// into a sale (its payment taken back out of the tender, drawer and currency totals), giving
// up a kept check when the item pool is full.
#include <array>
#include <cstring>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/hw_mlinux.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/files/clerk.h"
#include "app/files/currency.h"
#include "app/files/drawer.h"
#include "app/files/tax.h"
#include "app/files/tender.h"
#include "app/guest/guest.h"
#include "app/reports/totals.h"

namespace {

constexpr u16 LAST_INVOICE_NUMBER = 65532;
constexpr u16 TENDER_NEGATIVE = 0x04, TENDER_NEGATIVE_MASK = 0x44;
constexpr u16 CLERK_INVOICE_TICKETS = 0x20;  // a clerk whose tickets are invoice tickets

bool keeps_paid(u16 kind) {
  return (kind == TREC_TABLE && Option(OPT_SEAT_PAID_KEPT)) ||
         (kind == TREC_ROOM_CHECK && Option(OPT_ROOM_PAID_KEPT));
}

bool payment_code(u16 c) {
  return TRecInRange(c, CODE_TENDER_BASE) || TRecInRange(c, CODE_CURR_BASE);
}

// With option 107 the sales of an open check go to its first total only: at payment that
// total joins the others (sign 1), a re-open takes it out of them again (sign -1).
void move_first_total(u16 kind, int sign) {
  if (!Option(OPT_BAL_FIRST_TOTAL)) return;
  const BalLayout l = BalLayoutOf(kind);
  const Bcd first = WM_BalTotals.get(0);
  for (u32 i = 1; i < l.totals && i < WM_BalTotals.count; ++i) {
    Bcd t = WM_BalTotals.get(i);
    if (sign > 0)
      BcdAdd(t, first);
    else
      BcdSub(t, first);
    WM_BalTotals.set(i, t);
  }
}

// The invoice link record (code 69) of the check in work: 1 with its register and number.
bool invoice_link(u16 first, u8* record) {
  BBufChain chain(first);
  while (chain.Next()) {
    if (TRecCode(chain.Record()) != TREC_INVOICE_LINK) continue;
    std::memcpy(record, chain.Record(), TREC_SIZE);
    return true;
  }
  return false;
}

// The stored invoice of a check written by this register gets the amount 0.
void clear_invoice(const u8* link) {
  if (AM_InvoiceCount.get() == 0) return;
  if (TRec_LinkRegister.get(link) != Param(P_REGISTER)) return;
  const u16 number = TRec_Link.get(link);
  if (number >= 1 && number <= LAST_INVOICE_NUMBER) UpdateInvoice(number, ZERO);
}

// Takes the payment records of the check's chain out of the tender, drawer and currency
// totals, as the sale's posting had added them, and stores each back with its sign turned so
// that the check's payments add up to nothing.
void reverse_payments(u16 kind, u16 number, u16 first) {
  std::vector<std::array<u8, TREC_SIZE>> payments;
  BBufChain chain(first);
  while (chain.Next()) {
    std::array<u8, TREC_SIZE> r{};
    std::memcpy(r.data(), chain.Record(), TREC_SIZE);
    if (payment_code(TRecCode(r.data()))) payments.push_back(r);
  }
  const u8 posting = WM_BalUpdate.get(), update = WM_UpdateMode.get();
  const u8 tender = WM_TenderNo.get(), currency = WM_CurrNo.get(), drawer = WM_DrawerNo.get();
  WM_BalUpdate.set(POST_REPOST);
  WM_UpdateMode.set(0);
  for (auto& r : payments) {
    const u16 c = TRecCode(r.data());
    Bcd quantity, amount;
    TRec_RW(0, quantity, r.data());
    TRec_RW(1, amount, r.data());
    if (BcdCheckZero(amount) == 0) continue;
    WM_ItemRegisters.fill(0);
    StoreBcd(WM_ItemReg1, quantity);
    StoreBcd(WM_ItemAmount, amount);
    u8 link = 0;
    if (TRecInRange(c, CODE_TENDER_BASE)) {
      WM_TenderNo.set(static_cast<u8>(c - CODE_TENDER_BASE));
      if (ReadTender() == 0) continue;
      if ((WM_TenderStatus.get() & TENDER_NEGATIVE_MASK) == TENDER_NEGATIVE)
        StoreBcd(WM_ItemAmount, BcdNegated(amount));
      AddTenderTotal();
      link = WM_TenderDrawer.get();
    } else {
      WM_CurrNo.set(static_cast<u8>(c - CODE_CURR_BASE));
      if (ReadCurr() == 0) continue;
      StoreBcd(WM_ItemReg1, ONE);
      AddCurrTotal();
      link = WM_CurrDrawer.get();
    }
    if (link != 0) {
      WM_DrawerNo.set(link);
      AddDrawerTotal();
    }
    Bcd back = BcdNegated(quantity);
    TRec_RW(100, back, r.data());
    back = BcdNegated(amount);
    TRec_RW(101, back, r.data());
    BBufStore(kind, number, r.data(), 0);
  }
  WM_BalUpdate.set(posting);
  WM_UpdateMode.set(update);
  WM_TenderNo.set(tender);
  ReadTender();
  WM_CurrNo.set(currency);
  ReadCurr();
  WM_DrawerNo.set(drawer);
}

// Whether the tax of record code c is one whose amount the sale adds on.
bool add_on_tax(u16 c) {
  const u8 keep = WM_TaxNo.get();
  WM_TaxNo.set(static_cast<u8>(c - TREC_TAX_BASE));
  const bool yes = ReadTax() != 0 && (WM_TaxStatus.get() & 1) != 0;
  WM_TaxNo.set(keep);
  ReadTax();
  return yes;
}

// The records of a check's chain that its bill books under deferred posting: what the sales
// stored on it, not its payments (booked when paid) nor its included taxes (the tender books
// those from the check). Taken back, the included taxes come out as the tender put them in.
bool booked_at_bill(const u8* r, bool take_back) {
  const u16 c = TRecCode(r);
  if (c == 0 || c == TREC_INVOICE_LINK || c == TREC_DRAWER || payment_code(c) ||
      TRecInRange(c, CODE_DRAWER_BASE))
    return false;
  if (c > TREC_TAX_BASE && c <= TREC_TAX_BASE + 20 && !add_on_tax(c)) return take_back;
  return true;
}

}  // namespace

void PostCheckRecords(u16 first, bool take_back) {
  if (first == 0 || BBufBlocks() == 0) return;
  using Record = std::array<u8, TREC_SIZE>;
  std::vector<Record> records;
  BBufChain chain(first);
  while (chain.Next()) {
    if (!booked_at_bill(chain.Record(), take_back)) continue;
    Record r{};
    std::memcpy(r.data(), chain.Record(), TREC_SIZE);
    const u16 c = TRecCode(r.data());
    // The tender books an included tax with no quantity.
    if (c > TREC_TAX_BASE && c <= TREC_TAX_BASE + 20 && !add_on_tax(c)) {
      Bcd none = ZERO;
      TRec_RW(100, none, r.data());
    }
    records.push_back(r);
  }
  if (records.empty()) return;
  // The sale's own records make room for the check's and come back after the walks.
  const int count = TBufCount();
  std::vector<Record> sale(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) std::memcpy(sale[i].data(), TBufRecord(i), TREC_SIZE);
  const u16 seat = WM_SeatFirstRec.get();
  const u8 posting = WM_BalUpdate.get(), update = WM_UpdateMode.get();
  u8 scratch[TREC_SIZE];
  std::memcpy(scratch, TRecScratch(), TREC_SIZE);
  if (take_back) WM_BalUpdate.set(POST_REPOST);
  for (std::size_t k = 0; k < records.size();) {
    WM_TBufCount.set(TBUF_FIRST_ITEM);
    for (; k < records.size() && TBufCount() < TBUF_CAPACITY; ++k) {
      std::memcpy(TRecScratch(), records[k].data(), TREC_SIZE);
      TBufStore(0, nullptr, nullptr);
    }
    TBufUpdate(take_back ? 9 : 6);
  }
  for (int i = TBUF_FIRST_ITEM; i < count; ++i)
    std::memcpy(TBufRecord(i), sale[i].data(), TREC_SIZE);
  WM_TBufCount.set(static_cast<u16>(count));
  WM_SeatFirstRec.set(seat);
  std::memcpy(TRecScratch(), scratch, TREC_SIZE);
  WM_BalUpdate.set(posting);
  // A check re-opened goes on deferring what its sale adds; a bill leaves the walk's mode.
  if (take_back) WM_UpdateMode.set(update);
}

namespace {

// Mode 0: the check in work (WM_BalKind, WM_BalTotNo) after its payment.
int keep_paid(u16 kind) {
  if (ReadBalTot(2) == 0) return 0;
  u8 status = WM_BalStatus.get();
  const u16 first = WM_BalFirstBlock.get();
  move_first_total(kind, 1);
  const bool kept = (status & BAL_STATUS_OPEN) != 0 && BBufBlocks() != 0 && first != 0;
  if (kept) {
    status = static_cast<u8>((status & ~(BAL_STATUS_OPEN | BAL_STATUS_ITEMS)) | BAL_STATUS_KEPT);
  } else {
    // Its blocks go back to the pool rather than being lost with the link to them.
    if (first != 0 && BBufBlocks() != 0) BBufFreeChain(first);
    status = static_cast<u8>(status & ~(BAL_STATUS_OPEN | BAL_STATUS_ITEMS | BAL_STATUS_KEPT));
    WM_BalTotals.set(0, ZERO);
    WM_BalFirstBlock.set(0);
  }
  WM_BalStatus.set(status);
  WriteBalTot(2);
  return kept ? 1 : 0;
}

// Modes 1 and 3: the kept check in work open again.
int reopen(int mode, u16 kind) {
  if ((WM_BalStatus.get() & BAL_STATUS_KEPT) == 0) return 0;
  const u16 number = WM_BalTotNo.get();
  const u16 first = WM_BalFirstBlock.get();
  u8 link[TREC_SIZE] = {};
  const bool has_link = first != 0 && invoice_link(first, link);
  if (mode == 1 && Option(OPT_REOPEN_OWN_ONLY) && has_link) {
    const u16 other = TRec_LinkRegister.get(link);
    if (other != 0 && other != Param(P_REGISTER)) {
      if (u8* text = TmRecord(TextKind::Error, ERR_CLOSED_ELSEWHERE); text != nullptr) {
        text[0] = static_cast<u8>('0' + other / 10 % 10);
        text[1] = static_cast<u8>('0' + other % 10);
      }
      ErrorNumber.set(ERR_CLOSED_ELSEWHERE);
      return 0;
    }
  }
  u8 status = static_cast<u8>((WM_BalStatus.get() | BAL_STATUS_OPEN) & ~BAL_STATUS_KEPT);
  if (kind == TREC_TABLE && Option(OPT_COVERS_FIRST)) status |= BAL_STATUS_ITEMS;
  WM_BalStatus.set(status);
  move_first_total(kind, -1);
  WriteBalTot(2);
  if (has_link) clear_invoice(link);
  if (mode == 3) return 1;

  NetworkCmdBal(kind, number, 'o');
  const bool owned =
      Option(OPT_CHECK_CLERKS) && (kind == TREC_TABLE || !Option(OPT_CHECK_CLERKS_TABLES));
  if (owned && WM_BalClerk.get() != 0) {
    WM_ClerkNo.set(WM_BalClerk.get());
    if (ReadClerk() != 0 && (WM_ClerkStatus.get() & CLERK_INVOICE_TICKETS) != 0)
      WM_InvoiceMode.set(1);
  }
  const Bcd total = WM_BalTotals.get(0);
  WM_ItemRegisters.fill(0);
  StoreBcd(WM_ItemReg1, ONE);
  StoreBcd(WM_ItemAmount, total);
  AddBalFTotal();
  const Bcd sale_total = LoadBcd(WM_SaleTotal);
  StoreBcd(WM_SaleTotal, total);
  UpdateNRGT(1, nullptr);
  StoreBcd(WM_SaleTotal, sale_total);
  if (first != 0) reverse_payments(kind, number, first);
  if (has_link) {
    // The check's invoice is given up: its link names no register and no invoice.
    u8 cleared[TREC_SIZE];
    std::memcpy(cleared, link, TREC_SIZE);
    TRec_LinkRegister.set(cleared, 0);
    TRec_Link.set(cleared, 0);
    BBufChain chain(first);
    while (chain.Next()) {
      if (std::memcmp(chain.Record(), link, TREC_SIZE) != 0) continue;
      std::memcpy(chain.Record(), cleared, TREC_SIZE);
      chain.Write();
      break;
    }
  }
  if (Option(OPT_FTP_AFTER_SALE) || Option(OPT_NO_ITEM_NUMBER)) WM_SingleItem.set(1);
  // The records read back change the check: the caller works on what is stored now.
  ReadBalTot(0);
  return 1;
}

// Mode 2: the first paid and kept check of the kind with item blocks is cleared to free
// them; the check in work is written first and read again after.
int free_kept(u16 kind) {
  if (!keeps_paid(kind)) return 0;
  const u16 kind_now = WM_BalKind.get(), number_now = WM_BalTotNo.get();
  WriteBalTot(2);
  const BalLayout l = BalLayoutOf(kind);
  u16 found = 0;
  for (u32 n = 1; l.valid && n <= l.count && found == 0; ++n) {
    if (!LoadBalTot(kind, static_cast<u16>(n), 2)) continue;
    const u8 s = WM_BalStatus.get();
    if ((s & (BAL_STATUS_KEPT | BAL_STATUS_OPEN)) == BAL_STATUS_KEPT && WM_BalFirstBlock.get() != 0)
      found = static_cast<u16>(n);
  }
  if (found != 0) {
    ResetBalTot(kind, found);
    NetworkCmdBal(kind, found, 'R');
  }
  WM_BalKind.set(kind_now);
  WM_BalTotNo.set(number_now);
  ReadBalTot(0);
  return found != 0 ? 1 : 0;
}

// Mode 4: a paid check of a kind with deferred posting, re-opened into the sale, takes out of
// the totals what its bill and payment booked from it, since its next bill books the whole
// check again.
int take_back_posting(u16 kind) {
  if (CheckBalUpdate(1, kind) == 0) return 0;
  if (ReadBalTot(0) == 0) return 0;
  PostCheckRecords(WM_BalFirstBlock.get(), true);
  POS_RamSave();
  return 1;
}

// Mode 6: the total record in the scratch record, at `index` of the transaction buffer, holds
// the balance its check had before this sale (the balance line, record 90, before it in the
// seat): that balance comes out of it, so that the check is booked with what this sale adds.
int balance_out_of_total(u16 kind, int index) {
  if (!keeps_paid(kind) || index > TBufCount()) return 0;
  const int seat = TBufSeatStart();
  for (int i = index - 1; i >= seat && i >= 0; --i) {
    const u8* rec = TBufRecord(i);
    if (TRecCode(rec) != TREC_BALANCE_LINE) continue;
    Bcd balance, total;
    TRec_RW(1, balance, const_cast<u8*>(rec));
    TRec_RW(1, total, TRecScratch());
    BcdSub(total, balance);
    TRec_RW(101, total, TRecScratch());
    return 1;
  }
  return 0;
}

}  // namespace

// Paid checks kept for re-opening. Mode 5: 1 when `kind` keeps them (tables option 252,
// rooms 344, never accounts). Mode 0: the check in work paid, kept with its items (1) or
// cleared (0). Modes 1 and 3: a kept check opened again (1: into the sale, its payments
// taken back; 3: for a further payment), 0 for a check that is not kept. Mode 2: room made
// in the pool by clearing a kept check (1), else 0. Mode 4: a check of a kind with deferred
// posting brought back into the sale takes its booking out of the totals (1), else 0. Mode 6:
// the total record at `index`, copied to the scratch record, loses the check's earlier balance
// (1), for a kind that keeps paid checks; 0 when there is no balance line before it.
int ReOpenBal(int mode, u16 kind, int index) {
  switch (mode) {
    case 0:
      return keep_paid(kind);
    case 1:
    case 3:
      return reopen(mode, kind);
    case 2:
      return free_kept(kind);
    case 4:
      return take_back_posting(kind);
    case 5:
      return keeps_paid(kind) ? 1 : 0;
    case 6:
      return balance_out_of_total(kind, index);
    default:
      return 0;
  }
}
