/*
 * Sleeps in ppoll with the visit-ending signals blocked until the kernel swaps in the old mask,
 * then restores that mask and hands back ppoll's result.
 */
#include "platform/wait_point.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/signals.h"

namespace quipwall {

int WaitForDescriptors(pollfd* watched, std::size_t count, std::chrono::milliseconds longest,
                       const std::function<bool()>& hang_up_signalled) {
  static const sigset_t kEnding = VisitEndingSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &kEnding, &before);
  int result = -1;
  if (hang_up_signalled()) {
    errno = EINTR;
  } else {
    const long long ms = std::max<long long>(longest.count(), 0);
    // 1500 ms becomes 1 s and 500,000,000 ns.
    timespec limit = {};
    limit.tv_sec = static_cast<time_t>(ms / 1000);
    limit.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // ppoll lets the held-back signals through only while it waits.
    result = ppoll(watched, static_cast<nfds_t>(count), &limit, &before);
  }
  // Unblocking may run a pending signal's handler, which could change errno before the caller
  // reads it.
  const int saved_errno = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = saved_errno;
  return result;
}

}  // namespace quipwall
