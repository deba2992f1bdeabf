#include "app/modes.h"

#include <array>
#include <string>

#include "door/command_line.h"
#include "door/error_traps.h"
#include "door/run_time_error.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/program_end.h"
#include "logon/logon_display.h"
#include "setup/setup_dialogue.h"
#include "sysop/sysop_tools.h"
#include "visit/prepare_visit.h"
#include "visit/visit.h"

namespace quipwall {

namespace {

[[noreturn]] void RunLogonDisplayMode(Door& door, std::string_view) { RunLogonDisplay(door); }

[[noreturn]] void RunSetupMode(Door& door, std::string_view) { RunSetup(door); }

[[noreturn]] void RunVisitMode(Door& door, std::string_view tidied_command_line) {
  PrepareVisit(door, tidied_command_line);
  RunVisit(door);
}

/// One mode: the tidied command line that chooses it and what it runs.
/// Each mode ends the program itself.
struct Mode {
  std::string_view word;  // empty: every command line no other row takes
  RunMode mode = RunMode::kVisit;
  void (*run)(Door& door, std::string_view tidied_command_line) = nullptr;
};

constexpr std::array<Mode, 3> kModes{{
    {"/SEND", RunMode::kLogonDisplay, RunLogonDisplayMode},
    {"/CFG", RunMode::kSetup, RunSetupMode},
    {"", RunMode::kVisit, RunVisitMode},
}};
static_assert(kModes.back().word.empty(), "the last row takes every other command line");

const Mode& ModeFor(std::string_view tidied_command_line) {
  for (const Mode& entry : kModes) {
    if (entry.word == tidied_command_line) return entry;
  }
  return kModes.back();
}

}  // namespace

RunMode ChooseMode(std::string_view tidied_command_line) {
  if (IsSysopToolCommandLine(tidied_command_line)) return RunMode::kSysopTool;
  return ModeFor(tidied_command_line).mode;
}

void RunProgram(Door& door, std::string_view raw_command_line) {
  const TrapGuard program_wide_trap(door.traps, [&door](int error_code) -> TrapAction {
    ShowRunTimeErrorAndEnd(door, error_code);
  });
  DoorInit(door.kit);
  door.kit.state.ModeFlags = mode_flag::kMacroKeys | mode_flag::kWordWrap;

  const std::string command_line = TidyCommandLine(raw_command_line);
  ModeFor(command_line).run(door, command_line);
  // Not reached: every mode ends the program. The table's function type
  // cannot say so, so the way out is stated here once more.
  EndProgram(door.kit);
}

}  // namespace quipwall
