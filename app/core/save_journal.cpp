// The save journal of the memory files (see save_journal.h for the steps and the format).
#include "app/core/save_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/core/datamem.h"
#include "app/core/hold_keep.h"
#include "app/core/hw_mlinux.h"
#include "app/core/print_keep.h"
#include "common/file_steps.h"

namespace {

constexpr char MAGIC[8] = {'J', 'P', 'O', 'S', 'J', 'N', 'L', '1'};
constexpr std::size_t HEADER = 16;
constexpr std::size_t ENTRY = 4 + SECTOR_SIZE;
constexpr std::size_t CRC = 4;
constexpr u32 IMAGE_AM = 1, IMAGE_TM = 2, IMAGE_NET = 4, IMAGE_SPOOL = 8, IMAGE_HOLD = 16;

// A save wrote its journal but did not finish: the journal is applied before the next one
// is written over it.
bool unfinished = false;

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string journal_path() {
  return DataFile("jpos.jnl");
}

u32 crc_of(const u8* data, std::size_t size) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  while (size > 0) {
    uInt chunk = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
    crc = ::crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<u32>(crc);
}

// Reads the whole journal file; false when it cannot be read (a missing file reads empty).
bool read_journal(std::vector<u8>& bytes) {
  bytes.clear();
  int fd = ::open(journal_path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  FdCloser f{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  // A journal holds at most every sector, both images, the network state, the print queue and
  // the parked sale.
  constexpr off_t LIMIT = HEADER + SECTOR_COUNT * ENTRY + AM_SIZE + TM_SIZE + 4 + NET_IMAGE_MAX +
                          4 + PRINT_KEEP_IMAGE_MAX + 4 + HOLD_KEEP_IMAGE_MAX + CRC;
  bytes.resize(static_cast<std::size_t>(st.st_size < LIMIT ? st.st_size : LIMIT));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return true;
}

// Writes the sectors of a journal in place into jpos.d00 and syncs it.
bool put_sectors(int data_fd, const std::vector<std::pair<u32, const u8*>>& sectors) {
  if (sectors.empty()) return true;
  for (const auto& [s, bytes] : sectors)
    if (!StepPwrite(data_fd, bytes, SECTOR_SIZE, static_cast<off_t>(s) * SECTOR_SIZE)) return false;
  return StepDataSync(data_fd);
}

bool put_image(const char* name, const u8* image, std::size_t size) {
  return image == nullptr || WriteWholeFile(DataFile(name), image, size);
}

// The sectors in place, and the print queue and the parked sale saved with them.
bool put_data(int data_fd, const JournalContent& content) {
  return put_sectors(data_fd, content.sectors) &&
         put_image("jpos.spl", content.spool, content.spool_size) &&
         put_image(HOLD_KEEP_FILE, content.hold, content.hold_size);
}

}  // namespace

std::vector<u8> JournalBytes(const SaveParts& parts) {
  const std::size_t net = parts.net != nullptr ? std::min(parts.net->size(), NET_IMAGE_MAX) : 0;
  const std::size_t spool = parts.spool != nullptr ? 4 + parts.spool->size() : 0;
  const std::size_t hold = parts.hold != nullptr ? 4 + parts.hold->size() : 0;
  std::size_t size = HEADER + parts.sectors.size() * ENTRY + (parts.am != nullptr ? AM_SIZE : 0) +
                     (parts.tm != nullptr ? TM_SIZE : 0) + (parts.net != nullptr ? 4 + net : 0) +
                     spool + hold + CRC;
  std::vector<u8> out(size);
  u8* p = out.data();
  std::memcpy(p, MAGIC, sizeof MAGIC);
  StoreLe<u32>(p + 8, static_cast<u32>(parts.sectors.size()));
  StoreLe<u32>(p + 12, (parts.am != nullptr ? IMAGE_AM : 0) | (parts.tm != nullptr ? IMAGE_TM : 0) |
                           (parts.net != nullptr ? IMAGE_NET : 0) |
                           (parts.spool != nullptr ? IMAGE_SPOOL : 0) |
                           (parts.hold != nullptr ? IMAGE_HOLD : 0));
  p += HEADER;
  for (std::size_t i = 0; i < parts.sectors.size(); ++i) {
    const u32 s = parts.sectors[i];
    StoreLe<u32>(p, s);
    const u8* bytes = i < parts.sources.size()
                          ? parts.sources[i]
                          : parts.memory + static_cast<std::size_t>(s) * SECTOR_SIZE;
    std::memcpy(p + 4, bytes, SECTOR_SIZE);
    p += ENTRY;
  }
  if (parts.am != nullptr) {
    std::memcpy(p, parts.am, AM_SIZE);
    p += AM_SIZE;
  }
  if (parts.tm != nullptr) {
    std::memcpy(p, parts.tm, TM_SIZE);
    p += TM_SIZE;
  }
  if (parts.net != nullptr) {
    StoreLe<u32>(p, static_cast<u32>(net));
    if (net > 0) std::memcpy(p + 4, parts.net->data(), net);
    p += 4 + net;
  }
  if (parts.spool != nullptr) {
    StoreLe<u32>(p, static_cast<u32>(parts.spool->size()));
    if (!parts.spool->empty()) std::memcpy(p + 4, parts.spool->data(), parts.spool->size());
    p += spool;
  }
  if (parts.hold != nullptr) {
    StoreLe<u32>(p, static_cast<u32>(parts.hold->size()));
    if (!parts.hold->empty()) std::memcpy(p + 4, parts.hold->data(), parts.hold->size());
    p += hold;
  }
  StoreLe<u32>(p, crc_of(out.data(), size - CRC));
  return out;
}

bool JournalRead(const std::vector<u8>& journal, JournalContent& content) {
  content = {};
  if (journal.size() < HEADER + CRC || std::memcmp(journal.data(), MAGIC, sizeof MAGIC) != 0)
    return false;
  const u32 n = LoadLe<u32>(journal.data() + 8);
  const u32 images = LoadLe<u32>(journal.data() + 12);
  if (n > SECTOR_COUNT ||
      (images & ~(IMAGE_AM | IMAGE_TM | IMAGE_NET | IMAGE_SPOOL | IMAGE_HOLD)) != 0)
    return false;
  std::size_t size = HEADER + n * ENTRY + ((images & IMAGE_AM) != 0 ? AM_SIZE : 0) +
                     ((images & IMAGE_TM) != 0 ? TM_SIZE : 0) + CRC;
  std::size_t net = 0;
  if ((images & IMAGE_NET) != 0) {
    if (journal.size() < size + 4) return false;
    net = LoadLe<u32>(journal.data() + size - CRC);
    if (net > NET_IMAGE_MAX) return false;
    size += 4 + net;
  }
  if ((images & IMAGE_SPOOL) != 0) {
    if (journal.size() < size + 4) return false;
    const u32 spool = LoadLe<u32>(journal.data() + size - CRC);
    if (spool > PRINT_KEEP_IMAGE_MAX) return false;
    size += 4 + spool;
  }
  if ((images & IMAGE_HOLD) != 0) {
    if (journal.size() < size + 4) return false;
    const u32 hold = LoadLe<u32>(journal.data() + size - CRC);
    if (hold > HOLD_KEEP_IMAGE_MAX) return false;
    size += 4 + hold;
  }
  if (journal.size() < size) return false;
  if (LoadLe<u32>(journal.data() + size - CRC) != crc_of(journal.data(), size - CRC)) return false;
  const u8* p = journal.data() + HEADER;
  for (u32 i = 0; i < n; ++i, p += ENTRY) {
    const u32 s = LoadLe<u32>(p);
    if (s >= SECTOR_COUNT) return false;
    content.sectors.emplace_back(s, p + 4);
  }
  if ((images & IMAGE_AM) != 0) {
    content.am = p;
    p += AM_SIZE;
  }
  if ((images & IMAGE_TM) != 0) {
    content.tm = p;
    p += TM_SIZE;
  }
  if ((images & IMAGE_NET) != 0) {
    content.net = p + 4;
    content.net_length = net;
    p += 4 + net;
  }
  if ((images & IMAGE_SPOOL) != 0) {
    content.spool_size = LoadLe<u32>(p);
    content.spool = p + 4;
    p += 4 + content.spool_size;
  }
  if ((images & IMAGE_HOLD) != 0) {
    content.hold_size = LoadLe<u32>(p);
    content.hold = p + 4;
  }
  return true;
}

namespace {

// Empties the journal by clearing its name bytes (the file keeps its size, so that writing
// the next journal over it changes no more than its content); `synced`: so that it stays
// empty after a power cut. A save that is over need not sync it: should the emptying be
// lost, the next start applies the journal of that save once more, which writes what the
// files already hold (every write in place follows a journal of its own on the card, so no
// later save can have changed them).
bool empty_journal(bool synced) {
  int fd = ::open(journal_path().c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return false;
    unfinished = false;
    return true;
  }
  FdCloser f{fd};
  const u8 none[sizeof MAGIC] = {};
  if (!StepPwrite(fd, none, sizeof none, 0) || (synced && !StepDataSync(fd))) return false;
  unfinished = false;
  return true;
}

// An emptied journal (or none): nothing to apply.
bool empty(const std::vector<u8>& journal) {
  for (std::size_t i = 0; i < sizeof MAGIC; ++i)
    if (i < journal.size() && journal[i] != 0) return false;
  return true;
}

}  // namespace

bool JournalDiscard() {
  return empty_journal(true);
}

bool JournalReplay(int data_fd) {
  std::vector<u8> bytes;
  if (!read_journal(bytes)) return false;
  if (empty(bytes)) {
    unfinished = false;
    return true;
  }
  JournalContent content;
  if (!JournalRead(bytes, content)) return JournalDiscard();  // cut while it was written
  FdCloser own{-1};
  if (data_fd < 0 && !content.sectors.empty()) {
    own.fd = ::open(DataFile("jpos.d00").c_str(), O_RDWR | O_CLOEXEC);
    // Without a data memory file the start creates a new one: nothing is left to apply.
    if (own.fd < 0) return errno == ENOENT && JournalDiscard();
    data_fd = own.fd;
  }
  if (!put_data(data_fd, content) || !put_image("jpos.jap", content.am, AM_SIZE) ||
      !put_image("jpos.j00", content.tm, TM_SIZE) ||
      !put_image(NET_IMAGE_FILE, content.net, content.net_length)) {
    unfinished = true;
    return false;
  }
  return empty_journal(false);
}

SaveResult JournalSave(int data_fd, const SaveParts& parts) {
  SaveResult r;
  if (parts.sectors.empty() && parts.am == nullptr && parts.tm == nullptr && parts.net == nullptr &&
      parts.spool == nullptr && parts.hold == nullptr) {
    r.journal = r.data = r.am = r.tm = r.net = r.done = true;
    return r;
  }
  if (unfinished && !JournalReplay(data_fd)) return r;

  // 1. The journal, synced (and its folder, when the file is new).
  const std::vector<u8> bytes = JournalBytes(parts);
  const std::string path = journal_path();
  const bool existed = ::access(path.c_str(), F_OK) == 0;
  {
    FdCloser f{::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)};
    if (f.fd < 0) return r;
    unfinished = true;
    if (!StepPwrite(f.fd, bytes.data(), bytes.size(), 0) || !StepDataSync(f.fd)) return r;
  }
  if (!existed && !StepSyncFolder(path)) return r;
  r.journal = true;

  // 2. Everything in place.
  JournalContent content;
  JournalRead(bytes, content);
  r.data = put_data(data_fd, content);
  r.am = put_image("jpos.jap", parts.am, AM_SIZE);
  r.tm = put_image("jpos.j00", parts.tm, TM_SIZE);
  r.net = put_image(NET_IMAGE_FILE, content.net, content.net_length);

  // 3. The journal emptied: the save is over.
  r.done = r.data && r.am && r.tm && r.net && empty_journal(false);
  return r;
}
