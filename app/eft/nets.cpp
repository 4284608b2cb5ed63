// The payment terminals of types 41-44 (see nets.h for the frames): the purchase and
// smart-card requests, the framed exchange and the answer's response code.
#include "app/eft/nets.h"

#include <cstring>

#include "app/core/am.h"
#include "app/core/datetime.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/files/tender.h"
#include "common/checksum.h"

namespace {

constexpr u8 STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15, FS = 0x1C;
constexpr u8 TYPE_FIRST = 41, TYPE_41 = 41, TYPE_42 = 42, TYPE_TOPUP = 43, TYPE_SMART = 44;
constexpr std::size_t PURCHASE_SIZE = 72, SMART_SIZE = 97, HEADER_END = 17;
constexpr std::size_t FUNCTION_AT = 12, CARD_AT = 13, RESPONSE_AT = 14, FRAME_HEAD = 3;
constexpr std::size_t AMOUNT_DIGITS = 12;
// The tender's option byte (the low byte of its status word): bit 3, bit 6, bit 7.
constexpr u16 OPTION_BIT_3 = 0x08, OPTION_BIT_6 = 0x40, OPTION_BIT_7 = 0x80;
constexpr u32 SEQUENCE_MODULO = 1000000, SEQUENCE_MODULO_4 = 10000;
// Waits: the ACK after a send; the frame's first byte in reads of a second (P99 x 10 of
// them, 180 when P99 is 0); each further byte.
constexpr u32 ACK_MS_41 = 1100, ACK_MS = 2000, READ_MS = 1000, BYTE_MS = 600;
constexpr u32 READS_PER_WAIT = 10, READS_DEFAULT = 180;
// A top-up is looked for from this frame position on.
constexpr std::size_t TOPUP_FIELDS_AT = 20;
// At most this many bytes are passed over while the start of a frame is awaited: a terminal
// that never stops sending cannot hold the register.
constexpr std::size_t DROP_MAX = 16 * NETS_FRAME_MAX;

// Set when the operator ended a wait with the clear key: every further wait ends at once.
bool aborted = false;

u16 next_byte(u32 ms) {
  if (aborted) return EFT_TIMED_OUT;
  const u16 c = EftWaitByte(Param(P_EFT_PORT), ms, ERR_EFT_NOT_ACCEPTED);
  if (c != EFT_ABORTED) return c;
  aborted = true;
  return EFT_TIMED_OUT;
}

u8 type() {
  return Param(P_EFT_TYPE);
}
u16 tender_option() {
  return WM_TenderStatus.get() & 0xFF;
}

// Builds the fields of a request behind its header.
class Fields {
 public:
  Fields(u8* message, std::size_t at) : m_(message), at_(at) { m_[at_++] = FS; }
  // A field of `length` bytes, all '0' but `text` at its end; then an FS.
  void Add(const char* code, std::size_t length, const char* text, std::size_t n) {
    m_[at_++] = static_cast<u8>(code[0]);
    m_[at_++] = static_cast<u8>(code[1]);
    m_[at_++] = static_cast<u8>(length / 100 / 10 << 4 | length / 100 % 10);
    m_[at_++] = static_cast<u8>(length / 10 % 10 << 4 | length % 10);
    std::memset(m_ + at_, '0', length - n);
    std::memcpy(m_ + at_ + length - n, text, n);
    at_ += length;
    m_[at_++] = FS;
  }
  void Amount(const char* code, const Bcd& amount) {
    char digits[AMOUNT_DIGITS];
    BcdAsciLen(digits, amount, static_cast<int>(AMOUNT_DIGITS / 2));
    Add(code, AMOUNT_DIGITS, digits, AMOUNT_DIGITS);
  }
  // The store and register numbers as two digits each, at the end of `length` digits.
  void Numbers(const char* code, std::size_t length) {
    char digits[5];
    DWordToAsciZero(digits, Param(P_STORE) % 100, 2);
    DWordToAsciZero(digits + 2, Param(P_REGISTER) % 100, 2);
    Add(code, length, digits, 4);
  }
  std::size_t size() const { return at_; }

 private:
  u8* m_;
  std::size_t at_;
};

// The four BCD digits of a length; false when a nibble is above 9.
bool bcd_length(u8 high, u8 low, std::size_t& n) {
  for (u8 b : {high, low})
    if ((b >> 4) > 9 || (b & 0x0F) > 9) return false;
  n = (high >> 4) * 1000u + (high & 0x0F) * 100u + (low >> 4) * 10u + (low & 0x0F);
  return true;
}

// One try at the terminal's frame after its STX: the length, the rest within 600 ms a byte,
// the LRC. 1 good; 0 broken (a time-out, a length that is no number or does not fit the
// buffer, a wrong LRC).
int receive_rest(u8* buffer, std::size_t size, std::size_t* received) {
  std::size_t n = 1, total = 0;
  u8 lrc = 0;
  bool fits = true;
  for (;;) {
    const u16 c = next_byte(BYTE_MS);
    if (c >= EFT_TIMED_OUT) return 0;
    const u8 b = static_cast<u8>(c);
    if (n < size) {
      buffer[n] = b;
    } else {
      fits = false;  // read to its end all the same, so that nothing of it stays on the line
    }
    ++n;
    if (n == FRAME_HEAD) {
      std::size_t length = 0;
      if (!bcd_length(buffer[1], buffer[2], length)) return 0;
      total = length + 5;
    }
    if (total != 0 && n == total) break;
    lrc ^= b;
  }
  *received = n;
  // The last byte is the LRC; a frame longer than the buffer cannot be taken whole.
  return fits && buffer[n - 1] == lrc && buffer[n - 2] == ETX ? 1 : 0;
}

}  // namespace

void Smart_TimeStamp(char* out) {
  u8 now[TIMEDATE_SIZE];
  ReadTimeDate(now);
  DWordToAsciZero(out, TimeDateYear(now), 4);
  const std::size_t parts[] = {TD_MONTH, TD_DAY, TD_HOUR, TD_MINUTE, TD_SECOND};
  for (std::size_t i = 0; i < 5; ++i) DWordToAsciZero(out + 4 + 2 * i, now[parts[i]], 2);
}

std::size_t Nets_Request(u8* message, const Bcd& amount) {
  std::memset(message, '0', PURCHASE_SIZE);
  const u8 t = type();
  const u16 option = tender_option();
  if (t == TYPE_41) {
    message[0] = '6';
    message[10] = '1';
  }
  message[FUNCTION_AT] = '2';
  if (t == TYPE_TOPUP && (option & OPTION_BIT_3) != 0) {
    message[FUNCTION_AT] = '3';
    message[CARD_AT] = '7';
  } else if ((option & OPTION_BIT_7) != 0) {
    message[CARD_AT] = (option & OPTION_BIT_6) == 0 ? '5' : t == TYPE_TOPUP ? '4' : '6';
  }
  Fields f(message, HEADER_END);
  f.Amount("40", amount);
  if ((t == TYPE_42 || t == TYPE_TOPUP) && message[CARD_AT] == '0') f.Add("42", 12, "", 0);
  if (Param(P_REGISTER) != 0 || Param(P_STORE) != 0) f.Numbers("H4", 10);
  return f.size();
}

std::size_t Smart_Request(u8* message, const Bcd& amount) {
  std::memset(message, '0', SMART_SIZE);
  message[0] = '6';
  message[10] = '1';
  Fields f(message, HEADER_END);
  if ((tender_option() & OPTION_BIT_7) == 0) {
    message[FUNCTION_AT] = '2';
    f.Amount("40", amount);
    return f.size();
  }
  message[FUNCTION_AT] = 'E';
  message[CARD_AT] = '2';
  f.Add("F0", 4, "Z200", 4);
  u32 sequence = RWCounter(0, COUNTER_RECEIPT, 0) + (Option(OPT_NUMBER_AT_START) ? 0 : 1);
  sequence %= Option(OPT_NUMBER_4_DIGITS) ? SEQUENCE_MODULO_4 : SEQUENCE_MODULO;
  char digits[7];
  DWordToAsciZero(digits, sequence, 6);
  f.Add("F6", 16, digits, 6);
  f.Numbers("16", 8);
  f.Amount("F7", amount);
  char stamp[14];
  Smart_TimeStamp(stamp);
  f.Add("F3", 14, stamp, 14);
  return f.size();
}

std::size_t NetsFrame(const u8* message, std::size_t length, u8* frame) {
  std::size_t n = 0;
  frame[n++] = STX;
  frame[n++] = static_cast<u8>(length / 1000 << 4 | length / 100 % 10);
  frame[n++] = static_cast<u8>(length / 10 % 10 << 4 | length % 10);
  std::memcpy(frame + n, message, length);
  n += length;
  frame[n++] = ETX;
  const u8 lrc = XorOf(frame + 1, n - 1);
  frame[n++] = lrc;
  return n;
}

int Nets_Txd(const u8* frame, std::size_t length) {
  const bool first = type() == TYPE_41;
  const int sends = first ? 2 : 3;
  for (int n = 0; n < sends && !aborted; ++n) {
    for (std::size_t i = 0; i < length; ++i) Send232(Param(P_EFT_PORT), frame[i]);
    if (next_byte(first ? ACK_MS_41 : ACK_MS) == ACK) return 1;
  }
  return 0;
}

int Nets_Rxd(u8* buffer, std::size_t size, std::size_t* received) {
  *received = 0;
  if (size < FRAME_HEAD + 3) return 0;
  const bool first = type() == TYPE_41;
  const int tries = first ? 2 : 3;
  const u32 p99 = Param(P_EFT_WAIT);
  const u32 reads = p99 == 0 ? READS_DEFAULT : p99 * READS_PER_WAIT;
  const int port = Param(P_EFT_PORT);
  for (int t = 0; t < tries; ++t) {
    const bool last = t == tries - 1;
    const u32 limit = last ? (first ? 1 : 2) : reads;
    // Bytes other than STX (the rest of a broken frame) are passed over; only reads that
    // bring nothing count against the wait.
    u16 c = EFT_TIMED_OUT;
    std::size_t dropped = 0;
    for (u32 r = 0; r < limit && c != STX && dropped < DROP_MAX;) {
      c = next_byte(READ_MS);
      if (aborted) return 0;
      if (c >= EFT_TIMED_OUT)
        ++r;
      else
        ++dropped;
    }
    if (c != STX) return 0;
    buffer[0] = STX;
    if (receive_rest(buffer, size, received) == 1) {
      Send232(port, ACK);
      return 1;
    }
    if (aborted) return 0;
    Send232(port, NAK);
  }
  *received = 0;
  return 0;
}

int CheckTopUp(const u8* frame, std::size_t length) {
  const std::size_t code = FRAME_HEAD + FUNCTION_AT;
  if (length < code + 2 || frame[code] != '2' || frame[code + 1] != '4') return 0;
  // Only the bytes received are searched, up to the ETX.
  for (std::size_t i = TOPUP_FIELDS_AT; i + 5 <= length && frame[i] != ETX; ++i) {
    if (frame[i] != FS || frame[i + 1] != 'H' || frame[i + 2] != '6') continue;
    bool set = false;
    for (std::size_t j = i + 5; j < length && frame[j] != FS && frame[j] != ETX; ++j)
      set = set || (frame[j] >= '1' && frame[j] <= '9');
    if (!set) return 0;
    const u8 tender = WM_TenderNo.get();
    if (tender >= AM_TenderCount.get()) return 0;
    WM_TenderNo.set(static_cast<u8>(tender + 1));
    if (ReadTender() == 0) {
      WM_TenderNo.set(tender);
      ReadTender();
      return 0;
    }
    return 1;
  }
  return 0;
}

// The payment of `amount` on the terminal of type P96 (41-44) on port P97: the request (type
// 44 the smart card's), its ACK, the answer. 1 approved (type 43 may have moved the payment
// to the next tender); 0 with error 6 (another type), 51 (no ACK, no answer) or 52 (another
// response code than "00", or the clear key).
int EftSingapore(Bcd* amount) {
  const u8 t = type();
  if (t < TYPE_FIRST || t > TYPE_SMART || amount == nullptr) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  aborted = false;
  u8 message[NETS_MESSAGE_MAX];
  const std::size_t length =
      t == TYPE_SMART ? Smart_Request(message, *amount) : Nets_Request(message, *amount);
  u8 frame[NETS_MESSAGE_MAX + 5];
  const std::size_t n = NetsFrame(message, length, frame);
  u8 answer[NETS_FRAME_MAX];
  std::size_t received = 0;
  if (Nets_Txd(frame, n) == 0 || Nets_Rxd(answer, sizeof answer, &received) == 0) {
    ErrorNumber.set(aborted ? ERR_EFT_NOT_ACCEPTED : ERR_EFT_COMM);
    return 0;
  }
  const std::size_t code = FRAME_HEAD + RESPONSE_AT;
  if (received < code + 2 || answer[code] != '0' || answer[code + 1] != '0') {
    ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
    return 0;
  }
  if (t == TYPE_TOPUP) CheckTopUp(answer, received);
  return 1;
}
