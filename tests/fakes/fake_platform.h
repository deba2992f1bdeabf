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

#include "fakes/fake_services.h"
#include "fakes/scoped_temp_dir.h"
#include "line/key_sequences.h"
#include "platform/platform.h"
#include "platform/serial_kit.h"

namespace quipwall::testing {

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

}  // namespace quipwall::testing

#endif  // QUIPWALL_TESTS_FAKES_FAKE_PLATFORM_H_
