// The V-command terminals: the frames byte for byte (their CRC computed with an independent
// CRC library, python3-crcmod "crc-16"), the register's messages by type, and the reading
// of the terminal's answers, also of answers whose fields run past their end.
#include "app/eft/vcommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "tests/support/eft_line.h"

namespace {

using Bytes = std::vector<u8>;

TEST(VCommandFrames, CrcCheckValue) {
  u16 crc = 0;
  for (char c : std::string("123456789")) crc = JE_UpdateCrc(crc, static_cast<u8>(c));
  EXPECT_EQ(crc, 0xBB3D);
}

// Frames as crcmod's CRC-16/ARC gives them: the state request of version 3 as the first
// frame of a call (sequence FF), a debit of 12,50 (00 04 E2) as the second, and a message
// with a data byte 0x10, sent 10 10 and counted twice in the CRC. The version byte 03 goes
// behind a DLE as every 03 of the data.
TEST(VCommandFrames, FramesByteForByte) {
  const Bytes state = JE_StateMessage(59);
  EXPECT_EQ(
      JE_Frame(state.data(), state.size(), 0xFF),
      (Bytes{0x02, 0xFF, 0x01, 0x10, 0x03, 0x56, 0x53, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x29, 0xD3}));
  const Bytes debit = JE_DebitMessage(59, 1250, 0);
  Bytes wire = {0x02, 0x00, 0x01, 0x10, 0x03, 0x56, 0x44, 0x20, 0x31,
                0x1A, 0x80, 0,    0,    0,    0,    0x00, 0x04, 0xE2};
  wire.insert(wire.end(), 24, ' ');
  wire.insert(wire.end(),
              {0x04, 0x01, 0x00, 0x1E, 0, 0, 0, 0x01, 0x09, 0x78, 0x01, 0x03, 0x61, 0x9C});
  EXPECT_EQ(debit.size(), 50u);
  EXPECT_EQ(JE_Frame(debit.data(), debit.size(), 0x00), wire);
  const Bytes dle = {0x01, 0x03, 0x56, 0x43, 0, 0, 0, 0x10};
  EXPECT_EQ(JE_Frame(dle.data(), dle.size(), 0x05), (Bytes{0x02, 0x05, 0x01, 0x10, 0x03, 0x56, 0x43,
                                                           0, 0, 0, 0x10, 0x10, 0x03, 0xA6, 0x43}));
}

// A frame read back: the DLE bytes removed, the CRC checked.
TEST(VCommandFrames, CrcCheckedAndDleRemoved) {
  const Bytes m = {0x01, 0x03, 0x50, 0x44, 0x10, 0x02, 0x03, 0x41};
  const Bytes f = JE_Frame(m.data(), m.size(), 0x07);
  const Bytes raw(f.begin() + 1, f.end() - 2);
  Bytes out;
  EXPECT_TRUE(JE_GetCrc(raw, f[f.size() - 2], f.back(), out));
  EXPECT_EQ(out, m);
  EXPECT_FALSE(JE_GetCrc(raw, static_cast<u8>(f[f.size() - 2] ^ 1), f.back(), out));
}

// The messages of each type: the version byte, the long debit of type 58 with the clerk in
// BCD, the cancel of type 58 and the second terminal menu.
TEST(VCommandFrames, MessagesByType) {
  const Bytes d58 = JE_DebitMessage(58, 0x0004E2, 12);
  ASSERT_EQ(d58.size(), 68u);
  EXPECT_EQ(d58[1], 6);
  EXPECT_EQ(Bytes(d58.begin(), d58.begin() + 13),
            (Bytes{0x01, 0x06, 0x56, 0x44, 0xA0, 0x31, 0x1A, 0x80, 0, 0, 0, 0, 0x80}));
  EXPECT_EQ(Bytes(d58.begin() + 28, d58.begin() + 31), (Bytes{0x00, 0x04, 0xE2}));
  EXPECT_EQ(Bytes(d58.begin() + 66, d58.end()), (Bytes{0x00, 0x12}));
  EXPECT_EQ(JE_DebitMessage(58, 1, 1234)[66], 0x12);
  EXPECT_EQ(JE_DebitMessage(58, 1, 1234)[67], 0x34);
  EXPECT_EQ(d58[21], 0x02);
  EXPECT_EQ(d58[31], ' ');
  EXPECT_EQ(d58[54], ' ');
  EXPECT_EQ(d58[55], 0x04);
  EXPECT_EQ(JE_StateMessage(54),
            (Bytes{0x01, 0x03, 0x56, 0x59, 0x18, 0, 0, 0, 0, 0, 0, 0, 0x99, 0x89, 0x01}));
  EXPECT_EQ(JE_CancelMessage(58),
            (Bytes{0x01, 0x06, 0x56, 0x43, 0, 0, 0, 0x02, 0, 0, 0, 0, 0x12, 0x30, 0x01}));
  EXPECT_EQ(JE_CancelMessage(54),
            (Bytes{0x01, 0x03, 0x56, 0x43, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0x22, 0x01}));
  const Bytes menu = JE_CommandMessage(59, 201);
  ASSERT_EQ(menu.size(), 40u);
  EXPECT_EQ(Bytes(menu.begin(), menu.begin() + 7),
            (Bytes{0x01, 0x03, 0x56, 0x4D, 0x80, 0x00, 0x82}));
  EXPECT_EQ(Bytes(menu.begin() + 19, menu.begin() + 24), (Bytes{0x10, 0xEE, 0xEE, 0x09, 0x78}));
  EXPECT_EQ(JE_CommandMessage(58, 200)[20], 0xE0);
}

// A final answer PD of types 58 and 59: the result block at 32 (bit 7 of bytes 4 and 12),
// the amount at 32-34, the code at 35-36, the refusal flag at 46; the text at 70 after a
// card block at 49 (brand at 64).
Bytes Pd(u32 amount, u16 code, const std::string& text, u8 brand = 0, u8 flag = 0) {
  Bytes m(70, 0);
  m[0] = 0x01;
  m[1] = 0x03;
  m[2] = 'P';
  m[3] = 'D';
  m[4] = 0x80;
  m[12] = 0x80;
  m[22] = 0x80;
  m[32] = static_cast<u8>(amount >> 16);
  m[33] = static_cast<u8>(amount >> 8);
  m[34] = static_cast<u8>(amount);
  m[35] = static_cast<u8>(code >> 8);
  m[36] = static_cast<u8>(code);
  m[46] = flag;
  if (brand != 0) {
    m[49] = 0x10;
    m[64] = brand;
  }
  const std::size_t n = text.size();
  m.push_back(static_cast<u8>((n / 1000) << 4 | (n / 100 % 10)));
  m.push_back(static_cast<u8>((n / 10 % 10) << 4 | (n % 10)));
  m.insert(m.end(), text.begin(), text.end());
  return m;
}

class VCommandAnswers : public EftDriverLine {
 protected:
  void SetUp() override {
    EftDriverLine::SetUp();
    SetParam(P_EFT_TYPE, 59);
  }
  std::string error_text() const {
    const u8* t = TmRecord(TextKind::Error, ERR_EFT_NOT_ACCEPTED);
    return std::string(reinterpret_cast<const char*>(t), 4);
  }
};

// The result of a final answer: the approved amount with its receipt lines stored as
// records 83 (0xA4 the printer's currency sign, 0x0E a blank, trailing blanks gone); the
// terminal's code over error text 52; the refusal flag.
TEST_F(VCommandAnswers, FinalAnswer) {
  const int before = TBufCount();
  EXPECT_EQ(JE_CheckData(0, Pd(1250, 0,
                               "\x0e"
                               "BETAALD  \n\xa4 12,50\x0e")),
            1250u);
  EXPECT_EQ(TBufCount(), before + 2);
  EXPECT_EQ(ErrorNumber.get(), 0);

  EXPECT_EQ(JE_CheckData(0, Pd(0, 0x1234, "")), JE_REFUSED);
  EXPECT_EQ(error_text(), "1234");
  EXPECT_EQ(JE_CheckData(0, Pd(1250, 0, "", 0, 1)), JE_REFUSED);

  SetParam(P_EFT_TYPE, 54);
  Bytes p54(69, 0);
  p54[2] = 'P';
  p54[3] = 'D';
  p54[13] = 0x04;
  p54[14] = 0xE2;
  EXPECT_EQ(JE_CheckData(0, p54), 1250u);
  p54[68] = 1;
  EXPECT_EQ(JE_CheckData(0, p54), JE_REFUSED);
}

// Answers cut short or announcing fields they do not hold (bitmap bits set, BCD lengths
// far beyond the message): nothing is read past the message (each answer lies in a vector
// of its own size), nothing of it is stored and the payment is not approved.
TEST_F(VCommandAnswers, FieldsPastTheEnd) {
  const Bytes good = Pd(1250, 0, "LINE ONE\nLINE TWO");
  for (std::size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    ErrorNumber.set(0);
    const int before = TBufCount();
    EXPECT_EQ(JE_CheckData(0, Bytes(good.begin(), good.begin() + n)), JE_REFUSED);
    EXPECT_EQ(TBufCount(), before);
  }
  struct Mutation {
    const char* what;
    std::size_t at;
    u8 value;
    u32 result;
  } mutations[] = {
      {"text length 9999", 70, 0x99, JE_REFUSED},
      {"bit 4 of byte 8: a field of length 9999", 8, 0x10, JE_REFUSED},
      {"bits of byte 5", 5, 0x2E, JE_REFUSED},
      {"bit 1 of byte 23: copies", 23, 0x02, JE_REFUSED},
      {"bits 0-1 of byte 4", 4, 0x83, JE_REFUSED},
      // The result block then lies at 40, inside the message: its amount 0 is read.
      {"chained blocks", 20, 0x80, 0},
  };
  for (const Mutation& m : mutations) {
    SCOPED_TRACE(m.what);
    Bytes bad = good;
    bad[m.at] = m.value;
    if (m.at == 70) bad[71] = 0x99;
    if (m.at == 8) bad.insert(bad.end(), {0x99, 0x99});
    ErrorNumber.set(0);
    const int before = TBufCount();
    const u32 result = JE_CheckData(0, bad);
    EXPECT_EQ(result, m.result);
    if (result == JE_REFUSED) {
      EXPECT_EQ(ErrorNumber.get(), ERR_EFT_NOT_ACCEPTED);
      EXPECT_EQ(TBufCount(), before);
    }
  }
  // A card-information answer whose text length runs past it shows nothing.
  Bytes ci(50, 0);
  ci[2] = 'C';
  ci[3] = 'I';
  ci[4] = ci[12] = 0x80;
  ci[23] = 0x02;
  ci[48] = 0x99;
  ci[49] = 0x99;
  EXPECT_FALSE(JE_Data(0, ci));
}

// A receipt that asks for two copies sets an open sale's transaction state to 2.
TEST_F(VCommandAnswers, CopiesMarkTheSale) {
  Bytes pd = Pd(100, 0, "X");
  pd[23] = 0x02;
  pd.insert(pd.end(), {0x00, 0x00, 0x02});  // an empty second field, then the copies
  WM_TransState.set(1);
  EXPECT_EQ(JE_CheckData(0, pd), 100u);
  EXPECT_EQ(WM_TransState.get(), 2);
  pd.back() = 1;
  WM_TransState.set(1);
  EXPECT_EQ(JE_CheckData(0, pd), 100u);
  EXPECT_EQ(WM_TransState.get(), 1);
}

// A card brand books the payment on the tender that many after the card tender, no
// further than the last tender.
TEST_F(VCommandAnswers, BrandChoosesTender) {
  WM_TenderNo.set(2);
  EXPECT_EQ(JE_CheckData(0, Pd(100, 0, "X", 1)), 100u);
  EXPECT_EQ(WM_TenderNo.get(), 3);
  EXPECT_EQ(JE_CheckData(0, Pd(100, 0, "X", 200)), 100u);
  EXPECT_LE(WM_TenderNo.get(), 200);
  EXPECT_GE(WM_TenderNo.get(), 3);
}

// The idle register's answer to a terminal event: while it waits for the ACK of its cancel,
// the late ACK of another frame and a frame of the terminal that crossed the cancel come
// first; the ACK with the cancel's own sequence byte takes it, sent once.
TEST_F(VCommandAnswers, AckAfterOtherBytesTakesTheFrame) {
  Bytes event(12, 0);
  event[0] = 0x01;
  event[1] = 0x03;
  event[2] = 'P';
  event[3] = 'E';
  const Bytes crossing = JE_Frame(event.data(), event.size(), 0x21);
  TerminalArrived(cat({JE_Frame(event.data(), event.size(), 0x20), {0x06, 0x1F}, crossing,
                       {0x06, 0xFF}}));
  EXPECT_EQ(JE_Process(1, nullptr), 1);
  const Bytes cancel = JE_CancelMessage(59);
  EXPECT_EQ(Sent(), cat({{0x06, 0x20}, JE_Frame(cancel.data(), cancel.size(), 0xFF)}));
  EXPECT_EQ(ErrorNumber.get(), 0);
}

}  // namespace
