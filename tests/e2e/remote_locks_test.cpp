// The lock codes of the PC link's remote keyboard on the running register: the real jpos with
// the board simulator and sim/pcpeer as the PC. Each code goes in a record of its own, so that
// the main loop reads both locks between it and the keys that follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"

namespace {

constexpr unsigned REPORT = 14, TENDER_1 = 701, DEPT_1 = 5001;
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_X = 252, LOCK_CODE_Z = 253;
constexpr unsigned CLERK_LOCK_NONE = 230, CLERK_LOCK_2 = 232;
constexpr int SELECT_CLERK = 13;
const std::string kReportTitle = "System    Report";

std::size_t CountWith(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
}

// The printed lines from the report title after the first `titles` ones to the end of its
// ticket (its receipt-number line, "#" and the number); empty when it does not come.
std::vector<std::string> ReportTicket(const PcRegister& r, std::size_t titles) {
  std::vector<std::string> ticket;
  WaitFor(
      [&] {
        const std::vector<std::string> lines = r.Printed();
        std::size_t seen = 0;
        for (auto at = lines.begin(); at != lines.end(); ++at) {
          if (at->find(kReportTitle) == at->npos || seen++ != titles) continue;
          ticket.assign(at, lines.end());
          return CountWith(ticket, "#") > 0;
        }
        return false;
      },
      90000);
  return ticket;
}

// A sale of 1,00, then the total-sales report (1 and the report key) after each lock code:
// lock X prints an X report, lock Z a Z report that clears the totals.
TEST(RemoteLocks, TheModeLockStaysWhereTheCodeTurnedIt) {
  TempRoot root;
  PcRegister r(root);
  r.SellingSettings();
  SetFileOption(root, OPT_OPEN_DRAWER_OK);
  ASSERT_TRUE(r.Start()) << r.Log();
  ASSERT_EQ(r.Keys({'1', '0', '0', DEPT_1}), 0) << r.Log();
  ASSERT_EQ(r.Keys({TENDER_1}), 0);

  const struct {
    unsigned lock;
    const char* counter;
    std::size_t cleared;  // "Report is Cleared" lines
  } cases[] = {{LOCK_CODE_X, "X-Counter", 0}, {LOCK_CODE_Z, "Z-Counter", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counter);
    ASSERT_EQ(r.Keys({c.lock}), 0);
    const std::size_t titles = CountWith(r.Printed(), kReportTitle);
    EXPECT_EQ(r.Keys({'1', REPORT}), 0) << r.Log();
    const std::vector<std::string> ticket = ReportTicket(r, titles);
    EXPECT_EQ(CountWith(ticket, c.counter), 1u) << testing::PrintToString(ticket);
    EXPECT_EQ(CountWith(ticket, "Report is Cleared"), c.cleared);
  }
  EXPECT_EQ(r.Keys({LOCK_CODE_R}), 0);
  EXPECT_EQ(r.Keys({'2', '0', '0', DEPT_1}), 0);
  EXPECT_EQ(r.Stop(), 0) << r.Log();
}

// With clerks and option 4 (no clerk without a key): the clerk lock's code for clerk 2 signs
// clerk 2 on, who sells in the records after it; the code of the removed key signs off.
TEST(RemoteLocks, TheClerkLockKeepsItsClerkSignedOn) {
  TempRoot root;
  PcRegister r(root);
  r.SellingWithClerks();
  SetFileOption(root, OPT_CLERK_SIGN_OFF);
  SetFileOption(root, OPT_OPEN_DRAWER_OK);
  ASSERT_TRUE(r.Start()) << r.Log();
  const struct {
    std::vector<unsigned> keys;
    int status;
  } steps[] = {
      {{'1', '0', '0', DEPT_1}, SELECT_CLERK},
      {{CLERK_LOCK_2}, 0},
      {{'1', '0', '0', DEPT_1}, 0},
      {{TENDER_1}, 0},
      {{'2', '0', '0', DEPT_1}, 0},
      {{TENDER_1}, 0},
      {{CLERK_LOCK_NONE}, SELECT_CLERK},  // signed off, the register asks for a clerk
      {{'3', '0', '0', DEPT_1}, SELECT_CLERK},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    std::string request = "keys";
    for (unsigned k : steps[i].keys) request += " " + std::to_string(k);
    const std::vector<u8> a = r.Answer(request);
    EXPECT_EQ(a, (std::vector<u8>{0x06, static_cast<u8>(steps[i].status)}))
        << "step " << i << " " << request << "\n"
        << r.Log();
    if (steps[i].status != 0) r.Keys({1});  // CLEAR
  }
  EXPECT_TRUE(r.WaitPrinted("Clerk  2")) << testing::PrintToString(r.Printed());
  EXPECT_EQ(r.Stop(), 0) << r.Log();
}

}  // namespace
