// The service centre driven remotely: dv_service with boardsim, and pcpeer as the PC tool on
// COM1 (/dev/ttyO0) and on the USB device port (/dev/ttyGS0). Each record goes framed onto
// the line, the service centre serves it from its menu's wait and answers on the same line;
// a remote key code acts as a touched button.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "sim/lib/board_client.h"
#include "sim/lib/control.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string COM1 = "/dev/ttyO0";
const std::string USB = "/dev/ttyGS0";

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The answer to one record sent by pcpeer on `device`.
Bytes ask(const std::string& hex_record, const std::string& device = COM1) {
  return PcAnswer(PcPeerControl("record " + hex_record, PC_PEER_TIMEOUT_MS, device));
}

class ServiceRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileText(root / "/sim/fb0.conf", "width=1024\nheight=600\nbpp=16\n");
    fs::create_directories(root / "/sys/class/gpio");
    fs::create_directories(root / "/dev/input");
    ::mkfifo((root / "/dev/input/event0").c_str(), 0600);
    hold_ = ::open((root / "/dev/input/event0").c_str(), O_RDWR | O_NONBLOCK);
    board.emplace(root, "boardsim");
    ASSERT_TRUE(BoardReady(90000)) << board->Log();
    com1.emplace(root, "pcpeer", std::vector<std::string>{"--device", COM1});
    ASSERT_TRUE(PcPeerReady(10000, COM1)) << com1->Log();
    usb.emplace(root, "pcpeer", std::vector<std::string>{"--device", USB});
    ASSERT_TRUE(PcPeerReady(10000, USB)) << usb->Log();
    service.emplace(root, "dv_service");
    // The lines are open once the service centre has searched the board; it then waits in
    // its menu, which serves the remote records.
    ASSERT_TRUE(WaitFor([&] { return TextHas(service->Log(), "Subcon found"); }, 90000))
        << service->Log();
  }
  void TearDown() override { ::close(hold_); }

  TempRoot root;
  int hold_ = -1;
  std::optional<Program> board, com1, usb, service;
};

TEST_F(ServiceRemote, RecordsOnCom1AndTheUsbPortAreAnsweredAndAKeyEndsTheMenu) {
  WriteFileText(root / "/media/mmcblk0p1/jpos.key", "1234\n");
  // The fiscal memory's first bytes, as the board holds them.
  Bytes fiscal(16);
  {
    std::fstream f(root / "/sim/fiscal_memory.bin",
                   std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.good());
    for (std::size_t i = 0; i < fiscal.size(); ++i) fiscal[i] = static_cast<std::uint8_t>(0x30 + i);
    f.write(reinterpret_cast<const char*>(fiscal.data()),
            static_cast<std::streamsize>(fiscal.size()));
  }
  ASSERT_EQ(BoardControl("analog 90 4500"), "ok");
  const Bytes mx0 = text("MX0");
  struct Case {
    const char* name;
    std::string record;  // hex
    Bytes answer;
  } cases[] = {
      {"model letter at 1024 x 600", "4D445858", cat(mx0, {0x06, '`'})},
      {"no MD head", "4142", {0x04}},
      {"unknown driver command", "4D445951", cat(mx0, {0x04})},
      {"serial number", "4D445A53", cat(mx0, cat({0x06}, text("00001234")))},
      {"fiscal memory, 16 bytes from 0", "4D445852 15 00000000 1000",
       cat(mx0, cat({0x06}, fiscal))},
      {"analog value of the supply", "4D445841 90", cat(mx0, {0x06, 0x94, 0x11})},
      {"the menu waits for a button", "4D445A4D", cat(mx0, {0x06, 0x00, 0x01})},
      {"file create before a drive is chosen", "4D44454E 01 00 00 612E747874",
       cat(mx0, {0x15, 46})},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ask(c.record), c.answer) << c.name << "\n" << service->Log();
  EXPECT_EQ(ask("4D445858", USB), cat(mx0, {0x06, '`'})) << service->Log();

  // A file on the SD card (drive 1): created, written, closed, read back.
  const struct {
    std::string record;
    Bytes answer;
  } file_steps[] = {
      {"4D444448 01", cat(mx0, {0x06, 0})},
      {"4D44454E 000000 72656D6F74652E747874", cat(mx0, {0x06, '1'})},
      {"4D444557 31 00 0500 0000 68656C6C6F", cat(mx0, {0x06, '1', 5, 0})},
      {"4D444543 31", cat(mx0, {0x06, 0})},
      {"4D44454F 72 00 72656D6F74652E747874", cat(mx0, {0x06, '1'})},
      {"4D444552 31 00 1000", cat(mx0, cat({0x06, '1', 5, 0}, text("hello")))},
      {"4D444543 31", cat(mx0, {0x06, 0})},
  };
  for (const auto& step : file_steps)
    EXPECT_EQ(ask(step.record), step.answer) << step.record << "\n" << service->Log();
  EXPECT_EQ(ReadFileText(root / "/media/mmcblk0p1/remote.txt"), "hello");

  fs::remove(root / "/media/mmcblk0p1/jpos.key");
  EXPECT_EQ(ask("4D445A53"), cat(mx0, {0x15}));

  // The restart button's code: the service centre ends with 88.
  EXPECT_EQ(ask("4D445A4B 0301"), cat(mx0, {0x06}));
  EXPECT_EQ(service->Wait(90000), 88) << service->Log();
}

// The service program's drives: the SD card (1), the second SD card (2) and any path (16)
// answer the drive query with the service program's VFAT version 17, their own number as
// status and the local version 22, and keep a file where the register's storage looks; the
// journal-memory module (8) cannot be chosen, even with one on a serial line (sim/ejmsim on
// /dev/ttyS2), which hears no request.
TEST_F(ServiceRemote, TheLocalDrivesServeFilesAndTheModuleIsNotChosen) {
  Program module(root, "ejmsim", std::vector<std::string>{"--device", "/dev/ttyS2"});
  ASSERT_TRUE(SimReady((root / "/sim/ejmsim-ttyS2.sock").string(), 10000)) << module.Log();
  const Bytes mx0 = text("MX0");
  const struct {
    std::uint8_t drive;
    const char* name;  // hex of the file's name
    const char* file;  // where it lands under the root
  } drives[] = {{1, "612E747874", "/media/mmcblk0p1/a.txt"},
                {2, "612E747874", "/media/mmcblk1p1/a.txt"},
                {16, "2F7369632F612E747874", "/sic/a.txt"}};
  for (const auto& d : drives) {
    SCOPED_TRACE(static_cast<int>(d.drive));
    fs::create_directories((root / d.file).parent_path());
    char drive[4];
    std::snprintf(drive, sizeof drive, "%02X", d.drive);
    EXPECT_EQ(ask(std::string("4D444449 ") + drive), cat(mx0, {0x06, 17, d.drive, 22}))
        << service->Log();
    ASSERT_EQ(ask(std::string("4D444448 ") + drive), cat(mx0, {0x06, 0})) << service->Log();
    EXPECT_EQ(ask(std::string("4D44454E 000000 ") + d.name), cat(mx0, {0x06, '1'}));
    EXPECT_EQ(ask("4D444557 31 00 0200 0000 6F6B"), cat(mx0, {0x06, '1', 2, 0}));
    EXPECT_EQ(ask("4D444543 31"), cat(mx0, {0x06, 0}));
    EXPECT_EQ(ReadFileText(root / d.file), "ok");
  }
  EXPECT_EQ(ask("4D444449 08"), cat(mx0, {0x15, 47})) << service->Log();
  EXPECT_EQ(ask("4D444448 08"), cat(mx0, {0x15, 36})) << service->Log();
  EXPECT_EQ(ReadFileText(root / "/sim/ejmsim-ttyS2.txt").find("< "), std::string::npos)
      << "no request reached the module";
}

TEST_F(ServiceRemote, TheClockIsSetOnTheTerminalAndTheBoard) {
  // 15 June 2014 12:30:00.
  EXPECT_EQ(ask("4D445954 00 1E 0C 0F 06 0E 14 00"), text("MX0\x06")) << service->Log();
  EXPECT_TRUE(TextHas(BoardState()["clock"], "2014-06-15 12:3")) << BoardState()["clock"];
  const Bytes now = ask("4D445943");
  ASSERT_EQ(now.size(), 12u) << service->Log();
  EXPECT_EQ(Bytes(now.begin() + 7, now.begin() + 11), (Bytes{0x0F, 0x06, 0x0E, 0x14}));
  // A day that does not exist sets nothing.
  EXPECT_EQ(ask("4D445954 00 1E 0C 1F 02 0E 14 00"), text("MX0\x15"));
}

}  // namespace
