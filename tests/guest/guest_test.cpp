// The guest checks on the factory memories: the total records (layout, numbers as shown,
// limits, the salesperson field, the open-check checks), the item pool (blocks, the free
// chain, merging, a full pool, the chain check), the choice of a check (typed numbers, free
// checks under network numbering, another clerk's check) and settings that do not fit.
#include "app/guest/guest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datamem.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/files/tax.h"
#include "app/guest/balf.h"
#include "tests/support/fixtures.h"

namespace {

constexpr u32 TABLE_BASE = 23990, TABLE_SIZE = 36, POOL_BASE = 27590, BLOCK_SIZE = 112;
constexpr u16 TABLE = TREC_TABLE, PLU_1 = 10001;

Bcd Number(u32 value, int decimals = 0) {
  Bcd b;
  DWordBcd(b, value);
  b.b[0] = static_cast<u8>(decimals);
  return b;
}
// A number as the register shows it: its digits with the decimal point.
std::string Shown(const Bcd& b) {
  Bcd whole = b;
  whole.b[0] = 0;
  std::string digits = std::to_string(BcdDWord(whole));
  const std::size_t decimals = b.b[0] & BCD_DECIMALS;
  if (digits.size() <= decimals) digits = std::string(decimals + 1 - digits.size(), '0') + digits;
  if (decimals == 0) return digits;
  const std::size_t point = digits.size() - decimals;
  return digits.substr(0, point) + "." + digits.substr(point);
}
u16 DataU16(u32 at) {
  DataOffset = at;
  return ReadDataU16();
}
void SetDataU16(u32 at, u16 v) {
  DataOffset = at;
  WriteDataU16(v);
}
u16 Head() {
  return DataU16(POOL_BASE);
}
u16 Link(u16 block) {
  return DataU16(POOL_BASE + 2 + BLOCK_SIZE * (block - 1u));
}
void SetLink(u16 block, u16 link) {
  SetDataU16(POOL_BASE + 2 + BLOCK_SIZE * (block - 1u), link);
}
// An item record: code, quantity and unit price.
std::vector<u8> Item(u16 code, u32 qty, u32 price) {
  std::vector<u8> r(TREC_SIZE, 0);
  TRecSetCode(r.data(), code);
  Bcd q = Number(qty), p = Number(price);
  TRec_RW(100, q, r.data());
  TRec_RW(101, p, r.data());
  return r;
}
// 200 tables: the pool is taken away, so that they fit the room up to the modifiers.
void MoreTables() {
  AM_FileBase.set(FILE_BALANCE_ITEMS - FIRST_FILE_NUMBER, 0);
  StoreLe<u16>(AM + AM_DESC_TABLES, 200);
  AmChanged();
  InitBalTot(TABLE);
}
// The check the ticket works on (header record 2).
void Ticket(u16 kind, u16 number) {
  TRecSetCode(TBufRecord(2), kind);
  TRec_CheckNo.set(TBufRecord(2), number);
}
u8 Status(u16 kind, u16 number) {
  WM_BalKind.set(kind);
  WM_BalTotNo.set(number);
  return ReadBalTot(2) != 0 ? WM_BalStatus.get() : 0xEE;
}

std::vector<std::string> operator_lines;
void trace(int output, const char* l1, const char*) {
  if (output == 1 && l1 != nullptr) operator_lines.emplace_back(l1);
}
bool Printed(const std::string& text) {
  for (const std::string& l : operator_lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

class GuestChecks : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    InitBalTot(TABLE);
    operator_lines.clear();
    OutPutTrace = trace;
    PrinterSelection.set(1);
  }
  void TearDown() override {
    OutPutTrace = nullptr;
    FactoryMemories::TearDown();
  }
  // Stores an item into table n and says whether it went in without an error.
  bool Store(u16 table, u16 code, u32 qty, u32 price) {
    ErrorNumber.set(0);
    const auto r = Item(code, qty, price);
    return BBufStore(TABLE, table, r.data(), 0) != 0 && ErrorNumber.get() == 0;
  }
};

// The factory file: 100 tables of 36 bytes named "Tab    1" up, fill the room up to the pool.
TEST_F(GuestChecks, TheFactoryTablesFillTheirRoomAndAreNamed) {
  WM_BalKind.set(TABLE);
  WM_BalTotNo.set(5);
  ASSERT_EQ(ReadBalTot(0), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(WM_BalName1.ptr()), "Tab    5");
  EXPECT_EQ(Shown(LoadBcd(WM_BalNumber)), "5");
  DataOffset = TABLE_BASE + TABLE_SIZE * 99;
  char name[9] = {};
  ReadData(name, 8);
  EXPECT_STREQ(name, "Tab  100");
  EXPECT_EQ(TABLE_BASE + TABLE_SIZE * 100, POOL_BASE);
  EXPECT_EQ(POOL_BASE + 2 + 200 * BLOCK_SIZE, FileBaseOf(36));
  for (u16 n : {0, 101}) {
    WM_BalTotNo.set(n);
    EXPECT_EQ(ReadBalTot(0), 0) << n;
    EXPECT_EQ(WriteBalTot(0), 0) << n;
  }
}

// Totals keep their signs in status byte 0; a negative limit keeps its sign through the
// 0xF nibble; the record's bytes are where the layout puts them.
TEST_F(GuestChecks, TotalsAndANegativeLimitSurviveAWriteAndARead) {
  AM[AM_DESC_TABLES + BALDESC_FLAGS] = BALDESC_LIMIT;
  AmChanged();
  AM[AM_DESC_TABLES + BALDESC_TOTALS] = 2;
  AmChanged();
  StoreLe<u16>(AM + AM_DESC_TABLES + BALDESC_RECSIZE, 44);  // 4 + 25 + 7 + 2 x 4
  AM[AM_DESC_TABLES + BALDESC_COUNT] = 80;
  AmChanged();
  WM_BalKind.set(TABLE);
  WM_BalTotNo.set(3);
  ASSERT_EQ(ReadBalTot(0), 1);
  StoreBcd(WM_BalLimit, BcdNegated(Number(500)));
  WM_BalTotals.set(0, BcdNegated(Number(1234)));
  WM_BalTotals.set(1, Number(99));
  WM_BalClerk.set(7);
  ASSERT_EQ(WriteBalTot(0), 1);
  const u32 at = TABLE_BASE + 44 * 2;
  DataOffset = at;
  u8 limit[4];
  ReadData(limit, 4);
  EXPECT_EQ(limit[0], 0x00);
  EXPECT_EQ(limit[1], 0x05);
  EXPECT_EQ(limit[3], 0xF0);
  EXPECT_EQ(DataU16(at + 4 + 25 + 5), 7);  // the clerk in status bytes 5-6
  std::memset(WM_BalTotRec.ptr(), 0, WM_BalTotRec.size);
  ASSERT_EQ(ReadBalTot(0), 1);
  EXPECT_EQ(LoadBcd(WM_BalLimit), BcdNegated(Number(500)));
  EXPECT_EQ(WM_BalTotals.get(0), BcdNegated(Number(1234)));
  EXPECT_EQ(WM_BalTotals.get(1), Number(99));
  EXPECT_EQ(WM_BalStatus.get() & BAL_STATUS_SIGNS, 0x01);
}

// With the salesperson field every status byte moves by its width: one byte for fewer than
// 256 salespersons, two for more.
TEST_F(GuestChecks, ThreeHundredSalespersonsShiftTheStatusBytesByOne) {
  StoreLe<u16>(AM + AM_DESC_TABLES + BALDESC_RECSIZE, 38);
  AmChanged();
  StoreLe<u16>(AM + AM_DESC_TABLES, 90);
  AmChanged();
  AM[AM_DESC_TABLES + BALDESC_FLAGS2] = BALDESC2_SALPER;
  AmChanged();
  for (u16 salpers : {5, 300}) {
    AM_SalPerCount.set(salpers);
    const u32 header = salpers < 256 ? 26 : 27;
    EXPECT_EQ(BalLayoutOf(TABLE).header, header);
    WM_BalKind.set(TABLE);
    WM_BalTotNo.set(2);
    ASSERT_EQ(ReadBalTot(0), 1);
    WM_BalClerk.set(salpers);
    WM_BalSalPer.ptr()[0] = 0;
    WM_BalSalPer.ptr()[1] = 4;
    ASSERT_EQ(WriteBalTot(0), 1);
    EXPECT_EQ(DataU16(TABLE_BASE + 38 + header + 5), salpers) << salpers;
    EXPECT_EQ(Bal_FlagOffset(), header);
  }
}

// The numbers tables show: seats are the decimals (two with 10 seats or more, so that a
// seat below 10 reads back as the seat key types it), option 209 a sub-number.
TEST_F(GuestChecks, NumbersAsShownAndTypedBack) {
  struct Case {
    u8 seats;
    bool sub_number;
    u32 record;
    const char* shown;
    u16 opens;  // the record the number opens when typed (seat 0, the whole table, none)
  };
  const Case cases[] = {
      {3, false, 5, "2.0", 0},     {3, false, 8, "2.3", 8},     {12, false, 14, "2.00", 0},
      {12, false, 17, "2.03", 17}, {12, false, 26, "2.12", 26}, {0, true, 1, "1", 1},
      {0, true, 2, "1.1", 2},      {0, true, 111, "12", 111},   {0, false, 7, "7", 7}};
  MoreTables();
  for (const Case& c : cases) {
    SetOption(OPT_SEAT_MODE, c.seats != 0);
    AM[2161 + P_SEATS] = c.seats;
    AmChanged();
    SetOption(OPT_TABLE_SUBNUMBER, c.sub_number);
    WM_BalKind.set(TABLE);
    WM_BalTotNo.set(static_cast<u16>(c.record));
    ASSERT_EQ(ReadBalTot(1), 1);
    const Bcd shown = LoadBcd(WM_BalNumber);
    EXPECT_EQ(Shown(shown), c.shown) << c.record;
    EXPECT_EQ(GetBalance(1, TABLE, shown), c.opens) << c.shown;
  }
}

// Typed table numbers: option 209 takes one sub-digit, 12 and 12.0 being the same table; with
// 12 seats one decimal is refused, two are a seat.
TEST_F(GuestChecks, TypedTableNumbersOpenTheirRecords) {
  struct Case {
    u8 seats;
    bool sub_number;
    Bcd typed;
    u16 record;
  };
  const Case cases[] = {{0, true, Number(12), 111},     {0, true, Number(120, 1), 111},
                        {0, true, Number(123, 1), 114}, {0, true, Number(1234, 2), 0},
                        {0, false, Number(12, 0), 12},  {0, false, Number(123, 1), 0},
                        {12, false, Number(123, 1), 0}, {12, false, Number(1203, 2), 147},
                        {4, false, Number(123, 1), 59}, {4, false, Number(125, 1), 0},
                        {4, false, Number(120, 1), 0},  {4, false, Number(12), 57}};
  MoreTables();
  for (const Case& c : cases) {
    SetOption(OPT_SEAT_MODE, c.seats != 0);
    AM[2161 + P_SEATS] = c.seats;
    AmChanged();
    SetOption(OPT_TABLE_SUBNUMBER, c.sub_number);
    EXPECT_EQ(GetBalance(1, TABLE, c.typed), c.record) << Shown(c.typed) << " " << int{c.seats};
  }
}

// Under network numbering register 2 of 3 takes the free tables 2, 5, ..., 98 first, then
// any free table from 98 down; table 100 (and 99) is never given out.
TEST_F(GuestChecks, FreeTablesUnderNetworkNumbering) {
  SetOption(OPT_CHECK_LIST_ENTRY, true);
  AM[2161 + P_NET_PORT] = 1;
  AmChanged();
  AM[2161 + P_REGISTER] = 2;
  AmChanged();
  AM[2161 + P_REGISTER_COUNT] = 3;
  AmChanged();
  std::vector<u16> taken;
  for (;;) {
    Bcd number = ZERO;
    const u16 n = GetFreeBalance(0, TABLE, &number);
    if (n == 0) break;
    taken.push_back(n);
    EXPECT_EQ(BcdDWord(number), n);
    WM_BalKind.set(TABLE);
    WM_BalTotNo.set(n);
    ASSERT_EQ(ReadBalTot(2), 1);
    WM_BalStatus.set(BAL_STATUS_OPEN);
    ASSERT_EQ(WriteBalTot(2), 1);
  }
  ASSERT_EQ(taken.size(), 98u);
  for (u16 i = 0; i < 33; ++i) EXPECT_EQ(taken[i], 2 + 3 * i);
  EXPECT_EQ(taken[33], 97);
  EXPECT_EQ(taken[34], 96);
  EXPECT_EQ(taken[35], 94);  // 95 went on the way up
  EXPECT_EQ(taken.back(), 1);
  EXPECT_EQ(Status(TABLE, 99) & BAL_STATUS_OPEN, 0);
  EXPECT_EQ(Status(TABLE, 100) & BAL_STATUS_OPEN, 0);
}

// Checks that belong to their clerk (option 34): another clerk's open check needs a manager
// (error 28 without), or option 504.
TEST_F(GuestChecks, AnotherClerksCheckIsRefused) {
  SetOption(OPT_CHECK_CLERKS, true);
  LockPosition.set(LOCK_R);
  WM_ClerkNo.set(1);
  WM_BalKind.set(TABLE);
  WM_BalTotNo.set(4);
  ASSERT_EQ(ReadBalTot(0), 1);
  WM_BalStatus.set(BAL_STATUS_OPEN);
  WM_BalClerk.set(2);
  ASSERT_EQ(WriteBalTot(0), 1);
  ErrorNumber.set(0);
  EXPECT_EQ(OpenBalance(0, TABLE, Number(4)), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_WRONG_CLERK);
  ErrorNumber.set(0);
  WM_BalClerk.set(1);
  ASSERT_EQ(WriteBalTot(0), 1);
  EXPECT_NE(OpenBalance(0, TABLE, Number(4)), 0) << "the clerk's own check";
  ErrorNumber.set(0);
  SetOption(OPT_ANY_CLERK_CHECK, true);
  WM_BalClerk.set(2);
  ASSERT_EQ(WriteBalTot(0), 1);
  EXPECT_NE(OpenBalance(0, TABLE, Number(4)), 0);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(OpenBalance(0, TABLE, Number(101)), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_BALANCE);
}

// Before a Z report: an open table with option 279 is error 44; a paid and kept one is not
// open; without the option nothing is checked.
TEST_F(GuestChecks, OpenChecksBeforeAZReport) {
  WM_BalKind.set(TABLE);
  WM_BalTotNo.set(9);
  ASSERT_EQ(ReadBalTot(0), 1);
  WM_BalStatus.set(BAL_STATUS_KEPT);
  ASSERT_EQ(WriteBalTot(2), 1);
  SetOption(OPT_Z_TABLES_CLOSED, true);
  ErrorNumber.set(0);
  EXPECT_EQ(CheckOpenBal(), 0);
  WM_BalStatus.set(BAL_STATUS_OPEN);
  ASSERT_EQ(WriteBalTot(2), 1);
  EXPECT_EQ(CheckOpenBal(), 1);
  EXPECT_EQ(ErrorNumber.get(), ERR_BALANCE_OPEN);
  SetOption(OPT_Z_TABLES_CLOSED, false);
  ErrorNumber.set(0);
  EXPECT_EQ(CheckOpenBal(), 0);
}

// The pool: the first store takes block 1 and sets the head to 2; equal items merge, other
// prices stay apart; the 11th record links a second block.
TEST_F(GuestChecks, StoringOpensTheCheckMergesAndLinksBlocks) {
  ASSERT_TRUE(Store(12, PLU_1, 1, 250));
  EXPECT_EQ(Head(), 2);
  EXPECT_EQ(Status(TABLE, 12) & (BAL_STATUS_OPEN | BAL_STATUS_ITEMS),
            BAL_STATUS_OPEN | BAL_STATUS_ITEMS);
  EXPECT_EQ(WM_BalFirstBlock.get(), 1);
  ASSERT_TRUE(Store(12, PLU_1, 1, 250));
  ASSERT_TRUE(Store(12, PLU_1, 1, 300));
  Ticket(TABLE, 12);
  EXPECT_EQ(BBufGetItem(BBUF_NTH_LISTED, 0), 2);
  ASSERT_NE(BBufGetItem(BBUF_NTH_LISTED, 1), 0);
  Bcd q, p;
  GetTRec(&q, &p);
  EXPECT_EQ(BcdDWord(q), 2u);
  EXPECT_EQ(BcdDWord(p), 250u);
  ASSERT_NE(BBufGetItem(BBUF_FIRST_OF_CODE, PLU_1), 0);
  for (u16 i = 2; i <= 9; ++i) ASSERT_TRUE(Store(12, static_cast<u16>(PLU_1 + i), 1, 100));
  EXPECT_EQ(Link(1), 0);
  ASSERT_TRUE(Store(12, PLU_1 + 20, 1, 100));  // the 11th record
  EXPECT_EQ(Link(1), 2);
  EXPECT_EQ(Head(), 3);
  EXPECT_EQ(BBufGetItem(BBUF_NTH_LISTED, 0), 11);
}

// Items of different tax shifts stay apart in a check; a split takes no more of a stored item
// than the check holds, whatever its tax shift: 2 of PLU 1 (held once, at shift 0 and at
// shift 1) is refused and leaves the check as it was, 1 is taken.
TEST_F(GuestChecks, TaxShiftsStayApartAndASplitTakesNoMoreThanTheCheckHolds) {
  for (int shift : {0, 1}) {
    std::vector<u8> r = Item(PLU_1, 1, 250);
    Bcd q = Number(1);
    StoreTaxShift(shift, q);
    TRec_RW(100, q, r.data());
    ErrorNumber.set(0);
    ASSERT_NE(BBufStore(TABLE, 12, r.data(), 0), 0);
  }
  Ticket(TABLE, 12);
  ASSERT_EQ(BBufGetItem(BBUF_NTH_LISTED, 0), 2);
  for (u16 n : {1, 2}) {
    SCOPED_TRACE(n);
    ASSERT_NE(BBufGetItem(BBUF_NTH_LISTED, n), 0);
    Bcd q;
    GetTRec(&q, nullptr);
    EXPECT_EQ(ExtractTaxShift(q), n - 1);
    EXPECT_EQ(Shown(q), "1");
  }
  // The item split off leaves a record of no quantity: the next one is listed first.
  for (int shift : {0, 1}) {
    SCOPED_TRACE(shift);
    const int slot = BBufGetItem(8, 1);
    ASSERT_NE(slot, 0);
    ErrorNumber.set(0);
    StoreBcd(WM_ItemReg1, Number(2));
    EXPECT_EQ(BBufSplitItem(slot), 0);
    EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_ENTRY);
    ASSERT_NE(BBufGetItem(BBUF_NTH_LISTED, 1), 0);
    Bcd q;
    GetTRec(&q, nullptr);
    EXPECT_EQ(ExtractTaxShift(q), shift);
    EXPECT_EQ(Shown(q), "1");
    ErrorNumber.set(0);
    StoreBcd(WM_ItemReg1, Number(1));
    EXPECT_EQ(BBufSplitItem(slot), 1);
    EXPECT_EQ(ErrorNumber.get(), 0);
  }
  EXPECT_EQ(BBufGetItem(BBUF_NTH_LISTED, 0), 0);
}

// A cleared check's chain goes in front of the free chain and is used again first; the pool
// never hands out its last block: with 200 blocks the 200th request finds it full.
TEST_F(GuestChecks, FreedChainsComeFirstAndTheLastBlockIsNeverUsed) {
  for (u16 i = 0; i < 11; ++i) ASSERT_TRUE(Store(1, static_cast<u16>(PLU_1 + i), 1, 100));
  ASSERT_TRUE(Store(2, PLU_1, 1, 100));  // block 3
  ResetBalTot(TABLE, 1);
  EXPECT_EQ(Status(TABLE, 1) & BAL_STATUS_OPEN, 0);
  EXPECT_EQ(Head(), 1);
  EXPECT_EQ(GetNewBlock(), 1);
  EXPECT_EQ(GetNewBlock(), 2);
  EXPECT_EQ(GetNewBlock(), 4);
  for (u16 n = 5; n <= 199; ++n) ASSERT_EQ(GetNewBlock(), n);
  EXPECT_EQ(GetNewBlock(), 0);
  EXPECT_EQ(Head(), 200);
  EXPECT_FALSE(Store(3, PLU_1, 1, 100));
  EXPECT_EQ(ErrorNumber.get(), ERR_TBUF_FULL);
  EXPECT_EQ(BBufStoreItem(1, TABLE, 3, Item(PLU_1, 1, 1).data(), 0), 1);  // quiet: no error
}

// The chain check remembers every block: a loop behind block 150 is found, reported and cut;
// a link past the count is reported and left.
TEST_F(GuestChecks, TheChainCheckCutsALoopBehindBlock150) {
  for (u16 n = 1; n <= 150; ++n) ASSERT_EQ(GetNewBlock(), n);
  for (u16 n = 1; n < 150; ++n) SetLink(n, static_cast<u16>(n + 1));
  SetLink(150, 140);
  EXPECT_EQ(CheckBlockLink(1, 1), 0);
  EXPECT_TRUE(Printed("BLOCK LINK ERROR"));
  EXPECT_EQ(Link(150), 0);
  EXPECT_EQ(CheckBlockLink(0, 1), 1);
  SetLink(150, 201);
  operator_lines.clear();
  EXPECT_EQ(CheckBlockLink(1, 1), 0);
  EXPECT_TRUE(Printed("Out of Range"));
  EXPECT_EQ(Link(150), 201);
  operator_lines.clear();
  EXPECT_EQ(CheckBlockLink(1, 0), 1);
  EXPECT_TRUE(Printed("No Link Active"));
}

// PLUs kept by their code (20 code bytes, slots of 31 bytes): a block of 312 bytes is read
// and written whole into a buffer sized by the settings, and the 6th and 7th records land in
// the block's second half.
TEST_F(GuestChecks, LongCodesFitTheBlockBuffer) {
  AM_PluCodeLen.set(20);
  AM_BalFOptions.set(BALF_OPT_PLU_CODES);
  StoreLe<u16>(AM + AM_DESC_ITEM_BLOCKS, 50);
  AmChanged();
  EXPECT_EQ(BBufBlockSize(), 2u + 10 * 31);
  ASSERT_EQ(BBufValid(), 1);
  for (u16 d = 1; d <= 7; ++d) ASSERT_TRUE(Store(4, static_cast<u16>(5000 + d), d, 100));
  Ticket(TABLE, 4);
  EXPECT_EQ(BBufGetItem(BBUF_NTH_LISTED, 0), 7);
  ASSERT_NE(BBufGetItem(BBUF_NTH_LISTED, 6), 0);
  EXPECT_EQ(TRecCode(TRecScratch()), 5006);
  Bcd q;
  GetTRec(&q, nullptr);
  EXPECT_EQ(BcdDWord(q), 6u);
  DataOffset = POOL_BASE + 2 + 2 + 31 * 5;  // block 1, slot 6
  EXPECT_EQ(ReadDataU16(), 5006);
}

// Settings that do not fit their room are refused whole: a table count or record size past
// the gap to the next file, a pool that passes its gap, a descriptor past its limits.
TEST_F(GuestChecks, SettingsPastTheirRoomAreRefused) {
  struct Case {
    const char* what;
    void (*change)();
  };
  const Case cases[] = {
      {"101 tables", [] { StoreLe<u16>(AM + AM_DESC_TABLES, 101); }},
      {"records of 37 bytes", [] { StoreLe<u16>(AM + AM_DESC_TABLES + BALDESC_RECSIZE, 37); }},
      {"five totals", [] { AM[AM_DESC_TABLES + BALDESC_TOTALS] = 5; }},
      {"a name line of 26", [] { AM[AM_DESC_TABLES + BALDESC_LINE_LEN] = 26; }},
      {"fields past the record", [] { AM[AM_DESC_TABLES + BALDESC_FLAGS] = BALDESC_DISCOUNT; }},
  };
  const auto before = std::vector<u8>(MemPtr + TABLE_BASE - 64, MemPtr + POOL_BASE + 64);
  for (const Case& c : cases) {
    const auto saved = std::vector<u8>(AM, AM + AM_SIZE);
    c.change();
    WM_BalKind.set(TABLE);
    WM_BalTotNo.set(1);
    EXPECT_EQ(GetBalTotOffset(), 0) << c.what;
    EXPECT_EQ(WriteBalTot(0), 0) << c.what;
    EXPECT_EQ(GetBalance(1, TABLE, Number(1)), 0) << c.what;
    InitBalTot(TABLE);
    std::memcpy(AM, saved.data(), AM_SIZE);
    AmChanged();
  }
  EXPECT_EQ(std::vector<u8>(MemPtr + TABLE_BASE - 64, MemPtr + POOL_BASE + 64), before);
  StoreLe<u16>(AM + AM_DESC_ITEM_BLOCKS, 201);
  AmChanged();
  EXPECT_EQ(BBufValid(), 0);
  EXPECT_TRUE(Store(1, PLU_1, 1, 100));  // stored nowhere, and no error
  EXPECT_EQ(Head(), 0);
  EXPECT_EQ(std::vector<u8>(MemPtr + TABLE_BASE - 64, MemPtr + POOL_BASE + 64), before);
}

}  // namespace

namespace {

// A stored add-on tax (5 %) brought up to date: field 1 becomes the tax of field 2 with the
// rate in force, flag bit 6 keeps the sign, and with `update` the change goes into the
// sale's sum of that tax. An included tax stays as stored.
TEST_F(GuestChecks, AStoredAddOnTaxFollowsItsRate) {
  InitTax();
  const struct {
    u16 status;
    bool negative;
    u32 expected;
  } cases[] = {{1, false, 50}, {1, true, 50}, {0, false, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status * 10 + c.negative);
    WM_TaxNo.set(1);
    ASSERT_EQ(ReadTax(), 1);
    WM_TaxStatus.set(c.status);
    WM_TaxRate.set(500);  // 5,00 %
    ASSERT_EQ(WriteTax(), 1);
    std::vector<u8> rec = Item(TREC_TAX_BASE + 1, 7, 1000);
    if (c.negative) TRec_Flags.mark(rec.data(), TREC_FLAG_NEG2);
    WM_Taxable.fill(0);
    BBufTax(1, rec.data());
    Bcd tax;
    TRec_RW(0, tax, rec.data());
    EXPECT_EQ(Shown(tax), std::to_string(c.expected));
    EXPECT_EQ(TRec_Flags.get(rec.data()) & ~TREC_FLAG_NEG2, c.status == 1 ? 0 : 0);
    const Bcd sum = WM_Taxable.get(0);
    const bool negative = BcdIsNegative(sum);
    Bcd shown = sum;
    shown.b[0] = static_cast<u8>(shown.b[0] & ~BCD_SIGN);
    if (c.status == 1) {
      // From 7 to 50 (or from -7 to -50).
      EXPECT_EQ(Shown(shown), "43");
      EXPECT_EQ(negative, c.negative);
    } else {
      EXPECT_EQ(BcdCheckZero(sum), 0);
    }
  }
}

// A typed text of 20 characters lies in a first record and two continuation records of 8
// characters; a text of 12 digits packed in one record. Both read back whole.
TEST_F(GuestChecks, ATypedModifierTextReadsBackWhole) {
  std::vector<std::vector<u8>> records;
  const std::string text = "Well done, no onions";
  for (std::size_t at = 0; at < text.size(); at += 8) {
    std::vector<u8> r(TREC_SIZE, 0);
    TRecSetCode(r.data(), CODE_MODI_BASE + 1);
    TRec_Flags.set(r.data(), at == 0 ? static_cast<u8>(0xA0 + text.size()) : 0x60);
    std::memcpy(r.data() + 3, text.data() + at, std::min<std::size_t>(8, text.size() - at));
    records.push_back(r);
  }
  std::vector<u8> digits(TREC_SIZE, 0);
  TRecSetCode(digits.data(), CODE_MODI_BASE + 1);
  TRec_Flags.set(digits.data(), 0x20 + 12);
  // As the sale keeps a typed number: the last digit in the low nibble of the first byte.
  const u8 packed[6] = {0x12, 0x90, 0x78, 0x56, 0x34, 0x12};
  std::memcpy(digits.data() + 3, packed, sizeof packed);
  // Written straight into block 1 of table 3, slots 0-2 and 3.
  u8 block[BBUF_BLOCK_MAX] = {};
  BBufRecSize();
  for (std::size_t i = 0; i < records.size(); ++i)
    std::memcpy(block + 2 + i * BBufRecordSize, records[i].data(), TRecCopySize());
  std::memcpy(block + 2 + 3 * BBufRecordSize, digits.data(), TRecCopySize());
  ASSERT_EQ(WriteBlock(1, block, 1), 1);
  u8 out[BBUF_TEXT_MAX + 2] = {};
  BBufModiText(BBUF_TEXT_GATHER, 0, 1, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), text);
  BBufModiText(BBUF_TEXT_GATHER, 3, 1, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "123456789012");
}

// The seat texts: "Seat#" with the number ending four places after it (two places before the
// end of a narrow text), a seat above 10000 with "+"; a seat's amount right-aligned and
// grouped by the marks of option 2 (no grouping with option 172), "**" when it does not fit,
// nothing for a seat that is not open.
TEST_F(GuestChecks, SeatTextsAndSeatAmounts) {
  char text[31] = {};
  GetSeatStr(text, 3, 30);
  EXPECT_STREQ(text, "Seat#   3");
  GetSeatStr(text, 10012, 30);
  EXPECT_STREQ(text, "Seat#  12+");
  GetSeatStr(text, 3, 6);
  EXPECT_STREQ(text, "Sea3#");

  SetOption(OPT_SEAT_MODE, true);
  AM[2161 + P_SEATS] = 4;
  AmChanged();
  WM_Decimals.set(2);
  WM_TicketBalNo.set(57);  // table 12, seat 1
  WM_BalState.set(2);
  ASSERT_TRUE(LoadBalTot(TABLE, 59));
  WM_BalStatus.set(BAL_STATUS_OPEN);
  StoreBcd(WM_BalTotal, Number(1234567));
  WriteBalTot(2);
  struct Case {
    bool point, no_grouping;
    int width;
    const char* shown;
  } const cases[] = {{false, false, 12, "   12.345,67"},
                     {true, false, 12, "   12,345.67"},
                     {false, true, 12, "    12345,67"},
                     {false, false, 6, "    **"}};
  for (const Case& c : cases) {
    SetOption(OPT_DECIMAL_POINT, c.point);
    SetOption(OPT_NO_GROUPING, c.no_grouping);
    GetSeatAmt(text, 3, c.width);
    EXPECT_STREQ(text, c.shown) << c.width << c.point << c.no_grouping;
  }
  GetSeatAmt(text, 2, 12);
  EXPECT_STREQ(text, "");
}

// A check moved onto another (the transfer's move, mode 0): onto an open target and onto a
// free one that takes the source's record over, a bill mark (status bit 7) of the target or
// of the moved check stays on the target, unless option 494 takes it off.
TEST_F(GuestChecks, OptionFourNinetyFourTakesTheBillMarkOffAMovedCheck) {
  const struct {
    bool target_open;
    bool unmarks;
  } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.target_open) + " " + std::to_string(c.unmarks));
    InitBalTot(TABLE);
    SetOption(OPT_TRANSFER_UNMARKS, c.unmarks);
    ASSERT_TRUE(Store(12, PLU_1, 1, 250));
    if (c.target_open) {
      ASSERT_TRUE(Store(20, PLU_1, 1, 300));
    }
    const u16 marked = c.target_open ? 20 : 12;
    Status(TABLE, marked);
    WM_BalStatus.set(static_cast<u8>(WM_BalStatus.get() | BAL_STATUS_MARKED));
    ASSERT_EQ(WriteBalTot(2), 1);
    WM_BalKind.set(TABLE);
    WM_BalTotNo.set(20);
    ASSERT_EQ(TransferBalFromTo(0, TABLE, 12), 1);
    const u8 status = Status(TABLE, 20);
    EXPECT_NE(status & BAL_STATUS_OPEN, 0);
    EXPECT_EQ(status & BAL_STATUS_MARKED, c.unmarks ? 0 : BAL_STATUS_MARKED);
    EXPECT_EQ(Status(TABLE, 12) & BAL_STATUS_OPEN, 0);
  }
}

// Under the grand-total rules (option 222) the bill of a check (state 3) takes what the
// check's refunds gave back as the refunds of its sale, for the payment to book: table 12
// holds 2 x Dept 1 at 1,00 and a refund record with 1 x Dept 1 at 2,50 behind it, so -2,50.
// A check listed outside a bill, or without the option, leaves the refunds alone.
TEST_F(GuestChecks, ABillUnderTheGrandTotalRulesTakesTheStoredRefunds) {
  constexpr u16 DEPT_1 = CODE_DEPT_BASE + 1, REFUND = CODE_CORR_BASE + 3;
  const struct {
    u8 state;
    bool rules;
    u32 refunds;  // cents, given back
  } cases[] = {{BSTATE_BILL, true, 250}, {BSTATE_OPEN, true, 0}, {BSTATE_BILL, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.rules));
    InitBalTot(TABLE);
    ASSERT_TRUE(Store(12, DEPT_1, 2, 100));
    std::vector<u8> refund(TREC_SIZE, 0);
    TRecSetCode(refund.data(), REFUND);
    ASSERT_NE(BBufStore(TABLE, 12, refund.data(), 0), 0);
    auto item = Item(DEPT_1, 1, 250);
    TRec_Flags.mark(item.data(), TREC_FLAG_NEG1);
    ASSERT_NE(BBufStore(TABLE, 12, item.data(), 0), 0);
    SetOption(OPT_GRAND_TOTAL_RULES, c.rules);
    StoreBcd(WM_RefundTotal, ZERO);
    WM_BalState.set(c.state);
    Ticket(TABLE, 12);
    ASSERT_NE(Status(TABLE, 12), 0xEE);
    BBufPrint(TABLE, WM_BalFirstBlock.get(), 0);
    const Bcd refunds = LoadBcd(WM_RefundTotal);
    Bcd cents = refunds;
    cents.b[0] = 0;
    EXPECT_EQ(BcdDWord(cents), c.refunds);
    EXPECT_EQ(BcdIsNegative(refunds), c.refunds != 0);
  }
}

}  // namespace
