// The settings menu, the character-set screen and the logo menu (see dv_settings.h).
#include "service/dv_settings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/backlight.h"
#include "common/font8x16.h"
#include "common/platform_root.h"
#include "common/printer_logo.h"
#include "service/drv_lib.h"
#include "service/drv_screen.h"
#include "service/dv_app.h"
#include "service/dv_info.h"
#include "service/dv_printer.h"
#include "service/dv_prog_sbc.h"
#include "service/dv_service.h"
#include "service/dv_update.h"
#include "service/lx_input.h"
#include "service/lx_vga.h"
#include "service/service.h"

namespace dvs {

// Indexed by set number minus 1, in step with PRN_FONT_FILE, the set buttons and their names; a
// change of order in one of them has to be made in all, or the display and the printer get
// different sets.
const char* const DIS_FONT_FILE[CHARACTER_SETS] = {
    "jf1_we.jrf", "jf2_ba.jrf",  "jf3_cy.jrf",  "jf4_ce.jrf",  "jf5_gr.jrf",
    "jf6_he.jrf", "jf7_ara.jrf", "jf8_ars.jrf", "jf9_sth.jrf", "jf10_per.jrf"};
const char* const PRN_FONT_FILE[CHARACTER_SETS] = {
    "ft_1_we.jrf", "ft_2_ba.jrf",  "ft_3_cys.jrf", "ft_4_ce.jrf",  "ft_5_gr.jrf",
    "ft_6_he.jrf", "ft_7_ara.jrf", "ft_8_ars.jrf", "ft_9_sth.jrf", "ft_10_pe.jrf"};

namespace {

// Button codes.
constexpr u16 BUTTON_PRINTER = 288, BUTTON_DARK_UP = 289, BUTTON_DARK_DOWN = 290, BUTTON_LOGO = 291,
              BUTTON_FONT = 292, BUTTON_LCD_UP = 293, BUTTON_LCD_DOWN = 294, BUTTON_TFT_UP = 295,
              BUTTON_TFT_DOWN = 296, BUTTON_CALIB = 297, BUTTON_PRINT_TEST = 298;
// select_font turns the code into the set number by subtraction, so the ten codes must stay
// consecutive: 547 - 544 + 1 is set 4, "jf4_ce.jrf" and "ft_4_ce.jrf".
constexpr u16 BUTTON_FONT_SET = 544;  // 544 to 553: the ten character sets
constexpr u16 BUTTON_CHANGE = 501;
constexpr u16 BUTTON_PREVIEW = 560;       // 560 to 562: TFT, LCD, Printer
// The logo index sent to the printer is the code minus this base, 0 or 1; the status texts add 1
// for the reader.
constexpr u16 BUTTON_LOGO_DEFAULT = 304;  // 304, 305: the default logo 1, 2
constexpr u16 BUTTON_LOGO_SHOW = 306;     // 306, 307: show logo 1, 2
// 291 and 297 are also the codes of the Logo and Calib buttons, so a new button code must not be
// mistaken for a job code.
constexpr u16 APPL_SETTINGS = 262, APPL_LOGO = 291, APPL_CALIBRATE = 297;

// The lowest step is 1, so a level set here cannot be confused with the 0 that Settings uses for
// "cannot be read".
constexpr int BACKLIGHT_MIN = 1, BACKLIGHT_MAX = 8;
constexpr int CONTRAST_MIN = 10, CONTRAST_MAX = 26;
constexpr int INFO_VERSION = 8;
constexpr u8 LOGO_VERSION_MIN = 0x22;  // the board's firmware that keeps logos
constexpr u32 PRINTER_FONT_READ = 1u << 20;
constexpr u32 LOGO_FILE_MAX = 32768;
constexpr const char* LOGO_FILE = "lo_brel3.jrl";
constexpr const char* CONSOLE_STARS = "**********************";
const std::string LOG_STARS = std::string(40, '*') + "\n";
const std::string NOT_SAVED = std::string("Settings not saved in ") + SETTINGS_FILE;

// Printer font layout.
constexpr u32 PRINTER_OFFSET_AT = 65, DISPLAY_OFFSET_AT = 86;
// Bytes that each glyph table takes, 10752 and 4520; DV_Printer_Font_Tables uses them to make sure
// a table ends inside the file.
constexpr u32 PRINTER_TABLE = 224 * 48, DISPLAY_TABLE = 226 * 20;
// The offsets stored in the font file are this much higher than the position in the file: a stored
// 0x8100 means byte 0x100.
constexpr u32 OFFSET_BASE = 0x8000;

// Logo entries.
constexpr u32 ENTRY_HEIGHT = 2, ENTRY_WIDTH = 4, ENTRY_PACKING = 5, ENTRY_DATA = 8;

constexpr int SETTINGS_COUNT = 12;
// Records count from 1, as entry 0 of the name and text tables is empty. Each record holds the
// code, then the landscape position, then the portrait position. The order must match both text
// tables and the REC_ numbers below.
const std::array<u8, (SETTINGS_COUNT + 1)* BUTTON_RECORD> BUTT_SETTINGS =
    ButtonTable<SETTINGS_COUNT>({
        {BUTTON_CALIB, 100, 150, 50, 150, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_PRINT_TEST, 100, 250, 50, 270, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_PRINTER, 100, 350, 50, 390, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_FONT, 100, 450, 50, 510, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_TFT_DOWN, 500, 150, 300, 150, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_TFT_UP, 620, 150, 420, 150, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_LCD_DOWN, 500, 250, 300, 270, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_LCD_UP, 620, 250, 420, 270, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_DARK_DOWN, 500, 350, 300, 390, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_DARK_UP, 620, 350, 420, 390, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_LOGO, 500, 450, 50, 630, 98, 60, 0, 1, BUTTON_SPLIT},
        {BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, BUTTON_SPLIT},
    });
const char BUTT_SETTINGS_NAME[SETTINGS_COUNT + 1][BUTTON_NAME] = {
    "",       " Calib", " Test",   " Printer", " Font", " TFT -", " TFT +",
    " LCD -", " LCD +", " Dark -", " Dark +",  " Logo", " ESC"};
// "Type Printer is" is completed by show_mechanism, which writes the mechanism beside it on screen
// class 8.
const char BUTT_SETTINGS_TEXT[SETTINGS_COUNT + 1][BUTTON_TEXT] = {"",
                                                                  "Touch-Calibration",
                                                                  "Test Printer",
                                                                  "Type Printer is",
                                                                  "Select font system",
                                                                  "",
                                                                  "",
                                                                  "",
                                                                  "",
                                                                  "",
                                                                  "",
                                                                  "Logo for Printer",
                                                                  ""};
// The records of the buttons that can be inactive.
enum : int {
  // Each value is the position in BUTT_SETTINGS counted from 1 (the Test button is the second
  // entry, so 2). Moving or inserting a button means renumbering these, or the wrong button is
  // made inactive.
  REC_TEST = 2,
  REC_PRINTER = 3,
  REC_FONT = 4,
  REC_TFT_DOWN = 5,
  REC_TFT_UP = 6,
  REC_LCD_DOWN = 7,
  REC_LCD_UP = 8,
  REC_DARK_DOWN = 9,
  REC_DARK_UP = 10,
  REC_LOGO = 11,
};

// Ten sets, then Change, three previews and ESC: 15 records.
constexpr int FONT_COUNT = CHARACTER_SETS + 5;
// The sets must stay in records 1 to 10, because mark_set uses the set number itself as the record
// number.
const std::array<u8, (FONT_COUNT + 1)* BUTTON_RECORD> BUTT_FONT = ButtonTable<FONT_COUNT>({
    {BUTTON_FONT_SET + 0, 550, 100, 50, 450, 98, 40, 0, 1, BUTTON_SPLIT},
    {BUTTON_FONT_SET + 1, 550, 145, 160, 450, 98, 40, 0, 1, BUTTON_SPLIT},
    {BUTTON_FONT_SET + 2, 550, 190, 270, 450, 98, 40, 0, 1, BUTTON_SPLIT},
    {BUTTON_FONT_SET + 3, 550, 235, 380, 450, 98, 40, 0, 1, BUTTON_SPLIT},
    {BUTTON_FONT_SET + 4, 550, 280, 490, 450, 98, 40, 0, 1, BUTTON_SPLIT},
    {BUTTON_FONT_SET + 5, 550, 325, 50, 520, 98, 40, 0, 1, BUTTON_SPLIT},
    {BUTTON_FONT_SET + 6, 550, 370, 160, 520, 98, 40, 0, 1, BUTTON_SPLIT},
    {BUTTON_FONT_SET + 7, 550, 415, 270, 520, 98, 40, 0, 1, BUTTON_SPLIT},
    {BUTTON_FONT_SET + 8, 550, 460, 380, 520, 98, 40, 0, 1, BUTTON_SPLIT},
    {BUTTON_FONT_SET + 9, 550, 505, 490, 520, 98, 40, 0, 1, BUTTON_SPLIT},
    {BUTTON_CHANGE, 850, 480, 50, 620, 98, 60, 0, 1, BUTTON_SPLIT},
    {BUTTON_PREVIEW + 0, 80, 480, 200, 620, 98, 60, BUTTON_DISABLED, 1, BUTTON_SPLIT},
    {BUTTON_PREVIEW + 1, 200, 480, 320, 620, 98, 60, BUTTON_DISABLED, 1, BUTTON_SPLIT},
    {BUTTON_PREVIEW + 2, 320, 480, 440, 620, 98, 60, BUTTON_DISABLED, 1, BUTTON_SPLIT},
    {BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, BUTTON_SPLIT},
});
const char BUTT_FONT_NAME[FONT_COUNT + 1][BUTTON_NAME] = {
    "",     " WE",  " BAL", " CYR",    " CE",  " GR",  " HE",      " AR1",
    " AR2", " STH", " PER", " Change", " TFT", " LCD", " Printer", " ESC"};
// Used in landscape only; draw_font_screen passes no texts in portrait, where the set buttons
// stand in rows of five.
const char BUTT_FONT_TEXT[FONT_COUNT + 1][BUTTON_TEXT] = {"",
                                                          "Western Europe",
                                                          "Baltic states",
                                                          "Cyrillic",
                                                          "Eastern Europe",
                                                          "Greek",
                                                          "Hebrew",
                                                          "Arabic 1",
                                                          "Arabic 2",
                                                          "Thailand",
                                                          "Persian",
                                                          "",
                                                          "",
                                                          "",
                                                          "",
                                                          ""};

constexpr int LOGO_COUNT = 5;
const std::array<u8, (LOGO_COUNT + 1)* BUTTON_RECORD> BUTT_LOGO = ButtonTable<LOGO_COUNT>({
    {BUTTON_LOGO_DEFAULT + 0, 650, 150, 50, 150, 98, 60, 0, 1, BUTTON_SPLIT},
    {BUTTON_LOGO_DEFAULT + 1, 650, 250, 300, 150, 98, 60, 0, 1, BUTTON_SPLIT},
    {BUTTON_LOGO_SHOW + 0, 650, 350, 50, 280, 98, 60, 0, 1, BUTTON_SPLIT},
    {BUTTON_LOGO_SHOW + 1, 650, 450, 300, 280, 98, 60, 0, 1, BUTTON_SPLIT},
    {BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, BUTTON_SPLIT},
});
const char BUTT_LOGO_NAME[LOGO_COUNT + 1][BUTTON_NAME] = {"",        " Varnolt", " Varnolt",
                                                          " Logo 1", " Logo 2",  " ESC"};
const char BUTT_LOGO_TEXT[LOGO_COUNT + 1][BUTTON_TEXT] = {
    "", "Set Varnolt-Default-Logo 1", "Set Varnolt-Default-Logo 2", "Show Logo 1", "Show Logo 2",
    ""};

// Working copy that the settings menu draws and polls. draw_settings refills it from the constant
// table and then makes buttons inactive, so the constant table keeps the full set.
u8 butt_settings[(SETTINGS_COUNT + 1) * BUTTON_RECORD];

// A format with a single %i simply ignores `b`. A result longer than 95 characters is cut.
std::string format(const char* f, int a, int b = 0) {
  char t[96];
  std::snprintf(t, sizeof t, f, a, b);
  return t;
}

// Takes the landscape and the portrait position of the same text. A shorter text does not wipe the
// end of a longer one, so callers whose text can shrink pad it with spaces.
void text_at(int x, int y, int px, int py, const std::string& text) {
  VGA_DisplayStrRel(x, y, px, py, text.c_str(), CRT_BLACK, CRT_WHITE, 0);
}

// Clears the whole screen, so it has to come first: buttons, values and messages are drawn again
// after it.
void title(const char* text) {
  HW_MouseHide();
  VGA_Clear(CRT_WHITE);
  VGA_DisplayStrRel(100, 50, 50, 50, text, CRT_BLACK, CRT_WHITE, 3);
  VGA_DisplayStrRel(100, 90, 50, 90, "Press ESC to Abort", CRT_BLACK, CRT_WHITE, 0);
}

// Takes away the code as well as the colour, so a press can no longer reach the button's case in
// DV_Settings. Use it on the working copy and before DV_Draw_Buttons.
void inactive(u8* table, int record) {
  DV_Set_Button_Word(table, record, BW_CODE, 0);
  DV_Set_Button_Word(table, record, BW_COLOUR, BUTTON_DISABLED);
}

// Gates everything about contrast: the reading, the value shown and the two LCD buttons.
bool lcd() {
  const u8 type = LCD_Get_Type_Display();
  return type == LCD_TYPE_GRAPHIC || type == LCD_TYPE_GRAPHIC2;
}

void log_text(const std::string& text) {
  DV_Write_Update_Log(0, text.c_str());
}

// Writes into the text window, so DSC_Init must have set that up first, as change_fonts does. The
// flush lets a reader of stdout follow the progress even when it is a pipe or a file.
void console(const std::string& text) {
  DSC_Write_Line(text.c_str());
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// --- The menu's state -------------------------------------------------------------------------

struct Settings {
  int backlight = 0;  // 0: cannot be read
  // 0 without a graphic customer display.
  int contrast = 0;
  // 0 is also the lowest real level, so whether there is a printer is asked of
  // PRN_Get_Type_Printer and not read from here.
  int level = 0;
};

void show_backlight(const Settings& s) {
  text_at(740, 170, 300, 225, format("Backlight Level TFT: %i", s.backlight));
}
// Also writes the value on the customer display itself, so it must be called only when lcd() is
// true; draw_settings tests that, and the LCD buttons are inactive otherwise.
void show_contrast(const Settings& s) {
  text_at(740, 270, 300, 345, format("Contrast Customer-LCD: %i", s.contrast));
  const int column = LCD_Get_Type_Display() == LCD_TYPE_GRAPHIC2 ? 2 : 0;
  LCD_SetCursor(0, static_cast<u8>(column));
  LCD_WriteString(format("Contrast LCD: %i", s.contrast).c_str());
}
void show_level(const Settings& s) {
  text_at(740, 370, 300, 465, format("Energy Level Printer: %i", s.level));
}
// Both texts have the same length, so after a change of type the new one covers the old one
// completely.
void show_mechanism() {
  if (dv_screen != 8) return;
  text_at(338, 370, 170, 465,
          PRN_Get_Type_Printer() == PRN_CAPD347 ? " CAPD347 - 80mm" : " CAPD247 - 58mm");
}

// A setting saved; when it could not be, the screen says so below the buttons, so that
// nobody takes a change for kept that the next start would lose.
void save(const char* key, int value) {
  // The setting has already been applied when this runs; a failure concerns only the stored copy.
  // On success the same number of spaces wipes a message left by an earlier failure.
  const bool saved = DV_Save_Setting(key, value);
  text_at(100, 540, 50, 720, saved ? std::string(NOT_SAVED.size(), ' ') : NOT_SAVED);
}

// One step of a setting up or down: applied at once, shown and saved; a step beyond
// min ... max does nothing.
void step(Settings& s, int& value, bool up, int min, int max, void (*apply)(int),
          void (*show)(const Settings&), const char* key) {
  // The limit is tested before anything changes: with the backlight at 8, TFT + gives 9, which is
  // above BACKLIGHT_MAX, and neither hardware nor file is touched.
  const int next = value + (up ? 1 : -1);
  if (next < min || next > max) return;
  // `value` refers to a member of `s`, so it must be assigned before show(s), which prints that
  // member.
  value = next;
  apply(next);
  show(s);
  save(key, next);
}

void draw_settings(const Settings& s) {
  // Done before the power-fail test, so that the menu loop has a filled table to poll even when
  // nothing is drawn. It also brings back buttons made inactive by an earlier call.
  std::memcpy(butt_settings, BUTT_SETTINGS.data(), sizeof butt_settings);
  if (DV_PowerFail_Status() != 0) return;
  title("Dalvex System Settings");
  // A fiscal machine counts as locked only while its recovery state is 0; with any other state the
  // Font and Logo buttons stay usable, unless function level 1 blocks them.
  const bool fiscal = (dv_fm_version & FM_TYPE_FISCAL) != 0 && dv_fm_recover == 0;
  if (dv_sc_function == 1 || fiscal) {
    inactive(butt_settings, REC_FONT);
    inactive(butt_settings, REC_LOGO);
  }
  if (s.backlight == 0) {
    inactive(butt_settings, REC_TFT_DOWN);
    inactive(butt_settings, REC_TFT_UP);
  }
  if (!lcd()) {
    inactive(butt_settings, REC_LCD_DOWN);
    inactive(butt_settings, REC_LCD_UP);
  }
  if (PRN_Get_Type_Printer() == 0)
    for (int r : {REC_TEST, REC_PRINTER, REC_DARK_DOWN, REC_DARK_UP, REC_LOGO})
      inactive(butt_settings, r);
  // The choice between the two mechanisms exists on screen class 8 only; show_mechanism has the
  // same condition.
  if (dv_screen != 8) inactive(butt_settings, REC_PRINTER);
  // On class 10 a board reporting 0x21 loses the Logo button and one reporting 0x22 keeps it. A
  // board that gave no information block reads as 0 and loses it too. Other classes are not tested
  // for the version.
  if (dv_screen == 10 && DBG_InfoBlock[INFO_VERSION] < LOGO_VERSION_MIN)
    inactive(butt_settings, REC_LOGO);
  // Must follow all calls of inactive(), since the colours are taken from the table as it is now.
  DV_Draw_Buttons(butt_settings, BUTT_SETTINGS_NAME, BUTT_SETTINGS_TEXT, SETTINGS_COUNT);
  show_backlight(s);
  if (lcd()) show_contrast(s);
  show_mechanism();
  if (PRN_Get_Type_Printer() != 0) show_level(s);
}

// Runs once, when the menu opens; from then on step() keeps these values current. Display and
// printer are asked only when they are present.
void read_settings(Settings& s) {
  int level = 0;
  s.backlight = HAL_BL_Get_Brightness(&level) == 0 ? level : 0;
  s.contrast = lcd() ? LCD_Get_Contr() : 0;
  s.level = PRN_Get_Type_Printer() != 0 ? PRN_GetEnergy_Level() : 0;
}

// --- Character sets ---------------------------------------------------------------------------

// The set the board's printer font names: "1" to "9", or "0" and two digits; else set 1.
int current_set() {
  // Zero-filled, so if no version text is written the tests below fail and the result is set 1.
  char version[32] = {};
  DV_SubconInfo(15, version, sizeof version);
  if (version[0] >= '1' && version[0] <= '9') return version[0] - '0';
  // The three-character form is needed for set 10: "010" gives 1 * 10 + 0 = 10. "012" gives 12,
  // lies outside the sets and falls through to set 1.
  if (version[0] == '0' && LIB_Test_Digit(version[1]) && LIB_Test_Digit(version[2])) {
    const int set = (version[1] - '0') * 10 + version[2] - '0';
    if (set >= 1 && set <= CHARACTER_SETS) return set;
  }
  return 1;
}

// The name is appended directly, so fnt_path has to end with its slash.
std::string font_path(const char* file) {
  return fnt_path + file;
}

// The printer font file of a set, read and checked: its bytes, or empty.
std::vector<u8> printer_font(int set) {
  std::vector<u8> file(PRINTER_FONT_READ);
  const u32 size =
      LIB_Read_File(file.data(), PRINTER_FONT_READ, font_path(PRN_FONT_FILE[set - 1]).c_str());
  u32 printer = 0, display = 0;
  // An empty vector is the only sign of failure; callers test empty() before they use the data.
  if (!DV_Printer_Font_Tables(file.data(), size, printer, display)) return {};
  // Cuts the read buffer to the file's length, because change_fonts passes size() on as the length
  // to check and to write.
  file.resize(size);
  return file;
}

// Draws or wipes the star at the button of a set, at a fixed distance from the button's own
// position. For set 1 that is 520, 105 in landscape and 90, 418 in portrait.
void mark_set(int set, bool shown) {
  const int r = set;  // records 1 to 10
  const int x = DV_Button_Word(BUTT_FONT.data(), r, BW_X),
            y = DV_Button_Word(BUTT_FONT.data(), r, BW_Y);
  const int px = DV_Button_Word(BUTT_FONT.data(), r, BW_PX);
  const int py = DV_Button_Word(BUTT_FONT.data(), r, BW_PY);
  VGA_DisplayStrRel(x - 30, y + 5, px + 40, py - 32, shown ? "*" : " ", CRT_BLACK, CRT_WHITE, 3);
}

// The font shown in the table, 256 characters of 16 rows with one byte a row. load_preview fills
// it and DV_Draw_Font_Table draws it, so loading must come first.
u8 preview[256][16];

void load_preview(int set) {
  // Starting from the screen font gives the characters that the file does not hold. If the file is
  // refused, the table shows the screen font instead of the set chosen before.
  std::memcpy(preview, VGA_Font, sizeof preview);
  DV_Load_Screen_Font(font_path(DIS_FONT_FILE[set - 1]).c_str(), preview);
  // The printer and customer-display characters are taken only from a sound file; their
  // preview buttons are not in use.
  printer_font(set);
}

void draw_font_screen(int set) {
  title("Select Character Font ");
  DV_Draw_Buttons(BUTT_FONT.data(), BUTT_FONT_NAME,
                  VGA_GetPortraitMode() ? nullptr : BUTT_FONT_TEXT, FONT_COUNT);
  mark_set(set, true);
  DV_Draw_Font_Table(80, 110, 50, 120, preview);
}

// Writes the character set's fonts into the register and the board.
void change_fonts(int set) {
  const std::string screen = font_path(DIS_FONT_FILE[set - 1]);
  const std::string printer = font_path(PRN_FONT_FILE[set - 1]);
  HW_MouseHide();
  VGA_Clear(CRT_WHITE);
  // Sets up the window that console() writes to; it must come before the first message, including
  // the one for a bad file.
  if (VGA_GetPortraitMode())
    DSC_Init(DV_PX_Pos(10), DV_PY_Pos(150), 400, 400, CRT_BLACK, CRT_WHITE, 2);
  else
    DSC_Init(DV_X_Pos(10), DV_Y_Pos(150), 400, 400, CRT_BLACK, CRT_WHITE, 2);
  // Both files are checked before anything is written, so that a bad file leaves the
  // register and the board with the set they had.
  std::vector<u8> glyph_file(SCREEN_FONT_SIZE + 1);
  // One byte more than the right size is asked for, so that a file that is too long returns
  // SCREEN_FONT_SIZE + 1 and fails the comparison instead of passing as a cut-off copy.
  const u32 screen_size = LIB_Read_File(glyph_file.data(), SCREEN_FONT_SIZE + 1, screen.c_str());
  std::size_t at = 0;
  // `at` is not used further: the glyph table only has to be valid, and the whole file is written
  // to the register.
  const bool screen_ok =
      screen_size == SCREEN_FONT_SIZE && JrfGlyphTable(glyph_file.data(), screen_size, at);
  // Checked in two stages: printer_font tests the size and the table offsets, then
  // PSBC_CheckFont_32bit tests the contents, where 0 means refused. The test for empty stands
  // first, so the second check gets real data.
  const std::vector<u8> prn = printer_font(set);
  if (!screen_ok || prn.empty() ||
      PSBC_CheckFont_32bit(prn.data(), static_cast<u32>(prn.size())) == 0) {
    console("File not correct !");
    DV_Write_Service_Log("Change character font: file not correct");
    return;
  }
  u8 t[RTC_SIZE];
  HAL_RTC_Get_TimeDate(t);
  log_text(LOG_STARS);
  char line[128];
  // The record runs from seconds upward, so the time is printed from index 2 down to 0. The year
  // is made of two bytes: 20 in t[6] and 24 in t[5] give 2024. Numbers are not padded, as in
  // 9:5:3.
  std::snprintf(line, sizeof line, "Change Fonts at Time: %i:%i:%i on Date: %i-%i-%i\n", t[2], t[1],
                t[0], t[3], t[4], t[6] * 100 + t[5]);
  log_text(line);
  log_text(LOG_STARS);
  // The register's resource file is written beside itself and renamed over it, with the
  // font file's mode and times.
  const std::string target = ymt_path + "jpos10.jrf";
  log_text("copy: " + screen + "\n");
  console("Change character font for display");
  if (LIB_OverWrite_File(glyph_file.data(), screen_size, target.c_str()) == screen_size) {
    struct stat st {};
    // The direct system calls need RootedPath around each path, while the LIB_ functions are given
    // the plain one. Failures here are ignored; only mode and times would differ.
    if (::stat(RootedPath(screen).c_str(), &st) == 0) {
      ::chmod(RootedPath(target).c_str(), st.st_mode & 07777);
      // utimensat expects the access time first and the modification time second.
      const timespec times[2] = {st.st_atim, st.st_mtim};
      ::utimensat(AT_FDCWD, RootedPath(target).c_str(), times, 0);
    }
  } else {
    console("File Write Error");
  }
  log_text("prog: " + printer + "\n");
  console("Change character font for printer");
  PSBC_WR_Font(prn.data(), static_cast<u32>(prn.size()));
  console(CONSOLE_STARS);
  console("Change fonts done");
  console(CONSOLE_STARS);
  log_text(LOG_STARS);
  log_text("Change fonts done\n");
  log_text(LOG_STARS);
  DV_Write_Service_Log("Change character font");
}

// The character-set screen: the code that left it (ESC, the power button or power fail).
u16 select_font() {
  // The set the board has on entry; kept apart from `set`, which follows the selection, so that
  // Change can tell whether there is anything to write.
  const int current = current_set();
  int set = current;
  load_preview(set);
  draw_font_screen(set);
  for (;;) {
    const u16 code = DV_Menu_Pass(BUTT_FONT.data(), FONT_COUNT);
    if (DV_Menu_Ends(code)) return code;
    if (code >= BUTTON_FONT_SET && code < BUTTON_FONT_SET + CHARACTER_SETS) {
      // The old star must be wiped while `set` still holds the old number.
      mark_set(set, false);
      set = code - BUTTON_FONT_SET + 1;
      load_preview(set);
      mark_set(set, true);
      DV_Draw_Font_Table(80, 110, 50, 120, preview);
      continue;
    }
    switch (code) {
      case BUTTON_CHANGE:
        // Choosing the set that the board already names writes nothing.
        if (set != current) change_fonts(set);
        return BUTTON_ESC;
      case BUTTON_ESC:
      default:
        break;
    }
  }
}

// --- Logos ------------------------------------------------------------------------------------

// The letter of the printer type's default logo.
u8 logo_letter(u8 type) {
  // Indexed by type - 96: type 97 gives 'L' and type 98 gives 'F'. Types outside the range also
  // get 'F'. DV_Unpack_Logo uses the letter to find the logo in the file.
  static const char LETTERS[] = "XLFFFLXLFL";  // types 96 to 105
  return type >= 96 && type <= 105 ? static_cast<u8>(LETTERS[type - 96]) : 'F';
}

// Plain screen pixels, handed to VGA_PutPixel without the scaling that text positions get. Writing
// and showing share it, so both draw at the same place.
void logo_origin(int& x, int& y) {
  if (dv_screen == 8) {
    x = 10;
    y = 450;
  } else {
    x = 220;
    y = 320;
  }
}

// Row 0 holds the size, row 1 the progress. Padding to 30 characters wipes the rest of a longer
// text; anything beyond 30 is cut.
void logo_status(const std::string& text, int row) {
  std::string s = text;
  s.resize(30, ' ');
  text_at(100, 150 + 20 * row, 50, 400 + 20 * row, s);
}

// One line of 8 pixels a byte, lowest bit leftmost.
void draw_logo_line(int x, int y, const u8* bytes, int width) {
  // `width` counts bytes, not pixels. A byte 0x81 blackens the pixels at x and x + 7. The order is
  // the reverse of the screen glyphs, whose highest bit is leftmost.
  for (int b = 0; b < width; ++b)
    for (int bit = 0; bit < 8; ++bit)
      VGA_PutPixel(x + 8 * b + bit, y,
                   VGA_ScreenColor((bytes[b] >> bit & 1) != 0 ? CRT_BLACK : CRT_WHITE));
}

// Unpacks the default logo for the present printer type, then sends it line by line and draws each
// line after sending it. `logo` is 0 or 1.
void write_default_logo(int logo) {
  std::vector<u8> file(LOGO_FILE_MAX + 1);
  const u32 size = LIB_Read_File(file.data(), LOGO_FILE_MAX + 1, font_path(LOGO_FILE).c_str());
  // A file that is missing or empty leaves the menu as it was, without a message.
  if (size == 0) return;
  int width = 0, height = 0;
  std::vector<u8> lines;
  const bool unpacked =
      DV_Unpack_Logo(file.data(), size, PRN_Get_Type_Printer(), width, height, lines);
  // Shown even when unpacking failed, since the size may be known by then; a width of 48 bytes
  // reads as 384 pixels.
  logo_status(format("Logo %i x %i", width * 8, height), 0);
  if (!unpacked) return;
  int x = 0, y = 0;
  logo_origin(x, y);
  VGA_Line(x - 1, y - 1, x + 8 * width, y + height, CRT_BLACK, 1);
  for (int n = 0; n < height; ++n) {
    std::vector<u8> command = {LOGO_ESC,
                               LOGO_WRITE,
                               static_cast<u8>(logo),
                               static_cast<u8>(width),
                               static_cast<u8>(n & 0xFF),
                               static_cast<u8>(n >> 8)};
    const u8* line = lines.data() + static_cast<std::size_t>(n) * width;
    command.insert(command.end(), line, line + width);
    // Width comes from a single byte, so a command has at most 6 + 255 = 261 bytes and fits the
    // 16-bit length.
    PRN_Print_ESCP(command.data(), static_cast<u16>(command.size()));
    draw_logo_line(x, y + n, line, width);
    logo_status(format("Write Logo %i line: %i", logo + 1, n + 1), 1);
    SERV_Check_Communication();
  }
}

void show_logo(int logo) {
  u8 info[LOGO_INFO_SIZE];
  PRN_Read_Logo_Info(logo, info);
  // The line count is stored low byte first: 0x2C, 0x01 is 300 lines. The width is in bytes, as in
  // the logo file.
  const int lines = info[LOGO_INFO_LINES] | info[LOGO_INFO_LINES + 1] << 8;
  const int width = info[LOGO_INFO_WIDTH];
  logo_status(format("Logo %i x %i", width * 8, lines), 0);
  int x = 0, y = 0;
  logo_origin(x, y);
  u8 line[LOGO_LINE_MAX];
  for (int n = 0; n < lines; ++n) {
    const int got = PRN_Read_Logo_Line(logo, n, line, LOGO_LINE_MAX + 1);
    // An empty answer ends the reading early; the lines drawn so far stay on the screen.
    if (got == 0) break;
    draw_logo_line(x, y + n, line, got);
    logo_status(format("Read Logo %i line: %i", logo + 1, n + 1), 1);
  }
}

void draw_logo_menu() {
  title("Dalvex Logo Settings");
  DV_Draw_Buttons(BUTT_LOGO.data(), BUTT_LOGO_NAME, BUTT_LOGO_TEXT, LOGO_COUNT);
}

// The logo menu: the code that left it.
u16 logo_menu() {
  draw_logo_menu();
  for (;;) {
    // Set again on each pass, so that the job code is right whatever the last action left in it.
    appl_mode = APPL_LOGO;
    const u16 code = DV_Menu_Pass(BUTT_LOGO.data(), LOGO_COUNT);
    if (DV_Menu_Ends(code)) return code;
    switch (code) {
      case BUTTON_LOGO_DEFAULT:
      case BUTTON_LOGO_DEFAULT + 1:
        // Clears the logo and status of the previous action, which could be larger than the new
        // one.
        draw_logo_menu();
        write_default_logo(code - BUTTON_LOGO_DEFAULT);
        break;
      case BUTTON_LOGO_SHOW:
      case BUTTON_LOGO_SHOW + 1:
        draw_logo_menu();
        show_logo(code - BUTTON_LOGO_SHOW);
        break;
      case BUTTON_ESC:
        // Reads the board's state again without a start message and without setting up display and
        // printer. Leaving through DV_Menu_Ends skips this.
        SERV_Init_Dalvex_Hardware(0, 0);
        return code;
      default:
        break;
    }
  }
}

}  // namespace

// --- Font files and logos -------------------------------------------------------------------

bool DV_Load_Screen_Font(const char* file, u8 (*glyphs)[16]) {
  std::vector<u8> bytes(SCREEN_FONT_SIZE + 1);
  const u32 size = LIB_Read_File(bytes.data(), SCREEN_FONT_SIZE + 1, file);
  std::size_t at = 0;
  // On false `glyphs` is untouched, so the caller keeps the font it had.
  if (size != SCREEN_FONT_SIZE || !JrfGlyphTable(bytes.data(), size, at)) return false;
  // Only characters from JRF_FIRST_GLYPH on are replaced; `glyphs` must have room for all up to
  // 255.
  std::memcpy(glyphs[JRF_FIRST_GLYPH], bytes.data() + at, JRF_GLYPH_TABLE_BYTES);
  return true;
}

bool DV_Printer_Font_Tables(const u8* file, u32 size, u32& printer, u32& display) {
  // The exact size is demanded first, so the fixed offset positions can be read and the
  // subtractions below work with a known size. `printer` and `display` are set only when the
  // result is true.
  if (file == nullptr || size != PRINTER_FONT_FILE_SIZE) return false;
  // Stored high byte first: 0x81, 0x00 gives 0x8100.
  const u32 p = static_cast<u32>(file[PRINTER_OFFSET_AT] << 8 | file[PRINTER_OFFSET_AT + 1]);
  const u32 d = static_cast<u32>(file[DISPLAY_OFFSET_AT] << 8 | file[DISPLAY_OFFSET_AT + 1]);
  // Without this test a smaller offset would wrap around in the unsigned subtraction and become a
  // huge position.
  if (p < OFFSET_BASE || d < OFFSET_BASE) return false;
  // Compares the start with the last position at which a whole table still fits, so a table may
  // end exactly at the end of the file.
  if (p - OFFSET_BASE > size - PRINTER_TABLE || d - OFFSET_BASE > size - DISPLAY_TABLE)
    return false;
  printer = p - OFFSET_BASE;
  display = d - OFFSET_BASE;
  return true;
}

void DV_Draw_Font_Table(int x, int y, int px, int py, const u8 (*glyphs)[16]) {
  // A cell of 24 x 18 pixels holds a glyph of 8 x 16. 24 is also the width of three characters,
  // which keeps the heading "0x 1x ..." above its columns.
  constexpr int COLUMN = 24, ROW = 18;
  const bool portrait = VGA_GetPortraitMode();
  const int x0 = portrait ? DV_PX_Pos(px) : DV_X_Pos(x);
  const int y0 = portrait ? DV_PY_Pos(py) : DV_Y_Pos(y);
  VGA_DisplayStr(x0 + COLUMN, y0, "0x 1x 2x 3x 4x 5x 6x 7x 8x 9x Ax Bx Cx Dx Ex Fx", CRT_BLACK,
                 CRT_WHITE, 0);
  // Converted once here and not for each of the 256 x 128 pixels.
  const u32 ink = VGA_ScreenColor(CRT_BLACK), paper = VGA_ScreenColor(CRT_WHITE);
  for (int row = 0; row < 16; ++row) {
    const char label[2] = {"0123456789abcdef"[row], 0};
    const int ry = y0 + ROW * (row + 1);
    VGA_DisplayStr(x0 + 4, ry, label, CRT_BLACK, CRT_WHITE, 0);
    for (int column = 0; column < 16; ++column) {
      // The column is the high half of the character code and the row the low half: 0x41 stands in
      // column 4, row 1, and is glyph 65.
      const u8* glyph = glyphs[column * 16 + row];
      const int gx = x0 + COLUMN * (column + 1);
      for (int r = 0; r < 16; ++r)
        for (int b = 0; b < 8; ++b)
          VGA_PutPixel(gx + b, ry + r, (glyph[r] >> (7 - b) & 1) != 0 ? ink : paper);
    }
  }
}

bool DV_Unpack_Logo(const u8* file, u32 size, u8 type, int& width, int& height,
                    std::vector<u8>& lines) {
  // The size is cleared first but may be set again before a failure is found, so after false only
  // `lines` is sure to be empty.
  width = height = 0;
  lines.clear();
  const u8 letter = logo_letter(type);
  if (file == nullptr || size < static_cast<u32>(letter) + 2) return false;
  // The logo's offset is looked up by letter, for 'F' (70) at index 69. The size test above
  // demands at least letter + 2 bytes, here 72.
  const i32 at = LIB_Get_Offset_From_Font(file, letter - 1u);
  // The tests are in this order so that size - at cannot wrap; after them the eight bytes of the
  // entry's head can be read.
  if (at < 0 || static_cast<u32>(at) > size || size - static_cast<u32>(at) < ENTRY_DATA)
    return false;
  const u8* entry = file + at;
  // High byte first, unlike the line number in the printer command.
  height = entry[ENTRY_HEIGHT] << 8 | entry[ENTRY_HEIGHT + 1];
  width = entry[ENTRY_WIDTH];
  const u8 packing = entry[ENTRY_PACKING];
  if (packing == 0 || width == 0 || height == 0) return false;
  const u8* p = entry + ENTRY_DATA;
  const u8* end = file + size;
  lines.reserve(static_cast<std::size_t>(width) * height);
  for (int n = 0; n < height; ++n) {
    int filled = 0;
    while (filled < width) {
      if (p >= end) return lines.clear(), false;
      const u8 b = *p++;
      // With packing 2 the top bit marks a run, with any other value both top bits do. A run is a
      // count byte and the byte to repeat: 0x85 0xFF (packing 2) or 0xC5 0xFF (else) gives five
      // bytes 0xFF. Pixel bytes that look like a mark must therefore be stored as a run of 1, such
      // as 0xC1 0xFF.
      const bool run = packing == 2 ? (b & 0x80) != 0 : (b & 0xC0) == 0xC0;
      if (!run) {
        lines.push_back(b);
        ++filled;
        continue;
      }
      const int count = packing == 2 ? b & 0x7F : b & 0x3F;
      // A run must end within its line. That keeps each line at exactly `width` bytes, which
      // write_default_logo relies on when it finds line n at n * width.
      if (p >= end || count > width - filled) return lines.clear(), false;
      lines.insert(lines.end(), static_cast<std::size_t>(count), *p++);
      filled += count;
    }
  }
  return true;
}

bool DV_Save_Setting(const char* key, int value) {
  // The normal case: the key is changed in the existing file and the other settings stay.
  if (LIB_Put_Param_To_Ini_File(key, 1, value, SETTINGS_FILE) != 0) return true;
  if (LIB_File_Exist(SETTINGS_FILE) != 0) return false;  // there, but it could not be written
  // Reached only when there is no settings file: a new one is made with this single line, for
  // example "TFT_BACKLIGHT=5".
  const std::string line = std::string(key) + "=" + std::to_string(value) + "\r\n";
  return LIB_OverWrite_File(reinterpret_cast<const u8*>(line.data()), static_cast<u32>(line.size()),
                            SETTINGS_FILE) == line.size();
}

// --- The menu ---------------------------------------------------------------------------------

int DV_Settings(int) {
  Settings s;
  read_settings(s);
  draw_settings(s);
  for (;;) {
    // Set on each pass because calibration and the logo menu leave their own codes behind.
    appl_mode = APPL_SETTINGS;
    // Polls the working copy, so buttons made inactive by draw_settings stay without effect.
    const u16 code = DV_Menu_Pass(butt_settings, SETTINGS_COUNT);
    if (DV_Menu_Ends(code)) return code;
    switch (code) {
      case BUTTON_CALIB:
        appl_mode = APPL_CALIBRATE;
        POS_Calibrate();
        draw_settings(s);
        break;
      case BUTTON_PRINT_TEST:
        PRN_Print_Logo_Graf(0);
        PRN_Print_Logo_Graf(1);
        break;
      case BUTTON_PRINTER:
        // Switches between the two mechanisms; any type other than PRN_CAPD347 leads to that one.
        // What is saved below is the type read back after the set-up, not the one asked for.
        PRN_Init_Printer(PRN_Get_Type_Printer() == PRN_CAPD347 ? PRN_CAPD247 : PRN_CAPD347);
        show_mechanism();
        save("PRN_TYPE", PRN_Get_Type_Printer());
        break;
      case BUTTON_TFT_DOWN:
      case BUTTON_TFT_UP:
        // The three pairs of buttons share step(). The lambdas capture nothing, so they convert to
        // the plain function pointer it takes, and they adapt the argument type and drop any
        // result.
        step(
            s, s.backlight, code == BUTTON_TFT_UP, BACKLIGHT_MIN, BACKLIGHT_MAX,
            [](int v) { HAL_BL_Set_Brightness(v); }, show_backlight, "TFT_BACKLIGHT");
        break;
      case BUTTON_LCD_DOWN:
      case BUTTON_LCD_UP:
        step(
            s, s.contrast, code == BUTTON_LCD_UP, CONTRAST_MIN, CONTRAST_MAX,
            [](int v) { LCD_Set_Contr(static_cast<u8>(v)); }, show_contrast, "LCD_CONTRAST");
        break;
      case BUTTON_DARK_DOWN:
      case BUTTON_DARK_UP:
        step(
            s, s.level, code == BUTTON_DARK_UP, 0, PRN_LEVEL_MAX,
            [](int v) { PRN_SetEnergy_Level(static_cast<u8>(v)); }, show_level, "PRN_ENLEVEL");
        break;
      case BUTTON_FONT: {
        const u16 left = select_font();
        // A code that ends the submenu for good is handed on, so this menu ends as well and does
        // not draw itself again.
        if (DV_Menu_Ends(left)) return left;
        draw_settings(s);
        break;
      }
      case BUTTON_LOGO: {
        const u16 left = logo_menu();
        if (DV_Menu_Ends(left)) return left;
        draw_settings(s);
        break;
      }
      case BUTTON_ESC:
        // Same closing step as in the logo menu: the board's state is read again, its displays and
        // printer keep their set-up.
        SERV_Init_Dalvex_Hardware(0, 0);
        return code;
      default:
        break;
    }
  }
}

}  // namespace dvs
