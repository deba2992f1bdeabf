#include "line/linux_serial_kit.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/time_bounds.h"
#include "line/key_sequences.h"
#include "line/pty_line.h"
#include "platform/clock.h"
#include "platform/signals.h"

namespace quipwall {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;
using testing::kArrivalLimit;
using testing::Scaled;

LinuxSerialKit::Getenv EnvWith(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

/// Reads from `fd` until `count` bytes came or kArrivalLimit passed.
std::string ReadBytes(int fd, std::size_t count) {
  std::string bytes;
  const auto deadline = SteadyClock::now() + kArrivalLimit;
  while (bytes.size() < count && SteadyClock::now() < deadline) {
    pollfd watched = {fd, POLLIN, 0};
    if (poll(&watched, 1, 50) <= 0) continue;
    char chunk[512] = {};
    const ssize_t got = read(fd, chunk, std::min(sizeof chunk, count - bytes.size()));
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    ASSERT_GT(written, 0) << std::strerror(errno);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

/// Takes what the kit receives until `count` bytes came or kArrivalLimit passed.
std::string ReceiveBytes(LinuxSerialKit& kit, std::size_t count) {
  std::string bytes;
  const auto deadline = SteadyClock::now() + kArrivalLimit;
  while (bytes.size() < count && SteadyClock::now() < deadline) {
    if (kit.DataWaiting() == 0) {
      pollfd watched = {kit.InputDescriptor(), POLLIN, 0};
      poll(&watched, 1, 50);
      continue;
    }
    bytes.push_back(static_cast<char>(kit.ReadByte()));
  }
  return bytes;
}

int OpenWithFlow(LinuxSerialKit& kit, int port, int flow) {
  std::int16_t irq = 0;
  return kit.OpenPort(port, irq, 8, 0, 0, flow, 0);
}

class TtyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OpenWithFlow(kit_, 1, 0), 0) << kit_.TakeDeferredReport();
    kit_.SetCarrierWatch(1);
  }

  PtyLine line_;
  LinuxSerialKit kit_{EnvWith({{"QUIPWALL_COM1", line_.path()}}), HangUpSignalled};
};

/// True once the kit reports the carrier lost, asking again for up to
/// kArrivalLimit: the kit looks at the line itself at most every few
/// milliseconds, so a hang-up shows within that time, not at the very
/// next call.
bool CarrierLostSoon(LinuxSerialKit& kit) {
  const auto deadline = SteadyClock::now() + kArrivalLimit;
  while (kit.CarrierLost() == 0) {
    if (SteadyClock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

TEST_F(TtyLineTest, SentBytesArriveUnchangedAndInOrder) {
  const std::string sent = "Hello\r\n" + AllByteValues() + "\n\r~1bye";
  kit_.SendText(sent);
  kit_.FlushOutput();
  EXPECT_EQ(ReadBytes(line_.master(), sent.size()), sent);
}

// The kit gathers what the door sends, but never holds it while the door
// looks for the caller's keys: a prompt is always on the line before the
// door waits for its answer, and the port is never closed over held bytes.
TEST_F(TtyLineTest, HeldOutputReachesTheLineBeforeTheDoorLooksForKeys) {
  kit_.SendText("Your Selection ");
  pollfd held = {line_.master(), POLLIN, 0};
  EXPECT_EQ(poll(&held, 1, 20), 0) << "a short text is gathered, not written at once";
  EXPECT_EQ(kit_.DataWaiting(), 0);
  EXPECT_EQ(ReadBytes(line_.master(), 15), "Your Selection ");
  kit_.SendText("bye");
  kit_.ClosePort();
  EXPECT_EQ(ReadBytes(line_.master(), 3), "bye");
}

TEST_F(TtyLineTest, BytesFromTheCallerAreReadBackInOrder) {
  const std::string typed = AllByteValues() + "\r\x03\x1a";
  WriteAll(line_.master(), typed);
  EXPECT_EQ(ReceiveBytes(kit_, typed.size()), typed);
  EXPECT_EQ(kit_.DataWaiting(), 0);
  EXPECT_EQ(kit_.ReadByte(), 0);
}

// Each write is taken before the next is made, so the two bytes of an
// Enter reach the kit in different reads.
TEST_F(TtyLineTest, AnEnterSentAsTwoBytesIsOneKeyEvenAcrossReads) {
  using namespace std::string_literals;
  const std::string writes[] = {"a\r", "\nb", "\r", "\0"s, "\n\r\r\n"};
  std::string received;
  for (const std::string& bytes : writes) {
    WriteAll(line_.master(), bytes);
    pollfd arrived = {kit_.InputDescriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, static_cast<int>(kArrivalLimit.count())), 1);
    while (kit_.DataWaiting() != 0) received.push_back(static_cast<char>(kit_.ReadByte()));
  }
  EXPECT_EQ(received, "a\rb\r\n\r\r") << "a lone LF stays a key";
}

TEST_F(TtyLineTest, FlushInputDiscardsWhatWasReceived) {
  WriteAll(line_.master(), "abc");
  ASSERT_EQ(ReceiveBytes(kit_, 1), "a");
  WriteAll(line_.master(), "def");
  pollfd pending = {kit_.InputDescriptor(), POLLIN, 0};
  ASSERT_EQ(poll(&pending, 1, static_cast<int>(kArrivalLimit.count())), 1)
      << "the bytes never reached the line";
  kit_.FlushInput();
  EXPECT_EQ(kit_.DataWaiting(), 0);
  WriteAll(line_.master(), "g");
  EXPECT_EQ(ReceiveBytes(kit_, 1), "g");
}

/// Takes keys from the kit until `count` came or kArrivalLimit passed,
/// waiting between tries on the line or for a held sequence to settle, as
/// the door's key wait does.
std::vector<std::string> ReceiveKeys(LinuxSerialKit& kit, std::size_t count) {
  std::vector<std::string> keys;
  const auto deadline = SteadyClock::now() + kArrivalLimit;
  while (keys.size() < count && SteadyClock::now() < deadline) {
    std::string key = kit.ReadKey();
    if (!key.empty()) {
      keys.push_back(std::move(key));
      continue;
    }
    const int to_settle = kit.MillisecondsToSettleKey();
    pollfd watched = {kit.InputDescriptor(), POLLIN, 0};
    poll(&watched, 1, to_settle >= 0 ? std::max(to_settle, 1) : 50);
  }
  return keys;
}

/// Waits until bytes the caller wrote are readable on the kit's side.
void WaitUntilReceived(LinuxSerialKit& kit) {
  pollfd pending = {kit.InputDescriptor(), POLLIN, 0};
  ASSERT_EQ(poll(&pending, 1, static_cast<int>(kArrivalLimit.count())), 1)
      << "the bytes never reached the line";
}

TEST_F(TtyLineTest, TerminalKeysArriveWholeAndWhatTheTerminalReportsNotAtAll) {
  WriteAll(line_.master(),
           "a\x1b[D\x1b[12;40R\x1b]0;title\x07"
           "b\x1bOP\x1b[?1;2c\x1b[3~");
  const std::vector<std::string> expected = {"a", std::string("\0\x4b", 2), "b",
                                             std::string("\0\x3b", 2), std::string("\0\x53", 2)};
  EXPECT_EQ(ReceiveKeys(kit_, expected.size()), expected);
  EXPECT_EQ(kit_.ReadKey(), "");
  EXPECT_EQ(kit_.MillisecondsToSettleKey(), -1);
}

TEST_F(TtyLineTest, LoneEscapeIsAKeyOnlyOnceItsTimeOutHasPassed) {
  WriteAll(line_.master(), "\x1b");
  ASSERT_NO_FATAL_FAILURE(WaitUntilReceived(kit_));
  const auto before_read = SteadyClock::now();
  EXPECT_EQ(kit_.ReadKey(), "");
  const int to_settle = kit_.MillisecondsToSettleKey();
  EXPECT_GE(to_settle, 0);
  EXPECT_LE(to_settle, kKeySequenceTimeout.count());

  EXPECT_EQ(ReceiveKeys(kit_, 1), std::vector<std::string>{"\x1b"});
  EXPECT_GE(SteadyClock::now() - before_read, kKeySequenceTimeout);
  EXPECT_EQ(kit_.MillisecondsToSettleKey(), -1);

  // A held ESC goes with the rest of the input.
  WriteAll(line_.master(), "\x1b");
  ASSERT_NO_FATAL_FAILURE(WaitUntilReceived(kit_));
  EXPECT_EQ(kit_.ReadKey(), "");
  kit_.FlushInput();
  EXPECT_EQ(kit_.MillisecondsToSettleKey(), -1);
  WriteAll(line_.master(), "[Az");
  EXPECT_EQ(ReceiveKeys(kit_, 3), (std::vector<std::string>{"[", "A", "z"}));
}

TEST_F(TtyLineTest, ClosingTheCallersEndReadsAsLostCarrier) {
  EXPECT_EQ(kit_.CarrierLost(), 0);
  EXPECT_GE(kit_.InputDescriptor(), 0);
  line_.CloseMaster();
  EXPECT_TRUE(CarrierLostSoon(kit_));
  EXPECT_EQ(kit_.InputDescriptor(), -1) << "a poll loop would spin on the dead line";
  // A stall limit no slow machine comes near: a kit that waited on the
  // dead line would run it out.
  constexpr milliseconds kLongStallLimit = Scaled(milliseconds(30000));
  kit_.SetStallLimit(kLongStallLimit);
  const auto start = SteadyClock::now();
  kit_.SendText(std::string(100000, 'x'));
  EXPECT_LT(SteadyClock::now() - start, kLongStallLimit) << "waited on a dead line";
  EXPECT_EQ(kit_.DataWaiting(), 0);
}

/// Bytes no pseudo-terminal holds at once, each position told apart from
/// the others nearby so a lost or repeated stretch shows.
std::string MoreThanALineHolds(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < size; ++i) bytes += std::to_string(i) + ",";
  bytes.resize(size);
  return bytes;
}

// The caller's side stops reading for a while, then takes the bytes in
// small portions, the whole taking longer than the stall limit: the kit
// waits as long as bytes keep leaving, and loses none of them.
TEST_F(TtyLineTest, HeldBackOutputArrivesWholeWhileTheCallerSideKeepsTakingSome) {
  // The reader takes a portion every twentieth of the limit, so a busy
  // machine would have to hold it back for most of the limit to break it.
  constexpr milliseconds kStallLimit = Scaled(milliseconds(2000));
  constexpr milliseconds kReadEvery = kStallLimit / 20;
  constexpr milliseconds kHold = kStallLimit / 2;
  constexpr std::size_t kPortion = 4096;
  // Far more than the line holds, and taking longer than the limit to read.
  const std::string sent = MoreThanALineHolds(24 * kPortion);
  kit_.SetStallLimit(kStallLimit);

  std::atomic<bool> returned{false};
  std::thread door([&] {
    kit_.SendText(sent);
    kit_.FlushOutput();
    returned = true;
  });
  std::this_thread::sleep_for(kHold);
  EXPECT_FALSE(returned) << "the send did not wait for the caller's side";

  const auto reading_started = SteadyClock::now();
  std::string received;
  while (received.size() < sent.size()) {
    const std::string portion =
        ReadBytes(line_.master(), std::min(kPortion, sent.size() - received.size()));
    if (portion.empty()) break;
    received += portion;
    std::this_thread::sleep_for(kReadEvery);
  }
  door.join();
  EXPECT_GT(SteadyClock::now() - reading_started, kStallLimit)
      << "the reading took too little time to tell a stall from a slow line";
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent) << "the bytes arrived changed or out of order";
  EXPECT_EQ(kit_.CarrierLost(), 0) << "a slow caller is not a hang-up";
}

TEST_F(TtyLineTest, ACallerSideThatTakesNothingForTheStallLimitCountsAsHungUp) {
  constexpr milliseconds kStallLimit{300};
  kit_.SetStallLimit(kStallLimit);
  const auto start = SteadyClock::now();
  kit_.SendText(MoreThanALineHolds(1 << 20));
  kit_.FlushOutput();
  const auto took = SteadyClock::now() - start;
  EXPECT_GE(took, kStallLimit) << "gave up before the caller's side had the stall limit";
  EXPECT_LT(took, kStallLimit + kArrivalLimit);
  EXPECT_NE(kit_.CarrierLost(), 0);
  EXPECT_EQ(kit_.InputDescriptor(), -1) << "a poll loop would wait on the gone line";

  // Once gone, the line keeps nobody waiting: a kit that waited again
  // would sit out this longer limit.
  kit_.SetStallLimit(2 * kArrivalLimit);
  const auto after = SteadyClock::now();
  kit_.SendText(MoreThanALineHolds(1 << 16));
  kit_.FlushOutput();
  kit_.ClosePort();
  EXPECT_LT(SteadyClock::now() - after, kArrivalLimit);
}

/// A clock moved by hand, as the program's test build has one; its waits
/// look at it again every few milliseconds.
class HandClock : public Clock {
 public:
  TimeOfDay Now() override { return {}; }
  std::string DateText() override { return "01-02-2027"; }
  std::string TimeText() override { return "12:00:00"; }
  milliseconds Steady() override { return milliseconds(now_ms.load()); }
  void Sleep(milliseconds) override {}
  milliseconds LookAgainAfter() const override { return milliseconds(10); }

  std::atomic<std::int64_t> now_ms{0};
};

// The stall limit runs on the door's clock: a limit of an hour is over
// once that clock has passed it, however little real time went by, and
// not while it stands still.
TEST(StallClockTest, TheStallLimitRunsOnTheDoorsClock) {
  PtyLine line;
  HandClock clock;
  LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", line.path()}}), HangUpSignalled, &clock);
  ASSERT_EQ(OpenWithFlow(kit, 1, 0), 0);
  kit.SetStallLimit(std::chrono::hours(1));
  std::atomic<bool> moving{false};
  std::thread mover([&] {
    std::this_thread::sleep_for(milliseconds(200));
    // Said before the clock moves, so a send that ended before it did is
    // caught.
    moving = true;
    clock.now_ms += std::chrono::duration_cast<milliseconds>(std::chrono::hours(2)).count();
  });
  const auto start = SteadyClock::now();
  kit.SendText(MoreThanALineHolds(1 << 20));
  kit.FlushOutput();
  const bool clock_had_moved = moving;
  mover.join();
  EXPECT_TRUE(clock_had_moved) << "gave up while the door's clock stood still";
  EXPECT_LT(SteadyClock::now() - start, kArrivalLimit) << "waited on the real clock";
  EXPECT_NE(kit.CarrierLost(), 0);
}

TEST(TtyLineSettingsTest, RawModeKeepsTheHostsSpeedAndFramingAndCloseRestoresThem) {
  PtyLine line;
  termios host = {};
  ASSERT_EQ(tcgetattr(line.slave(), &host), 0);
  // A pty always reads back as 8 data bits without parity, so the framing
  // that can show here is the parity sense and the stop bits.
  host.c_cflag |= PARENB | PARODD | CSTOPB | HUPCL;
  host.c_iflag |= ICRNL | IXON;
  host.c_lflag |= ICANON | ECHO | ISIG;
  host.c_oflag |= OPOST | ONLCR;
  cfsetispeed(&host, B2400);
  cfsetospeed(&host, B2400);
  ASSERT_EQ(tcsetattr(line.slave(), TCSANOW, &host), 0);
  ASSERT_EQ(tcgetattr(line.slave(), &host), 0);

  LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", line.path()}}), HangUpSignalled);
  ASSERT_EQ(OpenWithFlow(kit, 1, 0), 0);
  termios open = {};
  ASSERT_EQ(tcgetattr(line.slave(), &open), 0);
  EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(open.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(open.c_oflag & OPOST, 0u);
  EXPECT_EQ(open.c_cflag & HUPCL, 0u);
  constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CSTOPB;
  ASSERT_EQ(host.c_cflag & (PARODD | CSTOPB), PARODD | CSTOPB);
  EXPECT_EQ(open.c_cflag & kFraming, host.c_cflag & kFraming);
  EXPECT_EQ(cfgetospeed(&open), static_cast<speed_t>(B2400));

  kit.ClosePort();
  termios after = {};
  ASSERT_EQ(tcgetattr(line.slave(), &after), 0);
  EXPECT_EQ(after.c_iflag, host.c_iflag);
  EXPECT_EQ(after.c_oflag, host.c_oflag);
  EXPECT_EQ(after.c_lflag, host.c_lflag);
  EXPECT_EQ(after.c_cflag, host.c_cflag & ~static_cast<tcflag_t>(HUPCL))
      << "closing must never drop DTR";
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&host));
  EXPECT_EQ(std::memcmp(after.c_cc, host.c_cc, sizeof host.c_cc), 0);

  // The host keeps the call: its end of the line still reaches the caller.
  EXPECT_EQ(kit.InputDescriptor(), -1);
  WriteAll(line.slave(), "still here");
  EXPECT_EQ(ReadBytes(line.master(), 10), "still here");
}

// The door always asks for both kinds of flow control; XON/XOFF is kept
// only where the sysop's setting asks for it, so that a caller's Ctrl-S
// never freezes the door's output on a board's pseudo-terminal.
TEST(TtyLineSettingsTest, SoftwareFlowControlOnlyWhereTheSettingAsksForIt) {
  struct Case {
    int flow;
    const char* suffix;
    tcflag_t input_flags;
    tcflag_t control_flags;
  };
  const Case cases[] = {{0, "", 0, 0},
                        {1, "", 0, 0},
                        {2, "", 0, CRTSCTS},
                        {3, "", 0, CRTSCTS},
                        {3, ",xonxoff", IXON | IXOFF, CRTSCTS},
                        {1, ",utf-8,xonxoff", IXON | IXOFF, 0},
                        {0, ",xonxoff", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("flow ") + std::to_string(c.flow) + c.suffix);
    PtyLine line;
    // The board's pseudo-terminal as a fresh one starts: XON/XOFF on.
    termios host = {};
    ASSERT_EQ(tcgetattr(line.slave(), &host), 0);
    host.c_iflag |= IXON;
    ASSERT_EQ(tcsetattr(line.slave(), TCSANOW, &host), 0);
    LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM2", line.path() + c.suffix}}), HangUpSignalled);
    ASSERT_EQ(OpenWithFlow(kit, 2, c.flow), 0);
    termios open = {};
    ASSERT_EQ(tcgetattr(line.slave(), &open), 0);
    EXPECT_EQ(open.c_iflag & (IXON | IXOFF), c.input_flags);
    EXPECT_EQ(open.c_cflag & CRTSCTS, c.control_flags);
    kit.ClosePort();
    termios after = {};
    ASSERT_EQ(tcgetattr(line.slave(), &after), 0);
    EXPECT_EQ(after.c_iflag & IXON, tcflag_t{IXON}) << "the board's own setting comes back";
  }
}

TEST(SerialPortResolutionTest, MapsPortsAndAddressesToTheirSettings) {
  struct Case {
    int port;
    std::map<std::string, std::string> env;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {0, {{"QUIPWALL_COM1", "/dev/pts/7"}}, std::nullopt},
      {1, {}, "/dev/ttyS0"},
      {4, {}, "/dev/ttyS3"},
      {2, {{"QUIPWALL_COM2", "/dev/pts/9"}}, "/dev/pts/9"},
      {3, {{"QUIPWALL_COM3", ""}}, "/dev/ttyS2"},
      {0x3F8, {{"QUIPWALL_COM1", "stdio"}}, "stdio"},
      {0x2F8, {}, "/dev/ttyS1"},
      {0x3E8, {{"QUIPWALL_COM3", "fd:5"}}, "fd:5"},
      {0x2E8, {}, "/dev/ttyS3"},
      {0x2A0, {{"QUIPWALL_PORT_2A0", "/dev/ttyUSB0"}}, "/dev/ttyUSB0"},
      {0x2A0, {{"QUIPWALL_PORT_02A0", "/dev/ttyUSB0"}}, std::nullopt},
      {0x2A0, {}, std::nullopt},
      {5, {{"QUIPWALL_PORT_5", "socket:3"}}, "socket:3"},
      {-16, {{"QUIPWALL_PORT_FFF0", "/dev/ttyS9"}}, "/dev/ttyS9"},
      {-1032, {{"QUIPWALL_PORT_FBF8", "/dev/ttyS8"}}, "/dev/ttyS8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LinuxSerialKit::DeviceFor(c.port, EnvWith(c.env)), c.expected) << "port " << c.port;
  }
}

TEST(SerialPortResolutionTest, ALineThatCannotBeOpenedReportsOnceAndHasNoCarrier) {
  struct Case {
    int port;
    std::map<std::string, std::string> env;
    std::string report;
  };
  const Case cases[] = {
      {1,
       {{"QUIPWALL_COM1", "/nonexistent/tty"}},
       "sfquipw2: cannot open the caller's line /nonexistent/tty (COM1): No such file or "
       "directory"},
      {0x2F8,
       {{"QUIPWALL_COM2", "fd:987"}},
       "sfquipw2: cannot open the caller's line fd:987 (COM2): Bad file descriptor"},
      {3,
       {{"QUIPWALL_COM3", "fd:x"}},
       "sfquipw2: cannot open the caller's line fd:x (COM3): Bad file descriptor"},
      {0x2A0,
       {},
       "sfquipw2: no device is set for the caller's line at port 2A0 (QUIPWALL_PORT_2A0)"},
  };
  for (const Case& c : cases) {
    LinuxSerialKit kit(EnvWith(c.env), HangUpSignalled);
    EXPECT_NE(OpenWithFlow(kit, c.port, 3), 0);
    kit.SetCarrierWatch(1);
    EXPECT_NE(kit.CarrierLost(), 0) << c.report;
    kit.SendText("dropped");
    EXPECT_EQ(kit.DataWaiting(), 0);
    EXPECT_EQ(kit.ReadByte(), 0);
    EXPECT_EQ(kit.InputDescriptor(), -1);
    EXPECT_EQ(kit.TakeDeferredReport(), c.report);
    EXPECT_EQ(kit.TakeDeferredReport(), "") << "reported twice";
    kit.ClosePort();
  }
}

TEST(SerialKitTest, PortZeroDoesNothingAndReportsACarrier) {
  LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", "/nonexistent/tty"}}), HangUpSignalled);
  EXPECT_EQ(OpenWithFlow(kit, 0, 3), 0);
  kit.SetCarrierWatch(1);
  kit.SendText("nowhere");
  EXPECT_EQ(kit.CarrierLost(), 0);
  EXPECT_EQ(kit.DataWaiting(), 0);
  EXPECT_EQ(kit.ReadByte(), 0);
  EXPECT_EQ(kit.InputDescriptor(), -1);
  kit.FlushInput();
  kit.ClosePort();
  EXPECT_EQ(kit.TakeDeferredReport(), "");
}

TEST(SerialKitTest, BannerNamesTheKitAndItsVersion) {
  LinuxSerialKit kit(EnvWith({}), HangUpSignalled);
  EXPECT_STREQ(kit.KitBanner(), "Quipwall serial kit for Linux 1.0");
}

class SocketLineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0); }
  void TearDown() override {
    for (const int fd : ends_) {
      if (fd >= 0) close(fd);
    }
  }
  int door_end() const { return ends_[0]; }
  int caller_end() const { return ends_[1]; }
  void HangUpCaller() {
    close(ends_[1]);
    ends_[1] = -1;
  }

  int ends_[2] = {-1, -1};
};

TEST_F(SocketLineTest, InheritedDescriptorCarriesBothWaysAndStaysOpenAfterClose) {
  for (const char* prefix : {"fd:", "socket:"}) {
    const int flags_found = fcntl(door_end(), F_GETFL);
    LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", prefix + std::to_string(door_end())}}),
                       HangUpSignalled);
    ASSERT_EQ(OpenWithFlow(kit, 1, 3), 0) << kit.TakeDeferredReport();
    kit.SetCarrierWatch(1);
    kit.SendText(AllByteValues());
    kit.FlushOutput();
    EXPECT_EQ(ReadBytes(caller_end(), 256), AllByteValues()) << prefix;
    // Telnet's bytes are any other bytes here.
    WriteAll(caller_end(), "\xFF\xFD\x01yes\r");
    EXPECT_EQ(ReceiveBytes(kit, 7), "\xFF\xFD\x01yes\r") << prefix;
    EXPECT_EQ(kit.CarrierLost(), 0);
    kit.ClosePort();
    EXPECT_NE(fcntl(door_end(), F_GETFD), -1) << "closed the host's descriptor";
    EXPECT_EQ(fcntl(door_end(), F_GETFL), flags_found) << "left the host's descriptor changed";
  }
}

// Gathering never holds more than its limit: a long screen goes out in
// the order it was sent while the door is still printing, and what is left
// once the door stops goes at its next look for keys.
TEST_F(SocketLineTest, GatheredBytesLeaveInOrderAtTheLimitAndAtTheNextLookForKeys) {
  LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", "socket:" + std::to_string(door_end())}}),
                     HangUpSignalled);
  ASSERT_EQ(OpenWithFlow(kit, 1, 0), 0) << kit.TakeDeferredReport();
  std::string sent;
  for (int line = 0; sent.size() < LinuxSerialKit::kGatherLimit; ++line) {
    const std::string text = "line " + std::to_string(line) + " " + AllByteValues() + "\r\n";
    sent += text;
    kit.SendText(text);
  }
  // The limit was reached by the last text: all of it is on the line.
  EXPECT_EQ(ReadBytes(caller_end(), sent.size()), sent);
  kit.SendText("Your Selection ");
  pollfd held = {caller_end(), POLLIN, 0};
  EXPECT_EQ(poll(&held, 1, 0), 0) << "a prompt alone was written before the door waited";
  EXPECT_EQ(kit.ReadKey(), "");
  EXPECT_EQ(ReadBytes(caller_end(), 15), "Your Selection ");
}

/// A connected pair of TCP sockets on the loopback interface: {door, caller}.
std::pair<int, int> LoopbackTcpPair() {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(listen(listener, 1), 0);
  EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int caller = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), size), 0);
  const int door = accept(listener, nullptr, nullptr);
  close(listener);
  return {door, caller};
}

int NoDelayOf(int fd) {
  int value = -1;
  socklen_t size = sizeof value;
  EXPECT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size), 0);
  return value;
}

// Nagle's algorithm would hold the last small write of a screen back until
// the caller's delayed acknowledgement: every kind of line on a TCP socket
// turns it off while the door has the line, and gives the socket back to
// the host as it found it.
TEST(TcpLineTest, EverySocketLineSendsWithoutDelayAndGivesTheSettingBack) {
  for (const char* prefix : {"socket:", "telnet:", "handed:"}) {
    SCOPED_TRACE(prefix);
    const auto [door, caller] = LoopbackTcpPair();
    ASSERT_GE(door, 0);
    ASSERT_EQ(NoDelayOf(door), 0);
    LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", prefix + std::to_string(door)}}),
                       HangUpSignalled);
    ASSERT_EQ(OpenWithFlow(kit, 1, 0), 0) << kit.TakeDeferredReport();
    EXPECT_EQ(NoDelayOf(door), 1);
    kit.SendText("hello");
    kit.ClosePort();
    EXPECT_EQ(NoDelayOf(door), 0);
    close(door);  // the caller's end then reads to its end
    const std::string got = ReadBytes(caller, 4096);
    EXPECT_TRUE(got.ends_with("hello")) << "the gathered bytes were lost at the close";
    close(caller);
  }
}

TEST_F(SocketLineTest, TelnetLineAsksForCharacterModeAndGivesOnlyTheCallersKeys) {
  LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", "telnet:" + std::to_string(door_end())}}),
                     HangUpSignalled);
  ASSERT_EQ(OpenWithFlow(kit, 1, 0), 0) << kit.TakeDeferredReport();
  kit.SetCarrierWatch(1);
  EXPECT_EQ(ReadBytes(caller_end(), 6), "\xFF\xFB\x01\xFF\xFB\x03")
      << "the requests go out at open, before the door sends or reads anything";

  // The answers to those requests, a request the door refuses, the
  // terminal's size, then keys with an Enter of each kind and a 255.
  using namespace std::string_literals;
  WriteAll(caller_end(),
           "\xFF\xFD\x01\xFF\xFD\x03"
           "\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0"s
           "E\r\0"s
           "ab\xFF\xFF\r\n");
  EXPECT_EQ(ReceiveBytes(kit, 6), "E\rab\xFF\r");
  EXPECT_EQ(kit.DataWaiting(), 0) << "a telnet byte came through as a key";
  // The kit answers within the read that brought the request, so every
  // answer is on the line by now: the refusal, and nothing for the
  // answers to the door's own requests.
  EXPECT_EQ(ReadBytes(caller_end(), 3), "\xFF\xFE\x1F") << "the window size is refused";
  pollfd more = {caller_end(), POLLIN, 0};
  EXPECT_EQ(poll(&more, 1, 0), 0) << "answered an answer";

  kit.SendText(
      "\xFF"
      "bye");
  kit.FlushOutput();
  EXPECT_EQ(ReadBytes(caller_end(), 5),
            "\xFF\xFF"
            "bye");
  kit.ClosePort();
  EXPECT_NE(fcntl(door_end(), F_GETFD), -1) << "closed the host's descriptor";
}

TEST_F(SocketLineTest, LineHandedOverInTheDropFileIsOpenedWhateverThePortNames) {
  for (const char* prefix : {"socket:", "fd:"}) {
    const int flags_found = fcntl(door_end(), F_GETFL);
    LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", "/nonexistent/tty"}}), HangUpSignalled);
    kit.UseLine(prefix + std::to_string(door_end()));
    ASSERT_EQ(OpenWithFlow(kit, 1, 3), 0) << kit.TakeDeferredReport();
    kit.SetCarrierWatch(1);
    kit.SendText("hello");
    kit.FlushOutput();
    EXPECT_EQ(ReadBytes(caller_end(), 5), "hello") << prefix;
    WriteAll(caller_end(), "Q");
    EXPECT_EQ(ReceiveBytes(kit, 1), "Q") << prefix;
    kit.ClosePort();
    EXPECT_NE(fcntl(door_end(), F_GETFD), -1) << "closed the board's descriptor";
    EXPECT_EQ(fcntl(door_end(), F_GETFL), flags_found);
  }
}

// A drop file's handle is what the descriptor is: boards write a number
// that is no descriptor (-1), one that means nothing on Linux, or the
// node's terminal where the layout says socket.
TEST_F(SocketLineTest, HandedOverDescriptorIsTakenForWhatItIs) {
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(pipe(pipe_ends), 0);
  PtyLine terminal;
  const int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  const int closed = dup(file);
  ASSERT_GE(closed, 0);
  close(closed);
  const auto handed = [](int fd) { return "handed:" + std::to_string(fd); };
  struct Case {
    const char* what;
    std::string setting;
    std::string line;
  };
  const Case cases[] = {
      {"a socket", handed(door_end()), "socket:" + std::to_string(door_end())},
      {"a terminal", handed(terminal.slave()), "fd:" + std::to_string(terminal.slave())},
      {"a pipe", handed(pipe_ends[0]), "fd:" + std::to_string(pipe_ends[0])},
      {"a file", handed(file), "stdio"},
      {"nothing open", handed(closed), "stdio"},
      {"-1", "handed:-1", "stdio"},
      {"not a number", "handed:x", "stdio"},
      {"any other setting", "telnet:5", "telnet:5"},
      {"a device", "/dev/ttyS0", "/dev/ttyS0"},
  };
  for (const Case& c : cases) EXPECT_EQ(LinuxSerialKit::ResolvedLine(c.setting), c.line) << c.what;
  close(file);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

// A handed-over socket carries raw bytes unless the port's setting says
// ",telnet"; ",raw" takes the protocol off a telnet:N line. The line's
// name says which it is.
TEST_F(SocketLineTest, TelnetIsSpokenOnlyWhereTheLineOrItsSuffixSaysSo) {
  const std::string fd = std::to_string(door_end());
  struct Case {
    const char* what;
    std::string handed_over;  // empty: none
    std::string com1;
    bool telnet;
    std::string name;
  };
  const Case cases[] = {
      {"a handed-over socket", "handed:" + fd, "/nonexistent/tty", false,
       "socket:" + fd + ", cp437"},
      {"a handed-over socket, ,telnet", "handed:" + fd, ",telnet", true,
       "telnet:" + fd + ", cp437"},
      {"socket:N,telnet,utf-8", "", "socket:" + fd + ",telnet,utf-8", true,
       "telnet:" + fd + ", utf-8"},
      {"telnet:N,raw", "", "telnet:" + fd + ",raw", false, "telnet:" + fd + ", cp437"},
      {"telnet:N", "", "telnet:" + fd, true, "telnet:" + fd + ", cp437"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", c.com1}}), HangUpSignalled);
    if (!c.handed_over.empty()) kit.UseLine(c.handed_over);
    ASSERT_EQ(OpenWithFlow(kit, 1, 3), 0) << kit.TakeDeferredReport();
    EXPECT_EQ(kit.LineName(), c.name);
    kit.SendText("ok");
    kit.FlushOutput();
    EXPECT_EQ(ReadBytes(caller_end(), c.telnet ? 8 : 2),
              c.telnet ? std::string("\xFF\xFB\x01\xFF\xFB\x03ok") : std::string("ok"));
    kit.ClosePort();
    EXPECT_EQ(kit.LineName(), "") << "no line once closed";
  }
}

TEST(SerialKitTest, LineHandedOverButNotOpenReportsWhereItCameFromAndPortZeroStaysNone) {
  LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", "stdio"}}), HangUpSignalled);
  kit.UseLine("telnet:987");
  EXPECT_EQ(OpenWithFlow(kit, 0, 3), 0) << "port 0 still means no line";
  EXPECT_EQ(kit.CarrierLost(), 0);
  EXPECT_NE(OpenWithFlow(kit, 2, 3), 0);
  EXPECT_NE(kit.CarrierLost(), 0);
  EXPECT_EQ(kit.TakeDeferredReport(),
            "sfquipw2: cannot open the caller's line telnet:987 (handed over in the drop file): "
            "Bad file descriptor");
  kit.ClosePort();
}

TEST_F(SocketLineTest, PeerClosingReadsAsLostCarrierAfterItsLastBytes) {
  LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", "socket:" + std::to_string(door_end())}}),
                     HangUpSignalled);
  ASSERT_EQ(OpenWithFlow(kit, 1, 3), 0);
  kit.SetCarrierWatch(1);
  WriteAll(caller_end(), "bye");
  HangUpCaller();
  EXPECT_NE(kit.CarrierLost(), 0);
  EXPECT_EQ(kit.InputDescriptor(), -1);
  EXPECT_EQ(ReceiveBytes(kit, 3), "bye") << "bytes sent before the hang-up were lost";
  kit.SendText("nobody hears this");
  kit.ClosePort();
  EXPECT_NE(fcntl(door_end(), F_GETFD), -1);
}

TEST_F(SocketLineTest, AFloodIsTakenInBoundedPortionsWithoutLosingOrReorderingBytes) {
  LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", "fd:" + std::to_string(door_end())}}),
                     HangUpSignalled);
  ASSERT_EQ(OpenWithFlow(kit, 1, 0), 0);
  fcntl(caller_end(), F_SETFL, fcntl(caller_end(), F_GETFL) | O_NONBLOCK);
  std::string flood;
  for (std::size_t i = 0; flood.size() < 150'000; ++i) flood += std::to_string(i) + ",";
  std::size_t written = 0;
  while (written < flood.size()) {
    const ssize_t count = write(caller_end(), flood.data() + written, flood.size() - written);
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  ASSERT_GT(written, 100'000u) << "the socket took too little to flood the kit";

  for (int i = 0; i < 50; ++i) ASSERT_NE(kit.DataWaiting(), 0);
  pollfd left = {door_end(), POLLIN, 0};
  EXPECT_EQ(poll(&left, 1, 0), 1) << "the kit swallowed the whole flood at once";

  std::string received;
  while (received.size() < written && kit.DataWaiting() != 0) {
    received.push_back(static_cast<char>(kit.ReadByte()));
  }
  EXPECT_EQ(received, flood.substr(0, written));
}

TEST_F(SocketLineTest, StdioLineIsTheDoorsStandardInputAndOutput) {
  // Standard input and output are swapped for the socket in a child, where
  // the test framework's own output is not in the way.
  const pid_t child = fork();
  if (child == 0) {
    dup2(door_end(), STDIN_FILENO);
    dup2(door_end(), STDOUT_FILENO);
    close(ends_[0]);
    close(ends_[1]);
    LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", "stdio"}}), HangUpSignalled);
    if (OpenWithFlow(kit, 1, 3) != 0) _exit(2);
    kit.SetCarrierWatch(1);
    kit.SendText("ping");
    if (ReceiveBytes(kit, 1) != "k") _exit(3);
    const auto deadline = SteadyClock::now() + kArrivalLimit;
    while (kit.CarrierLost() == 0 && SteadyClock::now() < deadline) poll(nullptr, 0, 10);
    if (kit.CarrierLost() == 0) _exit(4);
    kit.ClosePort();
    _exit(fcntl(STDIN_FILENO, F_GETFD) == -1 || fcntl(STDOUT_FILENO, F_GETFD) == -1 ? 5 : 0);
  }
  close(ends_[0]);
  ends_[0] = -1;
  EXPECT_EQ(ReadBytes(caller_end(), 4), "ping");
  WriteAll(caller_end(), "k");
  HangUpCaller();
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The door is held back by a caller's side that reads nothing, with a stall
// limit far off; a hang-up signal, or the caller hanging up, must end the
// wait at once. Signals are process-wide, so the door is a child.
TEST(SerialKitTest, AHeldBackWriteEndsAtOnceOnAHangUpOrAHangUpSignal) {
  enum class Ending { kSighup, kSigterm, kCallerHangsUp };
  for (const Ending ending : {Ending::kSighup, Ending::kSigterm, Ending::kCallerHangsUp}) {
    SCOPED_TRACE(static_cast<int>(ending));
    PtyLine line;
    int sending[2] = {-1, -1};
    ASSERT_EQ(pipe(sending), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(sending[0]);
      line.CloseMaster();  // the caller's end is the parent's alone
      InstallSignalHandlers();
      LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", line.path()}}), HangUpSignalled);
      if (OpenWithFlow(kit, 1, 3) != 0) _exit(2);
      kit.SetCarrierWatch(1);
      kit.SetStallLimit(std::chrono::minutes(10));
      if (write(sending[1], "s", 1) != 1) _exit(3);
      kit.SendText(MoreThanALineHolds(1 << 20));
      kit.FlushOutput();
      if (kit.CarrierLost() == 0) _exit(4);
      kit.ClosePort();
      _exit(0);
    }
    close(sending[1]);
    char started = 0;
    ASSERT_EQ(read(sending[0], &started, 1), 1);
    close(sending[0]);
    // The send is under way once its first bytes are on the line; whether
    // the child is already asleep in its wait or just about to be, the
    // ending must reach it.
    EXPECT_EQ(ReadBytes(line.master(), 64).size(), 64u);
    switch (ending) {
      case Ending::kSighup:
        kill(child, SIGHUP);
        break;
      case Ending::kSigterm:
        kill(child, SIGTERM);
        break;
      case Ending::kCallerHangsUp:
        line.CloseMaster();
        break;
    }
    int status = 0;
    const auto deadline = SteadyClock::now() + kArrivalLimit;
    while (waitpid(child, &status, WNOHANG) == 0 && SteadyClock::now() < deadline) {
      poll(nullptr, 0, 10);
    }
    if (waitpid(child, &status, WNOHANG) == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the held-back write outlasted the hang-up";
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(SerialKitTest, HangUpSignalWithTheLineOpenReadsAsLostCarrier) {
  PtyLine line;
  const pid_t child = fork();
  if (child == 0) {
    InstallSignalHandlers();
    LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", line.path()}}), HangUpSignalled);
    if (OpenWithFlow(kit, 1, 3) != 0) _exit(2);
    if (kit.CarrierLost() != 0) _exit(3);
    raise(SIGHUP);
    if (kit.CarrierLost() == 0 || kit.InputDescriptor() != -1) _exit(4);
    kit.ClosePort();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The caller's character set.

TEST(SerialPortResolutionTest, TheCharacterSetIsTheLinesSuffixElseTheNodesSetting) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string line;
    LineCharset charset;
  };
  const Case cases[] = {
      {{}, "/dev/ttyS0", LineCharset::kCp437},
      {{{"QUIPWALL_COM1", "/dev/pts/7"}}, "/dev/pts/7", LineCharset::kCp437},
      {{{"QUIPWALL_COM1", "/dev/pts/7,utf-8"}}, "/dev/pts/7", LineCharset::kUtf8},
      {{{"QUIPWALL_COM1", "stdio,UTF8"}}, "stdio", LineCharset::kUtf8},
      {{{"QUIPWALL_COM1", "socket:3,auto"}}, "socket:3", LineCharset::kAuto},
      {{{"QUIPWALL_COM1", "fd:4"}, {"QUIPWALL_CHARSET", "utf-8"}}, "fd:4", LineCharset::kUtf8},
      {{{"QUIPWALL_COM1", "fd:4,cp437"}, {"QUIPWALL_CHARSET", "utf-8"}},
       "fd:4",
       LineCharset::kCp437},
      {{{"QUIPWALL_COM1", "/dev/serial/a,b"}}, "/dev/serial/a,b", LineCharset::kCp437},
      {{{"QUIPWALL_CHARSET", "Auto"}}, "/dev/ttyS0", LineCharset::kAuto},
      {{{"QUIPWALL_CHARSET", "latin-1"}}, "/dev/ttyS0", LineCharset::kCp437},
  };
  for (const Case& c : cases) {
    const LinuxSerialKit::Getenv env = EnvWith(c.env);
    const std::string setting = c.env.count("QUIPWALL_COM1") != 0 ? c.env.at("QUIPWALL_COM1") : "";
    EXPECT_EQ(LinuxSerialKit::DeviceFor(1, env), c.line) << setting;
    EXPECT_EQ(LinuxSerialKit::CharsetFor(1, env), c.charset) << setting;
  }
}

class Utf8LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OpenWithFlow(kit_, 1, 0), 0) << kit_.TakeDeferredReport();
    kit_.SetCarrierWatch(1);
  }

  PtyLine line_;
  LinuxSerialKit kit_{EnvWith({{"QUIPWALL_COM1", line_.path() + ",utf-8"}}), HangUpSignalled};
};

TEST_F(Utf8LineTest, SentBytesArriveAsTheirGlyphsInUtf8AndControlsAsThemselves) {
  kit_.SendText("\x1b[1;33m\xC9\xCD\xBB Caf\x82\r\n\a\b \b\xFF");
  kit_.FlushOutput();
  const std::string expected =
      "\x1b[1;33m\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 Caf\xC3\xA9\r\n\a\b \b\xC2\xA0";
  EXPECT_EQ(ReadBytes(line_.master(), expected.size()), expected);
}

TEST_F(Utf8LineTest, TypedUtf8ArrivesAsCodePageBytesEvenSplitBetweenReads) {
  WriteAll(line_.master(), "Zo\xC3\xAB caf\xC3");
  ASSERT_EQ(ReceiveBytes(kit_, 7), "Zo\x89 caf");
  EXPECT_EQ(kit_.DataWaiting(), 0) << "half a character reached the door";
  // The euro sign has no byte of its own and is dropped.
  WriteAll(line_.master(), "\xA9 \xC3\xBC\xC2\xA3\xE2\x82\xAC!\r");
  EXPECT_EQ(ReceiveBytes(kit_, 6), "\x82 \x81\x9C!\r");
  EXPECT_EQ(kit_.DataWaiting(), 0);
}

/// The probe an "auto" line sends at its opening, spelt out here.
constexpr std::string_view kProbe = "\x1b[6n\xC3\xA9\x1b[6n";

/// A caller's terminal on the far end of `line`: once it has read the
/// probe it writes `pieces` one after another, with a pause between, so
/// the kit is likely to read them apart.
std::thread AnswerProbe(const PtyLine& line, std::vector<std::string> pieces,
                        std::string* probe_seen) {
  return std::thread([&line, pieces = std::move(pieces), probe_seen] {
    *probe_seen = ReadBytes(line.master(), kProbe.size());
    for (const std::string& piece : pieces) {
      WriteAll(line.master(), piece);
      std::this_thread::sleep_for(milliseconds(20));
    }
  });
}

TEST(AutoCharsetLineTest, TheTerminalsAnswersChooseTheCharacterSetAndNeverReachTheDoor) {
  struct Case {
    const char* terminal;
    std::vector<std::string> pieces;
    LineCharset charset;
    std::string keys;
    std::string eraser;
  };
  const Case cases[] = {
      {"a UTF-8 terminal: one column",
       {"k", "\x1b[3;7R", "e\x1b[3", ";8R", "y"},
       LineCharset::kUtf8,
       "key",
       "\x1b[3;7H \x1b[3;7H"},
      {"a terminal that shows each byte: two columns",
       {"\x1b[12;79R\x1b[12;81R"},
       LineCharset::kCp437,
       "",
       "\x1b[12;79H  \x1b[12;79H"},
      {"a terminal at the end of its row, which the character wrapped",
       {"\x1b[5;80R", "\x1b[6;2Rq"},
       LineCharset::kCp437,
       "q",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    PtyLine line;
    LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", line.path() + ",auto"}}), HangUpSignalled);
    kit.SetProbeTimeout(kArrivalLimit);
    std::string probe_seen;
    std::thread terminal = AnswerProbe(line, c.pieces, &probe_seen);
    const int opened = OpenWithFlow(kit, 1, 0);
    terminal.join();
    ASSERT_EQ(opened, 0) << kit.TakeDeferredReport();
    EXPECT_EQ(probe_seen, kProbe);
    EXPECT_EQ(kit.Charset(), c.charset);
    EXPECT_EQ(ReceiveBytes(kit, c.keys.size()), c.keys);
    EXPECT_EQ(kit.DataWaiting(), 0) << "an answer reached the door";
    kit.SendText("\x82");
    kit.FlushOutput();
    const std::string e_acute = c.charset == LineCharset::kUtf8 ? "\xC3\xA9" : "\x82";
    EXPECT_EQ(ReadBytes(line.master(), c.eraser.size() + e_acute.size()), c.eraser + e_acute);
  }
}

TEST(AutoCharsetLineTest, ATerminalThatNeverAnswersGetsCodePageBytesAfterTheTimeOut) {
  // The kit's own wait, short so the test is quick; the upper bound leaves
  // a busy machine the whole arrival limit past it.
  constexpr milliseconds kProbeTimeout{300};
  PtyLine line;
  LinuxSerialKit kit(EnvWith({{"QUIPWALL_COM1", line.path()}, {"QUIPWALL_CHARSET", "auto"}}),
                     HangUpSignalled);
  kit.SetProbeTimeout(kProbeTimeout);
  std::string probe_seen;
  std::thread terminal = AnswerProbe(line, {"hi"}, &probe_seen);
  const auto start = SteadyClock::now();
  const int opened = OpenWithFlow(kit, 1, 0);
  const auto took = SteadyClock::now() - start;
  terminal.join();
  ASSERT_EQ(opened, 0) << kit.TakeDeferredReport();
  EXPECT_EQ(probe_seen, kProbe);
  EXPECT_GE(took, kProbeTimeout) << "gave up before the time-out";
  EXPECT_LT(took, kProbeTimeout + kArrivalLimit);
  EXPECT_EQ(kit.Charset(), LineCharset::kCp437);
  EXPECT_EQ(ReceiveBytes(kit, 2), "hi") << "keys typed during the probe were lost";

  // Answers that come too late are still no keys.
  WriteAll(line.master(), "\x1b[3;7R\x1b[3;9Rok");
  EXPECT_EQ(ReceiveBytes(kit, 2), "ok");
  EXPECT_EQ(kit.DataWaiting(), 0);
  kit.SendText("\x82");
  kit.FlushOutput();
  EXPECT_EQ(ReadBytes(line.master(), 1), "\x82") << "nothing to erase without an answer";
}

}  // namespace
}  // namespace quipwall
