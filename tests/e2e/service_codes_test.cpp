// The service codes of programming mode in the running register: unknown codes and codes
// that need lock P elsewhere are "Invalid   Function"; the information print-out and the
// printer test on the receipt; the memory reset clears the books and keeps the rest of the
// data memory; the brightness codes and the grand totals from two factors typed at the keys;
// the serial port test with a loop-back plug (socat) that echoes, and with one that swallows
// what it gets, and the board's ports through its loop-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/jbcd.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "common/backlight.h"
#include "sim/lib/board_client.h"
#include "sim/lib/control.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"
#include "tests/support/screen.h"

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned CLEAR = 1, MULTIPLY = 2, ENTER = 13, TYPE = 19, REPORT = 14, DEPT_1 = 5001,
                   TENDER_1 = 701;
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_X = 252, LOCK_CODE_P = 255;
constexpr int WAIT_MS = 90000, SCREEN_W = 1024, SCREEN_H = 768;
constexpr int INVALID_ENTRY = 1, UNKNOWN_REPORT = 5, INVALID_FUNCTION = 6;
// Department 1's record in the factory data memory: its name, then its totals, whose first
// byte flags an active block; period 2 follows period 1.
constexpr u32 DEPT_1_RECORD = 3750, DEPT_TOTALS_1 = DEPT_1_RECORD + 24, PERIOD_2 = 30;
constexpr u8 BLOCK_ACTIVE = 0x10;

std::vector<unsigned> Digits(const std::string& number) {
  return {number.begin(), number.end()};
}

long CountWith(const Lines& lines, const std::string& text) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != l.npos; });
}

// The register with its receipt on the board's printer and the soft mode lock, so that a
// lock code of the remote keyboard stays.
class ServiceCodes : public PcRegisterTest {
 protected:
  void SetUp() override {
    register_ = std::make_unique<PcRegister>(root_, pc_device_);
    register_->SetParam(P_RECEIPT_TYPE, 1);
    register_->SetParam(P_RECEIPT_PORT, 0);
    SetFileOption(root_, OPT_SOFT_MODE_LOCK);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
  }
  // Types a service code and the "Type" key; the error it left.
  int Code(const std::string& code) { return Keys(code, TYPE); }
  std::vector<u8> Data() const { return ReadFileBytes(root_.sd() / "jpos.d00"); }
  // Whether the register's screen comes to show `text` (in the font's single or double size).
  bool ScreenShows(const std::string& text) const {
    return WaitFor(
        [&] {
          const std::vector<std::uint32_t> shot = FbShot(root_, SCREEN_W, SCREEN_H);
          for (int dw : {1, 2})
            for (int dh : {1, 2})
              if (!shot.empty() && FindText(shot, SCREEN_W, text, dw, dh).x >= 0) return true;
          return false;
        },
        WAIT_MS);
  }

  // Whether the register comes to read the key put on the board's reader.
  bool KeyTakenFromReader() {
    return WaitFor([&] { return BoardState()["ibutton_new"] == "0"; }, WAIT_MS);
  }

  std::string pc_device_ = PC_PEER_DEVICE;
};

// Codes of 300 and above that are no service code, and codes that need lock P typed in
// another position, print "Invalid   Function" and leave error 6; 299 is a program number
// and no service code; the grand-total reset on a register without grand totals is
// refused with error 1 and prints nothing.
TEST_F(ServiceCodes, UnknownCodesAreInvalidFunction) {
  Start();
  const struct {
    unsigned lock;
    std::string code;
    int status;
    bool invalid_line;
  } cases[] = {{LOCK_CODE_P, "777", INVALID_FUNCTION, true},
               {LOCK_CODE_X, "1111", INVALID_FUNCTION, true},
               {LOCK_CODE_X, "4444", INVALID_FUNCTION, true},
               {LOCK_CODE_P, "299", INVALID_ENTRY, false},
               {LOCK_CODE_P, "666666", INVALID_ENTRY, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(Keys({c.lock}), 0) << register_->Log();
    const std::size_t from = PrintedCount();
    EXPECT_EQ(Code(c.code), c.status) << register_->Log();
    ASSERT_EQ(Keys({CLEAR}), 0);
    if (c.invalid_line) {
      EXPECT_TRUE(WaitPrinted(from, "Invalid   Function")) << register_->Log();
    } else {
      EXPECT_EQ(CountWith(Since(from), "Invalid   Function"), 0);
      EXPECT_EQ(CountWith(Since(from), "System Cleared"), 0);
    }
    ASSERT_EQ(Keys({LOCK_CODE_R}), 0);
  }
}

// 305 prints the information block: font and program versions, the board's firmware and
// info bytes, the memory size, the serial number, kernel, MAC and addresses; 301 adds the
// character sets of the printer's fonts, framed by lines of "=".
TEST_F(ServiceCodes, InformationAndPrinterTest) {
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  std::size_t from = PrintedCount();
  ASSERT_EQ(Code("305"), 0) << register_->Log();
  // The block ends with its second line of "=" (the next count must not see it).
  ASSERT_TRUE(WaitPrinted(from, "=====", 2)) << register_->Log();
  Lines l = Since(from);
  // The board simulator's information block: firmware 0x21, then 12 34 56 78.
  EXPECT_EQ(CountWith(l, "K:V2.1 (12-34-5678)"), 1) << testing::PrintToString(l);
  EXPECT_EQ(CountWith(l, "RAM:8192 K"), 1);
  // Each line as printed, after the printer's style tags ("<04>").
  Lines plain;
  for (std::string line : l) {
    while (line.size() >= 4 && line[0] == '<' && line[3] == '>') line.erase(0, 4);
    plain.push_back(line);
  }
  for (const std::string text : {"F:", "P:", "Serial#:", "MAC:", "IP:", "SUB:"}) {
    EXPECT_EQ(std::count_if(plain.begin(), plain.end(),
                            [&](const std::string& s) { return s.rfind(text, 0) == 0; }),
              1)
        << text << testing::PrintToString(l);
  }

  from = PrintedCount();
  ASSERT_EQ(Code("301"), 0) << register_->Log();
  // The information block, then the fonts 0, 1 and 2, each closed by a line of "=".
  ASSERT_TRUE(WaitPrinted(from, "=====", 5)) << register_->Log();
  l = Since(from);
  EXPECT_EQ(CountWith(l, "!\"#$%&"), 2) << testing::PrintToString(l);
  EXPECT_EQ(CountWith(l, "! \" # $"), 1) << "font 2 spaces its characters";
  EXPECT_EQ(CountWith(l, "20 21 22"), 1) << "font 2 lists the codes under its characters";
}

// Without a receipt printer the print-out borrows a serial printer on port 2 (type 3, line
// setting 4) and afterwards puts P9, P10 and P3 back, in the memory and in jpos.jap.
TEST_F(ServiceCodes, WithoutReceiptPrinterPort2IsBorrowed) {
  const std::string device = "/dev/ttyS1";
  constexpr u32 P3_AT = 2164, P9_AT = 2170, P10_AT = 2171;
  register_->SetParam(P_RECEIPT_TYPE, 0);
  register_->SetParam(3, 6);
  Program printer(root_, "serialprinter", {"--device", device});
  ASSERT_TRUE(SimReady(SerialPrinterSocket(device), WAIT_MS)) << printer.Log();
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  ASSERT_EQ(Code("305"), 0) << register_->Log();
  std::string text;
  EXPECT_TRUE(WaitFor(
      [&] {
        text = ReadFileText(SerialPrinterTranscript(device));
        return text.find("SUB:") != text.npos;
      },
      WAIT_MS))
      << text << register_->Log();
  EXPECT_NE(text.find("K:V2.1 (12-34-5678)"), text.npos) << text;
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::vector<u8> am = ReadFileBytes(root_.sd() / "jpos.jap");
        return am.size() > P10_AT && am[P9_AT] == 0 && am[P10_AT] == 0 && am[P3_AT] == 6;
      },
      WAIT_MS));
  // The register goes on selling with its settings back.
  EXPECT_EQ(Code("777"), INVALID_FUNCTION);
  ASSERT_EQ(Keys({CLEAR}), 0);
}

// 5343 in lock P ends the register program with exit code 99 (the service test's).
TEST_F(ServiceCodes, ServiceExitEndsTheProgramWith99) {
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  register_->Request("keys 53 51 52 51 19");
  EXPECT_EQ(register_->Wait(WAIT_MS), 99) << register_->Log();
  started_ = false;
}

// With the fiscal service's pending marker in the last slot of a binary journal's ring,
// 5343, 4444 and 666666 are refused with error 89: the program goes on and the books stay.
TEST_F(ServiceCodes, PendingReceiptsRefuseTheExitAndTheResets) {
  constexpr u32 BASE = 50992, SLOTS = 200;
  constexpr u16 SIZE = 19;
  constexpr int TRANSACTIONS_PENDING = 89;
  register_->PatchAm(AM_EJournalBase.offset, LeBytes(BASE, 4));
  register_->PatchAm(AM_EJournalSlots.offset, LeBytes(SLOTS, 4));
  register_->PatchAm(AM_EJournalRecSize.offset, LeBytes(SIZE, 2));
  register_->PatchAm(AM_EJournalOptions.offset, {1});
  register_->PatchAm(AM_DataMemSize.offset, LeBytes(BASE + 8 + SLOTS * SIZE, 4));
  PatchFile(root_.sd() / "jpos.d00", BASE + 8 + (SLOTS - 1) * SIZE, LeBytes(1234, 4));
  Start();
  Keys({CLEAR});
  ASSERT_EQ(Keys({LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1}), 0) << register_->Log();
  ASSERT_EQ(Keys({TENDER_1}), 0);
  ASSERT_TRUE(WaitFor([&] { return (Data()[DEPT_TOTALS_1] & BLOCK_ACTIVE) != 0; }, WAIT_MS));
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  for (const char* code : {"5343", "4444", "666666"}) {
    EXPECT_EQ(Code(code), TRANSACTIONS_PENDING) << code;
    ASSERT_EQ(Keys({CLEAR}), 0) << code << " the register runs on";
  }
  EXPECT_NE(Data()[DEPT_TOTALS_1] & BLOCK_ACTIVE, 0) << "the books are kept";
  ASSERT_EQ(Keys({LOCK_CODE_R}), 0);
}

// A sale on department 1, then the memory reset 4444 in lock P: the department's totals of
// every period are cleared (the X report finds nothing), its name and the other records are
// kept, and the closing ticket names the code.
TEST_F(ServiceCodes, MemoryResetClearsTheBooks) {
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_R}), 0);
  ASSERT_EQ(Keys({'2', MULTIPLY, '2', '5', '0', DEPT_1}), 0) << register_->Log();
  ASSERT_EQ(Keys({TENDER_1}), 0);
  ASSERT_TRUE(WaitFor([&] { return (Data()[DEPT_TOTALS_1] & BLOCK_ACTIVE) != 0; }, WAIT_MS));
  const std::vector<u8> before = Data();
  ASSERT_NE(before[DEPT_TOTALS_1 + PERIOD_2] & BLOCK_ACTIVE, 0);

  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  const std::size_t from = PrintedCount();
  ASSERT_EQ(Code("4444"), 0) << register_->Log();
  EXPECT_TRUE(WaitPrinted(from, "4444 System Cleared")) << register_->Log();
  ASSERT_TRUE(WaitFor(
      [&] {
        const std::vector<u8> d = Data();
        return d[DEPT_TOTALS_1] == 0 && d[DEPT_TOTALS_1 + PERIOD_2] == 0;
      },
      WAIT_MS));
  const std::vector<u8> after = Data();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin() + DEPT_1_RECORD, before.begin() + DEPT_TOTALS_1,
                         after.begin() + DEPT_1_RECORD))
      << "the department's name is kept";
  // Everything past the records of the factory files (the free data memory) is untouched.
  const u32 tail = 0x100000;
  EXPECT_TRUE(std::equal(before.begin() + tail, before.end(), after.begin() + tail));

  ASSERT_EQ(Keys({LOCK_CODE_X}), 0);
  std::vector<unsigned> report = Digits("3");
  report.push_back(REPORT);
  EXPECT_EQ(Keys(report), UNKNOWN_REPORT) << "no totals left to report";
  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Keys({LOCK_CODE_R}), 0);
}

// 99990-99999 set the backlight to the last digit's level (the table of the screens other
// than 1024 x 600, which the test register's screen is), in any lock.
TEST_F(ServiceCodes, BrightnessCodesSetTheBacklight) {
  const std::filesystem::path file = root_ / BACKLIGHT_PATH;
  std::filesystem::create_directories(file.parent_path());
  WriteFileText(file, "99");
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  for (const int level : {5, 1, 8}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(Code("9999" + std::to_string(level)), 0) << register_->Log();
    EXPECT_TRUE(WaitFor(
        [&] { return ReadFileText(file) == std::to_string(DV15_BACKLIGHT[level]); }, WAIT_MS))
        << ReadFileText(file);
  }
}

// 666666 typed after two factors of the multiply key (1000 x 50 x) on a register with grand
// totals: the positive grand total becomes 1000, the negative one -50, and the closing
// ticket names the code.
TEST_F(ServiceCodes, GrandTotalsFromTheFactorsAtTheKeys) {
  constexpr u32 COUNTER_COUNT_AT = 3905, NUM_FORMAT_AT = 3917;
  const std::vector<u8> am = ReadFileBytes(root_.sd() / "jpos.jap");
  ASSERT_GT(am.size(), NUM_FORMAT_AT);
  register_->PatchAm(NUM_FORMAT_AT, {static_cast<u8>(am[NUM_FORMAT_AT] | 0x02)});
  const u32 totals = 4u * am[COUNTER_COUNT_AT];
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  const std::size_t from = PrintedCount();
  std::vector<unsigned> keys = Digits("1000");
  keys.push_back(MULTIPLY);
  for (unsigned k : Digits("50")) keys.push_back(k);
  keys.push_back(MULTIPLY);
  for (unsigned k : Digits("666666")) keys.push_back(k);
  keys.push_back(TYPE);
  ASSERT_EQ(Keys(keys), 0) << register_->Log();
  EXPECT_TRUE(WaitPrinted(from, "666666 System Cleared")) << register_->Log();
  std::string a, b;
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::vector<u8> d = Data();
        if (d.size() < totals + 18) return false;
        a = str(LoadBcd(d.data() + totals));
        b = str(LoadBcd(d.data() + totals + 9));
        return a == "1000" && b == "-50";
      },
      WAIT_MS))
      << a << " " << b;
}

// The factory test (300) in lock P with a serial number of zeros: the test id and a new
// serial number are typed at the serial keyboard, the serial number is written to jpos.key;
// drawer 1 is opened and drawer 2 skipped, the ports skipped, the iButton on the reader is
// printed last byte first, both key tests aborted with the clear key; the information block
// closes the record.
TEST_F(ServiceCodes, FactoryTestAsksForTheSerialNumber) {
  const std::filesystem::path key_file = root_.sd() / "jpos.key";
  WriteFileText(key_file, "0000000");
  SerialKeys keys(root_, {TYPE, ENTER});
  Start();
  ASSERT_EQ(BoardControl("ibutton 0123456789ABCDEF"), "ok");
  // The reader question waits a second: the register is to hold the key before it comes.
  ASSERT_TRUE(KeyTakenFromReader()) << register_->Log();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  const std::size_t from = PrintedCount();
  // Test id, serial number, the memory line's "Enter", drawer 1 opened and drawer 2
  // skipped, ports 1, 2, 5 and 6 skipped (3 and 4 have no device), the reader tested.
  // The test id must be as long as the entry before it, the code's three digits.
  keys.Keys("300", {TYPE});
  keys.Keys("471", {ENTER});
  keys.Keys("1234567", {ENTER, ENTER, ENTER, CLEAR, CLEAR, CLEAR, CLEAR, CLEAR, ENTER});
  // The key test counts the clear key (key 0) as its first key; then the same wrong key
  // twice aborts it. The second keyboard's test starts at another key: two clear keys.
  keys.Keys("", {CLEAR, CLEAR, CLEAR});
  ASSERT_TRUE(WaitPrinted(from, "Key Test ")) << testing::PrintToString(Since(from));
  keys.Keys("", {CLEAR, CLEAR});
  ASSERT_TRUE(WaitPrinted(from, "SUB:")) << register_->Log();
  const Lines l = Since(from);
  for (const char* line :
       {"** Factory Test **", "TestID :471", "Serial#:1234567", "RAM:8192 K", "Drawer 1 OK",
        "Drawer 2 Skipped", "Port    1 Skipped", "Port    4 Not Installed",
        "Test Dallas Lock OK", "Code: EFCDAB8967452301", "Key Test ABORT",
        "Key(2) Test ABORT"})
    EXPECT_GE(CountWith(l, line), 1) << line << testing::PrintToString(l);
  EXPECT_EQ(ReadFileText(key_file).substr(0, 8), std::string("1234567\0", 8));
  auto state = BoardState();
  EXPECT_EQ(state["drawer1_opened"], "1");
  EXPECT_EQ(state["drawer2_opened"], "0");
}

// 315 shows each key put on the reader by the first 4 bytes of its id on the operator
// display, until the clear key ends the test.
TEST_F(ServiceCodes, IButtonIdsOnTheDisplay) {
  SerialKeys keys(root_, {TYPE});
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  keys.Keys("315", {TYPE});
  EXPECT_TRUE(ScreenShows("Test Dallas Lock")) << register_->Log();
  ASSERT_EQ(BoardControl("ibutton 0123456789ABCDEF"), "ok");
  EXPECT_TRUE(ScreenShows("01234567")) << register_->Log();
  ASSERT_EQ(BoardControl("ibutton none"), "ok");
  ASSERT_EQ(BoardControl("ibutton 8877665544332211"), "ok");
  EXPECT_TRUE(ScreenShows("88776655")) << register_->Log();
  keys.Keys("", {CLEAR});
  // The test has ended: programming mode takes codes again.
  EXPECT_EQ(Code("777"), INVALID_FUNCTION) << register_->Log();
  ASSERT_EQ(Keys({CLEAR}), 0);
}

// 400 in lock P: ten sales of clerk 1, each of the PLUs 1-10 (the keys from 10001 on, the
// register number being 0) paid in cash, each printed; afterwards programming mode takes
// codes again and P8 holds its value.
TEST_F(ServiceCodes, SalesTestRingsTenSales) {
  const u8 idle = ReadFileBytes(root_.sd() / "jpos.jap").at(ParamAmByte(P_IDLE_TIME));
  ASSERT_NE(idle, 0) << "the test sets 0 while it runs";
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  const std::size_t from = PrintedCount();
  EXPECT_EQ(Code("400"), 0) << register_->Log();
  // An item line: " PLU<n> " and its price of n cents.
  auto sold = [&](int n) {
    const std::string name = " PLU" + std::to_string(n) + " ";
    const std::string price = n < 10 ? "0,0" + std::to_string(n) : "0,10";
    const Lines l = Since(from);
    return std::count_if(l.begin(), l.end(), [&](std::string line) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      return line.find(name) != line.npos && line.ends_with(price);
    });
  };
  EXPECT_TRUE(WaitFor([&] { return sold(10) >= 10; }, WAIT_MS)) << register_->Log();
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(sold(n), 10) << "PLU " << n;
  EXPECT_EQ(Code("777"), INVALID_FUNCTION) << register_->Log();
  ASSERT_EQ(Keys({CLEAR}), 0);
  EXPECT_EQ(register_->Stop(), 0) << register_->Log();
  started_ = false;
  EXPECT_EQ(ReadFileBytes(root_.sd() / "jpos.jap").at(ParamAmByte(P_IDLE_TIME)), idle);
}

// Ten rooms with five-digit numbers (101-110) and rooms on demand (option 323),
// no time field: "9999 x 327" lists every closed room with a number and "9999 x 329"
// clears them all (their numbers zero, free for new guests); without the days typed the
// code is refused.
TEST_F(ServiceCodes, RoomsByAgeAreListedAndCleared) {
  constexpr u32 ROOM_BASE = 50992, ROOM_SIZE = 41, ROOMS = 10;
  register_->PatchAm(AM_DESC_ROOMS + BALDESC_COUNT, LeBytes(ROOMS, 2));
  register_->PatchAm(AM_DESC_ROOMS + BALDESC_RECSIZE, LeBytes(ROOM_SIZE, 2));
  register_->PatchAm(AM_DESC_ROOMS + BALDESC_NUMBER_WIDTH, {5});
  register_->PatchAm(AM_FileBase.offset + 4u * (FILE_ROOM_TOTALS - FIRST_FILE_NUMBER),
                     LeBytes(ROOM_BASE, 4));
  register_->PatchAm(AM_DataMemSize.offset, LeBytes(ROOM_BASE + ROOMS * ROOM_SIZE, 4));
  SetFileOption(root_, OPT_ROOMS_ON_DEMAND);
  for (u32 i = 0; i < ROOMS; ++i) {  // guests in rooms 101-110, all closed
    Bcd number;
    DWordBcd(number, 101 + i);
    PatchFile(root_.sd() / "jpos.d00", ROOM_BASE + i * ROOM_SIZE,
              std::vector<u8>(number.b + 1, number.b + 6));
  }
  Start();
  auto numbered = [&] {
    const std::vector<u8> d = Data();
    int n = 0;
    for (u32 i = 0; i < ROOMS && d.size() >= ROOM_BASE + (i + 1) * ROOM_SIZE; ++i) {
      const auto at = d.begin() + ROOM_BASE + i * ROOM_SIZE;
      n += std::any_of(at, at + 5, [](u8 b) { return b != 0; }) ? 1 : 0;
    }
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return numbered() == static_cast<int>(ROOMS); }, WAIT_MS));
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  EXPECT_EQ(Code("327"), INVALID_FUNCTION) << register_->Log();
  ASSERT_EQ(Keys({CLEAR}), 0);
  auto with_days = [&](const std::string& code) {
    std::vector<unsigned> keys = Digits("9999");
    keys.push_back(MULTIPLY);
    for (unsigned k : Digits(code)) keys.push_back(k);
    keys.push_back(TYPE);
    return Keys(keys);
  };
  std::size_t from = PrintedCount();
  ASSERT_EQ(with_days("327"), 0) << register_->Log();
  EXPECT_TRUE(WaitPrinted(from, "Finished!")) << register_->Log();
  EXPECT_EQ(CountWith(Since(from), "Room #"), static_cast<long>(ROOMS))
      << testing::PrintToString(Since(from));
  from = PrintedCount();
  ASSERT_EQ(with_days("329"), 0) << register_->Log();
  EXPECT_TRUE(WaitPrinted(from, "Finished!")) << register_->Log();
  EXPECT_TRUE(WaitFor([&] { return numbered() == 0; }, WAIT_MS)) << register_->Log();
  EXPECT_EQ(CountWith(Since(from), "Room #"), 0);
}

// The serial port test of code 309 with a plug on port 3 (/dev/ttyS2), keys from a serial
// keyboard on port 2 so that the test can ask for them while the remote keyboard's record
// that started it waits: ports 1 and 2 (the PC link and the keyboard) are skipped with the
// clear key, port 3 is tested with "Enter", port 4 has no device.
class ServicePorts : public ServiceCodes {
 protected:
  // The plug: socat's end linked at port 3's device.
  void Plug(const std::vector<std::string>& args) {
    std::filesystem::create_directories(root_ / "/dev");
    plug_ = std::make_unique<Program>(root_, "/usr/bin/socat", args);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(root_ / "/dev/ttyS2"); }, WAIT_MS))
        << plug_->Log();
  }
  std::string Device() const { return (root_ / "/dev/ttyS2").string(); }
  void TearDown() override {
    ServiceCodes::TearDown();
    plug_.reset();
  }
  std::unique_ptr<Program> plug_;
};

TEST_F(ServicePorts, AnEchoingPlugPassesASwallowingOrFloodingOneFails) {
  // The partner echoes; swallows every byte; or keeps sending bytes of its own, which the
  // test drains only so far and then finds wrong.
  const struct {
    std::vector<std::string> plug;
    std::string result;
  } cases[] = {
      {{"PTY,link=" + Device() + ",rawer", "EXEC:cat"}, "Port    3 OK"},
      {{"-u", "PTY,link=" + Device() + ",rawer", "OPEN:/dev/null"}, "Port    3 TXD  Error"},
      {{"PTY,link=" + Device() + ",rawer", "EXEC:yes"}, "Port    3 TXD  Error"}};
  SerialKeys keys(root_, {TYPE, ENTER});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    Plug(c.plug);
    Start();
    ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
    const std::size_t from = PrintedCount();
    // Ports 1 and 2 skipped, port 3 tested, ports 5 and 6 (the board's) skipped.
    keys.Keys("309", {TYPE, CLEAR, CLEAR, ENTER, CLEAR, CLEAR});
    ASSERT_TRUE(WaitPrinted(from, "Port    6")) << register_->Log();
    const Lines l = Since(from);
    EXPECT_EQ(CountWith(l, c.result), 1) << testing::PrintToString(l);
    EXPECT_EQ(CountWith(l, "Port    1 Skipped"), 1);
    EXPECT_EQ(CountWith(l, "Port    2 Skipped"), 1);
    EXPECT_EQ(CountWith(l, "Port    4 Not Installed"), 1);
    EXPECT_EQ(register_->Stop(), 0) << register_->Log();
    started_ = false;
    plug_.reset();
    std::filesystem::remove(root_ / "/dev/ttyS2");
  }
}

// Ports 5 and 6 are the board's: with its loop-back on, port 5 passes; port 6, whose bytes
// go nowhere, does not. Ports 1 and 2 are skipped, 3 and 4 have no device.
TEST_F(ServicePorts, TheBoardsPortsThroughItsLoopBack) {
  SerialKeys keys(root_, {TYPE, ENTER});
  Start();
  ASSERT_EQ(BoardControl("loopback 5 on"), "ok");
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  const std::size_t from = PrintedCount();
  keys.Keys("309", {TYPE, CLEAR, CLEAR, ENTER, ENTER});
  ASSERT_TRUE(WaitPrinted(from, "Port    6")) << register_->Log();
  const Lines l = Since(from);
  EXPECT_EQ(CountWith(l, "Port    3 Not Installed"), 1) << testing::PrintToString(l);
  EXPECT_EQ(CountWith(l, "Port    5 OK"), 1);
  EXPECT_EQ(CountWith(l, "Port    6 OK"), 0);
  EXPECT_EQ(CountWith(l, "Port    6 Skipped"), 0);
}

// 313 with a cross cable between ports 1 and 2 (socat joining two pseudo-terminals; the PC
// on the USB device port and the keyboard on port 3): ports 1 and 2 pass, port 3 (the
// keyboard's, cabled to the board's port 5) and port 5 are skipped, ports 4 and 6 (no
// device on port 4) are not installed.
class ServiceCable : public ServicePorts {
 protected:
  ServiceCable() { pc_device_ = "/dev/ttyGS0"; }
};

TEST_F(ServiceCable, PortsOneAndTwoThroughTheCable) {
  const std::string one = (root_ / "/dev/ttyS0").string(), two = (root_ / "/dev/ttyS1").string();
  std::filesystem::create_directories(root_ / "/dev");
  plug_ = std::make_unique<Program>(
      root_, "/usr/bin/socat",
      std::vector<std::string>{"PTY,link=" + one + ",rawer", "PTY,link=" + two + ",rawer"});
  ASSERT_TRUE(WaitFor(
      [&] { return std::filesystem::exists(one) && std::filesystem::exists(two); }, WAIT_MS))
      << plug_->Log();
  SerialKeys keys(root_, {TYPE, ENTER}, 3);
  Start();
  ASSERT_EQ(Keys({LOCK_CODE_P}), 0);
  const std::size_t from = PrintedCount();
  keys.Keys("313", {TYPE, ENTER, ENTER, CLEAR, CLEAR});
  ASSERT_TRUE(WaitPrinted(from, "Port    6")) << register_->Log();
  const Lines l = Since(from);
  for (const char* line : {"Port    1 OK", "Port    2 OK", "Port    3 Skipped",
                           "Port    4 Not Installed", "Port    5 Skipped",
                           "Port    6 Not Installed"})
    EXPECT_EQ(CountWith(l, line), 1) << line << testing::PrintToString(l);
}

}  // namespace
