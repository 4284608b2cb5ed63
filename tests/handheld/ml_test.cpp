// The ML handheld frames in-process: the frame reading byte by byte (good frames, wrong sums,
// time-outs, frames past the maximum, random bytes), the block check value against Python's,
// the work store's bounds, and the PLU block's records.
#include "app/handheld/ml.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/guest/balf.h"
#include "app/guest/btotal.h"
#include "app/guest/guest.h"
#include "app/files/clerk.h"
#include "app/files/files.h"
#include "app/files/modifier.h"
#include "app/files/plu.h"
#include "sim/lib/ml_base.h"
#include "tests/support/levels.h"
#include "tests/support/sale.h"

namespace {

// Reads one frame from `bytes` (every byte there at once; past the end a time-out). The
// result and how many bytes were taken.
std::pair<u16, std::size_t> Read(const MlBytes& bytes, u8* frame, u32 max = ML_FRAME_MAX) {
  std::size_t at = 0;
  const u16 n = ML_ReadFrom(
      [&](u16) { return at < bytes.size() ? u16{bytes[at++]} : u16{NO_DATA}; }, frame, max);
  return {n, at};
}

// Every way a frame ends: taken with its length, or refused after all its bytes.
TEST(MlFrames, ReadTakesOnlyWholeFramesWithAGoodSum) {
  const MlBytes good = MlFrame(5, 131, {12, 0});
  MlBytes bad_sum = good;
  bad_sum.back() ^= 0x01;
  MlBytes long_frame = MlFrame(5, 131, MlBytes(ML_DATA_MAX + 1, 7));
  struct Case {
    const char* name;
    MlBytes bytes;
    u16 result;
    std::size_t taken;
  };
  const Case cases[] = {
      {"nothing", {}, 0, 0},
      {"good", good, 2, good.size()},
      {"empty data", MlFrame(1, 'q', {}), 0, 5},
      {"wrong sum", bad_sum, ML_READ_FAILED, good.size()},
      {"cut short", MlBytes(good.begin(), good.end() - 1), ML_READ_FAILED, good.size() - 1},
      {"header only", {5, 131}, ML_READ_FAILED, 2},
      {"past the maximum", long_frame, ML_READ_FAILED, long_frame.size()},
      {"largest", MlFrame(5, 131, MlBytes(ML_DATA_MAX, 7)), ML_DATA_MAX, ML_FRAME_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    u8 frame[ML_FRAME_MAX] = {};
    const auto [n, taken] = Read(c.bytes, frame);
    EXPECT_EQ(n, c.result);
    EXPECT_EQ(taken, c.taken);
  }
  u8 frame[ML_FRAME_MAX] = {};
  ASSERT_EQ(Read(good, frame).first, 2);
  EXPECT_EQ(MlBytes(frame, frame + good.size()), good);
  // A frame longer than the room given is refused, not cut.
  EXPECT_EQ(Read(good, frame, 6).first, ML_READ_FAILED);
}

// Random bytes and random changes of good frames: whatever is taken sums to 0 and stays
// within the frame, nothing is written past the room given.
TEST(MlFrames, RandomBytesAreNeverTakenWrongly) {
  std::mt19937 rng(88);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 40);
  for (int round = 0; round < 2000; ++round) {
    MlBytes bytes;
    if (round % 2 == 0) {
      bytes = MlFrame(static_cast<u8>(byte(rng)), static_cast<u8>(byte(rng)),
                      MlBytes(static_cast<std::size_t>(length(rng)), static_cast<u8>(byte(rng))));
      bytes[static_cast<std::size_t>(byte(rng)) % bytes.size()] ^= static_cast<u8>(1 + byte(rng) % 255);
    } else {
      for (int i = length(rng); i >= 0; --i) bytes.push_back(static_cast<u8>(byte(rng)));
    }
    std::vector<u8> room(64 + 8, 0xA5);
    const auto [n, taken] = Read(bytes, room.data(), 64);
    for (std::size_t i = 64; i < room.size(); ++i) ASSERT_EQ(room[i], 0xA5);
    if (n == 0 || n == ML_READ_FAILED) continue;
    ASSERT_EQ(taken, n + 5u);
    u8 sum = 0;
    for (std::size_t i = 0; i < taken; ++i) sum = static_cast<u8>(sum + room[i]);
    EXPECT_EQ(sum, 0);
  }
}

// The checksum makes a frame sum to 0; the block check value against Python's over a 2000-byte
// block (bytes 7i + 3) and a short one.
TEST(MlFrames, ChecksumsMatchTheOracle) {
  const u8 poll[4] = {1, 'q', 0, 0};
  EXPECT_EQ(ChkSum(poll, poll + 4), 0x8E);
  EXPECT_EQ(MlFrame(1, 'q', {}).back(), 0x8E);
  MlBytes block;
  for (u32 i = 0; i < 2000; ++i) block.push_back(static_cast<u8>(i * 7 + 3));
  ASSERT_EQ(ML_WriteBlock(0, block.data(), 2000), 1);
  EXPECT_EQ(ML_BlockBCC(2000), 0xC0E3);
  EXPECT_EQ(MlBlockCheck(block), 0xC0E3);
  const MlBytes small = {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80};
  ML_WriteBlock(0, small.data(), 6);
  EXPECT_EQ(ML_BlockBCC(6), 0x94C8);
}

// The block area refuses to pass its end; information words above 49 read 0 and are not
// written (nor anything behind the store).
TEST(MlFrames, TheWorkStoreKeepsItsBounds) {
  const u8 data[4] = {1, 2, 3, 4};
  EXPECT_EQ(ML_WriteBlock(ML_BLOCK_SIZE - 4, data, 4), 1);
  EXPECT_EQ(ML_WriteBlock(ML_BLOCK_SIZE - 3, data, 4), 0);
  EXPECT_EQ(ML_WriteBlock(0xFFFFFFFF, data, 4), 0);
  u8 back[4] = {};
  EXPECT_EQ(ML_ReadBlock(ML_BLOCK_SIZE - 4, back, 4), 1);
  EXPECT_EQ(back[3], 4);
  EXPECT_EQ(ML_ReadBlock(ML_BLOCK_SIZE, back, 1), 0);
  EXPECT_EQ(ML_R_Info(ML_INFO_POLL), ML_R_Info(ML_INFO_POLL));
  ML_W_Info(49, 0xBEEF);
  EXPECT_EQ(ML_R_Info(49), 0xBEEF);
  ML_W_Info(50, 0x1234);
  EXPECT_EQ(ML_R_Info(50), 0);
  ML_W_Info(49, 0);
}

class MlBlocks : public SaleMemories {};

std::string Trimmed(std::string_view text) {
  std::string s(text.substr(0, text.find('\0')));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// PLU block records: a PLU (no condiment lists) with its name and its prices, a modifier
// number with the modifier's own name, a PLU number past the file with an empty name; a
// request whose count passes its data takes only the numbers it holds.
TEST_F(MlBlocks, PluRecordsFollowTheRequest) {
  WM_PluNo.set(1);
  ASSERT_NE(ReadPlu(), 0);
  std::memcpy(WM_PluName.ptr(), "Soup", 5);
  ASSERT_NE(WritePlu(), 0);
  WM_ModiNo.set(1);
  ASSERT_NE(ReadModi(), 0);
  std::memcpy(WM_ModiName.ptr(), "Hot", 4);
  ASSERT_NE(WriteModi(), 0);
  WM_PluNo.set(1);
  ASSERT_NE(ReadPlu(), 0);
  MlBytes plu1 = {0, 0};
  const std::string name = Trimmed(WM_PluName.text());
  ASSERT_EQ(name, "Soup");
  plu1.insert(plu1.end(), name.begin(), name.end());
  plu1.push_back(0);
  const u32 prices = std::max<u32>(AM_PluPriceCount.get(), 1);
  const bool wide = AM_PluPriceWidth.get() >= 3;
  plu1.push_back(static_cast<u8>((wide ? 128 : 64) + prices));
  for (u32 level = 0; level < prices; ++level) {
    Bcd price;
    GetPluPriceL(static_cast<int>(level), price);
    for (u32 i = 0; i < (wide ? 3u : 2u); ++i) plu1.push_back(static_cast<u8>(BcdDWord(price) >> (8 * i)));
  }
  WM_ModiNo.set(1);
  ASSERT_NE(ReadModi(), 0);
  const std::string modi = Trimmed(WM_ModiName.text());
  ASSERT_EQ(modi, "Hot");
  MlBytes want = plu1;
  want.insert(want.end(), {0, 0});
  want.insert(want.end(), modi.begin(), modi.end());
  want.insert(want.end(), {0, 65, 0, 0, 0, 65});

  const u16 past = static_cast<u16>(std::min<u32>(AM_PluCount.get() + 1, 1900));
  const u8 request[] = {3, 1, 0, 1901 & 0xFF, 1901 >> 8, static_cast<u8>(past),
                        static_cast<u8>(past >> 8)};
  const u32 length = ML_Plu_Records(request, sizeof request);
  EXPECT_EQ(MlBytes(ML_BufPtr, ML_BufPtr + length), want);
  const u8 short_request[] = {3, 1, 0};
  EXPECT_EQ(ML_Plu_Records(short_request, sizeof short_request), plu1.size());
}

// Error texts: as the text memory has them, numbers past 128 as error 1, the kitchen printer's
// error with the name of the printer in error.
TEST_F(MlBlocks, ErrorTexts) {
  struct Case {
    u16 error;
    u8 printer;
    std::string text;
  };
  const Case cases[] = {
      {6, 0, "Invalid   Function"},
      {200, 0, "Invalid   Entry"},
      {35, 2, "KP Paper  Error Kitchen Printer 2"},
      {35, 0, "KP Paper  Error Kitchen Printer 1"},
  };
  for (const Case& c : cases) {
    WM_KpError.set(c.printer);
    EXPECT_EQ(ML_ErrorText(c.error), c.text) << c.error;
  }
  WM_KpError.set(0);
}

// PLU 1 at 2,50 and PLU 2 at 1,50 in department 1, balance function 4 printing the bill.
void SplitFiles() {
  WithStaffFiles();
  ApplyToMemories({PluPrices(1, {250}), PluDept(1, 1), PluPrices(2, {150}), PluDept(2, 1)});
  WM_BalFNo.set(4);
  ASSERT_NE(ReadBalF(), 0);
  WM_BalFFuncType.set(BFT_PRINT_OR_MARK);
  ASSERT_NE(WriteBalF(), 0);
}

// The data of an item of kind 40: the PLU and the quantity in hundredths.
std::array<u8, 16> MlItem(u16 plu, u16 hundredths) {
  std::array<u8, 16> r{};
  r[0] = static_cast<u8>(plu);
  r[1] = static_cast<u8>(plu >> 8);
  r[2] = static_cast<u8>(hundredths);
  r[3] = static_cast<u8>(hundredths >> 8);
  return r;
}

// The table steps as keys: table 12 opened, PLU 1 and PLU 2 booked, finished (4,00); the
// split (kind 51) opens it again into a split bill, an item names PLU 1 and moves it there;
// the split bill paid in cash leaves 1,50 on the table. A PLU the table does not hold
// moves nothing; an unknown kind is error 6.
TEST_F(MlBlocks, ASplitMovesTheNamedItem) {
  SplitFiles();
  // A table request's data: the table in ML_ReqTable.
  u8 table[ML_TABLE_REQUEST] = {};
  ML_ReqTable.set(table, 12);
  const auto total = [] {
    return LoadBalTot(TREC_TABLE, 12) && BalIsOpen() ? BcdDWord(LoadBcd(WM_BalTotal)) : 0u;
  };
  ASSERT_EQ(ML_Process(2, table), 0);
  ASSERT_EQ(ML_Process(40, MlItem(1, 100).data()), 0);
  ASSERT_EQ(ML_Process(40, MlItem(2, 100).data()), 0);
  ASSERT_EQ(ML_Process(3, table), 0);
  ASSERT_EQ(total(), 400u);

  // Each request of a handheld signs its clerk on again.
  WM_ClerkNo.set(1);
  ASSERT_NE(ReadClerk(), 0);
  ASSERT_EQ(ML_Process(51, table), 0);
  EXPECT_EQ(WM_BalState.get(), 5);
  EXPECT_EQ(ML_Process(40, MlItem(3, 100).data()), ERR_INVALID_ENTRY);
  EXPECT_EQ(ML_Process(40, MlItem(1, 100).data()), 0);
  for (u16 code : {u16{CODE_BALF_BASE + 4}, u16{CODE_TENDER_BASE + 1}}) {
    KeyCode.set(code);
    ProcessKey();
    ASSERT_EQ(PendingError(ErrorNumber.get()), 0) << code;
  }
  EXPECT_EQ(WM_TransState.get(), 0);
  EXPECT_EQ(total(), 150u);
  EXPECT_EQ(ML_Process(99, table), ERR_INVALID_FUNCTION);
}

// The split's item names a quantity in hundredths: one piece of a line of three moves one
// piece, two move two; the table keeps the rest of the line (PLU 1 at 2,50, PLU 2 at 1,50).
TEST_F(MlBlocks, ASplitMovesTheNamedQuantity) {
  SplitFiles();
  const struct {
    u8 table;
    u16 moved;  // hundredths
    u32 left;   // the table's total afterwards
  } cases[] = {{12, 100, 650}, {13, 200, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moved);
    u8 table[ML_TABLE_REQUEST] = {};
    ML_ReqTable.set(table, c.table);
    WM_ClerkNo.set(1);
    ASSERT_NE(ReadClerk(), 0);
    const auto total = [&] {
      return LoadBalTot(TREC_TABLE, c.table) && BalIsOpen() ? BcdDWord(LoadBcd(WM_BalTotal)) : 0u;
    };
    ASSERT_EQ(ML_Process(2, table), 0);
    ASSERT_EQ(ML_Process(40, MlItem(1, 300).data()), 0);
    ASSERT_EQ(ML_Process(40, MlItem(2, 100).data()), 0);
    ASSERT_EQ(ML_Process(3, table), 0);
    ASSERT_EQ(total(), 900u);
    WM_ClerkNo.set(1);
    ASSERT_NE(ReadClerk(), 0);
    ASSERT_EQ(ML_Process(51, table), 0);
    ASSERT_EQ(ML_Process(40, MlItem(1, c.moved).data()), 0);
    for (u16 code : {u16{CODE_BALF_BASE + 4}, u16{CODE_TENDER_BASE + 1}}) {
      KeyCode.set(code);
      ProcessKey();
      ASSERT_EQ(PendingError(ErrorNumber.get()), 0) << code;
    }
    EXPECT_EQ(WM_TransState.get(), 0);
    EXPECT_EQ(total(), c.left);
  }
}

}  // namespace
