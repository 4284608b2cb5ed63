// The virtual serial printer's decoder: what it writes for the commands of the register's
// printer types, the tag language, unknown commands, and its status answers.
#include "sim/lib/printer_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Feeds command bytes one at a time to a PrinterDecoder and compares the transcript lines it
// collects and the answer bytes it appends to the reply. Each case has a new decoder, because
// modes, stations and character sets carry over from one command to the next. The first test
// expects no answers; the second sets the paper and slip state before the bytes go in.
template <std::size_t N>
std::string B(const char (&s)[N]) {
  // N counts the closing NUL, which is left off; NUL bytes inside the literal stay, where a string
  // made from the bare pointer would end at the first one.
  return std::string(s, N - 1);
}

// Some literals are split because a hex escape takes in every hex digit that follows: \x1bc0 would
// be read as one escape. In the print modes 0x31 is 0x20 wide, 0x10 tall and 0x01 small; in the
// page area FC 00 2B 01 is 252 and 299, low byte first.
TEST(PrinterDecoder, CommandsBecomeTranscriptLines) {
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"plain line, CR ignored", "AB \r\n", {"|AB |"}},
      {"print modes",
       B("\x1b!\x31W\r\n\x1b!\x88U\r\n\x1b!\x00N\r\n"),
       {"wide tall small |W|", "bold underline |U|", "|N|"}},
      {"feeds merge",
       B("A\n\n\n\x1b"
         "d\x02\x1bi"),
       {"|A|", "[feed 4]", "[cut full]"}},
      {"cuts",
       B("\x1dV0\x1dV1\x1dV\x01\x1bm\x0c"),
       {"[cut full]", "[cut partial]", "[cut partial]", "[cut partial]", "[form feed]"}},
      {"stations on change only",
       B("\x1b"
         "c0\x02\x1b"
         "c0\x02\x1b"
         "c0\x04\x1b"
         "c0\x03"),
       {"[station receipt]", "[station slip]", "[station receipt+journal]"}},
      {"character sets on change only",
       B("\x1bR\x00\x1bR\x07\x1bt\x02\x1bt\x02"),
       {"[character set 7]", "[code table 2]"}},
      {"logos and alignment",
       B("\x1b"
         "a1\x1d/\x00\x1b"
         "a0\x1cp\x01\x00"),
       {"[align center]", "[logo]", "[align left]", "[logo 1]"}},
      {"drawer kicks",
       B("\x1bp0\x19\x64\x1bp\x01\x32\xfa"),
       {"[drawer kick 0 25 100]", "[drawer kick 1 50 250]"}},
      {"colours and the buzzer",
       B("\x1br1R\r\n\x1br\x00\x1d"
         "B1\x1d"
         "B0\x1b"
         "B\x04\x02"),
       {"[colour 1]", "|R|", "[colour 0]", "[colour 1]", "[colour 0]", "[buzzer 4 2]"}},
      {"silent settings", B("\x1bU\x01\x1c!\x04\x1bz1X\r\n"), {"[parallel on]", "|X|"}},
      {"characters outside ASCII",
       B("\x81\x00"
         "a\r\n"),
       {"|\\x81\\x00a|"}},
      {"tags",
       "<HW2,2><F8>BIG<RL>\r\n<HW1,1><F13>x\r\n<p>",
       {"[right to left]", "wide tall small |BIG|", "|x|", "[label end]"}},
      {"a '<' of a text", "a<b>c <HW\r\n", {"|a<b>c <HW|"}},
      {"slip eject, release and the page mode of a cheque",
       B("\x1b"
         "F1\x0c\x1bq\x1bL\x1bW\x00\x00\x00\x00\xfc\x00\x2b\x01\x1bT3"),
       {"[eject]", "[form feed]", "[release]", "[page mode on]", "[page mode area 0 0 252 299]",
        "[page mode direction 3]"}},
      {"unknown command", B("\x1bxA\r\n"), {"[unknown 1B 78]", "|A|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrinterDecoder d;
    std::string reply;
    for (char b : c.bytes) d.Feed(static_cast<std::uint8_t>(b), reply);
    // Feeds in a row merge into one line (two line feeds and ESC d 2 give feed 4), so one at the
    // very end has no later byte to close it.
    d.FlushFeed();
    EXPECT_EQ(d.TakeLines(), c.lines);
    EXPECT_EQ(reply, "");
  }
}

TEST(PrinterDecoder, StatusAnswers) {
  struct Case {
    PaperState paper;
    bool slip_in;
    // From a base of 0x12, 0x0C more means near the end and 0x60 more no paper: 0x7E is a roll
    // with both, 0x72 an absent slip.
    std::string roll, slip;  // answers to DLE EOT 4 and DLE EOT 5
  } cases[] = {
      {PaperState::Ready, true, "\x12", "\x12"},
      {PaperState::NearEnd, false, "\x1e", "\x72"},
      {PaperState::Out, true, "\x7e", "\x12"},
      {PaperState::Silent, true, "", ""},
  };
  for (const Case& c : cases) {
    PrinterDecoder d;
    d.paper = c.paper;
    d.slip_in = c.slip_in;
    std::string roll, slip;
    for (char b : B("\x10\x04\x04")) d.Feed(static_cast<std::uint8_t>(b), roll);
    for (char b : B("\x10\x04\x05")) d.Feed(static_cast<std::uint8_t>(b), slip);
    EXPECT_EQ(roll, c.roll);
    EXPECT_EQ(slip, c.slip);
    // Both queries are in the transcript even when the silent printer answers neither.
    EXPECT_EQ(d.TakeLines(), (Lines{"[status 4]", "[status 5]"}));
  }
}

}  // namespace
