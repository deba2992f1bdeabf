#include "doorkit/door_clock.h"

namespace quipwall {

namespace {

/// Hundredths of a second to whole seconds, an exact half going to the
/// even second.
std::int32_t RoundToSecond(std::int32_t hundredths) {
  std::int32_t seconds = hundredths / 100;
  const std::int32_t rest = hundredths % 100;
  if (rest > 50 || (rest == 50 && seconds % 2 == 1)) ++seconds;
  return seconds;
}

}  // namespace

std::int32_t ClockMinutes(DoorKit& kit) {
  const TimeOfDay now = kit.platform.clock.Now();
  const std::int32_t hundredths =
      ((now.hours * 60 + now.minutes) * 60 + now.seconds) * 100 + now.hundredths;
  return RoundToSecond(hundredths) / 60;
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
