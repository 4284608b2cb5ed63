// Test support: a LAN of network namespaces for one test, made and removed by tools/netns.
//
// Each NetLan has a name of its own (the test process's id and a count), so that tests run
// side by side; LANs that tests killed before their destructors ran are removed by the next
// NetLan. Where no namespace can be made (not root, no iproute2, no namespaces), ok() is
// false and reason() says why: NETLAN_OR_SKIP fails the test with it (see PEER_OR_SKIP).
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class NetLan {
 public:
  // A LAN of `registers` registers (1-24) at `base` (tools/netns up): the hub "<name>-hub" at
  // .1 of the base's network and register k in "<name>-k" at base + k - 1. With 0 registers
  // only a namespace "<name>-bare" without any Ethernet is made. With `raw_register` k that
  // register's eth0 has no kernel address (tools/netns up --raw k).
  explicit NetLan(int registers, const std::string& base = "10.77.0.10", int raw_register = 0);
  ~NetLan();
  NetLan(const NetLan&) = delete;
  NetLan& operator=(const NetLan&) = delete;

  bool ok() const { return ok_; }
  const std::string& reason() const { return reason_; }
  const std::string& name() const { return name_; }
  // The namespace of register k, of the hub, of the bare namespace.
  std::string Register(int k) const { return name_ + "-" + std::to_string(k); }
  std::string Hub() const { return name_ + "-hub"; }
  std::string Bare() const { return name_ + "-bare"; }

  // Runs a command (argv[0] a path; no shell) in namespace `netns`; its standard output, its
  // exit status in `status`.
  static std::string Exec(const std::string& netns, const std::vector<std::string>& argv,
                          int& status);
  // Runs tools/netns with the arguments `args` (one text, split at blanks); its output and
  // error output, its exit status in `status`.
  static std::string Tool(const std::string& args, int& status);
  // The namespaces that exist now, one a line (`ip netns list`).
  static std::string Namespaces();
  // True when a socket of `netns` listens on `port` ("udp" or "tcp"), as `ss` lists it.
  static bool Listens(const std::string& netns, const std::string& protocol, int port);

 private:
  std::string name_;
  bool ok_ = false;
  bool bare_ = false;
  std::string reason_;
};

// The register network's UDP port at address `ip` (dotted), and a UDP socket of the test
// bound there inside namespace `netns` (-1 when it could not be made), through which a test
// plays a register of the LAN.
sockaddr_in NetUdpAddress(const char* ip);
int NetUdpSocket(const std::string& netns, const char* ip);

class PcRegister;
class TempRoot;
// Register k of a network of `registers` registers on Ethernet in the LAN (P53, P55, P89 255,
// the LAN's base address, netmask and gateway) that keeps guest checks in step (option 92),
// in the memory files of `root` before `r` starts.
void LanRegisterSettings(PcRegister& r, const TempRoot& root, int k, int registers);
// Starts register k = 1, 2 ... of a network of `network` registers in each root of `roots`
// (JPOS_ROOT names it meanwhile) and adds it to `registers`: set up for selling and by
// LanRegisterSettings, then by `prepare(k, r, root)`, started in the namespace of register k
// of `lan` (none: lan null). false, with the register's log as a test failure, when one does
// not start (the registers before it stay in `registers`).
bool StartNetworkRegisters(std::span<TempRoot> roots, int network, const NetLan* lan,
                           std::vector<std::unique_ptr<PcRegister>>& registers,
                           const std::function<void(int k, PcRegister&, TempRoot&)>& prepare);

// A test that needs a real peer (network namespaces, or a program that tools/setup installs:
// scapy, pyftpdlib, chromium ...) fails when `ok` is false, with `reason`; only a developer's
// run with JPOS_ALLOW_SKIP=1 in the environment skips it instead, and never one with CI=true.
bool PeerSkipAllowed();
#define PEER_OR_SKIP(ok, reason) \
  if (ok) {                      \
  } else if (PeerSkipAllowed())  \
    GTEST_SKIP() << (reason);    \
  else                           \
    GTEST_FAIL() << (reason) << " (JPOS_ALLOW_SKIP=1 skips this test)"
#define NETLAN_OR_SKIP(lan) PEER_OR_SKIP((lan).ok(), (lan).reason())

// The calling thread in network namespace `netns` for the lifetime of the object (sockets it
// opens meanwhile stay in that namespace); the namespace before is put back.
class InNetns {
 public:
  explicit InNetns(const std::string& netns);
  ~InNetns();
  InNetns(const InNetns&) = delete;
  InNetns& operator=(const InNetns&) = delete;
  bool ok() const { return ok_; }

 private:
  int home_ = -1;
  bool ok_ = false;
};
