// Power cuts during the saves of the memory files: the program is stopped at every file step
// of a cold start, of the save at the end of a sale and of a save of the settings with the
// data memory, then started again; the files must hold the state before or after, whole.
// Then the save journal's own checks, and the deferred save of the main loop with the rule
// that the data memory is written only between sales.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/main.h"
#include "app/core/save_journal.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/transaction.h"
#include "app/output/touch.h"
#include "common/file_steps.h"
#include "tests/support/fixtures.h"
#include "tests/support/sale.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// A power cut: the file step where it strikes stops the program by throwing this.
struct PowerCut {};
void cut() {
  throw PowerCut{};
}

// The memory files on the card.
struct Files {
  Bytes jap, j00, d00;
};
Files files_in(const fs::path& sd) {
  return {ReadFileBytes(sd / "jpos.jap"), ReadFileBytes(sd / "jpos.j00"),
          ReadFileBytes(sd / "jpos.d00")};
}
void put_files(const fs::path& sd, const Files& f) {
  auto put = [&](const char* name, const Bytes& b) {
    fs::remove(sd / name);
    std::ofstream(sd / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  put("jpos.jap", f.jap);
  put("jpos.j00", f.j00);
  put("jpos.d00", f.d00);
  fs::remove(sd / "jpos.jnl");
}
// The names of the files that differ ("" when all are equal); the files are too big to print.
std::string differing(const Files& a, const Files& b) {
  std::string out;
  if (a.jap != b.jap) out += "jpos.jap ";
  if (a.j00 != b.j00) out += "jpos.j00 ";
  if (a.d00 != b.d00) out += "jpos.d00 ";
  return out;
}
// Which of two states the files hold: "before", "after", or what differs from both.
std::string state_of(const Files& now, const Files& before, const Files& after) {
  if (differing(now, before).empty()) return "before";
  if (differing(now, after).empty()) return "after";
  return "a mix: " + differing(now, before) + "/ " + differing(now, after);
}

// The state a save cut at step n must leave: a torn journal (step 1) is ignored, so the
// state before; once the journal is whole on the card (it is synced at step 2) the save is
// decided, so the state after; a cut at the sync itself may leave either (`found`).
std::string decided(long n, const std::string& found) {
  if (n == 1) return "before";
  if (n > 2) return "after";
  return found == "before" ? found : "after";
}

// What a power cut leaves: the program gone, its memories with it; the steps run plain again.
void power_off() {
  FileStepFaultAt(0, StepFault::Fail);
  HW_CloseMemories();
}

// A journal left to apply: the journal file begins with its name (an emptied one with zeros).
bool journal_left(const fs::path& sd) {
  const Bytes j = ReadFileBytes(sd / "jpos.jnl");
  return j.size() >= 8 && std::string(j.begin(), j.begin() + 8) == "JPOSJNL1";
}

// A start of the register's memories: true when it was a cold start (which ends the
// program), false when the files were loaded.
bool start() {
  try {
    InitApplication(0);
    return false;
  } catch (const ProgramExit&) {
    return true;
  }
}

class ColdStart : public FactoryMemories {
 protected:
  void TearDown() override {
    FileStepFaultAt(0, StepFault::Fail);
    FactoryMemories::TearDown();
  }
};

// A cold start on an empty card, cut at each of its steps: the next start is cold again
// (until the cut comes after the cold start's last step), and in the end the files are
// exactly those of a cold start that was never cut.
TEST_F(ColdStart, CutAtAnyStepTheNextStartIsColdAgain) {
  const fs::path sd = root_.sd();
  fs::remove_all(sd);
  HW_CloseMemories();
  FileStepFaultAt(0, StepFault::Fail);
  ASSERT_TRUE(start());
  const long steps = FileStepCount();
  const Files done = files_in(sd);
  const Bytes key_texts = ReadFileBytes(sd / "jpos.txt");
  ASSERT_EQ(done.d00.size(), DATA_MEM_SIZE);
  ASSERT_EQ(std::string(done.d00.begin() + 20, done.d00.begin() + 28), "Tot.Sale");
  HW_CloseMemories();
  ASSERT_FALSE(start());  // the next start loads the files
  HW_CloseMemories();

  for (long n = 1; n <= steps; ++n) {
    fs::remove_all(sd);
    FileStepFaultAt(n, StepFault::Stop, cut);
    EXPECT_THROW(start(), PowerCut) << "step " << n;
    power_off();
    const bool cold = start();
    EXPECT_EQ(cold, n < steps) << "step " << n;
    HW_CloseMemories();
    if (cold) {
      EXPECT_FALSE(start()) << "step " << n;
      HW_CloseMemories();
    }
    EXPECT_EQ(differing(files_in(sd), done), "") << "step " << n;
    EXPECT_EQ(ReadFileBytes(sd / "jpos.txt"), key_texts) << "step " << n;
    EXPECT_FALSE(journal_left(sd)) << "step " << n;
  }
}

// A register ready to sell whose settings (no clerks or salespersons, the receipt on the
// internal printer) and factory records are saved on the card.
class SavedRegister : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    ASSERT_EQ(POS_Application(1), 1);
    sd_ = root_.sd();
    before_ = files_in(sd_);
  }
  void TearDown() override {
    FileStepFaultAt(0, StepFault::Fail);
    ClockReal();
    SaleMemories::TearDown();
  }
  // A start on the files of the card (a saved journal is applied first), ready to sell.
  static void restart() {
    HW_CloseMemories();
    ASSERT_EQ(HW_HardInit(), 0);
    std::memset(WM, 0, WM_SIZE);
    ReadyToSell();
  }
  // 12,50 on department 1 through the factory keyboard (digits on keys 0-9, department 1
  // on key 30): the sale is open and its item posted in the data memory.
  static void sell_item() {
    for (u16 raw : {1, 2, 5, 0, 30}) {
      StoreKey(raw);
      CheckKeyboard();
    }
  }
  static void end_sale() {
    TransactionSubt(0);
    TransactionEnd(0);
  }
  // The totals and counter that a sale changes, as the data memory in RAM holds them.
  static std::string posted() {
    const DeptBlock d = DeptTotals(1);
    return d.counter + " " + d.quantity + " " + d.amount + " receipt " +
           std::to_string(RWCounter(0, COUNTER_RECEIPT, 0));
  }
  fs::path sd_;
  Files before_;
};

// The save at the end of a one-item sale, cut at each of its steps: the next start finds the
// sale whole (totals and receipt number) or not at all. The sale changes one sector, which
// the save writes through the journal.
TEST_F(SavedRegister, ASaleSaveCutAtAnyStepLeavesTheSaleWholeOrAbsent) {
  ASSERT_EQ(posted(), "0 0 0 receipt 0");
  sell_item();
  ASSERT_EQ(WM_TransState.get(), 1);
  FileStepFaultAt(0, StepFault::Fail);
  end_sale();
  const long steps = FileStepCount();
  EXPECT_EQ(steps, 5);  // journal written, synced; one sector in place, synced; journal emptied
  const Files after = files_in(sd_);
  restart();
  ASSERT_EQ(posted(), "1 1 1250 receipt 1");

  for (long n = 1; n <= steps; ++n) {
    put_files(sd_, before_);
    restart();
    sell_item();
    FileStepFaultAt(n, StepFault::Stop, cut);
    EXPECT_THROW(end_sale(), PowerCut) << "step " << n;
    power_off();
    restart();
    const std::string state = state_of(files_in(sd_), before_, after);
    EXPECT_EQ(state, decided(n, state)) << "step " << n;
    EXPECT_EQ(posted(), state == "after" ? "1 1 1250 receipt 1" : "0 0 0 receipt 0");
    EXPECT_FALSE(journal_left(sd_)) << "step " << n;
  }
}

// A save of the settings, the texts and the data memory together, cut at each of its steps:
// the next start loads the old set or the new set, never a mix.
TEST_F(SavedRegister, ASetSaveCutAtAnyStepLoadsTheOldSetOrTheNew) {
  auto change = [] {
    AM[52] = 'Q';    // a receipt header line
    TM[3630] = 'Q';  // a message
    AmChanged();
    for (u32 s : {2u, 7u, 12u}) {
      DataOffset = s * SECTOR_SIZE + 99;
      WriteData("new", 3);
    }
    POS_Update_2 = 1;
  };
  change();
  FileStepFaultAt(0, StepFault::Fail);
  ASSERT_EQ(POS_Application(1), 1);
  const long steps = FileStepCount();
  const Files after = files_in(sd_);
  ASSERT_NE(differing(after, before_), "");

  for (long n = 1; n <= steps; ++n) {
    put_files(sd_, before_);
    restart();
    change();
    FileStepFaultAt(n, StepFault::Stop, cut);
    EXPECT_THROW(POS_Application(1), PowerCut) << "step " << n;
    power_off();
    restart();
    const std::string state = state_of(files_in(sd_), before_, after);
    EXPECT_EQ(state, decided(n, state)) << "step " << n;
    // The memories loaded agree with the files.
    EXPECT_EQ(AM[52] == 'Q', state == "after") << "step " << n;
    EXPECT_EQ(TM[3630] == 'Q', state == "after") << "step " << n;
  }
}

// A journal is applied only when it is whole: every damage makes it one to ignore.
TEST(SaveJournal, OnlyAWholeJournalIsRead) {
  std::vector<u8> memory(3 * SECTOR_SIZE, 0x5A);
  std::vector<u8> am(AM_SIZE, 0xA1);
  SaveParts parts{memory.data(), {0, 2}, am.data(), nullptr};
  const std::vector<u8> whole = JournalBytes(parts);
  ASSERT_EQ(whole.size(), 16 + 2 * (4 + SECTOR_SIZE) + AM_SIZE + 4);
  JournalContent c;
  ASSERT_TRUE(JournalRead(whole, c));
  ASSERT_EQ(c.sectors.size(), 2u);
  EXPECT_EQ(c.sectors[1].first, 2u);
  EXPECT_EQ(std::memcmp(c.sectors[1].second, memory.data() + 2 * SECTOR_SIZE, SECTOR_SIZE), 0);
  EXPECT_EQ(std::memcmp(c.am, am.data(), AM_SIZE), 0);
  EXPECT_EQ(c.tm, nullptr);
  // The network state travels behind the images.
  const std::vector<u8> net = {'N', 'E', 'T', 0, 250};
  parts.net = &net;
  const std::vector<u8> with_net = JournalBytes(parts);
  ASSERT_TRUE(JournalRead(with_net, c));
  ASSERT_EQ(c.net_length, net.size());
  EXPECT_EQ(std::vector<u8>(c.net, c.net + c.net_length), net);
  EXPECT_EQ(std::memcmp(c.am, am.data(), AM_SIZE), 0);
  parts.net = nullptr;
  // Bytes behind it, left from a longer journal before, are not part of it.
  std::vector<u8> longer = whole;
  longer.resize(whole.size() + 5000, 0x77);
  EXPECT_TRUE(JournalRead(longer, c));

  struct Case {
    const char* damage;
    void (*make)(std::vector<u8>&);
  } cases[] = {
      {"cut short by one byte", [](std::vector<u8>& j) { j.pop_back(); }},
      {"cut after its header", [](std::vector<u8>& j) { j.resize(16); }},
      {"a sector byte changed", [](std::vector<u8>& j) { j[16 + 4 + 100] ^= 1; }},
      {"the checksum changed", [](std::vector<u8>& j) { j.back() ^= 0x80; }},
      {"another name", [](std::vector<u8>& j) { j[0] = 'X'; }},
      {"more sectors than it holds", [](std::vector<u8>& j) { j[8] = 3; }},
      {"an unknown image", [](std::vector<u8>& j) { j[12] |= 8; }},
      {"a network state it does not hold", [](std::vector<u8>& j) { j[12] |= 4; }},
      {"empty", [](std::vector<u8>& j) { j.clear(); }},
  };
  for (const Case& k : cases) {
    std::vector<u8> j = whole;
    k.make(j);
    EXPECT_FALSE(JournalRead(j, c)) << k.damage;
  }
  // A sector number beyond the data memory, even with a checksum that fits.
  std::vector<u8> wild = JournalBytes({memory.data(), {0}, nullptr, nullptr});
  StoreLe<u32>(wild.data() + 16, SECTOR_COUNT);
  StoreLe<u32>(wild.data() + wild.size() - 4,
               static_cast<u32>(crc32(0, wild.data(), static_cast<uInt>(wild.size() - 4))));
  EXPECT_FALSE(JournalRead(wild, c));
}

// The deferred save of the main loop (POS_Check) on a manual clock.
class DeferredSave : public SavedRegister {
 protected:
  void SetUp() override {
    SavedRegister::SetUp();
    ClockManual(1709647629, 0);  // the tick stands at 0 until the test moves it
    POS_Update = 0;
    POS_Update_2 = 0;
  }
  static void change_data(const char* text) {
    DataOffset = 5 * SECTOR_SIZE;
    WriteData(text, 3);
  }
  std::string saved_data() const {
    const Bytes d00 = ReadFileBytes(sd_ / "jpos.d00");
    return {d00.begin() + 5 * SECTOR_SIZE, d00.begin() + 5 * SECTOR_SIZE + 3};
  }
  char saved_header() const { return static_cast<char>(ReadFileBytes(sd_ / "jpos.jap")[52]); }
  static void pass_after(std::uint64_t ms) {
    ClockAdvance(ms);
    POS_Check();
  }
};

// Every change restarts the wait: a burst of changes is saved once, 2000 ms after the
// last. The wait here begins at tick 0, which POS_Update cannot hold as such.
TEST_F(DeferredSave, AChangeIsSaved2000msAfterTheLastChange) {
  EXPECT_EQ(DeferredSaveDueMs(), -1);
  change_data("one");
  EXPECT_EQ(POS_Update, 1);
  POS_Check();
  EXPECT_GT(POS_Update, 1);
  EXPECT_EQ(DeferredSaveDueMs(), 1999);
  pass_after(1000);
  change_data("two");
  POS_Check();
  pass_after(2000);
  EXPECT_EQ(saved_data(), std::string(3, '\0'));
  EXPECT_EQ(DeferredSaveDueMs(), 1);
  pass_after(1);
  EXPECT_EQ(saved_data(), "two");
  EXPECT_EQ(POS_Update, 0);
  EXPECT_EQ(DeferredSaveDueMs(), -1);
}

// A change of the settings alone is saved with the texts and the data memory.
TEST_F(DeferredSave, ASettingsChangeAloneIsSavedToo) {
  AM[52] = 'Q';
  AmChanged();
  POS_Update_2 = 1;
  EXPECT_EQ(DeferredSaveDueMs(), 0);
  POS_Check();
  pass_after(2001);
  EXPECT_EQ(saved_header(), 'Q');
  EXPECT_EQ(POS_Update, 0);
  EXPECT_EQ(POS_Update_2, 0);
}

// While a sale is open its postings stay off the card: the deferred save writes only the
// settings, the end of the sale saves the data memory, and a power cut before that loses
// nothing but the open sale.
TEST_F(DeferredSave, DuringASaleOnlyTheSettingsAreSaved) {
  sell_item();
  ASSERT_EQ(WM_TransState.get(), 1);
  AM[52] = 'Q';
  AmChanged();
  POS_Update_2 = 1;
  POS_Check();
  pass_after(2001);
  EXPECT_EQ(saved_header(), 'Q');
  EXPECT_EQ(files_in(sd_).d00, before_.d00);
  EXPECT_NE(POS_Update, 0);  // the data memory is still to be saved
  EXPECT_EQ(DeferredSaveDueMs(), -1);
  pass_after(60000);
  EXPECT_EQ(files_in(sd_).d00, before_.d00);
  end_sale();  // saves at once
  const Bytes ended = files_in(sd_).d00;
  EXPECT_NE(ended, before_.d00);
  pass_after(1);  // the end of the sale changed the data memory: a new wait, nothing more to save
  pass_after(2001);
  EXPECT_EQ(POS_Update, 0);
  EXPECT_EQ(files_in(sd_).d00, ended);
  restart();
  EXPECT_EQ(posted(), "1 1 1250 receipt 1");
}

// What changes apart from an open sale (as a record from another register) is saved at once
// without the sale, also in a sector the sale has written into: a power cut then keeps the
// change and loses the open sale only; the end of the sale saves both.
TEST_F(DeferredSave, AChangeApartFromAnOpenSaleIsSavedWithoutTheSale) {
  sell_item();
  ASSERT_EQ(WM_TransState.get(), 1);
  // A byte the sale left as it was, in a sector the sale wrote into, and one in a sector it
  // did not touch.
  u32 shared = DATA_MEM_SIZE;
  for (u32 s = 0; s < SECTOR_COUNT && shared == DATA_MEM_SIZE; ++s)
    if (const u8* before = DataSaleFreeSector(s, nullptr))
      for (u32 i = SECTOR_SIZE; i-- > 0;)  // from the sector's end: no counter
        if (before[i] == MemPtr[s * SECTOR_SIZE + i] && before[i] == 0) {
          shared = s * SECTOR_SIZE + i;
          break;
        }
  ASSERT_LT(shared, DATA_MEM_SIZE) << "the sale wrote into the data memory";
  u32 alone = DATA_MEM_SIZE;
  for (u32 s = 1; s * SECTOR_SIZE < AM_DataMemSize.get() && alone == DATA_MEM_SIZE; ++s)
    if (DataSaleFreeSector(s, nullptr) == nullptr) alone = s * SECTOR_SIZE + 1;
  ASSERT_LT(alone, DATA_MEM_SIZE) << "a saved sector the sale did not touch";
  {
    DataApartFromSale apart;
    DataOffset = shared;
    WriteData("N", 1);
    DataOffset = alone;
    WriteData("M", 1);
  }
  ASSERT_EQ(POS_RamSave(), 1);
  const Bytes saved = ReadFileBytes(sd_ / "jpos.d00");
  EXPECT_EQ(saved[shared], 'N');
  EXPECT_EQ(saved[alone], 'M');
  restart();
  EXPECT_EQ(posted(), "0 0 0 receipt 0") << "the open sale is not on the card";
  DataOffset = shared;
  char byte = 0;
  ReadData(&byte, 1);
  EXPECT_EQ(byte, 'N');

  // Once more, and the sale ended: the card holds both.
  sell_item();
  {
    DataApartFromSale apart;
    DataOffset = alone;
    WriteData("K", 1);
  }
  end_sale();
  restart();
  EXPECT_EQ(posted(), "1 1 1250 receipt 1");
  DataOffset = alone;
  ReadData(&byte, 1);
  EXPECT_EQ(byte, 'K');
}

// The end of the program during a sale saves the settings but not the open sale.
TEST_F(DeferredSave, TheEndOfTheProgramDuringASaleKeepsTheSaleOffTheCard) {
  sell_item();
  ASSERT_NE(POS_Update, 0);
  AM[52] = 'Q';
  AmChanged();
  POS_Update_2 = 1;
  EXPECT_THROW(HW_Exit(0), ProgramExit);
  EXPECT_EQ(saved_header(), 'Q');
  EXPECT_EQ(files_in(sd_).d00, before_.d00);
  restart();
  EXPECT_EQ(posted(), "0 0 0 receipt 0");
}

// A save that fails is tried again after another 2000 ms.
TEST_F(DeferredSave, AFailedSaveIsTriedAgain) {
  change_data("one");
  POS_Check();
  FileStepFaultAt(1, StepFault::Fail);
  pass_after(2001);
  FileStepFaultAt(0, StepFault::Fail);
  EXPECT_EQ(ErrorNumber.get(), ERR_LOGGING);
  EXPECT_EQ(saved_data(), std::string(3, '\0'));
  EXPECT_EQ(POS_Update, 1);
  POS_Check();
  pass_after(2000);
  EXPECT_EQ(saved_data(), std::string(3, '\0'));
  pass_after(1);
  EXPECT_EQ(saved_data(), "one");
  EXPECT_EQ(POS_Update, 0);
}

}  // namespace
