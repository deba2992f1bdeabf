#include "visit/sign_on.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "door/drop_files.h"
#include "door/error_traps.h"
#include "doorkit/door_clock.h"
#include "doorkit/door_kit.h"
#include "doorkit/program_end.h"
#include "doorkit/text.h"
#include "platform/line_input.h"

namespace quipwall {
namespace {

constexpr std::string_view kNamePrompt = "What is your name: ";
constexpr std::string_view kDropFileMissingText =
    "Could not find SFDOORS.DAT, SFFILE.DAT, SFMAIN.DAT, or SFMESS.DAT";
constexpr std::string_view kHaltingText = "halting program...";

/// The drop-file trap: a failure while the drop file is read ends the
/// program with two lines on the local screen.
[[noreturn]] void StopWithoutDropFile(Door& door) {
  Console& console = door.kit.platform.console;
  console.PrintLine(kDropFileMissingText);
  console.PrintLine(kHaltingText);
  EndProgram(door.kit);
}

/// Reads the drop file, whatever its format, under the drop-file trap.
DropFileCaller ReadDropFileTrapped(Door& door, std::string_view path,
                                   std::unique_ptr<TextReader> opened) {
  const TrapGuard drop_file_trap(
      door.traps, [&door](const RunTimeFailure&) -> TrapAction { StopWithoutDropFile(door); });
  return ReadDropFile(door, path, DropFileUse::kVisit, std::move(opened));
}

/// What the file says goes into the visit; what it does not say stays as
/// start-up left it.
void TakeCaller(Door& door, VisitState& visit, const DropFileCaller& caller) {
  DoorState& state = door.kit.state;
  if (caller.local == true) state.PortNumber = 0;
  if (caller.end_minute) state.EndMinute = *caller.end_minute;
  if (caller.ansi) {
    state.AnsiMode = *caller.ansi;
    state.ColorMode = *caller.ansi;
  }
  if (caller.security) visit.CallerSecurity = *caller.security;
}

/// The drop file decides only whether the caller is remote; the set-up
/// decides which port (and, through its CommIrq, which interrupt line).
void UseSetupPort(Door& door) {
  DoorState& state = door.kit.state;
  if (state.PortNumber != 0) state.PortNumber = door.config.CommPort;
}

/// Holds the caller to the door's own limit when it is set and shorter
/// than the caller's time.
void LimitToDoorMinutes(Door& door) {
  DoorState& state = door.kit.state;
  const std::int16_t door_minutes = door.config.DoorMinutes;
  const std::int64_t minutes_left =
      static_cast<std::int64_t>(state.EndMinute) - ClockMinutes(door.kit);
  if (door_minutes != 0 && minutes_left > door_minutes) {
    state.EndMinute = ClockMinutes(door.kit) + door_minutes;
  }
}

}  // namespace

void LocalSignOn(Door& door, VisitState& visit) {
  DoorKit& kit = door.kit;
  kit.platform.console.Clear();
  kit.state.PortNumber = 0;
  visit.CallerSecurity = door.config.SysopSecurity;
  const std::optional<std::string> name =
      InputText(kit.platform.console, kit.platform.key_wait, kNamePrompt);
  if (!name) EndOfLocalInput(kit);
  visit.CallerName = FitField(ProperName(*name), PostRecord::kAuthorNameWidth);
}

std::string DropFileSignOn(Door& door, VisitState& visit, std::string_view path,
                           FoundDropFile found) {
  const DropFileCaller caller = ReadDropFileTrapped(door, path, found.TakeIfAt(path));
  TakeCaller(door, visit, caller);
  UseSetupPort(door);
  TakeHandedOverLine(door, caller);
  LimitToDoorMinutes(door);
  return caller.name.value_or(std::string());
}

}  // namespace quipwall
