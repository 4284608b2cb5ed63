// The item sale core (see item.h): ProcessItem and its checks, the item line in every
// layout, the item record, the repeat of the last item, the weight forms and ItemEnd.
#include "app/engine/item.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/core/am.h"
#include "app/core/exdisp.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/devices/scale.h"
#include "app/engine/condiment.h"
#include "app/engine/correction.h"
#include "app/engine/depart.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/group.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/tbufpost.h"
#include "app/engine/transaction.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/handheld/handheld.h"
#include "app/output/print.h"
#include "app/output/slip.h"
#include "app/output/touch.h"
#include "app/reports/reports.h"
#include "app/reports/totals.h"

namespace {

constexpr u16 SEL_OPERATOR = 0x0001, SEL_CUSTOMER = 0x0002, SEL_CRT = 0x0004, SEL_EJOURNAL = 0x0008,
              SEL_RECEIPT = 0x0020, SEL_SLIP = 0x0040, SEL_FISCAL = 0x4000;
constexpr u16 SEL_DISPLAYS = 0x0007;  // operator, customer display, screen text window
constexpr u16 SEL_LOW4 = 0x000F;      // the displays and the electronic journal
constexpr u16 SEL_OUTPUTS = 0xC0FF;   // every output bit (not the style bits)
constexpr u16 SEL_STYLE = 0x0F00;
constexpr u16 STYLE_CONDENSED = 0x0400;

constexpr u8 BAL_SPLIT_A = 5, BAL_SPLIT_B = 8, BAL_OPEN = 2;
constexpr u8 SINGLE_NONE = 0, SINGLE_SOLD = 1, SINGLE_FIRST = 2;
constexpr u16 CORR_CLOSING_MARK = 0x0800;
constexpr u8 CLOSING_MARK = 4;
constexpr int CUST_PAUSE = 3;

constexpr int NAME_TEXT = 31;  // characters of the name in the two-line forms
constexpr int LINE_MAX = 80;
constexpr int WIDE_PRINTER = 26;  // more columns than this: a wide receipt

bool in(u16 v, u16 first, u16 last) {
  return v >= first && v <= last;
}
bool split_state() {
  const u8 b = WM_BalState.get();
  return b == BAL_SPLIT_A || b == BAL_SPLIT_B;
}
bool levels_exist() {
  return AM_LevelCount.get() >= 2 || Param(P_COURSE_BASE) != 0;
}
int decimals_of(const Bcd& a) {
  return a.b[0] & BCD_DECIMALS;
}
// A menu item or a department or PLU item (the codes whose weight and blank lines print).
bool item_code(u16 code) {
  return in(code, CODE_MENU_FIRST, CODE_MENU_LAST) || code >= CODE_DEPT_FIRST;
}

}  // namespace

u16 FiscalRouting(u16 routing) {
  if (Param(P_FISCAL_PORT) == 0) return routing;
  if (Option(OPT_FISCAL_ROUTING)) return static_cast<u16>(routing & ~(SEL_RECEIPT | SEL_SLIP));
  return static_cast<u16>((routing & ~SEL_RECEIPT) | SEL_FISCAL);
}

namespace {

// Scale types whose weights have at most 2 decimals (16: 1 decimal).
bool scale_two_decimals(int type) {
  return type == 3 || type == 13 || type == 15 || type == 17;
}

// The weighed-department steps: the weight from the scale, or the entered quantity.
int weigh(int kind) {
  const int scale = Param(P_SCALE_TYPE);
  if ((WM_DeptStatus.get() & DEPT_WEIGHED) == 0 || scale == 0) return 1;
  if (WM_SaleMode.get() != 0 && WM_TransState.get() != 0) {
    ErrorNumber.set(ERR_STILL_IN_TENDER);
    return 0;
  }
  bool read = false;
  if (WM_MultiplyCount.get() == 0) {
    if (GetWeight(1, 0) == 0 || CheckMultiply() == 0) return 0;
    read = true;
  } else if (Option(OPT_SCALE_FOR_ZERO) && BcdCheckZero(LoadBcd(WM_ItemQtyBcd)) == 0) {
    if (GetWeight(3, 0) == 0 || CheckMultiply() == 0) return 0;
    read = true;
  }
  if (read && kind != ITEM_DEPT && Option(OPT_PRICE_BY_WEIGHT)) GetWeightLevel();
  return 1;
}

// The quantity of the item: the multiply factors or one, less the tare.
// 0 with an error when refused.
int item_quantity(Bcd& qty) {
  const u16 status = WM_DeptStatus.get();
  const int scale = Param(P_SCALE_TYPE);
  qty = ONE;
  if (WM_MultiplyCount.get() != 0) {
    qty = LoadBcd(WM_ItemQtyBcd);
    if (BcdCheckZero(qty) == 0) {
      ErrorNumber.set(ERR_ENTER_QUANTITY);
      return 0;
    }
    const int d = decimals_of(qty);
    const bool scale_limit = scale_two_decimals(scale) || scale == 16;
    if (((status & DEPT_SCALE_DECIMALS) != 0 && scale_limit && d > (scale == 16 ? 1 : 2)) ||
        ((status & DEPT_WHOLE_QUANTITY) != 0 && d != 0)) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
  }
  const u8 tare = WM_TareSet.get();
  if (tare == 0 || WM_ItemRepeat.get() == PRICE_RECORD) return 1;
  if (!Option(OPT_TARE_ANY_ITEM) && (status & DEPT_TARE_KINDS) == 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  Bcd weight;
  DWordBcd(weight, AM_Weights.get(tare));
  weight.b[0] = 3;
  BcdSub(qty, weight);
  if (scale_two_decimals(scale))
    BcdRound(qty, 2);
  else if (scale == 16)
    BcdRound(qty, 1);
  else if (Option(OPT_WEIGHT_FORM))
    BcdRound(qty, 3);
  if (BcdIsNegative(qty)) {
    ErrorNumber.set(ERR_ENTER_QUANTITY);
    return 0;
  }
  return 1;
}

// The unit-price limit of the record form: BCD form 10^12; binary form 10^8 with 5 or more
// levels or course levels, 10^9 with 2-4 levels, else 4 x 10^9 (HALO codes).
int price_fits(const Bcd& price) {
  u8 code = 49;  // 4 x 10^9
  const u16 levels = AM_LevelCount.get();
  if (TRecBcdForm())
    code = 255;
  else if (levels >= 5 || Param(P_COURSE_BASE) != 0)
    code = 18;
  else if (levels >= 2)
    code = 19;
  return CheckLimit(code, price);
}

// The tax-shift digit of an item sold now: the sale's tax-shift state, or 0 with option 158.
u8 item_tax_shift() {
  return Option(OPT_SALE_TAX_SHIFT) ? 0 : WM_TaxMask.get();
}

// Records this item adds to the transaction buffer: a correction record and the item.
int records_needed(u8 mode) {
  if (split_state()) return 0;
  if (mode == ENTRY_LINE_VOID) return 0;
  return mode == ENTRY_NORMAL ? 1 : 2;
}

// The name of the current item by its code, into name (room for NAME_TEXT + 1 bytes).
void item_name(u16 code, char* name) {
  std::string_view text;
  if (code >= CODE_PLU_FIRST)
    text = AM_PluNameLen.get() != 0 ? WM_PluName.text() : WM_DeptName.text();
  else if (code >= CODE_DEPT_FIRST)
    text = WM_DeptName.text();
  else if (code < CODE_MODI_FIRST)
    text = WM_MenuName.text();
  else
    text = WM_ModiName.text();
  std::memset(name, 0, NAME_TEXT + 1);
  text.copy(name, std::min<std::size_t>(text.size(), NAME_TEXT));
}

// The style bits of a selection as PrintLine styles (1 double width, 2 double height,
// 4 condensed, 8 alternate width).
int style_of(u16 selection) {
  return (selection & SEL_STYLE) >> 8;
}

// The line of the two-line forms that goes to the printers (see PrintItem).
void printed_line(u16 code, const Bcd* quantity, const Bcd& price, const Bcd& amount,
                  const char* name) {
  const u16 status = WM_DeptStatus.get();
  char text[LINE_MAX + 1];
  std::memset(text, ' ', LINE_MAX);
  text[LINE_MAX] = 0;
  std::memcpy(text, name, std::min<std::size_t>(std::strlen(name), NAME_TEXT));
  const bool rtl = Option(OPT_RIGHT_TO_LEFT) || Option(OPT_RIGHT_TO_LEFT_TEXT);
  if (rtl) ConvertEntry2Arab(text, NAME_TEXT, 0);
  int length =
      in(code, CODE_DEPT_FIRST, CODE_PLU_BASE) ? RecordNameLength(DeptFile) : AM_PluNameLen.get();
  length = std::min(length, NAME_TEXT);
  if (Option(OPT_FISCAL_FORM) && code >= CODE_DEPT_FIRST) {
    std::memset(text, ' ', 50);
    Bcd money = amount;
    money.b[0] = static_cast<u8>(money.b[0] | WM_Decimals.get());
    const int a = BcdAsciSize(money, 1);
    const bool wide = GetPrintLength(Param(P_RECEIPT_TYPE), 0) > WIDE_PRINTER;
    int column = wide ? 28 - a : 10 - a;
    if ((wide && a > 27) || (!wide && a > 9)) column = 0;
    length = column + CopyBcdBuf(1, money, text + column);
  }
  const bool weight_style = (status & DEPT_SCALE_DECIMALS) != 0 || Option(OPT_WEIGHT_STYLE);
  const Bcd* print_qty = weight_style ? nullptr : quantity;
  if (!weight_style && code >= CODE_DEPT_FIRST && Option(OPT_UNIT_PRICE_LINE)) {
    length += 6;
    bool one = false;
    if (quantity != nullptr) {
      Bcd q = *quantity;
      q.b[0] &= static_cast<u8>(~BCD_SIGN);
      one = BcdCompare(q, ONE) == 0;
    }
    if (!(Option(OPT_NO_UNIT_PRICE_FOR_ONE) && one)) {
      Bcd unit = price;
      unit.b[0] = static_cast<u8>(unit.b[0] | WM_Decimals.get());
      const int flags =
          Option(OPT_DECIMAL_POINT) ? BCD_FMT_GROUPED | BCD_FMT_POINT : BCD_FMT_GROUPED;
      BcdAsci(text + length - 1, unit, flags, text);
    }
  }
  length = std::clamp(length, 0, LINE_MAX - 24);
  text[length] = 0;
  if (rtl) WM_PrintFlags.set(static_cast<u8>(WM_PrintFlags.get() | 1));
  if (Option(OPT_TAX_RATE_LINE) && GetDeptTax() != 0) {
    if (code < CODE_MODI_FIRST) {
      OutPut(print_qty, text, &amount);
      if (rtl) WM_PrintFlags.set(static_cast<u8>(WM_PrintFlags.get() & ~1));
      return;
    }
    text[length] = ' ';
    Bcd rate;
    DWordBcd(rate, WM_TaxRate.get());
    rate.b[0] = 4;  // hundredths of a percent: 1900 is the fraction 0.1900, "19%"
    GetPercentageStr(text + length + 1, rate, nullptr);
  }
  if (Option(OPT_FISCAL_FORM) && code >= CODE_DEPT_FIRST) {
    Bcd tax = amount;
    if (GetDeptTax() != 0)
      GetTax(tax);
    else
      tax = ZERO;
    OutPut(nullptr, text, &tax);
  } else {
    OutPut(print_qty, text, &amount);
  }
  if (rtl) WM_PrintFlags.set(static_cast<u8>(WM_PrintFlags.get() & ~1));
}

// The second descriptor line of a PLU (4 blanks in) or a modifier item (5).
void second_name_line(u16 code, u16 start) {
  const bool plu = code >= CODE_PLU_FIRST;
  if (plu || in(code, CODE_MODI_FIRST, 4999)) PrintSecondName(plu ? 4 : 5, start);
}

}  // namespace

void PrintSecondName(int indent, u16 start) {
  if (!Option(OPT_SECOND_NAME_LINE) || AM_PluName2Len.get() == 0 || WM_PluName2.text().empty() ||
      (start & (SEL_RECEIPT | SEL_SLIP)) == 0)
    return;
  char text[LINE_MAX + 1] = {};
  std::memset(text, ' ', static_cast<std::size_t>(indent));
  const std::string_view second = WM_PluName2.text();
  second.copy(text + indent, std::min<std::size_t>(second.size(), WM_NAME_SLOT));
  u16 selection = static_cast<u16>(start & (SEL_RECEIPT | SEL_SLIP | SEL_STYLE));
  if (Option(OPT_WEIGHT_STYLE)) {
    PrinterSelection.set(selection);
    OutPutStr(text + 4);
    return;
  }
  const struct {
    u16 bit;
    int type;
  } printers[] = {{SEL_RECEIPT, Param(P_RECEIPT_TYPE)}, {SEL_SLIP, Param(P_SLIP_TYPE)}};
  for (const auto& p : printers) {
    if ((selection & p.bit) == 0) continue;
    if (p.type == 0) {
      selection = static_cast<u16>(selection & ~p.bit);
    } else if (GetPrintLength(p.type, style_of(selection)) < 25) {
      PrinterSelection.set(static_cast<u16>(p.bit | (selection & SEL_STYLE)));
      OutPutStr(text + 2);
      selection = static_cast<u16>(selection & ~p.bit);
    }
  }
  if ((selection & (SEL_RECEIPT | SEL_SLIP)) != 0) {
    PrinterSelection.set(selection);
    OutPutStr(text);
  }
}

// --- The item line ----------------------------------------------------------------------------

int PrintItem(u16 code, const Bcd& item_quantity, const Bcd& price, const Bcd& amount) {
  PrinterSelectionGuard keep;
  const u16 start = PrinterSelection.get();
  const u16 status = WM_DeptStatus.get();
  const bool scale_style = (status & DEPT_SCALE_DECIMALS) != 0;
  const bool weight_style = scale_style || Option(OPT_WEIGHT_STYLE);
  const bool weight_form = Option(OPT_WEIGHT_FORM) != 0;
  const Bcd* quantity = in(code, CODE_MODI_FIRST, CODE_DEPT_BASE) ? nullptr : &item_quantity;

  // 1. The weight or quantity line before the item.
  const bool weight_line = item_code(code) && weight_style;
  if (weight_line && !(weight_form && !scale_style)) {
    const bool two_lines = (Option(OPT_WEIGHT_TWO_LINES) || weight_form) && scale_style;
    if (weight_form) PrinterSelection.set(static_cast<u16>(start & SEL_DISPLAYS));
    WM_WeightLine.set(two_lines ? 1 : 0);
    PrintWeight(quantity != nullptr ? *quantity : ONE, price, code);
    PrinterSelection.set(start);
    WM_WeightLine.set(two_lines ? 2 : 0);
  }

  // 2. The PLU number line and the name.
  bool second = false;
  if (code >= CODE_PLU_FIRST) {
    if (Option(OPT_PLU_NUMBER) || Option(OPT_PLU_NUMBER_EJ)) {
      PrinterSelection.set(Option(OPT_PLU_NUMBER) ? static_cast<u16>(start & ~SEL_DISPLAYS)
                                                  : static_cast<u16>(start & SEL_EJOURNAL));
      const int printed = PrintPluNumber(1);
      PrinterSelection.set(start);
      if (printed == 0) return 0;
    }
    CheckPriceLevel(0);
    second = Option(OPT_SECOND_NAME) && AM_PluName2Len.get() != 0;
  }
  char name[NAME_TEXT + 1];
  item_name(code, name);
  char second_name[NAME_TEXT + 1] = {};
  if (second) WM_PluName2.text().copy(second_name, NAME_TEXT);
  const bool second_to_customer = second && (start & SEL_CUSTOMER) != 0;

  // 3. Age items.
  if (code >= CODE_DEPT_FIRST && Option(OPT_AGE_ITEMS) && WM_DeptItemizer.get() != 0)
    AGE_Control(2, name);

  // 4. A weighed item kept apart from the packed form prints behind "#".
  if (weight_form && scale_style &&
      (WM_ScratchFlags.get() & TREC_FLAG_NIBBLE) < TREC_PACKED_NIBBLE) {
    char moved[NAME_TEXT + 1] = {'#'};
    std::memcpy(moved + 1, name, 24);
    std::memcpy(name, moved, sizeof name);
    name[NAME_TEXT] = 0;
  }

  int result = 1;
  if (!Option(OPT_UNIT_PRICE_LINE) && !Option(OPT_TAX_RATE_LINE) && !Option(OPT_FISCAL_FORM)) {
    // 5. The standard line; displays and printers apart when the printers take another form.
    if (weight_style || second) {
      u16 displays = static_cast<u16>(start & SEL_LOW4);
      if (second) displays = static_cast<u16>(displays & ~SEL_CUSTOMER);
      PrinterSelection.set(static_cast<u16>(displays | (start & SEL_STYLE)));
      OutPut(quantity, name, &amount);
      u16 printers = static_cast<u16>(start & ~SEL_LOW4);
      if (second_to_customer) printers |= SEL_CUSTOMER;
      PrinterSelection.set(printers);
      result = OutPut(weight_style ? nullptr : quantity, second ? second_name : name, &amount);
    } else {
      result = OutPut(quantity, name, &amount);
    }
  } else {
    // 6. Display line and printed line.
    u16 displays = static_cast<u16>(start & (Option(OPT_DISPLAY_NO_EJ) ? SEL_DISPLAYS : SEL_LOW4));
    if (second) displays = static_cast<u16>(displays & ~SEL_CUSTOMER);
    PrinterSelection.set(static_cast<u16>(displays | (start & SEL_STYLE)));
    if (Option(OPT_UNIT_PRICE) && WM_MultiplyCount.get() != 0) {
      PrinterSelection.set(static_cast<u16>((displays & SEL_OPERATOR) | (start & SEL_STYLE)));
      WM_UnitPriceShown.set(WM_MultiplyCount.get());
      OutPut(quantity, name, &amount);
      WM_UnitPriceShown.set(0);
      PrinterSelection.set(static_cast<u16>(start & (SEL_CUSTOMER | SEL_CRT | SEL_EJOURNAL)));
    }
    result = OutPut(quantity, name, &amount);
    if (result != 0) {
      u16 printers = static_cast<u16>(start & ~SEL_DISPLAYS);
      if (!Option(OPT_DISPLAY_NO_EJ)) printers = static_cast<u16>(printers & ~SEL_EJOURNAL);
      if (second_to_customer) printers |= SEL_CUSTOMER;
      if ((printers & SEL_OUTPUTS) != 0) {
        PrinterSelection.set(printers);
        printed_line(code, quantity, price, amount, second_to_customer ? second_name : name);
      }
    }
  }
  PrinterSelection.set(start);

  // 1 (end). The weight line once more after the item.
  if (weight_line && weight_form) {
    WM_WeightLine.set(0);
    PrintWeight(quantity != nullptr ? *quantity : ONE, price, code);
    PrinterSelection.set(start);
  }
  // 7. The second descriptor line.
  second_name_line(code, start);
  PrinterSelection.set(start);
  // 8. A blank line after the item.
  if (Option(OPT_BLANK_AFTER_ITEM) && item_code(code) && (start & (SEL_RECEIPT | SEL_SLIP)) != 0) {
    PrinterSelection.set(static_cast<u16>((start & (SEL_RECEIPT | SEL_SLIP)) | STYLE_CONDENSED));
    OutPutStr(" ");
  }
  return result;
}

// --- The item ----------------------------------------------------------------------------------

// The stock of a PLU is only asked among the checks (the PLU's totals book it), and the
// buffer must have room for the item's records, whose form must hold its values, before the
// sale is opened or anything is printed, so that receipt, totals, stock and buffer always
// agree.
int ProcessItem(int kind) {
  PrinterSelectionGuard keep;
  const u16 status = WM_DeptStatus.get();
  const u8 mode = WM_CorrMode.get();
  const bool split = split_state();

  // Guest check, manager, age.
  if ((!split || mode != ENTRY_NORMAL) && CheckBalance(0) == 0) return 0;
  if (CheckManager(status) == 0) return 0;
  if (AGE_Control(0, nullptr) != 0) return 0;

  // The price.
  const u8 price_state = WM_ItemRepeat.get();
  if (price_state != PRICE_TAKEN && price_state != PRICE_RECORD) {
    ErrorNumber.set(ERR_NO_PRICE);
    return 0;
  }
  Bcd price = LoadBcd(WM_ItemPriceBcd);
  if ((status & DEPT_NO_ZERO_PRICE) != 0 && BcdCheckZero(price) == 0) {
    ErrorNumber.set(ERR_NO_ZERO_PRICE);
    return 0;
  }

  // The print routing of the item.
  const u16 routing = FiscalRouting(WM_DeptRouting.get());
  PrinterSelection.set(routing);

  // Void without a sale, refused mode, tare and scale.
  if (mode == ENTRY_VOID && WM_TransState.get() == 0) {
    ErrorNumber.set(ERR_ITEM_NOT_SOLD);
    return 0;
  }
  if (mode == ENTRY_REFUSED || (split && WM_TareSet.get() != 0)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if (mode != ENTRY_LINE_VOID && (CheckTare() == 0 || weigh(kind) == 0)) return 0;
  price = LoadBcd(WM_ItemPriceBcd);  // a price by weight may have replaced it

  // Quantity and sign.
  WM_ItemRegisters.fill(0);
  Bcd qty;
  if (item_quantity(qty) == 0) return 0;
  // The correction modes make the quantity negative, whatever the sign of the factor.
  if (mode >= ENTRY_LINE_VOID && mode <= 5 && BcdCheckZero(qty) != 0) qty.b[0] |= BCD_SIGN;
  if ((status & DEPT_NEGATIVE) != 0) price.b[0] |= BCD_SIGN;
  if ((status & DEPT_PRICE_DECIMAL) != 0 && Param(P_AMT_DECIMALS) == 2) price.b[0] |= 1;

  // Unit-price limit and stock.
  if (price_fits(price) == 0) {
    ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
    return 0;
  }
  const bool stock = kind == ITEM_PLU && Option(OPT_STOCK) && AM_PluStockLayout.get() != 0;
  StoreBcd(WM_ItemReg1, qty);  // the quantity the stock is asked for
  if (stock && UpdatePluInventory(1) == 0) {
    ErrorNumber.set(ERR_NOT_ON_STOCK);
    return 0;
  }

  // The amount.
  Bcd amount = qty;
  BcdAmtMultiply(amount, price);
  BcdAmtRound(1, amount);
  // The scale may have priced the item while weighing it.
  u8 state = WM_ItemRepeat.get() == PRICE_RECORD ? PRICE_RECORD : price_state;
  if (state == PRICE_RECORD) {
    const Bcd recorded = LoadBcd(WM_RecordAmount);
    if (BcdCompare(amount, recorded) != 0)
      amount = recorded;
    else
      state = PRICE_TAKEN;
  }

  // Entry limit and refund limit.
  if (CheckEntryLimit(WM_DeptHalo.get(), &qty, &amount) == 0) return 0;
  StoreBcd(WM_ItemReg1, qty);
  StoreBcd(WM_ItemAmount, amount);
  if (mode == ENTRY_REFUND && Option(OPT_GRAND_TOTAL_RULES) && CheckRefund() == 0) return 0;

  // Room for the item's records in an open sale (a new sale starts with an empty buffer).
  if (WM_TransState.get() != 0 && WM_TBufCount.get() + records_needed(mode) > TBUF_CAPACITY) {
    ErrorNumber.set(ERR_TBUF_FULL);
    return 0;
  }
  // The item's record must hold its values in the buffer's form: the packed form of a weighed
  // or recorded item (20-bit values), or the two fields of the storage form.
  const bool weighed = (status & DEPT_WEIGHED) != 0;
  const bool packed = state == PRICE_RECORD || (weighed && Option(OPT_WEIGHT_FORM));
  const u8 shift = mode != ENTRY_LINE_VOID ? item_tax_shift() : WM_TaxShift.get();
  if (!split && mode != ENTRY_LINE_VOID) {
    Bcd field1 = qty;
    StoreTaxShift(shift, field1);
    if (packed ? TRecPackFits(qty, price, amount, shift) == 0 : TRecFieldFits(field1) == 0)
      return 0;
  }

  // The sale and the fiscal printer.
  if (TransactionStart(kind) == 0) return 0;
  const u16 item_selection = PrinterSelection.get();  // the routing as the ticket allows it
  if (FipProcessing(static_cast<u16>(kind), 0, 0, 0) == 0) return 0;

  // The item's code.
  u16 code = 0;
  if (kind == ITEM_DEPT) {
    code = static_cast<u16>(CODE_DEPT_BASE + WM_DeptNo.get());
  } else if (kind == ITEM_PLU) {
    code = static_cast<u16>(std::min<u32>(CODE_PLU_BASE + WM_PluNo.get(), 0xFFFF));
    Bcd second;
    GetPluPrice(2, 0, second);
    BcdAmtMultiply(second, qty);
    BcdAmtRound(1, second);
    StoreBcd(WM_ItemCost, second);
  } else {
    code = static_cast<u16>(CODE_MENU_BASE + WM_MenuNo.get());
  }
  WM_ScratchRecord.fill(0);
  WM_ScratchCode.set(code);
  StoreBcd(WM_ItemPriceBcd, price);

  // The price level.
  Bcd stored_price = price;
  if (levels_exist()) {
    if (mode != ENTRY_LINE_VOID && WM_RepeatCount.get() < 2) {
      int level = WM_LevelShift.get() + WM_PriceLevel.get() + 1;
      if (level > AM_LevelCount.get()) level = 1;
      WM_LevelNo.set(static_cast<u8>(level));
    }
    StorePriceLevel(stored_price);
  }

  // Guest-check split, tax shift.
  if (split) return BBufCheckItem(code, price);
  if (mode != ENTRY_LINE_VOID) WM_TaxShift.set(shift);

  // Corrections: a void must find the item sold; the correction's line and record.
  if (mode != ENTRY_NORMAL) {
    // A handheld's correction mode voids: it may take back no more than the sale and its
    // check hold, as the void key.
    if (mode == ENTRY_VOID || (mode == ENTRY_REFUND && HH_Keying())) {
      TRec_RW(101, stored_price, TRecScratch());
      if (TBufCheck(code, qty) == 0) {
        ErrorNumber.set(ERR_ITEM_NOT_SOLD);
        WM_CorrMode.set(ENTRY_NORMAL);
        return 0;
      }
    }
    u16 corr_routing = FiscalRouting(static_cast<u16>(WM_CorrRouting.get() & ~0x0003));
    if (mode == ENTRY_LINE_VOID) corr_routing = static_cast<u16>(corr_routing & ~SEL_CRT);
    PrinterSelection.set(corr_routing);
    char corr_name[WM_CORR_NAME_SIZE + 1] = {};
    const std::string_view corr_text = WM_CorrName.text();
    corr_text.copy(corr_name, std::min<std::size_t>(corr_text.size(), AM_CorrNameLen.get()));
    OutPutStr(corr_name);
    PrinterSelection.set(item_selection);
    if (mode != ENTRY_LINE_VOID &&
        TBufStore(static_cast<u16>(CODE_CORR_BASE + WM_CorrNo.get()), nullptr, nullptr) == 0)
      return 0;
  }

  // Repeat count, tax bits, guest-check limit, validation.
  CheckRepeatCount(kind);
  CheckDeptTax(1);
  char name[NAME_TEXT + 1];
  item_name(code, name);
  if (CheckBalLimit(0) == 0 || Validate(name, &amount) == 0) return 0;
  PrinterSelection.set(item_selection);

  // The record's flag nibble and the item line.
  if (Option(OPT_WEIGHT_FORM))
    WM_ScratchFlags.set(static_cast<u8>((WM_ScratchFlags.get() & ~TREC_FLAG_NIBBLE) |
                                        (weighed ? TREC_PACKED_THOUSANDTHS : 0)));
  if (PrintItem(code, qty, price, amount) == 0) return 0;

  // The item record.
  if (mode != ENTRY_LINE_VOID) {
    int stored;
    if (packed) {
      stored = StoreWeight();
    } else {
      Bcd field1 = qty;
      StoreTaxShift(WM_TaxShift.get(), field1);
      stored = TBufStore(code, &field1, &stored_price);
      if (stored != 0 && (status & DEPT_PRICE_DECIMAL) != 0 && Param(P_AMT_DECIMALS) == 2)
        TRec_Flags.mark(TBufRecord(WM_TBufCount.get() - 1), TREC_FLAG_ONE_DECIMAL);
    }
    if (stored == 0) return 0;
  }

  // The sale, the correction and the totals.
  if (kind != ITEM_MENU) {
    TransactionAddDept();
    if (kind == ITEM_PLU) CheckPriceLevel(2);
  }
  if (mode != ENTRY_NORMAL) {
    if (mode == ENTRY_REFUND) {
      StoreBcd(WM_ItemReg2, qty);
      if ((WM_CorrType.get() & CORR_CLOSING_MARK) != 0) WM_EndorseFlag.set(CLOSING_MARK);
      if (Option(OPT_GRAND_TOTAL_RULES)) AddBcd(WM_RefundTotal, amount);
    }
    AddCorrTotal();
  }
  if (kind != ITEM_MENU) {
    if (levels_exist()) AddLevelTotal();
    AddDeptTotal(WM_DeptNo.get());
    if (WM_DeptGroup.get() != 0) {
      AddGroupTotal(WM_DeptGroup.get());
      AddTotalSales();
    }
    AddGroupTotal(WM_DeptGroup2.get());
  }

  // Single item.
  const u8 single = WM_SingleItem.get();
  if ((status & DEPT_SINGLE_ITEM) != 0 && single == SINGLE_NONE && WM_BalState.get() < BAL_OPEN)
    WM_SingleItem.set(SINGLE_FIRST);
  else if (single == SINGLE_NONE)
    WM_SingleItem.set(SINGLE_SOLD);
  WM_KeyShift.set(0);
  return 1;
}

int StoreWeight() {
  const int level = AM_LevelCount.get() != 0 ? WM_LevelNo.get() : 0;
  if (TRecPackItem(TRecScratch(), LoadBcd(WM_ItemReg1), LoadBcd(WM_ItemPriceBcd),
                   LoadBcd(WM_ItemAmount), level, WM_TaxShift.get()) == 0)
    return 0;
  return TBufStore(0, nullptr, nullptr);
}

// Bands k = 9, 8, 7, 6 (weights of three decimals, x 100 with option 470) choose price
// k - 5 of the PLU; a zero price there falls back to the first price.
void GetWeightLevel() {
  const int prices = AM_PluPriceCount.get();
  if (prices < 2) return;
  Bcd weight = LoadBcd(WM_ItemQtyBcd);
  BcdRound(weight, 3);
  weight.b[0] = 0;
  for (int k = 9; k >= 6; --k) {
    u32 band = AM_Weights.get(static_cast<std::size_t>(k));
    if (band == 0) continue;
    if (Option(OPT_BANDS_X100)) band *= 100;
    Bcd bound;
    DWordBcd(bound, band);
    if (BcdCompare(weight, bound) <= 0) continue;
    const int n = k - 5;
    if (prices > n) {
      Bcd price;
      GetPluPrice(0, n, price);
      if (BcdCheckZero(price) == 0) GetPluPrice(0, 0, price);
      StoreBcd(WM_ItemPriceBcd, price);
    }
    return;
  }
}

// --- Repeat ----------------------------------------------------------------------------------

void CheckItemRepeat() {
  const u16 key = KeyCode.get();
  if (key != WM_PrevKeyCode.get() || WM_CorrMode.get() != ENTRY_NORMAL ||
      WM_RepeatCount.get() == 0 || WM_EntryLen.get() != 0) {
    WM_RepeatCount.set(0);
    return;
  }
  WM_RepeatCount.set(static_cast<u16>(WM_RepeatCount.get() + 1));
  u16 code = key;
  if (key == CODE_DEPT_BASE) code = static_cast<u16>(CODE_DEPT_BASE + WM_DeptNo.get());
  if (key == CODE_PLU_BASE)
    code = static_cast<u16>(std::min<u32>(CODE_PLU_BASE + WM_PluNo.get(), 0xFFFF));
  const int first = TBufSeatStart();
  for (int i = TBufCount() - 1; i >= first; --i) {
    u8* rec = TBufRecord(i);
    const u16 c = TRecCode(rec);
    if (c < CODE_DEPT_FIRST && !in(c, CODE_MENU_FIRST, CODE_MENU_LAST)) continue;
    if (c != code) break;
    Bcd price;
    if (TRecPacked(rec)) {
      WM_ScratchRecord.load(rec);
      GetTRec1(nullptr, &price, nullptr);
    } else {
      TRec_RW(1, price, rec);
    }
    WM_LevelNo.set(static_cast<u8>(ExtractPriceLevel(price)));
    StoreBcd(WM_ItemPriceBcd, price);
    WM_ItemRepeat.set(PRICE_TAKEN);
    return;
  }
  WM_RepeatCount.set(0);
}

void CheckRepeatCount(int kind) {
  if ((WM_DeptStatus.get() & DEPT_PRICE_DECIMAL) != 0 && Param(P_AMT_DECIMALS) == 2) return;
  const Bcd qty = LoadBcd(WM_ItemReg1);
  const u16 count = WM_RepeatCount.get();
  if (count == 0) {
    if (decimals_of(qty) == 0 && !BcdIsNegative(qty) && BcdCompare(qty, MAXWORD) < 0)
      WM_RepeatCount.set(static_cast<u16>(BcdDWord(qty)));
    return;
  }
  const u16 displays = static_cast<u16>(PrinterSelection.get() & (SEL_OPERATOR | SEL_CUSTOMER));
  if (!Option(OPT_REPEAT_LINE) || displays == 0) return;
  PrinterSelectionGuard keep;
  PrinterSelection.set(displays);
  Bcd repeat;
  DWordBcd(repeat, count);
  Bcd amount = repeat;
  BcdAmtMultiply(amount, LoadBcd(WM_ItemPriceBcd));
  BcdAmtRound(1, amount);
  if (kind == ITEM_PLU) CheckPriceLevel(0);
  char name[NAME_TEXT + 1];
  item_name(kind == ITEM_PLU    ? CODE_PLU_FIRST
            : kind == ITEM_DEPT ? CODE_DEPT_FIRST
                                : CODE_MENU_FIRST,
            name);
  OutPut(&repeat, name, &amount);
}

// --- Taxes --------------------------------------------------------------------------------------

void CheckDeptTax(int) {
  WM_DeptTax.set(static_cast<u8>(WM_DeptTax.get() ^ WM_TaxShift.get()));
}

int GetDeptTax() {
  u8 bits = WM_DeptTax.get();
  if (Option(OPT_FOUR_TAXES)) bits &= 0x0F;
  if (bits == 0) return 0;
  int n = 1;
  while ((bits & 1) == 0) {
    bits >>= 1;
    ++n;
  }
  WM_TaxNo.set(static_cast<u8>(n));
  return ReadTax() != 0 ? 1 : 0;
}

// --- The end of the key -------------------------------------------------------------------------

int ItemEnd() {
  const u8 price_state = WM_ItemRepeat.get();
  if (price_state == PRICE_LEVEL || WM_CorrMode.get() == ENTRY_LINE_VOID) {
    WM_CondiLinks.set(0);
    WM_RepeatCount.set(0);
  }
  if (price_state == PRICE_TAKEN && !Option(OPT_KEEP_REPEAT)) WM_RepeatCount.set(0);
  WM_CorrMode.set(ENTRY_NORMAL);
  WM_ItemRepeat.set(PRICE_NONE);
  WM_MultiplyCount.set(0);
  WM_TareSet.set(0);
  if (WM_LevelShift.get() != 0) {
    WM_LevelShift.set(0);
    WM_RepeatCount.set(0);
  }
  if (Option(OPT_LEVEL_RETURNS)) {
    const u8 was = WM_PriceLevel.get();
    WM_PriceLevel.set(Param(P_PRICE_LEVEL));
    if (was != 0 && !Option(OPT_KEEP_REPEAT_LEVEL) && !Option(OPT_KEEP_REPEAT_LEVEL_2))
      WM_RepeatCount.set(0);
  }
  if (Option(OPT_KEYBOARD_RETURNS)) {
    ResetKeyboard();
    POS_Check();
  }
  if (Option(OPT_TAX_MASK_ONCE) && !Option(OPT_SALE_TAX_SHIFT)) WM_TaxMask.set(0);
  if (Option(OPT_ITEM_LEVEL_RETURNS)) WM_PriceLevelItem.set(0);
  if (split_state()) {
    WM_CondiLinks.set(0);
    WM_RepeatCount.set(0);
    return 1;
  }
  if (WM_SingleItem.get() == SINGLE_FIRST && ErrorNumber.get() == 0 && WM_CondiLinks.get() == 0) {
    ClearEntry();
    KeyCode.set(CODE_TENDER_FIRST);
    WM_TenderKeep.set(1);
    ExCustCmd(CUST_PAUSE);
    ProcessKey();
    return 1;
  }
  return CheckCondiments(0);
}
