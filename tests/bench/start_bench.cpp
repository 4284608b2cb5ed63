// The second start of the register: the real register program with the board simulator,
// its memory files made by a cold start, the journal on the board's printer. Figures: the
// milliseconds from starting the program to its power-up line on the printer (the mean and
// the longest of 10 starts), against the milliseconds `cat` takes to read the 8 MiB data
// file into /dev/null (the mean of 10), and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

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

// `cat path > /dev/null`, waited for.
void cat_to_null(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char cat[] = "cat";
  std::string file = path;
  char* argv[] = {cat, file.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&actions);
}

void BM_SecondStart(benchmark::State& state) {
  constexpr int kStarts = 10;
  for (auto _ : state) {
    TempRoot root;
    Program board(root, "boardsim");
    if (!BoardReady(10000)) {
      state.SkipWithError("no board simulator");
      break;
    }
    {
      Program cold(root, "jpos");
      cold.Wait(60000);
    }
    PatchFile(root.sd() / "jpos.jap", ParamAmByte(P_JOURNAL_TYPE), {1});
    PatchFile(root.sd() / "jpos.jap", ParamAmByte(P_JOURNAL_PORT), {0});
    double total = 0, longest = 0;
    for (int i = 0; i < kStarts; ++i) {
      const int before = powered_up(root);
      const auto t0 = Clock::now();
      Program jpos(root, "jpos");
      while (powered_up(root) == before && ms_since(t0) < 30000)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      const double ms = ms_since(t0);
      total += ms;
      longest = std::max(longest, ms);
      jpos.Signal(SIGTERM);
      jpos.Wait(20000);
    }
    double cat = 0;
    const std::string data = (root.sd() / "jpos.d00").string();
    for (int i = 0; i < kStarts; ++i) {
      const auto t0 = Clock::now();
      cat_to_null(data);
      cat += ms_since(t0);
    }
    state.counters["start_ms"] = total / kStarts;
    state.counters["start_max_ms"] = longest;
    state.counters["cat_d00_ms"] = cat / kStarts;
    state.counters["start/cat"] = total / cat;
  }
}
BENCHMARK(BM_SecondStart)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
