// The electronic journal in the running register: a ring placed behind the factory files by
// settings written into jpos.jap before the start, sales keyed on the PC link's remote
// keyboard (sim/pcpeer) and paid with tender 1, the ring read from jpos.d00 after the
// program ended (and live over the PC link while it runs): the text journal keeps the
// ticket's printed lines with the end mark on its last, the binary journal each sale and
// each start as tickets of transaction records; with the overwrite stop a nearly full
// journal sounds the buzzer at the end of a ticket and refuses sale keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"

namespace {

using Bytes = std::vector<u8>;
using Lines = std::vector<std::string>;

constexpr unsigned DEPT_1 = 5001, DEPT_2 = 5002, CASH = 701;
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
  // it is saved; no clerk or salesperson file; the receipt on the board's printer.
  void SetUp(u32 slots, u16 size, u8 options) {
    slots_ = slots;
    size_ = size;
    r_ = std::make_unique<PcRegister>(root_);
    r_->PatchAm(AM_ClerkCount.offset, {0, 0});
    r_->PatchAm(AM_SalPerCount.offset, {0, 0});
    r_->SetParam(P_RECEIPT_TYPE, 1);
    r_->SetParam(P_RECEIPT_PORT, 0);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    r_->PatchAm(AM_EJournalBase.offset, LE(BASE, 4));
    r_->PatchAm(AM_EJournalSlots.offset, LE(slots, 4));
    r_->PatchAm(AM_EJournalRecSize.offset, LE(size, 2));
    r_->PatchAm(AM_EJournalOptions.offset, {options});
    r_->PatchAm(AM_DataMemSize.offset, LE(BASE + 8 + slots * size, 4));
  }
  static Bytes LE(u32 v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
    return b;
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
  ASSERT_TRUE(WaitFor([&] { return LiveHead() == 89; }, 20000)) << LiveHead();
  ASSERT_EQ(Keys({'2', '5', '0', DEPT_1}), 0) << r_->Log();
  EXPECT_EQ(LiveHead(), 90u);
  EXPECT_EQ(Keys({'1', '0', '0', DEPT_2}), ERR_JOURNAL_FULL);
  EXPECT_EQ(LiveHead(), 90u);
}

}  // namespace
