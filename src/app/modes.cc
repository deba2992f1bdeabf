#include "app/modes.h"

#include <array>
#include <string>

#include "door/command_line.h"
#include "door/error_traps.h"
#include "door/run_time_error.h"
#include "door/version.h"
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

// The questions about the program itself, answered apart from the modes:
// they open no file and draw no screen.

constexpr std::string_view kUsage =
    "Usage: sfquipw2 DROP-FILE\n"
    "       sfquipw2 [LOCAL]\n"
    "       sfquipw2 /SEND\n"
    "       sfquipw2 /CFG\n"
    "       sfquipw2 /SHOW | /HISTORY [N] | /RESTORE N | /SET [NAME=VALUE ...]\n"
    "       sfquipw2 /EXPORT FILE...\n"
    "       sfquipw2 --help | --version\n"
    "\n"
    "One shared public message for a bulletin board, as a door.\n"
    "\n"
    "  DROP-FILE  a visit for the caller the board's drop file names\n"
    "  LOCAL      a visit for the sysop at the local keyboard (also with no word)\n"
    "  /SEND      the logon display: the post, shown to a caller logging on\n"
    "  /CFG       the set-up dialogue at the local console\n"
    "  /SHOW      the post as a caller sees it at logon now; counts nothing\n"
    "  /HISTORY   the replaced posts kept, newest first; /HISTORY N shows one\n"
    "  /RESTORE N kept post N becomes the live post again\n"
    "  /SET       one set-up value changed, NAME=VALUE; alone, every value\n"
    "  /EXPORT    the wall written to FILE.json, .html, .txt or .ans\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Run it in the door's folder. What happens goes to the log SFQUIPWL.LOG\n"
    "there (QUIPWALL_LOG=off for none, QUIPWALL_LOG=PATH for another file).\n"
    "QUIPWALL_EXPORT=FILE[:FILE...] rewrites those exports after each change.\n"
    "The exit status is 0, or 2 when the door ended on an error; standard\n"
    "error and the log then name it. The sysop's tools exit 1 on a problem\n"
    "with the board's files and 2 on refused words. See sfquipw2(1).\n";

std::string VersionText() { return "sfquipw2 (Quipwall) " + std::string(kVersionNumber) + "\n"; }

}  // namespace

std::optional<std::string> AboutTheProgram(std::string_view tidied_command_line) {
  if (tidied_command_line == "--HELP") return std::string(kUsage);
  if (tidied_command_line == "--VERSION") return VersionText();
  return std::nullopt;
}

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
