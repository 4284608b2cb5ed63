// User reports on factory memories: the report file's bounds, program 30's link lines, the
// record range of the multiply key, the receipt range of the Z and the cash declaration's
// dialogue and drawer lines, read back from the print spooler.
#include "app/reports/ureport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/comm/program.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jbcd.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/drawer.h"
#include "app/output/print.h"
#include "app/output/screen.h"
#include "app/reports/reports.h"
#include "tests/support/bcd_text.h"
#include "tests/support/sale.h"

namespace {

using Lines = std::vector<std::string>;

class UserReportFile : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    InitReport();
    ErrorNumber.set(0);
  }
  static bool Has(const Lines& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

// The factory records keep ten links each inside their 154 bytes; a link count or name length
// that would put a link past the record refuses the link (and the file), so nothing of the
// next report is read or written; link 10 of report 1 ends just before report 2.
TEST_F(UserReportFile, LinksStayInsideTheirRecord) {
  WM_ReportNo.set(1);
  ASSERT_EQ(ReadReport(), 1);
  EXPECT_EQ(std::string(WM_ReportName.text()), "Report 1");
  EXPECT_EQ(WM_ReportLinks.get(), 10);
  u8 link[REPORT_LINK_SIZE];
  ASSERT_EQ(GetReportLink(0, 10, link), 1);
  EXPECT_EQ(link[10], 10);  // the factory sections count up
  WM_ReportNo.set(2);
  ASSERT_EQ(ReadReport(), 1);
  const std::string second(WM_ReportName.text());
  WM_ReportNo.set(1);
  std::fill(std::begin(link), std::end(link), u8{0xEE});
  ASSERT_EQ(GetReportLink(1, 10, link), 1);
  WM_ReportNo.set(2);
  ASSERT_EQ(ReadReport(), 1);
  EXPECT_EQ(std::string(WM_ReportName.text()), second);

  const u32 base = FileBaseOf(30);
  std::vector<u8> before(2 * 154);
  DataOffset = base;
  ReadData(before.data(), static_cast<u16>(before.size()));
  struct Case {
    const char* what;
    u8 links, name;
  } cases[] = {{"eleven links", 11, 25}, {"a long name", 10, 40}, {"255 links", 255, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AM_ReportLinkCount.set(c.links);
    AM_ReportNameLen.set(c.name);
    WM_ReportNo.set(1);
    EXPECT_EQ(GetReportLink(0, 11, link), 0);
    EXPECT_EQ(GetReportLink(1, 10, link), 0);
    EXPECT_EQ(ReadReport(), 0);
    WM_ProgRecNo.set(1);
    ErrorNumber.set(0);
    EXPECT_EQ(ProgReport(0, nullptr, 8 * 11 + 2), 0);
    EXPECT_EQ(ProgReport(2, nullptr, 0), 0);
    EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);
  }
  std::vector<u8> after(before.size());
  DataOffset = base;
  ReadData(after.data(), static_cast<u16>(after.size()));
  EXPECT_EQ(after, before);
}

// Program 30: a link's lines write the link, and the link count becomes the number of
// leading links with a section (links 1, 2, 0, 4: two).
TEST_F(UserReportFile, ProgrammedLinksCountUpToTheFirstEmptySection) {
  WM_ProgNumber.set(30);
  WM_ProgRecNo.set(3);
  const auto set = [](int line, const char* value) {
    ClearEntry();
    for (const char* p = value; *p != 0; ++p) CheckEntry(static_cast<u8>(*p));
    GetEntry();
    ErrorNumber.set(0);
    char text[40] = {};
    EXPECT_EQ(ProgReport(1, text, line), 1) << line;
    EXPECT_EQ(ErrorNumber.get(), 0) << line;
  };
  const char* sections[] = {"1", "2", "0", "4"};
  for (int k = 1; k <= 4; ++k) set(8 * k + 2, sections[k - 1]);
  set(8 * 1 + 3, "7");  // the first record of link 1
  WM_ReportNo.set(3);
  ASSERT_EQ(ReadReport(), 1);
  EXPECT_EQ(WM_ReportLinks.get(), 2);
  u8 link[REPORT_LINK_SIZE];
  ASSERT_EQ(GetReportLink(0, 1, link), 1);
  EXPECT_EQ(link[10], 1);
  EXPECT_EQ(LoadLe<u16>(link), 7);
  ASSERT_EQ(GetReportLink(0, 4, link), 1);
  EXPECT_EQ(link[10], 4);
  // A section above 99 and a breakdown above 6 are refused.
  ClearEntry();
  for (char ch : std::string("100")) CheckEntry(static_cast<u8>(ch));
  GetEntry();
  EXPECT_EQ(ProgReport(1, nullptr, 8 + 2), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_ENTRY);
}

// Writing a report (programming, the PC link) keeps its X and Z counters as counted; only
// the counters' own write changes them.
TEST_F(UserReportFile, WritingAReportKeepsItsCounters) {
  WM_ReportNo.set(4);
  ASSERT_EQ(ReadReport(), 1);
  WM_ReportXCounter.set(12);
  WM_ReportZCounter.set(3);
  ASSERT_EQ(WriteReportCounters(), 1);
  WM_ReportXCounter.set(0);
  WM_ReportZCounter.set(0);
  WM_ReportLinks.set(2);
  ASSERT_EQ(WriteReport(), 1);
  ASSERT_EQ(ReadReport(), 1);
  EXPECT_EQ(WM_ReportLinks.get(), 2);
  EXPECT_EQ(WM_ReportXCounter.get(), 12);
  EXPECT_EQ(WM_ReportZCounter.get(), 3);
}

// The multiply key's factors as the report's record range; GetAsciNumber's digits.
TEST_F(UserReportFile, RangeEntryAndNumbers) {
  struct Case {
    std::vector<u32> factors;
    u32 first, last;
  } cases[] = {{{5}, 5, 5}, {{3, 9}, 3, 9}, {{}, 0, 0}};
  for (const Case& c : cases) {
    WM_RepSelect.fill(0);
    WM_RepSection.set(3);
    WM_MultiplyCount.set(static_cast<u8>(c.factors.size()));
    for (std::size_t i = 0; i < c.factors.size(); ++i) {
      Bcd f;
      DWordBcd(f, c.factors[i]);
      WM_Factors.set(i, f);
    }
    CheckRangeEntry();
    EXPECT_EQ(WM_RepRecord.get(), c.first);
    EXPECT_EQ(WM_RepRecordLast.get(), c.last);
    EXPECT_EQ(WM_MultiplyCount.get(), 0);
  }
  EXPECT_EQ(GetAsciNumber("0420x", 5), 420u);
  EXPECT_EQ(GetAsciNumber("123456", 3), 123u);
  EXPECT_EQ(GetAsciNumber("x1", 2), 0u);
}

// The receipt range of the Z: with grand totals the total sales since the last Z and the old
// and new grand totals, then "OR#", the current receipt number and the first one after the
// last Z (wrapping after 999999 to 1); the current ones are kept for the next Z. Without the
// room behind the counters (a file's base there) nothing is printed or written.
TEST_F(UserReportFile, PhilCountersPrintTheReceiptRange) {
  AM[OptionOffset(OPT_OR_RECEIPT)] |= static_cast<u8>(1u << ((OPT_OR_RECEIPT - 1) % 8));
  AmChanged();
  const u32 at = 4u * AM_CounterCount.get();
  // Room for the data: the first file moves up by 40 bytes.
  AM_FileBase.set(0, AM_FileBase.get(0) + 40);
  AM_NumFormat.set(static_cast<u8>(NUMFORMAT_GRAND_TOTALS | 0x40));
  const auto bcd_at = [](u32 where, u32 value) {
    Bcd b;
    DWordBcd(b, value);
    DataOffset = where;
    WriteData(b.b, sizeof b.b);
  };
  struct Case {
    u32 last_z, current;
    const char* line;
  } cases[] = {
      {120, 150, "OR#000150-000121"}, {999999, 4, "OR#000004-000001"}, {150, 151, "OR#000151"}};
  for (const Case& c : cases) {
    bcd_at(at, 50000);       // grand total A
    bcd_at(at + 9, 2500);    // grand total B
    bcd_at(at + 31, 40000);  // the grand total of the last Z
    u8 last[4];
    StoreLe<u32>(last, c.last_z);
    DataOffset = at + 27;
    WriteData(last, 4);
    RWCounter(1, COUNTER_RECEIPT, c.current);
    SpooledText();
    PrinterSelection.set(PRN_RECEIPT);
    ASSERT_EQ(PhilCounters(), 1);
    const Lines lines = SpooledText();
    EXPECT_TRUE(Has(lines, "Total Sales") && Has(lines, "125,00"))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "OLD NRGT") && Has(lines, "400,00"));
    EXPECT_TRUE(Has(lines, "NEW NRGT") && Has(lines, "525,00"));
    EXPECT_TRUE(Has(lines, c.line)) << ::testing::PrintToString(lines);
    DataOffset = at + 27;
    ReadData(last, 4);
    EXPECT_EQ(LoadLe<u32>(last), c.current);
    u8 old[9];
    ReadData(old, 9);
    EXPECT_EQ(str(LoadBcd(old)), "52500");
  }
  AM_FileBase.set(0, 4u * AM_CounterCount.get() + 30);
  DataOffset = at + 27;
  std::vector<u8> before(13), after(13);
  ReadData(before.data(), 13);
  EXPECT_EQ(PhilCounters(), 0);
  DataOffset = at + 27;
  ReadData(after.data(), 13);
  EXPECT_EQ(after, before);
}

// Reports of random links (sections, periods, breakdowns, instance and record ranges of any
// value, link counts up to 255) run as X by their report keys: each prints or ends with an error,
// and nothing of the data memory outside the report file and the X counter changes (an X
// clears no totals).
TEST_F(UserReportFile, RandomLinksRunOrEndWithAnError) {
  WithStaffFiles();
  const u32 base = FileBaseOf(USER_REPORT_PROGRAM_FILE);
  const u32 end = base + u32{AM_ReportCount.get()} * AM_ReportRecSize.get();
  const u32 x_counter = 4u * COUNTER_X;
  std::vector<u8> before(DATA_MEM_SIZE);
  DataOffset = 0;
  for (u32 at = 0; at < DATA_MEM_SIZE; at += 0x8000) ReadData(before.data() + at, 0x8000);
  std::mt19937 rng(1700);
  int printed = 0;
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    const u8 n = static_cast<u8>(1 + round % 8);
    WM_ReportNo.set(n);
    ASSERT_EQ(ReadReport(), 1);
    for (int k = 1; k <= 10; ++k) {
      u8 link[REPORT_LINK_SIZE];
      for (u8& b : link) b = static_cast<u8>(byte(rng));
      // Small values more often, so that many links reach a section.
      if (k % 2 == 0)
        for (u8& b : link) b %= 8;
      ASSERT_EQ(GetReportLink(1, k, link), 1);
    }
    WM_ReportLinks.set(static_cast<u8>(byte(rng)));
    WriteReport();
    SCOPED_TRACE("round " + std::to_string(round));
    ErrorNumber.set(0);
    LockPosition.set(LOCK_X);
    KeyCode.set(static_cast<u16>(CODE_NET_BASE + n));  // the report key
    GetUserReport(0, 0);
    const u16 error = PendingError(ErrorNumber.get());
    EXPECT_TRUE(error == 0 || error == ERR_UNKNOWN_REPORT || error == ERR_INVALID_FUNCTION)
        << error;
    if (error == 0 && SpooledText().size() > 10) ++printed;
    SpooledText();
  }
  EXPECT_GT(printed, 20) << "few reports reached a section";
  std::vector<u8> after(DATA_MEM_SIZE);
  DataOffset = 0;
  for (u32 at = 0; at < DATA_MEM_SIZE; at += 0x8000) ReadData(after.data() + at, 0x8000);
  std::size_t changed = 0;
  for (u32 at = 0; at < DATA_MEM_SIZE; ++at)
    if ((at < base || at >= end) && (at < x_counter || at >= x_counter + 4) &&
        before[at] != after[at])
      ++changed;
  // Every X that ran counted the register's X counter.
  DataOffset = x_counter;
  EXPECT_GT(ReadDataU32(), 0u);
  EXPECT_EQ(changed, 0u);
}

}  // namespace

namespace {

// Raw keys of the declaration tests: the digits at 20-29, then multiply, enter, point.
constexpr u16 RAW_DIGIT = 20, RAW_TIMES = 30, RAW_YES = 31, RAW_POINT = 32, RAW_CANCEL = 171;
int idle_rounds = 0;

// Two drawers that take part, report 1 declaring before its Z; keys come from the key queue
// (a wait the keys do not end is ended by a turn of the mode lock).
class Declaration : public UserReportFile {
 protected:
  void SetUp() override {
    UserReportFile::SetUp();
    InitDrawer();
    // Two drawers whose records keep the declared amount (4 bytes more before the totals).
    AM_DrawerCount.set(2);
    AM_DrawerOptions.set(DRAWER_OPT_DECLARED);
    StoreLe<u32>(AM + AM_DESC_DRAWERS + DESC_RECSIZE, 41);
    AmChanged();
    StoreLe<u16>(AM + AM_DESC_DRAWERS + DESC_TOTALS, 25);
    AmChanged();
    InitDrawer();
    for (u16 d = 0; d < 10; ++d) {
      AM_KeyCodes.set(RAW_DIGIT + d, static_cast<u16>('0' + d));
      AM_KeyAttrs.set(RAW_DIGIT + d, static_cast<u8>('0' + d));
    }
    AM_KeyCodes.set(RAW_TIMES, CODE_MULTIPLY);
    AM_KeyCodes.set(RAW_YES, CODE_ENTER);
    AM_KeyCodes.set(RAW_POINT, CODE_POINT);
    KeyRead = KeyWrite = 0;
    idle_rounds = 0;
    PollTrace = [](const char* step) {
      if (std::string(step) == "CheckComputer" && ++idle_rounds == 100000) CurrentLock ^= 1;
    };
    WM_ReportNo.set(1);
    ReadReport();
    WM_ReportOption.set(UREP_DECLARATION);
    WM_ReportMode.set(0);
    WM_RepSelect.fill(0);
    WM_RepFlags.set(REP_Z);
  }
  void TearDown() override {
    PollTrace = nullptr;
    UserReportFile::TearDown();
  }
  // Types `keys`: digits and "." as themselves, "x" multiply, "=" the yes key, "c" CLEAR.
  static void Type(const std::string& keys) {
    for (char k : keys) {
      if (k >= '0' && k <= '9') StoreKey(static_cast<u16>(RAW_DIGIT + (k - '0')));
      if (k == 'x') StoreKey(RAW_TIMES);
      if (k == '=') StoreKey(RAW_YES);
      if (k == '.') StoreKey(RAW_POINT);
      if (k == 'c') StoreKey(RAW_CANCEL);
    }
  }
  static std::string Declared(u8 drawer) {
    WM_DrawerNo.set(drawer);
    Bcd amount;
    GetAmtDeclared(0, amount);
    return str(amount);
  }
};

// Entries with the multiply key add count x value (a single factor once); 2.5 x 20,00 is
// refused and adds nothing; a confirmation without the multiply key ends the drawer; with
// option 395 an empty confirmation is "Enter     Amount" until one entry was made; a cancel
// with nothing declared is "User Break".
TEST_F(Declaration, EachDrawerIsCountedByTheMultiplyKey) {
  struct Case {
    const char* what;
    bool entry_required;
    std::string keys;
    int result;
    u16 error;
    std::string first, second;
  } cases[] = {
      {"3 x 20,00 and 1 x 10,00", false,
       "3x2000=1000x=="
       "=",
       1, 0, "7000", "0"},
      {"2.5 x 20,00 refused", false,
       "2.5x2000=c1x500=="
       "3x100==",
       1, 0, "500", "300"},
      {"empty confirmations", false, "==", 1, 0, "0", "0"},
      {"option 395", true,
       "=c1x100=="
       "=c2x100==",
       1, 0, "100", "200"},
      {"a cancel with nothing", false, "c", 0, ERR_USER_BREAK, "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.entry_required)
      AM[OptionOffset(OPT_DECLARE_ENTRY_REQUIRED)] |=
          static_cast<u8>(1u << ((OPT_DECLARE_ENTRY_REQUIRED - 1) % 8));
    AmChanged();
    for (u8 d : {1, 2}) {
      WM_DrawerNo.set(d);
      Bcd zero = ZERO;
      GetAmtDeclared(1, zero);
    }
    KeyRead = KeyWrite = 0;
    ErrorNumber.set(0);
    Type(c.keys);
    EXPECT_EQ(CashDeclaration(0), c.result);
    EXPECT_EQ(PendingError(ErrorNumber.get()), c.error);
    EXPECT_EQ(Declared(1), c.first);
    EXPECT_EQ(Declared(2), c.second);
    EXPECT_EQ(KbHit(), 0) << "every key was used";
  }
}

// The drawer section's fields: declared, and the difference declared - amount; a drawer of a
// kind (its function word) takes no part. Worked by hand: 60,00 - 45,00 = 15,00.
TEST_F(Declaration, TheDrawerLinesShowTheDifference) {
  WM_DrawerNo.set(1);
  Bcd declared;
  DWordBcd(declared, 6000);
  ASSERT_EQ(GetAmtDeclared(1, declared), 1);
  TotalBlock b{};
  DWordBcd(b.field[TOT_AMOUNT], 4500);
  DWordBcd(b.field[TOT_AMOUNT4], 1000);
  WM_RepPeriod.set(0);
  WM_RepDimension.set(0);
  ASSERT_EQ(DeclaredBlock(b), 1);
  EXPECT_EQ(str(b.field[TOT_AMOUNT2]), "6000");
  EXPECT_EQ(str(b.field[TOT_AMOUNT3]), "1500");
  WM_DrawerStatus.set(0x0080);
  EXPECT_EQ(DeclaredBlock(b), 0);
}

}  // namespace
