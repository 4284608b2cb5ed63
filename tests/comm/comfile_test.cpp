// The files by file number on the PC link, in the test process: the text records of every
// file that exists (checked by eye against the field order of each file), their upload,
// the records that number themselves, and the binary "P" records with their refusals.
#include "app/comm/comfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/comm/comdispatch.h"
#include "app/comm/computer.h"
#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/main.h"
#include "app/core/params.h"
#include "app/core/picture.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/condiment.h"
#include "app/engine/correction.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/engine/group.h"
#include "app/engine/keyboard.h"
#include "app/engine/macro.h"
#include "app/engine/recfile.h"
#include "app/engine/records.h"
#include "app/files/files.h"
#include "app/reports/totals.h"
#include "tests/support/condiments.h"
#include "tests/support/macros.h"
#include "tests/support/pclink_line.h"

namespace {

constexpr u8 ACK = 0x06, EOT = 0x04;
constexpr int DOWN = 0, UP = 1;

class FileRecords : public PcLineTest {
 protected:
  void SetUp() override {
    PcLineTest::SetUp();
    HoldLine();
    InitTotSal();
    InitGroup();
    InitDept();
    InitPlu();
    InitTax();
    InitClerk();
    InitSalPer();
    InitDrawer();
    InitCurr();
    InitTender();
    InitCorr();
  }

  // Record `record` of `file` as the download writes it after the engine's file and record
  // number fields; "" when the codec gave no record.
  static std::string Down(int file, int record, int* result = nullptr) {
    WM_ComLength.set(0);
    const int r = GetFileRecord(DOWN, file, record);
    if (result != nullptr) *result = r;
    if (r != FILE_RECORD_DONE) return "";
    return std::string(reinterpret_cast<const char*>(WM_ComData.ptr()), WM_ComLength.get());
  }
  // The fields after the engine's numbers, read as an upload of record `record`.
  static int Up(int file, int record, const std::string& fields) {
    Place(fields);
    return GetFileRecord(UP, file, record);
  }
  static void Place(const std::string& fields) {
    WM_ComData.fill(0);
    std::memcpy(WM_ComData.ptr(), fields.data(), fields.size());
    WM_ComLength.set(0);
  }
  // Serves one received record; the answers the register sent.
  static std::vector<Octets> Serve(const Octets& record) {
    WM_ComData.fill(0);
    std::memcpy(WM_ComData.ptr(), record.data(), record.size());
    WM_ComLength.set(static_cast<u16>(record.size()));
    ProcessRecord();
    return Records(Ring(1));
  }
  static Octets P(char op, u16 file, u16 record, u8 part, const Octets& data = {}) {
    Octets r = {'P',
                static_cast<u8>(op),
                static_cast<u8>(file >> 8),
                static_cast<u8>(file),
                static_cast<u8>(record >> 8),
                static_cast<u8>(record),
                part};
    r.insert(r.end(), data.begin(), data.end());
    return r;
  }
  static std::vector<Octets> Answer(u8 status) { return {{ACK, status}}; }
  static std::vector<Octets> Refused() { return {{EOT}}; }
  // The bytes a "P" read answered after its 7 request bytes.
  static Octets Read(u16 file, u16 record, u8 part = 0) {
    const std::vector<Octets> a = Serve(P('R', file, record, part));
    if (a.size() != 1 || a[0].size() < 7) return {0xEE};
    return Octets(a[0].begin() + 7, a[0].end());
  }
};

// --- Text records --------------------------------------------------------------------------------

TEST_F(FileRecords, EachFileWritesItsFieldsInItsOrder) {
  // Department 2 with its second group byte, halo, tax bits and condiment links made visible.
  WM_DeptNo.set(2);
  ASSERT_EQ(ReadDept(), 1);
  WM_DeptRouting.set(0x0102);
  WM_DeptStatus.set(0x8001);
  WM_DeptHalo.set(7);
  WM_DeptFlags.set(0x05);
  ASSERT_EQ(WriteDept(), 1);
  // Clerks with a value and a secret code: records of 26 bytes, 5 of them.
  AM_ClerkCount.set(5);
  StoreLe<u16>(AM + AM_DESC_CLERKS + SDESC_RECSIZE, 26);
  AmChanged();
  AM_ClerkOption.set(CLERK_OPT_SECRET | CLERK_OPT_VALUE);
  InitClerk();
  WM_ClerkNo.set(3);
  ASSERT_EQ(ReadClerk(), 1);
  WM_ClerkValue.set(77);
  WM_ClerkSecret.set(0x3A);
  ASSERT_EQ(WriteClerk(), 1);

  const struct {
    int file, record;
    std::string text;
  } cases[] = {
      {1900, 2, "\"Group  2\";;;"},
      // name, group, (no second group), status, halo, routing, taxes, itemizers (none),
      // extra flags, (no action), (no condiment links), the empty field
      {5000, 2, "\"Dept   2\";1;;1;8;7;2;1;;;13;;;;"},
      // name, status, secret code, (no time-clock code), value
      {2000, 3, "\"Clerk  3\";;;0000003A;;77;"},
      {3000, 1, "\"SPerson1\";;;;;"},
      // name, rate, limit, status, print mask
      {260, 1, "\"Tax    1\";0;0;;;1234567;8;"},
      // name, function word, routing, currency link
      {800, 1, "\"Drawer 1\";;;1234567;8;0;"},
      // name, status, entry limit, routing, drawer and change drawer links
      {700, 2, "\"Tender 2\";1;;0;1234567;128;0;0;"},
      // name, symbol, rate, status, routing, drawer link
      {1200, 4, "\"FCurr  4\";;0;;;1234567;8;0;"},
      {8, 2, "0;\"SHOP NAME\";"},
      {9, 9, "0;;"},
      {16, 2, std::string()},  // checked below
      {18, 1, "\"" + std::string(TmCaption(0)) + "\";"},
      {19, 7, "\"TransBuf  Full\";"},
      {20, 66, "\"" + std::string(TmMessage(65)) + "\";"},
  };
  for (const auto& c : cases) {
    if (c.text.empty()) continue;
    EXPECT_EQ(Down(c.file, c.record), c.text) << c.file << " " << c.record;
  }
  // Parameters: 32 fields of record 2 are P33 to P64.
  std::string p;
  for (int n = 33; n <= 64; ++n) p += std::to_string(Param(n)) + ";";
  EXPECT_EQ(Down(16, 2), p);
  // Options: 32 records of four option bytes, each byte eight "0"/"1" fields.
  AM_SysOption.ptr()[0] = 0x02;
  AmChanged();
  SetOption(520, true);
  const std::string first = Down(17, 1), last = Down(17, 32);
  EXPECT_EQ(first.substr(0, 16), "0;1;0;0;0;0;0;0;");
  EXPECT_EQ(std::count(first.begin(), first.end(), ';'), 32);
  EXPECT_EQ(Down(17, 17).substr(0, 16), "0;0;0;0;0;0;0;1;");
  EXPECT_EQ(std::count(last.begin(), last.end(), ';'), 32);
  int end = 0;
  Down(17, 33, &end);
  EXPECT_EQ(end, FILE_RECORD_END);
  // A PLU by number: its two numbers, names, department, five prices and 15 empty ones, the
  // cost price, the stock fields and the status words its layout keeps.
  const std::string plu = Down(10000, 7);
  EXPECT_EQ(plu, "10000;7;\"PLU7\";;1;;;7;0;0;0;0;;;;;;;;;;;;;;;;7;0;;;;0;0;0;;;;;;;");
  Down(10000, 101, &end);
  EXPECT_EQ(end, FILE_RECORD_END);
  Down(4711, 1, &end);
  EXPECT_EQ(end, FILE_UNKNOWN);
  Down(256, 1, &end);  // the total-sales record has a binary form only
  EXPECT_EQ(end, FILE_UNKNOWN);
}

// Every record that is downloaded and uploaded again into a record that was cleared is the
// record it was: the fields of every file cover what its record holds.
TEST_F(FileRecords, ADownloadedRecordUploadsToTheSameRecord) {
  WM_TaxNo.set(2);
  ASSERT_EQ(ReadTax(), 1);
  WM_TaxRate.set(1900);
  WM_TaxLimit.set(12345);
  WM_TaxStatus.set(0x0203);
  ASSERT_EQ(WriteTax(), 1);
  WM_CurrNo.set(1);
  ASSERT_EQ(ReadCurr(), 1);
  std::memcpy(WM_CurrSymbol.ptr(), "USD", 3);
  WM_CurrRate.set(108000);
  ASSERT_EQ(WriteCurr(), 1);
  AM_ClerkCount.set(5);
  StoreLe<u16>(AM + AM_DESC_CLERKS + SDESC_RECSIZE, 30);
  AmChanged();
  AM_ClerkOption.set(CLERK_OPT_SECRET | CLERK_OPT_TIME_CODE | CLERK_OPT_VALUE);
  InitClerk();
  WM_PluNo.set(3);
  ASSERT_EQ(ReadPlu(), 1);
  Bcd price;
  DWordBcd(price, 250);
  ASSERT_EQ(GetPluPrice(1, 2, price), 1);
  ASSERT_EQ(WritePlu(), 1);

  const struct {
    int file, record, engine_numbers;
  } cases[] = {{1900, 2, 1},  {5000, 2, 1}, {260, 2, 1},  {2000, 4, 1}, {3000, 2, 1},
               {800, 3, 1},   {700, 4, 1},  {1200, 1, 1}, {8, 3, 1},    {11, 2, 1},
               {16, 1, 1},    {17, 20, 1},  {18, 3, 1},   {19, 1, 1},   {20, 9, 1},
               {10000, 3, 0}, {12, 7, 0},   {252, 3, 0},  {1100, 4, 1}};
  for (const auto& c : cases) {
    const std::string text = Down(c.file, c.record);
    ASSERT_FALSE(text.empty()) << c.file;
    // Cleared bytes of the record (by uploading empty strings and zeros is not possible for
    // every field): the record is changed through a second record first.
    const std::string other = Down(c.file, c.record == 1 ? 2 : 1);
    // The engine reads the record number of the files that number themselves as their
    // first field.
    auto upload = [&](const std::string& t, int record) {
      if (c.engine_numbers != 0) return Up(c.file, record, t);
      const std::size_t cut = t.find(';');
      const int first = std::stoi(t.substr(0, cut));
      if (c.file == 10000) return Up(c.file, 0, t.substr(cut + 1));  // the record field
      return Up(c.file, first, t.substr(cut + 1));
    };
    ASSERT_EQ(upload(other.empty() ? text : other, c.record), FILE_RECORD_DONE) << c.file;
    ASSERT_EQ(upload(text, c.record), FILE_RECORD_DONE) << c.file;
    EXPECT_EQ(Down(c.file, c.record), text) << c.file;
  }
}

TEST_F(FileRecords, UploadsKeepWhatTheirFieldsLeaveOut) {
  // An empty name field keeps the name; "" empties it; a number field that is no number
  // keeps the number.
  ASSERT_EQ(Up(5000, 4, ";2;;;;;;;;;;;"), FILE_RECORD_DONE);
  EXPECT_EQ(Down(5000, 4).substr(0, 13), "\"Dept   4\";2;");
  ASSERT_EQ(Up(5000, 4, "\"\";x;"), FILE_RECORD_DONE);
  EXPECT_EQ(Down(5000, 4).substr(0, 3), ";2;");
  // A header line of 41 characters keeps 40 and its style byte.
  const std::string line41(41, 'X');
  ASSERT_EQ(Up(8, 1, "3;\"" + line41 + "\";"), FILE_RECORD_DONE);
  const u8* line = AmReceiptLine(0, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(line), 40), std::string(40, 'X'));
  EXPECT_EQ(line[40], 0);
  EXPECT_EQ(line[41], 3);
  // Records outside their file are refused.
  EXPECT_EQ(Up(8, 10, "1;\"x\";"), FILE_RECORD_END);
  EXPECT_EQ(Up(5000, 51, "\"x\";"), FILE_RECORD_END);
  EXPECT_EQ(Up(16, 9, "1;"), FILE_RECORD_END);
  EXPECT_EQ(Up(15, 1, "\"x\";"), FILE_RECORD_END);  // the configuration is the register's own
  // A new PC-link port in parameter record 1 waits for the end of the exchange.
  COMP_port = 1;
  ASSERT_EQ(Up(16, 1, "2;"), FILE_RECORD_DONE);
  EXPECT_EQ(COMP_port, 2);
  // An upload of clerk 5 leaves the clerk in work as it was.
  WM_ClerkNo.set(1);
  ASSERT_EQ(ReadClerk(), 1);
  ASSERT_EQ(Up(2000, 5, "\"Anna\";"), FILE_RECORD_DONE);
  EXPECT_EQ(WM_ClerkNo.get(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(WM_ClerkName.ptr())), "Clerk  1");
}

TEST_F(FileRecords, KeyRecordsNumberThemselvesAndEndWithTheMark) {
  u8* key = KeyRecordPtr(0, 5);
  ASSERT_NE(key, nullptr);
  key[0] = 3;
  StoreLe<u16>(key + 1, 0xF800);
  StoreLe<u16>(key + 3, 31);
  std::strcpy(reinterpret_cast<char*>(key + 5), "Coffee \"large\"");
  EXPECT_EQ(Down(12, 5), "5;0;3;63488;31;\"Coffee \"\"large\"\"\";");
  EXPECT_EQ(Down(12, 102), "0;");  // one key screen: the end mark, then the end
  int end = 0;
  Down(12, 103, &end);
  EXPECT_EQ(end, FILE_RECORD_END);
  // Upload: the key number is the engine's record field, the screen the codec's first.
  ASSERT_EQ(Up(12, 6, "0;1;2;3;\"Tea\";"), FILE_RECORD_DONE);
  EXPECT_EQ(Down(12, 6), "6;0;1;2;3;\"Tea\";");
  EXPECT_EQ(Up(12, 6, "2;1;2;3;\"Tea\";"), FILE_RECORD_END);  // no second key screen
  EXPECT_EQ(Up(12, 102, "0;1;2;3;\"Tea\";"), FILE_RECORD_END);
  EXPECT_EQ(Up(12, 0, ""), FILE_RECORD_DONE);  // the end mark
}

// The entries of a record (condiment tables, WLU lists, macros): every place is written; an
// upload clears the places behind the count it brings.
namespace {
u16 entries[8];
int entry(int dir, int place, u8* bytes) {
  if (place < 1 || place > 8) return 0;
  if (dir == 0)
    StoreLe<u16>(bytes, entries[place - 1]);
  else
    entries[place - 1] = LoadLe<u16>(bytes);
  return 1;
}
const ComField kName[] = {{ComKind::Str, 0, 0, 3823, 2}, {ComKind::Byte, 30}};
const ComField kEntry[] = {{ComKind::Key, 0}};
}  // namespace

TEST_F(FileRecords, EntriesBehindTheCountAreCleared) {
  constexpr u32 copy = 54700;  // a place of WM unused by these tests
  const ComFile list{1400,
                     nullptr,
                     nullptr,
                     0,
                     0,
                     false,
                     copy,
                     31,
                     kName,
                     2,
                     {3825, 1, 1, 2, entry, kEntry, 1, 30}};
  AM[3825] = 8;
  AmChanged();
  StoreLe<u16>(AM + 3823, 10);
  AmChanged();
  for (u16 i = 0; i < 8; ++i) entries[i] = static_cast<u16>(5001 + i);
  std::memcpy(WM + copy, "Sauces", 7);
  WM[copy + 30] = 8;
  WM_ComLength.set(0);
  RW_ComFields(DOWN, list);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(WM_ComData.ptr()), WM_ComLength.get()),
            "\"Sauces\";8;5001;5002;5003;5004;5005;5006;5007;5008;");
  Place(";3;7001;;7003;9;9;9;9;9;");
  RW_ComFields(UP, list);
  const u16 want[8] = {7001, 5002, 7003, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(entries[i], want[i]) << i;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(WM + copy)), "Sauces");
  EXPECT_EQ(WM[copy + 30], 3);
}

// A condiment table travels with its items, which lie in the data memory behind the record's
// fields (the texts checked by eye against the table's field order).
TEST_F(FileRecords, CondimentTablesCarryTheirItems) {
  WithCondimentTables({{4001, 4002}, {4003}});
  EXPECT_EQ(Down(1400, 1), "\"Condim 1\";;;;;2;4001;4002;0;");
  // Status 5 (bits 1 and 3 of its low byte), first word 0x0100, three items.
  ASSERT_EQ(Up(1400, 2, "\"Sauces\";13;;;1;3;4007;4008;4009;"), FILE_RECORD_DONE);
  EXPECT_EQ(Down(1400, 2), "\"Sauces\";13;;;1;3;4007;4008;4009;");
  WM_CondiNo.set(2);
  ASSERT_EQ(ReadCondi(), 1);
  EXPECT_EQ(WM_CondiStatus.get(), 5);
  EXPECT_EQ(WM_CondiFirst.get(), 0x0100);
  EXPECT_EQ(WM_CondiCount.get(), 3);
  EXPECT_EQ(GetCondiItem(0, 3), 4009);
  // Empty fields keep what the table holds; places behind the count are cleared.
  ASSERT_EQ(Up(1400, 2, ";;;;;1;4010;4011;"), FILE_RECORD_DONE);
  EXPECT_EQ(Down(1400, 2), "\"Sauces\";13;;;1;1;4010;0;0;");
  EXPECT_EQ(Down(1400, 1), "\"Condim 1\";;;;;2;4001;4002;0;");
}

// A macro travels with its steps, one field for each byte of the step area: an upload takes
// the status word that decides the steps' form before the steps are stored, and places
// beyond the two-byte steps' half of the area store nothing.
TEST_F(FileRecords, MacrosCarryTheirSteps) {
  WithMacroFile(4);
  std::string empty;
  for (int i = 0; i < MACRO_TEST_AREA; ++i) empty += "0;";
  EXPECT_EQ(Down(1500, 1), "\"Macro\";;;;;0;" + empty);
  ASSERT_EQ(Up(1500, 2, "\"Sale\";2;;1;;5;49;48;48;5001;701;"), FILE_RECORD_DONE);
  std::string steps = "49;48;48;5001;701;";
  for (int i = 5; i < MACRO_TEST_AREA; ++i) steps += "0;";
  EXPECT_EQ(Down(1500, 2), "\"Sale\";2;;1;;5;" + steps);
  WM_MacroNo.set(2);
  ASSERT_EQ(ReadMacro(), 1);
  EXPECT_EQ(WM_MacroStatus.get(), 0x0002);
  EXPECT_EQ(WM_MacroRouting.get(), 0x0001);
  EXPECT_EQ(WM_MacroSteps.get(), 5);
  EXPECT_EQ(GetMacroKey(0, 3, 0), 5001);
  EXPECT_EQ(Down(1500, 3), "\"Macro\";;;;;0;" + empty);  // the record behind is untouched
  // The binary record: the working copy (status at 28), then two bytes for each place.
  const Octets bytes = Read(1500, 2);
  ASSERT_EQ(bytes.size(), 31u + 2 * MACRO_TEST_AREA);
  EXPECT_EQ(LoadLe<u16>(bytes.data() + 28), 0x0002);
  EXPECT_EQ(LoadLe<u16>(bytes.data() + 31 + 2 * 3), 5001);
  EXPECT_EQ(Down(1500, 5), "");  // past the count
}

TEST_F(FileRecords, ARecordTooLongForThePcIsNeitherSentNorTaken) {
  // Two PLUs with every field at its widest: names of 25 quotes (each doubled on the wire),
  // 15 prices and a cost price of u32 and overflow byte, three stock fields of 16 digits,
  // status words and flags all set.
  AM_PluCount.set(2);
  AM_PluNameLen.set(25);
  AM_PluName2Len.set(25);
  AM_PluPriceCount.set(15);
  AM_PluPriceWidth.set(5);
  AM_PluCostWidth.set(5);
  for (u32 at : {AM_PluStockLayout.offset, AM_PluStock2Width.offset, AM_PluStock3Width.offset})
    AM[at] = 8;
  AmChanged();
  AM_PluLayout.set(0x036F);  // status words, HALO, taxes, option, link, second dept, group
  AM_PluStockOffset.set(142);
  AM_PluTotOffset.set(167);
  AM_PluRecSize.set(235);
  ASSERT_EQ(CheckRecordFiles(), 0);
  InitPlu();
  WM_PluNo.set(1);
  ASSERT_EQ(ReadPlu(), 1);
  std::memset(WM_PluName.ptr(), '"', 25);
  std::memset(WM_PluName2.ptr(), '"', 25);
  for (u32 i = 0; i < WM_PLU_PRICES; ++i) {
    WM_PluPrice.set(i, 0xFFFFFFFF);
    WM_PluPriceOver.ptr()[i] = 255;
  }
  WM_PluCost.set(0xFFFFFFFF);
  WM_PluCostOver.set(255);
  WM_PluStatus1.set(0xFFFF);
  WM_PluStatus2.set(0xFFFF);
  WM_PluTax.set(0xFF);
  WM_PluOption.set(0xFF);
  Bcd big;
  std::memset(big.b, 0x99, sizeof big.b);
  big.b[0] = 0;
  for (u32 i = 0; i < WM_PluStock.count; ++i) WM_PluStock.set(i, big);
  ASSERT_EQ(WritePlu(), 1);
  ASSERT_EQ(WritePluInventory(0), 1);
  int result = 0;
  Down(10000, 1, &result);
  EXPECT_EQ(result, FILE_RECORD_TOO_LONG);
  EXPECT_GT(WM_ComLength.get(), PC_RECORD_MAX + 1);
  Down(10000, 2, &result);  // the next one goes out as before
  EXPECT_EQ(result, FILE_RECORD_DONE);
  // An upload of more than 512 bytes stores nothing and answers 6.
  std::string record = "U5000;1;\"Long\";";
  record += std::string(520 - record.size(), ';');
  EXPECT_EQ(Serve(BytesOf(record)), Answer(6));
  EXPECT_EQ(Down(5000, 1).substr(0, 10), "\"Dept   1\"");
}

// --- Binary records ---------------------------------------------------------------------------

TEST_F(FileRecords, BinaryReadsAnswerTheWorkingCopyOrRefuse) {
  // A department: 7 request bytes and its 43-byte working copy.
  const std::vector<Octets> dept = Serve(P('R', 5000, 3, 0));
  ASSERT_EQ(dept.size(), 1u);
  ASSERT_EQ(dept[0].size(), 50u);
  EXPECT_EQ(std::string(dept[0].begin() + 7, dept[0].begin() + 15), "Dept   3");
  EXPECT_EQ(dept[0][7 + 26], 1);  // group 1
  // The settings image in pieces of 512 bytes: piece 9 is its last 503 bytes.
  const Octets piece = Read(254, 9);
  ASSERT_EQ(piece.size(), 503u);
  EXPECT_TRUE(std::equal(piece.begin(), piece.end(), AM + 4608));
  EXPECT_EQ(Read(255, 20).size(), 10388u - 20 * 512);
  // Refused with 0x04: past the images, settings part 3 or 8, an unknown file or operation.
  for (const Octets& r :
       {P('R', 254, 10, 0), P('R', 255, 21, 0), P('R', 245, 3, 0), P('R', 245, 8, 0),
        P('R', 4711, 1, 0), P('X', 5000, 1, 0), P('D', 254, 1, 0), Octets{'P', 'R', 0}})
    EXPECT_EQ(Serve(r), Refused()) << int(r[1]) << " " << int(r.size() > 3 ? r[3] : 0);
  // A record outside its file: the Read's refusal as error 6.
  EXPECT_EQ(Serve(P('R', 5000, 51, 0)), Answer(6));
  // The files whose modules are not built answer as files without records, and so do the
  // menus, rooms and accounts, of which the factory settings have none.
  for (u16 file : {280, 400, 500, 600, 1400, 1500, 1600, 250, 251, 242})
    EXPECT_EQ(Serve(P('R', file, 1, 0)), Answer(6)) << file;
  // The balance functions answer their six factory records.
  EXPECT_NE(Serve(P('R', 1300, 6, 0)), Answer(6));
  EXPECT_EQ(Serve(P('R', 1300, 7, 0)), Answer(6));
  // The user reports answer their factory record 1; record 11 lies beyond them.
  EXPECT_NE(Serve(P('R', 1700, 1, 0)), Answer(6));
  EXPECT_EQ(Serve(P('R', 1700, 11, 0)), Answer(6));
  // The paid-out file answers its factory record 1; record 5 lies beyond it.
  EXPECT_NE(Serve(P('R', 900, 1, 0)), Answer(6));
  EXPECT_EQ(Serve(P('R', 900, 5, 0)), Answer(6));
  // Settings parts: the parameters, and a write of P1 takes effect after the answer.
  EXPECT_EQ(Read(245, 1), Octets(AM + 2162, AM + 2162 + 128));
  Octets params(AM + 2162, AM + 2162 + 128);
  params[8] = 42;
  EXPECT_EQ(Serve(P('W', 245, 1, 0, params)), Answer(0));
  EXPECT_EQ(Param(9), 42);
}

// Settings written by the PC, as a settings part or as a piece of the AM image, reach the
// very next record access: a department base moved into the counters or a record size too
// small for the totals closes the file, the old bytes written back open it again.
TEST_F(FileRecords, SettingsFromThePcReachTheNextRecordAccess) {
  constexpr u32 IMAGE_PIECE = 512;
  constexpr u32 RECSIZE_AT = AM_DESC_DEPARTMENTS + DESC_RECSIZE;
  constexpr u32 PIECE = RECSIZE_AT / IMAGE_PIECE;
  struct Case {
    const char* name;
    u16 file, record;
    u32 start, length, at;
    Octets bytes;
  } cases[] = {
      {"settings part 0", 245, 0, 1906, 256, AM_FileBase.offset + 4 * (19 - 17), {4, 0, 0, 0}},
      {"piece of the AM image", 254, PIECE, PIECE * IMAGE_PIECE,
       std::min<u32>(IMAGE_PIECE, AM_SIZE - PIECE * IMAGE_PIECE), RECSIZE_AT, {91, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCurrentRecord(DeptFile, 1);
    ASSERT_EQ(ReadRecord(DeptFile), 1);
    const Octets before(AM + c.start, AM + c.start + c.length);
    Octets changed = before;
    std::copy(c.bytes.begin(), c.bytes.end(), changed.begin() + (c.at - c.start));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Serve(P('W', c.file, c.record, 0, changed)), Answer(0));
    EXPECT_EQ(ReadRecord(DeptFile), 0);
    EXPECT_EQ(Serve(P('W', c.file, c.record, 0, before)), Answer(0));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadRecord(DeptFile), 1);
  }
}

TEST_F(FileRecords, BinaryWritesStoreTheRecordAsSent) {
  // A tax with its two break-point tables (4 and 4 steps, names of 4 characters).
  AM_TaxNameLen.set(4);
  AM_TaxSteps.set(4);
  AM_TaxRepeatSteps.set(4);
  Octets tax(140, 0);
  std::memcpy(tax.data(), "VAT", 3);
  StoreLe<u32>(tax.data() + 26, 700);
  tax[38] = 3;
  tax[39] = 2;
  const Octets steps = {10, 20, 30, 0}, repeat = {5, 5, 0, 0};
  std::copy(steps.begin(), steps.end(), tax.begin() + 40);
  std::copy(repeat.begin(), repeat.end(), tax.begin() + 90);
  EXPECT_EQ(Serve(P('W', 260, 2, 0, tax)), Answer(0));
  EXPECT_EQ(Read(260, 2), tax);
  // A write short of its record's bytes changes nothing.
  Octets dept = Read(5000, 1);
  ASSERT_EQ(dept.size(), 43u);
  dept[0] = 'X';
  EXPECT_EQ(Serve(P('W', 5000, 1, 0, Octets(dept.begin(), dept.end() - 1))), Answer(6));
  EXPECT_EQ(Read(5000, 1)[0], 'D');
  EXPECT_EQ(Serve(P('W', 5000, 1, 0, dept)), Answer(0));
  EXPECT_EQ(Read(5000, 1)[0], 'X');
  // A key record past the 101 of a key screen and a piece past a logo move nothing.
  const Octets key(36, 'K');
  EXPECT_EQ(Read(12, 102), Octets{});
  EXPECT_EQ(Serve(P('W', 12, 102, 0, key)), Answer(6));
  EXPECT_EQ(Serve(P('W', 12, 7, 0, key)), Answer(0));
  EXPECT_EQ(Read(12, 7), key);
  AM_LogoOption.set(1);  // 120 x 90 dots: 1350 bytes, three pieces
  AM_FileBase.set(76 - FIRST_FILE_NUMBER, 60000);
  EXPECT_EQ(Read(247, 3).size(), 1350u - 1024);
  EXPECT_EQ(Read(247, 4), Octets{});
  const std::vector<u8> before(MemPtr + 60000, MemPtr + 62000);
  EXPECT_EQ(Serve(P('W', 247, 4, 0, Octets(512, 0xAA))), Answer(6));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), MemPtr + 60000));
  AM_LogoOption.set(9);  // no such kind
  EXPECT_EQ(Read(247, 1), Octets{});
  // A clerk written through its number leaves the clerk in work as it was.
  WM_ClerkNo.set(2);
  ASSERT_EQ(ReadClerk(), 1);
  Octets clerk = Read(2000, 5);
  ASSERT_EQ(clerk.size(), 97u);
  std::memcpy(clerk.data(), "Bert\0", 5);
  EXPECT_EQ(Serve(P('W', 2000, 5, 0, clerk)), Answer(0));
  EXPECT_EQ(WM_ClerkNo.get(), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(WM_ClerkName.ptr())), "Clerk  2");
  EXPECT_EQ(Read(2000, 5)[0], 'B');
}

TEST_F(FileRecords, ARecordLongerThanTheBufferIsRefusedAndWorkMemoryKept) {
  // A condiment table of 254 places: 31 + 508 bytes, beyond the 544 of the record buffer.
  AM[3825] = 254;
  AmChanged();
  const std::vector<u8> behind(WM + WM_ComData.offset + WM_ComData.size, WM + WM_SIZE);
  EXPECT_EQ(Serve(P('R', 1400, 1, 0)), Refused());
  EXPECT_EQ(Serve(P('W', 1400, 1, 0, Octets(537, 1))), Refused());
  EXPECT_TRUE(std::equal(behind.begin(), behind.end(), WM + WM_ComData.offset + WM_ComData.size));
  AM[3825] = 3;  // 37 bytes fit: the table answers as one without records
  AmChanged();
  EXPECT_EQ(Serve(P('R', 1400, 1, 0)), Answer(6));
}

}  // namespace

namespace {

// --- Layouts, endorsements, configuration -------------------------------------------------------

constexpr u32 FREE = 44000;  // a free place of the used data memory

TEST_F(FileRecords, KeyboardLayoutsByRowsAndPieces) {
  // One layout: its rows are the key tables of AM, 8 keys a row.
  EXPECT_EQ(Down(252, 1), "1;1;48;49;50;51;52;53;54;55;");
  EXPECT_EQ(Down(252, 4), "1;4;1001;801;701;702;703;704;5001;5002;");
  int end = 0;
  Down(252, 17, &end);
  EXPECT_EQ(end, FILE_RECORD_END);
  ASSERT_EQ(Up(252, 1, "4;5011;;9;"), FILE_RECORD_DONE);
  EXPECT_EQ(AM_KeyCodes.get(24), 5011);
  EXPECT_EQ(AM_KeyCodes.get(25), 801);  // an empty field keeps the code
  EXPECT_EQ(AM_KeyCodes.get(26), 9);
  EXPECT_EQ(Up(252, 2, "1;1;"), FILE_RECORD_END);  // no second layout
  EXPECT_EQ(Read(252, 1), Octets{});               // nor layout records

  // Two layouts of 282 bytes in the keyboard file, the second one in use.
  AM_KeyboardCount.set(2);
  AM_KeyboardSize.set(282);
  AM_FileBase.set(39 - FIRST_FILE_NUMBER, FREE);
  for (u32 k = 0; k < 128; ++k) StoreLe<u16>(MemPtr + FREE + 282 + 26 + 2 * k, 6000 + k);
  WM_KbLayout.set(1);
  EXPECT_EQ(Down(252, 17), "2;1;6000;6001;6002;6003;6004;6005;6006;6007;");
  ASSERT_EQ(Up(252, 2, "1;7;"), FILE_RECORD_DONE);
  EXPECT_EQ(LoadLe<u16>(MemPtr + FREE + 282 + 26), 7);
  EXPECT_EQ(AM_KeyCodes.get(0), 7);  // the layout in use
  ASSERT_EQ(Up(252, 1, "1;8;"), FILE_RECORD_DONE);
  EXPECT_EQ(AM_KeyCodes.get(0), 7);
  const Octets layout = Read(252, 2);
  ASSERT_EQ(layout.size(), 282u);
  EXPECT_EQ(LoadLe<u16>(layout.data() + 26 + 2), 6001);
  Octets changed = layout;
  StoreLe<u16>(changed.data() + 26 + 4, 5050);
  EXPECT_EQ(Serve(P('W', 252, 2, 0, changed)), Answer(0));
  EXPECT_EQ(AM_KeyCodes.get(2), 5050);
  EXPECT_EQ(Read(252, 2, 1), Octets{});  // one piece only
  EXPECT_EQ(Read(252, 3), Octets{});     // no third layout
}

TEST_F(FileRecords, TouchLayoutsEndorsementsAndTheConfiguration) {
  // One touch layout of 26 + 512 bytes: 12 rows of 13 keys placed as on the 156-key model.
  AM_TouchLayout.set(1);
  AM_TouchLayoutSize.set(538);
  AM_FileBase.set(51 - FIRST_FILE_NUMBER, FREE);
  for (u32 k = 0; k < 256; ++k) StoreLe<u16>(MemPtr + FREE + 256 + 26 + 2 * k, 100 + k);
  std::string row = "1;1;";
  for (int c = 0; c < 13; ++c) row += std::to_string(100 + KMap156[c]) + ";";
  EXPECT_EQ(Down(14, 1), row);
  ASSERT_EQ(Up(14, 1, "12;;;;;;;;;;;;;4711;"), FILE_RECORD_DONE);
  EXPECT_EQ(LoadLe<u16>(MemPtr + FREE + 256 + 26 + 2 * KMap156[11 * 13 + 12]), 4711);
  int end = 0;
  Down(14, 13, &end);
  EXPECT_EQ(end, FILE_RECORD_END);
  EXPECT_EQ(Read(14, 1).size(), 256u);  // the attributes
  EXPECT_EQ(Read(14, 2, 1).size(), 538u - 512);
  EXPECT_EQ(Read(14, 3), Octets{});

  // Two endorsements of three lines of 30 characters: a flag word, then the lines with
  // their styles sent from 1.
  StoreLe<u16>(AM + AM_DESC_ENDORSEMENT, 2);
  AmChanged();
  StoreLe<u16>(AM + AM_DESC_ENDORSEMENT + 2, 125);
  AmChanged();
  AM[AM_DESC_ENDORSEMENT + 4] = 30;
  AmChanged();
  AM[AM_DESC_ENDORSEMENT + 5] = 3;
  AmChanged();
  AM_FileBase.set(38 - FIRST_FILE_NUMBER, FREE + 2000);
  u8* second = MemPtr + FREE + 2000 + 125;
  StoreLe<u16>(second, 0x0302);
  std::memcpy(second + 2 + 41, "PAID", 4);
  second[2 + 41 + 40] = 2;
  EXPECT_EQ(Down(253, 5), "2;0;2;12;");
  EXPECT_EQ(Down(253, 7), "2;2;3;\"PAID\";");
  Down(253, 9, &end);
  EXPECT_EQ(end, FILE_RECORD_END);
  ASSERT_EQ(Up(253, 2, "3;8;\"CHEQUE\";"), FILE_RECORD_DONE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second + 2 + 82)), "CHEQUE");
  EXPECT_EQ(second[2 + 82 + 40], 7);
  EXPECT_EQ(Up(253, 3, "1;1;"), FILE_RECORD_END);
  EXPECT_EQ(Read(253, 2), Octets(second, second + 125));

  // The configuration: release and serial number, then the model and the counts.
  EXPECT_EQ(Down(15, 1).substr(0, std::strlen(Release) + 3), "\"" + std::string(Release) + "\";");
  // Model 4 + 1, touch layouts, no codes, no index, 100 PLUs, 50 departments and modifiers.
  const std::string counts = Down(15, 2);
  EXPECT_EQ(counts.substr(0, 18), "5;4;0;0;100;50;50;") << counts;
  EXPECT_EQ(std::count(counts.begin(), counts.end(), ';'), 30);
  Down(15, 3, &end);
  EXPECT_EQ(end, FILE_RECORD_END);
}

TEST_F(FileRecords, PlusByCodeInBothForms) {
  AM_PluCount.set(100);
  AM_PluCodeLen.set(4);
  AM_PluRecSize.set(118 + 2 + 4);
  AM_PluIndexBase.set(FREE);
  InitPlu();
  // Found or created by its code; a minus sign removes it.
  ASSERT_EQ(Up(10000, 0, "4711;\"Cola\";;2;"), FILE_RECORD_DONE);
  ASSERT_EQ(Up(10000, 0, "815;\"Water\";;3;"), FILE_RECORD_DONE);
  EXPECT_EQ(Down(10000, 1).substr(0, 22), "10001;815;\"Water\";;3;;");
  EXPECT_EQ(Down(10000, 2).substr(0, 22), "10002;4711;\"Cola\";;2;;");
  ASSERT_EQ(Up(10000, 0, "4711;\"Coke\";"), FILE_RECORD_DONE);  // found, not created again
  EXPECT_EQ(Down(10000, 2).substr(0, 18), "10002;4711;\"Coke\";");
  int end = 0;
  Down(10000, 3, &end);
  EXPECT_EQ(end, FILE_RECORD_END);
  // A key code of a PLU travels as its code.
  u16 code = 10002;
  WM_ComLength.set(0);
  RW_KeyCode(DOWN, code);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(WM_ComData.ptr()), WM_ComLength.get()),
            "B4711;");
  Place(" B815;B999;");
  EXPECT_EQ(RW_KeyCode(UP, code), 1);
  EXPECT_EQ(code, 10001);
  EXPECT_EQ(RW_KeyCode(UP, code), 1);
  EXPECT_EQ(code, 0);  // no such code
  // Binary: by the code at the start of the request.
  const Octets by_code = {0, 0x11, 0x47, 0, 0, 0, 0, 0, 0};
  const std::vector<Octets> cola = Serve(P('R', 10000, 0, 0, by_code));
  ASSERT_EQ(cola.size(), 1u);
  ASSERT_EQ(cola[0].size(), 7u + 194);
  EXPECT_EQ(std::string(cola[0].begin() + 7 + 9, cola[0].begin() + 7 + 13), "Coke");
  EXPECT_EQ(Read(10000, 0, 0), Octets{0xEE});  // no code sent: refused with error 6
  EXPECT_EQ(Serve(P('R', 10000, 0, 0, {0, 0x99, 0, 0, 0, 0, 0, 0, 0})).at(0).size(), 7u);
  // Removed: the record is freed (its entry goes with the next compaction of the index).
  EXPECT_EQ(Serve(P('D', 10000, 0, 0, by_code)), Answer(0));
  EXPECT_EQ(Down(10000, 2).substr(0, 13), "10002;4711;;;");
  ASSERT_EQ(Up(10000, 0, "-815;"), FILE_RECORD_DONE);
  EXPECT_EQ(Down(10000, 1).substr(0, 12), "10001;815;;;");
  // The download form: PLU 10000 + n in slot order on an empty record.
  ASSERT_EQ(Up(10001, 0, "300;\"Tea\";;4;"), FILE_RECORD_DONE);
  ASSERT_EQ(Up(10002, 0, "400;\"Milk\";"), FILE_RECORD_DONE);
  EXPECT_EQ(Down(10000, 1).substr(0, 20), "10001;300;\"Tea\";;4;;");
  EXPECT_EQ(Down(10000, 2).substr(0, 18), "10002;400;\"Milk\";;");
  // File 244: the PLU at index position n with the record its entry names.
  const Octets at2 = Read(244, 2);
  ASSERT_EQ(at2.size(), 196u);
  EXPECT_EQ(ReadWord(at2.data()), 2);
  EXPECT_EQ(std::string(at2.begin() + 2 + 9, at2.begin() + 2 + 13), "Milk");
  Octets moved = at2;
  moved[2 + 1] = 0x01;  // code 401
  moved[2 + 9] = 'S';
  EXPECT_EQ(Serve(P('W', 244, 2, 0, moved)), Answer(0));
  EXPECT_EQ(Down(10000, 2).substr(0, 18), "10002;401;\"Silk\";;");
}

TEST_F(FileRecords, KeyPicturesInPiecesOfTheirScreens) {
  AM_TermModel.set(16);  // 101 keys a screen, pictures of 4368 bytes
  AM_NumFormat.set(0x20);
  Octets piece(256);
  for (u32 i = 0; i < piece.size(); ++i) piece[i] = static_cast<u8>(i);
  EXPECT_EQ(Serve(P('W', 13, 3, 2, piece)), Answer(0));
  EXPECT_EQ(AM_NumFormat.get(), 0);  // 8 bits a pixel
  EXPECT_TRUE(std::equal(piece.begin(), piece.end(), KeyMapPtr + 2 * 4368 + 256));
  EXPECT_EQ(Read(13, 3, 2), piece);
  EXPECT_EQ(Read(13, 3, 18).size(), 4368u - 17 * 256);  // the last piece is shorter
  EXPECT_EQ(Read(13, 3, 19), Octets{});
  EXPECT_EQ(Read(13, 3, 0), Octets{});
  EXPECT_EQ(Serve(P('W', 15, 3, 35, Octets(256, 1))), Answer(0));
  EXPECT_EQ(AM_NumFormat.get(), 0x20);  // 16 bits a pixel: pictures of twice the size
  EXPECT_EQ(Read(15, 3, 35).size(), 2u * 4368 - 34 * 256);
  EXPECT_EQ(Read(13, 809), Octets{});  // past 8 screens of 101 keys
}

// --- The PLU code index built by uploads ---------------------------------------------------------

// A PLU file of `count` records kept by 8-digit codes, its index at FREE, every record free.
void CodeFile(u32 count) {
  AM_PluCount.set(count);
  AM_PluCodeLen.set(4);
  AM_PluRecSize.set(118 + 2 + 4);
  AM_PluIndexBase.set(FREE);
  InitPlu();
}

Octets UploadPlu(const std::string& code) {
  return BytesOf("U10000;" + code + ";\"P" + code + "\";1;");
}

// Codes uploaded one by one lie in the recent part of the index, sorted, each with the record
// of the free slot that the recent part grew into: after the reset slot k names record k, so
// the i-th code to arrive takes record count - i + 1. Laid out from that rule in one sorted
// pass, the same records give the same bytes, whatever order the codes came in.
TEST_F(FileRecords, UploadedCodesLayTheIndexOutAsOneSortedLoadDoes) {
  constexpr u32 count = 100, n = 45;  // fewer than half the slots: no re-index
  constexpr u32 slot = 2 + 4, index_bytes = 8 + count * slot;
  std::mt19937 random(55);
  std::vector<u32> drawn;
  while (drawn.size() < n) {
    const u32 code = 10000000 + random() % 90000000;
    if (std::find(drawn.begin(), drawn.end(), code) == drawn.end()) drawn.push_back(code);
  }
  for (const char* order : {"random", "ascending", "descending"}) {
    SCOPED_TRACE(order);
    std::vector<u32> codes = drawn;
    if (order[0] != 'r') std::sort(codes.begin(), codes.end());
    if (order[0] == 'd') std::reverse(codes.begin(), codes.end());
    CodeFile(count);
    const Octets reset(MemPtr + FREE, MemPtr + FREE + index_bytes);
    for (u32 code : codes) ASSERT_EQ(Serve(UploadPlu(std::to_string(code))), Answer(0)) << code;
    const Octets uploaded(MemPtr + FREE, MemPtr + FREE + index_bytes);

    Octets sorted_load = reset;
    std::vector<std::pair<u32, u16>> entries;  // code, record
    for (u32 i = 0; i < n; ++i) entries.emplace_back(codes[i], static_cast<u16>(count - i));
    std::sort(entries.begin(), entries.end());
    StoreLe<u32>(sorted_load.data(), 0);
    StoreLe<u32>(sorted_load.data() + 4, n);
    for (u32 j = 0; j < n; ++j) {
      u8* at = sorted_load.data() + 8 + slot * (count - n + j);
      StoreLe<u16>(at, entries[j].second);
      Bcd code;
      DWordBcd(code, entries[j].first);
      std::memcpy(at + 2, code.b + 1, 4);
    }
    EXPECT_EQ(uploaded, sorted_load);
    // And each position reads the record uploaded with its code.
    for (u32 j = 0; j < n; ++j) {
      WM_PluNo.set(j + 1);
      ASSERT_EQ(ReadPlu(), 1);
      EXPECT_EQ(WM_PluName.text(), "P" + std::to_string(entries[j].first));
    }
  }
}

// A file that holds all the codes it can answers a new code at once with status 39 ("Plu
// File  Full"): no re-index runs for it, nothing is written. Once a code is removed, the
// re-index finds the room and the next new code is taken.
TEST_F(FileRecords, ANewCodeForAFullFileIsRefusedWithoutARe_Index) {
  constexpr u32 count = 12;
  CodeFile(count);
  u32 code = 10000000;
  std::vector<Octets> answer;
  for (u32 i = 0; i < 2 * count && (answer = Serve(UploadPlu(std::to_string(++code)))) == Answer(0);
       ++i) {
  }
  EXPECT_EQ(answer, Answer(ERR_PLU_FULL));
  EXPECT_EQ(CheckPluIndex(2), count - 1);
  for (int again = 0; again < 3; ++again) {
    std::memset(SecPtr, 0, SECTOR_COUNT);
    EXPECT_EQ(Serve(UploadPlu(std::to_string(++code))), Answer(ERR_PLU_FULL));
    EXPECT_EQ(std::count(SecPtr, SecPtr + SECTOR_COUNT, 1), 0) << "something was written";
  }
  EXPECT_EQ(Serve(UploadPlu("-10000003")), Answer(0));
  EXPECT_EQ(Serve(UploadPlu(std::to_string(++code))), Answer(0));
  EXPECT_EQ(CheckPluIndex(2), count - 1);
  EXPECT_EQ(Serve(UploadPlu(std::to_string(++code))), Answer(ERR_PLU_FULL));
  // A record freed by the PC writing the data memory makes room as well.
  Bcd freed;
  DWordBcd(freed, 10000005);
  WM_PluNo.set(FindPluIndex(PLU_CALLER_PC, 0, freed));
  ASSERT_EQ(GetPluOffset(), 1);
  const u32 at = DataOffset;
  const Octets write = {'B', 'W', u8(at >> 24), u8(at >> 16), u8(at >> 8), u8(at), 0, 2, 0, 0};
  ASSERT_EQ(Serve(write), Answer(0));
  EXPECT_EQ(Serve(UploadPlu(std::to_string(++code))), Answer(0));
  EXPECT_EQ(Serve(UploadPlu(std::to_string(++code))), Answer(ERR_PLU_FULL));
}

// An upload re-indexes before a record once the recent part holds PLU_UPLOAD_RECENT new codes,
// in a file of any size, and near the end of the file fills every free slot but one: of 2,100
// records, the 1,001st and the 2,001st new code find the index merged (half the free slots
// would have merged at the 1,051st, and then ever more often), the last 99 codes wait in the
// recent part, and the next one is refused as the file being full. Every code uploaded is
// found with its record.
TEST_F(FileRecords, AnUploadMergesEveryThousandNewCodesAndFillsTheFileToTheLastSlotButOne) {
  constexpr u32 count = 2 * PLU_UPLOAD_RECENT + 100;
  // The records and the index where they have room.
  AM_DataMemSize.set(DATA_MEM_SIZE);
  AM_FileBase.set(20 - FIRST_FILE_NUMBER, 0x100000);
  AM_PluCount.set(count);
  AM_PluCodeLen.set(4);
  AM_PluRecSize.set(118 + 2 + 4);
  AM_PluIndexBase.set(0x180000);
  InitPlu();
  std::vector<u32> codes(count);
  for (u32 i = 0; i < count; ++i) codes[i] = 10000000 + 7 * i;
  std::shuffle(codes.begin(), codes.end(), std::mt19937(132));
  for (u32 i = 0; i + 1 < count; ++i) {
    ASSERT_EQ(Serve(UploadPlu(std::to_string(codes[i]))), Answer(0)) << i;
    if (i + 1 == PLU_UPLOAD_RECENT + 1) {
      EXPECT_EQ(CheckPluIndex(0), PLU_UPLOAD_RECENT);
      EXPECT_EQ(CheckPluIndex(1), 1u);
    }
  }
  EXPECT_EQ(CheckPluIndex(0), 2 * PLU_UPLOAD_RECENT);
  EXPECT_EQ(CheckPluIndex(1), 99u);
  EXPECT_EQ(Serve(UploadPlu(std::to_string(codes.back()))), Answer(ERR_PLU_FULL));
  for (u32 i = 0; i + 1 < count; ++i) {
    Bcd code;
    DWordBcd(code, codes[i]);
    WM_PluNo.set(FindPluIndex(PLU_CALLER_PC, 0, code));
    ASSERT_EQ(ReadPlu(), 1) << codes[i];
    ASSERT_EQ(WM_PluName.text(), "P" + std::to_string(codes[i]));
  }
}

// --- Every file's records as recorded ---------------------------------------------------------

// The file numbers that the text records know (with the binary-only total-sales record),
// and one that no file has.
constexpr int kTextFiles[] = {8,    9,    10,   11,   12,   14,   15,   16,   17,    18,   19,
                              20,   242,  249,  250,  251,  252,  253,  256,  260,   280,  300,
                              400,  500,  600,  700,  800,  900,  1000, 1100, 1200,  1300, 1400,
                              1500, 1600, 1700, 1900, 2000, 3000, 4000, 5000, 10000, 4711};

// For every file: record 0, the first, a middle one, the last and the one past it, read as a
// download does, on memories with two keyboard layouts, a touch layout, endorsements, a
// card table and condiment tables. The recording (tests/comm/data/file_records.txt) was
// checked by eye for a few records of each kind; JPOS_RECORD_FILES=1 writes it anew.
TEST_F(FileRecords, EveryFileReadsAsRecorded) {
  WithCondimentTables({{4001, 4002}, {4003}});
  AM_KeyboardCount.set(2);
  AM_KeyboardSize.set(282);
  AM_FileBase.set(39 - FIRST_FILE_NUMBER, FREE);
  for (u32 k = 0; k < 2 * 141; ++k) StoreLe<u16>(MemPtr + FREE + 2 * k, 6000 + k);
  AM_TouchLayout.set(1);
  AM_TouchLayoutSize.set(538);
  AM_FileBase.set(51 - FIRST_FILE_NUMBER, FREE + 1000);
  for (u32 k = 0; k < 256; ++k) StoreLe<u16>(MemPtr + FREE + 1000 + 256 + 26 + 2 * k, 100 + k);
  StoreLe<u16>(AM + AM_DESC_ENDORSEMENT, 2);
  StoreLe<u16>(AM + AM_DESC_ENDORSEMENT + 2, 125);
  AM[AM_DESC_ENDORSEMENT + 4] = 30;
  AM[AM_DESC_ENDORSEMENT + 5] = 3;
  AM_FileBase.set(38 - FIRST_FILE_NUMBER, FREE + 2000);
  std::memcpy(MemPtr + FREE + 2000 + 2 + 41, "PAID", 4);
  AM_CardCount.set(3);
  AM_CardRecSize.set(12);
  AM_FileBase.set(FILE_CARD_TABLE - FIRST_FILE_NUMBER, FREE + 3000);
  for (u32 i = 0; i < 36; ++i) MemPtr[FREE + 3000 + i] = static_cast<u8>(i + 1);

  // A record as one line: file, record, result, then its text with the bytes outside
  // printable ASCII as \xNN.
  auto line_of = [](int file, int record) {
    int result = 0;
    const std::string text = Down(file, record, &result);
    std::string line =
        std::to_string(file) + " " + std::to_string(record) + " " + std::to_string(result) + " ";
    for (const char c : text) {
      const auto b = static_cast<unsigned char>(c);
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      line += b >= 0x20 && b < 0x7F && b != '\\' ? std::string(1, c) : std::string(hex);
    }
    return line + "\n";
  };
  std::string recorded;
  for (const int file : kTextFiles) {
    int last = 0, result = FILE_RECORD_DONE;
    while (last < 20000) {
      Down(file, last + 1, &result);
      if (result == FILE_RECORD_END || result == FILE_UNKNOWN) break;
      ++last;
    }
    for (const int record : std::set<int>{0, 1, (last + 1) / 2, last, last + 1})
      recorded += line_of(file, record);
  }
  const std::string path = std::string(JPOS_SOURCE_DIR) + "/tests/comm/data/file_records.txt";
  if (const char* write = std::getenv("JPOS_RECORD_FILES"); write != nullptr && *write == '1') {
    std::ofstream(path) << recorded;
    GTEST_SKIP() << "recorded " << path;
  }
  // No other file number answers: the recording covers every file.
  for (int file = 0; file < 10000; ++file) {
    if (std::find(std::begin(kTextFiles), std::end(kTextFiles), file) != std::end(kTextFiles))
      continue;
    int result = 0;
    Down(file, 1, &result);
    EXPECT_EQ(result, FILE_UNKNOWN) << file;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << path;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(recorded, expected.str());
}

}  // namespace
