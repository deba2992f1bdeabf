/*
 * Drives the main menu with keys queued beforehand and checks what it draws, what it sends and how
 * it ends. Each test sets up a rig (caller, post, set-up), types its keys, and runs RunMainMenu,
 * which returns on Q or ends the program when an exit flag is raised. The keys must be queued
 * before the run, since the menu reads them while it runs. Screen rows are compared as text; the
 * serial bytes are used where padding, colours or control bytes matter.
 */
#include "visit/main_menu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/door_kit.h"
#include "fakes/header_texts.h"
#include "fakes/record_bytes.h"
#include "fakes/screen_text.h"
#include "platform/console.h"
#include "visit/visit_test_support.h"

namespace quipwall {
namespace {

using testing::FakeConsole;
using testing::FixedText;
using testing::Occurrences;
using testing::ScreenRows;
using testing::VersionText;
using visit_testing::VisitRig;
using Ending = VisitRig::Ending;

// The two prompts differ by the T option alone. The length of the first also gives the cursor's
// column in the ANSI test.
constexpr std::string_view kPromptWithTelegrams = "Choose an option {P,E,N,T,C,Q}";
constexpr std::string_view kPromptWithoutTelegrams = "Choose an option {P,E,N,C,Q}";

/// The menu rows down to the options' "Q" row, for a live post by the
/// rig's "Old Author".
std::vector<std::string> MenuTop(bool telegram_row) {
  // Gives 13 rows with the telegram row and 12 without, counting the blank row after "Q". Tests
  // that index further down the screen rely on this count.
  std::vector<std::string> rows = {
      "Quipwall For Spitfire " + VersionText() + " 8N1",
      "",
      "Previous message by: Old Author",
      "",
      "Options:",
      "",
      " P) Review previous message",
      " E) Enter new message",
      " N) Review / save new message",
  };
  if (telegram_row) rows.emplace_back(" T) Send Telegram to a user");
  rows.emplace_back(" C) How to use color macros in messages");
  rows.emplace_back(" Q) Return to Test Board");
  rows.emplace_back("");
  return rows;
}

/// How the board and the caller stand for one drawing of the menu.
struct Viewer {
  // When sysop is set, the caller's level becomes the sysop's plus security_above_sysop; otherwise
  // the rig's own level stays and the addition is ignored.
  std::string label;
  bool sysop = false;
  std::int16_t security_above_sysop = 0;  // added to the sysop's level
  std::int16_t telegrams_allowed = 1;
};

TEST(MainMenuTest, RowsDependOnWhetherTheCallerIsTheSysopAndOnTelegrams) {
  const Viewer viewers[] = {
      {"caller, telegrams on", false, 0, 1},
      {"caller, telegrams off", false, 0, 0},
      {"caller one level above the sysop", true, 1, 1},
      {"sysop, telegrams on", true, 0, 1},
      {"sysop, telegrams off", true, 0, 0},
  };
  for (const Viewer& viewer : viewers) {
    SCOPED_TRACE(viewer.label);
    VisitRig rig;
    if (viewer.sysop) {
      rig.visit.CallerSecurity =
          static_cast<std::int16_t>(VisitRig::kSysopSecurity + viewer.security_above_sysop);
    }
    rig.door.config.TelegramsAllowed = viewer.telegrams_allowed;
    // The expected rows follow CallerIsSysop and not the table's flag, because that flag only says
    // how the level is set, and one case puts it a step above the sysop's.
    const bool is_sysop = CallerIsSysop(rig.door, rig.visit);
    // The sysop keeps the telegram option even on a board that has it turned off.
    const bool telegrams = is_sysop || viewer.telegrams_allowed == 1;
    rig.Type("Q");

    ASSERT_EQ(rig.Run(RunMainMenu), Ending::kReturned);
    std::vector<std::string> expected = MenuTop(telegrams);
    if (is_sysop) {
      expected.insert(expected.end(), {" 1) Erase Post", " 2) Renew expired post",
                                       " 3) Toggle message posting on/off",
                                       "    Author of previous message: Old Author"});
    } else {
      // Five blank rows stand where the sysop has four rows of text, so with telegrams on the
      // prompt is on row 19 for a caller and row 18 for the sysop.
      expected.insert(expected.end(), 5, "");
    }
    expected.emplace_back(telegrams ? kPromptWithTelegrams : kPromptWithoutTelegrams);
    EXPECT_EQ(ScreenRows(rig.fakes.console), expected);
    EXPECT_EQ(rig.visit.MenuState, 9);
  }
}

TEST(MainMenuTest, PlainCallerReceivesTheMenuTextWithFullWidthFields) {
  VisitRig rig;
  rig.door.kit.state.AnsiMode = false;
  rig.door.kit.state.ColorMode = false;
  rig.Type("q");

  ASSERT_EQ(rig.Run(RunMainMenu), Ending::kReturned);
  // The serial bytes are compared because the padding of the author to 30 and of the board's name
  // to 60 is lost in the screen rows. After the line end of the "Q" row come six more: the menu's
  // blank row and the five standing in for the sysop's rows.
  const std::string expected =
      "\r\n\r\n\r\n"
      "Quipwall For Spitfire " +
      VersionText() +
      " 8N1\r\n\r\n"
      "Previous message by: " +
      FixedText("Old Author", 30) +
      "\r\n\r\n"
      "Options:\r\n\r\n"
      " P) Review previous message\r\n"
      " E) Enter new message\r\n"
      " N) Review / save new message\r\n"
      " T) Send Telegram to a user\r\n"
      " C) How to use color macros in messages\r\n"
      " Q) Return to " +
      FixedText("Test Board", 60) +
      "\r\n"
      "\r\n"
      "\r\n\r\n\r\n\r\n"
      "\r\n" +
      std::string(kPromptWithTelegrams);
  EXPECT_EQ(rig.fakes.serial.sent, expected);
}

TEST(MainMenuTest, AnsiCallerSeesTheMacroColoursAndThePromptLeavesColourSeven) {
  VisitRig rig;
  rig.Type("Q");
  ASSERT_EQ(rig.Run(RunMainMenu), Ending::kReturned);

  const std::string& sent = rig.fakes.serial.sent;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(sent.rfind("\x1b[2J", 0), 0u) << "the title clears the caller's screen first";
  // The initial is colour 14 and the rest colour 9; both are bright, hence the "1;" in each
  // sequence.
  EXPECT_NE(sent.find("\x1b[0;1;33;40mO\x1b[0;1;34;40mptions:\r\n\r\n"), std::string::npos);
  const ScreenModel& screen = rig.fakes.console.Screen();
  EXPECT_EQ(screen.At(5, 1).attribute & 0x0F, 14);  // "O"
  EXPECT_EQ(screen.At(5, 2).attribute & 0x0F, 9);   // "ptions:"
  EXPECT_EQ(rig.door.kit.state.ForeColor, 7);
  EXPECT_EQ(screen.CursorRow(), 19);
  // The prompt is 30 characters long, so the cursor waits at column 31, just after it.
  EXPECT_EQ(screen.CursorColumn(), static_cast<int>(kPromptWithTelegrams.size()) + 1);
}

TEST(MainMenuTest, PostStateRowsFollowTheRecord) {
  struct Case {
    std::string label;
    std::int16_t author_shown = 1;
    std::int16_t times_read = 0;
    std::int16_t read_limit = 5;
    std::string row;
  };
  // A post is live while times_read is no more than the limit: 5 of 5 is live, 6 of 5 is not, and
  // with a limit of 0 the first reading ends it. Just -1 stands for no post, so -2 passes as a
  // live one, and an author_shown other than 1 hides the name.
  const Case cases[] = {
      {"read as often as the limit is still live", 1, 5, 5, "Previous message by: Old Author"},
      {"read once more than the limit has expired", 1, 6, 5, "The message has expired"},
      {"limit 0 read once has expired", 1, 1, 0, "The message has expired"},
      {"no post", 1, -1, 5, "No previous message available"},
      {"secret post", 0, 2, 5, "Previous message by: Gee, who was it?"},
      {"author shown only for exactly 1", 2, 2, 5, "Previous message by: Gee, who was it?"},
      {"only -1 means no post here", 1, -2, 5, "Previous message by: Old Author"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    VisitRig rig;
    rig.StorePost(c.author_shown, c.times_read, "Old Author");
    rig.door.config.ReadLimit = c.read_limit;
    rig.Type("Q");

    ASSERT_EQ(rig.Run(RunMainMenu), Ending::kReturned);
    const std::vector<std::string> rows = ScreenRows(rig.fakes.console);
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[2], c.row);
    EXPECT_EQ(rows[4], "Options:");
    // Searches everything sent, not just the author's row, so the name cannot slip out elsewhere
    // in the menu.
    if (c.author_shown != 1) {
      EXPECT_EQ(Occurrences(rig.fakes.serial.sent, "Old Author"), 0u)
          << "a secret post stays anonymous for a caller who is not the sysop";
    }
  }
}

TEST(MainMenuTest, SysopSeesTheAuthorOfASecretPost) {
  VisitRig rig;
  rig.MakeCallerSysop();
  rig.StorePost(0, 1, "Old Author");
  rig.Type("Q");
  ASSERT_EQ(rig.Run(RunMainMenu), Ending::kReturned);
  const std::vector<std::string> rows = ScreenRows(rig.fakes.console);
  ASSERT_GE(rows.size(), 17u);
  EXPECT_EQ(rows[2], "Previous message by: Gee, who was it?");
  // Index 16 follows the 13 rows of the menu's top and the sysop's three options. The secret is
  // kept in the public row and told in this one.
  EXPECT_EQ(rows[16], "    Author of previous message: Old Author");
}

TEST(MainMenuTest, AnAuthorNameHoldingControlBytesIsShownWithoutThem) {
  VisitRig rig;
  rig.MakeCallerSysop();
  // Holds a title-setting sequence ended by a BEL, and a clear-screen sequence. Just the control
  // bytes are removed; the printable rest stays as harmless text.
  rig.StorePost(1, 1, "Old\x1b]0;x\x07 Au\x1b[2Jthor");
  rig.Type("Q");
  ASSERT_EQ(rig.Run(RunMainMenu), Ending::kReturned);
  const std::vector<std::string> rows = ScreenRows(rig.fakes.console);
  ASSERT_GE(rows.size(), 17u);
  EXPECT_EQ(rows[2], "Previous message by: Old]0;x Au[2Jthor");
  EXPECT_EQ(rows[16], "    Author of previous message: Old]0;x Au[2Jthor");
  EXPECT_EQ(Occurrences(rig.fakes.serial.sent, "\x1b]"), 0u);
  EXPECT_EQ(Occurrences(rig.fakes.serial.sent, "\a"), 0u);
  // Once in the public row and once in the sysop's. The clear-screen sequence itself cannot be
  // searched for, because the menu sends one of its own when it draws the title.
  EXPECT_EQ(Occurrences(rig.fakes.serial.sent, "Au[2Jthor"), 2u);
}

TEST(MainMenuTest, WaitingMessageIsAnnouncedAboveTheOptions) {
  VisitRig rig;
  rig.SetWaitingMessage({"Hello"});
  rig.Type("Q");
  ASSERT_EQ(rig.Run(RunMainMenu), Ending::kReturned);
  const std::vector<std::string> rows = ScreenRows(rig.fakes.console);
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(rows[4], "New message present, save or send as a telegram.");
  EXPECT_EQ(rows[5], "");
  // Without a waiting message "Options:" is at index 4; the announcement and its blank row push it
  // down by two.
  EXPECT_EQ(rows[6], "Options:");
}

TEST(MainMenuTest, KeysNotAcceptedFromThisCallerLeaveEverythingUnchanged) {
  // An ordinary caller on a board without telegrams, and the sysop.
  struct Case {
    std::string label;
    bool sysop = false;
    std::string keys;       // from the caller's line
    bool local_f1 = false;  // an extended key at the local keyboard
  };
  // The terminal sequences contain bytes that are menu keys in their own right: "\x1b[1;5D" has
  // the 1 that erases the post, "\x1bOP" ends in the P that reviews it, and "\x1b[?1;2c" ends in
  // the c of the colour help. Each sequence must be swallowed whole. The NUL is built by count
  // because a literal would end at it and give an empty string.
  const Case cases[] = {
      {"erase from a caller", false, "1"},
      {"renew from a caller", false, "2"},
      {"toggle from a caller", false, "3"},
      {"telegram while telegrams are off", false, "Tt"},
      {"keys in no table", false, "xZ9 \r\x1b~"},
      {"a NUL byte from the line", false, std::string(1, '\0')},
      {"an extended key at the local keyboard", false, "", true},
      {"keys in no table from the sysop", true, "x0"},
      {"the sysop's terminal's cursor and function keys", true,
       "\x1b[A\x1b[1;5D\x1bOP\x1b[24~\x1b[[A\x1b[3~\x1b[5~"},
      {"what the sysop's terminal reports on its own", true,
       "\x1b[3;1R\x1b[1;1R\x1b[2;1R\x1b[?1;2c\x1b]11;rgb:0/0/0\x07\x1b[I\x1b[200~"},
  };
  // Runs the menu on a fresh rig with the given keys followed by Q. Each case is run once without
  // its keys and once with them, and the two rigs must then match in screen, bytes sent, file log,
  // post and set-up.
  auto run = [](const Case& c, std::string_view keys, bool f1) {
    auto rig = std::make_unique<VisitRig>();
    rig->door.config.TelegramsAllowed = 0;
    if (c.sysop) rig->MakeCallerSysop();
    // Stores the changed set-up on the board too, so that the file and the copy in memory agree.
    rig->WriteDoorFile("SFQUIPWL.CFG", rig->door.config.Encode());
    if (f1) rig->fakes.console.PressExtended(scan_code::kF1);
    rig->Type(keys);
    rig->Type("Q");
    EXPECT_EQ(rig->Run(RunMainMenu), Ending::kReturned);
    // Nothing left over means that the menu read past the keys under test and ended on the final
    // Q, not on one of them.
    EXPECT_EQ(rig->KeysLeft(), 0u);
    return rig;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto plain = run(c, "", false);
    const auto pressed = run(c, c.keys, c.local_f1);
    EXPECT_EQ(pressed->fakes.console.Screen(), plain->fakes.console.Screen());
    EXPECT_EQ(pressed->fakes.serial.sent, plain->fakes.serial.sent);
    EXPECT_EQ(pressed->files.log, plain->files.log) << "no file was touched";
    EXPECT_EQ(pressed->visit.post, plain->visit.post);
    EXPECT_EQ(pressed->door.config, plain->door.config);
  }
}

TEST(MainMenuTest, EachOptionKeyRunsItsOptionAndTheMenuIsDrawnAgain) {
  // With no post and no waiting message (on a board with a user list),
  // each of these options shows its text and waits for one key.
  struct Case {
    std::string key;
    std::string shown;
  };
  const Case cases[] = {
      {"P", "You need to enter one"},
      {"p", "You need to enter one"},
      {"N", "A new message does not exist"},
      {"n", "A new message does not exist"},
      {"T", "You must first enter a message"},
      {"t", "You must first enter a message"},
      {"C", "Color editing of you message"},
      {"c", "Color editing of you message"},
      {"1", "Erasing post..."},
      {"2", "Raising post from the dead..."},
      {"3", "Posting turned off..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    VisitRig rig;
    rig.MakeCallerSysop();
    // With telegrams off, the T cases also show that the sysop's key still works, not just that
    // its row is drawn.
    rig.door.config.TelegramsAllowed = 0;
    rig.WriteDoorFile("SFQUIPWL.CFG", rig.door.config.Encode());
    rig.StorePost(0, -1, "");
    rig.board.WriteFile("SF/WORK/SFUSERS.PTR", "");
    // The first key picks the option, the space answers its wait, and Q leaves the redrawn menu.
    rig.Type(c.key + " Q");

    ASSERT_EQ(rig.Run(RunMainMenu), Ending::kReturned);
    EXPECT_EQ(rig.KeysLeft(), 0u);
    EXPECT_NE(rig.Local().find(c.shown), std::string::npos);
    // One prompt from the first drawing and one from the redraw after the option.
    EXPECT_EQ(Occurrences(rig.Local(), "Choose an option"), 2u);
  }
}

TEST(MainMenuTest, NonzeroExitFlagsAfterAKeyReadEndTheProgramWithoutTheFarewell) {
  struct Case {
    std::string label;
    bool drop_carrier = false;
    bool hot_key = false;
    std::int16_t flags = 0;
  };
  const Case cases[] = {
      {"carrier lost at the menu", true, false, exit_flag::kCarrierLost},
      {"the sysop's hot key", false, true, exit_flag::kHotKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // No Q is typed in either case, so the exit flag alone has to end the menu.
    VisitRig rig;
    if (c.drop_carrier) rig.fakes.serial.carrier = false;
    if (c.hot_key) rig.fakes.console.PressExtended(scan_code::kF12);

    EXPECT_EQ(rig.Run(RunMainMenu), Ending::kProgramEnded);
    EXPECT_EQ(rig.door.kit.state.ExitFlags, c.flags);
    EXPECT_EQ(rig.fakes.serial.close_calls, 1) << "the port is released";
    // Looks at the local screen because nothing reaches the line once the carrier is gone, so a
    // farewell would go unnoticed there.
    EXPECT_EQ(rig.Local().find("Thanks for using"), std::string::npos);
  }
}

TEST(MainMenuTest, OptionCutShortByTheHotKeyIsFollowedByARedrawAndTheEnd) {
  VisitRig rig;
  FakeConsole& console = rig.fakes.console;
  console.Type("C");
  // The order matters: C opens the help, F12 then raises the flag during its wait, and the menu is
  // drawn a second time before the flag ends the program, leaving the Q in the queue.
  console.PressExtended(scan_code::kF12);  // while the colour help waits
  console.Type("Q");

  EXPECT_EQ(rig.Run(RunMainMenu), Ending::kProgramEnded);
  EXPECT_EQ(rig.door.kit.state.ExitFlags, exit_flag::kHotKey);
  EXPECT_EQ(Occurrences(rig.Local(), "Choose an option"), 2u);
  EXPECT_EQ(console.keys.size(), 1u) << "the Q is never read";
  EXPECT_EQ(rig.fakes.serial.close_calls, 1);
}

}  // namespace
}  // namespace quipwall
