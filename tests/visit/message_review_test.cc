#include "visit/message_review.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "fakes/record_bytes.h"
#include "fakes/screen_text.h"
#include "visit/visit_test_support.h"

namespace quipwall {
namespace {

using testing::CrLfText;
using testing::FixedText;
using testing::NumberedLines;
using testing::Occurrences;
using testing::PostRecordBytes;
using visit_testing::VisitRig;
using Ending = VisitRig::Ending;

constexpr std::string_view kPostPause = "Press a key to continue\r\n";
constexpr std::string_view kMacroPause = "Press any key to continue\r\n";
constexpr std::string_view kNoPost = "You need to enter one, no message present to be viewed\r\n";
constexpr std::string_view kSaveQuestion = "Do you wish to save this message? (Y/n)";

/// 79 columns of " - ", the rule under the post's author.
std::string Separator() {
  // 27 repeats give 81 characters; the cut to 79 removes the last dash and the blank after it.
  std::string rule;
  for (int i = 0; i < 27; ++i) rule += " - ";
  return rule.substr(0, 79);
}

/// The tail of the local screen's transcript, as long as `expected`.
std::string Tail(const std::string& text, std::size_t length) {
  // A text shorter than the wanted length comes back whole, so the comparison fails with readable
  // output where the unsigned subtraction would have wrapped.
  return text.size() < length ? text : text.substr(text.size() - length);
}

TEST(ReviewPostTest, PausesAfterTenLinesThenEveryTwentyOneAndEndsWithAKeyWaitWithoutPrompt) {
  struct Case {
    int lines;
    int pauses;
  };
  for (const Case c : {Case{0, 0}, Case{10, 0}, Case{11, 1}, Case{31, 1}, Case{32, 2}}) {
    SCOPED_TRACE(c.lines);
    VisitRig rig;
    const std::vector<std::string> lines = NumberedLines(c.lines);
    rig.WriteDoorFile("SFQUIPWL.TXT", CrLfText(lines));
    rig.Type(std::string(static_cast<std::size_t>(c.pauses) + 1, ' '));

    EXPECT_EQ(rig.Run(ReviewPost), Ending::kReturned);

    EXPECT_EQ(rig.KeysLeft(), 0u) << "one key per pause and one at the end";
    std::string listing = Separator() + "\r\n";
    for (int i = 1; i <= c.lines; ++i) {
      if (i == 11 || i == 32) listing += kPostPause;
      listing += lines[static_cast<std::size_t>(i - 1)] + "\r\n";
    }
    EXPECT_EQ(Tail(rig.Local(), listing.size()), listing);
    EXPECT_EQ(Occurrences(rig.Local(), kPostPause), static_cast<std::size_t>(c.pauses));
  }
}

TEST(ReviewPostTest, HeaderNamesTheAuthorOrHidesItAndShowsExpiredPostsToo) {
  struct Case {
    std::string_view name;
    std::int16_t author_shown;
    std::int16_t times_read;
    std::string author_text;
  };
  // The author is named when author_shown is exactly 1, so 2 hides the name just as 0 does. The
  // nine reads of the expired post do not keep it from being listed.
  const Case cases[] = {
      {"open post", 1, 0, FixedText("Old Author", 30)},
      {"expired open post", 1, 9, FixedText("Old Author", 30)},
      {"secret post", 0, 2, "Gee, who was it?"},
      {"any value but 1 is secret", 2, 2, "Gee, who was it?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisitRig rig;
    rig.StorePost(c.author_shown, c.times_read, "Old Author");
    rig.WriteDoorFile("SFQUIPWL.TXT", "~ehello\r\n");
    rig.Type(" ");

    EXPECT_EQ(rig.Run(ReviewPost), Ending::kReturned);

    EXPECT_EQ(rig.Local(),
              "Message by " + c.author_text + "\r\n\r\n\r\n" + Separator() + "\r\nhello\r\n");
  }
}

TEST(ReviewPostTest, ClearsTheRemoteScreenAndSetsLightGreenRawBeforeAnything) {
  struct Case {
    bool ansi;
    std::string_view first_bytes;
  };
  // Without ANSI there is no clear sequence, and three line ends take its place.
  for (const Case c : {Case{true, "\x1b[2J\x1b[H\x1b[0;1;32;40mMessage by "},
                       Case{false, "\r\n\r\n\r\nMessage by "}}) {
    SCOPED_TRACE(c.ansi);
    VisitRig rig;
    rig.door.kit.state.AnsiMode = c.ansi;
    rig.door.kit.state.ColorMode = c.ansi;
    rig.WriteDoorFile("SFQUIPWL.TXT", "hello\r\n");
    rig.Type(" ");

    EXPECT_EQ(rig.Run(ReviewPost), Ending::kReturned);

    EXPECT_EQ(rig.fakes.serial.sent.substr(0, c.first_bytes.size()), c.first_bytes);
    EXPECT_EQ(rig.fakes.console.clears, 1);
  }
}

TEST(ReviewPostTest, ShowsThePostAsTheRecordFileHoldsItNow) {
  struct Case {
    std::string_view name;
    std::int16_t times_read_in_memory;
    std::int16_t times_read_on_disk;
    bool shown;
  };
  const Case cases[] = {
      {"posted elsewhere since start-up", -1, 0, true},
      {"erased elsewhere since start-up", 0, -1, false},
      {"any negative count is no post", 0, -7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisitRig rig;
    // Disk and memory are made to disagree, so the outcome tells which one was used: -1 in memory
    // with 0 on disk is shown, 0 with -1 is not.
    rig.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, c.times_read_on_disk, "Disk Author"));
    rig.visit.post.TimesRead = c.times_read_in_memory;
    rig.WriteDoorFile("SFQUIPWL.TXT", "hello\r\n");
    rig.Type(" ");

    EXPECT_EQ(rig.Run(ReviewPost), Ending::kReturned);

    EXPECT_EQ(rig.KeysLeft(), 0u);
    EXPECT_EQ(rig.visit.post, PostRecord::Decode(rig.DoorFile("SFQUIPWL.DAT")));
    EXPECT_EQ(Occurrences(rig.Local(), "Message by Disk Author"), c.shown ? 1u : 0u);
    EXPECT_EQ(Occurrences(rig.Local(), kNoPost), c.shown ? 0u : 1u);
    EXPECT_EQ(std::count(rig.files.log.begin(), rig.files.log.end(), "read SFQUIPWL.TXT"),
              c.shown ? 1 : 0);
  }
}

TEST(ReviewPostTest, PostWhoseTextFileIsMissingGoesToTheErrorTrap) {
  VisitRig rig;

  // The failure reaches the trap before the header is printed, so a post without its text leaves
  // nothing half shown. No key is queued, as the step ends without a wait.
  EXPECT_EQ(rig.Run(ReviewPost), Ending::kProgramEnded);

  EXPECT_EQ(rig.trapped_code, 53);
  EXPECT_EQ(Occurrences(rig.Local(), "Message by"), 0u);
}

TEST(ReviewNewMessageTest, PausesRightAfterLineElevenThenAsksToSave) {
  struct Case {
    int lines;
    int pauses;
  };
  for (const Case c : {Case{1, 0}, Case{10, 0}, Case{11, 1}, Case{30, 1}}) {
    SCOPED_TRACE(c.lines);
    VisitRig rig;
    rig.SetLinesPerPost(30);
    const std::vector<std::string> lines = NumberedLines(c.lines);
    rig.SetWaitingMessage(lines);
    rig.Type(std::string(static_cast<std::size_t>(c.pauses), ' ') + "n");

    EXPECT_EQ(rig.Run(ReviewNewMessage), Ending::kReturned);

    EXPECT_EQ(rig.KeysLeft(), 0u);
    std::string expected = "The current message...\r\n\r\n";
    for (int i = 1; i <= c.lines; ++i) {
      expected += lines[static_cast<std::size_t>(i - 1)] + "\r\n";
      if (i == 11) expected += kMacroPause;
    }
    expected += kSaveQuestion;
    EXPECT_EQ(Tail(rig.Local(), expected.size()), expected);
  }
}

TEST(ReviewNewMessageTest, OnlyYesAtTheQuestionPostsTheMessage) {
  struct Case {
    std::string_view key;
    bool posted;
  };
  // Enter is not taken as yes, even though the question shows Y as the capital letter.
  for (const Case c : {Case{"Y", true}, Case{"y", true}, Case{"n", false}, Case{"\r", false}}) {
    SCOPED_TRACE(c.key);
    VisitRig rig;
    rig.SetWaitingMessage({"~7first", "~csecond"});
    rig.Type(c.key);

    EXPECT_EQ(rig.Run(ReviewNewMessage), Ending::kReturned);

    EXPECT_EQ(rig.visit.NewMessagePresent, c.posted ? 0 : 1);
    // DoorFile gives an empty string when nothing was posted, as this test does not set up
    // SFQUIPWL.TXT.
    EXPECT_EQ(rig.DoorFile("SFQUIPWL.TXT"), c.posted ? "~7first\r\n~csecond\r\n" : "");
    EXPECT_EQ(rig.DoorFile("SFQUIPWL.DAT"), c.posted ? PostRecordBytes(1, 0, "Jane Caller")
                                                     : PostRecordBytes(1, 0, "Old Author"));
  }
}

TEST(ReviewNewMessageTest, WithoutAWaitingMessageSaysSoAndWaitsForAKey) {
  VisitRig rig;
  rig.Type(" ");

  EXPECT_EQ(rig.Run(ReviewNewMessage), Ending::kReturned);

  EXPECT_EQ(rig.KeysLeft(), 0u);
  const std::string expected =
      "A new message does not exist..." + std::string(kMacroPause) + "\r\n";
  EXPECT_EQ(Tail(rig.Local(), expected.size()), expected);
  EXPECT_EQ(Occurrences(rig.Local(), kSaveQuestion), 0u);
}

}  // namespace
}  // namespace quipwall
