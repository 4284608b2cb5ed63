// DK handhelds in the running register: sim/dksim as the handheld (P113 = 0) on serial port 3
// (/dev/ttyS2, P101 = 3), PLU 1 at 2,50 and PLU 2 at 1,50 in department 1, whose items go to
// kitchen printer 1 (type 12, sim/serialprinter on port 4, /dev/ttyS3), the factory's 15
// clerks and 100 tables, balance function 4 (the bill) printing bills. The handheld's order
// lines run at once as keys; the tables are read back with the handheld's own requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/datamem.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/handheld/dk.h"
#include "sim/lib/board_client.h"
#include "sim/lib/control.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/fixtures.h"
#include "tests/support/handheld_register.h"
#include "tests/support/keys.h"
#include "tests/support/screen.h"

namespace {

constexpr u16 PLU_1 = 10001, CASH = 701, MULTIPLY = 2, LOCK_MODE = 10, TYPE = 19,
              VOID_LINE = 1101;

class DkHandhelds : public HandheldRegister {
 protected:
  void Run(const std::function<void()>& settings = {}) {
    StartHandheld(0, "dksim", settings, {}, {MULTIPLY, LOCK_MODE, TYPE, VOID_LINE});
  }
  unsigned long State(const std::string& key) {
    return std::stoul(SimStateLines(Sim("state"))[key]);
  }
  // Waits until the handheld's call is answered with "E", calling again each second while it
  // is not, as a handheld does: a call that comes just behind noise on the line is dropped
  // with the noise when the register sets its port up again.
  bool Answered() {
    for (int i = 0; i < TIMEOUT_MS / 1000; ++i) {
      if (WaitFor([&] { return State("calling") == 0; }, 1000)) return true;
      if (Sim("call") != "ok") return false;
    }
    return false;
  }
  // Sends an exchange and waits until the handheld has no line left to send.
  bool Exchange(const std::string& command) {
    return Sim(command) == "ok" && Answered() &&
           WaitFor([&] { return State("pending") == 0; }, TIMEOUT_MS);
  }
  // The answer to a request, once its last record (the total) came.
  std::vector<std::string> Ask(const std::string& request) {
    std::vector<std::string> out;
    if (Sim(request) != "ok") return out;
    // The total ("0;" first) or a refusal ("8" first) is the answer's last record.
    WaitFor(
        [&] {
          const std::string all = Sim("answers");
          const std::size_t last = all.rfind('\n', all.empty() ? 0 : all.size() - 2);
          const std::size_t at = last == std::string::npos ? 0 : last + 1;
          return all.compare(at, 2, "0;") == 0 || all.compare(at, 1, "8") == 0;
        },
        TIMEOUT_MS);
    std::string all = Sim("answers");
    if (!all.empty() && all.back() != '\n') all += '\n';
    for (std::size_t at; (at = all.find('\n')) != std::string::npos; all.erase(0, at + 1))
      out.push_back(all.substr(0, at));
    return out;
  }
  std::string Total(int table) {
    const std::vector<std::string> a = Ask("total " + std::to_string(table));
    return a.empty() ? "" : a.back();
  }
  bool WaitTotal(int table, const std::string& amount) {
    const std::string want = "0;" + std::to_string(table) + ";" + amount + ";";
    return WaitFor([&] { return Total(table) == want; }, TIMEOUT_MS);
  }
  // Sends `command` (an order) and then a request for table 13's total: once that is
  // answered the register has read the order's call; true when it gave no "E".
  bool CallUnanswered(const std::string& command) {
    if (Sim(command) != "ok" || Total(13) != "0;13;0.00;") return false;
    return State("calls") == 0 && State("pending") > 0;
  }
  // The handheld calls again, each second, until the register answers "E" (it sees a drawer
  // shut at its next look at the board); then its lines go out. True when all were taken.
  bool CallAgain() {
    return Sim("call") == "ok" && Answered() && State("calls") == 1 &&
           WaitFor([&] { return State("pending") == 0; }, TIMEOUT_MS);
  }
  std::string Log() {
    return jpos_->Log() + "\n--- handheld ---\n" + Sim("state") + "\n" +
           ReadFileText(root_.path() / "sim/dksim-ttyS2.txt") + "\n--- printer ---\n" +
           ReadFileText(root_.path() / "sim/printer.txt") + "\n--- kitchen ---\n" + KitchenText();
  }
  // Waits until `text` is printed somewhere behind the first line holding `after`.
  bool PrintedAfter(const std::string& after, const std::string& text) {
    return WaitFor(
        [&] {
          const std::string all = ReadFileText(root_.path() / "sim/printer.txt");
          const std::size_t at = all.find(after);
          return at != std::string::npos && all.find(text, at) != std::string::npos;
        },
        TIMEOUT_MS);
  }
};

// Clerk 2's order for table 12, its first line garbled: "E" after the call, "F" "A" for the
// garbled copy, "R" "A" for each line; the table holds PLU 1 twice and PLU 2 once (booked
// once), the kitchen ticket names clerk 2, the requests answer the total and the items, and
// the operator's clerk signs the next sale.
TEST_F(DkHandhelds, AnOrderRunsOnItsTable) {
  Run();
  ASSERT_EQ(Sim("garble 1"), "ok");
  ASSERT_TRUE(Exchange("order 2 12 1*2 2*1")) << Log();
  EXPECT_EQ(State("calls"), 1u);
  EXPECT_EQ(State("again"), 1u) << Log();
  EXPECT_EQ(State("taken"), 4u) << Log();
  ASSERT_TRUE(WaitTotal(12, "6.50")) << Log();
  EXPECT_EQ(Ask("items 12"),
            (std::vector<std::string>{"1002;PLU1;5.00", "1001;PLU2;1.50", "0;12;6.50;"}))
      << Log();
  const std::string kitchen = KitchenTicket();
  ASSERT_NE(kitchen, "") << Log();
  for (const char* text : {"Clerk 2", "2x PLU1", "1x PLU2"})
    EXPECT_NE(kitchen.find(text), std::string::npos) << text << "\n" << Log();
  EXPECT_TRUE(PrintedAfter("Tab   12", "  2 PLU1")) << Log();
  // The operator's next sale is signed by the operator's clerk.
  keys_->Keys("", {PLU_1, CASH});
  EXPECT_TRUE(PrintedAfter("Tender 1         2,50", "Clerk  1")) << Log();
  EXPECT_EQ(Total(13), "0;13;0.00;");
}

// A void from the handheld takes back no more than the table holds, as the void key does:
// table 12 holds one PLU 2; a void of 50 is refused and books nothing (the next order's PLU 1
// finds the table at 1,50), a void of the one it holds is taken.
TEST_F(DkHandhelds, AVoidBeyondWhatTheTableHoldsIsRefused) {
  Run();
  ASSERT_TRUE(Exchange("order 2 12 2*1")) << Log();
  ASSERT_TRUE(WaitTotal(12, "1.50")) << Log();
  ASSERT_TRUE(Exchange("order 2 12 2*50 void")) << Log();
  ASSERT_TRUE(Exchange("order 2 12 1*1")) << Log();
  ASSERT_TRUE(WaitTotal(12, "4.00")) << Log();
  ASSERT_TRUE(Exchange("order 2 12 2*1 void")) << Log();
  ASSERT_TRUE(WaitTotal(12, "2.50")) << Log();
  EXPECT_EQ(Ask("items 12"), (std::vector<std::string>{"1001;PLU1;2.50", "0;12;2.50;"})) << Log();
}

// A void from the handheld within what the table holds prints and books the correction of
// the handheld's void mode (correction 3), whichever correction was read last: after the
// operator's line void (correction 1), table 31 gets two PLU 2 and one is voided; the ticket
// names correction 3 over "-1 PLU2", and correction 3 holds its -1,50. (The handheld is
// served with the sale's drawer open: option "open drawer ok".)
TEST_F(DkHandhelds, AVoidPrintsAndBooksTheVoidModesCorrection) {
  Run([&] { SetFileOption(root_, OPT_OPEN_DRAWER_OK); });
  ASSERT_TRUE(SaleWithALineVoid()) << Log();
  ASSERT_TRUE(Exchange("order 2 31 2*2")) << Log();
  ASSERT_TRUE(WaitTotal(31, "3.00")) << Log();
  ASSERT_TRUE(Exchange("order 2 31 2*1 void")) << Log();
  ASSERT_TRUE(WaitTotal(31, "1.50")) << Log();
  ASSERT_TRUE(WaitForPrinted(root_, "-1,50", TIMEOUT_MS)) << Log();
  ExpectVoidUnder("-1 PLU2", 3, "-150");
}

// With option 294 the operator's open sale is parked for the order and comes back whole: it
// is paid with its own item alone under the operator's clerk.
TEST_F(DkHandhelds, AnOpenSaleIsParkedForTheOrder) {
  Run([&] { SetFileOption(root_, OPT_HANDHELD_PARKS); });
  keys_->Keys("", {PLU_1});
  ASSERT_TRUE(WaitForPrinted(root_, "2,50", TIMEOUT_MS)) << Log();
  ASSERT_TRUE(Exchange("order 2 12 2")) << Log();
  ASSERT_TRUE(WaitTotal(12, "1.50")) << Log();
  keys_->Keys("", {CASH});
  EXPECT_TRUE(PrintedAfter("Recall", "Tender 1         2,50")) << Log();
  EXPECT_TRUE(PrintedAfter("Tender 1         2,50", "Clerk  1")) << Log();
}

// The table's payment and split from the handheld: paying table 12 with kind 0 prints the
// bill and pays it in cash; PLU 1 split off table 13 is paid by cash on a bill of its own.
TEST_F(DkHandhelds, PayAndSplit) {
  Run([&] { SetFileOption(root_, OPT_OPEN_DRAWER_OK); });
  ASSERT_TRUE(Exchange("order 2 12 1*2 2*1")) << Log();
  ASSERT_TRUE(WaitTotal(12, "6.50")) << Log();
  ASSERT_TRUE(Exchange("pay 12 0")) << Log();
  ASSERT_TRUE(WaitTotal(12, "0.00")) << Log();
  std::string paid;
  for (const auto& l : PrintedUpTo("Tender 1")) paid += l + "\n";
  EXPECT_NE(paid.find("Tender 1         6,50"), std::string::npos) << paid << Log();
  ASSERT_TRUE(Exchange("order 2 13 1*2 2*1")) << Log();
  ASSERT_TRUE(WaitTotal(13, "6.50")) << Log();
  ASSERT_TRUE(Exchange("split 13 1")) << Log();
  ASSERT_TRUE(WaitTotal(13, "4.00")) << Log();
  EXPECT_TRUE(WaitForPrinted(root_, "Tender 1         2,50", TIMEOUT_MS)) << Log();
  // The split bill names the item it moved.
  const Lines all = PrintedLines(root_);
  const auto tender = std::find_if(all.rbegin(), all.rend(), [](const std::string& l) {
    return l.find("Tender 1         2,50") != std::string::npos;
  });
  const auto item = std::find_if(
      tender, all.rend(), [](const std::string& l) { return l.find("PLU") != std::string::npos; });
  ASSERT_NE(item, all.rend());
  EXPECT_NE(item->find("PLU1"), std::string::npos) << *item;
}

// A split from the handheld moves the quantity it sends, checked as the keyboard's split: of
// three PLU 1 on table 13 the split of two pays 5,00 and leaves one; a split of five (more than
// the table holds) or of none moves nothing; the split of the one left pays it.
TEST_F(DkHandhelds, ASplitMovesTheQuantitySent) {
  Run([&] { SetFileOption(root_, OPT_OPEN_DRAWER_OK); });
  ASSERT_TRUE(Exchange("order 2 13 1*3 2*1")) << Log();
  ASSERT_TRUE(WaitTotal(13, "9.00")) << Log();
  ASSERT_TRUE(Exchange("split 13 1*2")) << Log();
  ASSERT_TRUE(WaitTotal(13, "4.00")) << Log();
  EXPECT_TRUE(WaitForPrinted(root_, "Tender 1         5,00", TIMEOUT_MS)) << Log();
  EXPECT_EQ(Ask("items 13"),
            (std::vector<std::string>{"1001;PLU1;2.50", "1001;PLU2;1.50", "0;13;4.00;"}))
      << Log();
  for (const char* refused : {"split 13 1*5", "split 13 1*0"}) {
    ASSERT_TRUE(Exchange(refused)) << Log();
    EXPECT_TRUE(WaitTotal(13, "4.00")) << refused << "\n" << Log();
  }
  EXPECT_EQ(Ask("items 13"),
            (std::vector<std::string>{"1001;PLU1;2.50", "1001;PLU2;1.50", "0;13;4.00;"}))
      << Log();
  ASSERT_TRUE(Exchange("split 13 1*1")) << Log();
  ASSERT_TRUE(WaitTotal(13, "1.50")) << Log();
  EXPECT_EQ(Ask("items 13"), (std::vector<std::string>{"1001;PLU2;1.50", "0;13;1.50;"})) << Log();
}

// The handheld moves table 12 onto the free table 20: table 20 holds the items and the
// total, table 12 is empty.
TEST_F(DkHandhelds, AMoveTakesTheWholeTable) {
  Run([&] { SetFileOption(root_, OPT_OPEN_DRAWER_OK); });
  ASSERT_TRUE(Exchange("order 2 12 1*2 2*1")) << Log();
  ASSERT_TRUE(WaitTotal(12, "6.50")) << Log();
  ASSERT_TRUE(Exchange("transfer 12 20")) << Log();
  EXPECT_TRUE(WaitTotal(20, "6.50")) << Log();
  EXPECT_EQ(Total(12), "0;12;0.00;") << Log();
}

// Bad input: unknown types, fields with letters, cut fields, a line cut short and a line
// without its copy are answered, refused or waited out; nothing is booked from them, ten
// failed reads leave error 41, and the next order is served.
TEST_F(DkHandhelds, BadLinesBookNothing) {
  Run();
  ASSERT_EQ(Sim("raw *"), "ok");
  ASSERT_TRUE(WaitFor(
      [&] {
        return ReadFileText(root_.path() / "sim/dksim-ttyS2.txt").find("< E") != std::string::npos;
      },
      TIMEOUT_MS))
      << Log();
  ASSERT_EQ(Sim("raw 99xx/99xx<40A010001/40A010001<0200/0200<4000A0002/4000A0002<400010002<4000"),
            "ok");
  ASSERT_TRUE(Said("error 41")) << Log();
  ASSERT_EQ(Sim("raw \\r"), "ok");
  ASSERT_TRUE(Exchange("order 2 13 2")) << Log();
  ASSERT_TRUE(WaitTotal(13, "1.50")) << Log();
  EXPECT_EQ(Total(12), "0;12;0.00;");
}

// The operator's cash sale leaves the drawer open (option "open drawer ok" off): the order's
// call gets no "E", as the table's keys would be refused and the order lost; once the drawer is
// shut the handheld's next call is answered and the order booked.
TEST_F(DkHandhelds, AnOpenDrawerHoldsTheOrder) {
  Run();
  keys_->Keys("", {PLU_1, CASH});
  ASSERT_TRUE(WaitForPrinted(root_, "Tender 1", TIMEOUT_MS)) << Log();
  ASSERT_TRUE(WaitFor([] { return BoardState()["drawer1"] == "open"; }, TIMEOUT_MS)) << Log();
  ASSERT_TRUE(WaitBoardStatusRead()) << Log();  // the register sees the drawer open
  ASSERT_TRUE(CallUnanswered("order 2 12 2")) << Log();
  EXPECT_EQ(Total(12), "0;12;0.00;") << Log();
  ASSERT_EQ(BoardControl("drawer 1 closed"), "ok");
  ASSERT_EQ(BoardControl("drawer 2 closed"), "ok");
  ASSERT_TRUE(CallAgain()) << Log();
  EXPECT_TRUE(WaitTotal(12, "1.50")) << Log();
}

// Kitchen printer 1, off line, is given up by the operator: a request is answered with
// error 35's text and the printer's name, an order's call gets no "E"; with the printer on line
// again the call is answered and the order booked.
TEST_F(DkHandhelds, AKitchenPrinterErrorIsTheAnswer) {
  Run([&] {
    SetFileOption(root_, OPT_SOFT_MODE_LOCK);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
  });
  ASSERT_TRUE(GiveUpKitchenPrinter()) << Log();
  const std::vector<std::string> refused{"8KP Paper  Error Kitchen Printer 1"};
  EXPECT_EQ(Ask("total 12"), refused) << Log();
  // The request behind the call is answered: the call was read and got no "E".
  ASSERT_EQ(Sim("order 2 12 2"), "ok");
  EXPECT_EQ(Ask("total 13"), refused) << Log();
  EXPECT_EQ(State("calls"), 0u);
  ASSERT_EQ(SerialPrinterControl(KITCHEN_DEVICE, "online on"), "ok");
  ASSERT_TRUE(WaitFor([&] { return Total(13) == "0;13;0.00;"; }, TIMEOUT_MS)) << Log();
  ASSERT_TRUE(CallAgain()) << Log();
  EXPECT_TRUE(WaitTotal(12, "1.50")) << Log();
}

// A handheld's order for table 12 whose kitchen ticket waits for kitchen printer 1 (off
// line): the handheld service is not entered again from that wait, so a request for table 13
// is answered only after the order has ended, and the order is booked once.
TEST_F(DkHandhelds, TheServiceIsNotEnteredAgainFromItsKitchenPrint) {
  Run();
  ASSERT_EQ(SerialPrinterControl(KITCHEN_DEVICE, "online off"), "ok");
  ASSERT_EQ(Sim("order 2 12 1*2"), "ok");
  ASSERT_TRUE(Answered()) << Log();
  // The register buzzes as it begins to wait for the printer.
  ASSERT_TRUE(WaitFor([] { return BoardState()["buzzes"] != "0"; }, TIMEOUT_MS)) << Log();
  ASSERT_EQ(Sim("total 13"), "ok");
  // Each round of the wait (2 s of polling the handhelds and the rest) begins with a buzz:
  // two more rounds give a service entered again time to answer.
  const auto buzzes = [] { return std::stoul(BoardState()["buzzes"]); };
  const unsigned long rounds = buzzes() + 2;
  ASSERT_TRUE(WaitFor([&] { return buzzes() >= rounds; }, TIMEOUT_MS)) << Log();
  const bool answered_in_wait = Sim("answers").find("0;13;") != std::string::npos;
  ASSERT_EQ(SerialPrinterControl(KITCHEN_DEVICE, "online on"), "ok");
  EXPECT_FALSE(answered_in_wait) << Log();
  EXPECT_TRUE(
      WaitFor([&] { return Sim("answers").find("0;13;0.00;") != std::string::npos; }, TIMEOUT_MS))
      << Log();
  EXPECT_TRUE(WaitFor([&] { return State("pending") == 0; }, TIMEOUT_MS)) << Log();
  EXPECT_TRUE(WaitTotal(12, "5.00")) << Log();
}

// Code 9000 typed in lock P (entry 5 and the lock-mode key) loads the handheld: the records
// arrive in the download file as the register builds them from its files, PLU 1 and 2 with
// their names, prices and department, and "Finished!" prints.
TEST_F(DkHandhelds, TheDownloadRunsFromTheServiceCode) {
  Run();
  keys_->Keys("5", {LOCK_MODE});
  keys_->Keys("9000", {TYPE});
  ASSERT_TRUE(WaitForPrinted(root_, "Finished!", TIMEOUT_MS)) << Log();
  std::vector<std::string> got;
  std::istringstream in(ReadFileText(root_.path() / "sim/dksim-download.txt"));
  for (std::string line; std::getline(in, line);) got.push_back(line);
  LoadSavedMemories(root_);
  WM_Decimals.set(static_cast<u8>(Param(P_AMT_DECIMALS) & 7));  // as the running register
  std::vector<std::string> want;
  for (const DK_Record& r : DK_Records())
    want.push_back(r.data.back() == ';' ? r.data.substr(0, r.data.size() - 1) : r.data);
  DataMemoryFree();
  EXPECT_EQ(got, want);
  ASSERT_GT(got.size(), 2u);
  EXPECT_EQ(got.front(), "H");
  EXPECT_EQ(got.back(), "*END");
  for (const char* plu : {"*AR;1;1;PLU1;2.50;0.00;0.00;0.00;1;0", "*AR;2;2;PLU2;1.50;0.00;0.00;0.00;1;0"})
    EXPECT_NE(std::find(got.begin(), got.end(), plu), got.end()) << plu;
}

}  // namespace
