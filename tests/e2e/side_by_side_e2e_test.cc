// The side-by-side try mode run as a sysop runs it, but detached: tmux
// holds the door with its local screen in one pane and the caller's
// terminal program in the other; the test types into the caller's pane
// and reads both screens back from tmux.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "e2e/e2e_support.h"
#include "fakes/fake_platform.h"

namespace quipwall::e2e {
namespace {

namespace fs = std::filesystem;
using quipwall::testing::ScopedTempDir;
using std::chrono::milliseconds;

constexpr std::string_view kMenuPrompt = "Choose an option";

std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char byte : text) {
    if (byte == '\'') {
      quoted += "'\\''";
    } else {
      quoted += byte;
    }
  }
  return quoted + "'";
}

bool HaveCommand(std::string_view name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

/// One tmux server of the test's own: its socket lives in a private
/// folder, so no sysop's server is touched, and it is ended in any case.
class PrivateTmux {
 public:
  PrivateTmux() : socket_("quipwall-e2e-" + std::to_string(getpid())) {}
  ~PrivateTmux() { Run("kill-server >/dev/null 2>&1"); }
  PrivateTmux(const PrivateTmux&) = delete;
  PrivateTmux& operator=(const PrivateTmux&) = delete;

  const std::string& socket() const { return socket_; }
  /// The environment prefix every command here runs under.
  std::string Environment() const {
    return "TMUX= TMUX_TMPDIR=" + ShellQuoted(folder_.path().string()) + " ";
  }
  /// Runs `tmux -L <socket> <arguments>` through the shell; its status.
  int Run(const std::string& arguments) const {
    return std::system((Environment() + "tmux -L " + socket_ + " " + arguments).c_str());
  }
  /// What the pane shows now, one text line per screen row.
  std::string Capture(const std::string& pane) const {
    const fs::path out = folder_.path() / "capture.txt";
    if (Run("capture-pane -p -t " + pane + " >" + ShellQuoted(out.string()) + " 2>/dev/null") !=
        0) {
      return "";
    }
    return ReadFileBytes(out);
  }
  /// Waits until the pane shows `text`.
  bool WaitForPane(const std::string& pane, std::string_view text, milliseconds timeout) const {
    return WaitUntil([&] { return Capture(pane).find(text) != std::string::npos; }, timeout);
  }
  bool HasSession(const std::string& session) const {
    return Run("has-session -t " + ShellQuoted("=" + session) + " >/dev/null 2>&1") == 0;
  }

  template <typename Condition>
  static bool WaitUntil(Condition condition, milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return true;
  }

 private:
  ScopedTempDir folder_;
  std::string socket_;
};

TEST(SideBySideEndToEnd, BothScreensShowTheDoorAndTheSessionClosesWhenTheCallerLeaves) {
  for (const char* tool : {"tmux", "picocom", "socat"}) {
    if (!HaveCommand(tool))
      GTEST_SKIP() << tool << " is not installed (Debian package " << tool << ")";
  }
  struct Case {
    const char* how;
    const char* keys;
  };
  const Case cases[] = {
      {"quits the door", "Q"},
      {"leaves the terminal program, hanging up", "C-a C-x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ScopedTempDir board;
    board.WriteFile("SFQUIPWL.CFG", SetupRecordBytes(SetupFields{}));
    board.WriteFile("SFQUIPWL.DAT", FreshPostRecordBytes());
    PrivateTmux tmux;
    const std::string session = "try";
    const fs::path script = fs::path(QUIPWALL_SOURCE_DIR) / "scripts" / "try_side_by_side.sh";
    const std::string start = tmux.Environment() + "bash " + ShellQuoted(script.string()) +
                              " --detached --session " + session + " --socket " + tmux.socket() +
                              " --board " + ShellQuoted(board.path().string()) + " --binary " +
                              ShellQuoted(QUIPWALL_BINARY) + " >/dev/null";
    ASSERT_EQ(std::system(start.c_str()), 0);

    const std::string local_screen = session + ":0.0";
    const std::string caller_screen = session + ":0.1";
    EXPECT_TRUE(tmux.WaitForPane(caller_screen, kMenuPrompt, kDefaultTimeout))
        << tmux.Capture(caller_screen);
    EXPECT_TRUE(tmux.WaitForPane(local_screen, kMenuPrompt, kDefaultTimeout))
        << tmux.Capture(local_screen);
    EXPECT_NE(tmux.Capture(caller_screen).find("Return to Test Board"), std::string::npos);
    EXPECT_NE(tmux.Capture(local_screen).find("Return to Test Board"), std::string::npos);

    ASSERT_EQ(tmux.Run("send-keys -t " + caller_screen + " " + c.keys), 0);
    EXPECT_TRUE(PrivateTmux::WaitUntil([&] { return !tmux.HasSession(session); }, kDefaultTimeout))
        << "the session outlived the visit:\n"
        << tmux.Capture(local_screen);
  }
}

}  // namespace
}  // namespace quipwall::e2e
