// The fiscal service's unit link, the unit played on a pseudo-terminal at serial port 2 (its
// frames written before the register reads them; the manual clock makes the waits pass at
// once). Frames are built and read here with the simulator library's bitwise CRC.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/params.h"
#include "app/reports/cis_unit.h"
#include "common/platform_root.h"
#include "common/whole_file.h"
#include "sim/lib/ejm_module.h"
#include "tests/support/eft_line.h"

namespace {

// A unit frame: DLE doubled, no run packing.
std::vector<u8> unit_frame(const std::string& data) {
  std::vector<u8> f = {0x10, 0x02};
  for (char c : data) {
    f.push_back(static_cast<u8>(c));
    if (c == 0x10) f.push_back(0x10);
  }
  const u16 crc = EjmCrc(reinterpret_cast<const u8*>(data.data()), data.size());
  f.insert(f.end(), {0x10, 0x03, static_cast<u8>(crc >> 8), static_cast<u8>(crc)});
  return f;
}
const std::string ACK_LINE(1, '\x06'), NAK_LINE(1, '\x15');

class UnitLine : public EftDriverLine {
 protected:
  void SetUp() override {
    EftDriverLine::SetUp();
    SetParam(P_RECEIPT_KEY_JOURNAL, TERMINAL_PORT);
    std::filesystem::create_directories(RootedPath("/tmp"));
    std::filesystem::remove(RootedPath(CIS_AnswerFile));
    ISF_Init();
  }
  void Unit(const std::vector<std::string>& frames) {
    std::vector<u8> all;
    for (const std::string& f : frames) {
      const std::vector<u8> b = unit_frame(f);
      all.insert(all.end(), b.begin(), b.end());
    }
    Terminal(all);
  }
  // The frames the register sent, unpacked.
  std::vector<std::string> SentFrames() {
    const std::vector<u8> bytes = Sent();
    std::vector<std::string> out;
    std::string cur;
    bool in = false;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
      if (bytes[i] == 0x10 && bytes[i + 1] == 0x02) {
        in = true;
        cur.clear();
        ++i;
      } else if (in && bytes[i] == 0x10 && bytes[i + 1] == 0x03) {
        out.push_back(cur);
        in = false;
        i += 3;
      } else if (in && bytes[i] == 0x10 && bytes[i + 1] == 0x10) {
        cur += '\x10';
        ++i;
      } else if (in) {
        cur += static_cast<char>(bytes[i]);
      }
    }
    return out;
  }
  static void Command(const std::string& text) {
    WriteWholeFile(RootedPath(CIS_CommandFile), text.data(), text.size());
  }
  static std::string Answer() { return ReadFileText(RootedPath(CIS_AnswerFile)); }
};

// The probe: taken at once, after a NAK, or never (three tries).
TEST_F(UnitLine, TheProbeIsTriedThreeTimes) {
  struct Case {
    std::vector<std::string> unit;
    int result;
    std::size_t sent;
  };
  const Case cases[] = {{{ACK_LINE}, 1, 1}, {{NAK_LINE, ACK_LINE}, 1, 2}, {{}, 0, 3}};
  for (const Case& c : cases) {
    Unit(c.unit);
    EXPECT_EQ(CMD_External(6009), c.result);
    EXPECT_EQ(SentFrames(), std::vector<std::string>(c.sent, "000=V1.10"));
  }
}

// The command file goes line by line (CR LF removed, at most 127 characters, nothing after
// "999"); the answer lines are written once each (a repeated field number, a line beginning
// with '9' or a control character only acknowledged) and the line "999" ends the exchange,
// although it begins with '9' too.
TEST_F(UnitLine, TheExchangeEndsWithTheLine999) {
  const std::string long_line = "120=" + std::string(200, 'x');
  Command("100=V1.10\r\n" + long_line + "\r\n999=receipt\r\n155=never\r\n");
  Unit({ACK_LINE, NAK_LINE, ACK_LINE, ACK_LINE, "000=release", "001=0", "002=ab-cd", "002=ab-cd",
        "\x05junk", "901=skip", "999"});
  EXPECT_EQ(CMD_External(0), 1);
  const std::vector<std::string> sent = SentFrames();
  ASSERT_EQ(sent.size(), 4u + 7u);
  EXPECT_EQ(sent[0], "100=V1.10");
  EXPECT_EQ(sent[1], long_line.substr(0, ISF_LINE_MAX));
  EXPECT_EQ(sent[2], sent[1]) << "sent again after the NAK";
  EXPECT_EQ(sent[3], "999=receipt");
  for (std::size_t i = 4; i < sent.size(); ++i) EXPECT_EQ(sent[i], ACK_LINE);
  EXPECT_EQ(Answer(), "000=release\r\n001=0\r\n002=ab-cd\r\n");
}

// A unit that stops answering: a command line not taken in three tries fails; an answer
// that never ends fails after more than seven silences.
TEST_F(UnitLine, ASilentUnitFails) {
  Command("100=V1.10\r\n999=receipt\r\n");
  Unit({});
  EXPECT_EQ(CMD_External(0), 0);
  EXPECT_EQ(SentFrames().size(), 3u);
  Unit({ACK_LINE, ACK_LINE, "001=0"});
  EXPECT_EQ(CMD_External(0), 0);
  EXPECT_EQ(Answer(), "001=0\r\n");
}

}  // namespace
