// Paid-out and received-on-account on the factory files, the coupon table (issue, redemption,
// cancel, report), the check digits of coupon codes, and the endorsement texts with the
// drawer-limit rule of the information windows.
#include "app/files/pora.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/lineout.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/scanner.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/files/drawer.h"
#include "app/files/endorse.h"
#include "app/files/files.h"
#include "app/output/print.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/sale.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u32 PORA_BASE = 21510, PORA_SIZE = 38;  // the factory file
constexpr u32 COUPON_BASE = 51000, ENDORSE_BASE = 51200, DATA_SIZE = 53000;
constexpr int COUPON_FILE = 52;
constexpr u16 CLEAR = 1;

class PoRaFiles : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    AM_DataMemSize.set(DATA_SIZE);
    InitPoRa();
  }
  static void Status(u8 n, u16 status) {
    WM_PoRaNo.set(n);
    ASSERT_EQ(ReadPoRa(), 1);
    WM_PoRaStatus.set(status);
    ASSERT_EQ(WritePoRa(), 1);
  }
  static int Key(const std::string& typed, u16 code) {
    ErrorNumber.set(0);
    for (char c : typed) {
      KeyCode.set(static_cast<u8>(c));
      ProcessKey();
    }
    KeyCode.set(code);
    ProcessKey();
    const int error = ErrorNumber.get();
    KeyCode.set(CLEAR);
    ProcessKey();
    ErrorNumber.set(0);
    return error;
  }
  static void CouponTable(u16 capacity, const char* format) {
    AM_FileBase.set(COUPON_FILE - FIRST_FILE_NUMBER, COUPON_BASE);
    AM_CouponCount.set(capacity);
    std::fill(TM_CouponFormat.ptr(), TM_CouponFormat.ptr() + TM_CouponFormat.size, u8{0});
    std::copy(format, format + std::char_traits<char>::length(format), TM_CouponFormat.ptr());
  }
  static std::string Entry(u32 i) {
    CouponEntry e;
    if (ReadCouponEntry(i, e) == 0) return "none";
    return std::to_string(e.state) + " " + std::to_string(e.number) + " " +
           std::to_string(e.amount);
  }
  static u32 Today() {
    const u8* now = WM_NowTimeDate.ptr();
    return TimeDateYear(now) * 10000u + now[4] * 100u + now[3];
  }
};

TEST(CheckDigits, GS1AndWeightsFromTheLeft) {
  // EAN-13 digits checked with python3-stdnum (stdnum.ean.calc_check_digit); the 20-digit
  // form's by the weights 1, 3, 1, 3 from the first digit, computed in Python.
  struct Case {
    const char* code;
    char digit;
  } ean[] = {{"4006381333931", '1'}, {"1230001012507", '7'}, {"1230002012506", '6'}};
  for (const Case& c : ean) EXPECT_EQ(CalcDigit(c.code, 13), c.digit) << c.code;
  EXPECT_EQ(CalcDigit("123456789012345678901234567890", 30), 0);
  struct Long {
    const char* digits;
    char digit;
  } longs[] = {
      {"8888000100001250988", '0'}, {"8888000200000500988", '4'}, {"0000000000000000001", '9'}};
  for (const Long& c : longs) EXPECT_EQ(CalcMod10(c.digits, 19), c.digit) << c.digits;
}

TEST_F(PoRaFiles, FactoryRecordsAndTheirFile) {
  DataOffset = PORA_BASE + 3 * PORA_SIZE;
  std::string name(9, '\0');
  ReadData(name.data(), 9);
  EXPECT_EQ(name, std::string("PORA   4\0", 9));
  WM_PoRaNo.set(2);
  ASSERT_EQ(ReadPoRa(), 1);
  EXPECT_EQ(WM_PoRaRouting.get(), 0x807F);
  EXPECT_EQ(WM_PoRaStatus.get(), 0x0001);
  EXPECT_EQ(CheckRecordFiles(), 0);
  WM_PoRaNo.set(5);
  EXPECT_EQ(ReadPoRa(), 0);
}

// Two coupons issued into a table of three with the format "E123": numbers 1230001 and
// 1230002, today, the amount; the first redeemed by its EAN-13 code (a redeemed entry, and
// the amount paid out), the same code again and codes with a wrong check digit or prefix are
// refused and leave the table as it was; the full table refuses another issue.
TEST_F(PoRaFiles, CouponsIssuedRedeemedAndRefused) {
  CouponTable(3, "E123");
  Status(1, 0x0810);  // issue
  Status(2, 0x0800);  // redeem
  ASSERT_EQ(Key("1250", 901), 0);
  ASSERT_EQ(Key("500", 901), 0);
  EXPECT_EQ(CouponEntries(), 2u);
  EXPECT_EQ(Entry(0), "0 1230001 1250");
  EXPECT_EQ(Entry(1), "0 1230002 500");
  CouponEntry e;
  ReadCouponEntry(0, e);
  EXPECT_EQ(e.date, Today());

  ASSERT_EQ(Key("1230001012507", 902), 0);
  EXPECT_EQ(CouponEntries(), 3u);
  EXPECT_EQ(Entry(2), "1 1230001 1250");
  for (const char* code : {"1230001012507", "1230001012508", "1240001012506", "123000101250"})
    EXPECT_EQ(Key(code, 902), ERR_INVALID_ENTRY) << code;
  EXPECT_EQ(CouponEntries(), 3u);
  EXPECT_EQ(Key("700", 901), ERR_COUPON_FULL);
  EXPECT_EQ(CouponEntries(), 3u);

  // The totals: two issues received, one redemption paid out.
  WM_PoRaNo.set(1);
  SetPeriodWidths(0);
  TotalBlock b = TotalBlockAt(PORA_BASE + 22, 0, 5);
  EXPECT_EQ(str(b.field[TOT_AMOUNT]), "1750");
  b = TotalBlockAt(PORA_BASE + PORA_SIZE + 22, 0, 5);
  EXPECT_EQ(str(b.field[TOT_AMOUNT]), "-1250");
}

// Cancelling an issue marks it cancelled; only the latest one gives its sequence back, so
// that the next issue never repeats the number of a coupon still valid.
TEST_F(PoRaFiles, CancellingAnOlderIssueKeepsTheCounter) {
  AM_CounterCount.set(6);  // counter 7 has a place
  CouponTable(4, "E123");
  RWCounter(1, COUNTER_COUPON, 0);
  Status(1, 0x0810);
  ASSERT_EQ(Key("100", 901), 0);
  ASSERT_EQ(Key("200", 901), 0);
  EXPECT_EQ(RWCounter(0, COUNTER_COUPON, 0), 2u);
  Bcd number;
  DWordBcd(number, 1230001);
  EXPECT_EQ(CheckCoupon(4, number), 1);
  EXPECT_EQ(Entry(0), "2 1230001 100");
  EXPECT_EQ(RWCounter(0, COUNTER_COUPON, 0), 2u);
  DWordBcd(number, 1230002);
  EXPECT_EQ(CheckCoupon(4, number), 1);
  EXPECT_EQ(RWCounter(0, COUNTER_COUPON, 0), 1u);
  EXPECT_EQ(CheckCoupon(4, number), 0);  // cancelled already
}

// The coupon report: X lists the issued and then the redeemed entries and keeps the table; Z
// lists them and empties it; no table is error 5.
TEST_F(PoRaFiles, TheCouponReport) {
  EXPECT_EQ(Coupon_Report(0), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_UNKNOWN_REPORT);
  ErrorNumber.set(0);
  CouponTable(3, "E123");
  Status(1, 0x0810);
  Status(2, 0x0800);
  ASSERT_EQ(Key("1250", 901), 0);
  ASSERT_EQ(Key("1230001012507", 902), 0);
  SpooledText();
  LockPosition.set(LOCK_X);
  ASSERT_EQ(Coupon_Report(0), 1);
  const Lines x = SpooledText();
  const std::string date = CouponDate(Today());
  auto at = [&](const Lines& lines, const std::string& text) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
           lines.begin();
  };
  const long issued = at(x, "Issued Coupons"), received = at(x, "Received Coupons");
  ASSERT_LT(received, static_cast<long>(x.size())) << ::testing::PrintToString(x);
  EXPECT_LT(issued, received);
  const long line = at(x, "#01230001 " + date);
  EXPECT_GT(line, issued);
  EXPECT_LT(line, received);
  EXPECT_NE(x[static_cast<std::size_t>(line)].find("12,50"), std::string::npos);
  EXPECT_GT(at(Lines(x.begin() + received, x.end()), "#01230001 " + date), 0);
  EXPECT_EQ(CouponEntries(), 2u);
  LockPosition.set(LOCK_Z);
  ASSERT_EQ(Coupon_Report(0), 1);
  EXPECT_LT(at(SpooledText(), "#01230001"), 1000);
  EXPECT_EQ(CouponEntries(), 0u);
}

TEST_F(PoRaFiles, CouponDates) {
  EXPECT_EQ(CouponDate(20240305), "05-03-2024");
  AM[OptionOffset(OPT_TWO_DIGIT_YEAR)] |= static_cast<u8>(1u << ((OPT_TWO_DIGIT_YEAR - 1) % 8));
  AmChanged();
  EXPECT_EQ(CouponDate(20240305), "05-03-24");
}

// Paid-out keys refused where they may not be used: inside a sale without status bit 5
// (error 8), an amount of 17 characters (error 1), record 0 and beyond the file (error 6).
TEST_F(PoRaFiles, RefusedKeys) {
  EXPECT_EQ(Key("12345678901234567", 901), ERR_INVALID_ENTRY);
  EXPECT_EQ(Key("5", 905), ERR_INVALID_FUNCTION);
  EXPECT_EQ(Key("", 901), ERR_INVALID_ENTRY);
  ASSERT_EQ(Key("100", 5001), 0);
  EXPECT_EQ(Key("100", 901), ERR_STILL_IN_TRANS);
}

// --- Endorsements and information windows ----------------------------------------------------

class Endorsements : public PoRaFiles {
 protected:
  void SetUp() override {
    PoRaFiles::SetUp();
    AM_FileBase.set(FILE_ENDORSEMENTS - FIRST_FILE_NUMBER, ENDORSE_BASE);
    AM_EndorseCount.set(3);
    AM_EndorseSize.set(2 + 41 * 9);
    AM_EndorseLineLen.set(40);
    AM_EndorseLines.set(9);
  }
};

// Record 3 with the mask 0x0030 printed for 0x0020: its lines on the receipt only, until the
// first empty line; printed for the slip (not in its mask): nothing.
TEST_F(Endorsements, PrintedOnTheCommonOutputsUntilAnEmptyLine) {
  WriteEndorseMask(3, 0x0030);
  WriteEndorseLine(3, 1, "FIRST LINE", 0);
  WriteEndorseLine(3, 2, "SECOND LINE", 2);
  WriteEndorseLine(3, 4, "AFTER THE GAP", 0);
  WM_EndorseFlag.set(3);
  SpooledText();
  PrinterSelection.set(0x1234);
  PrintEndorsement(PRN_RECEIPT);
  EXPECT_EQ(PrinterSelection.get(), 0x1234);
  const Lines printed = SpooledText();
  EXPECT_EQ(std::count_if(printed.begin(), printed.end(),
                          [](const std::string& l) { return l.find("LINE") != std::string::npos; }),
            2)
      << ::testing::PrintToString(printed);
  for (const std::string& l : printed) EXPECT_EQ(l.find("GAP"), std::string::npos);
  PrintEndorsement(PRN_SLIP);
  EXPECT_TRUE(SpooledText().empty());
  WM_EndorseFlag.set(4);  // beyond the file
  PrintEndorsement(PRN_RECEIPT);
  EXPECT_TRUE(SpooledText().empty());
}

TEST_F(Endorsements, LimitRulesAndWindowsWithNothingToShow) {
  struct Case {
    const char* text;
    u32 field;
  } fields[] = {{"2;50000;x", 2}, {"1a2;", 12}, {"", 0}, {"x;5", 0}};
  for (const Case& c : fields) EXPECT_EQ(ReadField(c.text), c.field) << c.text;

  // Drawer 2 below the limit, then above it: only then the message alone remains.
  std::string rule = "2;50000;Count drawer 2";
  EXPECT_EQ(CheckDrawerLimit(rule), 0);
  EXPECT_EQ(rule, "2;50000;Count drawer 2");
  WM_SaleRegs.fill(0);
  StoreBcd(WM_ItemAmount, num("60000"));
  WM_DrawerNo.set(2);
  ASSERT_NE(AddDrawerTotal(), 0);
  WM_RepSection.set(3);
  EXPECT_EQ(CheckDrawerLimit(rule), 1);
  EXPECT_EQ(rule, "Count drawer 2");
  EXPECT_EQ(WM_RepSection.get(), 3);  // the report selection is kept
  std::string higher = "2;60000;no";
  EXPECT_EQ(CheckDrawerLimit(higher), 0);

  // Nothing to show goes on (0) without waiting: no info record, an empty first line, a
  // limit not exceeded, a group beyond the record's lines.
  WriteEndorseLine(1, 7, "1;50000;Count drawer 1", 0);
  for (int kind : {0, 1, 2, 3}) EXPECT_EQ(ZorvelInfo(kind), 0) << kind;
  AM[ParamOffset(P_INFO_RECORD)] = 1;
  AmChanged();
  for (int kind : {0, 1, 2, 3, 4}) EXPECT_EQ(ZorvelInfo(kind), 0) << kind;
}

}  // namespace
