// The fiscal service's client of cissim (see cis_client.h).
#include "sim/lib/cis_client.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/platform_root.h"
#include "common/whole_file.h"

namespace {

// Plays the fiscal service's side of a receipt exchange, with answers derived from the command and
// the current mode. CisClientRun works on files: it reads a command file and writes the answer to
// a log. CisUnit speaks the framed line protocol: Receive cuts the bytes into records, line
// collects them into command_ until a 999 record, and then the answer goes out one line per
// acknowledgement. Both get their answer from CisAnswerLines, so a mode acts the same way on
// either path.
constexpr std::uint8_t ACK_B = 0x06, NAK_B = 0x15;
constexpr std::size_t COMMAND_MAX = 65536;

std::string field_line(int field, const std::string& value) {
  char head[16];
  std::snprintf(head, sizeof head, "%03d=", field);
  return head + value;
}

// The value of a command line "NNN=..." ("" when missing).
std::string command_field(const std::string& command, int field) {
  const std::string head = field_line(field, "");
  std::istringstream in(command);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.rfind(head, 0) == 0) return l.substr(head.size());
  }
  return "";
}

// A fixed-width hexadecimal text made from a seed (the same receipt gives the same codes).
std::string hex_from(unsigned long seed, std::size_t digits, bool upper) {
  std::string s;
  // The arithmetic is unsigned and may wrap. Each digit comes from bits 33 to 36 because the low
  // bits of such a multiply-and-add sequence repeat after a few steps.
  unsigned long x = seed * 2654435761UL + 12345;
  while (s.size() < digits) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    const char* digits_of = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    s += digits_of[(x >> 33) & 0xF];
  }
  return s;
}

// The groups should add up to the length of hex, since digits beyond them are dropped: {8, 4, 4,
// 4, 12} takes 32 digits.
std::string grouped(const std::string& hex, std::initializer_list<std::size_t> groups) {
  std::string s;
  std::size_t at = 0;
  for (std::size_t g : groups) {
    if (!s.empty()) s += '-';
    s += hex.substr(at, g);
    at += g;
  }
  return s;
}

std::string read_text(const std::string& path) {
  std::string data(COMMAND_MAX, '\0');
  const long n = ReadFileStart(path, data.data(), data.size());
  if (n < 0) return "";
  data.resize(static_cast<std::size_t>(n));
  return data;
}

}  // namespace

// The file is read again on each call, so a changed mode applies from the next answer on. Its
// first line counts, and an empty one means "accept".
std::string CisMode() {
  std::string mode = read_text(PlatformRoot() + "/sim/cissim.mode");
  const std::size_t end = mode.find_first_of("\r\n");
  if (end != std::string::npos) mode.resize(end);
  return mode.empty() ? "accept" : mode;
}

std::vector<std::string> CisAnswerLines(const std::string& mode, const std::string& command,
                                        const std::string& args, bool& none) {
  // The mode is a word and an optional number, which stays 0 when missing. A word other than none,
  // offline or error gets the accepted answer.
  std::istringstream in(mode);
  std::string kind;
  int code = 0;
  in >> kind >> code;
  none = kind == "none";
  std::vector<std::string> lines;
  if (none) return lines;
  unsigned long seed = 0;
  try {
    // The leading "0" makes a missing field 155 parse as 0; a number too large for the type throws
    // and also leaves the seed at 0.
    seed = std::stoul("0" + command_field(command, 155));
  } catch (...) {
  }
  // Tested before offline and error, so an echo is answered as ready in those modes too.
  if (args.find("echo") != std::string::npos) {
    lines = {field_line(0, "cissim 1.0"), field_line(1, "0"), field_line(5, "ECHO"),
             field_line(7, "READY")};
    return lines;
  }
  const std::string bkp = grouped(hex_from(seed, 40, true), {8, 8, 8, 8, 8});
  const std::string time = field_line(4, "OK/14.12.26/10:22:33");
  if (kind == "offline") {
    lines = {field_line(1, std::to_string(code)), field_line(5, "OFFLINE"), field_line(6, bkp),
             time, field_line(7, "LATER")};
    // Fields 031 to 035, each from its own seed: four of 80 digits and a last one of 24.
    for (int l = 0; l < 5; ++l)
      lines.push_back(field_line(31 + l, hex_from(seed + static_cast<unsigned long>(l),
                                                  l == 4 ? 24 : 80, false)));
  } else if (kind == "error") {
    // The text's field number follows from the code: "error 4" gives "001=4" and "013=Chyba 4".
    lines = {field_line(1, std::to_string(code)), field_line(code + 9, "Chyba " + std::to_string(code))};
  } else {
    lines = {field_line(0, "cissim 1.0"),
             field_line(1, "0"),
             field_line(2, grouped(hex_from(seed + 7, 32, false), {8, 4, 4, 4, 12})),
             time,
             field_line(5, "ONLINE"),
             field_line(6, bkp),
             field_line(7, "ACCEPTED")};
  }
  return lines;
}

int CisClientRun(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& a : args) joined += " " + a;
  const std::string root = PlatformRoot();
  {
    std::ofstream calls(root + "/sim/cissim.calls", std::ios::app);
    calls << joined << "\n";
  }
  const std::string command = read_text(root + "/tmp/czech.cmd");
  bool none = false;
  const std::vector<std::string> lines = CisAnswerLines(CisMode(), command, joined, none);
  // No answer still counts as success, and a log from an earlier run stays as it was.
  if (none) return 0;
  std::string answer;
  for (const std::string& l : lines) answer += l + "\r\n";
  return WriteWholeFile(root + "/tmp/czech.log", answer.data(), answer.size()) ? 0 : 1;
}

std::string CisFrame(const std::string& data) {
  const std::vector<std::uint8_t> f =
      DleFrame(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), false);
  return std::string(f.begin(), f.end());
}

// Sends the line at next_ without moving on; line() advances it on an ACK, so a NAK gets the same
// line again. answers_ counts these repeats too.
std::string CisUnit::send_answer_line() {
  if (next_ >= answer_.size()) {
    answering_ = false;
    return "";
  }
  ++answers_;
  transcript.push_back("> " + answer_[next_]);
  return CisFrame(answer_[next_]);
}

std::string CisUnit::line(const std::string& data) {
  if (silent_) {
    transcript.push_back("> SILENT");
    return "";
  }
  // A lone ACK or NAK steers the answer only while one is being sent; at other times it is handled
  // like any other record.
  if (answering_ && data.size() == 1 &&
      (static_cast<std::uint8_t>(data[0]) == ACK_B || static_cast<std::uint8_t>(data[0]) == NAK_B)) {
    if (static_cast<std::uint8_t>(data[0]) == ACK_B) ++next_;
    return send_answer_line();
  }
  transcript.push_back("< " + data);
  // A refused record is not added to the command, so the sender has to repeat it.
  if (nak_left_ > 0) {
    --nak_left_;
    ++naks_;
    transcript.push_back("> NAK");
    return CisFrame(std::string(1, static_cast<char>(NAK_B)));
  }
  ++lines_;
  transcript.push_back("> ACK");
  std::string out = CisFrame(std::string(1, static_cast<char>(ACK_B)));
  if (data.rfind("999", 0) == 0) {
    args_ = data.size() > 4 ? data.substr(4) : "";
    bool none = false;
    answer_ = CisAnswerLines(CisMode(), command_, args_, none);
    if (repeat_ && !answer_.empty()) answer_.insert(answer_.begin() + 1, answer_.front());
    repeat_ = false;
    // The end mark is added even to an empty answer, so in mode "none" it is the one line sent.
    // The first answer line leaves together with the ACK of the 999 record.
    answer_.push_back("999=");
    command_.clear();
    next_ = 0;
    answering_ = true;
    out += send_answer_line();
  } else if (data != "000=V1.10") {
    command_ += data + "\r\n";
  }
  return out;
}

std::string CisUnit::Receive(const std::string& bytes) {
  std::string out;
  for (char c : bytes)
    if (receiver_.Feed(static_cast<std::uint8_t>(c)) == DleReceiver::Event::Record)
      out += line(std::string(reinterpret_cast<const char*>(rx_), receiver_.length()));
  return out;
}

std::string CisUnit::Control(const std::string& text, std::string& /*send*/) {
  std::istringstream in(text);
  std::string cmd, arg;
  in >> cmd >> arg;
  if (cmd == "nak") {
    try {
      nak_left_ = std::stoi(arg);
    } catch (...) {
      return "error: a number is wanted";
    }
    return "ok";
  }
  if (cmd == "silent" || cmd == "talk") {
    silent_ = cmd == "silent";
    return "ok";
  }
  if (cmd == "repeat") {
    repeat_ = true;
    return "ok";
  }
  if (cmd == "state") {
    std::ostringstream s;
    s << "lines=" << lines_ << "\nnaks=" << naks_ << "\nanswers=" << answers_
      << "\nsilent=" << (silent_ ? 1 : 0);
    return s.str();
  }
  return "error: unknown command";
}
