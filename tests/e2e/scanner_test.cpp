// Barcode scanners and the card reader on the running register: scansim stands in for a
// scanner on serial port 3 (and a second one, or the card reader, on port 4); the PLUs are
// kept by code and uploaded over the PC link; what a scan or a card sells is read from the
// board simulator's printer, and the errors it leaves from the output of jpos_sale.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_guest.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/control.h"
#include "sim/lib/scanner_sim.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

constexpr int WAIT_MS = 90000;
constexpr unsigned LOCK_R = 251, LOCK_X = 252, DEPT_1 = 5001, CASH = 701;
const std::string SCANNER_1 = "/dev/ttyS2", SCANNER_2 = "/dev/ttyS3";  // ports 3 and 4
// The code index behind the files of a cold start, the used data memory grown to hold it.
constexpr u32 INDEX_BASE = 51200, USED_SIZE = 52224;
constexpr u8 PLU_CODE_LEN = 7;   // 14 digits: EAN-13 codes
constexpr u32 PLU_RECORD = 118;  // the factory record, without the index entry
constexpr u32 PLU_COUNT = 90;

std::size_t count_with(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
}

class Scanning : public ::testing::Test {
 protected:
  // The register as jpos_sale with its selling settings, a scanner on port 3 and whatever
  // `settings` changes in jpos.jap; the simulators of `devices` run before it starts.
  void Start(const std::function<void()>& settings, const std::vector<std::string>& devices) {
    r_ = std::make_unique<PcRegister>(root_);
    r_->SellingSettings();
    r_->SetParam(P_SCANNER_1_PORT, 3);
    r_->SetParam(P_ERROR_CLEAR_TIME, 1);  // an error ends after a tenth of a second
    settings();
    for (const std::string& d : devices) {
      sims_.push_back(
          std::make_unique<Program>(root_, "scansim", std::vector<std::string>{"--device", d}));
      ASSERT_TRUE(SimReady(ScanSimSocket(d), WAIT_MS)) << sims_.back()->Log();
    }
    ASSERT_TRUE(r_->Start("jpos_sale")) << r_->Log();
  }
  void TearDown() override {
    if (r_) {
      EXPECT_EQ(r_->Stop(), 0) << r_->Log();
    }
  }
  // PLUs kept by 13-digit codes, the index at a free place; the file cleared over the PC link.
  // The records grow by their index entry: 90 of them fit in the place of the factory file.
  void CodeMode() {
    r_->PatchAm(AM_PluCount.offset, LeBytes(PLU_COUNT, 4));
    r_->PatchAm(AM_PluCodeLen.offset, {PLU_CODE_LEN});
    r_->PatchAm(AM_PluRecSize.offset, LeBytes(PLU_RECORD + 2 + PLU_CODE_LEN, 4));
    r_->PatchAm(AM_PluIndexBase.offset, LeBytes(INDEX_BASE, 4));
    r_->PatchAm(AM_DataMemSize.offset, LeBytes(USED_SIZE, 4));
  }
  // A PLU by its code: its name, no second name, department 1 and its first price.
  void Upload(const std::string& code, const std::string& name, const std::string& price) {
    const std::string record = "upload 10000;" + code + ";\"" + name + "\";\"\";1;;;" + price + ";";
    ASSERT_EQ(r_->Answer(record), (std::vector<u8>{0x06, 0x00})) << record << r_->Log();
  }
  void ClearPluFile() {
    for (const char* job : {"command PC", "command PX"})
      ASSERT_EQ(r_->Answer(job), (std::vector<u8>{0x06, 0x00})) << job << r_->Log();
  }
  void Scan(const std::string& device, const std::string& command) {
    ASSERT_EQ(ScanSimControl(device, command), "ok") << command;
  }
  // All that scansim holds has gone out on the line.
  bool Sent(const std::string& device) {
    return WaitFor([&] { return SimStateLines(ScanSimControl(device, "state"))["pending"] == "0"; },
                   WAIT_MS);
  }
  // Input that went out before this call has been taken: the PC link is served after the
  // scanners and the card reader in each pass of the loop, so once one key request has been
  // answered, the pass of the next request has read what waited on their lines.
  void Barrier() { r_->Keys({0}); }
  // The error of a read has ended (P162 ends it after a tenth of a second, and the entry with
  // it): keys typed before that would be cleared with it. The remote keyboard's clear key
  // cannot end it, as the PC link puts back the error it found after each record.
  bool Clear() { return Told("error cleared", ++clears_); }
  std::size_t Printed(const std::string& text) const { return count_with(r_->Printed(), text); }
  bool WaitPrinted(const std::string& text, std::size_t times) const {
    return WaitFor([&] { return Printed(text) >= times; }, WAIT_MS);
  }
  // The program has told `line` (over its whole output) `times` times.
  bool Told(const std::string& line, std::size_t times) const {
    return WaitFor(
        [&] {
          const std::string log = r_->Log();
          std::size_t n = 0;
          for (std::size_t at = log.find(line); at != std::string::npos;
               at = log.find(line, at + 1))
            ++n;
          return n >= times;
        },
        WAIT_MS);
  }

  TempRoot root_;
  std::unique_ptr<PcRegister> r_;
  std::vector<std::unique_ptr<Program>> sims_;
  std::unique_ptr<SerialKeys> keyboard_;  // the operator's keyboard, when a test needs one
  std::size_t clears_ = 0;
};

// A scan sells the PLU of its code, checked by its check digit; a wrong digit is
// "Scanning  Error" and sells nothing; the LF of a CR LF scanner is dropped; with
// two scanners delivering at once scanner 1's code goes first; in lock X a code sells nothing.
TEST_F(Scanning, ScansSellTheirPlus) {
  Start(
      [this] {
        CodeMode();
        SetFileOption(root_, OPT_SCAN_CHECK_DIGIT);
        r_->SetParam(P_SCANNER_2_PORT, 4);
      },
      {SCANNER_1, SCANNER_2});
  ClearPluFile();
  Upload("4006381333931", "SCANNED", "2,50");
  Upload("96385074", "SECOND", "1,10");
  ASSERT_EQ(r_->Keys({LOCK_R}), 0);

  Scan(SCANNER_1, "scan 4006381333931");
  ASSERT_TRUE(WaitPrinted("SCANNED", 1)) << r_->Log();
  EXPECT_EQ(Printed("SCANNED                           2,50"), 1u);

  Scan(SCANNER_1, "scan 4006381333932");
  EXPECT_TRUE(Told("error 12", 1)) << r_->Log();
  ASSERT_TRUE(Clear());
  EXPECT_EQ(Printed("SCANNED"), 1u);

  // A number typed before a scan is its quantity, also right after a cleared error; the
  // multiply key before it changes nothing.
  ASSERT_EQ(r_->Keys({'5'}), 0);
  Scan(SCANNER_1, "scan 4006381333931");
  ASSERT_TRUE(WaitPrinted("SCANNED", 2)) << r_->Log();
  EXPECT_EQ(Printed("5 SCANNED                          12,50"), 1u);
  ASSERT_EQ(r_->Keys({'3', CODE_MULTIPLY}), 0);
  Scan(SCANNER_1, "scan 96385074");
  ASSERT_TRUE(WaitPrinted("SECOND", 1)) << r_->Log();
  EXPECT_EQ(Printed("3 SECOND                            3,30"), 1u);

  Scan(SCANNER_1, "send 34 30 30 36 33 38 31 33 33 33 39 33 31 0D 0A");
  Scan(SCANNER_1, "scan 96385074");
  ASSERT_TRUE(WaitPrinted("SECOND", 2)) << r_->Log();
  EXPECT_EQ(Printed("SCANNED"), 3u);

  // Both scanners' codes wait on their lines while the register stands still.
  r_->Signal(SIGSTOP);
  Scan(SCANNER_2, "scan 96385074");
  Scan(SCANNER_1, "scan 4006381333931");
  const bool sent = Sent(SCANNER_1) && Sent(SCANNER_2);
  r_->Signal(SIGCONT);
  ASSERT_TRUE(sent);
  ASSERT_TRUE(WaitPrinted("SECOND", 3)) << r_->Log();
  const std::vector<std::string> lines = r_->Printed();
  std::vector<std::string> order;
  for (const std::string& l : lines)
    if (l.find("SCANNED") != l.npos || l.find("SECOND") != l.npos)
      order.push_back(l.find("SCANNED") != l.npos ? "SCANNED" : "SECOND");
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(order.end() - 2, order.end()),
            (std::vector<std::string>{"SCANNED", "SECOND"}));

  ASSERT_EQ(r_->Keys({CASH}), 0);
  ASSERT_TRUE(Told("sale ended", 1)) << r_->Log();
  ASSERT_EQ(r_->Keys({LOCK_X}), 0);
  Scan(SCANNER_1, "scan 4006381333931");
  ASSERT_TRUE(Sent(SCANNER_1));
  Barrier();
  // In lock X the code was only shown and left in the entry: nothing was sold.
  EXPECT_EQ(Printed("SCANNED"), 4u);
}

// The card reader on port 4: a track and a department key sell the card's number as the
// amount; a track longer than the entry (P192 = 99, 90 digits) leaves the mode lock as it was.
TEST_F(Scanning, CardReaderTracks) {
  Start(
      [this] {
        r_->SetParam(P_CARD_READER_PORT, 4);
        r_->SetParam(P_CARD_NUMBER_LENGTH, 99);
        r_->PatchAm(AM_TableCount.offset, {0, 0});
      },
      {SCANNER_2});
  ASSERT_EQ(r_->Keys({LOCK_R}), 0);
  Scan(SCANNER_2, "send 3B 31 32 33 34 3F");  // ";1234?"
  ASSERT_TRUE(Sent(SCANNER_2));
  Barrier();
  ASSERT_EQ(r_->Keys({DEPT_1}), 0) << r_->Log();
  ASSERT_TRUE(WaitPrinted("12,34", 1)) << r_->Log();

  std::string track = "send 3B";
  for (int i = 0; i < 90; ++i) track += " 3" + std::to_string(i % 10);
  Scan(SCANNER_2, track + " 3F");
  ASSERT_TRUE(Sent(SCANNER_2));
  Barrier();
  r_->Keys({1});  // clear: the entry is full, its last digit was refused
  ASSERT_EQ(r_->Keys({'3', '2', '1', DEPT_1}), 0) << r_->Log();
  ASSERT_TRUE(WaitPrinted("3,21", 1)) << r_->Log();
  ASSERT_EQ(r_->Keys({CASH}), 0);
  EXPECT_TRUE(Told("sale ended", 1)) << r_->Log();
}

// With option 38 a number typed before a scan is refused ("Invalid   Entry") and the scan
// sells nothing; once the error is cleared the next scan sells one.
TEST_F(Scanning, OptionRefusesAQuantityBeforeAScan) {
  Start(
      [this] {
        CodeMode();
        SetFileOption(root_, OPT_NO_ENTERED_QUANTITY);
      },
      {SCANNER_1});
  ClearPluFile();
  Upload("4006381333931", "SCANNED", "2,50");
  ASSERT_EQ(r_->Keys({LOCK_R}), 0);
  ASSERT_EQ(r_->Keys({'5'}), 0);
  Scan(SCANNER_1, "scan 4006381333931");
  EXPECT_TRUE(Told("error 1\n", 1)) << r_->Log();
  ASSERT_TRUE(Clear());
  EXPECT_EQ(Printed("SCANNED"), 0u);
  Scan(SCANNER_1, "scan 4006381333931");
  ASSERT_TRUE(WaitPrinted("SCANNED", 1)) << r_->Log();
  EXPECT_EQ(Printed("SCANNED                           2,50"), 1u);
  ASSERT_EQ(r_->Keys({CASH}), 0);
  EXPECT_TRUE(Told("sale ended", 1)) << r_->Log();
}

// A code longer than 59 characters, and a code whose bytes come further apart than 25 ms,
// are "Scanning  Error" and sell nothing; what follows them up to their CR is dropped, and
// the next whole code sells.
TEST_F(Scanning, BrokenCodesSellNothing) {
  Start([this] { CodeMode(); }, {SCANNER_1});
  ClearPluFile();
  Upload("96385074", "SECOND", "1,10");
  ASSERT_EQ(r_->Keys({LOCK_R}), 0);

  Scan(SCANNER_1, "scan " + std::string(60, '7'));
  ASSERT_TRUE(Sent(SCANNER_1));
  EXPECT_TRUE(Told("error 12", 1)) << r_->Log();
  ASSERT_TRUE(Clear());

  // A pause far above the 25 ms a code may take between its bytes.
  Scan(SCANNER_1, "gap 200");
  Scan(SCANNER_1, "scan 96385074");
  ASSERT_TRUE(Sent(SCANNER_1));
  EXPECT_TRUE(Told("error 12", 2)) << r_->Log();
  ASSERT_TRUE(Clear());

  Scan(SCANNER_1, "gap 0");
  Scan(SCANNER_1, "scan 96385074");
  ASSERT_TRUE(WaitPrinted("SECOND", 1)) << r_->Log();
  ASSERT_EQ(r_->Keys({CASH}), 0);
  EXPECT_TRUE(Told("sale ended", 1)) << r_->Log();
  EXPECT_EQ(Printed("SECOND"), 1u);
}

// Without P162 only the clear key ends an error. A code scanned meanwhile is dropped, as a
// key is: it is not left in the entry, where the department key of a PC-link record (whose
// keys run with the error put aside) would sell it as its amount. After the clear key on the
// keyboard the sale goes on with what is keyed.
TEST_F(Scanning, ACodeScannedWhileAnErrorWaitsIsDropped) {
  Start(
      [this] {
        r_->SetParam(P_ERROR_CLEAR_TIME, 0);
        keyboard_ = std::make_unique<SerialKeys>(root_, std::vector<u16>{});
      },
      {SCANNER_1});
  ASSERT_EQ(r_->Keys({LOCK_R}), 0);
  Scan(SCANNER_1, "scan " + std::string(60, '7'));
  ASSERT_TRUE(Told("error 12", 1)) << r_->Log();

  Scan(SCANNER_1, "scan 1234");
  ASSERT_TRUE(Sent(SCANNER_1));
  Barrier();
  r_->Keys({DEPT_1});
  keyboard_->Keys("", {CODE_CLEAR});
  ASSERT_TRUE(Told("error cleared", 1)) << r_->Log();

  ASSERT_EQ(r_->Keys({'5', '0', '0', DEPT_1}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(Told("sale ended", 1)) << r_->Log();
  ASSERT_TRUE(WaitPrinted("5,00", 1)) << r_->Log();
  EXPECT_EQ(Printed("12,34"), 0u) << "the scanned code was sold as an amount\n" << r_->Log();
}

}  // namespace
