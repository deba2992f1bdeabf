// The end-to-end helpers checked on ordinary shell commands, so that a
// fault in the harness is not mistaken for one in the door.

#include "e2e/e2e_support.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "fakes/scoped_temp_dir.h"

namespace quipwall::e2e {
namespace {

using quipwall::testing::ScopedTempDir;
using std::chrono::milliseconds;

DoorOptions Shell(const std::filesystem::path& dir, const std::string& script) {
  DoorOptions options;
  options.working_dir = dir;
  options.binary = "/bin/sh";
  options.args = {"-c", script};
  return options;
}

TEST(E2eSupportTest, PipesCarryInputOutputAndEndOfInput) {
  ScopedTempDir dir;
  DoorOptions options = Shell(dir.path(), "pwd; cat; echo done >&2; exit 3");
  options.env = {{"UNUSED", "x"}};
  DoorProcess child(options);
  ASSERT_TRUE(child.WriteConsole("first\n"));
  EXPECT_TRUE(child.WaitForConsole("first\n"));
  ASSERT_TRUE(child.WriteConsole("second\n"));
  child.CloseConsoleInput();
  const ExitStatus status = child.WaitForExit();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 3);
  EXPECT_EQ(child.ConsoleOutput(),
            std::filesystem::canonical(dir.path()).string() + "\nfirst\nsecond\n");
  EXPECT_EQ(child.ErrorOutput(), "done\n");
}

TEST(E2eSupportTest, EnvironmentHoldsOnlyWhatTheTestGives) {
  ScopedTempDir dir;
  DoorOptions options = Shell(dir.path(), "echo \"[$HOME][$A][$PATH]\"");
  options.env = {{"A", "one"}, {"A", "two"}};
  DoorProcess child(options);
  child.WaitForExit();
  EXPECT_EQ(child.ConsoleOutput(), "[][two][/usr/bin:/bin]\n");
}

/// Sets an environment variable for one test, putting back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (before_) {
      setenv(name_, before_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> before_;
};

// A door under the sanitizers reports with the settings the test runs
// with (a stack, a leak check, an abort); a test's own entry still wins.
TEST(E2eSupportTest, ChildrenGetTheSanitizerSettingsOfTheTest) {
  ScopedVariable asan("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1");
  ScopedVariable ubsan("UBSAN_OPTIONS", "print_stacktrace=1");
  ScopedVariable lsan("LSAN_OPTIONS", "report_objects=1");
  ScopedVariable other("QUIPWALL_NOT_PASSED_ON", "x");
  ScopedTempDir dir;
  DoorOptions options = Shell(dir.path(),
                              "echo \"[$ASAN_OPTIONS][$UBSAN_OPTIONS][$LSAN_OPTIONS]"
                              "[$QUIPWALL_NOT_PASSED_ON]\"");
  options.env = {{"LSAN_OPTIONS", "the test's own"}};
  DoorProcess child(options);
  child.WaitForExit();
  EXPECT_EQ(child.ConsoleOutput(),
            "[detect_leaks=1:abort_on_error=1][print_stacktrace=1][the test's own][]\n");
}

TEST(E2eSupportTest, WaitForMovesPastEachMatch) {
  ScopedTempDir dir;
  DoorProcess child(Shell(dir.path(), "echo ab; echo ab"));
  EXPECT_TRUE(child.WaitForConsole("ab"));
  EXPECT_TRUE(child.WaitForConsole("ab"));
  // Once the child is gone with all its output, no third one can come.
  EXPECT_TRUE(child.WaitForExit().exited);
  EXPECT_FALSE(child.WaitForConsole("ab"));
}

TEST(E2eSupportTest, TerminalConsoleIsTheControllingTerminalOfTheGivenSize) {
  ScopedTempDir dir;
  DoorOptions options = Shell(dir.path(),
                              "stty size; test -t 0 && test -t 1 && echo tty; "
                              "echo \"$TERM\"; read x; echo \"got $x\"");
  options.console = ConsoleKind::kTerminal;
  DoorProcess child(options);
  EXPECT_TRUE(child.WaitForConsole("25 80"));
  EXPECT_TRUE(child.WaitForConsole("tty"));
  EXPECT_TRUE(child.WaitForConsole("xterm"));
  ASSERT_TRUE(child.WriteConsole("typed\r"));
  EXPECT_TRUE(child.WaitForConsole("got typed"));
  EXPECT_EQ(child.WaitForExit().code, 0);
}

TEST(E2eSupportTest, CallerLineIsARawTerminalNamedInTheEnvironment) {
  ScopedTempDir dir;
  DoorOptions options = Shell(dir.path(),
                              "test -t 0 || echo notty; "
                              "printf 'hello\\n' > \"$QUIPWALL_COM2\"; "
                              "dd bs=1 count=3 < \"$QUIPWALL_COM2\" 2>/dev/null > got; cat got");
  options.caller_line = true;
  options.caller_line_variable = "QUIPWALL_COM2";
  DoorProcess child(options);
  ASSERT_FALSE(child.LineDevice().empty());
  // Raw: no CR is added to the line end, and nothing typed is echoed.
  EXPECT_TRUE(child.WaitForLine("hello\n"));
  ASSERT_TRUE(child.WriteLine("xyz"));
  EXPECT_TRUE(child.WaitForConsole("notty"));
  EXPECT_EQ(child.WaitForExit().code, 0);
  EXPECT_EQ(child.ConsoleOutput(), "notty\nxyz");
  EXPECT_EQ(child.LineOutput(), "hello\n");
}

TEST(E2eSupportTest, HangingUpTheLineEndsAReaderOnIt) {
  ScopedTempDir dir;
  // The shell has no controlling terminal, so opening the line makes it
  // one and the hang-up also sends SIGHUP; the door opens its line with
  // O_NOCTTY, and here the signal is ignored to see the reader end.
  DoorOptions options =
      Shell(dir.path(), "trap '' HUP; echo ready; cat < \"$QUIPWALL_COM1\"; echo ended");
  options.caller_line = true;
  DoorProcess child(options);
  ASSERT_TRUE(child.WaitForConsole("ready\n"));
  ASSERT_TRUE(child.WriteLine("abc"));
  // The reader has what was sent before the line goes.
  ASSERT_TRUE(child.WaitForConsole("abc")) << child.ConsoleOutput();
  child.HangUpLine();
  EXPECT_TRUE(child.WaitForConsole("ended\n"));
  EXPECT_TRUE(child.WaitForExit().exited);
  EXPECT_EQ(child.ConsoleOutput(), "ready\nabcended\n");
}

/// What `seq 1 last` prints.
std::string Seq(int last) {
  std::string text;
  for (int number = 1; number <= last; ++number) text += std::to_string(number) + "\n";
  return text;
}

// The slow callers of the slow-line tests: a stalled side takes nothing
// until it reads again, and a paced one no faster than its speed; either
// way the line fills and the writer waits, and no byte is lost or moved.
TEST(E2eSupportTest, StalledAndPacedLinesTakeEveryByteAtTheirPace) {
  ScopedTempDir dir;
  // Each far more than a pseudo-terminal holds (some 12 to 22 KB).
  const std::string stalled = Seq(20000);
  const std::string paced = Seq(8000);
  DoorOptions options = Shell(dir.path(),
                              "echo ready; seq 1 20000 > \"$QUIPWALL_COM1\"; echo wrote; "
                              "read go; seq 1 8000 > \"$QUIPWALL_COM1\"; echo done");
  options.caller_line = true;
  DoorProcess child(options);
  child.StallLine(true);
  ASSERT_TRUE(child.WaitForConsole("ready\n"));
  child.Pump(milliseconds(500));
  EXPECT_EQ(child.LineOutput(), "");
  EXPECT_EQ(child.ConsoleOutput().find("wrote"), std::string::npos)
      << "the writer went on while nobody read";
  child.StallLine(false);
  ASSERT_TRUE(child.WaitForConsole("wrote\n"));
  ASSERT_TRUE(child.WaitForLine("\n20000\n"));
  EXPECT_EQ(child.LineOutput(), stalled);

  constexpr int kBytesPerSecond = 20000;
  child.PaceLine(kBytesPerSecond);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(child.WriteConsole("go\n"));
  ASSERT_TRUE(child.WaitForConsole("done\n"));
  EXPECT_GT(child.LineOutput().size(), stalled.size()) << "the writer did not wait for the reader";
  ASSERT_TRUE(child.WaitForLine("\n8000\n"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(child.LineOutput(), stalled + paced);
  EXPECT_GE(took, milliseconds(1000 * static_cast<long>(paced.size()) / kBytesPerSecond / 2))
      << "the reader went faster than its pace";
  EXPECT_EQ(child.WaitForExit().code, 0);
}

TEST(E2eSupportTest, ChildStillRunningAtTheTimeoutIsKilled) {
  ScopedTempDir dir;
  DoorProcess child(Shell(dir.path(), "echo started; exec sleep 30"));
  ASSERT_TRUE(child.WaitForConsole("started"));
  // Far shorter than the child's sleep, however slow the machine.
  const ExitStatus status = child.WaitForExit(milliseconds(300));
  EXPECT_FALSE(status.exited);
  EXPECT_TRUE(status.timed_out);
  EXPECT_EQ(status.signal, SIGKILL);
}

TEST(E2eSupportTest, SignalReachesTheChild) {
  ScopedTempDir dir;
  DoorProcess child(Shell(dir.path(),
                          "trap 'echo term; exit 5' TERM; echo armed; "
                          "while :; do sleep 0.05; done"));
  ASSERT_TRUE(child.WaitForConsole("armed"));
  child.Signal(SIGTERM);
  const ExitStatus status = child.WaitForExit();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 5);
  EXPECT_EQ(child.ConsoleOutput(), "armed\nterm\n");
}

TEST(E2eSupportTest, RecordBytesFollowTheFileLayout) {
  EXPECT_EQ(Int16Bytes(-1), std::string("\xFF\xFF", 2));
  EXPECT_EQ(Int16Bytes(0x3F8), std::string("\xF8\x03", 2));
  EXPECT_EQ(FixedText("abc", 5), "abc  ");
  EXPECT_EQ(FixedText("abcdef", 4), "abcd");

  SetupFields fields;
  fields.lines_per_post = 0x1234;
  fields.work_path = "D:\\W\\";
  const std::string setup = SetupRecordBytes(fields);
  ASSERT_EQ(setup.size(), 304u);
  EXPECT_EQ(setup.substr(0, 6), std::string("SFQPW\x02", 6));
  EXPECT_EQ(setup.substr(14, 2), "\x34\x12");
  EXPECT_EQ(setup.substr(244), FixedText("D:\\W\\", 60));

  const std::string post = PostRecordBytes(1, 300, "Ann");
  ASSERT_EQ(post.size(), 40u);
  EXPECT_EQ(post.substr(6, 4), std::string("\x01\x00\x2C\x01", 4));
  EXPECT_EQ(post.substr(10), FixedText("Ann", 30));
  EXPECT_EQ(FreshPostRecordBytes().substr(6),
            std::string("\x00\x00\xFF\xFF", 4) + std::string(30, '\0'));

  SetupFields zero = quipwall::testing::ZeroSetupFields();
  EXPECT_EQ(SetupRecordBytes(zero), std::string("SFQPW\x02", 6) + std::string(298, '\0'));
  zero.bbs_name = "Ab";
  EXPECT_EQ(SetupRecordBytes(zero).substr(64, 60), "Ab" + std::string(58, '\0'));
}

}  // namespace
}  // namespace quipwall::e2e
