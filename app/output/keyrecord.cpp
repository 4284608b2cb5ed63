// Key layout records (see keyrecord.h).
#include "app/output/keyrecord.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "app/core/am.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_vga.h"
#include "app/engine/correction.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/recfile.h"
#include "app/files/drawer.h"
#include "app/files/plu.h"
#include "app/files/tender.h"

namespace {

constexpr int KEY_TEXT_MAX = 30;
constexpr u32 KEY_TEXT = 5;  // the text's place in a key record

// A decimal number as atoi reads it (leading blanks, a sign, digits up to the first other
// character), but a number beyond the range of an int is held at INT_MAX or INT_MIN, as the
// terminal's atoi gives it, instead of overflowing.
int read_number(const char* p) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return v > INT_MAX ? INT_MIN : static_cast<int>(-v);
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Takes the field at p: the start of the next field, or null when the field is empty;
// `separated` tells whether a ";" ended it.
char* take_field(char* p, bool& separated) {
  const int next = NextField(p);
  if (next == 0) return nullptr;
  separated = p[next - 1] == 0;
  return p + next;
}

// --- The factory key layout ---------------------------------------------------------------

// Colours of the factory keys as numbers of the 16 basic colours of the VGA palette.
enum Basic : u8 {
  BLACK = 0,
  BLUE = 1,
  RED = 4,
  GREY = 7,
  LIGHT_GREEN = 10,
  LIGHT_CYAN = 11,
  YELLOW = 14,
  WHITE = 15,
};

struct FactoryKey {
  std::string text;
  Basic fore = BLACK, back = GREY;
};

// Fixed keys of the factory keyboard and the keys that open a record by its number.
struct FixedText {
  u16 code;
  const char* text;
};
constexpr FixedText kFixedTexts[] = {
    {1, "CLEAR"},       {2, "X"},          {6, "00"},        {15, "Feed"},     {17, "Receipt"},
    {18, "Back"},       {28, "Subtotal"},  {29, "."},        {257, "Hold"},    {1101, "Void"},
    {1102, "Err Corr"}, {2000, "Clerk #"}, {5000, "Dept #"}, {10000, "PLU #"},
};

constexpr u16 CODE_CLEAR = 1;

// The key of function code `code` on the factory layout.
FactoryKey factory_key(u16 code) {
  FactoryKey key;
  for (const FixedText& f : kFixedTexts)
    if (f.code == code) key.text = f.text;
  u8 name[16] = {};
  auto named = [&](const RecordFile& file, u32 number) {
    RecordDefaultName(file, name, number);
    key.text = reinterpret_cast<const char*>(name);
  };
  if (code >= '0' && code <= '9') {
    key.text = std::string(1, static_cast<char>(code));
    key.back = WHITE;
  } else if (code == 6 || code == 29) {
    key.back = WHITE;
  } else if (code == CODE_CLEAR) {
    key.fore = WHITE;
    key.back = RED;
  } else if (code < 300 || code == 2000 || code == 5000 || code == 10000) {
    key.back = LIGHT_CYAN;
  } else if (code > 700 && code <= 799) {
    named(TenderFile, code - 700u);
    key.back = LIGHT_GREEN;
  } else if (code > 800 && code <= 899) {
    named(DrawerFile, code - 800u);
    key.back = YELLOW;
  } else if (code > 1000 && code <= 1099) {
    named(DiscFile, code - 1000u);
    key.back = YELLOW;
  } else if (code > 1100 && code <= 1199) {
    key.back = YELLOW;
  } else if (code > 5000 && code <= 9999) {
    named(DeptFile, code - 5000u);
    key.fore = WHITE;
    key.back = BLUE;
  } else if (code > 10000) {
    named(PluFile, code - 10000u);
  }
  if (key.text.empty()) return FactoryKey{};
  return key;
}

// A basic colour as the terminal model draws it: its palette number up to model 5 (on
// model 5 the nearest of its 3-3-2 palette), RGB565 above.
u16 model_colour(Basic c) {
  const int model = AM_TermModel.get();
  const u8* rgb = VGA_colors.rgb[c];
  if (model < 5) return c;
  if (model == 5) return static_cast<u16>((rgb[0] >> 5) << 5 | (rgb[1] >> 5) << 2 | rgb[2] >> 6);
  return static_cast<u16>((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3);
}

}  // namespace

void FactoryKeyLayout() {
  constexpr u8 LARGE = 3, TALL = 2;       // font sizes: 4 characters a line, or one line of 8
  constexpr std::size_t LARGE_CHARS = 2;  // digits, "00", ".", "X"
  for (int k = 1; k <= static_cast<int>(KEYS_PER_SCREEN); ++k) {
    u8* record = KeyRecordPtr(0, k);
    std::memset(record, 0, KEY_RECORD_SIZE);
    const u16 code = AM_KeyCodes.get(static_cast<std::size_t>(k - 1));  // keys 1-101 < 128
    const FactoryKey key = factory_key(code);
    if (key.text.empty()) continue;
    record[0] = key.text.size() <= LARGE_CHARS ? LARGE : TALL;
    StoreLe<u16>(record + 1, model_colour(key.fore));
    StoreLe<u16>(record + 3, model_colour(key.back));
    std::memcpy(record + KEY_TEXT, key.text.data(),
                std::min<std::size_t>(key.text.size(), KEY_TEXT_MAX));
  }
}

int NextField(char* p) {
  int n = 0;
  while (p[n] != 0 && p[n] != ';') ++n;
  if (n == 0) return 0;
  if (p[n] == 0) return n;
  p[n] = 0;
  return n + 1;
}

void ReadStr(char* dest, const char* src, int max) {
  int n = 0;
  while (n < max && static_cast<unsigned char>(src[n]) >= 30) {
    dest[n] = src[n];
    ++n;
  }
  dest[n] = 0;
}

void ImportRecord(char* line) {
  if (line == nullptr) return;
  bool separated = false;
  char* p = line;
  char* next = take_field(p, separated);
  if (next == nullptr || p[0] != 'K') return;
  const int screen = p[1] >= '1' && p[1] <= '7' ? p[1] - '0' : 0;
  // Key number, attribute, text colour and face colour: none of them may be empty.
  int numbers[4];
  for (int& v : numbers) {
    p = next;
    next = take_field(p, separated);
    if (next == nullptr) return;
    v = read_number(p);
  }
  const int key = numbers[0];
  if (key < 1 || key > static_cast<int>(KEYS_PER_SCREEN)) return;
  if (!separated) return;  // the text needs the ";" after the face colour (it may be empty)
  u8 record[KEY_RECORD_SIZE] = {};
  record[0] = static_cast<u8>(numbers[1]);
  StoreLe<u16>(record + 1, static_cast<u16>(numbers[2]));
  StoreLe<u16>(record + 3, static_cast<u16>(numbers[3]));
  ReadStr(reinterpret_cast<char*>(record + KEY_TEXT), next, KEY_TEXT_MAX);
  u8* stored = KeyRecordPtr(screen, key);
  if (stored != nullptr) std::memcpy(stored, record, KEY_RECORD_SIZE);
}
