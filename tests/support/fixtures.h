// Test support shared by every test folder: a temporary platform root with factory
// memories, and a runner for the real programs under such a root.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// Whether `text` holds `part`, and how many times `what` stands in it (overlaps counted).
inline bool TextHas(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
inline int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A fresh temporary folder used as JPOS_ROOT for one test, removed afterwards.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The terminal path `p` (absolute, e.g. "/media/mmcblk0p1/jpos.jap") under this root.
  std::filesystem::path operator/(const std::string& p) const;
  // The SD-card folder under this root (created).
  std::filesystem::path sd() const;

 private:
  std::filesystem::path path_;
  std::string saved_env_;
  bool had_env_ = false;
  std::filesystem::path saved_cwd_;
};

// The local time zone set to UTC for the lifetime of the object (the calendar of the
// register then reads as UTC); the zone before is put back.
class UtcTimeZone {
 public:
  UtcTimeZone();
  ~UtcTimeZone();
  UtcTimeZone(const UtcTimeZone&) = delete;
  UtcTimeZone& operator=(const UtcTimeZone&) = delete;

 private:
  std::string saved_;
  bool had_ = false;
};

// A test with factory memories in a temporary root: AM = DefApp (with the default
// keyboard), TM = DefTxt, WM zeroed, a zeroed data memory allocated, and the three memory
// files written on the SD card of the root, as after a cold start. Nothing is started.
class FactoryMemories : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TempRoot root_;
};

// Writes the memory images of the factory state into a root's SD-card folder without
// touching the test process's memories: jpos.jap (DefApp with the default keyboard),
// jpos.j00 (DefTxt), jpos.d00 (zeros).
void WriteFactoryFiles(const TempRoot& root);

// Makes the memory files that a stopped register saved under `root` (jpos.jap, jpos.d00) the
// test process's settings and data memory.
void LoadSavedMemories(const TempRoot& root);

// Reads a whole file into bytes (empty when missing).
std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& p);
// Reads `n` bytes of a file from `at` (empty when missing or shorter). A wait that polls a few
// bytes of a memory file reads only those, not its megabytes.
std::vector<unsigned char> ReadFileRange(const std::filesystem::path& p, std::size_t at,
                                         std::size_t n);
// The value of `n` bytes of `b` from `at`, least significant first (bytes past its end read 0).
unsigned LeValue(const std::vector<unsigned char>& b, std::size_t at, std::size_t n);
// A whole file as text ("" when missing).
std::string ReadFileText(const std::filesystem::path& p);
// Writes the text as the whole file, making its folders first.
void WriteFileText(const std::filesystem::path& p, const std::string& text);
// Writes bytes at an offset of an existing file.
void PatchFile(const std::filesystem::path& p, std::size_t offset,
               const std::vector<unsigned char>& bytes);
