// The register program on a card that has filled up: from its first loop pass on, every
// write to the files that must survive a power cut fails as a full card's does (ENOSPC),
// so every save fails. It says "card full" on its standard output when that begins.
#include <cstdio>
#include <cstring>

#include "app/core/main.h"
#include "common/file_steps.h"

namespace {

bool full = false;

void fill_card(const char* step) {
  if (full || std::strcmp(step, "C_CheckEvent") != 0) return;
  full = true;
  FileStepFaultAt(1, StepFault::Full);
  std::printf("card full\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  PollTrace = fill_card;
  return JposMain(argc, argv);
}
