// The save journal: every save of the memory files is one step that a power cut cannot
// split. What a save writes (changed sectors of the data memory, the AM and TM images) is
// first written whole into the journal file jpos.jnl beside jpos.d00 and synced; only then
// are the sectors written in place into jpos.d00 and the images into jpos.jap and jpos.j00;
// once all of that is synced the journal is emptied (without a sync of its own: a journal
// that a power cut brings back is applied once more, which changes nothing). A start (and a
// save that follows one that did not finish) applies a complete journal again and ignores an
// incomplete one, so the files always hold either everything of a save or nothing of it.
// jpos.d00, jpos.jap and jpos.j00 keep their formats; the journal is a file of its own.
//
// File format of jpos.jnl (must not change; little-endian). The file keeps the size of the
// longest journal written into it; a journal is written over the start of it, and bytes
// behind its end are left from an earlier one. A missing file, or one whose first 8 bytes
// are zero (an emptied journal), means "nothing to apply".
//   0   8 bytes  "JPOSJNL1"
//   8   u32      n, the number of sectors (at most 2048)
//   12  u32      images: bit 0 the AM image follows the sectors, bit 1 the TM image, bit 2
//                the network state, bit 3 the print queue (print_keep.h), bit 4 the parked
//                sale (hold_keep.h)
//   16  n times  u32 sector number s (below 2048), then the 4096 bytes of sector s
//       then the AM image (5111 bytes) and the TM image (10388 bytes) when present
//       then, with bit 2 of the images, the network state for jpos.net: u32 length (at most
//       NET_IMAGE_MAX), then that many bytes
//       then, with bit 3 of the images, the print queue: u32 length (at most
//       PRINT_KEEP_IMAGE_MAX), the bytes of jpos.spl
//       then, with bit 4 of the images, the parked sale: u32 length (at most
//       HOLD_KEEP_IMAGE_MAX), the bytes of jpos.hld
//   end u32      CRC-32 of every byte of the journal before it (zlib's crc32: reflected
//                polynomial 0xEDB88320, start and final xor 0xFFFFFFFF; "123456789" gives
//                0xCBF43926)
// A journal is complete only when the file holds all the bytes its header says and the CRC
// matches.
#pragma once

#include <cstddef>
#include <vector>

#include "app/core/memory.h"

// What one save writes: the sectors listed (their content taken from `memory`, the data
// memory), and the images given (null: not part of this save).
struct SaveParts {
  const u8* memory = nullptr;
  std::vector<u32> sectors;
  const u8* am = nullptr;  // AM_SIZE bytes for jpos.jap
  const u8* tm = nullptr;  // TM_SIZE bytes for jpos.j00
  // Where the bytes of each listed sector come from when not from `memory` (empty: all from
  // `memory`; else one pointer a sector, SECTOR_SIZE bytes each).
  std::vector<const u8*> sources;
  // The network state for jpos.net (null: not part of this save).
  const std::vector<u8>* net = nullptr;
  // The print queue for jpos.spl (print_keep.h), saved with the data memory; null: not part
  // of this save.
  const std::vector<u8>* spool = nullptr;
  // The parked sale for jpos.hld (hold_keep.h), saved with the data memory; null: not part
  // of this save.
  const std::vector<u8>* hold = nullptr;
};
// The file of the network state (its format: app/comm/netstate.h) and its greatest size.
inline constexpr const char* NET_IMAGE_FILE = "jpos.net";
inline constexpr std::size_t NET_IMAGE_MAX = 65536;

// How far a save got. `journal`: the journal was written and synced (false: nothing in the
// files changed). `data` (the sectors with the print queue and the parked sale), `am`, `tm`: that part is in
// place and synced (true as well for a part the save does not hold). `done`: everything is
// in place and the journal emptied; when a save is not done but its journal was written, the
// journal is applied again before the next save and at the next start.
struct SaveResult {
  bool journal = false, data = false, am = false, tm = false, net = false, done = false;
};

// Saves `parts` as one step into the memory files of DataFile(); `data_fd` is jpos.d00, open
// for writing. A save with nothing to write does nothing and is done.
SaveResult JournalSave(int data_fd, const SaveParts& parts);

// Applies a complete journal to jpos.d00 (`data_fd`, or opened here when it is negative),
// jpos.jap and jpos.j00, then empties it; an incomplete journal is emptied unapplied. true
// when no journal is left to apply; false when applying or emptying it failed (the journal
// stays for the next try).
bool JournalReplay(int data_fd);

// Empties the journal unapplied: before the memory files are replaced as a whole (a reset,
// a new data memory, a restore from a backup). true when done.
bool JournalDiscard();

// The bytes of the journal of `parts` and, the other way, a complete journal read back:
// its sectors (number and content, pointing into `journal`) and images (null when absent).
// JournalRead returns false for an incomplete or unsound journal.
std::vector<u8> JournalBytes(const SaveParts& parts);
struct JournalContent {
  std::vector<std::pair<u32, const u8*>> sectors;
  const u8* am = nullptr;
  const u8* tm = nullptr;
  const u8* net = nullptr;
  std::size_t net_length = 0;
  const u8* spool = nullptr;
  u32 spool_size = 0;
  const u8* hold = nullptr;
  u32 hold_size = 0;
};
bool JournalRead(const std::vector<u8>& journal, JournalContent& content);
