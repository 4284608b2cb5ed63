// The register's 16-bit millisecond tick (see clock.h).
#include "app/core/clock.h"

u16 TimerRead() {
  return static_cast<u16>(ClockTickMs() & 0xFFFF);
}

u16 TimerCheck(u16 start) {
  return static_cast<u16>(TimerRead() - start);
}
