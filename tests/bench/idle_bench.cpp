// The idle register: the real register program with the board simulator, left alone for a
// measuring time (JPOS_IDLE_SECONDS, 10 by default). Reported per thread of the register
// (the main loop and the controller thread "jct"): its share of one core and its wake-ups
// per second (voluntary context switches), the share from the scheduler's nanoseconds where
// the kernel keeps them; then the wait from a key on a serial keyboard to
// the key click it sounds on the board (the main loop's wait, the controller thread's wait
// and one exchange with the board), the longest and the mean of 20 keys.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/core/am.h"
#include "app/core/am_net.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/board_client.h"
#include "sim/lib/pty.h"
#include "tests/support/fixtures.h"
#include "tests/support/netlan.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using Clock = std::chrono::steady_clock;

// The register's two threads (the main loop "jpos" and the controller thread "jct") left
// alone for `seconds`: each one's share of a core and its wake-ups a second, as counters.
void MeasureIdle(benchmark::State& state, pid_t pid, int seconds) {
  auto before = ThreadsOf(pid);
  auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  auto after = ThreadsOf(pid);
  double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (const auto& [name, use] : after) {
    if (name != "jpos" && name != "jct") continue;
    const ThreadUse& was = before[name];
    std::string who = name == "jpos" ? "main" : "jct";
    state.counters[who + "_cpu_%"] =
        use.cpu_ns > 0 ? 1e-7 * static_cast<double>(use.cpu_ns - was.cpu_ns) / elapsed
                       : 100.0 * static_cast<double>(use.ticks - was.ticks) / tick / elapsed;
    state.counters[who + "_wakeups/s"] = static_cast<double>(use.switches - was.switches) / elapsed;
  }
}

void IdleRegister(benchmark::State& state) {
  const char* env = std::getenv("JPOS_IDLE_SECONDS");
  const int seconds = env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 10;
  for (auto _ : state) {
    TempRoot root;
    SimPty keyboard = OpenSimPty("/dev/ttyS0");
    Program board(root, "boardsim");
    if (!BoardReady(90000)) {
      state.SkipWithError("no board simulator");
      break;
    }
    {
      Program cold(root, "jpos");
      cold.Wait(60000);
    }
    // A serial keyboard on port 1 and the key click on.
    std::vector<unsigned char> am = ReadFileBytes(root.sd() / "jpos.jap");
    PatchFile(root.sd() / "jpos.jap", AM_SysParam.offset + P_SERIAL_KEYBOARD - 1, {11});
    PatchFile(root.sd() / "jpos.jap", OptionAmByte(OPT_KEY_TONE),
              {static_cast<unsigned char>(am[OptionAmByte(OPT_KEY_TONE)] | 1)});
    Program jpos(root, "jpos");
    // The start-up is over once the register takes keys: it sets up the keyboard's line
    // late in its start and throws away what came before, so a key is typed again each
    // time it made no click, until one does (the click is a buzzer command the board
    // counts).
    const unsigned char key = '1';
    bool ready = false;
    for (auto started = Clock::now(); !ready && Clock::now() - started < std::chrono::minutes(2);) {
      if (jpos.Wait(0) != -1) break;  // ended
      const std::string buzzes = BoardState()["buzzes"];
      if (::write(keyboard.master, &key, 1) != 1) break;
      ready = WaitFor([&] { return BoardState()["buzzes"] != buzzes; }, 2000);
    }
    if (!ready) {
      state.SkipWithError("the register took no key from its keyboard");
      CloseSimPty(keyboard);
      return;
    }

    MeasureIdle(state, jpos.pid(), seconds);

    // Keys: each waited for until its click.
    double longest = 0, total = 0;
    constexpr int kKeys = 20;
    for (int k = 0; k < kKeys; ++k) {
      std::string buzzes = BoardState()["buzzes"];
      auto sent = Clock::now();
      if (::write(keyboard.master, &key, 1) != 1) break;
      // Bounded for a register that stopped clicking, far beyond any wait of a loaded
      // machine.
      while (BoardState()["buzzes"] == buzzes && Clock::now() - sent < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (BoardState()["buzzes"] == buzzes) {
        state.SkipWithError("a key made no click");
        CloseSimPty(keyboard);
        return;
      }
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
      longest = std::max(longest, ms);
      total += ms;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    state.counters["key_click_max_ms"] = longest;
    state.counters["key_click_mean_ms"] = total / kKeys;
    jpos.Signal(SIGTERM);
    jpos.Wait(10000);
    CloseSimPty(keyboard);
  }
}
BENCHMARK(IdleRegister)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The idle register on a LAN of its own (tools/netns): its Ethernet up with the register
// network's two sockets, the record service's socket and the web page's listener in the main
// loop's wait, and a PC on its USB device port. The same figures as above, over the same time.
// With drivers (IdleRegisterWithDrivers) also a payment terminal on port 2, a handheld
// system on port 3 and a scale on port 4, their lines open with nobody talking on them, and
// the FTP store's upload of report 1 set.
void IdleOnLan(benchmark::State& state, bool drivers) {
  const char* env = std::getenv("JPOS_IDLE_SECONDS");
  const int seconds = env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 10;
  for (auto _ : state) {
    NetLan lan(1);
    if (!lan.ok()) {
      state.SkipWithError(lan.reason().c_str());
      break;
    }
    TempRoot root;
    std::vector<SimPty> lines;
    PcRegister r(root, "/dev/ttyGS0");
    r.SellingSettings();
    r.SetParam(P_REGISTER, 1);
    r.PatchAm(AM_NetAddresses.offset, {10, 77, 0, 10, 255, 255, 255, 0, 10, 77, 0, 1});
    if (drivers) {
      for (const char* device : {"/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"})
        lines.push_back(OpenSimPty(device));
      r.SetParam(P_EFT_TYPE, 81);
      r.SetParam(P_EFT_PORT, 2);
      r.SetParam(P_HANDHELD_TYPE, 2);
      r.SetParam(P_HANDHELD_PORT, 3);
      r.SetParam(P_SCALE_TYPE, 1);
      r.SetParam(P_SCALE_PORT, 4);
      r.SetParam(P_FISCAL_TYPE, 1);
      r.SetParam(P_FTP_REPORT1, 1);
    }
    r.SetNetns(lan.Register(1));
    if (!r.Start()) {
      state.SkipWithError("the register did not start");
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the start-up is over
    MeasureIdle(state, r.Pid(), seconds);
    // Still serving: a key from the PC is taken.
    if (r.Keys({'1', '0', '0', 5001}) != 0) state.SkipWithError("the register did not sell");
    r.Stop();
    for (SimPty& line : lines) CloseSimPty(line);
  }
}
void IdleRegisterOnLan(benchmark::State& state) {
  IdleOnLan(state, false);
}
void IdleRegisterWithDrivers(benchmark::State& state) {
  IdleOnLan(state, true);
}
BENCHMARK(IdleRegisterOnLan)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(IdleRegisterWithDrivers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
