/*
 * Checks the door's event log on real files in a temporary folder, with a fake clock so that each
 * stamp is known. A log takes its setting and process number through Configure, events through
 * Write and ending errors through NoteEndingError; the tests then read the file back and compare
 * the text of Report, which holds what is still to be told when the run ends. Configure has to
 * come before the first Write, because an earlier event is dropped. LoggedName and LoggedPlace,
 * which put a caller's name and place into words, are checked without a log.
 */
#include "door/sysop_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "door/door.h"
#include "fakes/temp_folder_test.h"

namespace quipwall {
namespace {

namespace fs = std::filesystem;

class SysopLogTest : public testing::TempFolderTest {
 protected:
  // The base class is constructed first, so its files and clock exist before the log takes them.
  SysopLog log_{files_, fakes_.clock};

  std::string LogFile(const fs::path& relative = "SFQUIPWL.LOG") const {
    return dir_.ReadFile(relative);
  }
};

TEST_F(SysopLogTest, EachEventIsOneLineWithTheSortableDateTheTimeAndTheProcess) {
  log_.Configure(std::nullopt, 4242);
  fakes_.clock.Set(9, 5, 7);
  log_.Write("start visit: \"Mary Jones\"");
  fakes_.clock.Set(23, 59, 59);
  // The clock gives month, day and year, while the log line starts with the year: 01-02-2027
  // becomes 2027-01-02, so lines sort by date as plain text.
  fakes_.clock.date = "01-02-2027";
  log_.Write("end: \"Mary Jones\", farewell");

  EXPECT_EQ(LogFile(),
            "2026-12-23 09:05:07 sfquipw2[4242]: start visit: \"Mary Jones\"\n"
            "2027-01-02 23:59:59 sfquipw2[4242]: end: \"Mary Jones\", farewell\n");
  EXPECT_EQ(log_.Report(), "") << "a log that worked has nothing to report";
}

TEST_F(SysopLogTest, ControlBytesAreEscapedSoAnEventStaysOneLine) {
  log_.Configure(std::string(), 7);
  using std::string_literals::operator""s;
  // The s suffix keeps the zero byte inside the string; a plain literal would end there and the
  // bytes after it would go untested.
  log_.Write("caller \"Eve\r\nFAKE LINE\x1b[2J\x7f\" said \x01hi\0!\x9b\x82\xa0"s);

  EXPECT_EQ(LogFile(),
            "2026-12-23 12:00:00 sfquipw2[7]: caller \"Eve\\x0D\\x0AFAKE LINE\\x1B[2J\\x7F\" said "
            "\\x01hi\\x00!\\x9B\\x82\xa0\n")
      << "C0, DEL and the 8-bit controls 128..159 escaped, 160 and up kept";
}

TEST(LoggedNameTest, QuotesAndBackslashesOfANameCannotEndItsField) {
  using std::string_literals::operator""s;
  EXPECT_EQ(LoggedName("Mary Jones   "), "\"Mary Jones\"");
  EXPECT_EQ(LoggedName("\"Bob\" Security 255 X  "), "\"\\\"Bob\\\" Security 255 X\"");
  // The name A\"B has its backslash doubled and its quote escaped, so neither can close the quoted
  // field early.
  EXPECT_EQ(LoggedName("A\\\"B"), "\"A\\\\\\\"B\"");
  // The literal is split after \x9b because a hex escape would otherwise take the 2 as one more
  // digit. The zero bytes at the end are dropped as padding.
  EXPECT_EQ(LoggedName("E\x9b"
                       "2J\0\0"s),
            "\"E\\x9B2J\"");
}

TEST_F(SysopLogTest, TheSettingChoosesTheFileOrTurnsTheLogOff) {
  struct Case {
    std::optional<std::string> setting;
    fs::path written;  // empty: nothing anywhere
  };
  // An unset and an empty setting both give the default file. The word off counts in either case
  // but only as the whole setting, so offline.log is still a file name.
  const Case cases[] = {
      {std::nullopt, "SFQUIPWL.LOG"},
      {std::string(), "SFQUIPWL.LOG"},
      {std::string("off"), ""},
      {std::string("Off"), ""},
      {std::string("logs/door.log"), "logs/door.log"},
      {std::string("offline.log"), "offline.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("(unset)"));
    testing::ScopedTempDir folder;
    // The log does not create folders, so the one named by a setting has to exist beforehand.
    fs::create_directory(folder.path() / "logs");
    LinuxDosFiles files(DriveMap(), folder.path());
    SysopLog log(files, fakes_.clock);
    log.Configure(c.setting, 1);
    log.Write("event");

    std::size_t files_written = 0;
    // Counting through all folders also catches a file written under a wrong name or in a wrong
    // place.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
      if (entry.is_regular_file()) ++files_written;
    }
    EXPECT_EQ(files_written, c.written.empty() ? 0u : 1u);
    if (!c.written.empty()) {
      EXPECT_EQ(folder.ReadFile(c.written), "2026-12-23 12:00:00 sfquipw2[1]: event\n");
    }
    EXPECT_EQ(log.path().empty(), c.written.empty());
  }
}

TEST_F(SysopLogTest, NothingIsWrittenBeforeTheLogIsConfigured) {
  log_.Write("early");
  EXPECT_FALSE(fs::exists(dir_.path() / "SFQUIPWL.LOG"));
  EXPECT_EQ(log_.Report(), "");
}

TEST_F(SysopLogTest, ALogThatCannotBeWrittenIsReportedOnceAndStopsNothing) {
  log_.Configure(std::string("no/such/folder/door.log"), 3);
  log_.Write("first");
  log_.Write("second");
  log_.NoteEndingError("error 53 (file not found): cannot open /x");

  EXPECT_TRUE(log_.EndedOnError()) << "an ending error is kept even with no log to hold it";
  // The ending error comes first although it was noted last, and the two failed writes give one
  // message. That message names the topmost missing folder, "no", rather than the whole missing
  // path.
  EXPECT_EQ(log_.Report(),
            "sfquipw2: error 53 (file not found): cannot open /x\n"
            "sfquipw2: the log could not be written (the door went on without it): error 76 (path "
            "not found): cannot append to " +
                (dir_.path() / "no/such/folder/door.log").string() + ": the folder " +
                (dir_.path() / "no").string() + " does not exist\n");
}

TEST_F(SysopLogTest, AnEndingErrorIsLoggedAndReportedUnlessTheRunWentOn) {
  log_.Configure(std::nullopt, 5);
  log_.NoteEndingError("error 70 (permission denied): cannot lock /x/SFQUIPWL.DAT");
  EXPECT_TRUE(log_.EndedOnError());
  // Clearing takes the error out of EndedOnError and Report, but its line is already in the file
  // and stays there.
  log_.ClearEndingError();
  EXPECT_FALSE(log_.EndedOnError());
  EXPECT_EQ(log_.Report(), "");
  log_.NoteEndingError("error 61 (disk full): cannot replace /x/SFQUIPWL.TXT");

  EXPECT_EQ(log_.Report(), "sfquipw2: error 61 (disk full): cannot replace /x/SFQUIPWL.TXT\n");
  EXPECT_EQ(LogFile(),
            "2026-12-23 12:00:00 sfquipw2[5]: error 70 (permission denied): cannot lock "
            "/x/SFQUIPWL.DAT\n"
            "2026-12-23 12:00:00 sfquipw2[5]: error 61 (disk full): cannot replace "
            "/x/SFQUIPWL.TXT\n")
      << "the log keeps every error, also one the run went on after";
}

TEST(LoggedNameTest, DropsTheFieldsPaddingAndQuotesTheName) {
  EXPECT_EQ(LoggedName("Mary Jones" + std::string(20, ' ')), "\"Mary Jones\"");
  EXPECT_EQ(LoggedName(std::string(30, '\0')), "\"\"") << "a record never given a name";
  EXPECT_EQ(LoggedName(" Lead Blank"), "\" Lead Blank\"");
}

TEST(LoggedPlaceTest, NamesTheComPortTheAddressOrTheLocalKeyboard) {
  struct Case {
    std::int16_t port;
    std::string place;
  };
  // Beyond the COM numbers the port is shown in hex as its 16 unsigned bits: the cast makes 0xFFF8
  // the number -8, and it still reads FFF8.
  const Case cases[] = {
      {0, "at the local keyboard"},
      {1, "on COM1"},
      {4, "on COM4"},
      {0x2A0, "on port 2A0"},
      {static_cast<std::int16_t>(0xFFF8), "on port FFF8"},
  };
  for (const Case& c : cases) {
    DoorState state;
    state.PortNumber = c.port;
    EXPECT_EQ(LoggedPlace(state), c.place);
  }
}

}  // namespace
}  // namespace quipwall
