// The register network's link and data records on a serial line held by the test (and the
// manual clock): time-outs, tries, repeats, the data ring, the frames the receiver refuses,
// and the PC-link records passed on to another register.
#include "app/comm/network.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/comm/comm.h"
#include "app/comm/computer.h"
#include "app/comm/netstate.h"
#include "app/core/am.h"
#include "app/core/clock.h"
#include "app/core/datamem.h"
#include "app/core/jh_pos.h"
#include "app/core/jlib.h"
#include "app/core/lx_pkt.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/trec.h"
#include "app/core/wm.h"
#include "app/core/wm_guest.h"
#include "app/core/wm_net.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/files/clerkint.h"
#include "app/guest/bbuffer.h"
#include "app/guest/btotal.h"
#include "app/reports/sreport.h"
#include "app/reports/totals.h"
#include "common/clock.h"
#include "common/dle_frame.h"
#include "common/file_steps.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/net_line.h"
#include "tests/support/pclink_line.h"

namespace {

class Network : public NetLineTest {};

TEST_F(Network, TimeOutsOfAnAttempt) {
  const struct {
    const char* what;
    int baud, length, own;
    bool first;
    u16 ms;
  } cases[] = {
      // 1041 us x (100 + 50) / 1000 + 250
      {"9600 baud, 100 bytes, first attempt", 3, 100, 1, true, 406},
      {"9600 baud, a repeat of register 1: 311 characters", 3, 100, 1, false, 573},
      {"a repeat of register 4 waits longer: 326 characters", 3, 100, 4, false, 589},
      {"index 6 doubles the repeat: 2 x 316 characters", 6, 0, 2, false, 371},
      {"UDP (index 7), register 3: 2 x 321 characters", 7, 0, 3, false, 332},
      {"the whole frame at 1200 baud", 0, 539, 1, true, 5158},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetParam(P_REGISTER, static_cast<u8>(c.own));
    EXPECT_EQ(NetAttemptTimeout(c.baud, c.length, c.first), c.ms);
  }
  SetParam(P_NET_PORT, 255);
  EXPECT_EQ(NetBaudIndex(), 7);
  SetParam(P_NET_PORT, 3);
  SetParam(P_COM_PORT + 3, 13);
  EXPECT_EQ(NetBaudIndex(), 3);
}

TEST_F(Network, TriesOfARequest) {
  const struct {
    u8 port, type, sub;
    int tries, attempts;
  } cases[] = {
      {3, 'Q', 0, 25, 25}, {255, 'Q', 0, 5, 25}, {3, 'A', 0, 6, 10},  {255, 'A', 0, 6, 5},
      {3, 'P', 9, 3, 10},  {255, 'P', 9, 3, 5},  {3, 'X', 0, 25, 10}, {3, 'P', 10, 25, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.type)) + " on port " + std::to_string(c.port));
    SetParam(P_NET_PORT, c.port);
    EXPECT_EQ(NetRequestTries(c.type, c.sub), c.tries);
    EXPECT_EQ(NetRequestAttempts(c.type, c.sub), c.attempts);
  }
}

TEST_F(Network, TheRingKeepsMarkerBytesCutsLongRecordsAndWaitsForTheRest) {
  Join(2, 3);
  // Data bytes 250-252 arrive as they were written.
  const u8 marks[] = {1, 250, 251, 252, 249, 0};
  WriteNetworkRecord('Y', marks, sizeof marks);
  NetworkData();
  ASSERT_EQ(WM_NetDataReady.get(), 1);
  EXPECT_EQ(WM_NetDataType.get(), 'Y');
  ASSERT_EQ(WM_NetDataLength.get(), sizeof marks);
  EXPECT_EQ(std::memcmp(WM_NetData.ptr(), marks, sizeof marks), 0);
  // Own number 2 of 3: register 1 first, then 3, then done.
  EXPECT_EQ(WM_NetDataDest.get(), 1);
  EXPECT_EQ(TxDataNextMc(), 1);
  EXPECT_EQ(WM_NetDataDest.get(), 3);
  EXPECT_EQ(TxDataNextMc(), 0);
  EXPECT_EQ(WM_NetDataReady.get(), 0);
  WM_NetTxState.set(0);

  // 300 data bytes: the first 256 are sent.
  u8 big[300];
  for (int i = 0; i < 300; ++i) big[i] = static_cast<u8>(i);
  WriteNetworkRecord('Y', big, sizeof big);
  NetworkData();
  ASSERT_EQ(WM_NetDataReady.get(), 1);
  ASSERT_EQ(WM_NetDataLength.get(), 256);
  EXPECT_EQ(std::memcmp(WM_NetData.ptr(), big, 256), 0);
  WM_NetDataReady.set(0);
  WM_NetTxState.set(0);

  // A record the ring ends in the middle of (even between a marker and its second byte) is
  // read on in the next pass.
  for (int b : {252, int{'Y'}, 7, 251}) WriteNetDBuffer(static_cast<u8>(b));
  NetworkData();
  EXPECT_EQ(WM_NetDataReady.get(), 0);
  for (u8 b : {251, 8, 250, 0}) WriteNetDBuffer(static_cast<u8>(b));
  NetworkData();
  ASSERT_EQ(WM_NetDataReady.get(), 1);
  ASSERT_EQ(WM_NetDataLength.get(), 3);
  EXPECT_EQ(Octets(WM_NetData.ptr(), WM_NetData.ptr() + 3), (Octets{7, 251, 8}));
}

TEST_F(Network, ADataRecordIsRepeatedAfterItsTimeOutWithItsSequenceNumber) {
  Join(1, 3);
  const u8 status[] = {3, 0};
  WriteNetworkRecord('S', status, 2);
  CheckNetwork();
  std::vector<Octets> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const Octets first = sent[0];
  ASSERT_GE(first.size(), 7u);
  EXPECT_EQ(first[0], 2);
  EXPECT_EQ(first[1], 1);
  EXPECT_EQ(first[3], NET_FRAME_DATA);
  EXPECT_EQ(first[4], 'S');
  // 2 data bytes: 1041 x 52 / 1000 + 250 = 304 ms.
  ClockAdvance(304);
  CheckNetwork();
  EXPECT_TRUE(Sent().empty());
  ClockAdvance(1);
  CheckNetwork();
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], first);
  // Answered: register 3 gets it with its own sequence number.
  Receive({1, 2, 0, NET_FRAME_ANSWER, 0, first[2], NET_FRAME_DATA, 'S', 3});
  CheckNetwork();
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0], 3);
  EXPECT_EQ(sent[0][4], 'S');
  // An answer with another sequence number does not count.
  Receive({1, 3, 0, NET_FRAME_ANSWER, 0, static_cast<u8>(sent[0][2] + 1), NET_FRAME_DATA, 'S'});
  EXPECT_EQ(WM_NetDataReady.get(), 1);
  Receive({1, 3, 0, NET_FRAME_ANSWER, 0, sent[0][2], NET_FRAME_DATA, 'S'});
  EXPECT_EQ(WM_NetDataReady.get(), 0);
  EXPECT_EQ(WM_NetTxState.get(), 0);
}

TEST_F(Network, AnUnansweredRecordShowsRetryAndGoesOnTrying) {
  Join(1, 2);
  const u8 status[] = {2, 0};
  WriteNetworkRecord('S', status, 2);
  int frames = 0;
  for (int i = 0; i < 30; ++i) {
    CheckNetwork();
    frames += static_cast<int>(Sent().size());
    ClockAdvance(2000);
  }
  EXPECT_EQ(frames, 30);
  EXPECT_EQ(WM_NetDataReady.get(), 1);
  EXPECT_EQ(WM_NetTxFailed.get(), 0);
  // Switched off, the register is skipped and the record is done.
  const u8 on = McStatus[2];
  McStatus[2] = MC_SWITCHED_OFF;
  CheckNetwork();
  CheckNetwork();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(WM_NetDataReady.get(), 0);
  // The pass that left early takes the next record.
  McStatus[2] = on;
  WriteNetworkRecord('S', status, 2);
  CheckNetwork();
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(Network, FramesThatNameNoRegisterAreDroppedUnanswered) {
  Join(1, 3);
  const struct {
    const char* what;
    Octets frame;
    bool answered;
  } cases[] = {
      {"a record for this register", {1, 2, 5, 252, 'S', 2, 0}, true},
      {"source 0", {1, 0, 6, 252, 'S', 2, 0}, false},
      {"source 25", {1, 25, 7, 252, 'S', 2, 0}, false},
      {"source 255", {1, 255, 8, 252, 'S', 2, 0}, false},
      {"4 bytes", {1, 2, 9, 252}, false},
      {"for another register", {3, 2, 10, 252, 'S', 2, 0}, false},
      {"destination 0", {0, 2, 11, 252, 'S', 2, 0}, false},
      {"an answer", {1, 2, 0, 6, 0, 1, 252, 'S'}, false},
      {"an answer of 6 bytes", {1, 2, 0, 6, 0, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receive(c.frame);
    const std::vector<Octets> sent = Sent();
    if (!c.answered) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    // The answer: to the source, type 6, status 0, the bytes 2-5 of the frame.
    EXPECT_EQ(sent[0], (Octets{2, 1, 0, 6, 0, c.frame[2], 252, 'S', 2}));
  }
  // A frame seen for another register keeps a serial line busy for this register.
  EXPECT_EQ(NetwActive, 100);
}

TEST_F(Network, ARepeatedRecordIsAnsweredAgainButAppliedOnce) {
  Join(2, 3);
  SetOption(OPT_CHECK_LIST_ENTRY, true);
  WM_BalKind.set(249);
  WM_BalTotNo.set(1);
  ASSERT_EQ(ReadBalTot(0), 1) << "the factory memories have tables";
  const Bcd before = LoadBcd(WM_BalTotal);
  Octets frame = {2, 1, 40, 252, 'B', 249, 0, 1, 'A'};
  const Bcd amount = num("250");
  frame.insert(frame.end(), amount.b, amount.b + 9);
  Receive(frame);
  Receive(frame);  // its answer was lost
  EXPECT_EQ(Sent().size(), 2u);
  WM_BalKind.set(249);
  WM_BalTotNo.set(1);
  ASSERT_EQ(ReadBalTot(0), 1);
  Bcd expected = before;
  BcdAdd(expected, amount);
  EXPECT_EQ(str(LoadBcd(WM_BalTotal)), str(expected));
  EXPECT_NE(WM_BalStatus.get() & BAL_STATUS_OPEN, 0);
  // Register 1 now has table 1 in use.
  EXPECT_EQ(NetworkCmdBal(249, 1, 'N'), 1);
  EXPECT_EQ(ErrorNumber.get(), ERR_BALANCE_OPEN);
}

// A frame is a repeat only when it is the one taken last from its source, number and content
// alike: a register that started again numbers its records from 1 again, and a register that
// started has taken nothing yet, whatever number comes first.
TEST_F(Network, ARecordIsARepeatOnlyWithTheNumberAndTheDataOfTheLastOne) {
  Join(2, 3);
  SetOption(OPT_CHECK_LIST_ENTRY, true);
  const auto table_1 = [] {
    WM_BalKind.set(249);
    WM_BalTotNo.set(1);
    EXPECT_EQ(ReadBalTot(0), 1) << "the factory memories have tables";
    return LoadBcd(WM_BalTotal);
  };
  const struct {
    const char* what;
    std::vector<std::pair<u8, const char*>> frames;  // number, amount added to table 1
    const char* added;
  } cases[] = {
      {"the same frame again (its answer was lost)", {{40, "250"}, {40, "250"}}, "250"},
      {"the same number, another record (the sender started again)", {{1, "250"}, {1, "100"}}, "350"},
      {"number 0 first (the receiver started, the sender's numbers wrapped)", {{0, "250"}}, "250"},
      {"the same record with the next number", {{7, "250"}, {8, "250"}}, "500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearMcInfo(1);
    Bcd expected = table_1();
    BcdAdd(expected, num(c.added));
    for (const auto& [number, amount] : c.frames) {
      Octets frame = {2, 1, number, 252, 'B', 249, 0, 1, 'A'};
      const Bcd a = num(amount);
      frame.insert(frame.end(), a.b, a.b + 9);
      Receive(frame);
    }
    EXPECT_EQ(Sent().size(), c.frames.size()) << "every frame is answered";
    EXPECT_EQ(str(table_1()), str(expected));
  }
}

// A record is saved before it is answered, also while a sale is open here (without the
// sale's postings), and what was taken is kept with it: after a restart the sender's repeat
// is answered and not applied again. A record that cannot be saved is not answered; its
// repeat is, once it is saved.
TEST_F(Network, ARecordIsSavedBeforeItsAnswerAndKnownAsARepeatAfterARestart) {
  Join(2, 3);
  SetOption(OPT_CHECK_LIST_ENTRY, true);
  NetworkRestore();  // no jpos.net yet: nothing taken
  const auto table_1 = [] {
    WM_BalKind.set(249);
    WM_BalTotNo.set(1);
    EXPECT_EQ(ReadBalTot(0), 1) << "the factory memories have tables";
    return str(LoadBcd(WM_BalTotal));
  };
  const auto on_card = [&](u32 at) { return ReadFileBytes(root_.sd() / "jpos.d00")[at]; };
  const std::string before = table_1();
  // A sale is open: its posting (in the sector of table 1's record, which the factory
  // memories have at 23990) stays off the card.
  WM_TransState.set(1);
  const u32 sale_byte = 23990 - 1;
  DataOffset = sale_byte;
  WriteData("S", 1);

  Octets frame = {2, 1, 40, 252, 'B', 249, 0, 1, 'A'};
  const Bcd amount = num("250");
  frame.insert(frame.end(), amount.b, amount.b + 9);
  FileStepFaultAt(1, StepFault::Fail);
  Receive(frame);
  FileStepFaultAt(0, StepFault::Fail);
  EXPECT_TRUE(Sent().empty()) << "not saved, not answered";
  Receive(frame);  // the repeat
  EXPECT_EQ(Sent().size(), 1u);
  const std::string added = table_1();
  EXPECT_NE(added, before);
  EXPECT_EQ(on_card(sale_byte), 0) << "the open sale";

  // A restart: the memories and the network state as the card holds them.
  const auto card = ReadFileBytes(root_.sd() / "jpos.d00");
  ASSERT_EQ(card.size(), DATA_MEM_SIZE);
  std::memcpy(MemPtr, card.data(), DATA_MEM_SIZE);
  DataMemoryReplaced();
  WM_TransState.set(0);
  ClearMcInfo(1);
  NetworkRestore();
  EXPECT_EQ(table_1(), added);
  Receive(frame);  // its answer was lost at the stop
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_EQ(table_1(), added) << "applied once";
}

TEST_F(Network, StatusRecordsNameARegisterOf1To24) {
  Join(1, 3);
  const u8 off0[] = {0, 1}, off25[] = {25, 1}, off3[] = {3, 1};
  NetworkRxMcStatus(off0, 2);
  NetworkRxMcStatus(off25, 2);
  for (int r = 0; r <= MC_REGISTERS; ++r) EXPECT_EQ(McStatus[r], 0) << r;
  WM_NetRxSeq[3] = 9;
  NetworkRxMcStatus(off3, 2);
  EXPECT_EQ(McStatus[3], 1);
  EXPECT_EQ(WM_NetRxSeq[3], 0);  // switched off: what came from it is forgotten
}

TEST_F(Network, PcRecordsForAnotherRegisterArePassedOnOrRefused) {
  Join(1, 3);
  auto put = [](const Octets& record) {
    std::memcpy(WM_ComData.ptr(), record.data(), record.size());
    WM_ComLength.set(static_cast<u16>(record.size()));
  };
  // "#00" and the own number: served here without the three bytes.
  for (const char* r : {"#00V", "#01V"}) {
    SCOPED_TRACE(r);
    put(BytesOf(r));
    EXPECT_EQ(SendNetwork(nullptr, 0), 0);
    EXPECT_EQ(WM_ComLength.get(), 1);
    EXPECT_EQ(WM_ComData[0], 'V');
    EXPECT_EQ(WM_ComData[1], 0);
  }
  // Refused with 0x04, nothing passed on.
  Octets long_record = BytesOf("#02");
  long_record.resize(544, 'x');
  const struct {
    const char* what;
    Octets record;
  } refused[] = {
      {"#0 alone", BytesOf("#0")},
      {"# alone", BytesOf("#")},
      {"no digits", BytesOf("#A1V")},
      {"register 25", BytesOf("#25V")},
      {"541 bytes after the digits", long_record},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    put(c.record);
    EXPECT_EQ(SendNetwork(nullptr, 0), 1);
    EXPECT_EQ(Records(Ring(1)), std::vector<Octets>{Octets{0x04}});
    EXPECT_TRUE(Sent().empty());
  }
  // For register 2: a 'C' frame with the record from its fourth byte on.
  put(BytesOf("#02V"));
  EXPECT_EQ(SendNetwork(nullptr, 0), 1);
  const std::vector<Octets> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Octets{2, 1, 1, 'C', 0, 'V'}));
  // Register 2's reply comes back as 'R' and goes to the PC as it is.
  Receive({1, 2, 1, 'R', 0, 0x06, 0x00});
  EXPECT_EQ(Records(Ring(1)), (std::vector<Octets>{Octets{0x06, 0x00}}));
}

// With option 412 and register 3 keeping the rooms, a room item goes to register 3 only, a
// table item to every other register; the keeper itself sends no room records.
TEST_F(Network, KeptGuestChecksGoToTheirKeeperOnly) {
  Join(1, 3);
  SetOption(OPT_CHECK_LIST_ENTRY, true);
  SetOption(OPT_FLOATING_CHECKS, true);
  SetParam(P_ROOM_KEEPER, 3);
  u8 item[TREC_SIZE] = {0x11, 0x27};
  NetworkSendItem(250, 4, item, 0);
  NetworkData();
  ASSERT_EQ(WM_NetDataReady.get(), 1);
  EXPECT_EQ(WM_NetDataType.get(), 'I');
  EXPECT_EQ(WM_NetDataDest.get(), 3);
  EXPECT_EQ(TxDataNextMc(), 0);
  WM_NetTxState.set(0);
  NetworkSendItem(249, 4, item, 0);
  NetworkData();
  ASSERT_EQ(WM_NetDataReady.get(), 1);
  EXPECT_EQ(WM_NetDataDest.get(), 2);
  EXPECT_EQ(TxDataNextMc(), 1);
  EXPECT_EQ(WM_NetDataDest.get(), 3);
  EXPECT_EQ(TxDataNextMc(), 0);
  WM_NetTxState.set(0);
  SetParam(P_REGISTER, 3);
  NetworkSendItem(250, 4, item, 0);
  NetworkData();
  EXPECT_EQ(WM_NetDataReady.get(), 0);
}

// Datagrams from anywhere on the LAN: random frames never crash the receiver, frames that do
// not come from a register of the network to this one are never answered, and a record that
// follows is still taken.
TEST_F(Network, RandomFramesAreAnsweredOnlyWhenTheyNameTwoRegisters) {
  Join(1, 3);
  SetOption(OPT_CHECK_LIST_ENTRY, true);
  SetOption(OPT_NET_PLU, true);
  unsigned seed = 77;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int i = 0; i < 3000; ++i) {
    Octets frame(next() % (NET_FRAME_MAX + 1));
    for (u8& b : frame) b = static_cast<u8>(next());
    if (frame.size() > 3 && (frame[3] == 'C' || frame[3] == 'R')) frame[3] = 'Z';
    if (frame.size() > 1 && i % 3 == 0) frame[0] = 1;  // many for this register
    Receive(frame);
    // From a register of the three: a number above the count names none.
    const bool named = frame.size() >= 5 && frame[0] == 1 && frame[1] >= 1 && frame[1] <= 3;
    const std::vector<Octets> sent = Sent();
    if (!named || frame[3] == NET_FRAME_ANSWER) {
      ASSERT_TRUE(sent.empty()) << "frame " << i;
    } else {
      // The answer frame, after it the answer record of a request.
      ASSERT_GE(sent.size(), 1u) << "frame " << i;
      EXPECT_EQ(sent[0][0], frame[1]);
      EXPECT_EQ(sent[0][3], NET_FRAME_ANSWER);
    }
  }
  std::memset(McStatus, 0, sizeof McStatus);
  WM_NetRxSeq.fill(0);
  Receive({1, 2, 1, 252, 'S', 3, 1});
  EXPECT_EQ(McStatus[3], 1);
}

}  // namespace

namespace {

// The answer record that followed the answer frame of a request (the last frame sent).
Octets AnswerRecord(const std::vector<Octets>& sent) {
  return sent.size() >= 2 ? sent.back() : Octets{};
}

// Register 5 asks this register (2) for guest-check data: the answer frame, then the 'x'
// record with the 14 request bytes and what was asked for; nonsense gets "0".
TEST_F(Network, GuestCheckDataIsAnsweredWithAnXRecord) {
  Join(2, 5);
  ASSERT_TRUE(LoadBalTot(249, 3, 0));
  WM_BalStatus.set(static_cast<u8>(WM_BalStatus.get() | BAL_STATUS_OPEN));
  ASSERT_EQ(WriteBalTot(0), 1);
  Octets table3(WM_BalTotRec.ptr(), WM_BalTotRec.ptr() + WM_BalTotRec.size);
  // The check in work of this register is kept.
  ASSERT_TRUE(LoadBalTot(249, 1, 0));
  const Octets in_work(WM_BalTotRec.ptr(), WM_BalTotRec.ptr() + WM_BalTotRec.size);

  Receive({2, 5, 17, 'X', 0, 0, 249, 0, 3, 0, 0});
  Octets x = AnswerRecord(Sent());
  ASSERT_GE(x.size(), 5u + 14 + 1 + 217);
  EXPECT_EQ(Octets(x.begin(), x.begin() + 5), (Octets{5, 2, 17, 'x', 0}));
  EXPECT_EQ(Octets(x.begin() + 5, x.begin() + 19),
            (Octets{0, 249, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(x[19], '1');
  EXPECT_EQ(Octets(x.begin() + 20, x.begin() + 20 + 217), table3);
  EXPECT_EQ(WM_BalTotNo.get(), 1);
  EXPECT_EQ(Octets(WM_BalTotRec.ptr(), WM_BalTotRec.ptr() + WM_BalTotRec.size), in_work);

  // Read without the open flag; a closed check.
  Receive({2, 5, 18, 'X', 5, 0, 249, 0, 3, 0, 0});
  EXPECT_EQ(AnswerRecord(Sent()).at(19), '0');
  Receive({2, 5, 19, 'X', 0, 0, 249, 0, 2, 0, 0});
  EXPECT_EQ(AnswerRecord(Sent()).at(19), '0');

  // Which check each register has in use: register 3 has table 7.
  WM_NetBalInUse[9] = 249;
  WM_NetBalInUse[11] = 7;
  Receive({2, 5, 20, 'X', 3, 0, 249, 0, 0, 0, 0});
  x = AnswerRecord(Sent());
  ASSERT_EQ(x.size(), 5u + 14 + 1 + 25 + 50);
  EXPECT_EQ(x[19], '0');
  EXPECT_EQ(x[20 + 3], 249);
  EXPECT_EQ(x[45 + 2 * 3], 0);
  EXPECT_EQ(x[45 + 2 * 3 + 1], 7);

  // The next free number: table 1 (table 3 is open).
  Receive({2, 5, 21, 'X', 4, 0, 249, 0, 0, 0, 0});
  x = AnswerRecord(Sent());
  ASSERT_EQ(x.size(), 5u + 14 + 1 + 2);
  EXPECT_EQ(x[19], '0');
  EXPECT_GE(ReadWord(&x[20]), 1);

  const struct {
    const char* what;
    Octets frame;
  } nonsense[] = {
      {"kind 7", {2, 5, 30, 'X', 0, 0, 7, 0, 1, 0, 0}},
      {"table 0", {2, 5, 31, 'X', 0, 0, 249, 0, 0, 0, 0}},
      {"table 60000", {2, 5, 32, 'X', 1, 0, 249, 0xEA, 0x60, 0, 0}},
      {"sub-code 9", {2, 5, 33, 'X', 9, 0, 249, 0, 1, 0, 0}},
      {"no data", {2, 5, 34, 'X', 0}},
      {"a find without a number", {2, 5, 35, 'X', 2, 0, 249, 0, 1, 0, 0}},
  };
  for (const auto& c : nonsense) {
    SCOPED_TRACE(c.what);
    Receive(c.frame);
    x = AnswerRecord(Sent());
    ASSERT_GE(x.size(), 20u);
    EXPECT_EQ(x[3], 'x');
    EXPECT_EQ(x[19], '0');
  }
}

// The item blocks of a check travel one request each: '1' while more follow, '0' with the
// last, and zeros past the end of the chain.
TEST_F(Network, GuestCheckItemsTravelBlockByBlock) {
  Join(2, 5);
  u8 item[TREC_SIZE] = {};
  for (int i = 0; i < 12; ++i) {
    std::memset(item, 0, sizeof item);
    TRec_Code.set(item, static_cast<u16>(10001 + i));
    ASSERT_EQ(BBufStoreItem(1, 249, 4, item, 0), 1);
  }
  ASSERT_TRUE(LoadBalTot(249, 4, 0));
  ASSERT_NE(WM_BalFirstBlock.get(), 0);
  const int slots = static_cast<int>(BBufBlockSize() - BBUF_LINK_SIZE);
  const struct {
    u8 block;
    u8 status;
    bool zeros;
  } cases[] = {{1, '1', false}, {2, '0', false}, {3, '0', true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    Receive({2, 5, static_cast<u8>(40 + c.block), 'X', 0, 0, 249, 0, 4, 0, c.block});
    const Octets x = AnswerRecord(Sent());
    ASSERT_EQ(x.size(), 5u + 14 + 1 + static_cast<std::size_t>(slots));
    EXPECT_EQ(x[19], c.status);
    EXPECT_EQ(std::all_of(x.begin() + 20, x.end(), [](u8 b) { return b == 0; }), c.zeros);
  }
}

}  // namespace

namespace {

// Register 1 asks this register (2) for the department totals of a consolidated report.
TEST_F(Network, ReportTotalsAreAnsweredOnceAndClearedOnce) {
  Join(2, 3);
  WM_RepSelect.fill(0);
  WM_RepSection.set(3);
  ASSERT_EQ(SetupSectionReport(0), 1);
  const u8 mask = RecordLayout(*SectionFile(3))[2 * WM_RepLayout.get() + 1];
  const u32 last = WM_RepRecordLast.get();
  ASSERT_GE(last, 4u);
  TotalBlock sold{};
  sold.field[TOT_COUNTER] = num("3");
  sold.field[TOT_AMOUNT] = num("1250");
  DataOffset = WM_RepTotals.get() + 2 * WM_RepRecSize.get();  // department 3
  WriteTotal(mask, sold);
  WM_RepSelect.fill(0);

  u8 seq = 50;
  auto ask = [&](u16 record, char mode, bool again = false) {
    if (!again) ++seq;
    Octets q = {2,
                1,
                seq,
                'Q',
                static_cast<u8>(mode),
                3,
                0,
                0,
                static_cast<u8>(record >> 8),
                static_cast<u8>(record),
                static_cast<u8>(last >> 8),
                static_cast<u8>(last)};
    q.resize(5 + 15, 0);
    Receive(q);
    const Octets t = AnswerRecord(Sent());
    EXPECT_EQ(Octets(t.begin(), t.begin() + 5), (Octets{1, 2, seq, 'T', static_cast<u8>(mode)}));
    EXPECT_EQ(Octets(t.begin() + 5, t.begin() + 20), Octets(q.begin() + 5, q.end()));
    return Octets(t.begin() + 20, t.end());
  };
  // Department 1 has none: the next with totals is 3.
  EXPECT_EQ(ask(1, 'X'), (Octets{'2', 0, 3}));
  Octets t = ask(3, 'X');
  ASSERT_EQ(t.size(), 73u);
  EXPECT_EQ(t[0], '1');
  EXPECT_EQ(str(LoadBcd(&t[1 + 9 * TOT_AMOUNT])), "1250");
  EXPECT_EQ(ask(4, 'X'), Octets{'0'});
  EXPECT_EQ(ask(0xEA60, 'X'), Octets{'0'});  // past the file's end

  // Mode C: the totals go with the answer and are cleared; the same request repeated (its
  // answer lost) gets the same answer and clears nothing more.
  t = ask(3, 'C');
  EXPECT_EQ(t[0], '1');
  EXPECT_EQ(ask(3, 'C', true), t);
  EXPECT_EQ(ask(3, 'X'), Octets{'0'});
  // The register's own selection is left as it was.
  EXPECT_EQ(WM_RepSection.get(), 0);
  // The grand totals: "1" and their 27 bytes.
  AM_NumFormat.set(static_cast<u8>(AM_NumFormat.get() | NUMFORMAT_GRAND_TOTALS));
  Octets q255 = {2, 1, ++seq, 'Q', 'X', 255};
  q255.resize(20, 0);
  Receive(q255);
  t = AnswerRecord(Sent());
  ASSERT_EQ(t.size(), 20u + 1 + 27);
  EXPECT_EQ(t[20], '1');
}

}  // namespace

namespace {

// Clerk 5's sale of 30 records parked on this register (2) travels to register 1 in blocks
// of 23 and 7 records, then the slot header, then the release frees the slot.
TEST_F(Network, AParkedClerkSaleTravelsInBlocksAndIsReleased) {
  Join(2, 3);
  AM_NumFormat.set(static_cast<u8>(AM_NumFormat.get() & ~NUMFORMAT_BCD_RECORDS));
  const u32 size = TRecCopySize();
  ASSERT_EQ(size, 11u);
  AM_ClerkIntBase.set(AM_DataMemSize.get());
  AM_DataMemSize.set(AM_DataMemSize.get() + 1024);
  AM_ClerkIntSlots.set(1);
  AM_ClerkIntCapacity.set(40);
  AM_ClerkIntSlotSize.set(static_cast<u16>(CLERK_INT_HEADER + 40 * size));
  AM_ClerkIntForm.set(0);
  u8* slot = MemPtr + AM_ClerkIntBase.get();
  for (u32 i = 0; i < CLERK_INT_HEADER + 30 * size; ++i) slot[i] = static_cast<u8>(i * 7 + 1);
  StoreLe<u16>(slot, 5);
  StoreLe<u16>(slot + 2, 30);
  const Octets header(slot, slot + CLERK_INT_HEADER);
  auto records = [&](u32 from, u32 n) {
    return Octets(slot + CLERK_INT_HEADER + from * size,
                  slot + CLERK_INT_HEADER + (from + n) * size);
  };
  auto ask = [&](u16 clerk, u16 block) {
    Receive({2, 1, static_cast<u8>(block), 'F', 0, static_cast<u8>(clerk >> 8),
             static_cast<u8>(clerk), static_cast<u8>(block >> 8), static_cast<u8>(block)});
    const Octets f = AnswerRecord(Sent());
    EXPECT_EQ(Octets(f.begin(), f.begin() + 5), (Octets{1, 2, static_cast<u8>(block), 'f', 0}));
    return Octets(f.begin() + 9, f.end());
  };
  Octets expect = {'1', 0, 23};
  Octets part = records(0, 23);
  expect.insert(expect.end(), part.begin(), part.end());
  EXPECT_EQ(ask(5, 0), expect);
  expect = {'1', 0, 7};
  part = records(23, 7);
  expect.insert(expect.end(), part.begin(), part.end());
  EXPECT_EQ(ask(5, 1), expect);
  expect = {'2'};
  expect.insert(expect.end(), header.begin(), header.end());
  EXPECT_EQ(ask(5, 2), expect);
  EXPECT_EQ(ask(5, 0xFFFF), Octets{'3'});
  EXPECT_EQ(LoadLe<u16>(slot), 0) << "the slot is free";
  EXPECT_EQ(ask(5, 0), Octets{'0'});
  EXPECT_EQ(ask(7, 0xFFFF), Octets{'3'});

  // The clerk is signed on here: this register is told to park the sale, the asker asks
  // again.
  WM_ClerkNo.set(9);
  WM_ClerkIntRequest.set(0);
  EXPECT_EQ(ask(9, 0), Octets{'R'});
  EXPECT_EQ(WM_ClerkIntRequest.get(), 1);
  WM_ClerkNo.set(0);
  WM_ClerkIntRequest.set(0);
}

}  // namespace
