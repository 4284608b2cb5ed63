// Print control: tickets on their printers, header, trailer, paper checks, feed and cut.
#pragma once

#include "app/core/memory.h"

// The information ticket (date, receipt number) on the printers of `selection`.
void TicketInfo(u16 selection);
void JournalEnd(int mode);
void PaperCut(int dest, int alt);
// A line of the character `ch` across the printers of PrinterSelection. Returns 1.
int PrintCharLine(char ch);
// Ejects the filled slip page; next non-zero asks for the next page.
void EjectSlip(int next);
