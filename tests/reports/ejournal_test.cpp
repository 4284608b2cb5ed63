// The electronic journal: the ring (its wrap, whole tickets dropped, the overwrite stop, and
// headers and settings that do not fit), finding and counting tickets, the fill checks, and
// the binary tickets: stored from a sale, read back, searched, written back, the
// information tickets and the scanned codes of items.
#include "app/reports/ejournal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datamem.h"
#include "app/core/lx_jctl.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/counters.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/salecheck.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/plu.h"
#include "app/guest/guest.h"
#include "app/output/print.h"
#include "tests/files/plu_fixture.h"
#include "tests/support/bcd_text.h"
#include "tests/support/sale.h"

namespace {

constexpr u32 BASE = 50992;  // behind the last factory file
constexpr u8 UNWRITTEN = 0xEE;

using Bytes = std::vector<u8>;

// The ring's settings and the bytes of the ring as the data memory holds them.
void SetRing(u32 slots, u16 size, u8 options = 0, u32 base = BASE) {
  AM_EJournalSlots.set(slots);
  AM_EJournalRecSize.set(size);
  AM_EJournalOptions.set(options);
  AM_EJournalBase.set(base);
}
u32 Tail() {
  return LoadLe<u32>(MemPtr + BASE);
}
u32 Head() {
  return LoadLe<u32>(MemPtr + BASE + 4);
}
void SetHeader(u32 tail, u32 head) {
  StoreLe<u32>(MemPtr + BASE, tail);
  StoreLe<u32>(MemPtr + BASE + 4, head);
}
u8* Slot(u32 i) {
  return MemPtr + BASE + EJ_HEADER_SIZE + i * AM_EJournalRecSize.get();
}
u16 CodeAt(u32 i) {
  return LoadLe<u16>(Slot(i));
}

class EJournal : public SaleMemories {
 protected:
  void TearDown() override {
    JCT_Buzzer.store(0);
    SaleMemories::TearDown();
  }
  // A text ring whose every slot, the one never written included, holds UNWRITTEN.
  static void TextRing(u32 slots, u16 size) {
    SetRing(slots, size);
    std::memset(MemPtr + BASE + EJ_HEADER_SIZE, UNWRITTEN, slots * size);
    SetHeader(0, 0);
  }
  // Lines of the text ring: a letter stores the line " <letter>", '|' marks the end of the
  // ticket on the newest line.
  static void Type(const std::string& keys) {
    for (char k : keys) {
      if (k == '|') {
        MarkEJournalEnd();
      } else {
        const char line[3] = {' ', k, 0};
        StoreEJournal(line, 0);
      }
    }
  }
  // Every slot of the ring (the last one too): its letter, '~' when never written, and
  // '|' behind a line that ends a ticket.
  static std::string Slots() {
    std::string s;
    for (u32 i = 0; i < AM_EJournalSlots.get(); ++i) {
      const u8* r = Slot(i);
      s += r[1] == UNWRITTEN ? '~' : static_cast<char>(r[1]);
      if (r[0] == EJ_TEXT_END) s += '|';
    }
    return s;
  }
};

// Six slots hold four lines of four bytes: the head runs 0..4 and wraps to 0, the sixth slot
// is never written.
TEST_F(EJournal, TheRingWrapsAndDropsItsOldestWholeTicket) {
  struct Case {
    const char* name;
    std::function<void()> settings;
    u32 tail, head;  // the header before
    const char* keys;
    u32 end_tail, end_head;
    const char* slots;
  } cases[] = {
      {"the head wraps from S-2 to 0; a full ring drops its oldest ticket",
       {},
       0,
       0,
       "ab|cd|e",
       2,
       0,
       "ab|cd|e~"},
      {"each ticket goes whole, whatever its length", {}, 0, 0, "ab|cd|ef|g", 4, 2, "f|gcd|e~"},
      {"the overwrite stop (option 7) writes the newest slot again",
       [] { SetOption(OPT_RECEIPT_KEY_JOURNAL, true); }, 0, 0, "ab|cd|ef", 0, 4, "ab|cd|f~"},
      {"the fiscal mode stops the same way", [] { SetParam(P_RECEIPT_KEY_JOURNAL, 1); }, 0, 0,
       "ab|cd|ef", 0, 4, "ab|cd|f~"},
      {"a ticket longer than the ring loses only its oldest lines",
       {},
       0,
       0,
       "abcdef",
       2,
       1,
       "fbcde~"},
      {"a ticket that ends on the newest line before the new one is dropped whole",
       {},
       0,
       0,
       "abcd|e",
       4,
       0,
       "abcd|e~"},
      {"a tail beyond the ring reads as an empty ring", {}, 9, 2, "a", 0, 1, "a~~~~~"},
      {"a head on the last slot reads as an empty ring", {}, 0, 5, "ab", 0, 2, "ab~~~~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetOption(OPT_RECEIPT_KEY_JOURNAL, false);
    SetParam(P_RECEIPT_KEY_JOURNAL, 0);
    TextRing(6, 4);
    if (c.settings) c.settings();
    SetHeader(c.tail, c.head);
    Type(c.keys);
    EXPECT_EQ(Tail(), c.end_tail);
    EXPECT_EQ(Head(), c.end_head);
    EXPECT_EQ(Slots(), c.slots);
  }
}

// A printed line is kept as the journal's R characters: blanks behind a short text, a long
// text cut.
TEST_F(EJournal, ATextLineFillsItsRecord) {
  TextRing(10, 8);
  StoreEJournal("abc", 0);
  StoreEJournal("0123456789", 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Slot(0)), 16), "abc     01234567");
  EXPECT_EQ(Head(), 2u);
}

// Settings that no ring fits store nothing anywhere and check nothing.
TEST_F(EJournal, SettingsThatDoNotFitAreNoJournal) {
  struct Case {
    const char* name;
    u32 slots;
    u16 size;
    u8 options;
    u32 base;
  } cases[] = {
      {"no slots", 0, 17, 0, BASE},
      {"one slot: nothing to count in", 1, 17, 0, BASE},
      {"two slots: no record fits", 2, 17, 0, BASE},
      {"records of 0 bytes", 40, 0, 0, BASE},
      {"records above the largest size", 40, EJ_RECORD_MAX + 1, 0, BASE},
      {"binary records shorter than a transaction record", 40, 18, EJOURNAL_BINARY, BASE},
      {"base 0, over the counters", 40, 17, 0, 0},
      {"a ring that passes the end of the data memory", 40, 17, 0,
       DATA_MEM_SIZE - EJ_HEADER_SIZE - 39 * 17 + 1},
  };
  const Bytes before(MemPtr, MemPtr + DATA_MEM_SIZE);
  SetOption(OPT_RECEIPT_KEY_JOURNAL, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRing(c.slots, c.size, c.options, c.base);
    StoreEJournal("a line", 0);
    u8 rec[TREC_SIZE] = {95};
    EXPECT_EQ(RW_BJournal(0, 0, rec), 0);
    Store_BJournal(0);
    EXPECT_EQ(CheckEJournal(3), 1);
    EXPECT_EQ(std::memcmp(before.data(), MemPtr, DATA_MEM_SIZE), 0);
  }
  // The last ring that fits at the end of the data memory takes its lines.
  SetRing(40, 17, 0, DATA_MEM_SIZE - EJ_HEADER_SIZE - 39 * 17);
  StoreEJournal("a line", 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(MemPtr + DATA_MEM_SIZE - 39 * 17), 6), "a line");
}

// Tickets across the wrap: slots 5, 6, 0, 1, 2 of a ring of 7 usable slots hold the tickets
// "a", "bc" and "de".
TEST_F(EJournal, TicketsAreFoundAndCountedAcrossTheWrap) {
  TextRing(8, 4);
  SetHeader(5, 5);
  Type("a|bc|de|");
  ASSERT_EQ(Head(), 3u);
  struct Start {
    u32 n, start;
  } starts[] = {{0, 3}, {1, 1}, {2, 6}, {3, 5}, {4, 5}};
  for (const Start& s : starts) EXPECT_EQ(GetStartTicket(s.n, 5, 3), s.start) << s.n;
  struct Count {
    u32 start, end, count;
  } counts[] = {{5, 3, 1}, {6, 3, 2}, {1, 3, 2}, {1, 2, 1}, {6, 0, 1}};
  for (const Count& c : counts)
    EXPECT_EQ(CountEJournal(c.start, c.end), c.count) << c.start << ".." << c.end;
  u8 rec[4];
  ASSERT_EQ(ReadEJournal(7 + 6, rec), 1);  // S - 1 is taken off once
  EXPECT_EQ(rec[1], 'b');
}

// The fill checks with the overwrite stop: a ring of 1000 usable slots, U records in use.
TEST_F(EJournal, TheFillChecksStopSalesBeforeTheRingIsFull) {
  struct Case {
    const char* name;
    bool binary;
    u16 buffer;  // records in the transaction buffer
    u32 in_use;
    int mode, result;
    u16 error;
  } cases[] = {
      {"text: 11 free records take a sale key", false, 0, 989, 3, 1, 0},
      {"text: 10 free records refuse it", false, 0, 990, 3, 0, ERR_JOURNAL_FULL},
      {"binary: 201 free records take it", true, 100, 799, 3, 1, 0},
      {"binary: 200 free records refuse it", true, 100, 800, 3, 0, ERR_JOURNAL_FULL},
      {"binary: the buffer and 75 when that is more", true, 150, 775, 3, 0, ERR_JOURNAL_FULL},
      {"binary: one record more free", true, 150, 774, 3, 1, 0},
      {"a ticket at 97 %", false, 0, 979, 1, 1, 0},
      {"no ticket at 98 %", false, 0, 980, 1, 0, ERR_JOURNAL_FULL},
      {"a sale key at 98 %, above the reserve", false, 0, 980, 3, 1, 0},
      {"the free records", false, 0, 980, 4, 20, 0},
  };
  SetOption(OPT_RECEIPT_KEY_JOURNAL, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRing(1001, c.binary ? 19 : 17, c.binary ? EJOURNAL_BINARY : 0);
    SetHeader(500, (500 + c.in_use) % 1000);
    WM_TBufCount.set(c.buffer);
    ErrorNumber.set(0);
    EXPECT_EQ(CheckEJournal(c.mode), c.result);
    EXPECT_EQ(ErrorNumber.get(), c.error);
  }
  // Without the overwrite stop a full ring drops old tickets: nothing stops.
  SetOption(OPT_RECEIPT_KEY_JOURNAL, false);
  SetRing(1001, 17);
  SetHeader(0, 999);
  for (int mode : {0, 1, 3}) EXPECT_EQ(CheckEJournal(mode), 1) << mode;
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(CheckEJournal(4), 1000);
}

// The warning at the end of a ticket sounds the buzzer above 80 % only (in whole percent);
// the printed fill level shows the percentage.
TEST_F(EJournal, TheWarningStartsAbove80Percent) {
  SetOption(OPT_RECEIPT_KEY_JOURNAL, true);
  SetRing(1001, 17);
  for (const auto& [in_use, buzz] : {std::pair{809u, false}, {810u, true}}) {
    SetHeader(0, in_use);
    JCT_Buzzer.store(0);
    EXPECT_EQ(CheckEJournal(0), 1);
    EXPECT_EQ(JCT_Buzzer.load(), buzz ? 500 : 0) << in_use;
  }
  SetHeader(0, 1);
  PrinterSelection.set(PRN_RECEIPT);
  EXPECT_EQ(CheckEJournal(2), 1);
  const std::vector<std::string> printed = SpooledText();
  EXPECT_EQ(printed, std::vector<std::string>{"0.1%"});
}

// A journal on the card counts its file's records: 93 million of 94,741,925 records of 17
// bytes are 98 %, which 32-bit arithmetic would read as 7 %.
TEST_F(EJournal, TheCardJournalsFillIsComputedWithoutOverflow) {
  SetOption(OPT_EJOURNAL_ON_CARD, true);
  SetRing(40, 17);
  WM_EJCardCount.set(93000001);
  EXPECT_EQ(CheckEJournal(1), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_JOURNAL_FULL);
  ErrorNumber.set(0);
  WM_EJCardCount.set(92000001);  // 97 %
  EXPECT_EQ(CheckEJournal(1), 1);
  EXPECT_EQ(CheckEJournal(4), 94741925 - 92000000);
}

// --- Binary tickets --------------------------------------------------------------------------

class BinaryJournal : public EJournal {
 protected:
  void SetUp() override {
    EJournal::SetUp();
    SetRing(200, 19, EJOURNAL_BINARY);
    SetHeader(0, 0);
  }
  // A department item through the item sale.
  static void Item(int dept, const char* qty, const char* price) {
    WM_DeptNo.set(static_cast<u16>(dept));
    ASSERT_EQ(ReadDept(), 1);
    StoreBcd(WM_ItemPriceBcd, num(price));
    WM_ItemRepeat.set(1);
    StoreBcd(WM_ItemQtyBcd, num(qty));
    WM_MultiplyCount.set(1);
    ASSERT_EQ(ProcessItem(0), 1) << dept;
  }
  // The codes of the records from index `from` to the head.
  static std::vector<u16> Codes(u32 from = 0) {
    std::vector<u16> codes;
    for (u32 i = from; i != Head(); i = (i + 1) % 199) codes.push_back(CodeAt(i));
    return codes;
  }
  static Bytes Buffer() { return Bytes(TBufRecord(0), TBufRecord(0) + TREC_SIZE * TBufCount()); }
  // A sale of two items with its subtotal, stored; its buffer as it was stored.
  Bytes StoredSale() {
    Item(1, "1", "250");
    Item(2, "2", "100");
    TransactionSubt(1);
    const Bytes stored = Buffer();
    StoreBinJournal();
    return stored;
  }
};

// The sale's records, then 94, 2 with the item count and 95 last; read back, the buffer is
// the one that was stored.
TEST_F(BinaryJournal, ASaleIsStoredAndReadBackByteForByte) {
  const Bytes stored = StoredSale();
  const u16 count = static_cast<u16>(stored.size() / TREC_SIZE);
  std::vector<u16> expected;
  for (u16 i = 3; i < count; ++i) expected.push_back(TRecCode(stored.data() + TREC_SIZE * i));
  expected.insert(expected.end(), {TREC_DATE, 0, TREC_HEADER});
  EXPECT_EQ(Codes(), expected);
  EXPECT_EQ(LoadLe<u16>(Slot(count - 3 + 1) + 5), 2) << "the item count in record 2";
  EXPECT_EQ(Bytes(Slot(count - 3 + 2), Slot(count - 3 + 2) + TREC_SIZE),
            Bytes(stored.begin(), stored.begin() + TREC_SIZE));
  EXPECT_EQ(Bytes(Slot(0), Slot(0) + TREC_SIZE),
            Bytes(stored.begin() + 3 * TREC_SIZE, stored.begin() + 4 * TREC_SIZE));

  WM_TBufCount.set(0);
  std::memset(TBufRecord(0), 0x55, TREC_SIZE * 3);
  ASSERT_EQ(ReadETicket(0), 1);
  EXPECT_EQ(Buffer(), stored);
}

// A ticket of a table of a kind kept by one register keeps the table's first name line (the
// descriptor's line length, at most 16 characters) in a record of its own before its header.
TEST_F(BinaryJournal, ATablesTicketKeepsTheTablesFirstNameLine) {
  InitBalTot(TREC_TABLE);
  AM_TableDescFlags.set(BALDESC_SPARE);
  WM_BalKind.set(TREC_TABLE);
  WM_BalTotNo.set(3);
  ASSERT_EQ(ReadBalTot(0), 1);
  std::memset(WM_BalName1.ptr(), 0, WM_BalName1.size);
  std::memcpy(WM_BalName1.ptr(), "Window corner seat", 18);
  ASSERT_EQ(WriteBalTot(1), 1);
  Item(1, "1", "250");
  TRecSetCode(TBufRecord(2), TREC_TABLE);
  TRec_CheckNo.set(TBufRecord(2), 3);
  TransactionSubt(1);
  StoreBinJournal();
  const std::vector<u16> codes = Codes();
  std::size_t at = 0;
  while (at < codes.size() && codes[at] != EJ_BALANCE_NAME) ++at;
  ASSERT_LT(at, codes.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(TRec_Name.ptr(Slot(static_cast<u32>(at)))),
                        TRec_Name.size),
            "Window corner se");
}

// The ticket's end as TransactionEnd stores it, with the mark of a receipt not printed
// (option 480): set in the journal only; read back it goes to the receipt flag.
TEST_F(BinaryJournal, TheEndOfASaleStoresItsTicketAndMarksAnUnprintedReceipt) {
  SetOption(OPT_NUMBER_DASH, true);
  WM_ReceiptOn.set(0);
  WM_ReceiptOnDefault.set(0);
  Item(1, "1", "250");
  TransactionSubt(1);
  TransactionEnd(0);
  const std::vector<u16> codes = Codes();
  ASSERT_GE(codes.size(), 4u);
  EXPECT_EQ(codes.front(), CODE_DEPT_BASE + 1);
  EXPECT_EQ(std::vector<u16>(codes.end() - 3, codes.end()),
            (std::vector<u16>{TREC_DATE, 0, TREC_HEADER}));
  const u8* end = Slot(Head() - 1);
  EXPECT_EQ(end[3] & 0x80, 0x80);
  EXPECT_EQ(LoadLe<u16>(end + 5), 1) << "receipt number 1";
  EXPECT_EQ(LoadLe<u16>(end + 7), 1) << "clerk 1";

  WM_ReceiptOn.set(1);
  ASSERT_EQ(ReadETicket(0), 1);
  EXPECT_EQ(TBufRecord(0)[3] & 0x80, 0);
  EXPECT_EQ(WM_ReceiptOn.get(), 0x81);
  // The copy of the receipt clears the mark in the journal.
  EXPECT_EQ(CheckEJournal(5), 1);
  EXPECT_EQ(Slot(Head() - 1)[3] & 0x80, 0);
}

// What is not stored: a text journal, an empty buffer, a ticket that does not count, a
// correction that does not post; and the record 73 of kind 2 within a sale.
TEST_F(BinaryJournal, OnlyTransactionsThatCountAreStored) {
  struct Case {
    const char* name;
    std::function<void()> settings;
  } cases[] = {
      {"a text journal", [] { AM_EJournalOptions.set(0); }},
      {"an empty buffer", [] { WM_TBufCount.set(0); }},
      {"a ticket that does not count", [] { WM_NoCount.set(1); }},
      {"a correction that does not post",
       [] {
         WM_ActiveCorr.set(1);
         WM_CorrWord.set(0x0F07);
       }},
  };
  Item(1, "1", "250");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u16 count = WM_TBufCount.get();
    c.settings();
    StoreBinJournal();
    EXPECT_EQ(Head(), 0u);
    AM_EJournalOptions.set(EJOURNAL_BINARY);
    WM_TBufCount.set(count);
    WM_NoCount.set(0);
    WM_ActiveCorr.set(0);
  }
  WM_ActiveCorr.set(1);
  WM_CorrWord.set(0x0F08);  // a correction that posts
  u8* rec = TBufRecord(WM_TBufCount.get());
  TRecSetCode(rec, 73);
  rec[3] = 2;
  WM_TBufCount.set(WM_TBufCount.get() + 1);
  StoreBinJournal();
  EXPECT_EQ(Codes(), (std::vector<u16>{CODE_DEPT_BASE + 1, TREC_DATE, 0, TREC_HEADER}));
}

// The information tickets: the record of each kind, then the date, record 2 (items from 3)
// and the end record with the receipt counter, clerk and salesperson.
TEST_F(BinaryJournal, InformationTickets) {
  SetParam(P_REGISTER, 7);
  SetParam(P_STORE, 3);
  AM_SalPerCount.set(5);
  RWCounter(1, COUNTER_RECEIPT, 0x012345);
  RWCounter(1, COUNTER_X, 11);
  RWCounter(1, COUNTER_Z, 22);
  WM_ClerkNo.set(4);
  WM_SalPerNo.set(2);
  struct Case {
    const char* name;
    int kind;
    std::function<void()> before;
    Bytes first;  // bytes 0-10 of the information record
  } cases[] = {
      {"power-up in lock R",
       0,
       [] { LockPosition.set(LOCK_R); },
       {73, 0, 1, 0, 127, 0, 0, 0, 0, 0, 0}},
      {"receipt off", 1, [] { WM_ReceiptOn.set(0); }, {17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"receipt on", 1, [] { WM_ReceiptOn.set(1); }, {17, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"a macro run",
       2,
       [] { TRecSetCode(TRecScratch(), 1503); },
       {0xDF, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"the Z of system report 1203 over the network",
       3,
       [] {
         WM_RepFlags.set(0x01 | 0x02 | 0x20);
         WM_RepSection.set(3);
         WM_RepPeriod.set(2);
         WM_RepDimension.set(1);
         WM_ReportMode.set('Z');
       },
       {0xA4, 0x06, 1 | 2 | 4 | 8, 0xB3, 0x04, 0, 0, 22, 0, 0, 0}},
      {"the X of user report 5 from a macro",
       3,
       [] {
         WM_RepFlags.set(0);
         WM_ReportNo.set(5);
         WM_ReportXCounter.set(300);
         WM_ReportZCounter.set(400);
         WM_ReportMode.set('M');
       },
       {0xA4, 0x06, 0, 5, 0, 0x2C, 0x01, 11, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetHeader(0, 0);
    std::memset(TRecScratch() + 2, 0xAA, 9);
    c.before();
    Store_BJournal(c.kind);
    ASSERT_EQ(Head(), 4u);
    EXPECT_EQ(Bytes(Slot(0), Slot(0) + 11), c.first);
    EXPECT_EQ(CodeAt(1), TREC_DATE);
    EXPECT_EQ(CodeAt(2), 0);
    EXPECT_EQ(LoadLe<u16>(Slot(2) + 5), 3);
    EXPECT_EQ(Bytes(Slot(3), Slot(3) + 11), (Bytes{95, 0, 7, 0x01, 3, 0x45, 0x23, 4, 0, 2, 0}));
  }
  // Without a salesperson file the end record names none.
  AM_SalPerCount.set(0);
  SetHeader(0, 0);
  Store_BJournal(0);
  EXPECT_EQ(LoadLe<u16>(Slot(3) + 9), 0);
}

// Searching: tickets 1, 2 (clerk 2) and 3, a power-up ticket (under clerk 2) between 1 and 2.
TEST_F(BinaryJournal, TicketsAreFoundByNumberClerkAndDirection) {
  auto ticket = [](u32 number, u16 clerk) {
    for (int i = 0; i < 4; ++i) std::memset(TBufRecord(i), 0, TREC_SIZE);
    TRecSetCode(TBufRecord(0), TREC_HEADER);
    StoreLe<u16>(TBufRecord(0) + 5, static_cast<u16>(number));
    StoreLe<u16>(TBufRecord(0) + 7, clerk);
    TRecSetCode(TBufRecord(1), TREC_DATE);
    TRecSetCode(TBufRecord(3), CODE_DEPT_BASE + 1);
    WM_TBufCount.set(4);
    StoreBinJournal();
  };
  ticket(1, 1);
  WM_ClerkNo.set(2);
  Store_BJournal(0);
  const u32 second = Head();
  ticket(2, 2);
  const u32 third = Head();
  ticket(3, 1);
  WM_ClerkNo.set(1);
  struct Step {
    const char* name;
    int mode;
    u32 entry;
    int result;
    u32 position;
    u16 number;  // of the ticket in the buffer
  } steps[] = {
      {"the newest", 0, 0, 1, third, 3},
      {"the previous", 1, 0, 1, second, 2},
      {"the previous, over the power-up ticket", 1, 0, 1, 0, 1},
      {"none before the oldest", 1, 0, 0, 0, 1},
      {"the next, over the power-up ticket", 2, 0, 1, second, 2},
      {"the next", 2, 0, 1, third, 3},
      {"none after the newest", 2, 0, 0, third, 3},
      {"the newest numbered at most 2", 0, 2, 1, second, 2},
      {"the oldest", 4, 0, 1, 0, 1},
      {"the signed-on clerk's newest numbered at most 2", 100, 2, 1, 0, 1},
      {"the signed-on clerk's next, over clerk 2's", 102, 0, 1, third, 3},
      {"none numbered 0 or less", 0, 0x800000, 1, third, 3},
  };
  WM_EJPosition.set(EJ_NO_POSITION);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(ReadBinJournal(s.mode, s.entry), s.result);
    EXPECT_EQ(WM_EJPosition.get(), s.position);
    EXPECT_EQ(LoadLe<u16>(TBufRecord(0) + 5), s.number);
  }
}

// A ticket's items written back over the stored ones; the date record that follows stays.
TEST_F(BinaryJournal, ATicketIsWrittenBackInPlace) {
  StoredSale();
  ASSERT_EQ(ReadETicket(0), 1);
  const u16 count = WM_TBufCount.get();
  TBufRecord(3)[2] = 0x20;               // a voided item
  TRecSetCode(TBufRecord(count), 5009);  // one record more than the ticket holds
  WM_TBufCount.set(count + 1);
  ASSERT_EQ(WriteETicket(0), 1);
  EXPECT_EQ(Slot(0)[2], 0x20);
  EXPECT_EQ(CodeAt(count - 3), TREC_DATE);
}

TEST_F(BinaryJournal, MakeAsciShowsEveryByte) {
  SetRing(200, 20, EJOURNAL_BINARY);
  u8 rec[20] = {0x5F, 0x00, 0xAB};
  rec[19] = 0x0F;
  char text[61];
  EXPECT_EQ(MakeAsci(rec, text), 60);
  EXPECT_EQ(
      std::string(text), "5F 00 AB " + [] {
        std::string s;
        for (int i = 3; i < 19; ++i) s += "00 ";
        return s;
      }() + "0F ");
}

// --- Scanned codes ----------------------------------------------------------------------------

class ScannedCodes : public plu_test::PluMemories {
 protected:
  void SetUp() override {
    PluMemories::SetUp();
    CodeMode(4);
    SetRing(50, 24, EJOURNAL_BINARY | EJOURNAL_SCAN_CODE);
    SetHeader(0, 0);
  }
};

// An item keeps its code in the record's last 4 bytes; read back it gets the position its
// code has now, or becomes an open-code item when the code has gone.
TEST_F(ScannedCodes, AnItemFollowsItsCode) {
  const u32 a = Create(5000123);
  ASSERT_NE(a, 0u);
  u8 rec[TREC_SIZE] = {};
  TRecSetCode(rec, static_cast<u16>(CODE_PLU_BASE + a));
  rec[3] = 7;
  ASSERT_EQ(RW_BJournal(0, 0, rec), 1);
  TRecSetCode(rec, static_cast<u16>(CODE_PLU_BASE + 99));  // no code at that position
  ASSERT_EQ(RW_BJournal(0, 0, rec), 1);
  EXPECT_EQ(Bytes(Slot(0) + 20, Slot(0) + 24), (Bytes{0x23, 0x01, 0x00, 0x05}));
  EXPECT_EQ(CodeAt(1), CODE_DEPT_BASE + AM_DeptCount.get());

  // A smaller code added moves the item's code one position up.
  ASSERT_NE(Create(4000000), 0u);
  const u32 a_now = FindPluIndex(1, 0, plu_test::Code(5000123));
  ASSERT_EQ(a_now, a + 1);
  u8 back[TREC_SIZE];
  ASSERT_EQ(RW_BJournal(2, 0, back), 1);
  EXPECT_EQ(TRecCode(back), CODE_PLU_BASE + a_now);
  EXPECT_EQ(back[3], 7);
  // Its code deleted, the item is read back as an open-code item.
  ASSERT_NE(FindPluIndex(1, 2, plu_test::Code(5000123)), 0u);
  ASSERT_EQ(RW_BJournal(2, 0, back), 1);
  EXPECT_EQ(TRecCode(back), CODE_DEPT_BASE + AM_DeptCount.get());
}

}  // namespace
