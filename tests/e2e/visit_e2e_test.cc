// Door visits run as the board runs them: sfquipw2 as a child process in a
// temporary board, the drop file's path as its command line, the caller a
// script on a pseudo-terminal, the records written here by hand.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"

namespace quipwall::e2e {
namespace {

// The farewell's first words serve both ways: the ANSI visit must contain them, the plain visit
// must not, and in the secret post test they end the stretch that is searched.
constexpr std::string_view kThanks = "Thanks for using ";
constexpr std::string_view kXtermF12 = "\x1b[24~";
// The drop file gives the name in capitals, so each match on this form also shows that the door
// changed its case.
const std::string kJane = FixedText("Jane Caller", 30);

/// The drop file of a remote caller, 11 lines.
std::vector<std::string> DropFile(std::string_view ansi, std::string_view security = "10") {
  // The fields go by position: the name is index 1, which the secret post test overwrites, ANSI is
  // index 9 and security index 10. An entry put in between would shift those after it.
  return {"1",
          "JANE CALLER",
          "x",
          "x",
          "38400",
          "1",
          "50",
          "x",
          "x",
          std::string(ansi),
          std::string(security)};
}

/// A board: the door's files in DOOR, the host's in SF, drive C mapped to
/// the folder.
class Board : public BoardFolder {
 public:
  // Tests that expect nothing to be posted compare the files with these starting contents, so a
  // change here must be repeated in their expectations.
  Board() {
    WriteFileBytes(DoorDir() / "SFQUIPWL.CFG", SetupRecordBytes(SetupFields{}));
    WriteFileBytes(DoorDir() / "SFQUIPWL.DAT", PostRecordBytes(1, 0, "Old Author"));
    WriteFileBytes(DoorDir() / "SFQUIPWL.TXT", "An older post\r\n");
    WriteDropFile(DropFile("TRUE"));
  }

  void WriteDropFile(const std::vector<std::string>& lines) const {
    WriteFileBytes(Path("SF/SFDOORS.DAT"), Joined(lines, "\r\n"));
  }

  /// The caller's visit, the drop file's path typed in lower case.
  DoorOptions VisitOptions() const {
    DoorOptions options = BoardFolder::VisitOptions("SF/SFDOORS.DAT");
    // The file on disk is SF/SFDOORS.DAT in capitals, so a visit starts only if the door finds it
    // whatever the case of the typed path.
    options.args = {"c:\\sf\\sfdoors.dat"};
    return options;
  }
};

/// `output` without the terminal's escape sequences: what a terminal
/// shows of it, cursor moves aside.
std::string WithoutEscapes(std::string_view output) {
  // For example, ESC [0;1;34;40m followed by "Hi" comes out as "Hi".
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] != '\x1b') {
      text += output[i];
      continue;
    }
    // The output may have been taken in the middle of a sequence. A lone ESC at the end is dropped
    // here, and the next call on the longer output sees the sequence whole.
    if (++i >= output.size()) break;
    if (output[i] == '[') {
      // A control sequence runs up to its final byte, 0x40 to 0x7E. The loop stops on that byte
      // and the outer loop's increment steps past it, so in ESC [24~ the skipping ends at the
      // tilde.
      while (++i < output.size() && (output[i] < 0x40 || output[i] > 0x7E)) {
      }
    } else if (output[i] == '(' || output[i] == ')') {
      // A character set choice has three bytes, such as ESC ( B, so one more is skipped. Other
      // escapes count as two bytes, and the index is already on the second.
      ++i;
    }
  }
  return text;
}

/// Waits until `text` shows on the local terminal, however the terminal
/// was told to draw it.
bool WaitForTerminalText(DoorProcess& door, std::string_view text) {
  const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
  // The whole output is stripped again on each pass, because the text may be broken up by escapes
  // or arrive over several reads.
  while (WithoutEscapes(door.ConsoleOutput()).find(text) == std::string::npos) {
    // The deadline is tested after the search, so text that came with the last pump still counts.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    door.Pump(milliseconds(50));
  }
  return true;
}

/// From the menu: types `lines` and an empty line, then says yes to the
/// save question and answers the secret question with `secret_key`.
void PostMessage(DoorProcess& door, const std::vector<std::string>& lines,
                 std::string_view secret_key) {
  // `lines` must hold at least one entry, since front() on an empty vector is undefined. A failed
  // assertion here only leaves this helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "E"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kBegin, lines.front() + "\r"));
  // The door numbers lines from 1, so index i is typed at prompt i + 1. With two lines, i = 1
  // waits for " 2  " and types the second, then i = 2 waits for " 3  " and sends the bare Enter
  // that ends the entry.
  for (std::size_t i = 1; i <= lines.size(); ++i) {
    const std::string number = " " + std::to_string(i + 1) + "  ";
    ASSERT_NO_FATAL_FAILURE(Answer(door, number, i < lines.size() ? lines[i] + "\r" : "\r"));
  }
  ASSERT_NO_FATAL_FAILURE(Answer(door, kSaveNow, "Y"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kSecretly, secret_key));
}

void QuitAndExpectExit(DoorProcess& door) {
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "Q"));
  const ExitStatus status = door.WaitForExit();
  EXPECT_TRUE(status.exited) << door.LineOutput();
  EXPECT_EQ(status.code, 0);
  // Read only after the exit, so that an error printed during shutdown is caught too.
  EXPECT_EQ(door.ErrorOutput(), "");
}

TEST(VisitEndToEnd, AnsiCallerPostsTwoColourLinesReviewsThemAndLeavesTheLineOpen) {
  Board board;
  DoorProcess door(board.VisitOptions());

  ASSERT_NO_FATAL_FAILURE(PostMessage(door, {"~cHello ~aworld", "~9Second line"}, "n"));
  ASSERT_TRUE(door.WaitForLine("Previous message by: " + kJane)) << door.LineOutput();
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "P"));
  // Macro ~9 is bright blue in the PC's colour order, which ANSI writes as bold (1) with
  // foreground 34.
  ASSERT_NO_FATAL_FAILURE(Answer(door, "\x1b[0;1;34;40mSecond line\r\n", " "));
  ASSERT_NO_FATAL_FAILURE(QuitAndExpectExit(door));

  // Each line as composed: the first begins with the entry's colour 7,
  // the next with the colour the line before it ended in.
  EXPECT_EQ(board.DoorFile("SFQUIPWL.TXT"), "~7~cHello ~aworld\r\n~a~9Second line\r\n");
  EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 0, "Jane Caller"));
  const std::string& line = door.LineOutput();
  // The stored ~7~c gives two colour sequences in a row, 0;37 and then 0;1;31, before any text; ~a
  // gives 0;1;32.
  EXPECT_NE(line.find("\x1b[0;37;40m\x1b[0;1;31;40mHello \x1b[0;1;32;40mworld\r\n"),
            std::string::npos)
      << "the review shows the macros as colours";
  const std::string::size_type thanks = line.find(kThanks);
  ASSERT_NE(thanks, std::string::npos);
  // The search starts at the farewell because the menu has already shown the same name as the
  // post's author.
  EXPECT_NE(line.find("\x1b[0;1;37;40m, " + kJane + "\r\n", thanks), std::string::npos);
  const std::string ending = "BBS\r\n" + std::string(kKitBanner) + "\r\n";
  // Without this check a short output would make the unsigned subtraction below wrap, and substr
  // would throw.
  ASSERT_GE(line.size(), ending.size());
  EXPECT_EQ(line.substr(line.size() - ending.size()), ending);

  // The door has gone and the line is still the board's: open, and back
  // to the settings it was found with (no flow control; the door ran it
  // with XON/XOFF and RTS/CTS).
  const int device = open(door.LineDevice().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(device, 0);
  termios settings{};
  ASSERT_EQ(tcgetattr(device, &settings), 0);
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(settings.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(settings.c_lflag & (ECHO | ICANON), 0u);
  const std::string_view still_here = "still connected";
  // The door has exited, so these bytes can reach the other end of the pseudo-terminal only if the
  // line itself still works.
  ASSERT_EQ(write(device, still_here.data(), still_here.size()),
            static_cast<ssize_t>(still_here.size()));
  EXPECT_TRUE(door.WaitForLine(still_here));
  close(device);
}

TEST(VisitEndToEnd, SecretPostStaysAnonymousExceptInTheSysopsMenuRow) {
  Board board;
  {
    // The inner scope ends the caller's process object before the sysop's visit starts on the same
    // board.
    DoorProcess caller(board.VisitOptions());
    ASSERT_NO_FATAL_FAILURE(PostMessage(caller, {"Guess who"}, "Y"));
    // The blank line right after the row leaves no room for the author row that the sysop gets
    // below.
    ASSERT_TRUE(caller.WaitForLine("Previous message by: Gee, who was it?\r\n\r\n"))
        << caller.LineOutput();
    ASSERT_NO_FATAL_FAILURE(QuitAndExpectExit(caller));
    const std::string& line = caller.LineOutput();
    const std::string::size_type after_post = line.find(kSecretly);
    ASSERT_NE(after_post, std::string::npos);
    // The farewell names the caller rightly, so the search for the name stops before it.
    const std::string::size_type thanks = line.find(kThanks, after_post);
    EXPECT_EQ(line.substr(after_post, thanks - after_post).find("Jane Caller"), std::string::npos)
        << "the menu never names the author of a secret post to a caller";
  }
  // The record differs from a public post's in its first value, 0 instead of 1, and still holds
  // the real name: the secret is kept when the menu is drawn, not when the post is stored.
  EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(0, 0, "Jane Caller"));

  std::vector<std::string> sysop = DropFile("TRUE", "100");
  // With another visitor's name, the author row can show Jane only if it comes from the stored
  // record.
  sysop[1] = "SAM SYSOP";
  board.WriteDropFile(sysop);
  DoorProcess door(board.VisitOptions());
  ASSERT_TRUE(door.WaitForLine("Previous message by: Gee, who was it?")) << door.LineOutput();
  ASSERT_TRUE(door.WaitForLine("    Author of previous message: " + kJane + "\r\n"))
      << door.LineOutput();
  ASSERT_NO_FATAL_FAILURE(QuitAndExpectExit(door));
}

TEST(VisitEndToEnd, CallerWhoHangsUpWhileTypingEndsTheVisitAtOnceWithNothingPosted) {
  Board board;
  const std::string post_before = board.DoorFile("SFQUIPWL.DAT");
  const std::string setup_before = board.DoorFile("SFQUIPWL.CFG");
  DoorProcess door(board.VisitOptions());
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "E"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kBegin, "A full first line\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, " 2  ", "and half a seco"));
  // The echo shows that the door has taken the half line, so the hang-up falls in the middle of
  // typing and not before it.
  ASSERT_TRUE(door.WaitForLine("half a seco"));

  const auto hung_up = std::chrono::steady_clock::now();
  door.HangUpLine();
  const ExitStatus status = door.WaitForExit();
  const auto took = std::chrono::steady_clock::now() - hung_up;

  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_LT(took, kGoneLimit);
  EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), post_before);
  EXPECT_EQ(board.DoorFile("SFQUIPWL.CFG"), setup_before);
  EXPECT_EQ(board.DoorFile("SFQUIPWL.TXT"), "An older post\r\n");
}

TEST(VisitEndToEnd, PlainCallerNeverReceivesAnEscape) {
  Board board;
  board.WriteDropFile(DropFile("FALSE"));
  DoorProcess door(board.VisitOptions());
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "C"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, "Press any key to continue", " "));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "P"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, "An older post\r\n", " "));
  ASSERT_NO_FATAL_FAILURE(QuitAndExpectExit(door));

  const std::string& line = door.LineOutput();
  // Checked after the exit, so it covers the whole visit: menu, colour help, post and closing
  // lines.
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
  EXPECT_EQ(line.find(kThanks), std::string::npos);
  // The colour help did appear, with its macro left as plain text.
  EXPECT_NE(line.find("~1 = This"), std::string::npos);
  const std::string ending =
      "\r\n\r\n\r\n\r\nQuipwall for Spitfire BBS\r\n" + std::string(kKitBanner) + "\r\n";
  ASSERT_GE(line.size(), ending.size());
  EXPECT_EQ(line.substr(line.size() - ending.size()), ending);
}

TEST(VisitEndToEnd, DropFileWrittenByALinuxHostInALowerCaseFolderIsRead) {
  Board board;
  std::vector<std::string> lines = DropFile("TRUE");
  // The 11 fields stay as they are and "0" fills the list up to 32 lines, which are then joined
  // with bare line feeds instead of CR LF.
  lines.resize(32, "0");
  WriteFileBytes(board.Path("node1/sfdoors.dat"), Joined(lines, "\n"));
  DoorOptions options = board.VisitOptions();
  options.args = {board.Path("node1/sfdoors.dat").string()};
  DoorProcess door(options);

  ASSERT_TRUE(door.WaitForLine("Quipwall For Spitfire")) << door.LineOutput() << door.ErrorOutput();
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "Q"));
  ASSERT_TRUE(door.WaitForLine(", " + kJane + "\r\n")) << door.LineOutput();
  const ExitStatus status = door.WaitForExit();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(door.ConsoleOutput().find("Could not find SFDOORS.DAT"), std::string::npos);
}

TEST(VisitEndToEnd, SysopSignsOnAtTheLocalTerminalAndF12EndsTheVisit) {
  Board board;
  DoorOptions options = board.VisitOptions();
  // This word stands where the drop file's path would be, so the door has to ask for the name
  // itself.
  options.args = {"LOCAL"};
  options.caller_line = false;
  options.console = ConsoleKind::kTerminal;
  DoorProcess door(options);

  ASSERT_TRUE(WaitForTerminalText(door, "What is your name: ")) << door.ConsoleOutput();
  ASSERT_TRUE(door.WriteConsole("sam sysop\r"));
  ASSERT_TRUE(WaitForTerminalText(door, "Choose an option {P,E,N,T,C,Q}"))
      << WithoutEscapes(door.ConsoleOutput());
  EXPECT_NE(WithoutEscapes(door.ConsoleOutput()).find("1) Erase Post"), std::string::npos)
      << "the local caller is the sysop";
  // F12 is sent while the menu waits, in place of Q, so the visit ends without the usual farewell.
  ASSERT_TRUE(door.WriteConsole(kXtermF12));
  const ExitStatus status = door.WaitForExit();

  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(WithoutEscapes(door.ConsoleOutput()).find("Thanks"), std::string::npos)
      << "no farewell";
  EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 0, "Old Author"));
}

}  // namespace
}  // namespace quipwall::e2e
