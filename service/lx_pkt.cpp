// The service program's raw packet socket on eth0 and the stack's tick (see lx_pkt.h).
#include "service/lx_pkt.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/net_root.h"
#include "common/platform_root.h"

extern char** environ;

namespace dvs {

int sock = -1;
u8 mac_addr[6] = {};
int if_index = 0;
u32 T_start = 0;
u16 count250 = 0;
u32 TCPTimer = 0;
u16 ISNGenHigh = 0;

namespace {

constexpr const char* IFACE = "eth0";
constexpr u32 TICK_MS = 250;
// Frames the kernel hands over at once are read in one receive call at most this many times
// when they are the socket's own (outgoing) ones.
constexpr int OWN_FRAMES_SKIPPED = 16;

}  // namespace

// Runs a set-up command given as an argument vector (no shell) and waits for it; under a root
// only its line is written to the netsetup file.
void PktSetUpCommand(const char* const* argv, const std::string& line) {
  if (UnderRoot()) {
    NoteNetSetup(line);
    return;
  }
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) ==
      0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}

// Opens the raw socket on eth0 (all protocols, non-blocking), reads eth0's MAC and index and
// binds the socket to it; notes the tick's start. 1, or 0 with nothing left open.
int PktInitDriver(int) {
  std::memset(mac_addr, 0, sizeof mac_addr);
  static const char* const up[] = {"/sbin/ifconfig", IFACE, "up", nullptr};
  PktSetUpCommand(up, "/sbin/ifconfig eth0 up");
  PktExitDriver();
  if (!EthernetMayOpen()) return 0;
  sock = ::socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
  if (sock < 0) return 0;
  struct ifreq req {};
  std::strncpy(req.ifr_name, IFACE, IFNAMSIZ - 1);
  if (::ioctl(sock, SIOCGIFHWADDR, &req) != 0) {
    PktExitDriver();
    return 0;
  }
  std::memcpy(mac_addr, req.ifr_hwaddr.sa_data, 6);
  if (::ioctl(sock, SIOCGIFINDEX, &req) != 0) {
    std::memset(mac_addr, 0, sizeof mac_addr);
    PktExitDriver();
    return 0;
  }
  if_index = req.ifr_ifindex;
  struct sockaddr_ll at {};
  at.sll_family = AF_PACKET;
  at.sll_protocol = htons(ETH_P_ALL);
  at.sll_ifindex = if_index;
  if (::bind(sock, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    std::memset(mac_addr, 0, sizeof mac_addr);
    PktExitDriver();
    return 0;
  }
  T_start = HAL_Get_App_Time_msec();
  count250 = 0;
  return 1;
}

void PktExitDriver() {
  if (sock >= 0) ::close(sock);
  sock = -1;
}

// The tick first (TCPTimer and ISNGenHigh once more than 250 ms have passed since T_start),
// then one frame of at most `max` bytes into `buf`: its length, or 0 when none came. Frames
// this socket sent itself and frames longer than `max` are not taken.
int PktReceive(u8* buf, int max) {
  u32 since = HAL_TimerCheck(T_start);
  if (since > TICK_MS) {
    ++TCPTimer;
    ++ISNGenHigh;
    T_start = HAL_Get_App_Time_msec();
    since = 0;
  }
  count250 = static_cast<u16>(since);
  if (sock < 0 || max <= 0) return 0;
  for (int i = 0; i < OWN_FRAMES_SKIPPED; ++i) {
    struct sockaddr_ll from {};
    socklen_t size = sizeof from;
    const ssize_t n = ::recvfrom(sock, buf, static_cast<std::size_t>(max), MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &size);
    if (n <= 0) return 0;
    if (from.sll_pkttype == PACKET_OUTGOING || n > max) continue;
    return static_cast<int>(n);
  }
  return 0;
}

// Sends one frame: 1, or 0 when it is longer than 1500 bytes or could not be sent.
int PktTransmit(const u8* frame, int len) {
  if (len > PKT_TX_MAX || len <= 0 || sock < 0) return 0;
  return ::send(sock, frame, static_cast<std::size_t>(len), MSG_DONTWAIT | MSG_NOSIGNAL) == len ? 1
                                                                                                : 0;
}

void PktGetAddress(u8* out) {
  std::memcpy(out, mac_addr, sizeof mac_addr);
  std::printf("MAC-Addr: %02X:%02X:%02X:%02X:%02X:%02X\n", out[0], out[1], out[2], out[3], out[4],
              out[5]);
}

void InitTimer() {}
void ReleaseTimer() {}

}  // namespace dvs
