// Card payments on the Danish terminals in the running register: sim/eftsim as the terminal
// (dk71, the packet protocol that leads the dialogue; dk72, the field protocol), tender 2 a
// card tender in Danish kroner, keyed on the PC link's remote keyboard (sim/pcpeer on the
// USB device port) or on a serial keyboard where a key must come during a payment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "sim/lib/control.h"
#include "tests/support/eft_terminal.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

constexpr unsigned DEPT_1 = 5001, CASH = 701, CARD = 702, CLEAR = 1, REPORT_1 = 1701;
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_X = 252, LOCK_CODE_Z = 253;

class DanishTerminal : public EftTerminalTest {
 protected:
  // The register with terminal type `type` on port `port` (2: /dev/ttyS1, 3: /dev/ttyS2),
  // in Danish kroner.
  void Setup(u8 type, u8 port = 2) {
    EftTerminalTest::Setup(type == 71 ? "dk71" : "dk72", type, port);
    r_->SetParam(P_CURR_SYMBOL, 'D');
    r_->SetParam(P_CURR_SYMBOL + 1, 'K');
    r_->SetParam(P_CURR_SYMBOL + 2, 'K');
  }
};

// Both protocols, one table: approved ends the sale (71: the terminal's lines as a ticket of
// their own); declined leaves it open for cash; a terminal response with a bad check is not
// acknowledged, comes again and approves on 71, while on 72 an answer with a wrong check ends
// the payment; a silent 72 gives 51 (no ACK to its ENQ).
struct PaymentCase {
  const char* name;
  u8 type;
  const char* command;
  int error;
};
// What a failure and the test list show of a case.
void PrintTo(const PaymentCase& c, std::ostream* os) { *os << c.name; }

class DanishPayments : public DanishTerminal, public ::testing::WithParamInterface<PaymentCase> {};

TEST_P(DanishPayments, SaleEndsOrStaysOpen) {
  const PaymentCase& c = GetParam();
  Setup(c.type);
  Start();
  ASSERT_EQ(Terminal(c.command), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), c.error) << Log();
  if (c.error != 0) {
    EXPECT_EQ(CountPrinted("Tender 2"), 0);
    ASSERT_EQ(Keys({CLEAR}), 0);
    ASSERT_EQ(Keys({CASH}), 0) << Log();
    EXPECT_TRUE(r_->WaitPrinted("Tender 1     DKK12,50")) << Log();
    return;
  }
  EXPECT_TRUE(r_->WaitPrinted("Tender 2     DKK12,50")) << Log();
  const auto s = TerminalState();
  if (c.type == 71) {
    EXPECT_EQ(s.at("payment"), "00 05 00 03 44 4B 4B 00 01 32 00 04 44 44 44 44 00 04 31 32 35 30");
    EXPECT_TRUE(WaitFor([&] { return CountPrinted("DK CARD TERMINAL") == 1; }, TIMEOUT_MS))
        << Log();
    EXPECT_EQ(CountPrinted("APPROVED"), 1);
  } else {
    // Sale, the currency's number, "00", the amount.
    EXPECT_EQ(s.at("last"), "|1||208||00||1250|");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DanishPayments,
    ::testing::Values(PaymentCase{"Approved71", 71, "approve", 0},
                      PaymentCase{"Declined71", 71, "decline 5", ERR_EFT_NOT_ACCEPTED},
                      PaymentCase{"BadCheck71", 71, "badcheck 1", 0},
                      PaymentCase{"Approved72", 72, "approve", 0},
                      PaymentCase{"Declined72", 72, "decline 5", ERR_EFT_NOT_ACCEPTED},
                      PaymentCase{"BadCheck72", 72, "badcheck 1", ERR_EFT_COMM},
                      PaymentCase{"Silent72", 72, "silent", ERR_EFT_COMM}),
    [](const ::testing::TestParamInfo<PaymentCase>& p) { return p.param.name; });

// A silent 71: the payment ends with 52 after its sends and the wait for the response, while
// the PC link is still served; the sale stays open for cash. The keys come from a serial
// keyboard on port 2, the terminal is on port 3.
TEST_F(DanishTerminal, SilentPacketTerminalKeepsThePcLinkServed) {
  Setup(71, 3);
  SerialKeys keys(root_, {DEPT_1, CARD, CASH});
  ASSERT_EQ(Terminal("silent"), "ok");
  Start();
  keys.Keys("1250", {DEPT_1});
  ASSERT_TRUE(r_->WaitPrinted("Dept   1")) << Log();
  keys.Keys("", {CARD});
  ASSERT_TRUE(WaitFor([&] { return TerminalState()["frames_in"] != "0"; }, TIMEOUT_MS));
  EXPECT_EQ(r_->Answer("block R 20902 4").size(), 12u) << Log();
  // Keys typed while the payment waits are dropped when it ends: clear and cash are typed
  // again until the payment has given up (after its 4 sends and 10 s for the response) and
  // they end the sale.
  ASSERT_TRUE(WaitFor([&] { return TerminalState()["frames_in"] == "4"; }, TIMEOUT_MS));
  EXPECT_TRUE(CashWhenFree(keys, CASH, "Tender 1     DKK12,50")) << Log();
  EXPECT_EQ(CountPrinted("Tender 2"), 0);
}

// The number of times `code` stands in a space-separated list of codes.
long Count(const std::string& list, const std::string& code) {
  long n = 0;
  for (std::size_t at = list.find(code); at != std::string::npos; at = list.find(code, at + 1)) ++n;
  return n;
}

// Type 71 outside a payment: the card tender outside a sale sets the terminal up (the five
// settings, then 00 2B, 00 0D, 00 42); the idle register answers what the terminal sends
// unasked, 70 times so that the packet numbers of both sides run past 63 to 0, and a packet
// sent twice only once.
TEST_F(DanishTerminal, PacketTerminalSetUpAndPoll) {
  Setup(71);
  Start();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  auto s = TerminalState();
  EXPECT_EQ(s.at("codes"), "0012 0012 0012 0012 0012 002B 000D 0042");
  // Checked by eye: the printer of type 1 is 42 characters wide (2A).
  EXPECT_EQ(s.at("settings"), "SEND_CARD=00 AUTO_PAYMENT=00 REC_WIDTH=2A REC_MAX=0188 JOU_WIDTH=" +
                                  s.at("settings").substr(s.at("settings").rfind('=') + 1));
  constexpr long UNASKED = 70;
  for (long i = 0; i < UNASKED; ++i) {
    ASSERT_EQ(Terminal("unasked"), "ok");
    ASSERT_TRUE(
        WaitFor([&] { return Count(TerminalState()["answers"], "8051") == i + 1; }, TIMEOUT_MS))
        << i << Log();
  }
  ASSERT_EQ(Terminal("repeat"), "ok");
  ASSERT_EQ(Terminal("unasked"), "ok");
  ASSERT_TRUE(
      WaitFor([&] { return Count(TerminalState()["answers"], "8051") == UNASKED + 1; }, TIMEOUT_MS))
      << Log();
  // A sale paid afterwards proves the register went on; the repeated packet was answered once.
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_EQ(Count(TerminalState()["answers"], "8051"), UNASKED + 1);
  EXPECT_TRUE(r_->WaitPrinted("Tender 2     DKK12,50")) << Log();
}

// Type 71: a message of the terminal that comes while the register waits for the ACK of its
// own (in front of the ACK of the first setting) is kept and answered afterwards, once; the
// set-up goes on to its end.
TEST_F(DanishTerminal, PacketTerminalMessageWhileTheRegisterAwaitsItsAck) {
  Setup(71);
  Start();
  ASSERT_EQ(Terminal("before 00 51 00 00"), "ok");
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  ASSERT_TRUE(WaitState("codes", "0012 0012 0012 0012 0012 002B 000D 0042")) << Log();
  ASSERT_TRUE(WaitState("answers", "8051")) << Log();
  EXPECT_EQ(Count(TerminalState()["answers"], "8051"), 1);
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_TRUE(r_->WaitPrinted("Tender 2     DKK12,50")) << Log();
  EXPECT_EQ(Count(TerminalState()["answers"], "8051"), 1);
}

// Keys during a type-71 payment (a serial keyboard on port 2, the terminal on port 3): the
// terminal's special state 1024 answered by the clear key (00 09 00 01 01), then approved;
// the clear key while the terminal waits aborts (00 42), the terminal refuses: error 52 and
// the sale open for cash.
TEST_F(DanishTerminal, KeysDuringAPacketPayment) {
  Setup(71, 3);
  SerialKeys keys(root_, {DEPT_1, CARD, CASH});
  Start();
  ASSERT_EQ(Terminal("special 1024"), "ok");
  keys.Keys("1250", {DEPT_1});
  ASSERT_TRUE(r_->WaitPrinted("Dept   1")) << Log();
  keys.Keys("", {CARD});
  ASSERT_TRUE(WaitState("answers", "803E")) << Log();
  keys.Keys("", {CLEAR});
  EXPECT_TRUE(WaitState("special", "00 09 00 01 01")) << Log();
  EXPECT_TRUE(r_->WaitPrinted("Tender 2     DKK12,50")) << Log();

  ASSERT_EQ(Terminal("hold"), "ok");
  keys.Keys("1250", {DEPT_1});
  keys.Keys("", {CARD});
  ASSERT_TRUE(WaitFor([&] { return Count(TerminalState()["answers"], "8041") == 2; }, TIMEOUT_MS))
      << Log();
  keys.Keys("", {CLEAR});
  EXPECT_TRUE(WaitFor([&] { return Count(TerminalState()["codes"], "0042") == 1; }, TIMEOUT_MS))
      << TerminalState()["codes"];
  // The refusal's outcome (130) over error text 52; keys typed before the payment ended
  // would be dropped with it.
  ASSERT_TRUE(WaitFor([&] { return ErrorText52().find("\"130") != std::string::npos; }, TIMEOUT_MS))
      << ErrorText52() << Log();
  keys.Keys("", {CLEAR});
  keys.Keys("", {CASH});
  EXPECT_TRUE(r_->WaitPrinted("Tender 1     DKK12,50")) << Log();
}

// Bad input from a type-71 terminal while the register is idle: a print text whose inner
// length runs past its message, a display text likewise, a packet longer than 400 bytes
// (never acknowledged); the register keeps going and the next payment is approved.
TEST_F(DanishTerminal, PacketTerminalBoundsWhatItIsSent) {
  Setup(71);
  Start();
  ASSERT_EQ(Terminal("send 00 3F 00 08 00 00 FF FF 41 42 43 0A"), "ok");
  ASSERT_EQ(Terminal("send 00 41 01 00 41 42"), "ok");
  ASSERT_EQ(Terminal("send 00 40 FF FF 41 09 42"), "ok");
  std::string longer = "send 00 3F 01 CC 00 00 01 C8";
  for (int i = 0; i < 452; ++i) longer += " 41";
  ASSERT_EQ(Terminal(longer), "ok");
  ASSERT_TRUE(WaitState("answers", "8040")) << Log();
  const auto s = TerminalState();
  EXPECT_EQ(Count(s.at("answers"), "803F"), 1);
  EXPECT_EQ(Count(s.at("answers"), "8041"), 1);
  // The long packet goes out 4 times unacknowledged (3 good messages before it); then the
  // terminal gives it up.
  ASSERT_TRUE(WaitFor(
      [&] {
        auto t = TerminalState();
        return t["frames_out"] == "7" && t["queued"] == "0";
      },
      TIMEOUT_MS))
      << Log();
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_TRUE(r_->WaitPrinted("Tender 2     DKK12,50")) << Log();
}

// Type 72: an answer '3' shows the paper end and the next '0' approves.
TEST_F(DanishTerminal, FieldTerminalPaperEnd) {
  Setup(72);
  Start();
  ASSERT_EQ(Terminal("paperend"), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_TRUE(r_->WaitPrinted("Tender 2     DKK12,50")) << Log();
  EXPECT_EQ(TerminalState().at("frames_out"), "2");
}

// Type 71: the Z of user report 1 (the designated closing report, P96 0) ends the terminal's
// day with 00 0E once the report is cleared; its X does not.
TEST_F(DanishTerminal, PacketTerminalClosesTheDayAtTheZ) {
  Setup(71);
  Start();
  for (const char* u : {"upload 1700;1;0;\"Daily\";;;6;;0;0;1;", "upload 1700;1;1;;0;3;0;0;0;0;0;"})
    ASSERT_EQ(r_->Answer(u), (std::vector<u8>{0x06, 0x00})) << u << Log();
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1, CASH}), 0) << Log();
  ASSERT_EQ(Keys({LOCK_CODE_X}), 0) << Log();
  ASSERT_EQ(Keys({REPORT_1}), 0) << Log();
  ASSERT_TRUE(WaitFor([&] { return CountPrinted("X-Counter") == 1; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(Count(TerminalState()["codes"], "000E"), 0);
  ASSERT_EQ(Keys({LOCK_CODE_Z}), 0) << Log();
  ASSERT_EQ(Keys({REPORT_1}), 0) << Log();
  ASSERT_TRUE(WaitFor([&] { return CountPrinted("Report is Cleared") == 1; }, TIMEOUT_MS)) << Log();
  EXPECT_TRUE(WaitState("codes", "000E")) << Log();
  EXPECT_EQ(Keys({LOCK_CODE_R}), 0) << Log();
}

// Type 71: the terminal's journal text (lines ended by TAB) goes to the journal printer and
// to a text electronic journal (40 records of 24 characters behind the factory files), one
// record per line.
TEST_F(DanishTerminal, PacketTerminalJournalTextReachesTheElectronicJournal) {
  constexpr u32 BASE = 50992, SLOTS = 40, SIZE = 24;
  Setup(71);
  r_->PatchAm(AM_EJournalBase.offset, LeBytes(BASE, 4));
  r_->PatchAm(AM_EJournalSlots.offset, LeBytes(SLOTS, 4));
  r_->PatchAm(AM_EJournalRecSize.offset, LeBytes(SIZE, 2));
  r_->PatchAm(AM_EJournalOptions.offset, {0});
  r_->PatchAm(AM_DataMemSize.offset, LeBytes(BASE + 8 + SLOTS * SIZE, 4));
  Start();
  // "TERMINAL JOURNAL 1", TAB, "TERMINAL JOURNAL 2".
  std::string send = "send 00 40 00 00 00 25";
  for (const char* line : {"TERMINAL JOURNAL 1\t", "TERMINAL JOURNAL 2"})
    for (const char* c = line; *c != 0; ++c) {
      char hex[16];
      std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(*c));
      send += hex;
    }
  ASSERT_EQ(Terminal(send), "ok");
  ASSERT_TRUE(WaitState("answers", "8040")) << Log();
  EXPECT_TRUE(r_->WaitPrinted("TERMINAL JOURNAL 2")) << Log();
  ASSERT_EQ(r_->Stop(), 0) << Log();
  const auto d00 = ReadFileBytes(root_.sd() / "jpos.d00");
  ASSERT_GE(d00.size(), BASE + 8 + SLOTS * SIZE);
  std::vector<std::string> kept;
  for (u32 i = 0; i < SLOTS - 1; ++i) {
    const std::string rec(d00.begin() + BASE + 8 + i * SIZE,
                          d00.begin() + BASE + 8 + (i + 1) * SIZE);
    if (rec.find("TERMINAL") != std::string::npos) kept.push_back(rec);
  }
  EXPECT_EQ(kept,
            (std::vector<std::string>{"TERMINAL JOURNAL 1      ", "TERMINAL JOURNAL 2      "}));
}

// Type 72 in lock position Z: a sale paid by card sends the one field '9' and is approved.
TEST_F(DanishTerminal, FieldTerminalInLockZSendsTheOneField9) {
  Setup(72);
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_Z}), 0) << Log();
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_TRUE(WaitState("last", "|9|")) << Log();
  EXPECT_EQ(TerminalState().at("last"), "|9|");
}

}  // namespace
