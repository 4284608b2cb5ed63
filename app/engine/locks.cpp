// Mode locks and clerk locks (see locks.h): the main-loop step that reads both locks, the
// soft lock and its multiply-key sequence, the lock-mode menu, the clerk key lock, the
// iButton reader and the closing of a sale before a clerk change.
#include "app/engine/locks.h"

#include <cstring>
#include <string>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/guest/guest.h"
#include "app/output/crt.h"
#include "app/output/keypad.h"
#include "app/output/message.h"
#include "app/output/screen.h"

namespace {

constexpr int CAP_LOCK_FIRST = 17;  // "-- R --" .. "-- P --"
constexpr int CAP_SERVICE = 125;    // the name of the service-centre entry
constexpr const char* SERVICE_DEFAULT = "Service Center";
constexpr u16 SEL_OPERATOR = 1;
constexpr int SELECT_SERVICE = 6, SELECT_POWER_OFF = 7;
constexpr int EXIT_SERVICE_CENTRE = 90;
constexpr u16 IBUTTON_POLL_MS = 200;
constexpr u16 IBUTTON_NONE = 0xFFFF;
constexpr u8 IBUTTON_FAMILY_6 = 6;
constexpr int CLERK_PROGRAM = 22;
constexpr u8 BAL_STATE_HANDOVER = 7, BAL_STATE_SPLIT_A = 4, BAL_STATE_SPLIT_B = 5,
             BAL_STATE_TENDER = 9;
constexpr u8 CLOSING_MARK = 1;  // WM_TenderKeep: the tender closes for a clerk change

// The modes in the order of the soft lock and of the menu's selections 1-5.
constexpr u8 kModes[] = {LOCK_R, LOCK_X, LOCK_Z, LOCK_M, LOCK_P};
constexpr int MODES = 5;

// The index of a mode in kModes, -1 for L and positions that are no lock.
int mode_index(u8 position) {
  for (int i = 0; i < MODES; ++i)
    if (kModes[i] == position) return i;
  return -1;
}

bool is_lock(u8 position) {
  return position == LOCK_L || mode_index(position) >= 0;
}

bool sale_open() {
  return WM_TransState.get() != 0;
}

// Whether a clerk of this status may choose the mode (bits 14 and 15 of the status word).
bool mode_allowed(u16 status, u8 mode) {
  const bool r_x = (status & CLERK_MODES_R_X) != 0, below_p = (status & CLERK_MODES_BELOW_P) != 0;
  if (r_x && below_p) return mode == LOCK_R;
  if (r_x) return mode == LOCK_R || mode == LOCK_X;
  if (below_p) return mode != LOCK_P;
  return true;
}

// The hardware lock's reading that gives `mode`: with option 185 the lock's R and X read the
// other way round (ReadCentralLock), so a mode chosen on the register is kept in the form
// that reads back as that mode.
u8 raw_position(u8 mode) {
  if (!Option(OPT_SWAP_R_X)) return mode;
  if (mode == LOCK_R) return LOCK_X;
  if (mode == LOCK_X) return LOCK_R;
  return mode;
}

// Closes the screen lists and leaves programming, as every change of mode or clerk does.
void leave_lists_and_programming() {
  WM_InputMode.set(0);
  CrtCheck(0);
  ExitProgramming();
}

void run_key(u16 code) {
  KeyCode.set(code);
  ProcessKey();
}

// The confirmation of the service-centre and power-off selections (the yes key, code 13).
bool confirmed(const std::string& text) {
  if (Option(OPT_MESSAGE_WINDOW)) {
    POS_WinMessage(3, nullptr, text.c_str());
    return WaitConfirmation(0, CODE_ENTER, nullptr, nullptr) != 0;
  }
  return WaitConfirmation(0, CODE_ENTER, text.c_str(), nullptr) != 0;
}

// The checks of the selections that end the program: a clerk, the rights for it, no sale.
bool may_end_program() {
  if (ReadClerk() == 0) {
    ErrorNumber.set(ERR_SELECT_CLERK);
    return false;
  }
  if ((WM_ClerkStatus.get() & CLERK_MODES_BELOW_P) != 0) {
    ErrorNumber.set(ERR_NOT_AUTHORIZED);
    return false;
  }
  if (sale_open()) {
    ErrorNumber.set(ERR_STILL_IN_TRANS);
    return false;
  }
  return true;
}

// The clerk of an iButton key (8 bytes: family, 6 bytes of serial, check byte): the clerk
// number in the low half of the second byte, or with iButton identities the clerk whose
// record holds the key's serial (its first four bytes, low byte first). 0 for none.
u16 ibutton_clerk(const u8* key) {
  if ((AM_ClerkOption.get() & CLERK_OPT_SECRET) == 0) return static_cast<u16>((key[1] & 0x0F) + 1);
  const u32 id = LoadLe<u32>(key + 1);
  if (ReadClerk() != 0 && WM_ClerkSecret.get() == id) return WM_ClerkNo.get();
  return FindClerk(id);
}

// The sign-off of the clerk code 2000 with the entry "0".
void sign_off_by_key() {
  ClearEntry();
  KeyToE_Buf('0');
  run_key(CODE_CLERK_BASE);
}

}  // namespace

int EntryIsServiceCode() {
  if (WM_EntryLen.get() != SERVICE_ACCESS_DIGITS || WM_EntryAlpha.get() != 0 ||
      WM_EntryDecimals.get() != 0)
    return 0;
  GetEntry();
  return WM_EntryNumber.get() == SERVICE_ACCESS_CODE ? 1 : 0;
}

void ChooseMode(u8 mode) {
  CurrentLock = raw_position(mode);
  ProcessCentralLock(mode);
  // A lock left on L while the register stays in another mode would ask for L again on
  // every pass, leaving programming and closing the lists each time.
  if (mode == LOCK_L && LockPosition.get() != LOCK_L)
    CurrentLock = raw_position(LockPosition.get());
}

void TurnClerkLock(u8 clerk) {
  ClerkLockPosition = clerk;
  ProcessClerkLock(clerk);
}

void SetLocksBack(u8 mode, u8 clerk) {
  LockPosition.set(mode);
  CurrentLock = raw_position(mode);
  ClerkLockPosition = clerk;
  WM_ClerkSignOn.set(clerk);
}

void CheckLocks() {
  const u8 position =
      Option(OPT_SOFT_MODE_LOCK) ? ChangeSoftLock(0, LockPosition.get()) : ReadCentralLock();
  ProcessCentralLock(position);
  if (!Option(OPT_IBUTTON) && !Option(OPT_IBUTTON_STAYS))
    ProcessClerkLock(ReadClerkLock());
  else
    CheckIButton();
}

void ProcessCentralLock(u8 position) {
  const u8 old = LockPosition.get();
  if (position == old) return;
  leave_lists_and_programming();
  if (position == LOCK_L) {
    // The lock goes to L only from the sales mode; turned there from any other mode the
    // register stays in that mode.
    const u8 from = Option(OPT_SWAP_R_X) ? LOCK_X : LOCK_R;
    if (old == from) {
      DisplayOff();
      LockPosition.set(LOCK_L);
    }
    return;
  }
  LockPosition.set(position);
  auto redraws = [](u8 p) { return p == LOCK_P || p == LOCK_X || p == LOCK_Z; };
  if (Option(OPT_CLERK_KEYS_CLEARED) && (redraws(position) || redraws(old))) ReDrawKey();
  if (old == LOCK_L || !is_lock(old)) DisplayOn();
  DisplayLock();
  JLiteScreen();
}

void DisplayLock() {
  const int k = mode_index(LockPosition.get());
  if (k < 0) return;
  ClearEntry();
  WM_MultiplyCount.set(0);
  {
    PrinterSelectionGuard keep;
    PrinterSelection.set(SEL_OPERATOR);
    OutPutStr(std::string(TmCaption(CAP_LOCK_FIRST + k)).c_str());
  }
  CrtStatus();
}

u8 ChangeSoftLock(int step, u8 position) {
  u8 next = position;
  if (step != 0) {
    const int k = mode_index(position);
    // P steps on to L, which the soft lock never takes: R.
    next = k >= 0 && k + 1 < MODES ? kModes[k + 1] : LOCK_R;
  } else {
    if (position == LOCK_R) return LOCK_R;
    if (position == LOCK_L) {
      next = LOCK_R;
    } else if (!is_lock(position)) {
      LockPosition.set(LOCK_R);
      DisplayLock();
      return LOCK_R;
    }
  }
  if (ReadClerk() == 0) return next == LOCK_P ? LOCK_P : LOCK_R;
  if (step != 0 && !mode_allowed(WM_ClerkStatus.get(), next)) return LOCK_R;
  return next;
}

int CheckSoftLock() {
  if (ChangeLockMode(0) != 0) return 1;
  if (!Option(OPT_SOFT_MODE_LOCK)) return 0;
  if (KeyCode.get() == CODE_MULTIPLY) {
    const u8 factors = WM_MultiplyCount.get();
    if (factors == 1 && BcdCheckZero(LoadBcd(WM_ItemQtyBcd)) != 0 && EntryIsServiceCode() != 0) {
      ChooseMode(LOCK_P);
      return 1;
    }
    if (WM_EntryLen.get() != 0 || factors != 0 || WM_ProgNumber.get() != 0) return 0;
    // After an item of a sale the key may be the item's repeat instead.
    if ((sale_open() && Option(OPT_KEEP_REPEAT_LEVEL) && WM_PrevKeyCode.get() >= CODE_DEPT_BASE) ||
        WM_CondiState.get() != 0)
      return 0;
    if (WM_PrevKeyCode.get() == CODE_MULTIPLY)
      ProcessCentralLock(ChangeSoftLock(1, LockPosition.get()));
    else
      DisplayLock();
    return 1;
  }
  if (LockPosition.get() == LOCK_L) {
    // In L every key only prepares the multiply key's step to R.
    KeyCode.set(CODE_MULTIPLY);
    return 1;
  }
  return 0;
}

int ChangeLockMode(int selection) {
  if (selection == 0) {
    if (KeyCode.get() != CODE_LOCK_MENU) return 0;
    CrtCheck(0);
    ExitProgramming();
    if (TmCaption(CAP_SERVICE).empty()) {
      u8* rec = TmRecord(TextKind::Caption, CAP_SERVICE);
      if (rec != nullptr)
        std::strncpy(reinterpret_cast<char*>(rec), SERVICE_DEFAULT,
                     TmRecordSize(TextKind::Caption) - 1);
    }
    if (WM_EntryLen.get() == 0) {
      KeyCode.set(LIST_LOCK_MODES);
      CrtSelection(0, LIST_LOCK_MODES);
      return 1;
    }
    if (EntryIsServiceCode() != 0) {
      if (LockPosition.get() == LOCK_P) HW_Exit();
      ClearEntry();
      ChooseMode(LOCK_P);
      return 1;
    }
    GetEntry();
    const u32 n = WM_EntryNumber.get();
    if (WM_EntryLen.get() != 1 || n < 1 || n > SELECT_POWER_OFF) {
      ErrorNumber.set(ERR_INVALID_ENTRY);
      return 1;
    }
    ClearEntry();
    selection = static_cast<int>(n);
  }
  if (selection >= 1 && selection <= MODES) {
    if (ReadClerk() == 0) {
      ErrorNumber.set(ERR_SELECT_CLERK);
      return 1;
    }
    const u8 mode = kModes[selection - 1];
    if (!mode_allowed(WM_ClerkStatus.get(), mode)) {
      ErrorNumber.set(ERR_NOT_AUTHORIZED);
      return 1;
    }
    ChooseMode(mode);
    return 1;
  }
  if (selection != SELECT_SERVICE && selection != SELECT_POWER_OFF) {
    ErrorNumber.set(ERR_INVALID_ENTRY);
    return 1;
  }
  if (!may_end_program()) return 1;
  const std::string text = selection == SELECT_SERVICE ? std::string(TmCaption(CAP_SERVICE))
                                                       : std::string(TmMessage(MSG_POWER_OFF));
  if (!confirmed(text)) return 1;
  if (selection == SELECT_SERVICE) HW_Exit_Set_Code(EXIT_SERVICE_CENTRE);
  HW_Exit();
}

void ProcessClerkLock(u16 clerk) {
  if (clerk == WM_ClerkSignOn.get()) return;
  if (WM_BalState.get() == BAL_STATE_HANDOVER) {
    // Handing guest checks over: the key names the clerk who takes them.
    WM_ClerkSignOn.set(clerk);
    if (clerk != 0) run_key(static_cast<u16>(CODE_CLERK_BASE + clerk));
    return;
  }
  leave_lists_and_programming();
  run_key(CODE_CLEAR);
  WM_ClerkSignOn.set(clerk);
  if (clerk != 0) {
    run_key(static_cast<u16>(CODE_CLERK_BASE + clerk));
    return;
  }
  const bool interrupt = AM_ClerkIntSlots.get() != 0;
  if (sale_open()) {
    if (interrupt)
      WM_ClerkIntRequest.set(1);
    else if (Option(OPT_CLOSE_ON_CLERK_KEY))
      CloseTransaction(1);
  } else if (Option(OPT_CLERK_SIGN_OFF) || interrupt) {
    sign_off_by_key();
  }
  if (Option(OPT_LOCK_R_WITHOUT_CLERK)) ChooseMode(LOCK_R);
}

void CheckIButton() {
  if (TimerCheck(WM_StartTick.get()) < IBUTTON_POLL_MS) return;
  WM_StartTick.set(TimerRead());
  const bool identities = (AM_ClerkOption.get() & CLERK_OPT_SECRET) != 0;
  const bool editing = WM_ProgNumber.get() == CLERK_PROGRAM;
  u8 key[8] = {};
  if (IButtonRead(key) == 0) {
    if (WM_IButtonClerk.get() == IBUTTON_NONE)
      WM_IButtonClerk.set(0);
    else if (WM_ClerkSignOn.get() != 0)
      WM_IButtonClerk.set(WM_ClerkSignOn.get());
    if (Option(OPT_IBUTTON_STAYS))
      WM_ClerkSignOn.set(0);
    else if (!(editing && identities))
      ProcessClerkLock(0);
    return;
  }
  if (editing) {
    // The clerk editor takes the key as the identity of the clerk it shows.
    if (identities) WM_ClerkSecret.set(LoadLe<u32>(key + 1));
    return;
  }
  const u16 clerk = ibutton_clerk(key);
  if (clerk == 0 && identities && key[0] == IBUTTON_FAMILY_6 && Option(OPT_IBUTTON_FAMILY_6)) {
    HW_IButton_06(LoadLe<u32>(key + 1));
    return;
  }
  if (clerk != WM_ClerkSignOn.get() && sale_open() && Option(OPT_CLOSE_ON_CLERK_KEY) &&
      WM_BalState.get() != BAL_STATE_HANDOVER)
    CloseTransaction(0);
  if (clerk == 0) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return;
  }
  ProcessClerkLock(clerk);
}

void CloseTransaction(int how) {
  if (how == 0 || how == 2) run_key(CODE_CLEAR);
  const u16 kind = WM_TicketBalKind.get();
  u16 key = CODE_TENDER_FIRST;
  auto tender = [&] {
    key = CODE_TENDER_FIRST;
    if (Option(OPT_CLOSING_KEY_MARKED)) WM_TenderKeep.set(CLOSING_MARK);
  };
  if (kind == TREC_TABLE || kind == TREC_ROOM_CHECK || kind == TREC_ACCOUNT) {
    key = static_cast<u16>(CODE_BALF_BASE + (kind - TREC_TABLE) + 1);
  } else {
    if (how == 2 && AM_ClerkIntSlots.get() != 0 && ClerkIntCmd(1, WM_ClerkNo.get()) != 0) return;
    tender();
  }
  if (kind != 0) {
    const u8 state = WM_BalState.get();
    if (state == BAL_STATE_SPLIT_A || state == BAL_STATE_SPLIT_B) {
      WM_BalKind.set(kind);
      WM_BalTotNo.set(WM_TicketBalNo.get());
      if (ReadBalTot(1) != 0) {
        const Bcd number = LoadBcd(WM_BalNumber);
        StoreBcd(WM_ItemQtyBcd, number);
        WM_Factors.set(0, number);
        WM_MultiplyCount.set(1);
        CrtCheckEntry();
      }
    } else if (state == BAL_STATE_TENDER) {
      tender();
    }
  }
  run_key(key);
}
