#include "doorkit/door_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "doorkit/kit_test.h"

namespace quipwall {
namespace {

using DoorClockTest = KitTest;

// The whole time of day is rounded to a second before it is cut down to minutes, so the result can
// reach 1440: 23:59:59.50 is 86399.5 s, which rounds to the even 86400.
TEST_F(DoorClockTest, ClockMinutesRoundsToTheNearestSecondHalfToEven) {
  struct Case {
    int hours, minutes, seconds, hundredths;
    std::int32_t expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},        {0, 0, 29, 50, 0},      {0, 0, 30, 50, 0},
      {0, 0, 59, 49, 0},      {0, 0, 59, 50, 1},  // 59.5 s rounds to the even 60 s
      {0, 1, 0, 50, 1},                           // 60.5 s stays at the even 60 s
      {0, 1, 59, 51, 2},      {12, 0, 0, 0, 720},     {12, 34, 56, 78, 754},
      {23, 59, 59, 49, 1439}, {23, 59, 59, 50, 1440},  // the last half second before midnight
      {23, 59, 59, 99, 1440},
  };
  for (const Case& c : cases) {
    fakes.clock.Set(c.hours, c.minutes, c.seconds, c.hundredths);
    EXPECT_EQ(ClockMinutes(kit), c.expected)
        << c.hours << ":" << c.minutes << ":" << c.seconds << "." << c.hundredths;
  }
}

// A key wait sleeps until the minute changes: never so long that it sleeps
// through the change by more than a timer tick, never so short that it
// wakes with the minute still the same. Every hundredth of two stretches
// of the day, the start of the day and the end of it.
TEST_F(DoorClockTest, UntilMinuteChangesEndsJustAfterTheNextMinuteBegins) {
  constexpr std::chrono::milliseconds kTick{55};
  constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
  for (const std::int64_t start : {std::int64_t{0}, kDayMs - 120'000}) {
    for (std::int64_t ms = start; ms < start + 120'000; ms += 10) {
      fakes.clock.now_ms = ms;
      const std::int32_t minute = ClockMinutes(kit);
      const std::chrono::milliseconds until = UntilMinuteChanges(kit);
      ASSERT_LE(until, std::chrono::minutes(1) + kTick) << ms;
      fakes.clock.now_ms = ms + (until - kTick).count() - 10;
      ASSERT_EQ(ClockMinutes(kit), minute) << "changed before it was due, from " << ms;
      fakes.clock.now_ms = ms + (until - kTick).count();
      ASSERT_NE(ClockMinutes(kit), minute) << "due before it changed, from " << ms;
    }
  }
}

TEST_F(DoorClockTest, TimeCheckCountsTheEndMinuteAsTimeLeft) {
  fakes.clock.Set(14, 10, 59, 40);
  kit.state.EndMinute = 14 * 60 + 10;
  TimeCheck(kit);
  EXPECT_EQ(kit.state.ExitFlags, 0);

  fakes.clock.Set(14, 11, 0, 0);
  TimeCheck(kit);
  EXPECT_EQ(kit.state.ExitFlags, exit_flag::kTimeUsedUp);
}

// The minute of the day starts again at 0 after midnight and is at most 1440, so it cannot pass an
// end minute of 1450.
TEST_F(DoorClockTest, TimeCheckNeverEndsAVisitWhoseEndMinuteLiesPastMidnight) {
  kit.state.EndMinute = 1450;
  for (int minute : {1430, 1439, 0, 5, 9}) {
    fakes.clock.Set(minute / 60, minute % 60);
    TimeCheck(kit);
  }
  EXPECT_EQ(kit.state.ExitFlags, 0);
}

TEST_F(DoorClockTest, TimeCheckHeedsTheCarrierOnlyForARemoteCaller) {
  fakes.serial.carrier = false;
  std::int16_t irq = 0;
  fakes.serial.OpenPort(1, irq, 8, 0, 0, 3, 0);

  kit.state.PortNumber = 0;
  TimeCheck(kit);
  EXPECT_EQ(kit.state.ExitFlags, 0);

  kit.state.PortNumber = 1;
  TimeCheck(kit);
  EXPECT_EQ(kit.state.ExitFlags, exit_flag::kCarrierLost);
}

// The second call must leave the flags as they were, which adding the bit arithmetically would not
// do.
TEST_F(DoorClockTest, TimeCheckOnlyAddsBits) {
  kit.state.ExitFlags = exit_flag::kHotKey;
  kit.state.EndMinute = 0;
  fakes.clock.Set(10, 0);
  TimeCheck(kit);
  TimeCheck(kit);
  EXPECT_EQ(kit.state.ExitFlags, exit_flag::kHotKey | exit_flag::kTimeUsedUp);
}

TEST_F(DoorClockTest, MinuteChangedReportsEachNewMinuteOnce) {
  kit.state.LastMinute = 0;
  fakes.clock.Set(9, 15, 10);
  EXPECT_EQ(MinuteChanged(kit), 1);
  EXPECT_EQ(kit.state.LastMinute, 9 * 60 + 15);
  fakes.clock.Set(9, 15, 40);
  EXPECT_EQ(MinuteChanged(kit), 0);
  fakes.clock.Set(9, 16, 0);
  EXPECT_EQ(MinuteChanged(kit), 1);
  EXPECT_EQ(MinuteChanged(kit), 0);
  // The step back at midnight counts as a change too.
  fakes.clock.Set(0, 0, 5);
  // 1439 followed by 0 is reported because the comparison is for a difference, not for a later
  // minute.
  kit.state.LastMinute = 1439;
  EXPECT_EQ(MinuteChanged(kit), 1);
}

TEST_F(DoorClockTest, MinuteChangedFirstCallInTheFirstMinuteAfterMidnightSeesNoChange) {
  kit.state.LastMinute = 0;
  fakes.clock.Set(0, 0, 20);
  EXPECT_EQ(MinuteChanged(kit), 0);
}

}  // namespace
}  // namespace quipwall
