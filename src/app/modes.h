#ifndef QUIPWALL_APP_MODES_H_
#define QUIPWALL_APP_MODES_H_

#include <optional>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/drop_files.h"

// The program's modes and their table: the only part that knows every mode.
namespace quipwall {

/// The run's mode, as the command line chooses it.
enum class RunMode {
  kLogonDisplay,  // "/SEND"
  kSetup,         // "/CFG"
  kSysopTool,     // "/SHOW", "/HISTORY", "/RESTORE", "/SET", "/EXPORT", with their arguments
  kVisit,         // anything else: "LOCAL", empty, or a drop file's path
};

/// The mode a tidied command line chooses; the mode words match exactly,
/// so "/SEND X" or "LOCAL " is a visit with that drop-file path. A sysop's
/// tool is chosen by its first word, the rest being its arguments; it runs
/// at a shell, apart from the door (main runs it, not RunProgram).
RunMode ChooseMode(std::string_view tidied_command_line);

/// The answer to a command line that asks about the program itself:
/// "--help" (the usage) or "--version", alone and in any case; nullopt for
/// every other command line. Its text is for standard output, before any
/// file, console or line is touched.
std::optional<std::string> AboutTheProgram(std::string_view tidied_command_line);

/// Runs the whole program on the raw command line: arms the program-wide
/// trap, runs DoorInit, sets ModeFlags 3 and enters the chosen mode, handing
/// it the drop file as the look before the door found it (CallerLook).
/// Ends only by ending the program.
[[noreturn]] void RunProgram(Door& door, std::string_view raw_command_line,
                             FoundDropFile drop_file = {});

}  // namespace quipwall

#endif  // QUIPWALL_APP_MODES_H_
