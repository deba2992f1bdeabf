// Damaged and hostile input files: the host board's drop file and user
// pointer file, the door's record files, the post text and the default
// message. Each ends in the behaviour the door defines for it, or a clear
// stop, never a crash, a hang or a damaged file. The real file layer runs
// over a temporary board; the console, line and clock are fakes.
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

#include "app/modes.h"
#include "door/door.h"
#include "doorkit/door_clock.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/program_end.h"
#include "fakes/fake_platform.h"
#include "fakes/header_texts.h"
#include "fakes/record_bytes.h"
#include "logon/logon_display.h"
#include "platform/linux_dos_files.h"
#include "visit/message_review.h"
#include "visit/sign_on.h"
#include "visit/telegram.h"

namespace quipwall {
namespace {

using quipwall::testing::Joined;

using testing::FakePlatform;
using testing::ScopedTempDir;

// Six bytes that open both record files; the cases below also use them whole or cut to four as the
// entire content of a file.
const std::string kSignature = testing::SignatureBytes();
constexpr std::string_view kNotSetUpText =
    "You must first run  SFQUIPW2 /cfg  before using this program.";
// Expected for numbers out of range too, not just for a missing drop file.
constexpr std::string_view kDropFileTrapText =
    "Could not find SFDOORS.DAT, SFFILE.DAT, SFMAIN.DAT, or SFMESS.DAT\r\nhalting program...";
constexpr std::string_view kPause = "Press any key to continue";
constexpr std::int16_t kCommPort = 2;
constexpr std::int16_t kSysopSecurity = 100;

/// A whole, signed set-up record for the board of these tests.
std::string ConfigBytes(int default_message_on = 0, int lines_per_post = 10) {
  return testing::SetupRecordBytes(
      {.comm_port = kCommPort,
       .sysop_security = kSysopSecurity,
       .lines_per_post = static_cast<std::int16_t>(lines_per_post),
       .default_message_on = static_cast<std::int16_t>(default_message_on),
       .secret_allowed = 0,
       .telegrams_allowed = 1,
       .read_limit = 3,
       .inactivity_minutes = 10,
       .local_display_on = 0,
       .sysop_name = "Sam Sysop"});
}

std::string PostBytes(int times_read, std::string_view author = "Jane Caller") {
  return testing::PostRecordBytes(1, static_cast<std::int16_t>(times_read), author);
}

// TimesRead takes bytes 8 and 9, counted from 0, so ten bytes are the least that hold it. The odd
// value for a shorter file matches none of the expected counts, so the check fails cleanly instead
// of reading past the end.
std::int16_t TimesReadIn(std::string_view post) {
  if (post.size() < 10) return -9999;
  return testing::Int16At(post, 8);
}

/// A remote caller on a plain terminal: lines 1 to 11 of the drop file.
std::vector<std::string> RemoteCallerLines() {
  return {"1", "JANE CALLER", "x", "x", "38400", "1", "50", "x", "x", "TRUE", "10"};
}

/// One node of a board in a temporary folder: drive C is the board, the
/// door runs in C:\DOOR, the host board lives in C:\SF.
class BadInputTest : public ::testing::Test {
 protected:
  BadInputTest()
      : files_(Drives(board_.path()), board_.path() / "DOOR"),
        fakes_(files_),
        door_(fakes_.platform()) {
    std::filesystem::create_directories(board_.path() / "DOOR");
    std::filesystem::create_directories(board_.path() / "SF" / "WORK");
    std::filesystem::create_directories(board_.path() / "SF" / "DISPLAY");
    fakes_.console.input_ended = true;
  }

  // Static and given the root as an argument because the constructor calls it to build files_,
  // before the fixture is complete. A DOS path such as C:\SF\SFDOORS.DAT then lands in
  // SF/SFDOORS.DAT under the temporary folder.
  static DriveMap Drives(const std::filesystem::path& root) {
    DriveMap drives;
    drives.Set('C', root);
    return drives;
  }

  /// Runs the whole program of `door` on `command_line`; true when it ended.
  static bool RunProgramOf(Door& door, std::string_view command_line) {
    // The program's end reaches the test as a ProgramEnd exception, so the files and fakes can
    // still be examined afterwards. A plain return from RunProgram gives false, which the callers
    // treat as a failure; an exception of another type passes through to the test framework.
    try {
      RunProgram(door, command_line);
    } catch (const ProgramEnd&) {
      return true;
    }
    return false;
  }
  bool RunProgramOn(std::string_view command_line) { return RunProgramOf(door_, command_line); }

  /// Every wait of the door is answered by the caller pressing a key.
  void AnswerEveryWait() {
    fakes_.key_wait.on_wait = [this](long) { fakes_.serial.Type(" "); };
  }

  std::string Read(std::string_view relative) const { return board_.ReadFile(relative); }
  void Write(std::string_view relative, std::string_view bytes) const {
    board_.WriteFile(relative, bytes);
  }

  // The order of these four members matters: each is built from the one before it, and they are
  // destroyed in reverse, so the door goes first and the folder last.
  ScopedTempDir board_;
  LinuxDosFiles files_;
  FakePlatform fakes_;
  Door door_;
};

// --- The drop file -------------------------------------------------------

/// What the sign-on must leave for one drop file.
struct DropFileCase {
  const char* label;
  std::string bytes;
  bool ends;  // through the drop-file trap
  // From here on the fields are checked only for a row that does not end; rows that end hold zeros
  // and an empty name as fillers.
  std::int16_t port;
  std::int16_t security;
  // Compared with both AnsiMode and ColorMode, which the sign-on must set alike.
  std::int16_t ansi;
  std::int32_t minutes_left;
  // The name as DropFileSignOn returns it, in proper case but neither padded nor cut; fitting it
  // to the author field is left to the visit's own SignOn.
  std::string name;
};

std::vector<DropFileCase> DropFileCases() {
  std::vector<std::string> lines = RemoteCallerLines();
  const auto with_line = [&lines](std::size_t number, std::string text) {
    std::vector<std::string> changed = lines;
    changed[number - 1] = std::move(text);
    return Joined(changed, "\r\n");
  };
  std::vector<std::string> long_name = lines;
  long_name[1] = std::string(100000, 'J');
  std::vector<std::string> local_with_big_port = lines;
  local_with_big_port[4] = "0";
  local_with_big_port[5] = "70000";
  std::vector<std::string> forty = lines;
  forty.emplace_back("x");
  for (int i = 0; i < 28; ++i) forty.emplace_back("99999");
  const std::string binary_line("\x01\x02\x80\xfe\xff", 5);
  const std::vector<std::string> nine(lines.begin(), lines.begin() + 9);

  const std::string jane = "Jane Caller";
  return {
      {"empty file", "", false, kCommPort, 0, 1, 30, ""},
      {"CR LF lines", Joined(lines, "\r\n"), false, kCommPort, 10, 1, 30, jane},
      {"LF only", Joined(lines, "\n"), false, kCommPort, 10, 1, 30, jane},
      {"CR only", Joined(lines, "\r"), false, kCommPort, 10, 1, 30, jane},
      {"no final line end", Joined(lines, "\r\n") + "trailing line 12", false, kCommPort, 10, 1, 30,
       jane},
      {"one enormous line", std::string(1 << 20, 'A'), false, kCommPort, 0, 1, 30, ""},
      // Line 6 of junk is no number, so 0: the caller is local after all.
      // The name keeps its bytes but the control bytes 1 and 2.
      {"binary lines", Joined(std::vector<std::string>(11, binary_line), "\r\n"), false, 0, 0, 0, 0,
       binary_line.substr(2)},
      {"NUL bytes in the name line", with_line(2, std::string("JANE\0\0", 6)), false, kCommPort, 10,
       1, 30, "Jane"},
      {"Ctrl-Z after line 4",
       Joined({"1", "JANE CALLER", "x", "x"}, "\r\n") + "\x1a" +
           Joined({"0", "0", "5", "x", "x", "x", "77"}, "\r\n"),
       false, kCommPort, 0, 1, 30, jane},
      {"security above 16 bits", with_line(11, "99999"), true, 0, 0, 0, 0, ""},
      {"security below 16 bits", with_line(11, "-32769"), true, 0, 0, 0, 0, ""},
      {"lowest 16-bit security", with_line(11, "-32768"), false, kCommPort, -32768, 1, 30, jane},
      {"port line above 16 bits", with_line(6, "70000"), true, 0, 0, 0, 0, ""},
      {"port line not read for a local caller", Joined(local_with_big_port, "\r\n"), false, 0, 10,
       1, 30, jane},
      {"minutes beyond 32 bits", with_line(7, "3000000000"), true, 0, 0, 0, 0, ""},
      {"negative minutes", with_line(7, "-5"), false, kCommPort, 10, 1, -5, jane},
      {"name line of 100000 characters", Joined(long_name, "\r\n"), false, kCommPort, 10, 1, 30,
       "J" + std::string(99999, 'j')},
      {"lines after the 12th never read", Joined(forty, "\r\n"), false, kCommPort, 10, 1, 30, jane},
      // An empty last line with no line end after it is no line at all.
      {"empty line 10 without a line end", Joined(nine, "\r\n"), false, kCommPort, 0, 1, 30, jane},
      {"empty line 10 with its line end", Joined(nine, "\r\n") + "\r\n", false, kCommPort, 0, 0, 30,
       jane},
  };
}

TEST_F(BadInputTest, DropFileSignOnTakesDamagedDropFilesOrStopsThroughItsTrap) {
  for (const DropFileCase& drop : DropFileCases()) {
    SCOPED_TRACE(drop.label);
    Write("SF/SFDOORS.DAT", drop.bytes);
    FakePlatform fakes(files_);
    fakes.key_wait.max_waits = 0;
    Door door(fakes.platform());
    DoorInit(door.kit);
    door.config.CommPort = kCommPort;
    door.kit.state.PortNumber = kCommPort;
    // Line 7 of the ordinary drop file gives 50 minutes; 30 of them here.
    door.config.DoorMinutes = 30;
    const std::int32_t now = ClockMinutes(door.kit);

    VisitState visit;
    bool ended = false;
    std::string name;
    try {
      name = DropFileSignOn(door, visit, "C:\\SF\\SFDOORS.DAT");
    } catch (const ProgramEnd&) {
      ended = true;
    }

    EXPECT_EQ(ended, drop.ends);
    EXPECT_EQ(fakes.serial.open_calls, 0);
    EXPECT_EQ(Read("SF/SFDOORS.DAT"), drop.bytes) << "the drop file is only read";
    if (drop.ends) {
      EXPECT_NE(fakes.console.printed.find(kDropFileTrapText), std::string::npos);
      continue;
    }
    EXPECT_EQ(fakes.console.printed, "");
    EXPECT_EQ(door.kit.state.PortNumber, drop.port);
    EXPECT_EQ(visit.CallerSecurity, drop.security);
    EXPECT_EQ(door.kit.state.AnsiMode, drop.ansi);
    EXPECT_EQ(door.kit.state.ColorMode, drop.ansi);
    EXPECT_EQ(door.kit.state.EndMinute - now, drop.minutes_left);
    EXPECT_EQ(name, drop.name);
  }
}

TEST_F(BadInputTest, VisitWithAnOutOfRangeDropFileEndsBeforeThePortOpens) {
  Write("DOOR/SFQUIPWL.CFG", ConfigBytes());
  Write("DOOR/SFQUIPWL.DAT", PostBytes(0));
  std::vector<std::string> lines = RemoteCallerLines();
  lines[10] = "40000";
  Write("SF/SFDOORS.DAT", Joined(lines, "\r\n"));

  ASSERT_TRUE(RunProgramOn("c:\\sf\\sfdoors.dat"));
  EXPECT_NE(fakes_.console.printed.find(kDropFileTrapText), std::string::npos);
  EXPECT_EQ(fakes_.serial.open_calls, 0);
  EXPECT_EQ(Read("DOOR/SFQUIPWL.DAT"), PostBytes(0));
  EXPECT_EQ(Read("DOOR/SFQUIPWL.CFG"), ConfigBytes());
}

// TimesRead 0 makes the post live, but no SFQUIPWL.TXT is written. The P typed at the first wait
// picks the review from the menu, and the failed open must end the program with error 53, closing
// the already open port exactly once.
TEST_F(BadInputTest, ReviewOfALivePostWithoutItsTextEndsThroughTheProgramWideTrap) {
  Write("DOOR/SFQUIPWL.CFG", ConfigBytes());
  Write("DOOR/SFQUIPWL.DAT", PostBytes(0));
  Write("SF/SFDOORS.DAT", Joined(RemoteCallerLines(), "\r\n"));
  fakes_.key_wait.on_wait = [this](long waits) {
    if (waits == 1) fakes_.serial.Type("P");
  };

  ASSERT_TRUE(RunProgramOn("C:\\SF\\SFDOORS.DAT"));
  EXPECT_NE(fakes_.console.printed.find("An error has occured:\r\n 53\r\n"), std::string::npos);
  EXPECT_EQ(fakes_.serial.close_calls, 1) << "the port is released";
  EXPECT_FALSE(fakes_.serial.is_open());
  EXPECT_EQ(Read("DOOR/SFQUIPWL.DAT"), PostBytes(0));
  EXPECT_EQ(Read("DOOR/SFQUIPWL.CFG"), ConfigBytes());
}

/// A disk with no room for a new file: every temporary fails with 61.
class NoRoomForTemporaries : public testing::ForwardingDosFiles {
 public:
  using ForwardingDosFiles::ForwardingDosFiles;
  Result<std::string> WriteTemporaryText(std::string_view,
                                         const std::vector<std::string>&) override {
    return Result<std::string>::Failure(run_time_error::kDiskFull);
  }
};

// Giving the port back may wait minutes on a caller's side that takes no
// more, so a post that fails under the post record's lock lets go of the
// lock first: another node never waits on a door that is only leaving.
TEST_F(BadInputTest, APostThatFailsLetsGoOfThePostLockBeforeThePortIsGivenBack) {
  Write("DOOR/SFQUIPWL.CFG", ConfigBytes());
  Write("DOOR/SFQUIPWL.DAT", PostBytes(0));
  Write("DOOR/SFQUIPWL.TXT", "Old post\r\n");
  Write("SF/SFDOORS.DAT", Joined(RemoteCallerLines(), "\r\n"));
  NoRoomForTemporaries full_disk(files_);
  FakePlatform fakes(full_disk);
  Door door(fakes.platform());
  LinuxDosFiles other_node(Drives(board_.path()), board_.path() / "DOOR",
                           std::chrono::milliseconds(0));
  std::optional<bool> lock_free_at_close;
  fakes.serial.on_close = [&] {
    Result<std::unique_ptr<RecordFile>> record = other_node.OpenRecordFile("SFQUIPWL.DAT");
    lock_free_at_close = record.ok() && (*record)->Lock().ok();
  };
  fakes.key_wait.on_wait = [&fakes](long waits) {
    // The menu's E, one line and the empty line that ends it, then Y to post.
    constexpr std::string_view kKeys[] = {"E", "Hello\r", "\r", "Y"};
    if (waits >= 1 && waits <= 4) fakes.serial.Type(kKeys[waits - 1]);
  };

  ASSERT_TRUE(RunProgramOf(door, "C:\\SF\\SFDOORS.DAT"));
  EXPECT_NE(fakes.console.printed.find(" 61\r\n"), std::string::npos) << fakes.console.printed;
  ASSERT_TRUE(lock_free_at_close.has_value()) << "the port was never given back";
  EXPECT_TRUE(*lock_free_at_close);
  EXPECT_EQ(Read("DOOR/SFQUIPWL.DAT"), PostBytes(0));
}

// --- The record files ----------------------------------------------------

/// Record files that were never set up as a whole, signed pair.
struct UnusableRecords {
  const char* label;
  std::string post;
  std::string config;
};

// The full sizes are 40 bytes for the post record and 304 for the set-up. A set-up file of 303
// bytes is refused although it is signed, whereas a short post file is refused here only when its
// six signature bytes are incomplete or wrong; the odd-sized cases further down rely on that
// difference.
std::vector<UnusableRecords> UnusableRecordCases() {
  std::string unsigned_post = PostBytes(0);
  // Index 5 is the last signature byte and index 0, used for the set-up, the first, so a check
  // that compared just part of the signature would let one of them through.
  unsigned_post[5] = '\x01';
  std::string unsigned_config = ConfigBytes();
  unsigned_config[0] = 's';
  return {
      {"both files empty", "", ""},
      {"both files zero-filled", std::string(40, '\0'), std::string(304, '\0')},
      {"post record zero-filled", std::string(40, '\0'), ConfigBytes()},
      {"set-up record zero-filled", PostBytes(0), std::string(304, '\0')},
      {"post record unsigned", unsigned_post, ConfigBytes()},
      {"set-up record unsigned", PostBytes(0), unsigned_config},
      {"set-up record one byte short", PostBytes(0), ConfigBytes().substr(0, 303)},
      {"set-up record only a signature", PostBytes(0), std::string(kSignature)},
      {"post record shorter than its signature", kSignature.substr(0, 4), ConfigBytes()},
      {"binary junk", std::string("\xff\x00\x13\x37", 4), std::string(1000, '\xee')},
  };
}

// Runs every pair of files under three command lines: a local visit, the logon display and a visit
// by drop file. The drop file is a good one, so the notice can come only from the records, and it
// must appear before the port is opened or a record is written.
TEST_F(BadInputTest, UnusableRecordsStopBothModesWithTheSetUpNoticeAndStayAsTheyWere) {
  for (const char* command_line : {"LOCAL", "/SEND", "c:\\sf\\sfdoors.dat"}) {
    for (const UnusableRecords& records : UnusableRecordCases()) {
      SCOPED_TRACE(std::string(command_line) + ": " + records.label);
      Write("DOOR/SFQUIPWL.DAT", records.post);
      Write("DOOR/SFQUIPWL.CFG", records.config);
      Write("SF/SFDOORS.DAT", Joined(RemoteCallerLines(), "\r\n"));
      FakePlatform fakes(files_);
      fakes.console.input_ended = true;
      Door door(fakes.platform());

      const bool ended = RunProgramOf(door, command_line);

      ASSERT_TRUE(ended);
      EXPECT_NE(fakes.console.printed.find(kNotSetUpText), std::string::npos);
      EXPECT_EQ(fakes.serial.open_calls, 0);
      EXPECT_EQ(Read("DOOR/SFQUIPWL.DAT"), records.post);
      EXPECT_EQ(Read("DOOR/SFQUIPWL.CFG"), records.config);
    }
  }
}

/// Usable records whose files are shorter or longer than the records.
struct OddSizedRecords {
  const char* label;
  std::string post;
  std::string config;
  std::int16_t times_read;  // as the logon display reads it
};

// The logon display adds one to TimesRead and writes the record back. A file of 6 bytes must grow
// to 40, while one of 40 + 60 bytes stays at 100 with its last 60 untouched. Cutting the post at 9
// bytes keeps the low byte of TimesRead, 2, and the lost high byte reads as 0, so 3 is written.
TEST_F(BadInputTest, LogonDisplayCountsInOddSizedRecordFilesAndKeepsTheirOtherBytes) {
  const std::string tail(60, '\x5a');
  const std::vector<OddSizedRecords> cases = {
      // Missing bytes read as zero: TimesRead 0, a live post.
      {"post file holding only the signature", std::string(kSignature), ConfigBytes(), 0},
      {"post file cut inside TimesRead", PostBytes(2).substr(0, 9), ConfigBytes(), 2},
      {"post file longer than its record", PostBytes(1) + tail, ConfigBytes(), 1},
      {"set-up file longer than its record", PostBytes(1), ConfigBytes() + tail, 1},
  };
  for (const OddSizedRecords& records : cases) {
    SCOPED_TRACE(records.label);
    Write("DOOR/SFQUIPWL.DAT", records.post);
    Write("DOOR/SFQUIPWL.CFG", records.config);
    Write("DOOR/SFQUIPWL.TXT", "Hello\r\n");
    std::vector<std::string> lines = RemoteCallerLines();
    lines[9] = "FALSE";
    Write("SF/SFDOORS.DAT", Joined(lines, "\r\n"));
    FakePlatform fakes(files_);
    // Captures this row's fakes and not the fixture's, since the door under test listens to these.
    // The space answers each wait, such as the pause after the listing.
    fakes.key_wait.on_wait = [&fakes](long) { fakes.serial.Type(" "); };
    Door door(fakes.platform());

    // Written in small letters here and in capitals in the other tests, so both spellings must
    // select the logon display.
    const bool ended = RunProgramOf(door, "/send");

    ASSERT_TRUE(ended);
    EXPECT_NE(fakes.serial.sent.find("Hello\r\n"), std::string::npos);
    const std::string post = Read("DOOR/SFQUIPWL.DAT");
    // Stops the test at once when the file is too short, because the substr calls below would
    // throw on an offset beyond its end.
    ASSERT_GE(post.size(), 40u) << "a record is always written whole";
    EXPECT_EQ(TimesReadIn(post), records.times_read + 1);
    EXPECT_EQ(post.substr(0, 6), kSignature);
    if (records.post.size() > 40) {
      EXPECT_EQ(post.substr(40), records.post.substr(40));
    }
    EXPECT_EQ(post.size(), std::max<std::size_t>(records.post.size(), 40));
    EXPECT_EQ(Read("DOOR/SFQUIPWL.CFG"), records.config);
  }
}

// --- SFQUIPWL.TXT and SFQUIPWL.DFT -----------------------------------------

/// A text file as stored, and the lines a caller must be shown from it.
struct TextFileCase {
  const char* label;
  std::string bytes;
  std::vector<std::string> shown;
  /// Where the post (what a caller wrote) shows otherwise than the sysop's
  /// default message: without its control bytes.
  std::optional<std::vector<std::string>> shown_as_post = std::nullopt;

  // Returns a reference into this case, so the result must not outlive it. A post without a list
  // of its own is expected to show the same lines as the default message.
  const std::vector<std::string>& ShownAs(bool default_message) const {
    return default_message || !shown_as_post ? shown : *shown_as_post;
  }
};

// Strings holding NUL bytes are given an explicit length, without which they would end at the
// first NUL. The literal is split after \x07 because the A that follows would be read as another
// hex digit. For a post, control bytes and 0x7f go but the printable rest of a sequence stays: ESC
// [2J leaves [2J. A line left with nothing still counts as an empty line.
std::vector<TextFileCase> TextFileCases() {
  const std::string long_line(100000, 'x');
  return {
      {"NUL bytes inside lines",
       std::string("A\0B\r\n\0\r\n", 8),
       {std::string("A\0B", 3), std::string(1, '\0')},
       std::vector<std::string>{"AB", ""}},
      {"escape sequences and control bytes",
       "\x1b]0;title\x07"
       "A\x1b[2J\x1b[6nB\x7f\r\n"
       "\x01\x1bP1$r\x1b\\C\r\n",
       {"\x1b]0;title\x07"
        "A\x1b[2J\x1b[6nB\x7f",
        "\x01\x1bP1$r\x1b\\C"},
       std::vector<std::string>{"]0;titleA[2J[6nB", "P1$r\\C"}},
      {"a line of 100000 characters", long_line + "\r\nend\r\n", {long_line, "end"}},
      {"no line end after the last line", "one\r\ntwo", {"one", "two"}},
      {"LF only", "one\ntwo\n", {"one", "two"}},
      {"CR only", "one\rtwo\r", {"one", "two"}},
      {"Ctrl-Z ends the text", "one\r\ntwo\x1aSAUCE00 record\r\nthree\r\n", {"one", "two"}},
      {"Ctrl-Z first", "\x1aone\r\n", {}},
      {"empty file", "", {}},
  };
}

/// The bytes a plain caller receives for the listing of `shown`, between
/// the rule of dashes under the author and the final pause.
std::string PlainListing(const std::vector<std::string>& shown) {
  // Whatever line ends the file uses, the caller gets CR LF. As the dashes and the pause frame the
  // lines directly, one line too many or too few breaks the match; an empty text gives the dashes,
  // one line end and the pause.
  return std::string(77, '-') + "\r\n" + Joined(shown, "\r\n") + std::string(kPause);
}

// Showing a live post counts as a reading, so TimesRead goes from 0 to 1; showing the default
// message in place of the expired post leaves it at 4. The text file itself must keep its stored
// bytes, including those that were not shown.
TEST_F(BadInputTest, LogonDisplayShowsDamagedPostTextsAndDefaultMessagesLineByLine) {
  for (const bool default_message : {false, true}) {
    for (const TextFileCase& text : TextFileCases()) {
      SCOPED_TRACE(std::string(default_message ? "SFQUIPWL.DFT: " : "SFQUIPWL.TXT: ") + text.label);
      // An expired post (TimesRead 4 over ReadLimit 3) shows the default message.
      const std::string post = PostBytes(default_message ? 4 : 0);
      Write("DOOR/SFQUIPWL.DAT", post);
      Write("DOOR/SFQUIPWL.CFG", ConfigBytes(default_message ? 1 : 0));
      Write(default_message ? "DOOR/SFQUIPWL.DFT" : "DOOR/SFQUIPWL.TXT", text.bytes);
      std::vector<std::string> lines = RemoteCallerLines();
      lines[9] = "FALSE";
      Write("SF/SFDOORS.DAT", Joined(lines, "\r\n"));
      FakePlatform fakes(files_);
      fakes.key_wait.on_wait = [&fakes](long) { fakes.serial.Type(" "); };
      Door door(fakes.platform());

      const bool ended = RunProgramOf(door, "/SEND");

      ASSERT_TRUE(ended);
      EXPECT_NE(fakes.serial.sent.find(PlainListing(text.ShownAs(default_message))),
                std::string::npos);
      EXPECT_EQ(fakes.serial.sent.find("SAUCE"), std::string::npos);
      EXPECT_EQ(Read(default_message ? "DOOR/SFQUIPWL.DFT" : "DOOR/SFQUIPWL.TXT"), text.bytes);
      EXPECT_EQ(TimesReadIn(Read("DOOR/SFQUIPWL.DAT")), default_message ? 4 : 1);
    }
  }
}

/// " - " across 79 columns: the rule the review shows above the post.
std::string ReviewSeparator() {
  // After 26 rounds the string has 78 characters, so a 27th makes it 81 and the cut to 79 keeps
  // just the first blank of that last piece.
  std::string separator;
  while (separator.size() < 79) separator += " - ";
  return separator.substr(0, 79);
}

TEST_F(BadInputTest, ReviewShowsADamagedPostTextLineByLine) {
  for (const TextFileCase& text : TextFileCases()) {
    SCOPED_TRACE(text.label);
    Write("DOOR/SFQUIPWL.DAT", PostBytes(0));
    Write("DOOR/SFQUIPWL.TXT", text.bytes);
    FakePlatform fakes(files_);
    fakes.key_wait.on_wait = [&fakes](long) { fakes.serial.Type(" "); };
    Door door(fakes.platform());
    DoorInit(door.kit);
    door.kit.state.LastMinute = ClockMinutes(door.kit);
    door.kit.state.AnsiMode = false;
    door.kit.state.ColorMode = false;
    door.kit.state.PortNumber = 1;
    std::int16_t irq = 0;
    fakes.serial.OpenPort(1, irq, 8, 0, 0, 3, 0);
    door.kit.port_opened = true;

    VisitState visit;
    ReviewPost(door, visit);

    const std::string listing = ReviewSeparator() + "\r\n" + Joined(text.ShownAs(false), "\r\n");
    const std::string& sent = fakes.serial.sent;
    ASSERT_GE(sent.size(), listing.size());
    EXPECT_EQ(sent.substr(sent.size() - listing.size()), listing);
    EXPECT_EQ(Read("DOOR/SFQUIPWL.TXT"), text.bytes);
  }
}

// --- SFUSERS.PTR -----------------------------------------------------------

std::string UserRecord(int length_byte, std::string_view name, char filler = ' ') {
  // The length byte is given apart from the name and need not agree with it, which lets a case
  // claim 255 for a name of nine letters. The filler takes up the rest of the 30 name bytes.
  return testing::UserPointerRecord(length_byte, name, filler);
}

/// A user pointer file, the recipient typed, and the telegram file that
/// must receive the telegram (empty: none).
struct UserPointerCase {
  const char* label;
  std::string bytes;
  std::string typed;
  std::string telegram_file;
};

// Length 255 is capped at 30, so the stored name keeps 21 blanks and differs from the trimmed "Sam
// Smith". The record count is (bytes + 15) / 31: a file of 16 bytes holds one record, a file of 1
// byte none. The typed "sam" matches "Sam" because the recipient is put in proper case first.
std::vector<UserPointerCase> UserPointerCases() {
  // Placed first so that the wanted user is record 2; the telegram file is named after the record
  // number, counted from 1.
  const std::string other = UserRecord(9, "Ann Other");
  return {
      {"length byte 255 keeps the blanks after a short name", other + UserRecord(255, "Sam Smith"),
       "Sam Smith", ""},
      {"NUL filler after the name", other + UserRecord(9, "Sam Smith", '\0'), "Sam Smith", "2.BBS"},
      {"a lone record cut short after its name", UserRecord(3, "Sam").substr(0, 16), "sam",
       "1.BBS"},
      {"a file of one length byte holds no record", std::string(1, '\x03'), "Sam", ""},
      {"empty file", "", "Sam Smith", ""},
  };
}

/// The sysop, remote, with a one-line message waiting, sends it as a
/// telegram to `typed`.
void SendTelegramTo(Door& door, FakePlatform& fakes, std::string_view typed) {
  DoorInit(door.kit);
  door.kit.state.ModeFlags = mode_flag::kMacroKeys | mode_flag::kWordWrap;
  door.kit.state.LastMinute = ClockMinutes(door.kit);
  door.config.SysopSecurity = kSysopSecurity;
  door.config.TelegramsAllowed = 1;
  door.config.WorkPath = "C:\\SF\\WORK\\";
  door.config.DisplayPath = "C:\\SF\\DISPLAY\\";
  VisitState visit;
  visit.CallerSecurity = kSysopSecurity;
  visit.CallerName = "Sam Sysop" + std::string(21, ' ');
  visit.MessageLines = {"", "Hello there"};
  visit.NewMessagePresent = 1;
  visit.NewMessageLines = 1;
  door.kit.state.PortNumber = 1;
  std::int16_t irq = 0;
  fakes.serial.OpenPort(1, irq, 8, 0, 0, 3, 0);
  door.kit.port_opened = true;
  fakes.serial.Type(std::string(typed) + "\r");
  fakes.key_wait.on_wait = [&fakes](long) { fakes.serial.Type(" "); };
  SendTelegram(door, visit);
}

TEST_F(BadInputTest, TelegramSearchCopesWithDamagedUserPointerFiles) {
  for (const UserPointerCase& users : UserPointerCases()) {
    SCOPED_TRACE(users.label);
    std::filesystem::remove_all(board_.path() / "SF" / "DISPLAY");
    std::filesystem::create_directories(board_.path() / "SF" / "DISPLAY");
    Write("SF/WORK/SFUSERS.PTR", users.bytes);
    FakePlatform fakes(files_);
    Door door(fakes.platform());

    SendTelegramTo(door, fakes, users.typed);

    EXPECT_EQ(Read("SF/WORK/SFUSERS.PTR"), users.bytes) << "the board's file is only read";
    std::vector<std::string> written;
    for (const auto& entry :
         std::filesystem::directory_iterator(board_.path() / "SF" / "DISPLAY")) {
      written.push_back(entry.path().filename().string());
    }
    if (users.telegram_file.empty()) {
      EXPECT_TRUE(written.empty());
      EXPECT_NE(fakes.serial.sent.find("A match could not be found"), std::string::npos);
      continue;
    }
    ASSERT_EQ(written, std::vector<std::string>{users.telegram_file});
    const std::string header = testing::TelegramHeader("Sam Sysop");
    EXPECT_EQ(Read("SF/DISPLAY/" + users.telegram_file).substr(0, header.size()), header);
  }
}

}  // namespace
}  // namespace quipwall
