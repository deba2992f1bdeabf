#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"
#include "fakes/header_texts.h"
#include "fakes/scoped_temp_dir.h"

// The logon display run as the board runs it: "/SEND" in the door's folder,
// the caller on a pseudo-terminal, drive C mapped to a temporary board.
namespace quipwall::e2e {
namespace {

using quipwall::testing::LogonHeader;
using quipwall::testing::ScopedTempDir;
using quipwall::testing::Sgr;

// The tenth of the eleven lines is the ANSI flag, the only one that varies: "TRUE" gives the
// caller colour, "FALSE" plain text.
std::vector<std::string> DropFile(std::string_view ansi) {
  return {"1", "JANE CALLER", "x", "x", "38400", "1", "50", "x", "x", std::string(ansi), "10"};
}

// The door shows a post's author padded to 30 characters: 11 for the name and 19 spaces.
const std::string kJane = "Jane Caller" + std::string(19, ' ');

/// A board with the door's files in DOOR and the board's own in SF.
class Board {
 public:
  // No post text is written here, so a test that needs one must call WritePostText before it
  // starts the door.
  Board(const SetupFields& setup, const std::string& post, std::string_view ansi = "TRUE") {
    WriteFileBytes(DoorDir() / "SFQUIPWL.CFG", SetupRecordBytes(setup));
    WriteFileBytes(DoorDir() / "SFQUIPWL.DAT", post);
    WriteFileBytes(dir_.path() / "SF" / "SFDOORS.DAT", CrLfText(DropFile(ansi)));
  }

  std::filesystem::path DoorDir() const { return dir_.path() / "DOOR"; }

  void WritePostText(const std::vector<std::string>& lines) const {
    WriteFileBytes(DoorDir() / "SFQUIPWL.TXT", CrLfText(lines));
  }

  /// Starts one logon display on its own caller's line.
  std::unique_ptr<DoorProcess> StartLogon() const {
    DoorOptions options;
    options.working_dir = DoorDir();
    options.args = {"/SEND"};
    // The root for drive C is the parent of DOOR and SF, not the working folder, so both can be
    // reached through it.
    options.env = {{"QUIPWALL_DRIVE_C", dir_.path().string()}};
    options.caller_line = true;
    return std::make_unique<DoorProcess>(options);
  }

  std::string PostOnDisk() const { return ReadFileBytes(DoorDir() / "SFQUIPWL.DAT"); }

  // The count is a signed 16-bit number, low byte first, at offsets 8 and 9: bytes 05 00 give 5,
  // and FF FF give -1. The casts to unsigned keep a byte above 7F from spreading its sign over the
  // other. A record that is too short gives -99999, which no 16-bit count can equal.
  int TimesRead() const {
    const std::string bytes = PostOnDisk();
    if (bytes.size() < 10) return -99999;
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[8]) |
                                     (static_cast<std::uint8_t>(bytes[9]) << 8));
  }

 private:
  ScopedTempDir dir_;
};

// A limit of 9 is above every count the tests reach with it, so the post doesn't expire unless a
// test lowers the limit.
SetupFields RemoteOnly() {
  SetupFields setup;
  setup.local_display_on = 0;
  setup.read_limit = 9;
  return setup;
}

/// Answers the final pause and waits for the end.
ExitStatus AnswerFinalPause(DoorProcess& door) {
  // ASSERT can't be used in a function that returns a value, so after a missed pause the key is
  // still sent and the exit still awaited.
  EXPECT_TRUE(door.WaitForLine(kPause));
  door.WriteLine(" ");
  return door.WaitForExit();
}

struct BytesCase {
  const char* ansi_line;
  std::string expected;
};

TEST(LogonDisplayEndToEnd, CallerReceivesTheLivePostByteForByte) {
  const BytesCase cases[] = {
      {"TRUE", LogonHeader(kJane, true) + "Hello\r\n" + Sgr("0;1;31;40") + "World\r\n" +
                   Sgr("0;1;34;40") + std::string(kPause) + "\r\n"},
      {"FALSE", LogonHeader(kJane, false) + "Hello\r\nWorld\r\n" + std::string(kPause) + "\r\n"},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(c.ansi_line);
    Board board(RemoteOnly(), PostRecordBytes(1, 0, "Jane Caller"), c.ansi_line);
    board.WritePostText({"Hello", "~cWorld"});
    auto door = board.StartLogon();
    const ExitStatus status = AnswerFinalPause(*door);

    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(door->LineOutput(), c.expected);
    EXPECT_EQ(door->ConsoleOutput(), "");
    EXPECT_EQ(door->ErrorOutput(), "");
    EXPECT_EQ(board.TimesRead(), 1);
  }
}

// SFQUIPWL.TXT as an older install wrote it, by hand: "~L" takes its row
// and column, and "~S" its count, as bytes, control bytes among them. They
// are numbers, never shown, so the post shows as its macros say; only the
// bytes that would reach the terminal as they are (ESC, BEL, DEL, ^E here)
// are left out. (A line end or ^Z cannot be an operand in a text file.)
TEST(LogonDisplayEndToEnd, AnOlderInstallsPostShowsAsItsMacrosSayWhateverTheirOperandBytes) {
  const std::string text =
      "~c~L\x0b\x12Meet at eight~S\x05|\r\n"
      "\x05~9Box~S\x1b\x07over\x1b[2J\x7f\r\n"
      "`\x01\x0e~L\x14\x01Later\r\n";
  const BytesCase cases[] = {
      {"TRUE", LogonHeader(kJane, true) + Sgr("0;1;31;40") + "\x1b[11;18HMeet at eight     |\r\n" +
                   Sgr("0;1;34;40") + "Box" + std::string(27, ' ') + "over[2J\r\n" +
                   Sgr("0;30;40") + "\x1b[20;1HLater\r\n" + Sgr("0;1;34;40") + std::string(kPause) +
                   "\r\n"},
      {"FALSE", LogonHeader(kJane, false) + "Meet at eight     |\r\nBox" + std::string(27, ' ') +
                    "over[2J\r\nLater\r\n" + std::string(kPause) + "\r\n"},
  };
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(c.ansi_line);
    Board board(RemoteOnly(), PostRecordBytes(1, 0, "Jane Caller"), c.ansi_line);
    WriteFileBytes(board.DoorDir() / "SFQUIPWL.TXT", text);
    auto door = board.StartLogon();
    const ExitStatus status = AnswerFinalPause(*door);

    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(door->LineOutput(), c.expected);
    EXPECT_EQ(door->ErrorOutput(), "");
  }
}

TEST(LogonDisplayEndToEnd, PlainCallerNeverGetsAnEscapeEvenFromTheText) {
  Board board(RemoteOnly(), PostRecordBytes(1, 0, "Jane Caller"), "FALSE");
  board.WritePostText({"~Z~s~r~L\x05\x05`1F~9Colours"});
  auto door = board.StartLogon();
  ASSERT_TRUE(AnswerFinalPause(*door).exited);
  // Finding the word first proves that the text was shown; otherwise a run that printed nothing
  // would pass the escape check.
  EXPECT_NE(door->LineOutput().find("Colours"), std::string::npos);
  EXPECT_EQ(door->LineOutput().find('\x1b'), std::string::npos);
}

// A post expires once its count is above the limit, not when it reaches it. With limit 3 the first
// four runs find 0, 1, 2 and 3, show the post and leave 1 to 4. The fifth finds 4, shows no
// "Hello" and leaves the count at 4.
TEST(LogonDisplayEndToEnd, ReadLimitThreeShowsANewPostFourTimesAndTheFifthFindsItExpired) {
  SetupFields setup = RemoteOnly();
  setup.read_limit = 3;
  Board board(setup, PostRecordBytes(1, 0, "Jane Caller"));
  board.WritePostText({"Hello"});
  for (int showing = 1; showing <= 5; ++showing) {
    SCOPED_TRACE(showing);
    auto door = board.StartLogon();
    ASSERT_TRUE(AnswerFinalPause(*door).exited);
    const bool shown = door->LineOutput().find("Hello") != std::string::npos;
    EXPECT_EQ(shown, showing <= 4);
    EXPECT_EQ(board.TimesRead(), showing <= 4 ? showing : 4);
  }
}

TEST(LogonDisplayEndToEnd, MissingDefaultMessageEndsTheRunAfterTheHeader) {
  SetupFields setup = RemoteOnly();
  setup.default_message_on = 1;
  setup.read_limit = 2;
  const std::string post = PostRecordBytes(1, 3, "Jane Caller");
  Board board(setup, post, "FALSE");
  auto door = board.StartLogon();
  const ExitStatus status = door->WaitForExit();

  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, kEndedOnError);
  EXPECT_EQ(door->LineOutput(), LogonHeader("The Sysop!", false));
  EXPECT_EQ(door->ConsoleOutput(), "");
  EXPECT_EQ(door->ErrorOutput(), "sfquipw2: error 53 (file not found): cannot open " +
                                     (board.DoorDir() / "SFQUIPWL.DFT").string() +
                                     ": No such file or directory\n")
      << "the sysop learns why the caller saw no message";
  EXPECT_EQ(board.PostOnDisk(), post);
}

// The pause is never answered, yet the count must go from 4 to 5.
TEST(LogonDisplayEndToEnd, HangUpDuringTheFinalPauseCountsTheShowingAndEndsAtOnce) {
  Board board(RemoteOnly(), PostRecordBytes(1, 4, "Jane Caller"));
  board.WritePostText({"Hello"});
  auto door = board.StartLogon();
  ASSERT_TRUE(door->WaitForLine(kPause));
  door->HangUpLine();
  const ExitStatus status = door->WaitForExit(kGoneLimit);

  EXPECT_TRUE(status.exited) << "still running " << kGoneLimit.count() << " ms after the hang-up";
  EXPECT_EQ(board.TimesRead(), 5);
}

// Twenty lines are enough to bring a pause inside the listing, which holds both runs open on the
// same post. The count must go from 2 to 4; if each run wrote back one more than it had read at
// its start, it would end at 3.
TEST(LogonDisplayEndToEnd, TwoLogonsShowingOnePostTogetherCountTwice) {
  Board board(RemoteOnly(), PostRecordBytes(1, 2, "Jane Caller"));
  board.WritePostText(NumberedLines(20));
  auto first = board.StartLogon();
  auto second = board.StartLogon();
  // Both wait inside the listing, then both go on at once.
  ASSERT_TRUE(first->WaitForLine(kPause));
  ASSERT_TRUE(second->WaitForLine(kPause));
  first->WriteLine(" ");
  second->WriteLine(" ");
  EXPECT_TRUE(AnswerFinalPause(*first).exited);
  EXPECT_TRUE(AnswerFinalPause(*second).exited);

  EXPECT_EQ(board.TimesRead(), 4);
}

// The door holds Jane's post at a pause when Bob's replaces it. It must not write Jane's record
// back, nor add its showing to Bob's count, so the record has to equal Bob's bytes with the count
// still 0.
TEST(LogonDisplayEndToEnd, PostMadeOnAnotherNodeDuringAPauseKeepsItsAuthorAndCount) {
  Board board(RemoteOnly(), PostRecordBytes(1, 1, "Jane Caller"));
  board.WritePostText(NumberedLines(20));
  auto door = board.StartLogon();
  ASSERT_TRUE(door->WaitForLine(kPause));

  // The other node posts as the door does: the text renamed into place,
  // then the record.
  const std::string new_post = PostRecordBytes(1, 0, "Bob Other");
  WriteFileBytes(board.DoorDir() / "BOB.TMP", CrLfText({"Bob's news"}));
  std::filesystem::rename(board.DoorDir() / "BOB.TMP", board.DoorDir() / "SFQUIPWL.TXT");
  WriteFileBytes(board.DoorDir() / "SFQUIPWL.DAT", new_post);

  door->WriteLine(" ");
  EXPECT_TRUE(AnswerFinalPause(*door).exited);
  EXPECT_EQ(board.PostOnDisk(), new_post);
  // The showing already under way reads its own text to the end.
  EXPECT_NE(door->LineOutput().find("Line 20\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quipwall::e2e
