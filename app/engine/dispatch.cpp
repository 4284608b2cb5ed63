// The function-code dispatcher (see dispatch.h): the checks every code passes before its
// handler runs, the table of range owners and the steps after a code.
#include "app/engine/dispatch.h"

#include "app/comm/comm.h"
#include "app/core/datetime.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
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
#include "app/engine/keywork.h"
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

constexpr u8 CUSTOMER_DISPLAY_BUSY = 0x01;  // WM_CustDispFlags bit, set while a key runs
constexpr u8 MENU_KEY = 0x20;               // WM_AsciiMode bit
constexpr u8 RAW_KEY_FIELD_LAST = 169;      // WM_LastRawKey of a key of the key field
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
    {CODE_PLU_BASE, 65535, "PluProcessing", [] { PluProcessing(); }},
    {CODE_DEPT_BASE, CODE_DEPT_LAST, "DeptProcessing", [] { DeptProcessing(); }},
    {CODE_MODI_BASE, CODE_MODI_LAST, "ModiProcessing", [] { ModiProcessing(); }},
    {CODE_SALPER_BASE, CODE_SALPER_LAST, "SalPerProcessing", [] { SalPerProcessing(); }},
    {CODE_CLERK_BASE, CODE_CLERK_LAST, "ClerkProcessing", [] { ClerkProcessing(); }},
    {CODE_GROUP_BASE, CODE_GROUP_LAST, "GroupProcessing", [] { GroupProcessing(); }},
    {CODE_NET_BASE, CODE_NET_LAST, "FTP_Check", [] { FTP_Check(0); }},
    {CODE_WLU_BASE, CODE_WLU_LAST, "WluProcessing", [] { WluProcessing(); }},
    {CODE_MACRO_BASE, CODE_MACRO_LAST, "MacroProcessing", [] { MacroProcessing(); }},
    {CODE_CONDI_BASE, CODE_CONDI_LAST, "CondiProcessing", [] { CondiProcessing(); }},
    {CODE_BALF_BASE, CODE_BALF_LAST, "BalFProcessing", [] { BalFProcessing(); }},
    {CODE_CURR_BASE, CODE_CURR_LAST, "CurrProcessing", [] { CurrProcessing(); }},
    {CODE_CORR_BASE, CODE_CORR_LAST, "CorrProcessing", [] { CorrProcessing(); }},
    {CODE_DISC_BASE, CODE_DISC_LAST, "DiscProcessing", [] { DiscProcessing(0); }},
    {CODE_PORA_BASE, CODE_PORA_LAST, "PoRaProcessing", [] { PoRaProcessing(0); }},
    {CODE_DRAWER_BASE, CODE_DRAWER_LAST, "DrawerProcessing", [] { DrawerProcessing(); }},
    {CODE_TENDER_BASE, CODE_TENDER_LAST, "TenderProcessing", [] { TenderProcessing(); }},
    {CODE_MENU_BASE, CODE_MENU_LAST, "MenuProcessing", [] { MenuProcessing(0); }},
    {CODE_TTYPE_BASE, CODE_TTYPE_LAST, "TTypeProcessing", [] { TTypeProcessing(); }},
    {CODE_LEVEL_BASE, CODE_LEVEL_LAST, "LevelProcessing", [] { LevelProcessing(); }},
    {CODE_ENTER, CODE_ENTER, "SD_Command", storage_command},
    {CODE_SYSTEM_REPORT, CODE_SYSTEM_REPORT, "GetSysReport", [] { GetSysReport(0); }},
    {CODE_SET_DATE, CODE_SET_DATE, "NewTimeDate", [] { NewTimeDate(0); }},
    {CODE_SET_TIME, CODE_SET_TIME, "NewTimeDate", [] { NewTimeDate(1); }},
    {CODE_TYPE, CODE_TYPE, "StartProgramming", [] { StartProgramming(1); }},
    {CODE_DUMP, CODE_DUMP, "ProgramDump", [] { ProgramDump(); }},
};

void trace(const char* owner, u16 code) {
  if (DispatchTrace != nullptr) DispatchTrace(owner, code);
}

// The depth of ProcessKey calls now running (each nested call is one level deeper).
int nesting = 0;
// Key work in progress (KeyWork scopes held: keys being processed, questions waiting).
int key_work = 0;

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
  if (WM_BalState.get() == BAL_STATE_CLERK_ONLY && !in(code, CODE_CLERK_BASE, CODE_CLERK_LAST))
    return true;
  if (WM_ItemRepeat.get() != 0 || WM_KeyShift.get() != 0 || WM_TareSet.get() != 0) {
    bool ok = code == CODE_MULTIPLY || code == CODE_NEW_PRICE || code == CODE_KEY_SHIFT ||
              in(code, CODE_MENU_BASE, CODE_MENU_LAST) ||
              in(code, CODE_MACRO_BASE, CODE_MACRO_LAST) || code >= CODE_MODI_BASE;
    if (!ok) return true;
  }
  if (WM_CorrMode.get() != 0) {
    bool ok = code == CODE_MULTIPLY || code == CODE_NEW_PRICE || code == CODE_KEY_SHIFT ||
              in(code, CODE_KB_LEVEL_BY_ENTRY, CODE_PRICE_LEVEL_LAST) ||
              in(code, CODE_TAX_SHIFT_BY_ENTRY, CODE_TAX_SHIFT_LAST) ||
              in(code, CODE_TARE_BY_ENTRY, CODE_TARE_LAST) || code == CODE_TIME_OUT ||
              in(code, CODE_MENU_BASE, CODE_MENU_LAST) ||
              in(code, CODE_TENDER_BASE, CODE_TENDER_LAST) ||
              in(code, CODE_CURR_BASE, CODE_CURR_LAST) ||
              in(code, CODE_BALF_BASE, CODE_BALF_LAST) || code >= CODE_MODI_BASE;
    if (!ok) return true;
  }
  return false;
}

// The bytes that a currency key and a marked closing key leave for the next code.
void clear_survival_bytes(u16 code) {
  bool keep_both = code == CODE_MULTIPLY || in(code, CODE_TENDER_BASE, CODE_TENDER_LAST) ||
                   in(code, CODE_MACRO_BASE, CODE_MACRO_LAST);
  if (!(keep_both || in(code, CODE_PORA_BASE, CODE_PORA_LAST) ||
        in(code, CODE_CORR_BASE, CODE_CORR_LAST)))
    WM_ForeignCurr.set(0);
  if (!(keep_both || in(code, CODE_DISC_BASE, CODE_DISC_LAST))) WM_TenderKeep.set(0);
}

void after_steps() {
  ClearEntry();
  CrtStatus();
  u16 code = KeyCode.get();
  if (ErrorNumber.get() == 0 && (code > CODE_CHAR_LAST || code == CODE_SUBTOTAL)) POS_Subtotal();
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
    if (Param(P_ERROR_CLEAR_TIME) != 0 || MenuMode == LIST_LOCK_MODES) {
      CheckEntry(CODE_CLEAR);
      if (code == CODE_CLEAR) return;
    } else if (code != CODE_CLEAR) {
      ErrorNumber.set(static_cast<u16>(ErrorNumber.get() & ~ERROR_SHOWN));
      return;
    }
  }
  bool plu_with_entry = code == CODE_PLU_BASE && WM_EntryLen.get() != 0 &&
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
  if (GetEntry() == 0 && !(in(code, CODE_DRAWER_BASE, CODE_DRAWER_LAST) ||
                           in(code, CODE_PORA_FIRST, CODE_PORA_LAST))) {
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
      if (in(code, CODE_MACRO_BASE,
             CODE_MACRO_LAST)) {  // the macro's own steps run their after-steps
        trace(owner->owner, code);
        owner->run();
        return;
      }
      if (in(code, CODE_TENDER_BASE, CODE_TENDER_LAST) ||
          in(code, CODE_BALF_BASE, CODE_BALF_LAST)) {
        if (CheckSeatInvoice() == 0) {
          trace(owner->owner, code);
          owner->run();
          if (in(code, CODE_BALF_BASE, CODE_BALF_LAST) && (WM_AsciiMode.get() & MENU_KEY) != 0)
            return;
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

KeyWork::KeyWork() {
  ++key_work;
}
KeyWork::~KeyWork() {
  --key_work;
}
bool KeyWorkUnderWay() {
  return key_work > 0;
}

const RangeOwner* FindRangeOwner(u16 code) {
  for (const RangeOwner& r : kOwners)
    if (code >= r.first && code <= r.last) return &r;
  return nullptr;
}

int CheckAllowed(u16 code) {
  if (code == CODE_SUBTOTAL || in(code, CODE_TENDER_BASE, CODE_TENDER_LAST) ||
      in(code, CODE_BALF_BASE, CODE_BALF_LAST))
    return 1;
  if (!in(code, CODE_CORR_BASE, CODE_CORR_LAST)) return 0;
  u32 n = code - CODE_CORR_BASE;
  if (code == CODE_CORR_BASE) {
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
  KeyWork work;
  process(KeyCode.get());
}
