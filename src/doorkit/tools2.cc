/*
 * Turns the clock and the carrier signal into values in the shared door state, and ends the
 * program by an exception. TimeCheck only sets bits in ExitFlags, so acting on them is left to
 * whoever reads them. MinuteChanged also relies on ClockMinutes, but keeps its own memory in
 * LastMinute.
 */
#include "doorkit/tools2.h"

#include <string_view>

namespace quipwall {

namespace {

constexpr std::string_view kLocalInputEndedText =
    "Local input ended while the door waited for a key at the local keyboard.";

/// Hundredths of a second to whole seconds, an exact half going to the
/// even second.
std::int32_t RoundToSecond(std::int32_t hundredths) {
  std::int32_t seconds = hundredths / 100;
  const std::int32_t rest = hundredths % 100;
  // 250 stays at 2 seconds because 2 is even, while 350 goes up to 4.
  if (rest > 50 || (rest == 50 && seconds % 2 == 1)) ++seconds;
  return seconds;
}

}  // namespace

std::int32_t ClockMinutes(Kit& kit) {
  const TimeOfDay now = kit.platform.clock.Now();
  const std::int32_t hundredths =
      ((now.hours * 60 + now.minutes) * 60 + now.seconds) * 100 + now.hundredths;
  // At 23:59:59.50 the rounding gives 86400 seconds, hence minute 1440 and not 0.
  return RoundToSecond(hundredths) / 60;
}

void TimeCheck(Kit& kit) {
  DoorState& s = kit.state;
  const int carrier_lost = kit.platform.serial.CarrierLost();
  if (s.PortNumber != 0 && carrier_lost != 0) s.ExitFlags |= exit_flag::kCarrierLost;
  // The comparison is strict: EndMinute itself still counts as time left.
  if (ClockMinutes(kit) > s.EndMinute) s.ExitFlags |= exit_flag::kTimeUsedUp;
}

std::int16_t MinuteChanged(Kit& kit) {
  const std::int32_t minute = ClockMinutes(kit);
  const std::int16_t changed = minute != kit.state.LastMinute ? 1 : 0;
  kit.state.LastMinute = minute;
  return changed;
}

std::int16_t FreeFileNumber(Kit& kit) {
  return static_cast<std::int16_t>(kit.platform.files.FreeFileNumber());
}

void ReleasePort(Kit& kit) {
  if (kit.state.PortNumber != 0 && kit.port_opened) kit.platform.serial.ClosePort();
}

void EndProgram(Kit& kit) {
  ReleasePort(kit);
  kit.platform.console.Flush();
  throw ProgramEnd{};
}

void EndOfLocalInput(Kit& kit) {
  Console& console = kit.platform.console;
  if (console.CursorColumn() != 1) console.Print("\r\n");
  console.PrintLine(kLocalInputEndedText);
  EndProgram(kit);
}

}  // namespace quipwall
