// User reports on factory memories: the report file's bounds, program 30's link lines, the
// record range of the multiply key, the receipt range of the Z and the cash declaration's
// dialogue and drawer lines, read back from the print spooler.
#include "app/reports/ureport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/comm/program.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jbcd.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/drawer.h"
#include "app/output/print.h"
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

}  // namespace
