// Three running registers in a LAN of network namespaces (tools/netns), linked over UDP:
// a PLU programmed on register 1 reaches registers 2 and 3 byte for byte and sells there at
// its new price; the PC of register 1 reaches register 2 through "#02" records; kitchen
// tickets of two registers print whole on the printer of a third. Skipped
// where no namespace can be made. The same registers on a shared serial line (sim/netbus,
// no namespaces needed): lost answers, a stopped register and garbage on the line.
#include "app/comm/network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/keycodes.h"
#include "app/core/lx_pkt.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/guest/btotal.h"
#include "common/dle_frame.h"
#include "sim/lib/board_client.h"
#include "sim/lib/control.h"
#include "sim/lib/pty.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/netlan.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"
#include "tests/support/saved_tables.h"
#include "tests/support/screen.h"

namespace {

constexpr unsigned RECORD = 2, ENTER = 13, TYPE = 19, PLU_3 = 10003, CASH = 701, CLEAR = 1;
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_X = 252, LOCK_CODE_Z = 253, LOCK_CODE_P = 255;
constexpr unsigned MULTIPLY = 2, REPORT = 14, DEPT_1 = 5001, DEPT_2 = 5002;
constexpr u32 DEPT_TOTALS_1 = 3750 + 24, DEPT_TOTALS_2 = 3842 + 24;  // period 1 flag bytes
constexpr u8 BLOCK_ACTIVE = 0x10;
// Key 1304 is balance function 4, programmed as a move or as a split by the test that uses it.
constexpr unsigned TABLE_KEY = 1301, BILL_KEY = 1303, MOVE_KEY = 1304, SPLIT_KEY = 1304;
constexpr unsigned PLU_1 = 10001, PLU_2 = 10002;
constexpr u32 TABLE_BASE = 23990, TABLE_SIZE = 36, STATUS = 25, FIRST_BLOCK = 28, TOTAL = 32;
constexpr int REGISTERS = 3;
constexpr int WAIT_MS = 90000;
constexpr int SCREEN_W = 1024, SCREEN_H = 768;

class NetworkLan : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_) {
      // The line's end of every register, and one more for the test (`probe_`).
      std::vector<std::string> args = {"--device", BUS_DEVICE};
      for (const TempRoot& root : roots_) args.push_back(root.path().string());
      args.push_back(probe_.path().string());
      At(1);
      netbus_ = std::make_unique<Program>(roots_[0], "netbus", args);
      ASSERT_TRUE(SimReady(BusFile(".sock"), WAIT_MS)) << netbus_->Log();
    } else {
      lan_ = std::make_unique<NetLan>(lan_size_);
      NETLAN_OR_SKIP(*lan_);
    }
    // The network has three registers whatever the LAN's size (a register number that runs no
    // program would never answer, and every later data record would wait for it), unless a
    // test plays one more itself.
    ASSERT_TRUE(StartNetworkRegisters(roots_, network_, lan_.get(), registers_,
                                      [&](int, PcRegister& r, TempRoot& root) {
                                        if (bus_) {
                                          r.SetParam(P_NET_PORT, BUS_PORT);
                                          r.SetParam(P_COM_PORT + BUS_PORT, BUS_9600_BAUD);
                                        }
                                        SetFileOption(root, OPT_NET_PLU);
                                        if (soft_lock_) SetFileOption(root, OPT_SOFT_MODE_LOCK);
                                        SetFileOption(root, OPT_OPEN_DRAWER_OK);
                                        Prepare(r, root);
                                      }));
  }
  void TearDown() override {
    for (std::size_t k = 1; k <= registers_.size(); ++k)
      EXPECT_EQ(Reg(static_cast<int>(k)).Stop(), 0) << Reg(static_cast<int>(k)).Log();
    registers_.clear();
    netbus_.reset();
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
  std::vector<u8> Table12(int k, u32 field, u32 n) const { return Table(k, 12, field, n); }
  std::vector<u8> Table(int k, u32 table, u32 field, u32 n) const {
    return ReadFileRange(roots_[k - 1].sd() / "jpos.d00",
                         TABLE_BASE + (table - 1) * TABLE_SIZE + field, n);
  }

  // Register k's cable to the hub plugged in or pulled.
  void Cable(int k, bool in) {
    int status = -1;
    NetLan::Exec(lan_->Hub(), {IP_TOOL, "link", "set", "r" + std::to_string(k), in ? "up" : "down"},
                 status);
    ASSERT_EQ(status, 0);
  }
  // Every register's Ethernet drops `percent` of the frames it sends, chosen at random (an
  // eBPF filter on eth0's way out, built with clang and put there with tc): false when that
  // cannot be done here, with the reason in `why`.
  bool Loss(int percent, std::string& why) {
    const std::string source = (roots_[0].path() / "loss.c").string();
    const std::string object = (roots_[0].path() / "loss.o").string();
    std::ofstream(source)
        << "struct __sk_buff;\n"
           "static unsigned (*random_u32)(void) = (void*)7;  /* bpf_get_prandom_u32 */\n"
           "__attribute__((section(\"tc\"), used)) int drop(struct __sk_buff* skb "
           "__attribute__((unused))) {\n"
           "  return random_u32() < "
        << static_cast<unsigned long long>(percent) * 0x100000000ULL / 100
        << "ULL ? 2 : 0;  /* shot, ok */\n"
           "}\n"
           "char licence_text[] __attribute__((section(\"license\"), used)) = \"GPL\";\n";
    int status = -1;
    why = NetLan::Exec(lan_->Hub(), {CLANG, "-O2", "-target", "bpf", "-c", source, "-o", object},
                       status);
    if (status != 0) return why = "clang cannot build the loss filter: " + why, false;
    for (int k = 1; k <= REGISTERS; ++k) {
      for (const std::vector<std::string>& argv :
           {std::vector<std::string>{TC, "qdisc", "add", "dev", "eth0", "clsact"},
            std::vector<std::string>{TC, "filter", "add", "dev", "eth0", "egress", "bpf", "da",
                                     "obj", object, "sec", "tc"}}) {
        why = NetLan::Exec(lan_->Register(k), argv, status);
        if (status != 0)
          return why = "tc cannot put the loss filter on register " + std::to_string(k), false;
      }
    }
    return true;
  }
  static constexpr const char* CLANG = "/usr/bin/clang";
  static constexpr const char* TC = "/usr/sbin/tc";

  // Table t on register k's card: open or free, its total, and its items in order of their
  // codes (code x quantity @ price; a slot whose quantity came to nothing holds no item).
  std::string Table(int k, u32 t) const {
    const auto d00 = roots_[k - 1].sd() / "jpos.d00";
    const auto rec = SavedBytes(d00, saved_table::At(t, 0), saved_table::SIZE);
    if (rec.size() != saved_table::SIZE) return "unread";
    const u32 total = static_cast<u32>(LeValue(rec, saved_table::TOTAL, 4));
    char amount[32];
    std::snprintf(amount, sizeof amount, " %x,%02x:", total >> 8, total & 0xff);
    std::string s = (rec[saved_table::STATUS] & saved_table::OPEN) != 0 ? "open" : "free";
    s += amount;
    std::vector<SavedItem> items = SavedTableItems(d00, t);
    std::sort(items.begin(), items.end(),
              [](const SavedItem& a, const SavedItem& b) { return a.code < b.code; });
    for (const SavedItem& i : items)
      if (i.quantity != 0)
        s += " " + std::to_string(i.code) + "x" + std::to_string(i.quantity) + "@" +
             std::to_string(i.price);
    return s;
  }

  // Register k sells k,00 on department 1 (register 2 also 0,50 on department 2).
  void SellOnEach() {
    for (int k = 1; k <= REGISTERS; ++k) {
      ASSERT_EQ(Keys(k, {LOCK_CODE_R}), 0);
      ASSERT_EQ(Keys(k, {'1', MULTIPLY, static_cast<unsigned>('0' + k), '0', '0', DEPT_1}), 0)
          << Reg(k).Log();
      if (k == 2) {
        ASSERT_EQ(Keys(k, {'5', '0', DEPT_2}), 0);
      }
      ASSERT_EQ(Keys(k, {CASH}), 0);
    }
  }
  // Whether register 1 printed, after the line naming `dept`, an "Amount" line ending in
  // `tail`.
  bool AmountLine(const std::string& dept, const std::string& tail) {
    return AmountLineAfter(Reg(1).Printed(), dept, tail);
  }
  // Whether department `flags` (one of DEPT_TOTALS_1, _2) of register k has totals.
  bool HasTotals(int k, u32 flags) const {
    const auto flag = ReadFileRange(roots_[k - 1].sd() / "jpos.d00", flags, 1);
    return !flag.empty() && (flag[0] & BLOCK_ACTIVE) != 0;
  }
  int PrintedCount(int k, const std::string& text) {
    const auto lines = Reg(k).Printed();
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }

  // netbus's files (under register 1's root) and its transcript.
  std::string BusFile(const std::string& suffix) const {
    return (roots_[0].path() / ("sim/netbus" + suffix)).string();
  }
  std::vector<std::string> BusFrames() const;
  std::string BusControl(const std::string& command) const {
    return SimControl(BusFile(".sock"), command);
  }

  // Programs PLU 3 as COFFEE at 2,50 on register 1 (program 20): the same bytes stand on
  // registers 2 and 3, and register 3 sells it at its new price.
  void ProgramPlu3AndSellItOn3();
  // PLUs 1 (Steak 2,50) and 2 (Water 1,20) and the bill key on every register.
  void TableRecords() {
    for (int k = 1; k <= REGISTERS; ++k) {
      for (const char* record :
           {"10000;1;\"Steak\";;1;;;2,50;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;",
            "10000;2;\"Water\";;1;;;1,20;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;"
            ";",
            "1300;3;\"Bill\";12;;1234567;8"})
        ASSERT_EQ(Reg(k).Answer(std::string("upload ") + record), (std::vector<u8>{0x06, 0}))
            << Reg(k).Log();
    }
  }
  // The consolidated department Z on register 1 after SellOnEach: the sums of the three
  // printed, every register's department totals cleared.
  void ConsolidatedZ();
  // Programs PLU `plu`'s name and price 1 on register k (the price left as it is when
  // `price` is empty); its record as register k reads it.
  std::vector<u8> ProgramPlu(const std::string& plu, const std::string& name,
                             const std::string& price, int k = 1);

  // Table 1n called up on register k. A table stays in use by the register that booked it
  // ("Balance   Still Open") until its close has arrived.
  bool CallUp(int k, unsigned digit) {
    return WaitFor(
        [&] {
          const int error = Keys(k, {'1', digit, TABLE_KEY});
          if (error == ERR_BALANCE_OPEN) Keys(k, {CLEAR});
          return error == 0;
        },
        WAIT_MS);
  }

  // The check called up on register k billed and paid cash. A register that served the check
  // last is taken to hold it until its closing record comes, which may still be on its way
  // after the items and total it sent: the bill waits for that as the call-up does.
  bool BillAndPay(int k) {
    return WaitFor(
               [&] {
                 const int error = Keys(k, {BILL_KEY});
                 if (error == ERR_BALANCE_OPEN) Keys(k, {CLEAR});
                 return error == 0;
               },
               WAIT_MS) &&
           Keys(k, {CASH}) == 0;
  }

  // Table 12 opened on register 1 with two Steaks and a Water (6,20) and set aside.
  void BookTable12On1() {
    ASSERT_EQ(Keys(1, {'1', '2', TABLE_KEY, PLU_1, PLU_1, PLU_2, TABLE_KEY}), 0) << Reg(1).Log();
  }
  // Register k killed (nothing of it saved at the end) and started again.
  void KillAndStart(int k) {
    PcRegister& r = *registers_[static_cast<std::size_t>(k - 1)];
    r.Signal(SIGKILL);
    ASSERT_NE(r.Wait(WAIT_MS), 0) << r.Log();
    ASSERT_TRUE(r.Start()) << r.Log();
  }
  // Every register's card holds table 12 with the total 6,20 and the same status, and still
  // does once a later record of register 1 (a PLU's new name) has reached them all: nothing
  // of the table was taken twice.
  void Table12SameEverywhere() {
    const std::vector<u8> total = {0x20, 0x06, 0, 0};
    const auto same = [&] {
      for (int k = 1; k <= REGISTERS; ++k)
        if (Table12(k, TOTAL, 4) != total || Table12(k, STATUS, 1) != Table12(1, STATUS, 1))
          return false;
      return Table12(1, STATUS, 1) != std::vector<u8>{0};
    };
    const auto cards = [&] {
      std::string text;
      for (int k = 1; k <= REGISTERS; ++k)
        text += "register " + std::to_string(k) + ": total " +
                testing::PrintToString(Table12(k, TOTAL, 4)) + " status " +
                testing::PrintToString(Table12(k, STATUS, 1)) + "\n";
      return text;
    };
    ASSERT_TRUE(WaitFor(same, WAIT_MS)) << cards() << Reg(1).Log() << Reg(2).Log();
    const std::vector<u8> programmed = ProgramPlu("3", "COFFEE", "");
    for (int k : {2, 3})
      EXPECT_TRUE(WaitFor([&] { return Reg(k).Answer("read 10000 3 0") == programmed; }, WAIT_MS))
          << "register " << k << "\n"
          << Reg(k).Log();
    EXPECT_TRUE(same()) << cards();
  }

  // The soft mode lock takes the lock codes only as far as the clerk's rights go: without a
  // clerk file, R and P only.
  bool soft_lock_ = true;
  // The registers share a serial line (sim/netbus on serial port 3 at 9600 baud) instead of
  // a LAN.
  bool bus_ = false;
  static constexpr const char* BUS_DEVICE = "/dev/ttyS2";
  static constexpr u8 BUS_PORT = 3, BUS_9600_BAUD = 3;
  TempRoot probe_;
  std::unique_ptr<Program> netbus_;
  int lan_size_ = REGISTERS;  // hosts of the LAN (those above REGISTERS run no register)
  int network_ = REGISTERS;   // the registers' count of registers (P55)
  std::unique_ptr<NetLan> lan_;
  TempRoot roots_[REGISTERS];
  std::vector<std::unique_ptr<PcRegister>> registers_;
};

std::vector<std::string> NetworkLan::BusFrames() const {
  std::ifstream in(BusFile(".txt"));
  std::vector<std::string> lines;
  for (std::string s; std::getline(in, s);) lines.push_back(s);
  return lines;
}

TEST_F(NetworkLan, APluProgrammedOnRegister1IsTheSameOnTheOthersAndSellsThere) {
  ProgramPlu3AndSellItOn3();
}

std::vector<u8> NetworkLan::ProgramPlu(const std::string& plu, const std::string& name,
                                       const std::string& price, int k) {
  const std::string read = "read 10000 " + plu + " 0";
  const std::vector<u8> before = Reg(k).Answer(read);
  EXPECT_FALSE(before.empty()) << Reg(k).Log();
  EXPECT_EQ(Keys(k, {LOCK_CODE_P}), 0);
  EXPECT_EQ(Keys(k, "20", TYPE), 0) << Reg(k).Log();
  EXPECT_EQ(Keys(k, plu, RECORD), 0);
  EXPECT_EQ(Keys(k, name, ENTER), 0);
  if (!price.empty()) {
    EXPECT_EQ(Keys(k, {ENTER, ENTER}), 0);  // price 1
    EXPECT_EQ(Keys(k, price, ENTER), 0);
  }
  EXPECT_EQ(Keys(k, {TYPE}), 0);
  EXPECT_EQ(Keys(k, {LOCK_CODE_R}), 0);
  const std::vector<u8> programmed = Reg(k).Answer(read);
  EXPECT_NE(programmed, before);
  return programmed;
}

void NetworkLan::ProgramPlu3AndSellItOn3() {
  const std::vector<u8> programmed = ProgramPlu("3", "COFFEE", "250");
  ASSERT_FALSE(testing::Test::HasFailure());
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

// Register 2 sends one PLU record (its first, number 1) and is started again: its first record
// after the restart carries number 1 again and is a new record, not a repeat of the one before
// the restart. It reaches registers 1 and 3.
TEST_F(NetworkLan, TheFirstRecordOfARestartedRegisterIsTaken) {
  const auto reaches_the_others = [&](const std::string& plu, const std::vector<u8>& programmed) {
    for (int k : {1, 3}) {
      std::vector<u8> got;
      EXPECT_TRUE(WaitFor(
          [&] {
            got = Reg(k).Answer("read 10000 " + plu + " 0");
            return got == programmed;
          },
          WAIT_MS))
          << "PLU " << plu << " on register " << k << ": " << testing::PrintToString(got)
          << " instead of " << testing::PrintToString(programmed) << "\n"
          << Reg(k).Log();
    }
  };
  reaches_the_others("3", ProgramPlu("3", "COFFEE", "", 2));
  ASSERT_EQ(Reg(2).Stop(), 0) << Reg(2).Log();
  ASSERT_TRUE(Reg(2).Start()) << Reg(2).Log();
  reaches_the_others("2", ProgramPlu("2", "TEA", "", 2));
}

// Table 12 booked on register 1 and moved there onto table 13: the other registers move
// their copy too, its items and its total, and table 12 is free on all three.
TEST_F(NetworkLan, ATableMovedOnOneRegisterMovesOnTheOthers) {
  TableRecords();
  for (int k = 1; k <= REGISTERS; ++k)
    ASSERT_EQ(Reg(k).Answer("upload 1300;4;\"Move\";3;;1234567;8"), (std::vector<u8>{0x06, 0}));
  ASSERT_FALSE(testing::Test::HasFailure());
  BookTable12On1();
  const std::vector<u8> total = {0x20, 0x06, 0, 0};
  for (int k = 2; k <= REGISTERS; ++k)
    ASSERT_TRUE(WaitFor([&] { return Table12(k, TOTAL, 4) == total; }, WAIT_MS))
        << "register " << k << "\n"
        << Reg(k).Log();
  ASSERT_EQ(Keys(1, {'1', '2', TABLE_KEY, MOVE_KEY, '1', '3', TABLE_KEY}), 0) << Reg(1).Log();
  ASSERT_EQ(Table(1, 13, TOTAL, 4), total) << Reg(1).Log();
  const auto moved = [&](int k) {
    return Table(k, 13, TOTAL, 4) == total && Table12(k, TOTAL, 4) == std::vector<u8>(4, 0);
  };
  for (int k = 2; k <= REGISTERS; ++k) {
    EXPECT_TRUE(WaitFor([&] { return moved(k); }, WAIT_MS))
        << "register " << k << ": table 13 " << testing::PrintToString(Table(k, 13, TOTAL, 4))
        << ", table 12 " << testing::PrintToString(Table12(k, TOTAL, 4)) << "\n"
        << Reg(k).Log();
    EXPECT_NE(Table(k, 13, FIRST_BLOCK, 2), (std::vector<u8>{0, 0})) << "its items, register " << k;
    EXPECT_EQ(Table12(k, FIRST_BLOCK, 2), (std::vector<u8>{0, 0})) << "register " << k;
  }
  // Paid on register 2, it bills the items that were moved.
  ASSERT_EQ(Keys(2, {LOCK_CODE_R}), 0);
  ASSERT_TRUE(CallUp(2, '3')) << Reg(2).Log();
  ASSERT_TRUE(BillAndPay(2)) << Reg(2).Log();
  EXPECT_TRUE(Reg(2).WaitPrinted("Steak")) << Reg(2).Log();
  EXPECT_TRUE(Reg(2).WaitPrinted("6,20")) << Reg(2).Log();
}

// Tables 12 and 13 booked on register 1 with a Water each (1,20 and 0,09 of an added-on tax of
// 7,25 %: 1,29) and 12 moved there onto 13: the joined table's tax of 2,40 is 0,17, a cent
// less than its two halves', and table 13 comes to 2,57 on every register.
TEST_F(NetworkLan, AMoveOntoAnOpenTableJoinsItsTaxOnEveryRegister) {
  TableRecords();
  for (int k = 1; k <= REGISTERS; ++k)
    for (const char* record : {"1300;4;\"Move\";3;;1234567;8", "260;2;\"AddTax\";725;0,00;1;;1234567;8",
                               "5000;1;\"Dept   1\";1;;;;0;1234567;8;2;;;;;"})
      ASSERT_EQ(Reg(k).Answer(std::string("upload ") + record), (std::vector<u8>{0x06, 0}))
          << record << Reg(k).Log();
  ASSERT_EQ(Keys(1, {'1', '2', TABLE_KEY, PLU_2, TABLE_KEY}), 0) << Reg(1).Log();
  ASSERT_EQ(Keys(1, {'1', '3', TABLE_KEY, PLU_2, TABLE_KEY}), 0) << Reg(1).Log();
  const std::vector<u8> half = {0x29, 0x01, 0, 0}, joined = {0x57, 0x02, 0, 0};
  for (int k = 2; k <= REGISTERS; ++k)
    ASSERT_TRUE(WaitFor([&] { return Table(k, 13, TOTAL, 4) == half; }, WAIT_MS))
        << "register " << k << "\n"
        << Reg(k).Log();
  ASSERT_EQ(Keys(1, {'1', '2', TABLE_KEY, MOVE_KEY, '1', '3', TABLE_KEY}), 0) << Reg(1).Log();
  ASSERT_EQ(Table(1, 13, TOTAL, 4), joined) << Reg(1).Log();
  for (int k = 2; k <= REGISTERS; ++k)
    EXPECT_TRUE(WaitFor(
        [&] {
          return Table(k, 13, TOTAL, 4) == joined && Table12(k, TOTAL, 4) == std::vector<u8>(4, 0);
        },
        WAIT_MS))
        << "register " << k << ": table 13 " << testing::PrintToString(Table(k, 13, TOTAL, 4))
        << "\n"
        << Reg(k).Log();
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
  // "#0" alone names no register.
  EXPECT_EQ(Reg(1).Request("to off"), "ok");
  EXPECT_EQ(Reg(1).Request("record 2330"), "answer 04") << Reg(1).Log();
}

// With a password on register 2, the login of its own PC lets in neither the records that
// register 1 passes on from its PC nor those of a host's record service: the PC of register 1
// logs in through register 1 for itself, and then its record is taken.
TEST_F(NetworkLan, EachChannelOfThePcLinkLogsInForItself) {
  const std::vector<u8> done = {0x06, 0}, login_error = {0x06, 58};
  ASSERT_EQ(Reg(2).Answer("login S 1234"), done) << Reg(2).Log();
  ASSERT_EQ(Reg(2).Answer("login I 1234"), done);
  ASSERT_EQ(Reg(1).Request("to 2"), "ok");
  EXPECT_EQ(Reg(1).Answer("upload 5000;5;\"VIA 1\";"), login_error) << Reg(2).Log();
  const int hub = NetUdpSocket(lan_->Hub(), "10.77.0.1");
  ASSERT_GE(hub, 0);
  const std::string record = "U5000;5;\"HUB\";";
  sockaddr_in to = NetUdpAddress("10.77.0.11");
  to.sin_port = htons(UDP_RECORD_PORT);
  ::sendto(hub, record.data(), record.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  pollfd p{hub, POLLIN, 0};
  std::vector<u8> answer(16);
  if (::poll(&p, 1, WAIT_MS) > 0)
    answer.resize(static_cast<std::size_t>(
        std::max<ssize_t>(0, ::recv(hub, answer.data(), answer.size(), 0))));
  ::close(hub);
  EXPECT_EQ(answer, login_error) << Reg(2).Log();
  EXPECT_EQ(Reg(1).Answer("login I 1234"), done) << Reg(2).Log();
  EXPECT_EQ(Reg(1).Answer("upload 5000;5;\"VIA 1\";"), done) << Reg(2).Log();
  ASSERT_EQ(Reg(1).Request("to off"), "ok");
  const std::string names = Reg(2).Request("download 5000 5 5");
  EXPECT_NE(names.find("VIA 1"), std::string::npos) << names;
  EXPECT_EQ(names.find("HUB"), std::string::npos) << names;
}

// Table 12 opened on register 2 with three items is open on registers 1 and 3 with items and
// the same total; paid on register 1, it is free on all three.
TEST_F(NetworkLan, ATableOpenedOnOneRegisterIsPaidOnAnother) {
  TableRecords();
  ASSERT_FALSE(testing::Test::HasFailure());
  ASSERT_EQ(Keys(2, {'1', '2', TABLE_KEY, PLU_1, PLU_1, PLU_2, TABLE_KEY}), 0) << Reg(2).Log();
  const std::vector<u8> open_total = {0x20, 0x06, 0, 0};
  for (int k = 1; k <= REGISTERS; ++k) {
    EXPECT_TRUE(WaitFor([&] { return Table12(k, TOTAL, 4) == open_total; }, WAIT_MS))
        << "register " << k << ": " << testing::PrintToString(Table12(k, TOTAL, 4)) << "\n"
        << Reg(k).Log();
    EXPECT_NE(Table12(k, STATUS, 1), std::vector<u8>{0}) << "register " << k;
    // The items may come after the total.
    EXPECT_TRUE(WaitFor([&] { return Table12(k, FIRST_BLOCK, 2) != std::vector<u8>{0, 0}; },
                        WAIT_MS))
        << "its items, register " << k;
  }
  // Called up, its bill marked and paid: the table is closed on every register.
  ASSERT_TRUE(CallUp(1, '2')) << Reg(1).Log();
  ASSERT_TRUE(BillAndPay(1)) << Reg(1).Log();
  for (int k = 1; k <= REGISTERS; ++k)
    EXPECT_TRUE(WaitFor([&] { return Table12(k, TOTAL, 4) == std::vector<u8>(4, 0); }, WAIT_MS))
        << "register " << k << ": " << testing::PrintToString(Table12(k, TOTAL, 4)) << "\n"
        << Reg(k).Log();
}

// Table 12 (two Steaks and a Water, 6,20) booked on register 1 and called up on register 2,
// where one Steak is split off and paid (2,50): every register's copy holds the rest, 3,70,
// with the same items, and the rest paid on register 3 closes the table everywhere.
TEST_F(NetworkLan, ATablePaidInPartHoldsTheSameRestEverywhere) {
  TableRecords();
  for (int k = 1; k <= REGISTERS; ++k)
    ASSERT_EQ(Reg(k).Answer("upload 1300;4;\"Split\";13;;1234567;8"), (std::vector<u8>{0x06, 0}));
  ASSERT_FALSE(testing::Test::HasFailure());
  BookTable12On1();
  const std::string booked = "open 6,20: 99x3@620 10001x2@250 10002x1@120";
  for (int k = 2; k <= REGISTERS; ++k)
    ASSERT_TRUE(WaitFor([&] { return Table(k, 12) == booked; }, WAIT_MS))
        << "register " << k << ": " << Table(k, 12) << "\n"
        << Reg(k).Log();
  ASSERT_EQ(Keys(2, {LOCK_CODE_R}), 0);
  ASSERT_TRUE(CallUp(2, '2')) << Reg(2).Log();
  ASSERT_EQ(Keys(2, {SPLIT_KEY, PLU_1, CASH}), 0) << Reg(2).Log();
  ASSERT_TRUE(Reg(2).WaitPrinted("Steak")) << Reg(2).Log();
  const auto cards = [&] {
    std::string text;
    for (int k = 1; k <= REGISTERS; ++k)
      text += "register " + std::to_string(k) + ": " + Table(k, 12) + "\n";
    return text;
  };
  const auto rest_everywhere = [&] {
    const std::string payer = Table(2, 12);
    if (payer.rfind("open 3,70:", 0) != 0) return false;
    for (int k : {1, 3})
      if (Table(k, 12) != payer) return false;
    return true;
  };
  EXPECT_TRUE(WaitFor(rest_everywhere, WAIT_MS)) << cards() << Reg(1).Log() << Reg(3).Log();
  ASSERT_TRUE(CallUp(3, '2')) << Reg(3).Log();
  ASSERT_TRUE(BillAndPay(3)) << Reg(3).Log();
  EXPECT_TRUE(Reg(3).WaitPrinted("3,70")) << Reg(3).Log();
  const auto closed = [&] {
    for (int k = 1; k <= REGISTERS; ++k)
      if (Table(k, 12) != "free 0,00:") return false;
    return true;
  };
  EXPECT_TRUE(WaitFor(closed, WAIT_MS)) << cards();
}

// Register 2 has a sale open (a Water, not paid) while register 1 books table 12; once
// register 3 has the table on its card, register 2 has answered every record of it, and is
// killed at once. Started again, it holds the table as the others do, and nothing of the
// sale that was open (department 1 has no totals on its card).
TEST_F(NetworkLan, RecordsTakenDuringAnOpenSaleAreOnTheCardWhenAnswered) {
  TableRecords();
  ASSERT_FALSE(testing::Test::HasFailure());
  ASSERT_EQ(Keys(2, {LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys(2, {PLU_2}), 0) << Reg(2).Log();
  BookTable12On1();
  const std::vector<u8> total = {0x20, 0x06, 0, 0};
  ASSERT_TRUE(WaitFor([&] { return Table12(3, TOTAL, 4) == total; }, WAIT_MS)) << Reg(3).Log();
  KillAndStart(2);
  EXPECT_EQ(Table12(2, TOTAL, 4), total) << "register 2's card";
  EXPECT_FALSE(HasTotals(2, DEPT_TOTALS_1)) << "the open sale is not on the card";
  Table12SameEverywhere();
}

// Register 2 is stopped; register 1 books table 12, whose records wait for register 2 (and
// register 3's behind them), and is killed. Both started again, the records queued at the
// kill reach registers 2 and 3, once.
TEST_F(NetworkLan, RecordsQueuedWhenARegisterIsKilledAreSentAfterItsStart) {
  TableRecords();
  ASSERT_FALSE(testing::Test::HasFailure());
  ASSERT_EQ(Reg(2).Stop(), 0) << Reg(2).Log();
  BookTable12On1();
  // The table's closing record (252, 'B', kind 249, number 12, 'C'), queued after the sale
  // ended, is on register 1's card with the others before the register takes its next key.
  const std::vector<u8> closing = {252, 'B', 249, 0, 12, 'C'};
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto net = ReadFileBytes(roots_[0].sd() / "jpos.net");
        return std::search(net.begin(), net.end(), closing.begin(), closing.end()) != net.end();
      },
      WAIT_MS));
  KillAndStart(1);
  ASSERT_TRUE(Reg(2).Start()) << Reg(2).Log();
  Table12SameEverywhere();
}

// A cable fault: register 2's cable is pulled. Register 1 serves two Steaks on table 21,
// register 2 a Water, register 3 opens the table, sells a Water and is paid; the cable comes
// back, and within 30 s every register holds table 21 as the case says. Without a keeper of
// tables each register serves its table: register 1's records wait behind register 2 (so
// register 3 does not see them) and it says that register 2 does not answer; at the end the
// table stays open with what was served and not paid (two Steaks and register 2's Water), and
// register 3's Water is gone. With a keeper, a register that cannot reach it refuses the
// table with the network error (and goes on selling otherwise); register 3, reaching keeper
// 1, is paid for the Steaks too.
struct CableFaultCase {
  int keeper;                     // register keeping the tables; 0 none
  int loss;                       // per cent of the frames every register's Ethernet drops
  std::vector<int> refused;       // registers that refuse table 21 during the fault
  std::vector<std::string> want;  // table 21 on registers 1, 2, 3 at the end
};
// What a failure and the test list show of a case.
void PrintTo(const CableFaultCase& c, std::ostream* os) {
  *os << "keeper " << c.keeper << ", loss " << c.loss << " %";
}

class CableFault : public NetworkLan, public testing::WithParamInterface<CableFaultCase> {
 protected:
  void Prepare(PcRegister& r, TempRoot& root) override {
    if (GetParam().keeper == 0) return;
    r.SetParam(P_TABLE_KEEPER, static_cast<u8>(GetParam().keeper));
    SetFileOption(root, OPT_FLOATING_CHECKS);
  }
  bool Refused(int k) const {
    return std::find(GetParam().refused.begin(), GetParam().refused.end(), k) !=
           GetParam().refused.end();
  }
};

TEST_P(CableFault, ATableServedOnBothSidesEndsTheSameEverywhere) {
  TableRecords();
  ASSERT_FALSE(testing::Test::HasFailure());
  if (GetParam().loss != 0) {
    std::string why;
    const bool lossy = Loss(GetParam().loss, why);
    PEER_OR_SKIP(lossy, why);
  }
  Cable(2, false);
  const std::vector<unsigned> sales[REGISTERS] = {
      {PLU_1, PLU_1, TABLE_KEY}, {PLU_2, TABLE_KEY}, {PLU_2, BILL_KEY, CASH}};
  for (int k = 1; k <= REGISTERS; ++k) {
    if (Refused(k)) {
      EXPECT_EQ(Keys(k, {'2', '1', TABLE_KEY}), static_cast<int>(ERR_NETWORK)) << Reg(k).Log();
      ASSERT_EQ(Keys(k, {CODE_CLEAR}), 0);
      ASSERT_EQ(Keys(k, {PLU_2, CASH}), 0) << "register " << k << " sells on\n" << Reg(k).Log();
      continue;
    }
    std::vector<unsigned> keys = {'2', '1', TABLE_KEY};
    keys.insert(keys.end(), sales[k - 1].begin(), sales[k - 1].end());
    ASSERT_EQ(Keys(k, keys), 0) << "register " << k << "\n" << Reg(k).Log();
  }
  if (GetParam().keeper == 0) {
    EXPECT_TRUE(WaitFor(
        [&] {
          const std::vector<std::uint32_t> shot = FbShot(roots_[0], SCREEN_W, SCREEN_H, WAIT_MS);
          return !shot.empty() && FindText(shot, SCREEN_W, "Retry MC# 2", 2, 2).x >= 0;
        },
        WAIT_MS))
        << Reg(1).Log();
  }
  Cable(2, true);
  const auto same = [&] {
    for (int k = 1; k <= REGISTERS; ++k)
      if (Table(k, 21) != GetParam().want[static_cast<std::size_t>(k - 1)]) return false;
    return true;
  };
  const bool converged = WaitFor(same, 30000);
  std::string cards;
  for (int k = 1; k <= REGISTERS; ++k)
    cards += "register " + std::to_string(k) + ": " + Table(k, 21) + "\n";
  EXPECT_TRUE(converged) << cards << Reg(1).Log() << Reg(2).Log() << Reg(3).Log();
}

const std::string kOpen = "open 6,20: 99x3@620 10001x2@250 10002x1@120", kFree = "free 0,00:";
INSTANTIATE_TEST_SUITE_P(
    Keepers, CableFault,
    testing::Values(CableFaultCase{0, 0, {}, {kOpen, kOpen, kOpen}},
                    CableFaultCase{0, 30, {}, {kOpen, kOpen, kOpen}},
                    CableFaultCase{1, 0, {2}, {kFree, kFree, kFree}},
                    CableFaultCase{
                        2, 0, {1, 3}, {kFree, "open 1,20: 99x1@120 10002x1@120", kFree}}),
    [](const testing::TestParamInfo<CableFaultCase>& c) {
      return "Keeper" + std::to_string(c.param.keeper) + "Loss" + std::to_string(c.param.loss);
    });

// Register k sells k,00 on department 1 (and register 2 0,50 on department 2); the
// consolidated department report on register 1 prints the sums of the three and leaves their
// totals as they were.
TEST_F(NetworkLan, AConsolidatedReportSumsTheDepartmentsOfAllRegisters) {
  SellOnEach();
  ASSERT_EQ(Keys(1, {LOCK_CODE_X}), 0);
  EXPECT_EQ(Keys(1, "10000003", REPORT), 0) << Reg(1).Log();
  EXPECT_TRUE(WaitFor([&] { return AmountLine("Dept   2", " 0,50"); }, WAIT_MS))
      << testing::PrintToString(Reg(1).Printed()) << Reg(1).Log();
  EXPECT_TRUE(AmountLine("Dept   1", " 6,00")) << testing::PrintToString(Reg(1).Printed());
  for (int k = 1; k <= REGISTERS; ++k)
    EXPECT_TRUE(HasTotals(k, DEPT_TOTALS_1)) << "an X clears nothing, register " << k;
}

// The same report in lock Z (the mode lock as it stands, not the soft lock, which would keep
// a register without clerks in R and make it an X) prints the same sums as a cleared report,
// and leaves every register's department totals at zero.
class NetworkLanLocked : public NetworkLan {
 protected:
  NetworkLanLocked() { soft_lock_ = false; }
};

TEST_F(NetworkLanLocked, AConsolidatedZClearsTheDepartmentsOfAllRegisters) {
  SellOnEach();
  ConsolidatedZ();
}

// The consolidated Z runs on register 1; as soon as it has printed department 1 (register
// 2 answered its request and cleared its department 1) register 2 is killed and started
// again. Its card holds no department 1 totals: the next Z does not count them again.
TEST_F(NetworkLanLocked, ARegisterKilledAfterAnsweringItsClearIsNotCountedAgain) {
  SellOnEach();
  ASSERT_EQ(Keys(1, {LOCK_CODE_Z}), 0);
  PcRegister& one = Reg(1);  // JPOS_ROOT stays register 1's while the report runs
  auto report = std::async(std::launch::async, [&] { return one.Keys("10000003", REPORT); });
  const bool printed =
      WaitFor([&] { return AmountLineAfter(one.Printed(), "Dept   1", " 6,00"); }, WAIT_MS);
  if (printed) KillAndStart(2);
  ASSERT_EQ(report.wait_for(std::chrono::milliseconds(3 * WAIT_MS)), std::future_status::ready);
  report.get();
  ASSERT_TRUE(printed) << testing::PrintToString(one.Printed()) << one.Log();
  EXPECT_FALSE(HasTotals(2, DEPT_TOTALS_1)) << "register 2's card";
}

void NetworkLan::ConsolidatedZ() {
  ASSERT_EQ(Keys(1, {LOCK_CODE_Z}), 0);
  EXPECT_EQ(Keys(1, "10000003", REPORT), 0) << Reg(1).Log();
  EXPECT_TRUE(Reg(1).WaitPrinted("Report is Cleared")) << testing::PrintToString(Reg(1).Printed())
                                                       << Reg(1).Log();
  EXPECT_EQ(PrintedCount(1, "Z-Counter"), 1);
  EXPECT_TRUE(AmountLine("Dept   1", " 6,00")) << testing::PrintToString(Reg(1).Printed());
  EXPECT_TRUE(AmountLine("Dept   2", " 0,50")) << testing::PrintToString(Reg(1).Printed());
  // Stopped, each register saves its data memory as it stands.
  for (int k = 1; k <= REGISTERS; ++k) {
    EXPECT_EQ(Reg(k).Stop(), 0) << Reg(k).Log();
    for (u32 dept : {DEPT_TOTALS_1, DEPT_TOTALS_2})
      EXPECT_FALSE(HasTotals(k, dept)) << "register " << k << " at " << dept;
  }
}

// Register 3 is stopped: the consolidated report ends with its register line and
// "Network   Error", and prints no totals.
TEST_F(NetworkLan, AStoppedRegisterStopsAConsolidatedReport) {
  SellOnEach();
  EXPECT_EQ(Reg(3).Stop(), 0) << Reg(3).Log();
  ASSERT_EQ(Keys(1, {LOCK_CODE_X}), 0);
  EXPECT_EQ(Keys(1, "10000003", REPORT), static_cast<int>(ERR_NETWORK)) << Reg(1).Log();
  EXPECT_TRUE(Reg(1).WaitPrinted("Network   Error")) << testing::PrintToString(Reg(1).Printed());
  EXPECT_EQ(PrintedCount(1, "Register  3"), 1) << testing::PrintToString(Reg(1).Printed());
  EXPECT_FALSE(AmountLine("Dept   1", "")) << testing::PrintToString(Reg(1).Printed());
}

// With option 371 the report goes on without the stopped register: it is missing from the
// register lines, and registers 1 and 2 are summed.
class NetworkLanGoesOn : public NetworkLan {
 protected:
  void Prepare(PcRegister&, TempRoot& root) override {
    SetFileOption(root, OPT_CONSOLIDATE_ANSWERING);
  }
};

TEST_F(NetworkLanGoesOn, AStoppedRegisterIsLeftOutOfAConsolidatedReport) {
  SellOnEach();
  EXPECT_EQ(Reg(3).Stop(), 0) << Reg(3).Log();
  ASSERT_EQ(Keys(1, {LOCK_CODE_X}), 0);
  EXPECT_EQ(Keys(1, "10000003", REPORT), 0) << Reg(1).Log();
  EXPECT_TRUE(WaitFor([&] { return AmountLine("Dept   2", " 0,50"); }, WAIT_MS))
      << testing::PrintToString(Reg(1).Printed()) << Reg(1).Log();
  EXPECT_TRUE(AmountLine("Dept   1", " 3,00")) << testing::PrintToString(Reg(1).Printed());
  EXPECT_EQ(PrintedCount(1, "Register  1"), 1) << testing::PrintToString(Reg(1).Printed());
  EXPECT_EQ(PrintedCount(1, "Register  2"), 1) << testing::PrintToString(Reg(1).Printed());
  EXPECT_EQ(PrintedCount(1, "Register  3"), 0) << testing::PrintToString(Reg(1).Printed());
}

// Clerks and a table of parked sales behind the factory files (3 slots of 40 binary
// records); clerks float between the registers.
constexpr unsigned CLERK = 2000;
constexpr u32 PARK_BASE = 50992, PARK_SLOTS = 3, PARK_CAPACITY = 40, PARK_SIZE = 21 + 40 * 11;


// Tables kept by register 1 (option 412): the others copy a table from it when they open it
// and send what they book on it to register 1 alone.
class KeptTables : public NetworkLan {
 protected:
  static constexpr u32 BLOCK = saved_table::BLOCK;
  void Prepare(PcRegister& r, TempRoot& root) override {
    r.SetParam(P_TABLE_KEEPER, 1);
    SetFileOption(root, OPT_FLOATING_CHECKS);
  }
  // Table n's record and the blocks of its chain in register k's data memory.
  std::vector<u8> TableWithItems(int k, u32 n) const {
    return SavedTableChain(roots_[k - 1].sd() / "jpos.d00", n);
  }
  u32 TableTotal(int k, u32 n) const {
    const auto d00 = ReadFileBytes(roots_[k - 1].sd() / "jpos.d00");
    const u32 at = TABLE_BASE + (n - 1) * TABLE_SIZE + TOTAL;
    return d00.size() < at + 4 ? 0 : d00[at] | d00[at + 1] << 8 | d00[at + 2] << 16;
  }
};

// Table 7 is booked on register 1, its keeper, with eleven items (two blocks of the pool):
// nothing of it reaches register 2 until register 2 opens it, which copies its record and
// both blocks from register 1. Register 2 adds an item: what it books goes to register 1
// alone, and the table's record and chain read the same, byte for byte, on both.
TEST_F(KeptTables, ATableOpenedOnAnotherRegisterIsCopiedFromItsKeeper) {
  std::vector<unsigned> keys = {'7', TABLE_KEY};
  for (int p = 1; p <= 11; ++p) {
    const std::string record = "10000;" + std::to_string(p) + ";\"Item" + std::to_string(p) +
                               "\";;1;;;" + std::to_string(p) +
                               ",00;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;";
    for (int k = 1; k <= REGISTERS; ++k)
      ASSERT_EQ(Reg(k).Answer("upload " + record), (std::vector<u8>{0x06, 0})) << Reg(k).Log();
    keys.push_back(PLU_1 - 1 + static_cast<unsigned>(p));
  }
  keys.push_back(TABLE_KEY);
  ASSERT_EQ(Keys(1, keys), 0) << Reg(1).Log();
  std::vector<u8> kept;
  ASSERT_TRUE(WaitFor(
      [&] {
        kept = TableWithItems(1, 7);
        return kept.size() == TABLE_SIZE + 2 * BLOCK;
      },
      WAIT_MS))
      << testing::PrintToString(kept) << Reg(1).Log();
  EXPECT_EQ(TableWithItems(2, 7).size(), TABLE_SIZE) << "nothing reached register 2 yet";
  EXPECT_EQ(TableTotal(1, 7), 0x6600u) << std::hex << TableTotal(1, 7);  // 1,00 + ... + 11,00

  // Register 2's data memory is written at the end of its ticket: the copy, then 1,00 more.
  ASSERT_EQ(Keys(2, {'7', TABLE_KEY, PLU_1, TABLE_KEY}), 0) << Reg(2).Log();
  EXPECT_TRUE(WaitFor([&] { return TableTotal(2, 7) == 0x6700; }, WAIT_MS))
      << std::hex << TableTotal(2, 7) << Reg(2).Log();
  std::vector<u8> copy = TableWithItems(2, 7);
  EXPECT_EQ(copy.size(), TABLE_SIZE + 2 * BLOCK) << testing::PrintToString(copy);
  EXPECT_TRUE(WaitFor([&] { return TableWithItems(1, 7) == copy; }, WAIT_MS))
      << testing::PrintToString(TableWithItems(1, 7)) << "\ninstead of\n"
      << testing::PrintToString(copy) << Reg(1).Log();
  EXPECT_EQ(TableTotal(1, 7), 0x6700u);
  EXPECT_EQ(TableTotal(3, 7), 0u);
}

// Register 3 is in a sale on table 9; register 2, in a sale on the same table, marks its
// bill: the keeper tells register 2 that register 3 has the table in use ("Balance Still
// Open"), which register 2 cannot know otherwise, since what register 3 books on a kept table
// goes to the keeper alone.
TEST_F(KeptTables, TheKeeperTellsWhichRegisterHasATableInUse) {
  for (int k = 1; k <= REGISTERS; ++k)
    ASSERT_EQ(Reg(k).Answer("upload 1300;3;\"Bill\";12;;1234567;8"), (std::vector<u8>{0x06, 0}))
        << Reg(k).Log();
  ASSERT_EQ(Keys(3, {'9', TABLE_KEY, PLU_1}), 0) << Reg(3).Log();
  ASSERT_EQ(Keys(2, {'9', TABLE_KEY, PLU_2}), 0) << Reg(2).Log();
  EXPECT_EQ(Keys(2, {BILL_KEY}), static_cast<int>(ERR_BALANCE_OPEN)) << Reg(2).Log();
}

// Table 1 is in use on register 1, the keeper; register 2 does not see it. A sale on register
// 2 put on a free table by a type-6 key without a number goes onto the table the keeper
// names and is booked there on the keeper: 4, the keeper's next number of its own (network
// numbering: 1, 4, 7, ...), where register 2 alone would have taken its own 2.
TEST_F(KeptTables, TheKeeperNamesTheFreeTableForASale) {
  TableRecords();
  for (int k = 1; k <= REGISTERS; ++k)
    ASSERT_EQ(Reg(k).Answer("upload 1300;5;\"Free\";23;;1234567;8"), (std::vector<u8>{0x06, 0}))
        << Reg(k).Log();
  ASSERT_EQ(Keys(1, {'1', TABLE_KEY, PLU_1, TABLE_KEY}), 0) << Reg(1).Log();
  ASSERT_TRUE(WaitFor([&] { return TableTotal(1, 1) == 0x0250; }, WAIT_MS)) << Reg(1).Log();
  ASSERT_EQ(TableTotal(2, 1), 0u);
  ASSERT_EQ(Keys(2, {PLU_2, 1305}), 0) << Reg(2).Log();
  EXPECT_TRUE(WaitFor([&] { return TableTotal(1, 4) == 0x0120; }, WAIT_MS))
      << std::hex << TableTotal(1, 4) << testing::PrintToString(Reg(2).Printed());
  EXPECT_EQ(TableTotal(1, 2), 0u);
  EXPECT_EQ(TableTotal(1, 1), 0x0250u);
}

class FloatingClerks : public NetworkLan {
 protected:
  void Prepare(PcRegister& r, TempRoot& root) override {
    r.PatchAm(AM_ClerkCount.offset, LeBytes(15, 2));
    r.PatchAm(AM_ClerkIntBase.offset, LeBytes(PARK_BASE, 4));
    r.PatchAm(AM_ClerkIntSlots.offset, {static_cast<u8>(PARK_SLOTS)});
    r.PatchAm(AM_ClerkIntSlotSize.offset, LeBytes(PARK_SIZE, 2));
    r.PatchAm(AM_ClerkIntCapacity.offset, LeBytes(PARK_CAPACITY, 2));
    r.PatchAm(AM_ClerkIntForm.offset, {0});
    r.PatchAm(AM_DataMemSize.offset, LeBytes(PARK_BASE + PARK_SLOTS * PARK_SIZE, 4));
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

// Clerk 5 rings 30 items on register 2 (more than one block of records); at register 1 the
// whole sale comes over and is paid there, and register 2's parking slot is free.
TEST_F(FloatingClerks, ASaleOfThirtyItemsFollowsItsClerkWhole) {
  constexpr int ITEMS = 30;
  ASSERT_EQ(Keys(2, {LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys(2, {'5', CLERK}), 0) << Reg(2).Log();
  for (int k = 1; k <= ITEMS; ++k) {
    const std::string cents = std::to_string(k);
    std::vector<unsigned> keys(cents.begin(), cents.end());
    keys.push_back(DEPT_1);
    ASSERT_EQ(Keys(2, keys), 0) << "item " << k << "\n" << Reg(2).Log();
  }
  ASSERT_EQ(Keys(2, {'1', CLERK}), 0) << Reg(2).Log();
  ASSERT_TRUE(WaitFor([&] { return SlotOwner(2) == 5; }, WAIT_MS)) << Reg(2).Log();

  ASSERT_EQ(Keys(1, {LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys(1, {'5', CLERK}), 0) << Reg(1).Log();
  // 30 items worth 0,01 to 0,30: a block lost or taken twice changes the count or the sum.
  EXPECT_TRUE(Reg(1).WaitPrinted("30 Recall")) << testing::PrintToString(Reg(1).Printed());
  ASSERT_EQ(Keys(1, {CASH}), 0) << Reg(1).Log();
  std::string total;
  EXPECT_TRUE(WaitFor(
      [&] {
        for (const std::string& l : Reg(1).Printed())
          if (l.find("Total") != std::string::npos) total = l;
        return !total.empty();
      },
      WAIT_MS));
  EXPECT_NE(total.find(" 30 Total"), std::string::npos) << total;
  EXPECT_NE(total.find(" 4,65"), std::string::npos) << total;
  EXPECT_TRUE(WaitFor([&] { return SlotOwner(2) == 0; }, WAIT_MS)) << Reg(2).Log();
}

// Kitchen printer 1 stands at register 2's serial port 2 (a serial printer); registers 1 and
// 3 reach it by port code 22, and department 1 prints on it.
constexpr int KITCHEN_DEPTS = 10;

// Departments 1 to KITCHEN_DEPTS print on kitchen printer 1 (in the saved files of `root`).
void KitchenDepartments(TempRoot& root) {
  LoadSavedMemories(root);
  for (int d = 1; d <= KITCHEN_DEPTS; ++d) {
    WM_DeptNo.set(static_cast<u16>(d));
    ASSERT_NE(ReadDept(), 0);
    WM_DeptFlags.set(0x01);
    ASSERT_NE(WriteDept(), 0);
  }
  {
    std::ofstream out(root.sd() / "jpos.d00", std::ios::binary);
    out.write(reinterpret_cast<const char*>(MemPtr), DATA_MEM_SIZE);
  }
  DataMemoryFree();
}

long Cuts(const std::vector<std::string>& lines) {
  return std::count_if(lines.begin(), lines.end(),
                       [](const std::string& s) { return s.rfind("[cut", 0) == 0; });
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string s; std::getline(in, s);) lines.push_back(s);
  return lines;
}

// PLUs kept by code (7 code bytes, 90 records), loaded over each register's PC link: the
// same code stands at a different position of each register's index.
class PluCodes : public NetworkLan {
 protected:
  static constexpr u32 INDEX_BASE = 51200, USED_SIZE = 52224, PLU_RECORD = 118, PLU_COUNT = 90;
  static constexpr u8 PLU_CODE_LEN = 7;
  void Prepare(PcRegister& r, TempRoot&) override {
    r.PatchAm(AM_PluCount.offset, LeBytes(PLU_COUNT, 4));
    r.PatchAm(AM_PluCodeLen.offset, {PLU_CODE_LEN});
    r.PatchAm(AM_PluRecSize.offset, LeBytes(PLU_RECORD + 2 + PLU_CODE_LEN, 4));
    r.PatchAm(AM_PluIndexBase.offset, LeBytes(INDEX_BASE, 4));
    r.PatchAm(AM_DataMemSize.offset, LeBytes(USED_SIZE, 4));
  }
  // Register k's PLU file holds these PLUs (code, name, price 1) and nothing else.
  void Load(int k, const std::vector<std::array<std::string, 3>>& plus) {
    for (const char* job : {"command PC", "command PX"})
      ASSERT_EQ(Reg(k).Answer(job), (std::vector<u8>{0x06, 0x00})) << job << Reg(k).Log();
    for (const auto& p : plus) {
      const std::string record =
          "upload 10000;" + p[0] + ";\"" + p[1] + "\";\"\";1;;;" + p[2] + ";";
      ASSERT_EQ(Reg(k).Answer(record), (std::vector<u8>{0x06, 0x00})) << record << Reg(k).Log();
    }
  }
};

// Register 1 knows ANGEL (code 1111111) and BREAD (2222222), register 2 BREAD and DATES
// (9999999), register 3 only DATES: BREAD is PLU 2 on register 1, PLU 1 on register 2 and
// unknown on register 3. BREADs booked on tables at register 1 are BREADs on register 2's
// copy and go to the last department on register 3's.
TEST_F(PluCodes, AnItemOfAPluKeptByCodeIsBookedByItsCode) {
  Load(1, {{"1111111", "ANGEL", "1,00"}, {"2222222", "BREAD", "2,00"}});
  Load(2, {{"2222222", "BREAD", "2,00"}, {"9999999", "DATES", "9,00"}});
  Load(3, {{"9999999", "DATES", "9,00"}});
  for (int k = 1; k <= REGISTERS; ++k)
    ASSERT_EQ(Reg(k).Answer("upload 1300;3;\"Bill\";12;;1234567;8"), (std::vector<u8>{0x06, 0}));
  const unsigned last_dept =
      LeValue(ReadFileBytes(roots_[2].sd() / "jpos.jap"), AM_DeptCount.offset, 2);
  ASSERT_EQ(Reg(3).Answer("upload 5000;" + std::to_string(last_dept) +
                          ";\"LASTDEPT\";1;;;;0;1234567;8;2;;;;;"),
            (std::vector<u8>{0x06, 0x00}))
      << Reg(3).Log();
  ASSERT_FALSE(testing::Test::HasFailure());
  for (int k = 1; k <= REGISTERS; ++k) ASSERT_EQ(Keys(k, {LOCK_CODE_R}), 0);

  // Tables 12 and 13, one paid on register 2, the other on register 3 (the payment of one
  // clears it on the others).
  const std::vector<u8> total = {0x00, 0x02, 0, 0};
  for (unsigned table : {12u, 13u}) {
    ASSERT_EQ(Keys(1, {'1', '0' + table % 10, TABLE_KEY, PLU_2, TABLE_KEY}), 0) << Reg(1).Log();
    for (int k = 2; k <= REGISTERS; ++k)
      ASSERT_TRUE(WaitFor([&] { return Table(k, table, TOTAL, 4) == total; }, WAIT_MS))
          << "table " << table << ", register " << k << "\n"
          << Reg(k).Log();
  }
  EXPECT_EQ(PrintedCount(1, "BREAD"), 2) << Reg(1).Log();
  ASSERT_TRUE(CallUp(2, '2')) << Reg(2).Log();
  ASSERT_TRUE(BillAndPay(2)) << Reg(2).Log();
  EXPECT_TRUE(Reg(2).WaitPrinted("BREAD")) << Reg(2).Log();
  ASSERT_TRUE(CallUp(3, '3')) << Reg(3).Log();
  ASSERT_TRUE(BillAndPay(3)) << Reg(3).Log();
  EXPECT_TRUE(Reg(3).WaitPrinted("LASTDEPT")) << Reg(3).Log();
  for (int k : {2, 3}) EXPECT_EQ(PrintedCount(k, "DATES"), 0) << "register " << k;
}

class NetworkKitchen : public NetworkLan {
 protected:
  static constexpr const char* KP = "/dev/ttyS1";
  void Prepare(PcRegister& r, TempRoot& root) override {
    const bool owner = &root == &roots_[1];
    r.SetParam(P_KITCHEN_TYPE, 12);
    r.SetParam(P_KITCHEN_PORT, owner ? 2 : 22);
    if (!by_record_) KitchenDepartments(root);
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
    return Lines(SerialPrinterTranscript(KP));
  }
  std::unique_ptr<Program> printer_;
  // The departments name their kitchen printer in their record over the PC link, not in the
  // saved files.
  bool by_record_ = false;
};

// Registers 1 and 3 sell on department 1 at the same time: register 2's printer prints two
// whole tickets, one after the other, and nothing else (no release sequence cuts them).
TEST_F(NetworkKitchen, TicketsOfTwoRegistersPrintWholeOnTheThirdRegistersPrinter) {
  for (int k : {1, 3}) ASSERT_EQ(Keys(k, {LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys(1, {'2', MULTIPLY, '1', '0', '0', DEPT_1}), 0) << Reg(1).Log();
  ASSERT_EQ(Keys(3, {'1', '0', '0', DEPT_1}), 0) << Reg(3).Log();
  ASSERT_EQ(Keys(1, {CASH}), 0) << Reg(1).Log();
  ASSERT_EQ(Keys(3, {CASH}), 0) << Reg(3).Log();
  std::vector<std::string> lines;
  ASSERT_TRUE(WaitFor(
      [&] {
        lines = Transcript();
        return Cuts(lines) >= 2;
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
  EXPECT_EQ(Cuts(Transcript()), 2);
}

// A ticket of ten items is longer than a frame: it travels in several frames and prints
// whole, in the order of its items, as one ticket.
TEST_F(NetworkKitchen, ATicketOfSeveralFramesPrintsWhole) {
  ASSERT_EQ(Keys(1, {LOCK_CODE_R}), 0);
  for (int d = 1; d <= KITCHEN_DEPTS; ++d)
    ASSERT_EQ(Keys(1, {'1', '0', '0', static_cast<unsigned>(DEPT_1 + d - 1)}), 0) << Reg(1).Log();
  ASSERT_EQ(Keys(1, {CASH}), 0) << Reg(1).Log();
  std::vector<std::string> lines;
  ASSERT_TRUE(WaitFor(
      [&] {
        lines = Transcript();
        return Cuts(lines) >= 1;
      },
      WAIT_MS))
      << testing::PrintToString(lines) << Reg(1).Log() << Reg(2).Log();
  std::vector<std::string> items;
  for (const std::string& l : lines) {
    if (l.rfind("[cut", 0) == 0) break;
    if (const auto at = l.find("x Dept"); at != std::string::npos) {
      std::string name = l.substr(at + 2);
      while (!name.empty() && (name.back() == ' ' || name.back() == '|')) name.pop_back();
      items.push_back(name);
    }
  }
  ASSERT_EQ(items.size(), static_cast<std::size_t>(KITCHEN_DEPTS)) << testing::PrintToString(lines);
  for (int d = 1; d <= KITCHEN_DEPTS; ++d)
    EXPECT_NE(items[static_cast<std::size_t>(d - 1)].find(std::to_string(d)), std::string::npos)
        << testing::PrintToString(lines);
  At(2);
  const auto state = SimStateLines(SerialPrinterControl(KP, "state"));
  EXPECT_GT(std::stol(state.at("received")), 2 * 255) << "more than two frames' worth";
  EXPECT_EQ(Cuts(Transcript()), 1);
}

// Register 2's printer is not ready (off line): register 1's frame waits, its paper message buzzes
// every 5 s, and the ticket prints once when the printer is back.
TEST_F(NetworkKitchen, APrinterNotReadyPrintsTheTicketOnceItIsBack) {
  At(2);
  ASSERT_EQ(SerialPrinterControl(KP, "online off"), "ok");
  ASSERT_EQ(Keys(1, {LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys(1, {'1', '0', '0', DEPT_1, CASH}), 0) << Reg(1).Log();
  At(1);
  const int before = std::stoi(BoardState()["buzzes"]);
  EXPECT_TRUE(WaitFor([&] { return std::stoi(BoardState()["buzzes"]) >= before + 2; }, WAIT_MS))
      << "the paper message buzzes every 5 s\n" << Reg(1).Log();
  EXPECT_EQ(Cuts(Transcript()), 0) << testing::PrintToString(Transcript());
  At(2);
  ASSERT_EQ(SerialPrinterControl(KP, "online on"), "ok");
  std::vector<std::string> lines;
  EXPECT_TRUE(WaitFor(
      [&] {
        lines = Transcript();
        return Cuts(lines) >= 1;
      },
      WAIT_MS))
      << testing::PrintToString(lines) << Reg(1).Log() << Reg(2).Log();
  // The frames register 1 sends again meanwhile print nothing more.
  ASSERT_EQ(Keys(3, {LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys(3, {'2', MULTIPLY, '1', '0', '0', DEPT_1, CASH}), 0) << Reg(3).Log();
  EXPECT_TRUE(WaitFor([&] { return Cuts(Transcript()) >= 2; }, WAIT_MS));
  lines = Transcript();
  EXPECT_EQ(Cuts(lines), 2) << testing::PrintToString(lines);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("KP Header Line 1") != l.npos; }),
            2)
      << testing::PrintToString(lines);
}

// Every register's Ethernet drops 30 % of what it sends. Department 1 sends its items to
// kitchen printer 1 by the kitchen byte of its record (loaded over register 1's PC link);
// register 1 sells one item, then two: register 2's printer prints each ticket once, whole.
class NetworkKitchenLossy : public NetworkKitchen {
 protected:
  NetworkKitchenLossy() { by_record_ = true; }
};

TEST_F(NetworkKitchenLossy, AKitchenTicketByTheDepartmentsRecordPrintsOnce) {
  ASSERT_EQ(Reg(1).Answer("upload 5000;1;;;;;;;;;;;1;"), (std::vector<u8>{0x06, 0}))
      << Reg(1).Log();
  std::string why;
  const bool lossy = Loss(30, why);
  PEER_OR_SKIP(lossy, why);
  ASSERT_EQ(Keys(1, {LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys(1, {'1', '0', '0', DEPT_1, CASH}), 0) << Reg(1).Log();
  std::vector<std::string> lines;
  ASSERT_TRUE(WaitFor(
      [&] {
        lines = Transcript();
        return Cuts(lines) >= 1;
      },
      WAIT_MS))
      << testing::PrintToString(lines) << Reg(1).Log() << Reg(2).Log();
  // The second ticket comes after every frame of the first (a repeated frame of the first
  // would print before it).
  ASSERT_EQ(Keys(1, {'2', MULTIPLY, '1', '0', '0', DEPT_1, CASH}), 0) << Reg(1).Log();
  ASSERT_TRUE(WaitFor(
      [&] {
        lines = Transcript();
        return Cuts(lines) >= 2;
      },
      WAIT_MS))
      << testing::PrintToString(lines) << Reg(1).Log() << Reg(2).Log();
  std::vector<std::string> items;
  int headers = 0, tickets = 0;
  for (const std::string& l : lines) {
    if (l.find("KP Header Line 1") != std::string::npos) ++headers;
    if (const auto at = l.find("x Dept"); at != std::string::npos)
      items.push_back(std::to_string(tickets) + ":" + l.substr(at - 1, 1));
    if (l.rfind("[cut", 0) == 0) {
      ++tickets;
      EXPECT_EQ(headers, tickets) << testing::PrintToString(lines);
    }
  }
  EXPECT_EQ(tickets, 2) << testing::PrintToString(lines);
  EXPECT_EQ(items, (std::vector<std::string>{"0:1", "1:2"})) << testing::PrintToString(lines);
}

// Register 1's receipt printer is the serial printer of register 3 (port code 32): register 3
// runs it as its kitchen printer 1 on serial port 2.
class RemoteReceipt : public NetworkKitchen {
 protected:
  static constexpr u8 RECEIPT_ON_3 = 32, SERIAL_TYPE = 12;
  void Prepare(PcRegister& r, TempRoot& root) override {
    if (&root == &roots_[0]) {
      r.SetParam(P_RECEIPT_TYPE, SERIAL_TYPE);
      r.SetParam(P_RECEIPT_PORT, RECEIPT_ON_3);
      return;
    }
    if (&root != &roots_[2]) return;
    r.SetParam(P_KITCHEN_TYPE, SERIAL_TYPE);
    r.SetParam(P_KITCHEN_PORT, 2);
    printer_ =
        std::make_unique<Program>(root, "serialprinter", std::vector<std::string>{"--device", KP});
    ASSERT_TRUE(SimReady(SerialPrinterSocket(KP), WAIT_MS)) << printer_->Log();
  }
  std::vector<std::string> Transcript() {
    At(3);
    return Lines(SerialPrinterTranscript(KP));
  }
};

// Two sales of register 1: each receipt ends on register 3's printer with its cut, after its
// last line and before the next receipt's first.
TEST_F(RemoteReceipt, EachReceiptOnAnotherRegistersPrinterEndsWithItsCut) {
  ASSERT_EQ(Keys(1, {LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys(1, {'1', '2', '3', DEPT_1, CASH}), 0) << Reg(1).Log();
  ASSERT_EQ(Keys(1, {'4', '5', '6', DEPT_2, CASH}), 0) << Reg(1).Log();
  std::vector<std::string> lines;
  EXPECT_TRUE(WaitFor(
      [&] {
        lines = Transcript();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
          return l.find("4,56") != std::string::npos;
        });
      },
      WAIT_MS))
      << testing::PrintToString(lines) << Reg(1).Log() << Reg(3).Log();
  // The second receipt's number line ends it: wait for its cut.
  EXPECT_TRUE(WaitFor(
      [&] {
        lines = Transcript();
        return Cuts(lines) >= 2;
      },
      WAIT_MS))
      << testing::PrintToString(lines);
  // Each receipt's amount stands before its own cut, and nothing but feeds stands after the
  // last cut.
  std::vector<std::string> ticket_of;
  long cut = 0;
  for (const std::string& l : lines) {
    if (l.rfind("[cut", 0) == 0) ++cut;
    for (const char* amount : {"1,23", "4,56"})
      if (l.find(amount) != std::string::npos && l.find("Dept") != std::string::npos)
        ticket_of.push_back(std::to_string(cut) + ":" + amount);
  }
  EXPECT_EQ(ticket_of, (std::vector<std::string>{"0:1,23", "1:4,56"}))
      << testing::PrintToString(lines);
  EXPECT_EQ(Cuts(lines), 2) << testing::PrintToString(lines);
}

// Register 3 stops and is switched off in the list of registers (program 99) of register 2,
// which tells the others: a sale on register 1, whose receipt printer is register 3's, is
// refused with the network's error, not a paper end; switched on and started again,
// register 3 prints the next sale's receipt.
TEST_F(RemoteReceipt, ASwitchedOffPrintingRegisterIsANetworkErrorNotPaper) {
  ASSERT_EQ(Reg(3).Stop(), 0) << Reg(3).Log();
  const auto switch_3 = [&](char on) {
    ASSERT_EQ(Keys(2, {LOCK_CODE_P}), 0);
    ASSERT_EQ(Keys(2, "99", TYPE), 0) << Reg(2).Log();
    ASSERT_EQ(Keys(2, "3", MULTIPLY), 0) << Reg(2).Log();
    ASSERT_EQ(Keys(2, {static_cast<unsigned>(on), ENTER}), 0) << Reg(2).Log();
    ASSERT_EQ(Keys(2, {TYPE, LOCK_CODE_R}), 0);
  };
  ASSERT_NO_FATAL_FAILURE(switch_3('0'));
  ASSERT_EQ(Keys(1, {LOCK_CODE_R}), 0);
  int refused = -1;
  EXPECT_TRUE(WaitFor(
      [&] {
        refused = Keys(1, {'1', '2', '3', DEPT_1});
        if (refused == 0) Keys(1, {CASH});
        Keys(1, {CODE_CLEAR});
        return refused != 0;
      },
      WAIT_MS))
      << Reg(1).Log();
  EXPECT_EQ(refused, static_cast<int>(ERR_NETWORK)) << Reg(1).Log();
  ASSERT_NO_FATAL_FAILURE(switch_3('1'));
  ASSERT_TRUE(Reg(3).Start()) << Reg(3).Log();
  ASSERT_EQ(Keys(1, {'4', '5', '6', DEPT_1, CASH}), 0) << Reg(1).Log();
  std::vector<std::string> lines;
  EXPECT_TRUE(WaitFor(
      [&] {
        lines = Transcript();
        return Cuts(lines) >= 1;
      },
      WAIT_MS))
      << testing::PrintToString(lines) << Reg(1).Log() << Reg(3).Log();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("4,56") != l.npos;
  })) << testing::PrintToString(lines);
}

// Register 3 is killed (its frames go unanswered) or its cable is pulled: register 1 goes on
// selling, with no paper error also once it says that register 3 does not answer, and the
// receipts waiting for register 3 print there, each once, when it is back.
class DeadPrintingRegister : public RemoteReceipt, public testing::WithParamInterface<bool> {};

TEST_P(DeadPrintingRegister, SalesGoOnAndTheirReceiptsPrintWhenItIsBack) {
  const bool killed = GetParam();
  if (killed) {
    Reg(3).Signal(SIGKILL);
    ASSERT_NE(Reg(3).Wait(WAIT_MS), 0) << Reg(3).Log();
  } else {
    Cable(3, false);
  }
  ASSERT_EQ(Keys(1, {LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys(1, {'1', '2', '3', DEPT_1, CASH}), 0) << Reg(1).Log();
  ASSERT_EQ(Keys(1, {'4', '5', '6', DEPT_1, CASH}), 0) << Reg(1).Log();
  // Register 1 has tried its frames until it says that register 3 does not answer.
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::vector<std::uint32_t> shot = FbShot(roots_[0], SCREEN_W, SCREEN_H, WAIT_MS);
        return !shot.empty() && FindText(shot, SCREEN_W, "Retry MC# 3", 2, 2).x >= 0;
      },
      WAIT_MS))
      << Reg(1).Log();
  EXPECT_EQ(Keys(1, {'1', DEPT_2}), 0) << "no paper error\n" << Reg(1).Log();
  ASSERT_EQ(Keys(1, {CASH}), 0) << Reg(1).Log();
  if (killed) {
    ASSERT_TRUE(Reg(3).Start()) << Reg(3).Log();
  } else {
    Cable(3, true);
  }
  std::vector<std::string> lines;
  EXPECT_TRUE(WaitFor(
      [&] {
        lines = Transcript();
        return Cuts(lines) >= 3;
      },
      WAIT_MS))
      << testing::PrintToString(lines) << Reg(1).Log() << Reg(3).Log();
  ASSERT_EQ(Keys(1, {'7', '8', '9', DEPT_1, CASH}), 0) << Reg(1).Log();
  EXPECT_TRUE(WaitFor([&] { return Cuts(Transcript()) >= 4; }, WAIT_MS));
  lines = Transcript();
  for (const char* amount : {"1,23", "4,56", "7,89"})
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                              return l.find(amount) != l.npos && l.find("Dept") != l.npos;
                            }),
              1)
        << amount << testing::PrintToString(lines);
  EXPECT_EQ(Cuts(lines), 4) << testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(Ways, DeadPrintingRegister, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& c) {
                           return c.param ? "Killed" : "CablePulled";
                         });

// Register 2, which runs kitchen printer 1, is switched off in register 1's list of registers
// (program 99): register 1's kitchen ticket waits with the network's error on its screen, not
// the printer's paper error, and prints once register 2 is switched on again (by register 3,
// which tells the others).
TEST_F(NetworkKitchen, ASwitchedOffPrinterRegisterWaitsWithTheNetworkError) {
  const auto switch_2 = [&](int k, char on) {
    ASSERT_EQ(Keys(k, {LOCK_CODE_P}), 0);
    ASSERT_EQ(Keys(k, "99", TYPE), 0) << Reg(k).Log();
    ASSERT_EQ(Keys(k, "2", MULTIPLY), 0) << Reg(k).Log();
    ASSERT_EQ(Keys(k, {static_cast<unsigned>(on), ENTER}), 0) << Reg(k).Log();
    ASSERT_EQ(Keys(k, {TYPE, LOCK_CODE_R}), 0);
  };
  ASSERT_NO_FATAL_FAILURE(switch_2(1, '0'));
  ASSERT_EQ(Keys(1, {'1', '0', '0', DEPT_1}), 0) << Reg(1).Log();
  // The tender waits in the printer's wait: its record goes from a thread of its own, through
  // register 1's PC (whose socket is named here: the other threads' JPOS_ROOT may change).
  At(1);
  const std::string pc_1 = PcPeerSocket();
  std::future<std::string> sale = std::async(std::launch::async, [&] {
    return SimControl(pc_1, PcKeysRequest({CASH}), PC_PEER_TIMEOUT_MS);
  });
  std::vector<std::uint32_t> shot;
  EXPECT_TRUE(WaitFor(
      [&] {
        shot = FbShot(roots_[0], SCREEN_W, SCREEN_H, WAIT_MS);
        return !shot.empty() && FindText(shot, SCREEN_W, "Network", 2, 2).x >= 0;
      },
      WAIT_MS))
      << Reg(1).Log();
  EXPECT_LT(FindText(shot, SCREEN_W, "KP Paper", 2, 2).x, 0) << "no paper error";
  EXPECT_EQ(Cuts(Transcript()), 0);
  ASSERT_NO_FATAL_FAILURE(switch_2(3, '1'));
  sale.wait();
  std::vector<std::string> lines;
  EXPECT_TRUE(WaitFor(
      [&] {
        lines = Transcript();
        return Cuts(lines) >= 1;
      },
      WAIT_MS))
      << testing::PrintToString(lines) << Reg(1).Log() << Reg(2).Log();
  EXPECT_EQ(Cuts(Transcript()), 1);
}

// Kitchen printer 1 of register 1 is TCP printer 1 (port code 250, message record 106):
// serialprinter listens for it at the hub. A ticket goes over one connection that closes after
// it; while the printer refuses connections, sales go on and their tickets follow, one
// connection each, once it takes them again.
class NetworkTcpPrinter : public NetworkLan {
 protected:
  static constexpr const char* ADDRESS = "10.77.0.1:9100";
  static constexpr const char* DEVICE = "tcp-9100";
  void Prepare(PcRegister& r, TempRoot& root) override {
    if (&root != &roots_[0]) return;
    r.SetParam(P_KITCHEN_TYPE, 12);
    r.SetParam(P_KITCHEN_PORT, 250);
    KitchenDepartments(root);
    printer_ = std::make_unique<Program>(root, "serialprinter",
                                         std::vector<std::string>{"--tcp", ADDRESS}, false,
                                         lan_->Hub());
    ASSERT_TRUE(SimReady(SerialPrinterSocket(DEVICE), WAIT_MS)) << printer_->Log();
  }
  void TearDown() override {
    NetworkLan::TearDown();
    printer_.reset();
  }
  std::map<std::string, std::string> State() {
    At(1);
    return SimStateLines(SerialPrinterControl(DEVICE, "state"));
  }
  std::vector<std::string> Transcript() {
    At(1);
    return Lines(SerialPrinterTranscript(DEVICE));
  }
  // Waits until the printer has `cuts` tickets and no open connection.
  bool Printed(long cuts) {
    return WaitFor(
        [&] { return Cuts(Transcript()) >= cuts && State()["connected"] == "0"; }, WAIT_MS);
  }
  std::unique_ptr<Program> printer_;
};

TEST_F(NetworkTcpPrinter, AKitchenTicketGoesOverOneConnection) {
  // Message 106 is record 107 of the PC link's message file (its records count from 1).
  ASSERT_EQ(Reg(1).Answer(std::string("upload 20;107;\"") + ADDRESS + "\";"),
            (std::vector<u8>{0x06, 0}))
      << Reg(1).Log();
  ASSERT_EQ(Keys(1, {LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys(1, {'1', '0', '0', DEPT_1, CASH}), 0) << Reg(1).Log();
  EXPECT_TRUE(Printed(1)) << testing::PrintToString(Transcript())
                          << testing::PrintToString(Reg(1).Printed()) << Reg(1).Log();
  auto lines = Transcript();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("1x Dept") != l.npos; }),
            1)
      << testing::PrintToString(lines);
  EXPECT_EQ(State()["connections"], "1");

  At(1);
  ASSERT_EQ(SerialPrinterControl(DEVICE, "online off"), "ok");
  ASSERT_EQ(Keys(1, {'2', MULTIPLY, '1', '0', '0', DEPT_1, CASH}), 0) << Reg(1).Log();
  ASSERT_EQ(Keys(1, {'1', '0', '0', DEPT_2, CASH}), 0) << "sales go on\n" << Reg(1).Log();
  EXPECT_EQ(Cuts(Transcript()), 1);
  ASSERT_EQ(SerialPrinterControl(DEVICE, "online on"), "ok");
  EXPECT_TRUE(Printed(3)) << testing::PrintToString(Transcript()) << Reg(1).Log();
  lines = Transcript();
  EXPECT_EQ(Cuts(lines), 3) << testing::PrintToString(lines);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("2x Dept") != l.npos; }),
            1)
      << testing::PrintToString(lines);
  EXPECT_EQ(State()["connections"], "3");
}

// Register 4 of the network is a UDP socket of the test at its address, 10.77.0.13:2031
// (hosts 4 and 5 of the LAN run no register program, and the registers count four in their
// network); it sends register 2 frames that ask for what is not there.
constexpr std::size_t X_ECHO = 14;  // request bytes an 'x' answer repeats

class NetworkTestSocket : public NetworkLan {
 protected:
  NetworkTestSocket() {
    lan_size_ = 5;
    network_ = 4;
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    NetworkLan::TearDown();
  }
  bool Open() {
    fd_ = NetUdpSocket(lan_->Register(4), "10.77.0.13");
    return fd_ >= 0;
  }
  // Sends `frame` to register `k` (2 unless named).
  void Send(const std::vector<u8>& frame, int k = 2) {
    const std::string ip = "10.77.0." + std::to_string(9 + k);
    const sockaddr_in to = NetUdpAddress(ip.c_str());
    ::sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  // Runs `work` while the test's socket answers every frame the registers send it, as a
  // register that serves nothing (their data records would wait for it otherwise).
  void Answering(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread answering([&] {
      while (!done) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        u8 d[1024];
        const ssize_t n = ::recv(fd_, d, sizeof d, 0);
        if (n >= NET_HEADER && d[3] != NET_FRAME_ANSWER && d[1] >= 1 && d[1] <= REGISTERS)
          Send(
              {d[1], d[0], 0, NET_FRAME_ANSWER, 0, d[2], d[3], d[4], n > NET_HEADER ? d[5] : u8{0}},
              d[1]);
      }
    });
    work();
    done = true;
    answering.join();
  }
  // The first datagram of register 2 of type `type` (an answer frame: NET_FRAME_ANSWER, to the
  // frame of sequence number `seq`); every record it sends meanwhile is answered with status 0.
  std::vector<u8> Await(u8 type, u8 seq) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      u8 d[1024];
      const ssize_t n = ::recv(fd_, d, sizeof d, 0);
      if (n < NET_HEADER || d[1] != 2) continue;
      const std::vector<u8> f(d, d + n);
      if (f[3] != NET_FRAME_ANSWER)
        Send({f[1], f[0], 0, NET_FRAME_ANSWER, 0, f[2], f[3], f[4], n > NET_HEADER ? f[5] : u8{0}});
      if (f[3] == type && (type != NET_FRAME_ANSWER || (n > 5 && f[5] == seq))) return f;
    }
    return {};
  }
  int fd_ = -1;
};

// Print frames for no printer of register 2 (port digits 7-9, output 25; blank counts of
// 255 in them) get status 2; report totals past the departments' end and guest checks of a
// kind that does not exist get "0". Nothing prints, and register 2 sells on.
TEST_F(NetworkTestSocket, RequestsForWhatIsNotThereAreRefused) {
  ASSERT_TRUE(Open()) << "no socket at 10.77.0.13:2031";
  const std::size_t printed = Reg(2).Printed().size();
  u8 seq = 1;
  const struct {
    const char* what;
    u8 type, code;
  } prints[] = {{"port digit 7", 251, 37},
                {"port digit 8", 251, 38},
                {"port digit 9", 250, 39},
                {"output 25", 250, 250}};
  for (const auto& c : prints) {
    SCOPED_TRACE(c.what);
    Send({2, 4, ++seq, c.type, c.code, 'A', 32, 255, 32, 255, 'B', 0});
    const std::vector<u8> a = Await(NET_FRAME_ANSWER, seq);
    ASSERT_GT(a.size(), 4u) << Reg(2).Log();
    EXPECT_EQ(a[4], 2);
  }
  // Department 60000 (the range to 60000) for a consolidated report.
  std::vector<u8> q = {2, 4, ++seq, 'Q', 'X', 3, 0, 0, 0xEA, 0x60, 0xEA, 0x60};
  q.resize(NET_HEADER + 15, 0);
  Send(q);
  std::vector<u8> t = Await('T', 0);
  ASSERT_GT(t.size(), NET_HEADER + 15u) << Reg(2).Log();
  EXPECT_EQ(std::vector<u8>(t.begin() + NET_HEADER, t.begin() + NET_HEADER + 15),
            std::vector<u8>(q.begin() + NET_HEADER, q.end()));
  EXPECT_EQ(t[NET_HEADER + 15], '0');
  // Guest check 1 of kind 7.
  std::vector<u8> x = {2, 4, ++seq, 'X', 0, 0, 7, 0, 1, 0, 0};
  x.resize(NET_HEADER + 14, 0);
  Send(x);
  const std::vector<u8> g = Await('x', 0);
  ASSERT_GT(g.size(), NET_HEADER + 14u) << Reg(2).Log();
  EXPECT_EQ(g[NET_HEADER + 14], '0');

  EXPECT_EQ(Reg(2).Printed().size(), printed) << testing::PrintToString(Reg(2).Printed());
  ASSERT_EQ(Keys(2, {LOCK_CODE_R}), 0);
  EXPECT_EQ(Keys(2, {'1', '2', '3', DEPT_1, CASH}), 0) << Reg(2).Log();
  EXPECT_TRUE(Reg(2).WaitPrinted("1,23")) << Reg(2).Log();
}


// Datagrams of random bytes that name no register of the network as their destination, or
// are too short for a frame, get no answer; register 2 answers the next proper frame, and a
// PLU programmed on register 1 afterwards reaches registers 2 and 3 and sells there.
TEST_F(NetworkTestSocket, RandomDatagramsAreDroppedUnanswered) {
  ASSERT_TRUE(Open()) << "no socket at 10.77.0.13:2031";
  std::mt19937 random(20261214);
  for (int i = 0; i < 2000; ++i) {
    std::vector<u8> d(i % 4 == 0 ? random() % 5 : random() % 600);
    for (u8& b : d) b = static_cast<u8>(random());
    if (d.size() >= NET_HEADER) {
      d[0] = static_cast<u8>(i % 2 == 0 ? 0 : 25 + random() % 231);
      d[1] = 4;
    } else if (d.size() >= 2) {
      d[0] = 2;
      d[1] = 4;
    }
    Send(d);
  }
  // Register 2 takes the datagrams in turn: the answer to this frame comes after any answer
  // to them. The flood may overrun the register's receive buffer, which drops datagrams, this
  // one among them: it goes again (the same number, as a repeat) until it is answered.
  const std::vector<u8> frame = {2, 4, 77, 251, 37, 'A'};
  std::vector<std::vector<u8>> got;
  int polls = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        if (polls++ % 100 == 0) Send(frame);
        u8 d[1024];
        const ssize_t n = ::recv(fd_, d, sizeof d, MSG_DONTWAIT);
        if (n >= 0) got.emplace_back(d, d + n);
        return !got.empty() && got.back().size() > 5 && got.back()[3] == NET_FRAME_ANSWER &&
               got.back()[5] == 77;
      },
      WAIT_MS))
      << testing::PrintToString(got) << Reg(2).Log();
  for (const std::vector<u8>& a : got)  // nothing but answers to that frame
    EXPECT_TRUE(a.size() > 5 && a[3] == NET_FRAME_ANSWER && a[5] == 77)
        << testing::PrintToString(got);
  Answering([&] { ProgramPlu3AndSellItOn3(); });
}

// A UDP socket of the test bound at `ip`:2031 in namespace `netns` sends `frame` to register
// 2's port `port`.
void SendToRegister2(int fd, const std::vector<u8>& frame, u16 port = NET_UDP_PORT) {
  sockaddr_in to = NetUdpAddress("10.77.0.11");
  to.sin_port = htons(port);
  ::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Frames for register 2 that do not come from a register of the network change nothing there
// and are counted: a PC-link record that would rename department 5, sent from the hub with
// register 1's number to port 2031 and, behind a device's address, to port 2029; and 40 report
// requests of register 5 from its own address (a number above the network's four). Register 2
// answers none of them, answers register 4 at once after them, and its program information
// (service code 305) shows the 42 frames refused.
TEST_F(NetworkTestSocket, FramesFromOutsideTheNetworkAreRefusedAndCounted) {
  ASSERT_TRUE(Open()) << "no socket at 10.77.0.13:2031";
  const int hub = NetUdpSocket(lan_->Hub(), "10.77.0.1");
  const int five = NetUdpSocket(lan_->Register(5), "10.77.0.14");
  ASSERT_GE(hub, 0);
  ASSERT_GE(five, 0);
  const std::string names = Reg(2).Request("download 5000 5 5");
  std::vector<u8> rename = {2, 1, 0x4D, 'C', 0};
  for (char c : std::string("U5000;5;\"HACKED\";")) rename.push_back(static_cast<u8>(c));
  SendToRegister2(hub, rename);
  std::vector<u8> device = {2, 0, 0, 0, 0, 1};  // a MAC address in front of the frame
  device.insert(device.end(), rename.begin(), rename.end());
  SendToRegister2(hub, device, NET_REPLY_PORT);
  for (u8 seq = 1; seq <= 40; ++seq) {
    std::vector<u8> q = {2, 5, seq, 'Q', 'X', 3, 0, 0, 0, 1, 0, 1};
    q.resize(NET_HEADER + 15, 0);
    SendToRegister2(five, q);
  }
  // Register 2 takes the frames of its port 2031 in turn: this one's answer comes after
  // whatever the others got.
  Send({2, 4, 77, 251, 37, 'A'});
  EXPECT_EQ(Await(NET_FRAME_ANSWER, 77).size(), 9u) << Reg(2).Log();
  u8 d[1024];
  EXPECT_EQ(::recv(five, d, sizeof d, MSG_DONTWAIT), -1) << "register 5 got an answer";
  EXPECT_EQ(::recv(hub, d, sizeof d, MSG_DONTWAIT), -1) << "the hub got an answer";
  ::close(hub);
  ::close(five);
  EXPECT_EQ(Reg(2).Request("download 5000 5 5"), names) << Reg(2).Log();

  ASSERT_EQ(Keys(2, {LOCK_CODE_P}), 0);
  ASSERT_EQ(Keys(2, "305", TYPE), 0) << Reg(2).Log();
  EXPECT_TRUE(Reg(2).WaitPrinted("Net Refused:42"))
      << testing::PrintToString(Reg(2).Printed()) << Reg(2).Log();
}

// Tables 1 and 12 open on register 2: register 4 asks for table 12's header ('X' sub-code 0)
// and gets "1" and the same 217 bytes as register 2 reads for itself; the next free table
// (sub-code 4) is 2.
TEST_F(NetworkTestSocket, AnOpenTableIsReadAndTheNextFreeOneNamed) {
  ASSERT_TRUE(Open()) << "no socket at 10.77.0.13:2031";
  ASSERT_EQ(Reg(2).Answer("upload 1300;3;\"Bill\";12;;1234567;8"), (std::vector<u8>{0x06, 0}))
      << Reg(2).Log();
  ASSERT_EQ(Keys(2, {LOCK_CODE_R}), 0);
  for (char t : {'1', '2'}) {
    const std::vector<unsigned> open = t == '1' ? std::vector<unsigned>{'1', TABLE_KEY}
                                                : std::vector<unsigned>{'1', '2', TABLE_KEY};
    std::vector<unsigned> keys = open;
    keys.insert(keys.end(), {'1', '0', '0', DEPT_1, TABLE_KEY});
    ASSERT_EQ(Keys(2, keys), 0) << Reg(2).Log();
  }
  u8 seq = 1;
  auto ask = [&](u8 sub) {
    std::vector<u8> x = {2, 4, ++seq, 'X', sub, 0, TREC_TABLE, 0, 12, 0, 0};
    x.resize(NET_HEADER + X_ECHO, 0);
    Send(x);
    return Await('x', 0);
  };
  const std::vector<u8> header = ask(0);
  ASSERT_GE(header.size(), NET_HEADER + X_ECHO + 1u + WM_BalTotRec.size) << Reg(2).Log();
  EXPECT_EQ(header[NET_HEADER + X_ECHO], '1');
  const std::vector<u8> free = ask(4);
  ASSERT_EQ(free.size(), NET_HEADER + X_ECHO + 3u) << Reg(2).Log();
  EXPECT_EQ(free[NET_HEADER + X_ECHO], '0');
  EXPECT_EQ((free[NET_HEADER + X_ECHO + 1] << 8) | free[NET_HEADER + X_ECHO + 2], 2);

  // Register 2's own reading of table 12, from its saved memories.
  ASSERT_EQ(Reg(2).Stop(), 0) << Reg(2).Log();
  LoadSavedMemories(roots_[1]);
  ASSERT_TRUE(LoadBalTot(TREC_TABLE, 12));
  const std::vector<u8> own(WM_BalTotRec.ptr(), WM_BalTotRec.ptr() + WM_BalTotRec.size);
  DataMemoryFree();
  ASSERT_NE(own, std::vector<u8>(own.size(), 0));
  const auto at = header.begin() + NET_HEADER + X_ECHO + 1;
  EXPECT_EQ(std::vector<u8>(at, at + static_cast<long>(own.size())), own);
}

// The same three registers on one serial line: sim/netbus copies what each sends to the
// others and writes every frame into its transcript.
class NetworkBus : public NetworkLan {
 protected:
  NetworkBus() { bus_ = true; }
  // The frames of the transcript that hold every one of `parts`.
  std::vector<std::string> Frames(const std::vector<std::string>& parts) const {
    std::vector<std::string> found;
    for (const std::string& l : BusFrames())
      if (std::all_of(parts.begin(), parts.end(),
                      [&](const std::string& p) { return l.find(p) != l.npos; }))
        found.push_back(l);
    return found;
  }
  // The value of field `key` ("dest", "seq", ...) of a transcript line, "" when none.
  static std::string Field(const std::string& line, const std::string& key) {
    const auto at = line.find(" " + key + "=");
    if (at == line.npos) return "";
    const auto from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
  }
};

TEST_F(NetworkBus, APluProgrammedOnRegister1ReachesTheOthersOverTheLine) {
  ProgramPlu3AndSellItOn3();
  // Register 1's PLU record (type 252, 'U') went to each, and each answered it.
  for (const char* k : {"2", "3"}) {
    EXPECT_FALSE(Frames({std::string(" dest=") + k + " src=1 ", " type=252 sub=85 ", " ok"}).empty())
        << k << testing::PrintToString(BusFrames());
    EXPECT_FALSE(Frames({std::string(" dest=1 src=") + k + " ", " type=6 ", "fc55", " ok"}).empty())
        << k << testing::PrintToString(BusFrames());
  }
}

// Table 12 is opened on register 2 and its record has reached registers 1 and 3; the bus
// is told to lose the next answer, and the table is closed with three items (6,20): its
// first record, the amount ('B' record, command 'A'), goes to register 1, whose answer is
// lost. The frame goes again with the same number after its time-out, is answered again,
// and the amount stands once on registers 1 and 3.
TEST_F(NetworkBus, AFrameWhoseAnswerIsLostGoesAgainAndCountsOnce) {
  TableRecords();
  ASSERT_FALSE(testing::Test::HasFailure());
  ASSERT_EQ(Keys(2, {LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys(2, {'1', '2', TABLE_KEY, PLU_1, PLU_1, PLU_2}), 0) << Reg(2).Log();
  // Register 2's 'B' record (sub-code 66, table kind 249 first) answered by 1 and by 3.
  for (const char* k : {"1", "3"})
    ASSERT_TRUE(WaitFor(
        [&] { return !Frames({std::string(" dest=2 src=") + k + " ", " type=6 ", "fc42f9"}).empty(); },
        WAIT_MS))
        << k << testing::PrintToString(BusFrames());
  ASSERT_EQ(BusControl("lose 1 6"), "ok");
  ASSERT_EQ(Keys(2, {TABLE_KEY}), 0) << Reg(2).Log();
  std::vector<std::string> lost;
  ASSERT_TRUE(WaitFor(
      [&] {
        lost = Frames({" type=6 ", " lost"});
        return !lost.empty();
      },
      WAIT_MS))
      << testing::PrintToString(BusFrames());
  // The answer names the frame it answers: its number, type and sub-code.
  const std::string data = Field(lost[0], "data");
  const std::string from = Field(lost[0], "src"), to = Field(lost[0], "dest");
  ASSERT_EQ(data.size(), 8u) << lost[0];
  const std::string frame = " dest=" + from + " src=" + to + " seq=" +
                            std::to_string(std::stoi(data.substr(0, 2), nullptr, 16)) + " type=" +
                            std::to_string(std::stoi(data.substr(2, 2), nullptr, 16)) + " sub=" +
                            std::to_string(std::stoi(data.substr(4, 2), nullptr, 16)) + " ";
  EXPECT_TRUE(WaitFor([&] { return Frames({frame}).size() >= 2; }, WAIT_MS))
      << frame << testing::PrintToString(BusFrames());
  EXPECT_TRUE(WaitFor(
      [&] {
        return Frames({" dest=" + to + " src=" + from + " ", " type=6 ", "data=" + data}).size() >=
               2;
      },
      WAIT_MS))
      << testing::PrintToString(BusFrames());
  // It is the amount record of table 12 (kind 249, number 12, command 'A') from register 2.
  const std::vector<std::string> sent = Frames({frame});
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(to, "2");
  EXPECT_EQ(Field(sent[0], "data").rfind("f9000c41", 0), 0u) << sent[0];
  const std::vector<u8> total = {0x20, 0x06, 0, 0};
  for (int k : {1, 3})
    EXPECT_TRUE(WaitFor([&] { return Table12(k, TOTAL, 4) == total; }, WAIT_MS))
        << "register " << k << ": " << testing::PrintToString(Table12(k, TOTAL, 4)) << "\n"
        << testing::PrintToString(BusFrames());
  // The frame went again (and once more when the receiver's save before its answer outlasted
  // the time-out: the repeat is answered, not applied).
  EXPECT_GE(Frames({frame}).size(), 2u) << testing::PrintToString(BusFrames());
  EXPECT_EQ(SimStateLines(BusControl("state"))["lost"], "1");
}

// Register 3 is stopped: register 1's PLU record reaches register 2, then register 1 tries
// register 3 again and again, past the 25 attempts after which it shows "Retry MC# 3" on the
// entry line of its screen (the operator display) and starts again; its next records wait
// until register 3 is switched off in program 99, and then reach register 2, whose PLUs read
// as register 1's.
TEST_F(NetworkBus, AStoppedRegisterIsTriedUntilItIsSwitchedOff) {
  ASSERT_EQ(Reg(3).Stop(), 0) << Reg(3).Log();
  ProgramPlu("3", "COFFEE", "250");
  // PLU n's record (type 252, 'U', the PLU number first) sent from register 1 to register r.
  const auto plu_to = [&](const std::string& r, const std::string& n) {
    return Frames({" dest=" + r + " src=1 ", " type=252 sub=85 ", " data=000" + n});
  };
  EXPECT_TRUE(WaitFor([&] { return !plu_to("2", "3").empty(); }, WAIT_MS))
      << testing::PrintToString(BusFrames());
  ASSERT_TRUE(WaitFor([&] { return !plu_to("3", "3").empty(); }, WAIT_MS))
      << testing::PrintToString(BusFrames());
  const std::string same = " dest=3 src=1 seq=" + Field(plu_to("3", "3")[0], "seq") + " ";
  EXPECT_TRUE(WaitFor([&] { return plu_to("3", "3").size() > 26; }, 2 * WAIT_MS))
      << testing::PrintToString(BusFrames());
  EXPECT_EQ(Frames({same}).size(), plu_to("3", "3").size()) << "one number for every try";
  const ScreenPoint entry = AreaOrigin(3);
  ScreenPoint retry{-1, -1};
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::vector<std::uint32_t> shot = FbShot(roots_[0], SCREEN_W, SCREEN_H, WAIT_MS);
        retry = shot.empty() ? ScreenPoint{-1, -1} : FindText(shot, SCREEN_W, "Retry MC# 3", 2, 2);
        return retry.x >= 0;
      },
      WAIT_MS))
      << Reg(1).Log();
  EXPECT_GT(retry.y, entry.y) << "on the entry line";
  EXPECT_LT(retry.y, entry.y + 40) << "on the entry line's first line";
  ProgramPlu("2", "TEA", "180");
  // Register 1 went on with register 3 after PLU 2 was programmed: PLU 2 still waits.
  const std::size_t tries = plu_to("3", "3").size();
  ASSERT_TRUE(WaitFor([&] { return plu_to("3", "3").size() > tries; }, WAIT_MS));
  EXPECT_TRUE(plu_to("2", "2").empty()) << testing::PrintToString(BusFrames());
  // Program 99: register 3 (line 3) no.
  ASSERT_EQ(Keys(1, {LOCK_CODE_P}), 0);
  ASSERT_EQ(Keys(1, "99", TYPE), 0) << Reg(1).Log();
  ASSERT_EQ(Keys(1, "3", MULTIPLY), 0) << Reg(1).Log();
  ASSERT_EQ(Keys(1, "0", ENTER), 0) << Reg(1).Log();
  ASSERT_EQ(Keys(1, {TYPE, LOCK_CODE_R}), 0);
  EXPECT_TRUE(WaitFor([&] { return !plu_to("2", "2").empty(); }, WAIT_MS))
      << Reg(1).Log() << testing::PrintToString(BusFrames());
  EXPECT_TRUE(plu_to("3", "2").empty()) << testing::PrintToString(BusFrames());
  // Every record held up behind register 3 has come: no PLU of register 2 differs.
  for (const char* plu : {"2", "3"}) {
    const std::string read = std::string("read 10000 ") + plu + " 0";
    const std::vector<u8> own = Reg(1).Answer(read);
    std::vector<u8> got;
    EXPECT_TRUE(WaitFor(
        [&] {
          got = Reg(2).Answer(read);
          return got == own;
        },
        WAIT_MS))
        << "PLU " << plu << ": " << testing::PrintToString(got) << " instead of "
        << testing::PrintToString(own);
  }
}

// Garbage on the line from a fourth line end (frames with a wrong CRC, runs of DLE, frames
// naming register 0 or 25, frames too short, random bytes): no register answers it or
// sends to a register outside the network, and a PLU change reaches the others afterwards.
TEST_F(NetworkBus, GarbageOnTheLineIsNotAnsweredAndHarmsNothing) {
  const int probe = ::open((probe_.path() / "dev/ttyS2").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(probe, 0);
  auto put = [&](const std::string& bytes) { WritePty(probe, bytes.data(), bytes.size()); };
  auto frame = [](std::vector<u8> record) {
    const std::vector<u8> f = DleFrame(record.data(), record.size(), true);
    return std::string(f.begin(), f.end());
  };
  std::string bad_crc = frame({2, 1, 9, 'C', 0, 'C', 'V'});
  bad_crc.back() = static_cast<char>(bad_crc.back() ^ 0x55);
  put(bad_crc);
  put(std::string(301, '\x10'));
  put("\x10\x02" + std::string(200, '\x10') + "\x10\x03\x12\x34");
  for (const std::vector<u8>& foreign :
       {std::vector<u8>{2, 0, 1, 'C', 0, 'C', 'V'}, {2, 25, 1, 'C', 0, 'C', 'V'},
        {0, 1, 1, 252, 'S', 3, 1}, {25, 1, 1, 252, 'S', 3, 1}, {2, 25, 1, 'P', 9, 'P', 'S'},
        {2, 0, 1, 'Q', 'X', 3}, {2}, {2, 1, 3}, {2, 1, 0, 6, 0}})
    put(frame(foreign));
  std::mt19937 random(20261214);
  for (int i = 0; i < 200; ++i) {
    std::vector<u8> record(random() % 40);
    for (u8& b : record) b = static_cast<u8>(random());
    if (record.size() > 1) record[1] = static_cast<u8>(25 + random() % 231);  // no register
    put(frame(record));
    if (i % 20 == 0) put(std::string(random() % 30, static_cast<char>(random())));
  }
  ::close(probe);
  ProgramPlu3AndSellItOn3();
  // Every frame a register sent went to a register of the network.
  for (const std::string& l : BusFrames()) {
    if (Field(l, "line") == "4") continue;
    const std::string dest = Field(l, "dest");
    EXPECT_TRUE(dest == "1" || dest == "2" || dest == "3") << l;
  }
  EXPECT_GE(std::stoi(SimStateLines(BusControl("state"))["bad"]), 1);
}

// Register 1 books table 12; as soon as register 2 has answered the record with the table's
// amount, it is killed: started again, its card holds the amount, and every register ends
// with the same table.
TEST_F(NetworkBus, ARecordAnsweredIsOnTheCardOfARegisterKilledRightAfter) {
  TableRecords();
  ASSERT_FALSE(testing::Test::HasFailure());
  ASSERT_EQ(Keys(1, {LOCK_CODE_R}), 0);
  BookTable12On1();
  // The amount record of table 12 (kind 249, number 12, command 'A') to register 2, and
  // register 2's answer to it (its number, type 252, sub-code 'B', kind 249).
  std::vector<std::string> amount;
  ASSERT_TRUE(WaitFor(
      [&] {
        amount = Frames({" dest=2 src=1 ", " type=252 sub=66 ", " data=f9000c41"});
        return !amount.empty();
      },
      WAIT_MS))
      << testing::PrintToString(BusFrames());
  char seq[3];
  std::snprintf(seq, sizeof seq, "%02x", std::stoi(Field(amount[0], "seq")));
  ASSERT_TRUE(WaitFor(
      [&] {
        return !Frames({" dest=1 src=2 ", " type=6 ", std::string(" data=") + seq + "fc42f9"})
                    .empty();
      },
      WAIT_MS))
      << testing::PrintToString(BusFrames());
  KillAndStart(2);
  EXPECT_EQ(Table12(2, TOTAL, 4), (std::vector<u8>{0x20, 0x06, 0, 0})) << "register 2's card";
  Table12SameEverywhere();
}

class NetworkBusLocked : public NetworkBus {
 protected:
  NetworkBusLocked() { soft_lock_ = false; }
};

// The consolidated Z on the serial line while the bus loses an answer: each register's
// totals are counted once and cleared once.
TEST_F(NetworkBusLocked, AConsolidatedZWithALostAnswerCountsEachTotalOnce) {
  SellOnEach();
  ASSERT_EQ(BusControl("lose 1 6"), "ok");
  ConsolidatedZ();
  EXPECT_EQ(SimStateLines(BusControl("state"))["lost"], "1") << testing::PrintToString(BusFrames());
}

}  // namespace
