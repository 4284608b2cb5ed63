// The second start of the register: the real register program with the board simulator,
// its memory files made by a cold start, the journal on the board's printer. Figures: the
// milliseconds from starting the program to its power-up line on the printer, against the
// milliseconds `cat` takes to read the 8 MiB data file into /dev/null and `dd bs=8M` to read
// it into fresh memory of its size (a new process's first touch of 8 MiB, as the register's
// own load of the file), each the least, the median and the longest of JPOS_BENCH_STARTS
// runs (30 by default), and the ratios of the least and of the medians. On a machine shared
// with other work the least are the figures that compare: the others hold the waits for a
// CPU.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/params.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

using Clock = std::chrono::steady_clock;

int powered_up(const TempRoot& root) {
  std::ifstream in(root / "/sim/printer.txt");
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.find("Powered Up") != std::string::npos ? 1 : 0;
  return n;
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The program `args` (found on the PATH) with its output to /dev/null, waited for.
void run_to_null(std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&actions);
}

// The runs of each figure: JPOS_BENCH_STARTS, else 30.
int starts() {
  const char* env = std::getenv("JPOS_BENCH_STARTS");
  const long n = env != nullptr ? std::strtol(env, nullptr, 10) : 0;
  return n >= 1 && n <= 1000 ? static_cast<int>(n) : 30;
}

// The least, the median and the longest of `ms` into counters named `name`_min_ms, ...
void put(benchmark::State& state, const std::string& name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  state.counters[name + "_min_ms"] = ms.front();
  state.counters[name + "_median_ms"] = ms[ms.size() / 2];
  state.counters[name + "_max_ms"] = ms.back();
}

void BM_SecondStart(benchmark::State& state) {
  const int runs = starts();
  for (auto _ : state) {
    TempRoot root;
    Program board(root, "boardsim");
    if (!BoardReady(90000)) {
      state.SkipWithError("no board simulator");
      break;
    }
    {
      Program cold(root, "jpos");
      cold.Wait(60000);
    }
    PatchFile(root.sd() / "jpos.jap", ParamAmByte(P_JOURNAL_TYPE), {1});
    PatchFile(root.sd() / "jpos.jap", ParamAmByte(P_JOURNAL_PORT), {0});
    const std::string data = (root.sd() / "jpos.d00").string();
    std::vector<double> start, cat, dd;
    // Taken in turn, so that both meet the same load.
    for (int i = 0; i < runs; ++i) {
      const int before = powered_up(root);
      auto t0 = Clock::now();
      Program jpos(root, "jpos");
      while (powered_up(root) == before && ms_since(t0) < 120000)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (powered_up(root) == before) {
        state.SkipWithError("the register did not power up");
        return;
      }
      start.push_back(ms_since(t0));
      jpos.Signal(SIGTERM);
      jpos.Wait(20000);
      t0 = Clock::now();
      run_to_null({"cat", data});
      cat.push_back(ms_since(t0));
      t0 = Clock::now();
      run_to_null({"dd", "if=" + data, "of=/dev/null", "bs=8M"});
      dd.push_back(ms_since(t0));
    }
    put(state, "start", start);
    put(state, "cat_d00", cat);
    put(state, "dd_d00", dd);
    std::sort(start.begin(), start.end());
    std::sort(cat.begin(), cat.end());
    std::sort(dd.begin(), dd.end());
    state.counters["start/cat_min"] = start.front() / cat.front();
    state.counters["start/cat_median"] = start[start.size() / 2] / cat[cat.size() / 2];
    state.counters["start/dd_min"] = start.front() / dd.front();
    state.counters["start/dd_median"] = start[start.size() / 2] / dd[dd.size() / 2];
  }
}
BENCHMARK(BM_SecondStart)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
