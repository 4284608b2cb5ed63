// The screen of a register running under a root, watched from outside: the framebuffer
// stand-in $JPOS_ROOT/dev/fb0 mapped read-only with the geometry of its settings file
// (common/fb_standin.h), and a copy of the frame last shown. screensim checks it about 30
// times a second and redraws only when the frame changed.
//
// The register may be stopped and started again under the same root, with another screen
// size: the file is mapped again whenever it is replaced (another inode), changes its size,
// or the settings file changes. A file cut short under the mapping is noticed without a
// crash.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/fb_standin.h"

// What identifies a file between two checks.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);

class FbView {
 public:
  FbView();
  ~FbView();
  FbView(const FbView&) = delete;
  FbView& operator=(const FbView&) = delete;

  // One check: the settings file, the framebuffer file, then the frame. true when what is
  // to be shown changed (another frame, another geometry, or a picture that came or went).
  bool Poll();

  // The screen's geometry from the settings file (the last good one while it is bad).
  const FbGeometry& geometry() const { return geometry_; }
  // true while a picture is shown; false: a plain background (no framebuffer file yet, one
  // too short for the geometry, a depth other than 16 and 32, or bad settings).
  bool showing() const { return map_ != nullptr; }
  // Pixel i (row after row) of the frame shown, as 0x00RRGGBB; only while showing().
  std::uint32_t Rgb(std::size_t i) const { return FbPixelRgb(frame_.data(), i, geometry_.bpp); }
  // Why nothing is shown ("" while a picture is).
  const std::string& note() const { return note_; }
  // The frames taken so far (each change of the picture counts one).
  unsigned long frames() const { return frames_; }

 private:
  void unmap();
  void try_map(const FileStamp& fb);

  std::string fb_path_, conf_path_;
  FileStamp conf_stamp_, fb_stamp_;
  bool polled_ = false;
  bool conf_ok_ = false;
  FbGeometry geometry_;
  const std::uint8_t* map_ = nullptr;
  std::size_t length_ = 0;
  std::vector<std::uint8_t> frame_;
  std::string note_;
  unsigned long frames_ = 0;
};

// Copies `n` bytes of the mapping `src` into `dst` when they differ, setting `changed`.
// false (and `dst` partly copied) when the file under the mapping was cut short meanwhile:
// the fault is caught instead of ending the program.
bool CopyMappedFrame(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, bool& changed);
