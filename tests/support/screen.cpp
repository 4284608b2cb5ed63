// Test support for the screen (see screen.h).
#include "tests/support/screen.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/core/am.h"
#include "app/core/lx_vga.h"
#include "app/core/options.h"
#include "app/output/screen.h"
#include "common/fb_standin.h"

void OpenTestScreen(const TempRoot& root, int w, int h, int bpp) {
  std::filesystem::create_directories(root / "/sim");
  std::ofstream conf(root / "/sim/fb0.conf");
  conf << "# test screen\nwidth=" << w << "\nheight=" << h << "\nbpp=" << bpp << "\n";
  conf.close();
  VGA_Init();
}

void CloseTestScreen() {
  VGA_Exit();
  VGA = VgaDescriptor{};
}

std::uint32_t RgbAt(int x, int y) {
  std::uint32_t p = VGA_GetPixel(x, y);
  return VGA.bpp == 16 ? Rgb565To888(static_cast<std::uint16_t>(p)) : p & 0xFFFFFF;
}

std::uint32_t RgbOf(std::uint16_t colour) {
  const std::uint32_t p = VGA_ScreenColor(colour);
  return VGA.bpp == 16 ? Rgb565To888(static_cast<std::uint16_t>(p)) : p & 0xFFFFFF;
}

std::vector<std::uint32_t> ScreenRgb() {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < VGA.height; ++y)
    for (int x = 0; x < VGA.width; ++x) out.push_back(RgbAt(x, y));
  return out;
}

void ExpectScreenMatchesGolden(const std::string& name) {
  std::string path = std::string(JPOS_SOURCE_DIR) + "/" + name;
  if (std::getenv("JPOS_UPDATE_GOLDEN") != nullptr) {
    ASSERT_EQ(VGA_ScreenPng(path), 1);
  }
  int w = 0, h = 0;
  std::vector<std::uint32_t> golden;
  ASSERT_TRUE(ReadPngRgb(path, w, h, golden)) << path;
  ASSERT_EQ(w, VGA.width);
  ASSERT_EQ(h, VGA.height);
  std::vector<std::uint32_t> now = ScreenRgb();
  int differ = 0, first = -1;
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i] != golden[i] && differ++ == 0) first = static_cast<int>(i);
  EXPECT_EQ(differ, 0) << name << ": first difference at (" << first % w << ", " << first / w
                       << ")";
}

std::uint16_t TestGlyphRow(std::uint32_t i, int r) {
  std::uint8_t left = static_cast<std::uint8_t>(0x80 | (i + static_cast<std::uint32_t>(r)));
  std::uint8_t right =
      static_cast<std::uint8_t>(0x01 | (i * 3 + static_cast<std::uint32_t>(r) * 5));
  return static_cast<std::uint16_t>(left << 8 | right);
}

void WriteTestPsf(const std::string& path, std::uint32_t count) {
  std::vector<std::uint8_t> f = {0x36, 0x04, 4, 16, 16};
  for (int k = 0; k < 4; ++k) f.push_back(static_cast<std::uint8_t>(count >> (8 * k)));
  for (std::uint32_t i = 0; i < count; ++i)
    for (int r = 0; r < 16; ++r) {
      std::uint16_t row = TestGlyphRow(i, r);
      f.push_back(static_cast<std::uint8_t>(row >> 8));
      f.push_back(static_cast<std::uint8_t>(row));
    }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

bool ReadPngRgb(const std::string& path, int& w, int& h, std::vector<std::uint32_t>& rgb) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) return false;
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < rgb.size(); ++i)
    rgb[i] =
        static_cast<std::uint32_t>(bytes[3 * i] << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2]);
  return true;
}

// The leak check at exit walks the thread-local storage of each thread. With this
// toolchain's AddressSanitizer, tracking that storage through __tls_get_addr misreads the
// block of a library loaded with dlopen whose storage sits in glibc's static surplus
// (libjpeg-turbo keeps its SIMD state there), and the leak check then crashes after the
// picture tests passed. The storage is still scanned without the interception. (This file
// is linked into every test program that draws.)
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif

ScreenPoint KeyCentre(int key, int model, int w, int h) {
  const VgaDescriptor vga = VGA;
  const u8 old_model = AM_TermModel.get();
  const bool old_type = Option(OPT_SCREEN_TYPE) != 0;
  AM_TermModel.set(static_cast<u8>(model));
  SetOption(OPT_SCREEN_TYPE, false);
  VGA.width = static_cast<u16>(w);
  VGA.height = static_cast<u16>(h);
  POS_KeySize();
  KeyRect r{};
  const bool placed = key_rect(key, r);
  VGA = vga;
  AM_TermModel.set(old_model);
  SetOption(OPT_SCREEN_TYPE, old_type);
  EXPECT_TRUE(placed) << "key " << key << " has no place";
  return {r.x + r.w / 2, r.y + r.h / 2};
}
