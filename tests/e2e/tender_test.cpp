// Tenders in the running register: sales keyed on the PC link's remote keyboard (sim/pcpeer)
// and paid with the tender keys, printed on the board simulator's printer, the drawers opened
// on the board, the totals and counters read from the data memory (live through the PC link
// and in jpos.d00 after the program ended); a single-item department paid by itself; the
// refused keys answered with their errors, booking nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"

namespace {

using Bytes = std::vector<u8>;
using Lines = std::vector<std::string>;

constexpr unsigned CLEAR = 1, DEPT_1 = 5001, DEPT_2 = 5002, CASH = 701, TENDER_BY_NUMBER = 700;
// The factory files in the data memory: the receipt counter (u32) at 0; tenders of 39 bytes
// at 20902 (status at 18, drawer links at 21 and 22, totals at 23: flag, a counter of 2 digit
// bytes, an amount of 4); drawers of 37 bytes at 21214 (totals at 21, laid out the same);
// taxes of 49 bytes at 20150 (totals at 26: flag, counter 2, quantity 3, amount 4);
// departments of 92 bytes at 3750 (status word at 19).
constexpr u32 TENDER_BASE = 20902, TENDER_SIZE = 39, DRAWER_BASE = 21214, DRAWER_SIZE = 37;
constexpr u32 TAX_BASE = 20150, TAX_SIZE = 49, DEPT_BASE = 3750, DEPT_SIZE = 92;

u32 tender_at(int n, u32 field) {
  return TENDER_BASE + TENDER_SIZE * static_cast<u32>(n - 1) + field;
}
u32 tender_totals(int n) {
  return tender_at(n, 23);
}
u32 drawer_totals(int n) {
  return DRAWER_BASE + DRAWER_SIZE * static_cast<u32>(n - 1) + 21;
}

// A first-period block of counter and amount as stored: the flag byte (0x10 active, 0x08
// counted in the open sale, 0x40 a negative amount), the counter's 2 and the amount's 4
// digit bytes, least significant first (checked by eye against the layout of the totals).
Bytes block(u8 flags, u8 counter, u32 amount) {
  Bytes b = {flags, static_cast<u8>(counter / 10 << 4 | counter % 10), 0};
  for (int i = 0; i < 4; ++i, amount /= 100)
    b.push_back(static_cast<u8>(amount % 100 / 10 << 4 | amount % 10));
  return b;
}
const Bytes kUntouched(7, 0);

class TenderKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = std::make_unique<PcRegister>(root_);
    r_->SellingSettings();
    // Nobody closes the board's drawers between the sales of a test.
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
  }
  std::filesystem::path DataFile() const { return root_.sd() / "jpos.d00"; }
  void Patch(u32 at, const Bytes& bytes) {
    PatchFile(DataFile(), at, std::vector<unsigned char>(bytes.begin(), bytes.end()));
  }
  void Start() { ASSERT_TRUE(r_->Start()) << r_->Log(); }
  int Keys(std::initializer_list<unsigned> codes) { return r_->Keys(codes); }
  // `n` bytes of the running register's data memory at `at`, read over the PC link.
  Bytes Live(u32 at, u16 n) {
    const Bytes a = r_->Answer("block R " + std::to_string(at) + " " + std::to_string(n));
    return a.size() == 8u + n ? Bytes(a.begin() + 8, a.end()) : Bytes{};
  }
  // The lines of the ticket that ends with receipt number n: from the line after the last
  // ticket's end up to its number line.
  Lines Ticket(int n) {
    char number[16];
    std::snprintf(number, sizeof number, "#%06d", n);
    EXPECT_TRUE(r_->WaitPrinted(number)) << r_->Log();
    Lines out;
    for (const std::string& l : r_->Printed()) {
      if (l.find(number) != std::string::npos) break;
      if (l.find("Dept") != std::string::npos && l.find("Dept") < 10) out.clear();
      out.push_back(l);
    }
    return out;
  }
  static bool Has(const Lines& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  static std::string Drawer1Opened() { return BoardState()["drawer1_opened"]; }

  TempRoot root_;
  std::unique_ptr<PcRegister> r_;
};

// "303" on department 1 paid in cash without an amount: the total and the tender line of 3,03,
// no change, the ticket's end with its number; drawer 1 opens once; tender 1 books count 1 and
// 3,03 and the receipt counter steps. With "1000" keyed before cash the next sale gives change
// of 6,97. After the program ended, jpos.d00 holds both sales.
TEST_F(TenderKeys, CashEndsTheSaleWithChange) {
  Start();
  ASSERT_EQ(Keys({'3', '0', '3', DEPT_1, CASH}), 0) << r_->Log();
  Lines ticket = Ticket(1);
  EXPECT_TRUE(Has(ticket, "  1 Total                             3,03"));
  EXPECT_TRUE(Has(ticket, "Tender 1         3,03"));
  EXPECT_FALSE(Has(ticket, "Change"));
  EXPECT_TRUE(WaitFor([] { return Drawer1Opened() == "1"; }, 90000)) << Drawer1Opened();
  EXPECT_EQ(Live(tender_totals(1), 7), block(0x10, 1, 303));
  EXPECT_EQ(Live(0, 4), (Bytes{1, 0, 0, 0}));

  ASSERT_EQ(Keys({'3', '0', '3', DEPT_1, '1', '0', '0', '0', CASH}), 0);
  ticket = Ticket(2);
  EXPECT_TRUE(Has(ticket, "Tendered        10,00"));
  EXPECT_TRUE(Has(ticket, "Tender 1         3,03"));
  EXPECT_TRUE(Has(ticket, "Change           6,97"));
  EXPECT_TRUE(WaitFor([] { return Drawer1Opened() == "2"; }, 90000)) << Drawer1Opened();

  ASSERT_EQ(r_->Stop(), 0) << r_->Log();
  const Bytes d00 = ReadFileBytes(DataFile());
  ASSERT_EQ(d00.size(), 8388608u);
  EXPECT_EQ(Bytes(d00.begin() + tender_totals(1), d00.begin() + tender_totals(1) + 7),
            block(0x10, 2, 606));
  EXPECT_EQ(Bytes(d00.begin(), d00.begin() + 4), (Bytes{2, 0, 0, 0}));
}

// After the sale, an amount and cash (no sale open) give the change for the last ticket: 3,17
// on its 3,03 is 0,14, booked nowhere. Those lines end as a slip of their own (the last
// ticket's number line, the receipt's end), and so does a copy of the ticket (the subtotal
// key after the sale), which shows the ticket without that change: the next ticket never
// prints on under them. The receipt's end is what follows the first ticket's number line.
TEST_F(TenderKeys, AfterTheSaleTheChangeAndACopyEndBeforeTheNextTicket) {
  constexpr unsigned SUBTOTAL = 28;
  Start();
  ASSERT_EQ(Keys({'3', '0', '3', DEPT_1, CASH}), 0) << r_->Log();
  Ticket(1);
  const auto number_at = [](const Lines& lines, std::size_t from, const std::string& number) {
    for (std::size_t i = from; i < lines.size(); ++i)
      if (lines[i].find(number) != std::string::npos) return i;
    return lines.size();
  };
  // The receipt's end follows its number line, perhaps a moment later: wait for it too.
  Lines printed;
  std::size_t first = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        printed = r_->Printed();
        first = number_at(printed, 0, "#000001");
        return first + 1 < printed.size();
      },
      90000))
      << r_->Log();
  const std::string end = printed[first + 1];
  const struct {
    const char* what;
    std::vector<unsigned> keys;
    Lines shown;
  } cases[] = {
      {"a tender after the sale",
       {'3', '1', '7', CASH},
       {"Tendered         3,17", "Tender 1         3,03", "Change           0,14"}},
      {"a copy", {SUBTOTAL}, {"** COPY RECEIPT", "  1 Total                             3,03"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = r_->Printed().size();
    for (unsigned k : c.keys) ASSERT_EQ(Keys({k}), 0) << k << r_->Log();
    // Its lines, the last ticket's number and the end, in that order.
    const auto ended = [&] {
      printed = r_->Printed();
      std::size_t at = before;
      for (const std::string& text : c.shown)
        if ((at = number_at(printed, at, text)) == printed.size()) return false;
      at = number_at(printed, at, "#000001");
      return at < printed.size() && std::find(printed.begin() + static_cast<long>(at),
                                              printed.end(), end) != printed.end();
    };
    EXPECT_TRUE(WaitFor(ended, 90000)) << ::testing::PrintToString(printed) << r_->Log();
    // The copy shows the ticket as it was: not the change given after it.
    EXPECT_EQ(Has(Lines(printed.begin() + static_cast<long>(before), printed.end()), "Tendered"),
              c.keys.size() > 1);
  }
  EXPECT_EQ(Live(tender_totals(1), 7), block(0x10, 1, 303)) << "the change books nothing";
  ASSERT_EQ(Keys({'5', DEPT_1, CASH}), 0) << r_->Log();
  const Lines next = Ticket(2);
  EXPECT_FALSE(Has(next, "Tendered")) << ::testing::PrintToString(next);
  EXPECT_FALSE(Has(next, "COPY")) << ::testing::PrintToString(next);
  EXPECT_EQ(Live(tender_totals(1), 7), block(0x10, 2, 308));
}

// With option 87 a part payment prints the amount offered and "Short" with what is still due;
// the sale stays open in tender (an item is refused with error 11) and a second cash key ends
// it: tender 1 holds 3,03.
TEST_F(TenderKeys, APartPaymentLeavesTheSaleOpen) {
  SetFileOption(root_, OPT_TENDER_SHORT);
  Start();
  ASSERT_EQ(Keys({'3', '0', '3', DEPT_1, '1', '0', '0', CASH}), 0) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("Short            2,03")) << r_->Log();
  EXPECT_EQ(Live(tender_totals(1), 7), block(0x18, 1, 100));
  EXPECT_EQ(Keys({'2', '0', '0', DEPT_2}), 11);
  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Keys({CASH}), 0);
  const Lines ticket = Ticket(1);
  EXPECT_TRUE(Has(ticket, "Tendered         1,00"));
  EXPECT_TRUE(Has(ticket, "Tender 1         1,00"));
  EXPECT_TRUE(Has(ticket, "Tender 1         2,03"));
  EXPECT_FALSE(Has(ticket, "Dept   2"));
  EXPECT_EQ(Live(tender_totals(1), 7), block(0x10, 1, 303));
}

// Refused keys answer with their errors and book nothing: no tender's totals move, the sale
// stays open on its item, no ticket ends; cash then pays the whole sale.
TEST_F(TenderKeys, RefusedKeysBookNothing) {
  struct Case {
    const char* what;
    int tender;
    u16 status;
    std::vector<unsigned> keys;
    int error;
  } cases[] = {
      {"700 without an entry", 1, 0x0001, {TENDER_BY_NUMBER}, 6},
      {"700 with 257, past the tenders", 1, 0x0001, {'2', '5', '7', TENDER_BY_NUMBER}, 6},
      {"over-tender with bit 9", 2, 0x0201, {'1', '0', '0', '0', 702}, 20},
      {"under-tender with bits 5 and 9", 3, 0x0221, {'1', '0', '0', 703}, 10},
      {"bit 4 without an amount", 4, 0x0011, {704}, 45},
  };
  for (const Case& c : cases)
    Patch(tender_at(c.tender, 18), {static_cast<u8>(c.status), static_cast<u8>(c.status >> 8)});
  Start();
  ASSERT_EQ(Keys({'3', '0', '3', DEPT_1}), 0) << r_->Log();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string request = "keys";
    for (unsigned k : c.keys) request += " " + std::to_string(k);
    EXPECT_EQ(r_->Answer(request), (Bytes{0x06, static_cast<u8>(c.error)}));
    ASSERT_EQ(Keys({CLEAR}), 0);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(Live(tender_totals(n), 7), kUntouched) << n;
  }
  EXPECT_FALSE(r_->WaitPrinted("#000001", 0));
  ASSERT_EQ(Keys({CASH}), 0);
  const Lines ticket = Ticket(1);
  EXPECT_TRUE(Has(ticket, "Tender 1         3,03"));
  EXPECT_EQ(Live(tender_totals(1), 7), block(0x10, 1, 303));
  for (int n = 2; n <= 4; ++n) EXPECT_EQ(Live(tender_totals(n), 7), kUntouched) << n;
}

// Status bit 14 with cash rounding to 0,05 (P91 1): "++Rounding" with 0,02 and the difference
// in tax 4's totals; a sale of 3,05 rounds nothing and prints no rounding line.
TEST_F(TenderKeys, CashRoundingBooksTheDifferenceToTax4) {
  r_->SetParam(P_CASH_ROUND_MODE, 1);
  Patch(tender_at(1, 18), {0x01, 0x40});
  Start();
  ASSERT_EQ(Keys({'3', '0', '3', DEPT_1, CASH}), 0) << r_->Log();
  Lines ticket = Ticket(1);
  EXPECT_TRUE(Has(ticket, "    ++Rounding                        0,02"));
  EXPECT_TRUE(Has(ticket, "Tender 1         3,05"));
  const u32 tax4 = TAX_BASE + 3 * TAX_SIZE + 26;
  const Bytes booked = {0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
  EXPECT_EQ(Live(tax4, 10), booked);

  ASSERT_EQ(Keys({'3', '0', '5', DEPT_1, CASH}), 0);
  ticket = Ticket(2);
  EXPECT_TRUE(Has(ticket, "Tender 1         3,05"));
  EXPECT_FALSE(Has(ticket, "Rounding"));
  EXPECT_EQ(Live(tax4, 10), booked);
  EXPECT_EQ(Live(tender_totals(1), 7), block(0x10, 2, 610));
}

// Tender 1 with drawer 1 and change drawer 2: drawer 1 takes the whole 10,00 offered, drawer 2
// the change of 6,97 as a negative amount, counted once per sale. Tender 2 (status bit 15,
// drawer 1): no change, the whole 10,00 booked to the tender and its drawer.
TEST_F(TenderKeys, DrawerLinksAndNoChange) {
  Patch(tender_at(1, 21), {1, 2});
  Patch(tender_at(2, 18), {0x01, 0x80, 0, 1, 0});
  Start();
  ASSERT_EQ(Keys({'3', '0', '3', DEPT_1, '1', '0', '0', '0', CASH}), 0) << r_->Log();
  Lines ticket = Ticket(1);
  EXPECT_TRUE(Has(ticket, "Change           6,97"));
  EXPECT_EQ(Live(tender_totals(1), 7), block(0x10, 1, 303));
  EXPECT_EQ(Live(drawer_totals(1), 7), block(0x10, 1, 1000));
  EXPECT_EQ(Live(drawer_totals(2), 7), block(0x50, 1, 697));

  ASSERT_EQ(Keys({'3', '0', '3', DEPT_1, '1', '0', '0', '0', 702}), 0);
  ticket = Ticket(2);
  EXPECT_FALSE(Has(ticket, "Change"));
  EXPECT_TRUE(Has(ticket, "Tender 2        10,00"));
  EXPECT_EQ(Live(tender_totals(2), 7), block(0x10, 1, 1000));
  EXPECT_EQ(Live(drawer_totals(1), 7), block(0x10, 2, 2000));

  // Each sale that gives change counts once in the change drawer.
  ASSERT_EQ(Keys({'3', '0', '3', DEPT_1, '1', '0', '0', '0', CASH}), 0);
  Ticket(3);
  EXPECT_EQ(Live(drawer_totals(2), 7), block(0x50, 2, 1394));
  EXPECT_EQ(Live(drawer_totals(1), 7), block(0x10, 3, 3000));
}

// A single-item department (status bit 7) is paid by tender 1 as soon as it is sold.
TEST_F(TenderKeys, ASingleItemSalePaysItself) {
  Patch(DEPT_BASE + DEPT_SIZE + 19, {0x80});
  Start();
  ASSERT_EQ(Keys({'5', '0', '0', DEPT_2}), 0) << r_->Log();
  const Lines ticket = Ticket(1);
  EXPECT_TRUE(Has(ticket, "Tender 1         5,00"));
  EXPECT_EQ(Live(tender_totals(1), 7), block(0x10, 1, 500));
}

// A payment in a foreign currency prints, as the sale goes, the currency's name with the
// amount taken in it. A copy of the receipt (the subtotal key after the sale) is printed from
// the sale's records, where a currency's line is its name alone: one for each payment made in
// it, with the home currency's lines (the tender, the change) as the receipt had them. A
// currency key cleared before its tender pays nothing and shows on neither.
TEST_F(TenderKeys, ACopyNamesEachCurrencyPaymentWithoutItsAmount) {
  constexpr unsigned SUBTOTAL = 28, DOLLAR = 1201;
  Start();
  // Currency 1, "Dollar" (symbol USD) at 1,5 with 2 decimals.
  ASSERT_EQ(r_->Request("upload 1200;1;\"Dollar\";\"USD\";150000;2;;1234567;8;0"), "answer 06 00");
  const struct {
    const char* what;
    std::vector<unsigned> keys;
    Lines receipt;  // the currency's lines on the receipt
    Lines kept;     // home-currency lines the copy shows as well
  } cases[] = {
      {"the amount due",
       {'3', '0', '3', DEPT_1, DOLLAR, CASH},
       {"USD2,02"},
       {"Tender 1         3,03"}},
      {"more than due, change in the home currency",
       {'3', '0', '3', DEPT_1, DOLLAR, '5', '0', '0', CASH},
       {"USD5,00"},
       {"Tender 1         3,03", "4,47"}},
      {"a part payment, then the rest",
       {'3', '0', '3', DEPT_1, DOLLAR, '1', '0', '0', CASH, DOLLAR, CASH},
       {"USD1,00", "USD1,02"},
       {"Tender 1         1,50", "Tender 1         1,53"}},
      {"the currency key cleared",
       {'3', '0', '3', DEPT_1, DOLLAR, CLEAR, CASH},
       {},
       {"Tender 1         3,03"}},
  };
  // The lines printed from `from` up to the number line of receipt n, once it has printed.
  const auto until_number = [&](std::size_t from, int n, bool copy) {
    char number[16];
    std::snprintf(number, sizeof number, "#%06d", n);
    Lines out;
    const bool printed = WaitFor(
        [&] {
          out.clear();
          const Lines all = r_->Printed();
          bool marked = !copy;
          for (std::size_t i = from; i < all.size(); ++i) {
            out.push_back(all[i]);
            marked = marked || all[i].find("COPY RECEIPT") != std::string::npos;
            if (marked && all[i].find(number) != std::string::npos) return true;
          }
          return false;
        },
        90000);
    EXPECT_TRUE(printed) << number << ::testing::PrintToString(r_->Printed()) << r_->Log();
    return out;
  };
  const auto count = [](const Lines& lines, auto&& pred) {
    return std::count_if(lines.begin(), lines.end(), pred);
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++n;
    std::size_t before = r_->Printed().size();
    ASSERT_EQ(r_->Keys(c.keys), 0) << r_->Log();
    const Lines receipt = until_number(before, n, false);
    before = r_->Printed().size();
    ASSERT_EQ(Keys({SUBTOTAL}), 0) << r_->Log();
    const Lines copy = until_number(before, n, true);
    const auto names = [](const std::string& l) { return l.find("Dollar") != std::string::npos; };
    // The receipt: the name with the amount in the currency, once per payment.
    EXPECT_EQ(count(receipt, names), static_cast<long>(c.receipt.size()))
        << ::testing::PrintToString(receipt);
    for (const std::string& amount : c.receipt) EXPECT_TRUE(Has(receipt, amount)) << amount;
    // The copy: the name alone, once per payment, no amount in the currency.
    EXPECT_EQ(count(copy, names), static_cast<long>(c.receipt.size()))
        << ::testing::PrintToString(copy);
    EXPECT_EQ(count(copy, [](const std::string& l) { return l.find("USD") != std::string::npos; }),
              0)
        << ::testing::PrintToString(copy);
    for (const std::string& line : c.kept) {
      EXPECT_EQ(
          count(copy, [&](const std::string& l) { return l.find(line) != std::string::npos; }),
          count(receipt, [&](const std::string& l) { return l.find(line) != std::string::npos; }))
          << line << ::testing::PrintToString(copy);
      EXPECT_TRUE(Has(copy, line)) << line << ::testing::PrintToString(copy);
    }
  }
}

}  // namespace
