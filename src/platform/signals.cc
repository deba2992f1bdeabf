#include "platform/signals.h"

#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

// Signal handlers may touch only what is safe to touch from a handler, so
// the state they read lives here as plain process-wide data: flags of type
// sig_atomic_t, and a byte buffer and terminal settings that are published
// by storing their descriptor last (and withdrawn by clearing it first).
namespace quipwall {
namespace {

constexpr std::size_t kMaxRestoreBytes = 256;

volatile sig_atomic_t hang_up_signalled = 0;
volatile sig_atomic_t caller_line_open = 0;

volatile sig_atomic_t restore_fd = -1;
char restore_bytes[kMaxRestoreBytes] = {};
volatile sig_atomic_t restore_length = 0;

volatile sig_atomic_t settings_fd = -1;
struct termios saved_settings = {};

void WriteAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written > 0) {
      bytes += written;
      length -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

void RestoreTerminal() {
  const int fd = restore_fd;
  if (fd >= 0) WriteAll(fd, restore_bytes, static_cast<std::size_t>(restore_length));
  const int tty = settings_fd;
  if (tty >= 0) tcsetattr(tty, TCSANOW, &saved_settings);
}

// Ends the process as the signal's default action would, after giving the
// terminal back. The signal is blocked while its handler runs, so the
// raised copy is delivered, with the default action, once this returns.
void EndOnSignal(int signal_number) {
  RestoreTerminal();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void OnHangUp(int signal_number) {
  const int saved_errno = errno;
  hang_up_signalled = 1;
  if (caller_line_open == 0) EndOnSignal(signal_number);
  errno = saved_errno;
}

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a poll() in progress must return with EINTR so the
  // waiting door notices the hang-up at once.
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

/// As Install, unless the signal came ignored: the host (nohup, a shell
/// starting a background job) asked for it to be ignored, and it stays so.
/// The handler goes in first and the ignored state back only where it was
/// found, so a start makes one call for each signal, not two; the caller
/// holds the signal back meanwhile.
void InstallUnlessIgnored(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  struct sigaction found = {};
  if (sigaction(signal_number, &action, &found) == 0 && found.sa_handler == SIG_IGN) {
    sigaction(signal_number, &found, nullptr);
  }
}

// Every other signal that would end the process from outside it: each
// ends the visit like a hang-up, so however the host stops the door the
// caller's line is given back as it was found. Signals the door's own
// faults raise (SIGSEGV, SIGABRT ...) keep their default action, and
// SIGPIPE is ignored.
constexpr int kOtherEndingSignals[] = {
    SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

}  // namespace

sigset_t VisitEndingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : {SIGINT, SIGHUP, SIGTERM}) sigaddset(&signals, signal_number);
  for (const int signal_number : kOtherEndingSignals) sigaddset(&signals, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    sigaddset(&signals, signal_number);
  }
  return signals;
}

void InstallSignalHandlers() {
  // Held back while the handlers go in, so a signal that came ignored and
  // arrives before its ignored state is back is dropped, not handled.
  const sigset_t ending = VisitEndingSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  // An interrupt while a caller is on the line ends the visit like a
  // hang-up, so the port is still given back as it was found.
  Install(SIGINT, OnHangUp);
  Install(SIGHUP, OnHangUp);
  Install(SIGTERM, OnHangUp);
  for (const int signal_number : kOtherEndingSignals) InstallUnlessIgnored(signal_number, OnHangUp);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    InstallUnlessIgnored(signal_number, OnHangUp);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool HangUpSignalled() { return hang_up_signalled != 0; }

namespace {

void OnWaitInterrupt(int) {}

}  // namespace

WaitInterrupter::WaitInterrupter() {
  struct sigaction action = {};
  action.sa_handler = OnWaitInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the interrupted call must return
  if (sigaction(SIGURG, &action, &former_) != 0) return;
  sigevent event = {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGURG;
  event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
    sigaction(SIGURG, &former_, nullptr);
    return;
  }
  // A host may start the door with SIGURG blocked; the timer must get
  // through all the same.
  sigset_t urgent;
  sigemptyset(&urgent);
  sigaddset(&urgent, SIGURG);
  pthread_sigmask(SIG_UNBLOCK, &urgent, &former_mask_);
  ok_ = true;
}

WaitInterrupter::~WaitInterrupter() {
  if (ok_) {
    timer_delete(timer_);
    // A signal still pending is dropped as the former action (by default
    // to ignore it) comes back.
    sigaction(SIGURG, &former_, nullptr);
    pthread_sigmask(SIG_SETMASK, &former_mask_, nullptr);
  }
}

void WaitInterrupter::InterruptAfter(std::chrono::nanoseconds after) {
  if (!ok_) return;
  const long long ns = std::max<long long>(after.count(), 1);
  itimerspec when = {};
  when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  timer_settime(timer_, 0, &when, nullptr);
}

void SetCallerLineOpen(bool open) { caller_line_open = open ? 1 : 0; }

void RegisterTerminalRestore(int fd, std::string_view bytes) {
  restore_fd = -1;
  if (fd < 0) return;
  const std::size_t length = std::min(bytes.size(), kMaxRestoreBytes);
  std::memcpy(restore_bytes, bytes.data(), length);
  restore_length = static_cast<sig_atomic_t>(length);
  restore_fd = fd;
}

void RegisterTerminalSettings(int fd) {
  settings_fd = -1;
  if (fd < 0) return;
  if (tcgetattr(fd, &saved_settings) == 0) settings_fd = fd;
}

}  // namespace quipwall
