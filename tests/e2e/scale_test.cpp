// Weighed items in the running register: sim/scalesim as the counter scale on serial port 3
// (/dev/ttyS2; port 2 is the serial keyboard's), PLU 1 of department 1 sold by weight at
// 2,00 a kilogram. The receipt is read from the board simulator's printer, the errors from the
// program's output (jpos_sale), the scale's requests from its transcript and state.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "common/scale_word.h"
#include "sim/lib/control.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/levels.h"
#include "tests/support/program.h"

namespace {

constexpr u16 CLEAR = 1, MULTIPLY = 2, PLU_1 = 10001, PLU_2 = 10002, CASH = 701;
constexpr u8 SCALE_PORT = 3;
constexpr const char* SCALE_DEVICE = "/dev/ttyS2";
// Department records in the data memory: 92 bytes from 3750, the status word at 19.
constexpr u32 DEPT_BASE = 3750, DEPT_SIZE = 92, DEPT_STATUS_AT = 19;
constexpr u16 WEIGHED = 0x0030;  // weighed, with the weight line

class ScaleRun : public KeyedRegister {
 protected:
  // The register with scale `type` on port 3, department 1 (and 2) of status `status`
  // (`status2`), tare 1 of 200 g, the settings of `more`.
  void Run(int type, u16 status, u16 status2 = WEIGHED, const std::function<void()>& more = {}) {
    Start(
        [&] {
          SetFileParam(root_, P_SCALE_TYPE, static_cast<u8>(type));
          SetFileParam(root_, P_SCALE_PORT, SCALE_PORT);
          if (more) more();
        },
        {PLU_1, PLU_2, CASH, MULTIPLY},
        [&] {
          PatchFile(DataFile(), DEPT_BASE + DEPT_STATUS_AT, LeBytes(status, 2));
          PatchFile(DataFile(), DEPT_BASE + DEPT_SIZE + DEPT_STATUS_AT, LeBytes(status2, 2));
          ApplyToFiles(root_,
                       {PluPrices(1, {200}), PluDept(1, 1), PluPrices(2, {300}), PluDept(2, 2)});
          PatchFile(AppFile(), AM_Weights.offset + 2, LeBytes(200, 2));
          scale_ = std::make_unique<Program>(
              root_, "scalesim",
              std::vector<std::string>{"--type", std::to_string(type), "--device", SCALE_DEVICE});
          ASSERT_TRUE(SimReady(Socket(), TIMEOUT_MS)) << scale_->Log();
        },
        "jpos_sale");
    ASSERT_TRUE(
        WaitFor([&] { return jpos_->Log().find("loop\n") != std::string::npos; }, TIMEOUT_MS));
  }
  std::string Socket() const { return (root_.path() / "sim/scalesim-ttyS2.sock").string(); }
  std::string Scale(const std::string& command) { return SimControl(Socket(), command); }
  std::vector<std::string> Transcript() const {
    std::vector<std::string> out;
    std::ifstream in(root_.path() / "sim/scalesim-ttyS2.txt");
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  long Count(const std::string& line) const {
    const std::vector<std::string> t = Transcript();
    return std::count(t.begin(), t.end(), line);
  }
  // Waits for a printed line holding `text` (and ending in `end`).
  bool Printed(const std::string& text, const std::string& end = "") {
    return WaitFor(
        [&] {
          for (std::string l : PrintedLines(root_)) {
            while (!l.empty() && l.back() == ' ') l.pop_back();
            if (l.find(text) != l.npos && l.ends_with(end)) return true;
          }
          return false;
        },
        TIMEOUT_MS);
  }
  std::string Log() {
    std::string text = jpos_->Log() + "\n--- printed ---\n";
    for (const std::string& l : PrintedLines(root_)) text += l + "\n";
    text += "--- scale ---\n" + Scale("state") + "\n";
    const std::vector<std::string> t = Transcript();
    for (std::size_t i = t.size() > 20 ? t.size() - 20 : 0; i < t.size(); ++i) text += t[i] + "\n";
    return text;
  }
  void TearDown() override {
    KeyedRegister::TearDown();
    scale_.reset();
  }
  std::unique_ptr<Program> scale_;
};

// A weighed PLU takes its quantity from the scale: the weight line, and the amount of
// weight x price cash-rounded (Python's decimal as oracle). An unstable weight is asked for
// three times (ENQ, DC1 each) and then refused with error 47, nothing sold.
TEST_F(ScaleRun, AWeighedPluTakesItsWeightFromTheScale) {
  Run(1, WEIGHED);
  ASSERT_EQ(Scale("weight 1.250"), "ok");
  keys_->Keys("", {PLU_1});
  const std::string amount =
      PythonValue("(Decimal('1.250')*Decimal('2.00')).quantize(Decimal('0.01'), ROUND_HALF_UP)");
  ASSERT_EQ(amount, "2.50");
  EXPECT_TRUE(Printed("1.250 kg @ 2,00/kg")) << Log();
  EXPECT_TRUE(Printed("PLU1", "2,50")) << Log();
  EXPECT_EQ(Count("< 05"), 1);
  EXPECT_EQ(Count("< 11"), 1);

  ASSERT_EQ(Scale("unstable"), "ok");
  const std::size_t lines = PrintedLines(root_).size();
  keys_->Keys("", {PLU_1});
  ASSERT_TRUE(Said("error 47")) << Log();
  EXPECT_EQ(Count("< 05"), 1 + 3);
  EXPECT_EQ(Count("< 11"), 1 + 3);
  keys_->Keys("", {CLEAR, CASH});
  ASSERT_TRUE(Said("sale ended")) << Log();
  const std::vector<std::string> all = PrintedLines(root_);
  EXPECT_EQ(std::count_if(all.begin() + static_cast<long>(lines), all.end(),
                          [](const std::string& l) { return l.find("PLU1") != l.npos; }),
            0);
}

// Tares, with the weight confirmed by the multiply key (option 460): status bits 0x4000 take
// tare 1 (200 g): 0,350 kg sells 0,150 kg net; 0,150 kg is error 24; a department with bit 12
// alone and no tare key pressed is error 61.
TEST_F(ScaleRun, TaresAndTheConfirmedWeight) {
  Run(1, WEIGHED | 0x4000, WEIGHED | 0x1000, [&] { SetFileOption(root_, OPT_CONFIRM_WEIGHT); });
  ASSERT_EQ(Scale("weight 0.350"), "ok");
  keys_->Keys("", {PLU_1, MULTIPLY});
  EXPECT_TRUE(Printed("0.150 kg @ 2,00/kg")) << Log();
  EXPECT_TRUE(Printed("PLU1", "0,30")) << Log();

  ASSERT_EQ(Scale("weight 0.150"), "ok");
  keys_->Keys("", {PLU_1});
  ASSERT_TRUE(Said("error 24")) << Log();
  keys_->Keys("", {CLEAR, PLU_2});
  ASSERT_TRUE(Said("error 61")) << Log();
  keys_->Keys("", {CLEAR, CASH});
  ASSERT_TRUE(Said("sale ended")) << Log();
}

// The price-computing scale (type 11): the register proves itself with the check word (a
// GF(2) division in Python as oracle) and the scale's own amount is sold.
TEST_F(ScaleRun, TheScaleComputesThePriceAfterTheCheckWord) {
  Run(11, WEIGHED);
  ASSERT_EQ(Scale("weight 1.250"), "ok");
  ASSERT_EQ(Scale("price 3.20 4.00"), "ok");
  ASSERT_EQ(Scale("checkword 3 5"), "ok");
  keys_->Keys("", {PLU_1});
  EXPECT_TRUE(Printed("PLU1", "4,00")) << Log();
  const std::string oracle = PythonValue(
      "(lambda w: (lambda r: '%04X%04X' % (((w << 3) | (w >> 13)) & 0xFFFF, "
      "((r >> 5) | (r << 11)) & 0xFFFF))((lambda v: [v := v ^ (0x186A3 << (b - 16)) "
      "if v >> b & 1 else v for b in range(31, 15, -1)][-1])(w << 16)))(" +
      std::to_string(SCALE_START_WORD) + ")");
  ASSERT_EQ(oracle.size(), 8u) << oracle;
  EXPECT_EQ(SimStateLines(Scale("state"))["checkword"], oracle);
  keys_->Keys("", {CASH});
  ASSERT_TRUE(Said("sale ended")) << Log();
}

// A scale that never answers: error 47 after the tries, and the register sells on.
TEST_F(ScaleRun, ALostScaleLeavesTheRegisterUsable) {
  Run(1, WEIGHED, 0);
  ASSERT_EQ(Scale("silent"), "ok");
  keys_->Keys("", {PLU_1});
  ASSERT_TRUE(Said("error 47")) << Log();
  EXPECT_EQ(Count("< 05"), 3);
  keys_->Keys("", {CLEAR, PLU_2});
  EXPECT_TRUE(Printed("PLU2", "3,00")) << Log();
  keys_->Keys("", {CASH});
  ASSERT_TRUE(Said("sale ended")) << Log();
}

// The scale that answers BEL sends six weight digits of which the entry holds "dd.ddd":
// 100 kg or more does not fit and is refused as no weight (error 47 after the tries), not
// sold as what is left below 100 kg; 99.999 kg sells.
TEST_F(ScaleRun, AWeightTheEntryCannotHoldIsRefused) {
  Run(18, WEIGHED);
  ASSERT_EQ(Scale("weight 100.250"), "ok");
  keys_->Keys("", {PLU_1});
  ASSERT_TRUE(Said("error 47")) << Log();
  for (const std::string& l : PrintedLines(root_)) EXPECT_EQ(l.find("PLU1"), l.npos) << l;
  ASSERT_EQ(Scale("weight 99.999"), "ok");
  keys_->Keys("", {CLEAR, PLU_1});
  EXPECT_TRUE(Printed("99.999 kg @ 2,00/kg")) << Log();
  EXPECT_TRUE(Printed("PLU1", "200,00")) << Log();
  keys_->Keys("", {CASH});
  ASSERT_TRUE(Said("sale ended")) << Log();
}

}  // namespace
