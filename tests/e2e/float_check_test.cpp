// Guest checks kept by register 1 (the keeper of their kind) in a LAN of network namespaces
// (tools/netns). Rooms under option 412: another register that opens a room by its number
// asks the keeper which record holds it and works on that one. Tables without option 412: a
// register that starts asks "Update Balances?" and, answered yes, copies every table from the
// keeper; a stop while it asks ends it. A keeper that answers badly, or not at all: the
// register shows the network error after its tries and changes nothing. Skipped where no
// namespace can be made.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/comm/network.h"
#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/datamem.h"
#include "app/core/jbcd.h"
#include "app/core/jlib.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/engine/error.h"
#include "app/guest/bbuffer.h"
#include "app/guest/btotal.h"
#include "app/guest/floatbal.h"
#include "sim/lib/control.h"
#include "tests/support/fixtures.h"
#include "tests/support/handheld_register.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/netlan.h"
#include "tests/support/program.h"
#include "tests/support/pcpeer.h"
#include "tests/support/saved_tables.h"
#include "tests/support/screen.h"

namespace {

using Bytes = std::vector<u8>;

constexpr int WAIT_MS = 90000;
constexpr unsigned ROOM_KEY = 1302, PLU_1 = 10001, PLU_2 = 10002;
constexpr unsigned DEPT_1 = 5001, CASH = 701, TYPE = 19, LOCK_R = 251, LOCK_P = 255;
const Bytes kAck0 = {0x06, 0x00};


// `n` bytes at `at` of the data memory of the running register, read over its PC link.
Bytes Live(PcRegister& r, u32 at, u32 n) {
  const Bytes a = r.Answer("block R " + std::to_string(at) + " " + std::to_string(n));
  return a.size() == 8 + n ? Bytes(a.begin() + 8, a.end()) : Bytes{};
}

// Rooms made on demand (option 323), four records of five number digits behind the factory
// files, kept by register 1 for three registers (option 412, network numbering 1, 4, 7 ...).
constexpr u32 ROOM_BASE = 50992, ROOM_SIZE = 41, ROOMS = 4, ROOM_STATUS = 5;
constexpr int REGISTERS = 3;

class KeptRooms : public ::testing::Test {
 protected:
  void SetUp() override {
    lan_ = std::make_unique<NetLan>(REGISTERS);
    NETLAN_OR_SKIP(*lan_);
    ASSERT_TRUE(StartNetworkRegisters(
        roots_, REGISTERS, lan_.get(), registers_, [&](int k, PcRegister& r, TempRoot& root) {
          r.SetParam(P_ROOM_KEEPER, 1);
          SetFileOption(root, OPT_FLOATING_CHECKS);
          SetFileOption(root, OPT_ROOMS_ON_DEMAND);
          r.PatchAm(AM_DESC_ROOMS + BALDESC_COUNT, LeBytes(ROOMS, 2));
          r.PatchAm(AM_DESC_ROOMS + BALDESC_RECSIZE, LeBytes(ROOM_SIZE, 2));
          r.PatchAm(AM_DESC_ROOMS + BALDESC_NUMBER_WIDTH, {5, 0, 0, 0, 0});
          r.PatchAm(AM_FileBase.offset + 4u * (FILE_ROOM_TOTALS - FIRST_FILE_NUMBER),
                    LeBytes(ROOM_BASE, 4));
          r.PatchAm(AM_DataMemSize.offset, LeBytes(ROOM_BASE + ROOMS * ROOM_SIZE, 4));
          // Room 305 has its guest on the keeper's record 3 (its own under network numbering).
          if (k == 1) {
            Bcd number;
            DWordBcd(number, 305);
            PatchFile(root.sd() / "jpos.d00", ROOM_BASE + 2 * ROOM_SIZE,
                      Bytes(number.b + 1, number.b + 6));
          }
        }));
    for (int k = 1; k <= REGISTERS; ++k) {
      for (const char* record : {"10000;1;\"Steak\";;1;;;2,50;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,"
                                 "01;0;;;;0;0,00;0;;;;;;",
                                 "10000;2;\"Water\";;1;;;1,20;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,"
                                 "01;0;;;;0;0,00;0;;;;;;",
                                 "1300;2;\"Room\";5;;1234567;8"})
        ASSERT_EQ(Reg(k).Answer(std::string("upload ") + record), kAck0) << record << Reg(k).Log();
    }
  }
  void TearDown() override {
    for (std::size_t k = 1; k <= registers_.size(); ++k)
      EXPECT_EQ(Reg(static_cast<int>(k)).Stop(), 0) << Reg(static_cast<int>(k)).Log();
    registers_.clear();
  }
  PcRegister& Reg(int k) {
    ::setenv("JPOS_ROOT", roots_[k - 1].path().c_str(), 1);
    return *registers_[static_cast<std::size_t>(k - 1)];
  }
  Bytes Room(int k, u32 n) { return Live(Reg(k), ROOM_BASE + (n - 1) * ROOM_SIZE, ROOM_SIZE); }

  std::unique_ptr<NetLan> lan_;
  TempRoot roots_[REGISTERS];
  std::vector<std::unique_ptr<PcRegister>> registers_;
};

// Room 305 is served on the keeper, on record 3. Register 2, which does not know room 305 (it
// would ask to create it on a record of its own), asks the keeper for the room by its number
// and works on record 3: what it books there reaches the keeper's record 3, and both read the
// same; record 1 stays free on both.
TEST_F(KeptRooms, AnotherRegisterFindsTheRoomByItsNumberOnTheKeeper) {
  ASSERT_EQ(Reg(1).Keys("305", ROOM_KEY), 0) << Reg(1).Log();
  ASSERT_EQ(Reg(1).Keys({PLU_1, ROOM_KEY}), 0) << Reg(1).Log();
  Bytes kept;
  ASSERT_TRUE(WaitFor(
      [&] {
        kept = Room(1, 3);
        return kept.size() == ROOM_SIZE && (kept[ROOM_STATUS] & 0x10) != 0;
      },
      WAIT_MS))
      << testing::PrintToString(kept) << Reg(1).Log();
  ASSERT_EQ(Room(2, 3), Bytes(ROOM_SIZE, 0)) << "nothing reached register 2 yet";

  ASSERT_EQ(Reg(2).Keys("305", ROOM_KEY), 0) << Reg(2).Log();
  ASSERT_EQ(Reg(2).Keys({PLU_2, ROOM_KEY}), 0) << Reg(2).Log();
  Bytes copy;
  EXPECT_TRUE(WaitFor(
      [&] {
        copy = Room(2, 3);
        return copy.size() == ROOM_SIZE && copy != kept && copy == Room(1, 3);
      },
      WAIT_MS))
      << testing::PrintToString(copy) << "\nkeeper: " << testing::PrintToString(Room(1, 3))
      << Reg(2).Log();
  EXPECT_EQ(Room(2, 1), Bytes(ROOM_SIZE, 0));
  EXPECT_EQ(Room(1, 1), Bytes(ROOM_SIZE, 0));
}

// The keeper is stopped: register 2, asked for room 305, cannot find out where the keeper has
// it. The room key ends after the tries with the network error, and no room record changed.
TEST_F(KeptRooms, AStoppedKeeperRefusesTheRoomWithTheNetworkError) {
  ASSERT_EQ(Reg(1).Stop(), 0) << Reg(1).Log();
  EXPECT_EQ(Reg(2).Keys("305", ROOM_KEY), static_cast<int>(ERR_NETWORK)) << Reg(2).Log();
  for (u32 n = 1; n <= ROOMS; ++n)
    EXPECT_EQ(Room(2, n), Bytes(ROOM_SIZE, 0)) << "room record " << n;
  ASSERT_TRUE(Reg(1).Start()) << Reg(1).Log();
}

// Tables kept by register 1 for a network that grows: register 1 books tables 3 and 7 while
// it is the only register (table 7 with eleven items: two blocks of the pool); then the
// network is set to two registers and register 2 joins. At its start register 2 asks "Update
// Balances?" (read off its screen) and waits for the answer of its serial keyboard.
class StartUpFetch : public ::testing::Test {
 protected:
  static constexpr unsigned TABLE_KEY = 1301;
  static constexpr int SCREEN_W = 1024, SCREEN_H = 768;

  void SetUp() override {
    lan_ = std::make_unique<NetLan>(2);
    NETLAN_OR_SKIP(*lan_);
    keeper_ = Made(1, 1);
    ASSERT_TRUE(keeper_->Start()) << keeper_->Log();
    std::vector<unsigned> seven = {'7', TABLE_KEY};
    for (unsigned p = 1; p <= 11; ++p) {
      const std::string n = std::to_string(p);
      ASSERT_EQ(keeper_->Answer("upload 10000;" + n + ";\"Item" + n + "\";;1;;;" + n +
                                ",00;0,00;0,00;0,00;0,00;;;;;;;;;;;;;;;;0,01;0;;;;0;0,00;0;;;;;;"),
                kAck0)
          << keeper_->Log();
      seven.push_back(PLU_1 - 1 + p);
    }
    seven.push_back(TABLE_KEY);
    ASSERT_EQ(keeper_->Keys({'3', TABLE_KEY, PLU_2, TABLE_KEY}), 0) << keeper_->Log();
    ASSERT_EQ(keeper_->Keys(seven), 0) << keeper_->Log();
    ASSERT_EQ(keeper_->Stop(), 0) << keeper_->Log();
    ASSERT_EQ(Chain(1, 7).size(), saved_table::SIZE + 2 * saved_table::BLOCK);
    ASSERT_EQ(Chain(1, 3).size(), saved_table::SIZE + saved_table::BLOCK);
    keeper_->SetParam(P_REGISTER_COUNT, 2);
    ASSERT_TRUE(keeper_->Start()) << keeper_->Log();
    joining_ = Made(2, 2);
    keys_ = std::make_unique<SerialKeys>(roots_[1], std::vector<u16>{CODE_ENTER, DEPT_1, CASH});
  }
  void TearDown() override {
    for (int k : {2, 1}) {
      PcRegister* r = k == 1 ? keeper_.get() : joining_.get();
      if (r == nullptr || r->Pid() < 0) continue;
      At(k);
      EXPECT_EQ(r->Stop(), 0) << r->Log();
    }
  }
  // Register k of a network of `registers`; tables kept by register 1.
  std::unique_ptr<PcRegister> Made(int k, int registers) {
    At(k);
    auto r = std::make_unique<PcRegister>(roots_[k - 1]);
    r->SellingSettings();
    LanRegisterSettings(*r, roots_[k - 1], k, registers);
    r->SetParam(P_TABLE_KEEPER, 1);
    r->SetNetns(lan_->Register(k));
    return r;
  }
  void At(int k) { ::setenv("JPOS_ROOT", roots_[k - 1].path().c_str(), 1); }
  std::filesystem::path Data(int k) const { return roots_[k - 1].sd() / "jpos.d00"; }
  Bytes Chain(int k, u32 t) const { return SavedTableChain(Data(k), t); }
  // Every table record of register k's saved data memory.
  Bytes TableFile(int k) const {
    return SavedBytes(Data(k), saved_table::BASE, saved_table::POOL_BASE - saved_table::BASE);
  }
  // Every table record of register 2 as it runs, read over its PC link ten tables a time.
  Bytes LiveTables() {
    constexpr u32 PART = 10 * saved_table::SIZE;
    Bytes all;
    for (u32 at = saved_table::BASE; at < saved_table::POOL_BASE; at += PART) {
      const Bytes part = Live(*joining_, at, PART);
      if (part.empty()) return {};
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }
  // Whether register 2's screen shows the question.
  bool Asked() {
    const auto shot = FbShot(roots_[1], SCREEN_W, SCREEN_H, WAIT_MS);
    return !shot.empty() && (FindText(shot, SCREEN_W, "Update Balances?").x >= 0 ||
                             FindText(shot, SCREEN_W, "Update Balances?", 2, 2).x >= 0);
  }

  std::unique_ptr<NetLan> lan_;
  TempRoot roots_[2];
  std::unique_ptr<PcRegister> keeper_, joining_;
  std::unique_ptr<SerialKeys> keys_;
};

// Answered yes on the serial keyboard: every table of register 2 reads as the keeper's, byte
// for byte, tables 3 and 7 with their items in blocks 1 to 3 of its pool.
TEST_F(StartUpFetch, AnsweredYesTheJoiningRegisterCopiesEveryTable) {
  ASSERT_NE(TableFile(2), TableFile(1));
  At(2);
  ASSERT_TRUE(joining_->Start()) << joining_->Log();
  ASSERT_TRUE(WaitFor([&] { return Asked(); }, WAIT_MS)) << joining_->Log();
  keys_->Keys("", {CODE_ENTER});
  EXPECT_TRUE(WaitFor([&] { return TableFile(2) == TableFile(1); }, WAIT_MS)) << joining_->Log();
  EXPECT_EQ(Chain(2, 7), Chain(1, 7));
  EXPECT_EQ(Chain(2, 3), Chain(1, 3));
}

// CLEAR touched on the screen's key field answers no: nothing is copied, and the register
// goes on to sell (from its serial keyboard). Service code 317 asks again, and yes copies
// the tables.
TEST_F(StartUpFetch, AnsweredNoNothingIsCopiedUntilCode317) {
  constexpr int KEY_CLEAR = 13;  // the factory key field of model 4
  At(2);
  const Bytes before = TableFile(2);
  ASSERT_TRUE(joining_->Start()) << joining_->Log();
  ASSERT_TRUE(WaitFor([&] { return Asked(); }, WAIT_MS)) << joining_->Log();
  TouchAt(roots_[1], {KeyCentre(KEY_CLEAR)}, WAIT_MS);
  // The serial keyboard's keys are read once the question has gone: the sale's receipt ends
  // the start.
  keys_->Keys("100", {DEPT_1, CASH});
  ASSERT_TRUE(WaitForPrinted(roots_[1], "Total")) << joining_->Log();
  ASSERT_FALSE(Asked()) << "the sale is on the screen";
  EXPECT_EQ(LiveTables(), before);

  auto typed = std::async(std::launch::async, [&] {
    return joining_->Keys({LOCK_P, '3', '1', '7', TYPE, LOCK_R});
  });
  ASSERT_TRUE(WaitFor([&] { return Asked(); }, WAIT_MS)) << joining_->Log();
  keys_->Keys("", {CODE_ENTER});
  EXPECT_EQ(typed.get(), 0) << joining_->Log();
  EXPECT_EQ(LiveTables(), TableFile(1));
  EXPECT_TRUE(WaitFor([&] { return Chain(2, 7) == Chain(1, 7); }, WAIT_MS)) << joining_->Log();
}

// Stopped (SIGTERM) while it asks, register 2 ends at once with status 0 and has written
// nothing; started again, it loads its memories, asks again and copies the tables.
TEST_F(StartUpFetch, AStopWhileItAsksEndsTheRegister) {
  At(2);
  const Bytes before = ReadFileBytes(Data(2));
  ASSERT_TRUE(joining_->Start()) << joining_->Log();
  ASSERT_TRUE(WaitFor([&] { return Asked(); }, WAIT_MS)) << joining_->Log();
  joining_->Signal(SIGTERM);
  EXPECT_EQ(joining_->Wait(WAIT_MS), 0) << joining_->Log();
  EXPECT_TRUE(ReadFileBytes(Data(2)) == before) << "the data memory changed";

  ASSERT_TRUE(joining_->Start()) << joining_->Log();
  ASSERT_TRUE(WaitFor([&] { return Asked(); }, WAIT_MS)) << joining_->Log();
  keys_->Keys("", {CODE_ENTER});
  EXPECT_TRUE(WaitFor([&] { return TableFile(2) == TableFile(1); }, WAIT_MS)) << joining_->Log();
  EXPECT_EQ(Chain(2, 7), Chain(1, 7));
}

// Tables kept by register 1 for two registers (option 412); register 1 is a UDP socket of the
// test at its address, 10.77.0.10:2031, which answers every frame and each guest-check request
// of register 2 as a case asks: with an answer record that is no good, not at all, or (KEPT)
// with the keeper's own tables: KEPT_TABLE open under clerk KEPT_CLERK, the tables of
// `paid_` (bit t - 1 for table t; none unless a case sets them) paid and kept for re-booking,
// every other one free.
class BadKeeper : public ::testing::Test {
 protected:
  enum class Answer { CUT_SHORT, WRONG_ECHO, BAD_STATUS, NONE, KEPT };
  static constexpr u16 KEPT_TABLE = 12, KEPT_CLERK = 2;
  static constexpr u16 TABLE_KEY = 1301;
  static constexpr int SCREEN_W = 1024, SCREEN_H = 768;

  void SetUp() override {
    lan_ = std::make_unique<NetLan>(2);
    NETLAN_OR_SKIP(*lan_);
    fd_ = NetUdpSocket(lan_->Register(1), "10.77.0.10");
    ASSERT_GE(fd_, 0) << "no socket at 10.77.0.10:2031";
    ::setenv("JPOS_ROOT", root_.path().c_str(), 1);
    register_ = std::make_unique<PcRegister>(root_);
    register_->SellingSettings();
    LanRegisterSettings(*register_, root_, 2, 2);
    register_->SetParam(P_TABLE_KEEPER, 1);
    SetFileOption(root_, OPT_FLOATING_CHECKS);
    register_->SetNetns(lan_->Register(2));
    keys_ = std::make_unique<SerialKeys>(root_, std::vector<u16>{TABLE_KEY, DEPT_1, CASH});
    // The size of a table's working copy in an answer, and where tables and pool lie, as the
    // memories the register starts with set them.
    ASSERT_NO_FATAL_FAILURE(LoadSavedMemories(root_));
    const BalLayout tables = BalLayoutOf(TREC_TABLE);
    tables_ = tables.count;
    table_size_ = tables.size;
    table_status_ = tables.header;
    head_ = WM_BalTotRec.size + ((tables.flags & BALDESC_TIME) != 0 ? 4 : 0);
    checks_from_ = tables.base;
    checks_to_ = FileBaseOf(FILE_BALANCE_ITEMS) + 2 + BBufBlocks() * BBufBlockSize();
    DataMemoryFree();
    ASSERT_GT(checks_to_, checks_from_);
    keeper_ = std::thread([this] { Keep(); });
    ASSERT_NO_FATAL_FAILURE(BeforeStart());
    ASSERT_TRUE(register_->Start()) << register_->Log();
  }
  // More settings and devices of a derived fixture, before the register starts.
  virtual void BeforeStart() {}
  void TearDown() override {
    if (register_ != nullptr && register_->Pid() >= 0) {
      EXPECT_EQ(register_->Stop(), 0) << register_->Log();
    }
    stop_ = true;
    if (keeper_.joinable()) keeper_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  void Send(const std::vector<u8>& frame) const {
    const sockaddr_in to = NetUdpAddress("10.77.0.11");  // register 2
    ::sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  // The keeper: every frame of register 2 but an answer is answered with status 0; a request
  // for a guest check ('X') is counted and gets the answer record of the case, laid out as the
  // register reads one (an answer the register would take, but for the case's one fault,
  // counted in `unlike_`); a guest-check record or command sent to the keeper is counted.
  void Keep() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      u8 d[1024];
      const ssize_t n = ::recv(fd_, d, sizeof d, 0);
      if (n < NET_HEADER || d[0] != 1 || d[1] != 2 || d[3] == NET_FRAME_ANSWER) continue;
      if (d[3] == 'X') ++asked_;
      // A command 'R' (kind, number, command) gives up a paid table; counted before the
      // record itself, so that a wait on `booked_` sees it.
      if (d[3] == NET_FRAME_DATA && d[4] == 'B' && n >= NET_HEADER + 4 &&
          d[NET_HEADER + 3] == 'R' && paid(ReadWord(d + NET_HEADER + 1)))
        ++reset_;
      if (d[3] == NET_FRAME_DATA && (d[4] == 'B' || d[4] == 'I' || d[4] == 'i')) ++booked_;
      if (d[3] == 'X' && answer_ == Answer::NONE) continue;
      Send({2, 1, 0, NET_FRAME_ANSWER, 0, d[2], d[3], d[4], n > NET_HEADER ? d[5] : u8{0}});
      if (d[3] != 'X' || n < static_cast<ssize_t>(NET_HEADER + FLOAT_ECHO)) continue;
      // Header, the request repeated, the last part's status, then the check's total record.
      const u8* request = d + NET_HEADER;
      std::vector<u8> x(NET_HEADER + FLOAT_ECHO + 1 + head_, 0x21);
      const u8 header[NET_HEADER] = {2, 1, d[2], 'x', d[4]};
      std::copy(header, header + NET_HEADER, x.begin());
      std::copy(request, request + FLOAT_ECHO, x.begin() + NET_HEADER);
      x[NET_HEADER + FLOAT_ECHO] = FLOAT_LAST_PART;
      const auto status = [&] {
        return FloatAnswerStatus(x.data() + NET_HEADER, static_cast<int>(x.size() - NET_HEADER),
                                 request, head_);
      };
      if (status() != FLOAT_LAST_PART) ++unlike_;
      switch (answer_.load()) {
        case Answer::CUT_SHORT:
          x.pop_back();
          break;
        case Answer::WRONG_ECHO:
          x[NET_HEADER + 3] ^= 1;  // another table's number
          break;
        case Answer::BAD_STATUS:
          x[NET_HEADER + FLOAT_ECHO] = '2';
          break;
        case Answer::NONE:
          break;
        case Answer::KEPT: {
          u8* record = x.data() + NET_HEADER + FLOAT_ECHO + 1;
          std::fill(record, record + head_, u8{0});
          const u16 table = ReadWord(request + 2);
          if (table == KEPT_TABLE) {
            record[WM_BalStatus.offset - WM_BalTotRec.offset] = BAL_STATUS_OPEN;
            record[WM_BalClerk.offset - WM_BalTotRec.offset] = KEPT_CLERK;
          } else if (paid(table)) {
            record[WM_BalStatus.offset - WM_BalTotRec.offset] = BAL_STATUS_KEPT;
          }
          break;
        }
      }
      if ((status() != 0) != (answer_ == Answer::KEPT)) ++unlike_;
      Send(x);
    }
  }
  // Whether the keeper has `table` paid and kept.
  bool paid(u16 table) const {
    return table >= 1 && table <= 32 && (paid_ >> (table - 1) & 1) != 0;
  }
  // Whether the register's screen shows `text` (in a window or on the entry line).
  bool Shows(const std::string& text) const {
    const auto shot = FbShot(root_, SCREEN_W, SCREEN_H, WAIT_MS);
    return !shot.empty() &&
           (FindText(shot, SCREEN_W, text).x >= 0 || FindText(shot, SCREEN_W, text, 2, 2).x >= 0);
  }
  // The table records and the item pool of the running register.
  Bytes Checks() const {
    constexpr u32 PART = 360;
    Bytes all;
    for (u32 at = checks_from_; at < checks_to_; at += PART) {
      const Bytes part = Live(*register_, at, std::min(PART, checks_to_ - at));
      if (part.empty()) return {};
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }
  Bytes SavedChecks() const {
    return SavedBytes(root_.sd() / "jpos.d00", checks_from_, checks_to_ - checks_from_);
  }

  std::unique_ptr<NetLan> lan_;
  TempRoot root_;
  std::unique_ptr<PcRegister> register_;
  std::unique_ptr<SerialKeys> keys_;
  int fd_ = -1;
  std::thread keeper_;
  std::atomic<bool> stop_{false};
  std::atomic<Answer> answer_{Answer::NONE};
  std::atomic<int> asked_{0}, booked_{0}, unlike_{0}, reset_{0};
  std::atomic<u32> paid_{0};
  u32 head_ = 0, checks_from_ = 0, checks_to_ = 0, tables_ = 0;
  u32 table_size_ = 0, table_status_ = 0;  // a table record, and its status byte in it
};

// Table 7 keyed on register 2's serial keyboard while its keeper answers the request for it
// with a record one byte short, with another table's number in its echo, with status "2", or
// not at all: after the tries (five requests over UDP, each tried five times when nothing
// comes back) "Network   Error" shows, and no table record nor block of the pool has changed.
// The register then sells and prints, saves the same tables and pool it started with, and
// has sent the keeper no record of a guest check.
TEST_F(BadKeeper, TheTableIsRefusedWithTheNetworkErrorAfterTheTries) {
  const Bytes saved = SavedChecks();
  ASSERT_FALSE(saved.empty());
  const Bytes before = Checks();
  ASSERT_EQ(before, saved);
  const struct {
    const char* what;
    Answer answer;
    int requests;
  } cases[] = {{"cut short", Answer::CUT_SHORT, 5},
               {"wrong echo", Answer::WRONG_ECHO, 5},
               {"status 2", Answer::BAD_STATUS, 5},
               {"no answer", Answer::NONE, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answer_ = c.answer;
    asked_ = 0;
    const auto start = std::chrono::steady_clock::now();
    keys_->Keys("7", {TABLE_KEY});
    EXPECT_TRUE(WaitFor([&] { return Shows("Network   Error"); }, WAIT_MS)) << register_->Log();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    RecordProperty(std::string("ms ") + c.what, static_cast<int>(took.count()));
    EXPECT_EQ(asked_, c.requests);
    EXPECT_TRUE(Checks() == before);
    keys_->Keys("", {CODE_CLEAR});
    ASSERT_TRUE(WaitFor([&] { return !Shows("Network   Error"); }, WAIT_MS)) << register_->Log();
  }
  keys_->Keys("123", {DEPT_1, CASH});
  EXPECT_TRUE(register_->WaitPrinted("1,23")) << register_->Log();
  EXPECT_EQ(asked_, 25) << "a sale asks the keeper nothing";
  EXPECT_EQ(booked_, 0) << "the keeper was told nothing of table 7";
  EXPECT_EQ(unlike_, 0) << "an answer was not the register's but for its one fault";
  ASSERT_EQ(register_->Stop(), 0) << register_->Log();
  EXPECT_TRUE(SavedChecks() == saved);
}

// The same register 2 with an OM base station (omsim, handheld kind 21) on serial port 3, and
// its keeper answering with its own tables.
class KeptTableList : public BadKeeper {
 protected:
  void BeforeStart() override {
    answer_ = Answer::KEPT;
    register_->SetParam(P_HANDHELD_TYPE, 21);
    register_->SetParam(P_HANDHELD_PORT, 3);
    base_ = StartBaseStation(root_, "omsim");
    ASSERT_NE(base_, nullptr);
  }
  // The base station asks for clerk 2's open tables: the register's list, "" when none came.
  std::string TablesOfClerk2() const {
    const std::string socket = BaseStationSocket(root_, "omsim");
    if (SimControl(socket, "tables 2") != "ok") return "";
    std::string list;
    WaitFor(
        [&] {
          list = SimControl(socket, "last");
          return list.find("<OPENTABLES>") != std::string::npos;
        },
        WAIT_MS);
    return list.find("<OPENTABLES>") != std::string::npos ? list : "";
  }
  std::unique_ptr<Program> base_;
};

// Table 12 is open on the keeper only. The base station asks for clerk 2's open tables: each
// table is fetched from the keeper first, once, so the list names table 12; the keeper is told
// nothing back.
TEST_F(KeptTableList, TheOpenTablesListFetchesEachTableFromTheKeeper) {
  const std::string list = TablesOfClerk2();
  EXPECT_NE(list.find("<OPENTABLES><CLERK>2<TABLE>12;</TABLE></CLERK></OPENTABLES>"),
            std::string::npos)
      << list << register_->Log();
  EXPECT_EQ(asked_, static_cast<int>(tables_));
  EXPECT_EQ(booked_, 0);
  EXPECT_EQ(unlike_, 0);
}

// The keeper answers no request for a table: the list waits out the tries of the first table
// only (five requests, each sent five times), then lists this register's own copies, where
// no table is open, instead of waiting out the tries of each of its tables.
TEST_F(KeptTableList, ASilentKeeperIsWaitedForOnceAList) {
  answer_ = Answer::NONE;
  const std::string list = TablesOfClerk2();
  EXPECT_NE(list.find("<OPENTABLES><CLERK>2<TABLE></TABLE></CLERK></OPENTABLES>"),
            std::string::npos)
      << list << register_->Log();
  EXPECT_EQ(asked_, 25);
  EXPECT_EQ(booked_, 0);
}

// Table reports of register 2 with re-booking of paid tables (option 252): the keeper holds
// tables 1 and 15 paid and kept besides its open table 12.
class KeptTableReport : public KeptTableList {
 protected:
  static constexpr u16 PAID_1 = 1, PAID_15 = 15;
  static constexpr unsigned LOCK_X = 252, LOCK_Z = 253, REPORT = 14;
  void BeforeStart() override {
    ASSERT_NO_FATAL_FAILURE(KeptTableList::BeforeStart());
    paid_ = 1u << (PAID_1 - 1) | 1u << (PAID_15 - 1);
    SetFileOption(root_, OPT_SEAT_PAID_KEPT);
  }
  // The tables report (13) in lock `lock` up to its counter line ("X-Counter", "Z-Counter"):
  // the numbers of the tables it printed.
  std::vector<int> TableReport(unsigned lock, const std::string& counter) {
    const std::size_t mark = register_->Printed().size();
    EXPECT_EQ(register_->Keys({lock}), 0) << register_->Log();
    EXPECT_EQ(register_->Keys({'1', '3', REPORT}), 0) << register_->Log();
    std::vector<std::string> lines;
    const bool ended = WaitFor(
        [&] {
          lines = register_->PrintedSince(mark);
          return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(counter) != std::string::npos;
          });
        },
        WAIT_MS);
    EXPECT_TRUE(ended) << register_->Log();
    EXPECT_EQ(register_->Keys({LOCK_R}), 0) << register_->Log();
    std::vector<int> tables;
    for (const std::string& l : lines) {
      const auto at = l.find("Table #");
      if (at == std::string::npos) continue;
      const auto digits = l.find_first_of("0123456789", at);
      if (digits != std::string::npos) tables.push_back(std::stoi(l.substr(digits)));
    }
    return tables;
  }
  // Whether table `t` of the running register is paid and kept (not open).
  bool Kept(u16 t) const {
    const Bytes b = Live(*register_, checks_from_ + (t - 1u) * table_size_ + table_status_, 1);
    return b.size() == 1 && (b[0] & (BAL_STATUS_OPEN | BAL_STATUS_KEPT)) == BAL_STATUS_KEPT;
  }
  bool Free(u16 t) const {
    return Live(*register_, checks_from_ + (t - 1u) * table_size_ + table_status_, 1) == Bytes{0};
  }
  const std::vector<int> all_ = {PAID_1, KEPT_TABLE, PAID_15};
};

// An X report copies tables 1, 12 and 15 from the keeper. With the keeper silent, the next X
// waits out the tries of the first table only (five requests, each sent five times), then
// prints the three tables from this register's copies, and the report ends.
TEST_F(KeptTableReport, ASilentKeeperIsWaitedForOnceAReport) {
  EXPECT_EQ(TableReport(LOCK_X, "X-Counter"), all_);
  EXPECT_EQ(asked_, static_cast<int>(tables_));
  answer_ = Answer::NONE;
  asked_ = 0;
  EXPECT_EQ(TableReport(LOCK_X, "X-Counter"), all_) << register_->Log();
  EXPECT_EQ(asked_, 25);
  EXPECT_EQ(booked_, 0);
}

// A Z gives up a paid table only as its keeper has it now. Tables 1 and 15, paid and kept on
// the keeper, are copied by an X. With the keeper silent, the Z waits for table 1 once,
// prints the three copies and leaves tables 1 (whose fetch failed) and 15 (not asked) here as
// they are, still kept, and tells the keeper nothing: the records of table 7, opened
// afterwards, are the first the keeper gets.
TEST_F(KeptTableReport, AZClearsAPaidTableOnlyWhenTheKeeperAnswered) {
  EXPECT_EQ(TableReport(LOCK_X, "X-Counter"), all_);
  ASSERT_TRUE(Kept(PAID_1) && Kept(PAID_15));

  answer_ = Answer::NONE;
  asked_ = 0;
  EXPECT_EQ(TableReport(LOCK_Z, "Z-Counter"), all_) << register_->Log();
  EXPECT_EQ(asked_, 25);
  EXPECT_TRUE(Kept(PAID_1));
  EXPECT_TRUE(Kept(PAID_15));
  answer_ = Answer::KEPT;
  keys_->Keys("7", {TABLE_KEY});
  ASSERT_TRUE(WaitFor([&] { return booked_ > 0; }, WAIT_MS)) << register_->Log();
  EXPECT_EQ(reset_, 0) << "the keeper was told to give up a paid table";
  keys_->Keys("", {TABLE_KEY});
}

// With the keeper answering, the Z asks it for each table, clears tables 1 and 15 (paid and
// kept on the keeper) here instead of printing them and tells the keeper to give them up
// ('R').
TEST_F(KeptTableReport, AZClearsAPaidTableTheKeeperHasPaid) {
  EXPECT_EQ(TableReport(LOCK_Z, "Z-Counter"), std::vector<int>{KEPT_TABLE}) << register_->Log();
  EXPECT_EQ(asked_, static_cast<int>(tables_));
  EXPECT_TRUE(WaitFor([&] { return reset_ == 2; }, WAIT_MS)) << register_->Log();
  EXPECT_TRUE(Free(PAID_1));
  EXPECT_TRUE(Free(PAID_15));
}

}  // namespace
