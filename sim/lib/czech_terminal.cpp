// The Czech card terminal (register types 141 and 142), played on the terminal-simulator
// framework.
//
// cz: the register's wake-up bytes 'B' '1' 'D' CR are answered by ENQ. Frames both ways are
// STX, data, ETX and the XOR of data and ETX, taken with ACK (NAK for a wrong check). The
// register's request (46 bytes, "RQV" first) is answered by the text "M00Insert card" and
// the result "R000" and its digit: '0' approved, or the last digit of the code of
// `decline` ('2' and '3' are refusals of their own on the register). The register ends the
// dialogue with DLE EOT. Its own verbs:
//   mute      the next request is taken with ACK and answered by the text only: no result
//   long <n>  the answer to the next request begins with a text frame of n data bytes, sent
//             at once and not sent again (a terminal's frame too long for the register)
// State lines: request (the last request's 46 characters), wakes (wake-ups received), ends
// (DLE EOT received).
#include "sim/lib/czech_terminal.h"

#include <string>

#include "sim/lib/lrc_frame.h"

namespace {

using u8 = std::uint8_t;

constexpr u8 EOT = 0x04, ENQ = 0x05, ACK = 0x06, DLE = 0x10, NAK = 0x15, CR = 0x0D;
constexpr std::size_t TEXT_MAX = 512;

class CzechTerminal : public TerminalProtocol {
 public:
  CzechTerminal() {
    ack_wait_ms = 2000;
    sends = 3;
  }

  TerminalInput Feed(u8 b, SimBytes& message) override {
    bool outside = false;
    const TerminalInput framed = frames_.Feed(b, message, outside);
    if (!outside) return framed;
    const u8 before = last_;
    last_ = b;
    tail_ += static_cast<char>(b);
    if (tail_.size() > 4) tail_.erase(0, tail_.size() - 4);
    if (b == CR && tail_ == "B1D\r") {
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
    return LrcFrames::Frame(m, bad_check);
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    request_.assign(m.begin(), m.end());
    if (long_ > 0) {
      SimBytes big(long_, 'x');
      big[0] = 'M';
      sim.Write(Frame(big, false));
      long_ = 0;
    }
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

  std::string Control(TerminalSim&, const std::string& cmd, const std::string& arg) override {
    if (cmd == "mute") {
      mute_ = true;
      return "ok";
    }
    if (cmd == "long") {
      try {
        const long n = std::stol(arg);
        if (n < 1 || n > 100000) return "error: long <bytes>";
        long_ = static_cast<std::size_t>(n);
        return "ok";
      } catch (...) {
        return "error: long <bytes>";
      }
    }
    return "";
  }

  std::string State() const override {
    return "request=" + request_ + "\nwakes=" + std::to_string(wakes_) +
           "\nends=" + std::to_string(ends_) + "\n";
  }

 private:
  LrcFrames frames_{TEXT_MAX};
  bool wake_ = false, mute_ = false;
  std::size_t long_ = 0;
  u8 last_ = 0;
  std::string tail_, request_;
  int wakes_ = 0, ends_ = 0;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeCzechTerminal() {
  return std::make_unique<CzechTerminal>();
}
