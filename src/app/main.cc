// The entry point: builds the Linux platform under the door and runs it.

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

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
  try {
    RunProgram(door, command_line);
  } catch (const ProgramEnd&) {
    // The one way the program ends.
  }
  return JoinReports(files.TakeDeferredReport(), serial.TakeDeferredReport());
}

}  // namespace
}  // namespace quipwall

int main(int argc, char** argv) {
  quipwall::InstallSignalHandlers();
  try {
    const std::string report = quipwall::RunDoor(quipwall::CommandLineOf(argc, argv));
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
