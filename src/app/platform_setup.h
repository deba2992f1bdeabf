#ifndef QUIPWALL_APP_PLATFORM_SETUP_H_
#define QUIPWALL_APP_PLATFORM_SETUP_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "line/linux_serial_kit.h"

// What the Linux platform under the door is built from: the command line,
// the environment's settings, and the reports it leaves for standard error.
namespace quipwall {

/// The value of the environment variable `name`; nullopt when it is unset.
std::optional<std::string> GetEnvironment(std::string_view name);

/// DOS handed a program the whole text after its name; the shell has split
/// it into words, so join them again with single blanks.
std::string CommandLineOf(int argc, char** argv);

/// How long a record lock may be waited for: QUIPWALL_LOCK_WAIT_SECONDS
/// when it is a whole number from 1 to 3600, else the file layer's default.
std::chrono::milliseconds LockWaitLimit(const LinuxSerialKit::Getenv& getenv);

/// The exit status of a run that ended on an error (a file the door could
/// not use, a drop file it could not read, a folder never set up, a
/// caller's line it could not open); every other end of a run is 0.
inline constexpr int kEndedOnErrorStatus = 2;

/// A report for standard error ("sfquipw2: what") as the log takes it,
/// without the program's name, which every log line carries already.
std::string WithoutProgramName(std::string_view report);

/// How many replaced posts the history keeps: QUIPWALL_HISTORY when it is
/// a whole number from 0 (none) to kMostHistoryLimit, else the default.
std::size_t HistoryLimit(const LinuxSerialKit::Getenv& getenv);

/// False when QUIPWALL_LOCK_CHECK is "off" (in any case): the sysop lets
/// the door use a folder whose locks it would not trust.
bool LockCheckOn(const LinuxSerialKit::Getenv& getenv);

}  // namespace quipwall

#endif  // QUIPWALL_APP_PLATFORM_SETUP_H_
