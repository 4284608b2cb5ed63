// The record-file framework on the department and group files: factory records, the record
// layout by settings, refused numbers and descriptors, the department and group keys and
// the programming lines.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/defaults.h"
#include "app/core/hw_mlinux.h"
#include "app/core/wm.h"
#include "app/engine/counters.h"
#include "app/engine/depart.h"
#include "app/engine/group.h"
#include "app/engine/recfile.h"
#include "app/reports/totals.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 DEPT_BASE = 3750;
constexpr u32 GROUP_BASE = 2890;

Bytes data(u32 at, u32 n) {
  return Bytes(MemPtr + at, MemPtr + at + n);
}

Bytes name_bytes(const char* text, u32 n) {
  Bytes b(n, 0);
  std::memcpy(b.data(), text, std::min<std::size_t>(std::strlen(text), n));
  return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Types `text` into the entry buffer (right-aligned) with its number, as the key input does.
void enter(const std::string& text, u32 number) {
  E_Buf.fill(0);
  std::memcpy(E_Buf.ptr() + WM_ENTRY_SIZE - text.size(), text.data(), text.size());
  WM_EntryLen.set(static_cast<u8>(text.size()));
  WM_EntryNumber.set(number);
}

void no_entry() {
  E_Buf.fill(0);
  WM_EntryLen.set(0);
  WM_EntryNumber.set(0xFFFFFFFF);
}

class RecordFiles : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    InitTotSal();
    InitGroup();
    InitDept();
  }
  // Writes `image` as jpos.jap and loads the memories; what the load reported.
  std::string load(const Bytes& image) {
    std::ofstream(root_.sd() / "jpos.jap", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(POS_Application(0), 1);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(RecordFiles, FactoryRecords) {
  // Name, group 1, print routing 0x807F, status, HALO, tax bits, extra flags.
  const Bytes fields = Bytes{1, 0x7F, 0x80, 0, 0, 0, 0, 0};
  EXPECT_EQ(data(DEPT_BASE, 24), name_bytes("Dept   1", 16) + fields);
  EXPECT_EQ(data(DEPT_BASE + 24, 68), Bytes(68, 0));  // totals not yet active
  EXPECT_EQ(data(DEPT_BASE + 92, 24), name_bytes("Dept   2", 16) + fields);
  EXPECT_EQ(data(DEPT_BASE + 49 * 92, 8), name_bytes("Dept  50", 8));
  EXPECT_EQ(data(GROUP_BASE, 18), name_bytes("Group  1", 16) + Bytes(2, 0));
  EXPECT_EQ(data(GROUP_BASE + 9 * 86, 8), name_bytes("Group 10", 8));
  EXPECT_EQ(data(20, 18), name_bytes("Tot.Sale", 16) + Bytes(2, 0));
  // Nothing beyond the last department.
  EXPECT_EQ(data(DEPT_BASE + 50 * 92, 16), Bytes(16, 0));

  // Longer numbers fill the places behind the label, a fifth digit the fourth character.
  u8 name[9];
  RecordDefaultName(DeptFile, name, 1000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), "Dept1000");
  RecordDefaultName(DeptFile, name, 12345);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), "Dep12345");
  RecordDefaultName(GroupFile, name, 100);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), "Group100");
}

// A department record written under various settings lands field by field where the
// settings put it and reads back the same, with absent fields read as 0.
TEST_F(RecordFiles, DepartmentLayoutFollowsTheSettings) {
  struct Case {
    const char* name;
    u16 groups, taxes, itemizers, actions, condiments;
    u8 layout_bits, condi_links, name_length;
    Bytes stored;  // the programmed fields as stored
  } cases[] = {
      {"factory", 10, 8, 0, 0, 0, 0x01, 0, 16,
       name_bytes("COFFEE", 16) + Bytes{3, 0x34, 0x12, 0x21, 0x00, 9, 0x05, 0xF0}},
      {"no groups", 0, 8, 0, 0, 0, 0x01, 0, 16,
       name_bytes("COFFEE", 16) + Bytes{0x34, 0x12, 0x21, 0x00, 9, 0x05, 0xF0}},
      {"every field", 10, 8, 4, 20, 3, 0x07, 2, 12,
       name_bytes("COFFEE", 12) +
           Bytes{3, 4, 0x34, 0x12, 0x21, 0x00, 9, 0x05, 0x06, 0xF0, 7, 0xA1, 0xA2}},
      {"layout bits without their files", 0, 0, 0, 0, 0, 0x06, 4, 8,
       name_bytes("COFFEE", 8) + Bytes{0x34, 0x12, 0x21, 0x00, 9}},
      {"no name", 10, 0, 1, 0, 2, 0x00, 4, 0,
       Bytes{3, 0x34, 0x12, 0x21, 0x00, 9, 0x06, 0xA1, 0xA2, 0xA3, 0xA4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FactoryMemories::SetUp();
    AM_GroupCount.set(c.groups);
    AM_TaxCount.set(c.taxes);
    AM_STlzrCount.set(c.itemizers);
    AM_ActionCount.set(c.actions);
    AM_CondiCount.set(c.condiments);
    AM_DeptLayoutBits.set(c.layout_bits);
    AM_DeptCondiLinks.set(c.condi_links);
    AM[AM_DESC_DEPARTMENTS + DESC_NAMELEN] = c.name_length;
    AmChanged();
    // Room for the largest record before the totals.
    StoreLe<u16>(AM + AM_DESC_DEPARTMENTS + DESC_TOTALS, 32);
    AmChanged();
    StoreLe<u32>(AM + AM_DESC_DEPARTMENTS + DESC_RECSIZE, 100);
    AmChanged();
    AM_DeptCount.set(40);
    ASSERT_EQ(RecordFileConsistent(DeptFile), 1);

    WM_DeptNo.set(2);
    WM_DeptRec.fill(0);
    std::memcpy(WM_DeptName.ptr(), "COFFEE", 6);
    WM_DeptGroup.set(3);
    WM_DeptGroup2.set(4);
    WM_DeptRouting.set(0x1234);
    WM_DeptStatus.set(0x0021);
    WM_DeptHalo.set(9);
    WM_DeptTax.set(0x05);
    WM_DeptItemizer.set(0x06);
    WM_DeptFlags.set(0xF0);
    WM_DeptAction.set(7);
    const u8 links[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    std::memcpy(WM_DeptCondi.ptr(), links, 4);

    ASSERT_EQ(WriteDept(), 1);
    EXPECT_EQ(data(DEPT_BASE + 100, static_cast<u32>(c.stored.size())), c.stored);
    EXPECT_EQ(MemPtr[DEPT_BASE + 100 + c.stored.size()], 0) << "a byte too many";
    EXPECT_EQ(data(DEPT_BASE, 100), Bytes(100, 0)) << "department 1 touched";

    WM_DeptRec.fill(0xEE);
    ASSERT_EQ(ReadDept(), 1);
    // Every present field reads back; an absent one reads 0.
    EXPECT_EQ(WM_DeptName.text(), std::string("COFFEE").substr(0, c.name_length));
    EXPECT_EQ(WM_DeptGroup.get(), c.groups ? 3 : 0);
    EXPECT_EQ(WM_DeptGroup2.get(), c.groups && (c.layout_bits & 2) ? 4 : 0);
    EXPECT_EQ(WM_DeptRouting.get(), 0x1234);
    EXPECT_EQ(WM_DeptStatus.get(), 0x0021);
    EXPECT_EQ(WM_DeptHalo.get(), 9);
    EXPECT_EQ(WM_DeptTax.get(), c.taxes ? 0x05 : 0);
    EXPECT_EQ(WM_DeptItemizer.get(), c.itemizers ? 0x06 : 0);
    EXPECT_EQ(WM_DeptFlags.get(), (c.layout_bits & 1) ? 0xF0 : 0);
    EXPECT_EQ(WM_DeptAction.get(), c.actions && (c.layout_bits & 4) ? 7 : 0);
    for (u8 k = 0; k < 4; ++k)
      EXPECT_EQ(WM_DeptCondi[k], c.condiments && k < c.condi_links ? links[k] : 0) << int(k);
  }
}

TEST_F(RecordFiles, NumbersOutsideTheFileAreRefusedAndChangeNothing) {
  struct Case {
    const RecordFile* file;
    u32 number;
    int result;
  } cases[] = {
      {&DeptFile, 0, 0},  {&DeptFile, 51, 0},  {&DeptFile, 50, 1},
      {&GroupFile, 0, 0}, {&GroupFile, 11, 0}, {&GroupFile, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file->file << " #" << c.number);
    const Bytes memory = data(0, 60000);
    SetCurrentRecord(*c.file, c.number);
    std::memset(WM + c.file->copy_wm, 0xEE, c.file->copy_size);
    EXPECT_EQ(ReadRecord(*c.file), c.result);
    if (c.result == 0) {
      EXPECT_EQ(WM[c.file->copy_wm], 0xEE) << "working copy changed";
      EXPECT_EQ(WriteRecord(*c.file), 0);
      EXPECT_EQ(AddRecordTotal(*c.file), 0);
      EXPECT_EQ(data(0, 60000), memory);
    } else {
      EXPECT_EQ(WriteRecord(*c.file), 1);
    }
  }
}

// Descriptors that the PC link could send: each is refused as a whole and nothing outside
// the file (or anything at all) is read or written.
TEST_F(RecordFiles, InconsistentDescriptorsAreRefused) {
  struct Case {
    const char* name;
    u32 offset;
    Bytes bytes;  // written into AM at offset
  } cases[] = {
      {"record size too small for the totals", AM_DESC_DEPARTMENTS + DESC_RECSIZE, {91, 0, 0, 0}},
      {"fields pass the totals offset", AM_DESC_DEPARTMENTS + DESC_TOTALS, {23, 0}},
      {"a block size that is not the widths'", AM_DESC_DEPARTMENTS + DESC_LAYOUT, {29}},
      {"file beyond the data memory", AM_DESC_DEPARTMENTS, {0xFF, 0xFF}},
      {"base inside the counters", AM_FileBase.offset + 8, {4, 0, 0, 0}},
      {"base 0", AM_FileBase.offset + 8, {0, 0, 0, 0}},
      {"departments over the groups", AM_FileBase.offset + 8, {0x50, 0x0B, 0, 0}},
      {"more clerks than the record holds", AM_ClerkCount.offset, {16, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FactoryMemories::SetUp();
    InitDept();
    std::memcpy(AM + c.offset, c.bytes.data(), c.bytes.size());
    AmChanged();
    const Bytes memory = data(0, 60000);
    const RecordFile& f =
        std::string(c.name) == "more clerks than the record holds" ? TotSalFile : DeptFile;
    EXPECT_EQ(RecordFileConsistent(f), 0);
    testing::internal::CaptureStdout();
    EXPECT_GE(CheckRecordFiles(), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Record file " + std::to_string(f.file) + " refused"), std::string::npos)
        << out;
    SetCurrentRecord(f, 1);
    std::memset(WM + f.copy_wm, 0xEE, f.copy_size);
    EXPECT_EQ(ReadRecord(f), 0);
    EXPECT_EQ(WM[f.copy_wm], 0xEE);
    EXPECT_EQ(WriteRecord(f), 0);
    EXPECT_EQ(AddRecordTotal(f), 0);
    InitRecords(f, [](u32) {});
    EXPECT_EQ(data(0, 60000), memory);
  }
}

// The descriptor check runs when the AM image is loaded.
TEST_F(RecordFiles, LoadingAnInconsistentImageReportsTheFile) {
  Bytes image(AM, AM + AM_SIZE);
  StoreLe<u32>(image.data() + AM_DESC_GROUPS + DESC_RECSIZE, 40);
  std::string out = load(image);
  EXPECT_NE(out.find("Record file 18 refused"), std::string::npos) << out;
  WM_GroupNo.set(1);
  EXPECT_EQ(ReadGroup(), 0);
  WM_DeptNo.set(1);
  EXPECT_EQ(ReadDept(), 1);
}

// With the grand totals on, their 27 bytes behind the counters belong to them: a file whose
// base lies inside them is refused when AM is loaded, and postings leave them alone; files
// laid out behind them are accepted.
TEST_F(RecordFiles, TheGrandTotalsKeepTheirBytes) {
  const u32 grand_totals = 4 * AM_CounterCount.get();
  Bytes image(AM, AM + AM_SIZE);
  image[AM_NumFormat.offset] |= NUMFORMAT_GRAND_TOTALS;
  std::string out = load(image);
  EXPECT_NE(out.find("Record file 17 refused: base inside the counters and grand totals"),
            std::string::npos)
      << out;
  UpdatePosNRGT(num("12345"));
  const Bytes totals = data(grand_totals, NRGT_SIZE);
  StoreBcd(WM_ItemReg0, ONE);
  StoreBcd(WM_ItemAmount, num("500"));
  EXPECT_EQ(AddTotalSales(), 0);
  EXPECT_EQ(data(grand_totals, NRGT_SIZE), totals);

  // Every file moved behind them, the used size with them: accepted.
  for (std::size_t i = 0; i < AM_FileBase.count; ++i)
    if (AM_FileBase.get(i) != 0) AM_FileBase.set(i, AM_FileBase.get(i) + NRGT_SIZE);
  AM_DataMemSize.set(AM_DataMemSize.get() + NRGT_SIZE);
  testing::internal::CaptureStdout();
  EXPECT_EQ(CheckRecordFiles(), 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  // Without the grand totals the counters alone are kept apart.
  std::memcpy(AM, DefApp, AM_SIZE);
  AmChanged();
  EXPECT_EQ(AM_NumFormat.get() & NUMFORMAT_GRAND_TOTALS, 0);
  EXPECT_EQ(FileBaseOf(17), grand_totals);
  EXPECT_EQ(CheckRecordFiles(), 0);
  AM_FileBase.set(0, grand_totals - 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(CheckRecordFiles(), 1);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Record file 17 refused: base inside the counters"), std::string::npos);
}

// The consistency of a file is worked out once per change of the settings: whichever way a
// setting that the check reads changes after a record access, the next access sees it.
TEST_F(RecordFiles, AnAccessAfterAnyChangeOfTheSettingsSeesTheNewAnswer) {
  struct Case {
    const char* name;
    const RecordFile* file;
    std::function<void()> change;
  } cases[] = {
      {"record count", &DeptFile, [] { AM_DeptCount.set(0xFFFF); }},
      {"file base", &DeptFile, [] { AM_FileBase.set(19 - 17, 4); }},
      {"record size", &DeptFile,
       [] { StoreLe(Region::Am, AM_DESC_DEPARTMENTS + DESC_RECSIZE, 4, 91); }},
      {"used data memory", &DeptFile, [] { AM_DataMemSize.set(DEPT_BASE + 10); }},
      {"count of another file", &DeptFile, [] { AM_STlzrCount.set(1); }},
      {"period widths", &DeptFile, [] { AM_PeriodWidths.fill(9); }},
      {"grand totals", &TotSalFile,
       [] { AM_NumFormat.set(static_cast<u8>(AM_NumFormat.get() | NUMFORMAT_GRAND_TOTALS)); }},
      {"counter count", &TotSalFile,
       [] { AM_CounterCount.set(static_cast<u8>(AM_CounterCount.get() + 1)); }},
      {"an image loaded", &DeptFile,
       [this] {
         Bytes image(AM, AM + AM_SIZE);
         StoreLe<u32>(image.data() + AM_DESC_DEPARTMENTS + DESC_RECSIZE, 40);
         load(image);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FactoryMemories::SetUp();
    InitTotSal();
    InitDept();
    SetCurrentRecord(*c.file, 1);
    ASSERT_EQ(ReadRecord(*c.file), 1);
    c.change();
    EXPECT_EQ(RecordFileConsistent(*c.file), 0);
    EXPECT_EQ(ReadRecord(*c.file), 0);
  }
  // And back: the factory image loaded again makes the file reachable at once.
  EXPECT_EQ(ReadRecord(DeptFile), 0);
  load(Bytes(DefApp, DefApp + AM_SIZE));
  SetCurrentRecord(DeptFile, 1);
  EXPECT_EQ(ReadRecord(DeptFile), 1);
}

// Names and links longer than their working-copy slot: reads are cut to the slot, the
// fields behind stay in place, a write keeps the stored rest, programming refuses the name.
TEST_F(RecordFiles, LongNamesAndLinksAreCutToTheirSlot) {
  AM[AM_DESC_DEPARTMENTS + DESC_NAMELEN] = 40;
  AmChanged();
  AM_DeptCondiLinks.set(6);
  AM_CondiCount.set(2);
  StoreLe<u16>(AM + AM_DESC_DEPARTMENTS + DESC_TOTALS, 60);
  AmChanged();
  StoreLe<u32>(AM + AM_DESC_DEPARTMENTS + DESC_RECSIZE, 128);
  AmChanged();
  AM_DeptCount.set(20);
  ASSERT_EQ(RecordFileConsistent(DeptFile), 1);
  Bytes stored;
  for (u8 i = 0; i < 40; ++i) stored.push_back(static_cast<u8>('A' + i % 26));
  stored = stored + Bytes{5, 0x7F, 0x80, 0x01, 0x00, 3, 0x09, 0x0F} + Bytes{1, 2, 3, 4, 5, 6};
  std::memcpy(MemPtr + DEPT_BASE, stored.data(), stored.size());

  WM_DeptNo.set(1);
  WM_DeptRec.fill(0xEE);
  WM[WM_DeptCondi.offset + 4] = 0x5A;
  ASSERT_EQ(ReadDept(), 1);
  EXPECT_EQ(WM_DeptName.text(), std::string("ABCDEFGHIJKLMNOPQRSTUVWXY"));
  EXPECT_EQ(WM_DeptGroup.get(), 5);
  EXPECT_EQ(WM_DeptRouting.get(), 0x807F);
  EXPECT_EQ(WM_DeptTax.get(), 0x09);
  EXPECT_EQ(WM_DeptFlags.get(), 0x0F);
  EXPECT_EQ(LoadLe<u32>(WM_DeptCondi.ptr()), 0x04030201u);
  EXPECT_EQ(WM[WM_DeptCondi.offset + 4], 0x5A) << "past the link slot";

  WM_DeptGroup.set(6);
  ASSERT_EQ(WriteDept(), 1);
  stored[40] = 6;
  EXPECT_EQ(data(DEPT_BASE, static_cast<u32>(stored.size())), stored);

  WM_ProgRecNo.set(1);
  enter("TEA", 0xFFFFFFFF);
  ErrorNumber.set(0);
  char text[40];
  EXPECT_EQ(ProgDept(1, text, 1), 0);
  EXPECT_EQ(ErrorNumber.get(), 1);
  EXPECT_EQ(data(DEPT_BASE, static_cast<u32>(stored.size())), stored);
}

TEST_F(RecordFiles, DepartmentKey) {
  // One condiment link in place of the extra flag byte: the record keeps its size.
  AM_CondiCount.set(1);
  AM_DeptCondiLinks.set(1);
  AM_DeptLayoutBits.set(0);
  WM_DeptNo.set(1);
  ASSERT_EQ(ReadDept(), 1);
  WM_DeptStatus.set(DEPT_CLOSED);
  ASSERT_EQ(WriteDept(), 1);
  WM_DeptNo.set(4);
  ASSERT_EQ(ReadDept(), 1);
  WM_DeptCondi[0] = 0x11;
  ASSERT_EQ(WriteDept(), 1);
  AM_ClerkCount.set(0);  // the sale with a price starts without clerk and salesperson
  AM_SalPerCount.set(0);

  struct Case {
    const char* name;
    u16 code;
    long entry;  // -1 none
    u8 key_shift;
    u16 error;
    u16 dept;
  } cases[] = {
      {"department key without a price", 5003, -1, 0, 16, 3},
      {"with the key shift P90", 5003, -1, 1, 16, 4},
      {"with a price", 5002, 250, 0, 0, 2},
      {"closed department", 5001, -1, 0, 1, 1},
      {"number above the count", 5051, -1, 0, 6, 51},
      {"by number without an entry", 5000, -1, 0, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorNumber.set(0);
    WM_ItemRepeat.set(0);
    WM_KeyShift.set(c.key_shift);
    KeyCode.set(c.code);
    if (c.entry >= 0) {
      enter(std::to_string(c.entry), static_cast<u32>(c.entry));
      Bcd price;
      DWordBcd(price, static_cast<u32>(c.entry));
      StoreBcd(WM_EntryBcd, price);
    } else {
      no_entry();
    }
    DeptProcessing();
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_EQ(WM_DeptNo.get(), c.dept);
    if (c.entry >= 0) {
      EXPECT_EQ(BcdDWord(LoadBcd(WM_ItemPriceBcd)), static_cast<u32>(c.entry));
    }
  }
  // The links of the department sold are handed to the end of the item.
  KeyCode.set(5004);
  no_entry();
  WM_KeyShift.set(0);
  ErrorNumber.set(0);
  DeptProcessing();
  EXPECT_EQ(WM_CondiLinks.get(), 0x11u);
}

TEST_F(RecordFiles, GroupKeyAndGroupTotals) {
  struct Case {
    u16 code;
    long entry;
    u16 error;
  } cases[] = {{1900, 3, 0}, {1900, -1, 6}, {1905, -1, 0}, {1911, -1, 6}, {1900, 256, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.entry);
    ErrorNumber.set(0);
    KeyCode.set(c.code);
    if (c.entry >= 0)
      enter(std::to_string(c.entry), static_cast<u32>(c.entry));
    else
      no_entry();
    PrinterSelection.set(0x30);
    GroupProcessing();
    EXPECT_EQ(ErrorNumber.get(), c.error);
    EXPECT_EQ(PrinterSelection.get(), 0x30);
  }
  WM_GroupNo.set(0);
  EXPECT_EQ(AddGroupTotal(0), 0);
  EXPECT_EQ(AddGroupTotal(300), 0);
  EXPECT_EQ(WM_GroupNo.get(), 0);
  StoreBcd(WM_ItemAmount, ONE);
  EXPECT_EQ(AddGroupTotal(2), 4);
  EXPECT_EQ(WM_GroupNo.get(), 2) << "the group number stays at the group posted";
  EXPECT_EQ(MemPtr[GROUP_BASE + 86 + 18] & 0x10, 0x10) << "group 2 period-1 block active";
}

TEST_F(RecordFiles, ProgrammingLines) {
  char text[40];
  WM_ProgRecNo.set(2);
  struct Line {
    int line, result;
  } factory[] = {{0, 1}, {1, 1},  {2, 1},  {3, 2},  {4, 1},  {8, 1},
                 {9, 1}, {10, 2}, {11, 1}, {12, 2}, {13, 2}, {17, 0}};
  for (const Line& l : factory) EXPECT_EQ(ProgDept(3, text, l.line), l.result) << l.line;
  Line groups[] = {{0, 1}, {1, 1}, {3, 1}, {4, 0}};
  WM_ProgRecNo.set(1);
  for (const Line& l : groups) EXPECT_EQ(ProgGroup(3, text, l.line), l.result) << l.line;

  // Selecting a record that does not exist is error 6; an entry on line 0 selects one.
  ErrorNumber.set(0);
  enter("51", 51);
  EXPECT_EQ(ProgDept(2, text, 0), 0);
  EXPECT_EQ(ErrorNumber.get(), 6);
  ErrorNumber.set(0);
  enter("7", 7);
  EXPECT_EQ(ProgDept(2, text, 0), 1);
  EXPECT_EQ(ProgDept(1, text, 0), 1);
  EXPECT_EQ(WM_ProgRecNo.get(), 7);

  // A name taken on line 1 is written into the record, cut to the name length.
  enter("CAKES AND BISCUITS", 0xFFFFFFFF);
  EXPECT_EQ(ProgDept(1, text, 1), 1);
  EXPECT_EQ(data(DEPT_BASE + 6 * 92, 17), name_bytes("CAKES AND BISCUI", 16) + Bytes{1});
  EXPECT_EQ(ErrorNumber.get(), 0);

  // Lines come and go with the settings (the records made longer to hold the fields).
  AM_DeptLayoutBits.set(0x06);
  AM_ActionCount.set(5);
  AM_CondiCount.set(1);
  AM_DeptCondiLinks.set(2);
  StoreLe<u16>(AM + AM_DESC_DEPARTMENTS + DESC_TOTALS, 28);
  AmChanged();
  StoreLe<u32>(AM + AM_DESC_DEPARTMENTS + DESC_RECSIZE, 96);
  AmChanged();
  AM_DeptCount.set(40);
  Line settings[] = {{3, 1}, {11, 2}, {12, 1}, {13, 1}, {14, 1}, {15, 2}, {16, 2}};
  for (const Line& l : settings) EXPECT_EQ(ProgDept(3, text, l.line), l.result) << l.line;
}

}  // namespace
