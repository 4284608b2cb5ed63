// The shared network line of netbus: what each register sends reaches the others whole,
// frames of two senders do not mix, a frame is lost on request, and its transcript.
#include "sim/lib/net_bus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/dle_frame.h"

namespace {

using Out = std::vector<std::string>;

// The frame of a record (header and data) as a register puts it on the line.
std::string Frame(const std::vector<std::uint8_t>& record) {
  const std::vector<std::uint8_t> f = DleFrame(record.data(), record.size(), true);
  return std::string(f.begin(), f.end());
}

const std::string DATA = Frame({2, 1, 7, 252, 'U', 0, 3, 0, 0, 0, 0x10, 0xFF});
const std::string ANSWER = Frame({1, 2, 0, 6, 0, 7, 252, 'U', 0});

// What line `from` of three sends, as the three lines get it.
Out Send(NetBus& bus, std::size_t from, const std::string& bytes) {
  Out out(3);
  bus.Receive(from, bytes, out);
  return out;
}

TEST(NetBus, EveryByteReachesTheOtherLinesAndAFrameGoesWhole) {
  NetBus bus(3);
  // Bytes outside a frame go on at once.
  EXPECT_EQ(Send(bus, 0, "AB"), (Out{"", "AB", "AB"}));
  // A frame cut in two goes on when it has ended, as it came.
  const std::size_t half = DATA.size() / 2;
  EXPECT_EQ(Send(bus, 0, DATA.substr(0, half)), (Out{"", "", ""}));
  EXPECT_EQ(Send(bus, 0, DATA.substr(half)), (Out{"", DATA, DATA}));
  // Line 3 begins a frame; line 2's whole frame and garbage around it go first, line 3's
  // frame follows whole.
  EXPECT_EQ(Send(bus, 2, ANSWER.substr(0, 4)), (Out{"", "", ""}));
  EXPECT_EQ(Send(bus, 1, "x" + ANSWER + "y"), (Out{"x" + ANSWER + "y", "", "x" + ANSWER + "y"}));
  EXPECT_EQ(Send(bus, 2, ANSWER.substr(4)), (Out{ANSWER, ANSWER, ""}));
  ASSERT_EQ(bus.transcript.size(), 3u);
  EXPECT_NE(bus.transcript[0].find(" line=1 dest=2 src=1 seq=7 type=252 sub=85 length=7 "
                                   "data=000300000010ff crc="),
            std::string::npos)
      << bus.transcript[0];
  EXPECT_NE(bus.transcript[0].find(" ok"), std::string::npos) << bus.transcript[0];
  EXPECT_NE(bus.transcript[1].find(" line=2 dest=1 src=2 seq=0 type=6 sub=0 length=4 data=07fc5500"),
            std::string::npos)
      << bus.transcript[1];
}

TEST(NetBus, LoseDropsTheNextFramesOfItsType) {
  NetBus bus(3);
  Out none(3);
  EXPECT_EQ(bus.Control("lose 1 6", none), "ok");
  EXPECT_EQ(Send(bus, 0, DATA), (Out{"", DATA, DATA}));
  EXPECT_EQ(Send(bus, 1, ANSWER), (Out{"", "", ""}));
  EXPECT_EQ(Send(bus, 1, ANSWER), (Out{ANSWER, "", ANSWER}));
  EXPECT_NE(bus.transcript[1].find(" ok lost"), std::string::npos) << bus.transcript[1];
  EXPECT_EQ(bus.transcript[2].find("lost"), std::string::npos) << bus.transcript[2];
  // A frame whose CRC is bad is line noise: passed on, counted, never taken for a loss.
  EXPECT_EQ(bus.Control("lose 2", none), "ok");
  std::string bad = DATA;
  bad.back() = static_cast<char>(bad.back() ^ 1);
  EXPECT_EQ(Send(bus, 0, bad), (Out{"", bad, bad}));
  EXPECT_EQ(Send(bus, 0, DATA), (Out{"", "", ""}));
  const std::string state = bus.Control("state", none);
  EXPECT_EQ(state, "stations=3\nframes=5\nlost=2\nbad=1\nlose=1\nlose_type=-1");
  for (const char* wrong : {"lose", "lose x", "lose 1 256", "lose 1 2 3", "find"})
    EXPECT_EQ(bus.Control(wrong, none).rfind("error", 0), 0u) << wrong;
  EXPECT_TRUE(none == Out(3));
}

TEST(NetBus, GarbageGoesOnAsItCame) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"DLE runs", std::string(40, '\x10')},
      {"an end without a start", "\x10\x03\x12\x34"},
      {"a refusal", "\x10\x15"},
      {"a frame too short", Frame({2, 1})},
      {"a frame longer than any", Frame(std::vector<std::uint8_t>(1100, 'a'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NetBus bus(2);
    Out out(2);
    bus.Receive(1, c.bytes, out);
    bus.Receive(1, DATA, out);  // the next frame is decoded as ever
    EXPECT_EQ(out[0], c.bytes + DATA);
    ASSERT_FALSE(bus.transcript.empty());
    EXPECT_NE(bus.transcript.back().find("type=252"), std::string::npos) << bus.transcript.back();
  }
}

}  // namespace
