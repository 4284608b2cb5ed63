// The payment terminal of register types 111-113, played on the terminal-simulator framework.
//
// Frames both ways: STX, text, ETX, the XOR of the text and ETX; each taken with ACK or
// refused with NAK. The register's request ('T', its transaction letter, the sequence
// number, three 12-digit amounts) is answered by a display message "DPRESENT CARD" and the
// result "T00APPROVED" (after `decline <n>`: "T" and n as two digits, "DECLINED"). For a
// sale marked 'P' (the newer message set) each display message waits for the register's
// acknowledgement "D00". Its own verb:
//   after <text>     a display message with the text follows the result (type 113 listens
//                    for it); "after" alone: none (the start)
// State lines: request (the text of the last request), display_acks (the register's "D00"
// messages).
#include "sim/lib/tyro_terminal.h"

#include <string>

#include "common/checksum.h"

namespace {

constexpr std::uint8_t STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15;
constexpr std::size_t MESSAGE_MAX = 256;

SimBytes text(const std::string& s) {
  return SimBytes(s.begin(), s.end());
}

class TyroTerminal : public TerminalProtocol {
 public:
  TyroTerminal() { ack_wait_ms = 2000; }

  TerminalInput Feed(std::uint8_t b, SimBytes& message) override {
    switch (rx_) {
      case IDLE:
        if (b == STX) {
          message.clear();
          lrc_ = 0;
          rx_ = TEXT;
        }
        if (b == ACK) return TerminalInput::Ack;
        if (b == NAK) return TerminalInput::Nak;
        return TerminalInput::None;
      case TEXT:
        lrc_ ^= b;
        if (b == ETX) {
          rx_ = CHECK;
        } else if (message.size() < MESSAGE_MAX) {
          message.push_back(b);
        }
        return TerminalInput::None;
      case CHECK:
        rx_ = IDLE;
        return b == lrc_ ? TerminalInput::Message : TerminalInput::BadCheck;
    }
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& m, bool bad_check) const override {
    SimBytes f;
    f.reserve(m.size() + 3);
    f.push_back(STX);
    for (const std::uint8_t b : m) f.push_back(b);
    const std::uint8_t x = XorOf(m.data(), m.size(), ETX);
    f.push_back(ETX);
    f.push_back(bad_check ? static_cast<std::uint8_t>(x ^ 0xFF) : x);
    return f;
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    if (m.empty()) return;
    if (m[0] == 'D') {  // the register took a display message
      ++display_acks_;
      sim.AnswerCame();
      return;
    }
    if (m[0] != 'T' || m.size() < 2) return;
    request_.assign(m.begin(), m.end());
    const bool acknowledged = m[1] == 'P';
    sim.Queue(text("DPRESENT CARD"), acknowledged);
    if (sim.decline() != 0) {
      const int code = sim.decline() % 100;
      sim.Queue(text("T" + std::string(1, static_cast<char>('0' + code / 10)) +
                     static_cast<char>('0' + code % 10) + "DECLINED"),
                false);
    } else {
      sim.Queue(text("T00APPROVED"), false);
    }
    if (!after_.empty()) sim.Queue(text("D" + after_), acknowledged);
  }

  std::string Control(TerminalSim&, const std::string& cmd, const std::string& arg) override {
    if (cmd != "after") return "";
    after_ = arg;
    return "ok";
  }

  std::string State() const override {
    return "request=" + request_ + "\ndisplay_acks=" + std::to_string(display_acks_) + "\n";
  }

 private:
  enum { IDLE, TEXT, CHECK } rx_ = IDLE;
  std::uint8_t lrc_ = 0;
  std::string request_, after_;
  int display_acks_ = 0;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeTyroTerminal() {
  return std::make_unique<TyroTerminal>();
}
