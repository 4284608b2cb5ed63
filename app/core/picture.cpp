// Pictures, key bitmaps, logos and table-map files (see picture.h).
//
// File formats read: JPEG (through libjpeg), BMP (14-byte file header: "BM", u32 file size,
// u32 reserved, u32 data offset; 40-byte information header: u32 size, i32 width, i32
// height (negative: rows top-down), u16 planes, u16 bits per pixel, ...; uncompressed rows,
// bottom-up). Formats read and written: jpos.j65 and jmap1.map-jmap8.map (picture.h).
#include "app/core/picture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/font.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_vga.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/keyboard.h"
#include "common/bmp.h"
#include "common/jpeg_lib.h"
#include "common/platform_root.h"
#include "common/whole_file.h"

const char JPOS_LOGO_FILES[4][12] = {"jlogo.jpg", "jlogo1.jpg", "jlogo2.jpg", "jlogo3.jpg"};
u16 x_logo = 0, y_logo = 0, logo_count = 0;

namespace {
u8 key_map[KEY_MAP_SIZE];
}  // namespace
u8* KeyMapPtr = key_map;
u16 KeyScreenLoad = 0;
u16 KeyBMPChanged = 0;
int KeyBmpScreen = -1;

namespace {

constexpr int CENTRE = PICTURE_CENTRED;
constexpr u8 NUM_FORMAT_16BIT_KEYS = 0x20;  // AM 3917 bit 5: 16-bit key pictures
constexpr u16 LOGO_CLEAR_DOT = 0xB514;

// A picture file: an absolute terminal path, or a name in the data folder.
std::string picture_path(const char* file) {
  return file[0] == '/' ? RootedPath(file) : DataFile(file);
}

using Placement = PicturePlacement;

Placement place(int x, int y, int max_w, int max_h, int pic_w, int pic_h) {
  return PlacePicture(VGA.width, VGA.height, x, y, max_w, max_h, pic_w, pic_h);
}

// The first picture row drawn: a centred picture taller than the drawn height shows its
// bottom rows, any other its top rows.
int first_row(const Placement& p, int pic_h) {
  return p.centred ? pic_h - p.h : 0;
}

void show_error(const char* text, const char* file) {
  VGA.cur_x = 10;
  VGA.cur_y = 10;
  VGA_Puts(text);
  VGA.cur_x = 150;
  VGA_Puts(file);
}

// --- JPEG pictures ----------------------------------------------------------------------------

// Draws the rows of a picture h rows high through `row(r)`: top to bottom, or, centred,
// opening from the top and bottom edges towards the middle, polling the keyboard every
// second step (a waiting key stops the drawing) and waiting 5 ms otherwise.
template <class DrawRow>
void draw_rows(int h, bool centred, DrawRow row) {
  if (!centred) {
    for (int r = 0; r < h; ++r)
      if (!row(r)) return;
    return;
  }
  for (int i = 0; i < (h + 1) / 2; ++i) {
    if (!row(i) || !row(h - 1 - i)) return;
    if (i % 2 == 1) {
      if (KbHit() != 0) return;
      Delay(5);
    }
  }
}

std::size_t file_size(const std::string& path, bool& exists) {
  struct stat st;
  exists = ::stat(path.c_str(), &st) == 0;
  return exists ? static_cast<std::size_t>(st.st_size) : 0;
}

}  // namespace

int FBJ_Jpeg_Open_Lib(const char* path) {
  return JpegOpenLibrary(path, false);
}

void FBJ_Jpeg_Close_Lib() {
  JpegCloseLibrary();
}

int FBJ_Jpeg(int x, int y, int width, int height, const char* file) {
  if (file == nullptr) return 0;
  std::string path = picture_path(file);
  bool exists = false;
  std::size_t size = file_size(path, exists);
  if (!exists) return 0;
  if (size == 0) {
    show_error("JPEG File Error:", file);
    return 0;
  }
  if (FBJ_Jpeg_Open_Lib(JpegLibraryPath().c_str()) != 0) return 0;
  // A centred picture taller than the screen shows its bottom rows.
  auto job = std::make_unique<PlacedJpeg>();
  bool ok = DecodePlacedJpeg(path, VGA.width, VGA.height, x, y, width, height, true, *job);
  FBJ_Jpeg_Close_Lib();
  if (!ok) {
    show_error("JPEG File Error: ", file);
    return 1;
  }
  const PlacedJpeg& j = *job;
  const PixelScreen screen = VgaPixels();
  draw_rows(j.at.h, j.at.centred, [&](int r) {
    DrawPlacedJpegRow(screen, j, r);
    return true;
  });
  return 1;
}

int FBJ_Picture_Get_Info(const char* file, int what) {
  if (file == nullptr || (what != 1 && what != 2)) return 0;
  std::string path = picture_path(file);
  bool exists = false;
  if (file_size(path, exists) == 0) return 0;  // an empty file does not load the library
  return JpegFileInfo(path, what, false);
}

int FBJ_Jpeg_Get_Width(const char* file) {
  return FBJ_Picture_Get_Info(file, 1);
}

int FBJ_Jpeg_Get_Height(const char* file) {
  return FBJ_Picture_Get_Info(file, 2);
}

// --- Logos -------------------------------------------------------------------------------------

void VGA_Logo(int x, int y, int colour, u32 logo_offset) {
  const int sw = VGA.width, sh = VGA.height;
  if (x_logo < sw - 7 && colour != 33 && y_logo < sh - 5) {
    x_logo = static_cast<u16>(x_logo + 8);
    y_logo = static_cast<u16>(y_logo + 6);
  } else {
    x_logo = 0;
    y_logo = 0;
  }
  if (Option(OPT_PICTURE_LOGOS) != 0) {
    if (Option(OPT_SLIDE_SHOW) != 0) {
      if (logo_count > 59) logo_count = 0;
      int count = logo_count++;
      if (count % 15 == 0) {
        int picture = count / 15;
        if (FBJ_Jpeg(CENTRE, 0, sw, sh, JPOS_LOGO_FILES[picture]) == 0) {
          VGA_Clear(CRT_BLACK);
          SlideShow = static_cast<u16>(15 * (picture + 1));
        }
      }
      return;
    }
    if (FBJ_Jpeg(x_logo, y_logo, sw - x_logo, sh - y_logo, JPOS_LOGO_FILES[0]) != 0) return;
  }
  // The one-bit logo of the data memory: 128 x 64 dots, each 2 x 2 pixels.
  u8 dots[64 * 16] = {};
  {
    DataOffsetGuard keep;
    DataOffset = logo_offset;
    ReadData(dots, sizeof dots);
  }
  if (x >= sw - 255) x = 0;
  if (y >= sh - 127) y = 0;
  int model = AM_TermModel.get();
  u16 set_colour = static_cast<u16>(colour);
  if (model > 5 && colour >= 0 && colour < 256) {
    const u8* rgb = VGA_colors.rgb[colour];
    set_colour = Rgb565(rgb[0], rgb[1], rgb[2]);
  } else if (model == 5) {
    set_colour = static_cast<u16>(colour + 163);
  }
  u32 on = VGA_ScreenColor(set_colour), off = VGA_ScreenColor(LOGO_CLEAR_DOT);
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 128; ++c) {
      u32 pixel = (dots[r * 16 + c / 8] & (0x80 >> (c % 8))) != 0 ? on : off;
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) VGA_PutPixel(x + 2 * c + i, y + 2 * r + j, pixel);
    }
}

// --- Key bitmaps
// -----------------------------------------------------------------------------------

namespace {

std::FILE* key_file = nullptr;

bool sixteen_bit_keys() {
  return (AM_NumFormat.get() & NUM_FORMAT_16BIT_KEYS) != 0;
}

bool has_key_bitmaps(int model) {
  return (model >= 5 && model <= 7) || model == 9 || model == 10 || model == 14 || model == 15 ||
         model == 16;
}

// Bytes of one screen store of jpos.j65 (also for models without key pictures, whose file
// is only created).
u32 store_size(int model) {
  u32 size;
  switch (model) {
    case 5:
    case 6:
    case 7:
      size = 270088;
      break;
    case 9:
      size = 269232;
      break;
    case 10:
      size = 453362;
      break;
    case 14:
    case 15:
      size = 366548;
      break;
    case 16:
      size = 441168;
      break;
    default:
      size = model > 16 ? 366548 : 270088;
      break;
  }
  return sixteen_bit_keys() ? 2 * size : size;
}

u32 slot_size(int model) {
  u32 size = model == 9 ? 3408 : model == 16 ? 4368 : 4823;
  return sixteen_bit_keys() ? 2 * size : size;
}

void key_picture_size(int model, int key, int& w, int& h) {
  if (model == 16 && key > 78) {
    w = 91;
    h = 48;
  } else if ((model == 16 || model == 9) && key < 16) {
    w = 71;
    h = 48;
  } else if (model == 16 || model == 9) {
    w = 66;
    h = 48;
  } else if (key < 16 || (model == 10 && key < 20)) {
    w = 69;
    h = 53;
  } else {
    w = 91;
    h = 53;
  }
}

}  // namespace

int POS_InitKeyBmp(int mode, int screen) {
  if (screen < 0 || screen > 7) return 0;
  int model = AM_TermModel.get();
  if (!has_key_bitmaps(model) && mode != 2) return 1;
  const u32 size = store_size(model);
  const std::string path = DataFile("jpos.j65");
  if (mode == 2 && key_file != nullptr) {
    std::fclose(key_file);
    key_file = nullptr;
  }
  if (key_file == nullptr) key_file = std::fopen(path.c_str(), "r+b");
  if (key_file == nullptr && mode == 2) {
    std::vector<u8> stores(static_cast<std::size_t>(size) * 8);
    for (int s = 0; s < 8; ++s)
      std::memcpy(stores.data() + static_cast<std::size_t>(s) * size, KeyMapPtr, size);
    if (!WriteWholeFile(path, stores.data(), stores.size())) return 0;
    key_file = std::fopen(path.c_str(), "r+b");
  }
  if (key_file == nullptr) return 0;
  if (std::fseek(key_file, static_cast<long>(screen) * size, SEEK_SET) != 0) return 0;
  if (mode == 1) {
    bool ok = std::fwrite(KeyMapPtr, 1, size, key_file) == size;
    return std::fflush(key_file) == 0 && ok ? 1 : 0;
  }
  std::size_t got = std::fread(KeyMapPtr, 1, size, key_file);
  std::memset(KeyMapPtr + got, 0, size - got);  // a short file gives blank pictures
  KeyBmpScreen = screen;
  return 1;
}

int VGA_KeyBitMap(int screen, int key, int x, int y) {
  if (KeyBMPChanged != 0) {
    KeyBMPChanged = 0;
    KeyScreenLoad = 0;
    POS_InitKeyBmp(0, screen);
  }
  int model = AM_TermModel.get();
  int w, h;
  key_picture_size(model, key, w, h);
  if (x < 0 || y < 0 || x + w > VGA.width || y + h > VGA.height) return 0;
  const u32 bytes = sixteen_bit_keys() ? 2 : 1;
  // The slot must lie inside the store, whatever key number the layout holds.
  if (key < 0 || static_cast<unsigned long>(key) * slot_size(model) +
                         static_cast<unsigned long>(w) * static_cast<unsigned>(h) * bytes >
                     store_size(model))
    return 0;
  const u8* p = KeyMapPtr + static_cast<std::size_t>(key) * slot_size(model);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c, p += bytes)
      VGA_PutPixel(x + c, y + r,
                   bytes == 2  ? VGA_Rgb565Pixel(LoadLe<u16>(p))
                   : model < 6 ? VGA_ScreenColor(*p)  // a palette number
                               : *p);
  return 1;
}

// --- Table-map files -----------------------------------------------------------------------------

int HW_TableMap(int write, int map, u8* records, int count) {
  if (map < 0 || map > 7 || count < 0 || (records == nullptr && count > 0)) return 0;
  char name[16];
  std::snprintf(name, sizeof name, "jmap%d.map", map + 1);
  const std::string path = DataFile(name);
  if (write != 0) {
    std::vector<u8> out;
    for (int i = 0; i < count; ++i) {
      const u8* rec = records + static_cast<std::size_t>(i) * TABLE_RECORD_SIZE;
      if (rec[0] != 0 || rec[1] != 0) out.insert(out.end(), rec, rec + TABLE_RECORD_SIZE);
    }
    return WriteWholeFile(path, out.data(), out.size()) ? 1 : 0;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  int kept = 0;
  while (kept < count) {
    u8* rec = records + static_cast<std::size_t>(kept) * TABLE_RECORD_SIZE;
    const std::size_t got = std::fread(rec, 1, TABLE_RECORD_SIZE, f);
    if (got != TABLE_RECORD_SIZE) {
      // A file cut inside a record: the piece read is no table.
      if (got != 0) std::memset(rec, 0, TABLE_RECORD_SIZE);
      break;
    }
    if (rec[0] != 0 || rec[1] != 0) ++kept;  // an empty record is overwritten by the next
  }
  std::fclose(f);
  return 1;
}

// --- BMP pictures
// ----------------------------------------------------------------------------------

int VGA_BitMap(int x, int y, int width, int height, const char* file) {
  if (file == nullptr) return 0;
  const std::string path = picture_path(file);
  bool exists = false;
  const std::size_t size = file_size(path, exists);
  if (!exists || size < 54) return 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  u8 head[BMP_HEADERS];
  if (f == nullptr || std::fread(head, 1, sizeof head, f.get()) != sizeof head) return 0;
  const BmpHeader header = DecodeBmpHeader(head);
  // Refuse what is not a drawable picture: no "BM", no size, data outside the file.
  BmpRows layout;
  if (!BmpRowLayout(header, size, layout)) return 0;
  const int bytes = layout.bytes_per_pixel;
  const int pic_w = layout.width;
  const long pic_h = layout.height;
  const Placement at = place(x, y, width, height, pic_w, static_cast<int>(pic_h));
  const int top = first_row(at, static_cast<int>(pic_h));
  const bool text_window_wait = WM_CrtMode.get() == 2;
  std::vector<u8> row(static_cast<std::size_t>(at.w) * static_cast<std::size_t>(bytes));
  draw_rows(at.h, at.centred, [&](int r) {
    if (!ReadBmpRow(f.get(), layout, header.data_offset, top + r, row.data(), row.size()))
      return false;
    DrawPictureRow(VgaPixels(), at.x, at.y + r, row.data(), at.w, bytes, Widen565::Shift);
    if (text_window_wait) {
      // While the text window waits, the register keeps serving in between rows.
      CheckBackGround();
      if (Param(P_HANDHELD_PORT) != 0) CheckHandy();
      if (WM_CrtMode.get() != 2) return false;
      if (KbHit() != 0) {
        CheckKeyboard();
        return false;
      }
    }
    return true;
  });
  return 1;
}
