// The customer display of the service program (see drv_screen.h).
#include "service/drv_screen.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "service/drv_lib.h"

namespace dvs {

u8 lcd_type = 0;
u8 line_disp = 0;
u8 char_line = 0;
u8 lcd_contrast[8];

namespace {

constexpr u8 LCD_HOME = 11, LCD_NEXT_LINE = 10, LCD_CLEAR = 12;
constexpr u16 TEXT_MAX = 255;

bool graphic() {
  return lcd_type == LCD_TYPE_GRAPHIC || lcd_type == LCD_TYPE_GRAPHIC2;
}

}  // namespace

void LCD_Init() {
  u8 answer[8] = {};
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
  return static_cast<u16>(char_line + 256 * line_disp);
}

void LCD_WriteString(const char* text) {
  if (lcd_type == 0 || text == nullptr) return;
  u16 len = static_cast<u16>(std::min<std::size_t>(std::strlen(text), TEXT_MAX));
  if (graphic()) {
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

}  // namespace dvs
