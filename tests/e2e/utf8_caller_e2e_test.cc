// A caller whose terminal speaks UTF-8, in a real terminal emulator: tmux
// runs socat, which joins the pane's terminal to a pseudo-terminal that is
// the door's line. The test reads the screen as tmux drew it and types
// through tmux, as a person at that terminal would.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"
#include "e2e/private_tmux.h"

namespace quipwall::e2e {
namespace {

namespace fs = std::filesystem;

// The post as the door keeps it, in code page 437: a box drawn with the
// double lines (C9 CD BB BA C8 BC) around accented words (82 is e acute,
// 94 o diaeresis, 9C the pound sign).
constexpr std::string_view kBoxedPost =
    "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB\r\n"
    "\xBA Caf\x82 r\x94st  \xBA\r\n"
    "\xBA \x9C"
    "5 a cup   \xBA\r\n"
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC\r\n";
// The same post as the caller's screen must show it.
constexpr std::string_view kBoxOnScreen[] = {"╔════════════╗", "║ Café röst  ║", "║ £5 a cup   ║",
                                             "╚════════════╝"};
// What the caller types, in UTF-8 (ë is 89, é 82, ü 81, £ 9C in the
// board's files).
constexpr std::string_view kTyped = "Zoë paid £5 für café";
constexpr std::string_view kStored =
    "~7Zo\x89 paid \x9C"
    "5 f\x81r caf\x82\r\n";

class Utf8CallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"tmux", "socat"}) {
      if (!HaveCommand(tool))
        GTEST_SKIP() << tool << " is not installed (Debian package " << tool << ")";
    }
    SetupFields setup;
    setup.local_display_on = 0;
    board_.WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes(setup));
    board_.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, "Old Author"));
    board_.WriteDoorFile("SFQUIPWL.TXT", kBoxedPost);
    WriteCallerFiles(board_);
  }

  /// Opens the caller's terminal: an 80 x 25 pane whose socat makes the
  /// line at `line_` and waits for the door to open it.
  void OpenTerminal() {
    const std::string bridge =
        "socat -,raw,echo=0 PTY,link=" + line_.string() + ",raw,echo=0,wait-slave";
    ASSERT_EQ(tmux_.Run("-f /dev/null new-session -d -s caller -x 80 -y 25 " + ShellQuoted(bridge)),
              0);
    tmux_.Run("set-option -t caller status off >/dev/null");
    ASSERT_TRUE(PrivateTmux::WaitUntil([&] { return fs::exists(line_); }, kDefaultTimeout))
        << "socat made no line";
  }

  /// Waits until the caller's screen shows `text` (but for its trailing
  /// blanks, which tmux's capture leaves out), taking the door's own output
  /// meanwhile.
  bool ScreenShows(DoorProcess& door, std::string_view text) {
    const std::string shown = TrimmedRight(std::string(text));
    return PrivateTmux::WaitUntil(
        [&] {
          door.Pump(milliseconds(10));
          return tmux_.Capture(kPane).find(shown) != std::string::npos;
        },
        kDefaultTimeout);
  }

  /// Types `keys` (tmux key names, or literal text with `literally`).
  void Type(std::string_view keys, bool literally = false) {
    ASSERT_EQ(tmux_.Run(std::string("send-keys -t ") + kPane + (literally ? " -l " : " ") +
                        ShellQuoted(keys)),
              0);
  }

  static constexpr const char* kPane = "caller:0.0";
  BoardFolder board_;
  PrivateTmux tmux_{"C.UTF-8"};
  fs::path line_ = tmux_.folder() / "line";
};

TEST_F(Utf8CallerTest, SeesTheBoardsGlyphsAndTypesAccentsThatAreStoredInTheBoardsCodePage) {
  struct Case {
    const char* setting;
    const char* suffix;
  };
  // "auto" learns from tmux's own answers to the probe that it reads UTF-8.
  const Case cases[] = {{"set by the sysop", ",utf-8"}, {"found out at the opening", ",auto"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    board_.WriteDoorFile("SFQUIPWL.TXT", kBoxedPost);
    ASSERT_NO_FATAL_FAILURE(OpenTerminal());
    DoorOptions options = board_.VisitOptions("SF/SFDOORS.DAT");
    options.caller_line = false;
    options.env.emplace_back("QUIPWALL_COM1", line_.string() + c.suffix);
    DoorProcess door(options);

    ASSERT_TRUE(ScreenShows(door, kMenuPrompt)) << tmux_.Capture(kPane) << door.ErrorOutput();
    ASSERT_NO_FATAL_FAILURE(Type("P"));
    for (const std::string_view row : kBoxOnScreen) {
      EXPECT_TRUE(ScreenShows(door, row)) << row << "\n" << tmux_.Capture(kPane);
    }
    ASSERT_NO_FATAL_FAILURE(Type("Space"));

    ASSERT_TRUE(ScreenShows(door, kMenuPrompt)) << tmux_.Capture(kPane);
    ASSERT_NO_FATAL_FAILURE(Type("E"));
    ASSERT_TRUE(ScreenShows(door, kBegin)) << tmux_.Capture(kPane);
    ASSERT_NO_FATAL_FAILURE(Type(kTyped, true));
    EXPECT_TRUE(ScreenShows(door, kTyped)) << "the door's echo\n" << tmux_.Capture(kPane);
    ASSERT_NO_FATAL_FAILURE(Type("Enter"));
    // The second line's number.
    ASSERT_TRUE(ScreenShows(door, "\n 2\n")) << tmux_.Capture(kPane);
    ASSERT_NO_FATAL_FAILURE(Type("Enter"));
    ASSERT_TRUE(ScreenShows(door, kSaveNow)) << tmux_.Capture(kPane);
    ASSERT_NO_FATAL_FAILURE(Type("Y"));
    ASSERT_TRUE(ScreenShows(door, kSecretly)) << tmux_.Capture(kPane);
    ASSERT_NO_FATAL_FAILURE(Type("n"));
    ASSERT_TRUE(ScreenShows(door, kMenuPrompt)) << tmux_.Capture(kPane);
    ASSERT_NO_FATAL_FAILURE(Type("Q"));
    const ExitStatus status = door.WaitForExit();
    EXPECT_TRUE(status.exited) << tmux_.Capture(kPane);
    EXPECT_EQ(door.ErrorOutput(), "");

    EXPECT_EQ(board_.DoorFile("SFQUIPWL.TXT"), kStored);
    // The door's end closed the line, which ends socat and its pane.
    tmux_.Run("kill-session -t caller >/dev/null 2>&1");
    ASSERT_TRUE(PrivateTmux::WaitUntil(
        [&] { return !fs::exists(line_) && !tmux_.HasSession("caller"); }, kDefaultTimeout))
        << "the last caller's terminal is still there";
  }
}

}  // namespace
}  // namespace quipwall::e2e
