// OM handheld orders in the running register: sim/omsim as the base station (P113 = 21) on
// serial port 3 (/dev/ttyS2, P101 = 3), PLU 1 at 2,50 and PLU 2 at 1,50 in department 1, whose
// items go to kitchen printer 1 (type 12, sim/serialprinter on port 4, /dev/ttyS3), the
// factory's 15 clerks and 100 tables. An order is acknowledged under its own message number,
// queued, and booked onto its table by the queue under the handheld's clerk; the table is
// read from the saved data memory, the answers from the base station.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/datamem.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/guest/balf.h"
#include "app/guest/guest.h"
#include "sim/lib/control.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/fixtures.h"
#include "tests/support/handheld_register.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/levels.h"
#include "tests/support/program.h"
#include "tests/support/saved_tables.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr u16 CASH = 701, VOID_LINE = 1101;  // tender 1, correction 1 (the line void)
using saved_table::At, saved_table::STATUS, saved_table::TOTAL;
constexpr u32 PLU_1 = 10001, PLU_2 = 10002, TOTAL_RECORD = 99;
const std::string ACK_CAUSE_0 = "<ACK><CAUSE>0</CAUSE></ACK>";
// The PLUs with a name and a department (the factory's PLU n is "PLUn" at n cents in
// department 1): number, name, department, price 1, six fields of course settings and seven
// condiment lists, then the download's end.
std::string PlusRecords() {
  std::string out;
  for (int n = 1; n <= 100; ++n) {
    const int price = n == 1 ? 250 : n == 2 ? 150 : n;
    out += std::to_string(n) + ";PLU" + std::to_string(n) + ";1;" + std::to_string(price) +
           ";0;0;0;0;0;0" + ";0;0;0;0;0;0;0\n";
  }
  return out + "<DB_END/>\n";
}

class HandheldOrders : public HandheldRegister {
 protected:
  // `parks`: option 294, an operator's open sale is parked while the handheld's order runs.
  void Run(bool parks = false) {
    StartHandheld(21, "omsim",
                  [&] {
                    if (parks) SetFileOption(root_, OPT_HANDHELD_PARKS);
                  },
                  {}, {VOID_LINE});
  }
  std::string State(const std::string& key) { return SimStateLines(Sim("state"))[key]; }
  // Sends `command` once and waits until `done` holds.
  bool SendUntil(const std::string& command, const std::function<bool()>& done) {
    return Sim(command) == "ok" && WaitFor(done, TIMEOUT_MS);
  }
  bool Last(const std::string& text) { return Sim("last").find(text) != std::string::npos; }
  bool Answered(int id, const std::string& want) {
    return WaitFor([&] { return Sim("answer " + std::to_string(id)) == want; }, TIMEOUT_MS);
  }
  Bytes Data(u32 at, u32 n) const { return SavedBytes(DataFile(), at, n); }
  // Code and quantity of each record in the first item block of table `t`.
  std::vector<std::vector<u32>> Records(u32 t) const { return SavedTableQuantities(DataFile(), t); }
  bool WaitTotal(u32 t, const Bytes& want) {
    return WaitFor([&] { return Data(At(t, TOTAL), 4) == want; }, TIMEOUT_MS);
  }
  std::string Log() {
    std::string text = jpos_->Log() + "\n--- table 12 ---\n";
    for (u8 b : Data(At(12, STATUS), 11)) text += std::to_string(b) + " ";
    for (const auto& r : Records(12))
      text += "\n" + std::to_string(r[0]) + " x " + std::to_string(r[1]);
    return text + "\n--- base ---\n" + Sim("state") + "\n" +
           ReadFileText(root_.path() / "sim/omsim-ttyS2.txt") + "\n--- printer ---\n" +
           ReadFileText(root_.path() / "sim/printer.txt") + "\n--- kitchen ---\n" + KitchenText();
  }
  bool TableOpen(u32 t) const {
    const Bytes status = Data(At(t, STATUS), 1);
    return !status.empty() && (status[0] & 0x10) != 0;
  }
};

// Clerk 2 orders PLU 1 twice and PLU 2 for table 12: the answer comes under the message's
// number, table 12 holds both items (5,00 + 1,50), the receipt and the kitchen ticket name
// clerk 2. The same message again (same number) is acknowledged and not booked twice. The
// subtotal request gets a message of its own with the table's amount, the table list names
// table 12, and the bill pays the amount it names (the table's) and frees the table.
TEST_F(HandheldOrders, AnOrderLandsOnItsTableOnceAndIsPaid) {
  Run();
  ASSERT_EQ(Sim("order 2 12 1*2000 2"), "ok");
  ASSERT_TRUE(Answered(1, ACK_CAUSE_0)) << Log();
  ASSERT_TRUE(WaitTotal(12, {0x50, 0x06, 0, 0})) << Log();
  EXPECT_TRUE(TableOpen(12));
  EXPECT_EQ(Records(12), (std::vector<std::vector<u32>>{{PLU_1, 2}, {PLU_2, 1}, {TOTAL_RECORD, 3}}))
      << Log();
  const std::string kitchen = KitchenTicket();
  ASSERT_NE(kitchen, "") << Log();
  EXPECT_NE(kitchen.find("Clerk 2"), std::string::npos) << Log();

  ASSERT_EQ(Sim("repeat"), "ok");
  ASSERT_TRUE(WaitFor([&] { return State("received") == "2"; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(Sim("answer 1"), "<ACK/>");

  ASSERT_TRUE(SendUntil("subtotal 2 12", [&] {
    return Last("<CLERK>2<TABLE>12<SUBTOTAL>650</SUBTOTAL></TABLE></CLERK>");
  })) << Log();
  EXPECT_EQ(Sim("answer 2"), ACK_CAUSE_0);
  ASSERT_TRUE(SendUntil("tables 2", [&] {
    return Last("<OPENTABLES><CLERK>2<TABLE>12;</TABLE></CLERK></OPENTABLES>");
  })) << Log();

  ASSERT_TRUE(SendUntil("bill 2 12 1 650", [&] { return Sim("answer 4") != ""; })) << Log();
  EXPECT_EQ(Sim("answer 4"), ACK_CAUSE_0) << Log();
  ASSERT_TRUE(WaitFor([&] { return !TableOpen(12); }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(Records(12), (std::vector<std::vector<u32>>{})) << Log();
  // The whole table is paid, not only what the payment's sale added (nothing).
  std::string paid;
  for (const auto& l : PrintedUpTo("Tender 1")) paid += l + "\n";
  EXPECT_NE(paid.find("Tender 1         6,50"), std::string::npos) << paid << Log();
  ASSERT_TRUE(SendUntil("tables 2", [&] {
    return Last("<OPENTABLES><CLERK>2<TABLE></TABLE></CLERK></OPENTABLES>");
  })) << Log();
}

// The base's acknowledgement of the register's own message and the handheld's next request
// arrive together: the acknowledgement ends the register's wait and the request is answered,
// without the handheld having to send it again.
TEST_F(HandheldOrders, ARequestBehindTheAcknowledgementIsAnswered) {
  Run();
  ASSERT_EQ(Sim("order 2 12 2"), "ok");
  ASSERT_TRUE(WaitTotal(12, {0x50, 0x01, 0, 0})) << Log();
  ASSERT_EQ(Sim("lateack"), "ok");
  ASSERT_TRUE(SendUntil("subtotal 2 12", [&] {
    return Last("<CLERK>2<TABLE>12<SUBTOTAL>150</SUBTOTAL></TABLE></CLERK>");
  })) << Log();
  ASSERT_TRUE(SendUntil("tables 2", [&] {
    return Last("<OPENTABLES><CLERK>2<TABLE>12;</TABLE></CLERK></OPENTABLES>");
  })) << Log();
  // The answers to the order, the subtotal request and the table request, and the two
  // messages of the register: nothing twice.
  EXPECT_EQ(State("received"), "5") << Log();
}

// With option 294 the operator's open sale is parked while a handheld's order runs, then
// comes back whole: the order lands on table 12 under clerk 2 and the operator's sale is
// paid with its own item alone (2,50) under the operator's clerk.
TEST_F(HandheldOrders, AnOpenSaleIsParkedForTheOrderAndComesBack) {
  Run(true);
  keys_->Keys("", {PLU_1});
  ASSERT_TRUE(WaitForPrinted(root_, "2,50", TIMEOUT_MS)) << Log();
  ASSERT_EQ(Sim("order 2 12 2"), "ok");
  ASSERT_TRUE(Answered(1, ACK_CAUSE_0)) << Log();
  ASSERT_TRUE(WaitTotal(12, {0x50, 0x01, 0, 0})) << Log();
  EXPECT_EQ(Records(12), (std::vector<std::vector<u32>>{{PLU_2, 1}, {TOTAL_RECORD, 1}})) << Log();
  keys_->Keys("", {CASH});
  const Lines sale = PrintedUpTo("Tender 1");
  std::string text;
  for (const auto& l : sale) text += l + "\n";
  EXPECT_NE(text.find("Recall"), std::string::npos) << Log();
  EXPECT_NE(text.find("Tender 1         2,50"), std::string::npos) << Log();
  EXPECT_NE(text.find("Clerk  1"), std::string::npos) << Log();
}

// A handheld loads sections of the register's database: each record comes as a message of
// its own and is acknowledged before the next, a download ends with "<DB_END/>", and a section
// the register does not know gets that end alone.
TEST_F(HandheldOrders, DatabaseSectionsComeRecordByRecord) {
  Run();
  const auto records = [&] { return ReadFileText(root_.path() / "sim/omsim-db.txt"); };
  const auto ends = [&] {
    const std::string r = records();
    std::size_t n = 0;
    for (std::size_t at = r.find("<DB_END/>"); at != std::string::npos;
         at = r.find("<DB_END/>", at + 1))
      ++n;
    return n;
  };
  ASSERT_EQ(Sim("db PLUS"), "ok");
  ASSERT_TRUE(WaitFor([&] { return ends() == 1; }, TIMEOUT_MS)) << Log();
  const std::string plus = records();
  ASSERT_EQ(Sim("db UNKNOWN"), "ok");
  ASSERT_TRUE(WaitFor([&] { return ends() == 2; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(records().substr(plus.size()), "<DB_END/>\n");
  ASSERT_EQ(Sim("db TABLES"), "ok");
  ASSERT_TRUE(WaitFor([&] { return ends() == 3; }, TIMEOUT_MS)) << Log();
  std::string tables;
  for (int t = 1; t <= 100; ++t) tables += std::to_string(t) + ";1;0;0;0\n";
  EXPECT_EQ(records().substr(plus.size() + 10), tables + "<DB_END/>\n");
  EXPECT_EQ(plus, PlusRecords()) << Log();
  // The handheld's error texts by its codes, the printers' hold as two texts.
  const std::size_t before = records().size();
  ASSERT_EQ(Sim("db ERRORS"), "ok");
  ASSERT_TRUE(WaitFor([&] { return ends() == 4; }, TIMEOUT_MS)) << Log();
  const std::string errors = records().substr(before);
  EXPECT_EQ(errors.substr(0, errors.find('\n')), "190;Invalid   Entry");
  EXPECT_NE(errors.find("\n196;KP Paper  Error - Journal   Paperend\n"), std::string::npos)
      << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 22) << errors;
}

// The link's answers, message by message: a connection test is acknowledged; a message with a
// wrong checksum gets no answer and books nothing (the next one is answered); a message from a
// handheld not admitted here is refused with 190, one longer than the register's buffer with
// 197 under its number; of two messages in one burst only the last is answered. A move of a
// table then takes the whole table to another one.
TEST_F(HandheldOrders, TheLinkAnswersMessageByMessage) {
  Run();
  const std::string NAK = "<NAK><CAUSE>";
  struct Step {
    std::vector<std::string> commands;  // the last one sends message `id`
    int id;
    std::string answer;
  };
  const Step steps[] = {
      {{"con"}, 1, "<ACK/>"},
      {{"badchk", "order 2 12 2", "order 2 13 2"}, 3, ACK_CAUSE_0},
      {{"from 9", "order 2 12 2"}, 4, NAK + "190</CAUSE></NAK>"},
      {{"from 0", "big 4200"}, 5, NAK + "197</CAUSE></NAK>"},
      {{"order 2 14 2"}, 6, ACK_CAUSE_0},
      {{"burst"}, 7, ACK_CAUSE_0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.commands.back());
    for (const std::string& c : step.commands) ASSERT_EQ(Sim(c), "ok");
    ASSERT_TRUE(Answered(step.id, step.answer)) << Log();
  }
  EXPECT_EQ(Sim("answer 2"), "");
  // One answer each for messages 1, 3-7: the first of the burst is not answered again.
  EXPECT_EQ(State("answers"), "6") << Log();
  EXPECT_EQ(State("received"), "6") << Log();
  ASSERT_TRUE(WaitTotal(14, {0x00, 0x03, 0, 0})) << Log();  // 2 x 1,50: messages 6 and 7
  EXPECT_EQ(Records(12), (std::vector<std::vector<u32>>{})) << Log();

  // A move of the whole table: table 20 takes what table 14 held, table 14 is free.
  ASSERT_EQ(Sim("send <CLERK>2<TRANSFER><SOURCE>14</SOURCE><DEST>20</DEST></TRANSFER></CLERK>"),
            "ok");
  ASSERT_TRUE(Answered(8, ACK_CAUSE_0)) << Log();
  ASSERT_TRUE(WaitTotal(20, {0x00, 0x03, 0, 0})) << Log();
  EXPECT_TRUE(TableOpen(20));
  EXPECT_EQ(Records(20), (std::vector<std::vector<u32>>{{PLU_2, 2}, {TOTAL_RECORD, 2}})) << Log();
  ASSERT_TRUE(WaitFor([&] { return !TableOpen(14); }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(Records(14), (std::vector<std::vector<u32>>{})) << Log();
}

// A void from the handheld (a VOID block naming the item's place on the table) takes back no
// more than the table holds, as the void key does: table 12 holds PLU 2 twice; a void of 5 and
// one of a place that holds nothing are refused (their errors printed) and book nothing (the next
// order's PLU 1 finds the table at 5,50), a void of one is taken. The void prints and books the
// correction of the void's record (correction 2), whichever correction was read last (the
// operator's line void before, correction 1).
TEST_F(HandheldOrders, AVoidTakesBackNoMoreThanTheTableHolds) {
  Run();
  ASSERT_TRUE(SaleWithALineVoid()) << Log();
  ASSERT_EQ(Sim("order 2 12 2*2000"), "ok");
  ASSERT_TRUE(WaitTotal(12, {0x00, 0x03, 0, 0})) << Log();
  const auto void_of = [&](int mul, const std::string& more = "") {
    return "send <CLERK>2<TABLE>12<VOID><PLU>2<PID>1</PID><MUL>" + std::to_string(mul) +
           "</MUL></PLU>" + more + "</VOID></TABLE></CLERK>";
  };
  // With it, a void of place 9, which holds nothing.
  ASSERT_EQ(Sim(void_of(5000, "<PLU>2<PID>9</PID></PLU>")), "ok");
  ASSERT_TRUE(Answered(2, ACK_CAUSE_0)) << Log();
  // The refused lines' errors are printed, as a refused item's is.
  ASSERT_TRUE(WaitFor(
      [&] {
        const Lines p = PrintedLines(root_);
        return std::count_if(p.begin(), p.end(), [](const std::string& l) {
                 return l.find("E: ") != std::string::npos;
               }) == 2;
      },
      TIMEOUT_MS))
      << Log();
  ASSERT_EQ(Sim("order 2 12 1"), "ok");
  ASSERT_TRUE(WaitTotal(12, {0x50, 0x05, 0, 0})) << Log();
  EXPECT_EQ(Records(12), (std::vector<std::vector<u32>>{{PLU_2, 2}, {TOTAL_RECORD, 3}, {PLU_1, 1}}))
      << Log();
  ASSERT_EQ(Sim(void_of(1000)), "ok");
  ASSERT_TRUE(WaitTotal(12, {0x00, 0x04, 0, 0})) << Log();
  // The void merges into the item it takes back; its correction's record is kept as the void
  // key's is.
  EXPECT_EQ(Records(12), (std::vector<std::vector<u32>>{
                             {PLU_2, 1}, {TOTAL_RECORD, 2}, {PLU_1, 1}, {CODE_CORR_VOID_ITEM, 0}}))
      << Log();
  ExpectVoidUnder("-1 PLU2", 2, "-150");
}

// A split from the handheld (a SPLIT block naming the item's place on the source table, as
// the table's item list gives it) moves the item at that place, checked as the split key's
// is. Table 12 holds PLU 2 twice, its total record and then PLU 1: the split of place 3 moves
// PLU 1 (2,50) to table 13; a split of five PLU 2 (more than the table holds), of one and a
// half (the item is sold whole) and of a place that holds nothing are refused (their errors
// printed) and book nothing; the split of one PLU 2 moves one.
TEST_F(HandheldOrders, ASplitMovesTheItemAtItsPlaceAndNoMoreThanTheTableHolds) {
  Run();
  ASSERT_EQ(Sim("order 2 12 2*2000"), "ok");
  ASSERT_TRUE(WaitTotal(12, {0x00, 0x03, 0, 0})) << Log();
  ASSERT_EQ(Sim("order 2 12 1"), "ok");
  ASSERT_TRUE(WaitTotal(12, {0x50, 0x05, 0, 0})) << Log();
  ASSERT_EQ(Records(12), (std::vector<std::vector<u32>>{{PLU_2, 2}, {TOTAL_RECORD, 3}, {PLU_1, 1}}))
      << Log();
  int id = 2;
  const auto split = [&](const std::string& items) {
    EXPECT_EQ(Sim("send <CLERK>2<TABLE>13<SPLIT><SOURCE>12</SOURCE>" + items +
                  "</SPLIT></TABLE></CLERK>"),
              "ok");
    return Answered(++id, ACK_CAUSE_0);
  };
  const auto item = [](int plu, int place, int mul) {
    return "<PLU>" + std::to_string(plu) + "<PID>" + std::to_string(place) + "</PID><MUL>" +
           std::to_string(mul) + "</MUL></PLU>";
  };
  ASSERT_TRUE(split(item(1, 3, 1000))) << Log();
  ASSERT_TRUE(WaitTotal(13, {0x50, 0x02, 0, 0})) << Log();
  ASSERT_TRUE(WaitTotal(12, {0x00, 0x03, 0, 0})) << Log();

  ASSERT_TRUE(split(item(2, 1, 5000) + item(2, 1, 1500) + item(2, 9, 1000))) << Log();
  ASSERT_TRUE(WaitFor(
      [&] {
        const Lines p = PrintedLines(root_);
        return std::count_if(p.begin(), p.end(), [](const std::string& l) {
                 return l.find("E: ") != std::string::npos;
               }) == 3;
      },
      TIMEOUT_MS))
      << Log();
  ASSERT_EQ(Sim("order 2 12 1"), "ok");
  ASSERT_TRUE(WaitTotal(12, {0x50, 0x05, 0, 0})) << Log();
  EXPECT_EQ(Data(At(13, TOTAL), 4), (Bytes{0x50, 0x02, 0, 0})) << Log();
  id += 1;

  ASSERT_TRUE(split(item(2, 1, 1000))) << Log();
  ASSERT_TRUE(WaitTotal(13, {0x00, 0x04, 0, 0})) << Log();
  ASSERT_TRUE(WaitTotal(12, {0x00, 0x04, 0, 0})) << Log();
}

}  // namespace
