// The line of the stored-value card readers of types 52 and 55 (holland_mc.cpp,
// holland_sep.cpp): the exchange of a command and its answer in either framing, the wait for
// a card, and the booking of a payment on the card that survives a lost answer. Only the
// files of the Dutch terminal family include it.
#pragma once

#include <initializer_list>
#include <vector>

#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/memory.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/eft_frame.h"
#include "app/eft/holland.h"
#include "app/eft/holland_internal.h"
#include "app/engine/error.h"
#include "common/checksum.h"

namespace holland {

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
// card wait) stands (holland_reader.cpp).
u32 reader_failed();

// What a booking of a card read comes to: the card table's verdict on `card` (payment use),
// the command (credit or debit) and the amount, and the balances before and after.
struct Booking {
  u8 command = CMD_DEBIT;
  u32 value = 0;
  Bcd old_balance{};
  Bcd new_balance{};
};

// false when the card table refuses the card (error 83) or the amount does not fit the
// reader's 3 bytes (error 20) (holland_reader.cpp).
bool plan_booking(u32 card, u32 balance, const Bcd* amount, Booking& b);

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

}  // namespace holland
