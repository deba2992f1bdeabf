#ifndef QUIPWALL_PLATFORM_POLL_KEY_WAIT_H_
#define QUIPWALL_PLATFORM_POLL_KEY_WAIT_H_

#include <chrono>
#include <functional>

#include "platform/console.h"
#include "platform/key_wait.h"
#include "platform/serial_kit.h"

namespace quipwall {

/// The real pause between key-wait passes: blocks in the program's one wait
/// (WaitForDescriptors) on the local keyboard's and the caller's line's
/// descriptors until one has input or
/// hangs up, a signal that ends the visit arrives (also one that came just
/// before the wait), the time asked for has passed, or the kit has
/// something due of its own: a partial key sequence to settle, a modem's
/// carrier to look at. With no descriptor to watch it sleeps for that
/// time. The console and the kit must outlive it.
class PollKeyWait : public KeyWait {
 public:
  /// `hang_up_signalled` tells whether a signal that ends the visit has
  /// come (the program's signal handlers' HangUpSignalled by default).
  PollKeyWait(Console& console, SerialKit& serial,
              std::function<bool()> hang_up_signalled = nullptr);

  void WaitForInput(std::chrono::milliseconds longest) override;

 private:
  Console& console_;
  SerialKit& serial_;
  std::function<bool()> hang_up_signalled_;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_POLL_KEY_WAIT_H_
