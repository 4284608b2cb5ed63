// The fixed function keys in-process: the multiply key's quantity against Python's decimal,
// what each key refuses and the state it leaves, the subtotal and its record, and the
// receipt on/off key with its setting in the counter flags.
#include "app/engine/fixed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/tbuffer.h"
#include "tests/support/bcd_text.h"
#include "tests/support/program.h"
#include "tests/support/sale.h"

namespace {

constexpr u16 CLEAR = 1, MULTIPLY = 2, POINT = 29, RECEIPT_ON_OFF = 17, SUBTOTAL = 28,
              NTX_SUBTOTAL = 273, DEPT_1 = 5001;

class Fixed : public SaleMemories {
 protected:
  // Types the characters ("." the decimal point), then presses the key (0: none).
  static void Key(const std::string& typed, u16 code) {
    for (char c : typed) {
      KeyCode.set(c == '.' ? POINT : static_cast<u8>(c));
      ProcessKey();
    }
    if (code == 0) return;
    KeyCode.set(code);
    ProcessKey();
  }
  static u16 Error() { return PendingError(ErrorNumber.get()); }
  static void Clear() {
    ErrorNumber.set(0);
    Key("", CLEAR);
  }
  // The codes of the records from the first item on.
  static std::vector<u16> Records() {
    std::vector<u16> codes;
    for (int i = TBUF_FIRST_ITEM; i < TBufCount(); ++i) codes.push_back(TRecCode(TBufRecord(i)));
    return codes;
  }
};

// Factors typed before the multiply key, against the quantity Python's decimal gives by the
// same rules (tests/engine/multiply_oracle.py): the first factor rounded to 3 decimals when it
// has 4 or more (with option 453 to 5 when it has more than 5), the next ones multiplied in;
// a fourth factor is error 1 and changes nothing. Each factor is kept as typed.
TEST_F(Fixed, TheMultiplyKeyAgreesWithPythonDecimal) {
  const std::vector<std::string> cases = {
      "0:2,3,4",      "0:2,3,4,5",     "0:1.2345",    "1:1.2345",      "1:1.2345678",
      "0:1.2345678",  "0:0.5,0.5,0.5", "0:2.5,0.333", "1:2.5,0.333",   "0:1.0005,3",
      "0:2.50,2",     "1:1.234567",    "0:1.234",     "1:1.23456,1.5", "0:12,0.125",
      "0:0.0004,100", "1:3.3333333,3",
  };
  std::vector<std::string> argv = {
      "/usr/bin/python3", std::string(JPOS_SOURCE_DIR) + "/tests/engine/multiply_oracle.py"};
  argv.insert(argv.end(), cases.begin(), cases.end());
  int status = -1;
  std::istringstream expected(RunTool(argv, status));
  ASSERT_EQ(status, 0) << "the oracle script failed";
  for (const std::string& c : cases) {
    std::string want_qty;
    int want_count = 0;
    ASSERT_TRUE(expected >> want_qty >> want_count) << c;
    Clear();
    SetOption(OPT_QTY_5_DECIMALS, c[0] == '1');
    std::vector<std::string> factors;
    std::stringstream list(c.substr(2));
    for (std::string f; std::getline(list, f, ',');) factors.push_back(f);
    for (const std::string& f : factors) Key(f, MULTIPLY);
    EXPECT_EQ(str(LoadBcd(WM_ItemQtyBcd)), want_qty) << c;
    EXPECT_EQ(WM_MultiplyCount.get(), want_count) << c;
    EXPECT_EQ(Error(), factors.size() > 3 ? ERR_INVALID_ENTRY : 0) << c;
    for (int k = 0; k < want_count; ++k)
      EXPECT_EQ(str(WM_Factors.get(static_cast<std::size_t>(k))),
                factors[static_cast<std::size_t>(k)])
          << c;
  }
}

// With option 178 a second factor divides the quantity (a unit price's quantity, 3
// decimals); a third, and a divisor of 0 (which would leave no quantity), are error 1 and
// change nothing.
TEST_F(Fixed, WithOption178TheSecondFactorDivides) {
  SetOption(OPT_FACTOR_DIVIDES, true);
  struct Case {
    std::vector<std::string> factors;
    const char* qty;
    int count;
    u16 error;
  } cases[] = {
      {{"6", "4"}, "1.5", 2, 0},
      {{"10", "3"}, "3.333", 2, 0},
      {{"6", "0"}, "6", 1, ERR_INVALID_ENTRY},
      {{"6", "2", "3"}, "3", 2, ERR_INVALID_ENTRY},
  };
  for (const Case& c : cases) {
    Clear();
    for (const std::string& f : c.factors) Key(f, MULTIPLY);
    const std::string name = c.factors[0] + " / " + c.factors[1];
    EXPECT_EQ(str(LoadBcd(WM_ItemQtyBcd)), c.qty) << name;
    EXPECT_EQ(WM_MultiplyCount.get(), c.count) << name;
    EXPECT_EQ(Error(), c.error) << name;
  }
}

// What each fixed key refuses (its error) and, where it acts, the state it leaves; a sale is
// open where the case says so (one item of department 1).
TEST_F(Fixed, EachKeyRefusesOrActs) {
  struct Case {
    const char* name;
    bool sale;
    std::function<void()> setup;
    const char* typed;
    u16 code;
    u16 error;
    std::function<bool()> check;
  };
  auto none = [] {};
  auto fine = [] { return true; };
  const Case cases[] = {
      {"key shift", false, none, "", 30, 0, [] { return WM_KeyShift.get() == 1; }},
      {"key shift with an entry", false, none, "5", 30, ERR_INVALID_ENTRY, fine},
      {"proforma", false, none, "", 31, 0, [] { return WM_NoCount.get() == 1; }},
      {"proforma in a sale", true, none, "", 31, ERR_INVALID_ENTRY, fine},
      {"price inquiry not allowed", false, none, "", 25, ERR_INVALID_ENTRY, fine},
      {"price inquiry", false, [] { SetOption(OPT_PRICE_INQUIRY, true); }, "", 25, 0,
       [] { return WM_ItemRepeat.get() == 2; }},
      {"new price", false, none, "250", 25, 0,
       [] { return str(LoadBcd(WM_ItemPriceBcd)) == "250" && WM_ItemRepeat.get() == 1; }},
      {"overwrite price", false, none, "175", 298, 0,
       [] { return str(LoadBcd(WM_ItemPriceBcd)) == "175" && WM_ItemRepeat.get() == 5; }},
      {"receipt on/off in a sale", true, none, "", RECEIPT_ON_OFF, ERR_STILL_IN_TRANS, fine},
      {"number outside a sale", false, none, "123", 256, ERR_INVALID_ENTRY, fine},
      {"number", true, none, "4711", 256, 0,
       [] {
         return Records().back() == CODE_NUMBER &&
                str(LoadBcd(TBufRecord(TBufCount() - 1) + 2)) == "4711";
       }},
      {"validation in a sale", true, none, "", 259, ERR_STILL_IN_TRANS, fine},
      {"validation with an entry", false, none, "5", 259, ERR_INVALID_ENTRY, fine},
      {"keyboard level 1 of one", false, none, "", 261, ERR_INVALID_FUNCTION, fine},
      {"keyboard level by no entry", false, none, "", 260, ERR_INVALID_ENTRY, fine},
      {"price level 4 by entry", false, none, "4", 269, ERR_INVALID_ENTRY, fine},
      {"price level without records", false, none, "", 270, ERR_INVALID_FUNCTION, fine},
      {"kitchen grouping outside a sale", false, none, "", 274, ERR_INVALID_ENTRY, fine},
      {"kitchen grouping", true, none, "", 274, 0, [] { return WM_OrderFlag.get() == 1; }},
      {"tax shift 5 by entry", false, none, "5", 275, ERR_INVALID_ENTRY, fine},
      {"tax shifts 1 and 3", false, [] { WM_TaxMask.set(1); }, "3", 275, 0,
       [] { return WM_TaxMask.get() == 5; }},
      {"seat without a table", true, none, "3", 280, ERR_ENTER_BALANCE, fine},
      {"seat on a table without seats", true, [] { WM_TicketBalKind.set(TREC_TABLE); }, "3", 280,
       ERR_INVALID_ENTRY, fine},
      {"tare 11 by entry", false, none, "11", 282, ERR_INVALID_ENTRY, fine},
      {"tare 1 of weight 0", false, none, "", 283, 0, [] { return WM_TareSet.get() == 1; }},
      {"tare 2 of weight 0", false, none, "", 284, ERR_INVALID_ENTRY, fine},
      {"tare 5", false, [] { AM_Weights.set(5, 1250); }, "", 287, 0,
       [] { return WM_TareSet.get() == 5 && str(LoadBcd(WM_EntryBcd)) == "1.250"; }},
      {"multiply without an entry in a sale", true, none, "", MULTIPLY, ERR_INVALID_ENTRY, fine},
      {"multiply with a text entry", false, none, "A", MULTIPLY, ERR_INVALID_ENTRY,
       [] { return WM_MultiplyCount.get() == 0; }},
      {"subtotal with an entry in a sale", true, none, "5", SUBTOTAL, ERR_INVALID_ENTRY, fine},
      {"programming without the manager", false, none, "12", SUBTOTAL, ERR_NOT_AUTHORIZED, fine},
      {"no fixed key", false, none, "", 3, 0, fine},
  };
  for (const Case& c : cases) {
    Clear();
    WM_TransState.set(0);
    WM_TBufCount.set(0);
    WM_TicketBalKind.set(0);
    if (c.sale) Key("100", DEPT_1);
    ASSERT_EQ(WM_TransState.get() != 0, c.sale) << c.name;
    c.setup();
    Key(c.typed, c.code);
    EXPECT_EQ(Error(), c.error) << c.name;
    EXPECT_TRUE(c.check()) << c.name;
  }
}

// Subtotal in a sale: the total on the displays; with option 140 also a record of the key
// (a second subtotal replaces the first) printed on the ticket; the subtotal without tax
// (273) is the sum of the sale's amounts.
TEST_F(Fixed, TheSubtotalRecordIsKeptOnce) {
  Key("3", MULTIPLY);
  Key("250", DEPT_1);
  Key("", SUBTOTAL);
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), "750");
  EXPECT_EQ(Records(), std::vector<u16>{DEPT_1}) << "a subtotal record without option 140";
  SetOption(OPT_SUBTOTAL_RECORD, true);
  SpooledText();
  Key("", SUBTOTAL);
  Key("", SUBTOTAL);
  EXPECT_EQ(Records(), (std::vector<u16>{DEPT_1, SUBTOTAL}));
  Bcd total;
  TRec_RW(1, total, TBufRecord(TBufCount() - 1));
  EXPECT_EQ(str(total), "750");
  const std::vector<std::string> printed = SpooledText();
  EXPECT_EQ(
      std::count_if(printed.begin(), printed.end(),
                    [](const std::string& l) { return l.find("Subtotal") != std::string::npos; }),
      2);
  Key("100", DEPT_1);
  Key("", NTX_SUBTOTAL);
  EXPECT_EQ(Records(), (std::vector<u16>{DEPT_1, SUBTOTAL, DEPT_1, NTX_SUBTOTAL}));
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), "850");
}

// The receipt on/off key toggles the receipt, one factor of 1 or 0 sets it (and is used up,
// not left for the next item); the setting is the default of the next start and is kept in
// the counter flags (bit 0 set: off), and the key prints its caption on the journal.
TEST_F(Fixed, ReceiptOnOffKeepsItsSetting) {
  SetParam(P_JOURNAL_TYPE, 1);
  SetParam(P_JOURNAL_PORT, 0);
  struct Case {
    const char* typed;
    bool on;
  } cases[] = {{"", false}, {"", true}, {"0", false}, {"0", false}, {"1", true}, {"1", true}};
  for (const Case& c : cases) {
    SpooledText();
    if (*c.typed != 0) Key(c.typed, MULTIPLY);
    Key("", RECEIPT_ON_OFF);
    EXPECT_EQ(WM_MultiplyCount.get(), 0) << "the factor stays for the next key";
    const std::string step = std::string(c.typed) + (c.on ? " on" : " off");
    EXPECT_EQ(WM_ReceiptOn.get() & 1, c.on ? 1 : 0) << step;
    EXPECT_EQ(WM_ReceiptOnDefault.get() & 1, c.on ? 1 : 0) << step;
    EXPECT_EQ(RWCounter(4, COUNTER_RECEIPT, 0) & 1, c.on ? 0u : 1u) << step;
    const std::vector<std::string> printed = SpooledText();
    EXPECT_TRUE(std::find(printed.begin(), printed.end(), c.on ? "Receipt On" : "Receipt Off") !=
                printed.end())
        << step;
  }
}

}  // namespace
