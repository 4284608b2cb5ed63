// The V-command payment terminals (see vcommand.h for the frames and messages): the frame
// layer, the reading of the terminal's answers and the driver JE_Process with its sale,
// card read, last receipt, event poll and terminal menu.
#include "app/eft/vcommand.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/cardtable.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "app/files/drawer.h"
#include "app/files/tender.h"
#include "app/output/print.h"
#include "common/checksum.h"

namespace {

constexpr u8 STX = 0x02, ETX = 0x03, DLE = 0x10, ACK = 0x06, NAK = 0x15;
constexpr u8 TYPE_54 = 54, TYPE_58 = 58, TYPE_59 = 59;
constexpr u8 VERSION_3 = 3, VERSION_6 = 6;

// The templates, version 3 where the type does not say otherwise.
constexpr std::array<u8, 12> VMC_STATE = {0x01, 0x03, 0x56, 0x53};
constexpr std::array<u8, 15> VMC_DISPLAY = {0x01, 0x03, 0x56, 0x59, 0x18, 0,    0,   0,
                                            0,    0,    0,    0,    0x99, 0x89, 0x01};
constexpr std::array<u8, 15> VMC_CANCEL = {0x01, 0x03, 0x56, 0x43, 0, 0,    0,   0x02,
                                           0,    0,    0,    0,    0, 0x22, 0x01};
constexpr u8 TAIL[11] = {0x04, 0x01, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x01, 0x09, 0x78, 0x01};
constexpr std::array<u8, 50> VMC_DEBIT = [] {
  std::array<u8, 50> m{0x01, 0x03, 0x56, 0x44, 0x20, 0x31, 0x1A, 0x80};
  for (std::size_t i = 15; i <= 38; ++i) m[i] = ' ';
  for (std::size_t i = 0; i < sizeof TAIL; ++i) m[39 + i] = TAIL[i];
  return m;
}();
constexpr std::array<u8, 68> VMC_DEBIT_106 = [] {
  std::array<u8, 68> m{0x01, 0x06, 0x56, 0x44, 0xA0, 0x31, 0x1A, 0x80, 0, 0, 0, 0, 0x80};
  m[21] = 0x02;
  for (std::size_t i = 31; i <= 54; ++i) m[i] = ' ';
  for (std::size_t i = 0; i < sizeof TAIL; ++i) m[55 + i] = TAIL[i];
  return m;
}();
constexpr std::array<u8, 40> VMC_COMMAND = [] {
  std::array<u8, 40> m{0x01, 0x06, 0x56, 0x4D, 0x80, 0x00, 0x82};
  m[19] = 0x10;
  m[20] = 0xE0;
  m[22] = 0x09;
  m[23] = 0x78;
  return m;
}();
constexpr std::size_t VERSION_AT = 1, CLASS_AT = 2, LETTER_AT = 3;
constexpr std::size_t DEBIT_AMOUNT_AT = 12, DEBIT_106_AMOUNT_AT = 28, DEBIT_106_CLERK_AT = 66;
constexpr std::size_t CANCEL_58_AT = 12;
constexpr u8 CANCEL_58[3] = {0x12, 0x30, 0x01};
constexpr int MENU_200 = 200, MENU_201 = 201;
constexpr std::size_t MENU_AT = 20;

// Waits and counts.
constexpr int SENDS = 4, TRIES = 4;
constexpr u16 ACK_MS = 500, ACK_SEQUENCE_MS = 20, BYTE_MS = 22, ANSWER_MS = 3000, READ_MS = 100,
              DRAIN_MS = 50, REPEAT_MIN_MS = 500;
constexpr std::size_t RAW_MAX = 2 * JE_MESSAGE_MAX + 2, DROPPED_MAX = 4096;
constexpr int DRAIN_MAX = 65536;
constexpr int IDLE_LIMIT_54 = 950, IDLE_LIMIT = 1350;
constexpr int EVENT_COUNTDOWN = 52, EVENT_CANCEL_AT = 2;

// Sale limits.
constexpr u32 AMOUNT_MAX_54 = 50000, AMOUNT_MAX = 9999999;
constexpr u16 TBUF_RECORDS_MAX = 753;

// Answers.
constexpr std::size_t STATE_54_MARK_AT = 12, STATE_BLOCK_AT = 14, STATE_BLOCK_SIZE = 8;
constexpr u8 STATE_54_MARK[2] = {0x99, 0x89};
constexpr u8 STATE_BUSY = 0x60, STATE_FAULT = 0x30;
constexpr std::size_t CARD_FLAG_AT = 18, CARD_AT = 40, CARD_DIGITS = 10, BALANCE_AT = 27,
                      BALANCE_DIGITS = 5;
constexpr u8 CARD_PRESENT = '3';
constexpr std::uint64_t CARD_MAX = 0xFFFFFFFF;
constexpr std::size_t PD_54_AMOUNT_AT = 12, PD_54_CODE_AT = 15, PD_54_REFUSED_AT = 68;
constexpr u8 LF = 0x0A, CURRENCY = 0x80;
constexpr std::size_t PRINT_WIDTH_MAX = 40;
constexpr u16 SEL_STYLE = 0x0F00;

u8 eft_type() {
  return Param(P_EFT_TYPE);
}
bool extended() {
  return eft_type() != TYPE_54;
}

bool bit(const std::vector<u8>& m, std::size_t at, int n) {
  return at < m.size() && (m[at] >> n & 1) != 0;
}

u32 big_endian(const std::vector<u8>& m, std::size_t at, std::size_t n) {
  u32 v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v << 8 | m[at + i];
  return v;
}

bool is(const std::vector<u8>& m, char cls, char letter) {
  return m.size() > LETTER_AT && m[CLASS_AT] == cls && m[LETTER_AT] == letter;
}

// --- The line ------------------------------------------------------------------------------

// The register's side of one call of the driver: its sequence counter.
struct Link {
  u8 sequence = 0xFF;
};

// Waits up to ACK_MS in all for ACK followed by `sequence`. Whatever else comes meanwhile is
// passed over: XOFF, the late ACK of an earlier send (its own sequence byte), a frame of the
// terminal that crossed ours (the terminal sends it again, since it is not acknowledged).
bool await_ack(u8 sequence) {
  const u16 start = TimerRead();
  for (std::size_t skipped = 0; skipped < DROPPED_MAX; ++skipped) {
    const u16 spent = TimerCheck(start);
    if (spent > ACK_MS) return false;
    const u16 c = ReadEftChar(static_cast<u16>(ACK_MS - spent));
    if (c >= NO_DATA) return false;
    if (c == ACK && ReadEftChar(ACK_SEQUENCE_MS) == sequence) return true;
  }
  return false;
}

// Sends `message` as one frame and waits for ACK and the frame's sequence byte; without
// them it sends it again, SENDS times in all. Each frame sent takes the next sequence byte.
int JE_Send(Link& link, const std::vector<u8>& message) {
  for (int n = 0; n < SENDS; ++n) {
    const u8 sequence = link.sequence;
    const std::vector<u8> frame = JE_Frame(message.data(), message.size(), sequence);
    ++link.sequence;
    for (u8 b : frame) Send232(Param(P_EFT_PORT), b);
    if (await_ack(sequence)) return 1;
  }
  return 0;
}

enum class ReadResult { None, Good, Bad };

// One frame as it comes: STX within `first_ms` (other bytes dropped), the sequence byte,
// the bytes up to an ETX that no DLE announces, the CRC.
ReadResult read_once(u16 first_ms, std::vector<u8>& message, u8& sequence) {
  u16 c = ReadEftChar(first_ms);
  for (std::size_t dropped = 0; c != STX; ++dropped) {
    if (c >= NO_DATA || dropped >= DROPPED_MAX) return ReadResult::None;
    c = ReadEftChar(first_ms);
  }
  std::vector<u8> raw;
  c = ReadEftChar(BYTE_MS);
  if (c >= NO_DATA) return ReadResult::Bad;
  sequence = static_cast<u8>(c);
  raw.push_back(sequence);
  bool after_dle = false;
  for (;;) {
    c = ReadEftChar(BYTE_MS);
    if (c >= NO_DATA || raw.size() >= RAW_MAX) return ReadResult::Bad;
    raw.push_back(static_cast<u8>(c));
    if (c == ETX && !after_dle) break;
    after_dle = c == DLE && !after_dle;
  }
  const u16 low = ReadEftChar(BYTE_MS);
  const u16 high = ReadEftChar(BYTE_MS);
  if (low >= NO_DATA || high >= NO_DATA) return ReadResult::Bad;
  return JE_GetCrc(raw, static_cast<u8>(low), static_cast<u8>(high), message) ? ReadResult::Good
                                                                              : ReadResult::Bad;
}

// Reads one frame of the terminal into `message`, waiting `first_ms` for its start: a good
// one is taken with ACK and its sequence byte (1), a bad one refused with NAK and awaited
// again, TRIES in all; 0 when none came or every try was bad.
int JE_Read(std::vector<u8>& message, u16 first_ms) {
  u16 wait = first_ms;
  for (int n = 0; n < TRIES; ++n) {
    u8 sequence = 0;
    const ReadResult r = read_once(wait, message, sequence);
    if (r == ReadResult::None) break;
    if (r == ReadResult::Good) {
      Send232(Param(P_EFT_PORT), ACK);
      Send232(Param(P_EFT_PORT), sequence);
      return 1;
    }
    Send232(Param(P_EFT_PORT), NAK);
    // The repeat is awaited at least as long as the terminal waits for an ACK.
    wait = std::max(first_ms, REPEAT_MIN_MS);
  }
  message.clear();
  return 0;
}

void drain() {
  for (int n = 0; n < DRAIN_MAX && ReadEftChar(DRAIN_MS) < NO_DATA; ++n) {
  }
}

u32 comm_error() {
  ErrorNumber.set(ERR_EFT_COMM);
  return 0;
}

// --- The text of the answers ---------------------------------------------------------------

// What a text answer holds, read whole before anything of it is used.
struct Text {
  std::vector<std::string> lines;
  int brand = 0;
  int copies = 0;
};

// One line: 0xA0 and 0xA4 the printer's currency sign, 0x0E a blank; a leading control
// character skipped, trailing blanks and control characters removed.
std::string clean_line(const u8* p, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    u8 b = p[i];
    if (b == 0xA0 || b == 0xA4) b = CURRENCY;
    if (b == 0x0E) b = ' ';
    s.push_back(static_cast<char>(b));
  }
  if (!s.empty() && static_cast<u8>(s[0]) < ' ') s.erase(0, 1);
  while (!s.empty() && static_cast<u8>(s.back()) <= ' ') s.pop_back();
  return s;
}

// The length-prefixed text field at `at`: its lines; `end` after it. false when the field
// runs past the message.
bool text_field(const std::vector<u8>& m, std::size_t at, std::vector<std::string>& lines,
                std::size_t& end) {
  if (at + 2 > m.size()) return false;
  const std::size_t n = JE_GetLen(&m[at]);
  at += 2;
  if (n > m.size() - at) return false;
  std::size_t from = at;
  for (std::size_t i = at; i <= at + n; ++i) {
    if (i == at + n || m[i] == LF) {
      if (i > from || i < at + n) lines.push_back(clean_line(&m[from], i - from));
      from = i + 1;
    }
  }
  end = at + n;
  return true;
}

// The text of a P or C answer into `t`: false when a field runs past the message. An
// answer without text gives true and no lines.
bool read_text(const std::vector<u8>& m, Text& t) {
  if (!bit(m, 4, 7) || !bit(m, 12, 7) || m.size() <= LETTER_AT) return true;
  if (m[CLASS_AT] == 'C') {
    if (!bit(m, 23, 1)) return true;
    const std::size_t at = 48 + (bit(m, 8, 2) ? 1 : 0) + (bit(m, 8, 1) ? 1 : 0);
    std::size_t end = 0;
    return text_field(m, at, t.lines, end);
  }
  if (m[CLASS_AT] != 'P' || !bit(m, 22, 7)) return true;
  std::size_t at = bit(m, 4, 1) ? 40 : 38;
  if (bit(m, 4, 0)) at += 4;
  at += bit(m, 5, 5) ? 28 : 4;
  for (int b : {3, 2, 1})
    if (bit(m, 5, b)) at += 4;
  at += 7;
  if (bit(m, 8, 4)) {
    if (at + 2 > m.size()) return false;
    at += 2 + JE_GetLen(&m[at]);
  }
  if (bit(m, 9, 0)) ++at;
  if (at >= m.size()) return false;
  if (m[at] == 0x10) {
    if (at + 15 >= m.size()) return false;
    t.brand = m[at + 15];
  }
  std::size_t end = 0;
  if (!text_field(m, at + 21, t.lines, end)) return false;
  if (bit(m, 23, 1)) {
    std::vector<std::string> second;
    if (!text_field(m, end, second, end) || end >= m.size()) return false;
    t.copies = m[end];
  }
  return true;
}

// A line cut in two where it is wider than `width`.
void split_line(const std::string& line, std::size_t width, std::vector<std::string>& out) {
  if (line.size() <= width) {
    out.push_back(line);
    return;
  }
  out.push_back(line.substr(0, width));
  out.push_back(line.substr(width, width));
}

}  // namespace

// --- Frames ----------------------------------------------------------------------------------

u16 JE_UpdateCrc(u16 crc, u8 byte) {
  return CRC16_ARC.more(crc, byte);
}

std::vector<u8> JE_Frame(const u8* message, std::size_t length, u8 sequence) {
  std::vector<u8> f{STX, sequence};
  u16 crc = JE_UpdateCrc(0, sequence);
  const auto put = [&f, &crc](u8 b) {
    f.push_back(b);
    crc = JE_UpdateCrc(crc, b);
  };
  for (std::size_t i = 0; i < length; ++i) {
    if (message[i] == STX || message[i] == ETX || message[i] == DLE) put(DLE);
    put(message[i]);
  }
  put(ETX);
  f.push_back(static_cast<u8>(crc));
  f.push_back(static_cast<u8>(crc >> 8));
  return f;
}

bool JE_GetCrc(const std::vector<u8>& raw, u8 crc_low, u8 crc_high, std::vector<u8>& message) {
  message.clear();
  u16 crc = 0;
  for (u8 b : raw) crc = JE_UpdateCrc(crc, b);
  if (crc != (crc_low | crc_high << 8) || raw.size() < 2 || raw.back() != ETX) return false;
  for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
    if (raw[i] == DLE && i + 2 < raw.size()) ++i;
    if (message.size() >= JE_MESSAGE_MAX) {
      message.clear();
      return false;
    }
    message.push_back(raw[i]);
  }
  return true;
}

void JE_fcopy(u8* message, const u8* source, std::size_t length) {
  std::memcpy(message, source, length);
  message[VERSION_AT] = eft_type() == TYPE_58 ? VERSION_6 : VERSION_3;
}

namespace {

template <std::size_t N>
std::vector<u8> copy_of(const std::array<u8, N>& source, u8 type) {
  std::vector<u8> m(N);
  std::memcpy(m.data(), source.data(), N);
  m[VERSION_AT] = type == TYPE_58 ? VERSION_6 : VERSION_3;
  return m;
}

void put24(std::vector<u8>& m, std::size_t at, u32 v) {
  m[at] = static_cast<u8>(v >> 16);
  m[at + 1] = static_cast<u8>(v >> 8);
  m[at + 2] = static_cast<u8>(v);
}

}  // namespace

std::vector<u8> JE_StateMessage(u8 type) {
  return type == TYPE_54 ? copy_of(VMC_DISPLAY, type) : copy_of(VMC_STATE, type);
}

std::vector<u8> JE_CancelMessage(u8 type) {
  std::vector<u8> m = copy_of(VMC_CANCEL, type);
  if (type == TYPE_58)
    std::copy(std::begin(CANCEL_58), std::end(CANCEL_58), m.begin() + CANCEL_58_AT);
  return m;
}

std::vector<u8> JE_DebitMessage(u8 type, u32 amount, u16 clerk) {
  if (type != TYPE_58) {
    std::vector<u8> m = copy_of(VMC_DEBIT, type);
    put24(m, DEBIT_AMOUNT_AT, amount);
    return m;
  }
  std::vector<u8> m = copy_of(VMC_DEBIT_106, type);
  put24(m, DEBIT_106_AMOUNT_AT, amount);
  m[DEBIT_106_CLERK_AT] = static_cast<u8>((clerk / 1000 % 10) << 4 | clerk / 100 % 10);
  m[DEBIT_106_CLERK_AT + 1] = static_cast<u8>((clerk / 10 % 10) << 4 | clerk % 10);
  return m;
}

std::vector<u8> JE_CommandMessage(u8 type, int menu) {
  std::vector<u8> m = copy_of(VMC_COMMAND, type);
  if (menu == MENU_201) m[MENU_AT] = m[MENU_AT + 1] = 0xEE;
  return m;
}

std::uint64_t JE_GetDWord(const u8* digits, int count) {
  std::uint64_t v = 0;
  for (int i = 0; i < count; ++i) v = v * 10 + (digits[i] & 0x0F);
  return v;
}

u32 JE_GetLen(const u8* bytes) {
  return (bytes[0] >> 4) * 1000u + (bytes[0] & 0x0F) * 100u + (bytes[1] >> 4) * 10u +
         (bytes[1] & 0x0F);
}

int JE_Error(u16 code) {
  if (code == 0) return 0;
  EftWriteCode(code, 4, true);
  return 1;
}

// --- Answers -----------------------------------------------------------------------------------

bool JE_Data(int print, const std::vector<u8>& message) {
  Text t;
  if (!read_text(message, t)) return false;
  if (t.lines.empty() && t.brand == 0 && t.copies == 0) return true;
  PrinterSelectionGuard keep;
  const u16 selection = static_cast<u16>(PrinterSelection.get() &
                                         ~(PRN_OPERATOR | PRN_CUSTOMER | PRN_SCREEN | SEL_STYLE));
  if (message[CLASS_AT] == 'C') {
    const std::string first = t.lines.empty() ? "" : t.lines[0];
    const std::string second = t.lines.size() < 2 ? "" : t.lines[1];
    PutsO(first.c_str(), second.c_str());
    return true;
  }
  // The receipt's width, no wider than 40; a stored line no longer than a number text.
  std::size_t width = std::min<std::size_t>(
      PRINT_WIDTH_MAX,
      static_cast<std::size_t>(std::max(0, GetPrintLength(Param(P_RECEIPT_TYPE), 0))));
  if (print == 0) width = std::min<std::size_t>(width, WM_NumberText.size - 1);
  if (width == 0) width = PRINT_WIDTH_MAX;
  std::vector<std::string> lines;
  for (const std::string& line : t.lines) split_line(line, width, lines);
  for (const std::string& line : lines) {
    PrinterSelection.set(print != 0 ? PRN_RECEIPT : selection);
    if (print != 0) {
      OutPutStr(line.c_str());
      continue;
    }
    WM_NumberText.fill(0);
    std::memcpy(WM_NumberText.ptr(), line.data(), line.size());
    ProcessDNumber(4, TREC_TERMINAL_NUMBER);
  }
  if (t.brand != 0) {
    const u32 count = AM_TenderCount.get();
    const u32 tender = std::min<u32>(WM_TenderNo.get() + static_cast<u32>(t.brand), count);
    WM_TenderNo.set(static_cast<u8>(tender));
    ReadTender();
  }
  if (t.copies > 1 && WM_TransState.get() != 0) WM_TransState.set(2);
  return true;
}

u32 JE_CheckData(int print, const std::vector<u8>& m) {
  const auto refused = [print] {
    if (print == 0 && ErrorNumber.get() == 0) ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
    return JE_REFUSED;
  };
  std::size_t amount_at = PD_54_AMOUNT_AT, code_at = PD_54_CODE_AT, flag_at = PD_54_REFUSED_AT;
  if (extended()) {
    std::size_t o = 16;
    if (bit(m, 4, 7)) {
      o = 24;
      if (bit(m, 12, 7)) {
        o = 32;
        if (bit(m, 20, 7)) o = 40;
      }
    }
    amount_at = o;
    code_at = o + 3;
    flag_at = o + 14 + (bit(m, 4, 1) ? 2 : 0) + (bit(m, 4, 0) ? 4 : 0) + (bit(m, 5, 5) ? 24 : 0);
    for (int b : {3, 2, 1})
      if (bit(m, 5, b)) flag_at += 4;
  }
  // An answer whose result fields or text run past its end approves nothing.
  if (flag_at >= m.size() || code_at + 2 > m.size()) return refused();
  if (extended() && !JE_Data(print, m)) return refused();
  const u16 code = static_cast<u16>(m[code_at] << 8 | m[code_at + 1]);
  const bool failed = JE_Error(code) != 0 || m[flag_at] != 0;
  const u32 amount = big_endian(m, amount_at, 3);
  if (print != 0) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(
        static_cast<u16>(WM_TenderRouting.get() & ~(PRN_OPERATOR | PRN_CUSTOMER | SEL_STYLE)));
    Bcd shown{};
    DWordBcd(shown, failed ? 0 : amount);
    const std::string name(WM_TenderName.text());
    OutPut(nullptr, name.c_str(), &shown);
    return failed ? 0 : amount;
  }
  return failed ? JE_REFUSED : amount;
}

// --- The driver --------------------------------------------------------------------------------

namespace {

constexpr int MODE_SALE = 0, MODE_POLL = 1, MODE_READ_CARD = 100;

u32 refuse(u16 error) {
  ErrorNumber.set(error);
  return 0;
}

// The state request and its answer in `a`: false with error 51 (no or a wrong answer, a
// terminal fault) or 52 (the terminal busy).
bool ask_state(Link& link, u8 type, std::vector<u8>& a) {
  if (JE_Send(link, JE_StateMessage(type)) == 0 || JE_Read(a, ANSWER_MS) == 0)
    return comm_error() != 0;
  const bool right = type == TYPE_54 ? is(a, 'P', 'Y') && a.size() >= STATE_BLOCK_AT &&
                                           a[STATE_54_MARK_AT] == STATE_54_MARK[0] &&
                                           a[STATE_54_MARK_AT + 1] == STATE_54_MARK[1]
                                     : is(a, 'P', 'S');
  if (!right) return comm_error() != 0;
  // The status block; a chained one follows the blocks the bitmap announces.
  std::size_t block = STATE_BLOCK_AT;
  if (type != TYPE_54 && bit(a, 4, 7)) block = !bit(a, 12, 7) ? 22 : !bit(a, 20, 7) ? 30 : 38;
  if (block + STATE_BLOCK_SIZE > a.size()) return comm_error() != 0;
  if ((a[block + 2] & STATE_FAULT) != 0) return comm_error() != 0;
  if ((a[block] & 0xF0) == STATE_BUSY) return refuse(ERR_EFT_NOT_ACCEPTED) != 0;
  return true;
}

// The card a type-54 state answer reports: its number (10 digits) and balance; false when no
// card is present.
bool card_of(u8 type, const std::vector<u8>& a, std::uint64_t& card, u32& balance) {
  if (type != TYPE_54 || a.size() < CARD_AT + CARD_DIGITS || a[CARD_FLAG_AT] != CARD_PRESENT)
    return false;
  card = JE_GetDWord(&a[CARD_AT], CARD_DIGITS);
  balance = static_cast<u32>(JE_GetDWord(&a[BALANCE_AT], BALANCE_DIGITS));
  return true;
}

int sale(Link& link, u8 type, const Bcd& amount_due) {
  drain();
  const u32 amount = BcdDWord(amount_due);
  if (BcdCompare(LoadBcd(WM_SaleTotal), MAXLONG) > 0 ||
      amount > (type == TYPE_54 ? AMOUNT_MAX_54 : AMOUNT_MAX))
    return static_cast<int>(refuse(ERR_ENTRY_TOO_HIGH));
  if (type != TYPE_54 && WM_TBufCount.get() > TBUF_RECORDS_MAX)
    return static_cast<int>(refuse(ERR_TBUF_FULL));
  std::vector<u8> a;
  if (!ask_state(link, type, a)) return 0;
  std::uint64_t card = 0;
  u32 balance = 0, debit = amount;
  const bool has_card = card_of(type, a, card, balance);
  if (has_card) {
    // A number wider than the table's 32 bits matches none of its entries.
    const int verdict = card > CARD_MAX ? 1 : CheckCardTable(1, static_cast<u32>(card));
    if (verdict == 0) return 0;
    if (verdict == 2) debit = 0;
  }
  if (JE_Send(link, JE_DebitMessage(type, debit, WM_ClerkNo.get())) == 0)
    return static_cast<int>(comm_error());
  const int limit = type == TYPE_54 ? IDLE_LIMIT_54 : IDLE_LIMIT;
  int idle = 0, countdown = 0;
  bool cancelled = false;
  for (;;) {
    if (JE_Read(a, READ_MS) == 0) {
      if (++idle >= limit) return static_cast<int>(comm_error());
      bool cancel = false;
      if (countdown > 0) {
        cancel = --countdown == EVENT_CANCEL_AT;
      } else if (EftOperatorAbort(0) != 0) {
        cancel = true;
      }
      if (cancel && !cancelled) {
        cancelled = true;
        if (JE_Send(link, JE_CancelMessage(type)) == 0) return static_cast<int>(comm_error());
      }
      continue;
    }
    idle = 0;
    if (is(a, 'C', 'I')) {
      if (type != TYPE_54) JE_Data(0, a);
    } else if (is(a, 'P', 'E')) {
      countdown = EVENT_COUNTDOWN;
    } else if (is(a, 'P', 'D')) {
      if (JE_CheckData(0, a) != debit) return static_cast<int>(refuse(ERR_EFT_NOT_ACCEPTED));
      if (has_card) {
        Bcd old_balance{}, value{};
        DWordBcd(old_balance, balance);
        DWordBcd(value, debit);
        Bcd new_balance = old_balance;
        BcdSub(new_balance, value);
        PrintCardInfo(card, old_balance, new_balance);
      }
      return 1;
    }
  }
}

// The copy of the terminal's last receipt between two copy lines.
int last_receipt(Link& link, u8 type) {
  if (JE_Send(link, JE_CancelMessage(type)) == 0) return static_cast<int>(comm_error());
  std::vector<u8> a;
  if (JE_Read(a, ANSWER_MS) == 0 || !is(a, 'P', 'D'))
    return static_cast<int>(refuse(ERR_EFT_NOT_ACCEPTED));
  EftReceiptGuard receipt;
  PrinterSelectionGuard keep;
  const std::string copy(TmMessage(MSG_COPY));
  const auto copy_line = [&copy] {
    if (copy.find_first_not_of(' ') == std::string::npos) return;
    PrinterSelection.set(PRN_RECEIPT);
    OutPutStr(copy.c_str());
  };
  copy_line();
  JE_CheckData(1, a);
  copy_line();
  return 1;
}

// A terminal event while the register is idle is answered with a cancel.
int poll(Link& link, u8 type) {
  std::vector<u8> a;
  if (JE_Read(a, 0) == 0 || !is(a, 'P', 'E')) return 0;
  if (JE_Send(link, JE_CancelMessage(type)) != 0) JE_Read(a, ANSWER_MS);
  return 1;
}

// The card of a type-54 terminal, 0 when none (or one whose number is wider than 32 bits).
u32 read_card(Link& link, u8 type) {
  drain();
  std::vector<u8> a;
  if (!ask_state(link, type, a)) return 0;
  std::uint64_t card = 0;
  u32 balance = 0;
  if (!card_of(type, a, card, balance) || card > CARD_MAX) return 0;
  return static_cast<u32>(card);
}

int menu(Link& link, u8 type, int mode) {
  if (type == TYPE_54) return static_cast<int>(refuse(ERR_INVALID_FUNCTION));
  drain();
  if (JE_Send(link, JE_CommandMessage(type, mode)) == 0) return static_cast<int>(comm_error());
  std::vector<u8> a;
  for (int idle = 0; idle < IDLE_LIMIT;) {
    if (JE_Read(a, READ_MS) == 0) {
      ++idle;
      continue;
    }
    idle = 0;
    if (is(a, 'C', 'I')) JE_Data(0, a);
    if (a.size() > CLASS_AT && a[CLASS_AT] == 'P') return 1;
  }
  return static_cast<int>(comm_error());
}

}  // namespace

// Modes: 0 a sale of `amount` (without one the terminal's last receipt), 1 a terminal event
// answered, 100 the card read (its number, 0 none), 200 and 201 the terminal menus.
int JE_Process(int mode, Bcd* amount) {
  if (Param(P_EFT_PORT) == 0) return 0;
  const u8 type = eft_type();
  if (type != TYPE_54 && type != TYPE_58 && type != TYPE_59)
    return static_cast<int>(refuse(ERR_INVALID_FUNCTION));
  Link link;
  switch (mode) {
    case MODE_SALE:
      return amount != nullptr ? sale(link, type, *amount) : last_receipt(link, type);
    case MODE_POLL:
      return poll(link, type);
    case MODE_READ_CARD:
      return static_cast<int>(read_card(link, type));
    case MENU_200:
    case MENU_201:
      return menu(link, type, mode);
    default:
      return static_cast<int>(refuse(ERR_INVALID_FUNCTION));
  }
}
