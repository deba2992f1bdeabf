#ifndef QUIPWALL_PLATFORM_WAIT_POINT_H_
#define QUIPWALL_PLATFORM_WAIT_POINT_H_

#include <chrono>
#include <cstddef>
#include <functional>

struct pollfd;

namespace quipwall {

/// The program's one way to wait for something outside it: sleeps in
/// ppoll() on `watched` (none: a plain sleep) until one of them is ready
/// or hangs up, `longest` has passed (a wait is always bounded; below 0 it
/// is 0), or a signal comes. The signals that end the visit are held back
/// from before `hang_up_signalled` is asked until the sleep has begun, so
/// one that arrives in between still ends the wait at once, and a wait
/// asked for after one came does not begin. Returns as poll() does: how
/// many descriptors have news, 0 once `longest` has passed, -1 with errno
/// EINTR when a signal ended it (or had come before).
int WaitForDescriptors(pollfd* watched, std::size_t count, std::chrono::milliseconds longest,
                       const std::function<bool()>& hang_up_signalled);

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_WAIT_POINT_H_
