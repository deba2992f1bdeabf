/*
 * Checks what a line does to a descriptor while it holds it and what it leaves behind when
 * destroyed, using a pseudo-terminal and a socket pair. Each test records the state first, lets
 * OpenLine change it, destroys the line and compares. A device opened by path is closed and keeps
 * HUPCL off, whereas adopted descriptors stay open with everything restored. Failures to open come
 * back as values holding a code, an operation, a path and the system's message.
 */
#include "line/open_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "line/pty_line.h"

namespace quipwall {
namespace {

termios SettingsOf(int fd) {
  termios settings = {};
  EXPECT_EQ(tcgetattr(fd, &settings), 0);
  return settings;
}

// Compares the flag words and control characters one by one, since a comparison of the whole
// struct would also take in any padding.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A device the line opened is closed with it, its settings back as found
// but for HUPCL, which stays off so no close drops DTR.
TEST(OpenLineTest, AnOpenedDeviceIsPutBackWithoutHangUpOnCloseAndClosed) {
  PtyLine pty;
  termios host = SettingsOf(pty.slave());
  host.c_cflag |= HUPCL;
  host.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &host), 0);
  // Read back because tcsetattr reports success even if it could make only some of the changes;
  // the comparison needs what the terminal really holds.
  host = SettingsOf(pty.slave());

  Result<std::unique_ptr<OpenLine>> opened = OpenLine::OpenDevice(pty.path());
  ASSERT_TRUE(opened.ok()) << DescribeFailure(opened.failure());
  std::unique_ptr<OpenLine> line = std::move(opened).value();
  // Kept as a bare number, since the line is gone by the time the test asks whether this
  // descriptor is closed.
  const int fd = line->read_fd();
  EXPECT_EQ(line->write_fd(), fd);
  EXPECT_TRUE(line->is_tty());
  EXPECT_FALSE(line->carrier_from_modem()) << "a pty has no modem lines";
  line->Configure(8, 0, 0, 0);
  EXPECT_EQ(SettingsOf(pty.slave()).c_lflag & (ICANON | ECHO), 0u);

  line.reset();
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the line's own descriptor is closed";
  termios expected = host;
  expected.c_cflag &= ~tcflag_t{HUPCL};
  EXPECT_TRUE(SameSettings(SettingsOf(pty.slave()), expected));
}

// Descriptors the host handed over stay open and get back exactly what
// they had: their status flags and, on a tty, every setting.
TEST(OpenLineTest, HandedOverDescriptorsStayOpenWithTheirFlagsAndSettingsAsFound) {
  PtyLine pty;
  termios host = SettingsOf(pty.slave());
  host.c_cflag |= HUPCL;
  ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &host), 0);
  host = SettingsOf(pty.slave());
  const int flags = fcntl(pty.slave(), F_GETFL);
  // Blocking mode must be the starting point, or finding O_NONBLOCK set after Adopt would prove
  // nothing.
  ASSERT_EQ(flags & O_NONBLOCK, 0);

  Result<std::unique_ptr<OpenLine>> opened = OpenLine::Adopt(pty.slave(), pty.slave());
  ASSERT_TRUE(opened.ok()) << DescribeFailure(opened.failure());
  std::unique_ptr<OpenLine> line = std::move(opened).value();
  EXPECT_NE(fcntl(pty.slave(), F_GETFL) & O_NONBLOCK, 0) << "the visit never blocks on it";
  line->Configure(8, 0, 0, 0);
  line.reset();

  EXPECT_EQ(fcntl(pty.slave(), F_GETFL), flags);
  EXPECT_TRUE(SameSettings(SettingsOf(pty.slave()), host));

  int sockets[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const int socket_flags = fcntl(sockets[0], F_GETFL);
  {
    // The inner scope destroys the line before the flags are compared, while the test still owns
    // both sockets and closes them itself.
    Result<std::unique_ptr<OpenLine>> socket = OpenLine::Adopt(sockets[0], sockets[0]);
    ASSERT_TRUE(socket.ok());
    EXPECT_FALSE((*socket)->is_tty());
    EXPECT_EQ((*socket)->OutputQueued(), std::nullopt);
  }
  EXPECT_EQ(fcntl(sockets[0], F_GETFL), socket_flags);
  close(sockets[0]);
  close(sockets[1]);
}

TEST(OpenLineTest, ALineThatCannotBeOpenedGivesTheFailureInTheSystemsWords) {
  struct Case {
    const char* what;
    Result<std::unique_ptr<OpenLine>> opened;
    RunTimeFailure expected;
  };
  Case cases[] = {
      {"missing device",
       OpenLine::OpenDevice("/nonexistent/tty"),
       {53, "open", "/nonexistent/tty", "No such file or directory"}},
      {"no descriptor", OpenLine::Adopt(-1, -1), {52, "open", "", "Bad file descriptor"}},
      {"closed descriptor", OpenLine::Adopt(987, 987), {52, "open", "", "Bad file descriptor"}},
  };
  // Taken by reference because a Result holding a unique_ptr cannot be copied.
  for (const Case& c : cases) {
    EXPECT_FALSE(c.opened.ok()) << c.what;
    EXPECT_EQ(c.opened.failure(), c.expected)
        << c.what << ": " << DescribeFailure(c.opened.failure());
  }
}

}  // namespace
}  // namespace quipwall
