#include "line/paced_writer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>

#include "platform/wait_point.h"

namespace quipwall {
namespace {

// A held-back write sleeps until the line wakes it, a signal comes or the
// stall limit runs out, and tries the line once more before it gives up: a
// pseudo-terminal read slowly (a caller's side taking 240 bytes a second)
// makes room without waking its writer until most of what it holds is
// gone, which can take longer than the stall limit. It tries at least this
// often, too, so such a line never waits long for more.
constexpr std::chrono::milliseconds kWriteLookAgain = std::chrono::minutes(1);
// A carrier drop on the modem's lines wakes no poll(), so on such a line
// a held-back write looks at them this often.
constexpr std::chrono::milliseconds kModemCarrierLook{100};
// How often a close looks at how much of a tty's output queue is left.
constexpr std::chrono::milliseconds kDrainLook{100};
constexpr short kHangUpEvents = POLLHUP | POLLERR | POLLNVAL;

bool IsHangUpError(int error) { return error == EIO || error == EPIPE || error == ECONNRESET; }

}  // namespace

PacedWriter::PacedWriter(OpenLine& line, LineHealth& health, Watch watch)
    : line_(line), health_(health), watch_(std::move(watch)) {}

void PacedWriter::Write(std::string_view bytes) {
  // The stall limit counts from the last byte the line took, so a slow
  // caller's side waits as long as it keeps taking some.
  std::chrono::milliseconds last_taken = watch_.now();
  while (!bytes.empty() && !health_.hung_up()) {
    const ssize_t written = write(line_.write_fd(), bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      last_taken = watch_.now();
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitUntilWritable(last_taken + watch_.stall_limit())) return;
      continue;
    }
    if (written < 0 && IsHangUpError(errno)) health_.MarkHungUp();
    return;
  }
}

bool PacedWriter::WaitUntilWritable(std::chrono::milliseconds deadline) {
  for (;;) {
    if (health_.hung_up()) return false;
    if (watch_.hang_up_signalled()) {
      health_.MarkHungUp();
      return false;
    }
    if (watch_.carrier_lost()) return false;
    const std::chrono::milliseconds now = watch_.now();
    if (now >= deadline) {
      GiveUpOnStalledLine();
      return false;
    }
    // The read side too, where it is another descriptor: a caller who
    // hangs up there must not leave the door waiting on the write side.
    std::array<pollfd, 2> watched = {{{line_.write_fd(), POLLOUT, 0}, {line_.read_fd(), 0, 0}}};
    const std::size_t count = line_.read_fd() == line_.write_fd() ? 1 : 2;
    const int woken = Wait(watched.data(), count, deadline - now);
    // A wait that ran out is answered by one more try of the write: the
    // line may have made room without saying so.
    if (woken == 0) return true;
    if (woken < 0) continue;
    if ((watched[0].revents & kHangUpEvents) != 0 || (watched[1].revents & kHangUpEvents) != 0) {
      health_.MarkHungUp();
      return false;
    }
    if ((watched[0].revents & POLLOUT) != 0) return true;
  }
}

int PacedWriter::Wait(pollfd* watched, std::size_t count, std::chrono::milliseconds longest) {
  longest = std::min({longest, line_.carrier_from_modem() ? kModemCarrierLook : kWriteLookAgain,
                      watch_.look_again});
  return WaitForDescriptors(watched, count, longest, watch_.hang_up_signalled);
}

// A caller's side that took nothing for the stall limit is gone. A tty's
// queue, which nobody will read now, is discarded, so that closing the
// line does not wait on it either.
void PacedWriter::GiveUpOnStalledLine() {
  health_.MarkHungUp();
  line_.DiscardQueuedOutput();
}

// The close waits while bytes keep leaving (a farewell on a 2400 bps line
// takes its seconds), and no longer once none has left for the stall
// limit, the line is down or a hang-up signal comes.
void PacedWriter::Drain() {
  if (!line_.is_tty()) return;
  int queued = std::numeric_limits<int>::max();
  std::chrono::milliseconds last_taken = watch_.now();
  while (!health_.hung_up() && !watch_.hang_up_signalled()) {
    if (watch_.carrier_lost()) return;
    const std::optional<int> left = line_.OutputQueued();
    if (!left || *left <= 0) return;
    const std::chrono::milliseconds now = watch_.now();
    if (*left < queued) {
      queued = *left;
      last_taken = now;
    } else if (now - last_taken >= watch_.stall_limit()) {
      GiveUpOnStalledLine();
      return;
    }
    pollfd watched = {line_.write_fd(), 0, 0};
    if (Wait(&watched, 1, kDrainLook) > 0 && (watched.revents & kHangUpEvents) != 0) {
      health_.MarkHungUp();
      return;
    }
  }
}

}  // namespace quipwall
