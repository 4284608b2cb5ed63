// The register program with one change for tests of its exit: at its first background
// round it leaves a change pending (a data-memory byte and a parameter, not yet saved) and
// ends through HW_Exit with the exit code given as its argument, as the restart, service
// and service-test requests of the register do.
#include <cstdlib>
#include <cstring>

#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/main.h"

namespace {

int exit_code = 0;

void end_at_background_round(const char* step) {
  if (std::strcmp(step, "CheckBackGround") != 0) return;
  DataOffset = 4096;
  WriteData("pending", 7);
  POS_Update = 1;
  SetParam(100, 42);
  POS_Update_2 = 1;
  HW_Exit(exit_code);
}

}  // namespace

int main(int argc, char** argv) {
  exit_code = argc > 1 ? std::atoi(argv[1]) : 0;
  PollTrace = end_at_background_round;
  char* args[] = {argv[0], nullptr};
  return JposMain(1, args);
}
