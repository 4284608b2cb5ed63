// The fiscal printer of fipsim (see fip_printer.h).
#include "sim/lib/fip_printer.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sim/lib/ejm_module.h"

namespace {

constexpr std::uint8_t DLE_B = 0x10, STX_B = 0x02, ETX_B = 0x03;
constexpr std::uint8_t ACK_B = 0x06, NAK_B = 0x15, SYN_B = 0x16;

// The fields of a record after its letter, split at ';' outside double quotes.
std::vector<std::string> fields_of(const std::string& record) {
  // Starts with one empty field, so the result is never empty and f[0] can be read. Quotes are
  // dropped: `U1;"a;b";2` gives 1, a;b and 2.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 1; i < record.size(); ++i) {
    const char c = record[i];
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// A decimal text ("2,50", "-1.5", "3") in thousandths; 0 when it is none.
long milli_of(const std::string& text) {
  // "2,50" gives whole 2 and frac 500, so 2500. Digits past the third decimal are dropped
  // ("1,2345" gives 1234), and other characters are skipped.
  long whole = 0, frac = 0, scale = 1000;
  bool negative = false, after = false;
  for (char c : text) {
    if (c == '-') {
      negative = true;
    } else if (c == ',' || c == '.') {
      after = true;
    } else if (c >= '0' && c <= '9') {
      if (!after) {
        whole = whole * 10 + (c - '0');
      } else if (scale > 1) {
        scale /= 10;
        frac += (c - '0') * scale;
      }
    }
  }
  const long v = whole * 1000 + frac;
  return negative ? -v : v;
}

std::string cents_list(const std::vector<long>& values) {
  std::string s;
  for (long v : values) s += (s.empty() ? "" : " ") + std::to_string(v);
  return s;
}

}  // namespace

void FipReceipts::Take(const std::string& record) {
  if (record.empty() || record[0] != 'U') return;
  const std::vector<std::string> f = fields_of(record);
  if (f[0] == "10000" && f.size() >= 8) {
    // Thousandths to cents: "2,50" is 2500, stored as 250. Programming the same number again
    // replaces its price.
    price_[std::atol(f[1].c_str())] = milli_of(f[7]) / 10;
    return;
  }
  if (f[0] != "5" || f.size() < 2) return;
  // The entry: a digit keyed as its code, any other character as 29 (the decimal mark).
  std::string entry;
  // Stops before the last field, which is the key. "U5;50;44;53;2" builds the entry "2,5" and
  // presses key 2, making the quantity 2500 thousandths.
  for (std::size_t i = 1; i + 1 < f.size(); ++i) {
    const long c = std::atol(f[i].c_str());
    entry += c >= '0' && c <= '9' ? static_cast<char>(c) : ',';
  }
  key(std::atol(f.back().c_str()), entry);
}

void FipReceipts::key(long code, const std::string& entry) {
  // Multiplies before dividing so fractions of a quantity survive: 250 cents times 2500 / 1000 is
  // 625. An unprogrammed article still opens the receipt and adds a line of 0. Quantity and sign
  // apply to one article, then fall back to 1 and positive.
  const auto sell = [&](long plu) {
    const auto it = price_.find(plu);
    long amount = (it == price_.end() ? 0 : it->second) * qty_milli_ / 1000;
    if (negative_) amount = -amount;
    open_ = true;
    lines_.push_back(amount);
    balance_ += amount;
    qty_milli_ = 1000;
    negative_ = false;
  };
  if (code == 1) {
    qty_milli_ = 1000;
    negative_ = false;
  } else if (code == 2) {
    qty_milli_ = milli_of(entry);
  } else if (code == 1101) {
    // The line was stored with its sign, so voiding a negative one raises the balance again. The
    // receipt stays open even when no line is left.
    if (open_ && !lines_.empty()) {
      balance_ -= lines_.back();
      lines_.pop_back();
    }
  } else if (code == 1104) {
    if (open_) ++cancelled_;
    open_ = false;
    lines_.clear();
    balance_ = paid_ = 0;
  } else if (code > 1100 && code < 1200) {
    // Tested after 1101 and 1104, which lie in the same range and must keep their own meaning.
    negative_ = true;
  } else if (code == 10001) {
    sell(1);
  } else if (code == 10000) {
    sell(std::atol(entry.c_str()));
  } else if (code > 700 && code < 800 && open_) {
    // With a balance of 625, an entry of "5,00" pays 500 and leaves the receipt open; an empty
    // entry then adds the missing 125 and closes it.
    paid_ += entry.empty() ? balance_ - paid_ : milli_of(entry) / 10;
    // A negative balance is settled from the other side: paid_ has to come down to it.
    if (balance_ >= 0 ? paid_ >= balance_ : paid_ <= balance_) {
      totals_.push_back(balance_);
      sales_ += balance_;
      open_ = false;
      lines_.clear();
      balance_ = paid_ = 0;
    }
  }
}

std::string FipReceipts::State() const {
  std::ostringstream s;
  s << "open=" << (open_ ? 1 : 0) << "\nbalance=" << balance_ << "\nreceipts=" << totals_.size()
    << "\ncancelled=" << cancelled_ << "\ntotals=" << cents_list(totals_) << "\nsales=" << sales_;
  return s.str();
}

// After Record, `data` stays valid until the next DLE STX clears it, so the caller has to use it
// before feeding further bytes.
PackedFrameReader::Event PackedFrameReader::Feed(std::uint8_t b) {
  switch (rx_) {
    case Rx::Idle:
      if (b == DLE_B) rx_ = Rx::IdleDle;
      return Event::None;
    case Rx::IdleDle:
      if (b == STX_B) {
        data.clear();
        rx_ = Rx::Data;
      } else {
        rx_ = b == DLE_B ? Rx::IdleDle : Rx::Idle;
      }
      return Event::None;
    case Rx::Data:
      if (b == DLE_B) {
        rx_ = Rx::Dle;
        return Event::None;
      }
      data.push_back(b);
      if (b == 0x00 || b == 0xFF) rx_ = Rx::Run;
      break;
    case Rx::Run:
      // The run's length counts the byte already stored; a length of 0 is no frame.
      if (b == 0) {
        rx_ = Rx::Idle;
        return Event::BadFrame;
      }
      // 00 05 stands for five zeros: one was stored with the 00, four are added here. A length of
      // 1 adds none.
      data.insert(data.end(), b - 1u, data.back());
      rx_ = Rx::Data;
      break;
    case Rx::Dle:
      if (b == ETX_B) {
        rx_ = Rx::Crc1;
        return Event::None;
      }
      // A 0x10 in the data is doubled, so a lone DLE before STX can only start a new frame. The
      // unfinished one is dropped without a BadFrame.
      if (b == STX_B) {
        data.clear();
        rx_ = Rx::Data;
        return Event::None;
      }
      if (b != DLE_B) {
        rx_ = Rx::Idle;
        return Event::None;
      }
      data.push_back(b);
      rx_ = Rx::Data;
      break;
    case Rx::Crc1:
      crc_hi_ = b;
      rx_ = Rx::Crc2;
      return Event::None;
    case Rx::Crc2: {
      rx_ = Rx::Idle;
      // The bytes 4B 37 make 0x4B37. The check runs over the unpacked data, with runs expanded and
      // doubled DLEs reduced to one.
      const std::uint16_t got = static_cast<std::uint16_t>(crc_hi_ << 8 | b);
      return got == EjmCrc(data.data(), data.size()) ? Event::Record : Event::BadFrame;
    }
  }
  // Reached only by the cases that break, which have just handled data. A run adds up to 254 bytes
  // at once, so `data` can briefly exceed the limit by that much.
  if (data.size() > max_) {
    rx_ = Rx::Idle;
    data.clear();
    return Event::BadFrame;
  }
  return Event::None;
}

std::string FipRecordText(const std::vector<std::uint8_t>& record) {
  std::string s;
  for (std::uint8_t b : record) {
    // The backslash is escaped too (\x5C), so a literal one cannot be mistaken for the start of an
    // escape.
    if (b >= 32 && b <= 126 && b != '\\') {
      s += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      s += hex;
    }
  }
  return s;
}

std::string FipAnswerFrame(std::uint8_t kind, std::uint8_t error, char letter) {
  return EjmFrame({kind, error, static_cast<std::uint8_t>(letter)});
}

std::string FipPrinter::Receive(const std::string& bytes) {
  std::string out;
  // The reader keeps its state between calls, so a frame may arrive in pieces, and several in one
  // call are answered in order.
  for (char c : bytes) {
    const PackedFrameReader::Event e = reader_.Feed(static_cast<std::uint8_t>(c));
    if (e == PackedFrameReader::Event::BadFrame) {
      ++bad_in_;
      transcript.push_back("< (bad frame)");
      if (silent_) {
        transcript.push_back("> SILENT");
      } else {
        ++naks_;
        transcript.push_back("> NAK");
        out += FipAnswerFrame(NAK_B, 0, letter_);
      }
    } else if (e == PackedFrameReader::Event::Record) {
      out += answer(reader_.data);
    }
  }
  return out;
}

std::string FipPrinter::answer(const std::vector<std::uint8_t>& record) {
  const std::string text = FipRecordText(record);
  transcript.push_back("< " + text);
  // The order matters: while silent, pending NAKs, SYNs and the error are not used up, and a
  // record answered NAK leaves the SYNs and the error for a later one.
  if (silent_) {
    transcript.push_back("> SILENT");
    return "";
  }
  if (nak_left_ > 0) {
    --nak_left_;
    ++naks_;
    transcript.push_back("> NAK");
    return FipAnswerFrame(NAK_B, 0, letter_);
  }
  std::string out;
  for (; syn_next_ > 0; --syn_next_) {
    ++syns_;
    transcript.push_back("> SYN");
    out += FipAnswerFrame(SYN_B, 0, letter_);
  }
  ++records_;
  last_ = text;
  // Cleared on reading, so the error hits one record only. That record still counts in records_
  // and last_ but does not reach the receipts.
  const int error = error_next_;
  error_next_ = 0;
  if (error == 0) receipts_.Take(std::string(record.begin(), record.end()));
  transcript.push_back("> ACK " + std::to_string(error) + " " + letter_);
  return out + FipAnswerFrame(ACK_B, static_cast<std::uint8_t>(error), letter_);
}

std::string FipPrinter::Control(const std::string& line, std::string& /*send*/) {
  std::istringstream in(line);
  std::string cmd, arg;
  in >> cmd >> arg;
  // `to` is written only after the range check, so a refused command leaves the old value. A
  // missing argument makes stoi throw and is reported as well.
  const auto number = [&](int& to, int max) {
    try {
      const int v = std::stoi(arg);
      if (v < 0 || v > max) return std::string("error: out of range");
      to = v;
    } catch (...) {
      return std::string("error: a number is wanted");
    }
    return std::string("ok");
  };
  // The limit is 255 because the code travels as one byte of the answer.
  if (cmd == "error") return number(error_next_, 255);
  if (cmd == "nak") return number(nak_left_, 1000);
  if (cmd == "syn") return number(syn_next_, 1000);
  if (cmd == "silent" || cmd == "talk") {
    silent_ = cmd == "silent";
    return "ok";
  }
  // "state" with one of these letters sets the letter, and without an argument it reports; any
  // other argument falls through to the unknown command.
  if (cmd == "state" && arg.size() == 1 && std::string("XOS-").find(arg[0]) != std::string::npos) {
    letter_ = arg[0];
    return "ok";
  }
  if (cmd == "state" && arg.empty()) {
    std::ostringstream s;
    s << "records=" << records_ << "\nbad_in=" << bad_in_ << "\nnaks=" << naks_
      << "\nsyns=" << syns_ << "\nsilent=" << (silent_ ? 1 : 0) << "\nletter=" << letter_
      << "\nlast=" << last_ << "\n"
      << receipts_.State();
    return s.str();
  }
  return "error: unknown command";
}
