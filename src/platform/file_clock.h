#ifndef QUIPWALL_PLATFORM_FILE_CLOCK_H_
#define QUIPWALL_PLATFORM_FILE_CLOCK_H_

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/linux_clock.h"

namespace quipwall {

/// The seconds since midnight that `text` gives ("57598", "57598.25"), in
/// milliseconds; nothing when it is no such number. Past a day's seconds
/// the time goes on into the next day.
std::optional<std::chrono::milliseconds> ParseClockFileTime(const std::string& text);

/// A clock the end-to-end tests set from outside, for the test build of the
/// program only: the time stands where the file at `path` puts it (one
/// number, seconds since midnight) until the file says otherwise, so a test
/// can move the door an idle minute on without waiting one out. The steady
/// count is the same number; a sleep really sleeps, and the date is the
/// host's. A file that cannot be read or parsed leaves the last time seen
/// (noon until one is).
class FileClock : public Clock {
 public:
  explicit FileClock(std::filesystem::path path) : path_(std::move(path)) {}

  TimeOfDay Now() override;
  std::string DateText() override;
  std::string TimeText() override;
  std::chrono::milliseconds Steady() override;
  void Sleep(std::chrono::milliseconds duration) override;
  /// A twentieth of a second: a test that moves the time on sees the door
  /// act on it at once, and counts the door's reads to know it has.
  std::chrono::milliseconds LookAgainAfter() const override {
    return std::chrono::milliseconds(50);
  }

 private:
  std::chrono::milliseconds Read();

  std::filesystem::path path_;
  std::chrono::milliseconds last_ = std::chrono::hours(12);
  LinuxClock host_;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_FILE_CLOCK_H_
