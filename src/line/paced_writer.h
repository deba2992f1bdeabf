#ifndef QUIPWALL_LINE_PACED_WRITER_H_
#define QUIPWALL_LINE_PACED_WRITER_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

#include "line/line_health.h"
#include "line/open_line.h"

struct pollfd;

namespace quipwall {

/// The last send stage: hands bytes to an open line at the pace the
/// caller's side takes them. Writes are non-blocking; while the line is
/// full the writer sleeps until it takes more, for as long as it keeps
/// taking a byte at least once per stall limit. A side that takes none for
/// that long counts as hung up (what it holds is dropped); nothing waits on
/// a line that has hung up, whose carrier is lost while that is watched,
/// or once a hang-up signal has come.
class PacedWriter {
 public:
  /// What the writer goes by besides the line.
  struct Watch {
    /// True once a signal that ends the visit has come.
    std::function<bool()> hang_up_signalled;
    /// True when the carrier is watched and lost: nothing waits then.
    std::function<bool()> carrier_lost;
    /// How long the caller's side may take nothing.
    std::function<std::chrono::milliseconds()> stall_limit;
    /// The steady time the stall limit is measured on.
    std::function<std::chrono::milliseconds()> now;
    /// How long a wait may go before it reads `now` again (a clock set
    /// from outside moves without waking the wait).
    std::chrono::milliseconds look_again = std::chrono::milliseconds::max();
  };

  /// The line and its health must outlive the writer.
  PacedWriter(OpenLine& line, LineHealth& health, Watch watch);

  /// Hands `bytes` to the line, waiting for the caller's side as above.
  void Write(std::string_view bytes);
  /// Lets a tty's output queue drain while bytes keep leaving it (tcdrain
  /// could wait for ever on a line held by flow control).
  void Drain();
  /// Waits on `watched` for at most `longest`, and never longer than the
  /// line's own look again (a modem's carrier line wakes no wait); the one
  /// way the line waits. Returns what the wait returned.
  int Wait(pollfd* watched, std::size_t count, std::chrono::milliseconds longest);

 private:
  bool WaitUntilWritable(std::chrono::milliseconds deadline);
  void GiveUpOnStalledLine();

  OpenLine& line_;
  LineHealth& health_;
  Watch watch_;
};

}  // namespace quipwall

#endif  // QUIPWALL_LINE_PACED_WRITER_H_
