// The electronic journal in the running register: a ring placed behind the factory files by
// settings written into jpos.jap before the start, sales keyed on the PC link's remote
// keyboard (sim/pcpeer) and paid with tender 1, the ring read from jpos.d00 after the
// program ended (and live over the PC link while it runs): the text journal keeps the
// ticket's printed lines with the end mark on its last, the binary journal each sale and
// each start as tickets of transaction records; with the overwrite stop a nearly full
// journal sounds the buzzer at the end of a ticket and refuses sale keys; the text journal's
// browser prints a stored ticket again.
#include "app/reports/ejournal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"

namespace {

using Bytes = std::vector<u8>;
using Lines = std::vector<std::string>;

constexpr unsigned DEPT_1 = 5001, DEPT_2 = 5002, CASH = 701, CLERK_2 = 2002;
constexpr u32 BASE = 50992;  // behind the last factory file
constexpr u16 DATE = 94, HEADER = 95, POWER_UP = 73;

u32 le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<u32>(b[at + 3]) << 24;
}
u16 le16(const u8* p) {
  return static_cast<u16>(p[0] | p[1] << 8);
}

class EJournalRun : public ::testing::Test {
 protected:
  // A ring of S slots of R bytes at BASE, inside the used size of the data memory so that
  // it is saved; no salesperson file, the clerk file only with `clerks`; the receipt on the
  // board's printer.
  void SetUp(u32 slots, u16 size, u8 options, bool clerks = false) {
    slots_ = slots;
    size_ = size;
    r_ = std::make_unique<PcRegister>(root_);
    if (!clerks) r_->PatchAm(AM_ClerkCount.offset, {0, 0});
    r_->PatchAm(AM_SalPerCount.offset, {0, 0});
    r_->SetParam(P_RECEIPT_TYPE, 1);
    r_->SetParam(P_RECEIPT_PORT, 0);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    r_->PatchAm(AM_EJournalBase.offset, LeBytes(BASE, 4));
    r_->PatchAm(AM_EJournalSlots.offset, LeBytes(slots, 4));
    r_->PatchAm(AM_EJournalRecSize.offset, LeBytes(size, 2));
    r_->PatchAm(AM_EJournalOptions.offset, {options});
    r_->PatchAm(AM_DataMemSize.offset, LeBytes(BASE + 8 + slots * size, 4));
  }
  void Start() { ASSERT_TRUE(r_->Start()) << r_->Log(); }
  void Stop() { ASSERT_EQ(r_->Stop(), 0) << r_->Log(); }
  int Keys(std::initializer_list<unsigned> codes) { return r_->Keys(codes); }
  std::filesystem::path DataFile() const { return root_.sd() / "jpos.d00"; }

  // The ring's header and records as jpos.d00 holds them.
  struct Ring {
    u32 tail = 0, head = 0;
    std::vector<Bytes> records;  // from the tail to the head
  };
  Ring Saved() const {
    const Bytes d00 = ReadFileBytes(DataFile());
    Ring r;
    if (d00.size() < BASE + 8 + slots_ * size_) return r;
    r.tail = le32(d00, BASE);
    r.head = le32(d00, BASE + 4);
    for (u32 i = r.tail; i != r.head && r.records.size() < slots_; i = (i + 1) % (slots_ - 1)) {
      const auto at = d00.begin() + BASE + 8 + i * size_;
      r.records.emplace_back(at, at + size_);
    }
    return r;
  }
  // A text record as a line, its end mark shown as '|'.
  static std::string Text(const Bytes& rec) {
    std::string s(rec.begin(), rec.end());
    if (!s.empty() && s[0] == 3) s[0] = '|';
    return s;
  }
  // The ring's running header, read over the PC link.
  Bytes LiveHeader() {
    const Bytes a = r_->Answer("block R " + std::to_string(BASE) + " 8");
    return a.size() == 16 ? Bytes(a.begin() + 8, a.end()) : Bytes{};
  }
  u32 LiveHead() {
    const Bytes h = LiveHeader();
    return h.size() == 8 ? le32(h, 4) : 0;
  }

  TempRoot root_;
  std::unique_ptr<PcRegister> r_;
  u32 slots_ = 0;
  u16 size_ = 0;
};

// Text records of 17 bytes: the start leaves its power-up lines, then "250" on department 1
// paid with tender 1 leaves the sale's lines in print order, each 17 columns with its
// amount right-aligned (the item, the total, a blank line, the tender, the date record cut to
// 17 characters, the number record), the last marked as the ticket's end. The lines were
// checked by eye against the printed receipt.
TEST_F(EJournalRun, TheTextJournalKeepsTheTicketsLinesInPrintOrder) {
  SetUp(40, 17, 0);
  Start();
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1, CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  Stop();
  const Ring ring = Saved();
  Lines lines;
  for (const Bytes& rec : ring.records) lines.push_back(Text(rec));
  EXPECT_EQ(ring.tail, 0u);
  EXPECT_EQ(ring.head, lines.size());
  ASSERT_EQ(lines.size(), 9u) << ::testing::PrintToString(lines);
  const std::regex date("\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:");
  for (int i : {1, 7}) {
    EXPECT_TRUE(std::regex_match(lines[i], date)) << lines[i];
    lines[i] = "(date)";
  }
  EXPECT_EQ(lines, (Lines{"R Powered Up     ", "(date)", "00 00000000 00000", "1 Dept   1   2,50",
                          "1 Total      2,50", "                 ", "  Tender 1   2,50", "(date)",
                          "|0 00000001 00000"}));
}

// The text browser in lock R outside a sale, on records of 23 bytes (the number line's
// record fits whole): receipt 2 entered with the cursor key puts its ticket at the window's
// top and the subtotal key prints it between two journal-copy lines, its number line without
// the end mark; the cursor key up then stands on the ticket before, which prints next. A
// department key afterwards closes the browser and sells as ever.
TEST_F(EJournalRun, TheTextBrowserPrintsTheTicketUnderTheCursor) {
  SetUp(80, 23, 0);
  Start();
  for (unsigned digit : {'1', '2', '3'})
    ASSERT_EQ(Keys({digit, '0', '0', DEPT_1, CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000003")) << r_->Log();
  const std::size_t before = r_->Printed().size();
  const auto since = [&] {
    const Lines all = r_->Printed();
    return Lines(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
  };
  const auto marker = [](const std::string& l) {
    return l.find("** JOURNAL COPY **") != std::string::npos;
  };
  ASSERT_EQ(Keys({'2', CODE_UP, CODE_SUBTOTAL, CODE_UP, CODE_SUBTOTAL}), 0) << r_->Log();
  ASSERT_TRUE(WaitFor(
      [&] {
        const Lines l = since();
        return std::count_if(l.begin(), l.end(), marker) == 4;
      },
      90000))
      << ::testing::PrintToString(since());
  // The two copies: the lines between the first and second marker, the third and fourth.
  const Lines out = since();
  std::vector<Lines> copies;
  bool inside = false;
  for (const std::string& l : out) {
    if (marker(l)) {
      inside = !inside;
      if (inside) copies.emplace_back();
    } else if (inside) {
      copies.back().push_back(l);
    }
  }
  ASSERT_EQ(copies.size(), 2u) << ::testing::PrintToString(out);
  // Each copy holds its own sale's item line and no other (the first ticket also holds the
  // start's lines, whose number line carries no end mark).
  const std::regex item("1 Dept   1 +([123]),00");
  for (auto [copy, own, number] : {std::tuple{copies[0], "2", "0 00000002 00000 00000"},
                                   std::tuple{copies[1], "1", "0 00000001 00000 00000"}}) {
    SCOPED_TRACE(number);
    ASSERT_GE(copy.size(), 3u) << ::testing::PrintToString(copy);
    Lines items;
    for (const std::string& l : copy) {
      std::smatch m;
      if (std::regex_search(l, m, item)) items.push_back(m[1]);
    }
    EXPECT_EQ(items, Lines{own}) << ::testing::PrintToString(copy);
    EXPECT_NE(copy.back().find(number), std::string::npos) << ::testing::PrintToString(copy);
  }

  ASSERT_EQ(Keys({'4', '0', '0', DEPT_1, CASH}), 0) << r_->Log();
  EXPECT_TRUE(r_->WaitPrinted("#000004")) << r_->Log();
}

// Binary records of 19 bytes: every start leaves an information ticket (record 73 with byte
// 2 = 1 and byte 4 the mode lock, 127 for R), and so does the receipt key (record 17 with
// byte 3 the receipt flag, 0 once switched off): the information record, the date, record 2
// (items from index 3) and the end record with the register number (3).
TEST_F(EJournalRun, EachStartAndTheReceiptKeyLeaveTicketsInTheBinaryJournal) {
  SetUp(100, 19, 1);
  r_->SetParam(P_REGISTER, 3);
  Start();
  ASSERT_EQ(Keys({17}), 0) << r_->Log();
  Stop();
  Start();
  Stop();
  const Ring ring = Saved();
  EXPECT_EQ(ring.tail, 0u);
  ASSERT_EQ(ring.head, 12u);
  const Bytes expected_first[] = {
      {POWER_UP, 0, 1, 0, 127}, {17, 0, 0, 0, 0}, {POWER_UP, 0, 1, 0, 127}};
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    const Bytes* r = &ring.records[4 * t];
    EXPECT_EQ(Bytes(r[0].begin(), r[0].begin() + 5), expected_first[t]);
    EXPECT_EQ(le16(r[1].data()), DATE);
    EXPECT_EQ(le16(r[2].data()), 0);
    EXPECT_EQ(le16(r[2].data() + 5), 3);
    EXPECT_EQ(le16(r[3].data()), HEADER);
    EXPECT_EQ(r[3][2], 3) << "register 3";
  }
}

// With the overwrite stop a text journal of 100 usable slots, 86 of them in use, takes the
// 3 power-up lines and the first item's line; then 10 records are free, the reserve, and
// the next key of the sale is refused with error 25, storing nothing.
TEST_F(EJournalRun, ANearlyFullJournalRefusesSaleKeys) {
  SetUp(101, 17, 0);
  SetFileOption(root_, OPT_RECEIPT_KEY_JOURNAL);
  PatchFile(DataFile(), BASE, {0, 0, 0, 0, 86, 0, 0, 0});
  Start();
  ASSERT_TRUE(WaitFor([&] { return LiveHead() == 89; }, 90000)) << LiveHead();
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1}), 0) << r_->Log();
  EXPECT_EQ(LiveHead(), 90u);
  EXPECT_EQ(Keys({'1', '0', '0', DEPT_2}), ERR_JOURNAL_FULL);
  EXPECT_EQ(LiveHead(), 90u);
}

// Binary records of 19 bytes: the same sale under clerk 2 leaves, behind the start's
// ticket, its records (the item, the tender), then 94 with the date, 2 with the item count
// and 95 with the receipt number and the clerk; read back from jpos.d00 into a transaction
// buffer, the ticket is those records again, the header records in their places.
TEST_F(EJournalRun, TheBinaryJournalKeepsEachSaleAsItsRecords) {
  SetUp(100, 19, 1, true);
  Start();
  ASSERT_EQ(Keys({CLERK_2, '2', '5', '0', DEPT_1, CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  Stop();
  const Ring ring = Saved();
  ASSERT_GT(ring.records.size(), 8u);
  EXPECT_EQ(le16(ring.records[0].data()), POWER_UP);
  std::vector<u16> codes;
  for (std::size_t i = 4; i < ring.records.size(); ++i)
    codes.push_back(le16(ring.records[i].data()));
  ASSERT_EQ(codes.back(), HEADER) << ::testing::PrintToString(codes);
  const std::size_t n = codes.size();
  EXPECT_EQ(codes.front(), DEPT_1);
  EXPECT_NE(std::find(codes.begin(), codes.end(), CASH), codes.end())
      << ::testing::PrintToString(codes);
  EXPECT_EQ(std::vector<u16>(codes.end() - 3, codes.end()), (std::vector<u16>{DATE, 0, HEADER}));
  const Bytes& item = ring.records[4];
  EXPECT_EQ(le32(item, 7), 250u) << "the price";
  const Bytes& rec2 = ring.records[4 + n - 2];
  EXPECT_EQ(le16(rec2.data() + 5), 1) << "one item";
  const Bytes& end = ring.records[4 + n - 1];
  EXPECT_EQ(le16(end.data() + 5), 1) << "receipt 1";
  EXPECT_EQ(le16(end.data() + 7), 2) << "clerk 2";

  // Read back in this process from the files.
  const Bytes jap = ReadFileBytes(root_.sd() / "jpos.jap");
  const Bytes d00 = ReadFileBytes(DataFile());
  ASSERT_EQ(jap.size(), AM_SIZE);
  ASSERT_EQ(d00.size(), DATA_MEM_SIZE);
  std::memcpy(AM, jap.data(), AM_SIZE);
  AmChanged();
  std::memset(WM, 0, WM_SIZE);
  ASSERT_TRUE(DataMemoryAllocate());
  std::memcpy(MemPtr, d00.data(), DATA_MEM_SIZE);
  ASSERT_EQ(ReadETicket(4), 1);
  ASSERT_EQ(TBufCount(), static_cast<int>(n - 3 + 3));
  for (std::size_t i = 0; i + 3 < n; ++i)
    EXPECT_EQ(Bytes(TBufRecord(3 + i), TBufRecord(3 + i) + 19), ring.records[4 + i]) << i;
  EXPECT_EQ(Bytes(TBufRecord(1), TBufRecord(1) + 19), ring.records[4 + n - 3]);
  EXPECT_EQ(Bytes(TBufRecord(0), TBufRecord(0) + 19), end);
  EXPECT_EQ(TRecCode(TBufRecord(2)), 0);
  EXPECT_EQ(WM_SeatFirstRec.get(), 3);
  DataMemoryFree();
}

// With the overwrite stop a text journal of 100 usable slots, 81 of them in use, takes the
// power-up's 3 lines and a sale's 6: the ticket ends at 90 %, above 80 %, and the buzzer
// sounds for 500 ms; the next sale finds the reserve of 10 free records reached and is
// refused with error 25.
TEST_F(EJournalRun, ANearlyFullJournalWarnsAtTheTicketsEndAndStopsTheNextSale) {
  SetUp(101, 17, 0);
  SetFileOption(root_, OPT_RECEIPT_KEY_JOURNAL);
  PatchFile(DataFile(), BASE, {0, 0, 0, 0, 81, 0, 0, 0});
  Start();
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1, CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  std::map<std::string, std::string> board;
  EXPECT_TRUE(WaitFor(
      [&] {
        board = BoardState();
        return board["buzzer"] == "500";
      },
      90000))
      << board["buzzer"];
  EXPECT_EQ(LiveHead(), 90u);
  EXPECT_EQ(Keys({'2', '5', '0', DEPT_1}), ERR_JOURNAL_FULL);
  EXPECT_EQ(LiveHead(), 90u);
}

}  // namespace
