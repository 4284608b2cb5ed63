// The payment terminal of register types 131 and 132, played on the terminal-simulator
// framework.
//
// Frames both ways: STX, text, ETX, the XOR of STX, the text and ETX; each taken with ACK or
// refused with NAK. The register's request ("10", its register number, the amount, two
// blanks, '1' or '5') is answered "20", the register number and "00" (after `decline <n>`:
// n as two digits). Its own verb:
//   register <n>   the answers carry register number n (two digits) instead of the
//                  request's; "register" alone: the request's again
// State lines: request (the text of the last request).
#include "sim/lib/fpos_terminal.h"

#include <string>

#include "sim/lib/lrc_frame.h"

namespace {

constexpr std::uint8_t STX = 0x02;
constexpr std::size_t MESSAGE_MAX = 256;

std::string two_digits(int n) {
  return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

class FposTerminal : public TerminalProtocol {
 public:
  FposTerminal() { ack_wait_ms = 2000; }

  TerminalInput Feed(std::uint8_t b, SimBytes& message) override {
    int other = -1;
    return frames_.FeedAcked(b, message, other);
  }

  SimBytes Frame(const SimBytes& m, bool bad_check) const override {
    return LrcFrames::Frame(m, bad_check, STX);
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    if (m.size() < 4) return;
    request_.assign(m.begin(), m.end());
    const std::string reg = register_ < 0 ? request_.substr(2, 2) : two_digits(register_);
    const std::string a = "20" + reg + (sim.decline() != 0 ? two_digits(sim.decline()) : "00");
    sim.Queue(SimBytes(a.begin(), a.end()), false);
  }

  std::string Control(TerminalSim&, const std::string& cmd, const std::string& arg) override {
    if (cmd != "register") return "";
    register_ = arg.empty() ? -1 : std::stoi(arg);
    return "ok";
  }

  std::string State() const override { return "request=" + request_ + "\n"; }

 private:
  LrcFrames frames_{MESSAGE_MAX, STX};
  std::string request_;
  int register_ = -1;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeFposTerminal() {
  return std::make_unique<FposTerminal>();
}
