// Opening and mapping the screen "/dev/fb0", shared by the register and the service program.
//
// On the terminal the framebuffer device gives its geometry through the frame-buffer ioctls.
// Under a root the device is the stand-in file of common/fb_standin.h: created when missing,
// its geometry from the root's settings, extended to the screen's size so that the whole
// mapping is backed. Pixels lie row after row, width x bytes per pixel a row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/fb_standin.h"

struct Framebuffer {
  int fd = -1;
  void* map = nullptr;  // the mapping (nullptr when not mapped)
  std::size_t map_length = 0;
  std::uint8_t* pixels = nullptr;  // the first pixel: the mapping plus the offset of the
                                   // device's physical start within its page
  std::size_t length = 0;          // width x height x bits per pixel / 8
  FbGeometry geometry;
  bool stand_in = false;
};

// What OpenFramebuffer found: the first three are the exit codes both programs end with.
inline constexpr int FB_OPEN = 0;
inline constexpr int FB_NO_DEVICE = 1;    // "Error: cannot open framebuffer device."
inline constexpr int FB_NO_FIXED = 2;     // "Error reading fixed information."
inline constexpr int FB_NO_VARIABLE = 3;  // "Error reading variable information."
inline constexpr int FB_NO_MAP = 4;       // open, geometry known, but not mapped

// Opens "/dev/fb0" read-write (under the root), prints "The framebuffer device was opened
// successfully.", reads its geometry and maps it shared. Prints the message of a failure
// 1-3 (after the stand-in's own reason) and leaves `fb` closed; a mapping that fails gives
// FB_NO_MAP with the device open and the geometry set, and the caller says what it does.
int OpenFramebuffer(Framebuffer& fb);
// Unmaps and closes; `fb` is closed afterwards.
void CloseFramebuffer(Framebuffer& fb);
