// The stored-value card reader of type 91: the command frames byte for byte (the check worked
// out apart), the card dialogue's states answer by answer, and the frames the register reads
// from a reader whose bytes wait on the terminal port (a pseudo-terminal at /dev/ttyS1).
#include "app/eft/legic.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "tests/support/eft_line.h"

namespace {

using Bytes = std::vector<u8>;

// Answers of the reader: the card state; card data of length 0x0E with the balance, limit
// and card number; a booking with the new balance; an error.
Bytes state(bool present) {
  return {0x07, 0x01, static_cast<u8>(present ? 1 : 0), 0, 0, 0};
}
Bytes three(u32 v) {
  return {static_cast<u8>(v >> 16), static_cast<u8>(v >> 8), static_cast<u8>(v)};
}
Bytes card_0e(u32 balance, u32 limit, u16 card) {
  return cat({{0x01, 0x01},
              three(balance),
              {0, 0, 0},
              three(limit),
              {static_cast<u8>(card >> 8), static_cast<u8>(card)}});
}
Bytes booked(u32 balance) {
  return cat({{0x01, 0x02}, three(balance), {0, 0}});
}
void take(LegicRun& run, const Bytes& d) {
  run.Take(static_cast<u8>(d.size() + 1), d);
}
// The run up to the check of the card data `card`: poll, state, presence request, state,
// read, the data.
void to_check(LegicRun& run, const Bytes& card) {
  EXPECT_EQ(run.Command(), (Bytes{0x32, 0x00}));
  take(run, state(true));
  EXPECT_EQ(run.Command(), (Bytes{0x01, 0x16}));
  take(run, state(true));
  EXPECT_EQ(run.Command(), (Bytes{0x01, 0x01}));
  take(run, card);
}

// A payment of 12,50 from a card holding 12,50: the acknowledgement of the card data, then the
// debit 01 03 00 04 E2 (framed 02 06 ... E0), the booking's new balance.
TEST(LegicRunTest, PaymentOfTheWholeBalance) {
  LegicRun run(true, 1250);
  to_check(run, card_0e(1250, 5000, 0x1234));
  EXPECT_EQ(run.state(), 6);
  EXPECT_EQ(run.Command(), (Bytes{0x32, 0x01}));
  const Bytes debit = run.Command();
  EXPECT_EQ(debit, (Bytes{0x01, 0x03, 0x00, 0x04, 0xE2}));
  EXPECT_EQ(LegicFrame(debit), (Bytes{0x02, 0x06, 0x01, 0x03, 0x00, 0x04, 0xE2, 0xE0}));
  // Clear and a card taken away after the booking went out change nothing.
  EXPECT_EQ(run.Clear(), 0);
  take(run, state(false));
  EXPECT_EQ(run.state(), 7);
  take(run, booked(0));
  EXPECT_EQ(run.state(), 0);
  EXPECT_EQ(run.error(), 0);
  EXPECT_EQ(run.card(), 0x1234u);
  EXPECT_EQ(run.balance(), 1250u);
  EXPECT_EQ(run.new_balance(), 0u);
}

// The checks and the endings: the error, the code over error text 52, the card number of each
// card-data length.
TEST(LegicRunTest, ChecksAndEndings) {
  const Bytes card_12 =
      cat({{0x01, 0x01}, three(5000), {0xAB, 0xCD, 0xEF}, Bytes(6, 0), three(6000)});
  const Bytes card_13 =
      cat({{0x01, 0x01}, three(5000), {0x01, 0x02, 0x03, 0x04}, Bytes(6, 0), three(6000)});
  struct Case {
    const char* what;
    bool debit;
    u32 cents;
    Bytes card;
    Bytes answer;  // to the booking ({} none)
    u16 error;
    int code;
    u32 card_number;
  } cases[] = {
      {"a cent more than the balance",
       true,
       1251,
       card_0e(1250, 5000, 1),
       {},
       ERR_EFT_NOT_ACCEPTED,
       1,
       1},
      {"a load up to the limit", false, 3750, card_0e(1250, 5000, 2), booked(5000), 0, 2, 2},
      {"a load past the limit",
       false,
       3751,
       card_0e(1250, 5000, 2),
       {},
       ERR_EFT_NOT_ACCEPTED,
       1,
       2},
      {"the reader refuses",
       true,
       100,
       card_0e(1250, 5000, 3),
       {0x01, 0x07},
       ERR_EFT_NOT_ACCEPTED,
       7,
       3},
      {"length 0x12", false, 1000, card_12, booked(6000), 0, 2, 0xABCDEF},
      {"length 0x13", true, 1000, card_13, booked(4000), 0, 2, 0x01020304},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LegicRun run(c.debit, c.cents);
    to_check(run, c.card);
    if (!c.answer.empty()) {
      EXPECT_EQ(run.Command(), (Bytes{0x32, 0x01}));
      EXPECT_EQ(run.Command()[1], c.debit ? 0x03 : 0x02);
      take(run, c.answer);
    }
    EXPECT_EQ(run.state(), 0);
    EXPECT_EQ(run.error(), c.error);
    EXPECT_EQ(run.code(), c.code);
    EXPECT_EQ(run.card(), c.card_number);
  }
}

// The clear key ends the wait for a card; a card taken away before the booking is awaited
// again; the reader silent after the check ends the run with 51, silent before it nothing.
TEST(LegicRunTest, ClearCardGoneAndSilence) {
  LegicRun waiting(true, 100);
  EXPECT_EQ(waiting.code(), -1);
  waiting.Silent();
  EXPECT_EQ(waiting.state(), 1);
  EXPECT_EQ(waiting.Clear(), 1);
  EXPECT_EQ(waiting.error(), ERR_EFT_NOT_ACCEPTED);

  LegicRun run(true, 100);
  to_check(run, card_0e(1250, 5000, 1));
  take(run, state(false));
  EXPECT_EQ(run.state(), 3);
  take(run, state(true));
  EXPECT_EQ(run.Command(), (Bytes{0x32, 0x01}));  // the card data's acknowledgement
  EXPECT_EQ(run.Command(), (Bytes{0x01, 0x01}));
  take(run, card_0e(1250, 5000, 1));
  EXPECT_EQ(run.state(), 6);
  EXPECT_EQ(run.Clear(), 0);
  run.Silent();
  EXPECT_EQ(run.error(), ERR_EFT_COMM);
}

class LegicReader : public EftDriverLine {};

// Frames of the reader: a length byte of 0 or 200, a wrong check and a broken frame are no
// frame; the good one after them is read.
TEST_F(LegicReader, BadFramesAreIgnored) {
  const Bytes good = LegicFrame(state(true));
  Bytes bad = good;
  bad.back() ^= 0x5A;
  Terminal(cat({{0x02, 0x00, 0x05}, {0x02, 200}, Bytes(200, 0x41), bad, good}));
  u8 length = 0;
  Bytes data;
  int frames = 0;
  for (int i = 0; i < 400 && frames == 0; ++i) frames += LEGIC_Rxd(length, data);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(data, state(true));
  EXPECT_EQ(LEGIC_Rxd(length, data), 0);
}

// Type 91 only, modes 0 and 2 only; an amount wider than 3 bytes of cents is error 20.
TEST_F(LegicReader, RefusedBeforeTheReader) {
  struct Case {
    u8 type;
    int mode;
    u32 cents;
    u16 error;
  } cases[] = {{92, 0, 100, ERR_INVALID_FUNCTION},
               {91, 1, 100, ERR_INVALID_FUNCTION},
               {91, 3, 100, ERR_INVALID_FUNCTION},
               {91, 0, 0x1000000, ERR_ENTRY_TOO_HIGH}};
  for (const Case& c : cases) {
    SetParam(P_EFT_TYPE, c.type);
    ErrorNumber.set(0);
    Bcd a = cents(c.cents);
    EXPECT_EQ(EftSwiss(c.mode, &a, &a), 0);
    EXPECT_EQ(ErrorNumber.get(), c.error);
  }
  EXPECT_EQ(Sent(), Bytes{});
}

}  // namespace
