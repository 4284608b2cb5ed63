// The Dutch terminal family (see holland.h for the frames): EftHolland and DebetHolland by
// terminal type, the card information of the stored-value readers, and one dialogue per
// terminal protocol.
#include "app/eft/holland.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "app/core/datetime.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/cardtable.h"
#include "app/eft/eft.h"
#include "app/eft/eft_frame.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/files/drawer.h"
#include "app/files/tender.h"
#include "app/output/message.h"
#include "app/output/print.h"
#include "common/checksum.h"

namespace {

constexpr u8 STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, NAK = 0x15;
constexpr u8 TYPE_CCV = 51, TYPE_MC = 52, TYPE_SEP = 55;
constexpr int MODE_SALE = 0, MODE_READ_CARD = 100;
constexpr u16 SEL_STYLE = 0x0F00;

// The waits of every protocol read the terminal's port as every driver does: the background
// work goes on and the clear key ends them with error 52.
constexpr EftFraming PLAIN = {.dle = false,
                              .check = EftCheck::Lrc,
                              .check_start = 0,
                              .sends = 1,
                              .ack_ms = 0,
                              .tries = 1,
                              .first_byte_ms = 0,
                              .byte_ms = 0,
                              .quiet_ms = 0,
                              .pause_ms = 0,
                              .head = 0,
                              .max_size = 0,
                              .length = nullptr,
                              .abort_error = ERR_EFT_NOT_ACCEPTED};

// Type 51.
constexpr std::size_t CCV_SIZE = 55, CCV_AMOUNT_AT = 17, CCV_AMOUNT_DIGITS = 8, CCV_BLANKS_AT = 25,
                      CCV_BLANKS = 20, CCV_ANSWER_MAX = 384, CCV_RESULT_AT = 27;
constexpr int CCV_SENDS = 3, CCV_TRIES = 3, CCV_WAIT_DEFAULT_S = 18, CCV_READS_PER_S = 10;
constexpr u16 CCV_ACK_MS = 1000, CCV_PAUSE_MS = 500, CCV_READ_MS = 1000, CCV_BYTE_MS = 600;

// Types 52 and 55.
constexpr int READER_SENDS = 5, READER_BUSY_READS = 400, READER_DROPPED_MAX = 1024;
constexpr u16 READER_START_MS = 300, READER_CHAR_MS = 250, READER_DRAIN_MS = 50;
constexpr std::size_t READER_ANSWER_MAX = 65;
constexpr u8 READER_BUSY = 0xE0;  // an answer from this status up is no answer yet
constexpr int CARD_WAIT_DEFAULT_PERIODS = 6;
constexpr u32 CARD_WAIT_PERIOD_MS = 10000;
constexpr u16 CARD_POLL_PAUSE_MS = 200;
constexpr u8 CMD_STATUS = 0x00, CMD_END = 0x01, CMD_POLL = 0x40, CMD_READ = 0x42, CMD_CREDIT = 0x60,
             CMD_DEBIT = 0x61;
constexpr u8 ANSWER_RESET = 0x80, ANSWER_OK = 0x81, ANSWER_CARD = 0x82;
constexpr u32 READER_AMOUNT_MAX = 0xFFFFFF;  // the 3 bytes of a booking
constexpr u32 SEP_AMOUNT_MAX = 9999999;
constexpr u8 SEP_ADDRESS = 0x00, SEP_START = '$', SEP_END = '#';
constexpr int SEP_PURSE_MODE_1 = 3, SEP_PURSE_MODE_2 = 4;

// Type 56.
constexpr u8 TYPE_XA = 56;
constexpr std::size_t XA_SIZE = 43, XA_CARD_AT = 1, XA_CARD_DIGITS = 8, XA_TYPE_AT = 9,
                      XA_BALANCE_AT = 11, XA_LIMITED_TYPE_AT = 17, XA_LIMITED_BALANCE_AT = 19,
                      XA_LIMIT_AT = 31, XA_AMOUNT_DIGITS = 6, XA_CHECK_AT = 40;
constexpr u8 XA_READ = 0x11, BEL = 0x07, CR = 0x0D;
constexpr int XA_TRIES = 10;
constexpr u16 XA_BYTE_MS = 500, XA_DRAIN_MS = 250, XA_WRITTEN_MS = 5000;
constexpr u32 XA_BALANCE_MAX = 999999;
constexpr u16 TENDER_LIMITED_CARD = 0x0080;    // tender status bits 7-6 = 10: a limited card
constexpr u16 TENDER_NO_CARD_REFUND = 0x0080;  // bit 7: a normal card takes no refund

// Type 53: the terminal leads, the register answers.
constexpr u8 TYPE_CS = 53;
constexpr u8 ESC = 0x1B;
constexpr u8 CS_STATUS = 0x01, CS_CARD = 0x08, CS_END = 0x09, CS_TIME = 0x01, CS_TOTALS = 0x20,
             CS_PAY = 0x17, CS_BOOK = 0x18;
constexpr u8 CS_TIME_WANTED = 0x80, CS_CARD_IN = 0x01;
constexpr std::size_t CS_MESSAGE_MAX = 200, CS_CARD_ID_AT = 4, CS_CARD_ID_SIZE = 4,
                      CS_BALANCE_AT = 89, CS_BOOK_SIZE = 0x5F, CS_BOOK_AMOUNT_AT = 19,
                      CS_PAY_SIZE = 9;
// The totals message: per period its month and year (BCD) and the amount (low byte first).
constexpr std::size_t CS_TOTALS_ENTRY = 6, CS_TOTALS_LINES = 2;
constexpr int CS_TIMEOUTS = 11, CS_REQUESTS = 3;
constexpr u16 CS_FIRST_MS = 3000, CS_BYTE_MS = 250;
constexpr u32 CS_BALANCE_MAX = 50000;

// Type 57: text records, even parity stripped.
constexpr u8 TYPE_AL = 57;
constexpr std::size_t AL_REQUEST_SIZE = 19, AL_AMOUNT_AT = 11, AL_ANSWER_MAX = 500,
                      AL_RESULT_AT = 21, AL_TEXT_AT = 2;
constexpr int AL_EMPTY_READS = 5, AL_OTHER_BYTES = 16, AL_TRIES = 2, AL_ANSWERS_MAX = 20;
constexpr u16 AL_READ_MS = 1100, AL_ACK_MS = 600, AL_BYTE_MS = 350, AL_BUZZER_MS = 1000;
constexpr u8 PARITY = 0x80;

const char HEX[] = "0123456789ABCDEF";

int hex_value(u16 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void put_hex(std::vector<u8>& out, u8 b) {
  out.push_back(static_cast<u8>(HEX[b >> 4]));
  out.push_back(static_cast<u8>(HEX[b & 0x0F]));
}

u32 big_endian(const std::vector<u8>& a, std::size_t at, std::size_t n) {
  u32 v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v << 8 | a[at + i];
  return v;
}

// The refund sense of a payment: a negative amount, reversed while a void is in progress.
bool refund_of(const Bcd* amount) {
  const bool negative = amount != nullptr && BcdIsNegative(*amount);
  return negative != (WM_ActiveCorr.get() != 0);
}

// 0 with error 51, unless the operator ended the exchange (its error 52 stands).
u32 comm_error(const EftLine& line) {
  if (!line.aborted) ErrorNumber.set(ERR_EFT_COMM);
  return 0;
}

u32 invalid() {
  ErrorNumber.set(ERR_INVALID_FUNCTION);
  return 0;
}

u32 too_wide() {
  ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
  return 0;
}

// --- Type 51 ------------------------------------------------------------------------------

// One try at the terminal's answer: ENQ on the way is answered with ACK, NAK gives up. 1 a
// frame with a good check, 0 a broken frame or a wrong check (asked for again), -1 nothing
// came, the terminal refused or the operator ended the wait.
int ccv_receive_once(EftLine& line, std::vector<u8>& answer) {
  const u8 seconds = Param(P_EFT_WAIT);
  const int reads = (seconds != 0 ? seconds : CCV_WAIT_DEFAULT_S) * CCV_READS_PER_S;
  u16 c = EFT_TIMED_OUT;
  for (int r = 0;; ++r) {
    if (r == reads || line.aborted) return -1;
    c = line.NextByte(CCV_READ_MS);
    if (c == ENQ) line.SendByte(ACK);
    if (c == STX || c == NAK) break;
  }
  if (c == NAK) return -1;
  answer.assign(1, STX);
  for (;;) {
    c = line.NextByte(CCV_BYTE_MS);
    if (c == EFT_TIMED_OUT || answer.size() == CCV_ANSWER_MAX) return 0;
    answer.push_back(static_cast<u8>(c));
    if (c == ETX) break;
  }
  const u16 check = line.NextByte(CCV_BYTE_MS);
  return check == XorOf(answer.data() + 1, answer.size() - 1) ? 1 : 0;
}

u32 ccv(int port, const Bcd* amount) {
  if (amount == nullptr) return invalid();
  if ((amount->b[4] & 0xF0) != 0) return too_wide();
  EftLine line(PLAIN);
  line.port = port;
  const std::vector<u8> request = CcvRequest(*amount);
  bool acked = false;
  for (int s = 0; s < CCV_SENDS && !acked && !line.aborted; ++s) {
    if (s > 0) line.Hold(CCV_PAUSE_MS);
    for (u8 b : request) line.SendByte(b);
    acked = line.NextByte(CCV_ACK_MS) == ACK;
  }
  if (!acked) return comm_error(line);
  std::vector<u8> answer;
  int got = 0;
  for (int t = 0; t < CCV_TRIES && got == 0; ++t) {
    got = ccv_receive_once(line, answer);
    if (got >= 0) line.SendByte(got == 1 ? ACK : NAK);
  }
  if (got != 1) return comm_error(line);
  if (answer.size() > CCV_RESULT_AT + 1 && answer[3] == 'D' && answer[4] == '1' &&
      answer[CCV_RESULT_AT] == '0')
    return 1;
  // The terminal's two result characters stand at the start of the refusal's text; what is
  // no printable character there becomes a blank (the text is shown and printed).
  if (u8* text = TmRecord(TextKind::Error, ERR_EFT_NOT_ACCEPTED);
      text != nullptr && answer.size() > CCV_RESULT_AT + 1) {
    for (std::size_t i = 0; i < 2; ++i) {
      const u8 c = answer[CCV_RESULT_AT + i];
      text[i] = c >= ' ' && c < 0x7F ? c : ' ';
    }
  }
  ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
  return 0;
}

// --- Types 52 and 55: the stored-value card readers ----------------------------------------

// One card reader's line: the framing of its protocol and the exchange of a command and its
// answer.
class Reader {
 public:
  Reader(int port, bool sep) : line_(PLAIN), sep_(sep) { line_.port = port; }

  // Sends `command` (the address in front for type 55) and takes its answer (without the
  // address, if the reader sent one) into `answer`. A broken or missing answer sends the
  // command again, up to `sends` sends; an answer from 0xE0 up is read over (the 4-byte
  // booking command is then not sent again, and up to 400 reads are made). false: no answer
  // (error 51) or the clear key (52).
  bool Exchange(std::initializer_list<u8> command, std::vector<u8>& answer,
                int sends = READER_SENDS) {
    return Exchange(std::vector<u8>(command), answer, sends);
  }
  bool Exchange(const std::vector<u8>& command, std::vector<u8>& answer, int most) {
    const std::vector<u8> frame =
        sep_ ? SepFrame(command.data(), command.size()) : McFrame(command.data(), command.size());
    bool resend = true, busy = false;
    int sends = 0, busy_reads = 0;
    for (;;) {
      if (line_.aborted) return false;
      if (resend) {
        if (sends == most) return comm_error(line_) != 0;
        drain();
        for (u8 b : frame) line_.SendByte(b);
        ++sends;
      }
      const bool got = read_answer(answer);
      if (got && answer[0] < READER_BUSY) return true;
      busy = busy || got;
      if (busy && ++busy_reads > READER_BUSY_READS) return comm_error(line_) != 0;
      resend = !got && !(busy && command.size() >= 4);
    }
  }

  bool Aborted() const { return line_.aborted; }

  // Polls for a card until one is present (its card-present byte in `present`); the wait
  // lasts P99 (6 when 0) periods of 10 seconds. false with error 52 ("00" at the start of its
  // text) at the end of the wait or the clear key, 51 when the reader stops answering.
  bool WaitForCard(u8& present) {
    EftWriteCode(0, 2, true);
    const u8 periods = Param(P_EFT_WAIT);
    const u32 limit = (periods != 0 ? periods : CARD_WAIT_DEFAULT_PERIODS) * CARD_WAIT_PERIOD_MS;
    u32 waited = 0;
    u16 last = TimerRead();
    std::vector<u8> answer;
    for (;;) {
      if (!Exchange({CMD_POLL}, answer)) return false;
      if (answer[0] == ANSWER_OK && answer.size() >= 2 &&
          (sep_ ? answer[1] == 1 : (answer[1] & 1) != 0)) {
        present = answer[1];
        return true;
      }
      line_.Hold(CARD_POLL_PAUSE_MS);
      const u16 now = TimerRead();
      waited += static_cast<u16>(now - last);
      last = now;
      if (line_.aborted) return false;
      if (waited >= limit) {
        ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
        return false;
      }
    }
  }

 private:
  void drain() {
    Read232(line_.port, 0);
    for (int n = 0; n < READER_DROPPED_MAX && line_.NextByte(READER_DRAIN_MS) != EFT_TIMED_OUT;
         ++n) {
    }
  }

  // One answer frame: its start (other bytes dropped), the hexadecimal characters up to its
  // end, the check. false on a time-out, a broken frame or a wrong check.
  bool read_answer(std::vector<u8>& answer) {
    const u8 start = sep_ ? SEP_START : STX, end = sep_ ? SEP_END : ETX;
    u16 c = EFT_TIMED_OUT;
    for (int n = 0; c != start; ++n) {
      if (n == READER_DROPPED_MAX) return false;
      c = line_.NextByte(READER_START_MS);
      if (c == EFT_TIMED_OUT) return false;
    }
    std::vector<u8> bytes;
    int high = -1;
    for (;;) {
      c = line_.NextByte(READER_CHAR_MS);
      if (c == end) break;
      const int v = hex_value(c);
      if (v < 0) return false;
      if (high < 0) {
        high = v;
        continue;
      }
      if (bytes.size() == READER_ANSWER_MAX + (sep_ ? 1 : 0)) return false;
      bytes.push_back(static_cast<u8>(high << 4 | v));
      high = -1;
    }
    if (high >= 0 || bytes.empty()) return false;
    const std::size_t check_chars = sep_ ? 4 : 2;
    u32 check = 0;
    for (std::size_t i = 0; i < check_chars; ++i) {
      const int v = hex_value(line_.NextByte(READER_CHAR_MS));
      if (v < 0) return false;
      check = check << 4 | static_cast<u32>(v);
    }
    if (sep_) {
      // The reader's address in front of the answer is taken away where the reader sends it
      // (no status byte is 00); readers that do not echo it start with the status.
      if (check != SepCheck(bytes.data(), bytes.size())) return false;
      if (bytes[0] == SEP_ADDRESS) bytes.erase(bytes.begin());
      if (bytes.empty()) return false;
    } else if (check != static_cast<u8>(0xFF ^ XorOf(bytes.data(), bytes.size()))) {
      return false;
    }
    answer = std::move(bytes);
    return true;
  }

  EftLine line_;
  bool sep_;
};

// A failed exchange or card wait: its error (51, or 52 for the clear key or the end of the
// card wait) stands.
u32 reader_failed() {
  if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_EFT_COMM);
  return 0;
}

// What a booking of a card read comes to: the card table's verdict on `card` (payment use),
// the command (credit or debit) and the amount, and the balances before and after.
struct Booking {
  u8 command = CMD_DEBIT;
  u32 value = 0;
  Bcd old_balance{};
  Bcd new_balance{};
};

// false when the card table refuses the card (error 83) or the amount does not fit the
// reader's 3 bytes (error 20). A card accepted with flag is credited with 0; otherwise a
// sale is a debit and a refund a credit, swapped while a void is in progress.
bool plan_booking(u32 card, u32 balance, const Bcd* amount, Booking& b) {
  const int verdict = CheckCardTable(1, card);
  if (verdict == 0) return false;
  const bool flagged = verdict == 2;
  b.value = flagged || amount == nullptr ? 0 : BcdDWord(*amount);
  if (b.value > READER_AMOUNT_MAX) {
    too_wide();
    return false;
  }
  b.command = flagged || refund_of(amount) ? CMD_CREDIT : CMD_DEBIT;
  DWordBcd(b.old_balance, balance);
  Bcd value{};
  DWordBcd(value, b.value);
  b.new_balance = b.old_balance;
  if (b.command == CMD_DEBIT)
    BcdSub(b.new_balance, value);
  else
    BcdAdd(b.new_balance, value);
  return true;
}

u8 byte_of(u32 v, int shift) {
  return static_cast<u8>(v >> shift);
}

// Books `b` on the card `card` (balance `balance` when read) with `command`, a credit or debit
// with its amount. Some readers book at the command itself, so a command whose answer was
// lost or spoiled is not simply sent again: the card is read again first (`read_card` gives
// its number and balance, false with its error set) and a balance that already shows the
// booking counts as booked; the old balance sends the command again, any other balance or
// another card is refused with error 52.
template <class ReadCard>
bool book(Reader& reader, const std::vector<u8>& command, u32 card, u32 balance, const Booking& b,
          ReadCard read_card) {
  const long long booked = b.command == CMD_DEBIT ? static_cast<long long>(balance) - b.value
                                                  : static_cast<long long>(balance) + b.value;
  std::vector<u8> a;
  for (int s = 0; s < READER_SENDS; ++s) {
    if (reader.Exchange(command, a, 1)) return true;
    if (reader.Aborted()) return false;
    ErrorNumber.set(0);
    u32 now_card = 0, now = 0;
    if (!read_card(now_card, now)) return false;
    if (now_card == card && now == booked) return true;
    if (now_card != card || now != balance) {
      EftRefused(command[0], 2, true);
      return false;
    }
  }
  ErrorNumber.set(ERR_EFT_COMM);
  return false;
}

u32 mc(int mode, int port, const Bcd* amount) {
  if (amount == nullptr && mode != MODE_READ_CARD) return invalid();
  Reader reader(port, false);
  std::vector<u8> a;
  if (!reader.Exchange({CMD_STATUS}, a)) return reader_failed();
  if (a[0] != ANSWER_RESET) return static_cast<u32>(EftRefused(CMD_STATUS, 2, true));
  u8 present = 0;
  if (!reader.WaitForCard(present)) return reader_failed();
  const auto read_card = [&reader](u32& card, u32& balance) {
    std::vector<u8> r;
    if (!reader.Exchange({CMD_READ}, r)) return false;
    if (r[0] != ANSWER_CARD || r.size() < 8) {
      EftRefused(r[0], 2, true);
      return false;
    }
    card = big_endian(r, 1, 4);
    balance = big_endian(r, 5, 3);
    return true;
  };
  u32 card = 0, balance = 0;
  if (!read_card(card, balance)) return reader_failed();
  if (mode == MODE_READ_CARD) return card;
  Booking b;
  if (!plan_booking(card, balance, amount, b)) return 0;
  if (!book(reader, {b.command, byte_of(b.value, 16), byte_of(b.value, 8), byte_of(b.value, 0)},
            card, balance, b, read_card))
    return reader_failed();
  if (!reader.Exchange({CMD_END}, a)) return reader_failed();
  if (a[0] != ANSWER_OK) return static_cast<u32>(EftRefused(a[0], 2, true));
  // The card's payment is booked on the tender after the card tender.
  const u8 tender = WM_TenderNo.get();
  WM_TenderNo.set(static_cast<u8>(tender + 1));
  if (ReadTender() == 0) {
    WM_TenderNo.set(tender);
    ReadTender();
  }
  PrintCardInfo(card, b.old_balance, b.new_balance);
  return 1;
}

u32 sep(int mode, int port, const Bcd* amount) {
  Reader reader(port, true);
  std::vector<u8> a;
  if (amount == nullptr && mode != MODE_READ_CARD) {
    // Without an amount only the reader's status is asked.
    if (!reader.Exchange({CMD_STATUS}, a)) return reader_failed();
    return a[0] == ANSWER_RESET ? 1 : static_cast<u32>(EftRefused(a[0], 2, true));
  }
  if (mode != MODE_READ_CARD) {
    if (BcdDWord(*amount) > SEP_AMOUNT_MAX || amount->b[5] != 0) return too_wide();
    if (!reader.Exchange({CMD_END}, a)) return reader_failed();
    if (a[0] != ANSWER_OK) {
      // A reset and one more try.
      if (!reader.Exchange({CMD_STATUS}, a)) return reader_failed();
      if (a[0] != ANSWER_RESET) return static_cast<u32>(EftRefused(a[0], 2, true));
      if (!reader.Exchange({CMD_END}, a)) return reader_failed();
      if (a[0] != ANSWER_OK) return static_cast<u32>(EftRefused(a[0], 2, true));
    }
  }
  u8 present = 0;
  if (!reader.WaitForCard(present)) return reader_failed();
  const u8 p = mode == MODE_SALE ? 0 : present;
  std::size_t purse_at = 6;
  if (mode == SEP_PURSE_MODE_1) purse_at = 10;
  if (mode == SEP_PURSE_MODE_2) purse_at = 14;
  u8 format = 0;
  const auto read_card = [&](u32& card, u32& balance) {
    std::vector<u8> r;
    if (!reader.Exchange({CMD_READ, p}, r)) return false;
    format = r[0];
    if (format == ANSWER_OK && r.size() >= 8) {
      card = big_endian(r, 1, 4);
      balance = big_endian(r, 5, 3);
    } else if (format == ANSWER_CARD && r.size() >= purse_at + 4) {
      card = big_endian(r, 1, 4);
      balance = big_endian(r, purse_at, 4);
    } else {
      EftRefused(format, 2, true);
      return false;
    }
    return true;
  };
  u32 card = 0, balance = 0;
  if (!read_card(card, balance)) return reader_failed();
  if (mode == MODE_READ_CARD) return card;
  Booking b;
  if (!plan_booking(card, balance, amount, b)) return 0;
  const u8 purse = mode == SEP_PURSE_MODE_1 ? 1 : mode == SEP_PURSE_MODE_2 ? 2 : 0;
  std::vector<u8> command = {b.command, byte_of(b.value, 16), byte_of(b.value, 8),
                             byte_of(b.value, 0)};
  if (format != ANSWER_OK) command.push_back(purse);
  if (!book(reader, command, card, balance, b, read_card)) return reader_failed();
  if (!reader.Exchange({CMD_END}, a)) return reader_failed();
  if (a[0] != ANSWER_OK) return static_cast<u32>(EftRefused(a[0], 2, true));
  PrintCardInfo(card, b.old_balance, b.new_balance);
  return 1;
}

// --- Type 56 ------------------------------------------------------------------------------

// `n` ASCII digits at `at` of the record; false when one is no digit.
bool xa_digits(const std::vector<u8>& r, std::size_t at, std::size_t n, u32& value) {
  value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (r[at + i] < '0' || r[at + i] > '9') return false;
    value = value * 10 + (r[at + i] - '0');
  }
  return true;
}

bool xa_field(const std::vector<u8>& r, std::size_t at, const char* two) {
  return r[at] == two[0] && r[at + 1] == two[1];
}

// One command to the card writer and its answer of `expected` bytes, 500 ms a byte: a NAK,
// a short answer or a record with a wrong check sends it again after draining the line, 10
// tries. A record answer is acknowledged. false: no good answer (error 51) or the clear key.
bool xa_exchange(EftLine& line, const std::vector<u8>& command, std::size_t expected,
                 std::vector<u8>& answer) {
  for (int t = 0; t < XA_TRIES && !line.aborted; ++t) {
    for (int n = 0; n < READER_DROPPED_MAX && line.NextByte(XA_DRAIN_MS) != EFT_TIMED_OUT; ++n) {
    }
    for (u8 b : command) line.SendByte(b);
    answer.clear();
    while (answer.size() < expected) {
      const u16 c = line.NextByte(XA_BYTE_MS);
      if (c == EFT_TIMED_OUT) break;
      answer.push_back(static_cast<u8>(c));
      if (answer.size() == 1 && c == NAK) break;
    }
    if (answer.size() == 1 && answer[0] == NAK) continue;
    if (answer.size() < expected) continue;
    if (expected == XA_SIZE) {
      if (XaCheck(answer) != XaCheckOf(answer)) continue;
      line.SendByte(ACK);
    }
    return true;
  }
  comm_error(line);
  return false;
}

u32 xa(int mode, int port, const Bcd* amount) {
  if (amount == nullptr && mode != MODE_READ_CARD) return invalid();
  EftLine line(PLAIN);
  line.port = port;
  EftWriteCode(0, 2, false);
  std::vector<u8> a;
  if (!xa_exchange(line, {ENQ}, 1, a)) return 0;
  if (a[0] == BEL) return static_cast<u32>(EftRefused(0, 2, false));
  std::vector<u8> record;
  if (!xa_exchange(line, {XA_READ}, XA_SIZE, record)) return 0;
  if (record[0] != STX) return static_cast<u32>(EftRefused(1, 2, false));
  u32 card = 0;
  if (!xa_digits(record, XA_CARD_AT, XA_CARD_DIGITS, card))
    return static_cast<u32>(EftRefused(1, 2, false));
  if (mode == MODE_READ_CARD) return card;
  const int verdict = CheckCardTable(1, card);
  if (verdict == 0) return 0;
  const bool refund = refund_of(amount);
  const u16 status = WM_TenderStatus.get();
  std::size_t balance_at = XA_BALANCE_AT;
  u32 balance = 0, limit = XA_BALANCE_MAX;
  if ((status & TENDER_TERMINAL) == TENDER_LIMITED_CARD) {
    if (xa_field(record, XA_LIMITED_TYPE_AT, "00") || xa_field(record, XA_LIMITED_TYPE_AT, "03"))
      return static_cast<u32>(EftRefused(2, 2, false));
    if (refund) {
      ErrorNumber.set(ERR_NEGATIVE);
      return 0;
    }
    balance_at = XA_LIMITED_BALANCE_AT;
  } else {
    if (!xa_field(record, XA_TYPE_AT, "01")) return static_cast<u32>(EftRefused(3, 2, false));
    if (refund && (status & TENDER_NO_CARD_REFUND) != 0) {
      ErrorNumber.set(ERR_NEGATIVE);
      return 0;
    }
    if (!xa_digits(record, XA_LIMIT_AT, XA_AMOUNT_DIGITS, limit))
      return static_cast<u32>(EftRefused(1, 2, false));
  }
  if (!xa_digits(record, balance_at, XA_AMOUNT_DIGITS, balance))
    return static_cast<u32>(EftRefused(1, 2, false));
  const u32 value = verdict == 2 ? 0 : BcdDWord(*amount);
  u32 new_balance = balance;
  if (!refund) {
    if (value > balance) return too_wide();
    new_balance = balance - value;
  } else {
    // The balance field holds 6 digits: a card without a limit cannot go past them either.
    const u32 room = limit != 0 ? limit : XA_BALANCE_MAX;
    if (value > room || balance > room - value) return static_cast<u32>(EftRefused(4, 2, false));
    new_balance = balance + value;
  }
  for (std::size_t i = 0, v = new_balance; i < XA_AMOUNT_DIGITS; ++i, v /= 10)
    record[balance_at + XA_AMOUNT_DIGITS - 1 - i] = static_cast<u8>('0' + v % 10);
  const u8 check = XaCheckOf(record);
  record[XA_CHECK_AT] = static_cast<u8>(HEX[check >> 4]);
  record[XA_CHECK_AT + 1] = static_cast<u8>(HEX[check & 0x0F]);
  if (!xa_exchange(line, {ENQ}, 1, a)) return 0;
  if (a[0] == BEL) return static_cast<u32>(EftRefused(5, 2, false));
  if (!xa_exchange(line, record, 1, a)) return 0;
  if (a[0] != ACK) return static_cast<u32>(EftRefused(6, 2, false));
  const u16 end = line.NextByte(XA_WRITTEN_MS);
  if (line.aborted) return 0;
  if (end == EFT_TIMED_OUT) return static_cast<u32>(EftRefused(8, 2, false));
  if (end != ETX) return static_cast<u32>(EftRefused(7, 2, false));
  Bcd old_balance{}, written{};
  DWordBcd(old_balance, balance);
  DWordBcd(written, new_balance);
  PrintCardInfo(card, old_balance, written);
  return 1;
}

// --- Type 53 ------------------------------------------------------------------------------

// One message of the terminal: ESC STX (an ESC STX inside starts it again), the message with
// ESC doubled, ESC ETX; at most 200 bytes. The message is good when its length byte is the
// data's and its check the XOR of the data. false: nothing good came.
bool cs_receive(EftLine& line, std::vector<u8>& m) {
  m.clear();
  u16 c = line.NextByte(CS_FIRST_MS);
  if (c != ESC || line.NextByte(CS_BYTE_MS) != STX) return false;
  for (;;) {
    c = line.NextByte(CS_BYTE_MS);
    if (c == EFT_TIMED_OUT) return false;
    if (c == ESC) {
      c = line.NextByte(CS_BYTE_MS);
      if (c == ETX) break;
      if (c == STX) {
        m.clear();
        continue;
      }
      if (c != ESC) return false;
    }
    if (m.size() == CS_MESSAGE_MAX) return false;
    m.push_back(static_cast<u8>(c));
  }
  return m.size() >= 3 && m[1] == m.size() - 3 && m.back() == XorOf(m.data() + 2, m.size() - 3);
}

// The current tender's outputs but the displays, in plain print.
u16 tender_outputs() {
  return static_cast<u16>(WM_TenderRouting.get() & ~(SEL_STYLE | PRN_OPERATOR | PRN_CUSTOMER));
}

// The terminal's totals: the current tender's name, then a line per period (at most two)
// with the period as month "/" year and its amount, on the tender's outputs but the
// displays. A part of a period at the message's end is left out.
void cs_print_totals(const std::vector<u8>& data) {
  PrinterSelectionGuard keep;
  const u16 routing = tender_outputs();
  PrinterSelection.set(routing);
  const std::string name(
      reinterpret_cast<const char*>(WM_TenderName.ptr()),
      strnlen(reinterpret_cast<const char*>(WM_TenderName.ptr()), WM_TenderName.size));
  OutPut(nullptr, name.c_str(), nullptr);
  const auto two_digits = [](u8 bcd) {
    return std::string{static_cast<char>('0' + (bcd >> 4 & 0x0F)),
                       static_cast<char>('0' + (bcd & 0x0F))};
  };
  for (std::size_t i = 0; i < CS_TOTALS_LINES && (i + 1) * CS_TOTALS_ENTRY <= data.size(); ++i) {
    const u8* e = data.data() + i * CS_TOTALS_ENTRY;
    const std::string period = two_digits(e[0]) + "/" + two_digits(e[1]);
    Bcd total;
    DWordBcd(total, static_cast<u32>(e[2] | e[3] << 8 | e[4] << 16) | static_cast<u32>(e[5]) << 24);
    PrinterSelection.set(routing);
    OutPut(nullptr, period.c_str(), &total);
  }
}

void cs_send(EftLine& line, u8 command, const std::vector<u8>& data) {
  for (u8 b : CsFrame(command, data.data(), data.size())) line.SendByte(b);
}

u32 cs(const Bcd* amount) {
  EftLine line(PLAIN);
  line.port = Param(P_EFT_PORT);
  Read232(line.port, 0);
  while (line.NextByte(READER_DRAIN_MS) != EFT_TIMED_OUT) {
  }
  if (u8* text = TmRecord(TextKind::Error, ERR_EFT_NOT_ACCEPTED); text != nullptr)
    text[0] = text[1] = ' ';
  const bool refund = refund_of(amount);
  const u32 value = amount == nullptr ? 0 : BcdDWord(*amount);
  bool started = false;
  int timeouts = 0, requests = 0;
  std::vector<u8> m;
  for (;;) {
    if (!cs_receive(line, m)) {
      if (line.aborted) return 0;
      if (++timeouts > CS_TIMEOUTS) {
        ErrorNumber.set(started ? ERR_EFT_NOT_ACCEPTED : ERR_EFT_COMM);
        return 0;
      }
      continue;
    }
    const u8 command = m[0];
    const std::vector<u8> data(m.begin() + 2, m.end() - 1);
    const u8 first = data.empty() ? 0 : data[0];
    if (command == CS_STATUS) {
      if ((first & CS_TIME_WANTED) != 0) {
        u8 now[8];
        ReadTimeDate(now);
        std::vector<u8> text;
        for (unsigned v :
             {unsigned{now[TD_DAY]}, unsigned{now[TD_MONTH]}, unsigned{TimeDateYear(now)},
              unsigned{now[TD_HOUR]}, unsigned{now[TD_MINUTE]}, unsigned{now[TD_SECOND]}}) {
          text.push_back(static_cast<u8>('0' + v / 10 % 10));
          text.push_back(static_cast<u8>('0' + v % 10));
        }
        cs_send(line, CS_TIME, text);
      } else if (amount == nullptr) {
        cs_send(line, CS_TOTALS, {});
      } else if ((first & CS_CARD_IN) != 0 && !started) {
        if (++requests > CS_REQUESTS) {
          ErrorNumber.set(ERR_EFT_COMM);
          return 0;
        }
        std::vector<u8> pay(CS_PAY_SIZE, 0);
        pay[0] = 0x09;
        cs_send(line, CS_PAY, pay);
      } else {
        cs_send(line, CS_STATUS, {});
      }
    } else if (command == CS_CARD && amount != nullptr) {
      if (first != 0) return static_cast<u32>(EftRefused(first, 2, false));
      // A message too short to hold the balance is refused, never read past.
      if (data.size() < CS_BALANCE_AT + 4) return static_cast<u32>(EftRefused(0, 0, false));
      u32 balance = 0;
      for (int i = 3; i >= 0; --i) balance = balance << 8 | data[CS_BALANCE_AT + i];
      if ((!refund && value > balance) ||
          (refund && (value > CS_BALANCE_MAX || balance > CS_BALANCE_MAX - value)))
        return static_cast<u32>(EftRefused(0, 0, false));
      std::vector<u8> book(CS_BOOK_SIZE, 0);
      std::copy_n(data.begin() + CS_CARD_ID_AT, CS_CARD_ID_SIZE, book.begin() + CS_CARD_ID_AT);
      const u32 signed_value = refund ? 0u - value : value;
      for (int i = 0; i < 4; ++i) book[CS_BOOK_AMOUNT_AT + i] = byte_of(signed_value, 8 * i);
      cs_send(line, CS_BOOK, book);
      started = true;
    } else if (command == CS_END && started) {
      if (first != 0) return static_cast<u32>(EftRefused(first, 2, false));
      return 1;
    } else if (command == CS_TOTALS && amount == nullptr) {
      cs_print_totals(data);
      return 1;
    }
  }
}

// --- Type 57 ------------------------------------------------------------------------------

// Waits for `wanted` with reads of 1100 ms, at most 5 empty ones and 16 reads in all (a
// terminal that keeps sending ENQ does not hold the register); on the way an ENQ is answered
// with ACK when `answer_enq` (the keys pressed meanwhile go). false: it did not come.
bool al_wait_for(EftLine& line, u8 wanted, bool answer_enq) {
  for (int empty = 0, other = 0; empty < AL_EMPTY_READS && other < AL_OTHER_BYTES && !line.aborted;
       ++other) {
    const u16 c = line.NextByte(AL_READ_MS);
    if (c == EFT_TIMED_OUT) {
      ++empty;
      continue;
    }
    const u8 b = static_cast<u8>(c & ~PARITY);
    if (b == wanted) return true;
    if (answer_enq && b == ENQ) line.SendByte(ACK);
  }
  return false;
}

bool al_send(EftLine& line, const std::vector<u8>& text) {
  for (int t = 0; t < AL_TRIES && !line.aborted; ++t) {
    if (!al_wait_for(line, ENQ, false)) continue;
    for (u8 b : AlFrame(text.data(), text.size())) line.SendByte(b);
    if (line.NextByte(AL_ACK_MS) == ACK) return true;
  }
  return false;
}

bool al_receive(EftLine& line, std::vector<u8>& text) {
  for (int t = 0; t < AL_TRIES && !line.aborted; ++t) {
    if (!al_wait_for(line, STX, true)) return false;
    text.clear();
    bool ended = false;
    for (;;) {
      const u16 c = line.NextByte(AL_BYTE_MS);
      if (c == EFT_TIMED_OUT) break;
      const u8 b = static_cast<u8>(c & ~PARITY);
      if (b == ETX) {
        ended = true;
        break;
      }
      if (text.size() == AL_ANSWER_MAX) break;
      text.push_back(b);
    }
    const u16 check = ended ? line.NextByte(AL_BYTE_MS) : EFT_TIMED_OUT;
    if (check != EFT_TIMED_OUT &&
        static_cast<u8>(check & ~PARITY) == (XorOf(text.data(), text.size(), ETX) & ~PARITY)) {
      line.SendByte(ACK);
      return true;
    }
    line.SendByte(NAK);
  }
  return false;
}

u32 al(const Bcd* amount) {
  EftLine line(PLAIN);
  line.port = Param(P_EFT_PORT);
  std::vector<u8> request = {'A', '0', '0', '5'};
  if (amount != nullptr) {
    if ((amount->b[4] & 0xF0) != 0) return too_wide();
    request.assign(AL_REQUEST_SIZE, '0');
    request[0] = 'A';
    request[3] = '4';
    BcdAsciLen(reinterpret_cast<char*>(request.data() + AL_AMOUNT_AT), *amount, 4);
  }
  if (!al_send(line, request)) return comm_error(line);
  const u8 approved = amount != nullptr ? '0' : '2';
  std::vector<u8> answer;
  for (int n = 0; n < AL_ANSWERS_MAX; ++n) {
    if (!al_receive(line, answer)) return comm_error(line);
    if (answer.empty()) continue;
    if (answer[0] == 'P' && answer.size() > AL_RESULT_AT && answer[AL_RESULT_AT] == approved)
      return 1;
    if (answer[0] != 'N') continue;
    // The refusal's own text is shown; the error stands as shown already.
    const std::string text(answer.begin() + std::min(AL_TEXT_AT, answer.size()), answer.end());
    const std::string title(TmError(ERR_EFT_NOT_ACCEPTED));
    if (POS_WinMessage(2, title.c_str(), text.c_str()) == 0) PutsO(text.substr(0, 30).c_str(), "");
    Buzzer(AL_BUZZER_MS);
    ErrorNumber.set(static_cast<u16>(ERR_EFT_NOT_ACCEPTED | ERROR_SHOWN));
    WM_ErrorTimer.set(TimerRead());
    return 0;
  }
  return comm_error(line);
}

}  // namespace

std::vector<u8> AlFrame(const u8* text, std::size_t n) {
  std::vector<u8> f{STX};
  f.insert(f.end(), text, text + n);
  f.push_back(ETX);
  f.push_back(static_cast<u8>(XorOf(text, n, ETX) & ~PARITY));
  return f;
}

std::vector<u8> CsFrame(u8 command, const u8* data, std::size_t n) {
  std::vector<u8> message{command, static_cast<u8>(n)};
  message.insert(message.end(), data, data + n);
  message.push_back(XorOf(data, n));
  std::vector<u8> f{ESC, STX};
  for (u8 b : message) {
    f.push_back(b);
    if (b == ESC) f.push_back(ESC);
  }
  f.push_back(ESC);
  f.push_back(ETX);
  return f;
}

u8 XaCheckOf(const std::vector<u8>& record) {
  return static_cast<u8>(0xFF ^
                         XorOf(record.data(), std::min<std::size_t>(record.size(), XA_CHECK_AT)));
}

int XaCheck(const std::vector<u8>& record) {
  if (record.size() < XA_CHECK_AT + 2) return -1;
  const int high = hex_value(record[XA_CHECK_AT]), low = hex_value(record[XA_CHECK_AT + 1]);
  return high < 0 || low < 0 ? -1 : high << 4 | low;
}

std::vector<u8> XaRecord(u32 card, u32 balance, u32 limit) {
  std::vector<u8> r(XA_SIZE, '0');
  r[0] = STX;
  const auto put = [&r](std::size_t at, std::size_t n, u32 v) {
    for (std::size_t i = 0; i < n; ++i, v /= 10) r[at + n - 1 - i] = static_cast<u8>('0' + v % 10);
  };
  put(XA_CARD_AT, XA_CARD_DIGITS, card);
  put(XA_TYPE_AT, 2, 1);
  put(XA_BALANCE_AT, XA_AMOUNT_DIGITS, balance);
  put(XA_LIMIT_AT, XA_AMOUNT_DIGITS, limit);
  const u8 check = XaCheckOf(r);
  r[XA_CHECK_AT] = static_cast<u8>(HEX[check >> 4]);
  r[XA_CHECK_AT + 1] = static_cast<u8>(HEX[check & 0x0F]);
  r[XA_SIZE - 1] = CR;
  return r;
}

std::vector<u8> CcvRequest(const Bcd& amount) {
  std::vector<u8> r(CCV_SIZE, '0');
  r[0] = STX;
  r[3] = 'C';
  r[4] = '1';
  BcdAsciLen(reinterpret_cast<char*>(r.data() + CCV_AMOUNT_AT), amount, CCV_AMOUNT_DIGITS / 2);
  std::fill_n(r.begin() + CCV_BLANKS_AT, CCV_BLANKS, ' ');
  r[CCV_SIZE - 2] = ETX;
  r[CCV_SIZE - 1] = XorOf(r.data() + 1, CCV_SIZE - 2);
  return r;
}

std::vector<u8> McFrame(const u8* command, std::size_t n) {
  std::vector<u8> f{STX};
  for (std::size_t i = 0; i < n; ++i) put_hex(f, command[i]);
  f.push_back(ETX);
  put_hex(f, static_cast<u8>(0xFF ^ XorOf(command, n)));
  return f;
}

u16 SepCheck(const u8* data, std::size_t n) {
  u16 crc = CRC16_CCITT_FALSE.empty();
  for (std::size_t i = 0; i < n; ++i) {
    const u8 word[2] = {0x00, data[i]};  // each byte goes in as a 16-bit word
    crc = CRC16_CCITT_FALSE.more(crc, word, 2);
  }
  return crc;
}

std::vector<u8> SepFrame(const u8* command, std::size_t n) {
  std::vector<u8> bytes{SEP_ADDRESS};
  bytes.insert(bytes.end(), command, command + n);
  std::vector<u8> f{SEP_START};
  for (u8 b : bytes) put_hex(f, b);
  f.push_back(SEP_END);
  const u16 check = SepCheck(bytes.data(), bytes.size());
  put_hex(f, static_cast<u8>(check >> 8));
  put_hex(f, static_cast<u8>(check));
  return f;
}

// The card's number, its balance before and after the payment: printed on the tender's
// outputs but the displays (the operator display's bits of the selection are kept as they
// were) and stored as records 75, 76 and 77. While a void is in progress the balances print
// with the opposite sign, as every amount of a void does.
void PrintCardInfo(std::uint64_t card, const Bcd& old_balance, const Bcd& new_balance) {
  PrinterSelectionGuard keep;
  const u16 routing = tender_outputs();
  const auto line = [routing](int message, const Bcd* amount) {
    PrinterSelection.set(routing);
    const std::string text(TmMessage(message));
    OutPut(nullptr, text.c_str(), amount);
  };
  line(MSG_CARD, nullptr);
  const std::string number = std::to_string(card);
  WM_NumberText.fill(0);
  std::memcpy(WM_NumberText.ptr(), number.data(), number.size());
  PrinterSelection.set(routing);
  ProcessDNumber(4, TREC_CARD_INFO_NUMBER);
  line(MSG_OLD_BALANCE, &old_balance);
  TBufStore(TREC_CARD_OLD_BALANCE, nullptr, &old_balance);
  line(MSG_NEW_BALANCE, &new_balance);
  TBufStore(TREC_CARD_NEW_BALANCE, nullptr, &new_balance);
}

// The result is the protocol's whole: in card-read mode a card number, which must not be cut
// to 16 bits (a number that is a multiple of 65536 would read as no card).
int EftHolland(int mode, Bcd* amount) {
  if (amount != nullptr && (amount->b[5] != 0 || amount->b[6] != 0))
    return static_cast<int>(too_wide());
  const int port = Param(P_EFT_PORT);
  switch (Param(P_EFT_TYPE)) {
    case TYPE_CCV:
      return static_cast<int>(ccv(port, amount));
    case TYPE_MC:
      return static_cast<int>(mc(mode, port, amount));
    case TYPE_CS:
      return static_cast<int>(cs(amount));
    case 54:
    case 58:
    case 59: {
      // A refusal always carries its error, also where the V-command driver has none.
      const int result = JE_Process(mode, amount);
      if (result == 0 && ErrorNumber.get() == 0) ErrorNumber.set(ERR_INVALID_FUNCTION);
      return result;
    }
    case TYPE_SEP:
      return static_cast<int>(sep(mode, port, amount));
    case TYPE_XA:
      return static_cast<int>(xa(mode, port, amount));
    case TYPE_AL:
      return static_cast<int>(al(amount));
    default:
      return static_cast<int>(invalid());
  }
}

int DebetHolland(int mode, Bcd* amount) {
  const u8 type = Param(P_DEBIT_TYPE);
  const int port = Param(P_DEBIT_PORT);
  if (type == TYPE_CCV && mode == MODE_SALE) return static_cast<int>(ccv(port, amount));
  if (type == TYPE_MC && mode == MODE_SALE) return static_cast<int>(mc(mode, port, amount));
  if (type == TYPE_SEP) return static_cast<int>(sep(mode, port, amount));
  if (type == TYPE_XA && (mode == MODE_SALE || mode == 1))
    return static_cast<int>(xa(mode, port, amount));
  return static_cast<int>(invalid());
}

u32 NL_ReadCard(int type, int port) {
  if (type == TYPE_MC) return mc(MODE_READ_CARD, port, nullptr);
  if (type == TYPE_SEP) return sep(MODE_READ_CARD, port, nullptr);
  if (type == TYPE_XA) return xa(MODE_READ_CARD, port, nullptr);
  return invalid();
}
