// The touch interface's step of the main loop (POS_Check): the deferred save of the
// memories. (The switch to another key screen, the other half of the step, comes with the
// touch interface.)
#include "app/output/touch.h"

#include "app/core/clock.h"
#include "app/core/hw_mlinux.h"
#include "app/core/memory.h"

namespace {

constexpr u16 SAVE_DELAY_MS = 2000;

}  // namespace

// POS_Update 1 (a change was made) becomes the tick of this pass; once more than 2000 ms
// have passed since it, the change is saved: AM, TM and the data memory together when AM or
// TM changed, else the data memory. So a burst of changes is saved once, 2000 ms after the
// last. While a sale is open the data memory waits for its end (POS_RamSave writes nothing
// then), so the request stays; a failed save tries again after another 2000 ms.
void POS_Check() {
  // A change of AM or TM alone asks for the save too.
  if (POS_Update == 0 && POS_Update_2 != 0) POS_Update = 1;
  if (POS_Update == 0) return;
  if (POS_Update == 1) {
    // 0 and 1 have their own meanings: a wait that begins at such a tick counts from 2 ms
    // earlier.
    const u16 now = TimerRead();
    POS_Update = now < 2 ? static_cast<u16>(now - 2) : now;
    return;
  }
  if (TimerCheck(POS_Update) <= SAVE_DELAY_MS) return;
  const bool open = SaleOpen();
  if (open && POS_Update_2 == 0) return;
  const int saved = POS_Update_2 != 0 ? POS_Application(1) : POS_RamSave();
  if (saved == 0)
    POS_Update = 1;
  else if (!open)
    POS_Update = 0;
}

int DeferredSaveDueMs() {
  if (POS_Update == 0) return POS_Update_2 != 0 ? 0 : -1;
  if (POS_Update == 1) return 0;
  if (SaleOpen() && POS_Update_2 == 0) return -1;
  const u16 passed = TimerCheck(POS_Update);
  return passed > SAVE_DELAY_MS ? 0 : SAVE_DELAY_MS + 1 - passed;
}
