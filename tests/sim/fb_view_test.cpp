// The register's screen watched from outside: what is shown as the framebuffer file and its
// settings come, change and go, and the register's own drawing seen through it.
#include "sim/lib/fb_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "app/core/lx_vga.h"
#include "tests/support/screen.h"

namespace {

// Puts framebuffer and settings files under a temporary root, changes them step by step and
// compares what FbView reports after each Poll. Conf and Fb replace a file by rename, while some
// steps write or resize it in place, so both ways a frame can change are covered. Poll has to come
// before the checks, since they compare the state it leaves. The last test goes without the
// fixture and gives CopyMappedFrame a mapping of its own.
class View : public ::testing::Test {
 protected:
  void Conf(const std::string& text) {
    std::filesystem::create_directories(root_ / "/sim");
    // Written beside and renamed, as an editor saves: the view must see every change.
    std::ofstream(root_ / "/sim/fb0.conf.new") << text;
    std::filesystem::rename(root_ / "/sim/fb0.conf.new", root_ / "/sim/fb0.conf");
  }
  void Fb(const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(root_ / "/dev");
    std::ofstream(root_ / "/dev/fb0.new", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // The name now leads to another inode: a mapping of the old file would go on showing the old
    // bytes, so the view has to open the path again.
    std::filesystem::rename(root_ / "/dev/fb0.new", root_ / "/dev/fb0");
  }
  std::string fb_path() const { return (root_ / "/dev/fb0").string(); }

  TempRoot root_;
};

// 8 x 4 pixels of RGB565, pixel i = colour i * 0x0841 (a grey ramp).
std::vector<std::uint8_t> ramp16() {
  std::vector<std::uint8_t> b;
  for (int i = 0; i < 32; ++i) {
    // 0x0841 is 1 in red, 2 in green and 1 in blue; at i = 31 green reaches 62 of 63, so no field
    // carries into the next. Pixel 9 is 0x4A49, stored as 49 4A.
    std::uint16_t c = static_cast<std::uint16_t>(i * 0x0841);
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return b;
}

TEST_F(View, FollowsTheFileAndItsSettingsAndDrawsOnlyWhatChanged) {
  FbView view;
  struct Step {
    const char* what;
    std::function<void()> act;
    bool changed, showing;
    const char* note;       // part of the note while nothing is shown
    unsigned long frames;   // frames taken so far
    std::uint32_t pixel_9;  // pixel 9 while shown
  };
  std::vector<std::uint8_t> ramp = ramp16();
  // Each step starts from the files and the view that the step before left, so their order matters
  // and the frame counts add up.
  const Step steps[] = {
      {"settings, no file", [&] { Conf("width=8\nheight=4\nbpp=16\n"); }, true, false, "no ", 0, 0},
      {"nothing new", [] {}, false, false, "no ", 0, 0},
      {"a file too short",
       [&] {
         // 8 x 4 pixels of 2 bytes need 64. Only the note differs after this, and that alone does
         // not make Poll return true.
         Fb({1, 2, 3});
       },
       false, false, "holds 3 bytes", 0, 0},
      {"the whole screen", [&] { Fb(ramp); }, true, true, "", 1, Rgb565To888(9 * 0x0841)},
      {"nothing new", [] {}, false, true, "", 1, Rgb565To888(9 * 0x0841)},
      {"one pixel drawn",
       [&] {
         // Written in place, so inode and size stay the same. Pixel 9 starts at byte 9 * 2 = 18,
         // and 00 F8 is 0xF800, full red.
         int fd = ::open(fb_path().c_str(), O_WRONLY);
         const std::uint8_t red[2] = {0x00, 0xF8};
         ASSERT_EQ(::pwrite(fd, red, 2, 18), 2);
         ::close(fd);
       },
       true, true, "", 2, 0xFF0000},
      {"32 bits a pixel: the file is too short", [&] { Conf("width=8\nheight=4\nbpp=32\n"); }, true,
       false, "holds 64 bytes", 2, 0},
      {"a new file at the new size",
       [&] {
         std::vector<std::uint8_t> b(128, 0);
         // Pixel 9 starts at byte 9 * 4 = 36, blue first. These bytes lie below 100, so they
         // outlast the later cut to 100 bytes.
         b[36] = 0x56, b[37] = 0x34, b[38] = 0x12;
         Fb(b);
       },
       true, true, "", 3, 0x123456},
      {"the file cut short where it is",
       [&] { std::filesystem::resize_file(root_ / "/dev/fb0", 100); }, true, false,
       "holds 100 bytes", 3, 0},
      {"the file at full length again",
       [&] { std::filesystem::resize_file(root_ / "/dev/fb0", 128); }, true, true, "", 4, 0x123456},
      {"bad settings", [&] { Conf("width=0\n"); }, true, false, "width=0", 4, 0},
      {"a depth that is not shown", [&] { Conf("width=8\nheight=4\nbpp=24\n"); }, true, false,
       "24 bits", 4, 0},
      {"the file removed",
       [&] {
         // Valid settings come back first, so that the note is about the absent file and not about
         // the depth of 24 bits.
         Conf("width=8\nheight=4\nbpp=32\n");
         std::filesystem::remove(root_ / "/dev/fb0");
       },
       true, false, "no ", 4, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(view.Poll(), s.changed);
    EXPECT_EQ(view.showing(), s.showing);
    if (s.showing) {
      EXPECT_EQ(view.Rgb(9), s.pixel_9);
    } else {
      EXPECT_NE(view.note().find(s.note), std::string::npos) << view.note();
    }
    EXPECT_EQ(view.frames(), s.frames);
  }
  EXPECT_EQ(view.geometry().bpp, 32);
}

TEST_F(View, ShowsWhatTheRegisterDraws) {
  for (int bpp : {16, 32}) {
    SCOPED_TRACE(bpp);
    OpenTestScreen(root_, 800, 600, bpp);
    VGA_Clear(0x001F);
    VGA_Gradient(10, 10, 300, 200, 3000, 0xF800);
    FbView view;
    ASSERT_TRUE(view.Poll());
    ASSERT_TRUE(view.showing()) << view.note();
    std::vector<std::uint32_t> want = ScreenRgb();
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(view.Rgb(i), want[i]) << i;
    // The register draws on: the view sees it at its next check.
    VGA_Clear(0x07E0);
    ASSERT_TRUE(view.Poll());
    EXPECT_EQ(view.Rgb(123456), RgbAt(123456 % 800, 123456 / 800));
    CloseTestScreen();
    std::filesystem::remove(root_ / "/dev/fb0");
  }
}

TEST(CopyMappedFrame, AFileCutShortUnderTheMappingIsCaught) {
  TempRoot root;
  const std::string path = (root / "/frame").string();
  const std::size_t size = 3 * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  { std::ofstream create(path); }
  std::filesystem::resize_file(path, size);
  int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  // Ones differ from the zeros of the extended file, so the first copy must report a change; the
  // second finds equal bytes and must set the flag back to false.
  std::vector<std::uint8_t> copy(size, 1);
  bool changed = false;
  EXPECT_TRUE(CopyMappedFrame(static_cast<std::uint8_t*>(map), copy.data(), size, changed));
  EXPECT_TRUE(changed);
  EXPECT_TRUE(CopyMappedFrame(static_cast<std::uint8_t*>(map), copy.data(), size, changed));
  EXPECT_FALSE(changed);
  ASSERT_EQ(::ftruncate(fd, 0), 0);
  // Reading mapped pages past the end of a file raises SIGBUS, which would end the test program;
  // the copy has to return false instead.
  EXPECT_FALSE(CopyMappedFrame(static_cast<std::uint8_t*>(map), copy.data(), size, changed));
  ::munmap(map, size);
  ::close(fd);
}

}  // namespace
