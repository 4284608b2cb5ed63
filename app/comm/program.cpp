// Programming mode: its start by the "Type" key and the easy-programming key, the keys
// inside a program, the dispatch from the program number to its editor, the listing of a
// program ("Dump") and the exit with the closing print and the save of the memories.
//
// The state lives in WM (ProgNumber, WM_ProgRecNo, WM_ProgDump, WM_ProgPrint, WM_EasyProg)
// and is lost at a restart; what the programs change lives in AM, TM and the data memory.
#include "app/comm/program.h"

#include <algorithm>
#include <cstring>

#include "app/comm/comm.h"
#include "app/comm/netprint.h"
#include "app/core/am.h"
#include "app/core/exdisp.h"
#include "app/core/font.h"
#include "app/core/hw_mlinux.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/usb.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/condiment.h"
#include "app/engine/correction.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/group.h"
#include "app/engine/keyboard.h"
#include "app/engine/macro.h"
#include "app/files/clerk.h"
#include "app/files/currency.h"
#include "app/files/drawer.h"
#include "app/files/files.h"
#include "app/files/level.h"
#include "app/files/plu.h"
#include "app/files/salper.h"
#include "app/files/tax.h"
#include "app/files/tender.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/print.h"
#include "app/output/tablemap.h"
#include "app/reports/reports.h"
#include "app/reports/sreport.h"
#include "app/reports/totals.h"

namespace {

// Keys.
// Screen lists and window modes.
constexpr int LIST_PROGRAM = 4, LIST_REDRAW = 5, LIST_EASY_DEVICES = 18;
constexpr int PAGE_LINES = 9;  // a line list pages in steps of 9 lines
// Programs and program numbers of other functions.
constexpr int PROGRAM_PARAMS = 1, PROGRAM_OPTIONS = 2, PROGRAM_LAST_LIST = 16, PROGRAM_PLUS = 20,
              PROGRAM_CLERKS = 22, PROGRAM_SALPERS = 23, PROGRAM_KEYBOARDS = 39,
              PROGRAM_TTYPES = 43, PROGRAM_CASH_COUNT = 94, PROGRAM_FISCAL_RANGE = 95,
              PROGRAM_NETWORK = 97, PROGRAM_PASSWORDS = 98, PROGRAM_REGISTERS = 99,
              LAST_PROGRAM = 99, FIRST_FTP = 122, LAST_FTP = 123, USB_EXPORT = 124, FIRST_SD = 125,
              LAST_SD = 129, SD_EXTRA = 209, TABLE_EDITOR = 200, FONT_VIEWER = 211,
              FONT_VIEWER_BIG = 212, LAST_NUMBER = 255, EASY_LIST = 9100, EASY_TERMINALS = 220,
              FIRST_DTC = 230, LAST_DTC = 239;
constexpr u32 ACCESS_CODE_REGISTERS = 61748;
constexpr u16 STYLE_TITLE = 0x0300;
constexpr u16 CLERK_NO_PROGRAMMING = 0x8000;  // clerk status: no programming in P
constexpr u8 TEXT_ENTRY = 0x01;               // WM_AsciiMode bit: keys act as characters
constexpr u16 DUMP_NEW_PROGRAM = 0xFFFF;
constexpr u32 NO_RECORD_NUMBER = 65536;  // "##" and "Dump" numbers from here on are refused

bool line_list(int program) {
  return (program >= PROGRAM_PARAMS && program <= PROGRAM_LAST_LIST) ||
         program == PROGRAM_REGISTERS;
}

bool in(u32 v, u32 lo, u32 hi) {
  return v >= lo && v <= hi;
}

// The register list needs a network port and an own register number.
bool network_set() {
  return Param(P_NET_PORT) != 0 && Param(P_REGISTER) != 0;
}

// The program numbers that have a program (GetProgLine's table).
bool known_program(int p) {
  if (p < 1 || p > LAST_PROGRAM) return false;
  if (p == 35 || p == 37 || in(static_cast<u32>(p), 51, 93) || p == 96) return false;
  if (p == PROGRAM_REGISTERS) return network_set();
  return true;
}

// The settings of the program just left take effect: the ports and devices after the
// parameters, options and network addresses, else only the screen.
void apply_program(int program) {
  if (program == PROGRAM_PARAMS || program == PROGRAM_OPTIONS || program == PROGRAM_NETWORK)
    InitProgram(1);
  else
    WM_CrtMode.set(CRT_REDRAW);
}

// Program 98 under option 333: the access code, then the register list.
int registers_behind_code(int mode, char* line, int field) {
  if (field != 1) return network_set() ? ProgOption(mode, line, field) : 0;
  const bool start =
      mode == 0 && WM_EntryNumber.get() == PROGRAM_PASSWORDS && KeyCode.get() == CODE_TYPE;
  if (!start) return 0;
  const u16 ok =
      WaitConfirmation(1, CODE_ENTER, std::string(TmMessage(MSG_ENTER_CODE)).c_str(), nullptr);
  if (ok == 0 || WM_EntryNumber.get() != ACCESS_CODE_REGISTERS) {
    ErrorNumber.set(ok == 0 ? ERR_USER_BREAK : ERR_INVALID_ENTRY);
    ClearEntry();
    return 0;
  }
  ClearEntry();
  if (!network_set()) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  return ProgOption(0, line, 1);
}

// A program that could not start is left with error 1 ("Invalid Entry"). Leaving it marks
// the screen to be drawn again at the next key, the mode in which the entry box is the
// screen saver's moving text: the register screen is drawn again at once instead, so that
// the error shows in the entry box and the clock goes on.
int refuse_program() {
  ExitProgramming();
  if (WM_CrtMode.get() == CRT_REDRAW) CrtTransaction(0);
  ErrorNumber.set(ERR_INVALID_ENTRY);
  return 0;
}

// Opens a program of 1-99 in the screen window.
int open_program(int number) {
  if (number == PROGRAM_CASH_COUNT || !known_program(number)) {
    WM_ProgNumber.set(0);
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  CrtSelection(0, LIST_PROGRAM);
  if (PendingError(ErrorNumber.get()) != 0) {
    WM_CrtMode.set(CRT_SALE);
    return refuse_program();
  }
  ReDrawKey();
  return 1;
}

// The easy-programming numbers the PLU file admits.
bool easy_accepted(u32 n) {
  switch (n) {
    case 1:
      return AM_PluPriceWidth.get() != 0;
    case 2:
      return AM_PluCostWidth.get() != 0;
    case 3:
      return AM_PluNameLen.get() != 0;
    case 4:
      return AM_PluName2Len.get() != 0;
    case 5:
    case 99:
      return true;
    case 6:
    case 7:
      return AM_PluStockLayout.get() != 0 || AM_PluStock2Width.get() != 0;
    case 8:
      return AM_PluStock3Width.get() != 0;
    default:
      return in(n, 105, 107) || (in(n, 100, 103) && AM_PluCodeLen.get() != 0);
  }
}

void text_input_on() {
  WM_AsciiMode.set(static_cast<u8>(WM_AsciiMode.get() | TEXT_ENTRY));
  ReDrawKey();
}

// The easy-programming key.
int start_easy() {
  const bool entry = WM_EntryLen.get() != 0;
  const u32 number = entry ? WM_EntryNumber.get() : 0;
  if (entry && number == EASY_LIST) {
    // The number is taken: a list opened with an entry standing would search for it.
    ClearEntry();
    CrtSelection(0, LIST_EASY_DEVICES);
    return 1;
  }
  if (Option(OPT_NO_EASY_PROGRAMMING)) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if (WM_EasyProg.get() == 0) {
    if (entry && number == TABLE_EDITOR) {
      WM_ProgNumber.set(TABLE_EDITOR);
      if (POS_DisplayMap(0, 0) == 0) WM_ProgNumber.set(0);
      return 1;
    }
    if (entry && RW_USB(static_cast<int>(number)) != 0) return 1;
    if (entry && number == EASY_TERMINALS) {
      CrtClear(0);
      PrintProgMode(0, 1, EASY_TERMINALS);
      return 1;
    }
    if (entry && in(number, FIRST_DTC, LAST_DTC)) {
      DTC_Manager(static_cast<int>(number));
      return 1;
    }
  }
  if (entry && AM_PluCount.get() != 0 && easy_accepted(number)) {
    if (number > 99) {
      UpdatePluIndex(PLU_CALLER_OPERATOR, 1, static_cast<int>(number));
      return 1;
    }
    CrtClear(0);
    PrintProgMode(0, 1, static_cast<int>(number));
    if (number == 3 || number == 4) text_input_on();
    return 1;
  }
  if (entry && number == PROGRAM_PLUS && AM_SalPerCount.get() != 0 && AM_SalPerNameLen.get() != 0) {
    text_input_on();
    CrtClear(0);
    PrintProgMode(0, 1, PROGRAM_PLUS);
    return 1;
  }
  ErrorNumber.set(ERR_INVALID_ENTRY);
  return 0;
}

// The "##" key: the next record, a record or a line chosen by number.
int choose_record(int program) {
  const bool jumps =
      program == PROGRAM_PARAMS || program == PROGRAM_OPTIONS || program == PROGRAM_REGISTERS;
  u32 number = WM_ProgRecNo.get() + 1u;
  if (WM_EntryLen.get() == 0) {
    if (jumps) {
      CrtSelection(CODE_PAGE_DOWN);
      return 1;
    }
  } else {
    number = WM_EntryNumber.get();
    if (number >= NO_RECORD_NUMBER) {
      ClearEntry();
      return 1;
    }
  }
  char line[OUT_LINE_MAX + 1] = {};
  WM_EntryNumber.set(number);
  if (GetProgLine(2, line, static_cast<int>(number)) == 0) return 1;
  if (jumps) {
    // The window pages in steps of 9 lines: the line's page on top, the cursor on the line
    // (the window's row 0 is the list's title).
    const u32 cursor = (number - 1) % PAGE_LINES;
    CrtListJump(number - cursor, static_cast<int>(cursor) + 1);
  } else {
    if (!(program == PROGRAM_PLUS && AM_PluCodeLen.get() != 0))
      WM_ProgRecNo.set(static_cast<u16>(number));
    CrtSelection(0, LIST_REDRAW);
  }
  ClearEntry();
  return 1;
}

}  // namespace

int ProgCursorField() {
  const u32 row = std::min<u32>(WM_CrtCursor.get(), WM_CrtLines.size / WM_CRT_LINE_SIZE - 1);
  return LoadLe<u16>(WM_CrtLines.ptr() + row * WM_CRT_LINE_SIZE);
}

// --- The dispatch -------------------------------------------------------------------------------

int GetProgLine(int mode, char* line, int field) {
  const int program = WM_ProgNumber.get();
  // The screen's program list asks whether a program exists: no line buffer, field 0.
  if (mode == 2 && line == nullptr && field == 0) return known_program(program) ? 1 : 0;
  const int cut = field & 0xFF;
  switch (program) {
    case 1:
      return ProgParam(mode, line, field);
    case 2:
      return ProgOption(mode, line, field);
    case 3:
    case 4:
    case 5:
    case 6:
    case 48:
      return ProgZone(mode, line, cut, program - 1);
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return ProgTexts(mode, line, cut);
    case 16:
      return ProgCounter(mode, line, cut, program - 1);
    case 17:
      return ProgTotal(mode, line, cut);
    case 18:
      return ProgGroup(mode, line, cut);
    case 19:
      return ProgDept(mode, line, cut);
    case 20:
      return ProgPlu(mode, line, cut);
    case 21:
      return ProgTax(mode, line, cut);
    case PROGRAM_CLERKS: {
      const u16 clerk = WM_ClerkNo.get();
      const int r = ProgClerk(mode, line, cut);
      WM_ClerkNo.set(clerk);
      return r;
    }
    case PROGRAM_SALPERS: {
      const u16 salper = WM_SalPerNo.get();
      const int r = ProgSalPer(mode, line, cut);
      WM_SalPerNo.set(salper);
      return r;
    }
    case 24:
      return ProgTender(mode, line, cut);
    case 25:
      return ProgDrawer(mode, line, cut);
    case 26:
      return ProgPoRa(mode, line, cut);
    case 27:
      return ProgDisc(mode, line, cut);
    case 28:
      return ProgCorr(mode, line, cut);
    case 29:
      return ProgCurr(mode, line, cut);
    case 30:
      return ProgReport(mode, line, field);
    case 31:
      return ProgBalF(mode, line, cut);
    case 32:
    case 33:
    case 34:
      return ProgBalTot(mode, line, cut);
    case 36:
      return ProgModi(mode, line, cut);
    case 38:
      return ProgEndorse(mode, line, cut);
    case PROGRAM_KEYBOARDS:
    case 49:
      return ProgKeyBoard(mode, line, field);
    case 40:
      return ProgMacro(mode, line, cut);
    case 41:
      return ProgMenu(mode, line, cut);
    case 42:
      return ProgLevel(mode, line, cut);
    case PROGRAM_TTYPES: {
      const u8 ttype = WM_TTypeNo.get();
      const int r = ProgTType(mode, line, cut);
      WM_TTypeNo.set(ttype);
      return r;
    }
    case 44:
      return ProgSTlzr(mode, line, cut);
    case 45:
      return ProgWlu(mode, line, cut);
    case 46:
      return ProgCondi(mode, line, cut);
    case 47:
      return ProgAction(mode, line, cut);
    case 50:
      return ProgCardTable(mode, line, cut);
    case PROGRAM_CASH_COUNT:
      return GetEuro(mode, line, field);
    case PROGRAM_FISCAL_RANGE:
      if (Option(OPT_FISCAL_FORM)) return InPutAlphaNFC_Start_End();
      [[fallthrough]];
    case PROGRAM_PASSWORDS:
      if (Option(OPT_FISCAL_ROUTING)) return registers_behind_code(mode, line, field);
      return ProgPassword(mode, line, cut);
    case PROGRAM_NETWORK:
      return ProgJNet(mode, line, field);
    case PROGRAM_REGISTERS:
      if (!network_set()) break;
      return ProgOption(mode, line, field);
    default:
      break;
  }
  ErrorNumber.set(ERR_INVALID_ENTRY);
  return 0;
}

// --- Start
// ----------------------------------------------------------------------------------------

int StartProgramming(int from_key) {
  if (WM_TransState.get() != 0) {
    ErrorNumber.set(ERR_STILL_IN_TRANS);
    return 1;
  }
  if (from_key == 0) return start_easy();
  ExCustCmd(0);
  const u8 lock = LockPosition.get();
  const u32 number = WM_EntryLen.get() != 0 ? WM_EntryNumber.get() : 0;
  if (number == 0 || lock == LOCK_R || lock == LOCK_M) {
    ExitProgramming();
    return 1;
  }
  if (WM_ProgNumber.get() != 0 && number > LAST_PROGRAM) ExitProgramming();
  if (in(number, FIRST_FTP, LAST_FTP)) {
    FTP_Check(static_cast<int>(number));
    return 1;
  }
  if (number == USB_EXPORT) {
    USB_Command(static_cast<int>(number));
    return 1;
  }
  if (in(number, FIRST_SD, LAST_SD) || number == SD_EXTRA) {
    if (SD_Command(static_cast<int>(number)) == 0) ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 1;
  }
  if (Option(OPT_SIMPLE_SCREEN) && lock != LOCK_P) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if ((WM_ClerkStatus.get() & CLERK_NO_PROGRAMMING) != 0 && lock == LOCK_P) {
    ErrorNumber.set(ERR_NOT_AUTHORIZED);
    return 0;
  }
  if (HWTest(static_cast<int>(std::min<u32>(number, 0x7FFFFFFF))) != 0) return 1;
  if (number > LAST_NUMBER) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 0;
  }
  if (const int open = WM_ProgNumber.get(); open != 0) {
    if (WM_ProgDump.get() != 0) WM_ProgDump.set(DUMP_NEW_PROGRAM);
    apply_program(open);
  } else {
    WM_ProgDump.set(0);
  }
  WM_ProgNumber.set(static_cast<u8>(number));
  WM_ProgRecNo.set(1);
  WM_CrtMode.set(CRT_SALE);
  if (number == TABLE_EDITOR && POS_DisplayMap(0, 0) != 0) return 1;
  if ((number == FONT_VIEWER || number == FONT_VIEWER_BIG) && PSF_Font() != 0) {
    WM_ProgNumber.set(0);
    return 1;
  }
  if (RW_USB(static_cast<int>(number)) != 0) {
    WM_ProgNumber.set(0);
    return 1;
  }
  if (number > LAST_PROGRAM) {
    if (UpdatePluIndex(PLU_CALLER_OPERATOR, 0, static_cast<int>(number)) == 0)
      return refuse_program();
    return 1;
  }
  return open_program(static_cast<int>(number));
}

// --- Keys inside a program ----------------------------------------------------------------------

int CheckProgramming() {
  const u16 key = KeyCode.get();
  if (key == CODE_FEED_RECEIPT || key == CODE_FEED_JOURNAL) return 0;
  if (WM_EasyProg.get() != 0) {
    const bool passes = key == CODE_MULTIPLY || key == CODE_SUBTOTAL ||
                        in(key, CODE_KB_LEVEL_BY_ENTRY, CODE_PRICE_LEVEL_LAST) ||
                        in(key, CODE_LEVEL_BASE, CODE_LEVEL_LAST) ||
                        in(key, CODE_CURR_BASE, CODE_BALF_BASE) ||
                        in(key, CODE_SALPER_BASE, CODE_MODI_LAST) || key > CODE_DEPT_LAST;
    if (passes) return 0;
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 1;
  }
  const int program = WM_ProgNumber.get();
  if (program == 0 || key == CODE_TYPE || key == CODE_DUMP) return 0;
  if (key == CODE_ENTER) {
    if (program == PROGRAM_CASH_COUNT && GetEuro(101, nullptr, 0) != 0) {
      // The count is over: the key that began it runs again.
      ProcessKey();
      return 1;
    }
    if (program != PROGRAM_OPTIONS && program != PROGRAM_REGISTERS && WM_EntryLen.get() == 0) {
      CrtSelection(CODE_DOWN);
      return 1;
    }
    char line[OUT_LINE_MAX + 1] = {};
    if (GetProgLine(1, line, ProgCursorField()) != 0) {
      CrtSelection(0, LIST_REDRAW);
      ClearEntry();
    }
    return 1;
  }
  if (key == CODE_MULTIPLY) return choose_record(program);
  ErrorNumber.set(ERR_INVALID_ENTRY);
  return 1;
}

// --- The listing
// ----------------------------------------------------------------------------------

int ProgramDump() {
  const int program = WM_ProgNumber.get();
  if (Param(P_RECEIPT_TYPE) == 0 || program == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  u32 count = 1;
  if (WM_EntryLen.get() != 0) {
    count = WM_EntryNumber.get();
    if (count >= NO_RECORD_NUMBER) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 0;
    }
  }
  WM_ReceiptOn.set(static_cast<u8>(WM_ReceiptOn.get() | 1));
  WM_ProgPrint.set(1);
  const u16 record = WM_ProgRecNo.get();
  if (WM_ProgDump.get() == record) WM_ProgDump.set(static_cast<u16>(record + 1));
  const bool lines = line_list(program);
  int field = lines ? ProgCursorField() : 1;
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(PRN_RECEIPT);
    PrintCharLine(' ');
  }
  char line[OUT_LINE_MAX + 1];
  while (count != 0) {
    const u16 error = ErrorNumber.get();
    std::memset(line, 0, sizeof line);
    const int r = GetProgLine(0, line, field);
    if (r == 0) {
      // The end of a line list, of a record, or (at its first field) of the file.
      if (lines) break;
      if (field == 1) {
        ErrorNumber.set(error);
        break;
      }
      if (--count == 0) break;
      WM_ProgRecNo.set(static_cast<u16>(WM_ProgRecNo.get() + 1));
      if (program != PROGRAM_PLUS) {
        PrinterSelectionGuard keep;
        PrinterSelection.set(PRN_RECEIPT);
        PrintCharLine(' ');
      }
      field = 1;
    } else {
      if (lines && r == 1) --count;
      ++field;
    }
    if (PendingError(ErrorNumber.get()) != 0 || CheckBreak(1) != 0) break;
  }
  WM_ProgPrint.set(0);
  WM_ProgRecNo.set(record);
  if (PendingError(ErrorNumber.get()) == 0) CrtSelection(0, LIST_REDRAW);
  return 1;
}

// --- Exit -------------------------------------------------------------------------------------

int ExitProgramming() {
  const u8 easy = WM_EasyProg.get();
  const u8 program = WM_ProgNumber.get();
  if (easy == 0 && program == 0) return 0;
  const bool numbered = program >= 1 && program <= LAST_PROGRAM;
  // A programming window over the register screen goes with the program: the screen is
  // drawn again under it (before the closing message shows in the entry box).
  const bool window = (easy != 0 || numbered) && ProgrammingWindow();
  if (easy != 0 || numbered) CrtClear(0);
  if (window) CrtClear(4);
  if (WM_ProgDump.get() == 0) {
    // Nothing was printed: the end is only shown.
    if (numbered) DisplayMessage(0, PROMPT_PROGRAMMING_END);
    WM_CrtMode.set(CRT_REDRAW);
  } else {
    PrinterSelectionGuard keep;
    const u16 started = PrintersStarted.get();
    if ((started & PRN_RECEIPT) != 0) {
      PrinterSelection.set(PRN_RECEIPT);
      PrintCharLine('=');
    }
    u16 selection = static_cast<u16>(started & (PRN_RECEIPT | PRN_JOURNAL | PRN_EJOURNAL));
    if (program < 100 && easy < 100) selection |= PRN_OPERATOR;
    PrinterSelection.set(static_cast<u16>(selection | STYLE_TITLE));
    OutPutStr(std::string(TmMessage(MSG_PROGRAMMING_END)).c_str());
    TicketEnd(0, PRN_EJOURNAL | PRN_JOURNAL | PRN_RECEIPT);
    StopPrinters(0);
    if (program == PROGRAM_KEYBOARDS) POS_InitText(1);
    SavePending();
  }
  if (program == PROGRAM_PARAMS || program == PROGRAM_OPTIONS || program == PROGRAM_NETWORK)
    InitProgram(1);
  WM_AsciiMode.set(static_cast<u8>(WM_AsciiMode.get() & ~TEXT_ENTRY));
  if (numbered || easy == 3 || easy == 4 || easy == PROGRAM_PLUS) {
    if (program == PROGRAM_CLERKS) SavePending();
    WM_ProgNumber.set(0);
    ReDrawKey();
  }
  WM_EasyProg.set(0);
  WM_ProgNumber.set(0);
  if (WM_CrtMode.get() == CRT_PROGRAMMING) WM_CrtMode.set(CRT_SALE);
  NetBufMarker(NET_JOB_END, 0);
  ClearEntry();
  const u8 lock = LockPosition.get();
  if (lock != LOCK_M && lock != LOCK_R) {
    WM_PriceLevel.set(Param(P_PRICE_LEVEL));
    ResetKeyboard();
  }
  WM_ReceiptOn.set(WM_ReceiptOnDefault.get());
  if (window) {
    // The redrawn screen shows the sale window with its status line, as before the program.
    WM_CrtMode.set(CRT_SALE);
    CrtStatus();
  }
  return 1;
}
