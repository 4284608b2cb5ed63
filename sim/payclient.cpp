// payclient: a stand-in for the external US payment client, linked into the register's
// SD-card folder as "mercury" or "mercury15".
//
// Started by the register with JPOS_ROOT set, it appends to $JPOS_ROOT/sim/payclient.txt a
// line "> " and the name it was started under, then each argument on a line of its own as
// it arrived. It then writes the log the register reads, $JPOS_ROOT/tmp/mercury.log, as a
// copy of $JPOS_ROOT/sim/payclient.answer ("NNN=value" lines ended by CR LF); without that
// file it writes no log. Exit status 0, or 2 without JPOS_ROOT.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/platform_root.h"

int main(int argc, char** argv) {
  if (!UnderRoot()) {
    std::fprintf(stderr, "payclient: JPOS_ROOT must name the register's root folder\n");
    return 2;
  }
  const std::string root = PlatformRoot();
  {
    std::ofstream calls(root + "/sim/payclient.txt", std::ios::app);
    calls << "> " << std::filesystem::path(argv[0]).filename().string() << "\n";
    for (int i = 1; i < argc; ++i) calls << argv[i] << "\n";
  }
  std::ifstream answer(root + "/sim/payclient.answer", std::ios::binary);
  if (!answer) return 0;
  std::filesystem::create_directories(root + "/tmp");
  std::ofstream log(root + "/tmp/mercury.log", std::ios::binary | std::ios::trunc);
  log << answer.rdbuf();
  return 0;
}
