// The lines that every report shares: the period, section and breakdown headings, the names
// of breakdown instances, the character lines, the register lines of a consolidated report
// and the text of a report record of the binary journal (see sreport.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/comm/comm.h"
#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/files/files.h"
#include "app/reports/reports.h"
#include "app/reports/sreport.h"

namespace {

// Sections up to 20 take consecutive messages from MSG_SECTION_FIRST, 21 to 24 a second run from
// MSG_GUEST_SECTION_FIRST, and 25 has a fixed text. The bounds in section_heading depend on these
// values.
constexpr int SECTION_PLUS = 4, SECTION_PLU_STOCK = 20, SECTION_CLERK_TIME = 25;
constexpr int SECTION_ROOM_TOTALS = 21, SECTION_ACCOUNT_ITEMS = 24;

constexpr int INFO_PERIOD = 1, INFO_NEW_ARTICLES = 10;
constexpr int LABEL_REGISTER = 98;
constexpr int REGISTER_LINE = 11;  // "Register", blanks and the number in 11 characters

constexpr u16 SEL_SCREEN = 4;
constexpr u16 STYLE_BITS = 0x0700;
// STYLE_INSTANCE is STYLE_TWO_NAMES plus the bit of SEL_SCREEN. That bit lies outside STYLE_BITS,
// so a later change of style leaves it set.
constexpr u16 STYLE_HEADING = 0x0100, STYLE_TWO_NAMES = 0x0200, STYLE_INSTANCE = 0x0204;
// These bits overlap STYLE_BITS: DOUBLE_WIDTH is the same bit as STYLE_HEADING, so CheckFontSize
// can take the heading style away again.
constexpr u16 DOUBLE_BITS = 0x0300, DOUBLE_WIDTH = 0x0100;
constexpr int NARROW_LINE = 15;  // a receipt line this short takes no double width
constexpr int CHAR_LINE = 80;    // longer than any printer's line

constexpr int ZONE_TIME = 3;
constexpr int POINTER_RECORD = 3;  // the field that marks a breakdown line in its record

constexpr u16 FIRST_FIXED_REPORT = 100;

const char* const kBreakdowns[] = {"Standard",    "Clerk",        "SalesPerson", "Time Zone",
                                   "Day of Week", "Day of Month", "Date to Date"};

// A line in the style `style` (the style bits of the selection replaced).
void styled_line(u16 style, const std::string& text, bool font_check) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(static_cast<u16>((PrinterSelection.get() & ~STYLE_BITS) | style));
  // CheckFontSize works on the selection just set, so it has to run after the set and before the
  // output.
  if (font_check) CheckFontSize();
  OutPutStr(text.c_str());
}

// The bounds of zone `instance` (1-count) of a table of `count` bounds and of the zone after
// it (the first zone's after the last); false when there is no such zone.
template <class Table>
bool zone_bounds(const Table& bounds, int count, int instance, u32& start, u32& next) {
  // A count of 0 rejects every instance here, so the remainder below never divides by zero.
  if (instance < 1 || instance > count) return false;
  start = bounds(instance - 1);
  // The remainter wraps the last zone round to the first: with 3 bounds, instance 3 starts at
  // bounds(2) and is followed by bounds(0). With a single bound, start and next are equal.
  next = bounds(instance % count);
  return true;
}

std::string zone_text(u16 value, int kind) {
  char text[8];
  GetAsciZone(text, value, kind);
  return text;
}

// The name of clerk or salesperson n; the current one and its working copy stay.
template <class Number, class Record, class Name>
std::string staff_name(const Number& number, const Record& record, const Name& name, int (*read)(),
                       int n) {
  // The read function works on the shared number and record, so both are saved first. The name is
  // copied into a string before they are put back, because the return value must not depend on the
  // restored record. A read that returns 0 gives an empty name.
  const u16 current = number.get();
  u8 copy[Record::size];
  record.store(copy);
  number.set(static_cast<u16>(n));
  std::string text = read() != 0 ? std::string(name.text()) : "";
  number.set(current);
  record.load(copy);
  return text;
}

// Days count from 1 while the texts count from 0, so day 1 takes text 0.
std::string weekday(u32 day) {
  return std::string(TmText(TextKind::Weekday, static_cast<int>(day) - 1));
}

// The text of breakdown instance `instance` and whether it names two weekdays.
std::string pointer_text(int breakdown, int instance, bool& two_names) {
  // Only the weekday case can set this to true; every other path leaves the text as a single name.
  two_names = false;
  u32 start = 0, next = 0;
  switch (breakdown) {
    case 1:
      return staff_name(WM_ClerkNo, WM_ClerkRec, WM_ClerkName, ReadClerk, instance);
    case 2:
      return staff_name(WM_SalPerNo, WM_SalPerRec, WM_SalPerName, ReadSalPer, instance);
    case 3: {
      // The configured count is capped at the size of the table, so a larger setting cannot index
      // past its end. The other zone cases do the same.
      const int count = std::min<int>(AM_TimeZoneCount.get(), AM_TimeZoneBound.count);
      auto bound = [](int i) { return AM_TimeZoneBound.get(static_cast<std::size_t>(i)); };
      if (!zone_bounds(bound, count, instance, start, next)) return "";
      return zone_text(static_cast<u16>(start), ZONE_TIME) + "-" +
             zone_text(static_cast<u16>(next), ZONE_TIME);
    }
    case 4: {
      const int count = std::min<int>(AM_WeekdayZoneCount.get(), AM_WeekdayZoneBound.size);
      auto bound = [](int i) { return AM_WeekdayZoneBound[static_cast<std::size_t>(i)]; };
      if (!zone_bounds(bound, count, instance, start, next)) return "";
      // The distance to the next zone's start is taken round the week, and adding 7 first keeps
      // the unsigned difference from wrapping. Start 7 and next 1 give 1, a one-day zone with one
      // name; start 6 and next 1 give 2, so both names appear.
      two_names = (next + 7 - start) % 7 != 1;
      return two_names ? weekday(start) + " -- " + weekday(next) : weekday(start);
    }
    case 5: {
      // With this option the instance is a level number and the month day bounds are not used.
      if (Option(OPT_DAY_ZONE_LEVEL)) {
        const u8 level = WM_LevelNo.get();
        const int levels = AM_LevelCount.get();
        // An instance above the level count reads the last level: 12 with 8 levels reads level 8.
        // The cap of 255 keeps the number within its u8 field.
        WM_LevelNo.set(static_cast<u8>(std::min(instance, std::min(levels, 255))));
        std::string name = ReadLevel() != 0 ? std::string(WM_LevelName.text()) : "";
        WM_LevelNo.set(level);
        return name;
      }
      const int count = std::min<int>(AM_MonthDayZoneCount.get(), AM_MonthDayZoneBound.size);
      auto bound = [](int i) { return AM_MonthDayZoneBound[static_cast<std::size_t>(i)]; };
      if (!zone_bounds(bound, count, instance, start, next)) return "";
      std::string text = "Day of Month " + std::to_string(start);
      // Start 31 and next 1 give 1, so only "Day of Month 31" is shown; start 10 and next 20 give
      // "Day of Month 10--20".
      if ((next + 31 - start) % 31 != 1) text += "--" + std::to_string(next);
      return text;
    }
    case 6: {
      const int count = std::min<int>(AM_DateZoneCount.get(), AM_DateZoneBound.count);
      auto bound = [](int i) { return AM_DateZoneBound.get(static_cast<std::size_t>(i)); };
      if (!zone_bounds(bound, count, instance, start, next)) return "";
      return zone_text(static_cast<u16>(start), 0) + "-" + zone_text(static_cast<u16>(next), 0);
    }
    default:
      return "";
  }
}

// The section's heading text; empty above section 25.
std::string section_heading(int section) {
  if (section <= SECTION_PLU_STOCK) return std::string(TmMessage(MSG_SECTION_FIRST + section));
  if (section >= SECTION_ROOM_TOTALS && section <= SECTION_ACCOUNT_ITEMS)
    return std::string(TmMessage(MSG_GUEST_SECTION_FIRST + (section - SECTION_ROOM_TOTALS)));
  if (section == SECTION_CLERK_TIME) return "Clerk Time Info";
  return "";
}

// The width is only a minimum: 42 in 4 digits becomes 0042, but a longer value would widen the
// field. Callers therefore reduce the value by a remainder first.
void put_digits(std::string& text, u32 value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*u", digits, value);
  text += buf;
}

}  // namespace

// Prints the headings whose bits are missing from done and returns done with their bits added;
// passing the result into the next call keeps them from being repeated. A given instance puts the
// breakdown heading before the period, otherwise it follows the section heading.
int PrintSectionText(int done) {
  const u16 flags = WM_RepFlags.get();
  const int breakdown = WM_RepDimension.get();
  const int instance = WM_RepRangeStart.get();
  const int section = WM_RepSection.get();
  const bool instance_given = (flags & REP_INSTANCE) != 0 && breakdown != 0;
  if (instance_given && (done & HEAD_BREAKDOWN) == 0) {
    {
      PrinterSelectionGuard keep;
      // This style applies to the two dashed lines. PrintPointer replaces the style bits for its
      // own text, but the bit outside STYLE_BITS stays on for it too.
      PrinterSelection.set(
          static_cast<u16>((PrinterSelection.get() & ~STYLE_BITS) | STYLE_INSTANCE));
      RepoCharLine('-');
      PrintPointer(breakdown, instance);
      RepoCharLine('-');
    }
    // Printed after the guard's block, so this line uses the caller's selection.
    RepoCharLine('=');
    done |= HEAD_BREAKDOWN;
  }
  if ((done & HEAD_PERIOD) == 0) {
    PrintPeriodPointer();
    RepoCharLine('-');
    done |= HEAD_PERIOD;
  }
  if ((done & HEAD_SECTION) == 0) {
    PrintSectionHeader(0);
    RepoCharLine('=');
    done |= HEAD_SECTION;
  }
  if (!instance_given && breakdown != 0 && (done & HEAD_BREAKDOWN) == 0) {
    RepoCharLine('-');
    PrintPointer(breakdown, instance);
    RepoCharLine('-');
    done |= HEAD_BREAKDOWN;
  }
  // The heading comes once, before the first record numbered above CheckPluIndex(0): if that
  // returns 500, record 501 brings it and record 500 does not. The index is queried only after the
  // cheaper tests have passed.
  if ((section == SECTION_PLUS || section == SECTION_PLU_STOCK) && AM_PluCodeLen.get() != 0 &&
      (done & HEAD_NEW_ARTICLES) == 0 && CheckPluIndex(2) != 0 &&
      WM_RepRecord.get() > CheckPluIndex(0)) {
    RepoCharLine('-');
    OutPutStr("New Articles");
    RepoCharLine('-');
    SendReportInfo(INFO_NEW_ARTICLES, "New Articles");
    done |= HEAD_NEW_ARTICLES;
  }
  return done;
}

// Message 0 means the heading of the current section in WM_RepSection; an empty text prints no
// line at all.
void PrintSectionHeader(int message) {
  const std::string text =
      message != 0 ? std::string(TmMessage(message)) : section_heading(WM_RepSection.get());
  if (text.empty()) return;
  styled_line(STYLE_HEADING, text, true);
}

void PrintPeriodPointer() {
  // The cap keeps the index within the seven entries of kBreakdowns. Periods are stored from 0 and
  // shown from 1, so period 0 with breakdown 3 reads "Period 1: Time Zone".
  const int breakdown = std::min<int>(WM_RepDimension.get(), 6);
  const std::string text =
      "Period " + std::to_string(WM_RepPeriod.get() + 1) + ": " + kBreakdowns[breakdown];
  {
    PrinterSelectionGuard keep;
    // The bit is added to the selection here, so the caller's style bits stay as they are.
    PrinterSelection.set(static_cast<u16>(PrinterSelection.get() | SEL_SCREEN));
    OutPutStr(text.c_str());
  }
  SendReportInfo(INFO_PERIOD, text.c_str());
}

// The text is printed in every case, and for a remote report it is also sent as a record. An
// instance without a zone still gives its line, with an empty text.
void PrintPointer(int breakdown, int instance) {
  bool two_names = false;
  const std::string text = pointer_text(breakdown, instance, two_names);
  styled_line(two_names ? STYLE_TWO_NAMES : STYLE_HEADING, text, false);
  if (IsRemoteReport() == 0) return;
  // The breakdown line as a record of its own: 0, breakdown + 1, instance, 0, 3, the text.
  WM_ComLength.set(0);
  CopyWordComBuf(0);
  CopyWordComBuf(static_cast<u16>(breakdown + 1));
  CopyWordComBuf(static_cast<u16>(instance));
  CopyWordComBuf(0);
  CopyWordComBuf(POINTER_RECORD);
  CopyStrComBuf(text.c_str());
  SendReportData();
}

void RepoCharLine(char ch) {
  if (Option(OPT_REPORT_NO_CHAR_LINES)) return;
  const std::string line(CHAR_LINE, ch);
  OutPutStr(line.c_str());
}

// Changes the shared selection and does not restore it, so a caller that needs the old one holds a
// guard, as styled_line does. The single-size option clears both double bits; a narrow line clears
// only the width bit, turning 0x0300 into 0x0200.
void CheckFontSize() {
  u16 sel = PrinterSelection.get();
  if (Option(OPT_REPORT_SINGLE_SIZE))
    sel &= static_cast<u16>(~DOUBLE_BITS);
  else if (GetPrintLength(Param(P_RECEIPT_TYPE), (sel >> 8) & 0x0F) <= NARROW_LINE)
    sel &= static_cast<u16>(~DOUBLE_WIDTH);
  PrinterSelection.set(sel);
}

void PrintMc(int info, int reg) {
  // The label is cut or padded to exactly 11 characters, so the digits can be written over its
  // last two places. Register 7 fills only the last one, 12 fills both, and 112 shows 12.
  std::string line(TmLabel(LABEL_REGISTER).substr(0, REGISTER_LINE));
  line.resize(REGISTER_LINE, ' ');
  if (reg >= 10) line[REGISTER_LINE - 2] = static_cast<char>('0' + reg / 10 % 10);
  line[REGISTER_LINE - 1] = static_cast<char>('0' + reg % 10);
  OutPutStr(line.c_str());
  // The register line goes to the link with the register number in front.
  if (info != 0) SendReportInfo(info, (std::string(1, static_cast<char>(reg)) + line).c_str());
}

// The buffer needs 8 bytes. A time holds hours times 100 plus minutes, so 905 gives "9:05"; in the
// other form the last two digits come first, so 1225 gives "25/12".
void GetAsciZone(char* out, u16 value, int kind) {
  if (kind == ZONE_TIME)
    std::snprintf(out, 8, "%u:%02u", value / 100u % 100u, value % 100u);
  else
    std::snprintf(out, 8, "%u/%u", value % 100u, value / 100u % 100u);
}

// Expects the journal record in WM_ScratchRecord. With only the reset flag set, number 7, counter
// 123 and user counter 5, the text is "KLUZ0007:000123-0005" when both counter options are off,
// and "KLUZ0007:0005" with OPT_USER_REPORT_COUNTERS on.
void ReportBInfo(char* out) {
  const u8* rec = WM_ScratchRecord.ptr();
  const u8 flags = TRec_InfoFlags.get(rec);
  const u16 number = TRec_InfoSection.get(rec);
  const u16 user_counter = TRec_InfoUserCounter.get(rec);
  const u32 counter = TRec_InfoCounter.get(rec);
  std::string text;
  text += (flags & TREC_INFO_REMOTE) != 0 ? 'C' : 'K';
  text += (flags & TREC_INFO_CONSOLIDATED) != 0 ? 'N' : 'L';
  text += (flags & TREC_INFO_SYSTEM) != 0 ? 'S' : 'U';
  // The reset flag wins over TREC_INFO_MODE_C when both are set.
  text += (flags & TREC_INFO_RESET) != 0 ? 'Z' : (flags & TREC_INFO_MODE_C) != 0 ? 'C' : 'X';
  put_digits(text, number % 10000, 4);
  text += ':';
  // System reports and numbers from 100 up show the counter alone, whatever the user counter
  // options say.
  if ((flags & TREC_INFO_SYSTEM) != 0 || number >= FIRST_FIXED_REPORT) {
    put_digits(text, counter % 1000000, 6);
  } else if (!Option(OPT_USER_REPORT_COUNTERS)) {
    put_digits(text, counter % 1000000, 6);
    if (!Option(OPT_NO_USER_COUNTER)) {
      text += '-';
      put_digits(text, user_counter % 10000, 4);
    }
  } else {
    put_digits(text, user_counter % 10000, 4);
  }
  if (out == nullptr) {
    OutPutStr(text.c_str());
    return;
  }
  // The buffer must hold REPORT_INFO_TEXT bytes. The copy includes the terminator when it fits,
  // and the last byte is zeroed to end a text that was cut.
  std::memcpy(out, text.c_str(), std::min<std::size_t>(text.size() + 1, REPORT_INFO_TEXT));
  out[REPORT_INFO_TEXT - 1] = 0;
}
