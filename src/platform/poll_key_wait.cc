#include "platform/poll_key_wait.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/signals.h"
#include "platform/wait_point.h"

namespace quipwall {

PollKeyWait::PollKeyWait(Console& console, SerialKit& serial,
                         std::function<bool()> hang_up_signalled)
    : console_(console),
      serial_(serial),
      hang_up_signalled_(hang_up_signalled ? std::move(hang_up_signalled)
                                           : std::function<bool()>(HangUpSignalled)) {}

void PollKeyWait::WaitForInput(std::chrono::milliseconds longest) {
  std::array<pollfd, 2> watched = {};
  std::size_t count = 0;
  for (const int fd : {console_.InputDescriptor(), serial_.InputDescriptor()}) {
    if (fd < 0) continue;
    watched[count].fd = fd;
    watched[count].events = POLLIN;
    ++count;
  }
  // The kit's own moments are settled by the clock alone (a lone ESC
  // becoming a key, a modem's carrier line, which wakes no poll()), so the
  // wait ends by then as well; never sooner than 1 ms, so it never turns
  // into a spin.
  auto timeout = std::clamp(longest, std::chrono::milliseconds(1), kLongestWait);
  for (const int kits : {serial_.MillisecondsToSettleKey(), serial_.MillisecondsToCarrierLook()}) {
    if (kits >= 0) {
      timeout = std::max(std::chrono::milliseconds(1),
                         std::min(timeout, std::chrono::milliseconds(kits)));
    }
  }
  // An interrupting signal (EINTR) simply ends the wait: the door's next
  // pass looks at what the signal changed.
  WaitForDescriptors(count == 0 ? nullptr : watched.data(), count, timeout, hang_up_signalled_);
}

}  // namespace quipwall
