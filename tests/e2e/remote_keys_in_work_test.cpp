// Keys of the PC link's remote keyboard that arrive while the register is inside another key's
// work, served by one of that work's waits: the sale that the waiting key closes is not
// finished, so the keys are answered "busy" at once and do nothing; once the wait is over and
// the register is back in its main loop, the same keys are accepted.
//
// The wait: the cash key, pressed on the serial keyboard on port 2, closes a sale whose item
// goes to kitchen printer 1 (a serial printer on port 3), which is off line; the register
// shows "KP Paper  Error" on its screen, buzzes and waits for it, serving the background round
// (and so the PC link) meanwhile. The test waits for that text on the screen: a buzz does not
// tell the wait, as every key of the keyboard sounds its key tone.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/datamem.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "sim/lib/control.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

constexpr unsigned DEPT_1 = 5001, CASH = 701;
const char* const KITCHEN = "/dev/ttyS2";  // serial port 3
constexpr u8 KITCHEN_PORT = 3, SERIAL_PRINTER_TYPE = 12;
constexpr int WAIT_MS = 90000, SCREEN_W = 1024, SCREEN_H = 768;

class RemoteKeysInWork : public PcSaleRun {
 protected:
  void SetUp() override {
    PcSaleRun::SetUp();
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    r_->SetParam(P_KITCHEN_TYPE, SERIAL_PRINTER_TYPE);
    r_->SetParam(P_KITCHEN_PORT, KITCHEN_PORT);
    // Department 1's items go to kitchen printer 1.
    LoadSavedMemories(root_);
    WM_DeptNo.set(1);
    ASSERT_NE(ReadDept(), 0);
    WM_DeptFlags.set(0x01);
    ASSERT_NE(WriteDept(), 0);
    std::ofstream(root_.sd() / "jpos.d00", std::ios::binary)
        .write(reinterpret_cast<const char*>(MemPtr), DATA_MEM_SIZE);
    DataMemoryFree();
    keys_ = std::make_unique<SerialKeys>(root_, std::vector<u16>{DEPT_1, CASH});
    kitchen_ =
        std::make_unique<Program>(root_, "serialprinter", std::vector<std::string>{"--device", KITCHEN});
    ASSERT_TRUE(SimReady(SerialPrinterSocket(KITCHEN), WAIT_MS)) << kitchen_->Log();
    ASSERT_TRUE(r_->Start()) << r_->Log();
  }
  void TearDown() override {
    PcSaleRun::TearDown();
    kitchen_.reset();
    keys_.reset();
  }
  // Whether the register is inside its wait for the kitchen printer: its screen shows the
  // operator's "KP Paper  Error".
  bool InPrinterWait() {
    return WaitFor(
        [&] {
          const auto shot = FbShot(root_, SCREEN_W, SCREEN_H, WAIT_MS);
          return !shot.empty() && (FindText(shot, SCREEN_W, "KP Paper  Error").x >= 0 ||
                                   FindText(shot, SCREEN_W, "KP Paper  Error", 2, 2).x >= 0);
        },
        WAIT_MS);
  }
  std::unique_ptr<SerialKeys> keys_;
  std::unique_ptr<Program> kitchen_;
};

// A sale of 1,00 on department 1 is closed with the cash key of the serial keyboard while the
// kitchen printer is off line. During the register's wait for the printer, the PC's whole sale
// of 2,00 is refused busy (it would have been booked inside the first sale's closing). With
// the printer back the first sale ends alone; the PC's record, sent again, is then accepted.
TEST_F(RemoteKeysInWork, AreRefusedBusyDuringAPrinterWaitAndAcceptedAfterIt) {
  const std::vector<unsigned> pc_sale{'2', '0', '0', DEPT_1, CASH};
  const std::size_t mark = r_->Printed().size();
  ASSERT_EQ(SerialPrinterControl(KITCHEN, "online off"), "ok");
  keys_->Keys("100", {DEPT_1, CASH});
  ASSERT_TRUE(InPrinterWait()) << r_->Log();

  EXPECT_EQ(r_->KeysOnce(pc_sale), ERR_SYSTEM_BUSY) << r_->Log();
  EXPECT_EQ(r_->KeysOnce({CASH}), ERR_SYSTEM_BUSY) << r_->Log();

  // The register is back in its main loop once the sale's work is over: from then on the
  // record is accepted (each refusal before that did nothing).
  ASSERT_EQ(SerialPrinterControl(KITCHEN, "online on"), "ok");
  int status = ERR_SYSTEM_BUSY;
  ASSERT_TRUE(WaitFor(
      [&] {
        status = r_->KeysOnce(pc_sale);
        return status != ERR_SYSTEM_BUSY;
      },
      WAIT_MS))
      << r_->Log();
  ASSERT_EQ(status, 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000002")) << r_->Log();

  const std::vector<std::string> printed = r_->PrintedSince(mark);
  const std::vector<std::string> first = LinesBefore(printed, "#000001");
  EXPECT_GT(CountLinesWith(first, "1,00"), 0u) << ::testing::PrintToString(printed);
  EXPECT_EQ(CountLinesWith(first, "2,00"), 0u) << ::testing::PrintToString(printed);
  EXPECT_GT(CountLinesWith(printed, "2,00"), 0u) << ::testing::PrintToString(printed);
  EXPECT_EQ(CountLinesWith(printed, "#000003"), 0u) << ::testing::PrintToString(printed);
}

}  // namespace
