// The OM handheld link: the text messages of the OM base station on the handheld port (their
// layout and checksum in om_codec.h), the register's answers and its own messages, and the
// dispatch of a received request.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/clock.h"
#include "app/core/jh_pos.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/guest/guest.h"
#include "app/handheld/handheld.h"

u8 OM_Buf[OM_BUF_SIZE] = {};
u16 OM_RxCount = 0;
u32 OM_ID_Ack = 0;
u32 OM_Last_ID = 0;
u16 OM_ID_count = 0;
u16 OM_Wait_ACK = 0;
u8 OM_Bcc = 0;
u16 OM_Active[8] = {};

namespace {

constexpr u16 OM_CHAR_WAIT_MS = 20;    // the longest gap inside a message
constexpr u16 OM_BURST_WAIT_MS = 5;    // a message behind it within this gap replaces it
constexpr u16 OM_ACK_WAIT_MS = 5000;   // the wait for the base station's acknowledgement
constexpr u16 OM_ID_LAST = 1000;       // the register's messages are numbered 1-1000, then 0
constexpr int OM_KIND_CONVERTED = 20;  // the handheld kind whose text is converted
constexpr u32 OM_MIN_MESSAGE = 5;
// Bytes read at most in one read of the line (two whole messages: a request and the
// acknowledgement right behind it): a base that never falls quiet (noise, messages without
// end) ends the read with nothing read, so that it cannot hold the register.
constexpr u32 OM_READ_BYTES_MAX = 2 * OM_BUF_SIZE;
// The base station's codes.
constexpr u8 OM_CODE_DEFAULT = 190;
// The texts of the admitted handhelds: messages 97 and 98 (records 96 and 97).
constexpr int OM_ACTIVE_TEXT = 96;
constexpr int OM_ACTIVE_TEXTS = 2;
constexpr u32 OM_ACTIVE_TEXT_CHARS = 25;

// Register error and the handheld's code, searched in this order (the kitchen-printer
// error's code is the pending printer's; the pairs behind its first one name each code).
constexpr OmErrorPair ErrorTable[] = {
    {ERR_INVALID_ENTRY, 190}, {ERR_INVALID_FUNCTION, 191}, {ERR_INVALID_BALANCE, 192},
    {ERR_WRONG_CLERK, 193},   {ERR_RECEIPT_PAPER, 1},      {ERR_JOURNAL_PAPER, 2},
    {ERR_SLIP_PAPER, 3},      {ERR_LOGGING, 4},            {ERR_LOGGING, 5},
    {ERR_LOGGING, 6},         {ERR_LOGGING, 7},            {ERR_LOGGING, 8},
    {ERR_LOGGING, 9},         {ERR_LOGGING, 10},           {ERR_LOGGING, 11},
    {ERR_LOGGING, 12},        {ERR_BALANCE_NOT_OPEN, 194}, {ERR_BALANCE_OPEN, 195},
    {HH_PRINTERS_HOLD, 196},  {ERR_ORDER_TOO_BIG, 197},    {ERR_SYSTEM_BUSY, 198}};

int handheld_port() {
  return Param(P_HANDHELD_PORT);
}

// An acknowledgement with a good frame and checksum.
bool is_ack(const u8* buffer, u32 length) {
  const OmFrame f = OM_ReadFrame(buffer, length);
  return f.checked != 0 && f.ack;
}

// A request that came while the register waited for the acknowledgement of its own message:
// OM_Check runs it next, as if it had come then.
std::string held_request;
u32 held_ack = 0;

}  // namespace

std::span<const OmErrorPair> OM_ErrorTable() {
  return ErrorTable;
}

u8 Get_OM_Error(u16 error) {
  // The handheld names a kitchen printer's error by the printer's code (see OM_Errors).
  if (error == ERR_LOGGING)
    return static_cast<u8>(OM_CODE_KITCHEN_PRINTER_1 + std::max<u8>(WM_KpError.get(), 1) - 1);
  for (const OmErrorPair& p : ErrorTable)
    if (p.error == error) return p.code;
  return OM_CODE_DEFAULT;
}

u32 OM_Read(u8* buffer, u32 max) {
  BoundedRead line(handheld_port(), OM_READ_BYTES_MAX);
  u16 c = line.Next(0);
  if (c == NO_DATA || max < 2) return 0;
  // A request that an acknowledgement follows at once is kept: only a request replaces a
  // request.
  std::string request;
  for (;;) {
    OM_ID_Ack = 0;
    u32 n = 0;
    bool too_long = false;
    // One message up to and including its carriage return.
    for (;;) {
      if (n >= max - 1) {
        too_long = true;
        n = max - 2;
      }
      buffer[n++] = static_cast<u8>(c);
      if (c == OM_CR) break;
      c = line.Next(OM_CHAR_WAIT_MS);
      if (c == NO_DATA) return 0;
    }
    buffer[n] = 0;
    // An acknowledgement counts at once, even with a message right behind it.
    const bool ack = !too_long && is_ack(buffer, n);
    if (ack)
      OM_Wait_ACK = 0;
    else if (!too_long)
      request.assign(reinterpret_cast<const char*>(buffer), n);
    // A message right behind it replaces it; other bytes before the line is quiet are noise.
    do c = line.Next(OM_BURST_WAIT_MS);
    while (c != NO_DATA && c != '<');
    if (line.Spent()) return 0;
    if (c == '<') continue;
    if (ack && !request.empty()) {
      std::memcpy(buffer, request.data(), request.size());
      n = static_cast<u32>(request.size());
      buffer[n] = 0;
    }
    if (n < OM_MIN_MESSAGE || std::memcmp(buffer, "<OM>", 4) != 0) return 0;
    if (too_long) {
      OM_ID_Ack = OM_FieldValue("ID", buffer, n, 1) + 1u;
      OM_Answer(2, ERR_ORDER_TOO_BIG);
      return 0;
    }
    return n;
  }
}

int OM_Ack(const u8* buffer, u32 length) {
  const OmFrame frame = OM_ReadFrame(buffer, length);
  if (frame.checked == 0) return 0;
  if (frame.ack) {
    OM_Wait_ACK = 0;
    return 0;
  }
  OM_ID_Ack = frame.id + 1u;
  if (frame.connect) {
    OM_Answer(0, 0);
    return 0;
  }
  const u32 from = frame.from;
  if (from != 0) {
    bool admitted = false;
    for (u16 active : OM_Active) {
      if (active == 0) break;
      if (active == from) admitted = true;
    }
    if (!admitted) {
      OM_Answer(2, 0);
      return 0;
    }
  }
  return 1;
}

void OM_Answer(int kind, u16 error) {
  if (OM_ID_Ack == 0) return;
  OM_Last_ID = OM_ID_Ack;
  OM_ID_Ack = 0;
  OM_Head(OM_Last_ID - 1);
  if (kind == 0) {
    OM_String("<ACK/>");
  } else if (kind == 1 && error == 0) {
    u16 cause = 0;
    const u16 paper = WM_PaperProblem.get();
    if (WM_KpError.get() != 0)
      cause = ERR_LOGGING;
    else if (paper & 0x20)
      cause = ERR_RECEIPT_PAPER;
    else if (paper & 0x10)
      cause = ERR_JOURNAL_PAPER;
    else if (paper & 0x40)
      cause = ERR_SLIP_PAPER;
    OM_String("<ACK><CAUSE>");
    OM_WriteLong(cause == 0 ? 0 : Get_OM_Error(cause));
    OM_String("</CAUSE></ACK>");
  } else {
    OM_String("<NAK><CAUSE>");
    OM_WriteLong(Get_OM_Error(error));
    OM_String("</CAUSE></NAK>");
  }
  OM_End();
}

int OM_Head(u32 number) {
  OM_Bcc = 0;
  OM_String(std::string(OM_HEAD_OPEN).c_str());
  OM_WriteLong(number);
  OM_String(std::string(OM_HEAD_CLOSE).c_str());
  return 1;
}

int OM_Start() {
  OM_ID_count = static_cast<u16>(OM_ID_count < OM_ID_LAST ? OM_ID_count + 1 : 0);
  return OM_Head(OM_ID_count);
}

int OM_End() {
  OM_String(std::string(OM_CHECK_OPEN).c_str());
  OM_WriteLong(static_cast<u8>(~OM_Bcc));
  OM_String(std::string(OM_CHECK_CLOSE).c_str());
  Send232(handheld_port(), OM_CR);
  return 1;
}

int OM_String(const char* text) {
  const int port = handheld_port();
  if (*text == 0) {
    Send232(port, ' ');
    return 1;
  }
  const bool convert = Param(P_HANDHELD_TYPE) == OM_KIND_CONVERTED;
  int n = 0;
  for (; text[n] != 0; ++n) {
    u8 b = static_cast<u8>(text[n]);
    if (convert) b = OM_ConvertChar(b);
    Send232(port, b);
    OM_Bcc = static_cast<u8>(OM_Bcc + b);
  }
  return n;
}

int OM_WriteLong(u32 value) {
  char digits[11];
  int i = 10;
  digits[i] = 0;
  do {
    digits[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return OM_String(digits + i);
}

int OM_Transmit() {
  OM_Wait_ACK = 1;
  const u16 start = TimerRead();
  while (OM_Wait_ACK != 0 && TimerCheck(start) <= OM_ACK_WAIT_MS) {
    CheckSpooler();
    if (Check232(handheld_port(), OM_CHAR_WAIT_MS) == NO_DATA) continue;
    const u32 n = OM_Read(OM_Buf, OM_BUF_SIZE - 1);
    if (n == 0 || OM_Ack(OM_Buf, n) == 0) continue;
    held_request.assign(reinterpret_cast<const char*>(OM_Buf), n);
    held_ack = OM_ID_Ack;
    OM_ID_Ack = 0;
  }
  if (OM_Wait_ACK == 0) return 1;
  OM_Wait_ACK = 0;
  return 0;
}

void OM_Check(int, int, int) {
  u32 n = 0;
  if (!held_request.empty()) {
    n = static_cast<u32>(held_request.size());
    std::memcpy(OM_Buf, held_request.data(), n);
    OM_Buf[n] = 0;
    OM_ID_Ack = held_ack;
    OM_RxCount = static_cast<u16>(n);
    held_request.clear();
  } else {
    n = OM_Read(OM_Buf, OM_BUF_SIZE - 1);
    if (n == 0) return;
    if (OM_Ack(OM_Buf, n) == 1) OM_RxCount = static_cast<u16>(n);
  }
  OM_Wait_ACK = 0;
  if (OM_ID_Ack == 0) return;
  if (OM_CheckField("REQ_TABLES", OM_Buf, n) != 0) {
    OM_TableList(OM_Buf, n);
    return;
  }
  const u32 clerk = OM_CheckField("CLERK", OM_Buf, n);
  if (clerk != 0) {
    OM_Transaction(OM_Buf + clerk, n - clerk);
    return;
  }
  OM_Answer(0, 0);
  const u32 db = OM_CheckField("DB_REQ", OM_Buf, n);
  if (db != 0) OM_DataBase(OM_Buf + db, n - db);
}

void OM_Init(int) {
  if (Param(P_HANDHELD_TYPE) < OM_KIND_CONVERTED) return;
  for (u16& a : OM_Active) a = 0;
  int kept = 0;
  for (int t = 0; t < OM_ACTIVE_TEXTS && kept < 8; ++t) {
    const u8* text = TmRecord(TextKind::Message, OM_ACTIVE_TEXT + t);
    if (text == nullptr) break;
    // A NUL-ended copy, so that reading a number never runs past the text.
    u8 copy[OM_ACTIVE_TEXT_CHARS + 1] = {};
    std::memcpy(copy, text, OM_ACTIVE_TEXT_CHARS);
    u32 i = 0;
    while (i < OM_ACTIVE_TEXT_CHARS && copy[i] != 0 && kept < 8) {
      const u32 v = OM_ReadLong(copy + i);
      while (i < OM_ACTIVE_TEXT_CHARS && (copy[i] == ' ' || (copy[i] >= '0' && copy[i] <= '9')))
        ++i;
      if (v != 0 && v <= 0xFFFF) OM_Active[kept++] = static_cast<u16>(v);
      if (i >= OM_ACTIVE_TEXT_CHARS || copy[i] != ',') break;
      ++i;
    }
  }
}
