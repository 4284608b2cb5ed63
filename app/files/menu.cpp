// The set-menu file: its fields in the record-file framework, its item slots, the menu key
// with the split of the menu price over the components, the replays of a stored menu item
// when the sale is posted again, and the programming lines (see menu.h for the stored
// record).
#include "app/files/menu.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "app/comm/program.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/group.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/files.h"
#include "app/files/level.h"
#include "app/files/plu.h"
#include "app/output/kitchen.h"
#include "app/reports/totals.h"

namespace {

// Sells a set menu as one item line and books its amount again on the PLUs it consists of. The
// menu key, the replays of stored records and the share callback take the same path: components()
// reads the menu's slots and prices them, SplitMenuAmount() divides the amount, and
// load_component() brings back one PLU with its department before its share is posted. Everything
// passes through the shared WM_ working copies and item registers, so the menu must be read first,
// and the menu's own registers are saved before the loop over the components and put back after
// it. The rest reads, writes, prints and programs the item slots.
constexpr int MENU_FILE = 41;
constexpr int MENU_LABEL = 40;        // "Menu"
constexpr u32 MENU_NUMBER_MAX = 255;  // WM_MenuNo is one byte
// Bytes 2 + 2 + 4 + 1, the fixed fields between the name and the first slot in kMenuFields.
// GetMenuItem skips this many to reach the slots, so a field added there must be counted here too.
constexpr u32 MENU_HEAD = 9;          // display, status, price, items used
constexpr u8 DESC_SLOTS = DESC_NAMELEN + 1;
constexpr u16 FACTORY_DISPLAY = 0x807F;
constexpr u8 ITEM_INQUIRY = 2;  // WM_ItemRepeat: show the price, sell nothing
constexpr u8 BAL_SPLIT_A = 5, BAL_SPLIT_B = 8;
constexpr u16 SEL_DISPLAYS = 0x0003;
constexpr int COMPONENTS_STOP = 790;  // component records stop at this buffer count
constexpr int PROG_FIRST_ITEM_LINE = 7;
constexpr int MENU_LAST_LINE = 6;

// clang-format off
const RecField kMenuFields[] = {
    {.wm = WM_MenuName.offset, .slot = WM_NAME_SLOT, .width_at = LONG_DESC.namelen,
     .text = true},
    {.wm = WM_MenuDisplay.offset, .slot = 2},
    {.wm = WM_MenuStatus.offset, .slot = 2},
    {.wm = WM_MenuPrice.offset, .slot = 4},
    {.wm = WM_MenuItems.offset, .slot = 1},
    {.wm = 0, .slot = 0, .width_at = DESC_SLOTS, .unit = MENU_ITEM_SIZE, .kept = true},
};

const ProgLine kMenuLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_MenuName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_MenuStatus.offset, .size = 2, .byte = 0,
     .caption = "Status 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_MenuStatus.offset, .size = 2, .byte = 1,
     .caption = "Status 2"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_MenuDisplay.offset, .size = 2, .byte = 0,
     .caption = "Display 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_MenuDisplay.offset, .size = 2, .byte = 1,
     .caption = "Display 2"},
    {.line = 6, .kind = ProgKind::DWord, .wm = WM_MenuPrice.offset, .size = 4,
     .caption = "Price"},
};
// clang-format on

bool menus_enabled() {
  return (AM_MenuEnable.get() & MENU_ENABLED) != 0;
}

// In either of these states the menu key stops after the menu line itself; MenuProcessing can post
// the components later, in mode 4 only for BAL_SPLIT_B.
bool split_state() {
  const u8 b = WM_BalState.get();
  return b == BAL_SPLIT_A || b == BAL_SPLIT_B;
}

void fill_menu(u32 n) {
  RecordDefaultName(MenuFile, WM_MenuName.ptr(), n);
  WM_MenuDisplay.set(FACTORY_DISPLAY);
}

// Decimals of the component quantities of the current menu.
u8 component_decimals() {
  // The two status bits add up: neither gives 0 decimals, one of them 1 or 2, both together 3.
  const u16 status = WM_MenuStatus.get();
  return static_cast<u8>(((status & MENU_QTY_1_DECIMAL) != 0 ? 1 : 0) +
                         ((status & MENU_QTY_2_DECIMALS) != 0 ? 2 : 0));
}

// A component of the current menu as the sale needs it.
struct Component {
  u32 plu = 0;
  u32 qty = 0;  // the item's quantity digits (component_decimals)
  Bcd base;     // its level price x its quantity, whole smallest units, signed
};

// The whole units of a quantity's magnitude.
u32 whole(Bcd q) {
  BcdRound(q, 0);
  return BcdDWord(q);
}

// Places the decimal point in a plain digit count: 15 with 1 decimal is 1.5. The result has no
// sign; callers set BCD_SIGN themselves.
Bcd qty_bcd(u32 digits, u8 decimals) {
  Bcd q;
  DWordBcd(q, digits);
  q.b[0] = decimals;
  return q;
}

u32 item_plu(const u8* item) {
  return MenuItemPlu(item);
}

// Reads PLU n with its department into the working copies; false when either cannot be read.
bool load_component(u32 n) {
  WM_PluNo.set(n);
  return n != 0 && ReadPlu() != 0 && GetPluDept() != 0;
}

// The readable components of the current menu, each at the price of `level`. The working
// copies hold the last one read afterwards.
std::vector<Component> components(int level) {
  std::vector<Component> list;
  // The stored count is capped by the slots a record has room for.
  const u32 used = std::min<u32>(WM_MenuItems.get(), AM_MenuSlots.get());
  const u8 decimals = component_decimals();
  for (u32 i = 0; i < used; ++i) {
    u8 item[MENU_ITEM_SIZE] = {};
    if (GetMenuItem(0, static_cast<int>(i), item) == 0) break;
    Component c;
    c.qty = LoadLe<u32>(item);
    // A slot without a quantity is passed over, as is one whose PLU or department cannot be read;
    // neither takes part in the split.
    if (c.qty == 0) continue;
    c.plu = item_plu(item);
    if (!load_component(c.plu)) continue;
    Bcd price;
    GetPluPriceL(level, price);
    // A component of a negative department lowers the sum of the menu. Zero stays unsigned, so
    // that no negative zero enters the sums.
    if ((WM_DeptStatus.get() & DEPT_NEGATIVE) != 0 && BcdCheckZero(price) != 0)
      price.b[0] |= BCD_SIGN;
    c.base = price;
    BcdMultiply(c.base, qty_bcd(c.qty, decimals), 0);
    list.push_back(c);
  }
  return list;
}

Bcd sum_of(const std::vector<Component>& list) {
  Bcd sum = ZERO;
  for (const Component& c : list) BcdAdd(sum, c.base);
  return sum;
}

std::vector<Bcd> bases_of(const std::vector<Component>& list) {
  std::vector<Bcd> bases;
  for (const Component& c : list) bases.push_back(c.base);
  return bases;
}

}  // namespace

// Posts the item registers to the totals of the PLU and department now in the working copies, so
// both must be loaded and the registers set beforehand. The total sales are only posted for a
// department that has a first group.
void PostItemTotals() {
  AddDeptTotal(WM_DeptNo.get());
  if (WM_DeptGroup.get() != 0) {
    AddGroupTotal(WM_DeptGroup.get());
    AddTotalSales();
  }
  AddGroupTotal(WM_DeptGroup2.get());
  AddPluTotal();
  if (!Option(OPT_PLU_NO_DEPT)) AddDeptTotal(WM_PluDept2.get());
  if (!Option(OPT_PLU_NO_GROUP)) AddGroupTotal(WM_PluGroup.get());
}

namespace {

// The registers of component c: its quantity (item quantity x `menu_qty`) and the cost of it.
void set_component_registers(const Component& c, const Bcd& menu_qty) {
  // 1.5 of a component in a menu sold 2 times gives 3. The product keeps its decimals, unlike the
  // amounts, which are split in whole units.
  Bcd qty = qty_bcd(c.qty, component_decimals());
  BcdMultiply(qty, menu_qty, BCD_MAX_DECIMALS);
  bcd_round(qty);
  StoreBcd(WM_ItemReg1, qty);
  Bcd cost;
  // The price comes from the PLU in the working copy, so load_component must have run for this
  // same component.
  GetPluPrice(2, 0, cost);
  BcdAmtMultiply(cost, qty);
  StoreBcd(WM_ItemCost, cost);
}

// Stores and prints the component record of c (quantity times `multiplier`, negative with
// `negative`); false when the buffer holds COMPONENTS_STOP records.
bool store_component(const Component& c, u32 multiplier, bool negative) {
  // Checked before printing, so a component that is refused for lack of room leaves no printed
  // line either.
  if (TBufCount() >= COMPONENTS_STOP) return false;
  WM_ScratchRecord.fill(0);
  // A component record has the bare base code, without a menu number; its PLU and quantity stand
  // in fields of their own.
  WM_ScratchCode.set(CODE_MENU_BASE);
  u8* rec = TRecScratch();
  TRec_Flags.set(rec, static_cast<u8>(component_decimals() | (negative ? TREC_FLAG_NEG1 : 0)));
  // With 2 in the slot and 3 menus sold, the record holds 6. A multiplier of 0, from a menu
  // quantity that rounds to nothing, counts as 1, so the component keeps its slot quantity.
  TRec_ComponentQty.set(rec, c.qty * std::max<u32>(multiplier, 1));
  TRec_ComponentPlu.set(rec, c.plu);
  PrinterSelectionGuard keep;
  PrinterSelection.set(WM_MenuDisplay.get());
  PrintMenuItem(0, rec);
  return TBufStore(0, nullptr, nullptr) != 0;
}

}  // namespace

// Gives the quantity of a stored menu record and its amount, quantity times price. GetTRec works
// on the scratch record, so the given record is put there for the call and the former contents are
// restored right after it.
void MenuRecordValues(const u8* record, Bcd& qty, Bcd& amount) {
  u8 keep[TREC_SIZE];
  std::memcpy(keep, TRecScratch(), TREC_SIZE);
  std::memcpy(TRecScratch(), record, TREC_SIZE);
  Bcd price;
  GetTRec(&qty, &price);
  std::memcpy(TRecScratch(), keep, TREC_SIZE);
  ExtractTaxShift(qty);
  ExtractPriceLevel(price);
  amount = qty;
  BcdAmtMultiply(amount, price);
}

namespace {

// Posts the components of the current menu from the registers as they stand (quantity and
// the amount registers), each amount register split in the menu's proportions.
void replay_components(int level) {
  // The four values are copied out first because each pass of the loop clears the registers for
  // its component.
  const Bcd menu_qty = LoadBcd(WM_ItemReg1);
  const Bcd amount = LoadBcd(WM_ItemAmount), disc = LoadBcd(WM_ItemDisc),
            disc2 = LoadBcd(WM_ItemDisc2);
  const std::vector<Component> list = components(level);
  if (list.empty()) return;
  const std::vector<Bcd> bases = bases_of(list);
  // Only the sale amount follows the fixed component prices; the two discount registers are
  // divided in proportion either way.
  const bool fixed = (WM_MenuStatus.get() & MENU_NO_SPLIT) != 0;
  const std::vector<Bcd> amounts = SplitMenuAmount(bases, amount, fixed ? &menu_qty : nullptr);
  const std::vector<Bcd> discs = SplitMenuAmount(bases, disc, nullptr);
  const std::vector<Bcd> discs2 = SplitMenuAmount(bases, disc2, nullptr);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!load_component(list[i].plu)) continue;
    WM_ItemRegisters.fill(0);
    set_component_registers(list[i], menu_qty);
    StoreBcd(WM_ItemAmount, amounts[i]);
    StoreBcd(WM_ItemDisc, discs[i]);
    StoreBcd(WM_ItemDisc2, discs2[i]);
    PostItemTotals();
  }
  // The caller gets back its quantity, amount and discounts, which MenuProcessing needs for the
  // menu's own total. The other registers are left at zero.
  WM_ItemRegisters.fill(0);
  StoreBcd(WM_ItemReg1, menu_qty);
  StoreBcd(WM_ItemAmount, amount);
  StoreBcd(WM_ItemDisc, disc);
  StoreBcd(WM_ItemDisc2, disc2);
}

// The price inquiry: quantity, name and amount on the displays, nothing sold.
void show_menu(const Bcd& qty, const Bcd& price) {
  Bcd amount = price;
  BcdAmtMultiply(amount, qty);
  PrinterSelectionGuard keep;
  PrinterSelection.set(SEL_DISPLAYS);
  const std::string name(WM_MenuName.text());
  OutPut(&qty, name.c_str(), &amount);
}

// The menu key.
void menu_key() {
  if (!CardCompulsory()) return;
  const u16 key = KeyCode.get();
  u32 number = 0;
  if (key > CODE_MENU_BASE) {
    // A direct menu key has the number in its code, so an entry before it can only be a quantity.
    // The base key takes the entry as the menu number instead, and without an entry the number
    // stays 0 and is refused below.
    number = key - CODE_MENU_BASE;
    if (WM_EntryLen.get() != 0) {
      if (Option(OPT_NO_ENTERED_QUANTITY) && WM_EasyProg.get() == 0) {
        ErrorNumber.set(ERR_INVALID_ENTRY);
        return;
      }
      if (CheckMultiply() == 0) return;
    }
  } else if (WM_EntryLen.get() != 0) {
    const u32 typed = WM_EntryNumber.get();
    number = typed == ENTRY_NO_NUMBER ? 0 : typed;
    ClearEntry();
  }
  const Bcd menu_qty = WM_MultiplyCount.get() != 0 ? LoadBcd(WM_ItemQtyBcd) : ONE;

  // The menu and its items.
  WM_MenuNo.set(static_cast<u8>(number <= MENU_NUMBER_MAX ? number : 0));
  // A number above 255 was turned into 0 above, since the cast to one byte would make 257 select
  // menu 1. A menu with no items in use is refused like one that does not exist.
  if (WM_MenuNo.get() == 0 || ReadMenu() == 0 || WM_MenuItems.get() == 0 ||
      AM_MenuSlots.get() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  const u16 status = WM_MenuStatus.get();
  if (WM_ItemRepeat.get() == PRICE_TAKEN && (status & MENU_NO_PRICE_ENTRY) != 0 &&
      WM_CorrMode.get() != ENTRY_LINE_VOID) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  const int level = GetPluLevel();
  CheckItemRepeat();

  // The components at their level prices, and the menu's price.
  const std::vector<Component> list = components(level);
  const Bcd sum = sum_of(list);
  Bcd price = sum;
  if ((status & MENU_PRICE_IS_SUM) == 0) DWordBcd(price, WM_MenuPrice.get());
  const u8 state = WM_ItemRepeat.get();
  if (state == ITEM_INQUIRY) {
    show_menu(menu_qty, price);
    return;
  }
  if (state == PRICE_TAKEN) {
    const Bcd entered = LoadBcd(WM_ItemPriceBcd);
    // With fixed component prices the last component takes up the whole difference. For prices
    // 300, 200 and 100, an entered 450 would leave it 450 - 500 = -50, so a price below the menu's
    // ends the key here.
    if ((status & MENU_NO_SPLIT) != 0 && BcdCompare(entered, price) < 0) return;
  } else {
    StoreBcd(WM_ItemPriceBcd, price);
    WM_ItemRepeat.set(PRICE_TAKEN);
  }

  // The menu line, sold on a department that carries the menu's routing and status.
  WM_DeptRouting.set(WM_MenuDisplay.get());
  // components() has left the last component's department in these fields, so each one the menu
  // line depends on is set anew before ProcessItem.
  WM_DeptStatus.set(static_cast<u16>(status & MENU_DEPT_STATUS));
  WM_DeptAction.set(0);
  WM_DeptCondi.fill(0);
  // Taken before the sale, so that storing the components does not depend on the mode ProcessItem
  // leaves behind.
  const bool voiding = WM_CorrMode.get() == ENTRY_LINE_VOID;
  if (ProcessItem(ITEM_MENU) == 0 || split_state()) {
    ItemEnd();
    return;
  }
  // What ProcessItem worked out for the whole menu; the loop below overwrites the registers with
  // one component after another.
  const Bcd qty = LoadBcd(WM_ItemReg1), amount = LoadBcd(WM_ItemAmount);
  if (AM_LevelCount.get() != 0) AddLevelTotal();
  AddMenuTotal(WM_MenuNo.get());

  // The split and the components' totals.
  const std::vector<Bcd> shares =
      SplitMenuAmount(bases_of(list), amount, (status & MENU_NO_SPLIT) != 0 ? &qty : nullptr);
  bool store = (status & MENU_STORE_COMPONENTS) != 0 && !voiding;
  const u32 multiplier = (status & MENU_QTY_TIMES_MENU) != 0 ? whole(qty) : 1;
  const bool negative = (qty.b[0] & BCD_SIGN) != 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The working copies hold one PLU at a time, and the last one read by components() is still
    // there. The shares stay matched to the list by index, even when a component is skipped.
    if (!load_component(list[i].plu)) continue;
    // Without room the records stop; the components are still posted.
    if (store && !store_component(list[i], multiplier, negative)) store = false;
    WM_ItemRegisters.fill(0);
    set_component_registers(list[i], qty);
    StoreBcd(WM_ItemAmount, shares[i]);
    TransactionAddDept();
    PostItemTotals();
  }
  // ItemEnd must see the menu line again, not the last component.
  WM_ItemRegisters.fill(0);
  StoreBcd(WM_ItemReg1, qty);
  StoreBcd(WM_ItemAmount, amount);
  ItemEnd();
}

}  // namespace

const RecordFile MenuFile{
    MENU_FILE,         AM_DESC_MENUS,   LONG_DESC,   WM_MenuNo.offset,       1,
    WM_MenuRec.offset, WM_MenuRec.size, kMenuFields, std::size(kMenuFields), MENU_LABEL};

// Divides `total` over the components so that the shares add up to it exactly. All but the last
// get base x total / sum, rounded, or base x `fixed` when a quantity is given; the last gets the
// rest. Bases 300, 200 and 100 with a total of 550 give 275, 183 (from 183.33) and 92. With
// `fixed` 1 and a total of 700 they give 300, 200 and 200.
std::vector<Bcd> SplitMenuAmount(const std::vector<Bcd>& bases, const Bcd& total,
                                 const Bcd* fixed) {
  std::vector<Bcd> shares(bases.size(), ZERO);
  if (bases.empty()) return shares;
  Bcd sum = ZERO;
  for (const Bcd& b : bases) BcdAdd(sum, b);
  Bcd given = ZERO;
  for (std::size_t i = 0; i + 1 < bases.size(); ++i) {
    Bcd share = bases[i];
    if (fixed != nullptr) {
      BcdMultiply(share, *fixed, 0);
    } else if (BcdCheckZero(sum) == 0) {
      // Bases that cancel out or are all zero give no proportion and would divide by zero; the
      // last component then takes the whole total.
      share = ZERO;
    } else {
      BcdMultiply(share, total, 0);
      BcdDivide(share, sum, 0);
    }
    bcd_round(share);
    shares[i] = share;
    BcdAdd(given, share);
  }
  Bcd last = total;
  BcdSub(last, given);
  shares.back() = last;
  return shares;
}

std::string QuantityText(const Bcd& quantity) {
  char text[40] = {};
  char* end = text + sizeof text - 2;
  const char* first = BcdAsci(end, quantity, BCD_FMT_GROUPED, text);
  // BcdAsci fills the buffer backwards and returns the first character; the one at `end` belongs
  // to the text, hence the + 1.
  std::string s(first, static_cast<std::size_t>(end + 1 - first));
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// Menus that are switched off give 0 here and in ReadMenu and WriteMenu, the same as a record that
// cannot be reached, so callers need only one check.
int GetMenuOffset() {
  return menus_enabled() ? GetRecordOffset(MenuFile) : 0;
}

int ReadMenu() {
  return menus_enabled() ? ReadRecord(MenuFile) : 0;
}

int WriteMenu() {
  return menus_enabled() ? WriteRecord(MenuFile) : 0;
}

// Copies one slot, MENU_ITEM_SIZE bytes, of the menu in WM_MenuNo to or from `buffer`; `index`
// counts from 0. The limit is the number of slots, not the items in use, so that the programming
// lines can fill an empty slot.
int GetMenuItem(int write, int index, u8* buffer) {
  const u32 slots = AM_MenuSlots.get();
  if (slots == 0 || index < 0 || static_cast<u32>(index) >= slots) return 0;
  if (GetMenuOffset() == 0) return 0;
  SkipData(RecordNameLength(MenuFile) + MENU_HEAD + MENU_ITEM_SIZE * static_cast<u32>(index));
  if (write != 0)
    WriteData(buffer, MENU_ITEM_SIZE);
  else
    ReadData(buffer, MENU_ITEM_SIZE);
  return 1;
}

// The same with places counted from 1; place 0 becomes index -1 and is refused.
int MenuItemBytes(int dir, int place, u8* bytes) {
  return GetMenuItem(dir, place - 1, bytes);
}

void InitMenu() {
  if (menus_enabled()) InitRecords(MenuFile, fill_menu);
}

// A slot holds the quantity in its first 4 bytes and the PLU's code as a Bcd behind it. With PLU
// codes in use the code is looked up for its index; otherwise its digits are the PLU number.
u32 MenuItemPlu(const u8* item) {
  Bcd code;
  std::memcpy(&code, item + 4, sizeof code);
  code.b[0] = 0;
  if (AM_PluCodeLen.get() != 0) return FindPluIndex(PLU_CALLER_OPERATOR, 0, code);
  return BcdDWord(code);
}

int AddMenuTotal(u32 n) {
  // Made before WM_MenuNo changes, so that the caller's current menu is back when the total has
  // been posted.
  KeepRecord keep(MenuFile);
  WM_MenuNo.set(static_cast<u8>(n <= MENU_NUMBER_MAX ? n : 0));
  if (!menus_enabled()) return 0;
  return AddRecordTotal(MenuFile);
}

void PrintMenuItem(int kitchen, const u8* record) {
  const u32 qty = TRec_ComponentQty.get(record);
  WM_PluNo.set(TRec_ComponentPlu.get(record));
  if (ReadPlu() == 0) return;
  Bcd q = qty_bcd(qty, static_cast<u8>(TRec_Flags.get(record) & TREC_FLAG_DECIMALS));
  if (TRec_Flags.has(record, TREC_FLAG_NEG1) && BcdCheckZero(q) != 0) q.b[0] |= BCD_SIGN;
  std::string line = "   " + QuantityText(q) + "x ";
  // Measured before the name is added, so the second name starts under the first: "   2x " gives
  // an indent of 6.
  const int indent = static_cast<int>(line.size());
  line += std::string(WM_PluName.text());
  if (kitchen != 0) {
    PrintKPLine(Param(P_KP_STYLE), line.c_str());
    return;
  }
  PrinterSelectionGuard keep;
  OutPutStr(line.c_str());
  // The second descriptor under the first.
  PrintSecondName(indent, PrinterSelection.get());
}

// Works on the components of a stored menu record. Kind 0 returns the department flags of all of
// them joined, kind 1 prints those for the kitchen printers in `kp_mask`, kind 2 stores their
// records again and kind 3 posts their totals. An unreadable menu gives 0; the kinds other than 0
// otherwise give 1, also when the menu's status leaves nothing to do.
int CheckMenu(int kind, const u8* record, u8 kp_mask) {
  KeepRecord keep(MenuFile);
  WM_MenuNo.set(static_cast<u8>((TRecCode(record) - CODE_MENU_BASE) % 256));
  if (ReadMenu() == 0) return 0;
  const u16 status = WM_MenuStatus.get();
  Bcd qty, amount;
  MenuRecordValues(record, qty, amount);
  const u32 multiplier = (status & MENU_QTY_TIMES_MENU) != 0 ? whole(qty) : 1;
  const std::vector<Component> list = components(GetPluLevel());
  u8 flags = 0;
  if (kind == 3) {
    WM_ItemRegisters.fill(0);
    StoreBcd(WM_ItemReg1, qty);
    StoreBcd(WM_ItemAmount, amount);
    replay_components(GetPluLevel());
    return 1;
  }
  if (kind == 1 && (status & MENU_KITCHEN) == 0) return 1;
  if (kind == 2 && (status & MENU_STORE_COMPONENTS) == 0) return 1;
  for (const Component& c : list) {
    if (!load_component(c.plu)) continue;
    if (kind == 0) {
      flags = static_cast<u8>(flags | WM_DeptFlags.get());
    } else if (kind == 1) {
      if ((WM_DeptFlags.get() & kp_mask) == 0) continue;
      // A record made up only for printing, in a local buffer; the scratch record and the
      // transaction buffer are not touched.
      u8 rec[TREC_SIZE] = {};
      TRec_Flags.set(rec, component_decimals());
      TRec_ComponentQty.set(rec, c.qty * std::max<u32>(multiplier, 1));
      TRec_ComponentPlu.set(rec, c.plu);
      PrintMenuItem(1, rec);
    } else if (kind == 2) {
      if (!store_component(c, multiplier, (qty.b[0] & BCD_SIGN) != 0)) break;
    }
  }
  return kind == 0 ? flags : 1;
}

void MenuProcessing(int mode) {
  if (mode == 0) {
    menu_key();
    return;
  }
  // A stored menu item posted again: its registers are set by the caller.
  KeepRecord keep_plu(PluFile);
  if (ReadMenu() == 0) return;
  if (mode == 4 && WM_BalState.get() != BAL_SPLIT_B) return;
  const u8 menu = WM_MenuNo.get();
  // The components go first: replay_components puts the menu's registers back at its end, and
  // AddMenuTotal posts from those.
  replay_components(GetPluLevel());
  AddMenuTotal(menu);
}

// Calls `book` with each component's part of `amount`, while that component's PLU and department
// are in the working copies. The menu must already be read. A component that cannot be loaded
// again is left out together with its share.
void ForEachMenuShare(const Bcd& amount, const std::function<void(const Bcd& share)>& book) {
  KeepRecord keep_plu(PluFile);
  const std::vector<Component> list = components(GetPluLevel());
  const std::vector<Bcd> shares = SplitMenuAmount(bases_of(list), amount, nullptr);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (load_component(list[i].plu)) book(shares[i]);
}

int ProgMenu(int mode, char* text, int line) {
  if (line < PROG_FIRST_ITEM_LINE || mode == 2)
    return ProgRecord(MenuFile, kMenuLines, std::size(kMenuLines), MENU_LAST_LINE, mode, text,
                      line);
  // The item slots: two lines each, the quantity and the PLU's number or code.
  const u32 slot = static_cast<u32>(line - PROG_FIRST_ITEM_LINE) / 2;
  const bool code_line = (line - PROG_FIRST_ITEM_LINE) % 2 != 0;
  WM_MenuNo.set(static_cast<u8>(WM_ProgRecNo.get() <= MENU_NUMBER_MAX ? WM_ProgRecNo.get() : 0));
  if (ReadMenu() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  if (slot >= AM_MenuSlots.get()) return 0;
  if (mode == 3) return 1;
  u8 item[MENU_ITEM_SIZE] = {};
  GetMenuItem(0, static_cast<int>(slot), item);
  const bool take = mode == 1 && WM_EntryLen.get() != 0;
  Bcd shown = ZERO;
  if (code_line) {
    if (take) {
      Bcd code = LoadBcd(WM_EntryBcd);
      // A code has to be a whole number without a sign; it is refused before the slot is changed.
      if ((code.b[0] & (BCD_SIGN | BCD_DECIMALS)) != 0) {
        ErrorNumber.set(ERR_INVALID_ENTRY);
        return 0;
      }
      std::memcpy(item + 4, &code, sizeof code);
    }
    std::memcpy(&shown, item + 4, sizeof shown);
    shown.b[0] = 0;
  } else {
    const u32 qty = ProgMaxDWord(take, LoadLe<u32>(item), 4);
    if (take && ErrorNumber.get() != 0) return 0;
    if (take) StoreLe<u32>(item, qty);
    // An entry is plain digits: 15 is stored as 15 and shows as 1.5 when the menu's status gives
    // one decimal.
    shown = qty_bcd(LoadLe<u32>(item), component_decimals());
  }
  ProgField field{PROG_KIND_NUMBER, PROG_LABEL_IN_LINE, 0, text, static_cast<u8>(take), &shown};
  if (text != nullptr) {
    const std::string caption = (code_line ? "PLU " : "Quantity ") + std::to_string(slot + 1);
    // `text` needs room for 36 characters, the closing zero included.
    std::strncpy(text, caption.c_str(), 35);
    text[35] = 0;
  }
  const int printed = GetProgInfo(&field);
  if (take) {
    // Written before the count, which reads the slots back from the file and must find the new
    // one.
    GetMenuItem(1, static_cast<int>(slot), item);
    // The items in use: the leading slots with a quantity and a code.
    u32 used = 0;
    for (u32 k = 0; k < AM_MenuSlots.get(); ++k) {
      u8 each[MENU_ITEM_SIZE] = {};
      GetMenuItem(0, static_cast<int>(k), each);
      Bcd code;
      std::memcpy(&code, each + 4, sizeof code);
      code.b[0] = 0;
      // The first incomplete slot ends the count: with slots 1, 2 and 4 filled the menu has 2
      // items, and the fourth is not sold until the third is filled.
      if (LoadLe<u32>(each) == 0 || BcdCheckZero(code) == 0) break;
      ++used;
    }
    WM_MenuItems.set(static_cast<u8>(std::min<u32>(used, 0xFF)));
    WriteMenu();
  }
  return printed;
}
