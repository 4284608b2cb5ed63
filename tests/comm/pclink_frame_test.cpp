// The PC link's frames on the line: what the register sends (runs packed, DLE doubled, the
// network header), what its receiver takes (frames over several polls, DLE EOT, stray bytes)
// and refuses (DLE NAK, exactly), the poll's choice of port and of records for the network,
// and the keep-alive byte.
#include <gtest/gtest.h>

#include <string>

#include "app/comm/computer.h"
#include "app/comm/netaddr.h"
#include "app/core/clock.h"
#include "app/core/jh_pos.h"
#include "app/core/lx_vga.h"
#include "app/core/params.h"
#include "app/core/usb.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "app/reports/reports.h"
#include "common/dle_frame.h"
#include "tests/support/pclink_line.h"

namespace {

using PcLinkFrame = PcLineTest;

Octets Concat(std::initializer_list<Octets> parts) {
  Octets all;
  for (const Octets& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Octets Crc(const Octets& record) {
  const u16 crc = CalculateCrc(0xFFFF, record.data(), record.size());
  return {static_cast<u8>(crc >> 8), static_cast<u8>(crc & 0xFF)};
}

TEST_F(PcLinkFrame, RecordsGoOutWithRunsPackedAndDleDoubled) {
  HoldLine();
  // The check value of CRC-16/MODBUS: "123456789" gives 0x4B37, sent high byte first.
  SendRecord(BytesOf("123456789").data(), 9);
  EXPECT_EQ(Ring(1), Concat({{0x10, 0x02}, BytesOf("123456789"), {0x10, 0x03, 0x4B, 0x37}}));

  const struct {
    const char* what;
    Octets record, encoded;
  } cases[] = {
      {"a DLE is sent twice", {0x10}, {0x10, 0x10}},
      {"300 zeros: runs of 255 and 45", Octets(300, 0x00), {0x00, 0xFF, 0x00, 0x2D}},
      {"one 0xFF has its count", {0xFF}, {0xFF, 0x01}},
      {"sixteen zeros: the count 0x10 is not doubled", Octets(16, 0x00), {0x00, 0x10}},
      {"a run ends at the end of the record", {'A', 0xFF, 0xFF}, {'A', 0xFF, 0x02}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SendRecord(c.record.data(), static_cast<int>(c.record.size()));
    EXPECT_EQ(Ring(1), Concat({{0x10, 0x02}, c.encoded, {0x10, 0x03}, Crc(c.record)}));
  }
}

TEST_F(PcLinkFrame, AReplyToARegisterOfTheNetworkCarriesItsHeader) {
  HoldLine();
  HoldLine("/dev/ttyS1");
  SetParam(P_NET_PORT, 2);
  SetParam(P_REGISTER, 7);
  WM_NetReply.set(1);
  WM_NetTxDest.set(3);
  WM_NetTxHeader[0] = 0x11;
  WM_NetTxHeader[1] = 'R';
  WM_NetTxHeader[2] = 0x00;
  // The header's last byte and the record's first are both 0: each part packs its own run,
  // and one CRC covers both.
  const Octets record = {0x00, 'A'};
  SendRecord(record.data(), 2);
  EXPECT_EQ(Ring(2), Concat({{0x10, 0x02, 3, 7, 0x11, 'R', 0x00, 0x01, 0x00, 0x01, 'A', 0x10, 0x03},
                             Crc({3, 7, 0x11, 'R', 0x00, 0x00, 'A'})}));
  EXPECT_EQ(WM_NetReply.get(), 0);
  EXPECT_TRUE(Ring(1).empty());
}

TEST_F(PcLinkFrame, TheReceiverTakesFramesAsTheyComeAndLeavesWhatFollows) {
  SimPty& line = HoldLine();
  const Octets cv = BytesOf("CV");
  const struct {
    const char* what;
    Octets wire, record;
  } cases[] = {
      {"DLE STX", Frame(cv), cv},
      {"DLE EOT opens a frame too", Concat({{0x10, 0x04}, cv, {0x10, 0x03}, Crc(cv)}), cv},
      {"runs and a doubled DLE",
       Frame({0x10, 0, 0, 0, 0xFF, 0xFF, 'A'}),
       {0x10, 0, 0, 0, 0xFF, 0xFF, 'A'}},
      // Outside a frame a 0x00 is a byte, not a run: the DLE after it still opens the frame.
      {"stray bytes before a frame", Concat({{'x', 0xFF, 0x01, 0x00}, Frame(cv)}), cv},
      {"a frame begun again", Concat({{0x10, 0x02, 'Z', 'Z'}, Frame(cv)}), cv},
      {"an empty frame is no record", Concat({Frame({}), Frame(cv)}), cv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WM_ComBuf.fill(0);
    Feed(line, c.wire);
    const int n = ReadUntilRecord(1);
    ASSERT_EQ(n, static_cast<int>(c.record.size()));
    EXPECT_EQ(Octets(WM_ComData.ptr(), WM_ComData.ptr() + n), c.record);
    EXPECT_EQ(WM_ComData[n], 0);  // the record is followed by a 0
    EXPECT_EQ(WM_ComLength.get(), n);
    EXPECT_TRUE(Ring(1).empty());  // nothing is answered
  }

  // Octets behind a record stay in the port for the next call; a frame may take several polls.
  Feed(line, Concat({Frame(BytesOf("first")), {0x10, 0x02, 's', 'e', 'c'}}));
  ASSERT_EQ(ReadUntilRecord(1), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(WM_ComData.ptr()), 5), "first");
  // "sec" is taken and the frame goes on: no record, three bytes stored.
  for (int i = 0; i < 500 && WM_ComLength.get() != 3; ++i) {
    Check232(1, 10);
    EXPECT_EQ(ReadRecord(1, WM_ComBuf.ptr()), 0);
  }
  EXPECT_EQ(WM_ComLength.get(), 3);
  const Octets second = BytesOf("second");
  Feed(line, Concat({BytesOf("ond"), {0x10, 0x03}, Crc(second)}));
  ASSERT_EQ(ReadUntilRecord(1), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(WM_ComData.ptr()), 6), "second");
}

TEST_F(PcLinkFrame, ABadFrameIsAnsweredWithExactlyDleNakOnThePcLinkPortOnly) {
  SimPty& line = HoldLine();
  SimPty& other = HoldLine("/dev/ttyS1");
  const Octets good = Frame(BytesOf("ok"));
  Octets wrong_crc = Frame(BytesOf("CV"));
  wrong_crc.back() ^= 1;
  // Longer than the buffer: the store wraps and the CRC cannot match.
  const Octets too_long = Frame(Octets(600, 'x'));
  for (const Octets& bad : {wrong_crc, too_long}) {
    Feed(line, Concat({bad, good}));
    ASSERT_EQ(ReadUntilRecord(1), 2);
    EXPECT_EQ(Ring(1), (Octets{0x10, 0x15}));
  }
  // A frame on another port (a network line) is dropped without an answer.
  Feed(other, Concat({wrong_crc, good}));
  ASSERT_EQ(ReadUntilRecord(2), 2);
  EXPECT_TRUE(Ring(2).empty());
  EXPECT_TRUE(Ring(1).empty());
}

TEST_F(PcLinkFrame, ThePollServesTheUsbDevicePortWhenAByteWaitsThere) {
  VGA.width = 1024;
  VGA.height = 768;
  SimPty& serial = HoldLine();
  SimPty& usb = HoldLine("/dev/ttyGS0");
  ASSERT_EQ(Param(P_COM_PORT), 1);
  Feed(usb, Frame(BytesOf("CV")));
  ASSERT_EQ(Check232(USB_DEVICE_PORT, 5000), 1);
  CheckComputer();
  const Octets answer = {'C', 'V', 0x00, 0x80, 0x00, 0x00, 'K', 10, 1};
  EXPECT_EQ(Records(Take(usb, Frame(answer).size())), std::vector<Octets>{answer});
  EXPECT_EQ(Param(P_COM_PORT), 1);
  EXPECT_EQ(ComPort(), 1);
  EXPECT_TRUE(Ring(1).empty());

  // Programmed for the USB port with nothing waiting there, the poll leaves port 1 alone.
  SetParam(P_COM_PORT, USB_DEVICE_PORT);
  Feed(serial, Frame(BytesOf("CV")));
  ASSERT_EQ(Check232(1, 5000), 1);
  for (int i = 0; i < 3; ++i) CheckComputer();
  EXPECT_EQ(Check232(1, 0), 1);  // still unread
  EXPECT_EQ(Param(P_COM_PORT), USB_DEVICE_PORT);
}

TEST_F(PcLinkFrame, RecordsForTheNetworkAreServedHereFor00AndTheOwnNumber) {
  SimPty& line = HoldLine();
  SetParam(P_REGISTER, 3);
  VGA.width = 800;  // screen code 0
  VGA.height = 600;
  const Octets answer = {'C', 'V', 0x00, 0x80, 0x00, 0x00, 'K', 10, 0};
  for (const char* record : {"#03CV", "#00CV"}) {
    SCOPED_TRACE(record);
    Feed(line, Frame(BytesOf(record)));
    ASSERT_EQ(Check232(1, 5000), 1);
    CheckComputer();
    EXPECT_EQ(Records(Ring(1)), std::vector<Octets>{answer});
  }
  // For register 5 the record goes to the network (not built: nothing), unanswered here:
  // when the record behind it has been answered, that is the only answer.
  Feed(line, Concat({Frame(BytesOf("#05CV")), Frame(BytesOf("#03CV"))}));
  Octets sent;
  for (int i = 0; i < 500 && sent.empty(); ++i) {
    Check232(1, 10);
    CheckComputer();
    sent = Ring(1);
  }
  EXPECT_EQ(Records(sent), std::vector<Octets>{answer});
}

TEST_F(PcLinkFrame, TheKeepAliveGoesOutEvery4000MsUnlessTheOutputIsAFileOrTheJournal) {
  HoldLine();
  ClockManual(1000000, 0);
  const Octets syn_frame = Frame({0x16});
  const struct {
    const char* what;
    void (*set)();
    bool sent;
  } cases[] = {
      {"to the PC", [] {}, true},
      {"report journal M", [] { WM_ReportMode.set('M'); }, false},
      {"report journal B", [] { WM_ReportMode.set('B'); }, false},
      {"FTP", [] { FtpReportOutput = 1; }, false},
      {"a room charge waiting", [] { JNetStatus = JNET_ROOM_BUSY; }, true},
      {"USB stick", [] { USB_Status = 1; }, false},
      {"SD card", [] { SD_Status = 1; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WM_ReportMode.set(0);
    JNetStatus = 0;
    FtpReportOutput = 0;
    USB_Status = 0;
    SD_Status = 0;
    c.set();
    WM_SyncTimer.set(TimerRead());
    ClockAdvance(3999);
    CheckSyncTimer();
    EXPECT_TRUE(Ring(1).empty());
    ClockAdvance(1);
    CheckSyncTimer();
    EXPECT_EQ(Ring(1), c.sent ? syn_frame : Octets{});
    CheckSyncTimer();  // restarted
    EXPECT_TRUE(Ring(1).empty());
  }
  JNetStatus = 0;
  FtpReportOutput = 0;
  USB_Status = 0;
  SD_Status = 0;
}

}  // namespace
