// The report keys and the FTP upload job: a report key runs its user report (or the report
// macro of P215), and after the Z of user report 1 the register uploads the reports of its
// server profiles (P128 for profile 1, P170 for profile 2) by FTP. Programs 122 and 123 upload
// by hand (a number entered with the multiply key chooses a report, a data file, the stored
// records (120) or one day of them (DDMMYY)); option 505 uploads every finished sale.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/comm/comm.h"
#include "app/comm/ftpclient.h"
#include "app/comm/ftpjob.h"
#include "app/comm/ftpstore.h"
#include "app/comm/netaddr.h"
#include "app/comm/netprint.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datetime.h"
#include "app/core/ftprec.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/usb.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/macro.h"
#include "app/engine/tbuffer.h"
#include "app/comm/comrecord.h"
#include "app/output/print.h"
#include "app/reports/reports.h"
#include "app/reports/rjournal.h"

namespace {

constexpr u16 ONE_TRANSACTION = 0xFFFF;
constexpr u32 REPORT_STORE = 120, WEEK_FIRST = 121, WEEK_LAST = 124, JOURNAL_REPORT = 199;
constexpr u32 USER_LAST = 235, DATA_LAST = 10000, TRANSACTION_TOO = 391;
constexpr u32 DATE_FIRST = 10100, NUMBER_LIMIT_OUTSIDE_P = 255;
constexpr u32 DAY = 86400;
constexpr u16 PROFILE_PAUSE_MS = 3000;
constexpr u16 FTP_PORT_LAST = 65500;
constexpr int REMOTE_PORT_ABOVE = 9;
constexpr u16 REPLY_TYPE_OK = 200, REPLY_PORT_OK = 200, REPLY_PASSIVE = 227, REPLY_STOR_OK = 150,
              REPLY_STOR_OPEN = 125, REPLY_DONE = 226;
constexpr int TEMPLATE_RECORD = 3;  // the template of a profile: its record + 3
constexpr int FORMAT_TRANSACTION_LINES = 7, FORMAT_DAYS = 11, FORMAT_LAST = 11;
constexpr std::size_t WEEK_NAME_CHARS = 7, FORMAT_11_NAME_CHARS = 8, FORMAT_2_BASE_CHARS = 14;
constexpr u8 SECTION_TRANSACTION = 'g';

u32 now_seconds() {
  return MakeSeconds(WM_NowTimeDate.ptr());
}

int ftp_format() {
  return Param(P_FISCAL_TYPE);
}

bool in(u32 v, u32 first, u32 last) {
  return v >= first && v <= last;
}

u32 entered_number() {
  return BcdDWord(LoadBcd(WM_ItemQtyBcd));
}

int report_of(int profile) {
  return Param(profile == FTP_PROFILE_1 ? P_FTP_REPORT1 : P_FTP_REPORT2);
}

// The clerk and salesperson kept over a report that may sign them off.
struct Staff {
  u16 clerk = WM_ClerkNo.get(), salesperson = WM_SalPerNo.get();
  void restore() const {
    WM_ClerkNo.set(clerk);
    WM_SalPerNo.set(salesperson);
  }
};

void show_text(const char* text) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(static_cast<u16>(PrinterSelection.get() | PRN_OPERATOR | PRN_SCREEN));
  OutPutStr(text);
}

// Date and time of a moment as "YYMMDD" and "HHMMSS".
std::string yymmdd(const u8* t) {
  char s[8];
  std::snprintf(s, sizeof s, "%02u%02u%02u", TimeDateYear(t) % 100u, t[TD_MONTH] % 100u,
                t[TD_DAY] % 100u);
  return s;
}
std::string hhmmss(const u8* t) {
  char s[8];
  std::snprintf(s, sizeof s, "%02u%02u%02u", t[TD_HOUR] % 100u, t[TD_MINUTE] % 100u,
                t[TD_SECOND] % 100u);
  return s;
}

std::string digits(u32 n, int width) {
  char s[16];
  std::snprintf(s, sizeof s, "%0*u", width, static_cast<unsigned>(n));
  return s;
}

// The file number of format 2.
u32 format2_number() {
  if (FTP_date == 0 && (AM_FtpStoreLayout.get() & FTP_LAYOUT_NUMBERS) != 0) {
    const u32 next = UpdateFTP(13) + 1u;
    return next > FTP_SEQUENCE_MAX ? 1 : next;
  }
  return FTP_date > 1 ? UpdateFTP(12) : 0;
}

// Whether the store's newest record still has to go out: it holds sales and is open or not
// marked sent.
bool head_unsent() {
  FtpStoreHead h;
  if (FtpReadHead(h) == 0 || h.head == 0) return false;
  const u32 at = FtpRecordOffset(h.head);
  const u16 count = FtpReadU16(at + FTPREC_COUNT);
  return (count & FTPREC_EVENTS) != 0 &&
         (FtpReadU32(at + FTPREC_TIME) == 0 || (count & FTPREC_SENT) == 0);
}

// A file in `dir` (the template's folder part, "" or ending in "/"): the folder is cut so
// that the name fits its buffer; the file's own name stays whole.
std::string in_folder(std::string_view dir, const std::string& file) {
  const std::size_t room = FTP_NAME_SIZE - 1 > file.size() ? FTP_NAME_SIZE - 1 - file.size() : 0;
  if (dir.size() > room) dir = room >= 2 ? dir.substr(0, room - 1) : std::string_view();
  std::string name(dir);
  if (!name.empty() && name.back() != '/') name += '/';
  return name + file;
}

// Whether the file name of `report` is made by the "RU" rule (a report number entered, or a
// template without a name of 2 characters or more); such a file, and a week report whose
// template has no such name, take the report mode letter of the lock (X outside lock Z).
bool short_name(std::string_view t) {
  const auto slash = t.rfind('/');
  return t.size() - (slash == std::string_view::npos ? 0 : slash + 1) < 2;
}
bool ru_name(std::string_view t, u32 report, bool entered) {
  const bool week = in(report, WEEK_FIRST, WEEK_LAST);
  return (entered && in(report, 1, USER_LAST) && !week) || (!entered && !week && short_name(t));
}
bool lock_letter(std::string_view t, u32 report, bool entered) {
  return ru_name(t, report, entered) || (in(report, WEEK_FIRST, WEEK_LAST) && short_name(t));
}

}  // namespace

std::string FtpFileName(std::string_view t, u32 report, bool entered, char mode) {
  u8 now[TIMEDATE_SIZE];
  WM_NowTimeDate.store(now);
  u8 day[TIMEDATE_SIZE];
  std::memcpy(day, now, sizeof day);
  const int format = ftp_format();
  if (FTP_date > 1) MakeDate(FTP_date, day);
  const std::string_view base = t.substr(0, t.find('.'));
  const std::string_view ext = t.find('.') == std::string_view::npos ? "" : t.substr(t.find('.'));
  const std::string_view dir = t.substr(0, t.rfind('/') == std::string_view::npos ? 0 : t.rfind('/') + 1);
  const std::string date = yymmdd(format == 0 ? now : day), time = hhmmss(now);
  std::string name;
  if (entered && report == ONE_TRANSACTION) {
    name = std::string(base) + "_" + yymmdd(now) + "_" + time + std::string(ext);
  } else if (ru_name(t, report, entered)) {
    name = in_folder(dir, "RU" + std::string(1, mode) + digits(report % 1000, 3) + "_" +
                              yymmdd(now) + "_" + time + ".csv");
  } else if (entered && in(report, USER_LAST + 1, DATA_LAST)) {
    name = in_folder(dir, "D" + digits(report, 5) + "_" + yymmdd(now) + "_" + time + ".csv");
  } else if (in(report, WEEK_FIRST, WEEK_LAST)) {
    int year = TimeDateYear(now);
    const int week = GetWeekNumber(now);
    if (week > 100) --year;
    name = digits(static_cast<u32>(year), 4) + digits(static_cast<u32>(week % 100), 2) +
           std::string(TmMessage(MSG_FTP_TEMPLATE).substr(0, WEEK_NAME_CHARS)) + ".txt";
  } else {
    switch (format) {
      case 1: {
        std::string b;
        int commas = 0;
        for (char c : base) {
          if (c == ',' && ++commas >= 2) break;
          if (c != ',') b += c;
        }
        name = b + date + time + std::string(ext);
        break;
      }
      case 2: {
        u8 at[TIMEDATE_SIZE];
        std::memcpy(at, FTP_date > 1 ? day : now, sizeof at);
        if (FTP_date > 1) MakeDate(FTP_date, at);
        char hm[8];
        std::snprintf(hm, sizeof hm, "%02u%02u", at[TD_HOUR] % 100u, at[TD_MINUTE] % 100u);
        name = "d" + std::string(base.substr(0, FORMAT_2_BASE_CHARS)) + "_" +
               digits(Param(P_STORE) % 100u, 2) + digits(Param(P_REGISTER) % 100u, 2) + "_" +
               digits(format2_number() % 10000u, 4) + "_" + yymmdd(at) + hm + ".txt";
        break;
      }
      case 3:
      case 4:
      case 6:
        name = std::string(base) + "_20" + date + "_" + time + std::string(ext);
        break;
      case 5:
        name = std::string(base) + date + time + std::string(ext);
        break;
      case FORMAT_TRANSACTION_LINES:
        name = std::string(base) + "_20" + date + ".dat";
        break;
      case 8:
      case 9: {
        const u32 n = (FTP_date == 0 ? UpdateFTP(13) : UpdateFTP(15)) % 1000u;
        if (format == 8)
          name = "D" + std::string(t.substr(0, 7)) + "." + digits(n, 3);
        else
          name = std::string(t.substr(0, 7)) + digits(n, 3) + ".txt";
        break;
      }
      case 10:
        name = "TH_20" + date + ".txt";
        break;
      case FORMAT_DAYS:
        name = "H" + std::string(t.substr(0, std::min(t.find(' '), FORMAT_11_NAME_CHARS))) + "_20" +
               date + ".txt";
        break;
      default:
        name = std::string(base) + "_" + yymmdd(now) + "_" + time + std::string(ext);
        break;
    }
  }
  // The name buffer holds FTP_NAME_SIZE characters with its NUL: a longer name is cut.
  if (name.size() > FTP_NAME_SIZE - 1) name.resize(FTP_NAME_SIZE - 1);
  return name;
}

int FTP_ReportCheck() {
  const u8 lock = LockPosition.get();
  if ((lock != LOCK_P && lock != LOCK_Z) || !in(static_cast<u32>(ftp_format()), 1, FORMAT_LAST) ||
      (Param(P_FTP_REPORT1) == 0 && Param(P_FTP_REPORT2) == 0))
    return 0;
  const u32 n = entered_number();
  if (n == REPORT_STORE) {
    if (ftp_format() == FORMAT_DAYS && lock == LOCK_Z) {
      UpdateFTP(10);
      FTP_date = now_seconds() / DAY * DAY;
    } else {
      FTP_date = 1;
    }
    return 1;
  }
  if (n < DATE_FIRST) {
    FTP_date = 0;
    return 0;
  }
  // A date DDMMYY; one that names no day is refused.
  u8 t[TIMEDATE_SIZE] = {};
  const u32 d = n / 10000 % 100, m = n / 100 % 100, y = 2000 + n % 100;
  const bool leap = y % 4 == 0;
  if (n > 999999 || m < 1 || m > 12 || d < 1 || d > MONTHS[m - 1] + (m == 2 && leap ? 1u : 0u)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 1;
  }
  t[TD_DAY] = static_cast<u8>(d);
  t[TD_MONTH] = static_cast<u8>(m);
  SetTimeDateYear(t, static_cast<u16>(y));
  FTP_date = MakeSeconds(t);
  return 1;
}

int FTP_CMD_Repeat(int profile) {
  const bool entered = WM_MultiplyCount.get() != 0;
  u32 report = 0;
  if (entered) {
    report = entered_number();
    WM_MultiplyCount.set(0);
  } else {
    report = static_cast<u32>(report_of(profile));
    WM_ReportNo.set(static_cast<u8>(report));
  }
  if (!in(report, 1, DATA_LAST) && report != ONE_TRANSACTION) return 0;
  const int format = ftp_format();
  if (report == REPORT_STORE) {
    bool empty = false;
    if (format == 2 || format == 8 || format == 9 || format == FORMAT_DAYS)
      empty = FTP_date == 0 && (UpdateFTP(11) == 0 || !head_unsent());
    else {
      FtpStoreHead h;
      empty = FtpReadHead(h) == 0 || h.head == 0;
    }
    if (empty) {
      if (format != FORMAT_TRANSACTION_LINES && format != 10) show_text("Report Empty!");
      return 0;
    }
  }
  const std::string t(TmMessage(profile + TEMPLATE_RECORD));
  // The content is a Z (an upload of stored records marks them sent), except for the names
  // that take the lock's letter.
  const char mode = LockPosition.get() != LOCK_Z && lock_letter(t, report, entered) ? 'X' : 'Z';
  const std::string name = FtpFileName(t, report, entered, mode);
  u16 code = static_cast<u16>(FTP_SendCommand("TYPE", "I"));
  FTP_Error(code != 0 ? 1 : 0);
  if (code != REPLY_TYPE_OK) return 0;
  code = static_cast<u16>(Option(OPT_FTP_PASSIVE) ? FTP_CMD_Pasv() : FTP_CMD_Port());
  FTP_Error(code != 0 ? 1 : 0);
  if (code != REPLY_PASSIVE && code != REPLY_PORT_OK) return 0;
  code = static_cast<u16>(FTP_SendCommand("STOR", name.c_str()));
  FTP_Error(code != 0 ? 1 : 0);
  if (code != REPLY_STOR_OK && code != REPLY_STOR_OPEN) return 0;
  if (report != 299 && report != TRANSACTION_TOO && report != 393 && report != ONE_TRANSACTION)
    show_text(name.c_str());
  if (!Option(OPT_FTP_PASSIVE) && FTP_OpenDataSocket(1) == 0) {
    FTP_Error(0);
    return 0;
  }
  if (Option(OPT_BLOCK_MODE)) RW_BlockBuf(0, nullptr);
  {
    const u8 report_mode = WM_ReportMode.get();
    const u16 print_job = WM_PrintJob.get();
    PrinterSelectionGuard keep;
    FtpReportConfirm(false);
    FtpReportOutput = 1;
    if (report <= USER_LAST) {
      NetBufMarker(NET_JOB_END, 0);
      if (report == JOURNAL_REPORT) {
        GetRJournal(mode);
      } else {
        WM_ReportNo.set(static_cast<u8>(report));
        GetUserReport(mode, 'U');
      }
      NetBufMarker(NET_JOB_OPEN, 0);
    } else if (report == ONE_TRANSACTION || report == TRANSACTION_TOO) {
      if (TBufCount() != 0) {
        WM_RepSection.set(SECTION_TRANSACTION);
        WM_PrintJob.set(0);
        WM_ReportMode.set('X');
        TBufPrint(3, 0, PRN_EJOURNAL);
        if (Option(OPT_BLOCK_MODE)) {
          WM_ComLength.set(0);
          SendReportData();
        }
      }
    } else {
      ExportContent(report, mode);
    }
    FtpReportOutput = 0;
    WM_ReportMode.set(report_mode);
    WM_PrintJob.set(print_job);
  }
  code = static_cast<u16>(FTP_CloseData());
  FTP_Error(code != 0 ? 1 : 0);
  // The records the file holds count as sent only once the server has confirmed it.
  FtpReportConfirm(code == REPLY_DONE);
  return code == REPLY_DONE ? REPLY_DONE : 0;
}

int FTP_CMD_Stor(int profile) {
  const Staff staff;
  const int format = ftp_format();
  const bool stored_format = format == 2 || format == 8 || format == 9 || format == FORMAT_DAYS;
  const u32 report = stored_format && WM_MultiplyCount.get() == 0 ? static_cast<u32>(report_of(profile)) : 0;
  if (report != REPORT_STORE) return FTP_CMD_Repeat(profile) != 0 ? 1 : 0;
  FtpStoreHead h;
  if (FtpReadHead(h) == 0) return FTP_CMD_Repeat(profile) != 0 ? 1 : 0;
  const u16 capacity = AM_FtpStoreCount.get();
  const bool days = format == FORMAT_DAYS;
  const u32 walk_date = FTP_date;
  u32 wanted = FTP_date;
  bool sent_any = false;
  // Each restart of the day walk sends a day not sent before; a day whose records never get
  // their sent bit would be noted again for ever, so the restarts end at the capacity.
  for (u32 restarts = 0; restarts <= capacity; ++restarts) {
    u32 next_day = 0, last_day = 0;
    bool first_of_day = true;
    u16 n = h.tail == 0 ? 1 : h.tail;
    for (u32 steps = 0; steps < capacity; ++steps) {
      const u32 at = FtpRecordOffset(n);
      const u32 time = FtpReadU32(at + FTPREC_TIME);
      const u16 count = FtpReadU16(at + FTPREC_COUNT);
      bool send = false;
      if (wanted == 1) {
        send = time != 0 && (!days || first_of_day || time / DAY != last_day);
        if (send) {
          first_of_day = false;
          last_day = time / DAY;
        }
      } else if (wanted == 0) {
        // The closed records not sent yet; the open one goes in the final file.
        send = time != 0 && (count & FTPREC_SENT) == 0;
      } else if (time >= wanted && time < wanted + DAY) {
        send = !days || first_of_day;
        first_of_day = false;
      } else if (days && time != 0 && (count & FTPREC_SENT) == 0 && next_day == 0) {
        next_day = time / DAY * DAY;
      }
      if (send) {
        FTP_date = time;
        FTP_count = n;
        staff.restore();
        if (FTP_CMD_Repeat(profile) == 0) return 0;
        sent_any = true;
      }
      if (n == h.head) break;
      n = n >= capacity ? 1 : static_cast<u16>(n + 1);
    }
    if (days && next_day != 0 && wanted > 1) {
      wanted = next_day;
      FTP_date = next_day;
      continue;
    }
    break;
  }
  if (walk_date != 0) return 1;
  // The final file: the record still open (an empty store says so when nothing went out).
  FtpReadHead(h);
  const bool open = h.head != 0 && FtpReadU32(FtpRecordOffset(h.head) + FTPREC_TIME) == 0;
  if (sent_any && !(open && head_unsent())) return 1;
  FTP_date = 0;
  FTP_count = h.head;
  return FTP_CMD_Repeat(profile) != 0 ? 1 : 0;
}

void FTP_Transfer(u16 command) {
  FTP_date = 0;
  const int profile = command == 0 || command == 123 ? FTP_PROFILE_1 : FTP_PROFILE_2;
  FTP_cmd = command;
  const int format = ftp_format();
  if (command == 0 || command == 1) {
    WM_MultiplyCount.set(0);
    if (format == FORMAT_DAYS && report_of(profile) == static_cast<int>(REPORT_STORE)) {
      UpdateFTP(10);
      FTP_date = now_seconds() / DAY * DAY;
    }
  }
  if (command == ONE_TRANSACTION) {
    WM_MultiplyCount.set(1);
    Bcd n;
    DWordBcd(n, ONE_TRANSACTION);
    StoreBcd(WM_ItemQtyBcd.ptr(), n);
  }
  if ((command == 122 || command == 123) && WM_MultiplyCount.get() != 0) {
    if (FTP_ReportCheck() != 0) {
      if (PendingError(ErrorNumber.get()) != 0) {
        WM_MultiplyCount.set(0);
        return;
      }
      WM_MultiplyCount.set(0);
      command = command == 123 ? 0 : 1;
    } else if (entered_number() > NUMBER_LIMIT_OUTSIDE_P && LockPosition.get() != LOCK_P) {
      ErrorNumber.set(ERR_INVALID_FUNCTION);
      WM_MultiplyCount.set(0);
      return;
    }
  }
  PrinterSelectionGuard keep;
  if (command != ONE_TRANSACTION) {
    PrinterSelection.set(ExportSelection(0));
    WM_PrintJob.set(0);
    NetBufMarker(NET_JOB_OPEN, 0);
    if (StartPrinters(0) == 0) {
      NetBufMarker(NET_JOB_END, 0);
      PrinterSelection.set(0);
    }
  }
  const std::string server(TmMessage(profile));
  bool resolved = DNS_Query(FTP_CMD_SLOT, server.c_str()) != 0;
  if (!resolved) {
    // Without an address the connection would go to 0.0.0.0, the register itself.
    show_text("DNS ERROR");
  } else if (Option(OPT_FTP_PORT_STEP)) {
    const u32 next = FTP_port + 1u;
    FTP_port = next < FTP_BASE_PORT || next > FTP_PORT_LAST ? FTP_BASE_PORT : static_cast<u16>(next);
  } else {
    FTP_port = FTP_BASE_PORT;
  }
  if (resolved && FTP_Connect() != 0) {
    if (FTP_Login(profile) != 0) FTP_CMD_Stor(profile);
    // The data connection ends with the session whatever became of the files: a connection
    // left over from a refused or broken transfer would stand in for the next upload's.
    FTP_CloseDataSocket();
    FTP_Disconnect();
  }
  FtpReportOutput = 0;
  const u16 error = PendingError(ErrorNumber.get());
  if (error != 0) {
    if (command == ONE_TRANSACTION) {
      PrinterSelection.set(PRN_OPERATOR | PRN_SCREEN | PRN_EJOURNAL | PRN_JOURNAL);
      OutPutStr(std::string(TmError(error)).c_str());
    } else {
      show_text(std::string(TmError(error)).c_str());
    }
  }
  WM_MultiplyCount.set(0);
  if (command != ONE_TRANSACTION) {
    TicketEnd(0, PrinterSelection.get());
    StopPrinters(0);
    NetBufMarker(NET_JOB_END, 0);
    const u32 report = static_cast<u32>(report_of(profile));
    if ((command == 0 || command == 1) && report == REPORT_STORE && FTP_date == 0 &&
        (format == 1 || format == 2 || format == 3 || format == 6 || format == 8 || format == 9))
      UpdateFTP(10);
  }
  FTP_date = 0;
}

// start 0 (a report key): the report as the key asks it, then, in lock Z after user report 1
// without an error (or with 52 "EFT Not   Accepted"), the uploads. Start 122 or 123 (programs
// 122 and 123): the uploads alone; without the network error 6.
void FTP_Check(int start) {
  const Staff staff;
  if (start == 0) {
    if (UZ1_Macro() == 0) GetUserReport(0, 0);
    const u16 error = PendingError(ErrorNumber.get());
    if (LockPosition.get() != LOCK_Z || WM_ReportNo.get() != 1 ||
        (error != 0 && error != ERR_EFT_NOT_ACCEPTED))
      return;
  }
  if ((JNetStatus & JNET_LINK_UP) == 0) {
    if (start != 0) ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  if (start != 0) {
    FTP_Transfer(static_cast<u16>(start));
    return;
  }
  bool ran = false;
  for (const int command : {0, 1}) {
    if (report_of(command == 0 ? FTP_PROFILE_1 : FTP_PROFILE_2) == 0) continue;
    if (ran) {
      const u16 from = TimerRead();
      while (TimerCheck(from) < PROFILE_PAUSE_MS) CheckBackGround();
    }
    staff.restore();
    const u16 kept = ErrorNumber.get();
    ErrorNumber.set(0);
    FTP_Transfer(static_cast<u16>(command));
    if (kept != 0) ErrorNumber.set(kept);
    ran = true;
  }
  if (!ran) return;
  if (Option(OPT_CLERK_SIGN_OFF) && WM_ClerkSignOn.get() == 0) WM_ClerkNo.set(0);
  if (Option(OPT_SALPER_CLEAR)) WM_SalPerNo.set(0);
}
