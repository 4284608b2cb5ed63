// USB export and backup: a report or a data file of the PC link written as a CSV file on the
// USB stick, and the backup and restore of the register's files through the stick's slots.
//
// Export numbers: 1-235 a user report, 236-10000 a data file of the PC link, 10001-19999
// system report n - 10000, 108 the tax-audit journal export (a folder of its own). The file
// is named by kind, number, lock and the register's clock: "RUZ012_240305_140709.csv".
#include "app/core/usb.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/comm/comdispatch.h"
#include "app/comm/comrecord.h"
#include "app/comm/netprint.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/output/crt.h"
#include "app/output/print.h"
#include "app/reports/reports.h"

u16 USB_Status = 0;

namespace {

constexpr u32 EXPORT_FIRST = 1, EXPORT_LAST = 19999;
constexpr u32 USER_LAST = 235, DATA_FILE_LAST = 10000, SYSTEM_BASE = 10000;
constexpr u32 SYSTEM_FIRST = 10001;
constexpr u32 DEFAULT_EXPORT = 101;
constexpr u32 TAX_AUDIT = 108;
constexpr u32 NUMBER_LIMIT_OUTSIDE_P = 255;
// Reports whose run from the report key exports itself; 106 exports as 105.
constexpr u32 REPORT_EXPORT = 105, REPORT_EXPORT_TOO = 106;
// Exports of these numbers leave the electronic journal out of the output.
constexpr u32 NO_JOURNAL_FIRST = 101, NO_JOURNAL_LAST = 104;
constexpr int REMOTE_PORT_ABOVE = 9;  // printer ports above this belong to other registers
constexpr u16 TO_FILE = 4;  // PrinterSelection bit of the export's own lines
constexpr u8 JOURNAL_SLOTS_ON = 1;
constexpr int LIST_RESTORE = 205, LIST_BACKUP = 206;
constexpr int MODE_RESTORE = 7, MODE_BACKUP = 8;
constexpr int SLOT_UPDATE = 99;
constexpr u16 BUZZ = 20;
constexpr std::size_t NAME_SIZE = 40;

bool in(u32 v, u32 first, u32 last) {
  return v >= first && v <= last;
}

char mode_letter() {
  return LockPosition.get() == LOCK_Z ? 'Z' : 'X';
}

// The export's number: the multiply-key entry, else P130 (101 when 0).
u32 export_number() {
  if (WM_MultiplyCount.get() != 0) return BcdDWord(LoadBcd(WM_ItemQtyBcd));
  const u32 n = Param(P_USB_MODE);
  return n == 0 ? DEFAULT_EXPORT : n;
}

// The automatic export after the report key: the number to export, or 0 when the report
// that just ran has no export.
u32 automatic_export() {
  if (WM_EntryLen.get() == 0) return 0;
  const u32 report = WM_EntryNumber.get();
  if (report == REPORT_EXPORT || report == REPORT_EXPORT_TOO) {
    if (Param(P_DEST13_TYPE) != 0 && Param(P_DEST13_PORT) != 0) return 0;
    return export_number();
  }
  if (report == TAX_AUDIT) {
    if (!Option(OPT_TAX_AUDIT_EXPORT) && !Option(OPT_TAX_AUDIT_USB)) return 0;
    if (AM_EJournalSlots.get() == 0 || (AM_EJournalOptions.get() & JOURNAL_SLOTS_ON) == 0) return 0;
    return TAX_AUDIT;
  }
  return 0;
}

// The data file n of the PC link, sent as its download would be.
void download_file(u32 n) {
  char request[32];
  const int length = std::snprintf(request, sizeof request, "D%u;", static_cast<unsigned>(n));
  std::memcpy(WM_ComData.ptr(), request, static_cast<std::size_t>(length));
  WM_ComData[length] = 0;
  ProcessDownLoad();
}

void print_line(std::string_view text) {
  const std::string line(text);
  OutPutStr(line.c_str());
}

}  // namespace

u16 ExportSelection(u32 n) {
  u16 sel = GetSysRepOutFlag();
  const int rport = Param(P_RECEIPT_PORT), jport = Param(P_JOURNAL_PORT);
  if (rport > REMOTE_PORT_ABOVE && jport > REMOTE_PORT_ABOVE &&
      (rport != jport || Param(P_RECEIPT_TYPE) != Param(P_JOURNAL_TYPE)))
    sel = static_cast<u16>(sel & ~PRN_JOURNAL);
  if (in(n, NO_JOURNAL_FIRST, NO_JOURNAL_LAST)) sel = static_cast<u16>(sel & ~PRN_EJOURNAL);
  return sel;
}

void Add_Date(char* text) {
  u8 now[TIMEDATE_SIZE];
  WM_NowTimeDate.store(now);
  std::snprintf(text, 15, "_%02u%02u%02u_%02u%02u%02u", TimeDateYear(now) % 100u,
                now[TD_MONTH] % 100u, now[TD_DAY] % 100u, now[TD_HOUR] % 100u,
                now[TD_MINUTE] % 100u, now[TD_SECOND] % 100u);
}

std::string USB_FileName(u32 n, char letter) {
  char name[NAME_SIZE] = {};
  if (n <= USER_LAST)
    std::snprintf(name, sizeof name, "RU%c%03u", letter, static_cast<unsigned>(n % 1000));
  else if (n <= DATA_FILE_LAST)
    std::snprintf(name, sizeof name, "D%05u", static_cast<unsigned>(n));
  else
    std::snprintf(name, sizeof name, "S%c%04u", letter, static_cast<unsigned>(n % SYSTEM_BASE));
  Add_Date(name + std::strlen(name));
  return std::string(name) + ".csv";
}

void ExportContent(u32 n, char letter) {
  if (n <= USER_LAST) {
    WM_ReportNo.set(static_cast<u8>(n));
    GetUserReport(letter, 'U');
  } else if (n <= DATA_FILE_LAST) {
    download_file(n);
  } else {
    WM_EntryNumber.set(n % SYSTEM_BASE);
    GetSysReport(letter);
  }
  WM_ReportMode.set(0);
}

// Writes export n to the stick: the file named after it (the tax-audit export in a folder
// of its own), its name as the first line, then the report's or the data file's lines.
// Error 65 when the file cannot be made; the output's selection is restored.
void USB_Store(u32 n) {
  const char letter = mode_letter();
  const std::string name = n == TAX_AUDIT ? std::string(1, '\x01') : USB_FileName(n, letter);
  if (USB_Open(name.c_str(), 0) == 0) {
    ErrorNumber.set(ERR_FILE_WRITE);
    return;
  }
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>(PrinterSelection.get() | TO_FILE));
    if (n != TAX_AUDIT) {
      const std::string first = name + "\r\n";
      if (USB_Write(first.data(), static_cast<int>(first.size())) != static_cast<int>(first.size()))
        ErrorNumber.set(ERR_FILE_WRITE);
    }
    if (Option(OPT_BLOCK_MODE)) RW_BlockBuf(0, nullptr);  // the file starts with an empty block
    if (PendingError(ErrorNumber.get()) == 0) ExportContent(n, letter);
  }
  USB_Close();
}

void PrintBytesWritten() {
  char text[24];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(BytesWritten));
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_OPERATOR);
  OutPutStr(text);
}

int USB_Command(int n) {
  u32 number = 0;
  if (n == 0) {
    number = automatic_export();
    if (number == 0) return 0;
  } else {
    number = export_number();
  }
  if (USB_Copy(0, 0) != 0) {
    ErrorNumber.set(ERR_NO_USB_STICK);
    WM_MultiplyCount.set(0);
    return 1;
  }
  if (n != 0 && number > NUMBER_LIMIT_OUTSIDE_P && LockPosition.get() != LOCK_P &&
      !in(number, SYSTEM_FIRST, EXPORT_LAST)) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    WM_MultiplyCount.set(0);
    return 1;
  }
  if (!in(number, EXPORT_FIRST, EXPORT_LAST)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    WM_MultiplyCount.set(0);
    return 1;
  }
  WM_MultiplyCount.set(0);
  PrinterSelectionGuard keep;
  PrinterSelection.set(ExportSelection(number));
  NetBufMarker(NET_JOB_OPEN, 0);
  const bool started = StartPrinters(0) != 0;
  if (!started) PrinterSelection.set(0);  // nothing is printed, the export still runs
  USB_Status = static_cast<u16>(USB_Status | 1);
  USB_Store(number);
  USB_Status = static_cast<u16>(USB_Status & ~1);
  const u16 error = PendingError(ErrorNumber.get());
  if (started) {
    print_line(error != 0 ? TmError(error) : TmMessage(PROMPT_FINISHED - 1));
    TicketEnd(1, PrinterSelection.get());
    StopPrinters(1);
  }
  NetBufMarker(NET_JOB_END, 0);
  if (error == 0) DisplayMessage(0, PROMPT_FINISHED);
  return 1;
}

int POS_RW_USB(int mode, int slot) {
  if (mode == 0) {
    if (slot != LIST_RESTORE && slot != LIST_BACKUP) return 0;
    CrtMenu(slot == LIST_RESTORE ? MODE_RESTORE : MODE_BACKUP, 0);
    return 1;
  }
  if (mode != MODE_RESTORE && mode != MODE_BACKUP) return 0;
  if (USB_Copy(0, 0) != 0) {
    ErrorNumber.set(ERR_NO_USB_STICK);
    return 1;
  }
  if (mode == MODE_RESTORE && slot >= 2 && slot <= 5 && CIS_LastDate(1) != 0) {
    ErrorNumber.set(ERR_TRANS_PENDING);
    return 1;
  }
  // A restore reloads the work memory: the lock is taken before.
  const bool in_p = LockPosition.get() == LOCK_P;
  print_line(TmMessage(mode == MODE_RESTORE ? MSG_USB_READ : MSG_USB_WRITE));
  const int result = USB_Copy(mode, slot);
  switch (result) {
    case 0:
      print_line(TmMessage(PROMPT_FINISHED - 1));
      break;
    case 1:
      ErrorNumber.set(ERR_NO_USB_STICK);
      break;
    case 2:
      ErrorNumber.set(ERR_NO_FILES);
      break;
    default:
      ErrorNumber.set(ERR_FILE_WRITE);
      break;
  }
  Buzzer(BUZZ);
  if (slot != SLOT_UPDATE) ExitProgramming();
  if (result == 0 && mode == MODE_RESTORE && slot == SLOT_UPDATE && in_p) HW_Exit(0);
  return 1;
}
