// Test support for programs with a desktop window: a private X display (Xvfb on a display
// number the server finds free itself), and the X tools that click and type into a window
// (xdotool) and picture it (xwd).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class XDisplay {
 public:
  // Starts Xvfb with one screen of 2200 x 1700 at 24 bits and points DISPLAY at it for this
  // process and the programs it starts; ok() tells whether it came up (within 20 s).
  XDisplay();
  // Ends the server and puts DISPLAY back.
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool ok() const { return !name_.empty(); }
  // ":N", or "" when the server did not come up.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string saved_;
  bool had_ = false;
};

// Runs xdotool with `args` on the display; true when it ended with status 0. Its output in
// `out` when given.
bool XDoTool(const std::vector<std::string>& args, std::string* out = nullptr);

// The first visible window whose name matches `name` (a regular expression), waiting up to
// `timeout_ms` for it; 0 when none came.
unsigned long FindWindow(const std::string& name, int timeout_ms);

// The window's position on the screen and its size.
struct WindowBox {
  int x = 0, y = 0, w = 0, h = 0;
};
bool WindowGeometry(unsigned long window, WindowBox& box);

// The window's picture (xwd) as 0x00RRGGBB pixels row after row; false when it could not be
// taken or read.
bool GrabWindow(unsigned long window, int& w, int& h, std::vector<std::uint32_t>& rgb);
