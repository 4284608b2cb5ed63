// The register's Ethernet frame adapter (see eth_adapter.h).
#include "app/comm/eth_adapter.h"

#include <algorithm>
#include <cstring>

#include "app/comm/netaddr.h"
#include "app/core/am.h"
#include "app/core/am_net.h"
#include "app/core/lx_pkt.h"
#include "app/core/params.h"

u8 BUF[ETH_FRAME_MAX];
u16 bufp = 0;
u16 P_Length = 0;
u8 MyMAC[6] = {};
u16 ISNGenHigh = 0;
u16 count250 = 0;

namespace {

constexpr int DRIVER = 3;
constexpr int GROUP_FRAME = 2048, OWN_FRAME = 1024;

// The bytes of the receive frame that lie at bufp and after it, at most `n`.
int available(int n) {
  return std::clamp(n, 0, ETH_FRAME_MAX - bufp);
}

}  // namespace

void Init8900() {
  std::memset(MyMAC, 0, sizeof MyMAC);
  if (PktInitDriver(DRIVER) == 0) {
    JNetStatus = 0;
    return;
  }
  JNetStatus = JNET_LINK_UP;
  PktGetAddress(MyMAC);
  InitTimer();
}

void Close8900() {
  if ((JNetStatus & JNET_LINK_UP) == 0) return;
  PktExitDriver();
  JNetStatus &= static_cast<u8>(~JNET_LINK_UP);
}

// Takes one frame into BUF: 0 when none came, else 2048 for a frame to a group address (the
// lowest bit of its first byte set) and 1024 for one to this station.
int Read8900() {
  const int n = PktReceive(BUF, ETH_FRAME_MAX);
  if (n <= 0) return 0;
  P_Length = static_cast<u16>(std::min(n, ETH_FRAME_MAX));
  bufp = 0;
  return (BUF[0] & 1) != 0 ? GROUP_FRAME : OWN_FRAME;
}

// The next 16-bit word of the frame, low byte first (0 past the buffer).
u16 ReadFrame8900() {
  if (available(2) < 2) return 0;
  const u16 w = static_cast<u16>(BUF[bufp] | BUF[bufp + 1] << 8);
  bufp = static_cast<u16>(bufp + 2);
  return w;
}

// The next 16-bit word of the frame, high byte first (0 past the buffer).
u16 ReadFrameBE8900() {
  if (available(2) < 2) return 0;
  const u16 w = static_cast<u16>(BUF[bufp] << 8 | BUF[bufp + 1]);
  bufp = static_cast<u16>(bufp + 2);
  return w;
}

u16 ReadHB1ST8900() {
  return P_Length;
}

// Copies n bytes of the frame from bufp on (only those inside the buffer; the rest of
// `destination` is left as it was) and moves bufp past them.
void CopyFromFrame8900(u8* destination, int n) {
  const int k = available(n);
  std::memcpy(destination, BUF + bufp, static_cast<std::size_t>(k));
  bufp = static_cast<u16>(bufp + k);
}

void DummyReadFrame8900(int n) {
  bufp = static_cast<u16>(bufp + available(n));
}

int CopyToFrame8900(const u8* frame, int length) {
  return PktTransmit(frame, length);
}

void InitTimer() {
  ISNGenHigh = 0;
  count250 = 0;
}

// A frame goes out whole (CopyToFrame8900): these steps of a frame-by-frame adapter do nothing.
void Write8900() {}
void RequestSend() {}
void WriteFrame8900() {}
void ReleaseTimer() {}
int Rdy4Tx() {
  return 1;
}

namespace {

// The register's frame layer under the stack.
class RegisterLayer final : public jtcp::EthFrameLayer {
 public:
  int Start() override {
    Init8900();
    own_address(own_);
    return JNetStatus & JNET_LINK_UP;
  }
  void Stop() override { Close8900(); }
  int Read() override { return Read8900(); }
  u16 Length() override { return P_Length; }
  void Copy(u8* destination, int n) override {
    bufp = 0;
    CopyFromFrame8900(destination, n);
  }
  int Transmit(const u8* frame, int length) override { return CopyToFrame8900(frame, length); }
  u16 IsnHigh() override { return ISNGenHigh; }
  u16 SinceTick() override { return count250; }
  const u8* OwnMac() override { return MyMAC; }
  const u8* OwnIp() override {
    own_address(own_);
    return own_;
  }
  const u8* Mask() override { return AM_NetAddresses.ptr() + 4; }
  const u8* Gateway() override { return AM_NetAddresses.ptr() + 8; }
  u8& Status() override { return JNetStatus; }

 private:
  u8 own_[4] = {};
  // The register's own address: the base address, numbered by P53 when it is set.
  static void own_address(u8* ip) {
    const u8 r = Param(P_REGISTER);
    if (r == 0 || !register_address(r, ip)) std::memcpy(ip, AM_NetAddresses.ptr(), 4);
  }
};

RegisterLayer register_layer;

constexpr u16 JNET_PORT = 2031;

}  // namespace

RegisterStack RegisterTcp(register_layer);

void TCPLowLevelInit() {
  RegisterTcp.TCPLowLevelInit();
}

void TCPLowLevelClose() {
  RegisterTcp.TCPLowLevelClose();
}

int PrepareUDP_JNET_FRAME(int n) {
  u8 ip[4];
  if (n < 1 || n >= MC_MAC_ENTRIES || !register_address(n, ip)) return 0;
  RegisterTcp.PrepareUdpFrame(MC_MAC[n], ip, JNET_PORT, JNET_PORT);
  return 1;
}

int UDPTransmitJNet(int n) {
  if (PrepareUDP_JNET_FRAME(n) == 0) return 0;
  return RegisterTcp.SendUdpFrame();
}
