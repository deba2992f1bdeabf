#include "doorkit/door_clock.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/rounding.h"
#include "platform/serial_kit.h"

namespace quipwall {

namespace {

/// Hundredths of a second to whole seconds, an exact half going to the
/// even second. A day's hundredths divide by 100 exactly enough: a half
/// is exact in binary, and any other rest lies a hundredth or more from it.
std::int32_t RoundToSecond(std::int32_t hundredths) {
  return static_cast<std::int32_t>(RoundHalfToEven(hundredths / 100.0));
}

/// A PC timer tick (1/18.2 s), rounded up.
constexpr std::chrono::milliseconds kTimerTick{55};

std::int32_t HundredthsOfDay(DoorKit& kit) {
  const TimeOfDay now = kit.platform.clock.Now();
  return ((now.hours * 60 + now.minutes) * 60 + now.seconds) * 100 + now.hundredths;
}

}  // namespace

std::int32_t ClockMinutes(DoorKit& kit) { return RoundToSecond(HundredthsOfDay(kit)) / 60; }

std::chrono::milliseconds UntilMinuteChanges(DoorKit& kit) {
  const std::int32_t hundredths = HundredthsOfDay(kit);
  // Rounded to the second, half to even, the next minute begins half a
  // second early: mm:59.50 rounds up to the even second that starts it.
  // Midnight starts the count again from 0.
  constexpr std::int32_t kMidnight = 24 * 60 * 6000;
  const std::int32_t next_minute =
      std::min((RoundToSecond(hundredths) / 60 + 1) * 6000 - 50, kMidnight);
  return std::chrono::milliseconds((next_minute - hundredths) * 10) + kTimerTick;
}

std::chrono::milliseconds IdleLimit(const DoorState& state) {
  return std::chrono::minutes(std::max<int>(state.IdleMinutes, 1));
}

std::chrono::milliseconds IdleWarning(const DoorState& state) {
  const std::chrono::milliseconds limit = IdleLimit(state);
  return limit > std::chrono::minutes(1) ? limit - std::chrono::minutes(1) : limit / 2;
}

void TimeCheck(DoorKit& kit) {
  DoorState& s = kit.state;
  const int carrier_lost = kit.platform.serial.CarrierLost();
  if (s.PortNumber != 0 && carrier_lost != 0) s.ExitFlags |= exit_flag::kCarrierLost;
  if (ClockMinutes(kit) > s.EndMinute) s.ExitFlags |= exit_flag::kTimeUsedUp;
}

std::int16_t MinuteChanged(DoorKit& kit) {
  const std::int32_t minute = ClockMinutes(kit);
  const std::int16_t changed = minute != kit.state.LastMinute ? 1 : 0;
  kit.state.LastMinute = minute;
  return changed;
}

}  // namespace quipwall
