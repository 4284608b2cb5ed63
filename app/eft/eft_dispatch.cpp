// Card payments through the payment terminals: the dispatcher of the main terminal
// (ProcessEft, P96 type, P97 port) and of the second payment device (ProcessDebet, P136 and
// P137), which check what no terminal may see, set up and empty the terminal's port and call
// the driver that their table of drivers names for the type; the port services the drivers read
// their terminal with; the separate terminal ticket on the receipt; and the card receipt printed
// after the sale from the terminal's records in the transaction buffer.
#include "app/eft/eft_dispatch.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "app/comm/comm.h"
#include "app/comm/netprint.h"
#include "app/core/am.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/loop_wait.h"
#include "app/core/lx_jctl.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_eft.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/files/drawer.h"
#include "app/files/files.h"
#include "app/files/tender.h"
#include "app/output/crt.h"
#include "app/output/print.h"

void (*EftTrace)(const char* call) = nullptr;

namespace {

// Prompts (message numbers).
// Texts of the card receipt (TM message records).
// Terminal receipt texts of the terminals that keep them.
constexpr int TERMINAL_TEXT_4 = 4, TERMINAL_TEXT_7 = 7;

constexpr u16 PRINT_JOB_ALL = 0xFFFF;
constexpr u16 SEL_TENDER_STYLE = 0x0700;
constexpr u16 ENTRY_TERMINAL_FUNCTION = 200, ENTRY_TERMINAL_FUNCTION_2 = 201;
// A terminal-data record 74 whose data starts with 8 marks a receipt text: 1 terminal text 4
// printed already, 5 and 6 texts the receipt leaves out.
constexpr u8 TERMINAL_TEXT_MARK = 8, MARK_TEXT_4 = 1, MARK_SKIP_5 = 5, MARK_SKIP_6 = 6;
// The tender's status bits 3, 6 and 7 on the receipts of the US terminals: a terminal tender
// prints the cardholder agreement; with bit 3 too it prints no signature block.
constexpr u16 AGREEMENT_BITS = 0xC8, AGREEMENT = 0x40, NO_SIGNATURE = 0x48;

// Emptying a port reads at most this many bytes: a terminal that never stops sending cannot
// hold the register.
constexpr int DRAIN_MAX = 65536;

// The terminal types that take a refund.
constexpr std::initializer_list<u8> REFUND_TYPES = {
    1,   5,   21,  22,  23,  24,  33,  34,  35,  36,  37,  38,  52, 53, 55,
    56,  71,  72,  73,  81,  82,  83,  84,  85,  86,  87,  91,  92, 93, 101,
    102, 103, 104, 108, 109, 110, 111, 112, 113, 131, 141, 142, 151};
// External US payment clients: no port.
constexpr std::initializer_list<u8> PORTLESS_TYPES = {102, 103, 109, 110};
constexpr std::initializer_list<u8> CLIENT_TYPES = {102, 103};
constexpr int CLIENT_ZERO_MODE = 4;
// Terminal functions (mode 1) that run without an amount.
constexpr std::initializer_list<u8> FUNCTION_TYPES = {35, 36, 53, 54, 55, 81,
                                                      83, 84, 85, 86, 87, 91};
// Types whose terminal text comes from the terminal's own receipt records.
constexpr std::initializer_list<u8> TEXT_TYPES = {35, 36, 81, 84, 85, 86, 87};
// Types that print a card receipt after the sale, those with two signature lines, and those
// with none.
constexpr std::initializer_list<u8> CARD_RECEIPT_TYPES = {2,  32, 34,  58,  59,  81,  84, 85,
                                                          86, 87, 101, 102, 103, 104, 108};
constexpr std::initializer_list<u8> TWO_SIGNATURES = {34, 35, 36, 81, 84, 85, 86, 87};
constexpr std::initializer_list<u8> NO_SIGNATURE_TYPES = {35, 36, 58, 59, 81, 84, 85, 86, 87};
constexpr std::initializer_list<u8> AGREEMENT_TYPES = {101, 102, 103, 104, 108};
constexpr u8 TYPE_ZVT = 2, TYPE_TICKET_COPY = 3, TYPE_NO_DRAIN = 39, TYPE_NO_TICKET_55 = 55,
             TYPE_NO_TICKET_57 = 57, TYPE_FUNCTION_57 = 57;
// The debit device's types that run no terminal function.
constexpr std::initializer_list<u8> DEBIT_NO_FUNCTION = {51, 52, 56, 73, 82};
constexpr u8 DEBIT_NO_REFUND = 51, DEBIT_FUNCTION_55 = 55;

bool in(u8 v, std::initializer_list<u8> list) {
  return std::find(list.begin(), list.end(), v) != list.end();
}
bool serial_port(u8 port) {
  return port >= 1 && port <= SERIAL_PORTS;
}
bool zero(const Bcd* a) {
  return a != nullptr && BcdCheckZero(*a) == 0;
}
// Non-zero digit bytes from `from` to 8 (byte 1 the lowest two digits).
bool wider_than(const Bcd* a, int from) {
  if (a == nullptr) return false;
  for (int i = from; i <= 8; ++i)
    if (a->b[i] != 0) return true;
  return false;
}
bool error_pending() {
  return PendingError(ErrorNumber.get()) != 0;
}
u8 line_setting(u8 port) {
  return Param(P_COM_PORT + port);
}

// --- The table of drivers -----------------------------------------------------------------
// Each driver takes some of (mode, amount, due) in its own order; the kind of its function
// says which and in which order, so that the call and its trace are made from the table.
using AmountDriver = int (*)(Bcd* amount);
using ModeAmountDueDriver = int (*)(int mode, Bcd* amount, Bcd* due);
using ModeAmountDriver = int (*)(int mode, Bcd* amount);
using AmountModeDriver = int (*)(Bcd* amount, int mode);
using AmountDueDriver = int (*)(Bcd* amount, Bcd* due);
using EftDriverFunction = std::variant<AmountDriver, ModeAmountDueDriver, ModeAmountDriver,
                                       AmountModeDriver, AmountDueDriver>;

// One row: the terminal types first..last go to `driver` (named `name` in the trace), the
// mode raised by `mode_raise` (modulo 256).
struct EftDriverRow {
  u8 first, last;
  const char* name;
  EftDriverFunction driver;
  int mode_raise = 0;
};

// The drivers of the main terminal (P96). The first row that holds the type wins, so the
// single types that another decade's driver serves stand before the decades.
constexpr EftDriverRow EFT_DRIVERS[] = {
    {73, 73, "EftNorway", &EftNorway},
    {82, 82, "EftNorway", &EftNorway},
    {92, 93, "EftGermany", &EftGermany},
    {1, 10, "EftGermany", &EftGermany},
    {11, 20, "EftFrance", &EftFrance},
    {21, 30, "EftNorway", &EftNorway},
    // 31-40: no driver
    {41, 50, "EftSingapore", &EftSingapore},
    {51, 60, "EftHolland", &EftHolland},
    {61, 80, "EftDenmark", &EftDenmark},
    {81, 90, "EftSweden", &EftSweden},
    {91, 100, "EftSwiss", &EftSwiss},
    {101, 110, "EftUSA", &EftUSA},
    {111, 120, "EftTyro", &EftTyro},
    {121, 130, "Eft_EBS", &Eft_EBS},
    {131, 140, "Eft_SA", &Eft_SA},
    {141, 150, "EftCzech", &EftCzech},
    // above 150: no driver
};

// The drivers of the second payment device (P136); a type without a row is refused.
constexpr EftDriverRow DEBIT_DRIVERS[] = {
    {21, 30, "EftNorway", &EftNorway, 100},  {73, 73, "EftNorway", &EftNorway, 100},
    {82, 82, "EftNorway", &EftNorway, 100},  {51, 52, "DebetHolland", &DebetHolland},
    {55, 56, "DebetHolland", &DebetHolland},
};

template <std::size_t N>
const EftDriverRow* find_driver(const EftDriverRow (&table)[N], u8 type) {
  for (const EftDriverRow& row : table)
    if (type >= row.first && type <= row.last) return &row;
  return nullptr;
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Calls `driver` with the arguments it takes, in its order, and shows the call to the trace
// first.
int call(const char* name, const EftDriverFunction& driver, int mode, Bcd* amount, Bcd* due) {
  const std::string m = std::to_string(mode), a = amount != nullptr ? "amount" : "none",
                    d = due != nullptr ? "due" : "none";
  auto trace = [name](std::initializer_list<std::string> args) {
    if (EftTrace == nullptr) return;
    std::string text = std::string(name) + "(";
    for (const std::string& arg : args) text += (text.back() == '(' ? "" : ", ") + arg;
    EftTrace((text + ")").c_str());
  };
  return std::visit(Overloaded{[&](AmountDriver f) {
                                 trace({a});
                                 return f(amount);
                               },
                               [&](ModeAmountDueDriver f) {
                                 trace({m, a, d});
                                 return f(mode, amount, due);
                               },
                               [&](ModeAmountDriver f) {
                                 trace({m, a});
                                 return f(mode, amount);
                               },
                               [&](AmountModeDriver f) {
                                 trace({a, m});
                                 return f(amount, mode);
                               },
                               [&](AmountDueDriver f) {
                                 trace({a, d});
                                 return f(amount, due);
                               }},
                    driver);
}

int call(const EftDriverRow& row, int mode, Bcd* amount, Bcd* due) {
  return call(row.name, row.driver, (mode + row.mode_raise) % 256, amount, due);
}

// Whether the main terminal's type `type` goes to the driver named `name`.
bool served_by(u8 type, std::string_view name) {
  const EftDriverRow* row = find_driver(EFT_DRIVERS, type);
  return row != nullptr && row->name == name;
}

// The driver of the terminal type. Types without a driver refuse with error 6: a card tender
// then shows why nothing happened.
int call_driver(u8 type, int mode, Bcd* amount, Bcd* due) {
  const EftDriverRow* row = find_driver(EFT_DRIVERS, type);
  if (row == nullptr) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  return call(*row, mode, amount, due);
}

}  // namespace

void EftOpenPort(u8 port) {
  InitSerialPort(port, line_setting(port), 0);
  for (int n = 0; n < DRAIN_MAX && Read232(port, 0) < NO_DATA; ++n) {
  }
}

void EftClosePort(u8 port) {
  for (int n = 0; n < KEY_BUFFER_SIZE && KbHit() != 0; ++n) Getch();
  if (serial_port(port) && port == Param(P_COM_PORT)) InitSerialPort(port, line_setting(port), 1);
}

namespace {

void clear_operator_display() {
  PutsO(" ", " ");
}

// The print-job word as it was, put back on every path.
class KeepPrintJob {
 public:
  KeepPrintJob() : job_(WM_PrintJob.get()) {}
  ~KeepPrintJob() { WM_PrintJob.set(job_); }
  KeepPrintJob(const KeepPrintJob&) = delete;
  KeepPrintJob& operator=(const KeepPrintJob&) = delete;

 private:
  u16 job_;
};

// What ProcessEft checks of a payment (any mode but 1): -1 to go on, otherwise its result.
int payment_checks(u8 type, int mode, const Bcd* amount) {
  if (WM_ForeignCurr.get() != 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if (zero(amount) && !(in(type, CLIENT_TYPES) && mode == CLIENT_ZERO_MODE)) return 1;
  if (((amount != nullptr && BcdIsNegative(*amount)) || WM_ActiveCorr.get() != 0) &&
      !in(type, REFUND_TYPES)) {
    ErrorNumber.set(ERR_NEGATIVE);
    return 0;
  }
  if (wider_than(amount, 7) || (type <= 40 && wider_than(amount, 5))) {
    ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
    return 0;
  }
  if (WM_InvoiceMode.get() != 0 || WM_NoCount.get() != 0) return 1;
  return -1;
}

// The terminal functions (mode 1): the mode and amount the driver is called with, or the
// error that refuses them (0: go on).
u16 function_call(u8 type, int& mode, Bcd*& amount) {
  const u32 entry = WM_EntryNumber.get();
  if (in(type, FUNCTION_TYPES)) {
    amount = nullptr;
    return 0;
  }
  if (type == TYPE_FUNCTION_57 && entry == ENTRY_TERMINAL_FUNCTION) {
    mode = ENTRY_TERMINAL_FUNCTION;
    amount = nullptr;
    return 0;
  }
  if (type == 58 || type == 59) {
    if (amount == nullptr) {
      mode = 0;
      return 0;
    }
    if (entry != ENTRY_TERMINAL_FUNCTION && entry != ENTRY_TERMINAL_FUNCTION_2)
      return ERR_INVALID_FUNCTION;
    mode = static_cast<int>(entry);
    amount = nullptr;
    return 0;
  }
  if (served_by(type, "EftNorway")) return 0;
  return ERR_INVALID_ENTRY;
}

// The driver with the dispatcher's bracket around it; its result (16 bits).
int run_driver(u8 type, u8 port, int mode, Bcd* amount, Bcd* due) {
  DisplayMessage(0, PROMPT_WAITING_FOR_EFT);
  if (type != TYPE_NO_DRAIN && serial_port(port)) EftOpenPort(port);
  int result = 0;
  {
    KeepPrintJob keep;
    if (served_by(type, "EftHolland") && amount == nullptr) {
      clear_operator_display();
      const bool ticket = type != TYPE_NO_TICKET_55 && type != TYPE_NO_TICKET_57;
      // A terminal function whose ticket cannot be started does not run: what it would
      // print has nowhere to go.
      bool ran = false;
      if (!ticket || StartEftTicket(1) != 0) {
        result = call_driver(type, mode, amount, due);
        ran = true;
        if (ticket) EndEftTicket(1);
      }
      if (ran && !error_pending() &&
          (type == TYPE_NO_TICKET_55 || type == TYPE_NO_TICKET_57 ||
           mode == ENTRY_TERMINAL_FUNCTION || mode == ENTRY_TERMINAL_FUNCTION_2))
        DisplayMessage(0, PROMPT_FINISHED);
    } else {
      result = call_driver(type, mode, amount, due);
    }
  }
  EftClosePort(port);
  WM_EftTime.set(TimerRead());
  return result & 0xFFFF;
}

// One line of the card receipt: a text and an amount on the receipt in `style`.
void receipt_line(u16 style, std::string_view text, const Bcd* amount) {
  PrinterSelection.set(static_cast<u16>(PRN_RECEIPT | style));
  const std::string t(text);
  OutPut(nullptr, t.c_str(), amount);
}
void blank_line() {
  PrinterSelection.set(PRN_RECEIPT);
  OutPutStr("");
}
Bcd field2(u8* rec) {
  Bcd b{};
  TRec_RW(1, b, rec);
  return b;
}

// The end of the card receipt at the first tender record (index i) of a terminal tender.
void card_receipt_tender(u8 type, int kind, int i, bool text4_printed) {
  if (in(type, TEXT_TYPES)) {
    if (!text4_printed) CEPA_Text(TERMINAL_TEXT_4);
    CEPA_Text(TERMINAL_TEXT_7);
    blank_line();
  }
  if (i > 0 && TRecCode(TBufRecord(i - 1)) == TREC_TENDERED) {
    const Bcd tendered = field2(TBufRecord(i - 1));
    receipt_line(0, TmMessage(MSG_TENDERED), &tendered);
  }
  Bcd amount = field2(TBufRecord(i));
  if (kind == 2) amount = BcdNegated(amount);
  receipt_line(static_cast<u16>(WM_TenderRouting.get() & SEL_TENDER_STYLE), WM_TenderName.text(),
               &amount);
  if (i + 1 < TBufCount() && TRecCode(TBufRecord(i + 1)) == TREC_DRAWER) {
    const Bcd change = field2(TBufRecord(i + 1));
    receipt_line(0, TmMessage(MSG_CHANGE), &change);
  }
  bool signature = !in(type, NO_SIGNATURE_TYPES);
  if (in(type, AGREEMENT_TYPES)) {
    const u16 bits = WM_TenderStatus.get() & AGREEMENT_BITS;
    if (bits == AGREEMENT) PrintAgreement();
    if (bits == NO_SIGNATURE) signature = false;
  }
  PrinterSelection.set(PRN_RECEIPT);
  if (signature) PrintSignature(in(type, TWO_SIGNATURES) ? 2 : 1);
  PrinterSelection.set(PRN_RECEIPT);
  PrintInfo(0, TBufRecord(1), TBufRecord(0));
}

}  // namespace

int ProcessEft(int mode, Bcd* amount, Bcd* due) {
  const u8 type = Param(P_EFT_TYPE), port = Param(P_EFT_PORT);
  if (!((serial_port(port) && type != 0) || in(type, PORTLESS_TYPES))) {
    if (port == 0) return 1;  // no terminal: the payment stands as it is
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    WM_EftTime.set(TimerRead());
    return 0;
  }
  if (mode != 1) {
    if (WM_ForeignCurr.get() == 0 && WM_CorrMode.get() != 0 && type == TYPE_ZVT) {
      // A void on the ZVT terminal goes to it at once.
      const int result = call_driver(type, mode, amount, due);
      WM_EftTime.set(TimerRead());
      return result & 0xFFFF;
    }
    const int checked = payment_checks(type, mode, amount);
    if (checked >= 0) return checked;
  } else if (const u16 error = function_call(type, mode, amount); error != 0) {
    ErrorNumber.set(error);
    return 0;
  }
  return run_driver(type, port, mode, amount, due);
}

int ProcessDebet(int mode, Bcd* amount, Bcd* due) {
  const u8 type = Param(P_DEBIT_TYPE), port = Param(P_DEBIT_PORT);
  const EftDriverRow* driver = find_driver(DEBIT_DRIVERS, type);
  if (!serial_port(port) || driver == nullptr) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  if (mode == 1) {
    if (in(type, DEBIT_NO_FUNCTION)) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
  } else {
    if (WM_ForeignCurr.get() != 0) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
    if (zero(amount)) return 1;
    if (type == DEBIT_NO_REFUND &&
        ((amount != nullptr && BcdIsNegative(*amount)) || WM_ActiveCorr.get() != 0)) {
      ErrorNumber.set(ERR_NEGATIVE);
      return 0;
    }
    if (wider_than(amount, 5)) {
      ErrorNumber.set(ERR_ENTRY_TOO_HIGH);
      return 0;
    }
    if (WM_InvoiceMode.get() != 0 || WM_NoCount.get() != 0) return 1;
  }
  EftOpenPort(port);
  DisplayMessage(0, PROMPT_WAITING_FOR_EFT);
  int result = 0;
  {
    KeepPrintJob keep;
    if (mode == 1) clear_operator_display();
    result = call(*driver, mode, amount, due);
    if (mode == 1 && !error_pending()) DisplayMessage(0, PROMPT_FINISHED);
  }
  EftClosePort(port);
  return result & 0xFFFF;
}

u16 ReadPortChar(int port, u16 ms) {
  const bool pc_link = port == Param(P_COM_PORT);
  u16 last = TimerRead();
  u32 waited = 0;
  bool over = false;
  for (;;) {
    const u16 c = Read232(port, 0);
    // A byte that came before the time ran out is taken: the read after the moment the
    // time was found over is the last.
    if (c < NO_DATA || over) return c;
    // Counted in steps of the 16-bit tick, so that any wait up to 65535 ms ends.
    const u16 now = TimerRead();
    waited += static_cast<u16>(now - last);
    last = now;
    over = waited > ms;
    if (pc_link) {
      // The PC link's own reader must not take the terminal's bytes.
      if (PollTrace != nullptr) PollTrace("CheckNetwork");
      CheckNetwork();
      if (PollTrace != nullptr) PollTrace("CheckSpooler");
      CheckSpooler();
    } else {
      CheckBackGround();
    }
    if (PollTrace != nullptr) PollTrace("J_Controller");
    J_Controller(0xFFFF, nullptr, nullptr);
    // A stop of the register ends a terminal wait as it ends the others.
    CheckStopRequest();
    // Nothing came: the main loop's wait, until a byte comes on any line the loop serves
    // (the terminal's among them), the controller thread has news, or the rest of the time
    // is over.
    if (!over) {
      LoopDueIn(ms >= waited ? ms + 1 - waited : 1);
      LoopWait();
    }
  }
}

u16 ReadEftChar(u16 ms) {
  return ReadPortChar(Param(P_EFT_PORT), ms);
}

int StartEftTicket(int kind) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_RECEIPT);
  const bool table = AM_ClerkIntSlots.get() != 0;
  const bool quiet =
      kind == 0 && Param(P_RECEIPT_PORT) < 10 && (WM_ReceiptOn.get() & 1) != 0 && !table;
  if (!quiet) {
    if (table) WM_PrintJob.set(PRINT_JOB_ALL);
    WM_ReceiptOn.set(static_cast<u8>(WM_ReceiptOn.get() | 1));
    NetBufMarker(NET_JOB_OPEN, 0);
    if (StartPrinters(0) == 0) {
      NetBufMarker(NET_JOB_END, 0);
      return 0;
    }
  }
  if (Param(P_EFT_TYPE) == TYPE_ZVT) {
    const u8 endorsement = WM_EndorseFlag.get();
    WM_EndorseFlag.set(2);
    PrintEndorsement(PRN_RECEIPT);
    WM_EndorseFlag.set(endorsement);
  } else {
    PrintCharLine('=');
  }
  return 1;
}

void EndEftTicket(int kind) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_RECEIPT);
  if (kind != 2) PrintCharLine('=');
  if (PendingError(ErrorNumber.get()) == ERR_EFT_COMM) {
    PrinterSelection.set(PRN_RECEIPT);
    OutPutStr(std::string(TmError(ERR_EFT_COMM)).c_str());
  }
  PrinterSelection.set(PRN_RECEIPT);
  if (kind == 1) {
    TicketInfo(PRN_RECEIPT);
  } else if (kind == 0 && Param(P_RECEIPT_PORT) < 10 && (WM_ReceiptOnDefault.get() & 1) != 0 &&
             AM_ClerkIntSlots.get() == 0) {
    WM_ReceiptOn.set(WM_ReceiptOnDefault.get());
    return;
  }
  PrinterSelection.set(PRN_RECEIPT);
  StopPrinters(0);
  NetBufMarker(NET_JOB_END, 0);
  WM_ReceiptOn.set(WM_ReceiptOnDefault.get());
}

int EFT_Command(int op, int code) {
  if (op != 0) {
    DisplayMessage(0, PROMPT_WAITING_FOR_EFT);
    GetEntry();
    CheckMultiply();
    WM_EntryNumber.set(static_cast<u32>(code));
    call("EftSweden", &EftSweden, 1, nullptr, nullptr);
    ClearEntry();
  } else {
    PutsO(" ", nullptr);
    KeyCode.set(LIST_EFT_FUNCTIONS);
    CrtSelection(0, LIST_EFT_FUNCTIONS);
  }
  return 1;
}

void PrintEftInfo(const u8* record) {
  if (in(Param(P_EFT_TYPE), TEXT_TYPES)) CEPA_Info(record);
}

void PrintEftTicket(int kind) {
  KeepPrintJob keep_job;
  PrinterSelectionGuard keep;
  const u8 type = Param(P_EFT_TYPE);
  if (type == TYPE_TICKET_COPY) {
    NetBufMarker(NET_JOB_OPEN, 0);
    TBufPrint(5, 0, PRN_RECEIPT);
    NetBufMarker(NET_JOB_END, 0);
    return;
  }
  if (!in(type, CARD_RECEIPT_TYPES)) return;
  bool started = false, text4_printed = false;
  auto start = [&] {
    if (started) return;
    started = true;
    StartEftTicket(2);
    blank_line();
  };
  for (int i = TBufSeatStart(); i < TBufCount(); ++i) {
    u8* rec = TBufRecord(i);
    const u16 code = TRecCode(rec);
    if (code == TREC_TERMINAL_DATA || code == TREC_TERMINAL_NUMBER) start();
    if (code == TREC_TERMINAL_NUMBER || code == TREC_CARD_NUMBER) {
      PrinterSelection.set(PRN_RECEIPT);
      ProcessDNumber(2, static_cast<u16>(i));
    } else if (code == TREC_TERMINAL_DATA) {
      const bool mark = TRec_Tag.get(rec) == TERMINAL_TEXT_MARK;
      const u8 text = TRec_Kind.get(rec);
      if (mark && (text == MARK_SKIP_5 || text == MARK_SKIP_6)) continue;
      if (mark && text == MARK_TEXT_4) text4_printed = true;
      PrintEftInfo(rec);
    } else if (code > CODE_TENDER_BASE && code <= CODE_TENDER_LAST) {
      WM_TenderNo.set(static_cast<u8>(code - CODE_TENDER_BASE));
      if (ReadTender() == 0 || (WM_TenderStatus.get() & TENDER_EFT) == 0) continue;
      // A card receipt with no terminal record before its tender still gets its frame.
      start();
      card_receipt_tender(type, kind, i, text4_printed);
      EndEftTicket(2);
      return;
    }
  }
  if (started) EndEftTicket(2);
}
