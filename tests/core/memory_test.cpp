// The memories: bounded fields, parameters and options, data-memory transfers and their
// dirty sectors, the save of dirty sectors, and loading and saving the images.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/defaults.h"
#include "app/core/hw_mlinux.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "common/file_steps.h"
#include "tests/support/fixtures.h"

namespace {

std::vector<u32> dirty_sectors() {
  std::vector<u32> out;
  for (u32 s = 0; s < SECTOR_COUNT; ++s)
    if (SecPtr[s] != 0) out.push_back(s);
  return out;
}

class Memories : public FactoryMemories {};

TEST_F(Memories, ParamsAndOptionsLieWhereTheSettingsSay) {
  struct Case {
    int n;
    u32 byte;
    int bit;  // -1 for a parameter
  } cases[] = {{1, 2162, -1}, {128, 2289, -1}, {129, 4382, -1}, {256, 4509, -1}, {1, 2290, 0},
               {8, 2290, 7},  {9, 2291, 0},    {512, 2353, 7},  {513, 4684, 0},  {1024, 4747, 7}};
  for (const Case& c : cases) {
    std::memset(AM, 0, AM_SIZE);
    AmChanged();
    if (c.bit < 0) {
      SetParam(c.n, 0xA5);
      EXPECT_EQ(AM[c.byte], 0xA5) << "P" << c.n;
      EXPECT_EQ(Param(c.n), 0xA5);
    } else {
      SetOption(c.n, true);
      EXPECT_EQ(AM[c.byte], 1 << c.bit) << "option " << c.n;
      EXPECT_EQ(Option(c.n), 1);
      SetOption(c.n, false);
      EXPECT_EQ(AM[c.byte], 0);
    }
  }
  // Numbers outside the ranges read 0 and change nothing.
  std::memset(AM, 0, AM_SIZE);
  AmChanged();
  SetParam(0, 1);
  SetParam(257, 1);
  SetOption(0, true);
  SetOption(1025, true);
  for (u32 i = 0; i < AM_SIZE; ++i) ASSERT_EQ(AM[i], 0) << i;
  EXPECT_EQ(Param(300), 0);
  EXPECT_EQ(Option(-3), 0);
}

// A run of bits of a field reads shifted down and writes without touching the field's other
// bits; a value wider than the run keeps its low bits.
TEST_F(Memories, BitsOfAFieldLeaveTheOtherBitsAlone) {
  constexpr BitsField<Region::Wm, 54160, u16, 0x0030> kind;
  struct Case {
    u16 before, value, after;
    u16 read;
  } cases[] = {{0xFFCF, 2, 0xFFEF, 2}, {0x0030, 0, 0x0000, 0}, {0x1234, 7, 0x1234, 3}};
  for (const Case& c : cases) {
    WM_BalFType.set(c.before);
    kind.set(c.value);
    EXPECT_EQ(WM_BalFType.get(), c.after) << std::hex << c.before << " " << c.value;
    EXPECT_EQ(kind.get(), c.read);
  }
  // The function type of a balance function: the low nibble of its type word.
  WM_BalFType.set(0x1A5C);
  EXPECT_EQ(WM_BalFFuncType.get(), 0x0C);
  WM_BalFFuncType.set(9);
  EXPECT_EQ(WM_BalFType.get(), 0x1A59);
}

// Values whose offset and width come at run time: little-endian, the width's bytes only, and
// nothing read or written unless all of them lie inside the memory.
TEST_F(Memories, RunTimeWidthsStayInsideTheirMemory) {
  std::memset(WM, 0xEE, 16);
  struct Case {
    u32 size;
    u32 stored;  // the value read back
  } cases[] = {{0, 0}, {1, 0x44}, {2, 0x3344}, {3, 0x223344}, {4, 0x11223344}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::memset(WM + 4, 0xEE, 5);
    StoreLe(Region::Wm, 4, c.size, 0x11223344u);
    EXPECT_EQ(LoadLe(Region::Wm, 4, c.size), c.stored);
    EXPECT_EQ(WM[4 + c.size], 0xEE);  // the byte behind the width is not touched
    EXPECT_EQ(WM[3], 0xEE);
  }
  std::memset(AM + AM_SIZE - 2, 0xAB, 2);
  AmChanged();
  EXPECT_EQ(LoadLe(Region::Am, AM_SIZE - 2, 2), 0xABABu);
  EXPECT_EQ(LoadLe(Region::Am, AM_SIZE - 2, 4), 0u);
  EXPECT_EQ(LoadLe(Region::Am, AM_SIZE, 1), 0u);
  EXPECT_EQ(LoadLe(Region::Am, 0xFFFFFFFFu, 2), 0u);
  StoreLe(Region::Am, AM_SIZE - 1, 2, 0);
  EXPECT_EQ(AM[AM_SIZE - 1], 0xAB);
}

// A settings image takes AM's place up to AM's size (a shorter one leaves the bytes behind
// it, a longer one is cut), and what was worked out from the old settings is worked out anew.
TEST_F(Memories, ASettingsImageFillsAmAndNoMore) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{10}, AM_SIZE, AM_SIZE + 100}) {
    SCOPED_TRACE(size);
    std::memset(AM, 0xEE, AM_SIZE);
    AmChanged();
    const std::uint64_t before = AmGeneration();
    LoadAm(std::vector<u8>(size, 0x5A));
    const std::size_t taken = std::min(size, AM_SIZE);
    EXPECT_EQ(static_cast<std::size_t>(std::count(AM, AM + taken, 0x5A)), taken);
    EXPECT_EQ(static_cast<std::size_t>(std::count(AM + taken, AM + AM_SIZE, 0xEE)),
              AM_SIZE - taken);
    EXPECT_NE(AmGeneration(), before);
  }
}

TEST_F(Memories, FactoryImageHoldsTheDefaults) {
  EXPECT_EQ(AM_AppHeader.text(), "JAPP 1.00");
  EXPECT_EQ(TM_TxtHeader.text(), "JTXT 1.00");
  EXPECT_EQ(AM_DataMemSize.get(), 50992u);
  EXPECT_EQ(FileBaseOf(19), 3750u);   // departments
  EXPECT_EQ(FileBaseOf(36), 49992u);  // modifiers
  EXPECT_EQ(FileBaseOf(16), 0u);
  EXPECT_EQ(FileBaseOf(80), 0u);
  EXPECT_EQ(Param(1), 1);
  EXPECT_EQ(Param(7), 7);
  EXPECT_EQ(Param(59), 2);
  EXPECT_EQ(AM[2290], 0x21);
  EXPECT_EQ(AM[2314], 0x24);
  EXPECT_EQ(AM_TimeZoneBound.get(0), 30);
  EXPECT_EQ(AM_TimeZoneBound.get(47), 2400);
  EXPECT_EQ(AM_DateZoneBound.get(11), 1201);
  EXPECT_EQ(AM_TermModel.get(), 4);
  EXPECT_EQ(AM_CounterCount.get(), 5);
  EXPECT_EQ(0, std::memcmp(AM + AM_KeyCodes.offset, TestKey1.data(), 256));
  EXPECT_EQ(TmMessage(1), "Powered Up");
  EXPECT_EQ(TmError(7), "TransBuf  Full");
  EXPECT_EQ(TmError(0), "");
  EXPECT_EQ(TmError(129), "");
}

TEST_F(Memories, WritesMarkTheSectorsTheyTouch) {
  struct Case {
    u32 offset;
    u32 length;
    std::vector<u32> dirty;
    u32 moved;
  } cases[] = {
      {3 * 4096 + 2048, 4096, {3, 4}, 4096},     // mid-sector 3 into sector 4
      {0, 10000, {0, 1, 2}, 10000},              // from a sector start over three
      {4095, 2, {0, 1}, 2},                      // one byte either side of a border
      {DATA_MEM_SIZE - 100, 100, {2047}, 100},   // ends exactly at the end
      {DATA_MEM_SIZE - 100, 1000, {2047}, 100},  // would pass the end: cut there
      {DATA_MEM_SIZE, 10, {}, 0},                // at the end: nothing
      {5000, 0, {}, 0},                          // length 0: nothing
  };
  std::vector<u8> buf(10000, 0x5A);
  for (const Case& c : cases) {
    std::memset(SecPtr, 0, SECTOR_COUNT);
    DataOffset = c.offset;
    EXPECT_EQ(WriteData(buf.data(), static_cast<u16>(c.length)), c.moved) << c.offset;
    EXPECT_EQ(dirty_sectors(), c.dirty) << c.offset << "+" << c.length;
    EXPECT_EQ(DataOffset, c.offset + c.moved);
  }
}

// A move inside the data memory copies as memmove does (the ranges may overlap), marks the
// destination's sectors and leaves the cursor; a range past the end is refused whole.
TEST_F(Memories, MovesCopyInsideTheMemoryAndMarkTheirDestination) {
  struct Case {
    u32 to, from, length;
    u32 moved;
    std::vector<u32> dirty;
  } cases[] = {
      {4096 + 10, 4096, 100, 100, {1}},        // up, overlapping
      {4096, 4096 + 10, 100, 100, {1}},        // down, overlapping
      {3 * 4096 - 50, 100, 100, 100, {2, 3}},  // over a sector border
      {DATA_MEM_SIZE - 50, 0, 51, 0, {}},      // would pass the end
      {0, DATA_MEM_SIZE - 50, 51, 0, {}},      // would read past the end
      {10, 20, 0, 0, {}},                      // nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    for (u32 i = 0; i < 200; ++i) MemPtr[c.from + i < DATA_MEM_SIZE ? c.from + i : 0] = u8(i + 1);
    const std::vector<u8> source(MemPtr + c.from,
                                 MemPtr + std::min(c.from + c.length, DATA_MEM_SIZE));
    const std::vector<u8> before(MemPtr, MemPtr + DATA_MEM_SIZE);
    std::memset(SecPtr, 0, SECTOR_COUNT);
    DataOffset = 77;
    EXPECT_EQ(MoveData(c.to, c.from, c.length), c.moved);
    EXPECT_EQ(DataOffset, 77u);
    EXPECT_EQ(dirty_sectors(), c.dirty);
    if (c.moved != 0)
      EXPECT_EQ(std::vector<u8>(MemPtr + c.to, MemPtr + c.to + c.length), source);
    else
      EXPECT_EQ(std::memcmp(MemPtr, before.data(), DATA_MEM_SIZE), 0);
  }
}

// Every change stamps the sectors it touched with a new epoch: a write, a move, a clear, a
// load from the file; a read stamps nothing.
TEST_F(Memories, ChangesStampTheSectorsTheyTouch) {
  const auto write = [] {
    const u8 b[2] = {1, 2};
    DataOffset = 2 * 4096 + 4095;
    WriteData(b, 2);
  };
  const auto move = [] { MoveData(5 * 4096, 9 * 4096, 10); };
  const auto read = [] {
    u8 b[100];
    DataOffset = 2 * 4096;
    ReadData(b, 100);
  };
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<u32> changed;  // of the sectors 0..11
  } cases[] = {
      {"write", write, {2, 3}},
      {"move", move, {5}},
      {"read", read, {}},
      {"clear", [] { DataMemory(0); }, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"load", DataMemoryReplaced, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t before = DataEpoch();
    c.change();
    EXPECT_EQ(DataEpoch() != before, !c.changed.empty());
    std::vector<u32> changed;
    for (u32 s = 0; s < 12; ++s)
      if (DataChangedSince(s * 4096, 4096, before)) changed.push_back(s);
    EXPECT_EQ(changed, c.changed);
    EXPECT_FALSE(DataChangedSince(0, DATA_MEM_SIZE, DataEpoch()));
  }
}

TEST_F(Memories, ReadsAdvanceTheCursorAndStopAtTheEnd) {
  u8 in[4] = {1, 2, 3, 4};
  DataOffset = 100;
  WriteData(in, 4);
  std::memset(SecPtr, 0, SECTOR_COUNT);
  u8 out[4] = {};
  DataOffset = 100;
  EXPECT_EQ(ReadData(out, 2), 2);
  EXPECT_EQ(ReadData(out + 2, 2), 2);
  EXPECT_EQ(0, std::memcmp(in, out, 4));
  EXPECT_EQ(DataOffset, 104u);
  EXPECT_TRUE(dirty_sectors().empty());
  u8 guard[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  DataOffset = DATA_MEM_SIZE - 3;
  EXPECT_EQ(ReadData(guard, 8), 3);
  EXPECT_EQ(guard[3], 9);  // nothing past the end was copied
  DataOffset = DATA_MEM_SIZE;
  EXPECT_EQ(ReadData(guard, 8), 0);
  EXPECT_EQ(DataOffset, DATA_MEM_SIZE);
}

// A view to read in place is given only for a range wholly inside the data memory, whatever
// the sum of its start and length, and leaves the cursor alone.
TEST_F(Memories, InPlaceViewsLieWhollyInsideTheDataMemory) {
  struct Case {
    u32 at, length;
    bool given;
  } cases[] = {
      {0, DATA_MEM_SIZE, true},     {DATA_MEM_SIZE - 2, 2, true},  {DATA_MEM_SIZE - 2, 3, false},
      {DATA_MEM_SIZE, 0, true},     {DATA_MEM_SIZE, 1, false},     {0xFFFFFFFFu, 1, false},
      {16, 0xFFFFFFFFu - 8, false}, {0, DATA_MEM_SIZE + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at << " + " << c.length);
    DataOffset = 77;
    EXPECT_EQ(DataBytes(c.at, c.length), c.given ? MemPtr + c.at : nullptr);
    EXPECT_EQ(DataOffset, 77u);
  }
}

TEST_F(Memories, ClearingTheDataMemoryMarksEverySector) {
  MemPtr[12345] = 7;
  EXPECT_EQ(DataMemory(0), DATA_MEM_SIZE);
  EXPECT_EQ(MemPtr[12345], 0);
  EXPECT_EQ(dirty_sectors().size(), SECTOR_COUNT);
  MemPtr[12345] = 7;
  EXPECT_EQ(DataMemory(1), DATA_MEM_SIZE);
  EXPECT_EQ(MemPtr[12345], 7);
}

// A loaded register whose data memory file is open.
class Saving : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    ASSERT_EQ(HW_HardInit(), 0);
    shadow_ = ReadFileBytes(root_.sd() / "jpos.d00");
    ASSERT_EQ(shadow_.size(), DATA_MEM_SIZE);
  }
  void write(u32 offset, u8 value, u32 length) {
    std::vector<u8> b(length, value);
    DataOffset = offset;
    WriteData(b.data(), static_cast<u16>(length));
  }
  std::vector<unsigned char> shadow_;
};

TEST_F(Saving, OnlyTheDirtySectorsBelowTheUsedSizeAreWritten) {
  struct Case {
    u32 used;                 // DataMemSize
    std::vector<u32> writes;  // sectors written in RAM
    std::vector<u32> saved;   // sectors expected in the file afterwards
  } cases[] = {
      {50992, {0, 3, 12}, {0, 3, 12}},  // 13 sectors considered: all three saved
      {50992, {12, 13, 2000}, {12}},    // 13 and 2000 lie above the used size
      {4097, {1, 2}, {1}},              // 4097 bytes: 2 sectors considered
      {0, {5, 2047}, {5, 2047}},        // 0 means the whole memory
      {0xFFFFFFFF, {2047}, {2047}},     // a wild size is bounded to the memory
  };
  u8 value = 1;
  for (const Case& c : cases) {
    AM_DataMemSize.set(c.used);
    std::memset(SecPtr, 0, SECTOR_COUNT);
    for (u32 s : c.writes) write(s * SECTOR_SIZE + 10, value, 100);
    ASSERT_EQ(POS_RamSave(), 1);
    for (u32 s : c.saved)
      for (u32 i = 0; i < 100; ++i) shadow_[s * SECTOR_SIZE + 10 + i] = value;
    EXPECT_EQ(ReadFileBytes(root_.sd() / "jpos.d00"), shadow_) << "used " << c.used;
    // The flags of saved sectors are clear, those not considered stay set.
    for (u32 s : c.writes) {
      bool saved = std::find(c.saved.begin(), c.saved.end(), s) != c.saved.end();
      EXPECT_EQ(SecPtr[s] != 0, !saved) << "sector " << s;
    }
    ++value;
  }
}

// A save of three sectors takes seven steps: the journal written and synced, the three
// sectors written in place and synced, the journal emptied. A failure of any step
// up to the sync of jpos.d00 fails the save (error 34 and a line on the standard output) and
// keeps all three sectors dirty; a failure after it leaves the sectors saved. Either way the
// next save writes what is not yet on the card.
TEST_F(Saving, AFailedStepKeepsTheSectorsDirtyUntilASaveSucceeds) {
  auto change = [&](u8 v) {
    for (u32 s : {1u, 3u, 5u}) write(s * SECTOR_SIZE, v, 10);
  };
  auto expect_in_file = [&](u8 v) {
    for (u32 s : {1u, 3u, 5u})
      for (u32 i = 0; i < 10; ++i) shadow_[s * SECTOR_SIZE + i] = v;
    EXPECT_EQ(ReadFileBytes(root_.sd() / "jpos.d00"), shadow_) << int{v};
  };
  change(0x10);
  ASSERT_EQ(POS_RamSave(), 1);  // the first save also makes the journal file
  expect_in_file(0x10);
  change(0x11);
  FileStepFaultAt(0, StepFault::Fail);
  ASSERT_EQ(POS_RamSave(), 1);
  ASSERT_EQ(FileStepCount(), 7);
  expect_in_file(0x11);
  constexpr long DATA_SYNCED = 6;  // the step after which the sectors are on the card
  for (long n = 1; n <= 7; ++n) {
    const u8 v = static_cast<u8>(0x20 + n);
    change(v);
    FileStepFaultAt(n, StepFault::Fail);
    ErrorNumber.set(0);
    testing::internal::CaptureStdout();
    const int result = POS_RamSave();
    const std::string out = testing::internal::GetCapturedStdout();
    FileStepFaultAt(0, StepFault::Fail);
    EXPECT_EQ(result, n <= DATA_SYNCED ? 0 : 1) << "step " << n;
    EXPECT_EQ(ErrorNumber.get(), n <= DATA_SYNCED ? ERR_LOGGING : 0) << "step " << n;
    EXPECT_EQ(out, n <= DATA_SYNCED ? "JPOS.D00 save error\n" : "") << "step " << n;
    const std::vector<u32> still_dirty =
        n <= DATA_SYNCED ? std::vector<u32>{1, 3, 5} : std::vector<u32>{};
    EXPECT_EQ(dirty_sectors(), still_dirty) << "step " << n;
    change(v);  // one more change of the same sectors before the next save
    ASSERT_EQ(POS_RamSave(), 1) << "step " << n;
    expect_in_file(v);
    EXPECT_TRUE(dirty_sectors().empty());
  }
}

TEST_F(Memories, LoadingCreatesMissingImagesFromTheDefaults) {
  namespace fs = std::filesystem;
  fs::path sd = root_.sd();
  struct Case {
    bool jap, j00;
    int result;
  } cases[] = {{true, true, 1}, {true, false, 1}, {false, true, 2}, {false, false, 2}};
  for (const Case& c : cases) {
    WriteFactoryFiles(root_);
    PatchFile(sd / "jpos.jap", 52, {'M', 'Y', 'S', 'H', 'O', 'P'});
    PatchFile(sd / "jpos.j00", 3630, {'H', 'e', 'l', 'l', 'o'});
    if (!c.jap) fs::remove(sd / "jpos.jap");
    if (!c.j00) fs::remove(sd / "jpos.j00");
    std::memset(AM, 0xEE, AM_SIZE);
    AmChanged();
    std::memset(TM, 0xEE, TM_SIZE);
    EXPECT_EQ(POS_Application(0), c.result);
    // A read image is in memory; a created one is only on the card (AM keeps its bytes
    // but the terminal model, TM all of them).
    EXPECT_EQ(AM[52], c.jap ? 'M' : 0xEE);
    EXPECT_EQ(AM_TermModel.get(), c.jap ? 4 : DefApp[AM_TermModel.offset]);
    EXPECT_EQ(TM[3630], c.j00 ? 'H' : 0xEE);
    EXPECT_EQ(fs::file_size(sd / "jpos.jap"), AM_SIZE);
    EXPECT_EQ(fs::file_size(sd / "jpos.j00"), TM_SIZE);
    if (!c.jap) {
      EXPECT_EQ(ReadFileBytes(sd / "jpos.jap")[52], DefApp[52]);
    }
  }
}

TEST_F(Memories, SavingModesWriteTheirImages) {
  namespace fs = std::filesystem;
  fs::path sd = root_.sd();
  ASSERT_EQ(HW_HardInit(), 0);
  struct Case {
    int mode;
    bool am, tm, data;
    int result;
  } cases[] = {{1, true, true, true, 1}, {2, true, false, true, 1}, {3, true, true, false, 1}};
  for (const Case& c : cases) {
    WriteFactoryFiles(root_);
    HW_CloseMemories();
    ASSERT_EQ(HW_HardInit(), 0);
    AM[52] = 'Q';
    AmChanged();
    TM[3630] = 'Q';
    DataOffset = 8192;
    u8 b = 'Q';
    WriteData(&b, 1);
    POS_Update_2 = 1;
    EXPECT_EQ(POS_Application(c.mode), c.result);
    EXPECT_EQ(ReadFileBytes(sd / "jpos.jap")[52] == 'Q', c.am) << c.mode;
    EXPECT_EQ(ReadFileBytes(sd / "jpos.j00")[3630] == 'Q', c.tm) << c.mode;
    EXPECT_EQ(ReadFileBytes(sd / "jpos.d00")[8192] == 'Q', c.data) << c.mode;
    EXPECT_EQ(POS_Update_2, c.mode == 2 ? 1 : 0) << c.mode;
  }
  // Mode 4 writes the factory images and leaves AM as it was but the terminal model.
  AM[52] = 'Q';
  AmChanged();
  AM_TermModel.set(9);
  EXPECT_EQ(POS_Application(4), 2);
  EXPECT_EQ(AM[52], 'Q');
  EXPECT_EQ(AM_TermModel.get(), 4);
  EXPECT_EQ(ReadFileBytes(sd / "jpos.jap")[52], DefApp[52]);
}

TEST_F(Memories, AnImageThatCannotBeWrittenFails) {
  namespace fs = std::filesystem;
  fs::path sd = root_.sd();
  // A folder where the new image would be written: the image cannot be written, and the
  // old one stays whole.
  fs::create_directory(sd / "jpos.jap.new");
  auto before = ReadFileBytes(sd / "jpos.jap");
  AM[52] = 'Q';
  AmChanged();
  EXPECT_EQ(POS_Application(3), 0);
  EXPECT_EQ(ReadFileBytes(sd / "jpos.jap"), before);
  fs::remove(sd / "jpos.jap");
  EXPECT_EQ(POS_Application(0), 0);
  // An image that exists but cannot be read is not replaced by the defaults.
  fs::remove(sd / "jpos.jap.new");
  fs::create_directory(sd / "jpos.jap");
  EXPECT_EQ(POS_Application(0), 0);
  EXPECT_TRUE(fs::is_directory(sd / "jpos.jap"));
}

TEST_F(Memories, ResetMakesTheNextStartAColdStart) {
  namespace fs = std::filesystem;
  fs::path sd = root_.sd();
  ASSERT_EQ(HW_HardInit(), 0);
  for (const char* f : {"jpos.txt", "jmap3.map", "jlogo.jpg", "jpos.mac", "jpos.cal", "jpos.key"})
    std::ofstream(sd / f) << "x";
  // A pending change of the settings, and an unfinished save that holds them (its journal
  // is on the card, jpos.jap could not be written): neither may bring jpos.jap back.
  AM[52] = 'Q';
  AmChanged();
  FileStepFaultAt(4, StepFault::Fail);  // the new jpos.jap, after the journal and its folder
  EXPECT_EQ(POS_Application(3), 0);
  FileStepFaultAt(0, StepFault::Fail);
  ASSERT_EQ(ReadFileBytes(sd / "jpos.jnl")[0], 'J');
  POS_Update = 1;
  POS_Update_2 = 1;
  try {
    HW_Reset();
    FAIL() << "HW_Reset returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 0);
  }
  for (const char* f : {"jpos.jap", "jpos.j00", "jpos.txt", "jmap3.map", "jlogo.jpg", "jpos.mac"})
    EXPECT_FALSE(fs::exists(sd / f)) << f;
  for (const char* f : {"jpos.d00", "jpos.cal", "jpos.key"}) EXPECT_TRUE(fs::exists(sd / f)) << f;
  // jpos.d00 survives, yet the start is cold and writes a new zeroed data memory.
  PatchFile(sd / "jpos.d00", 5000, {0x77});
  EXPECT_EQ(HW_HardInit(), 1);
  EXPECT_EQ(ReadFileBytes(sd / "jpos.d00")[5000], 0);
}

}  // namespace
