// The endorsement file (program file 38): short blocks of text lines printed at fixed places
// of a ticket when the sale has chosen an endorsement number, and the texts of the
// information windows, which may be shown only while a drawer's total is above a limit.
//
// Stored record (data memory, file format; base of file 38, AM 1994; count AM 3523, record
// size AM 3525, line text length AM 3527 (at most 40), lines AM 3528): a u16 output mask
// (PrinterSelection bits), then line i at 2 + 41 x (i - 1): its text (0-terminated when
// shorter than the line length) and one style byte (print style 0-7) behind the text.
// Window kind k of the information record (P142) uses lines 3k + 1 to 3k + 3; for kind 2
// the first line is a limit rule "drawer;limit;message" (the limit a whole amount in the
// smallest currency unit).
#include "app/files/endorse.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "app/comm/program.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/recfile.h"
#include "app/files/files.h"
#include "app/output/message.h"
#include "app/output/print.h"
#include "app/reports/sreport.h"
#include "app/reports/totals.h"

namespace {

constexpr u8 ENDORSE_LABEL = 37;  // "Endorse"
constexpr u32 LINE_PITCH = 41;    // the lines lie this far apart
constexpr u32 LINE_MAX = 40;      // the longest line text
constexpr u32 MASK_SIZE = 2;
constexpr u16 VALIDATION = 0x1000 | 0x2000;  // validation outputs: the lines go to the slip
constexpr int SLIP_DEST = 2;
constexpr int DRAWER_SECTION = 7;
constexpr u32 WINDOW_CHARS = 25;  // a window line
constexpr u16 INFO_BUZZ_MS = 500;
constexpr int WINDOW_START = 5, WINDOW_OTHER = 6;  // message-window kinds
constexpr int FIRST_LINE_FIELD = 3;                // programming: text line 1
constexpr int REPORT_WINDOW = 1;                   // the window shown before reports

u32 line_length() {
  return std::min<u32>(AM_EndorseLineLen.get(), LINE_MAX);
}
u32 record_size() {
  return AM_EndorseSize.get();
}
u32 base() {
  return AM_FileBase.get(static_cast<u32>(FILE_ENDORSEMENTS - FIRST_FILE_NUMBER));
}
std::uint64_t data_limit() {
  const u32 used = AM_DataMemSize.get();
  return used != 0 && used < DATA_MEM_SIZE ? used : DATA_MEM_SIZE;
}

// The records that lie whole inside the data memory; 0 when the file has none.
u32 record_count() {
  const u32 size = record_size();
  const u32 count = AM_EndorseCount.get();
  if (count == 0 || size < MASK_SIZE || base() == 0) return 0;
  const std::uint64_t room = data_limit() > base() ? data_limit() - base() : 0;
  return static_cast<u32>(std::min<std::uint64_t>(count, room / size));
}

// The lines of a record that fit its size (text and style byte).
u32 line_count() {
  const u32 size = record_size(), length = line_length();
  u32 lines = AM_EndorseLines.get();
  while (lines > 0 && MASK_SIZE + LINE_PITCH * (lines - 1) + length + 1 > size) --lines;
  return lines;
}

u32 record_at(u32 n) {
  return base() + record_size() * (n - 1);
}

}  // namespace

int EndorseRecordCount() {
  return static_cast<int>(record_count());
}

int EndorseLineCount() {
  return static_cast<int>(line_count());
}

u16 ReadEndorseMask(u32 n) {
  if (n == 0 || n > record_count()) return 0;
  const u32 saved = DataOffset;
  DataOffset = record_at(n);
  u8 b[MASK_SIZE] = {};
  ReadData(b, MASK_SIZE);
  DataOffset = saved;
  return LoadLe<u16>(b);
}

void WriteEndorseMask(u32 n, u16 mask) {
  if (n == 0 || n > record_count()) return;
  const u32 saved = DataOffset;
  DataOffset = record_at(n);
  u8 b[MASK_SIZE];
  StoreLe<u16>(b, mask);
  WriteData(b, MASK_SIZE);
  DataOffset = saved;
}

int ReadEndorseLine(u32 n, u32 i, std::string& text, u8& style) {
  text.clear();
  style = 0;
  if (n == 0 || n > record_count() || i == 0 || i > line_count()) return 0;
  const u32 saved = DataOffset;
  const u32 length = line_length();
  u8 b[LINE_MAX + 1] = {};
  DataOffset = record_at(n) + MASK_SIZE + LINE_PITCH * (i - 1);
  ReadData(b, static_cast<u16>(length + 1));
  DataOffset = saved;
  text.assign(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), length));
  style = static_cast<u8>(b[length] & 7);
  return 1;
}

int WriteEndorseLine(u32 n, u32 i, std::string_view text, u8 style) {
  if (n == 0 || n > record_count() || i == 0 || i > line_count()) return 0;
  const u32 saved = DataOffset;
  const u32 length = line_length();
  u8 b[LINE_MAX + 1] = {};
  std::memcpy(b, text.data(), std::min<std::size_t>(text.size(), length));
  b[length] = static_cast<u8>(style & 7);
  DataOffset = record_at(n) + MASK_SIZE + LINE_PITCH * (i - 1);
  WriteData(b, static_cast<u16>(length + 1));
  DataOffset = saved;
  return 1;
}

void InitEndorse() {}

void PrintEndorsement(u16 selection) {
  const u32 n = WM_EndorseFlag.get();
  if (n == 0 || n > record_count()) return;
  const u16 common = static_cast<u16>(ReadEndorseMask(n) & selection);
  if (common == 0) return;
  PrinterSelectionGuard keep;
  std::string text;
  u8 style = 0;
  for (u32 i = 1; i <= line_count(); ++i) {
    if (ReadEndorseLine(n, i, text, style) == 0 || text.empty()) break;
    if ((common & VALIDATION) != 0) {
      PrintLine(SLIP_DEST, style, text.c_str());
      continue;
    }
    PrinterSelection.set(static_cast<u16>(common | (style << 8)));
    OutPutStr(text.c_str());
  }
}

u32 ReadField(const char* text) {
  u32 value = 0;
  for (; *text != 0 && *text != ';'; ++text)
    if (*text >= '0' && *text <= '9') value = value * 10 + static_cast<u32>(*text - '0');
  return value;
}

// The report selection is borrowed for the drawer's total and given back afterwards.
int CheckDrawerLimit(std::string& text) {
  const u32 drawer = ReadField(text.c_str());
  const std::size_t first = text.find(';');
  if (drawer == 0 || first == std::string::npos) return 0;
  const u32 limit = ReadField(text.c_str() + first + 1);
  if (limit == 0) return 0;
  u8 selection[WM_RepSelect.size];
  std::memcpy(selection, WM_RepSelect.ptr(), sizeof selection);
  const u32 saved = DataOffset;
  WM_RepSelect.fill(0);
  WM_RepSection.set(DRAWER_SECTION);
  WM_RepRecord.set(drawer);
  WM_RepRecordLast.set(drawer);
  int exceeded = 0;
  if (SetupSectionReport(0) != 0) {
    const u8* layout = RecordLayout(*SectionFile(DRAWER_SECTION));
    TotalBlock block{};
    DataOffset = WM_RepTotals.get() + (drawer - 1) * WM_RepRecSize.get();
    ReadTotal(layout != nullptr ? layout[1] : 0, block);
    Bcd limit_bcd;
    DWordBcd(limit_bcd, limit);
    exceeded = BcdCompare(block.field[TOT_AMOUNT], limit_bcd) > 0 ? 1 : 0;
  }
  std::memcpy(WM_RepSelect.ptr(), selection, sizeof selection);
  DataOffset = saved;
  if (exceeded == 0) return 0;
  const std::size_t second = text.find(';', first + 1);
  text = second == std::string::npos ? std::string() : text.substr(second + 1);
  return 1;
}

// 0 to go on (also when there is nothing to show), 1 when the operator refused the window.
int ZorvelInfo(int kind) {
  const u32 n = Param(P_INFO_RECORD);
  if (n == 0 || n > record_count() || kind < 0) return 0;
  const u32 first = 3 * static_cast<u32>(kind) + 1;
  if (first > line_count()) return 0;
  std::string lines[3];
  u8 styles[3] = {};
  ReadEndorseLine(n, first, lines[0], styles[0]);
  if (lines[0].empty()) return 0;
  if (kind == 2 && CheckDrawerLimit(lines[0]) == 0) return 0;
  ReadEndorseLine(n, first + 1, lines[1], styles[1]);
  if (Option(OPT_MESSAGE_WINDOW)) {
    ReadEndorseLine(n, first + 2, lines[2], styles[2]);
    for (int i = 0; i < 3; ++i)
      if ((styles[i] & 1) != 0 && lines[i].size() > WINDOW_CHARS) lines[i].resize(WINDOW_CHARS);
    // Each line in the window's font of its print style.
    const std::string title = OwnFontsTitle(styles[0], lines[0]);
    const std::string text = OwnFontsText(styles[1], lines[1], styles[2], lines[2]);
    POS_WinMessage(kind == 0 ? WINDOW_START : WINDOW_OTHER, title.c_str(), text.c_str());
  } else {
    PutsO(lines[0].c_str(), lines[1].c_str());
  }
  Buzzer(INFO_BUZZ_MS);
  const u16 answer = WaitConfirmation(0, KeyCode.get(), nullptr, nullptr);
  if (Option(OPT_MESSAGE_WINDOW)) POS_WinMessage(0, nullptr, nullptr);
  return answer != 0 ? 0 : 1;
}

// The window that reminds the operator of what to do before the reports (counting the
// drawers, say) is the same one that the report macros show first.
int EndorseInfo() {
  return ZorvelInfo(REPORT_WINDOW);
}

// Lines: 0 the record number, 1 and 2 the low and high byte of the output mask, 3 and up the
// text lines, each shown and typed with its style as a leading digit "1" to "8".
int ProgEndorse(int mode, char* text, int line) {
  const bool entry = WM_EntryLen.get() != 0;
  const u32 number =
      mode == 2 || (mode == 1 && line == 0 && entry) ? WM_EntryNumber.get() : WM_ProgRecNo.get();
  if (number == 0 || number > record_count()) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  if (mode == 2) return 1;
  const int last = FIRST_LINE_FIELD - 1 + static_cast<int>(line_count());
  if (line < 0 || line > last) return 0;
  if (mode == 3) return 1;
  const bool take = mode == 1 && entry;
  Bcd shown = ZERO;
  char value[LINE_MAX + 2] = {};
  ProgField field{PROG_KIND_NUMBER, PROG_LABEL_IN_LINE, 0, text, static_cast<u8>(take), &shown};
  if (line == 0) {
    if (take) {
      WM_ProgRecNo.set(static_cast<u16>(number));
      return 1;
    }
    field.kind = PROG_KIND_RECORD;
    field.label = ENDORSE_LABEL;
    DWordBcd(shown, number);
  } else if (line <= 2) {
    if (text != nullptr) std::strcpy(text, line == 1 ? "Output 1" : "Output 2");
    const u16 mask = ProgBits(line - 1, take, ReadEndorseMask(number));
    if (take && ErrorNumber.get() == 0) WriteEndorseMask(number, mask);
    shown = LoadBcd(WM_EntryBcd);
  } else {
    const u32 i = static_cast<u32>(line - FIRST_LINE_FIELD + 1);
    if (take) {
      const u32 len = std::min<u32>(WM_EntryLen.get(), WM_ENTRY_SIZE);
      const std::string_view typed(reinterpret_cast<const char*>(E_Buf.ptr()) + WM_ENTRY_SIZE - len,
                                   len);
      if (typed.front() < '1' || typed.front() > '8') {
        if (typed != "0") {
          ErrorNumber.set(ERR_INVALID_ENTRY);
          return 0;
        }
        WriteEndorseLine(number, i, {}, 0);
      } else {
        WriteEndorseLine(number, i, typed.substr(1), static_cast<u8>(typed.front() - '1'));
      }
    }
    std::string line_text;
    u8 style = 0;
    ReadEndorseLine(number, i, line_text, style);
    value[0] = line_text.empty() ? '0' : static_cast<char>('1' + style);
    std::memcpy(value + 1, line_text.data(), line_text.size());
    field.kind = PROG_KIND_TEXT;
    field.value = value;
  }
  if (take && ErrorNumber.get() != 0) return 0;
  return GetProgInfo(&field);
}
