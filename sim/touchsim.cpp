// touchsim: presses the screen and the keys of a register running under a root.
//
// It writes the machine's native struct input_event records (24 bytes on x86-64) into the
// named pipe that stands in for an input device, $JPOS_ROOT/dev/input/eventN, creating the
// pipe when it is missing (sim/lib/touch_input.h). The register opens the pipes on its event
// poll; touchsim waits (up to -w milliseconds) for it to do so.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/fb_standin.h"
#include "common/platform_root.h"
#include "sim/lib/touch_input.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: touchsim [-d DEVICE] [-w MS] COMMAND [ARGS] [COMMAND [ARGS] ...]\n"
               "Writes input events into $JPOS_ROOT/dev/input/event<DEVICE> (default 0).\n"
               "  tap X Y     touch the panel at raw position X Y (device units) and lift\n"
               "  at X Y      touch screen pixel X Y of an uncalibrated register and lift\n"
               "              (screen size from $JPOS_ROOT/sim/fb0.conf)\n"
               "  down X Y    put a finger down at raw position X Y\n"
               "  up          lift the finger\n"
               "  move DX DY  move a mouse by DX, DY pixels\n"
               "  click       press and release the left mouse button\n"
               "  key CODE    press and release a keyboard key (Linux key code, 28 = Enter)\n"
               "  sleep MS    wait MS milliseconds\n"
               "-w MS: how long to wait for the register to open the pipe (default 5000).\n");
}

// Accepts only a whole decimal number. strtol must stop at the terminating zero, so "12x" fails,
// and so does text without digits, where it stops at the start. errno is cleared first because
// strtol sets it on overflow but doesn't reset it on success. `out` may be changed even when the
// result is false.
bool parse_int(const char* text, long& out) {
  if (text == nullptr || *text == 0) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtol(text, &end, 10);
  return errno == 0 && *end == 0;
}

}  // namespace

// Parses everything into steps, then opens the pipe, then plays the steps in order. Status 2 means
// nothing was sent: bad arguments, no root or no screen geometry. Status 1 means the pipe did not
// open or a write failed, and groups written before that failure are not taken back.
int main(int argc, char** argv) {
  int device = 0;
  long wait_ms = 5000;
  int i = 1;
  // Options are read in pairs and end at the first argument without a leading '-'. Options must
  // therefore precede the commands, and the negative number in "move -5 3" is not mistaken for
  // one.
  for (; i < argc && argv[i][0] == '-'; i += 2) {
    long v;
    if (i + 1 >= argc || !parse_int(argv[i + 1], v)) {
      usage();
      return 2;
    }
    if (std::strcmp(argv[i], "-d") == 0 && v >= 0 && v <= 2) {
      device = static_cast<int>(v);
    } else if (std::strcmp(argv[i], "-w") == 0 && v >= 0) {
      wait_ms = v;
    } else {
      usage();
      return 2;
    }
  }
  if (i >= argc) {
    usage();
    return 2;
  }
  if (!UnderRoot()) {
    std::fprintf(stderr, "touchsim: JPOS_ROOT is not set\n");
    return 2;
  }
  // Check the whole command line before writing anything.
  struct Step {
    std::string name;
    long a = 0, b = 0;
  };
  std::vector<Step> steps;
  for (; i < argc; ++i) {
    Step s{argv[i]};
    // The number of arguments the command takes, or -1 for an unknown name.
    int args = s.name == "tap" || s.name == "at" || s.name == "down" || s.name == "move" ? 2
               : s.name == "key" || s.name == "sleep"                                    ? 1
               : s.name == "up" || s.name == "click"                                     ? 0
                                                                                         : -1;
    // For "touchsim tap 10" argc is 3, i is 1 and args is 2: 3 > 2, so it is refused before argv
    // is read past its last argument.
    if (args < 0 || i + args > argc - 1) {
      std::fprintf(stderr, "touchsim: bad command \"%s\"\n", argv[i]);
      usage();
      return 2;
    }
    if ((args >= 1 && !parse_int(argv[i + 1], s.a)) ||
        (args == 2 && !parse_int(argv[i + 2], s.b))) {
      std::fprintf(stderr, "touchsim: \"%s\" takes %d number(s)\n", argv[i], args);
      return 2;
    }
    // Skips the arguments; the loop's own ++i then steps over the name.
    i += args;
    steps.push_back(s);
  }
  // Only "at" uses the geometry, but a failure to read it ends any run.
  FbGeometry screen;
  std::string error;
  if (!ReadFbStandInGeometry(screen, error)) {
    std::fprintf(stderr, "touchsim: %s\n", error.c_str());
    return 2;
  }
  // A register that stops reading is reported, not a reason to die of SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  EventPipe pipe("/dev/input/event" + std::to_string(device), true);
  if (!pipe.Open(wait_ms, error)) {
    std::fprintf(stderr, "touchsim: %s\n", error.c_str());
    return 1;
  }
  auto send = [&](const std::vector<input_event>& group) {
    if (pipe.Write(group)) return true;
    std::fprintf(stderr, "touchsim: writing %s failed\n", pipe.path().c_str());
    return false;
  };
  // The lift is sent only if the touch was written, and it repeats the same position.
  auto tap = [&](int x, int y) { return send(TouchGroup(x, y, 1)) && send(TouchGroup(x, y, 0)); };
  bool ok = true;
  for (const Step& s : steps) {
    if (!ok) break;
    int a = static_cast<int>(s.a), b = static_cast<int>(s.b);
    if (s.name == "tap") {
      ok = tap(a, b);
    } else if (s.name == "at") {
      // The pixel is turned into a raw panel position with a default-constructed matrix, then
      // pressed like "tap".
      PanelPoint p = PanelForPixel(a, b, screen.width, screen.height, CalMatrix{});
      ok = tap(p.x, p.y);
    } else if (s.name == "down") {
      ok = send(TouchGroup(a, b, 1));
    } else if (s.name == "up") {
      // The lift carries no position, so "up" needs no coordinates. SYN_REPORT closes the group as
      // one input report.
      ok = send({InputEvent(EV_KEY, BTN_TOUCH, 0), InputEvent(EV_SYN, SYN_REPORT, 0)});
    } else if (s.name == "move") {
      ok = send({InputEvent(EV_REL, REL_X, a), InputEvent(EV_REL, REL_Y, b),
                 InputEvent(EV_SYN, SYN_REPORT, 0)});
    } else if (s.name == "click") {
      ok = send(KeyGroup(BTN_LEFT, 1)) && send(KeyGroup(BTN_LEFT, 0));
    } else if (s.name == "key") {
      ok = send(KeyGroup(static_cast<unsigned>(a), 1)) &&
           send(KeyGroup(static_cast<unsigned>(a), 0));
    } else if (s.name == "sleep") {
      // The same pipe object serves all steps, so "down 100 200 sleep 500 up" holds the finger for
      // about half a second. Zero or a negative number does not wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(s.a));
    }
  }
  return ok ? 0 : 1;
}
