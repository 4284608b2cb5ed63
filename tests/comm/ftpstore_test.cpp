// The FTP store: records per hour, per transaction and per upload, the ring and its header,
// the tender totals of a transaction, and stores whose settings or header bytes cannot be
// trusted.
#include "app/comm/ftpstore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/datetime.h"
#include "app/core/ftprec.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/records.h"
#include "app/engine/tbuffer.h"
#include "app/files/tax.h"
#include "tests/support/bcd_text.h"
#include "tests/support/program.h"
#include "tests/support/sale.h"

namespace {

constexpr u32 BASE = 50992;         // behind the factory files
constexpr u32 USED_ROOM = 0x10000;  // the used data memory raised by this much
// 2026-12-13 00:00:00 in seconds since 2000-01-01 (Python datetime).
constexpr u32 DAY0 = 850435200;
constexpr u32 at(int h, int m, int s = 0) {
  return DAY0 + h * 3600u + m * 60u + s;
}

class FtpStore : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    InitCorr();
    Lay(24, 10, 0);
    FTP_date = 0;
    FTP_count = 0;
  }
  // A store of `count` records of `size` bytes with the layout bits at the factory base.
  void Lay(u16 count, u16 size, u8 layout, u16 taxes = 0, int format = 0) {
    AM_FileBase.set(FILE_FTP_STORE - FIRST_FILE_NUMBER, BASE);
    AM_DataMemSize.set(BASE + USED_ROOM);
    AM_FtpStoreCount.set(count);
    AM_FtpRecSize.set(size);
    AM_FtpTaxMask.set(static_cast<u16>(taxes | layout << 8));
    SetParam(P_FISCAL_TYPE, static_cast<u8>(format));
  }
  void Clock(u32 t) { MakeDate(t, WM_NowTimeDate.ptr()); }
  // A sale's grand-total event of `amount` (smallest unit) at time t.
  u16 Sale(u32 t, const char* amount, int event = 0) {
    Clock(t);
    StoreBcd(WM_SaleTotal, num(amount));
    return UpdateFTP(event);
  }
  // A finished transaction of the tenders (number, amount) at time t: event 2.
  u16 Paid(u32 t, std::vector<std::pair<int, const char*>> tenders, u16 corr = 0) {
    Clock(t);
    WM_TBufCount.set(TBUF_FIRST_ITEM);
    for (auto [n, amount] : tenders) {
      Bcd count = ONE, a = num(amount);
      TBufStore(static_cast<u16>(CODE_TENDER_BASE + n), &count, &a);
    }
    if (corr != 0) TBufStore(static_cast<u16>(CODE_CORR_BASE + corr), &ONE, &ZERO);
    return UpdateFTP(2);
  }
  static u16 U16(u32 offset) {
    DataOffset = offset;
    return ReadDataU16();
  }
  static u32 U32(u32 offset) {
    DataOffset = offset;
    return ReadDataU32();
  }
  static u8 U8(u32 offset) {
    u8 b = 0;
    DataOffset = offset;
    ReadData(&b, 1);
    return b;
  }
  static u32 Rec(u16 n) { return FtpRecordOffset(n); }
  std::vector<u8> Image(u32 from, u32 length) {
    return std::vector<u8>(MemPtr + from, MemPtr + from + length);
  }
};

TEST_F(FtpStore, Format0SumsEachHourInOneRecordStampedAtItsEnd) {
  EXPECT_EQ(Sale(at(10, 15), "100"), 1);
  EXPECT_EQ(Sale(at(10, 59, 30), "250"), 1);
  EXPECT_EQ(Sale(at(11, 0, 30), "40"), 1);
  EXPECT_EQ(Sale(at(11, 20), "15", 1), 1);  // a void takes its amount back
  EXPECT_EQ(U16(BASE + FTP_HEAD), 2);
  EXPECT_EQ(U16(BASE + FTP_TAIL), 0);                // the Z count
  EXPECT_EQ(U32(Rec(1) + FTPREC_TIME), 850474740u);  // 2026-12-13 10:59:00
  EXPECT_EQ(U16(Rec(1) + FTPREC_COUNT), 2);
  EXPECT_EQ(U32(Rec(1) + FTPREC_AMOUNT), 350u);
  EXPECT_EQ(U32(Rec(2) + FTPREC_TIME), 850478340u);  // 11:59:00
  EXPECT_EQ(U16(Rec(2) + FTPREC_COUNT), 2);
  EXPECT_EQ(U32(Rec(2) + FTPREC_AMOUNT), 25u);
}

TEST_F(FtpStore, Format0NegativeHourAndSwappedEventsOfACorrection) {
  Sale(at(9, 5), "300", 1);
  EXPECT_EQ(U16(Rec(1) + FTPREC_COUNT), FTPREC_NEGATIVE | 1);
  EXPECT_EQ(U32(Rec(1) + FTPREC_AMOUNT), 300u);
  WM_ActiveCorr.set(1);  // under a correction a sale's update takes back
  Sale(at(9, 10), "200", 0);
  WM_ActiveCorr.set(0);
  EXPECT_EQ(U16(Rec(1) + FTPREC_COUNT), FTPREC_NEGATIVE | 2);
  EXPECT_EQ(U32(Rec(1) + FTPREC_AMOUNT), 500u);
}

TEST_F(FtpStore, FullFormat0StoreMovesItsLastRecordToTheCurrentHour) {
  Lay(2, 10, 0);
  Sale(at(8, 5), "1");
  Sale(at(9, 5), "2");
  Sale(at(10, 5), "4");
  Sale(at(12, 5), "8");
  EXPECT_EQ(U16(BASE + FTP_HEAD), 2);
  EXPECT_EQ(U32(Rec(1) + FTPREC_AMOUNT), 1u);
  EXPECT_EQ(U32(Rec(2) + FTPREC_TIME), at(12, 59));
  EXPECT_EQ(U32(Rec(2) + FTPREC_AMOUNT), 14u);
  EXPECT_EQ(U16(Rec(2) + FTPREC_COUNT), 3);
}

TEST_F(FtpStore, HourlyRingDropsItsOldestRecord) {
  Lay(3, 10, 0, 0, 4);
  for (int h = 1; h <= 5; ++h) Sale(at(h, 5), "1");
  EXPECT_EQ(U16(BASE + FTP_HEAD), 2);
  EXPECT_EQ(U16(BASE + FTP_TAIL), 3);
  EXPECT_EQ(U32(Rec(3) + FTPREC_TIME), at(3, 59));
  EXPECT_EQ(U32(Rec(2) + FTPREC_TIME), at(5, 59));
}

TEST_F(FtpStore, IgnoredWhileTheTicketDoesNotCount) {
  WM_NoCount.set(1);
  EXPECT_EQ(Sale(at(10, 0), "100"), 0);
  WM_NoCount.set(0);
  WM_UpdateMode.set(1);
  EXPECT_EQ(Sale(at(10, 0), "100"), 0);
  EXPECT_EQ(U16(BASE + FTP_HEAD), 0);
}

// Format 5 with all three groups: one record per transaction with its tenders.
TEST_F(FtpStore, Format5KeepsEachTransactionWithItsTenders) {
  constexpr u8 ALL = FTP_LAYOUT_NUMBERS | FTP_LAYOUT_SECOND | FTP_LAYOUT_TENDERS;
  const u32 size = 10 + 10 + 4 + 11;
  Lay(8, size, ALL, 0, 5);
  RWCounter(1, COUNTER_RECEIPT, 41);
  EXPECT_EQ(Paid(at(10, 1, 5), {{1, "1250"}}), 1);
  EXPECT_EQ(Paid(at(10, 2, 0), {{2, "500"}, {1, "20"}, {3, "7"}, {4, "3"}}), 1);
  // A foreign-currency tender's record holds its home amount already.
  EXPECT_EQ(Paid(at(10, 3, 0), {{1, "880"}}), 1);
  EXPECT_EQ(Paid(at(10, 4, 0), {{1, "-1250"}}), 1);  // a voided transaction
  EXPECT_EQ(U16(BASE + FTP_HEAD), 4);
  struct Row {
    u32 time;
    u16 count;
    u32 amount;
    u8 a, b, c;
    u32 amount_b, amount_c;
  } rows[] = {
      {at(10, 1, 5), 1, 1250, 1, 0, 0, 0, 0},
      {at(10, 2, 0), 1, 500, 2, 1, 4, 20, 10},
      {at(10, 3, 0), 1, 880, 1, 0, 0, 0, 0},
      {at(10, 4, 0), FTPREC_NEGATIVE | 1, 1250, 1, 0, 0, 0, 0},
  };
  const u32 t = FTPREC_HEAD_SIZE + FTPREC_NUMBERS_SIZE + FTPREC_SECOND_SIZE;
  for (u16 n = 1; n <= 4; ++n) {
    const Row& r = rows[n - 1];
    SCOPED_TRACE(n);
    EXPECT_EQ(U32(Rec(n) + FTPREC_TIME), r.time);
    EXPECT_EQ(U16(Rec(n) + FTPREC_COUNT), r.count);
    EXPECT_EQ(U32(Rec(n) + FTPREC_AMOUNT), r.amount);
    EXPECT_EQ(U32(Rec(n) + FTPREC_FIRST_RECEIPT), 41u);
    EXPECT_EQ(U8(Rec(n) + t + FTPREC_TENDER_A), r.a);
    EXPECT_EQ(U8(Rec(n) + t + FTPREC_TENDER_B), r.b);
    EXPECT_EQ(U8(Rec(n) + t + FTPREC_TENDER_C), r.c);
    EXPECT_EQ(U32(Rec(n) + t + FTPREC_AMOUNT_B), r.amount_b);
    EXPECT_EQ(U32(Rec(n) + t + FTPREC_AMOUNT_C), r.amount_c);
  }
}

TEST_F(FtpStore, CancelledTransactionStoresZerosAndNextSaleCorrectionNegates) {
  Lay(8, 10 + 11, FTP_LAYOUT_TENDERS, 0, 5);
  // The factory correction n has the type n - 1: 4 cancels the sale, 5 is the next-sale one.
  Paid(at(10, 0), {{1, "700"}, {2, "300"}}, 4);
  EXPECT_EQ(U16(Rec(1) + FTPREC_COUNT), 1);
  EXPECT_EQ(U32(Rec(1) + FTPREC_AMOUNT), 0u);
  EXPECT_EQ(U32(Rec(1) + FTPREC_HEAD_SIZE + FTPREC_AMOUNT_B), 0u);
  Paid(at(10, 5), {{1, "700"}, {2, "300"}}, 5);
  EXPECT_EQ(U16(Rec(2) + FTPREC_COUNT), FTPREC_NEGATIVE | 1);
  EXPECT_EQ(U32(Rec(2) + FTPREC_AMOUNT), 700u);
  EXPECT_EQ(U32(Rec(2) + FTPREC_HEAD_SIZE + FTPREC_AMOUNT_B), FTPREC_SIGN | 300u);
}

TEST_F(FtpStore, Format11RaisesTheSequenceOnANewDayAndWrapsAfter9999) {
  Lay(48, 20, FTP_LAYOUT_NUMBERS, 0, 11);
  WM_EntryNumber.set(9998);
  EXPECT_EQ(UpdateFTP(14), 9998);
  Paid(at(23, 10), {{1, "100"}});
  EXPECT_EQ(U16(Rec(1) + FTPREC_SEQUENCE), 9999);
  Paid(at(23, 40), {{2, "50"}});
  EXPECT_EQ(U16(BASE + FTP_HEAD), 1);
  Paid(at(24, 0, 30), {{1, "100"}});  // the first sale after midnight
  EXPECT_EQ(U16(BASE + FTP_HEAD), 2);
  EXPECT_EQ(U16(Rec(2) + FTPREC_SEQUENCE), 1);
  EXPECT_EQ(UpdateFTP(13), 1);
  Paid(at(25, 1, 30), {{1, "100"}});  // the next hour of the same day keeps it
  EXPECT_EQ(U16(Rec(3) + FTPREC_SEQUENCE), 1);
  WM_EntryNumber.set(10000);
  EXPECT_EQ(UpdateFTP(14), 0);  // above 9999 counts as 0
}

TEST_F(FtpStore, UploadFormatsCloseTheOpenRecord) {
  Lay(4, 20, FTP_LAYOUT_NUMBERS, 0, 2);
  Clock(at(9, 0));
  EXPECT_EQ(UpdateFTP(10), 0);  // nothing yet
  Sale(at(9, 10), "100");
  Sale(at(9, 20), "100");
  EXPECT_EQ(UpdateFTP(11), 1);
  Clock(at(9, 30));
  EXPECT_EQ(UpdateFTP(10), 1);
  EXPECT_EQ(U32(Rec(1) + FTPREC_TIME), at(9, 30));
  EXPECT_EQ(U16(Rec(1) + FTPREC_SEQUENCE), 1);
  EXPECT_EQ(U16(BASE + FTP_HEAD), 2);
  EXPECT_EQ(UpdateFTP(11), 0);
  EXPECT_EQ(UpdateFTP(10), 0);  // format 2: an open record without sales stays open
  EXPECT_EQ(U16(BASE + FTP_HEAD), 2);
  FTP_date = at(0, 0);
  EXPECT_EQ(UpdateFTP(12), 1);
  FTP_count = 1;
  EXPECT_EQ(UpdateFTP(15), 0);
  Sale(at(10, 0), "5");
  EXPECT_EQ(U32(Rec(2) + FTPREC_TIME), 0u);
  EXPECT_EQ(U32(Rec(2) + FTPREC_AMOUNT), 5u);
}

// A record size below the groups of the layout bits and the tax mask would make each record
// overwrite the next: such a store is refused, and the check says why.
TEST_F(FtpStore, RecordSizeBelowItsGroupsMeansNoStore) {
  const std::vector<u8> before = Image(BASE, 600);
  struct Case {
    u16 size;
    u8 layout;
    u16 taxes;
    bool usable;
  } cases[] = {
      {10, 0, 0, true},
      {9, 0, 0, false},
      {20, FTP_LAYOUT_NUMBERS, 0, true},
      {19, FTP_LAYOUT_NUMBERS, 0, false},
      {24, FTP_LAYOUT_NUMBERS | FTP_LAYOUT_SECOND, 0, true},
      {34, FTP_LAYOUT_NUMBERS | FTP_LAYOUT_SECOND | FTP_LAYOUT_TENDERS, 0, false},
      {14, 0, 0x0001, true},
      {13, 0, 0x0001, false},
  };
  AM_TaxCount.set(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Lay(24, c.size, c.layout, c.taxes);
    EXPECT_EQ(FtpStoreUsable(), c.usable ? 1 : 0);
    if (!c.usable) {
      EXPECT_EQ(Sale(at(10, 0), "100"), 0);
      EXPECT_EQ(Image(BASE, 600), before);
      testing::internal::CaptureStdout();
      EXPECT_GE(CheckRecordFiles(), 1);
      EXPECT_NE(testing::internal::GetCapturedStdout().find("Record file 54 refused"),
                std::string::npos);
    }
  }
  // A capacity past the used data memory is refused too.
  Lay(60000, 10, 0);
  EXPECT_EQ(FtpStoreUsable(), 0);
  EXPECT_EQ(Sale(at(10, 0), "100"), 0);
  EXPECT_EQ(Image(BASE, 600), before);
}

// Head and tail come from the data memory (and from the PC link): values beyond the capacity
// count as an empty store, never as an offset.
TEST_F(FtpStore, HeadOrTailBeyondTheCapacityCountsAsEmpty) {
  Lay(4, 10, 0, 0, 4);
  DataOffset = BASE + FTP_HEAD;
  WriteDataU16(60000);
  WriteDataU16(3);
  const std::vector<u8> behind = Image(Rec(5), 200);
  EXPECT_EQ(Sale(at(10, 0), "100"), 1);
  EXPECT_EQ(U16(BASE + FTP_HEAD), 1);
  EXPECT_EQ(U16(BASE + FTP_TAIL), 1);
  EXPECT_EQ(U32(Rec(1) + FTPREC_AMOUNT), 100u);
  EXPECT_EQ(Image(Rec(5), 200), behind);
}

TEST_F(FtpStore, NoStoreIgnoresEveryEvent) {
  Lay(0, 10, 0);
  for (int event : {0, 1, 2, 10, 11, 13, 14}) EXPECT_EQ(UpdateFTP(event), 0) << event;
  EXPECT_EQ(U16(BASE + FTP_HEAD), 0);
}

}  // namespace

// --- The FTP report ----------------------------------------------------------------------------

namespace {

constexpr u32 JOURNAL = BASE + 0x8000;  // the report journal catches the sent lines

class FtpReport : public FtpStore {
 protected:
  void SetUp() override {
    FtpStore::SetUp();
    AM_RJournalBase.set(JOURNAL);
    AM_RJournalSize.set(8192);
    AM_RJournalUnit.set(1);
  }
  // Runs the report with the mode letter (0: from the keyboard) in lock `lock`; the lines it
  // sent.
  std::vector<std::string> Run(u8 mode, u8 lock = LOCK_X) {
    std::memset(MemPtr + JOURNAL, 0, 8200);
    LockPosition.set(lock);
    WM_ReportMode.set(mode);
    ErrorNumber.set(0);
    FTP_Report();
    WM_ReportMode.set(0);
    std::vector<std::string> lines;
    const char* p = reinterpret_cast<const char*>(MemPtr + JOURNAL + 8);
    const char* end = reinterpret_cast<const char*>(MemPtr + JOURNAL + 8 + U32(JOURNAL + 4));
    for (; p < end; p += std::strlen(p) + 1)
      if (std::strchr(p, '"') == nullptr) lines.emplace_back(p);  // not the report's counters
    return lines;
  }
};

TEST_F(FtpReport, Format0SendsEachHourOfTheDayAndAZRunEmptiesTheStore) {
  Sale(at(10, 15), "100");
  Sale(at(10, 59, 30), "250");
  Sale(at(11, 0, 30), "40");
  const std::vector<u8> store = Image(BASE, 100);
  const std::vector<std::string> lines = Run('M');
  ASSERT_EQ(lines.size(), 24u);  // every hour of the day, the empty ones too
  EXPECT_EQ(lines[0], "FTP_Report|13122026|Z0001|0059|0|0,00|0,00");
  EXPECT_EQ(lines[10], "FTP_Report|13122026|Z0001|1059|2|3,50|0,00");
  EXPECT_EQ(lines[11], "FTP_Report|13122026|Z0001|1159|1|0,40|0,00");
  EXPECT_EQ(Image(BASE, 100), store) << "an X run changes no byte";
  SpooledText();

  Clock(at(12, 0));
  Run(0, LOCK_Z);  // a printed Z
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(U16(BASE + FTP_HEAD), 0);
  EXPECT_EQ(U16(BASE + FTP_TAIL), 1);  // the Z count
  EXPECT_EQ(U32(BASE + FTP_LAST_RUN), at(12, 0));
}

TEST_F(FtpReport, PrintedRecordsShowWhatWasNotSent) {
  Lay(8, 10, 0, 0, 2);
  Sale(at(9, 10), "100");
  Run(0);
  const std::vector<std::string> ticket = SpooledText();
  int not_sent = 0;
  for (const std::string& line : ticket) not_sent += line.find("--NO FTP--") != std::string::npos;
  EXPECT_EQ(not_sent, 1);
}

TEST_F(FtpReport, Format1SendsTheNewest30NewestFirst) {
  Lay(50, 10, 0, 0, 1);
  for (int i = 1; i <= 40; ++i) {
    Sale(at(1, i), std::to_string(i).c_str());
    Clock(at(1, i, 30));
    UpdateFTP(10);  // an upload closes the record
  }
  const std::vector<std::string> lines = Run('M');
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[0], "FTP_Report,2000-01-01T00:00:00,0.00");  // the open one, no time yet
  EXPECT_EQ(lines[1], "FTP_Report,2026-12-13T01:40:30,0.40");
  EXPECT_EQ(lines[29], "FTP_Report,2026-12-13T01:12:30,0.12");
}

TEST_F(FtpReport, Format8WritesTheAmountInFixedDigits) {
  Lay(8, 10, 0, 0, 8);
  Sale(at(9, 10), "1234");
  Clock(at(9, 20));
  UpdateFTP(10);
  Sale(at(9, 30), "1234", 1);
  const std::vector<std::string> lines = Run('M');
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "DFTP_Rep2026121300000012.34");
  EXPECT_EQ(lines[1], "DFTP_Rep20000101-0000012.34");  // still open: no time yet
}

// Format 7: the day in two lines of 24 hourly amounts, the second signed with the MD5 of both
// (checked with Python's hashlib).
TEST_F(FtpReport, Format7SendsTheDayInTwoSignedLines) {
  Lay(48, 14, FTP_LAYOUT_SECOND, 0, 7);
  StoreBcd(WM_SaleAmount4, num("30"));
  Sale(at(9, 10), "1234");
  StoreBcd(WM_SaleAmount4, ZERO);
  Sale(at(13, 10), "500");
  Clock(at(20, 0));
  const std::vector<std::string> lines = Run('M');
  ASSERT_EQ(lines.size(), 2u);
  std::string hours1, hours2;
  for (int h = 0; h < 24; ++h) {
    hours1 += h == 9 ? "12.04," : h == 13 ? "5.00," : "0.00,";
    hours2 += h == 9 ? "12.34," : h == 13 ? "5.00," : "0.00,";
  }
  EXPECT_EQ(lines[0], "D,FTP_Report,20261213," + hours1 + "17.04,");
  ASSERT_EQ(lines[1].size(), hours2.size() + 6 + 32);
  const std::string signed_part = lines[1].substr(0, lines[1].size() - 32);
  EXPECT_EQ(signed_part, hours2 + "17.34,");
  int status = 0;
  const std::string md5 = RunTool({"/usr/bin/python3", "-c",
                                   "import hashlib,sys; print(hashlib.md5(sys.argv[1].encode())"
                                   ".hexdigest())",
                                   lines[0] + signed_part},
                                  status);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 32), md5.substr(0, 32));
}

// The market-research article record: always 98 characters, the quantity to three decimals
// rounded half up (as Python's decimal ROUND_HALF_UP gives them).
TEST_F(FtpReport, ArticleRecordHasItsFixedWidth) {
  struct Case {
    const char* templ;
    const char* qty;
    const char* shown;
  } cases[] = {{"AB", "1.2345", "1.235"},
               {"LONGTEMPLATE.x", "2", "2.000"},
               {"AB", "0.0005", "0.001"},
               {"AB", "-3.4564", "-3.456"}};
  MakeDate(at(10, 0), WM_NowTimeDate.ptr());  // a Sunday of ISO week 50
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qty);
    std::strcpy(reinterpret_cast<char*>(TmRecord(TextKind::Message, MSG_FTP_TEMPLATE)), c.templ);
    WM_PluNo.set(42);
    std::memset(WM_PluName.ptr(), 0, WM_PluName.size);
    std::strcpy(reinterpret_cast<char*>(WM_PluName.ptr()), "Milk");
    WM_PluDept.set(3);
    WM_PluPrice.set(0, 199);
    WM_SaleRegs.set(1, num(c.qty));
    WM_SaleRegs.set(2, num("1234"));
    FTP_ACNielsen();
    const std::string rec(reinterpret_cast<const char*>(WM_ComData.ptr()), WM_ComLength.get());
    ASSERT_EQ(rec.size(), 98u);
    EXPECT_EQ(rec.substr(0, 7), (std::string(c.templ) + "       ").substr(0, 7));
    EXPECT_EQ(rec.substr(7, 6), "202650");
    EXPECT_EQ(rec.substr(13, 13), "0000000000042");
    EXPECT_EQ(rec.substr(26, 30), "Milk" + std::string(26, ' '));
    EXPECT_EQ(rec.substr(56, 6), "000003");
    EXPECT_EQ(rec.substr(62, 15), std::string(10, ' ') + "12.34");
    EXPECT_EQ(rec.substr(77, 12), std::string(12 - std::strlen(c.shown), ' ') + c.shown);
    EXPECT_EQ(rec.substr(89, 9), "     1.99");
  }
}

// One fixed store for the line formats below: every group of the layout bits, taxes 1 and 2
// kept, the file sequence 8. Record 1 (10:59, sent): two events, 11.00 on tender 1, 5.50 on
// tender 2, 0.60 on tender 3, second amount 0.30, tax 1 1.55, tax 2 0.50, sequence 7, receipts
// 41 to 43. Record 2 (11:59, not sent): one event of -4.00, tax 1 -0.36, sequence 8, receipt
// 44. Tax 1 is included at 10 %, tax 2 an add-on tax.
class FtpReportLines : public FtpReport {
 protected:
  void SetUp() override {
    FtpReport::SetUp();
    AM_TaxCount.set(2);
    SetTax(1, TAX_ON_TOTAL, 1000);
    SetTax(2, TAX_ADD_ON, 500);
  }
  static void SetTax(u8 n, u16 status, u32 rate) {
    WM_TaxNo.set(n);
    ASSERT_EQ(ReadTax(), 1);
    WM_TaxStatus.set(status);
    WM_TaxRate.set(rate);
    ASSERT_EQ(WriteTax(), 1);
  }
  void Fill(int format, u16 taxes) {
    Lay(8, 20 + 4 + 11 + 8, FTP_LAYOUT_NUMBERS | FTP_LAYOUT_SECOND | FTP_LAYOUT_TENDERS, taxes,
        format);
    FtpWriteHead({2, 1, 0, 8});
    struct Record {
      u32 time;
      u16 count;
      u32 amount, second;
      u16 sequence;
      u32 first, last;
      u32 b, c;
      u32 tax1, tax2;
    } records[] = {
        {at(10, 59), FTPREC_SENT | 2, 1100, 30, 7, 41, 43, 550, 60, 155, 50},
        {at(11, 59), FTPREC_NEGATIVE | 1, 400, 0, 8, 44, 44, 0, 0, FTPREC_SIGN | 36, 0},
    };
    for (u16 n = 1; n <= 2; ++n) {
      const Record& r = records[n - 1];
      const u32 rec = Rec(n);
      FtpWriteU32(rec + FTPREC_TIME, r.time);
      FtpWriteU16(rec + FTPREC_COUNT, r.count);
      FtpWriteU32(rec + FTPREC_AMOUNT, r.amount);
      FtpWriteU16(rec + FTPREC_SEQUENCE, r.sequence);
      FtpWriteU32(rec + FTPREC_FIRST_RECEIPT, r.first);
      FtpWriteU32(rec + FTPREC_LAST_RECEIPT, r.last);
      FtpWriteU32(rec + FtpSecondAt(), r.second);
      const u32 t = rec + FtpTendersAt();
      FtpWriteU8(t + FTPREC_TENDER_A, 1);
      FtpWriteU32(t + FTPREC_AMOUNT_B, r.b);
      FtpWriteU8(t + FTPREC_TENDER_B, r.b != 0 ? 2 : 0);
      FtpWriteU32(t + FTPREC_AMOUNT_C, r.c);
      FtpWriteU8(t + FTPREC_TENDER_C, r.c != 0 ? 3 : 0);
      if (FtpTaxKept(1)) FtpWriteU32(rec + FtpTaxAt(1), r.tax1);
      if (FtpTaxKept(2)) FtpWriteU32(rec + FtpTaxAt(2), r.tax2);
    }
  }
};

// The data line of each format from the fixed store, sent in an X run (checked by eye against
// the register's format table). Hourly formats send the day's 24 slots: the table gives the
// slots 0, 10 and 11; format 10 sends a slot without events only as its first line.
TEST_F(FtpReportLines, EachFormatWritesItsLine) {
  struct Case {
    int format;
    u16 taxes;
    bool included;  // tax 1 of the included kind
    std::size_t count;
    std::vector<std::string> lines;  // in order; hourly formats: slots 0, 10 and 11
  } cases[] = {
      {2, 3, true, 2,
       {"FTP_Report|1203|20261213|07|41|43|10.20|1.55|0.50|-0.30|10.50",
        "FTP_Report|1203|20261213|08|44|44|-4.00|-0.36|||-4.00"}},
      {3, 3, true, 2,
       {"eport|13122026|Z0007|0000|2|8,95|2,05|-0,30|0",
        "eport|13122026|Z0008|0000|1|-3,64|-0,36|0,00|0"}},
      {4, 3, true, 24,
       {"FTP_Report|13122026|0009|0059|0|0,00|0,00|0,00|0",
        "FTP_Report|13122026|0007|1059|2|8,95|2,05|-0,30|0",
        "FTP_Report|13122026|0008|1159|1|-3,64|-0,36|0,00|0"}},
      {6, 3, true, 2,
       {"FTP_Report|13122026|Z0007|0000|2|8,95|2,05|-0,30|0",
        "FTP_Report|13122026|Z0008|0000|1|-3,64|-0,36|0,00|0"}},
      {9, 3, true, 2, {"11.00|8.95|2.05|2|13-12-2026", "-4.00|-3.64|-0.36|1|13-12-2026"}},
      {10, 3, true, 3,
       {"FTP_Report|20261213|00|0|0.00|0.00", "FTP_Report|20261213|10|2|11.00|2.05",
        "FTP_Report|20261213|11|1|-4.00|-0.36"}},
      // Format 11: the tenders less the included tax; kept or computed from the rate, the
      // included tax is the same; without an included kind the tenders stay whole.
      {11, 3, true, 24,
       {"FTP_Report|    9|13122026|00|0|0.00|0.00|0.00|0.00|0|0.00|0.00|0|0|0|0|0.00|Y",
        "FTP_Report|    7|13122026|10|2|15.55|1.55|-0.30|0.00|0|10.00|5.00|0|0|0|0|0.55|Y",
        "FTP_Report|    8|13122026|11|1|-3.64|-0.36|0.00|0.00|0|-3.64|0.00|0|0|0|0|0.00|Y"}},
      {11, 0, true, 24,
       {"FTP_Report|    9|13122026|00|0|0.00|0.00|0.00|0.00|0|0.00|0.00|0|0|0|0|0.00|Y",
        "FTP_Report|    7|13122026|10|2|15.55|1.55|-0.30|0.00|0|10.00|5.00|0|0|0|0|0.55|Y",
        "FTP_Report|    8|13122026|11|1|-3.64|-0.36|0.00|0.00|0|-3.64|0.00|0|0|0|0|0.00|Y"}},
      {11, 3, false, 24,
       {"FTP_Report|    9|13122026|00|0|0.00|0.00|0.00|0.00|0|0.00|0.00|0|0|0|0|0.00|N",
        "FTP_Report|    7|13122026|10|2|17.10|0.00|-0.30|1.55|0|11.00|5.50|0|0|0|0|0.60|N",
        "FTP_Report|    8|13122026|11|1|-4.00|0.00|0.00|-0.36|0|-4.00|0.00|0|0|0|0|0.00|N"}},
  };
  SetParam(P_STORE, 12);
  SetParam(P_REGISTER, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " taxes " << c.taxes);
    Clock(at(20, 0));  // the report's ticket reads the clock again
    SetTax(1, c.included ? TAX_ON_TOTAL : 0, 1000);
    Fill(c.format, c.taxes);
    const std::vector<u8> store = Image(BASE, 10 + 2 * 43);
    const std::vector<std::string> lines = Run('M');
    EXPECT_EQ(ErrorNumber.get(), 0);
    ASSERT_EQ(lines.size(), c.count) << testing::PrintToString(lines);
    const std::vector<std::string> shown =
        c.count == 24 ? std::vector<std::string>{lines[0], lines[10], lines[11]} : lines;
    EXPECT_EQ(shown, c.lines);
    EXPECT_EQ(Image(BASE, 10 + 2 * 43), store) << "an X run changes no byte";
    SpooledText();
  }
}

// Format 11 printed from the keyboard shows today's records, or those of the day entered
// with the multiply key (DDMMYY); a date that does not exist is refused.
TEST_F(FtpReportLines, Format11PrintsTheDayEntered) {
  Fill(11, 3);
  const auto printed = [&](u32 now, const char* entered) {
    Clock(now);
    WM_MultiplyCount.set(entered != nullptr ? 1 : 0);
    if (entered != nullptr) StoreBcd(WM_ItemQtyBcd, num(entered));
    Run(0);
    std::vector<std::string> times;
    for (const std::string& line : SpooledText())
      if (line.find("Time ") != std::string::npos) times.push_back(line);
    return times;
  };
  EXPECT_EQ(printed(at(20, 0), nullptr).size(), 2u);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_TRUE(printed(at(24 + 20, 0), nullptr).empty()) << "the next day has no records";
  EXPECT_EQ(printed(at(24 + 20, 0), "131226").size(), 2u);
  EXPECT_EQ(WM_MultiplyCount.get(), 0);
  EXPECT_EQ(FTP_date, 0u) << "the upload's day is left as it was";
  EXPECT_TRUE(printed(at(20, 0), "121226").empty());
  for (const char* bad : {"311126", "320126", "130026", "1312261"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(printed(at(20, 0), bad).empty());
    EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_DATE);
  }
}

TEST_F(FtpReport, NoStoreIsAnUnknownReport) {
  Lay(0, 10, 0);
  EXPECT_TRUE(Run('M').empty());
  EXPECT_EQ(ErrorNumber.get(), ERR_UNKNOWN_REPORT);
  Lay(24, 9, 0);  // records too small for their groups
  EXPECT_TRUE(Run('M').empty());
  EXPECT_EQ(ErrorNumber.get(), ERR_UNKNOWN_REPORT);
}

}  // namespace
