// The subcontroller command layer against a peer the test plays on a pseudo-terminal: the
// "MD" form through another terminal's port, answers too long for the caller, the receive
// buffer given back, tries without an answer, and the board's port rings.
#include <gtest/gtest.h>

#include "common/clock.h"
#include "service/drv_lib.h"
#include "tests/service/port_line.h"
#include "tests/support/fixtures.h"

namespace {

using namespace dvs;

Bytes frame(const Bytes& record) {
  return DleFrame(record.data(), record.size(), true);
}

class Commands : public ::testing::Test {
 protected:
  void TearDown() override {
    ClockReal();
    DEB_Set_Target(&subcon);
  }
  TempRoot root_;
};

TEST_F(Commands, AnotherTerminalIsAskedBehindMDAndAnswersBehindMX) {
  struct Case {
    const char* name;
    Bytes waiting;  // records the peer has sent
    u16 result;     // DEB_Do_Cmd_With_Answer
    Bytes out;
  } cases[] = {
      {"MX0 + ACK + data", frame({'M', 'X', '0', ACK, 'a', 'b'}), 2, {'a', 'b'}},
      {"a bare MX0 and an MY record are passed over",
       Cat({frame({'M', 'X', '0'}), frame({'M', 'Y', '0', ACK, 'z'}),
            frame({'M', 'X', '0', ACK, 'c'})}),
       1,
       {'c'}},
      {"a record not beginning with M is the answer", frame({ACK, 'd'}), 1, {'d'}},
      {"a refused command", frame({'M', 'X', '0', NAK}), 0, {}},
  };
  for (const auto& c : cases) {
    PortLine line(comport2, PORT_PACKING | PORT_CRC16, 1, "/dev/ttyO1");
    ASSERT_TRUE(line.opened()) << c.name;
    DEB_Set_Target(&comport2);
    line.Put(c.waiting);
    const u8 data[] = {17, 0, 1, 0, 0, 4, 0};
    u8 out[16] = {};
    EXPECT_EQ(DEB_Do_Cmd_With_Answer('X', 'R', data, sizeof data, out, 16), c.result) << c.name;
    EXPECT_EQ(Bytes(out, out + c.result), c.out) << c.name;
    EXPECT_EQ(line.Sent(), frame({'M', 'D', 'X', 'R', 17, 0, 1, 0, 0, 4, 0})) << c.name;
  }
}

TEST_F(Commands, AnswersTooLongOrMissingAndTheBufferGivenBack) {
  PortLine line(subcon, PORT_PACKING | PORT_CRC16, 6, "/dev/ttyACM0");
  ASSERT_TRUE(line.opened());
  u8* const own = subcon.rx_buff;
  // 16 bytes wanted, 20 came: nothing is taken.
  Bytes twenty(21, 'x');
  twenty[0] = ACK;
  line.Put(frame(twenty));
  u8 out[16] = {};
  EXPECT_EQ(DEB_Do_Cmd_With_Answer('I', 'R', nullptr, 0, out, 16), 0);
  EXPECT_EQ(deb_last_answer, ACK);
  EXPECT_EQ(subcon.rx_buff, own);
  EXPECT_EQ(subcon.rx_size, PORT_RX_SIZE);
  // A refusal answer.
  line.Put(frame({NAK}));
  EXPECT_FALSE(DEB_Do_Cmd('L', '1', nullptr, 0));
  EXPECT_EQ(DEB_Answer_Last_Cmd(), NAK);
  // The 32-bit number after the ACK, a short one padded with zeros.
  u32 number = 0;
  line.Put(frame({ACK, 0x78, 0x56}));
  EXPECT_TRUE(DEB_Do_Cmd_Short('L', 'L', 255, &number));
  EXPECT_EQ(number, 0x5678u);
  line.Sent();
  // No answer: each of the two tries sends the record and waits its time-out (the manual
  // clock lets the waits pass at once).
  ClockManual(0, 1);
  EXPECT_FALSE(DEB_Do_Cmd('B', 'S', nullptr, 0));
  EXPECT_EQ(DEB_Answer_Last_Cmd(), 0);
  EXPECT_EQ(line.Sent(), Cat({frame({'B', 'S'}), frame({'B', 'S'})}));
  EXPECT_EQ(subcon.rx_buff, own);
  // A closed target is not waited for.
  COM_Init232(&subcon, 1);
  EXPECT_EQ(LIB_Do_Command('B', 'S', nullptr, 0, out, sizeof out), 0);
}

TEST_F(Commands, TheBoardsPortRingTakesNoMoreThanTheAnswerHoldsOrItHasRoomFor) {
  PortLine line(subcon, PORT_PACKING | PORT_CRC16, 6, "/dev/ttyACM0");
  ASSERT_TRUE(line.opened());
  com_rxwr[0] = com_rxrd[0] = 0;
  // A count of 2000 with 3 bytes behind it: the 3 bytes.
  line.Put(frame({ACK, 0xD0, 0x07, 'a', 'b', 'c'}));
  EXPECT_EQ(COM_Uart_Receive(4), 0x100 + 'a');
  EXPECT_EQ(COM_Uart_Receive(4), 0x100 + 'b');
  EXPECT_EQ(COM_Uart_Receive(4), 0x100 + 'c');
  EXPECT_EQ(line.Sent(), frame({'S', 'R', 0, 0, 0}));
  // 1100 bytes: the ring holds 1023 of them.
  Bytes many = {ACK, 0x4C, 0x04};
  for (int i = 0; i < 1100; ++i) many.push_back(static_cast<u8>(i));
  line.Put(frame(many));
  ClockManual(0, 1);  // the read after the last byte finds no answer: its waits pass at once
  int taken = 0;
  while (COM_Uart_Receive(4) == 0x100 + static_cast<u8>(taken) && taken < 1100) ++taken;
  EXPECT_EQ(taken, COM_RING_SIZE - 1);
}

}  // namespace
