// Touch events: raw positions to screen pixels, events written into the device pipes arriving
// in the ring, relative mice, hang-up and reopen, a missing device looked for once a second
// or, in the main loop, when it appears, the calibration file and the power checks.
#include "app/core/input_event.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/loop_wait.h"
#include "app/core/lx_jctl.h"
#include "app/core/lx_vga.h"
#include "common/device_look.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

// Last: its key-code macros (KEY_UP, KEY_DOWN) would hide the screen's colour names.
#include <linux/input.h>

namespace {

class Touch : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    std::filesystem::create_directories(root_ / "/dev/input");
    ASSERT_EQ(::mkfifo((root_ / "/dev/input/event0").c_str(), 0600), 0);
    J_Matrix = CalMatrix{};
    InputEventReset();
    OpenTestScreen(root_, 800, 600, 16);
    ev_x = ev_y = 0;
    ev_button = ev_rel = 0;
  }
  void TearDown() override {
    if (writer_ >= 0) ::close(writer_);
    CloseTestScreen();
    J_Matrix = CalMatrix{};
    InputEventReset();
    dv_hw_version = 0;
    ClockReal();
    FactoryMemories::TearDown();
  }
  void Connect() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = ::open((root_ / "/dev/input/event0").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer_, 0) << "the register does not read the pipe";
  }
  void Write(const std::vector<input_event>& events) {
    ASSERT_EQ(::write(writer_, events.data(), events.size() * sizeof(input_event)),
              static_cast<ssize_t>(events.size() * sizeof(input_event)));
  }
  int writer_ = -1;
};

input_event ev(unsigned type, unsigned code, int value) {
  input_event e{};
  e.type = static_cast<__u16>(type);
  e.code = static_cast<__u16>(code);
  e.value = value;
  return e;
}

std::vector<input_event> touch(int x, int y, int down) {
  return {ev(EV_ABS, ABS_X, x), ev(EV_ABS, ABS_Y, y), ev(EV_KEY, BTN_TOUCH, down),
          ev(EV_SYN, SYN_REPORT, 0)};
}

struct Pos {
  u16 button;
  int x, y;
  bool operator==(const Pos&) const = default;
};

Pos next_pos() {
  Pos p{};
  HW_MouseGetPos(&p.button, &p.x, &p.y);
  return p;
}

TEST_F(Touch, RawPositionsBecomeScreenPixels) {
  struct Case {
    CalMatrix m;
    u32 rx, ry;
    int x, y;
  };
  const CalMatrix none{};
  const CalMatrix same{1, 0, 0, 0, 1, 0, 1};
  const CalMatrix mirrored{-2, 0, 2 * 799, 0, 1, 10, 2};  // x = 799 - rx, y = (ry + 10) / 2
  const Case cases[] = {
      {none, 0, 0, 0, 0},
      {none, 14, 39, 0, 0},
      {none, 15, 40, 0, 0},
      {none, 495, 510, 400, 300},  // the middle of the panel
      {none, 975, 980, 799, 599},  // 3900 / 4: x = 800 * 960 / 960, clamped
      {none, 5000, 5000, 799, 599},
      {none, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},  // a negative device value
      {same, 123, 456, 123, 456},
      {same, 900, 700, 799, 599},  // clamped into the screen
      {mirrored, 99, 100, 700, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rx << "," << c.ry << " divider " << c.m.Divider);
    J_Matrix = c.m;
    raw_x = c.rx;
    raw_y = c.ry;
    CheckCalibration();
    EXPECT_EQ(ev_x, c.x);
    EXPECT_EQ(ev_y, c.y);
  }
}

TEST_F(Touch, EventsWrittenIntoThePipeArriveInTheRing) {
  Connect();
  std::vector<input_event> events = touch(3900, 2000, 1);  // raw 975, 500
  for (input_event e : touch(60 * 4, 40 * 4 + 4, 0)) events.push_back(e);
  Write(events);
  C_CheckEvent();
  EXPECT_EQ(raw_x, 60u);
  EXPECT_EQ(next_pos(), (Pos{1, 799, 600 * 460 / 940}));
  EXPECT_EQ(next_pos(), (Pos{0, 800 * 45 / 960, 0}));
  EXPECT_EQ(next_pos(), (Pos{0, 800 * 45 / 960, 0}));  // empty: the current position
  // With a calibration the same raw point lands where the matrix says.
  J_Matrix = CalMatrix{1, 0, 0, 0, 1, 0, 1};
  Write(touch(400, 800, 1));
  C_CheckEvent();
  EXPECT_EQ(next_pos(), (Pos{1, 100, 200}));
}

TEST_F(Touch, FortyOneTouchesLeaveTheLastForty) {
  Connect();
  std::vector<input_event> events;
  for (int i = 0; i < 41; ++i)
    for (input_event e : touch((15 + i) * 4, 40 * 4, 1)) events.push_back(e);
  Write(events);
  for (int i = 0; i < 3; ++i) C_CheckEvent();  // 41 events take more than one read
  for (int i = 1; i < 41; ++i) EXPECT_EQ(next_pos().x, 800 * i / 960) << i;
  EXPECT_EQ(next_pos().x, 800 * 40 / 960);  // the ring is empty now
}

TEST_F(Touch, AMouseMovesThePointerButNeverOffTheScreen) {
  Connect();
  Write({ev(EV_REL, REL_X, 10), ev(EV_REL, REL_Y, 20), ev(EV_SYN, SYN_REPORT, 0),
         ev(EV_REL, REL_X, -10), ev(EV_REL, REL_Y, 1000), ev(EV_KEY, BTN_LEFT, 1),
         ev(EV_SYN, SYN_REPORT, 0), ev(EV_REL, REL_X, 789), ev(EV_SYN, SYN_REPORT, 0)});
  C_CheckEvent();
  EXPECT_EQ(next_pos(), (Pos{0, 10, 20}));
  EXPECT_EQ(next_pos(), (Pos{1, 10, 20}));  // to 0 and below the bottom: ignored
  EXPECT_EQ(next_pos(), (Pos{1, 799, 20}));
  EXPECT_EQ(ev_rel, 1);
}

TEST_F(Touch, ACutRecordArrivesWholeAndAHungUpPipeIsOpenedAgain) {
  Connect();
  std::vector<input_event> events = touch(495 * 4, 510 * 4, 1);
  const char* bytes = reinterpret_cast<const char*>(events.data());
  std::size_t half = events.size() * sizeof(input_event) / 2 + 5;
  ASSERT_EQ(::write(writer_, bytes, half), static_cast<ssize_t>(half));
  C_CheckEvent();
  EXPECT_EQ(next_pos(), (Pos{0, 0, 0}));  // nothing complete yet
  ASSERT_EQ(::write(writer_, bytes + half, events.size() * sizeof(input_event) - half),
            static_cast<ssize_t>(events.size() * sizeof(input_event) - half));
  ::close(writer_);  // the writer goes away: the events already written still count
  writer_ = -1;
  C_CheckEvent();
  EXPECT_EQ(next_pos(), (Pos{1, 400, 300}));
  C_CheckEvent();  // the hang-up is seen and the pipe opened again
  Connect();
  Write(touch(15 * 4, 40 * 4, 0));
  C_CheckEvent();
  EXPECT_EQ(next_pos(), (Pos{0, 0, 0}));
  EXPECT_GE(HW_Check_Event(0), 0);
  EXPECT_LT(HW_Check_Event(1), 0);  // no such device under this root
  EXPECT_EQ(HW_Check_Event(3), 0);
}

void set_gpio(const TempRoot& root, int pin, const char* value) {
  std::filesystem::path dir = root / ("/sys/class/gpio/gpio" + std::to_string(pin));
  if (value == nullptr) {
    std::filesystem::remove_all(dir);
    return;
  }
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "value") << value;
}

// In a program without the main loop's wait a missing device is looked for once a second.
TEST_F(Touch, AMissingDeviceIsLookedForAtMostOnceASecond) {
  ClockManual(0, 0);  // the tick moves only when the test says
  InputEventReset();  // the failed opens are counted on this clock
  EXPECT_LT(HW_Check_Event(1), 0);
  ASSERT_EQ(::mkfifo((root_ / "/dev/input/event1").c_str(), 0600), 0);
  EXPECT_LT(HW_Check_Event(1), 0);
  ClockAdvance(999);
  EXPECT_LT(HW_Check_Event(1), 0);
  ClockAdvance(1);
  EXPECT_GE(HW_Check_Event(1), 0);
}

// In the main loop, missing devices (event devices 1 and 2, the power-fail input) cost no
// attempt to open them while the register idles, however long; one that appears is opened
// once the system reports it: the event device, and the power-fail input with its folder,
// which then ends the program as it reads low.
TEST_F(Touch, InTheMainLoopAMissingDeviceIsOpenedWhenItAppearsAndNotTriedBefore) {
  DeviceLookInLoop({LoopWatch, LoopReadable, LoopDrained});
  ClockManual(0, 0);
  InputEventReset();
  std::filesystem::remove_all(root_ / "/sys/class/gpio");
  HW_CheckInput();
  EXPECT_LT(HW_Check_Event(1), 0);
  EXPECT_LT(HW_Check_Event(2), 0);
  const std::uint64_t retries = DeviceLookRetries();
  for (int i = 0; i < 100; ++i) {
    ClockAdvance(100);
    HW_CheckInput();
  }
  EXPECT_EQ(DeviceLookRetries(), retries) << "10 s idle";
  EXPECT_EQ(PowerFailState, 0);

  ASSERT_EQ(::mkfifo((root_ / "/dev/input/event1").c_str(), 0600), 0);
  EXPECT_TRUE(WaitFor([] { return HW_Check_Event(1) >= 0; }, 10000));
  EXPECT_LT(HW_Check_Event(2), 0);

  set_gpio(root_, 61, "0");
  bool ended = false;
  WaitFor(
      [&] {
        try {
          HW_CheckInput();
          ClockAdvance(100);
        } catch (const ProgramExit&) {
          ended = true;
        }
        return ended;
      },
      10000);
  EXPECT_TRUE(ended) << "the power fail was not seen";
  ASSERT_TRUE(DataMemoryAllocate());
  DeviceLookInLoop({});
}

std::vector<u8> cal_file(const CalMatrix& m) {
  std::vector<u8> r(CAL_RECORD_SIZE);
  EncodeCalRecord(m, r.data());
  return r;
}

TEST_F(Touch, TheCalibrationFileIsLoadedOrReplaced) {
  const CalMatrix good{7, -2, 300, 1, 9, -40, 5};
  std::vector<u8> good_record = cal_file(good);
  // Record bytes: magic, version, little-endian values, checksum over all of them.
  EXPECT_EQ(good_record[0], 'J');
  EXPECT_EQ(good_record[2], 1);
  EXPECT_EQ(LoadLe<i32>(good_record.data() + 8), -2);
  EXPECT_EQ(LoadLe<u32>(good_record.data() + 32),
            u32{'J' + 'C' + 1 + 7 - 2 + 300 + 1 + 9 - 40 + 5});

  std::vector<u8> other_magic = good_record;  // another product's record, checksum fixed up
  other_magic[0] = 'X';
  StoreLe<u32>(other_magic.data() + 32, LoadLe<u32>(good_record.data() + 32) - 'J' + 'X');
  std::vector<u8> bad_sum = good_record;
  bad_sum[20] ^= 1;
  std::vector<u8> short_record(good_record.begin(), good_record.end() - 1);
  struct Case {
    const char* name;
    bool present;
    std::vector<u8> content;
    bool loaded;
  };
  const Case cases[] = {{"valid", true, good_record, true},
                        {"missing", false, {}, false},
                        {"short", true, short_record, false},
                        {"other magic", true, other_magic, false},
                        {"bad checksum", true, bad_sum, false}};
  const std::filesystem::path file = root_.sd() / "jpos.cal";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    if (c.present)
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(c.content.data()),
                 static_cast<std::streamsize>(c.content.size()));
    J_Matrix = CalMatrix{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(GetCalibration(0), 1);
    CalMatrix expected = c.loaded ? good : CalMatrix{1, 2, 3, 4, 5, 6, 0};
    EXPECT_EQ(std::memcmp(&J_Matrix, &expected, sizeof expected), 0);
    // A refused file is replaced by the current, uncalibrated matrix.
    EXPECT_EQ(ReadFileBytes(file), cal_file(expected));
  }
  J_Matrix = good;
  EXPECT_EQ(GetCalibration(1), 1);
  EXPECT_EQ(ReadFileBytes(file), good_record);

  // A file that cannot be read (an input/output error, or no file at all but a folder) is
  // no bad calibration: it stays as it is, and the screen is uncalibrated meanwhile.
  const std::filesystem::path folder = root_.path() / "folder";
  std::filesystem::create_directory(folder);
  for (const std::filesystem::path& target : {std::filesystem::path("/proc/self/mem"), folder}) {
    SCOPED_TRACE(target);
    std::filesystem::remove(file);
    std::filesystem::create_symlink(target, file);
    J_Matrix = good;
    EXPECT_EQ(GetCalibration(0), 1);
    EXPECT_EQ(J_Matrix.Divider, 0);
    ASSERT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(std::filesystem::read_symlink(file), target);
  }
}

TEST_F(Touch, PowerFailAndPowerButtonEndTheProgram) {
  struct Case {
    const char* name;
    u8 board;
    const char* power_fail;  // null: the input cannot be read
    const char* button;
    int ms;  // how long the state lasts
    bool ends;
  };
  const Case cases[] = {
      {"power fail", 0, "0", nullptr, 2001, true},
      {"power fail, not yet", 0, "0", nullptr, 2000, false},
      {"power good", 0, "1", nullptr, 5000, false},
      {"power-fail input unreadable", 0, nullptr, nullptr, 5000, false},
      {"button held 2.5 s on board 32", 32, "1", "0", 2500, true},
      {"button held 2.5 s on board 31", 31, "1", "0", 2500, false},
      {"button not pressed", 32, "1", "1", 5000, false},
      {"button input unreadable", 32, "1", nullptr, 5000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputEventReset();
    ClockManual(0, 0);
    dv_hw_version = c.board;
    set_gpio(root_, 61, c.power_fail);
    set_gpio(root_, 99, c.button);
    bool ended = false;
    try {
      HW_CheckInput();
      for (int t = 0; t < c.ms; t += 100) {
        ClockAdvance(std::min(100, c.ms - t));
        HW_CheckInput();
      }
    } catch (const ProgramExit&) {
      ended = true;
      ASSERT_TRUE(DataMemoryAllocate());
    }
    EXPECT_EQ(ended, c.ends);
  }
}

}  // namespace
