// The service test of programming mode (see hwtest.h): the service codes of 300 and above,
// the hardware tests and the memory and grand-total resets.
//
// While a test prints and no receipt printer is programmed, a serial receipt printer on
// port 2 is borrowed: type 3, port 2, line setting 4 (P9, P10, P3); the settings are put
// back afterwards on every path.
#include "app/comm/hwtest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "app/comm/comm.h"
#include "app/comm/eth_adapter.h"
#include "app/comm/ftpstore.h"
#include "app/comm/netprint.h"
#include "app/comm/network.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/font.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/lx_jctl.h"
#include "app/core/lx_pkt.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/timer.h"
#include "app/core/tm.h"
#include "app/core/usb.h"
#include "app/core/wm.h"
#include "app/devices/ja_link.h"
#include "app/devices/scale.h"
#include "app/eft/usa.h"
#include "app/engine/counters.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/files.h"
#include "app/files/pora.h"
#include "app/guest/balf.h"
#include "app/guest/guest.h"
#include "app/handheld/handheld.h"
#include "app/output/calibrate.h"
#include "app/output/crt.h"
#include "app/output/print.h"
#include "app/reports/ejournal.h"
#include "app/reports/reports.h"
#include "app/reports/rjournal.h"
#include "app/reports/sreport.h"

namespace {

constexpr int FIRST_SERVICE_CODE = 300;
constexpr int LAST_BORROWING_CODE = 8999;  // codes that borrow a receipt printer
constexpr int SVC_TAKE_OVER = 1111, SVC_LIST_18 = 9100, SVC_USB_BACKUP = 5984,
              SVC_SERVICE_EXIT = 5343, SVC_REMOTE_SHELL = 5344, SVC_FLOAT_CHECK = 317,
              SVC_CONTRAST = 9999, SVC_MEMORY_RESET = 4444, SVC_MEMORY_RESET_2 = 4445,
              SVC_GRAND_TOTAL = 666666, SVC_LOGO = 306, SVC_HANDHELD_INIT = 9000,
              SVC_HANDHELD_POLL = 9020;
constexpr int FIRST_FISCAL = 6000, LAST_FISCAL = 6010;
constexpr int FIRST_BRIGHTNESS = 99990, LAST_BRIGHTNESS = 99999;
constexpr int FIRST_SALES_TEST = 400, LAST_SALES_TEST = 404;
constexpr int SERVICE_EXIT_CODE = 99;
constexpr int LIST_KIND_18 = 18;

// The borrowed receipt printer: type 3 on port 2 at line setting 4.
constexpr u8 BORROWED_TYPE = 3, BORROWED_PORT = 2, BORROWED_SETTING = 4;
constexpr int PORT2_SETTING_PARAM = 3;  // P3: the line setting of port 2
constexpr u16 BORROW_SETTLE_MS = 2500;
// A receipt printer on a port above this prints through another register.
constexpr int NETWORK_PRINTER_PORT = 249;

// Serial port test: the test line setting, the waits and the attempts.
constexpr int TEST_LINE_SETTING = 6;
constexpr u16 PORT_BYTE_WAIT_MS = 500, PORT_RETRY_MS = 1000, PORT_SETTLE_MS = 500;
constexpr int PORT_ATTEMPTS = 3;
// A partner that keeps sending is drained for at most this many bytes.
constexpr int PORT_DRAIN_MAX = 64;
constexpr u16 FAIL_BUZZ_MS = 1000;

constexpr u16 IBUTTON_WAIT_MS = 1000;
constexpr u16 LCD_STEP_MS = 400, TIMER_STEP_MS = 1000;
constexpr int LCD_COLUMNS = 60, SCREEN_FONT_COLUMNS = 35;
constexpr int SECOND_KEYBOARD_FIRST = 156;  // raw keys of the second keyboard start here
constexpr u16 WRONG_KEY_QUIET_MS = 300;

constexpr int SALES_TEST_RUNS = 10, SALES_TEST_PLUS = 10;
constexpr u16 SALES_TEST_STEP_MS = 50;
constexpr u32 SALES_TEST_CHECK_LIMIT = 2000;

bool in(int v, int lo, int hi) {
  return v >= lo && v <= hi;
}

void pause_ms(int ms) {
  if (!ClockIsManual()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// One line on the outputs of PrinterSelection.
void out(const std::string& text) {
  OutPutStr(text.c_str());
}

// A line on the operator display only.
void show(const std::string& text) {
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_OPERATOR);
  out(text);
}

std::string tm_text(std::string_view t) {
  std::string s(t);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Asks for "Enter" with `prompt`; false when the operator cancels (clear key or the lock).
bool confirmed(const std::string& prompt) {
  return WaitConfirmation(0, CODE_ENTER, prompt.c_str(), nullptr) != 0;
}

// The operator's entry as typed (its last WM_EntryLen characters).
std::string entry_text() {
  const u32 len = std::min<u32>(WM_EntryLen.get(), WM_ENTRY_SIZE);
  return {reinterpret_cast<const char*>(E_Buf.ptr()) + WM_ENTRY_SIZE - len, len};
}

// The next key if one waits: its raw number, else -1 (the background round runs).
int key_waiting() {
  CheckBackGround();
  if (KbHit() == 0) return -1;
  return Getch();
}

std::string hex2(unsigned v) {
  char t[3];
  std::snprintf(t, sizeof t, "%02X", v & 0xFF);
  return t;
}

// A receipt printer borrowed on port 2 for a test that prints while none is programmed.
class BorrowedPrinter {
 public:
  explicit BorrowedPrinter(int code) {
    if (code > LAST_BORROWING_CODE || Param(P_RECEIPT_TYPE) != 0) return;
    active_ = true;
    old_setting_ = Param(PORT2_SETTING_PARAM);
    SetParam(P_RECEIPT_TYPE, BORROWED_TYPE);
    SetParam(P_RECEIPT_PORT, BORROWED_PORT);
    SetParam(PORT2_SETTING_PARAM, BORROWED_SETTING);
    InitSerialPort(BORROWED_PORT, BORROWED_SETTING, 1);
  }
  ~BorrowedPrinter() {
    if (!active_) return;
    SetParam(P_RECEIPT_TYPE, 0);
    SetParam(P_RECEIPT_PORT, 0);
    SetParam(PORT2_SETTING_PARAM, old_setting_);
    if (old_setting_ != BORROWED_SETTING) {
      // The printer takes the last lines at the borrowed speed before the port changes.
      if (CheckOnLine(BORROWED_PORT) != 0) Delay(BORROW_SETTLE_MS);
      InitProgram(1);
    }
  }
  BorrowedPrinter(const BorrowedPrinter&) = delete;
  BorrowedPrinter& operator=(const BorrowedPrinter&) = delete;

 private:
  bool active_ = false;
  u8 old_setting_ = 0;
};

// Receipts wait for the fiscal service.
bool fiscal_pending() {
  return CIS_LastDate(1) != 0;
}

void invalid_function() {
  out(tm_text(TmError(ERR_INVALID_FUNCTION)));
  ErrorNumber.set(ERR_INVALID_FUNCTION);
}

// --- Factory test -------------------------------------------------------------------------

// The serial number counts as missing when it does not start with a digit or its first
// seven characters are all "0".
bool serial_missing(const char* serial) {
  if (serial[0] < '0' || serial[0] > '9') return true;
  for (int i = 0; i < 7; ++i)
    if (serial[i] != '0') return false;
  return true;
}

void factory_test() {
  const std::string rule(40, '=');
  out(rule);
  {
    const u16 sel = PrinterSelection.get();
    PrinterSelection.set(static_cast<u16>(sel | 0x200));
    out("** Factory Test **");
    PrinterSelection.set(sel);
  }
  out(rule);
  if (WaitConfirmation(3, CODE_ENTER, "TestID :", nullptr) == 0) return;
  std::string id = entry_text();
  if (id.size() > 4) id = id.substr(id.size() - 4);
  ClearEntry();
  out("TestID :" + id);

  u8 serial[9] = {};
  GetDiskSerial(serial, 8);
  if (serial_missing(reinterpret_cast<const char*>(serial))) {
    if (WaitConfirmation(3, CODE_ENTER, "Serial#:", nullptr) == 0) return;
    std::string typed = entry_text();
    ClearEntry();
    if (typed.size() > 7) typed = typed.substr(typed.size() - 7);
    std::memset(serial, 0, sizeof serial);
    std::memcpy(serial, typed.data(), typed.size());
    if (typed.find_first_not_of('0') != std::string::npos) GetDiskSerial(serial, 8);
  }
  out(std::string("Serial#:") + reinterpret_cast<const char*>(serial));
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>(PrinterSelection.get() | PRN_OPERATOR));
    CheckRamInstalled();
  }
  if (!confirmed("Enter")) return;
  TestDrawers();
  if (TestPorts(0) == 0) return;
  TestIButton();
  TestKeyboard(1);
  if (AM_TouchLayout.get() != 0) TestKeyboard(2);
  TestLcd(304);
  PrinterSelection.set(static_cast<u16>(PrinterSelection.get() & ~PRN_SCREEN));
  PrintProgInfo();
}

// --- The general part ---------------------------------------------------------------------

void handheld_init() {
  const u8 type = Param(P_HANDHELD_TYPE);
  if (type >= 30)
    NN_Init(SVC_HANDHELD_INIT);
  else if (type >= 20)
    OM_Init(SVC_HANDHELD_INIT);
  else if (type >= 2)
    ML_Init(SVC_HANDHELD_INIT);
  else
    DK_Init(SVC_HANDHELD_INIT);
  if (const u16 e = PendingError(ErrorNumber.get()); e != 0) out(tm_text(TmError(e)));
}

void run_general(int code) {
  switch (code) {
    case 300:
      factory_test();
      break;
    case 301:
      TestPrinter(1);
      break;
    case 302:
    case 303:
    case 304:
      TestLcd(code);
      break;
    case 305:
      PrintProgInfo();
      break;
    case SVC_LOGO:
      if (AM_LogoSize.get() != 0 || AM_LogoOption.get() != 0) {
        out(tm_text(TmMessage(MSG_INIT_LOGO)));
        InitLogo(0);
        InitLogo(1);
      }
      break;
    case 307:
      TestKeyboard(1);
      break;
    case 309:
      TestPorts(0);
      break;
    case 310:
      PrintBlockLink();
      break;
    case 312:
      TestKeyboard(2);
      break;
    case 313:
      TestPorts(1);
      break;
    case 314:
      TimerTest();
      break;
    case 315:
      IButtonTest();
      break;
    case 327:
    case 328:
    case 329:
      CheckDelivery(code);
      break;
    case 340:
      break;
    case 350:
      POS_Calibrate(0);
      break;
    case SVC_HANDHELD_INIT:
      handheld_init();
      break;
    case SVC_HANDHELD_POLL:
      if (in(Param(P_HANDHELD_TYPE), 2, 19)) ML_Check(1, 0, Param(P_HANDHELD_PORT));
      break;
    default:
      invalid_function();
      break;
  }
}

void general_part(int code) {
  BorrowedPrinter borrowed(code);
  CrtClear(0);
  WM_ReceiptOn.set(static_cast<u8>(WM_ReceiptOn.get() | 1));
  const bool via_network = code == SVC_LOGO && Param(P_RECEIPT_PORT) > NETWORK_PRINTER_PORT;
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(via_network ? PRN_SCREEN : static_cast<u16>(PRN_RECEIPT | PRN_SCREEN));
    if (!via_network) NetBufMarker(NET_JOB_OPEN, DEST_RECEIPT);
    run_general(code);
    if (!via_network) {
      PaperCut(DEST_RECEIPT, 0);
      NetBufMarker(NET_JOB_END, DEST_RECEIPT);
    }
  }
  WM_ReceiptOn.set(static_cast<u8>((WM_ReceiptOn.get() & ~1) | (WM_ReceiptOnDefault.get() & 1)));
}

// --- Serial ports -------------------------------------------------------------------------

int cross_partner(int port) {
  switch (port) {
    case 1:
      return 2;
    case 2:
      return 1;
    case 3:
      return 5;
    case 5:
      return 3;
    case 4:
      return 6;
    case 6:
      return 4;
    default:
      return 0;
  }
}

enum class PortResult { Ok, NotOnLine, Failed };

// One attempt: bytes 0-255 from `port` must come back on `partner`, each within 500 ms.
// `shown` receives the text of a failed attempt.
PortResult port_attempt(int port, int partner, std::string& shown) {
  InitSerialPort(port, TEST_LINE_SETTING, 0);
  if (partner != port) InitSerialPort(partner, TEST_LINE_SETTING, 0);
  Delay(PORT_SETTLE_MS);
  Send232(port, 'A');
  // Whatever the partner has (the "A" and anything it sent before) is drained, a partner
  // that keeps sending at most PORT_DRAIN_MAX bytes long.
  for (int i = 0; i < PORT_DRAIN_MAX && Read232(partner, PORT_BYTE_WAIT_MS) != NO_DATA; ++i) {
  }
  if (CheckOnLine(partner) == 0) return PortResult::NotOnLine;
  for (unsigned b = 0; b < 256; ++b) {
    Send232(port, static_cast<u8>(b));
    const u16 got = Read232(partner, PORT_BYTE_WAIT_MS);
    if (got == static_cast<u16>(b)) continue;
    shown = " TX " + hex2(b) + " RX   ";
    if (got == NO_DATA)
      shown = " TX " + hex2(b) + " Time Out";
    else
      shown.replace(10, 2, hex2(got));
    return PortResult::Failed;
  }
  return PortResult::Ok;
}

// The test of one port; its result text.
std::string test_port(int port, int partner, const std::string& head) {
  for (int attempt = 0; attempt < PORT_ATTEMPTS; ++attempt) {
    show(head + " Testing");
    std::string shown;
    const PortResult r = port_attempt(port, partner, shown);
    if (r == PortResult::Ok) return " OK";
    if (r == PortResult::NotOnLine) return " RTS Error";
    show(head + shown);
    Delay(PORT_RETRY_MS);
  }
  return " TXD  Error";
}

// --- Sales test ---------------------------------------------------------------------------

// The key codes of one run of the sales test (zeros are steps left out).
struct SalesScript {
  u16 keys[20] = {};
};

SalesScript sales_script(int code, int run_seed) {
  SalesScript s;
  const int reg = Param(P_REGISTER);
  s.keys[0] = CODE_CLEAR;
  s.keys[1] = '1';
  s.keys[2] = CODE_CLERK_BASE;
  const bool table = code == 401 || code == 403 || code == 404;
  if (code == 401) {
    if (reg != 0) {
      s.keys[3] = static_cast<u16>('0' + reg / 10 % 10);
      s.keys[4] = static_cast<u16>('0' + reg % 10);
    } else {
      s.keys[4] = '1';
    }
  } else if (code == 403) {
    s.keys[4] = '1';
  } else if (code == 404) {
    s.keys[4] = static_cast<u16>('0' + run_seed % 10 + 1);
  }
  if (table) s.keys[5] = CODE_BALF_FIRST;
  u16 first = CODE_PLU_FIRST;
  if (code <= 402) first = static_cast<u16>(first + 10 * reg);
  if (code == 404) first = static_cast<u16>(first + run_seed);
  for (int i = 0; i < SALES_TEST_PLUS; ++i) s.keys[6 + i] = static_cast<u16>(first + i);
  if (code == 400 || code == 402) {
    s.keys[16] = CODE_TENDER_FIRST;
  } else if (Option(OPT_FISCAL_ROUTING)) {
    s.keys[16] = CODE_BALF_FIRST + 12;  // balance function 13
    s.keys[17] = CODE_TENDER_FIRST;
  } else {
    s.keys[16] = CODE_BALF_FIRST;
  }
  return s;
}

void feed_key(u16 code) {
  KeyCode.set(PendingError(ErrorNumber.get()) != 0 ? CODE_CLEAR : code);
  ProcessKey();
  Delay(SALES_TEST_STEP_MS);
}

int clock_seconds() {
  u8 td[8] = {};
  ReadTimeDate(td);
  return td[0] % 60;
}

// --- Resets -------------------------------------------------------------------------------

constexpr int REPORT_FILES = 25;
constexpr int REPORT_PERIODS = 4;
constexpr int REPORT_BREAKDOWNS = 7;

bool skipped_file(int f) {
  return f == 14 || f == 22 || f == 24;
}
bool only_breakdown_0(int f) {
  return f == 13 || f == 20 || f == 21 || f == 23;
}

std::string cleared_text(int number) {
  return std::to_string(number) + " " + tm_text(TmMessage(MSG_SYSTEM_CLEARED));
}

// Clears the totals of every report file without printing.
void clear_report_files() {
  const bool list_entry = Option(OPT_CHECK_LIST_ENTRY) != 0;
  for (int f = 1; f <= REPORT_FILES; ++f) {
    if (skipped_file(f)) continue;
    const int last_breakdown = only_breakdown_0(f) ? 0 : REPORT_BREAKDOWNS - 1;
    for (int period = 0; period < REPORT_PERIODS; ++period) {
      for (int b = 0; b <= last_breakdown; ++b) {
        show(cleared_text(f * 100 + period * 10 + b));
        WM_RepSelect.fill(0);
        WM_RepSection.set(static_cast<u8>(f));
        WM_RepPeriod.set(static_cast<u8>(period));
        WM_RepDimension.set(static_cast<u8>(b));
        WM_RepFlags.set(REP_MODE_C);
        SetOption(OPT_CHECK_LIST_ENTRY, false);
        int state = 0;
        PrintSectionReport(&state);
        SetOption(OPT_CHECK_LIST_ENTRY, list_entry);
        ErrorNumber.set(0);
      }
    }
  }
}

// Empties the stores of the data memory that a memory reset starts afresh: the guest-check
// item pool, the coupon table, the report journal and the electronic journal. Every other
// byte stays.
void clear_stores() {
  DataOffsetGuard keep;
  BBufReset();
  ClearInvoiceStore();
  EmptyCoupons();
  if (AM_RJournalSize.get() != 0) RW_RJournal(2, nullptr, 0);
  if (SD_EJournal(8, 0, nullptr) == 0) EmptyEJournal();
  FtpClearHead();
}

void reset_user_report_counters() {
  const u8 keep = WM_ReportNo.get();
  const u32 count = std::min<u32>(AM_ReportCount.get(), 0xFF);
  for (u32 n = 1; n <= count; ++n) {
    WM_ReportNo.set(static_cast<u8>(n));
    WM_ReportXCounter.set(0);
    WM_ReportZCounter.set(0);
    WriteReportCounters();
  }
  WM_ReportNo.set(keep);
}

void memory_reset() {
  const u16 clerk = WM_ClerkNo.get();
  clear_report_files();
  clear_stores();
  InitCounters();
  reset_user_report_counters();
  TransactionTime(2);
  ResetBuffers();
  ClerkIntCmd(3, 0);
  WM_ClerkNo.set(clerk);
  ErrorNumber.set(0);
}

// Sets the grand totals from the two factors typed with the multiply key (the first above
// zero), or clears them. false with error 1 when the register has no grand totals or
// option 266 forbids the reset.
bool grand_total_reset() {
  if ((AM_NumFormat.get() & NUMFORMAT_GRAND_TOTALS) == 0 || Option(OPT_NO_COUNTER_RESET)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return false;
  }
  const Bcd first = WM_Factors.get(0);
  if (WM_MultiplyCount.get() >= 2 && BcdCompare(first, ZERO) > 0) {
    u8 record[NRGT_SIZE] = {};
    StoreBcd(record + 18, first);
    UpdateNRGT(11, record);
    StoreBcd(record + 18, BcdNegated(WM_Factors.get(1)));
    UpdateNRGT(12, record);
    WM_MultiplyCount.set(0);
  } else {
    UpdateNRGT(2, nullptr);
  }
  return true;
}

}  // namespace

// --- Entry ----------------------------------------------------------------------------------

// Codes below 300 are program numbers: 0. Every other code is taken (1), whatever its test
// found; a code that needs lock P in another position is an unknown code (error 6).
int HWTest(int code) {
  if (code < FIRST_SERVICE_CODE) return 0;
  const bool p = LockPosition.get() == LOCK_P;
  if (code == SVC_TAKE_OVER && p) {
    // The take-over ends with the memory reset: receipts waiting for the fiscal service keep
    // their totals.
    if (fiscal_pending())
      ErrorNumber.set(ERR_TRANS_PENDING);
    else
      JA_Init(1);
  } else if (code == SVC_LIST_18) {
    CrtSelection(0, LIST_KIND_18);
  } else if (in(code, FIRST_FISCAL, LAST_FISCAL) && p) {
    CIS_Croatia(code);
  } else if (code == SVC_USB_BACKUP && p) {
    POS_RW_USB(7, 99);
  } else if (code == SVC_SERVICE_EXIT && p) {
    if (fiscal_pending()) {
      ErrorNumber.set(ERR_TRANS_PENDING);
    } else {
      HW_Exit_Set_Code(SERVICE_EXIT_CODE);
      HW_Exit();
    }
  } else if (code == SVC_REMOTE_SHELL && p) {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>(PrinterSelection.get() | PRN_EJOURNAL));
    out("telnetd");
    JNet(2);
    CMD_Execute("telnetd");
    JNet(1);
  } else if (code == SVC_FLOAT_CHECK) {
    CheckFloatBalance(0);
  } else if (in(code, FIRST_BRIGHTNESS, LAST_BRIGHTNESS)) {
    show("Brightness");
    HW_Brightness(code % 10);
  } else if (code == SVC_CONTRAST) {
    CrtContrast(0, 0);
  } else if (in(code, FIRST_SALES_TEST, LAST_SALES_TEST)) {
    TransactionTest(code);
  } else if ((code == SVC_MEMORY_RESET || code == SVC_GRAND_TOTAL) && p) {
    // A receipt that waits for the fiscal service keeps the totals it belongs to.
    if (fiscal_pending())
      ErrorNumber.set(ERR_TRANS_PENDING);
    else
      ResetSystem(code);
  } else {
    general_part(code);
  }
  return 1;
}

// 4444 and 4445 clear the totals, counters and stores of the register (the signed-on clerk
// stays); 666666 sets or clears the grand totals. Every code then shows "Finished!" and
// prints the closing ticket.
void ResetSystem(int code) {
  if (code == SVC_MEMORY_RESET || code == SVC_MEMORY_RESET_2) {
    memory_reset();
  } else if (code == SVC_GRAND_TOTAL) {
    if (!grand_total_reset()) return;
  }
  show("Finished!");
  PrinterSelectionGuard keep;
  PrinterSelection.set(static_cast<u16>(PRN_RECEIPT | PRN_JOURNAL | PRN_EJOURNAL));
  NetBufMarker(NET_JOB_OPEN, DEST_RECEIPT);
  if (StartPrinters(0) != 0) {
    out(cleared_text(code));
    TicketInfo(28);
    StopPrinters(1);
  }
  NetBufMarker(NET_JOB_END, DEST_RECEIPT);
}

// --- The tests ------------------------------------------------------------------------------

void TestPrinter(int full) {
  if (full != 0) PrintProgInfo();
  PrintFont(0);
  PrintFont(1);
  if (full != 0) PrintFont(2);
}

void PrintFontCode(int style, int first, int count) {
  std::string line;
  for (int i = 0; i < count; ++i)
    line += hex2(static_cast<unsigned>(first + i)) + (style == 2 ? " " : "  ");
  out(line);
}

void PrintFont(int style) {
  PrinterSelectionGuard keep;
  const bool screen = style == 100 || style == 101;
  int width = SCREEN_FONT_COLUMNS;
  int gap = 0;
  if (screen) {
    if (style == 100) CrtClear(0);
    PrinterSelection.set(PRN_SCREEN);
    out(FontVersion);
  } else {
    const int type = Param(P_RECEIPT_TYPE);
    const int print_style = style == 2 ? 1 : style;
    gap = style == 2 ? (type == 7 ? 2 : 1) : 0;
    width = std::max(1, GetPrintLength(type, print_style));
    PrinterSelection.set(static_cast<u16>(PRN_RECEIPT | (print_style << 8)));
  }
  const std::string rule(static_cast<std::size_t>(width), '=');
  if (screen) out(rule);
  const int per_line = std::max(1, width / (1 + gap));
  for (int c = 0x20; c <= 0xFF; c += per_line) {
    const int n = std::min(per_line, 0x100 - c);
    std::string line;
    for (int i = 0; i < n; ++i) {
      line += static_cast<char>(c + i);
      line.append(static_cast<std::size_t>(gap), ' ');
    }
    out(line);
    if (style == 2) PrintFontCode(style, c, n);
  }
  out(rule);
}

void TestLcd(int code) {
  PrinterSelectionGuard keep;
  if (code == 304) {
    PrintFont(101);
    std::string line = "0123456789";
    for (char c = 'A'; static_cast<int>(line.size()) < LCD_COLUMNS; ++c) line += c;
    PrinterSelection.set(PRN_OPERATOR | PRN_CUSTOMER);
    out(line);
    return;
  }
  PrintFont(100);
  PrinterSelection.set(PRN_OPERATOR | PRN_CUSTOMER);
  const int wrap = code == 303 ? 0x80 : 0xFF;
  int c = ' ';
  for (;;) {
    out(std::string(LCD_COLUMNS, static_cast<char>(c)));
    const u16 start = TimerRead();
    while (TimerCheck(start) < LCD_STEP_MS) {
      if (key_waiting() >= 0) return;
      pause_ms(1);
    }
    if (++c >= wrap) c = ' ';
  }
}

int TestKeyboard(int kind) {
  std::string name;
  bool ok = false;
  if (kind == 0) {
    name = "Lock Test";
    if (Option(OPT_SOFT_MODE_LOCK)) {
      out(name + " Skipped");
      return 1;
    }
    const u8 start = ReadCentralLock();
    u8 seen = 0;
    u8 last = start;
    const u8 locks[6] = {LOCK_L, LOCK_R, LOCK_X, LOCK_Z, LOCK_M, LOCK_P};
    const char letters[6] = {'L', 'R', 'X', 'Z', 'M', 'P'};
    for (;;) {
      if (const int k = key_waiting(); k >= 0 && GetKey(0, static_cast<u16>(k)) == CODE_CLEAR)
        break;
      const u8 now = ReadCentralLock();
      if (now != last) {
        for (int i = 0; i < 6; ++i) {
          if (now != locks[i] || (seen & (1 << i)) != 0) continue;
          const bool l_ok = i != 0 || last == LOCK_R || (Option(OPT_SWAP_R_X) && last == LOCK_X);
          if (!l_ok) continue;
          seen = static_cast<u8>(seen | (1 << i));
          name += ' ';
          name += letters[i];
          show(name);
        }
        last = now;
      }
      if (seen == 0x3F && now == start) {
        ok = true;
        break;
      }
      pause_ms(1);
    }
  } else {
    name = kind == 1 ? "Key Test" : "Key(2) Test";
    const int first = kind == 1 ? 0 : SECOND_KEYBOARD_FIRST;
    const int keys = kind == 1 ? SECOND_KEYBOARD_FIRST : static_cast<int>(KEYS_PER_SCREEN);
    const u8 lock = ReadCentralLock();
    int count = 0;
    int last_wrong = -1;
    u16 last_press = TimerRead();
    while (count < keys) {
      if (ReadCentralLock() != lock) break;
      const int k = key_waiting();
      if (k < 0) {
        pause_ms(1);
        continue;
      }
      if (k == first + count) {
        ++count;
        char digits[12];
        std::snprintf(digits, sizeof digits, "%03d", count);
        show(name + " " + digits);
        last_wrong = -1;
      } else {
        if (k == last_wrong && GetKey(0, static_cast<u16>(k)) == CODE_CLEAR) break;
        if (TimerCheck(last_press) > WRONG_KEY_QUIET_MS) Buzzer(FAIL_BUZZ_MS);
        last_wrong = k;
      }
      last_press = TimerRead();
    }
    ok = count >= keys;
  }
  out(name + (ok ? " OK" : " ABORT"));
  return 1;
}

int TestPorts(int cross) {
  for (int port = 1; port <= SERIAL_PORTS; ++port) {
    const std::string head = "Port    " + std::to_string(port);
    const int partner = cross == 0 ? port : cross_partner(port);
    std::string result;
    if (PortInstalled(port) == 0 || partner == 0 || PortInstalled(partner) == 0) {
      result = " Not Installed";
    } else if (!confirmed(head)) {
      result = " Skipped";
    } else {
      result = test_port(port, partner, head);
      InitSerialPort(port, Param(port + 1), 1);
      if (partner != port) InitSerialPort(partner, Param(partner + 1), 1);
      if (result != " OK") Buzzer(FAIL_BUZZ_MS);
    }
    out(head + result);
  }
  InitProgram(3);
  return 1;
}

void TestDrawers() {
  for (int d = 1; d <= 2; ++d) {
    const std::string head = "Drawer " + std::to_string(d);
    if (confirmed(head)) {
      OpenDrawer(d);
      out(head + " OK");
    } else {
      out(head + " Skipped");
    }
  }
}

void TestIButton() {
  const std::string head = "Test Dallas Lock";
  if (!confirmed(head)) {
    out(head + " Skipped");
    return;
  }
  u8 id[9] = {};
  bool found = false;
  const u16 start = TimerRead();
  while (!found && TimerCheck(start) < IBUTTON_WAIT_MS) {
    CheckBackGround();
    // The input poll takes the key the board hands over into the reader's record; a key
    // handed over during this wait is found only through it. Keys pressed meanwhile stay
    // buffered for the key tests that follow.
    KbHit();
    found = IButtonRead(id) != 0;
    if (!found) pause_ms(5);
  }
  if (!found) {
    out(head + " NOT FOUND");
    return;
  }
  out(head + " OK");
  std::string code = "Code: ";
  for (int i = 7; i >= 0; --i) code += hex2(id[i]);
  out(code);
}

// Each key put on the reader is shown once by the first 4 bytes of its id. The background
// round takes the key the board hands over into the reader's record, which keeps it while
// the key lies there: the test reads that record, not the board's one-time hand-over.
void IButtonTest() {
  show("Test Dallas Lock");
  u8 shown[8] = {};
  bool any = false;
  for (;;) {
    const int k = key_waiting();
    if (k >= 0 && GetKey(0, static_cast<u16>(k)) == CODE_CLEAR) {
      KeyCode.set(CODE_CLEAR);
      return;
    }
    u8 id[9] = {};
    if (IButtonRead(id) == 0) {
      any = false;  // the reader is empty: the same key shows again when put back
    } else if (!any || std::memcmp(id, shown, sizeof shown) != 0) {
      any = true;
      std::memcpy(shown, id, sizeof shown);
      std::string line;
      for (int i = 0; i < 4; ++i) line += hex2(id[i]);
      show(line);
    }
    pause_ms(5);
  }
}

void TimerTest() {
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_SCREEN);
  const u16 start = TimerRead();
  u16 step = start;
  for (;;) {
    const int k = key_waiting();
    if (k >= 0 && GetKey(0, static_cast<u16>(k)) == CODE_CLEAR) return;
    if (TimerCheck(step) >= TIMER_STEP_MS) {
      step = TimerRead();
      char line[40];
      std::snprintf(line, sizeof line, "S:%-7u E:%-7u D:%-8u", start, step,
                    static_cast<unsigned>(static_cast<u16>(step - start)));
      out(line);
    }
    pause_ms(1);
  }
}

void CheckRamInstalled() {
  out("RAM:" + std::to_string(DataMemory(1) / 1024) + " K");
}

void PrintProgInfo() {
  const std::string rule(40, '=');
  out(rule);
  out(std::string("F:") + FontVersion);
  out(std::string("P:") + Release);
  PrintScaleVersion();
  const u8 eft = Param(P_EFT_TYPE);
  if (eft == 'f' || eft == 'g') {
    Bcd none = ZERO;
    MPS_Process(2, &none);
  }
  u8 info[32] = {};
  if (J_Controller(13, info) != 0) {
    char line[48];
    std::snprintf(line, sizeof line, "K:V%d.%d (%X-%X-%X%02X)", info[0] >> 4, info[0] & 0x0F,
                  info[2], info[3], info[4], info[5]);
    out(line);
  } else {
    out("K:Not Installed");
  }
  CheckRamInstalled();
  u8 serial[9] = {};
  GetDiskSerial(serial, 8);
  out(std::string("Serial#:") + reinterpret_cast<const char*>(serial));
  char kernel[OUT_LINE_MAX + 1] = {};
  if (HW_LinuxInfo(0, kernel, sizeof kernel) != 0) {
    out(std::string("Linux ") + kernel);
    if (HW_LinuxInfo(1, kernel, sizeof kernel) != 0) out(kernel);
  }
  std::string mac;
  for (int i = 0; i < 6; ++i) mac += (i != 0 ? " " : "") + hex2(MyMAC[i]);
  if (GetPrintLength(Param(P_RECEIPT_TYPE), 0) < 19) {
    out("MAC:");
    out(mac);
  } else {
    out("MAC:" + mac);
  }
  char address[16] = {};
  PktIFConfig(0, address);
  out(std::string("IP:") + address);
  PktIFConfig(2, address);
  out(std::string("SUB:") + address);
  // Frames of the register network refused for their sender (a host or number that is no
  // register of this network) since the start.
  if (NetworkLinkSet()) out("Net Refused:" + std::to_string(NetRefusedFrames));
  out(rule);
}

void TransactionTest(int code) {
  const u8 lock = LockPosition.get();
  const u8 idle = Param(P_IDLE_TIME);
  int runs = SALES_TEST_RUNS;
  if (WM_MultiplyCount.get() != 0) {
    runs = static_cast<int>(std::min<u32>(BcdDWord(WM_Factors.get(0)), 0xFFFF));
    WM_MultiplyCount.set(0);
  }
  SetParam(P_IDLE_TIME, 0);
  for (int run = 0; run < runs; ++run) {
    LockPosition.set(LOCK_M);
    const SalesScript s = sales_script(code, clock_seconds());
    for (u16 key : s.keys)
      if (key != 0) feed_key(key);
    if (code == 404 && BcdDWord(LoadBcd(WM_SaleTotal)) > SALES_TEST_CHECK_LIMIT) {
      feed_key(CODE_BALF_FIRST + 1);  // balance function 2: close
      feed_key(CODE_TENDER_FIRST);
    }
    LockPosition.set(lock);
    const int k = key_waiting();
    if (k >= 0 && GetKey(0, static_cast<u16>(k)) == CODE_CLEAR) break;
  }
  LockPosition.set(lock);
  SetParam(P_IDLE_TIME, idle);
}

void PointerToAsciiStr(char* text, u32 value) {
  std::snprintf(text, 9, "%08X", value);
}

void Debug_PrintF_loc() {}
int CheckSDCardInstalled() {
  return 0;
}
int CheckBootBlock() {
  return 0;
}
