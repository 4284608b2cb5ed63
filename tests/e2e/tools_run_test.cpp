// tools/run's way of running the register without a desktop (tools/terminal.sh,
// terminal_run): the settings of its first start, the simulators it starts in the background
// and how Ctrl-C ends them.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/lib/board_client.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/program.h"

namespace {

constexpr int WAIT_MS = 60000;

// A file of /proc (whose size reads as 0) whole.
std::string ProcText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The programs of process group `group` by their names, with their ignored signals (the
// SigIgn mask of /proc/<pid>/status).
std::map<std::string, unsigned long long> IgnoredSignals(pid_t group) {
  std::map<std::string, unsigned long long> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ProcText(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0, pgrp = 0;
    rest >> state >> parent >> pgrp;
    if (pgrp != group) continue;
    const std::string name = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
    std::istringstream status(ProcText(entry.path() / "status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigIgn:", 0) == 0) found[name] = std::strtoull(line.c_str() + 7, nullptr, 16);
  }
  return found;
}

// Ctrl-C (SIGINT to the script's process group) reaches the register, which prints and
// saves, while the simulators started in the background keep the ignore of SIGINT their
// start gave them; the script then ends them once the register has ended. A receipt just
// paid is printed whole and the register never loses its board.
TEST(ToolsRun, CtrlCEndsTheSimulatorsAfterTheRegister) {
  TempRoot root;
  const std::string script = std::string("unset DISPLAY WAYLAND_DISPLAY; BIN='") + JPOS_BIN_DIR +
                             "' && . '" + JPOS_SOURCE_DIR +
                             "/tools/terminal.sh' && terminal_prepare \"$JPOS_ROOT\" && "
                             "terminal_run";
  Program run(root, "/bin/sh", {"-c", script}, true);
  ASSERT_TRUE(WaitFor(
      [&] { return run.Log().find("tools: the register runs") != std::string::npos; }, WAIT_MS))
      << run.Log();
  ASSERT_TRUE(WaitFor([] { return !PcAnswer(PcPeerControl("command V")).empty(); }, WAIT_MS))
      << run.Log();

  const auto ignored = IgnoredSignals(run.pid());
  for (const char* sim : {"boardsim", "pcpeer", "zvtsim", "serialprinter"}) {
    std::string names;
    for (const auto& [name, mask] : ignored) names += name + " ";
    ASSERT_EQ(ignored.count(sim), 1u) << sim << " is not in the script's group: " << names;
    EXPECT_NE(ignored.at(sim) & (1ull << (SIGINT - 1)), 0u) << sim << " takes Ctrl-C itself";
  }
  ASSERT_EQ(ignored.count("jpos"), 1u);
  EXPECT_EQ(ignored.at("jpos") & (1ull << (SIGINT - 1)), 0u) << "the register ignores Ctrl-C";

  const auto answer = PcAnswer(PcPeerControl("keys 49 50 53 48 5001 701"));
  ASSERT_EQ(answer, (std::vector<std::uint8_t>{0x06, 0x00})) << run.Log();
  // The set-up linked drawer 1 to tender 1: the drawer report (7) in lock X shows the cash,
  // once the drawer the payment opened is shut (the register refuses with error 18 until it
  // has seen it shut).
  ASSERT_TRUE(WaitFor([] { return PcAnswer(PcPeerControl("keys 251")).size() == 2; }, WAIT_MS));
  ASSERT_EQ(BoardControl("drawer 1 closed"), "ok");
  EXPECT_TRUE(WaitFor(
      [] {
        return PcAnswer(PcPeerControl("keys 55 14")) == std::vector<std::uint8_t>{0x06, 0x00};
      },
      WAIT_MS))
      << run.Log();
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto lines = PrintedLines(root);
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
          if (lines[i].find("Drawer 1") != std::string::npos &&
              lines[i + 1].find("Amount") != std::string::npos &&
              lines[i + 1].find("12,50") != std::string::npos)
            return true;
        return false;
      },
      WAIT_MS))
      << "no drawer totals";
  run.SignalGroup(SIGINT);
  EXPECT_EQ(run.Wait(WAIT_MS), 130) << run.Log();
  EXPECT_TRUE(WaitFor([&] { return ::kill(-run.pid(), 0) != 0 && errno == ESRCH; }, WAIT_MS))
      << "a program of tools/run outlived it";
  EXPECT_EQ(run.Log().find("Controller lost"), std::string::npos) << run.Log();
  bool total = false;
  for (const std::string& line : PrintedLines(root))
    total = total || line.find("Tender 1") != std::string::npos;
  EXPECT_TRUE(total) << "the receipt was cut before its tender line";
}

}  // namespace
