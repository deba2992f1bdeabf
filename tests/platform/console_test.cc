/*
 * Runs the stream, headless and terminal consoles against real descriptors and checks both what
 * leaves them and what their screen model holds. Stream tests send bytes into one pipe, take keys
 * from the console, and read its output from a second pipe without waiting. The last tests check
 * which kind of console the factory picks from the headless flag and two environment variables,
 * with a pseudo-terminal standing in as the console device.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/time_bounds.h"
#include "platform/console_factory.h"
#include "platform/headless_console.h"
#include "platform/stream_console.h"
#include "platform/terminal_console.h"

namespace quipwall {
namespace {

// One pipe; either end can be closed early.
class Pipe {
 public:
  // When the pipe cannot be made both ends stay -1, so ok() is false and the fixture's SetUp stops
  // the test.
  Pipe() {
    std::array<int, 2> ends{-1, -1};
    if (pipe(ends.data()) == 0) {
      read_ = ends[0];
      write_ = ends[1];
    }
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool ok() const { return read_ >= 0 && write_ >= 0; }
  int read_end() const { return read_; }
  int write_end() const { return write_; }
  void CloseRead() {
    if (read_ >= 0) close(read_);
    // Forgetting the number makes a second close do nothing; otherwise the destructor could close
    // a descriptor that has since been given to something else.
    read_ = -1;
  }
  void CloseWrite() {
    if (write_ >= 0) close(write_);
    write_ = -1;
  }

  // A failed assertion here leaves only Send, not the calling test. The texts sent are far smaller
  // than a pipe's buffer, so the write does not block although nobody is reading yet.
  void Send(std::string_view bytes) const {
    ASSERT_EQ(write(write_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Everything written so far, without waiting for more.
  std::string Received() const {
    std::string bytes;
    std::array<char, 4096> buffer{};
    pollfd ready{read_, POLLIN, 0};
    // A zero timeout means only bytes already in the pipe are taken. This is enough because the
    // console writes from the same thread before Received is called.
    while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
      const ssize_t count = read(read_, buffer.data(), buffer.size());
      if (count <= 0) break;
      bytes.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return bytes;
  }

 private:
  int read_ = -1;
  int write_ = -1;
};

// A stream console whose output and input are pipes the test holds.
class StreamConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(input_.ok());
    ASSERT_TRUE(output_.ok());
  }

  // An empty key stands both for idle and for ended input, so this stops at the first gap. Send
  // everything a test expects before calling it.
  std::vector<std::string> TakeKeys() {
    std::vector<std::string> keys;
    for (std::string key = console_.ReadKey(); !key.empty(); key = console_.ReadKey()) {
      keys.push_back(key);
    }
    return keys;
  }

  Pipe input_;
  Pipe output_;
  // The pipes must be declared above the console: members are built in that order, and this
  // initializer reads their descriptors. It also means the console is destroyed while both pipes
  // are still open.
  StreamConsole console_{input_.read_end(), output_.write_end()};
};

struct TranscriptCase {
  const char* name;
  std::vector<std::string> prints;
  std::string transcript;
};

// Joins the pipe fixture with a parameter, so each transcript case gets a fresh console and its
// own pair of pipes.
class StreamTranscriptTest : public StreamConsoleTest,
                             public ::testing::WithParamInterface<TranscriptCase> {};

TEST_P(StreamTranscriptTest, WritesPlainText) {
  for (const std::string& text : GetParam().prints) console_.Print(text);
  EXPECT_EQ(output_.Received(), GetParam().transcript);
}

INSTANTIATE_TEST_SUITE_P(
    Output, StreamTranscriptTest,
    ::testing::Values(
        TranscriptCase{"LineEndsBecomeNewlines", {"Hello\r\n", "World\n", "!"}, "Hello\nWorld\n!"},
        TranscriptCase{"LineEndSplitAcrossPrints", {"a\r", "\nb"}, "a\nb"},
        TranscriptCase{"LoneCarriageReturnShowsNothing", {"one\rtwo"}, "onetwo"},
        TranscriptCase{"BackspaceShowsNothing", {"ab\b\bcd"}, "abcd"},
        TranscriptCase{"EscapeSequenceLosesItsEscape", {"\x1b[31mred"}, "[31mred"},
        TranscriptCase{"BellTabAndOtherControlsDropped", {"\a\t\x01\x0c\x1a\x7fok"}, "ok"},
        TranscriptCase{"HighBytesPassAsTheyAre", {"\x80\xb0\xdb\xff"}, "\x80\xb0\xdb\xff"}),
    [](const ::testing::TestParamInfo<TranscriptCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(StreamConsoleTest, NoControlByteButNewlineEverReachesTheOutput) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte.push_back(static_cast<char>(byte));
  console_.Print(every_byte);
  console_.SetColors(14, 1);
  console_.SetCursor(3, 3);
  console_.ShowCursor();
  console_.Beep();
  console_.Clear();
  console_.Flush();
  for (char c : output_.Received()) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte == '\n' || (byte >= 32 && byte != 127)) << "byte " << int{byte};
  }
}

TEST_F(StreamConsoleTest, ClearStartsTheNextScreenOnANewLine) {
  console_.Clear();
  // Clear ends an open line only. Here nothing has been printed; later "menu" leaves a line open
  // and gets a newline, while "next" has already ended its own and gets no second one.
  EXPECT_EQ(output_.Received(), "") << "nothing to end at the start";
  console_.Print("menu");
  console_.Clear();
  console_.Print("next\r\n");
  console_.Clear();
  EXPECT_EQ(output_.Received(), "menu\nnext\n");
}

TEST_F(StreamConsoleTest, ScreenModelFollowsThePrintsAsOnThePc) {
  console_.SetColors(14, 1);
  console_.Print("ab\bc\r\nline two");
  console_.SetCursor(1, 5);
  const ScreenModel& screen = console_.Screen();
  // The backspace moves the cursor back onto the b, and the c then overwrites it, leaving "ac" in
  // the model although the plain transcript would read "abc".
  EXPECT_EQ(screen.RowText(1).substr(0, 3), "ac ");
  EXPECT_EQ(screen.RowText(2).substr(0, 8), "line two");
  // The attribute holds the background in the high four bits and the foreground in the low four: 1
  // * 16 + 14 is 0x1E.
  EXPECT_EQ(screen.At(1, 1).attribute, 0x1E);
  EXPECT_EQ(console_.CursorRow(), 1);
  EXPECT_EQ(console_.CursorColumn(), 5);
}

TEST_F(StreamConsoleTest, EachInputByteIsOneKeyAndALineEndIsOneEnter) {
  // Six line ends are not six bytes: LF, CR LF, CR, LF and LF make five Enters, because only an LF
  // straight after a CR is swallowed.
  input_.Send("ab\ncd\r\nx\ry\n\nz");
  EXPECT_EQ(TakeKeys(), (std::vector<std::string>{"a", "b", "\r", "c", "d", "\r", "x", "\r", "y",
                                                  "\r", "\r", "z"}));
}

TEST_F(StreamConsoleTest, CarriageReturnAndLineFeedInSeparateReadsCountOnce) {
  input_.Send("a\r");
  // The Enter is delivered as soon as the CR arrives, without waiting to see whether an LF
  // follows. The console has to remember that CR across reads, so that the LF sent next gives no
  // second key.
  EXPECT_EQ(TakeKeys(), (std::vector<std::string>{"a", "\r"}));
  input_.Send("\nb");
  EXPECT_EQ(TakeKeys(), (std::vector<std::string>{"b"}));
}

TEST_F(StreamConsoleTest, ReadKeyReturnsAtOnceWhileTheInputIsOpenButIdle) {
  EXPECT_EQ(console_.ReadKey(), "");
  EXPECT_FALSE(console_.InputEnded());
  EXPECT_EQ(console_.InputDescriptor(), input_.read_end());
}

TEST_F(StreamConsoleTest, EndOfInputEndsKeysAndGivesUpTheDescriptor) {
  input_.Send("y");
  // Closing the writing end does not discard the byte already in the pipe, so the key comes first
  // and the end is noticed only by the next read.
  input_.CloseWrite();
  EXPECT_EQ(console_.ReadKey(), "y");
  EXPECT_EQ(console_.ReadKey(), "");
  EXPECT_TRUE(console_.InputEnded());
  EXPECT_EQ(console_.InputDescriptor(), -1);
  EXPECT_EQ(console_.ReadKey(), "");
}

TEST_F(StreamConsoleTest, KeysReadBeforeTheEndAreStillDeliveredAfterIt) {
  input_.Send("12");
  input_.CloseWrite();
  EXPECT_EQ(console_.ReadKey(), "1");
  // The end is reported only when no key is left to deliver, so a caller that stops on InputEnded
  // loses no typed input.
  EXPECT_FALSE(console_.InputEnded()) << "a key is still waiting";
  EXPECT_EQ(console_.ReadKey(), "2");
  EXPECT_EQ(console_.ReadKey(), "");
  EXPECT_TRUE(console_.InputEnded());
}

TEST_F(StreamConsoleTest, OutputWhoseReaderIsGoneIsDroppedWithoutHarm) {
  // Writing to a pipe without a reader raises SIGPIPE, which by default would end the whole test
  // program. Ignored, it turns into a failed write, which Print has to swallow while the model
  // goes on.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  output_.CloseRead();
  console_.Print("nobody reads this\r\n");
  console_.Print("nor this");
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(console_.Screen().RowText(2).substr(0, 8), "nor this");
}

TEST(StreamConsoleInputFileTest, InputFromAFileEndsAtItsEnd) {
  char path[] = "/tmp/quipwall-console-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The file lives on without a name until its descriptor is closed, so nothing stays in /tmp even
  // if an assertion below fails.
  unlink(path);
  ASSERT_EQ(write(fd, "n\n", 2), 2);
  // The write left the offset at the end of the file; without going back the console would see the
  // end at once.
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  StreamConsole console(fd, -1);
  EXPECT_EQ(console.ReadKey(), "n");
  EXPECT_EQ(console.ReadKey(), "\r");
  EXPECT_EQ(console.ReadKey(), "");
  EXPECT_TRUE(console.InputEnded());
  EXPECT_EQ(console.InputDescriptor(), -1);
  console.Print("no output descriptor: the model still moves");
  // The text has 43 characters, so the cursor stands in column 44.
  EXPECT_EQ(console.CursorColumn(), 44);
  close(fd);
}

TEST(HeadlessConsoleTest, KeepsTheModelAndHasNoKeys) {
  HeadlessConsole console;
  console.SetColors(12, 0);
  console.Print("caller sees this\r\n");
  console.SetCursor(10, 4);
  console.Print("x");
  EXPECT_EQ(console.Screen().RowText(1).substr(0, 16), "caller sees this");
  EXPECT_EQ(console.Screen().At(10, 4).byte, 'x');
  EXPECT_EQ(console.Screen().At(10, 4).attribute, 0x0C);
  EXPECT_EQ(console.CursorColumn(), 5);
  EXPECT_EQ(console.ReadKey(), "");
  EXPECT_TRUE(console.InputEnded());
  EXPECT_EQ(console.InputDescriptor(), -1);
  console.Clear();
  EXPECT_EQ(console.Screen().RowText(1), std::string(80, ' '));
}

using Environment = std::map<std::string, std::string, std::less<>>;

std::function<std::optional<std::string>(std::string_view)> Reader(const Environment& env) {
  // The environment is captured by copy, so the returned function does not depend on the map
  // passed in.
  return [env](std::string_view name) -> std::optional<std::string> {
    const auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
}

TEST(MakeLocalConsoleTest, HeadlessRunWithoutAConsoleDeviceHasNoScreen) {
  // Unset, a device that is no terminal, a path that does not exist, and an empty value must all
  // fall back to the headless console, even with a good TERM.
  const Environment cases[] = {
      {{"TERM", "xterm-256color"}},
      {{"TERM", "xterm-256color"}, {"QUIPWALL_CONSOLE", "/dev/null"}},
      {{"TERM", "xterm-256color"}, {"QUIPWALL_CONSOLE", "/no/such/device"}},
      {{"TERM", "xterm-256color"}, {"QUIPWALL_CONSOLE", ""}},
  };
  for (const Environment& env : cases) {
    const std::unique_ptr<Console> console = MakeLocalConsole(true, Reader(env));
    const std::string device =
        env.count("QUIPWALL_CONSOLE") != 0u ? env.at("QUIPWALL_CONSOLE") : "-";
    EXPECT_NE(dynamic_cast<HeadlessConsole*>(console.get()), nullptr) << device;
  }
}

TEST(MakeLocalConsoleTest, HeadlessRunDrawsOnTheNamedTerminalDevice) {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  const std::string device = ttyname(slave);
  {
    // The inner scope destroys the console before the master side is read, so whatever it writes
    // on closing is on its way too.
    const Environment env = {{"TERM", "xterm-256color"}, {"QUIPWALL_CONSOLE", device}};
    const std::unique_ptr<Console> console = MakeLocalConsole(true, Reader(env));
    EXPECT_NE(dynamic_cast<TerminalConsole*>(console.get()), nullptr);
    console->Print("on the device");
  }
  // The kernel passes the bytes on to the master side a little later.
  std::string shown;
  std::array<char, 4096> buffer{};
  const auto deadline = std::chrono::steady_clock::now() + testing::kArrivalLimit;
  // The text may arrive in several reads and among control sequences, so the search runs over all
  // the bytes gathered so far. Each poll waits at most 50 ms, which keeps the deadline in force
  // when nothing comes.
  while (shown.find("on the device") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    const ssize_t count = read(master, buffer.data(), buffer.size());
    if (count <= 0) break;
    shown.append(buffer.data(), static_cast<std::size_t>(count));
  }
  EXPECT_NE(shown.find("on the device"), std::string::npos);
  close(master);
  // The slave is held open until the reading is over: on Linux a read from the master fails once
  // no slave descriptor is open.
  close(slave);
}

TEST(MakeLocalConsoleTest, AttendedRunWithoutAUsableTerminalTypeGetsTheStream) {
  const Environment cases[] = {
      {},
      {{"TERM", ""}},
      {{"TERM", "no-such-terminal-type"}},
  };
  for (const Environment& env : cases) {
    const std::unique_ptr<Console> console = MakeLocalConsole(false, Reader(env));
    const std::string type = env.count("TERM") != 0u ? env.at("TERM") : "-";
    EXPECT_NE(dynamic_cast<StreamConsole*>(console.get()), nullptr) << type;
  }
}

}  // namespace
}  // namespace quipwall
