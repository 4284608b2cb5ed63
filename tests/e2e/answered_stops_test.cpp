// What the register has answered "done" survives its end, a normal one (SIGTERM) or a power
// cut (SIGKILL), each coming right after the answer: a Z report's clear and its printout, the
// receipts of paid sales, a record uploaded from the PC. After the restart the Z is printed
// exactly once and the totals are clear, every receipt is printed exactly once, and the
// upload is on the card. The register is the real jpos with the board simulator and a PC on
// the PC link; the board's printer file shows what was printed.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/core/options.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/pcpeer.h"

namespace {

constexpr unsigned LOCK_CODE_R = 251, LOCK_CODE_Z = 253, REPORT = 14;
constexpr unsigned TENDER_1 = 701, DEPT_1 = 5001;
constexpr u32 DEPT_TOTALS_1 = 3750 + 24;  // department 1's first totals block
constexpr int WAIT_MS = 90000;
constexpr const char* TENDERED = "Tender 1";  // the receipt's line of the cash paid

struct Stop {
  int sig;
  const char* name;
};
constexpr Stop STOPS[] = {{SIGKILL, "power cut"}, {SIGTERM, "normal end"}};

// The register on a fresh root, selling without clerks, its receipt on the board's printer.
struct Shop {
  TempRoot root;
  PcRegister r{root};
  Shop() {
    r.SellingSettings();
    SetFileOption(root, OPT_OPEN_DRAWER_OK);  // nobody closes the drawer between the sales
  }

  // Stopped by `sig` at once; started again (true once it printed its power-up line, which
  // follows every line it kept from before).
  bool StopAndStart(int sig) {
    r.Signal(sig);
    const int status = r.Wait(WAIT_MS);
    if (sig == SIGTERM) {
      EXPECT_EQ(status, 0) << r.Log();
    }
    return r.Start();
  }
  std::size_t Count(const std::string& text) const { return CountLinesWith(r.Printed(), text); }
  // How often receipt `n`'s number was printed, but for the ticket line of a power-up (which
  // shows the last receipt's number).
  std::size_t Receipts(int n) const {
    char number[16];
    std::snprintf(number, sizeof number, "#%06d", n);
    const std::vector<std::string> lines = r.Printed();
    std::size_t count = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      bool power_up = false;
      for (std::size_t back = 1; back <= 3 && back <= i; ++back)
        power_up = power_up || lines[i - back].find("Powered Up") != std::string::npos;
      if (!power_up && lines[i].find(number) != std::string::npos) ++count;
    }
    return count;
  }
  std::vector<u8> Card(u32 at, u32 n) const {
    const auto d00 = ReadFileBytes(root.sd() / "jpos.d00");
    return d00.size() >= at + n ? std::vector<u8>(d00.begin() + at, d00.begin() + at + n)
                                : std::vector<u8>{};
  }
};

TEST(AnsweredStops, AZReportIsPrintedOnceAndItsClearKept) {
  for (const Stop& stop : STOPS) {
    SCOPED_TRACE(stop.name);
    Shop shop;
    ASSERT_TRUE(shop.r.Start()) << shop.r.Log();
    ASSERT_EQ(shop.r.Keys({LOCK_CODE_R}), 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(shop.r.Keys({'1', '0', '0', DEPT_1, TENDER_1}), 0);
    ASSERT_EQ(shop.r.Keys({LOCK_CODE_Z}), 0);
    ASSERT_EQ(shop.r.Keys({'3', REPORT}), 0) << shop.r.Log();  // answered: the Z is done
    ASSERT_TRUE(shop.StopAndStart(stop.sig)) << shop.r.Log();
    EXPECT_EQ(shop.Count("Z-Counter"), 1u) << shop.r.Log();
    EXPECT_EQ(shop.Count("Report is Cleared"), 1u);
    EXPECT_EQ(shop.Card(DEPT_TOTALS_1, 1), std::vector<u8>{0}) << "the clear was not kept";
  }
}

TEST(AnsweredStops, EveryPaidReceiptIsPrintedOnce) {
  constexpr int SALES = 80;
  for (const Stop& stop : STOPS) {
    SCOPED_TRACE(stop.name);
    Shop shop;
    ASSERT_TRUE(shop.r.Start()) << shop.r.Log();
    ASSERT_EQ(shop.r.Keys({LOCK_CODE_R}), 0);
    for (int i = 0; i < SALES; ++i)
      ASSERT_EQ(shop.r.Keys({'1', '0', '0', DEPT_1, TENDER_1}), 0) << i << shop.r.Log();
    ASSERT_TRUE(shop.StopAndStart(stop.sig)) << shop.r.Log();
    // Each receipt shows its number as often as the first one, printed long before the stop.
    const std::size_t each = shop.Receipts(1);
    ASSERT_GE(each, 1u) << shop.r.Log();
    for (int n = 2; n <= SALES; ++n) EXPECT_EQ(shop.Receipts(n), each) << "receipt " << n;
    EXPECT_EQ(shop.Receipts(SALES + 1), 0u);
  }
}

TEST(AnsweredStops, AnUploadAnsweredDoneIsOnTheCard) {
  for (const Stop& stop : STOPS) {
    SCOPED_TRACE(stop.name);
    Shop shop;
    ASSERT_TRUE(shop.r.Start()) << shop.r.Log();
    const std::string before = shop.r.Request("download 5000 7 7");
    ASSERT_EQ(shop.r.Answer("upload 5000;7;\"KEPT\";2;"), (std::vector<u8>{0x06, 0x00}));
    const std::string uploaded = shop.r.Request("download 5000 7 7");
    ASSERT_NE(uploaded, before);
    ASSERT_TRUE(shop.StopAndStart(stop.sig)) << shop.r.Log();
    EXPECT_EQ(shop.r.Request("download 5000 7 7"), uploaded);
  }
}

// Random moments of a shop's day, each ended by a stop right after the register's last
// answer: a few paid sales, a Z report, an upload of a department's name. After each restart
// every answered "done" is there: each receipt printed once (its tender line counted, as
// reports and power-up tickets also show receipt numbers), each Z once, each upload on the
// card. JPOS_STOP_MOMENTS sets the number of moments (12 by default), JPOS_STOP_SEED the seed.
TEST(AnsweredStops, RandomStopsKeepEveryAnsweredDone) {
  const char* env = std::getenv("JPOS_STOP_MOMENTS");
  const int moments = env != nullptr ? std::atoi(env) : 12;
  const char* seed = std::getenv("JPOS_STOP_SEED");
  std::mt19937 pick(seed != nullptr ? static_cast<unsigned>(std::atol(seed)) : 123u);
  Shop shop;
  ASSERT_TRUE(shop.r.Start()) << shop.r.Log();
  // The first sale, printed in full before the first stop: how often a receipt shows its
  // tender line (the department report, a power-up ticket never do).
  ASSERT_EQ(shop.r.Keys({LOCK_CODE_R}), 0) << shop.r.Log();
  ASSERT_EQ(shop.r.Keys({'1', '0', '0', DEPT_1, TENDER_1}), 0) << shop.r.Log();
  ASSERT_TRUE(shop.r.WaitPrinted(TENDERED)) << shop.r.Log();
  ASSERT_TRUE(shop.StopAndStart(SIGTERM)) << shop.r.Log();
  const std::size_t each = shop.Count(TENDERED);
  ASSERT_GE(each, 1u);
  int sales = 1, zs = 0, since_z = 1;
  std::map<int, std::string> names;  // department: name uploaded
  for (int m = 0; m < moments; ++m) {
    SCOPED_TRACE("moment " + std::to_string(m));
    ASSERT_EQ(shop.r.Keys({LOCK_CODE_R}), 0) << shop.r.Log();
    int action = static_cast<int>(pick() % 3);
    if (action == 1 && since_z == 0) action = 0;  // a Z with nothing to clear is no moment
    switch (action) {
      case 0:
        for (int i = 0, n = 1 + static_cast<int>(pick() % 8); i < n; ++i) {
          ASSERT_EQ(shop.r.Keys({'1', '0', '0', DEPT_1, TENDER_1}), 0) << shop.r.Log();
          ++sales;
          ++since_z;
        }
        break;
      case 1:
        ASSERT_EQ(shop.r.Keys({LOCK_CODE_Z}), 0);
        ASSERT_EQ(shop.r.Keys({'3', REPORT}), 0) << shop.r.Log();
        ++zs;
        since_z = 0;
        break;
      default: {
        const int dept = 2 + static_cast<int>(pick() % 10);
        const std::string name = "N" + std::to_string(m);
        const std::string upload = "upload 5000;" + std::to_string(dept) + ";\"" + name + "\";2;";
        ASSERT_EQ(shop.r.Answer(upload), (std::vector<u8>{0x06, 0x00})) << shop.r.Log();
        names[dept] = name;
      }
    }
    ASSERT_TRUE(shop.StopAndStart(pick() % 4 == 0 ? SIGTERM : SIGKILL)) << shop.r.Log();
    // Every receipt's tender line is printed as often as the first one's.
    ASSERT_EQ(shop.Count(TENDERED), static_cast<std::size_t>(sales) * each) << shop.r.Log();
    ASSERT_EQ(shop.Count("Z-Counter"), static_cast<std::size_t>(zs)) << shop.r.Log();
    for (const auto& [dept, name] : names) {
      const std::string rec = std::to_string(dept);
      EXPECT_NE(shop.r.Request("download 5000 " + rec + " " + rec).find(name), std::string::npos)
          << "department " << dept;
    }
  }
  std::printf("%d stops, %d sales, %d Z reports, %zu departments uploaded: all kept\n", moments,
              sales, zs, names.size());
}

}  // namespace
