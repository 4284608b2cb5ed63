// Reports asked for by the PC: the running register with the board simulator and sim/pcpeer,
// sales typed on the remote keyboard, "report ..." requests whose records and answer pcpeer
// hands back, and the report records uploaded again to restore the totals.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/options.h"
#include "sim/lib/pc_client.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using Lines = std::vector<std::string>;
constexpr unsigned CASH = 701, DEPT_1 = 5001, DEPT_2 = 5002, DEPT_3 = 5003;
const std::vector<u8> kAck0 = {0x06, 0x00};

bool starts(const std::string& s, const std::string& head) {
  return s.compare(0, head.size(), head) == 0;
}

// The records of one report section (period 1, plain, instance 1): "1;1;1;<section>;...".
Lines section_records(const Lines& texts, int section) {
  Lines out;
  const std::string head = "1;1;1;" + std::to_string(section) + ";";
  for (const std::string& t : texts)
    if (starts(t, head)) out.push_back(t);
  return out;
}

class PcReports : public PcSaleRun {
 protected:
  void Start() {
    std::ofstream(root_.sd() / "jpos.key") << "1234567";
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    ASSERT_TRUE(r_->Start()) << r_->Log();
    ASSERT_EQ(r_->Answer("clock 103000 24122026"), kAck0) << r_->Log();
  }
  // Sales of 1,00 on department 1, 2,50 on department 3 (and 4,00 on department 2).
  void Sell(bool dept2 = false) {
    ASSERT_EQ(r_->Keys({'1', '0', '0', DEPT_1, CASH}), 0) << r_->Log();
    ASSERT_EQ(r_->Keys({'2', '5', '0', DEPT_3, CASH}), 0) << r_->Log();
    if (dept2) {
      ASSERT_EQ(r_->Keys({'4', '0', '0', DEPT_2, CASH}), 0) << r_->Log();
    }
  }
  // A report request: its records into `texts`, its answer returned.
  std::vector<u8> Report(const std::string& request, Lines* texts = nullptr) {
    const std::string reply = r_->Request("report " + request);
    if (texts != nullptr) *texts = PcTexts(reply);
    return PcAnswer(reply);
  }
};

// The department X for the PC: the period line with the mode, "SN:" and the serial, a record
// per department with sales (counter, quantity, amount), the end record with the date and time
// set by the PC and the receipt counter, "Finished!" and error 0; nothing printed without
// option 125. Mode P prints it.
TEST_F(PcReports, TheDepartmentXGoesToThePc) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Lines before_sales;
  // Before any sale: "UnKnown   Report" (nothing to report), with its end record.
  ASSERT_EQ(Report("SX0000003", &before_sales), (std::vector<u8>{0x06, 0x05})) << r_->Log();
  EXPECT_EQ(before_sales.back(), "0;0;0;0;0;\"UnKnown   Report\";5");
  ASSERT_GE(before_sales.size(), 2u) << ::testing::PrintToString(before_sales);
  // The end record's receipt counter before the sales.
  const std::string end0 = before_sales[before_sales.size() - 2];
  const unsigned receipts0 = std::stoul(end0.substr(end0.rfind(';') + 1));
  ASSERT_NO_FATAL_FAILURE(Sell());
  const std::size_t printed = r_->Printed().size();

  Lines texts;
  ASSERT_EQ(Report("SX0000003", &texts), kAck0) << r_->Log();
  ASSERT_GE(texts.size(), 5u) << ::testing::PrintToString(texts);
  EXPECT_TRUE(starts(texts[0], "0;0;0;0;1;\"Period 1:")) << texts[0];
  EXPECT_NE(texts[0].find(";\"X\";"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find(";\"SN:1234567\";0"), std::string::npos) << texts[0];
  const Lines depts = section_records(texts, 3);
  ASSERT_EQ(depts.size(), 2u) << ::testing::PrintToString(texts);
  EXPECT_TRUE(starts(depts[0], "1;1;1;3;1;\"Dept   1\";1;1;1,00;")) << depts[0];
  EXPECT_TRUE(starts(depts[1], "1;1;1;3;3;\"Dept   3\";1;1;2,50;")) << depts[1];
  const std::string end = texts[texts.size() - 2];
  EXPECT_TRUE(starts(end, "0;0;0;0;6;\"24.12.2026\";\"10:3")) << end;
  EXPECT_EQ(std::stoul(end.substr(end.rfind(';') + 1)), receipts0 + 2) << end;
  EXPECT_EQ(texts.back(), "0;0;0;0;0;\"Finished!\";0");

  // Mode P prints the report; the X before it printed nothing (its lines would stand before).
  ASSERT_EQ(Report("SP0000003"), kAck0) << r_->Log();
  const auto since = [&] {
    const Lines all = r_->Printed();
    return Lines(all.begin() + static_cast<long>(std::min(printed, all.size())), all.end());
  };
  const auto count = [](const Lines& lines, const std::string& text) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  ASSERT_TRUE(WaitFor([&] { return count(since(), "X-Counter") > 0; }, 90000)) << r_->Log();
  const Lines after = since();
  EXPECT_EQ(count(after, "System    Report"), 1) << ::testing::PrintToString(after);
  EXPECT_EQ(count(after, "X-Counter"), 1) << ::testing::PrintToString(after);
}

// A request of an unknown kind is answered 0x04 alone; a user report that does not exist is
// error 5; a range limits the records; requests cut short, with letters among the digits or of
// an unknown mode are error 1 and run nothing.
TEST_F(PcReports, KindsRangesAndBadRequests) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Sell(true));
  Lines texts;
  EXPECT_EQ(Report("QX0000003", &texts), std::vector<u8>{0x04});
  EXPECT_TRUE(texts.empty()) << ::testing::PrintToString(texts);
  EXPECT_EQ(Report("UX099000000"), (std::vector<u8>{0x06, 0x05})) << r_->Log();
  // User report 199 sends the report journal, which this register does not keep.
  EXPECT_EQ(Report("UX199000000", &texts), (std::vector<u8>{0x06, 0x05})) << r_->Log();
  EXPECT_TRUE(texts.empty()) << ::testing::PrintToString(texts);

  ASSERT_EQ(Report("SX0000003;2;3", &texts), kAck0) << r_->Log();
  const Lines depts = section_records(texts, 3);
  ASSERT_EQ(depts.size(), 2u) << ::testing::PrintToString(texts);
  EXPECT_TRUE(starts(depts[0], "1;1;1;3;2;") && starts(depts[1], "1;1;1;3;3;"))
      << ::testing::PrintToString(depts);

  const std::vector<u8> invalid = {0x06, 0x01};
  for (const char* bad : {"SX000003", "SX00a0003", "SQ0000003", "UZ00200", "Sx00000031", "S"}) {
    EXPECT_EQ(Report(bad, &texts), invalid) << bad << r_->Log();
    EXPECT_TRUE(texts.empty()) << bad << ::testing::PrintToString(texts);
  }
  // Nothing was cleared by them.
  ASSERT_EQ(Report("SX0000003", &texts), kAck0) << r_->Log();
  EXPECT_EQ(section_records(texts, 3).size(), 3u) << ::testing::PrintToString(texts);
}

// The department and tax records of an X, captured, cleared by a Z and uploaded again: the
// next X sends the same records.
TEST_F(PcReports, UploadedReportRecordsRestoreTheTotals) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Sell(true));
  Lines depts, taxes;
  ASSERT_EQ(Report("SX0000003", &depts), kAck0) << r_->Log();
  Report("SX0000005", &taxes);  // error 5 when no tax has totals
  const Lines captured = section_records(depts, 3);
  const Lines captured_taxes = section_records(taxes, 5);
  ASSERT_EQ(captured.size(), 3u) << ::testing::PrintToString(depts);

  Lines texts;
  ASSERT_EQ(Report("SZ0000003"), kAck0) << r_->Log();
  if (!captured_taxes.empty()) {
    ASSERT_EQ(Report("SZ0000005"), kAck0) << r_->Log();
  }
  EXPECT_EQ(Report("SX0000003", &texts), (std::vector<u8>{0x06, 0x05})) << "cleared";
  EXPECT_TRUE(section_records(texts, 3).empty()) << ::testing::PrintToString(texts);

  for (const std::string& record : captured)
    EXPECT_EQ(r_->Answer("upload " + record), kAck0) << record << r_->Log();
  for (const std::string& record : captured_taxes)
    EXPECT_EQ(r_->Answer("upload " + record), kAck0) << record << r_->Log();
  ASSERT_EQ(Report("SX0000003", &texts), kAck0) << r_->Log();
  EXPECT_EQ(section_records(texts, 3), captured);
  Report("SX0000005", &texts);
  EXPECT_EQ(section_records(texts, 5), captured_taxes);

  // A breakdown of 0 on the wire, or past the last, is refused.
  EXPECT_EQ(r_->Answer("upload 1;0;1;3;1;\"x\";1;1;9,00;"), (std::vector<u8>{0x06, 0x06}));
  EXPECT_EQ(r_->Answer("upload 1;8;1;3;1;\"x\";1;1;9,00;"), (std::vector<u8>{0x06, 0x06}));
  ASSERT_EQ(Report("SX0000003", &texts), kAck0) << r_->Log();
  EXPECT_EQ(section_records(texts, 3), captured);
}

}  // namespace
