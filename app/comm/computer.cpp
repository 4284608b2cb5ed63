// The PC link's transport (see computer.h): frames out, the receiver that keeps its state in
// the header of the record buffer, the poll of the background round and the keep-alive.
#include "app/comm/computer.h"

#include <cstring>

#include "app/comm/comdispatch.h"
#include "app/comm/comm.h"
#include "app/comm/netaddr.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_pkt.h"
#include "app/core/params.h"
#include "app/core/usb.h"
#include "app/core/wm.h"
#include "app/output/crt.h"
#include "app/reports/reports.h"
#include "common/dle_frame.h"

static_assert(WM_ComBuf.size == COMBUF_SIZE && WM_ComLength.offset == WM_ComBuf.offset &&
              WM_ComCrc.offset == WM_ComBuf.offset + COMBUF_CRC &&
              WM_ComState.offset == WM_ComBuf.offset + COMBUF_STATE &&
              WM_ComData.offset == WM_ComBuf.offset + COMBUF_DATA &&
              WM_ComData.size == COMBUF_DATA_SIZE);

u8 COMP_port = 0;

namespace {

// The receiver's states (the state byte of a record buffer).
enum : u8 {
  RX_DATA = 0,
  RX_AFTER_DLE = 1,
  RX_CRC_HIGH = 2,
  RX_CRC_LOW = 3,
  RX_ZERO_RUN = 4,
  RX_ONES_RUN = 5,
};
// The CRC word while a frame is being received; run packing is decoded only then.
constexpr u16 CRC_IN_FRAME = 0xFFFF;
constexpr u16 SYNC_INTERVAL_MS = 4000;
constexpr int NET_HEADER_SIZE = 5;
constexpr u8 NET_PORT_UDP = 255;

// The port of the round in progress (0: none, the programmed port applies) and whether a
// round is being served (a wait inside the record it serves must not start another).
u8 round_port = 0;
bool in_round = false;

// Ends a round on every path, also when the record ends the program.
struct RoundScope {
  explicit RoundScope(u8 port) {
    in_round = true;
    round_port = port;
  }
  ~RoundScope() {
    round_port = 0;
    in_round = false;
  }
  RoundScope(const RoundScope&) = delete;
  RoundScope& operator=(const RoundScope&) = delete;
};

// A record buffer's count, bounded to its data (a count from WM is never trusted further).
u16 buffer_count(const u8* buf) {
  u16 count = LoadLe<u16>(buf + COMBUF_COUNT);
  return count < COMBUF_DATA_SIZE ? count : 0;
}

// Stores a received byte; the store wraps to the start at the end of the data, so an
// over-long frame fails its CRC.
void store(u8* buf, u8 byte) {
  u16 count = buffer_count(buf);
  buf[COMBUF_DATA + count] = byte;
  ++count;
  StoreLe<u16>(buf + COMBUF_COUNT, count < COMBUF_DATA_SIZE ? count : 0);
}

void restart(u8* buf) {
  StoreLe<u16>(buf + COMBUF_COUNT, 0);
  StoreLe<u16>(buf + COMBUF_CRC, 0);
  buf[COMBUF_STATE] = RX_DATA;
}

}  // namespace

int ComPort() {
  return round_port != 0 ? round_port : Param(P_COM_PORT);
}

void SendDataField(int port, const u8* buffer, int length) {
  if (buffer == nullptr || length <= 0) return;
  DleEncodeData(buffer, static_cast<std::size_t>(length), true, [port](u8 b) { Send232(port, b); });
}

int SendRecord(const u8* buffer, int length) {
  if (buffer == nullptr || length < 0) length = 0;
  if (length > static_cast<int>(COMBUF_DATA_SIZE)) length = COMBUF_DATA_SIZE;
  const bool net_reply = WM_NetReply.get() != 0;
  int port;
  u8 header[NET_HEADER_SIZE];
  u16 crc;
  if (!net_reply) {
    port = ComPort();
    ResetTxdBuf(port);
    crc = CalculateCrc(0xFFFF, buffer, static_cast<std::size_t>(length));
  } else {
    if (Param(P_NET_PORT) == NET_PORT_UDP) {
      JNetTxd(buffer, length);
      WM_NetReply.set(0);
      return 1;
    }
    port = Param(P_NET_PORT);
    header[0] = WM_NetTxDest.get();
    header[1] = Param(P_REGISTER);
    std::memcpy(header + 2, WM_NetTxHeader.ptr(), WM_NetTxHeader.size);
    crc = CalculateCrc(CalculateCrc(0xFFFF, header, NET_HEADER_SIZE), buffer,
                       static_cast<std::size_t>(length));
  }
  Send232(port, DLE);
  Send232(port, STX);
  if (net_reply) SendDataField(port, header, NET_HEADER_SIZE);
  SendDataField(port, buffer, length);
  Send232(port, DLE);
  Send232(port, ETX);
  Send232(port, static_cast<u8>(crc >> 8));
  Send232(port, static_cast<u8>(crc & 0xFF));
  if (net_reply) WM_NetReply.set(0);
  if (port == USB_DEVICE_PORT) COM_USB_SendBlock();
  return 1;
}

void SendDataRecord(const u8* buffer, int length) {
  if (JNetUDPTxd(buffer, length) != 0) return;
  if (WM_LoopFlag.get() == 0)
    SendRecord(buffer, length);
  else
    SendNetwork(buffer, length);
}

int SendNAK() {
  const int port = ComPort();
  ResetTxdBuf(port);
  Send232(port, DLE);
  Send232(port, NAK);
  if (port == USB_DEVICE_PORT) COM_USB_SendBlock();
  return 1;
}

int ReadRecord(int port, u8* buf) {
  if (buf == nullptr) return 0;
  for (;;) {
    const u16 got = Read232(port, 0);
    if (got > 0xFF) return 0;
    const u8 b = static_cast<u8>(got);
    const u16 crc = LoadLe<u16>(buf + COMBUF_CRC);
    switch (buf[COMBUF_STATE]) {
      case RX_DATA:
        if (b == DLE) {
          buf[COMBUF_STATE] = RX_AFTER_DLE;
        } else if ((b == 0x00 || b == 0xFF) && crc == CRC_IN_FRAME) {
          store(buf, b);
          buf[COMBUF_STATE] = b == 0x00 ? RX_ZERO_RUN : RX_ONES_RUN;
        } else {
          store(buf, b);
        }
        break;
      case RX_AFTER_DLE:
        if (b == STX || b == EOT) {
          StoreLe<u16>(buf + COMBUF_COUNT, 0);
          StoreLe<u16>(buf + COMBUF_CRC, CRC_IN_FRAME);
        } else if (b == ETX) {
          buf[COMBUF_STATE] = RX_CRC_HIGH;
          break;
        } else {
          store(buf, b);  // DLE DLE stores one 0x10
        }
        buf[COMBUF_STATE] = RX_DATA;
        break;
      case RX_CRC_HIGH:
        StoreLe<u16>(buf + COMBUF_CRC, static_cast<u16>(b << 8));
        buf[COMBUF_STATE] = RX_CRC_LOW;
        break;
      case RX_CRC_LOW: {
        const u16 received = static_cast<u16>(crc + b);
        const u16 count = buffer_count(buf);
        if (received == CalculateCrc(0xFFFF, buf + COMBUF_DATA, count)) {
          buf[COMBUF_DATA + count] = 0;
          StoreLe<u16>(buf + COMBUF_CRC, 0);
          buf[COMBUF_STATE] = RX_DATA;
          return count;
        }
        restart(buf);
        if (port == ComPort()) SendNAK();
        break;
      }
      case RX_ZERO_RUN:
      case RX_ONES_RUN: {
        const u8 value = buf[COMBUF_STATE] == RX_ZERO_RUN ? 0x00 : 0xFF;
        for (int i = 1; i < b; ++i) store(buf, value);
        buf[COMBUF_STATE] = RX_DATA;
        break;
      }
      default:  // a state byte that no receiver leaves
        restart(buf);
        break;
    }
  }
}

void CheckComputer() {
  if (in_round) return;
  COMP_port = Param(P_COM_PORT);
  u8 port = COMP_port;
  if (Check232(USB_DEVICE_PORT, 0) == 1)
    port = USB_DEVICE_PORT;
  else if (port == USB_DEVICE_PORT)
    return;
  {
    RoundScope round(port);
    CheckComputer1();
  }
  // A record of the round may have given the link a new port.
  SetParam(P_COM_PORT, COMP_port);
}

int CheckComputer1() {
  const int port = ComPort();
  if (port == 0) return 0;
  int length = ReadRecord(port, WM_ComBuf.ptr());
  if (length == 0) return 0;
  u8* rec = WM_ComData.ptr();
  if (rec[0] == '#') {
    WM_InputMode.set(0);
    if (WM_CrtMode.get() == 2) CrtCheck(0);
    const bool digits = rec[1] >= '0' && rec[1] <= '9' && rec[2] >= '0' && rec[2] <= '9';
    const int reg = digits ? (rec[1] - '0') * 10 + (rec[2] - '0') : -1;
    if (length < 3 || (reg != 0 && reg != Param(P_REGISTER))) {
      SendNetwork(nullptr, 0);
      return 0;
    }
    length -= 3;
    std::memmove(rec, rec + 3, static_cast<std::size_t>(length));
    rec[length] = 0;
    WM_ComLength.set(static_cast<u16>(length));
  }
  WM_NetReply.set(0);
  WM_LoopFlag.set(0);
  return ProcessRecord();
}

void CheckSyncTimer() {
  if ((JNetStatus & JNET_ROOM_BUSY) != 0 || (USB_Status & 1) != 0 || (SD_Status & 1) != 0) return;
  const u8 mode = WM_ReportMode.get();
  if (mode == 'M' || mode == 'B') return;
  if (TimerCheck(WM_SyncTimer.get()) < SYNC_INTERVAL_MS) return;
  WM_ComData[0] = SYN;
  SendDataRecord(WM_ComData.ptr(), 1);
  WM_SyncTimer.set(TimerRead());
}
