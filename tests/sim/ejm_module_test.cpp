// The journal-memory module of ejmsim: its own frame code against the register's (each
// decodes what the other encodes), and its answers to requests, to a request with a broken
// CRC and under its control commands.
#include "sim/lib/ejm_module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/dle_frame.h"
#include "sim/lib/control.h"
#include "tests/support/fixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

TEST(EjmModuleCodec, FramesAndCrcAsOnTheLine) {
  EXPECT_EQ(EjmCrc(reinterpret_cast<const std::uint8_t*>("123456789"), 9), 0x4B37);
  struct Case {
    const char* name;
    Bytes data, wire;
  } cases[] = {
      {"300 zeros: two runs", Bytes(300, 0), {0x00, 0xFF, 0x00, 0x2D}},
      {"DLE doubled", {'A', 0x10, 'B'}, {'A', 0x10, 0x10, 'B'}},
      {"a run of FF", {0xFF, 0xFF, 0xFF, 7}, {0xFF, 3, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string frame = EjmFrame(c.data);
    ASSERT_EQ(frame.size(), c.wire.size() + 6);
    EXPECT_EQ(B(frame.substr(2, c.wire.size())), c.wire);
    EXPECT_EQ(B(frame), DleFrame(c.data.data(), c.data.size(), true)) << "as the register frames it";
  }
}

class EjmModuleRequests : public ::testing::Test {
 protected:
  // The answer's data as the register's receiver decodes it; "RESEND" for DLE NAK, "" for
  // none or a broken frame.
  std::string Ask(const Bytes& request) {
    const std::string out = module_.Receive(Wire(request));
    if (out == std::string("\x10\x15", 2)) return "RESEND";
    std::uint8_t buf[600];
    DleReceiver rx(buf, sizeof buf, true, 4);
    for (char c : out)
      if (rx.Feed(static_cast<std::uint8_t>(c)) == DleReceiver::Event::Record)
        return std::string(buf, buf + rx.length());
    return "";
  }
  static std::string Wire(const Bytes& request) {
    const Bytes f = DleFrame(request.data(), request.size(), true);
    return std::string(f.begin(), f.end());
  }
  std::string Control(const std::string& c) {
    std::string send;
    return module_.Control(c, send);
  }
  TempRoot root_;
  std::string card_ = (root_.path() / "ejm").string();
  EjmModule module_{card_};
};

// Info, mount, a file written and read back, its size and its listing; a
// request without the card mounted, a broken CRC, and the control commands' effects.
TEST_F(EjmModuleRequests, AnswersRequestsAndFaults) {
  EXPECT_EQ(Ask(B("DO/")), std::string("\x15\x05", 2)) << "not mounted";
  const std::string info = Ask(B("MI"));
  ASSERT_EQ(info.size(), 17u);
  EXPECT_EQ(info[2], 20);
  EXPECT_EQ(info[9], 22);
  EXPECT_EQ(Ask(B("DM")).size(), 12u);
  const std::string open = Ask(Bytes{'E', 'O', 'a', 0, '/', 'f', 0});
  ASSERT_EQ(open.size(), 2u);
  const std::uint8_t h = static_cast<std::uint8_t>(open[1]);
  Bytes write = {'E', 'W', h, 0, 3, 0, 0, 0, 0x10, 0, 0xFF};
  EXPECT_EQ(Ask(write), std::string("\x06\x00\x03\x00", 4));
  EXPECT_EQ(Ask(Bytes{'E', 'I', h}), std::string("\x06\x00\x03\x00\x00\x00\x00", 7));
  EXPECT_EQ(Ask(Bytes{'E', 'S', h, 0, 1, 0, 0, 0}), std::string("\x06\x00", 2));
  EXPECT_EQ(Ask(Bytes{'E', 'R', h, 0, 9, 0, 0, 0}), std::string("\x06\x00\x02\x00\x00\xFF", 6));
  EXPECT_EQ(Ask(Bytes{'E', 'C', h}), std::string("\x06\x00", 2));
  EXPECT_EQ(Ask(B(std::string("DO/\0", 4))), std::string("\x06\x00", 2));
  const std::string entry = Ask(B("DL"));
  ASSERT_EQ(entry.size(), 14u);
  EXPECT_EQ(entry.substr(12), std::string("f\0", 2));
  EXPECT_EQ(Ask(B(std::string("EO\x72\0../x\0", 9))), std::string("\x15\x02", 2));

  std::string broken = Wire(B("MI"));
  broken.back() = static_cast<char>(broken.back() ^ 1);
  EXPECT_EQ(module_.Receive(broken), std::string("\x10\x15", 2));

  // Each fault on a delete of the file: only the last one (a broken answer) carries it out.
  struct Case {
    std::vector<std::string> controls;
    std::string answer;
  } cases[] = {{{"nak 1"}, "RESEND"},
               {{"error 9"}, std::string("\x15\x09", 2)},
               {{"silent"}, ""},
               {{"talk", "restricted on"}, std::string("\x15\x06", 2)},
               {{"restricted off", "badcrc 1"}, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controls.back());
    EXPECT_TRUE(std::filesystem::exists(card_ + "/f"));
    for (const std::string& control : c.controls) ASSERT_EQ(Control(control), "ok");
    EXPECT_EQ(Ask(B(std::string("ED/f\0", 5))), c.answer);
  }
  EXPECT_FALSE(std::filesystem::exists(card_ + "/f"));
  EXPECT_EQ(SimStateLines(Control("state"))["naks_out"], "2");
}

}  // namespace
