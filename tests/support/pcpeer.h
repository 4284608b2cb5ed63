// Test support: the register program on the simulated terminal with a PC on its PC link.
//
// The PC is sim/pcpeer on a device under the test's root (/dev/ttyS0, serial port 1, the
// factory PC-link port; /dev/ttyGS0 for the USB device port). Requests go through its
// control socket and return when the register has answered; "keys" types key codes on the
// register's remote keyboard, the way end-to-end tests drive the running register.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/memory.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

class PcRegister {
 public:
  // Makes the memory files with a cold start of jpos and puts the journal on the board's
  // internal printer (P13 type 1, P14 port 0), so that every start prints its power-up line
  // there. Nothing runs afterwards.
  explicit PcRegister(const TempRoot& root, std::string device = PC_PEER_DEVICE);
  ~PcRegister();
  PcRegister(const PcRegister&) = delete;
  PcRegister& operator=(const PcRegister&) = delete;

  // Settings in the memory file jpos.jap before Start: parameter n, or bytes at an AM offset.
  void SetParam(int n, u8 value);
  void PatchAm(u32 offset, const std::vector<u8>& bytes);
  // The register sells without clerks or salespersons to sign on and prints its receipt on
  // the board's printer.
  void SellingSettings();
  // The same with the factory clerks, who sign on with their keys.
  void SellingWithClerks();

  // Starts the board simulator and pcpeer (at the first start), then `program` ("jpos" or a
  // test program of the build); true once it has printed its power-up line.
  bool Start(const std::string& program = "jpos");
  // The register program's network namespace for the next Start (the simulators stay in the
  // test's: their device links work across namespaces); "" is the test's own.
  void SetNetns(const std::string& netns) { netns_ = netns; }
  // The register program's process, -1 before Start.
  pid_t Pid() const;
  // Ends the register with SIGTERM; its exit status.
  int Stop();
  // Sends a signal to the register program (SIGKILL: a power cut), or to the board simulator
  // (SIGSTOP and SIGCONT: a board that pauses).
  void Signal(int sig);
  void SignalBoard(int sig);
  // Waits for the register to end; its exit status, -1 when it still runs.
  int Wait(int timeout_ms);
  // For failure messages: the register's output, pcpeer's, and the last lines of pcpeer's
  // transcript (what went each way on the PC link, when, and which record ended a request).
  std::string Log() const;

  // A request to pcpeer (see sim/pcpeer.cpp); the reply.
  std::string Request(const std::string& request);
  // The register's answer record to a request (empty when none came).
  std::vector<u8> Answer(const std::string& request);
  // Types the key codes on the remote keyboard; the answer's status byte, -1 without one. A
  // PC that is answered "busy" (the register is inside another key's work, which ran
  // nothing of the record) sends the record again: so does this, until another answer comes
  // or a minute has passed. KeysOnce sends it once, for a test of the busy answer itself.
  int Keys(const std::vector<unsigned>& codes);
  int KeysOnce(const std::vector<unsigned>& codes);
  // Types a text (each character the code of its own key), then `key`.
  int Keys(const std::string& typed, unsigned key);
  std::map<std::string, std::string> PeerState();

  // The lines printed on the board's printer so far, and a wait for a line with `text`.
  std::vector<std::string> Printed() const;
  // The lines printed from line `from` on.
  std::vector<std::string> PrintedSince(std::size_t from) const;
  bool WaitPrinted(const std::string& text, int timeout_ms = 90000) const;
  // Runs a report: types `lock`, then `keys`, then `back` (the lock to return to); the status
  // of `keys`. With `lines`, it first waits until the report has ended (its "X-Counter" line
  // and the "=" line under it, and a line with `last` unless empty) and gives there the lines
  // printed from the lock on.
  int RunReport(unsigned lock, const std::vector<unsigned>& keys, unsigned back,
                std::vector<std::string>* lines = nullptr, const std::string& last = "");

 private:
  const TempRoot& root_;
  std::string device_;
  std::string netns_;
  std::unique_ptr<Program> board_, peer_, jpos_;
};

// Whether in `printed`, after the first line that holds `heading`, the first "Amount" line
// ends in `tail` (its trailing blanks dropped).
bool AmountLineAfter(const std::vector<std::string>& printed, const std::string& heading,
                     const std::string& tail);
// The journal's row of '+' that ends every ticket. In `lines`, the count of lines up to the
// `tickets`-th such row after the last line that holds `after` (after the start when `after` is
// empty); 0 while that row is not there.
inline constexpr const char* TICKET_END = "++++++++++";
std::size_t TicketEnd(const std::vector<std::string>& lines, const std::string& after,
                      long tickets = 1);
// How many of `lines` hold `text`; the lines before the first that holds `text` (all of them
// when none does).
std::size_t CountLinesWith(const std::vector<std::string>& lines, const std::string& text);
std::vector<std::string> LinesBefore(const std::vector<std::string>& lines,
                                     const std::string& text);

// A test of one register driven from its PC link: the derived fixture makes `register_` in
// its SetUp; Start runs it, and it is stopped at the end (with a check of its exit status)
// when it was started.
class PcRegisterTest : public ::testing::Test {
 protected:
  using Lines = std::vector<std::string>;
  static constexpr int WAIT_PRINTED_MS = 90000;

  void TearDown() override;
  void Start();
  void Restart();
  int Keys(const std::vector<unsigned>& codes) { return register_->Keys(codes); }
  int Keys(const std::string& typed, unsigned key) { return register_->Keys(typed, key); }
  // The lines printed from line `from` on, and how many lines were printed so far.
  Lines Since(std::size_t from) const { return register_->PrintedSince(from); }
  std::size_t PrintedCount() const { return register_->Printed().size(); }
  // Waits until `count` of the lines printed from line `from` on hold `text`.
  bool WaitPrinted(std::size_t from, const std::string& text, long count = 1) const;
  // Once `tickets` tickets printed from line `from` on have come out to their end (the row of
  // '+' that ends each), the count of lines up to the last of those rows: what comes after
  // belongs to later tickets.
  // The register prints a ticket while it goes on with the next keys, so a mark taken when a
  // check is stored can fall inside the check's own ticket.
  std::size_t Ended(std::size_t from, long tickets = 1) const;
  // The same counted from the last line with `text` printed from line `from` on (the ticket
  // that holds it): the count of lines up to its end row, so that a ticket still printing from
  // before, which ends ahead of it, is passed over. Empty `text`: Ended.
  std::size_t EndedAfter(std::size_t from, const std::string& text, long tickets = 1) const;
  // `n` bytes at `at` of the data memory the register saved, and a wait until they read `want`.
  std::vector<u8> Data(u32 at, u32 n) const;
  bool WaitData(u32 at, const std::vector<u8>& want) const;

  TempRoot root_;
  std::unique_ptr<PcRegister> register_;
  bool started_ = false;
};

// A register that sells on the PC link's remote keyboard (its selling settings set), whose
// saved memory files a test loads into its own memories after stopping it.
class PcSaleRun : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Stops the register, which saves; its memory files become the test process's memories.
  void StopAndLoad();

  TempRoot root_;
  std::unique_ptr<PcRegister> r_;
};
