// Report output to the PC: the register's SendReportData in the test process on serial port
// 1, sim/pcpeer as the PC at the far end answering each record ACK, NAK or 0x04 as told, and
// the records it received, also in blocks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/comm/comrecord.h"
#include "app/core/options.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "sim/lib/pc_client.h"
#include "tests/support/pclink_line.h"
#include "tests/support/program.h"

namespace {

class PcReport : public PcLineTest {
 protected:
  void SetUp() override {
    PcLineTest::SetUp();
    peer_ = std::make_unique<Program>(root_, "pcpeer");
    ASSERT_TRUE(PcPeerReady(10000)) << peer_->Log();
    OpenLine("/dev/ttyS0");
  }
  void TearDown() override {
    PcLineTest::TearDown();
    peer_.reset();
  }
  // Sends one report record of the text with its ";" (the way the report writers end it),
  // or the empty record.
  static void Send(const std::string& fields) {
    WM_ComLength.set(0);
    if (!fields.empty()) CopyComBuf(fields.c_str());
    SendReportData();
  }
  // The records the PC received since the last call, as pcpeer shows them.
  static std::vector<std::string> Received() { return PcTexts(PcPeerControl("records")); }
  std::unique_ptr<Program> peer_;
};

TEST_F(PcReport, ARecordRefusedFourTimesIsDeliveredOnItsFifthTry) {
  ASSERT_EQ(PcPeerControl("answer nak 4"), "ok");
  Send("7;Total;12,50");
  EXPECT_EQ(PendingError(ErrorNumber.get()), 0);
  EXPECT_EQ(Received(), std::vector<std::string>(5, "7;Total;12,50"));
  const auto state = PcPeerState();
  EXPECT_EQ(state.at("naks"), "4");
  EXPECT_EQ(state.at("acks"), "1");
}

TEST_F(PcReport, AnAnswer04EndsTheJobWithError41) {
  ASSERT_EQ(PcPeerControl("answer 04"), "ok");
  Send("1;first");
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_COMM_TIMEOUT);
  Send("2;second");  // the job's later records are not sent
  EXPECT_EQ(Received(), std::vector<std::string>{"1;first"});
  const auto state = PcPeerState();
  EXPECT_EQ(state.at("records"), "1");
  EXPECT_EQ(state.at("eots"), "1");
}

TEST_F(PcReport, InBlockModeRecordsGoOutAsBlocksOfLines) {
  SetOption(OPT_BLOCK_MODE, true);
  const std::string a(199, 'a'), b(199, 'b'), c(199, 'c');
  Send(a);  // 200 bytes with its ";"
  Send(b);
  EXPECT_TRUE(Received().empty());  // both wait in the block
  Send(c);  // no room for it: the block goes, with CR LF between its lines, none at the end
  EXPECT_EQ(Received(), std::vector<std::string>{a + "\\x0D\\x0A" + b});
  Send("");  // an empty record sends the rest
  EXPECT_EQ(Received(), std::vector<std::string>{c});
  Send("");  // nothing left
  EXPECT_TRUE(Received().empty());

  // A record that fits no block, not even an empty one, goes out on its own after the block.
  const std::string small(99, 's'), big(509, 'B');
  Send(small);
  Send(big);
  EXPECT_EQ(Received(), (std::vector<std::string>{small, big}));
  Send("");
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(PendingError(ErrorNumber.get()), 0);
}

TEST_F(PcReport, WithoutBlocksARecordIsCutAt512Bytes) {
  Send(std::string(543, 'x'));
  EXPECT_EQ(Received(), std::vector<std::string>{std::string(512, 'x')});
}

}  // namespace
