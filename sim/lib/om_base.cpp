// The OM handheld base station of the simulator omsim (see om_base.h).
#include "sim/lib/om_base.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Turns control lines into numbered, checksummed messages for the register, and splits the
// register's byte stream back into messages, which it logs, files and acknowledges. Control and
// Receive share state: a flag or counter set by one command changes how a later message is built
// or acknowledged. Message bodies pass through next(), which takes a fresh number and remembers
// the result for a repeat or burst. An acknowledgement held back in Receive leaves only with the
// next sending command in Control.
constexpr char CR = '\r';

// The number of element `name` in text, -1 when absent.
long field(const std::string& text, const std::string& name) {
  // The offset added below is the name's length plus 2 for the angle brackets; strtol then stops
  // at the "<" of the closing tag.
  const std::size_t at = text.find("<" + name + ">");
  if (at == std::string::npos) return -1;
  return std::strtol(text.c_str() + at + name.size() + 2, nullptr, 10);
}

// "ok" when the message's checksum holds, else "bad".
std::string verdict(const std::string& text) {
  // The sum covers the text through the ">" of "<CHK>", hence the 5 characters added to both the
  // summed part and the start of the digits.
  const std::size_t at = text.find("<CHK>");
  if (at == std::string::npos) return "bad";
  const unsigned want = OmChecksum(text.substr(0, at + 5));
  return static_cast<unsigned>(std::strtoul(text.c_str() + at + 5, nullptr, 10)) == want ? "ok"
                                                                                         : "bad";
}

}  // namespace

unsigned OmChecksum(const std::string& upto_chk) {
  unsigned char sum = 0;
  // The sum wraps at 256. The inner cast keeps bytes above 127 from being added as negative values
  // where char is signed.
  for (char c : upto_chk) sum = static_cast<unsigned char>(sum + static_cast<unsigned char>(c));
  // The complement is taken on a promoted int, so the cast cuts it back to 0-255: a sum of 65
  // gives 190.
  return static_cast<unsigned char>(~sum);
}

// Changes no state, so acknowledgements can be built here under the register's number without
// using up a number of the base or a pending wrong checksum.
std::string OmBase::message(unsigned id, const std::string& body, bool bad) const {
  std::string m = "<OM><INF><VER>100</VER><ID>" + std::to_string(id) + "</ID>";
  if (from_ != 0) m += "<FROM>" + std::to_string(from_) + "</FROM>";
  m += "</INF>" + body + "<CHK>";
  unsigned sum = OmChecksum(m);
  // The mask keeps the wrong sum within one byte, so 255 becomes 0.
  if (bad) sum = (sum + 1) & 0xFF;
  return m + std::to_string(sum) + "</CHK></OM>" + CR;
}

std::string OmBase::next(const std::string& body) {
  last_body_ = body;
  // The number rises before use, so the first message is 1. The wrong-checksum flag is cleared
  // afterwards and spoils a single message.
  last_sent_ = message(++id_, body, bad_);
  bad_ = false;
  return last_sent_;
}

std::string OmBase::Receive(const std::string& bytes) {
  std::string out;
  partial_ += bytes;
  // One call may bring several messages or only part of one; whatever follows the last carriage
  // return stays in partial_ for the next call.
  for (std::size_t end; (end = partial_.find(CR)) != std::string::npos;) {
    std::string text = partial_.substr(0, end);
    partial_.erase(0, end + 1);
    // A lone acknowledgement byte before a message belongs to no message.
    while (!text.empty() && text[0] != '<') text.erase(0, 1);
    if (text.empty()) continue;
    ++received_;
    last_received_ = text;
    transcript.push_back("< " + text + " [chk " + verdict(text) + "]");
    const long id = field(text, "ID");
    const std::size_t body = text.find("</INF>");
    const bool answer = body != std::string::npos && (text.compare(body + 6, 4, "<ACK") == 0 ||
                                                      text.compare(body + 6, 4, "<NAK") == 0);
    // Answers are stored by number, a later one replacing an earlier one, and are never
    // acknowledged themselves.
    if (answer) {
      answers_[static_cast<unsigned>(id)] = text.substr(body + 6, text.find("<CHK>") - body - 6);
      continue;
    }
    if (!records_.empty()) {
      // A database record: the text between "<DB_SEND><name>" and "</name></DB_SEND>".
      const std::size_t send = text.find("<DB_SEND><");
      // The search starts 10 characters on, past "<DB_SEND><". In "<DB_SEND><A>7</A></DB_SEND>"
      // the name ends at 11 and the last "</" before the stop is at 13, so "7" is written.
      const std::size_t name_end = send == std::string::npos ? send : text.find('>', send + 10);
      const std::size_t stop = text.find("></DB_SEND>");
      if (name_end != std::string::npos && stop != std::string::npos && stop > name_end) {
        const std::size_t close = text.rfind("</", stop);
        if (close != std::string::npos && close > name_end)
          std::ofstream(records_, std::ios::app) << text.substr(name_end + 1, close - name_end - 1)
                                                 << "\n";
      } else if (text.find("<DB_END/>") != std::string::npos) {
        std::ofstream(records_, std::ios::app) << "<DB_END/>\n";
      }
    }
    // Records were already written above, so a message left unacknowledged still reaches the file,
    // and is appended again if it is repeated. With acknowledging off, the drop counter does not
    // run down.
    if (!ack_ || id < 0) continue;
    if (drops_ > 0) {
      --drops_;
      transcript.push_back("  (not acknowledged)");
      continue;
    }
    const std::string ack = message(static_cast<unsigned>(id), "<ACK/>");
    ++acks_;
    // The held acknowledgement is already counted in acks_, but enters the transcript only when it
    // goes out.
    if (late_ack_) {
      late_ack_ = false;
      held_ack_ = ack;
      continue;
    }
    transcript.push_back("> " + ack.substr(0, ack.size() - 1));
    out += ack;
  }
  return out;
}

// Sending commands fill `send` and run on to the common end, which logs them and puts a held
// acknowledgement in front. Settings, queries and errors return early and leave that
// acknowledgement waiting.
std::string OmBase::Control(const std::string& line, std::string& send) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  auto rest = [&] {
    std::string r;
    std::getline(in >> std::ws, r);
    return r;
  };
  // Negative numbers are refused as well as missing ones, so callers can cast the result to
  // unsigned.
  auto number = [&](long& v) { return static_cast<bool>(in >> v) && v >= 0; };
  long clerk = 0, table = 0;
  if (verb == "send") {
    send = next(rest());
  } else if (verb == "order") {
    if (!number(clerk) || !number(table)) return "error: order <clerk> <table> <plu>[*<mul>] ...";
    std::string body =
        "<CLERK>" + std::to_string(clerk) + "<TABLE>" + std::to_string(table) + "<ORDER>";
    std::string item;
    while (in >> item) {
      const std::size_t star = item.find('*');
      // Without a star, substr takes the whole item. "5*2000" becomes
      // "<PLU>5<MUL>2000</MUL></PLU>".
      body += "<PLU>" + item.substr(0, star);
      if (star != std::string::npos) body += "<MUL>" + item.substr(star + 1) + "</MUL>";
      body += "</PLU>";
    }
    send = next(body + "</ORDER></TABLE></CLERK>");
  } else if (verb == "bill") {
    long tender = 0, amount = -1;
    if (!number(clerk) || !number(table) || !number(tender))
      return "error: bill <clerk> <table> <tender> [<amount>]";
    std::string body = "<CLERK>" + std::to_string(clerk) + "<TABLE>" + std::to_string(table) +
                       "<BILL>" + std::to_string(tender);
    // The amount is optional: when none can be read, the PRIC element is left out.
    if (number(amount)) body += "<PRIC>" + std::to_string(amount) + "</PRIC>";
    send = next(body + "</BILL></TABLE></CLERK>");
  } else if (verb == "subtotal" || verb == "tablecont") {
    if (!number(clerk) || !number(table)) return "error: " + verb + " <clerk> <table>";
    for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    send = next("<CLERK>" + std::to_string(clerk) + "<TABLE>" + std::to_string(table) +
                "<REQUEST>" + verb + "</REQUEST></TABLE></CLERK>");
  } else if (verb == "tables") {
    std::string body = "<REQ_TABLES>";
    if (number(clerk)) body += "<CLERK>" + std::to_string(clerk) + "</CLERK>";
    send = next(body + "</REQ_TABLES>");
  } else if (verb == "con") {
    // The connection test sits at the start of the INF element.
    ++id_;
    // Built by hand because message() has no place for CON. last_body_ keeps the previous body,
    // and a pending wrong checksum stays pending.
    std::string m = "<OM><INF><CON/><VER>100</VER><ID>" + std::to_string(id_) + "</ID></INF><CHK>";
    last_sent_ = m + std::to_string(OmChecksum(m)) + "</CHK></OM>" + CR;
    send = last_sent_;
  } else if (verb == "repeat") {
    if (last_sent_.empty()) return "error: nothing sent yet";
    send = last_sent_;
  } else if (verb == "from") {
    long n = 0;
    if (!number(n)) return "error: from <n>";
    from_ = static_cast<unsigned>(n);
    return "ok";
  } else if (verb == "badchk") {
    bad_ = true;
    return "ok";
  } else if (verb == "burst") {
    if (last_sent_.empty()) return "error: nothing sent yet";
    // The copy is needed because next() overwrites last_sent_.
    const std::string first = last_sent_;
    send = first + next(last_body_);
  } else if (verb == "big") {
    long n = 0;
    if (!number(n) || n < 64) return "error: big <bytes>";
    send = next("<CLERK>1<TABLE>1<ORDER>" + std::string(static_cast<std::size_t>(n), 'x') +
                "</ORDER></TABLE></CLERK>");
  } else if (verb == "raw") {
    std::string text = rest();
    // Each typed backslash and "r" becomes one carriage return. Raw text takes no number and
    // leaves last_sent_ alone.
    for (std::size_t at; (at = text.find("\\r")) != std::string::npos;) text.replace(at, 2, "\r");
    send = text;
  } else if (verb == "db") {
    const std::string section = rest();
    if (section.empty()) return "error: db <section>";
    send = next("<DB_REQ><" + section + "/></DB_REQ>");
  } else if (verb == "drop") {
    long n = 0;
    if (!number(n)) return "error: drop <n>";
    drops_ = static_cast<unsigned long>(n);
    return "ok";
  } else if (verb == "lateack") {
    late_ack_ = true;
    return "ok";
  } else if (verb == "noack" || verb == "ack") {
    ack_ = verb == "ack";
    return "ok";
  } else if (verb == "last") {
    return last_received_;
  } else if (verb == "answer") {
    long n = 0;
    if (!number(n)) return "error: answer <id>";
    const auto it = answers_.find(static_cast<unsigned>(n));
    return it == answers_.end() ? "" : it->second;
  } else if (verb == "state") {
    return "received=" + std::to_string(received_) +
           "\nanswers=" + std::to_string(answers_.size()) + "\nacks=" + std::to_string(acks_) +
           "\nid=" + std::to_string(id_);
  } else {
    return "error: unknown command";
  }
  if (!held_ack_.empty()) transcript.push_back("> " + held_ack_.substr(0, held_ack_.size() - 1));
  // The transcript drops the final carriage return, if there is one.
  transcript.push_back("> " +
                       send.substr(0, send.size() - (send.empty() || send.back() != CR ? 0 : 1)));
  send = held_ack_ + send;
  held_ack_.clear();
  return "ok";
}
