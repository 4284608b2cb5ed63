// The 8 MiB data memory (file jpos.d00): every record file and the journal.
//
// It has no header and no structure of its own: the table of file bases and the record-file
// descriptors in AM lay the files out. Every transfer goes through the global cursor
// DataOffset: set it (through a record file's Get...Offset), then ReadData / WriteData field
// by field, each call continuing where the one before ended. Writes mark their 4 KiB
// sectors dirty; POS_RamSave writes the marked sectors back to the file.
#pragma once

#include "app/core/memory.h"

inline constexpr u32 DATA_MEM_SIZE = 0x800000;  // 8388608 bytes
inline constexpr u32 SECTOR_SIZE = 4096;
inline constexpr u32 SECTOR_COUNT = DATA_MEM_SIZE / SECTOR_SIZE;  // 2048

// The data memory (DATA_MEM_SIZE bytes) and the dirty flag of each sector (SECTOR_COUNT
// bytes, non-zero = dirty); null until allocated by HW_HardInit or DataMemoryAllocate.
extern u8* MemPtr;
extern u8* SecPtr;
// The other blocks allocated with them and never stored: BufPtr (BUF_SIZE bytes: the
// network print ring in its first 128 KiB, the network data ring of 32 KiB at 0x20000, a
// hold area of 8192 bytes at 0x28000) and KeyPtr (KEY_STORE_SIZE bytes: the key records of
// key screens 1-7, 3636 bytes a screen).
inline constexpr u32 BUF_SIZE = 0x2A000;
inline constexpr u32 KEY_STORE_SIZE = 25452;
extern u8* BufPtr;
extern u8* KeyPtr;
// The hold area in BufPtr. With the PC link's block mode (option 281) a held sale uses only
// its first HOLD_AREA_BLOCK_MODE bytes; the rest holds the PC link's block of text records.
inline constexpr u32 HOLD_AREA_OFFSET = 0x28000;
inline constexpr u32 HOLD_AREA_SIZE = 8192;
inline constexpr u32 HOLD_AREA_BLOCK_MODE = 7678;
static_assert(HOLD_AREA_OFFSET + HOLD_AREA_SIZE <= BUF_SIZE);

// The cursor of every transfer: a byte offset into the data memory.
extern u32 DataOffset;

// Allocates (zeroed) the data memory, the sector flags and the other blocks when not yet
// allocated; returns false when an allocation failed (then nothing stays allocated).
bool DataMemoryAllocate();
// Frees every block.
void DataMemoryFree();

// mode 0 read, 1 write `length` bytes between `buffer` and the data memory at DataOffset,
// then advance DataOffset by the bytes moved. A transfer that would pass the end of the
// data memory is cut there; at or past the end nothing moves. Writes mark every sector from
// the one holding the first byte written to the one holding the last. Returns the number
// of bytes moved (0 without a data memory). A write asks for the deferred save (POS_Update).
u16 HW_ReadWrite(int mode, void* buffer, u16 length);
inline u16 ReadData(void* buffer, u16 length) {
  return HW_ReadWrite(0, buffer, length);
}
inline u16 WriteData(const void* buffer, u16 length) {
  return HW_ReadWrite(1, const_cast<void*>(buffer), length);
}

// The `length` bytes from `at` to read in place, without a copy or DataOffset: null unless
// the data memory exists and the whole range lies inside it. Valid until the next write.
const u8* DataBytes(u32 at, u32 length);

// Moves `length` bytes inside the data memory from offset `from` to offset `to` (the two
// ranges may overlap), marking the destination's sectors dirty like a write and asking for
// the deferred save; DataOffset stays as it is. A range that would pass the end of the data
// memory is refused whole. Returns the bytes moved (0 when refused or without a data memory).
u32 MoveData(u32 to, u32 from, u32 length);

// An unsigned integer (little-endian) read or written at DataOffset, which moves on by its
// size.
template <class T>
inline T ReadDataLe() {
  u8 b[sizeof(T)] = {};
  ReadData(b, sizeof b);
  return LoadLe<T>(b);
}
template <class T>
inline void WriteDataLe(T value) {
  u8 b[sizeof(T)];
  StoreLe<T>(b, value);
  WriteData(b, sizeof b);
}
inline u16 ReadDataU16() {
  return ReadDataLe<u16>();
}
inline void WriteDataU16(u16 value) {
  WriteDataLe<u16>(value);
}
inline u32 ReadDataU32() {
  return ReadDataLe<u32>();
}
inline void WriteDataU32(u32 value) {
  WriteDataLe<u32>(value);
}

// Moves DataOffset on by n bytes without a transfer (over stored bytes that are kept), never
// past the end of the data memory.
inline void SkipData(u32 n) {
  DataOffset = DataOffset >= DATA_MEM_SIZE || n > DATA_MEM_SIZE - DataOffset ? DATA_MEM_SIZE
                                                                             : DataOffset + n;
}

// Change epochs. Every change of the data memory (a write, a move, a clear, a load from its
// file) counts one epoch and stamps it on the sectors it touched, so that a module that keeps
// what it learned from the data memory can tell whether those bytes changed since.
// DataEpoch: the epoch of the latest change. DataChangedSince: true when a byte of the
// `length` bytes from `from` (cut at the end of the data memory) changed after `epoch`.
std::uint64_t DataEpoch();
bool DataChangedSince(u32 from, u32 length, std::uint64_t epoch);
// Stamps every sector without marking it dirty: the whole memory was loaded from its file
// (or, in a test, laid down directly).
void DataMemoryReplaced();

// n = 0 zeroes the whole data memory, marks every sector dirty and asks for the deferred
// save; any n returns the size.
u32 HW_ClearMemory(int n);
inline u32 DataMemory(int n) {
  return HW_ClearMemory(n);
}

// The data memory without the open sale. While a sale is open (SaleOpen) its first write
// into a sector keeps that sector as it was before (its pre-image); writes made inside a
// DataApartFromSale scope (what the network or another register changes meanwhile) change
// the pre-images as well, in the bytes they change. A save while the sale is open writes the
// pre-images in place of their sectors: the card holds everything but the sale. The
// pre-images are dropped once no sale is open (at the next write or save, or DataSaleEnded).
class DataApartFromSale {
 public:
  DataApartFromSale();
  ~DataApartFromSale();
  DataApartFromSale(const DataApartFromSale&) = delete;
  DataApartFromSale& operator=(const DataApartFromSale&) = delete;
};
// The pre-image of sector `s` (SECTOR_SIZE bytes; null when the open sale has not written
// into it); `unsaved` tells whether it holds bytes the card does not. DataSaleFreeSaved: the
// pre-image of `s` is on the card.
const u8* DataSaleFreeSector(u32 s, bool* unsaved);
void DataSaleFreeSaved(u32 s);
void DataSaleEnded();

// Saves and restores DataOffset around background work that runs inside a wait.
class DataOffsetGuard {
 public:
  DataOffsetGuard() : saved_(DataOffset) {}
  ~DataOffsetGuard() { DataOffset = saved_; }
  DataOffsetGuard(const DataOffsetGuard&) = delete;
  DataOffsetGuard& operator=(const DataOffsetGuard&) = delete;

 private:
  u32 saved_;
};
