/*
 * Covers the way from the raw command line to a prepared visit: tidying the text, choosing the run
 * mode, checking the two record files and copying the set-up into the door's state. RunProgram is
 * driven as a whole for the cases that stop early, and each of those ends in ProgramEnd with a
 * notice on the local screen. PrepareVisit is called alone where the visit should go ahead, so its
 * results can be read from the door. The records are put together byte by byte here, which keeps
 * the expected file layout independent of the record classes.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "doorkit/door_clock.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/program_end.h"
#include "fakes/fake_platform.h"
#include "platform/linux_dos_files.h"
#include "platform/result.h"

namespace quipwall {
namespace {

using testing::FakePlatform;
using testing::ScopedTempDir;

// Six bytes in front of both records. A record without them counts as not set up.
const std::string kSignatureBytes = std::string("SFQPW") + '\x02';
const std::string kNotSetUpLine =
    "You must first run  SFQUIPW2 /cfg  before using this program.";

std::string Le16(std::int16_t value) {
  // Going through the unsigned type makes the shift bring in zeros for negative values: -4 becomes
  // 0xFFFC and is written as FC FF.
  const auto bits = static_cast<std::uint16_t>(value);
  return std::string{static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

/// A signed set-up record built by hand: CommPort 2, CommIrq 5,
/// SysopSecurity 99, the given LinesPerPost, InactivityMinutes 7 and
/// LocalDisplayOn 0, the rest zero.
std::string SetupBytes(std::int16_t lines_per_post) {
  std::string bytes = kSignatureBytes;
  bytes += Le16(0);               // PostingOff
  bytes += Le16(2);               // CommPort
  bytes += Le16(5);               // CommIrq
  bytes += Le16(99);              // SysopSecurity
  bytes += Le16(lines_per_post);  // LinesPerPost
  // Six 16-bit fields these tests leave at zero. They must be present because fields are found by
  // position: with them InactivityMinutes lands at offset 6 + 11 * 2 = 28.
  bytes += Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le16(0);
  bytes += Le16(7);  // InactivityMinutes
  bytes += Le16(0);  // LocalDisplayOn
  // Fills the rest with zeros up to the full record length; a shorter file is rejected as not set
  // up.
  bytes.resize(304, '\0');
  return bytes;
}

// 6 signature bytes, two 16-bit fields and a 30-character author name make the full 40 bytes.
std::string PostBytes() { return kSignatureBytes + Le16(1) + Le16(0) + std::string(30, 'A'); }

std::string TrimmedRow(const Console& console, int row) {
  std::string text = console.Screen().RowText(row);
  // On a blank row the search returns npos, and adding 1 wraps it to 0, so the whole row is erased
  // and the result is empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

/// A file layer on which every operation fails with one code.
class BrokenDosFiles : public DosFiles {
 public:
  explicit BrokenDosFiles(int code) : code_(code) {}
  Result<std::unique_ptr<RecordFile>> OpenRecordFile(std::string_view) override {
    return Result<std::unique_ptr<RecordFile>>::Failure(code_);
  }
  Result<std::unique_ptr<TextReader>> OpenTextReader(std::string_view) override {
    return Result<std::unique_ptr<TextReader>>::Failure(code_);
  }
  Status ReplaceTextFile(std::string_view, const std::vector<std::string>&) override {
    return Status::Failure(code_);
  }
  Status Append(std::string_view, std::string_view) override { return Status::Failure(code_); }
  Result<std::string> WriteTemporaryText(std::string_view,
                                         const std::vector<std::string>&) override {
    return Result<std::string>::Failure(code_);
  }
  Status RenameTemporaryInto(std::string_view, std::string_view) override {
    return Status::Failure(code_);
  }
  Status ReplaceFile(std::string_view, std::string_view) override { return Status::Failure(code_); }
  Result<std::optional<std::string>> ReadWholeFile(std::string_view) override {
    return Result<std::optional<std::string>>::Failure(code_);
  }
  Status RemoveFile(std::string_view) override { return Status::Failure(code_); }
  Status RemoveLeftoverTemporaries(std::string_view) override { return Status::Failure(code_); }
  // The one operation that returns a plain number and so has no way to report failure.
  int FreeFileNumber() const override { return 1; }

 private:
  int code_ = 0;
};

TEST(TidyCommandLineTest, DropsLeadingBlanksUpperCasesLettersKeepsTrailingBlanks) {
  struct Case {
    std::string raw;
    std::string tidied;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"/send", "/SEND"},
      {"  /Cfg", "/CFG"},
      {"local ", "LOCAL "},
      {"  c:\\sf\\node1\\sfdoors.dat  ", "C:\\SF\\NODE1\\SFDOORS.DAT  "},
      {"/home/bbs/sfdoors.dat", "/HOME/BBS/SFDOORS.DAT"},
      // Only a..z change: digits, punctuation and bytes above 127 stay.
      {"\x84z9_-\xE9", "\x84Z9_-\xE9"},
      // A tab is not a blank to be dropped.
      {"\tlocal", "\tLOCAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.raw));
    EXPECT_EQ(TidyCommandLine(c.raw), c.tidied);
  }
}

TEST(ChooseModeTest, ModeWordsMatchExactlyAfterTidying) {
  struct Case {
    std::string raw;
    RunMode mode;
    bool local;
  };
  // The comparison is exact once the text is tidied. Anything that is not a mode word is taken as
  // a drop-file path, so a single trailing blank turns LOCAL from a local visit into a path.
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.raw));
    // Both functions expect tidied text. Given the raw " local", neither would see the upper-case
    // word it compares with.
    const std::string tidied = TidyCommandLine(c.raw);
    EXPECT_EQ(ChooseMode(tidied), c.mode);
    EXPECT_EQ(IsLocalCommandLine(tidied), c.local);
  }
}

// The members build on each other in this order. DoorInit is not called here because RunProgram
// does that itself; a test that skips RunProgram calls it where it needs it.
class StartupTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  LinuxDosFiles files_{DriveMap(), dir_.path()};
  FakePlatform fakes_{files_};
  Door door_{fakes_.platform()};

  std::uintmax_t FileSize(const char* name) const {
    // file_size throws when the file is missing, so a result of 0 also proves that the file was
    // created.
    return std::filesystem::file_size(dir_.path() / name);
  }
};

TEST_F(StartupTest, VisitWithoutRecordsCreatesThemEmptyAndStopsWithTheSetupNotice) {
  // The passes share one board. The first finds no records, while the later ones find the empty
  // files it left, so missing and empty records are both shown to stop the visit.
  for (const char* command_line : {"", "LOCAL", "c:\\sf\\sfdoors.dat"}) {
    SCOPED_TRACE(command_line);
    Door door(fakes_.platform());
    fakes_.console.printed.clear();
    // The counter runs on through all the passes, so only the difference within this pass means
    // anything.
    const int clears_before = fakes_.console.clears;
    EXPECT_THROW(RunProgram(door, command_line), ProgramEnd);

    EXPECT_GT(fakes_.console.clears, clears_before);
    EXPECT_EQ(fakes_.console.printed, kNotSetUpLine + "\r\n");
    EXPECT_EQ(TrimmedRow(fakes_.console, 1), kNotSetUpLine);
    EXPECT_EQ(FileSize("SFQUIPWL.DAT"), 0u);
    EXPECT_EQ(FileSize("SFQUIPWL.CFG"), 0u);
    EXPECT_EQ(fakes_.serial.sent, "") << "the notice is for the local screen only";
    EXPECT_EQ(fakes_.serial.open_calls, 0);
    // DoorInit ran and ModeFlags was set before the records were looked at.
    EXPECT_EQ(door.kit.state.ModeFlags, 3);
    EXPECT_EQ(door.kit.state.HotKey, 134);
    EXPECT_TRUE(door.traps.empty()) << "the program-wide trap is disarmed on the way out";
  }
}

TEST_F(StartupTest, UnsignedOrShortSetupRecordStopsTheVisitLikeAnUnsignedPost) {
  std::string unsigned_setup = SetupBytes(10);
  unsigned_setup[0] = 'X';
  // Two ways to be invalid: full length with a wrong first letter, and a correct signature on only
  // 300 of the 304 bytes. The post record is good both times, so the set-up record alone causes
  // the stop.
  for (const std::string& setup : {unsigned_setup, SetupBytes(10).substr(0, 300)}) {
    dir_.WriteFile("SFQUIPWL.DAT", PostBytes());
    dir_.WriteFile("SFQUIPWL.CFG", setup);
    fakes_.console.printed.clear();
    EXPECT_THROW(RunProgram(door_, "LOCAL"), ProgramEnd);
    EXPECT_EQ(fakes_.console.printed, kNotSetUpLine + "\r\n");
  }
}

TEST_F(StartupTest, RunTimeFailureGoesToTheProgramWideTrap) {
  BrokenDosFiles broken(run_time_error::kPermissionDenied);
  FakePlatform fakes(broken);
  Door door(fakes.platform());
  // Text already on the screen shows that the trap clears it: row 1 must then hold the heading,
  // although the print log still keeps the old text.
  fakes.console.Print("left over from before");
  EXPECT_THROW(RunProgram(door, "LOCAL"), ProgramEnd);

  EXPECT_EQ(TrimmedRow(fakes.console, 1), "An error has occured:");
  // The code given to BrokenDosFiles comes through unchanged and is printed with a leading blank.
  EXPECT_EQ(TrimmedRow(fakes.console, 2), " 70");
  EXPECT_EQ(TrimmedRow(fakes.console, 3), "");
  EXPECT_EQ(fakes.console.printed, "left over from beforeAn error has occured:\r\n 70\r\n");
  EXPECT_EQ(fakes.serial.sent, "");
}

TEST_F(StartupTest, ProgramWideTrapReleasesAnOpenedPort) {
  // Puts the door in the state of a visit with its port open, so the trap has something to close.
  // The trap is called directly, with a code of its own.
  door_.kit.state.PortNumber = 1;
  door_.kit.port_opened = true;
  EXPECT_THROW(ShowRunTimeErrorAndEnd(door_, 61), ProgramEnd);
  EXPECT_EQ(fakes_.serial.close_calls, 1);
  EXPECT_EQ(TrimmedRow(fakes_.console, 2), " 61");
}

TEST_F(StartupTest, PrepareVisitCopiesTheSetupIntoTheDoorState) {
  // The names are in lower case here and in upper case elsewhere, so the file layer has to find a
  // record whatever case its name has on disk.
  dir_.WriteFile("sfquipwl.dat", PostBytes());
  dir_.WriteFile("sfquipwl.cfg", SetupBytes(12));
  DoorInit(door_.kit);
  PrepareVisit(door_, "C:\\SF\\SFDOORS.DAT ");

  const DoorState& state = door_.kit.state;
  EXPECT_EQ(state.PortNumber, 2);
  EXPECT_EQ(state.PortIrq, 5);
  EXPECT_EQ(state.IdleMinutes, 7);
  EXPECT_EQ(state.LocalDisplay, 0);
  EXPECT_EQ(door_.config.SysopSecurity, 99);
  EXPECT_EQ(door_.post.AuthorName, std::string(30, 'A'));
  EXPECT_EQ(door_.visit.CommandLine, "C:\\SF\\SFDOORS.DAT ");
  // LinesPerPost is 12 and the vector gets one entry more, so lines can be numbered from 1 to 12.
  EXPECT_EQ(door_.visit.MessageLines, std::vector<std::string>(13));
  EXPECT_EQ(fakes_.console.printed, "");
}

TEST_F(StartupTest, MessageLinesHoldOneToLinesPerPostEvenForADamagedRecord) {
  struct Case {
    std::int16_t lines_per_post;
    std::int16_t usable;
  };
  // The count is held within 1 to 30: 0 and -4 become 1, while 31 and 500 become 30.
  const Case cases[] = {
      {1, 1}, {10, 10}, {30, 30}, {0, 1}, {-4, 1}, {31, 30}, {500, 30}, {-32768, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines_per_post);
    dir_.WriteFile("SFQUIPWL.DAT", PostBytes());
    dir_.WriteFile("SFQUIPWL.CFG", SetupBytes(c.lines_per_post));
    // Old entries in the same door must be replaced, not just resized. Otherwise the first lines
    // would still read "stale".
    door_.visit.MessageLines.assign(3, "stale");
    PrepareVisit(door_, "LOCAL");
    EXPECT_EQ(door_.visit.MessageLines.size(), static_cast<std::size_t>(c.usable) + 1);
    for (const std::string& line : door_.visit.MessageLines) EXPECT_EQ(line, "");
    EXPECT_EQ(door_.config.LinesPerPost, c.usable);
    EXPECT_EQ(dir_.ReadFile("SFQUIPWL.CFG"), SetupBytes(c.lines_per_post))
        << "the damaged record on disk is left as the sysop has it";
  }
}

}  // namespace
}  // namespace quipwall
