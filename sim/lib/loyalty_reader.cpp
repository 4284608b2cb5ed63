// A loyalty card reader (the register's loyalty port, P160), played on the
// terminal-simulator framework.
//
// Frames, both ways: STX, the text, ETX, a check byte. The register's check is the XOR of its
// text; the reader's the XOR of STX and its text. The register asks with a text of 16 digits
// (the sale total in the last 8); the reader answers "100" and the 8 digits of the total when
// it approves, or the code set by "decline" as three digits ("051"). Its state lines:
// request (the last request's text), requests (how many came).
#include "sim/lib/loyalty_reader.h"

#include <cstdio>
#include <string>

#include "common/checksum.h"

namespace {

constexpr std::uint8_t STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15;
constexpr std::size_t TEXT_MAX = 64;
constexpr std::size_t TOTAL_DIGITS = 8;

class LoyaltyReader : public TerminalProtocol {
  enum class Step { Idle, Text, Check };

 public:
  LoyaltyReader() { ack_wait_ms = 1000; }

  TerminalInput Feed(std::uint8_t byte, SimBytes& message) override {
    switch (state_) {
      case Step::Idle:
        if (byte == ACK) return TerminalInput::Ack;
        if (byte == NAK) return TerminalInput::Nak;
        if (byte == STX) {
          text_.clear();
          state_ = Step::Text;
        }
        return TerminalInput::None;
      case Step::Text:
        if (byte == ETX) {
          state_ = Step::Check;
        } else if (byte == STX || text_.size() == TEXT_MAX) {
          text_.clear();
          state_ = byte == STX ? Step::Text : Step::Idle;
        } else {
          text_.push_back(byte);
        }
        return TerminalInput::None;
      case Step::Check: {
        state_ = Step::Idle;
        message = text_;
        return XorOf(text_.data(), text_.size()) == byte ? TerminalInput::Message : TerminalInput::BadCheck;
      }
    }
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& message, bool bad_check) const override {
    SimBytes f;
    f.reserve(message.size() + 3);
    f.push_back(STX);
    for (const std::uint8_t b : message) f.push_back(b);
    const std::uint8_t x = XorOf(message.data(), message.size(), STX);
    f.push_back(ETX);
    f.push_back(static_cast<std::uint8_t>(bad_check ? x ^ 0xFF : x));
    return f;
  }

  void Serve(TerminalSim& sim, const SimBytes& message) override {
    request_.assign(message.begin(), message.end());
    ++requests_;
    std::string answer;
    if (sim.decline() != 0) {
      char code[4];
      std::snprintf(code, sizeof code, "%03d", sim.decline());
      answer = code;
    } else {
      answer =
          "100" + (request_.size() >= TOTAL_DIGITS ? request_.substr(request_.size() - TOTAL_DIGITS)
                                                   : std::string());
    }
    sim.Queue(SimBytes(answer.begin(), answer.end()), false);
  }

  std::string State() const override {
    return "request=" + request_ + "\nrequests=" + std::to_string(requests_) + "\n";
  }

 private:
  Step state_ = Step::Idle;
  SimBytes text_;
  std::string request_;
  unsigned long requests_ = 0;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeLoyaltyReader() {
  return std::make_unique<LoyaltyReader>();
}
