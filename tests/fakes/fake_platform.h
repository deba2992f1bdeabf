#ifndef QUIPWALL_TESTS_FAKES_FAKE_PLATFORM_H_
#define QUIPWALL_TESTS_FAKES_FAKE_PLATFORM_H_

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

#include "platform/forwarding_dos_files.h"
#include "platform/key_sequences.h"
#include "platform/linux_clock.h"
#include "platform/platform.h"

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

/// A caller's line that records every byte sent, feeds scripted bytes and
/// can drop the carrier, also after a given number of SendText calls.
class FakeSerialKit : public SerialKit {
 public:
  void UseLine(std::string setting) override { used_line = std::move(setting); }
  int OpenPort(int port, std::int16_t& irq, int data_bits, int parity, std::int32_t baud, int flow,
               int driver_mode) override {
    ++open_calls;
    opened_port = port;
    opened_irq = irq;
    opened_data_bits = data_bits;
    opened_parity = parity;
    opened_baud = baud;
    opened_flow = flow;
    opened_driver_mode = driver_mode;
    open_ = port != 0;
    return 0;
  }
  void SetCarrierWatch(int mode) override { carrier_watch = mode; }
  void SetStallLimit(std::chrono::milliseconds limit) override { stall_limit = limit; }
  void SendText(std::string_view text) override {
    ++send_calls;
    if (drop_carrier_after_sends >= 0 && send_calls > drop_carrier_after_sends) {
      carrier = false;
    }
    if (!open_ || !carrier) return;
    sent.append(text);
  }
  int CarrierLost() override { return (open_ && !carrier) ? 1 : 0; }
  int DataWaiting() override { return (open_ && !incoming.empty()) ? 1 : 0; }
  std::uint8_t ReadByte() override {
    if (!open_ || incoming.empty()) return 0;
    std::uint8_t byte = incoming.front();
    incoming.pop_front();
    return byte;
  }
  /// Decodes the scripted bytes with the kit's own decoder, on the time
  /// `now_ms` gives (FakePlatform's clock), so a lone ESC is a key once the
  /// door has waited.
  std::string ReadKey() override {
    if (!open_) return {};
    return keys_.ReadKey(
        [this]() -> std::optional<std::uint8_t> {
          if (incoming.empty()) return std::nullopt;
          const std::uint8_t byte = incoming.front();
          incoming.pop_front();
          return byte;
        },
        KeyTime());
  }
  int MillisecondsToSettleKey() const override {
    const std::optional<KeySequenceDecoder::Time> left = keys_.TimeToSettle(KeyTime());
    return left ? static_cast<int>(left->count()) : -1;
  }
  void FlushInput() override {
    ++flushes;
    incoming.clear();
    keys_.Clear();
  }
  void ClosePort() override {
    ++close_calls;
    open_ = false;
    if (on_close) on_close();
  }
  const char* KitBanner() override { return banner.c_str(); }
  int InputDescriptor() const override { return -1; }
  bool CallerOnStandardStreams() const override { return caller_on_standard_streams; }

  /// Queues bytes as if the caller typed them.
  void Type(std::string_view text) {
    for (char c : text) incoming.push_back(static_cast<std::uint8_t>(c));
  }
  bool is_open() const { return open_; }

  std::string sent;  // every byte that reached the line, in order
  std::deque<std::uint8_t> incoming;
  bool carrier = true;
  /// When >= 0, the carrier drops once this many SendText calls were made.
  long drop_carrier_after_sends = -1;
  long send_calls = 0;
  int open_calls = 0;
  int close_calls = 0;
  /// Runs at each ClosePort, to see what holds at the moment the port goes.
  std::function<void()> on_close;
  int flushes = 0;
  int carrier_watch = -1;
  /// The last stall limit set; -1 ms until one is.
  std::chrono::milliseconds stall_limit{-1};
  int opened_port = -1;
  int opened_irq = -1;
  int opened_data_bits = -1;
  int opened_parity = -1;
  std::int32_t opened_baud = -1;
  int opened_flow = -1;
  int opened_driver_mode = -1;
  std::string banner = "Fake serial kit 1.0";
  /// The line UseLine named; empty when it was not called.
  std::string used_line;
  /// What CallerOnStandardStreams says: the door's standard input is, say,
  /// a pseudo-terminal a board runs its native doors on.
  bool caller_on_standard_streams = false;
  /// The time the key decoder goes by, in milliseconds; stands still
  /// unless a test or FakePlatform gives it a clock.
  std::function<std::int64_t()> now_ms = [] { return std::int64_t{0}; };

 private:
  KeySequenceDecoder::Time KeyTime() const { return KeySequenceDecoder::Time(now_ms()); }

  bool open_ = false;
  KeySequenceDecoder keys_;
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

/// All the fakes, bundled as a Platform over a DosFiles the test chooses.
struct FakePlatform {
  explicit FakePlatform(DosFiles& files_in) : files(files_in) {
    serial.now_ms = [this] { return clock.now_ms; };
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  Platform platform() { return Platform{console, serial, files, clock, key_wait}; }

  FakeConsole console;
  FakeSerialKit serial;
  DosFiles& files;
  FakeClock clock;
  FakeKeyWait key_wait{clock};
};

/// A fresh temporary folder, removed with everything in it at the end.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  /// Writes `bytes` to the file at `relative` (folders made as needed).
  void WriteFile(const std::filesystem::path& relative, std::string_view bytes) const;
  /// The whole content of the file at `relative`; empty when missing.
  std::string ReadFile(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace quipwall::testing

#endif  // QUIPWALL_TESTS_FAKES_FAKE_PLATFORM_H_
