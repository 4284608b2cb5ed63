// A telegram liquor dispenser of the simulator liquorsim (see liquor_dispenser.h).
#include "sim/lib/liquor_dispenser.h"

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

#include "sim/lib/hex_text.h"

namespace {

// Plays a dispenser by building the bytes it would send and reacting to the register's control
// bytes. Control turns a typed command into bytes in send, and Receive counts ENQ, ACK and NAK and
// may return the last telegram again. The two share last_ and unacknowledged_: a pour sets both,
// an ACK clears the flag, and a NAK consults them. Bytes going either way are noted in the
// transcript.
constexpr char STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, NAK = 0x15, LF = 0x0A, CR = 0x0D;

}  // namespace

std::string LiquorTelegram(int clerk, int table, int plu, int qty, int sequence) {
  char text[64];
  // The remainders keep fields of non-negative numbers at fixed width, so clerk 1234 goes out as
  // 234 and the text has 28 digits.
  std::snprintf(text, sizeof text, "%03d%05d%05d%05d00000000%02d", clerk % 1000, table % 100000,
                plu % 100000, qty % 100000, sequence % 100);
  std::string t(1, STX);
  t += text;
  t += ETX;
  char bcc = 0;
  // Starts at index 1 to leave out the STX; the ETX is already appended and so is covered.
  for (std::size_t i = 1; i < t.size(); ++i) bcc = static_cast<char>(bcc ^ t[i]);
  return t + bcc;
}

std::string LiquorFramedLine(const std::string& text) {
  // Here the STX is covered and the ETX is not, the reverse of LiquorTelegram, and the BCC stands
  // before the ETX.
  char bcc = STX;
  for (char c : text) bcc = static_cast<char>(bcc ^ c);
  return std::string(1, STX) + text + bcc + ETX;
}

void LiquorDispenser::note(char way, const std::string& bytes) {
  transcript.push_back(std::string(1, way) + " " +
                       HexText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string LiquorDispenser::Receive(const std::string& bytes) {
  note('<', bytes);
  std::string out;
  for (char c : bytes) {
    if (c == ENQ) ++enq_;
    if (c == ACK) {
      ++ack_;
      unacknowledged_ = false;
    }
    if (c == NAK) {
      ++nak_;
      // Bytes are handled in order, so in pending mode an ACK followed by a NAK in the same read
      // sends nothing.
      if (!silent_ && !last_.empty() && (unacknowledged_ || !nak_pending_only_)) {
        out += last_;
        unacknowledged_ = true;
      }
    }
  }
  if (!out.empty()) note('>', out);
  return out;
}

std::string LiquorDispenser::Control(const std::string& line, std::string& send) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "pour") {
    int clerk = 0, table = 0, plu = 0, qty = 0;
    if (!(in >> clerk >> table >> plu >> qty) || clerk < 0 || table < 0 || plu < 0 || qty < 0)
      return "error: pour <clerk> <table> <plu> <qty> [seq]";
    int seq = 0;
    if (in >> seq) {
      sequence_ = seq % 100;
    } else {
      // Steps from 1 to 99 and then back to 1, skipping 0: 5 gives 6, 99 gives 1.
      sequence_ = sequence_ % 99 + 1;
    }
    last_ = LiquorTelegram(clerk, table, plu, qty, sequence_);
    unacknowledged_ = true;
    send = last_;
    // Only the copy in send is spoilt; last_ keeps the good BCC for a later NAK.
    if (bad_bcc_) send.back() = static_cast<char>(send.back() ^ 0x5A);
    bad_bcc_ = false;
  } else if (verb == "line" || verb == "report") {
    if (type_ != 11 && type_ != 12) return "error: " + verb + " needs --type 11 or 12";
    std::string text;
    std::getline(in >> std::ws, text);
    if (verb == "line") {
      if (type_ == 11) {
        send = text + CR;
      } else {
        send = LiquorFramedLine(text);
        // The BCC is the last byte but one, since the ETX ends the line.
        if (bad_bcc_) send[send.size() - 2] = static_cast<char>(send[send.size() - 2] ^ 0x5A);
        bad_bcc_ = false;
      }
    } else {
      send = std::string(1, type_ == 11 ? CR : LF);
      std::istringstream lines(text);
      for (std::string l; std::getline(lines, l, '|');) send += l + CR + LF;
    }
  } else if (verb == "repeat") {
    if (last_.empty()) return "error: nothing poured yet";
    send = last_ + last_;
    unacknowledged_ = true;
  } else if (verb == "badbcc") {
    bad_bcc_ = true;
    return "ok";
  } else if (verb == "nak") {
    std::string mode;
    if (!(in >> mode) || (mode != "last" && mode != "pending")) return "error: nak last|pending";
    nak_pending_only_ = mode == "pending";
    return "ok";
  } else if (verb == "silent" || verb == "talk") {
    silent_ = verb == "silent";
    return "ok";
  } else if (verb == "raw") {
    std::string hex;
    std::getline(in >> std::ws, hex);
    std::vector<std::uint8_t> bytes;
    if (!ParseHex(hex, bytes) || bytes.empty()) return "error: raw <hex>";
    send.assign(bytes.begin(), bytes.end());
  } else if (verb == "state") {
    return "enq=" + std::to_string(enq_) + "\nack=" + std::to_string(ack_) +
           "\nnak=" + std::to_string(nak_) + "\nseq=" + std::to_string(sequence_);
  } else {
    return "error: unknown command";
  }
  // Commands that only change a setting or report have returned by now, so just bytes for the line
  // are noted.
  note('>', send);
  return "ok";
}
