// Serial customer and operator displays: the bytes a display on port 1 receives (read from
// the port's transmit ring, or from the line when it is on line), the character cascade
// with the display tables checked against glibc iconv, the commands and the 200 ms pacing
// of updates on a manual clock.
#include "app/core/exdisp.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/defaults.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/lineout.h"
#include "app/core/main.h"
#include "app/core/wm.h"
#include "sim/lib/pty.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/tx_ring.h"

namespace {

// Bytes written as a literal, NUL bytes included.
template <std::size_t N>
std::string B(const char (&s)[N]) {
  return std::string(s, N - 1);
}

std::string Pad(const std::string& s, std::size_t n) {
  return s + std::string(n - s.size(), ' ');
}

// A display on port 1, whose line is off line so that its ring keeps what is sent.
class SerialDisplay : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    pty_ = OpenSimPty("/dev/ttyS0");
    ASSERT_GE(pty_.master, 0);
    SetSimPtyOnLine(pty_, false);
    ASSERT_EQ(HW_SerialPort(0, 0), 1);
    SetParam(67, 1);
    DispTimer = 0;
  }
  void TearDown() override {
    PollTrace = nullptr;
    ClockReal();
    HW_SerialPort(1, 0);
    ResetBuffers();
    CloseSimPty(pty_);
    FactoryMemories::TearDown();
  }
  // Everything sent on the line while it is on line.
  std::string Line() {
    for (int i = 0; i < 100000 && TxPending(1) != 0; ++i) CheckSpooler();
    std::string s;
    char buf[256];
    pollfd p{pty_.master, POLLIN, 0};
    while (::poll(&p, 1, 100) > 0) {
      ssize_t n = ::read(pty_.master, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
  }
  SimPty pty_;
};

TEST_F(SerialDisplay, CustomerLines) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    const char* line1;  // null: no first line
    const char* line2;
    std::string bytes;
  } cases[] = {
      {"two lines, national set 0", [] {}, "HELLO", "WORLD",
       B("\x1bR\x00\x0b") + Pad("HELLO", 20) + Pad("WORLD", 20)},
      {"no first line: VT, LF, the second", [] {}, nullptr, "TOTAL",
       B("\x1bR\x00\x0b\x0a") + Pad("TOTAL", 20)},
      {"a 0 after each line with option 278", [] { SetOption(278, true); }, "A", "B",
       B("\x1bR\x00\x0b") + Pad("A", 20) + B("\x00") + Pad("B", 20) + B("\x00")},
      {"16 columns, characters unconverted with option 191",
       [] {
         SetOption(191, true);
         SetParam(58, 117);
       },
       "\xC0", "", "\x0b" + Pad("\xC0", 16) + Pad("", 16)},
      {"a code table", [] { SetParam(58, 117); }, "", "", "\x1bt\x11\x0b" + Pad("", 40)},
      {"no table command with table 99", [] { SetParam(58, 99); }, "", "", "\x0b" + Pad("", 40)},
      {"no table command with option 136", [] { SetOption(136, true); }, "", "",
       "\x0b" + Pad("", 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetParam(58, 0);
    SetOption(136, false);
    SetOption(191, false);
    SetOption(278, false);
    c.setup();
    ExCustDisplay(c.line1, c.line2);
    EXPECT_EQ(TakeTxRing(1), c.bytes);
  }
  SetParam(67, 0);  // no display port: nothing
  ExCustDisplay("A", "B");
  EXPECT_EQ(TakeTxRing(1), "");
}

TEST_F(SerialDisplay, ExDispStrPadsToItsCount) {
  ExDispStr(1, "AB", 5);
  EXPECT_EQ(TakeTxRing(1), "AB   ");
  ExDispStr(1, "", 3);
  EXPECT_EQ(TakeTxRing(1), "   ");
  ExDispStr(1, nullptr, 2);
  EXPECT_EQ(TakeTxRing(1), "  ");
  ExDispStr(1, "ABCDEF", 4);
  EXPECT_EQ(TakeTxRing(1), "ABCD");
  EXPECT_EQ(ExCust(nullptr), 0);
  EXPECT_EQ(TakeTxRing(1), "");
}

TEST_F(SerialDisplay, TheCharacterCascade) {
  struct Case {
    const char* name;
    u8 page;
    int option1, option2;  // 0: none
    u8 in;
    int out;  // -1: the printer conversion of the character
  } cases[] = {
      {"right-to-left: blanks from 128", 0, 260, 191, 0xC0, ' '},
      {"option 191: unconverted", 117, 191, 0, 0xC0, 0xC0},
      {"tables 107, 118 to ASCII with option 136", 107, 136, 0, 0x8A, 'S'},
      {"... below 128 unchanged", 118, 136, 0, 'a', 'a'},
      {"other tables with option 136: the international set", 117, 136, 0, 0xE9,
       INT_CHAR_TABLE[0xE9 - 160]},
      {"own tables: Western", 0, 447, 0, 0xE9, 0x82},
      {"own tables: Greek", 106, 447, 0, 0xE1, 0xE1},
      {"command set, table 102: Latin-9", 102, 407, 0, 0x80, 0xA4},
      {"... Latin-9 only up to 191", 119, 407, 0, 0xE9, 0xE9},
      {"otherwise the printer conversion", 117, 0, 0, 0xC0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AM_SysOption.load(DefApp + AM_SysOption.offset);  // options 1-512 as in the factory image
    SetParam(58, c.page);
    if (c.option1 != 0) SetOption(c.option1, true);
    if (c.option2 != 0) SetOption(c.option2, true);
    char in[2] = {static_cast<char>(c.in), 0};
    ExDispStr(1, in, 1);
    std::string got = TakeTxRing(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(static_cast<u8>(got[0]), c.out >= 0 ? c.out : ConvertChar(c.in));
  }
}

// One character through glibc iconv: its byte when iconv converts it to one byte, else the
// first character of its transliteration when that is printable ASCII and no blank (a
// transliteration such as " 1/2" spells the character out), or a blank for a blank, else
// "?".
u8 iconv_expected(const char* from, const char* to, u8 c) {
  auto run = [&](const std::string& target) -> std::optional<std::string> {
    iconv_t cd = iconv_open(target.c_str(), from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char in[1] = {static_cast<char>(c)};
    char out[16];
    char* ip = in;
    char* op = out;
    std::size_t il = 1, ol = sizeof out;
    std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || il != 0 || op == out) return std::nullopt;
    return std::string(out, static_cast<std::size_t>(op - out));
  };
  if (auto direct = run(to); direct && direct->size() == 1) return static_cast<u8>((*direct)[0]);
  if (auto t = run(std::string(to) + "//TRANSLIT");
      t && (((*t)[0] > ' ' && (*t)[0] < 127) || *t == " "))
    return static_cast<u8>((*t)[0]);
  return '?';
}

TEST_F(SerialDisplay, DisplayTablesFollowGlibcIconv) {
  const char* saved = std::setlocale(LC_CTYPE, nullptr);
  std::string keep = saved != nullptr ? saved : "C";
  std::setlocale(LC_CTYPE, "C.UTF-8");
  struct Table {
    const u8* table;
    int size;
    const char* from;
    const char* to;
  } tables[] = {
      {CHAR_1250_TO_ASCII, 128, "CP1250", "ASCII"},
      {CHAR_TABLE_1253_LCD, 128, "CP1253", "ISO-8859-7"},
      {CHAR_TABLE_1252_LCD, 128, "CP1252", "CP437"},
      {CHAR_1252_TO_LATIN_9, 64, "CP1252", "ISO-8859-15"},
  };
  for (const Table& t : tables)
    for (int i = 0; i < t.size; ++i)
      ASSERT_EQ(t.table[i], iconv_expected(t.from, t.to, static_cast<u8>(128 + i)))
          << t.from << " to " << t.to << ": " << 128 + i;
  std::setlocale(LC_CTYPE, keep.c_str());
}

TEST_F(SerialDisplay, Commands) {
  struct Case {
    const char* name;
    u8 page;
    bool command_set;
    int option;  // 0: none
    int cmd;
    std::string bytes;
  } cases[] = {
      {"1", 0, true, 0, 1,
       "\x1b"
       "1"},
      {"2", 0, true, 0, 2,
       "\x1b"
       "2"},
      {"any other", 0, true, 0, 7,
       "\x1b"
       "3"},
      {"4: a national set", 5, true, 0, 4, B("\x1bR\x05")},
      {"4: table 102 is the display's table 31", 102, true, 0, 4, "\x1bt\x1f"},
      {"4: another table", 117, true, 0, 4, "\x1bt\x11"},
      {"4: nothing with option 136", 117, true, 136, 4, ""},
      {"4: nothing with table 99", 99, true, 0, 4, ""},
      {"nothing without the command set", 0, false, 0, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetParam(58, c.page);
    SetOption(407, c.command_set);
    SetOption(136, c.option == 136);
    ExCustCmd(c.cmd);
    EXPECT_EQ(TakeTxRing(1), c.bytes);
  }
  SetOption(136, false);
  SetOption(407, true);
  ExCustCmd(5);
  EXPECT_EQ(DispTimer, 1);  // the next update starts the pacing afresh

  // 3: a pause of 510 ms, only while the customer display is selected.
  ClockManual(1700000000, 1);
  PrinterSelection.set(1);
  std::uint64_t before = ClockTickMs();
  ExCustCmd(3);
  EXPECT_LT(ClockTickMs() - before, 50u);
  PrinterSelection.set(2);
  before = ClockTickMs();
  ExCustCmd(3);
  EXPECT_GE(ClockTickMs() - before, 510u);
}

int background_rounds = 0;
void count_rounds(const char* step) {
  if (std::strcmp(step, "CheckSpooler") == 0) ++background_rounds;
}

TEST_F(SerialDisplay, PacedUpdatesWaitTwoHundredMillisecondsServingTheBackground) {
  SetOption(407, true);
  ClockManual(1700000000, 1);  // every reading of the clock moves it by 1 ms
  PollTrace = count_rounds;
  ExCustCmd(9);  // fresh start: the first update does not wait
  std::uint64_t start = ClockTickMs();
  ExCustDisplay("ONE", "");
  EXPECT_LT(ClockTickMs() - start, 50u);
  EXPECT_EQ(background_rounds, 0);
  std::uint64_t first = ClockTickMs();
  ExCustDisplay("TWO", "");
  EXPECT_GE(ClockTickMs() - first, CUST_DISPLAY_PACE_MS - 5u);
  EXPECT_GT(background_rounds, 0);
  // The item line after a weight line (WM_WeightLine 2) does not wait.
  background_rounds = 0;
  WM_WeightLine.set(2);
  std::uint64_t second = ClockTickMs();
  ExCustDisplay("THREE", "");
  EXPECT_LT(ClockTickMs() - second, 50u);
  EXPECT_EQ(background_rounds, 0);
  // With the command set no table command goes out; each update is VT and two lines.
  EXPECT_EQ(TakeTxRing(1),
            "\x1b"
            "3"
            "\x0b" +
                Pad("ONE", 20) + Pad("", 20) + "\x0b" + Pad("TWO", 20) + Pad("", 20) + "\x0b" +
                Pad("THREE", 20) + Pad("", 20));
}

TEST_F(SerialDisplay, OutPutOnTheCustomerDisplay) {
  PrinterSelection.set(2);
  WM_ReceiptOn.set(1);
  WM_Decimals.set(2);
  Bcd q = num("2"), a = num("350");
  OutPut(&q, "COFFEE", &a);
  EXPECT_EQ(TakeTxRing(1), B("\x1bR\x00\x0b") + Pad("2 COFFEE", 20) + Pad("", 16) + "3,50");
  // 16 columns with option 191: two halves of 16.
  SetOption(191, true);
  WM_Decimals.set(2);
  OutPut(&q, "COFFEE", &a);
  EXPECT_EQ(TakeTxRing(1), "\x0b" + Pad("2 COFFEE", 16) + Pad("", 12) + "3,50");
  // Option 489: text and amount on the first line.
  SetOption(191, false);
  SetOption(489, true);
  WM_Decimals.set(2);
  OutPut(&q, "COFFEE", &a);
  EXPECT_EQ(TakeTxRing(1), B("\x1bR\x00\x0b") + Pad("2 COFFEE", 16) + "3,50");
}

TEST_F(SerialDisplay, TheOperatorDisplay) {
  SetParam(118, 11);  // port 1
  ExOperDisplay("A", "B");
  EXPECT_EQ(TakeTxRing(1), "");  // off line: nothing
  SetSimPtyOnLine(pty_, true);
  ExOperDisplay("HELLO", "WORLD");
  EXPECT_EQ(Line(), B("\x1bR\x00\x0b") + Pad("HELLO", 20) + Pad("WORLD", 20));
  ExOperDisplay(nullptr, "WORLD");
  EXPECT_EQ(Line(), B("\x1bR\x00\x0a") + Pad("WORLD", 20));
  SetParam(118, 9);  // below 10: no operator display
  ExOperDisplay("A", "B");
  EXPECT_EQ(Line(), "");
}

}  // namespace
