// The PLU sale: the PLU key from its number or code to the item sold, the prices and price
// levels of a PLU, its department with the PLU's own fields over it, the chain of link PLUs
// and the minimum-stock warning (see plu.h).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/exdisp.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/scanner.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/devices/scale.h"
#include "app/eft/eft.h"
#include "app/engine/depart.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/group.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/output/keypad.h"
#include "app/output/message.h"

namespace {

constexpr u16 PLU_KEY_NUMBER_MAX = 0xFFFF - CODE_PLU_BASE;

// Item states (WM_ItemRepeat) beyond those of item.h.
constexpr u8 ITEM_INQUIRY = 2;
constexpr u8 ITEM_QTY_ASKED = 4;
constexpr u8 ITEM_PRICE_CHANGE = 5;

constexpr u8 BAL_SPLIT_A = 5, BAL_SPLIT_B = 8;
constexpr int CHECK_DIGIT_FROM = 7;  // entries of more than 6 digits carry a check digit
constexpr u8 WIDE_AMOUNT = 5;        // a u32 and an overflow byte
constexpr int CAP_QUANTITY = 2;
constexpr int CUST_ITEM_FOLLOWS = 3;
constexpr int BALANCE_ASKS_QUANTITY = 5;  // CheckBalance: the guest check's level byte is 255
constexpr u16 SEL_OPERATOR = 0x0001, SEL_DISPLAYS = 0x0003;
constexpr int WINDOW_WARNING = 2;
constexpr u16 WARNING_BUZZ_MS = 500;
constexpr int STOCK_QTY = 0, STOCK_MIN = 2;

// The programming lines that easy programming edits by its field number.
constexpr int LINE_NAME = 1, LINE_NAME2 = 2, LINE_DEPT = 3, LINE_FIRST_PRICE = 6, LINE_COST = 26,
              LINE_STOCK = 34, LINE_STOCK_VALUE = 35, LINE_MIN_STOCK = 36;

bool split_state() {
  const u8 b = WM_BalState.get();
  return b == BAL_SPLIT_A || b == BAL_SPLIT_B;
}

// The largest price a field of `width` bytes keeps (width 5: a u32 and an overflow byte).
Bcd width_limit(u8 width) {
  Bcd limit = ZERO;
  if (width >= WIDE_AMOUNT) {
    limit = PluAmount(0xFFFFFFFFu, 0xFF);
  } else if (width > 0) {
    DWordBcd(limit, width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1);
  }
  return limit;
}

// The digits of the entry (its last WM_EntryLen characters).
std::string entry_digits() {
  const u32 len = std::min<u32>(WM_EntryLen.get(), WM_ENTRY_SIZE);
  return std::string(reinterpret_cast<const char*>(E_Buf.ptr()) + WM_ENTRY_SIZE - len, len);
}

// The item's last record in the sale is a PLU.
bool last_item_is_plu() {
  if (WM_TransState.get() == 0 || TBufCount() <= TBUF_FIRST_ITEM) return false;
  return TRecCode(TBufRecord(TBufCount() - 1)) > CODE_PLU_BASE;
}

// The record number of the PLU that a code entered before key 10000 names, in code mode:
// its position in the index, created with the operator's data when unknown (option 79); 0
// when there is none, or with `ended` when the key ends here. A code with more digits than
// the codes of the file have is no PLU's.
u32 find_by_code(bool& ended) {
  Bcd code = LoadBcd(WM_EntryBcd);
  code.b[0] = 0;
  const u32 len = AM_PluCodeLen.get();
  for (u32 i = len + 1; i < sizeof(Bcd); ++i)
    if (code.b[i] != 0) return 0;
  if (Option(OPT_CREATE_PLU_AT_SALE) && WM_NoCount.get() == 0) {
    if (CheckSelection() == 0) {
      ended = true;
      return 0;
    }
    const u32 position = FindPluIndex(PLU_CALLER_OPERATOR, 3, code);
    CheckScanners(3);
    if (position == 0) ended = true;
    return position;
  }
  return FindPluIndex(PLU_CALLER_OPERATOR, 0, code);
}

// The programming line of an easy-programming field (1 the price of the level, 2 the cost, 3
// and 4 the descriptors, 5 the department, 6 and 7 the stock, 8 the minimum stock).
int easy_line(u8 field, int level) {
  switch (field) {
    case 1:
      return LINE_FIRST_PRICE + level;
    case 2:
      return LINE_COST;
    case 3:
      return LINE_NAME;
    case 4:
      return LINE_NAME2;
    case 5:
      return LINE_DEPT;
    case 6:
    case 7:
      return AM_PluStockLayout.get() != 0 ? LINE_STOCK : LINE_STOCK_VALUE;
    default:
      return LINE_MIN_STOCK;
  }
}

// The PLU key programs the PLU instead of selling it (WM_EasyProg 1-8 a field, 99 the whole
// record); the sale's item state is then reset for the next entry.
void easy_programming(int level) {
  const u8 field = WM_EasyProg.get();
  if (field == 99) {
    GetPluProg();
  } else if (field >= 1 && field <= 8) {
    ProgPlu(1, nullptr, easy_line(field, level));
  } else {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  WM_LevelShift.set(0);
  if (Option(OPT_LEVEL_RETURNS)) WM_PriceLevel.set(Param(P_PRICE_LEVEL));
  if (Option(OPT_ITEM_LEVEL_RETURNS)) WM_PriceLevelItem.set(0);
  if (Option(OPT_KEYBOARD_RETURNS)) ResetKeyboard();
  if (Option(OPT_TAX_MASK_ONCE) && !Option(OPT_SALE_TAX_SHIFT)) WM_TaxMask.set(0);
  if (field == 3 || field == 4) ReDrawKey();
}

// Books the PLU just sold: its totals and stock, its second department, its group and its
// promotion link. Nothing while a guest check is split.
void post_plu(bool promotion) {
  if (split_state()) return;
  AddPluTotal();
  if (!Option(OPT_PLU_NO_DEPT)) AddDeptTotal(WM_PluDept2.get());
  if (!Option(OPT_PLU_NO_GROUP)) AddGroupTotal(WM_PluGroup.get());
  if (promotion)
    Action_Add(WM_DeptAction.get(), WM_DeptTax.get(), WM_DeptItemizer.get(), LoadBcd(WM_ItemAmount),
               LoadBcd(WM_ItemReg1));
}

}  // namespace

u32 PluLinkedNumber() {
  const u16 link = WM_PluLink.get();
  if (Option(OPT_LINK_BY_MODIFIER)) {
    WM_ModiNo.set(link);
    if (ReadModi() == 0 || CheckPluModifier(3) == 0) {
      ErrorNumber.set(ERR_INVALID_ARTICLE);
      return 0;
    }
    return WM_PluNo.get();
  }
  if (AM_PluCodeLen.get() == 0) return link;
  Bcd code;
  DWordBcd(code, link);
  return FindPluIndex(PLU_CALLER_OPERATOR, 0, code);
}

namespace {

// Sells the chain of link PLUs behind the PLU just sold, each at the price of its level and
// posted as the PLU was. The walk ends at a PLU that the chain has already sold (so that a
// chain coming back on itself sells each of its PLUs once), at a link to nothing and at the
// first PLU that cannot be read or sold. The PLU of the key is in the working copies again
// afterwards.
void sell_links() {
  const u32 first = WM_PluNo.get();
  std::vector<u32> chain{first};
  while (WM_PluLink.get() != 0) {
    const u32 next = PluLinkedNumber();
    if (next == 0 || std::find(chain.begin(), chain.end(), next) != chain.end()) break;
    chain.push_back(next);
    WM_PluNo.set(next);
    if (ReadPlu() == 0) {
      ErrorNumber.set(ERR_INVALID_ARTICLE);
      break;
    }
    if (GetPluDept() == 0) {
      ErrorNumber.set(ERR_INVALID_FUNCTION);
      break;
    }
    Bcd price;
    GetPluPriceL(GetPluLevel(), price);
    StoreBcd(WM_ItemPriceBcd, price);
    WM_ItemRepeat.set(PRICE_TAKEN);
    ExCustCmd(CUST_ITEM_FOLLOWS);
    if (ProcessItem(ITEM_PLU) == 0) break;
    post_plu(true);
  }
  if (chain.size() > 1) {
    WM_PluNo.set(first);
    ReadPlu();
    GetPluDept();
  }
}

// The price inquiry (item state 2): the item is shown on the operator and customer displays
// and nothing is sold. 0 with an error number when refused.
int show_item(bool embedded_price) {
  const u16 status = WM_DeptStatus.get();
  if (WM_CorrMode.get() == ENTRY_NORMAL) {
    if ((status & DEPT_WEIGHED) != 0) {
      if (CheckTare() == 0 || GetWeight(1, 0) == 0 || CheckMultiply() == 0) return 0;
    } else if (WM_TareSet.get() != 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
  }
  Bcd price = LoadBcd(WM_ItemPriceBcd);
  if ((status & DEPT_NEGATIVE) != 0 && BcdCheckZero(price) != 0) price.b[0] |= BCD_SIGN;
  Bcd quantity = ONE;
  Bcd amount = price;
  if (Option(OPT_INQUIRY_STOCK)) {
    if (WM_MultiplyCount.get() != 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    ReadPluInventory();
    quantity = WM_PluStock.get(STOCK_QTY);
  } else if (WM_MultiplyCount.get() != 0 && !embedded_price) {
    quantity = LoadBcd(WM_ItemQtyBcd);
    BcdAmtMultiply(amount, quantity);
    BcdAmtRound(1, amount);
  }
  CheckPriceLevel(0);
  PrinterSelectionGuard keep;
  PrinterSelection.set(SEL_DISPLAYS);
  const std::string name(WM_PluName.text());
  OutPut(&quantity, name.c_str(), &amount);
  return 1;
}

// Once the PLU has been sold: with option 390 and a minimum stock, a stock below it is shown
// ("Article not on Stock!") until the operator confirms.
void stock_warning() {
  if (!Option(OPT_MINIMUM_STOCK_WARNING) || AM_PluStockLayout.get() == 0 ||
      AM_PluStock3Width.get() == 0 || ReadPluInventory() == 0)
    return;
  const Bcd stock = WM_PluStock.get(STOCK_QTY);
  const Bcd minimum = WM_PluStock.get(STOCK_MIN);
  if (BcdCheckZero(minimum) == 0 || PluStockIsLink(stock) || BcdCompare(stock, minimum) >= 0)
    return;
  PrinterSelectionGuard keep;
  const std::string text(TmError(ERR_NOT_ON_STOCK));
  const std::string name(WM_PluName.text());
  const bool window = POS_WinMessage(WINDOW_WARNING, text.c_str(), name.c_str()) != 0;
  if (!window) PutsO(name.c_str(), text.c_str());
  Buzzer(WARNING_BUZZ_MS);
  WaitConfirmation(0, CODE_ENTER, nullptr, nullptr);
  if (window) POS_WinMessage(0, nullptr, nullptr);
}

}  // namespace

// --- Prices and levels ---------------------------------------------------------------------

int GetPluPrice(int kind, int level, Bcd& value) {
  const bool cost = kind >= 2;
  const u8 width = cost ? AM_PluCostWidth.get() : AM_PluPriceWidth.get();
  const bool kept = cost || (level >= 0 && static_cast<u32>(level) < WM_PLU_PRICES);
  const u32 at = kept && !cost ? static_cast<u32>(level) : 0;
  if (kind == 0 || kind == 2) {
    value = ZERO;
    if (kept) {
      const u32 remainder = cost ? WM_PluCost.get() : WM_PluPrice.get(at);
      const u8 over = width != WIDE_AMOUNT ? 0 : cost ? WM_PluCostOver.get() : WM_PluPriceOver[at];
      value = PluAmount(remainder, over);
    }
  } else {
    const bool in_record = cost || (kept && at < AM_PluPriceCount.get());
    const bool negative = BcdIsNegative(value);
    Bcd magnitude = value;
    magnitude.b[0] = 0;
    u32 remainder = 0;
    u8 over = 0;
    if (!in_record || negative || BcdCompare(magnitude, width_limit(width)) > 0 ||
        !SplitPluAmount(magnitude, remainder, over)) {
      ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
      return 0;
    }
    if (cost) {
      WM_PluCost.set(remainder);
      WM_PluCostOver.set(over);
    } else {
      WM_PluPrice.set(at, remainder);
      WM_PluPriceOver[at] = over;
    }
  }
  if ((WM_DeptStatus.get() & DEPT_PRICE_DECIMAL) != 0 && Param(P_AMT_DECIMALS) == 2)
    value.b[0] = static_cast<u8>(value.b[0] | 1);
  return 1;
}

void GetPluPriceL(int level, Bcd& price) {
  if (level < 0 || level >= AM_PluPriceCount.get()) level = 0;
  GetPluPrice(0, level, price);
  if (Option(OPT_LEVEL_PRICE_FALLBACK) && level != 0 && BcdCheckZero(price) == 0)
    GetPluPrice(0, 0, price);
}

int GetPluLevel() {
  const int prices = AM_PluPriceCount.get();
  if (AM_LevelCount.get() == 0 || prices == 0 || WM_CorrMode.get() == ENTRY_LINE_VOID) return 0;
  const int number = WM_PriceLevel.get() + WM_LevelShift.get() + 1;
  WM_LevelNo.set(static_cast<u8>(number <= 0xFF ? number : 0));
  const bool found = WM_LevelNo.get() != 0 && ReadLevel() != 0;
  const u16 status = WM_LevelStatus.get();
  const bool active = (status & LEVEL_ACTIVE) != 0 ||
                      ((status & LEVEL_ACTIVE_IF_NOT_TIMED) != 0 && (status & LEVEL_TIMED) == 0);
  int index = 0;
  if (!found || !active) {
    SetRTCPriceLevel();
    index = WM_LevelShift.get() + WM_PriceLevel.get();
  } else {
    index = WM_LevelNo.get() <= prices ? WM_LevelNo.get() - 1 : WM_LevelShift.get();
  }
  return index < prices ? index : 0;
}

int CheckCostPrice(const Bcd& price) {
  if (AM_PluCostWidth.get() == 0) return 1;
  Bcd cost;
  GetPluPrice(2, 0, cost);
  return BcdCompare(price, cost) >= 0 ? 1 : 0;
}

// --- Department, links, prompts ------------------------------------------------------------

int GetPluDept() {
  WM_DeptNo.set(WM_PluDept.get());
  if (ReadDept() == 0) return 0;
  if (PluFieldPresent(WM_PluStatus1.offset)) WM_DeptRouting.set(WM_PluStatus1.get());
  if (PluFieldPresent(WM_PluStatus2.offset)) WM_DeptStatus.set(WM_PluStatus2.get());
  if (PluFieldPresent(WM_PluHalo.offset) && !Option(OPT_PLU_WEIGHT_TOLERANCE))
    WM_DeptHalo.set(WM_PluHalo.get());
  if (PluFieldPresent(WM_PluTax.offset)) WM_DeptTax.set(WM_PluTax.get());
  if (PluFieldPresent(WM_PluItemizer.offset)) WM_DeptItemizer.set(WM_PluItemizer.get());
  if (PluFieldPresent(WM_PluOption.offset)) WM_DeptFlags.set(WM_PluOption.get());
  if (PluFieldPresent(WM_PluAction.offset)) WM_DeptAction.set(WM_PluAction.get());
  if (PluFieldPresent(WM_PluCondi.offset)) StoreLe<u32>(WM_DeptCondi.ptr(), WM_PluCondi.get());
  return 1;
}

void CheckPluLink() {
  const int count = TBufCount();
  const u16 last = TRecCode(TBufRecord(count - 1));
  u32 chosen = last > CODE_PLU_BASE ? last - CODE_PLU_BASE : 0;
  if (PluFieldPresent(WM_PluLink.offset)) {
    for (int i = count - 2; i >= TBufSeatStart(); --i) {
      const u16 code = TRecCode(TBufRecord(i));
      if (code <= CODE_DEPT_BASE) continue;  // no item: passed over
      if (code <= CODE_PLU_BASE) break;      // a department item ends the chain
      WM_PluNo.set(code - CODE_PLU_BASE);
      if (ReadPlu() == 0 || WM_PluLink.get() == 0) break;
      chosen = code - CODE_PLU_BASE;
    }
  }
  WM_PluNo.set(chosen);
}

void AskPluQty() {
  const std::string name(WM_PluName.text());
  const std::string caption(TmCaption(CAP_QUANTITY));
  PutsO(name.c_str(), caption.c_str());
}

void AddKeyShift() {
  if (WM_KeyShift.get() == 0 || !Option(OPT_ENTRY_KEY_SHIFT)) return;
  Bcd shift;
  DWordBcd(shift, Param(P_KEY_SHIFT));
  Bcd entry = LoadBcd(WM_EntryBcd);
  BcdAdd(entry, shift);
  StoreBcd(WM_EntryBcd, entry);
  const u32 number = WM_EntryNumber.get();
  if (number != ENTRY_NO_NUMBER && number <= ENTRY_NO_NUMBER - 1 - Param(P_KEY_SHIFT))
    WM_EntryNumber.set(number + Param(P_KEY_SHIFT));
}

// --- The PLU key -----------------------------------------------------------------------------

void PluProcessing() {
  // 1. The customer card.
  if (!CardCompulsory()) return;
  const u16 key = KeyCode.get();
  const bool entry = WM_EntryLen.get() != 0;
  int instore = 0;
  bool embedded_price = false;

  // 2. The PLU.
  if (key > CODE_PLU_BASE) {
    u32 number = key - CODE_PLU_BASE;
    if (WM_KeyShift.get() != 0 && !Option(OPT_NO_PLU_KEY_SHIFT) &&
        WM_CorrMode.get() != ENTRY_LINE_VOID)
      number += Param(P_KEY_SHIFT);
    WM_PluNo.set(number);
    if (ReadPlu() == 0) {
      ErrorNumber.set(ERR_INVALID_ARTICLE);
      return;
    }
    // 3. An entry before a numbered key: the price of a PLU of price 0 (option 70), else a
    // quantity.
    if (entry) {
      Bcd first;
      GetPluPrice(0, 0, first);
      if (WM_ItemRepeat.get() == PRICE_NONE && BcdCheckZero(first) == 0 &&
          Option(OPT_PLU_ENTERED_PRICE)) {
        Bcd price = LoadBcd(WM_EntryBcd);
        if (EntryIsNumber() == 0) {
          ErrorNumber.set(ERR_INVALID_ENTRY);
          return;
        }
        if (CheckAmtDecimal(price) == 0 || CheckInputMask(price) == 0) return;
        StoreBcd(WM_ItemPriceBcd, price);
        ClearEntry();
        WM_ItemRepeat.set(PRICE_TAKEN);
      }
      if (WM_EntryLen.get() != 0) {
        if (Option(OPT_NO_ENTERED_QUANTITY) && WM_EasyProg.get() == 0) {
          ErrorNumber.set(ERR_INVALID_ENTRY);
          return;
        }
        if (CheckMultiply() == 0) return;
      }
    }
  } else if (!entry) {
    WM_PluNo.set(0);
    if (Option(OPT_KEEP_REPEAT_LEVEL_2) && WM_PrevKeyCode.get() == CODE_PLU_BASE &&
        last_item_is_plu() && WM_RepeatCount.get() != 0)
      CheckPluLink();
    if (ReadPlu() == 0) {
      ErrorNumber.set(ERR_INVALID_ARTICLE);
      return;
    }
  } else {
    const u32 typed = WM_EntryNumber.get();
    if (Param(P_COURSE_NUMBER) != 0 && typed == Param(P_COURSE_NUMBER)) {
      ClearEntry();
      KeyCode.set(CODE_COURSE);
      CourseLevel();
      return;
    }
    if (typed == 0 || EntryIsNumber() == 0 || WM_EntryDecimals.get() != 0) {
      ErrorNumber.set(ERR_INVALID_ARTICLE);
      return;
    }
    const std::string digits = entry_digits();
    if (Option(OPT_PLU_CHECK_DIGIT) && static_cast<int>(digits.size()) >= CHECK_DIGIT_FROM &&
        CalcCheckDigit(digits.c_str(), static_cast<int>(digits.size())) == 0)
      return;
    instore = CheckPressInStore(&embedded_price);
    if (instore == 3) {
      KeyCode.set(CODE_DEPT_BASE);
      DeptProcessing();
      return;
    }
    if (instore == 5) {
      ProcessKey();
      return;
    }
    if (instore == 6) return;
    if (instore == 0) AddKeyShift();
    u32 number = WM_EntryNumber.get();
    if (AM_PluCodeLen.get() != 0) {
      bool ended = false;
      number = find_by_code(ended);
      if (ended) return;
    }
    WM_PluNo.set(number);
    // An unknown article with an embedded price sells on its family's department.
    if (embedded_price && (number == 0 || number > AM_PluCount.get()) &&
        Option(instore == 1 ? OPT_INSTORE_DEPT_1 : OPT_INSTORE_DEPT_2)) {
      ClearEntry();
      KeyCode.set(static_cast<u16>(CODE_DEPT_BASE + instore));
      DeptProcessing();
      return;
    }
    if (ReadPlu() == 0) {
      ErrorNumber.set(ERR_INVALID_ARTICLE);
      return;
    }
  }

  // 4. The level, and a repeat of the item.
  int level = GetPluLevel();
  CheckItemRepeat();
  if (WM_RepeatCount.get() > 1 && WM_LevelNo.get() != 0) level = WM_LevelNo.get() - 1;

  // 5. Easy programming.
  if (WM_EasyProg.get() != 0) {
    easy_programming(level);
    return;
  }

  // 6. The department, the weight of a pre-weighed item, and an embedded price sold as a
  // quantity of the PLU's first price (option 526).
  if (GetPluDept() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  if (instore == 1 && CheckWeight() != 0) return;
  if (embedded_price && Option(OPT_INSTORE_PRICE_AS_QUANTITY) &&
      WM_ItemRepeat.get() == PRICE_TAKEN) {
    Bcd first;
    GetPluPrice(0, 0, first);
    if (BcdCheckZero(first) != 0) {
      const Bcd amount = LoadBcd(WM_ItemPriceBcd);
      Bcd quantity = amount;
      BcdDivide(quantity, first, 3);
      Bcd recorded = amount;
      if (WM_MultiplyCount.get() != 0) {
        const Bcd factor = LoadBcd(WM_ItemQtyBcd);
        BcdQtyMultiply(quantity, factor);
        BcdAmtMultiply(recorded, factor);
      }
      StoreBcd(WM_ItemQtyBcd, quantity);
      WM_MultiplyCount.set(std::max<u8>(WM_MultiplyCount.get(), 1));
      StoreBcd(WM_RecordAmount, recorded);
      StoreBcd(WM_ItemPriceBcd, first);
      WM_ItemRepeat.set(PRICE_RECORD);
    }
  }

  // 7. A price change: the entered price becomes the PLU's price of the level.
  if (WM_ItemRepeat.get() == ITEM_PRICE_CHANGE) {
    Bcd price = LoadBcd(WM_ItemPriceBcd);
    if (GetPluPrice(1, level, price) == 0) return;
    WritePlu();
    NetworkSendPlu('U', WM_PluNo.get());
    WM_ItemRepeat.set(PRICE_NONE);
  }

  // 8. The price.
  Bcd level_price;
  GetPluPriceL(level, level_price);
  const u8 state = WM_ItemRepeat.get();
  if (state == PRICE_TAKEN || state == PRICE_RECORD) {
    if (Option(OPT_NO_PRICE_WITHOUT_HALO) && WM_DeptHalo.get() == 0 &&
        WM_CorrMode.get() != ENTRY_LINE_VOID && WM_RepeatCount.get() == 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    if (Option(OPT_NOT_BELOW_COST) && CheckCostPrice(LoadBcd(WM_ItemPriceBcd)) == 0) {
      ErrorNumber.set(ERR_NO_ZERO_PRICE);
      return;
    }
  } else if (!(state == ITEM_INQUIRY && embedded_price)) {
    StoreBcd(WM_ItemPriceBcd, level_price);
    if (state != ITEM_INQUIRY && state != ITEM_QTY_ASKED) WM_ItemRepeat.set(PRICE_TAKEN);
  }

  // 9. The quantity asked first (a guest check that asks for it), then the next PLU key.
  if (state != ITEM_INQUIRY) {
    if (WM_MultiplyCount.get() == 0 && state != ITEM_QTY_ASKED &&
        CheckBalance(BALANCE_ASKS_QUANTITY) != 0) {
      AskPluQty();
      WM_ItemRepeat.set(ITEM_QTY_ASKED);
      return;
    }
    if (state == ITEM_QTY_ASKED) WM_ItemRepeat.set(PRICE_TAKEN);
  }

  // 10-11. The sale, its totals and the link PLUs; or the inquiry.
  bool sold = false;
  if (state == ITEM_INQUIRY) {
    show_item(embedded_price);
  } else {
    const bool promotion = instore == 1 || instore == 2 || WM_CorrMode.get() == ENTRY_LINE_VOID ||
                           BcdCompare(LoadBcd(WM_ItemPriceBcd), level_price) == 0;
    const bool links = PluFieldPresent(WM_PluLink.offset) && WM_CorrMode.get() != ENTRY_LINE_VOID;
    if (ProcessItem(ITEM_PLU) != 0) {
      sold = true;
      post_plu(promotion);
      if (links) sell_links();
    }
  }
  WM_CondiLinks.set(LoadLe<u32>(WM_DeptCondi.ptr()));
  ItemEnd();

  // 12. The minimum stock.
  if (sold) stock_warning();
}
