// The PLU code index: look-up, creation and deletion of codes, the merge and compaction
// that keep it sorted, its clearing, the re-index programs and the deferred re-index of the
// main loop (see plu.h for the stored index, which is a file format).
//
// Every change keeps each record number in the slots exactly once: entries move by
// swapping their record numbers with the slot they land on. An operation that hands control
// to the background round (long runs, the operator's confirmation) refuses index calls that
// arrive from inside that round, so the index never changes under a run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "app/comm/comm.h"
#include "app/comm/computer.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/files/files.h"
#include "app/files/plu.h"
#include "app/output/crt.h"
#include "app/output/message.h"
#include "app/reports/reports.h"

namespace {

constexpr u32 INDEX_HEAD = 8;  // N1 and N2
constexpr u32 INDEX_NUMBER = 2;
constexpr u32 MAX_CODE_BYTES = 8;
constexpr u8 DROPPED = 0xFF;  // first code byte of a recent slot a merge has emptied
constexpr u32 PROGRESS_STEPS = 100;
constexpr u32 CLEAR_PROGRESS_STEPS = 1000;
constexpr u16 PC_ROUND_MS = 20;       // the background round of a PC's long run, at most this often
constexpr u32 PC_ROUND_STEPS = 1000;  // and the clock is looked at every this many steps
constexpr u32 KEY_LAST = 0xFFFF;

constexpr int KIND_DELETE = 0, KIND_EMPTY = 1, KIND_WITH_DATA = 2;
constexpr int MODE_LOOK_UP = 0, MODE_CREATE = 1, MODE_DELETE = 2, MODE_CREATE_DATA = 3,
              MODE_MAIN_ONLY = 4;
constexpr int CLEAR_RECORDS = 253, CLEAR_REBUILD = 254, CLEAR_RESET = 255;
constexpr int PROG_MERGE_COMPACT = 100, PROG_MERGE = 101, PROG_COMPACT = 102, PROG_COUNT_NEW = 103,
              PROG_LIST_NEW = 104, PROG_CHANGED_FIRST = 105, PROG_CHANGED_LAST = 107;

constexpr u16 CONFIRM_WITH_DATA = 28;  // the subtotal key confirms a creation with data
constexpr u16 CONFIRM_PLAIN = 13;      // the enter key's attribute confirms the rest
constexpr u16 CONFIRM_BUZZ_MS = 1000;
constexpr int WINDOW_CONFIRM = 103;
constexpr int HOLD_SLOTS_FREE = 5;  // ClerkIntCmd: 1 when no sale is parked

// PrinterSelection words of the printed lines.
constexpr u16 SEL_OPERATOR = 0x0001;
constexpr u16 SEL_JOURNAL = 0x0010;
constexpr u16 SEL_PRINTED = 0x0038;    // receipt, journal, electronic journal
constexpr u16 SEL_JOURNALS = 0x0018;   // journal, electronic journal
constexpr u16 SEL_PROGRAMS = 0x003D;   // operator display, screen window, journals, receipt
constexpr u8 REMOTE_PRINTER_PORT = 9;  // ports above are printers of other registers
constexpr u16 PROG_DUMP_DELETED = 0xFFFE;
constexpr u16 PROG_DUMP_LEFT = 0xFFFF;

// True while an index operation runs the background round or waits for the operator.
bool serving = false;

class Serving {
 public:
  Serving() { serving = true; }
  ~Serving() { serving = false; }
  Serving(const Serving&) = delete;
  Serving& operator=(const Serving&) = delete;
};

// The index as the settings place it; valid only in code mode with records and a file whose
// settings fit AM.
struct Index {
  u32 base, count, len, slot;
};
bool index_of(Index& x) {
  const u32 len = AM_PluCodeLen.get();
  const u32 count = AM_PluCount.get();
  if (len == 0 || len > MAX_CODE_BYTES || count == 0 || !RecordFileConsistent(PluFile))
    return false;
  x = {AM_PluIndexBase.get(), count, len, INDEX_NUMBER + len};
  return true;
}

// The `bytes` from `at` to read in place, or null when they do not all lie in the data memory.
const u8* bytes_in_place(u32 at, std::uint64_t bytes) {
  return bytes <= DATA_MEM_SIZE ? DataBytes(at, static_cast<u32>(bytes)) : nullptr;
}

u32 slot_at(const Index& x, u32 k) {
  return x.base + INDEX_HEAD + x.slot * (k - 1);
}

u32 read_u32(u32 at) {
  u8 b[4] = {};
  DataOffset = at;
  ReadData(b, 4);
  return LoadLe<u32>(b);
}
void write_u32(u32 at, u32 v) {
  u8 b[4];
  StoreLe<u32>(b, v);
  DataOffset = at;
  WriteData(b, 4);
}

// N1 and N2 as stored, bounded to the slots there are.
struct Head {
  u32 n1, n2;
};
Head head(const Index& x) {
  const u32 n1 = std::min(read_u32(x.base), x.count);
  const u32 n2 = std::min(read_u32(x.base + 4), x.count - n1);
  return {n1, n2};
}
void set_head(const Index& x, u32 n1, u32 n2) {
  write_u32(x.base, n1);
  write_u32(x.base + 4, n2);
}

// The slot of the recent part's place j (1..N2).
u32 recent_slot(const Index& x, const Head& h, u32 j) {
  return x.count - h.n2 + j;
}

struct Slot {
  u16 record;
  u8 code[MAX_CODE_BYTES];
};
Slot read_slot(const Index& x, u32 k) {
  Slot s{};
  u8 number[INDEX_NUMBER];
  DataOffset = slot_at(x, k);
  ReadData(number, INDEX_NUMBER);
  ReadData(s.code, static_cast<u16>(x.len));
  s.record = LoadLe<u16>(number);
  return s;
}
void write_slot(const Index& x, u32 k, const Slot& s) {
  u8 number[INDEX_NUMBER];
  StoreLe<u16>(number, s.record);
  DataOffset = slot_at(x, k);
  WriteData(number, INDEX_NUMBER);
  WriteData(s.code, static_cast<u16>(x.len));
}

// Moves the entry of slot `from` to slot `to`, whose record number goes to `from`; a
// recent slot emptied by a merge is marked dropped.
void move_slot(const Index& x, u32 from, u32 to, bool drop) {
  if (from == to) return;
  Slot moving = read_slot(x, from);
  Slot landing = read_slot(x, to);
  write_slot(x, to, moving);
  moving.record = landing.record;
  if (drop) moving.code[0] = DROPPED;
  write_slot(x, from, moving);
}

// The merge and the repair work in place when the merged part can grow into the free slots
// below the recent part without reaching a recent entry not yet taken: the free slots hold
// the whole recent part. A PC's upload may fill more of them (new_code_limit); such a recent
// part is merged through a copy of it, and an interrupted merge never leaves one behind.
bool room_to_merge(const Index& x, const Head& h) {
  return static_cast<std::uint64_t>(h.n1) + 2ull * h.n2 <= x.count;
}

// The recent entries at which a new code is refused with error 40 until a re-index: half the
// slots outside the main part, so that the merge finds room beside the recent part. A PC's
// upload may go on up to PLU_UPLOAD_RECENT entries, to the last free slot but one (a file
// holds one code fewer than its records): near the end of the file half the free slots would
// be a few, and each of the many merges they took would move the whole main part.
u32 new_code_limit(int caller, const Index& x, const Head& h) {
  const u32 half = (x.count - h.n1) / 2;
  if (caller == PLU_CALLER_OPERATOR || caller == PLU_CALLER_MAIN_LOOP || half == 0) return half;
  return std::max(half, std::min(PLU_UPLOAD_RECENT, x.count - h.n1 - 1));
}

// The first bytes of record r (0 for a record number outside the file).
u32 record_at(u32 r) {
  return RecordFileBase(PluFile) + RecordStride(PluFile) * (r - 1);
}
bool record_free(const Index& x, u32 r, u16 bytes) {
  if (r == 0 || r > x.count) return true;
  u8 head_bytes[2] = {};
  DataOffset = record_at(r);
  ReadData(head_bytes, bytes);
  return head_bytes[0] == 0 && (bytes == 1 || head_bytes[1] == 0);
}

// --- The entries that name free records ------------------------------------------------------

// Between runs the index keeps, per record, which part names it (none, the main part or the
// recent part) and whether the record was free when last read, and so the number of entries
// of each part that a compaction would drop. It follows the index's own changes as it makes
// them, and the records through the change epochs of the data memory, so that a compaction
// of a part without such entries needs no walk and a full file is known full at once. A
// change of the index bytes by anything else (a PC writing the data memory, a load), of the
// settings, or an index it cannot follow (a record named twice or not at all, an interrupted
// merge) makes it read the index again when next asked.
enum Part : u8 { PART_NONE = 0, PART_MAIN = 1, PART_RECENT = 2 };

struct Tally {
  bool valid = false;
  Index x{};
  u32 records = 0, stride = 0;      // where the records lie
  std::uint64_t index_epoch = 0;    // the index bytes as the index itself last left them
  std::uint64_t records_epoch = 0;  // the free marks of the named records read up to here
  // Per sector of the data memory: the marks of the records touching it known up to here
  // (when later than records_epoch), learned from the PLU file's own record writes.
  std::vector<std::uint64_t> sector_known;
  std::vector<u8> part;  // per record number (0 unused)
  std::vector<u8> free;  // per record number, kept for named records
  u32 dead[3] = {};      // entries naming a free record, per part
};
Tally tally;

void forget_tally() {
  tally.valid = false;
}

u32 index_bytes(const Index& x) {
  return INDEX_HEAD + x.count * x.slot;
}

// Reads the whole index and the free marks of the records it names; false when it cannot be
// followed.
bool read_tally(const Index& x) {
  Tally& t = tally;
  t.valid = false;
  t.x = x;
  t.records = RecordFileBase(PluFile);
  t.stride = RecordStride(PluFile);
  if (t.stride == 0) return false;
  t.part.assign(x.count + 1, PART_NONE);
  t.free.assign(x.count + 1, 0);
  t.sector_known.assign(SECTOR_COUNT, 0);
  std::fill(std::begin(t.dead), std::end(t.dead), 0);
  const Head h = head(x);
  if (h.n2 > 0 && read_slot(x, x.count).code[0] == DROPPED) return false;
  const auto name = [&](u32 slot, Part p) {
    u8 number[INDEX_NUMBER];
    DataOffset = slot_at(x, slot);
    ReadData(number, INDEX_NUMBER);
    const u16 r = LoadLe<u16>(number);
    if (r == 0 || r > x.count || t.part[r] != PART_NONE) return false;
    t.part[r] = p;
    return true;
  };
  for (u32 k = 1; k <= h.n1; ++k)
    if (!name(k, PART_MAIN)) return false;
  for (u32 j = 1; j <= h.n2; ++j)
    if (!name(recent_slot(x, h, j), PART_RECENT)) return false;
  for (u32 r = 1; r <= x.count; ++r) {
    if (t.part[r] == PART_NONE) continue;
    t.free[r] = record_free(x, r, 2) ? 1 : 0;
    t.dead[t.part[r]] += t.free[r];
  }
  t.index_epoch = t.records_epoch = DataEpoch();
  t.valid = true;
  return true;
}

// The tally of index x, read again when the index bytes or the settings changed under it;
// false when the index cannot be followed. Call before the index changes itself.
bool index_tally(const Index& x) {
  const Tally& t = tally;
  const bool same = t.valid && t.x.base == x.base && t.x.count == x.count && t.x.len == x.len &&
                    t.records == RecordFileBase(PluFile) && t.stride == RecordStride(PluFile);
  if (same &&
      (DataEpoch() == t.index_epoch || !DataChangedSince(x.base, index_bytes(x), t.index_epoch)))
    return true;
  return read_tally(x);
}

// The index has changed itself (its tally followed the change).
void index_written() {
  if (tally.valid) tally.index_epoch = DataEpoch();
}

// Reads again the free marks of the named records whose first bytes changed since they were
// last read: for each changed sector of the records, the bytes from the first record that
// starts in it (or reaches into it) to its end are read in one block and the records' first
// two bytes looked at there.
void update_free_marks(const Index& x) {
  Tally& t = tally;
  if (!t.valid || DataEpoch() == t.records_epoch) return;
  const std::uint64_t since = t.records_epoch;
  const std::uint64_t end = t.records + static_cast<std::uint64_t>(t.stride) * x.count;
  for (std::uint64_t sector = t.records / SECTOR_SIZE; sector * SECTOR_SIZE < end; ++sector) {
    const std::uint64_t from = sector * SECTOR_SIZE;
    if (from >= DATA_MEM_SIZE) break;
    const std::uint64_t known = std::max(since, t.sector_known[static_cast<std::size_t>(sector)]);
    if (!DataChangedSince(static_cast<u32>(from), SECTOR_SIZE, known)) continue;
    // The records whose first two bytes touch the sector.
    const std::uint64_t low = from > t.records ? from - 1 - t.records : 0;
    const std::uint64_t high = std::min(end, from + SECTOR_SIZE) - 1 - t.records;
    const std::uint64_t q_first = (low + t.stride - 1) / t.stride;
    const std::uint64_t q_last = std::min<std::uint64_t>(high / t.stride, x.count - 1);
    if (q_first > q_last) continue;
    // From the first byte of the first record to the second byte of the last one: at most
    // the sector and two bytes.
    const std::uint64_t start = t.records + q_first * t.stride;
    const std::uint64_t stop = std::min<std::uint64_t>(t.records + q_last * t.stride + 2,
                                                       DATA_MEM_SIZE);
    u8 block[SECTOR_SIZE + 2] = {};
    DataOffset = static_cast<u32>(start);
    ReadData(block, static_cast<u16>(stop - start));
    for (std::uint64_t q = q_first; q <= q_last; ++q) {
      const u32 r = static_cast<u32>(q + 1);
      if (t.part[r] == PART_NONE) continue;
      const u8* first = block + (q - q_first) * t.stride;
      const u8 now = first[0] == 0 && first[1] == 0 ? 1 : 0;
      t.dead[t.part[r]] += now;
      t.dead[t.part[r]] -= t.free[r];
      t.free[r] = now;
    }
  }
  t.records_epoch = DataEpoch();
}

// Whether every sector of the `length` bytes from `at` is known to the tally: changed by
// nothing after the tally last read it or learned it.
bool sectors_known(u32 at, u32 length) {
  const Tally& t = tally;
  for (u32 s = at / SECTOR_SIZE; s <= (at + length - 1) / SECTOR_SIZE; ++s)
    if (DataChangedSince(s * SECTOR_SIZE, SECTOR_SIZE,
                         std::max(t.records_epoch, t.sector_known[s])))
      return false;
  return true;
}

// The record of the tally's file that begins at `at` (0 when none does).
u32 tallied_record(u32 at) {
  const Tally& t = tally;
  if (!t.valid || t.stride == 0 || t.records != RecordFileBase(PluFile) ||
      t.stride != RecordStride(PluFile) || at < t.records || (at - t.records) % t.stride != 0)
    return 0;
  const u32 q = (at - t.records) / t.stride;
  if (q >= t.x.count || t.records + static_cast<std::uint64_t>(t.stride) * (q + 1) > DATA_MEM_SIZE)
    return 0;
  return q + 1;
}

// Entries of `p` that name free records, from an up-to-date tally.
u32 dead_entries(Part p) {
  return tally.dead[p];
}

// Record r is named by a new entry of part p.
void tally_named(const Index& x, u32 r, Part p) {
  Tally& t = tally;
  if (!t.valid || r == 0 || r > x.count) return;
  t.dead[t.part[r]] -= t.part[r] != PART_NONE ? t.free[r] : 0;
  t.part[r] = p;
  t.free[r] = record_free(x, r, 2) ? 1 : 0;
  t.dead[p] += t.free[r];
}

}  // namespace

PluRecordWrites::PluRecordWrites(u32 at) : at_(at), record_(tallied_record(at)) {
  if (record_ != 0 && !sectors_known(at, tally.stride)) record_ = 0;
}

// Only the record's own bytes changed since the tally knew its sectors: the other records
// touching them keep their marks, this one's is read from its first two bytes, and the
// sectors are known up to now.
PluRecordWrites::~PluRecordWrites() {
  const u32 r = record_;
  Tally& t = tally;
  if (r == 0 || !t.valid) return;
  const DataOffsetGuard keep;
  const u8 now = record_free(t.x, r, 2) ? 1 : 0;
  if (t.part[r] != PART_NONE) {
    t.dead[t.part[r]] += now;
    t.dead[t.part[r]] -= t.free[r];
  }
  t.free[r] = now;
  for (u32 s = at_ / SECTOR_SIZE; s <= (at_ + t.stride - 1) / SECTOR_SIZE; ++s)
    t.sector_known[s] = DataEpoch();
}

namespace {

// --- The merge's free records ------------------------------------------------------------------

// The free records the merged part grows into. The merge works from the top down; the slots
// between the main entries still to move and the merged ones hold these records, one for each
// recent entry still to come. A main entry moving up swaps its record number into the slot it
// leaves, so a run of main entries moving up past them rotates them by the run's length, and
// the slot of each recent entry taken receives the top one. They are kept in a count tree over
// their first order, so that a run costs a few steps whatever its length.
class WaitingRecords {
 public:
  explicit WaitingRecords(std::vector<u16> records)
      : records_(std::move(records)), tree_(records_.size() + 1, 0), left_(records_.size()) {
    for (std::size_t p = 1; p < tree_.size(); ++p) {
      tree_[p] += 1;
      const std::size_t up = p + (p & (~p + 1));
      if (up < tree_.size()) tree_[up] += tree_[p];
    }
  }

  // A run of n main entries moved up past the waiting records.
  void Pass(u32 n) {
    if (left_ == 0) return;
    lowest_ = (lowest_ + left_ - n % left_) % left_;
  }

  // The top one, for the slot of the recent entry taken.
  u16 TakeTop() {
    if (left_ == 0) return 0;
    const u32 top = (lowest_ + left_ - 1) % left_;
    const u32 p = at(top);
    for (std::size_t q = p + 1; q < tree_.size(); q += q & (~q + 1)) tree_[q] -= 1;
    --left_;
    if (top < lowest_) --lowest_;  // one fewer in front of the lowest
    return records_[p];
  }

 private:
  // The index in the first order of the waiting record with k still waiting in front of it.
  u32 at(u32 k) const {
    std::size_t p = 0, step = 1;
    while (step * 2 < tree_.size()) step *= 2;
    for (; step > 0; step /= 2)
      if (p + step < tree_.size() && tree_[p + step] <= k) {
        p += step;
        k -= tree_[p];
      }
    return static_cast<u32>(p);
  }

  std::vector<u16> records_;
  std::vector<u32> tree_;
  u32 left_;
  u32 lowest_ = 0;  // the lowest of them, as the number still waiting in front of it
};

// The number of main entries among slots 1..i whose code is below `code` (the main part is
// sorted). Slot i is looked at first (an upload in ascending order moves nothing), then the
// slots below it in blocks that double up to MERGE_BLOCK slots, each read at once and searched
// by halves, so that a run of the merge costs a few reads.
constexpr u32 MERGE_BLOCK = 256;
u32 main_below(const Index& x, u32 i, const u8* code) {
  if (i == 0) return 0;
  // The slots are looked at in place when they lie inside the data memory, else copied.
  const u8* slots = bytes_in_place(slot_at(x, 1), static_cast<std::uint64_t>(x.slot) * i);
  u8 copy[MERGE_BLOCK * (INDEX_NUMBER + MAX_CODE_BYTES)];
  const u8* block = copy;
  const auto load = [&](u32 first, u32 count) {
    if (slots != nullptr) {
      block = slots + x.slot * (first - 1);
      return;
    }
    DataOffset = slot_at(x, first);
    ReadData(copy, static_cast<u16>(x.slot * count));
  };
  const int len = static_cast<int>(x.len);
  const auto below = [&](u32 k) {  // slot k of the block
    return Compare(block + x.slot * k + INDEX_NUMBER, code, len) < 0;
  };
  load(i, 1);
  if (below(0)) return i;
  u32 high = i - 1;  // the entries above `high` are not below
  for (u32 n = 16; high > 0; n = std::min(2 * n, MERGE_BLOCK)) {
    const u32 count = std::min(n, high), first = high - count + 1;
    load(first, count);
    if (below(0)) {
      u32 low = 0, above = count;  // block slot `low` is below; `above` and up are not
      while (above - low > 1) {
        const u32 mid = low + (above - low) / 2;
        if (below(mid))
          low = mid;
        else
          above = mid;
      }
      return first + low;
    }
    high = first - 1;
  }
  return 0;
}

// The background round and the PC link's keep-alive during long runs.
void keep_alive(int caller) {
  if (caller == PLU_CALLER_MAIN_LOOP) return;
  DataOffsetGuard keep;
  Serving round;
  CheckBackGround();
  if (caller != PLU_CALLER_OPERATOR) CheckSyncTimer();
}

// A count with a text on the printers of PrinterSelection.
void count_line(u32 n, const char* text) {
  Bcd b;
  DWordBcd(b, n);
  OutPut(&b, text, nullptr);
}

// The progress of a long run. For the operator and the main loop, every `every` steps the
// step count is shown on the operator display, and for the operator the background round runs
// with it. A PC gets no progress lines (it uploads thousands of codes, each with a short run):
// its runs keep the background round and the keep-alive going, at most every PC_ROUND_MS.
class Progress {
 public:
  Progress(int caller, const char* text, u32 every = PROGRESS_STEPS)
      : caller_(caller), text_(text), every_(every), round_at_(TimerRead()) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `n` more steps of the run are done.
  void Steps(u32 n) {
    const u32 before = done_;
    done_ += n;
    if (caller_ != PLU_CALLER_OPERATOR && caller_ != PLU_CALLER_MAIN_LOOP) {
      if (before / PC_ROUND_STEPS == done_ / PC_ROUND_STEPS) return;
      if (TimerCheck(round_at_) < PC_ROUND_MS) return;
      keep_alive(caller_);
      round_at_ = TimerRead();
      return;
    }
    for (u32 step = (before / every_ + 1) * every_; step <= done_; step += every_) {
      {
        PrinterSelectionGuard keep;
        PrinterSelection.set(SEL_OPERATOR);
        count_line(step, text_);
      }
      keep_alive(caller_);
    }
  }

 private:
  int caller_;
  const char* text_;
  u32 every_;
  u32 done_ = 0;
  u16 round_at_;
};

// The code's 2L digits, most significant first, NUL-ended (`text` holds 17 bytes).
void code_digits(const Bcd& code, u32 len, char* text) {
  BcdAsciLen(text, code, static_cast<int>(len));
  text[2 * len] = 0;
}

// The code with a text on the printers of PrinterSelection.
void code_line(const Bcd& code, u32 len, const char* text) {
  char line[2 * MAX_CODE_BYTES + 1 + 16];
  code_digits(code, len, line);
  std::strcat(line, " ");
  std::strcat(line, text);
  OutPutStr(line);
}

// The operator's answer to "Delete ?" or "Create ?" with the code.
bool confirmed(int kind, const Bcd& code, u32 len) {
  const char* question = kind == KIND_DELETE ? "Delete ?" : "Create ?";
  char digits[2 * MAX_CODE_BYTES + 1];
  code_digits(code, len, digits);
  if (Option(OPT_MESSAGE_WINDOW)) {
    POS_WinMessage(WINDOW_CONFIRM, question, digits);
  } else {
    char line[2 * MAX_CODE_BYTES + 1 + 16];
    std::snprintf(line, sizeof line, "%s %s", digits, question);
    PutsO(line, nullptr);
  }
  Buzzer(CONFIRM_BUZZ_MS);
  Serving wait;
  return WaitConfirmation(0, kind == KIND_WITH_DATA ? CONFIRM_WITH_DATA : CONFIRM_PLAIN, nullptr,
                          nullptr) != 0;
}

bool programming() {
  return LockPosition.get() == LOCK_P;
}

// Price 1 of the working copy as an amount.
Bcd first_price() {
  if (AM_PluPriceWidth.get() == 5) return PluAmount(WM_PluPrice.get(0), WM_PluPriceOver[0]);
  Bcd price;
  DWordBcd(price, WM_PluPrice.get(0));
  return price;
}

// The recent entries, each with its number line, descriptor and price 1, until a key stops
// the list.
void list_new_articles(const Head& h) {
  OutPutStr("New Articles");
  const u32 saved = WM_PluNo.get();
  for (u32 n = h.n1 + 1; n <= h.n1 + h.n2; ++n) {
    WM_PluNo.set(n);
    if (ReadPlu() == 0) continue;
    PrintPluNumber(0);
    const Bcd price = first_price();
    char name[WM_NAME_SLOT] = {};
    WM_PluName.text().copy(name, WM_NAME_SLOT - 1);
    OutPut(nullptr, name, &price);
    if (CheckBreak(1) != 0) {
      OutPutStr("User Break");
      break;
    }
  }
  WM_PluNo.set(saved);
}

}  // namespace

// --- Reading and writing the index -------------------------------------------------------------

int BSearch(PluSearch& s) {
  if (s.count == 0 || s.length == 0 || s.length > MAX_CODE_BYTES) {
    s.position = 1;
    return 0;
  }
  const u32 step = INDEX_NUMBER + s.length;
  // The part is searched in place when it lies inside the data memory, else probe by probe.
  const u8* part = bytes_in_place(s.start, static_cast<std::uint64_t>(step) * s.count);
  u8 copy[MAX_CODE_BYTES];
  const auto code_of = [&](u32 k) -> const u8* {
    if (part != nullptr) return part + step * k + INDEX_NUMBER;
    DataOffset = s.start + step * k + INDEX_NUMBER;
    ReadData(copy, static_cast<u16>(s.length));
    return copy;
  };
  u32 lo = 0, hi = s.count - 1;
  while (lo <= hi) {
    const u32 mid = lo + (hi - lo) / 2;
    const int c = Compare(s.code.b + 1, code_of(mid), static_cast<int>(s.length));
    if (c == 0) {
      s.position = mid + 1;
      return 1;
    }
    if (c < 0) {
      if (mid == 0) break;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  s.position = lo + 1;
  return 0;
}

u32 ReadPluIndex(u32 n) {
  Index x;
  if (serving || !index_of(x)) return 0;
  const Head h = head(x);
  u32 k = 0;
  if (n >= 1 && n <= h.n1)
    k = n;
  else if (n > h.n1 && n - h.n1 <= h.n2)
    k = recent_slot(x, h, n - h.n1);
  if (k == 0) return 0;
  const Slot s = read_slot(x, k);
  for (u32 i = 0; i < MAX_CODE_BYTES; ++i) WM_PluCode[1 + i] = i < x.len ? s.code[i] : 0;
  return s.record;
}

int WritePluIndex(u32 record, u32 slot) {
  Index x;
  if (serving || !index_of(x)) return 0;
  if (record == 0 || record > x.count || slot == 0 || slot > x.count) return 0;
  Slot s{};
  s.record = static_cast<u16>(record);
  std::memcpy(s.code, WM_PluCode.ptr() + 1, x.len);
  write_slot(x, slot, s);
  write_u32(x.base, slot);
  forget_tally();
  return 1;
}

u32 CheckPluIndex(int k) {
  Index x;
  if (!index_of(x)) return 0;
  const Head h = head(x);
  switch (k) {
    case 0:
      return h.n1;
    case 1:
      return h.n2;
    case 2:
      return h.n1 + h.n2;
    case 3:
      return h.n2 > 0 && read_slot(x, x.count).code[0] == DROPPED ? 1 : 0;
    default:
      return 0;
  }
}

// --- Look-up, creation and deletion -------------------------------------------------------------

u32 FindPluIndex(int caller, int mode, const Bcd& code) {
  Index x;
  if (serving || !index_of(x)) return 0;
  const Head h = head(x);
  PluSearch in_main{code, slot_at(x, 1), h.n1, x.len, 0};
  if (BSearch(in_main))
    return mode == MODE_DELETE ? CreatePluIndex(caller, KIND_DELETE, in_main) : in_main.position;
  if (mode == MODE_MAIN_ONLY) return 0;
  PluSearch recent{code, slot_at(x, recent_slot(x, h, 1)), h.n2, x.len, 0};
  if (BSearch(recent)) {
    recent.position += h.n1;
    return mode == MODE_DELETE ? CreatePluIndex(caller, KIND_DELETE, recent) : recent.position;
  }
  const bool may_add = caller != PLU_CALLER_OPERATOR ||
                       (ClerkIntCmd(HOLD_SLOTS_FREE, 0) != 0 && WM_HoldFlags.get() == 0);
  const bool creating = mode == MODE_CREATE || mode == MODE_CREATE_DATA;
  if (!may_add) {
    if (creating) ErrorNumber.set(ERR_STILL_ON_HOLD);
    return 0;
  }
  if (!creating) return 0;
  const u32 place =
      CreatePluIndex(caller, mode == MODE_CREATE ? KIND_EMPTY : KIND_WITH_DATA, recent);
  if (place == 0) return 0;
  const u32 position = place + h.n1;
  // The entries behind the new one have moved up one position, and so have their items.
  if (CODE_PLU_BASE + position <= KEY_LAST)
    TBufScanCheck(static_cast<u16>(CODE_PLU_BASE + position));
  return position;
}

u16 PluKeyCodeOf(const Bcd& code) {
  const u16 error = ErrorNumber.get();
  const u32 found = FindPluIndex(PLU_CALLER_MAIN_LOOP, MODE_LOOK_UP, code);
  ErrorNumber.set(error);
  return static_cast<u16>(found != 0 && found <= 0xFFFFu - CODE_PLU_BASE
                              ? CODE_PLU_BASE + found
                              : CODE_DEPT_BASE + AM_DeptCount.get());
}

u32 CreatePluIndex(int caller, int kind, PluSearch& s) {
  Index x;
  if (serving || !index_of(x)) return 0;
  PrinterSelectionGuard keep;
  const bool operator_call = caller == PLU_CALLER_OPERATOR;
  if (operator_call && !confirmed(kind, s.code, x.len)) return 0;
  if (CheckPluIndex(3)) {
    ErrorNumber.set(ERR_PLU_REINDEX);
    return 0;
  }
  const Head h = head(x);
  if (kind != KIND_DELETE) {
    const u32 half = (x.count - h.n1) / 2;
    if (half == 0) {
      ErrorNumber.set(ERR_PLU_FULL);
      return 0;
    }
    if (h.n2 >= new_code_limit(caller, x, h)) {
      ErrorNumber.set(ERR_PLU_REINDEX);
      return 0;
    }
  }
  const bool listing = operator_call && programming();
  if (listing && PrintProgMode(0, 0, WM_ProgNumber.get()) == 0) return 0;

  if (kind == KIND_DELETE) {
    WM_PluNo.set(s.position);
    ClearPlu();
    if (operator_call) {
      PrinterSelection.set(SEL_PRINTED);
      code_line(s.code, x.len, "Deleted");
      WM_ProgDump.set(PROG_DUMP_DELETED);
      NetworkSendPlu('D', s.position);
    }
  } else {
    if (operator_call) WM_PluRec.fill(0);
    if (kind == KIND_WITH_DATA) {
      Serving wait;
      if (GetPluData() == 0) return 0;
    }
    if (operator_call) WM_ProgDump.set(static_cast<u16>(h.n1 + s.position));
    const u32 position = InsertPlu(caller, s);
    write_u32(x.base + 4, h.n2 + 1);
    index_written();
    WM_PluNo.set(position);
    ClearPlu();
    if (operator_call) {
      if (kind == KIND_EMPTY) {
        char digits[2 * MAX_CODE_BYTES + 1];
        code_digits(s.code, x.len, digits);
        WM_PluName.fill(0);
        std::memcpy(WM_PluName.ptr(), digits, std::min<std::size_t>(2 * x.len, WM_NAME_SLOT - 1));
      }
      PrinterSelection.set(kind == KIND_WITH_DATA ? SEL_JOURNALS : SEL_PRINTED);
      code_line(s.code, x.len, "Created");
      NetworkSendPlu('U', position);
      WritePlu();
    }
  }
  if (listing) CrtClear(0);
  return s.position;
}

u32 InsertPlu(int caller, const PluSearch& s) {
  Index x;
  if (!index_of(x)) return 0;
  const Head h = head(x);
  const u32 first = recent_slot(x, h, 1);  // the recent part's lowest slot
  const u32 free_slot = first - 1;
  const u16 record = read_slot(x, free_slot).record;
  const u32 place = std::clamp<u32>(s.position, 1, h.n2 + 1);
  const bool tallied = index_tally(x);
  // The entries below the new one's place move one slot down, all in one block.
  if (place > 1) MoveData(slot_at(x, free_slot), slot_at(x, first), x.slot * (place - 1));
  if (caller != PLU_CALLER_OPERATOR && caller != PLU_CALLER_MAIN_LOOP) CheckSyncTimer();
  Slot entry{};
  entry.record = record;
  std::memcpy(entry.code, s.code.b + 1, x.len);
  write_slot(x, free_slot + place - 1, entry);
  if (tallied) {
    tally_named(x, record, PART_RECENT);
    index_written();
  }
  return (place + h.n1) & 0xFFFF;
}

int PluIndexCanMakeRoom() {
  Index x;
  if (!index_of(x)) return 0;
  if (CheckPluIndex(3)) return 1;  // the repair drops what the merge left behind
  // What program 100 leaves: one sorted part without the entries of free records, which
  // has room for a new code while two slots are outside it. Entries of free records only add
  // room, so while the parts as they stand leave room, none need be counted (the usual case:
  // an upload that filled the recent part).
  const Head h = head(x);
  const auto room = [&](u32 dead_main, u32 dead_recent) {
    return x.count - (h.n1 + h.n2 - dead_main - dead_recent) >= 2;
  };
  if (room(0, 0)) return 1;
  // An index that cannot be followed is left to the re-index itself.
  if (!index_tally(x)) return 1;
  update_free_marks(x);
  return room(dead_entries(PART_MAIN), dead_entries(PART_RECENT)) ? 1 : 0;
}

// --- Maintenance -------------------------------------------------------------------------------

namespace {

// The head of the merged index and the tally's parts.
void merged(const Index& x, const Head& h, bool tallied) {
  set_head(x, h.n1 + h.n2, 0);
  if (tallied) {
    tally.dead[PART_MAIN] += tally.dead[PART_RECENT];
    tally.dead[PART_RECENT] = 0;
    index_written();
  }
}

// The merge of a recent part longer than the free slots below it, which a PC's upload leaves
// near the end of the file: the merged part grows into recent slots not yet taken, so the
// recent part is copied aside first. From the top slot of the merged part down, as in the
// merge in place, the larger of the last main and the last recent entry goes there (a main
// entry equal to a recent one goes higher), the main entries above each recent one as one
// block; then the slots above the merged part get the free records, in the order they had
// below the recent part, each marked as a dropped entry. No background round may run in
// between (a save then would hold recent entries overwritten and not yet placed): the caller
// shows the progress once the head is written.
void merge_through_copy(const Index& x, const Head& h, bool tallied) {
  std::vector<Slot> recent(h.n2);
  for (u32 j = 1; j <= h.n2; ++j) recent[j - 1] = read_slot(x, recent_slot(x, h, j));
  std::vector<u16> free_records;
  for (u32 k = h.n1 + 1; k <= x.count - h.n2; ++k) free_records.push_back(read_slot(x, k).record);
  u32 i = h.n1;  // the main entries still in place
  for (u32 j = h.n2; j > 0; --j) {
    const Slot& entry = recent[j - 1];
    const u32 below = main_below(x, i, entry.code);
    if (below < i) {
      MoveData(slot_at(x, below + 1 + j), slot_at(x, below + 1), x.slot * (i - below));
      i = below;
    }
    write_slot(x, i + j, entry);
    if (tallied) tally.part[entry.record] = PART_MAIN;
  }
  u32 k = h.n1 + h.n2;
  for (const u16 record : free_records) {
    Slot left{};
    left.record = record;
    left.code[0] = DROPPED;
    write_slot(x, ++k, left);
  }
}

}  // namespace

u32 MergePluIndex(int caller) {
  Index x;
  if (serving || !index_of(x)) return 0;
  const Head h = head(x);
  const bool tallied = index_tally(x);
  if (!room_to_merge(x, h)) {
    merge_through_copy(x, h, tallied);
    merged(x, h, tallied);
    Progress progress(caller, "Checking Plu File");
    progress.Steps(h.n1 + h.n2);
    count_line(h.n2, "Created");
    return h.n2;
  }
  // Step by step, from the top slot of the merged part down, the larger of the last main and
  // the last recent entry would move there (a main entry equal to a recent one goes higher),
  // swapping record numbers with the slot it lands on. Here the main entries above each recent
  // one move as one block, and the records they would have swapped are followed on the side:
  // the bytes left are those of the steps.
  std::vector<u16> waiting(h.n2);
  for (u32 t = 0; t < h.n2; ++t) waiting[t] = read_slot(x, h.n1 + 1 + t).record;
  WaitingRecords free_records(std::move(waiting));
  Progress progress(caller, "Checking Plu File");
  u32 i = h.n1;  // the main entries still in place
  for (u32 j = h.n2; j > 0; --j) {
    const u32 from = recent_slot(x, h, j);
    const Slot entry = read_slot(x, from);
    const u32 below = main_below(x, i, entry.code);
    const u32 run = i - below;
    if (run > 0) {
      MoveData(slot_at(x, below + 1 + j), slot_at(x, below + 1), x.slot * run);
      free_records.Pass(run);
      i = below;
    }
    write_slot(x, i + j, entry);
    Slot left = entry;
    left.record = free_records.TakeTop();
    left.code[0] = DROPPED;
    write_slot(x, from, left);
    if (tallied) tally.part[entry.record] = PART_MAIN;
    progress.Steps(run + 1);
  }
  merged(x, h, tallied);
  count_line(h.n2, "Created");
  return h.n2;
}

u32 DeletePluIndex(int caller, int repair) {
  Index x;
  if (serving || !index_of(x)) return 0;
  const Head h = head(x);
  if (repair && !room_to_merge(x, h)) {
    ErrorNumber.set(ERR_INVALID_FUNCTION);
    return 0;
  }
  const u32 walked = repair ? h.n1 + h.n2 : h.n1;
  // A main part none of whose entries names a free record stays as it is: no entry moves.
  bool compact = false;
  if (!repair && index_tally(x)) {
    update_free_marks(x);
    compact = dead_entries(PART_MAIN) == 0;
  }
  u32 kept = compact ? walked : 0;
  if (!compact) {
    Progress progress(caller, "Checking Plu File");
    for (u32 k = 1; k <= walked; ++k) {
      if (!record_free(x, read_slot(x, k).record, 2)) move_slot(x, k, ++kept, false);
      progress.Steps(1);
    }
  }
  u32 removed = walked - kept;
  u32 n2 = h.n2;
  if (repair) {
    Progress progress(caller, "Checking Plu File");
    u32 kept2 = 0;
    for (u32 k = x.count; k > x.count - h.n2; --k) {
      if (read_slot(x, k).code[0] != DROPPED) move_slot(x, k, x.count - kept2++, false);
      progress.Steps(1);
    }
    removed += h.n2 - kept2;
    n2 = kept2;
  }
  set_head(x, kept, n2);
  if (compact)
    index_written();
  else
    forget_tally();
  count_line(removed, repair ? "Repaired" : "Deleted");
  return removed;
}

u32 ClearPluIndex(int caller, int kind) {
  Index x;
  if (serving || !index_of(x)) return 0;
  forget_tally();
  switch (kind) {
    case CLEAR_RESET: {
      Progress progress(caller, "Deleted", CLEAR_PROGRESS_STEPS);
      set_head(x, 0, 0);
      for (u32 k = 1; k <= x.count; ++k) {
        u8 number[INDEX_NUMBER];
        StoreLe<u16>(number, static_cast<u16>(k));
        DataOffset = slot_at(x, k);
        WriteData(number, INDEX_NUMBER);
        progress.Steps(1);
      }
      OutPutStr("PLU File Cleared");
      return x.count;
    }
    case CLEAR_RECORDS: {
      Progress progress(caller, "Deleted", CLEAR_PROGRESS_STEPS);
      // Two bytes, so that the compaction (which looks at two) sees the records free too.
      const u8 zeros[2] = {};
      const u16 marked = static_cast<u16>(std::min<u32>(2, RecordStride(PluFile)));
      for (u32 r = 1; r <= x.count; ++r) {
        DataOffset = record_at(r);
        WriteData(zeros, marked);
        progress.Steps(1);
      }
      return x.count;
    }
    case CLEAR_REBUILD: {
      Progress progress(caller, "Checking Plu File", CLEAR_PROGRESS_STEPS);
      u32 top = x.count;
      for (u32 r = 1; r <= x.count; ++r) {
        if (record_free(x, r, 1)) {
          u8 number[INDEX_NUMBER];
          StoreLe<u16>(number, static_cast<u16>(r));
          DataOffset = slot_at(x, top--);
          WriteData(number, INDEX_NUMBER);
        }
        progress.Steps(1);
      }
      set_head(x, top, 0);
      return top;
    }
    default:
      return 0;
  }
}

// --- The re-index programs ---------------------------------------------------------------------

int UpdatePluIndex(int caller, int, int program) {
  if (program >= PROG_CHANGED_FIRST && program <= PROG_CHANGED_LAST)
    return PrintChangedPlu(program);
  if (serving) return 0;
  if (FIP_MergePlu(program) == 0 || AM_PluCodeLen.get() == 0 || AM_PluCount.get() == 0) return 0;
  const bool operator_call = caller == PLU_CALLER_OPERATOR;
  const bool reindex = program >= PROG_MERGE_COMPACT && program <= PROG_COMPACT;
  const bool accepted =
      (program >= PROG_MERGE_COMPACT && program <= PROG_LIST_NEW) ||
      ((program == CLEAR_RECORDS || program == CLEAR_REBUILD) && !operator_call) ||
      (program == CLEAR_RESET && (!operator_call || programming()));
  if (!accepted) return 0;
  if (Option(OPT_DEFERRED_PLU_INDEX) && !operator_call && WM_TransState.get() != 0 && reindex) {
    WM_PluPending.set(static_cast<u8>(program));
    return 0;
  }
  Index x;
  if (!index_of(x)) return 0;
  if (PrintProgMode(0, 0, program) == 0) return 0;
  PrinterSelectionGuard keep;
  u16 selection = 0;
  if (operator_call) {
    NetworkSendPlu('M', static_cast<u32>(program));
    selection = SEL_PROGRAMS;
    if (Param(P_RECEIPT_PORT) > REMOTE_PRINTER_PORT && Param(P_JOURNAL_PORT) > REMOTE_PRINTER_PORT)
      selection = static_cast<u16>(selection & ~SEL_JOURNAL);
  }
  PrinterSelection.set(selection);
  if (program <= PROG_LIST_NEW) {
    OutPutStr("Checking Plu File");
    const Head h = head(x);
    if (program != PROG_LIST_NEW) count_line(h.n1, "Articles");
    if (reindex) {
      if (CheckPluIndex(3)) DeletePluIndex(caller, 1);
      if (program != PROG_COMPACT) MergePluIndex(caller);
      if (program != PROG_MERGE) DeletePluIndex(caller, 0);
      count_line(head(x).n1, "Articles");
    } else {
      count_line(h.n2, "Created");
      if (program == PROG_LIST_NEW && h.n2 > 0) list_new_articles(h);
    }
  } else {
    ClearPluIndex(caller, program);
  }
  WM_ProgDump.set(PROG_DUMP_LEFT);
  ExitProgramming();
  return 1;
}

void CheckUpdatePlu() {
  const u8 pending = WM_PluPending.get();
  if (pending == 0 || WM_TransState.get() != 0 || serving) return;
  UpdatePluIndex(PLU_CALLER_MAIN_LOOP, 0, pending);
  WM_PluPending.set(0);
  POS_Update = 1;
}
