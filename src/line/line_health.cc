/*
 * Combines a permanent hang-up flag with a carrier answer that each timed look at the modem
 * replaces.
 */
#include "line/line_health.h"

#include <time.h>

namespace quipwall {

std::chrono::steady_clock::time_point CoarseSteadyNow() {
  // The steady clock is CLOCK_MONOTONIC; its coarse reading counts from the
  // same start.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) +
                                               std::chrono::nanoseconds(now.tv_nsec));
}

bool LineHealth::LineUp() {
  if (!hung_up_ && sources_.hang_up_signalled()) MarkHungUp();
  if (hung_up_) return false;
  const std::chrono::steady_clock::time_point now = sources_.now();
  // A hang-up has already returned above, so only an absent carrier makes this false.
  if (now < next_look_) return !carrier_absent_;
  // A look at 100 ms stands until 110 ms.
  next_look_ = now + kLookInterval;

  const ModemCarrier carrier = sources_.modem_carrier();
  if (carrier == ModemCarrier::kDeviceGone) MarkHungUp();
  // Counting a gone device as absent makes the next line return before its descriptor is polled.
  carrier_absent_ = carrier == ModemCarrier::kAbsent || carrier == ModemCarrier::kDeviceGone;
  if (carrier_absent_) return false;
  if (sources_.descriptor_hung_up()) MarkHungUp();
  return !hung_up_;
}

}  // namespace quipwall
