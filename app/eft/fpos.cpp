// The payment terminals of types 131 and 132 (see fpos.h for the frames): the request, its
// acknowledgement and the answer of this register's approval.
#include "app/eft/fpos.h"

#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/main.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "common/checksum.h"

namespace {

constexpr u8 STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15;
constexpr u8 TYPE_FIRST = 131, TYPE_LAST = 132;
constexpr int AMOUNT_BYTES = 5;
constexpr u32 ACK_MS = 600, BYTE_MS = 600, READ_MS = 100, LINE_QUIET_MS = 50;
constexpr u32 READS_PER_WAIT = 100, READS_DEFAULT = 600;
constexpr int REPEATS = 3, TRIES = 3;
constexpr u16 REPEAT_PAUSE_MS = 500;
// Emptying the port reads at most this many bytes.
constexpr int DRAIN_MAX = 4096;

int port() {
  return Param(P_EFT_PORT);
}
std::string register_digits() {
  const u8 n = Param(P_REGISTER);
  char digits[3];
  DWordToAsciZero(digits, n == 0 ? 1 : n % 100, 2);
  return std::string(digits, 2);
}
u8 lrc_of(const std::string& text) {
  return XorOf(text, STX ^ ETX);
}
// Amounts of 8 digits or more do not fit the terminal's 7 significant digits.
bool too_wide(const Bcd& amount) {
  if ((amount.b[4] & 0xF0) != 0) return true;
  for (int i = 5; i <= 8; ++i)
    if (amount.b[i] != 0) return true;
  return false;
}
// One try at a frame after its STX: the text up to ETX (within `size` bytes of frame), the
// LRC. 1 good.
int receive_rest(std::string& text, std::size_t size) {
  text.clear();
  for (;;) {
    const u16 c = ReadPortChar(port(), BYTE_MS);
    if (c >= NO_DATA) return 0;
    if (c == ETX) break;
    if (text.size() + 3 >= size) return 0;  // STX, ETX and the LRC must fit too
    text.push_back(static_cast<char>(c));
  }
  const u16 lrc = ReadPortChar(port(), BYTE_MS);
  return lrc == lrc_of(text) ? 1 : 0;
}

}  // namespace

std::string FposRequest(const Bcd& amount) {
  char digits[2 * AMOUNT_BYTES];
  BcdAsciLen(digits, amount, AMOUNT_BYTES);
  const bool refund = BcdIsNegative(amount) || WM_ActiveCorr.get() != 0;
  return "10" + register_digits() + std::string(digits, sizeof digits) + "  " +
         (refund ? '5' : '1');
}

bool FposApproved(const std::string& a) {
  if (a.size() < 6 || a.compare(0, 2, "20") != 0 || a.compare(2, 2, register_digits()) != 0)
    return false;
  if (a.compare(4, 2, "00") == 0) return true;
  return a.size() >= 9 && a.compare(4, 2, "99") == 0 && a.compare(7, 2, "00") == 0;
}

int FPOS_Txd(const std::string& text) {
  Send232(port(), STX);
  for (char c : text) Send232(port(), static_cast<u8>(c));
  Send232(port(), ETX);
  Send232(port(), lrc_of(text));
  return ReadPortChar(port(), ACK_MS) == ACK ? 1 : 0;
}

int FPOS_Rxd(std::string& text, std::size_t size) {
  const u32 p99 = Param(P_EFT_WAIT);
  const u32 reads = p99 == 0 ? READS_DEFAULT : p99 * READS_PER_WAIT;
  for (int t = 0; t < TRIES; ++t) {
    u16 c = NO_DATA;
    // Bytes other than STX and NAK count as reads too: a line that never falls silent
    // cannot hold the register.
    for (u32 r = 0; r < reads && c != STX && c != NAK; ++r) {
      for (int k = 0; k < KEY_BUFFER_SIZE && KbHit() != 0; ++k) Getch();
      c = ReadPortChar(port(), READ_MS);
    }
    if (c != STX) return 0;
    if (receive_rest(text, size) == 1) {
      Send232(port(), ACK);
      return 1;
    }
    Send232(port(), NAK);
  }
  text.clear();
  return 0;
}

// The payment of `amount` on the terminal of type P96 (131, 132) on port P97: the port set
// up again and emptied, then the exchange (FposExchange). 1 approved; 0 with error 6 (another
// type), 20 (8 digits or more), 51 or 52.
int Eft_SA(Bcd* amount, Bcd* /*due*/) {
  const u8 type = Param(P_EFT_TYPE);
  if (type < TYPE_FIRST || type > TYPE_LAST || amount == nullptr) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  if (too_wide(*amount)) {
    ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
    return 0;
  }
  InitSerialPort(static_cast<u8>(port()), Param(P_COM_PORT + port()), 0);
  for (int n = 0; n < DRAIN_MAX && ReadPortChar(port(), LINE_QUIET_MS) < NO_DATA; ++n) {
  }
  return FposExchange(FposRequest(*amount));
}

int FposExchange(const std::string& request) {
  bool sent = FPOS_Txd(request) == 1;
  for (int n = 0; n < REPEATS && !sent; ++n) {
    for (u16 waited = 0; waited < REPEAT_PAUSE_MS; waited += EFT_READ_STEP_MS) {
      CheckBackGround();
      Delay(EFT_READ_STEP_MS);
    }
    sent = FPOS_Txd(request) == 1;
  }
  std::string answer;
  if (!sent || FPOS_Rxd(answer, FPOS_FRAME_MAX) == 0) {
    ErrorNumber.set(ERR_EFT_COMM);
    return 0;
  }
  if (!FposApproved(answer)) {
    ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
    return 0;
  }
  return 1;
}
