// The card table, the card check before a sale and the loyalty card reader in the running
// register: sim/pcpeer as the PC (file 242, remote keyboard), sim/eftsim --protocol loyalty
// as the loyalty reader on serial port 3, the receipt on the board's printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/control.h"
#include "tests/support/eft_terminal.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using Lines = std::vector<std::string>;

constexpr unsigned CLEAR = 1, RECORD = 2, ENTER = 13, TYPE = 19, DEPT_1 = 5001, CASH = 701,
                   DRAWER_2 = 802, LOCK_CODE_R = 251, LOCK_CODE_P = 255;
constexpr int TIMEOUT_MS = 90000;
constexpr int INVALID_FUNCTION = 6, EFT_COMM = 51;
// The factory drawer file: 37-byte records at 21214, the function word at 18.
constexpr u32 DRAWER_BASE = 21214, DRAWER_SIZE = 37;
constexpr u16 DRAWER_LOYALTY_WORD = 0x0200;
constexpr u8 READER_PORT = 3;
constexpr const char* READER_DEVICE = "/dev/ttyS2";

std::vector<unsigned> Typed(const std::string& text, unsigned key) {
  std::vector<unsigned> codes(text.begin(), text.end());
  codes.push_back(key);
  return codes;
}

int Keys(PcRegister& r, const std::vector<unsigned>& codes) {
  std::string request = "keys";
  for (unsigned c : codes) request += " " + std::to_string(c);
  const std::vector<u8> a = r.Answer(request);
  return a.size() == 2 && a[0] == 0x06 ? a[1] : -1;
}

bool Has(const Lines& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != l.npos; });
}

// Records of file 242 go in by upload and come back by download with the same fields;
// record 2 edited in program 50 by keys is printed and downloaded so; record 9 of the five
// cannot be chosen.
TEST(CardTableFile, UploadedAndProgrammedRecordsComeBack) {
  TempRoot root;
  PcRegister r(root);
  r.SellingSettings();
  WithCardTable(r);
  SetFileOption(root, OPT_SOFT_MODE_LOCK);
  ASSERT_TRUE(r.Start()) << r.Log();
  const std::vector<u8> ack0 = {0x06, 0x00};
  EXPECT_EQ(r.Answer("upload 242;1;1000;1999;1;3;7;"), ack0) << r.Log();
  EXPECT_EQ(r.Answer("upload 242;2;4000000000;0;2;0;0;"), ack0);
  EXPECT_EQ(PcTexts(r.Request("download 242 1 2")),
            (Lines{"242;1;1000;1999;1;3;7", "242;2;4000000000;0;2;0;0"}));

  ASSERT_EQ(Keys(r, {LOCK_CODE_P}), 0);
  const std::size_t from = r.Printed().size();
  ASSERT_EQ(Keys(r, Typed("50", TYPE)), 0) << r.Log();
  EXPECT_EQ(Keys(r, Typed("9", RECORD)), INVALID_FUNCTION);
  ASSERT_EQ(Keys(r, {CLEAR}), 0);
  ASSERT_EQ(Keys(r, Typed("2", RECORD)), 0);
  // The cursor stands on line 1, the first number; Enter without an entry moves it down.
  // The cursor stays on a line that took an entry.
  ASSERT_EQ(Keys(r, Typed("5000", ENTER)), 0);
  ASSERT_EQ(Keys(r, {ENTER}), 0);
  ASSERT_EQ(Keys(r, Typed("5999", ENTER)), 0);
  ASSERT_EQ(Keys(r, {ENTER}), 0);
  ASSERT_EQ(Keys(r, Typed("0", ENTER)), 0);
  ASSERT_EQ(Keys(r, {ENTER}), 0);
  ASSERT_EQ(Keys(r, Typed("2", ENTER)), 0);
  ASSERT_EQ(Keys(r, {ENTER}), 0);
  ASSERT_EQ(Keys(r, Typed("12", ENTER)), 0);
  ASSERT_EQ(Keys(r, {TYPE}), 0);
  ASSERT_TRUE(r.WaitPrinted("Programming End")) << r.Log();
  const Lines all = r.Printed();
  const Lines printed(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
  for (const char* text : {"First Number", "5000", "Last Number", "5999", "SPerson", "12"})
    EXPECT_TRUE(Has(printed, text)) << text << " in " << testing::PrintToString(printed);
  EXPECT_EQ(PcTexts(r.Request("download 242 2 2")), (Lines{"242;2;5000;5999;0;2;12"}));
}

// The card check before the first item: with the option off a card terminal type (52) is
// not asked; with option 450 and no card device (P96 0) a department sells as usual; with
// both, a device on the port that does not answer as a card reader refuses the item with
// error 51.
TEST(CardCompulsory, OnlyTheOptionAndACardDeviceAskForACard) {
  TempRoot root;
  PcRegister r(root, "/dev/ttyGS0");
  r.SellingSettings();
  SetFileOption(root, OPT_OPEN_DRAWER_OK);
  r.SetParam(P_EFT_TYPE, 52);
  r.SetParam(P_EFT_PORT, READER_PORT);
  Program reader(root, "eftsim",
                 std::vector<std::string>{"--protocol", "loyalty", "--device", READER_DEVICE});
  const std::string socket = (root.path() / "sim/eftsim-ttyS2.sock").string();
  ASSERT_TRUE(SimReady(socket, TIMEOUT_MS)) << reader.Log();
  ASSERT_TRUE(r.Start()) << r.Log();
  ASSERT_EQ(Keys(r, Typed("100", DEPT_1)), 0) << r.Log();
  ASSERT_EQ(Keys(r, {CASH}), 0) << r.Log();
  ASSERT_TRUE(r.WaitPrinted("Tender 1         1,00")) << r.Log();
  const std::string transcript = ReadFileText(root.path() / "sim/eftsim-ttyS2.txt");
  EXPECT_EQ(transcript.find("<"), std::string::npos) << transcript;
  ASSERT_EQ(r.Stop(), 0);

  SetFileOption(root, OPT_CARD_COMPULSORY);
  r.SetParam(P_EFT_TYPE, 0);
  ASSERT_TRUE(r.Start()) << r.Log();
  ASSERT_EQ(Keys(r, Typed("100", DEPT_1)), 0) << r.Log();
  ASSERT_EQ(Keys(r, {CASH}), 0) << r.Log();
  ASSERT_EQ(r.Stop(), 0);

  r.SetParam(P_EFT_TYPE, 52);
  ASSERT_TRUE(r.Start()) << r.Log();
  EXPECT_EQ(Keys(r, Typed("100", DEPT_1)), EFT_COMM) << r.Log();
  ASSERT_EQ(Keys(r, {CLEAR}), 0);
}

class LoyaltyReader : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = std::make_unique<PcRegister>(root_, "/dev/ttyGS0");
    r_->SellingSettings();
    r_->SetParam(P_LOYALTY_PORT, READER_PORT);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    PatchFile(root_.sd() / "jpos.d00", DRAWER_BASE + DRAWER_SIZE + 18,
              LeBytes(DRAWER_LOYALTY_WORD, 2));
    reader_ = std::make_unique<Program>(
        root_, "eftsim",
        std::vector<std::string>{"--protocol", "loyalty", "--device", READER_DEVICE});
    ASSERT_TRUE(SimReady(Socket(), TIMEOUT_MS)) << reader_->Log();
    ASSERT_TRUE(r_->Start()) << r_->Log();
    // The drawer's name as the PC link reads it: "800;2;"<name>";...".
    const std::vector<std::string> record = PcTexts(r_->Request("download 800 2 2"));
    ASSERT_EQ(record.size(), 1u) << r_->Log();
    const std::size_t open = record[0].find('"'), close = record[0].find('"', open + 1);
    ASSERT_NE(close, std::string::npos) << record[0];
    drawer_name_ = record[0].substr(open + 1, close - open - 1);
    while (!drawer_name_.empty() && drawer_name_.back() == ' ') drawer_name_.pop_back();
    ASSERT_FALSE(drawer_name_.empty());
  }
  std::string Socket() const { return (root_.path() / "sim/eftsim-ttyS2.sock").string(); }
  std::string Reader(const std::string& command) { return SimControl(Socket(), command); }
  std::map<std::string, std::string> State() { return SimStateLines(Reader("state")); }
  // The loyalty lines printed: the drawer's name with the total.
  std::size_t Count1250() const {
    const Lines p = r_->Printed();
    return static_cast<std::size_t>(std::count_if(p.begin(), p.end(), [&](const std::string& l) {
      return l.find(drawer_name_) != l.npos && l.find("12,50") != l.npos;
    }));
  }
  // A sale of 12,50 and the loyalty key: the key's error.
  int SaleWithLoyalty() {
    EXPECT_EQ(Keys(*r_, Typed("1250", DEPT_1)), 0) << r_->Log();
    return Keys(*r_, {DRAWER_2});
  }
  // Cash ends the sale.
  void Cash() {
    const auto tenders = [&] {
      const Lines p = r_->Printed();
      return std::count_if(p.begin(), p.end(), [](const std::string& l) {
        return l.find("Tender 1        12,50") != l.npos;
      });
    };
    const auto before = tenders();
    ASSERT_EQ(Keys(*r_, {CASH}), 0) << r_->Log();
    ASSERT_TRUE(WaitFor([&] { return tenders() > before; }, TIMEOUT_MS)) << r_->Log();
    before_ = Count1250();
  }

  TempRoot root_;
  std::unique_ptr<PcRegister> r_;
  std::unique_ptr<Program> reader_;
  std::size_t before_ = 0;
  std::string drawer_name_;
};

// Approved: the request carries the total, the drawer's line prints with 12,50, and a
// second loyalty key in the same sale asks the reader nothing.
TEST_F(LoyaltyReader, AnApprovedCardPrintsOnceASale) {
  ASSERT_EQ(SaleWithLoyalty(), 0) << r_->Log();
  EXPECT_TRUE(WaitFor([&] { return Count1250() == before_ + 1; }, TIMEOUT_MS)) << r_->Log();
  auto s = State();
  EXPECT_EQ(s.at("request"), "0000000000001250");
  EXPECT_EQ(s.at("requests"), "1");
  EXPECT_EQ(s.at("naks_in"), "0");
  EXPECT_EQ(Keys(*r_, {DRAWER_2}), 0);
  EXPECT_EQ(State().at("requests"), "1");
  Cash();
}

// A refused card, a reader that says nothing, answers whose check is always wrong, and broken
// answers (40 bytes without an end, a lone ETX, stray bytes and a wrong check) leave no error
// and print nothing; each broken try is answered NAK; cash ends the sale.
TEST_F(LoyaltyReader, RefusalsAndBrokenAnswersLeaveTheSaleAsItWas) {
  struct Case {
    const char* command;
    unsigned long requests;  // requests the reader answered itself (not with raw bytes)
    const char* naks_in;
  } cases[] = {
      {"decline 51", 1, "0"},
      {"silent", 0, "0"},
      {"badcheck 3", 1, "3"},
      {"raw 02 31 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 "
       "30 30 30 30 30 30 30 30 30 30 30 30 30 30 30",
       0, "3"},
      {"raw 03", 0, "3"},
      {"raw 15 02 FF 03 00 06 41 03", 0, "3"},
  };
  unsigned long requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(Reader("approve"), "ok");
    ASSERT_EQ(Reader("badcheck 0"), "ok");
    ASSERT_EQ(Reader(c.command), "ok");
    const auto naks = std::stoul(State().at("naks_in"));
    EXPECT_EQ(SaleWithLoyalty(), 0) << r_->Log();
    requests += c.requests;
    ASSERT_EQ(Reader("approve"), "ok");
    auto s = State();
    EXPECT_EQ(std::stoul(s.at("requests")), requests);
    EXPECT_EQ(std::stoul(s.at("naks_in")) - naks, std::stoul(c.naks_in));
    EXPECT_EQ(Count1250(), before_);
    Cash();
  }
}

// One answer with a wrong check is asked for again and then taken.
TEST_F(LoyaltyReader, OneWrongCheckIsAskedForAgain) {
  ASSERT_EQ(Reader("badcheck 1"), "ok");
  ASSERT_EQ(SaleWithLoyalty(), 0) << r_->Log();
  EXPECT_TRUE(WaitFor([&] { return Count1250() == before_ + 1; }, TIMEOUT_MS)) << r_->Log();
  EXPECT_EQ(State().at("naks_in"), "1");
  Cash();
}

}  // namespace
