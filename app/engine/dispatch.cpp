// The function-code dispatcher (see dispatch.h): the checks every code passes before its
// handler runs, the table of range owners and the steps after a code.
#include "app/engine/dispatch.h"

#include "app/comm/comm.h"
#include "app/core/datetime.h"
#include "app/core/jh_pos.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/usb.h"
#include "app/core/wm.h"
#include "app/engine/condiment.h"
#include "app/engine/correction.h"
#include "app/engine/depart.h"
#include "app/engine/discount.h"
#include "app/engine/error.h"
#include "app/engine/fixed.h"
#include "app/engine/group.h"
#include "app/engine/keyboard.h"
#include "app/engine/macro.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/screen.h"
#include "app/reports/reports.h"

void (*DispatchTrace)(const char* owner, u16 code) = nullptr;

namespace {

constexpr u16 MENU_MODE_ERROR_CLEARS = 17;  // the lock-mode list: any key clears an error
constexpr u8 CUSTOMER_DISPLAY_BUSY = 0x01;  // WM_CustDispFlags bit, set while a key runs
constexpr u8 MENU_KEY = 0x20;               // WM_AsciiMode bit
constexpr u16 CODE_CLEAR = 1, CODE_MULTIPLY = 2, CODE_FEED_RECEIPT = 15, CODE_FEED_JOURNAL = 16,
              CODE_PRICE = 25, CODE_SUBTOTAL = 28, CODE_KEY_SHIFT = 30, CODE_PLU = 10000;
constexpr u8 RAW_KEY_FIELD_LAST = 169;  // WM_LastRawKey of a key of the key field
constexpr u8 BAL_STATE_CLERK_ONLY = 7;
constexpr u16 CRT_PROGRAMMING = 4, CRT_REDRAW = 2;
constexpr u16 CORR_TYPE_ALLOWED = 3;  // low nibble of the correction's type word

bool in(u16 code, u16 first, u16 last) {
  return code >= first && code <= last;
}

// The storage command (code 13): the SD card first, then the USB stick, then FTP.
void storage_command() {
  if (SD_Command(0) != 0) return;
  if (USB_Command(0) != 0) return;
  FTP_Check(0);
}

// Every range, tested from the top (the first that holds a code owns it).
constexpr RangeOwner kOwners[] = {
    {10000, 65535, "PluProcessing", [] { PluProcessing(); }},
    {5000, 9999, "DeptProcessing", [] { DeptProcessing(); }},
    {4000, 4999, "ModiProcessing", [] { ModiProcessing(); }},
    {3000, 3999, "SalPerProcessing", [] { SalPerProcessing(); }},
    {2000, 2999, "ClerkProcessing", [] { ClerkProcessing(); }},
    {1900, 1999, "GroupProcessing", [] { GroupProcessing(); }},
    {1700, 1899, "FTP_Check", [] { FTP_Check(0); }},
    {1600, 1699, "WluProcessing", [] { WluProcessing(); }},
    {1500, 1599, "MacroProcessing", [] { MacroProcessing(); }},
    {1400, 1499, "CondiProcessing", [] { CondiProcessing(); }},
    {1300, 1399, "BalFProcessing", [] { BalFProcessing(); }},
    {1200, 1299, "CurrProcessing", [] { CurrProcessing(); }},
    {1100, 1199, "CorrProcessing", [] { CorrProcessing(); }},
    {1000, 1099, "DiscProcessing", [] { DiscProcessing(0); }},
    {900, 999, "PoRaProcessing", [] { PoRaProcessing(0); }},
    {800, 899, "DrawerProcessing", [] { DrawerProcessing(); }},
    {700, 799, "TenderProcessing", [] { TenderProcessing(); }},
    {600, 699, "MenuProcessing", [] { MenuProcessing(0); }},
    {400, 599, "TTypeProcessing", [] { TTypeProcessing(); }},
    {300, 399, "LevelProcessing", [] { LevelProcessing(); }},
    {13, 13, "SD_Command", storage_command},
    {14, 14, "GetSysReport", [] { GetSysReport(0); }},
    {8, 8, "NewTimeDate", [] { NewTimeDate(0); }},
    {9, 9, "NewTimeDate", [] { NewTimeDate(1); }},
    {19, 19, "StartProgramming", [] { StartProgramming(1); }},
    {20, 20, "ProgramDump", [] { ProgramDump(); }},
};

void trace(const char* owner, u16 code) {
  if (DispatchTrace != nullptr) DispatchTrace(owner, code);
}

// The depth of ProcessKey calls now running (each nested call is one level deeper).
int nesting = 0;

class Nesting {
 public:
  Nesting() { ++nesting; }
  ~Nesting() { --nesting; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
};

void clear_bit(u8 bits) {
  WM_CustDispFlags.set(static_cast<u8>(WM_CustDispFlags.get() & ~bits));
}

// Codes the guest-check, repeat, shift, tare and correction states refuse (error 1).
bool refused_by_state(u16 code) {
  if (WM_BalState.get() == BAL_STATE_CLERK_ONLY && !in(code, 2000, 2999)) return true;
  if (WM_ItemRepeat.get() != 0 || WM_KeyShift.get() != 0 || WM_TareSet.get() != 0) {
    bool ok = code == CODE_MULTIPLY || code == CODE_PRICE || code == CODE_KEY_SHIFT ||
              in(code, 600, 699) || in(code, 1500, 1599) || code >= 4000;
    if (!ok) return true;
  }
  if (WM_CorrMode.get() != 0) {
    bool ok = code == CODE_MULTIPLY || code == CODE_PRICE || code == CODE_KEY_SHIFT ||
              in(code, 260, 272) || in(code, 275, 279) || in(code, 282, 292) || code == 297 ||
              in(code, 600, 699) || in(code, 700, 799) || in(code, 1200, 1299) ||
              in(code, 1300, 1399) || code >= 4000;
    if (!ok) return true;
  }
  return false;
}

// The bytes that a currency key and a marked closing key leave for the next code.
void clear_survival_bytes(u16 code) {
  bool keep_both = code == CODE_MULTIPLY || in(code, 700, 799) || in(code, 1500, 1599);
  if (!(keep_both || in(code, 900, 999) || in(code, 1100, 1199))) WM_ForeignCurr.set(0);
  if (!(keep_both || in(code, 1000, 1099))) WM_TenderKeep.set(0);
}

void after_steps() {
  ClearEntry();
  CrtStatus();
  u16 code = KeyCode.get();
  if (ErrorNumber.get() == 0 && (code > 255 || code == CODE_SUBTOTAL)) POS_Subtotal();
  clear_bit(CUSTOMER_DISPLAY_BUSY);
  JLiteScreen();
}

// The checks, the owner and the after-steps of a code that the nesting guard let through
// (see ProcessKey).
void process(u16 code) {
  if (code == 0) return;
  if (Option(OPT_KEYPAD_SHIFT_RESET) && (KeyPadDown & KEYPAD_SHIFT) != 0) {
    KeyPadDown = static_cast<u16>(KeyPadDown & ~KEYPAD_SHIFT);
    if (Option(OPT_ON_SCREEN_KEYBOARD)) POS_qwerty(3, 0);
  }
  clear_bit(CUSTOMER_DISPLAY_BUSY);
  if (code == CODE_FEED_RECEIPT || code == CODE_FEED_JOURNAL) {
    trace("ProcessFixed", code);
    ProcessFixed();
    ReleaseKey();
    return;
  }
  if (ErrorNumber.get() != 0) {
    if (Param(P_ERROR_CLEAR_TIME) != 0 || MenuMode == MENU_MODE_ERROR_CLEARS) {
      CheckEntry(CODE_CLEAR);
      if (code == CODE_CLEAR) return;
    } else if (code != CODE_CLEAR) {
      ErrorNumber.set(static_cast<u16>(ErrorNumber.get() & ~ERROR_SHOWN));
      return;
    }
  }
  bool plu_with_entry = code == CODE_PLU && WM_EntryLen.get() != 0 &&
                        WM_LastRawKey.get() <= RAW_KEY_FIELD_LAST &&
                        !(Option(OPT_TEXT_ENTRY_KEYS) && (WM_AsciiMode.get() & MENU_KEY) != 0);
  if (!plu_with_entry && CrtCheck(code) != 0) {
    if (!Option(OPT_CONDIMENT_ERROR_KEEPS_KEY) ||
        PendingError(ErrorNumber.get()) != ERR_SELECT_CONDIMENT)
      return;
    if (code == CODE_CLEAR && WM_PrevKeyCode.get() == CODE_CLEAR && WM_CondiStep.get() > 1)
      WM_CondiState.set(0);
    else
      WM_PrevKeyCode.set(code);
    return;
  }
  if (CheckEntry(code) != 0) return;
  if (CheckCondiments(6) != 0) return;
  if (GetEntry() == 0 && !(in(code, 800, 899) || in(code, 901, 999))) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return;
  }
  bool cleared = false;
  if (WM_TransState.get() == 0) {
    if (CheckProgramming() != 0) return;
  } else if (WM_CrtMode.get() == CRT_PROGRAMMING) {
    if (CheckProgramming() != 0) return;
    WM_CrtMode.set(CRT_REDRAW);
    WM_ProgNumber.set(0);
    KeyCode.set(0);
    CrtTransaction(0);
    cleared = true;
  } else if (!(WM_TBufCount.get() <= TBUF_CLOSING_ONLY && CheckEJournal(3) != 0)) {
    if (CheckAllowed(code) == 0) {
      if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_TBUF_FULL);
      return;
    }
    ErrorNumber.set(0);
  }
  if (!cleared) {
    if (refused_by_state(code)) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return;
    }
    clear_survival_bytes(code);
    if (const RangeOwner* owner = FindRangeOwner(code); owner != nullptr) {
      if (in(code, 1500, 1599)) {  // the macro's own steps run their after-steps
        trace(owner->owner, code);
        owner->run();
        return;
      }
      if (in(code, 700, 799) || in(code, 1300, 1399)) {
        if (CheckSeatInvoice() == 0) {
          trace(owner->owner, code);
          owner->run();
          if (in(code, 1300, 1399) && (WM_AsciiMode.get() & MENU_KEY) != 0) return;
        } else {
          trace("CheckSeatInvoice", code);
        }
      } else {
        trace(owner->owner, code);
        owner->run();
      }
    } else {
      trace("ProcessFixed", code);
      if (ProcessFixed() == 0) {  // not handled: the entry stays for the next key
        CrtStatus();
        return;
      }
    }
  }
  after_steps();
}

}  // namespace

const RangeOwner* FindRangeOwner(u16 code) {
  for (const RangeOwner& r : kOwners)
    if (code >= r.first && code <= r.last) return &r;
  return nullptr;
}

int CheckAllowed(u16 code) {
  if (code == CODE_SUBTOTAL || in(code, 700, 799) || in(code, 1300, 1399)) return 1;
  if (!in(code, 1100, 1199)) return 0;
  u32 n = code - 1100;
  if (code == 1100) {
    u32 entry = WM_EntryNumber.get();
    n = WM_EntryLen.get() != 0 && entry != ENTRY_NO_NUMBER ? entry : 0;
  }
  if (n > 255) return 0;
  WM_CorrNo.set(static_cast<u8>(n));
  if (ReadCorr() == 0) return 0;
  return (WM_CorrType.get() & 0x0F) == CORR_TYPE_ALLOWED ? 1 : 0;
}

// Order of the checks: code 0 does nothing; the keypad's shift is reset; paper feed runs
// before every other check; a pending error lets only CLEAR through (with P162 every key
// clears it first); the screen lists, the entry keys and the condiment prompts may take the
// key; the entry must be acceptable (an over-long entry in lock R or M only lets drawer and
// paid-out keys through); programming may take it; in a sale a nearly full buffer (more than
// 734 records) or a full journal lets only CheckAllowed codes through (error 7); the balance,
// repeat, shift, tare and correction states refuse what they do not allow (error 1); then
// the owner of the range runs and the after-steps follow (entry cleared, status line,
// subtotal field). A macro key leaves the after-steps to its steps; a fixed key that is not
// handled keeps the entry.
void ProcessKey() {
  if (nesting >= MAX_KEY_NESTING) {
    // Only a macro that presses itself (directly or through others) nests this deep.
    if (ErrorNumber.get() == 0) ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  Nesting guard;
  process(KeyCode.get());
}
