// A card-payment terminal of the German ECR protocol (terminal types 1, 5, 92 and 93 of the
// register), played on the terminal-simulator framework.
//
// Frames: DLE STX, the APDU with DLE doubled, DLE ETX, CRC-16 low byte first (the terminal
// computes the check with its own table-driven code). Every APDU of the register is answered
// by the APDU 80 00 00, and then:
//   06 00 registration        the completion 06 0F 00
//   06 01 payment, 06 31 refund
//                             a status text (04 FF), receipt lines (06 D1; a 06 D3 block too
//                             when the register registered with configuration 9E), then the
//                             completion 06 0F with the receipt width 24 (tag 12), or the
//                             abort 06 1E with the code set by "decline"
//   06 50 end of day          the completion 06 0F 00
//   06 B0 abort, other APDUs  80 00 00 only
// Each of its APDUs but 80 00 00 waits for the register's 80 00 00 before the next goes.
// Its state lines: last (the last APDU received that was no answer), amount (12 digits),
// currency, password, config, field19 ("none" without).
#include "sim/lib/zvt_terminal.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/checksum.h"
#include "sim/lib/hex_text.h"

namespace {

constexpr std::uint8_t DLE = 0x10, STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15;
constexpr std::uint8_t RECEIPT_WIDTH_BCD = 0x24;

// The terminal's own check value: CRC-16/KERMIT (reflected polynomial 0x8408, start 0) over
// the APDU and ETX.
std::uint16_t check_value(const SimBytes& apdu) {
  return CRC16_KERMIT.more(CRC16_KERMIT.of(apdu.data(), apdu.size()), ETX);
}

std::string hex(const SimBytes& b, std::size_t from = 0, std::size_t n = std::string::npos) {
  if (from >= b.size()) return "";
  return HexText(b.data() + from, std::min(n, b.size() - from), " ");
}

// A TLV object with a one-byte length.
SimBytes tlv(std::uint8_t tag, const SimBytes& value) {
  SimBytes b = {tag, static_cast<std::uint8_t>(value.size())};
  b.insert(b.end(), value.begin(), value.end());
  return b;
}
SimBytes text(const std::string& s) {
  return SimBytes(s.begin(), s.end());
}

// The amount's 12 digits as "12,50" (leading zeros left out).
std::string money(const std::string& digits) {
  std::size_t first = digits.find_first_not_of('0');
  std::string units = first == std::string::npos || first >= digits.size() - 2
                          ? "0"
                          : digits.substr(first, digits.size() - 2 - first);
  return units + "," + digits.substr(digits.size() - 2);
}

class ZvtTerminal : public TerminalProtocol {
 public:
  TerminalInput Feed(std::uint8_t b, SimBytes& apdu) override {
    switch (rx_) {
      case IDLE:
        if (b == DLE) rx_ = HEAD_DLE;
        if (b == ACK) return TerminalInput::Ack;
        if (b == NAK) return TerminalInput::Nak;
        break;
      case HEAD_DLE:
        rx_ = b == STX ? DATA : IDLE;
        apdu.clear();
        break;
      case DATA:
        if (b == DLE)
          rx_ = DATA_DLE;
        else
          apdu.push_back(b);
        break;
      case DATA_DLE:
        if (b == DLE) {
          apdu.push_back(b);
          rx_ = DATA;
        } else {
          rx_ = b == ETX ? CRC_LOW : IDLE;
        }
        break;
      case CRC_LOW:
        rx_crc_ = b;
        rx_ = CRC_HIGH;
        break;
      case CRC_HIGH:
        rx_crc_ = static_cast<std::uint16_t>(rx_crc_ | b << 8);
        rx_ = IDLE;
        return rx_crc_ == check_value(apdu) ? TerminalInput::Message : TerminalInput::BadCheck;
    }
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& apdu, bool bad_check) const override {
    SimBytes frame = {DLE, STX};
    for (std::uint8_t b : apdu) {
      frame.push_back(b);
      if (b == DLE) frame.push_back(DLE);
    }
    const std::uint16_t crc = check_value(apdu);
    frame.insert(frame.end(), {DLE, ETX, static_cast<std::uint8_t>(crc & 0xFF),
                               static_cast<std::uint8_t>(crc >> 8)});
    if (bad_check) frame.back() ^= 0xFF;
    return frame;
  }

  // An APDU of the register, its frame acknowledged.
  void Serve(TerminalSim& sim, const SimBytes& a) override {
    if (a.size() < 3) return;
    if (a[0] == 0x80 || a[0] == 0x84) {  // the register's answer to an APDU of the terminal
      sim.AnswerCame();
      return;
    }
    last_ = hex(a);
    queue(sim, {0x80, 0x00, 0x00}, false);
    if (a[0] != 0x06) return;
    switch (a[1]) {
      case 0x00:  // registration
        if (a.size() >= 7) {
          password_ = hex(a, 3, 3);
          config_ = hex(a, 6, 1);
          register_prints_ = a[6] == 0x9E;
          currency_ = HexText(a.data() + 7, std::min<std::size_t>(2, a.size() - 7));
        }
        queue(sim, {0x06, 0x0F, 0x00}, true);
        break;
      case 0x01:
      case 0x31:
        payment(sim, a);
        break;
      case 0x50:  // end of day
        if (a.size() >= 7) password_ = hex(a, 4, 3);
        queue(sim, {0x06, 0x0F, 0x00}, true);
        break;
      default:
        break;
    }
  }

  std::string State() const override {
    return "last=" + last_ + "\namount=" + amount_ + "\ncurrency=" + currency_ +
           "\npassword=" + password_ + "\nconfig=" + config_ + "\nfield19=" + field19_ + "\n";
  }

 private:
  // An APDU of the terminal, its length byte set.
  static void queue(TerminalSim& sim, SimBytes apdu, bool wants_answer) {
    apdu[2] = static_cast<std::uint8_t>(apdu.size() - 3);
    sim.Queue(std::move(apdu), wants_answer);
  }
  static void print_line(TerminalSim& sim, std::uint8_t attribute, const std::string& line) {
    SimBytes apdu = {0x06, 0xD1, 0, attribute};
    apdu.insert(apdu.end(), line.begin(), line.end());
    queue(sim, apdu, true);
  }

  void payment(TerminalSim& sim, const SimBytes& a) {
    // Fields after the head (and the refund's password).
    std::size_t at = 3;
    if (a[1] == 0x31 && a.size() >= 6) {
      password_ = hex(a, 3, 3);
      at = 6;
    }
    field19_ = "none";
    while (at < a.size()) {
      const std::uint8_t field = a[at];
      const std::size_t size = field == 0x04 ? 6 : field == 0x49 ? 2 : 1;
      if (at + 1 + size > a.size()) break;
      const std::string value = HexText(a.data() + at + 1, size);
      if (field == 0x04) amount_ = value;
      if (field == 0x49) currency_ = value;
      if (field == 0x19) field19_ = value;
      at += 1 + size;
    }
    const int decline = sim.decline();
    const SimBytes status_text = tlv(0x06, tlv(0x24, tlv(0x07, text("Please insert card"))));
    SimBytes status = {0x04, 0xFF, 0, 0x0E, 0x00};
    status.insert(status.end(), status_text.begin(), status_text.end());
    queue(sim, status, true);
    print_line(sim, 0x00, "CARD PAYMENT");
    print_line(sim, 0x20, "EUR " + money(amount_ == "none" ? "000000000000" : amount_));
    print_line(sim, 0x00, "TERMINAL 00012345 TRACE 000123 RECEIPT 4711 CARD 0042");
    print_line(sim, 0x00, decline != 0 ? "DECLINED" : "APPROVED");
    if (register_prints_) {
      SimBytes block = tlv(0x09, {0x20});
      for (const SimBytes& o :
           {tlv(0x07, text("BLOCK WIDE")), tlv(0x09, {0x00}), tlv(0x07, text("BLOCK NORMAL"))})
        block.insert(block.end(), o.begin(), o.end());
      SimBytes d3 = {0x06, 0xD3, 0};
      const SimBytes container = tlv(0x06, tlv(0x25, block));
      d3.insert(d3.end(), container.begin(), container.end());
      queue(sim, d3, true);
    }
    print_line(sim, 0x81, "THANK YOU");
    if (decline != 0) {
      queue(sim, {0x06, 0x1E, 0, static_cast<std::uint8_t>(decline)}, true);
    } else {
      SimBytes done = {0x06, 0x0F, 0, 0x27, 0x00, 0x49, 0x09, 0x78};
      const SimBytes width = tlv(0x06, tlv(0x12, {RECEIPT_WIDTH_BCD}));
      done.insert(done.end(), width.begin(), width.end());
      queue(sim, done, true);
    }
  }

  // What the register sent.
  enum { IDLE, HEAD_DLE, DATA, DATA_DLE, CRC_LOW, CRC_HIGH } rx_ = IDLE;
  std::uint16_t rx_crc_ = 0;
  bool register_prints_ = false;
  std::string last_ = "none", amount_ = "none", currency_ = "none", password_ = "none",
              config_ = "none", field19_ = "none";
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeZvtTerminal() {
  return std::make_unique<ZvtTerminal>();
}
