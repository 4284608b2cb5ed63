// Test support: the register's tender report read over the PC link.
#include "tests/support/tender_report.h"

#include <regex>
#include <string>

#include "sim/lib/pc_client.h"

long TenderReportCents(PcRegister& r, int tender) {
  // The tender's record: report 1, register 1, period 1, section 6, the tender's number, its
  // name, the count, an empty field, the amount.
  const std::regex record("1;1;1;6;" + std::to_string(tender) +
                          R"(;"[^"]*";-?\d+;;(-?)(\d+),(\d\d)(;.*)?)");
  for (const std::string& t : PcTexts(r.Request("report SX0000006"))) {
    std::smatch m;
    if (std::regex_match(t, m, record))
      return (m[1] == "-" ? -1 : 1) * (std::stol(m[2]) * 100 + std::stol(m[3]));
  }
  return 0;
}
