/*
 * Turns the process's arguments and environment into the values the door is built with. The
 * setting readers take the lookup as a parameter rather than calling GetEnvironment themselves,
 * and a number that is malformed or out of range quietly gives the default instead of an error.
 */
#include "app/platform_setup.h"

#include <charconv>
#include <cstdlib>

#include "door/folder_locks.h"
#include "door/post_history.h"
#include "platform/ascii.h"
#include "platform/linux_dos_files.h"

namespace quipwall {

std::optional<std::string> GetEnvironment(std::string_view name) {
  // The name is copied because getenv needs a terminating null, which a string_view does not
  // promise.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Quoting is lost: one argument "A B" and two arguments A and B give the same line. Without
// arguments the result is empty.
std::string CommandLineOf(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

std::chrono::milliseconds LockWaitLimit(const LinuxSerialKit::Getenv& getenv) {
  constexpr long kMaxSeconds = 3600;
  const std::optional<std::string> setting = getenv("QUIPWALL_LOCK_WAIT_SECONDS");
  if (!setting || setting->empty()) return LinuxDosFiles::kLockWaitLimit;
  long seconds = 0;
  const char* end = setting->data() + setting->size();
  const auto [stop, error] = std::from_chars(setting->data(), end, seconds);
  // The whole text must be the number: "10s" stops at the "s" and is refused, as are a leading
  // blank and a value too large for long.
  if (error != std::errc() || stop != end || seconds < 1 || seconds > kMaxSeconds) {
    return LinuxDosFiles::kLockWaitLimit;
  }
  return std::chrono::seconds(seconds);
}

std::string WithoutProgramName(std::string_view report) {
  constexpr std::string_view kPrefix = "sfquipw2: ";
  if (report.substr(0, kPrefix.size()) == kPrefix) report.remove_prefix(kPrefix.size());
  return std::string(report);
}

std::size_t HistoryLimit(const LinuxSerialKit::Getenv& getenv) {
  const std::optional<std::string> setting = getenv("QUIPWALL_HISTORY");
  if (!setting || setting->empty()) return kDefaultHistoryLimit;
  std::size_t kept = 0;
  const char* end = setting->data() + setting->size();
  const auto [stop, error] = std::from_chars(setting->data(), end, kept);
  // Zero passes, as it means keeping none; "-1" fails because the target is unsigned.
  if (error != std::errc() || stop != end || kept > kMostHistoryLimit) return kDefaultHistoryLimit;
  return kept;
}

bool LockCheckOn(const LinuxSerialKit::Getenv& getenv) {
  const std::optional<std::string> setting = getenv("QUIPWALL_LOCK_CHECK");
  return !(setting && EqualIgnoringAsciiCase(*setting, kLockCheckOffSetting));
}

}  // namespace quipwall
