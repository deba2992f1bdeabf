/*
 * Checks that WaitForDescriptors ends for input, for its time limit and for a hang-up, without
 * undue delay. The table test stays in this process and answers the hang-up question with a
 * lambda. The other forks a child that installs the real signal handlers, reports over a pipe that
 * it is ready and gives its verdict as an exit status.
 */
#include "platform/wait_point.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/time_bounds.h"
#include "platform/signals.h"

namespace quipwall {
namespace {

using std::chrono::milliseconds;

class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~Pipe() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

TEST(WaitPointTest, EndsAtNewsAtTheLimitOrAtOnceForAHangUpThatCameBefore) {
  struct Case {
    const char* what;
    bool byte_waiting;
    bool signalled;
    milliseconds longest;
    int result;
    bool took_the_limit;
  };
  // In the last row a byte waits as well, so the hang-up has to win over input that is ready.
  const Case cases[] = {
      {"a byte waits", true, false, std::chrono::minutes(1), 1, false},
      {"nothing comes", false, false, milliseconds(200), 0, true},
      {"a limit below zero is none", false, false, milliseconds(-5), 0, false},
      {"a hang-up came before", true, true, std::chrono::minutes(1), -1, false},
  };
  for (const Case& c : cases) {
    Pipe line;
    if (c.byte_waiting) {
      ASSERT_EQ(write(line.write_end(), "k", 1), 1);
    }
    pollfd watched = {line.read_end(), POLLIN, 0};
    const auto before = std::chrono::steady_clock::now();
    errno = 0;
    const int result = WaitForDescriptors(&watched, 1, c.longest, [&c] { return c.signalled; });
    // Kept at once, because the calls that follow may change errno.
    const int error = errno;
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(result, c.result) << c.what;
    if (c.result < 0) {
      EXPECT_EQ(error, EINTR) << c.what;
    }
    if (c.took_the_limit) {
      EXPECT_GE(took, c.longest) << c.what << ": returned early";
    }
    EXPECT_LT(took, testing::kArrivalLimit) << c.what;
  }
}

// A SIGTERM sent while the door sleeps ends the sleep at once: the visit
// ends through its normal path, not once the wait's time is up.
TEST(WaitPointTest, ATerminationSignalDuringTheWaitEndsItAtOnce) {
  Pipe ready;
  Pipe idle;
  const pid_t child = fork();
  if (child == 0) {
    InstallSignalHandlers();
    SetCallerLineOpen(true);
    // Sent only after the handlers are installed; a SIGTERM before that would kill the child by
    // default. Each failure has its own exit code, which the parent's last check then shows.
    if (write(ready.write_end(), "r", 1) != 1) _exit(4);
    pollfd watched = {idle.read_end(), POLLIN, 0};
    const auto before = std::chrono::steady_clock::now();
    const int result =
        WaitForDescriptors(&watched, 1, std::chrono::minutes(10), [] { return HangUpSignalled(); });
    if (result != -1 || errno != EINTR) _exit(2);
    if (std::chrono::steady_clock::now() - before > std::chrono::minutes(5)) _exit(5);
    _exit(HangUpSignalled() ? 0 : 3);
  }
  char byte = 0;
  ASSERT_EQ(read(ready.read_end(), &byte, 1), 1);
  // Once is enough: a signal that comes before the sleep begins is held
  // back and ends it as it begins.
  kill(child, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + testing::kArrivalLimit;
  // Asks without blocking, so that a child that sleeps on is killed and reaped at the deadline
  // instead of holding up the test for its ten minutes.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "the wait went on after the signal";
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quipwall
