// Linux layer: the USB stick. Reports and exports are written to files on it; the
// register's files are backed up to it and restored from it.
//
// The stick is mounted at "/media/card" (the first removable disk sda1 to sdd1, VFAT);
// under a root the folder "$JPOS_ROOT/media/card" stands for it and nothing is mounted.
// Folders on it: "/ymt" the register's files, "/jbu1" to "/jbu4" backup slots 2-5,
// "/jupdate" slot 99 (the update set).
//
// Backup format (must not change): one gzip file "<name>.gz" (RFC 1952, one member) for
// each of the register's files, so that any gzip tool can unpack it. Files are compressed
// and copied in the program itself; no shell is run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/hold_keep.h"
#include "app/core/hw_mlinux.h"
#include "app/core/memory.h"
#include "app/core/save_journal.h"
#include "app/reports/reports.h"
#include "common/file_steps.h"
#include "common/platform_root.h"
#include "common/whole_file.h"

u32 BytesWritten = 0;

namespace {

namespace fs = std::filesystem;

constexpr const char* CARD = USB_MOUNT_POINT;
// Folders on the stick (disc_names): the register's own, backup slots, update, fiscal
// client, maker.
constexpr const char* const disc_names[] = {"/ymt",  "/jbu1",    "/jbu2",  "/jbu3",
                                            "/jbu4", "/jupdate", "/czech", "/varnolt"};
// Extensions of the register's data files that a backup carries.
constexpr const char* const JPOS_EXT[] = {"jap", "j00", "d00", "txt", "j65", "jpg", "map"};
// The description files of the tax-audit export.
constexpr const char* const GDPDU_FILES[] = {"index.xml", "gdpdu-01-09-2004.dtd"};
// The largest file a restore unpacks (the data memory is 8 MiB; pictures are smaller).
constexpr std::size_t RESTORE_FILE_MAX = 64u * 1024 * 1024;
constexpr std::size_t GDPDU_NAME_MAX = 128;

FILE* usb_file = nullptr;
bool mounted = false;      // the stick was mounted by us
bool second_card = false;  // the second SD card stands in for the stick

std::string card() {
  return RootedPath(CARD);
}

bool is_folder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Mounts the medium; false when there is none or the mount failed.
bool mount_medium() {
  int n = USB_Check();
  if (n == 0) {
    if (SD_Mount_CARD() == 0) return false;
    second_card = true;
    return true;
  }
  if (UnderRoot()) return is_folder(card());
  std::string device = std::string("/dev/sd") + static_cast<char>('a' + n - 1) + "1";
  if (CMD_Execute(("mount -t vfat " + device + " " + CARD).c_str()) != 0) return false;
  mounted = true;
  return true;
}

void unmount_medium() {
  if (second_card) {
    SD_UnMount_CARD();
    second_card = false;
  } else if (mounted) {
    CMD_Execute((std::string("umount ") + CARD).c_str());
    mounted = false;
  }
}

// Flushes the file system of `folder` to its medium.
void sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

// The stick folder of a backup slot, or "" for a slot that has none.
const char* slot_folder(int slot) {
  if (slot == 1) return disc_names[0];
  if (slot >= 2 && slot <= 5) return disc_names[slot - 1];
  if (slot == 99) return disc_names[5];
  return "";
}

// A plain file name (no folder part, not hidden) with one of the data-file extensions.
bool is_data_file(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos) return false;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  return std::any_of(std::begin(JPOS_EXT), std::end(JPOS_EXT),
                     [&](const char* e) { return ext == e; });
}

bool read_file(const std::string& path, std::vector<u8>& data) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  data.clear();
  u8 buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) data.insert(data.end(), buf, buf + n);
  bool ok = std::ferror(in) == 0;
  std::fclose(in);
  return ok;
}

// Compresses `data` into one gzip member.
bool gzip(const std::vector<u8>& data, std::vector<u8>& out) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  out.resize(deflateBound(&z, data.size()) + 64);
  z.next_in = const_cast<u8*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return r == Z_STREAM_END;
}

// Unpacks one gzip member (anything else, a damaged or truncated member, or more than
// RESTORE_FILE_MAX bytes fails).
bool gunzip(const std::vector<u8>& data, std::vector<u8>& out) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
  z.next_in = const_cast<u8*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  out.clear();
  u8 buf[65536];
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END) break;
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    if (out.size() > RESTORE_FILE_MAX) r = Z_MEM_ERROR;
    if (r == Z_OK && z.avail_in == 0 && z.avail_out != 0) r = Z_BUF_ERROR;  // truncated
  }
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

int backup(const std::string& folder) {
  // A change not yet saved belongs in the backup.
  if (POS_Update_2 != 0)
    POS_Application(1);
  else if (POS_Update != 0)
    POS_RamSave();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!is_folder(folder)) return 3;
  std::string sd = SdCardFile("");
  int copied = 0;
  for (const auto& entry : fs::directory_iterator(sd, ec)) {
    std::string name = entry.path().filename().string();
    if (!entry.is_regular_file(ec) || !is_data_file(name)) continue;
    std::vector<u8> data, packed;
    if (!read_file(entry.path().string(), data) || !gzip(data, packed) ||
        !WriteWholeFile(folder + "/" + name + ".gz", packed.data(), packed.size()))
      return 3;
    ++copied;
  }
  if (ec) return 3;
  return copied == 0 ? 2 : 0;
}

// The mark of a restore that is decided: every file of the backup lies unpacked and synced
// beside its place as "<name>.restore"; the mark holds their names, one a line. From the
// mark on the restore is finished (here, or at the next start) and never undone.
constexpr const char* RESTORE_MARK = "jpos.restore";
constexpr const char* RESTORED = ".restore";
constexpr std::size_t RESTORE_MARK_MAX = 4096;

// Puts the unpacked files of a decided restore in place (those already in place are passed)
// and removes the mark: an unfinished save is dropped first, so that it is never applied over
// the restored files. false when a step failed (the mark stays, so it is tried again).
bool finish_restore(const std::string& sd, const std::vector<std::string>& names) {
  // A sale parked on the card goes: the restored data memory does not hold its totals.
  if (!JournalDiscard() || !HoldKeepDrop()) return false;
  for (const auto& n : names) {
    std::error_code ec;
    if (fs::exists(sd + n + RESTORED, ec) && !StepRename(sd + n + RESTORED, sd + n)) return false;
  }
  return StepSyncFolder(sd + RESTORE_MARK) && StepRemove(sd + RESTORE_MARK) &&
         StepSyncFolder(sd + RESTORE_MARK);
}

int restore(const std::string& folder) {
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() <= 3 || name.compare(name.size() - 3, 3, ".gz") != 0) continue;
    name.resize(name.size() - 3);
    if (entry.is_regular_file(ec) && is_data_file(name)) names.push_back(name);
  }
  if (names.empty()) return 2;
  // Every file is unpacked beside its place first: a damaged backup changes nothing.
  std::string sd = SdCardFile("");
  auto drop_unpacked = [&] {
    for (const auto& n : names) ::unlink((sd + n + RESTORED).c_str());
  };
  for (const auto& n : names) {
    std::vector<u8> packed, data;
    if (!read_file(folder + "/" + n + ".gz", packed) || !gunzip(packed, data) ||
        !WriteWholeFile(sd + n + RESTORED, data.data(), data.size())) {
      drop_unpacked();
      return 3;
    }
  }
  // Every file is whole and synced: the restore is decided. A stop from here on is finished
  // at the next start, so that the register never runs on old and new files mixed.
  std::string list;
  for (const auto& n : names) list += n + "\n";
  if (!WriteWholeFile(sd + RESTORE_MARK, list.data(), list.size())) {
    drop_unpacked();
    return 3;
  }
  if (!finish_restore(sd, names) || !HW_ReopenDataFile() || HW_SoftInit() == 0) return 3;
  return 0;
}

}  // namespace

bool FinishRestore() {
  const std::string sd = SdCardFile("");
  char text[RESTORE_MARK_MAX + 1] = {};
  const long n = ReadFileStart(sd + RESTORE_MARK, text, RESTORE_MARK_MAX);
  std::error_code ec;
  if (n < 0) {
    // No restore was decided: files of one cut while they were unpacked are dropped.
    for (const auto& entry : fs::directory_iterator(sd, ec)) {
      const std::string name = entry.path().filename().string();
      const std::size_t at = name.rfind(RESTORED);
      if (name.rfind(RESTORE_MARK, 0) == 0 ||
          (at != std::string::npos && at > 0 && is_data_file(name.substr(0, at))))
        ::unlink(entry.path().c_str());
    }
    return true;
  }
  std::vector<std::string> names;
  std::string line;
  for (long i = 0; i < n; ++i) {
    if (text[i] != '\n') {
      line += text[i];
    } else if (is_data_file(line)) {
      names.push_back(line);
      line.clear();
    } else {
      return false;  // not a mark this program wrote
    }
  }
  return finish_restore(sd, names);
}

int USB_Check() {
  for (int i = 0; i < 4; ++i) {
    std::string path =
        RootedPath(std::string("/sys/block/sd") + static_cast<char>('a' + i) + "/removable");
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) continue;
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    ::close(fd);
    if (n == 1 && c == '1') return i + 1;
  }
  return 0;
}

int USB_Open(const char* name, int mode) {
  if (usb_file != nullptr) USB_Close();
  if (name == nullptr || std::strstr(name, "..") != nullptr) return 0;
  if (!mount_medium()) return 0;
  std::string folder = card() + (mode == 3 ? "" : disc_names[0]);
  std::string file = name;
  if (name[0] == 1) {
    // The tax-audit export: a new folder of its own on the stick, made there.
    char path[GDPDU_NAME_MAX] = {};
    if (Gdpdu_Path(5, path, sizeof path) == 0 || std::strstr(path, "..") != nullptr) {
      unmount_medium();
      return 0;
    }
    const std::string made = path;
    const std::size_t slash = made.rfind('/');
    folder = card() + made.substr(0, slash);
    file = made.substr(slash + 1);
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!is_folder(folder)) {
    unmount_medium();
    return 0;
  }
  usb_file = std::fopen((folder + "/" + file).c_str(), mode == 0 ? "wb" : "rb");
  if (usb_file == nullptr) {
    unmount_medium();
    return 0;
  }
  BytesWritten = 0;
  return 1;
}

int USB_Write(const void* data, int length) {
  if (usb_file == nullptr || data == nullptr || length <= 0) return 0;
  std::size_t n = std::fwrite(data, 1, static_cast<std::size_t>(length), usb_file);
  BytesWritten += static_cast<u32>(n);
  return static_cast<int>(n);
}

void USB_Close() {
  if (usb_file != nullptr) {
    std::fflush(usb_file);
    ::fsync(::fileno(usb_file));
    std::fclose(usb_file);
    usb_file = nullptr;
  }
  sync_folder(card());
  unmount_medium();
}

int USB_Gdpdu(const char* folder) {
  if (folder == nullptr) return 0;
  std::string to = RootedPath(folder);
  int copied = 0;
  for (const char* f : GDPDU_FILES) {
    std::vector<u8> data;
    if (read_file(SdCardFile(f), data) && WriteWholeFile(to + "/" + f, data.data(), data.size()))
      ++copied;
  }
  return copied == 2 ? 1 : 0;
}

int USB_Copy(int mode, int slot) {
  if (mode == 0) return USB_Check() != 0 ? 0 : 1;
  if (mode != 7 && mode != 8) return 3;
  const char* sub = slot_folder(slot);
  if (sub[0] == 0) return 3;
  if (usb_file != nullptr) USB_Close();
  if (!mount_medium()) return 1;
  std::string folder = card() + sub;
  int result = mode == 8 ? backup(folder) : restore(folder);
  sync_folder(card());
  unmount_medium();
  return result;
}
