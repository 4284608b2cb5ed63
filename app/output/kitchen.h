// Kitchen printers: the order tickets of a transaction.
#pragma once

#include "app/core/memory.h"

// Prints all kitchen tickets of the transaction (WM_KpRequest names the printers).
void ProcessKp();
// The order-number line (0 on the ticket, 1 on a kitchen ticket).
void PrintOrderCount(int to_kitchen);
// The kitchen printers that a guest-check transfer goes to (a mask of printer bits).
u8 KpTransfer();
// One line on the kitchen printer in work in a print style (255: nothing); the result of
// PrintLine.
int PrintKPLine(int style, const char* text);
