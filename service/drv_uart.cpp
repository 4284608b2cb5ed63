// The ports of the service program (see drv_uart.h).
#include "service/drv_uart.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/platform_root.h"
#include "common/serial_line.h"
#include "common/whole_file.h"
#include "service/drv_lib.h"

namespace dvs {

char PORT_NAME[PORT_COUNT][PORT_NAME_SIZE];
char PORT_NAME2[PORT_COUNT][PORT_NAME_SIZE];
// The open descriptor by port number, -1 for none. COM_Init232 fills it and fd_of looks it up for
// the HAL calls.
i32 porttab[PORT_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

PortRecord comport1, comport2, comport3, comport4, comusb, comusb0, subcon, ethernet, ext_cr;

// Receive rings of the board's ports, indexed by port - 4. Equal write and read indices mean
// empty, so a ring holds at most COM_RING_SIZE - 1 bytes.
u8 com_rxbuff[2][COM_RING_SIZE];
u16 com_rxwr[2];
u16 com_rxrd[2];

namespace {

constexpr u16 RING_MASK = COM_RING_SIZE - 1;
constexpr u16 SR_ANSWER_MAX = 0x7FFF;
static_assert((COM_RING_SIZE & RING_MASK) == 0, "the ring's indices wrap by a mask");

// Stays false until COM_Reset_Porttab has read the kernel release; until then COM_Port_Name
// answers from PORT_NAME2.
bool old_kernel = false;  // PORT_NAME is the table of the running kernel

// Fills both device-name tables once.
[[maybe_unused]] const bool names_filled = [] {
  // A single space marks a port without a device, and COM_Init232 compares against it before
  // opening. Ports 14, 15, 18, 19 and those from 24 up keep it in both tables.
  for (int i = 0; i < PORT_COUNT; ++i) {
    std::strcpy(PORT_NAME[i], " ");
    std::strcpy(PORT_NAME2[i], " ");
  }
  auto both = [](int port, const char* fmt, int n) {
    std::snprintf(PORT_NAME[port], PORT_NAME_SIZE, fmt, n);
    std::snprintf(PORT_NAME2[port], PORT_NAME_SIZE, fmt, n);
  };
  for (int i = 0; i < 4; ++i) std::snprintf(PORT_NAME[i], PORT_NAME_SIZE, "/dev/ttyS%d", i);
  for (int i = 0; i < 5; ++i) std::snprintf(PORT_NAME2[i], PORT_NAME_SIZE, "/dev/ttyO%d", i);
  for (int i = 0; i < 8; ++i) both(6 + i, "/dev/ttyACM%d", i);
  for (int i = 0; i < 2; ++i) both(16 + i, "/dev/ttyGS%d", i);
  for (int i = 0; i < 4; ++i) both(20 + i, "/dev/ttyUSB%d", i);
  return true;
}();

// These two ports are reached by 'S' commands to the board; the others go through the HAL with a
// descriptor from porttab.
bool board_port(int port) {
  return port == 4 || port == 5;
}

bool valid(int port) {
  return port >= 0 && port < PORT_COUNT;
}

int fd_of(int port) {
  return valid(port) ? porttab[port] : -1;
}

u16 ring_used(int p) {
  // The mask also corrects a wrapped write index: in a ring of 16, write 2 and read 14 give -12 &
  // 15 = 4 bytes.
  return static_cast<u16>((com_rxwr[p] - com_rxrd[p]) & RING_MASK);
}

// One command about the board's port `port` (4 or 5) with `extra` data bytes after the
// port byte; at most `max` bytes of the answer after the ACK into `out`. -1 when refused or
// unanswered, else the number of answer bytes taken.
int board_command(char letter, int port, const std::vector<u8>& extra, u8* out, u16 max) {
  // The board counts its ports from 0, so port 4 is sent as 0 and port 5 as 1.
  std::vector<u8> data{static_cast<u8>(port - 4)};
  data.insert(data.end(), extra.begin(), extra.end());
  // The length travels in 16 bits. COM_Uart_TransmitBlock adds two length bytes to the port byte,
  // so its longest accepted block is 65532 bytes.
  if (data.size() > 0xFFFF) return -1;
  const u16 len = static_cast<u16>(data.size());
  if (max == 0) return DEB_Do_Cmd('S', static_cast<u8>(letter), data.data(), len) ? 0 : -1;
  u16 n = DEB_Do_Cmd_With_Answer('S', static_cast<u8>(letter), data.data(), len, out, max);
  // A count of 0 cannot tell an accepted empty answer from a refusal, so the board's last answer
  // decides.
  return deb_last_answer == ACK ? n : -1;
}

// The 16-bit word at the start of an answer of `n` bytes (missing bytes count as 0).
u16 answer_word(const u8* a, int n) {
  // Low byte first: 0x34, 0x12 gives 0x1234.
  return static_cast<u16>((n > 0 ? a[0] : 0) | (n > 1 ? a[1] << 8 : 0));
}

}  // namespace

const char* COM_Port_Name(int port) {
  if (!valid(port)) return " ";
  return old_kernel ? PORT_NAME[port] : PORT_NAME2[port];
}

void COM_Reset_Porttab() {
  for (auto& fd : porttab) fd = -1;
  char release[16] = {};
  // Reading one byte less than the buffer leaves its last 0 as terminator. The comparison includes
  // the newline, so a release with a suffix after 2.6.32 does not match.
  long n = ReadFileStart(RootedPath("/proc/sys/kernel/osrelease"), release, sizeof release - 1);
  old_kernel = n > 0 && std::strcmp(release, "2.6.32\n") == 0;
}

int COM_Uart_Init(int port, int setting) {
  if (!board_port(port)) return 0;
  u8 status[2] = {};
  int n = board_command('I', port, {static_cast<u8>(setting)}, status, 2);
  if (n < 0) return 0;
  // Waiting bytes are dropped only once the board has accepted the setting; a refused command
  // leaves the ring as it was.
  com_rxwr[port - 4] = com_rxrd[port - 4] = 0;
  // The result is the second answer byte: 0x05, 0x01 gives 1, and an answer of one byte gives 0.
  return answer_word(status, n) >> 8;
}

int COM_Uart_Open(int port) {
  if (board_port(port)) return board_command('O', port, {}, nullptr, 0) >= 0 ? 1 : 0;
  HAL_Uart_Open(fd_of(port), RootedPath(COM_Port_Name(port)));
  return fd_of(port) >= 0 ? 1 : 0;
}

int COM_Uart_Close(int port) {
  if (board_port(port)) return board_command('C', port, {}, nullptr, 0) >= 0 ? 1 : 0;
  HAL_Uart_Close(fd_of(port), RootedPath(COM_Port_Name(port)));
  return fd_of(port) >= 0 ? 1 : 0;
}

int COM_Uart_Status(int port) {
  if (board_port(port)) {
    u8 status[2] = {};
    int n = board_command('S', port, {}, status, 2);
    return n < 0 ? 0 : answer_word(status, n);
  }
  // Puts the HAL's status into the high byte, so 1 becomes 0x100.
  return HAL_Uart_Status(fd_of(port), RootedPath(COM_Port_Name(port))) * 256;
}

u16 COM_Uart_Receive(int port) {
  if (!board_port(port)) return HAL_Uart_ReadByte(fd_of(port));
  const int p = port - 4;
  // The board is asked only when the ring is empty, so one command can serve many later calls.
  if (ring_used(p) == 0) {
    // The board answers a count and at most that many bytes; take no more than came and no
    // more than the ring can hold (an answer of any length that a frame carries is read).
    std::vector<u8> answer(SR_ANSWER_MAX);
    int n = board_command('R', port, {0, 0}, answer.data(), static_cast<u16>(answer.size()));
    if (n >= 2) {
      int count = answer_word(answer.data(), n);
      // One slot stays free, since filling it would make the indices equal and a full ring look
      // empty.
      int room = RING_MASK - ring_used(p);
      // A count of 10 in an answer of 8 bytes takes 6, the bytes left after the count word.
      int take = std::min({count, n - 2, room});
      for (int i = 0; i < take; ++i) {
        com_rxbuff[p][com_rxwr[p]] = answer[2 + static_cast<std::size_t>(i)];
        com_rxwr[p] = static_cast<u16>((com_rxwr[p] + 1) & RING_MASK);
      }
    }
  }
  if (ring_used(p) == 0) return 0;
  u8 b = com_rxbuff[p][com_rxrd[p]];
  com_rxrd[p] = static_cast<u16>((com_rxrd[p] + 1) & RING_MASK);
  // The added 0x100 tells a received 0 byte from the plain 0 that means nothing waits.
  return static_cast<u16>(0x100 + b);
}

int COM_Uart_ReceiveBlock(int port, u8* buf, int len) {
  if (board_port(port)) return 0;
  return HAL_Uart_ReadBlock(fd_of(port), buf, len);
}

int COM_Uart_TransmitBlock(int port, const u8* data, int len) {
  if (!board_port(port)) return HAL_Uart_SendBlock(fd_of(port), data, len);
  if (data == nullptr || len <= 0 || len > 0xFFFF) return 0;
  // The length goes ahead of the data, low byte first: 300 is sent as 0x2C, 0x01.
  std::vector<u8> extra{static_cast<u8>(len & 0xFF), static_cast<u8>(len >> 8)};
  extra.insert(extra.end(), data, data + len);
  return board_command('T', port, extra, nullptr, 0) >= 0 ? len : 0;
}

int COM_Uart_Transmit(int port, u8 byte) {
  if (!board_port(port)) return HAL_Uart_SendByte(fd_of(port), byte);
  return COM_Uart_TransmitBlock(port, &byte, 1);
}

void COM_Print_Name(const PortRecord* rec) {
  int n = rec->port;
  if (n <= 5)
    std::printf("Serial COM%i - %s ", n + 1, COM_Port_Name(n));
  else if (n <= 13)
    std::printf("Serial ACM%i ", n - 6);
  else if (n == 16 || n == 17)
    std::printf("Serial GS%i ", n - 16);
  else if (n >= 20 && n <= 23)
    std::printf("Serial USB%i ", n - 20);
  else
    std::printf("unkown serial %i ", n);
}

// Mode 0 opens, 1 closes and 2 only asks whether the record is open; other modes return 0.
// rec->handle and the port's porttab entry must change together, because the COM_Uart functions
// know only the port number.
int COM_Init232(PortRecord* rec, int mode) {
  if (rec == nullptr || !valid(rec->port)) return 0;
  if (mode == 2) return rec->handle >= 0 ? 1 : 0;
  if (mode == 1) {
    if (rec->handle < 0) return 0;
    // UDP_HANDLE marks a record served over the network and is no descriptor to close.
    if (rec->handle != UDP_HANDLE) ::close(rec->handle);
    COM_Print_Name(rec);
    std::printf("closed\n");
    // This also sets rec->handle to -1, so the descriptor has to be closed before it.
    LIB_Protocol_Reset(rec);
    porttab[rec->port] = -1;
    return 1;
  }
  if (mode != 0) return 0;
  if (rec->handle >= 0) return 1;
  const char* name = COM_Port_Name(rec->port);
  int fd = std::strcmp(name, " ") == 0 ? -1 : SerialLineOpen(RootedPath(name));
  COM_Print_Name(rec);
  if (fd < 0) {
    std::printf("open failed\n");
    return 0;
  }
  rec->handle = fd;
  porttab[rec->port] = fd;
  if (HAL_Uart_Init(fd, rec->setting) == 0) {
    std::printf("init failed\n");
    ::close(fd);
    porttab[rec->port] = -1;
    // Takes back the handle stored above, so a failed setup leaves the record closed and a later
    // mode 0 can try again.
    LIB_Protocol_Reset(rec);
    return 0;
  }
  std::printf("OK\n");
  std::fflush(stdout);
  return 1;
}

int COM_Check232(PortRecord* rec) {
  if (rec == nullptr || rec->handle < 0) return 0;
  if (rec->handle == UDP_HANDLE) return 1;
  // poll reports POLLHUP even with no events requested, and the timeout of 0 keeps the check from
  // waiting.
  pollfd p{rec->handle, 0, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0) {
    COM_Init232(rec, 1);
    // If reopening fails the handle stays -1, and later checks return 0 at once until COM_Init232
    // is called with mode 0.
    COM_Init232(rec, 0);
  }
  return rec->handle >= 0 ? 1 : 0;
}

}  // namespace dvs
