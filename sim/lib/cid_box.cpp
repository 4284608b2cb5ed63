// A caller-ID box of the simulator cidsim (see cid_box.h).
#include "sim/lib/cid_box.h"

#include <ctime>
#include <sstream>
#include <vector>

#include "sim/lib/hex_text.h"

namespace {

// Builds caller-ID messages on command and delivers them in one of two ways. With arg_ set,
// Control leaves the call in waiting_ until Receive finds a request in the incoming bytes;
// otherwise the call goes out at once through the send parameter. One call can wait at a time, so
// a later one replaces it.
constexpr char ASK[] = "ARGCID";
constexpr char NONE[] = "ARGCIDNONE\r\n";
// The literal is in two parts because a \x escape takes in every hex digit that follows, so the
// digits would otherwise become part of it.
constexpr char LINE_DATA[] =
    "\xFB"
    "01000";  // the mark and five bytes before the message

std::string date_digits() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char digits[64];
  std::snprintf(digits, sizeof digits, "%02d%02d%02d%02d", t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min);
  return digits;
}
std::string parameter(char type, const std::string& value) {
  return std::string(1, type) + static_cast<char>(value.size()) + value;
}

}  // namespace

// The last byte brings the sum of the whole message to 0 modulo 256: type 0x04 without data sums
// to 4, so it is 0xFC. The outer mask turns 0x100 into 0 when the sum is already a multiple of
// 256.
std::string CidMessage(std::uint8_t type, const std::string& data) {
  std::string m(1, static_cast<char>(type));
  m += static_cast<char>(data.size());
  m += data;
  unsigned sum = 0;
  for (char c : m) sum += static_cast<unsigned char>(c);
  m += static_cast<char>((0x100 - (sum & 0xFF)) & 0xFF);
  return m;
}

void CidBox::note(char way, const std::string& bytes) {
  transcript.push_back(std::string(1, way) + " " +
                       HexText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string CidBox::Receive(const std::string& bytes) {
  note('<', bytes);
  if (!arg_) return "";
  pending_ += bytes;
  std::string out;
  for (std::size_t at = pending_.find(ASK); at != std::string::npos; at = pending_.find(ASK)) {
    pending_.erase(0, at + sizeof ASK - 1);
    ++asks_;
    out += ASK;
    if (has_call_) {
      out += LINE_DATA + waiting_ + "\r\n";
      has_call_ = false;
    } else {
      out += NONE;
    }
  }
  // The loop leaves no complete request behind, so at most five letters of a split one matter; the
  // last 8 bytes are enough for the next read to complete it.
  if (pending_.size() > 64) pending_.erase(0, pending_.size() - 8);
  if (!out.empty()) note('>', out);
  return out;
}

std::string CidBox::Control(const std::string& line, std::string& send) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::string call;
  if (verb == "call") {
    std::string number;
    if (!(in >> number) || number.size() > 20) return "error: call <number> [name]";
    std::string name;
    std::getline(in >> std::ws, name);
    if (name.empty())
      call = CidMessage(0x04, date_digits() + number);
    else
      call = CidMessage(0x80, parameter(1, date_digits()) + parameter(2, number) +
                                  parameter(7, name.substr(0, 40)));
  } else if (verb == "raw") {
    std::string hex;
    std::getline(in >> std::ws, hex);
    std::vector<std::uint8_t> bytes;
    if (!ParseHex(hex, bytes) || bytes.empty()) return "error: raw <hex>";
    call.assign(bytes.begin(), bytes.end());
  } else if (verb == "badsum") {
    bad_sum_ = true;
    return "ok";
  } else if (verb == "state") {
    return std::string("type=") + (arg_ ? "arg" : "ctm") + "\nasks=" + std::to_string(asks_) +
           "\nwaiting=" + (has_call_ ? "1" : "0");
  } else {
    return "error: unknown command";
  }
  // One more in the checksum makes the sum 1 instead of 0. A raw call goes out unchanged and
  // leaves the flag set for the next "call".
  if (bad_sum_ && verb == "call") call.back() = static_cast<char>(call.back() + 1);
  if (verb == "call") bad_sum_ = false;
  if (arg_) {
    waiting_ = call;
    has_call_ = true;
  } else {
    send = call;
    note('>', call);
  }
  return "ok";
}
