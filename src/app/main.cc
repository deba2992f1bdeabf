// The entry point: builds the Linux platform under the door and runs it.

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/local_console.h"
#include "app/modes.h"
#include "app/platform_setup.h"
#include "app/work_while_waiting.h"
#include "door/command_line.h"
#include "door/door.h"
#include "door/folder_locks.h"
#include "doorkit/program_end.h"
#include "line/linux_serial_kit.h"
#include "platform/console_factory.h"
#include "platform/detached_run.h"
#include "platform/file_clock.h"
#include "platform/linux_clock.h"
#include "platform/linux_dos_files.h"
#include "platform/poll_key_wait.h"
#include "platform/process.h"
#include "platform/result.h"
#include "platform/signals.h"
#include "sysop/sysop_tools.h"
#include "sysop/wall_export.h"

namespace quipwall {
namespace {

constexpr std::string_view kProgramName = "sfquipw2";

/// The door's clock: the host's, or in the program's test build the one
/// QUIPWALL_TEST_CLOCK names, which end-to-end tests move on by hand.
std::unique_ptr<Clock> MakeClock() {
#ifdef QUIPWALL_TEST_CLOCK
  if (const std::optional<std::string> file = GetEnvironment("QUIPWALL_TEST_CLOCK")) {
    return std::make_unique<FileClock>(*file);
  }
#endif
  return std::make_unique<LinuxClock>();
}

/// What a run leaves for the sysop once everything it built is gone.
struct RunOutcome {
  /// The lines for standard error, each ended by a line feed.
  std::string report;
  /// False when standard error is the caller's line, which must get none
  /// of it (the log has it all the same).
  bool report_to_standard_error = true;
  bool ended_on_error = false;
};

/// Runs the door on the Linux platform. Everything the run built, the
/// console among it (which puts the terminal back), is gone on return.
RunOutcome RunDoor(const std::string& command_line) {
  LinuxDosFiles files(DriveMap::FromEnvironment(GetEnvironment), std::filesystem::current_path(),
                      LockWaitLimit(GetEnvironment));
  const std::string tidied = TidyCommandLine(command_line);
  // Read once: the set-up record and the drop file say where the caller
  // is, and the drop file found goes on to the mode.
  CallerLook look = LookForTheCaller(tidied, files, GetEnvironment, StandardInputCanBeCaller());
  const std::optional<std::string>& line = look.line;
  std::unique_ptr<Console> console =
      MakeLocalConsole(CallerOwnsStandardStreams(line), GetEnvironment);
  const std::unique_ptr<Clock> clock = MakeClock();
  LinuxSerialKit serial(GetEnvironment, HangUpSignalled, clock.get());
  PollKeyWait poll_key_wait(*console, serial);
  WorkWhileWaiting key_wait(poll_key_wait);
  Door door(Platform{*console, serial, files, *clock, key_wait});
  door.log.Configure(GetEnvironment("QUIPWALL_LOG"), ProcessId());
  door.history_limit = HistoryLimit(GetEnvironment);
  door.lock_check = LockCheckOn(GetEnvironment);
  const std::vector<std::string> exports =
      ExportFilesOf(GetEnvironment("QUIPWALL_EXPORT").value_or(""));
  if (!exports.empty()) {
    // The exports are rewritten apart, so the caller never waits on them,
    // by a process started once the screen is out.
    door.wall_changed = [&door, &key_wait, exports] {
      key_wait.StartAtNextWait([&door, &exports] {
        if (!RunDetached([&door, &exports] { ExportAfterChange(door, exports); })) {
          door.log.Write("export: no process could be started to rewrite the exports");
        }
      });
    };
  }
  try {
    RunProgram(door, command_line, std::move(look.drop_file));
  } catch (const ProgramEnd&) {
    // The one way the program ends.
  } catch (const std::bad_alloc&) {
    // Out of memory: the run ends as on any other error, with its line in
    // the log and the error status, the caller's line already given back.
    door.log.NoteEndingError("out of memory: the door could not get the memory it needed");
  } catch (const std::exception& error) {
    door.log.NoteEndingError(std::string("stopped by an unexpected failure: ") + error.what());
  }
  // A change the door made after its last wait for a key.
  key_wait.StartWhatIsDue();
  // A line that could not be opened ended the visit at once, as a hang-up
  // would; for the sysop it is a set-up to mend.
  if (const std::string line_report = serial.TakeDeferredReport(); !line_report.empty()) {
    door.log.NoteEndingError(WithoutProgramName(line_report));
  }
  RunOutcome outcome;
  outcome.report = door.log.Report();
  outcome.report_to_standard_error = !(line && StandardErrorIsCallerLine(*line));
  outcome.ended_on_error = door.log.EndedOnError();
  return outcome;
}

/// Runs one of the sysop's tools at the shell on the door's files in the
/// current folder; its exit status. No console face and no signal
/// handling of the door's: a tool is an ordinary shell command that
/// Ctrl-C stops, and a run it stops is finished by the door's next run.
int RunSysopToolHere(const std::vector<std::string>& words) {
  LinuxDosFiles files(DriveMap::FromEnvironment(GetEnvironment), std::filesystem::current_path(),
                      LockWaitLimit(GetEnvironment));
  if (LockCheckOn(GetEnvironment)) {
    if (const Status shared = CheckSharedLocks(files); !shared.ok()) {
      std::cerr << kProgramName << ": " << shared.failure().reason << '\n';
      return 1;
    }
  }
  const std::unique_ptr<Clock> clock = MakeClock();
  ToolContext context{files,
                      *clock,
                      std::cout,
                      std::cerr,
                      StandardOutputIsTerminal(),
                      HistoryLimit(GetEnvironment),
                      ExportFilesOf(GetEnvironment("QUIPWALL_EXPORT").value_or("")),
                      GetEnvironment("QUIPWALL_LOG"),
                      ProcessId()};
  const int status = RunSysopTool(context, words);
  std::cout.flush();
  return status;
}

}  // namespace
}  // namespace quipwall

int main(int argc, char** argv) {
  const std::string command_line = quipwall::CommandLineOf(argc, argv);
  if (const std::optional<std::string> about =
          quipwall::AboutTheProgram(quipwall::TidyCommandLine(command_line))) {
    std::cout << *about << std::flush;
    return std::cout ? 0 : 1;
  }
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
    const quipwall::RunOutcome outcome = quipwall::RunDoor(command_line);
    if (outcome.report_to_standard_error) std::cerr << outcome.report << std::flush;
    return outcome.ended_on_error ? quipwall::kEndedOnErrorStatus : 0;
  } catch (const std::exception& error) {
    std::cerr << quipwall::kProgramName << ": " << error.what() << '\n';
    return 1;
  } catch (...) {
    std::cerr << quipwall::kProgramName << ": stopped by an unexpected failure\n";
    return 1;
  }
}
