// The journal report on factory memories: a text journal's lines side by side as the
// receipt's width takes them, the refusals, the reset report and the pending receipt of the
// fiscal service, a journal whose ring holds rubbish, and the record classification; the text
// journal's browser and its search by receipt number; a cancelled ticket read back.
#include "app/reports/ejreport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/keycodes.h"
#include "app/core/memory.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/engine/correction.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/output/crt.h"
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
// A text ticket of lines " <letter>" whose last line is the number line's journal record of
// receipt `number` by `clerk` (records of 23 bytes take it whole).
void NumberedTicket(const std::string& letters, u32 number, u16 clerk) {
  for (char c : letters) {
    const char line[3] = {' ', c, 0};
    StoreEJournal(line, 0);
  }
  char rec[32];
  std::snprintf(rec, sizeof rec, "00 %08u %05u 00000", number, clerk);
  StoreEJournal(rec, 0);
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

// Three numbered tickets: receipt 3 by clerk 1 (records 0-1), receipt 5 by clerk 2 (2-4),
// receipt 9 by clerk 1 (5-6).
void ThreeNumberedTickets() {
  SetRing(40, 23);
  NumberedTicket("a", 3, 1);
  NumberedTicket("bc", 5, 2);
  NumberedTicket("d", 9, 1);
}

// The search finds the first ticket whose receipt number is at least the number, within
// its limit of records; none gives the record count.
TEST_F(JournalReport, TheTextSearchFindsTheFirstTicketFromANumber) {
  ThreeNumberedTickets();
  struct Case {
    u32 number, limit, found;
  } cases[] = {{0, 99, 0},  {3, 99, 0},         {4, 99, 2}, {5, 99, 2}, {6, 99, 5}, {9, 99, 5},
               {10, 99, 7}, {100000000, 99, 7}, {9, 4, 7},  {5, 5, 2},  {5, 4, 7}};
  for (const Case& c : cases)
    EXPECT_EQ(FindTicket(c.number, c.limit), c.found) << c.number << " " << c.limit;
}

// The receipt number and the clerk of a number line's record, also of another register's
// ticket ("*" before its number); lines of other kinds and short records hold none.
TEST_F(JournalReport, NumberLinesGiveTheirReceiptAndClerk) {
  SetRing(40, 23);
  struct Case {
    const char* line;
    const char* receipt;
    const char* clerk;
  } cases[] = {
      {""
       "0 00000042 00007 00000",
       "00000042", "00007"},
      {""
       "17 00000042 00007 0000",
       "00000042", "00007"},
      {"1 Dept   1         2,00", nullptr, nullptr},
      {""
       "0 0000004x 00007 00000",
       nullptr, "00007"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    u8 rec[23];
    std::memset(rec, ' ', sizeof rec);
    std::memcpy(rec, c.line, std::min<std::size_t>(std::strlen(c.line), sizeof rec));
    for (auto [field, want, n] :
         {std::tuple{EJ_TEXT_RECEIPT, c.receipt, 8}, std::tuple{EJ_TEXT_CLERK, c.clerk, 5}}) {
      const u8* got = EJournalTextDigits(rec, field);
      if (want == nullptr)
        EXPECT_EQ(got, nullptr);
      else
        EXPECT_EQ(got == nullptr ? ""
                                 : std::string(reinterpret_cast<const char*>(got),
                                               static_cast<std::size_t>(n)),
                  want);
    }
  }
  AM_EJournalRecSize.set(14);
  u8 short_rec[23] =
      ""
      "0 00000042 00007";
  EXPECT_NE(EJournalTextDigits(short_rec, EJ_TEXT_RECEIPT), nullptr);
  EXPECT_EQ(EJournalTextDigits(short_rec, EJ_TEXT_CLERK), nullptr);
}

// Report 104 of a text journal keeps the tickets whose number line names the signed-on clerk.
TEST_F(JournalReport, TheClerksTextReportKeepsTheClerksTickets) {
  ThreeNumberedTickets();
  WM_ClerkNo.set(2);
  Enter("9");
  EXPECT_EQ(Report(104), (Lines{" b", " c"}));
  WM_ClerkNo.set(1);
  Enter("9");
  EXPECT_EQ(Report(104), (Lines{" a", " d"}));
}

// The text browser in lock R: the cursor key opens it with the newest lines at the bottom;
// an entered receipt number moves the top to that ticket; the subtotal key prints the ticket
// under the cursor between two journal-copy messages, its end line from behind the end mark;
// the line key moves the window at its edge; the page keys move it by its rows; another key
// closes it and is not taken. In lock X, or with an empty journal, no key is taken.
TEST_F(JournalReport, TheTextBrowserMovesAndPrintsTheTicketUnderTheCursor) {
  // The window's rows as the terminal model gives them; a first ticket of 2 n lines (receipt
  // 1) in front of the three numbered ones, which start at s.
  CrtClear(0);
  const u32 n = static_cast<u32>(V_Crt_Lines);
  ASSERT_GE(n, 3u);
  SetRing(100, 23);
  NumberedTicket(std::string(2 * n, 'x'), 1, 1);
  NumberedTicket("a", 3, 1);
  NumberedTicket("bc", 5, 2);
  NumberedTicket("d", 9, 1);
  const u32 s0 = 2 * n + 1, total = s0 + 7;
  ASSERT_EQ(EJournalCount(), total);
  WM_TransState.set(0);
  AM_ClerkCount.set(0);
  std::string copy(TmMessage(MSG_JOURNAL_COPY));
  copy.erase(copy.find_last_not_of(' ') + 1);
  ASSERT_FALSE(copy.empty());
  LockPosition.set(LOCK_X);
  EXPECT_EQ(DisplayEJournal(CODE_UP), 0);
  LockPosition.set(LOCK_R);
  const u32 far = std::min(s0 + 1 + n, total - 1);
  struct Step {
    const char* entry;
    u16 key;
    u32 top, cursor;
    Lines printed;
  } steps[] = {
      {"", CODE_UP, total - n, n - 1, {}},
      {"", CODE_UP, total - n, n - 2, {}},
      {"5", CODE_UP, s0 + 2, 0, {}},
      {"", CODE_SUBTOTAL, s0 + 2, 0, {copy, " b", " c", "0 00000005 00002 00000", copy}},
      {"", CODE_UP, s0 + 1, 0, {}},
      {"", CODE_NTX_SUBTOTAL, s0 + 1, 0, {copy, " a", "0 00000003 00001 00000", copy}},
      {"", CODE_DOWN, s0 + 1, 1, {}},
      {"", CODE_PAGE_UP, s0 + 1 - n, 1, {}},
      {"", CODE_PAGE_DOWN, s0 + 1, 1, {}},
      {"", CODE_PAGE_DOWN, far, std::min(1u, total - 1 - far), {}},
      {"9", CODE_DOWN, s0 + 5, 0, {}},
      {"", CODE_DOWN, s0 + 5, 1, {}},
      {"", CODE_DOWN, s0 + 5, 1, {}},
      {"", CODE_SUBTOTAL, s0 + 5, 1, {copy, " d", "0 00000009 00001 00000", copy}},
      {"0", CODE_PAGE_UP, 0, 0, {}},
      {"", CODE_PAGE_UP, 0, 0, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.entry) + " " + std::to_string(s.key));
    ErrorNumber.set(0);
    ClearEntry();
    for (const char* c = s.entry; *c != 0; ++c) KeyToE_Buf(static_cast<u8>(*c));
    SpooledText();
    EXPECT_EQ(DisplayEJournal(s.key), 1);
    EXPECT_EQ(ErrorNumber.get(), 0);
    EXPECT_EQ(WM_CrtMode.get(), CRT_TEXT_JOURNAL);
    EXPECT_EQ(WM_EJPosition.get(), s.top);
    EXPECT_EQ(WM_CrtCursor.get(), s.cursor);
    EXPECT_EQ(SpooledText(), s.printed);
  }
  EXPECT_EQ(DisplayEJournal(CODE_DEPT_BASE + 1), 0);
  EXPECT_EQ(WM_CrtMode.get(), CRT_SALE);
  EXPECT_EQ(WM_EJPosition.get(), EJ_NO_POSITION);
  EXPECT_EQ(DisplayEJournal(CODE_SUBTOTAL), 0) << "the print key prints only while it shows";
  SetRing(40, 23);
  EXPECT_EQ(DisplayEJournal(CODE_UP), 0);
}

// A ticket read back that holds the record of a correction of the next-sale type
// (correction 5 here) brings that correction back in force; a refund's record (correction
// 3) and other records do not.
TEST_F(JournalReport, ACancelledTicketReadBackBringsItsCorrectionBack) {
  struct Case {
    u16 code;
    u8 active;
  } cases[] = {{CODE_CORR_BASE + 5, 5}, {CODE_CORR_BASE + 3, 0}, {CODE_DEPT_BASE + 1, 0}};
  for (auto [number, type] : {std::pair<u8, u8>{5, CORR_NEXT_SALE}, {3, CORR_REFUND}}) {
    WM_CorrNo.set(number);
    ASSERT_EQ(ReadCorr(), 1);
    WM_CorrType.set(type);
    ASSERT_EQ(WriteCorr(), 1);
  }
  WM_CorrNo.set(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    WM_TBufCount.set(3);
    WM_ActiveCorr.set(0);
    ASSERT_EQ(TBufStore(c.code, &ONE, &ONE), 1);
    CheckCancel();
    EXPECT_EQ(WM_ActiveCorr.get(), c.active);
  }
  WM_ActiveCorr.set(0);
}

// A binary ticket of one department item whose guest-check record carries invoice word
// `invoice`, receipt 1.
void BinaryTicket(u16 invoice) {
  u8 rec[TREC_SIZE] = {};
  TRecSetCode(rec, CODE_DEPT_BASE + 1);
  RW_BJournal(0, 0, rec);
  std::memset(rec, 0, sizeof rec);
  TRecSetCode(rec, TREC_DATE);
  RW_BJournal(0, 0, rec);
  std::memset(rec, 0, sizeof rec);
  TRecSetCode(rec, 2);
  StoreLe<u16>(rec + 5, 1);
  StoreLe<u16>(rec + 9, invoice);
  RW_BJournal(0, 0, rec);
  std::memset(rec, 0, sizeof rec);
  TRecSetCode(rec, TREC_HEADER);
  TRec_HeadNumberLow.set(rec, 1);
  RW_BJournal(0, 0, rec);
}

// The browser's copy of a check's ticket with an invoice word gets the closing mark 2 (a
// record 253) when endorsements are set up; without them, or without an invoice word (0 or
// 0xFFFF), the ticket is printed as it was stored. A second copy adds no second mark.
TEST_F(JournalReport, ACopyOfAnInvoicedCheckCarriesTheClosingMark) {
  struct Case {
    u16 endorsements, invoice;
    bool marked;
  } cases[] = {{1, 7, true}, {0, 7, false}, {1, 0xFFFF, false}, {1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.endorsements) + " " + std::to_string(c.invoice));
    SetRing(40, TREC_SIZE, 1);
    BinaryTicket(c.invoice);
    AM_EndorseCount.set(c.endorsements);
    AM_ClerkCount.set(0);
    LockPosition.set(LOCK_R);
    WM_TransState.set(0);
    WM_EJPosition.set(EJ_NO_POSITION);
    ErrorNumber.set(0);
    ASSERT_EQ(DisplayEJournal(CODE_UP), 1);
    ASSERT_EQ(WM_BillCounter.get(), c.invoice);
    for (int copy = 0; copy < 2; ++copy) {
      ASSERT_EQ(DisplayEJournal(CODE_SUBTOTAL), 1);
      int marks = 0;
      for (int i = 3; i < TBufCount(); ++i)
        if (TRecCode(TBufRecord(i)) == TREC_CLOSING_MARK) {
          ++marks;
          EXPECT_EQ(TRec_Tag.get(TBufRecord(i)), 2);
        }
      EXPECT_EQ(marks, c.marked ? 1 : 0);
    }
    EXPECT_EQ(ErrorNumber.get(), 0);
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

// With a card folder set (option 499, caption 121) the export's folders lie inside it.
TEST_F(TaxAuditFolders, TheExportLiesInTheCardFolder) {
  SetOption(OPT_CARD_FOLDER, true);
  u8* caption = TmRecord(TextKind::Caption, 121);
  ASSERT_NE(caption, nullptr);
  std::memcpy(caption, "SHOP1   ", 8);
  std::filesystem::create_directories(Card());
  EXPECT_EQ(Path(1), "/SHOP1/gdpdu/261224/X");
  EXPECT_EQ(Path(0), "/SHOP1/gdpdu/261224/X/E_Journal.csv");
  EXPECT_TRUE(std::filesystem::is_directory(Card() / "SHOP1/gdpdu/261224/X"));
  SetOption(OPT_CARD_FOLDER, false);
}

// On a medium reached through its own folder calls (the journal module) the levels that are
// missing are made from the top down; a level the medium refuses ends the export with 0.
TEST_F(TaxAuditFolders, AMediumsOwnFoldersAreMadeLevelByLevel) {
  const struct {
    std::vector<std::string> there;
    std::string refused;
    std::string path;
    std::vector<std::string> made;
  } cases[] = {
      {{}, "", "/gdpdu/261224/X/E_Journal.csv", {"/gdpdu", "/gdpdu/261224", "/gdpdu/261224/X"}},
      {{"/gdpdu", "/gdpdu/261224", "/gdpdu/261224/X"}, "", "/gdpdu/261224/X_1/E_Journal.csv",
       {"/gdpdu/261224/X_1"}},
      {{"/gdpdu"}, "/gdpdu/261224", "refused", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> there = c.there, made;
    const GdpduFolders medium{
        [&](const std::string& f) { return std::find(there.begin(), there.end(), f) != there.end(); },
        [&](const std::string& f) {
          if (f == c.refused) return false;
          there.push_back(f);
          made.push_back(f);
          return true;
        }};
    char text[64] = {};
    EXPECT_EQ(Gdpdu_NewFolder(medium, text, sizeof text) != 0 ? text : "refused", c.path);
    EXPECT_EQ(made, c.made);
  }
}

}  // namespace
