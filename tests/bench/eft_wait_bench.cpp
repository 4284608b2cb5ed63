// A payment on a card terminal that never answers: the real register program with the board
// simulator and a PC on its USB device port (sim/pcpeer, whose remote keyboard keys the sale),
// the card terminal of type 51 on serial port 2 with nothing behind its line. The card
// tender's key waits for the terminal's ACK (three sends, a second each, and the pauses
// between them) and ends with error 51. Reported: the share of one core the register's main
// thread used during that wait, its wake-ups per second (voluntary context switches), and
// the length of the wait.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>

#include "app/core/params.h"
#include "app/engine/error.h"
#include "sim/lib/pty.h"
#include "tests/support/fixtures.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned DEPT_1 = 5001, CARD = 702;
// The factory tender file in the data memory: 39-byte records at 20902, the status at 18;
// 0x41 makes tender 2 a terminal tender.
constexpr u32 TENDER_2_STATUS = 20902 + 39 + 18;
constexpr unsigned char CARD_STATUS = 0x41;
constexpr u8 TYPE_51 = 51, PORT_2 = 2;

void SilentTerminalWait(benchmark::State& state) {
  for (auto _ : state) {
    TempRoot root;
    SimPty line = OpenSimPty("/dev/ttyS1");
    PcRegister r(root, "/dev/ttyGS0");
    r.SellingSettings();
    r.SetParam(P_EFT_TYPE, TYPE_51);
    r.SetParam(P_EFT_PORT, PORT_2);
    PatchFile(root.sd() / "jpos.d00", TENDER_2_STATUS, {CARD_STATUS, 0});
    if (!r.Start() || r.Keys({'1', '0', '0', DEPT_1}) != 0) {
      state.SkipWithError("the register did not start or sell");
      break;
    }
    const auto before = ThreadsOf(r.Pid());
    const auto t0 = Clock::now();
    const int error = r.Keys({CARD});
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    auto after = ThreadsOf(r.Pid());
    if (error != ERR_EFT_COMM) {
      state.SkipWithError("the payment did not end with error 51");
      break;
    }
    const ThreadUse& was = before.at("jpos");
    const ThreadUse& is = after["jpos"];
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    state.counters["main_cpu_%"] =
        100.0 * static_cast<double>(is.ticks - was.ticks) / tick / elapsed;
    state.counters["main_wakeups/s"] = static_cast<double>(is.switches - was.switches) / elapsed;
    state.counters["wait_s"] = elapsed;
    r.Stop();
    CloseSimPty(line);
  }
}
BENCHMARK(SilentTerminalWait)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
