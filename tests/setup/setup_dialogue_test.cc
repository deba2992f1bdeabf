/*
 * Drives the set-up dialogue from its first question to its end with scripted keys on a fake
 * console, over a real temporary board folder, and checks the text printed and the records saved.
 * A test changes one group of the standard answers, joins the groups in the order of the
 * questions, types them and runs the set-up. A finished set-up, an abort and exhausted input each
 * leave by throwing ProgramEnd, so the outcome is read from the transcript and the files. Tests
 * that loop over cases build a new board and door for each case, so nothing saved by one case
 * reaches the next.
 */
#include "setup/setup_dialogue.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "door/door.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/program_end.h"
#include "fakes/fake_platform.h"
#include "fakes/record_bytes.h"
#include "platform/linux_dos_files.h"

namespace quipwall {
namespace {

// Expected as the very last line of the transcript whenever the keys run out before the set-up is
// done, whether at a question or at the save error.
constexpr std::string_view kInputEndedText =
    "Local input ended while the door waited for a key at the local keyboard.";

/// The sysop's answers, one group per stretch of the dialogue, each byte
/// one key ("\r" is Enter). Tests change the group they are about.
struct Answers {
  // Two answers, the sysop's name and then the board's name, each closed by its own Enter.
  std::string names = "Jane Sysop\rThe Wall\r";
  // IRQ 0 chooses the plain port numbers, so the second answer is a port from 1 to 4. With another
  // IRQ the second answer is a hexadecimal address.
  std::string port = "0\r1\r";
  // Lines per post, read limit, idle minutes, door minutes, sysop security.
  std::string numbers = "9\r3\r5\r0\r100\r";
  // Default message, telegrams, secret posts, local sound, local display.
  std::string option_keys = "yyyyy";
  std::string drive = "c\r";
  // Three empty answers, for the display, work and root paths in that order; each takes the
  // default.
  std::string paths = "\r\r\r";

  // The order must match the order of the questions. The keys carry no labels, so a group with one
  // answer too many or too few shifts every later answer to the wrong question.
  std::string Keys() const { return names + port + numbers + option_keys + drive + paths; }
};

using testing::FixedText;

// Closes a line with CR LF, as the console text has it. Line("") therefore stands for a blank line
// in an expected transcript.
std::string Line(std::string_view text) { return std::string(text) + "\r\n"; }

// Holds one board folder and a door over it, ready for a single run of the set-up. Tests that loop
// over cases leave these members alone and build their own set.
class SetupDialogueTest : public ::testing::Test {
 protected:
  SetupDialogueTest() {
    DoorInit(door.kit);
    // The doors built inside the tests keep the value DoorInit leaves here, and the set-up is
    // expected to save the same configuration for them; the save error test compares the two byte
    // for byte.
    door.kit.state.ModeFlags = 3;
    fakes.key_wait.max_waits = 1000;
  }

  /// Types `keys`, closes the local input behind them and runs the set-up
  /// to its end.
  void Run(const std::string& keys) {
    console().Type(keys);
    console().input_ended = true;
    // A completed set-up throws too, so this check does not tell success from failure. The caller
    // has to look at the files or the printed text.
    EXPECT_THROW(RunSetup(door), ProgramEnd);
  }

  testing::FakeConsole& console() { return fakes.console; }
  // Reads the file again on each call, so it shows the state on disk at that moment and not a copy
  // from before the run.
  std::string Config() const { return board.ReadFile("SFQUIPWL.CFG"); }
  ConfigRecord SavedConfig() const { return ConfigRecord::Decode(Config()); }
  std::string Post() const { return board.ReadFile("SFQUIPWL.DAT"); }
  bool BoardHas(std::string_view name) const {
    return std::filesystem::exists(board.path() / name);
  }

  // The order of these four members matters: each is built from the one before it, and C++
  // constructs members in the order of declaration and destroys them in reverse. Moving one up
  // would use a member not yet constructed.
  testing::ScopedTempDir board;
  LinuxDosFiles files{DriveMap(), board.path()};
  testing::FakePlatform fakes{files};
  Door door{fakes.platform()};
};

// Expected before each address question, so it appears again when an address is refused as too
// large.
std::string PortExplanation() {
  return Line("") + Line("By supplying an IRQ value, you must enter the PORT to be used in HEX.") +
         Line("I cannot check to see if the port is a correct address without locking up") +
         Line("your system, so please be sure to enter in the correct address.  Enter 0 to ") +
         Line("re-enter the IRQ selection.") + Line("Port 1 and 3: 3F8    Port 2 and 4: 2E8");
}

// The typed answer is echoed on the question's last line, so passing it in also pins which answer
// was given to this asking of the question.
std::string IrqQuestion(std::string_view typed) {
  return Line("") + Line("What IRQ should be used?  Values 0 to 15 supported") +
         Line("Enter 0 for the default Port values of 1 - 4:? " + std::string(typed));
}

TEST_F(SetupDialogueTest, OneFullRunShowsEveryTextInOrderAndWritesBothRecords) {
  Answers answers;
  // IRQ 16 is out of range and is asked again, then 4 is taken. The nine-digit address is refused
  // as too large, which repeats the address question but not the IRQ question, and 3F8 is taken.
  answers.port = "16\r4\r123456789\r3F8\r";
  // Enter and x count as Yes, n and N as No, giving 1, 1, 0, 0, 1 for default message, telegrams,
  // secret posts, local sound and local display.
  answers.option_keys = "y\rnNx";
  // Both letters are echoed, but only the first becomes the drive: the later prompts and paths
  // begin with c:.
  answers.drive = "cd\r";
  answers.paths = "\rdoors\\work\r\\sf\\\r";
  Run(answers.Keys());

  const std::string expected =
      Line("Quipwall For Spitfire BBS      -=< CONFIGURATION >=-") +
      Line("What is the Sysop's name, not the log on name: ? Jane Sysop") +
      Line("What is the name of the bbs: ? The Wall") + IrqQuestion("16") +
      Line("****IRQ must be in a range of 0 to 15****") + IrqQuestion("4") + PortExplanation() +
      Line("Use Port: ? 123456789") + Line("****This address is too large****") +
      PortExplanation() + Line("Use Port: ? 3F8") + Line("") +
      Line("How many lines do you want to allow per post?") +
      Line("1 is required, 9 is the reasonable limit (MAX = 30):? 9") +
      Line("How many times should the post be read:? 3") +
      Line("How many minutes of inactivity should be tolerated:? 5") + Line("") +
      Line("You can limit the amount of time in the door.  Quipwall will automaticly") +
      Line("adjust the limit if the caller has less time, and all of the callers") +
      Line("time will be used if you enter a 0.  How many minutes:? 0") + Line("") +
      Line("What is the Sysops Security:? 100") +
      Line("This will allow the sysop to erase a post, see the author of the message, and") +
      Line("activate/de-activate posting.") + Line("") +
      Line("Do you wish to use a default message (Y/n) Y") + Line("") +
      Line("To use a default message, either run Quipwall in local mode, make a post") +
      Line("and copy the SFQUIPWL.TXT file to SFQUIPWL.DFT or create a text file with") +
      Line("the name SFQUIPWL.DFT") + Line("") + Line("Allow telegram sending (Y/n) Y") + Line("") +
      Line("This uses Spitfire's own display file format that is used to send a screen to") +
      Line("a caller.  Quipwall looks for the telegram receiver's record number in") +
      Line("SFUSERS.PTR and creates a <X>.BBS file.  Spitfire automaticly erases the file") +
      Line("after it is shown.") + Line("") + Line("Allow secret postings (Y/n) N") +
      Line("Allow sound on local end (Y/n) N") + Line("") +
      Line("This program uses direct screen writes. If you can't get it to write to the") +
      Line("screen properly, turn this off.") + Line("Have local display on (Y/n) Y") + Line("") +
      Line("Please enter the drive which Quipwall For Spitfire will be using:? cd") +
      Line("Please enter the path to your display directory.  Defaults to c:\\sf\\display") +
      Line("c:? ") + Line("Path to display files is ") + Line(FixedText("c:\\SF\\DISPLAY\\", 60)) +
      Line("") + Line("Please enter the path to your work directory.  Defaults to c:\\sf\\work") +
      Line("c:? doors\\work") + Line("Path to work files is ") +
      Line(FixedText("c:\\doors\\work\\", 60)) + Line("") +
      Line("Please enter Spitfire's root directory.  Defaults to c:\\sf") + Line("c:? \\sf\\") +
      Line(FixedText("c:\\sf\\", 60)) + Line("") +
      Line("Saving configuration files and initializing data!") +
      Line("Thanks for using Quipwall for Spitfire!");
  // Compares the whole transcript, so a changed blank line, a reordered question or an extra
  // message fails here.
  EXPECT_EQ(console().printed, expected);
  EXPECT_EQ(console().clears, 1);

  const testing::SetupFields config{.posting_off = 0,
                                    .comm_port = 0x3F8,
                                    .comm_irq = 4,
                                    .sysop_security = 100,
                                    .lines_per_post = 9,
                                    .default_message_on = 1,
                                    .door_minutes = 0,
                                    .secret_allowed = 0,
                                    .telegrams_allowed = 1,
                                    .local_sound_on = 0,
                                    .read_limit = 3,
                                    .inactivity_minutes = 5,
                                    .local_display_on = 1,
                                    .reserved = 0,
                                    .sysop_name = "Jane Sysop",
                                    .bbs_name = "The Wall",
                                    .display_path = "c:\\SF\\DISPLAY\\",
                                    .root_path = "c:\\sf\\",
                                    .work_path = "c:\\doors\\work\\"};
  // Compares raw bytes and not decoded fields, so the field order, the padding of the names and
  // paths and the reserved field are checked as well.
  EXPECT_EQ(Config(), testing::SetupRecordBytes(config));
  EXPECT_EQ(Post(), testing::FreshPostRecordBytes());
}

TEST_F(SetupDialogueTest, PortAddressIsReadAsTheHexDigitsAtItsStart) {
  struct Case {
    std::string_view address;
    std::int16_t port;  // 0: no address, so the dialogue asks for the IRQ again
  };
  // The port is kept in a signed 16-bit field, so 8000 hex (32768) reads back as -32768 and FFFF
  // as -1. The eight digits of FFFFFFFF lead back to the IRQ question, while the nine digits in
  // the full run get the too-large message and a new address question.
  const Case cases[] = {
      {"3F8", 0x3F8},     {"2e8", 0x2E8},
      {"2F8h", 0x2F8},     // digits up to the first other character
      {"  3E8  ", 0x3E8},  // blanks around a text answer are not part of it
      {"0003F8", 0x3F8},  {"7FFF", 0x7FFF},
      {"8000", -32768},  // the upper half of the I/O space keeps its 16 bits
      {"FFFF", -1},       {"0", 0},
      {"x3F8", 0},        {"10000", 0},  // past the I/O space: no port, never a wrapped one
      {"FFFFFFFF", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address));
    testing::ScopedTempDir case_board;
    LinuxDosFiles case_files{DriveMap(), case_board.path()};
    testing::FakePlatform case_fakes{case_files};
    Door case_door{case_fakes.platform()};
    DoorInit(case_door.kit);
    Answers answers;
    // A refused address brings back the IRQ question, so those cases need two more answers: IRQ 0
    // and port 2. For an accepted address the extra keys would be taken as the answers to the next
    // questions.
    answers.port = "4\r" + std::string(c.address) + "\r" + (c.port == 0 ? "0\r2\r" : "");
    case_fakes.console.Type(answers.Keys());
    case_fakes.console.input_ended = true;
    EXPECT_THROW(RunSetup(case_door), ProgramEnd);

    const ConfigRecord config = ConfigRecord::Decode(case_board.ReadFile("SFQUIPWL.CFG"));
    if (c.port == 0) {
      EXPECT_EQ(config.CommIrq, 0);
      EXPECT_EQ(config.CommPort, 2);
      // The first IRQ question was answered with 4, so the question with a 0 behind it can only
      // come from a second asking.
      EXPECT_NE(case_fakes.console.printed.find(IrqQuestion("0")), std::string::npos);
    } else {
      EXPECT_EQ(config.CommIrq, 4);
      EXPECT_EQ(config.CommPort, c.port);
    }
  }
}

TEST_F(SetupDialogueTest, PortNumberOutsideOneToFourAsksForTheIrqAgainWithoutAMessage) {
  Answers answers;
  // Three pairs of IRQ and port: 0 and 5, 0 and 0, 0 and 4. The first two ports are turned down
  // and lead back to the IRQ question; the third is kept.
  answers.port = "0\r5\r0\r0\r0\r4\r";
  Run(answers.Keys());
  EXPECT_EQ(SavedConfig().CommIrq, 0);
  EXPECT_EQ(SavedConfig().CommPort, 4);
  const std::string port_question =
      Line("") + Line("Please enter the PORT to use (1 - 4), 0 to re-enter the IRQ and Port");
  const std::string& printed = console().printed;
  // The three rounds follow each other without a gap, so a message printed between them would
  // break the match.
  const std::string expected_start =
      IrqQuestion("0") + port_question + Line("Use Port: ? 5") + IrqQuestion("0") + port_question +
      Line("Use Port: ? 0") + IrqQuestion("0") + port_question + Line("Use Port: ? 4") + Line("");
  const std::size_t start = printed.find(IrqQuestion("0"));
  // Stops the test when the question is missing, since substr throws when its start lies beyond
  // the end of the string.
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(printed.substr(start, expected_start.size()), expected_start);
}

TEST_F(SetupDialogueTest, OnlyNOrLowerCaseNAnswersNo) {
  struct Case {
    // One key press, which can be two bytes long: an extended key is a zero byte followed by a
    // code. The table gives that string its length explicitly, because a literal read as a C
    // string would end at the zero.
    std::string key;
    std::int16_t value;
    std::string_view echo;
  };
  const Case cases[] = {
      {"N", 0, " N"},
      {"n", 0, " N"},
      {"Y", 1, " Y"},
      {"y", 1, " Y"},
      {"\r", 1, " Y"},
      {"q", 1, " Y"},
      {std::string("\0\x3B", 2), 1, " Y"},  // F1, an extended key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.key));
    testing::ScopedTempDir case_board;
    LinuxDosFiles case_files{DriveMap(), case_board.path()};
    testing::FakePlatform case_fakes{case_files};
    Door case_door{case_fakes.platform()};
    DoorInit(case_door.kit);
    Answers answers;
    case_fakes.console.Type(answers.names + answers.port + answers.numbers);
    // Pushed as whole entries because Type makes each byte a key of its own, which would split the
    // extended key in two.
    for (int question = 0; question < 5; ++question) case_fakes.console.keys.push_back(c.key);
    case_fakes.console.Type(answers.drive + answers.paths);
    case_fakes.console.input_ended = true;
    EXPECT_THROW(RunSetup(case_door), ProgramEnd);

    const ConfigRecord config = ConfigRecord::Decode(case_board.ReadFile("SFQUIPWL.CFG"));
    EXPECT_EQ(config.DefaultMessageOn, c.value);
    EXPECT_EQ(config.TelegramsAllowed, c.value);
    EXPECT_EQ(config.SecretAllowed, c.value);
    EXPECT_EQ(config.LocalSoundOn, c.value);
    EXPECT_EQ(config.LocalDisplayOn, c.value);
    const std::string& printed = case_fakes.console.printed;
    for (std::string_view question :
         {"Do you wish to use a default message (Y/n)", "Allow telegram sending (Y/n)",
          "Allow secret postings (Y/n)", "Allow sound on local end (Y/n)",
          "Have local display on (Y/n)"}) {
      EXPECT_NE(printed.find(Line(std::string(question) + std::string(c.echo))), std::string::npos)
          << question;
    }
    // The key itself is never shown, and the explanations follow a Yes only.
    EXPECT_EQ(printed.find("(Y/n)" + c.key), std::string::npos);
    // Both sides are truth values, so one comparison demands the explanation after a Yes and its
    // absence after a No.
    EXPECT_EQ(printed.find("the name SFQUIPWL.DFT") != std::string::npos, c.value == 1);
    EXPECT_EQ(printed.find("after it is shown.") != std::string::npos, c.value == 1);
  }
}

TEST_F(SetupDialogueTest, PathAnswersGetDriveColonAndBackslashesAndAreCutAtSixty) {
  struct Case {
    std::string drive;
    std::string answer;
    std::string stored;  // before padding to 60
  };
  const std::string long_answer(70, 'p');
  // The drive, colon and backslash take 3 of the 60 characters, which leaves room for 57 of the 70
  // letters.
  const std::string long_stored = "d:\\" + std::string(57, 'p');
  const std::string just_fits(56, 'q');  // d: \ 56 \ = 60
  const Case cases[] = {
      {"d", "", "d:\\SF\\DISPLAY\\"},
      {"D", "doors\\disp", "D:\\doors\\disp\\"},
      {"d", "\\doors\\disp\\", "d:\\doors\\disp\\"},
      {"d", "\\", "d:\\"},
      {"", "", ":\\SF\\DISPLAY\\"},
      {"", "disp", ":\\disp\\"},
      {"d", long_answer, long_stored},
      {"d", just_fits, "d:\\" + just_fits + "\\"},
      {"d", just_fits + "q", "d:\\" + just_fits + "q"},  // the closing backslash is lost
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive + "|" + c.answer);
    testing::ScopedTempDir case_board;
    LinuxDosFiles case_files{DriveMap(), case_board.path()};
    testing::FakePlatform case_fakes{case_files};
    Door case_door{case_fakes.platform()};
    DoorInit(case_door.kit);
    Answers answers;
    answers.drive = c.drive + "\r";
    // Only the display path varies; the work and root paths take their defaults.
    answers.paths = c.answer + "\r\r\r";
    case_fakes.console.Type(answers.Keys());
    case_fakes.console.input_ended = true;
    EXPECT_THROW(RunSetup(case_door), ProgramEnd);

    const std::string stored = FixedText(c.stored, 60);
    EXPECT_EQ(ConfigRecord::Decode(case_board.ReadFile("SFQUIPWL.CFG")).DisplayPath, stored);
    // The typed answer is echoed in full, even all 70 letters, while the line below it shows the
    // stored form, cut or padded to 60.
    const std::string echoed = Line(c.drive + ":? " + c.answer) +
                               Line("Path to display files is ") + Line(stored) + Line("");
    EXPECT_NE(case_fakes.console.printed.find(echoed), std::string::npos);
  }
}

TEST_F(SetupDialogueTest, NamesArePaddedOrCutToTheirFieldsAndNumbersKeptUnchecked) {
  Answers answers;
  // Each name is five characters longer than its field, so 30 and 60 characters remain.
  answers.names = std::string(35, 's') + "\r" + std::string(65, 'b') + "\r";
  // The answers go to lines per post, read limit, idle minutes, door minutes and sysop security.
  // Only the first is corrected, from -7 to 1; the others keep their values, out to both ends of
  // the signed 16-bit range.
  answers.numbers = "-7\r-2\r32767\r-32768\r0\r";
  Run(answers.Keys());
  EXPECT_EQ(SavedConfig().SysopName, std::string(30, 's'));
  EXPECT_EQ(SavedConfig().BbsName, std::string(60, 'b'));
  EXPECT_EQ(SavedConfig().LinesPerPost, 1);
  EXPECT_EQ(SavedConfig().ReadLimit, -2);
  EXPECT_EQ(SavedConfig().InactivityMinutes, 32767);
  EXPECT_EQ(SavedConfig().DoorMinutes, -32768);
}

TEST_F(SetupDialogueTest, AnswersThatRunOutEndTheProgramWithTheNoticeAndWriteNothing) {
  const Answers full;
  struct Case {
    std::string_view where;
    std::string keys;
  };
  // Each case stops at a later point than the one before. Jane lacks its Enter, so the input ends
  // within an answer, and yy answers two of the five Y/n questions and stops at the third.
  const Case cases[] = {
      {"no keys at all", ""},
      {"inside the sysop's name", "Jane"},
      {"at the IRQ question", full.names},
      {"at the address question", full.names + "4\r"},
      {"at the lines per post", full.names + full.port},
      {"at a Y/n question", full.names + full.port + full.numbers + "yy"},
      {"at the drive", full.names + full.port + full.numbers + full.option_keys},
      {"at the root path",
       full.names + full.port + full.numbers + full.option_keys + full.drive + "\r\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.where));
    testing::ScopedTempDir case_board;
    LinuxDosFiles case_files{DriveMap(), case_board.path()};
    testing::FakePlatform case_fakes{case_files};
    case_fakes.key_wait.max_waits = 10;
    Door case_door{case_fakes.platform()};
    DoorInit(case_door.kit);
    case_fakes.console.Type(c.keys);
    case_fakes.console.input_ended = true;
    EXPECT_THROW(RunSetup(case_door), ProgramEnd);

    const std::string& printed = case_fakes.console.printed;
    // The 2 is the CR LF after the notice. The sizes are unsigned, so without this check a short
    // transcript would make the subtraction below wrap around.
    ASSERT_GE(printed.size(), kInputEndedText.size() + 2);
    EXPECT_EQ(printed.substr(printed.size() - kInputEndedText.size() - 2), Line(kInputEndedText));
    EXPECT_EQ(printed.find("Saving configuration files"), std::string::npos);
    // An empty folder also rules out files that were created but left empty, so nothing may be
    // opened for writing before the last question is answered.
    EXPECT_TRUE(std::filesystem::is_empty(case_board.path()));
  }
}

TEST_F(SetupDialogueTest, SecondRunOverABoardResetsThePostAndLeavesTheTextAlone) {
  const std::string old_text = "An old post\r\n";
  board.WriteFile("SFQUIPWL.TXT", old_text);
  board.WriteFile("SFQUIPWL.DAT", testing::PostRecordBytes(1, 7, "Al"));
  testing::SetupFields old_config = testing::ZeroSetupFields();
  // Both old values differ from what the new run stores, 0 and 9, so a value carried over from the
  // old record would be noticed.
  old_config.posting_off = 1;
  old_config.lines_per_post = 20;
  board.WriteFile("SFQUIPWL.CFG", testing::SetupRecordBytes(old_config));

  Run(Answers{}.Keys());

  EXPECT_EQ(Post(), testing::FreshPostRecordBytes());
  const std::string config = Config();
  ASSERT_EQ(config.size(), 304u);
  EXPECT_EQ(config.substr(6, 2), std::string(2, '\0'));  // PostingOff
  // The number of lines per post is stored low byte first, so 9 is 09 00. The explicit length
  // keeps the zero byte in the expected string.
  EXPECT_EQ(config.substr(14, 2), std::string("\x09\x00", 2));
  EXPECT_EQ(board.ReadFile("SFQUIPWL.TXT"), old_text);
}

std::string SaveErrorPrompt() {
  return Line("Error in saving files.  Please be sure the drive door is ") +
         Line("closed, the disk is not write protected, or that the following") +
         Line("files are not marked as read-only:") + Line("SFQUIPWL.DAT") + Line("SFQUIPWL.CFG") +
         Line("SFQUIPWL.TXT") + Line("Press any key when ready or press <ESC> to abort");
}

TEST_F(SetupDialogueTest, SaveErrorAsksTheSysopAndAKeyRetriesTheFailedStep) {
  // A directory under the file's name makes opening it for writing fail, and does so even when the
  // tests run as root, whom a read-only mark would not stop.
  std::filesystem::create_directory(board.path() / "SFQUIPWL.CFG");
  // The input stays open here, since the key that answers the save error is typed only later, from
  // the wait hook.
  console().Type(Answers{}.Keys());
  fakes.key_wait.on_wait = [&](long) {
    // The hook can run at earlier waits too, so it does nothing until the prompt has been printed.
    // Clearing the obstacle sooner would let the first save succeed.
    if (console().printed.find(SaveErrorPrompt()) == std::string::npos) return;
    std::filesystem::remove(board.path() / "SFQUIPWL.CFG");
    console().Type(" ");
  };
  EXPECT_THROW(RunSetup(door), ProgramEnd);

  const std::string& printed = console().printed;
  // A run without an error clears the screen once; the save error accounts for the second time.
  EXPECT_EQ(console().clears, 2);
  // The thanks must follow the prompt directly, so the retry does not announce the saving again.
  const std::string prompt_then_thanks =
      SaveErrorPrompt() + Line("Thanks for using Quipwall for Spitfire!");
  ASSERT_GE(printed.size(), prompt_then_thanks.size());
  EXPECT_EQ(printed.substr(printed.size() - prompt_then_thanks.size()), prompt_then_thanks);
  EXPECT_EQ(Config().size(), 304u);
  EXPECT_EQ(Post().size(), 40u);
  // The retried save wrote what a save that met no error writes.
  testing::ScopedTempDir clean_board;
  LinuxDosFiles clean_files{DriveMap(), clean_board.path()};
  testing::FakePlatform clean_fakes{clean_files};
  Door clean_door{clean_fakes.platform()};
  DoorInit(clean_door.kit);
  clean_fakes.console.Type(Answers{}.Keys());
  clean_fakes.console.input_ended = true;
  EXPECT_THROW(RunSetup(clean_door), ProgramEnd);
  EXPECT_EQ(Config(), clean_board.ReadFile("SFQUIPWL.CFG"));
}

// The directory stands in the post record's place this time, so the failure comes at the second
// file. Escape is the last key typed, and neither the thanks nor the end-of-input notice may
// follow the prompt.
TEST_F(SetupDialogueTest, EscapeAtTheSaveErrorEndsWithoutAFurtherMessage) {
  std::filesystem::create_directory(board.path() / "SFQUIPWL.DAT");
  Run(Answers{}.Keys() + "\x1b");

  const std::string& printed = console().printed;
  ASSERT_GE(printed.size(), SaveErrorPrompt().size());
  EXPECT_EQ(printed.substr(printed.size() - SaveErrorPrompt().size()), SaveErrorPrompt());
  EXPECT_TRUE(std::filesystem::is_directory(board.path() / "SFQUIPWL.DAT"));
  // The set-up record was opened before the post record failed, not written.
  EXPECT_EQ(Config(), "");
}

// No key is left when the prompt appears, so the wait for one has to end the program and not retry
// without end.
TEST_F(SetupDialogueTest, SaveErrorWithTheInputAtItsEndEndsWithTheNotice) {
  std::filesystem::create_directory(board.path() / "SFQUIPWL.CFG");
  fakes.key_wait.max_waits = 10;
  Run(Answers{}.Keys());
  const std::string& printed = console().printed;
  const std::string prompt_then_notice = SaveErrorPrompt() + Line(kInputEndedText);
  ASSERT_GE(printed.size(), prompt_then_notice.size());
  EXPECT_EQ(printed.substr(printed.size() - prompt_then_notice.size()), prompt_then_notice);
  // The configuration is opened first, so a failure there leaves the post record uncreated.
  EXPECT_FALSE(BoardHas("SFQUIPWL.DAT"));
}

}  // namespace
}  // namespace quipwall
