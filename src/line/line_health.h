#ifndef QUIPWALL_LINE_LINE_HEALTH_H_
#define QUIPWALL_LINE_LINE_HEALTH_H_

#include <chrono>
#include <functional>

namespace quipwall {

/// What the modem's carrier-detect line says.
enum class ModemCarrier {
  kNotRead,  // the line has no carrier to read: not a tty, or the host set CLOCAL
  kPresent,
  kAbsent,      // may come back: the line stays usable
  kDeviceGone,  // the device itself failed (EIO): the line is gone for good
};

/// The steady clock read to the kernel's last tick (a few milliseconds
/// behind at most), for a fifth of the cost of a precise reading: the look
/// interval needs no more, and DoorPrint asks for it at every character.
std::chrono::steady_clock::time_point CoarseSteadyNow();

/// Where LineHealth learns about the line. The serial kit gives the real
/// ones; tests give fakes.
struct LineHealthSources {
  /// The modem's carrier detect (TIOCMGET).
  std::function<ModemCarrier()> modem_carrier;
  /// True when poll() reports a hang-up on the line's descriptors
  /// (POLLHUP, POLLERR, POLLNVAL). Reads no data.
  std::function<bool()> descriptor_hung_up;
  /// True once a signal that ends the visit (SIGHUP, SIGTERM) has come.
  std::function<bool()> hang_up_signalled;
  /// The time the look interval is measured by.
  std::function<std::chrono::steady_clock::time_point()> now = CoarseSteadyNow;
};

/// Answers "is the caller's line still up" for one opened line. A hang-up
/// (of the descriptor, the device, or by signal) is for good; a carrier the
/// modem reports down may come back. Reads no data from the line.
class LineHealth {
 public:
  /// How long one look at the modem and the descriptor stands. DoorPrint
  /// asks before every character it writes, so looking each time would
  /// cost two system calls per character; and a carrier the modem reported
  /// down must not read as a carrier again during the next few
  /// milliseconds of output, which a modem's bouncing line would otherwise
  /// let through piecemeal.
  static constexpr std::chrono::milliseconds kLookInterval{10};

  explicit LineHealth(LineHealthSources sources) : sources_(std::move(sources)) {}

  /// True while the line is up. A hang-up signal is seen at every call;
  /// the modem and the descriptor at most once per kLookInterval, the last
  /// answer standing in between.
  bool LineUp();

  /// Records that the kit's own read or write met the end of the line.
  void MarkHungUp() { hung_up_ = true; }

  /// True once the line is gone for good.
  bool hung_up() const { return hung_up_; }

 private:
  LineHealthSources sources_;
  bool hung_up_ = false;
  bool carrier_absent_ = false;
  std::chrono::steady_clock::time_point next_look_{};
};

}  // namespace quipwall

#endif  // QUIPWALL_LINE_LINE_HEALTH_H_
