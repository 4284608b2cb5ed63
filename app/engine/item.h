// The item sale core: the department sale of a prepared item and the end of an item key.
#pragma once

// Sells the prepared item (department working copy, WM_ItemPriceBcd, WM_ItemQtyBcd):
// limits, transaction start, record, print, department and group totals. `source`: 0 a
// department key, 1 a PLU key, 2 a set menu, 3 a link PLU. 1 on success, 0 with an error
// number.
int ProcessItem(int source);
// Prepares the repeat state (WM_RepeatCount) for the item key in work.
void CheckItemRepeat();
// Ends the item key (condiment prompts of WM_CondiLinks, repeat state); the key's result.
int ItemEnd();
// Reads the tax record of the current department's lowest tax bit (ReadTax); 0 when the
// department has no tax.
int GetDeptTax();
#include "app/core/jbcd.h"

// Prints one item line of a sale (department, PLU, menu or modifier code); OutPut's result.
int PrintItem(u16 code, const Bcd& quantity, const Bcd& price, const Bcd& amount);
// Applies the price level's and the item's tax shift to the department's tax bits (1).
void CheckDeptTax(int mode);
