// Transaction records and buffer: the two storage forms give the same values, the tax shift
// and price level travel inside the fields, the packed item form at its limits, and the
// buffer fills to its last record and then refuses.
#include "app/engine/tbuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"

namespace {

class Records : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    AM_TaxCount.set(8);
    AM_LevelCount.set(0);
  }
  static void set_form(bool bcd) {
    AM_NumFormat.set(static_cast<u8>((AM_NumFormat.get() & ~1) | (bcd ? 1 : 0)));
  }
  static const char* form_name(bool bcd) { return bcd ? "BCD form" : "binary form"; }
  // Stores an item or other record with form 2 of TBufStore and copies it to the scratch
  // record; returns its index.
  static int store(u16 code, const std::string& qty, const std::string& price, int shift = 0) {
    Bcd q = num(qty), p = num(price);
    if (shift != 0) StoreTaxShift(shift, q);
    const int index = WM_TBufCount.get();
    EXPECT_EQ(TBufStore(code, &q, &p), 1);
    return index;
  }
  static std::string field(int which, int index) {
    Bcd v;
    TRec_RW(which, v, TBufRecord(index));
    return str(v);
  }
};

// Each record of the table is stored in both forms; reading it back, comparing it with
// itself and with another record, and adding records give the same values in both.
TEST_F(Records, BothStorageFormsGiveTheSameValues) {
  struct Case {
    u16 code;
    const char* qty;
    const char* price;
    int shift;
    const char* qty_read;    // field 1 with its tax shift taken out
    const char* price_read;  // field 2: sign kept, decimals dropped
    u8 flag;                 // the flag byte
  } cases[] = {
      {5001, "2.500", "12.50", 0, "2.500", "1250", 0x03},
      {5001, "1", "-300", 0, "1", "-300", 0x40},
      {10002, "-3", "99", 4, "-3", "99", 0x80},
      {10002, "-0.25", "-7", 42, "-0.25", "-7", 0xC2},
      {701, "1", "4294967295", 0, "1", "4294967295", 0x00},
      {1001, "12.5000000", "-5", 0, "12.5000000", "-5", 0x47},  // 7 decimals: all the flag has
      {5001, "1.23456789", "1", 0, "1.2345679", "1", 0x07},     // more are rounded to 7
  };
  for (bool bcd : {false, true}) {
    set_form(bcd);
    WM_TBufCount.set(3);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(form_name(bcd)) + " " + c.qty + " x " + c.price);
      const int i = store(c.code, c.qty, c.price, c.shift);
      u8* rec = TBufRecord(i);
      EXPECT_EQ(TRecCode(rec), c.code);
      EXPECT_EQ(rec[2], c.flag);
      std::memcpy(TRecScratch(), rec, TREC_SIZE);
      Bcd q, p;
      GetTRec(&q, &p);
      if (c.code > 5000) {
        EXPECT_EQ(ExtractTaxShift(q), c.shift);
      }
      EXPECT_EQ(str(q), c.qty_read);
      EXPECT_EQ(str(p), c.price_read);
      EXPECT_EQ(TRec_Compare(0, rec, TRecScratch()), 0);
      EXPECT_EQ(TRec_Compare(1, rec, TRecScratch()), 0);
    }
    // The binary form keeps the lowest ten digits as an integer, the BCD form the digits.
    const u8* first = TBufRecord(3);
    if (bcd) {
      const u8 qty_digits[8] = {0x00, 0x25}, price_digits[8] = {0x50, 0x12};
      EXPECT_EQ(std::memcmp(first + 3, qty_digits, 8), 0);
      EXPECT_EQ(std::memcmp(first + 11, price_digits, 8), 0);
    } else {
      EXPECT_EQ(LoadLe<u32>(first + 3), 2500u);
      EXPECT_EQ(LoadLe<u32>(first + 7), 1250u);
    }
    EXPECT_EQ(TRecCopySize(), bcd ? 19u : 11u);
  }
}

// Zero tests, comparisons and additions of item records with tax shifts, in both forms.
TEST_F(Records, TaxShiftInsideTheQuantity) {
  for (bool bcd : {false, true}) {
    SCOPED_TRACE(form_name(bcd));
    set_form(bcd);
    WM_TBufCount.set(3);
    const int zero_item = store(5001, "0", "100", 5);
    const int zero_other = store(4000, "0", "100", 5);  // codes to 4000 keep no tax shift
    const int a = store(5001, "1.5", "100", 2);
    const int b = store(5001, "2.25", "100", 7);
    const int c = store(5001, "1.5", "100", 7);
    EXPECT_EQ(TRec_Zero(0, TBufRecord(zero_item)), 1);
    EXPECT_EQ(TRec_Zero(0, TBufRecord(zero_other)), 0);
    EXPECT_EQ(TRec_Zero(1, TBufRecord(a)), 0);
    // a and c differ only in their tax shift: field 1 and the shift differ, field 2 not.
    EXPECT_NE(TRec_Compare(0, TBufRecord(a), TBufRecord(c)), 0);
    EXPECT_NE(TRec_Compare(2, TBufRecord(a), TBufRecord(c)), 0);
    EXPECT_EQ(TRec_Compare(2, TBufRecord(b), TBufRecord(c)), 0);
    EXPECT_EQ(TRec_Compare(1, TBufRecord(a), TBufRecord(c)), 0);
    // The sum keeps the destination's shift.
    TRecAdd(0, TBufRecord(a), TBufRecord(b));
    Bcd q;
    TRec_RW(0, q, TBufRecord(a));
    EXPECT_EQ(ExtractTaxShift(q), 2);
    EXPECT_EQ(str(q), "3.75");
    EXPECT_EQ(field(1, a), "100");
    // Field 2, then both; a record added to itself doubles.
    TRecAdd(1, TBufRecord(a), TBufRecord(b));
    EXPECT_EQ(field(1, a), "200");
    TRecAdd(2, TBufRecord(c), TBufRecord(c));
    TRec_RW(0, q, TBufRecord(c));
    EXPECT_EQ(ExtractTaxShift(q), 7);
    EXPECT_EQ(str(q), "3");
    EXPECT_EQ(field(1, c), "200");
    // A negative sum sets the sign bit of its field only.
    const int neg = store(701, "1", "-500");
    TRecAdd(1, TBufRecord(neg), TBufRecord(c));
    EXPECT_EQ(field(1, neg), "-300");
    EXPECT_EQ(TBufRecord(neg)[2] & 0xC0, 0x40);
    TRec_SetZero(2, TBufRecord(b));
    EXPECT_EQ(TRec_Zero(0, TBufRecord(b)), 1);
    EXPECT_EQ(TRec_Zero(1, TBufRecord(b)), 1);
  }
  // Without taxes the shift is not stored.
  AM_TaxCount.set(0);
  Bcd q = num("2");
  StoreTaxShift(3, q);
  EXPECT_EQ(str(q), "2");
}

// The price level travels in the unit price where each setting puts it, and comes out as
// it went in.
TEST_F(Records, PriceLevelInsideThePrice) {
  struct Case {
    bool bcd;
    u16 levels;
    u8 course_base;
    u8 level_no;
    u8 course;   // WM_PriceLevelItem
    u32 stored;  // binary form: what the level adds to the u32 of the price
    int level;   // ExtractPriceLevel
    int course_digit;
  } cases[] = {
      {false, 4, 0, 3, 0, 2000000000u, 3, 2},   // high nibble of digit byte 5
      {false, 8, 0, 8, 0, 700000000u, 8, 7},    // digit byte 5 as two digits
      {false, 8, 1, 3, 15, 2500000000u, 3, 5},  // courses: 10 x (level - 1) + digit
      {false, 8, 1, 6, 4, 3400000000u, 4, 4},   // the level is capped at 4
      {false, 1, 0, 1, 0, 0, 1, 0},             // one level: returns 1, nothing stored
      {true, 8, 0, 5, 0, 0, 5, 4},              // BCD form: digit byte 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + " levels, level " + std::to_string(c.level_no));
    set_form(c.bcd);
    AM_LevelCount.set(c.levels);
    SetParam(P_COURSE_BASE, c.course_base);
    WM_LevelNo.set(c.level_no);
    WM_PriceLevelItem.set(c.course);
    Bcd price = num("1234");
    StorePriceLevel(price);
    if (c.bcd) {
      EXPECT_EQ(price.b[8], c.level_no - 1);
    } else {
      EXPECT_EQ(BcdDWord(price), 1234u + c.stored);
    }
    EXPECT_EQ(ExtractCourseLevel(price), c.course_digit);
    EXPECT_EQ(ExtractPriceLevel(price), c.level);
    EXPECT_EQ(str(price), "1234");
  }
}

// The packed item form at its limits: what fits reads back as it went in, what does not
// fit is refused with error 20 and leaves the record as it was.
TEST_F(Records, PackedItemFormAtItsLimits) {
  struct Case {
    bool weight_form;  // option 506
    const char* qty;
    const char* price;
    const char* amount;
    int level;
    int shift;
    bool fits;
    u8 flag;
    const char* qty_read;
    const char* amount_read;
  } cases[] = {
      {false, "1.234", "250", "309", 1, 0, true, 0x0F, "1.234", "309"},
      {false, "1.2345", "250", "309", 1, 0, true, 0x0F, "1.235", "309"},  // rounded to 3
      {true, "1.25", "250", "313", 1, 0, true, 0x0E, "1.25", "313"},
      {true, "7", "250", "1750", 1, 0, true, 0x0C, "7", "1750"},
      {false, "99.999", "999999", "999999", 4, 7, true, 0x0F, "99.999", "999999"},
      {true, "99999", "1", "99999", 2, 3, true, 0x0C, "99999", "99999"},
      {false, "-2.5", "-100", "250", 2, 1, true, 0xCF, "-2.500", "250"},
      {false, "2.5", "-100", "-250", 3, 0, true, 0x4F, "2.500", "-250"},
      {false, "0", "100", "0", 1, 0, true, 0x0F, "0.000", "0"},
      {false, "100", "1", "100", 1, 0, false, 0, "", ""},  // 100000 quantity digits
      {true, "100000", "1", "100", 1, 0, false, 0, "", ""},
      {false, "1", "1000000", "1", 1, 0, false, 0, "", ""},  // price above 20 bits
      {false, "1", "1", "1000000", 1, 0, false, 0, "", ""},  // amount likewise
      {false, "1", "1", "1", 1, 8, false, 0, "", ""},        // shift above 3 bits
  };
  for (bool bcd : {false, true}) {
    set_form(bcd);
    AM_LevelCount.set(4);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(form_name(bcd)) + " " + c.qty + " x " + c.price);
      SetOption(OPT_WEIGHT_FORM, c.weight_form);
      u8* rec = TRecScratch();
      std::memset(rec, 0xAA, TREC_SIZE);
      TRecSetCode(rec, 10005);
      std::vector<u8> before(rec, rec + TREC_SIZE);
      ErrorNumber.set(0);
      const int result =
          TRecPackItem(rec, num(c.qty), num(c.price), num(c.amount), c.level, c.shift);
      if (!c.fits) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ErrorNumber.get(), ERR_ENTRY_TOO_HIGH);
        EXPECT_EQ(std::vector<u8>(rec, rec + TREC_SIZE), before);
        continue;
      }
      ASSERT_EQ(result, 1);
      EXPECT_EQ(rec[2], c.flag);
      EXPECT_EQ(TRecPacked(rec), 1);
      EXPECT_EQ(TRec_Zero(0, rec), std::string(c.qty) == "0" ? 1 : 0);
      Bcd q, p, a;
      GetTRec1(&q, &p, &a);
      EXPECT_EQ(ExtractTaxShift(q), c.shift);
      EXPECT_EQ(str(q), c.qty_read);
      EXPECT_EQ(ExtractPriceLevel(p), c.level);
      EXPECT_EQ(str(p), c.price);
      EXPECT_EQ(str(a), c.amount_read);
    }
  }
}

// The 800th record is stored; the 801st is refused with error 7 and changes nothing.
TEST_F(Records, TheBufferFillsToItsLastRecordThenRefuses) {
  WM_TBufCount.set(0);
  for (int i = 0; i < TBUF_CAPACITY; ++i) {
    Bcd q, p;
    DWordBcd(q, static_cast<u32>(i));
    DWordBcd(p, static_cast<u32>(1000 + i));
    ASSERT_EQ(TBufStore(static_cast<u16>(5001 + i), &q, &p), 1) << "record " << i;
  }
  EXPECT_EQ(WM_TBufCount.get(), 800);
  EXPECT_EQ(TRecCode(TBufRecord(799)), 5800);
  EXPECT_EQ(field(0, 799), "799");
  EXPECT_EQ(field(1, 799), "1799");
  // Every form of the store is refused alike.
  std::vector<u8> before(WM, WM + WM_SIZE);
  for (u16 code : {0, 99, 5001}) {
    ErrorNumber.set(0);
    EXPECT_EQ(TBufStore(code, code == 5001 ? &ONE : nullptr, &ONE), 0);
    EXPECT_EQ(ErrorNumber.get(), ERR_TBUF_FULL);
    ErrorNumber.set(0);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), WM)) << "code " << code;
  }
  // A count beyond the capacity is refused too.
  WM_TBufCount.set(1000);
  EXPECT_EQ(TBufStore(99, &ONE, &ONE), 0);
  EXPECT_EQ(TBufRecord(800), nullptr);
}

// The three store forms: the scratch record as it stands, two fields, and raw bytes.
TEST_F(Records, StoreForms) {
  WM_TBufCount.set(3);
  std::memset(TBufRecord(3), 0xEE, 3 * TREC_SIZE);  // an earlier ticket's bytes
  u8* scratch = TRecScratch();
  for (u32 i = 0; i < TREC_SIZE; ++i) scratch[i] = static_cast<u8>(i + 1);
  ASSERT_EQ(TBufStore(0, nullptr, nullptr), 1);
  EXPECT_EQ(std::memcmp(TBufRecord(3), scratch, TREC_SIZE), 0);

  Bcd q = num("2"), p = num("5");
  ASSERT_EQ(TBufStore(701, &q, &p), 1);
  const u8 two_fields[TREC_SIZE] = {0xBD, 0x02, 0, 2, 0, 0, 0, 5};
  EXPECT_EQ(std::memcmp(TBufRecord(4), two_fields, TREC_SIZE), 0);

  Bcd raw = num("-123.45");
  ASSERT_EQ(TBufStore(82, nullptr, &raw), 1);
  u8 one_field[TREC_SIZE] = {82, 0};
  std::memcpy(one_field + 2, raw.b, 9);
  EXPECT_EQ(std::memcmp(TBufRecord(5), one_field, TREC_SIZE), 0);
  EXPECT_EQ(WM_TBufCount.get(), 6);
}

// Totals of the sale from the total records; the PLU codes follow an insertion; the item
// lookups.
TEST_F(Records, TotalsScanAndLookups) {
  StoreBcd(WM_SaleTotal, num("777"));
  WM_TBufCount.set(3);
  EXPECT_EQ(TBufTotal(), 0);
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), "0");

  WM_SeatFirstRec.set(3);
  store(10007, "1", "500", 2);                   // 3
  store(99, "1", "500");                         // 4
  const int seat = store(10003, "-2", "40", 2);  // 5: first record of the second seat
  store(99, "2", "-80");                         // 6
  store(10007, "-1", "500", 2);                  // 7
  store(99, "3", "-500");                        // 8
  EXPECT_EQ(TBufTotal(), 8);
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), "-500");
  WM_SeatFirstRec.set(static_cast<u16>(seat));
  EXPECT_EQ(TBufSeatTotal(), 1);
  EXPECT_EQ(str(LoadBcd(WM_SaleTotal)), "-580");

  // Items sold at 1 and voided at -1: the search looks from the seat start.
  WM_TaxShift.set(2);
  EXPECT_EQ(TBufGetItemPos(10007, num("1"), num("500")), 7);
  WM_SeatFirstRec.set(3);
  EXPECT_EQ(TBufGetItemPos(10007, num("-1"), num("500")), 3);
  TBufRecord(3)[2] |= TREC_FLAG_VOIDED;
  EXPECT_EQ(TBufGetItemPosGreekCorr(10007, num("-1"), num("500")), 0);
  EXPECT_EQ(TBufGetItemPos(10003, num("2"), num("40")), 5);
  EXPECT_EQ(TBufGetItemPos(10003, num("2"), num("41")), 0);
  WM_TaxShift.set(3);
  EXPECT_EQ(TBufGetItemPos(10003, num("2"), num("40")), 0);

  Bcd q, a;
  EXPECT_EQ(TBufGetFirstKeycode(99, &q, &a), 4);
  EXPECT_EQ(str(q), "1");
  EXPECT_EQ(str(a), "500");
  EXPECT_EQ(TBufGetFirstKeycode(98, nullptr, nullptr), 0);

  TBufScanCheck(10005);
  EXPECT_EQ(TRecCode(TBufRecord(3)), 10008);
  EXPECT_EQ(TRecCode(TBufRecord(5)), 10003);
  EXPECT_EQ(TRecCode(TBufRecord(4)), 99);
  // The last PLU code stays the last: it never turns into code 0.
  TRecSetCode(TBufRecord(7), 65535);
  TBufScanCheck(10005);
  EXPECT_EQ(TRecCode(TBufRecord(7)), 65535);
  EXPECT_EQ(TRecCode(TBufRecord(3)), 10009);
}

// The binary form keeps each field as a u32: a value of 2^32 or more is refused with error
// 20 and nothing is stored; the BCD form holds all 16 digits.
TEST_F(Records, ValuesTheBinaryFormCannotHoldAreRefused) {
  struct Case {
    bool bcd;
    const char* qty;
    const char* amount;
    bool stored;
  } cases[] = {
      {false, "1", "4294967295", true},
      {false, "1", "4294967296", false},
      {false, "1", "5000000000", false},  // a total of 50,000,000.00
      {false, "-1", "-5000000000", false},
      {false, "4294967.296", "1", false},  // quantity digits likewise
      {false, "4294967.295", "1", true},
      {true, "1", "5000000000", true},
      {true, "5000000.000", "5000000000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(form_name(c.bcd)) + " " + c.qty + " / " + c.amount);
    set_form(c.bcd);
    WM_TBufCount.set(3);
    ErrorNumber.set(0);
    Bcd q = num(c.qty), a = num(c.amount);
    std::vector<u8> before(WM, WM + WM_SIZE);
    EXPECT_EQ(TBufStore(TREC_TOTAL, &q, &a), c.stored ? 1 : 0);
    if (!c.stored) {
      EXPECT_EQ(ErrorNumber.get(), ERR_ENTRY_TOO_HIGH);
      ErrorNumber.set(0);
      EXPECT_TRUE(std::equal(before.begin(), before.end(), WM));
      continue;
    }
    EXPECT_EQ(field(0, 3), c.qty);
    EXPECT_EQ(field(1, 3), c.amount);
  }
}

}  // namespace
