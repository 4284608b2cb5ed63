// ID-reader accounts: a hexadecimal identity ended by a double quote opens its account with
// the balance-function key of P212 on the next pass; other characters cancel it.
#include "app/engine/idreader.h"

#include <gtest/gtest.h>

#include <string>

#include "app/core/am.h"
#include "app/core/jbcd.h"
#include "app/core/wm.h"
#include "app/engine/keyboard.h"
#include "app/files/util.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"

namespace {

class IdReader : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    LockPosition.set(LOCK_R);
    AM_BalFCount.set(6);
    SetParam(212, 3);
    ClearEntry();
    KeyCode.set(0);
  }
  static void read_card(const std::string& chars) {
    for (char c : chars) CheckEntry(static_cast<u8>(c));
  }
};

TEST_F(IdReader, AnIdentityOpensItsAccount) {
  struct Case {
    std::string chars;
    u32 account;
  } cases[] = {
      {"1F\"", 31},
      {"1f\"", 31},
      {"0000002A\"", 42},
      {"1G\"", 16},  // a character that is no digit counts as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chars);
    ClearEntry();
    KeyCode.set(0);
    read_card(c.chars);
    IDR_handleAccount();
    EXPECT_EQ(KeyCode.get(), 1303);
    EXPECT_EQ(WM_EntryNumber.get(), c.account);
    EXPECT_EQ(WM_EntryLen.get(), 0);
  }
  // Only the last twelve characters of a longer identity count: 3456789ABCDE is
  // 57 545 995 238 622, typed as 14 digits (no 32-bit number).
  ClearEntry();
  read_card("123456789ABCDE\"");
  IDR_handleAccount();
  EXPECT_EQ(KeyCode.get(), 1303);
  EXPECT_EQ(WM_EntryNumber.get(), 0xFFFFFFFFu);
  EXPECT_EQ(LoadBcd(WM_EntryBcd), num("57545995238622"));
}

TEST_F(IdReader, NothingOpensWithoutAPendingIdentity) {
  struct Case {
    std::string chars;
    u8 p212;
  } cases[] = {
      {"1F\"A", 3},  // a character after the quote cancels it
      {"1F", 3},     // no quote
      {"1F\"", 0},   // the reader switched off
      {"1F\"", 7},   // no such balance function
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chars + " P212 " + std::to_string(c.p212));
    SetParam(212, c.p212);
    ClearEntry();
    KeyCode.set(0);
    read_card(c.chars);
    IDR_handleAccount();
    EXPECT_EQ(KeyCode.get(), 0);
  }
  // The identity waits for the pass once, then is gone.
  SetParam(212, 3);
  ClearEntry();
  read_card("1F\"");
  IDR_handleAccount();
  KeyCode.set(0);
  IDR_handleAccount();
  EXPECT_EQ(KeyCode.get(), 0);
}

TEST_F(IdReader, NumberTexts) {
  char buffer[21];
  struct Case {
    u32 low, high;
    int maximum;
    const char* text;
  } cases[] = {{0, 0, 16, "0"},
               {31, 0, 16, "31"},
               {0xFFFFFFFF, 0xFFFFFFFF, 20, "18446744073709551615"},
               {0xFFFFFFFF, 0xFFFFFFFF, 4, "1615"}};
  for (const Case& c : cases) {
    EXPECT_EQ(UTIL_int2String(c.low, c.high, buffer, c.maximum),
              static_cast<int>(std::string(c.text).size()));
    EXPECT_STREQ(buffer, c.text);
  }
  EXPECT_EQ(UTIL_hexString2int("ffffffffffffffff", 16), ~0ull);
  EXPECT_EQ(UTIL_hexString2int("1ffffffffffffffff", 17), ~0ull);  // only the last 16
  EXPECT_EQ(UTIL_hexString2int("", 0), 0ull);
}

}  // namespace
