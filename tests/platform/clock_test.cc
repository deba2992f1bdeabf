#include <time.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fakes/scoped_temp_dir.h"
#include "platform/file_clock.h"
#include "platform/linux_clock.h"

namespace quipwall {
namespace {

std::tm LocalAt(int hours, int minutes, int seconds) {
  std::tm local = {};
  local.tm_year = 124;
  local.tm_mon = 2;
  local.tm_mday = 7;
  local.tm_hour = hours;
  local.tm_min = minutes;
  local.tm_sec = seconds;
  return local;
}

long long HundredthsOf(const TimeOfDay& time) {
  return ((time.hours * 60LL + time.minutes) * 60 + time.seconds) * 100 + time.hundredths;
}

struct TickCase {
  int hours, minutes, seconds;
  long nanoseconds;
  TimeOfDay expected;
};

// Expected values are the starts of the timer ticks the moments fall in,
// worked out separately with exact fractions (1193180 / 65536 ticks a second).
TEST(TickTimeOfDayTest, ReportsTheStartOfTheTimerTickTheMomentFallsIn) {
  const TickCase cases[] = {
      {0, 0, 0, 0, {0, 0, 0, 0}},
      {0, 0, 0, 54'000'000, {0, 0, 0, 0}},          // still tick 0
      {0, 0, 0, 55'000'000, {0, 0, 0, 5}},          // tick 1 starts at 0.0549 s
      {0, 0, 1, 0, {0, 0, 0, 98}},                  // tick 18 starts at 0.9887 s
      {9, 30, 15, 500'000'000, {9, 30, 15, 45}},    // tick 622943
      {12, 0, 0, 10'000'000, {11, 59, 59, 99}},     // noon's tick began just before it
      {23, 59, 59, 999'999'999, {23, 59, 59, 99}},  // the day's last tick, never hour 24
      {23, 59, 60, 500'000'000, {23, 59, 59, 44}},  // a leap second counts as :59
  };
  for (const TickCase& c : cases) {
    const TimeOfDay time = TickTimeOfDay(LocalAt(c.hours, c.minutes, c.seconds), c.nanoseconds);
    EXPECT_EQ(time, c.expected) << c.hours << ":" << c.minutes << ":" << c.seconds << " + "
                                << c.nanoseconds << " ns gave " << time.hours << ":" << time.minutes
                                << ":" << time.seconds << "." << time.hundredths;
  }
}

// Sweeping millisecond by millisecond: the reported time never runs ahead
// of the real one nor more than one tick behind it, never steps back, and
// changes only about every 55 ms, so a wait for the next hundredth lasts
// one tick as it did on a PC.
TEST(TickTimeOfDayTest, MovesOnOnlyOncePerTickAndNeverAheadOfTheRealTime) {
  const int starts[] = {0, 12 * 3600 - 2, 86400 - 3};
  for (const int start_second : starts) {
    long long previous = -1;
    long long last_change_ms = -1;
    for (long long ms = 0; ms < 3000 && start_second * 1000LL + ms < 86400'000; ++ms) {
      const long long real_ms = start_second * 1000LL + ms;
      const int second_of_day = static_cast<int>(real_ms / 1000);
      const std::tm local =
          LocalAt(second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
      const long long reported = HundredthsOf(TickTimeOfDay(local, (real_ms % 1000) * 1'000'000L));
      ASSERT_LE(reported * 10, real_ms) << "ahead at " << real_ms << " ms";
      ASSERT_GT(reported * 10, real_ms - 66) << "more than a tick behind at " << real_ms << " ms";
      ASSERT_GE(reported, previous) << "stepped back at " << real_ms << " ms";
      if (previous >= 0 && reported != previous) {
        if (last_change_ms >= 0) {
          EXPECT_GE(real_ms - last_change_ms, 54) << "changed within a tick at " << real_ms;
          EXPECT_LE(real_ms - last_change_ms, 56) << "missed a tick at " << real_ms;
        }
        last_change_ms = real_ms;
      }
      previous = reported;
    }
  }
}

TEST(ClockTextTest, FormatsDatesAsMonthDayYear) {
  struct Case {
    int year, month, day;
    const char* expected;
  };
  const Case cases[] = {
      {2024, 3, 7, "03-07-2024"}, {1999, 12, 31, "12-31-1999"}, {2038, 1, 19, "01-19-2038"}};
  for (const Case& c : cases) {
    std::tm local = {};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    EXPECT_EQ(DateTextOf(local), c.expected);
  }
}

TEST(ClockTextTest, FormatsTimesAsTwentyFourHourClockWithoutHundredths) {
  struct Case {
    TimeOfDay time;
    const char* expected;
  };
  const Case cases[] = {{{0, 0, 0, 0}, "00:00:00"},
                        {{9, 5, 3, 99}, "09:05:03"},
                        {{23, 59, 59, 50}, "23:59:59"},
                        {{13, 7, 42, 0}, "13:07:42"}};
  for (const Case& c : cases) EXPECT_EQ(TimeTextOf(c.time), c.expected);
}

TEST(LinuxClockTest, NowFollowsTheHostsLocalTimeOfDay) {
  LinuxClock clock;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const time_t before = time(nullptr);
    const TimeOfDay now = clock.Now();
    const std::string date = clock.DateText();
    const time_t after = time(nullptr);
    if (before != after) continue;  // straddled a second: look again
    std::tm local = {};
    localtime_r(&before, &local);
    const long long real_hundredths =
        ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 100;
    EXPECT_LE(HundredthsOf(now), real_hundredths + 99);
    EXPECT_GE(HundredthsOf(now), real_hundredths - 6);
    EXPECT_EQ(date, DateTextOf(local));
    return;
  }
  FAIL() << "the time kept straddling second boundaries";
}

TEST(LinuxClockTest, SleepLetsAtLeastTheDurationPass) {
  LinuxClock clock;
  const auto start = std::chrono::steady_clock::now();
  clock.Sleep(std::chrono::milliseconds(30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// The test build's clock: the file's number is the time, a number it
// cannot read leaves the last time seen, and past midnight the time of day
// starts again while the steady count goes on.
TEST(FileClockTest, TheFileSetsTheTimeAndABadNumberLeavesTheLastOne) {
  EXPECT_EQ(ParseClockFileTime("57598.25\n"), std::chrono::milliseconds(57598250));
  EXPECT_EQ(ParseClockFileTime("0"), std::chrono::milliseconds(0));
  for (const char* bad : {"", "x", "-1", "12:00", "5 5", "nan"}) {
    EXPECT_EQ(ParseClockFileTime(bad), std::nullopt) << bad;
  }

  testing::ScopedTempDir dir;
  FileClock clock(dir.path() / "clock");
  EXPECT_EQ(clock.Now(), (TimeOfDay{12, 0, 0, 0})) << "noon until the file says";
  dir.WriteFile("clock", "86398.5\n");
  EXPECT_EQ(clock.Now(), (TimeOfDay{23, 59, 58, 50}));
  dir.WriteFile("clock", "not a time");
  EXPECT_EQ(clock.Steady(), std::chrono::milliseconds(86398500));
  dir.WriteFile("clock", "86401");
  EXPECT_EQ(clock.Now(), (TimeOfDay{0, 0, 1, 0}));
  EXPECT_EQ(clock.Steady(), std::chrono::milliseconds(86401000));
}

}  // namespace
}  // namespace quipwall
