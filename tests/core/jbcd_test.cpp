// Bcd numbers: the arithmetic against Python's decimal, the edge cases of each operation,
// cash rounding by mode, kind and last two digits, number texts, conversions and the
// digit-level operations.
#include "app/core/jbcd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/wm.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"

namespace {

// Runs one operation named as in the oracle script (plus the fixed-decimal forms); the
// result as str(), or the comparison result.
std::string run(std::string_view op, const std::string& a_text, const std::string& b_text, int n) {
  Bcd a = num(a_text);
  const Bcd b = b_text == "_" ? ZERO : num(b_text);
  if (op == "add") BcdAdd(a, b);
  if (op == "sub") BcdSub(a, b);
  if (op == "cmp") return std::to_string(BcdCompare(a, b));
  if (op == "mul") BcdMultiply(a, b, n);
  if (op == "qmul") BcdQtyMultiply(a, b);
  if (op == "amul") BcdAmtMultiply(a, b);
  if (op == "div") BcdDivide(a, b, n);
  if (op == "qdiv") BcdQtyDivide(a, b);
  if (op == "adiv") BcdAmtDivide(a, b);
  if (op == "round") BcdRound(a, n);
  if (op == "norm") bcd_round(a);
  if (op == "cash") {
    SetParam(91, static_cast<u8>(n));
    BcdAmtRound(2, a);
  }
  return str(a);
}

// Factory memories with every setting that the arithmetic reads cleared.
class BcdNumbers : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    for (int option : {105, 106, 172, 218, 222, 337, 435, 453}) SetOption(option, false);
    SetParam(91, 0);
    WM_SaleMode.set(0);
    WM_RoundFlag.set(0);
    WM_CurrencyFmt.fill(0);
  }
};

// --- Against Python's decimal -------------------------------------------------------------

// Thousands of random cases of every operation, each decimal count and rounding limit, with
// results from Python's decimal (half up, 16 digits); the script makes them from a fixed
// seed, so a failure repeats.
TEST_F(BcdNumbers, AgreesWithPythonDecimal) {
  const std::string command = std::string("/usr/bin/python3 ") + JPOS_SOURCE_DIR +
                              "/tests/core/bcd_oracle.py 20240611 2000";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[4096];
  for (std::size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
  ASSERT_EQ(pclose(pipe), 0) << "the oracle script failed: " << command;

  std::istringstream lines(output);
  std::string op, n_text, a, b, expected;
  int cases = 0, failures = 0;
  while (lines >> op >> n_text >> a >> b >> expected) {
    ++cases;
    const int n = n_text == "_" ? 0 : std::stoi(n_text);
    std::string got;
    if (op == "asci") {
      const Bcd x = num(a);
      char buf[40];
      char* first = BcdAsci(buf + 38, x, n, buf);
      got = std::string(first, buf + 39);
      if (first[-1] != ' ') got += "?no blank";
      if (BcdAsciSize(x, n & 1) != static_cast<int>(got.size())) got += "?size";
    } else if (op == "div") {
      // The value is checked; the register may keep trailing zeros up to n decimals.
      Bcd x = num(a);
      BcdDivide(x, num(b), n);
      got = str(x);
      const bool zero_b = !BcdCheckZero(num(b));
      if (zero_b && x != ZERO) got += "?not all zero";
      if ((x.b[0] & BCD_DECIMALS) > n) got += "?decimals";
      if (!BcdCheckZero(x) && (x.b[0] & BCD_SIGN)) got += "?negative zero";
      bcd_round(x);
      if (got.find('?') == std::string::npos) got = str(x);
    } else {
      got = run(op, a, b, n);
    }
    if (got != expected && ++failures <= 20)
      ADD_FAILURE() << op << " " << n_text << " " << a << " " << b << ": got " << got << ", want "
                    << expected;
  }
  EXPECT_EQ(cases, 16000);
  EXPECT_EQ(failures, 0);
}

// --- Edge cases -----------------------------------------------------------------------------

TEST_F(BcdNumbers, EdgeCases) {
  struct Case {
    const char* op;
    const char* a;
    const char* b;
    int n;
    const char* expected;
  } cases[] = {
      // Sums keep the fewest decimals that hold them; an equal pair of opposite signs is a
      // positive zero; alignment raises 2 to 2.0; a carry out of the 16th digit is lost.
      {"add", "1.50", "1.50", 0, "3"},
      {"add", "2.5", "-2.5", 0, "0"},
      {"add", "-2.5", "2.5", 0, "0"},
      {"add", "0.1", "2", 0, "2.1"},
      {"add", "9999999999999999", "1", 0, "0"},
      {"add", "-3", "-4.25", 0, "-7.25"},
      {"sub", "5", "7", 0, "-2"},
      {"sub", "-0", "0", 0, "0"},
      {"norm", "1.500", "_", 0, "1.5"},
      {"norm", "-0.000", "_", 0, "0"},
      {"norm", "100", "_", 0, "100"},
      // Comparison: by signed value, decimals aligned; a negative zero is below zero.
      {"cmp", "-2", "-3", 0, "1"},
      {"cmp", "1.0", "1", 0, "0"},
      {"cmp", "-0", "0", 0, "-1"},
      {"cmp", "0", "-5", 0, "1"},
      {"cmp", "0.001", "0.01", 0, "-1"},
      // Products: rounded half away from zero to the limit; a zero is positive; round-ups
      // keep their zeros.
      {"amul", "1.25", "3", 0, "4"},
      {"amul", "0.5", "1", 0, "1"},
      {"amul", "-0.5", "1", 0, "-1"},
      {"amul", "-2", "0", 0, "0"},
      {"amul", "-0.4", "1", 0, "0"},
      {"qmul", "1.2345", "1", 0, "1.235"},
      {"mul", "0.995", "1", 2, "1.00"},
      {"mul", "-1.5", "-1.5", 2, "2.25"},
      // Products of more than 16 raw digits are exact before the cut.
      {"mul", "12345678.12345678", "8.7654321", 2, "108215203.32"},
      {"mul", "0.500000000000001", "0.000000000000002", 15, "0.000000000000001"},
      {"mul", "999999999999999.9", "0.000000000000001", 15, "1.000000000000000"},
      {"mul", "99999999.99999999", "99999999.99999999", 0, "9999999999999998"},
      {"mul", "-0.000000001817129", "56.4812892014", 1, "0.0"},
      // Quotients: half away from zero; a / 0 is an all-zero number.
      {"adiv", "10", "4", 0, "3"},
      {"adiv", "-10", "4", 0, "-3"},
      {"adiv", "10", "0", 0, "0"},
      {"adiv", "-7.25", "0.000", 0, "0"},
      {"qdiv", "1", "3", 0, "0.3333"},
      {"qdiv", "2", "3", 0, "0.6667"},
      {"div", "1", "8", 4, "0.125"},
      // A dividend of 16 digits is divided.
      {"div", "9999999999999999", "3", 0, "3333333333333333"},
      {"div", "1234567890123456", "7", 0, "176366841446208"},
      {"div", "9999999999999999", "9999999999999999", 4, "1"},
      // Quotients that round to zero are positive.
      {"div", "-0.001", "3", 2, "0.00"},
      {"div", "0", "-3", 2, "0"},
      // A divisor with more decimals than the dividend + 7, and one whose decimals would
      // leave the quotient short of the limit.
      {"qdiv", "1.5", "0.000000003", 0, "500000000"},
      {"qdiv", "1", "3.0000000", 0, "0.3333"},
      {"qdiv", "2", "3.000", 0, "0.6667"},
      {"div", "1", "0.000000000000007", 0, "142857142857143"},
      // Rounding to exactly n decimals.
      {"round", "2.345", "_", 2, "2.35"},
      {"round", "-2.345", "_", 2, "-2.35"},
      {"round", "2", "_", 3, "2.000"},
      {"round", "9.995", "_", 2, "10.00"},
      {"round", "-0.004", "_", 2, "0.00"},
      {"round", "1.4999", "_", 0, "1"},
      {"round", "1.5", "_", 20, "1.500000000000000"},  // at most 15 decimals
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(c.op, c.a, c.b, c.n), c.expected)
        << c.op << " " << c.a << " " << c.b << " n=" << c.n;
}

TEST_F(BcdNumbers, ResultMayBeItsOwnOperand) {
  Bcd a = num("-1.25");
  BcdAdd(a, a);
  EXPECT_EQ(str(a), "-2.5");
  BcdSub(a, a);
  EXPECT_EQ(str(a), "0");
  a = num("1.5");
  BcdMultiply(a, a, 2);
  EXPECT_EQ(str(a), "2.25");
  BcdDivide(a, a, 4);
  EXPECT_EQ(str(a), "1");
  EXPECT_EQ(BcdCompare(a, a), 0);
}

// A zero is never negative, a -0 included; turning the sign leaves a zero as it was, so that
// no -0 is made out of a 0 and a -0 stays one.
TEST_F(BcdNumbers, SignOfTheValueAndItsNegation) {
  Bcd minus_zero = ZERO;
  minus_zero.b[0] = BCD_SIGN | 2;
  struct Case {
    Bcd a;
    bool negative;
    std::string negated;
  } cases[] = {
      {num("1.25"), false, "-1.25"},
      {num("-1.25"), true, "1.25"},
      {num("-0.01"), true, "0.01"},
      {num("-9999999999999999"), true, "9999999999999999"},
      {ZERO, false, "0"},
      {minus_zero, false, "-0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(str(c.a));
    EXPECT_EQ(BcdIsNegative(c.a), c.negative);
    EXPECT_EQ(str(BcdNegated(c.a)), c.negated);
    EXPECT_EQ(BcdNegated(BcdNegated(c.a)), c.a);
  }
}

TEST_F(BcdNumbers, QuantityProductsFollowOption453) {
  Bcd a = num("1.234567");
  SetOption(453, true);
  BcdQtyMultiply(a, ONE);
  EXPECT_EQ(str(a), "1.23457");
}

// --- Cash rounding ------------------------------------------------------------------------

// Every rounding mode against every pair of last two digits, for amounts of every kind,
// with their sign and decimals. A rule lists, for ranges of the last two digits ("two") or
// of the units, the new digits; 100 (two) or 10 (units) means zeros and a carry.
TEST_F(BcdNumbers, CashRoundingByModeLastDigitsAndKind) {
  struct Range {
    int from, to, result;
  };
  struct Rule {
    int mode;
    bool two;
    std::vector<Range> ranges;
  };
  std::vector<Rule> rules = {
      {1, false, {{0, 2, 0}, {3, 7, 5}, {8, 9, 10}}},
      {2, true, {{0, 12, 0}, {13, 37, 25}, {38, 62, 50}, {63, 87, 75}, {88, 99, 100}}},
      {3, true, {{0, 24, 0}, {25, 74, 50}, {75, 99, 100}}},
      {4, false, {{0, 0, 0}, {1, 5, 5}, {6, 9, 10}}},
      {5, false, {{0, 0, 0}, {1, 9, 10}}},
      {6, false, {{0, 4, 0}, {5, 9, 10}}},
      {7, false, {{0, 4, 0}, {5, 9, 5}}},
      {9, true, {{0, 49, 0}, {50, 99, 100}}},
      {10, true, {{0, 99, 0}}},
  };
  for (int mode = 100; mode <= 199; ++mode)
    rules.push_back({mode, true, {{0, mode - 100, 0}, {mode - 99, 99, 100}}});
  for (int mode = 200; mode <= 255; ++mode)
    rules.push_back({mode, false, {{0, mode % 10, 0}, {mode % 10 + 1, 9, 10}}});
  auto find_rule = [&](int mode, int kind) -> const Rule* {
    if (mode == 8) mode = (kind == 1 || kind == 3) ? 6 : 3;
    for (const Rule& r : rules)
      if (r.mode == mode) return &r;
    return nullptr;  // 0 and 11-99: unchanged
  };

  // Kinds and the options that turn their rounding on (none: always rounded).
  struct Kind {
    int kind;
    std::vector<int> options;
  } kinds[] = {{0, {105}}, {1, {106, 435}}, {2, {}},   {3, {106, 218}},
               {4, {}},    {5, {106}},      {9, {106}}};

  const char* amounts[] = {"70000", "-4.00", "0.0000000"};  // sign and decimals are kept
  int checked = 0;
  for (const Kind& k : kinds) {
    for (int option : k.options) SetOption(option, true);
    for (int mode = 0; mode <= 255; ++mode) {
      SetParam(91, static_cast<u8>(mode));
      const Rule* rule = find_rule(mode, k.kind);
      for (int v = 0; v <= 99; ++v) {
        for (const char* base : amounts) {
          Bcd a = num(base);
          a.b[1] = static_cast<u8>((v / 10) << 4 | v % 10);
          Bcd want = a;
          if (rule) {
            int unit = rule->two ? v : v % 10, rounded = -1;
            for (const Range& r : rule->ranges)
              if (unit >= r.from && unit <= r.to) rounded = r.result;
            ASSERT_GE(rounded, 0) << "rule of mode " << mode << " misses " << unit;
            u32 magnitude = BcdDWord(a) - static_cast<u32>(unit) + static_cast<u32>(rounded);
            DWordBcd(want, magnitude);
            want.b[0] = magnitude ? a.b[0] : static_cast<u8>(a.b[0] & BCD_DECIMALS);
          }
          BcdAmtRound(k.kind, a);
          ASSERT_EQ(str(a), str(want))
              << "mode " << mode << " kind " << k.kind << " digits " << v << " of " << base;
          ++checked;
        }
      }
    }
    for (int option : k.options) SetOption(option, false);
  }
  EXPECT_EQ(checked, 7 * 256 * 100 * 3);

  // Without the options that enable it, a kind is left alone; other options do not count.
  SetParam(91, 5);
  SetOption(218, true);
  SetOption(435, true);
  for (int kind : {0, 5, 9}) {
    Bcd a = num("1234");
    BcdAmtRound(kind, a);
    EXPECT_EQ(str(a), "1234") << "kind " << kind;
  }
  SetOption(218, false);
  SetOption(435, false);
  for (int kind : {1, 3}) {
    Bcd a = num("1234");
    BcdAmtRound(kind, a);
    EXPECT_EQ(str(a), "1234") << "kind " << kind;
  }
}

TEST_F(BcdNumbers, CashRoundingCarriesIntoHigherDigits) {
  struct Case {
    int mode;
    const char* a;
    const char* expected;
  } cases[] = {
      {2, "9988", "10000"},    // 88 to the next hundred
      {2, "113", "125"},       // 13 to 25
      {150, "1250", "1200"},   // 50 down
      {150, "1251", "1300"},   // 51 up
      {5, "-9.99", "-10.00"},  // on the magnitude, decimals kept
      {6, "-4", "0"},          // a zero is positive
      {10, "9999999999999999", "9999999999999900"},
      {5, "9999999999999991", "0"},  // a carry out of the 16th digit is lost
  };
  for (const Case& c : cases) EXPECT_EQ(run("cash", c.a, "_", c.mode), c.expected) << c.a;
}

// The rounding difference of a sale total goes to the grand totals once per transaction,
// only in mode 8 for kind 4 with option 222 while the sale mode is 2.
TEST_F(BcdNumbers, RoundingDifferenceIsBookedOncePerTransaction) {
  struct Case {
    int mode, kind, option222, sale_mode, booked;
  } cases[] = {{8, 4, 1, 2, 1}, {8, 4, 0, 2, 0}, {8, 4, 1, 1, 0}, {8, 2, 1, 2, 0}, {3, 4, 1, 2, 0}};
  for (const Case& c : cases) {
    SetParam(91, static_cast<u8>(c.mode));
    SetOption(222, c.option222);
    WM_SaleMode.set(static_cast<u8>(c.sale_mode));
    WM_RoundFlag.set(0);
    Bcd a = num("1230");
    BcdAmtRound(c.kind, a);
    EXPECT_EQ(str(a), "1250") << "mode " << c.mode << " kind " << c.kind;
    EXPECT_EQ(WM_RoundFlag.get(), c.booked) << "mode " << c.mode << " kind " << c.kind;
  }
}

// --- Number texts ---------------------------------------------------------------------------

TEST_F(BcdNumbers, TextsWithMarksSeparatorsSignAndCurrency) {
  // size: BcdAsciSize with grouping as the flags ask; it leaves out the symbol and counts
  // one separator that option 172 leaves out.
  struct Case {
    const char* a;
    int flags;
    bool no_grouping;       // option 172
    bool symbol_when_sale;  // option 337
    u8 sale_mode;
    const char* symbol;
    const char* expected;
    int size;
  } cases[] = {
      {"12345.67", 1, false, false, 0, "", "12.345,67", 9},
      {"12345.67", 3, false, false, 0, "", "12,345.67", 9},
      {"12345.67", 1, true, false, 0, "", "12345,67", 9},
      {"12345.67", 0, false, false, 0, "", "12345.67", 8},
      {"0.05", 0, false, false, 0, "", "0.05", 4},
      {"0", 0, false, false, 0, "", "0", 1},
      {"0.000", 1, false, false, 0, "", "0,000", 5},
      {"-0.00", 0, false, false, 0, "", "-0.00", 5},
      {"-1234567", 3, false, false, 0, "", "-1,234,567", 10},
      {"123", 1, false, false, 0, "", "123", 3},
      {"1234", 1, false, false, 0, "", "1.234", 5},
      {"1234567890123456", 3, false, false, 0, "", "1,234,567,890,123,456", 21},
      {"0.123456789012345", 3, false, false, 0, "", "0.123456789012345", 17},
      // The symbol: each non-zero byte, before the sign; only with flags 5 or 7.
      {"-12.50", 5, false, false, 0, "$", "$-12,50", 6},
      {"1234.00", 7, false, false, 0, "EUR", "EUR1,234.00", 8},
      {"12.50", 4, false, false, 0, "$", "12.50", 5},
      {"12.50", 3, false, false, 0, "$", "12.50", 5},
      {"12.50", 7, false, true, 0, "$", "12.50", 5},
      {"12.50", 7, false, true, 1, "$", "$12.50", 5},
  };
  for (const Case& c : cases) {
    SetOption(172, c.no_grouping);
    SetOption(337, c.symbol_when_sale);
    WM_SaleMode.set(c.sale_mode);
    WM_CurrencyFmt.fill(0);
    std::memcpy(WM_CurrencyFmt.ptr(), c.symbol, std::strlen(c.symbol));
    const Bcd a = num(c.a);
    char buf[40];
    std::memset(buf, '#', sizeof buf);
    char* first = BcdAsci(buf + 30, a, c.flags, buf);
    EXPECT_EQ(std::string(first, buf + 31), c.expected) << c.a << " flags " << c.flags;
    EXPECT_EQ(first[-1], ' ');
    EXPECT_EQ(buf[31], '#');  // nothing after the end
    EXPECT_EQ(BcdAsciSize(a, c.flags & 1), c.size) << c.a << " flags " << c.flags;
  }
}

// The text never starts before the caller's buffer: the blank is left out when there is no
// room, and a text too long for the buffer loses its leading characters.
TEST_F(BcdNumbers, TextStaysInsideTheBuffer) {
  struct Case {
    const char* a;
    int room;
    const char* expected;
    bool blank;
  } cases[] = {
      {"-1234567.89", 12, "-1234567.89", true},
      {"-1234567.89", 11, "-1234567.89", false},
      {"-1234567.89", 5, "67.89", false},
      {"7", 1, "7", false},
  };
  for (const Case& c : cases) {
    struct {
      char before[8];
      char buf[16];
      char after[8];
    } area;
    std::memset(&area, '#', sizeof area);
    char* end = area.buf + c.room - 1;
    char* first = BcdAsci(end, num(c.a), 0, area.buf);
    EXPECT_EQ(std::string(first, end + 1), c.expected) << c.a << " in " << c.room;
    EXPECT_EQ(first > area.buf && first[-1] == ' ', c.blank) << c.a << " in " << c.room;
    EXPECT_EQ(std::string(area.before, 8), "########");
    EXPECT_EQ(std::string(area.after, 8), "########");
    EXPECT_EQ(area.buf[c.room], '#');
  }
}

// --- Conversions ------------------------------------------------------------------------------

TEST_F(BcdNumbers, ConversionsToAndFromIntegersAndDigits) {
  struct DWordCase {
    const char* a;
    u32 value;
  } dwords[] = {{"0", 0},
                {"4294967295", 4294967295u},
                {"4294967296", 0},
                {"9999999999", 1410065407u},  // 10^10 - 1 modulo 2^32
                {"9999991234567890", 1234567890u},
                {"-12.34", 1234}};
  for (const DWordCase& c : dwords) {
    Bcd a = num(c.a);
    EXPECT_EQ(BcdDWord(a), c.value) << c.a;
  }
  Bcd a;
  DWordBcd(a, 4294967295u);
  EXPECT_EQ(a, MAXLONG);
  DWordBcd(a, 0);
  EXPECT_EQ(a, ZERO);

  struct TextCase {
    const char* text;
    int taken;
    const char* value;
  } texts[] = {{"123A", 3, "123"},
               {"A123", 0, "0"},
               {"", 0, "0"},
               {"0042", 4, "42"},
               {"12345678901234567890", 16, "1234567890123456"},
               {"-5", 0, "0"}};
  for (const TextCase& c : texts) {
    Bcd x = num("-9.9");
    EXPECT_EQ(AsciBcd(c.text, x), c.taken) << c.text;
    EXPECT_EQ(str(x), c.value) << c.text;
  }

  char out[17] = {};
  Bcd h = num("1234567890123456");
  h.b[1] = 0xAF;  // a nibble above 9 shows as a letter
  BcdAsciLen(out, h, 8);
  EXPECT_STREQ(out, "12345678901234AF");
  std::memset(out, 0, sizeof out);
  BcdAsciLen(out, num("987654"), 2);
  EXPECT_STREQ(out, "7654");
}

TEST_F(BcdNumbers, ConstantsHoldTheirValues) {
  struct Case {
    const Bcd* constant;
    u32 value;
  } cases[] = {{&ZERO, 0},
               {&ONE, 1},
               {&TEN, 10},
               {&HUNDRED, 100},
               {&THOUSAND, 1000},
               {&THOUSAND10, 10000},
               {&THOUSAND100, 100000},
               {&MILLION, 1000000},
               {&MAXWORD, 65535},
               {&MAXLONG, 4294967295u}};
  for (const Case& c : cases) {
    Bcd a;
    DWordBcd(a, c.value);
    EXPECT_EQ(*c.constant, a) << c.value;
  }
}

TEST_F(BcdNumbers, StoredBcdsAreCopiedWhole) {
  constexpr WmBcd<WM_ItemRegisters.offset + 9> second_register;
  const Bcd price = num("-123.45");
  StoreBcd(second_register, price);
  EXPECT_EQ(std::memcmp(WM_ItemRegisters.ptr() + 9, price.b, 9), 0);
  EXPECT_EQ(LoadBcd(WM_ItemRegisters.ptr() + 9), price);
  StoreBcd(WM_ItemRegisters.ptr(), ONE);
  EXPECT_EQ(LoadBcd(WmBcd<WM_ItemRegisters.offset>{}), ONE);
}

// --- Digit level ------------------------------------------------------------------------------

TEST_F(BcdNumbers, DigitLevelOperations) {
  u8 a[3] = {0x99, 0x99, 0x12};
  const u8 one[3] = {0x01, 0x00, 0x00};
  bcd_add(a, one, 3);
  EXPECT_EQ(std::vector<u8>(a, a + 3), (std::vector<u8>{0x00, 0x00, 0x13}));
  u8 top[2] = {0x99, 0x99};
  bcd_add(top, one, 2);  // the carry out of the last byte is dropped
  EXPECT_EQ(std::vector<u8>(top, top + 2), (std::vector<u8>{0x00, 0x00}));
  bcd_sub(a, one, 3);
  EXPECT_EQ(std::vector<u8>(a, a + 3), (std::vector<u8>{0x99, 0x99, 0x12}));

  u8 p[2] = {0x34, 0x12};
  EXPECT_EQ(bcd_mult10(p, 2), 1);
  EXPECT_EQ(std::vector<u8>(p, p + 2), (std::vector<u8>{0x40, 0x23}));
  EXPECT_EQ(bcd_divide10(p, 2), 0);
  EXPECT_EQ(bcd_divide10(p, 2), 4);
  EXPECT_EQ(std::vector<u8>(p, p + 2), (std::vector<u8>{0x23, 0x00}));

  const u8 x[3] = {0x05, 0x00, 0x01}, y[3] = {0x09, 0x00, 0x01}, z[3] = {0x00, 0x00, 0x02};
  EXPECT_EQ(Compare(x, y, 3), -1);
  EXPECT_EQ(Compare(y, x, 3), 1);
  EXPECT_EQ(Compare(x, x, 3), 0);
  EXPECT_EQ(Compare(z, y, 3), 1);  // the last byte counts first

  EXPECT_EQ(BcdCheckZero(num("-0.00")), 0);
  EXPECT_EQ(BcdCheckZero(num("0.01")), 1);
  EXPECT_EQ(BcdCheckZero(num("1000000000000000")), 1);
}

}  // namespace
