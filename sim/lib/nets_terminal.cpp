// The payment terminal of register types 41-44, played on the terminal-simulator framework.
//
// Frames both ways: STX, the message length as four BCD digits in two bytes, the message,
// ETX, the XOR of every byte after STX up to and including ETX; each taken with ACK or
// refused with NAK. A frame whose length digits are no BCD digits is refused as a wrong
// check. The register's request is answered with its own 17-character header whose
// characters 14-15 carry the response code ("00", or the code of `code`, or of `decline <n>`
// as two digits) and a closing FS. Its own verbs:
//   code <cc>    the answers carry response code cc ("code 00" approves again)
//   topup        the answers announce a top-up ("24" at 12-13 and a field "H6" 000100);
//                "topup off" ends it
// State lines: request (the last request's header, 17 characters), request_size.
#include "sim/lib/nets_terminal.h"

#include <string>

#include "common/checksum.h"

namespace {

constexpr std::uint8_t STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15, FS = 0x1C;
constexpr std::size_t MESSAGE_MAX = 10000, HEADER = 17;

class NetsTerminal : public TerminalProtocol {
 public:
  NetsTerminal() { ack_wait_ms = 2000; }

  TerminalInput Feed(std::uint8_t b, SimBytes& message) override {
    switch (rx_) {
      case IDLE:
        if (b == STX) {
          message.clear();
          lrc_ = 0;
          rx_ = LENGTH_HIGH;
        }
        if (b == ACK) return TerminalInput::Ack;
        if (b == NAK) return TerminalInput::Nak;
        return TerminalInput::None;
      case LENGTH_HIGH:
        lrc_ ^= b;
        high_ = b;
        rx_ = LENGTH_LOW;
        return TerminalInput::None;
      case LENGTH_LOW: {
        lrc_ ^= b;
        digits_ok_ = true;
        for (std::uint8_t v : {high_, b})
          if ((v >> 4) > 9 || (v & 0x0F) > 9) digits_ok_ = false;
        left_ = (high_ >> 4) * 1000u + (high_ & 0x0F) * 100u + (b >> 4) * 10u + (b & 0x0F);
        rx_ = left_ == 0 ? END : TEXT;
        return TerminalInput::None;
      }
      case TEXT:
        lrc_ ^= b;
        if (message.size() < MESSAGE_MAX) message.push_back(b);
        if (--left_ == 0) rx_ = END;
        return TerminalInput::None;
      case END:
        lrc_ ^= b;
        rx_ = b == ETX ? CHECK : IDLE;
        return b == ETX ? TerminalInput::None : TerminalInput::BadCheck;
      case CHECK:
        rx_ = IDLE;
        return b == lrc_ && digits_ok_ ? TerminalInput::Message : TerminalInput::BadCheck;
    }
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& m, bool bad_check) const override {
    const std::size_t n = m.size();
    SimBytes f;
    f.reserve(n + 5);
    f.push_back(STX);
    f.push_back(static_cast<std::uint8_t>(n / 1000 << 4 | n / 100 % 10));
    f.push_back(static_cast<std::uint8_t>(n / 10 % 10 << 4 | n % 10));
    for (std::uint8_t b : m) f.push_back(b);
    f.push_back(ETX);
    const std::uint8_t x = XorOf(f.data() + 1, f.size() - 1);
    f.push_back(bad_check ? static_cast<std::uint8_t>(x ^ 0xFF) : x);
    return f;
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    if (m.size() < HEADER) return;
    request_.assign(m.begin(), m.begin() + HEADER);
    request_size_ = m.size();
    std::string a = request_;
    std::string code = code_;
    if (sim.decline() != 0) {
      const int c = sim.decline() % 100;
      code = {static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10)};
    }
    a.replace(14, 2, code);
    SimBytes answer(a.begin(), a.end());
    if (topup_) {
      answer[12] = '2';
      answer[13] = '4';
      const std::string h6 = "H6";
      answer.push_back(FS);
      answer.insert(answer.end(), h6.begin(), h6.end());
      answer.push_back(0x00);
      answer.push_back(0x06);
      const std::string value = "000100";
      answer.insert(answer.end(), value.begin(), value.end());
    }
    answer.push_back(FS);
    sim.Queue(answer, false);
  }

  std::string Control(TerminalSim&, const std::string& cmd, const std::string& arg) override {
    if (cmd == "code" && arg.size() == 2) {
      code_ = arg;
      return "ok";
    }
    if (cmd == "topup") {
      topup_ = arg != "off";
      return "ok";
    }
    return "";
  }

  std::string State() const override {
    return "request=" + request_ + "\nrequest_size=" + std::to_string(request_size_) + "\n";
  }

 private:
  enum { IDLE, LENGTH_HIGH, LENGTH_LOW, TEXT, END, CHECK } rx_ = IDLE;
  std::uint8_t lrc_ = 0, high_ = 0;
  std::size_t left_ = 0;
  bool digits_ok_ = true, topup_ = false;
  std::string request_, code_ = "00";
  std::size_t request_size_ = 0;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeNetsTerminal() {
  return std::make_unique<NetsTerminal>();
}
