#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_support.h"
#include "fakes/scoped_temp_dir.h"

namespace quipwall::e2e {
namespace {

using quipwall::testing::ScopedTempDir;

// Compared byte for byte, so the doubled blanks around the command and the final newline are part
// of the check.
const std::string kNotSetUpLine = "You must first run  SFQUIPW2 /cfg  before using this program.\n";

/// What standard error says of a door folder never set up.
std::string NotSetUpReport(const std::filesystem::path& folder) {
  // Only the first name carries the folder: for /tmp/b the report names /tmp/b/SFQUIPWL.DAT and
  // then plain SFQUIPWL.CFG.
  return "sfquipw2: not set up: " + (folder / "SFQUIPWL.DAT").string() +
         " and SFQUIPWL.CFG beside it hold no set-up; run sfquipw2 /CFG in that folder\n";
}

// Closing comes before the wait so that a read by the door meets end of input; with false the
// input stays open, and a door that wanted a key would be left waiting.
ExitStatus RunToEnd(DoorProcess& door, bool close_input) {
  if (close_input) door.CloseConsoleInput();
  return door.WaitForExit();
}

// A run that fails makes no file: the folder stays empty, run after run.
TEST(StartupEndToEnd, EmptyBoardFolderStaysEmptyAndGetsTheSetupNoticeEveryRun) {
  ScopedTempDir board;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    DoorProcess door({.working_dir = board.path()});
    const ExitStatus status = RunToEnd(door, /*close_input=*/true);

    EXPECT_TRUE(status.exited) << "the door must end by itself";
    EXPECT_EQ(status.code, kEndedOnError);
    EXPECT_EQ(door.ConsoleOutput(), kNotSetUpLine);
    EXPECT_EQ(door.ErrorOutput(), NotSetUpReport(board.path()));
    EXPECT_TRUE(std::filesystem::is_empty(board.path())) << "no record and no log made";
  }
}

TEST(StartupEndToEnd, EveryVisitCommandLineStopsAtTheMissingSetup) {
  struct Case {
    std::vector<std::string> args;
    bool close_input;
  };
  const Case cases[] = {
      {{"local"}, true},
      {{"LOCAL"}, false},  // no key is ever read, so open input must not hold it up
      {{"c:\\sf\\sfdoors.dat"}, false},
      {{"/home/bbs", "node", "1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ScopedTempDir board;
    DoorProcess door({.working_dir = board.path(), .args = c.args});
    const ExitStatus status = RunToEnd(door, c.close_input);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, kEndedOnError);
    EXPECT_EQ(door.ConsoleOutput(), kNotSetUpLine);
    EXPECT_EQ(door.ErrorOutput(), NotSetUpReport(board.path()));
    EXPECT_TRUE(std::filesystem::is_empty(board.path()));
  }
}

TEST(StartupEndToEnd, RecordFilesFoundInLowerCaseAreUsedNotDuplicated) {
  ScopedTempDir board;
  // An unsigned set-up beside a signed post still stops the visit.
  board.WriteFile("sfquipwl.dat", PostRecordBytes(1, 0, "Mia"));
  // The other fields keep their defaults, which leaves the signature as the sole reason to stop.
  SetupFields unsigned_setup;
  unsigned_setup.signature = "NOTSET";
  board.WriteFile("sfquipwl.cfg", SetupRecordBytes(unsigned_setup));

  DoorProcess door({.working_dir = board.path(), .args = {"LOCAL"}});
  const ExitStatus status = RunToEnd(door, true);
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(door.ConsoleOutput(), kNotSetUpLine);
  // This proves something only on a case-sensitive file system, where the upper-case name would be
  // a second file.
  EXPECT_FALSE(std::filesystem::exists(board.path() / "SFQUIPWL.DAT"));
  EXPECT_FALSE(std::filesystem::exists(board.path() / "SFQUIPWL.CFG"));
  // Unchanged bytes also show that the stopped visit did not raise the count of 0.
  EXPECT_EQ(ReadFileBytes(board.path() / "sfquipwl.dat"), PostRecordBytes(1, 0, "Mia"));
}

TEST(StartupEndToEnd, RecordFileThatCannotBeOpenedShowsTheRunTimeError) {
  ScopedTempDir board;
  // A folder where the post record should be: the open fails even for root.
  std::filesystem::create_directory(board.path() / "SFQUIPWL.DAT");

  // No SFQUIPWL.CFG exists either, yet error 75 is expected and not the set-up notice: the failed
  // open comes first.
  DoorProcess door({.working_dir = board.path()});
  const ExitStatus status = RunToEnd(door, true);
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, kEndedOnError);
  EXPECT_EQ(door.ConsoleOutput(), "An error has occured:\n 75\n");
  EXPECT_EQ(door.ErrorOutput(), "sfquipw2: error 75 (path/file access error): cannot open " +
                                    (board.path() / "SFQUIPWL.DAT").string() +
                                    ": Is a directory\n");
}

TEST(StartupEndToEnd, LocalScreenKeepsOffStandardStreamsThatCarryTheCaller) {
  // The post record is a folder, so every visit ends in the program-wide
  // trap, whose text goes to the local screen only: it shows on standard
  // output exactly when the local console is drawn there.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string output;
  };
  const std::string error_text = "An error has occured:\n 75\n";
  // Only the first row pairs a remote caller with stdio, so only it expects silence; LOCAL in the
  // last row outweighs the same setting.
  const Case cases[] = {
      {"caller on stdio", {"c:\\sf\\sfdoors.dat"}, {{"QUIPWALL_COM1", "stdio"}}, ""},
      {"caller on a device", {"c:\\sf\\sfdoors.dat"}, {{"QUIPWALL_COM1", "/dev/null"}}, error_text},
      {"caller on the default device", {"c:\\sf\\sfdoors.dat"}, {}, error_text},
      {"local caller, stdio set", {"LOCAL"}, {{"QUIPWALL_COM1", "stdio"}}, error_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir board;
    std::filesystem::create_directory(board.path() / "SFQUIPWL.DAT");
    // The set-up has to name port 1, since QUIPWALL_COM1 redirects that port.
    board.WriteFile("SFQUIPWL.CFG", SetupRecordBytes(SetupFields{}));  // CommPort 1

    DoorProcess door({.working_dir = board.path(), .args = c.args, .env = c.env});
    const ExitStatus status = RunToEnd(door, true);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, kEndedOnError);
    EXPECT_EQ(door.ConsoleOutput(), c.output);
  }
}

}  // namespace
}  // namespace quipwall::e2e
