#include "platform/detached_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <exception>

namespace quipwall {

namespace {

/// Nothing of the parent's stays open in the worker but what it opens
/// itself: a descriptor of the caller's line kept open here would keep the
/// caller connected after the door has ended.
void CloseInheritedDescriptors() {
  const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd <= 2; ++fd) {
    if (nowhere >= 0) dup2(nowhere, fd);
  }
  if (close_range(3, ~0U, 0) == 0) return;
  rlimit limit{};
  const int most = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                       ? static_cast<int>(limit.rlim_cur)
                       : 1024;
  for (int fd = 3; fd < most; ++fd) close(fd);
}

void ResetSignals() {
  for (const int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2}) {
    std::signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void BecomeWorker(const std::function<void()>& work) {
  // First of all: a lock held on an inherited descriptor's open file would
  // last as long as this process keeps it.
  CloseInheritedDescriptors();
  setsid();
  // Background work: every caller's own process goes first.
  if (nice(19) == -1) {
    // Still the same priority: the work is done all the same.
  }
  ResetSignals();
  try {
    work();
  } catch (...) {
    _exit(1);
  }
  // No exit handlers: they belong to the door (the console's among them).
  _exit(0);
}

}  // namespace

bool RunDetached(const std::function<void()>& work) {
  // The workers that have ended since the last call are reaped here, and
  // the rest when this process ends; the door starts no other children.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) BecomeWorker(work);
  return true;
}

}  // namespace quipwall
