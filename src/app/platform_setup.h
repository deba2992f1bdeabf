#ifndef QUIPWALL_APP_PLATFORM_SETUP_H_
#define QUIPWALL_APP_PLATFORM_SETUP_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux_serial_kit.h"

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

/// How many replaced posts the history keeps: QUIPWALL_HISTORY when it is
/// a whole number from 0 (none) to kMostHistoryLimit, else the default.
std::size_t HistoryLimit(const LinuxSerialKit::Getenv& getenv);

/// The reports of the file layer and the serial kit, a line each.
std::string JoinReports(std::string first, const std::string& second);

}  // namespace quipwall

#endif  // QUIPWALL_APP_PLATFORM_SETUP_H_
