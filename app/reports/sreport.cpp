// The report frame: the report number, the selection and the place of a section's totals,
// the checks before a report, the report ticket's head and end, the break between lines,
// the printers of a system report and the consolidated reading of a total (see sreport.h).
#include "app/reports/sreport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include "app/comm/comm.h"
#include "app/comm/netprint.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/exdisp.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/counters.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/group.h"
#include "app/engine/keyboard.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/print.h"
#include "app/reports/repbackup.h"
#include "app/reports/reports.h"
#include "app/reports/totals.h"

namespace {

constexpr u32 CONSOLIDATED_FIRST = 10000000, CONSOLIDATED_LAST = 19999999;
constexpr u32 NUMBER_PART = 10000000;  // the report number below the consolidation mark

// Report sections with rules of their own.
constexpr int SECTION_PLUS = 4;
constexpr int SECTION_TABLE_ITEMS = 14;
constexpr int SECTION_PLU_STOCK = 20;
constexpr int SECTION_CLERK_TIME = 25;
constexpr u32 LAYOUT_ENTRIES = TOTAL_PERIODS * TOTAL_BREAKDOWNS;
constexpr int CLERK_BREAKDOWN = 1;

constexpr int FILE_TABLES = FILE_TABLE_TOTALS, FILE_ROOMS = FILE_ROOM_TOTALS,
              FILE_ACCOUNTS = FILE_ACCOUNT_TOTALS;

constexpr u16 CLERK_NO_SYSTEM_REPORTS = 0x0040;  // status bit 6
constexpr u16 CLERK_CASH_ONLY = 0x0080;          // status bit 7: cash declaration reports
constexpr u8 CLERK_OPT_MORE_STAMPS = 0x40;
constexpr u32 CLERK_TIME_ENTRIES = 2, CLERK_TIME_MORE_ENTRIES = 16;
// Option word of a user report: a clerk of status bit 6 may run it (0x08, or per clerk
// without "all": 0x10 of 0x50); a clerk of status bit 7 may run it in lock Z (0x800); no
// "X-Counter" line (0x100), no "Z-Counter" line (0x200).
constexpr u16 UREP_RESTRICTED_OK = 0x0008, UREP_PER_CLERK = 0x0010, UREP_ALL = 0x0040;
constexpr u16 UREP_NO_X_LINE = 0x0100, UREP_NO_Z_LINE = 0x0200, UREP_CASH_DECLARATION = 0x0800;

constexpr u8 JOURNAL_BINARY = 0x01;    // AM_EJournalOptions
constexpr u8 PORT_OTHER_REGISTER = 9;  // printer ports above it belong to another register
constexpr u8 EFT_DANISH = 'G';
constexpr u8 EFT_DTC_FIRST = 'e', EFT_DTC_LAST = 'g';

constexpr u16 PRINT_JOB_IN_SALE = 0xFF1B, PRINT_JOB_REMOTE = 0xFFF8;
// The title in double size (also on the screen text window), "Report is Cleared" also on
// the operator display: the display and style bits of the selection replaced.
constexpr u16 TITLE_STYLE = 0x0304, TITLE_CLEARS = 0x0701, CLEARED_STYLE = 0x0305;

constexpr int COUNTER_X_LINE = 88, COUNTER_Z_LINE = 90;
constexpr int INFO_TITLE = 2, INFO_REGISTER = 8, INFO_UNREACHABLE = 9;
constexpr int PAPER_WAIT_MS = 3000;

// The registers of the network that a consolidated report can ask.
constexpr int PEER_LAST = MC_REGISTERS;
constexpr u8 PEER_UNREACHABLE = 0x03;  // McStatus bits: switched off, missed the presence check
constexpr u16 PEER_NO_MORE = 0xFFFF;
// What each register said of the next record that has totals there (0: nothing said).
u16 next_record[PEER_LAST + 1] = {};

// The kind of the report whose ticket is open (ReportStart to ReportEnd).
int open_kind = REPORT_SYSTEM;

// Files of the sections whose own modules do not name them: their descriptors and bases as
// the record-file framework reads them, without fields.
constexpr RecordFile totals_file(int file, u32 desc) {
  return RecordFile{file, desc, LONG_DESC, 0, 0, 0, 0, nullptr, 0, 0};
}
const RecordFile kTaxes = totals_file(21, AM_DESC_TAXES);
const RecordFile kTenders = totals_file(24, AM_DESC_TENDERS);
const RecordFile kDrawers = totals_file(25, AM_DESC_DRAWERS);
const RecordFile kPaidOut = totals_file(26, AM_DESC_PAIDOUT);
const RecordFile kDiscounts = totals_file(27, AM_DESC_DISCOUNTS);
const RecordFile kCorrections = totals_file(28, AM_DESC_CORRECTIONS);
const RecordFile kCurrencies = totals_file(29, AM_DESC_CURRENCIES);
const RecordFile kBalFunctions = totals_file(31, AM_DESC_BALANCE_FUNCTIONS);
const RecordFile kMenus = totals_file(41, AM_DESC_MENUS);
const RecordFile kLevels = totals_file(42, AM_DESC_PRICE_LEVELS);
const RecordFile kTTypes = totals_file(43, AM_DESC_TRANS_TYPES);
const RecordFile kItemizers = totals_file(44, AM_DESC_SPECIAL_ITEMIZERS);
const RecordFile kActions = totals_file(47, AM_DESC_ACTIONS);

void set_widths(int period) {
  const u8* w = AM_PeriodWidths.ptr() + 4 * period;
  WM_CntWidth.set(w[0]);
  WM_QtyWidth.set(w[1]);
  WM_AmtWidth.set(w[2]);
}

bool code_mode() {
  return AM_PluCodeLen.get() != 0;
}

bool plu_section(int section) {
  return section == SECTION_PLUS || section == SECTION_PLU_STOCK;
}

// The guest-check kind of sections 13/14, 21/22 and 23/24: its descriptor and file; false
// for another section.
bool guest_check_kind(int section, u32& desc, int& file) {
  switch (section) {
    case 13:
    case 14:
      desc = AM_DESC_TABLES, file = FILE_TABLES;
      return true;
    case 21:
    case 22:
      desc = AM_DESC_ROOMS, file = FILE_ROOMS;
      return true;
    case 23:
    case 24:
      desc = AM_DESC_ACCOUNTS, file = FILE_ACCOUNTS;
      return true;
    default:
      return false;
  }
}

// Where the records of the selected section lie: their count, the distance between two,
// the offset of the first record's totals (or of the first record), and whether the
// section reads them by its file's totals layout.
struct Source {
  u32 count = 0, size = 0, totals = 0;
  const u8* layout = nullptr;
};

// The record count of the PLU sections: in code mode the PLUs of the index, at least 1.
u32 plu_count() {
  return code_mode() ? std::max<u32>(1, CheckPluIndex(2)) : RecordCount(PluFile);
}

bool section_source(int section, int period, int breakdown, Source& s) {
  if (const RecordFile* f = SectionFile(section)) {
    if (section == SECTION_PLU_STOCK &&
        (AM_PluStockLayout.get() == 0 || period != 0 || breakdown != 0))
      return false;
    if (!RecordFileConsistent(*f)) return false;
    const u8* layout = RecordLayout(*f);
    if (layout == nullptr) return false;
    s.count = plu_section(section) ? plu_count() : RecordCount(*f);
    s.size = RecordStride(*f);
    s.totals = RecordFileBase(*f);
    if (section != SECTION_PLU_STOCK) {
      s.totals += RecordTotalsOffset(*f);
      s.layout = layout;
    }
    return true;
  }
  u32 desc = 0;
  int file = 0;
  if (guest_check_kind(section, desc, file)) {
    if (period >= BalDescByte(desc, BALDESC_TOTALS) || breakdown > CLERK_BREAKDOWN) return false;
    if (period != 0 && breakdown != 0) return false;
    if (section == SECTION_TABLE_ITEMS &&
        (AM_BBufBlockCount.get() == 0 || (AM_TableDescFlags.get() & BALDESC_NO_ITEMS) != 0))
      return false;
    s.count = LoadLe<u16>(AM + desc);
    s.size = LoadLe<u16>(AM + desc + BALDESC_RECSIZE);
    s.totals = FileBaseOf(file);
    return true;
  }
  if (section == SECTION_CLERK_TIME) {
    s.count = CLERK_TIME_ENTRIES +
              ((AM_ClerkOption.get() & CLERK_OPT_MORE_STAMPS) != 0 ? CLERK_TIME_MORE_ENTRIES : 0);
    s.size = RecordStride(ClerkFile);
    s.totals = RecordFileBase(ClerkFile);
    return true;
  }
  return false;
}

// SetupSectionReport(0): the selection checked and positioned.
int setup_selection() {
  const int section = WM_RepSection.get();
  const int period = WM_RepPeriod.get();
  if (period > 3 || WM_RepDimension.get() > 6) return 0;
  set_widths(period);
  if (section == SECTION_CLERK_TIME) {
    if (WM_RepDimension.get() > CLERK_BREAKDOWN) return 0;
    if (WM_RepDimension.get() == 0) {  // every clerk
      WM_RepDimension.set(CLERK_BREAKDOWN);
      if (WM_RepRangeStart.get() == 0) WM_RepFlags.set(WM_RepFlags.get() | REP_ALL_CLERKS);
    }
  }
  const int breakdown = WM_RepDimension.get();

  const u32 instances = BreakdownCount(breakdown);
  u32 first = WM_RepRangeStart.get(), last = WM_RepRangeEnd.get();
  if (first == 0) {
    first = 1;
    last = instances;
  } else if (last == 0) {
    last = first;
  }
  if (first > instances || last > instances) return 0;
  WM_RepRangeStart.set(static_cast<u16>(first));
  WM_RepRangeEnd.set(static_cast<u16>(last));

  Source s;
  if (!section_source(section, period, breakdown, s)) return 0;
  WM_RepRecSize.set(s.size);
  WM_RepTotals.set(s.totals);
  WM_RepLayout.set(0);

  u32 first_record = WM_RepRecord.get(), last_record = WM_RepRecordLast.get();
  if (first_record == 0) {
    first_record = 1;
    last_record = s.count;
  } else if (last_record == 0) {
    last_record = first_record;
  }
  if (last_record == 0 || last_record > s.count || first_record > last_record) return 0;
  WM_RepRecord.set(first_record);
  WM_RepRecordLast.set(last_record);

  if (s.layout == nullptr) return 1;  // the guest checks, the PLU stock and the clerk times
  for (int p = 0; p < period; ++p) CalculateOffset(TOTAL_BREAKDOWNS);
  CalculateOffset(breakdown);
  return s.layout[2 * WM_RepLayout.get()] != 0 ? 1 : 0;
}

// The report number of the entry; false for an entry that is no number.
bool report_number(int mode, u32& number) {
  number = 0;
  if (mode == 0 && WM_EntryLen.get() == 0) return true;
  number = WM_EntryNumber.get();
  return number != ENTRY_NO_NUMBER;
}

bool z_or_c(u16 flags) {
  return (flags & (REP_Z | REP_MODE_C)) != 0;
}

bool user_report(int kind) {
  return kind >= 1 && kind < REPORT_INVOICES;
}

bool two_periods() {
  return (AM_NumFormat.get() & NUMFORMAT_TWO_PERIODS) != 0;
}

// A user report kind of the two-period mode (21-80: the periods 2 to 4 of report 1-20) as
// the number of its record.
int record_of_kind(int kind) {
  if (!two_periods() || kind < 21 || kind > 80) return kind;
  return kind % 20 == 0 ? 20 : kind % 20;
}

bool keyboard_or_journalled() {
  const u8 mode = WM_ReportMode.get();
  return mode == 0 || mode == 'B' || mode == 'b';
}

// Whether the signed-on clerk may run a report of `kind` (status bits 6 and 7).
bool clerk_may_run(int kind) {
  const u16 status = WM_ClerkStatus.get();
  const u16 option = WM_ReportOption.get();
  if ((status & CLERK_NO_SYSTEM_REPORTS) != 0) {
    if (kind == REPORT_SYSTEM) return false;
    if (user_report(kind) && (option & (UREP_PER_CLERK | UREP_ALL)) != UREP_PER_CLERK &&
        (option & UREP_RESTRICTED_OK) == 0)
      return false;
  }
  if ((status & CLERK_CASH_ONLY) != 0)
    return user_report(kind) && (option & UREP_CASH_DECLARATION) != 0 &&
           LockPosition.get() == LOCK_Z;
  return true;
}

bool fail(u16 error) {
  ErrorNumber.set(error);
  return false;
}

// The error text on the report's printers.
void print_error() {
  const u16 error = PendingError(ErrorNumber.get());
  const std::string text(TmError(error));
  if (!text.empty()) OutPutStr(text.c_str());
}

// Adds the Bcd at `from` to the one at `to` (a counter without its counted mark).
void add_field(u8* to, const u8* from) {
  Bcd sum = LoadBcd(to), add = LoadBcd(from);
  sum.b[0] = static_cast<u8>(sum.b[0] & ~TOTAL_COUNTED);
  add.b[0] = static_cast<u8>(add.b[0] & ~TOTAL_COUNTED);
  BcdAdd(sum, add);
  StoreBcd(to, sum);
}

// The number of Bcd fields up to the last one of the mask.
int fields_of(int mask) {
  int n = 0;
  for (int i = 0; i < TOTAL_FIELDS; ++i)
    if ((mask & (1 << i)) != 0) n = i + 1;
  return n;
}

// The answer of register r to a consolidated read, added into `block`; false when the
// register did not answer.
bool ask_peer(int r, int kind, int fields, u8* block, int& active) {
  const u32 record = WM_RepRecord.get();
  if (next_record[r] != 0 && record < next_record[r] && kind != 2 && kind != 4) return true;
  const bool clear = kind == 4 || (WM_RepFlags.get() & REP_MODE_C) != 0;
  if (SendReportRequest(r, clear ? 'C' : 'X') == 0) {
    if (PendingError(ErrorNumber.get()) == 0) ErrorNumber.set(ERR_NETWORK);
    return false;
  }
  u8 answer[1 + TOTAL_FIELDS * sizeof(Bcd)] = {};
  const int n = GetReportTotal(answer);
  const u8* data = answer + 1;
  if (answer[0] == '1') {
    if (kind == 1) {
      if (fields > TOT_QUANTITY) add_field(block + sizeof(Bcd) * TOT_QUANTITY, data);
      if (fields > TOT_AMOUNT && !Option(OPT_STOCK_UNITS))
        add_field(block + sizeof(Bcd) * TOT_AMOUNT, data + sizeof(Bcd));
    } else {
      for (int i = 0; i < fields; ++i) add_field(block + sizeof(Bcd) * i, data + sizeof(Bcd) * i);
    }
    active = 1;
  } else if (answer[0] == '2' && n >= 2) {
    u32 next = static_cast<u32>(data[0]) << 8 | data[1];
    if (plu_section(WM_RepSection.get()) && code_mode() && n >= 2 + static_cast<int>(sizeof(Bcd)))
      next = FindPluIndex(PLU_CALLER_MAIN_LOOP, 0, LoadBcd(data + 2));
    if (next > next_record[r]) next_record[r] = static_cast<u16>(std::min<u32>(next, 0xFFFE));
  } else {
    next_record[r] = PEER_NO_MORE;
  }
  return true;
}

// The printer group of a ticket whose printers belong to other registers: 0 the receipt's,
// 1 the journal's, 2 the slip's; the selection loses the printers that cannot go along.
int printer_group(u16& sel) {
  const u8 receipt = Param(P_RECEIPT_PORT), journal = Param(P_JOURNAL_PORT);
  const bool slip_remote = Param(P_SLIP_PORT) > PORT_OTHER_REGISTER;
  const bool journal_remote = (sel & PRN_JOURNAL) != 0 && journal > PORT_OTHER_REGISTER;
  if ((sel & PRN_RECEIPT) != 0 && receipt > PORT_OTHER_REGISTER) {
    if (journal_remote && journal != receipt) sel &= static_cast<u16>(~PRN_JOURNAL);
    if (slip_remote) sel &= static_cast<u16>(~PRN_SLIP);
    return DEST_RECEIPT;
  }
  if (journal_remote) {
    if (slip_remote) sel &= static_cast<u16>(~PRN_SLIP);
    return DEST_JOURNAL;
  }
  return DEST_SLIP;
}

// The journals that a report asked remotely takes along with option 175.
u16 remote_journals(u16 sel) {
  if (!IsRemoteReport() || !Option(OPT_REMOTE_REPORT_JOURNAL)) return sel;
  sel |= PRN_JOURNAL;
  if (Param(P_JOURNAL_PORT) > PORT_OTHER_REGISTER) sel |= PRN_EJOURNAL;
  if ((AM_EJournalOptions.get() & JOURNAL_BINARY) != 0) sel &= static_cast<u16>(~PRN_EJOURNAL);
  return sel;
}

void drop_full_journal() {
  const u16 sel = PrinterSelection.get();
  if ((sel & PRN_EJOURNAL) != 0 && CheckEJournal(1) == 0)
    PrinterSelection.set(static_cast<u16>(sel & ~PRN_EJOURNAL));
}

std::string report_title(int kind) {
  switch (kind) {
    case REPORT_SYSTEM:
      return "System    Report";
    case REPORT_INVOICES:
      return "Invoice Report";
    case 101:
    case 102:
    case 103:
    case 104:
    case 108:
    case 109:
      return "Electronic Journal";
    case REPORT_ELV:
      return "ELV Report";
    case REPORT_COUPONS:
      return "Coupon File";
    case REPORT_FTP:
      return "FTP_Report";
    default:
      return std::string(WM_ReportName.text());
  }
}

// The registers of a consolidated report, each on its line; false (error 43, the ticket
// ended) when one does not answer and option 371 does not let the report go on without it.
bool consolidation_lines() {
  OutPutStr("Consolidation");
  RepoCharLine('-');
  const int count = std::min<int>(Param(P_REGISTER_COUNT), PEER_LAST);
  for (int r = 1; r <= count; ++r) {
    if (NetwMcCheck(r) != 0) {
      PrintMc(INFO_REGISTER, r);
      continue;
    }
    if (Option(OPT_CONSOLIDATE_ANSWERING)) continue;
    ErrorNumber.set(ERR_NETWORK);
    PrintMc(INFO_UNREACHABLE, r);
    print_error();
    return false;
  }
  DisplayMessage(0, PROMPT_ONE_MOMENT);
  RepoCharLine('-');
  return true;
}

// Closes the ticket of a report that could not open its head.
void end_unopened(u16 flags) {
  if ((flags & REP_STARTED) != 0) return;
  StopPrinters(0);
  NetBufMarker(NET_JOB_END, 0);
}

// The payment terminals' end of day after the Z of the designated user report.
void eft_end_of_day(int kind) {
  const u8 designated = Param(P_EFT_CLOSING_REPORT) != 0 ? Param(P_EFT_CLOSING_REPORT) : 1;
  if (!user_report(kind) || record_of_kind(kind) != designated) return;
  const u8 terminal = Param(P_EFT_TYPE);
  if (terminal == EFT_DANISH) CloseDanskEFT();
  if (PendingError(ErrorNumber.get()) == 0 && ZVT700Closing() == 0 &&
      PendingError(ErrorNumber.get()) == 0)
    ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
  if (terminal >= EFT_DTC_FIRST && terminal <= EFT_DTC_LAST) {
    DTC_CloseBatch();
    DTC_OpenBatch();
  }
}

// Rests a moment in a wait that found nothing to do (not with the tests' manual clock).
void rest() {
  if (!ClockIsManual()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

// --- The report --------------------------------------------------------------------------

int IsRemoteReport() {
  const u8 mode = WM_ReportMode.get();
  return mode == 'X' || mode == 'Z' || mode == 'C' || mode == 'P' ? 1 : 0;
}

const RecordFile* SectionFile(int section) {
  switch (section) {
    case 1:
      return &TotSalFile;
    case 2:
      return &GroupFile;
    case 3:
      return &DeptFile;
    case SECTION_PLUS:
    case SECTION_PLU_STOCK:
      return &PluFile;
    case 5:
      return &kTaxes;
    case 6:
      return &kTenders;
    case 7:
      return &kDrawers;
    case 8:
      return &kPaidOut;
    case 9:
      return &kDiscounts;
    case 10:
      return &kCorrections;
    case 11:
      return &kCurrencies;
    case 12:
      return &kBalFunctions;
    case 15:
      return &kMenus;
    case 16:
      return &kLevels;
    case 17:
      return &kTTypes;
    case 18:
      return &kItemizers;
    case 19:
      return &kActions;
    default:
      return nullptr;
  }
}

u32 ReportRecordNumber() {
  const u32 n = WM_RepRecord.get();
  if (!plu_section(WM_RepSection.get()) || !code_mode() || n == 0) return n;
  u8 code[sizeof(Bcd)];
  WM_PluCode.store(code);
  const u32 record = ReadPluIndex(n);
  WM_PluCode.load(code);
  return record;
}

int GetSysReport(int mode) {
  WM_ReportMode.set(static_cast<u8>(mode));
  WM_RepSelect.fill(0);
  u32 number = 0;
  if (!report_number(mode, number)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  u16 flags = number >= CONSOLIDATED_FIRST && number <= CONSOLIDATED_LAST ? REP_CONSOLIDATED : 0;
  const u32 m = number % NUMBER_PART;
  const u32 first = m / 10000;
  WM_RepSection.set(static_cast<u8>(m % 100));
  WM_RepPeriod.set(static_cast<u8>(m % 1000 / 100));
  WM_RepDimension.set(static_cast<u8>(m % 10000 / 1000));
  WM_RepRangeStart.set(static_cast<u16>(first));

  const bool keyboard_z = mode == 0 && LockPosition.get() == LOCK_Z;
  if (mode == 0) {
    if (Option(OPT_NO_REPORT_IN_P) && LockPosition.get() == LOCK_P) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    if (keyboard_z) {
      flags |= REP_Z;
      if (EndorseInfo() != 0) return 0;
    }
  } else if (mode == 'Z') {
    flags |= REP_Z;
  } else if (mode == 'C') {
    flags |= REP_MODE_C;
  }
  flags |= REP_SYSTEM;
  if (first != 0)
    flags |= REP_INSTANCE;
  else if (WM_RepDimension.get() == CLERK_BREAKDOWN)
    flags |= REP_ALL_CLERKS;
  WM_RepFlags.set(flags);

  PrinterSelection.set(GetSysRepOutFlag());
  WM_ReceiptOn.set(static_cast<u8>(WM_ReceiptOn.get() | 1));
  CheckRangeEntry();
  if (!(keyboard_z && CheckOpenBal() != 0) && PrintSectionReport(nullptr) == 0 &&
      PendingError(ErrorNumber.get()) == 0 && WM_PaperProblem.get() == 0)
    ErrorNumber.set(ERR_UNKNOWN_REPORT);
  WM_ReceiptOn.set(static_cast<u8>((WM_ReceiptOn.get() & ~1) | (WM_ReceiptOnDefault.get() & 1)));
  SendReportEnd();
  return POS_RamSave();
}

int SetupSectionReport(int section) {
  if (section == 0) return setup_selection();
  const u8 widths[3] = {WM_CntWidth.get(), WM_QtyWidth.get(), WM_AmtWidth.get()};
  WM_RepSelect.fill(0);
  WM_RepSection.set(static_cast<u8>(section));
  const int result = setup_selection();
  WM_CntWidth.set(widths[0]);
  WM_QtyWidth.set(widths[1]);
  WM_AmtWidth.set(widths[2]);
  return result;
}

void CalculateOffset(int k) {
  const RecordFile* f = SectionFile(WM_RepSection.get());
  const u8* layout = f != nullptr ? RecordLayout(*f) : nullptr;
  if (layout == nullptr) return;
  u32 entry = WM_RepLayout.get();
  u32 totals = WM_RepTotals.get();
  for (; k > 0 && entry < LAYOUT_ENTRIES; --k, ++entry)
    totals += layout[2 * entry] * BreakdownCount(static_cast<int>(entry % TOTAL_BREAKDOWNS));
  WM_RepLayout.set(entry);
  WM_RepTotals.set(totals);
}

int ReportSelections(int kind) {
  const u16 flags = WM_RepFlags.get();
  if (WM_TransState.get() != 0) {
    const bool binary_journal = (AM_EJournalOptions.get() & JOURNAL_BINARY) != 0;
    if (z_or_c(flags) || !Option(OPT_X_IN_SALE) || (kind > REPORT_INVOICES && binary_journal))
      return fail(ERR_STILL_IN_TRANS);
  }
  WM_ActiveCorr.set(0);
  if (AM_ClerkCount.get() != 0) {
    // A register that signs clerk 1 on by itself reports under clerk 1.
    if (WM_ClerkNo.get() == 0 && !Option(OPT_CLERK_SIGN_OFF) && !Option(OPT_CLERK_SIGN_ON))
      WM_ClerkNo.set(1);
    if (WM_ClerkNo.get() == 0 || ReadClerk() == 0) return fail(ERR_SELECT_CLERK);
    if (keyboard_or_journalled() && !clerk_may_run(record_of_kind(kind)))
      return fail(ERR_NOT_AUTHORIZED);
  }
  if (AM_SalPerCount.get() != 0 && (WM_SalPerNo.get() == 0 || ReadSalPer() == 0)) {
    WM_SalPerNo.set(1);
    ReadSalPer();
  }
  if ((flags & REP_CONSOLIDATED) != 0 &&
      (Param(P_NET_PORT) == 0 || Param(P_REGISTER) == 0 || Param(P_REGISTER_COUNT) == 0))
    return fail(ERR_INVALID_FUNCTION);
  if (kind < REPORT_INVOICES && WM_TransState.get() == 0) {
    const u16 held = WM_HoldFlags.get();
    if (WM_RepDimension.get() == CLERK_BREAKDOWN && (flags & REP_INSTANCE) != 0) {
      const u16 clerk = WM_RepRangeStart.get();
      if (ClerkIntCmd(4, clerk) == 0 || held == clerk) return fail(ERR_STILL_ON_HOLD);
    } else if (z_or_c(flags) && (ClerkIntCmd(5, 0) == 0 || held != 0)) {
      return fail(ERR_STILL_ON_HOLD);
    }
  }
  return 1;
}

int ReportStart(int kind) {
  if (ReportSelections(kind) == 0) return 0;
  open_kind = kind;
  const u16 flags = WM_RepFlags.get();
  const bool remote = IsRemoteReport() != 0;
  const bool in_sale = WM_TransState.get() != 0;
  u16 sel = PrinterSelection.get();
  if (AM_ClerkCount.get() != 0 && (WM_ClerkStatus.get() & CLERK_TRAINING) != 0 &&
      !Option(OPT_TRAINING_JOURNAL))
    sel &= static_cast<u16>(~(PRN_JOURNAL | PRN_EJOURNAL));
  u16 job = 0;
  if (in_sale)
    job = PRINT_JOB_IN_SALE;
  else if (remote && kind == REPORT_JOURNAL_REMOTE)
    job = PRN_JOURNAL;
  else if (remote && Option(OPT_REMOTE_PRINT_JOB))
    job = PRINT_JOB_REMOTE;
  WM_PrintJob.set(job);
  sel = remote_journals(sel);
  if (kind == REPORT_JOURNAL && (sel & PRN_EJOURNAL) != 0 && CheckEJournal(1) == 0)
    sel &= static_cast<u16>(~PRN_EJOURNAL);
  const int group = printer_group(sel);
  PrinterSelection.set(sel);
  if ((flags & REP_STARTED) == 0) {
    NetBufMarker(NET_JOB_OPEN, group);
    if (StartPrinters(0) == 0) {
      NetBufMarker(NET_JOB_END, 0);
      CheckError();
      return 0;
    }
  }
  if (!in_sale && !(remote && kind == REPORT_JOURNAL_REMOTE)) {
    CrtClear(0);
    WM_TBufCount.set(0);
  }
  ExCustCmd(0);
  DisplayMessage(0, PROMPT_ONE_MOMENT);
  if ((flags & REP_CONSOLIDATED) != 0 && !consolidation_lines()) {
    end_unopened(flags);
    return 0;
  }
  const std::string title = report_title(record_of_kind(kind));
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>((PrinterSelection.get() & ~TITLE_CLEARS) | TITLE_STYLE));
    CheckFontSize();
    OutPutStr(title.c_str());
  }
  if (kind != REPORT_SYSTEM) SendReportInfo(INFO_TITLE, title.c_str());
  if (kind >= REPORT_JOURNAL && kind <= REPORT_JOURNAL_REMOTE) drop_full_journal();
  if (kind == REPORT_JOURNAL_CLERK) OutPutStr(std::string(WM_ClerkName.text()).c_str());
  RepoCharLine('=');
  return 1;
}

void ReportEnd() {
  const int kind = open_kind;
  const u16 flags = WM_RepFlags.get();
  const bool cleared = z_or_c(flags);
  const bool remote = IsRemoteReport() != 0;
  // Two-period mode: a Z of period 1 of a user report stores its information afterwards;
  // the reports of periods 3 and 4 end with the information of the Z they show.
  int backup = 0;
  u8 info[REPORT_INFO_SIZE] = {};
  if (two_periods() && user_report(kind)) {
    const int period = kind <= 80 ? (kind - 1) / 20 : 0;
    if (cleared && period == 0) {
      backup = 1;
    } else if (period >= 2) {
      backup = 2;
      WM_RepPeriod.set(static_cast<u8>(period));
      RW_RepoBackup(1, info);
    }
  }
  PrinterSelection.set(remote_journals(PrinterSelection.get()));
  if (PendingError(ErrorNumber.get()) == 0) {
    const bool system = kind == REPORT_SYSTEM;
    if (kind != REPORT_FTP && backup != 2 && (!Option(OPT_USER_REPORT_COUNTERS) || system))
      RWCounter(2, cleared ? COUNTER_Z : COUNTER_X, 0);
    const u16 option = user_report(kind) ? WM_ReportOption.get() : 0;
    if ((option & UREP_NO_X_LINE) == 0) PrintReportCounter(COUNTER_X_LINE, backup, info);
    if (cleared && (option & UREP_NO_Z_LINE) == 0) PrintReportCounter(COUNTER_Z_LINE, backup, info);
    RepoCharLine('=');
    if (cleared) {
      PrinterSelectionGuard keep;
      PrinterSelection.set(
          static_cast<u16>((PrinterSelection.get() & ~TITLE_CLEARS) | CLEARED_STYLE));
      OutPutStr("Report is Cleared");
    }
    DisplayMessage(0, PROMPT_FINISHED);
  } else if (remote) {
    print_error();
  }
  if (backup == 2)
    RW_RepoBackup(2, info);
  else if ((flags & REP_CALLER_ENDS) == 0)
    TicketEnd(1, PrinterSelection.get());
  else
    OutPutStr("");
  if (Option(OPT_REPORT_RECORD) && (cleared || !Option(OPT_NO_X_RECORD))) Store_BJournal(3);
  if (backup == 1) RW_RepoBackup(0, info);
  if (kind != REPORT_SYSTEM) SlipEnd(2);
  if ((flags & REP_CALLER_ENDS) == 0) {
    StopPrinters(0);
    NetBufMarker(NET_JOB_END, 0);
  }
  WM_MultiplyCount.set(0);
  if (keyboard_or_journalled() && cleared) eft_end_of_day(kind);
  if (Option(OPT_CLERK_SIGN_OFF) && WM_ClerkSignOn.get() == 0) WM_ClerkNo.set(0);
  if (Option(OPT_SALPER_CLEAR)) WM_SalPerNo.set(0);
  if (Option(OPT_SALPER_DEFAULT)) {
    const u8 p = Param(P_DEFAULT_SALPER);
    WM_SalPerNo.set(p >= 1 && p <= AM_SalPerCount.get() ? p : 1);
  }
}

int CheckBreak(int allow) {
  const u16 key = KeyCode.get(), error = ErrorNumber.get();
  const bool remote = IsRemoteReport() != 0;
  const u16 since = TimerRead();
  bool broke = false;
  for (;;) {
    CheckBackGround();
    const u16 problem = CheckPrinters(1, PrintersStarted.get());
    if (problem != 0 && TimerCheck(since) > PAPER_WAIT_MS) CheckError();
    if (remote) {
      while (KbHit() != 0) Getch();
      return WM_PaperProblem.get() != 0 ? 1 : 0;
    }
    if (KbHit() != 0) {
      const u16 code = GetKey(0, Getch());
      // A report whose printer cannot print may always be stopped: a Z waiting for a
      // printer that does not come back would hold the register for good.
      if (code == CODE_CLEAR && (allow != 0 || problem != 0)) {
        broke = true;
        break;
      }
      if ((code == CODE_FEED_RECEIPT || code == CODE_FEED_JOURNAL) && problem != 0) {
        KeyCode.set(code);
        ProcessFixed();
      }
    }
    if (WM_PaperProblem.get() == 0) break;
    rest();
  }
  KeyCode.set(key);
  if (broke) {
    ErrorNumber.set(ERR_USER_BREAK);
    return 1;
  }
  ErrorNumber.set(error);
  return 0;
}

int ReadReportTotal(int kind, int mask, u8* block) {
  if (block == nullptr) return 0;
  const int fields = fields_of(mask);
  const std::size_t bytes = sizeof(Bcd) * static_cast<std::size_t>(fields);
  int active = 1;
  if (kind == 0 || kind == 3) {
    TotalBlock b{};
    active = 0;
    const u32 record = ReportRecordNumber();
    if (record != 0) {
      DataOffset = WM_RepTotals.get() + (record - 1) * WM_RepRecSize.get();
      active = ReadTotal(static_cast<u8>(mask), b);
    }
    std::memcpy(block, &b, bytes);
  }
  if ((WM_RepFlags.get() & REP_CONSOLIDATED) == 0) return active;
  const int own = Param(P_REGISTER);
  const int count = std::min<int>(Param(P_REGISTER_COUNT), PEER_LAST);
  for (int r = 1; r <= count; ++r) {
    if (r == own || (McStatus[r] & PEER_UNREACHABLE) != 0) continue;
    if (!ask_peer(r, kind, fields, block, active)) return 0;
  }
  return active;
}

void ClearReportPeers() {
  std::fill(std::begin(next_record), std::end(next_record), u16{0});
}

u16 GetSysRepOutFlag() {
  const u8 mode = WM_ReportMode.get();
  if (mode == 'X' && !Option(OPT_REMOTE_X_PRINTS)) return 0;
  if ((mode == 'Z' || mode == 'C') && !Option(OPT_REMOTE_Z_PRINTS)) return 0;
  u16 sel = static_cast<u16>(Param(P_REPORT_STYLE) << 8);
  if (!Option(OPT_REPORT_NO_EJOURNAL)) sel |= PRN_EJOURNAL;
  if (!Option(OPT_REPORT_NO_JOURNAL)) sel |= PRN_JOURNAL;
  if (!Option(OPT_REPORT_NO_RECEIPT)) sel |= PRN_RECEIPT;
  if (!Option(OPT_REPORT_NO_SLIP)) sel |= PRN_SLIP;
  if (Option(OPT_REPORT_FORCE_SLIP)) sel |= PRN_FORCE_SLIP;
  if (!Option(OPT_REPORT_NO_EXTERNAL)) sel |= PRN_EXTERNAL;
  return sel;
}
