#ifndef QUIPWALL_PLATFORM_POLL_KEY_WAIT_H_
#define QUIPWALL_PLATFORM_POLL_KEY_WAIT_H_

#include "platform/console.h"
#include "platform/key_wait.h"
#include "platform/serial_kit.h"

namespace quipwall {

/// Milliseconds from a moment `nanoseconds` into its second until the next
/// whole second begins, at least 1 so a wait never turns into a spin.
int MillisecondsToNextSecond(long nanoseconds);

/// The real pause between key-wait passes: blocks in poll() on the local
/// keyboard's and the caller's line's descriptors until one has input or
/// hangs up, a signal arrives, the next whole second of the clock begins
/// (so minute changes and time limits are seen at once), or a partial key
/// sequence held by the kit is due to be settled. With no
/// descriptor to watch it sleeps to the next second. The console and the
/// kit must outlive it.
class PollKeyWait : public KeyWait {
 public:
  PollKeyWait(Console& console, SerialKit& serial) : console_(console), serial_(serial) {}

  void WaitForInput() override;

 private:
  Console& console_;
  SerialKit& serial_;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_POLL_KEY_WAIT_H_
