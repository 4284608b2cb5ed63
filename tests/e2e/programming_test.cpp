// Programming mode in the running register, driven from the PC link's remote keyboard in
// lock P: a parameter changed in program 1 prints on the programming listing, is in
// jpos.jap once the mode is left and is still set after a restart; a program left without a
// change prints and writes nothing; a receipt header line of program 7 prints on the next
// receipt in its style, and "0" empties it; with the on-screen keyboard and message windows
// a program's lines stand in a programming window of their own, which goes with the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/control.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned CLEAR = 1, RECORD = 2, ENTER = 13, TYPE = 19, DUMP = 20, DEPT_1 = 5001,
                   TENDER_1 = 701;
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_P = 255;
constexpr int WAIT_MS = 90000;
constexpr int INVALID_ENTRY = 1, STILL_IN_TRANSACTION = 8;
constexpr u32 HEADER_LINE_1 = 10;                 // AM: 40 characters, NUL, style byte
const char* const PRINTER_DEVICE = "/dev/ttyS2";  // serial port 3

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines without their trailing blanks.
Lines Trimmed(Lines lines) {
  for (std::string& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  return lines;
}

// The register with the soft mode lock (option 221), so that the lock code of the remote
// keyboard stays, and a sale may begin while the drawer is open (option 238); the journal on
// the board's printer.
class ProgrammingMode : public PcRegisterTest {
 protected:
  void SetUp() override {
    register_ = std::make_unique<PcRegister>(root_);
    SetFileOption(root_, OPT_SOFT_MODE_LOCK);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
  }
  std::filesystem::path Jap() const { return root_.sd() / "jpos.jap"; }
  u8 JapByte(u32 offset) const {
    const auto bytes = ReadFileBytes(Jap());
    return offset < bytes.size() ? bytes[offset] : 0xFF;
  }
};

// Opening program 1 and leaving it with "Type" prints nothing; then P9 (the receipt printer
// type) changed to 1 on line 9 prints the listing's header, the program's title and the
// line, "Programming End" when the mode is left, and jpos.jap holds it. After a restart the
// "Dump" key, which needs a receipt printer, lists line 9 with 1. (Every record of the PC
// link saves the memories itself, so that the exit without a change writes no file is
// shown by the unit tests.)
TEST_F(ProgrammingMode, AParameterPrintsAndIsSaved) {
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  std::size_t from = PrintedCount();
  EXPECT_EQ(Keys("1", TYPE), 0) << register_->Log();
  EXPECT_EQ(Keys({TYPE}), 0);

  EXPECT_EQ(Keys("1", TYPE), 0);
  EXPECT_EQ(Keys("9", RECORD), 0);
  EXPECT_EQ(Keys("1", ENTER), 0);
  EXPECT_EQ(Keys({TYPE}), 0);
  ASSERT_TRUE(WaitPrinted(from, "Programming End")) << register_->Log();
  // Checked by eye against a run: the header in double width, the title, the caption of the
  // line with its number and the value at the end of the line.
  const Lines lines = Trimmed(Since(from));
  const Lines want = {"<05>Program Mode        1", "<04>Param",
                      "<04>    Param   9" + std::string(28, ' ') + "1", "<05>Programming End"};
  std::size_t at = 0;
  for (const std::string& l : lines)
    if (at < want.size() && l == want[at]) ++at;
  EXPECT_EQ(at, want.size()) << testing::PrintToString(lines);
  for (const std::string& once : {want.front(), want.back()})
    EXPECT_EQ(std::count(lines.begin(), lines.end(), once), 1)
        << "the exit without a change printed nothing";
  EXPECT_TRUE(WaitFor([&] { return JapByte(ParamAmByte(P_RECEIPT_TYPE)) == 1; }, WAIT_MS));

  Restart();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  from = PrintedCount();
  EXPECT_EQ(Keys("1", TYPE), 0);
  EXPECT_EQ(Keys("9", RECORD), 0);
  EXPECT_EQ(Keys({DUMP}), 0) << "a receipt printer is set";
  EXPECT_TRUE(WaitPrinted(from, "    Param   9" + std::string(28, ' ') + "1"))
      << testing::PrintToString(Since(from));
  EXPECT_EQ(Keys({TYPE}), 0);
}

// Program 7 line 1: "3" and a text store the text with style byte 2 (double height) in
// jpos.jap and the next receipt's header prints it tall on a serial receipt printer; "0"
// empties the line.
TEST_F(ProgrammingMode, AHeaderLineInItsStyle) {
  register_->SetParam(P_RECEIPT_TYPE, 5);
  register_->SetParam(P_RECEIPT_PORT, 3);
  Program printer(root_, "serialprinter", {"--device", PRINTER_DEVICE});
  ASSERT_TRUE(SimReady(SerialPrinterSocket(PRINTER_DEVICE), WAIT_MS)) << printer.Log();
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  std::size_t from = PrintedCount();
  EXPECT_EQ(Keys("7", TYPE), 0);
  EXPECT_EQ(Keys("3Hello", ENTER), 0);
  EXPECT_EQ(Keys({TYPE}), 0);
  ASSERT_TRUE(WaitPrinted(from, "Programming End")) << register_->Log();
  const std::string text = "Hello";
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto am = ReadFileBytes(Jap());
        return am.size() > HEADER_LINE_1 + 41 &&
               std::string(am.begin() + HEADER_LINE_1, am.begin() + HEADER_LINE_1 + 6) ==
                   std::string(text.c_str(), 6) &&
               am[HEADER_LINE_1 + 41] == 2;
      },
      WAIT_MS));

  EXPECT_EQ(Keys({LOCK_CODE_R}), 0);
  EXPECT_EQ(Keys("100", DEPT_1), 0);
  EXPECT_EQ(Keys({TENDER_1}), 0);
  const std::string transcript = SerialPrinterTranscript(PRINTER_DEVICE);
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::string t = ReadText(transcript);
        const auto hello = t.find("Hello");
        const auto line = t.rfind('\n', hello);
        return hello != t.npos &&
               t.substr(line + 1, hello - line - 1).find("tall") != std::string::npos &&
               t.find("SHOP NAME", hello) != t.npos;
      },
      WAIT_MS))
      << ReadText(transcript);

  EXPECT_EQ(Keys({LOCK_CODE_P}), 0);
  from = PrintedCount();
  EXPECT_EQ(Keys("7", TYPE), 0);
  EXPECT_EQ(Keys("0", ENTER), 0);
  EXPECT_EQ(Keys({TYPE}), 0);
  ASSERT_TRUE(WaitPrinted(from, "Programming End"));
  EXPECT_TRUE(WaitFor([&] { return JapByte(HEADER_LINE_1) == 0; }, WAIT_MS));
}

// Program 30 at the keys: record 2 chosen by the multiply key (the cursor on its first line
// after the number), the section of link 1 (line 10) set to 3 and that of link 2 (line 18)
// to 6, each line reached by ENTER without an entry. The PC link's file 1700 then sends the
// report as it was written.
TEST_F(ProgrammingMode, AUserReportWrittenAtTheKeysDownloadsAsWritten) {
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  const std::size_t from = PrintedCount();
  ASSERT_EQ(Keys("30", TYPE), 0) << register_->Log();
  ASSERT_EQ(Keys("2", RECORD), 0);
  const auto down = [&](int lines) {
    for (int i = 0; i < lines; ++i) ASSERT_EQ(Keys({ENTER}), 0);
  };
  down(9);
  EXPECT_EQ(Keys("3", ENTER), 0);
  down(8);
  EXPECT_EQ(Keys("6", ENTER), 0);
  EXPECT_EQ(Keys({TYPE}), 0);
  ASSERT_TRUE(WaitPrinted(from, "Programming End")) << register_->Log();

  std::vector<std::string> records;
  const std::string reply = register_->Request("download 1700");
  for (const std::string& t : PcTexts(reply))
    if (t.rfind("1700;2;", 0) == 0) records.push_back(t);
  ASSERT_GE(records.size(), 3u) << reply;
  EXPECT_EQ(records[0].rfind("1700;2;0;", 0), 0u) << records[0];
  // A link record: options, period, section, ...
  const auto section = [](const std::string& link) {
    std::vector<std::string> fields;
    std::stringstream in(link);
    for (std::string f; std::getline(in, f, ';');) fields.push_back(f);
    return fields.size() > 5 ? fields[5] : std::string();
  };
  EXPECT_EQ(records[1].rfind("1700;2;1;", 0), 0u) << records[1];
  EXPECT_EQ(section(records[1]), "3") << records[1];
  EXPECT_EQ(records[2].rfind("1700;2;2;", 0), 0u) << records[2];
  EXPECT_EQ(section(records[2]), "6") << records[2];
}

// Numbers that open no program, and "Type" in a sale.
TEST_F(ProgrammingMode, RefusedNumbers) {
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  for (const char* n : {"35", "94", "256"}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Keys(n, TYPE), INVALID_ENTRY);
    EXPECT_EQ(Keys({CLEAR}), 0);
  }
  EXPECT_EQ(Keys({LOCK_CODE_R}), 0);
  EXPECT_EQ(Keys("100", DEPT_1), 0);
  EXPECT_EQ(Keys("1", TYPE), STILL_IN_TRANSACTION);
  EXPECT_EQ(Keys({CLEAR}), 0);
  EXPECT_EQ(Keys({TENDER_1}), 0);
}

// With the on-screen keyboard (option 289) and message windows (option 321) a program's
// lines stand in the programming window: a filled box in a double frame with its title rule
// (black on white on model 4), the entry box beside it without the prompt or the program's
// number. Leaving the program draws the register screen again: the same as before it but
// for the entry box, which says "Programming End", and the ticking clock.
TEST_F(ProgrammingMode, TheProgrammingWindowGoesWithItsProgram) {
  constexpr int W = 1024, H = 768;
  constexpr std::uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000;
  SetFileOption(root_, OPT_ON_SCREEN_KEYBOARD);
  SetFileOption(root_, OPT_MESSAGE_WINDOW);
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  const ScreenPoint entry = AreaOrigin(3), buttons = AreaOrigin(4);
  auto entry_shows = [&](const std::vector<std::uint32_t>& s, const std::string& text) {
    return TextAt(s, W, entry.x + 5, entry.y + 10, text, WHITE, 2, 2);
  };
  const ScreenPoint clock{buttons.x + 125, buttons.y + 93};  // 115 x 24, it ticks
  auto in_entry = [&](int x, int y) {
    return x > entry.x && x < entry.x + 487 && y > entry.y && y < entry.y + 89;
  };
  auto in_clock = [&](int x, int y) {
    return x >= clock.x && x < clock.x + 115 && y >= clock.y && y < clock.y + 24;
  };
  // The first pixel outside the entry box and the clock where two screens differ, or -1.
  auto first_change = [&](const std::vector<std::uint32_t>& a,
                          const std::vector<std::uint32_t>& b) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (!in_entry(x, y) && !in_clock(x, y) && a[y * W + x] != b[y * W + x])
          return y * W + x;
    return -1;
  };
  // The screen before the program, once the register has finished drawing the lock change.
  const std::vector<std::uint32_t> before =
      SettledShot(root_, [&](const auto& s) { return entry_shows(s, "-- P --"); }, WAIT_MS);
  ASSERT_FALSE(before.empty());

  ASSERT_EQ(Keys("20", TYPE), 0);
  std::string why;
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto s = FbShot(root_, W, H);
        if (s.empty()) return false;
        why = "frame";
        for (int y = 10; y <= 350; ++y)
          if (s[y * W + 20] != BLACK || (y >= 11 && y <= 349 && s[y * W + 21] != BLACK))
            return false;
        why = "the box right of the lines";  // the text ends at x 615
        for (int y = 12; y <= 348; ++y)
          if (s[y * W + 617] != (y == 43 || y == 44 ? BLACK : WHITE)) return false;
        why = "the entry box beside the window";
        for (int y = entry.y + 2; y < entry.y + 88; ++y)
          for (int x = 620; x < entry.x + 486; ++x)
            if (s[y * W + x] != WHITE) return false;
        return true;
      },
      WAIT_MS))
      << why << register_->Log();

  const std::size_t from = PrintedCount();
  ASSERT_EQ(Keys({TYPE}), 0);
  int changed = -1;
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto s = FbShot(root_, W, H);
        if (s.empty() || !entry_shows(s, "Programming End")) return false;
        changed = first_change(before, s);
        return changed < 0;
      },
      WAIT_MS))
      << "the register screen again; first change at x " << (changed < 0 ? -1 : changed % W)
      << " y " << (changed < 0 ? -1 : changed / W);
  EXPECT_TRUE(Since(from).empty()) << "nothing changed, nothing printed";
}

}  // namespace
