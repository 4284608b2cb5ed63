// The life cycle of a transaction: its start with the receipt header, the subtotal and its
// end with receipt counters, trailer and save.
#pragma once

#include "app/core/memory.h"

// Starts a transaction with its first item: the sale checks, then TicketStart. 1, or 0
// with ErrorNumber set.
int TransactionStart(int x);
// Opens the ticket on its printers and stores the header records. 1, or 0.
int TicketStart();
// After each department or PLU item.
void TransactionAddDept();
// 0 the total silently (the sale's amounts, with add-on taxes and itemizers only where
// promotions run); 2 the same for a guest-check limit check; 1 print and store the subtotal
// with its taxes; 3 the same when a guest check is closed.
void TransactionSubt(int mode);
// Ends the transaction of the given kind (tender, drawer, paid-out, modifier, guest check,
// hold, clock, void ...).
void TransactionEnd(int kind);
void ResetTransTotals();
// Stores record 93 with `ch` in its flag byte (a line of that character on the ticket): 1, or
// 0 with error 7 when the buffer is full.
int StoreCharLine(char ch);
