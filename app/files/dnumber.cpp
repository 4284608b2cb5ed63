// Prompted numbers: stored as transaction records, printed behind their label, printed again
// from the buffer, card numbers masked; the continuation of a line wider than a printer (see
// drawer.h for the stored form).
#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/files/drawer.h"
#include "app/files/files.h"
#include "app/output/kitchen.h"
#include "app/output/print.h"

namespace {

constexpr u8 CHAIN_FIRST = 0x80;  // byte 0 of the first record of a chain: length | 0x80
constexpr u8 CHAIN_NEXT = 0x40;   // byte 0 of each following record
constexpr u8 LENGTH_BITS = 0x3F;
constexpr u8 MODI_LENGTH_BITS = 0x1F;  // a modifier's number keeps its length in 5 bits
constexpr int MODI_NUMBER_MAX = 31;
constexpr int CHAIN_CHARS = 8;  // characters of one record of a chain
static_assert(CHAIN_CHARS == TRec_Data.size);
constexpr int DIGITS_MAX = 16;  // a number of digits alone in one record
constexpr int LABEL_MAX = 25;
constexpr int CAPTION_NUMBER = 47;  // "Number:"
constexpr u16 MODI_FLAG_BITS = 0xF8F8, MODI_HIGH_NIBBLE = 0x00F0;
constexpr u16 SEL_STYLE = 0x0F00;
constexpr int EJOURNAL_REPORT_WIDTH = 44;
// Payment terminal types whose card numbers hide their first 12 characters.
constexpr int kMaskFirst12[] = {33, 34, 35, 81, 84, 85, 86, 87};
constexpr int MASK_HEAD = 12, MASK_FROM = 11, MASK_COUNT = 5;

bool is_modifier(u16 code) {
  return code >= CODE_MODI_FIRST && code <= CODE_MODI_LAST;
}

bool all_digits(const char* text, int length) {
  for (int i = 0; i < length; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Stores the number as records of `code`: false (with error 7) when the buffer cannot take
// them all; nothing is stored then.
bool store_number(u16 code, const char* text, int length) {
  if (length <= DIGITS_MAX && all_digits(text, length)) {
    Bcd digits = ZERO;
    digits.b[0] = static_cast<u8>(length);
    for (int i = 0; i < length; ++i) {
      const int place = length - 1 - i;  // digit place counted from the last character
      const u8 d = static_cast<u8>(text[i] - '0');
      digits.b[1 + place / 2] =
          static_cast<u8>(digits.b[1 + place / 2] | (place % 2 == 0 ? d : d << 4));
    }
    return TBufStore(code, nullptr, &digits) != 0;
  }
  const int records = (length + CHAIN_CHARS - 1) / CHAIN_CHARS;
  if (TBufCount() + records > TBUF_CAPACITY) {
    ErrorNumber.set(ERR_TBUF_FULL);
    return false;
  }
  for (int k = 0; k < records; ++k) {
    Bcd part = ZERO;
    part.b[0] = k == 0 ? static_cast<u8>(length | CHAIN_FIRST) : CHAIN_NEXT;
    const int at = k * CHAIN_CHARS;
    std::memcpy(part.b + 1, text + at,
                static_cast<std::size_t>(std::min(CHAIN_CHARS, length - at)));
    TBufStore(code, nullptr, &part);
  }
  return true;
}

// The number stored from buffer index `index` into `number` (room for NUMBER_MAX + 1);
// false for a continuation record or an index outside the buffer. `code` receives the
// record's key code.
bool read_number(int index, std::string& number, u16& code) {
  if (index < 0 || index >= TBufCount()) return false;
  const u8* rec = TBufRecord(index);
  const u8 head = TRec_Tag.get(rec);
  if ((head & CHAIN_NEXT) != 0) return false;
  code = TRecCode(rec);
  const int length =
      std::min<int>(head & (is_modifier(code) ? MODI_LENGTH_BITS : LENGTH_BITS), NUMBER_MAX);
  number.clear();
  if ((head & CHAIN_FIRST) != 0) {
    for (int r = index; r < TBufCount() && static_cast<int>(number.size()) < length; ++r) {
      const u8* part = TBufRecord(r);
      if (r > index && (TRec_Tag.get(part) & CHAIN_NEXT) == 0) break;
      const int take = std::min<int>(CHAIN_CHARS, length - static_cast<int>(number.size()));
      for (int i = 0; i < take; ++i) number += static_cast<char>(TRec_Data.ptr(part)[i]);
    }
    // A 0 byte ends the text (a chain cut short keeps what it has).
    number.resize(std::strlen(number.c_str()));
    return true;
  }
  Bcd digits = ZERO;
  TRec_Data.store(rec, digits.b + 1);
  char all[DIGITS_MAX + 1];
  BcdAsciLen(all, digits, 8);
  all[DIGITS_MAX] = 0;
  const int shown = std::min(length, DIGITS_MAX);
  number.assign(all + DIGITS_MAX - shown, static_cast<std::size_t>(shown));
  return true;
}

std::string trimmed(std::string_view s) {
  s = s.substr(0, std::min<std::size_t>(s.size(), LABEL_MAX));
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// The text in front of the number of `code` (empty for terminal data and card numbers: a
// stored-value card's number prints below its own "Card#:" line).
std::string label_of(u16 code) {
  switch (code) {
    case TREC_TERMINAL_DATA:
    case TREC_TERMINAL_NUMBER:
    case TREC_CARD_NUMBER:
    case TREC_CARD_INFO_NUMBER:
      return {};
    case CODE_NUMBER:
      return trimmed(TmCaption(CAPTION_NUMBER));
    case TREC_SERVES_AS:
      return trimmed(TmMessage(MSG_SERVES_AS));
    case TREC_NOT_AN:
      return trimmed(TmMessage(MSG_NOT_AN));
    case TREC_OFFICIAL_RECEIPT:
      return trimmed(TmMessage(MSG_OFFICIAL_RECEIPT));
    default:
      break;
  }
  if (is_modifier(code)) {
    WM_ModiNo.set(static_cast<u16>(code - 4000));
    ReadModi();
    std::string label = trimmed(WM_ModiName.text());
    u16 flags = WM_ModiStatus.get();
    if (Option(OPT_MODI_NIBBLE)) flags &= static_cast<u16>(~MODI_HIGH_NIBBLE);
    if ((flags & MODI_FLAG_BITS) == 0) label += "   *";
    return label;
  }
  // A drawer's own number names its drawer; any other code the current one.
  if (code > CODE_DRAWER_BASE && code <= CODE_DRAWER_BASE + 99) {
    WM_DrawerNo.set(static_cast<u8>(code - CODE_DRAWER_BASE));
    ReadDrawer();
  }
  return trimmed(WM_DrawerName.text());
}

// The printed line: the label, a blank and the number.
std::string joined(const std::string& label, const std::string& number) {
  return label.empty() ? number : label + " " + number;
}

bool right_to_left() {
  return Option(OPT_RIGHT_TO_LEFT) || Option(OPT_RIGHT_TO_LEFT_TEXT);
}

// The continuations of a printed line on each printer that it is wider than.
void continuations(const std::string& line, u16 sel) {
  for (u16 output : {PRN_RECEIPT, PRN_JOURNAL, PRN_SLIP, PRN_EJOURNAL}) {
    PrinterSelection.set(sel);
    CheckStrLen(line.c_str(), static_cast<int>(line.size()), output,
                static_cast<u16>(sel & SEL_STYLE));
  }
  PrinterSelection.set(sel);
}

}  // namespace

void MaskCardNumber(char* text, int length, int eft_type) {
  const bool head = std::find(std::begin(kMaskFirst12), std::end(kMaskFirst12), eft_type) !=
                    std::end(kMaskFirst12);
  const int from = head ? 0 : MASK_FROM;
  const int to = std::min(length, head ? MASK_HEAD : MASK_FROM + MASK_COUNT);
  for (int i = from; i < to; ++i) text[i] = 'x';
}

void CheckStrLen(const char* text, int length, u16 output, u16 style) {
  if ((PrinterSelection.get() & output) == 0) return;
  int width = 0;
  const int print_style = (style & SEL_STYLE) >> 8;
  switch (output) {
    case PRN_RECEIPT:
      if ((WM_ReceiptOn.get() & 1) == 0) return;
      width = GetPrintLength(Param(P_RECEIPT_TYPE), print_style);
      break;
    case PRN_JOURNAL:
      width = GetPrintLength(Param(P_JOURNAL_TYPE), print_style);
      break;
    case PRN_SLIP: {
      int type = Param(P_SLIP_TYPE);
      if (type == 11 || type == 19) type = 5;  // their slip station is as wide as type 5
      if (type == 27) type = 255;              // no slip station
      width = GetPrintLength(type, print_style);
      break;
    }
    case PRN_EJOURNAL:
      if (AM_EJournalSlots.get() == 0) return;
      width = (AM_EJournalOptions.get() & 1) != 0 && WM_ReportMode.get() != 0
                  ? EJOURNAL_REPORT_WIDTH
                  : static_cast<int>(AM_EJournalRecSize.get() & 0xFF);
      break;
    default:
      return;
  }
  if (width <= 0 || length <= width) return;
  PrinterSelectionGuard keep;
  for (int from = width; from < length && from <= 2 * width; from += width) {
    PrinterSelection.set(static_cast<u16>(output | (style & SEL_STYLE)));
    OutPutStr(text + from);
  }
}

int ProcessDNumber(int mode, u16 code) {
  PrinterSelectionGuard keep;
  std::string number;
  u16 key = code;
  if (mode == 0 || mode == 4) {
    const char* text = nullptr;
    int length = 0;
    if (mode == 4) {
      text = reinterpret_cast<const char*>(WM_NumberText.ptr());
      length = static_cast<int>(WM_NumberText.text().size());
    } else {
      length = std::min<int>(WM_EntryLen.get(), WM_ENTRY_SIZE);
      text = reinterpret_cast<const char*>(E_Buf.ptr()) + (WM_ENTRY_SIZE - length);
    }
    // The reader takes the length from 6 bits (5 for a modifier): a longer number would
    // come back cut or as a continuation record that prints nothing.
    length = std::min(length, is_modifier(code) ? MODI_NUMBER_MAX : NUMBER_MAX);
    number.assign(text, static_cast<std::size_t>(length));
    if (!store_number(code, number.c_str(), length)) return 1;
  } else if (!read_number(code, number, key)) {
    return 1;
  }

  const std::string label = label_of(key);
  if (mode == 2 && is_modifier(key)) {
    std::string line = joined(label, number);
    if (right_to_left()) ConvertEntry2Arab(line.data(), static_cast<int>(line.size()), 0);
    PrintKPLine(Param(P_KP_STYLE), line.c_str());
    return 1;
  }
  u16 sel = PrinterSelection.get();
  const bool first_print = mode == 0 || mode == 1;
  if (key == TREC_TERMINAL_DATA && first_print && (sel & PRN_RECEIPT) != 0 &&
      WM_TicketCopy.get() == 0) {
    // Terminal data goes to the receipt as the terminal sent it.
    const u16 receipt = static_cast<u16>(PRN_RECEIPT | (sel & SEL_STYLE));
    PrinterSelection.set(receipt);
    OutPutStr(number.c_str());
    continuations(number, receipt);
    sel = static_cast<u16>(sel & ~PRN_RECEIPT);
    if ((sel & ~SEL_STYLE) == 0) return 1;
  }
  if ((key == TREC_TERMINAL_DATA || key == TREC_CARD_NUMBER) && first_print)
    MaskCardNumber(number.data(), static_cast<int>(number.size()), Param(P_EFT_TYPE));
  const std::string line = joined(label, number);
  PrinterSelection.set(sel);
  OutPutStr(line.c_str());
  continuations(line, sel);
  return 1;
}
