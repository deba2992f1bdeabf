#include "line/paced_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/time_bounds.h"

namespace quipwall {
namespace {

using std::chrono::milliseconds;

/// A socket pair whose door's end is an open line with a small send
/// buffer, so a few kilobytes fill it.
class SocketLine {
 public:
  SocketLine() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    const int small = 4096;
    setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    line_ = std::move(OpenLine::Adopt(fds_[0], fds_[0])).value();
  }
  ~SocketLine() {
    line_.reset();
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  OpenLine& line() { return *line_; }
  int caller() const { return fds_[1]; }
  void HangUp() {
    close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
  std::unique_ptr<OpenLine> line_;
};

struct Fixture {
  explicit Fixture(SocketLine& socket) : line(socket.line()) {}
  PacedWriter Writer() {
    PacedWriter::Watch watch;
    watch.hang_up_signalled = [this] { return signalled; };
    watch.carrier_lost = [this] { return carrier_lost; };
    watch.stall_limit = [this] { return stall_limit; };
    watch.now = [this] { return now(); };
    return PacedWriter(line, health, std::move(watch));
  }

  OpenLine& line;
  LineHealth health{LineHealthSources{[] { return ModemCarrier::kNotRead; }, [] { return false; },
                                      [] { return false; }}};
  bool signalled = false;
  bool carrier_lost = false;
  milliseconds stall_limit = std::chrono::minutes(3);
  std::function<milliseconds()> now = [] {
    return std::chrono::duration_cast<milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  };
};

std::string Bytes(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(i % 251));
  return bytes;
}

TEST(PacedWriterTest, ASlowCallerSideGetsEveryByteInOrder) {
  SocketLine socket;
  Fixture fixture(socket);
  PacedWriter writer = fixture.Writer();
  const std::string sent = Bytes(std::size_t{256} * 1024);
  std::string arrived;
  std::thread caller([&] {
    char chunk[1024];
    while (arrived.size() < sent.size()) {
      pollfd watched = {socket.caller(), POLLIN, 0};
      if (poll(&watched, 1, static_cast<int>(testing::kArrivalLimit.count())) <= 0) return;
      const ssize_t got = read(socket.caller(), chunk, sizeof chunk);
      if (got <= 0) return;
      arrived.append(chunk, static_cast<std::size_t>(got));
    }
  });
  writer.Write(sent);
  caller.join();
  EXPECT_FALSE(fixture.health.hung_up());
  EXPECT_EQ(arrived, sent);
}

// Whatever ends it, a write on a full line returns without waiting on it:
// the stall limit run out, a hang-up, a hang-up signal, or a lost carrier
// while it is watched (which alone leaves the line usable).
TEST(PacedWriterTest, AFullLineIsGivenUpWithoutAWaitOnceItsEndHasCome) {
  struct Case {
    const char* what;
    bool hang_up;
    bool signalled;
    bool carrier_lost;
    bool stalled;
    bool hung_up_after;
  };
  const Case cases[] = {
      {"stall limit run out", false, false, false, true, true},
      {"caller hung up", true, false, false, false, true},
      {"hang-up signal", false, true, false, false, true},
      {"carrier lost while watched", false, false, true, false, false},
  };
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction former = {};
  sigaction(SIGPIPE, &ignore, &former);
  for (const Case& c : cases) {
    SocketLine socket;
    Fixture fixture(socket);
    fixture.signalled = c.signalled;
    fixture.carrier_lost = c.carrier_lost;
    if (c.stalled) {
      // Each look at the clock finds ten minutes gone: the stall limit has
      // run out at the first wait, which so never begins.
      auto at = std::make_shared<milliseconds>(0);
      fixture.now = [at] { return *at += std::chrono::minutes(10); };
    }
    if (c.hang_up) socket.HangUp();
    PacedWriter writer = fixture.Writer();
    const auto start = std::chrono::steady_clock::now();
    writer.Write(Bytes(std::size_t{1024} * 1024));
    EXPECT_LT(std::chrono::steady_clock::now() - start, testing::kArrivalLimit) << c.what;
    EXPECT_EQ(fixture.health.hung_up(), c.hung_up_after) << c.what;
  }
  sigaction(SIGPIPE, &former, nullptr);
}

}  // namespace
}  // namespace quipwall
