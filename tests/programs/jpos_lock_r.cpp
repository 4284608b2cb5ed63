// The register program with its mode lock held in R, for end-to-end tests of sales until
// the register reads its mode lock itself. Without a lock the register stands in no lock
// position, where a key acts by its attribute byte (only clerk and salesperson keys keep
// their function codes), so no department key sells. This program puts the lock in R at
// every step of the main loop and the background round, before any key is read; everything
// else is the register program as it stands.
#include "app/core/main.h"
#include "app/core/wm.h"

namespace {

void lock_in_r(const char*) {
  LockPosition.set(LOCK_R);
}

}  // namespace

int main(int argc, char** argv) {
  PollTrace = lock_in_r;
  return JposMain(argc, argv);
}
