/*
 * Turns the raw command line into one of three modes and runs that mode to its end. RunProgram
 * arms the error trap, initialises the door kit, then tidies the command line once and uses that
 * text both to choose the mode and to start a visit. Only a visit passes through PrepareVisit,
 * which loads the records into the shared Door.
 */
#include "shell/startup.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/program_end.h"
#include "doorkit/text.h"
#include "sender/sender2.h"
#include "setup/sfqwcfg2.h"
#include "shell/door_files.h"
#include "visit/visit.h"

namespace quipwall {

namespace {

constexpr std::string_view kRunTimeErrorText = "An error has occured:";
constexpr std::int16_t kMaxLinesPerPost = 30;

/// A mode word and the mode it chooses; any other command line is a visit.
struct ModeWord {
  std::string_view word;
  RunMode mode = RunMode::kVisit;
};

constexpr std::array<ModeWord, 2> kModeWords{{
    {"/SEND", RunMode::kLogonDisplay},
    {"/CFG", RunMode::kSetup},
}};

void CopySetupIntoDoorState(Door& door) {
  DoorState& state = door.kit.state;
  state.PortNumber = door.config.CommPort;
  state.PortIrq = door.config.CommIrq;
  state.IdleMinutes = door.config.InactivityMinutes;
  state.LocalDisplay = door.config.LocalDisplayOn;
}

/// MessageLines holds lines 1..LinesPerPost (index 0 unused). A damaged
/// record's LinesPerPost is brought into 1..30 first, so that every loop
/// over the lines stays inside the array.
void SizeMessageLines(Door& door) {
  std::int16_t& lines = door.config.LinesPerPost;
  // A stored 0 becomes 1 and gives 2 strings below; a stored 45 becomes 30 and gives 31.
  lines = std::clamp<std::int16_t>(lines, 1, kMaxLinesPerPost);
  door.visit.MessageLines.assign(static_cast<std::size_t>(lines) + 1, std::string());
}

}  // namespace

std::string TidyCommandLine(std::string_view raw) {
  const std::size_t first = raw.find_first_not_of(' ');
  // A line of nothing but blanks becomes empty, which IsLocalCommandLine counts as local.
  if (first == std::string_view::npos) return std::string();
  return UpperAscii(raw.substr(first));
}

RunMode ChooseMode(std::string_view tidied_command_line) {
  for (const ModeWord& entry : kModeWords) {
    if (tidied_command_line == entry.word) return entry.mode;
  }
  return RunMode::kVisit;
}

bool IsLocalCommandLine(std::string_view tidied_command_line) {
  return tidied_command_line.empty() || tidied_command_line == "LOCAL";
}

void ShowRunTimeErrorAndEnd(Door& door, int error_code) {
  Console& console = door.kit.platform.console;
  console.Clear();
  console.PrintLine(kRunTimeErrorText);
  console.PrintLine(" " + std::to_string(error_code));
  EndProgram(door.kit);
}

void PrepareVisit(Door& door, std::string_view tidied_command_line) {
  // Must come first, since the next two steps read the door.config it fills.
  LoadRecordsOrStop(door);
  CopySetupIntoDoorState(door);
  SizeMessageLines(door);
  door.visit.CommandLine = std::string(tidied_command_line);
}

void RunProgram(Door& door, std::string_view raw_command_line) {
  // Armed before DoorInit so that errors raised there are caught too. The handler needs no
  // TrapAction to return because ShowRunTimeErrorAndEnd never comes back, so nothing is retried
  // under this trap.
  const TrapGuard program_wide_trap(door.traps, [&door](int error_code) -> TrapAction {
    ShowRunTimeErrorAndEnd(door, error_code);
  });
  DoorInit(door.kit);
  door.kit.state.ModeFlags = mode_flag::kMacroKeys | mode_flag::kWordWrap;

  const std::string command_line = TidyCommandLine(raw_command_line);
  // The first two cases have no break: each mode must end the program itself, or control would
  // fall into the next case.
  switch (ChooseMode(command_line)) {
    case RunMode::kLogonDisplay:
      RunLogonDisplay(door);
    case RunMode::kSetup:
      RunSetup(door);
    case RunMode::kVisit:
      break;
  }
  PrepareVisit(door, command_line);
  RunVisit(door);
}

}  // namespace quipwall
