// The US card terminal of types 101-108: the authorisation request byte for byte (worked out
// by hand from the record), the masked card line, the answer texts, the bounded answer line
// and the keyed card of a credit payment answered by a terminal whose bytes wait on the
// terminal port (a pseudo-terminal at /dev/ttyS1), on the manual clock.
#include "app/eft/usa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datetime.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "tests/support/eft_line.h"

namespace {

constexpr u16 RAW_ENTER = 12, RAW_DIGIT_0 = 20;

std::string sent_text(const std::vector<u8>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class UsTerminal : public EftDriverLine {
 protected:
  void SetUp() override {
    EftDriverLine::SetUp();
    SetParam(P_EFT_TYPE, 101);
    SetParam(P_CARD_READER_PORT, 3);  // no card comes: a key switches to the keyed card
    WM_CorrMode.set(0);
    WM_ActiveCorr.set(0);
    WM_TenderStatus.set(EFT_KIND_CREDIT);
    KeyRead = KeyWrite = 0;
    AM_KeyCodes.set(RAW_ENTER, 0);
    AM_KeyAttrs.set(RAW_ENTER, CODE_ENTER);
    for (u16 d = 0; d < 10; ++d) AM_KeyCodes.set(RAW_DIGIT_0 + d, static_cast<u16>('0' + d));
    // 14 November 2023, 22:13.
    const u8 now[TIMEDATE_SIZE] = {20, 13, 22, 14, 11, 0xE7, 0x07, 1};
    WM_NowTimeDate.load(now);
    dtt = UsTransaction{};
    res = UsResult{};
  }
  static void type(const std::string& digits) {
    for (char c : digits) StoreKey(static_cast<u16>(RAW_DIGIT_0 + (c - '0')));
    StoreKey(RAW_ENTER);
  }
  static std::string error_text(std::size_t n) {
    return std::string(reinterpret_cast<const char*>(TmRecord(TextKind::Error, 52)), n);
  }
};

void set(char* field, std::size_t size, const std::string& text) {
  text.copy(field, size - 1);
  field[std::min(text.size(), size - 1)] = 0;
}

// The authorisation request of a swiped and a keyed credit card, a check and a PIN debit
// card, field by field as the terminal reads them.
TEST_F(UsTerminal, AmountMessageByteForByte) {
  Bcd amount{};
  DWordBcd(amount, 1250);
  struct Case {
    u8 kind, card_class, flags;
    const char *card, *expiry, *auth;
    u32 sequence;
    const char* expected;
  } cases[] = {
      {US_KIND_SALE, US_CLASS_CREDIT, 0, "4111111111111111=2712101", "", "", 7,
       "M4 99 1 0 0 4111111111111111=2712101 * 12.50 * 7 * * 111423 2213 * * 7 * * * * *"},
      {US_KIND_SALE, US_CLASS_CREDIT, US_FLAG_KEYED, "4111111111111111", "1227", "", 8,
       "M4 99 0 0 0 4111111111111111 1227 12.50 * 8 * * 111423 2213 * * 8 * * * * *"},
      {US_KIND_CHECK, US_CLASS_CHECK, US_FLAG_KEYED, "D1234567", "CA", "010180", 9,
       "M2 1 0 0 0 D1234567 CA 12.50 * 9 010180 * 111423 2213 * * 9 * * * * *"},
      {US_KIND_SALE, US_CLASS_DEBIT, US_FLAG_PIN, "4111111111111111=2712", "", "", 10,
       "M4 9 1 0 0 4111111111111111=2712 * 12.50 * 10 * * 111423 2213 * * 10 * * * * 1"},
  };
  for (const Case& c : cases) {
    dtt = UsTransaction{};
    dtt.kind = c.kind;
    dtt.card_class = c.card_class;
    dtt.flags = c.flags;
    set(dtt.card, sizeof dtt.card, c.card);
    set(dtt.expiry, sizeof dtt.expiry, c.expiry);
    set(dtt.auth, sizeof dtt.auth, c.auth);
    dtt.sequence = c.sequence;
    EXPECT_EQ(DtcAmountMessage(amount, nullptr), c.expected);
  }
}

// The card line: all but the last four digits masked, three blanks, the expiry as MM/YY from
// the track's YYMM or the keyed MMYY; types 104 and 108 show no expiry.
TEST_F(UsTerminal, CardLine) {
  set(dtt.card, sizeof dtt.card, "4111111111111234=2712101");
  EXPECT_EQ(DtcCardLine(), "XXXXXXXXXXXX1234   12/27");
  dtt.flags = US_FLAG_KEYED;
  set(dtt.card, sizeof dtt.card, "371449635398431");
  set(dtt.expiry, sizeof dtt.expiry, "0328");
  EXPECT_EQ(DtcCardLine(), "XXXXXXXXXXX8431   03/28");
  SetParam(P_EFT_TYPE, 104);
  EXPECT_EQ(DtcCardLine(), "XXXXXXXXXXX8431   xx/xx");
}

TEST_F(UsTerminal, Texts) {
  for (auto [cents, text] : {std::pair{0u, "0.00"}, std::pair{5u, "0.05"},
                             std::pair{1250u, "12.50"}, std::pair{123456789u, "1234567.89"}}) {
    Bcd b{};
    DWordBcd(b, cents);
    EXPECT_EQ(FormatAmount2ASCII(b), text);
    EXPECT_EQ(FormatAmount2ASCII(BcdNegated(b)), text);
  }
  const char* answer = "\r\n200 APPROVED 654321 X REF99 * * * 17\n";
  EXPECT_EQ(Retrieve_ResData(answer, 0), "200");
  EXPECT_EQ(Retrieve_ResData(answer, 2), "654321");
  EXPECT_EQ(Retrieve_ResData(answer, 8), "17");
  EXPECT_EQ(Retrieve_ResData(answer, 9), "");
  char out[8];
  EXPECT_EQ(Retrieve_Data("a=bc=defghijkl", 1, '=', out, sizeof out), 1);
  EXPECT_STREQ(out, "bc");
  EXPECT_EQ(Retrieve_Data("a=bc=defghijkl", 2, '=', out, sizeof out), 1);
  EXPECT_STREQ(out, "defghij");  // cut to the room
  EXPECT_EQ(Retrieve_Data("a\rb=c", 1, '=', out, sizeof out), 0);
}

// Answer lines: a line as sent; one of 1000 bytes keeps 400 and does not run past the
// buffer; one without its closing LF is broken; none at all is no line.
TEST_F(UsTerminal, AnswerLineIsBounded) {
  u8 buffer[US_BUFFER_SIZE + 1];
  int length = US_BUFFER_SIZE;
  Terminal(ascii("xx\r\nOK\n"));
  EXPECT_EQ(DTC_ReceiveMessage(buffer, &length, 1, false), 0);
  EXPECT_EQ(std::string(buffer, buffer + length), "\r\nOK");
  Terminal(cat({ascii("\r\n"), std::vector<u8>(1000, 'A'), ascii("\n")}));
  length = US_BUFFER_SIZE;
  EXPECT_EQ(DTC_ReceiveMessage(buffer, &length, 1, false), 0);
  EXPECT_EQ(length, static_cast<int>(US_BUFFER_SIZE));
  Terminal(ascii("\r\n200 APPROVED"));
  length = US_BUFFER_SIZE;
  EXPECT_EQ(DTC_ReceiveMessage(buffer, &length, 1, false), DTC_BROKEN_LINE);
  length = US_BUFFER_SIZE;
  EXPECT_EQ(DTC_ReceiveMessage(buffer, &length, 1, false), DTC_NO_LINE);
}

// A credit card keyed after a key in the card wait: 14 digits are refused (error 1 shown)
// and asked again; the request carries the keyed card and expiry; the approval's code,
// reference and record number are taken from words 2, 4 and 8.
TEST_F(UsTerminal, KeyedCreditApproved) {
  StoreKey(RAW_DIGIT_0);  // ends the card wait
  type("41111111111111");
  type("4111111111111111");
  type("1227");
  Terminal(ascii("\r\n200 APPROVED 654321 X REF99 * * * 17\n"));
  Bcd amount{};
  DWordBcd(amount, 1250);
  dtt.sequence = 4;
  EXPECT_EQ(EftUSA(0, &amount), 1);
  EXPECT_EQ(ErrorNumber.get(), 0);
  EXPECT_EQ(sent_text(Sent()),
            "AT&UM4 99 0 0 0 4111111111111111 1227 12.50 * 5 * * 111423 2213 * * 5 * * * * *\r");
  EXPECT_STREQ(res.approval, "654321");
  EXPECT_STREQ(res.reference, "REF99");
  EXPECT_STREQ(res.record, "17");
}

// Refusals of a keyed credit card: a "2xx" answer is error 52 with its text from the
// seventh character over error text 52; an answer the driver does not know stands from its
// third; no answer is error 51.
TEST_F(UsTerminal, Refusals) {
  Bcd amount{};
  DWordBcd(amount, 1250);
  struct Case {
    const char* answer;
    u16 error;
    const char* text;
  } cases[] = {
      {"\r\n205 DECLINED CARD\n", ERR_EFT_NOT_ACCEPTED, "DECLINED CARD"},
      {"\r\nGARBLED\n", ERR_EFT_NOT_ACCEPTED, "GARBLED"},
      {"", ERR_EFT_COMM, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    StoreKey(RAW_DIGIT_0);
    type("4111111111111111");
    type("1227");
    Terminal(ascii(c.answer));
    ErrorNumber.set(0);
    EXPECT_EQ(EftUSA(0, &amount), 0);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    if (c.text != nullptr) {
      EXPECT_EQ(error_text(std::string(c.text).size()), c.text);
    }
    Sent();
  }
}

}  // namespace
