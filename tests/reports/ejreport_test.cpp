// The journal report on factory memories: a text journal's lines side by side as the
// receipt's width takes them, the refusals, the reset report and the pending receipt of the
// fiscal service, a journal whose ring holds rubbish, and the record classification.
#include "app/reports/ejreport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/keycodes.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/reports/ejournal.h"
#include "app/reports/reports.h"
#include "tests/support/sale.h"

namespace {

constexpr u32 BASE = 50992;  // behind the last factory file

using Lines = std::vector<std::string>;

void SetRing(u32 slots, u16 size, u8 options = 0) {
  AM_EJournalSlots.set(slots);
  AM_EJournalRecSize.set(size);
  AM_EJournalOptions.set(options);
  AM_EJournalBase.set(BASE);
  std::memset(MemPtr + BASE, 0, EJ_HEADER_SIZE + slots * size);
}
u32 Head() {
  return LoadLe<u32>(MemPtr + BASE + 4);
}
u32 Tail() {
  return LoadLe<u32>(MemPtr + BASE);
}
// The text ticket of lines " <letter>", the last one with the end mark.
void TextTicket(const std::string& letters) {
  for (char c : letters) {
    const char line[3] = {' ', c, 0};
    StoreEJournal(line, 0);
  }
  MarkEJournalEnd();
}
// The entry as typed digits.
void Enter(const std::string& digits) {
  ClearEntry();
  for (char c : digits) KeyToE_Buf(static_cast<u8>(c));
  GetEntry();
}

class JournalReport : public SaleMemories {
 protected:
  // The journal report of `section` at the register in lock `lock`; the printed lines that
  // hold a ticket's letters (those that begin with a blank and a letter).
  Lines Report(int section, u8 lock = LOCK_X) {
    LockPosition.set(lock);
    ErrorNumber.set(0);
    SpooledText();
    PrintEJournal(section);
    Lines out;
    for (const std::string& l : SpooledText())
      if (l.size() >= 2 && l[0] == ' ' && l[1] >= 'a' && l[1] <= 'z') out.push_back(l);
    return out;
  }
};

// On the 42-column receipt the records of a ticket stand side by side, (42 + 1) / (R + 1)
// of them (at most 4), joined by '|'; the end mark prints as a blank. Without an entry the
// newest ticket prints, with an entry that many tickets from the end.
TEST_F(JournalReport, TextRecordsStandSideBySideAsTheReceiptTakesThem) {
  const std::string pad16(15, ' '), pad9(8, ' ');
  struct Case {
    u16 size;
    Lines lines;
  } cases[] = {
      {17, {" c" + pad16 + "| d" + pad16, " e" + pad16}},
      {10, {" c" + pad9 + "| d" + pad9 + "| e"}},
      {42, {" c", " d", " e"}},
      {5, {" c   | d   | e"}},  // 43 / 6 = 7 columns, at most 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    SetRing(40, c.size);
    TextTicket("ab");
    TextTicket("cde");
    Lines got = Report(101);
    EXPECT_EQ(ErrorNumber.get(), 0);
    for (std::string& l : got) l.erase(l.find_last_not_of(' ') + 1);
    Lines want = c.lines;
    for (std::string& l : want) l.erase(l.find_last_not_of(' ') + 1);
    EXPECT_EQ(got, want);
    Enter("2");
    EXPECT_EQ(Report(101).size() > want.size(), true) << "two tickets";
  }
}

// The refusals leave the journal as it was: a section outside 101-104 (or without a
// journal), 103 at the register, 102 with an entry, an entry that is no number or above
// 999,999,999, and a reset report while the fiscal service has a receipt pending.
TEST_F(JournalReport, RefusalsKeepTheJournal) {
  struct Case {
    const char* name;
    int section;
    const char* entry;
    bool pending;
    u16 error;
  } cases[] = {
      {"section 105", 105, "", false, ERR_UNKNOWN_REPORT},
      {"section 103 at the register", 103, "", false, ERR_UNKNOWN_REPORT},
      {"102 with an entry", 102, "1", false, ERR_INVALID_ENTRY},
      {"an entry above 999,999,999", 101, "1000000000", false, ERR_INVALID_ENTRY},
      {"an entry that is no number", 101, "12345678901234567", false, ERR_INVALID_ENTRY},
      {"a reset with a receipt pending", 102, "", true, ERR_TRANS_PENDING},
      {"an entry of 0 with a receipt pending", 101, "0", true, ERR_TRANS_PENDING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRing(20, 17);
    TextTicket("ab");
    if (c.pending) StoreLe<u32>(MemPtr + BASE + 8 + 19 * 17, 1234);
    Enter(c.entry);
    Report(c.section, LOCK_Z);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_EQ(Head(), 2u);
    EXPECT_EQ(Tail(), 0u);
  }
  // Without a journal every section is unknown.
  AM_EJournalSlots.set(0);
  Report(101);
  EXPECT_EQ(ErrorNumber.get(), ERR_UNKNOWN_REPORT);
}

// 102 in lock Z and an entry of 0 in lock Z print the report and empty the journal, and
// clear the pending marker; 104 with an entry of 0 and 102 in lock X keep it.
TEST_F(JournalReport, AResetReportEmptiesTheJournal) {
  struct Case {
    int section;
    const char* entry;
    u8 lock;
    bool emptied;
  } cases[] = {
      {102, "", LOCK_Z, true},
      {101, "0", LOCK_Z, true},
      {104, "0", LOCK_Z, false},
      {102, "", LOCK_X, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.section) + " entry '" + c.entry + "'");
    SetRing(20, 17);
    TextTicket("ab");
    Enter(c.entry);
    Report(c.section, c.lock);
    EXPECT_EQ(ErrorNumber.get(), 0);
    EXPECT_EQ(Head() == 0 && Tail() == 0, c.emptied) << Tail() << " " << Head();
  }
}

// A ring of random records, with a header in range and out of range, text and binary: the
// report walks it and ends, and writes nothing outside the ring's header.
TEST_F(JournalReport, ARingOfRubbishIsWalkedToItsEnd) {
  std::mt19937 random(69);
  for (u8 options : {0, 1}) {
    for (u32 header : {0u, 1u, 2u}) {
      SCOPED_TRACE(std::to_string(options) + " " + std::to_string(header));
      SetRing(60, 19, options);
      for (u32 i = 0; i < 60 * 19; ++i) MemPtr[BASE + 8 + i] = static_cast<u8>(random());
      const u32 tail = header == 0 ? 7 : header == 1 ? 58 : 0xFFFFFF00;
      const u32 head = header == 0 ? 3 : header == 1 ? 12 : 5;
      StoreLe<u32>(MemPtr + BASE, tail);
      StoreLe<u32>(MemPtr + BASE + 4, head);
      const std::vector<u8> before(MemPtr + BASE + 8, MemPtr + BASE + 8 + 60 * 19);
      const std::vector<u8> around_before(MemPtr + BASE - 64, MemPtr + BASE);
      Enter("999");
      Report(101);
      EXPECT_EQ(std::vector<u8>(MemPtr + BASE - 64, MemPtr + BASE), around_before);
      EXPECT_EQ(std::vector<u8>(MemPtr + BASE + 8, MemPtr + BASE + 8 + 60 * 19), before);
      WM_EJPosition.set(EJ_NO_POSITION);
      for (int k = 0; k < 5; ++k) ReadBinJournal(1, 0);
      EXPECT_EQ(std::vector<u8>(MemPtr + BASE + 8, MemPtr + BASE + 8 + 60 * 19), before);
    }
  }
}

// The file base code of record codes, at each boundary.
TEST(JournalRecords, GetFTypeGivesTheFileOfARecord) {
  const struct {
    u16 code, base;
  } cases[] = {
      {10001, 10000}, {10000, 5000}, {5001, 5000}, {4001, 4000}, {3001, 3000}, {2001, 2000},
      {2000, 1500},   {1700, 1700},  {1699, 1500}, {1501, 1500}, {1500, 1300}, {1301, 1300},
      {1201, 1200},   {1101, 1100},  {1001, 1000}, {901, 900},   {801, 800},   {701, 700},
      {700, 600},     {600, 600},    {599, 500},   {501, 500},   {500, 280},   {296, 296},
      {295, 295},     {294, 294},    {293, 280},   {281, 280},   {280, 260},   {261, 260},
      {260, 0},       {68, 68},      {67, 67},     {66, 0},      {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFType(c.code), c.base) << c.code;
}

TEST(JournalRecords, EJCompareComparesBytes) {
  const u8 a[] = "000012", b[] = "000013";
  EXPECT_EQ(EJCompare(a, b, 6), -1);
  EXPECT_EQ(EJCompare(b, a, 6), 1);
  EXPECT_EQ(EJCompare(a, b, 5), 0);
}

// Text fields of the tax-audit export: leading blanks dropped, cut to the width, every ';' a
// blank, then the field's ';'.
TEST(TaxAuditExport, TextFieldsHoldNoSeparator) {
  const struct {
    const char* text;
    int width;
    const char* field;
  } cases[] = {
      {"Apfel;rot", 30, "Apfel rot;"}, {"  Brot", 30, "Brot;"}, {"a;;b", 30, "a  b;"},
      {"abcdef", 3, "abc;"},           {"   a;b;c", 3, "a b;"}, {"", 30, ";"},
  };
  for (const auto& c : cases) {
    WM_ComLength.set(0);
    GdpduStrComBuf(c.text, c.width);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(WM_ComData.ptr()), WM_ComLength.get()),
              c.field)
        << c.text;
  }
}

class TaxAuditFolders : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    // 24 December 2026
    u8 now[TIMEDATE_SIZE] = {0, 30, 10, 24, 12, 0, 0, 0};
    SetTimeDateYear(now, 2026);
    WM_NowTimeDate.load(now);
    LockPosition.set(LOCK_X);
    SD_Error = 0;
  }
  std::string Path(int mode) {
    char text[64] = {};
    return Gdpdu_Path(mode, text, sizeof text) != 0 ? text : "refused";
  }
  std::filesystem::path Card() { return root_ / "/media/card"; }
};

// Kinds 1 and 2 only name the folder and the file; kind 0 (and 5) makes a new folder each
// time: X, X_1 ... X_9, X_a ... X_z; the 37th export of the day and lock is SD_Error 4 with
// nothing made, as is a missing medium.
TEST_F(TaxAuditFolders, EachExportGetsAFolderOfItsOwn) {
  EXPECT_EQ(Path(1), "/gdpdu/261224/X");
  EXPECT_EQ(Path(6), "/gdpdu/261224/X");
  EXPECT_EQ(Path(2), "/E_Journal.csv");
  EXPECT_EQ(Path(0), "refused") << "no medium";
  EXPECT_EQ(SD_Error, 4);
  EXPECT_FALSE(std::filesystem::exists(Card()));

  std::filesystem::create_directories(Card());
  SD_Error = 0;
  EXPECT_EQ(Path(0), "/gdpdu/261224/X/E_Journal.csv");
  EXPECT_EQ(Path(5), "/gdpdu/261224/X_1/E_Journal.csv");
  EXPECT_TRUE(std::filesystem::is_directory(Card() / "gdpdu/261224/X_1"));
  LockPosition.set(LOCK_Z);
  EXPECT_EQ(Path(1), "/gdpdu/261224/Z");
  EXPECT_EQ(Path(0), "/gdpdu/261224/Z/E_Journal.csv");
  LockPosition.set(LOCK_X);
  const std::string suffixes = "23456789abcdefghijklmnopqrstuvwxy";
  for (char c : suffixes)
    std::filesystem::create_directory(Card() / ("gdpdu/261224/X_" + std::string(1, c)));
  EXPECT_EQ(Path(0), "/gdpdu/261224/X_z/E_Journal.csv");
  EXPECT_EQ(SD_Error, 0);
  const auto folders = [&] {
    int n = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(Card() / "gdpdu/261224"))
      ++n;
    return n;
  };
  EXPECT_EQ(folders(), 37);  // X, X_1 .. X_z and Z
  EXPECT_EQ(Path(0), "refused");
  EXPECT_EQ(SD_Error, 4);
  EXPECT_EQ(folders(), 37);
  char small[8] = {};
  EXPECT_EQ(Gdpdu_Path(1, small, sizeof small), 0) << "no room";
}

}  // namespace
