// Programming lines: the look of a line on the screen and on the programming listing
// (GetProgInfo), the listing's header (PrintProgMode), and the field editors that every
// programming editor uses to take the operator's entry into a stored value.
//
// A line is 35 characters (33 for the narrow kind), or the receipt printer's width while it
// is printed when that is narrower and at least 10. Its caption is a 9-byte TM label with an
// item number behind it (in place 8, or place 7 for a number of four digits), a caption the
// editor wrote itself, or one of the counters' captions; its value stands right-aligned at
// the end. Nothing here is stored.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "app/comm/comm.h"
#include "app/comm/netprint.h"
#include "app/comm/program.h"
#include "app/core/am.h"
#include "app/core/jlib.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/files/plu.h"
#include "app/output/print.h"
#include "app/reports/sreport.h"

namespace {

constexpr int NARROW_CHARS = 33;
constexpr int MIN_PRINT_WIDTH = 10;  // a narrower receipt printer keeps the screen's width
constexpr int LABEL_CHARS = 8;       // the text of a 9-byte label
constexpr int AMOUNT_CAPTION_CHARS = 10;
constexpr int RECORD_END = 14;  // the record number ends in column 15
constexpr int YES_NO_CHARS = 4;
constexpr int HEX_CHARS = 8;
constexpr int BITS_CHARS = 8;
constexpr u16 DUMP_NEW_PROGRAM = 0xFFFF;  // WM_ProgDump: a new program after something printed
constexpr u16 STYLE_TITLE = 0x0300;       // double width and height
constexpr u8 REMOTE_PRINTER_PORT = 9;     // ports above are printers of other registers
// Captions and labels of TM.
constexpr int CAPTION_X_COUNTER = 96, CAPTION_Z_COUNTER = 97;
constexpr int LABEL_YES = 95, LABEL_NO = 96, LABEL_PASSWORD = 97, LABEL_REGISTER = 98;
constexpr int LABEL_FIRST_NAME = 116;  // "Name:", then "Addr1:" .. "Addr5:"
constexpr int PROGRAM_PLUS = 20, PROGRAM_CASH_COUNT = 94, PROGRAM_PASSWORDS = 98,
              PROGRAM_REGISTERS = 99, LAST_PLAIN_TITLE = 17;
constexpr u32 LARGEST[] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};

std::string_view entry_text() {
  const u32 len = std::min<u32>(WM_EntryLen.get(), WM_ENTRY_SIZE);
  return {reinterpret_cast<const char*>(E_Buf.ptr()) + WM_ENTRY_SIZE - len, len};
}

// An entry is to be taken: the editor was asked to and something was typed.
bool taking(int take) {
  return take != 0 && WM_EntryLen.get() != 0;
}

void refuse() {
  ErrorNumber.set(ERR_INVALID_ENTRY);
}

// The number shown for the line.
void show(const Bcd& value) {
  StoreBcd(WM_EntryBcd, value);
  WM_EntryNumber.set(BcdDWord(value));
}
void show(u32 value) {
  Bcd b;
  DWordBcd(b, value);
  show(b);
}

// The typed entry as a number of digits only (no letters, no decimal point, at most 16
// digits) into `value`; false when it is none.
bool entry_digits(Bcd& value) {
  if (GetEntry() == 0 || EntryIsNumber() == 0 || WM_EntryDecimals.get() != 0) return false;
  value = LoadBcd(WM_EntryBcd);
  return true;
}

bool in_r_or_m() {
  const u8 lock = LockPosition.get();
  return lock == LOCK_R || lock == LOCK_M;
}

bool remote(int param) {
  return Param(param) > REMOTE_PRINTER_PORT;
}

// The record whose lines are printed: the PLU's code in code-mode PLU programming, else the
// record number.
Bcd record_number() {
  Bcd n;
  if (WM_ProgNumber.get() == PROGRAM_PLUS && AM_PluCodeLen.get() != 0) {
    n = LoadBcd(WM_PluCode);
    n.b[0] = 0;
  } else {
    DWordBcd(n, WM_ProgRecNo.get());
  }
  return n;
}

// `text` into the line right-aligned so that it ends at column `end` (0-based).
void put_right(char* line, int end, std::string_view text) {
  const int n = std::min<int>(static_cast<int>(text.size()), end + 1);
  std::memcpy(line + end + 1 - n, text.data() + text.size() - static_cast<std::size_t>(n),
              static_cast<std::size_t>(n));
}

// The number right-aligned ending at column `end`; flags of BcdAsci.
void put_number(char* line, int end, const Bcd& value, int flags) {
  char room[48];
  char* last = room + sizeof room - 2;
  room[sizeof room - 1] = 0;
  const char* first = BcdAsci(last, value, flags, room);
  put_right(line, end, std::string_view(first, static_cast<std::size_t>(last + 1 - first)));
}

// The caption of the line: a label with its item number, the caption the editor wrote, the
// counters' captions or "FTP"; blank-padded to `width` and NUL-terminated.
void put_caption(const ProgField& f, char* line, int width) {
  if (f.kind == PROG_KIND_X_COUNTER || f.kind == PROG_KIND_Z_COUNTER) {
    StrnCopyTM(line,
               reinterpret_cast<const char*>(
                   TmRecord(TextKind::Caption,
                            f.kind == PROG_KIND_X_COUNTER ? CAPTION_X_COUNTER : CAPTION_Z_COUNTER)),
               static_cast<std::size_t>(width));
    return;
  }
  if (f.label == PROG_LABEL_IN_LINE) {
    const std::size_t kept = strnlen(line, static_cast<std::size_t>(width));
    std::memset(line + kept, ' ', static_cast<std::size_t>(width) - kept);
    line[width] = 0;
    return;
  }
  std::memset(line, ' ', static_cast<std::size_t>(width));
  line[width] = 0;
  if (f.label == PROG_LABEL_FTP) {
    std::memcpy(line, "FTP", 3);
    return;
  }
  const std::string_view label = TmLabel(f.label);
  std::memcpy(line, label.data(), std::min<std::size_t>(label.size(), LABEL_CHARS));
  if (f.item != 0) {
    char digits[4];
    const int n = ProgItemNo(digits, f.item);
    const int at = n == 4 ? LABEL_CHARS - 1 : LABEL_CHARS;
    std::memcpy(line + at, digits, static_cast<std::size_t>(std::min(n, width - at)));
  }
}

// The caption as printed: the line's first `width` characters without trailing blanks.
std::string caption_of(const char* line, int width) {
  std::string s(line, strnlen(line, static_cast<std::size_t>(width)));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string_view text_of(const void* value) {
  if (value == nullptr) return {};
  const char* t = static_cast<const char*>(value);
  return {t, strnlen(t, OUT_LINE_MAX)};
}

// The title of the record whose lines follow on the listing.
void print_title(int program) {
  if (program == PROGRAM_REGISTERS || program == PROGRAM_PASSWORDS) {
    OutPutStr(std::string(TmLabel(program == PROGRAM_REGISTERS ? LABEL_REGISTER : LABEL_PASSWORD))
                  .c_str());
    return;
  }
  const std::string label(TmLabel(program - 1));
  if (program <= LAST_PLAIN_TITLE) {
    OutPutStr(label.c_str());
    return;
  }
  const Bcd n = record_number();
  OutPut(&n, label.c_str(), nullptr);
}

}  // namespace

// --- The line ------------------------------------------------------------------------------

int GetProgInfo(ProgField* f) {
  char own[OUT_LINE_MAX + 1] = {};
  char* line = f->line != nullptr ? f->line : own;
  const u8 program = WM_ProgNumber.get();
  const bool print =
      (f->changed != 0 || WM_ProgPrint.get() != 0) && program != PROGRAM_CASH_COUNT && !in_r_or_m();
  // 1. The width.
  int width = f->kind == PROG_KIND_NARROW ? NARROW_CHARS : PROG_LINE_CHARS;
  if (print) {
    const int printer = GetPrintLength(Param(P_RECEIPT_TYPE), 0);
    if (printer < width && printer >= MIN_PRINT_WIDTH) width = printer;
  }
  // 2. The record number; 3. the caption; 4. the value.
  const Bcd record = record_number();
  put_caption(*f, line, width);
  const std::string caption = caption_of(line, width);
  Bcd value = f->value != nullptr ? *static_cast<const Bcd*>(f->value) : ZERO;
  switch (f->kind) {
    case PROG_KIND_RECORD:
      value = record;
      break;
    case PROG_KIND_DECIMAL2:
    case PROG_KIND_DECIMAL2 + 1:
      value.b[0] = static_cast<u8>((value.b[0] & BCD_SIGN) | 2);
      break;
    case PROG_KIND_RATE:
      value.b[0] = static_cast<u8>((value.b[0] & BCD_SIGN) | 5);
      break;
    default:
      break;
  }

  // 5. and 6. The printers and, for a record not yet titled, the header and the title.
  PrinterSelectionGuard keep;
  if (print) {
    const bool listing = WM_ProgPrint.get() != 0;
    u16 selection = listing ? PRN_RECEIPT : PRN_RECEIPT | PRN_JOURNAL | PRN_EJOURNAL;
    if (remote(P_RECEIPT_PORT) && remote(P_JOURNAL_PORT))
      selection = static_cast<u16>(selection & ~PRN_JOURNAL);
    if (WM_ProgRecNo.get() != WM_ProgDump.get()) {
      if (PrintProgMode(0, 0, program) == 0) return 0;
      PrinterSelection.set(selection);
      print_title(program);
      WM_ProgDump.set(WM_ProgRecNo.get());
    }
    PrinterSelection.set(selection);
  }

  // 7. and 8. The line finished for the screen, and printed by its kind.
  const int end = width - 1;
  switch (f->kind) {
    case PROG_KIND_TEXT: {
      const std::string_view text = text_of(f->value);
      if (print) {
        if (!caption.empty()) OutPutStr(caption.c_str());
        OutPutStr(std::string(text).c_str());
      }
      std::memset(line, ' ', static_cast<std::size_t>(width));
      std::memcpy(line, text.data(), std::min<std::size_t>(text.size(), width));
      break;
    }
    case PROG_KIND_NUMBERED:
    case PROG_KIND_LABELLED: {
      std::string prefix;
      if (f->kind == PROG_KIND_NUMBERED) {
        char digits[4];
        prefix.assign(digits, static_cast<std::size_t>(ProgItemNo(digits, f->item)));
        prefix += '-';
      } else {
        prefix = std::string(TmLabel(LABEL_FIRST_NAME + f->item)) + ' ';
      }
      std::string whole = prefix + std::string(text_of(f->value));
      whole.resize(static_cast<std::size_t>(width), ' ');
      std::memcpy(line, whole.data(), static_cast<std::size_t>(width));
      if (print) OutPutStr(caption_of(line, width).c_str());
      break;
    }
    case PROG_KIND_AMOUNT: {
      Bcd amount = value;
      const int decimals =
          std::min<int>((amount.b[0] & BCD_DECIMALS) + WM_Decimals.get(), BCD_MAX_DECIMALS);
      amount.b[0] = static_cast<u8>((amount.b[0] & BCD_SIGN) | decimals);
      put_number(line, end, amount,
                 Option(OPT_DECIMAL_POINT) ? BCD_FMT_GROUPED | BCD_FMT_POINT : BCD_FMT_GROUPED);
      if (print) OutPut(nullptr, caption.substr(0, AMOUNT_CAPTION_CHARS).c_str(), &value);
      break;
    }
    case PROG_KIND_YES:
    case PROG_KIND_NO: {
      const std::string_view word = TmLabel(f->kind == PROG_KIND_YES ? LABEL_YES : LABEL_NO);
      put_right(line, end, word.substr(0, YES_NO_CHARS));
      if (print) OutPutStr(caption_of(line, width).c_str());
      break;
    }
    case PROG_KIND_HEX:
      ProgHexCode(line + end, value.b);
      if (print) OutPutStr(caption_of(line, width).c_str());
      break;
    case PROG_KIND_NUMBER_A:
      put_number(line, end - 1, value, 0);
      line[end] = 'A';
      if (print) OutPutStr(caption_of(line, width).c_str());
      break;
    case PROG_KIND_RECORD:
      put_number(line, std::min(RECORD_END, end), value, 0);
      if (print) OutPut(&value, caption.c_str(), nullptr);
      break;
    default:
      put_number(line, end, value, 0);
      if (print) OutPut(&value, caption.c_str(), nullptr);
      break;
  }
  line[width] = 0;
  return 1;
}

int PrintProgMode(int start, int title, int number) {
  PrinterSelectionGuard keep;
  u16 selection;
  bool start_printers = false;
  if (start != 0) {
    selection = PRN_OPERATOR | PRN_EJOURNAL | PRN_JOURNAL;
    if (WM_TransState.get() == 0) selection |= PRN_SCREEN;
  } else if (title != 0) {
    if (WM_EasyProg.get() == number) return 0;
    selection = PRN_OPERATOR | PRN_SCREEN | PRN_JOURNAL | PRN_EJOURNAL | PRN_RECEIPT;
    start_printers = true;
  } else {
    const u16 dump = WM_ProgDump.get();
    if (dump != 0 && dump != DUMP_NEW_PROGRAM) return 1;
    selection = WM_ProgPrint.get() != 0 ? PRN_RECEIPT : PRN_RECEIPT | PRN_JOURNAL | PRN_EJOURNAL;
    start_printers = dump == 0;
  }
  if (remote(P_RECEIPT_PORT) && remote(P_JOURNAL_PORT) &&
      Param(P_RECEIPT_PORT) != Param(P_JOURNAL_PORT))
    selection = static_cast<u16>(selection & ~PRN_JOURNAL);
  PrinterSelection.set(static_cast<u16>(selection | STYLE_TITLE));
  if (start_printers) {
    WM_PrintJob.set(0);
    NetBufMarker(NET_JOB_OPEN, 0);
    if (StartPrinters(0) <= 0) {
      NetBufMarker(NET_JOB_END, 0);
      return 0;
    }
  }
  Bcd n;
  DWordBcd(n, static_cast<u32>(std::max(number, 0)));
  OutPut(&n, title != 0 ? "Easy Programming" : "Program Mode", nullptr);
  if (start == 0) {
    PrinterSelection.set(static_cast<u16>(selection & PRN_RECEIPT));
    RepoCharLine('=');
  }
  if (title != 0) WM_EasyProg.set(static_cast<u8>(number));
  return 1;
}

// --- The field editors ------------------------------------------------------------------------

u32 ProgDWord(int take, u32 value, u32 maximum) {
  if (taking(take)) {
    Bcd entry, most;
    DWordBcd(most, maximum);
    if (entry_digits(entry) && BcdCompare(entry, most) <= 0)
      value = BcdDWord(entry);
    else
      refuse();
  }
  show(value);
  return value;
}

u16 ProgWord(int take, u32 value, u32 maximum) {
  return static_cast<u16>(ProgDWord(take, value, maximum));
}

u32 ProgMaxDWord(int take, u32 value, int width) {
  const u32 maximum = width >= 1 && width <= 4 ? LARGEST[width] : 0;
  return ProgDWord(take, value, maximum);
}

Bcd ProgBcd(int take, Bcd* value, int width) {
  if (taking(take)) {
    const int bytes = std::clamp(width, 0, 8);
    bool ok = GetEntry() != 0 && EntryIsNumber() != 0;
    const Bcd entry = LoadBcd(WM_EntryBcd);
    for (int i = 1 + bytes; ok && i <= 8; ++i) ok = entry.b[i] == 0;
    if (ok)
      *value = entry;
    else
      refuse();
  }
  show(*value);
  return *value;
}

u32 ProgHexDWord(int take, u32 value) {
  if (taking(take)) {
    const std::string_view text = entry_text();
    u32 typed = 0;
    bool ok = text.size() <= HEX_CHARS;
    for (char c : text) {
      if (!ok) break;
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      ok = digit >= 0;
      typed = typed << 4 | static_cast<u32>(std::max(digit, 0));
    }
    if (ok)
      value = typed;
    else
      refuse();
  }
  Bcd shown = ZERO;
  StoreLe<u32>(shown.b + 1, value);
  StoreBcd(WM_EntryBcd, shown);
  WM_EntryNumber.set(value);
  return value;
}

u16 ProgBits(int byte_select, int take, u16 value) {
  const int shift = byte_select != 0 ? 8 : 0;
  if (taking(take)) {
    const std::string_view text = entry_text();
    u8 bits = 0;
    bool ok = text.size() <= BITS_CHARS;
    for (char c : text) {
      if (!ok || c == '0') continue;
      const u8 bit = c >= '1' && c <= '8' ? static_cast<u8>(1u << (c - '1')) : 0;
      ok = bit != 0 && (bits & bit) == 0;
      bits = static_cast<u8>(bits | bit);
    }
    if (ok)
      value = static_cast<u16>((value & ~(0xFFu << shift)) | static_cast<u32>(bits) << shift);
    else
      refuse();
  }
  const u8 byte = static_cast<u8>(value >> shift);
  u32 shown = 0;
  for (int bit = 0; bit < 8; ++bit)
    if ((byte & (1u << bit)) != 0) shown = shown * 10 + static_cast<u32>(bit + 1);
  show(shown);
  return value;
}

u32 ProgPluPrice(int take, int number) {
  GetPluDept();
  const int width = number >= 1 ? AM_PluPriceWidth.get() : AM_PluCostWidth.get();
  const int level = std::max(number - 1, 0);
  if (width <= 4) {
    const u32 stored =
        number >= 1 ? WM_PluPrice.get(static_cast<std::size_t>(level)) : WM_PluCost.get();
    const u32 value = ProgMaxDWord(take, stored, width);
    if (taking(take) && PendingError(ErrorNumber.get()) == 0) {
      if (number >= 1)
        WM_PluPrice.set(static_cast<std::size_t>(level), value);
      else
        WM_PluCost.set(value);
    }
    const bool cents =
        (WM_DeptStatus.get() & DEPT_PRICE_DECIMAL) != 0 && (Param(P_AMT_DECIMALS) & 7) == 2;
    if (cents) WM_EntryBcd[0] = static_cast<u8>(WM_EntryBcd[0] | 1);
    return value;
  }
  Bcd value = ZERO;
  if (taking(take)) {
    bool ok = GetEntry() != 0 && EntryIsNumber() != 0;
    const Bcd entry = LoadBcd(WM_EntryBcd);
    for (int i = 1 + width; ok && i <= 8; ++i) ok = entry.b[i] == 0;
    value = entry;
    if (ok && GetPluPrice(number >= 1 ? 1 : 3, level, value) != 0) {
      show(value);
      return BcdDWord(value);
    }
    if (PendingError(ErrorNumber.get()) == 0) refuse();
  }
  GetPluPrice(number >= 1 ? 0 : 2, level, value);
  show(value);
  return BcdDWord(value);
}

int ProgItemNo(char* text, u32 n) {
  n = std::min<u32>(n, 9999);
  const int digits = n >= 1000 ? 4 : n >= 100 ? 3 : n >= 10 ? 2 : 1;
  for (int i = digits - 1; i >= 0; --i, n /= 10) text[i] = static_cast<char>('0' + n % 10);
  return digits;
}

void ProgHexCode(char* end, const u8* value) {
  const u32 v = LoadLe<u32>(value + 1);
  for (int i = 0; i < HEX_CHARS; ++i) {
    const u32 digit = v >> (4 * i) & 0xF;
    end[-i] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
  }
}
