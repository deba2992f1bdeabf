/*
 * Checks sending the waiting message as a telegram to another user of the board. The option first
 * decides whether the caller may use it, then looks for the user list, asks for a name, puts it in
 * proper case and searches the list's 31-byte records. The position of the first match, counted
 * from 1, numbers the display file the telegram is appended to. The tests build a board folder,
 * queue keys, run the option and check files, screen and leftover keys. Hooks on file and key
 * events let a test drop the line or look at the screen midway.
 */
#include "visit/telegram.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "doorkit/door_kit.h"
#include "fakes/header_texts.h"
#include "fakes/record_bytes.h"
#include "fakes/screen_text.h"
#include "visit/visit_test_support.h"

namespace quipwall {
namespace {

using testing::FixedText;
using testing::Joined;
using testing::Occurrences;
using visit_testing::VisitRig;
using Ending = VisitRig::Ending;

constexpr std::string_view kNoMatch = "A match could not be found\r\n";
constexpr std::string_view kSent = "Sent telegram!\r\n";
// Relative to the rig's board folder; the door itself opens the same file as
// C:\SF\WORK\SFUSERS.PTR, the form seen in the file log.
constexpr std::string_view kUsersFile = "SF/WORK/SFUSERS.PTR";

/// One 31-byte record of the board's user pointer file: the length byte,
/// then the name padded with a filler the door must not read.
std::string UserRecord(int length, std::string_view name) {
  return testing::UserPointerRecord(length, name, '#');
}

/// A record whose length byte is the name's own length.
std::string User(std::string_view name) { return UserRecord(static_cast<int>(name.size()), name); }

/// The telegram from the rig's caller, sent at the fake clock's noon.
std::string Telegram(const std::vector<std::string>& body) {
  std::string text = testing::TelegramHeader("Jane Caller") + "on 12-23-2026 at 12:00:00\r\n\r\n";
  for (const std::string& line : body) text += line + "\r\n";
  return text + "\x10\r\n";
}

// The number is the recipient's record position, counted from 1. Where no telegram was sent, the
// tests expect an empty string.
std::string DisplayFile(const VisitRig& rig, int number) {
  return rig.board.ReadFile("SF/DISPLAY/" + std::to_string(number) + ".BBS");
}

// Shows that no telegram went to another number as well. The iterator throws if the display folder
// is missing, so the rig must have made it.
std::size_t DisplayFileCount(const VisitRig& rig) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(rig.board.path() / "SF/DISPLAY")) {
    ++count;
  }
  return count;
}

TEST(SendTelegramTest, AppendsHeaderStrippedLinesAndEndByteThenConfirms) {
  VisitRig rig;
  // Covers a macro before text, a line that is nothing but a macro, and one with a macro in the
  // middle. They must arrive as "Hello", an empty line and "Plain text", so the empty line is kept
  // and still counts among the three.
  rig.SetWaitingMessage({"~5Hello", "~7", "~cPlain ~etext"});
  rig.board.WriteFile(kUsersFile, User("Mary Jones") + User("John Smith"));
  std::string local_at_append;
  // Copies the screen just before the append. The final screen could not show whether the
  // confirmation came before or after the write.
  rig.files.before_append = [&] { local_at_append = rig.Local(); };
  // Enter ends the name; the space answers the pause after the confirmation.
  rig.Type("JOHN SMITH\r ");

  EXPECT_EQ(rig.Run(SendTelegram), Ending::kReturned);

  EXPECT_EQ(rig.KeysLeft(), 0u) << "a key is awaited after the confirmation";
  // John Smith is the second record, hence file 2.
  EXPECT_EQ(DisplayFile(rig, 2), Telegram({"Hello", "", "Plain text"}));
  EXPECT_EQ(DisplayFileCount(rig), 1u);
  // The name is echoed as typed, but the search goes by the proper-case form.
  EXPECT_EQ(Occurrences(rig.Local(), "JOHN SMITH\r\nSearching for John Smith\r\n"), 1u);
  EXPECT_EQ(Occurrences(local_at_append, "Sent telegram!"), 0u) << "confirmed before writing";
  EXPECT_EQ(Occurrences(rig.Local(), kSent), 1u);
  EXPECT_EQ(Occurrences(rig.fakes.serial.sent,
                        "\x1b[0;1;37;40m\r\nWho do you wish to send the telegram to? "),
            1u);
  // The user list is looked for before the name is asked, then opened
  // again, only ever for reading, for the search.
  EXPECT_EQ(rig.files.log, (std::vector<std::string>{
                               "open for reading C:\\SF\\WORK\\SFUSERS.PTR",
                               "close C:\\SF\\WORK\\SFUSERS.PTR",
                               "open for reading C:\\SF\\WORK\\SFUSERS.PTR",
                               "close C:\\SF\\WORK\\SFUSERS.PTR",
                               "append C:\\SF\\DISPLAY\\2.BBS",
                           }));
  EXPECT_EQ(rig.visit.RecipientName, FixedText("John Smith", 30));
  EXPECT_EQ(rig.visit.MenuState, 1);
  // The name prompt takes no colour macros, so this checks that both modes are on again once the
  // option ends.
  EXPECT_EQ(rig.door.kit.state.ModeFlags, mode_flag::kMacroKeys | mode_flag::kWordWrap);
  EXPECT_EQ(rig.visit.NewMessagePresent, 1) << "the message can still be posted or sent";
  EXPECT_EQ(rig.visit.NewMessageLines, 3);
}

TEST(SendTelegramTest, RecipientIsTheFirstRecordWhoseSignificantBytesEqualTheProperName) {
  struct Case {
    std::string_view name;
    std::string users;
    std::string_view typed;
    int delivered_to;  // 0: no match
  };
  // The typed name becomes proper case while the stored one is compared byte for byte. "JOHN
  // SMITH" is searched as "John Smith", so a record in capitals cannot match, and a stored
  // trailing blank makes 11 bytes against 10. A length of 200 is cut to 30, the size of the name
  // field. Typed blanks shrink to an empty name, which equals the record of length 0 in second
  // place.
  const Case cases[] = {
      {"typed in capitals finds proper case", User("Mary Jones") + User("John Smith"), "JOHN SMITH",
       2},
      {"a name stored in capitals is never found", User("JOHN SMITH"), "JOHN SMITH", 0},
      {"the first of two equal records wins", User("John Smith") + User("John Smith"), "john smith",
       1},
      {"only the length byte's bytes count", UserRecord(4, "John Smith"), "john", 1},
      {"a length over 30 takes all 30 bytes", UserRecord(200, "Abcdefghijklmnopqrstuvwxyzabcd"),
       "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", 1},
      {"stored names are not tidied", User("John Smith "), "john smith", 0},
      {"blanks only match an empty name", User("Bob") + UserRecord(0, ""), "   ", 2},
      {"no such user", User("Bob"), "Alice", 0},
      {"an empty file holds no users", "", "Bob", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisitRig rig;
    rig.SetWaitingMessage({"Hi"});
    rig.board.WriteFile(kUsersFile, c.users);
    // The space is used up either way, since both the confirmation and the no-match notice are
    // followed by a pause.
    rig.Type(std::string(c.typed) + "\r ");

    EXPECT_EQ(rig.Run(SendTelegram), Ending::kReturned);

    EXPECT_EQ(rig.KeysLeft(), 0u);
    EXPECT_EQ(rig.board.ReadFile(kUsersFile), c.users) << "the user file is only read";
    if (c.delivered_to > 0) {
      EXPECT_EQ(DisplayFile(rig, c.delivered_to), Telegram({"Hi"}));
      EXPECT_EQ(DisplayFileCount(rig), 1u);
      EXPECT_EQ(Occurrences(rig.Local(), kNoMatch), 0u);
    } else {
      EXPECT_EQ(DisplayFileCount(rig), 0u);
      EXPECT_EQ(Occurrences(rig.Local(), kNoMatch), 1u);
      EXPECT_EQ(Occurrences(rig.Local(), kSent), 0u);
    }
  }
}

TEST(SendTelegramTest,
     RecordCountIsTheLengthOverThirtyOneRoundedAndAShortLastRecordReadsAsZerosPastTheEnd) {
  struct Case {
    std::string_view name;
    std::string short_record;  // after one whole record
    std::string_view typed;
    bool found;
  };
  // One whole record is 31 bytes. With 15 more the file has 46, and 46 / 31 = 1.48 rounds to 1, so
  // Zed is not seen although his name is complete; with 16 more, 47 / 31 = 1.52 rounds to 2. In
  // the last case 15 letters are left of a name of length 20, so the stored name is those letters
  // and five zero bytes, which differs from the 15 letters typed.
  const Case cases[] = {
      {"46 bytes are one record", UserRecord(3, "Zed").substr(0, 15), "zed", false},
      {"47 bytes are two", UserRecord(3, "Zed").substr(0, 16), "zed", true},
      {"a cut name reads as zeros past the file's end and matches no shorter name",
       UserRecord(20, "Abcdefghijklmnopqrst").substr(0, 16), "abcdefghijklmno", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisitRig rig;
    rig.SetWaitingMessage({"Hi"});
    rig.board.WriteFile(kUsersFile, User("Bob") + c.short_record);
    rig.Type(std::string(c.typed) + "\r ");

    EXPECT_EQ(rig.Run(SendTelegram), Ending::kReturned);

    EXPECT_EQ(DisplayFile(rig, 2), c.found ? Telegram({"Hi"}) : "");
    EXPECT_EQ(Occurrences(rig.Local(), kNoMatch), c.found ? 0u : 1u);
  }
}

// The typed text is a full match for a user, so only the missing Enter keeps the telegram from
// being sent.
TEST(SendTelegramTest, NameNotEndedWithEnterBeforeTheLineDropsSendsNothing) {
  VisitRig rig;
  rig.SetWaitingMessage({"Hi"});
  rig.board.WriteFile(kUsersFile, User("John Smith"));
  rig.Type("John Smith");
  // Once the typed name is all read, the caller hangs up.
  rig.fakes.key_wait.max_waits = 1;
  rig.fakes.key_wait.on_wait = [&](long) { rig.fakes.serial.carrier = false; };

  EXPECT_EQ(rig.Run(SendTelegram), Ending::kReturned);

  EXPECT_EQ(DisplayFileCount(rig), 0u);
  EXPECT_EQ(Occurrences(rig.Local(), kSent), 0u);
  EXPECT_EQ(rig.visit.NewMessagePresent, 1);
}

// A search of a huge user file keeps an eye on the line: a caller who
// hangs up once it started gets nothing sent, and nothing more is said.
TEST(SendTelegramTest, HangUpDuringTheSearchOfAHugeUserFileEndsItAndSendsNothing) {
  // The wanted name is the last of 20000 records. A search that ignored the line would reach it
  // and send, which the checks below would catch.
  constexpr int kUsers = 20000;
  VisitRig rig;
  rig.SetWaitingMessage({"Hi"});
  std::string users;
  for (int i = 1; i < kUsers; ++i) users += User("User " + std::to_string(i));
  users += User("John Smith");
  rig.board.WriteFile(kUsersFile, users);
  // The caller hangs up while the search reads its 100th record.
  rig.files.before_record_read = [&](std::int64_t offset) {
    // Offsets count from 0, so the 100th record starts at 99 * 31 = 3069. Comparing with >= keeps
    // the line down for later reads too.
    if (offset >= std::int64_t{99} * 31) rig.fakes.serial.carrier = false;
  };
  rig.Type("John Smith\r");

  rig.Run(SendTelegram);

  EXPECT_NE(rig.door.kit.state.ExitFlags & exit_flag::kCarrierLost, 0);
  EXPECT_EQ(DisplayFileCount(rig), 0u);
  EXPECT_EQ(Occurrences(rig.Local(), kSent), 0u);
  // An interrupted search must not pass for one that found nobody.
  EXPECT_EQ(Occurrences(rig.Local(), kNoMatch), 0u);
}

TEST(SendTelegramTest, SendingTwiceAppendsTwoCompleteTelegramsAfterWhatTheFileHeld) {
  VisitRig rig;
  rig.SetWaitingMessage({"~eTwice"});
  rig.board.WriteFile(kUsersFile, User("John Smith"));
  rig.board.WriteFile("SF/DISPLAY/1.BBS", "earlier\r\n");
  rig.Type("john smith\r ");
  ASSERT_EQ(rig.Run(SendTelegram), Ending::kReturned);
  // The message is not set again: the first send has to leave it waiting and unchanged for the
  // second to produce the same telegram.
  rig.Type("John Smith\r ");

  EXPECT_EQ(rig.Run(SendTelegram), Ending::kReturned);

  EXPECT_EQ(DisplayFile(rig, 1), "earlier\r\n" + Telegram({"Twice"}) + Telegram({"Twice"}));
  EXPECT_EQ(Occurrences(rig.Local(), kSent), 2u);
}

TEST(SendTelegramTest, OnlyTheSysopOrACallerAllowedTelegramsGetsAReaction) {
  struct Case {
    std::string_view name;
    bool sysop;
    std::int16_t telegrams_allowed;
    bool reacts;
  };
  const Case cases[] = {
      {"caller, not allowed", false, 0, false},
      {"sysop, not allowed", true, 0, true},
      {"caller, allowed", false, 1, true},
      {"caller, any nonzero allows", false, 2, true},
  };
  // No message is waiting in these cases, so a caller who may use the option gets this text
  // instead of the name prompt.
  const std::string instructions =
      "\r\nYou must first enter a message using option <E>, but \r\n"
      "do not save it.  Once you enter a message, come back here\r\n"
      "to the <T> option, and you will be able to save a telegram.\r\n"
      "Press any key to continue";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisitRig rig;
    // The list has to exist, or a permitted caller would get the notice about missing telegrams
    // instead.
    rig.board.WriteFile(kUsersFile, User("John Smith"));
    if (c.sysop) rig.MakeCallerSysop();
    rig.door.config.TelegramsAllowed = c.telegrams_allowed;
    rig.Type(" ");

    EXPECT_EQ(rig.Run(SendTelegram), Ending::kReturned);

    EXPECT_EQ(rig.visit.MenuState, c.reacts ? 1 : 0);
    EXPECT_EQ(rig.Local(), c.reacts ? instructions : "");
    // The queued space shows whether the option paused: used up after the instructions, still
    // there when the option did nothing.
    EXPECT_EQ(rig.KeysLeft(), c.reacts ? 0u : 1u);
    EXPECT_EQ(rig.files.log.empty(), !c.reacts) << "no reaction touches no file";
  }
}

TEST(SendTelegramTest, RecipientPromptTakesThirtyPlainCharactersAndAnEmptyAnswerEndsTheOption) {
  struct Case {
    std::string_view name;
    std::string typed;
    std::string searched;  // empty: no search at all
  };
  // In "~cbob" the tilde is dropped but the c stays as a letter, giving "Cbob" rather than a
  // coloured "Bob". Of 35 typed letters 30 are kept, so the search is for one capital Q and 29
  // small ones.
  const Case cases[] = {
      {"an empty answer", "", ""},
      {"no colour macros in a name", "~cbob", "Cbob"},
      {"a 31st character is refused", std::string(35, 'q'), "Q" + std::string(29, 'q')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisitRig rig;
    rig.SetWaitingMessage({"Hi"});
    rig.board.WriteFile(kUsersFile, "");
    rig.Type(c.typed + "\r");
    // A search in the empty list ends with the no-match notice and its pause, which needs a key.
    // An empty answer returns without a pause, and a space queued for it would be left over.
    if (!c.searched.empty()) rig.Type(" ");

    EXPECT_EQ(rig.Run(SendTelegram), Ending::kReturned);

    EXPECT_EQ(rig.KeysLeft(), 0u);
    EXPECT_EQ(rig.door.kit.state.ModeFlags, mode_flag::kMacroKeys | mode_flag::kWordWrap);
    EXPECT_EQ(rig.visit.MenuState, 1);
    // Looked for once before the name is asked, then once for a search.
    const std::size_t opens = Occurrences(Joined(rig.files.log, "\n"), "open for reading");
    if (c.searched.empty()) {
      EXPECT_EQ(Occurrences(rig.Local(), "Searching"), 0u);
      EXPECT_EQ(opens, 1u) << "no search";
    } else {
      EXPECT_EQ(Occurrences(rig.Local(), "Searching for " + c.searched + "\r\n"), 1u);
      EXPECT_EQ(opens, 2u);
      EXPECT_EQ(Occurrences(rig.Local(), kNoMatch), 1u) << "an empty user list holds no match";
    }
  }
}

// A board that keeps no user list (none in its work folder, or no such
// folder) has no telegrams: the caller is told so at once, with or without
// a message waiting, and is back at the menu; the sysop's log says why.
// Nothing is created.
TEST(SendTelegramTest, WithoutTheBoardsUserListTheCallerIsToldTelegramsAreNotAvailable) {
  struct Case {
    std::string_view name;
    std::string_view work_path;
    bool message_waiting;
    std::string_view missing;  // what the log's line names, in the board
  };
  const Case cases[] = {
      {"no user list, a message waiting", "C:\\SF\\WORK\\", true, "SF/WORK/SFUSERS.PTR"},
      {"no user list, no message", "C:\\SF\\WORK\\", false, "SF/WORK/SFUSERS.PTR"},
      {"no work folder", "C:\\NO\\SUCH\\", true, "NO/SUCH/SFUSERS.PTR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisitRig rig;
    rig.door.log.Configure(std::string("SFQUIPWL.LOG"), 4242);
    if (c.message_waiting) rig.SetWaitingMessage({"Hi"});
    // Only the folder in the set-up record changes; the rig writes no user list in any of these
    // cases.
    rig.door.config.WorkPath = FixedText(c.work_path, 60);
    rig.Type(" ");

    EXPECT_EQ(rig.Run(SendTelegram), Ending::kReturned);

    // A missing list is handled inside the option and must not reach the error trap, unlike the
    // list that exists but cannot be opened in the next test.
    EXPECT_EQ(rig.trapped_code, 0);
    EXPECT_EQ(rig.KeysLeft(), 0u) << "the notice waits for a key";
    // Compares the whole screen, so a name prompt or the instructions for entering a message would
    // fail here.
    EXPECT_EQ(rig.Local(),
              "\r\nSorry, telegrams are not available on this board.\r\nPress any key to continue");
    EXPECT_EQ(Occurrences(rig.fakes.serial.sent, "\x1b[0;31;40mSorry, telegrams"), 1u)
        << "in colour 4, red: " << rig.fakes.serial.sent;
    EXPECT_EQ(rig.visit.MenuState, 1) << "back to the menu, drawn again";
    EXPECT_EQ(rig.visit.NewMessagePresent, c.message_waiting ? 1 : 0);
    EXPECT_EQ(DisplayFileCount(rig), 0u);
    EXPECT_FALSE(std::filesystem::exists(rig.board.path() / kUsersFile)) << "nothing created";
    const std::string log = rig.DoorFile("SFQUIPWL.LOG");
    EXPECT_EQ(Occurrences(log, "\n"), 1u) << log;
    EXPECT_NE(log.find("sfquipw2[4242]: telegrams not available: \"Jane Caller\" asked, and the "
                       "board has no user list: error "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find((rig.board.path() / c.missing).string()), std::string::npos) << log;
  }
}

// The option may only report telegrams as unavailable when the list is absent. Any other failure
// to open it has to end the program through the trap, so that a damaged set-up is not mistaken for
// a board without telegrams.
TEST(SendTelegramTest, AUserListThatCannotBeOpenedGoesToTheErrorTrap) {
  VisitRig rig;
  rig.SetWaitingMessage({"Hi"});
  // A folder in the user list's place: there is one, and it cannot be read.
  std::filesystem::create_directories(rig.board.path() / kUsersFile);
  rig.Type("bob\r");

  EXPECT_EQ(rig.Run(SendTelegram), Ending::kProgramEnded);

  EXPECT_EQ(rig.trapped_code, 75);
  EXPECT_EQ(DisplayFileCount(rig), 0u);
}

}  // namespace
}  // namespace quipwall
