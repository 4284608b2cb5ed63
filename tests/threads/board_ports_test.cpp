// Serial ports 5 and 6 of the board through the device layer: a printer on port 5 gets its
// bytes through the port's ring and the controller thread.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <vector>

#include "app/core/jh_pos.h"
#include "app/core/lx_jctl.h"
#include "app/core/lx_jctl_internal.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/program.h"

namespace {

class BoardPorts : public FactoryMemories {};

TEST_F(BoardPorts, APrinterOnPort5GetsItsBytesThroughTheBoard) {
  Program board(root_, "boardsim");
  ASSERT_TRUE(BoardReady(90000)) << board.Log();
  ASSERT_EQ(J_Controller(0), 1);
  EXPECT_EQ(PortInstalled(5), 1);
  EXPECT_EQ(PortInstalled(6), 1);
  ASSERT_EQ(InitSerialPort(5, 3, 1), 1);  // 9600 8N1 with handshake: the board's line is on line
  std::vector<u8> sent(3000);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<u8>(i * 13 + 1);
  for (u8 b : sent) SendPrinter(5, b);
  // The ring is empty once the board has acknowledged every piece, each written before.
  EXPECT_TRUE(WaitFor(
      [&] {
        CheckSpooler();
        return TxPending(5) == 0;
      },
      90000));
  auto got = ReadFileBytes(root_ / "/sim/port5.out");
  EXPECT_TRUE(std::vector<u8>(got.begin(), got.end()) == sent);
  EXPECT_EQ(CheckOnLine(5), 1);
  J_Controller(1);
  board.Signal(SIGTERM);
  board.Wait(5000);
}

// Asking whether bytes wait on ports 5 and 6 and reading an empty ring, as a device driver does in
// every pass of the main loop, does not wake the controller thread (each wake costs an exchange
// with the board); a port's set-up does.
TEST_F(BoardPorts, AskingAPortsStatusDoesNotWakeTheThread) {
  Program board(root_, "boardsim");
  ASSERT_TRUE(BoardReady(90000)) << board.Log();
  ASSERT_EQ(J_Controller(0), 1);
  const std::uint64_t wakes = jct::thread_wakes();
  for (int pass = 0; pass < 100; ++pass) {
    Check232(5, 0);
    Check232(6, 0);
    Read232(5, 0);
  }
  EXPECT_EQ(jct::thread_wakes(), wakes);
  ASSERT_EQ(InitSerialPort(5, 3, 1), 1);
  EXPECT_GT(jct::thread_wakes(), wakes);
  J_Controller(1);
  board.Signal(SIGTERM);
  board.Wait(5000);
}

}  // namespace
