// The TCP card terminal of register types 81-90 (but 82), played on the terminal-simulator
// framework with --port: no frames and no ACK. A client that connects is greeted; each
// request of the register (one element <command> or <data>, up to its closing tag) gets one
// answer, <command resultcode="..."> or <data resultcode="...">:
//   <open/> 0, <purchase|refund action="start"/> 102, the amount 108 with a <receipt>,
//   confirm, end, cancel, close 0 (the receipt's card method "@" asks for the card receipt
//   after the sale); the terminal functions 0, with the text of the answer
//   file inside for the batch and log functions.
// Its own verbs:
//   result <code>     the answer to the next request other than <open/> carries the code
//   receipt approved|declined|refund|none   the receipt of the next payments (declined:
//                     -105; none: the amount is answered 108 without a receipt)
//   trail             every answer is followed by CR LF and two blanks
//   answer <file>     the file's text (under the root) goes into the function answers
//   big <bytes>       the next function answer carries a log of about that many bytes
//   close             the next request is not answered: the connection is ended
// (`silent` of the framework: nothing is answered any more.) Each request stands in the
// transcript as "request <text>". State lines: requests (the count), request (the last).
#include "sim/lib/cepa_terminal.h"

#include <fstream>
#include <sstream>
#include <string>

#include "common/platform_root.h"

namespace {

constexpr std::size_t REQUEST_MAX = 4096;
constexpr std::size_t PIECE = 1000;  // answers go out in pieces of this size, 10 ms apart

std::string receipt(const std::string& type, int result) {
  return "<receipt type=\"" + type + "\" resultcode=\"" + std::to_string(result) +
         "\"><bank>SIMBANK</bank><acquierrefnumbr>123456</acquierrefnumbr>"
         "<terminalid>77001234</terminalid><date>261213</date><time>143005</time>"
         "<amount>10000</amount><vat>2000</vat><pan>4711000012345678</pan>"
         "<expdate>2812</expdate><issuer>VIS</issuer><idmethod>P</idmethod>"
         "<cardmethod>@</cardmethod><authmethod>O</authmethod>"
         "<authapprovalcode>654321</authapprovalcode><authentity>1</authentity>"
         "<batchnr>042</batchnr><responsecode>000</responsecode><refnr>998877</refnr>"
         "<aid>A0000000031010</aid><tvr>0000008000</tvr><tsi>F800</tsi></receipt>";
}

bool has(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

class CepaTerminal : public TerminalProtocol {
 public:
  CepaTerminal() { acks = false; }

  TerminalInput Feed(std::uint8_t b, SimBytes& message) override {
    if (line_.size() < REQUEST_MAX) line_.push_back(static_cast<char>(b));
    for (const char* end : {"</command>", "</data>"}) {
      if (line_.ends_with(end)) {
        message.assign(line_.begin(), line_.end());
        line_.clear();
        return TerminalInput::Message;
      }
    }
    return TerminalInput::None;
  }

  SimBytes Frame(const SimBytes& m, bool) const override { return m; }

  void Connected(TerminalSim& sim) override {
    line_.clear();
    send(sim, "<hello/>");
  }

  void Serve(TerminalSim& sim, const SimBytes& m) override {
    request_.assign(m.begin(), m.end());
    ++requests_;
    sim.Note("request " + request_);
    if (close_) {
      close_ = false;
      sim.Hangup();
      return;
    }
    const std::string outer = request_.rfind("<data>", 0) == 0 ? "data" : "command";
    int code = 0;
    std::string inner;
    if (has(request_, "action=\"start\"")) {
      code = 102;
    } else if (has(request_, "amount=")) {
      code = 108;
      const bool refund = receipt_ == "refund" || has(request_, "<refund");
      if (receipt_ != "none")
        inner = receipt(refund ? "refund" : "purchase", receipt_ == "declined" ? -105 : 0);
    } else if (has(request_, "<closebatch") || has(request_, "<transactionlog") ||
               has(request_, "<xissuer") || has(request_, "<configuration")) {
      inner = answer_;
      if (big_ > 0) {
        inner.clear();
        for (int n = 0; inner.size() < big_; ++n)
          inner += "<record resultcode=\"0\" number=\"" + std::to_string(n) + "\">" +
                   std::string(100, 'x') + "</record>";
        big_ = 0;
      }
    }
    if (result_set_ && !has(request_, "<open/>")) {
      code = result_;
      result_set_ = false;
    }
    send(sim, "<" + outer + " resultcode=\"" + std::to_string(code) + "\">" + inner + "</" + outer +
                  ">" + (trail_ ? "\r\n  " : ""));
  }

  std::string Control(TerminalSim&, const std::string& cmd, const std::string& arg) override {
    if (cmd == "result") {
      try {
        std::size_t used = 0;
        result_ = std::stoi(arg, &used);
        if (used != arg.size()) return "error: result <code>";
        result_set_ = true;
        return "ok";
      } catch (...) {
        return "error: result <code>";
      }
    }
    if (cmd == "receipt") {
      if (arg != "approved" && arg != "declined" && arg != "refund" && arg != "none")
        return "error: receipt approved|declined|refund|none";
      receipt_ = arg;
      return "ok";
    }
    if (cmd == "answer") {
      std::ifstream in(RootedPath(arg), std::ios::binary);
      if (!in) return "error: answer <file>";
      std::ostringstream text;
      text << in.rdbuf();
      answer_ = text.str();
      return "ok";
    }
    if (cmd == "big") {
      try {
        const long n = std::stol(arg);
        if (n < 1 || n > 1000000) return "error: big <bytes>";
        big_ = static_cast<std::size_t>(n);
        return "ok";
      } catch (...) {
        return "error: big <bytes>";
      }
    }
    if (cmd == "close") {
      close_ = true;
      return "ok";
    }
    if (cmd == "trail") {
      trail_ = true;
      return "ok";
    }
    return "";
  }

  std::string State() const override {
    return "requests=" + std::to_string(requests_) + "\nrequest=" + request_ + "\n";
  }

 private:
  static void send(TerminalSim& sim, const std::string& text) {
    for (std::size_t at = 0; at < text.size(); at += PIECE) {
      const std::string part = text.substr(at, PIECE);
      sim.Queue(SimBytes(part.begin(), part.end()), false);
    }
  }

  std::string line_, request_, receipt_ = "approved", answer_;
  int requests_ = 0, result_ = 0;
  bool result_set_ = false, close_ = false, trail_ = false;
  std::size_t big_ = 0;
};

}  // namespace

std::unique_ptr<TerminalProtocol> MakeCepaTerminal() {
  return std::make_unique<CepaTerminal>();
}
