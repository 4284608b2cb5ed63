// The screen stand-in of a PC: its mapping comes writable in one step and keeps the picture.
#include "common/framebuffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace {

// The kilobytes of the mapping that starts at `start` which are in this process's page
// tables (its "Rss" in /proc/self/smaps), or -1 when the mapping is not found.
long resident_kb(const void* start) {
  char head[32];
  std::snprintf(head, sizeof head, "%lx-", reinterpret_cast<unsigned long>(start));
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool in_map = false;
  while (std::getline(smaps, line)) {
    if (line.rfind(head, 0) == 0) in_map = true;
    if (in_map && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
  }
  return -1;
}

// Whether this kernel makes a mapping's pages writable on request (older kernels refuse it,
// and then the stand-in's pages fault in at the first draw as they always did).
bool kernel_populates() {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* p = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  const bool populated = ::madvise(p, page, MADV_POPULATE_WRITE) == 0;
  ::munmap(p, page);
  return populated;
}

TEST(FramebufferStandIn, IsMappedWritableWholeAndKeepsThePictureItHeld) {
  constexpr std::size_t screen = 320 * 240 * 2;
  struct Case {
    const char* what;
    bool file;         // whether the stand-in file is there before
    std::size_t held;  // its bytes (a picture of bytes i % 251)
  };
  const Case cases[] = {{"no file", false, 0},
                        {"a shorter file", true, 4096 * 3 + 5},
                        {"a whole screen", true, screen}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempRoot root;
    std::filesystem::create_directories(root / "/sim");
    std::ofstream(root / "/sim/fb0.conf") << "width=320\nheight=240\nbpp=16\n";
    const std::size_t held = c.held;
    std::vector<char> picture(held);
    for (std::size_t i = 0; i < held; ++i) picture[i] = static_cast<char>(i % 251);
    if (c.file) {
      std::filesystem::create_directories(root / "/dev");
      std::ofstream(root / "/dev/fb0", std::ios::binary)
          .write(picture.data(), static_cast<std::streamsize>(held));
    }
    Framebuffer fb;
    ASSERT_EQ(OpenFramebuffer(fb), FB_OPEN);
    ASSERT_TRUE(fb.stand_in);
    ASSERT_EQ(fb.length, screen);
    // Every page is in place before the first pixel is drawn, where the kernel can do that.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (kernel_populates()) {
      EXPECT_EQ(resident_kb(fb.map),
                static_cast<long>((fb.map_length + page - 1) / page * page / 1024));
    }
    // The picture is as it was, and the rest of the screen is zero.
    for (std::size_t i = 0; i < screen; ++i) {
      const auto want = static_cast<std::uint8_t>(i < held ? picture[i] : 0);
      if (fb.pixels[i] != want) {
        ADD_FAILURE() << "byte " << i << " is " << int(fb.pixels[i]) << ", not " << int(want);
        break;
      }
    }
    // What is drawn reaches the file.
    fb.pixels[screen - 1] = 0xA5;
    CloseFramebuffer(fb);
    std::ifstream in(root / "/dev/fb0", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    ASSERT_EQ(bytes.str().size(), screen);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes.str()[screen - 1]), 0xA5);
  }
}

}  // namespace
