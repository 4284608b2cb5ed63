// Test support: the real register on the simulated terminal, typed on through its serial
// keyboard, with what it prints on the board simulator's printer.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/program.h"

using Lines = std::vector<std::string>;

// The register on the simulated terminal: memory files from a cold start on the factory
// settings that `settings` changes (in jpos.jap, before the cold start), the receipt and
// the journal on the board's printer, the serial keyboard with the keys of `codes`; then
// `before_start` may patch the files, and the board and `program` run until the power-up
// ticket is printed. TearDown ends the register and expects exit status 0.
class RegisterRun : public ::testing::Test {
 protected:
  static constexpr int TIMEOUT_MS = 20000;

  void Start(const std::function<void()>& settings, const std::vector<u16>& codes,
             const std::function<void()>& before_start = {}, const std::string& program = "jpos");
  // Starts the register program again (after it ended) on the same files and board, until
  // its power-up ticket is printed once more.
  void Restart(const std::string& program = "jpos");
  void TearDown() override;
  // Waits for a line with `text`; then the lines of the last ticket from its header on.
  Lines PrintedUpTo(std::string_view text);
  // The lines printed since the power-up ticket (waits for one that holds `text` first).
  Lines PrintedSinceStart(std::string_view text);
  std::filesystem::path DataFile() const;
  std::filesystem::path AppFile() const;

  TempRoot root_;
  std::unique_ptr<SerialKeys> keys_;
  std::unique_ptr<Program> board_, jpos_;
  std::size_t start_ = 0;  // printed lines up to the end of the last power-up ticket
};

// The lines that hold one of the texts, in printed order (each as the text it holds).
Lines Only(const Lines& lines, const Lines& texts);
// Little-endian bytes of a value.
std::vector<unsigned char> LeBytes(u32 value, int size);
