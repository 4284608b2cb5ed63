// Card payments on a terminal of the German ECR protocol in the running register: sim/zvtsim
// as the terminal, tender 2 a card tender (status bit 6) keyed on the PC link's remote
// keyboard (sim/pcpeer on the USB device port). The frames the terminal received are read
// from its state, the receipt from the board's printer, error text 52 and the parameters
// through the PC link.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_eft.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/control.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned DEPT_1 = 5001, CASH = 701, CARD = 702;
constexpr u8 EURO_TERMINAL_PRINTS = 1, EURO_REGISTER_PRINTS = 5, TERMINAL_PORT = 2;
constexpr const char* TERMINAL = "/dev/ttyS1";
constexpr int TIMEOUT_MS = 90000;
// The factory tender file in the data memory: 39-byte records at 20902, the status at 18.
constexpr u32 TENDER_BASE = 20902, TENDER_SIZE = 39;
constexpr u16 CARD_STATUS = 0x0041;  // a terminal tender opening drawer 1

std::vector<std::string> fields(const std::string& record) {
  std::vector<std::string> out;
  std::istringstream in(record);
  for (std::string f; std::getline(in, f, ';');) out.push_back(f);
  return out;
}

class ZvtTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = std::make_unique<PcRegister>(root_, "/dev/ttyGS0");
    r_->PatchAm(AM_ClerkCount.offset, {0, 0});
    r_->PatchAm(AM_SalPerCount.offset, {0, 0});
    r_->PatchAm(AM_ZvtPassword.offset, {0x56, 0x34, 0x12, 0x00});
    r_->SetParam(P_RECEIPT_TYPE, 1);
    r_->SetParam(P_RECEIPT_PORT, 0);
    r_->SetParam(P_EFT_TYPE, EURO_TERMINAL_PRINTS);
    r_->SetParam(P_EFT_PORT, TERMINAL_PORT);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    PatchFile(root_.sd() / "jpos.d00", TENDER_BASE + TENDER_SIZE + 18,
              {CARD_STATUS & 0xFF, CARD_STATUS >> 8});
  }
  void Start() {
    terminal_ = std::make_unique<Program>(root_, "zvtsim");
    ASSERT_TRUE(SimReady(Socket(), TIMEOUT_MS)) << terminal_->Log();
    ASSERT_TRUE(r_->Start()) << r_->Log();
    start_ = PrintedLines(root_).size();
  }
  std::string Socket() const { return (root_.path() / "sim/zvtsim-ttyS1.sock").string(); }
  std::string Terminal(const std::string& command) { return SimControl(Socket(), command); }
  std::map<std::string, std::string> TerminalState() { return SimStateLines(Terminal("state")); }
  int Keys(std::initializer_list<unsigned> codes) { return r_->Keys(codes); }
  // The receipt lines printed since the start.
  Lines Printed() const {
    const Lines all = PrintedLines(root_);
    return Lines(all.begin() + static_cast<long>(std::min(start_, all.size())), all.end());
  }
  std::string ErrorText52() {
    const std::vector<std::string> t = PcTexts(r_->Request("download 19 52 52"));
    return t.size() == 1 ? t[0] : "";
  }
  // Parameter n (1-32) as the PC link reads it.
  std::string Parameter(int n) {
    const std::vector<std::string> t = PcTexts(r_->Request("download 16 1 1"));
    if (t.size() != 1) return "";
    const std::vector<std::string> f = fields(t[0]);
    return static_cast<std::size_t>(n + 1) < f.size() ? f[static_cast<std::size_t>(n + 1)] : "";
  }

  TempRoot root_;
  std::unique_ptr<PcRegister> r_;
  std::unique_ptr<Program> terminal_;
  std::size_t start_ = 0;
};

// A sale of 12,50 paid on the terminal: the payment 06 01 with the amount and the euro, the
// tender line printed and the sale ended. The terminal prints its own receipt (type 1):
// none of its lines on the register's printer.
TEST_F(ZvtTerminal, ApprovedPaymentEndsTheSale) {
  Start();
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << r_->Log();
  ASSERT_EQ(Keys({CARD}), 0) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("Tender 2        12,50")) << r_->Log();
  const auto s = TerminalState();
  EXPECT_EQ(s.at("last"), "06 01 0A 04 00 00 00 00 12 50 49 09 78");
  EXPECT_EQ(s.at("amount"), "000000001250");
  EXPECT_EQ(s.at("config"), "18");
  EXPECT_EQ(s.at("password"), "12 34 56");
  EXPECT_EQ(s.at("field19"), "none");
  EXPECT_EQ(s.at("naks_in"), "0");
  const Lines p = Printed();
  EXPECT_TRUE(std::none_of(p.begin(), p.end(), [](const std::string& l) {
    return l.find("CARD PAYMENT") != std::string::npos;
  }));
  EXPECT_TRUE(ErrorText52().find("\"000") != std::string::npos) << ErrorText52();
}

// A declined payment: error 6, the terminal's code over error text 52, the sale still open;
// cash ends it.
TEST_F(ZvtTerminal, DeclinedPaymentLeavesTheSaleOpen) {
  Start();
  ASSERT_EQ(Terminal("decline 5"), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << r_->Log();
  EXPECT_EQ(Keys({CARD}), 6) << r_->Log();
  EXPECT_TRUE(ErrorText52().find("\"005") != std::string::npos) << ErrorText52() << r_->Log();
  ASSERT_EQ(Keys({1}), 0);  // clear
  ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("Tender 1        12,50")) << r_->Log();
}

// The register prints the terminal's receipt (type 5, register 1 with its receipt printer
// at port 10): the lines in the order sent, the wide line in its style, the long line
// wrapped once, the block's lines, the cut after the line of attribute 129; P10 is 10 again
// afterwards, approved or declined.
TEST_F(ZvtTerminal, TheRegisterPrintsTheTerminalsReceipt) {
  r_->SetParam(P_EFT_TYPE, EURO_REGISTER_PRINTS);
  r_->SetParam(P_REGISTER, 1);
  r_->SetParam(P_RECEIPT_PORT, 10);
  Start();
  for (const int decline : {0, 5}) {
    SCOPED_TRACE(decline);
    const std::size_t before = Printed().size();
    ASSERT_EQ(Terminal(decline == 0 ? "approve" : "decline 5"), "ok");
    ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << r_->Log();
    ASSERT_EQ(Keys({CARD}), decline == 0 ? 0 : 6) << r_->Log();
    EXPECT_EQ(TerminalState().at("config"), "9E");
    ASSERT_TRUE(WaitFor(
        [&] {
          const Lines all = Printed();
          return std::any_of(
              all.begin() + static_cast<long>(before), all.end(),
              [](const std::string& l) { return l.find("J<01>") != std::string::npos; });
        },
        TIMEOUT_MS))
        << r_->Log();
    const Lines all = Printed();
    const auto first =
        std::find(all.begin() + static_cast<long>(before), all.end(), "<04>CARD PAYMENT");
    ASSERT_NE(first, all.end());
    // Checked by eye against the lines zvtsim sends: <04> the normal style, <05> the wide
    // one; the printer's 42 characters on the first payment, the terminal's 24 afterwards.
    const Lines expected = decline == 0 ? Lines{"<04>CARD PAYMENT",
                                                "<05>EUR 12,50",
                                                "<04>TERMINAL 00012345 TRACE 000123 RECEIPT 471",
                                                "<04>1 CARD 0042",
                                                "<04>APPROVED",
                                                "<05>BLOCK WIDE",
                                                "<04>BLOCK NORMAL",
                                                "<04>THANK YOU"}
                                        : Lines{"<04>CARD PAYMENT",
                                                "<05>EUR 12,50",
                                                "<04>TERMINAL 00012345 TRACE ",
                                                "<04>000123 RECEIPT 4711 CARD",
                                                "<04>DECLINED",
                                                "<05>BLOCK WIDE",
                                                "<04>BLOCK NORMAL",
                                                "<04>THANK YOU"};
    ASSERT_GE(all.end() - first, static_cast<long>(expected.size() + 3));
    EXPECT_EQ(Lines(first, first + static_cast<long>(expected.size())), expected);
    // The cut follows the line of attribute 129 (its feed first).
    const auto after = first + static_cast<long>(expected.size());
    EXPECT_TRUE(std::any_of(after, after + 3, [](const std::string& l) {
      return l.find("<1F><1C>J<01>") != std::string::npos;
    }));
    EXPECT_EQ(Parameter(10), "10");
    if (decline != 0) {
      ASSERT_EQ(Keys({1}), 0);
      ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
    }
  }
}

}  // namespace

namespace {

// Recovery on the line: a frame of the terminal with a wrong check value is refused with
// NAK and sent again; a frame of the register refused by the terminal is sent again; the
// payment is approved either way.
TEST_F(ZvtTerminal, RepeatedFramesStillApprove) {
  Start();
  for (const std::string command : {"badcrc 1", "nak 1"}) {
    SCOPED_TRACE(command);
    const auto before = TerminalState();
    ASSERT_EQ(Terminal(command), "ok");
    ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << r_->Log();
    ASSERT_EQ(Keys({CARD}), 0) << r_->Log();
    const auto s = TerminalState();
    if (command == "badcrc 1") {
      EXPECT_EQ(std::stoi(s.at("naks_in")), std::stoi(before.at("naks_in")) + 1);
    } else {
      EXPECT_EQ(std::stoi(s.at("naks_out")), std::stoi(before.at("naks_out")) + 1);
    }
    EXPECT_EQ(s.at("last"), "06 01 0A 04 00 00 00 00 12 50 49 09 78");
  }
  EXPECT_TRUE(WaitFor(
      [&] {
        const Lines p = Printed();
        return std::count_if(p.begin(), p.end(), [](const std::string& l) {
                 return l.find("Tender 2        12,50") != std::string::npos;
               }) == 2;
      },
      TIMEOUT_MS));
}

// A terminal that answers nothing: the payment fails with code 256 after its tries while
// the PC link is still served, and the sale stays open for cash. The keys come from a serial
// keyboard on port 2, the terminal is on port 3.
TEST_F(ZvtTerminal, SilentTerminalKeepsThePcLinkServed) {
  constexpr const char* TERMINAL_3 = "/dev/ttyS2";
  r_->SetParam(P_EFT_PORT, 3);
  SerialKeys keys(root_, {DEPT_1, CARD, CASH});
  terminal_ =
      std::make_unique<Program>(root_, "zvtsim", std::vector<std::string>{"--device", TERMINAL_3});
  const std::string socket = (root_.path() / "sim/zvtsim-ttyS2.sock").string();
  ASSERT_TRUE(SimReady(socket, TIMEOUT_MS)) << terminal_->Log();
  ASSERT_EQ(SimControl(socket, "silent"), "ok");
  ASSERT_TRUE(r_->Start()) << r_->Log();
  keys.Keys("1250", {DEPT_1});
  ASSERT_TRUE(r_->WaitPrinted("Dept   1")) << r_->Log();
  keys.Keys("", {CARD});
  ASSERT_TRUE(WaitFor(
      [&] { return SimStateLines(SimControl(socket, "state"))["frames_in"] != "0"; }, TIMEOUT_MS));
  // The registration is sent three times, 5 s apart: the PC's request is answered meanwhile.
  EXPECT_EQ(r_->Answer("block R 20902 4").size(), 12u) << r_->Log();
  EXPECT_LT(std::stoi(SimStateLines(SimControl(socket, "state"))["frames_in"]), 3);
  ASSERT_TRUE(WaitFor([&] { return ErrorText52().find("\"256") != std::string::npos; }, 40000))
      << ErrorText52();
  keys.Keys("", {1});
  keys.Keys("", {CASH});
  EXPECT_TRUE(r_->WaitPrinted("Tender 1        12,50")) << r_->Log();
}

}  // namespace
