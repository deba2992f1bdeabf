/*
 * Checks RoundHalfToEven just beside a half, on exact halves of either sign, and on values with no
 * fraction to round.
 */
#include "platform/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quipwall {
namespace {

TEST(RoundingTest, RoundsToNearestAndAnExactHalfToTheEvenNumber) {
  struct Case {
    double value;
    double rounded;
  };
  // Below 2^52 doubles can still hold a half, so 4503599627370495.5 is an exact tie and goes to
  // the even 4503599627370496. For -0.5 a result of -0.0 would pass too, as it compares equal to
  // 0.0.
  const Case cases[] = {
      {0.0, 0.0},
      {0.4999999, 0.0},
      {0.5, 0.0},
      {1.5, 2.0},
      {2.5, 2.0},
      {3.5, 4.0},
      {2.5000001, 3.0},
      {2.75, 3.0},
      {-0.5, 0.0},
      {-1.5, -2.0},
      {-2.5, -2.0},
      {-2.6, -3.0},
      {-2.4, -2.0},
      {723.5, 724.0},
      {22.5, 22.0},
      {32767.5, 32768.0},
      {4503599627370495.5, 4503599627370496.0},
      {1e300, 1e300},
  };
  for (const Case& c : cases) EXPECT_EQ(RoundHalfToEven(c.value), c.rounded) << c.value;
}

TEST(RoundingTest, LeavesNanAndTheInfinitiesAsTheyAre) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(RoundHalfToEven(inf), inf);
  EXPECT_EQ(RoundHalfToEven(-inf), -inf);
  // NaN is unequal even to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(RoundHalfToEven(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace quipwall
