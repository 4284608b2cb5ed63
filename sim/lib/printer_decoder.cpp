// The virtual serial printer's decoder (see printer_decoder.h): one table of the commands
// the register's printer types send.
#include "sim/lib/printer_decoder.h"

#include <cstdio>
#include <string_view>

#include "sim/lib/hex_text.h"

namespace {

using u8 = std::uint8_t;

constexpr int UNTIL_GT = -1;   // the command runs to the next '>'
constexpr int UNTIL_NUL = -2;  // the command runs to the next NUL
constexpr std::size_t TAG_MAX = 16;
constexpr std::size_t BARCODE_MAX = 64;  // a barcode's system, digits and NUL

// A digit argument sent as a byte (0, 1, 2) or as its character ('0', '1', '2').
int digit(u8 b) {
  return b >= '0' && b <= '9' ? b - '0' : b;
}

const char* on_off(bool on) {
  return on ? "on" : "off";
}

std::string hex(std::string_view bytes) {
  std::string s;
  char h[4];
  for (unsigned char c : bytes) {
    std::snprintf(h, sizeof h, s.empty() ? "%02X" : " %02X", c);
    s += h;
  }
  return s;
}

// A setting that writes a transcript line when it changes.
template <class T>
void change(PrinterDecoder& d, T& setting, T value, const std::string& line) {
  if (setting == value) return;
  setting = value;
  d.Emit(line);
}

// The number inside a tag argument ("<HW2,1>" gives "2,1>"), from position `at`.
int tag_number(std::string_view a, std::size_t& at) {
  int n = 0;
  while (at < a.size() && a[at] >= '0' && a[at] <= '9') n = n * 10 + (a[at++] - '0');
  return n;
}

struct Command {
  std::string_view prefix;  // the command's bytes in front of its arguments
  int args;                 // argument bytes behind the prefix, or UNTIL_GT, UNTIL_NUL
  void (*act)(PrinterDecoder& d, std::string_view args, std::string& reply);
  // Data bytes behind the arguments, told by the arguments (null: none).
  std::size_t (*data)(std::string_view args) = nullptr;
};

// Bytes outside 32-126 (and the backslash) as \xNN.
std::string escaped(std::string_view bytes) {
  return EscapedText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

const char* const STATIONS[5] = {"none", "journal", "receipt", "receipt+journal", "slip"};
const char* const ALIGN[3] = {"left", "center", "right"};

const Command COMMANDS[] = {
    // Line ends and paper movement.
    {"\n", 0, [](PrinterDecoder& d, std::string_view, std::string&) { d.EndLine(); }},
    {"\r", 0, [](PrinterDecoder&, std::string_view, std::string&) {}},
    {"\f", 0, [](PrinterDecoder& d, std::string_view, std::string&) { d.Emit("[form feed]"); }},
    {"\x1b"
     "d",
     1, [](PrinterDecoder& d, std::string_view a, std::string&) { d.AddFeed(u8(a[0])); }},
    // Print mode, character sets, alignment.
    {"\x1b!", 1,
     [](PrinterDecoder& d, std::string_view a, std::string&) { d.settings.mode = u8(a[0]); }},
    {"\x1bR", 1,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       change(d, d.settings.charset, int(u8(a[0])),
              "[character set " + std::to_string(u8(a[0])) + "]");
     }},
    {"\x1bt", 1,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       change(d, d.settings.table, int(u8(a[0])), "[code table " + std::to_string(u8(a[0])) + "]");
     }},
    {"\x1bU", 1, [](PrinterDecoder&, std::string_view, std::string&) {}},
    {"\x1b"
     "a",
     1,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       int n = digit(u8(a[0])) % 3;
       change(d, d.settings.align, n, std::string("[align ") + ALIGN[n] + "]");
     }},
    {"\x1c!", 1, [](PrinterDecoder&, std::string_view, std::string&) {}},
    // Stations.
    {"\x1b"
     "c0",
     1,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       int n = digit(u8(a[0]));
       std::string name = n >= 1 && n <= 4 ? STATIONS[n] : std::to_string(n);
       change(d, d.settings.station, n, "[station " + name + "]");
     }},
    {"\x1b"
     "c4",
     1,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       d.Emit("[slip sensors " + std::to_string(u8(a[0])) + "]");
     }},
    // The slip of a station printer: eject, release, and the page mode of a cheque (ESC L
    // on, ESC W its print area x y width height, each u16 low byte first, ESC T its
    // direction).
    {"\x1b"
     "F",
     1, [](PrinterDecoder& d, std::string_view, std::string&) { d.Emit("[eject]"); }},
    {"\x1bq", 0, [](PrinterDecoder& d, std::string_view, std::string&) { d.Emit("[release]"); }},
    {"\x1bL", 0,
     [](PrinterDecoder& d, std::string_view, std::string&) { d.Emit("[page mode on]"); }},
    {"\x1bW", 8,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       std::string area;
       for (int i = 0; i < 8; i += 2)
         area += " " + std::to_string(u8(a[std::size_t(i)]) + 256 * u8(a[std::size_t(i) + 1]));
       d.Emit("[page mode area" + area + "]");
     }},
    {"\x1bT", 1,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       d.Emit("[page mode direction " + std::to_string(digit(u8(a[0]))) + "]");
     }},
    {"\x1bz", 1,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       bool on = (digit(u8(a[0])) & 1) != 0;
       change(d, d.settings.parallel, on, std::string("[parallel ") + on_off(on) + "]");
     }},
    // Cuts and logos.
    {"\x1bi", 0, [](PrinterDecoder& d, std::string_view, std::string&) { d.Emit("[cut full]"); }},
    {"\x1bm", 0,
     [](PrinterDecoder& d, std::string_view, std::string&) { d.Emit("[cut partial]"); }},
    {"\x1dV", 1,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       d.Emit((digit(u8(a[0])) & 1) != 0 ? "[cut partial]" : "[cut full]");
     }},
    {"\x1d/", 1, [](PrinterDecoder& d, std::string_view, std::string&) { d.Emit("[logo]"); }},
    // Logo downloads: GS * x y and FS q 1 x 0 y 0, each with x * y * 8 data bytes.
    {"\x1d*", 2,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       d.StoreLogo(u8(a[0]), u8(a[1]), a.substr(2));
     },
     [](std::string_view a) { return std::size_t{u8(a[0])} * u8(a[1]) * 8; }},
    {"\x1cq", 5,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       d.StoreLogo(u8(a[1]) + 256 * u8(a[2]), u8(a[3]) + 256 * u8(a[4]), a.substr(5));
     },
     [](std::string_view a) {
       return std::size_t(u8(a[1]) + 256 * u8(a[2])) * std::size_t(u8(a[3]) + 256 * u8(a[4])) * 8;
     }},
    // Barcodes: height, text position, width and font are taken silently.
    {"\x1dh", 1, [](PrinterDecoder&, std::string_view, std::string&) {}},
    {"\x1dH", 1, [](PrinterDecoder&, std::string_view, std::string&) {}},
    {"\x1dw", 1, [](PrinterDecoder&, std::string_view, std::string&) {}},
    {"\x1d"
     "f",
     1, [](PrinterDecoder&, std::string_view, std::string&) {}},
    {"\x1dk", UNTIL_NUL,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       d.Emit("[barcode " + std::to_string(u8(a[0])) + " " + escaped(a.substr(1, a.size() - 2)) +
              "]");
     }},
    // QR codes: GS ( k pL pH cn fn ..., fn 80 stores (behind m), 81 prints.
    {"\x1d(k", 2,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       const std::size_t n = u8(a[0]) + 256u * u8(a[1]);
       const std::string_view body = a.substr(2);
       const int fn = body.size() >= 2 ? u8(body[1]) : -1;
       if (fn == 80 && body.size() >= 3) {
         d.qr_data = std::string(body.substr(3));
         d.Emit("[qr store " + std::to_string(n) + " " + escaped(d.qr_data) + "]");
       } else if (fn == 81) {
         d.Emit("[qr print]");
       } else {
         d.Emit("[unknown 1D 28 6B " + hex(a) + "]");
       }
     },
     [](std::string_view a) { return std::size_t(u8(a[0]) + 256u * u8(a[1])); }},
    {"\x1cp", 2,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       d.Emit("[logo " + std::to_string(u8(a[0])) + "]");
     }},
    // The drawer kick: ESC p, the drawer pin, the pulse's on and off times.
    {"\x1bp", 3,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       d.Emit("[drawer kick " + std::to_string(digit(u8(a[0]))) + " " + std::to_string(u8(a[1])) +
              " " + std::to_string(u8(a[2])) + "]");
     }},
    // Two-colour printing (ESC r n, GS B n: colour n as a byte or a digit) and the buzzer
    // (ESC B n t: n beeps of t x 100 ms).
    {"\x1br", 1,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       d.Emit("[colour " + std::to_string(digit(u8(a[0]))) + "]");
     }},
    {"\x1d"
     "B",
     1,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       d.Emit("[colour " + std::to_string(digit(u8(a[0]))) + "]");
     }},
    {"\x1b"
     "B",
     2,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       d.Emit("[buzzer " + std::to_string(u8(a[0])) + " " + std::to_string(u8(a[1])) + "]");
     }},
    // Status requests.
    {"\x10\x04", 1,
     [](PrinterDecoder& d, std::string_view a, std::string& reply) {
       d.Emit("[status " + std::to_string(u8(a[0])) + "]");
       d.Answer(u8(a[0]), reply);
     }},
    // The tag language of the label printers.
    {"<HW", UNTIL_GT,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       std::size_t at = 0;
       int h = tag_number(a, at);
       ++at;
       int w = tag_number(a, at);
       d.settings.tag_tall = h >= 2;
       d.settings.tag_wide = w >= 2;
     }},
    {"<F", UNTIL_GT,
     [](PrinterDecoder& d, std::string_view a, std::string&) {
       std::size_t at = 0;
       d.settings.tag_small = tag_number(a, at) == 8;
     }},
    {"<RL>", 0,
     [](PrinterDecoder& d, std::string_view, std::string&) {
       change(d, d.settings.right_to_left, true, "[right to left]");
     }},
    {"<p>", 0, [](PrinterDecoder& d, std::string_view, std::string&) { d.Emit("[label end]"); }},
};

// How the bytes collected so far stand against one command.
enum class Match { No, Partial, Whole };

Match match(const Command& c, std::string_view cmd) {
  if (cmd.size() <= c.prefix.size()) {
    if (c.prefix.substr(0, cmd.size()) != cmd) return Match::No;
    return cmd.size() == c.prefix.size() && c.args == 0 ? Match::Whole : Match::Partial;
  }
  if (cmd.substr(0, c.prefix.size()) != c.prefix) return Match::No;
  if (c.args == UNTIL_NUL) {
    if (cmd.back() == 0 && cmd.size() > c.prefix.size() + 1) return Match::Whole;
    return cmd.size() < c.prefix.size() + BARCODE_MAX ? Match::Partial : Match::No;
  }
  if (c.args == UNTIL_GT) {
    if (static_cast<u8>(cmd.back()) < 32) return Match::No;
    if (cmd.back() == '>') return Match::Whole;
    return cmd.size() < TAG_MAX ? Match::Partial : Match::No;
  }
  std::size_t need = c.prefix.size() + static_cast<std::size_t>(c.args);
  if (c.data != nullptr && cmd.size() >= need)
    need += c.data(cmd.substr(c.prefix.size(), static_cast<std::size_t>(c.args)));
  return cmd.size() == need ? Match::Whole : Match::Partial;
}

bool command_start(u8 b) {
  for (const Command& c : COMMANDS)
    if (u8(c.prefix[0]) == b) return true;
  return false;
}

}  // namespace

void PrinterDecoder::Feed(u8 byte, std::string& reply) {
  if (cmd_.empty() && !command_start(byte)) {
    Text(byte);
    return;
  }
  cmd_ += static_cast<char>(byte);
  bool partial = false;
  for (const Command& c : COMMANDS) {
    switch (match(c, cmd_)) {
      case Match::Whole: {
        std::string bytes;
        bytes.swap(cmd_);
        std::string_view args = std::string_view(bytes).substr(c.prefix.size());
        c.act(*this, args, reply);
        return;
      }
      case Match::Partial:
        partial = true;
        break;
      case Match::No:
        break;
    }
  }
  if (partial) return;
  // No command: a "<" that begins no tag is a character of the text, and the bytes behind
  // it are read again; other bytes are an unknown command.
  std::string bytes;
  bytes.swap(cmd_);
  if (u8(bytes[0]) >= 32) {
    Text(u8(bytes[0]));
    for (std::size_t i = 1; i < bytes.size(); ++i) Feed(u8(bytes[i]), reply);
  } else {
    Emit("[unknown " + hex(bytes) + "]");
  }
}

void PrinterDecoder::Text(u8 byte) {
  if (byte >= 32 && byte <= 126) {
    text_ += static_cast<char>(byte);
  } else {
    char h[8];
    std::snprintf(h, sizeof h, "\\x%02X", byte);
    text_ += h;
  }
}

void PrinterDecoder::EndLine() {
  if (text_.empty()) {
    ++feed_;
    return;
  }
  FlushFeed();
  const Settings& s = settings;
  std::string styles;
  if ((s.mode & 0x20) != 0 || s.tag_wide) styles += "wide ";
  if ((s.mode & 0x10) != 0 || s.tag_tall) styles += "tall ";
  if ((s.mode & 0x01) != 0 || s.tag_small) styles += "small ";
  if ((s.mode & 0x08) != 0) styles += "bold ";
  if ((s.mode & 0x80) != 0) styles += "underline ";
  lines_.push_back(styles + "|" + text_ + "|");
  text_.clear();
}

void PrinterDecoder::Emit(const std::string& line) {
  FlushFeed();
  lines_.push_back(line);
}

void PrinterDecoder::FlushFeed() {
  if (feed_ == 0) return;
  lines_.push_back("[feed " + std::to_string(feed_) + "]");
  feed_ = 0;
}

void PrinterDecoder::Answer(u8 request, std::string& reply) {
  if (paper == PaperState::Silent) return;
  u8 status = 0x12;
  if (request == 4 && paper == PaperState::NearEnd) status = 0x1E;
  if (request == 4 && paper == PaperState::Out) status = 0x7E;
  if (request == 5 && !slip_in) status = 0x72;
  reply += static_cast<char>(status);
}

// The data holds x byte columns of 8 dot columns, each dot column y vertical bytes with the
// top dot in the most significant bit.
void PrinterDecoder::StoreLogo(int x, int y, std::string_view data) {
  logo.width = 8 * x;
  logo.height = 8 * y;
  logo.dots.assign(static_cast<std::size_t>(logo.width) * static_cast<std::size_t>(logo.height), 0);
  std::size_t at = 0;
  for (int col = 0; col < logo.width; ++col)
    for (int v = 0; v < y; ++v, ++at) {
      const u8 b = at < data.size() ? u8(data[at]) : 0;
      for (int bit = 0; bit < 8; ++bit)
        if ((b & (0x80 >> bit)) != 0)
          logo.dots[static_cast<std::size_t>((8 * v + bit) * logo.width + col)] = 1;
    }
  ++logo_count;
  Emit("[logo store " + std::to_string(x) + " " + std::to_string(y) + "]");
}

std::vector<std::string> PrinterDecoder::TakeLines() {
  std::vector<std::string> out;
  out.swap(lines_);
  return out;
}
