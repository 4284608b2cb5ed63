// The print queue kept across a stop (see print_keep.h for the steps and the formats).
#include "app/core/print_keep.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>

#include "app/core/hw_mlinux.h"
#include "app/core/lx_jctl.h"
#include "common/file_steps.h"
#include "common/whole_file.h"

namespace {

constexpr char IMAGE_MAGIC[4] = {'J', 'S', 'P', 'L'};
constexpr char PROGRESS_MAGIC[4] = {'J', 'S', 'P', 'P'};
constexpr std::size_t JOB_HEAD = 12;  // number, type, length
constexpr std::size_t PROGRESS_SIZE = 28;

struct Job {
  std::uint64_t number;
  u16 type;
  std::vector<u8> bytes;
};

// The main thread's copy of the jobs not yet known taken by the board, oldest first.
std::deque<Job> waiting;
std::uint64_t next_number = 1;
std::uint64_t last_added = 0;
bool restored = false;          // saves carry the queue only once the start restored it
bool saved_image_empty = true;  // the last image saved held no job

// Shared with the controller thread: the progress file and the last job the board took.
std::atomic<int> progress_fd{-1};
std::atomic<std::uint64_t> taken{0};
std::uint64_t sending = 0;  // the thread's job in hand
u8 sending_board = 0;
bool sending_known = false;

u32 crc_of(const u8* data, std::size_t size) {
  return static_cast<u32>(::crc32(::crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

void write_progress(std::uint64_t last, std::uint64_t in_hand, u8 board, bool known) {
  const int fd = progress_fd.load(std::memory_order_acquire);
  if (fd < 0) return;
  u8 p[PROGRESS_SIZE] = {};
  std::memcpy(p, PROGRESS_MAGIC, 4);
  StoreLe<std::uint64_t>(p + 4, last);
  StoreLe<std::uint64_t>(p + 12, in_hand);
  p[20] = board;
  p[21] = known ? 1 : 0;
  StoreLe<u32>(p + 24, crc_of(p, 24));
  StepPwrite(fd, p, sizeof p, 0);
}

// The thread's progress (controller thread only).
void write_progress() {
  write_progress(taken.load(std::memory_order_relaxed), sending, sending_board, sending_known);
}

// The progress of the run before: the last job taken, the job in hand and the board's count
// before it. false when there is none (or it is unsound).
bool read_progress(std::uint64_t& last, std::uint64_t& in_hand, u8& board, bool& known) {
  u8 p[PROGRESS_SIZE];
  if (ReadFileStart(DataFile("jpos.spp"), p, sizeof p) != static_cast<long>(sizeof p) ||
      std::memcmp(p, PROGRESS_MAGIC, 4) != 0 || LoadLe<u32>(p + 24) != crc_of(p, 24))
    return false;
  last = LoadLe<std::uint64_t>(p + 4);
  in_hand = LoadLe<std::uint64_t>(p + 12);
  board = p[20];
  known = p[21] == 1;
  return true;
}

// The jobs of a sound image (false: none or unsound).
bool read_image(const std::vector<u8>& image, std::vector<Job>& jobs) {
  if (image.size() < 12 || std::memcmp(image.data(), IMAGE_MAGIC, 4) != 0 ||
      LoadLe<u32>(image.data() + image.size() - 4) != crc_of(image.data(), image.size() - 4))
    return false;
  const u32 n = LoadLe<u32>(image.data() + 4);
  std::size_t at = 8;
  for (u32 i = 0; i < n; ++i) {
    if (image.size() - 4 - at < JOB_HEAD) return false;
    Job j{LoadLe<std::uint64_t>(image.data() + at), LoadLe<u16>(image.data() + at + 8), {}};
    const u16 length = LoadLe<u16>(image.data() + at + 10);
    at += JOB_HEAD;
    if (image.size() - 4 - at < length) return false;
    j.bytes.assign(image.data() + at, image.data() + at + length);
    at += length;
    jobs.push_back(std::move(j));
  }
  return true;
}

// Whether an image of the queue says it holds no job.
bool holds_no_job(const std::vector<u8>& image) {
  return image.size() >= 8 && LoadLe<u32>(image.data() + 4) == 0;
}

void drop_taken() {
  const std::uint64_t t = taken.load(std::memory_order_acquire);
  while (!waiting.empty() && waiting.front().number <= t) waiting.pop_front();
}

}  // namespace

std::uint64_t PrintKeepAdd(const u8* data, int length, int type) {
  // Jobs before the start restored the queue (a logo set up) are not kept: number 0.
  if (!restored) return 0;
  drop_taken();
  // Never more than the spooler holds (jobs that left it untaken, in tests, fall out).
  if (waiting.size() >= JCT_JOB_COUNT) waiting.pop_front();
  waiting.push_back({next_number, static_cast<u16>(type), std::vector<u8>(data, data + length)});
  last_added = next_number;
  return next_number++;
}

std::uint64_t PrintKeepLastTaken() {
  return taken.load(std::memory_order_acquire);
}

bool PrintKeepAllTaken() {
  return PrintKeepLastTaken() >= last_added;
}

bool PrintKeepDue(const std::vector<u8>& image) {
  return restored && (!holds_no_job(image) || !saved_image_empty);
}

std::vector<u8> PrintKeepImage() {
  drop_taken();
  std::vector<u8> out(8);
  std::memcpy(out.data(), IMAGE_MAGIC, 4);
  StoreLe<u32>(out.data() + 4, static_cast<u32>(waiting.size()));
  for (const Job& j : waiting) {
    u8 head[JOB_HEAD];
    StoreLe<std::uint64_t>(head, j.number);
    StoreLe<u16>(head + 8, j.type);
    StoreLe<u16>(head + 10, static_cast<u16>(j.bytes.size()));
    out.insert(out.end(), head, head + JOB_HEAD);
    out.insert(out.end(), j.bytes.begin(), j.bytes.end());
  }
  u8 crc[4];
  StoreLe<u32>(crc, crc_of(out.data(), out.size()));
  out.insert(out.end(), crc, crc + 4);
  return out;
}

void PrintKeepSaved(const std::vector<u8>& image) {
  saved_image_empty = holds_no_job(image);
}

void PrintKeepRestore(u8 board_jobs, bool known) {
  std::uint64_t last = 0, in_hand = 0;
  u8 board_before = 0;
  bool before_known = false;
  const bool progress = read_progress(last, in_hand, board_before, before_known);
  // The job in hand when the program ended was taken when the board counted one more since.
  if (progress && in_hand > last && before_known && known &&
      board_jobs == static_cast<u8>(board_before + 1))
    last = in_hand;

  std::vector<u8> image(PRINT_KEEP_IMAGE_MAX);
  const long n = ReadFileStart(DataFile("jpos.spl"), image.data(), image.size());
  image.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  std::vector<Job> jobs;
  if (!read_image(image, jobs)) jobs.clear();
  saved_image_empty = jobs.empty();

  std::uint64_t highest = std::max(last, in_hand);
  for (const Job& j : jobs) highest = std::max(highest, j.number);
  taken.store(last, std::memory_order_release);
  last_added = last;
  waiting.clear();
  int fd = ::open(DataFile("jpos.spp").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  progress_fd.store(fd, std::memory_order_release);
  // What was decided of the job in hand stands, also should this run print nothing.
  write_progress(last, 0, 0, false);
  restored = true;
  for (const Job& j : jobs) {
    if (j.number <= last) continue;
    next_number = j.number;
    Add_Spooler(j.bytes.data(), static_cast<int>(j.bytes.size()), j.type);
  }
  next_number = highest + 1;
}

void PrintKeepClose() {
  const int fd = progress_fd.exchange(-1);
  if (fd >= 0) ::close(fd);
  restored = false;
  waiting.clear();
}

void PrintKeepSending(std::uint64_t number, u8 board_jobs, bool known) {
  if (number == 0) return;
  sending = number;
  sending_board = board_jobs;
  sending_known = known;
  write_progress();
}

void PrintKeepTaken(std::uint64_t number) {
  if (number == 0) return;
  std::uint64_t before = taken.load(std::memory_order_relaxed);
  while (before < number &&
         !taken.compare_exchange_weak(before, number, std::memory_order_release)) {
  }
  sending = 0;
  write_progress();
}
