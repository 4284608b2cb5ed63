// Keys of the PC link's remote keyboard while the register asks the operator a question: the
// operation that asked is not finished, so the keys are answered "busy" and do nothing; the
// operator's answer then ends the operation as if no key had come.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/engine/error.h"
#include "sim/lib/pc_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"
#include "tests/support/screen.h"

namespace {

constexpr unsigned DEPT_1 = 5001, TENDER_1 = 701, TENDER_2 = 702;
constexpr int WAIT_MS = 90000, SCREEN_W = 1024, SCREEN_H = 768;
// The tender's status word goes as two fields of bit digits; bit 13 (a number is asked
// first) is digit 6 of the high byte's field.
constexpr std::size_t STATUS_HIGH_FIELD = 4;

// Tender 2 asks for the payment's number before it pays (typed on the serial keyboard on port
// 2 and confirmed with the tender's key again); the question waits on the screen.
class RemoteKeysWhileAsked : public PcSaleRun {
 protected:
  void SetUp() override {
    PcSaleRun::SetUp();
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    keys_ = std::make_unique<SerialKeys>(root_, std::vector<u16>{TENDER_2});
    ASSERT_TRUE(r_->Start()) << r_->Log();
    std::vector<std::string> fields;
    for (const std::string& record : PcTexts(r_->Request("download 9700"))) {
      if (record.rfind("700;2;", 0) != 0) continue;
      std::size_t from = 0;
      for (std::size_t to; (to = record.find(';', from)) != std::string::npos; from = to + 1)
        fields.push_back(record.substr(from, to - from));
      fields.push_back(record.substr(from));
    }
    ASSERT_GT(fields.size(), STATUS_HIGH_FIELD) << r_->Log();
    fields[STATUS_HIGH_FIELD] += "6";
    std::string upload = "upload " + fields[0];
    for (std::size_t i = 1; i < fields.size(); ++i) upload += ";" + fields[i];
    ASSERT_EQ(r_->Answer(upload), (std::vector<u8>{0x06, 0})) << upload << r_->Log();
  }
  void TearDown() override {
    PcSaleRun::TearDown();
    keys_.reset();
  }
  bool Asking() {
    return WaitFor(
        [&] {
          const auto shot = FbShot(root_, SCREEN_W, SCREEN_H, WAIT_MS);
          return !shot.empty() && (FindText(shot, SCREEN_W, "Number").x >= 0 ||
                                   FindText(shot, SCREEN_W, "Number", 2, 2).x >= 0);
        },
        WAIT_MS);
  }
  std::unique_ptr<SerialKeys> keys_;
};

// A sale of 5,00 is being paid with tender 2, which asks for its number. The PC's cash key and
// a whole sale of its own, typed meanwhile, are refused busy (they would have paid the sale
// inside its payment, and the number then paid it a second time). The number answers: the
// sale is paid once, with tender 2, and the PC's keys work again afterwards.
TEST_F(RemoteKeysWhileAsked, AreRefusedBusyAndTheSaleIsPaidOnce) {
  const std::size_t mark = r_->Printed().size();
  ASSERT_EQ(r_->Keys({'5', '0', '0', DEPT_1}), 0) << r_->Log();
  keys_->Keys("", {TENDER_2});
  ASSERT_TRUE(Asking()) << r_->Log();
  EXPECT_EQ(r_->KeysOnce({TENDER_1}), ERR_SYSTEM_BUSY) << r_->Log();
  EXPECT_EQ(r_->KeysOnce({'2', '0', '0', DEPT_1, TENDER_1}), ERR_SYSTEM_BUSY) << r_->Log();
  keys_->Keys("4711", {TENDER_2});
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  ASSERT_EQ(r_->Keys({'3', '0', '0', DEPT_1, TENDER_1}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000002")) << r_->Log();

  const std::vector<std::string> printed = r_->PrintedSince(mark);
  const std::vector<std::string> first = LinesBefore(printed, "#000001");
  EXPECT_EQ(CountLinesWith(first, "Tender 2"), 1u) << ::testing::PrintToString(printed);
  EXPECT_EQ(CountLinesWith(first, "Tender 1"), 0u) << ::testing::PrintToString(printed);
  EXPECT_EQ(CountLinesWith(first, "2,00"), 0u) << ::testing::PrintToString(printed);
  EXPECT_EQ(CountLinesWith(printed, "Tender 1"), 1u) << ::testing::PrintToString(printed);
}

}  // namespace
