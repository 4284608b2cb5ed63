// The OM messages as characters, with no port and no register: a message built by the codec
// carries the simulator's checksum and reads back with its number, sender and kind; a byte
// changed, a frame without "<INF>" or a checksum past 8 bits reads as unchecked.
#include "app/handheld/om_codec.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/lib/om_base.h"

namespace {

OmFrame Read(const std::string& m) {
  return OM_ReadFrame(reinterpret_cast<const u8*>(m.c_str()), static_cast<u32>(m.size()));
}

TEST(OmCodec, AMessageRoundTripsWithTheSimulatorsChecksum) {
  const std::string m = OM_Message(42, "<FROM>7</FROM><REQ_TABLES/>");
  const size_t chk = m.find("<CHK>") + 5;
  EXPECT_EQ(std::to_string(OmChecksum(m.substr(0, chk))),
            m.substr(chk, m.find("</CHK>") - chk));
  EXPECT_EQ(m.back(), static_cast<char>(OM_CR));
  const OmFrame f = Read(m);
  EXPECT_EQ(f.checked, chk);
  EXPECT_EQ(f.id, 42u);
  EXPECT_EQ(f.from, 7u);
  EXPECT_FALSE(f.ack);
  EXPECT_FALSE(f.connect);

  EXPECT_TRUE(Read(OM_Message(3, "<ACK/>")).ack);
  EXPECT_TRUE(Read(OM_Message(3, "<ACK><CAUSE>0</CAUSE></ACK>")).ack);
  // A connection test carries "<CON/>" right behind "<INF>", not in the body.
  std::string con = "<OM><INF><CON/><VER>100</VER><ID>5</ID></INF><CHK>";
  con += std::to_string(OmChecksum(con)) + "</CHK></OM>\r";
  const OmFrame test = Read(con);
  EXPECT_NE(test.checked, 0u);
  EXPECT_TRUE(test.connect);
  EXPECT_EQ(test.id, 5u);
  EXPECT_FALSE(Read(OM_Message(0, "<CON/>")).connect);
  const u8 om[] = {'<', 'O', 'M', '>'};
  EXPECT_EQ(OM_bcc(om, 4), 233);
}

TEST(OmCodec, DamagedMessagesAreUnchecked) {
  const std::string good = OM_Message(9, "<ACK/>");
  std::string changed = good;
  changed[good.find("ACK")] = 'B';  // "<BCK/>": the sum no longer fits
  std::string no_inf = good;
  no_inf.replace(good.find("<INF>"), 5, "<INX>");
  const size_t chk = good.find("<CHK>") + 5;
  std::string wide_sum = good;  // the sum plus 256: only its low 8 bits count
  wide_sum.replace(chk, good.find("</CHK>") - chk,
                   std::to_string(std::stoul(good.substr(chk, good.find("</CHK>") - chk)) + 256));
  EXPECT_NE(Read(good).checked, 0u);
  EXPECT_EQ(Read(changed).checked, 0u);
  EXPECT_EQ(Read(no_inf).checked, 0u);
  EXPECT_NE(Read(wide_sum).checked, 0u);
  EXPECT_EQ(Read(good.substr(0, chk - 1)).checked, 0u);  // cut before its checksum
  EXPECT_EQ(Read("").checked, 0u);
  // Numbers: blanks skipped up to 20, a number past 32 bits is 0, a missing one the fallback.
  const struct {
    std::string text;
    u32 value;
  } numbers[] = {{"  12<", 12}, {std::string(21, ' ') + "5", 0}, {"4294967295", 4294967295u},
                 {"4294967296", 0}, {"x", 0}};
  for (const auto& n : numbers)
    EXPECT_EQ(OM_ReadLong(reinterpret_cast<const u8*>(n.text.c_str())), n.value) << n.text;
  const std::string text = "<ID>77</ID>";
  EXPECT_EQ(OM_FieldValue("ID", reinterpret_cast<const u8*>(text.c_str()), 11, 5), 77u);
  EXPECT_EQ(OM_FieldValue("FROM", reinterpret_cast<const u8*>(text.c_str()), 11, 5), 5u);
}

}  // namespace
