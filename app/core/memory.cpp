// The memories AM, TM, WM and the data memory, and their bounded accessors.
#include "app/core/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/tm.h"

u8 AM[AM_SIZE];
u8 TM[TM_SIZE];
u8 WM[WM_SIZE];

u16 POS_Update = 0;
u16 POS_Update_2 = 0;

u8* MemPtr = nullptr;
u8* SecPtr = nullptr;
u8* BufPtr = nullptr;
u8* KeyPtr = nullptr;
u32 DataOffset = 0;

int ParamOffset(int n) {
  if (n >= 1 && n <= 128) return static_cast<int>(AM_SysParam.offset) + n - 1;
  if (n >= 129 && n <= 256) return static_cast<int>(AM_SysParam2.offset) + n - 129;
  return -1;
}

int OptionOffset(int n) {
  if (n < 1 || n > 1024) return -1;
  int byte = (n - 1) / 8;
  return byte < 64 ? static_cast<int>(AM_SysOption.offset) + byte
                   : static_cast<int>(AM_SysOption2.offset) + byte - 64;
}

u8 Param(int n) {
  int off = ParamOffset(n);
  return off < 0 ? 0 : AM[off];
}

void LoadAm(std::span<const u8> image) {
  std::copy_n(image.begin(), std::min(image.size(), AM_SIZE), AM);
  AmChanged();
}

void SetParam(int n, u8 value) {
  int off = ParamOffset(n);
  if (off < 0) return;
  AM[off] = value;
  AmChanged();
}

int Option(int n) {
  int off = OptionOffset(n);
  return off < 0 ? 0 : (AM[off] >> ((n - 1) % 8)) & 1;
}

void SetOption(int n, bool on) {
  int off = OptionOffset(n);
  if (off < 0) return;
  u8 bit = static_cast<u8>(1u << ((n - 1) % 8));
  AM[off] = on ? static_cast<u8>(AM[off] | bit) : static_cast<u8>(AM[off] & ~bit);
  AmChanged();
}

u8* AmReceiptLine(int block, int line) {
  if (block < 0 || block > 3 || line < 0 || line >= static_cast<int>(AM_LINES_PER_BLOCK))
    return nullptr;
  return AM + AM_HeaderLines.offset + (block * AM_LINES_PER_BLOCK + line) * AM_LINE_SIZE;
}

u32 FileBaseOf(int f) {
  if (f < FIRST_FILE_NUMBER || f > LAST_FILE_NUMBER) return 0;
  return AM_FileBase.get(static_cast<std::size_t>(f - FIRST_FILE_NUMBER));
}

// --- TM records -----------------------------------------------------------------------

namespace {

struct TextBlock {
  u32 base, size, count;
  int first;  // number of the first record (errors count from 1)
};

TextBlock text_block(TextKind kind) {
  switch (kind) {
    case TextKind::Weekday:
      return {TM_WEEKDAY_BASE, TM_WEEKDAY_SIZE, TM_WEEKDAY_COUNT, 0};
    case TextKind::Month:
      return {TM_MONTH_BASE, TM_MONTH_SIZE, TM_MONTH_COUNT, 0};
    case TextKind::Error:
      return {TM_ERROR_BASE, TM_ERROR_SIZE, TM_ERROR_COUNT, 1};
    case TextKind::Message:
      return {TM_MESSAGE_BASE, TM_MESSAGE_SIZE, TM_MESSAGE_COUNT, 0};
    case TextKind::Caption:
      return {TM_CAPTION_BASE, TM_CAPTION_SIZE, TM_CAPTION_COUNT, 0};
    case TextKind::Label:
      return {TM_LABEL_BASE, TM_LABEL_SIZE, TM_LABEL_COUNT, 0};
  }
  return {0, 0, 0, 0};
}

static_assert(TM_LABEL_BASE + TM_LABEL_SIZE * TM_LABEL_COUNT == TM_SIZE);
static_assert(TM_CAPTION_BASE + TM_CAPTION_SIZE * TM_CAPTION_COUNT == TM_LABEL_BASE);
static_assert(TM_MESSAGE_BASE + TM_MESSAGE_SIZE * TM_MESSAGE_COUNT == TM_CAPTION_BASE);
static_assert(TM_ERROR_BASE + TM_ERROR_SIZE * TM_ERROR_COUNT == TM_MESSAGE_BASE);
static_assert(TM_MONTH_BASE + TM_MONTH_SIZE * TM_MONTH_COUNT == TM_ERROR_BASE);

}  // namespace

u32 TmRecordSize(TextKind kind) {
  return text_block(kind).size;
}

u8* TmRecord(TextKind kind, int index) {
  TextBlock b = text_block(kind);
  int k = index - b.first;
  if (k < 0 || k >= static_cast<int>(b.count)) return nullptr;
  return TM + b.base + b.size * static_cast<u32>(k);
}

std::string_view TmText(TextKind kind, int index) {
  const u8* rec = TmRecord(kind, index);
  if (rec == nullptr) return {};
  u32 size = TmRecordSize(kind);
  u32 n = 0;
  while (n < size && rec[n] != 0) ++n;
  return {reinterpret_cast<const char*>(rec), n};
}

// --- Data memory ----------------------------------------------------------------------

namespace {

std::uint64_t epoch = 0;                        // the latest change
std::uint64_t sector_epoch[SECTOR_COUNT] = {};  // the latest change of each sector

// Marks the sectors of `length` (> 0) bytes from `from` dirty, stamped with a new epoch.
void mark_sectors(u32 from, u32 length) {
  ++epoch;
  for (u32 s = from / SECTOR_SIZE; s <= (from + length - 1) / SECTOR_SIZE; ++s) {
    SecPtr[s] = 1;
    sector_epoch[s] = epoch;
  }
}

// While a sale is open its items are posted as they are sold, but the card must keep the
// state without them until the sale ends. So the first write of the sale into a sector keeps
// the sector as it was (its pre-image), and a save while the sale is open writes the
// pre-image in its place. Writes made apart from the sale (a DataApartFromSale scope) change
// the pre-images too, in the bytes they change, so that such a save keeps them.
struct PreImage {
  bool unsaved = false;  // holds bytes that the card does not
  u8 bytes[SECTOR_SIZE];
};
std::unique_ptr<PreImage> pre_images[SECTOR_COUNT];
u32 pre_image_count = 0;
int apart_depth = 0;

void drop_pre_images() {
  if (pre_image_count == 0) return;
  for (auto& p : pre_images) p.reset();
  pre_image_count = 0;
}

// Before the `length` (> 0) bytes from `to` become `bytes`.
void before_write(u32 to, const u8* bytes, u32 length) {
  if (!SaleOpen()) {
    drop_pre_images();  // the sale has ended: the data memory holds it whole
    return;
  }
  for (u32 s = to / SECTOR_SIZE; s <= (to + length - 1) / SECTOR_SIZE; ++s) {
    std::unique_ptr<PreImage>& p = pre_images[s];
    const u32 start = s * SECTOR_SIZE;
    if (apart_depth > 0) {
      if (p == nullptr) continue;  // the sale has not touched it: the sector itself is saved
      const u32 from = std::max(start, to), end = std::min(start + SECTOR_SIZE, to + length);
      for (u32 i = from; i < end; ++i) {
        const u8 b = bytes[i - to];
        if (MemPtr[i] != b) {
          p->bytes[i - start] = b;
          p->unsaved = true;
        }
      }
    } else if (p == nullptr) {
      p = std::make_unique<PreImage>();
      std::memcpy(p->bytes, MemPtr + start, SECTOR_SIZE);
      p->unsaved = SecPtr[s] != 0;
      ++pre_image_count;
    }
  }
}

// The data memory is mapped on its own, zeroed and aligned to 2 MiB, and the kernel is asked
// to back it with huge pages: reading the 8 MiB file into it at the start then costs a few
// page faults instead of one per 4 KiB page (each of them zeroing the page first). Null when
// the mapping fails; where huge pages are not offered it works all the same.
u8* map_data_memory() {
  constexpr std::uintptr_t ALIGN = 2u << 20;
  void* map = ::mmap(nullptr, DATA_MEM_SIZE + ALIGN, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(map);
  const std::uintptr_t aligned = (start + ALIGN - 1) & ~(ALIGN - 1);
  if (aligned > start) ::munmap(map, aligned - start);
  ::munmap(reinterpret_cast<void*>(aligned + DATA_MEM_SIZE), start + ALIGN - aligned);
  ::madvise(reinterpret_cast<void*>(aligned), DATA_MEM_SIZE, MADV_HUGEPAGE);
  return reinterpret_cast<u8*>(aligned);
}

}  // namespace

bool DataMemoryAllocate() {
  if (MemPtr != nullptr && SecPtr != nullptr && BufPtr != nullptr && KeyPtr != nullptr) return true;
  DataMemoryFree();
  MemPtr = map_data_memory();
  SecPtr = static_cast<u8*>(std::calloc(SECTOR_COUNT, 1));
  BufPtr = static_cast<u8*>(std::calloc(BUF_SIZE, 1));
  KeyPtr = static_cast<u8*>(std::calloc(KEY_STORE_SIZE, 1));
  if (MemPtr == nullptr || SecPtr == nullptr || BufPtr == nullptr || KeyPtr == nullptr) {
    DataMemoryFree();
    return false;
  }
  DataMemoryReplaced();
  return true;
}

std::uint64_t DataEpoch() {
  return epoch;
}

bool DataChangedSince(u32 from, u32 length, std::uint64_t since) {
  if (length == 0 || from >= DATA_MEM_SIZE) return false;
  const u32 last = (length > DATA_MEM_SIZE - from ? DATA_MEM_SIZE - 1 : from + length - 1);
  for (u32 s = from / SECTOR_SIZE; s <= last / SECTOR_SIZE; ++s)
    if (sector_epoch[s] > since) return true;
  return false;
}

void DataMemoryReplaced() {
  drop_pre_images();
  ++epoch;
  std::fill(std::begin(sector_epoch), std::end(sector_epoch), epoch);
}

void DataMemoryFree() {
  if (MemPtr != nullptr) ::munmap(MemPtr, DATA_MEM_SIZE);
  std::free(SecPtr);
  std::free(BufPtr);
  std::free(KeyPtr);
  MemPtr = nullptr;
  SecPtr = nullptr;
  BufPtr = nullptr;
  KeyPtr = nullptr;
}

u16 HW_ReadWrite(int mode, void* buffer, u16 length) {
  if (MemPtr == nullptr || SecPtr == nullptr || DataOffset >= DATA_MEM_SIZE) return 0;
  u32 len = length;
  if (len > DATA_MEM_SIZE - DataOffset) len = DATA_MEM_SIZE - DataOffset;
  if (len == 0) return 0;
  if (mode == 0) {
    std::memcpy(buffer, MemPtr + DataOffset, len);
  } else {
    before_write(DataOffset, static_cast<const u8*>(buffer), len);
    std::memcpy(MemPtr + DataOffset, buffer, len);
    mark_sectors(DataOffset, len);
    POS_Update = 1;
  }
  DataOffset += len;
  return static_cast<u16>(len);
}

const u8* DataBytes(u32 at, u32 length) {
  if (MemPtr == nullptr || at > DATA_MEM_SIZE || length > DATA_MEM_SIZE - at) return nullptr;
  return MemPtr + at;
}

u32 MoveData(u32 to, u32 from, u32 length) {
  if (MemPtr == nullptr || SecPtr == nullptr || length == 0) return 0;
  if (to >= DATA_MEM_SIZE || from >= DATA_MEM_SIZE || length > DATA_MEM_SIZE - to ||
      length > DATA_MEM_SIZE - from)
    return 0;
  if (SaleOpen() || pre_image_count != 0) {
    const std::vector<u8> moved(MemPtr + from, MemPtr + from + length);
    before_write(to, moved.data(), length);
  }
  std::memmove(MemPtr + to, MemPtr + from, length);
  mark_sectors(to, length);
  POS_Update = 1;
  return length;
}

u32 HW_ClearMemory(int n) {
  if (n == 0 && MemPtr != nullptr && SecPtr != nullptr) {
    std::memset(MemPtr, 0, DATA_MEM_SIZE);
    std::memset(SecPtr, 1, SECTOR_COUNT);
    DataMemoryReplaced();
    POS_Update = 1;
  }
  return DATA_MEM_SIZE;
}

DataApartFromSale::DataApartFromSale() {
  ++apart_depth;
}
DataApartFromSale::~DataApartFromSale() {
  --apart_depth;
}

const u8* DataSaleFreeSector(u32 s, bool* unsaved) {
  if (s >= SECTOR_COUNT || pre_images[s] == nullptr) return nullptr;
  if (unsaved != nullptr) *unsaved = pre_images[s]->unsaved;
  return pre_images[s]->bytes;
}

void DataSaleFreeSaved(u32 s) {
  if (s < SECTOR_COUNT && pre_images[s] != nullptr) pre_images[s]->unsaved = false;
}

void DataSaleEnded() {
  drop_pre_images();
}
