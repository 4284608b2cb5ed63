// The time keys in the running register: time in (296) prints a ticket with the time of the
// register's clock, which pcpeer sets; time out (297) with the start typed as hhmm charges
// the minutes in between through the time menu of P138 as PLU sales. The expected dates
// come from Python's datetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/core/keycodes.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/engine/error.h"
#include "tests/support/keys.h"
#include "tests/support/levels.h"
#include "tests/support/menus.h"
#include "tests/support/pcpeer.h"

namespace {

using Lines = std::vector<std::string>;
constexpr unsigned CLEAR = 1, CASH = 701;
const std::vector<u8> kAck0 = {0x06, 0x00};

// `format` of the moment 2026-12-13 hh:mm by Python's datetime.
std::string python_time(int hour, int minute, const std::string& format) {
  const std::string cmd =
      "/usr/bin/python3 -c \"import datetime as d; print(d.datetime(2026, 12, 13, " +
      std::to_string(hour) + ", " + std::to_string(minute) + ").strftime('" + format + "'))\"";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  char out[64] = {};
  const bool read = std::fgets(out, sizeof out, p) != nullptr;
  pclose(p);
  std::string s = read ? out : "";
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

class TimeKeys : public PcSaleRun {
 protected:
  // P138 = `menu`; time menu 5 of (30 units, PLU 1) and (15 units, PLU 2), the PLUs at 2,00
  // and 1,00.
  void Start(u8 menu) {
    r_->SetParam(P_HOLD_MENU, menu);
    SetFileOption(root_, OPT_PRINT_DURATION);
    SetFileOption(root_, OPT_OPEN_DRAWER_OK);
    const auto jap = ReadFileBytes(root_.sd() / "jpos.jap");
    u32 base = 0;
    std::vector<MenuSpec> menus(4, MenuSpec{"Spare", 0, 0, {}});
    menus.push_back({"Hours", 0, 0, {{30, 1}, {15, 2}}});
    ApplyToFiles(root_, MenuFilePatches(jap.data(), menus, &base));
    ApplyToFiles(root_, {PluPrices(1, {200}), PluPrices(2, {100})});
    ASSERT_TRUE(r_->Start()) << r_->Log();
    ASSERT_EQ(r_->Answer("clock 100000 13122026"), kAck0) << r_->Log();
  }
  // The printed lines from the last one that holds `text` on, without their style bytes
  // and trailing blanks.
  Lines From(const std::string& text) {
    const Lines all = r_->Printed();
    Lines from;
    for (std::size_t i = all.size(); i-- > 0;) {
      if (all[i].find(text) == std::string::npos) continue;
      for (std::size_t k = i; k < all.size(); ++k) {
        std::string l = all[k];
        if (l.starts_with("<") && l.find('>') != std::string::npos) l.erase(0, l.find('>') + 1);
        while (!l.empty() && l.back() == ' ') l.pop_back();
        from.push_back(l);
      }
      break;
    }
    return from;
  }
};

// Time in prints its ticket with the clock's day, month and time. An hour later the start
// typed as 10:00 charges 61 minutes: 30 on PLU 1 once, the other 31 on PLU 2 in units of 15
// rounded up (3), the duration and the total; a start after the clock is error 2.
TEST_F(TimeKeys, TimeInAndTimeOutChargeTheMenu) {
  ASSERT_NO_FATAL_FAILURE(Start(5));
  ASSERT_EQ(r_->Keys({CODE_TIME_IN}), 0) << r_->Log();
  const std::string in_line = "Time In: " + python_time(10, 0, "%d-%m %H:%M");
  ASSERT_TRUE(r_->WaitPrinted(in_line)) << in_line << "\n" << r_->Log();

  ASSERT_EQ(r_->Answer("clock 110100 13122026"), kAck0) << r_->Log();
  EXPECT_EQ(r_->Keys({'1', '1', '0', '2', CODE_TIME_OUT}), ERR_INVALID_TIME);
  ASSERT_EQ(r_->Keys({CLEAR, '1', '0', '0', '0', CODE_TIME_OUT}), 0) << r_->Log();
  const std::string out_line = "Time Out:" + python_time(11, 1, "%d-%m %H:%M");
  ASSERT_TRUE(r_->WaitPrinted(out_line)) << out_line << "\n" << r_->Log();
  ASSERT_EQ(r_->Keys({CASH}), 0) << r_->Log();
  ASSERT_TRUE(r_->WaitPrinted("#000002")) << r_->Log();
  const Lines all = r_->Printed();
  // The time-in ticket's line in double size (style 5), then the time-out ticket.
  EXPECT_EQ(std::count(all.begin(), all.end(), "<05>" + in_line + " "), 1) << r_->Log();
  const Lines sale = From(in_line);
  const Lines want = {in_line,
                      out_line,
                      "",  // the duration, below
                      "  1 PLU1                              2,00",
                      "  3 PLU2                              3,00",
                      "------------------------------------------",
                      "  4 Total                             5,00"};
  ASSERT_GE(sale.size(), want.size()) << r_->Log();
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (i != 2) {
      EXPECT_EQ(sale[i], want[i]) << r_->Log();
    }
  }
  // 61 minutes and the seconds the clock ran on since it was set, rounded up to minutes.
  EXPECT_TRUE(sale[2] == "Hours           1:01" || sale[2] == "Hours           1:02") << sale[2];
}

// Without a time menu the time keys are refused.
TEST_F(TimeKeys, WithoutATimeMenuTheKeysAreRefused) {
  ASSERT_NO_FATAL_FAILURE(Start(0));
  EXPECT_EQ(r_->Keys({CODE_TIME_IN}), ERR_INVALID_FUNCTION);
  EXPECT_EQ(r_->Keys({CLEAR, '1', '0', '0', '0', CODE_TIME_OUT}), ERR_INVALID_FUNCTION);
}

}  // namespace
