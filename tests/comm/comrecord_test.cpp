// PC-link text records: the field writers and readers on ComBuf (round trips, the number
// reader's modes, strings, flags and option bytes), the report header, the writers' stop at
// the end of ComBuf, and the report output's tries and file outputs.
#include "app/comm/comrecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/core/clock.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/reports/reports.h"
#include "tests/support/bcd_text.h"
#include "tests/support/pclink_line.h"

namespace {

class ComRecord : public PcLineTest {
 protected:
  void SetUp() override {
    PcLineTest::SetUp();
    WM_Decimals.set(2);
    Clear();
  }
  // An empty record to write into.
  static void Clear() {
    WM_ComData.fill(0);
    WM_ComLength.set(0);
  }
  // The record written so far.
  static std::string Written() {
    return std::string(reinterpret_cast<const char*>(WM_ComData.ptr()), WM_ComLength.get());
  }
  // A received record (fields only) to read from its start.
  static void Received(const std::string& fields) {
    WM_ComData.fill(0);
    std::memcpy(WM_ComData.ptr(), fields.data(), fields.size());
    WM_ComLength.set(0);
  }
};

Bcd Number(const char* text) {
  return num(text);
}

TEST_F(ComRecord, StringsRoundTripWithTheirQuotesAndEmptyFieldsKeepTheText) {
  CopyStrComBuf("say \"hi\"; ok");
  EXPECT_EQ(Written(), "\"say \"\"hi\"\"; ok\";");
  char text[40] = "old";
  WM_ComLength.set(0);
  EXPECT_EQ(RW_StrComBuf(1, text, 39), 1);
  EXPECT_STREQ(text, "say \"hi\"; ok");

  const struct {
    const char* fields;
    int max;
    const char* text;  // after the read (starting from "old")
  } cases[] = {
      {";;", 20, "old"},          // an empty field keeps the text
      {"\"\";", 20, ""},          // quotes with nothing between empty it
      {"abc;", 20, "old"},        // no quotes: kept
      {"\"abcdef\";", 3, "abc"},  // cut at max
      {" x\"ab\" ;", 20, "ab"},   // outside the quotes only ";" counts
      {"\"a;b\"", 20, "a;b"},     // ";" inside quotes is text; the record's end ends it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    Received(c.fields);
    std::strcpy(text, "old");
    RW_StrComBuf(1, text, c.max);
    EXPECT_STREQ(text, c.text);
  }
  // Writing: an empty text or max 0 is an empty field; a longer text is cut at max.
  Clear();
  RW_StrComBuf(0, text, 0);
  char empty[1] = "";
  RW_StrComBuf(0, empty, 10);
  char long_text[] = "abcdef";
  RW_StrComBuf(0, long_text, 4);
  EXPECT_EQ(Written(), ";;\"abcd\";");
}

TEST_F(ComRecord, TheNumberReaderTakesGroupedNumbersAndRefusesWhatItCannotRead) {
  const struct {
    const char* field;
    int mode;
    int digits;          // 0: empty or invalid
    const char* number;  // the value read (a Bcd with its decimals)
  } cases[] = {
      {"1.234,567", 1, 7, "1234.567"},  // quantity: the digits after the last mark
      {"1,2345", 1, 0, ""},             // 4 decimals: invalid
      {"12.5", 0, 0, ""},               // a mark in an integer: invalid
      {"-0012", 0, 4, "-12"},
      {" \"7\"", 0, 1, "7"},  // blanks before it and quotes are skipped
      {"1 2", 0, 0, ""},      // a blank inside the number: invalid
      {"12-", 0, 0, ""},
      {"12,50", 2, 4, "1250"},  // an amount in the smallest unit
      {"1.234,50", 2, 6, "123450"},
      {"1aF", 3, 3, "431"},  // hexadecimal: 0x1AF as digits 1, 10, 15
      {"12,A", 4, 0, ""},    // no hexadecimal digit after a mark
      {"9999999999999999", 0, 16, "9999999999999999"},
      {"12345678901234567", 0, 0, ""},  // a 17th digit
      {"", 0, 0, ""},
      {"-", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " mode " + std::to_string(c.mode));
    Received(std::string(c.field) + ";next;");
    Bcd value = Number("5");
    EXPECT_EQ(R_BcdComBuf(c.mode, value, 1), c.digits);
    if (c.mode == 3 && c.digits != 0)
      EXPECT_EQ(value.b[1], 0xAF);  // the hexadecimal digits stand as they were read
    else
      EXPECT_EQ(str(value), c.digits != 0 ? c.number : "5");
    // The reader always ends behind the field's ";".
    char next[8] = {};
    RW_StrComBuf(1, next, 7);
    EXPECT_EQ(WM_ComLength.get(), std::strlen(c.field) + 6);
  }
  // With select 0 the field is passed over and nothing is stored.
  Received("42;");
  Bcd kept = Number("5");
  EXPECT_EQ(R_BcdComBuf(0, kept, 0), 2);
  EXPECT_EQ(str(kept), "5");
  EXPECT_EQ(WM_ComLength.get(), 3);
}

TEST_F(ComRecord, IntegersHexadecimalAndAmountsRoundTrip) {
  u16 word = 65535;
  u8 byte = 7;
  u32 dword = 4000000000u, hex = 0x1A2B3C4Du;
  Bcd amount = Number("-123456"), quantity = Number("1234.5"), stock = Number("12");
  stock.b[1] = 0x1A;  // a lowest digit of value 10 on the stock quantity
  RW_WordComBuf(0, word, 1);
  RW_WordComBuf(0, word, 0);
  RW_ByteComBuf(0, byte, 1);
  RW_DWordComBuf(0, dword, 1);
  RW_HexDWordComBuf(0, hex, 1);
  RW_AmtComBuf(0, amount, 1);
  RW_QtyComBuf(0, quantity, 1);
  RW_InvComBuf(0, stock, 1);
  CopyBcdComBuf(Number("-1234.5"));
  EXPECT_EQ(Written(), "65535;;7;4000000000;1A2B3C4D;-1.234,56;1.234,5;1A;-1234.5;");

  u16 w = 0, w2 = 9;
  u8 b = 0;
  u32 d = 0, h = 0;
  Bcd a = ZERO, q = ZERO, s = ZERO;
  WM_ComLength.set(0);
  EXPECT_EQ(RW_WordComBuf(1, w, 1), 1);
  EXPECT_EQ(RW_WordComBuf(1, w2, 1), 0);  // the empty field
  EXPECT_EQ(RW_ByteComBuf(1, b, 1), 1);
  EXPECT_EQ(RW_DWordComBuf(1, d, 1), 1);
  EXPECT_EQ(RW_HexDWordComBuf(1, h, 1), 1);
  EXPECT_EQ(RW_AmtComBuf(1, a, 1), 1);
  EXPECT_EQ(RW_QtyComBuf(1, q, 1), 1);
  EXPECT_EQ(RW_InvComBuf(1, s, 1), 1);
  EXPECT_EQ(w, 65535);
  EXPECT_EQ(w2, 9);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(d, 4000000000u);
  EXPECT_EQ(h, 0x1A2B3C4Du);
  EXPECT_EQ(str(a), "-123456");
  EXPECT_EQ(str(q), "1234.5");
  EXPECT_EQ(s, stock);

  // Amounts with the decimal point (option 2) and without grouping (option 172).
  Clear();
  SetOption(OPT_DECIMAL_POINT, true);
  CopyAmtComBuf(1, Number("123456"));
  SetOption(OPT_NO_GROUPING, true);
  CopyAmtComBuf(1, Number("123456"));
  CopyAmtComBuf(0, Number("123456"));
  EXPECT_EQ(Written(), "1,234.56;1234.56;;");
}

TEST_F(ComRecord, FlagAndOptionBytes) {
  u8 flags = 0x85;  // bits 0, 2 and 7
  RW_BFlagComBuf(0, flags, 1);
  u8 none = 0;
  RW_BFlagComBuf(0, none, 1);
  u16 word = 0x0102;
  RW_WFlagComBuf(0, word, 1);
  u8 options = 0x05;
  RW_OptionComBuf(0, options);
  EXPECT_EQ(Written(), "138;;2;1;1;0;1;0;0;0;0;0;");

  const struct {
    const char* field;
    u8 value;     // after reading into 0x55
    int refused;  // counted as an invalid field
  } cases[] = {
      {"138", 0x85, 0},       {"0", 0x00, 0},  {" 00", 0x00, 0},  // zeros: 0
      {"", 0x55, 0},          {" ", 0x55, 0},                     // empty: kept
      {"9", 0x55, 1},         {"x", 0x55, 1},  {"A", 0x55, 1},    // junk: kept
      {"12x", 0x55, 1},       {"10", 0x55, 1},                    // junk after a digit
      {"123456781", 0x55, 1},                                     // more than 8 digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    Received(std::string(c.field) + ";");
    u8 v = 0x55;
    ComRefusedClear();
    RW_BFlagComBuf(1, v, 1);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(ComRefused(), c.refused);
  }
  // Option fields: "1" sets, "0" clears, empty keeps; another character ends the reading,
  // and the eight fields are taken all the same.
  Received("1;0;;1; 0 ;x;1;1;next;");
  u8 v = 0xF2;  // 1111 0010
  ComRefusedClear();
  RW_OptionComBuf(1, v);
  EXPECT_EQ(v, 0xE9);  // bits 0 and 3 set, 1 and 4 cleared, 2 kept; 5-7 as they were
  EXPECT_EQ(ComRefused(), 1);
  char next[8] = {};
  RW_StrComBuf(1, next, 7);
  EXPECT_EQ(WM_ComLength.get(), 22);
}

// A number past the range of its variable, a negative one or junk is refused: the variable
// keeps its value and the field is counted; an empty field is kept without being counted,
// and a field skipped with select 0 is not counted either.
TEST_F(ComRecord, NumbersPastTheirVariablesRangeAreRefused) {
  enum Kind { BYTE, WORD, DWORD, HEX };
  const struct {
    Kind kind;
    const char* field;
    u32 value;  // after reading into 7
    int refused;
  } cases[] = {
      {BYTE, "255", 255, 0},
      {BYTE, "00255", 255, 0},
      {BYTE, "256", 7, 1},
      {BYTE, "300", 7, 1},
      {BYTE, "65536", 7, 1},
      {BYTE, "-1", 7, 1},
      {WORD, "65535", 65535, 0},
      {WORD, "65536", 7, 1},
      {WORD, "99999", 7, 1},
      {WORD, "123456", 7, 1},
      {WORD, "-0", 0, 0},  // a zero has no sign
      {DWORD, "4294967295", 4294967295u, 0},
      {DWORD, "4294967296", 7, 1},
      {DWORD, "9999999999", 7, 1},
      {DWORD, "12,5", 7, 1},
      {HEX, "FFFFFFFF", 0xFFFFFFFFu, 0},
      {HEX, "1FFFFFFFF", 7, 1},
      {HEX, "-1", 7, 1},
      {DWORD, "", 7, 0},
      {DWORD, " ", 7, 0},
      {WORD, "x", 7, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    Received(std::string(c.field) + ";");
    ComRefusedClear();
    u32 v = 7;
    int stored = 0;
    if (c.kind == BYTE) {
      u8 b = 7;
      stored = RW_ByteComBuf(1, b, 1);
      v = b;
    } else if (c.kind == WORD) {
      u16 w = 7;
      stored = RW_WordComBuf(1, w, 1);
      v = w;
    } else {
      stored = c.kind == DWORD ? RW_DWordComBuf(1, v, 1) : RW_HexDWordComBuf(1, v, 1);
    }
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(stored, c.value != 7 ? 1 : 0);
    EXPECT_EQ(ComRefused(), c.refused);
  }
  Received("x;300;");
  ComRefusedClear();
  u8 b = 7;
  EXPECT_EQ(RW_ByteComBuf(1, b, 0), 0);
  EXPECT_EQ(RW_ByteComBuf(1, b, 0), 0);
  EXPECT_EQ(ComRefused(), 0);
}

TEST_F(ComRecord, TotalsAndTheReportHeader) {
  Bcd values[8];
  for (int i = 0; i < 8; ++i) values[i] = Number(std::to_string(1000 * (i + 1)).c_str());
  values[0] = Number("1.5");
  CopyTotalComBuf(0xFF & ~0x02, values);
  // Fields 1, 2, 4 (and 6 with option 502 outside report section 6) are quantities; the
  // others amounts in the smallest unit; field 2 not selected.
  EXPECT_EQ(Written(), "1,5;;30,00;4.000;50,00;60,00;70,00;80,00;");
  Clear();
  SetOption(OPT_OU_AMOUNTS, true);
  CopyTotalComBuf(0x20, values);
  WM_RepSection.set(6);
  CopyTotalComBuf(0x20, values);
  EXPECT_EQ(Written(), ";;;;;6.000;;;;;;;;60,00;;;");

  // The header only while a report goes to the PC link.
  Clear();
  CopyWordComBuf(1);
  SetupComHeader(7);
  EXPECT_EQ(Written(), "1;");
  WM_ReportMode.set('X');
  WM_RepPeriod.set(1);
  WM_RepDimension.set(2);
  WM_RepRangeStart.set(5);
  SetupComHeader(7);
  EXPECT_EQ(Written(), "2;3;5;7;");
  SetupComHeader(0);
  EXPECT_EQ(Written(), "0;0;0;0;");
}

TEST_F(ComRecord, NoWriterGoesPastTheEndOfComBuf) {
  const u8 behind = WM[WM_ComData.offset + WM_ComData.size];
  WM_ComLength.set(540);
  CopyStrComBuf("a long text");
  EXPECT_EQ(WM_ComLength.get(), 544);
  CopyDWordComBuf(123456);
  CopyAmtComBuf(1, Number("123456"));
  CopyEmptyComBuf();
  u8 options = 0xFF;
  RW_OptionComBuf(0, options);
  EXPECT_EQ(WM_ComLength.get(), 544);
  EXPECT_EQ(WM[WM_ComData.offset + WM_ComData.size], behind);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(WM_ComData.ptr()) + 540, 4), "\"a l");
}

TEST_F(ComRecord, AnUnansweredRecordIsTriedFiveTimesThenTheJobIsSilent) {
  SimPty& line = HoldLine();
  SetSimPtyOnLine(line, true);  // the frames go out; nobody answers
  ClockManual(1000000, 1);
  CopyStrComBuf("line 1");
  SendReportData();
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_COMM_TIMEOUT);
  const Octets frame = Frame(BytesOf("\"line 1\""));
  Octets five;
  for (int i = 0; i < 5; ++i) five.insert(five.end(), frame.begin(), frame.end());
  EXPECT_EQ(Take(line, five.size()), five);
  // The next record of the job is not sent.
  Clear();
  CopyStrComBuf("line 2");
  SendReportData();
  EXPECT_TRUE(Ring(1).empty());
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_COMM_TIMEOUT);
}

TEST_F(ComRecord, AFileOutputThatTakesLessIsAWriteError) {
  // A report to the SD card: the record and CR LF go to the card's file (which here takes
  // nothing), nothing to the PC.
  HoldLine();
  SD_Status = 1;
  CopyStrComBuf("line");
  SendReportData();
  SD_Status = 0;
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_CARD_WRITE);
  EXPECT_TRUE(Ring(1).empty());
}

}  // namespace
