// Danish card-payment terminals (register types 71 and 72), played on the terminal-simulator
// framework.
//
// dk71, packets: SOH, number (0-63), length (2 bytes, high first), data, CRC-16/BUYPASS over
// number, length and data (high first), each acknowledged by ACK. The terminal answers every
// message of the register with a response (its code with bit 15 set, 00 02, status 0); for
// a payment (00 05 sale, 00 06 refund) it then leads: a ticket (print commands 1, 0 with the
// text, 2), a display text, and the status 1025 (approved; 1026 after `decline`), each
// waiting for the register's response. Its own verbs:
//   unasked          a message 00 51 goes out while the register is idle
//   repeat           the next packet goes out twice with the same number
//   special 1024     the next payment first reports the special state 1024 and waits for
//                    the register's 00 09 before its status
//   hold             the next payment waits, after its display text, for the register's 00 42
//                    (then status 1030)
// State lines: codes (the codes of the register's messages, in order), answers (the codes of
// its responses), payment (the last payment message), settings (name=value of the settings),
// special (the register's answer to the special state).
//
// dk72, fields: ENQ is taken with ACK; a frame STX, text, ETX, CRC-16/XMODEM over STX..ETX
// (high first) with ACK (NAK for a wrong check); a payment is answered by FS 0 FS (approved),
// FS 1 FS after `decline`, and after `paperend` first FS 3 FS. State line: last (the text of
// the last frame, FS as '|').
#include "sim/lib/danish_terminal.h"

#include <string>
#include <utility>

#include "common/checksum.h"
#include "sim/lib/hex_text.h"

namespace {

constexpr std::uint8_t SOH = 0x01, STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, NAK = 0x15,
                       FS = 0x1C;

std::string code_hex(std::uint16_t code) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
  return HexText(b, 2, "");
}

// The 16-bit check behind a frame, high byte first; a bad check has its low byte inverted.
void add_check(SimBytes& f, std::uint16_t crc, bool bad_check) {
  f.push_back(static_cast<std::uint8_t>(crc >> 8));
  f.push_back(static_cast<std::uint8_t>(crc ^ (bad_check ? 0xFF : 0)));
}

void add_text(SimBytes& m, const std::string& s) {
  m.push_back(static_cast<std::uint8_t>(s.size() >> 8));
  m.push_back(static_cast<std::uint8_t>(s.size()));
  m.insert(m.end(), s.begin(), s.end());
}

class PacketTerminal : public TerminalProtocol {
 public:
  PacketTerminal() {
    ack_wait_ms = 1000;
    sends = 4;
  }

  TerminalInput Feed(std::uint8_t b, SimBytes& message) override {
    switch (rx_) {
      case IDLE:
        if (b == SOH) {
          rx_head_.clear();
          rx_ = HEAD;
        }
        if (b == ACK) return TerminalInput::Ack;
        if (b == NAK) return TerminalInput::Nak;
        return TerminalInput::None;
      case HEAD:
        rx_head_.push_back(b);
        if (rx_head_.size() == 3) {
          rx_left_ = static_cast<std::size_t>(rx_head_[1] << 8 | rx_head_[2]) + 2;
          message.clear();
          rx_ = DATA;
        }
        return TerminalInput::None;
      case DATA:
        message.push_back(b);
        if (--rx_left_ > 0) return TerminalInput::None;
        rx_ = IDLE;
        {
          const std::size_t n = message.size() - 2;
          const std::uint16_t got = static_cast<std::uint16_t>(message[n] << 8 | message[n + 1]);
          message.resize(n);
          const std::uint16_t crc =
              CRC16_BUYPASS.more(CRC16_BUYPASS.of(rx_head_.data(), 3), message.data(), n);
          if (crc != got) return TerminalInput::BadCheck;
          rx_number_ = rx_head_[0] & 0x3F;
          return TerminalInput::Message;
        }
    }
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& m, bool bad_check) const override {
    if (!bad_check) number_ = next_++ % 64;
    SimBytes f = {SOH, static_cast<std::uint8_t>(number_), static_cast<std::uint8_t>(m.size() >> 8),
                  static_cast<std::uint8_t>(m.size())};
    f.insert(f.end(), m.begin(), m.end());
    add_check(f, CRC16_BUYPASS.of(f.data() + 1, f.size() - 1), bad_check);
    if (repeat_ && !bad_check) {
      repeat_ = false;
      const SimBytes once = f;
      f.insert(f.end(), once.begin(), once.end());
    }
    return f;
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    if (m.size() < 2) return;
    if (rx_number_ == last_number_) {  // the register sent it again: taken already
      sim.Note("< again, packet " + std::to_string(rx_number_));
      return;
    }
    last_number_ = rx_number_;
    const std::uint16_t code = static_cast<std::uint16_t>(m[0] << 8 | m[1]);
    if ((code & 0x8000) != 0) {
      answers_ += (answers_.empty() ? "" : " ") + code_hex(code);
      sim.AnswerCame();
      return;
    }
    codes_ += (codes_.empty() ? "" : " ") + code_hex(code);
    respond(sim, code);
    switch (code) {
      case 0x0005:
      case 0x0006:
        payment_ = HexText(m.data(), m.size(), " ");
        payment(sim);
        break;
      case 0x0012:
        setting(m);
        break;
      case 0x0009:  // the register's answer to the special state
      case 0x0050:
        special_answer_ = HexText(m.data(), m.size(), " ");
        status(sim, sim.decline() != 0 ? 1026 : 1025);
        break;
      case 0x0042:
        if (held_) {
          held_ = false;
          status(sim, 1030);
        }
        break;
      default:
        break;
    }
  }

  std::string Control(TerminalSim& sim, const std::string& cmd, const std::string& arg) override {
    if (cmd == "unasked") {
      sim.Queue({0x00, 0x51, 0x00, 0x00}, true);
      return "ok";
    }
    if (cmd == "repeat") {
      repeat_ = true;
      return "ok";
    }
    if (cmd == "special") {
      if (arg != "1024") return "error: special 1024";
      special_ = true;
      return "ok";
    }
    if (cmd == "hold") {
      hold_ = true;
      return "ok";
    }
    return "";
  }

  std::string State() const override {
    return "codes=" + codes_ + "\nanswers=" + answers_ + "\npayment=" + payment_ +
           "\nsettings=" + settings_ + "\nspecial=" + special_answer_ + "\n";
  }

 private:
  static void respond(TerminalSim& sim, std::uint16_t code) {
    sim.Queue({static_cast<std::uint8_t>((code | 0x8000) >> 8), static_cast<std::uint8_t>(code),
               0x00, 0x02, 0x00, 0x00},
              false);
  }
  static void print(TerminalSim& sim, std::uint8_t command, const std::string& text) {
    SimBytes m = {0x00, 0x3F, 0x00, 0x00, command, 0x00};
    if (command == 0) add_text(m, text);
    m[3] = static_cast<std::uint8_t>(m.size() - 4);
    sim.Queue(std::move(m), true);
  }
  static void status(TerminalSim& sim, std::uint16_t value) {
    SimBytes m = {0x00,
                  0x3E,
                  0x00,
                  0x00,
                  static_cast<std::uint8_t>(value >> 8),
                  static_cast<std::uint8_t>(value)};
    add_text(m, value == 1025 ? "Approved" : "Declined");
    sim.Queue(std::move(m), true);
  }

  void payment(TerminalSim& sim) {
    const bool declined = sim.decline() != 0;
    print(sim, 1, "");
    print(sim, 0,
          std::string("DK CARD TERMINAL\nCARD PAYMENT\n") + (declined ? "DECLINED" : "APPROVED") +
              "\n");
    print(sim, 2, "");
    SimBytes display = {0x00, 0x41};
    add_text(display, "Insert card");
    sim.Queue(std::move(display), true);
    if (special_) {
      special_ = false;
      status(sim, 1024);
      return;
    }
    if (hold_) {
      hold_ = false;
      held_ = true;
      return;
    }
    status(sim, declined ? 1026 : 1025);
  }

  void setting(const SimBytes& m) {
    // 00 12, 00, name length (with its NUL), name, NUL, value length, value.
    if (m.size() < 4) return;
    const std::size_t name_end = 4 + m[3];
    if (name_end >= m.size() || m[3] == 0) return;
    const std::string name(m.begin() + 4, m.begin() + static_cast<long>(name_end) - 1);
    const std::size_t value_size = m[name_end];
    if (name_end + 1 + value_size > m.size()) return;
    settings_ += (settings_.empty() ? "" : " ") + name + "=" +
                 HexText(m.data() + name_end + 1, value_size, "");
  }

  enum { IDLE, HEAD, DATA } rx_ = IDLE;
  SimBytes rx_head_;
  std::size_t rx_left_ = 0;
  int rx_number_ = -1, last_number_ = -1;
  mutable int next_ = 0, number_ = 0;
  mutable bool repeat_ = false;
  bool special_ = false, hold_ = false, held_ = false;
  std::string codes_, answers_, payment_, settings_, special_answer_;
};

class FieldTerminal : public TerminalProtocol {
 public:
  FieldTerminal() {
    ack_wait_ms = 2000;
    sends = 3;
  }

  TerminalInput Feed(std::uint8_t b, SimBytes& message) override {
    switch (rx_) {
      case IDLE:
        if (b == ENQ) {
          message = {ENQ};
          return TerminalInput::Message;
        }
        if (b == STX) {
          message.clear();
          rx_ = TEXT;
        }
        if (b == ACK) return TerminalInput::Ack;
        if (b == NAK) return TerminalInput::Nak;
        return TerminalInput::None;
      case TEXT:
        if (b == ETX)
          rx_ = CHECK_HIGH;
        else
          message.push_back(b);
        return TerminalInput::None;
      case CHECK_HIGH:
        rx_check_ = static_cast<std::uint16_t>(b << 8);
        rx_ = CHECK_LOW;
        return TerminalInput::None;
      case CHECK_LOW:
        rx_ = IDLE;
        return static_cast<std::uint16_t>(rx_check_ | b) == check(message)
                   ? TerminalInput::Message
                   : TerminalInput::BadCheck;
    }
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& text, bool bad_check) const override {
    SimBytes f = {STX};
    f.insert(f.end(), text.begin(), text.end());
    f.push_back(ETX);
    add_check(f, check(text), bad_check);
    return f;
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    if (m.size() == 1 && m[0] == ENQ) return;
    last_.clear();
    for (std::uint8_t b : m) last_ += b == FS ? '|' : static_cast<char>(b);
    if (paperend_) {
      paperend_ = false;
      sim.Queue({FS, '3', FS}, false);
    }
    sim.Queue({FS, static_cast<std::uint8_t>(sim.decline() != 0 ? '1' : '0'), FS}, false);
  }

  std::string Control(TerminalSim&, const std::string& cmd, const std::string&) override {
    if (cmd == "paperend") {
      paperend_ = true;
      return "ok";
    }
    return "";
  }

  std::string State() const override { return "last=" + last_ + "\n"; }

 private:
  static std::uint16_t check(const SimBytes& text) {
    std::uint16_t crc = CRC16_XMODEM.more(CRC16_XMODEM.empty(), STX);
    crc = CRC16_XMODEM.more(crc, text.data(), text.size());
    return CRC16_XMODEM.more(crc, ETX);
  }

  enum { IDLE, TEXT, CHECK_HIGH, CHECK_LOW } rx_ = IDLE;
  std::uint16_t rx_check_ = 0;
  bool paperend_ = false;
  std::string last_;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeDanishPacketTerminal() {
  return std::make_unique<PacketTerminal>();
}
std::unique_ptr<TerminalProtocol> MakeDanishFieldTerminal() {
  return std::make_unique<FieldTerminal>();
}
