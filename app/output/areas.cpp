// The screen areas of the register screen (see screen.h): the info buttons, the two entry
// lines with the screen saver that uses them, the lines of the order list and of the
// programming window, the subtotal with its copies on the customer displays, and the
// register information box of models 6 and 14.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/exdisp.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lx_jctl.h"
#include "app/core/lx_vga.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/keyboard.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/guest/guest.h"
#include "app/output/keypad.h"
#include "app/output/screen.h"
#include "app/output/touch.h"

namespace {

constexpr u16 MODE_SAVER = 2;  // text-window mode of the screen saver
constexpr u16 MODE_PROGRAMMING = 4;
constexpr u16 MODE_TABLE_MAP = 6;  // the table map covers the screen: areas draw nothing
constexpr int ENTRY_CHARS = 30;    // an entry line
constexpr int LIST_CHARS = 37;     // a line of the order list or programming window
constexpr int SUBTOTAL_CHARS = 18;
constexpr int BOARD_CHARS = 24;  // lines 3 and 4 of the board's graphic display
constexpr int CUSTOMER_CHARS = 20;
constexpr int CAPTION_TOTAL = 11;
constexpr int CAPTION_TABLE = 37, CAPTION_ROOM = 38, CAPTION_ACCOUNT = 39;
constexpr int INFO_PITCH = 122;

bool table_map_shown() {
  return WM_CrtMode.get() == MODE_TABLE_MAP;
}

// `text` cut or blank-padded to n characters.
std::string padded(const char* text, std::size_t n) {
  std::string s = text == nullptr ? std::string() : std::string(text, strnlen(text, n));
  s.resize(n, ' ');
  return s;
}

// A text on a background of its own: its character cells are filled first, so that a
// background of colour 0 (black) shows too.
void opaque_text(int x, int y, const char* text, u16 fore, u16 back, int size) {
  const int char_w = (size & 1) != 0 ? 16 : 8;
  const int rows = (Option(OPT_DOUBLE_BYTE) ? 16 : 15) * ((size & 2) != 0 ? 2 : 1);
  fill_rect(x, y, char_w * static_cast<int>(std::strlen(text)), rows, back);
  DisplayStr(x, y, text, fore, 0, size);
}

// The colours of the order list: text (its frame colour) and fill.
void list_colours(u16& fore, u16& back) {
  const int model = AM_TermModel.get();
  const bool slots = model == 7 || model == 9 || model == 10 || model >= 14;
  fore = slots ? screen_colour(SLOT_LIST_FRAME) : CRT_BLACK;
  back = slots ? screen_colour(SLOT_LIST_FILL) : CRT_WHITE;
}

// `line` with an amount written over its end (the amount's own blank before it).
std::string with_amount(std::string line, const Bcd& amount) {
  if (line.empty()) return line;
  BcdAsci(line.data() + line.size() - 1, amount,
          Option(OPT_DECIMAL_POINT) ? (BCD_FMT_GROUPED | BCD_FMT_POINT) : BCD_FMT_GROUPED,
          line.data());
  return line;
}

// A caption of n characters with an amount at its end.
std::string caption_with_amount(const std::string& caption, std::size_t n, const Bcd& amount) {
  return with_amount(padded(caption.c_str(), n), amount);
}

// The screen saver: the entry line wanders over a black screen, which is cleared at every
// full minute.
void screen_saver(const char* text) {
  KeyDown = 0;
  const std::time_t now = ClockCalendar();
  std::tm t{};
  localtime_r(&now, &t);
  const int s = t.tm_sec;
  if (s == 0 && !(Option(OPT_PICTURE_LOGOS) && Option(OPT_SLIDE_SHOW))) {
    VGA_Clear(CRT_BLACK);
    return;
  }
  const u16 colour = static_cast<u16>(s + 32);
  if (AM_PictureOption.get() != 0) {
    POS_Logo((400 * s % 1024) & ~15, 50 * s % 768, colour, FileBaseOf(FILE_LOGO_1));
    return;
  }
  DisplayStr((s + 10 * (t.tm_min % 10)) * 16 % 1024, 9 * s, padded(text, ENTRY_CHARS).c_str(),
             colour, CRT_BLACK, 3);
}

// The subtotal line of the screen: on models 9, 10 and 16 always, on the others with the
// subtotal box.
void subtotal_on_screen(const std::string& line) {
  const int model = AM_TermModel.get();
  const bool full_list = model == 9 || model == 10 || model == 16;
  if (!full_list && !Option(OPT_SUBTOTAL_BOX)) return;
  const bool top_box = model == 6 || model == 14;
  int y =
      VGA.height == 600 ? (top_box ? 542 : 362) : static_cast<int>(Y_POS_1) + (top_box ? 600 : 420);
  if (!full_list) {
    y -= 22;
    if (Option(OPT_LARGE_LINES)) y -= 18;
  }
  opaque_text(static_cast<int>(X_POS_1) + 10, y, line.c_str(), screen_colour(SLOT_SUBTOTAL_FRAME),
              screen_colour(SLOT_SUBTOTAL_FILL), Option(OPT_LARGE_LINES) ? 3 : 1);
}

}  // namespace

void DisplayInfo(int i, const char* text) {
  if (i < 0 || i > 3 || table_map_shown()) return;
  int x = static_cast<int>(X_POS_4) + 3 + INFO_PITCH * i;
  if (WM_CrtMode.get() == MODE_PROGRAMMING && Option(OPT_MESSAGE_WINDOW) &&
      Option(OPT_ON_SCREEN_KEYBOARD)) {
    if (i != 3) return;
    x = 309;
  }
  const int y = static_cast<int>(Y_POS_4) + 93;
  // The lock button holds 6 characters of double width, the others 12.
  const std::string line = padded(text, i == 3 ? 6 : 12);
  const int font = i == 3 ? 1 : 0;
  CursorHidden hide;
  if (AM_TermModel.get() > 5) {
    const u16 face = screen_colour(SLOT_INFO_FACE);
    fill_rect(x, y, 114, 23, face);
    if (text != nullptr)
      opaque_text(x + 9, static_cast<int>(Y_POS_4) + 96, line.c_str(),
                  screen_colour(SLOT_INFO_TEXT), face, font);
    return;
  }
  fill_rect(x + 1, y + 1, 113, 22, INFO_COLOR);
  if (text != nullptr)
    opaque_text(x + 9, static_cast<int>(Y_POS_4) + 98, line.c_str(), CRT_WHITE, INFO_COLOR, font);
}

void POS_DisplayEntry(int line, const char* text) {
  if (table_map_shown()) return;
  CursorHidden hide;
  if (WM_CrtMode.get() == MODE_SAVER) {
    screen_saver(text);
    return;
  }
  if (line < 0 || line > 1) return;
  u16 fore = CRT_BLACK, back = CRT_WHITE;
  if (AM_TermModel.get() > 5) {
    const bool error = ErrorNumber.get() != 0;
    fore = screen_colour(error ? SLOT_ERROR_TEXT : SLOT_ENTRY_TEXT);
    back = screen_colour(error ? SLOT_ERROR_FILL : SLOT_ENTRY_FILL);
  }
  opaque_text(static_cast<int>(X_POS_3) + 5, static_cast<int>(Y_POS_3) + (line == 0 ? 10 : 55),
              padded(text, ENTRY_CHARS).c_str(), fore, back, 3);
}

void POS_DisplayStr(int line, const char* text, int highlight) {
  if (table_map_shown() || line < 0) return;
  const int model = AM_TermModel.get();
  const u16 mode = WM_CrtMode.get();
  const bool small = (mode <= 3 || mode == 9) && !Option(OPT_LARGE_LINES);
  const bool tall_text = Option(OPT_DOUBLE_BYTE) != 0;
  const int pitch = small ? (tall_text ? 18 : 15) : (tall_text ? 35 : 30);
  int x = static_cast<int>(X_POS_1) + 4, y = static_cast<int>(Y_POS_1) + 4;
  if (model == 6 || model == 14) {
    x = static_cast<int>(X_POS_1) + 6;
    y = static_cast<int>(Y_POS_1) + 66;
  }
  u16 fore, back;
  list_colours(fore, back);
  if (highlight != 0) std::swap(fore, back);
  CursorHidden hide;
  opaque_text(x, y + pitch * line, padded(text, LIST_CHARS).c_str(), fore, back, small ? 0 : 2);
}

void POS_ProgStr(int line, const char* text) {
  if (line < 0) return;
  const int pitch = Option(OPT_DOUBLE_BYTE) ? 33 : 30;
  const int y = 12 + pitch * line + (line > 0 ? 5 : 0);
  CursorHidden hide;
  opaque_text(24, y, padded(text, LIST_CHARS).c_str(), screen_colour(SLOT_LIST_FRAME),
              screen_colour(SLOT_LIST_FILL), 3);
}

void POS_Subtotal() {
  if (table_map_shown() || (KeyPadDown & 1) != 0) return;
  const u16 code = KeyCode.get();
  const bool customer = Option(OPT_CUST_ONE_LINE) && (WM_CustDispFlags.get() & 1) == 0 &&
                        code != CODE_NTX_SUBTOTAL && code != CODE_SUBTOTAL;
  CursorHidden hide;
  if (WM_TransState.get() == 0) {
    if (customer) {
      ExCustDisplay(nullptr, "");
      PutsC("");
    }
    J_Controller(17, "", "");
    subtotal_on_screen(std::string(SUBTOTAL_CHARS, ' '));
    return;
  }
  if (WM_SaleMode.get() != 0) return;
  if (CheckBalance(4) == 0) TransactionSubt(2);
  Bcd amount = LoadBcd(WM_SaleTotal);
  amount.b[0] = static_cast<u8>(amount.b[0] | WM_Decimals.get());
  const std::string caption(TmCaption(CAPTION_TOTAL));

  // The board's graphic display: the caption, and the amount at the end of a line of "_".
  J_Controller(17, padded(caption.c_str(), BOARD_CHARS).c_str(),
               with_amount(std::string(BOARD_CHARS, '_'), amount).c_str());

  if (customer) {
    std::string shown = caption;
    if (Option(OPT_RIGHT_TO_LEFT) && shown.size() >= 2)
      ConvertEntry2Arab(shown.data(), static_cast<int>(shown.size()), 0);
    ExCustDisplay(
        nullptr,
        caption_with_amount(shown, Option(OPT_CUST_16) ? 16 : CUSTOMER_CHARS, amount).c_str());
  }
  subtotal_on_screen(caption_with_amount(caption, SUBTOTAL_CHARS, amount));
}

void POS_RegiInfo(int kind, int number) {
  const int model = AM_TermModel.get();
  if ((model != 6 && model != 14) || table_map_shown()) return;
  std::string line, name;
  if (kind == 0xFFFF) {
    const u16 check = WM_TicketBalKind.get();
    if (check == 0) return;
    number = WM_TicketBalNo.get();
    WM_BalKind.set(check);
    WM_BalTotNo.set(static_cast<u16>(number));
    if (ReadBalTot(0) != 0) {
      name = std::string(check == TREC_ROOM_CHECK && Option(OPT_ACCOUNT_NAME) ? WM_BalName2.text()
                                                                              : WM_BalName1.text());
      if (!name.empty() && name[0] == '&') name.erase(0, 1);
    }
    kind = check == TREC_ROOM_CHECK ? CAPTION_ROOM
           : check == TREC_ACCOUNT  ? CAPTION_ACCOUNT
                                    : CAPTION_TABLE;
  }
  if (kind == 0) {
    line = std::string(TmMessage(MSG_DIRECT_SALE));
  } else {
    line = std::string(TmCaption(kind)) + std::to_string(number);
  }
  const int x = static_cast<int>(X_POS_1), y = static_cast<int>(Y_POS_1);
  const u16 fore = screen_colour(SLOT_SUBTOTAL_FRAME), back = screen_colour(SLOT_SUBTOTAL_FILL);
  CursorHidden hide;
  fill_rect(x + 5, y + 1, 296, 55, back);
  const int text_y = y + 15 - (name.empty() ? 0 : 10);
  opaque_text(x + 9, text_y, line.c_str(), fore, back, 3);
  if (!name.empty()) opaque_text(x + 9, text_y + 30, name.c_str(), fore, back, 0);
}
