#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/fake_services.h"
#include "fakes/time_bounds.h"
#include "platform/poll_key_wait.h"
#include "platform/serial_kit.h"
#include "platform/signals.h"
#include "platform/wait_point.h"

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

class DescriptorConsole : public testing::FakeConsole {
 public:
  explicit DescriptorConsole(int fd) : fd_(fd) {}
  int InputDescriptor() const override { return fd_; }

 private:
  int fd_ = -1;
};

/// A caller's line that is only a descriptor to watch: all a key wait asks
/// of the line.
class DescriptorSerialKit : public SerialKit {
 public:
  explicit DescriptorSerialKit(int fd) : fd_(fd) {}
  int InputDescriptor() const override { return fd_; }
  void UseLine(std::string /*setting*/) override {}
  int OpenPort(int /*port*/, std::int16_t& /*irq*/, int /*data_bits*/, int /*parity*/,
               std::int32_t /*baud*/, int /*flow*/, int /*driver_mode*/) override {
    return 0;
  }
  void SetCarrierWatch(int /*mode*/) override {}
  void SetStallLimit(std::chrono::milliseconds /*limit*/) override {}
  void SendText(std::string_view /*text*/) override {}
  int CarrierLost() override { return 0; }
  int DataWaiting() override { return 0; }
  std::uint8_t ReadByte() override { return 0; }
  /// A held ESC, once it is due; nothing before.
  std::string ReadKey() override {
    if (!escape_due_ || std::chrono::steady_clock::now() < *escape_due_) return {};
    escape_due_.reset();
    return "\x1b";
  }
  /// As a line does with a lone ESC: holds it until `settle` has passed,
  /// in case more of a key sequence follows.
  void HoldEscapeFor(milliseconds settle) {
    escape_due_ = std::chrono::steady_clock::now() + settle;
  }
  int MillisecondsToSettleKey() const override {
    if (!escape_due_) return -1;
    const auto left =
        std::chrono::ceil<milliseconds>(*escape_due_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<milliseconds::rep>(0, left.count()));
  }
  void FlushInput() override { escape_due_.reset(); }
  void ClosePort() override {}
  const char* KitBanner() override { return "descriptor"; }

 private:
  int fd_ = -1;
  std::optional<std::chrono::steady_clock::time_point> escape_due_;
};

timespec RealNow() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

/// Sleeps until `nanoseconds` into the next second of the real clock.
void SleepUntilIntoTheNextSecond(long nanoseconds) {
  timespec target = {RealNow().tv_sec + 1, nanoseconds};
  while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &target, nullptr) == EINTR) {
  }
}

// A wait may always end at the next second boundary, so it shows what
// ended it only when it ends before that boundary. A busy machine can hold
// a thread back past the boundary and leave one attempt unproven: each
// check gets a few attempts, and a wait that ends too early fails any one.
constexpr int kAttempts = 5;
// How long after the wait begins the other thread acts: long enough that
// the waiter is inside poll() on an idle machine, short against the second.
constexpr milliseconds kTriggerDelay{100};
// How long the line holds a lone ESC in the test: short against the second.
constexpr milliseconds kEscapeSettle{100};

/// How one wait ended against the trigger and the second it began in.
struct WaitEnd {
  /// The trigger had not begun when the wait returned.
  bool before_trigger = false;
  /// The wait returned in the second it began in.
  bool within_its_second = false;
};

/// Starts a wait 10 ms into a fresh second while another thread runs
/// `trigger` kTriggerDelay later.
template <typename Trigger>
WaitEnd WaitWithALateTrigger(PollKeyWait& wait, Trigger trigger) {
  SleepUntilIntoTheNextSecond(10'000'000);
  std::atomic<bool> triggering{false};
  const time_t began = RealNow().tv_sec;
  std::thread other([&] {
    std::this_thread::sleep_for(kTriggerDelay);
    // Set before the trigger: a wait that sees it unset surely ended first.
    triggering = true;
    trigger();
  });
  wait.WaitForInput(KeyWait::kLongestWait);
  WaitEnd end;
  end.before_trigger = !triggering.load();
  end.within_its_second = RealNow().tv_sec == began;
  other.join();
  return end;
}

struct ArrivalCase {
  const char* name;
  bool console_watched;
  bool serial_watched;
  bool byte_to_serial;
};

class PollKeyWaitArrivalTest : public ::testing::TestWithParam<ArrivalCase> {};

// Not before the byte, and as soon as it comes: before the second ends.
TEST_P(PollKeyWaitArrivalTest, ReturnsAsSoonAsAByteArrives) {
  const ArrivalCase& c = GetParam();
  bool proven = false;
  for (int attempt = 1; attempt <= kAttempts && !proven; ++attempt) {
    Pipe keyboard;
    Pipe line;
    DescriptorConsole console(c.console_watched ? keyboard.read_end() : -1);
    DescriptorSerialKit serial(c.serial_watched ? line.read_end() : -1);
    PollKeyWait wait(console, serial);
    const int target = c.byte_to_serial ? line.write_end() : keyboard.write_end();
    const WaitEnd end =
        WaitWithALateTrigger(wait, [target] { EXPECT_EQ(write(target, "k", 1), 1); });
    EXPECT_FALSE(end.before_trigger && end.within_its_second)
        << "attempt " << attempt << ": returned before the byte arrived";
    proven = !end.before_trigger && end.within_its_second;
  }
  EXPECT_TRUE(proven) << "in " << kAttempts << " attempts the wait never ended before the "
                      << "second did: the byte does not end it";
}

INSTANTIATE_TEST_SUITE_P(Descriptors, PollKeyWaitArrivalTest,
                         ::testing::Values(ArrivalCase{"KeyOnTheConsole", true, true, false},
                                           ArrivalCase{"ByteOnTheLine", true, true, true},
                                           ArrivalCase{"KeyWithNoLine", true, false, false},
                                           ArrivalCase{"ByteWithNoConsole", false, true, true}),
                         [](const ::testing::TestParamInfo<ArrivalCase>& param_info) {
                           return param_info.param.name;
                         });

// With nothing arriving the wait lasts the time asked for, never less.
TEST(PollKeyWaitTest, WithNothingArrivingReturnsOnceTheTimeAskedForHasPassed) {
  Pipe keyboard;
  Pipe line;
  struct Case {
    const char* name;
    int console_fd;
    int serial_fd;
  };
  const Case cases[] = {{"idle descriptors", keyboard.read_end(), line.read_end()},
                        {"no descriptors", -1, -1}};
  constexpr milliseconds kAsked{200};
  for (const Case& c : cases) {
    DescriptorConsole console(c.console_fd);
    DescriptorSerialKit serial(c.serial_fd);
    PollKeyWait wait(console, serial);
    const auto before = std::chrono::steady_clock::now();
    wait.WaitForInput(kAsked);
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, kAsked) << c.name << ": returned early";
    EXPECT_LT(waited, testing::kArrivalLimit) << c.name << ": never returned in time";
  }
}

// A signal that ends the visit and came just before the wait must not
// leave the door asleep until its time is up.
TEST(PollKeyWaitTest, AHangUpSignalledBeforeTheWaitEndsItAtOnce) {
  Pipe keyboard;
  DescriptorConsole console(keyboard.read_end());
  DescriptorSerialKit serial(-1);
  PollKeyWait wait(console, serial, [] { return true; });
  const auto before = std::chrono::steady_clock::now();
  wait.WaitForInput(KeyWait::kLongestWait);
  EXPECT_LT(std::chrono::steady_clock::now() - before, testing::kArrivalLimit);
}

// A lone ESC held by the kit is settled by the clock alone: the wait ends
// when it is due, long before the second does, and not a moment before.
TEST(PollKeyWaitTest, APartialKeySequenceEndsTheWaitWhenItIsDue) {
  Pipe keyboard;
  Pipe line;
  DescriptorConsole console(keyboard.read_end());
  DescriptorSerialKit serial(line.read_end());
  PollKeyWait wait(console, serial);
  bool proven = false;
  for (int attempt = 1; attempt <= kAttempts && !proven; ++attempt) {
    SleepUntilIntoTheNextSecond(10'000'000);
    const time_t began = RealNow().tv_sec;
    serial.HoldEscapeFor(kEscapeSettle);
    ASSERT_EQ(serial.ReadKey(), "") << "the ESC is held until its time-out";
    wait.WaitForInput(KeyWait::kLongestWait);
    const std::string key = serial.ReadKey();
    const bool within_its_second = RealNow().tv_sec == began;
    EXPECT_FALSE(within_its_second && key.empty())
        << "attempt " << attempt << ": returned before the ESC was due";
    proven = within_its_second && key == "\x1b";
    serial.FlushInput();
  }
  EXPECT_TRUE(proven) << "in " << kAttempts << " attempts the wait never ended before the "
                      << "second did: the held ESC does not end it";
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

  const pthread_t waiter = pthread_self();
  bool proven = false;
  for (int attempt = 1; attempt <= kAttempts && !proven; ++attempt) {
    const WaitEnd end = WaitWithALateTrigger(wait, [waiter] { pthread_kill(waiter, SIGUSR1); });
    EXPECT_FALSE(end.before_trigger && end.within_its_second)
        << "attempt " << attempt << ": returned before the signal came";
    proven = !end.before_trigger && end.within_its_second;
  }
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(proven) << "in " << kAttempts << " attempts the wait never ended before the "
                      << "second did: the signal does not end it";
}

// The one wait under the key wait and the line's.
TEST(WaitPointTest, EndsAtNewsAtTheLimitOrAtOnceForAHangUpThatCameBefore) {
  struct Case {
    const char* what;
    bool byte_waiting;
    bool signalled;
    milliseconds longest;
    int result;
    bool took_the_limit;
  };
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
