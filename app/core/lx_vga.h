// Framebuffer graphics: the screen descriptor, opening the framebuffer, pixels, runs, lines,
// gradients and key shapes, colour conversions, palettes, pop-up windows with their saved
// pixels, the software cursor, the table-symbol grab and the screen dumps.
//
// The screen is the Linux framebuffer "/dev/fb0", mapped once at start; under a root it is
// the stand-in of common/fb_standin.h. Pixels are 16-bit RGB565 or 32-bit 0x00RRGGBB,
// addressed at (x + y * width) * bytes per pixel. Colours are passed as RGB565 (on terminal
// models below 6 a colour up to 255 is a palette number, see VGA_ScreenColor) and converted
// at the moment of drawing; only VGA_PutPixel and VGA_GetPixel move raw pixel values. Every
// drawing primitive clips to the screen.
//
// File format (must not change): the screen dump is a BMP file (14-byte file header, 40-byte
// information header, rows bottom-up, 24-bit blue-green-red or 16-bit RGB555 pixels).
// Main thread only.
#pragma once

#include <cstddef>
#include <string>

#include "app/core/memory.h"
#include "common/pixels.h"

// The screen descriptor. It lives only in memory; bytes 20-21 belong to the message windows.
struct VgaDescriptor {
  u8 attr = 0;           // text attributes: bit 0 double width, bit 1 double height
  u8 bpp = 0;            // bits per pixel: 16 or 32; other depths draw nothing
  u16 xres = 0;          // pixels per row used for addressing (= width)
  u16 yres = 0;          // rows used for addressing (= height)
  u16 width = 0;         // screen width in pixels
  u16 height = 0;        // screen height in pixels (600 or 768 on the register's terminals)
  u16 mode = 0;          // 255 after start
  u16 cur_x = 0;         // text cursor x in pixels
  u16 cur_y = 0;         // text cursor y in pixels
  u16 back = 0;          // text background colour; 0 leaves background pixels untouched
  u16 fore = 0;          // text foreground colour; 0 draws colour 2081
  u8 unused = 0;         // byte 20
  u8 buttons = 0;        // byte 21: button set of the open message window
  u8* window = nullptr;  // the save buffer of the open pop-up window, null when none
};
extern VgaDescriptor VGA;

// The mapped framebuffer (null when closed), its length in bytes and its device handle.
extern u8* LFB;
extern std::size_t LFB_Length;
extern int fbfd;

// Logo slide-show state, reset by every clear.
extern u16 SlideShow;

// The named colours of the screen (RGB565 on models above 5, small colour numbers from
// VGA_Palette otherwise).
extern u16 CRT_BLACK, CRT_BLUE, CRT_RED, CRT_GREEN, CRT_WHITE, CRT_COLOR, INFO_COLOR, ALFA_COLOR,
    KEY_UP, KEY_DOWN, KEY_PUSH;

// The two 256-entry palettes of red, green and blue bytes for colour numbers up to 255:
// VGA_colors (the classic 256-colour VGA layout: 16 basic colours, 16 greys, 216 hues in
// three intensities and saturations, 8 blacks) and WIN_colors (3 bits red, 3 green, 2 blue).
struct Rgb3Palette {
  u8 rgb[256][3];
};
extern const Rgb3Palette VGA_colors;
extern const Rgb3Palette WIN_colors;

// Software cursor: position, visibility.
extern int x_mouse, y_mouse, mouse_visible;

// Table-map editor: the 67 x 46 symbol grabbed from the screen and the pixels under it while
// it is dragged (column by column, raw pixels), and the editor's drag state.
inline constexpr int TABLE_W = 67;
inline constexpr int TABLE_H = 46;
extern u32 c_table[TABLE_W * TABLE_H];
extern u32 m_table[TABLE_W * TABLE_H];
extern u16 TableDown, X_Table, Y_Table;

// Start and end of the screen. VGA_Init resets the descriptor, opens the framebuffer, the
// input devices and the double-byte font; returns 1. InitFrameBuffer opens and maps the
// framebuffer; on the terminal a failure ends the program (status 1 no device, 2 no fixed
// information, 3 no variable information: ProgramExit is thrown). Under a root the
// stand-in file is created or extended to the screen's size when needed.
int VGA_Init();
void InitFrameBuffer();
void VGA_Exit();

// The screen as the pixel layer of common/pixels.h sees it (never rotated); every drawing
// primitive here goes through it.
PixelScreen VgaPixels();
// One raw pixel; coordinates outside the screen are ignored (read gives 0).
void VGA_PutPixel(int x, int y, u32 pixel);
u32 VGA_GetPixel(int x, int y);
int VGA_GetSizeX();
int VGA_GetSizeY();
// The screen's width and height in pixels (0 before the screen is opened).
u16 VGA_Width();
u16 VGA_Height();

// Inclusive runs between the smaller and the larger end, clipped to the screen.
void VgaHorzLine(int x1, int x2, int y, u16 colour);
void VGA_VertLine(int y1, int y2, int x, u16 colour);
// A line of any direction, `width` pixels wide (at most 2 on terminal models up to 5).
void VGA_Line(int x1, int y1, int x2, int y2, u16 colour, int width);
// Fills the whole screen and resets SlideShow.
void VGA_Clear(u16 colour);
// Fills a rectangle or a key shape with a colour gradient. style = h * 100 + t * 10 + u:
// h below 30 a plain gradient (h 0 horizontal lines top to bottom, other h vertical lines
// left to right; odd u from the other edge; t 1 each line drawn 2 pixels longer than the one
// before, t 2 shorter); h 30
// and above a key shape (h above 39: 10 off and u 0/1 swapped; kind (h - 30) / 3 + 1,
// corner set (h - 30) % 3). The gradient runs towards white for u 0 and 1, towards dark
// otherwise.
void VGA_Gradient(int x, int y, int width, int height, int style, u16 colour);

// Colour conversions: RGB565 unchanged; RGB565 to 0x00RRGGBB (low bits of non-zero
// components filled); a picture pixel (blue, green, red order; n bytes) to a screen pixel.
u16 VGA_Color64K(u16 colour);
u32 VGA_Color_64K_To_16M(u16 colour);
u32 VGA_GetColor(const u8* p, int n);
// A colour of the register as a pixel of this screen: on terminal models below 6 a colour
// up to 255 is a number of the model's palette (the named colours there are palette
// numbers); any other colour is RGB565, converted on a 32-bit screen. Every drawing
// primitive takes its colours through this.
u32 VGA_ScreenColor(u16 colour);
// An RGB565 value (a picture's pixel) as a pixel of this screen, whatever the model.
u32 VGA_Rgb565Pixel(u16 colour);

// The fixed palettes of the named colours (0 or other).
void VGA_Palette(int which);
void VGA_OnOff(int on);

// Pop-up window record (14 bytes, the caller's): bytes 0-3 the caller's own, u16 x at 4,
// y at 6, width at 8, height at 10, fill colour at 12 (0: do not fill). One window at a
// time: opening while one is open returns 1 and changes nothing. 0 when the save buffer
// cannot be allocated.
int VGA_OpenWindow(const u8* record);
void VGA_CloseWindow();

// The software cursor (16 x 24) or, in the table-map editor while a symbol is dragged, the
// table symbol.
void HW_MouseShow();
void HW_MouseHide();
void HW_MouseCursor(int x, int y);
void MouseSetCursor(int x, int y, int draw);
u32 VgaMousePixel(int x, int y, u32 colour);
// Grabs the 67 x 46 pixels at (x, y) into c_table (pixels outside the screen read 0).
void HW_RW_Table(int x, int y);

// Writes the screen as a BMP file onto the USB stick ("/media/card/dump_d-..._t-....bmp");
// 1, or 0 when the file cannot be written.
int VGA_ScreenDump();
// Writes the screen as an RGB PNG file at `path` (a path of this machine) for tests and
// people; 1, or 0 when it cannot be written (the reason on the standard output).
int VGA_ScreenPng(const std::string& path);
