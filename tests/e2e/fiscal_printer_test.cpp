// The external fiscal printer in the running register: sim/fipsim on serial port 3
// (/dev/ttyS2, P122 = 3), the sale keyed on the PC link's remote keyboard. What the register
// sent is read from the printer's transcript (one "< record" line per record taken, then the
// answer), the error texts through the PC link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "sim/lib/control.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"
#include "tests/support/tender_report.h"

namespace {

constexpr unsigned DEPT_1 = CODE_DEPT_BASE + 1, DEPT_2 = CODE_DEPT_BASE + 2,
                   CASH = CODE_TENDER_BASE + 1, CANCEL = CODE_CORR_BASE + 4,
                   NEXT_SALE = CODE_CORR_BASE + 5;
constexpr int WAIT_MS = 90000;
constexpr const char* PRINTER_DEVICE = "/dev/ttyS2";

class FiscalPrinterRun : public PcSaleRun {
 protected:
  void SetUp() override {
    PcSaleRun::SetUp();
    r_->SetParam(P_FISCAL_PORT, 3);
    printer_ = std::make_unique<Program>(root_, "fipsim",
                                         std::vector<std::string>{"--device", PRINTER_DEVICE});
    ASSERT_TRUE(SimReady(Socket(), WAIT_MS)) << printer_->Log();
    BeforeStart();
    ASSERT_TRUE(r_->Start()) << r_->Log();
  }
  virtual void BeforeStart() {}
  void TearDown() override {
    PcSaleRun::TearDown();
    printer_.reset();
  }
  std::string Socket() const { return (root_.path() / "sim/fipsim-ttyS2.sock").string(); }
  std::string Printer(const std::string& command) { return SimControl(Socket(), command); }
  std::vector<std::string> Transcript() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileText(root_.path() / "sim/fipsim-ttyS2.txt"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // The records taken or refused from line `from` of the transcript on.
  std::vector<std::string> Records(std::size_t from = 0) const {
    std::vector<std::string> out;
    const std::vector<std::string> t = Transcript();
    for (std::size_t i = from; i < t.size(); ++i)
      if (t[i].rfind("< ", 0) == 0) out.push_back(t[i].substr(2));
    return out;
  }
  static bool Has(const std::vector<std::string>& records, const std::string& pattern) {
    const std::regex re(pattern);
    for (const std::string& r : records)
      if (std::regex_match(r, re)) return true;
    return false;
  }
  // The printer's receipts as fipsim keeps them (open, balance, receipts, cancelled, totals,
  // sales; amounts in cents).
  std::map<std::string, std::string> Receipts() { return SimStateLines(Printer("state")); }
  std::string Log() const {
    std::string t;
    for (const std::string& l : Transcript()) t += l + "\n";
    return r_->Log() + "\n--- printer ---\n" + t;
  }
  std::unique_ptr<Program> printer_;
};

// A department sale: the department programmed, the article as PLU 1 at 2,50, its key; a
// quantity of 2 keyed with the multiply key first; cash as tender 1's key.
TEST_F(FiscalPrinterRun, ASaleGoesToThePrinterAsItsKeys) {
  ASSERT_EQ(r_->Keys({'2', '5', '0', DEPT_1}), 0) << Log();
  std::vector<std::string> first = Records();
  EXPECT_TRUE(Has(first, R"(U5000;1;"[^"]*";\d+;0;[01];0;0;;;\d+)")) << Log();
  EXPECT_TRUE(Has(first, R"(U10000;1;"[^"]*";;1;;;2,50)")) << Log();
  EXPECT_EQ(first.back(), "U5;10001") << Log();
  EXPECT_FALSE(Has(first, R"(U5;50;2)")) << "a quantity of 1 is not keyed";

  const std::size_t mark = Transcript().size();
  ASSERT_EQ(r_->Keys({'2', CODE_MULTIPLY, '2', '5', '0', DEPT_1}), 0) << Log();
  const std::vector<std::string> second = Records(mark);
  ASSERT_GE(second.size(), 4u) << Log();
  EXPECT_EQ(second[second.size() - 2], "U5;50;2") << Log();
  EXPECT_EQ(second.back(), "U5;10001") << Log();

  const std::size_t paid = Transcript().size();
  ASSERT_EQ(r_->Keys({CASH}), 0) << Log();
  EXPECT_TRUE(Has(Records(paid), "U5;701")) << Log();
}

// Faults of the line, each on a department sale: a NAK brings the same frame twice, three
// SYN answers only delay it, the printer's error 130 is error 74 with "002" in its text, a
// silent printer gives error 41 after the wait and no clear key follows.
TEST_F(FiscalPrinterRun, LineFaultsEndAsThePrinterSays) {
  std::size_t mark = Transcript().size();
  ASSERT_EQ(Printer("nak 1"), "ok");
  ASSERT_EQ(r_->Keys({'1', '0', '0', DEPT_1}), 0) << Log();
  {
    const std::vector<std::string> t = Transcript();
    ASSERT_GE(t.size(), mark + 4);
    EXPECT_EQ(t[mark + 1], "> NAK") << Log();
    EXPECT_EQ(t[mark], t[mark + 2]) << "the same record again";
  }

  ASSERT_EQ(Printer("syn 3"), "ok");
  ASSERT_EQ(r_->Keys({'1', '0', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(SimStateLines(Printer("state"))["syns"], "3");

  ASSERT_EQ(Printer("error 130"), "ok");
  EXPECT_EQ(r_->Keys({'1', '0', '0', DEPT_1}), ERR_FISCAL_PRINTER) << Log();
  const std::vector<std::string> text = PcTexts(r_->Request("download 19 74 74"));
  ASSERT_EQ(text.size(), 1u);
  EXPECT_NE(text[0].find("002"), std::string::npos) << text[0];
  ASSERT_EQ(r_->Keys({CODE_CLEAR}), 0) << Log();

  ASSERT_EQ(Printer("silent"), "ok");
  mark = Transcript().size();
  EXPECT_EQ(r_->Keys({'1', '0', '0', DEPT_1}), ERR_COMM_TIMEOUT) << Log();
  const std::vector<std::string> silent = Records(mark);
  ASSERT_EQ(silent.size(), 1u) << "one record, and no clear key after the time-out\n" << Log();
  ASSERT_EQ(Printer("talk"), "ok");
  ASSERT_EQ(r_->Keys({CODE_CLEAR}), 0) << Log();
  EXPECT_TRUE(Has(Records(mark), "U5;1")) << "the operator's clear key goes to the printer";
}

// Sales one after the other: the drawer the last one opened does not stop the next.
class FiscalPrinterReceipts : public FiscalPrinterRun {
 protected:
  void BeforeStart() override { SetFileOption(root_, OPT_OPEN_DRAWER_OK); }
};

// The printer's receipts follow the register's corrections. A cancelled sale cancels the
// printer's receipt (clear, void, clear, correction 4), and the next sale is a receipt of its
// own; a sale under the correction of the whole sale (correction 5) books its item negative,
// and the printer gets it as a refund (correction 3, the quantity positive). After each the
// printer holds no open receipt, and its receipts add up to the register's tender report.
TEST_F(FiscalPrinterReceipts, TheReceiptsFollowTheCorrections) {
  const struct {
    const char* name;
    std::vector<std::vector<unsigned>> keys;
    std::vector<std::string> sent;  // records sent in this order (others between them)
    std::string totals, cancelled;
  } cases[] = {
      {"cancel",
       {{'4', '0', '0', DEPT_1}, {'2', '0', '0', DEPT_2}, {CANCEL}},
       {"U5;10001", "U5;10001", "U5;1", "U5;1101", "U5;1", "U5;1104"},
       "",
       "1"},
      {"the sale after it", {{'2', '0', '0', DEPT_1}, {CASH}}, {"U5;10001", "U5;701"}, "200", "1"},
      {"the whole sale corrected",
       {{NEXT_SALE}, {'1', '0', '0', DEPT_1}, {CASH}},
       {"U5;1103", R"(U10000;1;"[^"]*";;1;;;1,00)", "U5;10001", "U5;701"},
       "200 -100",
       "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t mark = Transcript().size();
    for (const auto& keys : c.keys) ASSERT_EQ(r_->Keys(keys), 0) << Log();
    const std::vector<std::string> sent = Records(mark);
    auto at = sent.begin();
    for (const std::string& want : c.sent) {
      const std::regex re(want);
      at = std::find_if(at, sent.end(),
                        [&](const std::string& r) { return std::regex_match(r, re); });
      ASSERT_NE(at, sent.end()) << want << "\n" << Log();
      ++at;
    }
    std::map<std::string, std::string> printer = Receipts();
    EXPECT_EQ(printer["open"], "0") << Log();
    EXPECT_EQ(printer["totals"], c.totals) << Log();
    EXPECT_EQ(printer["cancelled"], c.cancelled) << Log();
    EXPECT_EQ(std::stol(printer["sales"]), TenderReportCents(*r_, 1)) << Log();
  }
}

// A printer that goes silent in a sale. The item keyed then is refused (error 41: the printer
// did not take it), CLEAR clears, and the cash the register books is answered without an
// error. The printer's receipt stays open until it answers again; then the payment it missed
// goes first, and the next sale is a receipt of its own. A sale cancelled while it is silent
// is cancelled on it the same way. Its receipts add up to the register's tender report.
TEST_F(FiscalPrinterReceipts, APrinterSilentInASaleGetsWhatItMissed) {
  ASSERT_EQ(r_->Keys({'1', '0', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Printer("silent"), "ok");
  EXPECT_EQ(r_->Keys({'2', '0', '0', DEPT_1}), ERR_COMM_TIMEOUT) << Log();
  EXPECT_EQ(r_->Keys({CODE_CLEAR}), 0) << Log();
  EXPECT_EQ(r_->Keys({CASH}), 0) << "the register booked the payment\n" << Log();
  ASSERT_EQ(Printer("talk"), "ok");
  EXPECT_EQ(Receipts()["open"], "1") << "the payment was not taken yet";
  std::size_t mark = Transcript().size();
  ASSERT_EQ(r_->Keys({'3', '0', '0', DEPT_1, CASH}), 0) << Log();
  std::vector<std::string> sent = Records(mark);
  ASSERT_FALSE(sent.empty()) << Log();
  EXPECT_EQ(sent.front(), "U5;701") << "the missed payment first\n" << Log();
  std::map<std::string, std::string> printer = Receipts();
  EXPECT_EQ(printer["open"], "0") << Log();
  EXPECT_EQ(printer["totals"], "100 300") << Log();
  EXPECT_EQ(std::stol(printer["sales"]), TenderReportCents(*r_, 1)) << Log();

  ASSERT_EQ(r_->Keys({'5', '0', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(Printer("silent"), "ok");
  EXPECT_EQ(r_->Keys({CANCEL}), 0) << Log();
  ASSERT_EQ(Printer("talk"), "ok");
  mark = Transcript().size();
  ASSERT_EQ(r_->Keys({'2', '0', '0', DEPT_1, CASH}), 0) << Log();
  sent = Records(mark);
  ASSERT_GE(sent.size(), 4u) << Log();
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 4),
            (std::vector<std::string>{"U5;1", "U5;1101", "U5;1", "U5;1104"}))
      << Log();
  printer = Receipts();
  EXPECT_EQ(printer["open"], "0") << Log();
  EXPECT_EQ(printer["cancelled"], "1") << Log();
  EXPECT_EQ(printer["totals"], "100 300 200") << Log();
  EXPECT_EQ(std::stol(printer["sales"]), TenderReportCents(*r_, 1)) << Log();
}

// An entry of ten characters is keyed character by character with the fixed key; one of
// eleven is not keyed.
TEST_F(FiscalPrinterRun, LongEntriesAreNotKeyed) {
  std::size_t mark = Transcript().size();
  r_->Keys({'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', CODE_SUBTOTAL});
  EXPECT_TRUE(Has(Records(mark), "U5;49;50;51;52;53;54;55;56;57;48;28")) << Log();
  r_->Keys({CODE_CLEAR});
  mark = Transcript().size();
  r_->Keys({'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', CODE_SUBTOTAL});
  EXPECT_TRUE(Has(Records(mark), "U5;28")) << Log();
}

// A bill split into equal parts (function 5 counts them: type 13, routing with the fiscal
// printer's bit, option 333) goes to the fiscal printer part by part after the payment: each
// part sells every item as one piece at that item's share, whatever item was keyed last.
class FiscalSplitBill : public FiscalPrinterRun {
 protected:
  void BeforeStart() override {
    SetFileOption(root_, OPT_FISCAL_ROUTING);
    // Bills one after the other: the drawer the last one opened does not stop the next.
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
  }
};

TEST_F(FiscalSplitBill, EachPartSellsItsShareOfEveryItem) {
  constexpr unsigned TABLE_KEY = CODE_BALF_BASE + 1, PARTS_KEY = CODE_BALF_BASE + 5;
  ASSERT_EQ(r_->Answer("upload 1300;5;\"Parts\";134;;1234567;78"), (std::vector<u8>{0x06, 0}));
  ASSERT_EQ(r_->Keys({'1', '2', TABLE_KEY}), 0) << Log();
  ASSERT_EQ(r_->Keys({'5', '0', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(r_->Keys({'3', CODE_MULTIPLY, '1', '2', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(r_->Keys({'2', PARTS_KEY}), 0) << Log();
  const std::size_t mark = Transcript().size();
  ASSERT_EQ(r_->Keys({CASH}), 0) << Log();
  // The item records of the parts and their quantity keys: the amount or quantity field.
  const auto shares = [&] {
    static const std::regex item(R"(U10000;1;"[^"]*";;1;;;.*)");
    std::vector<std::string> out;
    for (const std::string& r : Records(mark))
      if (std::regex_match(r, item) || r.rfind("U5;50;", 0) == 0)
        out.push_back(r.substr(r.find_last_of(';') + 1));
    return out;
  };
  const std::vector<std::string> want = {"2,50", "1,80", "2,50", "1,80"};
  EXPECT_TRUE(WaitFor([&] { return shares().size() >= want.size(); }, WAIT_MS)) << Log();
  EXPECT_EQ(shares(), want) << Log();
  EXPECT_TRUE(r_->WaitPrinted("2/2")) << Log();
}

// Corrections in a split bill: a voided item leaves the parts; a refunded one goes in every
// part as one negative piece at its share after the refund key, and the correction's record
// sends no other key (the cash key that ends the bill once went inside each part, before the
// refund).
TEST_F(FiscalSplitBill, CorrectionsGoWithTheirOwnKeys) {
  constexpr unsigned TABLE_KEY = CODE_BALF_BASE + 1, PARTS_KEY = CODE_BALF_BASE + 5;
  constexpr unsigned VOID_KEY = CODE_CORR_BASE + 2, REFUND_KEY = CODE_CORR_BASE + 3;
  ASSERT_EQ(r_->Answer("upload 1300;5;\"Parts\";134;;1234567;78"), (std::vector<u8>{0x06, 0}));
  ASSERT_EQ(r_->Keys({'1', '2', TABLE_KEY}), 0) << Log();
  ASSERT_EQ(r_->Keys({'5', '0', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(r_->Keys({'3', CODE_MULTIPLY, '1', '2', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(r_->Keys({VOID_KEY, '5', '0', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(r_->Keys({REFUND_KEY, '1', '0', '0', DEPT_1}), 0) << Log();
  ASSERT_EQ(r_->Keys({'2', PARTS_KEY}), 0) << Log();
  const std::size_t mark = Transcript().size();
  ASSERT_EQ(r_->Keys({CASH}), 0) << Log();
  // The parts' records from their first item on.
  const auto parts = [&] {
    const std::vector<std::string> r = Records(mark);
    const auto first = std::find_if(r.begin(), r.end(),
                                    [](const std::string& s) { return s.rfind("U10000;", 0) == 0; });
    return std::vector<std::string>(first, r.end());
  };
  const auto shares = [&] {
    std::vector<std::string> out;
    for (const std::string& r : parts())
      if (r.rfind("U10000;", 0) == 0) out.push_back(r.substr(r.find_last_of(';') + 1));
    return out;
  };
  const std::vector<std::string> want = {"1,80", "0,50", "1,80", "0,50"};
  ASSERT_TRUE(WaitFor([&] { return shares().size() >= want.size(); }, WAIT_MS)) << Log();
  EXPECT_EQ(shares(), want) << Log();
  const std::vector<std::string> sent = parts();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "U5;701"), 0) << Log();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "U5;1103"), 2) << Log();
  EXPECT_TRUE(r_->WaitPrinted("2/2")) << Log();
}

// A discount in a split bill: each part's fiscal receipt takes the discount as a sale does
// (the discount programmed, then its key keyed with the rate, or with the part's share of the
// amount), so that the parts end where the register's parts do and together make the bill.
// Read off the records: an article's amount adds to its part, a discount key takes its rate
// of the part so far (rounded to the cent) or its amount.
TEST_F(FiscalSplitBill, EachPartTakesItsShareOfTheDiscount) {
  constexpr unsigned TABLE_KEY = CODE_BALF_BASE + 1, PARTS_KEY = CODE_BALF_BASE + 5;
  constexpr unsigned DISC_1 = CODE_DISC_BASE + 1, DISC_2 = CODE_DISC_BASE + 2;
  ASSERT_EQ(r_->Answer("upload 1300;5;\"Parts\";134;;1234567;78"), (std::vector<u8>{0x06, 0}));
  // Discount 2 takes an amount off (status bit 0), routed as the factory's discounts.
  ASSERT_EQ(r_->Answer("upload 1000;2;\"Off\";0;0;1;;0;0;1234567;8"), (std::vector<u8>{0x06, 0}));
  const struct {
    const char* name;
    std::vector<unsigned> discount;
    std::string table, bill, part;
  } cases[] = {
      {"ten percent", {'1', '0', DISC_1}, "12", "7,74", "3,87"},
      {"one unit off", {'1', '0', '0', DISC_2}, "13", "7,60", "3,80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(r_->Keys(c.table, TABLE_KEY), 0) << Log();
    ASSERT_EQ(r_->Keys({'5', '0', '0', DEPT_1}), 0) << Log();
    ASSERT_EQ(r_->Keys({'3', CODE_MULTIPLY, '1', '2', '0', DEPT_1}), 0) << Log();
    ASSERT_EQ(r_->Keys(c.discount), 0) << Log();
    ASSERT_EQ(r_->Keys({'2', PARTS_KEY}), 0) << Log();
    const std::size_t mark = Transcript().size();
    const std::size_t printed = r_->Printed().size();
    ASSERT_EQ(r_->Keys({CASH}), 0) << Log();
    // The parts' totals in cents, as the records make them; each part's receipt begins with
    // the central lock's position.
    const auto parts = [&] {
      static const std::regex lock(R"(U5;25[0-5])");
      static const std::regex article(R"(U10000;1;"[^"]*";;1;;;(\d+),(\d\d))");
      static const std::regex discount(R"(U5;((?:\d+;)+)(10\d\d))");
      std::vector<long> totals;
      for (const std::string& r : Records(mark)) {
        std::smatch m;
        if (std::regex_match(r, lock)) {
          totals.push_back(0);
        } else if (totals.empty()) {
          continue;
        } else if (std::regex_match(r, m, article)) {
          totals.back() += std::stol(m[1]) * 100 + std::stol(m[2]);
        } else if (std::regex_match(r, m, discount)) {
          std::string keyed;
          std::istringstream in(m[1].str());
          for (std::string ch; std::getline(in, ch, ';');)
            keyed += ch == "29" ? '.' : static_cast<char>(std::stoi(ch));
          const double value = std::stod(keyed);
          totals.back() -= std::stoul(m[2]) == DISC_1
                               ? std::lround(static_cast<double>(totals.back()) * value / 100)
                               : std::lround(value * 100);
        }
      }
      return totals;
    };
    const auto with = [&](const std::string& text) {
      const std::vector<std::string> lines = r_->PrintedSince(printed);
      return std::count_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != l.npos; });
    };
    const auto cents = [](const std::string& amount) {
      return std::stol(amount.substr(0, amount.find(','))) * 100 +
             std::stol(amount.substr(amount.find(',') + 1));
    };
    // Each part as the register's part shows it, and together the register's bill.
    const std::vector<long> want = {cents(c.part), cents(c.part)};
    EXPECT_TRUE(WaitFor([&] { return parts() == want && with(c.part) >= 2; }, WAIT_MS))
        << ::testing::PrintToString(parts()) << Log()
        << ::testing::PrintToString(r_->PrintedSince(printed));
    EXPECT_GE(with(c.bill), 1) << ::testing::PrintToString(r_->PrintedSince(printed));
    EXPECT_EQ(2 * cents(c.part), cents(c.bill));
  }
}

// The operator's keyboard on serial port 2 for the dialogues of the register.
class FiscalPrinterDialogue : public FiscalPrinterRun {
 protected:
  void BeforeStart() override { keys_ = std::make_unique<SerialKeys>(root_, std::vector<u16>{CODE_ENTER}); }
  void TearDown() override {
    FiscalPrinterRun::TearDown();
    keys_.reset();
  }
  // Waits until the records from `mark` on end with `tail`.
  bool WaitTail(std::size_t mark, const std::vector<std::string>& tail) const {
    return WaitFor(
        [&] {
          const std::vector<std::string> r = Records(mark);
          return r.size() >= tail.size() &&
                 std::equal(tail.begin(), tail.end(), r.end() - static_cast<long>(tail.size()));
        },
        WAIT_MS);
  }
  std::unique_ptr<SerialKeys> keys_;
};

// In lock P the fiscal memory's dump by dates (report 253) asks for its range: the typed
// "Start" and "End" go to the printer each with the multiply key, then 6789 and the report
// key with the command 11. The dump by report numbers (254) refuses an end above 2500 and
// sends nothing.
TEST_F(FiscalPrinterDialogue, InLockPTheDumpAsksForItsRange) {
  constexpr unsigned LOCK_CODE_P = 255;
  ASSERT_EQ(r_->Keys({LOCK_CODE_P}), 0) << Log();
  std::size_t mark = Transcript().size();
  keys_->Keys("253", {CODE_ENTER});
  keys_->Keys("10126", {CODE_ENTER});
  keys_->Keys("311226", {CODE_ENTER});
  EXPECT_TRUE(WaitTail(mark, {"U5;49;48;49;50;54;2", "U5;51;49;49;50;50;54;2", "U5;54;55;56;57;2",
                              "U5;49;49;13"}))
      << Log();

  mark = Transcript().size();
  keys_->Keys("254", {CODE_ENTER});
  keys_->Keys("1", {CODE_ENTER});
  keys_->Keys("2501", {CODE_ENTER});
  keys_->Keys("", {CODE_CLEAR});
  keys_->Keys("254", {CODE_ENTER});
  keys_->Keys("7", {CODE_ENTER});
  keys_->Keys("2500", {CODE_ENTER});
  EXPECT_TRUE(WaitTail(mark, {"U5;55;2", "U5;50;53;48;48;2", "U5;54;55;56;57;2", "U5;49;50;13"}))
      << Log();
  EXPECT_FALSE(Has(Records(mark), "U5;49;2")) << "the refused range is not sent\n" << Log();
}

// A table moved onto an open room, the printer of the second family taking the invoice of
// a moved check (options 333, 423 and 464); ten rooms laid out as the tables are, behind the
// factory files. Rooms that book when they are paid (options 338 and 339: the table must
// book the same way) get the account print as footer lines; otherwise the table's Steak is
// sold on the printer and paid with tender 1.
class FiscalPrinterTransfer : public FiscalPrinterRun, public ::testing::WithParamInterface<bool> {
 protected:
  static constexpr u32 ROOM_BASE = 50992, ROOMS = 10;
  static constexpr unsigned TABLE_KEY = 1301, ROOM_KEY = 1302, MOVE_KEY = 1304,
                            PLU_1 = CODE_PLU_BASE + 1, PLU_2 = CODE_PLU_BASE + 2;
  void BeforeStart() override {
    const std::vector<u8> jap = ReadFileBytes(root_.sd() / "jpos.jap");
    std::vector<u8> desc(jap.begin() + AM_DESC_TABLES, jap.begin() + AM_DESC_TABLES + BALDESC_SIZE);
    desc[BALDESC_COUNT] = ROOMS;
    desc[BALDESC_COUNT + 1] = 0;
    const u32 size = desc[BALDESC_RECSIZE] | desc[BALDESC_RECSIZE + 1] << 8;
    r_->PatchAm(AM_DESC_ROOMS, desc);
    r_->PatchAm(AM_FileBase.offset + 4u * (FILE_ROOM_TOTALS - FIRST_FILE_NUMBER),
                LeBytes(ROOM_BASE, 4));
    r_->PatchAm(AM_DataMemSize.offset, LeBytes(ROOM_BASE + ROOMS * size, 4));
    for (int option : {OPT_FISCAL_ROUTING, OPT_TRANSFER_INVOICE, OPT_FIP_TRANSFER_INVOICE})
      SetFileOption(root_, option);
    if (GetParam()) {
      SetFileOption(root_, OPT_DEFER_TABLES);
      SetFileOption(root_, OPT_DEFER_ROOMS);
    }
  }
};

TEST_P(FiscalPrinterTransfer, ATableMovedOntoARoomGoesToThePrinter) {
  for (const char* record :
       {"10000;1;\"Steak\";;1;;;2,50;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;",
        "10000;2;\"Water\";;1;;;1,20;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;",
        "1300;2;\"Room\";5;;1234567;8", "1300;4;\"Move\";3;;1234567;8"})
    ASSERT_EQ(r_->Answer(std::string("upload ") + record), (std::vector<u8>{0x06, 0})) << record;
  ASSERT_EQ(r_->Keys("12", TABLE_KEY), 0) << Log();
  ASSERT_EQ(r_->Keys({PLU_1, TABLE_KEY}), 0) << Log();
  ASSERT_EQ(r_->Keys("5", ROOM_KEY), 0) << Log();
  ASSERT_EQ(r_->Keys({PLU_2, ROOM_KEY}), 0) << Log();
  const std::size_t mark = Transcript().size();
  ASSERT_EQ(r_->Keys("12", TABLE_KEY), 0) << Log();
  ASSERT_EQ(r_->Keys({MOVE_KEY}), 0) << Log();
  ASSERT_EQ(r_->Keys("5", ROOM_KEY), 0) << Log();
  const std::vector<std::string> sent = Records(mark);
  if (GetParam()) {
    ASSERT_GE(sent.size(), 5u) << Log();
    const std::vector<std::string> account(sent.end() - 5, sent.end());
    EXPECT_EQ(account[0], "U9;1;2;\"NON FISCALE\"") << Log();
    EXPECT_TRUE(std::regex_match(account[1], std::regex(R"(U9;2;0;"Table # *12")"))) << Log();
    EXPECT_TRUE(std::regex_match(account[2], std::regex(R"(U9;3;0;"\S.* 2,50")"))) << Log();
    EXPECT_TRUE(std::regex_match(account[3], std::regex(R"(U9;4;0;"Room # *5 3,70")"))) << Log();
    EXPECT_EQ(account[4], "U9;5;2;\"NON FISCALE\"") << Log();
    EXPECT_FALSE(Has(sent, "U5;701")) << "nothing is paid";
  } else {
    EXPECT_TRUE(Has(sent, R"(U10000;1;"Steak";;1;;;2,50)")) << Log();
    EXPECT_FALSE(Has(sent, R"(U10000;1;"Water".*)")) << "only the moved check's items";
    ASSERT_FALSE(sent.empty()) << Log();
    EXPECT_EQ(sent.back(), "U5;701") << Log();
    EXPECT_FALSE(Has(sent, "U9;.*")) << Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Booking, FiscalPrinterTransfer, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "WhenPaid" : "AtOnce"; });

}  // namespace
