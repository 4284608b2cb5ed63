// The drawer file: its fields in the record-file framework, the declared amount, the opening
// and kicking of the drawers, the drawer key and the loyalty-card function (see drawer.h).
#include "app/files/drawer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/netprint.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/clerk.h"
#include "app/output/keypad.h"
#include "app/output/print.h"
#include "app/reports/reports.h"

namespace {

constexpr int DRAWER_FILE = 25;
constexpr int DRAWER_LABEL = 24;  // "Drawer"
constexpr u16 DEFAULT_ROUTING = 0x807F;
constexpr u8 BCD_DECLARED_SIZE = 8;   // the declared amount's digit bytes in the Bcd form
constexpr u8 TEXT_ENTRY = 0x01;       // WM_AsciiMode bit: the next entry is text
constexpr u8 PROGRAMMING_MARK = '^';  // WM_ProgNumber while a declaration runs from programming
constexpr int DECLARE_IN_TICKET = 3;  // CashDeclaration: the declaration transaction
constexpr u8 ESC = 0x1B;
constexpr u8 KICK_ON = 25, KICK_OFF = 100;  // the kick's pulse times
constexpr u16 NO_REMOTE_PORT = 250;         // receipt ports from here count as serial ones
constexpr int DECLARED_WIDTH = 25;  // the declaration line of option 352

// clang-format off
const RecField kDrawerFields[] = {
    {.wm = WM_DrawerName.offset, .slot = WM_NAME_SLOT, .width_at = LONG_DESC.namelen,
     .text = true},
    {.wm = WM_DrawerRouting.offset, .slot = 2},
    {.wm = WM_DrawerStatus.offset, .slot = 2},
    {.wm = WM_DrawerCurrency.offset, .slot = 1, .when = {.needs_count = AM_DESC_CURRENCIES}},
    // The declared amount: a u32 in the binary record form, 8 digit bytes (read and written
    // in place by GetAmtDeclared) in the Bcd form.
    {.wm = WM_DrawerDeclared.offset, .slot = 4,
     .when = {.layout_at = DRAWER_DESC_OPTION, .layout_bits = DRAWER_OPT_DECLARED,
              .am_bits_at = AM_NumFormat.offset, .am_bits = NUMFORMAT_BCD_RECORDS,
              .am_bits_clear = true}},
    {.wm = WM_DrawerDeclared.offset, .slot = BCD_DECLARED_SIZE,
     .when = {.layout_at = DRAWER_DESC_OPTION, .layout_bits = DRAWER_OPT_DECLARED,
              .am_bits_at = AM_NumFormat.offset, .am_bits = NUMFORMAT_BCD_RECORDS},
     .kept = true},
};
constexpr std::size_t BCD_DECLARED_FIELD = 5;

const ProgLine kDrawerLines[] = {
    {.line = 0, .kind = ProgKind::Number},
    {.line = 1, .kind = ProgKind::Name, .wm = WM_DrawerName.offset, .caption = "Name"},
    {.line = 2, .kind = ProgKind::Bits, .wm = WM_DrawerStatus.offset, .size = 2, .byte = 0,
     .caption = "Function 1"},
    {.line = 3, .kind = ProgKind::Bits, .wm = WM_DrawerStatus.offset, .size = 2, .byte = 1,
     .caption = "Function 2"},
    {.line = 4, .kind = ProgKind::Bits, .wm = WM_DrawerRouting.offset, .size = 2, .byte = 0,
     .caption = "Print Routing 1"},
    {.line = 5, .kind = ProgKind::Bits, .wm = WM_DrawerRouting.offset, .size = 2, .byte = 1,
     .caption = "Print Routing 2"},
    {.line = 6, .kind = ProgKind::Word, .wm = WM_DrawerCurrency.offset, .max_value = 255,
     .when = {.needs_count = AM_DESC_CURRENCIES}, .caption = "Currency"},
};
// clang-format on
constexpr int DRAWER_LAST_LINE = 6;

void fill_drawer(u32 n) {
  RecordDefaultName(DrawerFile, WM_DrawerName.ptr(), n);
  WM_DrawerRouting.set(DEFAULT_ROUTING);
}

bool sale_open() {
  return WM_TransState.get() != 0;
}

bool bcd_records() {
  return (AM_NumFormat.get() & NUMFORMAT_BCD_RECORDS) != 0;
}

// DataOffset at the declared amount of the Bcd form of the current drawer; false when the
// drawer cannot be reached or keeps no such amount.
bool seek_bcd_declared() {
  const RecField& declared = kDrawerFields[BCD_DECLARED_FIELD];
  if (!FieldPresent(DrawerFile, declared.when) || GetDrawerOffset() == 0) return false;
  u32 at = 0;
  for (std::size_t i = 0; i < BCD_DECLARED_FIELD; ++i) {
    const RecField& f = kDrawerFields[i];
    if (!FieldPresent(DrawerFile, f.when)) continue;
    at += f.width_at == NO_DESC_FIELD ? f.slot : RecordNameLength(DrawerFile);
  }
  SkipData(at);
  return true;
}

// The drawer's name on the operator display.
void show_name() {
  PrinterSelectionGuard keep;
  PrinterSelection.set(PRN_OPERATOR);
  const std::string name(WM_DrawerName.text());
  OutPutStr(name.c_str());
}

// The no-sale registers: counter and amount 1 each, posted once and then marked (the second
// posting only clears the counted mark of the blocks).
void post_opening() {
  WM_SaleRegs.fill(0);
  StoreBcd(WM_ItemAmount, ONE);
  AddDrawerTotal();
  const u8 posting = WM_BalUpdate.get();
  WM_BalUpdate.set(1);
  AddDrawerTotal();
  WM_BalUpdate.set(posting);
}

// The prompted number of a drawer without drawers to open: with an entry it is stored and
// printed on the drawer's ticket, without one the drawer's name asks for it.
void number_entry(u32 n) {
  if (WM_EntryLen.get() != 0) {
    if (WM_MultiplyCount.get() != 0 || WM_EntryLen.get() > DRAWER_NUMBER_MAX) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
    } else {
      PrinterSelectionGuard keep;
      PrinterSelection.set(WM_DrawerRouting.get());
      WM_NumberTaken.set(1);
      const int started = TransactionStart(0);
      WM_NumberTaken.set(0);
      if (started != 0) ProcessDNumber(0, static_cast<u16>(CODE_DRAWER_BASE + n));
    }
    WM_AsciiMode.set(static_cast<u8>(WM_AsciiMode.get() & ~TEXT_ENTRY));
  } else {
    show_name();
    WM_AsciiMode.set(static_cast<u8>(WM_AsciiMode.get() | TEXT_ENTRY));
  }
  ReDrawKey();
}

// The no-sale, ticket and declaration functions of drawer n (function word `fw`).
void drawer_function(u32 n, u16 fw) {
  const u16 code = static_cast<u16>(CODE_DRAWER_BASE + n);
  const bool ticket = (fw & (DRAWER_TICKET | DRAWER_DECLARE)) != 0;
  if (ticket && sale_open()) {
    ErrorNumber.set(ERR_STILL_IN_TRANS);
    return;
  }
  WM_NumberTaken.set(1);
  PrinterSelectionGuard keep;
  if (ticket) {
    const bool from_programming = WM_ProgNumber.get() == PROGRAMMING_MARK;
    if (Option(OPT_DENOMINATIONS) && (fw & DRAWER_DECLARE) != 0 && !from_programming) {
      if (CheckSelection() != 0) CashDeclaration(DECLARE_IN_TICKET);
      WM_NumberTaken.set(0);
      return;
    }
    PrinterSelection.set(WM_DrawerRouting.get());
    if (TransactionStart(0) == 0) {
      if (Option(OPT_DENOMINATIONS) && from_programming) ExitProgramming();
      WM_NumberTaken.set(0);
      return;
    }
    const std::string name(WM_DrawerName.text());
    if ((fw & DRAWER_DECLARE) == 0) {
      OutPutStr(name.c_str());
      TBufStore(code, nullptr, nullptr);
    } else {
      if (CashDeclaration(DECLARE_IN_TICKET) == 0) {
        // A refused declaration leaves no ticket behind.
        StopPrinters(0);
        WM_TransState.set(0);
        WM_TBufCount.set(0);
        WM_NumberTaken.set(0);
        return;
      }
      const Bcd total = LoadBcd(WM_SaleTotal);
      PrinterSelection.set(PrintersStarted.get());
      OutPut(nullptr, name.c_str(), &total);
      TBufStore(code, &ONE, &total);
    }
  } else {
    CheckSelection();
    show_name();
  }
  WM_NumberTaken.set(0);
  if (PendingError(ErrorNumber.get()) != 0) return;
  if ((fw & DRAWER_DECLARE) == 0) DrawerOpen(static_cast<u16>(fw & 0xFF));
  post_opening();
  if (ticket) TransactionEnd(0);
}

}  // namespace

const RecordFile DrawerFile{
    DRAWER_FILE,         AM_DESC_DRAWERS,   LONG_DESC,     WM_DrawerNo.offset,       1,
    WM_DrawerRec.offset, WM_DrawerRec.size, kDrawerFields, std::size(kDrawerFields), DRAWER_LABEL};

int GetDrawerOffset() {
  return GetRecordOffset(DrawerFile);
}

int ReadDrawer() {
  return ReadRecord(DrawerFile);
}

int WriteDrawer() {
  return WriteRecord(DrawerFile);
}

void InitDrawer() {
  InitRecords(DrawerFile, fill_drawer);
}

// The record being programmed is WM_ProgRecNo; the current drawer stays.
int ProgDrawer(int mode, char* text, int line) {
  const u8 current = WM_DrawerNo.get();
  const int result = ProgRecord(DrawerFile, kDrawerLines, std::size(kDrawerLines), DRAWER_LAST_LINE,
                                mode, text, line);
  WM_DrawerNo.set(current);
  ReadDrawer();
  return result;
}

int AddDrawerTotal() {
  return AddRecordTotal(DrawerFile);
}

int GetAmtDeclared(int store, Bcd& amount) {
  if (ReadDrawer() == 0) return 0;
  if (bcd_records()) {
    if (!seek_bcd_declared()) {
      if (store == 0) amount = ZERO;
      return 1;
    }
    if (store == 0) {
      amount = ZERO;
      ReadData(amount.b + 1, BCD_DECLARED_SIZE);
    } else {
      Bcd whole = amount;
      BcdRound(whole, 0);
      WriteData(whole.b + 1, BCD_DECLARED_SIZE);
    }
    return 1;
  }
  const bool kept = (AM_DrawerOptions.get() & DRAWER_OPT_DECLARED) != 0;
  if (store == 0) {
    if (kept)
      DWordBcd(amount, WM_DrawerDeclared.get());
    else
      amount = ZERO;
  } else if (kept) {
    Bcd whole = amount;
    BcdRound(whole, 0);
    WM_DrawerDeclared.set(BcdDWord(whole));
    WriteDrawer();
  }
  return 1;
}

void PrintDeclared(const Bcd& count, const Bcd& value) {
  if (!Option(OPT_DENOMINATIONS)) {
    OutPut(&count, " X", &value);
    return;
  }
  char line[DECLARED_WIDTH + 1];
  std::memset(line, ' ', DECLARED_WIDTH);
  line[DECLARED_WIDTH] = 0;
  line[0] = 'X';
  Bcd shown = value;
  shown.b[0] = static_cast<u8>((shown.b[0] & BCD_SIGN) | WM_Decimals.get());
  const int flags = Option(OPT_DECIMAL_POINT) ? (BCD_FMT_GROUPED | BCD_FMT_POINT) : BCD_FMT_GROUPED;
  BcdAsci(line + DECLARED_WIDTH - 1, shown, flags, line + 1);
  Bcd product = value;
  BcdAmtMultiply(product, count);
  OutPut(&count, line, &product);
}

void ExternalDrawer(int n) {
  const int port = Param(P_RECEIPT_PORT);
  for (u8 b : {ESC, static_cast<u8>('p'), static_cast<u8>('0' + n), KICK_ON, KICK_OFF})
    SendPrinter(port, b);
}

void DrawerOpen(u16 mask) {
  mask &= DRAWER_OPENS;
  if (Option(OPT_CLERK_DRAWERS) && ReadClerk() != 0)
    mask &= static_cast<u16>(WM_ClerkStatus.get() & CLERK_DRAWERS);
  if (mask == 0) return;
  u16 kick = 0;
  if (mask == DRAWER_OPENS && Option(OPT_DRAWERS_AS_ONE)) {
    kick = 1;
  } else {
    if ((mask & 1) != 0) OpenDrawer(1);
    if ((mask & 2) != 0) OpenDrawer(2);
    if (Option(OPT_DRAWER_KICK)) kick = mask;
  }
  const u8 port = Param(P_RECEIPT_PORT);
  if (kick == 0 || (port % 10 == 0 && port < NO_REMOTE_PORT)) return;
  const bool bracket = port >= 10 && WM_NetPrintJob.get() == 0;
  if (bracket) NetBufMarker(NET_JOB_OPEN, 0);
  if ((kick & 1) != 0) ExternalDrawer(0);
  if ((kick & 2) != 0) ExternalDrawer(1);
  if (bracket) NetBufMarker(NET_JOB_END, 0);
}

// The steps of the drawer key: the drawer by code or entry; the manager check; the loyalty
// card; the prompted number; the drawer functions; anything else is refused.
void DrawerProcessing() {
  const u16 key = KeyCode.get();
  const bool entry = WM_EntryLen.get() != 0;
  u32 n = key - CODE_DRAWER_BASE;
  if (key == CODE_DRAWER_BASE) {
    const u32 typed = entry ? WM_EntryNumber.get() : ENTRY_NO_NUMBER;
    n = typed == ENTRY_NO_NUMBER ? 0 : typed;
  }
  // A number beyond the file is no drawer (not the drawer of its lowest 8 bits).
  if (n == 0 || n > AM_DrawerCount.get() || n > 0xFF) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  WM_DrawerNo.set(static_cast<u8>(n));
  if (ReadDrawer() == 0 || (WM_DrawerStatus.get() & DRAWER_PROGRAMMED) == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  const u16 fw = WM_DrawerStatus.get();
  if (CheckManager(fw) == 0) return;
  if ((fw & DRAWER_LOYALTY) != 0) {
    ProcessLoyalty();
    return;
  }
  if (key != CODE_DRAWER_BASE && (fw & DRAWER_NUMBER) != 0) {
    if ((fw & DRAWER_OPENS) == 0) {
      number_entry(n);
      return;
    }
    if (entry) {
      KeyCode.set(CODE_NUMBER);
      ProcessFixed();
      KeyCode.set(key);
      if (PendingError(ErrorNumber.get()) != 0) return;
    }
  }
  if ((fw & (DRAWER_OPENS | DRAWER_DECLARE)) != 0) {
    drawer_function(n, fw);
    return;
  }
  ErrorNumber.set(ERR_INVALID_ENTRY);
}

void ProcessLoyalty() {
  if (Param(P_LOYALTY_PORT) == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  if (!sale_open() || WM_EntryLen.get() != 0 || WM_MultiplyCount.get() != 0) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  const u16 code = static_cast<u16>(CODE_DRAWER_BASE + WM_DrawerNo.get());
  if (TBufGetFirstKeycode(code, nullptr, nullptr) != 0) return;  // the card is read already
  if (WM_SaleMode.get() == 0) TransactionSubt(2);
  const Bcd due = LoadBcd(WM_SaleTotal);
  if (BcdIsNegative(due)) return;
  if (NL_Loyalty() == 0) {
    ErrorNumber.set(0);
    return;
  }
  WM_SaleRegs.fill(0);
  StoreBcd(WM_ItemReg0, ONE);
  StoreBcd(WM_ItemAmount, due);
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(static_cast<u16>(PrintersStarted.get() & WM_DrawerRouting.get()));
    const std::string name(WM_DrawerName.text());
    OutPut(nullptr, name.c_str(), &due);
  }
  TBufStore(code, &ONE, &due);
  AddDrawerTotal();
}
