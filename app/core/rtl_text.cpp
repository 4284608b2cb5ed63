// The right-to-left form of Arabic texts (see rtl_text.h).
#include "app/core/rtl_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/core/options.h"

namespace {

// Longest text that is put in the right-to-left form.
constexpr int ARAB_MAX = 80;

// The Arabic characters of the display's code page and their forms 1-3.
constexpr u8 kArabTable[35][4] = {
    {199, 199, 235, 235}, {200, 129, 130, 131}, {202, 132, 133, 134}, {203, 135, 136, 137},
    {204, 138, 139, 140}, {205, 141, 142, 143}, {206, 144, 145, 146}, {207, 147, 148, 149},
    {208, 150, 151, 152}, {209, 153, 154, 155}, {210, 156, 157, 158}, {211, 159, 160, 161},
    {212, 162, 163, 164}, {213, 165, 166, 167}, {214, 168, 169, 170}, {216, 171, 172, 173},
    {217, 174, 175, 176}, {218, 177, 178, 179}, {219, 180, 181, 182}, {221, 183, 184, 185},
    {222, 186, 187, 188}, {223, 189, 190, 191}, {225, 240, 241, 242}, {227, 243, 244, 245},
    {228, 246, 247, 248}, {229, 249, 250, 251}, {230, 252, 253, 254}, {237, 232, 233, 234},
    {201, 201, 226, 226}, {236, 236, 236, 236}, {194, 235, 235, 235}, {196, 231, 224, 127},
    {193, 193, 193, 193}, {198, 238, 239, 126}, {255, 255, 255, 255}};

// Mostly shaped codes, since the lookup is made on a character that already has its form: 147 and
// 148 are forms 1 and 2 of 207.
constexpr u8 kNoJoin[] = {147, 148, 150, 151, 153, 154, 156, 157,
                          193, 196, 199, 235, 252, 253, 255};

bool blank(u8 c) {
  return c == ' ' || c == 0;
}

// Padding at the end is turned round too and comes to the front.
void reverse(char* text, int length) {
  std::reverse(text, text + length);
}

}  // namespace

u8 FindArabCode(u8 c, int form) {
  // The form is used as the column of a row, so anything outside 1-3 must not reach the table.
  if (form < 1 || form > 3) return c;
  for (const auto& row : kArabTable)
    if (row[0] == c) return row[form];
  return c;
}

int SpecialcodeArab(u8 c) {
  return std::find(std::begin(kNoJoin), std::end(kNoJoin), c) != std::end(kNoJoin) ? 1 : 0;
}

void ConvertEntry2Arab_str(char* text, int length, int plain) {
  bool rtl = Option(OPT_RIGHT_TO_LEFT) != 0;
  if (!(rtl || Option(OPT_RIGHT_TO_LEFT_TEXT)) || length < 2 || length > ARAB_MAX) return;
  u8* t = reinterpret_cast<u8*>(text);
  int n = length;
  if (rtl && plain == 0) {
    // The pair lam, alef becomes one character; the text closes up (a blank at its end).
    for (int i = 0; i + 1 < n; ++i) {
      // Joined before the shaping, which would change both codes: 200, 225, 199, 201 becomes 200,
      // 255, 201, blank. The length stays the same.
      if (t[i] == 225 && t[i + 1] == 199) {
        t[i] = 255;
        std::memmove(t + i + 1, t + i + 2, static_cast<std::size_t>(n - i - 2));
        t[n - 1] = ' ';
      }
    }
  }
  // Shaping in place is sound because no form is a blank or 0, so the neighbour tests still hold.
  for (int i = 0; i < n; ++i) {
    u8 c = t[i];
    if (c <= 127) continue;
    bool before = i > 0 && !blank(t[i - 1]);
    bool after = i + 1 < n && !blank(t[i + 1]);
    // A character standing alone matches no branch and keeps its code. 200, 207, 200 becomes 129,
    // 148, 200: the last one stays as it is because 148 does not join.
    if (!before && after)
      t[i] = FindArabCode(c, 1);
    else if (before && after)
      t[i] = FindArabCode(c, 2);
    else if (before && !after)
      t[i] = SpecialcodeArab(t[i - 1]) != 0 ? c : FindArabCode(c, 3);
  }
  // Last, because the shaping needs the neighbours in reading order.
  reverse(text, n);
}

void ConvertEntry2Arab(char* text, int length, int flag) {
  // The length is tested here as well: in a text over 80 the call below changes nothing, yet its
  // short runs would still be reversed.
  if (!(Option(OPT_RIGHT_TO_LEFT) || Option(OPT_RIGHT_TO_LEFT_TEXT)) || length < 2 ||
      length > ARAB_MAX)
    return;
  ConvertEntry2Arab_str(text, length, flag);
  for (int i = 0; i < length;) {
    if (static_cast<u8>(text[i]) >= 128) {
      ++i;
      continue;
    }
    int start = i;
    while (i < length && static_cast<u8>(text[i]) < 128) ++i;
    // Below 128 nothing is shaped, so this only reverses: 200, '1', '2' became '2', '1', 129 and
    // now reads '1', '2', 129.
    ConvertEntry2Arab_str(text + start, i - start, 1);
  }
}
