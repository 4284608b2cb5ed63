// Merging and posting the transaction buffer (see tbufpost.h). Amounts reach the totals
// while the sale runs; these walks mark them at the end of the sale, book the sale into its
// guest check and post it again when it has to be re-valued. Every walk runs the
// background round once per record (TBufWalkBackGround), which keeps what the walk has in
// work. The record layouts are those of tbuffer.h.
#include "app/engine/tbufpost.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/eft/czech.h"
#include "app/engine/correction.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/engine/group.h"
#include "app/engine/item.h"
#include "app/engine/records.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/action.h"
#include "app/files/files.h"
#include "app/files/menu.h"
#include "app/files/stlzr.h"
#include "app/files/tax.h"
#include "app/files/tender.h"
#include "app/guest/balf.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/kitchen.h"
#include "app/reports/totals.h"

namespace {

// Items with these flag bits are never merged: decimals (or the packed form), the
// one-decimal mark, voided.
constexpr u8 MERGE_MASK = TREC_FLAG_DECIMALS | TREC_FLAG_ONE_DECIMAL | TREC_FLAG_VOIDED;
static_assert(MERGE_MASK == 0x2F);
constexpr int TAXES = 8, STLZRS = 8;
constexpr u32 RATE_MARK = 1000000000;

bool is_item(u16 c) {
  return c > CODE_DEPT_BASE;
}
bool is_menu(u16 c) {
  return c > CODE_MENU_BASE && c < CODE_MENU_BASE + 100;
}
bool is_modifier(u16 c) {
  return c > CODE_MODI_BASE && c < CODE_DEPT_BASE;
}
bool voided(const u8* rec) {
  return TRec_Flags.has(rec, TREC_FLAG_VOIDED);
}

// The type of correction n (low 4 bits of its type word); 0 when it cannot be read.
int correction_type(int n) {
  const u8 saved = WM_CorrNo.get();
  WM_CorrNo.set(static_cast<u8>(n));
  const int type = ReadCorr() != 0 ? (WM_CorrType.get() & 0x0F) : 0;
  WM_CorrNo.set(saved);
  return type;
}
// The status of modifier n; 0 when it cannot be read.
u16 modifier_status(int n) {
  WM_ModiNo.set(static_cast<u16>(n));
  return ReadModi() != 0 ? WM_ModiStatus.get() : 0;
}

// Field 1 (which 0: the quantity with its tax shift) or field 2 (which 1: the unit price)
// of an item record in either item form; the scratch record stays as it was.
Bcd item_field(int which, const u8* rec) {
  Bcd v;
  if (!TRecPacked(rec)) {
    TRec_RW(which, v, const_cast<u8*>(rec));
    return v;
  }
  u8 keep[TREC_SIZE];
  std::memcpy(keep, TRecScratch(), TREC_SIZE);
  std::memcpy(TRecScratch(), rec, TREC_SIZE);
  GetTRec1(which == 0 ? &v : nullptr, which == 1 ? &v : nullptr, nullptr);
  std::memcpy(TRecScratch(), keep, TREC_SIZE);
  return v;
}

// --- Merging --------------------------------------------------------------------------------

// The records that trail item i: modifiers and menu items (600), up to the next other one.
int trailing_end(int i, int n) {
  int j = i + 1;
  while (j < n) {
    const u16 c = TRecCode(TBufRecord(j));
    if (!is_modifier(c) && c != CODE_MENU_BASE) break;
    ++j;
  }
  return j;
}

// The modifiers of the item records a and b (their trailing records) match one for one and
// carry no status bit that keeps an item apart.
bool modifiers_match(int a, int b, int n) {
  std::vector<int> ma, mb;
  for (int k = a + 1, e = trailing_end(a, n); k < e; ++k)
    if (is_modifier(TRecCode(TBufRecord(k)))) ma.push_back(k);
  const int b_end = trailing_end(b, n);
  for (int k = b + 1; k < b_end; ++k)
    if (is_modifier(TRecCode(TBufRecord(k)))) mb.push_back(k);
  if (ma.size() != mb.size()) return false;
  const bool last = b_end >= n;
  u16 mask = last ? 0xF8F8 : 0xFCFD;
  if (Option(OPT_MODI_NIBBLE)) mask &= 0xFF0F;
  for (std::size_t k = 0; k < ma.size(); ++k) {
    const u8* x = TBufRecord(ma[k]);
    const u8* y = TBufRecord(mb[k]);
    if (TRecCode(x) != TRecCode(y) || voided(x) || voided(y)) return false;
    if (TRec_Zero(0, x) == 0 || TRec_Zero(0, y) == 0) return false;
    if ((modifier_status(TRecCode(x) - CODE_MODI_BASE) & mask) != 0) return false;
  }
  return true;
}

// A record at which the search for an equal item stops.
bool merge_barrier(const u8* rec) {
  const u16 c = TRecCode(rec);
  if (TRecInRange(c, CODE_CLERK_BASE, 1000)) return true;
  if (TRecInRange(c, CODE_DISC_BASE) && !voided(rec) &&
      !TRec_Flags.has(rec, TREC_FLAG_ITEM_DISCOUNT))
    return true;
  if (c == CODE_SUBTOTAL || c == TREC_SEAT || c == CODE_NTX_SUBTOTAL) return true;
  if (is_modifier(c) && (modifier_status(c - CODE_MODI_BASE) & 0x808) != 0) return true;
  return false;
}

// --- Posting one record ---------------------------------------------------------------------

struct Walk {
  int mode;        // -1 the end-of-sale marking, else the TBufProcess mode (110, 111 as 10, 11)
  bool itemizers;  // modes 110 and 111
  Bcd value;
  int remembered = 0;
  bool stop = false;
  int kind = 0;  // guest check of the end-of-sale walk
  int number = 0;
};

bool mode0_family(int mode) {
  return mode == -1 || mode == 0 || mode == 3 || mode == 6 || mode == 9 || mode == 15 || mode == 16;
}

// Work registers from the scratch record of an item: quantity (tax shift out), unit price
// (price level out, read with one decimal where the item asks for it) and the amount.
// Returns the price level.
int item_values(const u8* rec, Bcd& qty, Bcd& price, Bcd& amount) {
  if (TRecPacked(rec)) {
    GetTRec1(&qty, &price, &amount);
    ExtractTaxShift(qty);
    return ExtractPriceLevel(price);
  }
  GetTRec(&qty, &price);
  ExtractTaxShift(qty);
  const int level = ExtractPriceLevel(price);
  if (TRec_Flags.has(rec, TREC_FLAG_ONE_DECIMAL) ||
      ((WM_DeptStatus.get() & 0x20) != 0 && Param(P_AMT_DECIMALS) == 2))
    price.b[0] = static_cast<u8>((price.b[0] & BCD_SIGN) | 1);
  amount = qty;
  BcdAmtMultiply(amount, price);
  BcdAmtRound(1, amount);
  return level;
}

// The quantity and amount of the item record at index k, whose department (and PLU) are in
// the working copies; its price level. The scratch record stays as it was.
int item_at(int k, Bcd& qty, Bcd& amount) {
  Bcd price;
  return TBufItemValues(k, qty, price, amount);
}

// Loads the department (and PLU) of item code c into the working copies.
bool load_item(u16 c) {
  if (c > CODE_PLU_BASE) {
    WM_PluNo.set(c - CODE_PLU_BASE);
    if (ReadPlu() == 0) return false;
    GetPluDept();
    return true;
  }
  if (c > CODE_DEPT_BASE) {
    WM_DeptNo.set(static_cast<u16>(c - CODE_DEPT_BASE));
    return ReadDept() != 0;
  }
  if (is_modifier(c)) {
    WM_ModiNo.set(static_cast<u16>(c - CODE_MODI_BASE));
    ReadModi();
    return CheckPluModifier(0) != 0;  // a PLU-linked modifier that refuses: skipped
  }
  return false;
}

// Posts the registers to the totals of the item in the working copies: PLU (with its
// department and group unless the options keep them apart), department, groups with total
// sales, price level.
void post_item_totals(u16 c, int level, bool total_sales) {
  const bool plu = c > CODE_PLU_BASE || is_modifier(c);
  if (plu) AddPluTotal();
  if (!plu || !Option(OPT_PLU_NO_DEPT)) AddDeptTotal(WM_DeptNo.get());
  if (!plu || !Option(OPT_PLU_NO_GROUP)) {
    if (WM_DeptGroup.get() != 0) {
      AddGroupTotal(WM_DeptGroup.get());
      if (total_sales) AddTotalSales();
    }
    if (WM_DeptGroup2.get() != 0) AddGroupTotal(WM_DeptGroup2.get());
  }
  if (AM_LevelCount.get() != 0) {
    WM_LevelNo.set(static_cast<u8>(level));
    AddLevelTotal();
  }
}

void to_correction_1(const Bcd& amount) {
  StoreBcd(WM_ItemAmount, BcdNegated(amount));
  WM_CorrNo.set(1);
  ReadCorr();
  AddCorrTotal();
}

// The records of post_record, one kind each. Each has the work registers cleared, and field
// 1 and field 2 of the record in quantity and amount where the kind books them as they are.

// An item or modifier: its PLU, department, group and level totals with its cost; a voided
// one goes to correction 1.
void post_item_record(const u8* rec, u16 c) {
  if (!load_item(c)) return;
  Bcd qty, price, amount;
  const int level = item_values(rec, qty, price, amount);
  StoreBcd(WM_ItemReg1, qty);
  StoreBcd(WM_ItemAmount, amount);
  if (voided(rec)) {
    to_correction_1(amount);
    return;
  }
  if (c > CODE_PLU_BASE) {
    Bcd cost;
    GetPluPrice(2, 0, cost);
    BcdAmtMultiply(cost, qty);
    StoreBcd(WM_ItemCost, cost);
  }
  post_item_totals(c, level, true);
}

// A set menu (record i): its components' totals, as the menu was sold (after a correction of
// type 3 as that correction books it); a voided one goes to correction 1.
void post_menu_record(const u8* rec, u16 c, int i, const Bcd& f1, const Bcd& f2) {
  Bcd qty = f1, price = f2;
  ExtractTaxShift(qty);
  ExtractPriceLevel(price);
  Bcd amount = qty;
  BcdAmtMultiply(amount, price);
  StoreBcd(WM_ItemReg1, qty);
  StoreBcd(WM_ItemAmount, amount);
  if (voided(rec)) {
    to_correction_1(amount);
    return;
  }
  WM_MenuNo.set(static_cast<u8>(c - CODE_MENU_BASE));
  const u8* before = i > TBUF_FIRST_ITEM ? TBufRecord(i - 1) : nullptr;
  const bool after_type3 = before != nullptr && TRecInRange(TRecCode(before), CODE_CORR_BASE) &&
                           correction_type(TRecCode(before) - CODE_CORR_BASE) == 3;
  MenuProcessing(after_type3 ? 3 : 2);
}

// An action (a promotion): its totals and its discount in total sales and in the shares.
void post_action_record(u16 c, const Bcd& f1, const Bcd& f2) {
  WM_ActionNo.set(static_cast<u8>(c - CODE_ACTION_BASE));
  ReadAction();
  StoreBcd(WM_ItemDisc, f2);
  AddActionTotal();
  // Total sales take the discount alone, as the tender posted it: their amount and
  // quantity are the items'.
  WM_SaleRegs.fill(0);
  StoreBcd(WM_ItemDisc, f2);
  AddTotalSales();
  Action_PostShares(f1, f2);
}

// The time-in record of a held sale without guest check: minus one on the hold menu.
void post_time_in_record(const u8* rec) {
  if (WM_TicketBalKind.get() != 0 || TRec_Tag.get(rec) != 3) return;
  Bcd minus_one = BcdNegated(ONE);
  StoreBcd(WM_ItemReg1, minus_one);
  StoreBcd(WM_ItemAmount, ZERO);
  AddMenuTotal(Param(P_HOLD_MENU) % 100);
}

// The total record: the correction in force that books at the total.
void post_total_record() {
  if (CorrectionInForce() && (WM_CorrWord.get() & 0x18) != 0) {
    WM_CorrNo.set(WM_ActiveCorr.get());
    ReadCorr();
    AddCorrTotal();
  }
}

// The change record (98): the change leaves the tender's drawer; a tender with a change
// drawer took the change into its own drawer and paid it from the change drawer.
void post_change_record(const Bcd& f2) {
  const u8 change_drawer = WM_TenderChangeDrawer.get();
  if ((WM_TenderStatus.get() & 0x80) == 0 && WM_TenderDrawer.get() != 0) {
    StoreBcd(WM_ItemAmount, change_drawer != 0 ? f2 : BcdNegated(f2));
    WM_DrawerNo.set(WM_TenderDrawer.get());
    AddDrawerTotal();
  }
  if (change_drawer != 0) {
    StoreBcd(WM_ItemAmount, BcdNegated(f2));
    WM_DrawerNo.set(change_drawer);
    AddDrawerTotal();
  }
}

// A tax split: an item discount's split takes its tax 1 out again.
void post_split_record(const u8* rec) {
  if (TRec_Kind.get(rec) == TREC_SPLIT_DISCOUNT) DiscExtractVat1(5);
}

// A tax record: the tax's totals on its taxable amount (none for an exempt sale under the
// tax-shift option), and in the end-of-sale marking the sale's taxable amount.
void post_tax_record(const Walk& w, u16 c, const Bcd& f1, const Bcd& f2) {
  const int m = w.mode;
  if ((m == 0 || m == 6 || m == 9 || m == 15) && Option(OPT_TAX_PER_SALPER)) return;
  const int t = c - TREC_TAX_BASE;
  WM_TaxNo.set(static_cast<u8>(t));
  if (ReadTax() == 0) return;
  const u16 status = WM_TaxStatus.get();
  // Field 1 the companion (taxed quantity), field 2 the taxable amount.
  StoreBcd(WM_ItemReg1, (m == 6 || m == 9) && (status & 1) != 0 ? ONE : f1);
  Bcd tax = f2;
  const bool exempt = t <= 8 && (WM_TicketTaxExempt.get() & (1 << (t - 1))) != 0;
  if (Option(OPT_SALE_TAX_SHIFT) && exempt && (status & 0x400) == 0)
    tax = ZERO;
  else
    GetTax(tax);
  StoreBcd(WM_ItemAmount, f2);
  StoreBcd(WM_ItemTax, tax);
  AddTaxTotal();
  if (w.mode == -1) WM_Taxable.add(t - 1, f2);
}

// A special itemizer's record: its totals with what it took off, and in the end-of-sale
// marking the sale's itemizer amount.
void post_stlzr_record(const Walk& w, u16 c, const Bcd& f2) {
  WM_STlzrNo.set(static_cast<u8>(c - TREC_STLZR_BASE));
  if (ReadSTlzr() != 0 && (WM_STlzrStatus.get() & 1) != 0) {
    Bcd amount = f2;
    GetSTlzr(amount);
    // What it took off (or added) goes to its discount register, as at the total; the
    // amount register keeps its base.
    StoreBcd((WM_STlzrStatus.get() & 2) != 0 ? WM_ItemDisc2.ptr() : WM_ItemDisc.ptr(), amount);
  }
  AddSTlzrTotal();
  const int s = c - TREC_STLZR_BASE;
  if (w.mode == -1) WM_STlzrAmt.add(s - 1, f2);
}

// A tender: its totals and its drawer; the cancel of the whole sale takes a terminal tender
// back on the terminal too.
void post_tender_record(const Walk& w, u16 c, const Bcd& f2) {
  WM_TenderNo.set(static_cast<u8>(c - CODE_TENDER_BASE));
  if (ReadTender() == 0) return;
  if ((WM_TenderStatus.get() & 0x44) == 4) StoreBcd(WM_ItemAmount, BcdNegated(f2));
  AddTenderTotal();
  if (WM_TenderDrawer.get() != 0) {
    WM_DrawerNo.set(WM_TenderDrawer.get());
    AddDrawerTotal();
  }
  if (w.mode == 0 && (WM_TenderStatus.get() & TENDER_EFT) != 0) EftCzechReversal(f2);
}

// A drawer record: the drawer's totals, only with a loyalty reader and drawer status bit 1.
void post_drawer_record(u16 c) {
  WM_DrawerNo.set(static_cast<u8>(c - CODE_DRAWER_BASE));
  if (Param(P_LOYALTY_PORT) != 0 && ReadDrawer() != 0 && (WM_DrawerStatus.get() & 2) != 0)
    AddDrawerTotal();
}

// A paid-out or received-on-account: its totals and its drawer; a void of the whole sale
// cancels its coupon.
void post_pora_record(const Walk& w, u16 c, const Bcd& f1, const Bcd& f2) {
  WM_PoRaNo.set(static_cast<u8>(c - CODE_PORA_BASE));
  if (ReadPoRa() == 0) return;
  const u16 status = WM_PoRaStatus.get();
  if ((status & 0x800) != 0) {
    // A void of the whole sale cancels its coupon (number in field 1): an issue (bit 4)
    // or a redemption.
    StoreBcd(WM_ItemReg1, ONE);
    if (w.mode == 0 || w.mode == 3) CheckCoupon((status & 0x10) != 0 ? 4 : 5, f1);
  }
  if ((status & 0x40) != 0) {
    if (Option(OPT_NO_PAIDOUT)) return;
    StoreBcd(WM_ItemAmount, BcdNegated(f2));
  }
  AddPoRaTotal();
  if (WM_PoRaDrawer.get() != 0 && !((status & 0x60) == 0x20 && (status & 0x1000) == 0)) {
    WM_DrawerNo.set(WM_PoRaDrawer.get());
    AddDrawerTotal();
  }
}

// An item discount (record i, discount status `status`): to the totals of the item before
// it, total sales included, as when it was given.
void post_discount_to_item(int i, u16 status, const Bcd& f2) {
  for (int k = i - 1; k >= TBufSeatStart(); --k) {
    const u8* r = TBufRecord(k);
    const u16 rc = TRecCode(r);
    if (voided(r) || rc == TREC_SPLIT || is_modifier(rc) || rc == CODE_MENU_BASE) continue;
    if (is_item(rc) && load_item(rc)) {
      Bcd q, a;
      const int level = item_at(k, q, a);
      WM_ItemRegisters.fill(0);
      StoreBcd((status & 2) != 0 ? WM_ItemDisc2.ptr() : WM_ItemDisc.ptr(), f2);
      post_item_totals(rc, level, true);
    } else if (is_menu(rc)) {
      // A set menu's discount went to its components share by share.
      WM_MenuNo.set(static_cast<u8>(rc - CODE_MENU_BASE));
      if (ReadMenu() != 0) {
        WM_ItemRegisters.fill(0);
        StoreBcd((status & 2) != 0 ? WM_ItemDisc2.ptr() : WM_ItemDisc.ptr(), f2);
        MenuProcessing(1);
      }
    }
    break;
  }
}

// A discount (record i): its totals, the store's export amount, the item it discounted or
// total sales; a subtotal discount spread over the sale is remembered for the walk.
void post_disc_record(Walk& w, int i, const u8* rec, u16 c, const Bcd& f2) {
  WM_DiscNo.set(static_cast<u8>(c - CODE_DISC_BASE));
  ReadDisc();
  const u16 status = WM_DiscStatus.get();
  AddDiscTotal();
  if (AM_FtpStoreCount.get() != 0 && (AM_FtpStoreLayout.get() & 2) != 0 && (status & 2) == 0)
    AddBcd(WM_SaleAmount4, f2);
  if (TRec_Flags.has(rec, TREC_FLAG_ITEM_DISCOUNT))
    post_discount_to_item(i, status, f2);
  else if ((status & 0x10) == 0 && !((status & 0x1000) != 0 && w.mode != -1))
    AddTotalSales();
  if (mode0_family(w.mode) && w.mode != -1 && (status & 0x1000) != 0 &&
      !TRec_Flags.has(rec, TREC_FLAG_ITEM_DISCOUNT))
    w.remembered = i;
}

// A correction (record i): its totals. The void of the next item and the refund put the
// quantity and amount of the item booked behind their record into the correction; posted
// again, the record takes them.
void post_corr_record(const Walk& w, int i, u16 c) {
  const int type = correction_type(c - CODE_CORR_BASE);
  if (w.mode != -1 && (type == 1 || type == 2) && i + 1 < TBufCount()) {
    const u16 next = TRecCode(TBufRecord(i + 1));
    Bcd q, a;
    if (is_item(next) && !voided(TBufRecord(i + 1)) && load_item(next)) {
      item_at(i + 1, q, a);
      StoreBcd(WM_ItemReg1, q);
      StoreBcd(WM_ItemAmount, a);
    } else if (is_menu(next) && !voided(TBufRecord(i + 1))) {
      MenuRecordValues(TBufRecord(i + 1), q, a);
      StoreBcd(WM_ItemReg1, q);
      StoreBcd(WM_ItemAmount, a);
    }
  }
  WM_CorrNo.set(static_cast<u8>(c - CODE_CORR_BASE));
  ReadCorr();
  if (w.mode == 16) {
    WM_UpdateMode.set(0);
    AddCorrTotal();
    WM_UpdateMode.set(1);
  } else {
    AddCorrTotal();
  }
}

// A foreign currency: its totals and its drawer.
void post_curr_record(u16 c) {
  WM_CurrNo.set(static_cast<u8>(c - CODE_CURR_BASE));
  if (ReadCurr() == 0) return;
  StoreBcd(WM_ItemReg1, ONE);
  AddCurrTotal();
  if (WM_CurrDrawer.get() != 0) {
    WM_DrawerNo.set(WM_CurrDrawer.get());
    AddDrawerTotal();
  }
}

// A balance function: the totals of the kinds that count (every kind in the end-of-sale
// marking).
void post_balf_record(const Walk& w, u16 c) {
  WM_BalFNo.set(static_cast<u8>(c - CODE_BALF_BASE));
  if (ReadBalF() == 0) return;
  const int type = WM_BalFFuncType.get();
  if (type == BFT_BILL_MARK) StoreBcd(WM_ItemReg1, ONE);
  if (w.mode == -1 || type == BFT_OPEN || type == BFT_BILL_MARK || type == BFT_COVERS)
    AddBalFTotal();
}

// The record of index i (in the scratch record) posted to the totals of its kind: the
// mode-0 posting, or in the end-of-sale walk the marking of the same totals.
void post_record(Walk& w, int i) {
  const u8* rec = TRecScratch();
  const u16 c = TRecCode(rec);
  Bcd f1, f2;
  GetTRec(&f1, &f2);
  WM_ItemRegisters.fill(0);
  if (is_item(c) || is_modifier(c)) {
    post_item_record(rec, c);
    return;
  }
  if (is_menu(c)) {
    post_menu_record(rec, c, i, f1, f2);
    return;
  }
  if (voided(rec) && c != TREC_CHAR_LINE) {
    if (TRecInRange(c, CODE_DISC_BASE) || w.mode == -1) to_correction_1(f2);
    return;
  }
  StoreBcd(WM_ItemReg1, f1);
  StoreBcd(WM_ItemAmount, f2);
  // Actions are 501-599: 600 is a menu's component record, which books nothing of its own.
  if (TRecInRange(c, CODE_ACTION_BASE, CODE_MENU_BASE - CODE_ACTION_BASE - 1))
    post_action_record(c, f1, f2);
  else if (c == CODE_TIME_IN)
    post_time_in_record(rec);
  else if (c == TREC_TOTAL)
    post_total_record();
  else if (c == TREC_DRAWER)
    post_change_record(f2);
  else if (c == TREC_SPLIT)
    post_split_record(rec);
  else if (c > TREC_TAX_BASE && c <= TREC_TAX_BASE + 20)
    post_tax_record(w, c, f1, f2);
  else if (c > TREC_STLZR_BASE && c <= TREC_STLZR_BASE + 13)
    post_stlzr_record(w, c, f2);
  else if (TRecInRange(c, CODE_TENDER_BASE))
    post_tender_record(w, c, f2);
  else if (TRecInRange(c, CODE_DRAWER_BASE))
    post_drawer_record(c);
  else if (TRecInRange(c, CODE_PORA_BASE))
    post_pora_record(w, c, f1, f2);
  else if (TRecInRange(c, CODE_DISC_BASE))
    post_disc_record(w, i, rec, c, f2);
  else if (TRecInRange(c, CODE_CORR_BASE))
    post_corr_record(w, i, c);
  else if (TRecInRange(c, CODE_CURR_BASE))
    post_curr_record(c);
  else if (TRecInRange(c, CODE_BALF_BASE, 200))
    post_balf_record(w, c);
  else if (TRecInRange(c, CODE_CLERK_BASE, 1000))
    WM_ClerkNo.set(static_cast<u16>(c - CODE_CLERK_BASE));
  else if (TRecInRange(c, CODE_SALPER_BASE, 1000))
    WM_SalPerNo.set(static_cast<u16>(c - CODE_SALPER_BASE));
}

// --- The item modes of TBufProcess -------------------------------------------------------------

// The share of a subtotal discount that item c took goes into the sale's amount, tax bases
// and itemizers like the item itself (without the discount's tax or itemizer bits when its
// status keeps them out); a menu's share goes in split over its components' departments as
// their totals took it.
void add_share_to_sale(u16 c, const Bcd& share) {
  const u16 status = WM_DiscStatus.get();
  const Bcd qty = LoadBcd(WM_ItemReg1), amount = LoadBcd(WM_ItemAmount);
  const auto to_sale = [status](const Bcd& part) {
    CheckDeptTax(1);
    if ((status & 0xA000) != 0) WM_DeptTax.set(0);
    if ((status & 0x4000) != 0) WM_DeptItemizer.set(0);
    StoreBcd(WM_ItemReg1, ZERO);
    StoreBcd(WM_ItemAmount, part);
    TransactionAddDept();
  };
  if (is_menu(c))
    ForEachMenuShare(share, to_sale);
  else
    to_sale(share);
  StoreBcd(WM_ItemReg1, qty);
  StoreBcd(WM_ItemAmount, amount);
}

// The modes that spread a subtotal discount over the items: its rate (1 when it is given, 7
// when a re-posting takes it again) and the remainder of the rounded shares (2, 8), which the
// first item of the seat takes. The shares go to the items' totals like the items themselves,
// total sales included, and pass the discounts before them.
bool discount_spread(int m) {
  return m == 1 || m == 2 || m == 7 || m == 8;
}

// Modes 1, 2, 4, 5, 7, 8, 10-14: unvoided items only, the amount of the mode posted to the
// item's totals and into the sale total. Returns true when the walk ends here.
bool post_item_mode(Walk& w, int i) {
  u8* stored = TBufRecord(i);
  const u8* rec = TRecScratch();
  const u16 c = TRecCode(rec);
  const int m = w.mode;
  if (TRecInRange(c, CODE_DISC_BASE) && !voided(rec) &&
      !TRec_Flags.has(rec, TREC_FLAG_ITEM_DISCOUNT)) {
    // A sales action's share goes to every item the action collected, those sold after a
    // subtotal discount too: the discount is no base of it.
    if (m == 10 || m == 11) return false;
    w.remembered = i;
    return !discount_spread(m);
  }
  if (TRecInRange(c, CODE_CLERK_BASE, 1000)) WM_ClerkNo.set(static_cast<u16>(c - CODE_CLERK_BASE));
  if (TRecInRange(c, CODE_SALPER_BASE, 1000))
    WM_SalPerNo.set(static_cast<u16>(c - CODE_SALPER_BASE));
  if (!(is_item(c) || is_modifier(c) || is_menu(c)) || voided(rec)) return false;
  if (is_menu(c)) {
    WM_MenuNo.set(static_cast<u8>(c - CODE_MENU_BASE));
    ReadMenu();
  } else if (!load_item(c)) {
    return false;
  }
  if (m == 10 || m == 11) {
    // A sales action's share goes to the items the action collected: menus are not booked
    // into actions.
    if (is_menu(c) || WM_DeptAction.get() != WM_ActionNo.get()) return false;
  } else if (m != 4 && WM_DiscItemizer.get() != 0 && AM_STlzrCount.get() != 0 &&
             (WM_DeptItemizer.get() & WM_DiscItemizer.get()) == 0) {
    return false;
  }
  Bcd qty, price, amount;
  const int level = is_menu(c) ? 1 : item_values(rec, qty, price, amount);
  if (is_menu(c)) {
    GetTRec(&qty, &price);
    ExtractTaxShift(qty);
    ExtractPriceLevel(price);
    amount = qty;
    BcdAmtMultiply(amount, price);
  }
  Bcd posted = amount;
  switch (m) {
    case 1:
    case 7:
    case 10:
      BcdAmtMultiply(posted, w.value);
      break;
    case 12: {
      Bcd part = amount;
      BcdAmtDivide(part, w.value);
      BcdSub(posted, part);
      posted.b[0] = static_cast<u8>((posted.b[0] & ~BCD_SIGN) | (w.value.b[0] & BCD_SIGN));
      break;
    }
    case 4:
      break;
    default:  // 2, 8, 11, 13, 14
      posted = w.value;
      break;
  }
  BcdAmtRound(1, posted);
  if (m == 1 || m == 2 || m == 5 || m == 7 || m == 8) TRec_Flags.mark(stored, TREC_FLAG_DISCOUNTED);
  WM_ItemRegisters.fill(0);
  if (m == 4) {
    StoreBcd(WM_ItemReg1, qty);
    StoreBcd(WM_ItemAmount, posted);
  } else if ((m >= 12 && m <= 14) || m == 10 || m == 11) {
    StoreBcd(WM_ItemDisc, posted);
  } else {
    StoreBcd((WM_DiscStatus.get() & 2) != 0 ? WM_ItemDisc2.ptr() : WM_ItemDisc.ptr(), posted);
  }
  if (w.itemizers)
    Action_UpdateItemizers();
  else if (is_menu(c))
    MenuProcessing(m);
  else
    post_item_totals(c, level, discount_spread(m));
  if (m == 1 || m == 2) add_share_to_sale(c, posted);
  Bcd total = LoadBcd(WM_SaleTotal);
  if (m == 10)
    BcdSub(total, posted);
  else
    BcdAdd(total, posted);
  StoreBcd(WM_SaleTotal, total);
  if (m == 2 || m == 8 || m == 11 || m == 13 || m == 14) return true;
  if (m == 10 && BcdCheckZero(total) == 0) return true;
  return false;
}

// --- The end-of-sale walk: guest check ------------------------------------------------------

// A payment (tender or currency record) of a sale goes into its check where the kind keeps
// paid checks, so that a re-open can take it back out of the totals.
bool payment_kept(u16 c, u16 kind) {
  if (!(TRecInRange(c, CODE_TENDER_BASE) || TRecInRange(c, CODE_CURR_BASE))) return false;
  const u8 state = WM_BalState.get();
  if (state == 5 || state == 6 || CorrectionInForce()) return false;
  return ReOpenBal(5, kind) != 0;
}

// Record i was taken back by a line void: a voided item, menu, discount or balance function,
// or a menu component or modifier of a voided item (the modifiers of an item are voided with
// it; a modifier's own flag bit 5 marks its text).
bool line_voided(int i) {
  int item = i;
  for (u16 c = TRecCode(TBufRecord(item));
       (is_modifier(c) || c == CODE_MENU_BASE) && item > TBUF_FIRST_ITEM;
       c = TRecCode(TBufRecord(item)))
    --item;
  const u16 c = TRecCode(TBufRecord(item));
  if (item != i && !(is_item(c) || is_menu(c))) return false;
  return (is_item(c) || is_menu(c) || TRecInRange(c, CODE_DISC_BASE) ||
          TRecInRange(c, CODE_BALF_BASE, 200)) &&
         voided(TBufRecord(item));
}

// Whether a posted record goes into the guest check's item pool, and the copy that goes.
bool pool_copy(const u8* rec, int i, u8* copy) {
  const u16 c = TRecCode(rec);
  std::memcpy(copy, rec, TREC_SIZE);
  // What a line void took back never reaches the check: the check's items stay as its bill
  // and its total show them.
  if (line_voided(i)) return false;
  const u8 state = WM_BalState.get();
  // A split's items put on a check (state 6) were taken out of their check one by one as
  // they were picked: they go into the target as sold, not with inverted signs.
  const bool invert = state == 5 || CorrectionInForce();
  // A split took its items out of the check one by one as they were picked; only the
  // sale's taxes, itemizers and total leave the check with the sale.
  const bool sums = (c > TREC_TAX_BASE && c <= TREC_STLZR_BASE + 13) || c == TREC_TOTAL;
  if (state == 5 && !sums) return false;
  if (is_modifier(c)) {
    const u16 status = modifier_status(c - CODE_MODI_BASE);
    if ((status & 0x208) != 0) return false;
    if ((status & 4) != 0) TRec_Flags.mark(copy, TREC_FLAG_VOIDED);
  } else if (TRecInRange(c, CODE_BALF_BASE, 200)) {
    WM_BalFNo.set(static_cast<u8>(c - CODE_BALF_BASE));
    const int type = ReadBalF() != 0 ? WM_BalFFuncType.get() : -1;
    if (type != BFT_COVERS && type != BFT_ORDER_TIME) return false;
  } else if (c == TREC_SPLIT) {
    if (TRec_Kind.get(rec) == TREC_SPLIT_DISCOUNT) {
      Bcd rate;
      TRec_RW(0, rate, copy);
      if (BcdCheckZero(rate) != 0) TRec_Flags.mark(copy, TREC_FLAG_ONE_DECIMAL);
    }
    return false;
  } else if (TRecInRange(c, CODE_DISC_BASE)) {
    const u8* before = TBufRecord(i - 1);
    WM_DiscNo.set(static_cast<u8>(c - CODE_DISC_BASE));
    if (Option(OPT_DISC_SUBTOTAL_POOL_2) && Option(OPT_DISC_SUBTOTAL_POOL) && i >= 4 &&
        TRecCode(before) == CODE_SUBTOTAL && ReadDisc() != 0 && (WM_DiscStatus.get() & 9) == 0) {
      Bcd subtotal, rate, mark;
      TRec_RW(1, subtotal, const_cast<u8*>(before));
      TRec_RW(0, rate, copy);
      DWordBcd(mark, RATE_MARK);
      BcdAdd(rate, mark);
      TRec_RW(100, rate, copy);
      TRec_RW(101, subtotal, copy);
    }
  } else if (!(is_item(c) || is_menu(c) || c == CODE_MENU_BASE || TRecInRange(c, CODE_CORR_BASE) ||
               TRecInRange(c, CODE_PORA_BASE) || (c > TREC_TAX_BASE && c <= TREC_TAX_BASE + 20) ||
               (c > TREC_STLZR_BASE && c <= TREC_STLZR_BASE + 13) || c == TREC_TOTAL ||
               c == TREC_ORDER_DATE)) {
    return false;
  }
  if (invert) {
    if (is_item(c) || is_menu(c) || c == CODE_MENU_BASE)
      TRec_Flags.toggle(copy, TREC_FLAG_NEG1);
    else if (TRecInRange(c, CODE_DISC_BASE) || TRecInRange(c, CODE_PORA_BASE))
      TRec_Flags.toggle(copy, TREC_FLAG_NEG2);
    else
      TRec_Flags.toggle(copy, TREC_FLAG_NEG1 | TREC_FLAG_NEG2);
  }
  return true;
}

// Record 99 of a transfer or split: its total leaves the source check. A paid split also
// changes what the check's itemizers and added-on taxes take of its whole amounts (an itemizer
// whose threshold only the whole passed, a tax's rounding): the check is one invoice, so it
// takes what they take of what is left, less what they took before, plus the split's own (its
// receipt holds those), booked where the check's sales are booked as served.
void total_leaves_check(const Bcd& total, const Walk& w) {
  Bcd leaving = total;
  if (WM_BalState.get() == 5 || WM_BalState.get() == 6) {
    const u8 posting = WM_BalUpdate.get();
    WM_BalUpdate.set(POST_ADD);
    Bcd whole = SplitSTlzr(true);
    BcdAdd(whole, SplitTax(true));
    WM_BalUpdate.set(posting);
    if (BcdCheckZero(whole) != 0) {
      BcdSub(leaving, whole);
      BBufStoreTotal(static_cast<u16>(w.kind), static_cast<u16>(w.number), whole);
    }
  }
  WM_BalKind.set(static_cast<u16>(w.kind));
  WM_BalTotNo.set(static_cast<u16>(w.number));
  if (ReadBalTot(0) == 0) return;
  AddBalTotals(BcdNegated(leaving));
  const bool table_seats = w.kind == TREC_TABLE && Option(OPT_SEAT_MODE) && Param(P_SEATS) != 0;
  if (table_seats && BcdCheckZero(LoadBcd(WM_BalTotal)) == 0) {
    ResetBalTot(static_cast<u16>(w.kind), static_cast<u16>(w.number));
    NetworkCmdBal(static_cast<u16>(w.kind), static_cast<u16>(w.number), 'R');
    return;
  }
  if (table_seats) WM_BalClerk.set(WM_ClerkNo.get());
  WriteBalTot();
  if (WM_BalState.get() == 6)
    NetworkAddBal('A', BcdNegated(leaving));
  else
    NetworkAddBal('S', leaving);
  if (table_seats) NetworkCmdBal(static_cast<u16>(w.kind), static_cast<u16>(w.number), 'C');
}

// What a check held of its computed itemizers and added-on taxes (field 2 of its records
// 281-288 and 261-268) before a split's sale joins it.
struct CheckSums {
  std::array<Bcd, STLZR_MAX> stlzr{};
  std::array<Bcd, TAX_REGISTERS> tax{};
};

CheckSums check_sums(const Walk& w) {
  CheckSums sums;
  WM_BalKind.set(static_cast<u16>(w.kind));
  WM_BalTotNo.set(static_cast<u16>(w.number));
  if (ReadBalTot(0) == 0 || (WM_BalStatus.get() & BAL_STATUS_OPEN) == 0) return sums;
  BBufSums(WM_BalFirstBlock.get(), TREC_STLZR_BASE, STLZR_MAX, sums.stlzr.data());
  BBufSums(WM_BalFirstBlock.get(), TREC_TAX_BASE, TAX_REGISTERS, sums.tax.data());
  return sums;
}

// The sale's own itemizer and tax amounts (its records 281-288 and 261-268).
CheckSums sale_sums() {
  CheckSums sums;
  for (int r = TBUF_FIRST_ITEM; r < TBufCount(); ++r) {
    const u8* rec = TBufRecord(r);
    const u16 c = TRecCode(rec);
    Bcd amount;
    if (TRecInRange(c, TREC_STLZR_BASE, STLZR_MAX)) {
      TRec_RW(1, amount, const_cast<u8*>(rec));
      BcdAdd(sums.stlzr[c - TREC_STLZR_BASE - 1], amount);
    } else if (TRecInRange(c, TREC_TAX_BASE, TAX_REGISTERS)) {
      TRec_RW(1, amount, const_cast<u8*>(rec));
      BcdAdd(sums.tax[c - TREC_TAX_BASE - 1], amount);
    }
  }
  return sums;
}

// A split's sale joining the open check `kind` that held `kept`: the check is one invoice, so
// its computed itemizers and added-on taxes work on the joined amounts; what they take beyond
// the check's own and the split's prints (on the printers selected) and, with `book`, goes
// to their totals. The sum, for the check's total.
Bcd split_joins(u16 kind, const CheckSums& kept, bool book) {
  const CheckSums own = sale_sums();
  Bcd joined = BookJoinedSTlzr(kind, own.stlzr.data(), kept.stlzr.data(), book);
  BcdAdd(joined, BookJoinedTax(kind, own.tax.data(), kept.tax.data(), book));
  return joined;
}

// Record 99 of a split's sale put on another check (state 6): its total joins that check,
// with what the check's itemizers and added-on taxes take of the joined amounts beyond the
// check's own (`kept`, before the sale's records joined it) and the split's.
void total_joins_check(const Bcd& total, const Walk& w, const CheckSums& kept) {
  Bcd joining = total;
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(0);
    const u8 posting = WM_BalUpdate.get();
    WM_BalUpdate.set(POST_ADD);
    const Bcd joined = split_joins(static_cast<u16>(w.kind), kept, true);
    WM_BalUpdate.set(posting);
    if (BcdCheckZero(joined) != 0) {
      BcdAdd(joining, joined);
      BBufStoreTotal(static_cast<u16>(w.kind), static_cast<u16>(w.number), joined);
    }
  }
  WM_BalKind.set(static_cast<u16>(w.kind));
  WM_BalTotNo.set(static_cast<u16>(w.number));
  if (ReadBalTot(0) == 0) return;
  AddBalTotals(joining);
  WriteBalTot();
  NetworkAddBal('A', joining);
}

// State 6: the check the sale's record 89 names (the one the split's items go onto), or
// kind -1 when there is none.
Walk split_target() {
  Walk t{-1, false, ZERO};
  t.kind = -1;
  for (int i = TBufSeatStart(); i < TBufCount(); ++i) {
    const u8* r = TBufRecord(i);
    if (TRecCode(r) != TREC_CHECK) continue;
    t.kind = TRec_CheckKind.get(r);
    t.number = TRec_CheckNumber.get(r);
    break;
  }
  return t;
}

void clear_check_sums() {
  WM_Taxable.fill(0);
  WM_STlzrAmt.fill(0);
}

}  // namespace

// --- Merging --------------------------------------------------------------------------------

int TBufConsolidate() {
  const int n = TBufCount();
  bool merged = false;
  for (int i = TBufSeatStart(); i < n; ++i) {
    u8* base = TBufRecord(i);
    const u16 code = TRecCode(base);
    if (TRecInRange(code, CODE_CORR_BASE)) {
      if (correction_type(code - CODE_CORR_BASE) == 2) ++i;
      continue;
    }
    if (!(is_menu(code) || is_item(code)) || TRec_Flags.has(base, MERGE_MASK)) continue;
    for (int j = trailing_end(i, n); j < n; ++j) {
      u8* rec = TBufRecord(j);
      const u16 c = TRecCode(rec);
      if (c == code && !TRec_Flags.has(rec, MERGE_MASK) && TRec_Compare(1, base, rec) == 0 &&
          TRec_Compare(2, base, rec) == 0 && modifiers_match(i, j, n)) {
        TRecAdd(0, base, rec);
        const int end = trailing_end(j, n);
        for (int k = j; k < end; ++k) TRecSetCode(TBufRecord(k), 0);
        u8* before = TBufRecord(j - 1);
        if (TRecInRange(TRecCode(before), CODE_CORR_BASE) &&
            correction_type(TRecCode(before) - CODE_CORR_BASE) == 1)
          TRec_Flags.mark(before, TREC_FLAG_VOIDED);
        merged = true;
        j = end - 1;
        continue;
      }
      if (merge_barrier(rec)) break;
      if (TRecInRange(c, CODE_CORR_BASE) && correction_type(c - CODE_CORR_BASE) == 2) ++j;
    }
  }
  if (merged) CrtTransaction(0);
  return 1;
}

// --- The end of the sale ------------------------------------------------------------------

void PrintSplitLeaves() {
  const u8 state = WM_BalState.get();
  if ((state != 5 && state != 6) || WM_TicketBalKind.get() == 0 || WM_NoCount.get() != 0) return;
  bool paid = false;
  for (int i = TBufSeatStart(); i < TBufCount() && !paid; ++i)
    paid = TRecCode(TBufRecord(i)) == TREC_TOTAL;
  if (!paid) return;
  Walk target{-1, false, ZERO};
  if (state == 6) {
    target = split_target();
    if (target.kind <= 0 ||
        (target.kind == WM_TicketBalKind.get() && target.number == WM_TicketBalNo.get()))
      return;
  }
  SplitSTlzr(false, true);
  SplitTax(false, true);
  if (state == 6) {
    const u16 kind = WM_BalKind.get(), number = WM_BalTotNo.get();
    split_joins(static_cast<u16>(target.kind), check_sums(target), false);
    WM_BalKind.set(kind);
    WM_BalTotNo.set(number);
    ReadBalTot(0);
  }
}

int TBufResetCC() {
  if (WM_UpdateMode.get() != 2 && !Option(OPT_NO_MERGE_AT_END)) TBufConsolidate();
  if (WM_NoCount.get() != 0) return 1;
  const u16 clerk = WM_ClerkNo.get(), salper = WM_SalPerNo.get();
  WM_ClerkNo.set(WM_TicketClerk.get());
  WM_SalPerNo.set(WM_TicketSalPer.get());
  WM_BalUpdate.set(POST_MARK);

  Walk w{-1, false, ZERO};
  Walk source{-1, false, ZERO};  // state 6: the check the split's items came from
  CheckSums target_kept;         // state 6: what the check they go onto held before
  const int start = TBufSeatStart();
  w.kind = WM_TicketBalKind.get();
  if (w.kind != 0) {
    w.number = WM_TicketBalNo.get();
    if (WM_BalState.get() == 6) {
      source.kind = w.kind;
      source.number = w.number;
      const Walk target = split_target();
      if (target.kind >= 0) {
        w.kind = target.kind;
        w.number = target.number;
      }
      if (source.kind != w.kind || source.number != w.number) target_kept = check_sums(w);
    } else {
      WM_BalKind.set(static_cast<u16>(w.kind));
      WM_BalTotNo.set(static_cast<u16>(w.number));
      ReadBalTot(0);
    }
    clear_check_sums();
  }
  const int base_number = w.number;

  for (int i = start; i < TBufCount(); ++i) {
    TBufWalkBackGround();
    std::memcpy(TRecScratch(), TBufRecord(i), TREC_SIZE);
    const u8* rec = TRecScratch();
    const u16 c = TRecCode(rec);
    if (c == 0) continue;
    post_record(w, i);
    // A menu asks for the printers of all its components' departments (the kitchen prints
    // each component on its own department's printers), not only the last one's.
    if (is_menu(c))
      WM_KpRequest.set(static_cast<u8>(WM_KpRequest.get() | CheckMenu(0, TBufRecord(i))));
    else if (is_item(c) && load_item(c))
      WM_KpRequest.set(WM_KpRequest.get() | WM_DeptFlags.get());
    if (TRecInRange(c, CODE_BALF_BASE, 200) && WM_BalState.get() == 4) {
      WM_BalFNo.set(static_cast<u8>(c - CODE_BALF_BASE));
      const int type = ReadBalF() != 0 ? WM_BalFFuncType.get() : -1;
      if (type == BFT_TRANSFER || type == BFT_TRANSFER_FREE)
        WM_KpRequest.set(WM_KpRequest.get() | KpTransfer());
    }
    if (w.kind == 0) continue;
    std::memcpy(TRecScratch(), TBufRecord(i), TREC_SIZE);
    // A total that brought the check's earlier balance forward goes into the check without
    // it (a transfer or split moves whole totals between checks below).
    if (c == TREC_TOTAL && WM_BalState.get() != 5 && WM_BalState.get() != 6)
      ReOpenBal(6, static_cast<u16>(w.kind), i);
    u8 copy[TREC_SIZE];
    if (pool_copy(TRecScratch(), i, copy))
      BBufStore(static_cast<u16>(w.kind), static_cast<u16>(w.number), copy, 0);
    else if (payment_kept(c, static_cast<u16>(w.kind)))
      BBufStore(static_cast<u16>(w.kind), static_cast<u16>(w.number), TBufRecord(i), 0);
    if (c == TREC_SEAT) {
      UpdateBalTax(BAL_TAX_POST_ONLY, static_cast<u16>(w.kind), static_cast<u16>(w.number));
      clear_check_sums();
      Bcd seat;
      TRec_RW(0, seat, TBufRecord(i));
      w.number = base_number + static_cast<int>(BcdDWord(seat)) - 1;
    }
    const u8 state = WM_BalState.get();
    const bool moved = state == 6 && (source.kind != w.kind || source.number != w.number);
    if (moved && (c == TREC_TOTAL || (c > TREC_TAX_BASE && c <= TREC_STLZR_BASE + 13))) {
      // The source check gives up the sale's taxes, itemizers and total as a paid split does.
      u8 back[TREC_SIZE];
      std::memcpy(back, TBufRecord(i), TREC_SIZE);
      TRec_Flags.toggle(back, TREC_FLAG_NEG1 | TREC_FLAG_NEG2);
      BBufStore(static_cast<u16>(source.kind), static_cast<u16>(source.number), back, 0);
    }
    if (c == TREC_TOTAL && (state == 5 || moved)) {
      Bcd total;
      TRec_RW(1, total, TBufRecord(i));
      if (state == 5) {
        total_leaves_check(total, w);
      } else {
        total_leaves_check(total, source);
        total_joins_check(total, w, target_kept);
      }
    }
  }

  if (w.kind != 0) {
    const u16 link = WM_BillCounter.get();
    if (link != 0 && link != 0xFFFF && AM_InvoiceCount.get() != 0) {
      u8 rec[TREC_SIZE] = {};
      TRecSetCode(rec, TREC_INVOICE_LINK);
      TRec_LinkRegister.set(rec, Param(P_REGISTER));
      TRec_Link.set(rec, link);
      BBufStore(static_cast<u16>(w.kind), static_cast<u16>(w.number), rec, 0);
    }
    if (WM_UpdateMode.get() == 2) {
      WM_KpRequest.set(0);
      WM_KpFireMask.set(0);
    } else {
      UpdateBalTax(BAL_TAX_POST_ONLY, static_cast<u16>(w.kind), static_cast<u16>(w.number));
    }
  }
  WM_BalUpdate.set(POST_ADD);
  WM_ClerkNo.set(clerk);
  WM_SalPerNo.set(salper);
  return 1;
}

int TBufMarkCounted(u8 posting) {
  if (WM_NoCount.get() != 0) return 1;
  const u16 clerk = WM_ClerkNo.get(), salper = WM_SalPerNo.get();
  // The walk adds up the sale's tax and itemizer sums as the end of the sale does: a sale
  // taken up again keeps its own.
  u8 taxable[WM_Taxable.size], stlzrs[WM_STlzrAmt.size];
  std::memcpy(taxable, WM + WM_Taxable.offset, sizeof taxable);
  std::memcpy(stlzrs, WM + WM_STlzrAmt.offset, sizeof stlzrs);
  WM_ClerkNo.set(WM_TicketClerk.get());
  WM_SalPerNo.set(WM_TicketSalPer.get());
  WM_BalUpdate.set(posting);
  Walk w{-1, false, ZERO};
  for (int i = TBufSeatStart(); i < TBufCount(); ++i) {
    TBufWalkBackGround();
    std::memcpy(TRecScratch(), TBufRecord(i), TREC_SIZE);
    if (TRecCode(TRecScratch()) != 0) post_record(w, i);
  }
  WM_BalUpdate.set(POST_ADD);
  std::memcpy(WM + WM_Taxable.offset, taxable, sizeof taxable);
  std::memcpy(WM + WM_STlzrAmt.offset, stlzrs, sizeof stlzrs);
  WM_ClerkNo.set(clerk);
  WM_SalPerNo.set(salper);
  return 1;
}

void AddBalTotals(const Bcd& amount) {
  const int periods = Option(OPT_BAL_FIRST_TOTAL) ? 1 : 4;
  for (int p = 0; p < periods; ++p) WM_BalTotals.add(p, amount);
}

void UpdateBalTax(int only_store, u16 kind, u16 number) {
  if (kind == 0) return;
  Bcd sum = ZERO;
  const u8 tax_no = WM_TaxNo.get();
  for (int t = 1; t <= TAXES; ++t) {
    const Bcd taxable = WM_Taxable.get(t - 1);
    if (BcdCheckZero(taxable) == 0) continue;
    WM_TaxNo.set(static_cast<u8>(t));
    if (ReadTax() == 0) continue;
    Bcd tax = taxable;
    GetTax(tax);
    if (only_store != 1) {
      WM_ItemRegisters.fill(0);
      StoreBcd(WM_ItemAmount, taxable);
      StoreBcd(WM_ItemTax, tax);
      AddTaxTotal();
    }
    if ((WM_TaxStatus.get() & 1) != 0) BcdAdd(sum, tax);
  }
  WM_TaxNo.set(tax_no);
  if (only_store != 1) {
    const u8 stlzr_no = WM_STlzrNo.get();
    for (int s = 1; s <= STLZRS; ++s) {
      const Bcd amount = WM_STlzrAmt.get(s - 1);
      if (BcdCheckZero(amount) == 0) continue;
      WM_STlzrNo.set(static_cast<u8>(s));
      WM_ItemRegisters.fill(0);
      StoreBcd(WM_ItemAmount, amount);
      AddSTlzrTotal();
    }
    WM_STlzrNo.set(stlzr_no);
  }
  // A sale posted onto its check brought its total with these taxes into the check already.
  if (only_store == BAL_TAX_POST_ONLY) return;
  BBufStoreTotal(kind, number, sum);
  if (BcdCheckZero(sum) == 0) return;
  WM_BalKind.set(kind);
  WM_BalTotNo.set(number);
  if (ReadBalTot(0) == 0) return;
  AddBcd(WM_BalTotal, sum);
  WriteBalTot();
}

int TBufItemValues(int k, Bcd& qty, Bcd& price, Bcd& amount) {
  return TRecItemValues(TBufRecord(k), qty, price, amount);
}

int TRecItemValues(const u8* rec, Bcd& qty, Bcd& price, Bcd& amount) {
  u8 keep[TREC_SIZE];
  std::memcpy(keep, TRecScratch(), TREC_SIZE);
  std::memmove(TRecScratch(), rec, TREC_SIZE);
  const int level = item_values(TRecScratch(), qty, price, amount);
  std::memcpy(TRecScratch(), keep, TREC_SIZE);
  return level;
}

void TBufPostItem(u16 code, int level) {
  post_item_totals(code, level, false);
}

// --- Re-posting -----------------------------------------------------------------------------
//
// Modes: 0 void of the whole sale; 3 the same with posting kind 2 or 3; 6 and 9 a guest check
// printed or reopened, from record 3; 15 and 16 a tender and the close of a guest check
// (posting with update mode 1: corrections only in 16); 1 and 7 amount x value, 2 and 8 the
// value, on the items of a discount's itemizers; 4 the items under the salesperson of the
// tender; 10 and 11 (110, 111 for itemizer updates) the items of the current sales action;
// 12 amount - amount / value, 13 the value (VAT extraction); 14 the value from WM_DiscFrom.
int TBufProcess(int mode, const Bcd& value) {
  if (WM_NoCount.get() != 0) return 1;
  Walk w{mode, false, value};
  if (mode == 110 || mode == 111) {
    w.mode = mode - 100;
    w.itemizers = true;
  }
  const int m = w.mode;
  int start = TBufSeatStart();
  if (m == 6 || m == 9) {
    start = TBUF_FIRST_ITEM;
    WM_SeatFirstRec.set(TBUF_FIRST_ITEM);
    // A check of a kind with deferred posting is booked now: the totals take the walk, the
    // payment that follows and, at the end of the ticket, not the check's taxes again.
    WM_UpdateMode.set(2);
  } else if (WM_BalState.get() > 1 && (WM_SplitState.get() != 0 || Option(OPT_CHECK_AS_SPLIT))) {
    start = TBUF_FIRST_ITEM;
  }
  if (m == 14) start = WM_DiscFrom.get();
  const u16 clerk = WM_ClerkNo.get(), salper = WM_SalPerNo.get();
  const u8 posting = WM_BalUpdate.get();
  const u8 invoice = WM_InvoiceMode.get();
  if (m == 0) WM_BalUpdate.set(POST_REPOST);
  if (m == 3)
    WM_BalUpdate.set(Option(OPT_REPOST_ITEMS) &&
                             (AM_PluStockLayout.get() | AM_PluStock2Width.get()) != 0
                         ? POST_REPOST_ITEMS
                         : POST_REPOST);
  WM_ClerkNo.set(WM_TicketClerk.get());
  WM_SalPerNo.set(WM_TicketSalPer.get());
  if (m == 4) {
    // Payment by salesperson: the items post under the salesperson kept for the tender.
    const int salpers = AM_SalPerCount.get();
    const int n = salpers + WM_TenderNo.get() - AM_TenderCount.get();
    WM_SalPerNo.set(static_cast<u16>(std::clamp(n, 1, std::max(salpers, 1))));
  }
  if (WM_ClerkNo.get() != 0) {
    ReadClerk();
    if ((WM_ClerkStatus.get() & CLERK_TRAINING) != 0) WM_InvoiceMode.set(1);
  }
  const bool family = mode0_family(m);
  for (int i = start; i < TBufCount() && !w.stop; ++i) {
    TBufWalkBackGround();
    std::memcpy(TRecScratch(), TBufRecord(i), TREC_SIZE);
    if (TRecCode(TRecScratch()) == 0) continue;
    if (family)
      post_record(w, i);
    else
      w.stop = post_item_mode(w, i);
  }
  WM_InvoiceMode.set(invoice);
  if (m == 0 || m == 3) WM_BalUpdate.set(posting);
  WM_ClerkNo.set(clerk);
  WM_SalPerNo.set(salper);
  if (clerk != 0) ReadClerk();
  return w.remembered;
}

int TBufUpdate(int mode) {
  if (mode == 15 || mode == 16) {
    if (!Option(OPT_UPDATE_MODE) || WM_UpdateMode.get() != 1) return 0;
    const u8 state = WM_BalState.get();
    if (state >= 4 && state <= 6) return 0;
    if (mode == 15) WM_UpdateMode.set(0);
  }
  if (mode != 0 && mode != 3 && mode != 9) DisplayMessage(0, PROMPT_ONE_MOMENT);
  const Bcd saved_total = LoadBcd(WM_SaleTotal);
  int index = TBufProcess(mode, ZERO);
  const u16 n = WM_TBufCount.get();
  while (index > 0 && index < n) {
    u8* rec = TBufRecord(index);
    Bcd rate, recorded;
    TRec_RW(0, rate, rec);
    TRec_RW(1, recorded, rec);
    WM_DiscNo.set(static_cast<u8>(TRecCode(rec) - CODE_DISC_BASE));
    ReadDisc();
    const u8 posting = WM_BalUpdate.get();
    WM_BalUpdate.set(mode == 0 || mode == 3 ? POST_REPOST : POST_ADD);
    StoreBcd(WM_SaleTotal, ZERO);
    WM_TBufCount.set(static_cast<u16>(index));
    const int next = TBufProcess(7, rate);
    WM_TBufCount.set(n);
    // The shares the walk took again leave out what the rounding of the shares left over
    // when the discount was given, and the first item took it then: it takes it again here
    // (recorded - recomputed), posted the way of the walk, so that a cancel takes back exactly
    // what the discount booked.
    Bcd difference = recorded;
    const Bcd recomputed = LoadBcd(WM_SaleTotal);
    if (BcdCompare(recomputed, recorded) != 0) {
      BcdSub(difference, recomputed);
      TBufProcess(8, difference);
    }
    WM_BalUpdate.set(posting);
    if (next >= index) break;  // the walk over the items before it cannot go forwards
    index = next;
  }
  StoreBcd(WM_SaleTotal, saved_total);
  return 0;
}

// --- Sold quantity ----------------------------------------------------------------------------

int TBufCheck(u16 code, const Bcd& qty) {
  u8 wanted[TREC_SIZE];
  std::memcpy(wanted, TRecScratch(), TREC_SIZE);
  const Bcd price = item_field(1, wanted);
  const int shift = WM_TaxShift.get();
  Bcd sum = ZERO;
  bool discounted = false;
  auto take = [&](const u8* rec) {
    if (TRecCode(rec) != code || voided(rec)) return;
    if (BcdCompare(item_field(1, rec), price) != 0) return;
    Bcd q = item_field(0, rec);
    if (ExtractTaxShift(q) != shift) return;
    if (TRec_Flags.has(rec, TREC_FLAG_DISCOUNTED)) discounted = true;
    BcdAdd(sum, q);
  };
  for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) take(TBufRecord(i));
  if (WM_BalState.get() >= 2) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(0);
    for (int k = 1; BBufGetItem(0, static_cast<u16>(k)) != 0 && k <= TBUF_CAPACITY; ++k) {
      u8 item[TREC_SIZE];
      std::memcpy(item, TRecScratch(), TREC_SIZE);
      take(item);
    }
  }
  std::memcpy(TRecScratch(), wanted, TREC_SIZE);
  if (discounted) ErrorNumber.set(ERR_ALREADY_DISCOUNTED);
  if (BcdCompare(BcdNegated(sum), qty) <= 0) {
    if (discounted) ErrorNumber.set(0);
    return 1;
  }
  return 0;
}
