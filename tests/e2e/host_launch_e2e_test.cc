// The door launched the way a Linux board launches a native door: the
// board writes SFDOORS.DAT in the node's folder (LF line ends, 32 lines),
// starts the door in the door's own folder with the drop file's path as
// its command line, and hands it the caller either as its standard input
// and output on a pseudo-terminal or as an inherited socket descriptor.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"
#include "fakes/scoped_temp_dir.h"

namespace quipwall::e2e {
namespace {

using quipwall::testing::ScopedTempDir;
using std::chrono::milliseconds;

constexpr std::string_view kClearScreen = "\x1b[2J";
// What a curses program sends first on an xterm: the caller must never get
// the local screen's drawing.
constexpr std::string_view kAlternateScreen = "\x1b[?1049h";

/// SFDOORS.DAT as a Linux board writes it: 32 lines ended by LF. The door
/// reads lines 2, 5, 6, 7, 10 and 11; the others carry values it ignores.
std::string BoardDropFile(std::string_view ansi, int security, int minutes = 45) {
  const std::vector<std::string> lines = {
      "7",                       // 1 user number
      "JANE CALLER",             // 2 name
      "SECRET",                  // 3 password
      "Jane",                    // 4 first name
      "38400",                   // 5 DTE rate; "0" would be a local caller
      "1",                       // 6 port; 0 would be a local caller
      std::to_string(minutes),   // 7 minutes left
      "52345",                   // 8 seconds since midnight
      "/sbbs/node1/temp/",       // 9 temporary folder
      std::string(ansi),         // 10 ANSI
      std::to_string(security),  // 11 security level
      "3",                       // 12 times on
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // Lines 13 to 32: counts, dates and limits the door never reads.
  for (int line = 13; line <= 32; ++line)
    text += (line % 2 == 0 ? "FALSE" : "999") + std::string("\n");
  return text;
}

/// A board's folders as a Linux board lays them out, in lower case: the
/// door's files in xtrn/quipwall, each node's drop file in its node folder.
class HostBoard {
 public:
  explicit HostBoard(const SetupFields& setup = {}) {
    WriteFileBytes(DoorDir() / "SFQUIPWL.CFG", SetupRecordBytes(setup));
    WriteFileBytes(DoorDir() / "SFQUIPWL.DAT", PostRecordBytes(1, 0, "Bob Poster"));
    WriteFileBytes(DoorDir() / "SFQUIPWL.TXT", "Meet me at the ~cmarket~f.\r\n");
  }

  std::filesystem::path DoorDir() const { return dir_.path() / "sbbs" / "xtrn" / "quipwall"; }
  std::filesystem::path NodeDir(int node) const {
    return dir_.path() / "sbbs" / ("node" + std::to_string(node));
  }
  /// Writes the node's drop file and returns its path as the board passes it.
  std::string WriteDropFile(int node, std::string_view ansi, int security) const {
    const std::filesystem::path path = NodeDir(node) / "SFDOORS.DAT";
    WriteFileBytes(path, BoardDropFile(ansi, security));
    return path.string();
  }

  int TimesRead() const {
    const std::string bytes = ReadFileBytes(DoorDir() / "SFQUIPWL.DAT");
    if (bytes.size() < 10) return -99999;
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[8]) |
                                     (static_cast<std::uint8_t>(bytes[9]) << 8));
  }

 private:
  ScopedTempDir dir_;
};

/// Options for a door whose caller is its standard input and output on a
/// pseudo-terminal: the test's console channel is the caller.
DoorOptions StdioLaunch(const HostBoard& board, std::vector<std::string> args,
                        std::vector<std::pair<std::string, std::string>> env = {}) {
  DoorOptions options;
  options.working_dir = board.DoorDir();
  options.args = std::move(args);
  options.env = {{"QUIPWALL_COM1", "stdio"}};
  for (auto& entry : env) options.env.push_back(std::move(entry));
  options.console = ConsoleKind::kTerminal;
  return options;
}

/// The terminal settings a fresh pseudo-terminal starts with.
termios FreshTerminalSettings() {
  termios settings{};
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return settings;
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave >= 0) {
    tcgetattr(slave, &settings);
    close(slave);
  }
  close(master);
  return settings;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Close() { Reset(-1); }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

/// The text a terminal shows for `drawn`, with its escape sequences taken
/// out (a curses screen draws each cell with its own colour sequence).
std::string ShownText(std::string_view drawn) {
  std::string text;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const char byte = drawn[i];
    if (byte != '\x1b') {
      if (static_cast<unsigned char>(byte) >= 0x20) text += byte;
      continue;
    }
    if (i + 1 >= drawn.size()) break;
    const char kind = drawn[++i];
    if (kind == '[') {
      while (i + 1 < drawn.size() && (drawn[i + 1] < 0x40 || drawn[i + 1] > 0x7E)) ++i;
      ++i;
    } else if (kind == '(' || kind == ')') {
      ++i;
    }
  }
  return text;
}

/// Waits until the terminal behind the door's second line shows `text`.
bool WaitForShownOnLine(DoorProcess& door, std::string_view text, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (ShownText(door.LineOutput()).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    door.Pump(milliseconds(50));
  }
  return true;
}

struct AnsiCase {
  const char* ansi_line;
  bool colours;
};

TEST(HostLaunchEndToEnd, StdioCallerGetsTheVisitAndTheTerminalIsGivenBackAsFound) {
  const AnsiCase cases[] = {{"TRUE", true}, {"FALSE", false}};
  for (const AnsiCase& c : cases) {
    SCOPED_TRACE(c.ansi_line);
    HostBoard board;
    const std::string drop_file = board.WriteDropFile(1, c.ansi_line, 10);
    DoorProcess door(StdioLaunch(board, {drop_file}));

    ASSERT_TRUE(door.WaitForConsole(kMenuPrompt)) << door.ConsoleOutput();
    const Descriptor board_end(ReopenChildDescriptor(door.pid(), 0));
    ASSERT_GE(board_end.get(), 0);
    termios during{};
    ASSERT_EQ(tcgetattr(board_end.get(), &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the visit needs the line raw";
    EXPECT_EQ(during.c_iflag & (IXON | IXOFF), 0u) << "a caller's Ctrl-S would freeze the door";
    ASSERT_TRUE(door.WriteConsole("Q"));
    ASSERT_TRUE(door.WaitForConsole(kKitBanner));
    const ExitStatus status = door.WaitForExit();

    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(door.ErrorOutput(), "");
    const std::string& caller = door.ConsoleOutput();
    EXPECT_NE(caller.find("Return to Test Board"), std::string::npos);
    EXPECT_EQ(caller.find(kAlternateScreen), std::string::npos) << "local screen drawn on the line";
    if (c.colours) {
      EXPECT_EQ(caller.substr(0, kClearScreen.size()), kClearScreen);
    } else {
      EXPECT_EQ(caller.find('\x1b'), std::string::npos);
    }

    termios after{};
    ASSERT_EQ(tcgetattr(board_end.get(), &after), 0);
    const termios fresh = FreshTerminalSettings();
    EXPECT_EQ(after.c_lflag, fresh.c_lflag) << "the board's terminal is left raw";
    EXPECT_EQ(after.c_iflag, fresh.c_iflag);
    EXPECT_EQ(after.c_oflag, fresh.c_oflag);
    EXPECT_EQ(fcntl(board_end.get(), F_GETFL) & O_NONBLOCK, 0);
  }
}

TEST(HostLaunchEndToEnd, StdioCallerWithTheLocalScreenOnAnotherTerminal) {
  HostBoard board;
  const std::string drop_file = board.WriteDropFile(1, "TRUE", 10);
  DoorOptions options = StdioLaunch(board, {drop_file});
  // The second pseudo-terminal stands for the sysop's screen.
  options.caller_line = true;
  options.caller_line_variable = "QUIPWALL_CONSOLE";
  DoorProcess door(options);

  ASSERT_TRUE(door.WaitForConsole(kMenuPrompt)) << door.ConsoleOutput();
  EXPECT_TRUE(WaitForShownOnLine(door, "Return to Test Board", kDefaultTimeout))
      << ShownText(door.LineOutput());
  ASSERT_TRUE(door.WriteConsole("Q"));
  EXPECT_TRUE(door.WaitForConsole(kKitBanner));
  const ExitStatus status = door.WaitForExit();

  EXPECT_TRUE(status.exited);
  EXPECT_EQ(door.ConsoleOutput().find(kAlternateScreen), std::string::npos);
  EXPECT_EQ(door.ErrorOutput(), "");
}

TEST(HostLaunchEndToEnd, LogonDisplayOnTwoNodesSharingOneDoorFolder) {
  // One set-up for every node: the root folder is a drive letter that each
  // node's launch maps to its own node folder.
  SetupFields setup;
  setup.root_path = "N:\\";
  setup.local_display_on = 0;
  setup.read_limit = 9;
  HostBoard board(setup);
  const AnsiCase nodes[] = {{"TRUE", true}, {"FALSE", false}};
  for (int node = 1; node <= 2; ++node) {
    const AnsiCase& c = nodes[node - 1];
    SCOPED_TRACE(node);
    board.WriteDropFile(node, c.ansi_line, 10);
    DoorProcess door(
        StdioLaunch(board, {"/SEND"}, {{"QUIPWALL_DRIVE_N", board.NodeDir(node).string()}}));

    ASSERT_TRUE(door.WaitForConsole(kPause)) << door.ConsoleOutput();
    ASSERT_TRUE(door.WriteConsole(" "));
    const ExitStatus status = door.WaitForExit();

    EXPECT_TRUE(status.exited);
    EXPECT_EQ(door.ErrorOutput(), "");
    const std::string& caller = door.ConsoleOutput();
    EXPECT_NE(caller.find("Bob Poster"), std::string::npos);
    EXPECT_NE(caller.find("market"), std::string::npos);
    EXPECT_EQ(caller.find('\x1b') != std::string::npos, c.colours);
    EXPECT_EQ(board.TimesRead(), node);
  }
}

/// A stream socket pair: the caller's end stays here, the door's end is
/// inherited by the child under the same number.
struct SocketLine {
  Descriptor caller;
  Descriptor door;
};

std::unique_ptr<SocketLine> MakeSocketLine() {
  int ends[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  // The door's end must survive exec; this process keeps its copy as the
  // board does, on the same open file.
  const int inheritable = fcntl(ends[1], F_DUPFD, 10);
  close(ends[1]);
  if (inheritable < 0) {
    close(ends[0]);
    return nullptr;
  }
  auto line = std::make_unique<SocketLine>();
  line->caller.Reset(ends[0]);
  line->door.Reset(inheritable);
  return line;
}

/// Reads what the socket has within `timeout` into `into`, up to `want`.
bool ReadSocketUntil(int fd, std::string& into, std::string_view want, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (into.find(want) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    char buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return false;
    } else {
      usleep(10000);
    }
  }
  return true;
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

DoorOptions SocketLaunch(const HostBoard& board, const std::string& drop_file, int fd) {
  DoorOptions options;
  options.working_dir = board.DoorDir();
  options.args = {drop_file};
  options.env = {{"QUIPWALL_COM1", "socket:" + std::to_string(fd)}};
  return options;
}

TEST(HostLaunchEndToEnd, SocketCallerQuitsAndTheBoardKeepsTheConnection) {
  HostBoard board;
  const std::string drop_file = board.WriteDropFile(1, "TRUE", 10);
  const std::unique_ptr<SocketLine> line = MakeSocketLine();
  ASSERT_NE(line, nullptr);
  const int door_fd = line->door.get();
  const int flags_before = fcntl(door_fd, F_GETFL);
  DoorProcess door(SocketLaunch(board, drop_file, door_fd));

  std::string caller;
  ASSERT_TRUE(ReadSocketUntil(line->caller.get(), caller, kMenuPrompt, kDefaultTimeout)) << caller;
  // The local screen is the door's standard output, here a pipe.
  EXPECT_TRUE(door.WaitForConsole("Return to Test Board")) << door.ConsoleOutput();
  const std::string child_fd =
      "/proc/" + std::to_string(door.pid()) + "/fd/" + std::to_string(door_fd);
  EXPECT_EQ(InodeOf(child_fd), InodeOf("/proc/self/fd/" + std::to_string(door_fd)));

  ASSERT_EQ(send(line->caller.get(), "Q", 1, 0), 1);
  EXPECT_TRUE(ReadSocketUntil(line->caller.get(), caller, kKitBanner, kDefaultTimeout));
  const ExitStatus status = door.WaitForExit();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(door.ErrorOutput(), "");

  // The connection is the board's again: open both ways, blocking as before.
  EXPECT_EQ(fcntl(door_fd, F_GETFL), flags_before);
  ASSERT_EQ(send(door_fd, "back", 4, 0), 4);
  std::string echoed;
  EXPECT_TRUE(ReadSocketUntil(line->caller.get(), echoed, "back", kDefaultTimeout)) << echoed;
  ASSERT_EQ(send(line->caller.get(), "menu", 4, 0), 4);
  char reply[4] = {};
  EXPECT_EQ(recv(door_fd, reply, sizeof reply, MSG_WAITALL), 4);
  EXPECT_EQ(std::string_view(reply, 4), "menu");
}

// A closed socket reads as the caller gone at the door's next look; the
// bound is the caller's line's second with room for the board's connection
// being put back as found.
constexpr milliseconds kSocketGoneLimit = 3 * kGoneLimit;

TEST(HostLaunchEndToEnd, SocketCallerWhoHangsUpEndsTheVisitAtOnce) {
  HostBoard board;
  const std::string drop_file = board.WriteDropFile(1, "FALSE", 10);
  const std::unique_ptr<SocketLine> line = MakeSocketLine();
  ASSERT_NE(line, nullptr);
  DoorProcess door(SocketLaunch(board, drop_file, line->door.get()));

  std::string caller;
  ASSERT_TRUE(ReadSocketUntil(line->caller.get(), caller, kMenuPrompt, kDefaultTimeout));
  line->caller.Close();
  const ExitStatus status = door.WaitForExit(kSocketGoneLimit);

  EXPECT_TRUE(status.exited) << "still running after the caller hung up";
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(door.ErrorOutput(), "");
}

TEST(HostLaunchEndToEnd, SocketCallerWhoReadsLateStillGetsTheWholeLogonDisplay) {
  SetupFields setup;
  setup.root_path = "N:\\";
  setup.local_display_on = 0;
  HostBoard board(setup);
  const auto text_line = [](int n) {
    return "Line " + std::to_string(n) + " of a long post, with enough words to fill the row.";
  };
  std::string post;
  for (int n = 1; n <= 15; ++n) post += text_line(n) + "\r\n";
  WriteFileBytes(board.DoorDir() / "SFQUIPWL.TXT", post);
  board.WriteDropFile(1, "TRUE", 10);
  const std::unique_ptr<SocketLine> line = MakeSocketLine();
  ASSERT_NE(line, nullptr);
  DoorOptions options = SocketLaunch(board, "/SEND", line->door.get());
  options.env.emplace_back("QUIPWALL_DRIVE_N", board.NodeDir(1).string());
  DoorProcess door(options);

  // A busy board takes the door's output late; a local socket holds only
  // a few hundred separate writes meanwhile, far fewer than the door makes
  // of the display in the first moment.
  std::this_thread::sleep_for(quipwall::testing::Scaled(std::chrono::milliseconds(1000)));
  std::string caller;
  ASSERT_TRUE(ReadSocketUntil(line->caller.get(), caller, kPause, kDefaultTimeout));
  for (int n = 1; n <= 15; ++n) {
    EXPECT_NE(caller.find(text_line(n) + "\r\n"), std::string::npos)
        << "line " << n << " lost bytes";
  }
  ASSERT_EQ(send(line->caller.get(), " ", 1, 0), 1);
  EXPECT_TRUE(door.WaitForExit().exited);
}

}  // namespace
}  // namespace quipwall::e2e
