// The small TCP/IP stack of both programs: ARP, IPv4 without options or fragments, ICMP echo,
// UDP on ports 2030 and 2031 and TCP with a fixed number of sockets, one receive buffer, one
// TCP data frame, one control frame and one UDP frame. It runs in a single thread that polls
// (DoNetworkStuff) over a frame layer (EthFrameLayer) that hands it whole Ethernet frames.
//
// The service program builds it with 3 sockets and 32-bit timer starts; the register with 5
// sockets and 16-bit timer starts (TcpStack<3, u32> and TcpStack<5, u16>).
//
// Wire formats: Ethernet II, ARP for IPv4 (42 bytes), IPv4 headers of 20 bytes (0x45,
// identification 0, time to live 64; UDP with don't-fragment), TCP headers of 20 bytes (24 with
// SYN, which carries the maximum segment size 1056: 02 04 04 20), window 1056. Multi-byte
// fields on the wire are high byte first.
#pragma once

#include <cstdint>

namespace jtcp {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// What a received frame is (EthFrameLayer::Read).
inline constexpr int FRAME_NONE = 0;
inline constexpr int FRAME_INDIVIDUAL = 0x400;  // to a single station
inline constexpr int FRAME_GROUP = 0x800;       // to a group or the broadcast address

// Bits of the status byte shared with the driver and the services above (JNetStatus).
inline constexpr u8 NET_DRIVER_UP = 0x01;
inline constexpr u8 NET_UDP_EXCHANGE = 0x04;  // a UDP exchange is in progress
inline constexpr u8 NET_POLL_ALL = 0x10;      // also check the sockets after socket 0
inline constexpr u8 NET_ARP_OWN = 0x20;       // send one ARP request for the own address

// The layer under the stack: the Ethernet driver with its frame reader and the own
// configuration. The stack reads a received frame whole after Read said one came.
class EthFrameLayer {
 public:
  virtual ~EthFrameLayer() = default;
  // Starts the driver: 1 when it is up (and the status byte says so), else 0.
  virtual int Start() = 0;
  virtual void Stop() = 0;
  // Takes one frame: FRAME_NONE, FRAME_INDIVIDUAL or FRAME_GROUP.
  virtual int Read() = 0;
  // The length of the frame Read took, and its bytes from the start (at most n).
  virtual u16 Length() = 0;
  virtual void Copy(u8* destination, int n) = 0;
  // Sends one whole frame: 1, or 0 when the driver refused it.
  virtual int Transmit(const u8* frame, int length) = 0;
  // The tick: counted up every 250 ms while frames are polled, and the milliseconds since.
  virtual u16 IsnHigh() = 0;
  virtual u16 SinceTick() = 0;
  // The own configuration (MAC 6 bytes; addresses 4 bytes each in dotted order) and the
  // status byte (JNetStatus).
  virtual const u8* OwnMac() = 0;
  virtual const u8* OwnIp() = 0;
  virtual const u8* Mask() = 0;
  virtual const u8* Gateway() = 0;
  virtual u8& Status() = 0;
};

// Socket status: bits and the error in the upper nibble.
inline constexpr u8 SOCK_ACTIVE = 0x01, SOCK_CONNECTED = 0x02, SOCK_DATA_WAITING = 0x04,
                    SOCK_TX_FREE = 0x08;
inline constexpr u8 SOCK_ERR_ARP = 0x10, SOCK_ERR_TIMEOUT = 0x20, SOCK_ERR_RESET = 0x30,
                    SOCK_ERR_REMOTE = 0x40, SOCK_ERR_SEND = 0x50;
// Socket flags.
inline constexpr u8 TCP_ACTIVE_OPEN = 0x01, TCP_RESOLVED = 0x02, TCP_TIMER = 0x04, TCP_RETRY = 0x08,
                    TCP_CLOSE_REQUESTED = 0x10;
// Socket states.
enum : u32 {
  TCP_CLOSED,
  TCP_LISTENING,
  TCP_SYN_SENT,
  TCP_SYN_RECEIVED,
  TCP_ESTABLISHED,
  TCP_FIN_WAIT_1,
  TCP_FIN_WAIT_2,
  TCP_CLOSE_WAIT,
  TCP_CLOSING,
  TCP_LAST_ACK,
  TCP_TIME_WAIT
};
// The last frame a socket sent (what a retry sends again).
enum : u32 { SENT_ARP, SENT_SYN, SENT_SYN_ACK, SENT_FIN_ACK, SENT_DATA };

inline constexpr int TCP_RX_MAX = 1056;  // receive buffer, window and maximum segment size
inline constexpr int DATA_FRAME_SIZE = 1110;
inline constexpr int CONTROL_FRAME_SIZE = 74;
inline constexpr int TCP_DATA_AT = 54, UDP_DATA_AT = 42;
inline constexpr int ENET_FRAME_MAX = 1520;  // the receive frame
inline constexpr u16 UDP_SERVICE_PORT = 2030, UDP_NETWORK_PORT = 2031;
inline constexpr int RETRIES = 4;
inline constexpr unsigned RETRY_MS = 2000, CLOSING_MS = 500;

template <typename TimerT>
struct TcpSocket {
  u8 status = 0;
  u8 flags = 0;
  u8 retries = 0;
  u32 state = TCP_CLOSED;
  u32 last_frame = SENT_ARP;
  u32 unacked = 0;  // oldest unacknowledged sequence number
  u32 next = 0;     // next sequence number
  u32 ack = 0;      // next byte expected from the peer
  TimerT timer = 0;
  u16 local_port = 0;
  u16 remote_port = 0;
  u8 remote_mac[6] = {};
  u8 remote_ip[4] = {};
};

template <int SOCKETS, typename TimerT>
class TcpStack {
 public:
  using Socket = TcpSocket<TimerT>;
  explicit TcpStack(EthFrameLayer& link) : link_(link) {}

  Socket JS[SOCKETS];
  Socket* JS_P = &JS[0];

  u8 RxTCPBufferMem[TCP_RX_MAX] = {};
  u16 TCPRxDataCount = 0;
  u16 UDPRxDataCount = 0;
  u8 TxFrame1Mem[DATA_FRAME_SIZE] = {};  // TCP data segment, data from TCP_DATA_AT
  u16 TCPTxDataCount = 0;
  u8 TxFrame2Mem[CONTROL_FRAME_SIZE] = {};  // ARP, TCP without data, ICMP reply
  u16 TxFrame2Size = 0;
  u8 TxFrameUdpMem[DATA_FRAME_SIZE] = {};  // UDP datagram, data from UDP_DATA_AT
  u16 UDPTxDataCount = 0;
  u8 TransmitControl = 0;  // bit 0 data frame, bit 1 control frame
  u8 RecdFrameMAC[6] = {};
  u8 RecdFrameIP[4] = {};
  u16 RecdFrameLength = 0;
  u16 RecdIPFrameLength = 0;
  u8 UDPRemoteMAC[6] = {};
  u8 UDPRemoteIP[4] = {};
  u16 UDPRemotePort = 0;
  int ARP_Active = -1;  // the socket that waits for an ARP reply (-1 none)

  void TCPLowLevelInit();
  void TCPLowLevelClose();
  void TCPPassiveOpen(int n);
  void TCPActiveOpen(int n);
  void TCPClose(int n);
  void TCPReleaseRxBuffer();
  void TCPTransmitTxBuffer();
  void UDPTransmitTxBuffer();
  // Builds the UDP frame for UDPTxDataCount bytes at UDP_DATA_AT: from `source_port` of the own
  // address to `port` of `ip` at `mac` (with the checksums).
  void PrepareUdpFrame(const u8* mac, const u8* ip, u16 source_port, u16 port);
  // Sends the UDP frame at once: 1, or 0 when the driver refused it.
  int SendUdpFrame();
  void DoNetworkStuff();
  bool CheckSocket(int n);

 private:
  EthFrameLayer& link_;
  u8 rx_[ENET_FRAME_MAX] = {};
  u16 rx_len_ = 0;
  int data_socket_ = 0;  // the socket of the data frame

  void individual();
  void broadcast();
  void ip_packet(const u8* ip, int ip_total);
  void icmp(const u8* ip, const u8* p, int len);
  void udp(const u8* ip, const u8* p, int len);
  void tcp(const u8* ip, const u8* p, int len);
  void tcp_synchronized(Socket& s, u32 seq, u32 ackno, u8 fl, const u8* data, int len);
  void send_control_tcp(Socket& s, u8 fl, u32 seq, u32 ack, bool mss);
  void send_arp(int op, const u8* to_mac, const u8* target_mac, const u8* target_ip);
  void arp_request_for(const Socket& s);
  void resend(Socket& s);
  void start_timer(Socket& s, bool retry);
  u32 new_isn();
  TimerT now();
  void finish_data_frame();
};

// The Internet checksum (ones'-complement sum of 16-bit words, high byte first, an odd last
// byte padded with zero) of `n` bytes, started from `sum`; the folded complement.
u16 InetChecksum(const u8* p, int n, u32 sum = 0);

extern template class TcpStack<3, u32>;
extern template class TcpStack<5, u16>;

}  // namespace jtcp
