// Counters and grand totals: the slot of each counter by setting, the wrap rules of the
// increment, receipt numbers into the ticket header, the ticket code, and the grand totals
// across their operations.
#include "app/engine/counters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/wm.h"
#include "app/engine/tbuffer.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"

namespace {

class Counters : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    AM_CounterCount.set(8);
    AM_NumFormat.set(0);
  }
  static u32 slot(int s) { return LoadLe<u32>(MemPtr + 4 * s); }
  static void set_slot(int s, u32 v) { StoreLe<u32>(MemPtr + 4 * s, v); }
  static void set_format(u8 bits) { AM_NumFormat.set(bits); }
};

// Each logical counter reads its own slot; a counter without a slot reads 0 and writes
// nothing.
TEST_F(Counters, EachCounterHasItsSlot) {
  struct Case {
    u8 format;     // AM_NumFormat bits 3 and 4
    bool salper2;  // option 527 with salesperson 2
    int slots[9];  // slot of counters 0..8, -1 none
  } cases[] = {
      {0x00, false, {0, 1, 2, 3, 4, 5, 5, 5, 6}},
      {0x08, false, {0, 1, 2, 3, 4, 5, 6, 6, 7}},
      {0x10, false, {0, 1, 2, 3, 4, 5, 5, 6, 7}},
      {0x18, false, {0, 1, 2, 3, 4, 5, 6, 7, -1}},  // 8 slots
      {0x08, true, {5, 1, 2, 3, 4, 5, 6, 6, 7}},
      {0x00, true, {0, 1, 2, 3, 4, 5, 5, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + (c.salper2 ? " salesperson 2" : ""));
    set_format(c.format);
    SetOption(527, c.salper2);
    WM_SalPerNo.set(c.salper2 ? 2 : 1);
    for (int s = 0; s < 8; ++s) set_slot(s, 100 + s);
    set_slot(8, 0xDEAD);  // the grand totals start here: never a counter
    for (int n = 0; n <= 8; ++n) {
      const u32 expected = c.slots[n] < 0 ? 0 : 100 + c.slots[n];
      EXPECT_EQ(RWCounter(0, n, 0), expected) << "counter " << n;
    }
    std::vector<u8> before(MemPtr, MemPtr + 64);
    if (c.slots[8] < 0) {
      EXPECT_EQ(RWCounter(1, 8, 7), 0u);
      EXPECT_EQ(RWCounter(2, 8, 0), 0u);
      EXPECT_EQ(std::vector<u8>(MemPtr, MemPtr + 64), before);
    }
    EXPECT_EQ(RWCounter(9, 0, 7), 0u);
    EXPECT_EQ(std::vector<u8>(MemPtr, MemPtr + 64), before);
  }
  SetOption(527, false);
  AM_CounterCount.set(3);
  EXPECT_EQ(RWCounter(0, 3, 0), 0u);
  EXPECT_EQ(RWCounter(4, 0, 0), 0u);  // the flag byte needs slot 4
}

// Increments by option: slot 4 wraps to 1 (its flag byte kept), and option 265 skips
// numbers ending in 999999 in every slot.
TEST_F(Counters, IncrementWrapsAsTheOptionsSay) {
  struct Case {
    int option;  // 0 none
    int n;
    u32 start;  // low 24 bits for slot 4
    u32 next;
  } cases[] = {
      {0, 4, 9998, 9999},         {0, 4, 9999, 1},
      {330, 4, 9999, 10000},      {330, 4, 59999, 1},
      {486, 4, 59998, 59999},     {497, 4, 59999, 1},
      {508, 4, 999998, 999999},   {508, 4, 999999, 1},
      {508, 4, 9999, 10000},      {265, 0, 999998, 1000001},
      {265, 2, 1999998, 2000001}, {0, 0, 999998, 999999},
      {0, 0, 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("option " + std::to_string(c.option) + " from " + std::to_string(c.start));
    for (int o : {265, 330, 486, 497, 508}) SetOption(o, o == c.option);
    const u32 high = c.n == 4 ? 0x5A000000 : 0;
    set_slot(c.n, high | c.start);
    DataOffset = 12345;
    EXPECT_EQ(RWCounter(2, c.n, 0), c.next);
    EXPECT_EQ(slot(c.n), high | c.next);
    EXPECT_EQ(DataOffset, 12345u);
  }
  for (int o : {265, 330, 486, 497, 508}) SetOption(o, false);
  // Slot 4: a write keeps the flag byte; ops 3 and 4 set and read it, whatever n names.
  set_slot(4, 0x5A000010);
  EXPECT_EQ(RWCounter(1, 4, 0xFF123456), 0x123456u);
  EXPECT_EQ(slot(4), 0x5A123456u);
  EXPECT_EQ(RWCounter(0, 4, 0), 0x123456u);
  EXPECT_EQ(RWCounter(3, 1, 0x1A5), 0xA5u);
  EXPECT_EQ(slot(4), 0xA5123456u);
  EXPECT_EQ(RWCounter(4, 0, 0), 0xA5u);
  EXPECT_EQ(RWCounter(1, 0, 42), 42u);
  EXPECT_EQ(slot(0), 42u);
}

// The receipt number by mode, ticket kind and clerk, and its place in header record 0.
TEST_F(Counters, ReceiptNumbers) {
  struct Case {
    int mode;
    u8 no_count;
    u8 corr;
    u16 corr_word;
    bool training;
    u32 receipt, training_count;  // counters 0 and 1 before
    u32 number;                   // result
    u32 receipt_after, training_after;
    bool header;  // the number is written into record 0
  } cases[] = {
      {0, 0, 0, 0, false, 41, 7, 42, 42, 7, true},
      {1, 0, 0, 0, false, 41, 7, 41, 41, 7, true},
      {1, 0, 0, 0, false, 0, 7, 1, 1, 7, true},  // 0 is no number: counted instead
      {2, 0, 0, 0, false, 41, 7, 42, 42, 7, false},
      {0, 0, 0, 0, true, 41, 7, 8, 41, 7 + 1, true},
      {0, 1, 0, 0, false, 41, 7, 41, 41, 7, true},     // no-count ticket
      {0, 0, 2, 0x04, false, 41, 7, 41, 41, 7, true},  // correction not counting
      {0, 0, 2, 0x08, false, 41, 7, 42, 42, 7, true},  // correction counting (bit 3)
      {0, 0, 0, 0, false, 0x12FFFF, 7, 0x130000, 0x130000, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " from " + std::to_string(c.receipt));
    WM_NoCount.set(c.no_count);
    WM_ActiveCorr.set(c.corr);
    WM_CorrWord.set(c.corr_word);
    WM_ClerkStatus.set(c.training ? 0x20 : 0);
    set_slot(0, c.receipt);
    set_slot(1, c.training_count);
    WM_TicketReceiptLow.set(0xEEEE);
    WM_TicketReceiptHigh.set(0xEE);
    EXPECT_EQ(InCrementReceiptCount(c.mode), c.number);
    EXPECT_EQ(slot(0), c.receipt_after);
    EXPECT_EQ(slot(1), c.training_after);
    EXPECT_EQ(WM_TicketReceiptLow.get(), c.header ? (c.number & 0xFFFF) : 0xEEEE);
    EXPECT_EQ(WM_TicketReceiptHigh.get(), c.header ? (c.number >> 16) : 0xEE);
  }
}

// The ticket code from the header records, the last code and the ticket's total; stored as
// a record 78 and kept in counter 6; reprinted without a change.
TEST_F(Counters, TicketCode) {
  set_format(0x10);  // counter 6 has a slot of its own
  SetParam(53, 3);   // register number
  SetParam(54, 2);
  WM_TBufCount.set(3);
  WM_TicketReceiptHigh.set(1);
  WM_TicketReceiptLow.set(500);
  WM_TicketDay.set(24);
  WM_TicketMonth.set(12);
  WM_TicketYear.set(2024);
  set_slot(5, 99999990);  // the last code (counter 6 lies in slot 5 here)
  Bcd qty = num("3"), total = num("-1250");
  ASSERT_EQ(TBufStore(5001, &qty, &total), 1);
  ASSERT_EQ(TBufStore(TREC_TOTAL, &qty, &total), 1);
  const u16 selection = 0x0123;
  PrinterSelection.set(selection);

  PrintTicketCode(0);
  const u32 expected =
      (3 + 2024 + 500 + 100 * 2 + 65536 * 1 + 10000 * (100 * 24 + 12) + 99999990ull + 2 * 1250) %
      100000000;
  EXPECT_EQ(RWCounter(0, 6, 0), expected);
  ASSERT_EQ(WM_TBufCount.get(), 6);
  EXPECT_EQ(TRecCode(TBufRecord(5)), TREC_TICKET_CODE);
  Bcd code;
  TRec_RW(0, code, TBufRecord(5));
  EXPECT_EQ(BcdDWord(code), expected);
  EXPECT_EQ(PrinterSelection.get(), selection);

  // Option 288 adds the total's quantity.
  SetOption(288, true);
  set_slot(5, 0);
  WM_TBufCount.set(5);
  PrintTicketCode(0);
  EXPECT_EQ(RWCounter(0, 6, 0), (expected + 100000000 - 99999990 + 3) % 100000000);
  SetOption(288, false);

  // Reprint: nothing stored, nothing counted.
  const u32 last = RWCounter(0, 6, 0);
  PrintTicketCode(1);
  EXPECT_EQ(WM_TBufCount.get(), 6);
  EXPECT_EQ(RWCounter(0, 6, 0), last);

  // No code without its own counter, on an invoice or training ticket, or without a total.
  WM_InvoiceMode.set(1);
  PrintTicketCode(0);
  WM_InvoiceMode.set(0);
  set_format(0);
  PrintTicketCode(0);
  set_format(0x10);
  WM_TBufCount.set(4);
  PrintTicketCode(0);
  EXPECT_EQ(WM_TBufCount.get(), 4);
  EXPECT_EQ(RWCounter(0, 6, 0), last);
}

// The grand totals across their operations.
TEST_F(Counters, GrandTotals) {
  const u32 at = 4 * 8;  // behind the 8 counters
  auto totals = [&] {
    return str(LoadBcd(MemPtr + at)) + " " + str(LoadBcd(MemPtr + at + 9)) + " " +
           str(LoadBcd(MemPtr + at + 18));
  };
  // Without the grand totals (AM_NumFormat bit 1) nothing is booked.
  StoreBcd(WM_SaleTotal, num("500"));
  EXPECT_EQ(UpdateNRGT(0, nullptr), 0);
  EXPECT_EQ(totals(), "0 0 0");
  set_format(0x02);

  struct Step {
    int mode;  // 5: UpdatePosNRGT, 6: UpdateNegativeNRGT with the amount
    const char* amount;
    u8 invoice, corr, no_count, update_mode;
    const char* after;  // A B C
  } steps[] = {
      {0, "500", 0, 0, 0, 0, "500 0 0"},
      {0, "0", 0, 0, 0, 0, "500 0 0"},
      {0, "-120", 0, 0, 0, 0, "500 -120 0"},  // B grows more negative
      {1, "-120", 0, 0, 0, 0, "500 0 0"},     // and the reversal takes it out
      {1, "200", 0, 0, 0, 0, "300 0 0"},
      {0, "80", 1, 0, 0, 0, "300 0 80"},  // invoice tickets into C
      {1, "30", 1, 0, 0, 0, "300 0 50"},
      {0, "-40", 0, 3, 0, 0, "300 40 50"},   // a correction subtracts from B
      {0, "70", 0, 100, 0, 0, "370 40 50"},  // a recall books as a sale
      {0, "999", 0, 0, 1, 0, "370 40 50"},   // no-count ticket
      {0, "999", 0, 0, 0, 1, "370 40 50"},   // totals not posted
      {5, "3", 0, 0, 0, 0, "373 40 50"},
      {6, "-3", 0, 0, 0, 0, "373 43 50"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string("mode ") + std::to_string(s.mode) + " " + s.amount);
    WM_InvoiceMode.set(s.invoice);
    WM_ActiveCorr.set(s.corr);
    WM_NoCount.set(s.no_count);
    WM_UpdateMode.set(s.update_mode);
    const Bcd amount = num(s.amount);
    StoreBcd(WM_SaleTotal, amount);
    DataOffset = 777;
    if (s.mode == 5)
      UpdatePosNRGT(amount);
    else if (s.mode == 6)
      UpdateNegativeNRGT(amount);
    else
      UpdateNRGT(s.mode, nullptr);
    EXPECT_EQ(totals(), s.after);
    EXPECT_EQ(DataOffset, 777u);
  }
  WM_InvoiceMode.set(0);
  WM_ActiveCorr.set(0);

  // Mode 4 hands out the 27 bytes; 11 and 12 set A or B from a record and keep the rest.
  u8 out[NRGT_SIZE];
  EXPECT_EQ(UpdateNRGT(4, out), 1);
  EXPECT_EQ(std::memcmp(out, MemPtr + at, NRGT_SIZE), 0);
  u8 record[27] = {};
  StoreBcd(record + 18, num("1000"));
  EXPECT_EQ(UpdateNRGT(11, record), 1);
  EXPECT_EQ(totals(), "1000 43 50");
  StoreBcd(record + 18, num("-250"));
  EXPECT_EQ(UpdateNRGT(12, record), 1);
  EXPECT_EQ(totals(), "1000 -250 50");

  // Mode 2 sets them: A the entered quantity with a factor, else all zero.
  StoreBcd(WM_ItemQtyBcd, num("12345"));
  WM_MultiplyCount.set(1);
  EXPECT_EQ(UpdateNRGT(2, nullptr), 1);
  EXPECT_EQ(totals(), "12345 0 0");
  WM_MultiplyCount.set(0);
  EXPECT_EQ(UpdateNRGT(2, nullptr), 1);
  EXPECT_EQ(totals(), "0 0 0");
}

}  // namespace
