// The dispatch of card payments to the payment-terminal drivers (see eft.h for the
// services: ProcessEft, ProcessDebet, the terminal port services, the terminal tickets).
#pragma once

// Test seam: when set, called with every driver call the dispatchers make, just before it,
// written as the call reads: the driver's name and its arguments in its own order, the
// mode as a number, "amount" and "due" for the Bcds handed on and "none" for an argument
// given as null (e.g. "EftNorway(0, amount, due)", "EftDenmark(amount, 0)",
// "EftSweden(1, none, none)").
extern void (*EftTrace)(const char* call);
