// The fiscal service in the running register: a binary journal (1000 slots of 19 bytes), the
// fiscal mode 10 with sim/cissim as the client "./czech" in the working folder (its answers
// chosen by sim/cissim.mode), or mode 13 with cissim as the unit on serial port 3. Sales are
// keyed on the PC link's remote keyboard; the receipt is read from the board's printer, the
// command and answer files from tmp/ under the root, the ring's last slot from jpos.d00.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "sim/lib/control.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<u8>;
using Lines = std::vector<std::string>;

constexpr unsigned DEPT_1 = 5001, DEPT_2 = 5002, CASH = 701, CLEAR = 1, TYPE = 19,
                   REPORT_KEY = 1700;
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_X = 252, LOCK_CODE_Z = 253, LOCK_CODE_P = 255;
constexpr int WAIT_MS = 90000;
constexpr u32 BASE = 50992, SLOTS = 1000;  // the ring behind the last factory file
constexpr u16 SIZE = 19;
constexpr u32 MARKER = BASE + 8 + (SLOTS - 1) * SIZE;
// The factory tax file (records of 49 bytes: name 14, rate, limit, print mask, status) and
// the departments' tax bits.
constexpr u32 TAX_BASE = 20150, TAX_SIZE = 49, DEPT_BASE = 3750, DEPT_SIZE = 92, DEPT_TAX_BITS = 22;
constexpr u16 FISCAL_RECORD = 67;
// Factory tenders (39 bytes at 20902: drawer link at 21, totals at 23) and drawers (37 bytes
// at 21214, totals at 21); a totals block is a flag byte, a counter of 2 and an amount of 4
// digit bytes, least significant first.
constexpr u32 TENDER_BASE = 20902, TENDER_SIZE = 39, DRAWER_BASE = 21214, DRAWER_SIZE = 37;
constexpr unsigned TENDER_3 = 703, VOID_ITEM = 1102, SUBTOTAL = 28;
u32 tender_at(int n, u32 field) {
  return TENDER_BASE + TENDER_SIZE * static_cast<u32>(n - 1) + field;
}
// The amount of a totals block in the smallest unit.
u32 block_amount(const Bytes& block) {
  u32 v = 0;
  for (std::size_t i = block.size(); i-- > 3;) v = v * 100 + (block[i] >> 4) * 10 + (block[i] & 15);
  return v;
}

u32 le32(const Bytes& b, std::size_t at) {
  return LoadLe<u32>(b.data() + at);
}
Bytes tax_record(const std::string& name, u32 rate) {
  Bytes r(name.begin(), name.end());
  r.resize(14, 0);
  for (const Bytes& f : {LeBytes(rate, 4), LeBytes(0, 4), LeBytes(0x807F, 2), LeBytes(0, 2)})
    r.insert(r.end(), f.begin(), f.end());
  return r;
}
long CountWith(const Lines& lines, const std::string& pattern) {
  const std::regex re(pattern);
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return std::regex_search(l, re); });
}

class FiscalService : public PcSaleRun {
 protected:
  void SetUp() override {
    PcSaleRun::SetUp();
    r_->PatchAm(AM_EJournalBase.offset, LeBytes(BASE, 4));
    r_->PatchAm(AM_EJournalSlots.offset, LeBytes(SLOTS, 4));
    r_->PatchAm(AM_EJournalRecSize.offset, LeBytes(SIZE, 2));
    r_->PatchAm(AM_EJournalOptions.offset, {1});
    r_->PatchAm(AM_DataMemSize.offset, LeBytes(BASE + 8 + SLOTS * SIZE, 4));
    // Tax 1 an included 25 %, tax 2 an included 13 %, on departments 1 and 2.
    PatchFile(Data(), TAX_BASE, tax_record("PDV 25", 2500));
    PatchFile(Data(), TAX_BASE + TAX_SIZE, tax_record("PDV 13", 1300));
    PatchFile(Data(), DEPT_BASE + DEPT_TAX_BITS, {0x01});
    PatchFile(Data(), DEPT_BASE + DEPT_SIZE + DEPT_TAX_BITS, {0x02});
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    fs::create_directories(root_.path() / "tmp");
    fs::create_directories(root_.path() / "sim");
  }
  // The local client: cissim as "./czech" in the register's working folder.
  void StartLocal(const std::string& mode) {
    r_->SetParam(P_RECEIPT_KEY_JOURNAL, 10);
    fs::create_symlink(ProgramPath("cissim"), root_.sd() / "czech");
    Mode(mode);
    ASSERT_TRUE(r_->Start()) << r_->Log();
  }
  void Mode(const std::string& mode) {
    std::ofstream(root_.path() / "sim/cissim.mode") << mode << "\n";
  }
  fs::path Data() const { return root_.sd() / "jpos.d00"; }
  std::string Command() const { return ReadFileText(root_.path() / "tmp/czech.cmd"); }
  std::string Answer() const { return ReadFileText(root_.path() / "tmp/czech.log"); }
  Lines Since(std::size_t from) const {
    const Lines all = r_->Printed();
    return Lines(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
  }
  // The ring's running header and marker slot, read over the PC link.
  Bytes Block(u32 at, u32 n) {
    const Bytes a = r_->Answer("block R " + std::to_string(at) + " " + std::to_string(n));
    return a.size() == 8 + n ? Bytes(a.begin() + 8, a.end()) : Bytes{};
  }
  // The records of code 67 in the ring between tail and head (from jpos.d00 once saved).
  std::vector<Bytes> FiscalRecords(const Bytes& d00) const {
    std::vector<Bytes> out;
    for (u32 i = le32(d00, BASE); i != le32(d00, BASE + 4); i = (i + 1) % (SLOTS - 1)) {
      const u8* rec = d00.data() + BASE + 8 + i * SIZE;
      if ((rec[0] | rec[1] << 8) == FISCAL_RECORD) out.emplace_back(rec, rec + SIZE);
    }
    return out;
  }
  // Department 1 at 100,00 and department 2 at 113,00, paid in cash.
  // The error of the first key that left one.
  int Sell() {
    for (unsigned dept : {DEPT_1, DEPT_2}) {
      const std::string amount = dept == DEPT_1 ? "10000" : "11300";
      std::vector<unsigned> keys(amount.begin(), amount.end());
      keys.push_back(dept);
      for (unsigned k : keys)
        if (const int status = r_->Keys({k}); status != 0) return 1000 + status;
    }
    return r_->Keys({CASH});
  }
};

// Accepted: the command file holds the sale as the service wants it (checked by a Python
// oracle from the taxes' rates and gross amounts), the receipt prints the identification
// code and the security code in lower-case hexadecimal, and the journal keeps the records 67
// with the ticket; nothing is pending.
TEST_F(FiscalService, AnAcceptedReceiptPrintsAndKeepsItsCodes) {
  ASSERT_NO_FATAL_FAILURE(StartLocal("accept"));
  const std::size_t from = r_->Printed().size();
  ASSERT_EQ(Sell(), 0) << r_->Log();
  const fs::path command = root_.path() / "command.txt";
  fs::copy_file(root_.path() / "tmp/czech.cmd", command);
  int status = -1;
  const std::string oracle =
      RunTool({"/usr/bin/python3", std::string(JPOS_SOURCE_DIR) + "/tests/e2e/cis_command_check.py",
               command.string(), "L0000", "1", "25:100.00", "13:113.00"},
              status);
  EXPECT_EQ(oracle, "OK\n") << Command();
  EXPECT_NE(ReadFileText(root_.path() / "sim/cissim.calls").find(" receipt"), std::string::npos);

  ASSERT_TRUE(r_->WaitPrinted("FIK: ")) << r_->Log();
  const Lines receipt = Since(from);
  EXPECT_EQ(CountWith(receipt, "FIK: [0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12} *$"), 1)
      << ::testing::PrintToString(receipt);
  // The security code's five groups: three behind the caption, two on the next line.
  EXPECT_EQ(CountWith(receipt, "BKP: [0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{8}- *$"), 1)
      << ::testing::PrintToString(receipt);
  EXPECT_EQ(CountWith(receipt, ">[0-9a-f]{8}-[0-9a-f]{8} *$"), 1) << ::testing::PrintToString(receipt);
  EXPECT_EQ(Block(MARKER, 8), Bytes(8, 0)) << "nothing pending";
  StopAndLoad();
  const std::vector<Bytes> records = FiscalRecords(ReadFileBytes(Data()));
  std::vector<int> parts;
  for (const Bytes& r : records) parts.push_back(r[2]);
  for (int part : {0, 3, 7, 12, 14, 20})
    EXPECT_EQ(std::count(parts.begin(), parts.end(), part), 1) << part;
}

// Offline (result 8): the receipt is finished with its offline result and the ring's last
// slot holds the time and the journal position; the SD restore, the journal's reset report
// and the service exit are refused with error 89. Report 109 with the service back sends the
// receipt again: its copy shows the identification code, and nothing is pending any more.
TEST_F(FiscalService, AnOfflineReceiptIsPendingUntilSentAgain) {
  ASSERT_NO_FATAL_FAILURE(StartLocal("offline 8"));
  const std::size_t from = r_->Printed().size();
  ASSERT_EQ(Sell(), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("PKP:")) << r_->Log();
  EXPECT_EQ(CountWith(Since(from), "OFFLINE +8"), 1) << ::testing::PrintToString(Since(from));
  EXPECT_EQ(CountWith(Since(from), "FIK:"), 0);
  EXPECT_EQ(CountWith(Since(from), ">PKP:"), 1);
  const Bytes marker = Block(MARKER, 8);
  ASSERT_EQ(marker.size(), 8u);
  EXPECT_NE(le32(marker, 0), 0u) << "the time of the receipt";
  EXPECT_NE(le32(marker, 4), 0u) << "its journal position";

  fs::create_directories(root_.path() / "sys/block/mmcblk1");
  fs::create_directories(root_.path() / "media/card");
  ASSERT_EQ(r_->Keys({LOCK_CODE_P}), 0);
  EXPECT_EQ(r_->Keys({'1', '2', '6', TYPE}), static_cast<int>(ERR_TRANS_PENDING)) << r_->Log();
  r_->Keys({CLEAR});
  EXPECT_EQ(r_->Keys({'5', '3', '4', '3', TYPE}), static_cast<int>(ERR_TRANS_PENDING));
  r_->Keys({CLEAR});
  ASSERT_EQ(r_->Keys({LOCK_CODE_Z}), 0);
  EXPECT_EQ(r_->Keys({'0', REPORT_KEY + 101}), static_cast<int>(ERR_TRANS_PENDING));
  r_->Keys({CLEAR});

  Mode("accept");
  ASSERT_EQ(r_->Keys({LOCK_CODE_X}), 0);
  const std::size_t resend = r_->Printed().size();
  EXPECT_EQ(r_->Keys({REPORT_KEY + 109}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor([&] { return CountWith(Since(resend), "X-Counter") > 0; }, WAIT_MS))
      << ::testing::PrintToString(Since(resend));
  const Lines copy = Since(resend);
  EXPECT_EQ(CountWith(copy, "FIK: [0-9a-f]{8}-"), 1) << ::testing::PrintToString(copy);
  EXPECT_NE(Command().find("153=1\r\n"), std::string::npos) << Command();
  EXPECT_NE(Command().find("170="), std::string::npos) << Command();
  EXPECT_EQ(Block(MARKER, 8), Bytes(8, 0)) << "the receipt is accepted now";
  ASSERT_EQ(r_->Keys({LOCK_CODE_R}), 0);
}

// In lock Z the resend is a reset report: report 109 sends the pending receipt again and
// empties the journal. User report 1 in Z with a receipt pending runs the resend after it;
// the journal is emptied only with option 525 (the journal cleared at Z), else kept.
TEST_F(FiscalService, TheResendInLockZEmptiesTheJournalAsItsOptionsSay) {
  struct Case {
    const char* name;
    unsigned report;
    bool clear_at_z;
    bool emptied;
  };
  const Case cases[] = {{"report 109", REPORT_KEY + 109, false, true},
                        {"after user report 1", REPORT_KEY + 1, false, false},
                        {"after user report 1, option 525", REPORT_KEY + 1, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.clear_at_z) {
      ASSERT_EQ(r_->Stop(), 0) << r_->Log();
      SetFileOption(root_, OPT_CLEAR_JOURNAL_AT_Z);
      Mode("offline 8");
      ASSERT_TRUE(r_->Start()) << r_->Log();
    } else if (&c == cases) {
      ASSERT_NO_FATAL_FAILURE(StartLocal("offline 8"));
    } else {
      Mode("offline 8");
    }
    ASSERT_EQ(r_->Keys({LOCK_CODE_R}), 0);
    const std::size_t from = r_->Printed().size();
    ASSERT_EQ(Sell(), 0) << r_->Log();
    ASSERT_TRUE(WaitFor([&] { return CountWith(Since(from), "OFFLINE +8") == 1; }, WAIT_MS))
        << r_->Log();
    ASSERT_NE(le32(Block(MARKER, 8), 0), 0u) << "pending";

    Mode("accept");
    ASSERT_EQ(r_->Keys({LOCK_CODE_Z}), 0);
    const std::size_t resend = r_->Printed().size();
    EXPECT_EQ(r_->Keys({c.report}), 0) << r_->Log();
    ASSERT_TRUE(WaitFor([&] { return CountWith(Since(resend), "FIK: [0-9a-f]{8}-") == 1; },
                        WAIT_MS))
        << ::testing::PrintToString(Since(resend));
    EXPECT_EQ(Block(MARKER, 8), Bytes(8, 0)) << "accepted now";
    const Bytes ends = Block(BASE, 8);
    ASSERT_EQ(ends.size(), 8u);
    EXPECT_EQ(le32(ends, 0) == le32(ends, 4), c.emptied)
        << le32(ends, 0) << " " << le32(ends, 4);
  }
}

// No answer file: error 86, the receipt's records say offline and the marker is set; an
// error code without the offline codes is error 86 with the code in its text.
TEST_F(FiscalService, NoAnswerOrAnErrorIsError86) {
  ASSERT_NO_FATAL_FAILURE(StartLocal("none"));
  EXPECT_EQ(Sell(), static_cast<int>(ERR_FISCAL_SERVICE)) << r_->Log();
  EXPECT_NE(le32(Block(MARKER, 8), 0), 0u);
  r_->Keys({CLEAR});

  Mode("error 130");
  EXPECT_EQ(r_->Keys({CASH}), static_cast<int>(ERR_FISCAL_SERVICE)) << r_->Log();
  const std::vector<std::string> text = PcTexts(r_->Request("download 19 86 86"));
  ASSERT_EQ(text.size(), 1u);
  EXPECT_NE(text[0].find("\"130 "), std::string::npos) << text[0];
  EXPECT_TRUE(r_->WaitPrinted("Chyba 130")) << "the service's message line";
  r_->Keys({CLEAR});
}

// The echo test (service code 6000 in lock P) prints the client's release and "Echo OK".
TEST_F(FiscalService, TheEchoPrintsTheRelease) {
  ASSERT_NO_FATAL_FAILURE(StartLocal("accept"));
  ASSERT_EQ(r_->Keys({LOCK_CODE_P}), 0);
  EXPECT_EQ(r_->Keys({'6', '0', '0', '0', TYPE}), 0) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("Release: cissim 1.0")) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("Echo OK")) << r_->Log();
  EXPECT_NE(ReadFileText(root_.path() / "sim/cissim.calls").find(" echo"), std::string::npos);
}

// With tenders from 3 on needing no confirmation, a tender key in a correction cancels the
// receipt's tenders that do: tender 1's 20,00 is printed negated and taken back from its total
// and drawer, and the amount due is 100,00 again; without a tender from 3 on in the receipt
// the key ends with error 11, with one (tender 3) it goes on. The service is sent only the
// tenders that stand.
TEST_F(FiscalService, ACorrectionCancelsTheTendersThatNeedConfirmation) {
  r_->SetParam(P_CIS_TENDER_LIMIT, 3);
  PatchFile(Data(), tender_at(1, 21), {1});
  ASSERT_NO_FATAL_FAILURE(StartLocal("accept"));
  const auto total = [&](u32 at) {
    const Bytes b = Block(at, 7);
    return b.size() == 7 ? block_amount(b) : 0xFFFFFFFFu;
  };
  const auto printed = [&](std::size_t from, const std::string& pattern) {
    return WaitFor([&] { return CountWith(Since(from), pattern) > 0; }, WAIT_MS);
  };
  const u32 cash = tender_at(1, 23), drawer = DRAWER_BASE + 21, tender3 = tender_at(3, 23);
  ASSERT_EQ(r_->Keys({'1', '0', '0', '0', '0', DEPT_1, '2', '0', '0', '0', CASH}), 0) << r_->Log();
  EXPECT_EQ(total(cash), 2000u);
  const std::size_t from = r_->Printed().size();
  EXPECT_EQ(r_->Keys({VOID_ITEM, CASH}), static_cast<int>(ERR_STILL_IN_TENDER)) << r_->Log();
  EXPECT_TRUE(printed(from, "Tender 1 +-20,00")) << ::testing::PrintToString(Since(from));
  EXPECT_EQ(total(cash), 0u);
  EXPECT_EQ(total(drawer), 0u);
  r_->Keys({CLEAR});
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  EXPECT_TRUE(printed(from, "Tender 1 +100,00")) << ::testing::PrintToString(Since(from));
  EXPECT_NE(Command().find("150=100.00\r\n"), std::string::npos) << Command();
  EXPECT_EQ(total(cash), 10000u);
  EXPECT_EQ(total(drawer), 10000u);

  // Tender 3 stands in the receipt: the cash before it is cancelled, the key goes on.
  ASSERT_EQ(r_->Keys({'1', '0', '0', '0', '0', DEPT_1, '3', '0', '0', '0', TENDER_3}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({'2', '0', '0', '0', CASH}), 0) << r_->Log();
  EXPECT_EQ(total(cash), 12000u);
  const std::size_t second = r_->Printed().size();
  EXPECT_NE(r_->Keys({VOID_ITEM, '5', '0', '0', CASH}), static_cast<int>(ERR_STILL_IN_TENDER));
  EXPECT_TRUE(printed(second, "Tender 1 +-20,00")) << ::testing::PrintToString(Since(second));
  EXPECT_EQ(total(tender3), 3000u) << "tender 3 stays";
  r_->Keys({CLEAR});
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  EXPECT_NE(Command().find("150=100.00\r\n"), std::string::npos) << Command();
}

// Copies of a registered receipt count in its exchange marker and print the count; beyond
// P95 copies the copy key is refused with error 1.
TEST_F(FiscalService, CopiesOfAReceiptAreCounted) {
  r_->SetParam(P_COPY_LIMIT, 2);
  ASSERT_NO_FATAL_FAILURE(StartLocal("accept"));
  ASSERT_EQ(Sell(), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("FIK: ")) << r_->Log();
  EXPECT_EQ(r_->Keys({SUBTOTAL}), 0) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("KOPIE: 1")) << r_->Log();
  EXPECT_EQ(r_->Keys({SUBTOTAL}), 0) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("KOPIE'S: 2")) << r_->Log();
  const std::size_t from = r_->Printed().size();
  EXPECT_EQ(r_->Keys({SUBTOTAL}), static_cast<int>(ERR_INVALID_ENTRY)) << r_->Log();
  r_->Keys({CLEAR});
  EXPECT_EQ(CountWith(Since(from), "KOPIE"), 0) << ::testing::PrintToString(Since(from));
}

// The copy of a receipt the service has not accepted sends it again first: with the service
// back the copy carries the identification code. With the service still away the copy
// prints as it stands and the error shows after it. The journal's own copy of the receipt
// stays pending for report 109.
TEST_F(FiscalService, ACopyOfAPendingReceiptSendsItAgain) {
  ASSERT_NO_FATAL_FAILURE(StartLocal("offline 8"));
  ASSERT_EQ(Sell(), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("PKP:")) << r_->Log();
  Mode("error 130");
  std::size_t from = r_->Printed().size();
  EXPECT_EQ(r_->Keys({SUBTOTAL}), static_cast<int>(ERR_FISCAL_SERVICE)) << r_->Log();
  r_->Keys({CLEAR});
  // The offline copy's block ends with the signature code.
  EXPECT_TRUE(WaitFor([&] { return CountWith(Since(from), "PKP:") >= 1; }, WAIT_MS))
      << ::testing::PrintToString(Since(from));
  EXPECT_EQ(CountWith(Since(from), "KOPIE: 1"), 1) << ::testing::PrintToString(Since(from));
  EXPECT_EQ(CountWith(Since(from), "FIK:"), 0);

  Mode("accept");
  from = r_->Printed().size();
  EXPECT_EQ(r_->Keys({SUBTOTAL}), 0) << r_->Log();
  // The fiscal block prints the identification code after the copy count.
  EXPECT_TRUE(WaitFor([&] { return CountWith(Since(from), "FIK: [0-9a-f]{8}-") == 1; }, WAIT_MS))
      << ::testing::PrintToString(Since(from));
  EXPECT_EQ(CountWith(Since(from), "KOPIE'S: 2"), 1) << ::testing::PrintToString(Since(from));
  EXPECT_NE(Command().find("153=1\r\n"), std::string::npos) << Command();
  EXPECT_NE(Block(MARKER, 8), Bytes(8, 0)) << "the journal's receipt waits for report 109";

  from = r_->Printed().size();
  EXPECT_EQ(r_->Keys({SUBTOTAL}), 0) << r_->Log();
  EXPECT_TRUE(WaitFor([&] { return CountWith(Since(from), "FIK: [0-9a-f]{8}-") == 1; }, WAIT_MS))
      << "kept with the last ticket";
  EXPECT_EQ(CountWith(Since(from), "KOPIE'S: 3"), 1) << ::testing::PrintToString(Since(from));
}

// The unit on serial port 3: the command file goes one line a frame up to "999", the answer
// comes back a line a frame; a line that repeats the previous field is written once; a
// silent unit fails the sale's start with error 86.
class FiscalUnit : public FiscalService {
 protected:
  void SetUp() override {
    FiscalService::SetUp();
    r_->SetParam(P_RECEIPT_KEY_JOURNAL, 13);
    Mode("accept");
    unit_ = std::make_unique<Program>(root_, "cissim", std::vector<std::string>{"--device", "/dev/ttyS2"});
    ASSERT_TRUE(SimReady(Socket(), WAIT_MS)) << unit_->Log();
    ASSERT_TRUE(r_->Start()) << r_->Log();
  }
  void TearDown() override {
    FiscalService::TearDown();
    unit_.reset();
  }
  std::string Socket() const { return (root_.path() / "sim/cissim-ttyS2.sock").string(); }
  Lines Transcript() const {
    Lines lines;
    std::istringstream in(ReadFileText(root_.path() / "sim/cissim-ttyS2.txt"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  std::unique_ptr<Program> unit_;
};

TEST_F(FiscalUnit, TheExchangeGoesLineByLine) {
  ASSERT_EQ(SimControl(Socket(), "repeat"), "ok");
  const std::size_t from = r_->Printed().size();
  ASSERT_EQ(Sell(), 0) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("FIK: ")) << r_->Log() << ::testing::PrintToString(Transcript());
  EXPECT_EQ(CountWith(Since(from), "FIK: [0-9a-f]{8}-"), 1) << Answer();
  const Lines t = Transcript();
  const auto first = std::find(t.begin(), t.end(), "< 000=V1.00");
  ASSERT_NE(first, t.end()) << ::testing::PrintToString(t);
  EXPECT_EQ(*(first + 1), "> ACK");
  EXPECT_EQ(*(first + 2), "< 100=V1.10");
  EXPECT_EQ(CountWith(t, "^< 999= receipt$"), 1) << ::testing::PrintToString(t);
  EXPECT_EQ(CountWith(t, "^> 000=cissim"), 2) << "the unit sent its first line twice";
  const std::string answer = Answer();
  std::size_t written = 0;
  for (std::size_t at = answer.find("000=cissim"); at != std::string::npos;
       at = answer.find("000=cissim", at + 1))
    ++written;
  EXPECT_EQ(written, 1u) << answer;

  ASSERT_EQ(SimControl(Socket(), "silent"), "ok");
  ASSERT_EQ(r_->Keys({'1', '0', '0'}), 0);
  EXPECT_EQ(r_->Keys({DEPT_1}), static_cast<int>(ERR_FISCAL_SERVICE)) << r_->Log();
  r_->Keys({CLEAR});
}

}  // namespace
