// The Dutch card terminal and stored-value card readers (register types 51, 52, 55 and 56),
// played on the terminal-simulator framework.
//
// ccv (type 51): frames STX, text, ETX and the XOR of the text and ETX, acknowledged both
// ways. The register's request (52 characters, the amount as 8 digits at 17-24) is answered
// by the same text with 'D' at 3 and the result at 27-28: "00" approved, or the last two
// digits of the code of `decline` (a blank before a code below 10); its verb `result <hex hex>`
// puts the two bytes as they stand at 27-28 of the next answer. State line: amount (the 8
// digits of the last request).
//
// mc (type 52) and sep (type 55): card readers that answer each command with a frame of
// their own, no ACK either way. mc frames: STX, the bytes as hexadecimal characters, ETX,
// 0xFF XOR the bytes as two hexadecimal characters. sep frames: '$', the address 00 and the
// bytes as hexadecimal characters, '#', the CRC-16/CCITT-FALSE of the bytes each preceded by
// 00 (the simulator's own bytewise table) as four hexadecimal characters; its answers carry
// the address too, unless told `noaddress`. Commands (after the address): 00 status (80), 01 end
// (81; after a booking the booking's result: 81, 84 for a debit above the balance, or the code of
// `decline`), 40 card present (81 01, or 81 00 without a card), 42 read (82, the card number
// in 4 bytes and the balance in 3 (mc); sep: 81 with the same, or with `card ... 82` the
// long form 82, the number, a byte 00 and three purses of 4 bytes that all hold the
// balance), 60/61 credit/debit of the 3-byte amount (81; booked at the next 01, or at once
// with `book command`).
//
// xa (type 56): the card writer of 43-byte records (see XaWriter below); its verbs and
// state lines as the readers' (a balance is written with 6 digits).
//
// Own verbs of the readers: `card <number> <balance> [<limit> [<type-or-length>]]` puts a
// card on the reader, `nocard` takes it away; `book command` makes credits and debits take
// effect at their own command (answered with the booking's result, 01 then answers 81),
// `book end` at the next 01 again; `spoil <hex>` sends the answer to the next command of
// that byte with a wrong check. State lines: card (its number, or none),
// balance (after the bookings), commands (the commands received, in hexadecimal, separated
// by '|').
#include "sim/lib/dutch_terminal.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>

#include "common/checksum.h"
#include "sim/lib/hex_text.h"

namespace {

using u8 = std::uint8_t;

constexpr u8 STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15;
constexpr std::size_t TEXT_MAX = 512;

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

u8 xor_of(const SimBytes& b, u8 start = 0) {
  return XorOf(b.data(), b.size(), start);
}

int hex_digit(u8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// CRC-16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF) over the bytes, each preceded by a
// zero byte.
std::uint16_t sep_check(const SimBytes& bytes) {
  std::uint16_t crc = CRC16_CCITT_FALSE.empty();
  for (u8 b : bytes) {
    const u8 word[2] = {0x00, b};
    crc = CRC16_CCITT_FALSE.more(crc, word, 2);
  }
  return crc;
}

void put_hex(SimBytes& f, u8 b) {
  const std::string h = HexText(&b, 1, "");
  f.insert(f.end(), h.begin(), h.end());
}

class CcvTerminal : public TerminalProtocol {
 public:
  CcvTerminal() {
    ack_wait_ms = 1000;
    sends = 3;
  }

  TerminalInput Feed(u8 b, SimBytes& message) override {
    switch (rx_) {
      case IDLE:
        if (b == ACK) return TerminalInput::Ack;
        if (b == NAK) return TerminalInput::Nak;
        if (b == STX) {
          text_.clear();
          rx_ = TEXT;
        }
        return TerminalInput::None;
      case TEXT:
        if (b == ETX)
          rx_ = CHECK;
        else if (text_.size() < TEXT_MAX)
          text_.push_back(b);
        return TerminalInput::None;
      case CHECK:
        rx_ = IDLE;
        message = text_;
        return b == xor_of(text_, ETX) ? TerminalInput::Message : TerminalInput::BadCheck;
    }
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& text, bool bad_check) const override {
    SimBytes f{STX};
    f.insert(f.end(), text.begin(), text.end());
    f.push_back(ETX);
    f.push_back(static_cast<u8>(xor_of(text, ETX) ^ (bad_check ? 0xFF : 0)));
    return f;
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    // The text without its STX: character n of the record is m[n - 1].
    if (m.size() < 52) return;
    amount_.assign(m.begin() + 16, m.begin() + 24);
    SimBytes answer = m;
    answer[2] = 'D';
    const int code = sim.decline();
    answer[26] = static_cast<u8>(code == 0 ? '0' : code < 10 ? ' ' : '0' + code / 10 % 10);
    answer[27] = static_cast<u8>('0' + code % 10);
    if (result_.size() == 2) {
      answer[26] = result_[0];
      answer[27] = result_[1];
      result_.clear();
    }
    sim.Queue(answer, false);
  }

  std::string Control(TerminalSim&, const std::string& cmd, const std::string& arg) override {
    if (cmd != "result") return "";
    SimBytes b;
    if (!ParseHex(arg, b) || b.size() != 2) return "error: result <two bytes in hex>";
    result_ = b;
    return "ok";
  }

  std::string State() const override { return "amount=" + amount_ + "\n"; }

 private:
  enum { IDLE, TEXT, CHECK } rx_ = IDLE;
  SimBytes text_, result_;
  std::string amount_;
};

// A stored-value card reader: its card, its balance and the dialogue of its commands; the
// framing is its subclass's.
class CardReader : public TerminalProtocol {
 public:
  CardReader() { acks = false; }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    commands_ += (commands_.empty() ? "" : "|") + HexText(m.data(), m.size(), " ");
    if (m.empty()) return;
    const u8 cmd = m[0];
    SimBytes answer;
    switch (cmd) {
      case 0x00:
        booking_ = NONE;
        answer = {0x80};
        break;
      case 0x01:
        answer = {end_of_booking(sim)};
        break;
      case 0x40:
        answer = {0x81, static_cast<u8>(has_card_ ? 1 : 0)};
        break;
      case 0x42:
        answer = card_answer();
        break;
      case 0x60:
      case 0x61:
        answer = {0x81};
        if (m.size() >= 4) {
          booking_ = cmd == 0x61 ? DEBIT : CREDIT;
          amount_ = static_cast<std::uint32_t>(m[1] << 16 | m[2] << 8 | m[3]);
          if (book_at_command_) answer = {end_of_booking(sim)};
        }
        break;
      default:
        answer = {0x83};
        break;
    }
    if (spoil_ >= 0 && spoil_ == cmd) {
      spoil_ = -1;
      sim.Write(Frame(answer, true));
      return;
    }
    sim.Queue(answer, false);
  }

  std::string Control(TerminalSim&, const std::string& cmd, const std::string& arg) override {
    if (cmd == "nocard") {
      has_card_ = false;
      return "ok";
    }
    if (cmd == "book") {
      if (arg != "command" && arg != "end") return "error: book command|end";
      book_at_command_ = arg == "command";
      return "ok";
    }
    if (cmd == "spoil") {
      SimBytes b;
      if (!ParseHex(arg, b) || b.size() != 1) return "error: spoil <command byte in hex>";
      spoil_ = b[0];
      return "ok";
    }
    if (cmd != "card") return "";
    std::istringstream in(arg);
    unsigned long number = 0, balance = 0, limit = 0, kind = 0;
    if (!(in >> number >> balance) || number > 0xFFFFFFFFul || balance > 0xFFFFFFFFul)
      return "error: card <number> <balance> [<limit> [<type-or-length>]]";
    in >> limit >> kind;
    has_card_ = true;
    card_ = static_cast<std::uint32_t>(number);
    balance_ = static_cast<long long>(balance);
    limit_ = limit;
    kind_ = kind;
    return "ok";
  }

  std::string State() const override {
    return "card=" + (has_card_ ? std::to_string(card_) : std::string("none")) +
           "\nbalance=" + std::to_string(balance_) + "\ncommands=" + commands_ + "\n";
  }

 protected:
  virtual SimBytes card_answer() const {
    if (!has_card_) return {0x83};
    SimBytes a{0x82};
    put_be(a, card_, 4);
    put_be(a, static_cast<std::uint32_t>(balance_), 3);
    return a;
  }
  static void put_be(SimBytes& a, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) a.push_back(static_cast<u8>(v >> (8 * i)));
  }

  bool has_card_ = false;
  std::uint32_t card_ = 0;
  long long balance_ = 0;
  unsigned long limit_ = 0, kind_ = 0;
  std::string commands_;

 private:
  u8 end_of_booking(TerminalSim& sim) {
    const auto booking = booking_;
    booking_ = NONE;
    if (booking == NONE) return 0x81;
    if (sim.decline() != 0) return static_cast<u8>(sim.decline());
    if (booking == DEBIT && static_cast<long long>(amount_) > balance_) return 0x84;
    balance_ += booking == DEBIT ? -static_cast<long long>(amount_) : amount_;
    return 0x81;
  }

  enum { NONE, DEBIT, CREDIT } booking_ = NONE;
  std::uint32_t amount_ = 0;
  bool book_at_command_ = false;
  int spoil_ = -1;  // the command whose next answer goes out with a wrong check
};

// Hexadecimal frames between a start and an end character with a check of `check_chars`.
class HexFrames {
 public:
  HexFrames(u8 start, u8 end, std::size_t check_chars)
      : start_(start), end_(end), check_chars_(check_chars) {}

  // The bytes of a frame, once its check came: Message, or BadCheck for a broken frame or
  // a wrong check (`check` computes the check of the bytes).
  template <class Check>
  TerminalInput Feed(u8 b, SimBytes& message, Check check) {
    if (b == start_) {
      chars_.clear();
      rx_ = TEXT;
      return TerminalInput::None;
    }
    switch (rx_) {
      case IDLE:
        return TerminalInput::None;
      case TEXT:
        if (b == end_) {
          rx_ = CHECK;
          check_.clear();
        } else if (chars_.size() < TEXT_MAX) {
          chars_.push_back(b);
        }
        return TerminalInput::None;
      case CHECK:
        check_.push_back(b);
        if (check_.size() < check_chars_) return TerminalInput::None;
        rx_ = IDLE;
        message.clear();
        if (!decode(chars_, message)) return TerminalInput::BadCheck;
        SimBytes got;
        if (!decode(check_, got)) return TerminalInput::BadCheck;
        std::uint32_t value = 0;
        for (u8 g : got) value = value << 8 | g;
        return value == check(message) ? TerminalInput::Message : TerminalInput::BadCheck;
    }
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& bytes, std::uint32_t check) const {
    SimBytes f{start_};
    for (u8 b : bytes) put_hex(f, b);
    f.push_back(end_);
    for (std::size_t i = check_chars_ / 2; i > 0; --i)
      put_hex(f, static_cast<u8>(check >> (8 * (i - 1))));
    return f;
  }

 private:
  static bool decode(const SimBytes& chars, SimBytes& out) {
    if (chars.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < chars.size(); i += 2) {
      const int h = hex_digit(chars[i]), l = hex_digit(chars[i + 1]);
      if (h < 0 || l < 0) return false;
      out.push_back(static_cast<u8>(h << 4 | l));
    }
    return true;
  }

  u8 start_, end_;
  std::size_t check_chars_;
  enum { IDLE, TEXT, CHECK } rx_ = IDLE;
  SimBytes chars_, check_;
};

class McReader : public CardReader {
 public:
  TerminalInput Feed(u8 b, SimBytes& message) override {
    return frames_.Feed(b, message, [](const SimBytes& m) { return mc_check(m); });
  }
  SimBytes Frame(const SimBytes& m, bool bad_check) const override {
    return frames_.Frame(m, mc_check(m) ^ (bad_check ? 0xFFu : 0u));
  }

 private:
  static std::uint32_t mc_check(const SimBytes& m) { return static_cast<u8>(0xFF ^ xor_of(m)); }
  HexFrames frames_{STX, ETX, 2};
};

class SepReader : public CardReader {
 public:
  std::string Control(TerminalSim& sim, const std::string& cmd, const std::string& arg) override {
    if (cmd == "noaddress") {
      address_ = false;
      return "ok";
    }
    return CardReader::Control(sim, cmd, arg);
  }
  TerminalInput Feed(u8 b, SimBytes& message) override {
    SimBytes bytes;
    const TerminalInput in =
        frames_.Feed(b, bytes, [](const SimBytes& m) { return std::uint32_t{sep_check(m)}; });
    if (in != TerminalInput::Message) return in;
    // The reader's address leads every command.
    if (bytes.empty() || bytes[0] != 0x00) return TerminalInput::None;
    message.assign(bytes.begin() + 1, bytes.end());
    return in;
  }
  SimBytes Frame(const SimBytes& m, bool bad_check) const override {
    SimBytes bytes;
    if (address_) bytes.push_back(0x00);
    bytes.insert(bytes.end(), m.begin(), m.end());
    return frames_.Frame(bytes, sep_check(bytes) ^ (bad_check ? 0xFFFFu : 0u));
  }

 protected:
  SimBytes card_answer() const override {
    if (!has_card_) return {0x83};
    if (kind_ != 82) {
      SimBytes a{0x81};
      put_be(a, card_, 4);
      put_be(a, static_cast<std::uint32_t>(balance_), 3);
      return a;
    }
    SimBytes a{0x82};
    put_be(a, card_, 4);
    a.push_back(0x00);
    for (int purse = 0; purse < 3; ++purse) put_be(a, static_cast<std::uint32_t>(balance_), 4);
    return a;
  }

 private:
  HexFrames frames_{'$', '#', 4};
  bool address_ = true;
};

// The card writer of 43-byte records. Single bytes of the register are commands (ENQ: ACK
// with a card, BEL without; 0x11: the card's record); a record of the register (STX ... CR)
// is written: a wrong check is answered NAK, `decline` answers BEL, otherwise ACK and, once
// the balance is taken from it, ETX. The register's ACK of a record is taken silently.
class XaWriter : public CardReader {
 public:
  TerminalInput Feed(u8 b, SimBytes& message) override {
    if (!record_.empty()) {
      record_.push_back(b);
      if (record_.size() < RECORD_SIZE) return TerminalInput::None;
      message = record_;
      record_.clear();
      return check_of(message) == stated_check(message) ? TerminalInput::Message
                                                        : TerminalInput::BadCheck;
    }
    if (b == STX) {
      record_.push_back(b);
      return TerminalInput::None;
    }
    if (b == ENQ || b == READ) {
      message = {b};
      return TerminalInput::Message;
    }
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& m, bool bad_check) const override {
    // A spoilt answer byte comes as NAK.
    SimBytes f = m;
    if (bad_check && f.size() == RECORD_SIZE) f[CHECK_AT] = f[CHECK_AT] == 'A' ? 'B' : 'A';
    if (bad_check && f.size() == 1) f[0] = NAK;
    return f;
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    if (m.size() == 1) {
      commands_ += (commands_.empty() ? "" : "|") + HexText(m.data(), 1, "");
      if (m[0] == ENQ) sim.Queue({has_card_ ? ACK : BEL}, false);
      if (m[0] == READ && has_card_) sim.Queue(record(), false);
      return;
    }
    commands_ += (commands_.empty() ? "" : "|") + std::string("W");
    if (sim.decline() != 0) {
      sim.Queue({BEL}, false);
      return;
    }
    const std::size_t at = kind_ >= 2 ? 19 : 11;
    balance_ = std::stoul(
        std::string(m.begin() + static_cast<long>(at), m.begin() + static_cast<long>(at) + 6));
    sim.Queue({ACK}, false);
    sim.Queue({ETX}, false);
  }

 private:
  static constexpr u8 ENQ = 0x05, BEL = 0x07, READ = 0x11, CR = 0x0D;
  static constexpr std::size_t RECORD_SIZE = 43, CHECK_AT = 40;

  static u8 check_of(const SimBytes& r) {
    return static_cast<u8>(0xFF ^ xor_of(SimBytes(r.begin(), r.begin() + CHECK_AT)));
  }
  static int stated_check(const SimBytes& r) {
    const int h = hex_digit(r[CHECK_AT]), l = hex_digit(r[CHECK_AT + 1]);
    return h < 0 || l < 0 ? -1 : h << 4 | l;
  }
  // The card's record: a normal card (type 0 or 1: "01", its balance and limit) or a
  // limited one (type 2 and up: "00" as card type, the type in 17-18, the balance in
  // 19-24).
  SimBytes record() const {
    SimBytes r(RECORD_SIZE, '0');
    r[0] = STX;
    const auto put = [&r](std::size_t at, std::size_t n, long long v) {
      for (std::size_t i = 0; i < n; ++i, v /= 10)
        r[at + n - 1 - i] = static_cast<u8>('0' + v % 10);
    };
    put(1, 8, card_);
    if (kind_ >= 2) {
      put(9, 2, 0);
      put(17, 2, kind_);
      put(19, 6, balance_);
    } else {
      put(9, 2, 1);
      put(11, 6, balance_);
      put(31, 6, limit_);
    }
    const u8 check = check_of(r);
    put_hex_at(r, CHECK_AT, check);
    r[RECORD_SIZE - 1] = CR;
    return r;
  }
  static void put_hex_at(SimBytes& r, std::size_t at, u8 b) {
    SimBytes h;
    put_hex(h, b);
    r[at] = h[0];
    r[at + 1] = h[1];
  }

  SimBytes record_;
};

// The terminal that leads (type 53): frames ESC STX, command, length, data, the XOR of the
// data, ESC ETX, every ESC doubled; nothing is acknowledged. While a card is on it, it
// reports the card every 500 ms (01 01) until the register asks for the payment (17); then
// it sends the card data (08, 93 bytes: result 0, the card number at 4-7, the balance at
// 89-92, low bytes first), takes the register's booking (18: the amount at 19-22, negative
// for a refund) into the balance and ends with 09 and the result (0, or the `decline` code).
// After the payment request it reports nothing for 5 s, after an end for 2 s.
// `totals <month> <year> <cents> [<month> <year> <cents>]` makes it report its status
// (01 00) every 500 ms until the register asks for the totals (20 00), which it sends as 20
// and per period its month and year (BCD, two digits each) and the amount (4 bytes, low
// first).
class CsTerminal : public CardReader {
 public:
  TerminalInput Feed(u8 b, SimBytes& message) override {
    if (escape_) {
      escape_ = false;
      if (b == STX) {
        rx_.clear();
        in_frame_ = true;
        return TerminalInput::None;
      }
      if (b == ETX && in_frame_) {
        in_frame_ = false;
        const bool good = rx_.size() >= 3 && rx_[1] == rx_.size() - 3 &&
                          rx_.back() == xor_of(SimBytes(rx_.begin() + 2, rx_.end() - 1));
        if (!good) return TerminalInput::BadCheck;
        message.assign(rx_.begin(), rx_.end() - 1);
        message.erase(message.begin() + 1);
        return TerminalInput::Message;
      }
      if (b != ESC) return TerminalInput::None;
    } else if (b == ESC) {
      escape_ = true;
      return TerminalInput::None;
    }
    if (in_frame_ && rx_.size() < TEXT_MAX) rx_.push_back(b);
    return TerminalInput::None;
  }

  // `m`: the command and its data.
  SimBytes Frame(const SimBytes& m, bool bad_check) const override {
    if (m.empty()) return {};
    SimBytes message{m[0], static_cast<u8>(m.size() - 1)};
    message.insert(message.end(), m.begin() + 1, m.end());
    message.push_back(
        static_cast<u8>(xor_of(SimBytes(m.begin() + 1, m.end())) ^ (bad_check ? 0xFF : 0)));
    SimBytes f{ESC, STX};
    for (u8 b : message) {
      f.push_back(b);
      if (b == ESC) f.push_back(ESC);
    }
    f.push_back(ESC);
    f.push_back(ETX);
    return f;
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    commands_ +=
        (commands_.empty() ? "" : "|") + HexText(m.data(), std::min<std::size_t>(m.size(), 1), "");
    if (m.empty()) return;
    if (m[0] == 0x20 && !totals_.empty()) {
      sim.Queue(totals_, false);
      totals_.clear();
      return;
    }
    if (m[0] == 0x17) {
      SimBytes card(1 + 93, 0);
      card[0] = 0x08;
      for (int i = 0; i < 4; ++i) {
        card[1 + 4 + i] = static_cast<u8>(card_ >> (8 * (3 - i)));
        card[1 + 89 + i] = static_cast<u8>(static_cast<std::uint32_t>(balance_) >> (8 * i));
      }
      sim.Queue(card, false);
      quiet_until_ = now_ms() + 5000;
    } else if (m[0] == 0x18 && m.size() >= 1 + 23) {
      std::uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = v << 8 | m[1 + 19 + i];
      if (sim.decline() == 0) balance_ -= static_cast<std::int32_t>(v);
      sim.Queue({0x09, static_cast<u8>(sim.decline())}, false);
      quiet_until_ = now_ms() + 2000;
    }
  }

  void Idle(TerminalSim& sim) override {
    if ((!has_card_ && totals_.empty()) || now_ms() < quiet_until_) return;
    quiet_until_ = now_ms() + 500;
    sim.Queue({0x01, static_cast<u8>(totals_.empty() ? 0x01 : 0x00)}, false);
  }

  std::string Control(TerminalSim& sim, const std::string& cmd, const std::string& arg) override {
    if (cmd != "totals") return CardReader::Control(sim, cmd, arg);
    std::istringstream in(arg);
    SimBytes totals{0x20};
    unsigned month = 0, year = 0;
    unsigned long cents = 0;
    while (in >> month >> year >> cents) {
      if (month < 1 || month > 12 || year > 99) return "error: totals <month> <year> <cents> ...";
      totals.push_back(static_cast<u8>(month / 10 << 4 | month % 10));
      totals.push_back(static_cast<u8>(year / 10 << 4 | year % 10));
      for (int i = 0; i < 4; ++i) totals.push_back(static_cast<u8>(cents >> (8 * i)));
    }
    if (totals.size() == 1 || totals.size() > 13 || !in.eof())
      return "error: totals <month> <year> <cents> [<month> <year> <cents>]";
    totals_ = totals;
    return "ok";
  }

 private:
  static constexpr u8 ESC = 0x1B;

  SimBytes totals_;  // the totals message, while the terminal offers it

  SimBytes rx_;
  bool escape_ = false, in_frame_ = false;
  long long quiet_until_ = 0;
};

// The text-record terminal (type 57): it offers itself by ENQ every 500 ms; the register's
// text (STX, text, ETX, the XOR of text and ETX in 7 bits) is taken with ACK and answered
// by "P" with '0' at 21 (approved; '2' for a request without an amount, "A005") or by "N" and
// the text "05REFUSED" after `decline`, each framed alike with the parity bit of every byte
// set (even parity is the line's; the register drops it). A NAK of the answer sends it again.
// `badcheck` spoils the next ENQ (it goes as '?').
class AlTerminal : public CardReader {
 public:
  TerminalInput Feed(u8 b, SimBytes& message) override {
    if (in_text_) {
      if (checking_) {
        in_text_ = checking_ = false;
        message = rx_;
        return (xor_of(rx_, ETX) & 0x7F) == (b & 0x7F) ? TerminalInput::Message
                                                       : TerminalInput::BadCheck;
      }
      if (b == ETX)
        checking_ = true;
      else if (rx_.size() < TEXT_MAX)
        rx_.push_back(b);
      return TerminalInput::None;
    }
    if (b == STX) {
      rx_.clear();
      in_text_ = true;
    } else if (b == ACK) {
      answered_ = false;
      last_.clear();
    } else if (b == NAK && !last_.empty()) {
      resend_ = true;
    }
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& m, bool bad_check) const override {
    if (m.size() == 1) return {static_cast<u8>(bad_check && m[0] == ENQ ? '?' : m[0])};
    SimBytes f{STX | 0x80};
    for (u8 b : m) f.push_back(static_cast<u8>(b | 0x80));
    f.push_back(ETX | 0x80);
    f.push_back(static_cast<u8>((xor_of(m, ETX) & 0x7F) | 0x80));
    return f;
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    commands_ += (commands_.empty() ? "" : "|") + std::string(m.begin(), m.end());
    sim.Queue({ACK}, false);
    std::string answer;
    if (sim.decline() != 0) {
      answer = "N005REFUSED";
    } else {
      answer = "P" + std::string(20, '0') + (m.size() == 4 ? "2" : "0");
    }
    last_.assign(answer.begin(), answer.end());
    sim.Queue(last_, false);
    answered_ = true;
  }

  void Idle(TerminalSim& sim) override {
    if (resend_) {
      resend_ = false;
      sim.Queue(last_, false);
      return;
    }
    if (answered_ || now_ms() < next_enq_) return;
    next_enq_ = now_ms() + 500;
    sim.Queue({ENQ}, false);
  }

 private:
  static constexpr u8 ENQ = 0x05;

  SimBytes rx_, last_;
  bool in_text_ = false, checking_ = false, answered_ = false, resend_ = false;
  long long next_enq_ = 0;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeAlTerminal() {
  return std::make_unique<AlTerminal>();
}
std::unique_ptr<TerminalProtocol> MakeCsTerminal() {
  return std::make_unique<CsTerminal>();
}
std::unique_ptr<TerminalProtocol> MakeXaWriter() {
  return std::make_unique<XaWriter>();
}
std::unique_ptr<TerminalProtocol> MakeCcvTerminal() {
  return std::make_unique<CcvTerminal>();
}
std::unique_ptr<TerminalProtocol> MakeMcReader() {
  return std::make_unique<McReader>();
}
std::unique_ptr<TerminalProtocol> MakeSepReader() {
  return std::make_unique<SepReader>();
}
