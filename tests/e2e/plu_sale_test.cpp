// PLU sales in the running register: keys typed on the serial keyboard sell PLUs by their
// keys and by number, at the price of the level that the level keys choose, with their link
// chains; the receipt is read from the board simulator's printer, the errors from the
// program's output, and the totals and stock from the files the register saved at its end.
//
// The register runs as jpos_sale (tests/programs): the register program that tells on its
// output when the cash key has ended the sale and the errors that keys leave.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/levels.h"
#include "tests/support/program.h"
#include "tests/support/sale.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u16 CLEAR = 1, PLU_BY_ENTRY = 10000, TENDER = 701;
constexpr u32 PLU_BASE = 8350, PLU_SIZE = 118, PLU_STOCK_AT = 39, PLU_TOTALS_AT = 50;

class PluSaleRun : public KeyedRegister {
 protected:
  // The register (KeyedRegister::Start) as jpos_sale, on factory settings that `settings` changes
  // before the cold start and `files` after it, with the keys of `codes`.
  void Run(const std::function<void()>& settings, const std::function<void()>& files,
           const std::vector<u16>& codes) {
    Start(settings, codes, files, "jpos_sale");
    ASSERT_TRUE(
        WaitFor([&] { return jpos_->Log().find("loop\n") != std::string::npos; }, TIMEOUT_MS));
  }
  // Ends the sale with the tender key and stops the register, which saves; then its memory
  // files are the test process's memories.
  void EndAndStop() {
    keys_->Keys("", {TENDER});
    ASSERT_TRUE(Said("sale ended"));
    jpos_->Signal(SIGTERM);
    ASSERT_EQ(jpos_->Wait(TIMEOUT_MS), 0) << jpos_->Log();
    LoadSavedMemories(root_);
  }
  void TearDown() override {
    if (MemPtr != nullptr) DataMemoryFree();
    KeyedRegister::TearDown();
  }
  // Waits for a printed item line of `name` ending in `amount`; the number of such lines.
  long Printed(const std::string& name, const std::string& amount, long at_least = 1) {
    auto count = [&] {
      const Lines all = PrintedLines(root_);
      return std::count_if(all.begin(), all.end(), [&](std::string l) {
        while (!l.empty() && l.back() == ' ') l.pop_back();
        return l.find(" " + name + " ") != l.npos && l.ends_with(" " + amount);
      });
    };
    WaitFor([&] { return count() >= at_least; }, TIMEOUT_MS);
    return count();
  }
};

std::string PluSums(u32 n) {
  const DeptBlock b = TotalsAt(PLU_BASE + PLU_SIZE * (n - 1) + PLU_TOTALS_AT);
  return b.counter + " " + b.quantity + " " + b.amount;
}
std::string DeptSums(int n) {
  const DeptBlock b = DeptTotals(n);
  return b.counter + " " + b.quantity + " " + b.amount;
}
// The stock fields of PLU n as stored: the flag byte (bit 7 the quantity's sign, bit 6 the
// value's), the 3 digit bytes of the quantity and the 4 of the stock value at cost.
std::vector<u8> StockBytes(u32 n) {
  const u8* at = MemPtr + PLU_BASE + PLU_SIZE * (n - 1) + PLU_STOCK_AT;
  return std::vector<u8>(at, at + 8);
}

// On the factory settings: PLU key 3 and "12" with the PLU key sell PLUs 3 and 12 at their
// first prices; "65537" is error 4 and a level key error 6 (no levels); PLU 20 sells its
// chain 20, 21, 22 whose last link leads back to 21. The saved file holds the totals and the
// stock of what was sold.
TEST_F(PluSaleRun, PluKeysAndLinkChainsOnTheFactorySettings) {
  Run({},
      [&] {
        ApplyToFiles(root_, {PluLink(20, 5, 21), PluLink(21, 5, 22), PluLink(22, 5, 21)});
      },
      {10003, PLU_BY_ENTRY, 301, TENDER});
  keys_->Keys("", {10003});
  EXPECT_EQ(Printed("PLU3", "0,03"), 1);
  keys_->Keys("12", {PLU_BY_ENTRY});
  EXPECT_EQ(Printed("PLU12", "0,12"), 1);
  keys_->Keys("65537", {PLU_BY_ENTRY});
  EXPECT_TRUE(Said("error 4")) << jpos_->Log();
  keys_->Keys("", {CLEAR, 301});
  EXPECT_TRUE(Said("error 6")) << jpos_->Log();
  keys_->Keys("", {CLEAR});
  keys_->Keys("20", {PLU_BY_ENTRY});
  EXPECT_EQ(Printed("PLU22", "0,22"), 1);
  ASSERT_NO_FATAL_FAILURE(EndAndStop());
  EXPECT_EQ(Printed("PLU21", "0,21"), 1) << "the chain came back to 21 and ended there";

  EXPECT_EQ(PluSums(3), "1 1 3");
  EXPECT_EQ(PluSums(12), "1 1 12");
  EXPECT_EQ(PluSums(21), "1 1 21");
  EXPECT_EQ(DeptSums(1), "1 5 78");
  // Quantity -1 and value -3 (the cost price of PLU 3 is 3), -21 for PLU 21.
  EXPECT_EQ(StockBytes(3), (std::vector<u8>{0xC0, 0x01, 0, 0, 0x03, 0, 0, 0}));
  EXPECT_EQ(StockBytes(21), (std::vector<u8>{0xC0, 0x01, 0, 0, 0x21, 0, 0, 0}));
  EXPECT_EQ(StockBytes(4), (std::vector<u8>(8, 0)));
}

// Four levels and PLUs of three prices (PLU 5: 1,00, 2,00, 3,00; PLU 6: 1,00, 0, 3,00):
// level 1 is not counted by key 300 and halves the quantity, level 2 doubles it, level 3
// puts its name "Big " before the descriptor, level 4 lies beyond the prices; option 496
// sells price 1 for a zero price. The totals of the PLUs, the department and the levels take
// the scaled quantities.
TEST_F(PluSaleRun, PriceLevelsChooseThePriceNameAndQuantity) {
  u32 level_base = 0;
  Run(
      [&] {
        PatchFile(root_.sd() / "jpos.jap", AM_PluPriceCount.offset, {3});
        SetFileOption(root_, OPT_LEVEL_PRICE_FALLBACK);
      },
      [&] {
        const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
        ApplyToFiles(
            root_,
            LevelFilePatches(
                jap.data(), {{"Half", 0x000C}, {"Double", 0x0010}, {"Big ", 0x0002}, {"Beyond", 0}},
                &level_base));
        ApplyToFiles(root_, {PluPrices(5, {100, 200, 300}), PluPrices(6, {100, 0, 300})});
      },
      {300, 301, 302, 304, 10005, 10006, TENDER});
  keys_->Keys("", {302, 10005});
  EXPECT_EQ(Printed("PLU5", "2,00"), 1);
  keys_->Keys("2", {300, 10005});
  EXPECT_EQ(Printed("Big PLU5", "3,00"), 1);
  keys_->Keys("", {304, 10005});
  EXPECT_EQ(Printed("PLU5", "1,00"), 1);
  keys_->Keys("", {302, 10006});
  EXPECT_EQ(Printed("PLU6", "1,00"), 1);
  keys_->Keys("", {301, 10005});
  EXPECT_EQ(Printed("PLU5", "1,00", 2), 2);
  ASSERT_NO_FATAL_FAILURE(EndAndStop());
  EXPECT_EQ(jpos_->Log().find("error"), std::string::npos) << jpos_->Log();

  EXPECT_EQ(PluSums(5), "1 4.5 700");
  EXPECT_EQ(PluSums(6), "1 2 100");
  EXPECT_EQ(DeptSums(1), "1 6.5 800");
  auto level = [&](u32 n) {
    const DeptBlock b = TotalsAt(level_base + LEVEL_RECORD_SIZE * (n - 1) + LEVEL_TOTALS_AT);
    return b.counter + " " + b.quantity + " " + b.amount;
  };
  EXPECT_EQ(level(1), "1 0.5 100");
  EXPECT_EQ(level(2), "1 4 300");
  EXPECT_EQ(level(3), "1 1 300");
  EXPECT_EQ(level(4), "1 1 100");
}

}  // namespace
