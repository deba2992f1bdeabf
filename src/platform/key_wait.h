#ifndef QUIPWALL_PLATFORM_KEY_WAIT_H_
#define QUIPWALL_PLATFORM_KEY_WAIT_H_

#include <chrono>

namespace quipwall {

/// The pause between two passes of a key wait that found no key. The real
/// one (PollKeyWait) blocks in the one wait on the keyboard and the caller's line
/// until input arrives, the line hangs up, a signal comes or the time the
/// door asked for has passed; the fake advances its clock instead.
class KeyWait {
 public:
  /// The longest one wait lasts, whatever is asked: a clock stepped by
  /// hand or by the network is seen within this time.
  static constexpr std::chrono::milliseconds kLongestWait = std::chrono::minutes(1);

  virtual ~KeyWait() = default;
  /// Waits for input, for at most `longest` (the moment the next thing the
  /// door watches falls due), or kLongestWait when nothing is due sooner.
  virtual void WaitForInput(std::chrono::milliseconds longest) = 0;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_KEY_WAIT_H_
