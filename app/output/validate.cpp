// Validation and slips (see slip.h): the slip station, the page lines and the eject of a full
// page, validation lines and cheques, and the wait until a validated form is taken out.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/netprint.h"
#include "app/core/am.h"
#include "app/core/datetime.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/printer_types.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/output/print.h"
#include "app/output/slip.h"

namespace {

constexpr u8 ESC = 27, LF = 10, FF = 12, TAB = 9, DLE = 16, EOT = 4;
constexpr int CAP_PAGE = 41;       // "Page :"
constexpr int CAP_VALIDATE = 52;   // "Validate"
constexpr int ONE_LINE_PART = 35;  // a part of the one-line validation (option 313)
constexpr int TIME_COLUMN = 20;
constexpr int CLERK_COLUMN = 30, CLERK_COLUMN_12H = 33;
constexpr int LOCATION_AFTER = 5;  // the location stands 5 columns behind the first part
constexpr int CHEQUE_TEXT = 20;    // characters of a header line on a cheque
constexpr u8 SLIP_PAPER_T6 = 0x40, SLIP_PAPER = 0x20;  // status bit: no form in the printer
constexpr u16 POLL_MS = 50;                            // one read of the removal wait
constexpr int DRAIN_MAX = 64;  // stale bytes read away before the first status request
constexpr int LINE_ROOM = 2 * OUT_LINE_MAX + 1;

// Slip printers with a station of their own and ESC/POS control.
bool station_type(int type) {
  return type == 5 || type == 6 || type == 11 || type == 19 || type == 27;
}

void send(int port, std::initializer_list<u8> bytes) {
  for (u8 b : bytes) SendPrinter(port, b);
}

int slip_port() {
  return Param(P_SLIP_PORT);
}

// Characters per line of the slip printer in the normal style (types 11 and 19 print as 5,
// 27 as 255).
int slip_width() {
  const int type = Param(P_SLIP_TYPE);
  const PrinterType& row = PrinterTypeOf(type);
  return GetPrintLength(row.slip_width_type != 0 ? row.slip_width_type : type, 0);
}

bool right_to_left() {
  return Option(OPT_RIGHT_TO_LEFT) || Option(OPT_RIGHT_TO_LEFT_TEXT);
}

// A caption with the page number behind it: one digit below 10, else two.
std::string page_text(std::string_view caption, int page) {
  std::string text(caption);
  if (right_to_left() && text.size() >= 2)
    ConvertEntry2Arab(text.data(), static_cast<int>(text.size()), 0);
  char number[8];
  std::snprintf(number, sizeof number, page < 10 ? "%d" : "%02d", page % 100);
  return text + " " + number;
}

void slip_line(int style, const char* text) {
  PrintMargin(slip_port(), Param(P_SLIP_MARGIN));
  PrintLine(DEST_SLIP, style, text);
}

// The ticket the validation belongs to: the header records of the transaction buffer.
struct Ticket {
  u8 when[TIMEDATE_SIZE];
  u16 clerk;
  u32 location;  // store x 100 + register
};

Ticket ticket() {
  Ticket t{};
  const u8* head = TBufRecord(0);
  const u8* date = TBufRecord(1);
  if (head == nullptr || date == nullptr || TRecCode(date) != TREC_DATE) {
    ReadTimeDate(t.when);
    t.clerk = WM_ClerkNo.get();
    t.location = Param(P_STORE) * 100u + Param(P_REGISTER);
    return t;
  }
  TRec_DateTime.store(date, t.when);
  t.clerk = TRec_HeadClerk.get(head);
  t.location = TRec_HeadStore.get(head) * 100u + TRec_HeadRegister.get(head);
  return t;
}

// The number a validation shows (see ValidateLine).
u32 validation_number(bool text) {
  const u32 ticket_number =
      static_cast<u32>(WM_TicketReceiptHigh.get() & 0x7F) << 16 | WM_TicketReceiptLow.get();
  const u32 next = RWCounter(0, COUNTER_RECEIPT, 0) + 1;
  if (Option(OPT_SALPER2_RECEIPT)) return text ? next : ticket_number;
  if ((AM_NumFormat.get() & NUMFORMAT_COUNTER5) != 0) return RWCounter(2, COUNTER_VALIDATION, 0);
  return text ? next : ticket_number;
}

// Writes `text` into the line from column `at` on, never past `end`.
void put(char* line, int at, int end, std::string_view text) {
  for (std::size_t i = 0; i < text.size() && at + static_cast<int>(i) < end; ++i)
    if (at + static_cast<int>(i) >= 0) line[at + static_cast<int>(i)] = text[i];
}

// The money text of an amount in the smallest currency unit, with the currency format of
// WM_CurrencyFmt in front.
std::string money(const Bcd& amount) {
  Bcd a = amount;
  a.b[0] = static_cast<u8>(a.b[0] | WM_Decimals.get());
  const int flags =
      BCD_FMT_GROUPED | BCD_FMT_CURRENCY | (Option(OPT_DECIMAL_POINT) ? BCD_FMT_POINT : 0);
  char text[40];
  text[sizeof text - 1] = 0;
  const char* first = BcdAsci(text + sizeof text - 2, a, flags, text);
  return first;
}

void reload_currency() {
  for (int i = 0; i < 3; ++i) WM_CurrencyFmt[i] = Param(P_CURR_SYMBOL + i);
}

// The removal wait: DLE EOT 5 until the printer on serial port `port` answers that no form
// is in it. Keys are read and dropped; the background round runs between polls. After
// REMOVE_SLIP_MS error 56 shows (and goes again once the form is out). A request that gets
// no answer within SLIP_STATUS_REPEAT_MS is sent again, so a lost answer cannot hold the
// register. The wait has no time limit while the printer answers; a printer whose line is
// gone ends it with error 56 left shown.
void await_removal(int type, int port) {
  const u8 paper = type == 6 ? SLIP_PAPER_T6 : SLIP_PAPER;
  const u16 start = TimerRead();
  bool shown = false;
  auto ask = [port] {
    for (u8 b : {DLE, EOT, u8{5}}) Send232(port, b);
    return TimerRead();
  };
  for (int i = 0; i < DRAIN_MAX && Read232(port, 0) != NO_DATA; ++i) {
  }
  u16 asked = ask();
  bool answered = false;
  for (;;) {
    const u16 answer = Read232(port, POLL_MS);
    if (answer != NO_DATA) {
      if ((answer & paper) != 0) break;
      answered = true;
    }
    // The next request once the last was answered (at most one a poll), or when its answer
    // did not come.
    const u16 since = TimerCheck(asked);
    if ((answered && since >= POLL_MS) || since >= SLIP_STATUS_REPEAT_MS) {
      asked = ask();
      answered = false;
    }
    const bool gone = CheckOnLine(port) == 0;
    if (!shown && (gone || TimerCheck(start) >= REMOVE_SLIP_MS)) {
      ErrorNumber.set(ERR_REMOVE_SLIP);
      CheckError();
      shown = true;
    }
    if (gone) return;
    while (KbHit() != 0) Getch();
    CheckBackGround();
    CheckStopRequest();
  }
  if (shown && PendingError(ErrorNumber.get()) == ERR_REMOVE_SLIP) ErrorNumber.set(0);
}

}  // namespace

void SelectSlip(int lines) {
  const int type = Param(P_SLIP_TYPE), port = slip_port();
  if (type == 0) return;
  const u8 n = static_cast<u8>(std::clamp(lines, 0, 255));
  if (!station_type(type)) {
    for (int i = 0; i < n; ++i) SendPrinter(port, LF);
    return;
  }
  send(port, {ESC, 'c', '0', 4});
  if (type == 6) send(port, {ESC, 'c', '4', 16});
  if (n != 0) send(port, {ESC, 'd', n});
}

void PrintPage(int kind, int page) {
  if (kind == 0) {
    slip_line(0, "");
    slip_line(0, page_text(TmMessage(MSG_CONTINUED_PAGE), page).c_str());
  } else {
    slip_line(0, page_text(TmCaption(CAP_PAGE), page).c_str());
  }
}

void EjectSlip(int next) {
  const int type = Param(P_SLIP_TYPE), port = slip_port();
  if (type == 0) return;
  const int page = WM_SlipPage.get();
  if (next != 0) PrintPage(0, page + 1);
  if (type == 6)
    send(port, {ESC, 'F', '1', FF, ESC, 'q'});
  else if (station_type(type))
    send(port, {FF});
  else
    PaperCut(DEST_SLIP, 0);
  if (next == 0) return;
  WM_SlipPage.set(static_cast<u8>(std::min(page + 1, 255)));
  WM_SlipLines.set(0);
  SelectSlip(Param(P_SLIP_FEED));
  PrintPage(1, WM_SlipPage.get());
  WM_SlipLines.set(2);
  if (port < 10) WM_PaperProblem.set(static_cast<u16>(WM_PaperProblem.get() | PRN_SLIP));
}

void ValidateLine(int width, const char* text, const Bcd* amount) {
  const bool one_line = Option(OPT_VALIDATION_ONE_LINE);
  const int n = std::clamp(one_line ? std::min(width, ONE_LINE_PART) : width, 0, OUT_LINE_MAX);
  const bool twelve = Option(OPT_12_HOUR_CLOCK);
  const Ticket t = ticket();
  char line[LINE_ROOM];
  std::memset(line, ' ', sizeof line);
  const int room = one_line ? 2 * n : n;

  // The first part: date, time and clerk.
  u8 when[TIMEDATE_SIZE];
  std::memcpy(when, t.when, sizeof when);
  char date[ASCI_DATE_SIZE];
  GetAsciDate(date, when, 1);
  put(line, 0, n, date);
  char time[ASCI_TIME_SIZE];
  GetAsciTime(time, when);
  std::string shown_time = time;
  if (twelve && text != nullptr && shown_time.size() > 5) shown_time.erase(5, 3);  // no seconds
  put(line, TIME_COLUMN + 1, n, shown_time);
  const u16 clerk = WM_ClerkNo.get();
  WM_ClerkNo.set(t.clerk);
  if (ReadClerk() != 0) {
    std::string name(WM_ClerkName.text());
    name.resize(StrLenNoSpace(name.c_str()));
    put(line, twelve && text == nullptr ? CLERK_COLUMN_12H : CLERK_COLUMN, n, name);
  }
  if (clerk != t.clerk) {
    WM_ClerkNo.set(clerk);
    ReadClerk();
  }
  char location[16];
  std::snprintf(location, sizeof location, "L%u", t.location);
  if (text != nullptr && t.location != 0) put(line, n + LOCATION_AFTER, room, location);
  if (!one_line) {
    line[n] = 0;
    PrintLine(DEST_SLIP, 0, line);
    std::memset(line, ' ', sizeof line);
  }

  // The second part: register mark, number, text or location, amount.
  const int from = one_line ? n : 0;
  const int digits = Option(OPT_NUMBER_4_DIGITS) ? 4 : 6;
  char number[16];
  DWordToAsciZero(number, validation_number(text != nullptr), static_cast<std::size_t>(digits));
  number[digits] = 0;
  const char mark = Option(OPT_REGISTER_LETTER) ? static_cast<char>('@' + Param(P_REGISTER)) : '#';
  line[from] = mark;
  put(line, from + 1, room, number);
  put(line, from + 2 + digits, room, text != nullptr ? std::string_view(text) : location);
  if (amount != nullptr) {
    const std::string a = money(*amount);
    put(line, room - static_cast<int>(a.size()), room, a);
  }
  line[room] = 0;
  PrintLine(DEST_SLIP, one_line ? STYLE_RAW : 0, line);
}

void ValidateCheck(const Bcd& amount) {
  const int port = slip_port();
  WM_CurrencyFmt[0] = WM_CurrencyFmt[1] = '*';
  WM_CurrencyFmt[2] = 0;
  const std::string framed = money(amount);
  reload_currency();
  auto text = [port](std::string_view s) {
    for (char c : s) SendPrinter(port, static_cast<u8>(c));
  };
  auto header = [](int line) {
    const u8* l = AmReceiptLine(0, line);
    if (l == nullptr) return std::string();
    std::string s(reinterpret_cast<const char*>(l), CHEQUE_TEXT);
    s.resize(std::strlen(s.c_str()));
    return s;
  };
  // The amount in double width, an empty line, the amount again in double height.
  send(port, {ESC, '!', 32, LF, LF, LF, LF, LF});
  text(framed + "**");
  send(port, {LF, LF, LF, ESC, '!', 16, TAB, TAB, TAB});
  text(framed);
  send(port, {LF});
  text(header(0));
  send(port, {LF});
  Ticket t = ticket();
  char date[ASCI_DATE_SIZE];
  GetAsciDate(date, t.when, 0);
  std::string d = date;
  std::replace(d.begin(), d.end(), ' ', '0');
  const std::string last = std::string(2, static_cast<char>(TAB)) + d + header(2);
  PrintLine(DEST_SLIP, 4, last.c_str());
}

int Validate(const char* text, const Bcd* amount) {
  const int type = Param(P_SLIP_TYPE), port = slip_port();
  if (text == nullptr) {
    if (Option(OPT_ONE_VALIDATION) && WM_Validations.get() != 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
  } else if ((PrinterSelection.get() & SEL_VALIDATE) == 0 || type == 0 || port == 0) {
    return 1;
  }
  const int width = slip_width();
  if (type == 0 || width == 0 || PaperCheck(DEST_SLIP) == 0) {
    ErrorNumber.set(ERR_SLIP_PAPER);
    return 0;
  }
  if (amount == nullptr) return 1;
  const u16 sel = PrinterSelection.get();
  const bool cheque = Option(OPT_VALIDATE_CHEQUE);
  {
    PrinterSelectionGuard keep;
    NetBufMarker(NET_JOB_OPEN, DEST_SLIP);
    if (cheque && type == 6) {
      SelectSlip(0);
      for (u8 b : SLIP_CHECK_CMD) SendPrinter(port, b);
    } else {
      SelectSlip(Param(P_VALIDATION_FEED));
    }
    PrinterSelection.set(PRN_OPERATOR | PRN_CUSTOMER);
    OutPut(nullptr, text != nullptr ? text : std::string(TmCaption(CAP_VALIDATE)).c_str(), amount);
    bool released = false;
    if (!cheque) {
      ValidateLine(width, text, amount);
      PrintEndorsement(SEL_VALIDATE);
      if (text != nullptr && (sel & SEL_VALIDATE_2) != 0) {
        PaperFeed(DEST_SLIP, Param(P_VALIDATION_GAP));
        ValidateLine(width, text, amount);
        PrintEndorsement(SEL_VALIDATE_2);
      }
      if (type == 6 && Param(P_VALIDATION_FEED) == 0) {
        send(port, {ESC, 'q'});
        released = true;
      }
    } else {
      ValidateCheck(*amount);
      if (type == 6) send(port, {FF});
    }
    if (!released) EjectSlip(0);
    NetBufMarker(NET_JOB_END, 0);
  }
  if (text == nullptr) {
    WM_Validations.set(static_cast<u8>(std::min(WM_Validations.get() + 1, 255)));
    return 1;
  }
  if (port < 10 && station_type(type)) await_removal(type, port);
  return 1;
}
