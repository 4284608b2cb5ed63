// Test support: temporary roots and factory memories.
#include "tests/support/fixtures.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/defaults.h"
#include "app/core/hw_mlinux.h"
#include "app/core/wm.h"
#include "tests/support/le_bytes.h"

namespace fs = std::filesystem;

// Creates the folder and points JPOS_ROOT at it, keeping the old value and the working directory
// for the destructor. The variable belongs to the whole process, so roots that overlap must end in
// reverse order.
TempRoot::TempRoot() {
  std::string tmpl = (fs::temp_directory_path() / "jposroot.XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs a buffer it may change.
  char* made = ::mkdtemp(tmpl.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
  const char* env = std::getenv("JPOS_ROOT");
  had_env_ = env != nullptr;
  // The value is copied, since the pointer from getenv may not outlive the setenv below.
  if (had_env_) saved_env_ = env;
  ::setenv("JPOS_ROOT", path_.c_str(), 1);
  saved_cwd_ = fs::current_path();
}

TempRoot::~TempRoot() {
  std::error_code ec;
  // The working directory is restored first, since a test may have moved into the folder about to
  // be removed. The error code keeps the destructor from throwing.
  fs::current_path(saved_cwd_, ec);
  if (had_env_)
    ::setenv("JPOS_ROOT", saved_env_.c_str(), 1);
  else
    ::unsetenv("JPOS_ROOT");
  // With JPOS_KEEP_ROOT set to any value the folder stays for inspection.
  if (std::getenv("JPOS_KEEP_ROOT") == nullptr) fs::remove_all(path_, ec);
}

UtcTimeZone::UtcTimeZone() {
  // A zone that was not set is remembered as such, so the destructor unsets TZ instead of leaving
  // it empty.
  if (const char* tz = std::getenv("TZ")) saved_ = tz, had_ = true;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

UtcTimeZone::~UtcTimeZone() {
  if (had_)
    ::setenv("TZ", saved_.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

fs::path TempRoot::operator/(const std::string& p) const {
  // Leading slashes have to go: joining an absolute path would replace path_ and lead out of the
  // root.
  std::string rel = p;
  while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
  return path_ / rel;
}

fs::path TempRoot::sd() const {
  fs::path p = *this / "/media/mmcblk0p1/";
  fs::create_directories(p);
  return p;
}

namespace {

void write_bytes(const fs::path& p, const void* data, std::size_t size) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// DefApp as a start sees it: with the default keyboard in its key table.
void prepare_def_app() {
  // This changes DefApp itself, so it must run before DefApp is copied to AM or written to a file;
  // running it again gives the same bytes.
  std::memcpy(DefApp + AM_KeyCodes.offset, TestKey1.data(), TestKey1.size());
  std::memcpy(DefApp + AM_KeyAttrs.offset, TestKey2.data(), TestKey2.size());
}

}  // namespace

void WriteFactoryFiles(const TempRoot& root) {
  prepare_def_app();
  fs::path sd = root.sd();
  write_bytes(sd / "jpos.jap", DefApp, AM_SIZE);
  write_bytes(sd / "jpos.j00", DefTxt, TM_SIZE);
  std::vector<char> zeros(DATA_MEM_SIZE, 0);
  write_bytes(sd / "jpos.d00", zeros.data(), zeros.size());
}

void FactoryMemories::SetUp() {
  prepare_def_app();
  std::memcpy(AM, DefApp, AM_SIZE);
  // memcpy goes past the setters of AM, so the change has to be announced.
  AmChanged();
  std::memcpy(TM, DefTxt, TM_SIZE);
  std::memset(WM, 0, WM_SIZE);
  POS_Update = 0;
  POS_Update_2 = 0;
  Jpath = 0;
  HW_Exit_Set_Code(0);
  // Memories left open by an earlier test are closed before a new data memory is allocated.
  HW_CloseMemories();
  ASSERT_TRUE(DataMemoryAllocate());
  DataOffset = 0;
  WriteFactoryFiles(root_);
}

void FactoryMemories::TearDown() {
  HW_CloseMemories();
}

void LoadSavedMemories(const TempRoot& root) {
  const auto jap = ReadFileBytes(root.sd() / "jpos.jap");
  const auto d00 = ReadFileBytes(root.sd() / "jpos.d00");
  // Both sizes are checked before anything is copied: a missing file reads as empty and would make
  // memcpy read past its end.
  ASSERT_EQ(jap.size(), AM_SIZE);
  ASSERT_EQ(d00.size(), DATA_MEM_SIZE);
  ASSERT_TRUE(DataMemoryAllocate());
  std::memcpy(AM, jap.data(), AM_SIZE);
  AmChanged();
  std::memcpy(MemPtr, d00.data(), DATA_MEM_SIZE);
  DataMemoryReplaced();
}

std::vector<unsigned char> ReadFileBytes(const fs::path& p) {
  // Opening at the end lets tellg give the size; reading then starts again from 0.
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Should fewer bytes arrive than the size promised, the rest is cut off instead of staying as
  // zeros.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::vector<unsigned char> ReadFileRange(const fs::path& p, std::size_t at, std::size_t n) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::vector<unsigned char> bytes(n);
  in.seekg(static_cast<std::streamoff>(at));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
  // A read that hits the end early fails the stream, so a partial range comes back as empty and a
  // polling caller can simply try again.
  if (!in || static_cast<std::size_t>(in.gcount()) != n) return {};
  return bytes;
}

std::string ReadFileText(const fs::path& p) {
  const std::vector<unsigned char> bytes = ReadFileBytes(p);
  return std::string(bytes.begin(), bytes.end());
}

void WriteFileText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

void PatchFile(const fs::path& p, std::size_t offset, const std::vector<unsigned char>& bytes) {
  // Opening for both reading and writing keeps the other bytes of the file, and does not create a
  // missing one.
  std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

unsigned LeValue(const std::vector<unsigned char>& b, std::size_t at, std::size_t n) {
  unsigned v = 0;
  // n may be at most 4, the width of unsigned. The bytes 41 01 give 0x41 + 0x0100 = 0x0141.
  for (std::size_t i = 0; i < n && at + i < b.size(); ++i) v |= unsigned{b[at + i]} << (8 * i);
  return v;
}

std::vector<unsigned char> LeBytes(unsigned value, std::size_t n) {
  std::vector<unsigned char> b;
  // The reverse of LeValue, also for at most 4 bytes: 50992 is 0xC730 and becomes 30 C7 00 00.
  for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(value >> (8 * i)));
  return b;
}
