// The PLU record: the stored bytes of every descriptor set-up and their way back into the
// working copy, the rules of writing, the fields longer than the working copy, the record
// number's bounds, the settings the file refuses, the stock fields, the stock booking with
// its links, and the posting of a PLU's totals. The expected bytes are written out by hand
// from the record layout.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/core/options.h"
#include "app/engine/depart.h"
#include "app/reports/totals.h"
#include "tests/files/plu_fixture.h"
#include "tests/support/bcd_text.h"

namespace {

using namespace plu_test;

// Adds nothing to PluMemories and so starts with no stock booked by the fixture itself; tests that
// need a counted stock from the outset use PluStock further down.
class PluRecord : public PluMemories {};

// Clears the whole field first, so a shorter name leaves no characters of the one before. No end
// mark is copied: the zeros left by the fill end the text, and the text must fit the field.
void name(const char* text) {
  WM_PluName.fill(0);
  std::memcpy(WM_PluName.ptr(), text, std::strlen(text));
}

// Pads with zeros to n bytes, as a descriptor is stored. n must be at least the length of s,
// because the copy does not check it.
ByteList text(const char* s, std::size_t n) {
  ByteList b(n, 0);
  std::memcpy(b.data(), s, std::strlen(s));
  return b;
}

// Takes the left operand by value so that it can be extended and returned; the expected records
// below are joined this way in field order.
ByteList operator+(ByteList a, const ByteList& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each case goes both ways: the filled working copy is written and compared with bytes set out by
// hand, then overwritten and read back. Checking the bytes as well as the round trip catches a
// write and a read that share the same wrong offset.
TEST_F(PluRecord, EveryDescriptorSetUpStoresItsBytesAndReadsThemBack) {
  struct Case {
    const char* name;
    std::function<void()> settings, fill;
    ByteList stored;
  } cases[] = {
      {"factory", [] {},
       [] {
         name("Cola 0,33");
         WM_PluDept.set(7);
         // The two-byte prices are stored low byte first: 150 gives 96 00 and 0x1234 gives 34 12.
         // 0xFFFF is the largest price this width holds.
         for (u32 i = 0; const u32 p : {150u, 0x1234u, 0u, 0u, 0xFFFFu}) WM_PluPrice.set(i++, p);
         WM_PluLink.set(0x0102);
         WM_PluCost.set(90);
       },
       text("Cola 0,33", 24) +
           ByteList{7, 0x96, 0, 0x34, 0x12, 0, 0, 0, 0, 0xFF, 0xFF, 2, 1, 0x5A, 0}},
      {"every layout bit",
       [] {
         // The narrow price and wide cost show that each width is used for its own field: price 7
         // takes one byte, while cost 0x010203 takes three, 03 02 01. The three last-field bytes
         // likewise hold 0x112233 as 33 22 11.
         AM_PluNameLen.set(8);
         AM_PluName2Len.set(6);
         AM_PluPriceCount.set(2);
         AM_PluPriceWidth.set(1);
         AM_PluCostWidth.set(3);
         AM_PluLayout.set(0x03FF);
         AM_PluLastField.set(3);
         AM_STlzrCount.set(1);
         AM_ActionCount.set(1);
         AM_CondiCount.set(1);
       },
       [] {
         name("Tea");
         std::memcpy(WM_PluName2.ptr(), "Te", 2);
         WM_PluDept.set(3);
         WM_PluDept2.set(4);
         WM_PluGroup.set(5);
         WM_PluPrice.set(0, 7);
         WM_PluPrice.set(1, 8);
         WM_PluStatus1.set(0x1122);
         WM_PluStatus2.set(0x3344);
         WM_PluHalo.set(9);
         WM_PluTax.set(0x0A);
         WM_PluItemizer.set(0x0B);
         WM_PluOption.set(0x0C);
         WM_PluLink.set(0x0D0E);
         WM_PluCost.set(0x010203);
         WM_PluAction.set(0x0F);
         WM_PluCondi.set(0x112233);
       },
       text("Tea", 8) + text("Te", 6) + ByteList{3,    4, 5,    7,    8,    0x22, 0x11, 0x44,
                                                 0x33, 9, 0x0A, 0x0B, 0x0C, 0x0E, 0x0D, 3,
                                                 2,    1, 0x0F, 0x33, 0x22, 0x11}},
      {"layout bits of files that do not exist",
       [] {
         AM_PluNameLen.set(8);
         AM_PluPriceCount.set(1);
         AM_PluLayout.set(0x03FF);
         AM_PluLastField.set(3);
         // The layout bits stay set, but with these counts at 0 the group and tax take no bytes.
         // The departments 3 and 4 are followed at once by the price 01 02, and the HALO byte 9 by
         // the option byte 0C.
         AM_GroupCount.set(0);
         AM_TaxCount.set(0);
       },
       [] {
         name("Tea");
         WM_PluDept.set(3);
         WM_PluDept2.set(4);
         WM_PluPrice.set(0, 0x0201);
         WM_PluStatus1.set(0x1122);
         WM_PluStatus2.set(0x3344);
         WM_PluHalo.set(9);
         WM_PluOption.set(0x0C);
         WM_PluLink.set(0x0D0E);
         WM_PluCost.set(0x0506);
       },
       text("Tea", 8) + ByteList{3, 4, 1, 2, 0x22, 0x11, 0x44, 0x33, 9, 0x0C, 0x0E, 0x0D, 6, 5}},
      {"prices and cost of width 5",
       [] {
         AM_PluNameLen.set(4);
         AM_PluPriceCount.set(2);
         AM_PluPriceWidth.set(5);
         AM_PluCostWidth.set(5);
       },
       [] {
         name("Gin");
         WM_PluDept.set(1);
         WM_PluPrice.set(0, 1);
         // The fifth byte of a width 5 amount holds the overflow, after the four bytes of the
         // remainder. This price is stored as 01 00 00 00 01, the next one as FF FF FF FF 00.
         WM_PluPriceOver[0] = 1;
         WM_PluPrice.set(1, 0xFFFFFFFF);
         WM_PluCost.set(5);
         WM_PluCostOver.set(2);
       },
       text("Gin", 4) + ByteList{1, 1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 5, 0, 0, 0, 2}},
      {"over 255 departments",
       [] {
         AM_DeptCount.set(300);
         AM_FileBase.set(19 - 17, 0);  // the departments kept elsewhere
         AM_PluNameLen.set(4);
         AM_PluLayout.set(0x0140);
       },
       [] {
         name("Rum");
         // With 300 departments each link needs two bytes: 280 is 0x118 and gives 18 01, 299 is
         // 0x12B and gives 2B 01. Both lie within the count, so the limit applied on writing
         // leaves them alone.
         WM_PluDept.set(280);
         WM_PluDept2.set(299);
         for (u32 i = 0; i < 5; ++i) WM_PluPrice.set(i, i + 1);
         WM_PluLink.set(6);
         WM_PluCost.set(7);
       },
       text("Rum", 4) + ByteList{0x18, 1, 0x2B, 1, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.settings();
    // ReadPlu and WritePlu refuse a file whose settings do not fit, so a mistake in a case's
    // layout is reported here rather than as a failed write.
    ASSERT_EQ(RecordFileConsistent(PluFile), 1);
    WM_PluNo.set(1);
    // Fields a case does not fill must be 0, since the comparison at the end covers the whole
    // working copy, including fields this layout does not store.
    WM_PluRec.fill(0);
    c.fill();
    u8 written[WM_PluRec.size];
    // The copy is taken before WritePlu, which may itself change the working copy, as it does when
    // it limits a department. The comparison then covers both the write and the read.
    WM_PluRec.store(written);
    ASSERT_EQ(WritePlu(), 1);
    EXPECT_EQ(Data(RecordAt(1), static_cast<u32>(c.stored.size())), c.stored);
    EXPECT_EQ(MemPtr[RecordAt(1) + c.stored.size()], 0) << "nothing written past the fields";

    // Spoils everything from the name up to the stock, so a field that ReadPlu forgets to set
    // shows up as 0xAA. The stock is spared because ReadPluInventory reads it separately.
    std::memset(WM_PluName.ptr(), 0xAA, WM_PluStock.offset - WM_PluName.offset);
    ASSERT_EQ(ReadPlu(), 1);
    EXPECT_EQ(std::memcmp(WM_PluRec.ptr(), written, WM_PluRec.size), 0);
  }
}

// The overflow counts multiples of 4294967295, not of 2 to the power 32, and an exact multiple
// keeps a full remainder. So 8589934590, twice that number, splits into remainder 0xFFFFFFFF and
// overflow 1, and one more gives remainder 1 and overflow 2.
TEST_F(PluRecord, WidthFiveAmountsSplitAtTheLargestU32) {
  struct Case {
    const char* value;
    u32 remainder;
    u8 overflow;
  } cases[] = {
      {"4294967295", 0xFFFFFFFF, 0},      {"4294967296", 1, 1},
      {"8589934590", 0xFFFFFFFF, 1},      {"8589934591", 1, 2},
      {"1099511627520", 0xFFFFFFFF, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Starts from a value that no case expects, so a result that is never set cannot pass.
    u32 remainder = 7;
    u8 overflow = 7;
    ASSERT_TRUE(SplitPluAmount(num(c.value), remainder, overflow));
    EXPECT_EQ(remainder, c.remainder);
    EXPECT_EQ(overflow, c.overflow);
    EXPECT_EQ(str(PluAmount(remainder, overflow)), c.value);
  }
  // The largest amount is 256 x 4294967295 = 1099511627520, with overflow 255. One more would need
  // an overflow of 256, which a u8 cannot hold; the split then answers false and leaves the
  // remainder at 7.
  u32 remainder = 7;
  u8 overflow = 7;
  EXPECT_FALSE(SplitPluAmount(num("1099511627521"), remainder, overflow));  // above 256 x
  EXPECT_EQ(remainder, 7u);
}

TEST_F(PluRecord, WritingLimitsTheDepartmentLinksAndFillsAnEmptyCodedDescriptor) {
  struct Case {
    bool option_99;
    u16 link, stored;
  } cases[] = {{false, 40, 40}, {false, 50, 50}, {false, 120, 50}, {true, 120, 99}, {true, 50, 50}};
  // A link of 120 becomes 50, or 99 with the option, while 50 is stored unchanged either way. The
  // limit must also reach the working copy, or it would differ from the record just written.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    SetOption(OPT_PLU_DEPT_99, c.option_99);
    WM_PluNo.set(2);
    ASSERT_EQ(ReadPlu(), 1);
    WM_PluDept.set(c.link);
    ASSERT_EQ(WritePlu(), 1);
    // The department is the byte after the 24 characters of the descriptor.
    EXPECT_EQ(MemPtr[RecordAt(2) + 24], c.stored);
    EXPECT_EQ(WM_PluDept.get(), c.stored);
  }

  // By number an empty descriptor stays empty; in code mode a used record never begins
  // with 0.
  WM_PluNo.set(2);
  ASSERT_EQ(ReadPlu(), 1);
  WM_PluName.fill(0);
  ASSERT_EQ(WritePlu(), 1);
  EXPECT_EQ(MemPtr[RecordAt(2)], 0);
  CodeMode(3);
  const u32 position = FindPluIndex(1, 1, Code(777));
  ASSERT_EQ(position, 1u);
  WM_PluNo.set(position);
  // Writing puts a space in place of the empty descriptor, so the first byte is not 0 and the read
  // returns a single space.
  WM_PluName.fill(0);
  ASSERT_EQ(WritePlu(), 1);
  ASSERT_EQ(ReadPlu(), 1);
  EXPECT_EQ(WM_PluName.text(), " ");
  EXPECT_EQ(WM_PluCode[0], 0x10) << "the code read, with its header byte";
  // The digits follow the header byte two to a byte, lowest pair first: 777 is stored as 77 07.
  EXPECT_EQ(WM_PluCode[1], 0x77);
  EXPECT_EQ(WM_PluCode[2], 0x07);
}

TEST_F(PluRecord, TheChangedMarkIsStoredButNeverRead) {
  SetOption(OPT_PLU_CHANGED_MARK, true);
  WM_PluNo.set(3);
  ASSERT_EQ(ReadPlu(), 1);
  ASSERT_EQ(WritePlu(), 1);
  // "PLU3" fills four of the 24 characters, so byte 23 would be 0 without the mark and 0x80 is the
  // mark alone. The read has to take it out again, or it would become part of the name.
  EXPECT_EQ(MemPtr[RecordAt(3) + 23], 0x80) << "bit 7 of the descriptor's last byte";
  EXPECT_EQ(Data(RecordAt(3), 4), text("PLU3", 4));
  ASSERT_EQ(ReadPlu(), 1);
  EXPECT_EQ(WM_PluName[23], 0);
  EXPECT_EQ(WM_PluName.text(), "PLU3");
}

// A descriptor of 30 characters, 17 prices and 6 condiment-link bytes: the working copy
// takes 25 characters, 15 prices and 4 link bytes; writing keeps what it cannot hold.
TEST_F(PluRecord, LongerFieldsThanTheWorkingCopyAreCutAndKept) {
  AM_PluCount.set(10);
  AM_PluRecSize.set(300);
  AM_PluNameLen.set(30);
  AM_PluPriceCount.set(17);
  AM_PluPriceWidth.set(1);
  AM_PluLastField.set(6);
  AM_CondiCount.set(1);
  // The fields of this layout end at byte 58, so the stock and the totals move behind them; left
  // inside the fields, they would make the file inconsistent.
  AM_PluStockOffset.set(80);
  AM_PluTotOffset.set(100);
  ASSERT_EQ(RecordFileConsistent(PluFile), 1);
  // name 30, department 1, prices 17, link PLU 2, cost 2, condiment links 6.
  const u32 condi = 30 + 1 + 17 + 2 + 2;
  ByteList stored = text("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", 30) + ByteList{5};
  for (u8 p = 1; p <= 17; ++p) stored.push_back(p);
  stored = stored + ByteList{0, 0, 0, 0, 1, 2, 3, 4, 5, 6};
  // The record is put straight into memory, because the working copy cannot hold the last
  // characters, prices and link bytes that the test wants to see kept.
  std::memcpy(MemPtr + RecordAt(1), stored.data(), stored.size());

  WM_PluNo.set(1);
  ASSERT_EQ(ReadPlu(), 1);
  EXPECT_EQ(WM_PluName.text(), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  EXPECT_EQ(WM_PluPrice.get(14), 15u);
  EXPECT_EQ(WM_PluCondi.get(), 0x04030201u);

  name("short");
  WM_PluPrice.set(14, 99);
  WM_PluCondi.set(0x0A0B0C0D);
  ASSERT_EQ(WritePlu(), 1);
  // Only the 25 characters the working copy holds are replaced, with zeros after "short";
  // characters 26 to 30, "Z1234", stay. In the same way price 15 becomes 99 while 16 and 17 stay,
  // and the link bytes become 0D 0C 0B 0A with 5 and 6 kept.
  ByteList expected = text("short", 25) + text("Z1234", 5) + ByteList{5};
  for (u8 p = 1; p <= 17; ++p) expected.push_back(p == 15 ? 99 : p);
  expected = expected + ByteList{0, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 5, 6};
  EXPECT_EQ(Data(RecordAt(1), condi + 6), expected);
}

// Only the count decides: PLU 65537 of a file of 100 is no PLU (not PLU 1).
TEST_F(PluRecord, ARecordNumberAboveTheCountIsRefused) {
  struct Case {
    // 65537 is 0x10001, so a number cut to 16 bits would pass as PLU 1; the bound has to be
    // checked on the full number.
    u32 number;
    int result;
  } cases[] = {{0, 0}, {1, 1}, {100, 1}, {101, 0}, {65537, 0}, {0xFFFFFFFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    WM_PluNo.set(c.number);
    // Cleared for each case, so that an offset left by the case before cannot satisfy the check
    // below.
    DataOffset = 0;
    EXPECT_EQ(GetPluOffset(), c.result);
    if (c.result) {
      EXPECT_EQ(DataOffset, RecordAt(c.number));
    }
    EXPECT_EQ(ReadPlu(), c.result);
  }
}

TEST_F(PluRecord, SettingsThatDoNotFitRefuseTheFile) {
  struct Case {
    const char* name;
    std::function<void()> settings;
    int consistent;
  } cases[] = {
      {"factory", [] {}, 1},
      {"stock inside the fields", [] { AM_PluStockOffset.set(30); }, 0},
      {"stock past the totals", [] { AM_PluTotOffset.set(45); }, 0},
      {"totals past the record", [] { AM_PluRecSize.set(117); }, 0},
      {"price width 6", [] { AM_PluPriceWidth.set(6); }, 0},
      {"stock width 9", [] { AM_PluStock3Width.set(9); }, 0},
      {"code of 9 bytes", [] { AM_PluCodeLen.set(9); }, 0},
      {"code mode without the index entry in the record size",
       [] {
         // Only the code length and the index place are set here. The code mode case that passes
         // also raises the record size to 123, which makes room for the index entry.
         AM_PluCodeLen.set(3);
         AM_PluIndexBase.set(INDEX_BASE);
       },
       0},
      {"code mode without an index",
       [] {
         AM_PluCodeLen.set(3);
         AM_PluRecSize.set(123);
       },
       0},
      {"code mode with the index on the departments",
       [] {
         AM_PluCodeLen.set(3);
         AM_PluRecSize.set(123);
         AM_PluIndexBase.set(3750);
       },
       0},
      {"code mode with the index on its own records",
       [] {
         AM_PluCodeLen.set(3);
         AM_PluRecSize.set(123);
         // The index would begin on the bytes of PLU 100, so writing either one would destroy the
         // other.
         AM_PluIndexBase.set(RecordAt(100));
       },
       0},
      {"code mode with the index past the used memory",
       [] {
         AM_PluCodeLen.set(3);
         AM_PluRecSize.set(123);
         AM_PluIndexBase.set(50900);
       },
       0},
      {"code mode",
       [] {
         AM_PluCodeLen.set(3);
         AM_PluRecSize.set(123);
         AM_PluIndexBase.set(INDEX_BASE);
       },
       1},
      {"70000 PLUs by code",
       [] {
         AM_PluCount.set(70000);
         AM_PluCodeLen.set(1);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.settings();
    EXPECT_EQ(RecordFileConsistent(PluFile), c.consistent);
    // CheckRecordFiles answers 0 when it finds nothing wrong, so the check of all files has to
    // agree with the check of this one.
    EXPECT_EQ(CheckRecordFiles() == 0, c.consistent == 1);
    // PLU 1 is a valid number, so the refusals below come from the settings alone. Reading,
    // writing and posting must each refuse, since any of them would work with wrong offsets.
    WM_PluNo.set(1);
    if (!c.consistent) {
      EXPECT_EQ(ReadPlu(), 0);
      EXPECT_EQ(WritePlu(), 0);
      EXPECT_EQ(AddPluTotal(), 0);
    }
  }
}

// --- Stock -------------------------------------------------------------------------------------

TEST_F(PluRecord, StockFieldsStoreSignsAndDigitsAndReadBack) {
  struct Case {
    const char *quantity, *value, *minimum;
    // The low digit of the flag byte gives the decimals of the quantity, and the 0xC0 bits appear
    // when quantity and value are both negative. So -12.5 with -300 has the flag C1, the quantity
    // digits 125 as 25 01 00 and the value digits as 00 03 00 00.
    ByteList stored;  // the flag byte, 3, 4 and 3 digit bytes
  } cases[] = {
      {"10", "1000", "2", {0x00, 0x10, 0, 0, 0x00, 0x10, 0, 0, 2, 0, 0}},
      {"-12.5", "-300", "7", {0xC1, 0x25, 0x01, 0, 0x00, 0x03, 0, 0, 7, 0, 0}},
      {"0.125",
       "12345678",
       "999999",
       {0x03, 0x25, 0x01, 0, 0x78, 0x56, 0x34, 0x12, 0x99, 0x99, 0x99}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quantity);
    WM_PluNo.set(4);
    WM_PluStock.set(0, num(c.quantity));
    WM_PluStock.set(1, num(c.value));
    WM_PluStock.set(2, num(c.minimum));
    ASSERT_EQ(WritePluInventory(0), 1);
    EXPECT_EQ(Data(RecordAt(4) + 39, 11), c.stored);
    // Spoils the working copy, so the texts compared below can only come from the stored bytes.
    WM_PluStock.fill(0xAA);
    ASSERT_EQ(ReadPluInventory(), 1);
    EXPECT_EQ(str(WM_PluStock.get(0)), c.quantity);
    EXPECT_EQ(str(WM_PluStock.get(1)), c.value);
    EXPECT_EQ(str(WM_PluStock.get(2)), c.minimum);
  }
}

// A download over the PC link with option 235 leaves the stock quantity as counted here,
// unless it brings a stock link.
TEST_F(PluRecord, ADownloadKeepsTheStoredStockQuantityWithOption235) {
  struct Case {
    bool option;
    const char* downloaded;
    const char* kept;
  } cases[] = {{false, "3", "3"}, {true, "3", "10"}, {true, "-", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.downloaded);
    SetOption(OPT_KEEP_DOWNLOADED_STOCK, c.option);
    WM_PluNo.set(5);
    WM_PluStock.set(0, num("10"));
    WM_PluStock.set(1, ZERO);
    WM_PluStock.set(2, ZERO);
    // Written with 0, the 10 is stored even while the option is on; only the write with 1 below,
    // the download, lets the option keep the stored quantity.
    ASSERT_EQ(WritePluInventory(0), 1);
    Bcd link = ZERO;
    link.b[1] = 0x7A;  // a link to PLU 7
    // The text "-" selects the link instead of a number. Its digits carry the link nibble 0x0A, so
    // the byte is checked directly and the case's kept text is not used.
    WM_PluStock.set(0, c.downloaded[0] == '-' ? link : num(c.downloaded));
    WM_PluStock.set(1, num("55"));
    ASSERT_EQ(WritePluInventory(1), 1);
    ASSERT_EQ(ReadPluInventory(), 1);
    if (c.downloaded[0] == '-')
      EXPECT_EQ(WM_PluStock.get(0).b[1], 0x7A);
    else
      EXPECT_EQ(str(WM_PluStock.get(0)), c.kept);
    EXPECT_EQ(str(WM_PluStock.get(1)), "55") << "the rest of the stock is always written";
  }
}

// PLUs 1 to 4 start with quantity 10 and value 1000, the figures from which all expected stocks in
// these tests are worked out. Cases that call Fresh count on the same starting stock.
class PluStock : public PluMemories {
 protected:
  void SetUp() override {
    PluMemories::SetUp();
    for (u32 n = 1; n <= 4; ++n) Stock(n, num("10"), num("1000"));
  }
  // Sets the minimum to 0 and leaves WM_PluNo and the stock working copy on PLU n, so a test must
  // call Item afterwards. A failed ASSERT here ends only this helper, not the test that called it.
  static void Stock(u32 n, const Bcd& quantity, const Bcd& value) {
    WM_PluNo.set(n);
    WM_PluStock.set(0, quantity);
    WM_PluStock.set(1, value);
    WM_PluStock.set(2, ZERO);
    ASSERT_EQ(WritePluInventory(0), 1);
  }
  // Puts the PLU number in the high half of the byte and the link nibble 0x0A in the low half:
  // Link(2) gives 0x2A. There is room for one digit only, so the number must be 0 to 9.
  static Bcd Link(u8 digits) {
    Bcd b = ZERO;
    b.b[1] = static_cast<u8>(digits << 4 | 0x0A);
    return b;
  }
  // "quantity/value", or "link n/value" for a link to PLU n (0-9).
  static std::string StockOf(u32 n) {
    WM_PluNo.set(n);
    EXPECT_EQ(ReadPluInventory(), 1);
    const Bcd q = WM_PluStock.get(0);
    const std::string quantity =
        (q.b[1] & 0x0F) == 0x0A ? "link " + std::to_string(q.b[1] >> 4) : str(q);
    return quantity + "/" + str(WM_PluStock.get(1));
  }
  // The sale of PLU n: its quantity and cost in the registers, the working copy read.
  static void Item(u32 n, const char* quantity, const char* cost) {
    // Both the descriptor and the stock are read, because the booking starts from the working copy
    // of the sold PLU. Item therefore comes after any change to the stored stock or the settings.
    WM_PluNo.set(n);
    ASSERT_EQ(ReadPlu(), 1);
    ASSERT_EQ(ReadPluInventory(), 1);
    StoreBcd(WM_ItemReg1, num(quantity));
    StoreBcd(WM_ItemCost, num(cost));
  }
};

// A sale of 2 at cost 180 turns 10/1000 into 8/820, and taking it back gives 12/1180. Correction
// 100 and posting 10 book like a sale, while correction 1 and postings 2 and 11 reverse the
// direction.
TEST_F(PluStock, ASaleTakesTheStockAndAnythingThatTakesItBackPutsItBack) {
  struct Case {
    const char* name;
    const char* quantity;
    u8 correction, posting;
    bool units;
    const char* stock;
  } cases[] = {
      {"sale", "2", 0, 0, false, "8/820"},
      {"void", "-2", 0, 0, false, "12/1180"},
      {"correction 100", "2", 100, 0, false, "8/820"},
      {"other correction", "2", 1, 0, false, "12/1180"},
      {"taken back (posting 2)", "2", 0, 2, false, "12/1180"},
      {"taken back for another register (11)", "2", 0, 11, false, "12/1180"},
      {"sale for another register (10)", "2", 0, 10, false, "8/820"},
      {"1.5 units a sale unit (option 192)", "2", 0, 0, true, "7/1500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With option 192 the value field holds the stock units of one sale unit in thousandths: 1500
    // is 1.5, so selling 2 takes 3 from 10 and leaves 7. The field itself stays at 1500, as it is
    // no longer a value to reduce.
    Stock(1, num("10"), num(c.units ? "1500" : "1000"));
    SetOption(OPT_STOCK_UNITS, c.units);
    WM_ActiveCorr.set(c.correction);
    WM_BalUpdate.set(c.posting);
    Item(1, c.quantity, c.quantity[0] == '-' ? "-180" : "180");
    ASSERT_EQ(UpdatePluInventory(0), 1);
    EXPECT_EQ(StockOf(1), c.stock);
    EXPECT_EQ(WM_PluNo.get(), 1u);
  }
}

// Called with 1, the booking only answers whether the stock covers the quantity: 10 from 10 is
// covered, 10.001 is not, and a negative quantity always passes because it brings goods back. The
// stock must stay at 10/1000 in each case.
TEST_F(PluStock, TheCheckAsksWithoutBooking) {
  struct Case {
    const char* quantity;
    int covered;
  } cases[] = {{"10", 1}, {"9.999", 1}, {"10.001", 0}, {"-50", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quantity);
    Item(2, c.quantity, "0");
    EXPECT_EQ(UpdatePluInventory(1), c.covered);
    EXPECT_EQ(StockOf(2), "10/1000");
  }
}

TEST_F(PluStock, LinksLeadToThePluThatKeepsTheStockAndAChainThatComesBackEnds) {
  struct Case {
    const char* name;
    std::function<void()> links;
    std::vector<std::string> stocks;  // PLUs 1-4 after the sale of 2 of PLU 1
    int check;                        // the check of 11 of PLU 1
  } cases[] = {
      {"A to B to C: C's stock",
       [] {
         // Both links are followed, so PLU 3 is the one booked, and its stock of 10 does not cover
         // the check of 11.
         Stock(1, Link(2), num("1000"));
         Stock(2, Link(3), num("1000"));
       },
       {"link 2/1000", "link 3/1000", "8/820", "10/1000"},
       0},
      {"A to B to A: A's value, its link kept",
       [] {
         // No PLU in this ring keeps a quantity. The sale falls back on PLU 1, where only the
         // value drops, from 1000 to 820; overwriting the quantity would destroy the link. With no
         // quantity to run short, the check of 11 passes.
         Stock(1, Link(2), num("1000"));
         Stock(2, Link(1), num("1000"));
       },
       {"link 2/820", "link 1/1000", "10/1000", "10/1000"},
       1},
      {"A to B to C to B",
       [] {
         // The ring does not include PLU 1, so a walk that only watched for its starting PLU would
         // never end.
         Stock(1, Link(2), num("1000"));
         Stock(2, Link(3), num("1000"));
         Stock(3, Link(2), num("1000"));
       },
       {"link 2/820", "link 3/1000", "link 2/1000", "10/1000"},
       1},
      {"A to itself",
       [] { Stock(1, Link(1), num("1000")); },
       {"link 1/820", "10/1000", "10/1000", "10/1000"},
       1},
      {"A to PLU 0",
       [] { Stock(1, Link(0), num("1000")); },
       {"link 0/820", "10/1000", "10/1000", "10/1000"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    c.links();
    // The check comes first and books nothing, so the sale that follows still starts from the
    // stocks the case set up.
    Item(1, "11", "0");
    EXPECT_EQ(UpdatePluInventory(1), c.check);
    Item(1, "2", "180");
    const std::string before(WM_PluName.text());
    ASSERT_EQ(UpdatePluInventory(0), 1);
    // Checked before StockOf, which sets WM_PluNo itself. Following the links must not leave the
    // registers on another PLU, or the rest of the sale would be posted there.
    EXPECT_EQ(WM_PluNo.get(), 1u);
    EXPECT_EQ(WM_PluName.text(), before) << "the working copy is the sold PLU's";
    for (u32 n = 1; n <= 4; ++n) EXPECT_EQ(StockOf(n), c.stocks[n - 1]) << "PLU " << n;
  }
}

TEST_F(PluStock, ALinkInCodeModeNamesTheCode) {
  CodeMode(3);
  ASSERT_NE(Create(500), 0u);
  ASSERT_NE(Create(400), 0u);
  const u32 a = FindPluIndex(1, 0, Code(500)), b = FindPluIndex(1, 0, Code(400));
  Bcd link = ZERO;
  // After the link nibble the digits run from the lowest: 0 in the high half of this byte, then 0
  // and 4 in the next, which makes 400. The link names the code, not the position b.
  link.b[1] = 0x0A;
  link.b[2] = 0x40;  // code 400, then the link nibble
  Stock(a, link, num("0"));
  Stock(b, num("10"), num("0"));
  Item(a, "3", "0");
  ASSERT_EQ(UpdatePluInventory(0), 1);
  EXPECT_EQ(StockOf(b), "7/0");
}

// --- Totals ------------------------------------------------------------------------------------

TEST_F(PluStock, TheTotalsBookTheStockUnlessThePostingLeavesItAlone) {
  struct Case {
    const char* name;
    std::function<void()> posting;
    bool booked;
  } cases[] = {
      {"a sale", [] {}, true},
      {"no stock fields",
       [] {
         AM_PluStockLayout.set(0);
         AM_PluStock2Width.set(0);
         AM_PluStock3Width.set(0);
       },
       false},
      {"a ticket that does not count", [] { WM_NoCount.set(1); }, false},
      {"an invoice ticket", [] { WM_InvoiceMode.set(1); }, false},
      {"an invoice ticket with option 184",
       [] {
         WM_InvoiceMode.set(1);
         SetOption(OPT_INVOICE_STOCK, true);
       },
       true},
      {"correction 100 with option 250",
       [] {
         WM_ActiveCorr.set(100);
         SetOption(OPT_REPOST_ITEMS, true);
       },
       false},
      {"correction 100 without option 250", [] { WM_ActiveCorr.set(100); }, true},
      {"totals not posted", [] { WM_UpdateMode.set(1); }, false},
      {"posting 1 (marks only)", [] { WM_BalUpdate.set(1); }, false},
      {"posting 3", [] { WM_BalUpdate.set(3); }, false},
      {"posting 10", [] { WM_BalUpdate.set(10); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // The settings go in after Fresh, so they last for one case, and before Item, which reads the
    // stock with them.
    c.posting();
    Item(3, "1", "0");
    StoreBcd(WM_ItemAmount, num("250"));
    AddPluTotal();
    WM_PluNo.set(3);
    ASSERT_EQ(ReadPluInventory(), 1);
    // One piece sold from 10 leaves 9 when the stock is booked and 10 when it is left alone;
    // without stock fields the read gives 0.
    EXPECT_EQ(str(WM_PluStock.get(0)), AM_PluStockLayout.get() == 0 ? "0" : c.booked ? "9" : "10");
  }
}

TEST_F(PluStock, TheTotalsOfAPluGoToItsRecordsTotalsArea) {
  Item(3, "2", "0");
  StoreBcd(WM_ItemAmount, num("250"));
  EXPECT_EQ(AddPluTotal(), 4);
  // ReadTotal works from DataOffset and these widths, so the test sets both by hand. The totals
  // begin at byte 50, right behind the 11 stock bytes that start at 39.
  WM_CntWidth.set(AM_PeriodWidths[0]);
  WM_QtyWidth.set(AM_PeriodWidths[1]);
  WM_AmtWidth.set(AM_PeriodWidths[2]);
  DataOffset = RecordAt(3) + 50;
  TotalBlock block;
  ASSERT_EQ(ReadTotal(0xFF, block), 1);
  EXPECT_EQ(str(block.field[TOT_QUANTITY]), "2");
  EXPECT_EQ(str(block.field[TOT_AMOUNT]), "250");
  DataOffset = RecordAt(2) + 50;
  EXPECT_EQ(ReadTotal(0xFF, block), 0) << "the PLU before is untouched";
}

// With option 502 and a price level of status bit 9 the totals take the item's quantity
// (an item with decimals counts as one) and amount once more.
TEST_F(PluStock, PriceLevelsOfBit9PostQuantityAndAmountOnceMore) {
  struct Case {
    bool option;
    u16 level;
    const char *quantity, *posted;
  } cases[] = {{true, 0x0200, "2", "2"},
               {true, 0x0200, "1.5", "1"},
               {true, 0x0200, "-1.5", "-1"},
               {false, 0x0200, "2", "0"},
               {true, 0x0100, "2", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quantity);
    SetOption(OPT_OU_AMOUNTS, c.option);
    WM_LevelStatus.set(c.level);
    Item(3, c.quantity, "0");
    StoreBcd(WM_ItemAmount, num("300"));
    // Both registers are cleared so that the figures of the case before cannot be taken for a new
    // posting.
    StoreBcd(WM_ItemReg5, ZERO);
    StoreBcd(WM_ItemReg6, ZERO);
    AddPluTotal();
    EXPECT_EQ(str(LoadBcd(WM_ItemReg5)), c.posted);
    EXPECT_EQ(str(LoadBcd(WM_ItemReg6)), std::string(c.posted) == "0" ? "0" : "300");
  }
}

}  // namespace
