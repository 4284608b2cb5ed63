// Pictures of the service program: JPEG pictures placed, cut and centred; BMP files of 16
// and 32 bits converted to JPEG (decoded again by djpeg), refused when they have no rows,
// and replaced rather than appended to; BMP pictures drawn with padded rows; the screen
// dumped as BMP and as JPEG in its drawing orientation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/clock.h"
#include "common/fb_standin.h"
#include "service/dv_service.h"
#include "service/lx_picture.h"
#include "service/lx_vga.h"
#include "tests/service/screen_fixture.h"
#include "tests/support/program.h"

namespace {

using namespace dvs;
namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};

void put16(std::vector<u8>& v, u32 x) {
  v.push_back(static_cast<u8>(x));
  v.push_back(static_cast<u8>(x >> 8));
}
void put32(std::vector<u8>& v, u32 x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// A BMP file of w x h pixels of `bits`, rows bottom-up padded to 4 bytes; pixel(x, y) gives
// the bytes of picture pixel (x, y) (y 0 the top row). `height` is written as given.
std::vector<u8> bmp_file(int w, int h, int bits,
                         const std::function<std::vector<u8>(int, int)>& pixel, int height_field) {
  const int bytes = bits / 8;
  const u32 row = (static_cast<u32>(w * bytes) + 3) & ~3u;
  std::vector<u8> f = {'B', 'M'};
  put32(f, 54 + row * static_cast<u32>(h));
  put32(f, 0);
  put32(f, 54);
  put32(f, 40);
  put32(f, static_cast<u32>(w));
  put32(f, static_cast<u32>(height_field));
  put16(f, 1);
  put16(f, static_cast<u32>(bits));
  for (int i = 0; i < 6; ++i) put32(f, 0);
  for (int y = h - 1; y >= 0; --y) {
    const std::size_t start = f.size();
    for (int x = 0; x < w; ++x)
      for (u8 b : pixel(x, y)) f.push_back(b);
    f.resize(start + row, 0);
  }
  return f;
}

void write_bytes(const fs::path& p, const std::vector<u8>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A JPEG of one colour made by cjpeg (quality 100).
void solid_jpeg(const fs::path& p, int w, int h, Rgb c) {
  const fs::path ppm = p.string() + ".ppm";
  fs::create_directories(p.parent_path());
  std::ostringstream s;
  s << "P6\n" << w << " " << h << "\n255\n";
  for (int i = 0; i < w * h; ++i)
    s << static_cast<char>(c.r) << static_cast<char>(c.g) << static_cast<char>(c.b);
  std::ofstream(ppm, std::ios::binary) << s.str();
  int status = -1;
  RunTool({"/usr/bin/cjpeg", "-quality", "100", "-outfile", p.string(), ppm.string()}, status);
  ASSERT_EQ(status, 0) << "cjpeg failed";
}

// The picture of a JPEG file decoded by djpeg: width, height, and red-green-blue pixels.
struct Decoded {
  int w = 0, h = 0;
  std::vector<u8> rgb;
  Rgb at(int x, int y) const {
    const u8* p = rgb.data() + 3 * (static_cast<std::size_t>(y) * w + x);
    return {p[0], p[1], p[2]};
  }
};
Decoded djpeg(const fs::path& p) {
  int status = -1;
  const std::string out = RunTool({"/usr/bin/djpeg", "-pnm", p.string()}, status);
  Decoded d;
  std::istringstream in(out);
  std::string magic;
  int max = 0;
  in >> magic >> d.w >> d.h >> max;
  in.get();
  d.rgb.resize(static_cast<std::size_t>(d.w) * d.h * 3);
  in.read(reinterpret_cast<char*>(d.rgb.data()), static_cast<std::streamsize>(d.rgb.size()));
  EXPECT_EQ(status, 0) << "djpeg failed on " << p;
  EXPECT_EQ(magic, "P6");
  return d;
}

void expect_near(Rgb got, Rgb want, int tolerance, const std::string& where) {
  EXPECT_NEAR(got.r, want.r, tolerance) << where;
  EXPECT_NEAR(got.g, want.g, tolerance) << where;
  EXPECT_NEAR(got.b, want.b, tolerance) << where;
}

class Pictures : public ServiceScreen {
 protected:
  void SetUp() override { ymt_path = "/media/mmcblk0p1/"; }
  std::string Terminal(const std::string& name) { return "/media/mmcblk0p1/" + name; }
  fs::path Host(const std::string& name) { return root_ / Terminal(name); }
};

TEST_F(Pictures, JpegPicturesArePlacedCutAndCentred) {
  Open(64, 48, 16);
  solid_jpeg(Host("small.jpg"), 40, 30, {200, 40, 40});
  solid_jpeg(Host("large.jpg"), 100, 80, {200, 40, 40});
  EXPECT_EQ(FBJ_Jpeg_Get_Width(Terminal("small.jpg").c_str()), 40);
  EXPECT_EQ(FBJ_Jpeg_Get_Height(Terminal("large.jpg").c_str()), 80);
  EXPECT_EQ(FBJ_Jpeg_Get_Width(Terminal("none.jpg").c_str()), 0);
  struct Case {
    const char* name;
    const char* file;
    int x, y, max_w, max_h;
    int left, top, w, h;  // where it lands
  } cases[] = {
      {"inside", "small.jpg", 10, 5, 64, 48, 10, 5, 40, 30},
      {"too far right: x 0", "small.jpg", 30, 5, 64, 48, 0, 5, 40, 30},
      {"too far down: y 0", "small.jpg", 10, 20, 64, 48, 10, 0, 40, 30},
      {"centred", "small.jpg", PICTURE_CENTRED, 0, 64, 48, 12, 9, 40, 30},
      {"larger than the screen: cut", "large.jpg", 0, 0, 64, 48, 0, 0, 64, 48},
      {"limited by the caller", "large.jpg", 3, 4, 20, 10, 3, 4, 20, 10},
  };
  ClockManual(0, 1);  // the pauses between rows pass at once
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VGA_Clear(CRT_BLACK);
    ASSERT_EQ(FBJ_Jpeg(c.x, c.y, c.max_w, c.max_h, Terminal(c.file).c_str()), 1);
    int left = 64, top = 48, right = -1, bottom = -1, lit = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        if (VGA_GetPixel(x, y) != 0) {
          ++lit;
          left = std::min(left, x);
          top = std::min(top, y);
          right = std::max(right, x);
          bottom = std::max(bottom, y);
        }
    EXPECT_EQ(lit, c.w * c.h);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(right - left + 1, c.w);
    EXPECT_EQ(bottom - top + 1, c.h);
    expect_near(
        {static_cast<int>(Rgb565To888(static_cast<u16>(VGA_GetPixel(c.left, c.top))) >> 16), 0, 0},
        {200, 0, 0}, 8, "red part");
  }
  ClockReal();
  EXPECT_EQ(FBJ_Jpeg(0, 0, 64, 48, Terminal("none.jpg").c_str()), 0);
  write_bytes(Host("broken.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F'});
  EXPECT_EQ(FBJ_Jpeg(0, 0, 64, 48, Terminal("broken.jpg").c_str()), 0);
}

TEST_F(Pictures, BmpFilesOf16And32BitsBecomeJpegPicturesBesideThem) {
  // 32 x 16 pixels: a 16 x 16 block of each of two colours, so that the JPEG's colour
  // subsampling keeps them apart.
  const u16 left565 = 0x841F, right565 = 0xFFE0;
  std::vector<u8> b16 = bmp_file(
      32, 16, 16,
      [&](int x, int) {
        const u16 v = x < 16 ? left565 : right565;
        return std::vector<u8>{static_cast<u8>(v), static_cast<u8>(v >> 8)};
      },
      16);
  // 32-bit pixels: red, green, blue in bytes 3, 2, 1.
  std::vector<u8> b32 = bmp_file(
      32, 16, 32,
      [](int x, int) {
        return x < 16 ? std::vector<u8>{0, 30, 140, 220} : std::vector<u8>{9, 200, 60, 10};
      },
      16);
  write_bytes(Host("logo16.bmp"), b16);
  write_bytes(Host("logo32.bmp"), b32);
  struct Case {
    const char* name;
    Rgb left, right;
  } cases[] = {
      {"logo16",
       {static_cast<int>(Rgb565To888(left565) >> 16),
        static_cast<int>(Rgb565To888(left565) >> 8 & 0xFF),
        static_cast<int>(Rgb565To888(left565) & 0xFF)},
       {255, 255, 0}},
      {"logo32", {220, 140, 30}, {10, 60, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Terminal(std::string(c.name) + ".bmp");
    testing::internal::CaptureStdout();
    ASSERT_EQ(FBJ_Convert_BMP_to_JPG(path), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("bmp picture is 32 x 16 with"),
              std::string::npos);
    EXPECT_EQ(path, Terminal(std::string(c.name) + ".jpg"));
    const Decoded d = djpeg(Host(std::string(c.name) + ".jpg"));
    ASSERT_EQ(d.w, 32);
    ASSERT_EQ(d.h, 16);
    expect_near(d.at(4, 4), c.left, 6, "left block");
    expect_near(d.at(27, 11), c.right, 6, "right block");
    // A second conversion replaces the picture: the same file, not a second one behind it.
    const std::vector<unsigned char> first = ReadFileBytes(Host(std::string(c.name) + ".jpg"));
    path = Terminal(std::string(c.name) + ".bmp");
    testing::internal::CaptureStdout();
    ASSERT_EQ(FBJ_Convert_BMP_to_JPG(path), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFileBytes(Host(std::string(c.name) + ".jpg")), first);
  }
  // No rows (height 0), rows shorter than the width, palette pictures: nothing written.
  struct Refused {
    const char* name;
    std::vector<u8> file;
  } refused[] = {
      {"flat", bmp_file(
                   8, 0, 24,
                   [](int, int) {
                     return std::vector<u8>{1, 2, 3};
                   },
                   0)},
      {"short",
       [] {
         std::vector<u8> f = bmp_file(
             8, 4, 24,
             [](int, int) {
               return std::vector<u8>{1, 2, 3};
             },
             4);
         f.resize(f.size() - 40);
         const u32 size = static_cast<u32>(f.size());
         for (int i = 0; i < 4; ++i) f[2 + i] = static_cast<u8>(size >> (8 * i));
         return f;
       }()},
      {"palette", bmp_file(
                      8, 4, 8, [](int, int) { return std::vector<u8>{1}; }, 4)},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    write_bytes(Host(std::string(r.name) + ".bmp"), r.file);
    std::string path = Terminal(std::string(r.name) + ".bmp");
    testing::internal::CaptureStdout();
    EXPECT_EQ(FBJ_Convert_BMP_to_JPG(path), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(Host(std::string(r.name) + ".jpg")));
  }
}

TEST_F(Pictures, BmpPicturesAreDrawnFromTheirPaddedRows) {
  Open(16, 8, 32);
  // 5 x 3 pixels of 24 bits: rows of 15 bytes padded to 16.
  auto colour = [](int x, int y) {
    return std::vector<u8>{static_cast<u8>(10 * x), static_cast<u8>(50 + y), 200};
  };
  write_bytes(Host("odd.bmp"), bmp_file(5, 3, 24, colour, 3));
  VGA_Clear(CRT_BLACK);
  ASSERT_EQ(VGA_BitMap(2, 1, 16, 8, Terminal("odd.bmp").c_str()), 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const std::vector<u8> p = colour(x, y);
      EXPECT_EQ(VGA_GetPixel(2 + x, 1 + y), static_cast<u32>(p[2] << 16 | p[1] << 8 | p[0]))
          << x << "," << y;
    }
  EXPECT_EQ(VGA_GetPixel(7, 1), 0u);
  EXPECT_EQ(VGA_BitMap_Get_Width(Terminal("odd.bmp").c_str()), 5);
  EXPECT_EQ(VGA_BitMap_Get_FileSize(Terminal("odd.bmp").c_str()), 54u + 3 * 16);
  // 4-byte pixels are read from their second byte on.
  write_bytes(Host("four.bmp"), bmp_file(
                                    2, 1, 32,
                                    [](int, int) {
                                      return std::vector<u8>{0x77, 1, 2, 3};
                                    },
                                    1));
  ASSERT_EQ(VGA_BitMap(0, 0, 16, 8, Terminal("four.bmp").c_str()), 1);
  EXPECT_EQ(VGA_GetPixel(1, 0), 0x030201u);
  // 2-byte pixels are RGB565, widened with the low bits of their non-zero parts set.
  write_bytes(Host("565.bmp"),
              bmp_file(
                  2, 1, 16,
                  [](int x, int) {
                    return x == 0 ? std::vector<u8>{0xFF, 0xFF} : std::vector<u8>{0x1F, 0x00};
                  },
                  1));
  ASSERT_EQ(VGA_BitMap(0, 0, 16, 8, Terminal("565.bmp").c_str()), 1);
  EXPECT_EQ(VGA_GetPixel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(VGA_GetPixel(1, 0), 0x0000FFu);
  // A picture without rows draws nothing.
  VGA_Clear(CRT_BLACK);
  write_bytes(Host("flat.bmp"), bmp_file(5, 0, 24, colour, 0));
  EXPECT_EQ(VGA_BitMap(0, 0, 16, 8, Terminal("flat.bmp").c_str()), 0);
  EXPECT_EQ(VGA_BitMap(0, 0, 16, 8, Terminal("none.bmp").c_str()), 0);
  EXPECT_EQ(VGA_BitMap_Get_Width(Terminal("none.bmp").c_str()), 0);
}

TEST_F(Pictures, TheScreenIsDumpedInItsDrawingOrientation) {
  Open(64, 32, 16);
  fs::create_directories(root_ / "/home/root");
  ASSERT_EQ(VGA_SetRotation(1, 1), 0);  // drawing 32 x 64
  VGA_Fill(0, 0, 32, 32, CRT_RED);      // the top half red, the bottom half blue
  VGA_Fill(0, 32, 32, 64, CRT_BLUE);
  ASSERT_EQ(VGA_ScreenDump("/home/root/dump.bmp"), 1);
  const std::vector<unsigned char> bmp = ReadFileBytes(root_ / "/home/root/dump.bmp");
  ASSERT_EQ(bmp.size(), 54u + 32 * 64 * 2);
  EXPECT_EQ(bmp[18], 32);                     // width
  EXPECT_EQ(bmp[22], 64);                     // height
  EXPECT_EQ(bmp[28], 16);                     // bits
  EXPECT_EQ(bmp[54] | bmp[55] << 8, 0x001F);  // first in the file: the bottom row, blue
  EXPECT_EQ(bmp[bmp.size() - 2] | bmp[bmp.size() - 1] << 8, 0x7C00);  // last: the top, red
  ASSERT_EQ(VGA_ScreenDump("/home/root/dump.bmp"), 1);                // replaced, not appended
  EXPECT_EQ(ReadFileBytes(root_ / "/home/root/dump.bmp"), bmp);

  ASSERT_EQ(FBJ_ScreenDump("/home/root/dump.jpg"), 1);
  const Decoded d = djpeg(root_ / "/home/root/dump.jpg");
  ASSERT_EQ(d.w, 32);
  ASSERT_EQ(d.h, 64);
  expect_near(d.at(16, 8), {255, 0, 0}, 6, "top");
  expect_near(d.at(16, 56), {0, 0, 255}, 6, "bottom");
  const auto size = fs::file_size(root_ / "/home/root/dump.jpg");
  ASSERT_EQ(FBJ_ScreenDump("/home/root/dump.jpg"), 1);
  EXPECT_EQ(fs::file_size(root_ / "/home/root/dump.jpg"), size);
}

}  // namespace
