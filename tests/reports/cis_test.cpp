// The fiscal service's answer fields and result codes read from answer files of every shape,
// and the receipt number the command file carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/reports/cis.h"
#include "app/reports/cis_unit.h"
#include "common/platform_root.h"
#include "tests/support/fixtures.h"
#include "tests/support/sale.h"

namespace {

const std::string LONG_TEXT(300, 'a');

TEST(CisAnswer, FieldsAreFoundAtLineStartsAndCopiedBounded) {
  struct Case {
    std::string file;
    int field;
    std::size_t size;
    bool found;
    std::string value;
  } cases[] = {
      {"000=x\r\n001=0\r\n", 1, 8, true, "0"},
      {"002=   abc\r\n", 2, 40, true, "abc"},                // leading blanks skipped
      {"002=abc", 2, 40, true, "abc"},                      // no CR at the end
      {"001=1\n002=b\n", 2, 40, true, "b"},                 // LF alone ends lines
      {"002=a\x01" "b\x1f" "c\x7f\r\n", 2, 40, true, "abc\x7f"},  // control bytes left out
      {"002=" + LONG_TEXT + "\r\n", 2, 40, true, std::string(39, 'a')},
      {" 002=x\r\n", 2, 40, false, ""},                     // not at the line's start
      {"0020=x\r\n002x=y\r\n", 2, 40, false, ""},
      {"", 1, 40, false, ""},
      {std::string("002=ab\0cd\r\n", 11), 2, 40, true, "ab"},
  };
  for (const Case& c : cases) {
    std::string v = "old";
    EXPECT_EQ(CIS_ReadField(c.file, c.field, v, c.size), c.found) << c.file;
    EXPECT_EQ(v, c.value) << c.file;
  }
}

TEST(CisAnswer, ResultCodesTakeTheirPrefixesAndAMissingCodeIsNoAnswer) {
  struct Case {
    std::string file;
    int field;
    int code;
  } cases[] = {
      {"001=0\r\n", 1, 0},       {"001=s8\r\n", 1, 8},         {"001=S998\r\n", 1, 998},
      {"001=-1\r\n", 1, 0x8001}, {"001=W-12\r\n", 1, 0x800C},  {"001=\r\n", 1, 999},
      {"001=abc\r\n", 1, 999},   {"", 1, 999},                 {"", 101, 0},
      {"101=7\r\n", 101, 7},     {"001=12345678\r\n", 1, 1234},
  };
  for (const Case& c : cases) EXPECT_EQ(CIS_Code(c.file, c.field), c.code) << c.file;
}

class CisReceipt : public SaleMemories {};

// The receipt counter at 999999: the receipt about to be numbered, 1000000, goes as 1 (no
// client answers here: error 86).
TEST_F(CisReceipt, AMillionIsSentAsOne) {
  ReadyToSell();
  SetParam(P_RECEIPT_KEY_JOURNAL, 10);
  std::filesystem::create_directories(RootedPath("/tmp"));
  WM_TBufCount.set(3);
  RWCounter(1, COUNTER_RECEIPT, 999999);
  EXPECT_EQ(CIS_Croatia(CIS_REGISTER), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_FISCAL_SERVICE);
  const std::string command = ReadFileText(RootedPath(CIS_CommandFile));
  EXPECT_NE(command.find("\r\n155=1\r\n"), std::string::npos) << command;
}

// Without the service a sale starts and its tenders go on; its other commands are refused.
TEST_F(CisReceipt, WithoutTheServiceNothingIsAsked) {
  ReadyToSell();
  SetParam(P_RECEIPT_KEY_JOURNAL, 0);
  EXPECT_EQ(CIS_Croatia(CIS_START), 1);
  EXPECT_EQ(CIS_Croatia(CIS_TENDER_CHECK), 0);
  EXPECT_EQ(CIS_Croatia(CIS_REGISTER), 1);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(CIS_Croatia(CIS_ECHO), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);
  ErrorNumber.set(0);
  SetParam(P_RECEIPT_KEY_JOURNAL, 10);
  EXPECT_EQ(CIS_Croatia(6005), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);
}

}  // namespace
