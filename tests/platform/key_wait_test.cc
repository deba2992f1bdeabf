#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "platform/poll_key_wait.h"

namespace quipwall {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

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

class DescriptorConsole : public testing::FakeConsole {
 public:
  explicit DescriptorConsole(int fd) : fd_(fd) {}
  int InputDescriptor() const override { return fd_; }

 private:
  int fd_ = -1;
};

class DescriptorSerialKit : public testing::FakeSerialKit {
 public:
  explicit DescriptorSerialKit(int fd) : fd_(fd) {}
  int InputDescriptor() const override { return fd_; }

 private:
  int fd_ = -1;
};

timespec RealNow() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Starts the test 10 ms into a fresh second, so anything that ends the
// wait well before 700 ms cannot be the second boundary.
void StartJustAfterASecondBegins() {
  timespec target = {RealNow().tv_sec + 1, 10'000'000};
  while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &target, nullptr) == EINTR) {
  }
}

TEST(MillisecondsToNextSecondTest, RoundsUpAndNeverReturnsZero) {
  struct Case {
    long nanoseconds;
    int expected;
  };
  const Case cases[] = {{0, 1000},         {1, 1000},         {500'000'000, 500},
                        {999'000'000, 1},  {999'500'000, 1},  {999'999'999, 1},
                        {998'999'999, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(MillisecondsToNextSecond(c.nanoseconds), c.expected) << c.nanoseconds;
  }
}

struct ArrivalCase {
  const char* name;
  bool console_watched;
  bool serial_watched;
  bool byte_to_serial;
};

class PollKeyWaitArrivalTest : public ::testing::TestWithParam<ArrivalCase> {};

TEST_P(PollKeyWaitArrivalTest, ReturnsAsSoonAsAByteArrives) {
  const ArrivalCase& c = GetParam();
  Pipe keyboard;
  Pipe line;
  DescriptorConsole console(c.console_watched ? keyboard.read_end() : -1);
  DescriptorSerialKit serial(c.serial_watched ? line.read_end() : -1);
  PollKeyWait wait(console, serial);
  const int target = c.byte_to_serial ? line.write_end() : keyboard.write_end();

  StartJustAfterASecondBegins();
  const auto start = SteadyClock::now();
  std::thread sender([target] {
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(write(target, "k", 1), 1);
  });
  wait.WaitForInput();
  const auto elapsed = SteadyClock::now() - start;
  sender.join();
  EXPECT_LT(elapsed, milliseconds(700));
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, PollKeyWaitArrivalTest,
    ::testing::Values(ArrivalCase{"KeyOnTheConsole", true, true, false},
                      ArrivalCase{"ByteOnTheLine", true, true, true},
                      ArrivalCase{"KeyWithNoLine", true, false, false},
                      ArrivalCase{"ByteWithNoConsole", false, true, true}),
    [](const ::testing::TestParamInfo<ArrivalCase>& info) { return info.param.name; });

TEST(PollKeyWaitTest, WithNothingArrivingReturnsOnceTheNextSecondBegins) {
  Pipe keyboard;
  Pipe line;
  struct Case {
    const char* name;
    int console_fd;
    int serial_fd;
  };
  const Case cases[] = {{"idle descriptors", keyboard.read_end(), line.read_end()},
                        {"no descriptors", -1, -1}};
  for (const Case& c : cases) {
    DescriptorConsole console(c.console_fd);
    DescriptorSerialKit serial(c.serial_fd);
    PollKeyWait wait(console, serial);
    const timespec before = RealNow();
    const auto start = SteadyClock::now();
    wait.WaitForInput();
    const timespec after = RealNow();
    EXPECT_GT(after.tv_sec, before.tv_sec) << c.name << ": returned before the next second";
    EXPECT_LT(SteadyClock::now() - start, milliseconds(1300)) << c.name;
  }
}

void IgnoreSignal(int) {}

TEST(PollKeyWaitTest, AnInterruptingSignalEndsTheWait) {
  struct sigaction action = {};
  action.sa_handler = IgnoreSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction previous = {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  Pipe keyboard;
  DescriptorConsole console(keyboard.read_end());
  DescriptorSerialKit serial(-1);
  PollKeyWait wait(console, serial);

  StartJustAfterASecondBegins();
  const auto start = SteadyClock::now();
  const pthread_t waiter = pthread_self();
  std::thread interrupter([waiter] {
    std::this_thread::sleep_for(milliseconds(100));
    pthread_kill(waiter, SIGUSR1);
  });
  wait.WaitForInput();
  const auto elapsed = SteadyClock::now() - start;
  interrupter.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_LT(elapsed, milliseconds(700));
}

}  // namespace
}  // namespace quipwall
