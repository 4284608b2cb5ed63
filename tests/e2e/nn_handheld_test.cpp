// NN Bluetooth handhelds in the running register: sim/nnsim as the base station (P113 = 30)
// on serial port 3 (/dev/ttyS2, P101 = 3), PLU 1 at 2,50 and PLU 2 at 1,50 in department 1,
// whose items go to kitchen printer 1 (type 12, sim/serialprinter on port 4, /dev/ttyS3), the
// factory's 15 clerks and 100 tables, balance function 4 (the bill) printing bills. The
// base starts unidentified; the register's status
// poll identifies it once the base answers. Orders are answered at once and booked by the
// handheld order queue; the tables are read back with the base's own view and list requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/datamem.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/guest/balf.h"
#include "app/guest/guest.h"
#include "sim/lib/board_client.h"
#include "sim/lib/control.h"
#include "sim/lib/hex_text.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/fixtures.h"
#include "tests/support/handheld_register.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/levels.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr u16 CASH = 701, VOID_LINE = 1101;  // tender 1, the void of the last line

// The register's last frame as nnsim reports it.
struct Answer {
  std::string code;
  int b36 = -1;
  Bytes payload;
};

class NnHandhelds : public HandheldRegister {
 protected:
  // `own_tables`: option 34, a clerk sees and moves only his own tables.
  void Run(bool own_tables = false) {
    StartHandheld(
        30, "nnsim",
        [&] {
          if (own_tables) SetFileOption(root_, OPT_CHECK_CLERKS);
        },
        [&] { ASSERT_EQ(Sim("identify off"), "ok"); }, {VOID_LINE});
  }
  unsigned long Answered() { return std::stoul(SimStateLines(Sim("state"))["answered"]); }
  // Sends `command` and waits for the register's answer to it.
  Answer Ask(const std::string& command) {
    const unsigned long before = Answered();
    EXPECT_EQ(Sim(command), "ok");
    Answer a;
    if (!WaitFor([&] { return Answered() > before; }, TIMEOUT_MS)) return a;
    const std::string last = Sim("last");
    const auto field = [&](const std::string& name) {
      const std::size_t at = last.find(name + "=");
      if (at == std::string::npos) return std::string();
      const std::size_t from = at + name.size() + 1;
      return last.substr(from, last.find(' ', from) - from);
    };
    a.code = field("code");
    const std::string b36 = field("b36");
    a.b36 = b36.empty() ? -1 : std::stoi(b36);
    ParseHex(field("payload"), a.payload);
    return a;
  }
  // Waits until the register's status poll has identified the base.
  bool Identified() {
    return WaitFor([&] { return Ask("list 0").code == "0004"; }, TIMEOUT_MS);
  }
  // The table view's entries: {type, number, count} each.
  std::vector<std::vector<u32>> Entries(const Answer& a) {
    std::vector<std::vector<u32>> out;
    for (std::size_t at = 10; at + 14 <= a.payload.size(); at += 14)
      out.push_back({a.payload[at], LeValue(a.payload, at + 1, 2), a.payload[at + 3]});
    return out;
  }
  std::string Log() {
    return jpos_->Log() + "\n--- base ---\n" + Sim("state") + "\n" +
           ReadFileText(root_.path() / "sim/nnsim-ttyS2.txt") + "\n--- printer ---\n" +
           ReadFileText(root_.path() / "sim/printer.txt") + "\n--- kitchen ---\n" + KitchenText();
  }
  // Waits until table `t` shows `total` in its view.
  bool WaitTotal(int t, u32 total) {
    return WaitFor(
        [&] {
          const Answer a = Ask("view " + std::to_string(t) + " 2");
          return a.b36 == 'B' && LeValue(a.payload, 4, 4) == total;
        },
        TIMEOUT_MS);
  }
  static constexpr u16 PLU_1 = 10001;
};

// Unidentified, the base's order is refused and nothing is booked; once the status poll has
// identified it, clerk 2's order for table 12 (PLU 1 twice, PLU 2) is acknowledged, booked
// with a kitchen ticket, and the same frame again is acknowledged and not booked twice. The
// table's view gives its clerk, amount and items; the list gives the open tables; an order
// with a payment pays the table, which is then free.
TEST_F(NnHandhelds, OrdersAreBookedOnceAndPaid) {
  Run();
  Answer a = Ask("order 12 2 1*2 2");
  EXPECT_EQ(a.code, "0015") << Log();
  ASSERT_EQ(Sim("identify on"), "ok");
  ASSERT_TRUE(Identified()) << Log();
  a = Ask("view 12 2");
  EXPECT_EQ(a.code, "0002");
  EXPECT_EQ(a.b36, 'E') << Log();  // the refused order booked nothing

  EXPECT_EQ(Ask("order 12 2 1*2 2").code, "0006") << Log();
  EXPECT_EQ(Ask("repeat").code, "0006") << Log();
  // The queue runs in order: once table 14's order is booked, a booked repeat would be too.
  EXPECT_EQ(Ask("order 14 2 2").code, "0006") << Log();
  ASSERT_TRUE(WaitTotal(14, 150)) << Log();
  const std::string kitchen = KitchenTicket();
  ASSERT_NE(kitchen, "") << Log();
  EXPECT_NE(kitchen.find("Clerk 2"), std::string::npos) << Log();
  EXPECT_NE(kitchen.find("PLU1"), std::string::npos) << Log();
  EXPECT_NE(kitchen.find("PLU2"), std::string::npos) << Log();
  EXPECT_TRUE(WaitForPrinted(root_, "PLU2", TIMEOUT_MS)) << Log();

  a = Ask("view 12 2");
  EXPECT_EQ(a.b36, 'B') << Log();
  EXPECT_EQ(LeValue(a.payload, 0, 2), 12u);
  EXPECT_EQ(a.payload[2], 2);                 // clerk
  EXPECT_EQ(a.payload[3], 2);                 // entries
  EXPECT_EQ(LeValue(a.payload, 4, 4), 650u) << Log();  // not 13,00
  EXPECT_EQ(Entries(a), (std::vector<std::vector<u32>>{{6, 1, 2}, {6, 2, 1}})) << Log();
  EXPECT_EQ(LeValue(a.payload, 10 + 6, 4), 500u);
  EXPECT_EQ(a.payload[10 + 11], 1);

  a = Ask("list 0");
  ASSERT_EQ(a.payload.size(), 24u) << Log();
  EXPECT_EQ(LeValue(a.payload, 0, 2), 12u);
  EXPECT_EQ(a.payload[2], 2);
  EXPECT_EQ(LeValue(a.payload, 6, 4), 650u);
  EXPECT_EQ(a.payload[10], 1);
  EXPECT_EQ(Ask("list 3").payload.size(), 24u);  // without option 34 every clerk sees them
  EXPECT_EQ(Ask("list 99").payload.size(), 0u);  // no such clerk

  EXPECT_EQ(Ask("order 12 2 2 pay 1").code, "0006") << Log();
  ASSERT_TRUE(WaitFor([&] { return Ask("view 12 2").b36 == 'E'; }, TIMEOUT_MS)) << Log();
  std::string paid;
  for (const auto& l : PrintedUpTo("Tender 1")) paid += l + "\n";
  EXPECT_NE(paid.find("Tender 1         8,00"), std::string::npos) << paid << Log();
  EXPECT_EQ(Ask("list 0").payload.size(), 12u);  // table 14 alone
}

// A void from the handheld (a count lower than the one it held) takes back no more than the
// table holds, as the void key does: table 30 holds one PLU 2; 50 held before and none now is
// refused and books nothing (the next order's PLU 1 finds the table at 1,50); one held before
// and none now voids it.
TEST_F(NnHandhelds, AVoidBeyondWhatTheTableHoldsIsRefused) {
  Run();
  ASSERT_EQ(Sim("identify on"), "ok");
  ASSERT_TRUE(Identified()) << Log();
  EXPECT_EQ(Ask("order 30 2 2").code, "0006") << Log();
  ASSERT_TRUE(WaitTotal(30, 150)) << Log();
  EXPECT_EQ(Ask("order 30 2 2*0/50").code, "0006") << Log();
  EXPECT_EQ(Ask("order 30 2 1").code, "0006") << Log();
  ASSERT_TRUE(WaitTotal(30, 400)) << Log();
  EXPECT_EQ(Ask("order 30 2 2*0/1").code, "0006") << Log();
  ASSERT_TRUE(WaitTotal(30, 250)) << Log();
}

// A void from the handheld within what the table holds prints and books the correction of
// the handheld's void mode (correction 3), whichever correction was read last: the operator's
// line void (correction 1) comes first; table 31 then gets two PLU 2 and the handheld holds
// one of them. The table's ticket names correction 3 over "-1 PLU2 -1,50", and correction 3
// (not 1) holds the 1,50 in the totals.
TEST_F(NnHandhelds, AVoidPrintsAndBooksTheVoidModesCorrection) {
  Run();
  ASSERT_EQ(Sim("identify on"), "ok");
  ASSERT_TRUE(Identified()) << Log();
  ASSERT_TRUE(SaleWithALineVoid()) << Log();
  EXPECT_EQ(Ask("order 31 2 2*2").code, "0006") << Log();
  ASSERT_TRUE(WaitTotal(31, 300)) << Log();
  EXPECT_EQ(Ask("order 31 2 2*1/2").code, "0006") << Log();
  ASSERT_TRUE(WaitTotal(31, 150)) << Log();
  ASSERT_TRUE(WaitForPrinted(root_, "-1,50", TIMEOUT_MS)) << Log();
  ExpectVoidUnder("-1 PLU2", 3, "-150");
}

// Option 34: a clerk sees and moves only his own tables. Clerk 2's table 12 is seen by clerk 2
// only; clerk 3 gets "L" for its view, 101 for moving it, 102 for moving his own table onto
// it; a free source gives 100, equal tables 0, clerk 2's move of table 12 to 20 0, and then
// table 20 holds what table 12 held.
TEST_F(NnHandhelds, TableChecksAndMoves) {
  Run(true);
  ASSERT_EQ(Sim("identify on"), "ok");
  ASSERT_TRUE(Identified()) << Log();
  EXPECT_EQ(Ask("order 12 2 2").code, "0006") << Log();
  EXPECT_EQ(Ask("order 13 3 1").code, "0006") << Log();
  ASSERT_TRUE(WaitTotal(12, 150)) << Log();
  ASSERT_TRUE(WaitFor([&] { return Ask("view 13 3").b36 == 'B'; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(Ask("view 12 3").b36, 'L');
  EXPECT_EQ(Ask("view 14 2").b36, 'E');
  EXPECT_EQ(Ask("list 2").payload.size(), 12u);
  EXPECT_EQ(Ask("list 0").payload.size(), 24u);

  struct Move {
    const char* command;
    int result;
  };
  for (const Move& m :
       {Move{"move 3 12 20", 101}, Move{"move 3 13 12", 102}, Move{"move 2 30 31", 100},
        Move{"move 2 12 12", 0}, Move{"move 2 12 20", 0}}) {
    SCOPED_TRACE(m.command);
    const Answer a = Ask(m.command);
    EXPECT_EQ(a.code, "0006");
    EXPECT_EQ(a.b36, m.result) << Log();
  }
  // The last move ran: table 20 holds what table 12 held, under clerk 2, and 12 is free.
  ASSERT_TRUE(WaitTotal(20, 150)) << Log();
  const Answer moved = Ask("view 20 2");
  EXPECT_EQ(moved.payload[2], 2);
  EXPECT_EQ(Entries(moved), (std::vector<std::vector<u32>>{{6, 2, 1}})) << Log();
  EXPECT_EQ(Ask("view 12 2").b36, 'E') << Log();
}

// A handheld's order booked onto a table shows on the register's screen as an order from
// its keys does: the order list holds the table's lines with each item.
TEST_F(NnHandhelds, AnOrderShowsItsItemsInTheOrderList) {
  Run();
  ASSERT_EQ(Sim("identify on"), "ok");
  ASSERT_TRUE(Identified()) << Log();
  EXPECT_EQ(Ask("order 12 2 1*2 2").code, "0006") << Log();
  ASSERT_TRUE(WaitTotal(12, 650)) << Log();
  constexpr int W = 1024, H = 768;
  const ScreenPoint entry = AreaOrigin(3);
  std::vector<std::uint32_t> shot;
  const auto listed = [&](const std::string& text) {
    const ScreenPoint at = FindText(shot, W, text);
    return at.x >= 0 && at.x < entry.x;
  };
  EXPECT_TRUE(WaitFor(
      [&] {
        shot = FbShot(root_, W, H);
        return !shot.empty() && listed("Table #") && listed("2  PLU1") && listed("1  PLU2");
      },
      TIMEOUT_MS))
      << "the order list lacks the order's lines\n"
      << Log();
}

// A direct sale (items of a table paid at once) is acknowledged; the register splits them off
// the table and pays them under the handheld's clerk, the rest stays on the table. Then code 9000 in lock P loads the base: the
// database reset and the ten lists, one list frame at least for each list that has records
// (departments, PLUs, clerks, tenders, discounts, modifiers, the flag, documents, covers), and
// the receipt ends with "Finished!". With the base refusing every frame the download ends
// after the reset with the text of error 41.
TEST_F(NnHandhelds, DirectSaleAndDownloadByServiceCode) {
  constexpr u16 LOCK_MODE = 10, TYPE = 19;
  StartHandheld(30, "nnsim", {}, {}, {LOCK_MODE, TYPE});
  ASSERT_TRUE(Identified()) << Log();
  EXPECT_EQ(Ask("order 15 3 1*2 2").code, "0006") << Log();
  ASSERT_TRUE(WaitTotal(15, 650)) << Log();
  EXPECT_EQ(Ask("direct 15 3 1 pay 1").code, "0006") << Log();  // PLU 1 of table 15, once
  std::string sale;
  for (const auto& l : PrintedUpTo("Tender 1")) sale += l + "\n";
  EXPECT_NE(sale.find("Tender 1         2,50"), std::string::npos) << sale << Log();
  EXPECT_NE(sale.find("Clerk  3"), std::string::npos) << sale << Log();
  ASSERT_TRUE(WaitTotal(15, 400)) << Log();  // the rest stays on the table
  // The table's view lists the rest: PLU 1 once more and PLU 2.
  EXPECT_EQ(Entries(Ask("view 15 3")), (std::vector<std::vector<u32>>{{6, 1, 1}, {6, 2, 1}}))
      << Log();

  const auto lists = [&] { return ReadFileText(root_.path() / "sim/nnsim-lists.txt"); };
  keys_->Keys("5", {LOCK_MODE});  // lock P
  keys_->Keys("9000", {TYPE});
  ASSERT_TRUE(WaitForPrinted(root_, "Finished!", TIMEOUT_MS)) << Log();
  const std::string loaded = lists();
  // Each list frame: its counter, a blank, the payload; the type of a list's records is byte 2.
  std::set<int> types;
  std::istringstream in(loaded);
  for (std::string line; std::getline(in, line);) {
    Bytes payload;
    ParseHex(line.substr(line.find(' ') + 1), payload);
    if (payload.size() > 2) types.insert(payload[2]);
  }
  // No balance function is a document here: no list of type 8.
  EXPECT_EQ(types, (std::set<int>{0, 1, 2, 3, 4, 6, 7, 9})) << loaded;
  EXPECT_NE(ReadFileText(root_.path() / "sim/nnsim-ttyS2.txt").find("code 0085"),
            std::string::npos);

  // The reset refused four times: the error's text on the operator's screen, no list sent.
  ASSERT_EQ(Sim("nak 4"), "ok");
  keys_->Keys("9000", {TYPE});
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::vector<std::uint32_t> shot = FbShot(root_, 1024, 768);
        return !shot.empty() && FindText(shot, 1024, "Comm Error Time Out", 1, 1).x >= 0;
      },
      TIMEOUT_MS))
      << Log();
  EXPECT_EQ(lists(), loaded);
  const Lines printed = PrintedLines(root_);
  EXPECT_EQ(std::count_if(printed.begin(), printed.end(),
                          [](const std::string& l) { return l.find("Finished!") != l.npos; }),
            1);
}

// Bad input on the line: a frame in three pieces, junk before a frame, a bad CRC (dropped,
// no answer), entry and text counts past the payload, a payload length past the frame's
// room: nothing crashes or is booked wrongly, and the next good frame is served.
TEST_F(NnHandhelds, BadFramesAreSurvived) {
  Run();
  ASSERT_EQ(Sim("identify on"), "ok");
  ASSERT_TRUE(Identified()) << Log();
  ASSERT_EQ(Sim("split"), "ok");
  ASSERT_EQ(Sim("view 12 2"), "ok");
  const unsigned long before = Answered();
  ASSERT_EQ(Sim("piece"), "ok");
  ASSERT_EQ(Sim("piece"), "ok");
  ASSERT_TRUE(WaitFor([&] { return Answered() > before; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(Sim("last").substr(0, 14), "code=0002 b36=") << Log();

  ASSERT_EQ(Sim("junk"), "ok");
  EXPECT_EQ(Ask("list 0").code, "0004") << Log();

  ASSERT_EQ(Sim("badcrc"), "ok");
  ASSERT_EQ(Sim("order 12 2 1"), "ok");
  // The counts frames are sound frames: acknowledged. The long ones are dropped unanswered.
  for (const char* c : {"counts 255 0", "counts 1 255", "counts 255 255"})
    EXPECT_EQ(Ask(c).code, "0006") << c << Log();
  for (const char* c : {"long 2007", "long 65535"}) ASSERT_EQ(Sim(c), "ok") << c;
  EXPECT_EQ(Ask("order 13 2 2").code, "0006") << Log();
  ASSERT_TRUE(WaitTotal(13, 150)) << Log();
  // The broken orders named table 12 but booked no item on it.
  const Answer twelve = Ask("view 12 2");
  EXPECT_TRUE(twelve.b36 == 'E' || (twelve.b36 == 'B' && Entries(twelve).empty())) << Log();
  EXPECT_EQ(SimStateLines(Sim("state"))["bad"], "0");  // the register's frames were sound
}

// The operator's cash sale leaves the drawer open (option "open drawer ok" off): the
// acknowledged order waits in the register's queue, the table stays free (its key would be
// refused with the drawer open and the order lost); once the drawer is shut it is booked.
TEST_F(NnHandhelds, AnOpenDrawerHoldsTheQueuedOrder) {
  Run();
  ASSERT_EQ(Sim("identify on"), "ok");
  ASSERT_TRUE(Identified()) << Log();
  keys_->Keys("", {PLU_1, CASH});
  ASSERT_TRUE(WaitForPrinted(root_, "Tender 1", TIMEOUT_MS)) << Log();
  ASSERT_TRUE(WaitFor([] { return BoardState()["drawer1"] == "open"; }, TIMEOUT_MS)) << Log();
  ASSERT_TRUE(WaitBoardStatusRead()) << Log();  // the register sees the drawer open
  EXPECT_EQ(Ask("order 12 2 2").code, "0006") << Log();
  EXPECT_EQ(Ask("view 12 2").b36, 'E') << Log();
  ASSERT_EQ(BoardControl("drawer 1 closed"), "ok");
  ASSERT_EQ(BoardControl("drawer 2 closed"), "ok");
  EXPECT_TRUE(WaitTotal(12, 150)) << Log();
}

}  // namespace
