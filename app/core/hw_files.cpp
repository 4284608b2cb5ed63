// Linux layer: the backlight, the register's small files on the SD card (key texts,
// ordering-app pairing, device serial number, the journal text file and others), file
// system space, kernel information and running external programs.
//
// File formats (must not change): jpos.txt holds one line per key,
// "K<screen>;<key>;<attribute>;<text colour>;<face colour>;<text>" ended by CR LF (screen
// 0-7, key 1-101, numbers in decimal, text at most 30 characters); jpos.mac is the 48-byte
// MAC table followed by the 200-byte name table; jpos.key holds the device serial number
// (at most 8 bytes, no terminator).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/lx_vga.h"
#include "app/output/keyrecord.h"
#include "common/backlight.h"
#include "common/platform_root.h"

extern char** environ;

const char POS_JOURNAL_AT[] = "JJOURNAL.TXT";

namespace {

constexpr std::size_t TEXT_LINE_MAX = 78;  // characters of a jpos.txt line that are read
constexpr int SERIAL_MAX = 8;              // bytes of the device serial number
constexpr std::size_t CHMOD_PATH_MAX = 116;
constexpr int COMMAND_LIMIT_MS = 60000;
constexpr u32 MIB = 1024 * 1024;

std::string journal_or(const char* name) {
  if (name == POS_JOURNAL_FILE || name == POS_JOURNAL_AT) return SdCardFile("JJOURNAL.TXT");
  return RootedPath(name);
}

// Reads at most `limit` bytes of the small file `path`; false when it cannot be opened or
// read.
bool read_small_file(const std::string& path, std::string& text, std::size_t limit) {
  text.assign(limit, '\0');
  long n = ReadFileStart(path, text.data(), limit);
  text.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return n >= 0;
}

// Hands every line of the key text file to the record import (CR dropped, lines cut to 78
// characters).
void read_text(const std::string& path) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return;
  char line[TEXT_LINE_MAX + 1];
  std::size_t len = 0;
  bool any = false;
  for (int c = std::fgetc(in);; c = std::fgetc(in)) {
    if (c == EOF || c == '\n') {
      if (c == '\n' || any) {
        line[len] = 0;
        ImportRecord(line);
      }
      if (c == EOF) break;
      len = 0;
      any = false;
      continue;
    }
    any = true;
    if (c == '\r') continue;
    if (len < TEXT_LINE_MAX) line[len++] = static_cast<char>(c);
  }
  std::fclose(in);
}

// Writes the key records of every key screen in use as the key text file.
bool write_text(const std::string& path) {
  u16 count = AM_KeyboardCount.get();
  if (count < 1 || count > KEY_SCREENS) count = 1;
  std::string out;
  for (int s = 0; s < count; ++s) {
    for (int k = 1; k <= static_cast<int>(KEYS_PER_SCREEN); ++k) {
      u8 zero[KEY_RECORD_SIZE] = {};
      const u8* rec = KeyRecordPtr(s, k);
      if (rec == nullptr) rec = zero;
      std::size_t n = 0;
      while (n < 30 && rec[5 + n] != 0) ++n;
      char head[64];
      std::snprintf(head, sizeof head, "K%d;%d;%d;%d;%d;", s, k, rec[0], LoadLe<u16>(rec + 1),
                    LoadLe<u16>(rec + 3));
      out += head;
      out.append(reinterpret_cast<const char*>(rec + 5), n);
      out += "\r\n";
    }
  }
  return WriteWholeFile(path, reinterpret_cast<const u8*>(out.data()), out.size());
}

// The program and its arguments of a command line: split at blanks, "2>&1" dropped.
std::vector<std::string> split_command(const char* command) {
  std::vector<std::string> args;
  std::string word;
  for (const char* p = command;; ++p) {
    if (*p == 0 || *p == ' ' || *p == '\t' || *p == '\n') {
      if (!word.empty() && word != "2>&1") args.push_back(word);
      word.clear();
      if (*p == 0) break;
    } else {
      word += *p;
    }
  }
  return args;
}

void command_problem() {
  PrinterSelectionGuard keep;
  PrinterSelection.set(1);
  OutPutStr("Problems with executing command");
}

}  // namespace

// --- Backlight ----------------------------------------------------------------------------

int HW_Brightness(int level) {
  const int* table = VGA_Width() == 1024 && VGA_Height() == 600 ? DV10_BACKLIGHT : DV15_BACKLIGHT;
  if (level >= 1 && level <= 8) BacklightWrite(BACKLIGHT_PATH, table[level]);
  int value = 0;
  if (!BacklightRead(BACKLIGHT_PATH, value)) return 8;
  std::printf("read %i for brightness\n", value);
  return BacklightLevel(table, value);
}

// --- Files on the SD card -----------------------------------------------------------------

void POS_InitText(int write) {
  std::string path = SdCardFile("jpos.txt");
  struct stat st;
  if (write == 0 && ::stat(path.c_str(), &st) == 0) {
    read_text(path);
    return;
  }
  write_text(path);
}

u8 JA_MacAddress[48] = {};
u8 JA_Name[200] = {};

int HW_JA_File(int write) {
  std::string path = SdCardFile("jpos.mac");
  constexpr std::size_t MAC = sizeof JA_MacAddress, NAME = sizeof JA_Name;
  if (write != 0) {
    u8 image[MAC + NAME];
    std::memcpy(image, JA_MacAddress, MAC);
    std::memcpy(image + MAC, JA_Name, NAME);
    return WriteWholeFile(path, image, sizeof image) ? 1 : 0;
  }
  std::string text;
  if (!read_small_file(path, text, MAC + NAME)) return 0;
  std::size_t n = std::min(text.size(), MAC);
  std::memcpy(JA_MacAddress, text.data(), n);
  if (text.size() > MAC) std::memcpy(JA_Name, text.data() + MAC, text.size() - MAC);
  return 1;
}

int GetDiskSerial(u8* buffer, int length) {
  std::string path = SdCardFile("jpos.key");
  int n = std::clamp(length, 0, SERIAL_MAX);
  if (buffer == nullptr || n == 0) return 1;
  if (buffer[0] != 0) {
    WriteWholeFile(path, buffer, static_cast<std::size_t>(n));
    return 1;
  }
  std::string text;
  if (read_small_file(path, text, static_cast<std::size_t>(n)))
    std::memcpy(buffer, text.data(), text.size());
  return 1;
}

int POS_WriteFile(const char* name, u32 offset, const void* data, u32 length) {
  std::string path = journal_or(name);
  if (length == 0) {
    if (data != nullptr) return 1;  // nothing to write
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 0;
    ::close(fd);
    return 1;
  }
  if (data == nullptr) return 0;
  bool append = name != POS_JOURNAL_AT && (offset == 0 || offset == 1);
  FILE* f = std::fopen(path.c_str(), append ? "a+b" : "r+b");
  if (f == nullptr) return 0;
  bool ok = append || std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0;
  ok = ok && std::fwrite(data, 1, length, f) == length;
  ok = std::fclose(f) == 0 && ok;
  return ok ? 1 : 0;
}

u32 POS_ReadFile(const char* name, u32 offset, void* buffer, u32 length) {
  std::string path = journal_or(name);
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  u32 result = 0;
  if (length == 0) {
    struct stat st;
    if (::fstat(fd, &st) == 0) result = static_cast<u32>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
  } else if (buffer != nullptr) {
    while (result < length) {
      ssize_t n = ::pread(fd, static_cast<u8*>(buffer) + result, length - result, offset + result);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result += static_cast<u32>(n);
    }
  }
  ::close(fd);
  return result;
}

int POS_RemoveFile(const char* name) {
  if (name == nullptr || std::strstr(name, "..") != nullptr) return 0;
  return ::unlink(SdCardFile(name[0] == '/' ? name + 1 : name).c_str()) == 0 ? 1 : 0;
}

u32 POS_free_space(const char* path) {
  struct statvfs s;
  if (path == nullptr || ::statvfs(RootedPath(path).c_str(), &s) != 0) return 0;
  return static_cast<u32>(static_cast<unsigned long long>(s.f_bavail) * s.f_frsize / MIB);
}

u32 POS_capacity(const char* path) {
  struct statvfs s;
  if (path == nullptr || ::statvfs(RootedPath(path).c_str(), &s) != 0) return 0;
  return static_cast<u32>(static_cast<unsigned long long>(s.f_blocks) * s.f_frsize / MIB);
}

u32 SD_Free_Space() {
  return POS_free_space(SD_CARD_FOLDER);
}

int HW_LinuxInfo(int which, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  const char* file = which == 1 ? "/proc/sys/kernel/version" : "/proc/sys/kernel/osrelease";
  long n = ReadFileStart(RootedPath(file), buffer, static_cast<std::size_t>(size - 1));
  if (n < 0) return 0;
  while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) --n;
  buffer[n] = 0;
  return 1;
}

int CMD_Execute(const char* command) {
  return CMD_ExecuteArgs(split_command(command != nullptr ? command : ""));
}

int CMD_ExecuteArgs(std::vector<std::string> args) {
  if (args.empty()) {
    command_problem();
    return 1;
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    command_problem();
    return 1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  bool printed = false, too_long = false;
  if (spawned == 0) {
    // Collect the output until the program closes it, for at most COMMAND_LIMIT_MS.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(COMMAND_LIMIT_MS);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      end - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) {
        too_long = true;
        ::kill(pid, SIGKILL);
        break;
      }
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100))) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      printed = true;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program that could not be started ends with 127.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) spawned = ENOENT;
  }
  ::close(out[0]);
  if (spawned != 0 || too_long) {
    command_problem();
    return 1;
  }
  return printed ? 1 : 0;
}

int CMD_Chmod(const char* path) {
  if (path == nullptr || std::strlen(path) > CHMOD_PATH_MAX) return 1;
  std::string p = RootedPath(path);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return 1;
  return ::chmod(p.c_str(), (st.st_mode & 07777) | 0111) == 0 ? 0 : 1;
}
