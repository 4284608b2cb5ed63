// Mode locks and clerk locks in-process: the lock-mode menu by the clerk's mode rights, the
// selections that end the program, the soft lock's steps and service code, the hardware
// lock (L only from R), the clerk key lock fed by the iButton reader, and the keys that
// close a sale before a clerk change.
#include "app/engine/locks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/defaults.h"
#include "app/core/jh_pos.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/clerk.h"
#include "app/output/screen.h"
#include "tests/support/sale.h"

namespace {

constexpr u16 CLEAR = 1, MULTIPLY = 2, LOCK_MODE = 10, YES = 13;
constexpr u16 BELOW_P = CLERK_MODES_BELOW_P, R_AND_X = CLERK_MODES_R_X;

std::vector<u16> pressed;  // the codes the dispatcher handed to an owner
std::vector<u8> marks;     // the closing mark (WM_TenderKeep) as each owner found it

// Factory memories with the factory clerk file, clerk 1 signed on, the lock in R and the
// manual clock standing still.
class Locks : public SaleMemories {
 protected:
  void SetUp() override {
    ClockManual(1709647629, 0);
    SaleMemories::SetUp();
    AM_ClerkCount.set(LoadLe<u16>(DefApp + AM_DESC_CLERKS));
    InitClerk();
    WM_ClerkNo.set(1);
    WM_ClerkSigned.set(1);
    CurrentLock = LOCK_R;
    ClerkLockPosition = 0;
    pressed.clear();
    DispatchTrace = [](const char*, u16 code) {
      pressed.push_back(code);
      marks.push_back(WM_TenderKeep.get());
    };
  }
  void TearDown() override {
    DispatchTrace = nullptr;
    ClerkLockPosition = 0;
    ClockReal();
    SaleMemories::TearDown();
  }
  static void Options(std::initializer_list<int> options) {
    for (int n : options) SetOption(n, true);
  }
  // The mode rights (status bits 14 and 15) of clerk n.
  static void Rights(u16 n, u16 bits) {
    const u16 current = WM_ClerkNo.get();
    WM_ClerkNo.set(n);
    ASSERT_NE(ReadClerk(), 0);
    WM_ClerkStatus.set(static_cast<u16>((WM_ClerkStatus.get() & 0x3FFF) | bits));
    WriteClerk();
    WM_ClerkNo.set(current);
  }
  // One key as the keyboard poll hands it on: the soft lock and the lock-mode menu first.
  static void Key(u16 code) {
    WM_PrevKeyCode.set(KeyCode.get());
    KeyCode.set(code);
    if (CheckSoftLock() == 0) ProcessKey();
  }
  static void Type(const std::string& typed) {
    for (char c : typed) Key(static_cast<u8>(c));
  }
  // The error pending (without its shown bit), then CLEAR.
  static u16 Error() {
    const u16 e = PendingError(ErrorNumber.get());
    Key(CLEAR);
    return e;
  }
  // A main-loop pass's lock step after the iButton reader's 200 ms.
  static void Pass() {
    ClockAdvance(250);
    CheckLocks();
  }
};

char letter(u8 mode) {
  switch (mode) {
    case LOCK_R:
      return 'R';
    case LOCK_X:
      return 'X';
    case LOCK_Z:
      return 'Z';
    case LOCK_M:
      return 'M';
    case LOCK_P:
      return 'P';
    case LOCK_L:
      return 'L';
    default:
      return '?';
  }
}

// Selections 1-5 of the lock-mode key (the entry, then code 10) choose R, X, Z, M and P as
// the clerk's mode rights allow ("-": error 48, the mode stays R); without a clerk every
// selection is error 13; an entry that is no selection is error 1.
TEST_F(Locks, TheMenuChoosesTheModesTheClerkMay) {
  struct Case {
    const char* rights;
    u16 bits;
    const char* modes;
  } cases[] = {
      {"every mode", 0, "RXZMP"},
      {"every mode but P", BELOW_P, "RXZM-"},
      {"R and X", R_AND_X, "RX---"},
      {"R only", BELOW_P | R_AND_X, "R----"},
  };
  for (const Case& c : cases) {
    Rights(1, c.bits);
    std::string got;
    for (int s = 1; s <= 5; ++s) {
      CurrentLock = LOCK_R;
      ProcessCentralLock(LOCK_R);
      Type(std::to_string(s));
      Key(LOCK_MODE);
      CheckLocks();
      const u16 e = Error();
      got += e == ERR_NOT_AUTHORIZED && LockPosition.get() == LOCK_R ? '-'
             : e == 0                                                ? letter(LockPosition.get())
                                                                     : '?';
    }
    EXPECT_EQ(got, c.modes) << c.rights;
  }
  ProcessCentralLock(LOCK_R);
  Type("8");
  Key(LOCK_MODE);
  EXPECT_EQ(Error(), ERR_INVALID_ENTRY);
  WM_ClerkNo.set(0);
  Type("3");
  Key(LOCK_MODE);
  EXPECT_EQ(Error(), ERR_SELECT_CLERK);
  EXPECT_EQ(LockPosition.get(), LOCK_R);
}

// The service centre (6) and power off (7) need a clerk (13) who may choose P (48), no open
// sale (8) and the yes key: CLEAR instead cancels, and the register goes on as it was.
TEST_F(Locks, TheSelectionsThatEndTheProgramAreChecked) {
  struct Case {
    const char* name;
    int selection;
    u16 clerk, bits;
    bool sale;
    u16 error;
  } cases[] = {
      {"service centre, no clerk", 6, 0, 0, false, ERR_SELECT_CLERK},
      {"power off, no clerk", 7, 0, 0, false, ERR_SELECT_CLERK},
      {"service centre, not below P", 6, 1, BELOW_P, false, ERR_NOT_AUTHORIZED},
      {"power off, not below P", 7, 1, BELOW_P, false, ERR_NOT_AUTHORIZED},
      {"service centre in a sale", 6, 1, 0, true, ERR_STILL_IN_TRANS},
      {"power off in a sale", 7, 1, 0, true, ERR_STILL_IN_TRANS},
      {"service centre cancelled", 6, 1, 0, false, 0},
      {"power off cancelled", 7, 1, 0, false, 0},
  };
  AM_KeyCodes.set(0, CLEAR);  // raw key 0: CLEAR, the answer of the confirmation
  for (const Case& c : cases) {
    Rights(1, c.bits);
    WM_ClerkNo.set(c.clerk);
    WM_TransState.set(c.sale ? 1 : 0);
    StoreKey(0);
    Type(std::to_string(c.selection));
    Key(LOCK_MODE);
    EXPECT_EQ(Error(), c.error) << c.name;
    EXPECT_EQ(LockPosition.get(), LOCK_R) << c.name;
    // A refused selection leaves the answer unread; it is dropped for the next case.
    while (KeyRead != KeyWrite) Getch();
  }
}

// With the soft lock (option 221) the multiply key without an entry shows the mode, and
// pressed again steps it R, X, Z, M, P and back to R (never to L), as far as the clerk's
// rights allow; without a clerk it stays R.
TEST_F(Locks, TheSoftLockStepsThroughTheModesTheClerkMay) {
  Options({OPT_SOFT_MODE_LOCK});
  struct Case {
    const char* rights;
    u16 clerk, bits;
    const char* modes;  // after each of seven presses
  } cases[] = {
      {"every mode", 1, 0, "RXZMPRX"},    {"every mode but P", 1, BELOW_P, "RXZMRXZ"},
      {"R and X", 1, R_AND_X, "RXRXRXR"}, {"R only", 1, BELOW_P | R_AND_X, "RRRRRRR"},
      {"no clerk", 0, 0, "RRRRRRR"},
  };
  for (const Case& c : cases) {
    Rights(1, c.bits);
    WM_ClerkNo.set(c.clerk);
    ProcessCentralLock(LOCK_R);
    Key(CLEAR);
    std::string got;
    for (int i = 0; i < 7; ++i) {
      Key(MULTIPLY);
      Pass();
      got += letter(LockPosition.get());
    }
    EXPECT_EQ(got, c.modes) << c.rights;
  }
}

// The service code typed after one multiply factor takes the soft lock to P, whatever the
// clerk's rights; from P the lock-mode key with the code ends the program.
TEST_F(Locks, TheServiceCodeTakesTheSoftLockToP) {
  Options({OPT_SOFT_MODE_LOCK});
  Rights(1, BELOW_P | R_AND_X);
  Type("1");
  Key(MULTIPLY);
  Type(std::to_string(SERVICE_ACCESS_CODE));
  Key(MULTIPLY);
  Pass();
  EXPECT_EQ(LockPosition.get(), LOCK_P);
  EXPECT_EQ(WM_MultiplyCount.get(), 0);
  Type(std::to_string(SERVICE_ACCESS_CODE));
  try {
    Key(LOCK_MODE);
    FAIL() << "the register went on";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
}

// The hardware lock: L only from R (from X when R and X are swapped); turned from Z (or X)
// straight to L the register stays in that mode; from L it goes on to any mode.
TEST_F(Locks, TheHardwareLockGoesToLOnlyFromR) {
  struct Case {
    const char* name;
    bool swapped;
    u8 mode, lock;  // the mode before, the lock's position turned to
    u8 expected;
  } cases[] = {
      {"R to L", false, LOCK_R, LOCK_L, LOCK_L},
      {"Z to L", false, LOCK_Z, LOCK_L, LOCK_Z},
      {"X to L", false, LOCK_X, LOCK_L, LOCK_X},
      {"L to X", false, LOCK_L, LOCK_X, LOCK_X},
      {"swapped: X to L", true, LOCK_X, LOCK_L, LOCK_L},
      {"swapped: R to L", true, LOCK_R, LOCK_L, LOCK_R},
      {"swapped: the lock's R reads X", true, LOCK_L, LOCK_R, LOCK_X},
  };
  for (const Case& c : cases) {
    SetOption(OPT_SWAP_R_X, c.swapped);
    LockPosition.set(c.mode);
    CurrentLock = c.lock;
    Pass();
    EXPECT_EQ(letter(LockPosition.get()), letter(c.expected)) << c.name;
  }
}

// With R and X swapped, a mode chosen from the menu stays: the lock keeps the position that
// reads back as that mode.
TEST_F(Locks, AModeChosenWithSwappedPositionsStays) {
  SetOption(OPT_SWAP_R_X, true);
  for (u8 mode : {LOCK_X, LOCK_R, LOCK_Z}) {
    const char* digit = mode == LOCK_R ? "1" : mode == LOCK_X ? "2" : "3";
    Type(digit);
    Key(LOCK_MODE);
    Pass();
    Pass();
    EXPECT_EQ(letter(LockPosition.get()), letter(mode));
  }
}

// Locks turned from outside (the remote keyboard's lock codes) stay where they were turned
// for the passes after: the mode, also L from R; L from another mode leaves the lock at the
// mode the register stays in. The clerk lock keeps its clerk signed on with option 4 until
// the key is taken out.
TEST_F(Locks, LocksTurnedFromOutsideStayForTheNextPasses) {
  struct Case {
    const char* name;
    bool swapped;
    u8 mode, chosen, expected;
  } cases[] = {
      {"R to Z", false, LOCK_R, LOCK_Z, LOCK_Z},
      {"Z to X", false, LOCK_Z, LOCK_X, LOCK_X},
      {"R to L", false, LOCK_R, LOCK_L, LOCK_L},
      {"Z to L", false, LOCK_Z, LOCK_L, LOCK_Z},
      {"P to L", false, LOCK_P, LOCK_L, LOCK_P},
      {"swapped: X to L", true, LOCK_X, LOCK_L, LOCK_L},
      {"swapped: R to L", true, LOCK_R, LOCK_L, LOCK_R},
  };
  for (const Case& c : cases) {
    SetOption(OPT_SWAP_R_X, c.swapped);
    ChooseMode(c.mode);
    ChooseMode(c.chosen);
    Pass();
    Pass();
    EXPECT_EQ(letter(LockPosition.get()), letter(c.expected)) << c.name;
    EXPECT_EQ(letter(ReadCentralLock()), letter(c.expected)) << c.name;
  }
  SetOption(OPT_SWAP_R_X, false);
  ChooseMode(LOCK_R);

  Options({OPT_CLERK_SIGN_OFF});
  for (u8 clerk : {3, 2, 0}) {
    TurnClerkLock(clerk);
    Pass();
    Pass();
    EXPECT_EQ(WM_ClerkNo.get(), clerk);
    EXPECT_EQ(ReadClerkLock(), clerk);
  }
}

// An iButton key signs its clerk on ((second byte & 15) + 1, or with iButton identities the
// clerk whose record holds the key's serial). Removed: option 4 signs the clerk off, option
// 86 keeps it signed on without a lock value, option 237 returns the mode to R; the clerk of
// the key is remembered. A key of no clerk is error 6.
TEST_F(Locks, IButtonKeysSignClerksOnAndOff) {
  struct Case {
    const char* name;
    std::vector<int> options;
    bool identities;
    u8 second;  // the key's second byte
    u16 signed_on, after_removal, remembered;
    u8 mode_after;
    u16 error;
  } cases[] = {
      {"clerk number", {OPT_IBUTTON}, false, 0x03, 4, 4, 4, LOCK_X, 0},
      {"removal signs off",
       {OPT_IBUTTON, OPT_CLERK_SIGN_OFF},
       false,
       0x13,
       4,
       0,
       4,
       LOCK_X,
       ERR_SELECT_CLERK},
      {"clerk stays", {OPT_IBUTTON_STAYS, OPT_CLERK_SIGN_OFF}, false, 0x03, 4, 4, 4, LOCK_X, 0},
      {"back to R", {OPT_IBUTTON, OPT_LOCK_R_WITHOUT_CLERK}, false, 0x01, 2, 2, 2, LOCK_R, 0},
      {"identity", {OPT_IBUTTON}, true, 0x03, 3, 3, 3, LOCK_X, 0},
      {"identity of no clerk", {OPT_IBUTTON}, true, 0x99, 1, 1, 0, LOCK_X, ERR_INVALID_FUNCTION},
  };
  const u8 factory_option = AM_ClerkOption.get();
  const u16 factory_count = AM_ClerkCount.get();
  const u16 factory_size = LoadLe<u16>(AM + AM_DESC_CLERKS + SDESC_RECSIZE);
  for (const Case& c : cases) {
    for (int n : {OPT_IBUTTON, OPT_IBUTTON_STAYS, OPT_CLERK_SIGN_OFF, OPT_LOCK_R_WITHOUT_CLERK})
      SetOption(n, false);
    for (int n : c.options) SetOption(n, true);
    if (c.identities) {
      // Twelve records with room for the key identity (the secret-code field); the factory
      // codes are the clerks' numbers in hexadecimal digits.
      AM_ClerkCount.set(12);
      StoreLe<u16>(AM + AM_DESC_CLERKS + SDESC_RECSIZE, 22);
      AmChanged();
      AM_ClerkOption.set(CLERK_OPT_SECRET);
    } else {
      AM_ClerkCount.set(factory_count);
      StoreLe<u16>(AM + AM_DESC_CLERKS + SDESC_RECSIZE, factory_size);
      AmChanged();
      AM_ClerkOption.set(factory_option);
    }
    InitClerk();
    WM_ClerkNo.set(1);
    WM_ClerkSignOn.set(0);
    WM_IButtonClerk.set(0);
    ErrorNumber.set(0);
    CurrentLock = LOCK_X;
    std::fill(IButton, IButton + 9, 0);
    Pass();
    const u8 key[9] = {1, 0, c.second, 0, 0, 0, 0, 0, 0};
    std::copy(key, key + 9, IButton);
    Pass();
    Pass();
    EXPECT_EQ(WM_ClerkNo.get(), c.signed_on) << c.name;
    std::fill(IButton, IButton + 9, 0);
    Pass();
    EXPECT_EQ(WM_ClerkNo.get(), c.after_removal) << c.name;
    EXPECT_EQ(WM_ClerkSignOn.get(), 0) << c.name;
    EXPECT_EQ(letter(LockPosition.get()), letter(c.mode_after)) << c.name;
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.error) << c.name;
    EXPECT_EQ(WM_IButtonClerk.get(), c.remembered) << c.name;
  }
}

// A clerk key removed inside a sale (option 6) closes it: a guest check with its balance key,
// any other sale with the first tender (marked for it with option 139).
TEST_F(Locks, RemovingTheClerkKeyClosesTheSale) {
  Options({OPT_IBUTTON, OPT_CLOSE_ON_CLERK_KEY, OPT_CLOSING_KEY_MARKED});
  struct Case {
    u16 kind, key;
  } cases[] = {{0, 701}, {249, 1301}, {250, 1302}, {251, 1303}};
  for (const Case& c : cases) {
    WM_TransState.set(1);
    WM_TicketBalKind.set(c.kind);
    WM_ClerkSignOn.set(1);
    pressed.clear();
    marks.clear();
    ProcessClerkLock(0);
    ASSERT_FALSE(pressed.empty()) << c.kind;
    EXPECT_EQ(pressed.back(), c.key) << c.kind;
    EXPECT_EQ(marks.back(), c.kind == 0 ? 1 : 0) << c.kind;
    WM_TenderKeep.set(0);
  }
}

}  // namespace
