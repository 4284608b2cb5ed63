// The customer display and the text console of the service program (see drv_screen.h).
#include "service/drv_screen.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "service/drv_lib.h"
#include "service/lx_vga.h"

namespace dvs {

u8 lcd_type = 0;
u8 line_disp = 0;
u8 char_line = 0;
u8 lcd_contrast[8];

int dsc_xpos = 0, dsc_ypos = 0, dsc_xsize = 0, dsc_ysize = 0;
int dsc_font = 0;
u16 dsc_fcolor = 0, dsc_bcolor = 0;
int dsc_curx = 0, dsc_cury = 0;
int dsc_line = 0;
int dsc_maxcol = 0, dsc_maxline = 0;
char dsc_buffer[DSC_MAX_LINES * DSC_LINE_SIZE];

namespace {

constexpr u8 LCD_HOME = 11, LCD_NEXT_LINE = 10, LCD_CLEAR = 12;
constexpr u16 TEXT_MAX = 255;

bool graphic() {
  return lcd_type == LCD_TYPE_GRAPHIC || lcd_type == LCD_TYPE_GRAPHIC2;
}

char* buffer_line(int line) {
  return dsc_buffer + line * DSC_LINE_SIZE;
}

// How many of `step` fit into `room` pixels, at most `max` (0 for a room below one step).
int fitting(int room, int step, int max) {
  // A rectangle narrower than its margins gives a negative room, which also ends as 0. A console
  // 300 pixels wide in font 0 has a room of 280 and gets 280 / 8 = 35 columns.
  return room < step ? 0 : std::min(room / step, max);
}

}  // namespace

void LCD_Init() {
  u8 answer[8] = {};
  // Cleared before asking, so a board that gives no answer leaves no display; line_disp and
  // char_line then keep their earlier values, which LCD_Get_Param_Display hides by testing the
  // type first.
  lcd_type = 0;
  if (DEB_Do_Cmd_With_Answer('G', 'I', nullptr, 0, answer, sizeof answer) == 0) return;
  lcd_type = answer[0];
  line_disp = answer[2];
  char_line = answer[3];
}

u8 LCD_Get_Type_Display() {
  return lcd_type;
}

u16 LCD_Get_Param_Display() {
  if (lcd_type == 0) return 0;
  // Two lines of 20 characters give 2 * 256 + 20 = 532.
  return static_cast<u16>(char_line + 256 * line_disp);
}

void LCD_WriteString(const char* text) {
  if (lcd_type == 0 || text == nullptr) return;
  u16 len = static_cast<u16>(std::min<std::size_t>(std::strlen(text), TEXT_MAX));
  if (graphic()) {
    // The copy is needed to append the 0, which is sent as part of the data; a text cut to 255
    // characters makes 256 bytes.
    std::vector<u8> data(text, text + len);
    data.push_back(0);
    DEB_Do_Cmd('G', 'S', data.data(), static_cast<u16>(data.size()));
  } else {
    DEB_Do_Cmd('G', 'X', reinterpret_cast<const u8*>(text), len);
  }
}

void LCD_WriteChar(u8 c) {
  if (lcd_type != 0) DEB_Do_Cmd('G', 'C', &c, 1);
}

void LCD_SetCursor(u8 line, u8 column) {
  if (graphic()) {
    const u8 data[2] = {line, column};
    DEB_Do_Cmd('G', 'K', data, sizeof data);
  } else if (lcd_type != 0) {
    LCD_WriteChar(LCD_HOME);
    if (line != 0) LCD_WriteChar(LCD_NEXT_LINE);
  }
}

void LCD_WrLine(u8 line, const char* text) {
  LCD_SetCursor(line, 0);
  LCD_WriteString(text);
}

void LCD_SetMode(u8 mode) {
  if (!graphic()) return;
  const u8 data[2] = {1, mode};
  DEB_Do_Cmd('G', 'P', data, sizeof data);
}

void LCD_Clear() {
  if (graphic())
    DEB_Do_Cmd('G', 'E', nullptr, 0);
  else
    LCD_WriteChar(LCD_CLEAR);
}

void LCD_Set_Contr(u8 value) {
  if (graphic()) DEB_Do_Cmd('G', 'Y', &value, 1);
}

u8 LCD_Get_Contr() {
  std::memset(lcd_contrast, 0, sizeof lcd_contrast);
  if (!graphic()) return 0;
  if (DEB_Do_Cmd_With_Answer('G', 'Z', nullptr, 0, lcd_contrast, sizeof lcd_contrast) == 0)
    return 0;
  return lcd_contrast[0];
}

void DSC_Init(int x, int y, int width, int height, u16 fcolor, u16 bcolor, int font) {
  dsc_xpos = x;
  dsc_ypos = y;
  dsc_xsize = width;
  dsc_ysize = height;
  dsc_fcolor = fcolor;
  dsc_bcolor = bcolor;
  // In C++ -1 % 4 is -1; adding 4 and reducing again gives 3, so dsc_font stays a valid index into
  // DSC_CHARDIFF and DSC_LINEDIFF.
  dsc_font = ((font % 4) + 4) % 4;
  VGA_Line(x, y, x + width, y + height, fcolor, 1);
  std::memset(dsc_buffer, 0, sizeof dsc_buffer);
  dsc_curx = x + DSC_MARGIN;
  dsc_cury = y + DSC_MARGIN;
  dsc_line = 0;
  dsc_maxcol = fitting(width - 2 * DSC_MARGIN, DSC_CHARDIFF[dsc_font], DSC_MAX_COLUMNS);
  dsc_maxline = fitting(height - 2 * DSC_MARGIN, DSC_LINEDIFF[dsc_font], DSC_MAX_LINES);
}

void DSC_Init_Keep(int x, int y, int width, int height, u16 fcolor, u16 bcolor, int font) {
  std::vector<std::string> held;
  // Copied into strings because DSC_Init clears dsc_buffer; only the lines below dsc_line hold
  // written text.
  for (int i = 0; i < dsc_line && i < DSC_MAX_LINES; ++i) held.emplace_back(buffer_line(i));
  DSC_Init(x, y, width, height, fcolor, bcolor, font);
  for (const std::string& line : held) DSC_Write_Line(line.c_str());
}

void DSC_Forget() {
  std::memset(dsc_buffer, 0, sizeof dsc_buffer);
  // With no lines counted, a following DSC_Init_Keep has nothing to write again and starts empty.
  dsc_line = 0;
}

void DSC_Write_Line(const char* text) {
  if (text == nullptr || dsc_maxcol == 0 || dsc_maxline == 0) return;
  const std::size_t len = std::strlen(text);
  const std::size_t columns = static_cast<std::size_t>(dsc_maxcol);
  // Each line is followed by its own check of the limit: the rest of a split line must not
  // land past the last line.
  auto line = [](const std::string& part) {
    DSC_Output_Line(part.c_str());
    if (dsc_line >= dsc_maxline) DSC_Scroll_Screen();
  };
  if (len > columns) {
    line(std::string(text, columns));
    line(std::string(text + columns));
  } else {
    line(text);
  }
}

void DSC_Output_Line(const char* text) {
  if (text == nullptr || dsc_line < 0 || dsc_line >= dsc_maxline) return;
  char shown[DSC_LINE_SIZE] = {};
  // strncpy writes no terminator when the text fills all 80 characters; the zeroed last byte of
  // shown supplies it.
  std::strncpy(shown, text, DSC_MAX_COLUMNS);
  VGA_DisplayStr(dsc_curx, dsc_cury, shown, dsc_fcolor, dsc_bcolor, dsc_font);
  std::memcpy(buffer_line(dsc_line), shown, DSC_LINE_SIZE);
  dsc_cury += DSC_LINEDIFF[dsc_font];
  ++dsc_line;
}

// Rewrites the console from the top. DSC_Output_Line advances dsc_line and dsc_cury itself, so in
// pass i the target is line i - 1 and the loop ends with dsc_line at dsc_maxline - 1.
void DSC_Scroll_Screen() {
  if (dsc_maxline == 0 || dsc_maxcol == 0) return;
  const std::string blank(static_cast<std::size_t>(dsc_maxcol), ' ');
  dsc_cury = dsc_ypos + DSC_MARGIN;
  dsc_line = 0;
  for (int i = 1; i < dsc_maxline; ++i) {
    // The row is wiped first, as a shorter text would leave the end of the old one standing.
    VGA_DisplayStr(dsc_curx, dsc_cury, blank.c_str(), dsc_fcolor, dsc_bcolor, dsc_font);
    char below[DSC_LINE_SIZE];
    std::memcpy(below, buffer_line(i), DSC_LINE_SIZE);
    std::memset(buffer_line(dsc_line), 0, DSC_LINE_SIZE);
    DSC_Output_Line(below);
  }
  VGA_DisplayStr(dsc_curx, dsc_cury, blank.c_str(), dsc_fcolor, dsc_bcolor, dsc_font);
  std::memset(buffer_line(dsc_line), 0, DSC_LINE_SIZE);
}

}  // namespace dvs
