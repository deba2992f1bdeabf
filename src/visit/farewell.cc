#include "visit/farewell.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/sysop_log.h"
#include "doorkit/ansi_codes.h"
#include "doorkit/door_print.h"
#include "doorkit/program_end.h"
#include "platform/serial_kit.h"

namespace quipwall {

namespace {

constexpr std::string_view kProductName = "Quipwall";
constexpr std::string_view kClosingLine = "~4Quipwall ~9for ~aSpitfire ~fBBS";

// The farewell's animation: the product name in every colour, one step a
// tick of the PC clock.
constexpr int kFarewellRow = 10;
constexpr int kProductColumn = 18;
constexpr int kColors = 16;
constexpr std::chrono::milliseconds kClockSlice{5};
// A clock that never moves must not hold the farewell: give a step up to
// about two ticks.
constexpr int kMaxSlicesPerStep = 22;

/// The time of day in hundredths of a second since midnight.
std::int64_t HundredthsOfDay(Clock& clock) {
  const TimeOfDay now = clock.Now();
  return ((static_cast<std::int64_t>(now.hours) * 60 + now.minutes) * 60 + now.seconds) * 100 +
         now.hundredths;
}

/// Waits until the time of day has moved on by a hundredth from `start`.
/// Past midnight the time starts again from 0, which ends the wait too.
void WaitForNextHundredth(Clock& clock, std::int64_t start) {
  for (int slice = 0; slice < kMaxSlicesPerStep; ++slice) {
    const std::int64_t now = HundredthsOfDay(clock);
    if (now >= start + 1 || now < start) return;
    clock.Sleep(kClockSlice);
  }
}

void ShowProductInEveryColor(Door& door) {
  DoorKit& kit = door.kit;
  Clock& clock = kit.platform.clock;
  for (int color = 0; color < kColors; ++color) {
    DoorPrint(kit,
              CursorCode(kit, kProductColumn, kFarewellRow) + ColorCode(kit, color, 0) +
                  std::string(kProductName),
              0);
    // Each step is seen before the pause, not gathered with the next.
    kit.platform.serial.FlushOutput();
    WaitForNextHundredth(clock, HundredthsOfDay(clock));
  }
}

void ShowThanks(Door& door, VisitState& visit) {
  DoorKit& kit = door.kit;
  kit.platform.serial.SendText(AnsiColorCode(kit, 9, 0));
  DoorPrint(kit, CursorCode(kit, 1, kFarewellRow) + "Thanks for using ", 0);
  ShowProductInEveryColor(door);
  DoorPrint(kit, "~f, ", 0);
  DoorPrintText(kit, visit.CallerName, 1);
}

}  // namespace

void Farewell(Door& door, VisitState& visit) {
  DoorKit& kit = door.kit;
  door.log.Write("end: " + LoggedName(visit.CallerName) + ", farewell");
  kit.platform.serial.SendText(ClearScreenCode(kit) + AnsiColorCode(kit, 15, 0));
  if (kit.state.AnsiMode) ShowThanks(door, visit);
  DoorPrint(kit, "", 1);
  DoorPrint(kit, kClosingLine, 1);
  DoorPrint(kit, visit.KitBannerText, 1);
  EndProgram(kit);
}

}  // namespace quipwall
