// The service program's screen, pictures and touch run for real: "-cp" converts the
// register's BMP logo to a JPEG that djpeg decodes to the BMP's pixels; "-tc" is calibrated
// by touchsim through a known panel and writes both calibration files, ESC leaves them
// alone. (Every option with its exit code, the pictures and messages among them:
// service_options_test.cpp.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/touch_cal.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

namespace fs = std::filesystem;
using u8 = std::uint8_t;

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

void write_bytes(const fs::path& p, const std::vector<u8>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void screen_size(const TempRoot& root, int w, int h, int bpp) {
  std::ostringstream s;
  s << "width=" << w << "\nheight=" << h << "\nbpp=" << bpp << "\n";
  write_text(root / "/sim/fb0.conf", s.str());
}

// A 24-bit BMP of w x h pixels (rows bottom-up, padded to 4 bytes) with smooth colours, and
// its pixels as red, green, blue (top row first).
std::vector<u8> gradient_bmp(int w, int h, std::vector<u8>& rgb) {
  const std::uint32_t row = (static_cast<std::uint32_t>(w) * 3 + 3) & ~3u;
  std::vector<u8> f(54, 0);
  auto put32 = [&f](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<u8>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, 54 + row * static_cast<std::uint32_t>(h));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  f[26] = 1;
  f[28] = 24;
  rgb.assign(static_cast<std::size_t>(w) * h * 3, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      u8* p = &rgb[3 * (static_cast<std::size_t>(y) * w + x)];
      p[0] = static_cast<u8>(40 + 180 * x / w);
      p[1] = static_cast<u8>(200 - 150 * y / h);
      p[2] = static_cast<u8>(60 + 60 * (x + y) / (w + h));
    }
  for (int y = h - 1; y >= 0; --y) {
    const std::size_t start = f.size();
    for (int x = 0; x < w; ++x) {
      const u8* p = &rgb[3 * (static_cast<std::size_t>(y) * w + x)];
      f.insert(f.end(), {p[2], p[1], p[0]});
    }
    f.resize(start + row, 0);
  }
  return f;
}

TEST(ServiceScreen, ConvertsTheRegistersBmpLogoToJpeg) {
  TempRoot root;
  std::vector<u8> rgb;
  write_bytes(root.sd() / "jlogo.bmp", gradient_bmp(37, 21, rgb));  // odd width: padded rows
  std::vector<u8> flat_rgb;
  std::vector<u8> flat = gradient_bmp(8, 4, flat_rgb);
  flat[22] = 0;  // height 0
  write_bytes(root.sd() / "jmap1.bmp", flat);
  // jlogo1.bmp to jlogo7.bmp and the other maps are missing: skipped.
  std::vector<u8> first;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Program cp(root, "dv_service", {"-cp"});
    ASSERT_EQ(cp.Wait(90000), 0) << cp.Log();
    EXPECT_NE(cp.Log().find("picture /media/mmcblk0p1/jlogo.bmp converted to jpg"),
              std::string::npos)
        << cp.Log();
    EXPECT_EQ(cp.Log().find("jmap1.bmp converted"), std::string::npos) << cp.Log();
    EXPECT_FALSE(fs::exists(root.sd() / "jmap1.jpg"));
    const std::vector<u8> jpg = ReadFileBytes(root.sd() / "jlogo.jpg");
    if (run == 0) {
      first = jpg;
    } else {
      EXPECT_EQ(jpg, first);  // the second run replaced the picture with the same one
    }
  }
  // djpeg, the oracle, decodes it to the BMP's pixels within the tolerance of a JPEG of
  // quality 100 with its colour subsampling.
  int status = -1;
  const std::string ppm =
      RunTool({"/usr/bin/djpeg", "-pnm", (root.sd() / "jlogo.jpg").string()}, status);
  ASSERT_EQ(status, 0);
  const std::string head = "P6\n37 21\n255\n";
  ASSERT_EQ(ppm.compare(0, head.size(), head), 0) << ppm.substr(0, 20);
  ASSERT_EQ(ppm.size(), head.size() + rgb.size());
  int worst = 0;
  for (std::size_t i = 0; i < rgb.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<u8>(ppm[head.size() + i]) - rgb[i]));
  EXPECT_LE(worst, 6);
}

// The known panel: raw = (18 + 0.92 x + 0.03 y, 42 + 0.02 x + 1.55 y), rounded.
CalPoint panel(int x, int y) {
  return {static_cast<std::int32_t>(std::lround(18 + 0.92 * x + 0.03 * y)),
          static_cast<std::int32_t>(std::lround(42 + 0.02 * x + 1.55 * y))};
}

std::vector<std::string> press(CalPoint raw) {
  return {"down", std::to_string(4 * raw.x), std::to_string(4 * raw.y), "up"};
}

class Calibration : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_size(root_, 1024, 600, 16);
    fs::create_directories(root_ / "/dev/input");
    fs::create_directories(root_ / "/home/root");
    fs::create_directories(root_.sd());
    ASSERT_EQ(::mkfifo((root_ / "/dev/input/event0").c_str(), 0600), 0);
  }
  // Runs "-tc" and touches the points through touchsim; the exit code of dv_service.
  int Calibrate(const std::vector<CalPoint>& raws, std::string& log) {
    Program service(root_, "dv_service", {"-tc"});
    std::vector<std::string> args = {"-w", "20000"};
    for (const CalPoint& r : raws)
      for (const std::string& a : press(r)) args.push_back(a);
    Program touches(root_, "touchsim", args);
    EXPECT_EQ(touches.Wait(90000), 0) << touches.Log();
    const int code = service.Wait(90000);
    log = service.Log();
    return code;
  }
  TempRoot root_;
};

TEST_F(Calibration, ThreeCrossesAndOkWriteBothFilesThatMapThePanel) {
  // The crosses of a 1024 x 600 panel lie at (51, 30), (973, 300) and (512, 570); the known
  // panel's raw points hit them through the fixed map of an uncalibrated screen. OK is the
  // button at (80, 400), 98 x 60, hit through the new calibration.
  std::string log;
  ASSERT_EQ(Calibrate({panel(51, 30), panel(973, 300), panel(512, 570), panel(120, 430)}, log), 0)
      << log;
  EXPECT_NE(log.find("start touch calibration"), std::string::npos) << log;
  const std::vector<u8> own = ReadFileBytes(root_ / "/home/root/jpos10.cal");
  EXPECT_EQ(ReadFileBytes(root_.sd() / "jpos.cal"), own);
  CalMatrix m;
  ASSERT_EQ(ReadCalFile((root_ / "/home/root/jpos10.cal").string(), m), CalFile::Valid);
  ASSERT_NE(m.Divider, 0);
  for (auto [x, y] : {std::pair{51, 30},
                      {973, 300},
                      {512, 570},
                      {0, 0},
                      {1023, 599},
                      {700, 100},
                      {200, 500},
                      {512, 300}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    const CalPoint raw = panel(x, y);
    CalPoint screen;
    ASSERT_EQ(getDisplayPoint(&screen, &raw, &m), 0);
    EXPECT_LE(std::abs(screen.x - x), 1);
    EXPECT_LE(std::abs(screen.y - y), 1);
  }
  const std::string service_log = [&] {
    std::ifstream in(root_ / "/home/root/service_log.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  EXPECT_NE(service_log.find("New touchscreen-calibration - write to file"), std::string::npos);
}

TEST_F(Calibration, EscOnTheFirstCrossLeavesBothFilesAsTheyWere) {
  // Both files hold a calibration in which raw points are screen points; ESC lies at
  // (81..177, 161..219).
  const CalMatrix same{1, 0, 0, 0, 1, 0, 1};
  ASSERT_TRUE(WriteCalFile((root_ / "/home/root/jpos10.cal").string(), same));
  const CalMatrix other{2, 0, 0, 0, 2, 0, 2};
  ASSERT_TRUE(WriteCalFile((root_.sd() / "jpos.cal").string(), other));
  const std::vector<u8> own = ReadFileBytes(root_ / "/home/root/jpos10.cal");
  const std::vector<u8> reg = ReadFileBytes(root_.sd() / "jpos.cal");
  std::string log;
  ASSERT_EQ(Calibrate({{120, 190}}, log), 0) << log;
  EXPECT_EQ(ReadFileBytes(root_ / "/home/root/jpos10.cal"), own);
  EXPECT_EQ(ReadFileBytes(root_.sd() / "jpos.cal"), reg);
}

}  // namespace
