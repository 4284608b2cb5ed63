// The user-programmable reports: the report file (program file 30, PC-link file 1700) and the
// helpers of a user report's run that other modules call. The file's operations, its editor,
// GetUserReport, CheckRangeEntry and CashDeclaration are declared in reports.h.
#pragma once

#include "app/core/memory.h"
#include "app/engine/recfile.h"
#include "app/reports/totals.h"

// The user-report file in the record-file framework: name, printer selection word, option
// word, link count, X and Z counters, then AM_ReportLinkCount links of REPORT_LINK_SIZE bytes
// (kept in place: GetReportLink reads and writes them).
extern const RecordFile ReportFile;
inline constexpr u32 REPORT_LINK_SIZE = 12;

// The option word of a user report (WM_ReportOption).
inline constexpr u16 UREP_PER_CLERK = 0x0010, UREP_PER_SALPER = 0x0020, UREP_ALL = 0x0040,
                     UREP_CONSOLIDATED = 0x0080, UREP_NO_X_COUNT = 0x0100, UREP_NO_Z_COUNT = 0x0200,
                     UREP_RESET_RECEIPTS = 0x0400, UREP_DECLARATION = 0x0800,
                     UREP_RECEIPT_RANGE = 0x1000, UREP_FROM_MACRO = 0x2000, UREP_Z_ONLY = 0x4000,
                     UREP_X_ONLY = 0x8000;

// DataOffset on the current report (WM_ReportNo): 1, or 0 for 0, a number above the count or a
// file the framework refuses.
int GetReportOffset();
// The receipt range and grand-total lines of a Z (option 264 and NumFormat bit 6): 1 when
// printed, 0 when not set up (nothing printed or stored).
int PhilCounters();
// The number of the first `n` characters of `text` while they are decimal digits (0 for
// none; at most 9 digits count).
u32 GetAsciNumber(const char* text, int n);
// The declared and difference fields of the drawer being reported (mode 4 of the cash
// declaration) in `block`: 1 filled (or left as the stored layout keeps them), 0 when the
// drawer takes no part in the declaration.
int DeclaredBlock(TotalBlock& block);
