#include "platform/poll_key_wait.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <array>

namespace quipwall {
namespace {

constexpr long kNanosPerMillisecond = 1000000;
constexpr long kNanosPerSecond = 1000000000;

int TimeoutToNextSecond() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return MillisecondsToNextSecond(now.tv_nsec);
}

}  // namespace

int MillisecondsToNextSecond(long nanoseconds) {
  const long remaining = kNanosPerSecond - nanoseconds;
  const long milliseconds = (remaining + kNanosPerMillisecond - 1) / kNanosPerMillisecond;
  return milliseconds < 1 ? 1 : static_cast<int>(milliseconds);
}

void PollKeyWait::WaitForInput() {
  std::array<pollfd, 2> watched = {};
  nfds_t count = 0;
  for (const int fd : {console_.InputDescriptor(), serial_.InputDescriptor()}) {
    if (fd < 0) continue;
    watched[count].fd = fd;
    watched[count].events = POLLIN;
    ++count;
  }
  // A partial key sequence is settled by the clock alone, so the wait ends
  // by then as well; never sooner than 1 ms, so it never turns into a spin.
  int timeout = TimeoutToNextSecond();
  const int to_settle = serial_.MillisecondsToSettleKey();
  if (to_settle >= 0) timeout = std::max(1, std::min(timeout, to_settle));
  // An interrupting signal (EINTR) simply ends the wait: the door's next
  // pass looks at what the signal changed.
  poll(count == 0 ? nullptr : watched.data(), count, timeout);
}

}  // namespace quipwall
