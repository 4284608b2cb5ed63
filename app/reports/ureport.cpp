// The user-programmable reports: the report file and its editor (program 30), the run of a
// user report (its links in one report ticket, its own counters and the end-of-day duties of
// its Z), the fixed reports from number 100 on, the record range of the multiply key and the
// receipt-range lines of the Z.
//
// Stored format (data memory, file format; little-endian): record n of file 30 lies at the
// file's base + record size x (n - 1): the name (AM_ReportNameLen bytes), u16 printer
// selection, u16 option word, u8 link count, u16 X counter, u16 Z counter, then
// AM_ReportLinkCount links of 12 bytes: u16 first record (first department with a department
// range), u16 last record, u16 first and u16 last breakdown instance, u8 breakdown, u8 period,
// u8 section (0 ends the list), u8 link options. Behind the links the record may keep the
// report's sale times (see app/loop/timer_records.cpp).
//
// The receipt-range data of PhilCounters lies behind the counters in the data memory: with
// grand totals the 27 bytes of the grand totals, then u32 receipt number of the last Z and the
// 9-byte grand total of the last Z; without them the u32 alone.
#include "app/reports/ureport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/netprint.h"
#include "app/comm/program.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jbcd.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/timer.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/files/pora.h"
#include "app/guest/guest.h"
#include "app/output/print.h"
#include "app/reports/reports.h"

namespace {

constexpr int REPORT_LABEL = 29;  // "Report"
// Behind the name: printer word, option word, link count (5 bytes), then the two counters.
constexpr u32 COUNTERS_AT = 5, LINKS_AT = 9;
constexpr u16 FACTORY_PRINTERS = 0x30;  // receipt and journal
constexpr u8 FACTORY_SECTIONS = 64;     // the factory links count sections up to this one
constexpr u8 FACTORY_BREAKDOWNS = 8;
constexpr u16 COUNTER_LIMIT = 10000;  // the report's own counters run 0-9999

// The bytes of a link.
constexpr u32 LINK_FIRST = 0, LINK_LAST = 2, LINK_INST_FIRST = 4, LINK_INST_LAST = 6,
              LINK_BREAKDOWN = 8, LINK_PERIOD = 9, LINK_SECTION = 10, LINK_OPTIONS = 11;
// Link options the run reads itself (the sections read the others from WM_RepLinkOption).
constexpr u8 LINK_SECTION_TOTAL = 0x01, LINK_NEVER_CLEARS = 0x02, LINK_PRINT_ALL = 0x08,
             LINK_OU_ONLY = 0x40, LINK_PROFIT = 0x80;

constexpr int CLERK_BREAKDOWN = 1, SALPER_BREAKDOWN = 2;
constexpr u32 ANY_INSTANCES = 48;  // instances of a report over "all" without clerks
constexpr int SECTION_DEPARTMENTS = 3, SECTION_PLUS = 4, SECTION_PLU_STOCK = 20;
constexpr u8 NUMFORMAT_RECEIPT_RANGE = 0x40;  // AM_NumFormat bit 6: PhilCounters' data
constexpr u32 COUNTER_BYTES = 4;
constexpr u32 RANGE_LAST_Z = 27;  // with grand totals: behind them
constexpr u32 RECEIPT_WRAP = 999999;
constexpr int INFO_RECEIPTS = 11;
constexpr int LINE_TOTAL_SALES = 11;

// The report record; with `counters_kept` the X and Z counters are left as stored: what
// WriteReport writes, so that programming and the PC link never reset them.
constexpr std::array<RecField, 7> report_fields(bool counters_kept) {
  return {{
      {.wm = WM_ReportName.offset,
       .slot = WM_NAME_SLOT,
       .width_at = SHORT_DESC.namelen,
       .text = true},
      {.wm = WM_ReportPrinters.offset, .slot = 2},
      {.wm = WM_ReportOption.offset, .slot = 2},
      {.wm = WM_ReportLinks.offset, .slot = 1},
      {.wm = WM_ReportXCounter.offset, .slot = 2, .kept = counters_kept},
      {.wm = WM_ReportZCounter.offset, .slot = 2, .kept = counters_kept},
      {.wm = WM_ReportLink.offset,
       .slot = 0,
       .width_at = REPORT_DESC_LINKS,
       .unit = REPORT_LINK_SIZE,
       .kept = true},
  }};
}
constexpr auto kReportFields = report_fields(false);
constexpr auto kReportHeadFields = report_fields(true);
const RecordFile kReportHead{USER_REPORT_PROGRAM_FILE,
                             AM_DESC_USER_REPORTS,
                             SHORT_DESC,
                             WM_ReportNo.offset,
                             1,
                             WM_ReportRec.offset,
                             WM_ReportRec.size,
                             kReportHeadFields.data(),
                             kReportHeadFields.size(),
                             REPORT_LABEL};

// clang-format off
const ProgLine kReportLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_ReportName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_ReportOption.offset, .size = 2, .byte = 0,
     .caption = "Option 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_ReportOption.offset, .size = 2, .byte = 1,
     .caption = "Option 2"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_ReportPrinters.offset, .size = 2, .byte = 0,
     .caption = "Print 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_ReportPrinters.offset, .size = 2, .byte = 1,
     .caption = "Print 2"},
    {.line = 6, .kind = ProgKind::Word, .wm = WM_ReportXCounter.offset, .size = 2,
     .max_value = COUNTER_LIMIT - 1, .caption = "X-Counter"},
    {.line = 7, .kind = ProgKind::Word, .wm = WM_ReportZCounter.offset, .size = 2,
     .max_value = COUNTER_LIMIT - 1, .caption = "Z-Counter"},
};
// clang-format on
constexpr int REPORT_FIXED_LAST = 7;
constexpr int LINES_PER_LINK = 8;

// The eight programming lines of a link: its byte, width, largest value (0: bits) and caption.
struct LinkLine {
  u32 at;
  u32 size;
  u32 maximum;
  const char* caption;
};
constexpr LinkLine kLinkLines[LINES_PER_LINK] = {{LINK_OPTIONS, 1, 0, "Link Option"},
                                                 {LINK_PERIOD, 1, 4, "Period"},
                                                 {LINK_SECTION, 1, 99, "Section"},
                                                 {LINK_FIRST, 2, 0xFFFF, "First Record"},
                                                 {LINK_LAST, 2, 0xFFFF, "Last Record"},
                                                 {LINK_BREAKDOWN, 1, 6, "Breakdown"},
                                                 {LINK_INST_FIRST, 2, 0xFFFF, "First Instance"},
                                                 {LINK_INST_LAST, 2, 0xFFFF, "Last Instance"}};

// A little-endian number of `size` bytes (1 or 2) of a link.
u32 link_value(const u8* at, u32 size) {
  return size == 1 ? at[0] : LoadLe<u16>(at);
}
void set_link_value(u8* at, u32 size, u32 value) {
  if (size == 1)
    at[0] = static_cast<u8>(value);
  else
    StoreLe<u16>(at, static_cast<u16>(value));
}

bool error_pending() {
  return PendingError(ErrorNumber.get()) != 0;
}

void fill_report(u32 n) {
  RecordDefaultName(ReportFile, WM_ReportName.ptr(), n);
  WM_ReportPrinters.set(FACTORY_PRINTERS);
  WM_ReportLinks.set(AM_ReportLinkCount.get());
}

// The links in the report's record (at most what its link places hold).
u32 link_places() {
  return AM_ReportLinkCount.get();
}

// The number of leading links of the current report with a section.
u8 count_links() {
  u32 n = 0;
  u8 link[REPORT_LINK_SIZE];
  while (n < link_places() && GetReportLink(0, static_cast<int>(n + 1), link) != 0 &&
         link[LINK_SECTION] != 0)
    ++n;
  return static_cast<u8>(std::min<u32>(n, 0xFF));
}

// One of the eight lines of link k of the report numbered WM_ProgRecNo (program 30, lines
// from 8 on).
int prog_link(int mode, char* text, int line) {
  const u32 k = static_cast<u32>(line / LINES_PER_LINK);
  const LinkLine& ll = kLinkLines[line % LINES_PER_LINK];
  const u32 number = WM_ProgRecNo.get();
  WM_ReportNo.set(static_cast<u8>(number > 0xFF ? 0 : number));
  if (ReadReport() == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  if (k > link_places()) return 0;
  u8 link[REPORT_LINK_SIZE];
  if (GetReportLink(0, static_cast<int>(k), link) == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  if (mode == 3) return 1;
  const bool take = mode == 1 && WM_EntryLen.get() != 0;
  Bcd shown = ZERO;
  if (ll.maximum == 0) {
    const u16 value = ProgBits(0, take, link[ll.at]);
    if (take) link[ll.at] = static_cast<u8>(value);
    shown = LoadBcd(WM_EntryBcd);
  } else {
    const u32 value = ProgWord(take, link_value(link + ll.at, ll.size), ll.maximum);
    if (take && value <= ll.maximum) set_link_value(link + ll.at, ll.size, value);
    DWordBcd(shown, link_value(link + ll.at, ll.size));
  }
  if (take && ErrorNumber.get() != 0) return 0;
  if (text != nullptr) std::snprintf(text, PROG_LINE_CHARS + 1, "%u %s", k, ll.caption);
  ProgField field{PROG_KIND_NUMBER, PROG_LABEL_IN_LINE, 0, text, static_cast<u8>(take), &shown};
  const int printed = GetProgInfo(&field);
  if (take) {
    GetReportLink(1, static_cast<int>(k), link);
    WM_ReportLinks.set(count_links());
    WriteReport();
  }
  return printed;
}

// --- The fixed reports ----------------------------------------------------------------------

// The fiscal printer's commands of reports 246-255.
constexpr int kFiscalCommands[] = {11, 23, 21, 22, 19, 20, 12, 11, 12, 13};

bool remote_mode(int mode) {
  return mode != 0 && mode != 1 && mode != 'M';
}
bool z_mode(int mode) {
  return mode == 'Z' || mode == 'z';
}
bool c_mode(int mode) {
  return mode == 'C' || mode == 'c';
}

// Reports 100-255: not records but the reports of other modules.
void fixed_report(u32 number, int mode, bool consolidated) {
  const bool remote = remote_mode(mode);
  if (number >= 121 && number <= 124) {
    if (!remote) {
      ErrorNumber.set(ERR_UNKNOWN_REPORT);
      return;
    }
    // The PLU sales of period n - 121 for the market-research export.
    const u32 system = number * 100 - 12096;
    WM_EntryNumber.set(consolidated ? 10000000 + system : system);
    GetSysReport(mode);
    return;
  }
  if (number == REPORT_INVOICES) {
    PrintInvoiceReport();
  } else if (number == REPORT_COUPONS) {
    Coupon_Report(0);
  } else if (number == REPORT_FTP) {
    FTP_Report();
  } else if (number == 199 && remote) {
    NetBufMarker(NET_JOB_END, 0);
    GetRJournal(static_cast<char>(mode));
  } else if (number >= 101 && number <= 245) {
    PrintEJournal(static_cast<int>(number));
  } else if (number >= 246 && number <= 255) {
    FiscalCmd(kFiscalCommands[number - 246]);
  }
}

// --- One run ----------------------------------------------------------------------------------

struct Run {
  int mode = 0;           // the mode byte as given
  bool keyboard = false;  // from the keyboard (or a macro run as one)
  bool remote = false;    // from the PC link or a file command
  bool z = false, c = false;
  bool consolidated = false;
  u16 sub_flags = 0;      // REP_CALLER_ENDS, REP_STARTED of the sub-mode
  int backup_period = 0;  // 1-3: a two-period report of period 2-4
  u32 kind = 0;           // the report number as ReportStart takes it
  u32 entered_first = 0, entered_last = 0;
  bool entered = false;
};

// The flags of one link (or of the run's end) with Z or C unless `keep`.
u16 run_flags(const Run& r, bool keep) {
  u16 f = r.sub_flags;
  if (r.consolidated) f |= REP_CONSOLIDATED;
  if (!keep) {
    if (r.z) f |= REP_Z;
    if (r.c) f |= REP_MODE_C;
  }
  return f;
}

// Runs link `link` (bytes as stored) of the report for breakdown instance `instance` (0: the
// link's own range); `first_link` takes the entered record range. False when the list stops
// here for this instance.
bool run_link(const Run& r, const u8* link, u32 instance, bool first_link, int& state) {
  const u8 section = link[LINK_SECTION], options = link[LINK_OPTIONS];
  const u8 breakdown = link[LINK_BREAKDOWN];
  const u32 inst_first = LoadLe<u16>(link + LINK_INST_FIRST);
  const u32 inst_last = LoadLe<u16>(link + LINK_INST_LAST);
  if (instance != 0) {
    const u32 last = inst_last != 0 ? inst_last : inst_first;
    if (inst_first != 0 && (instance < inst_first || instance > last)) return false;
  }
  WM_ReportLink.load(link);
  WM_RepSelect.fill(0);
  const bool ou_only = (options & LINK_OU_ONLY) != 0 && Option(OPT_OU_AMOUNTS) && section >= 1 &&
                       section <= SECTION_PLUS;
  u16 flags = run_flags(r, (options & LINK_NEVER_CLEARS) != 0 || ou_only);
  const u8 period = r.backup_period != 0 ? static_cast<u8>(r.backup_period) : link[LINK_PERIOD];
  if (period != WM_RepPeriod.get()) state &= ~HEAD_PERIOD;
  WM_RepDimension.set(breakdown);
  WM_RepPeriod.set(period);
  WM_RepSection.set(section);
  if (instance != 0) {
    WM_RepRangeStart.set(static_cast<u16>(instance));
    WM_RepRangeEnd.set(static_cast<u16>(instance));
    flags |= REP_INSTANCE;
  } else {
    WM_RepRangeStart.set(static_cast<u16>(inst_first));
    WM_RepRangeEnd.set(static_cast<u16>(inst_last));
    if (inst_first != 0)
      flags |= REP_INSTANCE;
    else if (breakdown == CLERK_BREAKDOWN)
      flags |= REP_ALL_CLERKS;
  }
  if (section > 1) {
    if (first_link && r.entered) {
      WM_RepRecord.set(r.entered_first);
      WM_RepRecordLast.set(r.entered_last);
    } else {
      WM_RepRecord.set(LoadLe<u16>(link + LINK_FIRST));
      WM_RepRecordLast.set(LoadLe<u16>(link + LINK_LAST));
    }
  }
  if ((options & LINK_SECTION_TOTAL) != 0) flags |= REP_SECTION_TOTAL;
  if ((options & LINK_PRINT_ALL) != 0) flags |= REP_PRINT_ALL;
  if ((options & LINK_PROFIT) != 0 && (section == SECTION_DEPARTMENTS || section == SECTION_PLUS))
    flags |= REP_PROFIT;
  WM_RepFlags.set(flags);
  state &= ~(HEAD_SECTION | HEAD_NEW_ARTICLES);
  PrintSectionReport(&state);
  return true;
}

// The instances of a per-clerk, per-salesperson or all-instance report and the breakdown its
// links must have (0: any but the plain total); false for a report without them.
bool instances_of(u16 option, u32& first, u32& last, int& breakdown) {
  if ((option & UREP_PER_CLERK) != 0) {
    breakdown = CLERK_BREAKDOWN;
    first = (option & UREP_ALL) != 0 ? 1 : WM_ClerkNo.get();
    last = (option & UREP_ALL) != 0 ? AM_ClerkCount.get() : first;
    return true;
  }
  if ((option & UREP_PER_SALPER) != 0) {
    breakdown = SALPER_BREAKDOWN;
    first = (option & UREP_ALL) != 0 ? 1 : WM_SalPerNo.get();
    last = (option & UREP_ALL) != 0 ? AM_SalPerCount.get() : first;
    return true;
  }
  if ((option & UREP_ALL) != 0) {
    breakdown = 0;
    first = 1;
    last = ANY_INSTANCES;
    return true;
  }
  return false;
}

// The links of the report, for each instance in turn; stops at an error.
void run_links(const Run& r) {
  const u16 option = WM_ReportOption.get();
  const u32 links = std::min<u32>(WM_ReportLinks.get(), link_places());
  int state = 0;
  WM_RepTotalSales[0] = REP_SUM_UNSET;
  u32 first = 0, last = 0;
  int breakdown = 0;
  if (!instances_of(option, first, last, breakdown)) {
    u8 link[REPORT_LINK_SIZE];
    for (u32 k = 1; k <= links && !error_pending(); ++k) {
      if (GetReportLink(0, static_cast<int>(k), link) == 0 || link[LINK_SECTION] == 0) break;
      run_link(r, link, 0, k == 1, state);
    }
    return;
  }
  for (u32 i = first; i <= last && i != 0 && !error_pending(); ++i) {
    if (Option(OPT_SKIP_IDLE_STAFF) && (option & UREP_ALL) != 0 && !r.consolidated &&
        breakdown != 0) {
      WM_RepRangeStart.set(static_cast<u16>(i));
      if (TransactionTime(breakdown == CLERK_BREAKDOWN ? 21 : 22) == 0) continue;
    }
    if (Option(OPT_DIRECT_SALE_LINE)) WM_RepTotalSales[0] = REP_SUM_UNSET;
    state &= ~HEAD_BREAKDOWN;
    u8 link[REPORT_LINK_SIZE];
    for (u32 k = 1; k <= links && !error_pending(); ++k) {
      if (GetReportLink(0, static_cast<int>(k), link) == 0 || link[LINK_SECTION] == 0) break;
      const int b = link[LINK_BREAKDOWN];
      if (breakdown != 0 ? b != breakdown : b == 0) continue;
      if (!run_link(r, link, i, k == 1, state)) break;
    }
  }
}

// A report counter one up, 0 after 9999.
u16 next_count(u16 value) {
  return static_cast<u16>((value + 1u) % COUNTER_LIMIT);
}

// The receipt counters of a Z that resets them.
void reset_receipts() {
  RWCounter(1, COUNTER_TRAINING, 0);
  RWCounter(1, COUNTER_RECEIPT, 0);
  if (Option(OPT_FISCAL_ROUTING)) RWCounter(1, COUNTER_INVOICE, 0);
}

// The end of day of a Z: the line of option 265, the receipt range or the grand totals, the Z
// counter; then ReportEnd and the reset of the report period's sale times.
void end_of_day() {
  const u16 option = WM_ReportOption.get();
  if (Option(OPT_SKIP_999999) && (PrinterSelection.get() & PRN_RECEIPT) != 0) {
    Bcd millions;
    DWordBcd(millions, RWCounter(0, COUNTER_RECEIPT, 0) / 1000000u);
    OutPut(nullptr, "Reset Receipt #", &millions);
  }
  if ((option & UREP_RECEIPT_RANGE) == 0 || PhilCounters() == 0) UpdateNRGT(3, nullptr);
  if ((option & UREP_NO_Z_COUNT) == 0) WM_ReportZCounter.set(next_count(WM_ReportZCounter.get()));
  ReportEnd();
  TransactionTime(1);
  WM_ReportXCounter.set(0);
  if ((option & UREP_RESET_RECEIPTS) != 0) reset_receipts();
  WriteReportCounters();
}

// The duties after user report 1 from the keyboard: the journal ring, the sign-off options,
// the fiscal printer's articles after a Z.
void after_report_1(const Run& r, u16 clerk, u16 salper) {
  if (WM_ClerkNo.get() == 0) WM_ClerkNo.set(clerk);
  if (WM_SalPerNo.get() == 0) WM_SalPerNo.set(salper);
  if (CIS_LastDate(1) == 0) {
    if (Option(OPT_CLEAR_JOURNAL_AT_Z) && LockPosition.get() == LOCK_Z &&
        SD_EJournal(8, 0, nullptr) == 0)
      EmptyEJournal();
  } else {
    PrintEJournal(1109);
  }
  if (Option(OPT_CLERK_SIGN_OFF) && WM_ClerkSignOn.get() == 0) WM_ClerkNo.set(0);
  if (Option(OPT_SALPER_CLEAR)) WM_SalPerNo.set(0);
  if (Option(OPT_SALPER_DEFAULT)) {
    const u8 p = Param(P_DEFAULT_SALPER);
    WM_SalPerNo.set(p >= 1 && p <= AM_SalPerCount.get() ? p : 1);
  }
  POS_RamSave();
  if (r.z) FIP_MergePlu(100);
}

void restore_receipt_on() {
  WM_ReceiptOn.set(static_cast<u8>((WM_ReceiptOn.get() & ~1) | (WM_ReceiptOnDefault.get() & 1)));
}

// A user report number 1-99 (and a backup-period number) from its record.
void record_report(Run& r, u32 number) {
  if ((AM_NumFormat.get() & NUMFORMAT_TWO_PERIODS) != 0 && number >= 21 && number <= 80) {
    r.backup_period = static_cast<int>((number - 1) / 20);
    number -= 20u * static_cast<u32>(r.backup_period);
  }
  r.kind = number + 20u * static_cast<u32>(r.backup_period);
  WM_ReportNo.set(static_cast<u8>(number));
  if (ReadReport() == 0) {
    ErrorNumber.set(ERR_UNKNOWN_REPORT);
    return;
  }
  const u16 option = WM_ReportOption.get();
  if ((option & UREP_CONSOLIDATED) != 0) r.consolidated = true;
  const bool own_clerk = (option & (UREP_PER_CLERK | UREP_ALL)) == UREP_PER_CLERK;
  if (r.mode == 'M' && (option & UREP_FROM_MACRO) == 0) {
    r.keyboard = true;
    WM_ReportMode.set(0);
  }
  bool checked = false;
  if (r.keyboard && own_clerk && Option(OPT_REPORT_OPEN_CHECKS)) {
    if (CheckOpenBal() != 0) return;
    checked = true;
  }
  if ((r.keyboard || r.mode == 'M') && LockPosition.get() == LOCK_Z) {
    if (!checked && CheckOpenBal() != 0) return;
    r.z = true;
  }
  const bool both = (option & (UREP_Z_ONLY | UREP_X_ONLY)) == (UREP_Z_ONLY | UREP_X_ONLY);
  if (!(r.remote && both)) {
    const bool clears = r.z || r.c;
    if ((!clears && (option & UREP_Z_ONLY) != 0) || (clears && (option & UREP_X_ONLY) != 0)) {
      ErrorNumber.set(ERR_UNKNOWN_REPORT);
      return;
    }
  }
  const u8 master = Param(P_MASTER);
  if (r.consolidated && (r.z || r.c) && master != 0 && master != Param(P_REGISTER)) {
    ErrorNumber.set(ERR_NOT_AUTHORIZED);
    return;
  }

  u16 printers = WM_ReportPrinters.get();
  // Mode P is an X that prints whatever options 125 and 126 say.
  if (r.remote && r.mode != 'P' && !(r.z || r.c) && !Option(OPT_REMOTE_X_PRINTS)) printers = 0;
  if (r.remote && (r.z || r.c) && !Option(OPT_REMOTE_Z_PRINTS)) printers = 0;
  if (WM_MultiplyCount.get() != 0) {
    u8 link[REPORT_LINK_SIZE] = {};
    GetReportLink(0, 1, link);
    WM_RepSelect.fill(0);
    WM_RepSection.set(link[LINK_SECTION]);
    CheckRangeEntry();
    r.entered = true;
    r.entered_first = WM_RepRecord.get();
    r.entered_last = WM_RepRecordLast.get();
  }
  WM_RepSelect.fill(0);
  WM_RepFlags.set(run_flags(r, false));
  if (r.backup_period == 0 && CashDeclaration(0) == 0) return;
  WM_ReceiptOn.set(static_cast<u8>(WM_ReceiptOn.get() | 1));
  PrinterSelection.set(printers);
  FIP_ClerkProcessing();
  if (FipProcessing(LockPosition.get(), KeyCode.get(), 0, 0) == 0) return;
  if (AM_RJournalSize.get() != 0 && (option & UREP_FROM_MACRO) != 0 && r.keyboard && r.z)
    WM_ReportMode.set('B');
  WM_RepSelect.fill(0);
  WM_RepFlags.set(run_flags(r, false));
  if (ReportStart(static_cast<int>(r.kind)) == 0) return;
  CashDeclaration(1);
  if (WM_ReportLinks.get() != 0) TransactionTime(10);
  run_links(r);

  // The end: Z or C by the mode again, none for a report without links.
  WM_RepFlags.set(run_flags(r, WM_ReportLinks.get() == 0));
  const bool clears = WM_ReportLinks.get() != 0 && (r.z || r.c);
  if (error_pending()) {
    ReportEnd();
    return;
  }
  if (!clears) {
    if ((option & UREP_NO_X_COUNT) == 0) {
      WM_ReportXCounter.set(next_count(WM_ReportXCounter.get()));
      WriteReportCounters();
    }
    ReportEnd();
    return;
  }
  end_of_day();
}

}  // namespace

const RecordFile ReportFile{USER_REPORT_PROGRAM_FILE,
                            AM_DESC_USER_REPORTS,
                            SHORT_DESC,
                            WM_ReportNo.offset,
                            1,
                            WM_ReportRec.offset,
                            WM_ReportRec.size,
                            kReportFields.data(),
                            kReportFields.size(),
                            REPORT_LABEL};

// --- The file -------------------------------------------------------------------------------

int GetReportOffset() {
  return GetRecordOffset(ReportFile);
}

int ReadReport() {
  return ReadRecord(ReportFile);
}

int WriteReport() {
  return WriteRecord(kReportHead);
}

int WriteReportCounters() {
  DataOffsetGuard keep;
  if (GetReportOffset() == 0) return 0;
  SkipData(AM_ReportNameLen.get() + COUNTERS_AT);
  u8 counters[4];
  StoreLe<u16>(counters, WM_ReportXCounter.get());
  StoreLe<u16>(counters + 2, WM_ReportZCounter.get());
  WriteData(counters, sizeof counters);
  return 1;
}

// Link `link` (1 to the link places) of the current report: dir 0 into `bytes`, 1 from them.
// A link whose 12 bytes would not lie wholly inside the record is refused (0), whatever the
// record size and link places in AM say.
int GetReportLink(int dir, int link, u8* bytes) {
  if (bytes == nullptr || link < 1 || static_cast<u32>(link) > link_places()) return 0;
  const u32 at = AM_ReportNameLen.get() + LINKS_AT + REPORT_LINK_SIZE * static_cast<u32>(link - 1);
  if (at + REPORT_LINK_SIZE > RecordSize(ReportFile)) return 0;
  DataOffsetGuard keep;
  if (GetReportOffset() == 0) return 0;
  SkipData(at);
  if (dir == 0)
    ReadData(bytes, REPORT_LINK_SIZE);
  else
    WriteData(bytes, REPORT_LINK_SIZE);
  return 1;
}

// The factory records: name "Report" with the number right-aligned in characters 4-8, receipt and
// journal, every link place used; the links' sections count up over all reports (1-64, each
// round switching the period between 1 and 2, every second round the next breakdown).
void InitReport() {
  InitRecords(ReportFile, fill_report);
  KeepRecord keep(ReportFile);
  u8 section = 0, period = 0, breakdown = 0;
  u32 rounds = 0;
  const u32 count = std::min<u32>(RecordCount(ReportFile), 0xFF);
  for (u32 n = 1; n <= count; ++n) {
    WM_ReportNo.set(static_cast<u8>(n));
    for (u32 k = 1; k <= link_places(); ++k) {
      if (++section > FACTORY_SECTIONS) {
        section = 1;
        period ^= 1;
        if (++rounds % 2 == 0) breakdown = static_cast<u8>((breakdown + 1) % FACTORY_BREAKDOWNS);
      }
      u8 link[REPORT_LINK_SIZE] = {};
      link[LINK_BREAKDOWN] = breakdown;
      link[LINK_PERIOD] = period;
      link[LINK_SECTION] = section;
      if (GetReportLink(1, static_cast<int>(k), link) == 0) return;
    }
  }
}

// Program 30: lines 0-7 the record (number, name, option word, printer word, X and Z
// counters), then eight lines per link place (options, period, section, first and last
// record, breakdown, first and last instance). Writing a link counts the report's links anew.
int ProgReport(int mode, char* text, int line) {
  if (mode == 2 || line <= REPORT_FIXED_LAST)
    return ProgRecord(ReportFile, kReportLines, std::size(kReportLines), REPORT_FIXED_LAST, mode,
                      text, line);
  return prog_link(mode, text, line);
}

// --- The run ----------------------------------------------------------------------------------

void GetUserReport(int mode, int number) {
  WM_RepSelect.fill(0);
  Run r;
  r.mode = mode;
  r.remote = remote_mode(mode);
  r.keyboard = mode == 0 || mode == 1;
  WM_ReportMode.set(static_cast<u8>(r.keyboard ? 0 : mode));
  const u16 clerk = WM_ClerkNo.get(), salper = WM_SalPerNo.get();
  u32 report = 0;
  if (!r.remote) {
    WM_ReportNo.set(0);
    int sub = number;
    if (sub > 10) {
      r.c = true;
      sub -= 10;
    }
    if (sub == 2 || sub == 4) r.sub_flags |= REP_CALLER_ENDS;
    if (sub == 3 || sub == 4) r.sub_flags |= REP_STARTED;
    const u8 lock = LockPosition.get();
    if (r.keyboard && lock == LOCK_P && Option(OPT_NO_REPORT_IN_P)) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    if (r.keyboard && lock == LOCK_Z && EndorseInfo() != 0) return;
    if (KeyCode.get() == CODE_ENTER) {
      const u32 len = WM_EntryLen.get(), entry = WM_EntryNumber.get();
      if (len != 0 && entry != ENTRY_NO_NUMBER) {
        if (len < 4 && entry >= 200 && entry <= 299 && !(entry >= 253 && entry <= 255)) {
          // The terminal's function of the typed number (it stays in WM_EntryNumber), never a
          // payment of the amount.
          Bcd amount = WM_MultiplyCount.get() != 0 ? WM_Factors.get(0) : ZERO;
          ProcessEft(EFT_FUNCTION, &amount, &amount);
          return;
        }
        const u8 debit = Param(P_DEBIT_TYPE);
        if (len < 4 && entry >= 300 && entry <= 399 && debit >= 21 && debit <= 30) {
          Bcd amount = WM_MultiplyCount.get() != 0 ? WM_Factors.get(0) : ZERO;
          ProcessDebet(static_cast<int>(entry), &amount, &amount);
          return;
        }
        if (len >= 4) r.consolidated = true;
        report = entry % 1000;
      }
      ClearEntry();
      if (report == 199 && lock == LOCK_P) {
        RW_RJournal(2, nullptr, 0);
        PrinterSelectionGuard keep;
        PrinterSelection.set(PRN_OPERATOR);
        OutPutStr("Report is Cleared");
        return;
      }
    } else {
      report = static_cast<u8>(KeyCode.get() + 92);
    }
  } else {
    report = WM_ReportNo.get();
    r.consolidated = number == 'u';
    r.z = z_mode(mode);
    r.c = c_mode(mode);
  }

  if (report >= REPORT_INVOICES) {
    WM_ReportNo.set(static_cast<u8>(report));
    fixed_report(report, mode, r.consolidated);
    restore_receipt_on();
    SendReportEnd();
    POS_RamSave();
    return;
  }
  record_report(r, report);
  restore_receipt_on();
  SendReportEnd();
  if (WM_ReportMode.get() == 'B') WM_ReportMode.set(0);
  if (WM_ReportNo.get() == 1 && r.keyboard && !error_pending() && r.backup_period == 0) {
    after_report_1(r, clerk, salper);
    return;
  }
  POS_RamSave();
}

void CheckRangeEntry() {
  const u8 factors = WM_MultiplyCount.get();
  if (factors == 0) return;
  WM_MultiplyCount.set(0);
  const int section = WM_RepSection.get();
  const bool codes =
      (section == SECTION_PLUS || section == SECTION_PLU_STOCK) && AM_PluCodeLen.get() != 0;
  const auto record = [codes](std::size_t i) -> u32 {
    Bcd f = WM_Factors.get(i);
    if (codes) {
      f.b[0] = 0;
      return FindPluIndex(PLU_CALLER_OPERATOR, 0, f);
    }
    BcdRound(f, 0);
    return BcdDWord(f);
  };
  const u32 first = record(0);
  WM_RepRecord.set(first);
  WM_RepRecordLast.set(factors >= 2 ? record(1) : first);
}

u32 GetAsciNumber(const char* text, int n) {
  u32 value = 0;
  for (int i = 0; text != nullptr && i < n && i < 9 && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + static_cast<u32>(text[i] - '0');
  return value;
}

// --- The receipt range of the Z -----------------------------------------------------------------

namespace {

// Where PhilCounters' data lies and whether it may: behind the counters (and the grand totals)
// and before every file's records; false when a file begins inside it.
bool range_place(u32& at, bool& totals) {
  totals = (AM_NumFormat.get() & NUMFORMAT_GRAND_TOTALS) != 0;
  at = COUNTER_BYTES * AM_CounterCount.get();
  const u32 end = at + (totals ? RANGE_LAST_Z + 4 + sizeof(Bcd) : 4);
  for (int f = FIRST_FILE_NUMBER; f <= LAST_FILE_NUMBER; ++f) {
    const u32 base = FileBaseOf(f);
    if (base != 0 && base < end) return false;
  }
  return end <= DATA_MEM_SIZE;
}

void receipt_line(const char* text) {
  OutPutStr(text);
  SendReportInfo(INFO_RECEIPTS, text);
}

}  // namespace

int PhilCounters() {
  if (!Option(OPT_OR_RECEIPT) || (AM_NumFormat.get() & NUMFORMAT_RECEIPT_RANGE) == 0) return 0;
  u32 at = 0;
  bool totals = false;
  if (!range_place(at, totals)) return 0;
  DataOffsetGuard keep;
  const u32 last_at = totals ? at + RANGE_LAST_Z : at;
  Bcd grand = ZERO;
  if (totals) {
    u8 bytes[2 * sizeof(Bcd)];
    DataOffset = at;
    ReadData(bytes, sizeof bytes);
    grand = LoadBcd(bytes);
    BcdAdd(grand, LoadBcd(bytes + sizeof(Bcd)));
    u8 old_bytes[sizeof(Bcd)];
    DataOffset = last_at + 4;
    ReadData(old_bytes, sizeof old_bytes);
    const Bcd old = LoadBcd(old_bytes);
    Bcd sales = grand;
    BcdSub(sales, old);
    OutPut(nullptr, "Total Sales", &sales);
    SendNrgtData(LINE_TOTAL_SALES, "Total Sales", sales);
    OutPut(nullptr, "OLD NRGT", &old);
    SendNrgtData(LINE_TOTAL_SALES, "OLD NRGT", old);
    OutPut(nullptr, "NEW NRGT", &grand);
    SendNrgtData(LINE_TOTAL_SALES, "NEW NRGT", grand);
  }
  u8 last_bytes[4];
  DataOffset = last_at;
  ReadData(last_bytes, sizeof last_bytes);
  const u32 last_z = LoadLe<u32>(last_bytes);
  const u32 current = RWCounter(0, COUNTER_RECEIPT, 0) % (RECEIPT_WRAP + 1);
  const u32 next =
      last_z % (RECEIPT_WRAP + 1) >= RECEIPT_WRAP ? 1 : last_z % (RECEIPT_WRAP + 1) + 1;
  char line[32];
  if (next < current)
    std::snprintf(line, sizeof line, "OR#%06u-%06u", current, next);
  else
    std::snprintf(line, sizeof line, "OR#%06u", current);
  receipt_line(line);
  RepoCharLine('-');
  StoreLe<u32>(last_bytes, current);
  DataOffset = last_at;
  WriteData(last_bytes, sizeof last_bytes);
  if (totals) {
    u8 grand_bytes[sizeof(Bcd)];
    StoreBcd(grand_bytes, grand);
    WriteData(grand_bytes, sizeof grand_bytes);
  }
  return 1;
}
