/*
 * Splits off the floor, then lets the fraction above it choose the neighbour.
 */
#include "platform/rounding.h"

#include <cmath>

namespace quipwall {

double RoundHalfToEven(double value) {
  const double below = std::floor(value);
  const double fraction = value - below;  // exact for every double
  if (fraction > 0.5) return below + 1.0;
  if (fraction < 0.5) return below;
  // NaN and the infinities fail both tests above; adding 1 leaves them unchanged.
  return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

}  // namespace quipwall
