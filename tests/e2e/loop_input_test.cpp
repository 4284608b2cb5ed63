// The main loop's input in the running register: an idle loop reads its serial keyboard's line
// only when its wait reports input there, and keys typed faster than the register handles
// them (bursts of a whole sale on the serial keyboard) all arrive, in their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/keyed_register.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u16 DEPT_1 = 5001;

class LoopInput : public KeyedRegister {};

// Twelve items keyed in one burst each time, the first while the register idles since its
// start, the second once the first has printed (the line read empty in between): every
// price reaches its item, in the order typed.
TEST_F(LoopInput, KeysTypedInABurstAllArrive) {
  Start({}, {DEPT_1});
  for (int burst = 0; burst < 2; ++burst) {
    Lines want;
    for (int i = 1; i <= 12; ++i) {
      const std::string cents = std::to_string(100 * (burst + 1) + i);
      keys_->Keys(cents, {DEPT_1});
      want.push_back(cents.substr(0, 1) + "," + cents.substr(1));
    }
    const Lines lines = PrintedUpTo(want.back());
    EXPECT_EQ(Only(lines, want), want) << "burst " << burst + 1;
  }
}

}  // namespace
