#ifndef QUIPWALL_PLATFORM_SIGNALS_H_
#define QUIPWALL_PLATFORM_SIGNALS_H_

#include <signal.h>
#include <time.h>

#include <chrono>
#include <string_view>

// The process's signal handling, in one place. SIGPIPE is ignored (a write
// to a closed line reports EPIPE instead). SIGHUP, SIGTERM and SIGINT end
// the visit: while a caller's line is open they are recorded and read back
// as a lost carrier, so the visit ends through its normal path and the
// line is given back as it was found; with no line open they restore the
// terminal the console registered and end the process with the signal's
// default action. Every other signal sent from outside whose default
// action ends the process (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR, SIGSTKFLT and the real-time
// signals) does the same, unless it was already ignored at start.
namespace quipwall {

/// Installs the handlers. Call once, early in main.
void InstallSignalHandlers();

/// True once one of the signals that end the visit has arrived.
bool HangUpSignalled();

/// Every signal InstallSignalHandlers makes end the visit.
sigset_t VisitEndingSignals();

/// Interrupts a blocking system call of the thread that made it (the call
/// fails with EINTR) once a set time has passed: for a wait that has a
/// deadline but no timeout of its own, such as a lock's. It uses SIGURG,
/// which nothing else here sends, with a handler that does nothing while
/// it lives, and gives the signal its former action back at the end.
class WaitInterrupter {
 public:
  WaitInterrupter();
  ~WaitInterrupter();
  WaitInterrupter(const WaitInterrupter&) = delete;
  WaitInterrupter& operator=(const WaitInterrupter&) = delete;

  /// False when no timer could be made: the caller must not wait unbounded.
  bool ok() const { return ok_; }
  /// The next interruption comes once `after` has passed (at least 1 ns).
  void InterruptAfter(std::chrono::nanoseconds after);

 private:
  bool ok_ = false;
  timer_t timer_{};
  struct sigaction former_ {};
  sigset_t former_mask_{};
};

/// Tells the handlers whether a caller's line is open (set by the serial
/// kit on OpenPort and ClosePort).
void SetCallerLineOpen(bool open);

/// Registers what the handlers write back to restore a terminal before the
/// process ends on a signal: the descriptor and the bytes to write to it
/// (for example the sequences that leave the alternate screen and show the
/// cursor). The console's terminal face also saves the terminal's settings
/// with RegisterTerminalSettings. Passing fd -1 unregisters.
void RegisterTerminalRestore(int fd, std::string_view restore_bytes);

/// Saves the terminal settings of `fd` (tcgetattr) so that the handlers
/// put them back (tcsetattr) before the process ends on a signal.
void RegisterTerminalSettings(int fd);

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_SIGNALS_H_
