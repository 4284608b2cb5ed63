// The TCP/IP stack on a frame layer of the test's own: crafted frames in, the frames it sends
// out, time on the manual clock. (On the wire against the kernel's stack: the service
// program's network test in tests/e2e.)
#include "common/drv_tcp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/clock.h"

namespace {

using namespace jtcp;
using Bytes = std::vector<u8>;

// The lowest bit of a MAC's first byte marks a group address. 0x02 has it clear, so FakeLayer
// reports frames to either station as individual; BROADCAST has it set.
const Bytes OWN_MAC = {0x02, 0x00, 0x00, 0x00, 0x00, 0x33};
const Bytes PEER_MAC = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const Bytes OWN_IP = {10, 77, 0, 12}, PEER_IP = {10, 77, 0, 1}, OTHER_IP = {10, 77, 0, 13};
const Bytes BROADCAST = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The two halves of the first sequence number the stack offers: 0x1234 above 0x0056 gives
// 0x12340056, which the SYN test expects exactly.
constexpr u16 ISN_HIGH = 0x1234, SINCE_TICK = 0x0056;

// The wire as two queues: tests put frames in `in`, the stack's sends collect in `out`. The frame
// taken by Read stays current for Length and Copy until the next Read. Status hands out a
// reference, so the stack and the tests work on the same status byte.
class FakeLayer : public EthFrameLayer {
 public:
  std::deque<Bytes> in;
  std::vector<Bytes> out;
  Bytes frame;
  u8 status = 0;
  // When set, Transmit reports failure and records nothing.
  bool refuse = false;
  int Start() override {
    status = NET_DRIVER_UP;
    return 1;
  }
  void Stop() override { status = 0; }
  int Read() override {
    if (in.empty()) return FRAME_NONE;
    frame = in.front();
    in.pop_front();
    // Looks at the first byte unchecked, so a queued frame must not be empty; pass() queues none
    // that is.
    return (frame[0] & 1) != 0 ? FRAME_GROUP : FRAME_INDIVIDUAL;
  }
  u16 Length() override { return static_cast<u16>(frame.size()); }
  void Copy(u8* d, int n) override {
    // Copies no more than the frame holds; with a larger `n` the rest of `d` keeps its old bytes.
    std::memcpy(d, frame.data(), std::min<std::size_t>(frame.size(), static_cast<std::size_t>(n)));
  }
  int Transmit(const u8* f, int len) override {
    if (refuse) return 0;
    // Stored as a copy, so a frame already recorded does not change when the stack reuses its send
    // buffer.
    out.emplace_back(f, f + len);
    return 1;
  }
  u16 IsnHigh() override { return ISN_HIGH; }
  u16 SinceTick() override { return SINCE_TICK; }
  const u8* OwnMac() override { return OWN_MAC.data(); }
  const u8* OwnIp() override { return OWN_IP.data(); }
  const u8* Mask() override { return mask; }
  const u8* Gateway() override { return gateway; }
  u8& Status() override { return status; }
  u8 mask[4] = {255, 255, 255, 0};
  u8 gateway[4] = {10, 77, 0, 1};
};

// Network byte order. Only the low 16 bits of `v` are written, which put32 relies on for its
// second half.
void put16(Bytes& b, std::size_t at, u32 v) {
  b[at] = static_cast<u8>(v >> 8);
  b[at + 1] = static_cast<u8>(v);
}
void put32(Bytes& b, std::size_t at, u32 v) {
  put16(b, at, v >> 16);
  put16(b, at + 2, v);
}
u16 get16(const Bytes& b, std::size_t at) {
  // at() throws on a frame that is too short, so a missing field fails the test instead of reading
  // past the end.
  return static_cast<u16>(b.at(at) << 8 | b.at(at + 1));
}
u32 get32(const Bytes& b, std::size_t at) {
  return static_cast<u32>(get16(b, at)) << 16 | get16(b, at + 2);
}
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The 14-byte Ethernet header: receiver, the peer as sender, then the type at offset 12.
Bytes ether(const Bytes& to, u16 type) {
  Bytes f = cat(to, PEER_MAC);
  f.resize(14);
  put16(f, 12, type);
  return f;
}

// An IPv4 packet from the peer in a frame to the own MAC.
Bytes ip_frame(u8 proto, const Bytes& payload, const Bytes& to_ip = OWN_IP) {
  Bytes ip(20, 0);
  // Version 4 and a header of 5 words, 20 bytes, so without options.
  ip[0] = 0x45;
  put16(ip, 2, static_cast<u32>(20 + payload.size()));
  ip[8] = 64;
  ip[9] = proto;
  std::memcpy(&ip[12], PEER_IP.data(), 4);
  std::memcpy(&ip[16], to_ip.data(), 4);
  // Worked out while the checksum field is still 0. Summed again with the field filled in, a good
  // header gives 0, which is what expect_sums looks for.
  put16(ip, 10, InetChecksum(ip.data(), 20));
  return cat(ether(OWN_MAC, 0x0800), cat(ip, payload));
}

// The sum of the pseudo header's 16-bit words, not folded, as the start value for InetChecksum.
// From peer to own address with a bare 20-byte TCP segment: 0x0A4D + 0x0001 + 0x0A4D + 0x000C + 6
// + 20 = 0x14C1.
u32 pseudo(const Bytes& src, const Bytes& dst, u8 proto, std::size_t len) {
  return static_cast<u32>(get16(src, 0) + get16(src, 2) + get16(dst, 0) + get16(dst, 2) + proto +
                          len);
}

// Bits of the TCP flags byte, at offset 13 of the segment and so at 14 + 20 + 13 = 47 of a sent
// frame.
constexpr u8 FIN = 1, SYN = 2, RST = 4, ACK = 16;

// A segment without options (0x50 is 5 words of header). Its checksum covers the peer's and the
// own address, so it is right only in an ip_frame to OWN_IP. A test that changes a byte afterwards
// leaves the old checksum in place.
Bytes tcp_segment(u16 sport, u16 dport, u32 seq, u32 ack, u8 flags, const Bytes& data = {}) {
  Bytes t(20, 0);
  put16(t, 0, sport);
  put16(t, 2, dport);
  put32(t, 4, seq);
  put32(t, 8, ack);
  t[12] = 0x50;
  t[13] = flags;
  put16(t, 14, 8192);
  t = cat(t, data);
  put16(t, 16,
        InetChecksum(t.data(), static_cast<int>(t.size()), pseudo(PEER_IP, OWN_IP, 6, t.size())));
  return t;
}

// The sender's port is 5555, where answers are expected. With `good_sum` false one bit in each
// checksum byte is flipped and the rest stays valid.
Bytes udp_datagram(u16 dport, const Bytes& data, bool good_sum = true) {
  Bytes u(8, 0);
  put16(u, 0, 5555);
  put16(u, 2, dport);
  put16(u, 4, static_cast<u32>(8 + data.size()));
  u = cat(u, data);
  u16 sum =
      InetChecksum(u.data(), static_cast<int>(u.size()), pseudo(PEER_IP, OWN_IP, 17, u.size()));
  if (!good_sum) sum = static_cast<u16>(sum ^ 0x0101);
  put16(u, 6, sum);
  return u;
}

// The data counts up from 1, so the ping test can check each echoed byte by its place. ICMP has no
// pseudo header, hence no start value for the checksum.
Bytes echo_request(int data_bytes) {
  Bytes p(8, 0);
  p[0] = 8;
  put16(p, 4, 0x4242);  // identifier
  put16(p, 6, 7);       // sequence
  for (int i = 0; i < data_bytes; ++i) p.push_back(static_cast<u8>(i + 1));
  put16(p, 2, InetChecksum(p.data(), static_cast<int>(p.size())));
  return p;
}

// `to` is the Ethernet receiver and `target_ip` the address asked for; they vary apart so that a
// broadcast and a directed request can both be made. The target MAC at offset 18 of the packet
// stays zero.
Bytes arp_request(const Bytes& to, const Bytes& target_ip, u16 op = 1) {
  Bytes a(28, 0);
  put16(a, 0, 1);
  put16(a, 2, 0x0800);
  a[4] = 6;
  a[5] = 4;
  put16(a, 6, op);
  std::memcpy(&a[8], PEER_MAC.data(), 6);
  std::memcpy(&a[14], PEER_IP.data(), 4);
  std::memcpy(&a[24], target_ip.data(), 4);
  return cat(ether(to, 0x0806), a);
}

// Drives the stack one pass at a time with socket 0 listening on port 80. Time moves only by
// ClockAdvance, so a retry happens in exactly the pass where a test expects it.
class Stack : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is set before the stack is initialised, so no timer starts from real time. The
    // port has to be set before the passive open that listens on it.
    ClockManual(1700000000, 0);
    stack.TCPLowLevelInit();
    stack.JS[0].local_port = 80;
    stack.TCPPassiveOpen(0);
  }
  void TearDown() override { ClockReal(); }
  // The frames sent in one pass that takes `frame` (none: a pass without a frame).
  std::vector<Bytes> pass(const Bytes& frame = {}) {
    // Emptied first, so the result holds the frames of this pass alone.
    link.out.clear();
    if (!frame.empty()) link.in.push_back(frame);
    stack.DoNetworkStuff();
    return link.out;
  }
  // A connection from the peer's port 40000 to port 80; the stack's next sequence number.
  u32 connect(u32 peer_seq = 1000) {
    // A SYN takes one sequence number on each side: the peer goes on at peer_seq + 1 (1001 by
    // default) and acknowledges isn + 1. Offset 38 is the sequence number: 14 Ethernet, 20 IP, 4
    // into TCP.
    auto out = pass(ip_frame(6, tcp_segment(40000, 80, peer_seq, 0, SYN)));
    EXPECT_EQ(out.size(), 1u);
    const u32 isn = get32(out.at(0), 38);
    pass(ip_frame(6, tcp_segment(40000, 80, peer_seq + 1, isn + 1, ACK)));
    EXPECT_EQ(stack.JS[0].state, TCP_ESTABLISHED);
    return isn + 1;
  }
  // Checks the IP header checksum and the TCP/UDP/ICMP checksum of a sent IP frame.
  static void expect_sums(const Bytes& f) {
    ASSERT_GE(f.size(), 34u);
    EXPECT_EQ(InetChecksum(f.data() + 14, 20), 0);
    // The length comes from the IP header and not from the frame's size, so bytes after the packet
    // would not be summed.
    const int len = get16(f, 16) - 20;
    const u8 proto = f[23];
    const Bytes src(f.begin() + 26, f.begin() + 30), dst(f.begin() + 30, f.begin() + 34);
    const u32 start = proto == 1 ? 0 : pseudo(src, dst, proto, static_cast<std::size_t>(len));
    EXPECT_EQ(InetChecksum(f.data() + 34, len, start), 0) << "protocol " << int(proto);
  }
  // Has to stand before `stack`, which is constructed on it: members are built in the order of
  // their declaration.
  FakeLayer link;
  TcpStack<3, u32> stack{link};
};

TEST_F(Stack, AnswersArpRequestsForItsOwnAddressOnly) {
  auto out = pass(arp_request(BROADCAST, OWN_IP));
  ASSERT_EQ(out.size(), 1u);
  const Bytes& r = out[0];
  ASSERT_EQ(r.size(), 42u);
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 6), PEER_MAC);
  EXPECT_EQ(get16(r, 12), 0x0806);
  // ARP fields lie at 14 plus their offset in the packet: operation 20 (2 is a reply), sender 22
  // and 28, target 32 and 38. The reply has the own station as sender and the asker as target.
  EXPECT_EQ(get16(r, 20), 2);
  EXPECT_EQ(Bytes(r.begin() + 22, r.begin() + 28), OWN_MAC);
  EXPECT_EQ(Bytes(r.begin() + 28, r.begin() + 32), OWN_IP);
  EXPECT_EQ(Bytes(r.begin() + 32, r.begin() + 38), PEER_MAC);
  EXPECT_EQ(Bytes(r.begin() + 38, r.begin() + 42), PEER_IP);
  // A peer checking its cached entry asks this station alone: answered too.
  EXPECT_EQ(pass(arp_request(OWN_MAC, OWN_IP)).size(), 1u);
  EXPECT_TRUE(pass(arp_request(BROADCAST, OTHER_IP)).empty());
  Bytes short_arp = arp_request(BROADCAST, OWN_IP);
  // One byte short of 14 + 28 = 42.
  short_arp.resize(41);
  EXPECT_TRUE(pass(short_arp).empty());
  Bytes bad_sizes = arp_request(BROADCAST, OWN_IP);
  // The hardware address length, 6 in a valid request.
  bad_sizes[18] = 8;
  EXPECT_TRUE(pass(bad_sizes).empty());
}

TEST_F(Stack, PingIsAnsweredWithAtMost32DataBytes) {
  for (int n : {0, 32, 56}) {
    SCOPED_TRACE(n);
    auto out = pass(ip_frame(1, echo_request(n)));
    ASSERT_EQ(out.size(), 1u);
    const Bytes& r = out[0];
    // 56 data bytes come back as 32, a frame of 14 + 20 + 8 + 32 = 74 bytes.
    const int echoed = std::min(n, 32);
    ASSERT_EQ(r.size(), static_cast<std::size_t>(42 + echoed));
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 6), PEER_MAC);
    EXPECT_EQ(Bytes(r.begin() + 30, r.begin() + 34), PEER_IP);
    EXPECT_EQ(r[34], 0);  // echo reply
    EXPECT_EQ(get16(r, 38), 0x4242);
    EXPECT_EQ(get16(r, 40), 7);
    for (int i = 0; i < echoed; ++i) EXPECT_EQ(r[42 + i], i + 1);
    EXPECT_EQ(r[22], 64);
    EXPECT_EQ(get16(r, 20), 0);  // no don't-fragment on ICMP
    expect_sums(r);
  }
}

// Frames that must be dropped without an answer; after each, ping still answers.
TEST_F(Stack, DropsMalformedAndForeignFrames) {
  struct Case {
    const char* name;
    std::function<Bytes()> frame;
  };
  const Bytes ping = ip_frame(1, echo_request(8));
  // With `fix_ip_sum` the header checksum at offset 24 is made right again, so the frame has to be
  // dropped for the patched field and not for a bad sum.
  auto patched = [](Bytes f, std::size_t at, u8 v, bool fix_ip_sum) {
    f[at] = v;
    if (fix_ip_sum) {
      put16(f, 24, 0);
      put16(f, 24, InetChecksum(f.data() + 14, 20));
    }
    return f;
  };
  // The datagrams to port 2032 and without data carry a bad checksum on purpose: on a served port
  // that is answered with 0x15, so taking one by mistake would show as a sent frame.
  const Case cases[] = {
      {"header options (0x46)", [&] { return patched(ping, 14, 0x46, true); }},
      {"more fragments", [&] { return patched(ping, 20, 0x20, true); }},
      {"fragment offset", [&] { return patched(ping, 21, 0x08, true); }},
      {"bad IP checksum", [&] { return patched(ping, 24, ping[24] ^ 0xFF, false); }},
      {"another address", [&] { return ip_frame(1, echo_request(8), OTHER_IP); }},
      {"another station's MAC", [&] { return patched(ping, 5, 0x44, false); }},
      {"IP length past the frame", [&] { return patched(ping, 17, ping[17] + 1, true); }},
      {"IP length below its header", [&] { return patched(ping, 17, 19, true); }},
      {"truncated IP header", [&] { return Bytes(ping.begin(), ping.begin() + 30); }},
      {"truncated Ethernet header", [&] { return Bytes(ping.begin(), ping.begin() + 10); }},
      {"UDP length past the packet",
       [&] {
         Bytes u = udp_datagram(2030, {1, 2, 3});
         // The datagram has 8 + 3 = 11 bytes but claims 12. Its checksum no longer fits either,
         // yet no 0x15 may come back: a wrong length is dropped in silence.
         put16(u, 4, 12);
         return ip_frame(17, u);
       }},
      {"UDP length below its header",
       [&] {
         Bytes u = udp_datagram(2030, {1, 2, 3});
         put16(u, 4, 7);
         return ip_frame(17, u);
       }},
      {"UDP to another port", [&] { return ip_frame(17, udp_datagram(2032, {1}, false)); }},
      {"UDP without data", [&] { return ip_frame(17, udp_datagram(2030, {}, false)); }},
      {"TCP data offset past the segment",
       [&] {
         Bytes t = tcp_segment(40000, 80, 1, 0, SYN);
         // Claims 6 words, 24 bytes of header, in a segment of 20.
         t[12] = 0x60;
         return ip_frame(6, t);
       }},
      {"TCP data offset below its header",
       [&] {
         Bytes t = tcp_segment(40000, 80, 1, 0, SYN);
         // Claims 4 words, 16 bytes, less than the fixed header.
         t[12] = 0x40;
         return ip_frame(6, t);
       }},
      {"TCP with 1057 data bytes",
       [&] { return ip_frame(6, tcp_segment(40000, 80, 1, 0, SYN, Bytes(1057, 'x'))); }},
      {"TCP with a bad checksum",
       [&] {
         Bytes t = tcp_segment(40000, 80, 1, 0, SYN);
         t[16] ^= 0x10;
         return ip_frame(6, t);
       }},
      {"TCP to port 81", [&] { return ip_frame(6, tcp_segment(40000, 81, 1, 0, SYN)); }},
      {"other protocol",
       [&] {
         return ip_frame(2, {0x11, 0, 0, 0, 0, 0, 0, 0});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No answer alone is not enough: the socket must still listen, no datagram may be counted, and
    // the ping shows that the dropped frame did not block the next one.
    EXPECT_TRUE(pass(c.frame()).empty());
    EXPECT_EQ(stack.JS[0].state, TCP_LISTENING);
    EXPECT_EQ(stack.UDPRxDataCount, 0);
    EXPECT_EQ(pass(ping).size(), 1u);
  }
}

TEST_F(Stack, SynIsAnsweredAndRetriedFourTimesThenTheSocketFails) {
  auto out = pass(ip_frame(6, tcp_segment(40000, 80, 5000, 0, SYN)));
  ASSERT_EQ(out.size(), 1u);
  const Bytes synack = out[0];
  // 14 + 20 + 24 bytes: the TCP header is 6 words (0x60) because of the option at its end, 2, 4,
  // 0x0420, a maximum segment size of 1056. The window at 48 is the same 1056.
  ASSERT_EQ(synack.size(), 58u);
  EXPECT_EQ(synack[47], SYN | ACK);
  EXPECT_EQ(get32(synack, 38), static_cast<u32>(ISN_HIGH) << 16 | SINCE_TICK);
  EXPECT_EQ(get32(synack, 42), 5001u);
  EXPECT_EQ(synack[46], 0x60);
  EXPECT_EQ(get16(synack, 48), 1056);
  EXPECT_EQ(Bytes(synack.begin() + 54, synack.end()), (Bytes{2, 4, 4, 0x20}));
  expect_sums(synack);
  EXPECT_EQ(stack.JS[0].state, TCP_SYN_RECEIVED);
  for (int retry = 0; retry < 4; ++retry) {
    // The wait must be exceeded, not just reached: nothing is sent at 2000 ms, the retry comes at
    // 2001. It must equal the first answer byte for byte, sequence number included.
    ClockAdvance(2000);
    EXPECT_TRUE(pass().empty()) << "not before 2000 ms";
    ClockAdvance(1);
    out = pass();
    ASSERT_EQ(out.size(), 1u) << retry;
    EXPECT_EQ(out[0], synack);
  }
  // The fifth expiry sends nothing and closes the socket. The reason is in the upper four bits of
  // the status, hence the mask.
  ClockAdvance(2001);
  EXPECT_TRUE(pass().empty());
  EXPECT_EQ(stack.JS[0].state, TCP_CLOSED);
  EXPECT_EQ(stack.JS[0].status & 0xF0, SOCK_ERR_TIMEOUT);
  ClockAdvance(10000);
  EXPECT_TRUE(pass().empty());
  // Closed: a SYN gets RST+ACK, an ACK an RST with its acknowledgement number as sequence.
  out = pass(ip_frame(6, tcp_segment(40001, 80, 77, 0, SYN)));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][47], RST | ACK);
  // The SYN counts as one byte: 77 + 1.
  EXPECT_EQ(get32(out[0], 42), 78u);
  out = pass(ip_frame(6, tcp_segment(40001, 80, 77, 999, ACK)));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][47], RST);
  EXPECT_EQ(get32(out[0], 38), 999u);
}

TEST_F(Stack, DataComesInOrderOneBufferAtATime) {
  const u32 next = connect(1000);
  EXPECT_EQ(stack.JS[0].status & (SOCK_CONNECTED | SOCK_TX_FREE), SOCK_CONNECTED | SOCK_TX_FREE);
  // A segment beyond the expected byte (a gap) is not taken.
  EXPECT_TRUE(pass(ip_frame(6, tcp_segment(40000, 80, 1005, next, ACK, {'z'}))).empty());
  // The peer's next byte is 1001, so data at 1005 would leave four bytes missing.
  EXPECT_EQ(stack.TCPRxDataCount, 0);
  auto out = pass(ip_frame(6, tcp_segment(40000, 80, 1001, next, ACK, {'a', 'b', 'c'})));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(get32(out[0], 42), 1004u);
  EXPECT_EQ(stack.TCPRxDataCount, 3);
  EXPECT_EQ(std::string(stack.RxTCPBufferMem, stack.RxTCPBufferMem + 3), "abc");
  // While the buffer is taken the next data is not acknowledged (the peer sends it again).
  EXPECT_TRUE(pass(ip_frame(6, tcp_segment(40000, 80, 1004, next, ACK, {'d'}))).empty());
  // Only after the release is the same byte at 1004 taken. With the FIN, which also takes a
  // number, the acknowledgement is 1004 + 1 + 1 = 1006.
  stack.TCPReleaseRxBuffer();
  out = pass(ip_frame(6, tcp_segment(40000, 80, 1004, next, ACK | FIN, {'d'})));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(get32(out[0], 42), 1006u);  // the data and the FIN
  EXPECT_EQ(stack.JS[0].state, TCP_CLOSE_WAIT);
  // Close wait with everything acknowledged: FIN+ACK, last ACK, closed on its ACK.
  out = pass();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][47], FIN | ACK);
  EXPECT_EQ(stack.JS[0].state, TCP_LAST_ACK);
  // The stack's own FIN took the number `next`, so the peer acknowledges next + 1.
  pass(ip_frame(6, tcp_segment(40000, 80, 1006, next + 1, ACK)));
  EXPECT_EQ(stack.JS[0].state, TCP_CLOSED);
}

TEST_F(Stack, SentDataIsRetriedAsItStandsEvenAfterAUdpExchange) {
  const u32 next = connect(1000);
  // The data is written straight into the send frame behind its headers, then the count is set,
  // then the buffer is handed over. The frame goes out in the next pass.
  std::memcpy(stack.TxFrame1Mem + TCP_DATA_AT, "hello", 5);
  stack.TCPTxDataCount = 5;
  stack.TCPTransmitTxBuffer();
  auto out = pass();
  ASSERT_EQ(out.size(), 1u);
  // A copy to hold the retries against. The peer never acknowledges, so the stack has to keep the
  // frame unchanged while it sends the UDP answer.
  const Bytes data = out[0];
  ASSERT_EQ(data.size(), 59u);
  EXPECT_EQ(get32(data, 38), next);
  EXPECT_EQ(std::string(data.begin() + 54, data.end()), "hello");
  expect_sums(data);
  // A UDP exchange in between (a datagram with a bad checksum gets 0x15 from port 2030).
  out = pass(ip_frame(17, udp_datagram(2030, {9, 9}, false)));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(get16(out[0], 34), 2030);
  EXPECT_EQ(get16(out[0], 36), 5555);
  // 14 + 20 + 8 and the one answer byte. The ports are swapped against the request: from 2030 back
  // to 5555.
  EXPECT_EQ(out[0].size(), 43u);
  EXPECT_EQ(out[0][42], 0x15);
  EXPECT_EQ(get16(out[0], 20), 0x4000);  // don't fragment
  expect_sums(out[0]);
  for (int retry = 0; retry < 4; ++retry) {
    ClockAdvance(2001);
    out = pass();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], data) << "retry " << retry;
  }
  ClockAdvance(2001);
  EXPECT_TRUE(pass().empty());
  EXPECT_EQ(stack.JS[0].status & 0xF0, SOCK_ERR_TIMEOUT);
  EXPECT_EQ(stack.JS[0].state, TCP_CLOSED);
}

TEST_F(Stack, UdpDatagramsToTheServicePorts) {
  for (u16 port : {u16{2030}, u16{2031}}) {
    // Set back for each port: a count of 3 left from port 2030 would let the check for 2031 hold
    // even if its datagram were ignored.
    stack.UDPRxDataCount = 0;
    EXPECT_TRUE(pass(ip_frame(17, udp_datagram(port, {'r', 'e', 'c'}))).empty());
    EXPECT_EQ(stack.UDPRxDataCount, 3);
    EXPECT_EQ(stack.UDPRemotePort, 5555);
    EXPECT_EQ(Bytes(stack.UDPRemoteIP, stack.UDPRemoteIP + 4), PEER_IP);
  }
  // A bad checksum while an exchange is in progress gets no answer.
  link.status |= NET_UDP_EXCHANGE;
  EXPECT_TRUE(pass(ip_frame(17, udp_datagram(2030, {1}, false))).empty());
  link.status &= static_cast<u8>(~NET_UDP_EXCHANGE);
  // 1056 bytes are taken, 1057 dropped.
  stack.UDPRxDataCount = 0;
  pass(ip_frame(17, udp_datagram(2030, Bytes(1057, 1))));
  EXPECT_EQ(stack.UDPRxDataCount, 0);
  pass(ip_frame(17, udp_datagram(2030, Bytes(1056, 1))));
  EXPECT_EQ(stack.UDPRxDataCount, 1056);
}

TEST_F(Stack, AFrameTheDriverRefusesFailsTheSocket) {
  // The SYN+ACK cannot be sent, so the socket closes at once without waiting for a retry. The
  // whole status is compared here, so no other bit may remain set.
  link.refuse = true;
  pass(ip_frame(6, tcp_segment(40000, 80, 5000, 0, SYN)));
  EXPECT_EQ(stack.JS[0].status, SOCK_ERR_SEND);
  EXPECT_EQ(stack.JS[0].state, TCP_CLOSED);
}

}  // namespace
