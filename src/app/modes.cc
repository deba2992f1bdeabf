/*
 * Matches the tidied command line against a small table of modes and runs the row it finds. The
 * same table answers ChooseMode, which callers ask before a door exists, and RunProgram, which
 * runs the mode, so the two cannot disagree about a table mode. The sysop's tools are recognised
 * ahead of the table and have no row, so their command lines must be kept from RunProgram, where
 * they would land in the visit row. Questions about the program itself are answered apart, with
 * text alone. A mode leaves by ending the program, not by returning.
 */
#include "app/modes.h"

#include <array>
#include <string>
#include <utility>

#include "door/command_line.h"
#include "door/error_traps.h"
#include "door/folder_locks.h"
#include "door/run_time_error.h"
#include "door/version.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/program_end.h"
#include "logon/logon_display.h"
#include "setup/setup_dialogue.h"
#include "sysop/sysop_tools.h"
#include "visit/visit.h"

namespace quipwall {

namespace {

[[noreturn]] void RunLogonDisplayMode(Door& door, std::string_view, FoundDropFile drop_file) {
  RunLogonDisplay(door, std::move(drop_file));
}

[[noreturn]] void RunSetupMode(Door& door, std::string_view, FoundDropFile) { RunSetup(door); }

[[noreturn]] void RunVisitMode(Door& door, std::string_view tidied_command_line,
                               FoundDropFile drop_file) {
  VisitState visit;
  // RunVisit is not given the command line, so whatever the visit needs from it has to be taken up
  // here first.
  PrepareVisit(door, visit, tidied_command_line);
  RunVisit(door, visit, std::move(drop_file));
}

/// One mode: the tidied command line that chooses it and what it runs.
/// Each mode ends the program itself.
struct Mode {
  std::string_view word;  // empty: every command line no other row takes
  RunMode mode = RunMode::kVisit;
  void (*run)(Door& door, std::string_view tidied_command_line, FoundDropFile drop_file) = nullptr;
};

// The rows share one function signature, so a mode that has no use for the command line or the
// drop file simply ignores it. A new row must go above the last one, which ModeFor falls back on.
constexpr std::array<Mode, 3> kModes{{
    {"/SEND", RunMode::kLogonDisplay, RunLogonDisplayMode},
    {"/CFG", RunMode::kSetup, RunSetupMode},
    {"", RunMode::kVisit, RunVisitMode},
}};
static_assert(kModes.back().word.empty(), "the last row takes every other command line");

// Compares whole words, without prefixes or case folding, so the caller must tidy the line first.
// An empty line equals the last row's empty word inside the loop, while "LOCAL" or a path matches
// nothing and gets the same row from the fallback. The reference points into the constant table
// and stays valid.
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
    "there. The exit status is 0, or 2 when the door ended on an error;\n"
    "standard error and the log then name it. The sysop's tools exit 1 on a\n"
    "problem with the board's files and 2 on refused words.\n"
    "\n"
    "Settings from the environment:\n"
    "  QUIPWALL_COM1 .. QUIPWALL_COM4\n"
    "                     the caller's line for COM1..COM4: a device (default\n"
    "                     /dev/ttyS0..3), stdio, fd:N, socket:N or telnet:N;\n"
    "                     any may end in ,utf-8 ,cp437 or ,auto\n"
    "  QUIPWALL_PORT_HEX  the same for any other base address (QUIPWALL_PORT_2A0)\n"
    "  QUIPWALL_DRIVE_X   the host folder drive X stands for (default /)\n"
    "  QUIPWALL_CHARSET   the callers' character set: cp437 (default), utf-8, auto\n"
    "  QUIPWALL_LOG       off for no log, or the log's path (default SFQUIPWL.LOG)\n"
    "  QUIPWALL_HISTORY   replaced posts SFQUIPWL.HIS keeps, 0..1000 (default 20)\n"
    "  QUIPWALL_LOCK_WAIT_SECONDS\n"
    "                     the wait for another node's lock, 1..3600 s (default 10)\n"
    "  QUIPWALL_EXPORT    FILE[:FILE...]: exports rewritten after each change\n"
    "  QUIPWALL_CONSOLE   a terminal for the local screen when the line is stdio\n"
    "  QUIPWALL_LOCK_CHECK\n"
    "                     off lets the door use a folder whose locks other\n"
    "                     mounts or machines do not see (sshfs, NFS with local\n"
    "                     locks), when every node runs through this one mount\n"
    "  TERM               the local terminal's type\n"
    "\n"
    "A folder whose locks other mounts or machines do not see is refused.\n"
    "See sfquipw2(1).\n";

std::string VersionText() { return "sfquipw2 (Quipwall) " + std::string(kVersionNumber) + "\n"; }

}  // namespace

std::optional<std::string> AboutTheProgram(std::string_view tidied_command_line) {
  // The comparison is with capitals because tidying has already turned "--help" into "--HELP".
  // With a further word or a trailing blank the line does not match and goes on to the choice of a
  // mode.
  if (tidied_command_line == "--HELP") return std::string(kUsage);
  if (tidied_command_line == "--VERSION") return VersionText();
  return std::nullopt;
}

RunMode ChooseMode(std::string_view tidied_command_line) {
  // Must be asked before the table: its last row accepts everything, so "/HISTORY 3" would
  // otherwise become a visit with that text as its drop-file path.
  if (IsSysopToolCommandLine(tidied_command_line)) return RunMode::kSysopTool;
  return ModeFor(tidied_command_line).mode;
}

void RunProgram(Door& door, std::string_view raw_command_line, FoundDropFile drop_file) {
  // Declared first and so destroyed last, after the trap guard, when the end of the program
  // unwinds this function.
  const PortReleaseAtEnd port_release(door.kit);
  // Armed before DoorInit and the lock check, so that failures raised there already find a trap.
  // The return type is spelled out because the body returns nothing: it ends the program, so this
  // trap never asks for a retry.
  const TrapGuard program_wide_trap(door.traps,
                                    [&door](const RunTimeFailure& failure) -> TrapAction {
                                      ShowRunTimeErrorAndEnd(door, failure);
                                    });
  DoorInit(door.kit);
  door.kit.state.ModeFlags = mode_flag::kMacroKeys | mode_flag::kWordWrap;

  // Has to stand before the dispatch, since no mode comes back, and it keeps every mode from
  // starting in a folder that is refused.
  StopOnUnsharedLocks(door);
  // This string owns the text that the mode sees only as a view; it lives until the mode has ended
  // the program.
  const std::string command_line = TidyCommandLine(raw_command_line);
  ModeFor(command_line).run(door, command_line, std::move(drop_file));
  // Not reached: every mode ends the program. The table's function type
  // cannot say so, so the way out is stated here once more.
  EndProgram(door.kit);
}

}  // namespace quipwall
