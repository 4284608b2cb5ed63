// Printing on another register's printer over the network line held by the test (manual
// clock): a job cut into frames, the blank coding, the answers that make a frame wait, the
// printer port reserved for one register at a time, and the frames the printer side refuses.
#include "app/comm/netprint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/comm/comm.h"
#include "app/comm/network.h"
#include "app/core/clock.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lx_jctl.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/core/wm_net.h"
#include "app/engine/transaction.h"
#include "common/clock.h"
#include "tests/support/net_line.h"
#include "tests/support/spooler.h"

namespace {

constexpr int KP1 = 3;             // print destination of kitchen printer 1
constexpr u8 KP1_ON_2 = 22;        // port code: register 2, its serial port 2
constexpr u8 KP1_CODE = 3 * 10 + 2;
constexpr u8 KP1_INTERNAL = 3 * 10 + 0;  // kitchen printer 1 on the internal printer

std::vector<std::string> shown;  // the lines of the operator display
void trace(int output, const char* l1, const char*) {
  if (output == 1 && l1 != nullptr) shown.emplace_back(l1);
}

class NetworkPrinting : public NetLineTest {
 protected:
  void SetUp() override {
    NetLineTest::SetUp();
    while (ReadNetPBuffer() <= 255) {
    }
    NetSpaceCount = 0;
    JCT_PrintStatus.store(1);  // the internal printer is there and ready
    JCT_run.store(1);
    EmptySpooler();
    shown.clear();
    OutPutTrace = trace;
  }
  void TearDown() override {
    OutPutTrace = nullptr;
    JCT_run.store(0);
    EmptySpooler();
    NetLineTest::TearDown();
  }
  static void Kitchen1(u8 port) {
    SetParam(P_KITCHEN_TYPE, 3);
    SetParam(P_KITCHEN_PORT, port);
  }
  // A job for kitchen printer 1 as the print code writes it.
  static void Job(const Octets& bytes) {
    NetBufMarker(NET_JOB_OPEN, KP1);
    for (u8 b : bytes) SendPrinter(KP1_ON_2, b);
    NetBufMarker(NET_JOB_END, 0);
  }
  // Register 2 answers the frame `f` it got with `status`.
  static void Answer(const Octets& f, u8 status) {
    Receive({f[1], f[0], 0, NET_FRAME_ANSWER, status, f[2], f[3], f[4]});
  }
  // The next frame the register sends, answered with `status`.
  Octets NextFrame(u8 status = 0) {
    CheckNetwork();
    const std::vector<Octets> sent = Sent();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1 || sent[0].size() < 5) return {};
    Answer(sent[0], status);
    return sent[0];
  }
  // The status of the answer this register sent to a print frame of another register.
  u8 Served(const Octets& frame) {
    Receive(frame);
    const std::vector<Octets> sent = Sent();
    return sent.size() == 1 && sent[0].size() >= 5 ? sent[0][4] : 0xFF;
  }
};

TEST_F(NetworkPrinting, AJobGoesInFramesOf255BytesToTheRegisterOfThePrinter) {
  Join(1, 3);
  Kitchen1(KP1_ON_2);
  Octets text(600);
  for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<u8>('A' + k % 26);
  Job(text);
  Octets got;
  const struct {
    std::size_t size;
    u8 type;
  } frames[] = {{255, 251}, {255, 251}, {90, 250}};
  for (const auto& f : frames) {
    const Octets frame = NextFrame();
    ASSERT_EQ(frame.size(), 5 + f.size);
    EXPECT_EQ(frame[0], 2);
    EXPECT_EQ(frame[3], f.type);
    EXPECT_EQ(frame[4], KP1_CODE);
    got.insert(got.end(), frame.begin() + 5, frame.end());
  }
  EXPECT_EQ(got, text);
  CheckNetwork();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(WM_NetPrintMarker.get(), 0);
}

TEST_F(NetworkPrinting, BlanksTravelAsACountAndMarkerBytesAsThemselves) {
  Join(1, 3);
  Kitchen1(KP1_ON_2);
  Octets text = {'X'};
  for (int k = 0; k < 40; ++k) text.push_back(' ');
  for (int b : {251, int{'Y'}, int{'Z'}, 32, 32, 32}) text.push_back(static_cast<u8>(b));
  // Stray bytes before the job belong to no job and are passed over.
  for (int b : {int{'Q'}, 32, 5}) WriteNetPBuffer(static_cast<u8>(b));
  Job(text);
  const Octets frame = NextFrame();
  ASSERT_EQ(frame.size(), 5 + 8u);
  EXPECT_EQ(Octets(frame.begin() + 5, frame.end()), (Octets{'X', 32, 40, 251, 'Y', 'Z', 32, 3}));
  EXPECT_EQ(frame[3], 250);
}

// Register 2's printer has no paper: the frame waits 10 x 1 + 500 ms after each answer and
// goes again with its number until it is taken; the output's paper flag follows the answers.
TEST_F(NetworkPrinting, AFrameTheOtherRegisterRefusesIsSentAgainLater) {
  Join(1, 3);
  Kitchen1(KP1_ON_2);
  Job({'A', 'B'});
  const Octets first = NextFrame(2);
  EXPECT_EQ(NetwPaperStatus(KP1), 0);
  ClockAdvance(509);
  CheckNetwork();
  EXPECT_TRUE(Sent().empty());
  ClockAdvance(1);
  const Octets again = NextFrame(1);  // now reserved for another register
  EXPECT_EQ(again, first);
  EXPECT_EQ(NetwPaperStatus(KP1), 0);
  ClockAdvance(510);
  EXPECT_EQ(NextFrame(0), first);
  EXPECT_EQ(NetwPaperStatus(KP1), 1);
  CheckNetwork();
  EXPECT_TRUE(Sent().empty());
  // A switched-off register's frames are dropped.
  Job({'C'});
  McStatus[2] = MC_SWITCHED_OFF;
  CheckNetwork();
  CheckNetwork();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(WM_NetPrintMarker.get(), 0);
}

// A job that the print code left open is ended, not cut off, when the next ticket starts or
// the next job opens: what it holds goes out in its own last frame, before the next job.
TEST_F(NetworkPrinting, AJobLeftOpenEndsWithWhatItHolds) {
  Join(1, 3);
  Kitchen1(KP1_ON_2);
  const struct {
    const char* what;
    void (*next)();
  } cases[] = {{"a ticket starts", [] {
                  TicketStart();
                  Job({'C'});
                }},
               {"a job opens", [] { Job({'C'}); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NetBufMarker(NET_JOB_OPEN, KP1);
    for (u8 b : {'A', 'B'}) SendPrinter(KP1_ON_2, b);
    c.next();  // and the job 'C' after it
    const Octets left = NextFrame();
    ASSERT_EQ(left.size(), 5 + 2u) << testing::PrintToString(left);
    EXPECT_EQ(left[3], 250);
    EXPECT_EQ(Octets(left.begin() + 5, left.end()), (Octets{'A', 'B'}));
    const Octets next = NextFrame();
    ASSERT_EQ(next.size(), 5 + 1u);
    EXPECT_EQ(next[3], 250);
    EXPECT_EQ(next[5], 'C');
    CheckNetwork();
    EXPECT_TRUE(Sent().empty());
  }
}

// A printer of this register's own number prints here, without the line.
TEST_F(NetworkPrinting, APrinterOfTheOwnRegisterPrintsWithoutTheLink) {
  SetParam(P_REGISTER, 2);
  Kitchen1(20);
  NetBufMarker(NET_JOB_OPEN, KP1);
  for (int b : {int{'H'}, 32, 32, int{'I'}, 0}) SendPrinter(20, static_cast<u8>(b));
  NetBufMarker(NET_JOB_END, 0);
  CheckNetwork();
  EXPECT_EQ(SpooledLines(), (std::vector<std::string>{"H  I"}));
  EXPECT_EQ(WM_NetPortOwner[0], 0);
}

// Register 2 serves print frames for its internal printer: one register's job at a time, a
// reservation released after 20 s with the release sequence, repeats printed once, and
// frames for no printer refused.
TEST_F(NetworkPrinting, ThePrinterServesOneRegisterAtATime) {
  Join(2, 3);
  EXPECT_EQ(Served({2, 1, 1, 251, KP1_INTERNAL, 'A', 0}), 0);
  EXPECT_EQ(Served({2, 1, 1, 251, KP1_INTERNAL, 'A', 0}), 0);  // its answer was lost
  EXPECT_EQ(Served({2, 3, 1, 251, KP1_INTERNAL, 'C', 0}), 1);
  EXPECT_EQ(Served({2, 1, 2, 250, KP1_INTERNAL, 'B', 32, 2, 'B', 0}), 0);
  EXPECT_EQ(Served({2, 3, 1, 251, KP1_INTERNAL, 'C', 0}), 0);
  EXPECT_EQ(SpooledLines(), (std::vector<std::string>{"A", "B  B", "C"}));

  // Register 3 stops in the middle of its job; register 1 waits 20 s for the printer.
  ClockAdvance(19999);
  EXPECT_EQ(Served({2, 1, 3, 251, KP1_INTERNAL, 'D', 0}), 1);
  ClockAdvance(1);
  EXPECT_EQ(Served({2, 1, 3, 251, KP1_INTERNAL, 'D', 0}), 0);
  // The release sequence ends what register 3 left half printed: five feeds, then the cut.
  EXPECT_EQ(SpooledLines(), (std::vector<std::string>{"\x1f\n\n\n\n\n", "\x1f\x1cJ\x01", "D"}));

  const struct {
    const char* what;
    u8 code;
  } refused[] = {{"port digit 7", 37}, {"port digit 8", 38}, {"presence digit 9", 39},
                 {"output 25", 250}, {"output 20", 200}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Served({2, 3, 9, 250, c.code, 'X', 0}), 2);
  }
  EXPECT_TRUE(SpooledLines(true).empty());
  // Counts of 255 blanks print as such, bounded by the frame.
  Octets wide = {2, 1, 4, 250, KP1_INTERNAL};  // the end of register 1's job
  for (int k = 0; k < 100; ++k) {
    wide.push_back(32);
    wide.push_back(255);
  }
  wide.push_back(0);
  EXPECT_EQ(Served(wide), 0);
  std::size_t blanks = 0;
  for (const std::string& line : SpooledLines()) blanks += line.size();
  EXPECT_EQ(blanks, 25500u);
}

}  // namespace
