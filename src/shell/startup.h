#ifndef QUIPWALL_SHELL_STARTUP_H_
#define QUIPWALL_SHELL_STARTUP_H_

#include <string>
#include <string_view>

#include "shell/door.h"

// The program's start-up: the program-wide error trap, the door state's
// defaults and the choice of mode by the command line.
namespace quipwall {

/// The run's mode, as the command line chooses it.
enum class RunMode {
  kLogonDisplay,  // "/SEND"
  kSetup,         // "/CFG"
  kVisit,         // anything else: "LOCAL", empty, or a drop file's path
};

/// The command line as the modes compare it: leading blanks removed, the
/// letters a..z upper-cased, trailing blanks kept.
std::string TidyCommandLine(std::string_view raw);

/// The mode a tidied command line chooses; the mode words match exactly,
/// so "/SEND X" or "LOCAL " is a visit with that drop-file path.
RunMode ChooseMode(std::string_view tidied_command_line);

/// True when a tidied command line starts a visit for a caller at the
/// local keyboard ("LOCAL" or empty).
bool IsLocalCommandLine(std::string_view tidied_command_line);

/// The program-wide trap: clears the local screen, shows "An error has
/// occured:" and the code on the next line after a blank, and ends the
/// program.
[[noreturn]] void ShowRunTimeErrorAndEnd(Door& door, int error_code);

/// The visit's start-up once the mode is known: loads and tests the
/// records (ending the program with the set-up notice when they were
/// never set up), copies the set-up into the door state, sizes
/// MessageLines to 1..LinesPerPost (a damaged LinesPerPost is taken as
/// the nearest of 1..30, in door.config too) and keeps the tidied command
/// line in door.visit.CommandLine.
void PrepareVisit(Door& door, std::string_view tidied_command_line);

/// Runs the whole program on the raw command line: arms the program-wide
/// trap, runs DoorInit, sets ModeFlags 3 and enters the chosen mode. Ends
/// only by ending the program.
[[noreturn]] void RunProgram(Door& door, std::string_view raw_command_line);

}  // namespace quipwall

#endif  // QUIPWALL_SHELL_STARTUP_H_
