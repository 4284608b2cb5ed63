// The rates of a guest check's stored records: add-on taxes and itemizers worked out again
// from their accumulated amounts, and price levels taken out of records stored into a check.
#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/params.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/files/stlzr.h"
#include "app/files/tax.h"
#include "app/guest/guest.h"

namespace {

constexpr u16 ADD_ON = 0x0001;  // status bit 0 of a tax or itemizer

// Field 1 of a tax or itemizer record worked out again from field 2 by `rate` (the current
// tax's or itemizer's); the change against the old field 1 is returned.
Bcd recompute(u8* rec, void (*rate)(Bcd&)) {
  Bcd old, amount;
  TRec_RW(0, old, rec);
  TRec_RW(1, amount, rec);
  const bool negative = TRec_Flags.has(rec, TREC_FLAG_NEG2);
  amount.b[0] = static_cast<u8>(amount.b[0] & ~BCD_SIGN);
  Bcd value = amount;
  rate(value);
  if (negative) value = BcdNegated(value);
  TRec_RW(100, value, rec);
  TRec_Flags.set(rec, static_cast<u8>(TRec_Flags.get(rec) & TREC_FLAG_NEG2));
  // The old field 1 carries the record's sign in flag bit 6, not its own.
  old.b[0] = static_cast<u8>(old.b[0] & ~BCD_SIGN);
  Bcd change = value;
  BcdSub(change, negative ? BcdNegated(old) : old);
  return change;
}

}  // namespace

void BBufTax(int update, u8* record) {
  const u16 n = static_cast<u16>(TRecCode(record) - TREC_TAX_BASE);
  if (n < 1 || n > 8) return;
  const u8 keep = WM_TaxNo.get();
  WM_TaxNo.set(static_cast<u8>(n));
  if (ReadTax() != 0 && (WM_TaxStatus.get() & ADD_ON) != 0) {
    const Bcd change = recompute(record, GetTax);
    if (update != 0) WM_Taxable.add(n - 1, change);
  }
  WM_TaxNo.set(keep);
  ReadTax();
}

void BBufSTlzr(int update, u8* record) {
  const u16 n = static_cast<u16>(TRecCode(record) - TREC_STLZR_BASE);
  if (n < 1 || n > STLZR_MAX) return;
  const u8 keep = WM_STlzrNo.get();
  WM_STlzrNo.set(static_cast<u8>(n));
  if (ReadSTlzr() != 0 && (WM_STlzrStatus.get() & ADD_ON) != 0) {
    const Bcd change = recompute(record, GetSTlzr);
    if (update != 0) WM_STlzrAmt.add(n - 1, change);
  }
  WM_STlzrNo.set(keep);
  ReadSTlzr();
}

void BBufRemoveLevel(u8* record) {
  if (AM_LevelCount.get() == 0) return;
  const u16 c = TRecCode(record);
  const bool menu = c > CODE_MENU_BASE && c < CODE_MENU_BASE + 100;
  if (!menu && c <= CODE_MODI_BASE) return;
  Bcd price;
  TRec_RW(1, price, record);
  const int course = ExtractCourseLevel(price);
  const int level = ExtractPriceLevel(price);
  if (Param(P_COURSE_BASE) != 0) {
    // With courses only the units digit of the level part stays.
    (void)course;
    const u8 keep = WM_LevelNo.get();
    WM_LevelNo.set(static_cast<u8>(level % 10));
    const u8 item = WM_PriceLevelItem.get();
    WM_PriceLevelItem.set(0);
    StorePriceLevel(price);
    WM_PriceLevelItem.set(item);
    WM_LevelNo.set(keep);
  }
  TRec_RW(101, price, record);
}
