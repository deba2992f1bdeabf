#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"
#include "fakes/header_texts.h"

// A caller's visit run as the board runs it: the drop file's path as the
// command line, the caller on a pseudo-terminal, drive C mapped to a
// temporary board. The caller composes a message and sends it on.
namespace quipwall::e2e {
namespace {

constexpr std::string_view kSent = "Sent telegram!";

/// A board with the door's files in DOOR and the board's own in SF: a
/// remote caller without ANSI, security 10, and two users.
class Board : public BoardFolder {
 public:
  explicit Board(const SetupFields& setup) {
    WriteFileBytes(DoorDir() / "SFQUIPWL.CFG", SetupRecordBytes(setup));
    WriteFileBytes(DoorDir() / "SFQUIPWL.DAT", PostRecordBytes(1, 0, "Old Author"));
    WriteFileBytes(DoorDir() / "SFQUIPWL.TXT", "An older post\r\n");
    WriteFileBytes(Path("SF/SFDOORS.DAT"), CrLfText({"1", "JANE CALLER", "x", "x", "38400", "1",
                                                     "50", "x", "x", "FALSE", "10"}));
    WriteFileBytes(Path("SF/WORK/SFUSERS.PTR"),
                   UserPointerRecord("Mary Jones") + UserPointerRecord("John Smith"));
  }

  /// The caller's visit, the drop file's path typed in lower case.
  DoorOptions VisitOptions() const {
    DoorOptions options = BoardFolder::VisitOptions("SF/SFDOORS.DAT");
    options.args = {"c:\\sf\\sfdoors.dat"};
    return options;
  }
};

SetupFields RemoteOnly() {
  SetupFields setup;
  setup.local_display_on = 0;
  return setup;
}

/// From the menu: composes `lines` (each ended by Enter, then an empty
/// line) and answers the save question with `save_key`.
void ComposeMessage(DoorProcess& door, const std::vector<std::string>& lines,
                    std::string_view save_key) {
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "E"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, "You may begin...", lines.front() + "\r"));
  for (std::size_t i = 1; i <= lines.size(); ++i) {
    const std::string number = " " + std::to_string(i + 1) + "  ";
    ASSERT_NO_FATAL_FAILURE(Answer(door, number, i < lines.size() ? lines[i] + "\r" : "\r"));
  }
  ASSERT_NO_FATAL_FAILURE(Answer(door, kSaveNow, save_key));
}

/// Sends the waiting message to `typed_name` from the menu; the telegram
/// file must be whole by the time the confirmation arrives.
void SendTelegramTo(DoorProcess& door, std::string_view typed_name,
                    const std::filesystem::path& telegram_file, std::string* file_at_confirmation) {
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "T"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kRecipient, std::string(typed_name) + "\r"));
  ASSERT_TRUE(door.WaitForLine(kSent)) << door.LineOutput();
  *file_at_confirmation = ReadFileBytes(telegram_file);
  ASSERT_TRUE(door.WriteLine(" "));
}

void LeaveDoor(DoorProcess& door) {
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "Q"));
  const ExitStatus status = door.WaitForExit();
  EXPECT_TRUE(status.exited) << door.LineOutput();
  EXPECT_EQ(status.code, 0);
}

/// Checks the telegram's bytes; its date and time only by their pattern.
void ExpectTelegram(const std::string& file, const std::vector<std::string>& body) {
  const std::string head = quipwall::testing::TelegramHeader("Jane Caller");
  std::string tail = "\r\n";
  for (const std::string& line : body) tail += line + "\r\n";
  tail += "\x10\r\n";
  ASSERT_GT(file.size(), head.size() + tail.size()) << file;
  EXPECT_EQ(file.substr(0, head.size()), head);
  EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
  const std::string stamp = file.substr(head.size(), file.size() - head.size() - tail.size());
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(on \d\d-\d\d-\d{4} at \d\d:\d\d:\d\d\r\n)")))
      << stamp;
}

TEST(VisitMessagesEndToEnd, TelegramTypedInCapitalsReachesTheUserStoredInProperCase) {
  Board board(RemoteOnly());
  DoorProcess door(board.VisitOptions());
  const std::filesystem::path telegram = board.Path("SF/DISPLAY/2.BBS");

  ASSERT_NO_FATAL_FAILURE(ComposeMessage(door, {"Hello there", "~5Colour line"}, "n"));
  std::string at_confirmation;
  ASSERT_NO_FATAL_FAILURE(SendTelegramTo(door, "JOHN SMITH", telegram, &at_confirmation));
  ASSERT_NO_FATAL_FAILURE(LeaveDoor(door));

  ExpectTelegram(ReadFileBytes(telegram), {"Hello there", "Colour line"});
  EXPECT_EQ(at_confirmation, ReadFileBytes(telegram)) << "confirmed only once written";
  EXPECT_NE(door.LineOutput().find("Searching for John Smith\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(board.Path("SF/DISPLAY/1.BBS")));
  EXPECT_EQ(ReadFileBytes(board.DoorDir() / "SFQUIPWL.DAT"), PostRecordBytes(1, 0, "Old Author"));
}

TEST(VisitMessagesEndToEnd, WithPostingOffTheMessageIsRefusedButStillOfferedToReviewAndTelegram) {
  SetupFields setup = RemoteOnly();
  setup.posting_off = 1;
  Board board(setup);
  DoorProcess door(board.VisitOptions());
  const std::filesystem::path telegram = board.Path("SF/DISPLAY/2.BBS");

  ASSERT_NO_FATAL_FAILURE(ComposeMessage(door, {"Hi all"}, "Y"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kPostingOff, " "));
  ASSERT_TRUE(door.WaitForLine("New message present, save or send as a telegram."));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "N"));
  ASSERT_NO_FATAL_FAILURE(Answer(
      door, "The current message...\r\n\r\nHi all\r\nDo you wish to save this message? (Y/n)",
      "Y"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kPostingOff, " "));
  std::string at_confirmation;
  ASSERT_NO_FATAL_FAILURE(SendTelegramTo(door, "john smith", telegram, &at_confirmation));
  ASSERT_NO_FATAL_FAILURE(LeaveDoor(door));

  ExpectTelegram(ReadFileBytes(telegram), {"Hi all"});
  EXPECT_EQ(ReadFileBytes(board.DoorDir() / "SFQUIPWL.DAT"), PostRecordBytes(1, 0, "Old Author"));
  EXPECT_EQ(ReadFileBytes(board.DoorDir() / "SFQUIPWL.TXT"), "An older post\r\n");
}

}  // namespace
}  // namespace quipwall::e2e
