// The on-screen QWERTY keyboard and the USB keyboard, the numeric keypad, the pop-up menus
// and the redraw of the key side. The national layouts are checked against glibc's iconv
// (the keyboards written here in Unicode, converted to their code pages).
#include "app/output/keypad.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/params.h"
#include "app/engine/keyboard.h"
#include "tests/output/touch_fixture.h"

namespace {

// --- Layouts -------------------------------------------------------------------------------------

// `utf8` in code page `cp` (one byte a character); empty when iconv cannot convert it.
std::string in_code_page(const char* cp, const std::string& utf8) {
  // iconv_open answers (iconv_t)-1, not null, when it has no such conversion. The empty string
  // returned then fails the caller's size assertion, so a missing code page shows as a failure and
  // not as a match.
  iconv_t cd = iconv_open(cp, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  // The UTF-8 length is enough room, since a character takes at least one byte there and exactly
  // one in these code pages: "Ä" is two bytes in and one out.
  std::string out(utf8.size(), '\0');
  char* in = const_cast<char*>(utf8.data());
  char* o = out.data();
  std::size_t in_left = utf8.size(), out_left = out.size();
  const std::size_t r = iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return "";
  // iconv lowers out_left by each byte it writes, so what remains is the unused tail: "ß1" is 3
  // bytes in, 2 out, out_left 1, and the string is cut to 2.
  out.resize(out.size() - out_left);
  return out;
}

// The characters of the positions, unshifted and shifted, of a layout (1-12, 14-26, 27-37,
// 40-49; shifted: the positions with a symbol of their own, 1-12, 24-26, 36-37, 47-49).
struct National {
  int layout;
  const char* cp;
  // Character i belongs to KEY_POSITIONS[i]. Index 12, the first letter of the top letter row, is
  // position 14.
  const char* keys;     // 46 characters
  // Paired in the same way with SHIFTED_POSITIONS; index 12 is position 24.
  const char* shifted;  // 20 characters
};
// Layout 7 is not here: it replaces only letters and is checked in the next test.
const National kNational[] = {
    {1, "CP1252", "1234567890ß´QWERTZUIOPÜ+#ASDFGHJKLÖÄYXCVBNM,.-", "!\"§$%&/()=?`ü*'öä;:_"},
    {2, "CP1252", "1234567890'¡QWERTYUIOP`+ÇASDFGHJKLÑ´ZXCVBNM,.-", "!\"·$%&/()=?¿^*çñ¨;:_"},
    {3, "CP1252", "1234567890+´QWERTYUIOPÅ¨'ASDFGHJKLÖÄZXCVBNM,.-", "!\"#¤%&/()=?`å^*öä;:_"},
    {4, "CP1252", "1234567890+´QWERTYUIOPÅ¨'ASDFGHJKLÆØZXCVBNM,.-", "!\"#¤%&/()=?`å^*æø;:_"},
    {5, "CP1250", "+ĚŠČŘŽÝÁÍÉ=´QWERTZUIOPÚ)¨ASDFGHJKLŮ§YXCVBNM,.-", "1234567890%ˇ/('\"!?:_"},
    {6, "CP1252", "&É\"'(-È_ÇÀ)=AZERTYUIOP^$*QSDFGHJKLMÙWXCVBN,;:!", "1234567890°+¨£µ?%./§"},
    {8, "CP1250", "1234567890'+QWERTZUIOPŠĐŽASDFGHJKLČĆYXCVBNM,.-", "!\"#$%&/()=?*šđžčć;:_"},
};
// 12 + 13 + 11 + 10 = 46 positions. The gaps are keys that type no character of the layout: 13 is
// BS, 38 and 39 are the two halves of Enter.
constexpr int KEY_POSITIONS[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 15, 16, 17,
                                 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
                                 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49};
// 12 + 3 + 2 + 3 = 20 positions. The letter keys are left out because shift only turns their
// capital into the small letter.
constexpr int SHIFTED_POSITIONS[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                     11, 12, 24, 25, 26, 36, 37, 47, 48, 49};

TEST_F(TouchScreen, TheNationalLayoutsAreTheirKeyboardsInTheirCodePages) {
  for (const National& n : kNational) {
    SCOPED_TRACE(n.layout);
    SetParam(P_QWERTY_LAYOUT, static_cast<u8>(n.layout));
    const std::string keys = in_code_page(n.cp, n.keys), shifted = in_code_page(n.cp, n.shifted);
    // Both sizes are asserted before the comparison: a failed conversion gives length 0, and a
    // character too many or too few in the table would shift all that follow it.
    ASSERT_EQ(keys.size(), std::size(KEY_POSITIONS));
    ASSERT_EQ(shifted.size(), std::size(SHIFTED_POSITIONS));
    std::string got, got_shifted;
    for (int p : KEY_POSITIONS) got += static_cast<char>(Qwerty_Code(p, 0));
    for (int i = 0; i < 20; ++i) {
      // French: the shifted key of position 46 takes the place of position 36, a letter.
      const int p = n.layout == 6 && SHIFTED_POSITIONS[i] == 36 ? 46 : SHIFTED_POSITIONS[i];
      got_shifted += static_cast<char>(Qwerty_Code(p, 1));
    }
    EXPECT_EQ(got, keys);
    EXPECT_EQ(got_shifted, shifted);
  }
}

TEST_F(TouchScreen, TheCyrillicAndArabicLettersReplaceTheLatinOnesWithoutShift) {
  struct Case {
    const char* name;
    // The option is the number of the option to switch on, or 0 for none. Arabic is reached
    // through its option with layout 0, Cyrillic through the layout number alone.
    int layout, option;
    const char* cp;
    const char* letters;  // positions 14-25, 27-37, 40-49
  };
  const Case cases[] = {
      {"Cyrillic", 7, 0, "CP1251", "ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ."},
      // Lam-alef (the key of position 44) is the register's one character 255.
      {"Arabic", 0, OPT_RIGHT_TO_LEFT, "CP1256", "ضصثقفغعهخحجدشسيبلاتنمكطئءؤر_ىةوزظ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetParam(P_QWERTY_LAYOUT, static_cast<u8>(c.layout));
    // Set in both directions for each case, so that the result does not depend on the case before.
    SetOption(OPT_RIGHT_TO_LEFT, c.option != 0);
    std::string want = in_code_page(c.cp, c.letters);
    ASSERT_EQ(want.size(), static_cast<std::size_t>(NATIONAL_LETTERS));
    // Index 27 is position 44: 12 letters for 14-25, 11 for 27-37, then the fifth of 40-49. The
    // "_" in the table only holds this place, so that the converted string keeps its length.
    if (c.option != 0) want[27] = static_cast<char>(0xFF);
    std::string got;
    // 14 to 49 is 36 positions; without 26 and the two halves of Enter 33 remain, in the order of
    // the letters in the table.
    for (int p = 14; p <= 49; ++p)
      if (p != 26 && p != 38 && p != 39) got += static_cast<char>(Qwerty_Code(p, 0));
    EXPECT_EQ(got, want);
    // With shift, and on the other positions, the Latin layout stays.
    EXPECT_EQ(Qwerty_Code(14, 1), 'Q');
    EXPECT_EQ(Qwerty_Code(26, 0), '\\');
  }
}

TEST_F(TouchScreen, QwertyCodesOfPositions) {
  struct Case {
    const char* name;
    int layout, position, shift, option;
    u8 want;
  };
  const Case cases[] = {
      {"German Q", 1, 14, 0, 0, 'Q'},
      {"German Q shifted", 1, 14, 1, 0, 'q'},
      {"German 1 shifted", 1, 1, 1, 0, '!'},
      {"layout 12 as layout 0: Y", 12, 19, 0, 0, 'Y'},
      {"layout 12 as layout 0: 2 shifted", 12, 2, 1, 0, '@'},
      {"French 36 shifted: a letter", 6, 36, 1, 0, 'm'},
      {"Czech full stop", 5, 48, 0, 0, '.'},
      {"Czech full stop with option 521", 5, 48, 0, OPT_KEYPAD_SHIFT_RESET, ':'},
      {"Czech colon with option 521", 5, 48, 1, OPT_KEYPAD_SHIFT_RESET, '.'},
      {"Enter", 0, 39, 0, 0, 4},
      {"Space", 0, 60, 0, 0, 8},
      {"no position 0", 0, 0, 0, 0, 0},
      {"no position 66", 0, 66, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetParam(P_QWERTY_LAYOUT, static_cast<u8>(c.layout));
    // With the option on, position 48 of the Czech layout swaps its two characters: ":" without
    // shift and "." with it.
    SetOption(OPT_KEYPAD_SHIFT_RESET, c.option == OPT_KEYPAD_SHIFT_RESET);
    EXPECT_EQ(Qwerty_Code(c.position, c.shift), c.want);
  }
}

TEST_F(TouchScreen, GetQwertyGivesTheCodeTheKeyInputReads) {
  struct Case {
    const char* name;
    int position;
    bool shift;
    u8 prog, easy;
    u16 want;
  };
  // The code held for the key that opened the pop-up. Enter gives it back outside programming; in
  // programming the same position gives 13, and in easy-programming text 28.
  KeyPadKeyCode = 701;
  const Case cases[] = {
      {"a letter", 14, false, 0, 0, 'Q'},
      {"a letter shifted", 14, true, 0, 0, 'q'},
      {"Clr", 52, false, 0, 0, 1},
      {"BS", 13, false, 0, 0, 18},
      {"##", 55, false, 0, 0, 2},
      {"Shift", 50, false, 0, 0, 0},
      {"Enter: the key that opened the pop-up", 38, false, 0, 0, 701},
      {"Enter in the ^ mode", 39, false, '^', 0, 701},
      {"Enter in programming", 38, false, 5, 0, 13},
      {"Enter in easy-programming text", 38, false, 0, 3, 28},
      {"an arrow outside programming", 62, false, 0, 0, 0},
      {"an arrow in programming", 62, false, 5, 0, 21},
      {"a double arrow in programming", 65, false, 5, 0, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyPadDown = c.shift ? KEYPAD_SHIFT : 0;
    WM_ProgNumber.set(c.prog);
    WM_EasyProg.set(c.easy);
    // A value that no case expects, so a call that returns the right code but fails to store it in
    // KeyCode is caught, also where the code is 0.
    KeyCode.set(9999);
    EXPECT_EQ(Get_Qwerty(c.position), c.want);
    EXPECT_EQ(KeyCode.get(), c.want);
  }
  // Typed with shift on, symbols give back their digits.
  for (const auto& [c, want] :
       std::vector<std::pair<u8, u8>>{{'!', '1'}, {'#', '3'}, {')', '0'}, {'a', 'A'}, {'-', '-'}})
    EXPECT_EQ(CheckQwertyCode(c), want) << c;
}

// --- USB keyboard --------------------------------------------------------------------------------

TEST_F(TouchScreen, UsbKeysReachTheKeyQueueAsPositionsOrFunctionKeys) {
  struct Case {
    const char* name;
    u8 lock, prog;
    // enter_option switches OPT_USB_ENTER_INPUT; enter_in_r goes into WM_SplitState and extends
    // the option's effect on Enter to lock R. Tab does not need it: it gives 1279 in lock R
    // without it.
    bool enter_option, enter_in_r;
    u16 key;
    // On-screen positions are queued as 512 + position, function keys as 1024 + their index from
    // F1 = 0: F5 is 1028, F12 is 1035. An empty list means the key queues nothing.
    std::vector<u16> queued;
  };
  const Case cases[] = {
      {"F5 in lock R", LOCK_R, 0, false, false, 63, {1028}},
      {"F1 in lock M", LOCK_M, 0, false, false, 59, {1024}},
      {"F1 in programming types", LOCK_R, 5, false, false, 59, {512 + 53}},
      {"F11 and F12", LOCK_R, 0, false, false, 87, {1034}},
      {"F12", LOCK_R, 0, false, false, 88, {1035}},
      {"F5 in lock X: no key", LOCK_X, 0, false, false, 63, {}},
      {"F2 in lock X: ##", LOCK_X, 0, false, false, 60, {512 + 55}},
      {"the digit 2", LOCK_R, 0, false, false, 3, {512 + 2}},
      {"keypad 7", LOCK_R, 0, false, false, 71, {512 + 7}},
      {"Esc: Clr", LOCK_R, 0, false, false, 1, {512 + 52}},
      {"Enter", LOCK_R, 0, false, false, 28, {512 + 39}},
      {"Enter with option 400 in lock R", LOCK_R, 0, true, false, 28, {512 + 39}},
      {"Enter with option 400, set for lock R", LOCK_R, 0, true, true, 28, {1279}},
      {"Enter with option 400 in lock X", LOCK_X, 0, true, false, 28, {1279}},
      {"Tab with option 400", LOCK_R, 0, true, false, 15, {1279}},
      {"Shift toggles the shift", LOCK_R, 0, false, false, 42, {}},
      {"a code beyond the table", LOCK_R, 0, false, false, 113, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockPosition.set(c.lock);
    WM_ProgNumber.set(c.prog);
    SetOption(OPT_USB_ENTER_INPUT, c.enter_option);
    WM_SplitState.set(c.enter_in_r ? 1 : 0);
    // Shift is a toggle, so each case must start with it off for the check of KeyPadDown below to
    // hold.
    KeyPadDown = 0;
    // The key code goes in with bit 15 set: F5, code 63, is passed as 0x803F.
    Process_Qwerty(static_cast<u16>(0x8000 | c.key));
    EXPECT_EQ(Queued(), c.queued);
    EXPECT_EQ(KeyPadDown, c.key == 42 ? KEYPAD_SHIFT : 0);
  }
}

// --- The QWERTY pop-up ---------------------------------------------------------------------------

class Qwerty : public TouchScreen {
 protected:
  // The middle of position p's key (the left half of a wide key).
  static ScreenPoint At(int p) {
    // Thirteen positions to a row, counted from 1: position 38 is row 2, column 11, and position
    // 60 is row 4, column 7.
    const int r = (p - 1) / 13, c = (p - 1) % 13;
    // The first four rows are indented by 8, 16, 24 and 32 pixels, the fifth by 8 again. Keys
    // repeat every 59 pixels across and 47 down; 28 and 22 lead to the middle. Position 14 is at
    // QW_XPOS + 44, QW_YPOS + 434.
    return {static_cast<int>(QW_XPOS) + 8 * (r < 4 ? r + 1 : 1) + 59 * c + 28,
            static_cast<int>(QW_YPOS) + 365 + 47 * r + 22};
  }
};

TEST_F(Qwerty, ATouchTypesItsPositionOnceAndOutsideTheKeysNothingOrClr) {
  // Taken before the pop-up opens, to be compared with the screen after it is closed at the end.
  const std::vector<std::uint32_t> keys = ScreenRgb();
  POS_qwerty(0, 0);
  ASSERT_EQ(KeyPadDown & KEYPAD_QWERTY, KEYPAD_QWERTY);
  Touch(0, 0, 0);  // the finger that opened it is lifted
  // One key width further right is column 13, which plain row and column arithmetic would take for
  // position 14, the first key of the next row.
  const ScreenPoint row_0_end = At(13);
  struct Case {
    const char* name;
    ScreenPoint at;
    bool message_windows;  // option 321
    u8 prog;
    // Again 512 + position: 525 is BS (13), 564 is Clr (52), 572 is the space bar (60).
    std::vector<u16> queued;
  };
  const Case cases[] = {
      {"the first key", At(1), false, 0, {513}},
      {"BS, the last key of its row", At(13), false, 0, {525}},
      {"Enter's left half", At(38), false, 0, {550}},
      {"Enter's right half", At(39), false, 0, {551}},
      {"right of a row: not the next row's first key",
       {row_0_end.x + 59, row_0_end.y},
       true,
       0,
       {}},
      {"right of a row: Clr without message windows",
       {row_0_end.x + 59, row_0_end.y},
       false,
       0,
       {564}},
      {"Type outside programming is no key", At(53), true, 0, {}},
      {"Type in programming", At(53), true, 5, {565}},
      {"the space bar", At(60), false, 0, {572}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetOption(OPT_MESSAGE_WINDOW, c.message_windows);
    WM_ProgNumber.set(c.prog);
    EXPECT_EQ(Touch(c.at.x, c.at.y, 1), 0);
    Poll();  // held: no second key
    Touch(c.at.x, c.at.y, 0);
    EXPECT_EQ(Queued(), c.queued);
    EXPECT_EQ(KeyDown, PRESS_NONE);
  }
  // Shift toggles the pop-up's shift and types nothing; the letters follow it.
  WM_ProgNumber.set(0);
  Tap(At(50).x, At(50).y);
  EXPECT_EQ(KeyPadDown & KEYPAD_SHIFT, KEYPAD_SHIFT);
  Tap(At(14).x, At(14).y);
  const std::vector<u16> q = Queued();
  // The queue holds the position, 526, and not a character. Shift is applied when GetKey turns it
  // into a code, hence the "q" below. The assertion also makes sure that q[0] exists.
  ASSERT_EQ(q, (std::vector<u16>{512 + 14}));
  EXPECT_EQ(GetKey(0, q[0]), 'q');
  // Closed, the key field is back as it was.
  POS_qwerty(2, 0);
  EXPECT_EQ(KeyPadDown & KEYPAD_QWERTY, 0);
  EXPECT_EQ(ScreenRgb(), keys);
}

TEST_F(Qwerty, TextEntryOpensThePopUpAndItsEndClosesIt) {
  SetOption(OPT_ON_SCREEN_KEYBOARD, true);
  const std::vector<std::uint32_t> keys = ScreenRgb();
  WM_AsciiMode.set(1);  // text entry
  // Opening the pop-up has to keep this code in KeyPadKeyCode, because Enter on the pop-up gives
  // it back.
  KeyCode.set(2000);
  ReDrawKey();
  EXPECT_EQ(KeyPadDown & KEYPAD_QWERTY, KEYPAD_QWERTY);
  EXPECT_EQ(KeyPadKeyCode, 2000);
  EXPECT_NE(ScreenRgb(), keys);
  WM_AsciiMode.set(0);
  ReDrawKey();
  EXPECT_EQ(KeyPadDown & KEYPAD_QWERTY, 0);
  EXPECT_EQ(WM_CrtMode.get(), 6);  // the text window is drawn again
  EXPECT_EQ(ScreenRgb(), keys);
  // A changed screen type rebuilds the whole screen.
  SetOption(OPT_SCREEN_TYPE, true);
  ReDrawKey();
  EXPECT_EQ(ScreenType, 1);
  EXPECT_EQ(X_POS_1, 650u);
}

// --- The numeric keypad --------------------------------------------------------------------------

TEST_F(TouchScreen, TheKeypadTakesEightCharactersAndOnePoint) {
  // Keys by label: the digits, "." (12), "C" (10), "=" (13); "x" a touch outside the pad.
  auto key_of = [](char c) {
    const std::string labels = "789456123C0.=";
    // Keys count from 1 in label order: "7" is 1, "C" 10, "0" 11, "." 12 and "=" 13.
    return static_cast<int>(labels.find(c)) + 1;
  };
  struct Case {
    const char* typed;
    const char* entry;
    // One more than the digits after the point: "1.52" gives 3. Without a point it is 0.
    u8 decimals;
    // Whether the typing closes the pad: "=" keeps the entry, a touch outside drops it, and "C"
    // closes only when the entry is already empty; in "12C3" it clears and the pad stays open.
    bool finished;
  };
  const Case cases[] = {
      {"1250", "1250", 0, false},  {"123456789", "12345678", 0, false},
      {"1.5.2", "1.52", 3, false}, {"12C3", "3", 0, false},
      {"C", "", 0, true},          {"12=", "12", 0, true},
      {"12x", "", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    POS_KeyPad(0, 0, 100, 0, "Table");  // asked for on the left: the pad opens on the right
    ASSERT_EQ(KeyPadDown & KEYPAD_RIGHT, KEYPAD_RIGHT);
    POS_KeyPad(1, 0, 0, 0, nullptr);  // the finger that opened it is lifted
    bool finished = false;
    for (const char* p = c.typed; *p != 0 && !finished; ++p) {
      int x = 900, y = 100;  // outside
      if (*p != 'x') {
        const int k = key_of(*p);
        // Three columns 70 pixels apart and rows 49 apart, with "=" as a wide key below them. "5"
        // is key 5, so column 1, row 1: x = 558 + 70 + 33 = 661, y = 299 + 49 + 22 = 370.
        x = 512 + 40 + 6 + (k == 13 ? 103 : 70 * ((k - 1) % 3) + 33);
        y = k == 13 ? 495 + 22 : 299 + 49 * ((k - 1) / 3) + 22;
      }
      finished = POS_KeyPad(1, 1, x, y, nullptr) != 0;
      // The pad may finish on the press or on the release. The release is sent only while it is
      // still open.
      if (!finished) finished = POS_KeyPad(1, 0, x, y, nullptr) != 0;
    }
    EXPECT_EQ(finished, c.finished);
    const int len = WM_EntryLen.get();
    // The entry is right-aligned and ends at byte 64 of E_Buf: four characters lie in bytes 60 to
    // 63.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(E_Buf.ptr()) + 64 - len,
                          static_cast<std::size_t>(len)),
              c.entry);
    if (len != 0) {
      EXPECT_EQ(WM_EntryDecimals.get(), c.decimals);
    }
    EXPECT_EQ((KeyPadDown & (KEYPAD_LEFT | KEYPAD_RIGHT)) == 0, c.finished);
    // Cases that do not finish leave the pad open, so its state is cleared by hand before the next
    // one.
    KeyPadDown = 0;
    KeyDown = PRESS_NONE;
  }
}

// --- Menus ---------------------------------------------------------------------------------------

TEST_F(TouchScreen, AMenuCoversTheGridAndClosingBringsTheKeysBack) {
  const std::vector<std::uint32_t> keys = ScreenRgb();
  ShowMenu(0, nullptr);  // no menu open: nothing to clear
  EXPECT_EQ(ScreenRgb(), keys);
  struct Case {
    const char* caption;
    u16 menu_down;
  };
  // The first two characters of a caption are flags: \x1E in the first adds 1 to MenuDown, \x1F in
  // the second adds 2, starting from 1. The literals are split after \x1F because the D of DRINKS
  // would be read as another hex digit.
  for (const Case& c : {Case{"  DRINKS", 1},
                        Case{" \x1F"
                             "DRINKS",
                             3},
                        Case{"\x1E DRINKS", 2},
                        Case{"\x1E\x1F"
                             "DRINKS",
                             4}}) {
    SCOPED_TRACE(c.menu_down);
    M_col = 2;
    ShowMenu(1, c.caption);
    EXPECT_EQ(MenuDown, c.menu_down);
    ShowMenu(2, "  COLA");
    ShowMenu(3, "  BEER");
    const u8* entry = KeyRecordPtr(0, 106);  // key 177
    ASSERT_NE(entry, nullptr);
    // The text starts at byte 5 of the record, and the two leading flag characters of "  COLA" are
    // not stored with it.
    EXPECT_STREQ(reinterpret_cast<const char*>(entry + 5), "COLA");
    EXPECT_NE(ScreenRgb(), keys);
    // A key held under the menu is used up when the menu closes.
    KeyDown = PRESS_HELD;
    C_KeyNo = 20;
    // Any value but 0 would do here; closing the menu must set it back to 0.
    MenuMode = 13;
    ShowMenu(0, nullptr);
    EXPECT_EQ(MenuDown, 0);
    EXPECT_EQ(MenuMode, 0);
    EXPECT_EQ(KeyDown, PRESS_USED);
    EXPECT_EQ(ScreenRgb(), keys);
    KeyDown = PRESS_NONE;
  }
}

}  // namespace
