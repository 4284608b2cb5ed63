// The printer test and the production test of the hardware test menu (see dv_hwtest.h).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/platform_root.h"
#include "common/printer_logo.h"
#include "service/dev_spi.h"
#include "service/drv_enet.h"
#include "service/drv_lib.h"
#include "service/drv_screen.h"
#include "service/drv_uart.h"
#include "service/dv_app.h"
#include "service/dv_hwtest.h"
#include "service/dv_info.h"
#include "service/dv_printer.h"
#include "service/dv_prog_sbc.h"
#include "service/dv_service.h"
#include "service/dv_settings.h"
#include "service/dv_update.h"
#include "service/lx_input.h"
#include "service/lx_vga.h"
#include "service/service.h"

namespace dvs {

namespace {

constexpr u8 ESC = 0x1B, GS = 0x1D;
constexpr int TEXT = 160;
constexpr int COM2 = 1;
constexpr u8 COM2_PRINT_BAUD = 4;  // 19200 Bd
constexpr u8 COM2_REMOTE_BAUD = 6;
constexpr int INFO_VERSION = 8;
constexpr u8 BARCODE_VERSION_MIN = 0x22;  // the 10-inch board prints ITF and Code 39 from it
constexpr int STATE_POLLS = 500;
constexpr u32 STATE_POLL_MS = 20;

// The lines without "\n" rely on the print functions, which add the missing line end; LINE_UNDER
// brings its own and gets no second one.
const std::string LINE_EQUAL = std::string(40, '=');
const std::string LINE_UNDER = std::string(42, '_') + "\n";
const std::string LINE_STAR = std::string(40, '*');
const char RULER[] = "----|----|----|----|----|----|----|----|--\n";
const char COLUMNS[] = "123456789012345678901234567890123456789012\n";
// The hexadecimal escape ends before the 'H', which is not a hexadecimal digit. A text starting
// with a letter from A to F would be swallowed into the escape.
const char RESTART_TEXT[] = "\x1FHost - Powerfail during print";

void title(const char* text) {
  HW_MouseHide();
  VGA_Clear(CRT_WHITE);
  VGA_DisplayStrRel(100, 50, 50, 50, text, CRT_BLACK, CRT_WHITE, 3);
  VGA_DisplayStrRel(100, 90, 50, 90, "Press ESC to Abort", CRT_BLACK, CRT_WHITE, 0);
}

bool internal_printer() {
  return PRN_Get_Type_Printer() != 0;
}

// The characters from..to (inclusive) in lines of `per_line`, the last padded with blanks.
std::vector<std::string> character_lines(int per_line, int from = 32, int to = 255) {
  std::vector<std::string> lines;
  // A width below 1 would never match the line length test and would later make the padding count
  // negative, so it is raised to 1.
  if (per_line < 1) per_line = 1;
  std::string line;
  // Counts in int, because a u8 could never exceed 255 and the loop would not end. The default
  // range has 224 characters: with 40 per line that makes five full lines and one of 24 characters
  // padded with 16 blanks.
  for (int c = from; c <= to; ++c) {
    line += static_cast<char>(c);
    if (static_cast<int>(line.size()) == per_line) {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line + std::string(per_line - line.size(), ' '));
  return lines;
}

// Switches double width on or off. The mode stays in the printer after the call, so code that sets
// 1 has to set 0 again before normal text; height() works the same way.
void width(u8 on) {
  PRN_Print_Cmd(ESC, 'W', on);
}
void height(u8 on) {
  PRN_Print_Cmd(ESC, 'w', on);
}

// The ruler block before the character table.
void font_head(void (*print)(const char*)) {
  print(LINE_UNDER.c_str());
  print("Character-Font\n");
  print(RULER);
  print(COLUMNS);
  print(LINE_UNDER.c_str());
}

// --- Printer test -------------------------------------------------------------------------------

constexpr u16 PRN_FEED = 800, PRN_FONT = 801, PRN_BARCODE = 802, PRN_LOGO1 = 803,
              PRN_LOGO2 = 804, PRN_TRIANGLE = 805, PRN_CUTTER = 806, PRN_RECEIPT = 808,
              PRN_LEVEL_UP = 786, PRN_LEVEL_DOWN = 787;
constexpr int PRNT_COUNT = 11;
enum PrntRecord : int { REC_CUTTER = 4, REC_TRIANGLE = 8 };
const std::array<u8, (PRNT_COUNT + 1)* BUTTON_RECORD> BUTT_PRNT = ButtonTable<PRNT_COUNT>({
    {PRN_FONT, 100, 150, 50, 150, 98, 60, 0, 1, 0},
    {PRN_BARCODE, 100, 250, 50, 275, 98, 60, 0, 1, 0},
    {PRN_RECEIPT, 100, 350, 50, 400, 98, 60, 0, 1, 0},
    {PRN_CUTTER, 100, 450, 50, 525, 98, 60, 0, 1, 0},
    {PRN_FEED, 300, 150, 200, 150, 98, 60, 0, 1, 0},
    {PRN_LOGO1, 300, 250, 200, 275, 98, 60, 0, 1, 0},
    {PRN_LOGO2, 300, 350, 200, 400, 98, 60, 0, 1, 0},
    {PRN_TRIANGLE, 300, 450, 200, 525, 98, 60, 0, 1, 0},
    {PRN_LEVEL_DOWN, 500, 150, 350, 150, 98, 60, 0, 1, 0},
    {PRN_LEVEL_UP, 620, 150, 470, 150, 98, 60, 0, 1, 0},
    {BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, 0},
});
const char BUTT_PRNT_NAME[PRNT_COUNT + 1][BUTTON_NAME] = {
    "", " Font", " Barcode", " Receipt", " Cutter", " Feed", " Logo 1", " Logo 2",
    " Triangle", " -", " +", " ESC"};

void show_level(int level) {
  HWT_TextAt(500, 230, 350, 230, HWT_Format(" Energy Level: %i", level));
}

void draw_printer_test(u8* table, int level) {
  // Copied before the power-failure exit, because the caller passes this table to DV_Menu_Pass
  // even when nothing was drawn. It is a private copy, so hiding a button does not change the
  // constant table for the next visit.
  std::memcpy(table, BUTT_PRNT.data(), BUTT_PRNT.size());
  const u8 type = PRN_Get_Type_Printer();
  // Clears the low byte of the record's show word and keeps the high byte. The record numbers
  // count from 1 in table order: 4 is the Cutter button and 8 the Triangle button, so reordering
  // BUTT_PRNT means changing PrntRecord too.
  auto hide = [table](int record) {
    DV_Set_Button_Word(table, record, BW_SHOW,
                       static_cast<u16>(DV_Button_Word(table, record, BW_SHOW) & 0xFF00));
  };
  if (type == 100 || type == 101) hide(REC_CUTTER);
  if (dv_sc_function == 1 || (dv_fm_version & FM_TYPE_FISCAL) != 0) hide(REC_TRIANGLE);
  if (DV_PowerFail_Status() != 0) return;
  title("Dalvex Test Printer");
  DV_Draw_Buttons(table, BUTT_PRNT_NAME, nullptr, PRNT_COUNT);
  if (type != 0) show_level(level);
}

// One barcode symbol: ESC 0xF0, GS 'k', the symbology and the digits with a 0.
void symbol(u8 kind, const char* digits) {
  // The closing 0 tells the printer where the digits end, so `digits` cannot carry a 0 byte
  // itself. The whole symbol goes out as one block.
  std::vector<u8> data = {ESC, 0xF0, GS, 'k', kind};
  for (const char* p = digits; *p != 0; ++p) data.push_back(static_cast<u8>(*p));
  data.push_back(0);
  Serv_Print_Data(data.data(), static_cast<u16>(data.size()));
}

// These settings stay in force for the symbols that follow, so they are sent again only where a
// value changes.
void barcode_setup(u8 w, u8 p, u8 h) {
  PRN_Print_Cmd(GS, 'w', w);
  PRN_Print_Cmd(GS, 'P', p);
  PRN_Print_Cmd(GS, 'H', 2);
  PRN_Print_Cmd(GS, 'h', h);
}

}  // namespace

void Serv_Print_Font() {
  // The count starts at zero here because the speed at the end is worked out from it; printing
  // through another function than Serv_Print_wCount would leave lines out.
  serv_line_count = 0;
  PRN_Set_Parameter_Restart(42, RESTART_TEXT);
  PRN_Set_Print_Restart(3);
  // Puts the printer back to normal size first, in case an earlier print left a mode on.
  width(0);
  height(0);
  PRN_Print_Cmd(ESC, '%', 0);
  PRN_Print_Cmd(ESC, 0xEF, 0);
  if ((dv_fm_version & FM_TYPE_FISCAL) != 0) {
    Serv_Print_wCount(LINE_UNDER.c_str());
    Serv_Print_wCount("Fiscal-Logo\n");
    Serv_Print_wCount("\x80\x81\x82\x83\n");
  }
  // Starts the time measurement that HAL_Measure_Time(0) reads after the print state has gone
  // idle.
  HAL_Measure_Time(1);
  font_head(Serv_Print_wCount);
  const int per_line = PRN_Get_Param_Printer();
  // Two characters less than the line holds, 40 of 42. The double-width block below halves the
  // line and takes one off, 20 of 42, as each character fills two columns.
  for (const std::string& l : character_lines(per_line - 2)) Serv_Print_wCount(l.c_str());
  Serv_Print_wCount(LINE_UNDER.c_str());
  width(1);
  for (const std::string& l : character_lines(per_line / 2 - 1)) Serv_Print_wCount(l.c_str());
  width(0);
  Serv_Print_wCount(LINE_UNDER.c_str());
  const u8 type = PRN_Get_Type_Printer();
  // A table cell takes four normal columns: a double-width character with its double-width blank,
  // or two hexadecimal digits with two blanks. A line of 42 therefore holds 10 cells. Types 16 to
  // 19 get one cell more.
  const int per_hex = per_line / 4 + (type >= 16 && type <= 19 ? 1 : 0);
  for (int first = 32; first <= 255; first += per_hex) {
    std::string chars, codes;
    for (int c = first; c < first + per_hex; ++c) {
      if (c <= 255) {
        chars += static_cast<char>(c);
        chars += ' ';
        char h[8];
        std::snprintf(h, sizeof h, "%x  ", c);
        codes += h;
      } else {
        // Blank cells fill up the last row. With 10 per row it starts at 252 and holds four
        // characters and six blank cells, so both of its lines keep the full length.
        chars += "  ";
        codes += "    ";
      }
    }
    width(1);
    Serv_Print_wCount(chars.c_str());
    width(0);
    Serv_Print_wCount(codes.c_str());
  }
  // The jobs are only buffered when the print calls return, so the time counts once the printer is
  // idle. The wait is limited to 500 polls 20 ms apart, about 10 seconds, and a board that does
  // not answer reads as idle and ends it at once.
  for (int i = 0; i < STATE_POLLS && PRN_Get_Druckstat() != 0; ++i) HAL_Wait_mSec(STATE_POLL_MS);
  // A quick printer (or the test clock) can finish within the same millisecond.
  const u32 elapsed = std::max<u32>(1, HAL_Measure_Time(0));
  // Lines times 1000 over milliseconds: 60 lines in 5000 ms give 12 lines per second. The fraction
  // is cut off.
  const int speed = static_cast<int>(static_cast<u32>(serv_line_count) * 1000 / elapsed);
  Serv_Print_wCount(LINE_UNDER.c_str());
  Serv_Print_wCount(HWT_Format("Printspeed: %i - line/sec\n", speed).c_str());
  Serv_Print_wCount(HWT_Format("Print Level: %i\n", PRN_GetEnergy_Level()).c_str());
  Serv_Print_wCount(LINE_UNDER.c_str());
  PRN_Receipt_FF();
  PRN_Local_Part_Cut();
}

void Serv_Print_Barcode() {
  barcode_setup(1, 1, 162);
  Serv_Print_Line("EAN13 barcode:\n");
  symbol(2, "4012345123456");
  // The version byte has its major digit in the high nibble, so a plain comparison orders versions
  // correctly: 0x1F counts as older than 0x22. An older board ends the test after the EAN13
  // symbol.
  if (dv_model == 10 && DBG_InfoBlock[INFO_VERSION] < BARCODE_VERSION_MIN) return;
  Serv_Print_Line("ITF barcode:\n");
  symbol(5, "123456789");
  barcode_setup(0, 0, 162);
  symbol(5, "1234567890123456789");
  Serv_Print_Line("\nCode 39 barcode:\n");
  PRN_Print_Cmd(GS, 'C', 0);
  barcode_setup(0, 0, 162);
  symbol(4, "0123456789A");
  barcode_setup(0, 1, 80);
  symbol(4, "ABE13005555");
  symbol(4, "0000134");
  symbol(4, "1234567,00");
  barcode_setup(15, 0, 60);
  symbol(4, "ABE1300555500001341234.00");
  Serv_Print_Line(LINE_UNDER.c_str());
}

void PRN_Demo_Receipt() {
  // The receipt is laid out for 36 columns. Its figures agree: 4,40 + 3,90 + 3,80 = 12,10, with
  // 1,10 of 10% tax included. The Cash line has 18 characters because double width makes them 36
  // columns.
  const std::string dashes = std::string(36, '-');
  PRN_Print_Logo_Graf(0);
  Serv_Print_Line(dashes.c_str());
  Serv_Print_Line(" 1 Currywurst                   4,40");
  Serv_Print_Line(" 1 Bratwurst                    3,90");
  Serv_Print_Line(" 1 Pommes frites                3,80");
  Serv_Print_Line(dashes.c_str());
  height(1);
  Serv_Print_Line(" 3 Total                       12,10");
  height(0);
  Serv_Print_Line("   10% VAT1                     1,10");
  Serv_Print_Line(" ");
  width(1);
  height(1);
  Serv_Print_Line("Cash         12,10");
  width(0);
  height(0);
  Serv_Print_Line(" ");
  Serv_Print_Line("Thursday  27- 3.2014 11:14:38");
  Serv_Print_Line("#000008 L0001 Clerk 1");
  Serv_Print_Line(" ");
  height(1);
  Serv_Print_Line("         T H A N K   Y O U");
  Serv_Print_Line("        for your visit");
  height(0);
  PRN_Receipt_FF();
  PRN_Print_Logo_Graf_Invers(0);
}

void Serv_Print_Triangle(int load) {
  if (load != 0) {
    int bytes = 0, group = 0;
    switch (PRN_Get_Type_Printer()) {
      case 96:
      case 102:
        bytes = 48, group = 4;
        break;
      case 97:
      case 105:
        bytes = 72, group = 3;
        break;
      case 104:
        bytes = 54, group = 4;
        break;
      default:
        return;
    }
    const int lines = bytes * group;
    for (int n = 0; n < lines; ++n) {
      // The third byte is the logo number 1, the one that Serv_Print_Logo(1) prints below and that
      // the " Logo 2" button also prints. The line number follows low byte first.
      std::vector<u8> command = {LOGO_ESC,
                                 LOGO_WRITE,
                                 1,
                                 static_cast<u8>(bytes),
                                 static_cast<u8>(n & 0xFF),
                                 static_cast<u8>(n >> 8)};
      const int filled = n / group + 1;
      for (int b = 0; b < bytes; ++b) command.push_back(b < filled ? 0xFF : 0x00);
      PRN_Print_ESCP(command.data(), static_cast<u16>(command.size()));
      HWT_TextAt(500, 300, 350, 300, HWT_Format("Load Logoline: %i", n));
      // Loading takes a couple of hundred board commands, so the network stack gets a pass after
      // each line and keeps answering meanwhile.
      SERV_Check_Communication();
    }
  }
  Serv_Print_Logo(1);
}

u16 DV_PrinterTest() {
  u8 table[(PRNT_COUNT + 1) * BUTTON_RECORD];
  const bool printer = internal_printer();
  int level = printer ? PRN_GetEnergy_Level() : 0;
  bool triangle_loaded = false;
  draw_printer_test(table, level);
  for (;;) {
    // Set again on every pass, so a value left by a test that ran in between does not stay.
    appl_mode = BUTTON_TEST;
    const u16 code = DV_Menu_Pass(table, PRNT_COUNT);
    if (DV_Menu_Ends(code)) return code;
    switch (code) {
      case PRN_FONT:
        Serv_Print_Font();
        break;
      case PRN_BARCODE:
        Serv_Print_Barcode();
        break;
      case PRN_RECEIPT:
        PRN_Demo_Receipt();
        break;
      case PRN_CUTTER:
        Serv_Test_Cutter();
        break;
      case PRN_FEED:
        PRN_Receipt_FF();
        break;
      case PRN_LOGO1:
      case PRN_LOGO2:
        // The two codes are neighbours, 803 and 804, so the difference is the logo number, 0 or 1.
        // Renumbering one of them would print another logo.
        Serv_Print_Logo(code - PRN_LOGO1);
        break;
      case PRN_TRIANGLE:
        // The lines are sent on the first press only; later presses on the same visit just print
        // the logo. Leaving the screen forgets this, so the next visit loads it again.
        Serv_Print_Triangle(triangle_loaded ? 0 : 1);
        triangle_loaded = true;
        break;
      case PRN_LEVEL_DOWN:
      case PRN_LEVEL_UP: {
        const int next = level + (code == PRN_LEVEL_UP ? 1 : -1);
        // Without an internal printer, or at the ends of the range, the press does nothing: at
        // level 7 "+" changes neither the printer nor the saved setting.
        if (!printer || next < 0 || next > PRN_LEVEL_MAX) break;
        level = next;
        PRN_SetEnergy_Level(static_cast<u8>(level));
        show_level(level);
        DV_Save_Setting("PRN_ENLEVEL", level);
        break;
      }
      case BUTTON_ESC:
        // Leaving with ESC sets up the hardware again; the return for codes that end the menu,
        // above the switch, does not pass through here.
        SERV_Init_Dalvex_Hardware(0, 0);
        return code;
      default:
        break;
    }
  }
}

// --- Production test ----------------------------------------------------------------------------

namespace {

constexpr int PROT_COUNT = 2;
const std::array<u8, (PROT_COUNT + 1)* BUTTON_RECORD> BUTT_PROT =
    ButtonTable<PROT_COUNT>({{BUTTON_START, 900, 450, 500, 575, 98, 60, 0, 1, 0},
                             {BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, 0}});
const char BUTT_PROT_NAME[PROT_COUNT + 1][BUTTON_NAME] = {"", " Start", " ESC"};
constexpr int STEP_COUNT = 3;
// Skip is the last record on purpose: passing a count of 2 instead of 3 leaves it out of both
// drawing and input.
const std::array<u8, (STEP_COUNT + 1)* BUTTON_RECORD> BUTT_STEP =
    ButtonTable<STEP_COUNT>({{BUTTON_NEXT, 900, 450, 500, 575, 98, 60, 0, 1, 0},
                             {BUTTON_ESC, 900, 10, 500, 10, 98, 60, 0, 1, 0},
                             {BUTTON_SKIP, 900, 350, 500, 475, 98, 60, 0, 1, 0}});
const char BUTT_STEP_NAME[STEP_COUNT + 1][BUTTON_NAME] = {"", " NEXT", " ESC", " Skip"};

void draw_production(bool com2) {
  if (DV_PowerFail_Status() != 0) return;
  title("Dalvex Production Test");
  DV_Draw_Buttons(BUTT_PROT.data(), BUTT_PROT_NAME, nullptr, PROT_COUNT);
  // Sets up the text console that line() and step() write to. It has to be repeated whenever the
  // screen was cleared, as after the colour pages.
  DSC_Init(DV_X_Pos(100), DV_Y_Pos(120), DV_X_Pos(700), DV_Y_Pos(460), CRT_BLACK, CRT_WHITE, 0);
  if (com2) DSC_Write_Line("Print on COM2 with 19200 Baud");
}

void com2_baud(u8 baud) {
  // The setting changes between the two calls, so the call with 0 sets up the port with the new
  // rate.
  COM_Init232(&comport2, 1);
  comport2.setting = baud;
  COM_Init232(&comport2, 0);
}

void line(const std::string& text) {
  Serv_PrintDisplay_Line(text.c_str());
}

std::string with(const char* label, const std::string& value) {
  return std::string(label) + value;
}

std::string dotted(const char* label, const u8* a) {
  char t[TEXT];
  std::snprintf(t, sizeof t, "%s%d.%d.%d.%d", label, a[0], a[1], a[2], a[3]);
  return t;
}

bool present(const char* path) {
  return ::access(RootedPath(path).c_str(), F_OK) == 0;
}

// Seconds of a board-layer record (hal_dalvex.h).
long long seconds_of(const u8* r) {
  std::tm tm{};
  tm.tm_sec = r[0];
  tm.tm_min = r[1];
  tm.tm_hour = r[2];
  tm.tm_mday = r[3];
  tm.tm_mon = r[4] - 1;
  // The year comes in two parts, century and year: 20 and 14 give 2014 - 1900 = 114. Months count
  // from 0 in std::tm. timegm applies no time zone, which suits the only use here, the difference
  // of two clocks.
  tm.tm_year = r[6] * 100 + r[5] - 1900;
  return static_cast<long long>(timegm(&tm));
}

void header_lines() {
  Serv_Print_Line(LINE_EQUAL.c_str());
  height(1);
  Serv_Print_Line("**** Factory Test V1.28 ****\n");
  height(0);
  Serv_Print_Line(LINE_EQUAL.c_str());
  char t[TEXT];
  PSBC_GetMaschineNumber(t, 1);
  line(with("Serial:   ", t));
  DV_LinuxInfo(1, t, sizeof t);
  line(with("Linux:    ", t));
  DV_SubconInfo(11, t, sizeof t);
  line(with("Subcon:   ", t));
  DV_LinuxInfo(6, t, sizeof t);
  line(with("YMT-Vers: ", t));
  // The check looks at the last three bytes, the part that differs between devices of one maker;
  // if they are all 0, the address is printed with " Error" behind it.
  std::snprintf(t, sizeof t, "MAC-Addr: %02X:%02X:%02X:%02X:%02X:%02X%s", MyMAC[0], MyMAC[1],
                MyMAC[2], MyMAC[3], MyMAC[4], MyMAC[5],
                MyMAC[3] == 0 && MyMAC[4] == 0 && MyMAC[5] == 0 ? " Error" : "");
  line(t);
  // Twelve bytes: the address at 0, the subnet mask at 4 and the gateway at 8.
  u8 ip[12] = {};
  ENET_Get_IP_ADDR(ip);
  line(dotted("IP-Addr:  ", ip));
  line(dotted("Subnet:   ", ip + 4));
  line(dotted("Gateway:  ", ip + 8));
  char s[TEXT] = {};
  // The device check comes first, because a folder with nothing mounted would report the file
  // system around it. `s` is shared by the three storage lines and may hold an older text, so the
  // flag decides whether it is printed.
  const bool internal = DV_Internal_SD() && DV_FS_Info_String(1, s, sizeof s) != 0;
  line(with("SD-Card:  ", internal ? s : "no internal"));
  const bool external =
      present("/sys/block/mmcblk1") && DV_FS_Info_String(2, s, sizeof s) != 0;
  line(with("SD-Card:  ", external ? s : "no external"));
  const bool stick = present("/sys/block/sda") && DV_FS_Info_String(3, s, sizeof s) != 0;
  line(with("USB-stick:", stick ? s : "not found"));
  if (FMP_Get_Type() != 0) {
    DV_SubconInfo(17, t, sizeof t);
    line(with("FM-Modul: ", t));
  } else {
    line("FM-Modul: not found");
  }
}

void clock_lines() {
  u8 board[RTC_SIZE] = {}, host[RTC_SIZE] = {};
  const bool read = Get_RTC_From_SUB(board);
  HAL_RTC_Get_TimeDate(host);
  char t[TEXT];
  // Compares day, month, year and century byte by byte with the host's clock; a failed read also
  // gives the Error line.
  const bool date = read && board[3] == host[3] && board[4] == host[4] && board[5] == host[5] &&
                    board[6] == host[6];
  if (date)
    std::snprintf(t, sizeof t, "Date:     %02i-%02i-%i", board[3], board[4], board[6] * 100 + board[5]);
  else
    std::snprintf(t, sizeof t, "Date:      Error");
  line(t);
  // Compares complete timestamps, not the times of day, so 00:00:10 against 23:59:50 of the day
  // before is 20 seconds apart. Up to 60 seconds either way pass. A failed read leaves `board`
  // zeroed, and testing `read` first keeps that difference out of the result.
  const long long diff = seconds_of(board) - seconds_of(host);
  if (read && diff >= -60 && diff <= 60)
    std::snprintf(t, sizeof t, "Time:     %02i:%02i:%02i", board[2], board[1], board[0]);
  else
    std::snprintf(t, sizeof t, "Time:      Error");
  line(t);
}

void battery_lines() {
  const u16 vbat = Get_VAnalog_From_SUB(0x80);
  // Both limits are excluded: 2501 to 3499 mV pass. The accumulator below passes from 4501 to 8499
  // mV and is measured only when the hardware version is above 31.
  if (vbat > 2500 && vbat < 3500) {
    line(HWT_Format("VBAT:     Battery has %i mV", vbat));
  } else {
    line(LINE_STAR);
    line("Error Battery for data-retention !");
    line(LINE_STAR);
  }
  if (dv_hw_version > 31) {
    const u16 accu = Get_VAnalog_From_SUB(0x90);
    line(accu > 4500 && accu < 8500 ? HWT_Format("VACCU:    Battery has %i mV", accu)
                                    : std::string("VACCU:    not found"));
  }
}

// The step's name on the console, then the wait; true when NEXT came.
bool step(const char* name, u16& code, int skip = 0) {
  DSC_Write_Line(name);
  // Hands the code back through the reference, so that a caller seeing false can return the exact
  // code that ended the step.
  code = Serv_Wait_For_Next(skip);
  return code == BUTTON_NEXT;
}

void lcd_pattern(const char* text, bool second) {
  const u8 type = LCD_Get_Type_Display();
  LCD_Clear();
  struct At {
    u8 mode, row;
  };
  // Pairs of display mode and start row for the two graphic displays, with a different set for the
  // second pattern. Another display type leaves the list empty, so its display is cleared and
  // nothing is written.
  std::vector<At> at;
  if (type == LCD_TYPE_GRAPHIC)
    at = second ? std::vector<At>{{0x20, 0}, {0x10, 1}} : std::vector<At>{{0x10, 0}, {0x20, 3}};
  else if (type == LCD_TYPE_GRAPHIC2)
    at = second ? std::vector<At>{{0x20, 0}, {0x10, 1}, {0x30, 1}}
                : std::vector<At>{{0x30, 0}, {0x10, 2}, {0x20, 7}};
  for (const At& a : at) {
    LCD_SetMode(a.mode);
    LCD_SetCursor(a.row, 0);
    LCD_WriteString(text);
  }
}

// The test's steps after the header; the code that ended them (BUTTON_NEXT when all ran).
u16 device_steps(bool com2) {
  u16 code = 0;
  if (!step("Operator-screen ", code)) return code;
  for (u16 colour : {CRT_RED, CRT_GREEN, CRT_BLUE, CRT_WHITE, CRT_BLACK}) {
    code = DV_Draw_Color_And_Wait(colour, 1);
    if (DV_Menu_Ends(code)) return code;
  }
  // The colour pages covered the whole screen, so the title, buttons and console are drawn again
  // before the first result line.
  draw_production(com2);
  line("Operator-screen     OK");
  if (!step("Customer-LCD   ", code)) return code;
  lcd_pattern("ABCDEFGH", false);
  code = Serv_Wait_For_Next(0);
  if (code != BUTTON_NEXT) return code;
  lcd_pattern("12345678", true);
  line("Customer-LCD        OK");
  if (!step("Drawer 1        ", code)) return code;
  // Sent only after NEXT, so the tester decides when the drawer is driven.
  DEB_Do_Cmd('L', '1', nullptr, 0);
  line("Drawer    1         OK");
  if (!step("Drawer 2        ", code)) return code;
  DEB_Do_Cmd('L', '2', nullptr, 0);
  line("Drawer    2         OK");
  // Ports count from 1 as labelled, while Serv_COM_Test counts from 0, hence port - 1. COM2 is
  // left out of the test while it carries the print-out.
  for (int port = 1; port <= 6; ++port) {
    std::string l = HWT_Format("COM-Port  %d     ", port);
    if (port == 2 && com2) {
      l += "used for printer";
    } else if (port == 3 || port == 4) {
      l += " internal";
    } else if ((port == 5 || port == 6) && dv_mainboard == 8) {
      l += " not installed";
    } else {
      const bool skip = port == 5 || port == 6;
      DSC_Write_Line(l.c_str());
      // Skip is offered for ports 5 and 6 only; elsewhere a code other than NEXT ends the test.
      // The name is already on the console while waiting, and the line with the result is printed
      // and shown afterwards.
      code = Serv_Wait_For_Next(skip ? 1 : 0);
      if (code == BUTTON_SKIP && skip) {
        l += "not installed";
      } else if (code != BUTTON_NEXT) {
        return code;
      } else {
        static const char* const RESULT[] = {"    OK", "Error RXD-TXD", "Error RTS-CTS",
                                             "Port open", "not installed"};
        l += RESULT[Serv_COM_Test(port - 1, 0) & 3];
      }
    }
    line(l);
  }
  code = Serv_Wait_For_Next(0);
  if (code != BUTTON_NEXT) return code;
  u8 id[16] = {};
  char t[TEXT];
  // Needs at least six bytes and prints them last byte first: 01 02 03 04 05 06 appears as
  // 060504030201.
  if (DEB_Do_Cmd_With_Answer('I', 'R', nullptr, 0, id, sizeof id) >= 6)
    std::snprintf(t, sizeof t, "iButton   %02X%02X%02X%02X%02X%02X", id[5], id[4], id[3], id[2],
                  id[1], id[0]);
  else
    std::snprintf(t, sizeof t, "iButton         not found");
  line(t);
  font_head(Serv_Print_Line);
  const int per_line = PRN_Get_Param_Printer();
  for (const std::string& l : character_lines(per_line)) Serv_Print_Line(l.c_str());
  // The double-width block is for the internal printer; a printer on COM2 gets the normal one, at
  // the 42 characters that type 0 falls back to.
  if (internal_printer()) {
    width(1);
    for (const std::string& l : character_lines(per_line / 2)) Serv_Print_Line(l.c_str());
    width(0);
  }
  Serv_Print_Line(LINE_EQUAL.c_str());
  height(1);
  Serv_Print_Line("**** End of test ****\n");
  height(0);
  Serv_Print_Line(LINE_EQUAL.c_str());
  PRN_Receipt_FF();
  return BUTTON_NEXT;
}

void feed_and_cut() {
  PRN_Receipt_FF();
  const u8 type = PRN_Get_Type_Printer();
  // Type 0 is included so that the printer on COM2 gets the cut command too; Serv_Print_Data sends
  // it there. Other mechanisms than these only feed.
  if (type == PRN_CAPD247 || type == PRN_CAPD347 || type == 0) PRN_Local_Part_Cut();
}

}  // namespace

u16 Serv_Wait_For_Next(int skip) {
  // During a power failure the buttons are not drawn, but the loop still takes input. The count
  // here and in DV_Menu_Pass must agree, or a button would be visible without working.
  if (DV_PowerFail_Status() == 0)
    DV_Draw_Buttons(BUTT_STEP.data(), BUTT_STEP_NAME, nullptr, skip != 0 ? 3 : 2);
  for (;;) {
    const u16 code = DV_Menu_Pass(BUTT_STEP.data(), skip != 0 ? 3 : 2);
    if (code == BUTTON_NEXT || code == BUTTON_ESC || (code == BUTTON_SKIP && skip != 0) ||
        DV_Menu_Ends(code))
      return code;
  }
}

u16 Serv_ProductionTest() {
  // Decided once on entry: without an internal printer the report goes to COM2, which is switched
  // to 19200 baud before the first line is printed.
  const bool com2 = !internal_printer();
  if (com2) com2_baud(COM2_PRINT_BAUD);
  draw_production(com2);
  for (;;) {
    appl_mode = APPL_PRODUCTION;
    const u16 code = DV_Menu_Pass(BUTT_PROT.data(), PROT_COUNT);
    if (DV_Menu_Ends(code)) return code;
    if (code == BUTTON_ESC || code == BUTTON_SKIP) {
      if (code == BUTTON_SKIP) feed_and_cut();
      if (com2) com2_baud(COM2_REMOTE_BAUD);
      return code;
    }
    if (code != BUTTON_START) continue;
    header_lines();
    clock_lines();
    battery_lines();
    const u16 end = device_steps(com2);
    if (DV_Menu_Ends(end)) return end;
    // Feeds and cuts after an aborted test as well, so the part printed so far can be torn off.
    feed_and_cut();
    if (end != BUTTON_NEXT) {
      if (com2) com2_baud(COM2_REMOTE_BAUD);
      return end;
    }
    // The steps drew NEXT, ESC and sometimes Skip over the start buttons, so these are drawn
    // again. The console keeps its lines, and Start can run the whole test once more.
    DV_Draw_Buttons(BUTT_PROT.data(), BUTT_PROT_NAME, nullptr, PROT_COUNT);
  }
}

}  // namespace dvs
