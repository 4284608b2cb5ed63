// Input for a register running under a root: the named pipes that stand in for its input
// devices, the touches and keys written into them, and the panel's device values for a
// screen pixel. Shared by touchsim (the command line) and screensim (the desktop window).
//
// A pipe carries the machine's native struct input_event records (24 bytes on x86-64), as
// the register reads them from "/dev/input/eventN". A touch is the group ABS_X, ABS_Y,
// BTN_TOUCH, SYN_REPORT; a key is EV_KEY, SYN_REPORT. Each group goes into the pipe in one
// write, so that groups of two programs writing at the same time never interleave.
#pragma once

#include <linux/input.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "common/touch_cal.h"

// One record, stamped with the time of day.
input_event InputEvent(unsigned type, unsigned code, int value);
// A touch group: the finger at device values (x, y), down (1) or lifted (0).
std::vector<input_event> TouchGroup(int x, int y, int down);
// A key group: Linux key `code` pressed (1) or released (0).
std::vector<input_event> KeyGroup(unsigned code, int value);

class EventPipe {
 public:
  // `device` is the terminal path ("/dev/input/event0"); it is mapped under the root.
  // `wait_for_room`: a write waits while the pipe is full (touchsim); otherwise a group that
  // finds no reader or no room is dropped (screensim: the window never hangs on a register
  // that does not read).
  EventPipe(const std::string& device, bool wait_for_room);
  ~EventPipe();
  EventPipe(const EventPipe&) = delete;
  EventPipe& operator=(const EventPipe&) = delete;

  const std::string& path() const { return path_; }
  // Creates the named pipe (and its folder) when nothing is at the path. false with `error`
  // when it cannot be made or the path is something else.
  bool Create(std::string& error);
  // Opens the pipe for writing when a reader has it open; never waits. true when it is open
  // (it stays open while it is the pipe at the path).
  bool TryOpen();
  // Creates the pipe when missing and waits up to `wait_ms` for a reader. false with `error`.
  bool Open(long wait_ms, std::string& error);
  // Writes one group (at most PIPE_BUF bytes) in one write; true when it went in whole.
  // Without a reader it opens the pipe first when one has come; a reader that went away
  // closes it (SIGPIPE must be ignored by the program): the group is then dropped.
  bool Write(const std::vector<input_event>& group);
  // True while a register reads the pipe: the pipe is opened when a reader has come, and
  // closed when its reader went away (never waits).
  bool Reading();
  void Close();

 private:
  bool still_the_pipe() const;

  std::string path_;
  bool wait_for_room_;
  int fd_ = -1;
};

// Device values as written in ABS_X and ABS_Y: the register divides them by 4 into the
// panel's raw steps.
struct PanelPoint {
  int x = 0;
  int y = 0;
};

// The device values that the register, on a screen of width x height pixels, maps to the
// pixel (x, y) (clamped into the screen). With a calibration (Divider not 0) they come from
// the inverse of the matrix, checked against the register's own mapping: the exact pixel
// where raw steps reach it, else the nearest one. Without a calibration they come from the
// uncalibrated panel's fixed mapping (raw steps 15..975 across, 40..980 down): exact where
// the screen has no more pixels than steps (800 x 600); at 1024 wide, within one pixel.
PanelPoint PanelForPixel(int x, int y, int width, int height, const CalMatrix& m);

// The Linux key code (linux/input-event-codes.h) of a key of a PC keyboard given by its USB
// keyboard usage (the numbering of SDL's scancodes); 0 for a key that has none here.
unsigned LinuxKeyForUsage(unsigned usage);
