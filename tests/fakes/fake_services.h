#ifndef QUIPWALL_TESTS_FAKES_FAKE_SERVICES_H_
#define QUIPWALL_TESTS_FAKES_FAKE_SERVICES_H_

// Fakes of the operating system's services: what the platform's own tests
// may use. The caller's line and the whole bundle are in fake_platform.h,
// above the line layer.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/forwarding_dos_files.h"
#include "platform/key_wait.h"
#include "platform/linux_clock.h"

namespace quipwall::testing {

/// A console whose screen model the test reads and whose keys it scripts.
class FakeConsole : public Console {
 public:
  const ScreenModel& Screen() const override { return screen_; }
  void Clear() override {
    screen_.Clear();
    ++clears;
  }
  void SetColors(int fore, int back) override {
    screen_.SetColors(fore, back);
    fore_color = fore;
    back_color = back;
  }
  void SetCursor(int row, int column) override { screen_.SetCursor(row, column); }
  void ShowCursor() override { cursor_shown = true; }
  void Print(std::string_view text) override {
    screen_.Write(text);
    printed.append(text);
  }
  void Beep() override { ++beeps; }
  std::string ReadKey() override {
    if (keys.empty()) return {};
    std::string key = keys.front();
    keys.pop_front();
    return key;
  }
  bool InputEnded() const override { return keys.empty() && input_ended; }
  int InputDescriptor() const override { return -1; }
  void Flush() override {}

  /// Queues each byte of `text` as one key.
  void Type(std::string_view text) {
    for (char c : text) keys.emplace_back(1, c);
  }
  /// Queues an extended key (NUL + scan code).
  void PressExtended(int scan) { keys.push_back(std::string{'\0', static_cast<char>(scan)}); }

  ScreenModel& MutableScreen() { return screen_; }

  std::deque<std::string> keys;
  bool input_ended = false;
  std::string printed;  // every byte printed, in order
  int clears = 0;
  int beeps = 0;
  int fore_color = -1;
  int back_color = -1;
  bool cursor_shown = false;

 private:
  ScreenModel screen_;
};

/// A clock the test sets; it moves only when told to or when the door
/// sleeps or waits.
class FakeClock : public Clock {
 public:
  TimeOfDay Now() override { return TimeOfDayAt(now_ms); }
  std::string DateText() override { return date; }
  std::string TimeText() override {
    TimeOfDay t = Now();
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hours, t.minutes, t.seconds);
    return text;
  }
  /// Moves with the time of day, so a test that sets the time sets both.
  std::chrono::milliseconds Steady() override { return std::chrono::milliseconds(now_ms); }
  void Sleep(std::chrono::milliseconds duration) override {
    now_ms += duration.count();
    slept_ms += duration.count();
  }

  /// Sets the time of day.
  void Set(int hours, int minutes, int seconds = 0, int hundredths = 0) {
    now_ms = ((hours * 60LL + minutes) * 60 + seconds) * 1000 + hundredths * 10LL;
  }
  void Advance(std::chrono::milliseconds duration) { now_ms += duration.count(); }

  std::int64_t now_ms = 12LL * 3600 * 1000;  // noon
  std::int64_t slept_ms = 0;
  std::string date = "12-23-2026";
};

/// The pause between key-poll passes: records how long the door asked to
/// wait, advances the fake clock by one second (as a real wait that input
/// ends early can) and runs the test's hook, if any (to feed keys "later").
class FakeKeyWait : public KeyWait {
 public:
  explicit FakeKeyWait(FakeClock& clock) : clock_(clock) {}
  void WaitForInput(std::chrono::milliseconds longest) override {
    ++waits;
    asked.push_back(longest);
    clock_.Advance(std::chrono::seconds(1));
    if (on_wait) on_wait(waits);
    if (max_waits >= 0 && waits > max_waits) throw TooManyWaits{};
  }

  /// Thrown when a test's wait budget is spent: a guard against hangs.
  struct TooManyWaits {};

  long waits = 0;
  /// The longest wait the door asked for, at each wait.
  std::vector<std::chrono::milliseconds> asked;
  /// Called after each wait with the number of waits so far.
  std::function<void(long)> on_wait;
  /// A guard against a door that would wait forever; -1 is no limit.
  long max_waits = 100000;

 private:
  FakeClock& clock_;
};

/// A file layer for code that must touch no file: every open fails.
class NoFiles : public DosFiles {
 public:
  Result<std::unique_ptr<RecordFile>> OpenRecordFile(std::string_view) override {
    return Result<std::unique_ptr<RecordFile>>::Failure(run_time_error::kFileNotFound);
  }
  Result<std::unique_ptr<RecordFile>> OpenRecordFileForReading(std::string_view) override {
    return Result<std::unique_ptr<RecordFile>>::Failure(run_time_error::kFileNotFound);
  }
  Result<std::unique_ptr<TextReader>> OpenTextReader(std::string_view) override {
    return Result<std::unique_ptr<TextReader>>::Failure(run_time_error::kFileNotFound);
  }
  Status ReplaceTextFile(std::string_view, const std::vector<std::string>&) override {
    return Status::Failure(run_time_error::kPathNotFound);
  }
  Status Append(std::string_view, std::string_view) override {
    return Status::Failure(run_time_error::kPathNotFound);
  }
  Status AppendLine(std::string_view, std::string_view) override {
    return Status::Failure(run_time_error::kPathNotFound);
  }
  Result<std::string> WriteTemporaryText(std::string_view,
                                         const std::vector<std::string>&) override {
    return Result<std::string>::Failure(run_time_error::kPathNotFound);
  }
  Result<std::string> WriteTemporaryFileInPieces(std::string_view, const FilePieces&) override {
    return Result<std::string>::Failure(run_time_error::kPathNotFound);
  }
  Result<std::string> WriteTemporaryFile(std::string_view, std::string_view) override {
    return Result<std::string>::Failure(run_time_error::kPathNotFound);
  }
  Status RenameTemporaryInto(std::string_view, std::string_view) override {
    return Status::Failure(run_time_error::kFileNotFound);
  }
  Status ReplaceFile(std::string_view, std::string_view) override {
    return Status::Failure(run_time_error::kPathNotFound);
  }
  Result<std::optional<std::string>> ReadWholeFile(std::string_view) override {
    return Result<std::optional<std::string>>::Failure(run_time_error::kPathNotFound);
  }
  Status RewriteTail(std::string_view, std::int64_t, std::string_view) override {
    return Status::Failure(run_time_error::kPathNotFound);
  }
  Result<std::optional<std::string>> ReadFileUpTo(std::string_view, std::size_t) override {
    return Result<std::optional<std::string>>::Failure(run_time_error::kPathNotFound);
  }
  Status RemoveFile(std::string_view) override {
    return Status::Failure(run_time_error::kPathNotFound);
  }
  Status RemoveLeftoverTemporaries(std::string_view) override {
    return Status::Failure(run_time_error::kPathNotFound);
  }
};

/// The platform's forwarding file layer, the base of test wrappers that
/// watch or alter a few of the calls.
using quipwall::ForwardingDosFiles;

}  // namespace quipwall::testing

#endif  // QUIPWALL_TESTS_FAKES_FAKE_SERVICES_H_
