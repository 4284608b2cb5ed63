// The fiscal printer of fipsim (see fip_printer.h).
#include "sim/lib/fip_printer.h"

#include <cstdio>
#include <sstream>

#include "sim/lib/ejm_module.h"

namespace {

constexpr std::uint8_t DLE_B = 0x10, STX_B = 0x02, ETX_B = 0x03;
constexpr std::uint8_t ACK_B = 0x06, NAK_B = 0x15, SYN_B = 0x16;

}  // namespace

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
      data.insert(data.end(), b - 1u, data.back());
      rx_ = Rx::Data;
      break;
    case Rx::Dle:
      if (b == ETX_B) {
        rx_ = Rx::Crc1;
        return Event::None;
      }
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
      const std::uint16_t got = static_cast<std::uint16_t>(crc_hi_ << 8 | b);
      return got == EjmCrc(data.data(), data.size()) ? Event::Record : Event::BadFrame;
    }
  }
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
  const int error = error_next_;
  error_next_ = 0;
  transcript.push_back("> ACK " + std::to_string(error) + " " + letter_);
  return out + FipAnswerFrame(ACK_B, static_cast<std::uint8_t>(error), letter_);
}

std::string FipPrinter::Control(const std::string& line, std::string& /*send*/) {
  std::istringstream in(line);
  std::string cmd, arg;
  in >> cmd >> arg;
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
  if (cmd == "error") return number(error_next_, 255);
  if (cmd == "nak") return number(nak_left_, 1000);
  if (cmd == "syn") return number(syn_next_, 1000);
  if (cmd == "silent" || cmd == "talk") {
    silent_ = cmd == "silent";
    return "ok";
  }
  if (cmd == "state" && arg.size() == 1 && std::string("XOS-").find(arg[0]) != std::string::npos) {
    letter_ = arg[0];
    return "ok";
  }
  if (cmd == "state" && arg.empty()) {
    std::ostringstream s;
    s << "records=" << records_ << "\nbad_in=" << bad_in_ << "\nnaks=" << naks_
      << "\nsyns=" << syns_ << "\nsilent=" << (silent_ ? 1 : 0) << "\nletter=" << letter_
      << "\nlast=" << last_;
    return s.str();
  }
  return "error: unknown command";
}
