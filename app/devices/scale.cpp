// The counter scale on a serial port: the weight of a weighed item asked for by the protocol
// of the configured scale type (P92, port P93) and put into the entry as if keyed, the tare
// of the item, the confirmation of a weight with the multiply key, the check of a pre-weighed
// item against the scale, and the weight lines of the receipt.
//
// Wire formats (bytes by position in the scale's answer, from 0) are those of the scales and
// must not change; they are listed at each family's request below.
#include "app/devices/scale.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "app/core/am.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/lx_jctl.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/keyboard.h"
#include "app/files/plu.h"
#include "app/guest/guest.h"
#include "app/output/print.h"
#include "common/checksum.h"
#include "common/clock.h"
#include "common/scale_word.h"

namespace {

constexpr u8 SOH = 0x01, STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, BEL = 0x07,
             LF = 0x0A, CR = 0x0D, DC1 = 0x11, DC2 = 0x12, NAK = 0x15, ESC = 0x1B;
constexpr std::size_t ANSWER_MAX = 40;        // a longer answer is no weight
constexpr std::size_t PRICE_ANSWER_MAX = 28;  // the answers of the price dialogue
constexpr int CONTINUOUS = 255;               // the try of continuous polling
constexpr int MIN_TRIES = 3, CONFIRM_EXTRA_TRIES = 3;
constexpr int RECORD_TRIES = 3;  // the weight record of the price dialogue after a NAK
constexpr u16 CONFIRM_WAIT_MS = 1000, RECORD_PAUSE_MS = 55;
constexpr u16 CONFIRM_MODE = 3, CHECK_MODE = 2;
constexpr u16 STATUS_WEIGHT_CHECK = 0x0010;  // the item is checked against the scale
constexpr u16 STATUS_WEIGHED = 0x0020;       // the item is sold by weight
constexpr u16 STATUS_BIT_8 = 0x0100;
constexpr u16 TARE_BITS = 0xC000, TARE_KEY_BIT = 0x1000;
constexpr int NARROW_PRINTER = 26;
constexpr int LINE_MAX_CHARS = 80;
constexpr int BCD_TEXT_MAX = 23;
constexpr int UNIT_CAPTION = 100;  // captions 100-104: the names of PLU units 1-5
constexpr const char SCALE_VERSION[] = "Version:V11.001 ID-Nr.:1C8B";
constexpr std::size_t SCALE_VERSION_HEAD = 15;

int scale_type() {
  return Param(P_SCALE_TYPE);
}
int scale_port() {
  const int port = Param(P_SCALE_PORT);
  return port >= 1 && port <= SERIAL_PORTS ? port : 0;
}

// One step of a wait of the scale: the background round and the controller.
void wait_step() {
  CheckBackGround();
  if (PollTrace != nullptr) PollTrace("J_Controller");
  J_Controller(0xFFFF, nullptr, nullptr);
  if (!ClockIsManual()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void pause(u16 ms) {
  const u16 start = TimerRead();
  while (TimerCheck(start) < ms) wait_step();
}

void send(std::initializer_list<u8> bytes) {
  for (u8 b : bytes) Send232(scale_port(), b);
}
void send_text(const std::string& text) {
  for (char c : text) Send232(scale_port(), static_cast<u8>(c));
}

// Reads the scale's answer into `a` until `end`(byte, position) says the byte ends it (the
// byte is kept), each byte within `ms`. A NAK or a time-out sends EOT and gives false, and so
// does an answer longer than `max`.
template <typename End>
bool read_answer(std::string& a, u16 ms, std::size_t max, End end) {
  a.clear();
  for (;;) {
    const u16 c = ReadPortChar(scale_port(), ms);
    if (c >= NO_DATA || c == NAK) {
      send({EOT});
      return false;
    }
    a.push_back(static_cast<char>(c));
    if (end(static_cast<u8>(c), a.size() - 1)) return true;
    if (a.size() >= max) return false;
  }
}

// Waits up to `ms` for `byte` as the scale's first answer; anything else sends EOT.
bool expect(u8 byte, u16 ms) {
  const u16 c = ReadPortChar(scale_port(), ms);
  if (c == byte) return true;
  send({EOT});
  return false;
}

bool digits(const std::string& a, std::size_t from, std::size_t n) {
  if (a.size() < from + n) return false;
  return std::all_of(a.begin() + static_cast<long>(from), a.begin() + static_cast<long>(from + n),
                     [](char c) { return c >= '0' && c <= '9'; });
}
// A weight as the scale sends it: digits, blanks and at most one point.
bool weight_text(const std::string& w) {
  if (w.empty() || std::count(w.begin(), w.end(), '.') > 1) return false;
  return std::all_of(w.begin(), w.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == ' '; }) &&
         std::any_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}
u8 xor_of(const std::string& a, std::size_t from, std::size_t to) {
  return XorOf(std::string_view(a).substr(from, to - from + 1));
}
std::string point(const std::string& a, std::size_t from, std::size_t whole, std::size_t frac) {
  return a.substr(from, whole) + "." + a.substr(from + whole, frac);
}
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
u16 rotate_left(u16 v, int n) {
  n &= 15;
  return n == 0 ? v : static_cast<u16>((v << n) | (v >> (16 - n)));
}
std::string hex4(u16 v) {
  char t[5];
  std::snprintf(t, sizeof t, "%04X", v);
  return t;
}

// The weight text into the entry, right-aligned, its decimals counted as keyed ones.
void put_weight(const std::string& text) {
  ClearEntry();
  const std::size_t n = std::min<std::size_t>(text.size(), WM_ENTRY_SIZE);
  for (std::size_t i = 0; i < n; ++i)
    E_Buf[WM_ENTRY_SIZE - n + i] = static_cast<u8>(text[text.size() - n + i]);
  WM_EntryLen.set(static_cast<u8>(n));
  const std::size_t dot = text.find('.');
  WM_EntryDecimals.set(dot == std::string::npos ? 0 : static_cast<u8>(text.size() - dot));
  GetEntry();
}

// --- The families of scales -------------------------------------------------------------------

// Types 1, 5, 10: ENQ, ACK, DC1; SOH STX status sign weight(4-9) .. [check(12)] EOT.
std::string ask_soh(int type) {
  const u16 ms = type == 1 ? 300 : 700;
  send({ENQ});
  if (!expect(ACK, ms)) return "";
  send({DC1});
  const bool check = type != 5;
  std::string a;
  if (!read_answer(a, ms, ANSWER_MAX,
                   [&](u8 b, std::size_t i) { return b == EOT && !(check && i == 12); }))
    return "";
  if (a.size() < (check ? 14u : 11u) || a[0] != SOH || a[1] != STX || a[2] != 'S' || a[3] == '-')
    return "";
  if (check && static_cast<u8>(a[12]) != xor_of(a, 2, 11)) return "";
  if (type == 10) return digits(a, 5, 5) ? point(a, 5, 2, 3) : "";
  const std::string w = a.substr(4, 6);
  return weight_text(w) ? w : "";
}

// Types 4 (DC1) and 9 (DC2): STX, status, five weight bytes (2-6), check (7), ETX (8).
std::string ask_binary(int type) {
  send({ENQ});
  if (!expect(ACK, 700)) return "";
  send({type == 9 ? DC2 : DC1});
  std::string a;
  if (!read_answer(a, 700, ANSWER_MAX,
                   [](u8 b, std::size_t i) { return i >= 8 || (b == ETX && i != 7); }))
    return "";
  if (a.size() != 9 || a[0] != STX || a[8] != ETX) return "";
  if (static_cast<u8>(a[7]) != xor_of(a, 1, 6)) return "";
  const u8 status = static_cast<u8>(a[1]);
  if ((status & 0x10) != 0) return "";
  for (std::size_t i = 2; i <= 6; ++i) a[i] = static_cast<char>(a[i] | 0x30);
  if (!digits(a, 2, 5)) return "";
  return type == 4 && (status & 0x01) == 0 ? point(a, 2, 2, 2) : point(a, 2, 2, 3);
}

// The weight record STX "0" "2" ESC status ESC weight(6-10) ESC of types 6, 7 and 11.
bool weight_record(const std::string& a, bool status_3) {
  return a.size() >= 12 && a[0] == STX && a[1] == '0' && a[2] == '2' && a[3] == ESC &&
         (!status_3 || a[4] == '3') && a[5] == ESC && digits(a, 6, 5) && a[11] == ESC;
}

// Type 6: EOT ENQ; the weight record until ETX.
std::string ask_record() {
  send({EOT, ENQ});
  std::string a;
  if (!read_answer(a, 350, ANSWER_MAX, [](u8 b, std::size_t) { return b == ETX; })) return "";
  return weight_record(a, false) ? point(a, 6, 2, 3) : "";
}

// Types 7 and 11: the price record, the check word when the scale asks for it, then the
// weight record (type 11 with the scale's unit price and amount).
std::string ask_priced(int type, bool item) {
  std::string price = "000001";
  if (item) {
    price.assign(6, '0');
    BcdAsciLen(price.data(), LoadBcd(WM_ItemPriceBcd), 3);
  } else if (type == 11) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return "";
  }
  send({EOT, STX, '0', static_cast<u8>(type == 11 ? '3' : '1'), ESC});
  send_text(price);
  send({ESC});
  if (type == 11) {
    const u8 tare = WM_TareSet.get();
    const u32 grams = tare >= 1 && tare <= 6 ? AM_Weights.get(tare) : 0;
    char t[8];
    std::snprintf(t, sizeof t, "%05u", static_cast<unsigned>(grams % 100000));
    send_text(t + 1);
  }
  send({ETX});
  auto ack_end = [](u8 b, std::size_t) { return b == ACK || b == ETX; };
  std::string a;
  if (!read_answer(a, 350, PRICE_ANSWER_MAX, ack_end)) return "";
  send({EOT});
  if (a.size() >= 7 && a[1] == '1' && a[2] == '1' && a[4] == '2') {
    const int r = hex_digit(a[5]), s = hex_digit(a[6]);
    if (r < 0 || s < 0) return "";
    const u16 word = rotate_left(SCALE_START_WORD, r);
    const u16 check = rotate_left(static_cast<u16>(CheckCSKW(u32{SCALE_START_WORD} << 16)), 16 - s);
    send({EOT, STX, '1', '0', ESC});
    send_text(hex4(word) + hex4(check));
    send({ETX});
    if (!read_answer(a, 350, PRICE_ANSWER_MAX, ack_end)) return "";
    send({EOT});
    if (static_cast<u8>(a.back()) != ACK) return "";
  } else if (static_cast<u8>(a.back()) != ACK) {
    return "";
  }
  pause(RECORD_PAUSE_MS);
  bool got = false;
  for (int n = 0; n < RECORD_TRIES && !got; ++n) {
    send({EOT, ENQ});
    a.clear();
    for (;;) {
      const u16 c = ReadPortChar(scale_port(), 350);
      if (c >= NO_DATA) break;
      if (c == NAK) {
        a.clear();
        break;
      }
      a.push_back(static_cast<char>(c));
      if (c == ETX) {
        got = true;
        break;
      }
      if (a.size() >= PRICE_ANSWER_MAX) break;
    }
    if (!got && !a.empty()) break;  // cut short or too long: no retry
  }
  send({EOT});
  if (!got || !weight_record(a, true)) return "";
  if (type == 11) {
    // The scale's own unit price and amount, only when the answer holds them.
    if (a.size() < 25 || !digits(a, 12, 6) || a[18] != ESC || !digits(a, 19, 6)) return "";
    if (item) {
      Bcd unit, amount;
      AsciBcd(a.substr(12, 6).c_str(), unit);
      AsciBcd(a.substr(19, 6).c_str(), amount);
      StoreBcd(WM_ItemPriceBcd, unit);
      StoreBcd(WM_RecordAmount, amount);
      WM_ItemRepeat.set(PRICE_RECORD);
    }
  }
  return point(a, 6, 2, 3);
}

// Type 8: "W" CR; LF, weight(1-6), CR(9) .. ETX.
std::string ask_w_cr() {
  send({'W', CR});
  std::string a;
  if (!read_answer(a, 500, ANSWER_MAX, [](u8 b, std::size_t) { return b == ETX; })) return "";
  if (a.size() < 10 || a[0] != LF || a[1] == 'S' || a[9] != CR) return "";
  const std::string w = a.substr(1, 6);
  return weight_text(w) ? w : "";
}

// Types 12 and 13: "S14" CR; the echo "S144", the weight, CR.
std::string ask_s14(int type) {
  send({'S', '1', '4', CR});
  std::string a;
  if (!read_answer(a, 500, ANSWER_MAX, [](u8 b, std::size_t) { return b == CR; })) return "";
  const std::size_t frac = type == 12 ? 3 : 2;
  if (a.size() != 7 + frac || a.compare(0, 4, "S144") != 0 || !digits(a, 4, 2 + frac)) return "";
  return point(a, 4, 2, frac);
}

// Type 18: BEL; eight characters: weight(0-5), status(6), check(7); "-" first is no weight.
std::string ask_bel() {
  send({BEL});
  std::string a;
  if (!read_answer(a, 50, ANSWER_MAX,
                   [](u8 b, std::size_t i) { return i >= 7 || (i == 0 && b == '-'); }))
    return "";
  if (a.size() != 8 || !digits(a, 0, 6) || a[6] == 'i') return "";
  if (static_cast<u8>(a[7]) != xor_of(a, 0, 6)) return "";
  // The entry holds the last six characters of "ddd.ddd": 100 kg or more does not fit and
  // is no weight rather than a weight less its hundreds.
  if (a[0] != '0') return "";
  return point(a, 1, 2, 3);
}

// Types 2, 3, 14-17: "W"; STX, six characters, CR (types 14-17 are answered CR).
std::string ask_w(int type, bool continuous) {
  send({'W'});
  const bool answers_cr = type >= 14 && type <= 17;
  if (!expect(STX, continuous && answers_cr ? 50 : 1000)) return "";
  std::string a;
  if (!read_answer(a, 200, ANSWER_MAX, [](u8 b, std::size_t) { return b == CR; })) return "";
  if (answers_cr) send({CR});
  if (a.size() != 7) return "";  // "?" and its status, or anything else: no weight
  if (type == 17) return digits(a, 0, 4) ? point(a, 0, 2, 2) : "";
  if (!digits(a, 0, 5)) return "";
  const std::size_t whole = type == 3 || type == 15 ? 3 : type == 16 ? 4 : 2;
  return point(a, 0, whole, 5 - whole);
}

bool item_weighed() {
  return (WM_DeptStatus.get() & STATUS_WEIGHED) != 0;
}

// Rounds a weight as the scale type keeps it: 2 decimals (types 3, 13, 15, 17), 1 (16),
// else 3 with option 506.
void round_weight(Bcd& w) {
  const int type = scale_type();
  if (type == 3 || type == 13 || type == 15 || type == 17)
    BcdRound(w, 2);
  else if (type == 16)
    BcdRound(w, 1);
  else if (Option(OPT_WEIGHT_FORM))
    BcdRound(w, 3);
}

// The key the operator pressed within `ms`: its function code, LOCK_CHANGED when the mode
// lock left `lock`, 0 for none.
constexpr int LOCK_CHANGED = -1;
int wait_key(u16 ms, u8 lock) {
  const u16 start = TimerRead();
  for (;;) {
    if (ReadCentralLock() != lock) return LOCK_CHANGED;
    if (KbHit() != 0) return GetKey(0, Getch());
    if (TimerCheck(start) >= ms) return 0;
    wait_step();
  }
}

u8 noted_lock = 0;

}  // namespace

u16 CheckCSKW(u32 value) {
  u32 poly = 0xC3518000u;  // 0x186A3 at bit 31
  for (int bit = 31; bit >= 16; --bit, poly >>= 1)
    if ((value & (1u << bit)) != 0) value ^= poly;
  return static_cast<u16>(value & 0xFFFF);
}

int AskWeight(int mode, int attempt) {
  const int port = scale_port();
  if (port == 0) return 0;
  const bool continuous = attempt == CONTINUOUS;
  if (!continuous) {
    InitSerialPort(port, Param(P_COM_PORT + port), 0);
    ResetTxdBuf(port);
    while (Read232(port, 0) < NO_DATA) {
    }
  }
  WM_MultiplyCount.set(0);
  ClearEntry();
  const int type = scale_type();
  const bool item = mode != 0;
  std::string w;
  switch (type) {
    case 1:
    case 5:
    case 10:
      w = ask_soh(type);
      break;
    case 4:
    case 9:
      w = ask_binary(type);
      break;
    case 6:
      w = ask_record();
      break;
    case 7:
    case 11:
      w = ask_priced(type, item);
      break;
    case 8:
      w = ask_w_cr();
      break;
    case 12:
    case 13:
      w = ask_s14(type);
      break;
    case 18:
      w = ask_bel();
      break;
    default:
      w = ask_w(type, continuous);
      break;
  }
  if (w.empty()) return 0;
  put_weight(w);
  return 1;
}

int CheckTare() {
  const u16 bits = static_cast<u16>(WM_DeptStatus.get() & (TARE_BITS | TARE_KEY_BIT));
  if ((bits & TARE_BITS) != 0) {
    if (WM_TareSet.get() != 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    int t = (bits & TARE_BITS) == 0x4000 ? 1 : (bits & TARE_BITS) == 0x8000 ? 2 : 3;
    if ((bits & TARE_KEY_BIT) != 0) t += 3;
    WM_TareSet.set(static_cast<u8>(t));
    return 1;
  }
  if (bits == TARE_KEY_BIT) {
    if (WM_TareSet.get() == 0) {
      ErrorNumber.set(ERR_SELECT_TARE);
      return 0;
    }
    return 1;
  }
  if (WM_TareSet.get() != 0 && !Option(OPT_TARE_ANY_ITEM)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  return 1;
}

int ConfirmWeight(int descriptor) {
  if ((WM_DeptStatus.get() & TARE_BITS) != 0) WM_TareSet.set(0);
  if (CheckTare() == 0) return 2;
  Bcd weight = LoadBcd(WM_EntryBcd);
  const u8 tare = WM_TareSet.get();
  if (tare != 0) {
    Bcd t;
    DWordBcd(t, AM_Weights.get(tare));
    t.b[0] = 3;
    BcdSub(weight, t);
  }
  round_weight(weight);
  if (BcdIsNegative(weight)) {
    ErrorNumber.set(ERR_ENTER_QUANTITY);
    return 2;
  }
  Bcd amount;
  if (WM_ItemRepeat.get() == PRICE_RECORD) {
    amount = LoadBcd(WM_RecordAmount);
  } else {
    amount = weight;
    BcdAmtMultiply(amount, LoadBcd(WM_ItemPriceBcd));
    BcdAmtRound(1, amount);
  }
  char w[BCD_TEXT_MAX + 1], m[BCD_TEXT_MAX + 1], line[2 * BCD_TEXT_MAX + 4];
  w[CopyBcdBuf(0, weight, w)] = 0;
  m[CopyBcdBuf(1, amount, m)] = 0;
  std::snprintf(line, sizeof line, "%s %s", w, m);
  const std::string name(descriptor != 0 ? WM_PluName.text() : std::string_view());
  PutsO(name.c_str(), line);
  PutsC(line);
  if (Option(OPT_WEIGHT_TWO_LINES) || Option(OPT_WEIGHT_FORM)) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>(PRN_OPERATOR | PRN_CUSTOMER));
    PrintWeight(weight, LoadBcd(WM_ItemPriceBcd), 0);
  }
  const int key = wait_key(CONFIRM_WAIT_MS, noted_lock);
  if (key == LOCK_CHANGED) return 2;
  if (key == CODE_MULTIPLY) return 1;
  if (key != 0) ClearEntry();
  return 0;
}

int GetWeight(int mode, int) {
  if (scale_type() == 0 || scale_port() == 0) {
    ErrorNumber.set(ERR_SCALE);
    return 0;
  }
  if (mode == 1 && Option(OPT_CONFIRM_WEIGHT)) mode = CONFIRM_MODE;
  if (mode == CONFIRM_MODE) WM_MultiplyCount.set(0);
  int tries = std::max<int>(Param(P_SCALE_TRIES), MIN_TRIES);
  if (mode == CONFIRM_MODE) tries += CONFIRM_EXTRA_TRIES;
  noted_lock = ReadCentralLock();
  const u16 error_before = ErrorNumber.get();
  for (int n = 1; n <= tries; ++n) {
    if (AskWeight(mode, n) == 0) {
      if (ErrorNumber.get() != error_before) return 0;  // refused (type 11 without an item)
      continue;
    }
    if (mode != CONFIRM_MODE) return 1;
    // Weigh until the operator confirms: the scale is polled on without set-up.
    for (;;) {
      const int confirmed = ConfirmWeight(1);
      if (confirmed == 1) return 1;
      if (confirmed == 2) return 0;
      while (AskWeight(mode, CONTINUOUS) == 0) {
        const int key = wait_key(0, noted_lock);
        if (key == CODE_MULTIPLY) return 1;
        if (key != 0) {
          ErrorNumber.set(ERR_SCALE);
          return 0;
        }
        if (ErrorNumber.get() != error_before) return 0;
        wait_step();
      }
    }
  }
  ClearEntry();
  ErrorNumber.set(ERR_SCALE);
  return 0;
}

int CheckWeight() {
  if (scale_type() == 0 || scale_port() == 0) return 0;
  if ((WM_DeptStatus.get() & STATUS_WEIGHT_CHECK) == 0) return 0;
  const u8 state = WM_ItemRepeat.get();
  if (state != PRICE_NONE && state != PRICE_TAKEN) return 0;
  u32 grams = Param(P_WEIGHT_TOLERANCE);
  if (Option(OPT_PLU_WEIGHT_TOLERANCE) && WM_PluHalo.get() != 0) {
    const u8 v = WM_PluHalo.get();
    grams = v / 10;
    for (int k = 0; k < v % 10; ++k) grams *= 10;
  }
  if (grams == 0) return 0;
  // The expected weight: the item's quantity, or the entered amount at the PLU's price. A
  // PLU without a price has no expected weight, so no check applies.
  Bcd expected = LoadBcd(WM_ItemQtyBcd);
  if (state == PRICE_TAKEN) {
    Bcd unit;
    GetPluPrice(0, 0, unit);
    if (BcdCheckZero(unit) == 0) return 0;
    expected = LoadBcd(WM_ItemPriceBcd);
    BcdDivide(expected, unit, 3);
  }
  std::array<u8, WM_ENTRY_SIZE> entry;
  E_Buf.store(entry.data());
  const u8 len = WM_EntryLen.get(), decimals = WM_EntryDecimals.get();
  const u8 alpha = WM_EntryAlpha.get(), factors = WM_MultiplyCount.get();
  const Bcd entry_bcd = LoadBcd(WM_EntryBcd), qty = LoadBcd(WM_ItemQtyBcd);
  if (GetWeight(CHECK_MODE, 0) == 0) return 1;
  Bcd difference = LoadBcd(WM_EntryBcd);
  BcdSub(difference, expected);
  if (BcdIsNegative(difference)) difference = BcdNegated(difference);
  Bcd tolerance;
  DWordBcd(tolerance, grams);
  tolerance.b[0] = 3;
  E_Buf.load(entry.data());
  WM_EntryLen.set(len);
  WM_EntryDecimals.set(decimals);
  WM_EntryAlpha.set(alpha);
  WM_MultiplyCount.set(factors);
  StoreBcd(WM_EntryBcd, entry_bcd);
  StoreBcd(WM_ItemQtyBcd, qty);
  if (BcdCompare(difference, tolerance) > 0) {
    ErrorNumber.set(ERR_WEIGHT_DIFFERENCE);
    if (Option(OPT_HOLD_SCALE_ERROR)) WM_ScaleError.set(static_cast<u8>(ERR_WEIGHT_DIFFERENCE));
    return 1;
  }
  if (state == PRICE_TAKEN && factors == 0) StoreBcd(WM_ItemQtyBcd, ONE);
  if (Option(OPT_WEIGHT_CHECK_CLEARS))
    WM_DeptStatus.set(static_cast<u16>(WM_DeptStatus.get() & ~STATUS_BIT_8));
  return 0;
}

int CopyBcdBuf(int mode, const Bcd& amount, char* place) {
  char text[BCD_TEXT_MAX + 2];
  Bcd a = amount;
  int flags = 0;
  if (mode == 1) {
    a.b[0] = static_cast<u8>((a.b[0] & ~BCD_DECIMALS) | WM_Decimals.get());
    flags = Option(OPT_DECIMAL_POINT) ? BCD_FMT_GROUPED | BCD_FMT_POINT : BCD_FMT_GROUPED;
    if (scale_type() != 11) flags |= BCD_FMT_CURRENCY;
  } else if (item_weighed()) {
    const int type = scale_type();
    if (!Option(OPT_WEIGHT_FORM))
      BcdRound(a, type == 3 || type == 13 || type == 15 ? 2 : type == 16 ? 1 : 3);
  }
  const char* first = BcdAsci(text + BCD_TEXT_MAX, a, flags, text);
  text[BCD_TEXT_MAX + 1] = 0;
  while (*first == ' ') ++first;
  std::string s(first);
  if (mode == 0 && !item_weighed() && Option(OPT_FISCAL_FORM) && s.size() < 3)
    s.insert(0, 3 - s.size(), ' ');
  std::memcpy(place, s.data(), s.size());
  return static_cast<int>(s.size());
}

void PrintScaleVersion() {
  if (scale_type() != 11) return;
  const int width = GetPrintLength(Param(P_RECEIPT_TYPE), 0);
  if (width >= 1 && width <= NARROW_PRINTER) {
    OutPutStr(std::string(SCALE_VERSION, SCALE_VERSION_HEAD).c_str());
    OutPutStr(SCALE_VERSION + SCALE_VERSION_HEAD + 1);
  } else {
    OutPutStr(SCALE_VERSION);
  }
}

void PrintWeight(const Bcd& quantity, const Bcd& price, u16 code) {
  char w[BCD_TEXT_MAX + 1], p[BCD_TEXT_MAX + 1];
  const int wl = CopyBcdBuf(0, quantity, w);
  const int pl = CopyBcdBuf(1, price, p);
  std::string line;
  if (item_weighed()) {
    std::string unit = Option(OPT_WEIGHT_POUNDS) ? "lb" : Option(OPT_WEIGHT_OUNCES) ? "oz" : "kg";
    std::string at = Option(OPT_WEIGHT_TIMES) || scale_type() == 11 ? "X" : "@";
    if (Option(OPT_WEIGHT_FORM) && (WM_DeptStatus.get() & TARE_BITS) != 0) at = "N" + at;
    const u8 plu_unit = WM_PluUnit.get();
    line.assign(w, static_cast<std::size_t>(wl));
    if (Option(OPT_PLU_NO_GROUP) && code > CODE_PLU_BASE && plu_unit >= 1 && plu_unit <= 5)
      line += " " + std::string(TmCaption(UNIT_CAPTION + plu_unit - 1)) + " " + at + " ";
    else
      line += " " + unit + " " + at + " ";
    line.append(p, static_cast<std::size_t>(pl));
    line += "/" + unit;
  } else {
    Bcd q = quantity;
    q.b[0] &= static_cast<u8>(~BCD_SIGN);
    if (BcdCompare(q, ONE) == 0 && !Option(OPT_FISCAL_FORM)) return;
    line.assign(w, static_cast<std::size_t>(wl));
    line += " X ";
    line.append(p, static_cast<std::size_t>(pl));
  }
  const int width = std::clamp(GetPrintLength(Param(P_RECEIPT_TYPE), 0), 1, LINE_MAX_CHARS);
  for (std::size_t at = 0; at < line.size(); at += static_cast<std::size_t>(width))
    OutPutStr(line.substr(at, static_cast<std::size_t>(width)).c_str());
}
