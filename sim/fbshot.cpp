// fbshot: writes the screen of a register running under a root as a PNG picture.
//
// The screen is the framebuffer stand-in $JPOS_ROOT/dev/fb0 with the geometry of
// $JPOS_ROOT/sim/fb0.conf (common/fb_standin.h).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/fb_standin.h"
#include "common/platform_root.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fbshot OUT.png   (the screen of the register under $JPOS_ROOT)\n");
    return 2;
  }
  if (!UnderRoot()) {
    std::fprintf(stderr, "fbshot: JPOS_ROOT is not set\n");
    return 2;
  }
  FbGeometry g;
  std::string error;
  if (!ReadFbStandInGeometry(g, error)) {
    std::fprintf(stderr, "fbshot: %s\n", error.c_str());
    return 1;
  }
  std::string device = RootedPath("/dev/fb0");
  std::ifstream in(device, std::ios::binary);
  std::vector<unsigned char> pixels((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
  std::size_t need = static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height) *
                     static_cast<std::size_t>(g.bpp / 8);
  if (pixels.size() < need) {
    std::fprintf(stderr, "fbshot: %s holds %zu bytes, a %dx%dx%d screen needs %zu\n",
                 device.c_str(), pixels.size(), g.width, g.height, g.bpp, need);
    return 1;
  }
  if (!WriteFramebufferPng(argv[1], pixels.data(), g, error)) {
    std::fprintf(stderr, "fbshot: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
