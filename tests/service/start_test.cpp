// The start of every run of the service program (paths from its ini file, the font folder,
// the mainboard), the options built so far and their refusals, and the communication set-up
// without a board: two resets through the reset line, then "no contact".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/clock.h"
#include "service/dv_service.h"
#include "tests/support/fixtures.h"

namespace {

using namespace dvs;
namespace fs = std::filesystem;

class ServiceStart : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_ / "/home/root"); }
  void TearDown() override {
    ClockReal();
    dv_mainboard = 10;
  }
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary) << text;
  }
  std::string Read(const std::string& path) {
    std::ifstream in(root_ / path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs the program's main with these arguments; its exit code and what it printed.
  int Run(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), "dv_service");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    int code = dv_service_main(static_cast<int>(args.size()), argv.data());
    std::string text = testing::internal::GetCapturedStdout();
    if (out != nullptr) *out = text;
    return code;
  }
  TempRoot root_;
};

TEST_F(ServiceStart, PathsFromTheIniFileAndTheFontFolder) {
  struct Case {
    const char* name;
    std::string ini;
    std::string ymt_path, ymt_prog, src_path, dwl_path, pic_path;
  } cases[] = {
      {"no ini file", "", "/media/mmcblk0p1/", "/media/mmcblk0p1/dalvex_ymt.sh",
       "/home/root/download/", "/home/root/download/", "/home/root/picture_dv8/"},
      {"YMT_PROG alone is appended to the default script",
       "YMT_PROG=start.sh\r\nSRC_PATH=/media/card/\r\n", "/media/mmcblk0p1/",
       "/media/mmcblk0p1/dalvex_ymt.shstart.sh", "/media/card/", "/media/card/",
       "/home/root/picture_dv8/"},
      {"YMT_PATH and YMT_PROG", "[paths]\nYMT_PROG = run.sh\nYMT_PATH = /data/\nPIC_PATH=/p/\n",
       "/data/", "/data/run.sh", "/home/root/download/", "/home/root/download/", "/p/"},
  };
  for (const auto& c : cases) {
    fs::remove(root_ / SERVICE_INI);
    if (!c.ini.empty()) Write(SERVICE_INI, c.ini);
    EXPECT_EQ(Run({"-wl"}), 0) << c.name;
    EXPECT_EQ(ymt_path, c.ymt_path) << c.name;
    EXPECT_EQ(ymt_prog, c.ymt_prog) << c.name;
    EXPECT_EQ(src_path, c.src_path) << c.name;
    EXPECT_EQ(dwl_path, c.dwl_path) << c.name;
    EXPECT_EQ(pic_path, c.pic_path) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(root_ / "/home/root/font"));
}

TEST_F(ServiceStart, TheMainboardFromTheArgumentOrTheHostName) {
  struct Case {
    const char* hostname;  // nullptr: no file
    const char* argument;
    int mainboard;
  } cases[] = {
      {"am335x-evm\n", "x", 8}, {"am335x-evm", "x", 10},          {nullptr, "x", 10},
      {"dv10\n", "x", 10},      {"am335x-evm\n", "DALVEX10", 10}, {"dv10\n", "DALVEX8", 8},
  };
  for (const auto& c : cases) {
    fs::remove(root_ / "/proc/sys/kernel/hostname");
    if (c.hostname != nullptr) Write("/proc/sys/kernel/hostname", c.hostname);
    std::string out;
    EXPECT_EQ(Run({"-wl", c.argument}, &out), 0);
    EXPECT_EQ(dv_mainboard, c.mainboard) << (c.hostname ? c.hostname : "-") << c.argument;
    if (std::string(c.argument) == "x") {
      EXPECT_EQ(out, std::string("Hostname is: ") + (c.hostname ? c.hostname : "") +
                         (c.hostname && std::string(c.hostname).back() == '\n' ? "" : "\n"));
    }
  }
}

TEST_F(ServiceStart, OptionsWriteLineAndUnknown) {
  EXPECT_EQ(Run({"-wl", "first", "/home/root/notes.txt"}), 0);
  EXPECT_EQ(Run({"-wl", "second line", "/home/root/notes.txt"}), 0);
  EXPECT_EQ(Read("/home/root/notes.txt"), "first\nsecond line\n");
  EXPECT_EQ(Run({"-wl", "only a text"}), 0);  // no file: nothing
  std::string out;
  EXPECT_EQ(Run({"-xy"}, &out), 1);
  EXPECT_NE(out.find("dv_service: unkown papameter\n"), std::string::npos) << out;
}

TEST_F(ServiceStart, AClockArgumentThatIsNoTimeSetsNothing) {
  struct Case {
    const char* name;
    std::string digits;
    const char* zone;  // nullptr: UTC
  } cases[] = {
      {"four digits", "0030", nullptr},
      {"fifteen digits", "003012150614201", nullptr},
      {"a letter", "0030121506142x", nullptr},
      {"a sign", "+0301215061420", nullptr},
      {"second 60", "60301215061420", nullptr},
      {"hour 24", "00302415061420", nullptr},
      {"31 June", "00301231061420", nullptr},
      {"month 13", "00301215131420", nullptr},
      {"day 0", "00301200061420", nullptr},
      {"29 February 2014", "00301229021420", nullptr},
      {"century 00", "00301215061400", nullptr},
      // 02:30 on the last Sunday of March is skipped in central Europe.
      {"an hour skipped for summer time", "00300230031420", "CET-1CEST,M3.5.0,M10.5.0/3"},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.zone != nullptr ? c.zone : "UTC", 1);
    ::tzset();
    std::string out;
    EXPECT_EQ(Run({"-st", c.digits}, &out), 1) << c.name;
    EXPECT_NE(out.find("no valid time"), std::string::npos) << c.name << ": " << out;
    EXPECT_EQ(out.find("Subcon"), std::string::npos) << c.name;  // no board was asked
    EXPECT_FALSE(fs::exists(root_ / "/sim/clock_offset")) << c.name;
  }
  ::unsetenv("TZ");
  ::tzset();
  EXPECT_EQ(Run({"-st"}), 1);
  // A good time without a board: nothing set, as the boot script expects exit 0.
  ClockManual(0, 1);  // the board search's waits
  EXPECT_EQ(Run({"-st", "00301215061420"}), 0);
  ClockReal();
  EXPECT_FALSE(fs::exists(root_ / "/sim/clock_offset"));
}

// A named pipe standing for a GPIO pin's value file: every value written to it, in order.
// Held open for reading and writing, the pipe never blocks a writer and drops nothing
// between the program's writes.
class PinRecorder {
 public:
  explicit PinRecorder(const fs::path& fifo) {
    fs::create_directories(fifo.parent_path());
    ::mkfifo(fifo.c_str(), 0644);
    fd_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  }
  ~PinRecorder() { ::close(fd_); }
  PinRecorder(const PinRecorder&) = delete;
  PinRecorder& operator=(const PinRecorder&) = delete;
  std::string Written() {
    std::string seen;
    char buf[64];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
      seen.append(buf, static_cast<std::size_t>(n));
    return seen;
  }

 private:
  int fd_ = -1;
};

TEST_F(ServiceStart, WithoutABoardTheResetLineIsPulsedTwiceThenNoContact) {
  dv_mainboard = 10;
  fs::create_directories(root_ / "/sys/class/gpio");
  PinRecorder pin(root_ / "/sys/class/gpio/gpio156/value");
  ClockManual(0, 1);  // the 50 ms pulses and 5000 ms recoveries pass at once
  testing::internal::CaptureStdout();
  const int result = SERV_Init_Communication(1, 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(pin.Written(), "0101");  // low, high; low, high
  EXPECT_EQ(Read("/sys/class/gpio/gpio156/direction"), "out");
  EXPECT_EQ(Read("/sys/class/gpio/export"), "156");
  EXPECT_EQ(Read(SERVICE_LOG),
            "###Error Subcon ### give him reset ###\n"
            "###Error Subcon ### give him reset ###\n"
            "###Error Subcon ### no contact ###\n");
  EXPECT_NE(out.find("Serial COM1 - /dev/ttyO0 open failed\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Serial COM3"), std::string::npos) << out;  // the console on mainboard 10
  EXPECT_EQ(subcon.handle, -1);
  SERV_Exit_Communication();
}

}  // namespace
