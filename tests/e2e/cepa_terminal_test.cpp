// Card payments and terminal functions of the running register on the TCP card terminal of
// type 81 (sim/eftsim "cepa" on 127.0.0.1 of the register's own network namespace, its
// address set as message record 102 through the PC link's file 20): the requests, the card
// receipt, refusals, the batch and log printing, a connection that ends. Skipped where no
// namespace can be made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_net.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "tests/support/eft_terminal.h"
#include "tests/support/fixtures.h"
#include "tests/support/netlan.h"

namespace {

constexpr unsigned DEPT_1 = 5001, CASH = 701, CARD = 702, CLEAR = 1;
constexpr int PORT = 9100;
const std::vector<u8> LAN_SETTINGS = {10, 77, 0, 10, 255, 255, 255, 0, 10, 77, 0, 1};

class CepaTerminal : public EftTerminalTest {
 protected:
  // The register and the terminal in register 1's namespace of a LAN of one register.
  bool Begin() {
    lan_ = std::make_unique<NetLan>(1);
    if (!lan_->ok()) return false;
    Setup("cepa", 81, 2, PORT, lan_->Register(1));  // P97 must name a port
    r_->PatchAm(AM_NetAddresses.offset, LAN_SETTINGS);
    r_->SetNetns(lan_->Register(1));
    Start();
    Address("127.0.0.1:" + std::to_string(PORT));
    return true;
  }
  void Address(const std::string& text) {
    ASSERT_EQ(r_->Answer("upload 20;102;\"" + text + "\";"), (std::vector<u8>{0x06, 0}));
  }
  // The register's requests since the start, as the terminal's transcript has them.
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const std::string& l : Transcript())
      if (l.rfind("request ", 0) == 0) out.push_back(l.substr(8));
    return out;
  }
  std::string ErrorText(int n) {
    const std::vector<std::string> t =
        PcTexts(r_->Request("download 19 " + std::to_string(n) + " " + std::to_string(n)));
    return t.size() == 1 ? t[0] : "";
  }
  // The index of the first printed line from `from` on that holds `text` (-1: none).
  long Find(const std::string& text, long from = 0) const {
    const Lines p = Printed();
    for (long i = from; i < static_cast<long>(p.size()); ++i)
      if (p[static_cast<std::size_t>(i)].find(text) != std::string::npos) return i;
    return -1;
  }
  std::unique_ptr<NetLan> lan_;
};

#define BEGIN_OR_SKIP()                  \
  PEER_OR_SKIP(Begin(), lan_->reason()); \
  if (HasFatalFailure()) return

// A sale of 100,00 on the card tender: open, start, amount, confirm and end go out; the
// receipt lines stand on the receipt in their order, Ö as byte 0xD6 (the printer
// decoder's <D6>); the card receipt after
// the sale prints them again from the stored records; the next sale starts with start.
TEST_F(CepaTerminal, SaleSendsTheRoadAndPrintsTheReceipt) {
  BEGIN_OR_SKIP();
  ASSERT_EQ(Keys({'1', '0', '0', '0', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_TRUE(WaitFor([&] { return CountPrinted("SIMBANK") >= 2; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(Requests(),
            (std::vector<std::string>{"<command><open/></command>",
                                      "<command><purchase action=\"start\"/></command>",
                                      "<data><purchase amount=\"10000\" vat=\"0\"/></data>",
                                      "<command><purchase action=\"confirm\"/></command>",
                                      "<command><purchase action=\"end\"/></command>"}))
      << Log();
  long at = 0;
  for (const char* want :
       {"- K O R T K <D6> P -", "SIMBANK", "Butiksnr:", "TermID:", "13-12-2026 14:30:05", "K<D6>P",
        "VARAV MOMS", "5678", "@PO 1 000 VIS 042 654321", "REF-NR:", "AID:A0000000031010",
        "TVR:0000008000", "TSI:F800", "-KUNDENS EXEMPLAR-"}) {
    at = Find(want, at);
    ASSERT_GE(at, 0) << want << "\n" << Log();
  }
  // The card receipt after the sale, from the stored records.
  EXPECT_TRUE(WaitFor([&] { return CountPrinted("TSI:F800") >= 2; }, TIMEOUT_MS)) << Log();
  EXPECT_GE(Find("SIMBANK", at), 0) << Log();

  ASSERT_EQ(Keys({'5', '0', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  const std::vector<std::string> r = Requests();
  ASSERT_EQ(r.size(), 9u) << Log();
  EXPECT_EQ(r[5], "<command><purchase action=\"start\"/></command>");
}

// A declined receipt: its refusal line and the information line print, error 52 carries the
// code. Then the terminal ends the connection in a run: error 51, and the next sale connects
// and opens again. The terminal gone: error 51, and again with no server to connect to.
TEST_F(CepaTerminal, DeclinedClosedAndNoServer) {
  BEGIN_OR_SKIP();
  ASSERT_EQ(Terminal("receipt declined"), "ok");
  ASSERT_EQ(Keys({'1', '0', '0', '0', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), ERR_EFT_NOT_ACCEPTED) << Log();
  EXPECT_GE(Find("-- KORTK<D6>P MEDGES EJ --"), 0) << Log();
  EXPECT_GE(Find("@PO 1 000 VIS 042 654321"), 0) << Log();
  EXPECT_EQ(ErrorText52().substr(0, 11), "19;52;\"-105");
  ASSERT_EQ(Keys({CLEAR}), 0);

  ASSERT_EQ(Terminal("receipt approved"), "ok");
  ASSERT_EQ(Terminal("close"), "ok");
  EXPECT_EQ(Keys({CARD}), ERR_EFT_COMM) << Log();
  ASSERT_EQ(Keys({CLEAR}), 0);
  const std::size_t before = Requests().size();
  EXPECT_EQ(Keys({CARD}), 0) << Log();
  const std::vector<std::string> r = Requests();
  ASSERT_GT(r.size(), before) << Log();
  EXPECT_EQ(r[before], "<command><open/></command>");

  // The terminal gone: the open connection fails, then no server answers.
  ASSERT_EQ(Terminal("quit"), "ok");
  ASSERT_EQ(terminal_->Wait(TIMEOUT_MS), 0);
  ASSERT_EQ(Keys({'5', '0', '0', DEPT_1}), 0) << Log();
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(Keys({CARD}), ERR_EFT_COMM) << k << Log();
    ASSERT_EQ(Keys({CLEAR}), 0);
  }
  ASSERT_EQ(Keys({CASH}), 0) << Log();
}

// The terminal answers the amount with 108 and no receipt: the register cancels (cancel and
// end go out, both answered 0) and the payment ends with error 52 carrying the code, tender 2
// untouched; the sale is paid in cash instead.
TEST_F(CepaTerminal, APaymentTheRegisterCancelledBooksNothing) {
  BEGIN_OR_SKIP();
  const std::string before = TenderBooked(2);
  ASSERT_EQ(Terminal("receipt none"), "ok");
  ASSERT_EQ(Keys({'1', '0', '0', '0', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), ERR_EFT_NOT_ACCEPTED) << Log();
  const std::vector<std::string> r = Requests();
  ASSERT_GE(r.size(), 3u) << Log();
  EXPECT_EQ(std::vector<std::string>(r.end() - 3, r.end()),
            (std::vector<std::string>{"<data><purchase amount=\"10000\" vat=\"0\"/></data>",
                                      "<command><cancel/></command>",
                                      "<command><purchase action=\"end\"/></command>"}));
  EXPECT_EQ(ErrorText52().substr(0, 11), "19;52;\"-108");
  EXPECT_EQ(TenderBooked(2), before);
  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Keys({CASH}), 0) << Log();
  EXPECT_EQ(TenderBooked(2), before);
}

// Answers followed by CR LF and blanks complete as they would without: the sale is approved
// and booked once on tender 2.
TEST_F(CepaTerminal, AnswersWithTrailingWhiteSpaceComplete) {
  BEGIN_OR_SKIP();
  ASSERT_EQ(Terminal("trail"), "ok");
  ASSERT_EQ(TenderBooked(2), "0 0");
  ASSERT_EQ(Keys({'1', '0', '0', '0', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Keys({CARD}), 0) << Log();
  EXPECT_EQ(Requests().size(), 5u) << Log();
  EXPECT_EQ(TenderBooked(2), "1 10000");
}

// Entry 4 and the card tender outside a sale close the batch and the dialogue; a batch with
// one total prints the terminal's total only; result -303 leaves error 78 with its day-closing
// text. A log of 20000 bytes prints in pieces.
TEST_F(CepaTerminal, CloseBatchAndBigLog) {
  BEGIN_OR_SKIP();
  WriteFileText(root_.path() / "batch.xml",
                "<terminal_id>77001234</terminal_id><batch><number>0042</number>"
                "<total><debit><number>3</number><amount>30000</amount></debit></total>"
                "</batch>");
  ASSERT_EQ(Terminal("answer /batch.xml"), "ok");
  ASSERT_EQ(Keys({'4', CARD}), 0) << Log();
  EXPECT_EQ(Requests(), (std::vector<std::string>{"<command><open/></command>",
                                                  "<command><closebatch/></command>",
                                                  "<command><close/></command>"}))
      << Log();
  EXPECT_TRUE(WaitFor([&] { return Find("ENLIGT TERMINAL") >= 0; }, TIMEOUT_MS)) << Log();
  EXPECT_GE(Find("TOTALT"), 0) << Log();
  EXPECT_EQ(Find("V<C4>RDSYSTEM"), -1) << Log();

  ASSERT_EQ(Terminal("result -303"), "ok");
  EXPECT_EQ(Keys({'4', CARD}), ERR_CLOSE_BATCH) << Log();
  EXPECT_EQ(ErrorText(ERR_CLOSE_BATCH), "19;78;\"DAGAVSLUT MISST\\xC4MMER\"");
  ASSERT_EQ(Keys({CLEAR}), 0);

  ASSERT_EQ(Terminal("big 20000"), "ok");
  ASSERT_EQ(Keys({'7', CARD}), 0) << Log();
  EXPECT_TRUE(WaitFor([&] { return Find("number=\"100\"") >= 0; }, TIMEOUT_MS)) << Log();
}

}  // namespace
