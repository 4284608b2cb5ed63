// The set-menu file (program file 41, PC-link file 600, keys 600-699): a fixed combination of
// PLUs sold at one price. The menu prints as one item; its price is split over its component
// PLUs, whose PLU, department and group totals and stock are posted as if each had been sold.
//
// Stored record (data memory, file format), fields in this order: the name (name length, AM
// 3607), a u16 of display bits, a u16 of status bits, a u32 price (smallest currency unit),
// a u8 count of the leading items in use, then the item slots (AM 3608) of 13 bytes each: a
// u32 quantity (its decimals by status bits 0 and 1; 0 an empty slot) and a 9-byte Bcd with
// the PLU's number (its code in code mode); the totals at the totals offset (AM 3605). The
// descriptor is the long form at AM 3543, the base the file-base entry of file 41 (AM 2006);
// no menu can be reached while bit 0 of AM 3609 is clear. The factory settings have no menus.
//
// Component record in the transaction buffer (file and wire format): code 600, the flag byte
// the quantity's decimals (bit 7 negative), bytes 3-6 the quantity as a u32, bytes 7-10 the
// PLU number as a u32.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/core/jbcd.h"
#include "app/core/keycodes.h"
#include "app/core/memory.h"
#include "app/engine/recfile.h"

extern const RecordFile MenuFile;

inline constexpr u32 MENU_ITEM_SIZE = 13;  // u32 quantity and a Bcd code

// Status bits of a menu (WM_MenuStatus); bits 8 and 11 go to the item's department status.
inline constexpr u16 MENU_QTY_1_DECIMAL = 0x0001;
inline constexpr u16 MENU_QTY_2_DECIMALS = 0x0002;
inline constexpr u16 MENU_PRICE_IS_SUM = 0x0004;  // the price is the sum of the components
inline constexpr u16 MENU_STORE_COMPONENTS = 0x0008;
inline constexpr u16 MENU_KITCHEN = 0x0010;
inline constexpr u16 MENU_NO_PRICE_ENTRY = 0x0020;
inline constexpr u16 MENU_NO_SPLIT = 0x0040;  // and an entered price may not be below the price
inline constexpr u16 MENU_QTY_TIMES_MENU = 0x0080;
inline constexpr u16 MENU_DEPT_STATUS = 0x0900;

// The RecordFile operations on the menu of WM_MenuNo: 0 for 0, above the count, an
// inconsistent file or menus not enabled. Write leaves the items and the totals alone.
int GetMenuOffset();
int WriteMenu();
// Item `index` (0-based) of the current menu, MENU_ITEM_SIZE bytes, read into `buffer`
// (write 0) or written from it (write 1). 0 when the menu cannot be reached, no items are
// configured or the index is not below the item slots.
int GetMenuItem(int write, int index, u8* buffer);
// The PLU number the code of a menu item (MENU_ITEM_SIZE bytes) names: its position in the
// code index in code mode (0 for a code not found).
u32 MenuItemPlu(const u8* item);
// The same for the PC link: place counted from 1, dir 0 read, 1 write.
int MenuItemBytes(int dir, int place, u8* bytes);
// The components of a menu item record (code 601-699): kind 0 the OR of the components'
// department option bytes; 1 prints the components on the kitchen printer `kp_mask` names
// (menu status bit 4); 2 stores them as component records and prints them (status bit 3),
// while the buffer holds fewer than 790 records; 3 posts their totals from the record's
// quantity and amount. Components whose PLU or department cannot be read are skipped. The
// result of kind 0, else 1; 0 when the menu cannot be read.
int CheckMenu(int kind, const u8* record, u8 kp_mask = 0);

// The split of a menu amount over its components. `bases` are the components' amounts at
// their own prices (whole smallest units, signed); `total` is what is split. With `fixed`
// each component but the last takes its base times *fixed; otherwise each takes its base x
// total / sum of the bases, rounded half away from zero. The last takes what the others
// leave (all of it when the bases sum to 0).
std::vector<Bcd> SplitMenuAmount(const std::vector<Bcd>& bases, const Bcd& total, const Bcd* fixed);

// The menu quantity of a stored menu item record (tax shift out) and its amount: the quantity
// times the unit price (price level out). The scratch record stays as it was.
void MenuRecordValues(const u8* record, Bcd& qty, Bcd& amount);
// The totals of the PLU in the working copies (its department read) for the item registers
// set: department and groups with the total sales, the PLU with its stock, the second
// department and the PLU's group, as a PLU sale posts them.
void PostItemTotals();

// A discount or surcharge on a line of the current menu (WM_MenuNo, read), or its share of one
// on the subtotal, split over the components as the components' totals take it: in
// proportion to each component's price at the PLU level times its quantity, the last
// component taking the rest. `book` is called with each share while its component's PLU and
// department are in the working copies, so that the share reaches the sale with that
// department's taxes and itemizers. Components whose PLU or department cannot be read are
// left out, as when the menu was sold. The PLU working copy is kept.
void ForEachMenuShare(const Bcd& amount, const std::function<void(const Bcd& share)>& book);

// A quantity as a printed line shows it in front of "x": its digits with the decimal mark,
// "-" when negative.
std::string QuantityText(const Bcd& quantity);
