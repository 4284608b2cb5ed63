// The US serial card terminal of register types 101, 104 and 108, played on the
// terminal-simulator framework.
//
// The register sends "AT&U", a command and CR (the set-up "AT&C1" and CR, taken without an
// answer); each command is answered by one line CR LF text LF, some by further lines:
//   M...          "200 APPROVED 654321 X REF0001 * * * 17" (after `decline <n>`: "2" and n
//                 as two digits, " DECLINED")
//   E6 ...        "200 4711 0815" (the two words the settlement sends back)
//   S1 ...        "500 APPROVED 777777 X DREF002 * * * 18", then "RECEIPT"
//   I7            "TOTALS BATCH 1", "CREDIT 2 25.00", "DEBIT 1 12.50"
//   I9            "BATCH 1 OPEN"
//   P96           "NETWORK HOST 1", "NETWORK HOST 2"
//   I6, I8        "1 APPROVED SALE 4111XXXXXXXX1111 1227 SWIPED 654321 REF0001 12.50 CLERK1
//                 * * * 0.00"
//   anything else "OK"
// Its own verbs:
//   answer <cmd> <line>   the answer lines of command <cmd> (its first word) from now on:
//                         <line>, with "|" between lines; "none" for no answer at all
//   swipe <track>         the track goes out every 300 ms until the register's next command
//                         (the card of types 104 and 108 is read on the terminal's line)
// State lines: commands (every command so far, "|" between them), last (the last command).
#include "sim/lib/dtc_terminal.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t CR = 0x0D, LF = 0x0A;
constexpr std::size_t COMMAND_MAX = 1024;
constexpr int SWIPE_EVERY_MS = 300;

SimBytes text(const std::string& s) {
  return SimBytes(s.begin(), s.end());
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::vector<std::string> split(const std::string& s, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : s) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

class DtcTerminal : public TerminalProtocol {
 public:
  DtcTerminal() { acks = false; }

  TerminalInput Feed(std::uint8_t b, SimBytes& message) override {
    if (b != CR) {
      if (line_.size() < COMMAND_MAX) line_.push_back(b);
      return TerminalInput::None;
    }
    const std::string line(line_.begin(), line_.end());
    line_.clear();
    if (line.rfind("AT&U", 0) != 0) return TerminalInput::None;  // the set-up, or noise
    message = text(line.substr(4));
    return TerminalInput::Message;
  }

  SimBytes Frame(const SimBytes& m, bool) const override {
    SimBytes f;
    f.reserve(m.size() + 3);
    f.push_back(CR);
    f.push_back(LF);
    for (std::uint8_t b : m) f.push_back(b);
    f.push_back(LF);
    return f;
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    const std::string command(m.begin(), m.end());
    swipe_.clear();
    last_ = command;
    commands_ += (commands_.empty() ? "" : "|") + command;
    const std::string word = command.substr(0, command.find(' '));
    std::vector<std::string> lines;
    if (auto a = answers_.find(word); a != answers_.end()) {
      if (a->second != "none") lines = split(a->second, '|');
    } else if (!word.empty() && word[0] == 'M') {
      if (sim.decline() != 0) {
        const int code = sim.decline() % 100;
        lines = {std::string("2") + static_cast<char>('0' + code / 10) +
                 static_cast<char>('0' + code % 10) + " DECLINED"};
      } else {
        lines = {"200 APPROVED 654321 X REF0001 * * * 17"};
      }
    } else if (word == "E6") {
      lines = {"200 4711 0815"};
    } else if (word == "S1") {
      lines = {"500 APPROVED 777777 X DREF002 * * * 18", "RECEIPT"};
    } else if (word == "I7") {
      lines = {"TOTALS BATCH 1", "CREDIT 2 25.00", "DEBIT 1 12.50"};
    } else if (word == "I9") {
      lines = {"BATCH 1 OPEN"};
    } else if (word == "P96") {
      lines = {"NETWORK HOST 1", "NETWORK HOST 2"};
    } else if (word == "I6" || word == "I8") {
      lines = {
          "1 APPROVED SALE 4111XXXXXXXX1111 1227 SWIPED 654321 REF0001 12.50 CLERK1 * * * "
          "0.00"};
    } else {
      lines = {"OK"};
    }
    for (const std::string& l : lines) sim.Queue(text(l), false);
  }

  void Idle(TerminalSim& sim) override {
    if (swipe_.empty() || now_ms() - swiped_at_ < SWIPE_EVERY_MS) return;
    swiped_at_ = now_ms();
    sim.Write(text(swipe_));
  }

  std::string Control(TerminalSim&, const std::string& cmd, const std::string& arg) override {
    if (cmd == "swipe") {
      if (arg.empty()) return "error: swipe <track>";
      swipe_ = arg;
      swiped_at_ = 0;
      return "ok";
    }
    if (cmd == "answer") {
      const std::size_t sp = arg.find(' ');
      if (sp == std::string::npos || sp == 0) return "error: answer <cmd> <line>";
      answers_[arg.substr(0, sp)] = arg.substr(sp + 1);
      return "ok";
    }
    return "";
  }

  std::string State() const override { return "commands=" + commands_ + "\nlast=" + last_ + "\n"; }

 private:
  SimBytes line_;
  std::string commands_, last_, swipe_;
  std::map<std::string, std::string> answers_;
  std::int64_t swiped_at_ = 0;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeDtcTerminal() {
  return std::make_unique<DtcTerminal>();
}
