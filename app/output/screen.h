// The register screen: its layout, colours and key geometry (screen.cpp), the drawing of
// the keys and of the screen areas (drawkey.cpp, areas.cpp).
//
// The touch screen is divided into seven screen areas whose origins, with the key sizes of
// the key grids, follow from the terminal model (AM_TermModel), the screen's size (800 or
// 1024 x 600 or 768) and the screen type (left- or right-handed). POS_KeySize sets them at
// every full screen build; every drawing and hit test reads them and none computes a
// position of its own from the model.
//
//   area 1  the order list (302 pixels wide) with the subtotal box below it
//   area 2  the fixed key block (keys 1-16, 4 columns; 1-20 on model 10)
//   area 3  the entry box, two operator lines, 488 x 90
//   area 4  the four info buttons (receipt on/off, power off, clerk, mode lock)
//   area 5  the main key grid; pop-up menus cover it
//   area 6  the extra keys of the 600-line screens; the power-off button of the others
//   area 7  the title line
//
// Key numbers: 1 to P_key the key field, 172 the entry box, 173-176 the bar of an open
// pop-up menu, 177-239 its entries. Colours are RGB565 on models above 5; models up to 5
// use the named colours, which are palette numbers there. Main thread only; every drawing
// routine hides the software cursor while it draws.
#pragma once

#include "app/core/memory.h"

// --- Geometry, set by POS_KeySize --------------------------------------------------------
// Origins of the screen areas 1-7 (pixels).
extern u32 X_POS_1, X_POS_2, X_POS_3, X_POS_4, X_POS_5, X_POS_6, X_POS_7;
extern u32 Y_POS_1, Y_POS_2, Y_POS_3, Y_POS_4, Y_POS_5, Y_POS_6, Y_POS_7;
// Keys of the key field (extra keys included), columns and rows of the main grid, extra
// keys of area 6 (0 when none).
extern u16 P_key, P_col, P_row, P_ekey;
// Key widths and heights: 0 the fixed block, 1 the main grid and the menus, 2 the buttons of
// message windows and pop-ups.
extern u16 W_key[3], H_key[3];
// The message window's top-left corner and the origin of the QWERTY pop-up.
extern u32 WIN_XPOS, WIN_YPOS, QW_XPOS, QW_YPOS;
// 0 right-handed, 1 left-handed: the screen type the screen was built with.
extern u16 ScreenType;
// The key screen shown (0-7).
extern u16 KeyScreen;

// Sets every geometry global from the model, the screen type and the screen's size.
void POS_KeySize();

// The rectangle of key number k (1-239) on the screen as it is laid out now: the key
// field's keys by the grid of their area, the menu bar and menu entries while a pop-up
// menu is open. false when key k has no place (beyond P_key, 171, 172, 176, a menu key
// without a menu, a menu entry outside the grid). The same rectangles serve drawing and
// hit-testing.
struct KeyRect {
  int x, y, w, h;
};
bool key_rect(int k, KeyRect& r);
// Whether grid key k lies under the open pop-up menu (then it is neither drawn nor hit).
int KeyUnderMenu(int k);
// The rectangle the open pop-up menu covers (its bar and its entry rows over the main key
// grid), as the menu option bits lower it.
KeyRect menu_rect();

// Hides the software cursor while a drawing of the touch interface runs and shows it again
// when the outermost drawing ends (drawings call one another).
class CursorHidden {
 public:
  CursorHidden();
  ~CursorHidden();
  CursorHidden(const CursorHidden&) = delete;
  CursorHidden& operator=(const CursorHidden&) = delete;
};

// Fills a rectangle; draws a one-pixel frame along its edges (colours as in screen.h).
void fill_rect(int x, int y, int w, int h, u16 colour);
void frame_rect(int x, int y, int w, int h, u16 colour);

// --- Colours ---------------------------------------------------------------------------
// The named colours (lx_vga.h) for the terminal model: fixed RGB565 values above model 5,
// the palette colour numbers of VGA_Palette up to it.
void POS_VgaPalette();
// Writes the default ScreenColors (AM_ScreenColors) from CRT_WHITE and CRT_BLACK; called
// after POS_VgaPalette.
void POS_InitColors();
// The colour of ScreenColors slot `slot` (0-14). Models above 5 take AM's slot; models up
// to 5 draw with the named colours: the slot's default, CRT_WHITE or CRT_BLACK.
u16 screen_colour(int slot);
// The background of the register screen: ScreenColors slot 0 on models 6, 7, 9, 10 and 14
// up, CRT_COLOR on the others.
u16 screen_background();
// The faces of the keys of pop-ups: light (slot 13) and dark (slot 14) when either slot is
// set on a model above 5 (`set`), else white and black.
struct PopupColours {
  bool set;
  u16 light, dark;
};
PopupColours popup_colours();
// Slots of ScreenColors.
enum ScreenSlot : int {
  SLOT_BACKGROUND = 0,
  SLOT_LIST_FILL = 1,
  SLOT_LIST_FRAME = 2,
  SLOT_INFO_FACE = 3,
  SLOT_INFO_TEXT = 4,
  SLOT_ENTRY_FILL = 5,
  SLOT_ENTRY_TEXT = 6,
  SLOT_SUBTOTAL_FILL = 7,
  SLOT_SUBTOTAL_FRAME = 8,
  SLOT_MENU_BACK = 9,
  SLOT_MENU_TEXT = 10,
  SLOT_ERROR_FILL = 11,
  SLOT_ERROR_TEXT = 12,
  SLOT_POPUP_TEXT = 13,
  SLOT_POPUP_FACE = 14,
};

// --- Screen state ------------------------------------------------------------------------
// The soft mode-lock position (127 = R after POS_Init) and the last iButton key seen
// (byte 0 non-zero: a new key; bytes 1-8 its identifier).
extern u16 CurrentLock;
extern u8 IButton[9];
// (The key pictures' reload flag, KeyBMPChanged, is kept with them in picture.h.)

// Resets the screen state (the lock to R, every press and pop-up latch to 0), then opens
// the screen (VGA_Init); its result.
int POS_Init();
// Resets the info-button latches and the pop-up menu, takes the screen type and builds the
// whole register screen.
void POS_DrawScreen();

// --- Clearing ----------------------------------------------------------------------------
// Fills the whole screen with a colour.
void POS_Clear(u16 colour);
// Fills the inside of the order list (and the top box of models 6 and 14 outside a sale).
void POS_OrderClear();
// Clears the programming window: a filled box in a double frame with its title rule.
void POS_ProgClear();
// After a switch of the key screen: the text window shows the transaction again and the
// new keyboard level's name goes to the operator display.
void POS_ClearKeyBlocks();
// Puts the screen text window into `mode` with its selection at the record of its current
// line (on an empty window the first item record: 2 with a guest check, else 3).
void crt_mode_at_current_line(u16 mode);

// --- Text --------------------------------------------------------------------------------
// The text attributes of VGA: bit 0 double width, bit 1 double height (font size 0-3).
void VgaFontSize(int size);
// The text cursor: a coordinate of 0 or beyond the screen keeps the one before.
void VgaSetPos(int x, int y);
// Text colours; models up to 5 take only palette numbers (up to 255).
void VgaSetColor(u16 back, u16 fore);
// A text at (x, y) in a font size and colours (background 0: the pixels behind stay).
void DisplayStr(int x, int y, const char* text, u16 fore, u16 back, int size);
// The left indent that centres `text` in `width` characters: half of what is left, or 0.
int POS_GetOffset(const char* text, int width);
// The screen logo (VGA_Logo) at (x, y) in a colour, from the data-memory offset `offset`.
void POS_Logo(int x, int y, int colour, u32 offset);
// A calibration cross at (x, y): a 31-pixel diagonal from (x - 16, y - 16) and a vertical
// and a horizontal 31-pixel line through (x, y).
void Put_Cross(int x, int y, u16 colour);

// --- Keys (drawkey.cpp) ------------------------------------------------------------------
// Draws the whole register screen: areas, frames, info buttons and every key released.
void BuildScreen();
// Draws key k (1-239) released (0) or pressed (1); nothing for keys that have no place or
// are hidden.
void DrawKey1(int k, int state);
// Draws the keys of the key field released, the last first.
void draw_key_field();

// A key face to draw. style: the key style (P119 for the keys of the key field, with bit 7
// for the buttons of pop-ups and windows; 0xFE erases the rectangle, 0xFF draws an empty
// frame). bevel: P120 (0 gives 15 pixels, 1 gives 2, others as they are). state: 0
// released, 1 pressed (values from 1000 on are the text offset of key groups).
struct KeyFace {
  u8 style = 0;
  u8 bevel = 0;
  u16 state = 0;
  int x = 0, y = 0, w = 0, h = 0;
  u16 colour = 0;
};
inline constexpr u8 KEY_STYLE_BUTTON = 0x80;
inline constexpr u8 KEY_STYLE_ERASE = 0xFE;
inline constexpr u8 KEY_STYLE_FRAME = 0xFF;
// Draws a key face; non-zero when the caller may write the key's text.
int DrawNewKey(const KeyFace& face);
// A key face at `r` in the key style P119 (with bit 7 for a button of a pop-up or a message
// window) and the bevel P120, released (state 0) or pressed (1), in `colour`.
KeyFace key_face(const KeyRect& r, int state, u16 colour, bool button);
// Writes a key text in up to three lines inside the key at (x, y): kind 0 a key of the key
// field, 1 a button, 2 a menu entry. attribute: the font size (bit 0 double width, which
// halves the characters a line; bit 1 double height, which keeps the text on one line).
// Background 0 leaves the face behind the text.
void DisplayKey(int kind, int x, int y, const char* text, u16 fore, u16 back, int attribute);
// The same for a right-to-left text: its lines end at the right edge of the text room.
void A_DisplayKey(int kind, int x, int y, const char* text, u16 fore, u16 back, int attribute);

// --- Screen areas (areas.cpp) ------------------------------------------------------------
// Info button i (0-3) of area 4 with its text (null: the face only).
void DisplayInfo(int i, const char* text);
// Entry line 0 or 1 of the entry box (30 characters); while the text window is in mode 2 it
// is the screen saver's clock or logo.
void POS_DisplayEntry(int line, const char* text);
// Order-list line `line` (37 characters); `highlight` draws it inverted.
void POS_DisplayStr(int line, const char* text, int highlight = 0);
// Programming-window line `line` (37 characters).
void POS_ProgStr(int line, const char* text);
// The subtotal of the sale on the screen, on the board's graphic display (lines 3 and 4)
// and on the serial customer display.
void POS_Subtotal();
// The register information box of models 6 and 14: kind 0xFFFF the guest check of the sale,
// 0 "Direct Sale", else caption `kind` with the number.
void POS_RegiInfo(int kind, int number);
