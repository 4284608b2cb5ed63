// Discounts in the running register: the factory discount records of a cold start and the
// factory discount key taking 10 % off the subtotal, keyed on the PC link's remote keyboard
// (sim/pcpeer); the receipt is read from the board simulator's printer and the totals from the
// jpos.d00 that the register saved when it stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/params.h"
#include "app/engine/depart.h"
#include "app/engine/recfile.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/pcpeer.h"
#include "tests/support/sale.h"

namespace {

using Bytes = std::vector<u8>;
using Lines = std::vector<std::string>;

constexpr unsigned DEPT_1 = 5001, DEPT_2 = 5002, DEPT_3 = 5003, DISC_1 = 1001, CASH = 701;
// The factory discount file: 4 records of 45 bytes at 21662: a 16-byte name, the preset and
// the limit (u32), the print routing and the status word (u16), the HALO byte, the totals
// (flag, counter, amount) at 29.
constexpr u32 DISC_BASE = 21662, DISC_SIZE = 45, DISC_TOTALS = 29, DISC_ROUTING = 24;
constexpr u8 COUNTER_AND_AMOUNT = 0x05, FULL_BLOCK = 0xFF;
constexpr int DISCOUNT_FIELD = 4;  // the first discount register's field of a full block

std::string plain(Bcd b) {
  b.b[0] = static_cast<u8>(b.b[0] & ~TOTAL_COUNTED);
  return str(b);
}

// The sum of whole-number amounts (smallest unit) in hundredths, by Python's decimal module.
std::string decimal_sum(const std::vector<std::string>& amounts) {
  std::string expr = "sum((Decimal(x) / 100 for x in [";
  for (const std::string& a : amounts) expr += "'" + a + "',";
  return PythonValue(expr + "]), Decimal('0.00'))");
}

using DiscountRun = PcSaleRun;

// The cold start wrote discounts 1 to 4: "Disc   n" and routing 0x807F (checked by eye
// against the record layout above).
TEST_F(DiscountRun, TheColdStartWritesTheFourDiscounts) {
  const auto d00 = ReadFileBytes(root_.sd() / "jpos.d00");
  ASSERT_EQ(d00.size(), DATA_MEM_SIZE);
  for (u32 n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const u32 at = DISC_BASE + DISC_SIZE * (n - 1);
    std::string name(16, '\0');
    std::memcpy(name.data(), "Disc    ", 8);
    name[7] = static_cast<char>('0' + n);
    EXPECT_EQ(std::string(d00.begin() + at, d00.begin() + at + 16), name);
    EXPECT_EQ(Bytes(d00.begin() + at + DISC_ROUTING, d00.begin() + at + DISC_ROUTING + 2),
              (Bytes{0x7F, 0x80}));
  }
}

// Three departments at 3,33, then 10 on the factory discount key: "Disc   1" with -1,00 on
// the receipt; discount 1 counts once with -1,00, and the shares the three departments took
// add up to exactly that.
TEST_F(DiscountRun, TenPercentOffTheSubtotal) {
  ASSERT_TRUE(r_->Start()) << r_->Log();
  ASSERT_EQ(r_->Keys({'3', '3', '3', DEPT_1, '3', '3', '3', DEPT_2, '3', '3', '3', DEPT_3}), 0)
      << r_->Log();
  ASSERT_EQ(r_->Keys({'1', '0', DISC_1}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("-1,00")) << r_->Log();
  ASSERT_EQ(r_->Keys({CASH}), 0);
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  const Lines printed = r_->Printed();
  const auto line = std::find_if(printed.begin(), printed.end(), [](const std::string& l) {
    return l.find("Disc   1") != std::string::npos;
  });
  ASSERT_NE(line, printed.end());
  EXPECT_NE(line->find("-1,00"), std::string::npos) << *line;
  EXPECT_TRUE(std::any_of(line, printed.end(), [](const std::string& l) {
    return l.find("8,99") != std::string::npos;
  }));

  StopAndLoad();
  const TotalBlock disc = TotalBlockAt(DISC_BASE + DISC_TOTALS, 0, COUNTER_AND_AMOUNT);
  EXPECT_EQ(plain(disc.field[TOT_COUNTER]), "1");
  EXPECT_EQ(str(disc.field[TOT_AMOUNT]), "-100");
  std::vector<std::string> shares;
  for (u32 n = 1; n <= 3; ++n) {
    const u32 at =
        RecordFileBase(DeptFile) + RecordStride(DeptFile) * (n - 1) + RecordTotalsOffset(DeptFile);
    shares.push_back(str(TotalBlockAt(at, 0, FULL_BLOCK).field[DISCOUNT_FIELD]));
    EXPECT_EQ(DeptTotals(static_cast<int>(n)).amount, "333") << n;
  }
  std::sort(shares.begin(), shares.end());
  EXPECT_EQ(shares, (std::vector<std::string>{"-33", "-33", "-34"}));
  EXPECT_EQ(decimal_sum(shares), "-1.00");
}

}  // namespace
