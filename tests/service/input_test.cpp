// Touch input of the service program through the event pipe: queued touches keep their own
// raw points, an empty ring gives the current state; the German keyboard with its modifiers,
// locks and ignored codes; the two key buffers wrapping; the calibration files; and how near
// to a cross a touch must be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "service/dv_service.h"
#include "service/lx_input.h"
#include "service/lx_vga.h"
#include "tests/service/screen_fixture.h"

// Last: the key-code macros of linux/input.h (KEY_UP, KEY_DOWN) would hide the screen's
// colour names.
#include "sim/lib/touch_input.h"

namespace {

using namespace dvs;
namespace fs = std::filesystem;

// A touch at raw point (x, y) (device values 4 x raw), down or up.
std::vector<input_event> touch(int x, int y, int down) {
  return TouchGroup(4 * x, 4 * y, down);
}

class Input : public ServiceScreen {
 protected:
  void SetUp() override {
    ymt_path = "/media/mmcblk0p1/";
    fs::create_directories(root_ / "/dev/input");
    fs::create_directories(root_ / "/home/root");
    fs::create_directories(root_.sd());
    ASSERT_EQ(::mkfifo((root_ / "/dev/input/event0").c_str(), 0600), 0);
    Open(1024, 600, 16);
    dv_screen = 10;
    HW_MouseInit();
    writer_ = ::open((root_ / "/dev/input/event0").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer_, 0);
    KB_InitKeyBoard();
    KEYB_InitKeyBoard();
    Init_Qwerty();
    ClockManual(0, 1);  // waits of 1 ms pass at once
  }
  void TearDown() override {
    if (writer_ >= 0) ::close(writer_);
    HW_MouseDeInit();
    J_Matrix = CalMatrix{};
    ClockReal();
    ServiceScreen::TearDown();
  }
  void Write(const std::vector<std::vector<input_event>>& groups) {
    std::vector<input_event> all;
    for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
    ASSERT_EQ(::write(writer_, all.data(), all.size() * sizeof(input_event)),
              static_cast<ssize_t>(all.size() * sizeof(input_event)));
  }
  int writer_ = -1;
};

struct Seen {
  i32 raw_x, raw_y, x, y, pressed;
  u16 pressure;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Seen& s) {
  return o << "raw " << s.raw_x << "," << s.raw_y << " at " << s.x << "," << s.y << " pressed "
           << s.pressed << " pressure " << s.pressure;
}
Seen next() {
  MouseRecord m;
  HW_MouseGetPos(&m);
  return {m.raw_x, m.raw_y, m.x, m.y, m.pressed, m.pressure};
}

TEST_F(Input, QueuedTouchesKeepTheirOwnRawPoints) {
  J_Matrix = CalMatrix{2, 0, 0, 0, 1, 10, 2};  // x = raw x, y = (raw y + 10) / 2
  Write({touch(100, 200, 1), touch(300, 400, 0), touch(5000, 10, 1)});
  EXPECT_EQ(next(), (Seen{100, 200, 100, 105, 1, 10}));
  EXPECT_EQ(next(), (Seen{300, 400, 300, 205, 0, 10}));
  EXPECT_EQ(next(), (Seen{5000, 10, 1023, 10, 1, 10}));  // limited to the panel
  // An empty ring: the current state, pressure 10.
  EXPECT_EQ(next(), (Seen{5000, 10, 1023, 10, 1, 10}));
  Write({{InputEvent(EV_KEY, BTN_TOUCH, 0), InputEvent(EV_SYN, SYN_REPORT, 0)}});
  EXPECT_EQ(next().pressed, 0);
  EXPECT_FALSE(CheckMouse_Hold());
  // Without a calibration the fixed map spans the panel between raw 15..975 and 40..980.
  J_Matrix = CalMatrix{};
  Write({touch(495, 510, 1)});
  EXPECT_EQ(next(), (Seen{495, 510, 512, 300, 1, 10}));
  EXPECT_TRUE(CheckMouse_Hold());
}

TEST_F(Input, TheGermanKeyboardWithItsModifiersAndLocks) {
  struct Step {
    u16 code;
    i32 value;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string typed;
  } cases[] = {
      {"plain keys: y and z swapped", {{21, 1}, {44, 1}, {2, 1}, {12, 1}, {57, 1}}, "zy1 "},
      {"shift held, then released", {{42, 1}, {2, 1}, {30, 2}, {42, 0}, {2, 1}}, "!A1"},
      {"caps lock toggles on a press",
       {{58, 1}, {30, 1}, {58, 0}, {30, 1}, {58, 1}, {30, 1}},
       "AAa"},
      {"a repeat types again", {{30, 1}, {30, 2}, {30, 2}}, "aaa"},
      {"a lock's repeat is ignored", {{58, 1}, {58, 2}, {30, 1}}, "A"},
      {"releases and non-printable keys type nothing", {{30, 0}, {28, 1}, {14, 1}, {1, 1}}, ""},
      {"umlauts are not ASCII", {{39, 1}, {40, 1}, {26, 1}}, ""},
      {"codes 141 and above are ignored", {{141, 1}, {142, 1}, {255, 1}, {30, 1}}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Init_Qwerty();
    KB_InitKeyBoard();
    for (const Step& s : c.steps) Process_Qwerty(s.code, s.value);
    std::string typed;
    while (KB_KeyBuffCheck() != 0) typed += static_cast<char>(KB_KeyBuffRead());
    EXPECT_EQ(typed, c.typed);
  }
  Init_Qwerty();
  Process_Qwerty(29, 1);
  Process_Qwerty(100, 1);
  EXPECT_EQ(dv_kb_ctrl, 1);
  EXPECT_EQ(dv_kb_altgr, 1);
  Process_Qwerty(29, 0);
  EXPECT_EQ(dv_kb_ctrl, 0);
  Process_Qwerty(69, 1);
  EXPECT_EQ(dv_kb_numl, 1);
  // The print key writes the screen as a JPEG into the update source folder, once a press:
  // the download folder without a removable medium, else the medium.
  struct Medium {
    const char* device;  // under /sys/block; nullptr none
    const char* folder;
  } media[] = {{nullptr, "/home/root/"}, {"sda", "/media/sda1/"}};
  dwl_path = "/home/root/";
  for (const Medium& m : media) {
    SCOPED_TRACE(m.folder);
    if (m.device != nullptr)
      fs::create_directories(root_ / (std::string("/sys/block/") + m.device));
    fs::create_directories(root_ / m.folder);
    src_path = "/elsewhere/";
    VGA_Clear(CRT_RED);
    testing::internal::CaptureStdout();
    Process_Qwerty(99, 1);
    Process_Qwerty(99, 2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("make sreen-dump"), std::string::npos);
    int dumps = 0;
    for (const auto& e : fs::directory_iterator(root_ / m.folder)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("dump_d-", 0) == 0 && name.find("_t-") != std::string::npos &&
          name.ends_with(".jpg") && fs::file_size(e.path()) > 0)
        ++dumps;
    }
    EXPECT_EQ(dumps, 1);
  }
}

TEST_F(Input, KeyBuffersWrapOverUnreadKeys) {
  struct Case {
    const char* name;
    void (*write)(u16);
    u16 (*read)();
    u16 (*test)();
    int size;
  } cases[] = {{"keyboard test", KB_KeyBuffWrite, KB_KeyBuffRead, KB_KeyBuffTest, 64},
               {"injected codes", KEYB_KeyBuffWrite, KEYB_KeyBuffRead, KEYB_KeyBuffTest, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KB_InitKeyBoard();
    KEYB_InitKeyBoard();
    EXPECT_EQ(c.read(), 0);
    c.write(7);
    EXPECT_EQ(c.test(), 7);  // looked at, not taken
    EXPECT_EQ(c.read(), 7);
    for (int i = 1; i <= c.size + 1; ++i) c.write(static_cast<u16>(i));
    // The ring was written round once and one more: only the last key reads as waiting.
    EXPECT_EQ(c.read(), c.size + 1);
    EXPECT_EQ(c.read(), 0);
  }
}

TEST_F(Input, CalibrationFilesAreReadWrittenAndTheRegistersIsKept) {
  const fs::path own = root_ / "/home/root/jpos10.cal", reg = root_.sd() / "jpos.cal";
  const CalMatrix good{3, 0, 7, 0, 3, 9, 3};
  ASSERT_TRUE(WriteCalFile(reg.string(), good));
  const std::vector<unsigned char> reg_bytes = ReadFileBytes(reg);
  // A missing own file: the uncalibrated matrix is written there, the register's stays.
  J_Matrix = CalMatrix{1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(GetCalibration(0), 1);
  EXPECT_EQ(J_Matrix.Divider, 0);
  CalMatrix m;
  ASSERT_EQ(ReadCalFile(own.string(), m), CalFile::Valid);
  EXPECT_EQ(m.Divider, 0);
  EXPECT_EQ(ReadFileBytes(reg), reg_bytes);
  // A damaged own file likewise.
  std::vector<unsigned char> bytes = ReadFileBytes(own);
  bytes[10] ^= 1;
  std::ofstream(own, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 36);
  EXPECT_EQ(GetCalibration(0), 1);
  EXPECT_EQ(ReadFileBytes(reg), reg_bytes);
  // Write mode: both files; read mode then takes the own file.
  J_Matrix = good;
  EXPECT_EQ(GetCalibration(1), 1);
  J_Matrix = CalMatrix{};
  EXPECT_EQ(GetCalibration(0), 1);
  EXPECT_EQ(J_Matrix.An, 3);
  EXPECT_EQ(J_Matrix.Divider, 3);
  EXPECT_EQ(ReadFileBytes(own), reg_bytes);
  // The file follows the screen class.
  for (auto [cls, name] : {std::pair{7, "jpos7.cal"},
                           {8, "jpos8.cal"},
                           {12, "jpos12.cal"},
                           {15, "jpos15.cal"},
                           {9, "jpos10.cal"}}) {
    dv_screen = cls;
    EXPECT_EQ(CalibrationFile(), std::string("/home/root/") + name);
  }
  dv_screen = 10;
}

TEST_F(Input, ATouchHitsACrossLessThan40PixelsAway) {
  J_Matrix = CalMatrix{1, 0, 0, 0, 1, 0, 1};  // raw = screen
  Fill_Cross();
  const CalPoint c = Cross_XY[1];  // (973, 300)
  ASSERT_EQ(c.x, 973);
  const CalPoint esc{120, 190};
  struct Case {
    const char* name;
    int dx, dy;
    bool hit;
  } cases[] = {{"39 to the left", -39, 0, true}, {"39 below", 0, 39, true},
               {"39 both ways", 39, -39, true},  {"40 to the left", -40, 0, false},
               {"40 below", 0, 40, false},       {"40 to the right", 40, 0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The touch, its release, then ESC: a miss leaves Get_Cross waiting until ESC.
    Write({touch(c.x + k.dx, c.y + k.dy, 1), touch(c.x + k.dx, c.y + k.dy, 0),
           touch(esc.x, esc.y, 1), touch(esc.x, esc.y, 0)});
    Cross_Raw[2] = CalPoint{};
    EXPECT_EQ(Get_Cross(2), k.hit ? 1 : 0);
    if (k.hit) {
      EXPECT_EQ(Cross_Raw[2].x, c.x + k.dx);
      EXPECT_EQ(Cross_Raw[2].y, c.y + k.dy);
    }
    dv_events.Clear();
    C_CheckEvent();
    dv_events.Clear();
  }
  // The test mode: 2 while pressed (the first raw point kept), 3 once released.
  Write({touch(10, 20, 1), touch(11, 21, 1), touch(11, 21, 0)});
  EXPECT_EQ(Get_Cross(0), 2);
  EXPECT_EQ(Get_Cross(0), 2);
  EXPECT_EQ(Cross_Raw[0].x, 10);
  EXPECT_EQ(Get_Cross(0), 3);
}

}  // namespace
