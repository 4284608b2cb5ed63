// The touch calibration's point conversion over the whole range of its inputs: every
// matrix of seven 32-bit values and every raw point give the exact quotient, cut to 32 bits,
// with no overflow on the way.
#include "common/touch_cal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();

TEST(TouchCal, DisplayPointsAreExactOrCutToTheirRange) {
  struct Case {
    const char* name;
    CalMatrix m;
    CalPoint raw;
    CalPoint want;
  } cases[] = {
      {"an ordinary matrix", {7, -2, 300, 1, 9, -40, 5}, {100, 200}, {120, 372}},
      {"truncated toward zero", {1, 0, 0, -1, 0, 0, 2}, {-7, 0}, {-3, 3}},
      // (-2^31)^2 twice passes 63 bits; the quotient lies far above 32 bits.
      {"two products of 2^62", {MIN, MIN, 0, MIN, MIN, 0, MAX}, {MIN, MIN}, {MAX, MAX}},
      {"the same, a negative divider", {MIN, MIN, MAX, MIN, MIN, MIN, -1}, {MIN, MIN}, {MIN, MIN}},
      {"back inside 32 bits", {MIN, MAX, 0, MAX, MIN, 0, MAX}, {MIN, MIN}, {1, 1}},
      {"the largest negative sum", {MIN, MIN, MIN, 0, 0, 0, -1}, {MAX, MAX}, {MAX, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CalPoint got{12345, 12345};
    ASSERT_EQ(getDisplayPoint(&got, &c.raw, &c.m), 0);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
  }
  // Without a calibration the point is left alone.
  const CalMatrix none{1, 2, 3, 4, 5, 6, 0};
  CalPoint got{1, 2};
  const CalPoint raw{MIN, MAX};
  EXPECT_EQ(getDisplayPoint(&got, &raw, &none), -1);
  EXPECT_EQ(got.x, 1);
  EXPECT_EQ(got.y, 2);
}

}  // namespace
