// The service program's Ethernet adapter and its stack (see drv_enet.h).
#include "service/drv_enet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "service/lx_pkt.h"
#include "service/service.h"

namespace dvs {

u8 enet_buf[ENET_BUF_SIZE];
u16 enet_p_length = 0;
u16 enet_bufp = 0;
u8 MyMAC[6] = {};
u8 MyIP[4] = {};
u8 SubnetMask[4] = {};
u8 GatewayIP[4] = {};
u8 JNetStatus = 0;

namespace {

constexpr int DRIVER = 3;

// The bytes of the received frame at the cursor and after it, at most n.
int available(int n) {
  return std::clamp(n, 0, enet_p_length - enet_bufp);
}

class EnetLayer final : public jtcp::EthFrameLayer {
 public:
  int Start() override {
    ENET_Init_Driver();
    return JNetStatus & 1;
  }
  void Stop() override { ENET_Stop_Driver(); }
  int Read() override { return ENET_Read(); }
  u16 Length() override { return ENET_ReadHB1ST(); }
  void Copy(u8* destination, int n) override {
    enet_bufp = 0;
    ENET_CopyFromFrame(destination, n);
  }
  int Transmit(const u8* frame, int length) override { return ENET_CopyToFrame(frame, length); }
  u16 IsnHigh() override { return ISNGenHigh; }
  u16 SinceTick() override { return count250; }
  const u8* OwnMac() override { return MyMAC; }
  const u8* OwnIp() override { return MyIP; }
  const u8* Mask() override { return SubnetMask; }
  const u8* Gateway() override { return GatewayIP; }
  u8& Status() override { return JNetStatus; }
};

EnetLayer enet_layer;

}  // namespace

ServiceStack Tcp(enet_layer);

void ENET_Init_Driver() {
  if (PktInitDriver(DRIVER) == 0) {
    JNetStatus = 0;
    return;
  }
  JNetStatus = 1;
  PktGetAddress(MyMAC);
}

void ENET_Stop_Driver() {
  if ((JNetStatus & 1) != 0) PktExitDriver();
  JNetStatus = 0;
}

// Takes one frame into enet_buf: 0 when none came, else 0x800 for a frame to a group or the
// broadcast address (bit 0 of its first byte), 0x400 for any other.
int ENET_Read() {
  const int n = PktReceive(enet_buf, ENET_BUF_SIZE);
  if (n <= 0) return 0;
  enet_p_length = static_cast<u16>(n);
  enet_bufp = 0;
  return (enet_buf[0] & 1) != 0 ? jtcp::FRAME_GROUP : jtcp::FRAME_INDIVIDUAL;
}

// The next 16-bit number of the frame, high byte first (0 past its end).
u16 ENET_ReadFrameBE() {
  if (available(2) < 2) return 0;
  const u16 w = static_cast<u16>(enet_buf[enet_bufp] << 8 | enet_buf[enet_bufp + 1]);
  enet_bufp = static_cast<u16>(enet_bufp + 2);
  return w;
}

// The next 16-bit number of the frame, low byte first (0 past its end).
u16 ENET_ReadFrame() {
  if (available(2) < 2) return 0;
  const u16 w = static_cast<u16>(enet_buf[enet_bufp] | enet_buf[enet_bufp + 1] << 8);
  enet_bufp = static_cast<u16>(enet_bufp + 2);
  return w;
}

// Copies n bytes from the cursor (only those the frame has; the rest of `destination` is left
// as it was) and moves the cursor past them.
void ENET_CopyFromFrame(u8* destination, int n) {
  const int k = available(n);
  std::memcpy(destination, enet_buf + enet_bufp, static_cast<std::size_t>(k));
  enet_bufp = static_cast<u16>(enet_bufp + k);
}

void ENET_DummyReadFrame(int n) {
  enet_bufp = static_cast<u16>(enet_bufp + available(n));
}

u16 ENET_ReadHB1ST() {
  return enet_p_length;
}

int ENET_CopyToFrame(const u8* frame, int len) {
  return PktTransmit(frame, len);
}

namespace {

std::string dotted(const u8* a) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  return text;
}

// The broadcast address of the address and netmask of `config`: every host bit set.
std::string broadcast_of(const u8* config) {
  u8 b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<u8>(config[i] | ~config[4 + i]);
  return dotted(b);
}

}  // namespace

std::string ENET_IfConfigLine(const u8* config) {
  return "ifconfig eth0 " + dotted(config) + " netmask " + dotted(config + 4) + " broadcast " +
         broadcast_of(config);
}

// Takes the own address, netmask and gateway (12 bytes, each in dotted order); with `apply`
// the address and mask are handed to the system (under a root: written to the netsetup file).
// The gateway stays the stack's own.
void ENET_Put_IP_ADDR(const u8* config, int apply) {
  std::memcpy(MyIP, config, 4);
  std::memcpy(SubnetMask, config + 4, 4);
  std::memcpy(GatewayIP, config + 8, 4);
  if (apply == 0) return;
  const std::string line = ENET_IfConfigLine(config);
  std::printf("cmd: %s\n", line.c_str());
  const std::string ip = dotted(config), mask = dotted(config + 4), bcast = broadcast_of(config);
  const char* argv[] = {"/sbin/ifconfig", "eth0",      ip.c_str(),    "netmask",
                        mask.c_str(),     "broadcast", bcast.c_str(), nullptr};
  PktSetUpCommand(argv, line);
}

void ENET_Get_IP_ADDR(u8* config) {
  std::memcpy(config, MyIP, 4);
  std::memcpy(config + 4, SubnetMask, 4);
  std::memcpy(config + 8, GatewayIP, 4);
}

int ENET_Check_Online() {
  return 1;
}
int ENET_Rdy4Tx() {
  return 1;
}
int ENET_Get_LAN_Number() {
  return 1;
}
// A frame goes out whole (ENET_CopyToFrame): these steps of a frame-by-frame adapter do
// nothing.
void ENET_Write() {}
void ENET_WriteFrame() {}
void ENET_RequestSend() {}
void ENET_Reset_Driver() {}
void ENET_Backup_IP_ADDR() {}
void ENET_Restore_IP_ADDR() {}

}  // namespace dvs
