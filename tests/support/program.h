// Runs a real program of the build (jpos, boardsim, ...) under a temporary root.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

// The path of iproute2's tool "ip".
extern const char* const IP_TOOL;
// The path of a program in the build's bin folder.
std::string ProgramPath(const std::string& name);

class Program {
 public:
  // Starts `name` from the build's bin folder (or, given as an absolute path, that program)
  // with JPOS_ROOT = root and the given arguments; its standard output and error go to
  // <root>/<its file name>.log. With `own_group` it leads a process group of its own, as a
  // command started from a terminal does, which SignalGroup reaches whole. With `netns` it
  // runs in that network namespace (`ip netns exec`, which keeps the process: signals reach
  // the program itself).
  Program(const TempRoot& root, const std::string& name, std::vector<std::string> args = {},
          bool own_group = false, const std::string& netns = "");
  ~Program();  // kills the program when it still runs
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  // Waits up to `timeout_ms` for the program to end; its exit status, or -1 when it still
  // runs (or -(128 + signal) when a signal ended it).
  int Wait(int timeout_ms);
  // Sends a signal; to the program's whole process group (what Ctrl-C in a terminal does).
  void Signal(int sig);
  void SignalGroup(int sig);
  // The output of the programs of this name under the root so far (runs before this one
  // included: they share the log file).
  std::string Log() const;
  // What this run has written so far.
  std::string Output() const;
  // Waits (bounded) until this run has written its start-up line "POS Application OK": from
  // then on it has its stop handlers and stops on SIGTERM with its own exit code.
  bool WaitStarted(int timeout_ms = 90000) const;

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool ended_ = false;
  bool own_group_ = false;
  std::string log_;
  std::size_t log_start_ = 0;  // the log's size when this run started
};

// Runs a tool of the host (an oracle such as zbarimg or xmllint) with the argument vector
// `argv` (argv[0] the tool's path; no shell) and returns its standard output; its error
// output is discarded. `status` receives its exit status (-1 when it did not run or a
// signal ended it).
std::string RunTool(const std::vector<std::string>& argv, int& status);
// python3-stdnum's verdict on an EAN code (its digits with the check digit).
bool EanValid(const std::string& code);
// What Python prints for the expression `expr`, the names of its decimal module imported
// (Decimal, ROUND_HALF_UP, ...): the oracle of amounts and taxes. The decimal point is
// written as `point` (',' for the register's decimal comma); empty when Python gave no
// answer.
std::string PythonValue(const std::string& expr, char point = '.');

// The CPU time in clock ticks (user and system) and the voluntary context switches (the
// times it went to sleep) of each thread of process `pid`, by the thread's name (the main
// thread has the program's name).
struct ThreadUse {
  long ticks = 0;
  long switches = 0;
  long long cpu_ns = 0;  // the time on a CPU in nanoseconds (schedstat), 0 when unknown
};
std::map<std::string, ThreadUse> ThreadsOf(pid_t pid);

// Polls `done` every 10 ms until it holds or `timeout_ms` passes; true when it held.
template <class F>
bool WaitFor(F done, int timeout_ms);

#include <chrono>
#include <thread>
template <class F>
bool WaitFor(F done, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}
