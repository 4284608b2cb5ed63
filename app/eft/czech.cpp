// The Czech card terminal (see czech.h for its frames): EftCzech wakes the terminal, sends
// one authorisation request, shows the terminal's texts and takes its result; when the
// terminal falls silent, the operator decides by hand whether the payment was made.
#include "app/eft/czech.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/clock.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/eft_frame.h"
#include "app/engine/correction.h"
#include "app/engine/error.h"
#include "app/engine/salecheck.h"
#include "app/output/print.h"

// "Použijte kartu!" and "Platba přijata" in code page 1250.
const char CZECH_USE_CARD[] = "Pou\x9Eijte kartu!";
const char CZECH_PAYMENT_TAKEN[] = "Platba p\xF8ijata";

namespace {

constexpr u8 STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, DLE = 0x10, NAK = 0x15,
             CR = 0x0D;
constexpr u8 TYPE_CROWNS = 141, TYPE_EUROS = 142;
// The line that a reversal the terminal did not make leaves on the receipt and the journals.
constexpr const char* REVERSAL_REFUSED = "Reversal refused";
// The item-entry mode of the cancel of the whole sale (its correction type + 1).
constexpr u8 ENTRY_CANCEL = CORR_CANCEL + 1;

constexpr int KIND_SALE = 1, KIND_CASH_BACK = 2, KIND_VOID = 5, KIND_REVERSAL = 11;
constexpr std::size_t KIND_AT = 3, BLANKS_AT = 9, BLANKS = 6, AMOUNT_AT = 15, CASH_BACK_AT = 27,
                      CURRENCY_AT = 39, DIGITS = 12;
// Where a terminal's message keeps its text and its result digit.
constexpr std::size_t TEXT_AT = 3, RESULT_AT = 4;

constexpr int WAKE_TRIES = 3;
constexpr u32 WAKE_MS = 2000;
// The result wait: rounds of a pause and a look without waiting, then looks of their own
// until this many in a row bring no frame.
constexpr int PAUSE_ROUNDS = 1500;
constexpr u16 PAUSE_MS = 90;
constexpr u32 LOOK_MS = 2000;
constexpr int EMPTY_LOOKS = 3;
constexpr u32 BYTE_MS = 100;
constexpr u16 END_DELAY_MS = 5;
// The longest message taken; the longest time spent throwing input away after a refused
// frame or a stray byte.
constexpr std::size_t MESSAGE_MAX = 256;
constexpr u16 DROP_MS = 10000;
constexpr std::size_t DISPLAY_WIDTH = 30;

constexpr EftFraming FRAMING = {.dle = false,
                                .check = EftCheck::Lrc,
                                .check_start = 0,
                                .sends = 3,
                                .ack_ms = 2000,
                                .tries = 1,
                                .first_byte_ms = LOOK_MS,
                                .byte_ms = BYTE_MS,
                                .quiet_ms = BYTE_MS,
                                .pause_ms = 0,
                                .head = 1,
                                .max_size = MESSAGE_MAX,
                                .length = nullptr,
                                .abort_error = ERR_EFT_NOT_ACCEPTED};

void put_digits(u8* out, const Bcd& value) {
  char digits[2 * 6 + 1] = {};
  BcdAsciLen(digits, value, static_cast<int>(DIGITS / 2));
  std::memcpy(out, digits, DIGITS);
}

void put_number(u8* out, int value) {
  out[0] = static_cast<u8>('0' + value / 10 % 10);
  out[1] = static_cast<u8>('0' + value % 10);
}

// Wakes the terminal: its ENQ within WAKE_MS of the wake-up bytes, at most WAKE_TRIES times.
// Other bytes of the terminal are dropped meanwhile.
bool wake(EftLine& line) {
  for (int n = 0; n < WAKE_TRIES && !line.aborted; ++n) {
    for (u8 b : {u8{'B'}, u8{'1'}, u8{'D'}, CR}) line.SendByte(b);
    const u16 start = TimerRead();
    for (;;) {
      const u32 waited = static_cast<u16>(TimerRead() - start);
      if (waited >= WAKE_MS) break;
      const u16 c = line.NextByte(WAKE_MS - waited);
      if (c == ENQ) return true;
      if (c == EFT_TIMED_OUT) break;
    }
  }
  return false;
}

// What one look at the line brought.
enum class Look { Nothing, Broken, Text, Result };

// Throws away what the terminal still sends of a frame too long to take until the line has
// been quiet for a byte's time, at most DROP_MS, and answers with one NAK: one per byte would
// cost a round each and bury the frame that follows.
void refuse(EftLine& line) {
  const u16 start = TimerRead();
  while (TimerCheck(start) < DROP_MS && line.NextByte(BYTE_MS) != EFT_TIMED_OUT) {
  }
  if (!line.aborted) line.SendByte(NAK);
}

// Shows a text of the terminal on the operator display (control characters as blanks).
void show(const std::vector<u8>& message) {
  std::string text;
  for (std::size_t i = TEXT_AT; i < message.size() && text.size() < DISPLAY_WIDTH; ++i)
    text.push_back(message[i] < ' ' ? ' ' : static_cast<char>(message[i]));
  PutsO(text.c_str(), "");
}

// Takes the frame whose first byte `first` came: a good frame is acknowledged and handled
// ('M' shown, 'R' its digit in `digit`); a wrong first byte, a gap inside the frame, a frame
// too long or a wrong LRC are answered with NAK; the terminal's NAK is ignored.
Look take(EftLine& line, u16 first, u8& digit) {
  if (first == NAK) return Look::Nothing;
  if (first != STX) {
    // Bytes that start no frame: one NAK for the run of them, which is thrown away up to the
    // STX of a frame behind it or until the line is quiet (DROP_MS at most).
    line.SendByte(NAK);
    const u16 start = TimerRead();
    while (first != STX) {
      if (TimerCheck(start) >= DROP_MS) return Look::Broken;
      first = line.NextByte(BYTE_MS);
      if (first == EFT_TIMED_OUT) return Look::Broken;
    }
  }
  std::vector<u8> message;
  u8 lrc = 0;
  for (;;) {
    const u16 c = line.NextByte(BYTE_MS);
    if (c == EFT_TIMED_OUT) {
      if (!line.aborted) line.SendByte(NAK);
      return Look::Broken;
    }
    lrc ^= static_cast<u8>(c);
    if (c == ETX) break;
    if (message.size() >= MESSAGE_MAX) {
      refuse(line);
      return Look::Broken;
    }
    message.push_back(static_cast<u8>(c));
  }
  const u16 check = line.NextByte(BYTE_MS);
  if (check != lrc) {
    if (!line.aborted) line.SendByte(NAK);
    return Look::Broken;
  }
  line.SendByte(ACK);
  if (!message.empty() && message[0] == 'R') {
    digit = message.size() > RESULT_AT ? message[RESULT_AT] : 0;
    return Look::Result;
  }
  if (!message.empty() && message[0] == 'M') show(message);
  return Look::Text;
}

// The wait for the terminal's result: its digit, or -1 when the wait ended without one
// (the terminal silent, or the operator's clear key).
int wait_result(EftLine& line) {
  u8 digit = 0;
  for (int n = 0; n < PAUSE_ROUNDS && !line.aborted; ++n) {
    line.Hold(PAUSE_MS);
    if (line.aborted) break;
    const u16 c = line.NextByte(0);
    if (c != EFT_TIMED_OUT && take(line, c, digit) == Look::Result) return digit;
  }
  // Every look that brings no good frame counts, so that a terminal sending only bytes that
  // make no frame cannot hold the wait.
  for (int empty = 0; empty < EMPTY_LOOKS && !line.aborted;) {
    const u16 c = line.NextByte(LOOK_MS);
    if (line.aborted) break;
    if (c == EFT_TIMED_OUT) {
      line.SendByte(NAK);
      ++empty;
      continue;
    }
    const Look look = take(line, c, digit);
    if (look == Look::Result) return digit;
    empty = look == Look::Text ? 0 : empty + 1;
  }
  return -1;
}

// The end of the dialogue: DLE EOT a moment after the last answer.
void SendEnd(EftLine& line) {
  Delay(END_DELAY_MS);
  line.SendByte(DLE);
  line.SendByte(EOT);
}

// Error 51 stays on the operator display until the operator clears it (the clear key; other
// keys are dropped); the register's background work goes on meanwhile.
void wait_cleared() {
  while (PendingError(ErrorNumber.get()) != 0) {
    CheckError();
    if (EftOperatorAbort(0) != 0) break;  // the clear key: no error
    ReadPortChar(0, EFT_READ_STEP_MS);
  }
}

// The manual decision after a silent terminal: 1 when the operator confirms that the
// payment was made (no error), 0 when not.
int manual_decision() {
  ErrorNumber.set(ERR_EFT_COMM);
  wait_cleared();
  ErrorNumber.set(0);
  return WaitConfirmation(0, CODE_ENTER, CZECH_PAYMENT_TAKEN, nullptr) != 0 ? 1 : 0;
}

int payment(EftLine& line, const u8* request) {
  const auto failed = [&line] {
    // The operator's clear key left its own error.
    if (!line.aborted) ErrorNumber.set(ERR_EFT_COMM);
    return 0;
  };
  if (!wake(line)) return failed();
  if (line.Send(request, CZECH_REQUEST_SIZE) != EftFrameResult::Done) return failed();
  PutsO(CZECH_USE_CARD, "");
  const int digit = wait_result(line);
  if (digit < 0) {
    // The terminal has the request and may have taken the card: the operator decides.
    return manual_decision();
  }
  SendEnd(line);
  switch (digit) {
    case '0':
      return 1;
    case '2':
      ErrorNumber.set(ERR_INVALID_FUNCTION);
      return 0;
    case '3':
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    default:
      ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
      return 0;
  }
}

}  // namespace

int CzechRequest(const Bcd* amount, const Bcd* due, u8* out) {
  if (amount == nullptr) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  const u8 entry = WM_CorrMode.get();
  int kind = KIND_SALE;
  if (entry == ENTRY_CANCEL) {
    kind = KIND_REVERSAL;
  } else if (entry != 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  } else if (CorrectionInForce() != 0) {
    kind = KIND_VOID;
  } else if (BcdIsNegative(*amount)) {
    ErrorNumber.set(ERR_NEGATIVE);
    return 0;
  } else if (due != nullptr && BcdCompare(*amount, *due) > 0) {
    kind = KIND_CASH_BACK;
  }
  // Twelve digits are bytes 1-6 of the amount: what stands above them would be lost.
  if (amount->b[7] != 0 || amount->b[8] != 0) {
    ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
    return 0;
  }
  std::memset(out, '0', CZECH_REQUEST_SIZE);
  std::memcpy(out, "RQV", 3);
  put_number(out + KIND_AT, kind);
  std::memset(out + BLANKS_AT, ' ', BLANKS);
  Bcd value = *amount;
  value.b[0] = static_cast<u8>(value.b[0] & ~BCD_SIGN);
  put_digits(out + AMOUNT_AT, value);
  if (kind == KIND_CASH_BACK) {
    Bcd back = *amount;
    BcdSub(back, *due);
    put_digits(out + CASH_BACK_AT, back);
  }
  std::memcpy(out + CURRENCY_AT, Param(P_EFT_TYPE) == TYPE_EUROS ? "978" : "203", 3);
  return 1;
}

int EftCzech(int mode, Bcd* amount, Bcd* due) {
  const u8 type = Param(P_EFT_TYPE), port = Param(P_EFT_PORT);
  if (mode != 0 || (type != TYPE_CROWNS && type != TYPE_EUROS) || port < 1 || port > SERIAL_PORTS) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  u8 request[CZECH_REQUEST_SIZE];
  if (CzechRequest(amount, due, request) == 0) return 0;
  EftLine line(FRAMING);
  line.port = port;
  return payment(line, request);
}

void EftCzechReversal(const Bcd& amount) {
  const u8 type = Param(P_EFT_TYPE);
  if (type != TYPE_CROWNS && type != TYPE_EUROS) return;
  const u8 entry = WM_CorrMode.get();
  const u16 error = ErrorNumber.get();
  WM_CorrMode.set(ENTRY_CANCEL);
  Bcd value = amount;
  // The port is set up and emptied as the dispatcher does it for a payment.
  const u8 port = Param(P_EFT_PORT);
  const bool serial = port >= 1 && port <= SERIAL_PORTS;
  if (serial) EftOpenPort(port);
  const int reversed = EftCzech(0, &value, nullptr);
  if (serial) EftClosePort(port);
  if (reversed == 0) {
    // The cancel goes on, but the money is still on the card: the receipt and the journals
    // say so, with the terminal's error, so that the shop can settle it.
    const std::string why(TmError(PendingError(ErrorNumber.get())));
    PrinterSelectionGuard keep;
    PrinterSelection.set(PRN_RECEIPT | PRN_JOURNAL | PRN_EJOURNAL);
    OutPut(nullptr, REVERSAL_REFUSED, &value);
    PrinterSelection.set(PRN_RECEIPT | PRN_JOURNAL | PRN_EJOURNAL);
    OutPutStr(why.c_str());
  }
  ErrorNumber.set(error);
  WM_CorrMode.set(entry);
}
