// Time records and time lines: the first and last sale of every report period, clerk and
// salesperson, kept in the data memory and printed on reports, and the one-line time stamps
// (time in, time out, first and last sale, last Z, pickup and delivery) of tickets, guest
// checks, kitchen tickets and reports.
//
// Stored formats (data memory, file formats), every time a u32 of seconds since 2000 (0 none):
// - the last 12 bytes of each user-report record (program file 30, AM_ReportTimes bit 0):
//   first sale, last sale, the last reset (Z);
// - the last 32 bytes of each clerk record (AM_ClerkOption bit 5) and of each salesperson
//   record (AM_SalPerOption bit 2): four pairs of first and last sale, one per report period.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/timer.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/files/clerk.h"
#include "app/files/salper.h"
#include "app/output/kitchen.h"
#include "app/output/logo.h"
#include "app/reports/sreport.h"

namespace {

constexpr u32 PERIOD_TIMES = 12;  // first, last, reset
constexpr u32 STAFF_TIMES = 32;   // 4 pairs of first and last
constexpr u32 PERIODS = 4;
constexpr int CAP_TIME_IN = 90, CAP_TIME_OUT = 91, CAP_FIRST_SALE = 93, CAP_PICKUP = 111;
constexpr u16 STYLE_WIDE = 0x100, STYLE_HIGH = 0x200;
constexpr int WIDE_LINE = 40, FULL_DATE_LINE = 32;
constexpr int BARCODE_TIME_IN = 0;
constexpr u8 PRINT_RIGHT_TO_LEFT = 0x01;  // WM_PrintFlags bit 0
constexpr int LINE = 64;

u32 now_seconds() {
  return MakeSeconds(WM_NowTimeDate.ptr());
}

// The data-memory place of the period times of user-report record `index` (0-based); false
// when the file is absent, its records are shorter than the times or it leaves the memory.
bool period_place(u32 index, u32& at) {
  const u32 count = AM_ReportCount.get(), size = AM_ReportRecSize.get();
  const u32 base = FileBaseOf(USER_REPORT_PROGRAM_FILE);
  if (base == 0 || index >= count || size < PERIOD_TIMES) return false;
  if (std::uint64_t{base} + std::uint64_t{count} * size > DATA_MEM_SIZE) return false;
  at = base + size * (index + 1) - PERIOD_TIMES;
  return true;
}

// The place of the sale times of record n of a clerk or salesperson file: the last 32 bytes
// of the record. false for n 0, above the count, a file the framework refuses or records
// shorter than the block (then nothing may be read or written: the bytes around belong to
// other records or files).
bool staff_place(const RecordFile& f, u32 n, u32& at) {
  if (n == 0 || n > RecordCount(f) || RecordStride(f) < STAFF_TIMES) return false;
  KeepRecord keep(f);
  SetCurrentRecord(f, n);
  DataOffsetGuard guard;
  if (GetRecordOffset(f) == 0) return false;
  at = DataOffset + RecordStride(f) - STAFF_TIMES;
  return true;
}

void read_times(u32 at, u32* t, u32 count) {
  DataOffsetGuard guard;
  DataOffset = at;
  for (u32 i = 0; i < count; ++i) t[i] = ReadDataU32();
}

void write_times(u32 at, const u32* t, u32 count) {
  DataOffsetGuard guard;
  DataOffset = at;
  for (u32 i = 0; i < count; ++i) WriteDataU32(t[i]);
}

void stamp(u32& first, u32& last, u32 now) {
  if (first == 0) first = now;
  last = now;
}

struct Staff {
  const RecordFile& file;
  bool enabled;
  u16 current;
};

Staff staff_of(int clerk) {
  if (clerk != 0)
    return {ClerkFile,
            (AM_ClerkOption.get() & CLERK_OPT_SALE_TIMES) != 0 && AM_ClerkCount.get() != 0,
            WM_ClerkNo.get()};
  return {SalPerFile,
          (AM_SalPerOption.get() & SALPER_OPT_SALE_TIMES) != 0 && AM_SalPerCount.get() != 0,
          WM_SalPerNo.get()};
}

// Op 0 on a clerk or salesperson: every pair of the current one's block stamped.
void record_staff(const Staff& s, u32 now) {
  u32 at = 0;
  if (!s.enabled || !staff_place(s.file, s.current, at)) return;
  u32 t[2 * PERIODS];
  read_times(at, t, 2 * PERIODS);
  for (u32 p = 0; p < PERIODS; ++p) stamp(t[2 * p], t[2 * p + 1], now);
  write_times(at, t, 2 * PERIODS);
}

// The first, last and reset lines and the closing rule; see TransactionTime.
void print_times(int op, u32 first, u32 last, u32 reset) {
  if (first != 0) PrintInOutTime(5, first);
  if (last != 0) PrintInOutTime(6, last);
  if (last == 0 && first <= 1 && op != 10) return;
  if (reset != 0) PrintInOutTime(7, reset);
  RepoCharLine('-');
}

int report_period() {
  u32 at = 0;
  if (!period_place(WM_ReportNo.get() - 1u, at)) return 1;
  u32 t[3];
  read_times(at, t, 3);
  if ((WM_RepFlags.get() & REP_MODE_C) != 0) {
    print_times(10, 0, 0, 0);
  } else {
    print_times(10, t[0], t[1], t[2]);
  }
  return 1;
}

// Ops 11, 12, 21 and 22 on the selected clerk or salesperson.
int report_staff(int op, const Staff& s) {
  if (!s.enabled) return 1;
  u32 at = 0;
  if (!staff_place(s.file, WM_RepRangeStart.get(), at)) return op > 20 ? 0 : 1;
  u32 t[2 * PERIODS];
  read_times(at, t, 2 * PERIODS);
  const u32 p = std::min<u32>(WM_RepPeriod.get(), PERIODS - 1);
  if (op > 20) return t[2 * p] != 0 ? 1 : 0;
  const u16 flags = WM_RepFlags.get();
  u32 first = 0, last = 0;
  if ((flags & REP_MODE_C) == 0) {
    first = t[2 * p];
    last = t[2 * p + 1];
  }
  if ((flags & (REP_Z | REP_MODE_C)) != 0) {
    t[2 * p] = 0;
    t[2 * p + 1] = 0;
    write_times(at, t, 2 * PERIODS);
  }
  print_times(op, first, last, 0);
  return 1;
}

// Characters per line of a printer type; a type that names no printer does not count.
bool printers_at_least(int columns) {
  for (int type : {Param(P_RECEIPT_TYPE), Param(P_JOURNAL_TYPE)}) {
    const int width = GetPrintLength(type, 0);
    if (width != 0 && width < columns) return false;
  }
  return true;
}

void two_digits(char* at, unsigned v) {
  at[0] = static_cast<char>('0' + v / 10 % 10);
  at[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

// op 0 a sale now: the period records, the current clerk's and salesperson's blocks; 1 the
// reset of the current user report's period record; 2 every user report's period record
// emptied (first, last sale and last reset 0: the memory reset); 10, 11 and 12 the report lines of the
// period record, the selected clerk (WM_RepRangeStart) and the selected salesperson; 21 and
// 22 whether that clerk or salesperson has a first sale in the report period. Result 1, or
// the answer of 21 and 22 (0 for a number that names no record).
int TransactionTime(int op) {
  const bool periods = (AM_ReportTimes.get() & REPORT_SALE_TIMES) != 0 && AM_ReportCount.get() != 0;
  const Staff clerk = staff_of(1), salper = staff_of(0);
  if (!periods && !clerk.enabled && !salper.enabled) return 1;
  const u32 now = op < 10 ? now_seconds() : 0;
  switch (op) {
    case 0: {
      for (u32 i = 0; periods && i < AM_ReportCount.get(); ++i) {
        u32 at = 0, t[3];
        if (!period_place(i, at)) break;
        read_times(at, t, 3);
        stamp(t[0], t[1], now);
        write_times(at, t, 2);
      }
      record_staff(clerk, now);
      record_staff(salper, now);
      return 1;
    }
    case 1: {
      u32 at = 0;
      if (!periods || !period_place(WM_ReportNo.get() - 1u, at)) return 1;
      const u32 t[3] = {0, 0, now};
      write_times(at, t, 3);
      return 1;
    }
    case 2: {
      const u32 none[3] = {0, 0, 0};
      for (u32 i = 0, at = 0; periods && period_place(i, at); ++i) write_times(at, none, 3);
      return 1;
    }
    case 10:
      return periods ? report_period() : 1;
    case 11:
    case 21:
      return report_staff(op, clerk);
    case 12:
    case 22:
      return report_staff(op, salper);
    default:
      return 1;
  }
}

// kind 0-15 (plus 100: with the seconds): see the table in timer.h. The line is printed on
// PrinterSelection (kinds 12 and 13 on the kitchen printer in work, 14 and 15 only into the
// PC-link record); PrinterSelection is as before afterwards.
void PrintInOutTime(int kind, u32 seconds) {
  const bool with_seconds = kind > 99;
  if (with_seconds) kind -= 100;
  if (kind < 0 || kind > 15) return;
  if (kind == 4) {
    PrintHours(1, seconds);
    return;
  }
  PrinterSelectionGuard keep;
  int caption = CAP_TIME_IN;
  if (kind == 3) caption = CAP_TIME_OUT;
  if (kind >= 5 && kind <= 7) caption = CAP_FIRST_SALE + kind - 5;
  if (kind >= 10) caption = CAP_PICKUP + (kind & 1);
  const std::string name(TmCaption(caption));
  u8 td[TIMEDATE_SIZE];
  MakeDate(seconds, td);

  if (kind >= 5 && kind <= 7 && WM_ReportMode.get() != 0) {
    SetupComHeader(99);
    CopyWordComBuf(static_cast<u16>(kind - 4));
    CopyStrComBuf(name.c_str());
    CopyEmptyComBuf();
    PrintSignTime(2, seconds);
    if (PrinterSelection.get() == 0) return;
  }
  if (kind == 0) {
    u16 sel = static_cast<u16>(PrinterSelection.get() | STYLE_WIDE | STYLE_HIGH);
    if (!printers_at_least(WIDE_LINE)) sel = static_cast<u16>(sel & ~STYLE_WIDE);
    PrinterSelection.set(sel);
  }

  char line[LINE + 1];
  std::memset(line, ' ', LINE);
  line[LINE] = 0;
  std::memcpy(line, name.data(), std::min<std::size_t>(name.size(), 16));
  const bool rtl = Option(OPT_RIGHT_TO_LEFT) || Option(OPT_RIGHT_TO_LEFT_TEXT);
  if (rtl) ConvertEntry2Arab(line, 16, 0);
  int at = 9;
  const bool wide = printers_at_least(FULL_DATE_LINE);
  if ((kind >= 5 && kind <= 7) || kind == 10 || kind == 11) at = wide ? 16 : 4;
  if ((kind == 10 || kind == 11) && wide) {
    const std::string_view day = TmText(TextKind::Weekday, td[TD_WEEKDAY]);
    line[8] = ' ';
    std::memcpy(line + 9, day.data(), std::min<std::size_t>(day.size(), 6));
    line[15] = ' ';
  }
  const bool month_first = Option(OPT_MONTH_FIRST) != 0;
  two_digits(line + at, month_first ? td[TD_MONTH] : td[TD_DAY]);
  line[at + 2] = '-';
  two_digits(line + at + 3, month_first ? td[TD_DAY] : td[TD_MONTH]);
  at += 5;
  if (kind >= 5 && kind <= 7) {
    const unsigned year = TimeDateYear(td);
    line[at++] = '-';
    if (!Option(OPT_TWO_DIGIT_YEAR)) {
      two_digits(line + at, year / 100);
      at += 2;
    }
    two_digits(line + at, year % 100);
    at += 2;
  }
  line[at++] = ' ';
  two_digits(line + at, td[TD_HOUR]);
  line[at + 2] = ':';
  two_digits(line + at + 3, td[TD_MINUTE]);
  at += 5;
  if (with_seconds) {
    line[at] = ':';
    two_digits(line + at + 1, td[TD_SECOND]);
    at += 3;
  }
  line[at] = 0;

  const u8 flags = WM_PrintFlags.get();
  if (rtl) WM_PrintFlags.set(static_cast<u8>(flags | PRINT_RIGHT_TO_LEFT));
  if (kind == 12 || kind == 13)
    PrintKPLine(WM_KpLineFlags.get(), line);
  else if (kind == 14 || kind == 15)
    CopyStrComBuf(line);
  else
    OutPutStr(line);
  if (rtl) WM_PrintFlags.set(flags);

  if (kind == 0 && Param(P_TIME_CODE_PREFIX) != 0) {
    char code[24];
    const unsigned first = month_first ? td[TD_MONTH] : td[TD_DAY];
    const unsigned second = month_first ? td[TD_DAY] : td[TD_MONTH];
    std::snprintf(code, sizeof code, "%02u%02u%02u%02u%02u%02u", Param(P_TIME_CODE_PREFIX) % 100u,
                  TimeDateYear(td) % 100u, first, second, static_cast<unsigned>(td[TD_HOUR]),
                  static_cast<unsigned>(td[TD_MINUTE]));
    PrintBarcode(BARCODE_TIME_IN, PrinterSelection.get(), code);
  }
}
