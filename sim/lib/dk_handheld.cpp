// The DK handheld of the simulator dksim (see dk_handheld.h).
#include "sim/lib/dk_handheld.h"

#include <fstream>
#include <sstream>

namespace {

// Plays the handheld's side of the dialogue as a state machine fed one character at a time.
// Control queues an exchange in lines_ and sends the call; Receive then releases the first line on
// "E" and moves on or repeats as the register answers, while records from the register go through
// record(). All state sits in members, because a frame or an answer pair may be split between two
// calls of Receive. Numbers are fitted to fixed widths by padded, which also cuts from the front:
// "12" in 4 places gives "0012", "12345" gives "2345".
std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text.substr(text.size() - width)
                              : std::string(width - text.size(), '0') + text;
}
bool digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}
// The frame of a line: data "/" data "<" (the first copy's last character changed when
// garbled).
std::string frame(const std::string& data, bool garbled = false) {
  // Garbling touches the first copy only: "0012" becomes "001x/0012<". A last character that is
  // already 'x' becomes 'y', so the copies differ in either case.
  std::string first = data;
  if (garbled && !first.empty()) first.back() = first.back() == 'x' ? 'y' : 'x';
  return first + "/" + data + "<";
}

}  // namespace

// Needs a line in lines_. The line stays at the front after sending, so that "F" "A" can repeat
// it; it is removed on "R" "A". The end of an order clears the queue here instead, after its frame
// has been built.
std::string DkHandheld::line_out(bool garbled) {
  transcript.push_back("> " + lines_.front() + (garbled ? " (garbled)" : ""));
  std::string out = frame(lines_.front(), garbled);
  // The end of an order awaits no answer.
  if (lines_.front().compare(0, 3, ">00") == 0) lines_.clear();
  return out;
}

// Takes the data of one record without its ">" and "<" and returns the acknowledgement, or
// nothing. A record that gets no "R" is still counted and stored. One beginning "00" leaves acks_
// as it is, so with `acks 2` the two acknowledgements go to other records.
std::string DkHandheld::record(const std::string& data) {
  ++records_;
  std::string text = data;
  const std::size_t copy = text.find('/');
  if (copy != std::string::npos) {
    // Differing copies are only marked in the transcript; the first copy is used either way.
    const bool same = text.substr(0, copy) == text.substr(copy + 1);
    transcript.push_back("< " + text + (same ? "" : " [copies differ]"));
    text = text.substr(0, copy);
  } else {
    transcript.push_back("< " + text);
  }
  if (!text.empty() && (text[0] == '*' || text == "H")) {
    // Without a download file these records are dropped; they do not reach the answers.
    if (!download_.empty()) std::ofstream(download_, std::ios::app) << text << "\n";
  } else {
    answers_.push_back(text);
  }
  // The register does not wait for a record beginning "00".
  if (silent_ || text.compare(0, 2, "00") == 0 || acks_ == 0) return "";
  if (acks_ > 0) --acks_;
  transcript.push_back("> R");
  return "R";
}

std::string DkHandheld::Receive(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    // Inside a frame every character up to "<" is data, so an 'E' or 'A' there is not taken as an
    // answer.
    if (in_frame_) {
      if (c != '<') {
        frame_ += c;
        continue;
      }
      in_frame_ = false;
      out += record(frame_);
      continue;
    }
    // Keeps the character before this one, because 'A' has its meaning only from the 'R' or 'F'
    // directly in front of it.
    const char before = previous_;
    previous_ = c;
    switch (c) {
      case '>':
        in_frame_ = true;
        frame_.clear();
        break;
      case 'E':
        transcript.push_back("< E");
        // Only the first "E" after a call counts. A later one would send the line in work again.
        if (!calling_ || silent_) break;
        ++calls_;
        calling_ = false;
        if (!lines_.empty()) {
          const bool garbled = garble_ > 0;
          if (garbled) --garble_;
          out += line_out(garbled);
        }
        break;
      // Nothing happens yet: previous_ holds the letter until the 'A' arrives.
      case 'R':
      case 'F':
        break;
      case 'A':
        transcript.push_back(std::string("< ") + before + "A");
        if (silent_ || lines_.empty() || (before != 'R' && before != 'F')) break;
        if (before == 'R') {
          ++taken_;
          lines_.pop_front();
          if (lines_.empty()) break;
          const bool garbled = garble_ > 0;
          if (garbled) --garble_;
          out += line_out(garbled);
        } else {
          // The repeat is sent clean and does not use up garble_, so a garbled line is garbled
          // once.
          ++again_;
          out += line_out(false);
        }
        break;
      case '!':
        transcript.push_back("< !");
        if (silent_) break;
        transcript.push_back("> " + version_);
        out += frame(version_);
        break;
      default:
        // A record of one character.
        out += record(std::string(1, c));
        break;
    }
  }
  return out;
}

// Verbs that start an exchange collect their lines in a local queue and meet at the end of the
// function; the others return from their own branch. An error halfway through the arguments
// therefore leaves the exchange in work untouched.
std::string DkHandheld::Control(const std::string& line, std::string& send) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  const auto table_line = [](const char* type, const std::string& table) {
    return std::string(type) + padded(table, 4);
  };
  std::deque<std::string> lines;
  if (verb == "order") {
    // Only the table is checked for digits, since the clerk may be a hexadecimal code. An order
    // without items is accepted.
    if (words.size() < 2 || !digits(words[1])) return "error: order <clerk> <table> <item>...";
    lines.push_back("01" + std::string(4, '0') + padded(words[0], 8));
    lines.push_back(table_line("02", words[1]));
    for (std::size_t i = 2; i < words.size(); ++i) {
      const std::string& w = words[i];
      // Looks one word ahead for "void"; the extra step of i at the end of the loop body skips
      // that word. A "void" with no item in front is refused below.
      const bool voided = i + 1 < words.size() && words[i + 1] == "void";
      const bool modifier = w[0] == 'm';
      // For "12*3@450" the number is "12", the quantity "3" and the price "450". With neither sign
      // present both positions are npos, and substr takes the rest of the word.
      const std::size_t star = w.find('*'), at = w.find('@');
      const std::string number =
          w.substr(modifier ? 1 : 0, std::min(star, at) - (modifier ? 1 : 0));
      const std::string qty =
          star == std::string::npos
              ? "1"
              : w.substr(star + 1, at == std::string::npos ? at : at - star - 1);
      const std::string price = at == std::string::npos ? "" : w.substr(at + 1);
      if (w == "void" || !digits(number) || !digits(qty) || (!price.empty() && !digits(price)))
        return "error: an item is <plu>*<qty>[@<price>] or m<number>*<qty>, \"void\" behind it";
      // "12*3@450" followed by "void" gives "42" "003" "0012" "0000000" "1" "450", which puts the
      // flag at position 17. Without price and void it is just "400030012".
      std::string l;
      if (modifier)
        l = "46" + padded(qty, 3) + padded(number, 4) + "0" + (voided ? "1" : "0");
      else if (!price.empty())
        l = "42" + padded(qty, 3) + padded(number, 4) + "0000000" + (voided ? "1" : "0") + price;
      else
        l = "40" + padded(qty, 3) + padded(number, 4) + (voided ? "00000001" : "");
      lines.push_back(l);
      if (voided) ++i;
    }
  } else if (verb == "pay") {
    if (words.size() != 2 || !digits(words[0]) || words[1].size() != 1 || !digits(words[1]))
      return "error: pay <table> <kind digit>";
    // Table 12 with kind 3 gives "5000120003".
    lines.push_back(table_line("50", words[0]) + "000" + words[1]);
  } else if (verb == "split") {
    if (words.empty() || !digits(words[0])) return "error: split <table> <plu>[*<qty>]...";
    lines.push_back(table_line("51", words[0]));
    for (std::size_t i = 1; i < words.size(); ++i) {
      const std::size_t star = words[i].find('*');
      const std::string plu = words[i].substr(0, star);
      const std::string qty = star == std::string::npos ? "1" : words[i].substr(star + 1);
      if (!digits(plu) || !digits(qty)) return "error: split <table> <plu>[*<qty>]...";
      lines.push_back("40" + padded(qty, 3) + padded(plu, 4));
    }
  } else if (verb == "transfer") {
    if (words.size() != 2 || !digits(words[0]) || !digits(words[1]))
      return "error: transfer <from> <to>";
    lines.push_back(table_line("02", words[0]));
    lines.push_back(table_line("70", words[1]));
  } else if (verb == "total" || verb == "items") {
    if (words.size() != 1 || !digits(words[0])) return "error: " + verb + " <table>";
    // Old records go, so that `answers` shows only what follows this request. The queue and the
    // call state are not touched: a request needs no "E".
    answers_.clear();
    const std::string data = std::string(verb == "items" ? "1" : "0") + "0" + padded(words[0], 4);
    transcript.push_back("> !" + data);
    send = "!" + frame(data);
    return "ok";
  } else if (verb == "call") {
    // The handheld calls again while its "*" is unanswered; once "E" came its lines are out
    // and a call then would have the register's next "E" send the line in work a second time.
    if (!words.empty() || lines_.empty()) return "error: call (with an exchange waiting)";
    if (!calling_) return "ok";
    transcript.push_back("> *");
    send = "*";
    return "ok";
  } else if (verb == "garble") {
    if (words.size() != 1 || !digits(words[0])) return "error: garble <n>";
    garble_ = static_cast<unsigned>(std::stoul(words[0]));
    return "ok";
  } else if (verb == "silent") {
    // Without a word this means on; a word other than "on" switches it off.
    silent_ = words.empty() || words[0] == "on";
    return "ok";
  } else if (verb == "acks") {
    if (words.size() != 1 || (words[0] != "all" && !digits(words[0]))) return "error: acks <n>|all";
    acks_ = words[0] == "all" ? -1 : std::stol(words[0]);
    return "ok";
  } else if (verb == "version") {
    std::string rest;
    // Read from the whole line, not from words, so that spaces inside the text are kept.
    std::getline(std::istringstream(line.substr(verb.size())) >> std::ws, rest);
    if (rest.empty()) return "error: version <text>";
    version_ = rest;
    return "ok";
  } else if (verb == "raw") {
    // Drops the verb and one space; further spaces belong to the text.
    std::string text = line.size() > 4 ? line.substr(4) : "";
    for (std::size_t at; (at = text.find("\\r")) != std::string::npos;) text.replace(at, 2, "\r");
    transcript.push_back("> " + text);
    send = text;
    return "ok";
  } else if (verb == "answers") {
    std::string out;
    for (const std::string& a : answers_) out += a + "\n";
    return out;
  } else if (verb == "state") {
    return "calls=" + std::to_string(calls_) + "\ntaken=" + std::to_string(taken_) +
           "\nagain=" + std::to_string(again_) + "\nrecords=" + std::to_string(records_) +
           "\npending=" + std::to_string(lines_.size()) +
           "\ncalling=" + (calling_ ? "1" : "0");
  } else {
    return "error: unknown command";
  }
  // Reached only by the verbs that start an exchange. The new lines replace an exchange still
  // waiting, and calling_ makes the next "E" release the first of them.
  lines.push_back(">00");
  lines_ = lines;
  calling_ = true;
  transcript.push_back("> *");
  send = "*";
  return "ok";
}
