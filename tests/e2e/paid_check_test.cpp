// Paid guest checks on the running register: the invoice store behind the used data memory
// keeps the bills' invoices (wrapping with option 142, or refusing the fourth while the
// payment goes on) and its report lists them oldest first; the invoice line with the year; a
// table paid and kept (option 252) is re-opened by a type-9 key with its payment taken back;
// a tender pays a table only after its bill is marked; the table report.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/engine/error.h"
#include "tests/support/fixtures.h"
#include "tests/support/guest_register.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"

namespace {

using Bytes = std::vector<u8>;
using Lines = std::vector<std::string>;

constexpr unsigned TABLE_KEY = 1301, BILL_KEY = 1303, REOPEN_KEY = 1306, CASH = 701;
constexpr unsigned PLU_1 = 10001, PLU_2 = 10002, REPORT = 14;
constexpr unsigned REPORT_KEY = 1700, LOCK_CODE_R = 251, LOCK_CODE_X = 252;
constexpr u32 TABLE_BASE = 23990, TABLE_SIZE = 36, TABLE_12 = TABLE_BASE + 11 * TABLE_SIZE;
constexpr u32 STATUS = 25, FIRST_BLOCK = 28, TOTAL = 32;
constexpr int WAIT_MS = 90000;
const Bytes kAck0 = {0x06, 0x00};


class PaidChecks : public GuestCheckRegister {
 protected:
  void SetUp() override {
    GuestCheckRegister::SetUp();
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
  }
  // An invoice store of three 16-byte records (number, u32 amount, date, clerk) behind the
  // used data memory.
  void InvoiceStore() {
    const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
    const u32 used = LoadLe<u32>(jap.data() + AM_DataMemSize.offset);
    store_ = (used + 15) / 16 * 16;
    r_->PatchAm(AM_FileBase.offset + 4u * (INVOICE_FILE - FIRST_FILE_NUMBER), LeBytes(store_, 4));
    r_->PatchAm(AM_InvoiceCount.offset, {3, 0, 16, 0});
    r_->PatchAm(AM_InvoiceLayout.offset, {INVOICE_KEEPS_DATE | INVOICE_KEEPS_CLERK});
    r_->PatchAm(AM_DataMemSize.offset, LeBytes(store_ + 64, 4));
  }
  void Start() {
    StartWith({STEAK, WATER, "1300;3;\"Bill\";12;;1234567;8", "1300;6;\"Reopen\";14;;1234567;8"});
  }
  Lines PrintedFrom(std::size_t n) const { return Since(n); }
  // Table 12 with PLU 1 stored, its bill (the key's status) and cash paying it; the lines of
  // the bill.
  int BillAndPay(Lines* bill = nullptr) {
    EXPECT_EQ(r_->Keys({'1', '2', TABLE_KEY, PLU_1, TABLE_KEY}), 0) << r_->Log();
    EXPECT_TRUE(WaitData(TABLE_12 + TOTAL, {0x50, 0x02, 0, 0})) << r_->Log();
    const std::size_t mark = r_->Printed().size();
    const int status = r_->Keys({'1', '2', BILL_KEY});
    EXPECT_TRUE(WaitFor(
        [&] {
          const Lines l = PrintedFrom(mark);
          return std::any_of(l.begin(), l.end(), [](const std::string& t) {
            return t.find("Bill") != std::string::npos && t.find("2,50") != std::string::npos;
          });
        },
        WAIT_MS))
        << r_->Log();
    if (bill != nullptr) *bill = PrintedFrom(mark);
    r_->Keys({1});
    EXPECT_EQ(r_->Keys({CASH}), 0) << r_->Log();
    EXPECT_TRUE(WaitData(TABLE_12 + TOTAL, {0, 0, 0, 0})) << r_->Log();
    return status;
  }
  // The invoice report (user report 100) in lock X: the lines from its title to its end.
  Lines InvoiceReport() {
    const std::size_t mark = r_->Printed().size();
    EXPECT_EQ(r_->Keys({LOCK_CODE_X}), 0);
    EXPECT_EQ(r_->Keys({REPORT_KEY + 100}), 0) << r_->Log();
    WaitFor(
        [&] {
          const Lines l = PrintedFrom(mark);
          const auto counter = std::find_if(l.begin(), l.end(), [](const std::string& t) {
            return t.find("X-Counter") != std::string::npos;
          });
          return std::any_of(counter, l.end(), [](const std::string& t) {
            return t.find("=====") != std::string::npos;
          });
        },
        WAIT_MS);
    r_->Keys({LOCK_CODE_R});
    return PrintedFrom(mark);
  }

  u32 store_ = 0;
};

// Four bills with option 142: the fourth overwrites record 0 (invoice 4 there), the count
// reads 0x8001 and the report lists invoices 2, 3 and 4, oldest first, each at 2,50.
TEST_F(PaidChecks, AFullInvoiceStoreWrapsAndReportsOldestFirst) {
  InvoiceStore();
  SetFileOption(root_, OPT_INVOICE_WRAP);
  ASSERT_NO_FATAL_FAILURE(Start());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(BillAndPay(), 0) << i;
  EXPECT_TRUE(WaitData(store_, {0x01, 0x80})) << r_->Log();
  EXPECT_EQ(Data(store_ + 2, 6), (Bytes{4, 0, 0xFA, 0, 0, 0}));

  const Lines report = InvoiceReport();
  std::vector<std::string> invoices;
  for (const std::string& l : report)
    if (l.find("INVOICE#") != std::string::npos) invoices.push_back(l);
  ASSERT_EQ(invoices.size(), 3u) << testing::PrintToString(report);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(invoices[i].find("INVOICE# " + std::to_string(i + 2)), std::string::npos)
        << invoices[i];
    EXPECT_NE(invoices[i].find("2,50"), std::string::npos) << invoices[i];
  }
}

// Without option 142 the fourth bill shows error 37, its payment goes on and frees the
// table; the store keeps invoices 1 to 3.
TEST_F(PaidChecks, AFullInvoiceStoreRefusesTheInvoiceNotThePayment) {
  InvoiceStore();
  ASSERT_NO_FATAL_FAILURE(Start());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(BillAndPay(), 0) << i;
  EXPECT_EQ(BillAndPay(), static_cast<int>(ERR_INVOICE_FULL));
  EXPECT_TRUE(WaitData(store_, {3, 0})) << r_->Log();
  EXPECT_EQ(Data(store_ + 2, 2), (Bytes{1, 0}));
  EXPECT_EQ(Data(store_ + 2 + 2 * 16, 2), (Bytes{3, 0}));
}

// With option 492 the bill's invoice line (in the invoice style, double width: 21 places)
// is "INVOICE#" and the number in 8 places, "/" and the ticket's year at its end.
TEST_F(PaidChecks, TheInvoiceLineEndsWithTheYear) {
  SetFileOption(root_, OPT_INVOICE_YEAR);
  ASSERT_NO_FATAL_FAILURE(Start());
  // The register's year is its local one, read before and after the bill (which may cross
  // the new year).
  const auto year = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::to_string(1900 + local.tm_year);
  };
  const std::string before = year();
  Lines bill;
  EXPECT_EQ(BillAndPay(&bill), 0);
  const std::string after = year();
  const auto line = std::find_if(bill.begin(), bill.end(), [](const std::string& l) {
    return l.find("INVOICE#") != std::string::npos;
  });
  ASSERT_NE(line, bill.end()) << testing::PrintToString(bill);
  const std::string got = line->substr(line->find("INVOICE#"));
  EXPECT_TRUE(got == "INVOICE#       1/" + before || got == "INVOICE#       1/" + after) << *line;
}

// The lines of system report `number` in lock X.
Lines XReport(PcRegister& r, const std::vector<unsigned>& number) {
  const std::size_t mark = r.Printed().size();
  EXPECT_EQ(r.Keys({LOCK_CODE_X}), 0);
  std::vector<unsigned> keys = number;
  keys.push_back(REPORT);
  EXPECT_EQ(r.Keys(keys), 0) << r.Log();
  Lines lines;
  WaitFor(
      [&] {
        const auto all = r.Printed();
        lines.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())),
                     all.end());
        return std::any_of(lines.begin(), lines.end(), [](const std::string& t) {
          return t.find("X-Counter") != std::string::npos;
        });
      },
      WAIT_MS);
  r.Keys({LOCK_CODE_R});
  return lines;
}

// The tender lines of report 6 in lock X.
Lines TenderReport(PcRegister& r) {
  return XReport(r, {'6'});
}

// The amount that report `number` in lock X prints for the record captioned `name` ("Dept   1",
// "Tot.Sale", "Tender 1"), "" when it prints none.
std::string XAmount(PcRegister& r, unsigned number, const std::string& name) {
  const Lines lines = XReport(r, {number});
  auto at = std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(name) != std::string::npos; });
  for (; at != lines.end() && at->find("=====") == std::string::npos; ++at) {
    const auto amount = at->find("    Amount ");
    if (amount == std::string::npos) continue;
    const auto value = at->find_first_not_of(' ', amount + 11);
    return value == std::string::npos ? "" : at->substr(value, at->find_last_not_of(' ') + 1 - value);
  }
  return "";
}

struct Booked {
  std::string department, total_sales, cash;
};
Booked Books(PcRegister& r) {
  return {XAmount(r, '3', "Dept   1"), XAmount(r, '1', "Tot.Sale"), XAmount(r, '6', "Tender 1")};
}
void PrintTo(const Booked& b, std::ostream* os) {
  *os << "{dept " << b.department << ", total sales " << b.total_sales << ", cash " << b.cash
      << "}";
}
bool operator==(const Booked& a, const Booked& b) {
  return a.department == b.department && a.total_sales == b.total_sales && a.cash == b.cash;
}

// Option 252: table 12 with 8,70, billed and paid in cash, keeps status bit 6 and its chain.
// "12" and the type-9 key (function 6) re-open it into a sale, which the table key stores
// back (8,70 again) with the cash tender's 8,70 gone from report 6; billed and paid again, the cash tender reads 8,70 once, not twice, and
// the table is kept again.
TEST_F(PaidChecks, APaidTableReopenedIsPaidOnce) {
  SetFileOption(root_, OPT_SEAT_PAID_KEPT);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(r_->Keys({'1', '2', TABLE_KEY, PLU_1, PLU_1, PLU_2, PLU_1, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitData(TABLE_12 + TOTAL, {0x70, 0x08, 0, 0})) << r_->Log();
  const Bytes first = Data(TABLE_12 + FIRST_BLOCK, 2);
  ASSERT_EQ(r_->Keys({'1', '2', BILL_KEY}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  const auto kept = [&] {
    const Bytes s = Data(TABLE_12 + STATUS, 1);
    return s.size() == 1 && (s[0] & 0x50) == 0x40;
  };
  ASSERT_TRUE(WaitFor(kept, WAIT_MS)) << r_->Log();
  EXPECT_EQ(Data(TABLE_12 + FIRST_BLOCK, 2), first);
  const Lines once = TenderReport(*r_);
  EXPECT_TRUE(std::any_of(once.begin(), once.end(), [](const std::string& l) {
    return l.find("8,70") != std::string::npos;
  })) << testing::PrintToString(once);

  const std::size_t mark = r_->Printed().size();
  ASSERT_EQ(r_->Keys({'1', '2', REOPEN_KEY}), 0) << r_->Log();
  EXPECT_TRUE(WaitFor(
      [&] {
        const Lines l = PrintedFrom(mark);
        return std::any_of(l.begin(), l.end(), [](const std::string& t) {
          return t.find("Reopen") != std::string::npos;
        });
      },
      WAIT_MS))
      << testing::PrintToString(PrintedFrom(mark)) << r_->Log();
  EXPECT_TRUE(WaitFor(
      [&] {
        const Bytes s = Data(TABLE_12 + STATUS, 1);
        return s.size() == 1 && (s[0] & 0x50) == 0x10;
      },
      WAIT_MS))
      << r_->Log();
  ASSERT_EQ(r_->Keys({TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitData(TABLE_12 + TOTAL, {0x70, 0x08, 0, 0})) << r_->Log();
  EXPECT_EQ(XAmount(*r_, '6', "Tender 1"), "") << "the payment taken back";
  ASSERT_EQ(r_->Keys({'1', '2', BILL_KEY}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor(kept, WAIT_MS)) << r_->Log();
  const Lines again = TenderReport(*r_);
  std::string all;
  for (const std::string& l : again) all += l + "\n";
  EXPECT_NE(all.find("8,70"), std::string::npos) << all;
  EXPECT_EQ(all.find("17,40"), std::string::npos) << all;
}

// A table opened by its key with 2,50 stored: a tender in a sale on it is refused with
// "Print Invoice" until the bill is marked (function 3 in a sale); then the tender prints
// the table's bill and pays the whole check (3,70 with the 1,20 of this sale), which frees
// the table.
TEST_F(PaidChecks, ATenderPaysTheMarkedTableWhole) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(r_->Keys({'1', '2', TABLE_KEY, PLU_1, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitData(TABLE_12 + TOTAL, {0x50, 0x02, 0, 0})) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '2', TABLE_KEY, PLU_2}), 0) << r_->Log();
  EXPECT_EQ(r_->Keys({CASH}), static_cast<int>(ERR_PRINT_INVOICE)) << r_->Log();
  r_->Keys({1});
  EXPECT_EQ(Data(TABLE_12 + TOTAL, 4), (Bytes{0x50, 0x02, 0, 0}));
  const std::size_t mark = r_->Printed().size();
  ASSERT_EQ(r_->Keys({BILL_KEY}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  EXPECT_TRUE(WaitData(TABLE_12 + TOTAL, {0, 0, 0, 0})) << r_->Log();
  EXPECT_TRUE(WaitFor(
      [&] {
        const Lines bill = PrintedFrom(mark);
        return std::any_of(bill.begin(), bill.end(), [](const std::string& l) {
          return l.find("INVOICE#") != std::string::npos;
        });
      },
      WAIT_MS))
      << testing::PrintToString(PrintedFrom(mark));
  const Lines tenders = TenderReport(*r_);
  std::string all;
  for (const std::string& l : tenders) all += l + "\n";
  EXPECT_NE(all.find("3,70"), std::string::npos) << all;
}
// Option 35 pays a table without its bill mark: the cash key in a sale of 1,20 on table 12
// (2,50 stored) pays the whole 3,70 and frees the table, as the mark would.
TEST_F(PaidChecks, OptionThirtyFivePaysTheUnmarkedTableWhole) {
  SetFileOption(root_, OPT_PAY_UNBILLED_CHECK);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(r_->Keys({'1', '2', TABLE_KEY, PLU_1, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitData(TABLE_12 + TOTAL, {0x50, 0x02, 0, 0})) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '2', TABLE_KEY, PLU_2, CASH}), 0) << r_->Log();
  EXPECT_TRUE(WaitData(TABLE_12 + TOTAL, {0, 0, 0, 0})) << r_->Log();
  const Lines tenders = TenderReport(*r_);
  std::string all;
  for (const std::string& l : tenders) all += l + "\n";
  EXPECT_NE(all.find("3,70"), std::string::npos) << all;
}

// Report 13 lists the tables in use: in X table 12 (open, 2,50) with its caption; in Z with
// option 252 table 15, paid and kept, is cleared (status 0) while the open table 12 stays.
TEST_F(PaidChecks, TheTableReportListsTablesAndItsZClearsPaidKeptOnes) {
  SetFileOption(root_, OPT_SEAT_PAID_KEPT);
  ASSERT_NO_FATAL_FAILURE(Start());
  constexpr u32 TABLE_15 = TABLE_BASE + 14 * TABLE_SIZE;
  constexpr unsigned LOCK_CODE_Z = 253;
  ASSERT_EQ(r_->Keys({'1', '2', TABLE_KEY, PLU_1, TABLE_KEY}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '5', TABLE_KEY, PLU_2, TABLE_KEY}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '5', BILL_KEY}), 0) << r_->Log();
  r_->Keys({1});
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor(
      [&] {
        const Bytes st = Data(TABLE_15 + STATUS, 1);
        return st.size() == 1 && (st[0] & 0x50) == 0x40;
      },
      WAIT_MS))
      << r_->Log();
  auto report = [&](unsigned lock, const char* counter) {
    const std::size_t mark = r_->Printed().size();
    EXPECT_EQ(r_->Keys({lock}), 0);
    EXPECT_EQ(r_->Keys({'1', '3', REPORT}), 0) << r_->Log();
    WaitFor(
        [&] {
          const Lines l = PrintedFrom(mark);
          return std::any_of(l.begin(), l.end(), [&](const std::string& t) {
            return t.find(counter) != std::string::npos;
          });
        },
        WAIT_MS);
    r_->Keys({LOCK_CODE_R});
    std::string all;
    for (const std::string& l : PrintedFrom(mark)) all += l + "\n";
    return all;
  };
  const std::string x = report(LOCK_CODE_X, "X-Counter");
  EXPECT_NE(x.find("Table #"), std::string::npos) << x;
  EXPECT_NE(x.find("2,50"), std::string::npos) << x;
  report(LOCK_CODE_Z, "Z-Counter");
  EXPECT_TRUE(WaitData(TABLE_15 + STATUS, {0})) << r_->Log();
  const Bytes open = Data(TABLE_12 + STATUS, 1);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0] & 0x50, 0x10);
}

// With deferred posting (option 338) table 12's sales are booked when its bill is printed: the
// 2,50 stored on it and the 1,20 of the sale in which the bill is printed, paid in cash, put
// 3,70 into department 1, total sales and the cash tender, as they would without the option.
// (The re-open test below bills from outside a sale.)
TEST_F(PaidChecks, ADeferredTableIsBookedByItsBill) {
  SetFileOption(root_, OPT_DEFER_TABLES);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(r_->Keys({'1', '2', TABLE_KEY, PLU_1, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitData(TABLE_12 + TOTAL, {0x50, 0x02, 0, 0})) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '2', TABLE_KEY, PLU_2, BILL_KEY}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(WaitData(TABLE_12 + TOTAL, {0, 0, 0, 0})) << r_->Log();
  EXPECT_EQ(Books(*r_), (Booked{"3,70", "3,70", "3,70"}));
}

// Deferred posting and option 252: table 12 (3,70) billed and paid is kept; re-opened by the
// type-9 key and stored back, its booking is out of the departments, total sales and the cash
// tender; billed and paid again, they hold 3,70 once.
TEST_F(PaidChecks, ADeferredTableReopenedIsBookedOnce) {
  SetFileOption(root_, OPT_DEFER_TABLES);
  SetFileOption(root_, OPT_SEAT_PAID_KEPT);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(r_->Keys({'1', '2', TABLE_KEY, PLU_1, PLU_2, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitData(TABLE_12 + TOTAL, {0x70, 0x03, 0, 0})) << r_->Log();
  const auto kept = [&] {
    const Bytes st = Data(TABLE_12 + STATUS, 1);
    return st.size() == 1 && (st[0] & 0x50) == 0x40;
  };
  auto bill_and_pay = [&] {
    ASSERT_EQ(r_->Keys({'1', '2', BILL_KEY}), 0) << r_->Log();
    ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
    ASSERT_TRUE(WaitFor(kept, WAIT_MS)) << r_->Log();
  };
  ASSERT_NO_FATAL_FAILURE(bill_and_pay());
  EXPECT_EQ(Books(*r_), (Booked{"3,70", "3,70", "3,70"}));
  ASSERT_EQ(r_->Keys({'1', '2', REOPEN_KEY}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitData(TABLE_12 + TOTAL, {0x70, 0x03, 0, 0})) << r_->Log();
  EXPECT_EQ(Books(*r_), (Booked{"", "", ""}));
  ASSERT_NO_FATAL_FAILURE(bill_and_pay());
  EXPECT_EQ(Books(*r_), (Booked{"3,70", "3,70", "3,70"}));
}

// Deferred posting and option 35: a tender in a sale of 1,20 on table 12 (2,50 stored) pays
// the whole table without a bill mark; what the table stored is booked with the sale, once:
// 3,70 in department 1, total sales and the cash tender. Re-opened (option 252) and stored
// back, the books are empty again; paid again the same way, they hold 3,70 once.
TEST_F(PaidChecks, ADeferredTablePaidWithoutItsBillIsBookedOnce) {
  SetFileOption(root_, OPT_DEFER_TABLES);
  SetFileOption(root_, OPT_PAY_UNBILLED_CHECK);
  SetFileOption(root_, OPT_SEAT_PAID_KEPT);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(r_->Keys({'1', '2', TABLE_KEY, PLU_1, TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitData(TABLE_12 + TOTAL, {0x50, 0x02, 0, 0})) << r_->Log();
  const auto kept = [&] {
    const Bytes st = Data(TABLE_12 + STATUS, 1);
    return st.size() == 1 && (st[0] & 0x50) == 0x40;
  };
  ASSERT_EQ(r_->Keys({'1', '2', TABLE_KEY, PLU_2, CASH}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor(kept, WAIT_MS)) << r_->Log();
  EXPECT_EQ(Books(*r_), (Booked{"3,70", "3,70", "3,70"}));
  ASSERT_EQ(r_->Keys({'1', '2', REOPEN_KEY}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({TABLE_KEY}), 0) << r_->Log();
  ASSERT_TRUE(WaitData(TABLE_12 + TOTAL, {0x70, 0x03, 0, 0})) << r_->Log();
  EXPECT_EQ(Books(*r_), (Booked{"", "", ""}));
  ASSERT_EQ(r_->Keys({'1', '2', TABLE_KEY, CASH}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor(kept, WAIT_MS)) << r_->Log();
  EXPECT_EQ(Books(*r_), (Booked{"3,70", "3,70", "3,70"}));
}

// A binary electronic journal (200 slots of 19 bytes behind the factory files) and tables
// kept when paid (option 252): table 12, paid and kept, is opened again by the type-9 key and
// then split (function 4). The re-open's sale, which took the payment back, is not dropped
// by the split: it goes to the journal first as a ticket of its own (its record 1306 and its
// own receipt number), and the split's sale follows with the next number.
TEST_F(PaidChecks, ASplitOfAReopenedTableJournalsTheReopenFirst) {
  constexpr u32 RING = 50992, SLOTS = 200, SIZE = 19;
  constexpr u16 HEADER_RECORD = 95;
  SetFileOption(root_, OPT_SEAT_PAID_KEPT);
  r_->PatchAm(AM_EJournalBase.offset, LeBytes(RING, 4));
  r_->PatchAm(AM_EJournalSlots.offset, LeBytes(SLOTS, 4));
  r_->PatchAm(AM_EJournalRecSize.offset, {SIZE, 0});
  r_->PatchAm(AM_EJournalOptions.offset, {EJOURNAL_BINARY});
  r_->PatchAm(AM_DataMemSize.offset, LeBytes(RING + 8 + SLOTS * SIZE, 4));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(r_->Answer("upload 1300;4;\"Split\";13;;1234567;8"), kAck0) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '2', TABLE_KEY, PLU_1, PLU_2, TABLE_KEY}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '2', BILL_KEY}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor(
      [&] {
        const Bytes s = Data(TABLE_12 + STATUS, 1);
        return s.size() == 1 && (s[0] & 0x50) == 0x40;
      },
      WAIT_MS))
      << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '2', REOPEN_KEY}), 0) << r_->Log();
  const std::size_t mark = r_->Printed().size();
  ASSERT_EQ(r_->Keys({1304, PLU_1, CASH}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor(
      [&] {
        const Lines l = PrintedFrom(mark);
        return std::any_of(l.begin(), l.end(), [](const std::string& t) {
          return t.find("Tender 1") != std::string::npos;
        });
      },
      WAIT_MS))
      << r_->Log();
  ASSERT_EQ(r_->Stop(), 0) << r_->Log();
  started_ = false;

  const Bytes d00 = ReadFileBytes(root_.sd() / "jpos.d00");
  ASSERT_GE(d00.size(), RING + 8 + SLOTS * SIZE);
  const u32 head = LoadLe<u32>(d00.data() + RING + 4);
  // The tickets' end records (their receipt numbers) and whether each holds a record 1306.
  std::vector<std::pair<u16, bool>> tickets;
  bool reopen = false;
  for (u32 i = LoadLe<u32>(d00.data() + RING); i != head; i = (i + 1) % (SLOTS - 1)) {
    const u8* rec = d00.data() + RING + 8 + i * SIZE;
    const u16 code = LoadLe<u16>(rec);
    if (code == REOPEN_KEY) reopen = true;
    if (code != HEADER_RECORD) continue;
    tickets.emplace_back(LoadLe<u16>(rec + 5), reopen);
    reopen = false;
  }
  const auto with_reopen = std::find_if(tickets.begin(), tickets.end(),
                                        [](const auto& t) { return t.second; });
  ASSERT_NE(with_reopen, tickets.end()) << ::testing::PrintToString(tickets);
  ASSERT_NE(with_reopen + 1, tickets.end()) << ::testing::PrintToString(tickets);
  EXPECT_EQ((with_reopen + 1)->first, with_reopen->first + 1)
      << ::testing::PrintToString(tickets);
}
}  // namespace
