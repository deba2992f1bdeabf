/*
 * For the time of day the host's realtime clock is read once, turned into local time and rounded
 * down to a timer tick, and the text is built from the parts. The conversions stand apart from the
 * clock reads, so they can be given any moment. Steady and Sleep use monotonic time instead, which
 * a changed wall clock does not disturb.
 */
#include "platform/linux_clock.h"

#include <time.h>

#include <cstdio>

#include "platform/wait_point.h"

namespace quipwall {
namespace {

constexpr long long kMicrosPerSecond = 1000000;
constexpr long long kHundredthsPerSecond = 100;
constexpr long kNanosPerMillisecond = 1000000;

struct LocalMoment {
  std::tm local = {};
  long nanoseconds = 0;
};

// Seconds and nanoseconds come from one reading; two could straddle a second and pair the old
// second with the new fraction.
LocalMoment CurrentMoment() {
  LocalMoment moment;
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &moment.local);
  moment.nanoseconds = now.tv_nsec;
  return moment;
}

// Whole integer arithmetic on microseconds keeps every product inside 64
// bits: a day is 8.64e10 us, times 1193180 is about 1.03e17.
long long TicksSinceMidnight(const std::tm& local, long nanoseconds) {
  // A leap second (tm_sec 60) must not carry the day into hour 24.
  const long long second = local.tm_sec > 59 ? 59 : local.tm_sec;
  const long long seconds = local.tm_hour * 3600LL + local.tm_min * 60LL + second;
  const long long micros = seconds * kMicrosPerSecond + nanoseconds / 1000;
  return micros * kTimerInputHz / (kTimerDivisor * kMicrosPerSecond);
}

}  // namespace

TimeOfDay TickTimeOfDay(const std::tm& local, long nanoseconds) {
  const long long ticks = TicksSinceMidnight(local, nanoseconds);
  // Ticks go back to hundredths, rounding down again: one second past midnight is tick 18, and 18
  // ticks are 98 whole hundredths, so 00:00:00.98 is reported.
  const long long hundredths = ticks * kTimerDivisor * kHundredthsPerSecond / kTimerInputHz;
  TimeOfDay time;
  time.hours = static_cast<int>(hundredths / 360000);
  time.minutes = static_cast<int>(hundredths / 6000 % 60);
  time.seconds = static_cast<int>(hundredths / 100 % 60);
  time.hundredths = static_cast<int>(hundredths % 100);
  return time;
}

std::string DateTextOf(const std::tm& local) {
  char text[48] = {};
  // tm_mon counts from 0 and tm_year from 1900.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  return text;
}

std::string TimeTextOf(const TimeOfDay& time) {
  char text[48] = {};
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hours, time.minutes, time.seconds);
  return text;
}

TimeOfDay TimeOfDayAt(std::int64_t ms) {
  constexpr std::int64_t kMillisecondsPerDay = 24LL * 3600 * 1000;
  // The % operator keeps the sign of ms, so a day is added and the remainder taken again: -1
  // becomes 86399999, which is 23:59:59.99.
  const std::int64_t of_day =
      ((ms % kMillisecondsPerDay) + kMillisecondsPerDay) % kMillisecondsPerDay;
  TimeOfDay time;
  time.hours = static_cast<int>(of_day / 3600000);
  time.minutes = static_cast<int>(of_day / 60000 % 60);
  time.seconds = static_cast<int>(of_day / 1000 % 60);
  time.hundredths = static_cast<int>(of_day / 10 % 100);
  return time;
}

TimeOfDay LinuxClock::Now() {
  const LocalMoment moment = CurrentMoment();
  return TickTimeOfDay(moment.local, moment.nanoseconds);
}

std::string LinuxClock::DateText() { return DateTextOf(CurrentMoment().local); }

std::string LinuxClock::TimeText() { return TimeTextOf(Now()); }

std::chrono::milliseconds LinuxClock::Steady() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::milliseconds(static_cast<long long>(now.tv_sec) * 1000 +
                                   now.tv_nsec / kNanosPerMillisecond);
}

void LinuxClock::Sleep(std::chrono::milliseconds duration) {
  // A signal does not cut the pause short: it is a pause of the screen's,
  // and the door looks at the line again right after it.
  const auto until = std::chrono::steady_clock::now() + duration;
  // What is left is rounded up: with 0.4 ms to go, rounding down would give 0 and end the pause
  // early. A zero or negative duration does not wait at all.
  for (auto left = duration; left.count() > 0; left = std::chrono::ceil<std::chrono::milliseconds>(
                                                   until - std::chrono::steady_clock::now())) {
    WaitForDescriptors(nullptr, 0, left, [] { return false; });
  }
}

}  // namespace quipwall
