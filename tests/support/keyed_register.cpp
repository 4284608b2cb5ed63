// Test support: the real register with keys on its serial keyboard (see keyed_register.h).
#include "tests/support/keyed_register.h"

#include <signal.h>

#include <algorithm>

#include "app/core/params.h"
#include "sim/lib/board_client.h"

void KeyedRegister::Start(const std::function<void()>& settings, const std::vector<u16>& codes,
                          const std::function<void()>& before_start, const std::string& program,
                          const std::vector<std::string>& board_args) {
  WriteFactoryFiles(root_);
  std::filesystem::remove(DataFile());
  SetFileParam(root_, P_RECEIPT_TYPE, 1);
  SetFileParam(root_, P_JOURNAL_TYPE, 1);
  if (settings) settings();
  {
    Program cold(root_, "jpos");
    ASSERT_EQ(cold.Wait(TIMEOUT_MS), 0) << cold.Log();
  }
  keys_ = std::make_unique<SerialKeys>(root_, codes);
  if (before_start) before_start();
  board_ = std::make_unique<Program>(root_, "boardsim", board_args);
  ASSERT_TRUE(BoardReady(TIMEOUT_MS)) << board_->Log();
  Restart(program);
}

void KeyedRegister::Restart(const std::string& program) {
  // The controller's start-up asks the board for its printer once, with a short wait; on a
  // loaded machine the answer can come too late, and the register then runs without a
  // printer. Such a start is not what these tests are about: it is ended and the register
  // started again (at most three times).
  const std::size_t printed_before = PrintedLines(root_).size();
  for (int attempt = 1;; ++attempt) {
    std::error_code no_log;  // the log of an earlier run of the program is passed over
    const std::uintmax_t size =
        std::filesystem::file_size(root_.path() / (program + ".log"), no_log);
    const std::size_t before = no_log ? 0 : static_cast<std::size_t>(size);
    jpos_ = std::make_unique<Program>(root_, program);
    auto log = [&] { return jpos_->Log().substr(std::min(before, jpos_->Log().size())); };
    ASSERT_TRUE(
        WaitFor([&] { return log().find("POS Application OK") != std::string::npos; }, TIMEOUT_MS))
        << log();
    if (log().find("Found Printer Type") != std::string::npos) break;
    ASSERT_LT(attempt, 3) << "the register found no printer:\n" << log();
    jpos_->Signal(SIGTERM);
    ASSERT_EQ(jpos_->Wait(TIMEOUT_MS), 0) << log();
  }
  // The power-up line, and the ticket information that ends its ticket ("#" and the receipt
  // number, with the clerk and salesperson).
  ASSERT_TRUE(WaitFor(
      [&] {
        const Lines all = PrintedLines(root_);
        const auto up = std::find_if(
            all.begin() + static_cast<long>(std::min(printed_before, all.size())), all.end(),
            [](const std::string& l) { return l.find("Powered Up") != std::string::npos; });
        return std::any_of(up, all.end(),
                           [](const std::string& l) { return l.find("#0") != std::string::npos; });
      },
      TIMEOUT_MS))
      << jpos_->Log();
  start_ = PrintedLines(root_).size();
}

void KeyedRegister::TearDown() {
  if (jpos_) {
    jpos_->Signal(SIGTERM);
    EXPECT_EQ(jpos_->Wait(TIMEOUT_MS), 0) << jpos_->Log();
  }
}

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

std::vector<std::string> Only(const std::vector<std::string>& lines,
                              const std::vector<std::string>& texts) {
  std::vector<std::string> found;
  for (const std::string& l : lines)
    for (const std::string& t : texts)
      if (l.find(t) != std::string::npos) found.push_back(t);
  return found;
}

std::vector<unsigned char> LittleEndian(u32 value, int size) {
  std::vector<unsigned char> v;
  for (int i = 0; i < size; ++i) v.push_back(static_cast<unsigned char>(value >> (8 * i)));
  return v;
}
