// The framebuffer stand-in's settings and PNG pictures of a framebuffer (see fb_standin.h).
#include "common/fb_standin.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "common/platform_root.h"

namespace {

// Fills a screen geometry from settings text and turns framebuffer pixels into a PNG file. The
// settings reader trims each line, splits it at the first equals sign and lets the digit parser
// check the number. The picture writer does not read the settings; it works from the geometry its
// caller passes. Both return false with the reason in the caller's error string.
bool parse_int(const std::string& text, int lo, int hi, int& out) {
  // Six digits at most keep v at 999999 or below, so the sum cannot overflow an int.
  if (text.empty() || text.size() > 6) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

bool ReadFbStandInGeometry(FbGeometry& g, std::string& error) {
  g = FbGeometry{};
  std::string path = RootedPath(FB_STANDIN_SETTINGS);
  struct stat st;
  // Only a missing file means the defaults; any other stat failure goes on to the open below.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? line : trim(line.substr(0, eq));
    // A line without '=' gets an empty value, which parse_int refuses. A comment after a value is
    // refused too, as in "width=800 # wide", because the value must be digits only.
    std::string value = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
    bool ok = false;
    if (key == "width") {
      ok = parse_int(value, 1, 4096, g.width);
    } else if (key == "height") {
      ok = parse_int(value, 1, 4096, g.height);
    } else if (key == "bpp") {
      // A value such as 12 is stored before the multiple-of-8 test refuses it, so g may be used
      // only when the result is true.
      ok = parse_int(value, 8, 32, g.bpp) && g.bpp % 8 == 0;
    }
    if (!ok) {
      error = path + " line " + std::to_string(number) + ": expected width=1..4096, " +
              "height=1..4096 or bpp=8/16/24/32, found \"" + line + "\"";
      return false;
    }
  }
  return true;
}

bool WriteFramebufferPng(const std::string& path, const std::uint8_t* pixels, const FbGeometry& g,
                         std::string& error) {
  if (g.bpp != 16 && g.bpp != 32) {
    error = "only 16 and 32 bits per pixel can be written";
    return false;
  }
  const std::size_t w = static_cast<std::size_t>(g.width);
  std::vector<png_byte> rgb(w * static_cast<std::size_t>(g.height) * 3);
  for (std::size_t i = 0; i < w * static_cast<std::size_t>(g.height); ++i) {
    std::uint32_t c = FbPixelRgb(pixels, i, g.bpp);
    rgb[3 * i] = static_cast<png_byte>(c >> 16);
    rgb[3 * i + 1] = static_cast<png_byte>(c >> 8);
    rgb[3 * i + 2] = static_cast<png_byte>(c);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(g.width);
  image.height = static_cast<png_uint_32>(g.height);
  image.format = PNG_FORMAT_RGB;
  // The picture is completed under a second name in the same folder, so a failed write leaves an
  // existing picture at path untouched.
  std::string tmp = path + ".new";
  if (png_image_write_to_file(&image, tmp.c_str(), 0, rgb.data(), 0, nullptr) == 0 ||
      std::rename(tmp.c_str(), path.c_str()) != 0) {
    // A failed rename leaves the libpng message empty, so errno supplies the reason.
    error = path + ": " + (image.message[0] != 0 ? image.message : std::strerror(errno));
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}
