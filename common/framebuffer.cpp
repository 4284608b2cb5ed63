// Opening and mapping the screen (see framebuffer.h).
#include "common/framebuffer.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/platform_root.h"

namespace {

int fail(Framebuffer& fb, const char* message, int status) {
  std::printf("%s\n", message);
  CloseFramebuffer(fb);
  return status;
}

}  // namespace

int OpenFramebuffer(Framebuffer& fb) {
  CloseFramebuffer(fb);
  const std::string device = RootedPath("/dev/fb0");
  fb.fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fb.fd < 0 && errno == ENOENT && UnderRoot()) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(device).parent_path(), ec);
    fb.fd = ::open(device.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  }
  if (fb.fd < 0) return fail(fb, "Error: cannot open framebuffer device.", FB_NO_DEVICE);
  std::printf("The framebuffer device was opened successfully.\n");

  fb_fix_screeninfo finfo{};
  fb_var_screeninfo vinfo{};
  std::size_t page_offset = 0;
  if (::ioctl(fb.fd, FBIOGET_FSCREENINFO, &finfo) != 0) {
    if (!UnderRoot()) return fail(fb, "Error reading fixed information.", FB_NO_FIXED);
    fb.stand_in = true;
    std::string error;
    if (!ReadFbStandInGeometry(fb.geometry, error)) {
      std::printf("%s\n", error.c_str());
      return fail(fb, "Error reading variable information.", FB_NO_VARIABLE);
    }
  } else {
    if (::ioctl(fb.fd, FBIOGET_VSCREENINFO, &vinfo) != 0)
      return fail(fb, "Error reading variable information.", FB_NO_VARIABLE);
    fb.geometry.width = static_cast<int>(vinfo.xres);
    fb.geometry.height = static_cast<int>(vinfo.yres);
    fb.geometry.bpp = static_cast<int>(vinfo.bits_per_pixel);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) page_offset = finfo.smem_start % static_cast<unsigned long>(page);
  }
  const FbGeometry& g = fb.geometry;
  fb.length = static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height) *
              static_cast<std::size_t>(g.bpp) / 8;
  std::size_t map_length = fb.length + page_offset;
  if (fb.stand_in) {
    // The stand-in file must hold the whole screen, or touching the mapping would fault.
    struct stat st;
    if (::fstat(fb.fd, &st) == 0 && static_cast<std::size_t>(st.st_size) < map_length &&
        ::ftruncate(fb.fd, static_cast<off_t>(map_length)) != 0)
      map_length = 0;
  }
  void* map = map_length != 0
                  ? ::mmap(nullptr, map_length, PROT_READ | PROT_WRITE, MAP_SHARED, fb.fd, 0)
                  : MAP_FAILED;
  if (map == MAP_FAILED || fb.length == 0) {
    if (map != MAP_FAILED) ::munmap(map, map_length);
    fb.length = 0;
    return FB_NO_MAP;
  }
  if (fb.stand_in) {
    // The stand-in is a file: each first write to one of its pages would take a fault of
    // its own, which the first screen clear pays for every page. The pages are made
    // writable in one call instead; a kernel that refuses leaves them to fault as before.
    ::madvise(map, map_length, MADV_POPULATE_WRITE);
  }
  fb.map = map;
  fb.map_length = map_length;
  fb.pixels = static_cast<std::uint8_t*>(map) + page_offset;
  return FB_OPEN;
}

void CloseFramebuffer(Framebuffer& fb) {
  if (fb.map != nullptr) ::munmap(fb.map, fb.map_length);
  if (fb.fd >= 0) ::close(fb.fd);
  fb = Framebuffer{};
}
