// screensim: the touch screen of a register running under a root, in a desktop window.
//
// The window shows the framebuffer stand-in $JPOS_ROOT/dev/fb0 (sim/lib/fb_view.h), 1:1 or
// scaled, redrawn when the frame changes. A left press in the picture puts a finger on the
// panel at the pixel under the pointer, moving with the button held moves it, the release
// lifts it; keys pressed in the window are keys of a USB keyboard. Both go into the input
// pipe $JPOS_ROOT/dev/input/event0 (sim/lib/touch_input.h) as the register reads them, with
// the device values that its calibration (jpos.cal on the SD card) maps back to that pixel.
// A right press anywhere in the window is the cashier's hand: it pushes the open cash drawers
// of the board simulator shut (boardsim's "drawer 1 closed" and "drawer 2 closed"). It runs
// on while the register stops and starts again; SIGTERM, SIGINT or closing the window end
// it.
#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/platform_root.h"
#include "common/touch_cal.h"
#include "sim/lib/board_client.h"
#include "sim/lib/fb_view.h"
#include "sim/lib/touch_input.h"

// The key table is written in USB keyboard usages, which SDL's scancodes are.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_RETURN == 0x28 &&
              SDL_SCANCODE_KP_PERIOD == 0x63 && SDL_SCANCODE_RGUI == 0xE7);

namespace {

constexpr Uint32 CHECK_MS = 33;            // the frame is compared about 30 times a second
constexpr Uint32 BACKGROUND = 0x00404040;  // shown while there is no picture
constexpr double MIN_SCALE = 0.1, MAX_SCALE = 8;

void usage() {
  std::fprintf(stderr,
               "usage: screensim [--scale F]\n"
               "Shows the screen of the register under $JPOS_ROOT in a window (F: 0.1 to 8,\n"
               "default 1) and passes presses of the left button and keys to it; the right\n"
               "button closes the board simulator's cash drawers.\n");
}

// The calibration the register reads at its start, followed as the file changes.
struct Calibration {
  std::string path = RootedPath(std::string(SD_CARD_FOLDER) + "jpos.cal");
  FileStamp stamp;
  bool read = false;
  CalMatrix matrix;

  const CalMatrix& current() {
    FileStamp now = StampOf(path);
    if (!read || !(now == stamp)) {
      stamp = now;
      read = true;
      CalMatrix m;
      switch (ReadCalFile(path, m)) {
        case CalFile::Valid:
          matrix = m;
          break;
        case CalFile::Missing:  // the register runs uncalibrated
        case CalFile::Bad:
          matrix = CalMatrix{};
          break;
        case CalFile::Unreadable:  // says nothing: the matrix is kept, and read again next time
          read = false;
          break;
      }
    }
    return matrix;
  }
};

class Window {
 public:
  explicit Window(double scale) : scale_(scale), pipe_("/dev/input/event0", false) {}
  ~Window() {
    if (picture_ != nullptr) SDL_FreeSurface(picture_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }

  bool Open() {
    std::string error;
    if (!pipe_.Create(error)) std::fprintf(stderr, "screensim: %s\n", error.c_str());
    view_.Poll();
    note();
    int w, h;
    size(w, h);
    window_ =
        SDL_CreateWindow("screensim", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, 0);
    if (window_ == nullptr) {
      std::fprintf(stderr, "screensim: no window: %s\n", SDL_GetError());
      return false;
    }
    SDL_StopTextInput();  // key presses, not composed text
    return true;
  }

  // Runs until the window is closed or the program is told to end.
  void Run() {
    Uint32 next_check = SDL_GetTicks();
    redraw();
    for (;;) {
      Uint32 now = SDL_GetTicks();
      if (static_cast<Sint32>(now - next_check) >= 0) {
        check();
        next_check = now + CHECK_MS;
      }
      SDL_Event e;
      int wait = static_cast<int>(std::max<Sint32>(0, static_cast<Sint32>(next_check - now)));
      if (SDL_WaitEventTimeout(&e, wait) == 0) continue;
      do {
        if (!handle(e)) return;
      } while (SDL_PollEvent(&e) != 0);
    }
  }

 private:
  // The window's size: the screen's, scaled.
  void size(int& w, int& h) const {
    const FbGeometry& g = view_.geometry();
    w = std::max(1, static_cast<int>(std::lround(g.width * scale_)));
    h = std::max(1, static_cast<int>(std::lround(g.height * scale_)));
  }

  void note() {
    if (view_.note() != last_note_ && !view_.note().empty())
      std::fprintf(stderr, "screensim: %s\n", view_.note().c_str());
    last_note_ = view_.note();
  }

  void check() {
    // A finger held while the register starts (or starts again) is down for it too: a
    // press that no register read is sent again once one reads the pipe.
    if (!pipe_.Reading())
      held_unsent_ = finger_;
    else if (held_unsent_ && finger_)
      touch(finger_x_, finger_y_, 1);
    const FbGeometry before = view_.geometry();
    if (!view_.Poll()) return;
    note();
    const FbGeometry& g = view_.geometry();
    if (g.width != before.width || g.height != before.height) {
      int w, h;
      size(w, h);
      SDL_SetWindowSize(window_, w, h);
    }
    redraw();
  }

  // Draws the frame (or the background) into the window, scaled to fill it.
  void redraw() {
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr) return;
    const FbGeometry& g = view_.geometry();
    if (!view_.showing()) {
      SDL_FillRect(target, nullptr,
                   SDL_MapRGB(target->format, BACKGROUND >> 16, (BACKGROUND >> 8) & 0xFF,
                              BACKGROUND & 0xFF));
    } else {
      if (picture_ == nullptr || picture_->w != g.width || picture_->h != g.height) {
        if (picture_ != nullptr) SDL_FreeSurface(picture_);
        picture_ = SDL_CreateRGBSurfaceWithFormat(0, g.width, g.height, 32, SDL_PIXELFORMAT_RGB888);
        if (picture_ == nullptr) return;
      }
      SDL_LockSurface(picture_);
      for (int y = 0; y < g.height; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(picture_->pixels) +
                                              static_cast<std::size_t>(y) * picture_->pitch);
        for (int x = 0; x < g.width; ++x)
          row[x] = view_.Rgb(static_cast<std::size_t>(y) * g.width + x);
      }
      SDL_UnlockSurface(picture_);
      SDL_Rect all{0, 0, target->w, target->h};
      SDL_BlitScaled(picture_, nullptr, target, &all);
    }
    SDL_UpdateWindowSurface(window_);
  }

  // The screen pixel under window point (wx, y), clamped into the screen; false when the
  // point lies outside the picture.
  bool pixel_at(int wx, int wy, int& x, int& y) const {
    const FbGeometry& g = view_.geometry();
    int w, h;
    SDL_GetWindowSize(window_, &w, &h);
    bool inside = wx >= 0 && wy >= 0 && wx < w && wy < h;
    x = std::clamp(static_cast<int>(static_cast<long long>(wx) * g.width / w), 0, g.width - 1);
    y = std::clamp(static_cast<int>(static_cast<long long>(wy) * g.height / h), 0, g.height - 1);
    return inside;
  }

  void touch(int x, int y, int down) {
    const FbGeometry& g = view_.geometry();
    PanelPoint p = PanelForPixel(x, y, g.width, g.height, calibration_.current());
    const bool sent = pipe_.Write(TouchGroup(p.x, p.y, down));  // dropped while none reads
    held_unsent_ = down != 0 && !sent;
    finger_x_ = x;
    finger_y_ = y;
  }

  // The cashier pushes both drawers shut; without a board simulator nothing happens.
  static void close_drawers() {
    for (const char* command : {"drawer 1 closed", "drawer 2 closed"}) {
      const std::string reply = BoardControl(command);
      if (reply != "ok") {
        std::fprintf(stderr, "screensim: boardsim did not close the drawers: %s\n",
                     reply.empty() ? "no answer" : reply.c_str());
        return;
      }
    }
  }

  bool handle(const SDL_Event& e) {
    int x, y;
    switch (e.type) {
      case SDL_QUIT:
        return false;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          redraw();
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && pixel_at(e.button.x, e.button.y, x, y)) {
          finger_ = true;
          touch(x, y, 1);
        } else if (e.button.button == SDL_BUTTON_RIGHT) {
          close_drawers();
        }
        break;
      case SDL_MOUSEMOTION:
        // The finger stays on the panel: outside the picture it moves along the edge.
        pixel_at(e.motion.x, e.motion.y, x, y);
        if (finger_ && (x != finger_x_ || y != finger_y_)) touch(x, y, 1);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT && finger_) {
          pixel_at(e.button.x, e.button.y, x, y);
          finger_ = false;
          touch(x, y, 0);
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // A key held down is one press: the window's repeats are not passed on.
        if (e.key.repeat == 0) {
          unsigned code = LinuxKeyForUsage(static_cast<unsigned>(e.key.keysym.scancode));
          if (code != 0) pipe_.Write(KeyGroup(code, e.type == SDL_KEYDOWN ? 1 : 0));
        }
        break;
      default:
        break;
    }
    return true;
  }

  double scale_;
  EventPipe pipe_;
  FbView view_;
  Calibration calibration_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* picture_ = nullptr;
  std::string last_note_;
  bool finger_ = false;
  int finger_x_ = 0, finger_y_ = 0;
  bool held_unsent_ = false;  // the finger is down and no register has been told
};

bool parse_scale(const char* text, double& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text, &end);
  return errno == 0 && end != text && *end == 0 && std::isfinite(out) && out >= MIN_SCALE &&
         out <= MAX_SCALE;
}

}  // namespace

// Under the leak checker of the test build: the desktop bus library keeps a buffer that
// the windowing library does not give back at its end; it is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
  double scale = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc && parse_scale(argv[i + 1], scale)) {
      ++i;
    } else {
      usage();
      return 2;
    }
  }
  if (!UnderRoot()) {
    std::fprintf(stderr, "screensim: JPOS_ROOT is not set\n");
    return 2;
  }
  // A register that stops reading the pipe must not end the window.
  ::signal(SIGPIPE, SIG_IGN);
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // The picture goes to the window as it is (no graphics driver, no threads of its own).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A press that brings the window into focus is a touch like any other.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "screensim: no display: %s\n", SDL_GetError());
    return 1;
  }
  int status = 1;
  {
    Window window(scale);
    if (window.Open()) {
      window.Run();
      status = 0;
    }
  }
  SDL_Quit();
  return status;
}
