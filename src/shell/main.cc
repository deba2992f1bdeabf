// The entry point: builds the Linux platform under the door and runs it.

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "doorkit/door_kit.h"
#include "doorkit/program_end.h"
#include "platform/console_factory.h"
#include "platform/linux_clock.h"
#include "platform/linux_dos_files.h"
#include "platform/linux_serial_kit.h"
#include "platform/poll_key_wait.h"
#include "platform/signals.h"
#include "shell/door.h"
#include "shell/records.h"
#include "shell/startup.h"

namespace quipwall {
namespace {

constexpr std::string_view kProgramName = "sfquipw2";
constexpr std::string_view kCallerOwnsStdio = "stdio";

std::optional<std::string> GetEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

/// DOS handed a program the whole text after its name; the shell has split
/// it into words, so join them again with single blanks.
std::string CommandLineOf(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

/// The set-up record as it stands, read without creating, locking or
/// changing anything; nullopt when there is none to read.
std::optional<ConfigRecord> PeekSetupRecord(const LinuxDosFiles& files) {
  const std::optional<std::string> bytes = files.PeekFile(kConfigFileName, ConfigRecord::kSize);
  if (!bytes) return std::nullopt;
  return ConfigRecord::Decode(*bytes);
}

/// How long a record lock may be waited for: QUIPWALL_LOCK_WAIT_SECONDS
/// when it is a whole number from 1 to 3600, else the file layer's default.
std::chrono::milliseconds LockWaitLimit() {
  constexpr long kMaxSeconds = 3600;
  const std::optional<std::string> setting = GetEnvironment("QUIPWALL_LOCK_WAIT_SECONDS");
  if (!setting || setting->empty()) return LinuxDosFiles::kLockWaitLimit;
  long seconds = 0;
  const char* end = setting->data() + setting->size();
  const auto [stop, error] = std::from_chars(setting->data(), end, seconds);
  if (error != std::errc() || stop != end || seconds < 1 || seconds > kMaxSeconds) {
    return LinuxDosFiles::kLockWaitLimit;
  }
  return std::chrono::seconds(seconds);
}

/// The reports of the file layer and the serial kit, a line each.
std::string JoinReports(std::string first, const std::string& second) {
  if (first.empty()) return second;
  if (!second.empty()) first += "\n" + second;
  return first;
}

/// True when this run's caller is connected on the door's standard input
/// and output, so the local console must keep off them. The set-up is
/// always the sysop's at the local console, and a local visit has no line.
bool CallerOwnsStandardStreams(std::string_view tidied_command_line, const LinuxDosFiles& files) {
  const RunMode mode = ChooseMode(tidied_command_line);
  if (mode == RunMode::kSetup) return false;
  if (mode == RunMode::kVisit && IsLocalCommandLine(tidied_command_line)) return false;
  const std::optional<ConfigRecord> setup = PeekSetupRecord(files);
  if (!setup) return false;
  const std::optional<std::string> device = LinuxSerialKit::DeviceFor(setup->CommPort, GetEnvironment);
  return device && *device == kCallerOwnsStdio;
}

/// Runs the door on the Linux platform. Everything the run built, the
/// console among it (which puts the terminal back), is gone on return;
/// what is returned is the file layer's and the serial kit's report for standard error.
std::string RunDoor(const std::string& command_line) {
  LinuxDosFiles files(DriveMap::FromEnvironment(GetEnvironment), std::filesystem::current_path(),
                      LockWaitLimit());
  const bool headless = CallerOwnsStandardStreams(TidyCommandLine(command_line), files);
  std::unique_ptr<Console> console = MakeLocalConsole(headless, GetEnvironment);
  LinuxSerialKit serial(GetEnvironment);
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
