// Pictures: JPEG decoding compared with Debian's djpeg, placement and centring, damaged and
// hostile files, BMP files, key bitmaps, table-map files and the screen logo.
#include "app/core/picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/lx_vga.h"
#include "app/output/screen.h"
#include "common/fb_standin.h"
#include "tests/support/screen.h"

namespace {

namespace fs = std::filesystem;

struct Image {
  int w = 0, h = 0, comps = 3;
  std::vector<u8> bytes;  // row after row, red green blue (or grey)
  u32 rgb(int x, int y) const {
    const u8* p = bytes.data() + (static_cast<std::size_t>(y) * w + x) * comps;
    return comps == 1 ? u32{p[0]} * 0x010101u : u32{p[0]} << 16 | u32{p[1]} << 8 | p[2];
  }
};

// A picture with smooth and sharp parts, the same every time.
Image test_image(int w, int h) {
  Image im{w, h, 3, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool square = (x / 16 + y / 16) % 2 == 0;
      im.bytes.push_back(static_cast<u8>(x * 255 / w));
      im.bytes.push_back(static_cast<u8>(square ? 200 : y * 255 / h));
      im.bytes.push_back(static_cast<u8>((x * 7 + y * 13) % 256));
    }
  return im;
}

void write_ppm(const fs::path& p, const Image& im) {
  std::ofstream out(p, std::ios::binary);
  out << (im.comps == 1 ? "P5\n" : "P6\n") << im.w << " " << im.h << "\n255\n";
  out.write(reinterpret_cast<const char*>(im.bytes.data()),
            static_cast<std::streamsize>(im.bytes.size()));
}

Image read_pnm(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Image im;
  in >> magic >> im.w >> im.h >> maxval;
  in.get();
  im.comps = magic == "P5" ? 1 : 3;
  im.bytes.resize(static_cast<std::size_t>(im.w) * im.h * im.comps);
  in.read(reinterpret_cast<char*>(im.bytes.data()), static_cast<std::streamsize>(im.bytes.size()));
  return im;
}

void run(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class Pictures : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    AM_TermModel.set(16);
    work_ = root_ / "/work";
    fs::create_directories(work_);
  }
  void TearDown() override {
    CloseTestScreen();
    ::unsetenv("JPOS_LIBJPEG");
    FactoryMemories::TearDown();
  }
  // A JPEG of `im` in the data folder named `name` (grey with `grey`), and what djpeg makes
  // of it.
  Image MakeJpeg(const Image& im, const std::string& name, bool grey = false) {
    write_ppm(work_ / "in.ppm", im);
    fs::path jpg = root_.sd() / name;
    run("cjpeg -quality 85 " + std::string(grey ? "-grayscale " : "") + "-outfile " + jpg.string() +
        " " + (work_ / "in.ppm").string());
    run("djpeg -pnm -outfile " + (work_ / "ref.pnm").string() + " " + jpg.string());
    return read_pnm(work_ / "ref.pnm");
  }
  fs::path work_;
};

// The screen colour the register gives a picture pixel on this screen.
u32 screen_rgb(u32 rgb) {
  if (VGA.bpp == 32) return rgb;
  u16 c = static_cast<u16>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb & 0xFF) >> 3));
  return Rgb565To888(c);
}

// Compares the screen at (sx, sy) with the part of `ref` from (px, py), w x h pixels.
int differences(const Image& ref, int px, int py, int sx, int sy, int w, int h) {
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) n += RgbAt(sx + x, sy + y) != screen_rgb(ref.rgb(px + x, py + y));
  return n;
}

TEST_F(Pictures, AJpegDecodesToThePixelsDjpegGives) {
  for (int bpp : {32, 16}) {
    SCOPED_TRACE(bpp);
    OpenTestScreen(root_, 160, 120, bpp);
    for (bool grey : {false, true}) {
      SCOPED_TRACE(grey ? "grey" : "colour");
      Image ref = MakeJpeg(test_image(120, 90), "pic.jpg", grey);
      ASSERT_EQ(ref.comps, grey ? 1 : 3);
      VGA_Clear(0);
      ASSERT_EQ(FBJ_Jpeg(10, 5, 160, 120, "pic.jpg"), 1);
      EXPECT_EQ(differences(ref, 0, 0, 10, 5, 120, 90), 0);
      EXPECT_EQ(RgbAt(9, 5), 0u);    // nothing beside the picture
      EXPECT_EQ(RgbAt(10, 95), 0u);  // nor below it
    }
    EXPECT_EQ(FBJ_Jpeg_Get_Width("pic.jpg"), 120);
    EXPECT_EQ(FBJ_Jpeg_Get_Height("pic.jpg"), 90);
    EXPECT_EQ(FBJ_Picture_Get_Info("pic.jpg", 3), 0);
    CloseTestScreen();
  }
}

TEST_F(Pictures, PicturesArePlacedAndCentredOnTheScreen) {
  OpenTestScreen(root_, 160, 120, 32);
  Image big = MakeJpeg(test_image(200, 150), "big.jpg");
  Image small = MakeJpeg(test_image(40, 40), "small.jpg");
  struct Case {
    const char* name;
    const char* file;
    const Image& ref;
    int x, y, w, h;
    int px, py, sx, sy, dw, dh;  // picture part drawn where, and its size
  };
  const Case cases[] = {
      // Centred and taller than the screen: its left columns of its bottom rows fill it.
      {"centred, larger than the screen", "big.jpg", big, 65535, 0, 160, 120, 0, 30, 0, 0, 160,
       120},
      {"at 0,0, larger than the screen", "big.jpg", big, 0, 0, 160, 120, 0, 0, 0, 0, 160, 120},
      {"would overhang: taken to x 0", "small.jpg", small, 150, 20, 160, 120, 0, 0, 0, 20, 40, 40},
      {"centred small", "small.jpg", small, 65535, 0, 160, 120, 0, 0, 60, 40, 40, 40},
      {"cut to the asked size", "small.jpg", small, 5, 5, 30, 10, 0, 0, 5, 5, 30, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VGA_Clear(0);
    ASSERT_EQ(FBJ_Jpeg(c.x, c.y, c.w, c.h, c.file), 1);
    EXPECT_EQ(differences(c.ref, c.px, c.py, c.sx, c.sy, c.dw, c.dh), 0);
    int lit = 0;
    for (u32 p : ScreenRgb()) lit += p != 0;
    EXPECT_LE(lit, c.dw * c.dh);  // nothing outside the drawn part
  }
}

TEST_F(Pictures, DamagedAndHostileJpegsAreRefusedWithoutACrash) {
  OpenTestScreen(root_, 160, 120, 16);
  MakeJpeg(test_image(120, 90), "pic.jpg");
  std::vector<u8> good = ReadFileBytes(root_.sd() / "pic.jpg");
  auto write = [&](const char* name, const std::vector<u8>& bytes) {
    std::ofstream(root_.sd() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  write("truncated.jpg", std::vector<u8>(good.begin(), good.begin() + good.size() / 2));
  write("header-only.jpg", std::vector<u8>(good.begin(), good.begin() + 20));
  std::vector<u8> huge = good;  // a frame header claiming 60000 x 60000 pixels
  for (std::size_t i = 0; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0xEA;
      huge[i + 6] = huge[i + 8] = 0x60;
      break;
    }
  write("huge.jpg", huge);
  write("garbage.jpg", std::vector<u8>(500, 0x5A));
  write("empty.jpg", {});
  struct Case {
    const char* file;
    int result;
  };
  for (const Case& c : {Case{"truncated.jpg", 1}, Case{"header-only.jpg", 1}, Case{"huge.jpg", 1},
                        Case{"garbage.jpg", 1}, Case{"empty.jpg", 0}, Case{"missing.jpg", 0}}) {
    SCOPED_TRACE(c.file);
    VGA_Clear(0x001F);
    EXPECT_EQ(FBJ_Jpeg(0, 0, 160, 120, c.file), c.result);
    // Nothing of the picture is drawn: below the error message the screen is untouched.
    for (int y = 30; y < 120; ++y)
      for (int x = 0; x < 160; ++x) ASSERT_EQ(VGA_GetPixel(x, y), 0x001Fu) << x << "," << y;
    bool message = false;
    for (int x = 10; x < 160; ++x) message |= VGA_GetPixel(x, 15) != 0x001F;
    EXPECT_EQ(message, std::string(c.file) != "missing.jpg");
  }
  EXPECT_EQ(FBJ_Jpeg_Get_Width("huge.jpg"), 60000);
  EXPECT_EQ(FBJ_Jpeg_Get_Width("garbage.jpg"), 0);
  // Without the library pictures are not drawn; nothing else is affected.
  ::setenv("JPOS_LIBJPEG", (root_ / "/no/libjpeg.so").c_str(), 1);
  EXPECT_EQ(FBJ_Jpeg(0, 0, 160, 120, "pic.jpg"), 0);
  EXPECT_EQ(FBJ_Jpeg_Open_Lib("/no/such/libjpeg.so"), -1);
  EXPECT_EQ(FBJ_Jpeg_Open_Lib("libpng16.so.16"), -1);  // a library without the functions
}

std::vector<u8> bmp(int w, int h, int bits, std::size_t row_length) {
  const u32 offset = 54;
  std::vector<u8> f(offset, 0);
  f[0] = 'B';
  f[1] = 'M';
  StoreLe<u32>(f.data() + 10, offset);
  StoreLe<u32>(f.data() + 14, 40);
  StoreLe<i32>(f.data() + 18, w);
  StoreLe<i32>(f.data() + 22, h);
  StoreLe<u16>(f.data() + 26, 1);
  StoreLe<u16>(f.data() + 28, static_cast<u16>(bits));
  int rows = h < 0 ? -h : h;
  for (int r = 0; r < rows; ++r)
    for (std::size_t i = 0; i < row_length; ++i) f.push_back(static_cast<u8>(r * 40 + i * 3));
  StoreLe<u32>(f.data() + 2, static_cast<u32>(f.size()));
  return f;
}

TEST_F(Pictures, BmpFilesAreDrawnBottomRowLast) {
  OpenTestScreen(root_, 64, 48, 32);
  auto write = [&](const char* name, const std::vector<u8>& bytes) {
    std::ofstream(root_.sd() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  write("rgb.bmp", bmp(5, 3, 24, 16));  // 15 bytes of pixels, padded to 16
  VGA_Clear(0);
  ASSERT_EQ(VGA_BitMap(2, 1, 64, 48, "rgb.bmp"), 1);
  // The file's last row (row 2: bytes 80, 83, 86, ...) is the top row on the screen.
  EXPECT_EQ(VGA_GetPixel(2, 1), u32{80} | u32{83} << 8 | u32{86} << 16);
  EXPECT_EQ(VGA_GetPixel(3, 3), u32{9} | u32{12} << 8 | u32{15} << 16);  // file row 0, pixel 1
  EXPECT_EQ(VGA_GetPixel(7, 1), 0u);
  write("top-down.bmp", bmp(5, -3, 24, 16));
  ASSERT_EQ(VGA_BitMap(2, 1, 64, 48, "top-down.bmp"), 1);
  EXPECT_EQ(VGA_GetPixel(2, 1), u32{0} | u32{3} << 8 | u32{6} << 16);
  // 2-byte pixels are RGB565 (0x0300, 0x0906), each part shifted up with zero low bits.
  write("565.bmp", bmp(2, 1, 16, 4));
  ASSERT_EQ(VGA_BitMap(0, 0, 64, 48, "565.bmp"), 1);
  EXPECT_EQ(VGA_GetPixel(0, 0), 0x006000u);
  EXPECT_EQ(VGA_GetPixel(1, 0), 0x082030u);
  struct Case {
    const char* name;
    std::vector<u8> file;
  };
  std::vector<u8> not_bm = bmp(5, 3, 24, 16);
  not_bm[0] = 'X';
  std::vector<u8> far_data = bmp(5, 3, 24, 16);
  StoreLe<u32>(far_data.data() + 10, static_cast<u32>(far_data.size() + 10));
  const Case refused[] = {{"no height", bmp(5, 0, 24, 16)},
                          {"no width", bmp(0, 3, 24, 16)},
                          {"data beyond the end", far_data},
                          {"rows shorter than the width", bmp(50, 3, 24, 16)},
                          {"not a BMP", not_bm},
                          {"header only", std::vector<u8>(not_bm.begin(), not_bm.begin() + 30)}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    write("bad.bmp", c.file);
    VGA_Clear(0);
    EXPECT_EQ(VGA_BitMap(0, 0, 64, 48, "bad.bmp"), 0);
    EXPECT_EQ(VGA_GetPixel(0, 0), 0u);
  }
  EXPECT_EQ(VGA_BitMap(0, 0, 64, 48, "missing.bmp"), 0);
}

TEST_F(Pictures, KeyBitmapsLiveInTheirScreenStoresAndSlotsStayInside) {
  OpenTestScreen(root_, 400, 300, 32);
  for (bool sixteen : {false, true}) {
    SCOPED_TRACE(sixteen ? "16-bit pictures" : "8-bit pictures");
    AM_NumFormat.set(sixteen ? 0x20 : 0);
    const u32 store = sixteen ? 2 * 441168 : 441168, slot = sixteen ? 2 * 4368 : 4368;
    fs::remove(root_.sd() / "jpos.j65");
    std::memset(KeyMapPtr, 0, KEY_MAP_SIZE);
    ASSERT_EQ(POS_InitKeyBmp(2, 0), 1);
    EXPECT_EQ(fs::file_size(root_.sd() / "jpos.j65"), 8u * store);
    // Key 3 of screen 2 (71 x 48 on model 16): written, forgotten, loaded and drawn.
    for (u32 i = 0; i < slot; ++i) KeyMapPtr[3 * slot + i] = static_cast<u8>(i * 5 + 1);
    ASSERT_EQ(POS_InitKeyBmp(1, 2), 1);
    std::memset(KeyMapPtr, 0, KEY_MAP_SIZE);
    KeyBMPChanged = 1;
    VGA_Clear(0);
    ASSERT_EQ(VGA_KeyBitMap(2, 3, 10, 20), 1);
    EXPECT_EQ(KeyBMPChanged, 0);
    const u8* p = KeyMapPtr + 3 * slot + (47 * 71 + 70) * (sixteen ? 2 : 1);
    u32 last = sixteen ? Rgb565To888(LoadLe<u16>(p)) : *p;
    EXPECT_EQ(VGA_GetPixel(10 + 70, 20 + 47), last);
    EXPECT_EQ(VGA_GetPixel(10 + 71, 20 + 47), 0u);
    // A slot beyond the store, or a picture leaving the screen, draws nothing.
    EXPECT_EQ(VGA_KeyBitMap(2, 101, 10, 20), 0);
    EXPECT_EQ(VGA_KeyBitMap(2, 100, 10, 20), 1);  // the last slot fits exactly
    EXPECT_EQ(VGA_KeyBitMap(2, 60000, 10, 20), 0);
    EXPECT_EQ(VGA_KeyBitMap(2, -1, 10, 20), 0);
    EXPECT_EQ(VGA_KeyBitMap(2, 3, 400 - 70, 20), 0);
    EXPECT_EQ(POS_InitKeyBmp(0, 8), 0);
  }
  AM_NumFormat.set(0);
  // A model without key pictures only creates the file.
  AM_TermModel.set(4);
  fs::remove(root_.sd() / "jpos.j65");
  EXPECT_EQ(POS_InitKeyBmp(0, 0), 1);
  EXPECT_FALSE(fs::exists(root_.sd() / "jpos.j65"));
  EXPECT_EQ(POS_InitKeyBmp(2, 0), 1);
  EXPECT_EQ(fs::file_size(root_.sd() / "jpos.j65"), 8u * 270088);
}

TEST_F(Pictures, TableMapsKeepOnlyTheirTables) {
  std::vector<u8> records(90 * TABLE_RECORD_SIZE);
  for (int i = 0; i < 90; ++i) {
    u8* r = records.data() + i * TABLE_RECORD_SIZE;
    if (i % 9 != 4) StoreLe<u16>(r, static_cast<u16>(i + 1));  // 10 of them empty
    r[14] = static_cast<u8>(i);
  }
  ASSERT_EQ(HW_TableMap(1, 2, records.data(), 90), 1);
  EXPECT_EQ(fs::file_size(root_.sd() / "jmap3.map"), 1200u);
  std::vector<u8> back(100 * TABLE_RECORD_SIZE, 0xEE);
  ASSERT_EQ(HW_TableMap(0, 2, back.data(), 100), 1);
  int k = 0;
  for (int i = 0; i < 90; ++i) {
    if (i % 9 == 4) continue;
    EXPECT_EQ(LoadLe<u16>(back.data() + k * TABLE_RECORD_SIZE), i + 1);
    EXPECT_EQ(back[k * TABLE_RECORD_SIZE + 14], i);
    ++k;
  }
  EXPECT_EQ(back[80 * TABLE_RECORD_SIZE], 0xEE);  // nothing beyond the file
  // Reading stops at the caller's count; an empty record read is overwritten by the next.
  std::vector<u8> few(3 * TABLE_RECORD_SIZE);
  std::vector<u8> with_empty(4 * TABLE_RECORD_SIZE, 0);
  StoreLe<u16>(with_empty.data(), 1);
  StoreLe<u16>(with_empty.data() + 2 * TABLE_RECORD_SIZE, 3);
  std::ofstream(root_.sd() / "jmap1.map", std::ios::binary)
      .write(reinterpret_cast<const char*>(with_empty.data()), 3 * TABLE_RECORD_SIZE);
  ASSERT_EQ(HW_TableMap(0, 0, few.data(), 3), 1);
  EXPECT_EQ(LoadLe<u16>(few.data() + TABLE_RECORD_SIZE), 3);
  // A file cut inside its last record keeps the whole records only.
  std::ofstream(root_.sd() / "jmap1.map", std::ios::binary)
      .write(reinterpret_cast<const char*>(records.data()), 2 * TABLE_RECORD_SIZE + 6);
  std::vector<u8> cut(3 * TABLE_RECORD_SIZE, 0);
  ASSERT_EQ(HW_TableMap(0, 0, cut.data(), 3), 1);
  EXPECT_EQ(LoadLe<u16>(cut.data() + TABLE_RECORD_SIZE), 2);
  EXPECT_EQ(LoadLe<u16>(cut.data() + 2 * TABLE_RECORD_SIZE), 0) << "a piece of a record kept";
  EXPECT_EQ(HW_TableMap(0, 8, few.data(), 3), 0);
  EXPECT_EQ(HW_TableMap(0, 5, few.data(), 3), 0);  // no such file
}

TEST_F(Pictures, TheSlideShowShowsFourPicturesInACycleOfSixtyCalls) {
  OpenTestScreen(root_, 64, 48, 16);
  SetOption(277, true);
  SetOption(309, true);
  logo_count = 0;
  for (int call = 1; call <= 61; ++call) {
    SlideShow = 999;
    VGA_Logo(0, 0, 1, 0);
    // The pictures are missing: each turn clears the screen and notes which one it was.
    int turn = (call - 1) % 60;
    u16 want = turn % 15 == 0 ? static_cast<u16>(15 * (turn / 15 + 1)) : 999;
    EXPECT_EQ(SlideShow, want) << "call " << call;
  }
  SetOption(277, false);
  SetOption(309, false);
}

TEST_F(Pictures, TheOneBitLogoComesFromTheDataMemory) {
  OpenTestScreen(root_, 300, 140, 16);
  u8 dots[64 * 16] = {};
  dots[0] = 0x80;             // the top-left dot
  dots[63 * 16 + 15] = 0x01;  // the bottom-right dot
  DataOffset = 5000;
  WriteData(dots, sizeof dots);
  DataOffset = 77;
  VGA_Clear(0);
  x_logo = y_logo = 0;
  VGA_Logo(50, 10, 40, 5000);  // x too far right for 256 pixels: taken as 0
  EXPECT_EQ(DataOffset, 77u);  // the cursor of the data memory is kept
  const u8* red = VGA_colors.rgb[40];
  u16 set = static_cast<u16>(((red[0] & 0xF8) << 8) | ((red[1] & 0xFC) << 3) | (red[2] >> 3));
  EXPECT_EQ(VGA_GetPixel(0, 10), set);
  EXPECT_EQ(VGA_GetPixel(1, 11), set);
  EXPECT_EQ(VGA_GetPixel(2, 10), 0xB514u);
  EXPECT_EQ(VGA_GetPixel(255, 10 + 127), set);
  EXPECT_EQ(VGA_GetPixel(256, 10), 0u);
  EXPECT_EQ(x_logo, 8);  // the moving position advanced
  EXPECT_EQ(y_logo, 6);
}

}  // namespace
