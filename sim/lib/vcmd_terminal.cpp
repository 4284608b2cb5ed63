// The V-command payment terminal of register types 54, 58 and 59, played on the
// terminal-simulator framework.
//
// Frames both ways: STX, the sender's sequence byte, the message with a DLE before each of
// its bytes 02, 03 and 10, ETX, the CRC-16/ARC of the sequence byte, the message as sent and
// ETX (low byte first). A good frame is taken with ACK and its sequence byte, a bad one
// refused with NAK. The register's messages and the terminal's answers:
//   VS (58, 59) / VY (54)  PS / PY with the state: busy after `busy`; PY the card (byte 18
//                          '3', its balance in 27-31, its number in 40-49)
//   VD the debit           a CI with "PIN" text (58, 59), then the final answer PD with the
//                          amount, the terminal's code and (58, 59) its receipt text
//   VC the cancel          during a payment: a PD refusing it (code 0C00); else the last
//                          receipt's PD
//   VM the menu            a CI with the menu's text, then a P frame ending it
// Its own verbs:
//   card <number> <balance>  a card is present (type 54); nocard: none (the start)
//   busy [0|1]               the state reports the terminal busy
//   brand <n>                the receipt's card block names brand n (0: none, the start)
//   copies <n>               the receipt asks for n copies (0: the field left out)
//   amount <n>               the PD reports n in place of the amount asked ("amount": as asked)
//   decline <hex>            the PD carries this code (0: approved); `approve` does not end it
//   hold [0|1]               after the debit nothing more comes until the register's cancel
//   event                    a terminal event PE goes out
// State lines: commands (the letters of the register's messages, one after the other),
// amount (the last debit's), clerk (type 58's), cancels, balance.
#include "sim/lib/vcmd_terminal.h"

#include <cstdio>
#include <string>

#include "common/checksum.h"

namespace {

constexpr std::uint8_t STX = 0x02, ETX = 0x03, DLE = 0x10, ACK = 0x06, NAK = 0x15;
constexpr std::size_t RAW_MAX = 8192;
constexpr std::uint16_t CANCELLED = 0x0C00;

// CRC-16/ARC, one byte more.
std::uint16_t update_crc(std::uint16_t crc, std::uint8_t b) {
  return CRC16_ARC.more(crc, b);
}

void put_len(SimBytes& m, std::size_t n) {
  m.push_back(static_cast<std::uint8_t>((n / 1000 % 10) << 4 | (n / 100 % 10)));
  m.push_back(static_cast<std::uint8_t>((n / 10 % 10) << 4 | (n % 10)));
}

void put_digits(SimBytes& m, std::size_t at, unsigned long long v, int count) {
  for (int i = count - 1; i >= 0; --i) {
    m[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('0' + v % 10);
    v /= 10;
  }
}

class VcmdTerminal : public TerminalProtocol {
 public:
  VcmdTerminal() {
    ack_wait_ms = 1000;
    sends = 4;
  }

  TerminalInput Feed(std::uint8_t b, SimBytes& message) override {
    switch (rx_) {
      case IDLE:
        if (skip_sequence_) {  // the sequence byte after the register's ACK
          skip_sequence_ = false;
          return TerminalInput::None;
        }
        if (b == STX) {
          raw_.clear();
          rx_ = SEQUENCE;
        }
        if (b == ACK) {
          skip_sequence_ = true;
          return TerminalInput::Ack;
        }
        if (b == NAK) return TerminalInput::Nak;
        return TerminalInput::None;
      case SEQUENCE:
        raw_.push_back(b);
        after_dle_ = false;
        rx_ = DATA;
        return TerminalInput::None;
      case DATA:
        raw_.push_back(b);
        if (raw_.size() > RAW_MAX) rx_ = IDLE;
        if (b == ETX && !after_dle_) rx_ = CRC_LOW;
        after_dle_ = b == DLE && !after_dle_;
        return TerminalInput::None;
      case CRC_LOW:
        crc_low_ = b;
        rx_ = CRC_HIGH;
        return TerminalInput::None;
      case CRC_HIGH: {
        rx_ = IDLE;
        std::uint16_t crc = 0;
        for (std::uint8_t c : raw_) crc = update_crc(crc, c);
        message.clear();
        for (std::size_t i = 1; i + 1 < raw_.size(); ++i) {
          if (raw_[i] == DLE && i + 2 < raw_.size()) ++i;
          message.push_back(raw_[i]);
        }
        in_sequence_ = raw_[0];
        return crc == (crc_low_ | b << 8) ? TerminalInput::Message : TerminalInput::BadCheck;
      }
    }
    return TerminalInput::None;
  }

  SimBytes AckBytes() const override { return {ACK, in_sequence_}; }

  SimBytes Frame(const SimBytes& m, bool bad_check) const override {
    const std::uint8_t sequence = out_sequence_++;
    SimBytes f = {STX, sequence};
    std::uint16_t crc = update_crc(0, sequence);
    const auto put = [&f, &crc](std::uint8_t b) {
      f.push_back(b);
      crc = update_crc(crc, b);
    };
    for (std::uint8_t b : m) {
      if (b == STX || b == ETX || b == DLE) put(DLE);
      put(b);
    }
    put(ETX);
    if (bad_check) crc ^= 0xFFFF;
    f.push_back(static_cast<std::uint8_t>(crc));
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    return f;
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    if (m.size() < 4 || m[2] != 'V') return;
    version_ = m[1];
    commands_ += (commands_.empty() ? "V" : " V") + std::string(1, static_cast<char>(m[3]));
    switch (m[3]) {
      case 'S':
        extended_ = true;
        sim.Queue(state(false), false);
        break;
      case 'Y':
        extended_ = false;
        sim.Queue(state(true), false);
        break;
      case 'D': {
        const bool long_debit = m.size() >= 68;
        const std::size_t at = long_debit ? 28 : 12;
        if (m.size() < at + 3) return;
        amount_ = static_cast<unsigned long>(m[at]) << 16 | m[at + 1] << 8 | m[at + 2];
        if (long_debit)
          clerk_ = (m[66] >> 4) * 1000 + (m[66] & 15) * 100 + (m[67] >> 4) * 10 + (m[67] & 15);
        paying_ = true;
        if (extended_) sim.Queue(card_info("PIN INVOEREN\nBEDRAG " + money(amount_)), false);
        if (hold_) return;
        paying_ = false;
        const unsigned long reported =
            amount_override_ >= 0 ? static_cast<unsigned long>(amount_override_) : amount_;
        if (code_ == 0 && has_card_ && balance_ >= amount_) balance_ -= amount_;
        sim.Queue(final_answer(reported, code_), false);
        break;
      }
      case 'C':
        ++cancels_;
        if (paying_) {
          paying_ = false;
          sim.Queue(final_answer(0, CANCELLED), false);
        } else {
          sim.Queue(final_answer(amount_, 0), false);
        }
        break;
      case 'M':
        sim.Queue(card_info("TERMINAL MENU"), false);
        sim.Queue(message(8, 'P', 'M'), false);
        break;
      default:
        break;
    }
  }

  std::string Control(TerminalSim& sim, const std::string& cmd, const std::string& arg) override {
    const auto number = [&arg](int base, unsigned long max, unsigned long& out) {
      try {
        std::size_t used = 0;
        const unsigned long v = std::stoul(arg, &used, base);
        if (used != arg.size() || v > max) return false;
        out = v;
        return true;
      } catch (...) {
        return false;
      }
    };
    unsigned long v = 0;
    if (cmd == "card") {
      const auto sp = arg.find(' ');
      try {
        card_ = std::stoull(arg.substr(0, sp));
        balance_ = sp == std::string::npos ? 0 : std::stoul(arg.substr(sp + 1));
      } catch (...) {
        return "error: card <number> <balance>";
      }
      has_card_ = true;
      return "ok";
    }
    if (cmd == "nocard") {
      has_card_ = false;
      return "ok";
    }
    if (cmd == "busy") {
      busy_ = arg != "0";
      return "ok";
    }
    if (cmd == "hold") {
      hold_ = arg != "0";
      return "ok";
    }
    if (cmd == "event") {
      sim.Queue(message(12, 'P', 'E'), false);
      return "ok";
    }
    if (cmd == "brand")
      return number(10, 255, v) ? (brand_ = static_cast<int>(v), "ok") : "error: brand <n>";
    if (cmd == "copies")
      return number(10, 255, v) ? (copies_ = static_cast<int>(v), "ok") : "error: copies <n>";
    if (cmd == "decline")
      return number(16, 0xFFFF, v) ? (code_ = static_cast<std::uint16_t>(v), "ok")
                                   : "error: decline <hex>";
    if (cmd == "amount") {
      if (arg.empty()) {
        amount_override_ = -1;
        return "ok";
      }
      return number(10, 0xFFFFFF, v) ? (amount_override_ = static_cast<long>(v), "ok")
                                     : "error: amount <n>";
    }
    return "";
  }

  std::string State() const override {
    return "commands=" + commands_ + "\namount=" + std::to_string(amount_) +
           "\nclerk=" + std::to_string(clerk_) + "\ncancels=" + std::to_string(cancels_) +
           "\nbalance=" + std::to_string(balance_) + "\n";
  }

 private:
  static std::string money(unsigned long cents) {
    char b[32];
    std::snprintf(b, sizeof b, "%lu,%02lu", cents / 100, cents % 100);
    return b;
  }

  // A message of `n` bytes (zeros) with the head 01, the version, the class and the letter.
  SimBytes message(std::size_t n, char cls, char letter) const {
    SimBytes m(n, 0);
    m[0] = 0x01;
    m[1] = version_;
    m[2] = static_cast<std::uint8_t>(cls);
    m[3] = static_cast<std::uint8_t>(letter);
    return m;
  }

  SimBytes state(bool display) const {
    SimBytes m = message(display ? 50 : 22, 'P', display ? 'Y' : 'S');
    m[14] = busy_ ? 0x60 : 0x00;
    if (display) {
      m[12] = 0x99;
      m[13] = 0x89;
      m[18] = has_card_ ? '3' : '0';
      if (has_card_) {
        put_digits(m, 27, balance_, 5);
        put_digits(m, 40, card_, 10);
      }
    }
    return m;
  }

  SimBytes card_info(const std::string& text) const {
    SimBytes m = message(48, 'C', 'I');
    m[4] = 0x80;
    m[12] = 0x80;
    m[23] = 0x02;
    put_len(m, text.size());
    m.insert(m.end(), text.begin(), text.end());
    return m;
  }

  // The final answer: type 54's short one (amount 12-14, code 15-16), else the result block
  // at 32 (amount, code at 35-36, refusal flag at 46) and the receipt text at 70.
  SimBytes final_answer(unsigned long amount, std::uint16_t code) const {
    const auto put = [&](SimBytes& m, std::size_t at) {
      m[at] = static_cast<std::uint8_t>(amount >> 16);
      m[at + 1] = static_cast<std::uint8_t>(amount >> 8);
      m[at + 2] = static_cast<std::uint8_t>(amount);
      m[at + 3] = static_cast<std::uint8_t>(code >> 8);
      m[at + 4] = static_cast<std::uint8_t>(code);
    };
    if (!extended_) {
      SimBytes m = message(69, 'P', 'D');
      put(m, 12);
      return m;
    }
    SimBytes m = message(70, 'P', 'D');
    m[4] = 0x80;
    m[12] = 0x80;
    m[22] = 0x80;
    m[23] = copies_ > 0 ? 0x02 : 0x00;
    put(m, 32);
    if (brand_ != 0) {
      m[49] = 0x10;
      m[64] = static_cast<std::uint8_t>(brand_);
    }
    std::string text =
        "\x0e"
        "KLANTTICKET\nTERMINAL 1234\n";
    text += code == 0 ? "BETAALD \xa4 " + money(amount) + "\nAUTORISATIECODE 0815   " : "GEWEIGERD";
    put_len(m, text.size());
    m.insert(m.end(), text.begin(), text.end());
    if (copies_ > 0) {
      put_len(m, 0);
      m.push_back(static_cast<std::uint8_t>(copies_));
    }
    return m;
  }

  enum { IDLE, SEQUENCE, DATA, CRC_LOW, CRC_HIGH } rx_ = IDLE;
  SimBytes raw_;
  bool after_dle_ = false, skip_sequence_ = false;
  std::uint8_t crc_low_ = 0, in_sequence_ = 0;
  mutable std::uint8_t out_sequence_ = 0;
  std::uint8_t version_ = 3;
  bool extended_ = true, paying_ = false, hold_ = false, busy_ = false, has_card_ = false;
  unsigned long long card_ = 0;
  unsigned long balance_ = 0, amount_ = 0;
  long amount_override_ = -1;
  int clerk_ = 0, cancels_ = 0, brand_ = 0, copies_ = 0;
  std::uint16_t code_ = 0;
  std::string commands_;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeVcmdTerminal() {
  return std::make_unique<VcmdTerminal>();
}
