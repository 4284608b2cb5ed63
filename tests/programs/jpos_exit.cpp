// The register program with one change for tests of its exit: at its first background
// round it leaves a change pending (a data-memory byte and a parameter, not yet saved) and
// ends through HW_Exit with the exit code given as its first argument, as the restart,
// service and service-test requests of the register do. With "full" as the second argument
// the card is full by then: every write of the save fails.
#include <cstdlib>
#include <cstring>

#include "app/core/datamem.h"
#include "app/core/hw_mlinux.h"
#include "app/core/main.h"
#include "common/file_steps.h"

namespace {

int exit_code = 0;
bool card_full = false;

void end_at_background_round(const char* step) {
  if (std::strcmp(step, "CheckBackGround") != 0) return;
  DataOffset = 4096;
  WriteData("pending", 7);
  POS_Update = 1;
  SetParam(100, 42);
  POS_Update_2 = 1;
  if (card_full) FileStepFaultAt(1, StepFault::Full);
  HW_Exit(exit_code);
}

}  // namespace

int main(int argc, char** argv) {
  exit_code = argc > 1 ? std::atoi(argv[1]) : 0;
  card_full = argc > 2 && std::strcmp(argv[2], "full") == 0;
  PollTrace = end_at_background_round;
  char* args[] = {argv[0], nullptr};
  return JposMain(1, args);
}
