// Test support: the register with a PC on its PC link (see pcpeer.h).
#include "tests/support/pcpeer.h"

#include <signal.h>

#include <algorithm>
#include <fstream>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "sim/lib/board_client.h"
#include "tests/support/saved_tables.h"

namespace {

// Bounds each wait of a start or stop. A cold start costs about a second of CPU under the
// sanitizers, but on a machine many times over-subscribed (the whole suite at once on two
// cores) the register gets a small share of a core and its start takes tens of seconds: the
// bound is only reached when the register is stuck, so it is generous.
constexpr int START_MS = 90000;
constexpr int JOURNAL_TYPE_INTERNAL = 1;
constexpr std::size_t TRANSCRIPT_LINES = 60;

std::filesystem::path jap(const TempRoot& root) {
  return root.sd() / "jpos.jap";
}

// The last `count` lines of a text (the whole text when it has no more, also when it is
// empty or holds one line).
std::string last_lines(const std::string& text, std::size_t count) {
  // With "a\nb\nc\n" and a count of 2, the closing newline is set aside (end 5), the search steps
  // back to the newlines at 3 and 1, and "b\nc\n" is returned.
  std::size_t end = text.size();
  if (end > 0 && text[end - 1] == '\n') --end;
  std::size_t from = end;
  for (std::size_t n = 0; n < count; ++n) {
    // At from 0, from - 1 would wrap round and rfind would search the whole text again, so a
    // newline at the very start ends the search.
    const std::size_t nl = from == 0 ? std::string::npos : text.rfind('\n', from - 1);
    if (nl == std::string::npos) return text;
    from = nl;
  }
  return text.substr(from + 1);
}

}  // namespace

// Counts lines, not occurrences: a line that holds the text twice counts once.
std::size_t CountLinesWith(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
    return l.find(text) != std::string::npos;
  }));
}

std::vector<std::string> LinesBefore(const std::vector<std::string>& lines,
                                     const std::string& text) {
  const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  });
  return {lines.begin(), at};
}

// The root is kept by reference, so it must outlive this object; the fixtures declare it ahead of
// the register for that reason.
PcRegister::PcRegister(const TempRoot& root, std::string device)
    : root_(root), device_(std::move(device)) {
  Program cold(root_, "jpos");
  // The run must have ended before the settings below are patched into its file. A constructor
  // cannot use ASSERT, so a failed cold start is reported and the patching still goes on.
  EXPECT_EQ(cold.Wait(START_MS), 0) << cold.Log();
  SetParam(P_JOURNAL_TYPE, JOURNAL_TYPE_INTERNAL);
  SetParam(P_JOURNAL_PORT, 0);
}

PcRegister::~PcRegister() {
  // After an earlier Stop both calls do nothing new: Program sends no signal to an ended process
  // and returns its stored status.
  if (jpos_) {
    jpos_->Signal(SIGTERM);
    jpos_->Wait(START_MS);
  }
}

void PcRegister::SetParam(int n, u8 value) {
  PatchFile(jap(root_), ParamAmByte(n), {value});
}

void PcRegister::PatchAm(u32 offset, const std::vector<u8>& bytes) {
  PatchFile(jap(root_), offset, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

void PcRegister::SellingSettings() {
  PatchAm(AM_ClerkCount.offset, {0, 0});
  SellingWithClerks();
}

void PcRegister::SellingWithClerks() {
  PatchAm(AM_SalPerCount.offset, {0, 0});
  SetParam(P_RECEIPT_TYPE, 1);
  SetParam(P_RECEIPT_PORT, 0);
}

void PcSaleRun::SetUp() {
  r_ = std::make_unique<PcRegister>(root_);
  r_->SellingSettings();
}

void PcSaleRun::TearDown() {
  r_.reset();
  if (MemPtr != nullptr) DataMemoryFree();
}

void PcSaleRun::StopAndLoad() {
  // The register saves as it stops, so loading has to wait for its end. A failed ASSERT leaves
  // only this function; the test body goes on unless it checks for the failure.
  ASSERT_EQ(r_->Stop(), 0) << r_->Log();
  LoadSavedMemories(root_);
}

bool PcRegister::Start(const std::string& program) {
  // The simulators stay up across restarts of the register; only the first Start launches them,
  // each ready before the register opens its devices.
  if (!board_) {
    board_ = std::make_unique<Program>(root_, "boardsim");
    if (!BoardReady(START_MS)) return false;
  }
  if (!peer_) {
    peer_ =
        std::make_unique<Program>(root_, "pcpeer", std::vector<std::string>{"--device", device_});
    if (!PcPeerReady(START_MS, device_)) return false;
  }
  // The printer's file keeps the lines of earlier starts: with one power-up line there already,
  // only a second one shows that this run is up.
  const std::size_t before = CountLinesWith(Printed(), "Powered Up");
  // The new process is launched before the old Program object is released, so an earlier run must
  // have ended by now.
  jpos_ = std::make_unique<Program>(root_, program, std::vector<std::string>{}, false, netns_);
  return WaitFor([&] { return CountLinesWith(Printed(), "Powered Up") > before; }, START_MS);
}

int PcRegister::Stop() {
  // The object is kept after the end, so Log and Pid still work and a second Stop gives the same
  // status. A run ended by SIGKILL gives -137, one still running at the time limit -1.
  if (!jpos_) return -1;
  jpos_->Signal(SIGTERM);
  return jpos_->Wait(START_MS);
}

pid_t PcRegister::Pid() const {
  return jpos_ ? jpos_->pid() : -1;
}

void PcRegister::Signal(int sig) {
  if (jpos_) jpos_->Signal(sig);
}

void PcRegister::SignalBoard(int sig) {
  if (board_) board_->Signal(sig);
}

int PcRegister::Wait(int timeout_ms) {
  return jpos_ ? jpos_->Wait(timeout_ms) : -1;
}

std::string PcRegister::Log() const {
  std::string log = jpos_ ? jpos_->Log() : std::string();
  if (peer_) {
    log += "\n--- pcpeer ---\n" + peer_->Log();
    log += "\n--- pcpeer transcript (ms: > sent, < received, = reply) ---\n" +
           last_lines(ReadFileText(PcPeerTranscript(device_)), TRANSCRIPT_LINES);
  }
  return log;
}

std::string PcRegister::Request(const std::string& request) {
  return PcPeerControl(request, PC_PEER_TIMEOUT_MS, device_);
}

std::vector<u8> PcRegister::Answer(const std::string& request) {
  return PcAnswer(Request(request));
}

int PcRegister::KeysOnce(const std::vector<unsigned>& codes) {
  std::vector<u8> a = Answer(PcKeysRequest(codes));
  // Only a two-byte record that begins with 0x06 carries a status: {0x06, 0x00} gives 0, while an
  // empty or different record gives -1.
  return a.size() == 2 && a[0] == 0x06 ? a[1] : -1;
}

int PcRegister::Keys(const std::vector<unsigned>& codes) {
  constexpr int BUSY_FOR_MS = 60000;
  int status = ERR_SYSTEM_BUSY;
  // Only the busy answer is repeated; -1 (no usable answer) ends the loop as well. If the minute
  // runs out, the status returned is still busy.
  WaitFor([&] { return (status = KeysOnce(codes)) != ERR_SYSTEM_BUSY; }, BUSY_FOR_MS);
  return status;
}

int PcRegister::Keys(const std::string& typed, unsigned key) {
  // "12" becomes the codes 49 and 50. The text must be plain ASCII, as a negative char would turn
  // into a huge unsigned code.
  std::vector<unsigned> codes(typed.begin(), typed.end());
  codes.push_back(key);
  return Keys(codes);
}

std::map<std::string, std::string> PcRegister::PeerState() {
  return PcPeerState(device_);
}

std::vector<std::string> PcRegister::Printed() const {
  std::vector<std::string> lines;
  // The whole file is read afresh on each call; a file not there yet gives no lines, and a last
  // line still being written is returned as far as it goes.
  std::ifstream in(root_ / "/sim/printer.txt");
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> PcRegister::PrintedSince(std::size_t from) const {
  const std::vector<std::string> all = Printed();
  // A start beyond the end is clamped: from 12 with 10 lines printed gives an empty list.
  return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())),
                                  all.end());
}

bool PcRegister::WaitPrinted(const std::string& text, int timeout_ms) const {
  // Looks at everything printed so far, so a line from an earlier start satisfies it at once.
  return WaitFor([&] { return CountLinesWith(Printed(), text) > 0; }, timeout_ms);
}

int PcRegister::RunReport(unsigned lock, const std::vector<unsigned>& keys, unsigned back,
                          std::vector<std::string>* lines, const std::string& last) {
  // Marked before the lock is typed, so that nothing the report prints can fall ahead of it.
  const std::size_t before = Printed().size();
  EXPECT_EQ(Keys({lock}), 0);
  const int status = Keys(keys);
  if (lines != nullptr) {
    const auto has = [](const std::string& line, const char* text) {
      return line.find(text) != std::string::npos;
    };
    WaitFor(
        [&] {
          const std::vector<std::string> l = PrintedSince(before);
          const auto counter =
              std::find_if(l.begin(), l.end(), [&](const auto& t) { return has(t, "X-Counter"); });
          // Searching from the counter on skips "=" rows higher up in the report; without a
          // counter the range is empty and the wait continues.
          const auto ended =
              std::find_if(counter, l.end(), [&](const auto& t) { return has(t, "====="); });
          return ended != l.end() &&
                 (last.empty() || std::any_of(l.begin(), l.end(), [&](const auto& t) {
                   return has(t, last.c_str());
                 }));
        },
        90000);
    *lines = PrintedSince(before);
    // A ticket still printing when the report was keyed comes out first: the report's lines
    // start after that ticket's end line (the journal's row of '+'), the last before its counter.
    const auto counter = std::find_if(lines->begin(), lines->end(),
                                      [&](const auto& t) { return has(t, "X-Counter"); });
    const auto end_line = std::find_if(std::make_reverse_iterator(counter), lines->rend(),
                                       [&](const auto& t) { return has(t, TICKET_END); });
    if (end_line != lines->rend()) lines->erase(lines->begin(), end_line.base());
  }
  Keys({back});
  return status;
}

bool AmountLineAfter(const std::vector<std::string>& printed, const std::string& heading,
                     const std::string& tail) {
  bool in = false;
  for (const std::string& l : printed) {
    if (l.find(heading) != l.npos) in = true;
    std::string t = l;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    // The first "Amount" line from the heading on decides alone; a later one that would match is
    // not looked at.
    if (in && t.find("Amount") != t.npos)
      return t.size() >= tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0;
  }
  return false;
}

void PcRegisterTest::TearDown() {
  if (started_) {
    EXPECT_EQ(register_->Stop(), 0) << register_->Log();
  }
}

void PcRegisterTest::Start() {
  ASSERT_TRUE(register_->Start()) << register_->Log();
  // Set only once the start has succeeded, so TearDown does not check the exit status of a
  // register that never came up.
  started_ = true;
}

void PcRegisterTest::Restart() {
  ASSERT_EQ(register_->Stop(), 0) << register_->Log();
  started_ = false;
  Start();
}

std::size_t TicketEnd(const std::vector<std::string>& lines, const std::string& after,
                      long tickets) {
  // Walks back to just past the last line with the text: if that is index 2 of 5 lines, i stops at
  // 3, and an end row at index 4 gives 5. A found row never gives 0, which leaves 0 free for "not
  // there".
  std::size_t i = lines.size();
  if (!after.empty()) {
    while (i > 0 && lines[i - 1].find(after) == std::string::npos) --i;
    if (i == 0) return 0;
  } else {
    i = 0;
  }
  for (long ends = 0; i < lines.size(); ++i)
    if (lines[i].find(TICKET_END) != std::string::npos && ++ends == tickets) return i + 1;
  return 0;
}

std::size_t PcRegisterTest::Ended(std::size_t from, long tickets) const {
  return EndedAfter(from, "", tickets);
}

std::size_t PcRegisterTest::EndedAfter(std::size_t from, const std::string& text,
                                       long tickets) const {
  std::size_t end = 0;
  // Each poll searches the lines anew, counted from `from`: with from 40 and an end of 7 the
  // result is 47. On a timeout the test is marked failed and the count of all printed lines is
  // returned.
  EXPECT_TRUE(WaitFor([&] { return (end = TicketEnd(Since(from), text, tickets)) != 0; },
                      WAIT_PRINTED_MS))
      << register_->Log();
  return end != 0 ? from + end : PrintedCount();
}

bool PcRegisterTest::WaitPrinted(std::size_t from, const std::string& text, long count) const {
  return WaitFor(
      [&] { return static_cast<long>(CountLinesWith(Since(from), text)) >= count; },
      WAIT_PRINTED_MS);
}

std::vector<u8> PcRegisterTest::Data(u32 at, u32 n) const {
  // Read from the file on the card, so a change shows only once the register has saved it.
  return SavedBytes(root_.sd() / "jpos.d00", at, n);
}

bool PcRegisterTest::WaitData(u32 at, const std::vector<u8>& want) const {
  return WaitSavedBytes(root_.sd() / "jpos.d00", at, want, WAIT_PRINTED_MS);
}
