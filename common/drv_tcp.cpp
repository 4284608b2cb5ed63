// The small TCP/IP stack of both programs (see drv_tcp.h). Every received length field is
// checked against the bytes that came: a frame that claims more than it carries is dropped.
#include "common/drv_tcp.h"

#include <algorithm>
#include <cstring>

#include "common/clock.h"

namespace jtcp {

namespace {

constexpr u16 TYPE_IP = 0x0800, TYPE_ARP = 0x0806;
constexpr u8 PROTO_ICMP = 1, PROTO_TCP = 6, PROTO_UDP = 17;
constexpr u8 FIN = 0x01, SYN = 0x02, RST = 0x04, PSH = 0x08, ACK = 0x10;
constexpr int ETH = 14, IPH = 20, TCPH = 20, UDPH = 8, ARP_FRAME = 42;
constexpr int ICMP_ECHO_MAX = 36;  // identifier, sequence and 32 data bytes

u16 get16(const u8* p) {
  return static_cast<u16>(p[0] << 8 | p[1]);
}
u32 get32(const u8* p) {
  return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 |
         p[3];
}
void put16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v >> 8);
  p[1] = static_cast<u8>(v);
}
void put32(u8* p, u32 v) {
  put16(p, v >> 16);
  put16(p + 2, v);
}

// The sum of the pseudo-header of a TCP or UDP segment of `len` bytes.
u32 pseudo_sum(const u8* src, const u8* dst, u8 proto, int len) {
  u32 sum = 0;
  for (int i = 0; i < 4; i += 2) sum += get16(src + i) + get16(dst + i);
  return sum + proto + static_cast<u32>(len);
}

// Ethernet and IPv4 headers at `f` for an IP packet of `ip_total` bytes.
void ip_headers(u8* f, const u8* to_mac, const u8* own_mac, const u8* own_ip, const u8* to_ip,
                u8 proto, int ip_total, bool dont_fragment) {
  std::memcpy(f, to_mac, 6);
  std::memcpy(f + 6, own_mac, 6);
  put16(f + 12, TYPE_IP);
  u8* ip = f + ETH;
  ip[0] = 0x45;
  ip[1] = 0;
  put16(ip + 2, static_cast<u32>(ip_total));
  put16(ip + 4, 0);
  put16(ip + 6, dont_fragment ? 0x4000 : 0);
  ip[8] = 64;
  ip[9] = proto;
  put16(ip + 10, 0);
  std::memcpy(ip + 12, own_ip, 4);
  std::memcpy(ip + 16, to_ip, 4);
  put16(ip + 10, InetChecksum(ip, IPH));
}

// The TCP header at `t` of a segment of `len` bytes (header included) and its checksum.
void tcp_header(u8* t, const u8* own_ip, const u8* to_ip, u16 sport, u16 dport, u32 seq, u32 ack,
                u8 fl, int header, int len) {
  put16(t, sport);
  put16(t + 2, dport);
  put32(t + 4, seq);
  put32(t + 8, ack);
  t[12] = static_cast<u8>((header / 4) << 4);
  t[13] = fl;
  put16(t + 14, TCP_RX_MAX);
  put16(t + 16, 0);
  put16(t + 18, 0);
  put16(t + 16, InetChecksum(t, len, pseudo_sum(own_ip, to_ip, PROTO_TCP, len)));
}

bool same(const u8* a, const u8* b, int n) {
  return std::memcmp(a, b, static_cast<std::size_t>(n)) == 0;
}

}  // namespace

u16 InetChecksum(const u8* p, int n, u32 sum) {
  for (int i = 0; i + 1 < n; i += 2) sum += get16(p + i);
  if (n > 0 && (n & 1) != 0) sum += static_cast<u32>(p[n - 1]) << 8;
  while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<u16>(~sum);
}

template <int N, typename T>
T TcpStack<N, T>::now() {
  return static_cast<T>(ClockTickMs());
}

// The initial sequence number: the tick count in the upper half, the milliseconds since the
// last tick in the lower.
template <int N, typename T>
u32 TcpStack<N, T>::new_isn() {
  return static_cast<u32>(link_.IsnHigh()) << 16 | link_.SinceTick();
}

template <int N, typename T>
void TcpStack<N, T>::start_timer(Socket& s, bool retry) {
  s.timer = now();
  s.flags = static_cast<u8>((s.flags | TCP_TIMER) & ~TCP_RETRY);
  if (retry) {
    s.flags |= TCP_RETRY;
    s.retries = RETRIES;
  }
}

// Starts the driver and clears every socket and pending frame.
template <int N, typename T>
void TcpStack<N, T>::TCPLowLevelInit() {
  link_.Start();
  ARP_Active = -1;
  TransmitControl = 0;
  for (Socket& s : JS) {
    s.status = 0;
    s.flags = 0;
    s.state = TCP_CLOSED;
  }
}

template <int N, typename T>
void TcpStack<N, T>::TCPLowLevelClose() {
  link_.Stop();
}

// A closed socket n starts listening on its local port.
template <int N, typename T>
void TcpStack<N, T>::TCPPassiveOpen(int n) {
  if (n < 0 || n >= N || JS[n].state != TCP_CLOSED) return;
  Socket& s = JS[n];
  s.flags &= static_cast<u8>(~TCP_ACTIVE_OPEN);
  s.status |= SOCK_ACTIVE;
  s.state = TCP_LISTENING;
}

// A closed or listening socket asks for its peer's MAC (the SYN follows once it is known).
template <int N, typename T>
void TcpStack<N, T>::TCPActiveOpen(int n) {
  if (n < 0 || n >= N) return;
  Socket& s = JS[n];
  if (s.state != TCP_CLOSED && s.state != TCP_LISTENING) return;
  ARP_Active = n;
  s.flags = static_cast<u8>((s.flags | TCP_ACTIVE_OPEN) & ~TCP_RESOLVED);
  arp_request_for(s);
  s.last_frame = SENT_ARP;
  start_timer(s, true);
  s.status |= SOCK_ACTIVE;
}

// Listening or SYN sent: closed at once; SYN received or established: the FIN goes out once
// everything sent is acknowledged; other states: nothing.
template <int N, typename T>
void TcpStack<N, T>::TCPClose(int n) {
  if (n < 0 || n >= N) return;
  Socket& s = JS[n];
  switch (s.state) {
    case TCP_LISTENING:
    case TCP_SYN_SENT:
      s.state = TCP_CLOSED;
      s.flags = 0;
      s.status = 0;
      break;
    case TCP_SYN_RECEIVED:
    case TCP_ESTABLISHED:
      s.flags |= TCP_CLOSE_REQUESTED;
      break;
    default:
      break;
  }
}

template <int N, typename T>
void TcpStack<N, T>::TCPReleaseRxBuffer() {
  JS_P->status &= static_cast<u8>(~SOCK_DATA_WAITING);
}

// Sends TCPTxDataCount bytes (at TCP_DATA_AT of the data frame) on the current socket.
template <int N, typename T>
void TcpStack<N, T>::TCPTransmitTxBuffer() {
  Socket& s = *JS_P;
  if ((s.state != TCP_ESTABLISHED && s.state != TCP_CLOSE_WAIT) || (s.status & SOCK_TX_FREE) == 0)
    return;
  TCPTxDataCount = std::min<u16>(TCPTxDataCount, TCP_RX_MAX);
  s.status &= static_cast<u8>(~SOCK_TX_FREE);
  s.next += TCPTxDataCount;
  data_socket_ = static_cast<int>(JS_P - JS);
  TransmitControl |= 1;
  s.last_frame = SENT_DATA;
  start_timer(s, true);
}

// A UDP reply of UDPTxDataCount bytes from port 2030 to the last UDP peer, sent at once: the
// next datagram of a burst takes the peer and, with a bad checksum, the frame for its own
// answer, so a reply left for the end of a later pass would go to the wrong peer or be lost.
template <int N, typename T>
void TcpStack<N, T>::UDPTransmitTxBuffer() {
  PrepareUdpFrame(UDPRemoteMAC, UDPRemoteIP, UDP_SERVICE_PORT, UDPRemotePort);
  SendUdpFrame();
}

template <int N, typename T>
void TcpStack<N, T>::PrepareUdpFrame(const u8* mac, const u8* ip, u16 source_port, u16 port) {
  const int data = std::min<int>(UDPTxDataCount, TCP_RX_MAX);
  UDPTxDataCount = static_cast<u16>(data);
  u8* f = TxFrameUdpMem;
  ip_headers(f, mac, link_.OwnMac(), link_.OwnIp(), ip, PROTO_UDP, IPH + UDPH + data, true);
  u8* u = f + ETH + IPH;
  put16(u, source_port);
  put16(u + 2, port);
  put16(u + 4, static_cast<u32>(UDPH + data));
  put16(u + 6, 0);
  u16 sum = InetChecksum(u, UDPH + data, pseudo_sum(link_.OwnIp(), ip, PROTO_UDP, UDPH + data));
  put16(u + 6, sum == 0 ? 0xFFFF : sum);
}

template <int N, typename T>
int TcpStack<N, T>::SendUdpFrame() {
  return link_.Transmit(TxFrameUdpMem, UDP_DATA_AT + UDPTxDataCount);
}

// An ARP frame in the control frame: operation `op` to `to_mac`, asking for / answering
// `target_ip` at `target_mac`.
template <int N, typename T>
void TcpStack<N, T>::send_arp(int op, const u8* to_mac, const u8* target_mac, const u8* target_ip) {
  u8* f = TxFrame2Mem;
  std::memcpy(f, to_mac, 6);
  std::memcpy(f + 6, link_.OwnMac(), 6);
  put16(f + 12, TYPE_ARP);
  u8* a = f + ETH;
  put16(a, 1);
  put16(a + 2, TYPE_IP);
  a[4] = 6;
  a[5] = 4;
  put16(a + 6, static_cast<u32>(op));
  std::memcpy(a + 8, link_.OwnMac(), 6);
  std::memcpy(a + 14, link_.OwnIp(), 4);
  std::memcpy(a + 18, target_mac, 6);
  std::memcpy(a + 24, target_ip, 4);
  TxFrame2Size = ARP_FRAME;
  TransmitControl |= 2;
}

// Asks for the socket's peer when it lies in the own subnet, else for the gateway.
template <int N, typename T>
void TcpStack<N, T>::arp_request_for(const Socket& s) {
  static const u8 broadcast_mac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, none[6] = {};
  const u8* own = link_.OwnIp();
  const u8* mask = link_.Mask();
  bool local = true;
  for (int i = 0; i < 4; ++i) local = local && ((own[i] ^ s.remote_ip[i]) & mask[i]) == 0;
  send_arp(1, broadcast_mac, none, local ? s.remote_ip : link_.Gateway());
}

// A TCP segment without data in the control frame (with the maximum segment size on SYN).
template <int N, typename T>
void TcpStack<N, T>::send_control_tcp(Socket& s, u8 fl, u32 seq, u32 ack, bool mss) {
  u8* f = TxFrame2Mem;
  const int header = mss ? TCPH + 4 : TCPH;
  ip_headers(f, s.remote_mac, link_.OwnMac(), link_.OwnIp(), s.remote_ip, PROTO_TCP, IPH + header,
             false);
  u8* t = f + ETH + IPH;
  if (mss) {
    t[20] = 2;
    t[21] = 4;
    put16(t + 22, TCP_RX_MAX);
  }
  tcp_header(t, link_.OwnIp(), s.remote_ip, s.local_port, s.remote_port, seq, ack, fl, header,
             header);
  TxFrame2Size = static_cast<u16>(ETH + IPH + header);
  TransmitControl |= 2;
}

// Sends the socket's last frame again.
template <int N, typename T>
void TcpStack<N, T>::resend(Socket& s) {
  switch (s.last_frame) {
    case SENT_ARP:
      arp_request_for(s);
      break;
    case SENT_SYN:
      send_control_tcp(s, SYN, s.unacked, 0, true);
      break;
    case SENT_SYN_ACK:
      send_control_tcp(s, SYN | ACK, s.unacked, s.ack, true);
      break;
    case SENT_FIN_ACK:
      send_control_tcp(s, FIN | ACK, s.unacked, s.ack, false);
      break;
    default:
      data_socket_ = static_cast<int>(&s - JS);
      TransmitControl |= 1;
      break;
  }
}

// Completes the headers of the data frame (a data segment of the data socket carrying
// everything not acknowledged) and its checksums.
template <int N, typename T>
void TcpStack<N, T>::finish_data_frame() {
  Socket& s = JS[data_socket_];
  const int len = TCPH + TCPTxDataCount;
  ip_headers(TxFrame1Mem, s.remote_mac, link_.OwnMac(), link_.OwnIp(), s.remote_ip, PROTO_TCP,
             IPH + len, false);
  tcp_header(TxFrame1Mem + ETH + IPH, link_.OwnIp(), s.remote_ip, s.local_port, s.remote_port,
             s.unacked, s.ack, ACK | PSH, TCPH, len);
}

// One pass: one received frame, the socket checks, the frames that are due.
template <int N, typename T>
void TcpStack<N, T>::DoNetworkStuff() {
  u8& status = link_.Status();
  if ((status & NET_DRIVER_UP) == 0) return;
  const int kind = link_.Read();
  if (kind != FRAME_NONE) {
    rx_len_ = std::min<u16>(link_.Length(), ENET_FRAME_MAX);
    link_.Copy(rx_, rx_len_);
    if (rx_len_ >= ETH) {
      if (kind == FRAME_GROUP) {
        broadcast();
      } else {
        individual();
      }
    }
  }
  bool pending = CheckSocket(0);
  for (int n = 1; n < N && !pending && (status & NET_POLL_ALL) != 0; ++n) pending = CheckSocket(n);
  if ((status & NET_ARP_OWN) != 0 && TransmitControl == 0) {
    static const u8 broadcast_mac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, none[6] = {};
    send_arp(1, broadcast_mac, none, link_.OwnIp());
    status &= static_cast<u8>(~NET_ARP_OWN);
  }
  auto sent = [&](const u8* frame, int len, int socket) {
    if (link_.Transmit(frame, len) != 0) return;
    Socket& s = JS[socket];
    s.status = SOCK_ERR_SEND;
    s.state = TCP_CLOSED;
    s.flags = 0;
  };
  const int current = static_cast<int>(JS_P - JS);
  if ((TransmitControl & 2) != 0) {
    TransmitControl &= static_cast<u8>(~2);
    sent(TxFrame2Mem, TxFrame2Size, current);
  }
  if ((TransmitControl & 1) != 0) {
    TransmitControl &= static_cast<u8>(~1);
    finish_data_frame();
    sent(TxFrame1Mem, TCP_DATA_AT + TCPTxDataCount, data_socket_);
  }
}

// Group frames: only an ARP request for the own address is answered.
template <int N, typename T>
void TcpStack<N, T>::broadcast() {
  if (get16(rx_ + 12) != TYPE_ARP || rx_len_ < ARP_FRAME) return;
  const u8* a = rx_ + ETH;
  if (get16(a) != 1 || get16(a + 2) != TYPE_IP || a[4] != 6 || a[5] != 4 || get16(a + 6) != 1)
    return;
  if (!same(a + 24, link_.OwnIp(), 4)) return;
  send_arp(2, a + 8, a + 8, a + 14);
}

template <int N, typename T>
void TcpStack<N, T>::individual() {
  if (!same(rx_, link_.OwnMac(), 6)) return;  // another station's frame
  std::memcpy(RecdFrameMAC, rx_ + 6, 6);
  RecdFrameLength = rx_len_;
  const u16 type = get16(rx_ + 12);
  if (type == TYPE_ARP) {
    if (rx_len_ < ARP_FRAME) return;
    const u8* a = rx_ + ETH;
    if (get16(a) != 1 || get16(a + 2) != TYPE_IP || a[4] != 6 || a[5] != 4) return;
    if (get16(a + 6) == 1) {
      // A request sent to this station alone (a peer checking its cached entry).
      if (same(a + 24, link_.OwnIp(), 4)) send_arp(2, a + 8, a + 8, a + 14);
      return;
    }
    if (get16(a + 6) != 2 || ARP_Active < 0) return;
    Socket& s = JS[ARP_Active];
    if ((s.flags & TCP_ACTIVE_OPEN) == 0 || (s.flags & TCP_RESOLVED) != 0) return;
    s.flags &= static_cast<u8>(~TCP_TIMER);
    std::memcpy(s.remote_mac, a + 8, 6);
    s.flags |= TCP_RESOLVED;
    ARP_Active = -1;
    return;
  }
  if (type != TYPE_IP || rx_len_ < ETH + IPH) return;
  const u8* ip = rx_ + ETH;
  if (ip[0] != 0x45) return;  // IPv4 without options only
  const int total = get16(ip + 2);
  if (total < IPH || total > rx_len_ - ETH) return;  // more than the frame carries
  if ((get16(ip + 6) & 0x3FFF) != 0) return;         // a fragment
  if (InetChecksum(ip, IPH) != 0) return;
  if (!same(ip + 16, link_.OwnIp(), 4)) return;
  std::memcpy(RecdFrameIP, ip + 12, 4);
  RecdIPFrameLength = static_cast<u16>(total);
  ip_packet(ip, total);
}

template <int N, typename T>
void TcpStack<N, T>::ip_packet(const u8* ip, int total) {
  const u8* p = ip + IPH;
  const int len = total - IPH;
  switch (ip[9]) {
    case PROTO_ICMP:
      icmp(ip, p, len);
      break;
    case PROTO_UDP:
      udp(ip, p, len);
      break;
    case PROTO_TCP:
      tcp(ip, p, len);
      break;
    default:
      break;
  }
}

// An echo request is answered with its identifier, sequence number and at most 32 data bytes.
template <int N, typename T>
void TcpStack<N, T>::icmp(const u8* ip, const u8* p, int len) {
  if (len < 8 || p[0] != 8) return;
  if ((TransmitControl & 2) != 0) return;  // the control frame is taken in this pass
  const int body = std::min(len - 4, ICMP_ECHO_MAX);
  u8* f = TxFrame2Mem;
  ip_headers(f, RecdFrameMAC, link_.OwnMac(), link_.OwnIp(), ip + 12, PROTO_ICMP, IPH + 4 + body,
             false);
  u8* r = f + ETH + IPH;
  r[0] = 0;
  r[1] = 0;
  put16(r + 2, 0);
  std::memcpy(r + 4, p + 4, static_cast<std::size_t>(body));
  put16(r + 2, InetChecksum(r, 4 + body));
  TxFrame2Size = static_cast<u16>(ETH + IPH + 4 + body);
  TransmitControl |= 2;
}

template <int N, typename T>
void TcpStack<N, T>::udp(const u8* ip, const u8* p, int len) {
  if (len < UDPH) return;
  const int ulen = get16(p + 4);
  if (ulen < UDPH || ulen > len) return;  // more than the packet carries
  const u16 port = get16(p + 2);
  if (port != UDP_SERVICE_PORT && port != UDP_NETWORK_PORT) return;
  const int data = ulen - UDPH;
  if (data < 1 || data > TCP_RX_MAX) return;
  std::memcpy(UDPRemoteMAC, RecdFrameMAC, 6);
  std::memcpy(UDPRemoteIP, ip + 12, 4);
  UDPRemotePort = get16(p);
  std::memcpy(RxTCPBufferMem, p + UDPH, static_cast<std::size_t>(data));
  // A checksum of 0 means the sender gave none.
  const bool good = get16(p + 6) == 0 ||
                    InetChecksum(p, ulen, pseudo_sum(ip + 12, ip + 16, PROTO_UDP, ulen)) == 0;
  if (good) {
    UDPRxDataCount = static_cast<u16>(data);
  } else if ((link_.Status() & NET_UDP_EXCHANGE) == 0) {
    TxFrameUdpMem[UDP_DATA_AT] = 0x15;
    UDPTxDataCount = 1;
    UDPTransmitTxBuffer();
  }
}

template <int N, typename T>
void TcpStack<N, T>::tcp(const u8* ip, const u8* p, int len) {
  if (len < TCPH) return;
  const int header = (p[12] >> 4) * 4;
  if (header < TCPH || header > len) return;
  const int data = len - header;
  if (data > TCP_RX_MAX) return;
  if (InetChecksum(p, len, pseudo_sum(ip + 12, ip + 16, PROTO_TCP, len)) != 0) return;
  Socket& s = JS[0];
  if (get16(p + 2) != s.local_port) return;
  JS_P = &s;
  const u16 sport = get16(p);
  const u32 seq = get32(p + 4), ackno = get32(p + 8);
  const u8 fl = p[13];
  switch (s.state) {
    case TCP_CLOSED: {
      if ((fl & RST) != 0) return;
      std::memcpy(s.remote_mac, RecdFrameMAC, 6);
      std::memcpy(s.remote_ip, ip + 12, 4);
      s.remote_port = sport;
      if ((fl & ACK) != 0) {
        send_control_tcp(s, RST, ackno, 0, false);
      } else {
        const u32 to = seq + static_cast<u32>(data) + ((fl & SYN) != 0) + ((fl & FIN) != 0);
        send_control_tcp(s, RST | ACK, 0, to, false);
      }
      return;
    }
    case TCP_LISTENING:
      if ((fl & RST) != 0) return;
      s.remote_port = sport;
      std::memcpy(s.remote_mac, RecdFrameMAC, 6);
      std::memcpy(s.remote_ip, ip + 12, 4);
      s.flags |= TCP_RESOLVED;
      if ((fl & SYN) != 0 && (fl & ACK) == 0) {
        s.ack = seq + 1;
        s.unacked = new_isn();
        s.next = s.unacked + 1;
        send_control_tcp(s, SYN | ACK, s.unacked, s.ack, true);
        s.last_frame = SENT_SYN_ACK;
        start_timer(s, true);
        s.state = TCP_SYN_RECEIVED;
      }
      return;
    case TCP_SYN_SENT:
      if (!same(ip + 12, s.remote_ip, 4) || sport != s.remote_port) return;
      if ((fl & ACK) != 0 && ackno != s.next) {
        if ((fl & RST) == 0) send_control_tcp(s, RST, ackno, 0, false);
        return;
      }
      if ((fl & RST) != 0) {
        if ((fl & ACK) != 0) {
          s.status = SOCK_ERR_RESET;
          s.state = TCP_CLOSED;
          s.flags = 0;
        }
        return;
      }
      if ((fl & SYN) != 0) {
        s.ack = seq + 1;
        if ((fl & ACK) != 0) {
          s.flags &= static_cast<u8>(~TCP_TIMER);
          s.unacked = s.next;
          s.state = TCP_ESTABLISHED;
          s.status |= SOCK_CONNECTED | SOCK_TX_FREE;
          send_control_tcp(s, ACK, s.next, s.ack, false);
        } else {
          send_control_tcp(s, SYN | ACK, s.unacked, s.ack, true);
          s.last_frame = SENT_SYN_ACK;
          start_timer(s, true);
          s.state = TCP_SYN_RECEIVED;
        }
      }
      return;
    default:
      if (!same(ip + 12, s.remote_ip, 4) || sport != s.remote_port) return;
      tcp_synchronized(s, seq, ackno, fl, p + header, data);
      return;
  }
}

// A segment from the peer of a synchronized socket.
template <int N, typename T>
void TcpStack<N, T>::tcp_synchronized(Socket& s, u32 seq, u32 ackno, u8 fl, const u8* data,
                                      int len) {
  if (seq - s.ack >= static_cast<u32>(TCP_RX_MAX)) return;  // outside the window
  if ((fl & RST) != 0) {
    s.status = SOCK_ERR_REMOTE;
    s.state = TCP_CLOSED;
    s.flags = 0;
    return;
  }
  if ((fl & SYN) != 0) {
    send_control_tcp(s, RST, s.next, 0, false);
    s.status = SOCK_ERR_REMOTE;
    s.state = TCP_CLOSED;
    s.flags = 0;
    return;
  }
  if ((fl & ACK) != 0 && ackno == s.next) {
    s.unacked = s.next;
    switch (s.state) {
      case TCP_SYN_RECEIVED:
        s.flags &= static_cast<u8>(~TCP_TIMER);
        s.state = TCP_ESTABLISHED;
        s.status |= SOCK_CONNECTED | SOCK_TX_FREE;
        break;
      case TCP_ESTABLISHED:
        s.flags &= static_cast<u8>(~TCP_TIMER);
        s.status |= SOCK_TX_FREE;
        break;
      case TCP_FIN_WAIT_1:
        s.state = TCP_FIN_WAIT_2;
        start_timer(s, false);
        break;
      case TCP_CLOSING:
        s.state = TCP_TIME_WAIT;
        start_timer(s, false);
        break;
      case TCP_LAST_ACK:
        s.state = TCP_CLOSED;
        s.flags = 0;
        s.status &= SOCK_DATA_WAITING;
        return;
      case TCP_TIME_WAIT:
        send_control_tcp(s, ACK, s.next, s.ack, false);
        start_timer(s, false);
        break;
      case TCP_FIN_WAIT_2:
        break;  // its closing timer runs on
      default:
        s.flags &= static_cast<u8>(~TCP_TIMER);
        break;
    }
  }
  bool send_ack = false;
  bool in_order = seq == s.ack;  // only the next expected bytes are taken
  if (len > 0) {
    const bool takes =
        s.state == TCP_ESTABLISHED || s.state == TCP_FIN_WAIT_1 || s.state == TCP_FIN_WAIT_2;
    if (takes && in_order && (s.status & SOCK_DATA_WAITING) == 0) {
      std::memcpy(RxTCPBufferMem, data, static_cast<std::size_t>(len));
      TCPRxDataCount = static_cast<u16>(len);
      s.ack += static_cast<u32>(len);
      s.status |= SOCK_DATA_WAITING;
      send_ack = true;
    } else {
      in_order = false;  // a FIN behind data not taken is not taken either
    }
  }
  if ((fl & FIN) != 0 && in_order) {
    s.ack += 1;
    switch (s.state) {
      case TCP_SYN_RECEIVED:
      case TCP_ESTABLISHED:
        s.state = TCP_CLOSE_WAIT;
        break;
      case TCP_FIN_WAIT_1:
        s.state = TCP_CLOSING;
        break;
      case TCP_FIN_WAIT_2:
        s.state = TCP_TIME_WAIT;
        start_timer(s, false);
        break;
      case TCP_TIME_WAIT:
        start_timer(s, false);
        break;
      default:
        break;
    }
    send_ack = true;
  }
  if (send_ack) send_control_tcp(s, ACK, s.next, s.ack, false);
}

// The timers and the frames a socket owes; true when a frame is pending (then nothing is done).
template <int N, typename T>
bool TcpStack<N, T>::CheckSocket(int n) {
  if (TransmitControl != 0) return true;
  if (n < 0 || n >= N) return false;
  Socket& s = JS[n];
  JS_P = &s;
  if ((s.flags & TCP_TIMER) != 0) {
    const T elapsed = static_cast<T>(now() - s.timer);
    if ((s.flags & TCP_RETRY) != 0) {
      if (elapsed > RETRY_MS) {
        s.timer = now();
        if (s.retries > 0) {
          resend(s);
          --s.retries;
        } else {
          s.status = (s.flags & TCP_RESOLVED) != 0 ? SOCK_ERR_TIMEOUT : SOCK_ERR_ARP;
          s.state = TCP_CLOSED;
          s.flags = 0;
        }
      }
    } else if (elapsed > CLOSING_MS) {
      s.state = TCP_CLOSED;
      s.flags = 0;
      s.status &= SOCK_DATA_WAITING;
    }
    return TransmitControl != 0;
  }
  const bool all_acked = s.unacked == s.next;
  switch (s.state) {
    case TCP_CLOSED:
    case TCP_LISTENING:
      if ((s.flags & (TCP_ACTIVE_OPEN | TCP_RESOLVED)) == (TCP_ACTIVE_OPEN | TCP_RESOLVED)) {
        s.unacked = new_isn();
        s.next = s.unacked + 1;
        send_control_tcp(s, SYN, s.unacked, 0, true);
        s.last_frame = SENT_SYN;
        start_timer(s, true);
        s.state = TCP_SYN_SENT;
      }
      break;
    case TCP_SYN_RECEIVED:
    case TCP_ESTABLISHED:
      if ((s.flags & TCP_CLOSE_REQUESTED) != 0 && all_acked) {
        s.next += 1;
        send_control_tcp(s, FIN | ACK, s.unacked, s.ack, false);
        s.last_frame = SENT_FIN_ACK;
        start_timer(s, true);
        s.state = TCP_FIN_WAIT_1;
      }
      break;
    case TCP_CLOSE_WAIT:
      if (all_acked) {
        s.next += 1;
        send_control_tcp(s, FIN | ACK, s.unacked, s.ack, false);
        s.last_frame = SENT_FIN_ACK;
        start_timer(s, true);
        s.state = TCP_LAST_ACK;
      }
      break;
    default:
      break;
  }
  return TransmitControl != 0;
}

template class TcpStack<3, u32>;
template class TcpStack<5, u16>;

}  // namespace jtcp
