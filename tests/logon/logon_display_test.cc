/*
 * Runs the logon display from start to end against a board made of real files in a temporary
 * folder, with fakes for the clock, keys, serial line and local screen. A test writes the set-up,
 * post record, drop file and texts, then builds a Node and runs it. It then compares the bytes
 * sent, the local screen, the serial calls and the post record left on disk. The board folder is
 * the one thing successive Nodes share, so repeated showings and writes by another node are played
 * through its files. Key waits are answered by a hook that has to be set before Run.
 */
#include "logon/logon_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/program_end.h"
#include "fakes/fake_platform.h"
#include "fakes/forwarding_record_file.h"
#include "fakes/header_texts.h"
#include "fakes/record_bytes.h"
#include "fakes/screen_text.h"
#include "platform/linux_dos_files.h"

namespace quipwall {
namespace {

using quipwall::testing::Occurrences;

using testing::CrLfText;
using testing::FakePlatform;
using testing::FakeSerialKit;
using testing::LogonHeader;
using testing::NumberedLines;
using testing::PostRecordBytes;
using testing::ScopedTempDir;
using testing::SetupFields;
using testing::SetupRecordBytes;
using testing::Sgr;

/// The set-up of these tests' board; each test changes what it needs.
/// InactivityMinutes is 10: the logon display uses its own 3.
SetupFields LogonBoard() {
  // root_path is not set here and keeps the default of SetupFields. The fixture writes its drop
  // file under SF, so a test that wants another folder has to set the path itself.
  return {.comm_port = 1,
          .comm_irq = 0,
          .sysop_security = 100,
          .lines_per_post = 20,
          .default_message_on = 0,
          .secret_allowed = 1,
          .telegrams_allowed = 0,
          .read_limit = 3,
          .inactivity_minutes = 10,
          .local_display_on = 0,
          .sysop_name = "Sam Sysop"};
}

const std::string kDashes(77, '-');
// The name with 19 blanks after its 11 characters, 30 in all. Checks that use it therefore also
// check that the author line goes out with its padding.
const std::string kJane = "Jane Caller" + std::string(19, ' ');
constexpr std::string_view kPause = "Press any key to continue";

/// A record file that notes how far each of its writes must reach.
class ReachNotingRecordFile : public testing::ForwardingRecordFile {
 public:
  // Keeps a reference to the list owned by ReachNotingFiles, so that object must outlive the
  // record files it opens. One list then gathers the writes of all files opened through it, in the
  // order they were made.
  ReachNotingRecordFile(std::unique_ptr<RecordFile> real, std::vector<WriteReach>& reaches)
      : ForwardingRecordFile(std::move(real)), reaches_(reaches) {}
  // The reach is noted before the write is passed on, so a write that fails is in the list too.
  Status WriteAt(std::int64_t offset, std::string_view bytes, WriteReach reach) override {
    reaches_.push_back(reach);
    return ForwardingRecordFile::WriteAt(offset, bytes, reach);
  }

 private:
  std::vector<WriteReach>& reaches_;
};

/// The real file layer, noting how far each write of a record must reach.
class ReachNotingFiles : public testing::ForwardingDosFiles {
 public:
  using ForwardingDosFiles::ForwardingDosFiles;
  // A failed open is handed back as it came, so the display meets the same error as with the real
  // layer. Just a file that did open is wrapped.
  Result<std::unique_ptr<RecordFile>> OpenRecordFile(std::string_view dos_path) override {
    Result<std::unique_ptr<RecordFile>> opened = ForwardingDosFiles::OpenRecordFile(dos_path);
    if (!opened.ok()) return opened;
    std::unique_ptr<RecordFile> noting =
        std::make_unique<ReachNotingRecordFile>(std::move(opened).value(), reaches);
    return noting;
  }
  std::vector<WriteReach> reaches;
};

/// One node of the board running the logon display: the real file layer
/// over the temporary board, fakes for the rest.
struct Node {
  // Each member is built from the one before it, and C++ builds members in the order they are
  // declared, whatever this list says. Moving a declaration below would hand a later layer an
  // object that does not exist yet. Destruction runs the other way, so the door goes first and the
  // file layers last.
  Node(const std::filesystem::path& board)
      : real_files(Drives(board), board / "DOOR"),
        files(real_files),
        fakes(files),
        door(fakes.platform()) {}

  static DriveMap Drives(const std::filesystem::path& board) {
    DriveMap drives;
    drives.Set('C', board);
    return drives;
  }

  /// Every wait the display makes is answered by the caller pressing a key.
  void AnswerEveryPause() {
    // The key is typed when the wait begins, not ahead of the run, because keys already waiting
    // when the display starts are thrown away. The hook keeps a pointer to this Node, which must
    // therefore stay where it was built.
    fakes.key_wait.on_wait = [this](long) { fakes.serial.Type(" "); };
  }

  /// Runs the display to its end; true when it ended the program.
  bool Run() {
    DoorInit(door.kit);
    // Set after DoorInit, so that nothing the start-up does to the state can replace it before the
    // display runs.
    door.kit.state.ModeFlags = 3;
    try {
      // The display ends the program by throwing ProgramEnd. A plain return gives false and fails
      // the ASSERT_TRUE of the tests; any other exception is not caught here and reaches the test
      // framework.
      RunLogonDisplay(door);
    } catch (const ProgramEnd&) {
      return true;
    }
    return false;
  }

  LinuxDosFiles real_files;
  ReachNotingFiles files;
  FakePlatform fakes;
  Door door;
};

// Holds the board that a test writes to and reads back. The test framework builds a new fixture
// for each test, so no record or text carries over from one test to the next.
class LogonDisplayTest : public ::testing::Test {
 protected:
  // Writes the set-up, the post record and the drop file, but neither of the two texts. A test
  // that does not call WritePostText or WriteDefaultMessage runs without that file, which the
  // missing-text cases depend on.
  void WriteBoard(const SetupFields& setup, const std::string& post,
                  const std::vector<std::string>& drop_file) {
    board_.WriteFile("DOOR/SFQUIPWL.CFG", SetupRecordBytes(setup));
    board_.WriteFile("DOOR/SFQUIPWL.DAT", post);
    board_.WriteFile("SF/SFDOORS.DAT", CrLfText(drop_file));
  }
  void WritePostText(const std::vector<std::string>& lines) {
    board_.WriteFile("DOOR/SFQUIPWL.TXT", CrLfText(lines));
  }
  void WriteDefaultMessage(const std::vector<std::string>& lines) {
    board_.WriteFile("DOOR/SFQUIPWL.DFT", CrLfText(lines));
  }
  std::string PostOnDisk() const { return board_.ReadFile("DOOR/SFQUIPWL.DAT"); }
  // Reads the count as a signed 16-bit number, low byte first, from bytes 8 and 9 of the record:
  // FF FF gives 65535 and, narrowed, -1, the mark of no post. A file too short to hold it gives
  // -99999, which no 16-bit count can equal, so the check fails instead of reading past the end.
  int TimesReadOnDisk() const {
    const std::string bytes = PostOnDisk();
    if (bytes.size() < 10) return -99999;
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[8]) |
                                     (static_cast<std::uint8_t>(bytes[9]) << 8));
  }
  // A Node stands for one run of the program. Tests that show the post several times make a new
  // one for each run, so that state can pass between runs through the disk alone.
  std::unique_ptr<Node> MakeNode() { return std::make_unique<Node>(board_.path()); }

  /// A remote ANSI caller's drop file.
  static std::vector<std::string> RemoteDropFile(std::string ansi = "TRUE") {
    return {"1", "JANE CALLER", "x", "x", "38400", "1", "50", "x", "x", std::move(ansi), "10"};
  }

  ScopedTempDir board_;
};

// Compares the whole stream, so an extra or missing byte anywhere fails. The ~c in front of World
// goes out as a colour sequence, and a second sequence sets the pause's colour before its text.
TEST_F(LogonDisplayTest, AnsiCallerGetsTheLivePostByteForByte) {
  WriteBoard(LogonBoard(), PostRecordBytes(1, 0, "Jane Caller"), RemoteDropFile());
  WritePostText({"Hello", "~cWorld"});
  auto node = MakeNode();
  node->AnswerEveryPause();
  ASSERT_TRUE(node->Run());

  const std::string expected = LogonHeader(kJane, true) + "Hello\r\n" + Sgr("0;1;31;40") +
                               "World\r\n" + Sgr("0;1;34;40") + std::string(kPause) + "\r\n";
  EXPECT_EQ(node->fakes.serial.sent, expected);
  EXPECT_EQ(TimesReadOnDisk(), 1);
  // A lost count costs one showing more: it is not waited for on the disk.
  EXPECT_EQ(node->files.reaches, std::vector<WriteReach>{WriteReach::kEveryNode});
  // The port is closed once on the way out, although the program ends by an exception and not by a
  // return.
  EXPECT_EQ(node->fakes.serial.close_calls, 1);
}

// The drop file says True, not TRUE, which is enough to make the caller a plain one. The ~c code
// must then vanish from the text without leaving a sequence or its own two characters behind.
TEST_F(LogonDisplayTest, PlainCallerNeverGetsAnEscape) {
  WriteBoard(LogonBoard(), PostRecordBytes(1, 0, "Jane Caller"), RemoteDropFile("True"));
  WritePostText({"Hello", "~cWorld"});
  auto node = MakeNode();
  node->AnswerEveryPause();
  ASSERT_TRUE(node->Run());

  const std::string expected =
      LogonHeader(kJane, false) + "Hello\r\nWorld\r\n" + std::string(kPause) + "\r\n";
  EXPECT_EQ(node->fakes.serial.sent, expected);
  EXPECT_EQ(node->fakes.serial.sent.find('\x1b'), std::string::npos);
}

struct DropFileCase {
  const char* name;
  std::vector<std::string> lines;
  bool remote;
  bool ansi;
};
void PrintTo(const DropFileCase& c, std::ostream* os) { *os << c.name; }

class DropFileTest : public LogonDisplayTest, public ::testing::WithParamInterface<DropFileCase> {};

// A local logon still opens the kit once, but with port, interrupt and flow all 0. The set-up uses
// port 2 and interrupt 5 so that its values differ both from those zeros and from the 1 on the
// drop file's port line.
TEST_P(DropFileTest, SpeedLineByValueAndAnsiLineExactlyDecideTheLine) {
  SetupFields setup = LogonBoard();
  setup.comm_port = 2;
  setup.comm_irq = 5;
  WriteBoard(setup, PostRecordBytes(1, 0, "Jane Caller"), GetParam().lines);
  WritePostText({"Hello"});
  auto node = MakeNode();
  node->AnswerEveryPause();
  node->fakes.console.Type(" ");  // a local logon's pause is answered locally
  ASSERT_TRUE(node->Run());

  const FakeSerialKit& serial = node->fakes.serial;
  const DoorState& state = node->door.kit.state;
  EXPECT_EQ(serial.open_calls, 1);
  EXPECT_EQ(serial.opened_port, GetParam().remote ? 2 : 0);
  EXPECT_EQ(serial.opened_irq, GetParam().remote ? 5 : 0);
  EXPECT_EQ(serial.opened_flow, GetParam().remote ? 3 : 0);
  EXPECT_EQ(serial.sent.empty(), !GetParam().remote);
  EXPECT_EQ(state.AnsiMode, GetParam().ansi ? 1 : 0);
  EXPECT_EQ(state.ColorMode, GetParam().ansi ? 1 : 0);
  EXPECT_EQ(TimesReadOnDisk(), 1);
}

// Gives a full drop file with one line replaced. The number counts from 1, so WithLine(5, "0")
// changes lines[4] from 38400 to 0. It must lie between 1 and 11, as the index is not checked. For
// number 10 the text replaces the ansi argument.
std::vector<std::string> WithLine(int number, std::string text, std::string ansi = "TRUE") {
  std::vector<std::string> lines = {
      "1", "A", "x", "x", "38400", "1", "50", "x", "x", std::move(ansi), "10"};
  lines[static_cast<std::size_t>(number - 1)] = std::move(text);
  return lines;
}

// The speed is judged as a number: 00 and a zero with blanks around it are local, 0.5 is remote,
// and an empty line or a word counts as zero. The ANSI line is judged as text, so TRUE with one
// blank after it does not match. A file that stops before these lines gives a local logon without
// ANSI.
INSTANTIATE_TEST_SUITE_P(
    Lines, DropFileTest,
    ::testing::Values(DropFileCase{"SpeedZero", WithLine(5, "0"), false, true},
                      DropFileCase{"SpeedDoubleZero", WithLine(5, "00"), false, true},
                      DropFileCase{"SpeedZeroBlank", WithLine(5, "0 "), false, true},
                      DropFileCase{"SpeedBlankZero", WithLine(5, "  0"), false, true},
                      DropFileCase{"SpeedHalf", WithLine(5, "0.5"), true, true},
                      DropFileCase{"SpeedEmpty", WithLine(5, ""), false, true},
                      DropFileCase{"SpeedText", WithLine(5, "FAST"), false, true},
                      DropFileCase{"FourLines", {"1", "A", "x", "x"}, false, false},
                      DropFileCase{"EmptyFile", {}, false, false},
                      DropFileCase{"AnsiTitleCase", WithLine(10, "True"), true, false},
                      DropFileCase{"AnsiTrailingBlank", WithLine(10, "TRUE "), true, false},
                      DropFileCase{"AnsiFalse", WithLine(10, "FALSE"), true, false}),
    [](const ::testing::TestParamInfo<DropFileCase>& param_info) { return param_info.param.name; });

// Every value here differs from what another source would give: the port is 0x2F8 in the set-up
// and 3 in the drop file, and the idle limit is 10 in the set-up but 3 in the display.
TEST_F(LogonDisplayTest, TakesPortFromSetUpAndGivesTheDisplayFiveMinutes) {
  SetupFields setup = LogonBoard();
  setup.comm_port = 0x2F8;
  setup.comm_irq = 7;
  setup.local_display_on = 1;
  setup.root_path = "C:\\SF\\";  // padded to 60 with blanks by the record
  // The drop file's own port line says something else: the set-up decides.
  std::vector<std::string> drop = RemoteDropFile();
  drop[5] = "3";
  WriteBoard(setup, PostRecordBytes(1, 0, "Jane Caller"), drop);
  WritePostText({"Hello"});
  auto node = MakeNode();
  node->fakes.clock.Set(10, 20, 30);
  node->fakes.serial.Type("xyz");  // typed before the display: thrown away
  node->AnswerEveryPause();
  ASSERT_TRUE(node->Run());

  const FakeSerialKit& serial = node->fakes.serial;
  const DoorState& state = node->door.kit.state;
  EXPECT_EQ(serial.opened_port, 0x2F8);
  EXPECT_EQ(serial.opened_irq, 7);
  EXPECT_EQ(serial.opened_data_bits, 8);
  EXPECT_EQ(serial.opened_parity, 0);
  EXPECT_EQ(serial.opened_baud, 0);
  EXPECT_EQ(serial.opened_flow, 3);
  EXPECT_EQ(serial.opened_driver_mode, 0);
  EXPECT_EQ(serial.carrier_watch, 1);
  EXPECT_EQ(serial.stall_limit, std::chrono::minutes(3));
  EXPECT_TRUE(node->door.kit.port_opened);
  EXPECT_EQ(state.IdleMinutes, 3);
  // The end time is a minute of the day: a start at 10:20:30 gives 600 + 20 + 5 = 625, with the 30
  // seconds left out.
  EXPECT_EQ(state.EndMinute, 10 * 60 + 20 + 5);
  EXPECT_EQ(state.LocalDisplay, 1);
  EXPECT_TRUE(node->fakes.console.cursor_shown);
  // The keys typed before the display did not answer the final pause.
  EXPECT_GE(node->fakes.key_wait.waits, 1);
  EXPECT_NE(node->fakes.console.printed.find("Message left by: Jane Caller"), std::string::npos);
}

// With local_display_on at 0, a remote session must not even clear the screen or show the cursor,
// since the sysop's machine may have something else on it.
TEST_F(LogonDisplayTest, RemoteOnlyDisplayLeavesTheLocalScreenAlone) {
  WriteBoard(LogonBoard(), PostRecordBytes(1, 0, "Jane Caller"), RemoteDropFile());
  WritePostText({"Hello"});
  auto node = MakeNode();
  node->AnswerEveryPause();
  ASSERT_TRUE(node->Run());

  EXPECT_FALSE(node->fakes.console.cursor_shown);
  EXPECT_EQ(node->fakes.console.printed, "");
  EXPECT_EQ(node->fakes.console.clears, 0);
}

// The count is compared with the limit before it is raised, and a post is live while it is not
// above the limit. With a limit of 3 the runs start at 0, 1, 2 and 3 and leave 1, 2, 3 and 4; the
// fifth finds 4, which is above 3, and leaves it alone.
TEST_F(LogonDisplayTest, ReadLimitThreeShowsANewPostFourTimesThenItHasExpired) {
  SetupFields setup = LogonBoard();
  setup.read_limit = 3;
  WriteBoard(setup, PostRecordBytes(1, 0, "Jane Caller"), RemoteDropFile());
  WritePostText({"Hello"});
  for (int showing = 1; showing <= 4; ++showing) {
    auto node = MakeNode();
    node->AnswerEveryPause();
    ASSERT_TRUE(node->Run());
    EXPECT_NE(node->fakes.serial.sent.find("Message left by: " + kJane), std::string::npos)
        << "showing " << showing;
    EXPECT_EQ(TimesReadOnDisk(), showing);
  }
  auto fifth = MakeNode();
  fifth->AnswerEveryPause();
  ASSERT_TRUE(fifth->Run());
  // The author's name must be gone together with the text. The notice takes its place because this
  // board has its default message turned off.
  EXPECT_EQ(fifth->fakes.serial.sent.find("Jane Caller"), std::string::npos);
  EXPECT_NE(fifth->fakes.serial.sent.find("There is no message here"), std::string::npos);
  EXPECT_EQ(TimesReadOnDisk(), 4);
}

struct CountCase {
  const char* name;
  std::int16_t times_read;
  std::int16_t read_limit;
  bool shown;
  int times_read_after;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class CountTest : public LogonDisplayTest, public ::testing::WithParamInterface<CountCase> {};

// Ties the two results together: a post that is shown has its count raised by one, except at the
// ceiling, and one that is not shown keeps its count, negative values included.
TEST_P(CountTest, OnlyALivePostIsShownAndCounted) {
  SetupFields setup = LogonBoard();
  setup.read_limit = GetParam().read_limit;
  WriteBoard(setup, PostRecordBytes(1, GetParam().times_read, "Jane Caller"), RemoteDropFile());
  WritePostText({"Hello"});
  auto node = MakeNode();
  node->AnswerEveryPause();
  ASSERT_TRUE(node->Run());

  EXPECT_EQ(node->fakes.serial.sent.find("Hello") != std::string::npos, GetParam().shown);
  EXPECT_EQ(TimesReadOnDisk(), GetParam().times_read_after);
}

// A post is live from 0 up to and including the limit, so 2 of 2 is shown and 3 of 2 is not. 32767
// is the largest signed 16-bit value; one more would wrap to -32768, which reads as no post and
// would make the message disappear, so the count stays where it is.
INSTANTIATE_TEST_SUITE_P(
    PostStates, CountTest,
    ::testing::Values(CountCase{"LastShowing", 2, 2, true, 3},
                      CountCase{"JustExpired", 3, 2, false, 3},
                      CountCase{"LimitZeroStillShownOnce", 0, 0, true, 1},
                      CountCase{"NoPost", -1, 3, false, -1},
                      CountCase{"OtherNegativeIsNoPost", -5, 3, false, -5},
                      CountCase{"CountAtItsCeilingDoesNotWrap", 32767, 32767, true, 32767}),
    [](const ::testing::TestParamInfo<CountCase>& param_info) { return param_info.param.name; });

struct PagingCase {
  int lines;
  std::vector<int> pause_before;  // line numbers a pause comes before
};
void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.lines << " lines"; }

class PagingTest : public LogonDisplayTest, public ::testing::WithParamInterface<PagingCase> {};

// Rebuilds the full output from the line numbers in the case. The first page is shorter than the
// later ones because the header has already used part of the screen.
TEST_P(PagingTest, PausesBeforeLineSixteenAndEveryTwentyLinesAfter) {
  WriteBoard(LogonBoard(), PostRecordBytes(1, 0, "Jane Caller"), RemoteDropFile("FALSE"));
  WritePostText(NumberedLines(GetParam().lines));
  auto node = MakeNode();
  node->AnswerEveryPause();
  ASSERT_TRUE(node->Run());

  std::string expected = LogonHeader(kJane, false);
  std::size_t pause_index = 0;
  for (int line = 1; line <= GetParam().lines; ++line) {
    // The list is used up from the front, so its line numbers must rise; one out of order would
    // block those after it.
    if (pause_index < GetParam().pause_before.size() &&
        GetParam().pause_before[pause_index] == line) {
      expected += std::string(kPause) + "\r\n";
      ++pause_index;
    }
    expected += "Line " + std::to_string(line) + "\r\n";
  }
  // The closing pause comes even after an empty text, which is why the total below is one more
  // than the pauses inside the listing.
  expected += std::string(kPause) + "\r\n";
  EXPECT_EQ(node->fakes.serial.sent, expected);
  EXPECT_EQ(Occurrences(node->fakes.serial.sent, kPause), GetParam().pause_before.size() + 1);
}

// The lengths sit on both sides of a page edge: 15 lines need no pause inside the listing and 16
// need one, 35 still need one and 36 need two. With 57 lines there are pauses before 16, 36 and
// 56, and with the closing one that makes four.
INSTANTIATE_TEST_SUITE_P(Lengths, PagingTest,
                         ::testing::Values(PagingCase{0, {}}, PagingCase{15, {}},
                                           PagingCase{16, {16}}, PagingCase{35, {16}},
                                           PagingCase{36, {16, 36}}, PagingCase{57, {16, 36, 56}}));

struct AuthorCase {
  const char* name;
  std::int16_t author_shown;
  std::int16_t secret_allowed;
  std::string shown;
};
void PrintTo(const AuthorCase& c, std::ostream* os) { *os << c.name; }

class AuthorTest : public LogonDisplayTest, public ::testing::WithParamInterface<AuthorCase> {};

// Hiding the author does not change the counting: the showing is counted whichever name goes out.
TEST_P(AuthorTest, SecretPostHidesItsAuthorOnlyWhileSecretPostsAreAllowed) {
  SetupFields setup = LogonBoard();
  setup.secret_allowed = GetParam().secret_allowed;
  WriteBoard(setup, PostRecordBytes(GetParam().author_shown, 0, "Jane Caller"),
             RemoteDropFile("NO"));
  WritePostText({"Hello"});
  auto node = MakeNode();
  node->AnswerEveryPause();
  ASSERT_TRUE(node->Run());

  EXPECT_NE(node->fakes.serial.sent.find("Message left by: " + GetParam().shown + "\r\n"),
            std::string::npos);
  EXPECT_EQ(TimesReadOnDisk(), 1);
}

// The author is hidden when the record's flag is 0 and the set-up holds exactly 1. A set-up value
// of 2 counts as not allowed, so the name is shown again, also for posts that were left as secret.
INSTANTIATE_TEST_SUITE_P(
    Secrets, AuthorTest,
    ::testing::Values(AuthorCase{"SecretAllowed", 0, 1, "Gee, I don't know who?"},
                      AuthorCase{"SecretNoLongerAllowed", 0, 0, kJane},
                      AuthorCase{"SecretAllowedOtherValue", 0, 2, kJane},
                      AuthorCase{"NamedPost", 1, 1, kJane}),
    [](const ::testing::TestParamInfo<AuthorCase>& param_info) { return param_info.param.name; });

struct NoLiveCase {
  const char* name;
  std::int16_t times_read;
  std::int16_t default_message_on;
  bool default_shown;
};
void PrintTo(const NoLiveCase& c, std::ostream* os) { *os << c.name; }

class NoLivePostTest : public LogonDisplayTest, public ::testing::WithParamInterface<NoLiveCase> {};

// The old post's text is left on the board on purpose: the exact comparison of the output would
// show it if an expired or absent post were still listed.
TEST_P(NoLivePostTest, ShowsDefaultMessageOrNoticeAndWritesNothing) {
  SetupFields setup = LogonBoard();
  setup.read_limit = 3;
  setup.default_message_on = GetParam().default_message_on;
  const std::string post = PostRecordBytes(1, GetParam().times_read, "Jane Caller");
  WriteBoard(setup, post, RemoteDropFile("FALSE"));
  WritePostText({"Old post"});
  WriteDefaultMessage({"~bWelcome to the board", "Be nice"});
  auto node = MakeNode();
  node->AnswerEveryPause();
  ASSERT_TRUE(node->Run());

  // Both outcomes share the header up to the author. The notice's author text begins with a blank
  // of its own, so two blanks follow the colon there and one before The Sysop!.
  const std::string head = "\r\n\r\n\r\nQuipwall For Spitfire " + testing::VersionText() +
                           " Call in with 8N1\r\n" + kDashes + "\r\nMessage left by: ";
  const std::string expected =
      GetParam().default_shown
          ? head + "The Sysop!\r\n" + kDashes + "\r\nWelcome to the board\r\nBe nice\r\n" +
                std::string(kPause) + "\r\n"
          : head + " The Quipwall System....\r\n" + kDashes +
                "\r\n  There is no message here, can't find one, must not be one. hmmm....\r\n"
                "Why don't you write one????\r\n" +
                std::string(kPause) + "\r\n";
  EXPECT_EQ(node->fakes.serial.sent, expected);
  // The whole record is compared, not just the count, so a rewrite that altered any other byte
  // would be noticed.
  EXPECT_EQ(PostOnDisk(), post);
}

INSTANTIATE_TEST_SUITE_P(States, NoLivePostTest,
                         ::testing::Values(NoLiveCase{"ExpiredWithDefault", 4, 1, true},
                                           NoLiveCase{"ExpiredWithoutDefault", 4, 0, false},
                                           NoLiveCase{"NoPostWithDefault", -1, 1, true},
                                           NoLiveCase{"NoPostWithoutDefault", -1, 0, false}),
                         [](const ::testing::TestParamInfo<NoLiveCase>& param_info) {
                           return param_info.param.name;
                         });

// Starts from an expired post with a count of 4. Counting the default message would push that
// number up with each logon, so the record has to be the same after three runs.
TEST_F(LogonDisplayTest, DefaultMessageIsNeverCountedHoweverOftenItShows) {
  SetupFields setup = LogonBoard();
  setup.default_message_on = 1;
  const std::string post = PostRecordBytes(1, 4, "Jane Caller");
  WriteBoard(setup, post, RemoteDropFile());
  WriteDefaultMessage({"Welcome"});
  for (int run = 0; run < 3; ++run) {
    auto node = MakeNode();
    node->AnswerEveryPause();
    ASSERT_TRUE(node->Run());
    EXPECT_NE(node->fakes.serial.sent.find("The Sysop!"), std::string::npos);
    EXPECT_NE(node->fakes.serial.sent.find("Welcome"), std::string::npos);
  }
  EXPECT_EQ(PostOnDisk(), post);
}

struct MissingTextCase {
  const char* name;
  std::int16_t times_read;
  std::int16_t default_message_on;
  std::string last_author_line;
};
void PrintTo(const MissingTextCase& c, std::ostream* os) { *os << c.name; }

class MissingTextTest : public LogonDisplayTest,
                        public ::testing::WithParamInterface<MissingTextCase> {};

// The header is already out when the text turns out to be missing, so the output stops right after
// it: no notice, no pause and no wait for a key. The port was opened by then and still has to be
// closed once.
TEST_P(MissingTextTest, EndsSilentlyAfterTheHeaderAndCountsNothing) {
  SetupFields setup = LogonBoard();
  setup.default_message_on = GetParam().default_message_on;
  const std::string post = PostRecordBytes(1, GetParam().times_read, "Jane Caller");
  WriteBoard(setup, post, RemoteDropFile("FALSE"));
  auto node = MakeNode();
  node->AnswerEveryPause();
  ASSERT_TRUE(node->Run());

  EXPECT_EQ(node->fakes.serial.sent, LogonHeader(GetParam().last_author_line, false));
  EXPECT_EQ(node->fakes.key_wait.waits, 0);
  EXPECT_EQ(node->fakes.serial.close_calls, 1);
  EXPECT_EQ(node->fakes.console.printed, "");
  EXPECT_EQ(PostOnDisk(), post);
}

// A count of 4 is past the limit and sends the display to the default message, so its file is the
// missing one and the sysop is named. A count of 0 is a live post, whose author is named although
// its text is not there.
INSTANTIATE_TEST_SUITE_P(Files, MissingTextTest,
                         ::testing::Values(MissingTextCase{"DefaultMessageFile", 4, 1,
                                                           "The Sysop!"},
                                           MissingTextCase{"PostTextFile", 0, 0, kJane}),
                         [](const ::testing::TestParamInfo<MissingTextCase>& param_info) {
                           return param_info.param.name;
                         });

// The drop file is needed to know whether the caller is remote, so without it no port is opened.
// What was not opened is not closed either, hence zero for both.
TEST_F(LogonDisplayTest, MissingDropFileEndsBeforeThePortIsTouched) {
  WriteBoard(LogonBoard(), PostRecordBytes(1, 0, "Jane Caller"), RemoteDropFile());
  WritePostText({"Hello"});
  std::filesystem::remove(board_.path() / "SF" / "SFDOORS.DAT");
  auto node = MakeNode();
  ASSERT_TRUE(node->Run());

  EXPECT_EQ(node->fakes.serial.open_calls, 0);
  EXPECT_EQ(node->fakes.serial.close_calls, 0);
  EXPECT_EQ(node->fakes.serial.send_calls, 0);
  EXPECT_EQ(node->fakes.console.printed, "");
  EXPECT_EQ(TimesReadOnDisk(), 0);
}

TEST_F(LogonDisplayTest, DropFileIsFoundUnderRootPathWithItsBlanksRemoved) {
  SetupFields setup = LogonBoard();
  setup.root_path = "C:\\BBS\\NODE1\\";
  // The empty list leaves an empty drop file in SF. Reading that one would give a local logon on
  // port 0, so the port 1 checked below shows that the file under BBS/NODE1 was used. Its
  // lower-case name also has to be found.
  WriteBoard(setup, PostRecordBytes(1, 0, "Jane Caller"), {});
  board_.WriteFile("BBS/NODE1/sfdoors.dat", CrLfText(RemoteDropFile()));
  WritePostText({"Hello"});
  auto node = MakeNode();
  node->AnswerEveryPause();
  ASSERT_TRUE(node->Run());

  EXPECT_EQ(node->fakes.serial.opened_port, 1);
  EXPECT_EQ(TimesReadOnDisk(), 1);
}

TEST_F(LogonDisplayTest, TodaysDropFilesInTheRootFolderDecideTheLineAndTheTerminal) {
  struct Case {
    const char* label;
    const char* name;
    std::vector<std::string> lines;
    std::int16_t opened_port;  // the set-up's port is 2
    std::string used_line;
    bool ansi;
  };
  const std::vector<std::string> door32 = {
      "2", "9", "38400", "Board 1.0", "4", "Jane", "JANE CALLER", "99999", "99999", "1", "1"};
  std::vector<std::string> door32_local = door32;
  door32_local[0] = "0";
  door32_local[9] = "0";
  std::vector<std::string> door_sys(52, "x");
  door_sys[0] = "COM1:";
  door_sys[19] = "GR";
  std::vector<std::string> door_sys_local = door_sys;
  door_sys_local[0] = "COM0:";
  door_sys_local.resize(31);
  const std::vector<std::string> dorinfo = {"BBS",   "S",    "S",      "COM1", "38400 BAUD,N,8,1",
                                            "0",     "JANE", "CALLER", "x",    "0",
                                            "99999", "99999"};
  std::vector<std::string> dorinfo_local = dorinfo;
  dorinfo_local[3] = "COM0";
  dorinfo_local[9] = "1";
  const Case cases[] = {
      {"DOOR32.SYS telnet", "door32.sys", door32, 2, "handed:9", true},
      {"DOOR32.SYS local", "DOOR32.SYS", door32_local, 0, "", false},
      {"DOOR.SYS on COM1", "door.sys", door_sys, 2, "", true},
      {"DOOR.SYS local, 31 lines", "DOOR.SYS", door_sys_local, 0, "", true},
      {"DORINFO1.DEF on COM1", "dorinfo1.def", dorinfo, 2, "", false},
      {"DORINFO1.DEF local", "DORINFO1.DEF", dorinfo_local, 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A board of its own for each case, because a drop file left in SF by the case before could be
    // picked up in place of this one.
    const ScopedTempDir board;
    SetupFields setup = LogonBoard();
    setup.comm_port = 2;
    board.WriteFile("DOOR/SFQUIPWL.CFG", SetupRecordBytes(setup));
    board.WriteFile("DOOR/SFQUIPWL.DAT", PostRecordBytes(1, 0, "Jane Caller"));
    board.WriteFile("DOOR/SFQUIPWL.TXT", CrLfText({"Hello"}));
    board.WriteFile(std::string("SF/") + c.name, CrLfText(c.lines));
    Node node(board.path());
    node.AnswerEveryPause();
    node.fakes.console.Type(" ");  // a local logon's pause is answered locally
    ASSERT_TRUE(node.Run());

    const FakeSerialKit& serial = node.fakes.serial;
    EXPECT_EQ(serial.opened_port, c.opened_port);
    EXPECT_EQ(serial.used_line, c.used_line);
    EXPECT_EQ(serial.sent.empty(), c.opened_port == 0);
    EXPECT_EQ(node.door.kit.state.AnsiMode, c.ansi ? 1 : 0);
    // The record is compared with one freshly built with a count of 1, so local and remote
    // showings alike must be counted once and change nothing else.
    EXPECT_EQ(board.ReadFile("DOOR/SFQUIPWL.DAT"), PostRecordBytes(1, 1, "Jane Caller"));
  }
}

TEST_F(LogonDisplayTest, DoorThirtyTwoWithAnUnknownConnectionEndsWithoutAWord) {
  WriteBoard(LogonBoard(), PostRecordBytes(1, 0, "Jane Caller"), {});
  // WriteBoard has just written an empty SFDOORS.DAT. It is removed so that DOOR32.SYS, with a
  // connection type of 7, is the one drop file in the folder.
  std::filesystem::remove(board_.path() / "SF" / "SFDOORS.DAT");
  board_.WriteFile("SF/DOOR32.SYS", CrLfText({"7", "5"}));
  WritePostText({"Hello"});
  auto node = MakeNode();
  ASSERT_TRUE(node->Run());

  EXPECT_EQ(node->fakes.serial.open_calls, 0);
  EXPECT_EQ(node->fakes.console.printed, "");
  EXPECT_EQ(TimesReadOnDisk(), 0);
}

// The drop file is there and names a remote caller, yet the notice goes to the local screen and
// nothing is sent down the line. The DOOR folder is made but left empty, so the last check can
// tell whether the display created a record file by itself.
TEST_F(LogonDisplayTest, RecordsNeverSetUpStopWithTheLocalNotice) {
  board_.WriteFile("SF/SFDOORS.DAT", CrLfText(RemoteDropFile()));
  std::filesystem::create_directories(board_.path() / "DOOR");
  auto node = MakeNode();
  ASSERT_TRUE(node->Run());

  EXPECT_EQ(node->fakes.console.printed,
            "You must first run  SFQUIPW2 /cfg  before using this program.\r\n");
  EXPECT_GE(node->fakes.console.clears, 1);
  EXPECT_EQ(node->fakes.serial.open_calls, 0);
  EXPECT_EQ(node->fakes.serial.send_calls, 0);
  EXPECT_TRUE(std::filesystem::is_empty(board_.path() / "DOOR")) << "no file made";
}

TEST_F(LogonDisplayTest, HangUpInTheHeaderStillReadsTheTextAndCountsWithoutWaiting) {
  WriteBoard(LogonBoard(), PostRecordBytes(1, 0, "Jane Caller"), RemoteDropFile());
  WritePostText(NumberedLines(40));
  auto node = MakeNode();
  node->fakes.serial.drop_carrier_after_sends = 10;
  ASSERT_TRUE(node->Run());

  EXPECT_EQ(node->fakes.key_wait.waits, 0);
  EXPECT_EQ(node->fakes.serial.sent.find("Line 1"), std::string::npos);
  EXPECT_NE(node->door.kit.state.ExitFlags & exit_flag::kCarrierLost, 0);
  EXPECT_EQ(TimesReadOnDisk(), 1);
  EXPECT_EQ(node->fakes.serial.close_calls, 1);
}

TEST_F(LogonDisplayTest, HangUpAtAPauseInsideTheListingPassesEveryLaterPause) {
  WriteBoard(LogonBoard(), PostRecordBytes(1, 2, "Jane Caller"), RemoteDropFile());
  WritePostText(NumberedLines(60));
  auto node = MakeNode();
  node->fakes.key_wait.on_wait = [&node](long) { node->fakes.serial.carrier = false; };
  ASSERT_TRUE(node->Run());

  EXPECT_EQ(node->fakes.key_wait.waits, 1);
  EXPECT_NE(node->fakes.serial.sent.find("Line 15\r\n"), std::string::npos);
  EXPECT_EQ(node->fakes.serial.sent.find("Line 16"), std::string::npos);
  EXPECT_EQ(TimesReadOnDisk(), 3);
}

// The run starts with a count of 1, and the other node writes 2 during the first pause. Raising
// the number read at the start would store 2 and lose a showing; 3 shows that the record on disk
// is read again before it is raised.
TEST_F(LogonDisplayTest, AnotherNodeCountingDuringAPauseKeepsBothShowings) {
  WriteBoard(LogonBoard(), PostRecordBytes(1, 1, "Jane Caller"), RemoteDropFile());
  WritePostText(NumberedLines(20));
  auto node = MakeNode();
  node->fakes.key_wait.on_wait = [this, &node](long wait) {
    // Done at the first wait alone. The closing pause waits as well, and writing the record again
    // there could hide what the display had stored.
    if (wait == 1) board_.WriteFile("DOOR/SFQUIPWL.DAT", PostRecordBytes(1, 2, "Jane Caller"));
    node->fakes.serial.Type(" ");
  };
  ASSERT_TRUE(node->Run());

  EXPECT_EQ(TimesReadOnDisk(), 3);
}

struct OtherNodeCase {
  const char* name;
  std::string record;
};
void PrintTo(const OtherNodeCase& c, std::ostream* os) { *os << c.name; }

class OtherNodeTest : public LogonDisplayTest,
                      public ::testing::WithParamInterface<OtherNodeCase> {};

TEST_P(OtherNodeTest, RecordChangedElsewhereDuringAPauseIsLeftAsWritten) {
  SetupFields setup = LogonBoard();
  setup.secret_allowed = 1;
  WriteBoard(setup, PostRecordBytes(1, 1, "Jane Caller"), RemoteDropFile());
  WritePostText(NumberedLines(20));
  auto node = MakeNode();
  node->fakes.key_wait.on_wait = [this, &node](long wait) {
    if (wait == 1) board_.WriteFile("DOOR/SFQUIPWL.DAT", GetParam().record);
    node->fakes.serial.Type(" ");
  };
  ASSERT_TRUE(node->Run());

  EXPECT_EQ(PostOnDisk(), GetParam().record);
  EXPECT_NE(node->fakes.serial.sent.find("Line 20"), std::string::npos);
}

// The second case keeps the name and changes the secret flag alone, so comparing names would not
// be enough. In the third, adding one to -1 would give 0, and an erased post would look like a new
// one.
INSTANTIATE_TEST_SUITE_P(
    Changes, OtherNodeTest,
    ::testing::Values(OtherNodeCase{"NewPostByAnotherCaller", PostRecordBytes(1, 0, "Bob Other")},
                      OtherNodeCase{"SameNameNowSecret", PostRecordBytes(0, 0, "Jane Caller")},
                      OtherNodeCase{"PostErased", PostRecordBytes(0, -1, "")}),
    [](const ::testing::TestParamInfo<OtherNodeCase>& param_info) {
      return param_info.param.name;
    });

TEST_F(LogonDisplayTest, LocalLogonShowsOnTheLocalScreenAndWaitsForTheLocalKey) {
  SetupFields setup = LogonBoard();
  setup.local_display_on = 1;
  std::vector<std::string> drop = RemoteDropFile();
  drop[4] = "0";
  WriteBoard(setup, PostRecordBytes(1, 0, "Jane Caller"), drop);
  WritePostText({"Hello"});
  auto node = MakeNode();
  // The key is typed at the console, not on the serial line as AnswerEveryPause does, since a
  // local logon takes its answer from the local keyboard.
  node->fakes.key_wait.on_wait = [&node](long) { node->fakes.console.Type(" "); };
  ASSERT_TRUE(node->Run());

  EXPECT_EQ(node->fakes.serial.sent, "");
  EXPECT_EQ(node->fakes.serial.close_calls, 0);
  const ScreenModel& screen = node->fakes.console.Screen();
  std::string rows;
  // Screen rows count from 1. Joining them lets the checks look for text without fixing the row it
  // stands on.
  for (int row = 1; row <= ScreenModel::kRows; ++row) rows += screen.RowText(row) + "\n";
  EXPECT_NE(rows.find("Quipwall For Spitfire " + testing::VersionText() + " Call in with 8N1"),
            std::string::npos);
  EXPECT_NE(rows.find("Message left by: Jane Caller"), std::string::npos);
  EXPECT_NE(rows.find("Hello"), std::string::npos);
  EXPECT_EQ(TimesReadOnDisk(), 1);
}

}  // namespace
}  // namespace quipwall
