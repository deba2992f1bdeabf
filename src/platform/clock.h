#ifndef QUIPWALL_PLATFORM_CLOCK_H_
#define QUIPWALL_PLATFORM_CLOCK_H_

#include <chrono>
#include <string>

namespace quipwall {

/// The time of day as DOS reports it.
struct TimeOfDay {
  int hours = 0;       // 0..23
  int minutes = 0;     // 0..59
  int seconds = 0;     // 0..59
  int hundredths = 0;  // 0..99, moving on with the PC timer's ticks
  bool operator==(const TimeOfDay&) const = default;
};

/// The DOS clock. Abstract so it can be faked: the fake clock advances when
/// the door sleeps or waits. The real implementation is LinuxClock.
class Clock {
 public:
  virtual ~Clock() = default;

  /// The local time of day. Its hundredths advance in PC timer ticks
  /// (18.2 a second), as DOS's did, not continuously.
  virtual TimeOfDay Now() = 0;
  /// Today's local date as "mm-dd-yyyy".
  virtual std::string DateText() = 0;
  /// The local time of day as "hh:mm:ss", 24-hour clock.
  virtual std::string TimeText() = 0;
  /// A count that only moves forward, from a start of its own: how long
  /// something took, unmoved when the time of day is set or steps (midnight,
  /// summer time).
  virtual std::chrono::milliseconds Steady() = 0;
  /// Lets `duration` pass without using the processor.
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
  /// How long a wait may go before it reads this clock again. A clock that
  /// moves with real time tells a wait when to end by itself (the most
  /// there is); one set from outside changes without waking anyone.
  virtual std::chrono::milliseconds LookAgainAfter() const {
    return std::chrono::milliseconds::max();
  }
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_CLOCK_H_
