// The PIN pad of the US types, played on the terminal-simulator framework.
//
// Frames both ways: STX, text, ETX, the XOR of the text and ETX; each taken with ACK or
// refused with NAK; the register gives up a frame of the pad with EOT. The register's texts:
//   Q1            card read: answered "81." and the track once a card is there (`card`)
//   700...        PIN request (card number, FS, 'D', amount): answered with the PIN once one
//                 is there (`pin`): "73." five zeros, the key serial number and the PIN block
//                 (after `pin71`: "710", the key serial number and the PIN block)
//   72, Q2, Z2... taken (ACK), not answered
// Its own verbs:
//   card <track>          the card swiped: answers the card read waiting or the next one
//   pin <ksn> <block>     the PIN entered: answers the PIN request waiting or the next one
//   pin71 <ksn> <block>   the same in the answer form of the types other than 103
// State lines: commands (every text so far, "|" between them, FS shown as "<FS>" and 0x1A as
// "<SUB>"), last (the last text), eots (how often the register gave up a frame).
#include "sim/lib/pinpad_terminal.h"

#include <string>

#include "sim/lib/lrc_frame.h"

namespace {

constexpr std::uint8_t EOT = 0x04, FS = 0x1C, SUB = 0x1A;
constexpr std::size_t MESSAGE_MAX = 512;

std::string shown(const SimBytes& m) {
  std::string s;
  for (std::uint8_t b : m) {
    if (b == FS)
      s += "<FS>";
    else if (b == SUB)
      s += "<SUB>";
    else
      s += static_cast<char>(b);
  }
  return s;
}

class PinPad : public TerminalProtocol {
 public:
  PinPad() { ack_wait_ms = 3000; }

  TerminalInput Feed(std::uint8_t b, SimBytes& message) override {
    int other = -1;
    const TerminalInput input = frames_.FeedAcked(b, message, other);
    if (other == EOT) ++eots_;
    return input;
  }

  SimBytes Frame(const SimBytes& m, bool bad_check) const override {
    return LrcFrames::Frame(m, bad_check);
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    last_ = shown(m);
    commands_ += (commands_.empty() ? "" : "|") + last_;
    const std::string text(m.begin(), m.end());
    if (text == "Q1") {
      card_wanted_ = true;
    } else if (text.rfind("700", 0) == 0) {
      pin_wanted_ = true;
    } else if (text == "72" || text == "Q2") {
      // The transaction ends: nothing is waited for any more.
      card_wanted_ = pin_wanted_ = false;
    }
    answer(sim);
  }

  std::string Control(TerminalSim& sim, const std::string& cmd, const std::string& arg) override {
    if (cmd == "card") {
      if (arg.empty()) return "error: card <track>";
      card_ = arg;
      answer(sim);
      return "ok";
    }
    if (cmd == "pin" || cmd == "pin71") {
      const std::size_t sp = arg.find(' ');
      if (sp == std::string::npos || sp == 0 || sp + 1 >= arg.size())
        return "error: " + cmd + " <ksn> <block>";
      pin_ = (cmd == "pin" ? "73.00000" : "710") + arg.substr(0, sp) + arg.substr(sp + 1);
      answer(sim);
      return "ok";
    }
    return "";
  }

  std::string State() const override {
    return "commands=" + commands_ + "\nlast=" + last_ + "\neots=" + std::to_string(eots_) + "\n";
  }

 private:
  // What the register waits for and the pad has goes out (each card and PIN once).
  void answer(TerminalSim& sim) {
    if (card_wanted_ && !card_.empty()) {
      queue(sim, "81." + card_);
      card_.clear();
      card_wanted_ = false;
    }
    if (pin_wanted_ && !pin_.empty()) {
      queue(sim, pin_);
      pin_.clear();
      pin_wanted_ = false;
    }
  }
  static void queue(TerminalSim& sim, const std::string& text) {
    sim.Queue(SimBytes(text.begin(), text.end()), false);
  }

  LrcFrames frames_{MESSAGE_MAX};
  std::string commands_, last_, card_, pin_;
  bool card_wanted_ = false, pin_wanted_ = false;
  unsigned long eots_ = 0;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakePinPad() {
  return std::make_unique<PinPad>();
}
