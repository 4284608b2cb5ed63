// Test support: the real programs started under a temporary root.
#include "tests/support/program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

const char* const IP_TOOL = "/sbin/ip";

std::string ProgramPath(const std::string& name) {
  return std::string(JPOS_BIN_DIR) + "/" + name;
}

std::string RunTool(const std::vector<std::string>& argv, int& status) {
  status = -1;
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  int out[2];
  if (argv.empty() || ::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    ::execv(argp[0], argp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int wstatus = 0;
  if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
    status = WEXITSTATUS(wstatus);
  return text;
}

bool EanValid(const std::string& code) {
  int status = 0;
  const std::string out =
      RunTool({"/usr/bin/python3", "-c",
               "import sys\nfrom stdnum import ean\nprint(ean.is_valid(sys.argv[1]))", code},
              status);
  return status == 0 && out.find("True") != std::string::npos;
}

std::string PythonValue(const std::string& expr, char point) {
  int status = 0;
  std::string out =
      RunTool({"/usr/bin/python3", "-c", "from decimal import *\nprint(" + expr + ")"}, status);
  if (status != 0) return {};
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  std::replace(out.begin(), out.end(), '.', point);
  return out;
}

Program::Program(const TempRoot& root, const std::string& name, std::vector<std::string> args,
                 bool own_group, const std::string& netns)
    : own_group_(own_group) {
  const bool absolute = !name.empty() && name[0] == '/';
  log_ = (root.path() / (std::filesystem::path(name).filename().string() + ".log")).string();
  std::error_code size_error;
  const auto size = std::filesystem::file_size(log_, size_error);
  log_start_ = size_error ? 0 : static_cast<std::size_t>(size);
  std::string path = absolute ? name : ProgramPath(name);
  std::vector<std::string> argv_s{path};
  if (!netns.empty()) {
    argv_s = {IP_TOOL, "netns", "exec", netns, path};
    path = IP_TOOL;
  }
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string root_env = "JPOS_ROOT=" + root.path().string();
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // A program outlives no test process that dies without its destructors: left running,
    // it would go on opening the device links of its root, whose pseudo-terminal numbers a
    // later test may have been given, and write into that test's lines.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    if (own_group && ::setpgid(0, 0) != 0) ::_exit(127);
    // A program starts with Ctrl-C and a quit as a shell's foreground command gets them,
    // whatever the test program inherited (a test run started in the background ignores
    // both, and a shell cannot trap a signal it was started ignoring).
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
    int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
    ::putenv(root_env.data());
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  // Also here, so that the group exists before the caller may signal it (the child may have
  // run its program already: then it did it itself).
  if (own_group && pid_ > 0) ::setpgid(pid_, pid_);
}

Program::~Program() {
  // A group left behind (its leader ended or not) goes with it: every program started in it.
  if (own_group_ && pid_ > 0) ::kill(-pid_, SIGKILL);
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
}

int Program::Wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  if (!ended_) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      pid_t r = ::waitpid(pid_, &status_, WNOHANG);
      if (r == pid_) {
        ended_ = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return -(128 + WTERMSIG(status_));
  return -1;
}

std::string Program::Output() const {
  const std::string log = Log();
  return log.size() > log_start_ ? log.substr(log_start_) : std::string();
}

bool Program::WaitStarted(int timeout_ms) const {
  return WaitFor([&] { return Output().find("POS Application OK") != std::string::npos; },
                 timeout_ms);
}

void Program::Signal(int sig) {
  if (pid_ > 0 && !ended_) ::kill(pid_, sig);
}

void Program::SignalGroup(int sig) {
  if (pid_ > 0) ::kill(-pid_, sig);
}

std::string Program::Log() const {
  std::ifstream in(log_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, ThreadUse> ThreadsOf(pid_t pid) {
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  std::map<std::string, ThreadUse> use;
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string name = read(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    // Fields 14 and 15 of stat, counted after the name in parentheses.
    const std::string stat = read(task.path() / "stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    ThreadUse u;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i == 14 || i == 15) u.ticks += std::stol(field);
    std::istringstream status(read(task.path() / "status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        u.switches = std::stol(line.substr(line.find(':') + 1));
    std::istringstream(read(task.path() / "schedstat")) >> u.cpu_ns;
    use[name] = u;
  }
  return use;
}
