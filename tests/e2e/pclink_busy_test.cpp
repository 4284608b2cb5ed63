// The PC link while the register is busy with a long job that a PC started: the real jpos
// with the board simulator, one sim/pcpeer on serial port 1 (the factory PC-link port) whose
// remote keyboard runs the PLU report, and a second one on the USB device port, plugged in
// after the register started.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <string>
#include <vector>

#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

constexpr const char* USB = "/dev/ttyGS0";
constexpr unsigned REPORT = 14, CASH = 701, LOCK_CODE_X = 252, FIRST_PLU_KEY = 10001;
constexpr unsigned PLUS = 100;  // the factory PLU file
constexpr int WAIT_MS = 90000;

std::string UsbRequest(const std::string& request) {
  return PcPeerControl(request, PC_PEER_TIMEOUT_MS, USB);
}

// While a PLU report typed on port 1's remote keyboard waits for the printer (it prints more
// lines than the spooler holds, and the board is paused), the PC that typed it gets the
// keep-alive and the PC on the USB device port is answered; a record of that PC that would
// change something waits for the report, with the keep-alive meanwhile, and is served after
// it. The report then ends and is answered.
TEST(PcLinkBusy, TheOtherPortIsServedDuringAReportStartedRemotely) {
  TempRoot root;
  PcRegister r(root);
  r.SellingSettings();
  ASSERT_TRUE(r.Start()) << r.Log();
  // Every PLU sold once.
  for (unsigned first = 0; first < PLUS; first += 50) {
    std::string keys = "keys";
    for (unsigned n = first; n < first + 50; ++n) keys += " " + std::to_string(FIRST_PLU_KEY + n);
    ASSERT_EQ(r.Request(keys), "answer 06 00") << r.Log();
  }
  ASSERT_EQ(r.Keys({CASH}), 0) << r.Log();
  ASSERT_EQ(r.Keys({LOCK_CODE_X}), 0) << r.Log();

  // The USB device port appears now; the register finds it.
  Program usb(root, "pcpeer", {"--device", USB});
  ASSERT_TRUE(PcPeerReady(WAIT_MS, USB)) << usb.Log();
  ASSERT_EQ(PcAnswer(UsbRequest("command V")).size(), 9u) << r.Log() << usb.Log();

  // The board stops taking print lines: the report fills the spooler and waits for room
  // (a paused board is waited for, up to 30 s, and loses nothing).
  r.SignalBoard(SIGSTOP);
  const std::string syns = r.PeerState()["syns"];
  auto report = std::async(std::launch::async, [&] { return r.Request("keys 52 14"); });
  // Its PC hears the keep-alive meanwhile.
  ASSERT_TRUE(WaitFor([&] { return r.PeerState()["syns"] != syns; }, WAIT_MS)) << r.Log();
  const std::vector<u8> size = PcAnswer(UsbRequest("command V"));
  ASSERT_EQ(size.size(), 9u) << r.Log();
  EXPECT_EQ(size[0], 'C');
  EXPECT_EQ(size[1], 'V');
  // A remote key from the USB port must wait for the report: its PC hears the keep-alive.
  auto key = std::async(std::launch::async, [&] { return UsbRequest("keys 1"); });
  EXPECT_TRUE(WaitFor([&] { return PcPeerState(USB)["syns"] != "0"; }, WAIT_MS)) << r.Log();
  EXPECT_EQ(r.PeerState()["busy"], "1");  // the report has not been answered yet

  r.SignalBoard(SIGCONT);
  EXPECT_EQ(report.get(), "answer 06 00") << r.Log();
  EXPECT_EQ(key.get(), "answer 06 00") << r.Log();
  EXPECT_TRUE(r.WaitPrinted("PLU100")) << r.Log();
  EXPECT_EQ(r.Stop(), 0) << r.Log();
}

}  // namespace
