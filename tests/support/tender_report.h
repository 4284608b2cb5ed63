// Test support: the register's tender report read over the PC link.
#pragma once

#include "tests/support/pcpeer.h"

// Tender n's amount on the register's tender report (system report 6 in X, sent to the PC),
// in cents; 0 when the report shows no line of it (a tender that took nothing).
long TenderReportCents(PcRegister& r, int tender);
