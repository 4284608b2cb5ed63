// The BA payment terminal of register types 21-30, 73 and 82, played on the terminal-simulator
// framework.
//
// Frames both ways: DLE STX, the text with each DLE doubled, DLE ETX, the XOR of the text
// with 0x13; each taken with ACK (the register ends with EOT) or refused with NAK. The
// register's payment request 'Q' is answered by a display text "A0  PRESENT CARD", a receipt
// text "B   BA TERMINAL" LF "KR]NE 12,50" LF, SO FF, and the result "D !" (approved; "D 0"
// after `decline`), each waiting for the register's answer ("[00]"). An administration
// request 'S' is answered by "D !" alone; the cancel ('S' with function 12) by "D 0". Its own
// verbs:
//   identify         the next payment first asks the register's identification ('`')
//   hold             the next payment waits after its display text until the cancel comes
// State lines: request (the last request, FS as '|'), cancels (the cancels received),
// device (the register's identification), answers (its "[00]" answers).
#include "sim/lib/ba_terminal.h"

#include <string>

#include "common/checksum.h"

namespace {

constexpr std::uint8_t DLE = 0x10, STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15, FS = 0x1C,
                       SO = 0x0E, FF = 0x0C;
constexpr std::size_t MESSAGE_MAX = 512;

SimBytes text(const std::string& s) {
  return SimBytes(s.begin(), s.end());
}

class BaTerminal : public TerminalProtocol {
 public:
  BaTerminal() {
    ack_wait_ms = 1000;
    sends = 4;
  }

  TerminalInput Feed(std::uint8_t b, SimBytes& message) override {
    switch (rx_) {
      case IDLE:
        if (b == DLE) rx_ = START;
        if (b == ACK) return TerminalInput::Ack;
        if (b == NAK) return TerminalInput::Nak;
        return TerminalInput::None;
      case START:
        rx_ = b == STX ? TEXT : IDLE;
        message.clear();
        lrc_ = 0;
        return TerminalInput::None;
      case TEXT:
        if (b == DLE) {
          rx_ = ESCAPED;
          return TerminalInput::None;
        }
        break;
      case ESCAPED:
        if (b == ETX) {
          rx_ = CHECK;
          return TerminalInput::None;
        }
        rx_ = TEXT;
        if (b != DLE) {  // broken: start again
          rx_ = IDLE;
          return TerminalInput::None;
        }
        break;
      case CHECK:
        rx_ = IDLE;
        return b == (lrc_ ^ ETX ^ DLE) ? TerminalInput::Message : TerminalInput::BadCheck;
    }
    lrc_ ^= b;
    if (message.size() < MESSAGE_MAX) message.push_back(b);
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& m, bool bad_check) const override {
    SimBytes f = {DLE, STX};
    const std::uint8_t x = XorOf(m.data(), m.size(), ETX ^ DLE);
    for (std::uint8_t b : m) {
      f.push_back(b);
      if (b == DLE) f.push_back(DLE);
    }
    f.push_back(DLE);
    f.push_back(ETX);
    f.push_back(bad_check ? static_cast<std::uint8_t>(x ^ 0xFF) : x);
    return f;
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    if (m.empty()) return;
    std::string shown;
    for (std::uint8_t b : m) shown += b == FS ? '|' : static_cast<char>(b);
    switch (m[0]) {
      case '[':  // the register's answer
        ++answers_;
        sim.AnswerCame();
        return;
      case 'a':  // its identification
        device_ = shown;
        sim.AnswerCame();
        return;
      case 'Q':
        request_ = shown;
        if (identify_) {
          identify_ = false;
          sim.Queue(text("`"), true);
        }
        sim.Queue(text("A0  PRESENT CARD"), true);
        if (hold_) {
          hold_ = false;
          return;
        }
        sim.Queue(text_plus(text("B   BA TERMINAL\nKR]NE 12,50\n"), {SO, FF}), true);
        sim.Queue(text(sim.decline() != 0 ? "D 0" : "D !"), true);
        return;
      case 'S':
        if (m.size() >= 27 && m[25] == '1' && m[26] == '2') {
          ++cancels_;
          sim.Queue(text("D 0"), true);
          return;
        }
        request_ = shown;
        sim.Queue(text(sim.decline() != 0 ? "D 0" : "D !"), true);
        return;
      default:
        return;
    }
  }

  std::string Control(TerminalSim&, const std::string& cmd, const std::string&) override {
    if (cmd == "identify") {
      identify_ = true;
      return "ok";
    }
    if (cmd == "hold") {
      hold_ = true;
      return "ok";
    }
    return "";
  }

  std::string State() const override {
    return "request=" + request_ + "\ncancels=" + std::to_string(cancels_) + "\ndevice=" + device_ +
           "\nanswers=" + std::to_string(answers_) + "\n";
  }

 private:
  static SimBytes text_plus(SimBytes a, const SimBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  enum { IDLE, START, TEXT, ESCAPED, CHECK } rx_ = IDLE;
  std::uint8_t lrc_ = 0;
  std::string request_, device_;
  int cancels_ = 0, answers_ = 0;
  bool identify_ = false, hold_ = false;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeBaTerminal() {
  return std::make_unique<BaTerminal>();
}
