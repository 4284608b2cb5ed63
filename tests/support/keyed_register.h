// Test support: the real register on the simulated terminal, with keys typed on its serial
// keyboard and its receipt and journal on the board simulator's printer.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/memory.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/program.h"

class KeyedRegister : public ::testing::Test {
 protected:
  using Lines = std::vector<std::string>;
  static constexpr int TIMEOUT_MS = 90000;

  // Memory files from a cold start on the factory settings that `settings` changes (in
  // jpos.jap, before the cold start), the receipt and the journal on the board's printer, the
  // serial keyboard with the keys of `codes`; then `before_start` may patch the files, and the
  // board (started with `board_args`) and `program` run until the power-up ticket is printed.
  void Start(const std::function<void()>& settings, const std::vector<u16>& codes,
             const std::function<void()>& before_start = {}, const std::string& program = "jpos",
             const std::vector<std::string>& board_args = {});
  // Starts the register program again (after it ended) on the same files and board, until
  // its power-up ticket is printed once more.
  void Restart(const std::string& program = "jpos");
  void TearDown() override;
  // Waits for a line with `text`; then the lines of the sale's ticket from its header on.
  Lines PrintedUpTo(std::string_view text);
  // The lines printed since the last power-up ticket, once one of them holds `text`.
  Lines PrintedSinceStart(std::string_view text);
  // Waits until the register program has said `line` (a whole line of its output) at least
  // `times` times in its output.
  bool Said(const std::string& line, int times = 1);
  // The data memory file and the AM file of the root.
  std::filesystem::path DataFile() const;
  std::filesystem::path AppFile() const;

  TempRoot root_;
  std::unique_ptr<SerialKeys> keys_;
  std::unique_ptr<Program> board_, jpos_;
  std::size_t start_ = 0;  // printed lines up to the end of the last power-up ticket
};

// Starts the register program on the memory files and the board of `root` into `jpos` until
// its power-up ticket is printed; false, with the failure reported to the running test, when
// it does not come or the register found no printer.
// `printed` (may be null) receives the count of printed lines up to the end of that ticket.
bool StartRegister(const TempRoot& root, std::unique_ptr<Program>& jpos,
                   std::size_t* printed = nullptr, const std::string& program = "jpos");

// The lines that hold one of the texts, each as the text it holds, in printed order.
std::vector<std::string> Only(const std::vector<std::string>& lines,
                              const std::vector<std::string>& texts);
