// Sockets of the register (see lx_pkt.h): the Ethernet set-up from the settings in AM, the
// three UDP sockets (2030 record service, 2031 and 2029 register network), the web listener
// on port 80, the TCP client slots and the echo test.
//
// The datagram sockets and the listener join the main loop's wait. Sends never block either:
// a peer that stops reading makes a send fail, never the register wait.
#include "app/core/lx_pkt.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/eth_adapter.h"
#include "app/comm/netaddr.h"
#include "app/core/am.h"
#include "app/core/am_net.h"
#include "app/core/clock.h"
#include "app/core/hw_mlinux.h"
#include "app/core/loop_wait.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "app/devices/ja_link.h"
#include "common/net_root.h"
#include "common/platform_root.h"
#include "common/whole_file.h"

namespace {

constexpr const char* ETHERNET = "eth0";
constexpr u8 ACK = 0x06;
constexpr int TICK_MS = 250;  // the TCP stack's timer step
// Waits of the TCP slots: for a connection or room to send 3 x 100 ms, for data 2 x 100 ms.
constexpr int WAIT_STEP_MS = 100;
constexpr int SEND_WAITS = 3;
constexpr int READ_WAITS = 2;
// The echo test: 64 bytes of ICMP echo request, answered within 600 ms (1000 ms and three
// tries with option 516; 1000 ms for the gateway).
constexpr int ECHO_SIZE = 64;
constexpr int ECHO_WAIT_MS = 600;
constexpr int ECHO_LONG_WAIT_MS = 1000;
constexpr int ECHO_TRIES = 3;
constexpr u8 ICMP_ECHO_REQUEST = 8, ICMP_ECHO_REPLY = 0;
// The two public name servers that resolv.conf names before the gateway.
constexpr const char* NAME_SERVERS = "nameserver 9.9.9.9\r\nnameserver 1.1.1.1\r\n";

// Web connections taken from the listener that have not sent their request yet: at most
// WEB_WAITING_MAX, each at most WEB_REQUEST_WAIT_MS.
constexpr int WEB_WAITING_MAX = 4;
constexpr u16 WEB_REQUEST_WAIT_MS = 10000;
struct WebWaiting {
  int fd = 0;     // 0: a free place
  u16 since = 0;  // TimerRead when it was taken
};

struct Driver {
  int udp = 0;    // 2030
  int net = 0;    // 2031
  int reply = 0;  // 2029
  int web = 0;    // TCP 80, listening
  WebWaiting waiting[WEB_WAITING_MAX];
  u8 mac[6] = {};
  int if_index = 0;
  sockaddr_in udp_peer{};  // the last sender on 2030 (sin_port 0: none)
  sockaddr_in net_peer{};  // the last sender on 2029
  sockaddr_in kept_peer{};  // the 2029 sender that the frame in the transmit slot answers
  sockaddr_in frame_from{};  // the sender of the last frame JNetRxd took, on either port
  u16 tick_start = 0;
};
Driver d;
int slot_fd[TCP_SLOTS] = {};  // 0: not open
u16 echo_sequence = 0;
u8 net_sender[NET_REPLY_PREFIX] = {};  // the prefix of the last frame of port 2029

bool driver_up() {
  return d.udp > 0 && d.net > 0 && d.reply > 0 && d.web > 0;
}

// A descriptor other than 0 (0 means "not open" to the callers); -1 stays -1.
int above_zero(int fd) {
  if (fd != 0) return fd;
  const int moved = ::fcntl(0, F_DUPFD_CLOEXEC, 1);
  ::close(0);
  return moved;
}

void close_fd(int& fd) {
  if (fd <= 0) return;
  LoopUnwatch(fd);
  ::close(fd);
  fd = 0;
}

// Waits up to `tries` x WAIT_STEP_MS for `events` on `fd` (no wait with the manual clock of
// the tests); true when the socket is ready or has an error to report.
bool wait_socket(int fd, short events, int tries) {
  for (int t = 0; t < tries; ++t) {
    pollfd p{fd, events, 0};
    if (::poll(&p, 1, ClockIsManual() ? 0 : WAIT_STEP_MS) > 0) return true;
  }
  return false;
}

std::string dotted(const u8* a) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  return text;
}

sockaddr_in address_of(const u8* ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u16>(port));
  std::memcpy(&a.sin_addr.s_addr, ip, 4);
  return a;
}

// A set-up command of the terminal: run on the terminal, noted in the root's file on a PC.
void net_setup(const std::string& line) {
  if (UnderRoot())
    NoteNetSetup(line);
  else
    CMD_Execute(line.c_str());
}

void write_resolv_conf(const u8* gateway) {
  const std::string text = std::string(NAME_SERVERS) + "nameserver " + dotted(gateway) + "\r\n";
  const std::string path = RootedPath("/etc/resolv.conf");
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  WriteWholeFileUnlessSame(path, text.data(), text.size());
}

// The MAC address and interface index of eth0; false when there is no eth0.
bool read_interface(int fd) {
  ifreq r{};
  std::snprintf(r.ifr_name, sizeof r.ifr_name, "%s", ETHERNET);
  if (::ioctl(fd, SIOCGIFHWADDR, &r) != 0) return false;
  std::memcpy(d.mac, r.ifr_hwaddr.sa_data, 6);
  if (::ioctl(fd, SIOCGIFINDEX, &r) != 0) return false;
  d.if_index = r.ifr_ifindex;
  return true;
}

void close_sockets() {
  close_fd(d.udp);
  close_fd(d.net);
  close_fd(d.reply);
  close_fd(d.web);
  for (WebWaiting& w : d.waiting) close_fd(w.fd);
  d.udp_peer = sockaddr_in{};
  d.net_peer = sockaddr_in{};
  d.kept_peer = sockaddr_in{};
  d.frame_from = sockaddr_in{};
}

// Receives one datagram of at most `max` bytes into `buffer` and notes its sender; the
// datagram's whole length (a longer one is dropped: the result is then above `max`), or -1
// when none was waiting. A socket that was read empty is not asked again before the main
// loop's wait reports a datagram on it.
int receive_datagram(int fd, u8* buffer, int max, sockaddr_in& from) {
  if (fd <= 0) return -1;
  sockaddr_in sender{};
  socklen_t size = sizeof sender;
  const ssize_t n = LoopRead(fd, [&] {
    return ::recvfrom(fd, buffer, static_cast<std::size_t>(max), MSG_DONTWAIT | MSG_TRUNC,
                      reinterpret_cast<sockaddr*>(&sender), &size);
  });
  if (n < 0) return -1;
  from = sender;
  return static_cast<int>(n);
}

bool send_datagram(int fd, const u8* data, int length, const sockaddr_in& to) {
  if (fd <= 0 || to.sin_port == 0) return false;
  const ssize_t n =
      ::sendto(fd, data, static_cast<std::size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return n == length;
}

// The endpoint of a TCP slot: the peer's address and port; false for a slot that has none.
bool slot_endpoint(int slot, u8* ip, int& port) {
  auto from_text = [&](std::string_view text) {
    for (int k = 0; k < 4; ++k) {
      const auto part = IP_Value(k + 1, text);
      if (part > 255) return false;
      ip[k] = static_cast<u8>(part);
    }
    port = static_cast<int>(IP_Value(5, text));
    return true;
  };
  switch (slot) {
    case 0:
      if (!from_text(TmMessage(MSG_TCP_PRINTER_FIRST + WM_NetPrintTcpSlot.get() % 10)))
        return false;
      if (port == 0) {
        WM_NetPrintMarker.set(0);
        WM_NetPrintRequest.set(0);
      }
      return true;
    case 1:
      return from_text(TmMessage(MSG_SPARE_LINK));
    case 2:
    case 3:
    case 5:
      std::memcpy(ip, FTP_RemoteIP, 4);
      if (slot == 2) port = FTP_COMMAND_PORT;
      if (slot == 3) port = FTP_DataPort;
      if (slot == 5) {
        port = static_cast<int>(IP_Value(5, TmMessage(MSG_ROOM_SERVER)));
        if (port == 0) port = ROOM_DEFAULT_PORT;
      }
      return true;
    default:
      return false;
  }
}

bool valid_slot(int slot) {
  return slot >= 0 && slot < TCP_SLOTS && slot != 4;
}

void close_slot(int slot) {
  if (valid_slot(slot)) close_fd(slot_fd[slot]);
}

}  // namespace

// The address of register `n` of the network: the base address with n - 1 added to its last
// byte (0 for the register itself when unnumbered); false when that byte would leave 1-254
// and so name another host.
bool register_address(int n, u8* ip) {
  std::memcpy(ip, AM_OwnIpAddr.ptr(), 4);
  const int last = ip[3] + n - 1;
  if (last < 1 || last > 254) return false;
  ip[3] = static_cast<u8>(last);
  return true;
}

// Closes the sockets and slot 0, writes the interface set-up (own address: the base address
// of AM 4306 with register number - 1 added to its last byte; netmask AM 4310; default route
// to the gateway AM 4314) and resolv.conf, then opens UDP 2030, reads eth0's MAC address and
// index, and opens UDP 2031 and 2029 and the web listener (backlog 20). Under a root the
// set-up lines go to the root's sim/netsetup.txt and the sockets open only in a network
// namespace of the register's own. 1 when all is open; 0, with everything closed again,
// without eth0 or when a socket could not be opened.
int PktInitDriver(int) {
  close_sockets();
  close_slot(0);
  const u8* a = AM_NetAddresses.ptr();
  u8 own[4];
  std::memcpy(own, a, 4);
  if (const u8 r = Param(P_REGISTER); r != 0) own[3] = static_cast<u8>(own[3] + r - 1);
  net_setup("/sbin/ifconfig eth0 " + dotted(own) + " netmask " + dotted(a + 4) + " up");
  net_setup("/sbin/route del default");
  net_setup("/sbin/route add default gw " + dotted(a + 8) + " eth0");
  write_resolv_conf(a + 8);
  if (!EthernetMayOpen()) return 0;
  d.udp = CreateSocket(0, UDP_RECORD_PORT);
  if (d.udp == 0 || !read_interface(d.udp)) {
    close_sockets();
    return 0;
  }
  d.net = CreateSocket(0, NET_UDP_PORT);
  d.reply = CreateSocket(0, NET_REPLY_PORT);
  d.web = CreateSocket(1, WEB_PORT);
  if (!driver_up() || ::listen(d.web, WEB_BACKLOG) != 0) {
    close_sockets();
    return 0;
  }
  for (int fd : {d.udp, d.net, d.reply, d.web}) LoopWatch(fd);
  d.tick_start = TimerRead();
  return 1;
}

// A non-blocking TCP (tcp != 0) or UDP socket bound to `port` on all addresses (a TCP socket
// may take a port whose last connections are still closing); its descriptor, 0 on failure.
int CreateSocket(int tcp, int port) {
  const int type = (tcp != 0 ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
  int fd = above_zero(::socket(AF_INET, type, 0));
  if (fd < 0) return 0;
  const int on = 1;
  if (tcp != 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const u8 any[4] = {0, 0, 0, 0};
  const sockaddr_in a = address_of(any, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return 0;
  }
  return fd;
}

// eth0's address (which 0), broadcast address (1) or netmask (2) as dotted text into `text`
// (16 bytes); 1, or 0 with a line on standard output when the request failed.
int PktIFConfig(int which, char* text) {
  static constexpr unsigned long REQUESTS[] = {SIOCGIFADDR, SIOCGIFBRDADDR, SIOCGIFNETMASK};
  text[0] = 0;
  if (which < 0 || which > 2) return 0;
  const unsigned long request = REQUESTS[which];
  ifreq r{};
  std::snprintf(r.ifr_name, sizeof r.ifr_name, "%s", ETHERNET);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int done = fd >= 0 ? ::ioctl(fd, request, &r) : -1;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  if (done != 0) {
    std::printf("cmd:%d (%lX) on %s failed: %s\n", which, request, ETHERNET, std::strerror(error));
    return 0;
  }
  const auto* in = reinterpret_cast<const sockaddr_in*>(&r.ifr_addr);
  std::snprintf(text, 16, "%s", inet_ntoa(in->sin_addr));
  return 1;
}

// The 6-byte MAC address of eth0 (zeros before the driver is up); 1.
int PktGetAddress(u8* buffer) {
  std::memcpy(buffer, d.mac, 6);
  return 1;
}

// Closes every socket of the register and every TCP slot.
void PktExitDriver() {
  close_sockets();
  for (int slot = 0; slot < TCP_SLOTS; ++slot) close_slot(slot);
}

// The register sends no raw frames (its traffic goes through the sockets): nothing is sent.
int PktTransmit(const u8*, int) {
  return 1;
}
int PktReceive(u8*, int) {
  return 0;
}

// One datagram of the record service (port 2030) into `buffer` (at most `max` bytes, the
// rest of a longer one is lost), its sender kept for the answer; the count, 0 when none came.
// Each call also moves the TCP stack's timer on once 250 ms have passed.
int UDPReceive(u8* buffer, int max) {
  count250 = TimerCheck(d.tick_start);
  if (count250 > TICK_MS) {
    ++ISNGenHigh;
    d.tick_start = TimerRead();
    count250 = 0;
  }
  if (buffer == nullptr || max <= 0) return 0;
  const int n = receive_datagram(d.udp, buffer, max, d.udp_peer);
  return n < 0 ? 0 : std::min(n, max);
}

u32 UDPPeerAddress() {
  return d.udp_peer.sin_addr.s_addr;
}

// Sends `length` bytes (at most 1500) as one datagram to the last sender on port 2030; 1
// when sent.
int UDPTransmit(const u8* data, int length) {
  if (length < 0 || length > UDP_SEND_MAX) return 0;
  return send_datagram(d.udp, data, length, d.udp_peer) ? 1 : 0;
}

// Receives one register-network frame into WM_NetRxFrame, its length into WM_NetRxHeader and
// its link state into WM_NetReply; returns the length, 0 when nothing came.
//   Port 2029: the 6 bytes before the frame are dropped (a datagram under 7 bytes gives
//   length 0), state 2 (answered to the sender); register 1 refuses (state 4) a frame that
//   is neither an answer (type byte 3 ACK) nor an 'A' request (byte 3 'A', byte 5 = 0,
//   byte 6 = 1) unless the ordering-app link admits it.
//   Port 2031: the datagram as it is, state 1.
// A datagram too long for the frame (over 550 bytes on 2029, 544 on 2031) is dropped whole.
int JNetRxd() {
  u8 datagram[NET_REPLY_PREFIX + NET_FRAME_MAX];
  sockaddr_in from{};
  int n = receive_datagram(d.reply, datagram, sizeof datagram, from);
  if (n >= 0) {
    if (n > static_cast<int>(sizeof datagram)) return 0;
    d.net_peer = from;
    d.frame_from = from;
    if (n >= NET_REPLY_PREFIX) std::memcpy(net_sender, datagram, NET_REPLY_PREFIX);
    const int length = std::max(0, n - NET_REPLY_PREFIX);
    std::memcpy(WM_NetRxFrame.ptr(), datagram + NET_REPLY_PREFIX, static_cast<std::size_t>(length));
    WM_NetRxHeader.set(static_cast<u16>(length));
    WM_NetReply.set(2);
    if (length == 0) return 0;
    const u8* f = datagram + NET_REPLY_PREFIX;
    const bool answer = length > 3 && f[3] == ACK;
    const bool a_request = length > 6 && f[3] == 'A' && f[5] == 0 && f[6] == 1;
    if (!answer && !a_request && Param(P_REGISTER) == 1 && JA_Check(3, 0) == 0) WM_NetReply.set(4);
    return length;
  }
  n = receive_datagram(d.net, datagram, NET_FRAME_MAX, from);
  if (n < 0 || n > NET_FRAME_MAX) return 0;
  d.frame_from = from;
  std::memset(net_sender, 0, sizeof net_sender);
  std::memcpy(WM_NetRxFrame.ptr(), datagram, static_cast<std::size_t>(n));
  WM_NetRxHeader.set(static_cast<u16>(n));
  WM_NetReply.set(1);
  return n;
}

const u8* JNetSender() {
  return net_sender;
}

int JNetSenderRegister() {
  u8 ip[4];
  std::memcpy(ip, &d.frame_from.sin_addr.s_addr, 4);  // network order: ip[0] first
  const u8* base = AM_OwnIpAddr.ptr();
  if (d.frame_from.sin_family != AF_INET || std::memcmp(ip, base, 3) != 0) return 0;
  const int n = ip[3] - base[3] + 1;
  return n >= 1 && n <= MC_REGISTERS ? n : 0;
}

void JNetKeepSender() {
  d.kept_peer = d.net_peer;
}

// Sends `length` bytes (at most 544) behind the 5-byte header (WM_NetUdpPeer, the own
// register number, WM_NetUdpHeader) as one datagram: in link state 2 or 4 back to the sender
// of the frame on port 2029, otherwise to the peer register's address on port 2029 (state 3)
// or 2031. 0 when nothing was sent: too long, no such peer address (its last byte would
// leave 1-254), no sender to answer, or the link is down.
int JNetTxd(const u8* data, int length) {
  if (length < 0 || length > NET_FRAME_MAX || (length > 0 && data == nullptr)) return 0;
  u8 datagram[NET_UDP_HEADER + NET_FRAME_MAX];
  datagram[0] = WM_NetUdpPeer.get();
  datagram[1] = Param(P_REGISTER);
  std::memcpy(datagram + 2, WM_NetUdpHeader.ptr(), WM_NetUdpHeader.size);
  if (length > 0) std::memcpy(datagram + NET_UDP_HEADER, data, static_cast<std::size_t>(length));
  const int total = NET_UDP_HEADER + length;
  const u8 state = WM_NetReply.get();
  if (state == 2 || state == 4) return send_datagram(d.reply, datagram, total, d.net_peer) ? 1 : 0;
  if (state == NET_LINK_KEPT_SENDER)
    return send_datagram(d.reply, datagram, total, d.kept_peer) ? 1 : 0;
  u8 ip[4];
  if (!register_address(WM_NetUdpPeer.get(), ip)) return 0;
  const bool reply_port = state == 3;
  const sockaddr_in to = address_of(ip, reply_port ? NET_REPLY_PORT : NET_UDP_PORT);
  return send_datagram(reply_port ? d.reply : d.net, datagram, total, to) ? 1 : 0;
}

// Takes the web connections waiting at the listener and hands out one whose request has come:
// its first bytes (at most `max`) in `buffer`; the connection's socket, which the caller
// closes, or 0 when no request is there. A connection that has sent nothing yet (a browser
// opens some ahead of its requests) is kept, without waiting for it, until its request comes,
// it closes, WEB_REQUEST_WAIT_MS pass or its place is needed for a newer one.
int TCPReceive(u8* buffer, int max) {
  if (d.web <= 0 || buffer == nullptr || max <= 0) return 0;
  for (;;) {
    const int c = LoopRead(d.web, [] {
      return above_zero(::accept4(d.web, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    });
    if (c < 0) break;
    // A free place, else the oldest connection's, which is closed.
    WebWaiting* place = &d.waiting[0];
    for (WebWaiting& w : d.waiting) {
      if (w.fd <= 0) {
        place = &w;
        break;
      }
      if (TimerCheck(w.since) > TimerCheck(place->since)) place = &w;
    }
    close_fd(place->fd);
    place->fd = c;
    place->since = TimerRead();
    LoopWatch(c);
  }
  for (WebWaiting& w : d.waiting) {
    if (w.fd <= 0) continue;
    // Nothing new on it reads as EAGAIN: it waits on, until its time is up.
    const ssize_t n = LoopRead(
        w.fd, [&] { return ::recv(w.fd, buffer, static_cast<std::size_t>(max), MSG_DONTWAIT); });
    if (n > 0) {
      const int c = w.fd;
      LoopUnwatch(c);
      w.fd = 0;
      return c;
    }
    const bool gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    if (gone || TimerCheck(w.since) >= WEB_REQUEST_WAIT_MS) close_fd(w.fd);
  }
  return 0;
}

// Sends at most 1500 bytes on a connection of TCPReceive; the count sent, 0 on failure.
int TCPTransmit(int socket, const u8* data, int length) {
  if (socket <= 0 || length <= 0 || length > UDP_SEND_MAX) return 0;
  const ssize_t n =
      ::send(socket, data, static_cast<std::size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL);
  return n < 0 ? 0 : static_cast<int>(n);
}

// Connects TCP slot `slot` to its endpoint: slot 0 the TCP printer of the print job (message
// 106 + WM_NetPrintTcpSlot mod 10; a text without a port also ends the job), 1 the spare
// link (message 101), 2 and 3 the FTP server's command port 21 and data port FTP_DataPort,
// 5 the room-charge server (port of message 127, else 2015), the last three at FTP_RemoteIP.
// A connection still being made after 3 x 100 ms counts as made. 1 connected, 2 when the
// slot was connected already, 0 for an unknown slot, a port below 2, a bad address, a link
// that is down or a refused connection (the slot is then free).
int TCP_Open(int slot) {
  if (!valid_slot(slot)) return 0;
  if (slot_fd[slot] > 0) return 2;
  u8 ip[4];
  int port = 0;
  if (!slot_endpoint(slot, ip, port) || port < 2 || port > 0xFFFF || !driver_up()) return 0;
  const int fd = above_zero(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd < 0) return 0;
  const sockaddr_in to = address_of(ip, port);
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    error = errno;
    if (error == EINPROGRESS && wait_socket(fd, POLLOUT, SEND_WAITS)) {
      socklen_t size = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    } else if (error == EINPROGRESS) {
      error = 0;
    }
  }
  if (error != 0) {
    ::close(fd);
    return 0;
  }
  slot_fd[slot] = fd;
  return 1;
}

// Sends `length` bytes on a connected slot, waiting up to 3 x 100 ms for room; the count
// sent, or 0 (the slot is closed when it never had room or the connection failed).
int TCP_Send(int slot, const u8* data, int length) {
  if (!valid_slot(slot) || slot_fd[slot] <= 0 || length <= 0 || data == nullptr) return 0;
  const int fd = slot_fd[slot];
  if (!wait_socket(fd, POLLOUT, SEND_WAITS)) {
    close_slot(slot);
    return 0;
  }
  const ssize_t n = ::send(fd, data, static_cast<std::size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) close_slot(slot);
  return 0;
}

// Receives once from a connected slot (at most `max` bytes), waiting up to 2 x 100 ms for
// data; the count, or 0 when nothing came. A connection the peer ended or that failed frees
// the slot.
int TCP_Read(int slot, u8* buffer, int max) {
  if (!valid_slot(slot) || slot_fd[slot] <= 0 || buffer == nullptr || max <= 0) return 0;
  const int fd = slot_fd[slot];
  if (!wait_socket(fd, POLLIN, READ_WAITS)) return 0;
  const ssize_t n = ::recv(fd, buffer, static_cast<std::size_t>(max), MSG_DONTWAIT);
  if (n > 0) return static_cast<int>(n);
  if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) close_slot(slot);
  return 0;
}

// Closes and frees a slot; 1 (also for a slot that was not open), 0 for an unknown slot or
// when the close failed.
int TCP_Close(int slot) {
  if (!valid_slot(slot)) return 0;
  const int fd = slot_fd[slot];
  if (fd <= 0) return 1;
  LoopUnwatch(fd);
  slot_fd[slot] = 0;
  return ::close(fd) == 0 ? 1 : 0;
}

int TCP_IsOpen(int slot) {
  return valid_slot(slot) && slot_fd[slot] > 0 ? 1 : 0;
}

int TCP_Listen(int slot, int port) {
  if (!valid_slot(slot) || slot_fd[slot] > 0 || port < 1 || port > 0xFFFF || !driver_up())
    return 0;
  const int fd = CreateSocket(1, port);
  if (fd == 0) return 0;
  if (::listen(fd, 1) != 0) {
    ::close(fd);
    return 0;
  }
  slot_fd[slot] = fd;
  return 1;
}

int TCP_Accept(int slot) {
  if (!valid_slot(slot) || slot_fd[slot] <= 0) return -1;
  const int fd = slot_fd[slot];
  if (!wait_socket(fd, POLLIN, READ_WAITS)) return 0;
  const int taken = above_zero(::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (taken < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return 0;
    close_slot(slot);
    return -1;
  }
  ::close(fd);
  slot_fd[slot] = taken;
  return 1;
}

// The echo test of TCP_Ping_1, up to three times with option 516; 1 at the first answer.
int TCP_Ping(const char* text) {
  const int tries = Option(OPT_PING_TRIES) ? ECHO_TRIES : 1;
  for (int t = 0; t < tries; ++t)
    if (TCP_Ping_1(text) != 0) return 1;
  return 0;
}

// One echo request of 64 bytes on a raw socket: to the address of the endpoint text `text`
// (fields 1-4; a text without a port gives 1 at once), answered within 600 ms (1000 ms with
// option 516), or, without a text, to the gateway (AM 4314) within 1000 ms. 1 when the echo
// reply with this request's identifier and sequence number came from that address, else 0
// (also while the link is down).
int TCP_Ping_1(const char* text) {
  u8 ip[4];
  int wait_ms = ECHO_LONG_WAIT_MS;
  if (text != nullptr) {
    for (int k = 0; k < 4; ++k) {
      const auto part = IP_Value(k + 1, text);
      if (part > 255) return 0;
      ip[k] = static_cast<u8>(part);
    }
    if (IP_Value(5, text) == 0) return 1;
    if (!Option(OPT_PING_TRIES)) wait_ms = ECHO_WAIT_MS;
  } else {
    std::memcpy(ip, AM_NetAddresses.ptr() + 8, 4);
  }
  if (!driver_up()) return 0;
  const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return 0;
  const u16 id = static_cast<u16>(::getpid());
  const u16 sequence = ++echo_sequence;
  u8 request[ECHO_SIZE] = {ICMP_ECHO_REQUEST,
                           0,
                           0,
                           0,
                           static_cast<u8>(id >> 8),
                           static_cast<u8>(id),
                           static_cast<u8>(sequence >> 8),
                           static_cast<u8>(sequence)};
  for (int k = 8; k < ECHO_SIZE; ++k) request[k] = static_cast<u8>(k);
  const u16 sum = checksum(request, ECHO_SIZE);
  request[2] = static_cast<u8>(sum);
  request[3] = static_cast<u8>(sum >> 8);
  const sockaddr_in to = address_of(ip, 0);
  int answered = 0;
  if (::sendto(fd, request, sizeof request, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) == static_cast<ssize_t>(sizeof request)) {
    const u16 start = TimerRead();
    while (answered == 0) {
      const int waited = TimerCheck(start);
      if (waited >= wait_ms) break;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, ClockIsManual() ? 0 : wait_ms - waited) <= 0) continue;
      u8 reply[ECHO_SIZE + 128];
      sockaddr_in from{};
      const int n = receive_datagram(fd, reply, sizeof reply, from);
      if (n <= 0 || n > static_cast<int>(sizeof reply)) continue;
      const int header = (reply[0] & 0x0F) * 4;
      if (n < header + 8 || from.sin_addr.s_addr != to.sin_addr.s_addr) continue;
      const u8* icmp = reply + header;
      answered = icmp[0] == ICMP_ECHO_REPLY && icmp[4] == request[4] && icmp[5] == request[5] &&
                 icmp[6] == request[6] && icmp[7] == request[7];
    }
  }
  ::close(fd);
  return answered;
}

// The internet checksum of `length` bytes: the ones' complement of the ones' complement sum
// of the 16-bit words, each read low byte first as the register's processor reads them, an
// odd last byte added alone. Stored low byte first it is the checksum field in network
// order. (The bytes 00 01 f2 03 f4 f5 f6 f7 give 0x0d22, stored as 22 0d.)
u16 checksum(const u8* data, int length) {
  u32 sum = 0;
  int k = 0;
  for (; k + 1 < length; k += 2) sum += static_cast<u32>(data[k] | data[k + 1] << 8);
  if (k < length) sum += data[k];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<u16>(~sum);
}
