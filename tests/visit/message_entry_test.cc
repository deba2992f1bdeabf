/*
 * Scripts a caller who writes a message and posts it, and checks what reaches the screen, the held
 * lines and the door files. A test queues its keys and prepares the files on a VisitRig first,
 * because Run then carries one step through to its end. EnterMessage puts the text in MessageLines
 * and its length in NewMessageLines; a yes at its save question leads on to posting, which
 * PostMessage does for a message already waiting. NewMessagePresent stays 1 until the message has
 * been posted. KeysLeft being 0 shows that the step took the queued keys down to the last.
 */
#include "visit/message_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "doorkit/door_clock.h"
#include "doorkit/door_kit.h"
#include "fakes/record_bytes.h"
#include "fakes/screen_text.h"
#include "visit/sysop_commands.h"
#include "visit/visit_test_support.h"

namespace quipwall {
namespace {

using testing::CrLfText;
using testing::Occurrences;
using testing::PostRecordBytes;
using visit_testing::VisitRig;
using Ending = VisitRig::Ending;

constexpr std::string_view kSaveQuestion =
    "\r\nDo you want to save this message?  You can save it at the main menu\r\n"
    "if you wish.  (Y = save now, N = save later for telegram option) ";
constexpr std::string_view kExceeded = "***You have exceeded the message length***\r\n";
constexpr std::string_view kPostingOff =
    "The sysop has the save feature turned off at this time...\r\n";
constexpr std::string_view kSecretQuestion = "\r\nSend this post secretly? (Y/n)";

// Five lines, more than the tests here post over it. If posting wrote over the old text in place
// instead of replacing the file, the tail of these lines would still be there and the comparison
// of the whole file would fail.
const std::vector<std::string> kOlderPost = {"~7An older post", "~7with more lines",
                                             "~7than the new one", "~7ever had", "~7at all"};

std::vector<std::string> HeldLines(const VisitState& visit) {
  return std::vector<std::string>(visit.MessageLines.begin() + 1,
                                  visit.MessageLines.begin() + 1 + visit.NewMessageLines);
}

// Reading goes from left to right and a tilde uses up whatever follows it, even another tilde: in
// "~~A" the first takes the second away and A is left. At the end of a line there is nothing to
// take, so the tilde goes alone.
TEST(StripColorMacrosTest, DropsEachTildeWithTheCharacterAfterIt) {
  struct Case {
    std::string_view line;
    std::string_view stripped;
  };
  const Case cases[] = {
      {"~7Hello ~fworld", "Hello world"},
      {"~7", ""},
      {"~~A", "A"},
      {"~c~e", ""},
      {"ends in a tilde~", "ends in a tilde"},
      {"", ""},
      {"plain text stays", "plain text stays"},
      {"`M~P keeps other codes but not ~Zthe tilde ones",
       "`M keeps other codes but not the tilde ones"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line(c.line);
    EXPECT_EQ(StripColorMacros(line), c.stripped);
    EXPECT_EQ(line, c.line);
  }
}

TEST(EnterMessageTest, ThirdLineOfThreeIsFollowedByTheLengthMessageAndTheSaveQuestion) {
  VisitRig rig;
  rig.SetLinesPerPost(3);
  // The third Enter fills the limit of 3, so entry stops without a blank line and the n already
  // answers the save question.
  rig.Type("one\rtwo\rthree\rn");

  EXPECT_EQ(rig.Run(EnterMessage), Ending::kReturned);

  EXPECT_EQ(rig.KeysLeft(), 0u);
  const std::string expected =
      "\r\nYou have 3  lines for your message.\r\n"
      "Press <ENTER> on a blank line to finish.  You may begin...\r\n\r\n"
      " 1  one\r\n 2  two\r\n 3  three\r\n" +
      std::string(kExceeded) + std::string(kSaveQuestion);
  const std::string& local = rig.Local();
  // Only the tail is compared. Without this check a shorter transcript would make the unsigned
  // subtraction below wrap round and substr throw.
  ASSERT_GE(local.size(), expected.size());
  EXPECT_EQ(local.substr(local.size() - expected.size()), expected);
  EXPECT_EQ(rig.visit.NewMessagePresent, 1);
  EXPECT_EQ(HeldLines(rig.visit), (std::vector<std::string>{"~7one", "~7two", "~7three"}));
  EXPECT_FALSE(rig.DoorFileExists("SFQUIPWL.TXT"));
}

TEST(EnterMessageTest, LineLimitStaysInsideMessageLinesAfterTheSetUpRecordIsReadAgain) {
  // Start-up sized MessageLines for 10 lines. The sysop's toggle then reads
  // the set-up record again, and the file may hold another, or a damaged,
  // LinesPerPost: the entry keeps to what start-up would have allowed and
  // MessageLines can hold, and says so.
  struct Case {
    std::int16_t on_disk;
    int limit;
  };
  // A LinesPerPost of 0 or -3 is raised to 1, 500 is cut to the 10 that start-up made room for,
  // and 5 is within both bounds and stays.
  for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{500, 10}, Case{5, 5}}) {
    SCOPED_TRACE(c.on_disk);
    VisitRig rig;
    rig.MakeCallerSysop();
    ConfigRecord on_disk = rig.door.config;
    on_disk.LinesPerPost = c.on_disk;
    rig.WriteDoorFile("SFQUIPWL.CFG", on_disk.Encode());
    rig.Type(" ");
    ASSERT_EQ(rig.Run(TogglePosting), Ending::kReturned);
    rig.fakes.console.printed.clear();
    for (int i = 0; i < c.limit; ++i) rig.Type("a\r");
    rig.Type("n");

    EXPECT_EQ(rig.Run(EnterMessage), Ending::kReturned);

    EXPECT_EQ(rig.KeysLeft(), 0u);
    const std::string limit_text = c.limit < 10 ? std::to_string(c.limit) + " " : "10";
    EXPECT_EQ(Occurrences(rig.Local(), "You have " + limit_text + " lines for your message."), 1u);
    EXPECT_EQ(Occurrences(rig.Local(), kExceeded), 1u);
    EXPECT_EQ(rig.visit.NewMessageLines, c.limit);
  }
}

TEST(EnterMessageTest, WordWrappedOffTheLastAllowedLineIsDropped) {
  VisitRig rig;
  rig.SetLinesPerPost(1);
  std::string full_line;
  for (int i = 0; i < 15; ++i) full_line += "word ";  // 75 visible characters
  rig.Type(full_line + "x" + "n");

  EXPECT_EQ(rig.Run(EnterMessage), Ending::kReturned);

  EXPECT_EQ(rig.KeysLeft(), 0u);
  EXPECT_EQ(HeldLines(rig.visit), (std::vector<std::string>{"~7" + full_line}));
  EXPECT_EQ(Occurrences(rig.Local(), kExceeded), 1u);
}

TEST(EnterMessageTest, EntryEndsAtTheFirstLineWithoutVisibleText) {
  const std::vector<std::string> kWaiting = {"~7waiting one", "~7waiting two"};
  struct Case {
    std::string_view name;
    bool waiting_before;
    std::string_view keys;  // after the key that declines the waiting message
    std::vector<std::string> held;
    bool question;
  };
  const Case cases[] = {
      {"enter at once keeps the waiting message whole", true, "\r", kWaiting, false},
      {"macros alone on line 1 keep it too", true, "~c~e\r", kWaiting, false},
      {"enter at once with nothing waiting leaves none", false, "\r", {}, false},
      {"an empty second line ends a one-line message", true, "new\r\rn", {"~7new"}, true},
      {"macros alone end it as well", true, "new\r~c~e\rn", {"~7new"}, true},
      {"blanks are text, not an ending", false, "  \r\rn", {"~7  "}, true},
      {"a chosen colour begins the next line",
       false,
       "~cred\rblue\r\rn",
       {"~7~cred", "~cblue"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisitRig rig;
    if (c.waiting_before) {
      rig.SetWaitingMessage(kWaiting);
      rig.Type("x");
    }
    rig.Type(c.keys);

    EXPECT_EQ(rig.Run(EnterMessage), Ending::kReturned);

    EXPECT_EQ(rig.KeysLeft(), 0u);
    EXPECT_EQ(rig.visit.NewMessagePresent, c.held.empty() ? 0 : 1);
    EXPECT_EQ(HeldLines(rig.visit), c.held);
    EXPECT_EQ(Occurrences(rig.Local(), kSaveQuestion), c.question ? 1u : 0u);
    EXPECT_FALSE(rig.DoorFileExists("SFQUIPWL.TXT"));
  }
}

TEST(EnterMessageTest, SaveKeyAtTheWaitingOfferPostsTheWaitingMessageWithoutANewEntry) {
  for (std::string_view key : {"S", "s"}) {
    SCOPED_TRACE(key);
    VisitRig rig;
    rig.SetWaitingMessage({"~7waiting one", "~ewaiting two"});
    rig.Type(key);

    EXPECT_EQ(rig.Run(EnterMessage), Ending::kReturned);

    EXPECT_EQ(Occurrences(rig.Local(),
                          "A new message is ready to be saved, do you wish to save it\r\n"
                          "or write a new one? (Press (S) to save, any other key to continue)"),
              1u);
    EXPECT_EQ(Occurrences(rig.Local(), "You may begin"), 0u);
    EXPECT_EQ(rig.DoorFile("SFQUIPWL.TXT"), "~7waiting one\r\n~ewaiting two\r\n");
    EXPECT_EQ(rig.visit.NewMessagePresent, 0);
  }
}

TEST(EnterMessageTest, PostingCommitsThenWritesRecordAndTextUnderTheRecordLock) {
  VisitRig rig;
  rig.StorePost(0, 3, "Old Author");
  rig.WriteDoorFile("SFQUIPWL.TXT", CrLfText(kOlderPost));
  // Two lines, an empty one to finish, then yes. The second line is held as "~7~ebright": the
  // typed macro comes after the ~7 and does not take its place.
  rig.Type("first\r~ebright\r\ry");

  EXPECT_EQ(rig.Run(EnterMessage), Ending::kReturned);

  EXPECT_EQ(rig.KeysLeft(), 0u);
  EXPECT_EQ(Occurrences(rig.Local(), std::string(kSaveQuestion) + "Y\r\n"), 1u);
  EXPECT_EQ(rig.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 0, "Jane Caller"));
  EXPECT_EQ(rig.DoorFile("SFQUIPWL.TXT"), "~7first\r\n~7~ebright\r\n");
  // The record is locked before the history is read and closed last, so the whole exchange runs
  // under one lock. Both new files are prepared under temporary names first, where a failure
  // leaves the old ones untouched. SFQUIPWL.NEW is committed ahead of the renames and removed
  // after the record is written, so it exists for as long as text, history and record can
  // disagree.
  EXPECT_EQ(rig.files.log,
            (std::vector<std::string>{
                "open SFQUIPWL.CFG", "close SFQUIPWL.CFG", "open SFQUIPWL.DAT", "lock SFQUIPWL.DAT",
                "open for reading SFQUIPWL.HIS", "temporary SFQUIPWL.TXT", "temporary SFQUIPWL.HIS",
                "commit SFQUIPWL.NEW", "rename SFQUIPWL.HIS", "rename SFQUIPWL.TXT",
                "write SFQUIPWL.DAT", "remove SFQUIPWL.NEW", "close SFQUIPWL.DAT"}));
  EXPECT_FALSE(rig.DoorFileExists("SFQUIPWL.NEW"));
  // The post it replaced is kept, as it was when it was replaced.
  testing::KeptPostFields replaced;
  replaced.author_name = testing::FixedText("Old Author", 30);
  replaced.author_shown = 0;
  replaced.times_read = 3;
  replaced.text = CrLfText(kOlderPost);
  replaced.number = 1;
  EXPECT_EQ(testing::DecodeHistoryFile(rig.DoorFile("SFQUIPWL.HIS")),
            std::vector<testing::KeptPostFields>{replaced});
  EXPECT_EQ(rig.visit.post, PostRecord::Decode(rig.DoorFile("SFQUIPWL.DAT")));
  EXPECT_EQ(rig.visit.NewMessagePresent, 0);
  EXPECT_EQ(rig.visit.NewMessageLines, 0);
}

TEST(PostMessageTest, RefusesOnlyWhilePostingOffIsOneAndKeepsTheMessageWaiting) {
  struct Case {
    std::int16_t posting_off;
    bool refused;
  };
  for (const Case c : {Case{1, true}, Case{0, false}, Case{2, false}}) {
    SCOPED_TRACE(c.posting_off);
    VisitRig rig;
    // The switch is changed in the file and not in rig.door.config, so a refusal can come only
    // from reading the set-up again.
    ConfigRecord on_disk = rig.door.config;
    on_disk.PostingOff = c.posting_off;
    rig.WriteDoorFile("SFQUIPWL.CFG", on_disk.Encode());
    rig.SetWaitingMessage({"~7hello"});
    const std::string record_before = rig.DoorFile("SFQUIPWL.DAT");
    if (c.refused) rig.Type(" ");  // the refusal waits for a key

    EXPECT_EQ(rig.Run(PostMessage), Ending::kReturned);

    EXPECT_EQ(rig.KeysLeft(), 0u);
    EXPECT_EQ(Occurrences(rig.Local(), kPostingOff), c.refused ? 1u : 0u);
    EXPECT_EQ(rig.visit.NewMessagePresent, c.refused ? 1 : 0);
    if (c.refused) {
      EXPECT_EQ(rig.DoorFile("SFQUIPWL.DAT"), record_before);
      EXPECT_FALSE(rig.DoorFileExists("SFQUIPWL.TXT"));
      EXPECT_EQ(rig.files.log,
                (std::vector<std::string>{"open SFQUIPWL.CFG", "close SFQUIPWL.CFG"}))
          << "the switch read as the file has it now, and nothing written";
    } else {
      EXPECT_EQ(rig.DoorFile("SFQUIPWL.TXT"), "~7hello\r\n");
    }
  }
}

TEST(PostMessageTest, SecretQuestionGoesToEveryCallerWhenAllowedElseToTheSysopAlone) {
  struct Case {
    std::string_view name;
    bool sysop;
    std::int16_t secret_allowed;
    std::string_view key;
    bool asked;
    std::int16_t author_shown;
  };
  // The answer y gives author_shown 0 and n gives 1. Enter gives 1 as well, although the question
  // shows Y as the capital letter. A plain caller is asked when SecretAllowed is not 0, the sysop
  // in both settings.
  const Case cases[] = {
      {"caller, allowed, y", false, 1, "y", true, 0},
      {"caller, allowed, Y", false, 1, "Y", true, 0},
      {"caller, allowed, n", false, 1, "n", true, 1},
      {"caller, allowed, enter", false, 1, "\r", true, 1},
      {"caller, any nonzero allows", false, 7, "y", true, 0},
      {"caller, not allowed", false, 0, "", false, 1},
      {"sysop, not allowed, y", true, 0, "y", true, 0},
      {"sysop, allowed, n", true, 1, "n", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisitRig rig;
    if (c.sysop) rig.MakeCallerSysop();
    rig.door.config.SecretAllowed = c.secret_allowed;
    rig.SetWaitingMessage({"~7hello"});
    rig.Type(c.key);

    EXPECT_EQ(rig.Run(PostMessage), Ending::kReturned);

    EXPECT_EQ(rig.KeysLeft(), 0u);
    // The answer is echoed right after the question.
    EXPECT_EQ(Occurrences(rig.Local(), std::string(kSecretQuestion) + std::string(c.key)),
              c.asked ? 1u : 0u);
    EXPECT_EQ(Occurrences(rig.Local(), "secretly"), c.asked ? 1u : 0u);
    EXPECT_EQ(rig.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(c.author_shown, 0, "Jane Caller"));
  }
}

TEST(PostMessageTest, NoAnswerAtTheSecretQuestionPostsWholeUnderItsDefault) {
  enum class Silence { kHangUp, kTimeOut };
  struct Case {
    std::string_view name;
    bool sysop;
    std::int16_t secret_allowed;
    Silence silence;
    std::int16_t author_shown;
  };
  // Silence is not the same as Enter: where secret posts are allowed it posts with author_shown 0,
  // while Enter gives 1. For a sysop on a board that does not allow them, silence gives 1.
  const Case cases[] = {
      {"caller hangs up", false, 1, Silence::kHangUp, 0},
      {"caller times out", false, 1, Silence::kTimeOut, 0},
      {"any nonzero allows", false, 7, Silence::kHangUp, 0},
      {"sysop times out where secret posts are allowed", true, 1, Silence::kTimeOut, 0},
      {"sysop hangs up where they are not", true, 0, Silence::kHangUp, 1},
      {"sysop times out where they are not", true, 0, Silence::kTimeOut, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisitRig rig;
    if (c.sysop) rig.MakeCallerSysop();
    rig.door.config.SecretAllowed = c.secret_allowed;
    rig.WriteDoorFile("SFQUIPWL.TXT", CrLfText(kOlderPost));
    rig.SetWaitingMessage({"~7hello", "~7there"});
    DoorState& state = rig.door.kit.state;
    if (c.silence == Silence::kHangUp) {
      rig.fakes.key_wait.max_waits = 3;
      // The carrier goes at the first wait for a key, so the question has been printed and is left
      // without an answer.
      rig.fakes.key_wait.on_wait = [&rig](long) { rig.fakes.serial.carrier = false; };
    } else {
      state.IdleMinutes = 1;
      // Idle time is counted from LastMinute, so it starts at the present clock minute; the limit
      // of one minute then takes many more waits than a hang-up, hence 200.
      state.LastMinute = ClockMinutes(rig.door.kit);
      rig.fakes.key_wait.max_waits = 200;
    }

    EXPECT_EQ(rig.Run(PostMessage), Ending::kReturned);

    EXPECT_EQ(state.ExitFlags,
              c.silence == Silence::kHangUp ? exit_flag::kCarrierLost : exit_flag::kInactivity);
    EXPECT_EQ(Occurrences(rig.Local(), kSecretQuestion), 1u);
    EXPECT_EQ(rig.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(c.author_shown, 0, "Jane Caller"));
    EXPECT_EQ(rig.DoorFile("SFQUIPWL.TXT"), "~7hello\r\n~7there\r\n");
    EXPECT_EQ(rig.visit.NewMessagePresent, 0);
  }
}

TEST(PostMessageTest, FailureWhilePostingShowsOnlyTheCodeOnItsOwnLineAndEnds) {
  struct Case {
    std::string_view name;
    std::int16_t secret_allowed;
    std::string_view key;
    std::string_view local;
  };
  const Case cases[] = {
      {"nothing printed before", 0, "", " 61\r\n"},
      {"after the echoed answer", 1, "n", "\r\nSend this post secretly? (Y/n)n\r\n 61\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisitRig rig;
    rig.door.config.SecretAllowed = c.secret_allowed;
    rig.WriteDoorFile("SFQUIPWL.TXT", CrLfText(kOlderPost));
    rig.SetWaitingMessage({"~7hello"});
    rig.files.fail_replace_with = 61;
    const std::string record_before = rig.DoorFile("SFQUIPWL.DAT");
    rig.Type(c.key);

    EXPECT_EQ(rig.Run(PostMessage), Ending::kProgramEnded);

    EXPECT_EQ(rig.trapped_code, 0) << "posting has a trap of its own";
    EXPECT_EQ(rig.Local(), c.local);
    EXPECT_EQ(rig.fakes.console.clears, 0);
    EXPECT_EQ(rig.fakes.serial.close_calls, 1);
    // The text could not be written, so nothing was committed: the record
    // was never touched and the older text stays under its own author.
    EXPECT_EQ(rig.DoorFile("SFQUIPWL.DAT"), record_before);
    EXPECT_EQ(rig.DoorFile("SFQUIPWL.TXT"), CrLfText(kOlderPost));
    EXPECT_FALSE(rig.DoorFileExists("SFQUIPWL.NEW"));
    // The log breaks off at the temporary text file: no commit, no rename, no record write. The
    // record file is still closed, so the failure does not leave it open.
    EXPECT_EQ(rig.files.log, (std::vector<std::string>{
                                 "open SFQUIPWL.CFG", "close SFQUIPWL.CFG", "open SFQUIPWL.DAT",
                                 "lock SFQUIPWL.DAT", "open for reading SFQUIPWL.HIS",
                                 "temporary SFQUIPWL.TXT", "close SFQUIPWL.DAT"}));
  }
}

TEST(EnterMessageTest, VisitEndingDuringEntryKeepsTheTypedLinesWaitingAndPostsNothing) {
  VisitRig rig;
  rig.Type("hello\r");
  rig.fakes.key_wait.max_waits = 3;
  rig.fakes.key_wait.on_wait = [&rig](long) { rig.fakes.serial.carrier = false; };

  EXPECT_EQ(rig.Run(EnterMessage), Ending::kReturned);

  EXPECT_NE(rig.door.kit.state.ExitFlags & exit_flag::kCarrierLost, 0);
  EXPECT_EQ(rig.visit.NewMessagePresent, 1);
  EXPECT_EQ(HeldLines(rig.visit), std::vector<std::string>{"~7hello"});
  EXPECT_EQ(rig.files.log, std::vector<std::string>{});
}

}  // namespace
}  // namespace quipwall
