// The payment terminal of register types 121-130, played on the terminal-simulator
// framework. No frames and no ACK: the register's request is a text line ended by CR LF
// (the receipt number, ',', the amount); the answer is tagged text ending in
// "</PaymentReponse>" with the fields TransactionCode, ResponseCode ("00", or after
// `decline <n>` n as two digits), TerminalId, BatchNo, Pan, MerchantId and DateTime. Its own
// verbs:
//   chunks <n>       the answer goes out in pieces of n bytes, 10 ms apart (0: whole)
//   omit <field>     the field is left out of the answers; "omit" alone: none left out
// State line: request (the last request without its CR LF).
#include "sim/lib/ebs_terminal.h"

#include <algorithm>
#include <set>
#include <string>

namespace {

constexpr std::size_t REQUEST_MAX = 256;

class EbsTerminal : public TerminalProtocol {
 public:
  EbsTerminal() { acks = false; }

  TerminalInput Feed(std::uint8_t b, SimBytes& message) override {
    if (b == '\n' && !line_.empty() && line_.back() == '\r') {
      line_.pop_back();
      message = line_;
      line_.clear();
      return TerminalInput::Message;
    }
    if (line_.size() < REQUEST_MAX) line_.push_back(b);
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& m, bool) const override { return m; }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    request_.assign(m.begin(), m.end());
    std::string code = "00";
    if (sim.decline() != 0) {
      const int n = sim.decline() % 100;
      code = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
    }
    const std::pair<const char*, std::string> fields[] = {
        {"TransactionCode", "01"},       {"ResponseCode", code},      {"TerminalId", "T1234567"},
        {"BatchNo", "000042"},           {"Pan", "5413XXXXXXXX0042"}, {"MerchantId", "M77"},
        {"DateTime", "2026-12-13 14:30"}};
    std::string a = "<?xml version=\"1.0\"?><PaymentReponse>";
    for (const auto& [name, value] : fields)
      if (omitted_.count(name) == 0) a += std::string("<") + name + ">" + value + "</" + name + ">";
    a += "</PaymentReponse>";
    const std::size_t piece = chunks_ == 0 ? a.size() : chunks_;
    for (std::size_t at = 0; at < a.size(); at += piece) {
      const std::string part = a.substr(at, piece);
      sim.Queue(SimBytes(part.begin(), part.end()), false);
    }
  }

  std::string Control(TerminalSim&, const std::string& cmd, const std::string& arg) override {
    if (cmd == "chunks") {
      try {
        const int n = std::stoi(arg);
        if (n < 0 || n > 1024) return "error: chunks <0-1024>";
        chunks_ = static_cast<std::size_t>(n);
        return "ok";
      } catch (...) {
        return "error: chunks <0-1024>";
      }
    }
    if (cmd == "omit") {
      if (arg.empty()) {
        omitted_.clear();
      } else {
        omitted_.insert(arg);
      }
      return "ok";
    }
    return "";
  }

  std::string State() const override { return "request=" + request_ + "\n"; }

 private:
  SimBytes line_;
  std::string request_;
  std::size_t chunks_ = 0;
  std::set<std::string> omitted_;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeEbsTerminal() {
  return std::make_unique<EbsTerminal>();
}
