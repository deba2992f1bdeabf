// The side-by-side try mode run as a sysop runs it, but detached: tmux
// holds the door with its local screen in one pane and the caller's
// terminal program in the other; the test types into the caller's pane
// and reads both screens back from tmux.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "e2e/e2e_support.h"
#include "e2e/private_tmux.h"
#include "fakes/scoped_temp_dir.h"

namespace quipwall::e2e {
namespace {

namespace fs = std::filesystem;
using quipwall::testing::ScopedTempDir;

constexpr std::string_view kMenuPrompt = "Choose an option";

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
                              " --linger 0 --board " + ShellQuoted(board.path().string()) +
                              " --binary " + ShellQuoted(QUIPWALL_BINARY) + " >/dev/null";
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
