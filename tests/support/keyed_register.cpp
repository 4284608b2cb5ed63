// Test support: the real register with keys on its serial keyboard (see keyed_register.h).
#include "tests/support/keyed_register.h"

#include <signal.h>

#include <algorithm>

#include "app/core/params.h"
#include "sim/lib/board_client.h"

namespace {

// Bounds each wait of a start or stop: generous, as the start of a register that gets a small
// share of a core on an over-subscribed machine takes tens of seconds (see pcpeer.cpp).
constexpr int START_MS = 90000;

}  // namespace

// Works in two stages: a first jpos run makes the memory files from the changed settings and must
// exit with 0, then the keyboard, the board and the chosen program start on those files. Each
// stage needs what the one before it left, so the order matters.
void KeyedRegister::Start(const std::function<void()>& settings, const std::vector<u16>& codes,
                          const std::function<void()>& before_start, const std::string& program,
                          const std::vector<std::string>& board_args) {
  WriteFactoryFiles(root_);
  // The cold start below must not find an old data file; if there is none, remove just returns
  // false.
  std::filesystem::remove(DataFile());
  SetFileParam(root_, P_RECEIPT_TYPE, 1);
  SetFileParam(root_, P_JOURNAL_TYPE, 1);
  if (settings) settings();
  {
    Program cold(root_, "jpos");
    ASSERT_EQ(cold.Wait(START_MS), 0) << cold.Log();
  }
  // SerialKeys patches the files the cold start made, so it has to follow it, and its line must
  // exist before the register runs.
  keys_ = std::make_unique<SerialKeys>(root_, codes);
  if (before_start) before_start();
  board_ = std::make_unique<Program>(root_, "boardsim", board_args);
  ASSERT_TRUE(BoardReady(START_MS)) << board_->Log();
  Restart(program);
}


bool KeyedRegister::Said(const std::string& line, int times) {
  return WaitFor(
      [&] {
        const std::string log = jpos_->Log();
        int n = 0;
        // The newline in the search keeps a longer line that only begins with the text from
        // counting: "loop" is not found in "loops". An unfinished last line does not count either.
        for (std::size_t at = log.find(line + "\n"); at != std::string::npos;
             at = log.find(line + "\n", at + 1))
          ++n;
        return n >= times;
      },
      TIMEOUT_MS);
}

bool StartRegister(const TempRoot& root, std::unique_ptr<Program>& jpos, std::size_t* printed,
                   const std::string& program) {
  // Taken before the program starts, so that an earlier run's power-up ticket is not mistaken for
  // the new one.
  const std::size_t printed_before = PrintedLines(root).size();
  std::error_code no_log;  // the log of an earlier run of the program is passed over
  // The error_code overload does not throw when there is no log yet; the size then counts as 0.
  const std::uintmax_t size = std::filesystem::file_size(root.path() / (program + ".log"), no_log);
  const std::size_t before = no_log ? 0 : static_cast<std::size_t>(size);
  jpos = std::make_unique<Program>(root, program);
  // Gives this run's output only: with 1200 bytes from before and 1500 now, the last 300. The min
  // keeps substr in range should the log be shorter.
  auto log = [&] { return jpos->Log().substr(std::min(before, jpos->Log().size())); };
  if (!WaitFor([&] { return log().find("POS Application OK") != std::string::npos; }, START_MS)) {
    ADD_FAILURE() << "the register did not start:\n" << log();
    return false;
  }
  if (log().find("Found Printer Type") == std::string::npos) {
    ADD_FAILURE() << "the register found no printer:\n" << log();
    return false;
  }
  // The power-up line, and the ticket information that ends its ticket ("#" and the receipt
  // number, with the clerk and salesperson).
  const bool powered_up = WaitFor(
      [&] {
        const std::vector<std::string> all = PrintedLines(root);
        // Without a new power-up line, up is the end of the list, the range searched next is empty
        // and the wait goes on.
        const auto up = std::find_if(
            all.begin() + static_cast<long>(std::min(printed_before, all.size())), all.end(),
            [](const std::string& l) { return l.find("Powered Up") != std::string::npos; });
        return std::any_of(up, all.end(),
                           [](const std::string& l) { return l.find("#0") != std::string::npos; });
      },
      START_MS);
  if (!powered_up) {
    ADD_FAILURE() << "no power-up ticket:\n" << jpos->Log();
    return false;
  }
  if (printed != nullptr) *printed = PrintedLines(root).size();
  return true;
}

void KeyedRegister::Restart(const std::string& program) {
  ASSERT_TRUE(StartRegister(root_, jpos_, &start_, program));
}

void KeyedRegister::TearDown() {
  // jpos_ is null when Start failed before the register was launched.
  if (jpos_) {
    jpos_->Signal(SIGTERM);
    EXPECT_EQ(jpos_->Wait(START_MS), 0) << jpos_->Log();
  }
}

// The wait searches the whole printer file, but the result begins at the first "SHOP NAME" after
// start_ and is empty when there is none.
KeyedRegister::Lines KeyedRegister::PrintedUpTo(std::string_view text) {
  const bool printed = WaitForPrinted(root_, text, TIMEOUT_MS);
  const Lines all = PrintedLines(root_);
  const auto header =
      std::find_if(all.begin() + static_cast<long>(std::min(start_, all.size())), all.end(),
                   [](const std::string& l) { return l.find("SHOP NAME") != std::string::npos; });
  const Lines since(header, all.end());
  std::string shown;
  for (const std::string& l : since) shown += l + "\n";
  EXPECT_TRUE(printed) << "not printed: " << text << "\nprinted:\n" << shown;
  return since;
}

KeyedRegister::Lines KeyedRegister::PrintedSinceStart(std::string_view text) {
  Lines since;
  const bool printed = WaitFor(
      [&] {
        const Lines all = PrintedLines(root_);
        // Refilled at each poll, so after a time-out the failure shows the last state. Unlike in
        // PrintedUpTo, lines before start_ cannot end the wait.
        since.assign(all.begin() + static_cast<long>(std::min(start_, all.size())), all.end());
        return std::any_of(since.begin(), since.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
      },
      TIMEOUT_MS);
  std::string shown;
  for (const std::string& l : since) shown += l + "\n";
  EXPECT_TRUE(printed) << "not printed: " << text << "\nprinted:\n" << shown;
  return since;
}

std::filesystem::path KeyedRegister::DataFile() const {
  return root_ / "/media/mmcblk0p1/jpos.d00";
}

std::filesystem::path KeyedRegister::AppFile() const {
  return root_ / "/media/mmcblk0p1/jpos.jap";
}

// A line holding two of the texts gives both, in the order of texts. Lines "Steak" and "Cash" with
// texts {"Cash", "Steak"} give "Steak", "Cash".
std::vector<std::string> Only(const std::vector<std::string>& lines,
                              const std::vector<std::string>& texts) {
  std::vector<std::string> found;
  for (const std::string& l : lines)
    for (const std::string& t : texts)
      if (l.find(t) != std::string::npos) found.push_back(t);
  return found;
}
