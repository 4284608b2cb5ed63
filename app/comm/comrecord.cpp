// PC-link text records (see comrecord.h): field codecs on ComBuf, the report header, the
// block of records and the report output with its tries.
#include "app/comm/comrecord.h"

#include <cstring>

#include "app/comm/comm.h"
#include "app/comm/computer.h"
#include "app/comm/netaddr.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/usb.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/files/files.h"
#include "app/reports/reports.h"
#include "common/dle_frame.h"

namespace {

constexpr u8 FIELD_END = ';';
constexpr u8 QUOTE = '"';
constexpr u8 ESC = 0x1B;
constexpr u8 CR = 0x0D, LF = 0x0A;
constexpr int R_INTEGER = 0, R_QUANTITY = 1, R_AMOUNT = 2, R_HEX = 3, R_STOCK = 4;
constexpr int QTY_MAX_DECIMALS = 3;
constexpr int DIR_READ = 1;
constexpr int TRIES = 5;
constexpr u16 PC_ANSWER_MS = 2000;
constexpr u16 NET_ANSWER_MS = 4000;
// The place of the block in the hold area: its length (u16, high byte first), then at most
// BLOCK_MAX bytes.
constexpr u32 BLOCK_AT = HOLD_AREA_BLOCK_MODE;
static_assert(BLOCK_AT + 2 + BLOCK_MAX <= HOLD_AREA_SIZE);

// The invalid fields met since ComRefusedClear.
int refused_fields = 0;

// --- The record in ComBuf -----------------------------------------------------------------

u16 cursor() {
  const u16 c = WM_ComLength.get();
  return c < COMBUF_DATA_SIZE ? c : static_cast<u16>(COMBUF_DATA_SIZE);
}

void put(u8 byte) {
  const u16 c = cursor();
  if (c >= COMBUF_DATA_SIZE) return;
  WM_ComData[c] = byte;
  WM_ComLength.set(static_cast<u16>(c + 1));
}

void put_text(const char* text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) put(static_cast<u8>(text[i]));
}

// The byte at the read cursor: 0 at the end of the data (the 0 after a received record).
u8 peek() {
  const u16 c = cursor();
  return c < COMBUF_DATA_SIZE ? WM_ComData[c] : 0;
}
void advance() {
  const u16 c = cursor();
  if (c < COMBUF_DATA_SIZE) WM_ComLength.set(static_cast<u16>(c + 1));
}

// Takes the next field's characters up to its ";" (consumed) or the record's end into
// `field` (NUL-terminated; at most COMBUF_DATA_SIZE characters).
void take_field(char* field) {
  std::size_t n = 0;
  for (u8 c = peek(); c != 0; c = peek()) {
    advance();
    if (c == FIELD_END) break;
    field[n++] = static_cast<char>(c);
  }
  field[n] = 0;
}
using FieldText = char[COMBUF_DATA_SIZE + 1];

void put_number(u32 value) {
  char text[12];
  char* end = text + sizeof text;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  put_text(p, static_cast<std::size_t>(end - p));
  put(FIELD_END);
}

// A Bcd in the text form of BcdAsci with `flags`, then ";".
void put_bcd(const Bcd& value, int flags) {
  char text[40];
  char* last = text + sizeof text - 1;
  const char* first = BcdAsci(last, value, flags, text);
  put_text(first, static_cast<std::size_t>(last - first + 1));
  put(FIELD_END);
}

int grouped_flags() {
  return Option(OPT_DECIMAL_POINT) ? BCD_FMT_GROUPED | BCD_FMT_POINT : BCD_FMT_GROUPED;
}

// The flag field of a byte: the numbers of its set bits.
void put_flags(u8 value) {
  for (int bit = 0; bit < 8; ++bit)
    if ((value & (1u << bit)) != 0) put(static_cast<u8>('1' + bit));
  put(FIELD_END);
}

// Reads a flag field; true with the new value in `value`. An invalid field is counted when
// `select` is set.
bool read_flags(u8& value, int select) {
  FieldText field;
  take_field(field);
  int digits = 0;
  bool zero = false, invalid = false;
  u8 bits = 0;
  for (const char* p = field; *p != 0 && !invalid; ++p) {
    const char c = *p;
    if (c >= '1' && c <= '8') {
      ++digits;
      bits = static_cast<u8>(bits | 1u << (c - '1'));
    } else if (c == '0') {
      zero = true;
      invalid = digits > 0;
    } else if (c != ' ') {
      invalid = true;
    }
  }
  if (invalid || digits > 8) {
    if (select != 0) ComRefuse();
    return false;
  }
  if (digits > 0) {
    value = bits;
    return true;
  }
  if (!zero) return false;  // empty or blank
  value = 0;
  return true;
}

// The unsigned number fields: the reader's mode, the most digits and the largest value of
// the variable.
struct UnsignedField {
  int mode;
  int digits;
  u32 largest;
};
constexpr UnsignedField BYTE_FIELD{R_INTEGER, 5, 0xFF}, WORD_FIELD{R_INTEGER, 5, 0xFFFF},
    DWORD_FIELD{R_INTEGER, 10, 0xFFFFFFFF}, HEX_FIELD{R_HEX, 8, 0xFFFFFFFF};

// Reads an unsigned number field of the kind `k`; 1 with the number in `value`, 0 for an
// empty or invalid field (counted) or with `select` 0.
int read_unsigned(const UnsignedField& k, u32& value, int select) {
  Bcd v;
  const int digits = R_BcdComBuf(k.mode, v, select);
  if (select == 0 || digits == 0) return 0;
  bool fits = digits <= k.digits && (v.b[0] & BCD_SIGN) == 0;
  if (fits && k.mode != R_HEX) {
    Bcd most;
    DWordBcd(most, k.largest);
    fits = BcdCompare(v, most) <= 0;
  }
  if (!fits) {
    ComRefuse();
    return 0;
  }
  value = k.mode == R_HEX ? LoadLe<u32>(v.b + 1) : BcdDWord(v);
  return 1;
}

// --- The block of records -----------------------------------------------------------------

u8* block() {
  return BufPtr != nullptr ? BufPtr + HOLD_AREA_OFFSET + BLOCK_AT : nullptr;
}
u16 block_length() {
  u8* b = block();
  if (b == nullptr) return 0;
  const u16 n = ReadWord(b);
  return n <= BLOCK_MAX ? n : 0;
}

// --- Delivery ----------------------------------------------------------------------------------

// Whether the job's output goes to a file or an FTP connection instead of the PC.
bool file_output() {
  return FtpReportOutput != 0 || (USB_Status & 1) != 0 || (SD_Status & 1) != 0;
}

// Waits for the answer to a record: the first byte of the answer record, or 0 when none
// came in time.
u8 wait_answer() {
  const bool from_network = WM_LoopFlag.get() != 0;
  const u16 limit = from_network ? NET_ANSWER_MS : PC_ANSWER_MS;
  const u16 start = TimerRead();
  for (;;) {
    CheckSpooler();
    CheckNetwork();
    u8 answer = 0;
    const int port = ComPort();
    if (from_network) {
      answer = static_cast<u8>(NetReplyAnswer());
    } else if (JNetUDPRxd() != 0) {
      answer = WM_ComData[0];
    } else if (ReadRecord(port, WM_ComBuf.ptr()) != 0) {
      answer = WM_ComData[0] == '#' ? WM_ComData[3] : WM_ComData[0];
    }
    if (answer != 0) return answer;
    if (TimerCheck(start) >= limit) return 0;
    // The record goes out as fast as the line takes it; then the wait sleeps on the line.
    for (u32 left = TxPending(port); left != 0;) {
      CheckSpooler();
      const u32 now = TxPending(port);
      if (now == left) break;
      left = now;
    }
    if (Check232(port, 1) != 1 && PortInstalled(port) == 0) Delay(1);
  }
}

// Sends one text to the PC (or the register that asked) until it is acknowledged; error 41
// when it is not.
void deliver_to_pc(const u8* text, int length) {
  for (int tries = 0; tries < TRIES; ++tries) {
    WM_ComLength.set(0);
    WM_ComCrc.set(0);
    WM_ComState.set(0);
    SendDataRecord(text, length);
    const u8 answer = wait_answer();
    if (answer == ACK) return;
    if (answer == 0) continue;  // no answer in time
    if (answer >= 0x20 || answer == EOT) break;
    if (WM_LoopFlag.get() != 0) NetReplyRepeat();  // the repeat keeps its sequence number
  }
  ErrorNumber.set(ERR_COMM_TIMEOUT);
}

// Appends CR LF and writes the text to each open output.
void deliver_to_files(u8* text, int length) {
  text[length++] = CR;
  text[length++] = LF;
  text[length] = 0;
  if (FtpReportOutput != 0) FTP_SendCommand(nullptr, reinterpret_cast<const char*>(text));
  if ((USB_Status & 1) != 0 && USB_Write(text, length) != length) ErrorNumber.set(ERR_FILE_WRITE);
  if ((SD_Status & 1) != 0 && SD_Write(text, length) != length) ErrorNumber.set(ERR_CARD_WRITE);
}

void deliver(u8* text, int length) {
  if (file_output())
    deliver_to_files(text, length);
  else
    deliver_to_pc(text, length);
}

// A text taken for sending: at most a whole block or a record, and room for CR LF and a 0.
struct Taken {
  u8 bytes[COMBUF_DATA_SIZE + 3];
  int length = 0;
};

// Takes the block's content without its final line end and empties the block.
void take_block(Taken& t) {
  t.length = RW_BlockBuf(2, t.bytes);
  if (t.length > 0 && t.bytes[t.length - 1] == LF) --t.length;
  if (t.length > 0 && t.bytes[t.length - 1] == CR) --t.length;
  RW_BlockBuf(0, nullptr);
}

}  // namespace

// --- Writers -------------------------------------------------------------------------------------

void CopyStrComBuf(const char* text) {
  put(QUOTE);
  for (const char* p = text; p != nullptr && *p != 0; ++p) {
    if (*p == '"') put(QUOTE);
    put(static_cast<u8>(*p));
  }
  put(QUOTE);
  put(FIELD_END);
}

void CopyComBuf(const char* text) {
  const char* p = text != nullptr ? text : "";
  while (*p == ' ') ++p;
  put_text(p, std::strlen(p));
  put(FIELD_END);
}

void CopyEmptyComBuf() {
  put(FIELD_END);
}

void CopyWordComBuf(u16 value) {
  put_number(value);
}

void CopyDWordComBuf(u32 value) {
  put_number(value);
}

void CopyBcdComBuf(const Bcd& value) {
  put_bcd(value, 0);
}

void CopyQtyComBuf(int select, const Bcd& quantity) {
  if (select == 0) {
    CopyEmptyComBuf();
    return;
  }
  put_bcd(quantity, grouped_flags());
}

void CopyAmtComBuf(int select, const Bcd& amount) {
  if (select == 0) {
    CopyEmptyComBuf();
    return;
  }
  Bcd a = amount;
  a.b[0] = static_cast<u8>((a.b[0] & BCD_SIGN) | (WM_Decimals.get() & BCD_DECIMALS));
  put_bcd(a, grouped_flags());
}

void CopyTotalComBuf(u8 mask, const Bcd values[8]) {
  const u8 section = WM_RepSection.get();
  const u8 currency = WM_DrawerCurrency.get();
  if (section == 7 && currency != 0) {
    // The drawer's amounts are in its currency: its decimals, the current currency kept.
    const u8 current = WM_CurrNo.get();
    WM_CurrNo.set(currency);
    if (ReadCurr() != 0) WM_Decimals.set(static_cast<u8>(WM_CurrStatus.get() & 7));
    WM_CurrNo.set(current);
    ReadCurr();
  }
  for (int i = 0; i < 8; ++i) {
    const int select = (mask >> i) & 1;
    bool quantity = i == 0 || i == 1 || i == 3;
    if (i == 5) quantity = Option(OPT_OU_AMOUNTS) != 0 && section != 6;
    if (quantity)
      CopyQtyComBuf(select, values[i]);
    else
      CopyAmtComBuf(select, values[i]);
  }
  WM_Decimals.set(static_cast<u8>(Param(P_AMT_DECIMALS) & 7));
}

void SetupComHeader(int n) {
  if (WM_ReportMode.get() == 0) return;
  WM_ComLength.set(0);
  if (n == 0) {
    for (int i = 0; i < 4; ++i) put_number(0);
    return;
  }
  put_number(WM_RepPeriod.get() + 1u);
  put_number(WM_RepDimension.get() + 1u);
  put_number(WM_RepRangeStart.get());
  put_number(static_cast<u32>(n));
}

// --- Readers
// ---------------------------------------------------------------------------------------

namespace {

// The number of a field's text (see R_BcdComBuf); 0 when it gives none.
int read_number(const char* field, int mode, Bcd& value, int select) {
  const bool hex = mode == R_HEX || mode == R_STOCK;
  u8 digit[BCD_DIGITS];
  int count = 0;
  int decimals = -1;  // -1: no decimal mark yet
  bool negative = false, started = false;
  for (const char* p = field; *p != 0; ++p) {
    const char c = *p;
    if (c == '"') continue;
    if (!started && c == ' ') continue;
    if (!started && c == '-') {
      negative = true;
      continue;
    }
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && decimals < 0 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (hex && decimals < 0 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    if (d >= 0) {
      if (count == BCD_DIGITS) return 0;
      digit[count++] = static_cast<u8>(d);
      if (decimals >= 0) ++decimals;
      started = true;
      continue;
    }
    if ((c == ',' || c == '.') && mode != R_INTEGER) {
      decimals = 0;
      started = true;
      continue;
    }
    return 0;  // a blank after the number began, a mark in an integer, any other character
  }
  if (count == 0) return 0;
  if ((mode == R_QUANTITY || mode == R_STOCK) && decimals > QTY_MAX_DECIMALS) return 0;
  if (select == 0) return count;
  Bcd v = ZERO;
  for (int i = 0; i < count; ++i) {
    const int place = count - 1 - i;  // digits counted from the least significant
    v.b[1 + place / 2] = static_cast<u8>(v.b[1 + place / 2] | digit[i] << (4 * (place % 2)));
  }
  if ((mode == R_QUANTITY || mode == R_STOCK) && decimals > 0) v.b[0] = static_cast<u8>(decimals);
  if (negative && BcdCheckZero(v) != 0) v.b[0] = static_cast<u8>(v.b[0] | BCD_SIGN);
  value = v;
  return count;
}

}  // namespace

void ComRefusedClear() {
  refused_fields = 0;
}
int ComRefused() {
  return refused_fields;
}
void ComRefuse() {
  ++refused_fields;
}

int R_BcdComBuf(int mode, Bcd& value, int select) {
  FieldText field;
  take_field(field);
  // A field of nothing but blanks and quotes is empty; any other that gives no number is
  // invalid.
  const bool empty = field[std::strspn(field, " \"")] == 0;
  const int digits = read_number(field, mode, value, select);
  if (digits == 0 && !empty && select != 0) ComRefuse();
  return digits;
}

int RW_StrComBuf(int dir, char* text, int max) {
  if (max < 0) max = 0;
  if (dir != DIR_READ) {
    if (max == 0 || text == nullptr || text[0] == 0) {
      CopyEmptyComBuf();
      return 1;
    }
    put(QUOTE);
    for (int i = 0; i < max && text[i] != 0; ++i) {
      if (text[i] == '"') put(QUOTE);
      put(static_cast<u8>(text[i]));
    }
    put(QUOTE);
    put(FIELD_END);
    return 1;
  }
  bool opened = false, in_quotes = false, just_closed = false;
  int n = 0;
  char taken[COMBUF_DATA_SIZE + 1];
  for (u8 c = peek(); c != 0; c = peek()) {
    advance();
    if (in_quotes) {
      if (c == QUOTE) {
        in_quotes = false;
        just_closed = true;
      } else if (n < max) {
        taken[n++] = static_cast<char>(c);
      }
      continue;
    }
    if (c == FIELD_END) break;
    if (c == QUOTE) {
      if (just_closed && n < max) taken[n++] = '"';  // a doubled quote inside the text
      opened = in_quotes = true;
    }
    just_closed = false;
  }
  if (!opened || text == nullptr) return 0;
  std::memcpy(text, taken, static_cast<std::size_t>(n));
  text[n] = 0;
  return 1;
}

int RW_DWordComBuf(int dir, u32& value, int select) {
  if (dir != DIR_READ) {
    if (select == 0)
      CopyEmptyComBuf();
    else
      put_number(value);
    return 1;
  }
  return read_unsigned(DWORD_FIELD, value, select);
}

int R_FieldComBuf(char* field, int max) {
  FieldText taken;
  take_field(taken);
  const std::size_t n = std::min<std::size_t>(std::strlen(taken), max < 0 ? 0 : max);
  std::memcpy(field, taken, n);
  field[n] = 0;
  return static_cast<int>(n);
}

namespace {

// A byte or word: written as a number, read within the range of `k`.
template <class T>
int rw_narrow(int dir, T& value, int select, const UnsignedField& k) {
  u32 v = value;
  if (dir != DIR_READ) return RW_DWordComBuf(dir, v, select);
  if (read_unsigned(k, v, select) == 0) return 0;
  value = static_cast<T>(v);
  return 1;
}

}  // namespace

int RW_WordComBuf(int dir, u16& value, int select) {
  return rw_narrow(dir, value, select, WORD_FIELD);
}

int RW_ByteComBuf(int dir, u8& value, int select) {
  return rw_narrow(dir, value, select, BYTE_FIELD);
}

int RW_HexDWordComBuf(int dir, u32& value, int select) {
  if (dir != DIR_READ) {
    if (select == 0) {
      CopyEmptyComBuf();
      return 1;
    }
    char text[8];
    for (int i = 0; i < 4; ++i) HexToAsci(text + 2 * i, static_cast<u8>(value >> (24 - 8 * i)));
    put_text(text, sizeof text);
    put(FIELD_END);
    return 1;
  }
  return read_unsigned(HEX_FIELD, value, select);
}

namespace {

int rw_bcd(int dir, Bcd& value, int select, int mode) {
  if (dir != DIR_READ) {
    if (mode == R_AMOUNT)
      CopyAmtComBuf(select, value);
    else
      CopyQtyComBuf(select, value);
    return 1;
  }
  Bcd v;
  if (R_BcdComBuf(mode, v, select) == 0 || select == 0) return 0;
  value = v;
  return 1;
}

}  // namespace

int RW_QtyComBuf(int dir, Bcd& value, int select) {
  return rw_bcd(dir, value, select, R_QUANTITY);
}
int RW_AmtComBuf(int dir, Bcd& value, int select) {
  return rw_bcd(dir, value, select, R_AMOUNT);
}
int RW_InvComBuf(int dir, Bcd& value, int select) {
  return rw_bcd(dir, value, select, R_STOCK);  // BcdAsci writes a digit of 10 as "A"
}

int RW_OptionComBuf(int dir, u8& value) {
  if (dir != DIR_READ) {
    for (int bit = 0; bit < 8; ++bit) {
      put((value & (1u << bit)) != 0 ? '1' : '0');
      put(FIELD_END);
    }
    return 1;
  }
  bool reading = true;
  for (int bit = 0; bit < 8; ++bit) {
    FieldText field;
    take_field(field);
    if (!reading) continue;
    const char* p = field;
    while (*p == ' ') ++p;
    if (*p == 0) continue;  // an empty field keeps the bit
    const bool rest_blank = p[1 + std::strspn(p + 1, " ")] == 0;
    if ((*p == '0' || *p == '1') && rest_blank) {
      if (*p == '1')
        value = static_cast<u8>(value | 1u << bit);
      else
        value = static_cast<u8>(value & ~(1u << bit));
    } else {
      reading = false;
      ComRefuse();
    }
  }
  return 1;
}

int RW_BFlagComBuf(int dir, u8& value, int select) {
  if (dir != DIR_READ) {
    if (select == 0)
      CopyEmptyComBuf();
    else
      put_flags(value);
    return 1;
  }
  u8 v = value;
  if (!read_flags(v, select) || select == 0) return 0;
  value = v;
  return 1;
}

namespace {

// A flag word or double word: one flag field per byte, the low byte first.
template <class T>
int rw_flag_bytes(int dir, T& value, int select) {
  int done = 0;
  for (unsigned i = 0; i < sizeof(T); ++i) {
    u8 part = static_cast<u8>(value >> (8 * i));
    if (RW_BFlagComBuf(dir, part, select) != 0) {
      value = static_cast<T>((value & ~(static_cast<T>(0xFF) << (8 * i))) |
                             (static_cast<T>(part) << (8 * i)));
      done = 1;
    }
  }
  return done;
}

}  // namespace

int RW_WFlagComBuf(int dir, u16& value, int select) {
  return rw_flag_bytes(dir, value, select);
}

int RW_DWFlagComBuf(int dir, u32& value, int select) {
  return rw_flag_bytes(dir, value, select);
}

// --- Output
// ----------------------------------------------------------------------------------------

int RW_BlockBuf(int mode, u8* buffer) {
  u8* b = block();
  if (b == nullptr) return 0;
  const u16 length = block_length();
  switch (mode) {
    case 0:
      WriteWord(b, 0);
      return 1;
    case 1: {
      const u16 n = cursor();
      if (length + n > BLOCK_MAX) return 0;
      std::memcpy(b + 2 + length, WM_ComData.ptr(), n);
      WriteWord(b, static_cast<u16>(length + n));
      return length + n;
    }
    case 2:
      if (buffer != nullptr) std::memcpy(buffer, b + 2, length);
      return length;
    default:
      return 0;
  }
}

void SendReportData() {
  u8* rec = WM_ComData.ptr();
  int n = cursor();
  const u8 mode = WM_ReportMode.get();
  if (mode == 'M' || mode == 'B') {
    if (n == 0 || PendingError(ErrorNumber.get()) != 0) return;
    while (n > 0 && rec[n - 1] == FIELD_END) --n;
    if (n > static_cast<int>(COMBUF_DATA_SIZE) - 1) n = COMBUF_DATA_SIZE - 1;
    rec[n] = 0;
    RW_RJournal(0, reinterpret_cast<char*>(rec), static_cast<u32>(n + 1));
    return;
  }
  if (PendingError(ErrorNumber.get()) == ERR_COMM_TIMEOUT) return;

  // What goes out now: the record, or the block it no longer fits in and, when it fits no
  // block at all, the record on its own after it.
  Taken first, second;
  if (!Option(OPT_BLOCK_MODE)) {
    if (n == 0) return;
    if (rec[n - 1] == FIELD_END) --n;
    first.length = n < PC_RECORD_MAX ? n : PC_RECORD_MAX;
    std::memcpy(first.bytes, rec, static_cast<std::size_t>(first.length));
  } else if (n == 0) {
    take_block(first);
  } else {
    if (rec[n - 1] == FIELD_END) --n;
    if (n > 0 && rec[n - 1] == ESC) {
      --n;
    } else if (n + 2 <= static_cast<int>(COMBUF_DATA_SIZE)) {
      rec[n++] = CR;
      rec[n++] = LF;
    }
    WM_ComLength.set(static_cast<u16>(n));
    if (RW_BlockBuf(1, nullptr) == 0) {
      take_block(first);
      if (RW_BlockBuf(1, nullptr) == 0) {
        // Longer than any block: it goes out alone, without its line end.
        if (n > 0 && rec[n - 1] == LF) --n;
        if (n > 0 && rec[n - 1] == CR) --n;
        second.length = n < PC_RECORD_MAX ? n : PC_RECORD_MAX;
        std::memcpy(second.bytes, rec, static_cast<std::size_t>(second.length));
      }
    }
  }
  if (first.length == 0 && second.length == 0) return;
  WM_SyncTimer.set(TimerRead());
  for (Taken* t : {&first, &second}) {
    if (t->length == 0) continue;
    if (PendingError(ErrorNumber.get()) == ERR_COMM_TIMEOUT) break;
    deliver(t->bytes, t->length);
  }
}
