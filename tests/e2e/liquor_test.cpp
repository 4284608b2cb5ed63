// Liquor dispensers in the running register: sim/liquorsim as a telegram dispenser (P104 = 1)
// on serial port 4 (/dev/ttyS3, P105 = 4), PLU 1 at 2,50 in department 1, the factory's 100
// tables without stored numbers. Each drink is booked as it is poured: onto the table of the
// telegram, or as a cash sale. The table is read from the saved data memory, the
// acknowledgements from the dispenser's state and the errors from the program's output.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/params.h"
#include "sim/lib/control.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/levels.h"
#include "tests/support/program.h"
#include "tests/support/saved_tables.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr const char* DEVICE = "/dev/ttyS3";
using saved_table::At, saved_table::STATUS, saved_table::TOTAL;
constexpr u32 PLU_1 = 10001, TOTAL_RECORD = 99;

class LiquorDispenserRun : public KeyedRegister {
 protected:
  void Run() {
    Start(
        [&] {
          SetFileParam(root_, P_LIQUOR_TYPE, 1);
          SetFileParam(root_, P_LIQUOR_PORT, 4);
        },
        {},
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
  void TearDown() override {
    KeyedRegister::TearDown();
    sim_.reset();
  }
  std::unique_ptr<Program> sim_;
};

// A drink of clerk 7 for table 12, PLU 1 twice: acknowledged, and table 12 is open with 5,00,
// its items PLU 1 with quantity 2 and the total record. The same telegram twice in a row (a
// dispenser that missed the ACK, both in one write) is acknowledged each time and booked once
// (an ENQ of the quiet time before it has ended the first drink's guard, so the pair books
// one more drink). A
// telegram with a broken BCC is answered NAK; sent again whole, it is booked.
TEST_F(LiquorDispenserRun, ADrinkIsBookedOnceOntoItsTable) {
  Run();
  ASSERT_EQ(Sim("pour 7 12 1 2 01"), "ok");
  ASSERT_TRUE(WaitFor([&] { return State("ack") == "1"; }, TIMEOUT_MS)) << Log();
  ASSERT_TRUE(WaitTotal(12, {0x00, 0x05, 0, 0})) << Log();
  EXPECT_NE(Data(At(12, STATUS), 1)[0] & 0x10, 0);
  EXPECT_EQ(Records(12), (std::vector<std::vector<u32>>{{PLU_1, 2}, {TOTAL_RECORD, 2}}));

  // The register's next ENQ ends the first drink's guard: wait for one that came after it.
  const int enq = std::stoi(State("enq"));
  ASSERT_TRUE(WaitFor([&] { return std::stoi(State("enq")) > enq; }, TIMEOUT_MS)) << Log();
  ASSERT_EQ(Sim("repeat"), "ok");
  ASSERT_TRUE(WaitFor([&] { return State("ack") == "3"; }, TIMEOUT_MS)) << Log();
  ASSERT_TRUE(WaitTotal(12, {0x00, 0x10, 0, 0})) << Log();
  ASSERT_EQ(Sim("badbcc"), "ok");
  ASSERT_EQ(Sim("pour 7 12 1 1 02"), "ok");
  ASSERT_TRUE(WaitFor([&] { return State("nak") == "1"; }, TIMEOUT_MS)) << Log();
  ASSERT_TRUE(WaitFor([&] { return State("ack") == "4"; }, TIMEOUT_MS)) << Log();
  ASSERT_TRUE(WaitTotal(12, {0x50, 0x12, 0, 0})) << Log();
  EXPECT_EQ(Records(12), (std::vector<std::vector<u32>>{{PLU_1, 5}, {TOTAL_RECORD, 5}}));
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

}  // namespace
