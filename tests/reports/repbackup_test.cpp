// The backup periods on the factory total-sales record in two-period mode: what two Zs of
// period 1 leave in periods 3 and 4, the information blocks of the Zs, and a drawer Z that
// carries the declared cash over as the next start amount.
#include "app/reports/repbackup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/defaults.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/files/clerk.h"
#include "app/files/drawer.h"
#include "app/output/print.h"
#include "app/reports/sreport.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/sale.h"

namespace {

using Lines = std::vector<std::string>;

// The total-sales record moved behind the used data memory, so that the information
// blocks of the user reports have their room behind the counters (the factory image puts
// the record right there). Its totals: period 1 710 bytes, period 2 1013, period 3 532 (38
// plain first), period 4 38 plain first.
constexpr u32 TOTSAL_BASE = 51008, TOTSAL_SIZE = 2870, TOTSAL_TOTALS = TOTSAL_BASE + 18;
constexpr u32 P1 = TOTSAL_TOTALS, P2 = P1 + 710, P3 = P2 + 1013, P4 = P3 + 532;
constexpr u32 INFO = 5 * 4;  // user report 1: behind the five counters

struct Figures {
  std::string counter, quantity, amount;
  bool active;
};
bool operator==(const Figures& a, const Figures& b) {
  return a.counter == b.counter && a.quantity == b.quantity && a.amount == b.amount &&
         a.active == b.active;
}
void PrintTo(const Figures& f, std::ostream* os) {
  *os << (f.active ? "" : "inactive ") << f.counter << "/" << f.quantity << "/" << f.amount;
}

Figures At(u32 at, int period) {
  bool active = false;
  const TotalBlock b = TotalBlockAt(at, period, 0xFF, &active);
  Bcd c = b.field[TOT_COUNTER];
  c.b[0] = static_cast<u8>(c.b[0] & ~TOTAL_COUNTED);
  return {str(c), str(b.field[TOT_QUANTITY]), str(b.field[TOT_AMOUNT]), active};
}

class Backup : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    WithStaffFiles();
    AM_FileBase.set(0, TOTSAL_BASE);
    AM_DataMemSize.set(TOTSAL_BASE + TOTSAL_SIZE);
    InitTotSal();
    AM_NumFormat.set(static_cast<u8>(AM_NumFormat.get() | NUMFORMAT_TWO_PERIODS));
    WM_ReportNo.set(1);
  }

  // A sale of quantity q and amount a booked into the total sales (periods 1 and 2), its
  // counted marks cleared as the end of a sale does.
  void Sale(const char* q, const char* a) {
    WM_SaleRegs.fill(0);
    StoreBcd(WM_ItemReg0, num("1"));
    StoreBcd(WM_ItemReg1, num(q));
    StoreBcd(WM_ItemAmount, num(a));
    WM_BalUpdate.set(POST_ADD);
    ASSERT_EQ(AddTotalSales(), 2);
    WM_BalUpdate.set(POST_MARK);
    AddTotalSales();
    WM_BalUpdate.set(POST_ADD);
  }

  // The Z of a user report's link on the total sales, as a section runs it: the block is
  // printed (it lies in the sale registers), cleared, and its backup follows.
  void ZOfPeriod1() {
    WM_RepSelect.fill(0);
    WM_RepSection.set(1);
    WM_RepFlags.set(REP_Z);
    ASSERT_EQ(SetupSectionReport(0), 1);
    bool active = false;
    const TotalBlock b = TotalBlockAt(P1, 0, 0xFF, &active);
    for (int i = 0; i < TOTAL_FIELDS; ++i) WM_SaleRegs.set(static_cast<std::size_t>(i), b.field[i]);
    if (active) {
      const u8 inactive = 0;
      DataOffset = P1;
      WriteData(&inactive, 1);
    }
    EXPECT_EQ(BackupTotal(active ? 1 : 0), 1);
  }
};

TEST_F(Backup, TwoZsOfPeriod1KeepTheLastInPeriod3AndTheOneBeforeInPeriod4) {
  Sale("1", "100");
  ZOfPeriod1();
  Sale("2", "250");
  ZOfPeriod1();
  EXPECT_EQ(At(P1, 0), (Figures{"0", "0", "0", false}));
  EXPECT_EQ(At(P2, 1), (Figures{"2", "3", "350", true})) << "sales post into period 2";
  EXPECT_EQ(At(P3, 2), (Figures{"1", "2", "250", true}));
  EXPECT_EQ(At(P4, 3), (Figures{"1", "1", "100", true}));

  // A day without sales: period 3 is cleared, its figures go on into period 4, whose
  // counter adds up.
  ZOfPeriod1();
  EXPECT_EQ(At(P3, 2), (Figures{"0", "0", "0", false}));
  EXPECT_EQ(At(P4, 3), (Figures{"2", "3", "350", true}));
}

TEST_F(Backup, OnlyAUserReportsZOfPeriod1MovesTheBlocks) {
  Sale("1", "100");
  ZOfPeriod1();
  const Figures p3 = At(P3, 2);
  struct Case {
    u16 flags;
    u8 period;
    u8 num_format;
  } cases[] = {
      {REP_Z | REP_SYSTEM, 0, NUMFORMAT_TWO_PERIODS},
      {REP_Z, 1, NUMFORMAT_TWO_PERIODS},
      {REP_Z, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    AM_NumFormat.set(c.num_format);
    WM_RepSelect.fill(0);
    WM_RepSection.set(1);
    WM_RepFlags.set(c.flags);
    WM_RepPeriod.set(c.period);
    WM_RepRecord.set(1);
    EXPECT_EQ(BackupTotal(0), 0);
    EXPECT_EQ(At(P3, 2), p3);
  }
}

TEST_F(Backup, TheInformationBlocksOfTheZs) {
  UtcTimeZone utc;
  u8 info[REPORT_INFO_SIZE] = {};
  ClockManual(1709647629, 0);  // 2024-03-05 14:07:09
  WM_ClerkNo.set(4);
  info[REPORT_INFO_COUNTERS] = 0xAB;  // what the counter lines keep stays
  ASSERT_EQ(RW_RepoBackup(0, info), 1);
  ClockManual(1709734029, 0);  // a day later
  WM_ClerkNo.set(6);
  std::memset(info, 0, sizeof info);
  ASSERT_EQ(RW_RepoBackup(0, info), 1);
  ClockReal();
  // The newer block lies in slot 1 (period 3), the older in slot 2 (period 4).
  u8 slots[2 * REPORT_INFO_SIZE];
  DataOffset = INFO;
  ReadData(slots, sizeof slots);
  EXPECT_EQ(slots[3], 6) << "day of the newer Z";
  EXPECT_EQ(slots[REPORT_INFO_SIZE + 3], 5) << "day of the older Z";
  EXPECT_EQ(LoadLe<u16>(slots + 14), 6) << "clerk of the newer Z";
  EXPECT_EQ(LoadLe<u16>(slots + REPORT_INFO_SIZE + 14), 4);
  EXPECT_EQ(slots[REPORT_INFO_SIZE + REPORT_INFO_COUNTERS], 0xAB);

  WM_RepPeriod.set(3);
  ASSERT_EQ(RW_RepoBackup(1, info), 1);
  EXPECT_EQ(info[3], 5);
  WM_RepPeriod.set(1);
  EXPECT_EQ(RW_RepoBackup(1, info), 0) << "period 2 keeps no information";

  // Printed as the ticket information of that Z.
  PrinterSelection.set(0x20);
  WM_RepPeriod.set(3);
  RW_RepoBackup(1, info);
  ASSERT_EQ(RW_RepoBackup(2, info), 1);
  const Lines printed = SpooledText();
  bool date = false, clerk = false;
  for (const std::string& l : printed) {
    date = date || l.find("3-2024 14:07:09") != std::string::npos;
    clerk = clerk || l.find("Clerk  4") != std::string::npos;
  }
  EXPECT_TRUE(date && clerk) << testing::PrintToString(printed);

  // Without two-period mode there are no information blocks.
  AM_NumFormat.set(0);
  EXPECT_EQ(RW_RepoBackup(0, info), 0);
}

// The factory image puts the total-sales record right behind the counters, where the
// information blocks would lie: they are then not kept, and the record stays whole.
TEST_F(Backup, InformationBlocksNeverOverwriteARecordFile) {
  AM_FileBase.set(0, LoadLe<u32>(DefApp + AM_FileBase.offset));
  AM_DataMemSize.set(LoadLe<u32>(DefApp + AM_DataMemSize.offset));
  InitTotSal();
  std::vector<u8> before(REPORT_INFO_SIZE * REPORT_INFO_SLOTS);
  DataOffset = INFO;
  ReadData(before.data(), static_cast<u16>(before.size()));
  u8 info[REPORT_INFO_SIZE] = {};
  EXPECT_EQ(RW_RepoBackup(0, info), 0);
  std::vector<u8> after(before.size());
  DataOffset = INFO;
  ReadData(after.data(), static_cast<u16>(after.size()));
  EXPECT_EQ(after, before);
  EXPECT_EQ(ReadTotSal(), 1);
  EXPECT_EQ(WM_TotSalName.text(), "Tot.Sale");
  // A user report whose slots pass the first file has none either: report 10 of the moved
  // record file still fits before the groups at 2890, report 49 would not.
  AM_FileBase.set(0, TOTSAL_BASE);
  WM_ReportNo.set(10);
  EXPECT_EQ(RW_RepoBackup(0, info), 1);
  AM_ReportCount.set(60);
  WM_ReportNo.set(49);
  EXPECT_EQ(RW_RepoBackup(0, info), 0);
}

// Drawers keeping counter, amount, declared cash, difference and start amount (mask 0x75)
// in periods 1 and 2, two records behind the total sales.
class Drawers : public Backup {
 protected:
  void SetUp() override {
    Backup::SetUp();
    Layout(0x75, 0x75);
  }
  void Layout(u8 mask1, u8 mask2) {
    const u32 desc = AM_DESC_DRAWERS;
    const u32 size1 = TotalBlockSize(mask1, 0), size2 = TotalBlockSize(mask2, 1);
    std::memset(AM + desc + DESC_LAYOUT, 0, TOTALS_LAYOUT_SIZE);
    AmChanged();
    AM[desc + DESC_LAYOUT] = static_cast<u8>(size1);
    AmChanged();
    AM[desc + DESC_LAYOUT + 1] = mask1;
    AmChanged();
    AM[desc + DESC_LAYOUT + 14] = static_cast<u8>(size2);
    AmChanged();
    AM[desc + DESC_LAYOUT + 15] = mask2;
    AmChanged();
    StoreLe<u16>(AM + desc, 2);
    AmChanged();
    StoreLe<u32>(AM + desc + DESC_RECSIZE, 16 + size1 + size2);
    AmChanged();
    StoreLe<u16>(AM + desc + DESC_TOTALS, 16);
    AmChanged();
    AM_FileBase.set(25 - 17, base_);
    AM_DataMemSize.set(base_ + 2 * (16 + size1 + size2));
    p1_ = base_ + 16;
    p2_ = p1_ + size1;
    mask1_ = mask1;
    mask2_ = mask2;
  }
  // Drawer 1's block of period 1 (or 2).
  void Put(int period, const char* counter, const char* amount, const char* declared,
           const char* difference, const char* start) {
    TotalBlock b{};
    b.field[TOT_COUNTER] = num(counter);
    b.field[TOT_AMOUNT] = num(amount);
    b.field[TOT_AMOUNT2] = num(declared);
    b.field[TOT_AMOUNT3] = num(difference);
    b.field[TOT_AMOUNT4] = num(start);
    SetPeriodWidths(period);
    DataOffset = period == 0 ? p1_ : p2_;
    WriteTotal(period == 0 ? mask1_ : mask2_, b);
  }
  void Select(u16 flags) {
    WM_RepSelect.fill(0);
    WM_RepSection.set(7);
    WM_RepFlags.set(flags);
    ASSERT_EQ(SetupSectionReport(0), 1);
  }
  TotalBlock Block(int period) {
    return TotalBlockAt(period == 0 ? p1_ : p2_, period, period == 0 ? mask1_ : mask2_, nullptr);
  }
  // Counter, amount, declared, difference and start amount of a block.
  std::vector<std::string> Fields(int period) {
    bool active = false;
    const TotalBlock b =
        TotalBlockAt(period == 0 ? p1_ : p2_, period, period == 0 ? mask1_ : mask2_, &active);
    Bcd c = b.field[TOT_COUNTER];
    c.b[0] = static_cast<u8>(c.b[0] & ~TOTAL_COUNTED);
    return {active ? "active" : "inactive", str(c),
            str(b.field[TOT_AMOUNT]),       str(b.field[TOT_AMOUNT2]),
            str(b.field[TOT_AMOUNT3]),      str(b.field[TOT_AMOUNT4])};
  }

  const u32 base_ = TOTSAL_BASE + TOTSAL_SIZE;
  u32 p1_ = 0, p2_ = 0;
  u8 mask1_ = 0, mask2_ = 0;
};

TEST_F(Drawers, ADrawerZCarriesTheDeclaredCashOverAsTheStartAmount) {
  AM_NumFormat.set(0);
  Put(0, "3", "50000", "48000", "-2000", "10000");
  Select(0);
  EXPECT_EQ(DrawerBackup(Block(0)), 0) << "an X clears nothing";
  Select(REP_Z);
  ASSERT_EQ(DrawerBackup(Block(0)), 1);
  // What the Z printed is cleared, counter included; the declared cash is the start amount.
  EXPECT_EQ(Fields(0), (std::vector<std::string>{"active", "0", "0", "0", "0", "48000"}));
  // The cash declared for the report: the stored block keeps none of it.
  Put(0, "3", "50000", "0", "0", "10000");
  TotalBlock shown = Block(0);
  shown.field[TOT_AMOUNT2] = num("61000");
  ASSERT_EQ(DrawerBackup(shown), 1);
  EXPECT_EQ(Fields(0), (std::vector<std::string>{"active", "0", "0", "0", "0", "61000"}));

  // Without a start amount in the layout the block is the section's to clear.
  Layout(0x35, 0x35);
  Put(0, "3", "50000", "48000", "-2000", "0");
  Select(REP_Z);
  EXPECT_EQ(DrawerBackup(Block(0)), 0);
  EXPECT_EQ(Fields(0), (std::vector<std::string>{"active", "3", "50000", "48000", "-2000", "0"}));
}

TEST_F(Drawers, InTwoPeriodModeTheDeclaredCashStartsTheNextDay) {
  Layout(0x35, 0x35);
  Put(0, "3", "50000", "48000", "-2000", "0");
  Put(1, "5", "90000", "10000", "100", "0");
  Select(REP_Z);
  WM_RepRecord.set(1);
  const TotalBlock printed = TotalBlockAt(p1_, 0, mask1_);
  for (int i = 0; i < TOTAL_FIELDS; ++i)
    WM_SaleRegs.set(static_cast<std::size_t>(i), printed.field[i]);
  const u8 inactive = 0;
  DataOffset = p1_;
  WriteData(&inactive, 1);
  ASSERT_EQ(BackupTotal(1), 1);
  EXPECT_EQ(Fields(0), (std::vector<std::string>{"active", "0", "48000", "0", "0", "0"}));
  EXPECT_EQ(Fields(1), (std::vector<std::string>{"active", "5", "90000", "58000", "-1900", "0"}));
}

// The same through the drawer section's Z: the cash declared for the report lies in the
// drawer record, not in the block the section reads, and still starts the next day.
TEST_F(Drawers, ATwoPeriodZOfTheSectionStartsTheNextDayWithTheCashDeclared) {
  Layout(0x35, 0x35);
  AM[AM_DESC_DRAWERS + DESC_NAMELEN] = 6;  // room for the declared amount in the record
  AmChanged();
  AM_DrawerOptions.set(DRAWER_OPT_DECLARED);
  Put(0, "3", "50000", "0", "0", "0");
  Put(1, "5", "90000", "10000", "100", "0");
  WM_DrawerNo.set(1);
  Bcd declared = num("48000");
  ASSERT_EQ(GetAmtDeclared(1, declared), 1);
  Select(REP_Z);
  WM_ReportMode.set(0);
  PrinterSelection.set(PRN_RECEIPT);
  int state = HEAD_PERIOD | HEAD_SECTION;
  ASSERT_EQ(PrintSectionReport(&state), 1);
  EXPECT_EQ(Fields(0), (std::vector<std::string>{"active", "0", "48000", "0", "0", "0"}));
  EXPECT_EQ(Fields(1), (std::vector<std::string>{"active", "5", "90000", "58000", "-1900", "0"}));
}

}  // namespace
