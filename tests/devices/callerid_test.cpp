// The caller-ID messages of the telephone line decoded into the fixed record: single and
// multiple data messages, damaged and cut messages, and the setting that selects the box.
#include "app/devices/callerid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/core/memory.h"
#include "app/core/params.h"
#include "tests/support/fixtures.h"

namespace {

using Bytes = std::vector<u8>;

// A message of `type` around `data` with the checksum that makes its bytes sum to 0.
Bytes Message(u8 type, const Bytes& data) {
  Bytes m{type, static_cast<u8>(data.size())};
  m.insert(m.end(), data.begin(), data.end());
  u8 sum = 0;
  for (u8 b : m) sum = static_cast<u8>(sum + b);
  m.push_back(static_cast<u8>(0x100 - sum));
  return m;
}
Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
Bytes Param(u8 type, const Bytes& value) {
  Bytes p{type, static_cast<u8>(value.size())};
  p.insert(p.end(), value.begin(), value.end());
  return p;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
std::string Field(const u8* record, std::size_t at, std::size_t room) {
  return std::string(reinterpret_cast<const char*>(record + at),
                     strnlen(reinterpret_cast<const char*>(record + at), room));
}

// The standard single-data message of a call: the 8 date digits and the number.
TEST(CallerIdDecoding, ASingleDataMessageGivesDateAndNumber) {
  const Bytes m = Message(CID_SDMF, Text("093012246095551212"));
  ASSERT_EQ(m, Cat({{0x04, 0x12}, Text("093012246095551212"), {0x51}}));
  u8 r[CID_RECORD_SIZE];
  ASSERT_EQ(CID_boInterpreteSDMF(m.data(), m.size(), r), 1);
  EXPECT_EQ(r[CID_TYPE_AT], 0x04);
  EXPECT_EQ(r[CID_LENGTH_AT], 18);
  EXPECT_EQ(r[CID_CHECKSUM_AT], 0x51);
  EXPECT_EQ(Field(r, CID_MONTH_AT, 8), "09301224");
  EXPECT_EQ(Field(r, CID_NUMBER_AT, CID_NUMBER_ROOM), "6095551212");
  EXPECT_EQ(r[21], 0);
  EXPECT_EQ(r[CID_SDMF_REASON_AT], 0);

  // One byte of the rest: the reason the number is absent.
  const Bytes p = Message(CID_SDMF, Text("09301224P"));
  ASSERT_EQ(CID_boInterpreteSDMF(p.data(), p.size(), r), 1);
  EXPECT_EQ(r[CID_NUMBER_AT], 0);
  EXPECT_EQ(r[CID_SDMF_REASON_AT], 'P');

  // A number longer than its room is cut, its terminator kept.
  const Bytes l = Message(CID_SDMF, Text("09301224" + std::string(40, '7')));
  ASSERT_EQ(CID_boInterpreteSDMF(l.data(), l.size(), r), 1);
  EXPECT_EQ(Field(r, CID_NUMBER_AT, CID_NUMBER_ROOM), std::string(CID_NUMBER_ROOM - 1, '7'));
  EXPECT_EQ(r[CID_SDMF_REASON_AT], 0);
}

// Damaged messages give no record and leave it zero: any flipped byte (the checksum fails),
// a message shorter than its date, one cut before its end.
TEST(CallerIdDecoding, ADamagedMessageGivesNoRecord) {
  const Bytes good = Message(CID_SDMF, Text("093012246095551212"));
  const Bytes zero(CID_RECORD_SIZE, 0);
  for (std::size_t i = 0; i < good.size(); ++i) {
    Bytes m = good;
    m[i] ^= 0x10;
    u8 r[CID_RECORD_SIZE];
    std::memset(r, 0xAA, sizeof r);
    EXPECT_EQ(CID_boInterpreteSDMF(m.data(), m.size(), r), 0) << i;
    EXPECT_EQ(Bytes(r, r + CID_RECORD_SIZE), zero) << i;
  }
  for (const Bytes& m : {Message(CID_SDMF, Text("0930")), Message(CID_SDMF, {}),
                         Bytes(good.begin(), good.end() - 1), Bytes{0x04}}) {
    u8 r[CID_RECORD_SIZE];
    EXPECT_EQ(CID_boInterpreteSDMF(m.data(), m.size(), r), 0) << m.size();
    EXPECT_EQ(Bytes(r, r + CID_RECORD_SIZE), zero);
  }
}

// A multiple-data message: date (1), number (2), a parameter without a field (5, skipped),
// name (7), and the one-byte fields; overlong values cut at their fields' room.
TEST(CallerIdDecoding, AMultipleDataMessageFillsItsParameters) {
  const Bytes m = Message(CID_MDMF, Cat({Param(1, Text("12251830")), Param(2, Text("6095551212")),
                                         Param(5, Text("xyz")), Param(7, Text("JANE ROE")),
                                         Param(4, {'O'}), Param(17, {3})}));
  u8 r[CID_RECORD_SIZE];
  ASSERT_EQ(CID_boInterpreteMDMF(m.data(), m.size(), r), 1);
  EXPECT_EQ(r[CID_TYPE_AT], 0x80);
  EXPECT_EQ(Field(r, CID_MONTH_AT, 8), "12251830");
  EXPECT_EQ(Field(r, CID_NUMBER_AT, CID_NUMBER_ROOM), "6095551212");
  EXPECT_EQ(Field(r, CID_NAME_AT, CID_NAME_ROOM), "JANE ROE");
  EXPECT_EQ(r[CID_MDMF_REASON_AT], 'O');
  EXPECT_EQ(r[CID_CALL_TYPE_AT], 3);
  EXPECT_EQ(r[CID_CALLED_AT], 0);

  const Bytes big = Message(
      CID_MDMF, Cat({Param(7, Text(std::string(60, 'N'))), Param(3, Text(std::string(60, '5')))}));
  ASSERT_EQ(CID_boInterpreteMDMF(big.data(), big.size(), r), 1);
  EXPECT_EQ(Field(r, CID_NAME_AT, CID_NAME_ROOM), std::string(CID_NAME_ROOM - 1, 'N'));
  EXPECT_EQ(Field(r, CID_CALLED_AT, CID_CALLED_ROOM), std::string(CID_CALLED_ROOM - 1, '5'));
  EXPECT_EQ(r[CID_MDMF_REASON_AT], 0);  // the called number stops at its room

  // A parameter whose length runs past the message is read only up to the message's end.
  const Bytes past = Message(CID_MDMF, Cat({Param(2, Text("555")), {7, 200, 'A', 'B'}}));
  ASSERT_EQ(CID_boInterpreteMDMF(past.data(), past.size(), r), 1);
  EXPECT_EQ(Field(r, CID_NUMBER_AT, CID_NUMBER_ROOM), "555");
  EXPECT_EQ(Field(r, CID_NAME_AT, CID_NAME_ROOM), "AB");
}

// Random bytes, and messages whose length byte claims more than is there, never read or
// write outside the message and the record (the sanitizer build watches).
TEST(CallerIdDecoding, RandomBytesStayInsideMessageAndRecord) {
  std::mt19937 rng(80);
  for (int round = 0; round < 3000; ++round) {
    Bytes m(rng() % 40);
    for (u8& b : m) b = static_cast<u8>(rng());
    if (!m.empty()) m[0] = round % 2 == 0 ? CID_SDMF : CID_MDMF;
    u8 r[CID_RECORD_SIZE];
    if (m.empty() || m[0] == CID_SDMF)
      CID_boInterpreteSDMF(m.data(), m.size(), r);
    else
      CID_boInterpreteMDMF(m.data(), m.size(), r);
    EXPECT_TRUE(std::memchr(r + CID_NUMBER_AT, 0, CID_NUMBER_ROOM) != nullptr);
    EXPECT_TRUE(std::memchr(r + CID_NAME_AT, 0, CID_NAME_ROOM) != nullptr);
  }
}

// The tens digit of the setting selects the box, the units digit its port; a port digit that
// names no serial port (0, 7-9) or an unknown box keeps the caller ID off.
class CallerIdSetting : public FactoryMemories {};
TEST_F(CallerIdSetting, SelectsTheBoxOnlyOnASerialPort) {
  const std::vector<std::pair<u8, int>> cases = {
      {0, CID_DEVICE_NONE},  {23, CID_DEVICE_CTM},  {13, CID_DEVICE_ARG},  {16, CID_DEVICE_ARG},
      {20, CID_DEVICE_NONE}, {27, CID_DEVICE_NONE}, {19, CID_DEVICE_NONE}, {33, CID_DEVICE_NONE}};
  for (const auto& [setting, device] : cases) {
    SetParam(P_CALLER_ID, setting);
    EXPECT_EQ(CIDIF_enGetDeviceName(), device) << int{setting};
  }
  SetParam(P_CALLER_ID, 0);
  u8 r[CID_RECORD_SIZE] = {};
  EXPECT_EQ(CIDIF_boGetCallerID(CID_DEVICE_CTM, r), 0);
  EXPECT_EQ(CIDIF_boGetCallerID(7, r), 0);
}

}  // namespace
