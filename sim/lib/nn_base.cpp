// The NN Bluetooth base station of the simulator nnsim (see nn_base.h).
#include "sim/lib/nn_base.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/checksum.h"
#include "sim/lib/hex_text.h"

namespace {

// The largest frame is thus 42 + 2006 = 2048 bytes.
constexpr std::size_t HEAD = 42, MAX_PAYLOAD = 2006;
constexpr std::uint16_t ACK = 0x06, NAK = 0x15, STATUS = 0x80, LIST_DATA = 0x81,
                        DOWNLOAD_LAST = 0x85, ORDER = 0x802, VIEW = 0x803, DIRECT = 0x805,
                        TABLES = 0x883, MOVE = 0x885;
constexpr std::uint8_t ENTRY_ITEM = 6, ENTRY_PAYMENT = 8, ENTRY_BILL = 15;
constexpr std::size_t ENTRY = 14, ORDER_HEAD = 10;

// Low byte first: 34 12 reads as 0x1234. The caller makes sure that both bytes exist.
std::uint16_t word(const NnBytes& f, std::size_t at) {
  return static_cast<std::uint16_t>(f[at] | f[at + 1] << 8);
}
void put_word(NnBytes& f, std::size_t at, unsigned v) {
  f[at] = static_cast<std::uint8_t>(v);
  f[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Takes the next word of the stream, so calls can be chained for several arguments. Only digits
// pass, which keeps out the signs that stream extraction would accept. Above `max`, `v` is already
// overwritten, so callers must go by the result.
bool read_number(std::istringstream& in, unsigned long& v, unsigned long max) {
  std::string w;
  if (!(in >> w) || w.empty() || w.find_first_not_of("0123456789") != std::string::npos)
    return false;
  v = std::stoul(w);
  return v <= max;
}
std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

}  // namespace

// `crc` is the value so far, which lets one check run over two separate stretches of a frame.
std::uint16_t NnCrc(const std::uint8_t* data, std::size_t n, std::uint16_t crc) {
  return CRC16_KERMIT.more(crc, data, n);
}

// Builds a whole frame: '|', the fields at their fixed offsets (low byte first), the CRC at 40 and
// the payload from 42. Bytes not set here stay zero.
NnBytes NnFrame(std::uint16_t code, std::uint16_t number, std::uint16_t param,
                const NnBytes& payload, std::uint8_t b38, std::uint8_t b39) {
  NnBytes f(HEAD + payload.size(), 0);
  std::copy(payload.begin(), payload.end(), f.begin() + HEAD);
  f[0] = '|';
  put_word(f, 26, number);
  put_word(f, 30, static_cast<unsigned>(payload.size()));
  put_word(f, 34, code);
  put_word(f, 36, param);
  f[38] = b38;
  f[39] = b39;
  // Must come last: the CRC covers bytes 1-39, thus every field set above, and then the payload.
  // The opening '|' and the CRC itself are left out.
  put_word(f, 40, NnCrc(f.data() + HEAD, payload.size(), NnCrc(f.data() + 1, 39)));
  return f;
}

// Needs a complete frame, as it reads the header without checking the size. `good` is the caller's
// verdict; the CRC shown is the one in the frame.
std::string NnBase::describe(const NnBytes& f, bool good) const {
  return "#" + std::to_string(word(f, 26)) + " code " + hex4(word(f, 34)) + " par " +
         hex4(word(f, 36)) + " " + HexText(f.data() + 38, 2) + " len " +
         std::to_string(f.size() - HEAD) + " crc " + hex4(word(f, 40)) +
         (good ? " ok" : " bad") +
         (f.size() > HEAD ? " " + HexText(f.data() + HEAD, f.size() - HEAD, " ") : "");
}

// Every frame the base sends, replies included, passes through here to be written to the
// transcript and to take the faults armed by `badcrc` and `junk`. Each fault hits one frame and is
// then cleared.
std::string NnBase::frame_out(const NnBytes& frame) {
  // Kept before any fault is applied, so `repeat` sends the intact frame.
  last_sent_ = frame;
  NnBytes f = frame;
  if (bad_crc_) f[40] ^= 0x01;
  transcript.push_back("> " + describe(f, !bad_crc_));
  bad_crc_ = false;
  std::string out(f.begin(), f.end());
  // The length 5 is needed because the junk ends in a zero byte, at which a plain literal would
  // stop. None of its bytes is '|', so none looks like the start of a frame.
  if (junk_) out = std::string("\x01\x02zz\x00", 5) + out;
  junk_ = false;
  return out;
}

// Gathers frames byte by byte in `partial_`, which survives between calls, so a frame may come in
// pieces and one call may bring several. Replies are collected in the order of their requests.
std::string NnBase::Receive(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    // Between frames everything up to the next '|' is skipped.
    if (partial_.empty() && b != '|') continue;
    partial_.push_back(b);
    if (partial_.size() < HEAD) continue;
    const std::size_t length = word(partial_, 30);
    // Checked as soon as the header is in; otherwise a damaged length could make the base swallow
    // up to 65535 bytes of later frames.
    if (length > MAX_PAYLOAD) {
      transcript.push_back("< dropped: payload length " + std::to_string(length));
      partial_.clear();
      continue;
    }
    if (partial_.size() < HEAD + length) continue;
    NnBytes f;
    // The swap leaves `partial_` empty, so every `continue` below starts on a new frame.
    f.swap(partial_);
    ++received_;
    const bool good = NnCrc(f.data() + HEAD, length, NnCrc(f.data() + 1, 39)) == word(f, 40);
    transcript.push_back("< " + describe(f, good));
    // A frame with a wrong CRC gets no reply at all, not even a NAK.
    if (!good) {
      ++bad_;
      continue;
    }
    const std::uint16_t code = word(f, 34);
    if (code == STATUS) {
      if (!identify_) continue;
      NnBytes status = {'0', '4', '.', '0', '6', ' ', 0x00, 0x1B, 0x35, 0x0A, 0x12, 0x34,
                        0x02, 0x10, 0x00, 22};
      out += frame_out(NnFrame(ACK, 1, 0, status));
    } else if (code >= LIST_DATA && code <= DOWNLOAD_LAST) {
      // Refusal comes before the data are written to the file, so a refused frame that is sent
      // again is not listed twice.
      if (naks_ > 0) {
        --naks_;
        out += frame_out(NnFrame(NAK, 1, 0, {}));
        continue;
      }
      if (code == LIST_DATA && !lists_.empty())
        std::ofstream(lists_, std::ios::app)
            << word(f, 36) << " " << HexText(f.data() + HEAD, length) << "\n";
      out += frame_out(NnFrame(ACK, 1, 0, {}));
    } else {
      // Any other code is taken as the register's answer to a request of the base. It is kept for
      // `last` and not acknowledged.
      ++answered_;
      last_answer_ = f;
    }
  }
  return out;
}

// Turns the command's words into 14-byte entries behind a 10-byte head and sends them. An empty
// result means failure, with the reason in `error`. For example, "order 12 2 100*3 pay 1" gives
// item, bill and payment: 3 entries, 52 bytes of payload.
std::string NnBase::order(const std::vector<std::string>& words, bool direct,
                          std::string& error) {
  // words: table clerk items... [pay tender]
  std::size_t i = 0;
  unsigned long table = 0, clerk = 0;
  auto num = [&](const std::string& w, unsigned long& v, unsigned long max) {
    std::istringstream in(w);
    return read_number(in, v, max);
  };
  // The size test must stand first, as the next two conditions read words 0 and 1 and step `i` on
  // to the first item.
  if (words.size() < 2 || !num(words[i++], table, 0xFFFF) || !num(words[i++], clerk, 255)) {
    error = direct ? "error: direct <table> <clerk> <plu>[*<n>] ... pay <tender>"
                   : "error: order <table> <clerk> <plu>[*<n>[/<old>]] ... [pay <tender>]";
    return "";
  }
  NnBytes entries;
  for (; i < words.size(); ++i) {
    NnBytes e(ENTRY, 0);
    unsigned long plu = 0, count = 1;
    if (words[i] == "pay") {
      if (i + 1 >= words.size() || !num(words[i + 1], plu, 0xFFFF)) {
        error = "error: pay <tender>";
        return "";
      }
      ++i;
      // An order asks for the bill (balance-function entry 0: the register's bill function)
      // before the payment; a direct sale pays its items at once.
      if (!direct) {
        NnBytes bill(ENTRY, 0);
        bill[0] = ENTRY_BILL;
        entries.insert(entries.end(), bill.begin(), bill.end());
      }
      e[0] = ENTRY_PAYMENT;
    } else {
      // <plu>[*<new>[/<old>]]: the count the handheld now holds and the one it held before
      // (a lower new count voids the difference).
      const std::size_t star = words[i].find('*');
      const std::size_t slash = words[i].find('/');
      unsigned long old = 0;
      // For "100*1/3" the star is at 3 and the slash at 5, so the PLU is 100, the new count 1 and
      // the old one 3: two are voided. Without a star the count is 1 and the old count 0. An empty
      // part, as in "100*", is refused.
      if (!num(words[i].substr(0, star), plu, 0xFFFF) ||
          (star != std::string::npos &&
           !num(words[i].substr(star + 1,
                                slash == std::string::npos ? std::string::npos : slash - star - 1),
                count, 255)) ||
          (slash != std::string::npos && (star == std::string::npos || slash < star ||
                                          !num(words[i].substr(slash + 1), old, 255)))) {
        error = "error: bad item " + words[i];
        return "";
      }
      e[0] = ENTRY_ITEM;
      e[3] = static_cast<std::uint8_t>(count);
      e[4] = static_cast<std::uint8_t>(old);
    }
    // Bytes 1-2 hold the PLU of an item or the tender of a payment.
    put_word(e, 1, static_cast<unsigned>(plu));
    entries.insert(entries.end(), e.begin(), e.end());
  }
  NnBytes payload(ORDER_HEAD + entries.size(), 0);
  std::copy(entries.begin(), entries.end(), payload.begin() + ORDER_HEAD);
  put_word(payload, 0, static_cast<unsigned>(table));
  payload[2] = static_cast<std::uint8_t>(clerk);
  payload[3] = static_cast<std::uint8_t>(entries.size() / ENTRY);
  // The number is drawn only once all words have parsed, so a refused command uses none up.
  return frame_out(NnFrame(direct ? DIRECT : ORDER, static_cast<std::uint16_t>(++id_), 0, payload));
}

// Verbs that send a frame set `send` and run on to the split step at the end; the others return at
// once. The arguments are at hand twice, as `words` and as the stream `args` for `read_number`.
std::string NnBase::Control(const std::string& line, std::string& send) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  std::istringstream args(line.substr(std::min(line.size(), verb.size())));
  unsigned long a = 0, b = 0, c = 0;
  std::string error;
  if (verb == "identify") {
    if (words.size() != 1 || (words[0] != "on" && words[0] != "off"))
      return "error: identify on|off";
    identify_ = words[0] == "on";
    return "ok";
  } else if (verb == "nak") {
    if (!read_number(args, a, 1000)) return "error: nak <n>";
    naks_ = static_cast<unsigned>(a);
    return "ok";
  } else if (verb == "order" || verb == "direct") {
    send = order(words, verb == "direct", error);
    if (send.empty()) return error;
  } else if (verb == "view") {
    if (!read_number(args, a, 0xFFFF) || !read_number(args, b, 255))
      return "error: view <table> <clerk>";
    // The table travels in the parameter and the clerk in byte 39; there is no payload.
    send = frame_out(NnFrame(VIEW, static_cast<std::uint16_t>(++id_),
                             static_cast<std::uint16_t>(a), {}, 0,
                             static_cast<std::uint8_t>(b)));
  } else if (verb == "list") {
    if (!read_number(args, a, 0xFFFF)) return "error: list <clerk>";
    send = frame_out(
        NnFrame(TABLES, static_cast<std::uint16_t>(++id_), static_cast<std::uint16_t>(a), {}));
  } else if (verb == "move") {
    if (!read_number(args, a, 0xFFFF) || !read_number(args, b, 0xFFFF) ||
        !read_number(args, c, 0xFFFF))
      return "error: move <clerk> <from> <to>";
    NnBytes payload(7, 0);
    put_word(payload, 1, static_cast<unsigned>(a));
    put_word(payload, 3, static_cast<unsigned>(b));
    put_word(payload, 5, static_cast<unsigned>(c));
    send = frame_out(NnFrame(MOVE, static_cast<std::uint16_t>(++id_), 0, payload));
  } else if (verb == "repeat") {
    if (last_sent_.empty()) return "error: nothing sent yet";
    // The frame keeps its old number. It may also be an ACK or NAK, since replies are remembered
    // as well.
    send = frame_out(last_sent_);
  } else if (verb == "badcrc" || verb == "split" || verb == "junk") {
    (verb == "badcrc" ? bad_crc_ : verb == "split" ? split_ : junk_) = true;
    return "ok";
  } else if (verb == "send") {
    NnBytes payload;
    if (!read_number(args, a, 0xFFFF) || !read_number(args, b, 0xFFFF))
      return "error: send <code> <param> [<hex>]";
    std::string hex;
    // Takes the rest of the line, so the hex text may contain blanks.
    std::getline(args >> std::ws, hex);
    if (!ParseHex(hex, payload) || payload.size() > MAX_PAYLOAD) return "error: bad payload";
    send = frame_out(NnFrame(static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(++id_),
                             static_cast<std::uint16_t>(b), payload));
  } else if (verb == "counts") {
    if (!read_number(args, a, 255) || !read_number(args, b, 255))
      return "error: counts <entries> <texts>";
    // The payload has one entry whatever counts are announced: "counts 200 0" claims 200 entries
    // in front of 14 bytes.
    NnBytes payload(ORDER_HEAD + ENTRY, 0);
    put_word(payload, 0, 12);
    payload[2] = 2;
    payload[3] = static_cast<std::uint8_t>(a);
    payload[8] = static_cast<std::uint8_t>(b);
    payload[ORDER_HEAD] = 12;  // a text entry
    send = frame_out(NnFrame(ORDER, static_cast<std::uint16_t>(++id_), 0, payload));
  } else if (verb == "long") {
    if (!read_number(args, a, 0xFFFF)) return "error: long <length>";
    NnBytes f = NnFrame(ORDER, static_cast<std::uint16_t>(++id_), 0, {});
    // The length field takes the full number while the zero bytes stop at 4096: "long 5000"
    // announces 5000 and sends 42 + 4096 = 4138 bytes.
    put_word(f, 30, static_cast<unsigned>(a));
    f.resize(HEAD + std::min<std::size_t>(a, 4096), 0);
    send = frame_out(f);
  } else if (verb == "piece") {
    if (pieces_.empty()) return "error: no split frame";
    // Pieces go out in order, one a command. The early return keeps a piece from being split
    // again.
    send = pieces_.front();
    pieces_.erase(pieces_.begin());
    return "ok";
  } else if (verb == "last") {
    if (last_answer_.empty()) return "";
    const NnBytes& f = last_answer_;
    return "code=" + hex4(word(f, 34)) + " b36=" + std::to_string(f[36]) +
           " number=" + std::to_string(word(f, 26)) +
           " payload=" + HexText(f.data() + HEAD, f.size() - HEAD);
  } else if (verb == "state") {
    return "received=" + std::to_string(received_) + "\nbad=" + std::to_string(bad_) +
           "\nanswered=" + std::to_string(answered_) + "\nid=" + std::to_string(id_);
  } else {
    return "error: unknown command";
  }
  // `split` stays armed until a command sends a frame; replies from `Receive` are not split.
  if (split_ && send.size() >= 3) {
    // Three writes, the second and third on their own commands: the register gathers them
    // over its polls.
    split_ = false;
    // The last piece takes the remainder: 100 bytes go as 33, 33 and 34. The pieces must be copied
    // before `send` is cut short.
    const std::size_t third = send.size() / 3;
    pieces_ = {send.substr(third, third), send.substr(2 * third)};
    send.resize(third);
  }
  return "ok";
}
