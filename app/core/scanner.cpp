// Serial input devices: the two barcode scanners on serial ports, the keyboard-wedge scanner
// that types into the entry (key 1279) and the magnetic stripe card reader. Each read becomes
// what an operator would have keyed: the entry E_Buf filled and a function code in KeyCode,
// run through ProcessKey, or the code left in the entry and on the display.
//
// A scanned code is at most SCAN_MAX characters ended by CR; a card track at most TRACK_MAX.
#include "app/core/scanner.h"

#include <algorithm>
#include <cstring>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/errors.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/memory.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/dispatch.h"
#include "app/engine/fixed.h"
#include "app/engine/keyboard.h"
#include "app/files/drawer.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/message.h"

namespace {

constexpr int SCAN_MAX = 59;         // characters of a scanned code (its buffer holds a NUL more)
constexpr int TRACK_MAX = 90;        // characters of a card track
constexpr u16 SCAN_GAP_MS = 25;      // the longest pause between two bytes of a code
constexpr u16 CARD_GAP_MS = 50;      // the longest pause between two bytes of a card
constexpr int CARD_DRAIN_MAX = 201;  // bytes of the rest of a card dropped after its track
// Bytes read at most for one card before its track has ended: a line that never falls quiet
// (noise, a reader that keeps sending) is a broken card, so that it cannot hold the register.
constexpr int CARD_BYTES_MAX = 512;
// Bytes dropped at most in one discarding read, so that a scanner that never stops sending
// cannot hold the register.
constexpr int DISCARD_MAX = 4096;
constexpr int SPLIT_KEPT = 7;  // the second PLU code of a split code
constexpr int CLERK_ENTRY_MAX = 8;
constexpr u8 CR = 13, LF = 10;

// Read modes.
constexpr int MODE_SALE = 0;
constexpr int MODE_PLAIN = 1;    // a guest-check code that is no function outside R and M
constexpr int MODE_PRINT = 2;    // read into the entry and print it
constexpr int MODE_DROP = 3;     // discard
constexpr int MODE_BEEP = 4;     // discard with a beep
constexpr int MODE_GUEST = 5;    // the whole code is a guest-check code
constexpr int MODE_TEXT = 200;   // the text of a drawer key in text entry
constexpr int MODE_PORA = 201;   // a paid-out/received code of the coupon pattern
constexpr int MODE_LIST = 202;   // the answer of the open account list
constexpr int MODE_ENTRY = 255;  // with port 255: the code stands in the entry

constexpr u16 ACCOUNT_LIST = 251;  // the account pick list (MenuMode, WM_CrtMode)
constexpr u16 DRAWER_SCAN = 0x10;  // drawer function word: a scan outside a sale runs it
constexpr u16 DRAWER_SCAN_EXCLUDED = 0x03;

// Lines whose scanned code broke off (too long, or a pause inside it): what follows of that
// code, up to its CR, is dropped, so that its rest is never taken as a code of its own.
bool resync[USB_DEVICE_PORT + 1] = {};

bool lock_r_or_m() {
  const u8 lock = LockPosition.get();
  return lock == LOCK_R || lock == LOCK_M;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The code of n characters right-aligned into the entry, with its length and alpha flag.
void store_entry(const char* code, int n) {
  n = std::clamp(n, 0, static_cast<int>(WM_ENTRY_SIZE));
  ClearEntry();
  std::memcpy(E_Buf.ptr() + (WM_ENTRY_SIZE - n), code, static_cast<std::size_t>(n));
  WM_EntryLen.set(static_cast<u8>(n));
  WM_EntryAlpha.set(std::all_of(code, code + n, is_digit) ? 0 : 1);
}

// The entry cleared before a read is taken: with the CLEAR action when an error waits and
// P162 lets any key clear it.
void clear_for_read() {
  if (ErrorNumber.get() != 0 && Param(P_ERROR_CLEAR_TIME) != 0)
    CheckEntry(CODE_CLEAR);
  else
    ClearEntry();
  WM_PrevKeyCode.set(0);
  WM_InputMode.set(0);
}

// Drops what waits on a line, and what follows within SCAN_GAP_MS; true when a byte came.
bool discard(int port) {
  if (Read232(port, 0) >= NO_DATA) return false;
  DrainPort(port, SCAN_GAP_MS, DISCARD_MAX);
  return true;
}

// The rest of a broken code: bytes are dropped up to its CR. True while the line is still
// in the broken code (nothing more waits).
bool skip_broken(int port) {
  BoundedRead line(port, DISCARD_MAX);
  for (;;) {
    const u16 c = line.Next(0);
    if (c >= NO_DATA) return true;
    if (c == CR) {
      resync[port] = false;
      return false;
    }
  }
}

// Collects a code from its first byte up to the CR (not stored) into `code`; the count of
// its characters, or -1 with error 12 when it is too long or pauses inside.
int collect(int port, u16 first, char* code) {
  int n = 0;
  for (u16 c = first; c != CR; c = Read232(port, SCAN_GAP_MS)) {
    if (c >= NO_DATA || n == SCAN_MAX) {
      ErrorNumber.set(ERR_SCANNING);
      resync[port] = true;
      return -1;
    }
    code[n++] = static_cast<char>(c);
  }
  return n;
}

// The paid-out/received code patterns of the coupon format text: a 20-character code with
// characters 17-19 as given, or (with "E" first) a 13-character code with its first three.
bool pora_code(const char* code, int n) {
  const u8* f = TM_CouponFormat.ptr();
  if (!is_digit(static_cast<char>(f[7]))) return false;
  if (n == 20 && std::memcmp(code + 16, f + 4, 3) == 0) return true;
  return n == 13 && f[0] == 'E' && std::memcmp(code, f + 1, 3) == 0;
}

int pora_number() {
  const u8* f = TM_CouponFormat.ptr();
  int n = f[7] - '0';
  if (is_digit(static_cast<char>(f[8]))) n = 10 * n + (f[8] - '0');
  return n;
}

// The number of digits of a clerk-code prefix p (1-255).
int prefix_digits(int p) {
  return p < 10 ? 1 : p < 100 ? 2 : 3;
}

// The first `digits` characters as a number, -1 when one is no digit or the code is shorter.
int leading_number(const char* code, int n, int digits) {
  if (n < digits) return -1;
  int v = 0;
  for (int i = 0; i < digits; ++i) {
    if (!is_digit(code[i])) return -1;
    v = 10 * v + (code[i] - '0');
  }
  return v;
}

// A guest-check code: KeyCode set and its entry stored, run; 1. 0 when the code is no
// guest-check code or is none outside locks R and M (`mode` then MODE_PLAIN); -1 when it is
// one but too short for its prefix or without its function digit (error 12, nothing runs).
int guest_code(int& mode, const char* code, int n) {
  const int p = Param(P_GUEST_CODE);
  bool whole = mode == MODE_GUEST;
  if (!whole && p >= 100 && n >= 3 && code[0] == '2' && is_digit(code[1]) &&
      leading_number(code + 1, n - 1, 2) == (p - 100) / 10)
    whole = true;
  const bool prefix =
      !whole && p >= 1 && n >= 2 && code[0] == '9' && is_digit(code[1]) && code[1] - '0' == p / 10;
  if (!whole && !prefix) return 0;
  int f = p % 10;
  if (f == 0) {
    if (n < 3 || !is_digit(code[2])) {
      ErrorNumber.set(ERR_SCANNING);
      return -1;
    }
    f = code[2] - '0' + 1;
  }
  u16 key = static_cast<u16>(CODE_BALF_BASE + f);
  if (!lock_r_or_m()) key = f <= 3 && WM_ProgNumber.get() == 31 + f ? CODE_MULTIPLY : 0;
  if (key == 0) {
    mode = MODE_PLAIN;
    return 0;
  }
  KeyCode.set(key);
  const int skip = whole ? 0 : p % 10 != 0 ? 2 : 3;
  store_entry(code + skip, n - skip);
  ProcessKey();
  return 1;
}

// The descriptor of the guest-check kind that a card number opens (balance function f of
// P103, 0 and 1 tables, 2 rooms, 3 accounts, else the kind of the check in work); 0 none.
u32 card_descriptor(int& f) {
  f = Param(P_GUEST_CODE) % 10;
  if (f <= 1) {
    f = 1;
    return AM_DESC_TABLES;
  }
  if (f == 2) return AM_DESC_ROOMS;
  if (f == 3) return AM_DESC_ACCOUNTS;
  return BalDescOf(WM_BalKind.get());
}

// The length of a card number that a guest-check kind's descriptor wants: the digits of its
// stored number, or of its record count; 0 and f = 0 when the kind has no records.
int card_wanted(int& f) {
  const u32 desc = card_descriptor(f);
  const u16 count = desc == 0 ? 0 : LoadLe<u16>(AM + desc);
  if (count == 0) {
    f = 0;
    return 0;
  }
  const u8 width = BalDescByte(desc, BALDESC_NUMBER_WIDTH);
  if (width != 0) return 2 * width;
  return count <= 99 ? 2 : count <= 999 ? 3 : count <= 9999 ? 4 : 5;
}

}  // namespace

bool ErrorRefusesRead() {
  if (PendingError(ErrorNumber.get()) == 0 || Param(P_ERROR_CLEAR_TIME) != 0 ||
      MenuMode == LIST_LOCK_MODES)
    return false;
  ErrorNumber.set(static_cast<u16>(ErrorNumber.get() & ~ERROR_SHOWN));
  return true;
}

void CopyCode(char* dest, const char* src, int n) {
  const bool shift = (KeyPadDown & 2) != 0;
  for (int i = 0; i < n; ++i)
    dest[i] = shift ? static_cast<char>(CheckQwertyCode(static_cast<u8>(src[i]))) : src[i];
}

int CalcCheckDigit(const char* code, int n) {
  if (n >= 1 && code[n - 1] == CalcDigit(code, n)) return 1;
  ErrorNumber.set(ERR_SCANNING);
  return 0;
}

int CheckScanners(int mode) {
  const bool sale = mode >= MODE_SALE && mode <= MODE_PRINT;
  if (Read232Input(mode, Param(P_SCANNER_1_PORT)) != 0 && sale) return 1;
  const int second = sale && Option(OPT_SCANNER_2_GUEST) ? MODE_GUEST : mode;
  return Read232Input(second, Param(P_SCANNER_2_PORT));
}

int Read232Input(int mode, int port) {
  char code[SCAN_MAX + 1] = {};
  int n = 0;
  const bool from_entry = mode == MODE_ENTRY && port == MODE_ENTRY;
  if (from_entry) {
    const int length = WM_EntryLen.get();
    if (length == 0) return 0;
    POS_WinMessage(0, nullptr, nullptr);
    if (length > SCAN_MAX) {
      ErrorNumber.set(ERR_SCANNING);
      return 0;
    }
    CopyCode(code, reinterpret_cast<const char*>(E_Buf.ptr()) + (WM_ENTRY_SIZE - length), length);
    n = length;
    WM_EntryLen.set(0);
    mode = MODE_SALE;
  } else {
    if (port <= 0 || port > USB_DEVICE_PORT) return 0;
    if (mode == MODE_DROP || mode == MODE_BEEP) {
      if (!discard(port)) return 0;
      if (mode == MODE_BEEP) Buzzer(1000);
      if (WM_WarningKeyFlag.get() == 0) WM_WarningKeyFlag.set(2);
      return 0;
    }
    if (resync[port] && skip_broken(port)) return 0;
    const u16 first = Read232(port, 0);
    if (first >= NO_DATA || first == LF) return 0;
    WM_InputMode.set(0);
    if (WM_CrtMode.get() == 2 || WM_CrtMode.get() == 6) CrtCheck(0);
    POS_WinMessage(0, nullptr, nullptr);
    n = collect(port, first, code);
    if (n < 0) return 1;
    // A lone CR is no code.
    if (n == 0) return 0;
    // An error that only the clear key ends refuses the code's key as it refuses every other
    // key, and the code is dropped before it reaches the entry: left there, a later key would
    // take it once the error ended without the clear key (e.g. the keys of a PC-link record
    // run with the error put aside), a department key as its amount. A prompt's answer
    // (mode 2) is taken at once by its wait and stays.
    if (mode != MODE_PRINT && ErrorRefusesRead()) return 0;
  }
  if (from_entry) {
    WM_InputMode.set(0);
    if (WM_CrtMode.get() == 2 || WM_CrtMode.get() == 6) CrtCheck(0);
  }

  // Prefixes that are no part of the code.
  const int scale = Param(P_SCALE_TYPE);
  if (!from_entry && port == Param(P_SCALE_PORT) && (scale == 12 || scale == 13)) {
    if (n > 4) {
      std::memmove(code, code + 4, static_cast<std::size_t>(n - 4));
      n -= 4;
    }
  } else if (mode == MODE_SALE && Option(OPT_SCAN_DROP_PREFIX) && n >= 2 && !is_digit(code[0])) {
    std::memmove(code, code + 1, static_cast<std::size_t>(n - 1));
    --n;
  }
  code[n] = 0;

  const bool r_or_m = lock_r_or_m();
  const u16 key = KeyCode.get();
  if (mode == MODE_SALE && (WM_AsciiMode.get() & 1) != 0 && r_or_m && key > CODE_DRAWER_BASE &&
      key < CODE_PORA_BASE)
    mode = MODE_TEXT;
  if (r_or_m) {
    if (Option(OPT_ACCOUNT_LEVELS) &&
        (MenuMode == ACCOUNT_LIST || WM_CrtMode.get() == ACCOUNT_LIST) &&
        Param(P_GUEST_CODE) % 10 != 3)
      mode = MODE_LIST;
    else if (mode == MODE_SALE && pora_code(code, n))
      mode = MODE_PORA;
  }
  if (mode == MODE_SALE) {
    if (Option(OPT_SCAN_CHECK_DIGIT) && CalcCheckDigit(code, n) == 0) return 1;
    if (r_or_m && WM_EntryLen.get() != 0) {
      if (Option(OPT_NO_ENTERED_QUANTITY) || GetEntry() == 0) {
        ErrorNumber.set(ERR_INVALID_ENTRY);
        return 1;
      }
      if (CheckMultiply() == 0) return 1;
    }
  }
  clear_for_read();

  int split = 0;
  if (mode != MODE_TEXT && mode != MODE_PORA && mode != MODE_LIST && mode != MODE_PRINT) {
    const int clerk = Param(P_CLERK_CODE_PREFIX);
    const int digits = prefix_digits(clerk);
    if (mode == MODE_SALE && clerk != 0 && leading_number(code, n, digits) == clerk) {
      KeyCode.set(CODE_CLERK_BASE);
      store_entry(code + digits, std::min(n - digits, CLERK_ENTRY_MAX));
      ProcessKey();
      return 1;
    }
    const int guest = guest_code(mode, code, n);
    if (guest != 0) return 1;

    if (r_or_m) {
      if (mode == MODE_SALE) {
        WM_PrevKeyCode.set(KeyCode.get());
        KeyCode.set(CODE_PLU_BASE);
        WM_LastRawKey.set(0);
      }
      if (Option(OPT_ATTRIBUTE_AS_CODE) && WM_TransState.get() == 0) {
        WM_DrawerNo.set(static_cast<u8>(AM_DrawerCount.get() & 0xFF));
        const u16 status = ReadDrawer() != 0 ? WM_DrawerStatus.get() : 0;
        if ((status & DRAWER_SCAN) != 0 && (status & DRAWER_SCAN_EXCLUDED) == 0)
          KeyCode.set(static_cast<u16>(CODE_DRAWER_BASE + WM_DrawerNo.get()));
      }
    } else if (mode == MODE_SALE && WM_ProgNumber.get() == 20 && AM_PluCodeLen.get() != 0) {
      KeyCode.set(CODE_MULTIPLY);
    } else {
      PrinterSelectionGuard keep;
      PrinterSelection.set(LockPosition.get() == LOCK_P ? 0x25 : 1);
      OutPutStr(code);
      store_entry(code, n);
      return 0;
    }
    if (Option(OPT_SPLIT_SCAN_CODES) && (n == 16 || n == 23)) split = SPLIT_KEPT;
  }

  store_entry(code, n - split);
  switch (mode) {
    case MODE_LIST:
      if (MenuMode == ACCOUNT_LIST) {
        KeyCode.set(MenuKeyCode);
        MenuKeyCode = 0;
      } else {
        KeyCode.set(WM_CrtList.get());
        WM_CrtList.set(0);
      }
      ProcessKey();
      return 1;
    case MODE_PORA:
      KeyCode.set(static_cast<u16>(CODE_PORA_BASE + pora_number()));
      ProcessKey();
      return 1;
    case MODE_PRINT:
      OutPutStr(code);
      return 1;
    default:
      ProcessKey();
      if (split != 0) {
        store_entry(code + n - split, split);
        KeyCode.set(CODE_PLU_BASE);
        ProcessKey();
      }
      return 1;
  }
}

int CheckCardReader() {
  const int port = Param(P_CARD_READER_PORT);
  if (port > 6) return 0;
  BoundedRead line(port, CARD_BYTES_MAX);
  u16 c = line.Next(0);
  if (c >= NO_DATA) return 0;

  // The track: '%' starts track 1, ';' track 2; the first character as it comes, then
  // digits up to the first other character.
  char track[TRACK_MAX] = {};
  int n = 0;
  bool in_track = false, track1 = false;
  for (;;) {
    if (c == '%' || c == ';') {
      in_track = true;
      track1 = c == '%';
      n = 0;
    } else if (in_track) {
      if (n > 0 && !is_digit(static_cast<char>(c))) break;
      if (n == TRACK_MAX)
        in_track = false;  // too long: dropped until the next start character
      else
        track[n++] = static_cast<char>(c);
    }
    c = line.Next(CARD_GAP_MS);
    if (c >= NO_DATA) {
      ErrorNumber.set(ERR_SCANNING);
      return 0;
    }
  }
  DrainPort(port, CARD_GAP_MS, CARD_DRAIN_MAX);
  // An error that only the clear key ends refuses the card's key as it refuses every other
  // key. The card is dropped before its number reaches the entry: left there, it would count
  // as typed once the error is cleared without the clear key (a PC-link record clears it) and
  // the next key would take it, e.g. as the amount of a tender.
  if (ErrorRefusesRead()) return 0;
  clear_for_read();

  int f = 0;
  int wanted = card_wanted(f);
  const int alpha = track1 && !is_digit(track[0]) ? 1 : 0;
  const int p192 = Param(P_CARD_NUMBER_LENGTH);
  int l = n;
  if (p192 >= 1 && p192 <= 99) {
    wanted = p192 + alpha;
    l = std::min(wanted, n);
    wanted = l;
  } else if (p192 >= 100) {
    wanted = p192 % 100;
  }
  if (l == 0) return 0;  // a start character and nothing after it
  if (lock_r_or_m() && f != 0) {
    KeyCode.set(static_cast<u16>(CODE_BALF_BASE + f));
  } else {
    KeyCode.set(static_cast<u8>(track[l - 1]));
    wanted = WM_ProgNumber.get() == 31 + f ? wanted - 1 : l - 1;
    --l;
  }
  if (wanted >= l) wanted = l - alpha;
  // The entry holds 64 characters: a longer number keeps its last 64.
  wanted = std::clamp(wanted, 0, static_cast<int>(WM_ENTRY_SIZE));
  store_entry(track + (l - wanted), wanted);
  return 1;
}
