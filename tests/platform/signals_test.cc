/*
 * Checks how the process reacts to signals by forking a child that installs the handlers, raises
 * or receives a signal, and then reports through its wait status. With no caller line open, a
 * signal must put the terminal back and still end the child by that same signal; with a line open
 * it must only be recorded, so that HangUpSignalled() turns true and the child carries on. The
 * parent reads the verdict from the exit code or terminating signal, and from a pipe that takes
 * the place of the terminal's output. The remaining tests cover ignored signals, a withdrawn
 * restore, an interrupted poll() and writes to a closed pipe.
 */
#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

// Handlers are process-wide and a hang-up, once signalled, stays
// signalled, so every test runs its signals in a child process of its own.
namespace quipwall {
namespace {

// Leaves the alternate screen, then shows the cursor; 14 bytes, so the child's write fits in a
// pipe nobody reads until the child has ended.
constexpr char kRestoreBytes[] = "\x1b[?1049l\x1b[?25h";

/// Runs `body` in a child and returns its wait status; the child's exit
/// code is `body`'s result unless a signal ends it first.
int RunInChild(const std::function<int()>& body) {
  const pid_t child = fork();
  // _exit skips exit handlers and stdio flushing, so the child neither repeats output buffered by
  // the parent nor runs on into the remaining tests.
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// Drains what is in the pipe now. Non-blocking mode makes read() return -1 on an empty pipe that
// still has a writer, so the loop ends there as well as at end of file.
std::string ReadAvailable(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string bytes;
  char chunk[256] = {};
  ssize_t count = 0;
  while ((count = read(fd, chunk, sizeof chunk)) > 0)
    bytes.append(chunk, static_cast<std::size_t>(count));
  return bytes;
}

// Owns both ends of a pseudo-terminal for one test. The master stays open throughout, because
// closing it would hang up the slave whose settings are being compared.
struct Terminal {
  Terminal() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Terminal() {
    close(master);
    close(slave);
  }
  int master = -1;
  int slave = -1;
};

struct EndingCase {
  const char* name;
  int signal_number;
  // False in each row below; signals arriving while a line is open are covered by
  // HangUpWithLineOpenTest.
  bool line_open;
};

class SignalEndsTheProcessTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(SignalEndsTheProcessTest, RestoresTheTerminalThenEndsByTheSignal) {
  const EndingCase& c = GetParam();
  Terminal terminal;
  termios found = {};
  ASSERT_EQ(tcgetattr(terminal.slave, &found), 0);
  int restore_pipe[2] = {-1, -1};
  ASSERT_EQ(pipe(restore_pipe), 0);

  const int status = RunInChild([&] {
    // SIGQUIT, SIGXCPU and SIGXFSZ would leave a core file behind.
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    InstallSignalHandlers();
    SetCallerLineOpen(c.line_open);
    RegisterTerminalRestore(restore_pipe[1], kRestoreBytes);
    // Registered while the slave still has the settings in `found`, before raw mode replaces them,
    // since those are the ones the parent expects back.
    RegisterTerminalSettings(terminal.slave);
    termios raw = found;
    cfmakeraw(&raw);
    // Settings belong to the terminal, not the process, so the parent would see raw mode after the
    // child's death if the handler had not undone it.
    tcsetattr(terminal.slave, TCSANOW, &raw);
    raise(c.signal_number);
    // Reached only if the signal failed to end the child; the normal exit then fails the
    // WIFSIGNALED check.
    return 0;
  });

  close(restore_pipe[1]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the process went on after " << c.name;
  EXPECT_EQ(WTERMSIG(status), c.signal_number);
  EXPECT_EQ(ReadAvailable(restore_pipe[0]), kRestoreBytes);
  termios after = {};
  ASSERT_EQ(tcgetattr(terminal.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
  EXPECT_EQ(after.c_oflag, found.c_oflag);
  close(restore_pipe[0]);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndsTheProcessTest,
                         ::testing::Values(EndingCase{"InterruptWithoutLine", SIGINT, false},
                                           EndingCase{"HangUpWithoutLine", SIGHUP, false},
                                           EndingCase{"TerminateWithoutLine", SIGTERM, false},
                                           EndingCase{"QuitWithoutLine", SIGQUIT, false},
                                           EndingCase{"User1WithoutLine", SIGUSR1, false},
                                           EndingCase{"User2WithoutLine", SIGUSR2, false},
                                           EndingCase{"AlarmWithoutLine", SIGALRM, false},
                                           EndingCase{"CpuLimitWithoutLine", SIGXCPU, false},
                                           EndingCase{"FileSizeLimitWithoutLine", SIGXFSZ, false},
                                           EndingCase{"PollWithoutLine", SIGPOLL, false},
                                           EndingCase{"PowerWithoutLine", SIGPWR, false},
                                           EndingCase{"RealTimeWithoutLine", SIGRTMIN, false},
                                           EndingCase{"LastRealTimeWithoutLine", SIGRTMAX, false}),
                         [](const ::testing::TestParamInfo<EndingCase>& param_info) {
                           // Becomes the suffix of the test name, so names must be unique and free
                           // of spaces and punctuation.
                           return param_info.param.name;
                         });

class HangUpWithLineOpenTest : public ::testing::TestWithParam<int> {};

TEST_P(HangUpWithLineOpenTest, IsRecordedAndTheProcessGoesOn) {
  const int signal_number = GetParam();
  int restore_pipe[2] = {-1, -1};
  ASSERT_EQ(pipe(restore_pipe), 0);

  const int status = RunInChild([&] {
    InstallSignalHandlers();
    RegisterTerminalRestore(restore_pipe[1], kRestoreBytes);
    SetCallerLineOpen(true);
    // Exit code 2 means the flag was set before any signal came, 3 that the signal went
    // unrecorded, and 0 that it changed the flag.
    if (HangUpSignalled()) return 2;
    raise(signal_number);
    return HangUpSignalled() ? 0 : 3;
  });

  close(restore_pipe[1]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAvailable(restore_pipe[0]), "") << "restored a terminal that stays in use";
  close(restore_pipe[0]);
}

INSTANTIATE_TEST_SUITE_P(Signals, HangUpWithLineOpenTest,
                         ::testing::Values(SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2,
                                           SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL,
                                           SIGPWR, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX));

// A signal the host started the door with ignored (nohup, a background
// job) stays ignored; the three the door always took are taken as before.
TEST(SignalsTest, ASignalIgnoredAtStartStaysIgnored) {
  const int status = RunInChild([] {
    // Must precede InstallSignalHandlers(), which has to find the signal already ignored.
    signal(SIGUSR1, SIG_IGN);
    InstallSignalHandlers();
    // With the line open the outcomes differ: a handler that took the signal would record it and
    // give 2, the default action would end the child, and only an ignored signal gives 0.
    SetCallerLineOpen(true);
    raise(SIGUSR1);
    return HangUpSignalled() ? 2 : 0;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SignalsTest, UnregisteredRestoreWritesNothing) {
  int restore_pipe[2] = {-1, -1};
  ASSERT_EQ(pipe(restore_pipe), 0);
  const int status = RunInChild([&] {
    InstallSignalHandlers();
    RegisterTerminalRestore(restore_pipe[1], kRestoreBytes);
    // The second registration replaces the first, so SIGINT must still end the child but leave the
    // pipe empty.
    RegisterTerminalRestore(-1, "");
    raise(SIGINT);
    return 0;
  });
  close(restore_pipe[1]);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_EQ(ReadAvailable(restore_pipe[0]), "");
  close(restore_pipe[0]);
}

// The door blocks in poll() between key-wait passes; a hang-up must end
// that wait at once rather than be restarted behind its back.
TEST(SignalsTest, HangUpInterruptsABlockingPoll) {
  int ready_pipe[2] = {-1, -1};
  int idle_pipe[2] = {-1, -1};
  ASSERT_EQ(pipe(ready_pipe), 0);
  ASSERT_EQ(pipe(idle_pipe), 0);
  // Forks directly because RunInChild waits for the child to finish, while here the parent has to
  // send signals to it as it runs.
  const pid_t child = fork();
  if (child == 0) {
    InstallSignalHandlers();
    SetCallerLineOpen(true);
    // Tells the parent that the handlers are in place; a SIGHUP sent earlier would end the child
    // by its default action.
    if (write(ready_pipe[1], "r", 1) != 1) _exit(4);
    // Nothing is written to this pipe and its write end stays open, so only a signal or the
    // timeout can end the wait.
    pollfd watched = {idle_pipe[0], POLLIN, 0};
    const int ready = poll(&watched, 1, 10'000);
    if (ready != -1 || errno != EINTR) _exit(2);
    _exit(HangUpSignalled() ? 0 : 3);
  }
  char ready = 0;
  ASSERT_EQ(read(ready_pipe[0], &ready, 1), 1);
  int status = 0;
  // Repeat until the child is gone: the first signal may come just before
  // the child enters poll().
  for (int attempt = 0; attempt < 200 && waitpid(child, &status, WNOHANG) == 0; ++attempt) {
    // At most 200 rounds of 20 ms, about 4 seconds, well short of the 10-second poll timeout, so a
    // timeout cannot pass for an interruption.
    kill(child, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // If the loop already reaped the child, this call returns -1 rather than 0 and `status` keeps
  // the value collected there.
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child never left poll()";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (const int fd : {ready_pipe[0], ready_pipe[1], idle_pipe[0], idle_pipe[1]}) close(fd);
}

TEST(SignalsTest, WriteToAClosedPipeReportsEpipeInsteadOfEndingTheProcess) {
  const int status = RunInChild([] {
    InstallSignalHandlers();
    int fds[2] = {-1, -1};
    if (pipe(fds) != 0) return 2;
    // The pipe was created inside the child, so this closes its only read end and the write below
    // has no reader; by default SIGPIPE would then end the process.
    close(fds[0]);
    const ssize_t written = write(fds[1], "x", 1);
    return written == -1 && errno == EPIPE ? 0 : 3;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quipwall
