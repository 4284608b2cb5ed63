// Card payments in the running register on the US serial card terminal (sim/eftsim "dtc") on
// port 2, tender 2 a card tender: types 104 with the card swiped on the terminal's line, 101
// with the card keyed on a serial keyboard; the batch close and open at the Z of the closing
// report and the terminal's totals printed by program 234.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/params.h"
#include "app/engine/error.h"
#include "sim/lib/control.h"
#include "tests/support/eft_terminal.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"

namespace {

constexpr unsigned DEPT_1 = 5001, CASH = 701, CARD = 702, CLEAR = 1, ENTER = 13, SUBTOTAL = 28,
                   REPORT_1 = 1701;
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_Z = 253, LOCK_CODE_M = 254;
constexpr u32 TENDER_2_STATUS = 20902 + 39 + 18;
constexpr u8 CREDIT_STATUS = 0x41, DEBIT_STATUS = 0x49;  // a terminal tender; 8: debit
// A card of the terminal's own reader: track 2 with the prefix the check asks for, a third
// track.
constexpr const char* TRACK = ";6724111111111111=3012101?;0159123?";

class UsCardTerminal : public EftTerminalTest {
 protected:
  void SetupUs(u8 type, u8 status) {
    Setup("dtc", type, 2);
    PatchFile(root_.sd() / "jpos.d00", TENDER_2_STATUS, {status, 0});
  }
  bool WaitPrinted(const std::string& text) const {
    return WaitFor([&] { return CountPrinted(text) > 0; }, TIMEOUT_MS);
  }
  std::string Commands() { return TerminalState()["commands"]; }
  // After an approval of the types that print a card receipt after the sale (it repeats the
  // terminal's lines and ends with the card tender's line): each of `lines` once on the
  // sale's receipt and once on the card receipt, which is waited for.
  void OnceOnEachReceipt(std::initializer_list<const char*> lines) {
    ASSERT_TRUE(WaitFor([&] { return CountPrinted("Tender 2") == 2; }, TIMEOUT_MS)) << Log();
    const Lines printed = Printed();
    const auto tender = std::find_if(printed.begin(), printed.end(), [](const std::string& l) {
      return l.find("Tender 2") != std::string::npos;
    });
    for (const char* line : lines) {
      const auto holds = [line](const std::string& l) {
        return l.find(line) != std::string::npos;
      };
      EXPECT_EQ(std::count_if(printed.begin(), tender, holds), 1) << line << Log();
      EXPECT_EQ(std::count_if(tender + 1, printed.end(), holds), 1) << line << Log();
    }
  }
};

struct UsCase {
  const char* name;
  u8 status;
  const char* command;  // commands to the terminal, ";" between them
  int error;
  std::vector<std::string> sent;  // pieces of what the register sent, in this order
  const char* printed;            // after an approval a printed line; else error text 52
};
// What a failure and the test list show of a case.
void PrintTo(const UsCase& c, std::ostream* os) { *os << c.name; }

// Whether `all` holds each of `pieces`, one after the other.
bool InOrder(const std::string& all, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const std::string& p : pieces) {
    at = all.find(p, at);
    if (at == std::string::npos) return false;
    at += p.size();
  }
  return true;
}

class UsCardPayments : public UsCardTerminal, public ::testing::WithParamInterface<UsCase> {};

// Type 104: the card swiped on the terminal's line. An approval ends the sale with the card
// line and the terminal's codes; a refusal leaves it open for cash. A debit card is checked
// ("E6"), authorised, settled ("S1") and ended with "V3 1" whatever the settlement says.
TEST_P(UsCardPayments, SaleEndsOrStaysOpen) {
  const UsCase& c = GetParam();
  SetupUs(104, c.status);
  Start();
  std::stringstream commands(c.command);
  for (std::string command; std::getline(commands, command, ';');)
    ASSERT_EQ(Terminal(command), "ok");
  ASSERT_EQ(Terminal(std::string("swipe ") + TRACK), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), c.error) << Log();
  EXPECT_TRUE(InOrder(Commands(), c.sent)) << Log();
  if (c.error == 0) {
    EXPECT_TRUE(WaitPrinted("Tender 2")) << Log();
    EXPECT_GE(CountPrinted(c.printed), 1) << Log();
    return;
  }
  EXPECT_NE(ErrorText52().find(c.printed), std::string::npos) << ErrorText52();
  EXPECT_EQ(CountPrinted("Tender 2"), 0);
  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Keys({CASH}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("Tender 1")) << Log();
}

const std::string M_CREDIT = "M4 99 1 0 0 6724111111111111=3012101 * 12.50 * 1 * * ";
const std::string M_DEBIT = "M4 9 1 0 0 6724111111111111=3012101 * 12.50 * 1 * * ";
const std::string E6 = "E6 6724111111111111 12.50|", S1 = "|S1 0 0 4711 0 * 0815 * * * * * * * * *",
                  V3 = "|V3 1";

INSTANTIATE_TEST_SUITE_P(
    Cases, UsCardPayments,
    ::testing::Values(
        UsCase{"Credit", CREDIT_STATUS, "", 0, {M_CREDIT}, "XXXXXXXXXXXX1111   xx/xx"},
        UsCase{"CreditDeclined",
               CREDIT_STATUS,
               "decline 5",
               ERR_EFT_NOT_ACCEPTED,
               {M_CREDIT},
               "\"DECLINED"},
        UsCase{"CreditGarbled",
               CREDIT_STATUS,
               "raw 0d 0a 47 41 52 42 4c 45 44 0a",
               ERR_EFT_NOT_ACCEPTED,
               {},
               "\"GARBLED"},
        UsCase{"Debit", DEBIT_STATUS, "", 0, {E6, M_DEBIT, S1, V3}, "APP: 777777"},
        UsCase{"DebitSettlementRefused",
               DEBIT_STATUS,
               "answer S1 520 REFUSED",
               ERR_EFT_NOT_ACCEPTED,
               {E6, M_DEBIT, S1, V3},
               "\"REFUSED"}),
    [](const ::testing::TestParamInfo<UsCase>& p) { return p.param.name; });

// The approval's lines on the receipt: the masked card line, the approval code, reference
// and record number of the terminal's answer (words 2, 4 and 8).
TEST_F(UsCardTerminal, ApprovalLines) {
  SetupUs(104, CREDIT_STATUS);
  Start();
  ASSERT_EQ(Terminal(std::string("swipe ") + TRACK), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  ASSERT_TRUE(WaitPrinted("Tender 2")) << Log();
  for (const char* line : {"XXXXXXXXXXXX1111   xx/xx", "APP: 654321", "REF: REF0001", "REC NO: 17"})
    EXPECT_EQ(CountPrinted(line), 1) << line << Log();
}

// Type 101 (on port 3) with the card keyed on a serial keyboard (port 2): a key in the card wait,
// then 14 digits (refused and asked again), 16 digits and the expiry; the request carries the keyed
// card. The PC link stays free meanwhile.
TEST_F(UsCardTerminal, KeyedCard) {
  Setup("dtc", 101, 3);
  r_->SetParam(P_CARD_READER_PORT, 4);  // a reader that sends nothing
  SerialKeys keys(root_, {DEPT_1, CARD, CASH, ENTER});
  Start();
  keys.Keys("1250", {DEPT_1});
  ASSERT_TRUE(r_->WaitPrinted("Dept   1")) << Log();
  keys.Keys("", {CARD, CLEAR});
  keys.Keys("41111111111111", {ENTER});
  keys.Keys("4111111111111111", {ENTER});
  keys.Keys("1227", {ENTER});
  ASSERT_TRUE(WaitPrinted("Tender 2")) << Log();
  EXPECT_TRUE(InOrder(Commands(), {"M4 99 0 0 0 4111111111111111 1227 12.50 * 1 * * "})) << Log();
  EXPECT_EQ(CountPrinted("XXXXXXXXXXXX1111   12/27"), 1) << Log();
}

// The Z of the closing report on type 101 closes the batch with today's date and opens the
// next; program 234 prints the terminal's totals, every line of them.
TEST_F(UsCardTerminal, BatchAtTheZAndTotals) {
  Setup("dtc", 101, 2);
  Start();
  for (const char* u : {"upload 1700;1;0;\"Daily\";;;6;;0;0;1;", "upload 1700;1;1;;0;3;0;0;0;0;0;"})
    ASSERT_EQ(r_->Answer(u), (std::vector<u8>{0x06, 0x00})) << u << Log();
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1, CASH}), 0) << Log();
  ASSERT_EQ(Keys({LOCK_CODE_Z}), 0) << Log();
  ASSERT_EQ(Keys({REPORT_1}), 0) << Log();
  ASSERT_TRUE(WaitFor([&] { return CountPrinted("Report is Cleared") == 1; }, TIMEOUT_MS)) << Log();
  ASSERT_TRUE(WaitState("commands", "B1 * * * * *")) << Log();
  const std::string sent = Commands();
  const std::size_t b3 = sent.find("B3 * ");
  ASSERT_NE(b3, std::string::npos) << sent;
  const std::string date = sent.substr(b3 + 5, 6);
  EXPECT_EQ(date.find_first_not_of("0123456789"), std::string::npos) << sent;
  EXPECT_TRUE(InOrder(sent, {"B3 * " + date + " * * *|B1 * * * * *"})) << sent;

  ASSERT_EQ(Keys({LOCK_CODE_M}), 0) << Log();
  ASSERT_EQ(Keys({'2', '3', '4', SUBTOTAL}), 0) << Log();
  EXPECT_TRUE(WaitState("commands", "I7 * * * * * *")) << Log();
  for (const char* line : {"TOTALS BATCH 1", "CREDIT 2 25.00", "DEBIT 1 12.50"})
    EXPECT_TRUE(WaitPrinted(line)) << line << Log();
  EXPECT_EQ(Keys({LOCK_CODE_R}), 0) << Log();
}

}  // namespace

namespace {

// Type 102: the payment goes to the external client (sim/payclient linked as "mercury" in
// the SD-card folder), the card keyed on a serial keyboard (port 2). The client gets the
// transaction as separate arguments; its approved amount 10,00 of the 12,50 asked for is
// booked and 2,50 stay due, paid in cash; the log is gone afterwards.
class UsPaymentClientRun : public UsCardTerminal {
 protected:
  void Client(const std::string& answer) {
    std::filesystem::create_directories(root_.path() / "sim");
    std::ofstream(root_.path() / "sim/payclient.answer", std::ios::binary) << answer;
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::ifstream in(root_.path() / "sim/payclient.txt");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

TEST_F(UsPaymentClientRun, PartialApproval) {
  Setup("dtc", 102, 3);
  r_->SetParam(P_CARD_READER_PORT, 4);  // a reader that sends nothing
  std::filesystem::create_symlink(std::string(JPOS_BIN_DIR) + "/payclient", root_.sd() / "mercury");
  Client("000=1.0\r\n002=Approved\r\n006=AP1\r\n007=RF2\r\n008=10.00\r\n003=THANK YOU\r\n");
  SerialKeys keys(root_, {DEPT_1, CARD, CASH, ENTER});
  Start();
  keys.Keys("1250", {DEPT_1});
  ASSERT_TRUE(r_->WaitPrinted("Dept   1")) << Log();
  keys.Keys("", {CARD, CLEAR});
  keys.Keys("4111111111111111", {ENTER});
  keys.Keys("1227", {ENTER});
  ASSERT_TRUE(WaitPrinted("Tender 2")) << Log();
  EXPECT_EQ(CountPrinted("Tender 2", "10,00"), 1) << Log();
  EXPECT_EQ(CountPrinted("APP: AP1"), 1) << Log();
  EXPECT_EQ(CountPrinted("THANK YOU"), 1) << Log();
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 12u);
  EXPECT_EQ(calls[0], "> mercury");
  EXPECT_EQ(calls[5], "104");
  EXPECT_EQ(calls[7], "12.50");
  EXPECT_EQ(calls[8], "4111111111111111");
  EXPECT_EQ(calls[9], "1227");
  keys.Keys("", {CASH});
  EXPECT_TRUE(WaitPrinted("Tender 1")) << Log();
  EXPECT_EQ(CountPrinted("Tender 1", "2,50"), 1) << Log();
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "tmp/mercury.log"));
}

// Type 103: the card read and the PIN taken on the PIN pad (sim/eftsim "pinpad" on port 2),
// the payment through the external client; types 102/103 also run the client's batch close.
class UsPinPadRun : public UsPaymentClientRun {
 protected:
  static constexpr const char* PAD_TRACK = "4111111111111111=3012101";
  // The pad on port 2, or on port 3 when a serial keyboard takes port 2.
  void SetupPad(u8 type, u8 status, const char* client = "mercury", u8 port = 2) {
    Setup("pinpad", type, port);
    PatchFile(root_.sd() / "jpos.d00", TENDER_2_STATUS, {status, 0});
    std::filesystem::create_symlink(std::string(JPOS_BIN_DIR) + "/payclient", root_.sd() / client);
  }
  bool ClientRan() const { return std::filesystem::exists(root_.path() / "sim/payclient.txt"); }
};

// A debit sale: the card from the pad ("Q1"), the PIN asked for with the card number and the
// amount, the pad's key serial number and PIN block handed to the client with the debit
// code 14; the pad is put back to idle ("Q2") after the approval.
TEST_F(UsPinPadRun, DebitSaleWithPin) {
  SetupPad(103, DEBIT_STATUS);
  Client("002=Approved\r\n006=AP7\r\n007=RF8\r\n003=DEBIT OK\r\n");
  Start();
  ASSERT_EQ(Terminal(std::string("card ") + PAD_TRACK), "ok");
  ASSERT_EQ(Terminal("pin FFFF9876543210E0 0123456789ABCDEF"), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), 0) << Log();
  OnceOnEachReceipt({"XXXXXXXXXXXX1111   xx/xx", "APP: AP7", "REF: RF8", "DEBIT OK"});
  EXPECT_EQ(TerminalState()["commands"], "Q1|7004111111111111111<FS>D12.50|Q2") << Log();
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 12u) << Log();
  EXPECT_EQ(calls[5], "14");
  EXPECT_EQ(calls[8], PAD_TRACK);
  EXPECT_EQ(calls[9], "0");
  EXPECT_EQ(calls[10], "0123456789ABCDEF");
  EXPECT_EQ(calls[11], "FFFF9876543210E0");
}

// The clear key in the PIN wait refuses the payment (52) without running the client; the pad
// ends its transaction and shows the error; the sale stays open for cash. The PC link is
// answered during the wait.
TEST_F(UsPinPadRun, ClearInThePinWait) {
  SetupPad(103, DEBIT_STATUS, "mercury", 3);
  SerialKeys keys(root_, {DEPT_1, CARD, CASH});
  Start();
  ASSERT_EQ(Terminal(std::string("card ") + PAD_TRACK), "ok");
  keys.Keys("1250", {DEPT_1});
  ASSERT_TRUE(r_->WaitPrinted("Dept   1")) << Log();
  keys.Keys("", {CARD});
  ASSERT_TRUE(WaitState("last", "700")) << Log();
  // The PC link is served while the register waits for the PIN.
  EXPECT_NE(ErrorText52().find("EFT Not"), std::string::npos) << Log();
  keys.Keys("", {CLEAR});
  ASSERT_TRUE(WaitState("commands", "Z2<SUB>")) << Log();
  EXPECT_TRUE(InOrder(TerminalState()["commands"],
                      {"Q1|7004111111111111111<FS>D12.50|72|Z2<SUB>EFT Not   Accepted"}))
      << Log();
  EXPECT_TRUE(CashWhenFree(keys, CASH, "Tender 1")) << Log();
  EXPECT_EQ(CountPrinted("Tender 2"), 0) << Log();
  EXPECT_FALSE(ClientRan());
}

struct ClientCase {
  const char* name;
  const char* program;  // the client's name in the SD-card folder
  const char* answer;   // the log it writes (nullptr: none)
  const char* pad;      // the pad's commands from first to last
  int error;
};
// What a failure and the test list show of a case.
void PrintTo(const ClientCase& c, std::ostream* os) { *os << c.name; }

class UsClientOutcomes : public UsPinPadRun, public ::testing::WithParamInterface<ClientCase> {};

// A credit card read on the pad of type 103 and paid through the client: approved (with
// "mercury15" present that one runs), declined (52; the pad ends its transaction and shows
// the error), no log or no status in it (51). A refused payment leaves the sale open.
TEST_P(UsClientOutcomes, CreditOnThePad) {
  const ClientCase& c = GetParam();
  SetupPad(103, CREDIT_STATUS, c.program);
  if (c.answer != nullptr) Client(c.answer);
  Start();
  ASSERT_EQ(Terminal(std::string("card ") + PAD_TRACK), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), c.error) << Log();
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 12u) << Log();
  EXPECT_EQ(calls[0], std::string("> ") + c.program);
  EXPECT_EQ(calls[5], "4");
  EXPECT_TRUE(WaitState("commands", c.pad)) << Log();
  EXPECT_EQ(TerminalState()["commands"], c.pad) << Log();
  if (c.error == 0) {
    EXPECT_TRUE(WaitPrinted("Tender 2")) << Log();
    return;
  }
  EXPECT_EQ(CountPrinted("Tender 2"), 0);
  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Keys({CASH}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("Tender 1")) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsClientOutcomes,
    ::testing::Values(
        ClientCase{"Approved15", "mercury15", "002=Approved\r\n006=A1\r\n", "Q1|Q2", 0},
        ClientCase{"Declined", "mercury", "001=000051\r\n002=Declined\r\n003=INSUFF FUNDS\r\n",
                   "Q1|72|Z2<SUB>EFT Not   Accepted", ERR_EFT_NOT_ACCEPTED},
        ClientCase{"NoLog", "mercury", nullptr, "Q1|72", ERR_EFT_COMM},
        ClientCase{"NoStatus", "mercury", "003=HELLO\r\n", "Q1|72", ERR_EFT_COMM}),
    [](const ::testing::TestParamInfo<ClientCase>& p) { return p.param.name; });

// A pad that does not answer: the card read ends with error 51 after three sends of "Q1" and
// three of "72" that end the pad's transaction; the sale stays open.
TEST_F(UsPinPadRun, SilentPad) {
  SetupPad(103, CREDIT_STATUS);
  Start();
  ASSERT_EQ(Terminal("silent"), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), ERR_EFT_COMM) << Log();
  EXPECT_EQ(TerminalState()["frames_in"], "6") << Log();
  EXPECT_FALSE(ClientRan());
  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Keys({CASH}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("Tender 1")) << Log();
}

// Program 233 on type 102 runs the client's batch close (code 233, no card) and prints its
// report.
TEST_F(UsPinPadRun, BatchCloseReport) {
  SetupPad(102, CREDIT_STATUS);
  Client(
      "002=Success\r\n003=BATCH DONE\r\n201=12\r\n212=CTL9\r\n202=3\r\n203=37.50\r\n"
      "204=2\r\n205=25.00\r\n");
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_M}), 0) << Log();
  ASSERT_EQ(Keys({'2', '3', '3', SUBTOTAL}), 0) << Log();
  for (const char* line : {"Batch Close", "BATCH DONE", "Batch No: 12", "Control No: CTL9",
                           "Batch Total", "Count: 3", "Amount: 37.50", "Amount: 25.00"})
    EXPECT_TRUE(WaitPrinted(line)) << line << Log();
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 12u) << Log();
  EXPECT_EQ(calls[5], "233");
  EXPECT_EQ(calls[8], "0");
  EXPECT_EQ(Keys({LOCK_CODE_R}), 0) << Log();
}

// Types 101 and 102 read the card on the magnetic card reader (P94 = 3: a second eftsim
// "dtc" on /dev/ttyS2 whose `swipe` repeats the track), the terminal or PIN pad on port 2.
class UsCardReaderRun : public UsPinPadRun {
 protected:
  void StartWithReader(const std::string& track) {
    r_->SetParam(P_CARD_READER_PORT, 3);
    const std::string socket = (root_.path() / "sim/eftsim-ttyS2.sock").string();
    reader_ = std::make_unique<Program>(
        root_, "eftsim", std::vector<std::string>{"--protocol", "dtc", "--device", "/dev/ttyS2"});
    ASSERT_TRUE(SimReady(socket, TIMEOUT_MS)) << reader_->Log();
    Start();
    ASSERT_EQ(SimControl(socket, "swipe " + track), "ok");
  }
  std::unique_ptr<Program> reader_;
};

// Type 101: a swiped credit card goes to the terminal as read, its expiry printed from the
// track.
TEST_F(UsCardReaderRun, SwipedCreditOnType101) {
  Setup("dtc", 101, 2);
  PatchFile(root_.sd() / "jpos.d00", TENDER_2_STATUS, {CREDIT_STATUS, 0});
  ASSERT_NO_FATAL_FAILURE(StartWithReader(";4111111111111111=3012101?"));
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), 0) << Log();
  ASSERT_TRUE(WaitPrinted("Tender 2")) << Log();
  EXPECT_TRUE(InOrder(Commands(), {"M4 99 1 0 0 4111111111111111=3012101 * 12.50 "})) << Log();
  EXPECT_EQ(CountPrinted("XXXXXXXXXXXX1111   12/30"), 1) << Log();
  EXPECT_EQ(CountPrinted("APP: 654321"), 1) << Log();
}

// Type 102: a debit card swiped on the reader, its PIN taken on the pad (the answer form of
// the types other than 103) and handed to the client; the pad goes back to idle.
TEST_F(UsCardReaderRun, DebitWithPinOnType102) {
  SetupPad(102, DEBIT_STATUS);
  Client("002=Approved\r\n006=AP7\r\n");
  ASSERT_NO_FATAL_FAILURE(StartWithReader(";4111111111111111=3012101?"));
  ASSERT_EQ(Terminal("pin71 FFFF9876543210E0 0123456789ABCDEF"), "ok");
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), 0) << Log();
  ASSERT_TRUE(WaitPrinted("Tender 2")) << Log();
  EXPECT_EQ(TerminalState()["commands"], "7004111111111111111<FS>D12.50|Q2") << Log();
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 12u) << Log();
  EXPECT_EQ(calls[5], "14");
  EXPECT_EQ(calls[10], "0123456789ABCDEF");
  EXPECT_EQ(calls[11], "FFFF9876543210E0");
}

}  // namespace
