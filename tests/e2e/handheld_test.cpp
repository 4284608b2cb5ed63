// OM handheld orders in the running register: sim/omsim as the base station (P113 = 21) on
// serial port 3 (/dev/ttyS2, P101 = 3), PLU 1 at 2,50 and PLU 2 at 1,50 in department 1, the
// factory's 15 clerks and 100 tables. An order is acknowledged under its own message number,
// queued, and booked onto its table by the queue under the handheld's clerk; the table is
// read from the saved data memory, the answers from the base station.
#include <gtest/gtest.h>

#include <functional>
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

namespace {

using Bytes = std::vector<unsigned char>;
constexpr const char* DEVICE = "/dev/ttyS2";
// Table records of 36 bytes from 23990 (status byte 0 at 25, first item block at 28, total
// at 32); the item pool from 27590: a 2-byte head, blocks of a link and ten 11-byte slots.
constexpr u32 TABLE_BASE = 23990, TABLE_SIZE = 36, STATUS = 25, FIRST_BLOCK = 28, TOTAL = 32;
constexpr u32 POOL_BASE = 27590, SLOTS = 10, SLOT = 11, BLOCK = 2 + SLOTS * SLOT;
constexpr u32 PLU_1 = 10001, PLU_2 = 10002, TOTAL_RECORD = 99;
const std::string ACK_CAUSE_0 = "<ACK><CAUSE>0</CAUSE></ACK>";

class HandheldOrders : public KeyedRegister {
 protected:
  void Run() {
    Start(
        [&] {
          SetFileParam(root_, P_HANDHELD_PORT, 3);
          SetFileParam(root_, P_HANDHELD_TYPE, 21);
        },
        {},
        [&] {
          ApplyToFiles(root_,
                       {PluPrices(1, {250}), PluDept(1, 1), PluPrices(2, {150}), PluDept(2, 1)});
          sim_ = std::make_unique<Program>(root_, "omsim",
                                           std::vector<std::string>{"--device", DEVICE});
          ASSERT_TRUE(SimReady(Socket(), TIMEOUT_MS)) << sim_->Log();
        },
        "jpos_sale");
    ASSERT_TRUE(
        WaitFor([&] { return jpos_->Log().find("loop\n") != std::string::npos; }, TIMEOUT_MS));
  }
  std::string Socket() const { return (root_.path() / "sim/omsim-ttyS2.sock").string(); }
  std::string Sim(const std::string& command) { return SimControl(Socket(), command); }
  std::string State(const std::string& key) { return SimStateLines(Sim("state"))[key]; }
  // Sends `command` and, like a handheld that got no answer, the same message again until
  // `done` holds: a message that arrives while the register still waits for the base's
  // acknowledgement of its own message is taken as part of that burst and not answered.
  bool SendUntil(const std::string& command, const std::function<bool()>& done) {
    if (Sim(command) != "ok") return false;
    for (int i = 0; i < 10; ++i) {
      if (WaitFor(done, TIMEOUT_MS / 10)) return true;
      Sim("repeat");
    }
    return false;
  }
  bool Last(const std::string& text) { return Sim("last").find(text) != std::string::npos; }
  bool Answered(int id, const std::string& want) {
    return WaitFor([&] { return Sim("answer " + std::to_string(id)) == want; }, TIMEOUT_MS);
  }
  Bytes Data(u32 at, u32 n) const {
    const Bytes all = ReadFileBytes(DataFile());
    if (all.size() < at + n) return {};
    return Bytes(all.begin() + at, all.begin() + at + n);
  }
  u32 Le(const Bytes& b, u32 at, u32 n) const {
    u32 v = 0;
    for (u32 i = 0; i < n; ++i) v |= u32{b[at + i]} << (8 * i);
    return v;
  }
  // Code and quantity of each record in the first item block of table `t`.
  std::vector<std::vector<u32>> Records(u32 t) const {
    std::vector<std::vector<u32>> out;
    const Bytes first = Data(TABLE_BASE + (t - 1) * TABLE_SIZE + FIRST_BLOCK, 2);
    if (first.size() != 2 || Le(first, 0, 2) == 0) return out;
    const Bytes b = Data(POOL_BASE + 2 + (Le(first, 0, 2) - 1) * BLOCK, BLOCK);
    for (u32 s = 0; s < SLOTS && b.size() == BLOCK; ++s) {
      const u32 code = Le(b, 2 + s * SLOT, 2);
      if (code == 0) break;
      out.push_back({code, Le(b, 2 + s * SLOT + 3, 4)});
    }
    return out;
  }
  bool WaitTotal(u32 t, const Bytes& want) {
    return WaitFor([&] { return Data(TABLE_BASE + (t - 1) * TABLE_SIZE + TOTAL, 4) == want; },
                   TIMEOUT_MS);
  }
  std::string Log() {
    std::string text = jpos_->Log() + "\n--- table 12 ---\n";
    for (u8 b : Data(TABLE_BASE + 11 * TABLE_SIZE + STATUS, 11)) text += std::to_string(b) + " ";
    for (const auto& r : Records(12))
      text += "\n" + std::to_string(r[0]) + " x " + std::to_string(r[1]);
    return text + "\n--- base ---\n" + Sim("state") + "\n" +
           ReadFileText(root_.path() / "sim/omsim-ttyS2.txt") + "\n--- printer ---\n" +
           ReadFileText(root_.path() / "sim/printer.txt");
  }
  void TearDown() override {
    KeyedRegister::TearDown();
    sim_.reset();
  }
  std::unique_ptr<Program> sim_;
};

// Clerk 2 orders PLU 1 twice and PLU 2 for table 12: the answer comes under the message's
// number, table 12 holds both items (5,00 + 1,50) and the receipt names clerk 2. The same
// message again (same number) is acknowledged and not booked twice. The subtotal request
// gets a message of its own with the table's amount, the table list names table 12, and the
// bill is acknowledged.
TEST_F(HandheldOrders, AnOrderLandsOnItsTableOnceAndIsPaid) {
  Run();
  ASSERT_EQ(Sim("order 2 12 1*2000 2"), "ok");
  ASSERT_TRUE(Answered(1, ACK_CAUSE_0)) << Log();
  ASSERT_TRUE(WaitTotal(12, {0x50, 0x06, 0, 0})) << Log();
  EXPECT_NE(Data(TABLE_BASE + 11 * TABLE_SIZE + STATUS, 1)[0] & 0x10, 0);
  EXPECT_EQ(Records(12), (std::vector<std::vector<u32>>{{PLU_1, 2}, {PLU_2, 1}, {TOTAL_RECORD, 3}}))
      << Log();

  ASSERT_EQ(Sim("repeat"), "ok");
  ASSERT_TRUE(WaitFor([&] { return State("received") == "2"; }, TIMEOUT_MS)) << Log();
  EXPECT_EQ(Sim("answer 1"), "<ACK/>");

  ASSERT_TRUE(SendUntil("subtotal 2 12", [&] {
    return Last("<CLERK>2<TABLE>12<SUBTOTAL>650</SUBTOTAL></TABLE></CLERK>");
  })) << Log();
  EXPECT_EQ(Sim("answer 2"), ACK_CAUSE_0);
  ASSERT_TRUE(SendUntil("tables 2", [&] {
    return Last("<OPENTABLES><CLERK>2<TABLE>12;</TABLE></CLERK></OPENTABLES>");
  })) << Log();

  ASSERT_TRUE(SendUntil("bill 2 12 1 650", [&] { return Sim("answer 4") != ""; })) << Log();
  EXPECT_EQ(Sim("answer 4"), ACK_CAUSE_0) << Log();
}

}  // namespace
