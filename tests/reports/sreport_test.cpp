// The report frame on factory memories: the report number and the selection it leaves, the
// place of a section's totals, the checks before a report, the report ticket around a stub
// section read back from the print spooler, the printers of a system report, the break
// between lines, the consolidated reading of a total and the shared heading lines.
#include "app/reports/sreport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/defaults.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lx_jctl.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/clerk.h"
#include "app/files/salper.h"
#include "app/output/print.h"
#include "app/reports/reports.h"
#include "app/reports/totals.h"
#include "common/clock.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/sale.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u16 RAW_CLEAR = 171;
const std::string kEquals(42, '=');  // a character line on the 42 columns of the receipt

Lines shown;  // the lines of the operator display
void trace(int output, const char* l1, const char*) {
  if (output == 1 && l1 != nullptr) shown.emplace_back(l1);
}

// Factory memories with the factory clerk (15) and salesperson (5) files, clerk 1 and
// salesperson 1 current, register 1, the receipt on the internal printer, no key waiting.
class Reports : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    WithStaffFiles();
    SetParam(P_REGISTER, 1);
    KeyRead = KeyWrite = 0;
    shown.clear();
    OutPutTrace = trace;
  }
  void TearDown() override {
    OutPutTrace = nullptr;
    JCT_PrintStatus.store(1);
    ClockReal();
    SaleMemories::TearDown();
  }
};

// The entry before the report key.
void Enter(u32 number) {
  WM_EntryLen.set(static_cast<u8>(std::to_string(number).size()));
  WM_EntryNumber.set(number);
}

// The selection of a system report of `section` with the frame's flags, on its printers.
void Select(int section, u16 flags) {
  WM_RepSelect.fill(0);
  WM_RepSection.set(static_cast<u8>(section));
  WM_RepFlags.set(static_cast<u16>(REP_SYSTEM | flags));
  PrinterSelection.set(GetSysRepOutFlag());
}

// The lines from the first that holds `from` on (all lines when none does).
Lines From(const Lines& lines, const std::string& from) {
  auto at = std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(from) != std::string::npos; });
  return Lines(at == lines.end() ? lines.begin() : at, lines.end());
}

bool Has(const Lines& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// --- The report number and the selection ----------------------------------------------------

// The positions are those of the factory descriptors: the total-sales record at 20 with its
// totals 18 bytes in (2870 bytes; period 1 keeps 710 bytes: 30 plain, 10 per clerk (15), per
// salesperson (5) and per time zone (48)); the departments at 3750 with their totals 24
// bytes in (92 bytes, 50 records; period 1 plain is one 30-byte block).
TEST_F(Reports, TheReportNumberSelectsSectionPeriodBreakdownAndInstances) {
  struct Case {
    u32 number;
    int mode;
    u8 section, period, breakdown;
    u16 flags;
    u16 error;
    int setup;
    u32 totals, size, last_record, entry;
    u16 first, last;
  } cases[] = {
      {1, 0, 1, 0, 0, REP_SYSTEM, ERR_UNKNOWN_REPORT, 1, 20 + 18, 2870, 1, 0, 1, 1},
      {3, 0, 3, 0, 0, REP_SYSTEM, ERR_UNKNOWN_REPORT, 1, 3750 + 24, 92, 50, 0, 1, 1},
      {103, 0, 3, 1, 0, REP_SYSTEM, ERR_UNKNOWN_REPORT, 1, 3750 + 24 + 30, 92, 50, 7, 1, 1},
      {1001, 0, 1, 0, 1, REP_SYSTEM | REP_ALL_CLERKS, ERR_UNKNOWN_REPORT, 1, 38 + 30, 2870, 1, 1, 1,
       15},
      {51001, 0, 1, 0, 1, REP_SYSTEM | REP_INSTANCE, ERR_UNKNOWN_REPORT, 1, 38 + 30, 2870, 1, 1, 5,
       5},
      {1101, 0, 1, 1, 1, REP_SYSTEM | REP_ALL_CLERKS, ERR_UNKNOWN_REPORT, 1, 38 + 710 + 38, 2870, 1,
       8, 1, 15},
      {10000001, 0, 1, 0, 0, REP_SYSTEM | REP_CONSOLIDATED, ERR_INVALID_FUNCTION, 1, 38, 2870, 1, 0,
       1, 1},
      {3, 'Z', 3, 0, 0, REP_SYSTEM | REP_Z, ERR_COMM_TIMEOUT, 1, 3774, 92, 50, 0, 1, 1},
      {3, 'C', 3, 0, 0, REP_SYSTEM | REP_MODE_C, ERR_COMM_TIMEOUT, 1, 3774, 92, 50, 0, 1, 1},
      // Departments keep no clerk blocks; there is no clerk 16, no breakdown 7, no period 5
      // and no section 26.
      {1003, 0, 3, 0, 1, REP_SYSTEM | REP_ALL_CLERKS, ERR_UNKNOWN_REPORT, 0},
      {161001, 0, 1, 0, 1, REP_SYSTEM | REP_INSTANCE, ERR_UNKNOWN_REPORT, 0},
      {7001, 0, 1, 0, 7, REP_SYSTEM, ERR_UNKNOWN_REPORT, 0},
      {401, 0, 1, 4, 0, REP_SYSTEM, ERR_UNKNOWN_REPORT, 0},
      {26, 0, 26, 0, 0, REP_SYSTEM, ERR_UNKNOWN_REPORT, 0},
  };
  // A report asked remotely sends its counter lines to a PC that is not there: the waits
  // for its answers run on a clock that steps a millisecond at each reading.
  ClockManual(1000000, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    ErrorNumber.set(0);
    Enter(c.number);
    GetSysReport(c.mode);
    // Nothing was sold: no section prints anything, and the frame ends the report with
    // "UnKnown   Report"; a consolidated report finds no network.
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_EQ(WM_RepSection.get(), c.section);
    EXPECT_EQ(WM_RepPeriod.get(), c.period);
    EXPECT_EQ(WM_RepDimension.get(), c.breakdown);
    EXPECT_EQ(WM_RepFlags.get(), c.flags);
    ASSERT_EQ(SetupSectionReport(0), c.setup);
    if (c.setup == 0) continue;
    EXPECT_EQ(WM_RepTotals.get(), c.totals);
    EXPECT_EQ(WM_RepRecSize.get(), c.size);
    EXPECT_EQ(WM_RepRecord.get(), 1u);
    EXPECT_EQ(WM_RepRecordLast.get(), c.last_record);
    EXPECT_EQ(WM_RepLayout.get(), c.entry);
    EXPECT_EQ(WM_RepRangeStart.get(), c.first);
    EXPECT_EQ(WM_RepRangeEnd.get(), c.last);
    const u8 period_widths[][3] = {{2, 3, 4}, {3, 4, 5}};
    EXPECT_EQ(WM_CntWidth.get(), period_widths[c.period][0]);
    EXPECT_EQ(WM_AmtWidth.get(), period_widths[c.period][2]);
  }
  ClockReal();
}

TEST_F(Reports, TheRecordRangeAndTheSectionNumberForm) {
  Enter(3);
  GetSysReport(0);
  WM_RepRecord.set(50);
  EXPECT_EQ(SetupSectionReport(0), 1);
  EXPECT_EQ(WM_RepRecordLast.get(), 50u);
  WM_RepRecord.set(51);
  WM_RepRecordLast.set(0);
  EXPECT_EQ(SetupSectionReport(0), 0);
  WM_RepRecord.set(7);
  WM_RepRecordLast.set(3);
  EXPECT_EQ(SetupSectionReport(0), 0);

  // The section-number form (report writers of other modules): period 1, plain, all
  // records, the widths in force kept.
  WM_CntWidth.set(7);
  WM_RepFlags.set(REP_Z);
  EXPECT_EQ(SetupSectionReport(3), 1);
  EXPECT_EQ(WM_RepFlags.get(), 0);
  EXPECT_EQ(WM_RepTotals.get(), 3774u);
  EXPECT_EQ(WM_RepRecordLast.get(), 50u);
  EXPECT_EQ(WM_CntWidth.get(), 7);
  // The factory drawers: 8 records of 37 bytes at 21214, their totals 21 bytes in; the
  // paid-out file: 4 records of 38 bytes at 21510, their totals 22 bytes in.
  EXPECT_EQ(SetupSectionReport(7), 1);
  EXPECT_EQ(WM_RepTotals.get(), 21214u + 21);
  EXPECT_EQ(WM_RepRecSize.get(), 37u);
  EXPECT_EQ(WM_RepRecordLast.get(), 8u);
  EXPECT_EQ(SetupSectionReport(8), 1);
  EXPECT_EQ(WM_RepTotals.get(), 21510u + 22);
  EXPECT_EQ(WM_RepRecSize.get(), 38u);
  EXPECT_EQ(WM_RepRecordLast.get(), 4u);
}

TEST_F(Reports, TheLockAndTheEntryDecideTheReport) {
  struct Case {
    u8 lock;
    bool option_244;
    u32 number;  // ENTRY_NO_NUMBER: an entry that is no number
    u16 error, flags;
  } cases[] = {
      {LOCK_X, false, 3, ERR_UNKNOWN_REPORT, REP_SYSTEM},
      {LOCK_Z, false, 3, ERR_UNKNOWN_REPORT, REP_SYSTEM | REP_Z},
      {LOCK_P, false, 3, ERR_UNKNOWN_REPORT, REP_SYSTEM},
      {LOCK_P, true, 3, ERR_INVALID_ENTRY, 0},
      {LOCK_X, false, ENTRY_NO_NUMBER, ERR_INVALID_ENTRY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.lock) << " " << c.number);
    ErrorNumber.set(0);
    LockPosition.set(c.lock);
    SetOption(OPT_NO_REPORT_IN_P, c.option_244);
    WM_EntryLen.set(3);
    WM_EntryNumber.set(c.number);
    GetSysReport(0);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_EQ(WM_RepFlags.get(), c.flags);
  }
  // The receipt goes back to its default after the report.
  WM_ReceiptOnDefault.set(0);
  WM_ReceiptOn.set(0);
  Enter(3);
  GetSysReport(0);
  EXPECT_EQ(WM_ReceiptOn.get() & 1, 0);
}

// --- The report ticket ------------------------------------------------------------------------

// A stub section inside the frame: ReportStart(0), two lines, ReportEnd.
Lines StubReport(u16 flags) {
  Select(1, flags);
  EXPECT_EQ(ReportStart(REPORT_SYSTEM), 1) << ErrorNumber.get();
  OutPutStr("first line");
  OutPutStr("second line");
  ReportEnd();
  return SpooledText();
}

TEST_F(Reports, AReportTicketAroundAStubSection) {
  struct Case {
    u16 flags;
    int counter;
  } cases[] = {{0, COUNTER_X}, {REP_Z, COUNTER_Z}, {REP_MODE_C, COUNTER_Z}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const u32 x = RWCounter(0, COUNTER_X, 0), z = RWCounter(0, COUNTER_Z, 0);
    shown.clear();
    const Lines ticket = From(StubReport(c.flags), "System    Report");
    ASSERT_GE(ticket.size(), 8u) << testing::PrintToString(ticket);
    const auto counter_line = [](const char* caption, u32 n) {
      char line[32];
      std::snprintf(line, sizeof line, "%-12s:%06u", caption, n);
      return std::string(line);
    };
    Lines head(ticket.begin(), ticket.begin() + 5);
    EXPECT_EQ(head, (Lines{"System    Report", kEquals, "first line", "second line",
                           counter_line("X-Counter", RWCounter(0, COUNTER_X, 0))}));
    std::size_t next = 5;
    if (c.flags != 0) {
      EXPECT_EQ(ticket[next++], counter_line("Z-Counter", RWCounter(0, COUNTER_Z, 0)));
    }
    EXPECT_EQ(ticket[next++], kEquals);
    EXPECT_EQ(Has(ticket, "Report is Cleared"), c.flags != 0);
    if (c.flags != 0) {
      EXPECT_EQ(ticket[next], "Report is Cleared");
    }
    EXPECT_TRUE(Has(ticket, "#")) << "the receipt-number line ends the ticket";
    EXPECT_EQ(RWCounter(0, COUNTER_X, 0), x + (c.counter == COUNTER_X ? 1 : 0));
    EXPECT_EQ(RWCounter(0, COUNTER_Z, 0), z + (c.counter == COUNTER_Z ? 1 : 0));
    EXPECT_TRUE(Has(shown, "Finished!"));
  }
}

TEST_F(Reports, AReportWithAnErrorCountsNothing) {
  Select(1, REP_Z);
  ASSERT_EQ(ReportStart(REPORT_SYSTEM), 1);
  ErrorNumber.set(ERR_USER_BREAK);
  const u32 z = RWCounter(0, COUNTER_Z, 0);
  ReportEnd();
  const Lines ticket = SpooledText();
  EXPECT_FALSE(Has(ticket, "Report is Cleared"));
  EXPECT_TRUE(Has(ticket, "#")) << "the ticket still ends";
  EXPECT_EQ(RWCounter(0, COUNTER_Z, 0), z);
}

// The printers and the title of a report ticket: a report inside a sale prints only where a
// sale's receipt is not, a journal report asked remotely only on the journal, a training
// clerk's report on no journal; option 175 takes the journals to a report asked remotely.
TEST_F(Reports, ThePrintersAndTitleOfAReportTicket) {
  // The remote reports' records go to a PC that is not there: on the manual clock their
  // tries run out at once.
  ClockManual(1700000000, 1);
  struct Case {
    const char* what;
    int kind;
    u8 mode, sale;
    u16 clerk_status;
    int option;
    u16 job, selection;  // the journals and the receipt of the selection
    const char* title;
  } cases[] = {
      {"system report", 0, 0, 0, 0, 0, 0, 0x38, "System    Report"},
      {"X in a sale", 0, 0, 1, 0, OPT_X_IN_SALE, 0xFF1B, 0x18, ""},
      {"training clerk", 0, 0, 0, CLERK_TRAINING, 0, 0, 0x20, "System    Report"},
      {"training clerk, option 239", 0, 0, 0, CLERK_TRAINING, OPT_TRAINING_JOURNAL, 0, 0x38,
       "System    Report"},
      {"remote journal report", 103, 'X', 0, 0, 0, 0x0010, 0x00, ""},
      {"remote, option 421", 0, 'P', 0, 0, OPT_REMOTE_PRINT_JOB, 0xFFF8, 0x38, "System    Report"},
      {"remote, option 175", 0, 'X', 0, 0, OPT_REMOTE_REPORT_JOURNAL, 0, 0x10, ""},
      {"invoices", 100, 0, 0, 0, 0, 0, 0x38, "Invoice Report"},
      {"coupons", 111, 0, 0, 0, 0, 0, 0x38, "Coupon File"},
      {"FTP", 120, 0, 0, 0, 0, 0, 0x38, "FTP_Report"},
      {"user report", 5, 0, 0, 0, 0, 0, 0x38, "Daily Sales"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorNumber.set(0);
    AM_SysOption.fill(0);
    if (c.option != 0) SetOption(c.option, true);
    InitClerk();
    WM_ClerkNo.set(1);
    WM_ClerkStatus.set(c.clerk_status);
    WriteClerk();
    WM_TransState.set(c.sale);
    WM_ReportMode.set(c.mode);
    WM_ReportNo.set(5);
    WM_ReportName.fill(0);
    std::memcpy(WM_ReportName.ptr(), "Daily Sales", 11);
    Select(1, 0);
    ASSERT_EQ(ReportStart(c.kind), 1) << ErrorNumber.get();
    EXPECT_EQ(WM_PrintJob.get(), c.job);
    EXPECT_EQ(PrinterSelection.get() & (PRN_EJOURNAL | PRN_JOURNAL | PRN_RECEIPT), c.selection);
    ReportEnd();
    const Lines ticket = SpooledText();
    if (*c.title != 0) {
      EXPECT_TRUE(Has(ticket, c.title)) << testing::PrintToString(ticket);
    }
  }
  WM_TransState.set(0);
  WM_ReportMode.set(0);
}

// The clerk and salesperson after a report, by options 4, 17 and 19 (P174).
TEST_F(Reports, TheReportEndSignsOffAsTheEndOfASaleDoes) {
  struct Case {
    int option;
    u16 clerk_lock;
    u8 p174;
    u16 clerk, salper;
  } cases[] = {
      {0, 0, 0, 1, 2},
      {OPT_CLERK_SIGN_OFF, 0, 0, 0, 2},
      {OPT_CLERK_SIGN_OFF, 3, 0, 1, 2},  // the clerk lock keeps its clerk
      {OPT_SALPER_CLEAR, 0, 0, 1, 0},
      {OPT_SALPER_DEFAULT, 0, 4, 1, 4},
      {OPT_SALPER_DEFAULT, 0, 9, 1, 1},  // no salesperson 9: salesperson 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.option << " " << int(c.p174));
    AM_SysOption.fill(0);
    SetOption(c.option, true);
    SetParam(P_DEFAULT_SALPER, c.p174);
    WM_ClerkSignOn.set(c.clerk_lock);
    WM_ClerkNo.set(1);
    WM_SalPerNo.set(2);
    Select(1, 0);
    ASSERT_EQ(ReportStart(REPORT_SYSTEM), 1);
    ReportEnd();
    SpooledText();
    EXPECT_EQ(WM_ClerkNo.get(), c.clerk);
    EXPECT_EQ(WM_SalPerNo.get(), c.salper);
  }
}

TEST_F(Reports, ChecksBeforeAReport) {
  struct Case {
    const char* what;
    int kind;
    u16 flags;
    u8 sale, lock;
    u16 clerk_status, report_option;
    int options;  // 1 option 211, 2 option 4
    u16 clerk;
    u16 error;
  } cases[] = {
      {"X in a sale", 0, 0, 1, LOCK_X, 0, 0, 0, 1, ERR_STILL_IN_TRANS},
      {"X in a sale, option 211", 0, 0, 1, LOCK_X, 0, 0, 1, 1, 0},
      {"Z in a sale, option 211", 0, REP_Z, 1, LOCK_Z, 0, 0, 1, 1, ERR_STILL_IN_TRANS},
      {"clerk bit 6, system report", 0, 0, 0, LOCK_X, 0x40, 0, 0, 1, ERR_NOT_AUTHORIZED},
      {"clerk bit 6, user report 0x08", 1, 0, 0, LOCK_X, 0x40, 0x08, 0, 1, 0},
      {"clerk bit 6, user report per clerk", 1, 0, 0, LOCK_X, 0x40, 0x10, 0, 1, 0},
      {"clerk bit 6, per clerk for all", 1, 0, 0, LOCK_X, 0x40, 0x50, 0, 1, ERR_NOT_AUTHORIZED},
      {"clerk bit 7, declaring report in Z", 1, REP_Z, 0, LOCK_Z, 0x80, 0x800, 0, 1, 0},
      {"clerk bit 7, declaring report in X", 1, 0, 0, LOCK_X, 0x80, 0x800, 0, 1,
       ERR_NOT_AUTHORIZED},
      {"clerk bit 7, system report", 0, REP_Z, 0, LOCK_Z, 0x80, 0, 0, 1, ERR_NOT_AUTHORIZED},
      {"no clerk, option 4", 0, 0, 0, LOCK_X, 0, 0, 2, 0, ERR_SELECT_CLERK},
      {"no clerk, clerk 1 by itself", 0, 0, 0, LOCK_X, 0, 0, 0, 0, 0},
      {"consolidated, no register number", 0, REP_CONSOLIDATED, 0, LOCK_X, 0, 0, 0, 1,
       ERR_INVALID_FUNCTION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorNumber.set(0);
    InitClerk();
    WM_ClerkNo.set(2);
    WM_ClerkStatus.set(c.clerk_status);
    WriteClerk();
    WM_ClerkNo.set(c.clerk == 1 ? 2 : 0);
    WM_TransState.set(c.sale);
    LockPosition.set(c.lock);
    SetOption(OPT_X_IN_SALE, (c.options & 1) != 0);
    SetOption(OPT_CLERK_SIGN_OFF, (c.options & 2) != 0);
    SetParam(P_REGISTER, (c.flags & REP_CONSOLIDATED) != 0 ? 0 : 1);
    WM_ReportOption.set(c.report_option);
    WM_RepFlags.set(c.flags);
    WM_SalPerNo.set(0);
    EXPECT_EQ(ReportSelections(c.kind), c.error == 0 ? 1 : 0);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    if (c.error == 0) {
      EXPECT_NE(WM_ClerkNo.get(), 0);
      EXPECT_EQ(WM_SalPerNo.get(), 1) << "salesperson 1 stands in for none";
    }
  }
  WM_TransState.set(0);
}

TEST_F(Reports, AConsolidatedReportNeedsTheNetworkAndItsRegisters) {
  struct Case {
    u8 net_port, own, count;
    bool option_371;
    u16 error;
  } cases[] = {
      {0, 1, 1, false, ERR_INVALID_FUNCTION},
      {6, 0, 1, false, ERR_INVALID_FUNCTION},
      {6, 1, 0, false, ERR_INVALID_FUNCTION},
      {6, 1, 1, false, 0},
      {6, 1, 2, false, ERR_NETWORK},  // register 2 does not answer
      {6, 1, 2, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.net_port) << int(c.own) << int(c.count));
    ErrorNumber.set(0);
    SetParam(P_NET_PORT, c.net_port);
    SetParam(P_REGISTER, c.own);
    SetParam(P_REGISTER_COUNT, c.count);
    SetOption(OPT_CONSOLIDATE_ANSWERING, c.option_371);
    Select(1, REP_CONSOLIDATED);
    const int started = ReportStart(REPORT_SYSTEM);
    EXPECT_EQ(started, c.error == 0 ? 1 : 0);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    if (started != 0) ReportEnd();
    const Lines ticket = SpooledText();
    if (c.error == ERR_INVALID_FUNCTION) continue;
    EXPECT_TRUE(Has(ticket, "Consolidation"));
    EXPECT_TRUE(Has(ticket, "Register  1"));
    EXPECT_EQ(Has(ticket, "Register  2"), c.error != 0);
    EXPECT_EQ(Has(ticket, "Network   Error"), c.error != 0);
    EXPECT_EQ(Has(ticket, "System    Report"), c.error == 0);
  }
}

// --- The printers of a system report ----------------------------------------------------------

TEST_F(Reports, TheSystemReportPrinters) {
  struct Case {
    int option;
    u8 mode;
    u16 selection;
  } cases[] = {
      {0, 0, 0x8078},
      {OPT_REPORT_NO_EJOURNAL, 0, 0x8070},
      {OPT_REPORT_NO_JOURNAL, 0, 0x8068},
      {OPT_REPORT_NO_RECEIPT, 0, 0x8058},
      {OPT_REPORT_NO_SLIP, 0, 0x8038},
      {OPT_REPORT_FORCE_SLIP, 0, 0x80F8},
      {OPT_REPORT_NO_EXTERNAL, 0, 0x0078},
      {0, 'X', 0},
      {OPT_REMOTE_X_PRINTS, 'X', 0x8078},
      {0, 'Z', 0},
      {0, 'C', 0},
      {OPT_REMOTE_Z_PRINTS, 'Z', 0x8078},
      {OPT_REMOTE_Z_PRINTS, 'C', 0x8078},
      {OPT_REMOTE_Z_PRINTS, 'X', 0},
      {0, 'P', 0x8078},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.option << " " << c.mode);
    AM_SysOption.fill(0);
    AM_SysOption2.fill(0);
    if (c.option != 0) SetOption(c.option, true);
    WM_ReportMode.set(c.mode);
    EXPECT_EQ(GetSysRepOutFlag(), c.selection);
  }
  WM_ReportMode.set(0);
  SetParam(P_REPORT_STYLE, 1);
  EXPECT_EQ(GetSysRepOutFlag(), 0x8178);
}

// --- The break between lines ------------------------------------------------------------------

// A stub section of three lines that asks CheckBreak between them, with CLEAR waiting.
Lines BrokenReport(u16 flags) {
  Select(1, flags);
  EXPECT_EQ(ReportStart(REPORT_SYSTEM), 1);
  StoreKey(RAW_CLEAR);
  for (const char* line : {"line 1", "line 2", "line 3"}) {
    OutPutStr(line);
    if (CheckBreak((flags & REP_Z) == 0 ? 1 : 0) != 0) break;
  }
  ReportEnd();
  return SpooledText();
}

TEST_F(Reports, ClearBreaksAnXButNotAZ) {
  const u32 x = RWCounter(0, COUNTER_X, 0);
  Lines ticket = BrokenReport(0);
  EXPECT_EQ(ErrorNumber.get(), ERR_USER_BREAK);
  EXPECT_TRUE(Has(ticket, "line 1"));
  EXPECT_FALSE(Has(ticket, "line 2"));
  EXPECT_TRUE(Has(ticket, "#")) << "the ticket still ends";
  EXPECT_EQ(RWCounter(0, COUNTER_X, 0), x);

  ErrorNumber.set(0);
  ticket = BrokenReport(REP_Z);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_TRUE(Has(ticket, "line 3"));
  EXPECT_TRUE(Has(ticket, "Report is Cleared"));
  EXPECT_EQ(KeyRead, KeyWrite) << "the key was taken";
}

TEST_F(Reports, AReportWhosePrinterCannotPrintCanBeStopped) {
  Select(1, REP_Z);
  ASSERT_EQ(ReportStart(REPORT_SYSTEM), 1);
  JCT_PrintStatus.store(1 | 4);  // the paper runs out
  StoreKey(RAW_CLEAR);
  EXPECT_EQ(CheckBreak(0), 1);
  EXPECT_EQ(ErrorNumber.get(), ERR_USER_BREAK);
  JCT_PrintStatus.store(1);
  ReportEnd();
  SpooledText();
}

TEST_F(Reports, ARemoteReportTakesNoKeys) {
  WM_ReportMode.set('X');
  StoreKey(RAW_CLEAR);
  ErrorNumber.set(0);
  EXPECT_EQ(CheckBreak(1), 0);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(KeyRead, KeyWrite) << "the keys are drained";
  WM_ReportMode.set(0);
}

// --- Reading a total --------------------------------------------------------------------------

// Department n's block of period 1 with counter 1, quantity q and amount a.
void PostDept(u32 n, const char* q, const char* a) {
  TotalBlock b{};
  b.field[TOT_COUNTER] = num("1");
  b.field[TOT_QUANTITY] = num(q);
  b.field[TOT_AMOUNT] = num(a);
  WM_CntWidth.set(2);
  WM_QtyWidth.set(3);
  WM_AmtWidth.set(4);
  DataOffset = 3750 + 92 * (n - 1) + 24;
  WriteTotal(0xFF, b);
}

TEST_F(Reports, ReadingATotalOfTheRecordBeingReported) {
  PostDept(2, "3", "750");
  ASSERT_EQ(SetupSectionReport(3), 1);
  // Mask 7 asks for counter, quantity and amount: 27 bytes; the bytes behind stay.
  u8 block[72];
  std::memset(block, 0xEE, sizeof block);
  WM_RepRecord.set(2);
  EXPECT_EQ(ReadReportTotal(0, 7, block), 1);
  EXPECT_EQ(str(LoadBcd(block + 9)), "3");
  EXPECT_EQ(str(LoadBcd(block + 18)), "750");
  EXPECT_EQ(block[27], 0xEE);
  WM_RepRecord.set(3);
  EXPECT_EQ(ReadReportTotal(3, 7, block), 0) << "an inactive block";
  EXPECT_EQ(str(LoadBcd(block + 18)), "0");
  // Kind 2 keeps the block it is given.
  StoreBcd(block + 18, num("5"));
  EXPECT_EQ(ReadReportTotal(2, 7, block), 1);
  EXPECT_EQ(str(LoadBcd(block + 18)), "5");

  // Consolidated: the register itself and a register marked unreachable are not asked; a
  // register that does not answer fails the read, once its tries have run out on a clock
  // that steps a millisecond at each reading.
  ClockManual(1700000000, 1);
  WM_RepFlags.set(REP_CONSOLIDATED);
  WM_RepRecord.set(2);
  SetParam(P_REGISTER_COUNT, 2);
  McStatus[2] = 0x02;
  EXPECT_EQ(ReadReportTotal(0, 7, block), 1);
  EXPECT_EQ(str(LoadBcd(block + 18)), "750");
  McStatus[2] = 0;
  ErrorNumber.set(0);
  EXPECT_EQ(ReadReportTotal(0, 7, block), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_NETWORK);
}

// --- Heading lines ----------------------------------------------------------------------------

TEST_F(Reports, HeadingsOfASectionWithABreakdown) {
  PrinterSelection.set(PRN_RECEIPT);
  // Clerk 5 asked for: its line first, between "-" lines, then "=".
  Select(1, REP_INSTANCE);
  PrinterSelection.set(PRN_RECEIPT);
  WM_RepDimension.set(1);
  WM_RepRangeStart.set(5);
  const std::string dashes(42, '-');
  EXPECT_EQ(PrintSectionText(0), 0x07);
  EXPECT_EQ(SpooledText(), (Lines{dashes, "Clerk  5", dashes, kEquals, "Period 1: Clerk", dashes,
                                  "Total Sales", kEquals}));
  // Every clerk: the clerk's line after the heading; done bits are not printed again.
  WM_RepFlags.set(REP_SYSTEM | REP_ALL_CLERKS);
  WM_RepRangeStart.set(1);
  WM_RepPeriod.set(1);
  EXPECT_EQ(PrintSectionText(0), 0x07);
  EXPECT_EQ(SpooledText(),
            (Lines{"Period 2: Clerk", dashes, "Total Sales", kEquals, dashes, "Clerk  1", dashes}));
  EXPECT_EQ(PrintSectionText(0x03), 0x07);
  EXPECT_EQ(SpooledText(), (Lines{dashes, "Clerk  1", dashes}));
  EXPECT_EQ(PrintSectionText(0x07), 0x07);
  EXPECT_TRUE(SpooledText().empty());
  // Section headings by number; above 25 nothing.
  for (auto [section, heading] :
       std::vector<std::pair<int, std::string>>{{0, "Salpersons"},
                                                {3, "Departments"},
                                                {20, "PLU Inventory"},
                                                {21, "Room Totals"},
                                                {24, "Account Items"},
                                                {25, "Clerk Time Info"}}) {
    WM_RepSection.set(static_cast<u8>(section));
    PrintSectionHeader(0);
    EXPECT_EQ(SpooledText(), Lines{heading});
  }
  WM_RepSection.set(26);
  PrintSectionHeader(0);
  EXPECT_TRUE(SpooledText().empty());
}

TEST_F(Reports, TheNamesOfBreakdownInstances) {
  PrinterSelection.set(PRN_RECEIPT);
  // Two weekday zones (Monday to Friday, Saturday and Sunday) and two day-of-month zones
  // (1-15, 16 to the end).
  AM_WeekdayZoneCount.set(2);
  AM_WeekdayZoneBound[0] = 1;
  AmChanged();
  AM_WeekdayZoneBound[1] = 6;
  AmChanged();
  struct Case {
    int breakdown, instance;
    const char* text;
  } cases[] = {
      {1, 12, "Clerk 12"},
      {2, 3, "SPerson3"},
      {3, 1, "0:30-1:00"},
      {3, 47, "23:30-24:00"},
      {4, 1, "Monday -- Saturday"},
      {4, 2, "Saturday -- Monday"},
      {5, 3, "Day of Month 3"},
      {5, 31, "Day of Month 31"},
      {6, 1, "1/1-1/2"},
      {6, 12, "1/12-1/1"},
      {3, 49, ""},  // no such zone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PrintPointer(c.breakdown, c.instance);
    EXPECT_EQ(SpooledText(), Lines{c.text});
  }
  AM_MonthDayZoneCount.set(2);
  AM_MonthDayZoneBound[0] = 1;
  AmChanged();
  AM_MonthDayZoneBound[1] = 16;
  AmChanged();
  PrintPointer(5, 1);
  EXPECT_EQ(SpooledText(), Lines{"Day of Month 1--16"});
  EXPECT_EQ(WM_ClerkNo.get(), 1) << "the current clerk stays";
}

TEST_F(Reports, RegisterLinesZoneTextsAndCharacterLines) {
  PrinterSelection.set(PRN_RECEIPT);
  PrintMc(0, 7);
  PrintMc(0, 12);
  EXPECT_EQ(SpooledText(), (Lines{"Register  7", "Register 12"}));
  struct Zone {
    u16 value;
    int kind;
    const char* text;
  } zones[] = {{930, 3, "9:30"}, {2405, 3, "24:05"}, {1231, 6, "31/12"}, {101, 0, "1/1"}};
  for (const Zone& z : zones) {
    char text[8];
    GetAsciZone(text, z.value, z.kind);
    EXPECT_STREQ(text, z.text);
  }
  RepoCharLine('*');
  EXPECT_EQ(SpooledText(), Lines{std::string(42, '*')});
  SetOption(OPT_REPORT_NO_CHAR_LINES, true);
  RepoCharLine('*');
  EXPECT_TRUE(SpooledText().empty());
  // Double size on the receipt, unless option 228 takes it away.
  PrinterSelection.set(0x0320);
  CheckFontSize();
  EXPECT_EQ(PrinterSelection.get(), 0x0320);
  SetOption(OPT_REPORT_SINGLE_SIZE, true);
  CheckFontSize();
  EXPECT_EQ(PrinterSelection.get(), 0x0020);
}

TEST_F(Reports, TheTextOfAReportRecord) {
  struct Case {
    u8 flags;
    u16 number, user_counter;
    u32 counter;
    int options;  // 1 option 110, 2 option 332
    const char* text;
  } cases[] = {
      {0x01, 103, 0, 42, 0, "KLSX0103:000042"},
      {0x01 | 0x02 | 0x04 | 0x08, 1, 0, 7, 0, "CNSZ0001:000007"},
      {0x10, 5, 12, 1234567, 0, "KLUC0005:234567-0012"},
      {0x08, 5, 12, 9, 2, "KLUZ0005:000009"},
      {0x00, 5, 12, 9, 1, "KLUX0005:0012"},
      {0x00, 111, 12, 9, 1, "KLUX0111:000009"},  // fixed reports count by the register
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WM_ScratchRecord.fill(0);
    u8* r = WM_ScratchRecord.ptr();
    StoreLe<u16>(r, 1700);
    r[2] = c.flags;
    StoreLe<u16>(r + 3, c.number);
    StoreLe<u16>(r + 5, c.user_counter);
    StoreLe<u32>(r + 7, c.counter);
    SetOption(OPT_USER_REPORT_COUNTERS, (c.options & 1) != 0);
    SetOption(OPT_NO_USER_COUNTER, (c.options & 2) != 0);
    char out[REPORT_INFO_TEXT];
    ReportBInfo(out);
    EXPECT_STREQ(out, c.text);
  }
  PrinterSelection.set(PRN_RECEIPT);
  ReportBInfo(nullptr);
  EXPECT_EQ(SpooledText(), Lines{"KLUX0111:000009"});
}

}  // namespace
