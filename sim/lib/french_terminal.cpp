// The French card terminal (register types 11 and 12), played on the terminal-simulator
// framework.
//
// fr: the register's ENQ is answered by ACK; its record (STX, 26 characters, ETX and the XOR
// of the characters and ETX) is taken with ACK (NAK for a wrong check). After the register's
// EOT the terminal answers the same way: ENQ (again every second until the register's ACK),
// its record "01" and the result character ('0' approved, or the last digit of the code of
// `decline`; '1' approves on type 12 only) framed alike and sent again after a NAK, then EOT.
// State lines: request (the characters of the register's last record), enqs (the register's
// ENQs received).
#include "sim/lib/french_terminal.h"

#include <chrono>
#include <string>

#include "sim/lib/lrc_frame.h"

namespace {

using u8 = std::uint8_t;

constexpr u8 EOT = 0x04, ENQ = 0x05, ACK = 0x06, NAK = 0x15;
constexpr std::size_t TEXT_MAX = 512;
constexpr long long ENQ_AGAIN_MS = 1000;

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class FrenchTerminal : public TerminalProtocol {
 public:
  FrenchTerminal() {
    ack_wait_ms = 1000;
    sends = 3;
  }

  TerminalInput Feed(u8 b, SimBytes& message) override {
    bool outside = false;
    const TerminalInput framed = frames_.Feed(b, message, outside);
    if (!outside) return framed;
    switch (b) {
      case ENQ:
        enq_ = true;
        ++enqs_;
        break;
      case EOT:
        if (phase_ == Phase::Taken) phase_ = Phase::AnswerDue;
        break;
      case ACK:
        if (phase_ != Phase::EnqSent) return TerminalInput::Ack;
        phase_ = Phase::Answer;
        break;
      case NAK:
        return TerminalInput::Nak;
      default:
        break;
    }
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& m, bool bad_check) const override {
    return LrcFrames::Frame(m, bad_check);
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    request_.assign(m.begin(), m.end());
    result_ = static_cast<u8>('0' + sim.decline() % 10);
    phase_ = Phase::Taken;
  }

  void Idle(TerminalSim& sim) override {
    if (enq_) {
      enq_ = false;
      sim.Write({ACK});
    }
    switch (phase_) {
      case Phase::AnswerDue:
        sim.Write({ENQ});
        enq_at_ = now_ms();
        phase_ = Phase::EnqSent;
        break;
      case Phase::EnqSent:
        if (now_ms() - enq_at_ >= ENQ_AGAIN_MS) phase_ = Phase::AnswerDue;
        break;
      case Phase::Answer:
        sim.Queue({'0', '1', result_}, false);
        phase_ = Phase::Sent;
        break;
      case Phase::Sent:  // acknowledged, or given up after its sends
        sim.Write({EOT});
        phase_ = Phase::Idle;
        break;
      default:
        break;
    }
  }

  std::string State() const override {
    return "request=" + request_ + "\nenqs=" + std::to_string(enqs_) + "\n";
  }

 private:
  enum class Phase { Idle, Taken, AnswerDue, EnqSent, Answer, Sent };

  LrcFrames frames_{TEXT_MAX};
  bool enq_ = false;
  Phase phase_ = Phase::Idle;
  long long enq_at_ = 0;
  u8 result_ = '0';
  int enqs_ = 0;
  std::string request_;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeFrenchTerminal() {
  return std::make_unique<FrenchTerminal>();
}
