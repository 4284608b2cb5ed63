// The report key of the running register: the real jpos with the board simulator and
// sim/pcpeer as the PC, whose remote keyboard types the report number and function code 14
// and reads the error the key left (its answer's status byte).
#include <gtest/gtest.h>

#include <string>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "tests/support/fixtures.h"
#include "tests/support/pcpeer.h"

namespace {

constexpr unsigned CLEAR = 1, REPORT = 14, LETTER_A = 'A';
constexpr int INVALID_ENTRY = 1, UNKNOWN_REPORT = 5;
// The remote keyboard's lock codes of the mode lock.
constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_X = 252, LOCK_CODE_Z = 253, LOCK_CODE_P = 255;

// The pcpeer request that types a report number (its digits, each a key of its own code)
// and the report key.
std::string ReportKeys(const std::string& number) {
  std::string request = "keys";
  for (char c : number) request += " " + std::to_string(static_cast<unsigned>(c));
  return request + " " + std::to_string(REPORT);
}

// Code 14 after a report number runs the report frame: it checks the number and the
// register, and, while no section prints yet, ends with "UnKnown   Report"; an entry that
// is no number is refused before. Every report number of the frame's sections reaches it,
// consolidated ones and those of a breakdown instance too.
TEST(ReportKey, TheReportNumberRunsTheFrame) {
  TempRoot root;
  PcRegister r(root);
  ASSERT_TRUE(r.Start()) << r.Log();
  for (const std::string number : {"1", "3", "103", "51001", "10000001"}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(r.Request(ReportKeys(number)), "answer 06 05") << r.Log();
    EXPECT_EQ(r.Keys({CLEAR}), 0);
  }
  EXPECT_EQ(r.Keys({LETTER_A, REPORT}), INVALID_ENTRY);
  EXPECT_EQ(r.Keys({CLEAR}), 0);
  EXPECT_EQ(r.Stop(), 0) << r.Log();
}

// The lock decides: in lock P option 244 refuses every report (error 1); in the other locks
// the report runs.
TEST(ReportKey, Option244RefusesReportsInLockP) {
  TempRoot root;
  PcRegister r(root);
  // With the soft lock (option 221) a lock code of the remote keyboard stays.
  for (int option : {OPT_NO_REPORT_IN_P, OPT_SOFT_MODE_LOCK})
    r.PatchAm(OptionAmByte(option), {static_cast<u8>(1u << OptionBit(option))});
  ASSERT_TRUE(r.Start()) << r.Log();
  struct Case {
    unsigned lock;
    int status;
  } cases[] = {{LOCK_CODE_P, INVALID_ENTRY},
               {LOCK_CODE_Z, UNKNOWN_REPORT},
               {LOCK_CODE_X, UNKNOWN_REPORT},
               {LOCK_CODE_R, UNKNOWN_REPORT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock);
    EXPECT_EQ(r.Keys({c.lock}), 0);
    EXPECT_EQ(r.Keys({'3', REPORT}), c.status) << r.Log();
    EXPECT_EQ(r.Keys({CLEAR}), 0);
  }
  EXPECT_EQ(r.Stop(), 0) << r.Log();
}

}  // namespace
