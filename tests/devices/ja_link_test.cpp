// The ordering-app link on factory memories: the pairing table and its file, the log-on
// answers (pairing through the open dialog, a full table, addresses that must never pair),
// the data blocks of the download (bounded by the block and the answer frame, refused to an
// unpaired device), and the balance records of the devices. The answer record is read from
// the transmit slot, which keeps it while no network is set up.
#include "app/devices/ja_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/comm/network.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "app/engine/depart.h"
#include "app/engine/recfile.h"
#include "app/guest/guest.h"
#include "app/reports/ejournal.h"
#include "tests/support/fixtures.h"

namespace {

using Bytes = std::vector<u8>;
constexpr u8 DEVICE = 24;  // the source number the devices send with
constexpr int ECHO = 8, ANSWER_MAX = 539;

class OrderingApp : public FactoryMemories {
 protected:
  void SetUp() override {
    FactoryMemories::SetUp();
    JA_Check(1, 0);
  }
  void TearDown() override {
    JA_InitFlag = 0;
    FactoryMemories::TearDown();
  }
  static Bytes Mac(u8 last) { return {0x02, 0xAA, 0xBB, 0xCC, 0xDD, last}; }
  // An 'A' request frame from the device with `data`.
  static Bytes Request(const Bytes& data) {
    Bytes f = {1, DEVICE, 7, 'A', 0};
    f.insert(f.end(), data.begin(), data.end());
    return f;
  }
  static Bytes Logon(const Bytes& mac, const std::string& name) {
    Bytes d = {0, 1};
    d.insert(d.end(), mac.begin(), mac.end());
    d.insert(d.end(), name.begin(), name.end());
    return Request(d);
  }
  static Bytes Block(u16 block, u32 index, u16 length) {
    return Request({static_cast<u8>(block >> 8), static_cast<u8>(block),
                    static_cast<u8>(index >> 24), static_cast<u8>(index >> 16),
                    static_cast<u8>(index >> 8), static_cast<u8>(index),
                    static_cast<u8>(length >> 8), static_cast<u8>(length)});
  }
  // The answer record JA_Sent put into the transmit slot (empty when it sent none).
  static Bytes Sent(const Bytes& frame, int kind) {
    WM_NetTxHeader.fill(0);
    WM_NetTxLength.set(0xFFFF);
    std::memcpy(WM_NetRxFrame.ptr(), frame.data(), frame.size());
    WM_NetRxHeader.set(static_cast<u16>(frame.size()));
    JA_Sent(WM_NetRxFrame.ptr(), static_cast<int>(frame.size()), kind);
    if (WM_NetTxHeader[1] != 'a') return {};
    return {WM_NetTxData.ptr(), WM_NetTxData.ptr() + WM_NetTxLength.get()};
  }
  // The log-on answer's status and slot.
  static std::pair<u8, u8> LogonAnswer(const Bytes& mac, const std::string& name) {
    const Bytes a = Sent(Logon(mac, name), 2);
    if (a.size() != ECHO + 5u) return {0xFF, 0xFF};
    return {a[ECHO], a[ECHO + 1]};
  }
  static std::string Name(int slot) {
    const char* n = reinterpret_cast<const char*>(JA_Name + (slot - 1) * JA_NAME_SIZE);
    return std::string(n, strnlen(n, JA_NAME_SIZE));
  }
  static Bytes SlotMac(int slot) {
    return {JA_MacAddress + (slot - 1) * JA_MAC_SIZE, JA_MacAddress + slot * JA_MAC_SIZE};
  }
};

TEST_F(OrderingApp, ThePairingTableIsLoadedFromItsFileOrStartsEmpty) {
  EXPECT_EQ(Bytes(JA_MacAddress, JA_MacAddress + 48), Bytes(48, 0));
  std::memcpy(JA_MacAddress + 2 * JA_MAC_SIZE, Mac(3).data(), JA_MAC_SIZE);
  std::memcpy(JA_Name + 2 * JA_NAME_SIZE, "Tablet", 6);
  ASSERT_EQ(HW_JA_File(1), 1);
  std::memset(JA_MacAddress, 0x55, sizeof JA_MacAddress);
  JA_InitFlag = 4;
  JA_Check(1, 0);
  EXPECT_EQ(JA_InitFlag, 0);
  EXPECT_EQ(SlotMac(3), Mac(3));
  EXPECT_EQ(Name(3), "Tablet");
  EXPECT_EQ(SlotMac(1), Bytes(6, 0));
  const Bytes file = ReadFileBytes(root_.sd() / "jpos.mac");
  ASSERT_EQ(file.size(), 248u);
  EXPECT_EQ(Bytes(file.begin() + 12, file.begin() + 18), Mac(3));
  EXPECT_EQ(file[48 + 50], 'T');
}

// A device pairs only into the slot of the open dialog; once paired it logs on with its
// slot and a new name; an all-zero address never pairs; with every slot taken another
// device gets ':'.
TEST_F(OrderingApp, ALogOnAnswersTheSlotOfAPairedDeviceOnly) {
  EXPECT_EQ(LogonAnswer(Mac(1), "Phone"), std::make_pair(JA_NOT_PAIRED, u8{0}));
  EXPECT_EQ(SlotMac(1), Bytes(6, 0));
  JA_InitFlag = 3;
  EXPECT_EQ(LogonAnswer(Bytes(6, 0), "Nobody"), std::make_pair(JA_NOT_PAIRED, u8{0}));
  EXPECT_EQ(JA_InitFlag, 3) << "the dialog still waits";
  EXPECT_EQ(LogonAnswer(Mac(1), "Phone"), std::make_pair(u8{0}, u8{3}));
  EXPECT_EQ(JA_InitFlag, 0);
  EXPECT_EQ(SlotMac(3), Mac(1));
  EXPECT_EQ(Name(3), "Phone");
  const Bytes a = Sent(Logon(Mac(1), "Phone of the bar, 2nd floor"), 2);
  ASSERT_EQ(a.size(), ECHO + 5u);
  const Bytes logon = Logon(Mac(1), "");
  EXPECT_EQ(Bytes(a.begin(), a.begin() + ECHO), Bytes(logon.begin() + 5, logon.end()));
  EXPECT_EQ(Bytes(a.begin() + ECHO, a.end()), (Bytes{0, 3, 3, 0, 0}));
  EXPECT_EQ(Name(3), std::string("Phone of the bar, 2nd floor").substr(0, 25));
  EXPECT_EQ(LogonAnswer(Mac(1), ""), std::make_pair(u8{0}, u8{3}));
  EXPECT_EQ(Name(3), "") << "a log-on without a name clears it";
  for (int s = 1; s <= JA_DEVICES; ++s) {
    if (s == 3) continue;
    JA_InitFlag = static_cast<u8>(s);
    ASSERT_EQ(LogonAnswer(Mac(static_cast<u8>(10 + s)), "Tab"),
              std::make_pair(u8{0}, static_cast<u8>(s)));
  }
  EXPECT_EQ(LogonAnswer(Mac(99), "Ninth"), std::make_pair(JA_NOT_PAIRED, u8{0}));
  // The journal indicator: 1 for a text journal, 2 for a binary one.
  AM_EJournalSlots.set(100);
  EXPECT_EQ(Sent(Logon(Mac(1), ""), 2).at(ECHO + 3), 1);
  AM_EJournalOptions.set(static_cast<u8>(AM_EJournalOptions.get() | 1));
  EXPECT_EQ(Sent(Logon(Mac(1), ""), 2).at(ECHO + 3), 2);
}

// Chunks of the download for a register of the network: the bytes of the block from index x
// length, cut at the block's end and at the answer frame; a start beyond the block, also one
// that passes 32 bits, and an unknown block answer only the echo.
TEST_F(OrderingApp, ADataBlockIsCutAtItsEndAndAtTheAnswerFrame) {
  const u32 used = AM_DataMemSize.get();
  ASSERT_GT(used, 2000u);
  for (u32 k = 0; k < used; ++k) MemPtr[k] = static_cast<u8>(k * 7 + 1);
  struct Case {
    const char* what;
    u16 block;
    u32 index;
    u16 length;
    const u8* source;
    u32 start, count;
  } cases[] = {
      {"AM chunk 2", JA_BLOCK_AM, 2, 100, AM, 200, 100},
      {"AM's last chunk", JA_BLOCK_AM, 51, 100, AM, 5100, 11},
      {"beyond AM", JA_BLOCK_AM, 52, 100, AM, 0, 0},
      {"TM chunk", JA_BLOCK_TM, 3, 500, TM, 1500, 500},
      {"data memory's last bytes", JA_BLOCK_DATA, (used - 5) / 11, 11, MemPtr, (used - 5) / 11 * 11,
       std::min<u32>(11, used - (used - 5) / 11 * 11)},
      {"a start that passes 32 bits", JA_BLOCK_AM, 0x01000000, 0x0100, AM, 0, 0},
      {"a length of 65535", JA_BLOCK_TM, 0, 65535, TM, 0, ANSWER_MAX - ECHO},
      {"an unknown block", 7, 0, 10, AM, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes request = Block(c.block, c.index, c.length);
    const Bytes a = Sent(request, 1);
    ASSERT_EQ(a.size(), ECHO + c.count);
    EXPECT_EQ(Bytes(a.begin(), a.begin() + ECHO), Bytes(request.begin() + 5, request.end()));
    EXPECT_EQ(Bytes(a.begin() + ECHO, a.end()),
              Bytes(c.source + c.start, c.source + c.start + c.count));
  }
}

// A device that is not paired (on a register that does not screen its frames) gets no data
// block, and a frame too short for a request gets nothing.
TEST_F(OrderingApp, AnUnpairedDeviceGetsNoDataAndAShortRequestNothing) {
  EXPECT_EQ(Sent(Block(JA_BLOCK_DATA, 0, 100), 2), Bytes());
  EXPECT_EQ(Sent(Block(JA_BLOCK_AM, 0, 100), 2), Bytes());
  EXPECT_EQ(Sent(Request({0, 1, 2, 3, 4, 5, 6}), 2), Bytes());
  EXPECT_EQ(Sent(Request({}), 1), Bytes());
}

// Balance records of devices on register 1 of a network with guest-check records: kept in
// JA_rec and taken; longer than 36 bytes, on another register or without the option: not.
TEST_F(OrderingApp, ABalanceRecordIsTakenOnRegister1Only) {
  auto frame = [](int n) {
    Bytes f = {1, DEVICE, 9, NET_FRAME_DATA, 'B', 249, 0, 12, 'O'};
    f.resize(static_cast<std::size_t>(NET_HEADER + n), 0);
    std::memcpy(WM_NetRxFrame.ptr(), f.data(), f.size());
    WM_NetRxHeader.set(static_cast<u16>(f.size()));
  };
  SetParam(P_REGISTER, 1);
  SetParam(P_REGISTER_COUNT, 2);
  SetOption(OPT_CHECK_LIST_ENTRY, true);
  frame(36);
  EXPECT_EQ(JA_Check(10, DEVICE), 1);
  EXPECT_EQ(Bytes(JA_rec, JA_rec + 5), (Bytes{'B', 249, 0, 12, 'O'}));
  std::memset(JA_rec, 0, sizeof JA_rec);
  frame(37);
  EXPECT_EQ(JA_Check(10, DEVICE), 0);
  EXPECT_EQ(JA_rec[0], 0);
  frame(10);
  SetParam(P_REGISTER, 2);
  EXPECT_EQ(JA_Check(10, DEVICE), 0);
  SetParam(P_REGISTER, 1);
  SetOption(OPT_CHECK_LIST_ENTRY, false);
  EXPECT_EQ(JA_Check(10, DEVICE), 0);
}

// Totals records of devices: a department posting changes department 1's record only, under
// the device's clerk, and leaves the sale's clerk, work registers and posting mode as they
// were; an unknown file code and a short record post nothing; file code 255 adds to the
// grand totals its flag bits choose.
TEST_F(OrderingApp, ATotalsRecordPostsToItsRecordAndLeavesTheSaleAsItWas) {
  auto record = [](u16 file, u16 n, u8 kind, u8 flags, std::vector<u32> values) {
    Bytes r = {static_cast<u8>(file >> 8),
               static_cast<u8>(file),
               0,
               static_cast<u8>(n),
               0,
               2,
               0,
               0,
               0,
               0,
               0,
               0,
               kind,
               flags,
               2};
    for (u32 v : values)
      for (int s = 24; s >= 0; s -= 8) r.push_back(static_cast<u8>(v >> s));
    return r;
  };
  WM_ClerkNo.set(7);
  WM_BalUpdate.set(0);
  Bcd kept;
  DWordBcd(kept, 4321);
  StoreBcd(WM_ItemAmount, kept);
  const u32 used = AM_DataMemSize.get();
  const Bytes before(MemPtr, MemPtr + used);
  // Counter 1, quantity 1,00, amount 500.
  const Bytes dept = record(5000, 1, 0, 0x07, {1, 100, 500});
  EXPECT_EQ(JA_ProcessTotal(dept.data(), static_cast<int>(dept.size())), 1);
  EXPECT_EQ(WM_ClerkNo.get(), 7);
  EXPECT_EQ(WM_BalUpdate.get(), 0);
  EXPECT_EQ(BcdCompare(LoadBcd(WM_ItemAmount), kept), 0);
  WM_DeptNo.set(1);
  ASSERT_NE(GetRecordOffset(DeptFile), 0);
  const u32 first = DataOffset, last = first + RecordStride(DeptFile);
  int changed = 0;
  for (u32 k = 0; k < used; ++k) {
    if (MemPtr[k] == before[k]) continue;
    ++changed;
    EXPECT_TRUE(k >= first && k < last) << "byte " << k << " outside department 1";
  }
  EXPECT_GT(changed, 0);
  const Bytes posted(MemPtr, MemPtr + used);
  for (const Bytes& refused : {record(7, 1, 0, 1, {1}), Bytes(dept.begin(), dept.begin() + 14)})
    EXPECT_EQ(JA_ProcessTotal(refused.data(), static_cast<int>(refused.size())), 0);
  EXPECT_EQ(Bytes(MemPtr, MemPtr + used), posted);

  AM_NumFormat.set(static_cast<u8>(AM_NumFormat.get() | NUMFORMAT_GRAND_TOTALS));
  const u32 at = 4 * AM_CounterCount.get();
  const Bytes grand = record(255, 0, 0, 0x05, {500, 0x80000000u | 300});
  EXPECT_EQ(JA_ProcessTotal(grand.data(), static_cast<int>(grand.size())), 1);
  Bcd a, c;
  DWordBcd(a, 500);
  DWordBcd(c, 300);
  c.b[0] |= BCD_SIGN;
  EXPECT_EQ(BcdCompare(LoadBcd(MemPtr + at), a), 0);
  EXPECT_EQ(BcdCheckZero(LoadBcd(MemPtr + at + 9)), 0);
  EXPECT_EQ(BcdCompare(LoadBcd(MemPtr + at + 18), c), 0);
}

// The salesperson a totals record books to: its own; with option 515 and a default
// salesperson (P174) that one; salesperson 1 for a number above the count. Department 1 keeps
// its first period by salesperson alone here, for one salesperson; the sale's own
// salesperson is put back.
TEST_F(OrderingApp, ATotalsRecordBooksToItsSalespersonOrTheDefaultOne) {
  u8* layout = AM + (RecordLayout(DeptFile) - AM);
  ASSERT_NE(layout[0], 0) << "period 1 kept whole";
  constexpr int BY_SALESPERSON = 2 * 2;
  layout[BY_SALESPERSON] = layout[0];
  layout[BY_SALESPERSON + 1] = layout[1];
  layout[0] = layout[1] = 0;
  AM_SalPerCount.set(1);
  WM_DeptNo.set(1);
  ASSERT_NE(GetRecordOffset(DeptFile), 0);
  const u32 block = DataOffset + RecordTotalsOffset(DeptFile);
  constexpr u8 BLOCK_ACTIVE = 0x10;
  const struct {
    const char* what;
    u16 salesperson;
    bool option;
    u8 fallback;
    bool booked;
  } cases[] = {
      {"its own", 1, false, 0, true},
      {"none", 0, false, 1, false},
      {"above the count: salesperson 1", 5, false, 0, true},
      {"option 515: the default one", 0, true, 1, true},
      {"option 515 without a default: its own", 0, true, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemPtr[block] = 0;
    SetOption(OPT_APP_DEFAULT_SALESPERSON, c.option);
    SetParam(P_DEFAULT_SALPER, c.fallback);
    WM_SalPerNo.set(3);
    // Department 1, salesperson as the case says, counter 1 and amount 500.
    Bytes r = {0x13, 0x88, 0, 1, 0, 2};
    r.push_back(static_cast<u8>(c.salesperson >> 8));
    r.push_back(static_cast<u8>(c.salesperson));
    for (u8 b : {0, 0, 0, 0, 0, 0x05, 0, 0, 0, 0, 1, 0, 0, 0x01, 0xF4}) r.push_back(b);
    EXPECT_EQ(JA_ProcessTotal(r.data(), static_cast<int>(r.size())), 1);
    EXPECT_EQ((MemPtr[block] & BLOCK_ACTIVE) != 0, c.booked);
    EXPECT_EQ(WM_SalPerNo.get(), 3);
  }
}

// The journal shared with the devices: a frame of 5 records is refused (2); a frame of type
// 251 keeps its sender as the holder, so that another sender is busy (1) until the holder's
// frame of type 250 frees the lock; the records are stored.
TEST_F(OrderingApp, TheSharedJournalIsLockedByTheSenderOfAnOpenFrame) {
  auto frame = [](u8 source, u8 type, int records) {
    Bytes f = {1, source, 3, type, 199};
    for (int k = 0; k < records; ++k) {
      std::string line = "DEV " + std::to_string(source) + " " + std::to_string(k);
      line.resize(17, ' ');
      f.insert(f.end(), line.begin(), line.end());
    }
    std::memcpy(WM_NetRxFrame.ptr(), f.data(), f.size());
    WM_NetRxHeader.set(static_cast<u16>(f.size()));
  };
  EXPECT_EQ((frame(23, 251, 1), JA_CheckEJournal(0)), 2) << "no journal here";
  const u32 used = AM_DataMemSize.get();
  AM_EJournalBase.set(used);
  AM_DataMemSize.set(used + 8 + 20 * 17);
  AM_EJournalSlots.set(20);
  AM_EJournalRecSize.set(17);
  SetParam(P_REGISTER, 1);
  EXPECT_EQ((frame(23, 251, 5), JA_CheckEJournal(0)), 2);
  EXPECT_EQ((frame(23, 251, 4), JA_CheckEJournal(0)), 0);
  JA_CheckEJournal(1);
  EXPECT_EQ((frame(22, 251, 1), JA_CheckEJournal(0)), 1);
  EXPECT_EQ((frame(23, 251, 1), JA_CheckEJournal(0)), 0) << "the holder goes on";
  frame(23, 250, 1);
  JA_CheckEJournal(1);
  EXPECT_EQ((frame(22, 251, 1), JA_CheckEJournal(0)), 0);
  u8 rec[17];
  ASSERT_EQ(ReadEJournal(0, rec), 1);
  EXPECT_EQ(std::string(rec, rec + 8), "DEV 23 0");
  ASSERT_EQ(ReadEJournal(4, rec), 1);
  EXPECT_EQ(std::string(rec, rec + 8), "DEV 23 0");
  JA_CheckEJournal(3);
}

// Device numbers: bit 31 is the sign, bits 0-30 the magnitude.
TEST(OrderingAppNumbers, ADeviceNumberHasItsSignInBit31) {
  const struct {
    Bytes raw;
    u32 magnitude;
    bool negative;
  } cases[] = {{{0, 0, 1, 244}, 500, false},
               {{0x80, 0, 1, 244}, 500, true},
               {{0x80, 0, 0, 0}, 0, false},
               {{0x7F, 0xFF, 0xFF, 0xFF}, 0x7FFFFFFF, false}};
  for (const auto& c : cases) {
    const Bcd b = JA_ReadDWordBcd(c.raw.data());
    EXPECT_EQ(BcdDWord(b), c.magnitude);
    EXPECT_EQ((b.b[0] & BCD_SIGN) != 0, c.negative);
    EXPECT_EQ(b.b[0] & BCD_DECIMALS, 0);
  }
}

}  // namespace
