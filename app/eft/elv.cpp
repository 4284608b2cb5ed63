// Bank-card tracks read as raw characters for the card payments of the US terminals: the
// track text collected from the card reader (or the terminal's port) and checked before
// the payment (sentinels, bank-card prefix, expiry, third track).
//
// Track text as the reader sends it: track 2 starts with ';', track 3 with ';' or '+', each
// ends with '?'; the fields of track 2 are separated by '='.
#include <algorithm>
#include <cstring>

#include "app/core/datetime.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"

namespace {

// Types whose card comes from the magnetic card reader (P94) and ends at one end sentinel.
bool reader_type(int type) {
  return type == 101 || type == 102;
}

bool us_type(int type) {
  return type >= 101 && type <= 103;
}

// The place of the first of `marks` in [from, length), or -1.
int find(const u8* text, int from, int length, const char* marks) {
  for (int i = std::max(from, 0); i < length; ++i)
    if (std::strchr(marks, text[i]) != nullptr && text[i] != 0) return i;
  return -1;
}

bool digits(const u8* text, int from, int count, int length) {
  if (from < 0 || from + count > length) return false;
  return std::all_of(text + from, text + from + count, [](u8 c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int ELV_ReadCard(u8* buffer, int capacity, int* length) {
  const int type = Param(P_EFT_TYPE);
  const int port = reader_type(type) ? Param(P_CARD_READER_PORT) : Param(P_EFT_PORT);
  int n = 0, ends = 0;
  bool started = false;
  *length = 0;
  if (capacity < 1) {
    ErrorNumber.set(ERR_EFT_COMM);
    return 0;
  }
  for (;;) {
    const u16 c = ReadPortChar(port, EFT_READ_STEP_MS);
    const bool full = n >= capacity;
    if (c < NO_DATA && !full) {
      // Before the start sentinel each byte takes the place of the one before.
      buffer[n] = static_cast<u8>(c);
      if (started || c == ';') {
        started = true;
        ++n;
        if (c == '?') ++ends;
      }
      *length = n;
      continue;
    }
    if (n == 0) {
      if (KbHit() == 0) continue;
      if (reader_type(type)) {
        Getch();
        ErrorNumber.set(ERR_INVALID_ENTRY);
        return 0;
      }
      if (EftOperatorAbort(ERR_EFT_NOT_ACCEPTED) != 0) return 0;
      continue;
    }
    if (ends >= 2 || (ends == 1 && reader_type(type))) return 1;
    // A full buffer without its end is no card.
    if (full) {
      ErrorNumber.set(ERR_EFT_COMM);
      return 0;
    }
    if (!reader_type(type)) {
      ErrorNumber.set(ERR_EFT_COMM);
      return 0;
    }
    if (EftOperatorAbort(ERR_EFT_NOT_ACCEPTED) != 0) return 0;
  }
}

int ELV_CheckCard(u8* buffer, int length) {
  const int type = Param(P_EFT_TYPE);
  int i = find(buffer, 0, length, ";");
  if (i < 0) return 0;
  ++i;
  if (!us_type(type)) {
    if (i + 3 > length || std::memcmp(buffer + i, "672", 3) != 0) return 0;
    i += 3;
  }
  const int sep = find(buffer, i, length, "=");
  if (sep < 0 || !digits(buffer, sep + 1, 4, length)) return 0;
  const u8* e = buffer + sep + 1;
  const int expiry = (e[0] - '0') * 1000 + (e[1] - '0') * 100 + (e[2] - '0') * 10 + (e[3] - '0');
  const int now = TimeDateYear(WM_NowTimeDate.ptr()) % 100 * 100 + WM_NowTimeDate[TD_MONTH];
  if (expiry < now) return 0;
  const int end = find(buffer, sep + 5, length, "?");
  if (end < 0) return 0;
  if (us_type(type)) {
    buffer[end] = 0;
    return 1;
  }
  const int third = find(buffer, end + 1, length, ";+");
  if (third < 0 || third + 5 > length || std::memcmp(buffer + third + 1, "0159", 4) != 0) return 0;
  return find(buffer, third + 5, length, "?") >= 0 ? 1 : 0;
}
