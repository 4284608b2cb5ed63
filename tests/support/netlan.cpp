// Test support: LANs of network namespaces (see netlan.h).
#include "tests/support/netlan.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "app/core/am.h"
#include "app/core/am_net.h"
#include "app/core/lx_pkt.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

// Makes a LAN of network namespaces with the tools/netns script and runs commands, sockets and
// registers inside it. The NetLan constructor checks for root and iproute2, clears leftovers of
// ended test processes, then brings the LAN up; a failure is kept in reason_ instead of thrown, so
// a test must ask ok() first. InNetns moves just the calling thread, which is how NetUdpSocket
// opens a socket in another namespace. StartNetworkRegisters instead hands each register the name
// of its namespace before the start.
const std::string NETNS_TOOL = std::string(JPOS_SOURCE_DIR) + "/tools/netns";
const std::string SHELL = "/bin/sh";
const std::string SS_TOOL = "/bin/ss";
// Keeps the names of one process apart: process 812 makes "jt812x1", then "jt812x2".
std::atomic<int> made{0};

// Removes the LANs of test processes that no longer run (their names begin "jt<pid>x").
void remove_orphans() {
  int status = 0;
  const std::string list = NetLan::Namespaces();
  // "jt812x3-hub" yields the LAN "jt812x3", the process id 812 and the part "hub".
  const std::regex owned("^(jt([0-9]+)x[0-9]+)-(hub|bare|[0-9]+)");
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, owned)) continue;
    const int pid = std::stoi(m[2].str());
    // Signal 0 only asks whether the process exists. ESRCH alone proves it gone; another error,
    // such as EPERM for a foreign process, leaves its LAN standing.
    if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    // A bare namespace is deleted by itself, while "down" takes the name of a whole LAN. A LAN can
    // match once for each of its namespaces, so "down" may be repeated; its status is ignored.
    if (m[3].str() == "bare")
      RunTool({IP_TOOL, "netns", "delete", m[0].str()}, status);
    else
      NetLan::Tool("down " + m[1].str(), status);
  }
}

}  // namespace

bool PeerSkipAllowed() {
  const char* ci = std::getenv("CI");
  // CI=true wins over JPOS_ALLOW_SKIP=1.
  if (ci != nullptr && std::string(ci) == "true") return false;
  const char* allow = std::getenv("JPOS_ALLOW_SKIP");
  return allow != nullptr && std::string(allow) == "1";
}

NetLan::NetLan(int registers, const std::string& base, int raw_register)
    : name_("jt" + std::to_string(::getpid()) + "x" + std::to_string(++made)),
      bare_(registers == 0) {
  if (::geteuid() != 0) {
    reason_ = "network namespaces need root";
    return;
  }
  if (::access(IP_TOOL, X_OK) != 0) {
    reason_ = std::string(IP_TOOL) + " (iproute2) is not installed";
    return;
  }
  remove_orphans();
  int status = 0;
  std::string said;
  if (bare_) {
    // The shell is there for 2>&1, which brings the error text into reason_.
    said = RunTool({SHELL, "-c", std::string(IP_TOOL) + " netns add " + Bare() + " 2>&1"}, status);
  } else {
    NetLan::Tool("down " + name_, status);  // a LAN of a dead process that had this process id
    const std::string raw = raw_register > 0 ? "--raw " + std::to_string(raw_register) + " " : "";
    said = NetLan::Tool("up " + raw + name_ + " " + std::to_string(registers) + " " + base, status);
  }
  ok_ = status == 0;
  if (!ok_) reason_ = "no network namespace can be made here: " + said;
}

NetLan::~NetLan() {
  // This also runs when the constructor gave up or failed halfway, so a failing command is ignored
  // here.
  int status = 0;
  if (bare_)
    RunTool({IP_TOOL, "netns", "delete", Bare()}, status);
  else
    NetLan::Tool("down " + name_, status);
}

std::string NetLan::Tool(const std::string& args, int& status) {
  return RunTool({SHELL, "-c", NETNS_TOOL + " " + args + " 2>&1"}, status);
}

std::string NetLan::Namespaces() {
  int status = 0;
  return RunTool({IP_TOOL, "netns", "list"}, status);
}

std::string NetLan::Exec(const std::string& netns, const std::vector<std::string>& argv,
                         int& status) {
  std::vector<std::string> all{IP_TOOL, "netns", "exec", netns};
  all.insert(all.end(), argv.begin(), argv.end());
  return RunTool(all, status);
}

bool NetLan::Listens(const std::string& netns, const std::string& protocol, int port) {
  int status = 0;
  const std::string flag = protocol == "udp" ? "-lunH" : "-ltnH";
  const std::string out = Exec(netns, {SS_TOOL, flag, "sport = :" + std::to_string(port)}, status);
  // ss can succeed with an empty list, so the port must also appear in the output.
  return status == 0 && out.find(":" + std::to_string(port)) != std::string::npos;
}

InNetns::InNetns(const std::string& netns) {
  // Namespaces belong to threads, hence thread-self; the open descriptor is the way back.
  home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
  ok_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  if (target >= 0) ::close(target);
}

InNetns::~InNetns() {
  if (home_ < 0) return;
  // Switches back only if the constructor did switch; home_ is closed either way.
  if (ok_) ::setns(home_, CLONE_NEWNET);
  ::close(home_);
}

sockaddr_in NetUdpAddress(const char* ip) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(NET_UDP_PORT);
  ::inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

int NetUdpSocket(const std::string& netns, const char* ip) {
  // Must live until the bind is done, as `ip` is an address of that namespace; the socket stays
  // there after the thread returns.
  InNetns in(netns);
  if (!in.ok()) return -1;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in own = NetUdpAddress(ip);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

void LanRegisterSettings(PcRegister& r, const TempRoot& root, int k, int registers) {
  // Base address, netmask and gateway, four bytes each and the same for every k. They fit NetLan's
  // default base; a LAN at another base needs other values.
  static const std::vector<u8> addresses = {10, 77, 0, 10, 255, 255, 255, 0, 10, 77, 0, 1};
  r.SetParam(P_REGISTER, static_cast<u8>(k));
  r.SetParam(P_REGISTER_COUNT, static_cast<u8>(registers));
  r.SetParam(P_NET_PORT, 255);
  r.PatchAm(AM_NetAddresses.offset, addresses);
  SetFileOption(root, OPT_CHECK_LIST_ENTRY);
}

bool StartNetworkRegisters(std::span<TempRoot> roots, int network, const NetLan* lan,
                           std::vector<std::unique_ptr<PcRegister>>& registers,
                           const std::function<void(int k, PcRegister&, TempRoot&)>& prepare) {
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const int k = static_cast<int>(i) + 1;
    TempRoot& root = roots[i];
    ::setenv("JPOS_ROOT", root.path().c_str(), 1);
    auto r = std::make_unique<PcRegister>(root);
    r->SellingSettings();
    LanRegisterSettings(*r, root, k, network);
    // Runs after the standard settings, so a test can override them, and before the start.
    prepare(k, *r, root);
    if (lan != nullptr) r->SetNetns(lan->Register(k));
    if (!r->Start()) {
      ADD_FAILURE() << "register " << k << " did not start\n" << r->Log();
      return false;
    }
    registers.push_back(std::move(r));
  }
  return true;
}
