// The PLU code index: random creations, deletions, merges, compactions, repairs and clearings
// against a reference model; the limits of creation; the repair of an interrupted merge; the
// positions of a sale's items when a code is created; the operator's questions and the hold
// refusal; the re-index programs and the deferred re-index of the main loop; number mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/comm/comm.h"
#include "app/comm/network.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/main.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm_net.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/engine/item.h"
#include "app/engine/tbuffer.h"
#include "tests/files/plu_fixture.h"
#include "tests/support/bcd_text.h"
#include "tests/support/spooler.h"

namespace {

using namespace plu_test;
using Codes = std::vector<u32>;
using Lines = std::vector<std::string>;

// The lines of a programming listing after its header: "Program Mode" with the program's
// number, then a line of "=" (the receipt's own head before it is left out). Empty when the
// header is missing.
Lines AfterProgramHeader(const Lines& printed, int program) {
  for (std::size_t i = 0; i + 1 < printed.size(); ++i) {
    const std::string& l = printed[i];
    const bool header = l.rfind("Program Mode", 0) == 0 &&
                        l.substr(l.find_last_not_of("0123456789") + 1) == std::to_string(program);
    if (header && printed[i + 1].find_first_not_of('=') == std::string::npos)
      return Lines(printed.begin() + static_cast<long>(i) + 2, printed.end());
  }
  return {};
}

class PluIndex : public PluMemories {
 protected:
  // The code of slot k as a number (its 2L digits).
  static u32 SlotCodeValue(u32 k) {
    Bcd b = ZERO;
    std::memcpy(b.b + 1, SlotCode(k), AM_PluCodeLen.get());
    return BcdDWord(b);
  }
  // An entry moved as a merge or a compaction moves it, in the index image `index`: `to`
  // takes the entry, `from` the record of `to` (and, `drop`, 0xFF as its first code byte).
  static void MoveSlot(u8* index, u32 from, u32 to, bool drop) {
    const u32 size = 2 + AM_PluCodeLen.get();
    u8* f = index + 8 + size * (from - 1);
    u8* t = index + 8 + size * (to - 1);
    std::vector<u8> moving(f, f + size);
    f[0] = t[0];
    f[1] = t[1];
    std::memcpy(t, moving.data(), size);
    if (drop) f[2] = 0xFF;
  }
  static void MoveSlot(u32 from, u32 to, bool drop) {
    MoveSlot(MemPtr + INDEX_BASE, from, to, drop);
    DataMemoryReplaced();  // laid down directly
  }
  // The free slots hold the whole recent part: the merge works in place, entry by entry.
  // Else (a PC filled more of them) the merge leaves the same parts, by a copy of the recent
  // part, with its own order of the free records.
  static bool RoomToMergeInPlace() {
    return CheckPluIndex(0) + 2 * CheckPluIndex(1) <= AM_PluCount.get();
  }
  static ByteList IndexBytes() {
    return Data(INDEX_BASE, 8 + AM_PluCount.get() * (2 + AM_PluCodeLen.get()));
  }
  // The merge one entry at a time, on an image of the index: from the top slot of the merged
  // part down, the larger of the last main and the last recent entry moves there (a main entry
  // equal to a recent one goes higher).
  static ByteList MergedStepByStep(ByteList index) {
    const u32 count = AM_PluCount.get(), len = AM_PluCodeLen.get();
    const auto code = [&](u32 k) { return index.data() + 8 + (2 + len) * (k - 1) + 2; };
    const u32 n1 = LoadLe<u32>(index.data()), n2 = LoadLe<u32>(index.data() + 4);
    for (u32 i = n1, j = n2, dest = n1 + n2; j > 0; --dest) {
      const u32 recent = count - n2 + j;
      if (i > 0 && Compare(code(i), code(recent), static_cast<int>(len)) >= 0) {
        MoveSlot(index.data(), i--, dest, false);
      } else {
        MoveSlot(index.data(), recent, dest, true);
        --j;
      }
    }
    StoreLe<u32>(index.data(), n1 + n2);
    StoreLe<u32>(index.data() + 4, 0);
    return index;
  }
  // The compaction one entry at a time, on an image of the index: each main entry whose record
  // is in use moves down to the next kept place.
  static ByteList CompactedStepByStep(ByteList index) {
    const u32 size = 2 + AM_PluCodeLen.get();
    const u32 n1 = LoadLe<u32>(index.data());
    u32 kept = 0;
    for (u32 k = 1; k <= n1; ++k) {
      const u8* slot = index.data() + 8 + size * (k - 1);
      const u32 r = slot[0] | slot[1] << 8;
      if (MemPtr[RecordAt(r)] != 0 || MemPtr[RecordAt(r) + 1] != 0)
        MoveSlot(index.data(), k, ++kept, false);
    }
    StoreLe<u32>(index.data(), kept);
    return index;
  }
  // Main part n1 codes 10, 20, ... loaded as the PC link loads an index (slot by slot, each
  // record named), then the free slots rebuilt from the free records.
  static void LoadMainPart(u32 n1) {
    for (u32 n = 1; n <= n1; ++n) {
      StoreBcd(WM_PluCode, Code(10 * n));
      ASSERT_EQ(WritePluIndex(n, n), 1);
      WM_PluNo.set(n);
      WM_PluName.fill(0);
      const std::string name = "C" + std::to_string(10 * n);
      std::memcpy(WM_PluName.ptr(), name.data(), name.size());
      ASSERT_EQ(WritePlu(), 1);
    }
    ClearPluIndex(1, 254);
    ASSERT_EQ(CheckPluIndex(0), n1);
  }
  // Every record number stands in the slots exactly once.
  static void ExpectPermutation() {
    const u32 count = AM_PluCount.get();
    std::vector<u32> seen(count + 1, 0);
    for (u32 k = 1; k <= count; ++k) {
      const u16 r = SlotRecord(k);
      ASSERT_TRUE(r >= 1 && r <= count) << "slot " << k << " record " << r;
      ++seen[r];
    }
    for (u32 r = 1; r <= count; ++r) ASSERT_EQ(seen[r], 1u) << "record " << r;
  }
  // The index holds exactly these parts; every code is found at its position with its record
  // (or a free one when it was deleted), every free slot names a free record.
  static void ExpectIndex(const Codes& main, const Codes& recent, const std::set<u32>& freed) {
    const u32 count = AM_PluCount.get();
    ASSERT_EQ(CheckPluIndex(0), main.size());
    ASSERT_EQ(CheckPluIndex(1), recent.size());
    ExpectPermutation();
    Codes slots_main, slots_recent;
    for (u32 k = 1; k <= main.size(); ++k) slots_main.push_back(SlotCodeValue(k));
    for (u32 k = count - static_cast<u32>(recent.size()) + 1; k <= count; ++k)
      slots_recent.push_back(SlotCodeValue(k));
    ASSERT_EQ(slots_main, main);
    ASSERT_EQ(slots_recent, recent);
    u32 position = 0;
    for (const Codes* part : {&main, &recent})
      for (const u32 code : *part) {
        ++position;
        ASSERT_EQ(FindPluIndex(1, 0, Code(code)), position) << code;
        const std::string expected = freed.count(code) ? "" : "C" + std::to_string(code);
        ASSERT_EQ(NameAt(position), expected) << code;
      }
    for (u32 k = static_cast<u32>(main.size()) + 1; k + recent.size() <= count; ++k)
      ASSERT_EQ(MemPtr[RecordAt(SlotRecord(k))], 0) << "free slot " << k;
  }
};

// --- The model ---------------------------------------------------------------------------------

TEST_F(PluIndex, RandomMaintenanceKeepsTheIndexAsTheReferenceSaysItIs) {
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    Fresh();
    CodeMode(3, 40);
    std::mt19937 random(seed);
    Codes main, recent;
    std::set<u32> freed;
    const auto any_code = [&] { return std::uniform_int_distribution<u32>(1, 999999)(random); };
    const auto indexed = [&](u32 code) {
      return std::binary_search(main.begin(), main.end(), code) ||
             std::binary_search(recent.begin(), recent.end(), code);
    };
    const auto drop_freed = [&] {
      std::erase_if(main, [&](u32 code) { return freed.erase(code) != 0; });
    };
    for (int step = 0; step < 300; ++step) {
      ErrorNumber.set(0);
      const int op = std::uniform_int_distribution<int>(0, 99)(random);
      if (op < 55) {  // create
        u32 code;
        do code = any_code();
        while (indexed(code));
        const u32 outside = AM_PluCount.get() - static_cast<u32>(main.size());
        const u32 half = outside / 2;
        // The PC may fill every free slot but one (the file holds a code fewer than its
        // records), past the half that leaves the merge room in place.
        const u32 limit = half == 0 ? 0 : std::max(half, std::min(PLU_UPLOAD_RECENT, outside - 1));
        const u32 place = static_cast<u32>(std::lower_bound(recent.begin(), recent.end(), code) -
                                           recent.begin() + 1);
        const u32 position = Create(code);
        if (half == 0 || recent.size() >= limit) {
          ASSERT_EQ(position, 0u);
          ASSERT_EQ(ErrorNumber.get(), half == 0 ? ERR_PLU_FULL : ERR_PLU_REINDEX);
        } else {
          ASSERT_EQ(position, main.size() + place) << "create " << code;
          recent.insert(recent.begin() + (place - 1), code);
        }
      } else if (op < 70) {  // delete
        if (main.empty() && recent.empty()) continue;
        const bool from_main = !main.empty() && (recent.empty() || random() % 2 == 0);
        const Codes& part = from_main ? main : recent;
        const u32 at = static_cast<u32>(random() % part.size());
        const u32 code = part[at];
        const u32 position = from_main ? at + 1 : static_cast<u32>(main.size()) + at + 1;
        ASSERT_EQ(FindPluIndex(1, 2, Code(code)), position) << "delete " << code;
        freed.insert(code);
      } else if (op < 80) {  // merge
        const bool in_place = RoomToMergeInPlace();
        const ByteList expected = MergedStepByStep(IndexBytes());
        ASSERT_EQ(MergePluIndex(1), recent.size());
        if (in_place) {
          ASSERT_EQ(IndexBytes(), expected) << "merge at step " << step;
        }
        main.insert(main.end(), recent.begin(), recent.end());
        std::sort(main.begin(), main.end());
        recent.clear();
      } else if (op < 88) {  // compaction
        const ByteList expected = CompactedStepByStep(IndexBytes());
        DeletePluIndex(1, 0);
        ASSERT_EQ(IndexBytes(), expected) << "compaction at step " << step;
        drop_freed();
      } else if (op < 90) {  // repair of an index that needs none
        DeletePluIndex(1, 1);
        drop_freed();
      } else if (op < 92) {  // a record freed by a write of the data memory (a PC's)
        if (main.empty()) continue;
        const u32 code = main[random() % main.size()];
        WM_PluNo.set(FindPluIndex(1, 0, Code(code)));
        ASSERT_EQ(GetPluOffset(), 1);
        const u8 zeros[2] = {};
        WriteData(zeros, 2);
        freed.insert(code);
      } else if (op < 98) {  // program 100: merge and compaction
        const bool in_place = RoomToMergeInPlace();
        const ByteList expected = CompactedStepByStep(MergedStepByStep(IndexBytes()));
        ASSERT_EQ(UpdatePluIndex(1, 0, 100), 1);
        if (in_place) {
          ASSERT_EQ(IndexBytes(), expected) << "program 100 at step " << step;
        }
        main.insert(main.end(), recent.begin(), recent.end());
        std::sort(main.begin(), main.end());
        recent.clear();
        drop_freed();
      } else {  // clearing: every record free, the index reset
        ClearPluIndex(1, 253);
        ClearPluIndex(1, 255);
        main.clear();
        recent.clear();
        freed.clear();
      }
      ExpectIndex(main, recent, freed);
      if (HasFatalFailure()) return;
      for (int k = 0; k < 3; ++k) {
        const u32 absent = any_code();
        if (indexed(absent)) continue;
        ASSERT_EQ(FindPluIndex(1, 0, Code(absent)), 0u);
        ASSERT_EQ(FindPluIndex(1, 4, Code(absent)), 0u);
      }
    }
  }
}

// Merges of new codes below the old ones, above them and among them (the shapes of an upload
// in descending, ascending and random order), each up to the limit of the recent part, leave
// the bytes of the merge done one entry at a time; so do the compactions after deletions
// between them; and so do merges of new codes on all three sides of the old ones at once.
TEST_F(PluIndex, MergesOfEveryShapeLeaveTheBytesOfTheMergeDoneStepByStep) {
  constexpr u32 count = 100;
  enum Shape { BELOW, ABOVE, AMONG, AROUND };
  for (const Shape shape : {BELOW, ABOVE, AMONG, AROUND}) {
    SCOPED_TRACE(shape);
    Fresh();
    CodeMode(3, count);
    std::mt19937 random(shape + 1);
    std::set<u32> used;
    Codes indexed;
    const auto new_code = [&](u32 low, u32 high) {
      u32 code;
      do code = std::uniform_int_distribution<u32>(low, high)(random);
      while (!used.insert(code).second);
      return code;
    };
    const auto around = [&] {
      switch (random() % 3) {
        case 0:
          return new_code(1, 99999);
        case 1:
          return new_code(100000, 199999);
        default:
          return new_code(200000, 999999);
      }
    };
    for (int round = 0; round < 4; ++round) {
      const u32 room = (count - CheckPluIndex(0)) / 2;
      for (u32 k = 0; k < room; ++k) {
        const u32 code = round == 0 || shape == AMONG ? new_code(100000, 199999)
                         : shape == AROUND            ? around()
                         : shape == BELOW             ? new_code(1, 99999)
                                                      : new_code(200000, 999999);
        ASSERT_NE(Create(code), 0u) << code;
        indexed.push_back(code);
      }
      const ByteList merged = MergedStepByStep(IndexBytes());
      ASSERT_EQ(MergePluIndex(1), room);
      ASSERT_EQ(IndexBytes(), merged) << "round " << round;
      for (int d = 0; d < 12; ++d) {
        const std::size_t at = random() % indexed.size();
        ASSERT_NE(FindPluIndex(1, 2, Code(indexed[at])), 0u);
        indexed.erase(indexed.begin() + static_cast<long>(at));
      }
      const ByteList compacted = CompactedStepByStep(IndexBytes());
      EXPECT_EQ(DeletePluIndex(1, 0), 12u);
      ASSERT_EQ(IndexBytes(), compacted) << "round " << round;
      ExpectPermutation();
    }
  }
}

// The compaction knows which records are free from the PLU file's own writes, but a change of
// the same sector by anything else (a PC writing the data memory, a load) is read again: each
// case frees or keeps records 1 to 3, which share a sector, and the compaction must leave the
// bytes of one that looks at every record afresh.
TEST_F(PluIndex, TheCompactionTrustsTheTallyOnlyForThePluFilesOwnWrites) {
  enum Step { PLU_WRITE, PLU_CLEAR, PC_FREE, LOAD_FREE };
  // PLU_WRITE and PLU_CLEAR name a position (WritePlu, ClearPlu); PC_FREE zeroes the first
  // bytes of a record as a PC writes the data memory; LOAD_FREE lays them down as a load does.
  const auto run = [](Step step, u32 n) {
    const u8 zeros[2] = {};
    WM_PluNo.set(n);
    switch (step) {
      case PLU_WRITE:
        ASSERT_EQ(ReadPlu(), 1);
        ASSERT_EQ(WritePlu(), 1);
        break;
      case PLU_CLEAR:
        ClearPlu();
        break;
      case PC_FREE:
        DataOffset = RecordAt(n);
        WriteData(zeros, 2);
        break;
      case LOAD_FREE:
        MemPtr[RecordAt(n)] = MemPtr[RecordAt(n) + 1] = 0;
        DataMemoryReplaced();
        break;
    }
  };
  struct Case {
    const char* name;
    std::vector<std::pair<Step, u32>> steps;
    u32 removed;
  };
  const Case cases[] = {
      {"a PC frees a record beside one the PLU file has just written",
       {{PLU_WRITE, 1}, {PC_FREE, 2}},
       1},
      {"a PC write between two PLU writes", {{PLU_WRITE, 1}, {PC_FREE, 2}, {PLU_WRITE, 3}}, 1},
      {"a PC write just before a PLU write", {{PC_FREE, 2}, {PLU_WRITE, 1}}, 1},
      {"a load between two PLU writes", {{PLU_WRITE, 1}, {LOAD_FREE, 2}, {PLU_WRITE, 3}}, 1},
      {"a load just before a PLU write", {{LOAD_FREE, 2}, {PLU_WRITE, 3}}, 1},
      {"the PLU file frees records itself", {{PLU_CLEAR, 2}, {PLU_WRITE, 1}, {PLU_CLEAR, 3}}, 2},
      {"the PLU file writes only", {{PLU_WRITE, 1}, {PLU_WRITE, 2}, {PLU_WRITE, 3}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    CodeMode(3, 20);
    LoadMainPart(6);  // code 10 n at position n in record n
    ASSERT_EQ(RecordAt(1) / SECTOR_SIZE, RecordAt(3) / SECTOR_SIZE);
    ASSERT_EQ(DeletePluIndex(1, 0), 0u);  // the compaction's tally is read here
    for (const auto& [step, n] : c.steps) run(step, n);
    const ByteList compacted = CompactedStepByStep(IndexBytes());
    EXPECT_EQ(DeletePluIndex(1, 0), c.removed);
    EXPECT_EQ(IndexBytes(), compacted);
  }
}

// --- Limits ------------------------------------------------------------------------------------

// Of 100 slots, half of those outside the main part may take new codes before a re-index
// (the register network's codes, and the operator's). A PC may fill every free slot but one,
// up to PLU_UPLOAD_RECENT entries: of 3000 slots with 1500 of them free it stops at 1000,
// with 2990 free at half of them.
TEST_F(PluIndex, CreationStopsAtHalfTheFreeSlotsOrForAPcAtTheLastButOne) {
  struct Case {
    int caller;
    u32 count, n1, accepted;
    u16 error;
  } cases[] = {{PLU_CALLER_MAIN_LOOP, 100, 99, 0, ERR_PLU_FULL},
               {PLU_CALLER_MAIN_LOOP, 100, 98, 1, ERR_PLU_REINDEX},
               {PLU_CALLER_MAIN_LOOP, 100, 90, 5, ERR_PLU_REINDEX},
               {PLU_CALLER_PC, 100, 99, 0, ERR_PLU_FULL},
               {PLU_CALLER_PC, 100, 98, 1, ERR_PLU_REINDEX},
               {PLU_CALLER_PC, 100, 90, 9, ERR_PLU_REINDEX},
               {PLU_CALLER_PC, 3000, 1500, PLU_UPLOAD_RECENT, ERR_PLU_REINDEX},
               {PLU_CALLER_PC, 3000, 10, 1495, ERR_PLU_REINDEX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "caller " << c.caller << " of " << c.count << " N1 "
                                    << c.n1);
    Fresh();
    if (c.count > 100) {  // the records and the index where they have room
      AM_DataMemSize.set(DATA_MEM_SIZE);
      AM_FileBase.set(20 - FIRST_FILE_NUMBER, 0x100000);
    }
    CodeMode(3, c.count);
    if (c.count > 100) {
      AM_PluIndexBase.set(0x180000);
      ClearPluIndex(1, 255);
    }
    LoadMainPart(c.n1);  // codes 10, 20, ...
    u32 accepted = 0;
    ErrorNumber.set(0);
    for (u32 code = 5; code < 20000 && Create(code, c.caller) != 0; code += 10) ++accepted;
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(ErrorNumber.get(), c.error);
    if (c.n1 == 90) {  // program 100 makes room again, unless the PC left one slot
      ASSERT_EQ(UpdatePluIndex(1, 0, 100), 1);
      EXPECT_EQ(CheckPluIndex(0), 90 + c.accepted);
      ErrorNumber.set(0);
      if (c.caller == PLU_CALLER_PC) {
        EXPECT_EQ(Create(9, c.caller), 0u);
        EXPECT_EQ(ErrorNumber.get(), ERR_PLU_FULL);
      } else {
        EXPECT_NE(Create(9, c.caller), 0u);
      }
      ExpectPermutation();
    }
  }
}

// A PC near the end of the file fills every free slot but one with new codes below, among and
// above the old ones: the recent part is longer than the free slots below it, and the merge
// (alone, or in program 100 for the PC and for the operator) folds it in all the same. Every
// code is then found at its place with its record, the free slot names a free record, every
// record stands in the slots once; deletions after it are compacted away, and new codes go
// on into the slots so freed.
TEST_F(PluIndex, AMergeFoldsARecentPartLongerThanTheFreeSlotsBelowIt) {
  enum Run { MERGE, PROGRAM_100_PC, PROGRAM_100_OPERATOR };
  const auto merge = [](Run run) {
    if (run == MERGE) return MergePluIndex(PLU_CALLER_PC) != 0;
    EmptySpooler();
    return UpdatePluIndex(run == PROGRAM_100_PC ? PLU_CALLER_PC : PLU_CALLER_OPERATOR, 0, 100) ==
           1;
  };
  for (const Run run : {MERGE, PROGRAM_100_PC, PROGRAM_100_OPERATOR}) {
    SCOPED_TRACE(run);
    Fresh();
    CodeMode(3);
    LoadMainPart(80);  // codes 10 to 800
    Codes main;
    for (u32 n = 1; n <= 80; ++n) main.push_back(10 * n);
    Codes recent;
    for (const u32 code : {5u, 1u, 805u, 15u, 395u, 9u, 999u, 401u, 2u, 55u, 3u, 7u, 801u, 799u,
                           11u, 4u, 6u, 997u, 445u}) {
      ASSERT_NE(Create(code), 0u) << code;
      recent.insert(std::lower_bound(recent.begin(), recent.end(), code), code);
    }
    ErrorNumber.set(0);
    EXPECT_EQ(Create(8), 0u);  // the last free slot stays free
    EXPECT_EQ(ErrorNumber.get(), ERR_PLU_REINDEX);
    ExpectIndex(main, recent, {});
    ASSERT_FALSE(RoomToMergeInPlace());

    ASSERT_TRUE(merge(run));
    main.insert(main.end(), recent.begin(), recent.end());
    std::sort(main.begin(), main.end());
    ExpectIndex(main, {}, {});
    if (HasFatalFailure()) return;

    for (const u32 code : {1u, 400u, 999u}) ASSERT_NE(FindPluIndex(1, 2, Code(code)), 0u);
    EXPECT_EQ(DeletePluIndex(1, 0), 3u);
    std::erase_if(main, [](u32 code) { return code == 1 || code == 400 || code == 999; });
    ExpectIndex(main, {}, {});
    recent.clear();
    for (const u32 code : {998u, 8u, 402u}) {
      ASSERT_NE(Create(code), 0u) << code;
      recent.insert(std::lower_bound(recent.begin(), recent.end(), code), code);
    }
    EXPECT_EQ(Create(12), 0u);
    ExpectIndex(main, recent, {});
    ASSERT_TRUE(merge(run));
    main.insert(main.end(), recent.begin(), recent.end());
    std::sort(main.begin(), main.end());
    ExpectIndex(main, {}, {});
  }
}

TEST_F(PluIndex, WritingASlotRefusesNumbersOutsideTheIndex) {
  CodeMode(3);
  struct Case {
    u32 record, slot;
    int result;
  } cases[] = {{0, 1, 0}, {101, 1, 0}, {1, 0, 0}, {1, 101, 0}, {70000, 1, 0}, {100, 100, 1}};
  const ByteList before = Data(INDEX_BASE, 8 + 100 * 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    StoreBcd(WM_PluCode, Code(4711));
    EXPECT_EQ(WritePluIndex(c.record, c.slot), c.result);
    if (c.result == 0) {
      EXPECT_EQ(Data(INDEX_BASE, 8 + 100 * 5), before);
    }
  }
  EXPECT_EQ(SlotRecord(100), 100);
  EXPECT_EQ(SlotCodeValue(100), 4711u);
  EXPECT_EQ(CheckPluIndex(0), 100u);
}

// An index left by a merge that stopped half-way: nothing new until program 100 repairs it.
TEST_F(PluIndex, AnInterruptedMergeBlocksCreationUntilProgram100RepairsIt) {
  CodeMode(3, 10);
  for (const u32 code : {10u, 20u, 30u}) ASSERT_NE(Create(code), 0u);
  ASSERT_EQ(MergePluIndex(1), 3u);
  for (const u32 code : {15u, 25u}) ASSERT_NE(Create(code), 0u);
  // The merge's first two steps: 30 to slot 5, then 25 from the top slot to slot 4.
  MoveSlot(3, 5, false);
  MoveSlot(10, 4, true);
  ExpectPermutation();
  EXPECT_EQ(CheckPluIndex(3), 1u);

  ErrorNumber.set(0);
  EXPECT_EQ(Create(35), 0u);
  EXPECT_EQ(ErrorNumber.get(), ERR_PLU_REINDEX);

  EmptySpooler();
  ASSERT_EQ(UpdatePluIndex(0, 0, 100), 1);
  // Checked by eye against the steps of program 100: 3 articles; the repair drops the slot
  // the merge left behind in the main part and the dropped top slot; the merge takes 15;
  // nothing to compact; 5 articles.
  EXPECT_EQ(AfterProgramHeader(SpooledText(), 100),
            (Lines{"Checking Plu File", "    Articles                             3",
                   "    Repaired                             2",
                   "    Created                              1",
                   "    Deleted                              0",
                   "    Articles                             5"}));
  EXPECT_EQ(CheckPluIndex(3), 0u);
  ExpectIndex({10, 15, 20, 25, 30}, {}, {});
}

// --- A sale and the moving positions -------------------------------------------------------------

TEST_F(PluIndex, ASmallerCodeCreatedDuringASaleMovesTheSoldItemsCodeWithIt) {
  CodeMode(3);
  ASSERT_EQ(Create(500), 1u);
  WM_PluNo.set(1);
  ASSERT_EQ(ReadPlu(), 1);
  WM_DeptNo.set(1);
  ASSERT_EQ(ReadDept(), 1);
  WM_ItemRepeat.set(PRICE_TAKEN);
  StoreBcd(WM_ItemPriceBcd, num("250"));
  ASSERT_EQ(ProcessItem(ITEM_PLU), 1) << ErrorNumber.get();
  ASSERT_EQ(TRecCode(TBufRecord(3)), 10001);
  EmptySpooler();

  ASSERT_EQ(Create(400), 1u);  // before 500 in the recent part
  EXPECT_EQ(TRecCode(TBufRecord(3)), 10002);
  EXPECT_EQ(NameAt(2), "C500");

  // The receipt printed from the buffer names the article sold.
  ASSERT_EQ(TBufPrint(0, 0, 32), 1);
  const Lines printed = SpooledText();
  EXPECT_EQ(std::count_if(printed.begin(), printed.end(),
                          [](const std::string& l) { return l.find("C500") != l.npos; }),
            1)
      << ::testing::PrintToString(printed);
  EXPECT_EQ(std::count_if(printed.begin(), printed.end(),
                          [](const std::string& l) { return l.find("C400") != l.npos; }),
            0);
}

// --- The register network ----------------------------------------------------------------------

// A changed PLU is queued by its code and leaves as the position the code has then (a code
// created meanwhile moves it), with its record; a deletion from another register deletes the
// code here.
TEST_F(PluIndex, TheNetworkNamesAPluByItsCode) {
  CodeMode(3);
  SetParam(P_NET_PORT, 3);
  SetParam(P_REGISTER, 1);
  SetParam(P_REGISTER_COUNT, 2);
  SetOption(OPT_NET_PLU, true);
  ASSERT_EQ(Create(500), 1u);
  NetworkSendPlu('U', 1);
  ASSERT_EQ(Create(400), 1u);  // before 500 in the recent part
  NetworkData();
  ASSERT_EQ(WM_NetDataReady.get(), 1);
  EXPECT_EQ(WM_NetDataType.get(), 'U');
  const u8* d = WM_NetData.ptr();
  EXPECT_EQ(ReadWord(d), 2);
  EXPECT_TRUE(std::equal(d + 3, d + 6, Code(500).b + 1)) << "the record of code 500";

  const Bcd gone = Code(400);
  NetworkUpdatePlu('D', gone.b + 1, 3);
  EXPECT_EQ(NameAt(1), "");
  EXPECT_EQ(NameAt(2), "C500");
}

// --- The operator ------------------------------------------------------------------------------

class PluOperator : public PluIndex {
 protected:
  static constexpr u16 RAW_YES = 40;  // a key given the enter attribute
  static constexpr u16 RAW_CLEAR = 12;
  void SetUp() override {
    PluIndex::SetUp();
    CodeMode(3);
    AM_KeyAttrs.set(RAW_YES, 13);
    ErrorNumber.set(0);
    EmptySpooler();
  }
};

TEST_F(PluOperator, CreationAndDeletionAreAskedPrintedAndMarked) {
  StoreKey(RAW_CLEAR);
  EXPECT_EQ(FindPluIndex(0, 1, Code(123)), 0u) << "refused";
  EXPECT_EQ(CheckPluIndex(1), 0u);
  EXPECT_EQ(SpooledText(), Lines{});

  StoreKey(RAW_YES);
  ASSERT_EQ(FindPluIndex(0, 1, Code(123)), 1u);
  EXPECT_EQ(WM_ProgDump.get(), 1);
  EXPECT_EQ(NameAt(1), "000123") << "a new empty PLU is named by its code";
  EXPECT_EQ(SpooledText(), Lines{"000123 Created"});

  StoreKey(RAW_CLEAR);
  EXPECT_EQ(FindPluIndex(0, 2, Code(123)), 0u) << "refused";
  EXPECT_EQ(NameAt(1), "000123");

  StoreKey(RAW_YES);
  EXPECT_EQ(FindPluIndex(0, 2, Code(123)), 1u);
  EXPECT_EQ(WM_ProgDump.get(), 0xFFFE);
  EXPECT_EQ(NameAt(1), "") << "the record is free; its entry waits for a compaction";
  EXPECT_EQ(SpooledText(), Lines{"000123 Deleted"});
}

TEST_F(PluOperator, ASaleOnHoldRefusesNewCodesFromTheOperatorOnly) {
  WM_HoldFlags.set(3);
  EXPECT_EQ(FindPluIndex(0, 1, Code(123)), 0u);
  EXPECT_EQ(ErrorNumber.get(), ERR_STILL_ON_HOLD);
  ErrorNumber.set(0);
  EXPECT_EQ(FindPluIndex(0, 0, Code(123)), 0u);
  EXPECT_EQ(ErrorNumber.get(), 0) << "a look-up only finds nothing";
  EXPECT_EQ(Create(123), 1u) << "the PC link may";
}

TEST_F(PluOperator, TheProgramsEachCallerMayRun) {
  struct Case {
    int caller, program;
    u8 lock;
    int result;
  } cases[] = {{0, 100, LOCK_R, 1},   {0, 103, LOCK_R, 1}, {0, 104, LOCK_X, 1}, {0, 253, LOCK_P, 0},
               {1, 253, LOCK_R, 1},   {0, 254, LOCK_P, 0}, {0, 255, LOCK_R, 0}, {0, 255, LOCK_P, 1},
               {255, 255, LOCK_R, 1}, {0, 99, LOCK_P, 0},  {1, 108, LOCK_R, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    LockPosition.set(c.lock);
    WM_ProgDump.set(0);
    EXPECT_EQ(UpdatePluIndex(c.caller, 0, c.program), c.result);
    EXPECT_EQ(WM_ProgDump.get(), c.result ? 0xFFFF : 0);
  }
}

TEST_F(PluOperator, Program104ListsTheNewArticles) {
  for (const u32 code : {10u, 20u}) ASSERT_NE(Create(code), 0u);
  ASSERT_EQ(MergePluIndex(1), 2u);
  ASSERT_EQ(Create(15), 3u);
  WM_PluNo.set(3);
  ASSERT_EQ(ReadPlu(), 1);
  WM_PluPrice.set(0, 250);
  ASSERT_EQ(WritePlu(), 1);
  EmptySpooler();
  ASSERT_EQ(UpdatePluIndex(0, 0, 104), 1);
  EXPECT_EQ(AfterProgramHeader(SpooledText(), 104),
            (Lines{"Checking Plu File", "    Created                              1",
                   "New Articles", "#000015", "    C15                               2,50"}));
  ASSERT_EQ(UpdatePluIndex(0, 0, 103), 1);
  EXPECT_EQ(AfterProgramHeader(SpooledText(), 103),
            (Lines{"Checking Plu File", "    Articles                             2",
                   "    Created                              1"}));
  EXPECT_EQ(CheckPluIndex(1), 1u) << "listing changes nothing";
}

// --- The deferred re-index -----------------------------------------------------------------------

TEST_F(PluIndex, ARe_IndexAskedDuringASaleRunsOnTheFirstPassAfterIt) {
  CodeMode(3);
  for (const u32 code : {30u, 10u, 20u}) ASSERT_NE(Create(code), 0u);
  SetOption(OPT_DEFERRED_PLU_INDEX, true);
  WM_TransState.set(1);
  EXPECT_EQ(UpdatePluIndex(1, 0, 100), 0);
  EXPECT_EQ(WM_PluPending.get(), 100);
  EXPECT_EQ(CheckPluIndex(1), 3u);
  EXPECT_EQ(UpdatePluIndex(0, 0, 100), 1) << "the operator's own re-index is not deferred";
  ASSERT_NE(Create(40), 0u);

  MainLoopPass();
  EXPECT_EQ(CheckPluIndex(1), 1u) << "not while the sale is open";
  WM_TransState.set(0);
  POS_Update = 0;
  MainLoopPass();
  EXPECT_EQ(WM_PluPending.get(), 0);
  EXPECT_NE(POS_Update, 0) << "the data memory is to be saved";
  ExpectIndex({10, 20, 30, 40}, {}, {});
}

// --- Number mode -------------------------------------------------------------------------------

TEST_F(PluIndex, ByNumberThereIsNoIndexAndPluNIsRecordN) {
  EXPECT_EQ(FindPluIndex(1, 1, Code(5)), 0u);
  for (int k = 0; k <= 3; ++k) EXPECT_EQ(CheckPluIndex(k), 0u);
  EXPECT_EQ(UpdatePluIndex(1, 0, 100), 0);
  EXPECT_EQ(ReadPluIndex(1), 0u);
  EXPECT_EQ(WritePluIndex(1, 1), 0);
  for (const u32 n : {1u, 57u, 100u}) {
    WM_PluNo.set(n);
    ASSERT_EQ(GetPluOffset(), 1);
    EXPECT_EQ(DataOffset, RecordAt(n));
    EXPECT_EQ(NameAt(n), "PLU" + std::to_string(n));
  }
}

}  // namespace
