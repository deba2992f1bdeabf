// The real door on a board whose files a hostile or careless hand
// replaced: FIFOs where files belong, a record lock another process never
// lets go of, lines of megabytes; and the host stopping the door with any
// signal that would end it.

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"
#include "e2e/record_lock.h"

namespace quipwall::e2e {
namespace {

// A door that ends by itself does so within moments; one that blocks in an
// open or a lock never does. The limit only has to tell the two apart on a
// loaded machine under the sanitizers.
constexpr milliseconds kEndLimit{20000};
constexpr std::string_view kErrorText = "An error has occured:";
constexpr std::string_view kDropFileTrapText =
    "Could not find SFDOORS.DAT, SFFILE.DAT, SFMAIN.DAT, or SFMESS.DAT";
// The cap on one line of a text file, as the manual page states it.
constexpr std::size_t kLineCap = std::size_t{256} * 1024;
constexpr std::size_t kLongLine = std::size_t{3} * 1024 * 1024;

/// A board with a live post by Old Author and the ordinary drop files:
/// JANE CALLER at the logon display, the sysop on node 1.
void PrepareBoard(const BoardFolder& board, const SetupFields& setup = {},
                  std::int16_t times_read = 2) {
  board.WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes(setup));
  board.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, times_read, "Old Author"));
  board.WriteDoorFile("SFQUIPWL.TXT", CrLfText({"Old line 1", "Old line 2"}));
  WriteCallerFiles(board);
}

/// Replaces the board's file `relative` by a FIFO nobody writes to.
void PlantFifo(const BoardFolder& board, std::string_view relative) {
  const std::filesystem::path path = board.Path(relative);
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

/// The door ended by itself with `code`: 0, or the status of an error.
void ExpectEndedByItself(DoorProcess& door, int code = 0) {
  const ExitStatus status = door.WaitForExit(kEndLimit);
  EXPECT_TRUE(status.exited) << "still running after " << kEndLimit.count() << " ms";
  EXPECT_EQ(status.signal, 0);
  EXPECT_EQ(status.code, code);
}

enum class Mode { kVisit, kLogon };

struct FifoCase {
  const char* name;
  const char* planted;  // relative to the board
  /// What the door could not do with it, as standard error says.
  const char* operation;
  Mode mode;
  /// Keys and the text to wait for before them, to reach the open.
  std::vector<std::pair<std::string, std::string>> steps;
  /// What the local console shows as the door ends; empty for nothing.
  std::vector<std::string> console;
};

std::vector<FifoCase> FifoCases() {
  const std::string menu(kMenuPrompt);
  return {
      {"LogonPostText", "DOOR/SFQUIPWL.TXT", "open", Mode::kLogon, {}, {}},
      {"LogonDropFile", "SF/SFDOORS.DAT", "open", Mode::kLogon, {}, {}},
      {"VisitDropFile",
       "SF/NODE1/SFDOORS.DAT",
       "open",
       Mode::kVisit,
       {},
       {std::string(kDropFileTrapText)}},
      {"VisitReviewText",
       "DOOR/SFQUIPWL.TXT",
       "open",
       Mode::kVisit,
       {{"P", menu}},
       {std::string(kErrorText), " 75"}},
      {"VisitTelegramFile",
       "SF/DISPLAY/2.BBS",
       "append to",
       Mode::kVisit,
       {{"E", menu},
        {"Hello\r", "You may begin..."},
        {"\r", " 2  "},
        {"N", "(Y = save now, N = save later for telegram option) "},
        {"T", menu},
        {"Bob Other\r", "Who do you wish to send the telegram to? "}},
       {std::string(kErrorText), " 75"}},
  };
}

class FifoTest : public ::testing::TestWithParam<FifoCase> {};

// Each FIFO ends the door with the error it gives for a file it cannot use,
// at once: nothing waits for the FIFO's other end.
TEST_P(FifoTest, EndsTheDoorWithItsErrorInsteadOfHanging) {
  const FifoCase& c = GetParam();
  BoardFolder board;
  PrepareBoard(board);
  ASSERT_NO_FATAL_FAILURE(PlantFifo(board, c.planted));

  DoorProcess door(c.mode == Mode::kVisit ? board.VisitOptions("SF/NODE1/SFDOORS.DAT")
                                          : board.LogonOptions());
  for (const auto& [keys, wait] : c.steps) {
    ASSERT_NO_FATAL_FAILURE(Answer(door, wait, keys));
  }
  ExpectEndedByItself(door, kEndedOnError);
  for (const std::string& text : c.console) {
    EXPECT_TRUE(door.WaitForConsole(text)) << door.ConsoleOutput();
  }
  EXPECT_EQ(door.ErrorOutput(), "sfquipw2: error 75 (path/file access error): cannot " +
                                    std::string(c.operation) + " " +
                                    board.Path(c.planted).string() + ": not a regular file\n");
  EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 2, "Old Author"));
}

INSTANTIATE_TEST_SUITE_P(HostileFiles, FifoTest, ::testing::ValuesIn(FifoCases()),
                         [](const ::testing::TestParamInfo<FifoCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// While logon displays meet a FIFO as the post's text, another node's visit
// goes on; it posts (its rename replaces the FIFO) and the next logon
// display shows the post. The displays are gone before the post is saved,
// so none of them shows it and waits at its pause.
TEST(HostileFilesEndToEnd, OtherNodesPostAndShowWhileAFifoStandsInForThePost) {
  BoardFolder board;
  PrepareBoard(board);
  ASSERT_NO_FATAL_FAILURE(PlantFifo(board, "DOOR/SFQUIPWL.TXT"));

  std::vector<std::unique_ptr<DoorProcess>> displays;
  displays.reserve(3);
  for (int node = 0; node < 3; ++node) {
    displays.push_back(std::make_unique<DoorProcess>(board.LogonOptions()));
  }
  DoorProcess poster(board.VisitOptions("SF/NODE1/SFDOORS.DAT"));
  ASSERT_NO_FATAL_FAILURE(Answer(poster, kMenuPrompt, "E"));
  ASSERT_NO_FATAL_FAILURE(Answer(poster, "You may begin...", "Fresh post\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(poster, " 2  ", "\r"));
  for (const auto& display : displays) ExpectEndedByItself(*display, kEndedOnError);
  ASSERT_NO_FATAL_FAILURE(
      Answer(poster, "(Y = save now, N = save later for telegram option) ", "Y"));
  ASSERT_NO_FATAL_FAILURE(Answer(poster, "Send this post secretly? (Y/n)", "N"));
  ASSERT_NO_FATAL_FAILURE(Answer(poster, kMenuPrompt, "Q"));
  ExpectEndedByItself(poster);

  EXPECT_TRUE(std::filesystem::is_regular_file(board.Path("DOOR/SFQUIPWL.TXT")));
  DoorProcess next(board.LogonOptions());
  ASSERT_TRUE(next.WaitForLine("Fresh post")) << next.LineOutput();
  ASSERT_NO_FATAL_FAILURE(Answer(next, kPause, " "));
  ExpectEndedByItself(next);
  const std::optional<PostFields> post = DecodePostRecord(board.DoorFile("SFQUIPWL.DAT"));
  ASSERT_TRUE(post.has_value());
  EXPECT_EQ(post->author_name, FixedText("Jane Caller", 30));
  EXPECT_EQ(post->times_read, 1) << "the showing after the post is counted";
}

// A lock another process holds past the limit ends the door: the logon
// display quietly, a visit with error 70 on the local screen; both name
// the file on standard error.
TEST(HostileFilesEndToEnd, ALockHeldPastTheLimitEndsTheDoorWithAClearError) {
  struct Case {
    const char* name;
    Mode mode;
    /// Texts to wait for and the keys typed after each.
    std::vector<std::pair<std::string, std::string>> steps;
    bool error_on_console;
  };
  const Case cases[] = {
      {"logon display", Mode::kLogon, {}, false},
      {"sysop's erase",
       Mode::kVisit,
       {{std::string(kMenuPrompt), "1"}, {std::string(kPause), " "}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardFolder board;
    PrepareBoard(board);
    HeldRecordLock lock(board.Path("DOOR/SFQUIPWL.DAT"));
    ASSERT_TRUE(lock.held());
    DoorOptions options =
        c.mode == Mode::kVisit ? board.VisitOptions("SF/NODE1/SFDOORS.DAT") : board.LogonOptions();
    options.env.emplace_back("QUIPWALL_LOCK_WAIT_SECONDS", "1");
    DoorProcess door(options);
    for (const auto& [wait, keys] : c.steps) {
      ASSERT_NO_FATAL_FAILURE(Answer(door, wait, keys));
    }
    ExpectEndedByItself(door, kEndedOnError);
    EXPECT_EQ(door.ErrorOutput(), "sfquipw2: error 70 (permission denied): cannot lock " +
                                      board.Path("DOOR/SFQUIPWL.DAT").string() +
                                      ": another process held it for 1 s\n");
    if (c.error_on_console) {
      EXPECT_TRUE(door.WaitForConsole(std::string(kErrorText) + "\n 70\n")) << door.ConsoleOutput();
    }
    EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 2, "Old Author"));
  }
}

/// The longest run of `c` in `text`.
std::size_t LongestRun(std::string_view text, char c) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char byte : text) {
    run = byte == c ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST(HostileFilesEndToEnd, ALongLineInTheDefaultMessageIsCutAtTheCapAndTheRestShown) {
  BoardFolder board;
  SetupFields setup;
  setup.default_message_on = 1;
  PrepareBoard(board, setup, static_cast<std::int16_t>(setup.read_limit + 1));
  board.WriteDoorFile("SFQUIPWL.DFT", std::string(kLongLine, 'x') + "\r\nAfter the long line\r\n");

  DoorProcess door(board.LogonOptions());
  ASSERT_TRUE(door.WaitForLine("After the long line")) << door.ErrorOutput();
  ASSERT_NO_FATAL_FAILURE(Answer(door, kPause, " "));
  ExpectEndedByItself(door);
  EXPECT_EQ(LongestRun(door.LineOutput(), 'x'), kLineCap);
}

TEST(HostileFilesEndToEnd, ALongLineInTheDropFileIsCutAndTheSignOnGoesOn) {
  BoardFolder board;
  PrepareBoard(board);
  DropFileFields sysop;
  sysop.security = "100";
  WriteFileBytes(board.Path("SF/NODE1/SFDOORS.DAT"),
                 std::string(kLongLine, 'y') + "\r\n" + DropFileBytes(sysop).substr(3));

  DoorProcess door(board.VisitOptions("SF/NODE1/SFDOORS.DAT"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "Q"));
  ExpectEndedByItself(door);
  EXPECT_EQ(door.ErrorOutput(), "");
  // The lines after the long one still count: line 11 makes the caller
  // the sysop, whose menu has the erase row.
  EXPECT_NE(door.LineOutput().find(" 1) Erase Post"), std::string::npos) << door.LineOutput();
}

// ---------------------------------------------------------------------------
// Signals

struct SignalCase {
  const char* name;
  int number;
};

class EndingSignalTest : public ::testing::TestWithParam<SignalCase> {};

// Every signal from outside that would end the door ends the visit like a
// hang-up instead: the door leaves by its own way out and the caller's line
// is as the door found it (no close may drop DTR, so HUPCL is off).
TEST_P(EndingSignalTest, EndsTheVisitAndGivesTheLineBack) {
  BoardFolder board;
  PrepareBoard(board);
  DoorProcess door(board.VisitOptions("SF/NODE1/SFDOORS.DAT"));
  // As the door found the line: read now, the door may already have opened it.
  const std::optional<LineSettings> before = door.LineSettingsAtStart();
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(door.WaitForLine(kMenuPrompt)) << door.LineOutput();

  door.Signal(GetParam().number);
  ExpectEndedByItself(door);

  EXPECT_EQ(door.ErrorOutput(), "");
  LineSettings expected = *before;
  expected.control_flags &= ~static_cast<std::uint32_t>(HUPCL);
  const std::optional<LineSettings> after = door.LineSettingsNow();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(*after, expected);
  EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 2, "Old Author"));
}

INSTANTIATE_TEST_SUITE_P(
    HostileFiles, EndingSignalTest,
    ::testing::Values(SignalCase{"Sighup", SIGHUP}, SignalCase{"Sigint", SIGINT},
                      SignalCase{"Sigquit", SIGQUIT}, SignalCase{"Sigterm", SIGTERM},
                      SignalCase{"Sigusr1", SIGUSR1}, SignalCase{"Sigusr2", SIGUSR2},
                      SignalCase{"Sigalrm", SIGALRM}, SignalCase{"Sigvtalrm", SIGVTALRM},
                      SignalCase{"Sigprof", SIGPROF}, SignalCase{"Sigxcpu", SIGXCPU},
                      SignalCase{"Sigxfsz", SIGXFSZ}, SignalCase{"Sigpoll", SIGPOLL},
                      SignalCase{"Sigpwr", SIGPWR}, SignalCase{"Sigrtmin", SIGRTMIN},
                      SignalCase{"Sigrtmax", SIGRTMAX}),
    [](const ::testing::TestParamInfo<SignalCase>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace quipwall::e2e
