/*
 * Checks how a raw command line picks the mode of a run, and how a run that cannot go on ends. The
 * mode table passes each line through TidyCommandLine first, because ChooseMode and
 * IsLocalCommandLine work on tidied text. The run tests build a Door over a fake platform, call
 * RunProgram, expect ProgramEnd, and then look at what is left on the fake console, the serial
 * line, the log and the disk. They differ in the file layer beneath: real files in a temporary
 * folder, a layer that fails each call, or one that reports a network mount.
 */
#include "app/modes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "door/command_line.h"
#include "door/door.h"
#include "doorkit/program_end.h"
#include "fakes/fake_platform.h"
#include "fakes/record_bytes.h"
#include "fakes/screen_text.h"
#include "fakes/temp_folder_test.h"
#include "platform/linux_dos_files.h"
#include "platform/result.h"

namespace quipwall {
namespace {

using testing::FakePlatform;
using testing::TrimmedRow;

// Compared twice: with CR LF added against all that was printed, and bare against the first screen
// row. The double blanks are part of the expected text.
const std::string kNotSetUpLine = "You must first run  SFQUIPW2 /cfg  before using this program.";

/// A file layer on which every operation fails with one code.
class BrokenDosFiles : public DosFiles {
 public:
  // The code comes back unchanged from each override, so a test can look for that very number on
  // the screen, as the trap test does with 70.
  explicit BrokenDosFiles(int code) : code_(code) {}
  Result<std::unique_ptr<RecordFile>> OpenRecordFile(std::string_view) override {
    return Result<std::unique_ptr<RecordFile>>::Failure(code_);
  }
  Result<std::unique_ptr<RecordFile>> OpenRecordFileForReading(std::string_view) override {
    return Result<std::unique_ptr<RecordFile>>::Failure(code_);
  }
  Result<std::unique_ptr<TextReader>> OpenTextReader(std::string_view) override {
    return Result<std::unique_ptr<TextReader>>::Failure(code_);
  }
  Status ReplaceTextFile(std::string_view, const std::vector<std::string>&) override {
    return Status::Failure(code_);
  }
  Status Append(std::string_view, std::string_view) override { return Status::Failure(code_); }
  Status RewriteTail(std::string_view, std::int64_t, std::string_view) override {
    return Status::Failure(code_);
  }
  Status AppendLine(std::string_view, std::string_view) override { return Status::Failure(code_); }
  Result<std::string> WriteTemporaryText(std::string_view,
                                         const std::vector<std::string>&) override {
    return Result<std::string>::Failure(code_);
  }
  Result<std::string> WriteTemporaryFileInPieces(std::string_view, const FilePieces&) override {
    return Result<std::string>::Failure(code_);
  }
  Result<std::string> WriteTemporaryFile(std::string_view, std::string_view) override {
    return Result<std::string>::Failure(code_);
  }
  Status RenameTemporaryInto(std::string_view, std::string_view) override {
    return Status::Failure(code_);
  }
  Status ReplaceFile(std::string_view, std::string_view) override { return Status::Failure(code_); }
  Result<std::optional<std::string>> ReadWholeFile(std::string_view) override {
    return Result<std::optional<std::string>>::Failure(code_);
  }
  Result<std::optional<std::string>> ReadFileUpTo(std::string_view, std::size_t) override {
    return Result<std::optional<std::string>>::Failure(code_);
  }
  Status RemoveFile(std::string_view) override { return Status::Failure(code_); }
  Status RemoveLeftoverTemporaries(std::string_view) override { return Status::Failure(code_); }

 private:
  int code_ = 0;
};

TEST(ChooseModeTest, ModeWordsMatchExactlyAfterTidying) {
  struct Case {
    std::string raw;
    RunMode mode;
    // True just for the rows whose tidied line is LOCAL or empty; the other visit rows are taken
    // as drop-file paths.
    bool local;
  };
  const Case cases[] = {
      {"/SEND", RunMode::kLogonDisplay, false},
      {"/send", RunMode::kLogonDisplay, false},
      {"  /SeNd", RunMode::kLogonDisplay, false},
      {"/CFG", RunMode::kSetup, false},
      {"   /cfg", RunMode::kSetup, false},
      {"LOCAL", RunMode::kVisit, true},
      {" local", RunMode::kVisit, true},
      {"", RunMode::kVisit, true},
      {"    ", RunMode::kVisit, true},
      // Trailing blanks stay, so these are drop-file paths.
      {"LOCAL ", RunMode::kVisit, false},
      {"/SEND ", RunMode::kVisit, false},
      {"/SEND X", RunMode::kVisit, false},
      {"/CFGX", RunMode::kVisit, false},
      {"C:\\SF\\SFDOORS.DAT", RunMode::kVisit, false},
      // A sysop's tool is chosen by its first word; the rest is its own.
      {"/SHOW", RunMode::kSysopTool, false},
      {" /history", RunMode::kSysopTool, false},
      {"/History 3", RunMode::kSysopTool, false},
      {"/RESTORE 1", RunMode::kSysopTool, false},
      {"/set ReadLimit=4", RunMode::kSysopTool, false},
      {"/SETUP", RunMode::kVisit, false},
      {"/SHOWS", RunMode::kVisit, false},
      {"/SHOW/SFDOORS.DAT", RunMode::kVisit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.raw));
    // Both functions below get the tidied text: "  /SeNd" becomes "/SEND" here and only then
    // equals the mode word, while "LOCAL " keeps its trailing blank and so is neither LOCAL nor
    // empty.
    const std::string tidied = TidyCommandLine(c.raw);
    EXPECT_EQ(ChooseMode(tidied), c.mode);
    EXPECT_EQ(IsLocalCommandLine(tidied), c.local);
  }
}

class RunProgramTest : public testing::TempFolderTest {
 protected:
  // Shared by the calls within one test; tests that need untouched state or another file layer
  // make a Door of their own.
  Door door_{fakes_.platform()};
};

TEST_F(RunProgramTest, VisitWithoutRecordsStopsWithTheSetupNoticeAndMakesNoFile) {
  for (const char* command_line : {"", "LOCAL", "c:\\sf\\sfdoors.dat"}) {
    SCOPED_TRACE(command_line);
    // A fresh Door for each command line, so its traps and mode flags come from this run alone.
    // The fake platform is shared, which is why the printed text is emptied and the clears are
    // compared with an earlier count.
    Door door(fakes_.platform());
    fakes_.console.printed.clear();
    const int clears_before = fakes_.console.clears;
    EXPECT_THROW(RunProgram(door, command_line), ProgramEnd);

    EXPECT_GT(fakes_.console.clears, clears_before);
    EXPECT_EQ(fakes_.console.printed, kNotSetUpLine + "\r\n");
    EXPECT_EQ(TrimmedRow(fakes_.console, 1), kNotSetUpLine);
    // LoadRecords makes missing record files, so finding neither here shows that a visit to a
    // folder never set up leaves no empty pair behind.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "SFQUIPWL.DAT"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "SFQUIPWL.CFG"));
    EXPECT_EQ(fakes_.serial.sent, "") << "the notice is for the local screen only";
    EXPECT_EQ(fakes_.serial.open_calls, 0);
    // DoorInit ran and ModeFlags was set before the records were looked at.
    EXPECT_EQ(door.kit.state.ModeFlags, 3);
    EXPECT_TRUE(door.traps.empty()) << "the program-wide trap is disarmed on the way out";
  }
}

TEST_F(RunProgramTest, UnsignedOrShortSetupRecordStopsTheVisitLikeAnUnsignedPost) {
  const std::string whole_setup = testing::SetupRecordBytes(testing::SetupFields{});
  std::string unsigned_setup = whole_setup;
  unsigned_setup[0] = 'X';
  // Two bad set-ups: one with the first byte of its signature changed, one cut to 300 bytes with
  // its signature whole, so there it is the length that is refused. The post is good in both
  // rounds, and the notice can only come from the set-up.
  for (const std::string& setup : {unsigned_setup, whole_setup.substr(0, 300)}) {
    dir_.WriteFile("SFQUIPWL.DAT", testing::PostRecordBytes(1, 0, std::string(30, 'A')));
    dir_.WriteFile("SFQUIPWL.CFG", setup);
    fakes_.console.printed.clear();
    EXPECT_THROW(RunProgram(door_, "LOCAL"), ProgramEnd);
    EXPECT_EQ(fakes_.console.printed, kNotSetUpLine + "\r\n");
  }
}

TEST_F(RunProgramTest, RunTimeFailureGoesToTheProgramWideTrap) {
  BrokenDosFiles broken(run_time_error::kPermissionDenied);
  FakePlatform fakes(broken);
  Door door(fakes.platform());
  // Text put on the screen beforehand shows that the trap clears it: row 1 then holds the error
  // line, while printed keeps all output since the start and still begins with the old text.
  fakes.console.Print("left over from before");
  EXPECT_THROW(RunProgram(door, "LOCAL"), ProgramEnd);

  EXPECT_EQ(TrimmedRow(fakes.console, 1), "An error has occured:");
  // The leading blank belongs to the expected form of the number; TrimmedRow leaves it in place.
  EXPECT_EQ(TrimmedRow(fakes.console, 2), " 70");
  EXPECT_EQ(TrimmedRow(fakes.console, 3), "");
  EXPECT_EQ(fakes.console.printed, "left over from beforeAn error has occured:\r\n 70\r\n");
  EXPECT_EQ(fakes.serial.sent, "");
}

/// The real file layer, as if its folder were on sshfs.
class FilesOnSshfs : public testing::ForwardingDosFiles {
 public:
  using ForwardingDosFiles::ForwardingDosFiles;
  // The type "fuse.sshfs" is what the test looks for in the log's report.
  std::optional<Mount> FolderMount(std::string_view) const override {
    return Mount{"0:47", "/", "/srv/quip", "fuse.sshfs", "bbs:/quip", "rw", "rw"};
  }
  bool FolderOnLocalDisk(std::string_view) const override { return false; }
};

TEST_F(RunProgramTest, EveryModeRefusesAFolderWhoseLocksStayOnOneMount) {
  FilesOnSshfs on_sshfs(files_);
  // These four lines stand for a local visit, the logon display, the set-up and a visit by drop
  // file.
  for (const char* command_line : {"LOCAL", "/SEND", "/CFG", "c:\\sf\\sfdoors.dat"}) {
    SCOPED_TRACE(command_line);
    FakePlatform fakes(on_sshfs);
    Door door(fakes.platform());
    EXPECT_THROW(RunProgram(door, command_line), ProgramEnd);
    EXPECT_TRUE(door.log.EndedOnError());
    // The refusal goes to the log and not to the screen, so the mount's type has to be found in
    // the report while the console stays empty.
    EXPECT_NE(door.log.Report().find("fuse.sshfs"), std::string::npos) << door.log.Report();
    EXPECT_EQ(fakes.console.printed, "");
    EXPECT_EQ(fakes.serial.open_calls, 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "SFQUIPWL.DAT"))
        << "refused before any file of the board is made";
  }
}

}  // namespace
}  // namespace quipwall
