// Looking again for a missing device: on the system's report that something appeared in its
// folder, never by time while nothing appears; by time where no report can come.
#include "common/device_look.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/clock.h"

namespace {

namespace fs = std::filesystem;

// A main loop's wait as the look-out sees it: the descriptor it hands over is asked with a
// poll that does not wait.
int watched_fd = -1;
void watch(int fd) {
  watched_fd = fd;
}
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}
void drained(int) {}

class DeviceLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("device_look_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ClockManual(1'000'000'000, 0);
  }
  void TearDown() override {
    DeviceLookInLoop({});
    ClockReal();
    fs::remove_all(dir_);
  }
  // Whether the look-out stays quiet over `passes` looks and ten seconds of the clock.
  static bool Quiet(DeviceLook& look, int passes = 100) {
    for (int i = 0; i < passes; ++i) {
      if (look.Due()) return false;
      ClockAdvance(100);
    }
    return true;
  }
  fs::path dir_;
};

struct Appearing {
  const char* what;
  const char* device;  // below the test's folder
  std::function<void(const fs::path& device)> make;
};

// Each way a device can appear is reported, also when its folder did not exist either; while
// nothing appears the device is not tried again, however long the register idles.
TEST_F(DeviceLookTest, AMissingDeviceIsTriedAgainWhenItAppearsAndNotBefore) {
  DeviceLookInLoop({watch, readable, drained});
  const Appearing cases[] = {
      {"a named pipe", "input/event1",
       [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a file", "class/gpio/gpio61/value", [](const fs::path& p) { std::ofstream(p) << "1"; }},
      {"a link", "ttyGS0", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
      {"a file moved in", "ttyUSB0",
       [](const fs::path& p) {
         std::ofstream(p.string() + ".new") << "x";
         fs::rename(p.string() + ".new", p);
       }},
  };
  for (const Appearing& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path device = dir_ / c.device;
    DeviceLook look(1000);
    ASSERT_TRUE(look.Due());  // never looked for
    look.Missed(device.string());
    const std::uint64_t retries = DeviceLookRetries();
    EXPECT_TRUE(Quiet(look));
    EXPECT_EQ(DeviceLookRetries(), retries);
    // Its folders appear one after the other: each time the device is tried (and missed).
    fs::path made = dir_;
    for (const fs::path& part : fs::relative(device.parent_path(), dir_)) {
      if (part == ".") break;
      made /= part;
      fs::create_directory(made);
      EXPECT_TRUE(look.Due()) << made;
      look.Missed(device.string());
      EXPECT_TRUE(Quiet(look, 3));
    }
    c.make(device);
    EXPECT_TRUE(look.Due());
    EXPECT_TRUE(fs::exists(fs::symlink_status(device)));
  }
  EXPECT_GE(watched_fd, 0);
}

// Where no report can come the device is tried again by time: a program that does not wait
// on the reports, and a device that is there but could not be opened (a report of it came
// before its folder was watched, or none will come).
TEST_F(DeviceLookTest, WithoutReportsTheDeviceIsTriedAgainByTime) {
  std::ofstream(dir_ / "there") << "";
  struct Case {
    const char* what;
    bool in_loop;
    const char* device;
  } const cases[] = {{"no loop", false, "absent"}, {"present but missed", true, "there"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceLookInLoop(c.in_loop ? DeviceLookLoop{watch, readable, drained} : DeviceLookLoop{});
    DeviceLook look(1000);
    look.Missed((dir_ / c.device).string());
    ClockAdvance(999);
    EXPECT_FALSE(look.Due());
    ClockAdvance(1);
    EXPECT_TRUE(look.Due());
  }
}

}  // namespace
