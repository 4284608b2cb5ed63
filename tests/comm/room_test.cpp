// The room-charge link's texts in the test process: the requests as they go to the hotel
// server, and how answers of every shape are read (errors 84 with their codes, fields cut at
// their buffers, a full-size answer).
#include "app/comm/room.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/core/am.h"
#include "app/core/datetime.h"
#include "app/core/options.h"
#include "app/core/tm.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "tests/support/fixtures.h"

namespace {

Bcd Whole(u32 n) {
  Bcd b;
  DWordBcd(b, n);
  return b;
}

class RoomLink : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    WM_Decimals.set(2);
    StoreBcd(WM_ItemQtyBcd.ptr(), Whole(12));
    WM_MultiplyCount.set(1);
  }
  static std::string Request(int mode) {
    char out[ROOM_REQUEST_MAX + 1];
    const int n = ROOM_CmdStr(mode, out);
    return std::string(out, static_cast<std::size_t>(n));
  }
  // The answer read for a request of `mode`: its result and the error number.
  static std::pair<int, u16> Read(const std::string& answer, int mode = 1) {
    ErrorNumber.set(0);
    ROOM_SetAnswer(answer.data(), answer.size());
    const int result = ROOM_Info(mode);
    return {result, ErrorNumber.get()};
  }
  static std::string ErrorText() { return std::string(TmError(ERR_INVALID_RESPONSE)); }
};

TEST_F(RoomLink, AnInformationRequestIsTheIdAndTheRoomAndNothingAfter) {
  EXPECT_EQ(Request(0), "J;I;Register ID;12");
  // Leading blanks of the identifier are not sent; a room entered as 12.000 is 12.
  std::memcpy(TmRecord(TextKind::Caption, 113), "  Desk 3\0", 9);
  Bcd q = Whole(12000);
  q.b[0] = 3;
  StoreBcd(WM_ItemQtyBcd.ptr(), q);
  EXPECT_EQ(Request(0), "J;I;Desk 3;12");
}

// With two taxes and three special itemizers the posting still has 8 + 8 fields, the ones
// beyond them empty; the receipt number is the next one (the counter itself with option 320).
TEST_F(RoomLink, APostingCarriesTheWholeSale) {
  StoreBcd(WM_SaleTotal.ptr(), Whole(2500));
  StoreBcd(WM_SaleTotal1.ptr(), Whole(2));
  u8* td = TRec_DateTime.ptr(TBufRecord(1));
  td[TD_SECOND] = 5;
  td[TD_MINUTE] = 4;
  td[TD_HOUR] = 13;
  td[TD_DAY] = 9;
  td[TD_MONTH] = 11;
  td[TD_YEAR] = 2026 & 0xFF;
  td[TD_YEAR + 1] = 2026 >> 8;
  WM_ClerkNo.set(3);
  WM_SalPerNo.set(4);
  AM_TaxCount.set(2);
  AM_STlzrCount.set(3);
  WM_Taxable.set(0, Whole(2000));
  WM_Taxable.set(1, Whole(500));
  WM_STlzrAmt.set(2, Whole(123456));
  EXPECT_EQ(
      Request(1),
      "J;P;Register ID;12;25,00;2;261109;130405;1;3;4;20,00;5,00;;;;;;;0,00;0,00;1.234,56;;;;;");
  SetOption(OPT_DECIMAL_POINT, true);
  SetOption(OPT_NUMBER_AT_START, true);
  EXPECT_EQ(
      Request(1),
      "J;P;Register ID;12;25.00;2;261109;130405;0;3;4;20.00;5.00;;;;;;;0.00;0.00;1,234.56;;;;;");
}

// Answers that are not the server's: error 84 with the code in front of its text.
TEST_F(RoomLink, AnAnswerOfAnotherShapeIsAnInvalidResponseWithItsCode) {
  struct Case {
    std::string answer;
    char code;
  } cases[] = {{"", '1'},
               {"X;T;Register ID;12", '1'},
               {"J:T;Register ID;12", '1'},
               {"J;X", '2'},
               {"J;T,Register ID;12", '2'},
               {"J;T;Other ID;12;X;1", '3'},
               {"J;T;Register ID;13", '3'},
               {"J;T;Register ID;1x2", '3'},
               {"J;T;Register ID", '4'},
               {"J;T;Register ID;", '4'},
               {std::string("J;T;Register ID\0;12", 19), '4'},
               {"no semicolon at all", '1'}};
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.answer), (std::pair<int, u16>{0, ERR_INVALID_RESPONSE})) << c.answer;
    EXPECT_EQ(ErrorText(), std::string("0") + c.code + " Invalid Response") << c.answer;
  }
}

// An accepted posting stores the room record tagged for its caption.
TEST_F(RoomLink, AnAcceptedPostingStoresTheRoom) {
  const int before = TBufCount();
  EXPECT_EQ(Read("J;T; Register ID; 12;Smith;150.00"), (std::pair<int, u16>{1, 0}));
  ASSERT_EQ(TBufCount(), before + 1);
  const u8* rec = TBufRecord(before);
  EXPECT_EQ(TRecCode(rec), TREC_ROOM);
  EXPECT_EQ(TRec_Tag.get(rec), 'r');
}

// Fields are cut at their buffers and a full-size answer is read whole: a name of 500
// characters or a 536-byte answer is no fault.
TEST_F(RoomLink, LongFieldsAndAFullAnswerAreCutNotOverrun) {
  char out[8];
  EXPECT_TRUE(ROOM_Field("a;  abcdefghijkl;c", 2, out, sizeof out));
  EXPECT_STREQ(out, "abcdefg");
  EXPECT_FALSE(ROOM_Field("a;b", 3, out, sizeof out));
  std::string full = "J;T;Register ID;12;" + std::string(500, 'N') + ";";
  full += std::string(ROOM_ANSWER_MAX - full.size(), '9');
  ASSERT_EQ(full.size(), static_cast<std::size_t>(ROOM_ANSWER_MAX));
  // A posting answer is read as far as it needs; the name and limit are never copied whole.
  EXPECT_EQ(Read(full), (std::pair<int, u16>{1, 0}));
}

TEST_F(RoomLink, NumberFieldsAreReadAsTheServerWritesThem) {
  struct Case {
    const char* text;
    bool amount;
    int valid;
    const char* value;  // its digits, "-" in front when negative
  } cases[] = {{"12", false, 1, "12"},       {" \"12\"", false, 1, "12"},
               {"-7", false, 1, "-7"},       {"1.2", false, 0, ""},
               {"150.00", true, 1, "15000"}, {"1,234.50", true, 1, "123450"},
               {"", false, 0, ""},           {"-", true, 0, ""},
               {"12a", true, 0, ""},         {"12345678901234567", false, 0, ""}};
  for (const Case& c : cases) {
    Bcd v;
    EXPECT_EQ(ROOM_ReadBcd(c.text, v, c.amount), c.valid) << c.text;
    if (c.valid == 0) continue;
    std::string digits = std::to_string(BcdDWord(v));
    if (BcdIsNegative(v)) digits = "-" + digits;
    EXPECT_EQ(digits, c.value) << c.text;
  }
}

}  // namespace
