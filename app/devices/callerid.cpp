// Caller-ID boxes: message decoders, the raw receiver and the ARG and CTM handlers behind
// the device table (see callerid.h).
#include "app/devices/callerid.h"

#include <algorithm>
#include <cstring>

#include "app/core/clock.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/memory.h"
#include "app/core/params.h"

namespace {

constexpr std::size_t DATE_DIGITS = 8;
constexpr u8 ARG_MARK = 0xFB;              // the box puts it before a waiting call
constexpr std::size_t ARG_TYPE_AFTER = 6;  // the message type: the sixth byte after the mark
constexpr int ARG_POLLS = 200;
constexpr u16 ARG_REPLY_MS = 10, ARG_BYTE_MS = 5;
constexpr char ARG_ASK[] = "ARGCID";
constexpr char ARG_NONE[] = "ARGCIDARGCIDNONE\r\n";  // the echo and "no further call"

// The sum of `n` bytes modulo 256 is 0.
bool sum_is_zero(const u8* bytes, std::size_t n) {
  u8 sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum = static_cast<u8>(sum + bytes[i]);
  return sum == 0;
}

// The head of a message (type, length, checksum) when the whole of it (n + 3 bytes) is at
// hand and its checksum holds: the data bytes and their count.
bool message_head(const u8* message, std::size_t size, u8* record, const u8** data,
                  std::size_t* n) {
  if (size < 3) return false;
  *n = message[1];
  if (*n + 3 > size || !sum_is_zero(message, *n + 3)) return false;
  record[CID_TYPE_AT] = message[0];
  record[CID_LENGTH_AT] = message[1];
  record[CID_CHECKSUM_AT] = message[*n + 2];
  *data = message + 2;
  return true;
}

// Copies at most `room` - 1 bytes (the rest of the field stays the terminator).
void copy_text(u8* field, std::size_t room, const u8* value, std::size_t length) {
  std::memcpy(field, value, std::min(length, room - 1));
}

void copy_date(u8* record, const u8* digits, std::size_t length) {
  std::memcpy(record + CID_MONTH_AT, digits, std::min(length, DATE_DIGITS));
}

}  // namespace

int CID_boInterpreteSDMF(const u8* message, std::size_t size, u8* record) {
  std::memset(record, 0, CID_RECORD_SIZE);
  const u8* data = nullptr;
  std::size_t n = 0;
  if (!message_head(message, size, record, &data, &n) || n < DATE_DIGITS) {
    std::memset(record, 0, CID_RECORD_SIZE);
    return 0;
  }
  copy_date(record, data, DATE_DIGITS);
  const std::size_t rest = n - DATE_DIGITS;
  if (rest == 1)
    record[CID_SDMF_REASON_AT] = data[DATE_DIGITS];
  else
    copy_text(record + CID_NUMBER_AT, CID_NUMBER_ROOM, data + DATE_DIGITS, rest);
  return 1;
}

int CID_boInterpreteMDMF(const u8* message, std::size_t size, u8* record) {
  std::memset(record, 0, CID_RECORD_SIZE);
  const u8* data = nullptr;
  std::size_t n = 0;
  if (!message_head(message, size, record, &data, &n)) {
    std::memset(record, 0, CID_RECORD_SIZE);
    return 0;
  }
  std::size_t at = 0;
  while (at + 2 <= n) {
    const u8 type = data[at];
    const std::size_t length = std::min<std::size_t>(data[at + 1], n - (at + 2));
    const u8* value = data + at + 2;
    std::size_t step = 2 + length;
    switch (type) {
      case 1:
        copy_date(record, value, length);
        step = 2 + DATE_DIGITS;  // the date always takes its 8 digits
        break;
      case 2:
        copy_text(record + CID_NUMBER_AT, CID_NUMBER_ROOM, value, length);
        break;
      case 3:
        copy_text(record + CID_CALLED_AT, CID_CALLED_ROOM, value, length);
        break;
      case 7:
        copy_text(record + CID_NAME_AT, CID_NAME_ROOM, value, length);
        break;
      case 4:
      case 6:
      case 8:
      case 11:
      case 17:
        if (length != 0) {
          const std::size_t field = type == 4    ? CID_MDMF_REASON_AT
                                    : type == 6  ? CID_QUALIFIER_AT
                                    : type == 8  ? CID_NAME_REASON_AT
                                    : type == 11 ? CID_VISUAL_AT
                                                 : CID_CALL_TYPE_AT;
          record[field] = value[0];
        }
        break;
      default:
        break;
    }
    at += step;
  }
  return 1;
}

namespace {

// Gives up the message in the receiver: its bytes after the first are read again, where
// another message may start.
void give_up(CidReceiver& r) {
  const u16 kept = std::min<u16>(r.count, CID_BUFFER_SIZE);
  // What was not read again yet of an earlier give-up follows these bytes.
  u8 rest[CID_BUFFER_SIZE];
  const u16 rest_count = static_cast<u16>(r.again_count - r.again_at);
  std::memcpy(rest, r.again + r.again_at, rest_count);
  u16 n = 0;
  for (u16 i = 1; i < kept && n < CID_BUFFER_SIZE; ++i) r.again[n++] = r.buffer[i];
  for (u16 i = 0; i < rest_count && n < CID_BUFFER_SIZE; ++i) r.again[n++] = rest[i];
  r.again_count = n;
  r.again_at = 0;
  r.state = 0;
  r.count = 0;
}

}  // namespace

int CIDHW_boGetRawMessage(int port, CidReceiver& r) {
  for (;;) {
    u8 byte = 0;
    if (r.again_at < r.again_count) {
      byte = r.again[r.again_at++];
    } else {
      const u16 c = Read232(port, 0);
      if (c == NO_DATA) {
        // The port is quiet: a message it left incomplete for longer than a burst takes
        // is not finished by the next call's bytes.
        if (r.state == 0 || static_cast<u16>(TimerRead() - r.last_byte) <= CID_QUIET_MS) return 0;
        give_up(r);
        continue;
      }
      byte = static_cast<u8>(c);
      r.last_byte = TimerRead();
    }
    if (r.state == 0) {
      if (byte != CID_SDMF && byte != CID_MDMF) continue;
      r.buffer[0] = byte;
      r.count = 1;
      r.state = 1;
      continue;
    }
    if (r.count < CID_BUFFER_SIZE) r.buffer[r.count] = byte;
    ++r.count;
    if (r.state == 1) {
      r.expected = static_cast<u16>(byte + 3);
      r.state = 2;
      continue;
    }
    if (r.count >= r.expected) {
      if (r.expected > CID_BUFFER_SIZE || !sum_is_zero(r.buffer, r.expected)) {
        give_up(r);
        continue;
      }
      r.state = 0;
      r.count = 0;
      return 1;
    }
  }
}

namespace {

// Decodes a message by its type byte; 0 for any other type.
int decode(const u8* message, std::size_t size, u8* record) {
  if (size == 0) return 0;
  if (message[0] == CID_SDMF) return CID_boInterpreteSDMF(message, size, record);
  if (message[0] == CID_MDMF) return CID_boInterpreteMDMF(message, size, record);
  return 0;
}

// The CTM box: the last decoded call and whether it is still to be fetched.
struct CtmState {
  CidReceiver receiver;
  u8 record[CID_RECORD_SIZE] = {};
  u8 ready = 0;
} ctm;

// The ARG box: the two receive buffers, the poll counter's bit 0 selecting the current one.
struct ArgBuffer {
  u16 count = 0;
  u8 data[CID_BUFFER_SIZE] = {};
};
struct ArgState {
  u8 polls = 0;
  ArgBuffer buffers[2];
} arg;

void ctm_retrieve() {
  // Every complete message is taken in turn: the last call wins.
  while (CIDHW_boGetRawMessage(CIDIF_i16GetPort(), ctm.receiver) != 0) {
    const std::size_t size = std::min<std::size_t>(ctm.receiver.expected, CID_BUFFER_SIZE);
    u8 record[CID_RECORD_SIZE];
    if (decode(ctm.receiver.buffer, size, record) != 0) {
      std::memcpy(ctm.record, record, CID_RECORD_SIZE);
      ctm.ready = 1;
    }
  }
}
int ctm_get(u8* record) {
  if (ctm.ready == 0) return 0;
  std::memcpy(record, ctm.record, CID_RECORD_SIZE);
  ctm.ready = 0;
  return 1;
}
void ctm_flush() {
  u8 scratch[CID_RECORD_SIZE];
  ctm_retrieve();
  ctm_get(scratch);
}

// Reads one reply of the box into `b`: the first byte waited for ARG_REPLY_MS, the others
// while they keep coming.
void arg_read(int port, ArgBuffer& b) {
  b.count = 0;
  for (u16 c = Read232(port, ARG_REPLY_MS); c != NO_DATA; c = Read232(port, ARG_BYTE_MS)) {
    b.data[b.count++] = static_cast<u8>(c);
    if (b.count == CID_BUFFER_SIZE) break;
  }
}
int arg_get(u8* record) {
  const int port = CIDIF_i16GetPort();
  arg = ArgState{};
  InitSerialPort(port, CIDIF_u8GetBaudrate(), 0);
  const std::size_t none = sizeof ARG_NONE - 1;
  for (int poll = 0; poll < ARG_POLLS; ++poll) {
    for (std::size_t i = 0; i < sizeof ARG_ASK - 1; ++i) Send232(port, static_cast<u8>(ARG_ASK[i]));
    ArgBuffer& next = arg.buffers[(arg.polls + 1) & 1];
    arg_read(port, next);
    // A poll that brought nothing (a slow box) does not push the last reply out.
    if (next.count == 0) continue;
    ++arg.polls;
    if (next.count >= none && std::memcmp(next.data, ARG_NONE, none) == 0) {
      --arg.polls;  // the reply before the answer that no further call waits
      break;
    }
  }
  const ArgBuffer& b = arg.buffers[arg.polls & 1];
  u8 decoded[CID_RECORD_SIZE] = {};
  int result = 0;
  for (std::size_t i = 0; i < b.count; ++i) {
    if (b.data[i] != ARG_MARK) continue;
    const std::size_t at = i + ARG_TYPE_AFTER;
    if (at < b.count) result = decode(b.data + at, b.count - at, decoded);
    break;
  }
  std::memcpy(record, decoded, CID_RECORD_SIZE);
  return result;
}
void arg_flush() {
  u8 scratch[CID_RECORD_SIZE];
  arg_get(scratch);
}
void arg_retrieve() {}  // the ARG box is asked only when a call is needed

struct CidDevice {
  u8 code;
  u32 id;
  void (*flush)();
  int (*get)(u8* record);
  void (*retrieve)();
};
constexpr CidDevice DEVICE_TABLE[] = {
    {0, CID_DEVICE_NONE, nullptr, nullptr, nullptr},
    {1, CID_DEVICE_ARG, arg_flush, arg_get, arg_retrieve},
    {2, CID_DEVICE_CTM, ctm_flush, ctm_get, ctm_retrieve},
};

const CidDevice* device_of(int id) {
  if (id == CID_DEVICE_NONE || CIDIF_enGetDeviceName() != id) return nullptr;
  for (const CidDevice& d : DEVICE_TABLE)
    if (d.id == static_cast<u32>(id)) return &d;
  return nullptr;
}

}  // namespace

int CIDIF_i16GetPort() {
  return Param(P_CALLER_ID) % 10;
}

u8 CIDIF_u8GetBaudrate() {
  const int port = CIDIF_i16GetPort();
  return Param(port >= 2 && port <= 6 ? port + 1 : 2);
}

// A port digit outside 1-6 names no port of the register: the device stays off.
int CIDIF_enGetDeviceName() {
  const int port = CIDIF_i16GetPort();
  if (port < 1 || port > 6) return CID_DEVICE_NONE;
  const int code = Param(P_CALLER_ID) / 10;
  for (const CidDevice& d : DEVICE_TABLE)
    if (d.code == code) return static_cast<int>(d.id);
  return CID_DEVICE_NONE;
}

void CIDIF_vFlushDeviceBuffer(int device) {
  if (const CidDevice* d = device_of(device); d != nullptr && d->flush != nullptr) d->flush();
}

int CIDIF_boGetCallerID(int device, u8* record) {
  const CidDevice* d = device_of(device);
  return d != nullptr && d->get != nullptr ? d->get(record) : 0;
}

void CIDIF_vRetrieveData(int device) {
  if (const CidDevice* d = device_of(device); d != nullptr && d->retrieve != nullptr) d->retrieve();
}
