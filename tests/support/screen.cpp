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
#include "common/font8x16.h"
#include "tests/support/program.h"

// The file is closed before VGA_Init so that the settings have left the stream's buffer when the
// screen opens.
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
  // A 16-bit pixel is widened from RGB565; at other depths the top byte is dropped, so that values
  // compare as plain 0x00RRGGBB.
  return VGA.bpp == 16 ? Rgb565To888(static_cast<std::uint16_t>(p)) : p & 0xFFFFFF;
}

// The colour takes the same last conversion as in RgbAt, so that any loss in 16 bits is the same
// on both sides of a comparison.
std::uint32_t RgbOf(std::uint16_t colour) {
  const std::uint32_t p = VGA_ScreenColor(colour);
  return VGA.bpp == 16 ? Rgb565To888(static_cast<std::uint16_t>(p)) : p & 0xFFFFFF;
}

std::vector<std::uint32_t> ScreenRgb() {
  std::vector<std::uint32_t> out;
  // Pixel (x, y) lands at index y * width + x, the order the golden comparison and TextAt count
  // on.
  for (int y = 0; y < VGA.height; ++y)
    for (int x = 0; x < VGA.width; ++x) out.push_back(RgbAt(x, y));
  return out;
}

void ExpectScreenMatchesGolden(const std::string& name) {
  std::string path = std::string(JPOS_SOURCE_DIR) + "/" + name;
  // An updated picture is still read back and compared below, so the run also shows that the
  // written PNG gives the same pixels.
  if (std::getenv("JPOS_UPDATE_GOLDEN") != nullptr) {
    ASSERT_EQ(VGA_ScreenPng(path), 1);
  }
  int w = 0, h = 0;
  std::vector<std::uint32_t> golden;
  ASSERT_TRUE(ReadPngRgb(path, w, h, golden)) << path;
  // Equal sizes must be certain before the loop, which uses one index for both pictures.
  ASSERT_EQ(w, VGA.width);
  ASSERT_EQ(h, VGA.height);
  std::vector<std::uint32_t> now = ScreenRgb();
  // differ++ runs only on a mismatch, so first keeps the index of the earliest one. In a picture
  // 1024 wide, index 2050 is reported as (2, 2).
  int differ = 0, first = -1;
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i] != golden[i] && differ++ == 0) first = static_cast<int>(i);
  EXPECT_EQ(differ, 0) << name << ": first difference at (" << first % w << ", " << first / w
                       << ")";
}

std::uint16_t TestGlyphRow(std::uint32_t i, int r) {
  // The outermost dot on each side is set in each row, so a glyph drawn too narrow or shifted
  // shows. The other bits vary with glyph and row: glyph 2, row 3 gives 0x85 and 0x15, thus
  // 0x8515.
  std::uint8_t left = static_cast<std::uint8_t>(0x80 | (i + static_cast<std::uint32_t>(r)));
  std::uint8_t right =
      static_cast<std::uint8_t>(0x01 | (i * 3 + static_cast<std::uint32_t>(r) * 5));
  return static_cast<std::uint16_t>(left << 8 | right);
}

void WriteTestPsf(const std::string& path, std::uint32_t count) {
  std::vector<std::uint8_t> f = {0x36, 0x04, 4, 16, 16};
  // The count follows the five header bytes with its lowest byte first: 300 glyphs give 2C 01 00
  // 00. Each glyph then takes 32 bytes, two per row with the left one first.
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

// The outputs are written only after both libpng steps succeeded, so a failed read leaves the
// caller's values untouched.
bool ReadPngRgb(const std::string& path, int& w, int& h, std::vector<std::uint32_t>& rgb) {
  png_image image;
  // libpng's simplified interface wants a zeroed structure with its version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  // The format is chosen between the two steps: PNG_IMAGE_SIZE depends on it, and the second step
  // converts the picture to it.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) return false;
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  // Three bytes make a pixel: 12 34 56 (hex) becomes 0x123456.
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

namespace {

// The register's screen geometry of model `model` at w x h (screen type 0) for the life of
// the object; the memories and the screen descriptor are put back afterwards.
class GeometryOf {
 public:
  // The initialisers save the old state before the body changes it. POS_KeySize comes last because
  // the model, screen type and size must already be in place.
  GeometryOf(int model, int w, int h)
      : vga_(VGA), model_(AM_TermModel.get()), type_(Option(OPT_SCREEN_TYPE) != 0) {
    AM_TermModel.set(static_cast<u8>(model));
    SetOption(OPT_SCREEN_TYPE, false);
    VGA.width = static_cast<u16>(w);
    VGA.height = static_cast<u16>(h);
    POS_KeySize();
  }
  ~GeometryOf() {
    VGA = vga_;
    AM_TermModel.set(model_);
    SetOption(OPT_SCREEN_TYPE, type_);
  }
  // A copy would put the saved state back a second time, so the object cannot be copied.
  GeometryOf(const GeometryOf&) = delete;
  GeometryOf& operator=(const GeometryOf&) = delete;

 private:
  VgaDescriptor vga_;
  u8 model_;
  bool type_;
};

}  // namespace

ScreenRect KeyRectangle(int key, int model, int w, int h) {
  KeyRect r{};
  bool placed = false;
  {
    // The inner block ends the borrowed geometry before the expectation and the return; r keeps
    // its numbers after that.
    GeometryOf geometry(model, w, h);
    placed = key_rect(key, r);
  }
  EXPECT_TRUE(placed) << "key " << key << " has no place";
  return {r.x, r.y, r.w, r.h};
}

ScreenPoint KeyCentre(int key, int model, int w, int h) {
  const ScreenRect r = KeyRectangle(key, model, w, h);
  // Halves round down: a key at x 10 and 101 wide has its centre at x 60.
  return {r.x + r.w / 2, r.y + r.h / 2};
}

ScreenPoint AreaOrigin(int area, int model, int w, int h) {
  // The object must live until the positions have been copied into the arrays, as they are read
  // under its geometry.
  GeometryOf geometry(model, w, h);
  const u32 xs[] = {X_POS_1, X_POS_2, X_POS_3, X_POS_4, X_POS_5, X_POS_6, X_POS_7};
  const u32 ys[] = {Y_POS_1, Y_POS_2, Y_POS_3, Y_POS_4, Y_POS_5, Y_POS_6, Y_POS_7};
  // This check keeps the index area - 1 within the seven entries.
  if (area < 1 || area > 7) return {0, 0};
  return {static_cast<int>(xs[area - 1]), static_cast<int>(ys[area - 1])};
}

bool TextAt(const std::vector<std::uint32_t>& shot, int w, int x, int y, const std::string& text,
            std::uint32_t paper, int dw, int dh) {
  // Five characters with dw 2 and dh 2 cover 80 x 30 pixels.
  const int right = x + static_cast<int>(text.size()) * 8 * dw, bottom = y + 15 * dh;
  // Text that would run over an edge counts as absent, which also keeps the index into shot within
  // the picture.
  if (w <= 0 || x < 0 || y < 0 || right > w ||
      static_cast<std::size_t>(bottom) * static_cast<std::size_t>(w) > shot.size())
    return false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto& glyph = BUILTIN_FONT_8X16.glyph[static_cast<unsigned char>(text[k])];
    for (int r = 0; r < 15 * dh; ++r)
      for (int b = 0; b < 8 * dw; ++b) {
        // Dividing by dh and dw repeats each font dot: with dw 2, columns 4 and 5 both test bit
        // 0x20.
        const bool dot = (glyph[r / dh] & (0x80 >> (b / dw))) != 0;
        const std::uint32_t p = shot[(y + r) * w + x + static_cast<int>(k) * 8 * dw + b];
        // A pixel fails when it is paper where a dot belongs or is not paper where none does; the
        // ink colour itself is not checked.
        if ((p != paper) != dot) return false;
      }
  }
  return true;
}

ScreenPoint FindText(const std::vector<std::uint32_t>& shot, int w, const std::string& text, int dw,
                     int dh) {
  const int h = w > 0 ? static_cast<int>(shot.size()) / w : 0;
  // The scan goes row by row from the top left, so of several matches the topmost wins, and the
  // leftmost within its row. The result is a point fit for TouchAt: three characters found at
  // (100, 50) in single size give (112, 57).
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (TextAt(shot, w, x, y, text, shot[static_cast<std::size_t>(y * w + x)], dw, dh))
        return {x + static_cast<int>(text.size()) * 4 * dw, y + 7 * dh};
  return {-1, -1};
}

std::vector<std::uint32_t> FbShot(const TempRoot& root, int w, int h, int timeout_ms) {
  const std::string png = (root / "/shot.png").string();
  Program shot(root, "fbshot", {png});
  std::vector<std::uint32_t> rgb;
  int pw = 0, ph = 0;
  // The picture is read only after fbshot ended with status 0. A picture of the wrong size has
  // already filled rgb by then, hence the clear.
  if (shot.Wait(timeout_ms) != 0 || !ReadPngRgb(png, pw, ph, rgb) || pw != w || ph != h)
    rgb.clear();
  return rgb;
}

void TouchAt(const TempRoot& root, const std::vector<ScreenPoint>& points, int timeout_ms) {
  std::vector<std::string> args;
  // All points go to one run of touchsim: (10, 20) and (30, 40) become "at 10 20 at 30 40".
  for (const ScreenPoint& p : points)
    args.insert(args.end(), {"at", std::to_string(p.x), std::to_string(p.y)});
  Program t(root, "touchsim", args);
  EXPECT_EQ(t.Wait(timeout_ms), 0) << t.Log();
}

int DifferingButTheClock(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  constexpr int W = 1024;
  if (a.size() != b.size()) return -1;
  // The default arguments of AreaOrigin match W, so both pictures must come from that screen size
  // and model.
  const ScreenPoint buttons = AreaOrigin(4);
  const int clock_x = buttons.x + 3 + 122, clock_y = buttons.y + 93;  // 115 x 24 pixels
  int n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int x = static_cast<int>(i % W), y = static_cast<int>(i / W);
    const bool clock = x >= clock_x && x < clock_x + 115 && y >= clock_y && y < clock_y + 24;
    n += !clock && a[i] != b[i];
  }
  return n;
}

std::vector<std::uint32_t> SettledShot(
    const TempRoot& root, const std::function<bool(const std::vector<std::uint32_t>&)>& what,
    int timeout_ms) {
  std::vector<std::uint32_t> last, shot;
  // The first shot is compared with an empty last, which gives -1, so at least two shots are
  // taken. A failed shot empties last and the comparison starts over.
  const bool settled = WaitFor(
      [&] {
        shot = FbShot(root, 1024, 768, timeout_ms);
        const bool same = !shot.empty() && what(shot) && DifferingButTheClock(last, shot) == 0;
        last = shot;
        return same;
      },
      timeout_ms);
  // After a timeout shot still holds the latest picture, so an empty one is returned in its place.
  return settled ? shot : std::vector<std::uint32_t>{};
}
