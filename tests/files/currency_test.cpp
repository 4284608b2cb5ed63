// Foreign currencies on the factory files: the conversion against Python's decimal, the
// home-currency codes against Debian's ISO 4217 table, the total printed in the chosen
// currencies and the rate line, and the currency key through the dispatcher.
#include "app/files/currency.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/lineout.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/clerk.h"
#include "app/output/print.h"
#include "tests/support/bcd_text.h"
#include "tests/support/program.h"
#include "tests/support/sale.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u16 CLEAR = 1, DEPT_1 = 5001;
constexpr u32 RATE_1_5 = 150000;

Lines operator_lines;  // line 2 of the operator display, as shown
void trace(int output, const char*, const char* l2) {
  if (output == 1 && l2 != nullptr) operator_lines.emplace_back(l2);
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class Currencies : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    InitCurr();
    operator_lines.clear();
    OutPutTrace = trace;
  }
  void TearDown() override {
    OutPutTrace = nullptr;
    SaleMemories::TearDown();
  }
  // Currency n with a rate, status and symbol.
  static void Set(u8 n, u32 rate, u16 status, const char* symbol = "") {
    WM_CurrNo.set(n);
    ASSERT_EQ(ReadCurr(), 1);
    WM_CurrRate.set(rate);
    WM_CurrStatus.set(status);
    WM_CurrSymbol.fill(0);
    std::memcpy(WM_CurrSymbol.ptr(), symbol, std::strlen(symbol));
    ASSERT_EQ(WriteCurr(), 1);
  }
  // Types the characters, then presses the key, through the dispatcher.
  static void Key(const std::string& typed, u16 code) {
    for (char c : typed) {
      KeyCode.set(static_cast<u8>(c));
      ProcessKey();
    }
    if (code == 0) return;
    KeyCode.set(code);
    ProcessKey();
  }
  static u16 Error() {
    const u16 e = PendingError(ErrorNumber.get());
    Key("", CLEAR);
    return e;
  }
};

// Rate 1.5 both ways, multiplied or divided, on amounts of 0 to 2 decimals (with halves to
// round, a negative amount and the smallest ones), as Python's decimal computes them.
TEST_F(Currencies, TheConversionAgreesWithDecimal) {
  Set(1, RATE_1_5, 0);
  const std::vector<std::string> amounts = {"1500",    "1",    "5",     "-5",      "7",
                                            "1234567", "15.0", "0.1",   "2.5",     "15.00",
                                            "0.01",    "0.05", "-0.05", "99999.99"};
  std::vector<std::string> args = {"/usr/bin/python3",
                                   std::string(JPOS_SOURCE_DIR) + "/tests/files/currency_oracle.py",
                                   "convert", "1.5"};
  struct Case {
    int direction;
    bool multiply;
    std::string amount;
  };
  std::vector<Case> cases;
  for (int direction : {0, 1})
    for (bool multiply : {false, true})
      for (const std::string& a : amounts) {
        cases.push_back({direction, multiply, a});
        args.push_back(std::to_string(direction) + "," + (multiply ? "1" : "0") + "," + a);
      }
  int status = -1;
  const std::vector<std::string> expected = split_lines(RunTool(args, status));
  ASSERT_EQ(status, 0);
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(c.direction) + (c.multiply ? " x " : " / ") + c.amount);
    WM_CurrStatus.set(c.multiply ? CURR_MULTIPLY : 0);
    Bcd a = num(c.amount);
    CalculateCurrency(c.direction, a);
    EXPECT_EQ(str(a), expected[i]);
  }
}

// P214 1-6 give the codes of Debian's table in every form; 0 and 7 give none.
TEST_F(Currencies, TheHomeCurrencyCodesAgreeWithTheIsoTable) {
  std::vector<std::string> args = {
      "/usr/bin/python3", std::string(JPOS_SOURCE_DIR) + "/tests/files/currency_oracle.py", "iso"};
  std::vector<std::string> letters;
  for (u8 n = 1; n <= 6; ++n) {
    SetParam(P_HOME_CURRENCY, n);
    char text[5] = {'?', '?', '?', '?', '?'};
    ASSERT_EQ(HomeCurrencyLetters(text, true), 3);
    letters.emplace_back(text);
    args.push_back(text);
  }
  int status = -1;
  const std::vector<std::string> table = split_lines(RunTool(args, status));
  ASSERT_EQ(status, 0);
  ASSERT_EQ(table.size(), letters.size());
  for (u8 n = 1; n <= 6; ++n) {
    SCOPED_TRACE(letters[n - 1]);
    SetParam(P_HOME_CURRENCY, n);
    const std::string number = table[n - 1].substr(4);
    EXPECT_EQ(std::to_string(HomeCurrencyNumber()), std::to_string(std::stoi(number)));
    EXPECT_EQ(HomeCurrencyBcd(), std::stoi(number, nullptr, 16));
    char digits[5] = {'?', '?', '?', '?', '?'};
    EXPECT_EQ(HomeCurrencyDigits(digits, false, false), 3);
    EXPECT_EQ(std::string(digits, 4), number + "?");  // not terminated
    EXPECT_EQ(HomeCurrencyDigits(digits, true, true), 4);
    EXPECT_EQ(std::string(digits, 5), "0" + number + std::string(1, '\0'));
    char plain[4] = {'?', '?', '?', '?'};
    EXPECT_EQ(HomeCurrencyLetters(plain, false), 3);
    EXPECT_EQ(plain[3], '?');
  }
  for (u8 none : {0, 7, 255}) {
    SetParam(P_HOME_CURRENCY, none);
    char text[5] = {'?', '?', '?', '?', '?'};
    EXPECT_EQ(HomeCurrencyNumber(), 0);
    EXPECT_EQ(HomeCurrencyBcd(), 0);
    EXPECT_EQ(HomeCurrencyDigits(text, true, true), 0);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(HomeCurrencyLetters(text, false), 0);
  }
}

// AM 2291 = 0x05: the total prints converted into currencies 1 and 3 only, each with its
// name, decimals and symbol; the rate line names both symbols.
TEST_F(Currencies, TheTotalPrintsInTheChosenCurrenciesAndTheRateLine) {
  Set(1, RATE_1_5, 2, "USD");
  Set(2, 200000, 2);
  Set(3, 50000, 0);
  Set(4, 100000, 2);
  AM[OptionOffset(OPT_CURRENCY_TOTAL_1)] = 0x05;
  AmChanged();
  PrinterSelection.set(PRN_RECEIPT);
  CheckCurrencyPrint(num("1500"));
  const Lines lines = SpooledText();
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("FCurr  1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("USD"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - 9), " USD10,00") << lines[0];
  EXPECT_NE(lines[1].find("FCurr  3"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[1].substr(lines[1].size() - 6), " 3.000") << lines[1];
  EXPECT_EQ(PrinterSelection.get(), PRN_RECEIPT);
  EXPECT_EQ(WM_CurrNo.get(), 4);  // the current currency stays

  for (int i = 0; i < 3; ++i) SetParam(P_CURR_SYMBOL + i, static_cast<u8>("EUR"[i]));
  struct Case {
    u16 status;
    std::string text;
  };
  for (const Case& c : {Case{0, "USD 1 = EUR"}, Case{CURR_MULTIPLY, "EUR 1 = USD"}}) {
    Set(1, RATE_1_5, c.status, "USD");
    PrinterSelection.set(PRN_RECEIPT | 0x0100);  // the rate line drops the print style
    PrintCurrRate();
    const Lines rate = SpooledText();
    ASSERT_EQ(rate.size(), 1u);
    const std::size_t at = rate[0].find(c.text);
    ASSERT_NE(at, std::string::npos) << rate[0];
    EXPECT_EQ(rate[0].find_first_not_of(' '), at) << rate[0];
    EXPECT_EQ(rate[0].substr(rate[0].size() - 8), " 1,50000") << rate[0];
    // The rate is no money: no symbol stands in front of it.
    EXPECT_EQ(rate[0].find_first_not_of(' ', at + c.text.size()), rate[0].size() - 7) << rate[0];
  }
}

struct KeyCase {
  const char* what;
  bool sale;
  std::string typed;
  u16 key;
  u16 error;
  u8 chosen;
  std::string shown;  // the end of the operator display's line 2
};

class CurrencyKey : public Currencies {
 protected:
  void SetUp() override {
    Currencies::SetUp();
    Set(1, RATE_1_5, 2);
    Set(2, RATE_1_5, 2 | CURR_MULTIPLY);
    Set(3, RATE_1_5, 2 | CURR_MANAGER);
    Set(4, 0, 2);  // programmed without a rate
  }
  static void Run(const std::vector<KeyCase>& cases) {
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(c.what);
      if (c.sale) Key("300", DEPT_1);
      ASSERT_EQ(PendingError(ErrorNumber.get()), 0);
      operator_lines.clear();
      Key(c.typed, c.key);
      EXPECT_EQ(PendingError(ErrorNumber.get()), c.error);
      EXPECT_EQ(WM_ForeignCurr.get(), c.chosen);
      EXPECT_EQ(WM_MultiplyCount.get(), 0);
      if (!c.shown.empty()) {
        ASSERT_FALSE(operator_lines.empty());
        const std::string& l = operator_lines.back();
        EXPECT_EQ(l.substr(0, 8), c.key == 1201 ? "FCurr  1" : "FCurr  2") << l;
        EXPECT_EQ(l.substr(l.size() - c.shown.size()), c.shown) << l;
      }
      if (c.error != 0) Error();
      Key("", CLEAR);
      WM_ForeignCurr.set(0);
      WM_TransState.set(0);
      WM_MultiplyCount.set(0);
    }
  }
};

// Without an amount the key shows the amount due (or outside a sale the name) and chooses
// the currency for the next tender; numbers beyond the file are error 6 (257 is not
// currency 1), and so is a currency whose rate is 0, which would book whatever is tendered
// in it as nothing; a manager currency needs a manager.
TEST_F(CurrencyKey, ChoosesTheCurrencyOfTheNextTender) {
  Run({
      {"outside a sale: the name, the choice", false, "", 1202, 0, 2, ""},
      {"by the entered number", false, "2", 1200, 0, 2, ""},
      {"257 is no currency 1", false, "257", 1200, ERR_INVALID_FUNCTION, 0, ""},
      {"beyond the count", false, "", 1205, ERR_INVALID_FUNCTION, 0, ""},
      {"a manager currency", false, "", 1203, ERR_MANAGER, 0, ""},
      {"in a sale the amount due", true, "", 1201, 0, 1, "2,00"},
      {"in a sale multiplied", true, "", 1202, 0, 2, "4,50"},
      {"no rate: outside a sale", false, "", 1204, ERR_INVALID_FUNCTION, 0, ""},
      {"no rate: in a sale", true, "", 1204, ERR_INVALID_FUNCTION, 0, ""},
  });
}

// An amount keyed before the key is converted and shown, nothing more; in a sale it is
// error 1; in easy programming of rates it is the new rate.
TEST_F(CurrencyKey, ConvertsAnAmountKeyedBeforeIt) {
  Run({
      {"an amount converted", false, "1500", 1201, 0, 0, "10,00"},
      {"multiplied by the rate", false, "1500", 1202, 0, 0, "22,50"},
      {"in a sale an amount", true, "1500", 1201, ERR_INVALID_ENTRY, 0, ""},
      {"no rate", false, "1500", 1204, ERR_INVALID_FUNCTION, 0, ""},
  });
  // In easy programming of rates the keyed amount is the currency's new rate.
  WM_EasyProg.set(220);
  Key("123456", 1202);
  EXPECT_EQ(PendingError(ErrorNumber.get()), 0);
  EXPECT_EQ(WM_MultiplyCount.get(), 0);
  WM_CurrNo.set(2);
  ASSERT_EQ(ReadCurr(), 1);
  EXPECT_EQ(WM_CurrRate.get(), 123456u);
  EXPECT_EQ(WM_CurrStatus.get(), 2 | CURR_MULTIPLY);
}

}  // namespace
