// The service of a guest check and its bill on the running register (the table key pressed
// again stores the sale on the table and ends the ticket): what it prints on a check's slip
// page (options 160 and 468, a slip printer sim/serialprinter on serial port 2, /dev/ttyS1,
// read from its transcript), which clerk the stored sale is booked to where tables belong to
// their clerk (option 34, read from the clerk report), the receipt copy of a service with a
// void (option 455), the running balance shown positive (option 423), the bills refused in a
// sale (options 36 and 448) and the fiscal form's bill heading (option 319).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/control.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned TABLE_KEY = 1301, PLU_1 = 10001, PLU_2 = 10002, CLERK = 2000;
constexpr unsigned REPORT = 14, LOCK_CODE_R = 251, LOCK_CODE_X = 252;
constexpr int WAIT_MS = 90000;
const std::vector<u8> kAck0 = {0x06, 0x00};
const std::string kSlip = "/dev/ttyS1";

// PLU 1 "Steak" at 2,50 and PLU 2 "Water" at 1,20 in department 1.
const std::vector<std::string> kItems = {
    "10000;1;\"Steak\";;1;;;2,50;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;",
    "10000;2;\"Water\";;1;;;1,20;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;"};

bool has(const Lines& lines, const std::string& a, const std::string& b = "") {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
  });
}

// A register that sells (clerks signed on with their keys when asked for), with the items
// above; optionally a slip printer (type 5) on serial port 2 with a form in it. Stopped (and
// its exit status checked) at the end.
class ServiceRegister {
 public:
  ServiceRegister(const std::vector<int>& options, bool clerks, bool slip) {
    r_ = std::make_unique<PcRegister>(root_);
    if (clerks)
      r_->SellingWithClerks();
    else
      r_->SellingSettings();
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);  // nobody closes the drawer between the sales
    SetFileOption(root_, OPT_SOFT_MODE_LOCK);  // the report's lock code stays
    for (int o : options) SetFileOption(root_, o);
    if (slip) {
      r_->SetParam(P_SLIP_TYPE, 5);
      r_->SetParam(P_SLIP_PORT, 2);
      slip_ = std::make_unique<Program>(root_, "serialprinter",
                                        std::vector<std::string>{"--device", kSlip});
      EXPECT_TRUE(SimReady(SerialPrinterSocket(kSlip), WAIT_MS)) << slip_->Log();
      EXPECT_EQ(SerialPrinterControl(kSlip, "slip in"), "ok");
    }
  }
  ~ServiceRegister() {
    if (started_) {
      EXPECT_EQ(r_->Stop(), 0) << r_->Log();
    }
  }
  // Starts the register and uploads the items and `records`; false when that failed.
  bool Start(const std::vector<std::string>& records = {}) {
    if (!r_->Start()) return false;
    started_ = true;
    for (const std::vector<std::string>& list : {kItems, records})
      for (const std::string& record : list)
        if (r_->Answer("upload " + record) != kAck0) return false;
    return true;
  }
  PcRegister* operator->() { return r_.get(); }
  // What the slip printer received from line `from` of its transcript on.
  Lines Slip(std::size_t from = 0) const {
    Lines l;
    std::istringstream in(ReadFileText(SerialPrinterTranscript(kSlip)));
    for (std::string s; std::getline(in, s);) l.push_back(s);
    return {l.begin() + static_cast<std::ptrdiff_t>(std::min(from, l.size())), l.end()};
  }

 private:
  TempRoot root_;
  std::unique_ptr<PcRegister> r_;
  std::unique_ptr<Program> slip_;
  bool started_ = false;
};

// Table 12 opened on a check that continues its slip page (option 160; the factory's table
// function routes to the slip), Steak sold and the table key pressed again. The service's
// subtotal ("-" line and "Total 2,50") and the function's line "Bal    1 2,50" print on the
// receipt and the slip. With option 468 the slip gets neither, and the function's line prints
// nowhere unless the function keeps a running balance (option word 2 bit 11, "4" in its high
// byte). With option 162 the subtotal prints nothing and a "-" line stands for it, which
// option 468 keeps off the slip too.
TEST(CheckService, OnACheckThatKeepsItsSlipPageTheServicePrintsNothingOfItsOwnThere) {
  const std::string running = "1300;1;\"Bal    1\";;4;1234567;8";
  const struct {
    const char* name;
    std::vector<int> options;
    std::vector<std::string> records;
    bool total;          // "Total 2,50" on the receipt
    bool slip_total;     // and on the slip
    bool slip_dash;      // a "-" line on the slip
    bool function;       // "Bal    1 2,50" on the receipt
    bool slip_function;  // and on the slip
  } cases[] = {
      {"160", {OPT_CHECK_SLIP}, {}, true, true, true, true, true},
      {"160 468", {OPT_CHECK_SLIP, OPT_CHECK_SLIP_SERVICE}, {}, true, false, false, false, false},
      {"160 468 running", {OPT_CHECK_SLIP, OPT_CHECK_SLIP_SERVICE}, {running}, true, false,
       false, true, true},
      {"160 162", {OPT_CHECK_SLIP, OPT_CLOSE_QUIET}, {}, false, false, true, true, true},
      {"160 162 468", {OPT_CHECK_SLIP, OPT_CLOSE_QUIET, OPT_CHECK_SLIP_SERVICE}, {}, false,
       false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceRegister r(c.options, false, true);
    ASSERT_TRUE(r.Start(c.records)) << r->Log();
    ASSERT_EQ(r->Keys({'1', '2', TABLE_KEY}), 0) << r->Log();
    ASSERT_TRUE(WaitFor([&] { return has(r.Slip(), "Table #", "12"); }, WAIT_MS))
        << testing::PrintToString(r.Slip()) << r->Log();
    ASSERT_TRUE(WaitFor([&] { return has(r->Printed(), "Table #", "12"); }, WAIT_MS))
        << r->Log();
    const std::size_t mark = r->Printed().size(), slip_mark = r.Slip().size();
    ASSERT_EQ(r->Keys({PLU_1, TABLE_KEY}), 0) << r->Log();
    // The ticket ends with its number on the receipt and the form's eject on the slip.
    ASSERT_TRUE(WaitFor([&] { return has(r->PrintedSince(mark), "#000001"); }, WAIT_MS))
        << r->Log();
    ASSERT_TRUE(WaitFor([&] { return has(r.Slip(slip_mark), "[form feed]"); }, WAIT_MS))
        << testing::PrintToString(r.Slip(slip_mark));
    const Lines receipt = r->PrintedSince(mark), slip = r.Slip(slip_mark);
    EXPECT_TRUE(has(slip, "Steak", "2,50")) << testing::PrintToString(slip);
    EXPECT_EQ(has(receipt, "Total", "2,50"), c.total) << testing::PrintToString(receipt);
    EXPECT_EQ(has(slip, "Total", "2,50"), c.slip_total) << testing::PrintToString(slip);
    EXPECT_EQ(has(slip, "|-----"), c.slip_dash) << testing::PrintToString(slip);
    EXPECT_EQ(has(receipt, "Bal    1", "2,50"), c.function) << testing::PrintToString(receipt);
    EXPECT_EQ(has(slip, "Bal    1", "2,50"), c.slip_function) << testing::PrintToString(slip);
  }
}

// The service posts the sale itself (option 449). Tables belong to their clerk (option 34) or
// not. Clerk 1 stores Steak on table 12, then brings the table back, sells Water and parks the
// sale (hold key); clerk 2 signs on, recalls it (its ticket still names clerk 1) and serves
// the table. The clerk report books the Water to the clerk who served the table where tables
// belong to their clerk, else to the clerk of the ticket.
TEST(CheckService, WhereTablesBelongToTheirClerkTheServiceBooksToTheClerkWhoServes) {
  constexpr unsigned HOLD = 257;
  for (bool own : {false, true}) {
    SCOPED_TRACE(own);
    std::vector<int> options = {OPT_ANY_CLERK_CHECK, OPT_UPDATE_MODE};
    if (own) options.push_back(OPT_CHECK_CLERKS);
    ServiceRegister r(options, true, false);
    ASSERT_TRUE(r.Start()) << r->Log();
    ASSERT_EQ(r->Keys({CLERK + 1, '1', '2', TABLE_KEY, PLU_1, TABLE_KEY}), 0) << r->Log();
    ASSERT_EQ(r->Keys({'1', '2', TABLE_KEY, PLU_2, HOLD}), 0) << r->Log();
    ASSERT_TRUE(r->WaitPrinted("On Hold")) << r->Log();
    ASSERT_EQ(r->Keys({CLERK + 2, HOLD, TABLE_KEY}), 0) << r->Log();
    ASSERT_TRUE(WaitFor([&] { return has(r->Printed(), "Bal    1", "1,20"); }, WAIT_MS))
        << testing::PrintToString(r->Printed()) << r->Log();
    Lines report;
    ASSERT_EQ(r->RunReport(LOCK_CODE_X, {'1', '0', '0', '1', REPORT}, LOCK_CODE_R, &report), 0)
        << r->Log();
    EXPECT_TRUE(AmountLineAfter(report, "Clerk  1", own ? " 2,50" : " 3,70"))
        << testing::PrintToString(report);
    EXPECT_EQ(AmountLineAfter(report, "Clerk  2", " 1,20"), own)
        << testing::PrintToString(report);
  }
}

// A bill marked in a sale and the table key: the bill prints, unless option 36 keeps bills to
// the print outside a sale (error 30), or option 448 finds the table's bill printed before
// (status bit 7, the table uploaded so) and the clerk is no manager (error 30).
TEST(CheckService, ABillMarkedInASaleIsRefusedWhereTheOptionsSaySo) {
  const std::string bill = "1300;3;\"Bill\";12;;1234567;8";
  const struct {
    const char* name;
    std::vector<int> options;
    bool marked;  // table 12 uploaded with Steak and status 0x90 (open, bill marked)
    int error;
  } cases[] = {{"plain", {}, false, 0},
               {"36", {OPT_IDLE_SIGN_OFF}, false, 30},
               {"marked", {}, true, 0},
               {"marked 448", {OPT_HH_BILL_MARKED}, true, 30},
               {"448", {OPT_HH_BILL_MARKED}, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceRegister r(c.options, false, false);
    ASSERT_TRUE(r.Start({bill})) << r->Log();
    if (c.marked) {
      for (const char* record :
           {"239;12;1;", "239;12;2;10001;0;1;250;", "239;12;3;144;0;0;1;2.50;0;0;0;"})
        ASSERT_EQ(r->Answer(std::string("upload ") + record), kAck0) << record << r->Log();
    } else {
      ASSERT_EQ(r->Keys({'1', '2', TABLE_KEY, PLU_1, TABLE_KEY}), 0) << r->Log();
      ASSERT_TRUE(r->WaitPrinted("#000001")) << r->Log();
    }
    const std::size_t mark = r->Printed().size();
    EXPECT_EQ(r->Keys({'1', '2', TABLE_KEY, PLU_2, 1303, TABLE_KEY}), c.error) << r->Log();
    if (c.error == 0) {
      EXPECT_TRUE(WaitFor([&] { return has(r->PrintedSince(mark), "Bill", "3,70"); }, WAIT_MS))
          << r->Log();
    }
  }
}

// The fiscal form (option 319): a bill printed outside a sale is headed on the receipt with a
// blank line and "INVOICE#" centred, and (in the registering lock) header line 8.
TEST(CheckService, TheFiscalFormHeadsABill) {
  ServiceRegister r({OPT_FISCAL_FORM}, false, false);
  std::vector<u8> line(40, ' ');
  const std::string text = "VAT REG 123";
  std::copy(text.begin(), text.end(), line.begin());
  r->PatchAm(AM_HeaderLines.offset + 7 * AM_LINE_SIZE, line);
  ASSERT_TRUE(r.Start({"1300;3;\"Bill\";12;;1234567;8"})) << r->Log();
  ASSERT_EQ(r->Keys({'1', '2', TABLE_KEY, PLU_1, TABLE_KEY}), 0) << r->Log();
  const std::size_t mark = r->Printed().size();
  ASSERT_EQ(r->Keys({'1', '2', 1303}), 0) << r->Log();
  ASSERT_TRUE(WaitFor([&] { return has(r->PrintedSince(mark), "Bill", "2,50"); }, WAIT_MS))
      << r->Log();
  // The bill's lines from the centred heading on (the service's ticket may still have been
  // printing when the mark was taken).
  const Lines bill = r->PrintedSince(mark);
  const auto after = [&](Lines::const_iterator from, const std::string& t) {
    return std::find_if(from, bill.end(),
                        [&](const std::string& l) { return l.find(t) != std::string::npos; });
  };
  const auto heading = after(bill.begin(), "                 INVOICE#");
  ASSERT_NE(heading, bill.end()) << testing::PrintToString(bill);
  ASSERT_NE(heading, bill.begin());
  EXPECT_EQ(heading[-1].find_first_not_of(' ', 4), std::string::npos) << heading[-1];
  const auto table = after(heading, "Table #");
  ASSERT_NE(table, bill.end()) << testing::PrintToString(bill);
  EXPECT_NE(after(table, "VAT REG 123"), bill.end()) << testing::PrintToString(bill);
}

// Option 455: a service whose sale voids an item on a table, on a table function that does
// not print on the receipt, prints its ticket again on the receipt; a service without a
// correction does not. Without the option neither does. (The board's printer is receipt and
// journal: the copy is the second ticket ending with the same number.)
TEST(CheckService, AServiceThatVoidsPrintsItsTicketAgainOnTheReceipt) {
  constexpr unsigned VOID_ITEM = 1102;
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    ServiceRegister r(on ? std::vector<int>{OPT_CHECK_CORR_RECEIPT} : std::vector<int>{}, false,
                      false);
    ASSERT_TRUE(r.Start({"1300;1;\"Bal    1\";;;123457;8"})) << r->Log();
    const std::size_t mark = r->Printed().size();
    ASSERT_EQ(r->Keys({'1', '2', TABLE_KEY, PLU_1, PLU_2, VOID_ITEM, PLU_2, TABLE_KEY}), 0)
        << r->Log();
    ASSERT_EQ(r->Keys({'1', '2', TABLE_KEY, PLU_1, TABLE_KEY}), 0) << r->Log();
    ASSERT_TRUE(WaitFor([&] { return has(r->PrintedSince(mark), "#000002"); }, WAIT_MS))
        << r->Log();
    const Lines printed = r->PrintedSince(mark);
    const auto count = [&](const std::string& t) {
      return std::count_if(printed.begin(), printed.end(),
                           [&](const std::string& l) { return l.find(t) != std::string::npos; });
    };
    EXPECT_EQ(count("#000001"), on ? 2 : 1) << testing::PrintToString(printed);
    EXPECT_EQ(count("#000002"), 1) << testing::PrintToString(printed);
  }
}

// A function that prints the running balance (option word 2 bits 11 and 12, "45" in its high
// byte) on a free table 12 with a refund of Steak: "Balance -2,50", or with option 423
// "Balance 2,50". Either way the function's line books -2,50 on the table.
TEST(CheckService, OptionFourTwentyThreeShowsTheRunningBalancePositive) {
  constexpr unsigned REFUND = 1103;
  for (bool positive : {false, true}) {
    SCOPED_TRACE(positive);
    ServiceRegister r(positive ? std::vector<int>{OPT_TRANSFER_INVOICE} : std::vector<int>{},
                      false, false);
    ASSERT_TRUE(r.Start({"1300;1;\"Bal    1\";;45;1234567;8"})) << r->Log();
    const std::size_t mark = r->Printed().size();
    ASSERT_EQ(r->Keys({'1', '2', TABLE_KEY, REFUND, PLU_1, TABLE_KEY}), 0) << r->Log();
    ASSERT_TRUE(WaitFor([&] { return has(r->PrintedSince(mark), "#000001"); }, WAIT_MS))
        << r->Log();
    const Lines printed = r->PrintedSince(mark);
    EXPECT_TRUE(has(printed, "Balance", positive ? " 2,50" : "-2,50"))
        << testing::PrintToString(printed);
    EXPECT_FALSE(has(printed, "Balance", positive ? "-2,50" : " 2,50"))
        << testing::PrintToString(printed);
    EXPECT_TRUE(has(printed, "Bal    1", "-2,50")) << testing::PrintToString(printed);
  }
}

// Tax marks on item lines (option 245 a "*" column, option 231 the tax letter's two columns):
// the function's line of a service is no item line, so it takes no mark column after the
// last item sold and prints as it does without them.
TEST(CheckService, TheServiceLineTakesNoTaxMarkOfTheLastItem) {
  const struct {
    const char* name;
    std::vector<int> options;
  } cases[] = {{"none", {}}, {"245", {OPT_TAX_STAR}}, {"231", {OPT_TAX_LETTERS}}};
  std::string plain;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceRegister r(c.options, false, false);
    ASSERT_TRUE(r.Start()) << r->Log();
    const std::size_t mark = r->Printed().size();
    ASSERT_EQ(r->Keys({'1', '2', TABLE_KEY, PLU_1, PLU_2, TABLE_KEY}), 0) << r->Log();
    ASSERT_TRUE(WaitFor([&] { return has(r->PrintedSince(mark), "#000001"); }, WAIT_MS))
        << r->Log();
    const Lines printed = r->PrintedSince(mark);
    const auto line = std::find_if(printed.begin(), printed.end(), [](const std::string& l) {
      return l.find("Bal    1") != std::string::npos;
    });
    ASSERT_NE(line, printed.end()) << testing::PrintToString(printed);
    if (plain.empty()) plain = *line;
    EXPECT_EQ(*line, plain) << testing::PrintToString(printed);
  }
}

}  // namespace
