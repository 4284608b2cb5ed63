// Reports asked for by the PC link: the report request record ("R"), the information and end
// records that every report asked remotely sends, and the report records the PC sends back
// to set totals (uploads of files 0-4).
//
// Wire formats (must not change; the PC program relies on them):
// - Request: "R", the kind ("S" system, "s" system consolidated, "U" user, "u" user
//   consolidated), the mode ("X", "Z", "C", "P"; lower case: open sales stay open), then
//   seven digits of the report number ("S", "s") or three digits each of the user report,
//   the clerk and the salesperson ("U", "u"); optionally ";" and the first and last record
//   of the range as number fields. Answer: ACK and the low byte of the error number (0 when
//   the report ran); a request of an unknown kind is answered with the single byte 0x04.
// - Information record: "0;0;0;0;", the kind, then by kind (see SendReportInfo).
// - End record: "0;0;0;0;6;", the date "DD.MM.YYYY", the time "hh:mm:ss" and the receipt
//   counter, followed by the information record of kind 0 ("Finished!" or the error's text,
//   and the error number).
// - Upload of period p (file p, 1-4; 0 the counters): breakdown + 1, first instance and
//   section, then the record's key, its name (skipped) and eight number fields of a totals
//   block, as the report sends them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/computer.h"
#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/timer.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/locks.h"
#include "app/files/drawer.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/files/tax.h"
#include "app/reports/repbackup.h"
#include "app/reports/reports.h"
#include "app/reports/sreport.h"
#include "app/reports/totals.h"

namespace {

constexpr u8 ACK_BYTE = 0x06, UNKNOWN_KIND = 0x04;
constexpr std::size_t SYSTEM_DIGITS = 7, USER_DIGITS = 9;
constexpr std::size_t REQUEST_DIGITS_AT = 3;  // "R", kind, mode
constexpr u32 CONSOLIDATED = 10000000;
constexpr int RANGE_FIELDS = 2;
constexpr u32 LAST_USER_REPORT = 255;

// Information kinds with fields of their own.
constexpr int INFO_END = 0, INFO_PERIOD = 1, INFO_TITLE = 2, INFO_REGISTER = 8,
              INFO_UNREACHABLE = 9, INFO_FIRST_DEPT = 14, INFO_LAST_DEPT = 15;
constexpr u16 RECORD_END = 6;
// Reports and sections that send no end record, and those that send nothing at all (the
// market-research export of the FTP service).
constexpr int SECTION_JOURNAL_EXPORT = 108, SECTION_NO_END = 112, SECTION_FTP = 120;
constexpr u8 FTP_REPORT_FIRST = 121, FTP_REPORT_LAST = 124;
constexpr u8 NO_END_FIRST = 150, NO_END_LAST = 159, REPORT_JOURNAL_READ = 199;
constexpr u8 PERIOD_3 = 2, PERIOD_4 = 3;
constexpr std::size_t SERIAL_MAX = 8;
constexpr int HEADER_LINE_2 = 1;
constexpr int BLOCK_HEADER = 0, BLOCK_SLIP_HEADER = 2;

// Uploads.
constexpr int SECTION_DRAWERS = 7, SECTION_TAXES = 5, SECTION_PLUS = 4, SECTION_PLU_STOCK = 20,
              SECTION_CLERK_TIME = 25, SECTION_INVOICES = 100, SECTION_JOURNAL = 101;
constexpr u16 UPLOAD_NRGT_A = 11, UPLOAD_NRGT_B = 12, UPLOAD_COUNTER_X = 4, UPLOAD_COUNTER_Z = 5,
              UPLOAD_RECEIPTS = 6;
constexpr u8 BREAKDOWN_WIRE_LAST = TOTAL_BREAKDOWNS;  // breakdowns 0-6 travel as 1-7
constexpr u8 STOCK_LINK = 0x0A;  // the lowest digit of a stock quantity that is a link
constexpr int UPLOAD_NOT_FOUND = 2;
constexpr u32 NRGT_AMOUNT_AT = 18;  // where UpdateNRGT 11 and 12 take the amount
constexpr u8 JOURNAL_BINARY = 0x01;
constexpr u32 JOURNAL_MIN_SLOTS = 3;

bool error_pending() {
  return PendingError(ErrorNumber.get()) != 0;
}

bool is_digit(u8 c) {
  return c >= '0' && c <= '9';
}

// The number of `n` decimal digits at `p`.
u32 digits_value(const u8* p, std::size_t n) {
  u32 v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 10 + static_cast<u32>(p[i] - '0');
  return v;
}

// Keeps byte runs of WM that a report changes and puts them back when it goes out of scope.
class KeptWm {
 public:
  template <class... F>
  explicit KeptWm(const F&... fields) {
    (keep(fields.offset, fields.size), ...);
  }
  ~KeptWm() {
    for (const Part& p : parts_) std::memcpy(WM + p.offset, p.bytes.data(), p.bytes.size());
  }
  KeptWm(const KeptWm&) = delete;
  KeptWm& operator=(const KeptWm&) = delete;

 private:
  struct Part {
    u32 offset;
    std::vector<u8> bytes;
  };
  void keep(u32 offset, u32 size) { parts_.push_back({offset, {WM + offset, WM + offset + size}}); }
  std::vector<Part> parts_;
};

void press(u16 code) {
  KeyCode.set(code);
  ProcessKey();
}

// Closes the open sale and every sale parked by the clerk interrupt; any error they leave
// is cleared.
void close_sales() {
  if (WM_TransState.get() != 0) CloseTransaction(0);
  if (ClerkIntCmd(5, 0) == 0) {
    press(CODE_CLEAR);
    press(CODE_CLEAR);
    if (WM_TransState.get() != 0) CloseTransaction(0);
    // Each round recalls one parked sale and closes it; a sale that will not go stops it.
    for (u32 round = 0; round < AM_ClerkIntSlots.get() && !error_pending(); ++round) {
      if (ClerkIntCmd(5, 0) != 0 || ClerkIntCmd(6, 0) != 0 || error_pending()) break;
      CloseTransaction(0);
    }
  }
  ErrorNumber.set(0);
}

// The range fields behind the digits ("; first; last") into the multiply factors.
void read_range(std::size_t digits_end, u16 length) {
  WM_MultiplyCount.set(0);
  if (digits_end >= length || WM_ComData[digits_end] != ';') return;
  WM_ComLength.set(static_cast<u16>(digits_end + 1));
  int count = 0;
  for (int i = 0; i < RANGE_FIELDS; ++i) {
    Bcd value;
    if (R_BcdComBuf(0, value, 1) == 0 || BcdIsNegative(value)) break;
    WM_Factors.set(static_cast<std::size_t>(i), value);
    ++count;
  }
  WM_MultiplyCount.set(static_cast<u8>(count));
}

// The answer to the request on the channel it came on.
void answer(u8 error) {
  const u8 a[2] = {ACK_BYTE, error};
  SendDataRecord(a, 2);
}

std::string device_serial() {
  u8 serial[SERIAL_MAX + 1] = {};
  GetDiskSerial(serial, SERIAL_MAX);
  std::string text;
  for (std::size_t i = 0; i < SERIAL_MAX && serial[i] >= ' ' && serial[i] < 0x7F; ++i)
    text += static_cast<char>(serial[i]);
  return text;
}

std::string receipt_line_text(int block, int line) {
  const u8* p = AmReceiptLine(block, line);
  if (p == nullptr) return "";
  const char* text = reinterpret_cast<const char*>(p);
  return std::string(text, strnlen(text, AM_LINE_TEXT));
}

// The user report whose records are its own (the FTP service's market-research export).
bool ftp_report() {
  const u8 n = WM_ReportNo.get();
  return n >= FTP_REPORT_FIRST && n <= FTP_REPORT_LAST;
}

bool system_report() {
  return (WM_RepFlags.get() & REP_SYSTEM) != 0;
}

// The date, time and receipt counter that the end record reports: the present ones, or for
// the backup periods 3 and 4 those kept with the Z they show.
void end_stamp(u8* timedate, u32& receipt) {
  ReadTimeDate(timedate);
  receipt = RWCounter(0, COUNTER_RECEIPT, 0);
  const u8 period = WM_RepPeriod.get();
  if (system_report() || (period != PERIOD_3 && period != PERIOD_4)) return;
  u8 info[REPORT_INFO_SIZE] = {};
  if (RW_RepoBackup(1, info) == 0) return;
  std::memcpy(timedate, info, TIMEDATE_SIZE);
  receipt = RepoBackupReceipt(info);
}

}  // namespace

// --- The request --------------------------------------------------------------------------

// Serves the "R" record in ComBuf (see the wire format above) and answers it. A request cut
// short, with other characters among its digits or of an unknown mode is answered with error
// 1 and runs nothing.
void ProcessReport() {
  WM_SyncTimer.set(TimerRead());
  const u16 length = WM_ComLength.get();
  const u8 kind = length > 1 ? WM_ComData[1] : 0;
  const bool system = kind == 'S' || kind == 's';
  if (!system && kind != 'U' && kind != 'u') {
    const u8 unknown = UNKNOWN_KIND;
    SendDataRecord(&unknown, 1);
    return;
  }
  const u8 letter = length > 2 ? WM_ComData[2] : 0;
  const bool close_first = letter >= 'A' && letter <= 'Z';
  const u8 mode = close_first ? letter : static_cast<u8>(letter - 'a' + 'A');
  const std::size_t digits = system ? SYSTEM_DIGITS : USER_DIGITS;
  const std::size_t digits_end = REQUEST_DIGITS_AT + digits;
  bool valid = (mode == 'X' || mode == 'Z' || mode == 'C' || mode == 'P') && length >= digits_end;
  for (std::size_t i = REQUEST_DIGITS_AT; valid && i < digits_end; ++i)
    valid = is_digit(WM_ComData[i]);
  if (valid && digits_end < length && WM_ComData[digits_end] != ';') valid = false;
  if (!valid) {
    answer(static_cast<u8>(ERR_INVALID_ENTRY));
    return;
  }
  const u8* text = WM_ComData.ptr() + REQUEST_DIGITS_AT;

  if (close_first) close_sales();
  u16 error = 0;
  {
    PrinterSelectionGuard keep_selection;
    KeptWm keep(PrintersStarted, WM_ActiveCorr, WM_SlipPage, WM_Zones, WM_ClerkNo, WM_ClerkRec,
                WM_SalPerNo, WM_SalPerRec, WM_MultiplyCount, WM_Factors, WM_EntryNumber, KeyCode);
    read_range(digits_end, length);
    if (system) {
      const u32 number = digits_value(text, SYSTEM_DIGITS);
      WM_EntryNumber.set(kind == 's' ? number + CONSOLIDATED : number);
      WM_ClerkNo.set(1);
      WM_SalPerNo.set(1);
      WM_ReportNo.set(0);
      GetSysReport(mode);
    } else {
      const u32 report = digits_value(text, 3);
      WM_ClerkNo.set(static_cast<u16>(digits_value(text + 3, 3)));
      WM_SalPerNo.set(static_cast<u16>(digits_value(text + 6, 3)));
      if (report == 0 || report > LAST_USER_REPORT) {
        ErrorNumber.set(ERR_UNKNOWN_REPORT);
      } else if (report == REPORT_JOURNAL_READ) {
        WM_ReportNo.set(static_cast<u8>(report));
        WM_ReportMode.set(mode);
        GetRJournal(static_cast<char>(mode));
      } else {
        WM_ReportNo.set(static_cast<u8>(report));
        GetUserReport(mode, kind);
      }
    }
    WM_ReportMode.set(0);
    error = PendingError(ErrorNumber.get());
  }
  answer(static_cast<u8>(error & 0xFF));
}

// --- Information and end records ----------------------------------------------------------

// An information record of `kind` for a report asked remotely (nothing otherwise): "0;0;0;0;",
// the kind, then: 0 the text and the error number; 8 and 9 the text without its first byte
// and that byte (the register number); other kinds the text when there is one; 1 and 2 also
// the mode letter, receipt header line 2 (the slip's with option 527 while salesperson 2 is
// current), "SN:" and the device serial number, and the user report's number (0 for a system
// report); 14 and 15 also the department's number. The FTP service's export sends none, the
// journal export only its header (for kind 2).
void SendReportInfo(int kind, const char* text) {
  if (IsRemoteReport() == 0) return;
  const int section = WM_RepSection.get();
  if (section == SECTION_FTP || ftp_report()) return;
  if (section == SECTION_JOURNAL_EXPORT) {
    if (kind == INFO_TITLE) GdpduHeader(0);
    return;
  }
  SetupComHeader(0);
  CopyWordComBuf(static_cast<u16>(kind));
  switch (kind) {
    case INFO_END:
      CopyStrComBuf(text != nullptr ? text : "");
      CopyWordComBuf(PendingError(ErrorNumber.get()));
      break;
    case INFO_REGISTER:
    case INFO_UNREACHABLE:
      if (text == nullptr || text[0] == 0) {
        CopyStrComBuf("");
        CopyWordComBuf(0);
      } else {
        CopyStrComBuf(text + 1);
        CopyWordComBuf(static_cast<u8>(text[0]));
      }
      break;
    case INFO_PERIOD:
    case INFO_TITLE: {
      CopyStrComBuf(text != nullptr ? text : "");
      const char mode[2] = {static_cast<char>(WM_ReportMode.get()), 0};
      CopyStrComBuf(mode);
      const bool slip = Option(OPT_SALPER2_RECEIPT) && WM_SalPerNo.get() == 2;
      CopyStrComBuf(
          receipt_line_text(slip ? BLOCK_SLIP_HEADER : BLOCK_HEADER, HEADER_LINE_2).c_str());
      CopyStrComBuf(("SN:" + device_serial()).c_str());
      CopyWordComBuf(system_report() ? 0 : WM_ReportNo.get());
      break;
    }
    case INFO_FIRST_DEPT:
    case INFO_LAST_DEPT:
      CopyStrComBuf(text != nullptr ? text : "");
      CopyWordComBuf(kind == INFO_FIRST_DEPT ? WM_RepDeptFirst.get() : WM_RepDeptLast.get());
      break;
    default:
      if (text != nullptr) CopyStrComBuf(text);
      break;
  }
  SendReportData();
}

// The end of a report asked remotely: the end record and the information record of kind 0,
// except for the reports that send none (user reports 150-159 and 199, the journal export
// and section 112; nothing at all for the FTP service's reports). In block mode the records
// still waiting in the block go out. The report mode is cleared.
void SendReportEnd() {
  if (IsRemoteReport() == 0) return;
  const int section = WM_RepSection.get();
  const u8 report = system_report() ? 0 : WM_ReportNo.get();
  const bool nothing = section == SECTION_FTP || ftp_report();
  const bool no_end = nothing || (report >= NO_END_FIRST && report <= NO_END_LAST) ||
                      report == REPORT_JOURNAL_READ || section == SECTION_JOURNAL_EXPORT ||
                      section == SECTION_NO_END;
  if (!no_end) {
    u8 now[TIMEDATE_SIZE] = {};
    u32 receipt = 0;
    end_stamp(now, receipt);
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%02u.%02u.%04u", now[TD_DAY] % 100u, now[TD_MONTH] % 100u,
                  TimeDateYear(now) % 10000u);
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", now[TD_HOUR] % 100u, now[TD_MINUTE] % 100u,
                  now[TD_SECOND] % 100u);
    SetupComHeader(0);
    CopyWordComBuf(RECORD_END);
    CopyStrComBuf(date);
    if (Option(OPT_END_NO_TIME))
      CopyEmptyComBuf();
    else
      CopyStrComBuf(time);
    if (Option(OPT_END_NUMBER_0))
      CopyEmptyComBuf();
    else
      CopyDWordComBuf(receipt);
    SendReportData();
    const u16 error = PendingError(ErrorNumber.get());
    const std::string text = error != 0 ? std::string(TmError(error)) : "Finished!";
    SendReportInfo(INFO_END, text.c_str());
    if (Option(OPT_BLOCK_MODE)) {
      WM_ComLength.set(0);  // the empty record sends what waits in the block
      SendReportData();
    }
  }
  WM_ReportMode.set(0);
}

// --- Uploads --------------------------------------------------------------------------------

namespace {

// Counters and grand totals (period 0): the kind, then its values.
int update_counters() {
  u16 kind = 0;
  if (RW_WordComBuf(1, kind, 1) == 0) return 0;
  switch (kind) {
    case UPLOAD_NRGT_A:
    case UPLOAD_NRGT_B: {
      Bcd amount;
      if (RW_AmtComBuf(1, amount, 1) == 0 || ComRefused() != 0) return 0;
      u8 record[NRGT_AMOUNT_AT + sizeof(Bcd)] = {};
      StoreBcd(record + NRGT_AMOUNT_AT, amount);
      return UpdateNRGT(kind, record) != 0 ? 1 : 0;
    }
    case UPLOAD_COUNTER_X:
    case UPLOAD_COUNTER_Z: {
      u32 value = 0;
      if (RW_DWordComBuf(1, value, 1) == 0) return 0;
      RWCounter(1, kind == UPLOAD_COUNTER_X ? COUNTER_X : COUNTER_Z, value);
      return 1;
    }
    case UPLOAD_RECEIPTS: {
      u32 first = 0, value = 0;
      RW_DWordComBuf(1, first, 1);
      if (RW_DWordComBuf(1, value, 1) == 0 || ComRefused() != 0) return 0;
      RWCounter(1, COUNTER_RECEIPT, value);
      return 1;
    }
    default:
      return 1;
  }
}

// A line of the text journal from the rest of the record: cut or blank-padded to the
// journal's record size.
int update_journal() {
  const u32 size = AM_EJournalRecSize.get();
  if (AM_EJournalSlots.get() < JOURNAL_MIN_SLOTS || size == 0 || size > EJ_RECORD_MAX ||
      (AM_EJournalOptions.get() & JOURNAL_BINARY) != 0)
    return 0;
  const u16 at = WM_ComLength.get();
  const u16 end =
      static_cast<u16>(strnlen(reinterpret_cast<const char*>(WM_ComData.ptr()), WM_ComData.size));
  char line[EJ_RECORD_MAX + 1];
  std::memset(line, ' ', size);
  line[size] = 0;
  if (at < end) std::memcpy(line, WM_ComData.ptr() + at, std::min<u32>(end - at, size));
  StoreEJournal(line, 0);
  return 1;
}

// The eight number fields of a totals block as CopyTotalComBuf writes them; false when a
// field was refused.
bool read_block(TotalBlock& b) {
  b = TotalBlock{};
  for (int i = 0; i < TOTAL_FIELDS; ++i) {
    bool quantity = i == TOT_COUNTER || i == TOT_QUANTITY || i == TOT_QUANTITY2;
    if (i == TOT_AMOUNT3) quantity = Option(OPT_OU_AMOUNTS) != 0 && WM_RepSection.get() != 6;
    if (i == TOT_COUNTER)
      R_BcdComBuf(0, b.field[i], 1);
    else if (quantity)
      RW_QtyComBuf(1, b.field[i], 1);
    else
      RW_AmtComBuf(1, b.field[i], 1);
  }
  return ComRefused() == 0;
}

// The section's own reading of an uploaded block of the record being written.
void adjust_block(int section, TotalBlock& b) {
  if (section == SECTION_TAXES) {
    // The report shows an included tax's net amount and its tax: the block keeps the gross.
    WM_TaxNo.set(static_cast<u8>(WM_RepRecord.get()));
    if (ReadTax() != 0 && (WM_TaxStatus.get() & (TAX_ADD_ON | TAX_EXEMPT)) == 0)
      BcdAdd(b.field[TOT_AMOUNT], b.field[TOT_AMOUNT4]);
  } else if (section == SECTION_DRAWERS) {
    // A drawer that counts its openings shows its count in the quantity column; a record
    // that brings it there (and no amount) has it taken as the amount.
    WM_DrawerNo.set(static_cast<u8>(WM_RepRecord.get()));
    if (ReadDrawer() != 0 && (WM_DrawerStatus.get() & DRAWER_OPENS) != 0 &&
        BcdCheckZero(b.field[TOT_AMOUNT]) == 0) {
      b.field[TOT_AMOUNT] = b.field[TOT_QUANTITY];
      b.field[TOT_AMOUNT].b[0] = static_cast<u8>(b.field[TOT_AMOUNT].b[0] & BCD_SIGN);
      b.field[TOT_QUANTITY] = ZERO;
    }
  }
}

// The PLU stock record: the stock quantity and the stock value (units with option 192).
int update_stock() {
  Bcd quantity = ZERO, value = ZERO;
  RW_QtyComBuf(1, quantity, 1);
  RW_AmtComBuf(1, value, 1);
  if (ComRefused() != 0) return 0;
  WM_PluNo.set(ReportRecordNumber());
  if (WM_PluNo.get() == 0 || ReadPluInventory() == 0) return 0;
  if ((WM_PluStock.get(0).b[1] & 0x0F) != STOCK_LINK) WM_PluStock.set(0, quantity);
  if (!Option(OPT_STOCK_UNITS)) WM_PluStock.set(1, value);
  return WritePluInventory(0) != 0 ? 1 : 0;
}

}  // namespace

// Report records of period `period` (1-4; 0 the counters and grand totals) sent back by the
// PC, read from ComBuf's cursor: the breakdown on the wire (1 plain .. 7 date zones), the first
// instance (0 or 1 for the plain total), the section, then per section (see the file's head).
// 1 when stored; 2 when the record named (a PLU code, a guest check) does not exist; 0 for a
// record refused (a breakdown of 0 or above 7, an instance or record outside the section, a
// field that is no value of its kind, sections 25 and 100), nothing written then.
int UpdateReport(int period) {
  DataOffsetGuard keep_offset;
  ComRefusedClear();
  u8 breakdown = 0, section = 0;
  u16 instance = 0;
  RW_ByteComBuf(1, breakdown, 1);
  RW_WordComBuf(1, instance, 1);
  RW_ByteComBuf(1, section, 1);
  if (ComRefused() != 0) return 0;
  if (period == 0) return update_counters();
  if (period < 1 || period > TOTAL_PERIODS) return 0;
  if (breakdown == 0 || breakdown > BREAKDOWN_WIRE_LAST) return 0;
  if (section == SECTION_CLERK_TIME || section == SECTION_INVOICES) return 0;
  if (section == SECTION_JOURNAL) return update_journal();
  if (instance == 0 && breakdown != 1) return 0;

  const bool guest = section == 13 || section == 21 || section == 23;
  const bool codes =
      (section == SECTION_PLUS || section == SECTION_PLU_STOCK) && AM_PluCodeLen.get() != 0;
  u32 record = 0;
  if (codes || guest) {
    Bcd code;
    if (R_BcdComBuf(0, code, 1) == 0 || BcdIsNegative(code)) return 0;
    // Guest-check totals are not taken from the PC: no check is found for them.
    if (guest) return UPLOAD_NOT_FOUND;
    code.b[0] = 0;
    record = FindPluIndex(PLU_CALLER_PC, 0, code);
    if (record == 0) return UPLOAD_NOT_FOUND;
  } else if (RW_DWordComBuf(1, record, 1) == 0 || record == 0) {
    return 0;
  }
  char name[2];
  R_FieldComBuf(name, 1);  // the record's name is not taken

  WM_RepSelect.fill(0);
  WM_RepSection.set(section);
  WM_RepPeriod.set(static_cast<u8>(period - 1));
  WM_RepDimension.set(static_cast<u8>(breakdown - 1));
  WM_RepRangeStart.set(std::max<u16>(instance, 1));
  WM_RepRangeEnd.set(std::max<u16>(instance, 1));
  WM_RepRecord.set(record);
  WM_RepRecordLast.set(record);
  if (SetupSectionReport(0) == 0) return 0;
  if (section == SECTION_PLU_STOCK) return update_stock();

  const RecordFile* f = SectionFile(section);
  const u8* layout = f != nullptr ? RecordLayout(*f) : nullptr;
  const u32 entry = WM_RepLayout.get();
  if (layout == nullptr || entry >= TOTAL_PERIODS * TOTAL_BREAKDOWNS) return 0;
  const u8 size = layout[2 * entry], mask = layout[2 * entry + 1];
  TotalBlock b;
  if (!read_block(b)) return 0;
  const u32 stored = ReportRecordNumber();
  if (size == 0 || stored == 0) return 0;
  adjust_block(section, b);
  DataOffset = WM_RepTotals.get() + (WM_RepRangeStart.get() - 1u) * size +
               (stored - 1) * WM_RepRecSize.get();
  WriteTotal(mask, b);
  if (POS_Update == 0) POS_Update = 1;
  return 1;
}
