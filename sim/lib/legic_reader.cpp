// The stored-value card reader of register type 91, played on the terminal-simulator
// framework. It answers every command of the register with one frame, without ACK or NAK.
//
// Frames both ways: STX, a length byte n (1-62), n - 1 data bytes, the XOR of STX, n and the
// data. A frame with a wrong check or a length out of range is ignored. Answers: the poll
// (32 00), the acknowledgement (32 01) and the presence request (01 16) the card state
// (length 7: 07 01, 1 a card or 0 none); the read (01 01) the card data (01 01, the balance,
// limit and card number where the card's length puts them: 0x0E, 0x12 or 0x13); a debit
// (01 03) or credit (01 02) with 3 bytes of cents the booking (length 8: 01 02 and the new
// balance), or the error answer (length 3: 01 and the code) when the balance or the limit
// does not allow it (code 9) or after `fail`. It keeps the balance. Its own verbs:
//   card <number> <balance> [<limit> [<length>]]   a card on the reader (cents; the limit
//                                  999999 and the length 0x0E, decimal 14, when not given)
//   nocard                         the card taken away
//   fail <code>                    the next booking is refused with the code
//   mute                           from the next booking on nothing is answered (until the
//                                  next `card`)
// State lines: balance, bookings (the booking commands taken), last (the last command's data
// in hex).
#include "sim/lib/legic_reader.h"

#include <cstdio>
#include <sstream>
#include <string>

#include "common/checksum.h"

namespace {

constexpr std::uint8_t STX = 0x02;
constexpr std::uint8_t LENGTH_MAX = 62;

class LegicReader : public TerminalProtocol {
 public:
  LegicReader() {
    acks = false;
    sends = 1;
  }

  TerminalInput Feed(std::uint8_t b, SimBytes& message) override {
    switch (rx_) {
      case IDLE:
        if (b == STX) {
          rx_ = LENGTH;
          x_ = STX;
        }
        return TerminalInput::None;
      case LENGTH:
        if (b == 0 || b > LENGTH_MAX) {
          rx_ = IDLE;
          return TerminalInput::BadCheck;
        }
        left_ = b - 1;
        x_ ^= b;
        message.clear();
        rx_ = left_ == 0 ? CHECK : DATA;
        return TerminalInput::None;
      case DATA:
        message.push_back(b);
        x_ ^= b;
        if (--left_ == 0) rx_ = CHECK;
        return TerminalInput::None;
      case CHECK:
        rx_ = IDLE;
        return b == x_ ? TerminalInput::Message : TerminalInput::BadCheck;
    }
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& m, bool bad_check) const override {
    SimBytes f;
    f.reserve(m.size() + 3);
    f.push_back(STX);
    f.push_back(static_cast<std::uint8_t>(m.size() + 1));
    for (std::uint8_t b : m) f.push_back(b);
    const std::uint8_t x = XorOf(f.data(), f.size());
    f.push_back(bad_check ? static_cast<std::uint8_t>(x ^ 0xFF) : x);
    return f;
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    if (m.size() < 2 || muted_) return;
    last_.clear();
    for (std::uint8_t b : m) {
      char h[4];
      std::snprintf(h, sizeof h, "%02X", b);
      last_ += h;
    }
    if (m[0] == 0x01 && m[1] == 0x01) {
      sim.Queue(card_data(), false);
    } else if (m[0] == 0x01 && (m[1] == 0x02 || m[1] == 0x03) && m.size() >= 5) {
      ++bookings_;
      if (mute_) {
        muted_ = true;
        return;
      }
      const long cents = m[2] << 16 | m[3] << 8 | m[4];
      const long after = m[1] == 0x03 ? balance_ - cents : balance_ + cents;
      int code = fail_;
      if (code == 0 && (after < 0 || after > limit_)) code = 9;
      fail_ = 0;
      if (code != 0) {
        sim.Queue({0x01, static_cast<std::uint8_t>(code)}, false);
        return;
      }
      balance_ = after;
      SimBytes booked = {0x01, 0x02};
      put3(booked, balance_);
      booked.push_back(0);
      booked.push_back(0);
      sim.Queue(booked, false);
    } else {
      sim.Queue({0x07, 0x01, static_cast<std::uint8_t>(present_ ? 1 : 0), 0, 0, 0}, false);
    }
  }

  std::string Control(TerminalSim&, const std::string& cmd, const std::string& arg) override {
    if (cmd == "card") {
      std::istringstream in(arg);
      long number = 0, balance = 0, limit = 999999, length = 0x0E;
      if (!(in >> number >> balance)) return "error: card <number> <balance> [<limit> [<length>]]";
      in >> limit >> length;
      if (length != 0x0E && length != 0x12 && length != 0x13) return "error: length 14, 18 or 19";
      number_ = number;
      balance_ = balance;
      limit_ = limit;
      length_ = static_cast<int>(length);
      present_ = true;
      mute_ = muted_ = false;
      return "ok";
    }
    if (cmd == "nocard") {
      present_ = false;
      return "ok";
    }
    if (cmd == "fail") {
      fail_ = std::stoi(arg);
      return "ok";
    }
    if (cmd == "mute") {
      mute_ = true;
      return "ok";
    }
    return "";
  }

  std::string State() const override {
    return "balance=" + std::to_string(balance_) + "\nbookings=" + std::to_string(bookings_) +
           "\nlast=" + last_ + "\n";
  }

 private:
  static void put3(SimBytes& m, long v) {
    m.push_back(static_cast<std::uint8_t>(v >> 16));
    m.push_back(static_cast<std::uint8_t>(v >> 8));
    m.push_back(static_cast<std::uint8_t>(v));
  }
  static void put(SimBytes& m, std::size_t at, long v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      m[at + i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
  }
  // The card data: data bytes counted from 1 (index + 1).
  SimBytes card_data() const {
    SimBytes m(static_cast<std::size_t>(length_ - 1), 0);
    m[0] = 0x01;
    m[1] = 0x01;
    put(m, 2, balance_, 3);
    if (length_ == 0x0E) {
      put(m, 8, limit_, 3);
      put(m, 11, number_, 2);
    } else if (length_ == 0x12) {
      put(m, 14, limit_, 3);
      put(m, 5, number_, 3);
    } else {
      put(m, 15, limit_, 3);
      put(m, 5, number_, 4);
    }
    return m;
  }

  enum { IDLE, LENGTH, DATA, CHECK } rx_ = IDLE;
  std::uint8_t x_ = 0;
  int left_ = 0;
  long number_ = 0, balance_ = 0, limit_ = 999999;
  int length_ = 0x0E, fail_ = 0, bookings_ = 0;
  bool present_ = false, mute_ = false, muted_ = false;
  std::string last_;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeLegicReader() {
  return std::make_unique<LegicReader>();
}
