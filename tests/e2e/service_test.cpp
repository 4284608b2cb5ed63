// The service program run for real with the board simulator: "-st" sets the board's clock and
// the terminal's, which the register started next prints; on mainboard 8 (known by its host
// name) the board's link carries CRC-32 frames. (Every option with its exit code, "-sh" and a
// clock argument that is no time among them: service_options_test.cpp.)
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "app/core/am.h"
#include "app/core/params.h"
#include "sim/lib/board_client.h"
#include "sim/lib/control.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

namespace fs = std::filesystem;

// The first start of a fresh root creates the register's memory files and ends.
void cold_start(const TempRoot& root) {
  Program jpos(root, "jpos");
  ASSERT_EQ(jpos.Wait(90000), 0) << jpos.Log();
}

// The register's power-up lines print the date and time the register has.
const std::regex june_15_2014_12_30(R"(15-[ 0]6-2014 12:3\d)");
// The board's clock after "-st" set it to 12:30:00: that minute, or the next on a slow machine.
const std::regex board_at_12_30(R"(2014-06-15 12:3[01]:\d\d)");

TEST(ServiceProgram, SetClockOnTheBoardAndForTheRegister) {
  UtcTimeZone utc;  // the same zone for every program started here
  TempRoot root;
  Program board(root, "boardsim");
  ASSERT_TRUE(BoardReady(90000)) << board.Log();
  {
    Program service(root, "dv_service", {"-st", "00301215061420"});
    ASSERT_EQ(service.Wait(90000), 0) << service.Log();
    EXPECT_NE(service.Log().find("set subcon and Linux-time with new value"), std::string::npos)
        << service.Log();
  }
  EXPECT_TRUE(std::regex_match(BoardState()["clock"], board_at_12_30)) << BoardState()["clock"];
  EXPECT_NE(ReadFileText(root / "/sim/board.log").find("YT 8 001E0C"), std::string::npos);

  cold_start(root);
  // The journal is the board's printer (P13 type 1, P14 port 0).
  PatchFile(root.sd() / "jpos.jap", AM_SysParam.offset + 13 - 1, {1, 0});
  Program jpos(root, "jpos");
  const fs::path printed = root / "/sim/printer.txt";
  EXPECT_TRUE(
      WaitFor([&] { return std::regex_search(ReadFileText(printed), june_15_2014_12_30); }, 90000))
      << "printed: " << ReadFileText(printed) << "\n"
      << jpos.Log();
  jpos.Signal(SIGTERM);
  EXPECT_EQ(jpos.Wait(90000), 0) << jpos.Log();
}

TEST(ServiceProgram, OnMainboard8TheBoardIsReachedWithCrc32Frames) {
  UtcTimeZone utc;
  TempRoot root;
  WriteFileText(root / "/proc/sys/kernel/hostname", "am335x-evm\n");
  {
    Program board(root, "boardsim", {"--check", "crc32"});
    ASSERT_TRUE(BoardReady(90000)) << board.Log();
    Program service(root, "dv_service", {"-st", "00301215061420"});
    ASSERT_EQ(service.Wait(90000), 0) << service.Log();
    EXPECT_NE(service.Log().find("Subcon found on ttyACM0"), std::string::npos) << service.Log();
    EXPECT_TRUE(std::regex_match(BoardState()["clock"], board_at_12_30)) << BoardState()["clock"];
    EXPECT_EQ(BoardControl("quit"), "ok");
    EXPECT_EQ(board.Wait(90000), 0);
  }
  // The register, without a board now, has the time all the same: its journal on a serial
  // printer at port 1 (P13 type 5, P14 port 1) prints it.
  cold_start(root);
  PatchFile(root.sd() / "jpos.jap", AM_SysParam.offset + 13 - 1, {5, 1});
  Program printer(root, "serialprinter");
  ASSERT_TRUE(SimReady(SerialPrinterSocket("/dev/ttyS0"), 10000)) << printer.Log();
  Program jpos(root, "jpos");
  const std::string transcript = SerialPrinterTranscript("/dev/ttyS0");
  EXPECT_TRUE(WaitFor(
      [&] { return std::regex_search(ReadFileText(transcript), june_15_2014_12_30); }, 10000))
      << "printed: " << ReadFileText(transcript) << "\n"
      << jpos.Log();
  jpos.Signal(SIGTERM);
  EXPECT_EQ(jpos.Wait(90000), 0) << jpos.Log();
}

}  // namespace
