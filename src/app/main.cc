// The entry point: builds the Linux platform under the door and runs it.

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/local_console.h"
#include "app/modes.h"
#include "app/platform_setup.h"
#include "door/command_line.h"
#include "door/door.h"
#include "doorkit/program_end.h"
#include "platform/console_factory.h"
#include "platform/linux_clock.h"
#include "platform/linux_dos_files.h"
#include "platform/linux_serial_kit.h"
#include "platform/poll_key_wait.h"
#include "platform/signals.h"
#include "sysop/sysop_tools.h"

namespace quipwall {
namespace {

constexpr std::string_view kProgramName = "sfquipw2";

/// Runs the door on the Linux platform. Everything the run built, the
/// console among it (which puts the terminal back), is gone on return;
/// what is returned is the file layer's and the serial kit's report for standard error.
std::string RunDoor(const std::string& command_line) {
  LinuxDosFiles files(DriveMap::FromEnvironment(GetEnvironment), std::filesystem::current_path(),
                      LockWaitLimit(GetEnvironment));
  const bool headless =
      CallerOwnsStandardStreams(TidyCommandLine(command_line), files, GetEnvironment);
  std::unique_ptr<Console> console = MakeLocalConsole(headless, GetEnvironment);
  LinuxSerialKit serial(GetEnvironment, HangUpSignalled);
  LinuxClock clock;
  PollKeyWait key_wait(*console, serial);
  Door door(Platform{*console, serial, files, clock, key_wait});
  door.history_limit = HistoryLimit(GetEnvironment);
  try {
    RunProgram(door, command_line);
  } catch (const ProgramEnd&) {
    // The one way the program ends.
  }
  return JoinReports(files.TakeDeferredReport(), serial.TakeDeferredReport());
}

/// Runs one of the sysop's tools at the shell on the door's files in the
/// current folder; its exit status. No console face and no signal
/// handling of the door's: a tool is an ordinary shell command that
/// Ctrl-C stops, and a run it stops is finished by the door's next run.
int RunSysopToolHere(const std::vector<std::string>& words) {
  LinuxDosFiles files(DriveMap::FromEnvironment(GetEnvironment), std::filesystem::current_path(),
                      LockWaitLimit(GetEnvironment));
  LinuxClock clock;
  ToolContext context{
      files, clock, std::cout, std::cerr, StandardOutputIsTerminal(), HistoryLimit(GetEnvironment)};
  const int status = RunSysopTool(context, words);
  std::cout.flush();
  const std::string report = files.TakeDeferredReport();
  if (!report.empty()) std::cerr << report << '\n';
  return status;
}

}  // namespace
}  // namespace quipwall

int main(int argc, char** argv) {
  const std::string command_line = quipwall::CommandLineOf(argc, argv);
  if (quipwall::ChooseMode(quipwall::TidyCommandLine(command_line)) ==
      quipwall::RunMode::kSysopTool) {
    try {
      return quipwall::RunSysopToolHere(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
      std::cerr << quipwall::kProgramName << ": " << error.what() << '\n';
      return 1;
    }
  }
  quipwall::InstallSignalHandlers();
  try {
    const std::string report = quipwall::RunDoor(command_line);
    if (!report.empty()) std::cerr << report << '\n';
  } catch (const std::exception& error) {
    std::cerr << quipwall::kProgramName << ": " << error.what() << '\n';
    return 1;
  } catch (...) {
    std::cerr << quipwall::kProgramName << ": stopped by an unexpected failure\n";
    return 1;
  }
  // The door sets no exit status of its own for the board.
  return 0;
}
