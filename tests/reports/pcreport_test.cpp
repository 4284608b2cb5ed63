// Report records sent back by the PC (uploads of files 0-4) on factory memories: what is
// refused leaves the data memory as it was, a PLU is found by its code, a journal line keeps
// to its slot, the counters are set, and records of random fields write nothing outside the
// block they address.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jbcd.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/depart.h"
#include "app/files/tax.h"
#include "app/reports/ejournal.h"
#include "app/reports/reports.h"
#include "app/reports/sreport.h"
#include "app/reports/totals.h"
#include "tests/files/plu_fixture.h"
#include "tests/support/bcd_text.h"

namespace {

using plu_test::PluMemories;

// The upload of the record `fields` ("<period>;<breakdown>;..."), as the PC link reads it:
// the file number first, then UpdateReport of that period.
int Upload(const std::string& fields) {
  WM_ComData.fill(0);
  const std::string record = "U" + fields;
  std::memcpy(WM_ComData.ptr(), record.data(), std::min<std::size_t>(record.size(), 543));
  WM_ComLength.set(1);
  u32 file = 0;
  RW_DWordComBuf(1, file, 1);
  return UpdateReport(static_cast<int>(file));
}

// The used part of the data memory (and the journal placed behind it by a test).
std::vector<u8> Memory() {
  const u32 used = std::min<u32>(AM_DataMemSize.get() + 4096, DATA_MEM_SIZE);
  return std::vector<u8>(MemPtr, MemPtr + std::max<u32>(used, 64 * 1024));
}

// The first and one past the last byte that differ between two images (equal: 0, 0).
std::pair<u32, u32> Changed(const std::vector<u8>& a, const std::vector<u8>& b) {
  u32 first = 0, last = 0;
  bool any = false;
  for (u32 i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (!any) first = i;
    any = true;
    last = i + 1;
  }
  return {first, last};
}

// The report's reading of record `record` (a position in code mode) of `section`, period 1.
TotalBlock Reported(int section, u32 record) {
  WM_RepSelect.fill(0);
  WM_RepSection.set(static_cast<u8>(section));
  WM_RepRecord.set(record);
  WM_RepRecordLast.set(record);
  TotalBlock b{};
  EXPECT_EQ(SetupSectionReport(0), 1);
  ReadReportTotal(0, 0xFF, reinterpret_cast<u8*>(&b));
  return b;
}

class ReportUpload : public PluMemories {
 protected:
  void SetUp() override {
    PluMemories::SetUp();
    InitDept();
    WM_Decimals.set(2);
  }
};

// A department's record sets its block; what cannot be stored is refused (0) or not found
// (2) and leaves the data memory as it was: a breakdown of 0 on the wire (it would wrap to
// 255) or above 7, an instance or record outside the section, a field that is no value,
// sections 25 and 100, guest checks, a period above 4.
TEST_F(ReportUpload, ADepartmentRecordIsStoredAndBadOnesAreRefused) {
  EXPECT_EQ(Upload("1;1;1;3;2;\"Dept   2\";3;4;12,50;0;0,00;0,00;0,00;0,00"), 1);
  const TotalBlock b = Reported(3, 2);
  EXPECT_EQ(str(b.field[TOT_QUANTITY]), "4");
  EXPECT_EQ(str(b.field[TOT_AMOUNT]), "1250");

  const struct {
    const char* record;
    int result;
  } cases[] = {
      {"1;0;1;3;1;\"x\";1;1;9,00;", 0},    {"1;8;1;3;1;\"x\";1;1;9,00;", 0},
      {"1;1;1;3;9999;\"x\";1;1;9,00;", 0}, {"1;2;99;3;1;\"x\";1;1;9,00;", 0},
      {"1;2;0;3;1;\"x\";1;1;9,00;", 0},    {"1;1;1;3;1;\"x\";1;abc;9,00;", 0},
      {"1;1;1;3;;\"x\";1;1;9,00;", 0},     {"1;1;1;25;1;\"x\";1;1;9,00;", 0},
      {"1;1;1;100;1;\"x\";1;1;9,00;", 0},  {"1;1;1;13;5;\"x\";1;1;9,00;", 2},
      {"5;1;1;3;1;\"x\";1;1;9,00;", 0},    {"1;1;1;3;1;\"x\";1;1;9,0x;", 0},
      {"1;x;1;3;1;\"x\";1;1;9,00;", 0},    {"", 0},
      {"1;1;1;99;1;\"x\";1;1;9,00;", 0},   {"1;1;1;3;-1;\"x\";1;1;9,00;", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const std::vector<u8> before = Memory();
    EXPECT_EQ(Upload(c.record), c.result);
    EXPECT_TRUE(Memory() == before);
  }
}

// In code mode a PLU record names its PLU by its code: a known code sets the PLU's block, an
// unknown one is not found (2) and changes nothing, not even the index.
TEST_F(ReportUpload, APluIsFoundByItsCode) {
  CodeMode(6);
  const u32 position = Create(4711);
  ASSERT_NE(position, 0u);
  EXPECT_EQ(Upload("1;1;1;4;4711;\"C4711\";2;3;7,50;0;0,00;0,00;0,00;0,00"), 1);
  const TotalBlock b = Reported(4, position);
  EXPECT_EQ(str(b.field[TOT_QUANTITY]), "3");
  EXPECT_EQ(str(b.field[TOT_AMOUNT]), "750");
  const std::vector<u8> before = Memory();
  EXPECT_EQ(Upload("1;1;1;4;999;\"new\";2;3;7,50;0;0,00;0,00;0,00;0,00"), 2);
  EXPECT_TRUE(Memory() == before);
}

// A journal line takes the rest of the record cut or blank-padded to the journal's record size:
// a long one does not reach the slot behind it. Without a text journal it is refused.
TEST_F(ReportUpload, AJournalLineKeepsToItsSlot) {
  constexpr u32 base = 60000, size = 20;
  EXPECT_EQ(Upload("1;1;1;101;no journal"), 0);
  AM_EJournalBase.set(base);
  AM_EJournalSlots.set(5);
  AM_EJournalRecSize.set(size);
  AM_EJournalOptions.set(0);
  std::memset(MemPtr + base, 0, 8 + 5 * size);
  std::memset(MemPtr + base + 8 + size, 0x5A, size);  // the slot behind the first
  EXPECT_EQ(Upload("1;1;1;101;" + std::string(100, 'L')), 1);
  u8 line[size];
  ASSERT_EQ(ReadEJournal(0, line), 1);
  EXPECT_EQ(std::string(line, line + size), std::string(size, 'L'));
  EXPECT_EQ(MemPtr[base + 8 + size], 0x5A);
  EXPECT_EQ(MemPtr[base + 8 + 2 * size - 1], 0x5A);
  EXPECT_EQ(Upload("1;1;1;101;short"), 1);
  ASSERT_EQ(ReadEJournal(1, line), 1);
  EXPECT_EQ(std::string(line, line + size), "short" + std::string(size - 5, ' '));
  AM_EJournalOptions.set(1);  // a binary journal keeps no lines
  EXPECT_EQ(Upload("1;1;1;101;binary"), 0);
}

// Period 0: the X and Z counters and the receipt counter (the second of two numbers).
TEST_F(ReportUpload, CountersAreSet) {
  EXPECT_EQ(Upload("0;0;0;0;4;17;"), 1);
  EXPECT_EQ(Upload("0;0;0;0;5;23;"), 1);
  EXPECT_EQ(Upload("0;0;0;0;6;1;345;"), 1);
  EXPECT_EQ(RWCounter(0, COUNTER_X, 0), 17u);
  EXPECT_EQ(RWCounter(0, COUNTER_Z, 0), 23u);
  EXPECT_EQ(RWCounter(0, COUNTER_RECEIPT, 0), 345u);
  EXPECT_EQ(Upload("0;0;0;0;4;x;"), 0);
  EXPECT_EQ(RWCounter(0, COUNTER_X, 0), 17u);
}

// Records of random fields: every one is answered (0, 1 or 2); one refused or not found
// changes nothing, one stored changes one block at most (a few hundred bytes in one place).
TEST_F(ReportUpload, RandomFieldsWriteNothingOutsideTheBlock) {
  std::mt19937 rng(68);
  const char* pieces[] = {
      "0",   "1",     "2",       "3",  "7",          "8",     "255",
      "256", "65535", "65536",   "-1", "4294967296", "12,50", "1.234,5",
      "x",   "\"",    "\"a;b\"", "",   " ",          "A1",    "99999999999999999",
      ",",   "-",     "4",       "5",  "20",         "13",    "25"};
  const int sections[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 18, 20, 21, 25, 100};
  auto pick = [&](auto& list) {
    return list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(rng)];
  };
  std::vector<u8> before = Memory();
  for (int i = 0; i < 600; ++i) {
    // Mostly well-formed heads, so that many records reach their blocks.
    auto often = [&](const char* usual) {
      return rng() % 2 == 0 ? std::string(usual) : pick(pieces);
    };
    std::string record = std::to_string(rng() % 6) + ";" + often("1") + ";" + often("1") + ";" +
                         std::to_string(pick(sections)) + ";" +
                         often(std::to_string(1 + rng() % 5).c_str()) + ";" + often("\"n\"") + ";";
    const int fields = static_cast<int>(rng() % 10);
    for (int f = 0; f < fields; ++f) record += std::string(pick(pieces)) + ";";
    SCOPED_TRACE(record);
    const int result = Upload(record);
    ASSERT_TRUE(result == 0 || result == 1 || result == 2);
    const std::vector<u8> after = Memory();
    const auto [first, last] = Changed(before, after);
    if (result != 1)
      EXPECT_EQ(last, 0u) << "changed at " << first;
    else
      EXPECT_LE(last - first, 256u) << "from " << first << " to " << last;
    before = after;
  }
}

}  // namespace

namespace {

// An included tax goes to the PC as its net amount and its tax: the upload keeps the gross
// amount again. An add-on tax keeps the amount as sent.
TEST_F(ReportUpload, AnIncludedTaxGetsItsGrossAmountBack) {
  InitTax();
  const struct {
    u16 status;
    const char* amount;
  } cases[] = {{0, "1000"}, {TAX_ADD_ON, "840"}, {TAX_EXEMPT, "840"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    WM_TaxNo.set(1);
    ASSERT_EQ(ReadTax(), 1);
    WM_TaxStatus.set(c.status);
    ASSERT_EQ(WriteTax(), 1);
    EXPECT_EQ(Upload("1;1;1;5;1;\"Tax 1\";1;0;8,40;0;0,00;0,00;1,60;0,00;"), 1);
    EXPECT_EQ(str(Reported(5, 1).field[TOT_AMOUNT]), c.amount);
  }
}

}  // namespace
