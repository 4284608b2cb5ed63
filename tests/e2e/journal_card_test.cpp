// The removable storage in the running register: the second SD card (sys/block/mmcblk1 and
// the folder media/card under the root) and the journal-memory module (sim/ejmsim on serial
// port 3, /dev/ttyS2, P126 = 3, its card the folder sim/ejm). Programs 125-127 are keyed in
// programming on the PC link's remote keyboard; the electronic journal kept on the medium
// (option 472) is a text ring of 40 slots of 17 bytes behind the factory files, moved into
// JOURNAL/JJOURNAL.TXT by the background round. Files are read from the medium's folder,
// the module's requests from its transcript.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/keycodes.h"
#include "app/core/memory.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "sim/lib/control.h"
#include "tests/support/export_csv.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_Z = 253, LOCK_CODE_P = 255, DEPT_1 = 5001,
                   CASH = 701;
constexpr int WAIT_MS = 90000;
constexpr u32 BASE = 50992, SLOTS = 40;  // the ring behind the last factory file
constexpr u16 RECORD = 17, LINE = RECORD + 2;
constexpr u32 BINARY_SLOTS = 200;
constexpr u32 DEPT_NAME = 3750;  // department 1's record, its name first
constexpr u16 BINARY_RECORD = 19;
constexpr std::size_t HEADER_SIZE = 9;
constexpr const char* MODULE_DEVICE = "/dev/ttyS2";


class CardRun : public PcSaleRun {
 protected:
  void SetUp() override {
    PcSaleRun::SetUp();
    SetFileOption(root_, OPT_SOFT_MODE_LOCK);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
  }
  // The second SD card in its slot.
  void InsertCard() {
    fs::create_directories(root_.path() / "sys/block/mmcblk1");
    fs::create_directories(root_.path() / "media/card");
  }
  // The module on port 3, started before the register.
  void AttachModule() {
    r_->SetParam(P_DEST13_PORT, 3);
    module_ = std::make_unique<Program>(root_, "ejmsim",
                                        std::vector<std::string>{"--device", MODULE_DEVICE});
    ASSERT_TRUE(SimReady(Socket(), WAIT_MS)) << module_->Log();
  }
  // The text journal kept on the medium; `filled` records of the ring in use at the start.
  void JournalOnCard(u32 filled = 0) {
    r_->PatchAm(AM_EJournalBase.offset, LeBytes(BASE, 4));
    r_->PatchAm(AM_EJournalSlots.offset, LeBytes(SLOTS, 4));
    r_->PatchAm(AM_EJournalRecSize.offset, LeBytes(RECORD, 2));
    r_->PatchAm(AM_EJournalOptions.offset, {0});
    r_->PatchAm(AM_DataMemSize.offset, LeBytes(BASE + 8 + SLOTS * RECORD, 4));
    SetFileOption(root_, OPT_EJOURNAL_ON_CARD);
    if (filled != 0) {
      Bytes ring = LeBytes(0, 4);
      for (u8 b : LeBytes(filled, 4)) ring.push_back(b);
      for (u32 i = 0; i < filled * RECORD; ++i) ring.push_back(static_cast<u8>('a' + i / RECORD));
      PatchFile(root_.sd() / "jpos.d00", BASE, ring);
    }
  }
  // A binary journal of 200 slots of 19 bytes in the register's memory.
  void BinaryJournal() {
    r_->PatchAm(AM_EJournalBase.offset, LeBytes(BASE, 4));
    r_->PatchAm(AM_EJournalSlots.offset, LeBytes(BINARY_SLOTS, 4));
    r_->PatchAm(AM_EJournalRecSize.offset, LeBytes(BINARY_RECORD, 2));
    r_->PatchAm(AM_EJournalOptions.offset, {1});
    r_->PatchAm(AM_DataMemSize.offset, LeBytes(BASE + 8 + BINARY_SLOTS * BINARY_RECORD, 4));
  }
  // The ring's running header: tail, head.
  std::pair<u32, u32> RingEnds() {
    const Bytes a = r_->Answer("block R " + std::to_string(BASE) + " 8");
    if (a.size() != 16) return {0xFFFFFFFF, 0xFFFFFFFF};
    return {LoadLe<u32>(a.data() + 8), LoadLe<u32>(a.data() + 12)};
  }
  void Start() { ASSERT_TRUE(r_->Start()) << r_->Log(); }
  std::string Socket() const { return (root_.path() / "sim/ejmsim-ttyS2.sock").string(); }
  std::string Module(const std::string& command) { return SimControl(Socket(), command); }
  std::string State(const std::string& key) { return SimStateLines(Module("state"))[key]; }
  std::string Transcript() const {
    return ReadFileText(root_.path() / "sim/ejmsim-ttyS2.txt");
  }
  // The lengths of the module's EW requests, in order.
  std::vector<int> Writes() const {
    std::vector<int> out;
    const std::string t = Transcript();
    const std::regex ew("< EW (\\d+)");
    for (auto it = std::sregex_iterator(t.begin(), t.end(), ew); it != std::sregex_iterator();
         ++it)
      out.push_back(std::stoi((*it)[1]));
    return out;
  }
  // Runs program `number` in programming; the answer's status (the error number).
  int RunProgram(const std::string& number) {
    std::vector<unsigned> keys(number.begin(), number.end());
    int status = -1;
    for (unsigned k : keys) status = r_->Keys({k});
    status = r_->Keys({CODE_TYPE});
    r_->Keys({CODE_CLEAR});
    return status;
  }
  std::size_t Count(const std::string& text) const {
    std::size_t n = 0;
    for (const std::string& l : r_->Printed()) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  // The journal file's lines (CR LF ends each; the end mark shown as '|').
  static Lines JournalLines(const fs::path& file) {
    const std::string text = ReadFileText(file);
    Lines lines;
    for (std::size_t at = 0; at + LINE <= text.size(); at += LINE) {
      std::string l = text.substr(at, RECORD);
      if (l[0] == 3) l[0] = '|';
      EXPECT_EQ(text.substr(at + RECORD, 2), "\r\n");
      lines.push_back(l);
    }
    return lines;
  }
  // Lock Z without a clerk on the soft lock (its option cleared), P130 = 108 and the binary
  // journal: the tax-audit export of a sale of 1,00 and 2,50 goes to the medium.
  void TaxAuditInLockZ() {
    BinaryJournal();
    SetFileOption(root_, OPT_TAX_AUDIT_EXPORT);
    const fs::path jap = root_.sd() / "jpos.jap";
    const std::size_t soft = static_cast<std::size_t>(OptionOffset(OPT_SOFT_MODE_LOCK));
    PatchFile(jap, soft, {static_cast<u8>(ReadFileBytes(jap)[soft] &
                                          ~(1u << ((OPT_SOFT_MODE_LOCK - 1) % 8)))});
    r_->SetParam(P_USB_MODE, 108);
  }
  void SellAndExportInLockZ() {
    ASSERT_EQ(r_->Answer("clock 103000 24122026"), (Bytes{0x06, 0x00})) << r_->Log();
    for (const char* amount : {"100", "250"})
      ASSERT_EQ(r_->Keys(amount, DEPT_1), 0) << r_->Log();
    ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
    ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
    ASSERT_NE(RingEnds().first, RingEnds().second);
    ASSERT_EQ(r_->Keys({LOCK_CODE_Z}), 0);
    ASSERT_EQ(r_->Keys("107", CODE_ENTER), 0) << Log();
  }
  // The export read with Python's csv: 21 columns, the sale's two items of receipt 1.
  void ExpectTaxAuditExport(const fs::path& file) {
    ASSERT_TRUE(fs::exists(file)) << r_->Log();
    const std::vector<Lines> rows = ExportCsvRows(file.string());
    ASSERT_GE(rows.size(), 5u) << ReadFileText(file);
    ASSERT_EQ(rows[0].size(), 21u);
    EXPECT_EQ(rows[0][0], "Shop Name");
    EXPECT_EQ(rows[0][20], "Gesch\xC3\xA4"
                           "ftstype");
    int items = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      SCOPED_TRACE(::testing::PrintToString(rows[i]));
      ASSERT_EQ(rows[i].size(), 21u);
      if (rows[i][2] != "1") continue;
      EXPECT_EQ(rows[i][3], "24.12.2026");
      if (rows[i][7] == "Dept   1") {
        ++items;
        EXPECT_TRUE(rows[i][10] == "1,00" || rows[i][10] == "2,50");
      }
    }
    EXPECT_EQ(items, 2) << ReadFileText(file);
  }
  std::string Log() { return r_->Log() + "\n--- module ---\n" + Transcript(); }
  void TearDown() override {
    PcSaleRun::TearDown();
    module_.reset();
  }
  std::unique_ptr<::Program> module_;
};

// The second card: program 125 writes JBU/JB000000.JBU (the header, the AM and TM images
// and the used data memory, its TM part equal to jpos.j00); 127 lists it; 126 restores it;
// a copy cut short is refused with "06" and changes nothing.
TEST_F(CardRun, TheCardsCommandsRunFromProgramming) {
  InsertCard();
  Start();
  ASSERT_EQ(r_->Keys({LOCK_CODE_P}), 0);
  ASSERT_EQ(RunProgram("125"), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("Finished!")) << r_->Log();
  const fs::path file = root_.path() / "media/card/JBU/JB000000.JBU";
  const Bytes backup = ReadFileBytes(file);
  ASSERT_GT(backup.size(), HEADER_SIZE + AM_SIZE + TM_SIZE);
  EXPECT_EQ(std::string(backup.begin(), backup.begin() + HEADER_SIZE), std::string("JBU 1.00\0", 9));
  const u32 used = LoadLe<u32>(backup.data() + HEADER_SIZE + AM_DataMemSize.offset);
  EXPECT_EQ(backup.size(), HEADER_SIZE + AM_SIZE + TM_SIZE + used);
  const Bytes tm = ReadFileBytes(root_.sd() / "jpos.j00");
  EXPECT_TRUE(std::equal(tm.begin(), tm.end(), backup.begin() + HEADER_SIZE + AM_SIZE));

  ASSERT_EQ(RunProgram("127"), 0) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("JB000000.JBU")) << r_->Log();
  ASSERT_EQ(RunProgram("126"), 0) << r_->Log();
  EXPECT_TRUE(WaitFor([&] { return Count("Finished!") == 3; }, WAIT_MS)) << r_->Log();

  fs::resize_file(file, 1000);
  ASSERT_EQ(r_->Keys({LOCK_CODE_P}), 0) << "the restore set the devices up again";
  EXPECT_EQ(RunProgram("126"), ERR_CARD_WRITE) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("06 Brintavo Error!")) << r_->Log();
}

// A numbered backup: "1", the multiply key and program 125 write JBU/JB000001.JBU beside
// the unnumbered one, the same bytes; department 1's name, overwritten over the PC link
// afterwards, comes back with "1 x 126".
TEST_F(CardRun, ANumberedBackupIsWrittenAndRestoredByItsNumber) {
  InsertCard();
  Start();
  const std::string name_block = "block R " + std::to_string(DEPT_NAME) + " 12";
  const Bytes name = r_->Answer(name_block);
  ASSERT_EQ(name.size(), 8u + 12u) << r_->Log();
  ASSERT_EQ(r_->Keys({LOCK_CODE_P}), 0);
  ASSERT_EQ(RunProgram("125"), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({'1', CODE_MULTIPLY}), 0);
  ASSERT_EQ(RunProgram("125"), 0) << r_->Log();
  EXPECT_TRUE(WaitFor([&] { return Count("Finished!") == 2; }, WAIT_MS)) << r_->Log();
  const fs::path jbu = root_.path() / "media/card/JBU";
  ASSERT_TRUE(fs::exists(jbu / "JB000001.JBU")) << r_->Log();
  EXPECT_EQ(ReadFileBytes(jbu / "JB000001.JBU"), ReadFileBytes(jbu / "JB000000.JBU"));
  fs::remove(jbu / "JB000000.JBU");
  ASSERT_EQ(r_->Answer("block W " + std::to_string(DEPT_NAME) + " 585858585858585858585858"),
            (Bytes{0x06, 0x00}));
  ASSERT_NE(r_->Answer(name_block), name);
  ASSERT_EQ(r_->Keys({'1', CODE_MULTIPLY}), 0);
  ASSERT_EQ(RunProgram("126"), 0) << r_->Log();
  EXPECT_TRUE(WaitFor([&] { return Count("Finished!") == 3; }, WAIT_MS)) << r_->Log();
  EXPECT_EQ(r_->Answer(name_block), name);
}

// Lock Z, "107" and the storage key with P130 = 108: the tax-audit export of the binary
// journal lands in gdpdu/YYMMDD/Z/E_Journal.csv on the card, which Python's CSV reader
// reads as the 21 column names and a line of 21 fields per record of each ticket; the Z
// export empties the journal. With P130 = 2 the same keys write user report 2's Z report as
// YYYY/YYMMDD/RUZ002.csv, the next one RUZ002_1.csv.
TEST_F(CardRun, TheTaxAuditExportAndAReportGoToTheCardInLockZ) {
  InsertCard();
  // The lock's codes keep Z without a clerk only on the lock switch, not on the soft lock.
  TaxAuditInLockZ();
  Start();
  SellAndExportInLockZ();
  ExpectTaxAuditExport(root_.path() / "media/card/gdpdu/261224/Z/E_Journal.csv");
  const auto ends = RingEnds();
  EXPECT_EQ(ends.first, ends.second) << "the Z export empties the journal";

  ASSERT_EQ(r_->Stop(), 0) << r_->Log();
  r_->SetParam(P_USB_MODE, 2);
  Start();
  ASSERT_EQ(r_->Keys({LOCK_CODE_Z}), 0);
  const fs::path day = root_.path() / "media/card/2026/261224";
  for (const char* name : {"RUZ002.csv", "RUZ002_1.csv"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(r_->Keys("107", CODE_ENTER), 0) << r_->Log();
    ASSERT_TRUE(fs::exists(day / name)) << r_->Log();
    const std::string text = ReadFileText(day / name);
    EXPECT_NE(text.find("\"Report 2\";\"Z\""), std::string::npos) << text;
  }
}

// The tax-audit export onto the module: its folders are made there (gdpdu, the day, Z) and
// the file lands in the module's card; a second export the same day takes the folder Z_1.
TEST_F(CardRun, TheTaxAuditExportGoesOntoTheModule) {
  AttachModule();
  TaxAuditInLockZ();
  Start();
  SellAndExportInLockZ();
  const fs::path day = root_.path() / "sim/ejm/gdpdu/261224";
  ExpectTaxAuditExport(day / "Z/E_Journal.csv");
  EXPECT_EQ(State("mounted"), "0") << "unmounted after the export";
  ASSERT_EQ(r_->Keys("107", CODE_ENTER), 0) << Log();
  EXPECT_TRUE(fs::exists(day / "Z_1/E_Journal.csv")) << Log();
}

// The module: the backup goes as EW pieces of at most 512 bytes (the header's 9, the AM
// image's 9 x 512 and 503, the TM image's 20 x 512 and 148) and its file in sim/ejm equals
// the card's layout; the restore reads it back.
TEST_F(CardRun, BackupAndRestoreGoOverTheModule) {
  AttachModule();
  Start();
  ASSERT_EQ(r_->Keys({LOCK_CODE_P}), 0);
  ASSERT_EQ(RunProgram("125"), 0) << Log();
  ASSERT_TRUE(r_->WaitPrinted("Finished!")) << Log();
  const Bytes backup = ReadFileBytes(root_.path() / "sim/ejm/JBU/JB000000.JBU");
  ASSERT_GT(backup.size(), HEADER_SIZE + AM_SIZE + TM_SIZE);
  const u32 used = LoadLe<u32>(backup.data() + HEADER_SIZE + AM_DataMemSize.offset);
  EXPECT_EQ(backup.size(), HEADER_SIZE + AM_SIZE + TM_SIZE + used);
  const std::vector<int> writes = Writes();
  ASSERT_GE(writes.size(), 32u) << Transcript();
  EXPECT_EQ(std::vector<int>(writes.begin(), writes.begin() + 11),
            (std::vector<int>{9, 512, 512, 512, 512, 512, 512, 512, 512, 512, 503}));
  EXPECT_EQ(writes[31], 148);
  for (int w : writes) EXPECT_LE(w, 512);
  EXPECT_EQ(State("mounted"), "0") << "unmounted after the command";

  ASSERT_EQ(RunProgram("126"), 0) << Log();
  EXPECT_TRUE(WaitFor([&] { return Count("Finished!") == 2; }, WAIT_MS)) << Log();
}

// Faults of the module's line, each on program 127 (the list): a NAK asks for the request
// again and the command succeeds; a bad CRC of an answer, a module error on its first
// request, or a silent module end the command at once with error 66 and "03" (no medium);
// once it answers again the list works.
TEST_F(CardRun, TheModulesLineFaultsEndTheCommandOrAreResent) {
  AttachModule();
  Start();
  ASSERT_EQ(r_->Keys({LOCK_CODE_P}), 0);
  struct Case {
    const char* control;
    int error;
  };
  const Case cases[] = {{"nak 1", 0}, {"badcrc 1", ERR_CARD_WRITE}, {"error 9", ERR_CARD_WRITE},
                        {"silent", ERR_CARD_WRITE}, {"talk", 0}};
  std::size_t finished = 0, failed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    ASSERT_EQ(Module(c.control), "ok");
    EXPECT_EQ(RunProgram("127"), c.error) << Log();
    if (c.error == 0)
      EXPECT_TRUE(WaitFor([&] { return Count("Finished!") == finished + 1; }, WAIT_MS)) << Log();
    else
      EXPECT_TRUE(WaitFor([&] { return Count("03 Brintavo Error!") == failed + 1; }, WAIT_MS))
          << Log();
    finished = Count("Finished!");
    failed = Count("03 Brintavo Error!");
  }
  EXPECT_EQ(State("naks_out"), "1");
}

// The journal on the module: 30 records in the ring at the start and the 3 power-up lines
// are moved by the background round, at most 26 records (26 x 19 = 494 bytes) a call, into
// JOURNAL/JJOURNAL.TXT with CR LF behind each; the ring is left empty. A sale's lines follow.
TEST_F(CardRun, TheJournalIsMovedOntoTheModule) {
  JournalOnCard(30);
  AttachModule();
  Start();
  const fs::path file = root_.path() / "sim/ejm/JOURNAL/JJOURNAL.TXT";
  ASSERT_TRUE(WaitFor([&] { return JournalLines(file).size() == 33; }, WAIT_MS)) << Log();
  const std::vector<int> writes = Writes();
  ASSERT_GE(writes.size(), 2u) << Transcript();
  EXPECT_EQ(writes[0], 26 * LINE);
  EXPECT_EQ(std::accumulate(writes.begin(), writes.end(), 0), 33 * LINE);
  const Lines lines = JournalLines(file);
  EXPECT_EQ(lines[0], std::string(RECORD, 'a'));
  EXPECT_EQ(lines[29], std::string(RECORD, static_cast<char>('a' + 29)));
  EXPECT_EQ(lines[30], "R Powered Up     ");

  ASSERT_EQ(r_->Keys({'2', '5', '0', DEPT_1, CASH}), 0) << Log();
  ASSERT_TRUE(WaitFor([&] { return JournalLines(file).size() == 39; }, WAIT_MS)) << Log();
  EXPECT_EQ(JournalLines(file)[38], "|0 00000001 00000");
  const Bytes header = r_->Answer("block R " + std::to_string(BASE) + " 8");
  ASSERT_EQ(header.size(), 16u);
  EXPECT_EQ(Bytes(header.begin() + 8, header.begin() + 12),
            Bytes(header.begin() + 12, header.end()))
      << "tail = head";
}

// The journal on the second card: the start's and a sale's lines land in
// media/card/JOURNAL/JJOURNAL.TXT in print order (the lines of the ring's own test).
TEST_F(CardRun, TheJournalIsMovedOntoTheSecondCard) {
  InsertCard();
  JournalOnCard();
  Start();
  ASSERT_EQ(r_->Keys({'2', '5', '0', DEPT_1, CASH}), 0) << r_->Log();
  const fs::path file = root_.path() / "media/card/JOURNAL/JJOURNAL.TXT";
  ASSERT_TRUE(WaitFor([&] { return JournalLines(file).size() == 9; }, WAIT_MS)) << r_->Log();
  Lines lines = JournalLines(file);
  for (int i : {1, 7}) lines[i] = "(date)";
  EXPECT_EQ(lines, (Lines{"R Powered Up     ", "(date)", "00 00000000 00000", "1 Dept   1   2,50",
                          "1 Total      2,50", "                 ", "  Tender 1   2,50", "(date)",
                          "|0 00000001 00000"}));
}

}  // namespace
