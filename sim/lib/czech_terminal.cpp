// The Czech card terminal (register types 141 and 142), played on the terminal-simulator
// framework.
//
// cz: the register's wake-up bytes 'B' '1' 'D' CR are answered by ENQ. Frames both ways are
// STX, data, ETX and the XOR of data and ETX, taken with ACK (NAK for a wrong check). The
// register's request (46 bytes, "RQV" first) is answered by the text "M00Insert card" and
// the result "R000" and its digit: '0' approved, or the last digit of the code of
// `decline` ('2' and '3' are refusals of their own on the register). The register ends the
// dialogue with DLE EOT. Its own verb:
//   mute      the next request is taken with ACK and answered by the text only: no result
// State lines: request (the last request's 46 characters), wakes (wake-ups received), ends
// (DLE EOT received).
#include "sim/lib/czech_terminal.h"

#include <string>

namespace {

using u8 = std::uint8_t;

constexpr u8 STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, DLE = 0x10, NAK = 0x15,
             CR = 0x0D;
constexpr std::size_t TEXT_MAX = 512;

class CzechTerminal : public TerminalProtocol {
 public:
  CzechTerminal() {
    ack_wait_ms = 2000;
    sends = 3;
  }

  TerminalInput Feed(u8 b, SimBytes& message) override {
    if (in_frame_) {
      if (checking_) {
        in_frame_ = checking_ = false;
        message = rx_;
        return check(rx_) == b ? TerminalInput::Message : TerminalInput::BadCheck;
      }
      if (b == ETX)
        checking_ = true;
      else if (rx_.size() < TEXT_MAX)
        rx_.push_back(b);
      return TerminalInput::None;
    }
    const u8 before = last_;
    last_ = b;
    tail_ = (tail_ + static_cast<char>(b));
    if (tail_.size() > 4) tail_.erase(0, tail_.size() - 4);
    if (b == STX) {
      rx_.clear();
      in_frame_ = true;
    } else if (b == CR && tail_ == "B1D\r") {
      wake_ = true;
      ++wakes_;
    } else if (b == EOT && before == DLE) {
      ++ends_;
    } else if (b == ACK) {
      return TerminalInput::Ack;
    } else if (b == NAK) {
      return TerminalInput::Nak;
    }
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& m, bool bad_check) const override {
    SimBytes f = {STX};
    f.insert(f.end(), m.begin(), m.end());
    f.push_back(ETX);
    f.push_back(static_cast<u8>(check(m) ^ (bad_check ? 0x5A : 0)));
    return f;
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    request_.assign(m.begin(), m.end());
    const std::string text = "M00Insert card";
    sim.Queue(SimBytes(text.begin(), text.end()), false);
    if (mute_) {
      mute_ = false;
      return;
    }
    const int code = sim.decline();
    sim.Queue({'R', '0', '0', '0', static_cast<u8>('0' + code % 10)}, false);
  }

  void Idle(TerminalSim& sim) override {
    if (!wake_) return;
    wake_ = false;
    sim.Write({ENQ});
  }

  std::string Control(TerminalSim&, const std::string& cmd, const std::string&) override {
    if (cmd == "mute") {
      mute_ = true;
      return "ok";
    }
    return "";
  }

  std::string State() const override {
    return "request=" + request_ + "\nwakes=" + std::to_string(wakes_) +
           "\nends=" + std::to_string(ends_) + "\n";
  }

 private:
  static u8 check(const SimBytes& m) {
    u8 x = ETX;
    for (u8 c : m) x ^= c;
    return x;
  }

  SimBytes rx_;
  bool in_frame_ = false, checking_ = false, wake_ = false, mute_ = false;
  u8 last_ = 0;
  std::string tail_, request_;
  int wakes_ = 0, ends_ = 0;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeCzechTerminal() {
  return std::make_unique<CzechTerminal>();
}
