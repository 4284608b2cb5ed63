// The payment terminals of types 111-120 (see tyro.h for the frames): the request, its
// acknowledgement, and the terminal's display and result messages up to the payment's end.
#include "app/eft/tyro.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "common/checksum.h"

u16 eti = 0;

namespace {

constexpr u8 STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15;
constexpr u8 TYPE_NEW = 112, TYPE_LISTENING = 113;
constexpr u16 SEQUENCE_COUNT = 1000;
constexpr std::size_t AMOUNT_DIGITS = 12, AMOUNT_BYTES = AMOUNT_DIGITS / 2;
constexpr std::size_t PURCHASE_AT = 6, CASH_OUT_AT = 18, REFUND_AT = 30, SEQUENCE_AT = 3;
// The request goes out at most this often while the terminal answers NAK: a terminal that
// only refuses must not hold the register.
constexpr int REQUEST_SENDS = 3;
constexpr u32 ACK_WAIT_MS = 1000;
// Reads of 100 ms that bring no message's start before the wait ends.
constexpr int EMPTY_READS = 1200, EMPTY_READS_LISTENING = 400;
// The refusal's text over error text 52: at most this many characters.
constexpr std::size_t REFUSAL_TEXT = 20;

bool new_set(u8 type) {
  return type == TYPE_NEW || type == TYPE_LISTENING;
}

void put_amount(std::vector<u8>& request, std::size_t at, const Bcd& amount) {
  char digits[AMOUNT_DIGITS];
  BcdAsciLen(digits, amount, static_cast<int>(AMOUNT_BYTES));
  std::memcpy(request.data() + at, digits, AMOUNT_DIGITS);
}

// Sends the message `m` whole and waits for its ACK; a NAK sends it again. 1 acknowledged;
// 0 with error 51 (another byte, nothing within the wait, or NAK to every send).
int TyroSendBuffer(int port, const std::vector<u8>& m) {
  for (int n = 0; n < REQUEST_SENDS; ++n) {
    for (u8 b : m) Send232(port, b);
    const u16 c = EftWaitByte(port, ACK_WAIT_MS, ERR_EFT_NOT_ACCEPTED);
    if (c == ACK) return 1;
    if (c == EFT_ABORTED) return 0;
    if (c != NAK) break;
  }
  ErrorNumber.set(ERR_EFT_COMM);
  return 0;
}

// Receives the terminal's next message into `m` (its text: the letter and what follows, at
// most TYRO_MESSAGE_MAX bytes with the frame). Reads of 100 ms; `empty_reads` reads without
// a message's start end the wait. A wrong LRC is answered NAK and the message awaited again;
// a right one ACK. 1 received; 0 when nothing came, the message broke off, was too long, or
// the operator pressed clear (error 52 set then).
int TyroReceiveMsg(int port, int empty_reads, std::vector<u8>& m) {
  int empty = 0;
  while (empty < empty_reads) {
    u16 c = EftWaitByte(port, EFT_READ_STEP_MS, ERR_EFT_NOT_ACCEPTED);
    if (c == EFT_ABORTED) return 0;
    if (c != STX) {
      ++empty;
      continue;
    }
    m.clear();
    for (;;) {
      c = EftWaitByte(port, EFT_READ_STEP_MS, ERR_EFT_NOT_ACCEPTED);
      if (c >= EFT_TIMED_OUT) return 0;
      // STX, the text, ETX and the LRC must fit the message's room.
      if (m.size() + 3 > TYRO_MESSAGE_MAX) return 0;
      m.push_back(static_cast<u8>(c));
      if (c == ETX) break;
    }
    const u16 lrc = EftWaitByte(port, EFT_READ_STEP_MS, ERR_EFT_NOT_ACCEPTED);
    if (lrc >= EFT_TIMED_OUT) return 0;
    if (lrc != LrcSum(m.data(), m.size())) {
      Send232(port, NAK);
      continue;
    }
    Send232(port, ACK);
    m.pop_back();  // the ETX
    return 1;
  }
  return 0;
}

// The text of `m` from `at` on, control characters shown as blanks.
std::string text_from(const std::vector<u8>& m, std::size_t at) {
  std::string s;
  for (std::size_t i = at; i < m.size(); ++i) s += m[i] < ' ' ? ' ' : static_cast<char>(m[i]);
  return s;
}

// The terminal's refusal: the first 20 characters of its text over error text 52.
void refusal_text(const std::string& text) {
  u8* t = TmRecord(TextKind::Error, ERR_EFT_NOT_ACCEPTED);
  if (t == nullptr) return;
  std::memcpy(t, text.data(), std::min({text.size(), REFUSAL_TEXT, std::size_t{TM_ERROR_SIZE}}));
}

}  // namespace

u8 LrcSum(const u8* data, std::size_t n) {
  return XorOf(data, n);
}

std::vector<u8> TyroRequest(u8 type, const Bcd& amount, const Bcd* due, u16 sequence) {
  std::vector<u8> r(TYRO_REQUEST_SIZE, '0');
  r[0] = STX;
  r[1] = 'T';
  const bool refund = BcdIsNegative(amount) || WM_ActiveCorr.get() != 0;
  r[2] = refund ? 'R' : new_set(type) ? 'P' : ' ';
  char number[4];
  DWordToAsciZero(number, sequence % SEQUENCE_COUNT, 3);
  std::memcpy(r.data() + SEQUENCE_AT, number, 3);
  const Bcd d = due != nullptr ? *due : amount;
  if (refund) {
    // The terminal pays back what the register books on the tender.
    put_amount(r, REFUND_AT, amount);
  } else if (BcdCompare(amount, d) <= 0) {
    put_amount(r, PURCHASE_AT, amount);
  } else {
    Bcd cash_out = amount;
    BcdSub(cash_out, d);
    put_amount(r, PURCHASE_AT, d);
    put_amount(r, CASH_OUT_AT, cash_out);
  }
  r[TYRO_REQUEST_SIZE - 2] = ETX;
  r[TYRO_REQUEST_SIZE - 1] = LrcSum(r.data() + 1, TYRO_REQUEST_SIZE - 2);
  return r;
}

// The payment of `amount` (against the amount due `due`) on the terminal of type P96 on port
// P97: the request, then the terminal's messages. A display text is shown (and acknowledged
// on types 112 and 113); the result "00" (types 112, 113 also "08") approves, any other code
// refuses with error 52 and the terminal's text over error text 52. Type 113 listens on
// after the result: its next display message, or no message at all, ends the payment with
// the result reached. 1 approved; 0 with error 51 (the request not acknowledged, an
// acknowledgement not taken, a message of another kind) or 52 (refused, no message, the
// clear key).
int EftTyro(Bcd* amount, Bcd* due) {
  if (amount == nullptr) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  const u8 type = Param(P_EFT_TYPE);
  const int port = Param(P_EFT_PORT);
  const std::vector<u8> request = TyroRequest(type, *amount, due, eti);
  eti = static_cast<u16>((eti + 1) % SEQUENCE_COUNT);
  if (TyroSendBuffer(port, request) == 0) return 0;
  const int empty_reads = type == TYPE_LISTENING ? EMPTY_READS_LISTENING : EMPTY_READS;
  bool result_reached = false;
  int result = 0;
  std::vector<u8> m;
  for (;;) {
    if (TyroReceiveMsg(port, empty_reads, m) == 0) {
      // After the result nothing more is needed: an approval stands.
      if (result_reached) {
        if (result == 1) ErrorNumber.set(0);
        return result;
      }
      if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
      return 0;
    }
    switch (m.empty() ? 0 : m[0]) {
      case 'D': {
        PutsO(text_from(m, 1).substr(0, 20).c_str(), "");
        if (new_set(type)) {
          std::vector<u8> ack = {STX, 'D', '0', '0', ETX, 0};
          ack[5] = LrcSum(ack.data() + 1, 4);
          if (TyroSendBuffer(port, ack) == 0) return 0;
        }
        if (result_reached) return result;
        break;
      }
      case 'T': {
        const std::string text = text_from(m, 3);
        PutsO(text.substr(0, 20).c_str(), "");
        const std::string code = text_from(m, 1).substr(0, 2);
        if (code == "00" || (new_set(type) && code == "08")) {
          result = 1;
        } else {
          refusal_text(text);
          ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
          result = 0;
        }
        if (type != TYPE_LISTENING) return result;
        result_reached = true;
        break;
      }
      default:
        ErrorNumber.set(ERR_EFT_COMM);
        return 0;
    }
  }
}
