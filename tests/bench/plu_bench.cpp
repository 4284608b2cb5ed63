// A register at full size, in the benchmark process: a PLU file kept by 8-digit codes with
// short records (a name of 12, one price, the first period's totals), 20,000 or 60,000 PLUs.
//
// - Uploads: the PLU records as the PC sends them ("U10000;<code>;"name";;1;;;<price>;": no
//   second name, department 1, no second department and group, price 1) served
//   by the PC link's dispatcher, the codes in random, ascending or descending order. Figures:
//   the time per record over the first and the last thousand as the upload ran, and the
//   slowest thousand; the CPU time per record of the first and the last thousand as the least
//   of several runs of each from the data memory as it was before it, taken in turn; the time
//   the factory serial line (57,600 baud) needs for the record's frame and its answer; and,
//   counted, what those thousands did: the index bytes moved by new codes (the entries below
//   a new code's place move one slot down), the merges of the recent part into the main part
//   (one before the record that finds it PLU_UPLOAD_RECENT long), the entries they folded in
//   and the index bytes they moved, the sectors each record saved, the most of those of any
//   thousand, and the CPU time of the records that merged. The upload must have stored every
//   code it could, each found with the name and price it was sent with.
// - Refusals: codes sent into a file that is full: the time per refused record.
// - Sale of a PLU by its code (typed, then the PLU key) with 100 and 60,000 PLUs.
// - The X and Z of the PLU section over 60,000 PLUs that each sold once, to no printer; then
//   the save that ends the Z: the sectors it writes and the bytes of its save journal.
#include <benchmark/benchmark.h>
#include <termios.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "app/comm/comdispatch.h"
#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jbcd.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/dispatch.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/engine/recfile.h"
#include "app/engine/tbuffer.h"
#include "app/engine/transaction.h"
#include "app/files/plu.h"
#include "app/reports/sreport.h"
#include "app/reports/totals.h"
#include "common/dle_frame.h"
#include "common/serial_line.h"
#include "tests/support/sale.h"
#include "tests/support/spooler.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr u32 PLU_BASE = 0x100000;    // 1 MiB: behind the factory files
constexpr u32 INDEX_BASE = 0x600000;  // 6 MiB: behind 60,000 records
constexpr u8 PLU_CODE_BYTES = 4;          // 8 digits
constexpr u8 NAME_LEN = 12;
constexpr u32 FIELDS = NAME_LEN + 1 + 4;  // name, department link, one price of 4 bytes
constexpr u32 TOTALS = 30;                // the first period's plain block (factory widths)
constexpr u32 FIRST_CODE = 40000000;
constexpr u32 THOUSAND = 1000;

// The register of SaleMemories (factory memories in a temporary root, ready to sell) with
// the PLU file described above: every record free and the index reset.
class Shop : public SaleMemories {
 public:
  explicit Shop(u32 plus) {
    SetUp();
    AM_DataMemSize.set(DATA_MEM_SIZE);
    AM_FileBase.set(20 - 17, PLU_BASE);
    AM_PluIndexBase.set(INDEX_BASE);
    AM_PluCount.set(plus);
    AM_PluCodeLen.set(PLU_CODE_BYTES);
    AM_PluNameLen.set(NAME_LEN);
    AM_PluName2Len.set(0);
    AM_PluPriceCount.set(1);
    AM_PluPriceWidth.set(4);
    AM_PluCostWidth.set(0);
    AM_PluStockLayout.set(0);
    AM_PluStock2Width.set(0);
    AM_PluStock3Width.set(0);
    AM_PluLastField.set(0);
    AM_PluLayout.set(0);
    // The first period's plain block only.
    std::memset(const_cast<u8*>(RecordLayout(PluFile)) + 2, 0, 54);
    AM_PluTotOffset.set(FIELDS);
    AM_PluStockOffset.set(0);
    AM_PluRecSize.set(FIELDS + TOTALS + 2 + PLU_CODE_BYTES);
    InitPlu();
    SetParam(9, 0);  // no receipt printer: the reports print nowhere
    // The data memory on the card, as on the register: each record is saved before its
    // answer, and that save is part of the upload's cost.
    if (HW_ReopenDataFile()) POS_RamSave();
  }
  ~Shop() override { TearDown(); }
  void TestBody() override {}
  bool Ready() const { return RecordFileConsistent(PluFile) != 0; }
};

// The CPU time of this thread so far in microseconds: on a loaded machine the wall time of a
// thousand records (a few milliseconds) holds the waits for a CPU too.
double cpu_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

constexpr u32 SLOT = 2 + PLU_CODE_BYTES;  // record number, code

// The count of the index's recent part (the sorted entries in its last slots).
u32 recent_entries() {
  return LoadLe<u32>(MemPtr + INDEX_BASE + 4);
}

// The entries of the recent part below `code` (of a file of `plus` records).
u32 recent_below(u32 plus, u32 code) {
  Bcd bcd;
  DWordBcd(bcd, code);
  const u8* first = MemPtr + INDEX_BASE + 8 + SLOT * (plus - recent_entries());
  u32 lo = 0, hi = recent_entries();
  while (lo < hi) {
    const u32 mid = (lo + hi) / 2;
    if (Compare(first + SLOT * mid + 2, bcd.b + 1, PLU_CODE_BYTES) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The record that uploads PLU `code`, in ComBuf; its length.
int upload_record(u32 code) {
  const std::string text = "U10000;" + std::to_string(code) + ";\"P" + std::to_string(code) +
                           "\";;1;;;" + std::to_string(code % 1000 + 100) + ";";
  std::memcpy(WM_ComData.ptr(), text.data(), text.size());
  WM_ComData[text.size()] = 0;
  WM_ComLength.set(static_cast<u16>(text.size()));
  return static_cast<int>(text.size());
}

// The microseconds the factory PC-link line (port 1, P2) takes for a record of `length`
// bytes and its two-byte answer, both framed, at 10 bits a byte.
double line_us(int length) {
  termios t{};
  SerialLineSettings(Param(2), 1, &t);
  const speed_t speeds[] = {B1200, B2400, B4800, B9600, B19200, B38400, B57600, B115200};
  const double bauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  double baud = 9600;
  for (std::size_t i = 0; i < std::size(speeds); ++i)
    if (cfgetospeed(&t) == speeds[i]) baud = bauds[i];
  std::vector<u8> record(WM_ComData.ptr(), WM_ComData.ptr() + length);
  const u8 answer[2] = {0x06, 0x00};
  const std::size_t bytes = DleFrame(record.data(), record.size(), true).size() +
                            DleFrame(answer, sizeof answer, true).size();
  return 1e6 * static_cast<double>(bytes) * 10.0 / baud;
}

// `n` PLUs, or fewer when JPOS_BENCH_PLUS says so (the test run of the benchmarks keeps them
// small: at full size they take minutes under the sanitizers).
u32 plus(u32 n) {
  const char* env = std::getenv("JPOS_BENCH_PLUS");
  const long cap = env != nullptr ? std::strtol(env, nullptr, 10) : 0;
  return cap >= static_cast<long>(2 * THOUSAND) && cap < static_cast<long>(n)
             ? static_cast<u32>(cap)
             : n;
}

enum Order { RANDOM, ASCENDING, DESCENDING };

std::vector<u32> codes_in(Order order, u32 n) {
  std::vector<u32> codes(n);
  for (u32 i = 0; i < n; ++i) codes[i] = FIRST_CODE + 7 * i;
  if (order == DESCENDING) std::reverse(codes.begin(), codes.end());
  if (order == RANDOM) std::shuffle(codes.begin(), codes.end(), std::mt19937(55));
  return codes;
}

// What one thousand of an upload cost and did.
struct Thousand {
  double wall_us = 0, cpu_us = 0;
  double merging_cpu_us = 0;  // of the records whose new code first merged the recent part
  double inserted_bytes = 0;  // index bytes moved by new codes placed in the recent part
  double merged_bytes = 0;    // index bytes moved by the merges
  u32 merges = 0;
  u32 merged_entries = 0;  // recent entries the merges folded into the main part
  u32 unforeseen_merges = 0;  // merges before a record the upload would not merge before
  double saved_sectors = 0;   // sectors of the data memory the records changed (and saved)
  // The index bytes moved, by new codes and merges.
  double moved_bytes() const { return inserted_bytes + merged_bytes; }
};

// The main entries at or above the lowest recent code, which a merge moves up (a file of
// `plus` records).
u32 main_above_recent(u32 plus) {
  const u32 main = LoadLe<u32>(MemPtr + INDEX_BASE);
  const u8* lowest = MemPtr + INDEX_BASE + 8 + SLOT * (plus - recent_entries()) + 2;
  const u8* first = MemPtr + INDEX_BASE + 8;
  u32 lo = 0, hi = main;
  while (lo < hi) {
    const u32 mid = (lo + hi) / 2;
    if (Compare(first + SLOT * mid + 2, lowest, PLU_CODE_BYTES) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return main - lo;
}

// The sectors of the data memory changed after `epoch`.
u32 sectors_changed_since(std::uint64_t epoch) {
  u32 n = 0;
  for (u32 s = 0; s < SECTOR_COUNT; ++s) n += DataChangedSince(s * SECTOR_SIZE, SECTOR_SIZE, epoch);
  return n;
}

// Uploads the thousand of `codes` from `from` into the file (of as many PLUs as codes): what
// it cost and did; with `count_sectors` also the sectors each record saved (which adds to
// the time).
Thousand upload_thousand(const std::vector<u32>& codes, u32 from, bool count_sectors) {
  const u32 n = static_cast<u32>(codes.size());
  Thousand now;
  const auto t0 = Clock::now();
  const double c0 = cpu_us();
  for (u32 i = from; i < from + THOUSAND; ++i) {
    upload_record(codes[i]);
    const u32 recent = recent_entries();
    // The upload re-indexes before a record that finds the recent part at its length.
    const bool merging = recent >= PLU_UPLOAD_RECENT;
    const double merge_bytes = merging ? double{SLOT} * (main_above_recent(n) + recent) : 0;
    const double m0 = merging ? cpu_us() : 0;
    const u32 below = recent_below(n, codes[i]);
    const std::uint64_t epoch = DataEpoch();
    ProcessRecord();
    if (merging) now.merging_cpu_us += cpu_us() - m0;
    if (count_sectors) now.saved_sectors += sectors_changed_since(epoch);
    // A new code in the recent part: the entries below its place moved one slot down.
    if (recent_entries() == recent + 1) now.inserted_bytes += below * double{SLOT};
    // The recent part merged into the main part to make room.
    if (recent_entries() < recent) {
      if (!merging) ++now.unforeseen_merges;
      ++now.merges;
      now.merged_entries += recent;
      now.merged_bytes += merge_bytes;
    }
  }
  now.cpu_us = cpu_us() - c0;
  now.wall_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  return now;
}

// Whether every code of `codes` is found and its record holds what its upload sent.
bool all_findable(const std::vector<u32>& codes) {
  for (u32 code : codes) {
    Bcd bcd;
    DWordBcd(bcd, code);
    const u32 position = FindPluIndex(PLU_CALLER_PC, 0, bcd);
    if (position == 0) return false;
    WM_PluNo.set(position);
    if (ReadPlu() == 0) return false;
    const std::string name = "P" + std::to_string(code);
    if (WM_PluName.text().substr(0, name.size()) != name ||
        WM_PluPrice.get(0) != code % 1000 + 100)
      return false;
  }
  return true;
}

// The first and the last thousand are run again this many times each, taken in turn from the
// data memory as it was before them, and their CPU time taken as the least: a loaded machine
// only adds to a time, and in turn both see the same load.
constexpr int AGAIN = 7;

// Uploads of state.range(0) codes into a file of as many PLUs, in the order state.range(1).
void BM_PluUpload(benchmark::State& state) {
  const u32 n = plus(static_cast<u32>(state.range(0)));
  const auto order = static_cast<Order>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    Shop shop(n);
    if (!shop.Ready()) {
      state.SkipWithError("the PLU file does not fit");
      break;
    }
    const std::vector<u32> codes = codes_in(order, n);
    const double line = line_us(upload_record(codes[0]));
    const u32 last_from = (n / THOUSAND - 1) * THOUSAND;
    std::vector<u8> before_first(MemPtr, MemPtr + DATA_MEM_SIZE), before_last;
    state.ResumeTiming();
    std::vector<Thousand> thousands;
    for (u32 from = 0; from + THOUSAND <= n; from += THOUSAND) {
      if (from == last_from) {
        state.PauseTiming();
        before_last.assign(MemPtr, MemPtr + DATA_MEM_SIZE);
        state.ResumeTiming();
      }
      thousands.push_back(upload_thousand(codes, from, true));
    }
    state.PauseTiming();
    const u32 stored = CheckPluIndex(2);
    // A file holds count - 1 codes: all but the last sent.
    if (stored != n - 1 || !all_findable({codes.begin(), codes.end() - 1})) {
      state.SkipWithError("the upload did not store every code it could");
      return;
    }
    for (const Thousand& t : thousands)
      if (t.unforeseen_merges != 0) {
        state.SkipWithError("a merge came where the upload does not merge");
        return;
      }
    // The CPU times come from the runs again only: the upload as it ran also counted sectors.
    Thousand first = thousands.front(), last = thousands.back();
    for (Thousand* t : {&first, &last}) t->cpu_us = t->merging_cpu_us = 1e300;
    for (int again = 0; again < AGAIN; ++again) {
      for (Thousand* t : {&first, &last}) {
        std::memcpy(MemPtr, (t == &first ? before_first : before_last).data(), DATA_MEM_SIZE);
        DataMemoryReplaced();
        // As an upload finds it: the index and its records read in before the clock starts
        // (a compaction of an index without free records changes no byte).
        DeletePluIndex(PLU_CALLER_PC, 0);
        const Thousand run = upload_thousand(codes, t == &first ? 0 : last_from, false);
        if (run.merges != t->merges || run.merged_entries != t->merged_entries) {
          state.SkipWithError("a thousand run again did other work");
          return;
        }
        t->cpu_us = std::min(t->cpu_us, run.cpu_us);
        t->merging_cpu_us = std::min(t->merging_cpu_us, run.merging_cpu_us);
      }
    }
    const auto slowest = [&](double Thousand::*of) {
      double most = 0;
      for (const Thousand& t : thousands) most = std::max(most, t.*of);
      return most / THOUSAND;
    };
    // The upload as it ran, thousand by thousand.
    state.counters["first_1000_us/rec"] = thousands.front().wall_us / THOUSAND;
    state.counters["last_1000_us/rec"] = thousands.back().wall_us / THOUSAND;
    state.counters["slowest_1000_us/rec"] = slowest(&Thousand::wall_us);
    state.counters["last/first"] = thousands.back().wall_us / thousands.front().wall_us;
    state.counters["cpu_slowest_1000_us/rec"] = slowest(&Thousand::cpu_us);
    // The least of the runs of the first and the last thousand.
    state.counters["cpu_first_1000_us/rec"] = first.cpu_us / THOUSAND;
    state.counters["cpu_last_1000_us/rec"] = last.cpu_us / THOUSAND;
    state.counters["cpu_last/first"] = last.cpu_us / first.cpu_us;
    state.counters["cpu_merging_last_1000_us/rec"] = last.merging_cpu_us / THOUSAND;
    // What they did, counted.
    state.counters["inserted_first_1000_B/rec"] = first.inserted_bytes / THOUSAND;
    state.counters["inserted_last_1000_B/rec"] = last.inserted_bytes / THOUSAND;
    state.counters["merged_last_1000_B/rec"] = last.merged_bytes / THOUSAND;
    state.counters["merges_first_1000"] = first.merges;
    state.counters["merges_last_1000"] = last.merges;
    state.counters["merged_entries_last_1000"] = last.merged_entries;
    // The index bytes moved a record, new codes and merges: the first and the last thousand,
    // and the thousand that moved the most.
    state.counters["moved_first_1000_B/rec"] = first.moved_bytes() / THOUSAND;
    state.counters["moved_last_1000_B/rec"] = last.moved_bytes() / THOUSAND;
    double most = 0;
    u32 most_merges = 0;
    for (const Thousand& t : thousands) {
      most = std::max(most, t.moved_bytes());
      most_merges = std::max(most_merges, t.merges);
    }
    state.counters["moved_most_1000_B/rec"] = most / THOUSAND;
    state.counters["merges_most_1000"] = most_merges;
    // The sectors each record saved (the save journal carries 4 KiB and 4 bytes for each).
    double most_sectors = 0;
    for (const Thousand& t : thousands) most_sectors = std::max(most_sectors, t.saved_sectors);
    state.counters["sectors_first_1000/rec"] = thousands.front().saved_sectors / THOUSAND;
    state.counters["sectors_last_1000/rec"] = thousands.back().saved_sectors / THOUSAND;
    state.counters["sectors_most_1000/rec"] = most_sectors / THOUSAND;
    state.counters["line_us/rec"] = line;
    state.counters["stored"] = stored;
    state.counters["not_stored"] = n - stored;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PluUpload)
    ->ArgsProduct({{20000, 60000}, {RANDOM, ASCENDING, DESCENDING}})
    ->ArgNames({"codes", "order"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// New codes sent into a file of 60,000 PLUs that already holds all it can: each is refused.
void BM_PluUploadIntoFullFile(benchmark::State& state) {
  const u32 n = plus(60000);
  Shop shop(n);
  if (!shop.Ready()) {
    state.SkipWithError("the PLU file does not fit");
    return;
  }
  for (u32 code : codes_in(ASCENDING, n)) {
    upload_record(code);
    ProcessRecord();
  }
  if (CheckPluIndex(2) != n - 1) {
    state.SkipWithError("the file was not filled");
    return;
  }
  u32 code = FIRST_CODE + 7 * n;
  for (auto _ : state) {
    upload_record(code++);
    ProcessRecord();
  }
  if (CheckPluIndex(2) != n - 1) state.SkipWithError("a full file took a new code");
  state.counters["stored"] = CheckPluIndex(2);
}
BENCHMARK(BM_PluUploadIntoFullFile)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// A file of state.range(0) PLUs, all created by code in one sorted pass.
void fill(u32 n) {
  for (u32 code : codes_in(ASCENDING, n)) {
    upload_record(code);
    ProcessRecord();
  }
  UpdatePluIndex(PLU_CALLER_PC, 0, 100);
}

void press(u16 code, const std::string& typed) {
  ClearEntry();
  for (char c : typed) CheckEntry(static_cast<u8>(c));
  KeyCode.set(code);
  ProcessKey();
}

// The sale of a PLU by its code: the code typed and the PLU key; the sale is paid every 100
// items. Each item must land in the sale and each payment must end it, or the figure would
// time a refused key.
void BM_PluSaleByCode(benchmark::State& state) {
  const u32 n = plus(static_cast<u32>(state.range(0)));
  Shop shop(n);
  if (!shop.Ready()) {
    state.SkipWithError("the PLU file does not fit");
    return;
  }
  fill(n);
  std::mt19937 pick(55);
  u32 items = 0, paid = 0;
  for (auto _ : state) {
    const u32 code = FIRST_CODE + 7 * (pick() % (n - 1));  // a file holds count - 1 codes
    const int before = TBufCount();
    press(10000, std::to_string(code));
    if (ErrorNumber.get() != 0 || WM_TransState.get() == 0 || TBufCount() == before) {
      state.SkipWithError("a PLU was not sold");
      break;
    }
    if (++items % 100 == 0) {
      state.PauseTiming();
      press(701, "");
      EmptySpooler();
      if (ErrorNumber.get() != 0 || WM_TransState.get() != 0) {
        state.SkipWithError("the payment was refused");
        break;
      }
      ++paid;
      state.ResumeTiming();
    }
  }
  state.counters["items"] = items;
  state.counters["sales_paid"] = paid;
}
BENCHMARK(BM_PluSaleByCode)->Arg(100)->Arg(60000)->ArgName("plus")->Unit(benchmark::kMicrosecond);

// Every PLU of a file of 60,000 sold once; state.range(0) 0 runs the X of the PLU section,
// 1 the Z, followed by the save of what the Z cleared.
void BM_PluReport(benchmark::State& state) {
  const u32 n = plus(60000);
  const bool z = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    Shop shop(n);
    if (!shop.Ready()) {
      state.SkipWithError("the PLU file does not fit");
      break;
    }
    fill(n);
    for (u32 p = 1; p <= n; ++p) {
      WM_PluNo.set(p);
      WM_SaleRegs.fill(0);
      WM_SaleRegs.set(TOT_COUNTER, ONE);
      WM_SaleRegs.set(TOT_QUANTITY, ONE);
      WM_SaleRegs.set(TOT_AMOUNT, HUNDRED);
      AddPluTotal();
    }
    POS_RamSave();  // what the sales changed
    LockPosition.set(z ? LOCK_Z : LOCK_X);
    WM_EntryLen.set(1);
    WM_EntryNumber.set(4);
    ErrorNumber.set(0);
    EmptySpooler();
    const std::vector<u8> before(MemPtr, MemPtr + DATA_MEM_SIZE);
    state.ResumeTiming();
    GetSysReport(0);  // ends with the save of what it changed
    state.PauseTiming();
    state.counters["error"] = PendingError(ErrorNumber.get());
    if (PendingError(ErrorNumber.get()) != 0) {
      state.SkipWithError("the report was refused");
      break;
    }
    if (z) {
      u32 sectors = 0;
      for (u32 s = 0; s < SECTOR_COUNT; ++s)
        sectors +=
            std::memcmp(MemPtr + s * SECTOR_SIZE, before.data() + s * SECTOR_SIZE, SECTOR_SIZE) != 0
                ? 1
                : 0;
      state.counters["save_sectors"] = sectors;
      if (sectors == 0) {
        state.SkipWithError("the Z cleared nothing");
        break;
      }
      // The save journal: header, each sector with its number, the CRC.
      state.counters["save_journal_bytes"] = 16.0 + sectors * (4.0 + SECTOR_SIZE) + 4.0;
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PluReport)->Arg(0)->Arg(1)->ArgName("z")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
