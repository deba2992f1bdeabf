/*
 * Follows a door visit from start-up through the sign-on, and in the last tests to its end at the
 * menu. SignOnBoard keeps a board in a temporary folder, with fakes for clock, console and serial
 * line; Prepare must come before a sign-on or RunVisit, because it loads the set-up and the
 * command line that they use. Calls go through Run, whose program-wide trap and catch turn an
 * ended program into an Ending. DropFileSignOn returns the name, whereas LocalSignOn stores it in
 * the visit; port, time limit and terminal settings land in the door's state, where the tests read
 * them.
 */
#include "visit/sign_on.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/command_line.h"
#include "door/door.h"
#include "door/error_traps.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/program_end.h"
#include "fakes/fake_platform.h"
#include "fakes/record_bytes.h"
#include "fakes/screen_text.h"
#include "platform/linux_dos_files.h"
#include "visit/visit.h"
#include "visit/visit_test_support.h"

namespace quipwall {
namespace {

using quipwall::testing::Joined;

using testing::FakePlatform;
using testing::FakeSerialKit;
using testing::FixedText;
using testing::Occurrences;
using testing::PostRecordBytes;
using testing::ScopedTempDir;
using testing::SetupFields;
using testing::SetupRecordBytes;
constexpr std::string_view kDropFilePath = "C:\\SF\\SFDOORS.DAT";
const std::string kTrapLines =
    "Could not find SFDOORS.DAT, SFFILE.DAT, SFMAIN.DAT, or SFMESS.DAT\r\n"
    "halting program...\r\n";
constexpr std::int16_t kSysopSecurity = 100;
// Minutes since midnight, 721, so expected values of EndMinute are written as this plus the
// minutes left.
constexpr std::int32_t kStartMinute = 12 * 60 + 1;  // the clock starts at 12:01:00

/// The set-up of these tests' board; each test changes what it needs.
SetupFields BoardSetup() {
  return {.comm_port = 1,
          .comm_irq = 0,
          .sysop_security = kSysopSecurity,
          .door_minutes = 0,
          .inactivity_minutes = 5,
          .local_display_on = 1,
          .sysop_name = "Sam Sysop"};
}

/// A remote ANSI caller's drop file, 12 lines: 38400 bps on port 1, 45
/// minutes left, security 10.
std::vector<std::string> RemoteDropFile() {
  return {"1", "JOHN SMITH", "x", "x", "38400", "1", "45", "x", "x", "TRUE", "10", "x"};
}

/// A DosFiles whose text readers count the lines they hand out.
class LineCountingFiles : public testing::ForwardingDosFiles {
 public:
  explicit LineCountingFiles(DosFiles& inner) : ForwardingDosFiles(inner), inner_(inner) {}

  Result<std::unique_ptr<TextReader>> OpenTextReader(std::string_view dos_path) override {
    Result<std::unique_ptr<TextReader>> opened = inner_.OpenTextReader(dos_path);
    if (!opened.ok()) return opened;
    std::unique_ptr<TextReader> counting =
        std::make_unique<CountingReader>(std::move(opened).value(), lines_read);
    return counting;
  }

  int lines_read = 0;

 private:
  class CountingReader : public TextReader {
   public:
    CountingReader(std::unique_ptr<TextReader> inner, int& count)
        : inner_(std::move(inner)), count_(count) {}
    Result<std::optional<std::string>> NextLine() override {
      Result<std::optional<std::string>> line = inner_->NextLine();
      // The end of the file arrives as an empty optional and is not a line, so a file of 12 lines
      // read to its end still counts 12.
      if (line.ok() && line.value()) ++count_;
      return line;
    }

   private:
    std::unique_ptr<TextReader> inner_;
    // Refers to lines_read of the LineCountingFiles that made this reader, so a reader must not be
    // used after that object is gone.
    int& count_;
  };

  DosFiles& inner_;
};

enum class Ending { kReturned, kProgramEnded };

/// A board with both records on disk and a door that start-up prepares
/// as it would for a visit; nothing is signed on and no port is open.
struct SignOnBoard {
  SignOnBoard()
      : real_files(Drives(board.path()), board.path() / "DOOR"),
        files(real_files),
        fakes(files),
        door(fakes.platform()) {
    std::filesystem::create_directories(board.path() / "DOOR");
    std::filesystem::create_directories(board.path() / "SF");
    WriteSetup(BoardSetup());
    board.WriteFile("DOOR/SFQUIPWL.DAT", PostRecordBytes(1, 0, "Old Author"));
    fakes.clock.Set(12, 1);
    // With this set, a prompt that finds too few typed keys sees the input as over and ends the
    // program instead of waiting for more.
    fakes.console.input_ended = true;
  }

  static DriveMap Drives(const std::filesystem::path& root) {
    DriveMap drives;
    drives.Set('C', root);
    return drives;
  }

  void WriteSetup(const SetupFields& setup) const {
    board.WriteFile("DOOR/SFQUIPWL.CFG", SetupRecordBytes(setup));
  }
  void WriteDropFile(const std::vector<std::string>& lines,
                     std::string_view line_end = "\r\n") const {
    board.WriteFile("SF/SFDOORS.DAT", Joined(lines, line_end));
  }

  /// Start-up for `command_line` as far as the sign-on.
  void Prepare(std::string_view command_line) {
    // The kit's state comes first, as PrepareVisit builds on it. A failed assertion returns from
    // Prepare alone, so the calling test carries on with a door that is not ready.
    DoorInit(door.kit);
    door.kit.state.ModeFlags = mode_flag::kMacroKeys | mode_flag::kWordWrap;
    ASSERT_EQ(
        Run([&](Door& d, VisitState& v) { PrepareVisit(d, v, TidyCommandLine(command_line)); }),
        Ending::kReturned);
  }

  /// Runs `step` under a program-wide trap that notes its code and ends.
  Ending Run(const std::function<void(Door&, VisitState&)>& step) {
    // EndProgram does not return here: it throws ProgramEnd, which the catch below turns into
    // kProgramEnded, so the handler needs no TrapAction. A failure that an inner trap deals with
    // leaves program_wide_code at 0, and that is how the tests tell the two traps apart.
    const TrapGuard program_wide(door.traps, [this](const RunTimeFailure& failure) -> TrapAction {
      program_wide_code = failure.code;
      EndProgram(door.kit);
    });
    try {
      step(door, visit);
    } catch (const ProgramEnd&) {
      return Ending::kProgramEnded;
    }
    return Ending::kReturned;
  }

  /// Prepares a drop-file visit on the default drop file and signs on.
  std::string SignOnFromDropFile() {
    Prepare(kDropFilePath);
    return SignOnPrepared();
  }

  /// DropFileSignOn on the prepared command line.
  std::string SignOnPrepared() {
    std::string name;
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. If the sign-on
    // fails, the empty name is returned.
    EXPECT_EQ(Run([&](Door& d, VisitState& v) { name = DropFileSignOn(d, v, v.CommandLine); }),
              Ending::kReturned)
        << fakes.console.printed;
    return name;
  }

  // The order of these members matters, since they are constructed in it and destroyed in reverse:
  // real_files uses the folder, files wraps real_files, fakes takes files, and door is built on
  // the platform of fakes. Moving one up would hand it a reference to an object that does not
  // exist yet.
  ScopedTempDir board;
  LinuxDosFiles real_files;
  LineCountingFiles files;
  FakePlatform fakes;
  Door door;
  VisitState visit;
  int program_wide_code = 0;
};

TEST(SignOnTest, DropFileLinesDecideConnectionTerminalSecurityAndTime) {
  struct Case {
    std::string label;
    int line = 0;  // 1-based line of RemoteDropFile() replaced, 0 for none
    std::string text;
    std::int16_t door_minutes = 0;
    std::int16_t port = 3;  // the set-up's CommPort is 3
    std::int16_t ansi = 1;
    std::int16_t security = 10;
    std::int32_t minutes_left = 45;
  };
  const Case cases[] = {
      {"remote caller", 0, "", 0, 3, 1, 10, 45},
      {"speed 0 is a local caller", 5, "0", 0, 0, 1, 10, 45},
      {"speed with a blank is remote", 5, "0 ", 0, 3, 1, 10, 45},
      {"speed 00 is remote", 5, "00", 0, 3, 1, 10, 45},
      {"port 0 makes a remote caller local", 6, "0", 0, 0, 1, 10, 45},
      {"port that is no number makes the caller local", 6, "COM2", 0, 0, 1, 10, 45},
      {"port 3 is served on the set-up's port", 6, "3", 0, 3, 1, 10, 45},
      {"lower-case true is plain text", 10, "true", 0, 3, 0, 10, 45},
      {"TRUE with a blank is plain text", 10, "TRUE ", 0, 3, 0, 10, 45},
      {"FALSE is plain text", 10, "FALSE", 0, 3, 0, 10, 45},
      {"security 2.5 rounds to even 2", 11, "2.5", 0, 3, 1, 2, 45},
      {"security 3.5 rounds to even 4", 11, "3.5", 0, 3, 1, 4, 45},
      {"security from the leading number", 11, "  12abc", 0, 3, 1, 12, 45},
      {"security just inside the field", 11, "-32768.5", 0, 3, 1, -32768, 45},
      {"security that is no number is 0", 11, "sysop", 0, 3, 1, 0, 45},
      // 721 + 2.5 = 723.5: the sum is rounded, to the even 724.
      {"minutes rounded with the clock's minute", 7, "2.5", 0, 3, 1, 10, 3},
      {"minutes 0", 7, "0", 0, 3, 1, 10, 0},
      {"negative minutes", 7, "-5", 0, 3, 1, 10, -5},
      {"45 left, door limit 30", 7, "45", 30, 3, 1, 10, 30},
      {"20 left, door limit 30", 7, "20", 30, 3, 1, 10, 20},
      {"45 left, no door limit", 7, "45", 0, 3, 1, 10, 45},
      {"30 left, door limit 30", 7, "30", 30, 3, 1, 10, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SignOnBoard b;
    SetupFields setup = BoardSetup();
    setup.comm_port = 3;
    setup.door_minutes = c.door_minutes;
    b.WriteSetup(setup);
    std::vector<std::string> lines = RemoteDropFile();
    if (c.line != 0) lines[static_cast<std::size_t>(c.line - 1)] = c.text;
    b.WriteDropFile(lines);

    EXPECT_EQ(b.SignOnFromDropFile(), "John Smith");
    const DoorState& state = b.door.kit.state;
    EXPECT_EQ(state.PortNumber, c.port);
    EXPECT_EQ(state.AnsiMode, c.ansi);
    EXPECT_EQ(state.ColorMode, c.ansi);
    EXPECT_EQ(b.visit.CallerSecurity, c.security);
    EXPECT_EQ(state.EndMinute, kStartMinute + c.minutes_left);
    EXPECT_EQ(b.fakes.serial.open_calls, 0) << "the sign-on never touches the port";
    EXPECT_EQ(b.fakes.console.printed, "") << "nor shows anything";
  }
}

TEST(SignOnTest, ShortDropFileKeepsWhatStartUpGave) {
  SignOnBoard b;
  SetupFields setup = BoardSetup();
  setup.comm_port = 2;
  setup.door_minutes = 20;
  b.WriteSetup(setup);
  b.WriteDropFile({"1", "ann lee", "x", "x"});

  EXPECT_EQ(b.SignOnFromDropFile(), "Ann Lee");
  const DoorState& state = b.door.kit.state;
  EXPECT_EQ(state.PortNumber, 2) << "a caller the file does not call local is remote";
  EXPECT_EQ(state.EndMinute, kStartMinute + 20) << "30 minutes from the start, cut to 20";
  EXPECT_EQ(b.visit.CallerSecurity, 0);
  EXPECT_EQ(state.AnsiMode, 1);
  EXPECT_EQ(state.ColorMode, 1);
}

TEST(SignOnTest, DropFileWithoutNameLineGivesABlankName) {
  SignOnBoard b;
  b.WriteDropFile({"1"});
  EXPECT_EQ(b.SignOnFromDropFile(), "");
}

TEST(SignOnTest, LongDropFileIsReadNoFurtherThanItsTwelfthLine) {
  SignOnBoard b;
  std::vector<std::string> lines = RemoteDropFile();
  // These lines would overflow a number field if one of them were read as such. The count of 12
  // adds that they are not even fetched.
  for (int extra = 13; extra <= 40; ++extra) lines.emplace_back("99999999999999999999");
  b.WriteDropFile(lines);

  EXPECT_EQ(b.SignOnFromDropFile(), "John Smith");
  EXPECT_EQ(b.files.lines_read, 12);
}

TEST(SignOnTest, DropFileFromALinuxHostIsFoundAndRead) {
  SignOnBoard b;
  // Start-up upper-cases the command line; the host wrote a lower-case
  // folder and LF-only line ends.
  std::vector<std::string> lines = RemoteDropFile();
  lines[9] = "FALSE";
  b.board.WriteFile("home/bbs/node1/sfdoors.dat", Joined(lines, "\n"));
  b.Prepare("c:\\home\\bbs\\node1\\sfdoors.dat");

  EXPECT_EQ(b.SignOnPrepared(), "John Smith");
  EXPECT_EQ(b.door.kit.state.AnsiMode, 0);
  EXPECT_EQ(b.visit.CallerSecurity, 10);
  EXPECT_EQ(b.door.kit.state.EndMinute, kStartMinute + 45);
}

TEST(SignOnTest, NumberThatDoesNotFitItsFieldEndsThroughTheDropFileTrap) {
  struct Case {
    std::string label;
    int line = 0;
    std::string text;
  };
  // The limits apply after rounding: 32767.5 goes to the even 32768, one too many for 16 bits. For
  // minutes the sum with the clock must fit in 32 bits, so 3000000000 fails, and so does a number
  // of 400 digits, too large even for a double.
  const Case cases[] = {
      {"port above 16 bits", 6, "40000"},
      {"port below 16 bits", 6, "-32769"},
      {"security above 16 bits", 11, "32768"},
      {"security rounding out of 16 bits", 11, "32767.5"},
      {"minutes past the 32-bit end minute", 7, "3000000000"},
      {"minutes of 400 digits", 7, std::string(400, '9')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SignOnBoard b;
    std::vector<std::string> lines = RemoteDropFile();
    lines[static_cast<std::size_t>(c.line - 1)] = c.text;
    b.WriteDropFile(lines);
    b.Prepare(kDropFilePath);

    EXPECT_EQ(b.Run([](Door& d, VisitState& v) { RunVisit(d, v); }), Ending::kProgramEnded);
    EXPECT_EQ(b.fakes.console.printed, kTrapLines);
    EXPECT_EQ(b.program_wide_code, 0) << "the drop-file trap, not the program-wide one";
    EXPECT_EQ(b.fakes.serial.open_calls, 0);
    EXPECT_EQ(b.fakes.serial.close_calls, 0);
    EXPECT_EQ(b.door.log.Report(), "sfquipw2: error 6 (overflow): cannot read " +
                                       (b.board.path() / "SF" / "SFDOORS.DAT").string() +
                                       ": a number there does not fit its field\n")
        << "the sysop learns which file held the number";
  }
}

TEST(SignOnTest, PortLineOfALocalCallerIsNotReadSoCannotOverflow) {
  SignOnBoard b;
  std::vector<std::string> lines = RemoteDropFile();
  lines[4] = "0";
  // Too large for the 16-bit port, as 40000 is in the test above; the speed of 0 settles the
  // matter first.
  lines[5] = "99999";
  b.WriteDropFile(lines);
  EXPECT_EQ(b.SignOnFromDropFile(), "John Smith");
  EXPECT_EQ(b.door.kit.state.PortNumber, 0);
}

TEST(SignOnTest, DropFileThatCannotBeOpenedEndsThroughTheTrapAndLeavesThePortAlone) {
  // "LOCAL " with its blank is a drop file's path, not the local keyboard.
  const std::string cases[] = {"C:\\SF\\NOSUCH.DAT", "C:\\NOFOLDER\\SFDOORS.DAT", "LOCAL "};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    SignOnBoard b;
    b.Prepare(path);
    // A port number is in place although no port was opened, so closing must depend on the opening
    // and not on this number.
    ASSERT_NE(b.door.kit.state.PortNumber, 0) << "start-up has put the set-up's port in";

    EXPECT_EQ(b.Run([](Door& d, VisitState& v) { RunVisit(d, v); }), Ending::kProgramEnded);
    EXPECT_EQ(b.fakes.console.printed, kTrapLines);
    EXPECT_EQ(b.fakes.console.clears, 0) << "the screen is not cleared first";
    EXPECT_EQ(b.fakes.serial.open_calls, 0);
    EXPECT_EQ(b.fakes.serial.close_calls, 0);
    EXPECT_EQ(b.board.ReadFile("DOOR/SFQUIPWL.DAT"), PostRecordBytes(1, 0, "Old Author"));
  }
}

TEST(SignOnTest, TodaysDropFilesSignTheCallerOnFromTheirOwnLines) {
  struct Case {
    std::string label;
    std::string file;  // in SF, found from the upper-cased command line
    std::vector<std::string> lines;
    std::string name;
    std::int16_t port;  // the set-up's CommPort is 3
    std::string used_line;
    std::int16_t ansi;
    std::int16_t security;
    std::int32_t minutes_left;  // the door's own limit is 40
  };
  const std::vector<std::string> door32 = {"2",  "6",   "115200", "Board 1.0", "4", "Jane Caller",
                                           "JC", "100", "55",     "1",         "2"};
  // The same caller on a serial line, without ANSI and with 20 minutes, which is under the door's
  // 40 and so stays; the 55 of the first form are cut to 40.
  std::vector<std::string> door32_serial = door32;
  door32_serial[0] = "1";
  door32_serial[9] = "0";
  door32_serial[8] = "20";
  std::vector<std::string> door32_local = door32;
  door32_local[0] = "0";
  // Lines that the expected values do not draw on hold x, which is no number, so a field taken
  // from the wrong line shows up in the result.
  std::vector<std::string> door_sys(52, "x");
  door_sys[0] = "COM1:";
  door_sys[9] = "BOB SMITH";
  door_sys[14] = "10";
  door_sys[18] = "25";
  door_sys[19] = "NG";
  door_sys[35] = "BobS";  // the alias of the 52-line form
  std::vector<std::string> door_sys_local(door_sys.begin(), door_sys.begin() + 31);
  door_sys_local[0] = "COM0:";
  door_sys_local[19] = "GR";
  // First and last name stand on lines of their own and are joined with a blank. The 90 minutes
  // are cut to the door's 40, and COM2 only makes the caller remote: the port is the set-up's 3.
  const std::vector<std::string> dorinfo = {"BBS", "SAM", "SYSOP", "COM2", "19200 BAUD,N,8,1",
                                            "0",   "ann", "lee",   "Town", "1",
                                            "100", "90",  "0"};
  // For a remote caller DOOR32.SYS hands over a line, the 6 of its second row, and the sign-on
  // passes it to the serial kit without opening anything. PortNumber still takes the set-up's 3,
  // while a local caller has 0 and no line. The other two forms hand nothing over.
  const Case cases[] = {
      // Handles keep the case the board wrote.
      {"DOOR32.SYS telnet", "door32.sys", door32, "JC", 3, "handed:6", 1, 100, 40},
      {"DOOR32.SYS serial", "DOOR32.SYS", door32_serial, "JC", 3, "handed:6", 0, 100, 20},
      {"DOOR32.SYS local", "Door32.Sys", door32_local, "JC", 0, "", 1, 100, 40},
      {"DOOR.SYS", "door.sys", door_sys, "BobS", 3, "", 0, 10, 25},
      {"DOOR.SYS 31 lines, local", "DOOR.SYS", door_sys_local, "BOB SMITH", 0, "", 1, 10, 25},
      {"DORINFO1.DEF", "dorinfo1.def", dorinfo, "ann lee", 3, "", 1, 100, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SignOnBoard b;
    SetupFields setup = BoardSetup();
    setup.comm_port = 3;
    setup.door_minutes = 40;
    b.WriteSetup(setup);
    b.board.WriteFile("SF/" + c.file, Joined(c.lines, "\r\n"));
    b.Prepare("c:\\sf\\" + c.file);

    EXPECT_EQ(b.SignOnPrepared(), c.name);
    const DoorState& state = b.door.kit.state;
    EXPECT_EQ(state.PortNumber, c.port);
    EXPECT_EQ(b.fakes.serial.used_line, c.used_line);
    EXPECT_EQ(state.AnsiMode, c.ansi);
    EXPECT_EQ(state.ColorMode, c.ansi);
    EXPECT_EQ(b.visit.CallerSecurity, c.security);
    EXPECT_EQ(state.EndMinute, kStartMinute + c.minutes_left);
    EXPECT_EQ(b.fakes.serial.open_calls, 0) << "the sign-on never touches the port";
    EXPECT_EQ(b.fakes.console.printed, "");
  }
}

TEST(SignOnTest, TodaysDropFileWithANumberOutOfItsFieldEndsThroughTheDropFileTrap) {
  const std::string cases[] = {"DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF"};
  for (const std::string& file : cases) {
    SCOPED_TRACE(file);
    SignOnBoard b;
    // Line 1 of each is its connection: an unknown kind, a port past 16 bits.
    std::vector<std::string> lines(13, "1");
    lines[0] = file == "DOOR32.SYS" ? "5" : "COM70000:";
    lines[3] = lines[0];
    b.board.WriteFile("SF/" + file, Joined(lines, "\r\n"));
    b.Prepare("C:\\SF\\" + file);

    EXPECT_EQ(b.Run([](Door& d, VisitState& v) { RunVisit(d, v); }), Ending::kProgramEnded);
    EXPECT_EQ(b.fakes.console.printed, kTrapLines);
    EXPECT_EQ(b.program_wide_code, 0) << "the drop-file trap, not the program-wide one";
    EXPECT_EQ(b.fakes.serial.open_calls, 0);
    EXPECT_EQ(b.board.ReadFile("DOOR/SFQUIPWL.DAT"), PostRecordBytes(1, 0, "Old Author"));
  }
}

TEST(SignOnTest, LocalNamePromptRefusesACommaAndTakesItInQuotes) {
  SignOnBoard b;
  b.Prepare("LOCAL");
  // The comma outside quotes splits the answer into two items where one is wanted, so the whole
  // prompt comes again; inside quotes it belongs to the name, and the quotes are taken off.
  b.fakes.console.Type("Smith, John\r\"Smith, John\"\r");
  ASSERT_EQ(b.Run([](Door& d, VisitState& v) { LocalSignOn(d, v); }), Ending::kReturned);

  EXPECT_EQ(b.fakes.console.printed,
            "What is your name: Smith, John\r\nRedo from start\r\n"
            "What is your name: \"Smith, John\"\r\n");
  EXPECT_EQ(b.visit.CallerName, FixedText("Smith, John", 30));
}

TEST(SignOnTest, LocalCallerIsTheSysopWithoutAPortAndATidiedName) {
  struct Case {
    std::string typed;
    std::string name;
  };
  // Blanks at both ends go, and a capital is given after a blank but not after a hyphen. The 40
  // letters are cut to the 30 of the name field; an empty answer is accepted.
  const Case cases[] = {
      {"  mary-jane SMITH  \r", "Mary-jane Smith"},
      {"\r", ""},
      {std::string(40, 'x') + "\r", "X" + std::string(29, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SignOnBoard b;
    b.Prepare("local");
    const std::int32_t end_minute = b.door.kit.state.EndMinute;
    b.fakes.console.Type(c.typed);
    ASSERT_EQ(b.Run([](Door& d, VisitState& v) { LocalSignOn(d, v); }), Ending::kReturned);

    EXPECT_EQ(b.visit.CallerName, FixedText(c.name, 30));
    EXPECT_EQ(b.visit.CallerSecurity, kSysopSecurity);
    EXPECT_EQ(b.door.kit.state.PortNumber, 0);
    EXPECT_EQ(b.door.kit.state.EndMinute, end_minute) << "no limit of the set-up applies";
    EXPECT_EQ(b.fakes.console.clears, 1);
  }
}

TEST(SignOnTest, LocalNamePromptWithNoMoreInputEndsTheProgram) {
  SignOnBoard b;
  b.Prepare("LOCAL");
  b.fakes.console.Type("Sam");  // no Enter, and the input ends
  EXPECT_EQ(b.Run([](Door& d, VisitState& v) { LocalSignOn(d, v); }), Ending::kProgramEnded);
  EXPECT_NE(b.fakes.console.printed.find("Local input ended"), std::string::npos);
}

TEST(VisitTest, RemoteCallerIsServedOnTheSetupPortAndLeavesWithTheKitBanner) {
  SignOnBoard b;
  SetupFields setup = BoardSetup();
  setup.comm_port = 2;
  setup.comm_irq = 5;
  b.WriteSetup(setup);
  std::vector<std::string> lines = RemoteDropFile();
  // Longer than the 30 characters of the name field, which end after "-wi"; the w becomes small
  // because it follows a hyphen.
  lines[1] = "ALEXANDRA CONSTANTINOPOULOS-WIDDECOMBE";
  b.WriteDropFile(lines);
  // The length is given because a plain literal would end at the zero byte: 12 characters, the
  // zero and 13 more make 26. The banner shown must stop at the zero.
  b.fakes.serial.banner = std::string("Line kit 2.0\0after the end", 26);
  b.Prepare(kDropFilePath);
  b.fakes.serial.Type("Q");

  ASSERT_EQ(b.Run([](Door& d, VisitState& v) { RunVisit(d, v); }), Ending::kProgramEnded);
  const FakeSerialKit& serial = b.fakes.serial;
  EXPECT_EQ(serial.open_calls, 1);
  EXPECT_EQ(serial.opened_port, 2);
  EXPECT_EQ(serial.opened_irq, 5);
  EXPECT_EQ(serial.opened_data_bits, 8);
  EXPECT_EQ(serial.opened_parity, 0);
  EXPECT_EQ(serial.opened_baud, 0) << "the host's speed and framing stay";
  EXPECT_EQ(serial.opened_flow, 3);
  EXPECT_EQ(serial.opened_driver_mode, 0);
  EXPECT_EQ(serial.carrier_watch, 1);
  EXPECT_EQ(serial.stall_limit, std::chrono::minutes(setup.inactivity_minutes));
  EXPECT_EQ(serial.close_calls, 1);
  EXPECT_TRUE(b.door.kit.port_opened);
  EXPECT_EQ(b.door.kit.state.ModeFlags, 3);
  EXPECT_TRUE(b.fakes.console.cursor_shown);

  EXPECT_EQ(b.visit.CallerName, "Alexandra Constantinopoulos-wi");
  EXPECT_EQ(b.visit.KitBannerText, "Line kit 2.0");
  const std::string ending = "Line kit 2.0\r\n";
  ASSERT_GE(serial.sent.size(), ending.size());
  EXPECT_EQ(serial.sent.substr(serial.sent.size() - ending.size()), ending);
  EXPECT_NE(serial.sent.find("Alexandra Constantinopoulos-wi\r\n"), std::string::npos);
}

TEST(VisitTest, LocalCallerGetsNoPortAndTheCursorOnlyWithTheLocalDisplay) {
  for (const std::int16_t local_display : {std::int16_t{1}, std::int16_t{0}}) {
    SCOPED_TRACE(local_display);
    SignOnBoard b;
    SetupFields setup = BoardSetup();
    setup.local_display_on = local_display;
    b.WriteSetup(setup);
    b.Prepare("LOCAL");
    // The name for the sign-on and then Q for the menu; no key is left over at the end.
    b.fakes.console.Type("sam sysop\rQ");

    ASSERT_EQ(b.Run([](Door& d, VisitState& v) { RunVisit(d, v); }), Ending::kProgramEnded);
    EXPECT_EQ(b.fakes.serial.opened_port, 0);
    EXPECT_EQ(b.fakes.serial.carrier_watch, 1);
    EXPECT_EQ(b.fakes.serial.close_calls, 0);
    EXPECT_EQ(b.fakes.console.cursor_shown, local_display == 1);
    EXPECT_EQ(b.visit.CallerName, FixedText("Sam Sysop", 30));
    EXPECT_EQ(b.fakes.console.keys.size(), 0u);
  }
}

TEST(VisitTest, TimeLimitEndsTheVisitAtTheMenuWithoutTheFarewell) {
  struct Case {
    std::string label;
    std::string command_line;
    std::string drop_minutes;
    std::int16_t door_minutes = 0;
  };
  // The first visit has 45 minutes cut to the door's 30. The second keeps start-up's 30 although
  // the door's limit is 10, so both end after 30 and share the checks below.
  const Case cases[] = {
      {"45 minutes left held to the door's 30", std::string(kDropFilePath), "45", 30},
      {"a local caller has 30 minutes whatever the door's limit", "LOCAL", "", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SignOnBoard b;
    SetupFields setup = BoardSetup();
    setup.door_minutes = c.door_minutes;
    // Well over the 30 minutes of the visit, so that the inactivity limit cannot end it first.
    setup.inactivity_minutes = 90;
    b.WriteSetup(setup);
    std::vector<std::string> lines = RemoteDropFile();
    lines[6] = c.drop_minutes;
    b.WriteDropFile(lines);
    // Leaves the local input open: an ended input could stop the visit at the menu before the time
    // is up.
    b.fakes.console.input_ended = false;
    b.fakes.console.Type("Sam\r");
    b.Prepare(c.command_line);
    const std::int64_t start_ms = b.fakes.clock.now_ms;

    ASSERT_EQ(b.Run([](Door& d, VisitState& v) { RunVisit(d, v); }), Ending::kProgramEnded);
    EXPECT_EQ(b.door.kit.state.ExitFlags, exit_flag::kTimeUsedUp);
    const std::int64_t elapsed_ms = b.fakes.clock.now_ms - start_ms;
    // The time limit is kept in whole minutes, so the end may come up to a minute late: between
    // 1800000 and 1860000 milliseconds.
    EXPECT_GE(elapsed_ms, 30 * 60 * 1000);
    EXPECT_LE(elapsed_ms, 31 * 60 * 1000);
    const std::string& local = b.fakes.console.printed;
    EXPECT_NE(local.find("Choose an option"), std::string::npos);
    EXPECT_EQ(local.find("Thanks for using"), std::string::npos);
    EXPECT_EQ(local.find("Spitfire BBS"), std::string::npos);
    EXPECT_EQ(b.fakes.serial.close_calls, c.command_line == "LOCAL" ? 0 : 1);
  }
}

}  // namespace
}  // namespace quipwall
