// Framebuffer graphics of the service program: the screen descriptor, pixels in four
// rotations (drawing and touch each have their own), colours with an optional red/blue swap,
// lines, rectangles, fills and colour gradients, 8 x 16 text in four sizes, the shaded touch
// keys with their labels, and the test pictures of the hardware test.
//
// The screen is "/dev/fb0" (the stand-in of common/fb_standin.h under a root), opened and
// mapped by common/framebuffer.h. Pixels are 16-bit RGB565 or 32-bit 0x00RRGGBB (0x00BBGGRR
// in BGR mode), row after row of the physical panel. Callers pass RGB565 colours; 32-bit
// screens get them widened. Every drawing goes through the pixel layer of common/pixels.h,
// which turns logical (rotated) coordinates into the panel's and drops pixels outside the
// screen.
#pragma once

#include "common/pixels.h"
#include "service/hal_dalvex.h"

namespace dvs {

// The screen descriptor.
struct VgaScreen {
  u8 font_size = 0;    // bit 0 doubles the width, bit 1 the height of text (0-3)
  u8 bpp = 0;          // 16 or 32 (other depths draw nothing)
  u16 phys_width = 0;  // panel resolution
  u16 phys_height = 0;
  u16 width = 0;  // drawing size after rotation (swapped for rotations 1 and 3)
  u16 height = 0;
  u16 columns = 0;  // limits of the text cursor (the drawing size)
  u16 rows = 0;
  u16 cur_x = 1;  // position of the next text, in pixels
  u16 cur_y = 1;
  u16 back = 0;  // text colours (RGB565); background 0 leaves pixels alone
  u16 fore = 0;
  u32 rotation = 0;        // drawing rotation, quarter turns 0-3
  u32 touch_rotation = 0;  // turns touch points into drawing coordinates
  u32 bytes_pp = 0;        // bits per pixel / 8
  u32 line_length = 0;     // physical width x bytes per pixel
  u32 screen_bytes = 0;    // size of the pixel memory
  u32 bgr = 0;             // 1: red and blue swapped in 32-bit pixels
  u32 debug = 0;           // 1: print sizes and rotations while setting up
};
extern VgaScreen VGA;
// The pixel memory (nullptr while the screen is closed).
extern u8* VGA_Fb;

// Named colours: RGB565, and 24-bit values for 32-bit screens.
inline constexpr u16 CRT_BLACK = 0, CRT_WHITE = 0xFFFF, CRT_RED = 0xF800, CRT_GREEN = 0x07E0,
                     CRT_BLUE = 0x001F, CRT_COLOR = 0x8410, INFO_COLOR = 0x0410,
                     ALFA_COLOR = 0xA7FF, KEY_UP = 0xC51F, KEY_DOWN = 0x4408, KEY_PUSH = 0;
inline constexpr u32 TFT_RED = 0xFF0000, TFT_GREEN = 0x00FF00, TFT_BLUE = 0x0000FF,
                     TFT_WHITE = 0xFFFFFF, TFT_BLACK = 0;
// The foreground drawn for text whose foreground colour is 0.
inline constexpr u16 TEXT_BLACK = 0x0821;

// The screen as the pixel layer of common/pixels.h sees it: every drawing goes through it.
PixelScreen VgaPixels();

// --- Start and end ---------------------------------------------------------------------------
// Opens and maps the framebuffer; a framebuffer that cannot be opened, read or mapped ends
// the program (ServiceExit 1 "Error: cannot open framebuffer device.", 2 "Error reading fixed
// information.", 3 "Error reading variable information." or "Error cannot mmap
// framebuffer"). Then: logical size = physical, rotations 0, text cursor (1, 1), black text
// on white, font size 0, BGR mode off. With debug prints "Panel size x = %i", "Panel size y =
// %i", "Bit per pixel = %i". 1.
int VGA_Init();
// Unmaps and closes the framebuffer.
void VGA_Exit();
void VGA_Set_DebugMode(int flag);
void VGA_Set_BGRMode(int flag);
int VGA_Get_BGRMode();
int VGA_GetSizeX();  // drawing width and height
int VGA_GetSizeY();
int VGA_GetBpp();
// 1: the drawing rotation, 2: the touch rotation; else 0.
int VGA_GetRotation(int which);
// True for drawing rotations 1 and 3.
bool VGA_GetPortraitMode();
// Sets both rotations (quarter turns), the drawing size and the text limits. 0, or -1 (and
// nothing changed) for a rotation above 3. With debug prints "Screen rotation = %i" (degrees),
// "Screen size x = %i", "Screen size y = %i", "Touch rotation = %i".
int VGA_SetRotation(int rotation, int touch_rotation);
// A touch point in physical pixels as drawing coordinates, by the touch rotation (W x H the
// panel): 0 (x, y); 1 (H - 1 - y, x); 2 (W - 1 - x, H - 1 - y); 3 (y, W - 1 - x).
int VGA_GetPosX(int x, int y);
int VGA_GetPosY(int x, int y);
// Design positions to drawing pixels: landscape designs are 1024 x 600, portrait 600 x 800.
int VGA_X_Pos(int x);
int VGA_Y_Pos(int y);
int VGA_PX_Pos(int x);
int VGA_PY_Pos(int y);

// --- Colours ----------------------------------------------------------------------------------
// The colour of 8-bit parts as a screen pixel (32-bit 0xRRGGBB, 16-bit RGB565 from the high
// bits).
u32 VGA_MakeColor(int r, int g, int b);
// RGB565 to 0x00RRGGBB, a non-zero part's low bits filled with ones.
u32 VGA_Color_64K_To_16M(u16 colour);
// Red and blue of a 32-bit colour swapped.
u32 VGA_Color_Swap_BR(u32 colour);
// An RGB565 colour as a pixel of this screen.
u32 VGA_ScreenColor(u16 colour);
// A picture pixel of n bytes (blue first) as a screen pixel: 32-bit screens take 4 bytes as
// they stand, 3 as 0xRRGGBB, 2 as RGB565 widened; 16-bit screens take 3 or 4 as RGB565 from
// blue, green, red and 2 as they stand; other n give 0.
u32 VGA_GetColor(const u8* bytes, int n);

// --- Pixels, lines, areas -----------------------------------------------------------------------
// One pixel of this screen's format at drawing coordinates (ignored outside the drawing
// size); VGA_GetPixel gives 0 outside. VGA_MousePixel writes and returns the old pixel.
void VGA_PutPixel(int x, int y, u32 pixel);
u32 VGA_GetPixel(int x, int y);
u32 VGA_MousePixel(int x, int y, u32 pixel);
// Fills the whole screen.
void VGA_Clear(u16 colour);
// Inclusive runs, the ends in either order.
void VGA_HorzLine(int x0, int x1, int y, u16 colour);
void VGA_VertLine(int y0, int y1, int x, u16 colour);
// mode 0 a line, 1 the outline of the rectangle with these corners, 2 the filled rectangle;
// nothing when both x lie at or beyond the width or both y at or beyond the height.
// VGA_Line16M takes a colour already in the screen's format.
void VGA_Line(int x0, int y0, int x1, int y1, u16 colour, int mode);
void VGA_Line16M(int x0, int y0, int x1, int y1, u32 pixel, int mode);
// Fills x0 <= x < x1, y0 <= y < y1.
void VGA_Fill(int x0, int y0, int x1, int y1, u16 colour);
// A rectangle filled with lines whose colour runs from `colour` towards a target level, cut
// at the screen edge (nothing when x or y lies outside). mode = hundreds h, tens t, units u:
// h 0 rows (the ramp over the height), 1 columns (over the width); t 0 a rectangle, 1 each
// line one pixel longer at both ends than the one before (the first as many pixels in as
// there are lines), 2 each line one pixel shorter; u 0 and 1 towards 255, 2 and above towards
// 32; even u start at the top (left) edge, odd u at the bottom (right) edge. Modes of 3000
// and above draw the ramp of mode - 3000 with rounded corners (radius 8, less on small
// rectangles; the corner pixels outside the curve are left alone).
void VGA_Gradient(int x, int y, int width, int height, u16 colour, int mode);

// --- Text ---------------------------------------------------------------------------------------
// The 8 x 16 screen font: the built-in glyphs, characters 30-255 replaceable by the
// register's resource file.
extern u8 (&VGA_Font)[256][16];
void VGA_FontSize(int size);
void VGA_SetColor(u16 foreground, u16 background);
// Moves the text cursor; ignored outside 1 ... limit.
void VGA_SetPos(int x, int y);
// At most 80 characters at the text cursor, 16 rows of 8 dots a character, each dot 1 or 2
// pixels wide and high by the font size; set dots in the foreground (TEXT_BLACK for 0), clear
// dots in the background unless it is 0. The cursor does not move.
void VGA_Puts(const char* text);
void VGA_DisplayStr(int x, int y, const char* text, u16 foreground, u16 background, int size);
// Design coordinates: (x, y) of the landscape design, (px, py) of the portrait one.
void VGA_DisplayStrRel(int x, int y, int px, int py, const char* text, u16 foreground,
                       u16 background, int size);

// --- Keys ---------------------------------------------------------------------------------------
// A key as DrawNewKey draws it. Types: 255 nothing; 254 erases the key's area widened by 2
// pixels on every side with the colour; 1-29 (bit 7 ignored) shaded keys. Bevel 0 means 15,
// 1 means 2, and the bevel stays below half the smaller side minus 3. The state is the key's
// own: DrawNewKey updates it.
struct KeyRecord {
  u8 type = 0;
  u8 bevel = 0;
  u16 state = 0;
  u16 x = 0, y = 0, width = 0, height = 0;
  u16 colour = 0;
};
// Draws the key. A shaded key gets its shade s and new state from its type and state: odd
// type, state set: s 2, state 0; odd type, state 0: s 1, state 257; even type, state set: s 0,
// state 0; even type, state 0: s 2, state 1. Its face is filled with the colour, four
// gradient bands form the bevel (top 11 + s, left 111 + s, bottom 12 - s, right 112 - s) and
// black lines outline the key and its face.
void DrawNewKey(KeyRecord& key);
// A label: lines of 10 characters (5 with flag bit 0 unless mode is 2) from (x + 6, y + 6)
// for mode 1 and (x + 9, y - 6) otherwise; flag bit 1 draws one line 8 pixels below the
// start; otherwise one line is drawn 16 pixels below, two at 4 and 26, three at 0, 16 and 32.
// Font size 0; a background of 0 draws none.
void DisplayKey(int mode, int x, int y, const char* text, u16 foreground, u16 background,
                int flags);
// A touch button: the key {type 1, bevel 1, state 1, x, y, width, height, colour} and its
// label in white without background, mode 0 below 51 pixels height, else 1, at (x-1, y-1).
void VGA_Draw_Button(int x, int y, int width, int height, u16 colour, const char* label);

// --- Test pictures ------------------------------------------------------------------------------
// A rectangle of the screen, inclusive corners, in drawing coordinates.
struct VgaArea {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
inline constexpr int TEST_FIELDS = 8;
// The test picture: black, a white grid of squares (25 pixels on screens narrower than 800,
// else 32) closed at the last column and row, and in the middle 24 x 12 squares holding the
// eight colour fields (3 squares wide, 6 high: white, yellow, cyan, green, magenta, red,
// blue, black), four ramps of 32 steps (red, green, blue, grey) and the resolution "%4d x %3d"
// with the colour depth (" 262k" on 16-bit screens and mainboard 8, else "16,7M") in font
// size 3. The fields' rectangles go into `fields`.
void VGA_Test_Picture(VgaArea fields[TEST_FIELDS]);
// The Mandelbrot set on black in the screen less a 10-pixel margin (steps 0.002, 0.001,
// 0.0005 a pixel for levels 1-3, else 0.004, from -2.3 - 1.5i).
void VGA_Draw_Fractal(int level);

// No effect on this terminal.
int VGA_OnOff(int on);
int VGA_KeyBitMap(int key);
int VGA_Logo(int logo);

}  // namespace dvs
