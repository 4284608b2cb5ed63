// Benchmarks of the memories: loading them at start, saving dirty sectors, and the save at
// the end of a one-item sale through the save journal next to the same sectors written in
// place (as the register saved before it had the journal).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/save_journal.h"
#include "app/core/wm.h"
#include "app/engine/keyboard.h"
#include "app/engine/transaction.h"
#include "common/file_steps.h"
#include "tests/support/fixtures.h"
#include "tests/support/sale.h"

namespace {

// A root with the factory memory files and the GPIO folder the start-up exports its pins
// into, as on the terminal.
void prepare_root(const TempRoot& root) {
  WriteFactoryFiles(root);
  std::filesystem::create_directories(root / "/sys/class/gpio");
}

// The start-up load: images and the whole 8 MiB data memory from their files.
void BM_StartUpLoad(benchmark::State& state) {
  TempRoot root;
  prepare_root(root);
  for (auto _ : state) {
    HW_CloseMemories();
    if (HW_HardInit() != 0) {  // a cold start: the files were made, not loaded
      state.SkipWithError("the memories did not load");
      break;
    }
  }
  HW_CloseMemories();
}
BENCHMARK(BM_StartUpLoad)->Unit(benchmark::kMillisecond);

// A save after changes spread over `sectors` sectors of the used data memory.
void BM_RamSave(benchmark::State& state) {
  TempRoot root;
  prepare_root(root);
  HW_CloseMemories();
  HW_HardInit();
  AM_DataMemSize.set(0);  // the whole memory is in use
  const u32 sectors = static_cast<u32>(state.range(0));
  u8 value = 1;
  for (auto _ : state) {
    state.PauseTiming();
    for (u32 i = 0; i < sectors; ++i) {
      DataOffset = (i * 29 % SECTOR_COUNT) * SECTOR_SIZE + 100;
      WriteData(&value, 1);
    }
    ++value;
    state.ResumeTiming();
    if (POS_RamSave() == 0) {
      state.SkipWithError("the save failed");
      break;
    }
  }
  HW_CloseMemories();
}
BENCHMARK(BM_RamSave)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

// A register ready to sell on factory records, its settings saved.
class SaleRegister : public SaleMemories {
 public:
  SaleRegister() {
    std::filesystem::create_directories(root_ / "/sys/class/gpio");
    SetUp();
  }
  ~SaleRegister() override { TearDown(); }
  void TestBody() override {}
  const TempRoot& root() const { return root_; }
};

// The sectors that one sale of one item on department 1 changes: the sale is ended with the
// save stopped after its journal, which is then read back.
std::vector<u32> one_item_sale_sectors(const TempRoot& root) {
  for (u16 raw : {1, 2, 5, 0, 30}) {  // 12,50 on department 1, factory keyboard
    StoreKey(raw);
    CheckKeyboard();
  }
  TransactionSubt(0);
  FileStepFaultAt(3, StepFault::Fail);  // the first step after the journal is on the card
  TransactionEnd(0);
  FileStepFaultAt(0, StepFault::Fail);
  JournalContent content;
  std::vector<u8> journal = ReadFileBytes(root.sd() / "jpos.jnl");
  std::vector<u32> sectors;
  if (JournalRead(journal, content))
    for (const auto& [s, bytes] : content.sectors) sectors.push_back(s);
  POS_RamSave();
  return sectors;
}

// The save after a one-item sale through the journal. Counters: the data-memory sectors it
// writes (at most 4 are expected), its file steps and the bytes of its journal.
void BM_SaleSave(benchmark::State& state) {
  SaleRegister reg;
  POS_Application(1);
  const std::vector<u32> sectors = one_item_sale_sectors(reg.root());
  long steps = 0;
  if (sectors.empty()) state.SkipWithError("the sale saved nothing");
  for (auto _ : state) {
    state.PauseTiming();
    for (u32 s : sectors) SecPtr[s] = 1;
    FileStepFaultAt(0, StepFault::Fail);
    state.ResumeTiming();
    if (POS_RamSave() == 0) {
      state.SkipWithError("the save failed");
      break;
    }
    steps = FileStepCount();
  }
  state.counters["sectors"] = static_cast<double>(sectors.size());
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["journal_bytes"] =
      static_cast<double>(JournalBytes({MemPtr, sectors, nullptr, nullptr}).size());
}
BENCHMARK(BM_SaleSave)->Unit(benchmark::kMicrosecond);

// The same sectors written in place into jpos.d00 and synced, without a journal.
void BM_SaleSaveInPlace(benchmark::State& state) {
  SaleRegister reg;
  POS_Application(1);
  const std::vector<u32> sectors = one_item_sale_sectors(reg.root());
  const int fd = ::open((reg.root().sd() / "jpos.d00").c_str(), O_RDWR);
  if (fd < 0 || sectors.empty()) state.SkipWithError("no sectors to write");
  for (auto _ : state) {
    bool written = true;
    for (u32 s : sectors)
      written = written && ::pwrite(fd, MemPtr + s * SECTOR_SIZE, SECTOR_SIZE,
                                    static_cast<off_t>(s) * SECTOR_SIZE) == SECTOR_SIZE;
    if (!written || ::fdatasync(fd) != 0) {
      state.SkipWithError("the sectors were not written");
      break;
    }
  }
  ::close(fd);
  state.counters["sectors"] = static_cast<double>(sectors.size());
}
BENCHMARK(BM_SaleSaveInPlace)->Unit(benchmark::kMicrosecond);

}  // namespace
