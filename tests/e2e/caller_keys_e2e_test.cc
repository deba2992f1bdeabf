// What callers' terminals send, run as the board runs the door: keys sent
// as escape sequences are whole keys, what a terminal sends on its own picks
// nothing, and nothing a caller types, nor anything a file holds, reaches
// another caller's terminal as a control sequence.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"
#include "fakes/header_texts.h"

namespace quipwall::e2e {
namespace {

constexpr std::string_view kSent = "Sent telegram!";

/// Every C0 control byte but ESC and those in `skipped`.
std::string ControlBytesExcept(std::string_view skipped) {
  std::string bytes;
  for (char byte = 0; byte < 32; ++byte) {
    if (byte != 27 && skipped.find(byte) == std::string_view::npos) bytes.push_back(byte);
  }
  return bytes;
}

/// What a hostile caller may send to take over a reader's terminal: a
/// window title, a clipboard write, a cleared screen and a cursor move, a
/// device-control string, APC, PM and SOS strings, a cursor-position
/// request, then `controls`.
std::string HostileBytes(std::string_view controls) {
  return "\x1b]0;owned\x07"
         "\x1b]52;c;ZXZpbA==\x07"
         "\x1b[2J\x1b[3;1H"
         "\x1bP1$qm\x1b\\"
         "\x1b_apc\x1b\\"
         "\x1b^pm\x1b\\"
         "\x1bXsos\x1b\\"
         "\x1b[6n" +
         std::string(controls);
}

/// HostileBytes as a caller types them, with every control byte but the
/// editor's own keys (Backspace, Tab, Enter) and XON and XOFF, which the
/// line's flow control takes before the door sees them.
std::string HostileTyping() { return HostileBytes(ControlBytesExcept("\b\t\r\x11\x13")); }

/// The first byte of `output` that is neither printable nor one of the
/// door's own: CR, LF, BS and BEL, and the escape sequences the door's
/// colour output makes (ESC [ ... m colours, ESC [ 2 J, ESC [ r ; c H,
/// ESC [ n A..D, ESC [ s and ESC [ u). Described with its place; empty
/// when there is none.
std::string FirstForeignByte(std::string_view output) {
  for (std::size_t i = 0; i < output.size(); ++i) {
    const auto byte = static_cast<unsigned char>(output[i]);
    if (byte == 0x1b) {
      std::size_t end = i + 1;
      if (end < output.size() && output[end] == '[') {
        ++end;
        while (
            end < output.size() &&
            ((std::isdigit(static_cast<unsigned char>(output[end])) != 0) || output[end] == ';')) {
          ++end;
        }
        const std::string_view parameters = output.substr(i + 2, end - i - 2);
        if (end < output.size() && std::strchr("mHABCDsu", output[end]) != nullptr) {
          i = end;
          continue;
        }
        if (end < output.size() && output[end] == 'J' && parameters == "2") {
          i = end;
          continue;
        }
      }
      return "a foreign escape sequence at " + std::to_string(i) + ": " +
             std::string(output.substr(i, 12));
    }
    if (byte == '\r' || byte == '\n' || byte == '\b' || byte == '\a') continue;
    if (byte < 32 || byte == 127) {
      return "control byte " + std::to_string(byte) + " at " + std::to_string(i);
    }
  }
  return {};
}

/// A board of remote ANSI callers: Jane (SF/SFDOORS.DAT, also the logon
/// display's) and the sysop on node 1; users Mary Jones and Bob Other.
class Board : public BoardFolder {
 public:
  explicit Board(const SetupFields& setup = RemoteBoard()) {
    WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes(setup));
    WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, "Old Author"));
    WriteDoorFile("SFQUIPWL.TXT", "An older post\r\n");
    WriteCallerFiles(*this);
  }

  static SetupFields RemoteBoard() {
    SetupFields setup;
    setup.local_display_on = 0;
    return setup;
  }

  DoorOptions Jane() const { return VisitOptions("SF/SFDOORS.DAT"); }
  DoorOptions Sysop() const { return VisitOptions("SF/NODE1/SFDOORS.DAT"); }
};

void QuitAndExpectExit(DoorProcess& door) {
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "Q"));
  const ExitStatus status = door.WaitForExit();
  EXPECT_TRUE(status.exited) << door.LineOutput();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(door.ErrorOutput(), "");
}

/// What the logon display of a short post sends, its final pause answered.
std::string LogonDisplayOutput(const Board& board) {
  DoorProcess door(board.LogonOptions());
  EXPECT_TRUE(door.WaitForLine(kPause)) << door.LineOutput();
  EXPECT_TRUE(door.WriteLine(" "));
  const ExitStatus status = door.WaitForExit();
  EXPECT_TRUE(status.exited) << door.LineOutput();
  return door.LineOutput();
}

TEST(CallerKeysEndToEnd, NothingAHostileCallerTypesReachesALaterCallersTerminal) {
  Board board;
  {
    DoorProcess jane(board.Jane());
    ASSERT_NO_FATAL_FAILURE(Answer(jane, kMenuPrompt, "E"));
    // ESC c, a terminal's reset, is the Escape key and a letter.
    ASSERT_NO_FATAL_FAILURE(Answer(jane, kBegin,
                                   "Hi" + HostileTyping() +
                                       "\x1b"
                                       "cthere\r"));
    ASSERT_NO_FATAL_FAILURE(Answer(jane, " 2  ", "\r"));
    // The terminal's own answers at a question are no answer.
    ASSERT_NO_FATAL_FAILURE(Answer(jane, kSaveNow, "\x1b[12;40R\x1b[?1;2cn"));
    ASSERT_NO_FATAL_FAILURE(Answer(jane, kMenuPrompt, "T"));
    ASSERT_NO_FATAL_FAILURE(
        Answer(jane, kRecipient, "Ma\x1b[2Jry\x07 Jo\x1b]0;x\x07nes" + HostileTyping() + "\r"));
    ASSERT_NO_FATAL_FAILURE(Answer(jane, kSent, " "));
    ASSERT_NO_FATAL_FAILURE(Answer(jane, kMenuPrompt, "N"));
    ASSERT_NO_FATAL_FAILURE(Answer(jane, kReviewSave, "Y"));
    ASSERT_NO_FATAL_FAILURE(Answer(jane, kSecretly, "\x1b]0;t\x07n"));
    ASSERT_NO_FATAL_FAILURE(QuitAndExpectExit(jane));
    EXPECT_EQ(FirstForeignByte(jane.LineOutput()), "") << "nothing typed is echoed raw";
  }

  // Stored: only what was printable, the ESC of the reset gone and its
  // letter kept.
  EXPECT_EQ(board.DoorFile("SFQUIPWL.TXT"), "~7Hicthere\r\n");
  EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 0, "Jane Caller"));
  const std::string telegram = ReadFileBytes(board.Path("SF/DISPLAY/1.BBS"));
  const std::string head = quipwall::testing::TelegramHeader("Jane Caller");
  ASSERT_EQ(telegram.substr(0, head.size()), head) << "the recipient's name was Mary Jones";
  const std::string tail = "\r\n\r\nHicthere\r\n\x10\r\n";
  ASSERT_GE(telegram.size(), tail.size());
  EXPECT_EQ(telegram.substr(telegram.size() - tail.size()), tail);

  const std::string logon = LogonDisplayOutput(board);
  EXPECT_NE(logon.find("Hicthere"), std::string::npos) << logon;
  EXPECT_EQ(FirstForeignByte(logon), "");

  DoorProcess sysop(board.Sysop());
  ASSERT_NO_FATAL_FAILURE(Answer(sysop, kMenuPrompt, "P"));
  ASSERT_NO_FATAL_FAILURE(Answer(sysop, "Hicthere\r\n", " "));
  ASSERT_NO_FATAL_FAILURE(QuitAndExpectExit(sysop));
  EXPECT_EQ(FirstForeignByte(sysop.LineOutput()), "");
}

TEST(CallerKeysEndToEnd, HostileTextAndAuthorInTheFilesAreShownWithoutTheirControlBytes) {
  Board board;
  const std::string hostile_author = "Eve\x1b]0;owned\x07\x1b[2J";
  // In a file, a line ends at CR or LF and Ctrl-Z ends the text.
  const std::string text_line = "~cRed" + HostileBytes(ControlBytesExcept("\n\r\x1a")) + " text";
  board.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, hostile_author));
  board.WriteDoorFile("SFQUIPWL.TXT", text_line + "\r\n\x1b[6n\x7f\r\n");
  const std::string hostile_logon = LogonDisplayOutput(board);

  // The same text as the door may show it, written out by hand.
  Board clean;
  clean.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, hostile_author));
  clean.WriteDoorFile("SFQUIPWL.TXT",
                      "~cRed]0;owned]52;c;ZXZpbA==[2J[3;1HP1$qm\\_apc\\^pm\\Xsos\\[6n text\r\n"
                      "[6n\r\n");
  EXPECT_EQ(hostile_logon, LogonDisplayOutput(clean));
  EXPECT_NE(hostile_logon.find("Message left by: Eve]0;owned[2J     "), std::string::npos);
  EXPECT_EQ(FirstForeignByte(hostile_logon), "");
  EXPECT_NE(hostile_logon.find("\x1b[0;1;31;40mRed]0;owned"), std::string::npos)
      << "colour macros still work";

  DoorProcess sysop(board.Sysop());
  ASSERT_NO_FATAL_FAILURE(Answer(sysop, kMenuPrompt, "P"));
  ASSERT_NO_FATAL_FAILURE(Answer(sysop, "Red]0;owned]52;c;", " "));
  ASSERT_NO_FATAL_FAILURE(QuitAndExpectExit(sysop));
  EXPECT_EQ(FirstForeignByte(sysop.LineOutput()), "");
  EXPECT_NE(sysop.LineOutput().find("Message by Eve]0;owned[2J"), std::string::npos);
}

TEST(CallerKeysEndToEnd, CursorKeysInTheEditorTakeBackLikeBackspaceAndOthersDoNothing) {
  Board board;
  DoorProcess jane(board.Jane());
  ASSERT_NO_FATAL_FAILURE(Answer(jane, kMenuPrompt, "E"));
  ASSERT_NO_FATAL_FAILURE(Answer(jane, kBegin,
                                 "Hellp\x1b[Do wrd\x1bOD\x1bODord\x1b[3~d"
                                 "\x1b[A\x1b[1;5C\x1b[H\x1b[5~\x1bOP\x1b[24~!\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(jane, " 2  ", "\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(jane, kSaveNow, "Y"));
  ASSERT_NO_FATAL_FAILURE(Answer(jane, kSecretly, "n"));
  ASSERT_NO_FATAL_FAILURE(QuitAndExpectExit(jane));

  EXPECT_EQ(board.DoorFile("SFQUIPWL.TXT"), "~7Hello word!\r\n");
  EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 0, "Jane Caller"));
}

// A post that asked the sysop's terminal where its cursor was once made
// the answer's digits menu commands: 3 turned posting off, 1 erased the
// post.
TEST(CallerKeysEndToEnd, TerminalReportsAtTheSysopsMenuPickNoOption) {
  Board board;
  const std::string setup_before = board.DoorFile("SFQUIPWL.CFG");
  const std::string post_before = board.DoorFile("SFQUIPWL.DAT");
  DoorProcess sysop(board.Sysop());
  // No option redraws the menu, so Q comes with the reports.
  ASSERT_NO_FATAL_FAILURE(Answer(sysop, kMenuPrompt,
                                 "\x1b[3;1R\x1b[1;1R\x1b[2;1R\x1b[?1;2c\x1b[>0;276;0c"
                                 "\x1b[I\x1b[O\x1b[200~\x1b[201~Q"));
  const ExitStatus status = sysop.WaitForExit();
  EXPECT_TRUE(status.exited) << sysop.LineOutput();
  EXPECT_EQ(status.code, 0);

  EXPECT_EQ(board.DoorFile("SFQUIPWL.CFG"), setup_before);
  EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), post_before);
  const std::string& line = sysop.LineOutput();
  for (const std::string_view option :
       {"Erasing post", "Raising post", "Posting turned", "Message by"}) {
    EXPECT_EQ(line.find(option), std::string::npos) << option;
  }
}

TEST(CallerKeysEndToEnd, HangUpAtTheSecretQuestionPostsSecretlyAndWhole) {
  Board board;
  DoorProcess jane(board.Jane());
  ASSERT_NO_FATAL_FAILURE(Answer(jane, kMenuPrompt, "E"));
  ASSERT_NO_FATAL_FAILURE(Answer(jane, kBegin, "Who am I\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(jane, " 2  ", "and where\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(jane, " 3  ", "\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(jane, kSaveNow, "Y"));
  ASSERT_TRUE(jane.WaitForLine(kSecretly)) << jane.LineOutput();
  jane.HangUpLine();
  const ExitStatus status = jane.WaitForExit();

  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(0, 0, "Jane Caller"));
  EXPECT_EQ(board.DoorFile("SFQUIPWL.TXT"), "~7Who am I\r\n~7and where\r\n");
}

// IdleMinutes 1, the shortest limit: the bell comes half a minute into the
// wait at the secret question and the time-out a minute in, which the test
// build's clock brings at once.
TEST(CallerKeysEndToEnd, TimeOutAtTheSecretQuestionPostsSecretlyAndWhole) {
  SetupFields setup = Board::RemoteBoard();
  setup.inactivity_minutes = 1;
  Board board(setup);
  constexpr double kStart = 12 * 3600.0;
  const TestClock clock(board, kStart);

  DoorProcess jane(clock.On(board.Jane()));
  ASSERT_NO_FATAL_FAILURE(Answer(jane, kMenuPrompt, "E"));
  ASSERT_NO_FATAL_FAILURE(Answer(jane, kBegin, "Quiet one\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(jane, " 2  ", "\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(jane, kSaveNow, "Y"));
  ASSERT_TRUE(jane.WaitForLine(kSecretly)) << jane.LineOutput();
  clock.Set(kStart + 61);
  const ExitStatus status = jane.WaitForExit();

  EXPECT_TRUE(status.exited) << jane.LineOutput();
  EXPECT_EQ(status.code, 0);
  const std::string& line = jane.LineOutput();
  EXPECT_NE(line.find("\a\a\a", line.find(kSecretly)), std::string::npos)
      << "the bell warns before the time-out";
  EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(0, 0, "Jane Caller"));
  EXPECT_EQ(board.DoorFile("SFQUIPWL.TXT"), "~7Quiet one\r\n");
}

}  // namespace
}  // namespace quipwall::e2e
