// Report output to the PC: the register's SendReportData in the test process on serial port
// 1, sim/pcpeer as the PC at the far end answering each record ACK, NAK or 0x04 as told, and
// the records it received, also in blocks; the report journal sent the same way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/comm/comrecord.h"
#include "app/core/am.h"
#include "app/core/datamem.h"
#include "app/core/jbcd.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/engine/error.h"
#include "app/files/plu.h"
#include "app/reports/rjournal.h"
#include "app/reports/sreport.h"
#include "app/reports/totals.h"
#include "sim/lib/pc_client.h"
#include "tests/support/bcd_text.h"
#include "tests/support/pclink_line.h"
#include "tests/support/program.h"

namespace {

class PcReport : public PcLineTest {
 protected:
  void SetUp() override {
    PcLineTest::SetUp();
    peer_ = std::make_unique<Program>(root_, "pcpeer");
    ASSERT_TRUE(PcPeerReady(90000)) << peer_->Log();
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

// The report journal goes to the PC a line a record, without the lines' zero bytes. A Z
// clears it once all of it has been delivered; a transfer that fails keeps it; a C clears it
// without sending.
TEST_F(PcReport, TheReportJournalGoesToThePcLineByLine) {
  constexpr u32 base = 60000;
  AM_RJournalBase.set(base);
  AM_RJournalSize.set(1);
  AM_RJournalUnit.set(256);
  auto journal = [] {
    RW_RJournal(2, nullptr, 0);
    for (std::string line : {"1;Z1", "2;Total;12,50"}) {
      line.push_back(0);
      ASSERT_EQ(RW_RJournal(0, line.data(), static_cast<u32>(line.size())), 1);
    }
  };
  const std::vector<std::string> lines{"1;Z1", "2;Total;12,50"};
  journal();
  GetRJournal('X');
  EXPECT_EQ(Received(), lines);
  EXPECT_EQ(LoadLe<u32>(MemPtr + base), 19u);

  ASSERT_EQ(PcPeerControl("answer 04"), "ok");
  GetRJournal('Z');
  EXPECT_EQ(PendingError(ErrorNumber.get()), ERR_COMM_TIMEOUT);
  EXPECT_EQ(Received(), std::vector<std::string>{"1;Z1"});
  EXPECT_EQ(LoadLe<u32>(MemPtr + base), 19u) << "kept: the PC did not get it all";

  ErrorNumber.set(0);
  ASSERT_EQ(PcPeerControl("answer ack"), "ok");
  GetRJournal('Z');
  EXPECT_EQ(Received(), lines);
  EXPECT_EQ(LoadLe<u32>(MemPtr + base), 0u);

  // In block mode the lines go in one block, closed by an empty record.
  SetOption(OPT_BLOCK_MODE, true);
  journal();
  GetRJournal('X');
  EXPECT_EQ(Received(), std::vector<std::string>{"1;Z1\\x0D\\x0A2;Total;12,50"});

  journal();
  GetRJournal('C');
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(LoadLe<u32>(MemPtr + base), 0u);
}

// A report asked remotely (mode "X") of the departments: each department with totals goes to the PC
// as a record: period 1, plain (breakdown 1 on the wire), instance 1, section 3, the record's
// number and name, and its eight fields (empty where the field is not kept), then the report's
// counter line; around them the period line, and the end record with "Finished!".
TEST_F(PcReport, ARemoteReportSendsEachRecordWithTotals) {
  InitTotSal();
  InitDept();
  SetParam(P_REGISTER, 1);
  WM_Decimals.set(2);
  const struct {
    u32 dept;
    const char *qty, *amount;
  } sales[] = {{1, "2", "500"}, {2, "1", "100"}};
  for (const auto& sale : sales) {
    for (u8 mode : {0, 1}) {  // the posting, then the counted marks cleared
      WM_SaleRegs.fill(0);
      WM_SaleRegs.set(0, ONE);
      WM_SaleRegs.set(1, num(sale.qty));
      WM_SaleRegs.set(2, num(sale.amount));
      WM_BalUpdate.set(mode);
      AddDeptTotal(sale.dept);
    }
  }
  WM_BalUpdate.set(0);
  WM_EntryNumber.set(3);
  GetSysReport('X');  // its closing save finds no data-memory file in this test
  const std::vector<std::string> got = Received();
  ASSERT_EQ(got.size(), 6u) << ::testing::PrintToString(got);
  EXPECT_EQ(got[0], "0;0;0;0;1;\"Period 1: Standard\";\"X\";\"SHOP NAME\";\"SN:\";0");
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.begin() + 4),
            (std::vector<std::string>{
                "1;1;1;3;1;\"Dept   1\";1;2;5,00;0;0,00;0,00;0,00;0,00",
                "1;1;1;3;2;\"Dept   2\";1;1;1,00;0;0,00;0,00;0,00;0,00",
                "0;0;0;0;4;\"X-Counter   :000001\";1",
            }));
  EXPECT_EQ(got[4].rfind("0;0;0;0;6;", 0), 0u) << got[4];  // the end record
  EXPECT_EQ(got[5], "0;0;0;0;0;\"Finished!\";0");
}

// The stock report asked remotely sends one record per PLU with a stock: its number, its
// descriptor, the quantity and the value (stock field 2); a PLU whose stock is a link to
// another and the PLUs without stock send none. (Checked by eye against the PLU records.)
TEST_F(PcReport, TheStockReportSendsEachPluWithAStock) {
  InitPlu();
  SetParam(P_REGISTER, 1);
  WM_Decimals.set(2);
  const struct {
    u32 plu;
    const char *qty, *value;
  } stock[] = {{1, "10", "700"}, {5, "2", "150"}};
  for (const auto& s : stock) {
    WM_PluNo.set(s.plu);
    ASSERT_EQ(ReadPluInventory(), 1);
    WM_PluStock.set(0, num(s.qty));
    WM_PluStock.set(1, num(s.value));
    ASSERT_EQ(WritePluInventory(0), 1);
  }
  WM_PluNo.set(2);
  ASSERT_EQ(ReadPluInventory(), 1);
  WM_PluStock.set(0, Bcd{{0, 0x1A}});  // a link to PLU 1
  ASSERT_EQ(WritePluInventory(0), 1);
  WM_EntryNumber.set(20);
  GetSysReport('X');
  const std::vector<std::string> got = Received();
  ASSERT_EQ(got.size(), 5u) << ::testing::PrintToString(got);  // the end record and "Finished!"
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3),
            (std::vector<std::string>{
                "1;1;1;20;1;\"PLU1\";10;7,00",
                "1;1;1;20;5;\"PLU5\";2;1,50",
                "0;0;0;0;4;\"X-Counter   :000001\";1",
            }));
  EXPECT_EQ(got[4], "0;0;0;0;0;\"Finished!\";0");
}

}  // namespace

namespace {

// The end of a report asked remotely: without the time (option 285) and the receipt counter
// (option 284) their fields stay empty; in block mode the records still in the block go out
// with the end record.
TEST_F(PcReport, TheEndRecordAndTheLastBlock) {
  InitTotSal();
  InitDept();
  SetParam(P_REGISTER, 1);
  WM_Decimals.set(2);
  WM_SaleRegs.fill(0);
  WM_SaleRegs.set(0, ONE);
  WM_SaleRegs.set(1, num("1"));
  WM_SaleRegs.set(2, num("250"));
  AddDeptTotal(1);
  SetOption(OPT_END_NO_TIME, true);
  SetOption(OPT_END_NUMBER_0, true);
  WM_EntryNumber.set(3);
  GetSysReport('X');
  std::vector<std::string> got = Received();
  ASSERT_EQ(got.size(), 5u) << ::testing::PrintToString(got);
  EXPECT_EQ(got[3].rfind("0;0;0;0;6;\""), 0u) << got[3];
  EXPECT_EQ(got[3].substr(got[3].size() - 2), ";;") << got[3];
  EXPECT_EQ(got[4], "0;0;0;0;0;\"Finished!\";0");

  SetOption(OPT_BLOCK_MODE, true);
  ErrorNumber.set(0);  // the closing save found no data-memory file
  WM_EntryNumber.set(3);
  GetSysReport('X');
  got = Received();
  ASSERT_EQ(got.size(), 1u) << "one block, sent at the end" << ::testing::PrintToString(got);
  EXPECT_NE(got[0].find("\"Dept   1\""), std::string::npos) << got[0];
  EXPECT_NE(got[0].find("0;0;0;0;0;\"Finished!\";0"), std::string::npos) << got[0];
}

}  // namespace
