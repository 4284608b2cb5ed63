// Test support: this register on a network line held by the test (serial port 2 at 9600
// baud, the manual clock): the frames it sends and frames served as if they had come.
#pragma once

#include <cstring>
#include <vector>

#include "app/comm/comm.h"
#include "app/comm/network.h"
#include "app/core/hw_mlinux.h"
#include "app/core/jh_pos.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "common/clock.h"
#include "tests/support/pclink_line.h"

class NetLineTest : public PcLineTest {
 protected:
  static constexpr int NET_LINE = 2;  // the network on serial port 2
  void SetUp() override {
    PcLineTest::SetUp();
    // What a frame changes is saved before it is answered: the data memory has its file.
    ASSERT_TRUE(HW_ReopenDataFile());
    ClockManual(1700000000, 0);
    std::memset(McStatus, 0, sizeof McStatus);
    while (ReadNetDBuffer() <= 255) {
    }
    NetwActive = 0;
  }
  void TearDown() override {
    ClockReal();
    std::memset(McStatus, 0, sizeof McStatus);
    PcLineTest::TearDown();
  }
  // Register `own` of `count` on the serial line (port 2 at 9600 baud).
  void Join(int own, int count) {
    HoldLine();
    HoldLine("/dev/ttyS1");
    SetParam(P_NET_PORT, NET_LINE);
    SetParam(P_COM_PORT + NET_LINE, 3);
    SetParam(P_REGISTER, static_cast<u8>(own));
    SetParam(P_REGISTER_COUNT, static_cast<u8>(count));
  }
  // The frames the register sent on the network line (each its header and data).
  std::vector<Octets> Sent() { return Records(Ring(NET_LINE)); }
  // Serves `frame` as if it had come on the line.
  static void Receive(const Octets& frame) {
    if (!frame.empty()) std::memcpy(WM_NetRxFrame.ptr(), frame.data(), frame.size());
    NetworkServeFrame(static_cast<int>(frame.size()), 1);
  }
};
