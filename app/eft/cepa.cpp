// The Swedish card terminals (see cepa.h): the connection on TCP slot 1, the requests and the
// dialogue of one payment or terminal function, the scanning of the terminal's answers.
#include "app/eft/cepa.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/netaddr.h"
#include "app/comm/netprint.h"
#include "app/core/clock.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lx_pkt.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/files/tax.h"
#include "app/output/print.h"
#include "app/reports/sreport.h"

// Bit 0 tells that the terminal has accepted the open request. It outlives a run, so the next one
// on the same connection skips the open; a new or lost connection and a sent close clear it.
u8 CEPA_flag = 0;

namespace {

constexpr int SLOT = 1;
constexpr u16 PRINT_STYLES = 0x700;
constexpr u16 DISPLAYS = PRN_OPERATOR | PRN_CUSTOMER | PRN_SCREEN;
constexpr int REMOTE_PORT_ABOVE = 9;  // printer ports above this belong to other registers
constexpr u16 BUZZ_MS = 500;
constexpr int RESULT_DIGITS = 6;
// What CEPA_Ticket returns when the answer held no receipt; any other value is taken as the result
// of the payment.
constexpr int NO_RECEIPT = -9999;
constexpr int ABORT_CODE = -25;
constexpr int FIRST_TAX_RECORD = 3;
constexpr int TAXES = 8;
// final_error clears one byte more than this, so a text record must hold 26 bytes.
constexpr std::size_t ERROR_TEXT_MAX = 25;
// Long enough for the longer closing tag: "</command>" has 10 characters, "</data>" has 7.
constexpr int TAIL = 12;

// Error 78 and the day-closing texts that replace its text (ISO 8859-1).
struct DayClosing {
  int code;
  const char* text;
};
constexpr DayClosing DAY_CLOSINGS[] = {{-123, "G\xD6R DAGSAVSLUT"},
                                       {-302, "DAGAVSLUT EJ GENOMF\xD6RT"},
                                       {-303, "DAGAVSLUT MISST\xC4MMER"}};

int tcp_open() {
  return TCP_Open(SLOT);
}
int tcp_send(const u8* data, int length) {
  return TCP_Send(SLOT, data, length);
}
int tcp_read(u8* buffer, int max) {
  return TCP_Read(SLOT, buffer, max);
}
void tcp_close() {
  TCP_Close(SLOT);
}
bool tcp_connected() {
  return TCP_IsOpen(SLOT) != 0;
}
constexpr CepaLink TCP_LINK = {&tcp_open, &tcp_send, &tcp_read, &tcp_close, &tcp_connected};
// All traffic of the driver goes through this pointer, so replacing it with CEPA_SetLink redirects
// connecting, sending and reading together.
const CepaLink* link = &TCP_LINK;

// The last chunk read (the greeting is kept only here).
char chunk[CEPA_CHUNK + 1];

bool payment_of(int function) {
  return function == 0;
}

// The element of each terminal function (1-11) sent in state 7; function 2 sends none.
const char* function_element(int function) {
  // Functions 8 to 11 do not come here, because CEPA_Request builds their element with a span.
  // Function 2 starts in the close state, so its empty element is not sent either.
  switch (function) {
    case 1:
      return "<logon/>";
    case 3:
      return "<xissuer/>";
    case 4:
      return "<closebatch/>";
    case 5:
      return "<closebatch last=\"X\"/>";
    case 6:
      return "<configuration/>";
    case 7:
      return "<transactionlog type=\"emv\"/>";
    default:
      return "";
  }
}

std::string digits_of(const Bcd& b) {
  // CEPA_CopyBcd writes at most 16 digits and a zero, so 24 bytes are enough.
  char text[24];
  const int n = CEPA_CopyBcd(text, b);
  return std::string(text, static_cast<std::size_t>(n));
}

// Drains what the connection still holds before a request.
void drain() {
  // What is left of an older answer would otherwise be taken as the reply to the next request. The
  // limit of 64 reads keeps a server that sends without pause from holding the register here.
  for (int n = 0; n < 64 && link->read(reinterpret_cast<u8*>(chunk), CEPA_CHUNK) > 0; ++n) {
  }
}

void lost_connection() {
  link->close();
  ErrorNumber.set(ERR_EFT_COMM);
  // Without this the next run would skip the open request on a connection whose session is gone.
  CEPA_flag = 0;
}

// Writes the final code of a run into the error word.
void final_error(int code) {
  for (const DayClosing& d : DAY_CLOSINGS) {
    if (d.code != code) continue;
    u8* t = TmRecord(TextKind::Error, ERR_CLOSE_BATCH);
    if (t != nullptr) {
      const std::size_t n = std::min(std::strlen(d.text), ERROR_TEXT_MAX);
      // The whole field is cleared first, so a shorter text does not keep the end of a longer one
      // written earlier.
      std::memset(t, 0, ERROR_TEXT_MAX + 1);
      std::memcpy(t, d.text, n);
    }
    ErrorNumber.set(ERR_CLOSE_BATCH);
    return;
  }
  u8* t = TmRecord(TextKind::Error, ERR_EFT_NOT_ACCEPTED);
  if (t != nullptr) {
    // Three digits are written, so larger codes are held at 999. Code -25 gives "-025"; a positive
    // code such as 108 also gets the minus sign and gives "-108".
    const int m = std::min(std::abs(code), 999);
    t[0] = '-';
    t[1] = static_cast<u8>('0' + m / 100);
    t[2] = static_cast<u8>('0' + m / 10 % 10);
    t[3] = static_cast<u8>('0' + m % 10);
  }
  ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
}

// One run of the dialogue.
class Dialogue {
 public:
  // The amounts are copied into the object, so clearing the entry during the dialogue does not
  // change what a repeated request sends.
  Dialogue(int function, bool manual, bool refund, const Bcd& amount, const Bcd& vat)
      : function_(function), manual_(manual), refund_(refund), amount_(amount), vat_(vat) {}

  // Each pass sends the request of the current state if none is outstanding, reads what has
  // arrived and then looks at the keyboard. The state changes in transition(), which runs once an
  // answer is complete, or in key_check(). In CEPA_WAIT nothing is sent and the loop just listens
  // for the terminal's next message.
  void Run() {
    state_ = function_ == 2 ? CEPA_CLOSE : CEPA_OPEN;
    last_rx_ = ClockTickMs();
    while (!stop_) {
      if (!outstanding_ && state_ != CEPA_WAIT && !send()) break;
      receive();
      if (stop_) break;
      // After a close the loop makes one read and leaves, whether or not the answer has come.
      if (close_sent_) break;
      key_check();
    }
    // An error already set, such as a lost connection, takes precedence over the terminal's code.
    // A final code of 0 sets no error.
    if (PendingError(ErrorNumber.get()) == 0 && have_final_ && final_ != 0) final_error(final_);
  }

 private:
  bool send() {
    // With the session already open the dialogue starts one step further on, at the payment or the
    // function itself.
    if (state_ == CEPA_OPEN && (CEPA_flag & 1) != 0)
      state_ = payment_of(function_) ? CEPA_START : CEPA_FUNCTION;
    if (state_ == CEPA_CLOSE) {
      // No open session means nothing to close, so the run ends without sending.
      if ((CEPA_flag & 1) == 0) {
        stop_ = true;
        return false;
      }
      // Cleared before the send, so the session counts as closed whatever becomes of the answer.
      CEPA_flag &= static_cast<u8>(~1);
      close_sent_ = true;
    }
    const std::string text = CEPA_Request(state_, function_, refund_, amount_, vat_);
    // Must stay directly before the send: draining afterwards could throw away the answer.
    drain();
    // A partly sent request cannot be continued, so a short count is handled like a lost
    // connection.
    if (link->send(reinterpret_cast<const u8*>(text.data()), static_cast<int>(text.size())) !=
        static_cast<int>(text.size())) {
      lost_connection();
      stop_ = true;
      return false;
    }
    outstanding_ = true;
    // The silence limit is counted from the request too, not just from the last data received.
    last_rx_ = ClockTickMs();
    return true;
  }

  void receive() {
    CheckBackGround();
    const int n = link->read(reinterpret_cast<u8*>(chunk), CEPA_CHUNK);
    if (n <= 0) {
      chunk[0] = 0;
      // A closed connection or a server that stays silent ends the run: nothing else would.
      if (!link->connected() || ClockTickMs() - last_rx_ >= CEPA_SILENCE_MS) {
        lost_connection();
        stop_ = true;
      }
      return;
    }
    last_rx_ = ClockTickMs();
    const int got = std::min(n, CEPA_CHUNK);
    chunk[got] = 0;
    // length_ stays within this limit, which leaves space for the closing zero.
    const int room = CEPA_ANSWER_SIZE - 2 - length_;  // at most 8190 characters
    if (got <= room) {
      std::memcpy(answer_ + length_, chunk, static_cast<std::size_t>(got));
      length_ += got;
    } else {
      // Cut in front of the last "</" that fits: what comes before is scanned now, the rest
      // starts the collected text again.
      int cut = 0;
      // The search runs backwards for the last tag that fits. With room for 100 of 300 characters
      // and a "</" at 90, 90 are appended and scanned and the other 210 start the buffer again.
      // Reading chunk[k + 1] is within bounds because k is below got and chunk[got] is the zero.
      for (int k = std::min(room, got - 1); k > 0; --k) {
        if (chunk[k] == '<' && chunk[k + 1] == '/') {
          cut = k;
          break;
        }
      }
      // Without a closing tag in reach the cut falls exactly where the buffer is full, so the
      // collected text still moves on.
      if (cut == 0) cut = std::max(room, 0);
      std::memcpy(answer_ + length_, chunk, static_cast<std::size_t>(cut));
      length_ += cut;
      answer_[length_] = 0;
      // The result code stands at the front of the answer, which is about to be overwritten, so it
      // is taken now and kept for complete().
      if (!code_taken_) take_code();
      // Functions from 6 up print their log or settings piece by piece; complete() prints the last
      // piece.
      if (function_ >= 6) CEPA_Print(answer_);
      length_ = got - cut;
      std::memmove(answer_, chunk + cut, static_cast<std::size_t>(length_));
    }
    answer_[length_] = 0;
    // The closing tag may be followed by line ends and blanks.
    int end = length_;
    while (end > 0 && CEPA_Skip(answer_ + end - 1) != 0) --end;
    // The collected text is searched rather than the chunk, so a closing tag split over two reads
    // is still found.
    if (end > TAIL && CEPA_ValidRxd(answer_ + end - TAIL) != 0) complete();
  }

  void take_code() {
    // CEPA_Record may also show a prompt and sound the buzzer, so code_taken_ limits it to one
    // call per answer.
    code_ = CEPA_Record(answer_);
    code_taken_ = true;
  }

  // The first code is kept, as the answers to a following cancel or end would hide the reason.
  // transition() bypasses this for a few codes that must replace an earlier one.
  void keep(int code) {
    if (have_final_) return;
    final_ = code;
    have_final_ = true;
  }

  // Ends one answer: the code is taken, the text is printed or booked by kind of function, and
  // then the state moves on. The printing comes before transition(), which needs receipt_ for
  // codes 108 and 208 of the same answer.
  void complete() {
    if (!code_taken_) take_code();
    if (payment_of(function_)) {
      const u16 saved = PrinterSelection.get();
      // The screen is added for the ticket alone; the earlier selection is put back straight
      // after.
      PrinterSelection.set(static_cast<u16>(saved | PRN_SCREEN));
      const int r = CEPA_Ticket(refund_ ? 1 : 0, answer_);
      PrinterSelection.set(saved);
      if (r != NO_RECEIPT) {
        receipt_ = true;
        keep(r);
      }
    } else if (function_ >= 3 && function_ <= 5) {
      CEPA_Batch(function_, answer_);
    } else {
      CEPA_Print(answer_);
    }
    transition(code_);
    length_ = 0;
    answer_[0] = 0;
    code_taken_ = false;
  }

  // Clearing outstanding_ is what makes the loop send the request of the new state on its next
  // pass.
  void go(int state) {
    state_ = state;
    outstanding_ = false;
  }

  // The register cancels the payment: whatever the terminal answers to the cancel and the
  // end, the payment is not made, so the run ends with error 52 and the code that led to it.
  void cancel(int code) {
    keep(code);
    go(CEPA_CANCEL);
  }

  // Codes with a meaning of their own are handled first, whatever the state, apart from the two
  // exceptions below. Other negative codes are failures, and what remains, 0 included, moves the
  // dialogue to its next step.
  void transition(int code) {
    switch (code) {
      case -21:
      case -104:
      case -110:
      case -111:
      case -210:
      case -211:
        // Set directly instead of through keep(), so this code replaces one noted before.
        final_ = code;
        have_final_ = true;
        go(CEPA_END);
        return;
      case -121:
      case -221:
        keep(code);
        // Ends at once, without sending the end request.
        stop_ = true;
        return;
      case -130:
      case -230:
        // During manual card input these two cancel the payment; in other states they fall through
        // and repeat the request.
        if (state_ == CEPA_MANUAL) {
          final_ = code;
          have_final_ = true;
          go(CEPA_CANCEL);
          return;
        }
        [[fallthrough]];
      case -30:
      case 30:
      case -120:
      case -220:
        if (state_ != CEPA_END) outstanding_ = false;  // sent again; in state 9 wait
        return;
      case 102:
      case 202:
        go(CEPA_AMOUNT);
        return;
      case 106:
      case 206:
        // The approval request reads its code from WM_EntryBcd, so an earlier entry must not
        // remain there.
        StoreBcd(WM_EntryBcd, ZERO);
        go(CEPA_PAYMENT_CODE);
        return;
      case 107:
      case 207:
        // Confirmation leads to the approval request, which sends whatever WM_EntryBcd holds by
        // then.
        if (WaitConfirmation(1, KeyCode.get(), nullptr, nullptr) != 0)
          go(CEPA_APPROVAL);
        else
          cancel(code);
        return;
      case 108:
      case 208:
        // A payment is confirmed only when its receipt was received; otherwise it is cancelled and
        // 108 or 208 becomes the final code.
        if (receipt_)
          go(CEPA_CONFIRM);
        else
          cancel(code);
        return;
      case 117:
      case 118:
        go(CEPA_MANUAL);
        return;
      case 124:
        go(CEPA_CARD);
        return;
      default:
        break;
    }
    if (code < 0) {
      keep(code);
      // The range test relies on the numeric order of the state constants, so a state added
      // between CEPA_FUNCTION and CEPA_END would also stop here on an error.
      if (state_ == CEPA_OPEN || !payment_of(function_) ||
          (state_ >= CEPA_FUNCTION && state_ <= CEPA_END)) {
        stop_ = true;
      } else if (state_ == CEPA_AMOUNT || state_ == CEPA_APPROVAL || state_ == CEPA_PAYMENT_CODE) {
        // In these three states the dialogue listens for a further message; in the remaining ones
        // it sends the end request itself.
        go(CEPA_WAIT);
      } else {
        go(CEPA_END);
      }
      return;
    }
    switch (state_) {
      case CEPA_OPEN:
        // From here on a later run on this connection may skip the open.
        CEPA_flag |= 1;
        go(payment_of(function_) ? CEPA_START : CEPA_FUNCTION);
        return;
      case CEPA_START:
        go(manual_ ? CEPA_MANUAL : CEPA_AMOUNT);
        return;
      case CEPA_MANUAL:
        go(CEPA_AMOUNT);
        return;
      case CEPA_CONFIRM:
      case CEPA_CANCEL:
        go(CEPA_END);
        return;
      case CEPA_FUNCTION:
        // Function 4 closes the session after the batch; the other functions leave it open for the
        // next run.
        if (function_ == 4) {
          go(CEPA_CLOSE);
        } else {
          stop_ = true;
        }
        return;
      case CEPA_CLOSE:
      case CEPA_END:
        stop_ = true;
        return;
      default:
        // After the amount, a code or a card request the terminal leads, and its next message
        // decides the state.
        go(CEPA_WAIT);
        return;
    }
  }

  // The operator's clear key: before a receipt and outside state 9 the run is cancelled.
  void key_check() {
    // Tested first so that the loop goes on when no key is waiting. Keys other than clear are read
    // and dropped.
    if (KbHit() == 0) return;
    if (GetKey(0, Getch()) != CODE_CLEAR || receipt_ || state_ == CEPA_END) return;
    keep(ABORT_CODE);
    // A second clear while the cancel or close is still unanswered gives up waiting for it.
    if (outstanding_ && (state_ == CEPA_CANCEL || state_ == CEPA_CLOSE)) {
      stop_ = true;
      return;
    }
    // A payment must be withdrawn at the terminal, whereas a function just closes the session. If
    // that session is not open yet, send() ends the run.
    if (payment_of(function_))
      cancel(ABORT_CODE);
    else
      go(CEPA_CLOSE);
  }

  const int function_;
  const bool manual_, refund_;
  const Bcd amount_, vat_;
  int state_ = CEPA_OPEN;
  // outstanding_ means a request was sent and its answer is not complete yet.
  bool outstanding_ = false, stop_ = false, close_sent_ = false;
  bool receipt_ = false, have_final_ = false, code_taken_ = false;
  // final_ counts only with have_final_ set, as 0 is itself a possible result; code_ belongs to
  // the answer being collected.
  int final_ = 0, code_ = 0;
  std::uint64_t last_rx_ = 0;
  int length_ = 0;
  // Holds length_ characters followed by a zero, which the scanning functions rely on to stop.
  char answer_[CEPA_ANSWER_SIZE] = {};
};

}  // namespace

// The pointer is kept, not the object copied, so `l` must live as long as it is in use. Null goes
// back to the TCP connection.
void CEPA_SetLink(const CepaLink* l) {
  link = l != nullptr ? l : &TCP_LINK;
}

// The entry of the driver: the network must be up; a terminal function prints on the report
// outputs in a ticket of its own, its error text at the end.
int EftSweden(int mode, Bcd* amount, Bcd* due) {
  if ((JNetStatus & JNET_LINK_UP) == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  const bool function = mode != 0;
  bool started = false;
  if (function) {
    const u32 n = WM_EntryNumber.get();
    // Entry 0 is no function of this driver and is passed to the general command instead.
    if (n == 0) {
      EFT_Command(0, 0);
      return 1;
    }
    if (n > CEPA_FUNCTIONS) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    WM_ReceiptOn.set(static_cast<u8>(WM_ReceiptOn.get() | 1));
    u16 selection = GetSysRepOutFlag();
    const u8 rport = Param(P_RECEIPT_PORT), jport = Param(P_JOURNAL_PORT);
    // With the receipt on port 10 and the journal on port 11, both above 9 and different, the
    // journal is left out. If both name the same port and type it stays selected.
    if (rport > REMOTE_PORT_ABOVE && jport > REMOTE_PORT_ABOVE &&
        (rport != jport || Param(P_RECEIPT_TYPE) != Param(P_JOURNAL_TYPE)))
      selection = static_cast<u16>(selection & ~PRN_JOURNAL);
    PrinterSelection.set(selection);
    // The job is opened before the printers start and must be ended on both paths, here on failure
    // or after StopPrinters.
    NetBufMarker(NET_JOB_OPEN, 0);
    started = StartPrinters(0) != 0;
    if (!started) {
      NetBufMarker(NET_JOB_END, 0);
      PrinterSelection.set(0);  // nothing is printed, the function still runs
    }
  }
  const int r = CEPA_Execute(mode, amount, due);
  const u16 error = PendingError(ErrorNumber.get());
  if (function) {
    if (started) {
      if (error != 0) {
        // Printed before TicketEnd, so the reason stands on the same ticket as the function.
        const std::string text(TmError(error));
        OutPutStr(text.c_str());
      }
      TicketEnd(1, PrinterSelection.get());
      StopPrinters(1);
      NetBufMarker(NET_JOB_END, 0);
    }
    // Takes back the receipt bit forced on above.
    WM_ReceiptOn.set(WM_ReceiptOnDefault.get());
    WM_MultiplyCount.set(0);
  }
  if (r == 0 || error != 0) return 0;
  if (function) DisplayMessage(0, PROMPT_FINISHED);
  return 1;
}

// Makes sure of a usable connection: 1 when it was open already or the server has sent its
// greeting, 0 with the communication error set. Every failing path clears CEPA_flag.
int CEPA_Connect() {
  if ((JNetStatus & JNET_LINK_UP) == 0) {
    link->close();
    ErrorNumber.set(ERR_EFT_COMM);
    CEPA_flag = 0;
    return 0;
  }
  const int opened = link->open();
  // An existing connection sends no second greeting, and its session flag stays valid.
  if (opened == 2) return 1;
  if (opened != 1) {
    lost_connection();
    return 0;
  }
  // A fresh connection has no session yet, whatever the flag said about the last one.
  CEPA_flag &= static_cast<u8>(~1);
  const std::uint64_t start = ClockTickMs();
  for (;;) {
    CheckBackGround();
    const int n = link->read(reinterpret_cast<u8*>(chunk), CEPA_CHUNK);
    if (n > 0) {
      chunk[std::min(n, CEPA_CHUNK)] = 0;
      // Any data counts as the greeting; its content is not examined.
      return 1;
    }
    // Tested after the read, so at least one read is made and data that arrived just before a
    // disconnect is still taken.
    if (ClockTickMs() - start >= CEPA_GREETING_MS || !link->connected()) break;
  }
  JNetStatus = static_cast<u8>(JNetStatus & ~JNET_CEPA);
  lost_connection();
  return 0;
}

// CEPA_flag is left as it is; CEPA_Connect clears it when it opens the next connection.
void CEPA_Disconnect() {
  link->close();
  JNetStatus = static_cast<u8>(JNetStatus & ~JNET_CEPA);
}

int CEPA_Execute(int mode, Bcd* amount, Bcd* due) {
  (void)due;
  const u16 saved = PrinterSelection.get();
  // The terminal's lines are 24 characters: in the style of the key that called (a tender's
  // double width) they would lose their ends.
  PrinterSelection.set(static_cast<u16>(saved & ~(DISPLAYS | PRINT_STYLES)));
  int function = 0;
  bool manual = false, refund = false;
  Bcd value = amount != nullptr ? *amount : ZERO, vat = ZERO;
  if (mode == 0) {
    // A multiply entry before the tender asks for manual card input. It is used up here so that it
    // does not act on a later step.
    manual = WM_MultiplyCount.get() != 0;
    WM_MultiplyCount.set(0);
    CEPA_GetVat(vat);
    refund = BcdIsNegative(value) || WM_ActiveCorr.get() != 0;
  } else {
    // Also the index into CEPA_FUNC, hence the upper limit.
    function = static_cast<int>(std::min<u32>(WM_EntryNumber.get(), CEPA_FUNCTIONS));
    const u16 s = PrinterSelection.get();
    PrinterSelection.set(static_cast<u16>(s | PRINT_STYLES));
    OutPutStr(CEPA_FUNC[function]);
    PrinterSelection.set(s);
    PrintCharLine('-');
  }
  if (CEPA_Connect() != 0) {
    // Without a connection no dialogue runs, and the error from CEPA_Connect decides the result.
    Dialogue d(function, manual, refund, value, vat);
    d.Run();
  }
  PrinterSelection.set(saved);
  return PendingError(ErrorNumber.get()) == 0 ? 1 : 0;
}

// Builds the text for one state. Steps travel in a command element and values in a data element,
// and refund or purchase is expressed by the element's name. An amount of 1250 with 250 VAT gives
// amount="1250" vat="250".
std::string CEPA_Request(int state, int function, bool refund, const Bcd& amount, const Bcd& vat) {
  const std::string el = refund ? "refund" : "purchase";
  auto command = [](const std::string& inner) { return "<command>" + inner + "</command>"; };
  auto data = [](const std::string& inner) { return "<data>" + inner + "</data>"; };
  switch (state) {
    case CEPA_OPEN:
      return command("<open/>");
    case CEPA_START:
      return command("<" + el + " action=\"start\"/>");
    case CEPA_AMOUNT:
      return data("<" + el + " amount=\"" + digits_of(amount) + "\" vat=\"" + digits_of(vat) +
                  "\"/>");
    case CEPA_APPROVAL:
      return data("<" + el + " approvalcode=\"" + digits_of(LoadBcd(WM_EntryBcd)) + "\"/>");
    case CEPA_CONFIRM:
      return command("<" + el + " action=\"confirm\"/>");
    case CEPA_CANCEL:
      return command("<cancel/>");
    case CEPA_FUNCTION: {
      // Functions 8 and 9 select by number, 10 and 11 by date, and the odd ones ask for details: 9
      // is number and true, 10 is date and false.
      if (function >= 8 && function <= 11) {
        char span[24];
        CEPA_LogSpan(function, span);
        return command(std::string("<transactionlog type=\"") +
                       (function <= 9 ? "number" : "date") + "\" detailed=\"" +
                       (function % 2 == 1 ? "true" : "false") + "\" span=\"" + span + "\"/>");
      }
      return command(function_element(function));
    }
    case CEPA_CLOSE:
      return command("<close/>");
    case CEPA_END:
      return command("<" + el + " action=\"end\"/>");
    case CEPA_MANUAL:
      return data("<" + el + "><manualinput/></" + el + ">");
    case CEPA_PAYMENT_CODE:
      return data("<" + el + " paymentcode=\"0\"/>");
    case CEPA_CARD:
      return data("<" + el + "><card forcemag=\"no\"/></" + el + ">");
    default:
      // Reached in CEPA_WAIT, for which Run() makes no request.
      return "";
  }
}

// Writes the span for functions 8 to 11 and returns its length. A date span has 21 characters, so
// `out` needs at least 22 bytes.
int CEPA_LogSpan(int function, char* out) {
  const bool entered = WM_MultiplyCount.get() != 0;
  const u32 value = entered ? BcdDWord(WM_Factors.get(0)) : 0;
  if (function == 8 || function == 9) {
    // Without an entry the last figure sent is 5.
    const std::string s = entered ? std::to_string(value) : "5";
    std::memcpy(out, s.c_str(), s.size() + 1);
    return static_cast<int>(s.size());
  }
  const std::time_t now = ClockCalendar();
  std::tm t{};
  localtime_r(&now, &t);
  int yy = t.tm_year % 100, mm = t.tm_mon + 1, dd = t.tm_mday;
  int from_h = 0, from_m = 0, to_h = 23, to_m = 59;
  if (entered && value >= 10000) {
    // An entry DDMMYY: its pairs from the lowest up give YY, MM, DD.
    const int y = static_cast<int>(value % 100), m = static_cast<int>(value / 100 % 100),
              d = static_cast<int>(value / 10000 % 100);
    // Entry 311224 gives year 24, month 12 and day 31, so the span is 2412310000-2412312359. An
    // entry whose three pairs are all 0, such as 1000000, keeps today's date.
    if (y != 0 || m != 0 || d != 0) {
      yy = y;
      mm = m;
      dd = d;
    }
  } else if (entered) {
    // An entry below 10000 is a time of today: 1430 covers 14:30 to 14:59.
    from_h = to_h = static_cast<int>(value / 100 % 100);
    from_m = static_cast<int>(value % 100);
    to_m = 59;
  }
  auto two = [](int v) {
    v = (v % 100 + 100) % 100;
    return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  };
  const std::string day = two(yy) + two(mm) + two(dd);
  const std::string s = day + two(from_h) + two(from_m) + "-" + day + two(to_h) + two(to_m);
  std::memcpy(out, s.c_str(), s.size() + 1);
  return static_cast<int>(std::strlen(out));
}

// Adds up the tax of the current sale, walking the transaction buffer from its newest record back
// to the last total or to record 3.
void CEPA_GetVat(Bcd& out) {
  out = ZERO;
  // ReadTax works on the tax number in WM_TaxNo, which the loop changes, so the caller's number is
  // saved and its tax read again at the end.
  const u8 tax_no = WM_TaxNo.get();
  const u8 exempt = TBufCount() > 1 ? TRec_TaxExempt.get(TBufRecord(1)) : 0;
  for (int i = TBufCount() - 1; i >= FIRST_TAX_RECORD; --i) {
    u8* rec = TBufRecord(i);
    const u16 code = TRecCode(rec);
    if (code == TREC_TOTAL) break;
    if (code <= TREC_TAX_BASE || code > TREC_TAX_BASE + TAXES) continue;
    const int t = code - TREC_TAX_BASE;
    // Bit 0 belongs to tax 1, so tax 3 is tested with mask 4.
    if (Option(OPT_SALE_TAX_SHIFT) && (exempt & (1 << (t - 1))) != 0) continue;
    WM_TaxNo.set(static_cast<u8>(t));
    if (ReadTax() == 0) continue;
    Bcd tax{};
    TRec_RW(1, tax, rec);
    // The record's amount goes in, and the value GetTax leaves in the same variable is added to
    // the sum.
    GetTax(tax);
    BcdAdd(out, tax);
  }
  WM_TaxNo.set(tax_no);
  if (tax_no != 0) ReadTax();
  out.b[0] = 0;
}

// --- Scanning ----------------------------------------------------------------------------------

int CEPA_Element(const char* tag, const char* text) {
  const std::size_t n = std::strlen(tag);
  if (n == 0) return 0;
  const char* at = std::strstr(text, tag);
  if (at == nullptr) return 0;
  const char* p = at + n;
  if (tag[n - 1] != '>' && tag[n - 1] != ' ') {
    while (*p != 0 && *p != ' ' && *p != '>') ++p;
    if (*p != 0) ++p;
  }
  return static_cast<int>(std::min<std::ptrdiff_t>(p - text, 0xFFFF));
}

int CEPA_Attribute(const char* name, const char* text) {
  const std::size_t n = std::strlen(name);
  for (const char* p = text; *p != 0 && *p != '>' && *p != '/'; ++p) {
    // The name must follow a blank or start the text, so "code" is not found inside "resultcode".
    // The result points at the '=', which CEPA_Code expects first.
    if (std::strncmp(p, name, n) == 0 && p[n] == '=' && (p == text || p[-1] == ' '))
      return static_cast<int>(std::min<std::ptrdiff_t>(p + n - text, 0xFFFF));
  }
  return 0;
}

int CEPA_Code(const char* p) {
  if (p[0] != '=' || p[1] != '"') return 0;
  p += 2;
  const bool negative = *p == '-';
  if (negative) ++p;
  int v = 0;
  // Six digits at most, so the sum cannot overflow an int before it is narrowed to 16 bits.
  for (int k = 0; k < RESULT_DIGITS && *p >= '0' && *p <= '9'; ++k, ++p) v = v * 10 + (*p - '0');
  return static_cast<std::int16_t>(negative ? -v : v);
}

// Counts blanks and control characters. The terminating zero is not among them, so the count stops
// at the end of the text.
int CEPA_Skip(const char* p) {
  int n = 0;
  while (p[n] >= 1 && p[n] <= ' ') ++n;
  return n;
}

// The cast to u8 makes letters above 0x7F count as text; without it a signed char would end the
// text at the first such letter.
int CEPA_Length(const char* p) {
  int n = 0;
  while (static_cast<u8>(p[n]) >= ' ' && p[n] != '<') ++n;
  return n;
}

// Copies the text behind a tag without adding a zero, so the caller must clear `out` beforehand,
// as CEPA_ReadBcd does. The returned offset lies behind the full text even when just `max`
// characters were copied.
int CEPA_ReadStr(const char* tag, char* out, const char* text, int max) {
  const int at = CEPA_Element(tag, text);
  if (at == 0) return 0;
  const int skip = CEPA_Skip(text + at);
  const int length = CEPA_Length(text + at + skip);
  std::memcpy(out, text + at + skip, static_cast<std::size_t>(std::min(length, max)));
  return at + skip + length;
}

int CEPA_ReadBcd(const char* tag, Bcd& bcd, const char* text) {
  constexpr int READ_MAX = 80, DIGITS = 16;
  char s[READ_MAX + 1] = {};
  const int at = CEPA_ReadStr(tag, s, text, READ_MAX);
  const int n = static_cast<int>(std::strlen(s));
  std::string digits;
  // Looks at the last 16 characters and keeps their digits, so "12.50" becomes 1250.
  for (int i = std::max(0, n - DIGITS); i < n; ++i)
    if (s[i] >= '0' && s[i] <= '9') digits += s[i];
  bcd = ZERO;
  AsciBcd(digits.c_str(), bcd);
  return at;
}

// Eight BCD bytes become 16 digits without their leading zeros. The search stops at the last
// digit, so zero gives "0". `out` needs 17 bytes.
int CEPA_CopyBcd(char* out, const Bcd& bcd) {
  char all[16];
  BcdAsciLen(all, bcd, 8);
  int first = 0;
  while (first < 15 && all[first] == '0') ++first;
  const int n = 16 - first;
  std::memcpy(out, all + first, static_cast<std::size_t>(n));
  out[n] = 0;
  return n;
}

int CEPA_Record(const char* text) {
  int at = CEPA_Element("<command", text);
  if (at == 0) at = CEPA_Element("<data", text);
  if (at == 0) return 0;
  const char* tag = text + at;
  const int eq = CEPA_Attribute("resultcode", tag);
  // An answer without a result code yields 0, which transition() treats as a normal step forward.
  const int code = eq != 0 ? CEPA_Code(tag + eq) : 0;
  // These codes ask the operator to confirm, so the text behind the tag is shown before
  // transition() waits for the key.
  if (code == 107 || code == 207) {
    const char* close = std::strchr(tag, '>');
    if (close != nullptr) {
      const char* p = close + 1;
      const int n = CEPA_Length(p);
      if (n > 0) {
        constexpr int LINE = 30;
        const std::string first(p, static_cast<std::size_t>(std::min(n, LINE)));
        std::string second;
        // A text of 45 characters is shown as 30 and 15; blanks at the break are dropped so the
        // second line starts with text.
        if (n > LINE) {
          const char* q = p + LINE;
          q += CEPA_Skip(q);
          second.assign(q, static_cast<std::size_t>(std::min(CEPA_Length(q), LINE)));
        }
        PutsO(first.c_str(), second.c_str());
        Buzzer(BUZZ_MS);
      }
    }
  } else if (code == -30) {
    // The prompt is shown here, and transition() then has the same request sent again.
    PutsO("", "TA UR KORT");
    Buzzer(BUZZ_MS);
  }
  return code;
}

std::int64_t CEPA_Value(int part, const char* text) {
  return IP_Value(part, text);
}

// Tells which closing tag ends the answer, 1 for a command and 2 for data; receive() needs only to
// know that one is there.
int CEPA_ValidRxd(const char* tail) {
  if (std::strstr(tail, "</command>") != nullptr) return 1;
  if (std::strstr(tail, "</data>") != nullptr) return 2;
  return 0;
}
