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
#include "app/core/timer.h"
#include "app/core/usb.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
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

// While a record is being served (a remote key that runs a report, a download), the PC link
// is polled from the waits of that job. The port of that record gets the keep-alive; the
// other port (the USB device port beside the programmed one) is received into a buffer of its
// own, so that ComBuf keeps the record in work. A record from there that only asks
// (AnswerQuery) is answered at once; any other waits until the job has ended, and its PC gets
// the keep-alive meanwhile.
u8 busy_rx[COMBUF_SIZE] = {};
u8 busy_port = 0;             // the port busy_rx receives from, 0 while it holds nothing
int busy_held = 0;            // the length of a complete record held there, 0 while none
u16 busy_sync_at = 0;         // the last keep-alive to the PC of the held record
bool busy_answering = false;  // an answer on the other port is being sent

// The port beside the one in work: the USB device port or the programmed port, 0 for none.
u8 other_port(u8 in_work) {
  const u8 programmed = Param(P_COM_PORT);
  if (in_work == USB_DEVICE_PORT) return programmed != USB_DEVICE_PORT ? programmed : 0;
  return USB_DEVICE_PORT;
}

// Within its scope the link sends and reads on `port`, for a PC of its own (no network
// header); the port and peer of the record in work are put back at its end.
class OnPort {
 public:
  explicit OnPort(u8 port)
      : round_(round_port), loop_(WM_LoopFlag.get()), reply_(WM_NetReply.get()) {
    round_port = port;
    WM_LoopFlag.set(0);
    WM_NetReply.set(0);
  }
  ~OnPort() {
    WM_NetReply.set(reply_);
    WM_LoopFlag.set(loop_);
    round_port = round_;
  }
  OnPort(const OnPort&) = delete;
  OnPort& operator=(const OnPort&) = delete;

 private:
  u8 round_, loop_, reply_;
};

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

namespace {

// Serves the complete record of `length` bytes in ComBuf (a network prefix handled first).
int serve_record(int length) {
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
  // The PC waits from now on: the first keep-alive of a long job comes a full interval later.
  WM_SyncTimer.set(TimerRead());
  return ProcessRecord();
}

// One poll from inside the job of a record: the keep-alive of the job's PC, and the other
// port as described at busy_rx. A wait inside the answer sent to the other port (a full
// transmit ring) polls nothing more.
void serve_while_busy() {
  if (busy_answering) return;
  CheckSyncTimer();
  const u8 port = other_port(round_port);
  if (port == 0 || (busy_port != 0 && busy_port != port)) return;
  if (busy_held != 0) {
    if (TimerCheck(busy_sync_at) >= SYNC_INTERVAL_MS) {
      OnPort other(port);
      const u8 syn = SYN;
      SendRecord(&syn, 1);
      busy_sync_at = TimerRead();
    }
    return;
  }
  if (Check232(port, 0) != 1) return;
  if (busy_port == 0) {
    restart(busy_rx);
    busy_port = port;
  }
  OnPort other(port);  // a frame that fails its check is answered NAK on its own port
  const int length = ReadRecord(port, busy_rx);
  if (length == 0) return;
  // The job's record stays in ComBuf: the question is answered from a copy of it there.
  u8 in_work[COMBUF_SIZE];
  std::memcpy(in_work, WM_ComBuf.ptr(), COMBUF_SIZE);
  std::memcpy(WM_ComBuf.ptr(), busy_rx, COMBUF_SIZE);
  busy_answering = true;
  const bool answered = AnswerQuery() != 0;
  busy_answering = false;
  std::memcpy(WM_ComBuf.ptr(), in_work, COMBUF_SIZE);
  if (answered) {
    busy_port = 0;
  } else {
    busy_held = length;
    busy_sync_at = TimerRead();
  }
}

}  // namespace

void CheckComputer() {
  if (in_round) {
    serve_while_busy();
    return;
  }
  COMP_port = Param(P_COM_PORT);
  // What the other port received while the last record was in work goes on in ComBuf; a
  // record held there is served now, on its port.
  if (busy_port != 0) {
    const u8 port = busy_port;
    const int held = busy_held;
    std::memcpy(WM_ComBuf.ptr(), busy_rx, COMBUF_SIZE);
    busy_port = 0;
    busy_held = 0;
    if (held != 0) {
      {
        RoundScope round(port);
        serve_record(held);
      }
      SetParam(P_COM_PORT, COMP_port);
      return;
    }
  }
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

int ServeUdpRecord(const u8* record, int length) {
  if (length <= 0 || length >= static_cast<int>(COMBUF_DATA_SIZE)) return 0;
  // A record of the PC link may be in work around it (a datagram served from one of its
  // waits): its ComBuf, channel and round come back afterwards.
  u8 in_work[COMBUF_SIZE];
  std::memcpy(in_work, WM_ComBuf.ptr(), COMBUF_SIZE);
  restart(WM_ComBuf.ptr());
  std::memcpy(WM_ComData.ptr(), record, static_cast<std::size_t>(length));
  WM_ComData.ptr()[length] = 0;
  WM_ComLength.set(static_cast<u16>(length));
  const bool outer_round = in_round;
  const u8 outer_port = round_port;
  int result = 0;
  {
    OnPort channel(static_cast<u8>(Param(P_COM_PORT)));
    RoundScope round(static_cast<u8>(Param(P_COM_PORT)));
    ChannelLogin login(LOGIN_CHANNEL_UDP, UDPPeerAddress());
    result = serve_record(length);
  }
  in_round = outer_round;
  round_port = outer_port;
  std::memcpy(WM_ComBuf.ptr(), in_work, COMBUF_SIZE);
  return result;
}

int CheckComputer1() {
  const int port = ComPort();
  if (port == 0) return 0;
  const int length = ReadRecord(port, WM_ComBuf.ptr());
  if (length == 0) return 0;
  return serve_record(length);
}

void CheckSyncTimer() {
  if (FtpReportOutput != 0 || (USB_Status & 1) != 0 || (SD_Status & 1) != 0) return;
  const u8 mode = WM_ReportMode.get();
  if (mode == 'M' || mode == 'B') return;
  if (TimerCheck(WM_SyncTimer.get()) < SYNC_INTERVAL_MS) return;
  // Sent from a byte of its own: ComBuf may hold the record whose job calls this.
  const u8 syn = SYN;
  SendDataRecord(&syn, 1);
  WM_SyncTimer.set(TimerRead());
}
