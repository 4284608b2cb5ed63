// The ML base station of the simulator mlsim (see ml_base.h).
#include "sim/lib/ml_base.h"

#include <algorithm>
#include <sstream>

#include "sim/lib/hex_text.h"

namespace {

// Plays a radio base that the register polls on behalf of several handhelds. Control turns typed
// commands into frames and queues them per handheld in waiting_; the register learns of them from
// the poll answer and fetches them one by one with GET. Receive cuts the incoming bytes into
// frames and take sorts them by address and command. Frames addressed to a handheld are recorded
// and passed to to_handheld, which may queue a follow-up, so an order or a block proceeds through
// further polls and fetches.
constexpr std::size_t HEAD = 4, FRAME_MAX = 949;
constexpr std::uint8_t POLL = 'q', GET = 'r', SIGN_ON = 129, CODE = 130, OPEN = 131, CLOSE = 132,
                       TRANSFER = 135, PLU_BLOCK = 138, STATUS = 143, PART = 144, INVOICE = 146,
                       SIGN_OFF = 147, ITEMS = 150, DEPT_REQUEST = 151, TOTALS = 156,
                       DEPT_BLOCK = 172, BALANCE = 176, CLERK_MOVE = 201, BLOCK = 203,
                       ORDER = 220, DUMP = 254;
// The base's monitor dump: these pieces, one a request, then an empty frame.
const char* const DUMP_PIECES[] = {"ML base dump, piece 1\n", "ML base dump, piece 2\n"};
constexpr std::size_t RECORD = 16, ORDER_PART = 100, ORDER_HEAD = 14;
constexpr unsigned MODIFIER_BASE = 1900;

// Reads a word with its low byte first, so 34 12 gives 0x1234. It gives 0 when the word does not
// lie wholly inside f, which lets callers read short data without a check of their own.
unsigned word(const MlBytes& f, std::size_t at) {
  return at + 1 < f.size() ? static_cast<unsigned>(f[at] | f[at + 1] << 8) : 0;
}
void push_word(MlBytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The limit of nine digits keeps std::stoul from overflowing, and the digit test refuses signs and
// blanks. A number above max is still written to v, so v counts only when the result is true.
bool number(const std::string& w, unsigned long& v, unsigned long max) {
  if (w.empty() || w.size() > 9 || w.find_first_not_of("0123456789") != std::string::npos)
    return false;
  v = std::stoul(w);
  return v <= max;
}
// Cuts off the four head bytes and the check byte. f must have at least five bytes, which holds
// for the frames Receive completes.
MlBytes data_of(const MlBytes& f) {
  return MlBytes(f.begin() + HEAD, f.end() - 1);
}

}  // namespace

MlBytes MlFrame(std::uint8_t address, std::uint8_t command, const MlBytes& data) {
  MlBytes f = {address, command};
  push_word(f, static_cast<unsigned>(data.size()));
  f.insert(f.end(), data.begin(), data.end());
  std::uint8_t sum = 0;
  for (std::uint8_t b : f) sum = static_cast<std::uint8_t>(sum + b);
  // The check is the negated sum, so that all bytes of a good frame add up to 0 modulo 256.
  // Address 1, command 113 and no data sum to 114, which gives the check 142.
  f.push_back(static_cast<std::uint8_t>(-sum));
  return f;
}

std::uint16_t MlBlockCheck(const MlBytes& block) {
  // Written apart from the register's code: each word XOR a key rotating left by one bit.
  unsigned sum = 0, key = 0xFF;
  // Only whole words are summed, low byte first. For 01 00 02 00 the terms are 1 XOR 0xFF = 0xFE
  // and 2 XOR 0x1FE = 0x1FC, together 0x2FA.
  for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
    sum += (block[i] | block[i + 1] << 8) ^ key;
    key = ((key << 1) | (key >> 15)) & 0xFFFF;
  }
  return static_cast<std::uint16_t>(sum);
}

// Sums the frame anew instead of being told the outcome, so a frame spoilt on purpose shows as
// "sum bad" too. The data is added in hex without the check byte, and left out when there is none.
std::string MlBase::describe(const MlBytes& f) const {
  std::uint8_t sum = 0;
  for (std::uint8_t b : f) sum = static_cast<std::uint8_t>(sum + b);
  return "a=" + std::to_string(f[0]) + " c=" + std::to_string(f[1]) + " n=" +
         std::to_string(word(f, 2)) + " sum " + (sum == 0 ? "ok" : "bad") +
         (f.size() > HEAD + 1 ? " " + HexText(f.data() + HEAD, f.size() - HEAD - 1, " ") : "");
}

std::string MlBase::out(const MlBytes& frame, bool spoil) {
  MlBytes f = frame;
  // Changes the copy, before it is described, so the transcript shows what really goes out.
  if (spoil) f.back() = static_cast<std::uint8_t>(f.back() + 1);
  transcript.push_back("> " + describe(f));
  return std::string(f.begin(), f.end());
}

std::string MlBase::Receive(const std::string& bytes) {
  std::string send;
  for (char c : bytes) {
    partial_.push_back(static_cast<std::uint8_t>(c));
    // A frame is complete at 4 head bytes, n data bytes and 1 check byte, so at 5 bytes when n is
    // 0. Until then partial_ carries the bytes over to the next call.
    if (partial_.size() < HEAD || partial_.size() < HEAD + word(partial_, 2) + 1) continue;
    MlBytes f;
    // Empties partial_ before the frame is judged, so the next byte starts a new head even after a
    // bad sum.
    f.swap(partial_);
    ++received_;
    std::uint8_t sum = 0;
    for (std::uint8_t b : f) sum = static_cast<std::uint8_t>(sum + b);
    transcript.push_back("< " + describe(f));
    // A frame with a bad sum counts in received_ and bad_ but gets no answer and has no other
    // effect.
    if (sum != 0) {
      ++bad_;
      continue;
    }
    take(f, send);
  }
  return send;
}

void MlBase::take(const MlBytes& f, std::string& send) {
  const std::uint8_t address = f[0], command = f[1];
  if (address == 1 && command == POLL) {
    ++polls_;
    // Silence concerns the poll only: it is still counted, and the other requests are answered as
    // usual.
    if (silent_) return;
    MlBytes status;
    // Four bytes per handheld: its number, 3 when a frame waits for it or 1 when none does, and
    // two zeros.
    for (int h = 2; h < HANDHELDS; ++h)
      status.insert(status.end(),
                    {static_cast<std::uint8_t>(h),
                     static_cast<std::uint8_t>(waiting_[h].empty() ? 1 : 3), 0, 0});
    send += out(MlFrame(1, POLL, status));
  } else if (address == 1 && command == DUMP) {
    // A request with data starts the dump; each one without asks for the next piece.
    if (word(f, 2) != 0) dump_piece_ = 0;
    MlBytes piece;
    // Once the pieces are used up the index stays at the end, so further requests get an empty
    // frame until one with data starts the dump again.
    if (dump_piece_ < std::size(DUMP_PIECES)) {
      const std::string text = DUMP_PIECES[dump_piece_++];
      piece.assign(text.begin(), text.end());
    }
    send += out(MlFrame(1, DUMP, piece));
  } else if (address == 0 && command == GET && f.size() == HEAD + 2) {
    const int h = f[HEAD];
    if (h < 2 || h >= HANDHELDS || waiting_[h].empty()) return;
    // The oldest frame goes out first and leaves the queue at once. A pending "badsum" is used up
    // by this one frame; poll and dump answers do not touch it.
    send += out(waiting_[h].front(), bad_sum_);
    waiting_[h].pop_front();
    bad_sum_ = false;
  } else if (address >= 2 && address < HANDHELDS) {
    ++answers_;
    got_[address].push_back(f);
    to_handheld(address, f);
  }
}

// Answers for handheld h as the handheld would. Nothing is returned to the register directly: each
// reply is queued in waiting_ and goes out when the register fetches it.
void MlBase::to_handheld(int h, const MlBytes& f) {
  const MlBytes data = data_of(f);
  const std::uint8_t command = f[1];
  if (command == ORDER) {
    // The first piece (number 0) when asked with four bytes, else the piece asked for.
    const unsigned part = data.size() == 4 ? 0 : word(data, 0);
    const MlBytes& records = order_[h];
    MlBytes answer;
    // The first piece has a 14-byte head with the record count in bytes 10-11 and the length of
    // head and records in bytes 12-13. Two records without modifiers take 32 bytes, so the length
    // is 46.
    if (part == 0) {
      answer.assign(ORDER_HEAD, 0);
      // An announced count replaces the true one in a single answer, whichever handheld it is for;
      // the records themselves stay as they are.
      const unsigned count = announce_ >= 0 ? static_cast<unsigned>(announce_) : order_count_[h];
      announce_ = -1;
      answer[10] = static_cast<std::uint8_t>(count);
      answer[11] = static_cast<std::uint8_t>(count >> 8);
      const unsigned total = static_cast<unsigned>(ORDER_HEAD + records.size());
      answer[12] = static_cast<std::uint8_t>(total);
      answer[13] = static_cast<std::uint8_t>(total >> 8);
      answer.insert(answer.end(), records.begin(),
                    records.begin() + static_cast<long>(std::min(records.size(), ORDER_PART)));
    } else if (part * ORDER_PART < records.size()) {
      // Later pieces carry their number and then up to 100 bytes. Of 250 record bytes, piece 1
      // holds 100-199 and piece 2 holds 200-249; piece 3 starts past the end and gets an answer
      // without data.
      push_word(answer, part);
      const std::size_t from = part * ORDER_PART;
      answer.insert(answer.end(), records.begin() + static_cast<long>(from),
                    records.begin() + static_cast<long>(std::min(records.size(), from + ORDER_PART)));
    }
    waiting_[h].push_back(MlFrame(static_cast<std::uint8_t>(h), ORDER, answer));
  } else if ((command == BLOCK || command == DEPT_BLOCK) && data.size() >= 10) {
    Block& b = block_[h];
    // A new first frame replaces whatever block was still being collected for this handheld. Its
    // first 10 data bytes are the head, and the rest is already block content.
    b = Block{command, word(data, 3), data[5], word(data, 1), {}, {}};
    b.bytes.assign(data.begin() + 10, data.end());
    b.sizes.push_back(static_cast<unsigned>(data.size() - 10));
    // The parts count the frames that follow the first one. With 0 the block is complete;
    // otherwise part 1 is asked for.
    if (b.parts == 0)
      block_done(h);
    else
      waiting_[h].push_back(MlFrame(static_cast<std::uint8_t>(h), PART, {1}));
  } else if (command == PART && !data.empty() && block_[h].command != 0) {
    Block& b = block_[h];
    // The first byte is the part number and is not block content. With 2 parts, part 1 leads to a
    // request for part 2, and part 2 ends the block.
    b.bytes.insert(b.bytes.end(), data.begin() + 1, data.end());
    b.sizes.push_back(static_cast<unsigned>(data.size() - 1));
    if (data[0] >= b.parts)
      block_done(h);
    else
      waiting_[h].push_back(
          MlFrame(static_cast<std::uint8_t>(h), PART, {static_cast<std::uint8_t>(data[0] + 1)}));
  }
}

void MlBase::block_done(int h) {
  Block& b = block_[h];
  std::string sizes;
  for (unsigned s : b.sizes) sizes += (sizes.empty() ? "" : ",") + std::to_string(s);
  // The check is compared only when the collected length matches the announced one, so a wrong
  // length is reported as a bad bcc as well.
  const bool whole = b.bytes.size() == b.length;
  blocks_.push_back("cmd=" + std::to_string(b.command) + " length=" + std::to_string(b.length) +
                    " parts=" + sizes + " bcc=" +
                    (whole && MlBlockCheck(b.bytes) == b.check ? "ok" : "bad") +
                    " data=" + HexText(b.bytes.data(), b.bytes.size()));
  b = Block{};
}

// Carries out one typed command and returns its result text. send stays untouched because the base
// speaks only when asked: frames are queued until the register fetches them.
std::string MlBase::Control(const std::string& line, std::string& send) {
  (void)send;
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  unsigned long h = 0, a = 0, b = 0;
  // Sets h as a side effect, and queue uses that h as an index. Each command must therefore pass
  // this test before it queues anything.
  const auto handheld = [&] { return !w.empty() && number(w[0], h, 17) && h >= 2; };
  const auto queue = [&](std::uint8_t command, const MlBytes& data) {
    waiting_[h].push_back(MlFrame(static_cast<std::uint8_t>(h), command, data));
    return std::string("ok");
  };
  const auto table_frame = [](unsigned long table) {
    MlBytes d;
    push_word(d, static_cast<unsigned>(table));
    return d;
  };
  if (verb == "signon") {
    if (!handheld() || w.size() < 2 || w.size() > 3 || !number(w[1], a, 255) ||
        (w.size() == 3 && !number(w[2], b, 9999)))
      return "error: signon <h> <clerk> [<code>]";
    queue(SIGN_ON, {static_cast<std::uint8_t>(a)});
    if (w.size() == 3) {
      // Reads the decimal digits as hexadecimal to pack two in a byte: 1234 becomes 0x1234 and is
      // sent as 34 12. The limit of 9999 keeps the code within one word.
      const unsigned packed = static_cast<unsigned>(std::stoul(std::to_string(b), nullptr, 16));
      MlBytes d = {static_cast<std::uint8_t>(a)};
      push_word(d, packed);
      queue(CODE, d);
    }
    return "ok";
  }
  if (verb == "signoff" || verb == "items" || verb == "deptblock" || verb == "status") {
    if (!handheld() || w.size() != 1) return "error: " + verb + " <h>";
    const std::uint8_t c = verb == "signoff" ? SIGN_OFF
                           : verb == "items" ? ITEMS
                           : verb == "deptblock" ? DEPT_REQUEST
                                                 : STATUS;
    return queue(c, {});
  }
  if (verb == "open") {
    if (!handheld() || w.size() != 2 || !number(w[1], a, 0xFFFF)) return "error: open <h> <table>";
    return queue(OPEN, table_frame(a));
  }
  if (verb == "order") {
    if (!handheld() || w.size() < 2 || !number(w[1], a, 0xFFFF))
      return "error: order <h> <table> <plu>*<qty>[@<level>][!][+<modifier>]...";
    MlBytes records;
    unsigned count = 0;
    for (std::size_t i = 2; i < w.size(); ++i) {
      std::string item = w[i];
      std::vector<unsigned long> modifiers;
      // An item is taken apart from its right end: modifiers first, then "!", then "@", and last
      // the "*". Inserting at the front restores the typed order, so +7+8 is stored as 7, 8. The
      // limit on m keeps it within a word after MODIFIER_BASE is added.
      for (std::size_t plus; (plus = item.rfind('+')) != std::string::npos;) {
        unsigned long m = 0;
        if (!number(item.substr(plus + 1), m, 65535 - MODIFIER_BASE)) return "error: bad " + w[i];
        modifiers.insert(modifiers.begin(), m);
        item.resize(plus);
      }
      // A record the handheld only shows ("!": without the book flag), or one priced from a
      // level of the PLU ("@<level>": flag bit 2, the level in byte 12).
      const bool shown_only = !item.empty() && item.back() == '!';
      if (shown_only) item.pop_back();
      unsigned long level = 0;
      const std::size_t at = item.find('@');
      if (at != std::string::npos) {
        if (!number(item.substr(at + 1), level, 255) || level == 0) return "error: bad " + w[i];
        item.resize(at);
      }
      const std::size_t star = item.find('*');
      // Without a "*" the whole item is the PLU and the quantity stays 100.
      unsigned long plu = 0, qty = 100;
      if (!number(item.substr(0, star), plu, MODIFIER_BASE) ||
          (star != std::string::npos && !number(item.substr(star + 1), qty, 0x7FFF)))
        return "error: bad " + w[i];
      // The fixed 16 bytes are followed by one word per modifier. "12*300@2+4" gives PLU 0C 00,
      // quantity 2C 01, level 2, flags 5 and modifier count 1, then 1904 as 70 07.
      MlBytes r(RECORD, 0);
      r[0] = static_cast<std::uint8_t>(plu);
      r[1] = static_cast<std::uint8_t>(plu >> 8);
      r[2] = static_cast<std::uint8_t>(qty);
      r[3] = static_cast<std::uint8_t>(qty >> 8);
      r[12] = static_cast<std::uint8_t>(level);
      r[13] = static_cast<std::uint8_t>((shown_only ? 0 : 1) | (level != 0 ? 4 : 0));
      r[15] = static_cast<std::uint8_t>(modifiers.size());
      for (unsigned long m : modifiers) push_word(r, static_cast<unsigned>(m + MODIFIER_BASE));
      records.insert(records.end(), r.begin(), r.end());
      ++count;
    }
    // Stored only after every item has parsed, so a bad item leaves the former order in place. The
    // queued CLOSE carries just the table; the records go out when an ORDER frame asks for them.
    order_[h] = records;
    order_count_[h] = count;
    return queue(CLOSE, table_frame(a));
  }
  if (verb == "announce") {
    if (w.size() != 1 || !number(w[0], a, 0xFFFF)) return "error: announce <n>";
    announce_ = static_cast<long>(a);
    return "ok";
  }
  if (verb == "balance") {
    if (!handheld() || w.size() > 2 || (w.size() == 2 && !number(w[1], a, 0xFFFF)))
      return "error: balance <h> [<table>]";
    return w.size() == 2 ? queue(BALANCE, table_frame(a)) : queue(TOTALS, {});
  }
  if (verb == "invoice") {
    if (!handheld() || w.size() != 3 || !number(w[1], a, 0xFFFF) || !number(w[2], b, 255))
      return "error: invoice <h> <table> <type>";
    MlBytes d = table_frame(a);
    // Three zero bytes separate the table from the type, which makes six data bytes.
    d.insert(d.end(), {0, 0, 0, static_cast<std::uint8_t>(b)});
    return queue(INVOICE, d);
  }
  if (verb == "transfer") {
    if (!handheld() || w.size() != 3 || !number(w[1], a, 0xFFFF) || !number(w[2], b, 0xFFFF))
      return "error: transfer <h> <from> <to>";
    MlBytes d = table_frame(a);
    d.insert(d.end(), {0, 0, 0, 0});
    push_word(d, static_cast<unsigned>(b));
    return queue(TRANSFER, d);
  }
  if (verb == "clerkmove") {
    if (!handheld() || w.size() != 2 || !number(w[1], a, 0xFFFF))
      return "error: clerkmove <h> <clerk>";
    return queue(CLERK_MOVE, table_frame(a));
  }
  if (verb == "plublock") {
    // At most 255 numbers, because their count is sent in a single byte.
    if (!handheld() || w.size() < 2 || w.size() > 256) return "error: plublock <h> <number>...";
    MlBytes d = {static_cast<std::uint8_t>(w.size() - 1)};
    for (std::size_t i = 1; i < w.size(); ++i) {
      if (!number(w[i], a, 0xFFFF)) return "error: bad number " + w[i];
      push_word(d, static_cast<unsigned>(a));
    }
    return queue(PLU_BLOCK, d);
  }
  if (verb == "send") {
    MlBytes d;
    std::string hex;
    // Joins the remaining words, so the hex may be typed with blanks anywhere, even within a byte.
    for (std::size_t i = 2; i < w.size(); ++i) hex += w[i];
    if (!handheld() || w.size() < 2 || !number(w[1], a, 255) || !ParseHex(hex, d) ||
        d.size() > 0xFFFF)
      return "error: send <h> <command> [<hex>]";
    return queue(static_cast<std::uint8_t>(a), d);
  }
  if (verb == "long") {
    if (!handheld() || w.size() != 2 || !number(w[1], a, 4096)) return "error: long <h> <length>";
    return queue(OPEN, MlBytes(a, 0x31));
  }
  if (verb == "badsum") {
    bad_sum_ = true;
    return "ok";
  }
  if (verb == "silent") {
    if (w.size() != 1 || (w[0] != "on" && w[0] != "off")) return "error: silent on|off";
    silent_ = w[0] == "on";
    return "ok";
  }
  if (verb == "last" || verb == "frames") {
    if (!handheld() || w.size() != 1) return "error: " + verb + " <h>";
    std::string text;
    for (const MlBytes& f : got_[h]) {
      const MlBytes d = data_of(f);
      // For "last" each pass replaces the text, so the newest frame remains; for "frames" it grows
      // by a line each time. Both give an empty text when nothing has come for the handheld.
      text = (verb == "frames" ? text : "") +
             (verb == "last" ? "cmd=" + std::to_string(f[1]) + " data=" : std::to_string(f[1]) + " ") +
             HexText(d.data(), d.size()) + (verb == "frames" ? "\n" : "");
    }
    return text;
  }
  if (verb == "blocks") {
    std::string text;
    for (const std::string& l : blocks_) text += l + "\n";
    return text;
  }
  if (verb == "state") {
    return "polls=" + std::to_string(polls_) + "\nreceived=" + std::to_string(received_) +
           "\nbad=" + std::to_string(bad_) + "\nanswers=" + std::to_string(answers_);
  }
  return "error: unknown command";
}
