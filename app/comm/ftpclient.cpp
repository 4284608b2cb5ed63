// The FTP client (see ftpclient.h): commands and replies on the control connection, the data
// connection in passive or active mode, and the reply wait that keeps the register serving.
#include "app/comm/ftpclient.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/comm/comm.h"
#include "app/comm/netaddr.h"
#include "app/core/am.h"
#include "app/core/am_net.h"
#include "app/core/clock.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/lx_pkt.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/output/print.h"

// Transfers files over two connections: the control connection carries commands and three-digit
// replies, the data connection the bytes of the file. A session runs from FTP_Connect and
// FTP_Login through FTP_CMD_Pasv or FTP_CMD_Port to the data, which FTP_SendCommand sends when it
// gets no command; FTP_CloseData then ends the file and fetches the closing reply. In active mode
// FTP_OpenDataSocket(1) has to take the server's connection before data can go out. Replies land
// in one shared buffer that the next read overwrites, and the waits call CheckBackGround so that
// the register keeps working.
u16 FTP_port = 0;
u16 FTP_cmd = 0;

const FtpSockets FtpTcpSockets = {TCP_Open, TCP_Send,  TCP_Read,  TCP_Close,
                                  TCP_IsOpen, TCP_Listen, TCP_Accept};
// Each socket call below goes through this table, so assigning another one changes the transport
// of both connections.
FtpSockets FtpSocket = FtpTcpSockets;

namespace {

constexpr u16 PERIOD_MS = 1000;
constexpr int FIXED_PERIODS = 7;  // the wait ends when its count passes P197 + 7
constexpr int SHOWN_CHARS = 40;
// With this value in FTP_cmd the server's replies are not shown and only the timeout text is put
// out.
constexpr u16 ONE_TRANSACTION = 0xFFFF;
constexpr u16 TRANSACTION_ERROR_OUTPUT = PRN_OPERATOR | PRN_SCREEN | PRN_EJOURNAL | PRN_JOURNAL;
constexpr u16 REPLY_PORT_OK = 200, REPLY_PASSIVE = 227, REPLY_LOGIN_NEXT = 331, REPLY_LOGGED_IN = 230;
constexpr u16 REPLY_BAD_REPLY = 500;
constexpr u16 ACTIVE_DATA_PORT = 20;
constexpr int PORT_ARGUMENT = 24;  // six numbers and five commas, NUL included
constexpr int LINE_MAX = FTP_RX_SIZE;
constexpr u8 ADDRESS_LAST = 3;
// A passive reply lists four address numbers and then two port numbers, so the port starts behind
// the fourth comma.
constexpr int PASSIVE_PORT_COMMA = 4;

char rx[FTP_RX_SIZE + 1] = {};  // the last text received on the control connection

int wait_periods() {
  return Param(P_FTP_TIMEOUT) + FIXED_PERIODS;
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads once from the control connection into the reply buffer; the count.
int read_reply() {
  const int n = FtpSocket.read(FTP_CMD_SLOT, reinterpret_cast<u8*>(rx), FTP_RX_SIZE);
  // A read that brings nothing empties the buffer as well, so a reply must be used before the next
  // read.
  rx[n > 0 ? n : 0] = 0;
  return n > 0 ? n : 0;
}

// Waits for a reply with a code: the code, or 0 when P197 + 8 periods of 1000 ms pass
// without any text (a text without a code is shown and the count starts again).
u16 reply_wait() {
  int periods = 0;
  // The count starts at 0 and may equal the limit: with P197 at 0 the limit is 7 and eight periods
  // pass.
  while (periods <= wait_periods()) {
    const u16 start = TimerRead();
    while (TimerCheck(start) < PERIOD_MS) {
      CheckBackGround();
      if (read_reply() > 0) {
        const u16 code = FTP_Code_3(0, rx);
        if (code != 0) return code;
        FTP_Error(1);
        // The increment behind the inner loop turns this into 0, a fresh start.
        periods = -1;
        break;
      }
      // Tested only after a read that brought nothing, so a last reply sent before the server
      // closed is still taken.
      if (FtpSocket.is_open(FTP_CMD_SLOT) == 0) return 0;  // the server has gone
    }
    ++periods;
  }
  return 0;
}

// Shows the reply of a step unless it was the expected one; `code` 0 shows error text 41.
void show(u16 code) {
  FTP_Error(code != 0 ? 1 : 0);
}

bool passive() {
  return Option(OPT_FTP_PASSIVE);
}

}  // namespace

const char* FtpReply() {
  return rx;
}

u16 FTP_Code_3(int field, const char* text) {
  if (text == nullptr) return 0;
  std::string_view s(text);
  if (field == 0) {
    while (!s.empty()) {
      // The blank behind the digits marks the last line of a reply. In "220-Welcome" the hyphen
      // announces more lines, so the search goes on to "220 Ready".
      if (s.size() >= 4 && digit(s[0]) && digit(s[1]) && digit(s[2]) && s[3] == ' ')
        return static_cast<u16>((s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0'));
      const auto lf = s.find('\n');
      if (lf == std::string_view::npos) return 0;
      s.remove_prefix(lf + 1);
    }
    return 0;
  }
  for (int k = 1; k < field; ++k) {
    const auto dot = s.find('.');
    if (dot == std::string_view::npos) return 0;
    s.remove_prefix(dot + 1);
  }
  u16 n = 0;
  for (std::size_t i = 0; i < 3 && i < s.size() && digit(s[i]); ++i)
    n = static_cast<u16>(n * 10 + (s[i] - '0'));
  return n;
}

// Writes one to three digits without a terminating 0 and returns their count; the caller ends the
// text itself.
int byte_to_asci(char* buffer, int value) {
  char text[4];
  const int n = std::snprintf(text, sizeof text, "%d", value & 0xFF);
  std::memcpy(buffer, text, static_cast<std::size_t>(n));
  return n;
}

void FTP_Error(int showReply) {
  const bool transaction = FTP_cmd == ONE_TRANSACTION;
  if (transaction && showReply != 0) return;
  PrinterSelectionGuard keep;
  if (transaction)
    PrinterSelection.set(TRANSACTION_ERROR_OUTPUT);
  else
    PrinterSelection.set(static_cast<u16>(PrinterSelection.get() | PRN_OPERATOR | PRN_SCREEN));
  if (showReply == 0) {
    OutPutStr(std::string(TmError(ERR_COMM_TIMEOUT)).c_str());
    return;
  }
  std::string_view s(rx);
  while (!s.empty()) {
    const auto lf = s.find('\n');
    // Without a line feed the length is npos and the rest of the text is taken; the loop then ends
    // below.
    std::string_view line = s.substr(0, lf);
    line = line.substr(0, line.find('\r'));
    OutPutStr(std::string(line.substr(0, SHOWN_CHARS)).c_str());
    if (lf == std::string_view::npos) break;
    s.remove_prefix(lf + 1);
  }
}

int FTP_Connect() {
  if ((JNetStatus & JNET_LINK_UP) == 0) {
    FtpSocket.close(FTP_CMD_SLOT);
    return 0;
  }
  const int opened = FtpSocket.open(FTP_CMD_SLOT);
  // A result of 2 needs no greeting, so the wait is skipped.
  if (opened == 2) return 1;
  if (opened == 0) {
    FtpSocket.close(FTP_CMD_SLOT);
    ErrorNumber.set(ERR_COMM_TIMEOUT);
    return 0;
  }
  int periods = 0;
  u16 start = TimerRead();
  for (;;) {
    CheckBackGround();
    if (read_reply() > 0) {
      const u16 code = FTP_Code_3(0, rx);
      FTP_Error(code != 0 ? 1 : 0);
      if (code != 0) return 1;
      // Text without a code shows that the server is alive, so the full waiting time starts again.
      periods = 0;
      start = TimerRead();
      continue;
    }
    if (TimerCheck(start) > PERIOD_MS) {
      ++periods;
      start = TimerRead();
      if (periods > wait_periods() || FtpSocket.is_open(FTP_CMD_SLOT) == 0) break;
    }
  }
  FTP_Error(0);
  FtpSocket.close(FTP_CMD_SLOT);
  ErrorNumber.set(ERR_COMM_TIMEOUT);
  return 0;
}

// With a command, sends the line and returns the reply code, or 0 when none came. With a null
// command, sends the argument as file data and returns 1 or 0; no reply is awaited then.
int FTP_SendCommand(const char* command, const char* argument) {
  if (command == nullptr) {
    std::size_t length = argument == nullptr ? 0 : std::strlen(argument);
    if (length == 0) return 1;
    // With fiscal type 7 one line end is taken off the data. A line that held nothing else sends
    // nothing and counts as done.
    if (Param(P_FISCAL_TYPE) == 7) {
      if (argument[length - 1] == '\n') --length;
      if (length > 0 && argument[length - 1] == '\r') --length;
      if (length == 0) return 1;
    }
    // Only passive mode opens the data connection from here; in active mode it must already have
    // been accepted.
    if (passive() && FtpSocket.open(FTP_DATA_SLOT) == 0) {
      ErrorNumber.set(ERR_COMM_TIMEOUT);
      return 0;
    }
    const int n = static_cast<int>(length);
    if (FtpSocket.is_open(FTP_DATA_SLOT) == 0 ||
        FtpSocket.send(FTP_DATA_SLOT, reinterpret_cast<const u8*>(argument), n) < n) {
      ErrorNumber.set(ERR_COMM_TIMEOUT);
      return 0;
    }
    return 1;
  }
  if (FtpSocket.open(FTP_CMD_SLOT) == 0) {
    ErrorNumber.set(ERR_COMM_TIMEOUT);
    return 0;
  }
  u8 junk[FTP_RX_SIZE];
  // Replies left over from earlier are thrown away, otherwise one of them would be taken for the
  // answer to this command.
  while (FtpSocket.read(FTP_CMD_SLOT, junk, sizeof junk) > 0) {
  }
  std::string line = command;
  if (argument != nullptr && argument[0] != 0) line.append(" ").append(argument);
  // The line is cut before CR LF is added, so even the longest command still ends properly.
  if (line.size() > LINE_MAX - 2) line.resize(LINE_MAX - 2);
  line += "\r\n";
  const int n = static_cast<int>(line.size());
  if (FtpSocket.send(FTP_CMD_SLOT, reinterpret_cast<const u8*>(line.data()), n) < n) {
    ErrorNumber.set(ERR_COMM_TIMEOUT);
    return 0;
  }
  return reply_wait();
}

// Only 331 after USER leads on to PASS, and only 230 after PASS counts as logged in.
int FTP_Login(int profile) {
  const std::string user(TmMessage(profile + 1)), password(TmMessage(profile + 2));
  u16 code = static_cast<u16>(FTP_SendCommand("USER", user.c_str()));
  show(code);
  if (code != REPLY_LOGIN_NEXT) return 0;
  code = static_cast<u16>(FTP_SendCommand("PASS", password.c_str()));
  show(code);
  return code == REPLY_LOGGED_IN ? 1 : 0;
}

int FTP_CMD_Port() {
  u8 own[4];
  std::memcpy(own, AM_OwnIpAddr.ptr(), 4);
  const int reg = Param(P_REGISTER);
  // Register 1 uses the base address and the others count on from it: with base 10 in the last
  // byte, register 3 announces 12.
  if (reg > 1) own[ADDRESS_LAST] = static_cast<u8>(own[ADDRESS_LAST] + reg - 1);
  const int port = FTP_port + 1;
  char argument[PORT_ARGUMENT];
  int at = 0;
  // The port goes out as high and low byte: 1201 becomes "4,177", since 4 * 256 + 177 = 1201.
  const int numbers[6] = {own[0], own[1], own[2], own[3], (port >> 8) & 0xFF, port & 0xFF};
  for (int k = 0; k < 6; ++k) {
    if (k > 0) argument[at++] = ',';
    at += byte_to_asci(argument + at, numbers[k]);
  }
  argument[at] = 0;
  // The register must be listening before the server learns the port, or an early connection would
  // be turned down.
  if (FTP_OpenDataSocket(0) == 0) return 0;
  FTP_DataPort = ACTIVE_DATA_PORT;
  return FTP_SendCommand("PORT", argument) == REPLY_PORT_OK ? REPLY_PORT_OK : 0;
}

// Returns 227 with the data connection open, 0 when it could not be opened, 500 for a reply
// without the port, or the server's other code.
int FTP_CMD_Pasv() {
  const int code = FTP_SendCommand("PASV", "");
  if (code != REPLY_PASSIVE) return code;
  const char* at = rx;
  for (int k = 0; k < PASSIVE_PORT_COMMA; ++k) {
    at = std::strchr(at, ',');
    if (at == nullptr) return REPLY_BAD_REPLY;
    ++at;
  }
  // For a reply ending in "19,137" the port is 19 * 256 + 137 = 5001. The address numbers before
  // it are skipped and not used.
  u32 port = static_cast<u32>(FTP_Code_3(1, at) & 0xFF) * 256;
  const char* low = std::strchr(at, ',');
  if (low != nullptr) port += FTP_Code_3(1, low + 1);
  // The second number has three digits of room: a port beyond 65535 is no port.
  if (port > 0xFFFF) return REPLY_BAD_REPLY;
  FTP_DataPort = static_cast<u16>(port);
  return FtpSocket.open(FTP_DATA_SLOT) != 0 ? REPLY_PASSIVE : 0;
}

// With 0 starts listening on FTP_port + 1, after closing what the slot still held; otherwise waits
// for the server to connect.
int FTP_OpenDataSocket(int accept) {
  if (accept == 0) {
    FtpSocket.close(FTP_DATA_SLOT);
    if (FtpSocket.listen(FTP_DATA_SLOT, FTP_port + 1) != 0) return 1;
    FtpSocket.close(FTP_DATA_SLOT);
    FTP_Error(0);
    return 0;
  }
  // The server connects after its reply to STOR; it is waited for as long as a reply.
  int periods = 0;
  while (periods <= wait_periods()) {
    const u16 start = TimerRead();
    while (TimerCheck(start) < PERIOD_MS) {
      CheckBackGround();
      const int taken = FtpSocket.accept(FTP_DATA_SLOT);
      if (taken > 0) return 1;
      // A negative result ends the wait at once, while 0 means that nobody has connected yet.
      if (taken < 0) return 0;
    }
    ++periods;
  }
  FtpSocket.close(FTP_DATA_SLOT);
  return 0;
}

int FTP_CloseData() {
  // Closing the data connection tells the server that the file is complete; its closing reply
  // comes only after that, so the order matters.
  FtpSocket.close(FTP_DATA_SLOT);
  return reply_wait();
}

int FTP_CloseDataSocket() {
  FtpSocket.close(FTP_DATA_SLOT);
  return 1;
}

void FTP_Disconnect() {
  // Without an answer to QUIT the timeout text appears, and the control connection is closed all
  // the same.
  show(static_cast<u16>(FTP_SendCommand("QUIT", "")));
  FtpSocket.close(FTP_CMD_SLOT);
}
