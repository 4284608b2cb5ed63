// Three running registers in a LAN of network namespaces (tools/netns), linked over UDP:
// a PLU programmed on register 1 reaches registers 2 and 3 byte for byte and sells there at
// its new price; the PC of register 1 reaches register 2 through "#02" records; kitchen
// tickets of two registers print whole on the printer of a third. Skipped
// where no namespace can be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "sim/lib/control.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/netlan.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

constexpr unsigned RECORD = 2, ENTER = 13, TYPE = 19, PLU_3 = 10003, CASH = 701;
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_X = 252, LOCK_CODE_P = 255;
constexpr unsigned MULTIPLY = 2, REPORT = 14, DEPT_1 = 5001, DEPT_2 = 5002;
constexpr u32 DEPT_TOTALS_1 = 3750 + 24, DEPT_TOTALS_2 = 3842 + 24;  // period 1 flag bytes
constexpr u8 BLOCK_ACTIVE = 0x10;
constexpr unsigned TABLE_KEY = 1301, BILL_KEY = 1303, PLU_1 = 10001, PLU_2 = 10002;
constexpr u32 TABLE_BASE = 23990, TABLE_SIZE = 36, STATUS = 25, FIRST_BLOCK = 28, TOTAL = 32;
constexpr int REGISTERS = 3;
constexpr int WAIT_MS = 20000;
const std::vector<u8> LAN_SETTINGS = {10, 77, 0, 10, 255, 255, 255, 0, 10, 77, 0, 1};

class NetworkLan : public ::testing::Test {
 protected:
  void SetUp() override {
    lan_ = std::make_unique<NetLan>(REGISTERS);
    if (!lan_->ok()) GTEST_SKIP() << lan_->reason();
    for (int k = 1; k <= REGISTERS; ++k) {
      TempRoot& root = roots_[k - 1];
      At(k);
      auto r = std::make_unique<PcRegister>(root);
      r->SellingSettings();
      r->SetParam(P_REGISTER, static_cast<u8>(k));
      r->SetParam(P_REGISTER_COUNT, REGISTERS);
      r->SetParam(P_NET_PORT, 255);
      r->PatchAm(AM_NetAddresses.offset, LAN_SETTINGS);
      SetFileOption(root, OPT_CHECK_LIST_ENTRY);
      SetFileOption(root, OPT_NET_PLU);
      SetFileOption(root, OPT_SOFT_MODE_LOCK);
      SetFileOption(root, OPT_OPEN_DRAWER_OK);
      Prepare(*r, root);
      r->SetNetns(lan_->Register(k));
      ASSERT_TRUE(r->Start()) << r->Log();
      registers_.push_back(std::move(r));
    }
  }
  void TearDown() override {
    for (std::size_t k = 1; k <= registers_.size(); ++k)
      EXPECT_EQ(Reg(static_cast<int>(k)).Stop(), 0) << Reg(static_cast<int>(k)).Log();
    registers_.clear();
  }
  // Settings of a test's own before each register starts.
  virtual void Prepare(PcRegister&, TempRoot&) {}
  // The simulators' sockets are found under JPOS_ROOT: the root of register k.
  void At(int k) { ::setenv("JPOS_ROOT", roots_[k - 1].path().c_str(), 1); }
  PcRegister& Reg(int k) {
    At(k);
    return *registers_[static_cast<std::size_t>(k - 1)];
  }
  int Keys(int k, std::vector<unsigned> codes) {
    std::string request = "keys";
    for (unsigned c : codes) request += " " + std::to_string(c);
    const std::vector<u8> a = Reg(k).Answer(request);
    return a.size() == 2 && a[0] == 0x06 ? a[1] : -1;
  }
  int Keys(int k, const std::string& typed, unsigned key) {
    std::vector<unsigned> codes(typed.begin(), typed.end());
    codes.push_back(key);
    return Keys(k, codes);
  }

  // n bytes at `field` of table 12 in register k's data memory (the factory tables: 36 bytes
  // each from 23990; the status at 25, the total at 32).
  std::vector<u8> Table12(int k, u32 field, u32 n) const {
    const auto bytes = ReadFileBytes(roots_[k - 1].sd() / "jpos.d00");
    const u32 at = TABLE_BASE + 11 * TABLE_SIZE + field;
    if (bytes.size() < at + n) return {};
    return {bytes.begin() + at, bytes.begin() + at + n};
  }

  std::unique_ptr<NetLan> lan_;
  TempRoot roots_[REGISTERS];
  std::vector<std::unique_ptr<PcRegister>> registers_;
};

TEST_F(NetworkLan, APluProgrammedOnRegister1IsTheSameOnTheOthersAndSellsThere) {
  const std::vector<u8> before = Reg(2).Answer("read 10000 3 0");
  ASSERT_FALSE(before.empty()) << Reg(2).Log();
  ASSERT_EQ(Keys(1, {LOCK_CODE_P}), 0);
  ASSERT_EQ(Keys(1, "20", TYPE), 0) << Reg(1).Log();
  ASSERT_EQ(Keys(1, "3", RECORD), 0);
  ASSERT_EQ(Keys(1, "COFFEE", ENTER), 0);
  ASSERT_EQ(Keys(1, {ENTER, ENTER}), 0);  // price 1
  ASSERT_EQ(Keys(1, "250", ENTER), 0);
  ASSERT_EQ(Keys(1, {TYPE}), 0);
  ASSERT_EQ(Keys(1, {LOCK_CODE_R}), 0);
  const std::vector<u8> programmed = Reg(1).Answer("read 10000 3 0");
  ASSERT_NE(programmed, before);
  for (int k : {2, 3}) {
    std::vector<u8> got;
    EXPECT_TRUE(WaitFor(
        [&] {
          got = Reg(k).Answer("read 10000 3 0");
          return got == programmed;
        },
        WAIT_MS))
        << "register " << k << ": " << testing::PrintToString(got) << " instead of "
        << testing::PrintToString(programmed) << "\n"
        << Reg(k).Log();
  }
  ASSERT_EQ(Keys(3, {PLU_3, CASH}), 0) << Reg(3).Log();
  EXPECT_TRUE(Reg(3).WaitPrinted("COFFEE")) << Reg(3).Log();
  EXPECT_TRUE(Reg(3).WaitPrinted("2,50")) << Reg(3).Log();
}

// pcpeer on register 1 with "to 2": register 2 answers, and its department names come back
// record by record, each acknowledged through register 1; "to 0" and "to 1" are served by
// register 1 itself.
TEST_F(NetworkLan, ThePcOfRegister1ReachesRegister2) {
  // Register 2 tells its own register number in the names of its departments.
  ASSERT_EQ(Reg(2).Answer("upload 5000;1;\"REGISTER 2\";").size(), 2u) << Reg(2).Log();
  const std::string own_size = Reg(2).Request("command V");
  const std::string own_names = Reg(2).Request("download 5000 1 3");
  ASSERT_NE(own_names.find("REGISTER 2"), std::string::npos) << own_names;
  EXPECT_EQ(Reg(1).Request("to 2"), "ok");
  EXPECT_EQ(Reg(1).Request("command V"), own_size) << Reg(1).Log() << Reg(2).Log();
  EXPECT_EQ(Reg(1).Request("download 5000 1 3"), own_names) << Reg(1).Log() << Reg(2).Log();
  EXPECT_EQ(Reg(1).Request("to off"), "ok");
  const std::string here = Reg(1).Request("download 5000 1 3");
  EXPECT_EQ(here.find("REGISTER 2"), std::string::npos) << here;
  for (const char* to : {"to 0", "to 1"}) {
    EXPECT_EQ(Reg(1).Request(to), "ok");
    EXPECT_EQ(Reg(1).Request("download 5000 1 3"), here) << to;
  }
}

// Table 12 opened on register 2 with three items is open on registers 1 and 3 with items and
// the same total; paid on register 1, it is free on all three.
TEST_F(NetworkLan, ATableOpenedOnOneRegisterIsPaidOnAnother) {
  for (int k = 1; k <= REGISTERS; ++k) {
    for (const char* record :
         {"10000;1;\"Steak\";;1;;;2,50;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;",
          "10000;2;\"Water\";;1;;;1,20;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;"
          ";",
          "1300;3;\"Bill\";12;;1234567;8"})
      ASSERT_EQ(Reg(k).Answer(std::string("upload ") + record), (std::vector<u8>{0x06, 0}))
          << Reg(k).Log();
  }
  ASSERT_EQ(Keys(2, {'1', '2', TABLE_KEY, PLU_1, PLU_1, PLU_2, TABLE_KEY}), 0) << Reg(2).Log();
  const std::vector<u8> open_total = {0x20, 0x06, 0, 0};
  for (int k = 1; k <= REGISTERS; ++k) {
    EXPECT_TRUE(WaitFor([&] { return Table12(k, TOTAL, 4) == open_total; }, WAIT_MS))
        << "register " << k << ": " << testing::PrintToString(Table12(k, TOTAL, 4)) << "\n"
        << Reg(k).Log();
    EXPECT_NE(Table12(k, STATUS, 1), std::vector<u8>{0}) << "register " << k;
    EXPECT_NE(Table12(k, FIRST_BLOCK, 2), (std::vector<u8>{0, 0})) << "its items, register " << k;
  }
  // Called up, its bill marked and paid: the table is closed on every register.
  ASSERT_EQ(Keys(1, {'1', '2', TABLE_KEY, BILL_KEY, CASH}), 0) << Reg(1).Log();
  for (int k = 1; k <= REGISTERS; ++k)
    EXPECT_TRUE(WaitFor([&] { return Table12(k, TOTAL, 4) == std::vector<u8>(4, 0); }, WAIT_MS))
        << "register " << k << ": " << testing::PrintToString(Table12(k, TOTAL, 4)) << "\n"
        << Reg(k).Log();
}

// Register k sells k,00 on department 1 (and register 2 0,50 on department 2); the
// consolidated department report on register 1 prints the sums of the three and leaves their
// totals as they were.
TEST_F(NetworkLan, AConsolidatedReportSumsTheDepartmentsOfAllRegisters) {
  for (int k = 1; k <= REGISTERS; ++k) {
    ASSERT_EQ(Keys(k, {LOCK_CODE_R}), 0);
    ASSERT_EQ(Keys(k, {'1', MULTIPLY, static_cast<unsigned>('0' + k), '0', '0', DEPT_1}), 0)
        << Reg(k).Log();
    if (k == 2) {
      ASSERT_EQ(Keys(k, {'5', '0', DEPT_2}), 0);
    }
    ASSERT_EQ(Keys(k, {CASH}), 0);
  }
  auto line_with = [&](const std::string& dept, const std::string& tail) {
    const auto lines = Reg(1).Printed();
    bool in = false;
    for (const std::string& l : lines) {
      if (l.find(dept) != l.npos) in = true;
      std::string t = l;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      if (in && t.find("Amount") != t.npos)
        return t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0;
    }
    return false;
  };
  ASSERT_EQ(Keys(1, {LOCK_CODE_X}), 0);
  EXPECT_EQ(Keys(1, "10000003", REPORT), 0) << Reg(1).Log();
  EXPECT_TRUE(WaitFor([&] { return line_with("Dept   2", " 0,50"); }, WAIT_MS))
      << testing::PrintToString(Reg(1).Printed()) << Reg(1).Log();
  EXPECT_TRUE(line_with("Dept   1", " 6,00")) << testing::PrintToString(Reg(1).Printed());
  for (int k = 1; k <= REGISTERS; ++k) {
    const auto d00 = ReadFileBytes(roots_[k - 1].sd() / "jpos.d00");
    ASSERT_GT(d00.size(), DEPT_TOTALS_2);
    EXPECT_NE(d00[DEPT_TOTALS_1] & BLOCK_ACTIVE, 0) << "an X clears nothing, register " << k;
  }
}

// Clerks and a table of parked sales behind the factory files (3 slots of 40 binary
// records); clerks float between the registers.
constexpr unsigned CLERK = 2000;
constexpr u32 PARK_BASE = 50992, PARK_SLOTS = 3, PARK_CAPACITY = 40, PARK_SIZE = 21 + 40 * 11;

std::vector<u8> le(u32 v, int n) {
  std::vector<u8> b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
  return b;
}

class FloatingClerks : public NetworkLan {
 protected:
  void Prepare(PcRegister& r, TempRoot& root) override {
    r.PatchAm(AM_ClerkCount.offset, le(15, 2));
    r.PatchAm(AM_ClerkIntBase.offset, le(PARK_BASE, 4));
    r.PatchAm(AM_ClerkIntSlots.offset, {static_cast<u8>(PARK_SLOTS)});
    r.PatchAm(AM_ClerkIntSlotSize.offset, le(PARK_SIZE, 2));
    r.PatchAm(AM_ClerkIntCapacity.offset, le(PARK_CAPACITY, 2));
    r.PatchAm(AM_ClerkIntForm.offset, {0});
    r.PatchAm(AM_DataMemSize.offset, le(PARK_BASE + PARK_SLOTS * PARK_SIZE, 4));
    SetFileOption(root, OPT_FLOATING_CLERKS);
  }
  u16 SlotOwner(int k) const {
    const auto d00 = ReadFileBytes(roots_[k - 1].sd() / "jpos.d00");
    return d00.size() > PARK_BASE + 1 ? static_cast<u16>(d00[PARK_BASE] | d00[PARK_BASE + 1] << 8)
                                      : 0xFFFF;
  }
};

// Clerk 5 sells on register 2 and is parked there by clerk 1; signing on at register 1, its
// sale comes over and goes on there; register 2's slot is free.
TEST_F(FloatingClerks, AParkedSaleFollowsItsClerkToAnotherRegister) {
  ASSERT_EQ(Keys(2, {LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys(2, {'5', CLERK}), 0) << Reg(2).Log();
  ASSERT_EQ(Keys(2, {'1', '2', '5', DEPT_1, '3', '7', '5', DEPT_2}), 0) << Reg(2).Log();
  ASSERT_EQ(Keys(2, {'1', CLERK}), 0) << Reg(2).Log();
  ASSERT_TRUE(WaitFor([&] { return SlotOwner(2) == 5; }, WAIT_MS)) << Reg(2).Log();

  ASSERT_EQ(Keys(1, {LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys(1, {'5', CLERK}), 0) << Reg(1).Log();
  EXPECT_TRUE(Reg(1).WaitPrinted("Recall")) << Reg(1).Log();
  ASSERT_EQ(Keys(1, {CASH}), 0) << Reg(1).Log();
  EXPECT_TRUE(Reg(1).WaitPrinted("5,00")) << Reg(1).Log();
  EXPECT_TRUE(WaitFor([&] { return SlotOwner(2) == 0; }, WAIT_MS)) << Reg(2).Log();
}

// Kitchen printer 1 stands at register 2's serial port 2 (a serial printer); registers 1 and
// 3 reach it by port code 22, and department 1 prints on it.
class NetworkKitchen : public NetworkLan {
 protected:
  static constexpr const char* KP = "/dev/ttyS1";
  void Prepare(PcRegister& r, TempRoot& root) override {
    const bool owner = &root == &roots_[1];
    r.SetParam(P_KITCHEN_TYPE, 12);
    r.SetParam(P_KITCHEN_PORT, owner ? 2 : 22);
    LoadSavedMemories(root);
    WM_DeptNo.set(1);
    ASSERT_NE(ReadDept(), 0);
    WM_DeptFlags.set(0x01);
    ASSERT_NE(WriteDept(), 0);
    {
      std::ofstream out(root.sd() / "jpos.d00", std::ios::binary);
      out.write(reinterpret_cast<const char*>(MemPtr), DATA_MEM_SIZE);
    }
    DataMemoryFree();
    if (!owner) return;
    printer_ = std::make_unique<Program>(root, "serialprinter", std::vector<std::string>{"--device", KP});
    ASSERT_TRUE(SimReady(SerialPrinterSocket(KP), WAIT_MS)) << printer_->Log();
  }
  void TearDown() override {
    NetworkLan::TearDown();
    printer_.reset();
  }
  // The lines of register 2's kitchen printer.
  std::vector<std::string> Transcript() {
    At(2);
    std::ifstream in(SerialPrinterTranscript(KP));
    std::vector<std::string> lines;
    for (std::string s; std::getline(in, s);) lines.push_back(s);
    return lines;
  }
  std::unique_ptr<Program> printer_;
};

// Registers 1 and 3 sell on department 1 at the same time: register 2's printer prints two
// whole tickets, one after the other, and nothing else (no release sequence cuts them).
TEST_F(NetworkKitchen, TicketsOfTwoRegistersPrintWholeOnTheThirdRegistersPrinter) {
  for (int k : {1, 3}) ASSERT_EQ(Keys(k, {LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys(1, {'2', MULTIPLY, '1', '0', '0', DEPT_1}), 0) << Reg(1).Log();
  ASSERT_EQ(Keys(3, {'1', '0', '0', DEPT_1}), 0) << Reg(3).Log();
  ASSERT_EQ(Keys(1, {CASH}), 0) << Reg(1).Log();
  ASSERT_EQ(Keys(3, {CASH}), 0) << Reg(3).Log();
  auto cuts = [](const std::vector<std::string>& l) {
    return std::count_if(l.begin(), l.end(), [](const std::string& s) { return s.rfind("[cut", 0) == 0; });
  };
  std::vector<std::string> lines;
  ASSERT_TRUE(WaitFor(
      [&] {
        lines = Transcript();
        return cuts(lines) >= 2;
      },
      WAIT_MS))
      << testing::PrintToString(lines) << Reg(1).Log() << Reg(2).Log();
  // Each ticket (up to its cut) has one header and one item line.
  std::vector<std::string> items;
  int headers = 0, item_lines = 0;
  for (const std::string& s : lines) {
    if (s.find("KP Header Line 1") != std::string::npos) ++headers;
    const bool item = s.find("x Dept") != std::string::npos;
    if (item) items.push_back(s.substr(s.find("x Dept") - 1, 1));
    item_lines += item ? 1 : 0;
    if (s.rfind("[cut", 0) == 0) {
      EXPECT_EQ(headers, 1) << testing::PrintToString(lines);
      EXPECT_EQ(item_lines, 1) << testing::PrintToString(lines);
      headers = item_lines = 0;
    }
  }
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::string>{"1", "2"})) << testing::PrintToString(lines);
  EXPECT_EQ(cuts(Transcript()), 2);
}

}  // namespace
