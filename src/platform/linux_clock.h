#ifndef QUIPWALL_PLATFORM_LINUX_CLOCK_H_
#define QUIPWALL_PLATFORM_LINUX_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/clock.h"

namespace quipwall {

/// PC timer ticks in a day's seconds: the 8253 timer's 1193180 Hz input
/// divided by 65536, about 18.2065 ticks a second.
constexpr long long kTimerInputHz = 1193180;
constexpr long long kTimerDivisor = 65536;

/// The time of day DOS would report at the local time `local` plus
/// `nanoseconds` into its second: the start of the timer tick that moment
/// falls in, so the hundredths move on once a tick (about every 55 ms).
TimeOfDay TickTimeOfDay(const std::tm& local, long nanoseconds);

/// `local`'s date as "mm-dd-yyyy".
std::string DateTextOf(const std::tm& local);

/// `time`'s hours, minutes and seconds as "hh:mm:ss".
std::string TimeTextOf(const TimeOfDay& time);

/// The time of day `ms` milliseconds after a midnight (any number of days
/// before or after it).
TimeOfDay TimeOfDayAt(std::int64_t ms);

/// The clock on the host's local time of day (CLOCK_REALTIME and the
/// local time zone). The time of day and its text both come from the tick
/// clock, so the two never disagree.
class LinuxClock : public Clock {
 public:
  TimeOfDay Now() override;
  std::string DateText() override;
  std::string TimeText() override;
  /// CLOCK_MONOTONIC.
  std::chrono::milliseconds Steady() override;
  /// Sleeps through interrupting signals until `duration` has passed.
  void Sleep(std::chrono::milliseconds duration) override;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_LINUX_CLOCK_H_
