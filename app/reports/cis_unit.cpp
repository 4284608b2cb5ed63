// The fiscal service's unit link (the frame and file formats are in cis_unit.h).
#include "app/reports/cis_unit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/core/clock.h"
#include "app/core/jh_pos.h"
#include "app/core/params.h"
#include "app/reports/fip_record.h"
#include "common/dle_frame.h"
#include "common/platform_root.h"
#include "common/whole_file.h"

u8 ISF_RxBuffer[ISF_RX_SIZE];

namespace {

DleReceiver rx(ISF_RxBuffer, sizeof ISF_RxBuffer, false, 0);
// The port set up last (its pending input is dropped only then).
int opened_port = 0;
constexpr int READ_BURST = 1024;
constexpr u8 UNIT_ACK = 6, UNIT_NAK = 21;
constexpr char PROBE[] = "000=V1.10";
// The command file is read whole; it is a few lines.
constexpr std::size_t COMMAND_FILE_MAX = 16384;
// A field number of an answer line: its first three digits, -1 without them.
int field_of(std::string_view line) {
  if (line.size() < 3) return -1;
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    if (line[static_cast<std::size_t>(i)] < '0' || line[static_cast<std::size_t>(i)] > '9') return -1;
    n = n * 10 + (line[static_cast<std::size_t>(i)] - '0');
  }
  return n;
}

bool ends_exchange(std::string_view line) {
  return line.substr(0, 3) == "999";
}

// Waits up to `ms` for a frame of the unit: its length, 0 when none came.
int wait_frame(int port, u32 ms) {
  u32 waited = 0;
  u16 last = TimerRead();
  for (;;) {
    const int n = ISF_Read();
    if (n > 0) return n;
    FipWaitStep(port, last, waited);
    if (waited >= ms) return 0;
  }
}

// Sends one frame up to ISF_TRIES times, each waiting `ms` for the unit's ACK. true when
// taken.
bool send_acknowledged(int port, const u8* data, int length, u32 ms) {
  for (int t = 0; t < ISF_TRIES; ++t) {
    ISF_Send(data, length);
    const int n = wait_frame(port, ms);
    if (n >= 1 && ISF_RxBuffer[0] == UNIT_ACK) return true;
  }
  return false;
}

void reply(u8 byte) {
  ISF_Send(&byte, 1);
}

// The answer lines until "999": 1, or 0 after too many silences.
int receive_answer(int port) {
  int timeouts = 0, previous = -2;
  for (;;) {
    const int n = wait_frame(port, ISF_ANSWER_MS);
    if (n == 0) {
      if (++timeouts > ISF_TIMEOUTS_MAX) return 0;
      continue;
    }
    const std::string line(reinterpret_cast<const char*>(ISF_RxBuffer), static_cast<std::size_t>(n));
    // The closing line begins with '9' too: it is looked for first, or no answer could end.
    if (ends_exchange(line)) {
      reply(UNIT_ACK);
      return 1;
    }
    if (static_cast<u8>(line[0]) < 31 || line[0] == '9') {
      reply(UNIT_ACK);
      continue;
    }
    const int field = field_of(line);
    if (field >= 0 && field == previous) {
      reply(UNIT_ACK);
      continue;
    }
    if (!LogFileWrite(line)) {
      reply(UNIT_NAK);
      continue;
    }
    previous = field;
    reply(UNIT_ACK);
  }
}

}  // namespace

int CIS_UnitPort() {
  const int unit = Param(P_RECEIPT_KEY_JOURNAL) % 10;
  if (Param(P_RECEIPT_KEY_JOURNAL) == 0) return 0;
  if (unit >= 1 && unit <= SERIAL_PORTS) return unit;
  return unit == 9 ? USB_DEVICE_PORT : 0;
}

void ISF_Send(const u8* data, int length) {
  const int port = CIS_UnitPort();
  if (port == 0 || data == nullptr || length < 0) return;
  DleEncodeFrame(data, static_cast<std::size_t>(length), false, [port](u8 b) { Send232(port, b); });
  if (port == USB_DEVICE_PORT) COM_USB_SendBlock();
}

int ISF_Read() {
  const int port = CIS_UnitPort();
  if (port == 0) return 0;
  for (int i = 0; i < READ_BURST; ++i) {
    const u16 c = Read232(port, 0);
    if (c >= NO_DATA) return 0;
    if (rx.Feed(static_cast<u8>(c)) == DleReceiver::Event::Record) return static_cast<int>(rx.length());
  }
  return 0;
}

bool LogFileWrite(std::string_view line) {
  const std::string path = RootedPath(CIS_AnswerFile);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string text(line);
  text += "\r\n";
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                  ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

int CmdFileRead() {
  const int port = CIS_UnitPort();
  if (port == 0) return 0;
  std::string file(COMMAND_FILE_MAX, '\0');
  const long size = ReadFileStart(RootedPath(CIS_CommandFile), file.data(), file.size());
  if (size < 0) return 0;
  file.resize(static_cast<std::size_t>(size));
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find('\n', at);
    if (end == std::string::npos) end = file.size();
    std::string line = file.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > static_cast<std::size_t>(ISF_LINE_MAX)) line.resize(ISF_LINE_MAX);
    if (!send_acknowledged(port, reinterpret_cast<const u8*>(line.data()), static_cast<int>(line.size()),
                           ISF_LINE_MS))
      return 0;
    if (ends_exchange(line)) return 1;
  }
  return 1;
}

void ISF_Init() {
  const int port = CIS_UnitPort();
  rx.Reset();
  opened_port = port;
  if (port != 0 && port != USB_DEVICE_PORT) InitSerialPort(port, Param(port + 1), 0);
}

int CMD_External(int code) {
  const int port = CIS_UnitPort();
  if (port == 0) return 0;
  if (port != opened_port) ISF_Init();
  if (code == 6009)
    return send_acknowledged(port, reinterpret_cast<const u8*>(PROBE), sizeof PROBE - 1, ISF_PROBE_MS)
               ? 1
               : 0;
  if (CmdFileRead() == 0) return 0;
  return receive_answer(port);
}
