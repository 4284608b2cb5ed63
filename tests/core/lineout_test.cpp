// The line output engine: golden lines per output read where they land (the print
// spooler, the transmit ring of a serial printer, the board's display lines, and the test
// seam for the outputs that cannot be read back yet), the printer bytes of each kind of
// type, the widths and destinations, and the information displays.
#include "app/core/lineout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/defaults.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_jctl.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/held_ports.h"
#include "tests/support/spooler.h"
#include "tests/support/tx_ring.h"

namespace {

using Lines = std::vector<std::string>;

// Bytes written as a literal, NUL bytes included.
template <std::size_t N>
std::string B(const char (&s)[N]) {
  // N counts the NUL that the compiler puts after the literal, so N - 1 leaves that one out and
  // keeps those inside. B("\x1b!\x00") gives 3 bytes; building the string from the bare pointer
  // would stop after 2.
  return std::string(s, N - 1);
}

// A line of w blanks with texts at their columns.
std::string Cols(int w, std::initializer_list<std::pair<int, std::string>> parts) {
  // The line keeps its width w as long as a text ends inside it; a text that runs past the end
  // makes the string longer, and a column beyond w throws. Parts are laid down in order, so a
  // later one covers an earlier one where they overlap.
  std::string s(static_cast<std::size_t>(w), ' ');
  for (const auto& [col, text] : parts) s.replace(static_cast<std::size_t>(col), text.size(), text);
  return s;
}

struct Traced {
  int output;
  std::string l1, l2;  // "<none>" for a null line
  bool operator==(const Traced&) const = default;
};
// A global because record is a plain function with no fixture to reach. Fresh empties it; tests
// that loop without Fresh clear it themselves before the next output.
std::vector<Traced> traced;
void record(int output, const char* l1, const char* l2) {
  traced.push_back({output, l1 != nullptr ? l1 : "<none>", l2 != nullptr ? l2 : "<none>"});
}

// The internal printer counts as present with a width of 42, the board's displays as
// absent; no controller thread runs. A serial printer or display can be put on port 1,
// whose transmit ring then keeps what is sent.
class LineOut : public FactoryMemories {
 protected:
  void SetUp() override {
    // The base set-up comes first, since Fresh then writes its own contents over AM and WM.
    // TearDown goes the other way round and calls the base last.
    FactoryMemories::SetUp();
    JCT_PrintStatus.store(1);
    JCT_run.store(1);
    OutPutTrace = record;
    Fresh();
  }
  // Factory settings, a zeroed WM with the receipt on and 2 money decimals, nothing
  // printed or traced yet.
  void Fresh() {
    // The whole factory image is copied in, so settings made by an earlier case are gone.
    // AmChanged comes after the copy so that it finds the finished image.
    std::memcpy(AM, DefApp, AM_SIZE);
    AmChanged();
    // WM has to be cleared before the two values below are set, or the memset would wipe them.
    // With WM_ReceiptOn at 0 a receipt line is filtered out, and the 2 decimals are what make 350
    // print as 3,50.
    std::memset(WM, 0, WM_SIZE);
    WM_ReceiptOn.set(1);
    WM_Decimals.set(2);
    EmptySpooler();
    // The expected receipt lines are built as Cols(42, ...), or Cols(21, ...) for double width,
    // and depend on this value. Tests that want shorter lines store another width after Fresh.
    JCT_PrintLen.store(42);
    JCT_Display = 0;
    JCT_GR_Columns = 0;
    ResetTxdBuf(1);
    traced.clear();
  }
  void TearDown() override {
    // The hook, the flags, the width and the display bits are globals that outlive the fixture, so
    // they are put back here and do not reach the next test.
    OutPutTrace = nullptr;
    JCT_run.store(0);
    JCT_PrintStatus.store(0);
    JCT_PrintLen.store(0);
    JCT_Display = 0;
    EmptySpooler();
    ports_.Release();
    FactoryMemories::TearDown();
  }
  // Port 1 on a line that is off line, so that its ring keeps the bytes.
  void OpenPort1() {
    // A failure here leaves OpenPort1 but not the test that called it, which goes on with its next
    // statement.
    ASSERT_NO_FATAL_FAILURE(ports_.Hold(1, HeldPorts::KEEP_SETTING, false));
  }
  // The parameter after a type holds its port, and port 0 is the internal printer. The receipt is
  // at 9, the journal at 13, the slip at 17, and the kitchen printers start at 21 in steps of 4.
  static void Printer(int type_param, u8 type, u8 port) {
    SetParam(type_param, type);
    SetParam(type_param + 1, port);
  }
  HeldPorts ports_;
};

// The currency symbol of the home currency (P60-P62, which OutPut puts back after a line).
void set_symbol(const char* symbol) {
  // Three places are written whatever the length: "$" gives '$', 0, 0, so letters of a longer
  // symbol set before do not stay behind. The value goes both to the parameters and to the working
  // copy, so it is the same before and after OutPut restores it.
  for (int i = 0; i < 3; ++i) {
    const u8 c = static_cast<u8>(i < static_cast<int>(std::strlen(symbol)) ? symbol[i] : 0);
    SetParam(60 + i, c);
    WM_CurrencyFmt[static_cast<std::size_t>(i)] = c;
  }
}

// Calls OutPut with texts for the numbers ("" = none).
void Out(const char* qty, const char* text, const char* amt) {
  // num gets "0" in place of an empty text, but OutPut then receives a null pointer, so the zero
  // is not printed. Passing "0" is different: that is a number which is present and has the value
  // 0.
  Bcd q = num(qty[0] != 0 ? qty : "0"), a = num(amt[0] != 0 ? amt : "0");
  OutPut(qty[0] != 0 ? &q : nullptr, text, amt[0] != 0 ? &a : nullptr);
}

// Long enough to test the edge of the text room on 42 columns. Text starts in column 4 and 3,50 in
// column 38: 33 characters end in column 36 and leave a blank at 37, while 34 would touch the
// amount and send it to a second line.
const std::string kLong36 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The quantity is right-aligned in columns 0 to 2, the text starts at 4 and the amount ends at 41.
// "-2" therefore starts at 1, and a quantity of five characters pushes the text to column 6. A tax
// or discount mark takes column 41 and moves the amount to the left.
TEST_F(LineOut, ReceiptLinesOnA42ColumnPrinter) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    // Kept apart from the receipt's selection bit 32, which the loop adds. 0x100 is double width
    // and also decides which style byte is expected in front.
    u16 style;  // style bits of PrinterSelection
    const char* qty;
    std::string text;
    const char* amt;
    Lines lines;  // after the style byte of the internal printer (4, or 5 double width)
  } cases[] = {
      {"quantity, text and amount",
       [] {},
       0,
       "2",
       "COFFEE",
       "350",
       {Cols(42, {{2, "2"}, {4, "COFFEE"}, {38, "3,50"}})}},
      {"a star for a taxed item",
       [] {
         // The star needs the option, a lock position that takes item marks, an item code and a
         // tax. It takes one column, so 3,50 moves from 38 to 37.
         SetOption(245, true);
         LockPosition.set(LOCK_R);
         WM_ScratchCode.set(5001);
         WM_DeptTax.set(1);
       },
       0,
       "2",
       "COFFEE",
       "350",
       {Cols(42, {{2, "2"}, {4, "COFFEE"}, {37, "3,50"}, {41, "*"}})}},
      {"no star for an untaxed item",
       [] {
         // Without a tax the amount still stands at 37: the mark's column stays reserved and is
         // left blank, so amounts of taxed and untaxed items line up.
         SetOption(245, true);
         LockPosition.set(LOCK_R);
         WM_ScratchCode.set(5001);
       },
       0,
       "2",
       "COFFEE",
       "350",
       {Cols(42, {{2, "2"}, {4, "COFFEE"}, {37, "3,50"}})}},
      {"the tax letter in lock R",
       [] {
         // A tax letter takes two columns, a blank and the letter, so the amount ends at 39 and
         // starts at 36. Tax bits of 2 have the second bit alone set, which gives "B".
         SetOption(231, true);
         LockPosition.set(LOCK_R);
         WM_ScratchCode.set(10005);
         WM_DeptTax.set(2);
       },
       0,
       "2",
       "COFFEE",
       "350",
       {Cols(42, {{2, "2"}, {4, "COFFEE"}, {36, "3,50"}, {41, "B"}})}},
      {"no mark for a subtotal line",
       [] {
         // Option, lock, code and tax are those of the star case; the key code alone takes the
         // mark away, and with it the reserved column, so the amount is back at 38.
         SetOption(245, true);
         LockPosition.set(LOCK_R);
         WM_ScratchCode.set(5001);
         WM_DeptTax.set(1);
         KeyCode.set(28);
       },
       0,
       "",
       "SUBTOTAL",
       "350",
       {Cols(42, {{4, "SUBTOTAL"}, {38, "3,50"}})}},
      {"the discount mark",
       [] {
         // The mark is printed like a tax letter: "N" in column 41 with a blank before it, and the
         // amount from 36 to 39.
         SetOption(385, true);
         WM_ScratchFlags.set(0x10);
       },
       0,
       "1",
       "TEA",
       "120",
       {Cols(42, {{2, "1"}, {4, "TEA"}, {36, "1,20"}, {41, "N"}})}},
      {"a quantity of five characters",
       [] {},
       0,
       "12.50",
       "COFFEE",
       "350",
       {Cols(42, {{0, "12.50"}, {6, "COFFEE"}, {38, "3,50"}})}},
      {"a text with an amount alone",
       [] {},
       0,
       "",
       "TOTAL",
       "1234567",
       {Cols(42, {{4, "TOTAL"}, {33, "12.345,67"}})}},
      {"decimal point and grouping with option 2",
       [] { SetOption(2, true); },
       0,
       "",
       "TOTAL",
       "1234567",
       {Cols(42, {{4, "TOTAL"}, {33, "12,345.67"}})}},
      {"a correction turns the sign of amount and quantity",
       [] { WM_ActiveCorr.set(1); },
       0,
       "2",
       "COFFEE",
       "350",
       {Cols(42, {{1, "-2"}, {4, "COFFEE"}, {37, "-3,50"}})}},
      {"a quantity alone ends the line",
       [] {},
       0,
       "3",
       "ITEMS",
       "",
       {Cols(42, {{4, "ITEMS"}, {41, "3"}})}},
      {"a text alone", [] {}, 0, "", "HELLO", "", {Cols(42, {{0, "HELLO"}})}},
      {"double width: 21 columns, no quantity column",
       [] {},
       0x100,
       "",
       "TOTAL",
       "350",
       {Cols(21, {{0, "TOTAL"}, {17, "3,50"}})}},
      {"the amount goes on a line of its own",
       [] {},
       0,
       "2",
       kLong36,
       "350",
       {Cols(42, {{2, "2"}, {4, kLong36}}), Cols(42, {{38, "3,50"}})}},
      {"a text that just fits keeps its last character",
       [] {},
       0,
       "2",
       kLong36.substr(0, 33),
       "350",
       {Cols(42, {{2, "2"}, {4, kLong36.substr(0, 33)}, {38, "3,50"}})}},
      {"a currency symbol is counted: the text keeps its last character",
       [] { set_symbol("$"); },
       0,
       "2",
       kLong36.substr(0, 33),
       "350",
       {Cols(42, {{2, "2"}, {4, kLong36.substr(0, 33)}}), Cols(42, {{37, "$3,50"}})}},
      {"a three-letter symbol that fits",
       [] { set_symbol("EUR"); },
       0,
       "2",
       kLong36.substr(0, 29),
       "350",
       {Cols(42, {{2, "2"}, {4, kLong36.substr(0, 29)}, {35, "EUR3,50"}})}},
      {"a text one longer goes before the amount's line",
       [] {},
       0,
       "2",
       kLong36.substr(0, 34),
       "350",
       {Cols(42, {{2, "2"}, {4, kLong36.substr(0, 34)}}), Cols(42, {{38, "3,50"}})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters: Fresh overwrites all settings, so the printer and then the case's own
    // setup have to come after it.
    Fresh();
    Printer(9, 1, 0);  // receipt on the internal printer
    c.setup();
    PrinterSelection.set(static_cast<u16>(32 | c.style));
    Out(c.qty, c.text.c_str(), c.amt);
    Lines want;
    for (const std::string& l : c.lines) want.push_back(((c.style & 0x100) ? "\x05" : "\x04") + l);
    EXPECT_EQ(SpooledLines(), want);
    // PrintersStarted holds the printer without the style bits: a selection of 32 | 0x100 also
    // reads back as 32.
    EXPECT_EQ(PrintersStarted.get(), 32);
  }
}

TEST_F(LineOut, NarrowPrintersNeverGetANegativeTextRoom) {
  // 19 columns, double width: 9. A quantity of 11 characters leaves no room for text.
  Printer(9, 8, 0);
  PrinterSelection.set(32 | 0x100);
  OpenPort1();
  // Moves the receipt set up above from the internal printer to port 1, whose ring keeps the
  // bytes.
  SetParam(10, 1);
  // With set 0 a line would open with ESC R 0, as the printer type test below shows, and the
  // compared bytes would differ.
  SetParam(58, 99);  // no code-page command
  Out("1234567.891", "LONG NAME", "350");
  std::string got = TakeTxRing(1);
  // Two lines (the first with the text room of 0, the second with the amount), each
  // exactly 9 characters.
  EXPECT_EQ(got, std::string("\x1b!\x20\x1bU\x01") + Cols(9, {}) + "\r\n" +
                     std::string("\x1b!\x20\x1bU\x01") + Cols(9, {{5, "3,50"}}) + "\r\n");
}

// An amount wider than its line is never cut: a double-width line is printed in single
// width; an amount wider than even that goes out as a raw line, whole.
TEST_F(LineOut, AnAmountWiderThanItsLineIsNeverCut) {
  // The single-width prefix contains a NUL, so its length of 6 is given; without it the string
  // would end after "\x1b!".
  const std::string double_width = "\x1b!\x20\x1bU\x01",
                    single = std::string("\x1b!\0\x1bU\x01", 6);
  // The line holds 9 characters in double width and 19 in single. 1.234,56 has 8 and fits;
  // 123.456,78 has 10 and needs single width; 12.345.678.901.234,56 has 21 and is too wide for
  // both.
  struct Case {
    const char* name;
    u16 style;
    const char* text;
    const char* amt;
    std::string bytes;
  } cases[] = {
      {"fits in double width", 0x100, nullptr, "123456",
       double_width + Cols(9, {{1, "1.234,56"}}) + "\r\n"},
      {"too wide for double width", 0x100, "TOTAL", "12345678",
       single + Cols(19, {{0, "TOTAL"}, {9, "123.456,78"}}) + "\r\n"},
      {"too wide for the printer", 0, "TOTAL", "1234567890123456",
       single + Cols(21, {{0, "TOTAL"}}) + "\r\n" + single + "12.345.678.901.234,56\r\n"},
  };
  OpenPort1();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Printer(9, 8, 1);  // a receipt of 19 columns on port 1
    SetParam(58, 99);  // no code-page command
    PrinterSelection.set(static_cast<u16>(32 | c.style));
    Bcd a = num(c.amt);
    OutPut(nullptr, c.text, &a);
    EXPECT_EQ(TakeTxRing(1), c.bytes);
  }
}

TEST_F(LineOut, ReceiptAndJournal) {
  struct Case {
    const char* name;
    u8 receipt_type, receipt_port, journal_type, journal_port;
    int option;  // 0 none
    // The receipt is bit 32 and the journal bit 16, so 48 selects both.
    u16 selection;
    // What the internal printer got. In the case with two printers the journal's copy goes to port
    // 1 and is not compared here.
    Lines lines;
  } cases[] = {
      // Type 9 opens a line with 31 on PrintDest 11, 4 on the receipt and 6 on the journal.
      {"one printer: printed once",
       9,
       0,
       9,
       0,
       0,
       48,
       {"\x1f"
        "HELLO"}},
      {"two printers: printed on each",
       9,
       0,
       9,
       1,
       0,
       48,
       {"\x04"
        "HELLO"}},
      {"journal alone",
       9,
       0,
       9,
       0,
       0,
       16,
       {"\x06"
        "HELLO"}},
      {"option 222: the journal prints only with the receipt", 1, 0, 9, 0, 222, 16, {}},
      {"option 222, own journal printer: no journal line",
       1,
       0,
       9,
       0,
       222,
       48,
       {"\x04"
        "HELLO"}},
      {"option 230 adds the journal to a shared receipt",
       9,
       0,
       9,
       0,
       230,
       32,
       {"\x1f"
        "HELLO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // Five columns are exactly filled by HELLO, so the expected lines need no padding.
    JCT_PrintLen.store(5);
    Printer(9, c.receipt_type, c.receipt_port);
    Printer(13, c.journal_type, c.journal_port);
    if (c.option != 0) SetOption(c.option, true);
    PrinterSelection.set(c.selection);
    OutPutStr("HELLO");
    EXPECT_EQ(SpooledLines(), c.lines);
  }
}

TEST_F(LineOut, TheFiltersOfTheSelection) {
  // The receipt has type 1 and the journal type 9 on the same port, so the first byte of a spooled
  // line tells them apart: 4 is the receipt, 6 the journal.
  Printer(9, 1, 0);
  Printer(13, 9, 0);
  JCT_PrintLen.store(2);
  struct Case {
    const char* name;
    std::function<void()> setup;
    u16 selection;
    Lines lines;
    // The selection bits left after the filters. With the slip on the receipt's port this is 96,
    // both printers, although one line is printed.
    u16 started;
  } cases[] = {
      {"nothing selected", [] {}, 0, {}, 0},
      {"the receipt switched off",
       [] { WM_ReceiptOn.set(0); },
       48,
       {"\x06"
        "AB"},
       16},
      {"a print job mask",
       [] { WM_PrintJob.set(16); },
       48,
       {"\x06"
        "AB"},
       16},
      {"the guest-check state's printers",
       [] {
         // In this state the flags act as a mask: 48 & 32 leaves the receipt. The flags are not
         // put back after the case; they have no effect once WM_BalState is 0 again, as the slip
         // case with 96 shows.
         WM_BalState.set(2);
         WM_TransFlags.set(32);
       },
       48,
       {"\x04"
        "AB"},
       32},
      {"option 208 without the journal check", [] { SetOption(208, true); }, 16, {}, 0},
      {"no slip without a slip page", [] { Printer(17, 1, 0); }, 64, {}, 0},
      {"a slip on the receipt's port takes the receipt's place",
       [] {
         Printer(17, 1, 0);
         WM_SlipPage.set(1);
       },
       96,
       {"\x04"
        "AB"},
       96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    PrinterSelection.set(c.selection);
    OutPutStr("AB");
    EXPECT_EQ(SpooledLines(), c.lines);
    EXPECT_EQ(PrintersStarted.get(), c.started);
    // These cases share one set-up without Fresh, so what a case changes is put back here. A new
    // case that touches another setting needs its own line.
    PrintersStarted.set(0);
    WM_ReceiptOn.set(1);
    WM_PrintJob.set(0);
    WM_BalState.set(0);
    WM_SlipPage.set(0);
    SetOption(208, false);
    SetParam(17, 0);
  }
}

TEST_F(LineOut, SlipLinesKeepTheirPlaceAndCountThePage) {
  Printer(17, 1, 0);
  // Without a slip page the selection bit 64 prints nothing.
  WM_SlipPage.set(1);
  PrinterSelection.set(64);
  // On the receipt this text would push the amount to a second line. A slip keeps one line: of the
  // 36 characters 33 remain, then a blank at column 37 and the amount from 38.
  Out("2", kLong36.c_str(), "350");  // the amount overwrites the end of the text
  Out("", "TOTAL", "350");
  EXPECT_EQ(SpooledLines(),
            (Lines{"\x04" + Cols(42, {{2, "2"}, {4, kLong36.substr(0, 33)}, {38, "3,50"}}),
                   "\x04" + Cols(42, {{4, "TOTAL"}, {38, "3,50"}})}));
  EXPECT_EQ(WM_SlipLines.get(), 2);
  // The count goes on from 2, and one line of double height brings it to 4.
  PrinterSelection.set(64 | 0x200);  // double height counts two lines
  OutPutStr("X");
  EXPECT_EQ(WM_SlipLines.get(), 4);
}

TEST_F(LineOut, TheOperatorDisplay) {
  struct Case {
    const char* name;
    u8 weight_line;
    const char* qty;
    std::string text;
    const char* amt;
    // The display has two lines of 30 characters. A quantity puts the text on the first and "3x"
    // with the amount on the second; a text of 45 characters alone is split into 30 and 15.
    Traced shown;
  } cases[] = {
      {"quantity form", 0, "3", "TEA", "120", {1, "TEA", Cols(30, {{0, "3x"}, {26, "1,20"}})}},
      {"a long text alone",
       0,
       "",
       kLong36 + "ABCDEFGHI",
       "",
       {1, kLong36.substr(0, 30), kLong36.substr(30) + "ABCDEFGHI"}},
      {"a short text alone", 0, "", "HELLO", "", {1, "HELLO", ""}},
      {"the weight line on the first line",
       1,
       "",
       "1.250 kg",
       "500",
       {1, Cols(30, {{0, "1.250 kg"}, {26, "5,00"}}), "<none>"}},
      {"the item line on the second line",
       2,
       "1",
       "CHEESE",
       "500",
       {1, "<none>", Cols(30, {{0, "CHEESE"}, {26, "5,00"}})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    traced.clear();
    WM_WeightLine.set(c.weight_line);
    PrinterSelection.set(1);
    Out(c.qty, c.text.c_str(), c.amt);
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0], c.shown);
    EXPECT_EQ(WM_WeightLine.get(), 0);  // every line ends the weight form
  }
  // The unit price between quantity and amount (option 299, during a sale).
  traced.clear();
  SetOption(299, true);
  // The price comes from WM_ItemPriceBcd, not from dividing the amount, and is written straight
  // after "3x" in column 3.
  WM_UnitPriceShown.set(3);
  WM_TransState.set(1);
  StoreBcd(WM_ItemPriceBcd, num("150"));
  PrinterSelection.set(1);
  Out("3", "TEA", "450");
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].l2, Cols(30, {{0, "3x"}, {3, "1,50"}, {26, "4,50"}}));
}

// The window shows one line of 35 characters. The width of the number follows the PLU count, so 7
// is 007 with 150 PLUs and 07 with 99. A code length of 2 bytes shows 4 digits of WM_PluCode
// instead, and the text starts one column after the number.
TEST_F(LineOut, TheScreenTextWindowShowsThePluNumberInFront) {
  struct Case {
    const char* name;
    u32 plu_count;
    u8 code_len;
    Traced shown;
  } cases[] = {
      {"150 PLUs: three digits",
       150,
       0,
       {4, Cols(35, {{0, "1"}, {3, "007"}, {7, "SOUP"}, {31, "2,50"}}), "<none>"}},
      {"99 PLUs: two digits",
       99,
       0,
       {4, Cols(35, {{0, "1"}, {3, "07"}, {6, "SOUP"}, {31, "2,50"}}), "<none>"}},
      {"scanned codes of 2 bytes",
       150,
       2,
       {4, Cols(35, {{0, "1"}, {3, "4011"}, {8, "SOUP"}, {31, "2,50"}}), "<none>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    traced.clear();
    SetOption(418, true);
    LockPosition.set(LOCK_R);
    WM_ScratchCode.set(10007);
    WM_PluNo.set(7);
    AM_PluCount.set(c.plu_count);
    AM_PluCodeLen.set(c.code_len);
    StoreBcd(WM_PluCode, num("4011"));
    PrinterSelection.set(4);
    Out("1", "SOUP", "250");
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0], c.shown);
  }
  // Outside lock R and M the code column is not shown.
  traced.clear();
  // The other settings are still those of the last case, so the lock alone makes the number
  // disappear and the text move back to column 3.
  LockPosition.set(LOCK_X);
  Out("1", "SOUP", "250");
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].l1, Cols(35, {{0, "1"}, {3, "SOUP"}, {31, "2,50"}}));
}

TEST_F(LineOut, TheElectronicJournalTakesLinesOfItsRecordSize) {
  PrinterSelection.set(8);
  OutPutStr("NO JOURNAL");  // the factory image has no journal slots
  EXPECT_TRUE(traced.empty());
  // Both the slots and a record size are needed before a line is stored. At 17 columns the
  // quantity has column 0, the text starts at 2 and the amount takes 13 to 16.
  AM_EJournalSlots.set(1000);
  AM_EJournalRecSize.set(17);
  Out("2", "COFFEE", "350");
  Out("", "TOTAL", "350");
  ASSERT_EQ(traced.size(), 2u);
  EXPECT_EQ(traced[0].l1, Cols(17, {{0, "2"}, {2, "COFFEE"}, {13, "3,50"}}));
  EXPECT_EQ(traced[1].l1, Cols(17, {{2, "TOTAL"}, {13, "3,50"}}));
  // The record size is the descriptor's u16: 300 is not 44 (its low byte); the line stops
  // at the longest output line.
  AM_EJournalRecSize.set(300);
  EXPECT_EQ(GetPrintLength(18, 0), OUT_LINE_MAX);
  traced.clear();
  OutPutStr("X");
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].l1.size(), static_cast<std::size_t>(OUT_LINE_MAX));
  // A record size of 0 stores nothing, whatever the option byte behind it holds.
  AM_EJournalRecSize.set(0);
  AM_EJournalOptions.set(0x02);
  traced.clear();
  OutPutStr("X");
  EXPECT_TRUE(traced.empty());
  // A binary journal takes no text lines outside reports.
  AM_EJournalRecSize.set(17);
  AM_EJournalOptions.set(0x01);
  OutPutStr("X");
  EXPECT_TRUE(traced.empty());
  // In report mode the binary journal takes the text line, and at 40 columns instead of the record
  // size of 17.
  WM_ReportMode.set(1);
  OutPutStr("REPORT");
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].l1, Cols(40, {{0, "REPORT"}}));
}

TEST_F(LineOut, TheBoardsCustomerAndGraphicDisplays) {
  // The characters start at index 1, so element 0 is skipped, and reading ends at a 0 or at
  // JCT_LINE_SIZE. The elements are atomics and are loaded one at a time. The second graphic line
  // starts JCT_LINE_SIZE elements after the first.
  auto line = [](const std::atomic<u8>* l) {
    std::string s;
    for (int i = 1; i < JCT_LINE_SIZE && l[i].load() != 0; ++i) s += static_cast<char>(l[i].load());
    return s;
  };
  JCT_Display = 0x30;  // a VFD and a graphic display of 20 columns
  JCT_GR_Columns = 20;
  PrinterSelection.set(2);
  // The same call is laid out for two displays. The VFD has 11 columns and leaves the quantity
  // out; the graphic display puts quantity and text on one line and the amount at the end of the
  // next.
  Out("2", "COFFEE", "350");
  EXPECT_EQ(line(VFD_line1), Cols(11, {{0, "COFFEE"}, {7, "3,50"}}));
  EXPECT_EQ(line(GR_Lines), Cols(20, {{0, "2"}, {2, "COFFEE"}}));
  EXPECT_EQ(line(GR_Lines + JCT_LINE_SIZE), Cols(20, {{16, "3,50"}}));
  // Option 88: no text on the VFD, the whole quantity in front.
  SetOption(88, true);
  Out("2", "COFFEE", "350");
  EXPECT_EQ(line(VFD_line1), Cols(11, {{0, "2"}, {7, "3,50"}}));
  // Disp2Line on the VFD: the first line only, 11 characters, the number at its end.
  SetOption(88, false);
  Bcd change = num("1250");
  // The number is written over the end of the caption with a blank in front, 6 characters from
  // column 5 to 10, so a long caption does not run into it.
  DispInfoLine(14, change, &change);
  EXPECT_EQ(line(VFD_line1),
            Cols(11, {{0, std::string(TmCaption(14).substr(0, 11))}, {5, " 12,50"}}));
  EXPECT_EQ(WM_CustDispFlags.get() & 1, 1);
}

TEST_F(LineOut, PrintLineBytesByPrinterType) {
  OpenPort1();
  struct Case {
    const char* name;
    u8 type;
    // 0 is the receipt, 1 the journal, 2 the slip, 3 the first kitchen printer, and 11 receipt and
    // journal together.
    int dest;
    // Bits that add up: 1 is double width, 2 double height, 4 condensed. For ESC ! they become
    // 0x20, 0x10 and 0x01, so style 3 is sent as 0x30.
    int style;
    std::function<void()> setup;
    std::string text;
    // Some literals are split because a hex escape takes every hex digit that follows: "\x1b" and
    // "a2" in one piece would be read as a single escape.
    std::string bytes;
  } cases[] = {
      {"ESC/POS, national set 0", 3, 0, 0, [] {}, "AB",
       B("\x1bR\x00\x1b!\x00"
         "AB\r\n")},
      {"ESC/POS, code table 117 converts", 3, 0, 1, [] { SetParam(58, 117); }, "\xC0\xE0",
       "\x1bt\x11\x1b!\x20\x80\xA0\r\n"},
      {"no code-page command with table 99, condensed", 3, 0, 4, [] { SetParam(58, 99); }, "A",
       "\x1b!\x01"
       "A\r\n"},
      {"type 8: right-aligned, unidirectional", 8, 0, 2, [] { SetOption(283, true); }, "A",
       B("\x1b"
         "a2\x1bR\x00\x1b!\x10\x1bU\x01"
         "A\r\n")},
      {"type 11 on receipt and journal, option 75 drops double height", 11, 11, 3,
       [] { SetOption(75, true); }, "A",
       B("\x1bR\x00\x1b!\x20\x1b"
         "c0\x03\x1bz1A\r\n")},
      {"type 11 on a kitchen printer keeps double height", 11, 3, 2,
       [] {
         // The loop puts the case's type on the receipt or the slip, so the kitchen printer's type
         // and port are set here.
         SetOption(75, true);
         SetParam(21, 11);
         SetParam(22, 1);
       },
       "A",
       B("\x1bR\x00\x1b!\x10\x1b"
         "c0\x02"
         "A\r\n")},
      {"double-byte characters", 3, 0, 3, [] { SetOption(229, true); }, "\xB0",
       B("\x1bR\x00\x1b!\x30\x1c!\x0c\xB0\r\n")},
      {"label printer tags", 20, 0, 5, [] { SetParam(148, 100); }, "A", "<HW1,2><F8>A\r\n"},
      {"type 25 adds right-to-left", 25, 0, 2, [] { SetParam(148, 100); }, "A",
       "<HW2,1><F13><RL>A\r\n"},
      {"type 21 takes no styles", 21, 0, 1, [] {}, "ABC", "ABC\r\n"},
      {"cut at the width", 15, 0, 0, [] {}, std::string(30, 'x'),
       B("\x1bR\x00\x1b!\x00\x1b"
         "c0\x02") +
           std::string(24, 'x') + "\r\n"},
      {"style 255: the whole text in the normal style", 15, 0, STYLE_RAW, [] {},
       std::string(30, 'x'),
       B("\x1bR\x00\x1b!\x00\x1b"
         "c0\x02") +
           std::string(30, 'x') + "\r\n"},
      {"a slip of type 27 prints at the width of type 255", 27, 2, 0, [] {}, std::string(70, 'x'),
       B("\x1bR\x00\x1b!\x00") + std::string(66, 'x') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings that a case may have changed go back first; the case's setup runs after this and
    // after Printer, so its values win.
    SetParam(58, 0);
    SetOption(75, false);
    SetOption(229, false);
    SetOption(283, false);
    Printer(c.dest == 2 ? 17 : 9, c.type, 1);
    c.setup();
    PrintLine(c.dest, c.style, c.text.c_str());
    EXPECT_EQ(TakeTxRing(1), c.bytes);
  }
  // The slip's left margin.
  PrintMargin(1, 3);
  EXPECT_EQ(TakeTxRing(1), B("\x1b!\x00") + "   ");
  // A margin of 0 sends nothing, not even the style command that comes before the three blanks
  // above.
  PrintMargin(1, 0);
  EXPECT_EQ(TakeTxRing(1), "");
}

TEST_F(LineOut, PrintLineBytesOfTheInternalPrinter) {
  struct Case {
    const char* name;
    u8 type;
    int dest;
    int style;
    int option;
    Lines lines;
  } cases[] = {
      {"type 1",
       1,
       0,
       0,
       0,
       {"\x04"
        "AB"}},
      {"type 1 double width",
       1,
       0,
       1,
       0,
       {"\x05"
        "AB"}},
      {"type 9 on receipt and journal",
       9,
       11,
       1,
       0,
       {"\x03"
        "AB"}},
      {"type 9 on the journal",
       9,
       1,
       0,
       0,
       {"\x06"
        "AB"}},
      {"type 2", 2, 0, 3, 0, {"\x1f\x0e\x1bw1AB"}},
      {"type 7 ignores double width", 7, 1, 3, 0, {"\x06\x14\x1bw1AB"}},
      {"a leading blank with option 414", 1, 0, 0, 414, {"\x04 AB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Receipt and journal get the same type and port, so a case for destination 0, 1 or 11 finds
    // the printer it describes.
    Printer(9, c.type, 0);
    Printer(13, c.type, 0);
    SetOption(414, c.option == 414);
    PrintLine(c.dest, c.style, "AB");
    EXPECT_EQ(SpooledLines(), c.lines);
  }
  SetOption(414, false);
  SetParam(58, 117);  // a code table: the internal printer still takes the bytes unchanged
  Printer(9, 1, 0);
  PrintLine(0, 0, "\xC0");
  EXPECT_EQ(SpooledLines(), Lines{"\x04\xC0"});
}

TEST_F(LineOut, WidthsAndDestinations) {
  // Double width halves the columns of the style it is combined with: type 1 goes from 42 to 21,
  // and type 3 condensed from 56 to 28.
  struct Width {
    int type, style, width;
  } widths[] = {
      {1, 0, 42}, {1, 1, 21},  {7, 1, 42},  {3, 0, 42},   {3, 4, 56},   {3, 5, 28},
      {3, 8, 56}, {12, 4, 48}, {21, 5, 40}, {255, 0, 66}, {255, 4, 80}, {0, 0, 0},
      {29, 0, 0}, {23, 0, 48}, {23, 4, 72}, {24, 0, 36},  {26, 0, 0},
  };
  for (const Width& w : widths)
    EXPECT_EQ(GetPrintLength(w.type, w.style), w.width) << w.type << " " << w.style;
  SetOption(405, true);
  SetOption(414, true);
  // The two options together take two columns: 42 becomes 40, and type 2's 36 becomes 34 below.
  // Type 1 has 0 columns to take them from and stays at 0.
  EXPECT_EQ(GetPrintLength(1, 0), 40);
  JCT_PrintLen.store(0);
  EXPECT_EQ(GetPrintLength(2, 0), 34);  // 36 when the printer reports nothing
  EXPECT_EQ(GetPrintLength(1, 0), 0);   // never below 0
  SetParam(168, 4);
  EXPECT_EQ(GetPrintLength(23, 0), 36);  // 576 / 16
  EXPECT_EQ(GetPrintLength(23, 8), 48);  // 576 / 12
  SetParam(185, 200);
  EXPECT_EQ(GetPrintLength(26, 0), 80);

  Printer(9, 5, 1);
  Printer(13, 9, 0);
  Printer(17, 19, 2);
  Printer(21 + 4 * 7, 3, 4);  // kitchen printer 8
  // The type is in the high byte and the port in the low byte: type 5 on port 1 is 5 * 256 + 1 =
  // 1281.
  EXPECT_EQ(GetPrintInfo(0), 5 * 256 + 1);
  EXPECT_EQ(GetPrintInfo(11), 5 * 256 + 1);
  EXPECT_EQ(GetPrintInfo(1), 9 * 256);
  EXPECT_EQ(GetPrintInfo(2), 5 * 256 + 2);  // a slip of type 19 counts as type 5
  // Kitchen printer n is destination n + 2, so printer 8 is destination 10, and its type is at
  // parameter 21 + 4 * 7 = 49.
  EXPECT_EQ(GetPrintInfo(10), 3 * 256 + 4);
  EXPECT_EQ(GetPrintInfo(12), 0);
  EXPECT_EQ(GetPrintInfo(16), 0);
  Printer(125, 5, 3);
  // Destination 13 reports type 5 as 22, while type 3 below comes back unchanged.
  EXPECT_EQ(GetPrintInfo(13), 22 * 256 + 3);
  Printer(125, 3, 3);
  EXPECT_EQ(GetPrintInfo(13), 3 * 256 + 3);
  Printer(125, 0, 3);
  // A result up to 255 has a type of 0 in the high byte, whatever port is left in the low one.
  EXPECT_LE(GetPrintInfo(13), 255);  // no type is no printer, not type 17
}

TEST_F(LineOut, Percentages) {
  struct Case {
    const char* rate;
    const char* text;
    const char* shown;
  } cases[] = {
      {"0.075", nullptr, "7.5%"},     {"0.5", nullptr, "50%"},  {"0.1000", "VAT", "10% VAT"},
      {"0.16", nullptr, "16%"},       {"19", nullptr, "1900%"}, {"-0.025", nullptr, "-2.5%"},
      {"0.00125", nullptr, "0.125%"}, {"0", nullptr, "0%"},
  };
  for (const Case& c : cases) {
    char buf[64];
    // Filled without a NUL, so the comparison also shows that the function ends its text itself.
    std::memset(buf, 'x', sizeof buf);
    // The rate is a fraction: 0.075 is shown as 7.5%, and zeros at the end are dropped, so 0.1000
    // gives 10%. The returned address is that of the closing NUL, where a caller can go on
    // writing.
    char* end = GetPercentageStr(buf, num(c.rate), c.text);
    EXPECT_STREQ(buf, c.shown) << c.rate;
    EXPECT_EQ(end, buf + std::strlen(c.shown));
  }
}

TEST_F(LineOut, InformationPairsOnTheOperatorDisplay) {
  PrinterSelection.set(1);
  Bcd total = num("1999"), given = num("2000");
  // The two numbers are formatted differently: the first is shown as it stands, 1999, while the
  // second gets the money decimals, 20,00. Without a second number the lower line shows an error
  // text instead of a caption.
  DispInfoLine(5, total, &given);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].l1, Cols(30, {{0, std::string(TmCaption(5))}, {26, "1999"}}));
  EXPECT_EQ(traced[0].l2, Cols(30, {{0, std::string(TmCaption(40))}, {25, "20,00"}}));
  traced.clear();
  DispInfoLine(5, total, nullptr);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].l2, Cols(30, {{0, std::string(TmError(38))}}));
  EXPECT_EQ(WM_CustDispFlags.get(), 0);  // no customer display was selected
}

}  // namespace
