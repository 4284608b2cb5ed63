// The NN handheld frames in-process: the CRC against Python's, the gathering of frames byte
// by byte (pieces, junk, bad CRCs, oversized lengths), the events an order frame becomes,
// and order frames whose counts reach past their payload.
#include "app/handheld/nn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/files/plu.h"
#include "app/handheld/handheld.h"
#include "sim/lib/hex_text.h"
#include "sim/lib/nn_base.h"
#include "sim/lib/pty.h"
#include "tests/support/hh_queue.h"
#include "tests/support/sale.h"
#include "tests/support/sim_thread.h"

namespace {

using Event = QueuedEvent;
std::vector<Event> Queued() {
  return QueuedEvents();
}

// Feeds bytes to the gathering; the frame lengths it reported.
std::vector<u32> Gather(const NnBytes& bytes) {
  std::vector<u32> out;
  for (u8 b : bytes)
    if (const u32 n = NN_Gather(b); n != 0) out.push_back(n);
  return out;
}

// An order entry: type, number, new count, old count, flag, course.
NnBytes Entry(u8 type, u16 number, u8 now = 1, u8 old = 0, u8 flag = 0, u8 course = 0) {
  NnBytes e(14, 0);
  e[0] = type;
  e[1] = static_cast<u8>(number);
  e[2] = static_cast<u8>(number >> 8);
  e[3] = now;
  e[4] = old;
  e[11] = flag;
  e[12] = course;
  return e;
}
NnBytes OrderPayload(u16 table, u8 clerk, const std::vector<NnBytes>& entries,
                     const std::vector<std::string>& texts = {}) {
  NnBytes p(10, 0);
  p[0] = static_cast<u8>(table);
  p[1] = static_cast<u8>(table >> 8);
  p[2] = clerk;
  p[3] = static_cast<u8>(entries.size());
  p[8] = static_cast<u8>(texts.size());
  for (const NnBytes& e : entries) p.insert(p.end(), e.begin(), e.end());
  for (const std::string& t : texts) {
    NnBytes b(16, 0);
    std::copy(t.begin(), t.end(), b.begin());
    p.insert(p.end(), b.begin(), b.end());
  }
  return p;
}

class NnFrames : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    WithStaffFiles();
    HH_Read = HH_Write = 0;
    OM_RxCount = 0;
  }
  // Runs an order frame as received.
  std::vector<Event> Order(u16 code, const NnBytes& payload) {
    const NnBytes f = NnFrame(code, 1, 0, payload);
    EXPECT_EQ(Gather(f), std::vector<u32>{static_cast<u32>(f.size())});
    HH_Read = HH_Write = 0;
    NN_Order(code);
    return Queued();
  }
};

// The register's CRC and the simulator's against values Python computed: "123456789" gives
// 0x2189, the fixed status request 0x7B48.
TEST(NnCrc, MatchesTheOracle) {
  const std::string check = "123456789";
  const auto* data = reinterpret_cast<const u8*>(check.data());
  EXPECT_EQ(NN_Crc(data, 9), 0x2189);
  EXPECT_EQ(NnCrc(data, 9), 0x2189);
  const NnBytes status = NnFrame(NN_STATUS, 1, 0, {});
  EXPECT_EQ(NN_FrameCrc(status.data()), 0x7B48);
  EXPECT_EQ(status[40] | status[41] << 8, 0x7B48);
}

// A frame is gathered over any split, behind junk; a bad CRC drops it; a payload length past
// 2006 drops the header at once, and the frame behind it is still found.
TEST_F(NnFrames, GatheringFindsEveryGoodFrame) {
  const NnBytes f = NnFrame(NN_TABLES, 7, 2, {1, 2, 3});
  const u32 n = static_cast<u32>(f.size());
  for (std::size_t cut = 1; cut < f.size(); ++cut) {
    EXPECT_EQ(Gather(NnBytes(f.begin(), f.begin() + static_cast<long>(cut))), std::vector<u32>{});
    EXPECT_EQ(Gather(NnBytes(f.begin() + static_cast<long>(cut), f.end())), std::vector<u32>{n});
  }
  NnBytes junk = {0, 'x', 0xFF};
  junk.insert(junk.end(), f.begin(), f.end());
  EXPECT_EQ(Gather(junk), std::vector<u32>{n});

  NnBytes bad = f;
  bad[43] ^= 0x10;
  EXPECT_EQ(Gather(bad), std::vector<u32>{});
  EXPECT_EQ(Gather(f), std::vector<u32>{n});

  NnBytes big = NnFrame(NN_ORDER, 1, 0, {});
  big[30] = 0xD7;  // 2007
  big[31] = 0x07;
  big.insert(big.end(), f.begin(), f.end());
  EXPECT_EQ(Gather(big), std::vector<u32>{n});
  const NnBytes largest = NnFrame(NN_ORDER, 1, 0, NnBytes(NN_PAYLOAD_MAX, 0));
  EXPECT_EQ(Gather(largest), std::vector<u32>{NN_FRAME_MAX});
}

// Order frames and the events they queue.
TEST_F(NnFrames, OrdersBecomeEvents) {
  struct Case {
    const char* name;
    u16 code;
    NnBytes payload;
    std::vector<Event> events;
  };
  const std::vector<Case> cases = {
      {"items, one of two",
       NN_ORDER,
       OrderPayload(12, 2, {Entry(6, 1, 2), Entry(6, 2)}),
       {{12, 2}, {1, 12}, {9, 2000}, {7, 1}, {7, 2}, {2, 0}, {12, 0}}},
      {"a void and an item sent before (flag set, no old count)",
       NN_ORDER,
       OrderPayload(12, 2, {Entry(6, 1, 1, 3, 1), Entry(6, 2, 1, 0, 1)}),
       {{12, 2}, {1, 12}, {14, 3}, {9, 2000}, {7, 1}, {2, 0}, {12, 0}}},
      {"courses, covers, payment",
       NN_ORDER,
       OrderPayload(5, 3, {Entry(11, 1, 4), Entry(6, 1, 1, 0, 0, 2), Entry(8, 2)}),
       {{12, 3}, {1, 5}, {18, 4}, {19, 4}, {7, 1}, {3, 2}, {12, 0}}},
      {"a payment of no tender is tender 1; balance functions",
       NN_ORDER,
       OrderPayload(5, 3, {Entry(15, 0), Entry(15, 2), Entry(8, 999)}),
       {{12, 3}, {1, 5}, {6, 4}, {6, 5}, {3, 1}, {12, 0}}},
      {"direct sale",
       NN_DIRECT,
       OrderPayload(0, 1, {Entry(6, 2, 3)}),
       {{12, 1}, {1, 0}, {4, 0}, {9, 3000}, {7, 2}, {3, 1}, {12, 0}}},
      {"no entries", NN_ORDER, OrderPayload(12, 2, {}), {}},
      {"no such clerk", NN_ORDER, OrderPayload(12, 99, {Entry(6, 1)}), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Order(c.code, c.payload), c.events) << c.name;
}

// Entry and text counts up to 255 over a payload that holds fewer: only what lies inside
// the payload is taken; random payloads of every length queue nothing from outside them.
TEST_F(NnFrames, CountsPastThePayloadAreCut) {
  NnBytes p = OrderPayload(12, 2, {Entry(6, 1), Entry(12, 0)}, {});
  p[3] = 255;
  p[8] = 255;
  EXPECT_EQ(Order(NN_ORDER, p), (std::vector<Event>{{12, 2}, {1, 12}, {7, 1}, {2, 0}, {12, 0}}));

  std::mt19937 rng(87);
  for (int i = 0; i < 300; ++i) {
    NnBytes r(10 + rng() % 200, 0);
    for (u8& b : r) b = static_cast<u8>(rng());
    r[2] = 1;
    const std::vector<Event> events = Order(rng() % 2 ? NN_ORDER : NN_DIRECT, r);
    // Each entry gives at most a few events; the count is bounded by what the payload holds.
    EXPECT_LE(events.size(), 6 + (r.size() - 10) / 14 * 9);
  }
}

}  // namespace

namespace {

// The service download against the simulator's base station in a thread on the handheld
// port's pseudo-terminal (/dev/ttyS2, port 3): the list frames it acknowledged, by line
// "<frame counter> <hex>" of its list file.
class NnDownload : public NnFrames {
 protected:
  static constexpr int PORT = 3;
  void SetUp() override {
    NnFrames::SetUp();
    pty_ = OpenSimPty("/dev/ttyS2");
    ASSERT_GE(pty_.master, 0);
    ASSERT_EQ(HW_SerialPort(0, PORT - 1), 1);
    SetParam(P_HANDHELD_PORT, PORT);
    SetParam(P_HANDHELD_TYPE, 30);
    SetParam(P_COM_PORT + PORT, 3);
    NN_OEM_Id = NN_IDENTIFIED;
    NN_Version = 405;
    base_ = std::make_unique<NnBase>((root_.path() / "lists.txt").string());
    sim_ = std::make_unique<SimThread>(pty_.master, *base_);
  }
  void TearDown() override {
    sim_.reset();
    for (int line = 0; line < SERIAL_LINES; ++line) HW_SerialPort(1, line);
    ResetBuffers();
    CloseSimPty(pty_);
    NN_OEM_Id = 0;
    NN_Version = 0;
    NnFrames::TearDown();
  }
  void Control(const std::string& command) { ASSERT_EQ(sim_->Control(command), "ok"); }
  std::vector<std::string> Lists() {
    std::vector<std::string> out;
    std::istringstream in(ReadFileText(root_.path() / "lists.txt"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  SimPty pty_;
  std::unique_ptr<NnBase> base_;
  std::unique_ptr<SimThread> sim_;
};

// The base's "last" is the register's last answer: a status poll that follows it (the
// register polls on its own every 30 s) does not take its place, so a test that waited for
// the answer reads that answer and not the poll.
TEST(NnBaseSim, AStatusPollLeavesTheLastAnswer) {
  NnBase base;
  const NnBytes answer = NnFrame(0x0006, 1, 0, {0x2A});
  const NnBytes poll = NnFrame(0x0080, 1, 0, {});
  base.Receive(std::string(answer.begin(), answer.end()));
  base.Receive(std::string(poll.begin(), poll.end()));
  std::string send;
  EXPECT_EQ(base.Control("last", send), "code=0006 b36=0 number=1 payload=2A");
}

std::string Hex(const std::string& text, std::size_t size) {
  std::string padded = text;
  padded.resize(size, '\0');
  return HexText(reinterpret_cast<const std::uint8_t*>(padded.data()), padded.size());
}

// The whole download of a programmed register: the lists in 0x81 frames numbered on from
// the database reset (frame 1), the first record of each list byte for byte.
TEST_F(NnDownload, TheListsGoOutRecordByRecord) {
  WM_DeptNo.set(1);
  ASSERT_NE(ReadDept(), 0);
  WM_DeptName.fill(0);
  std::memcpy(WM_DeptName.ptr(), "SOUPS", 5);
  ASSERT_NE(WriteDept(), 0);
  WM_PluNo.set(1);
  ASSERT_NE(ReadPlu(), 0);
  WM_PluName.fill(0);
  std::memcpy(WM_PluName.ptr(), "TEA", 3);
  WM_PluPrice.set(0, 0x12345);  // only the low 16 bits go out
  WM_PluDept.set(2);
  ASSERT_NE(WritePlu(), 0);
  WM_PluNo.set(2);
  ASSERT_NE(ReadPlu(), 0);
  WM_PluName.fill(0);
  std::memcpy(WM_PluName.ptr(), "SOUP", 4);
  WM_PluDept.set(1);
  ASSERT_NE(WritePlu(), 0);
  NN_Init(9000);
  const std::vector<std::string> lists = Lists();
  ASSERT_FALSE(lists.empty());
  EXPECT_EQ(lists.front().substr(0, 2 + 46), "2 010001" + Hex("SOUPS", 20)) << lists.front();
  // The PLUs department by department (PLU 2 of department 1 first); the free records of
  // no department are not sent. Price 1 is repeated in the slots past the price count.
  const std::string soup = " 020000" + Hex("SOUP", 20) + "0100";
  std::string plus;  // the frame of the PLUs: behind its counter and a blank
  for (const std::string& l : lists)
    if (plus.empty() && l.find(soup) != std::string::npos) plus = l.substr(l.find(soup) + 1);
  ASSERT_FALSE(plus.empty());
  EXPECT_EQ(plus.substr(6 + 40 + 4 + 48, 6 + 40 + 4 + 8),
            "010000" + Hex("TEA", 20) + "0200" + "45230000")
      << plus;
  EXPECT_EQ(plus.size(), 2 * 49 * 2u) << plus;
  std::string all;
  for (const std::string& l : lists) all += l + "\n";
  // Covers: 17 records "COVER#n", byte 23 = 1.
  EXPECT_NE(all.find("010009" + Hex("COVER#17", 20) + "01" + "000000"), std::string::npos);
  EXPECT_NE(all.find("010007000000"), std::string::npos);  // the flag record
}

// "nak 3": a frame refused three times is sent a fourth time and the download goes on;
// "nak 4" ends it after the database reset.
TEST_F(NnDownload, RefusedFramesAreRepeatedThreeTimes) {
  const auto naks = [&] {
    int n = 0;
    sim_->Locked([&](SerialDeviceModel& base) {
      for (const std::string& line : base.transcript)
        n += line.find(" code 0015 ") != std::string::npos;
      base.transcript.clear();
    });
    return n;
  };
  NN_Init(9000);
  const std::vector<std::string> whole = Lists();
  EXPECT_GE(whole.size(), 7u);  // at least one frame a list but the empty condiments
  EXPECT_EQ(naks(), 0);
  for (int refused : {3, 4}) {
    SCOPED_TRACE(refused);
    std::filesystem::remove(root_.path() / "lists.txt");
    Control("nak " + std::to_string(refused));
    NN_Init(9000);
    EXPECT_EQ(naks(), refused);
    EXPECT_EQ(Lists(), refused == 3 ? whole : std::vector<std::string>{});
  }
}

}  // namespace
