// Liquor dispensers in the running register: sim/liquorsim as a telegram dispenser (P104 = 1)
// on serial port 4 (/dev/ttyS3, P105 = 4), PLU 1 at 2,50 in department 1, the factory's 100
// tables without stored numbers. Each drink is booked as it is poured: onto the table of the
// telegram, or as a cash sale. The table is read from the saved data memory, the
// acknowledgements from the dispenser's state and the errors from the program's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/recfile.h"
#include "app/files/plu.h"
#include "app/files/tender.h"
#include "sim/lib/control.h"
#include "sim/lib/hex_text.h"
#include "sim/lib/liquor_dispenser.h"
#include "tests/support/pcpeer.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/levels.h"
#include "tests/support/program.h"
#include "tests/support/sale.h"
#include "tests/support/saved_tables.h"
#include "tests/support/screen.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr const char* DEVICE = "/dev/ttyS3";
using saved_table::At, saved_table::STATUS, saved_table::TOTAL;
constexpr u32 PLU_1 = 10001, TOTAL_RECORD = 99;
constexpr u8 TENDER_TOTAL_FIELDS = 0x05;  // a tender keeps a counter and an amount

// `count` pieces of line noise for a dispenser: random bytes, and cut copies of `good` (a
// telegram or a framed line) that never reach their end, from a fixed seed; with
// `without_lf` no byte reads as an LF (which would start a report block of a line dispenser,
// taking what follows for its lines).
std::vector<std::string> Noise(const std::string& good, int count, bool without_lf = false) {
  std::mt19937 r(20261214);
  std::vector<std::string> pieces;
  for (int i = 0; i < count; ++i) {
    std::string p;
    if (i % 3 == 2) {
      p = good.substr(0, 1 + r() % (good.size() - 2));
    } else {
      for (unsigned n = 1 + r() % 40; n > 0; --n) {
        char c = static_cast<char>(r() & 0xFF);
        if (without_lf && (c & 0x7F) == '\n') c = 'x';
        p += c;
      }
    }
    pieces.push_back(p);
  }
  return pieces;
}
// The amount in tender n's totals of the loaded memories.
std::string TenderAmount(u32 n) {
  WM_TenderNo.set(static_cast<u8>(n));
  if (GetTenderOffset() == 0) return "no tender";
  return str(TotalBlockAt(DataOffset + RecordTotalsOffset(TenderFile), 0, TENDER_TOTAL_FIELDS)
                 .field[TOT_AMOUNT]);
}
std::string RawCommand(const std::string& bytes) {
  return "raw " + HexText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), " ");
}

class LiquorDispenserRun : public KeyedRegister {
 protected:
  // `settings` may change more of jpos.jap before the cold start; `codes` are the keys of the
  // serial keyboard.
  void Run(const std::function<void()>& settings = {}, const std::vector<u16>& codes = {}) {
    Start(
        [&] {
          SetFileParam(root_, P_LIQUOR_TYPE, 1);
          SetFileParam(root_, P_LIQUOR_PORT, 4);
          if (settings) settings();
        },
        codes,
        [&] {
          ApplyToFiles(root_, {PluPrices(1, {250}), PluDept(1, 1)});
          sim_ = std::make_unique<Program>(root_, "liquorsim",
                                           std::vector<std::string>{"--device", DEVICE});
          ASSERT_TRUE(SimReady(Socket(), TIMEOUT_MS)) << sim_->Log();
        },
        "jpos_sale");
    ASSERT_TRUE(
        WaitFor([&] { return jpos_->Log().find("loop\n") != std::string::npos; }, TIMEOUT_MS));
  }
  std::string Socket() const { return (root_.path() / "sim/liquorsim-ttyS3.sock").string(); }
  std::string Sim(const std::string& command) { return SimControl(Socket(), command); }
  std::string State(const std::string& key) { return SimStateLines(Sim("state"))[key]; }
  Bytes Data(u32 at, u32 n) const { return SavedBytes(DataFile(), at, n); }
  // Code and quantity of each record in the first item block of table `t`.
  std::vector<std::vector<u32>> Records(u32 t) const { return SavedTableQuantities(DataFile(), t); }
  bool WaitTotal(u32 t, const Bytes& want) {
    return WaitFor([&] { return Data(At(t, TOTAL), 4) == want; },
                   TIMEOUT_MS);
  }
  std::string Log() {
    std::string text = jpos_->Log() + "\n--- table 12 ---\n";
    for (u8 b : Data(At(12, STATUS), 11)) text += std::to_string(b) + " ";
    for (const auto& r : Records(12))
      text += "\n" + std::to_string(r[0]) + " x " + std::to_string(r[1]);
    return text + "\n--- dispenser ---\n" + Sim("state");
  }
  // Stops the register, which saves; then its memory files are the test process's memories.
  void StopAndLoad() {
    jpos_->Signal(SIGTERM);
    ASSERT_EQ(jpos_->Wait(TIMEOUT_MS), 0) << jpos_->Log();
    LoadSavedMemories(root_);
  }
  void TearDown() override {
    if (MemPtr != nullptr) DataMemoryFree();
    KeyedRegister::TearDown();
    sim_.reset();
  }
  std::unique_ptr<Program> sim_;
};

// A drink of clerk 7 for table 12, PLU 1 twice: acknowledged, and table 12 is open with 5,00,
// its items PLU 1 with quantity 2 and the total record. The same telegram again (a dispenser
// that missed the ACK sends it again after its own time-out) is acknowledged and not booked,
// however many quiet polls came between: after 1, 2 and 6 ENQs (0.5 s each at least). A
// telegram with a broken BCC is answered NAK; sent again whole, it is booked.
TEST_F(LiquorDispenserRun, ADrinkIsBookedOnceOntoItsTable) {
  Run();
  ASSERT_EQ(Sim("pour 7 12 1 2 06"), "ok");
  ASSERT_TRUE(WaitFor([&] { return State("ack") == "1"; }, TIMEOUT_MS)) << Log();
  ASSERT_TRUE(WaitTotal(12, {0x00, 0x05, 0, 0})) << Log();
  EXPECT_NE(Data(At(12, STATUS), 1)[0] & 0x10, 0);
  EXPECT_EQ(Records(12), (std::vector<std::vector<u32>>{{PLU_1, 2}, {TOTAL_RECORD, 2}}));

  int acks = 1;
  for (int quiet_polls : {1, 2, 6}) {
    SCOPED_TRACE(quiet_polls);
    const int enq = std::stoi(State("enq"));
    ASSERT_TRUE(WaitFor([&] { return std::stoi(State("enq")) >= enq + quiet_polls; }, TIMEOUT_MS))
        << Log();
    ASSERT_EQ(Sim("repeat"), "ok");  // twice in one write
    acks += 2;
    ASSERT_TRUE(WaitFor([&] { return State("ack") == std::to_string(acks); }, TIMEOUT_MS)) << Log();
  }
  ASSERT_EQ(Sim("badbcc"), "ok");
  ASSERT_EQ(Sim("pour 7 12 1 1 07"), "ok");
  ASSERT_TRUE(WaitFor([&] { return State("nak") == "1"; }, TIMEOUT_MS)) << Log();
  ASSERT_TRUE(WaitFor([&] { return State("ack") == std::to_string(acks + 1); }, TIMEOUT_MS))
      << Log();
  ASSERT_TRUE(WaitTotal(12, {0x50, 0x07, 0, 0})) << Log();
  EXPECT_EQ(Records(12), (std::vector<std::vector<u32>>{{PLU_1, 3}, {TOTAL_RECORD, 3}}));
}

// Noise on the line between two pours (a start byte and bytes that never end in a telegram)
// is answered NAK. A dispenser that answers every NAK with its last telegram sends the drink
// before the noise again: it is not booked again. One that sends again only what was not
// acknowledged sends nothing. Each next drink is booked once.
TEST_F(LiquorDispenserRun, NoiseBetweenPoursBooksNoDrinkTwice) {
  Run();
  int acks = 0, naks = 0;
  const auto pour = [&](const char* seq) {
    ASSERT_EQ(Sim(std::string("pour 7 12 1 1 ") + seq), "ok");
    ++acks;
    ASSERT_TRUE(WaitFor([&] { return State("ack") == std::to_string(acks); }, TIMEOUT_MS)) << Log();
  };
  const auto noise = [&] {
    const int enq = std::stoi(State("enq"));  // the noise comes after a quiet poll
    ASSERT_TRUE(WaitFor([&] { return std::stoi(State("enq")) > enq; }, TIMEOUT_MS)) << Log();
    ASSERT_EQ(Sim("raw 02 41 42 43"), "ok");
    ++naks;
    ASSERT_TRUE(WaitFor([&] { return State("nak") == std::to_string(naks); }, TIMEOUT_MS)) << Log();
  };
  pour("11");
  noise();
  ++acks;  // the telegram sent again on the NAK is acknowledged
  ASSERT_TRUE(WaitFor([&] { return State("ack") == std::to_string(acks); }, TIMEOUT_MS)) << Log();
  pour("12");
  ASSERT_EQ(Sim("nak pending"), "ok");
  noise();
  pour("13");
  // Three portions of 2,50 (BCD, least significant byte first).
  ASSERT_TRUE(WaitTotal(12, {0x50, 0x07, 0, 0})) << Log();
  EXPECT_EQ(Records(12), (std::vector<std::vector<u32>>{{PLU_1, 3}, {TOTAL_RECORD, 3}}));
}

// An unknown PLU is acknowledged and refused with error 57, "01" over its text; an unknown
// clerk with "02"; neither books anything.
TEST_F(LiquorDispenserRun, AnUnknownPluOrClerkIsADispenserError) {
  Run();
  ASSERT_EQ(Sim("pour 7 12 99999 1 01"), "ok");
  ASSERT_TRUE(Said("error 57")) << Log();
  ASSERT_EQ(Sim("pour 999 12 1 1 02"), "ok");
  ASSERT_TRUE(WaitFor([&] { return State("ack") == "2"; }, TIMEOUT_MS)) << Log();
  EXPECT_TRUE(Records(12).empty());
  EXPECT_EQ(Data(At(12, TOTAL), 4), (Bytes{0, 0, 0, 0}));
}

// Clerk 7's drink without a table, with the factory's 100 tables: no table opens; PLU 1 and
// its department count the 2 portions at 5,00, and the last tender holds the 5,00 as cash.
TEST_F(LiquorDispenserRun, ADrinkWithoutATableIsPaidOnTheLastTender) {
  Run();
  ASSERT_EQ(Sim("pour 7 0 1 2 01"), "ok");
  ASSERT_TRUE(WaitFor([&] { return State("ack") == "1"; }, TIMEOUT_MS)) << Log();
  StopAndLoad();
  EXPECT_EQ(Data(At(7, TOTAL), 4), (Bytes{0, 0, 0, 0}));
  EXPECT_TRUE(Records(7).empty());
  WM_PluNo.set(1);
  ASSERT_EQ(GetPluOffset(), 1);
  const DeptBlock plu = TotalsAt(DataOffset + RecordTotalsOffset(PluFile));
  EXPECT_EQ(plu.quantity + " " + plu.amount, "2 500");
  EXPECT_EQ(DeptTotals(1).amount, "500");
  EXPECT_EQ(TenderAmount(AM_TenderCount.get()), "500");
  EXPECT_EQ(TenderAmount(1), "0");
}

// A drink without a table is a cash sale of its own, beside the sale keyed at the register:
// a drink between sales, a sale of 1,00, then a sale of 0,50 with a drink poured in it. Each
// of the four counts one customer in department 1 and in total sales: the drink does not take
// the count of the sale in work, nor leave its mark for the next sale to miss its count.
TEST_F(LiquorDispenserRun, EachDrinkAndEachSaleCountOneCustomer) {
  constexpr u16 DEPT_1 = 5001, CASH = 701;
  constexpr u32 TOTSAL_TOTALS = 20 + 18;  // the factory total-sales record's totals
  // Nobody closes the drawer between the sales.
  ASSERT_NO_FATAL_FAILURE(Run([&] { SetFileOption(root_, OPT_OPEN_DRAWER_OK); }, {DEPT_1, CASH}));
  ASSERT_EQ(Sim("pour 7 0 1 2 01"), "ok");
  ASSERT_TRUE(WaitFor([&] { return State("ack") == "1"; }, TIMEOUT_MS)) << Log();
  keys_->Keys("100", {DEPT_1, CASH});
  ASSERT_FALSE(PrintedUpTo("#000001").empty()) << Log();
  keys_->Keys("50", {DEPT_1});
  ASSERT_TRUE(WaitForPrinted(root_, "0,50", TIMEOUT_MS)) << Log();
  ASSERT_EQ(Sim("pour 7 0 1 1 02"), "ok");
  ASSERT_TRUE(WaitFor([&] { return State("ack") == "2"; }, TIMEOUT_MS)) << Log();
  keys_->Keys("", {CASH});
  ASSERT_FALSE(PrintedUpTo("#000002").empty()) << Log();
  StopAndLoad();
  EXPECT_EQ(DeptTotals(1).amount, "900");
  EXPECT_EQ(DeptTotals(1).counter, "4");
  EXPECT_EQ(TotalsAt(TOTSAL_TOTALS).counter, "4");
}

// With the table map as the idle screen (map 1 after 10 s, its boxes in the default grid of
// 10 a row, 80 x 59 apart), a drink onto table 12 redraws the map: table 12's box (second row,
// second box) turns from the colour of its free neighbours to that of an open table.
TEST_F(LiquorDispenserRun, ADrinkShowsOnTheTableMap) {
  Run([&] {
    SetFileParam(root_, P_IDLE_TIME, 1);
    SetFileParam(root_, P_TABLE_MAPS, 1);
    SetFileParam(root_, P_IDLE_MAP, 1);
  });
  constexpr int W = 1024, H = 768, MAP_MS = 40000;
  std::vector<std::uint32_t> shot;
  const auto inside = [&](int slot) {
    return shot[(4 + 59 * (slot / 10) + 8) * W + 4 + 80 * (slot % 10) + 60];
  };
  ASSERT_TRUE(WaitFor(
      [&] {
        shot = FbShot(root_, W, H, TIMEOUT_MS);
        // The map shows (a box differs from the gap after it), table 12 as free as the rest.
        return !shot.empty() && inside(0) != shot[(4 + 8) * W + 4 + 72] &&
               inside(10) == inside(11) && inside(11) == inside(12) && inside(0) == inside(11);
      },
      MAP_MS))
      << Log();
  ASSERT_EQ(Sim("pour 7 12 1 2 01"), "ok");
  ASSERT_TRUE(WaitTotal(12, {0x00, 0x05, 0, 0})) << Log();
  EXPECT_TRUE(WaitFor(
      [&] {
        shot = FbShot(root_, W, H, TIMEOUT_MS);
        return !shot.empty() && inside(11) != inside(10) && inside(10) == inside(12);
      },
      MAP_MS))
      << Log();
}

// Line noise before the first drink (random bytes, telegrams cut short) books nothing and
// leaves the register running; the drink that follows is booked once onto table 12.
TEST_F(LiquorDispenserRun, LineNoiseBooksNothing) {
  Run();
  for (const std::string& piece : Noise(LiquorTelegram(7, 12, 1, 1, 50), 60))
    ASSERT_EQ(Sim(RawCommand(piece)), "ok");
  ASSERT_EQ(Sim("pour 7 12 1 2 01"), "ok");
  ASSERT_TRUE(WaitTotal(12, {0x00, 0x05, 0, 0})) << Log();
  EXPECT_EQ(Records(12), (std::vector<std::vector<u32>>{{PLU_1, 2}, {TOTAL_RECORD, 2}}));
}

// A line dispenser (P104 = 11 or 12) on port 4: liquorsim --type 11 or 12, the register
// selling on the PC link's remote keyboard with its drawer left open, PLU 12 "GIN" at 3,00.
// Its errors end after a tenth of a second (P162).
class LineDispenserRun : public ::testing::Test {
 protected:
  static constexpr int WAIT_MS = 90000;
  static constexpr unsigned LOCK_R = 251, LOCK_X = 252, CASH = 701, PLU = 10000;
  // `settings` (may be empty) changes the memory files after the settings above.
  void Run(int type, const std::function<void()>& settings = {}) {
    r_ = std::make_unique<PcRegister>(root_);
    r_->SellingSettings();
    r_->SetParam(P_LIQUOR_TYPE, static_cast<u8>(type));
    r_->SetParam(P_LIQUOR_PORT, 4);
    r_->SetParam(P_ERROR_CLEAR_TIME, 1);
    if (settings) settings();
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);  // nobody closes the drawer after a sale
    sim_ = std::make_unique<Program>(
        root_, "liquorsim",
        std::vector<std::string>{"--type", std::to_string(type), "--device", DEVICE});
    ASSERT_TRUE(SimReady(Socket(), WAIT_MS)) << sim_->Log();
    ASSERT_TRUE(r_->Start("jpos_sale")) << r_->Log();
    ASSERT_EQ(r_->Answer("upload 10000;12;\"GIN\";;1;;;3,00;"), (std::vector<u8>{0x06, 0x00}))
        << r_->Log();
    ASSERT_EQ(r_->Keys({LOCK_R}), 0);
  }
  void TearDown() override {
    if (r_) {
      EXPECT_EQ(r_->Stop(), 0) << r_->Log();
    }
    sim_.reset();
  }
  std::string Socket() const { return (root_.path() / "sim/liquorsim-ttyS3.sock").string(); }
  void Sim(const std::string& command) { ASSERT_EQ(SimControl(Socket(), command), "ok") << command; }
  int Acks() { return std::stoi(SimStateLines(SimControl(Socket(), "state"))["ack"]); }
  // The program has told `line` `times` times over its whole output.
  bool Told(const std::string& line, std::size_t times = 1) const {
    return WaitFor(
        [&] {
          const std::string log = r_->Log();
          std::size_t n = 0;
          for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
          return n >= times;
        },
        WAIT_MS);
  }
  // No error waits: none was told since the last "error cleared".
  bool Quiet() const {
    return WaitFor(
        [&] {
          const std::string log = r_->Log();
          const auto error = log.rfind("error ");
          return error == std::string::npos || log.compare(error, 13, "error cleared") == 0;
        },
        WAIT_MS);
  }
  // Input that waited on the dispenser's line before this call has been taken: the PC link
  // is served after the dispenser in each pass of the loop.
  void Barrier() { r_->Keys({0}); }
  long Printed(const std::string& text) const {
    const std::vector<std::string> all = r_->Printed();
    return std::count_if(all.begin(), all.end(),
                         [&](const std::string& l) { return l.find(text) != l.npos; });
  }
  std::string Log() const { return r_->Log() + "\n--- dispenser ---\n" + sim_->Log(); }

  TempRoot root_;
  std::unique_ptr<PcRegister> r_;
  std::unique_ptr<Program> sim_;
};

// Type 11: the line "12" in lock R sells PLU 12 as if 1, 2 and the PLU key were typed; in lock
// X it is error 1 and sells nothing. A CR at once starts a report block, which prints on a
// receipt of its own outside a sale, closed by a line of "=".
TEST_F(LineDispenserRun, TextLinesSellAndReportsPrint) {
  Run(11);
  Sim("line 12");
  Barrier();
  ASSERT_EQ(r_->Keys({CASH}), 0);
  ASSERT_TRUE(Told("sale ended")) << Log();
  ASSERT_TRUE(r_->WaitPrinted("GIN")) << Log();
  EXPECT_EQ(Printed("GIN"), 1);

  ASSERT_EQ(r_->Keys({LOCK_X}), 0);
  Sim("line 12");
  ASSERT_TRUE(Told("error 1\n")) << Log();
  ASSERT_TRUE(Quiet()) << Log();
  ASSERT_EQ(r_->Keys({LOCK_R}), 0);

  const std::size_t before = r_->Printed().size();
  Sim("report POURED 12|GIN        3");
  ASSERT_TRUE(r_->WaitPrinted("GIN        3")) << Log();
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::vector<std::string> since = r_->PrintedSince(before);
        const auto gin = std::find_if(since.begin(), since.end(), [](const std::string& l) {
          return l.find("GIN        3") != l.npos;
        });
        return gin != since.end() && std::any_of(gin + 1, since.end(), [](const std::string& l) {
                 return l.find("=====") != l.npos;
               });
      },
      WAIT_MS))
      << Log();
  EXPECT_EQ(Printed("POURED 12"), 1);

}

// Without P162 only the clear key ends an error. A line that comes meanwhile is refused as a
// key is: its PLU number is not left in the entry, where the department key of a PC-link
// record (whose keys run with the error put aside) would sell it as its amount.
TEST_F(LineDispenserRun, ALineWhileAnErrorWaitsIsRefused) {
  std::unique_ptr<SerialKeys> keyboard;
  Run(11, [&] {
    r_->SetParam(P_ERROR_CLEAR_TIME, 0);
    keyboard = std::make_unique<SerialKeys>(root_, std::vector<u16>{});
  });
  Sim("line " + std::string(70, '1'));  // too long: error 57
  ASSERT_TRUE(Told("error 57")) << Log();
  Sim("line 12");
  Barrier();
  r_->Keys({CODE_DEPT_BASE + 1});
  keyboard->Keys("", {CODE_CLEAR});
  ASSERT_TRUE(Told("error cleared")) << Log();
  ASSERT_EQ(r_->Keys({'1', '2', PLU}), 0) << Log();
  ASSERT_EQ(r_->Keys({CASH}), 0) << Log();
  ASSERT_TRUE(Told("sale ended")) << Log();
  ASSERT_TRUE(r_->WaitPrinted("GIN")) << Log();
  EXPECT_EQ(Printed("0,12"), 0) << "the line's number was sold as an amount\n" << Log();
}

// Type 11: while a report block is received (the dispenser keeps sending lines), the PC
// link's remote keys are refused as busy and sell nothing; once the block has ended with its
// "=" line, the same keys sell.
TEST_F(LineDispenserRun, RemoteKeysAreBusyDuringAReportBlock) {
  Run(11);
  std::atomic<bool> sending{true};
  std::thread dispenser([&] {
    while (sending) {
      SimControl(Socket(), "report KEEP POURING");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  ASSERT_TRUE(r_->WaitPrinted("KEEP POURING")) << Log();
  const int status = r_->KeysOnce({'1', '2', PLU});
  sending = false;
  dispenser.join();
  EXPECT_EQ(status, ERR_SYSTEM_BUSY) << Log();
  ASSERT_TRUE(WaitFor([&] { return Printed("=====") >= 1; }, WAIT_MS)) << Log();
  EXPECT_EQ(Printed("GIN"), 0);
  // What the dispenser sent last may still hold the line a while: the PC tries again.
  int again = ERR_SYSTEM_BUSY;
  ASSERT_TRUE(WaitFor(
      [&] {
        return (again = r_->KeysOnce({'1', '2', PLU})) != ERR_SYSTEM_BUSY;
      },
      WAIT_MS))
      << Log();
  ASSERT_EQ(again, 0) << Log();
  ASSERT_EQ(r_->Keys({CASH}), 0) << Log();
  ASSERT_TRUE(r_->WaitPrinted("GIN")) << Log();
  EXPECT_EQ(Printed("GIN"), 1);
}

// Type 12: a framed line with a good BCC sells and is acknowledged; a bad BCC is error 57 and
// sells nothing. Line noise (random bytes, lines cut short) sells nothing either, and the
// next good line is served.
TEST_F(LineDispenserRun, FramedLinesAreCheckedAndAcknowledged) {
  Run(12);
  Sim("line 12");
  ASSERT_TRUE(WaitFor([&] { return Acks() == 1; }, WAIT_MS)) << Log();
  Sim("badbcc");
  Sim("line 12");
  ASSERT_TRUE(Told("error 57")) << Log();
  ASSERT_TRUE(Quiet()) << Log();
  EXPECT_EQ(Acks(), 1);
  ASSERT_EQ(r_->Keys({CASH}), 0);
  ASSERT_TRUE(Told("sale ended")) << Log();
  ASSERT_TRUE(r_->WaitPrinted("GIN")) << Log();
  EXPECT_EQ(Printed("GIN"), 1);

  for (const std::string& piece : Noise(LiquorFramedLine("12"), 60, true))
    Sim(RawCommand(piece));
  // The register takes the noise a byte a pass while nothing makes sense of it: the good line
  // is sent until one is acknowledged.
  const int acks = Acks();
  ASSERT_TRUE(WaitFor(
      [&] {
        Sim("line 12");
        return WaitFor([&] { return Acks() > acks; }, 500);
      },
      WAIT_MS))
      << Log();
  ASSERT_TRUE(Quiet()) << Log();
  ASSERT_EQ(r_->Keys({CASH}), 0) << Log();
  ASSERT_TRUE(WaitFor([&] { return Printed("GIN") >= 2; }, WAIT_MS)) << Log();
}

}  // namespace
