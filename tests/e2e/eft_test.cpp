// Card tenders in the running register: tender 2 made a card tender (status bit 6), keyed on
// the PC link's remote keyboard (sim/pcpeer on the USB device port), with a payment terminal
// on serial port 1 (a pseudo-terminal the test holds) and the operator display on serial
// port 3, where the register's prompts and errors can be read. A terminal whose driver is not
// there refuses the payment with error 6 and books nothing, the sale staying open for cash;
// with no terminal port the card tender is approved and ends the sale.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/board_client.h"
#include "sim/lib/pty.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"

namespace {

using Bytes = std::vector<u8>;
using Lines = std::vector<std::string>;

constexpr unsigned CLEAR = 1, DEPT_1 = 5001, CASH = 701, CARD = 702;
constexpr u8 NO_DRIVER = 31, TERMINAL_PORT = 1, DISPLAY_ON_PORT_3 = 13;
// The factory tender file in the data memory: 39-byte records at 20902, the status word at
// 18, the totals at 23 (flag, a counter of 2 digit bytes, an amount of 4).
constexpr u32 TENDER_BASE = 20902, TENDER_SIZE = 39;
constexpr u16 CARD_STATUS = 0x0041;  // a terminal tender opening drawer 1

u32 tender_at(int n, u32 field) {
  return TENDER_BASE + TENDER_SIZE * static_cast<u32>(n - 1) + field;
}
// A first-period block of counter and amount as stored (see tender_test.cpp).
Bytes block(u8 flags, u8 counter, u32 amount) {
  Bytes b = {flags, static_cast<u8>(counter / 10 << 4 | counter % 10), 0};
  for (int i = 0; i < 4; ++i, amount /= 100)
    b.push_back(static_cast<u8>(amount % 100 / 10 << 4 | amount % 10));
  return b;
}

class CardTender : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = std::make_unique<PcRegister>(root_, "/dev/ttyGS0");
    r_->SellingSettings();
    r_->SetParam(P_EFT_TYPE, NO_DRIVER);
    r_->SetParam(P_SERIAL_KEYBOARD, DISPLAY_ON_PORT_3);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    PatchFile(root_.sd() / "jpos.d00", tender_at(2, 18), {CARD_STATUS & 0xFF, CARD_STATUS >> 8});
    terminal_ = OpenSimPty("/dev/ttyS0");
    display_ = OpenSimPty("/dev/ttyS2");
    ASSERT_GE(terminal_.master, 0);
    ASSERT_GE(display_.master, 0);
  }
  void TearDown() override {
    r_.reset();
    CloseSimPty(terminal_);
    CloseSimPty(display_);
  }
  void Start() { ASSERT_TRUE(r_->Start()) << r_->Log(); }
  int Keys(std::initializer_list<unsigned> codes) { return r_->Keys(codes); }
  Bytes Live(u32 at, u16 n) {
    const Bytes a = r_->Answer("block R " + std::to_string(at) + " " + std::to_string(n));
    return a.size() == 8u + n ? Bytes(a.begin() + 8, a.end()) : Bytes{};
  }
  // What the operator display received so far (all of it, kept across calls).
  const std::string& Shown() {
    DrainPty(display_.master, shown_);
    return shown_;
  }
  bool WaitShown(const std::string& text) {
    return WaitFor([&] { return Shown().find(text) != std::string::npos; }, 90000);
  }
  static std::string Drawer1Opened() { return BoardState()["drawer1_opened"]; }

  TempRoot root_;
  std::unique_ptr<PcRegister> r_;
  SimPty terminal_, display_;
  std::string shown_;
};

// P96 31 (a terminal type that no driver serves) on port 1: the card tender shows
// "Waiting   for EFT" and is refused with error 6 (the remote keyboard's answer); no drawer opens
// and tender 2 books nothing. The sale is still open: cash ends it with its ticket, and tender 1
// takes it.
TEST_F(CardTender, AMissingDriverRefusesAndTheSaleStaysOpen) {
  r_->SetParam(P_EFT_PORT, TERMINAL_PORT);
  Start();
  ASSERT_EQ(Keys({'3', '0', '3', DEPT_1}), 0) << r_->Log();
  EXPECT_EQ(Keys({CARD}), 6) << r_->Log();
  EXPECT_TRUE(WaitShown("Waiting   for EFT")) << Shown();
  EXPECT_EQ(Live(tender_at(2, 23), 7), Bytes(7, 0));
  EXPECT_EQ(Drawer1Opened(), "0");

  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("Tender 1         3,03")) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  EXPECT_EQ(Live(tender_at(1, 23), 7), block(0x10, 1, 303));
  EXPECT_EQ(Live(tender_at(2, 23), 7), Bytes(7, 0));
  EXPECT_TRUE(WaitFor([] { return Drawer1Opened() == "1"; }, 90000)) << Drawer1Opened();
}

// With no terminal port (P97 0) the card tender is approved as it is and ends the sale.
TEST_F(CardTender, NoTerminalPortApprovesThePayment) {
  r_->SetParam(P_EFT_PORT, 0);
  Start();
  ASSERT_EQ(Keys({'3', '0', '3', DEPT_1, CARD}), 0) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("Tender 2         3,03")) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  EXPECT_EQ(Live(tender_at(2, 23), 7), block(0x10, 1, 303));
  EXPECT_TRUE(WaitFor([] { return Drawer1Opened() == "1"; }, 90000)) << Drawer1Opened();
}

}  // namespace
