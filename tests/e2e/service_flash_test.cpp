// The service program's board programming and fiscal memory access run against the real
// board simulator through the test driver service_sbc: images made by Python (crcmod, an
// independent oracle of both CRCs) are written, land in the board's flash files and verify;
// the board keeps its machine number and type; font and logo keep their flash sector's
// neighbours; a board that does not know "XV" or refuses a piece is handled; the fiscal
// memory is written at the chip's last byte, refused past the last chip and left unread on a
// power fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Runs tests/service/sbc_images.py with `args`; its exit status.
int python(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(JPOS_SOURCE_DIR) + "/tests/service/sbc_images.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  int status = -1;
  RunTool(argv, status);
  return status;
}

// An image made by Python into the root's folder.
Bytes image(const TempRoot& root, const std::string& name, std::vector<std::string> args) {
  const std::string path = (root / ("/" + name)).string();
  args.insert(args.begin() + 1, path);
  EXPECT_EQ(python(args), 0) << name;
  return read_bytes(path);
}

// The board simulator of one test and the driver's runs against it.
class Flash : public ::testing::Test {
 protected:
  void Start(std::vector<std::string> args = {}) {
    board_.emplace(root_, "boardsim", args);
    ASSERT_TRUE(BoardReady(90000)) << board_->Log();
  }
  void Stop() {
    EXPECT_EQ(BoardControl("quit"), "ok");
    EXPECT_EQ(board_->Wait(90000), 0);
    board_.reset();
  }
  // One job of the driver: its result (exit status); its output in `out`.
  int Drive(const std::vector<std::string>& args, std::string* out = nullptr) {
    const std::size_t before = driver_log().size();
    Program driver(root_, "service_sbc", args);
    const int code = driver.Wait(120000);
    const std::string log = driver_log().substr(before);
    if (out != nullptr) *out = log;
    EXPECT_NE(log.find("result " + std::to_string(code)), std::string::npos) << log;
    return code;
  }
  std::string BoardLog() { return ReadFileText(root_ / "/sim/board.log"); }
  Bytes FlashFile(int area) {
    return read_bytes(root_ / ("/sim/flash" + std::to_string(area) + ".bin"));
  }
  std::string Path(const std::string& name) { return (root_ / ("/" + name)).string(); }

  TempRoot root_;
  std::optional<Program> board_;

 private:
  std::string driver_log() { return ReadFileText(root_ / "/service_sbc.log"); }
};

// Bytes of `flash` from `at` equal to `img`, except the places in `skip`.
void expect_holds(const Bytes& flash, std::size_t at, const Bytes& img,
                  const std::vector<std::size_t>& skip = {}) {
  ASSERT_GE(flash.size(), at + img.size());
  int differ = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < img.size(); ++i) {
    if (std::find(skip.begin(), skip.end(), i) != skip.end()) continue;
    if (flash[at + i] != img[i] && differ++ == 0) first = i;
  }
  EXPECT_EQ(differ, 0) << "first difference at image byte 0x" << std::hex << first;
}

// The board's machine number (1904-1911), type (1794) and the header's CRC (the CRC-16 form
// at 1918, 1919; the CRC-32 form at 1916-1919).
std::vector<std::size_t> board_fields(bool crc32) {
  std::vector<std::size_t> s = {1794, 1918, 1919};
  for (std::size_t i = 1904; i < 1912; ++i) s.push_back(i);
  if (crc32) s.insert(s.end(), {1916, 1917});
  return s;
}

TEST_F(Flash, AProgramWrittenWithKeepHoldsTheBoardsMachineNumberAndType) {
  Start();
  ASSERT_EQ(BoardControl("machinetype 20"), "ok");
  const Bytes img = image(root_, "prog.bin", {"prog16", "0x30001"});
  ASSERT_EQ(img.size(), 0x30001u);
  std::string out;
  EXPECT_EQ(Drive({"prog", Path("prog.bin"), "keep"}, &out), 1);
  EXPECT_NE(out.find("jump subcontroller to bootblock"), std::string::npos) << out;
  const Bytes flash = FlashFile(17);
  expect_holds(flash, 0, img, board_fields(false));
  EXPECT_EQ(std::string(flash.begin() + 1904, flash.begin() + 1912), "00000001");
  EXPECT_EQ(flash[1794], 20);
  EXPECT_EQ(python({"header16", (root_ / "/sim/flash17.bin").string()}), 0);
  // The last piece is filled up with 0xFF; what lies beyond is left alone.
  EXPECT_EQ(Bytes(flash.begin() + 0x30001, flash.begin() + 0x30200), Bytes(0x1FF, 0xFF));
  EXPECT_EQ(std::string(flash.begin() + 0xF0000, flash.begin() + 0xF0010), "SIM FONT 12X24  ");
  EXPECT_EQ(CountOf(BoardLog(), "XW 519 11"), 0x30200 / 512);
  EXPECT_EQ(CountOf(BoardLog(), "XV 9 11"), 3);  // blocks 0, 1 and 3; block 2 is blank

  // The board starts the new program: its version is the image's.
  EXPECT_EQ(Drive({"switch"}), 2);
  EXPECT_EQ(BoardState()["mode"], "application");
  EXPECT_EQ(Drive({"number"}, &out), 1);
  EXPECT_NE(out.find("machine 00000001 type 20 version 31"), std::string::npos) << out;
  // Kept across a restart of the board.
  Stop();
  Start();
  EXPECT_EQ(FlashFile(17), flash);
  EXPECT_EQ(BoardState()["type"], "9");
}

TEST_F(Flash, TheSmallerBoardWritesAndVerifiesABootBlock) {
  Start({"--board", "G"});
  const Bytes img = image(root_, "boot.bin", {"prog32", "0x9000", "F"});
  EXPECT_EQ(Drive({"boot", Path("boot.bin")}), 1);
  const Bytes flash = FlashFile(16);
  expect_holds(flash, 0, img, board_fields(true));
  EXPECT_EQ(std::string(flash.begin() + 1904, flash.begin() + 1912), "00000001");
  EXPECT_EQ(flash[1794], 1);
  EXPECT_EQ(python({"header32", (root_ / "/sim/flash16.bin").string()}), 0);
  EXPECT_EQ(BoardState()["mode"], "application");
  EXPECT_EQ(CountOf(BoardLog(), "XV 9 10"), 2);  // header and program
}

// Font (trailing CRC) and logo (older form) on both boards: on the smaller one in their own
// areas, on the 1 MiB board in area 17, where the flash sector's other half (configuration
// block, logo's neighbour) survives and an older logo is replaced, not overwritten.
TEST_F(Flash, FontAndLogoLandInTheirPlaces) {
  struct Case {
    const char* board;
    int font_area, logo_area;
    std::size_t font_at, logo_at;
  } const cases[] = {{"G", 105, 104, 0, 0}, {"9", 17, 17, 0xF0000, 0xE8000}};
  const Bytes font = image(root_, "font.bin", {"font"});
  const Bytes logo = image(root_, "logo.bin", {"logo", "20000"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    fs::remove_all(root_ / "/sim");
    Start({"--board", c.board});
    Stop();
    // The flash as a board left it: an older logo of zeros, bytes in the sector's other half.
    Bytes area17 = FlashFile(17);
    if (c.font_area == 17) {
      std::fill(area17.begin() + 0xE8000, area17.begin() + 0xF0000, 0x00);
      std::fill(area17.begin() + 0xE0000, area17.begin() + 0xE8000, 0x5A);
      std::fill(area17.begin() + 0xF8000, area17.begin() + 0x100000, 0xA5);
      write_bytes(root_ / "/sim/flash17.bin", area17);
    }
    Start({"--board", c.board});
    EXPECT_EQ(Drive({"font", Path("font.bin")}), 1);
    EXPECT_EQ(Drive({"logo", Path("logo.bin")}), 1);
    const Bytes fonts = FlashFile(c.font_area), logos = FlashFile(c.logo_area);
    expect_holds(fonts, c.font_at, font);
    expect_holds(logos, c.logo_at, logo);
    EXPECT_EQ(Bytes(logos.begin() + static_cast<long>(c.logo_at) + 20000,
                    logos.begin() + static_cast<long>(c.logo_at) + 0x8000),
              Bytes(0x8000 - 20000, 0xFF));
    if (c.font_area == 17) {
      EXPECT_EQ(Bytes(fonts.begin() + 0xE0000, fonts.begin() + 0xE8000), Bytes(0x8000, 0x5A));
      EXPECT_EQ(Bytes(fonts.begin() + 0xF8000, fonts.begin() + 0x100000), Bytes(0x8000, 0xA5));
    }
    Stop();
  }
}

TEST_F(Flash, ABoardThatDoesNotKnowTheVerifySaysSo) {
  WriteFileText(root_ / "/sim/fb0.conf", "width=1024\nheight=600\nbpp=16\n");
  Start();
  image(root_, "prog.bin", {"prog16", "0x18000"});
  ASSERT_EQ(BoardControl("eot XV"), "ok");
  EXPECT_EQ(Drive({"verify", Path("prog.bin")}), 2);
  EXPECT_EQ(CountOf(BoardLog(), "XV 9 110008 (eot)"), 1);
  const std::vector<std::uint32_t> shot = FbShot(root_, 1024, 600);
  ASSERT_FALSE(shot.empty());
  EXPECT_TRUE(TextAt(shot, 1024, 550, 140, "Command not supported", 0xFFFFFF));
}

TEST_F(Flash, APieceRefusedTwiceFailsTheFirstTryTheSecondWrites) {
  Start();
  ASSERT_EQ(BoardControl("mode boot"), "ok");
  const Bytes img = image(root_, "prog.bin", {"prog16", "0x1000"});
  ASSERT_EQ(BoardControl("refuse XW"), "ok");
  ASSERT_EQ(BoardControl("refuse XW"), "ok");
  EXPECT_EQ(Drive({"prog", Path("prog.bin")}), 1);
  const std::string log = BoardLog();
  EXPECT_EQ(CountOf(log, "XW 519 110000 (refused)"), 2);
  EXPECT_EQ(CountOf(log, "XW 519 110000\n"), 1);  // the first piece of the second try
  EXPECT_EQ(CountOf(log, "XW 519 110006\n"), 1);
  EXPECT_EQ(CountOf(log, "XV"), 1);  // only the second try verifies
  expect_holds(FlashFile(17), 0, img, board_fields(false));
}

TEST_F(Flash, FiscalMemoryAtTheLastByteOfTheLastChip) {
  Start();
  EXPECT_EQ(Drive({"fm-write", "6", "0xFFFF", "0x5A"}), 1);
  EXPECT_EQ(CountOf(BoardLog(), "FW 7 FFFF06\n"), 1);
  EXPECT_EQ(read_bytes(root_ / "/sim/fiscal_memory.bin").at(0x6FFFF), 0x5A);
  EXPECT_EQ(Drive({"fm-write", "7", "0", "0x5A"}), 0);  // past the module's 7 chips
  EXPECT_EQ(CountOf(BoardLog(), "FW"), 1);
  std::string out;
  EXPECT_EQ(Drive({"fm-read", "6", "0xFFFF"}, &out), 1);
  EXPECT_NE(out.find("byte 5A"), std::string::npos) << out;
  EXPECT_EQ(CountOf(BoardLog(), "FR 6 FFFF06\n"), 1);
  EXPECT_EQ(Drive({"fm-read", "6", "0xFFFF", "powerfail"}, &out), 1);
  EXPECT_NE(out.find("byte 00"), std::string::npos) << out;
  EXPECT_EQ(CountOf(BoardLog(), "FR"), 1);
}

}  // namespace
