// The record protocol of the service program's links: frame writer and frame reader with the
// check value each port's flags choose (see drv_lib.h for the frame).
#include <cstdio>
#include <vector>

#include "service/drv_lib.h"
#include "service/service.h"

namespace dvs {

namespace {

// The check value a port's flags choose. A port without a check flag reads and writes the
// CRC-32, as its reader falls through to it.
DleCheck check_of(const PortRecord* rec) {
  if ((rec->flags & PORT_CRC8) != 0) return DleCheck::Crc8;
  if ((rec->flags & PORT_CRC16) != 0) return DleCheck::Crc16;
  return DleCheck::Crc32;
}

// The next byte waiting on the record's port, or -1. The board's ports 4 and 5 give 0x100 +
// the byte or 0, the others the byte or NO_BYTE.
int next_byte(const PortRecord* rec) {
  u16 v = COM_Uart_Receive(rec->port);
  if (rec->port == 4 || rec->port == 5) return v == 0 ? -1 : v & 0xFF;
  return v == NO_BYTE ? -1 : v & 0xFF;
}

// A frame whose check value did not match: shown, refused and dropped.
u16 bad_frame(PortRecord* rec, u32 got, u32 want) {
  for (u16 i = 0; i < rec->rx_count && rec->rx_buff != nullptr; ++i)
    std::printf("0x%x ", rec->rx_buff[i]);
  std::printf("- 0x%x ", got);
  std::printf("- %x \n", want);
  LIB_SendNAK(rec);
  rec->rx_count = 0;
  rec->rx_state = RX_DATA;
  return 0;
}

u16 good_frame(PortRecord* rec) {
  rec->rx_state = RX_DATA;
  ++rec->received;
  return rec->rx_count;
}

}  // namespace

void LIB_Protocol_Reset(PortRecord* rec) {
  rec->rx_state = RX_DATA;
  rec->rx_count = 0;
  rec->in_frame = 0;
  rec->refused = 0;
  rec->rx_crc16 = 0;
  rec->timeout = 5000;
  rec->tries = 2;
  rec->handle = -1;
  rec->received = 0;
  rec->sent = 0;
}

int LIB_SendRecord(PortRecord* rec, const u8* data, u16 len) {
  if (rec == nullptr) return 0;
  if (rec->handle == UDP_HANDLE && JNetUDPTraffic()) {
    if (JNetUDPTxd(data, len) == 0) return 0;
    ++rec->sent;
    return 1;
  }
  std::vector<u8> frame;
  frame.reserve(TX_FRAME_SIZE);
  DleEncodeFrame(data, len, (rec->flags & PORT_PACKING) != 0, check_of(rec),
                 [&](u8 b) { frame.push_back(b); });
  std::size_t body = frame.size() - 2 - DleCheckSize(check_of(rec));  // without DLE ETX, check
  if (body > static_cast<std::size_t>(TX_BODY_MAX)) return 0;
  int n = static_cast<int>(frame.size());
  if (COM_Uart_TransmitBlock(rec->port, frame.data(), n) != n) return 0;
  ++rec->sent;
  return 1;
}

void LIB_SendNAK(PortRecord* rec) {
  const u8 refusal[2] = {DLE, NAK};
  COM_Uart_TransmitBlock(rec->port, refusal, 2);
}

void LIB_RxBuff_Input(PortRecord* rec, u8 byte) {
  if (rec->rx_buff == nullptr || rec->rx_count + 1u >= rec->rx_size) {
    // The frame does not fit: dropped, the reader waits for the next DLE STX.
    rec->rx_state = RX_DATA;
    rec->rx_count = 0;
    rec->in_frame = 0;
    return;
  }
  rec->rx_buff[rec->rx_count++] = byte;
}

u16 LIB_ReadRecord(PortRecord* rec) {
  int stray = 0;
  for (;;) {
    int c = next_byte(rec);
    if (c < 0) return 0;
    const u8 b = static_cast<u8>(c);
    switch (rec->rx_state) {
      case RX_DLE:
        rec->rx_state = RX_DATA;
        if (b == STX) {
          rec->rx_count = 0;
          rec->in_frame = 1;
          continue;
        }
        if (b == ETX) {
          rec->in_frame = 0;
          rec->rx_state = RX_CHECK1;
          continue;
        }
        if (b == NAK) {
          rec->refused = 1;
          rec->rx_count = 0;
          rec->in_frame = 0;
          return 0;
        }
        break;  // a doubled DLE, or any other byte: data
      case RX_CHECK1:
        if ((rec->flags & PORT_CRC8) != 0) {
          u8 want = LIB_CalculateCrc_Byte(rec->rx_buff, rec->rx_count);
          if (b == want) return good_frame(rec);
          return bad_frame(rec, b, want);
        }
        rec->rx_crc16 = static_cast<u16>(b << 8);
        rec->rx_crc32 = b;
        rec->rx_state = RX_CHECK2;
        continue;
      case RX_CHECK2:
        if ((rec->flags & PORT_CRC16) != 0) {
          rec->rx_crc16 = static_cast<u16>(rec->rx_crc16 | b);
          u16 want = LIB_CalculateCrc_Word(0xFFFF, rec->rx_buff, rec->rx_count);
          if (rec->rx_crc16 == want) return good_frame(rec);
          return bad_frame(rec, rec->rx_crc16, want);
        }
        rec->rx_crc32 |= static_cast<u32>(b) << 8;
        rec->rx_state = RX_CHECK3;
        continue;
      case RX_CHECK3:
        rec->rx_crc32 |= static_cast<u32>(b) << 16;
        rec->rx_state = RX_CHECK4;
        continue;
      case RX_CHECK4: {
        rec->rx_crc32 |= static_cast<u32>(b) << 24;
        u32 want = LIB_CalculateCrc_32bit(0xFFFFFFFFu, rec->rx_buff, rec->rx_count);
        if (rec->rx_crc32 == want) return good_frame(rec);
        return bad_frame(rec, rec->rx_crc32, want);
      }
      case RX_RUN00:
      case RX_RUNFF: {
        // The count includes the byte already stored; a count of 0 adds nothing.
        const u8 value = rec->rx_state == RX_RUN00 ? 0x00 : 0xFF;
        rec->rx_state = RX_DATA;
        for (int i = 1; i < b && rec->in_frame != 0; ++i) LIB_RxBuff_Input(rec, value);
        continue;
      }
      default:
        if (b == DLE) {
          rec->rx_state = RX_DLE;
          continue;
        }
        if (rec->in_frame != 0 && (rec->flags & PORT_PACKING) != 0 && (b == 0x00 || b == 0xFF))
          rec->rx_state = b == 0x00 ? RX_RUN00 : RX_RUNFF;
        break;
    }
    // A data byte: stored inside a frame, stray outside one.
    if (rec->in_frame != 0) {
      LIB_RxBuff_Input(rec, b);
    } else if (++stray >= RX_MAX_STRAY) {
      rec->rx_state = RX_DATA;
      rec->rx_count = 0;
      return 0;
    }
  }
}

}  // namespace dvs
