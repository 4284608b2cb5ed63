// Ordering-app devices on a running network of two registers in a LAN of network namespaces
// (tools/netns): sim/appsim at the LAN's hub sends its frames to port 2029 of a register. On
// register 1 a device pairs through the device list and its dialog, downloads the settings,
// and its orders land on a table of both registers; register 2, which does not screen its
// frames, serves no data to a device it does not know. Skipped where no namespace can be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/control.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/netlan.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"
#include "tests/support/saved_tables.h"

namespace {

using Bytes = std::vector<u8>;
constexpr int REGISTERS = 2;
constexpr int WAIT_MS = 90000, CONTROL_MS = 60000;
constexpr unsigned LOCK_CODE_M = 254, LOCK_CODE_R = 251, LOCK_CODE_X = 252;
constexpr unsigned REPORT = 14, DEPT_1 = 5001, CASH = 701, TYPE = 19, LOCK_CODE_P = 255;
constexpr u16 SUBTOTAL = 28;
constexpr u32 POPUP_LISTS_AT = 2314;
constexpr u8 POPUP_LISTS = 0x04;
constexpr u32 TABLE_BASE = 23990, TABLE_SIZE = 36, STATUS = 25;
const char* const ADDRESS[REGISTERS] = {"10.77.0.10", "10.77.0.11"};

class OrderingApps : public ::testing::Test {
 protected:
  void SetUp() override {
    lan_ = std::make_unique<NetLan>(REGISTERS);
    NETLAN_OR_SKIP(*lan_);
    ASSERT_TRUE(StartNetworkRegisters(
        roots_, REGISTERS, lan_.get(), registers_, [&](int k, PcRegister& r, TempRoot& root) {
          const Bytes jap = ReadFileBytes(root.sd() / "jpos.jap");
          r.PatchAm(POPUP_LISTS_AT, {static_cast<u8>(jap.at(POPUP_LISTS_AT) & ~POPUP_LISTS)});
          if (k == 1 && !paired_.empty()) WriteFileBytes(root.sd() / "jpos.mac", paired_);
          if (k == 1 && serial_keys_)
            keys_ = std::make_unique<SerialKeys>(root, std::vector<u16>{SUBTOTAL});
          Prepare(r, root, k);
        }));
    for (int k = 1; k <= REGISTERS; ++k) {
      TempRoot& root = roots_[k - 1];
      apps_[k - 1] = std::make_unique<Program>(
          root, "appsim",
          std::vector<std::string>{"--register", ADDRESS[k - 1], "--number", std::to_string(k),
                                   "--mac", "020000000001", "--name", "Bar tablet"},
          false, lan_->Hub());
      ASSERT_TRUE(SimReady(root.path().string() + "/sim/appsim.sock", WAIT_MS))
          << apps_[k - 1]->Log();
    }
  }
  void TearDown() override {
    for (auto& a : apps_) a.reset();
    for (std::size_t k = 1; k <= registers_.size(); ++k)
      EXPECT_EQ(Reg(static_cast<int>(k)).Stop(), 0) << Reg(static_cast<int>(k)).Log();
    registers_.clear();
  }
  // Settings of a test's own for register k before it starts.
  virtual void Prepare(PcRegister&, TempRoot&, int) {}
  static void WriteFileBytes(const std::filesystem::path& p, const Bytes& b) {
    WriteFileText(p, std::string(b.begin(), b.end()));
  }
  void At(int k) { ::setenv("JPOS_ROOT", roots_[k - 1].path().c_str(), 1); }
  PcRegister& Reg(int k) {
    At(k);
    return *registers_[static_cast<std::size_t>(k - 1)];
  }
  // A request to the device at register k.
  std::string App(int k, const std::string& request) {
    return SimControl(roots_[k - 1].path().string() + "/sim/appsim.sock", request, CONTROL_MS);
  }
  int Keys(int k, std::vector<unsigned> codes) {
    std::string request = "keys";
    for (unsigned c : codes) request += " " + std::to_string(c);
    const std::vector<u8> a = Reg(k).Answer(request);
    return a.size() == 2 && a[0] == 0x06 ? a[1] : -1;
  }
  std::string Logs(int k) {
    return Reg(k).Log() + "\n--- appsim ---\n" + apps_[k - 1]->Log() + "\n" +
           ReadFileText(roots_[k - 1].path().string() + "/sim/appsim.txt");
  }
  // n bytes at `field` of table t in register k's saved data memory.
  Bytes Table(int k, u32 t, u32 field, u32 n) const {
    const auto bytes = ReadFileBytes(roots_[k - 1].sd() / "jpos.d00");
    const u32 at = TABLE_BASE + (t - 1) * TABLE_SIZE + field;
    if (bytes.size() < at + n) return {};
    return {bytes.begin() + at, bytes.begin() + at + n};
  }
  bool Holds(int k, const Bytes& pattern) const {
    const auto d = ReadFileBytes(roots_[k - 1].sd() / "jpos.d00");
    return std::search(d.begin(), d.end(), pattern.begin(), pattern.end()) != d.end();
  }
  // A pairing file with devices 02 00 00 00 00 0s in the slots s of `slots`.
  static Bytes PairingFile(std::initializer_list<int> slots) {
    Bytes f(248, 0);
    for (int s : slots) {
      f[static_cast<std::size_t>((s - 1) * 6)] = 0x02;
      f[static_cast<std::size_t>((s - 1) * 6 + 5)] = static_cast<u8>(s);
      f[static_cast<std::size_t>(48 + (s - 1) * 25)] = static_cast<u8>('0' + s);
    }
    return f;
  }

  Bytes paired_;              // jpos.mac of register 1 before its start (empty: none)
  bool serial_keys_ = false;  // register 1 has a serial keyboard (keys_)
  std::unique_ptr<SerialKeys> keys_;
  std::unique_ptr<NetLan> lan_;
  TempRoot roots_[REGISTERS];
  std::vector<std::unique_ptr<PcRegister>> registers_;
  std::unique_ptr<Program> apps_[REGISTERS];
};

// Slots 1, 2 and 4 to 8 are taken by other devices. The tablet (02 00 00 00 00 33) is refused
// until the dialog of slot 3 is open; its log-on then pairs it: jpos.mac holds its address at
// 12 and its name at 48 + 50, also after a restart, and a ninth device is refused.
class OrderingAppsPairing : public OrderingApps {
 protected:
  OrderingAppsPairing() {
    paired_ = PairingFile({1, 2, 4, 5, 6, 7, 8});
    serial_keys_ = true;
  }
};

TEST_F(OrderingAppsPairing, TheDeviceListPairsADeviceThatKeepsItsSlot) {
  ASSERT_EQ(App(1, "mac 020000000033"), "ok");
  EXPECT_EQ(App(1, "logon"), "answer 3A00030000") << Logs(1);
  ASSERT_EQ(Keys(1, {LOCK_CODE_M}), 0) << Logs(1);
  // The device list (9100 and the subtotal key in lock M); its entry 3 opens the dialog,
  // which the pairing ends.
  keys_->Keys("9100", {SUBTOTAL});
  keys_->Keys("3");
  std::string answer;
  EXPECT_TRUE(WaitFor(
      [&] {
        answer = App(1, "logon");
        return answer != "answer 3A00030000";
      },
      WAIT_MS))
      << Logs(1);
  EXPECT_EQ(answer, "answer 0003030000") << Logs(1);
  Bytes file;
  EXPECT_TRUE(WaitFor(
      [&] {
        file = ReadFileBytes(roots_[0].sd() / "jpos.mac");
        return file.size() == 248 && file[17] == 0x33;
      },
      WAIT_MS))
      << Logs(1);
  ASSERT_EQ(file.size(), 248u);
  EXPECT_EQ(Bytes(file.begin() + 12, file.begin() + 18), (Bytes{2, 0, 0, 0, 0, 0x33}));
  EXPECT_EQ(std::string(file.begin() + 98, file.begin() + 108), "Bar tablet");
  EXPECT_EQ(file[48 + 75], '4') << "the other slots are kept";

  ASSERT_EQ(Reg(1).Stop(), 0) << Logs(1);
  ASSERT_TRUE(Reg(1).Start()) << Logs(1);
  EXPECT_EQ(App(1, "logon"), "answer 0003030000") << Logs(1);
  ASSERT_EQ(App(1, "mac 020000000009"), "ok");
  EXPECT_EQ(App(1, "logon"), "answer 3A00030000") << Logs(1);
}

// The tablet is paired in slot 1 of register 1: it downloads the settings, equal to jpos.jap;
// a chunk beyond the settings' end is answered with the echo only. Register 2 does not know
// it and serves it no data.
class OrderingAppsPaired : public OrderingApps {
 protected:
  OrderingAppsPaired() { paired_ = PairingFile({1}); }
};

TEST_F(OrderingAppsPaired, APairedDeviceDownloadsTheSettingsAndAnUnknownOneNothing) {
  EXPECT_EQ(App(1, "logon"), "answer 0001030000") << Logs(1);
  const std::string path = roots_[0].path().string() + "/sim/downloaded.jap";
  EXPECT_EQ(App(1, "load 254 " + path), "loaded 5111") << Logs(1);
  EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(roots_[0].sd() / "jpos.jap"));
  EXPECT_EQ(App(1, "chunk 254 52 100"), "answer ") << Logs(1);

  EXPECT_EQ(App(2, "logon"), "answer 3A00030000") << Logs(2);
  EXPECT_EQ(App(2, "chunk 0 0 100"), "none") << Logs(2);
  EXPECT_EQ(App(2, "chunk 254 0 100"), "none") << Logs(2);
}

// The tablet does not answer the register's answer record to its log-on: the register
// repeats it to the tablet (not to a register of the tablet's source number) until the
// tablet answers.
TEST_F(OrderingAppsPaired, ARepeatedAnswerGoesBackToTheDevice) {
  auto answered = [&] {
    const std::string s = App(1, "state");
    const std::size_t at = s.find("answered=");
    return at == s.npos ? -1 : std::stol(s.substr(at + 9));
  };
  const long before = answered();
  ASSERT_GE(before, 0);
  ASSERT_EQ(App(1, "mute 1"), "ok");
  EXPECT_EQ(App(1, "logon"), "answer 0001030000") << Logs(1);
  EXPECT_TRUE(WaitFor([&] { return answered() > before; }, WAIT_MS)) << Logs(1);
}

// An order of the paired tablet: 2 x PLU 1 at 2,50 on table 12 lands on register 1 and goes
// on to register 2; a record of 37 bytes for table 13 is dropped.
TEST_F(OrderingAppsPaired, AnOrderOfAPairedDeviceLandsOnTheTableOfEveryRegister) {
  const Bytes item = {0x11, 0x27, 0, 2, 0, 0, 0, 250, 0, 0, 0};
  Bytes too_long = {249, 0, 13, 0x11, 0x27, 0, 1, 0, 0, 0, 100, 0, 0, 0};
  too_long.resize(37, 0);
  std::string hex;
  for (u8 b : too_long) {
    char t[3];
    std::snprintf(t, sizeof t, "%02x", b);
    hex += t;
  }
  EXPECT_EQ(App(1, "record I " + hex), "status 0") << Logs(1);
  EXPECT_EQ(App(1, "item 12 1 2 250"), "status 0") << Logs(1);
  for (int k = 1; k <= REGISTERS; ++k) {
    EXPECT_TRUE(
        WaitFor([&] { return Table(k, 12, STATUS, 1) != Bytes{0} && Holds(k, item); }, WAIT_MS))
        << "register " << k << "\n"
        << Logs(k);
    EXPECT_EQ(Table(k, 13, STATUS, 1), Bytes{0}) << "register " << k;
  }
}

// A void of the tablet (an item record with a negative quantity) takes back no more than the
// table holds: table 12 holds PLU 1 twice; a void of 5 is refused and stored on no register,
// a void of one leaves one on every register.
TEST_F(OrderingAppsPaired, AVoidBeyondWhatTheTableHoldsIsRefused) {
  ASSERT_EQ(App(1, "item 12 1 2 250"), "status 0") << Logs(1);
  const auto void_of = [&](int n) {
    char hex[64];
    std::snprintf(hex, sizeof hex, "f9000c112780%02x000000fa000000", n);
    return App(1, std::string("record I ") + hex);
  };
  const auto quantities = [&](int k) {
    return SavedTableQuantities(roots_[k - 1].sd() / "jpos.d00", 12);
  };
  for (int k = 1; k <= REGISTERS; ++k)
    ASSERT_TRUE(WaitFor(
        [&] {
          return quantities(k) == std::vector<std::vector<u32>>{{10001, 2}};
        },
        WAIT_MS))
        << "register " << k << "\n"
        << Logs(k);
  EXPECT_EQ(void_of(5), "status 0") << Logs(1);
  EXPECT_EQ(void_of(1), "status 0") << Logs(1);
  for (int k = 1; k <= REGISTERS; ++k)
    EXPECT_TRUE(WaitFor(
        [&] {
          return quantities(k) == std::vector<std::vector<u32>>{{10001, 1}};
        },
        WAIT_MS))
        << "register " << k << "\n"
        << Logs(k);
}

// Register 2 stops and starts again: an order that came while it was down reaches it once it
// is back (register 1 tries it until it answers), and so does one that comes afterwards.
TEST_F(OrderingAppsPaired, OrdersReachARegisterThatWasRestarted) {
  ASSERT_EQ(App(1, "item 12 1 2 250"), "status 0") << Logs(1);
  ASSERT_TRUE(WaitFor([&] { return Table(2, 12, STATUS, 1) != Bytes{0}; }, WAIT_MS)) << Logs(2);
  ASSERT_EQ(Reg(2).Stop(), 0) << Logs(2);
  ASSERT_EQ(App(1, "item 13 1 2 250"), "status 0") << Logs(1);
  ASSERT_TRUE(Reg(2).Start()) << Logs(2);
  ASSERT_EQ(App(1, "item 14 1 2 250"), "status 0") << Logs(1);
  for (u32 table : {13u, 14u})
    EXPECT_TRUE(WaitFor([&] { return Table(2, table, STATUS, 1) != Bytes{0}; }, WAIT_MS))
        << "table " << table << "\n"
        << Logs(1) << Logs(2);
}

// Register 1 keeps an electronic journal (50 records of 42 bytes behind its files). A totals
// record of the tablet posts 5,00 to department 1, which the department report shows, and the
// register sells on as before. A journal frame of 5 records is refused (2); while the tablet
// holds the journal (frame type 251), a device of another number is told it is busy (1)
// until the lock is 2000 ms old and dropped.
class OrderingAppsTotals : public OrderingAppsPaired {
 protected:
  void Prepare(PcRegister& r, TempRoot& root, int k) override {
    if (k != 1) return;
    const Bytes jap = ReadFileBytes(root.sd() / "jpos.jap");
    const u32 used = jap[AM_DataMemSize.offset] | jap[AM_DataMemSize.offset + 1] << 8 |
                     jap[AM_DataMemSize.offset + 2] << 16;
    const u32 base = (used + 15) / 16 * 16;
    r.PatchAm(AM_EJournalBase.offset, LeBytes(base, 4));
    r.PatchAm(AM_EJournalSlots.offset, LeBytes(50, 4));
    r.PatchAm(AM_EJournalRecSize.offset, LeBytes(42, 2));
    r.PatchAm(AM_DataMemSize.offset, LeBytes(base + 8 + 50 * 42, 4));
  }
  // Whether register 1 printed, after the line naming `dept`, an "Amount" line ending in
  // `tail`.
  bool AmountLine(const std::string& dept, const std::string& tail) {
    return AmountLineAfter(Reg(1).Printed(), dept, tail);
  }
};

TEST_F(OrderingAppsTotals, TotalsAndJournalRecordsOfADeviceAreTaken) {
  EXPECT_EQ(App(1, "logon"), "answer 0001030100") << "a text journal\n" << Logs(1);
  EXPECT_EQ(App(1, "total 5000 1 2 500"), "status 0") << Logs(1);
  EXPECT_EQ(App(1, "total 7 1 2 500"), "status 0") << "an unknown file, answered\n" << Logs(1);
  ASSERT_EQ(Keys(1, {LOCK_CODE_X, '3', REPORT}), 0) << Logs(1);
  EXPECT_TRUE(WaitFor([&] { return AmountLine("Dept   1", " 5,00"); }, WAIT_MS))
      << testing::PrintToString(Reg(1).Printed()) << Logs(1);
  ASSERT_EQ(Keys(1, {LOCK_CODE_R, '1', '2', '5', DEPT_1, CASH}), 0) << Logs(1);
  EXPECT_TRUE(Reg(1).WaitPrinted("1,25")) << Logs(1);

  EXPECT_EQ(App(1, "journal 5"), "status 2") << Logs(1);
  EXPECT_EQ(App(1, "journal 1"), "status 0") << Logs(1);
  ASSERT_EQ(App(1, "source 23"), "ok");
  EXPECT_EQ(App(1, "journal 1"), "status 1") << Logs(1);
  EXPECT_TRUE(WaitFor([&] { return App(1, "journal 1 last") == "status 0"; }, WAIT_MS)) << Logs(1);
}

// Bad frames of a paired device: too short, wrong answers, a chunk of 65535 bytes far past
// any block, unknown blocks and file codes; the register answers on and sells.
TEST_F(OrderingAppsPaired, BadFramesOfADeviceChangeNothing) {
  const std::string mac = "020000000001";
  for (const std::string& raw :
       {mac, mac + "01", mac + "011806", mac + "0118010600000000", mac + "011800064141FF",
        mac + "01180241" + "00", mac + "0118034100" + "00FEFFFFFFFFFFFF",
        mac + "0118044100" + "0000FFFFFFFFFFFF", mac + "0118054100" + "00070000000000FF",
        mac + "01180641000001", mac + "011807FC59" + "FFFF",
        mac + "011808FC59" + "00FF00010002000000000000000000"})
    EXPECT_EQ(App(1, "send " + raw), "sent");
  const std::string jap = roots_[0].path().string() + "/sim/after.jap";
  EXPECT_EQ(App(1, "chunk 0 4294967295 65535"), "answer ") << Logs(1);
  EXPECT_EQ(App(1, "load 254 " + jap), "loaded 5111") << Logs(1);
  EXPECT_EQ(ReadFileBytes(jap), ReadFileBytes(roots_[0].sd() / "jpos.jap"));
  EXPECT_EQ(App(1, "logon"), "answer 0001030000") << Logs(1);
  ASSERT_EQ(Keys(1, {LOCK_CODE_R, '1', '2', '5', DEPT_1, CASH}), 0) << Logs(1);
  EXPECT_TRUE(Reg(1).WaitPrinted("1,25")) << Logs(1);
}

// Register 2 takes over the programming of register 1 (code 1111 in lock P), which knows
// register 2's MAC address in slot 2 of its device list: afterwards register 2 holds register
// 1's texts and its department name, register 1's settings apart from its own register
// number, its totals are cleared, and it sells on them after a restart. Without
// the pairing register 1 refuses the log-on and register 2 keeps everything.
class OrderingAppsTakeOver : public OrderingApps {
 protected:
  static constexpr u32 TEXT_AT = 100, DEPT_NAME_AT = 3750;
  void Prepare(PcRegister&, TempRoot& root, int k) override {
    if (k != 1) return;
    PatchFile(root.sd() / "jpos.j00", TEXT_AT, Text("MASTER TEXT"));
    PatchFile(root.sd() / "jpos.d00", DEPT_NAME_AT, Text("MASTER DEPT"));
    if (!pair_register_2_) return;
    Bytes pairing(248, 0);
    const Bytes mac = Mac(2);
    ASSERT_EQ(mac.size(), 6u);
    std::copy(mac.begin(), mac.end(), pairing.begin() + 6);
    WriteFileBytes(root.sd() / "jpos.mac", pairing);
  }
  static std::vector<unsigned char> Text(const std::string& t) { return {t.begin(), t.end()}; }
  // The MAC address of register k's eth0 (empty when it cannot be read).
  Bytes Mac(int k) const {
    int status = -1;
    const std::string text =
        NetLan::Exec(lan_->Register(k), {"/bin/cat", "/sys/class/net/eth0/address"}, status);
    Bytes mac;
    if (status != 0) return mac;
    for (std::size_t i = 0; i + 1 < text.size() && mac.size() < 6; i += 3)
      mac.push_back(static_cast<u8>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return mac;
  }
  Bytes File(int k, const char* name) const { return ReadFileBytes(roots_[k - 1].sd() / name); }
  bool pair_register_2_ = true;
};

TEST_F(OrderingAppsTakeOver, APairedRegisterTakesOverTheProgrammingOfRegister1) {
  ASSERT_EQ(Keys(2, {LOCK_CODE_P}), 0) << Logs(2);
  const std::size_t from = Reg(2).Printed().size();
  ASSERT_EQ(Reg(2).Keys("1111", TYPE), 0) << Logs(2) << Logs(1);
  EXPECT_TRUE(Reg(2).WaitPrinted("4444 System Cleared")) << Logs(2);
  EXPECT_GT(Reg(2).Printed().size(), from);
  EXPECT_EQ(File(2, "jpos.j00"), File(1, "jpos.j00"));
  const Bytes d2 = File(2, "jpos.d00");
  ASSERT_GT(d2.size(), DEPT_NAME_AT + 11);
  EXPECT_EQ(std::string(d2.begin() + DEPT_NAME_AT, d2.begin() + DEPT_NAME_AT + 11), "MASTER DEPT");
  Bytes jap1 = File(1, "jpos.jap"), jap2 = File(2, "jpos.jap");
  ASSERT_EQ(jap2.size(), jap1.size());
  const u32 own = ParamAmByte(P_REGISTER);
  EXPECT_EQ(jap2[own], 2) << "the own register number is kept";
  jap2[own] = jap1[own];
  EXPECT_EQ(jap2, jap1);

  // Started again, it runs on what it took: register 1's texts, its own number.
  ASSERT_EQ(Reg(2).Stop(), 0) << Logs(2);
  ASSERT_TRUE(Reg(2).Start()) << Logs(2);
  ASSERT_EQ(Keys(2, {LOCK_CODE_R, '1', '2', '5', DEPT_1, CASH}), 0) << Logs(2);
  EXPECT_TRUE(Reg(2).WaitPrinted("1,25")) << Logs(2);
  ASSERT_EQ(Reg(2).Stop(), 0) << Logs(2);
  EXPECT_EQ(File(2, "jpos.j00"), File(1, "jpos.j00"));
  EXPECT_EQ(File(2, "jpos.jap")[own], 2);
  ASSERT_TRUE(Reg(2).Start()) << Logs(2);
}

class OrderingAppsTakeOverUnpaired : public OrderingAppsTakeOver {
 protected:
  OrderingAppsTakeOverUnpaired() { pair_register_2_ = false; }
};

TEST_F(OrderingAppsTakeOverUnpaired, AnUnknownRegisterIsRefusedAndKeepsItsProgramming) {
  const Bytes j00 = File(2, "jpos.j00");
  ASSERT_EQ(Keys(2, {LOCK_CODE_P}), 0) << Logs(2);
  EXPECT_EQ(Reg(2).Keys("1111", TYPE), 1) << Logs(2);
  ASSERT_EQ(Keys(2, {1}), 0) << Logs(2);
  ASSERT_EQ(Reg(2).Stop(), 0) << Logs(2);
  EXPECT_EQ(File(2, "jpos.j00"), j00);
  const Bytes d2 = File(2, "jpos.d00");
  ASSERT_GT(d2.size(), DEPT_NAME_AT + 11);
  EXPECT_NE(std::string(d2.begin() + DEPT_NAME_AT, d2.begin() + DEPT_NAME_AT + 11), "MASTER DEPT");
  ASSERT_TRUE(Reg(2).Start()) << Logs(2);
}

}  // namespace
