// The device layer's buffers and small services: the key queue, key records per key
// screen, the network rings and their print coding, the mode lock, programming-key classes
// and the calendar records.
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "app/output/screen.h"
#include "tests/support/fixtures.h"

namespace {

class Devices : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    KeyRead = KeyWrite = 0;
    ResetBuffers();
  }
  void TearDown() override {
    ResetBuffers();
    ClockReal();
    FactoryMemories::TearDown();
  }
};

std::vector<u8> DrainPrintRing() {
  std::vector<u8> out;
  for (u16 b = ReadNetPBuffer(); b != NO_DATA; b = ReadNetPBuffer())
    out.push_back(static_cast<u8>(b));
  return out;
}

TEST_F(Devices, AFullKeyQueueKeepsItsKeysAndDropsTheNewOne) {
  for (u16 k = 1; k <= 99; ++k) EXPECT_EQ(StoreKey(k), 1) << k;
  EXPECT_EQ(StoreKey(100), 0);
  EXPECT_EQ(StoreKey(101), 0);
  EXPECT_EQ(KbHit(), 1);
  for (u16 k = 1; k <= 50; ++k) EXPECT_EQ(Getch(), k);
  // Room again after reading; the order holds across the ring's end.
  for (u16 k = 200; k < 250; ++k) EXPECT_EQ(StoreKey(k), 1) << k;
  for (u16 k = 51; k <= 99; ++k) EXPECT_EQ(Getch(), k);
  for (u16 k = 200; k < 250; ++k) EXPECT_EQ(Getch(), k);
  EXPECT_EQ(KbHit(), 0);
}

TEST_F(Devices, KeyNumbersStayInsideTheirKeyScreen) {
  struct Case {
    int screen, key;
    long record;  // record index of the screen's store, -1 for none
  } cases[] = {
      {0, 1, 0},     {0, 101, 100}, {0, 168, 167}, {0, 169, -1}, {0, 0, -1},
      {1, 1, 0},     {1, 101, 100}, {1, 102, -1},  {1, 170, -1}, {3, 7, 2 * 101 + 6},
      {7, 101, 706}, {8, 1, -1},    {-1, 1, -1},
  };
  for (const Case& c : cases) {
    const u8* p = KeyRecordPtr(c.screen, c.key);
    SCOPED_TRACE("screen " + std::to_string(c.screen) + " key " + std::to_string(c.key));
    if (c.record < 0) {
      EXPECT_EQ(p, nullptr);
    } else {
      const u8* base = c.screen == 0 ? Key : KeyPtr;
      EXPECT_EQ(p, base + KEY_RECORD_SIZE * c.record);
    }
  }
  // The last record of the last screen ends the key store.
  EXPECT_EQ(KeyRecordPtr(7, 101) + KEY_RECORD_SIZE, KeyPtr + KEY_STORE_SIZE);
}

TEST_F(Devices, PrintBytesForAnotherRegisterAreCoded) {
  auto blanks = [](int n) { return std::vector<u8>(static_cast<std::size_t>(n), 0x20); };
  auto cat = [](std::vector<u8> a, const std::vector<u8>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::vector<u8> bytes, ring;
  } cases[] = {
      {"plain text", {'a', 'b', 10}, {'a', 'b', 10}},
      {"300 blanks", cat(blanks(300), {'A'}), {0x20, 255, 0x20, 45, 'A'}},
      {"255 blanks", cat(blanks(255), {'A'}), {0x20, 255, 'A'}},
      {"256 blanks", cat(blanks(256), {'A'}), {0x20, 255, 0x20, 1, 'A'}},
      {"blanks held until the next byte", blanks(3), {}},
      {"high bytes", {0xFF, 0xFA, 0xF9}, {0xFF, 0xFF, 0xFA, 0xFA, 0xF9}},
      {"a blank before a high byte", {0x20, 0xFF}, {0x20, 1, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetBuffers();
    WM_NetPrintJob.set(1);
    for (u8 b : c.bytes) SendPrinter(13, b);
    EXPECT_EQ(DrainPrintRing(), c.ring);
  }
  // Without an open network print job the bytes go nowhere.
  ResetBuffers();
  WM_NetPrintJob.set(0);
  SendPrinter(13, 'x');
  EXPECT_EQ(ReadNetPBuffer(), NO_DATA);
}

TEST_F(Devices, AFullNetworkRingFailsAfterABoundedWait) {
  ClockManual(1700000000, 1);
  for (u32 i = 0; i < NET_DATA_RING_SIZE - 1; ++i)
    ASSERT_EQ(WriteNetDBuffer(static_cast<u8>(i)), 1);
  // Nothing drains the ring: the writer waits NET_RING_WAIT_MS, then drops with error 43.
  std::uint64_t start = ClockTickMs();
  EXPECT_EQ(WriteNetDBuffer(0xEE), 0);
  EXPECT_GT(ClockTickMs() - start, NET_RING_WAIT_MS);
  EXPECT_EQ(ErrorNumber.get(), 43);
  // Later bytes are dropped at once while the ring stays full.
  start = ClockTickMs();
  EXPECT_EQ(WriteNetDBuffer(0xEF), 0);
  EXPECT_LT(ClockTickMs() - start, 10u);
  // Once the network has taken a byte the ring works again, in order.
  EXPECT_EQ(ReadNetDBuffer(), 0);
  EXPECT_EQ(WriteNetDBuffer(0x55), 1);
  for (u32 i = 1; i < NET_DATA_RING_SIZE - 1; ++i) ASSERT_EQ(ReadNetDBuffer(), i & 0xFF);
  EXPECT_EQ(ReadNetDBuffer(), 0x55);
  EXPECT_EQ(ReadNetDBuffer(), NO_DATA);
}

TEST_F(Devices, TheModeLockAndProgrammingKeys) {
  for (u8 lock : {LOCK_L, LOCK_R, LOCK_X, LOCK_Z}) {
    CurrentLock = lock;
    SetOption(185, false);
    EXPECT_EQ(ReadCentralLock(), lock);
    SetOption(185, true);
    u8 swapped = lock == LOCK_R ? LOCK_X : lock == LOCK_X ? LOCK_R : lock;
    EXPECT_EQ(ReadCentralLock(), swapped);
  }
  struct Case {
    u16 code;
    u8 attribute;
    int cls;
  } cases[] = {{10, 0, 2}, {5, 8, 1}, {5, 19, 1}, {5, '0', 2}, {5, '9', 2},
               {5, 29, 2}, {5, 3, 0}, {5, 30, 0}, {5, 'A', 0}, {5, 1, 2}};
  for (const Case& c : cases) {
    AM_KeyCodes.set(12, c.code);
    AM_KeyAttrs.set(12, c.attribute);
    EXPECT_EQ(CheckProgKey(12), c.cls) << "code " << c.code << " attribute " << int(c.attribute);
  }
  EXPECT_EQ(CheckProgKey(129), 2);
}

TEST_F(Devices, TheCalendarRecordCarriesTheWeekday) {
  UtcTimeZone utc;
  struct Case {
    std::time_t when;
    u8 record[8];
  } cases[] = {
      {946684800, {0, 0, 0, 1, 1, 0xD0, 0x07, 5}},        // 2000-01-01, Saturday
      {1709208000, {0, 0, 12, 29, 2, 0xE8, 0x07, 3}},     // 2024-02-29, Thursday
      {1709294399, {59, 59, 11, 1, 3, 0xE8, 0x07, 4}},    // 2024-03-01, Friday
      {4102444799, {59, 59, 23, 31, 12, 0x33, 0x08, 3}},  // 2099-12-31, Thursday
  };
  for (const Case& c : cases) {
    ClockManual(c.when, 0);
    u8 got[8] = {};
    ReadTimeDate(got);
    EXPECT_EQ(std::vector<u8>(got, got + 8), std::vector<u8>(c.record, c.record + 8)) << c.when;
  }
  // Setting the clock moves the register's calendar only.
  const u8 set[8] = {56, 34, 12, 4, 7, 0xEF, 0x07, 0};  // 2031-07-04 12:34:56
  EXPECT_EQ(WriteTimeDate(set), 1);
  u8 got[8] = {};
  ReadTimeDate(got);
  EXPECT_EQ(std::vector<u8>(got, got + 7), std::vector<u8>(set, set + 7));
  EXPECT_EQ(got[7], 4);                               // a Friday
  const u8 bad[8] = {0, 0, 25, 4, 7, 0xEF, 0x07, 0};  // hour 25
  EXPECT_EQ(WriteTimeDate(bad), 0);
  ReadTimeDate(got);
  EXPECT_EQ(got[2], 12) << "the clock stays";
}

}  // namespace
