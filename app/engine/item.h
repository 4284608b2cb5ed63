// The item sale core: the one road by which a department, PLU or set-menu item enters a
// sale (checks, the sale's start, the item line, the item record, the totals), the repeat
// of the last item, the weight forms, and the end of an item key.
//
// The caller prepares the item: its record in the working copies (department WM_DeptRec,
// for a PLU also WM_PluNo and its descriptors, for a menu WM_MenuNo and WM_MenuName), the
// price state WM_ItemRepeat with the unit price WM_ItemPriceBcd, and the multiply factors
// WM_MultiplyCount / WM_ItemQtyBcd. The item record in the transaction buffer (tbuffer.h)
// holds the key code (department 5000 + number, PLU 10000 + number, menu 600 + number), the
// quantity with the tax shift inside and the unit price with the price level inside; the
// amount is quantity x unit price, computed again wherever the record is read.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// Kinds of item.
inline constexpr int ITEM_DEPT = 0;
inline constexpr int ITEM_PLU = 1;
inline constexpr int ITEM_MENU = 2;

// Price states (WM_ItemRepeat).
inline constexpr u8 PRICE_NONE = 0;
inline constexpr u8 PRICE_TAKEN = 1;   // entered or repeated
inline constexpr u8 PRICE_LEVEL = 2;   // set by the item's own price source
inline constexpr u8 PRICE_RECORD = 3;  // the price and amount of a weighed record

// Item-entry modes (WM_CorrMode): the correction type + 1 of the correction in force.
inline constexpr u8 ENTRY_NORMAL = 0;
inline constexpr u8 ENTRY_LINE_VOID = 1;  // a line of the sale sold again to void it
inline constexpr u8 ENTRY_VOID = 2;
inline constexpr u8 ENTRY_REFUND = 3;
inline constexpr u8 ENTRY_REFUSED = 6;

// Department status bits (WM_DeptStatus) that the item sale reads.
inline constexpr u16 DEPT_NO_ZERO_PRICE = 0x0001;
inline constexpr u16 DEPT_NEGATIVE = 0x0002;
inline constexpr u16 DEPT_WEIGHED = 0x0010;
inline constexpr u16 DEPT_SCALE_DECIMALS = 0x0020;
inline constexpr u16 DEPT_SINGLE_ITEM = 0x0080;
inline constexpr u16 DEPT_WHOLE_QUANTITY = 0x0800;
inline constexpr u16 DEPT_TARE_KINDS = 0xD000;
inline constexpr u16 DEPT_PRICE_DECIMAL = 0x2000;

// The print routing with the fiscal printer standing in for the receipt when its port is
// set (option 333: neither receipt nor slip).
u16 FiscalRouting(u16 routing);

// Sells the prepared item of `kind`: 1 done; 0 refused with an error number (nothing of
// the item printed, stored or posted), or the result of the guest-check split. The checks
// come first, in this order: guest check, manager, age, price (16 none, 17 zero), void of
// an unsold item (15), tare and scale, quantity (24, 1), unit-price limit (20), stock (69),
// entry limit (20), refund limit (50), room in the buffer (7). Then the sale is opened,
// the item printed (PrintItem), stored, posted to the sale, its department and groups, and
// the PLU stock booked.
int ProcessItem(int kind);
// Ends the item key: the per-item state is reset; a single-item sale tenders at once in
// tender 1 (key 701), otherwise the condiment prompts start. Their result.
int ItemEnd();
// The same item key pressed again without an entry, and no correction in force: the
// repeat counter (WM_RepeatCount) counts up and the last item of the sale, when it has the
// same code, gives its unit price, price level and sign (price state 1). Any other key, or
// an entered price, clears the counter.
void CheckItemRepeat();
// After the item: a whole quantity (0-65534) starts the counter; a running repeat shows
// counter x price on the displays (option 119).
void CheckRepeatCount(int kind);
// The item's tax-shift value turns the department's tax bits (WM_DeptTax ^= WM_TaxShift).
void CheckDeptTax(int mode);
// 1 with the tax record of the department's lowest tax bit read (ReadTax), 0 when the
// department has no tax (option 179: only taxes 1-4 count).
int GetDeptTax();
// Stores the item in work (quantity WM_ItemReg1, unit price WM_ItemPriceBcd, amount
// WM_ItemAmount, level WM_LevelNo, tax shift WM_TaxShift) in the packed item form from the
// scratch record's code. 1, or 0 with error 20 (a value does not fit) or 7 (buffer full).
int StoreWeight();
// A PLU with two or more prices weighed on the scale takes the price of the highest
// weight band its weight (WM_ItemQtyBcd) exceeds.
void GetWeightLevel();
// The item's line(s) by the layout options: weight line, PLU number line, the name with
// quantity and amount (or the two-line forms of options 21, 121 and 319), the second
// descriptor line and a blank line. A modifier (codes 4001-5000) prints its name
// (WM_ModiName) without quantity. The selection is as before afterwards. 1, or 0 when a
// line could not be printed.
int PrintItem(u16 code, const Bcd& quantity, const Bcd& price, const Bcd& amount);
// The second descriptor of the PLU in the working copy on a line of its own, `indent` blanks
// in, when option 328 asks for it and `start` selects the receipt or the slip: a receipt or
// slip narrower than 25 columns gets it 2 blanks less (with option 223 both get it 4 blanks
// less). PrinterSelection is left changed.
void PrintSecondName(int indent, u16 start);
