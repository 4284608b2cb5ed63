// Sale checks: entered prices against the decimals and the input mask of the department.
#pragma once

#include "app/core/jbcd.h"
#include "app/core/memory.h"

// 1 when the entered price has decimals the register allows; else error 1 and 0.
int CheckAmtDecimal(const Bcd& amount);
// 1 when the department's options allow the entered price; else error 1 and 0.
int CheckInputMask(const Bcd& amount);
// 1 when the clerk may do what the status bits ask (no manager needed, or the manager is
// signed on), 2 for a clerk number above 20000; else error 19 and 0.
int CheckManager(u16 status);
// Checks before a sale starts (drawer, clerk, salesperson, number, keyboard level): 1, or
// 0 with error 18, 13, 14, 55 or 70.
int CheckSelection();
// Stores and prints the correction, clerk and salesperson selections of a new ticket;
// the last store's result.
int StoreSelection();
// The time, weekday, day-of-month and date zones of the moment `timedate` (8 bytes laid out
// as the clock's TimeDate) into WM_Zones.
int GetZones(const u8* timedate);
// The tip lines of the ticket's end for a TransactionEnd kind.
void PrintTip(int kind);
// The official-receipt message of the ticket's end.
void PrintOfficialMessage();
// The subtotal line in domestic currency: caption, item count, amount (or, with_tax, the
// taxes of the sale).
void PrnSubtDomRep(const Bcd& count, const char* caption, const Bcd& amount, int with_tax);
