// The update menu's codes that come only as injected key codes ("ZK" records from the PC
// tool): the serial number file written from the board's number (and left alone when the
// board does not answer), the board's number and type written again into its program, the
// download folder emptied. dv_service with boardsim (the 1 MiB board on mainboard 10, the
// smaller board on mainboard 8) and pcpeer on COM1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <string>

#include "sim/lib/board_client.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string COM1 = "/dev/ttyO0";

// The answer to one record sent by pcpeer on COM1.
Bytes ask(const std::string& hex_record) {
  return PcAnswer(PcPeerControl("record " + hex_record, PC_PEER_TIMEOUT_MS, COM1));
}

const Bytes ACKED = {'M', 'X', '0', 0x06};

// A key code injected into the service centre: "ZK" and the code, low byte first.
std::string key(unsigned code) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "4D445A4B %02X%02X", code & 0xFFu, (code >> 8) & 0xFFu);
  return hex;
}

struct Board {
  const char* name;
  std::vector<std::string> args;
  bool mainboard8;  // with the portrait 800 x 600 panel
};
// What a failure and the test list show of a case.
void PrintTo(const Board& c, std::ostream* os) { *os << c.name; }

class ServiceHiddenCodes : public ::testing::TestWithParam<Board> {
 protected:
  void SetUp() override {
    const Board& b = GetParam();
    WriteFileText(root_ / "/sim/fb0.conf", b.mainboard8 ? "width=800\nheight=600\nbpp=16\n"
                                                        : "width=1024\nheight=600\nbpp=16\n");
    if (b.mainboard8) WriteFileText(root_ / "/proc/sys/kernel/hostname", "am335x-evm\n");
    for (const char* d : {"/home/root/download/keep", "/sys/class/gpio", "/dev/input"})
      fs::create_directories(root_ / d);
    fs::create_directories(root_.sd());
    ::mkfifo((root_ / "/dev/input/event0").c_str(), 0600);
    hold_ = ::open((root_ / "/dev/input/event0").c_str(), O_RDWR | O_NONBLOCK);
    // The board's program carries the number "01234567" and type 3: its fresh flash made by
    // a first run, the number put in while it is stopped, the header sealed by the type.
    board_.emplace(root_, "boardsim", b.args);
    ASSERT_TRUE(BoardReady(90000)) << board_->Log();
    ASSERT_EQ(BoardControl("quit"), "ok");
    ASSERT_EQ(board_->Wait(90000), 0);
    {
      std::fstream f(root_ / "/sim/flash17.bin", std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(1904);
      f.write("01234567", 8);
      ASSERT_TRUE(f.good());
    }
    board_.emplace(root_, "boardsim", b.args);
    ASSERT_TRUE(BoardReady(90000)) << board_->Log();
    ASSERT_EQ(BoardControl("machinetype 3"), "ok");
    com1_.emplace(root_, "pcpeer", std::vector<std::string>{"--device", COM1});
    ASSERT_TRUE(PcPeerReady(10000, COM1)) << com1_->Log();
    service_.emplace(root_, "dv_service");
    ASSERT_TRUE(WaitFor([&] { return TextHas(service_->Log(), "Subcon found"); }, 90000))
        << service_->Log();
  }
  void TearDown() override {
    if (hold_ >= 0) ::close(hold_);
  }

  // The code sent and taken into the buffer; then waits (bounded) for `done`.
  bool Send(unsigned code, const std::function<bool()>& done) {
    EXPECT_EQ(ask(key(code)), ACKED) << code;
    return WaitFor(done, 60000);
  }
  std::string KeyFile() { return ReadFileText(root_.sd() / "jpos.key"); }

  TempRoot root_;
  int hold_ = -1;
  std::optional<Program> board_, com1_, service_;
};

TEST_P(ServiceHiddenCodes, SerialFileBoardNumberAndDownloadFolder) {
  const std::string number("1234567\0", 8);  // "01234567" without its leading zero
  WriteFileText(root_.sd() / "jpos.key", "old");
  for (const char* f : {"/home/root/download/a.dvu", "/home/root/download/b.txt",
                        "/home/root/download/keep/c.txt", "/home/root/other.txt"})
    WriteFileText(root_ / f, "x");
  const std::string flash = ReadFileText(root_ / "/sim/flash17.bin");
  fs::remove(root_ / "/sim/board.log");

  // The update menu, by its button's code.
  ASSERT_TRUE(Send(261, [&] {
    return ask("4D445A4D") == Bytes{'M', 'X', '0', 0x06, 0x05, 0x01};
  })) << service_->Log();

  ASSERT_TRUE(Send(543, [&] { return KeyFile() == number; })) << KeyFile();
  EXPECT_FALSE(fs::exists(root_.sd() / "jpos.key.new"));

  WriteFileText(root_.sd() / "jpos.key", "old");
  ASSERT_TRUE(Send(528, [&] { return CountOf(service_->Output(), "End of write") == 2; }))
      << service_->Output();
  const std::string out = service_->Output();
  EXPECT_TRUE(TextHas(out, "Write Boardnumber 01234567 to subcontroller\n")) << out;
  EXPECT_TRUE(TextHas(out, "Write Maschinetype 3 to subcontroller\n")) << out;
  EXPECT_EQ(KeyFile(), number);
  // The first 64-KiB sector written back whole: the program, its number, type and header
  // check are as they were (a shorter write would have erased the rest of the sector).
  EXPECT_EQ(CountOf(ReadFileText(root_ / "/sim/board.log"), "XW 519 11"), 0x10000 / 512);
  EXPECT_TRUE(ReadFileText(root_ / "/sim/flash17.bin") == flash);
  const std::string log = ReadFileText(root_ / "/home/root/update_log.txt");
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(\*{40}\nWrite Boardnumber 01234567 to subcontroller at Time: )"
                      R"(\d+:\d+:\d+ on Date: \d+-\d+-20\d\d\n)"
                      R"(Write Maschinetype 3 to subcontroller\n\*{40}\n)")))
      << log;

  // Only the download folder's files go; its sub-folder and the files beside it stay.
  // The files go one by one, in the folder's order.
  ASSERT_TRUE(Send(643, [&] {
    return !fs::exists(root_ / "/home/root/download/b.txt") &&
           !fs::exists(root_ / "/home/root/download/a.dvu");
  }));
  EXPECT_FALSE(fs::exists(root_ / "/home/root/download/a.dvu"));
  EXPECT_TRUE(fs::exists(root_ / "/home/root/download/keep/c.txt"));
  EXPECT_TRUE(fs::exists(root_ / "/home/root/other.txt"));
  EXPECT_TRUE(TextHas(service_->Output(), "cmd: rm /home/root/download/* \n"));

  // A board that does not answer leaves the serial number file as it was, and no end of
  // the write is claimed.
  WriteFileText(root_.sd() / "jpos.key", "old");
  board_->Signal(SIGSTOP);
  EXPECT_TRUE(Send(543, [&] { return TextHas(service_->Output(), "Time Out\n"); }))
      << service_->Output();
  board_->Signal(SIGCONT);
  EXPECT_EQ(KeyFile(), "old");
  EXPECT_EQ(CountOf(service_->Output(), "End of write"), 2);

  // ESC and the power button end the program.
  EXPECT_EQ(ask(key(496)), ACKED);
  EXPECT_EQ(ask(key(260)), ACKED);
  EXPECT_EQ(service_->Wait(90000), 77) << service_->Log();
}

INSTANTIATE_TEST_SUITE_P(Boards, ServiceHiddenCodes,
                         ::testing::Values(Board{"Mainboard10", {}, false},
                                           Board{"Mainboard8",
                                                 {"--check", "crc32", "--board", "G"},
                                                 true}),
                         [](const auto& board) { return std::string(board.param.name); });

}  // namespace
