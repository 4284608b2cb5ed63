// Drawers and currencies in the running register: drawer keys typed on the serial keyboard
// open the board's drawers, print no-sale tickets and post the drawer totals to jpos.d00,
// kick a drawer through a serial receipt printer; a currency key shows the amount due
// converted on the customer display or, keyed before it, converts that amount; keys from
// the PC link answer with the errors they leave.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/board_client.h"
#include "sim/lib/control.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u16 CLEAR = 1, DEPT_1 = 5001, DRAWER_1 = 801, CURRENCY_1 = 1201, TENDER_1 = 701;
// The factory files: drawers of 37 bytes (function word at 18, totals at 21), currencies of
// 44 bytes (rate at 16, status at 22).
constexpr u32 DRAWER_BASE = 21214, CURR_BASE = 22058;
const char* const PRINTER_DEVICE = "/dev/ttyS2";  // serial port 3
constexpr int PRINT_MS = 90000;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Till : public KeyedRegister {
 protected:
  // The serial receipt printer on port 3, started before the register.
  void StartPrinter() {
    printer_ = std::make_unique<Program>(root_, "serialprinter",
                                         std::vector<std::string>{"--device", PRINTER_DEVICE});
    ASSERT_TRUE(SimReady(SerialPrinterSocket(PRINTER_DEVICE), TIMEOUT_MS)) << printer_->Log();
  }
  // The lines printed on the board's printer since the power-up ticket.
  Lines Printed() const {
    const Lines all = PrintedLines(root_);
    return Lines(all.begin() + static_cast<long>(std::min(start_, all.size())), all.end());
  }
  bool PrintedSince(std::string_view text) const {
    const Lines lines = Printed();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  void DrawerFunction(int n, u16 word) {
    PatchFile(DataFile(), DRAWER_BASE + 37u * static_cast<u32>(n - 1) + 18, LeBytes(word, 2));
  }
  void Currency(int n, u32 rate, u16 status) {
    const u32 record = CURR_BASE + 44u * static_cast<u32>(n - 1);
    PatchFile(DataFile(), record + 16, LeBytes(rate, 4));
    PatchFile(DataFile(), record + 22, LeBytes(status, 2));
  }
  static std::string State(const std::string& key) {
    const auto state = BoardState();
    const auto it = state.find(key);
    return it == state.end() ? "" : it->second;
  }
  // The first-period counter and amount of drawer 1 in jpos.d00 (2 and 4 digit bytes after
  // the block's flag byte, least significant first) once they are not zero.
  std::pair<int, int> DrawerOneTotals() const {
    std::pair<int, int> totals{0, 0};
    WaitFor(
        [&] {
          const auto d = ReadFileBytes(DataFile());
          const std::size_t at = DRAWER_BASE + 21;
          if (d.size() < at + 7) return false;
          auto digits = [&](std::size_t from, int bytes) {
            int v = 0;
            for (int i = bytes - 1; i >= 0; --i)
              v = v * 100 + (d[from + i] >> 4) * 10 + (d[from + i] & 15);
            return v;
          };
          totals = {digits(at + 1, 2), digits(at + 3, 4)};
          return totals.first != 0;
        },
        TIMEOUT_MS);
    return totals;
  }

  // A sale of 15.00, then the key of currency 1 with the status: the customer display shows
  // the amount due converted.
  void ShowsConverted(u16 status, const std::string& shown) {
    Start({}, {DEPT_1, CURRENCY_1}, [&] { Currency(1, 150000, status); });
    keys_->Keys("1500", {DEPT_1});
    ASSERT_TRUE(WaitForPrinted(root_, "15,00", TIMEOUT_MS));
    keys_->Keys("", {CURRENCY_1});
    EXPECT_TRUE(
        WaitFor([&] { return State("line2").find(shown) != std::string::npos; }, TIMEOUT_MS))
        << "line1: " << State("line1") << " line2: " << State("line2");
  }

  std::unique_ptr<Program> printer_;
};

// On the factory records drawer 1 is not programmed: its key is refused (the error holds the
// keys until CLEAR) and opens nothing.
TEST_F(Till, AnUnprogrammedDrawerIsRefused) {
  Start({}, {DRAWER_1, DEPT_1}, {});
  keys_->Keys("", {DRAWER_1});
  keys_->Keys("150", {DEPT_1, CLEAR});
  keys_->Keys("175", {DEPT_1});
  ASSERT_TRUE(WaitForPrinted(root_, "1,75", TIMEOUT_MS));
  EXPECT_FALSE(PrintedSince("1,50"));
  EXPECT_EQ(State("drawer1_opened"), "0");
}

// Keys from the PC link answer with the error they leave: on the factory records drawer 1 is
// not programmed (error 6); with function word 0x0041 the key prints a no-sale ticket, and
// 257 keyed before key 800 is no drawer (not drawer 1, its number's lowest 8 bits).
TEST(DrawerKeysFromThePc, AnswerWithTheirErrors) {
  TempRoot root;
  PcRegister r(root);
  r.SetParam(P_RECEIPT_TYPE, 1);
  r.SetParam(P_RECEIPT_PORT, 0);
  ASSERT_TRUE(r.Start()) << r.Log();
  EXPECT_EQ(r.Keys({DRAWER_1}), 6) << r.Log();
  ASSERT_EQ(r.Stop(), 0) << r.Log();
  PatchFile(root.sd() / "jpos.d00", DRAWER_BASE + 18, LeBytes(0x0041, 2));
  ASSERT_TRUE(r.Start()) << r.Log();
  EXPECT_EQ(r.Keys({'2', '5', '7', 800}), 6);
  EXPECT_EQ(r.Keys({CLEAR, DRAWER_1}), 0) << r.Log();
  EXPECT_TRUE(r.WaitPrinted("Drawer 1")) << r.Log();
  std::size_t tickets = 0;
  for (const std::string& line : r.Printed())
    if (line.find("Drawer 1") != std::string::npos) ++tickets;
  EXPECT_EQ(tickets, 1u);
}

// Function word 0x0041: the key opens drawer 1, prints a no-sale ticket with the drawer's
// name and posts the opening to the drawer's totals in the data memory.
TEST_F(Till, ANoSaleTicketOpensTheDrawer) {
  Start({}, {DRAWER_1}, [&] { DrawerFunction(1, 0x0041); });
  keys_->Keys("", {DRAWER_1});
  ASSERT_TRUE(WaitForPrinted(root_, "Drawer 1", TIMEOUT_MS));
  EXPECT_TRUE(WaitFor([] { return State("drawer1_opened") == "1"; }, TIMEOUT_MS));
  EXPECT_EQ(DrawerOneTotals(), (std::pair<int, int>{1, 1}));
}

// Function word 0x0001: the drawer opens without a ticket. The sale after it (which option
// 238 lets start with the drawer open) is the first thing printed.
TEST_F(Till, ANoSaleWithoutATicket) {
  Start([&] { SetFileOption(root_, OPT_OPEN_DRAWER_OK); }, {DRAWER_1, DEPT_1},
        [&] { DrawerFunction(1, 0x0001); });
  keys_->Keys("", {DRAWER_1});
  ASSERT_TRUE(WaitFor([] { return State("drawer1_opened") == "1"; }, TIMEOUT_MS));
  EXPECT_EQ(DrawerOneTotals(), (std::pair<int, int>{1, 1}));
  keys_->Keys("175", {DEPT_1});
  ASSERT_TRUE(WaitForPrinted(root_, "1,75", TIMEOUT_MS));
  EXPECT_FALSE(PrintedSince("Drawer")) << ::testing::PrintToString(Printed());
}

// Function word 0x0010: the key asks for a number, which the keys then type as text; the
// key again prints it on the ticket behind the drawer's name.
TEST_F(Till, ANumberDrawerPrintsTheNumberBehindItsName) {
  Start({}, {DRAWER_1}, [&] { DrawerFunction(1, 0x0010); });
  keys_->Keys("", {DRAWER_1});
  keys_->Keys("4711", {DRAWER_1});
  EXPECT_TRUE(WaitForPrinted(root_, "Drawer 1 4711", TIMEOUT_MS))
      << ::testing::PrintToString(Printed());
  EXPECT_EQ(State("drawer1_opened"), "0");
}

// With a receipt printer on port 3 and option 183 the drawer is also kicked through it.
TEST_F(Till, TheKickReachesTheSerialReceiptPrinter) {
  Start(
      [&] {
        SetFileParam(root_, P_RECEIPT_TYPE, 5);
        SetFileParam(root_, P_RECEIPT_PORT, 3);
        SetFileOption(root_, OPT_DRAWER_KICK);
      },
      {DRAWER_1},
      [&] {
        DrawerFunction(1, 0x0001);
        StartPrinter();
      });
  keys_->Keys("", {DRAWER_1});
  const std::string transcript = SerialPrinterTranscript(PRINTER_DEVICE);
  EXPECT_TRUE(WaitFor(
      [&] { return read_file(transcript).find("[drawer kick 0 25 100]") != std::string::npos; },
      TIMEOUT_MS))
      << read_file(transcript);
  EXPECT_TRUE(WaitFor([] { return State("drawer1_opened") == "1"; }, TIMEOUT_MS));
}

// Currency 1 at rate 1.5 with 2 decimals: in a sale of 15.00 its key shows 10.00 on the
// customer display; with status bit 3 the same rate shows 22.50.
TEST_F(Till, TheCurrencyKeyShowsTheAmountDueConverted) {
  ShowsConverted(0x0002, "10,00");
}
TEST_F(Till, TheCurrencyKeyShowsTheAmountDueMultiplied) {
  ShowsConverted(0x000A, "22,50");
}

// "1500" keyed before the currency key outside a sale: the amount converted, 10.00.
TEST_F(Till, TheCurrencyKeyConvertsAKeyedAmount) {
  Start({}, {CURRENCY_1}, [&] { Currency(1, 150000, 2); });
  keys_->Keys("1500", {CURRENCY_1});
  EXPECT_TRUE(
      WaitFor([&] { return State("line2").find("10,00") != std::string::npos; }, TIMEOUT_MS))
      << "line1: " << State("line1") << " line2: " << State("line2");
}

// From the PC link: an amount keyed before a currency key inside a sale is error 1; a
// currency whose rate is 0 (currency 2, as the cold start leaves it) is error 6, and the
// amount tendered after it is the home currency's.
TEST(CurrencyKeysFromThePc, AnAmountInASaleIsRefused) {
  TempRoot root;
  PcRegister r(root);
  r.SetParam(P_RECEIPT_TYPE, 1);
  r.SetParam(P_RECEIPT_PORT, 0);
  PatchFile(root.sd() / "jpos.d00", CURR_BASE + 16, LeBytes(150000, 4));
  ASSERT_TRUE(r.Start()) << r.Log();
  EXPECT_EQ(r.Keys({'1', '5', '0', '0', DEPT_1}), 0) << r.Log();
  EXPECT_EQ(r.Keys({'1', '5', '0', '0', CURRENCY_1}), 1) << r.Log();
  EXPECT_EQ(r.Keys({CLEAR, CURRENCY_1}), 0) << r.Log();
  EXPECT_EQ(r.Keys({CURRENCY_1 + 1}), 6) << r.Log();
  EXPECT_EQ(r.Keys({CLEAR, '2', '0', '0', '0', TENDER_1}), 0) << r.Log();
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto lines = r.Printed();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
          return l.find("Change") != l.npos && l.find(" 5,00") != l.npos;
        });
      },
      PRINT_MS))
      << r.Log();
}

}  // namespace
