// The journal report in the running register: a binary journal (200 slots of 19 bytes)
// behind the factory files, sales by two clerks keyed on the PC link's remote keyboard, the
// journal reports run by their report keys (function code 1700 + report) and read from the
// board's printer, the ring's header read from the running register and from jpos.d00.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "tests/support/export_csv.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"
#include "tests/support/tender_report.h"

namespace {

using Bytes = std::vector<u8>;
using Lines = std::vector<std::string>;

constexpr unsigned PLU_1 = 10001, DEPT_1 = 5001, DEPT_2 = 5002, CASH = 701, CLERK_1 = 2001,
                   CLERK_2 = 2002;
constexpr unsigned REPORT_KEY = 1700;
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_X = 252, LOCK_CODE_Z = 253;
constexpr u32 BASE = 50992;  // behind the last factory file
constexpr u32 SLOTS = 200;
constexpr u16 SIZE = 19;

u32 le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<u32>(b[at + 3]) << 24;
}
int Count(const Lines& lines, const std::string& text) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

class JournalReport : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = std::make_unique<PcRegister>(root_);
    r_->PatchAm(AM_SalPerCount.offset, {0, 0});
    r_->SetParam(P_RECEIPT_TYPE, 1);
    r_->SetParam(P_RECEIPT_PORT, 0);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    r_->PatchAm(AM_EJournalBase.offset, LeBytes(BASE, 4));
    r_->PatchAm(AM_EJournalSlots.offset, LeBytes(SLOTS, 4));
    r_->PatchAm(AM_EJournalRecSize.offset, LeBytes(SIZE, 2));
    r_->PatchAm(AM_EJournalOptions.offset, {1});
    r_->PatchAm(AM_DataMemSize.offset, LeBytes(BASE + 8 + SLOTS * SIZE, 4));
  }
  void Start() { ASSERT_TRUE(r_->Start()) << r_->Log(); }
  // Three sales of clerk 1 on department 1, one of clerk 2 on department 2.
  void Sell() {
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(r_->Keys({CLERK_1, '1', '0', '0', DEPT_1, CASH}), 0) << r_->Log();
    ASSERT_EQ(r_->Keys({CLERK_2, '2', '5', '0', DEPT_2, CASH}), 0) << r_->Log();
    ASSERT_TRUE(r_->WaitPrinted("#000004")) << r_->Log();
  }
  // The ring's running header (tail, head), read over the PC link.
  std::pair<u32, u32> Header() {
    const Bytes a = r_->Answer("block R " + std::to_string(BASE) + " 8");
    if (a.size() != 16) return {0xFFFFFFFF, 0xFFFFFFFF};
    return {le32(a, 8), le32(a, 12)};
  }
  // Types `keys` in the lock of `lock`: the error left, and the lines printed since once the
  // report's closing "=" line (after its X counter) is out.
  int Run(unsigned lock, std::initializer_list<unsigned> keys, Lines* lines = nullptr) {
    return r_->RunReport(lock, keys, LOCK_CODE_R, lines);
  }

  // The not-printed mark of receipt `number` as jpos.d00 keeps it in the ticket's end
  // record (95); -1 when no such record lies between tail and head.
  int NotPrinted(u32 number) const {
    const Bytes d00 = ReadFileBytes(root_.sd() / "jpos.d00");
    if (d00.size() < BASE + 8 + SLOTS * SIZE) return -1;
    for (u32 i = le32(d00, BASE); i != le32(d00, BASE + 4); i = (i + 1) % (SLOTS - 1)) {
      const u8* rec = d00.data() + BASE + 8 + i * SIZE;
      if ((rec[0] | rec[1] << 8) == 95 && static_cast<u32>(rec[5] | rec[6] << 8) == number &&
          (rec[3] & 0x7F) == 0)
        return rec[3] >> 7;
    }
    return -1;
  }
  int Printed(const std::string& text) const { return Count(r_->Printed(), text); }
  std::vector<Lines> ExportRows(std::string& file);

  TempRoot root_;
  std::unique_ptr<PcRegister> r_;
};

// Report 101 with an entry of 20 tickets prints every ticket of the journal as a copy, each
// followed by a line of '-', and ends with '='; report 104 only the signed-on clerk's
// (clerk 2's) ticket; neither changes the journal.
TEST_F(JournalReport, PrintsTheTicketsAsCopies) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Sell());
  const auto header = Header();

  Lines all, clerk;
  ASSERT_EQ(Run(LOCK_CODE_X, {'2', '0', REPORT_KEY + 101}, &all), 0) << r_->Log();
  EXPECT_EQ(Count(all, "Electronic Journal"), 1) << ::testing::PrintToString(all);
  EXPECT_EQ(Count(all, "Dept   1"), 3) << ::testing::PrintToString(all);
  EXPECT_EQ(Count(all, "Dept   2"), 1) << ::testing::PrintToString(all);
  // The start's ticket and the four sales, each with its receipt number (the report's own
  // ticket end follows its X-Counter line).
  const Lines copies(all.begin(), std::find_if(all.begin(), all.end(), [](const std::string& l) {
                       return l.find("X-Counter") != std::string::npos;
                     }));
  EXPECT_EQ(Count(copies, std::string(42, '-')), 5) << ::testing::PrintToString(all);
  for (const char* number : {"#000001", "#000002", "#000003", "#000004"})
    EXPECT_EQ(Count(copies, number), 1) << number;
  EXPECT_EQ(Header(), header);

  ASSERT_EQ(Run(LOCK_CODE_X, {REPORT_KEY + 104}, &clerk), 0) << r_->Log();
  EXPECT_EQ(Count(clerk, "Dept   1"), 0) << ::testing::PrintToString(clerk);
  EXPECT_EQ(Count(clerk, "Dept   2"), 1) << ::testing::PrintToString(clerk);
  EXPECT_EQ(Count(clerk, "Tender 1         2,50"), 1) << ::testing::PrintToString(clerk);

  // Without an entry only the newest ticket.
  Lines newest;
  ASSERT_EQ(Run(LOCK_CODE_X, {REPORT_KEY + 101}, &newest), 0) << r_->Log();
  EXPECT_EQ(Count(newest, "Dept   1"), 0) << ::testing::PrintToString(newest);
  EXPECT_EQ(Count(newest, "Dept   2"), 1) << ::testing::PrintToString(newest);
}

// Report 102 in lock Z is a reset report: the journal is empty afterwards. With the fiscal
// service's pending marker in the ring's last slot it is refused with error 89 and the
// journal is kept; an entry with 102 is error 1.
TEST_F(JournalReport, TheResetReportEmptiesTheJournalUnlessAReceiptIsPending) {
  PatchFile(root_.sd() / "jpos.d00", BASE + 8 + (SLOTS - 1) * SIZE, LeBytes(1234, 4));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Sell());
  const auto header = Header();
  ASSERT_NE(header.second, 0u);
  EXPECT_EQ(Run(LOCK_CODE_Z, {REPORT_KEY + 102}), static_cast<int>(ERR_TRANS_PENDING));
  EXPECT_EQ(r_->Keys({1}), 0);
  EXPECT_EQ(Header(), header);
  EXPECT_EQ(Run(LOCK_CODE_Z, {'1', REPORT_KEY + 102}), static_cast<int>(ERR_INVALID_ENTRY));
  EXPECT_EQ(r_->Keys({1}), 0);

  ASSERT_EQ(
      r_->Answer("block W " + std::to_string(BASE + 8 + (SLOTS - 1) * SIZE) + " 0000000000000000"),
      (Bytes{0x06, 0x00}))
      << r_->Log();
  EXPECT_EQ(Run(LOCK_CODE_Z, {REPORT_KEY + 102}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("Report is Cleared")) << r_->Log();
  const auto after = Header();
  EXPECT_EQ(after.first, 0u);
  EXPECT_LE(after.second, 4u) << "at most the report's own record ticket";
}

// The browser in lock R outside a sale: the cursor key shows the newest ticket, again the
// one before; 28 prints a copy of the shown ticket. An entered receipt number with the cursor
// key shows that ticket: receipt 2, sold with the receipt switched off (its not-printed mark
// stored), prints as a copy and loses the mark in jpos.d00. In lock X the cursor key browses
// no journal.
TEST_F(JournalReport, TheBrowserShowsStoredTicketsAndPrintsCopies) {
  SetFileOption(root_, OPT_NUMBER_DASH);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(r_->Keys({CLERK_1, '1', '0', '0', DEPT_1, CASH}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({17, CLERK_1, '2', '0', '0', DEPT_1, CASH, 17}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({CLERK_1, '3', '0', '0', DEPT_1, CASH}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({CLERK_2, '2', '5', '0', DEPT_2, CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000004")) << r_->Log();
  ASSERT_EQ(r_->Stop(), 0);
  ASSERT_EQ(NotPrinted(2), 1);
  ASSERT_EQ(NotPrinted(3), 0);
  // The journal prints on the board's printer too (the receipt of sale 2 did not).
  const int printed2 = Printed("#000002"), printed3 = Printed("#000003");
  const std::string item2 = "1 Dept   1                          2,00";
  const int items2 = Printed(item2);

  const int before4 = Printed("#000004");
  ASSERT_NO_FATAL_FAILURE(Start());
  // The start's number line shows receipt 4 too.
  ASSERT_TRUE(WaitFor([&] { return Printed("#000004") == before4 + 1; }, 90000)) << r_->Log();
  const int printed4 = before4 + 1;
  ASSERT_EQ(r_->Keys({CODE_UP, CODE_UP, CODE_SUBTOTAL}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return Printed("#000003") == printed3 + 1; }, 90000)) << [&] {
    std::string t;
    const Lines l = r_->Printed();
    for (std::size_t i = l.size() > 30 ? l.size() - 30 : 0; i < l.size(); ++i) t += l[i] + "\n";
    return t;
  }();
  ASSERT_EQ(r_->Keys({'2', CODE_UP, CODE_SUBTOTAL}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return Printed("#000002") == printed2 + 1; }, 90000)) << r_->Log();
  EXPECT_EQ(Printed(item2), items2 + 1) << "the sale, not the receipt key's ticket after it";

  // In lock X the cursor key leaves the journal alone.
  ASSERT_EQ(r_->Keys({LOCK_CODE_X, '4', CODE_UP}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({LOCK_CODE_R}), 0) << r_->Log();
  ASSERT_EQ(r_->Stop(), 0);
  EXPECT_EQ(Printed("#000004"), printed4);
  EXPECT_EQ(NotPrinted(2), 0) << r_->Log();
}

// The PC link: report 101 of a binary journal sends every ticket's printed lines as records
// 101 numbered from 1; report 103 with the receipt numbers 2 and 3 sends the records of those
// two tickets, each with the register, the ticket's date and time, the receipt number and the
// clerk, and the record's file and number, text, quantity and amount; report 104 for a clerk
// sends that clerk's ticket lines.
TEST_F(JournalReport, ThePcLinkTakesTheJournalsLinesAndRecords) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(r_->Answer("clock 103000 24122026"), (Bytes{0x06, 0x00})) << r_->Log();
  ASSERT_NO_FATAL_FAILURE(Sell());
  const auto records = [&](const std::string& request, const std::string& head) {
    Lines out;
    std::istringstream in(r_->Request("report " + request));
    for (std::string line; std::getline(in, line);) {
      const std::size_t at = line.find(head);
      if (at != std::string::npos) out.push_back(line.substr(at + head.size()));
    }
    return out;
  };
  const Lines lines = records("UX101000000", "1;1;0;101;");
  ASSERT_GE(lines.size(), 20u) << r_->Log();
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind(std::to_string(i + 1) + ";\"", 0), 0u) << lines[i];
  EXPECT_EQ(Count(lines, "Dept   1"), 3) << ::testing::PrintToString(lines);
  EXPECT_EQ(Count(lines, "00000004 00002"), 1) << ::testing::PrintToString(lines);

  const Lines g = records("UX103000000;2;3", "1;1;0;103;");
  ASSERT_FALSE(g.empty()) << r_->Log();
  for (const std::string& rec : g) {
    SCOPED_TRACE(rec);
    EXPECT_TRUE(
        std::regex_search(rec, std::regex("^\\d+;0;\"24\\.12\\.2026\";\"10:3\\d\";;[23];;;;;1;")));
  }
  EXPECT_EQ(Count(g, ";\"Dept   1\";1;1,00"), 2) << ::testing::PrintToString(g);

  // Report 104 for clerk 2: the lines of clerk 2's ticket only, each with the (empty) check's
  // total and clerk before the record's file, number, text, quantity and amount.
  const Lines own = records("UX104002000", "1;1;0;104;");
  ASSERT_FALSE(own.empty()) << r_->Log();
  EXPECT_EQ(Count(own, "Dept   1"), 0) << ::testing::PrintToString(own);
  EXPECT_EQ(Count(own, "0,00;0;5000;2;\"Dept   2\";1;2,50"), 1) << ::testing::PrintToString(own);
}

// The bytes of a record as pcpeer shows it (bytes outside printable ASCII as \xHH).
std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The tax-audit export asked by the PC link (report 108): its records written as a file with
// CR LF (`file`), read back by Python's CSV reader (';').
std::vector<Lines> JournalReport::ExportRows(std::string& file) {
  file.clear();
  std::istringstream in(r_->Request("report UX108000000"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("text ", 0) == 0) file += Unescaped(line.substr(5)) + "\r\n";
    if (line.rfind("answer ", 0) == 0) {
      EXPECT_EQ(line, "answer 06 00") << r_->Log();
    }
  }
  const auto path = root_.path() / "E_Journal.csv";
  WriteFileText(path, file);
  return ExportCsvRows(path.string());
}

// The tax-audit export asked by the PC link (report 108, option 485): the records, written
// as a file with CR LF, read back by Python's CSV reader (';'): the 21 column names first
// (the last one in UTF-8), then a line per record of every ticket and one per ticket total,
// each with 21 fields; a PLU name holding ';' comes out with a blank.
TEST_F(JournalReport, TheTaxAuditExportReadsAsCsv) {
  SetFileOption(root_, OPT_TAX_AUDIT_EXPORT);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(r_->Answer("clock 103000 24122026"), (Bytes{0x06, 0x00})) << r_->Log();
  ASSERT_EQ(r_->Answer("upload 10000;1;\"Apfel;rot\";;1;;;1,50;"), (Bytes{0x06, 0x00}))
      << r_->Log();
  ASSERT_NO_FATAL_FAILURE(Sell());
  ASSERT_EQ(r_->Keys({CLERK_2, PLU_1, CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000005")) << r_->Log();

  std::string file;
  const std::vector<Lines> rows = ExportRows(file);
  ASSERT_GE(rows.size(), 10u) << file;
  EXPECT_EQ(rows[0], (Lines{"Shop Name",
                            "Currency Name",
                            "Rechnungs Nr.",
                            "Datum",
                            "Zeit",
                            "PLU Nr.",
                            "PLU Name",
                            "Warengruppen",
                            "Menge",
                            "Preis pro Einheit",
                            "Preis",
                            "Steuer 1 #",
                            "Steuer 1",
                            "Steuer 2 #",
                            "Steuer 2",
                            "Steuer 3 #",
                            "Steuer 3",
                            "TISCH",
                            "Bediener",
                            "Betriebsart",
                            "Gesch\xC3\xA4"
                            "ftstype"}));
  int totals = 0, plus = 0, tenders = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const Lines& r = rows[i];
    SCOPED_TRACE(::testing::PrintToString(r));
    ASSERT_EQ(r.size(), 21u);
    EXPECT_EQ(r[0], "Register ID");
    EXPECT_EQ(r[1], "EURO");
    EXPECT_NE(r[2], "0") << "the start's ticket sells nothing";
    EXPECT_EQ(r[3], "24.12.2026");
    EXPECT_TRUE(std::regex_match(r[4], std::regex("10:3\\d")));
    EXPECT_TRUE(r[20] == "Rechnung" || r[20] == "Bericht");
    if (r[19] == "Steuer Total") ++totals;
    if (r[6] == "Apfel rot") {
      ++plus;
      EXPECT_EQ(r[2], "5");
      EXPECT_EQ(r[5], "1");
      EXPECT_EQ(r[8], "1");
      EXPECT_EQ(r[9], "1,50");
      EXPECT_EQ(r[10], "1,50");
      EXPECT_EQ(r[19], "Normalverkauf");
    }
    if (r[2] == "4" && r[19].rfind("Tender", 0) == 0) {
      ++tenders;
      EXPECT_EQ(r[10], "2,50");
      EXPECT_TRUE(r[5].empty() && r[6].empty() && r[7].empty() && r[8].empty());
    }
    if (r[2] == "4" && r[19] == "Steuer Total") {
      EXPECT_EQ(r[10], "2,50");
    }
  }
  EXPECT_EQ(plus, 1) << file;
  EXPECT_EQ(tenders, 1) << file;
  EXPECT_GE(totals, 5) << file;
  if (::testing::Test::HasFailure() || std::getenv("JOURNAL_EXPORT_SHOW") != nullptr)
    std::cout << file;
}

// Cents of an amount of the export ("-1,50" is -150).
long Cents(const std::string& amount) {
  const std::size_t comma = amount.find(',');
  if (amount.empty() || comma == std::string::npos) return 0;
  const long whole = std::labs(std::stol(amount.substr(0, comma)));
  const long cents = whole * 100 + std::stol(amount.substr(comma + 1));
  return amount[0] == '-' ? -cents : cents;
}

// A ticket of each correction kind in the export, each as the register booked it: a line
// voided (correction 1), the next item voided (2), a refund (3), a cancelled sale (4) and a
// sale corrected as a whole (5), the quantity negated where the register booked it negative.
// Each ticket's item and correction lines add up to its total line, and the tender lines to
// the register's tender report. The start, the report run and the report's own record are no
// sale: the record is one line typed "Bericht", and no ticket total comes from them.
TEST_F(JournalReport, EachCorrectionIsExportedAsBooked) {
  constexpr unsigned VOID_LINE = 1101, VOID_NEXT = 1102, REFUND = 1103, CANCEL = 1104, WHOLE = 1105;
  SetFileOption(root_, OPT_TAX_AUDIT_EXPORT);
  SetFileOption(root_, OPT_REPORT_RECORD);
  ASSERT_NO_FATAL_FAILURE(Start());
  const struct {
    const char* name;
    std::vector<unsigned> keys;
    std::string item, qty, amount;  // the corrected item's line
  } cases[] = {
      {"line void",
       {'1', '0', '0', DEPT_1, '2', '0', '0', DEPT_2, VOID_LINE, CASH},
       "Dept   2",
       "-1",
       "-2,00"},
      {"void next",
       {'3', '0', '0', DEPT_1, VOID_NEXT, '3', '0', '0', DEPT_1, '4', '0', '0', DEPT_2, CASH},
       "Dept   1",
       "-1",
       "-3,00"},
      {"refund",
       {'5', '0', '0', DEPT_1, REFUND, '1', '0', '0', DEPT_2, CASH},
       "Dept   2",
       "-1",
       "-1,00"},
      {"cancel", {'4', '0', '0', DEPT_1, '2', '0', '0', DEPT_2, CANCEL}, "", "", ""},
      {"whole sale", {WHOLE, '1', '0', '0', DEPT_1, CASH}, "Dept   1", "-1", "-1,00"},
  };
  for (const auto& c : cases) ASSERT_EQ(r_->Keys(c.keys), 0) << c.name << r_->Log();
  ASSERT_EQ(Run(LOCK_CODE_X, {'1', CODE_ENTER}), 0) << r_->Log();
  ASSERT_EQ(Run(LOCK_CODE_X, {'3', 14}), 0) << r_->Log();

  std::string file;
  const std::vector<Lines> rows = ExportRows(file);
  ASSERT_GE(rows.size(), 2u) << file;
  // The lines of each receipt, in the order of the sales.
  std::vector<std::string> receipts;
  std::map<std::string, std::vector<Lines>> by_receipt;
  long tenders = 0;
  int reports = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const Lines& r = rows[i];
    ASSERT_EQ(r.size(), 21u) << ::testing::PrintToString(r);
    if (r[20] == "Bericht") {
      ++reports;
      EXPECT_TRUE(r[5].empty() && r[8].empty() && r[10].empty()) << ::testing::PrintToString(r);
      continue;
    }
    EXPECT_EQ(r[20], "Rechnung") << ::testing::PrintToString(r);
    if (by_receipt.find(r[2]) == by_receipt.end()) receipts.push_back(r[2]);
    by_receipt[r[2]].push_back(r);
    if (r[19].rfind("Tender 1", 0) == 0) tenders += Cents(r[10]);
  }
  EXPECT_GE(reports, 1) << file;
  ASSERT_EQ(receipts.size(), std::size(cases)) << "one ticket per sale\n" << file;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(c.name);
    const std::vector<Lines>& lines = by_receipt[receipts[k]];
    long sum = 0, total = 0;
    int totals = 0, corrected = 0;
    for (const Lines& r : lines) {
      if (r[19] == "Steuer Total") {
        total = Cents(r[10]);
        ++totals;
      } else if (r[19] == "Normalverkauf" || r[19].rfind("Correc", 0) == 0) {
        sum += Cents(r[10]);
      }
      if (!c.item.empty() && r[7] == c.item && r[8] == c.qty && r[10] == c.amount) ++corrected;
    }
    EXPECT_EQ(totals, 1) << file;
    EXPECT_EQ(sum, total) << file;
    EXPECT_EQ(corrected, c.item.empty() ? 0 : 1) << file;
  }
  EXPECT_EQ(tenders, TenderReportCents(*r_, 1)) << file;
}

// A jpos.d00 whose ring holds random records, with the tail out of range and then the head:
// the journal report, the export to the PC link and the browser's keys walk it and end; the
// register still answers and stops cleanly (under ASan: no bad access).
TEST_F(JournalReport, ARingOfRubbishEndsEveryWalk) {
  SetFileOption(root_, OPT_TAX_AUDIT_EXPORT);
  std::mt19937 random(69);
  Bytes rubbish(SLOTS * SIZE);
  for (u8& b : rubbish) b = static_cast<u8>(random());
  for (const auto& header : {std::pair<u32, u32>{0xFFFFFF00u, 5u}, {3u, 0x7FFFFFFFu}}) {
    SCOPED_TRACE(header.first);
    PatchFile(root_.sd() / "jpos.d00", BASE + 8, rubbish);
    Bytes ends = LeBytes(header.first, 4);
    const Bytes head = LeBytes(header.second, 4);
    ends.insert(ends.end(), head.begin(), head.end());
    PatchFile(root_.sd() / "jpos.d00", BASE, ends);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Run(LOCK_CODE_X, {'9', '9', '9', REPORT_KEY + 101}), 0) << r_->Log();
    const std::string exported = r_->Request("report UX108000000");
    EXPECT_NE(exported.find("answer 06"), std::string::npos) << exported;
    ASSERT_EQ(r_->Keys({LOCK_CODE_R}), 0) << r_->Log();
    for (unsigned key : {CODE_UP, CODE_UP, CODE_DOWN, CODE_PAGE_UP, CODE_PAGE_DOWN})
      EXPECT_EQ(r_->Keys({key}), 0) << r_->Log();
    ASSERT_EQ(r_->Keys({'7', CODE_UP}), 0) << r_->Log();
    EXPECT_EQ(r_->Answer("clock 103000 24122026"), (Bytes{0x06, 0x00})) << r_->Log();
    ASSERT_EQ(r_->Stop(), 0) << r_->Log();
  }
}

}  // namespace
