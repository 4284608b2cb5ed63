// The room-charge link (see room.h): the tender of a hotel register asks the hotel server
// whether a room exists and what its limit is, shows the answer for the operator to confirm,
// and after the tender posts the whole sale to be booked on the room.
#include "app/comm/room.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "app/comm/comm.h"
#include "app/comm/netaddr.h"
#include "app/core/am.h"
#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lx_pkt.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/timer.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/output/message.h"

namespace {

constexpr int CAP_REGISTER_ID = 113;  // "Register ID"
constexpr int CAP_ROOM = 114;         // "Room#"
constexpr int CAP_ROOM_LIMIT = 115;   // "Room Limit"
constexpr u8 ROOM_RECORD_TAG = 'r';   // the tag of the room record: caption 114 when printed
constexpr u16 PRINT_STYLE_BITS = 0x700;
constexpr int FIELDS = 8;  // taxes and special itemizers in a posting
constexpr u32 RECEIPT_WRAP = 999999;
constexpr int WINDOW_CHARS = 25, DISPLAY_CHARS = 30;
constexpr int OWN_FONTS_HALF = 42, OWN_FONT = 3;
constexpr int MESSAGE_OUTSIDE_SALE = 5, MESSAGE_IN_SALE = 6, MESSAGE_REFUSED = 8;
constexpr int CONFIRM_ANY_KEY_ENDS = 12;
constexpr int BCD_TEXT = 40;

// The answer of the last exchange, a 0 after it (a full answer keeps room for it).
char answer[ROOM_ANSWER_MAX + 1] = {};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

std::string register_id() {
  return std::string(trimmed(TmCaption(CAP_REGISTER_ID)));
}

// The number entered with the multiply key, as a whole number.
u32 room_number() {
  const Bcd q = LoadBcd(WM_ItemQtyBcd);
  u32 n = BcdDWord(q);
  for (int d = q.b[0] & BCD_DECIMALS; d > 0; --d) n /= 10;
  return n;
}

// An amount (in the smallest unit) in the register's format: its decimals, its decimal mark,
// leading blanks removed.
std::string amount_text(const Bcd& amount) {
  Bcd a = amount;
  a.b[0] = static_cast<u8>((a.b[0] & BCD_SIGN) | (WM_Decimals.get() & BCD_DECIMALS));
  char text[BCD_TEXT];
  const int flags = BCD_FMT_GROUPED | (Option(OPT_DECIMAL_POINT) ? BCD_FMT_POINT : 0);
  const char* start = BcdAsci(text + sizeof text - 2, a, flags, text);
  text[sizeof text - 1] = 0;
  return std::string(trimmed(start));
}

// A caption on the left and a value on the right of a line of `width` characters.
std::string caption_line(std::string_view caption, const std::string& value, int width) {
  std::string line(trimmed(caption));
  const int gap = width - static_cast<int>(line.size() + value.size());
  line += std::string(static_cast<std::size_t>(std::max(gap, 1)), ' ') + value;
  return line.substr(0, static_cast<std::size_t>(width));
}

int invalid_response(int code) {
  if (u8* text = TmRecord(TextKind::Error, ERR_INVALID_RESPONSE); text != nullptr) {
    text[0] = '0';
    text[1] = static_cast<u8>('0' + code);
  }
  ErrorNumber.set(ERR_INVALID_RESPONSE);
  return 0;
}

// The message of an answer: its kind and three lines (the name or the room line, the limit
// line or nothing, the room line) in the window with option 321, else on the operator
// display; the operator's key. 0 when cancelled, else 1 for a confirmed information answer
// inside a sale and 0 for the others.
int show_answer(int kind, const std::string& name, const std::string& limit) {
  const bool window = Option(OPT_MESSAGE_WINDOW);
  const int width = window ? WINDOW_CHARS : DISPLAY_CHARS;
  const std::string room = caption_line(TmCaption(CAP_ROOM), std::to_string(room_number()), width);
  const std::string first = name.empty() ? room : name.substr(0, static_cast<std::size_t>(width));
  const std::string second =
      limit.empty() ? std::string() : caption_line(TmCaption(CAP_ROOM_LIMIT), limit, width);
  if (window) {
    if (kind == MESSAGE_REFUSED) {
      std::string text =
          second.empty() ? room : second + std::string(WINDOW_CHARS - second.size(), ' ') + room;
      POS_WinMessage(kind, first.c_str(), text.c_str());
    } else {
      const std::string title = std::string(1, static_cast<char>(OWN_FONT)) + first;
      char text[2 * OWN_FONTS_HALF] = {};
      text[0] = OWN_FONT;
      text[OWN_FONTS_HALF] = OWN_FONT;
      const std::string& upper = second.empty() ? room : second;
      std::memcpy(text + 1, upper.data(), std::min<std::size_t>(upper.size(), OWN_FONTS_HALF - 2));
      if (!second.empty())
        std::memcpy(text + OWN_FONTS_HALF + 1, room.data(),
                    std::min<std::size_t>(room.size(), OWN_FONTS_HALF - 2));
      POS_WinMessage(kind, title.c_str(), text);
    }
  } else {
    PutsO(first.c_str(), (second.empty() ? room : second).c_str());
    if (OperatorDisplayTrace != nullptr)
      OperatorDisplayTrace(first.c_str(), (second.empty() ? room : second).c_str());
  }
  const u16 confirmed = WaitConfirmation(CONFIRM_ANY_KEY_ENDS, CODE_ENTER, nullptr, nullptr);
  if (window) POS_WinMessage(WIN_CLOSE, nullptr, nullptr);
  if (confirmed == 0) return 0;
  return kind == MESSAGE_IN_SALE ? 1 : 0;
}

}  // namespace

// Needs the link up; an open that reports neither "connected" nor "already open" leaves the
// slot closed.
int ROOM_Connect() {
  if ((JNetStatus & JNET_LINK_UP) != 0) {
    const int opened = TCP_Open(ROOM_SLOT);
    if (opened == 1 || opened == 2) return 1;
  }
  TCP_Close(ROOM_SLOT);
  ErrorNumber.set(ERR_COMM_TIMEOUT);
  return 0;
}

void ROOM_Disconnect() {
  TCP_Close(ROOM_SLOT);
}

void ROOM_CopyStr(std::string& out, const char* text) {
  out += trimmed(text != nullptr ? text : "");
  out += ';';
}

void ROOM_WriteDWord(std::string& out, u32 value) {
  out += std::to_string(value);
  out += ';';
}

void ROOM_WriteBcd(std::string& out, const Bcd& amount) {
  out += amount_text(amount);
  out += ';';
}

// The ticket's date or time from its record 1, two digits a part.
void ROOM_TimeDate(std::string& out, int which) {
  const u8* td = TRec_DateTime.ptr(TBufRecord(1));
  char text[8];
  if (which == 0) {
    const int year = td[TD_YEAR] | td[TD_YEAR + 1] << 8;
    std::snprintf(text, sizeof text, "%02d%02d%02d", year % 100, td[TD_MONTH] % 100,
                  td[TD_DAY] % 100);
  } else {
    std::snprintf(text, sizeof text, "%02d%02d%02d", td[TD_HOUR] % 100, td[TD_MINUTE] % 100,
                  td[TD_SECOND] % 100);
  }
  out += text;
  out += ';';
}

int ROOM_CmdStr(int mode, char* out) {
  std::string r = mode == 0 ? "J;I;" : "J;P;";
  ROOM_CopyStr(r, register_id().c_str());
  ROOM_WriteDWord(r, room_number());
  if (mode != 0) {
    ROOM_WriteBcd(r, LoadBcd(WM_SaleTotal));
    ROOM_WriteDWord(r, BcdDWord(LoadBcd(WM_SaleTotal1)));
    ROOM_TimeDate(r, 0);
    ROOM_TimeDate(r, 1);
    u32 receipt = RWCounter(0, COUNTER_RECEIPT, 0);
    if (!Option(OPT_NUMBER_AT_START)) receipt = receipt >= RECEIPT_WRAP ? 1 : receipt + 1;
    ROOM_WriteDWord(r, receipt);
    ROOM_WriteDWord(r, WM_ClerkNo.get());
    ROOM_WriteDWord(r, WM_SalPerNo.get());
    for (int k = 0; k < FIELDS; ++k) {
      if (k < AM_TaxCount.get())
        ROOM_WriteBcd(r, WM_Taxable.get(static_cast<std::size_t>(k)));
      else
        r += ';';
    }
    for (int k = 0; k < FIELDS; ++k) {
      if (k < AM_STlzrCount.get())
        ROOM_WriteBcd(r, WM_STlzrAmt.get(static_cast<std::size_t>(k)));
      else
        r += ';';
    }
  }
  r.pop_back();  // the last field has no ";"
  const std::size_t n = std::min<std::size_t>(r.size(), ROOM_REQUEST_MAX);
  std::memcpy(out, r.data(), n);
  out[n] = 0;
  return static_cast<int>(n);
}

// Drops what waits on the connection, sends the request and reads until bytes come; the
// background round runs between the reads. A peer that ends the connection ends the wait.
int ROOM_Command(int mode) {
  u8 junk[ROOM_ANSWER_MAX];
  while (TCP_Read(ROOM_SLOT, junk, sizeof junk) > 0) {
  }
  char request[ROOM_REQUEST_MAX + 1];
  const int length = ROOM_CmdStr(mode, request);
  if (TCP_Send(ROOM_SLOT, reinterpret_cast<const u8*>(request), length) != length) {
    ErrorNumber.set(ERR_COMM_TIMEOUT);
    return 0;
  }
  const u16 start = TimerRead();
  for (;;) {
    const int n = TCP_Read(ROOM_SLOT, reinterpret_cast<u8*>(answer), ROOM_ANSWER_MAX);
    if (n > 0) {
      answer[n] = 0;
      return 1;
    }
    if (TCP_IsOpen(ROOM_SLOT) == 0 || TimerCheck(start) >= ROOM_ANSWER_MS) break;
    CheckBackGround();
  }
  ErrorNumber.set(ERR_COMM_TIMEOUT);
  return 0;
}

void ROOM_SetAnswer(const char* bytes, std::size_t length) {
  const std::size_t n = std::min<std::size_t>(length, ROOM_ANSWER_MAX);
  std::memcpy(answer, bytes, n);
  answer[n] = 0;
}

bool ROOM_Field(const char* text, int n, char* out, std::size_t room) {
  out[0] = 0;
  const char* p = text;
  for (int k = 1; k < n; ++k) {
    p = std::strchr(p, ';');
    if (p == nullptr) return false;
    ++p;
  }
  while (*p == ' ') ++p;
  std::size_t length = std::strcspn(p, ";");
  length = std::min(length, room - 1);
  std::memcpy(out, p, length);
  out[length] = 0;
  return true;
}

int ROOM_ReadBcd(const char* text, Bcd& value, bool amount) {
  value = ZERO;
  const char* p = text;
  while (*p == ' ' || *p == '"') ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  char digits[BCD_DIGITS + 1] = {};
  int count = 0;
  for (; *p != 0; ++p) {
    if (*p >= '0' && *p <= '9') {
      if (count == BCD_DIGITS) return 0;
      digits[count++] = *p;
    } else if (*p == ' ' || *p == '"' || (amount && (*p == '.' || *p == ','))) {
      continue;
    } else {
      return 0;
    }
  }
  if (count == 0) return 0;
  AsciBcd(digits, value);
  if (negative) value = BcdNegated(value);
  return 1;
}

int ROOM_Info(int mode) {
  if (answer[0] != 'J' || answer[1] != ';') return invalid_response(1);
  if ((answer[2] != 'T' && answer[2] != 'F') || answer[3] != ';') return invalid_response(2);
  const bool found = answer[2] == 'T';
  char id[ROOM_ANSWER_MAX + 1];
  if (!ROOM_Field(answer, 3, id, sizeof id) || register_id() != id) return invalid_response(3);
  char number_text[ROOM_ANSWER_MAX + 1];
  if (!ROOM_Field(answer, 4, number_text, sizeof number_text) || number_text[0] == 0)
    return invalid_response(4);
  Bcd number;
  if (ROOM_ReadBcd(number_text, number, false) == 0 || BcdDWord(number) != room_number() ||
      BcdIsNegative(number))
    return invalid_response(3);
  if (mode != 0 && found) {
    OutPutStr(
        caption_line(TmCaption(CAP_ROOM), std::to_string(room_number()), DISPLAY_CHARS).c_str());
    Bcd stored;
    DWordBcd(stored, room_number());
    if (TBufStore(TREC_ROOM, &ZERO, &stored) == 0) return 0;
    TRec_Tag.set(TBufRecord(TBufCount() - 1), ROOM_RECORD_TAG);
    return 1;
  }
  char name[ROOM_NAME_MAX + 1];
  ROOM_Field(answer, 5, name, sizeof name);
  char limit_text[ROOM_LIMIT_MAX + 1];
  const bool has_limit = ROOM_Field(answer, 6, limit_text, sizeof limit_text);
  Bcd limit;
  std::string limit_shown;
  if (mode == 0 && found && has_limit && ROOM_ReadBcd(limit_text, limit, true) != 0)
    limit_shown = amount_text(limit);
  int kind = MESSAGE_REFUSED;
  if (mode == 0 && found && has_limit) kind = SaleOpen() ? MESSAGE_IN_SALE : MESSAGE_OUTSIDE_SALE;
  return show_answer(kind, name, limit_shown);
}

int ROOM_Charge(int mode) {
  if (mode == 0 && WM_MultiplyCount.get() == 0) {
    ErrorNumber.set(ERR_ENTER_NUMBER);
    return 0;
  }
  DisplayMessage(0, PROMPT_WAITING_FOR_EFT);
  WM_MultiplyCount.set(0);
  const std::string server(TmMessage(MSG_ROOM_SERVER));
  if (DNS_Query(ROOM_SLOT, server.c_str()) == 0) {
    ErrorNumber.set(ERR_COMM_TIMEOUT);
    return 0;
  }
  const u16 selection = PrinterSelection.get();
  PrinterSelection.set(static_cast<u16>(selection & ~PRINT_STYLE_BITS));
  JNetStatus |= JNET_ROOM_BUSY;
  int answered = 0;
  if (ROOM_Connect() != 0) {
    answered = ROOM_Command(mode);
    ROOM_Disconnect();
  }
  JNetStatus &= static_cast<u8>(~JNET_ROOM_BUSY);
  const int result = answered != 0 ? ROOM_Info(mode) : 0;
  PrinterSelection.set(selection);
  return result;
}
