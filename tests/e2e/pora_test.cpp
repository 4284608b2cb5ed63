// Paid-out and received-on-account keys in the running register, keyed on the PC link's
// remote keyboard (sim/pcpeer): the ticket on the board simulator's printer, the drawer it
// opens in the board's state, the totals in the jpos.d00 that the register saved when it
// stopped, and the errors that the keys leave. The information window that a sale's start
// shows when a drawer holds too much, read off the screen and confirmed on the serial
// keyboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/memory.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/files/drawer.h"
#include "app/files/endorse.h"
#include "app/files/files.h"
#include "app/reports/totals.h"
#include "sim/lib/board_client.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"
#include "tests/support/sale.h"
#include "tests/support/screen.h"

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned DEPT_1 = 5001, CASH = 701, PORA_1 = 901, PORA_2 = 902, PORA_3 = 903;
constexpr int ERROR_ENTRY = 1, ERROR_IN_SALE = 8;
// The factory file: 4 records of 38 bytes at 21510: a 16-byte name, the print routing, the
// status (little-endian), the HALO byte, the drawer link, the totals (flag, counter, amount)
// at 22.
constexpr u32 PORA_BASE = 21510, PORA_SIZE = 38, PORA_STATUS = 18, PORA_TOTALS = 22;
constexpr u8 COUNTER_AND_AMOUNT = 0x05;

std::string State(const std::string& key) {
  const auto state = BoardState();
  const auto it = state.find(key);
  return it == state.end() ? "" : it->second;
}

class PoRaRun : public PcSaleRun {
 protected:
  void Start() { ASSERT_TRUE(r_->Start()) << r_->Log(); }
  int Keys(std::initializer_list<unsigned> codes) { return r_->Keys(codes); }
  void Status(int n, u16 status) {
    PatchFile(root_.sd() / "jpos.d00",
              PORA_BASE + PORA_SIZE * static_cast<u32>(n - 1) + PORA_STATUS, LeBytes(status, 2));
  }
  // Counter and amount of record n in the first period.
  static std::string Totals(int n) {
    const TotalBlock b = TotalBlockAt(PORA_BASE + PORA_SIZE * static_cast<u32>(n - 1) + PORA_TOTALS,
                                      0, COUNTER_AND_AMOUNT);
    Bcd counter = b.field[TOT_COUNTER];
    counter.b[0] = static_cast<u8>(counter.b[0] & ~TOTAL_COUNTED);
    return str(counter) + " " + str(b.field[TOT_AMOUNT]);
  }
  long Count(const std::string& text) const {
    const Lines lines = r_->Printed();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

// The factory record 1 pays out: "1250" and its key print the name and -12,50, open drawer 1
// and end the ticket; its totals count one paid-out of -12,50.
TEST_F(PoRaRun, AFactoryPaidOutOpensTheDrawerAndPostsItsTotals) {
  Start();
  ASSERT_EQ(Keys({'1', '2', '5', '0', PORA_1}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("PORA   1")) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  const Lines printed = r_->Printed();
  const auto line = std::find_if(printed.begin(), printed.end(), [](const std::string& l) {
    return l.find("PORA   1") != std::string::npos;
  });
  EXPECT_NE(line->find("-12,50"), std::string::npos) << *line;
  EXPECT_TRUE(WaitFor([] { return State("drawer1_opened") == "1"; }, 90000));
  StopAndLoad();
  EXPECT_EQ(Totals(1), "1 -1250");
  EXPECT_EQ(Totals(2), "0 0");
}

// Received on account (status bit 4) books the amount as it stands; with bit 5 it may be
// keyed inside a sale, which goes on and takes it into its total; without bit 5 a sale
// refuses it (error 8); an amount of 17 characters is refused (error 1). Refused keys book
// nothing. (No drawer opens, so that the sale may start.)
TEST_F(PoRaRun, ReceivedOnAccountOutsideAndInsideASale) {
  Status(2, 0x0010);
  Status(3, 0x0030);
  Start();
  ASSERT_EQ(Keys({'1', '2', '5', '0', PORA_2}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("PORA   2")) << r_->Log();
  EXPECT_EQ(Keys({'1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '1',
                  '1', PORA_2}),
            ERROR_ENTRY);
  ASSERT_EQ(Keys({1}), 0);
  ASSERT_EQ(Keys({'1', '0', '0', DEPT_1}), 0) << r_->Log();
  EXPECT_EQ(Keys({'5', '0', '0', PORA_2}), ERROR_IN_SALE);
  ASSERT_EQ(Keys({1}), 0);
  ASSERT_EQ(Keys({'2', '0', '0', PORA_3}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("PORA   3")) << r_->Log();
  ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("3,00")) << r_->Log();
  EXPECT_EQ(Count("PORA   3"), 1);
  StopAndLoad();
  EXPECT_EQ(Totals(2), "1 1250");
  EXPECT_EQ(Totals(3), "1 200");
}

// The information window of a sale's start (record 1 of the endorsement texts, its third
// group "2;50000;Count drawer 2" and "Please count"): drawer 2 above 500,00 shows the message
// alone in a window, and the department key waits until its key confirms it, then sells;
// at or below the limit the sale starts without a window.
class InfoWindowRun : public PoRaRun {
 protected:
  static constexpr u32 ENDORSE_BASE = 51200, DATA_SIZE = 53000;
  static constexpr int W = 1024, H = 768, WAIT_MS = 90000;

  // The saved memories with the endorsement file, parameter 142 on record 1, the message
  // window (option 321) and `drawer_2` (in cents) in drawer 2's totals, written back.
  void Prepare(u32 drawer_2) {
    LoadSavedMemories(root_);
    AM_DataMemSize.set(DATA_SIZE);
    AM_FileBase.set(FILE_ENDORSEMENTS - FIRST_FILE_NUMBER, ENDORSE_BASE);
    AM_EndorseCount.set(1);
    AM_EndorseSize.set(2 + 41 * 9);
    AM_EndorseLineLen.set(40);
    AM_EndorseLines.set(9);
    ASSERT_EQ(WriteEndorseLine(1, 4, "Count the drawers", 0), 1);
    ASSERT_EQ(WriteEndorseLine(1, 5, "before the Z", 0), 1);
    ASSERT_EQ(WriteEndorseLine(1, 7, "2;50000;Count drawer 2", 0), 1);
    ASSERT_EQ(WriteEndorseLine(1, 8, "Please count", 0), 1);
    AM[ParamOffset(P_INFO_RECORD)] = 1;
    AmChanged();
    SetOption(OPT_MESSAGE_WINDOW, true);
    WM_SaleRegs.fill(0);
    Bcd amount;
    DWordBcd(amount, drawer_2);
    StoreBcd(WM_ItemAmount, amount);
    WM_DrawerNo.set(2);
    ASSERT_NE(AddDrawerTotal(), 0);
    PatchFile(root_.sd() / "jpos.jap", 0, std::vector<u8>(AM, AM + AM_SIZE));
    PatchFile(root_.sd() / "jpos.d00", 0, std::vector<u8>(MemPtr, MemPtr + DATA_MEM_SIZE));
  }
  bool Shows(bool shown, const std::string& text = "Count drawer 2") {
    return WaitFor(
        [&] {
          const auto shot = FbShot(root_, W, H, WAIT_MS);
          if (shot.empty()) return false;
          return (FindText(shot, W, text).x >= 0) == shown;
        },
        WAIT_MS);
  }

  // Starts the register with `drawer_2` in drawer 2 and sells 1,00 on department 1 in cash,
  // the window shown and confirmed on the way when `window`.
  void SaleStart(u32 drawer_2, bool window) {
    Prepare(drawer_2);
    SerialKeys keyboard(root_, {static_cast<u16>(DEPT_1)});
    Start();
    if (window) {
      auto typed = std::async(std::launch::async, [&] { return Keys({'1', '0', '0', DEPT_1}); });
      ASSERT_TRUE(Shows(true)) << r_->Log();
      EXPECT_EQ(Count("Dept   1"), 0) << "sold before the window was confirmed";
      keyboard.Keys("", {static_cast<u16>(DEPT_1)});
      EXPECT_EQ(typed.get(), 0) << r_->Log();
    } else {
      ASSERT_EQ(Keys({'1', '0', '0', DEPT_1}), 0) << r_->Log();
    }
    EXPECT_TRUE(Shows(false)) << r_->Log();
    ASSERT_EQ(Keys({CASH}), 0) << r_->Log();
    ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
    EXPECT_EQ(Count("Dept   1"), 1);
  }
};

TEST_F(InfoWindowRun, ADrawerAboveTheLimitShowsTheWindowAndTheSaleWaitsForIt) {
  SaleStart(60000, true);
}

TEST_F(InfoWindowRun, ADrawerAtTheLimitStartsTheSaleWithoutAWindow) {
  SaleStart(50000, false);
}

// The reminder before a Z report from the keyboard (the record's second window group, "Count
// the drawers"): the report key waits in the window; CLEAR stops the report before it
// starts (nothing printed, nothing cleared), the report key itself lets it run.
TEST_F(InfoWindowRun, AZReportFromTheKeyboardWaitsForItsReminder) {
  constexpr unsigned REPORT = 14, LOCK_CODE_R = 251, LOCK_CODE_Z = 253, CLEAR = 1;
  Prepare(50000);
  SerialKeys keyboard(root_, {static_cast<u16>(REPORT)});
  Start();
  ASSERT_EQ(Keys({'1', '0', '0', DEPT_1, CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  const std::size_t before = r_->Printed().size();
  // The report from the lock Z, its reminder answered with `answer`; the lines printed since.
  const auto z_report = [&](u16 answer) {
    EXPECT_EQ(Keys({LOCK_CODE_Z}), 0);
    const std::size_t from = r_->Printed().size();
    auto typed = std::async(std::launch::async, [&] { return Keys({'3', REPORT}); });
    EXPECT_TRUE(Shows(true, "Count the drawers")) << r_->Log();
    EXPECT_EQ(CountLinesWith(r_->PrintedSince(from), "Dept   1"), 0u)
        << "the report ran before its reminder was answered";
    keyboard.Keys("", {answer});
    EXPECT_EQ(typed.get(), 0) << r_->Log();
    EXPECT_TRUE(Shows(false, "Count the drawers")) << r_->Log();
    return from;
  };
  z_report(CLEAR);
  // Stopped there: nothing of it is printed, and the next Z still finds the sale.
  ASSERT_EQ(Keys({LOCK_CODE_R}), 0);
  EXPECT_EQ(CountLinesWith(r_->PrintedSince(before), "Z-Counter"), 0u);
  const std::size_t from = z_report(static_cast<u16>(REPORT));
  ASSERT_TRUE(r_->WaitPrinted("Report is Cleared")) << r_->Log();
  const Lines z = r_->PrintedSince(from);
  EXPECT_TRUE(AmountLineAfter(z, "Dept   1", " 1,00")) << ::testing::PrintToString(z);
}

}  // namespace
