// Key macros and time macros in the running register: a macro file set up in jpos.jap, its
// records uploaded as file 1500 on the PC link (sim/pcpeer), the macros run by their keys on
// the remote keyboard and by the register's clock, which pcpeer sets; the receipts are read
// from the board simulator's printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "sim/lib/board_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/macros.h"
#include "tests/support/pcpeer.h"
#include "tests/support/program.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<u8>;

constexpr unsigned CLEAR = 1, DEPT_1 = 5001, DEPT_2 = 5002, DEPT_3 = 5003, CASH = 701, POINT = 29;
const Bytes kAck0 = {0x06, 0x00};

int count_with(const Lines& lines, const std::string& text) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

// The upload of macro n: its name, the digits of the set bits of its status word's two bytes
// ("2" two-byte steps, "1" no repeat factor; "4" in the high byte a setting macro), and the
// steps, whose count is the step count.
std::string upload(int n, const std::string& name, const std::string& status_low,
                   const std::string& status_high, const std::vector<unsigned>& steps) {
  std::string text = "upload 1500;" + std::to_string(n) + ";\"" + name + "\";" + status_low + ";" +
                     status_high + ";;;" + std::to_string(steps.size()) + ";";
  for (unsigned s : steps) text += std::to_string(s) + ";";
  return text;
}

// A date (ddmmyyyy) `days` after the first Monday of 2027, by Python's datetime.
std::string monday_plus(int days) {
  const std::string expr =
      "import datetime as d; m = d.date(2027, 1, 1); m += d.timedelta((7 - m.weekday()) % 7); "
      "m += d.timedelta(" +
      std::to_string(days) + "); assert m.isoweekday() == 1 or " + std::to_string(days % 7) +
      " != 0; print(m.strftime('%d%m%Y'))";
  FILE* p = popen(("/usr/bin/python3 -c \"" + expr + "\"").c_str(), "r");
  if (p == nullptr) return "";
  char out[32] = {};
  const bool read = std::fgets(out, sizeof out, p) != nullptr;
  pclose(p);
  std::string s = read ? out : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class MacroRun : public PcSaleRun {
 protected:
  void SetUp() override {
    PcSaleRun::SetUp();
    for (const auto& [offset, bytes] : MacroFileSettings(8)) r_->PatchAm(offset, bytes);
    // The macros' sales follow each other faster than a hand closes the drawer.
    if (OpenDrawerOk()) SetFileOption(root_, OPT_OPEN_DRAWER_OK);
  }
  virtual bool OpenDrawerOk() const { return true; }
  void Start() {
    ASSERT_TRUE(r_->Start()) << r_->Log();
    for (const std::string& u : uploads_) ASSERT_EQ(r_->Answer(u), kAck0) << u << r_->Log();
  }
  bool WaitCount(const std::string& text, int n) {
    return WaitFor([&] { return count_with(r_->Printed(), text) >= n; }, 90000);
  }
  std::vector<std::string> uploads_;
};

// Two-byte steps sell and pay 1,00; "3" before the key runs it three times; 101, 2.5 or a
// macro that refuses factors give error 1 and key 1500 alone error 6; one-byte steps are keys
// of the factory keyboard and stop at the zero step (the sale stays open for the cash key);
// a macro that runs itself ends with error 6 and the register answers on.
TEST_F(MacroRun, KeysReplayTheirSteps) {
  uploads_ = {upload(1, "Sale", "2", "", {'1', '0', '0', DEPT_1, CASH}),
              upload(2, "No factor", "12", "", {'1', '0', '0', DEPT_1, CASH}),
              upload(3, "Keys", "", "", {2, 1, 1, 31, 0, 27}),
              upload(4, "Itself", "2", "", {1504})};
  Start();
  ASSERT_EQ(r_->Keys({1501}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  ASSERT_EQ(r_->Keys({'3', 1501}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000004")) << r_->Log();
  // A refused key leaves its entry for the clear key, as on the keyboard.
  EXPECT_EQ(r_->Keys({'1', '0', '1', 1501}), ERR_INVALID_ENTRY);
  EXPECT_EQ(r_->Keys({CLEAR, '2', POINT, '5', 1501}), ERR_INVALID_ENTRY);
  EXPECT_EQ(r_->Keys({CLEAR, '2', 1502}), ERR_INVALID_ENTRY);
  EXPECT_EQ(r_->Keys({CLEAR, 1500}), ERR_INVALID_FUNCTION);
  ASSERT_EQ(r_->Keys({CLEAR, 1503}), 0) << r_->Log();
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000005")) << r_->Log();
  EXPECT_EQ(r_->Keys({1504}), ERR_INVALID_FUNCTION);
  ASSERT_EQ(r_->Keys({'2', '0', '0', DEPT_2, CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000006")) << r_->Log();
  const Lines printed = r_->Printed();
  EXPECT_EQ(count_with(printed, "Dept   1"), 5);
  EXPECT_EQ(count_with(printed, "#00000"), 6 + 1);  // and the power-up line's #000000
}

// A setting macro writes P123 and option 7 and saves the settings at once; a pair of a
// parameter and an option is error 6.
TEST_F(MacroRun, ASettingMacroSavesAtOnce) {
  uploads_ = {upload(5, "Settings", "2", "4", {1123, 1045, 2007, 2001}),
              upload(6, "Mixed", "2", "4", {1005, 2001})};
  Start();
  ASSERT_EQ(r_->Keys({1505}), 0) << r_->Log();
  const auto jap = root_.sd() / "jpos.jap";
  EXPECT_TRUE(WaitFor(
      [&] {
        const Bytes b = ReadFileBytes(jap);
        return b.size() > 2290 && b[2284] == 45 && (b[2290] & 0x40) != 0;
      },
      20000));
  EXPECT_EQ(r_->Keys({1506}), ERR_INVALID_FUNCTION);
}

// Macro 8 bound to Monday 07:30 (P166) and macro 7 to Monday 07:31 (P179), the clock set by
// the PC: 8 runs once at 07:30 and not again in that minute (7 runs at 07:31 after it, and
// shows that the register has looked at the clock in that minute), again the next Monday;
// due while a sale is open it runs once after that sale. At last its step 248 ends the
// register with exit code 88.
TEST_F(MacroRun, TimeMacrosRunAtTheirMinute) {
  r_->SetParam(P_TIME_MACRO_1, 8);
  r_->SetParam(P_TIME_MACRO_2, 7);
  uploads_ = {upload(8, "07:30:1", "2", "", {'1', '0', '0', DEPT_1, CASH}),
              upload(7, "07:31:1", "2", "", {'2', '0', '0', DEPT_2, CASH})};
  std::vector<std::string> mondays;
  for (int week = 0; week < 4; ++week) mondays.push_back(monday_plus(7 * week));
  ASSERT_EQ(mondays[0], "04012027");
  Start();
  const auto clock = [&](const std::string& time, int week) {
    ASSERT_EQ(r_->Answer("clock " + time + " " + mondays[week]), kAck0) << r_->Log();
  };
  // Each macro's sale has ended once its receipt number is printed: only then may the next
  // step of the test begin (a key during the macro's tender would be refused).
  clock("073000", 0);
  ASSERT_TRUE(WaitCount("Dept   1", 1) && r_->WaitPrinted("#000001")) << r_->Log();
  clock("073058", 0);
  ASSERT_TRUE(WaitCount("Dept   2", 1) && r_->WaitPrinted("#000002")) << r_->Log();
  EXPECT_EQ(count_with(r_->Printed(), "Dept   1"), 1);
  clock("073000", 1);
  ASSERT_TRUE(WaitCount("Dept   1", 2) && r_->WaitPrinted("#000003")) << r_->Log();
  clock("073100", 1);
  ASSERT_TRUE(WaitCount("Dept   2", 2) && r_->WaitPrinted("#000004")) << r_->Log();

  ASSERT_EQ(r_->Keys({'5', '0', '0', DEPT_3}), 0) << r_->Log();
  clock("073000", 2);
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(WaitCount("Dept   1", 3)) << r_->Log();
  const Lines printed = r_->Printed();
  const auto sale = std::find_if(printed.begin(), printed.end(), [](const std::string& l) {
    return l.find("Dept   3") != std::string::npos;
  });
  ASSERT_NE(sale, printed.end());
  EXPECT_EQ(count_with(Lines(printed.begin(), sale), "Dept   1"), 2);  // the third came after
  EXPECT_EQ(count_with(printed, "Dept   1"), 3);

  clock("073100", 2);
  ASSERT_TRUE(WaitCount("Dept   2", 3)) << r_->Log();
  ASSERT_EQ(r_->Answer(upload(8, "07:30:1", "2", "", {248})), kAck0) << r_->Log();
  clock("073000", 3);
  EXPECT_EQ(r_->Wait(60000), 88) << r_->Log();
}

// A register on which no sale starts while a drawer stands open.
class MacroDrawerRun : public MacroRun {
 protected:
  bool OpenDrawerOk() const override { return false; }
};

// A cash sale at 07:29 leaves drawer 1 open; macro 8 comes due at 07:30 meanwhile. It does
// not run (its item would be refused and the macro used up) while the drawer stands open, and
// sells once it is shut, a minute late: its own cash opens the drawer a second time.
TEST_F(MacroDrawerRun, ATimeMacroDueWithTheDrawerOpenRunsOnceItIsShut) {
  r_->SetParam(P_TIME_MACRO_1, 8);
  uploads_ = {upload(8, "07:30:1", "2", "", {'1', '0', '0', DEPT_1, CASH})};
  Start();
  const std::string monday = monday_plus(0);
  ASSERT_EQ(r_->Answer("clock 072900 " + monday), kAck0) << r_->Log();
  ASSERT_EQ(r_->Keys({'5', '0', '0', DEPT_3, CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000001")) << r_->Log();
  ASSERT_TRUE(WaitFor([] { return BoardState()["drawer1"] == "open"; }, 20000)) << r_->Log();
  ASSERT_TRUE(WaitStatusRead(root_)) << r_->Log();  // the register sees the drawer open
  ASSERT_EQ(r_->Answer("clock 073000 " + monday), kAck0) << r_->Log();
  const auto sold = [&] {
    return count_with(r_->Printed(), "Dept   1") > 0 || BoardState()["drawer1_opened"] != "1";
  };
  EXPECT_FALSE(WaitFor(sold, 3000)) << "the macro ran with the drawer open";
  ASSERT_EQ(r_->Answer("clock 073100 " + monday), kAck0) << r_->Log();
  ASSERT_EQ(BoardControl("drawer 1 closed"), "ok");
  ASSERT_TRUE(WaitCount("Dept   1", 1) && r_->WaitPrinted("#000002")) << r_->Log();
  EXPECT_EQ(BoardState()["drawer1_opened"], "2");
  EXPECT_EQ(count_with(r_->Printed(), "Dept   1"), 1);
}

}  // namespace
