#include "door/drop_files.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "door/error_traps.h"
#include "doorkit/program_end.h"
#include "fakes/fake_platform.h"
#include "fakes/record_bytes.h"
#include "platform/linux_dos_files.h"

namespace quipwall {

// Shown field by field when a comparison fails.
void PrintTo(const DropFileCaller& caller, std::ostream* out) {
  const auto field = [out](const char* label, const auto& value) {
    *out << label << "=";
    if (value) {
      *out << ::testing::PrintToString(*value);
    } else {
      *out << "(none)";
    }
    *out << " ";
  };
  field("name", caller.name);
  field("local", caller.local);
  field("line", caller.line);
  field("end_minute", caller.end_minute);
  field("ansi", caller.ansi);
  field("security", caller.security);
}

namespace {

using testing::FakePlatform;
using testing::Joined;
using testing::ScopedTempDir;

constexpr std::int32_t kNow = 12 * 60 + 1;  // the fake clock is set to 12:01

/// A DOOR32.SYS: telnet on handle 7, ANSI, 45 minutes, security 20, the
/// handle (alias) "MAZZA MARY".
std::vector<std::string> Door32Lines() {
  return {"2",  "7", "115200", "Test BBS 1.0", "12", "Mary Jones", "MAZZA MARY", "20",
          "45", "1", "3"};
}

/// The 52-line DOOR.SYS of a caller on COM1 with ANSI, 60 minutes and
/// security 30, real name "BOB SMITH", alias "BobS"; lines the door does
/// not read hold what a board writes.
std::vector<std::string> DoorSysLines() {
  std::vector<std::string> lines = {
      "COM1:",    "38400",     "8",           "2",        "38400",    "Y",      "N",   "Y",
      "Y",        "BOB SMITH", "Springfield", "555-1234", "555-4321", "SECRET", "30",  "17",
      "01/02/26", "3600",      "60",          "GR",       "24",       "Y",      "1,2", "1",
      "12/31/99", "5",         "Z",           "0",        "0",        "0",      "9999"};
  for (int line = 32; line <= 52; ++line) lines.emplace_back("x");
  lines[35] = "BobS";
  return lines;
}

/// A DORINFO1.DEF of a caller on COM2 with ANSI, 25 minutes, security 40.
std::vector<std::string> DorInfoLines() {
  return {"TEST BBS", "SAM", "SYSOP", "COM2", "38400 BAUD,N,8,1", "0", "ANN", "LEE", "Town",
          "1",        "40",  "25",    "-1"};
}

/// A remote ANSI caller's SFDOORS.DAT, 12 lines.
std::vector<std::string> SfDoorsLines() {
  return {"1", "JOHN SMITH", "x", "x", "38400", "1", "45", "x", "x", "TRUE", "10", "x"};
}

/// What a reading left: the caller, or the trap's code when it ended.
struct Outcome {
  std::optional<DropFileCaller> caller;
  int trap_code = 0;
};

class DropFilesTest : public ::testing::Test {
 protected:
  DropFilesTest() { fakes_.clock.Set(12, 1); }

  /// Writes `name` in the test's folder (the current directory) with
  /// `lines` and reads it for `use` under a trap that notes its code and
  /// ends the program.
  Outcome Read(std::string_view name, const std::vector<std::string>& lines,
               DropFileUse use = DropFileUse::kVisit) {
    dir_.WriteFile(std::string(name), Joined(lines, "\r\n"));
    Outcome outcome;
    Door door(fakes_.platform());
    const TrapGuard trap(door.traps, [&](const RunTimeFailure& failure) -> TrapAction {
      outcome.trap_code = failure.code;
      EndProgram(door.kit);
    });
    try {
      outcome.caller = ReadDropFile(door, name, use);
    } catch (const ProgramEnd&) {
    }
    return outcome;
  }

  ScopedTempDir dir_;
  LinuxDosFiles files_{DriveMap(), dir_.path()};
  FakePlatform fakes_{files_};
};

TEST_F(DropFilesTest, FormatIsChosenByTheFileNameWithoutRegardToCase) {
  struct Case {
    const char* path;
    DropFileFormat format;
  };
  const Case cases[] = {
      {"C:\\SF\\NODE1\\DOOR32.SYS", DropFileFormat::kDoor32},
      {"/home/bbs/node1/door32.sys", DropFileFormat::kDoor32},
      {"C:DOOR.SYS", DropFileFormat::kDoorSys},
      {"/SBBS/NODE2/Door.Sys", DropFileFormat::kDoorSys},
      {"C:\\DORINFO1.DEF", DropFileFormat::kDorInfo},
      {"/bbs/dorinfo12.def", DropFileFormat::kDorInfo},
      {"DORINFOA.DEF", DropFileFormat::kDorInfo},
      {"C:\\SF\\SFDOORS.DAT", DropFileFormat::kSfDoors},
      {"C:\\SF\\DOOR32.SYS.OLD", DropFileFormat::kSfDoors},
      {"C:\\SF\\MYDOOR.SYS", DropFileFormat::kSfDoors},
      {"C:\\DOOR32.SYS\\CALLER.DAT", DropFileFormat::kSfDoors},
      {"C:\\SF\\DOOR.SYS ", DropFileFormat::kSfDoors},  // the blank is part of the name
      {"DORINFO-1.DEF", DropFileFormat::kSfDoors},
      {"LOCAL ", DropFileFormat::kSfDoors},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DropFileFormatOf(c.path), c.format);
  }
}

TEST_F(DropFilesTest, EachFormatGivesTheCallerFromItsOwnLines) {
  struct Case {
    std::string label;
    std::string name;
    std::vector<std::string> lines;
    DropFileCaller caller;
  };
  std::vector<std::string> door32_serial = Door32Lines();
  door32_serial[0] = "1";
  door32_serial[1] = "4";
  door32_serial[9] = "0";
  std::vector<std::string> door32_local = Door32Lines();
  door32_local[0] = "0";
  door32_local[1] = "99999999999";  // not read for a local caller
  door32_local[6] = "";             // no handle: the real name
  std::vector<std::string> door32_rip = Door32Lines();
  door32_rip[9] = "3";
  std::vector<std::string> door_sys_31 = DoorSysLines();
  door_sys_31.resize(31);
  door_sys_31[0] = "COM0:";
  door_sys_31[19] = "NG";
  std::vector<std::string> door_sys_lower = DoorSysLines();
  door_sys_lower[0] = "com2";
  door_sys_lower[19] = " gr ";
  std::vector<std::string> dorinfo_plain = DorInfoLines();
  dorinfo_plain[3] = "COM0";
  dorinfo_plain[7] = "";
  dorinfo_plain[9] = "0";
  const Case cases[] = {
      {"DOOR32.SYS telnet",
       "DOOR32.SYS",
       Door32Lines(),
       {.name = "MAZZA MARY",
        .local = false,
        .line = "handed:7",
        .end_minute = kNow + 45,
        .ansi = true,
        .security = 20}},
      {"DOOR32.SYS serial, plain",
       "door32.sys",
       door32_serial,
       {.name = "MAZZA MARY",
        .local = false,
        .line = "handed:4",
        .end_minute = kNow + 45,
        .ansi = false,
        .security = 20}},
      {"DOOR32.SYS local, no handle name",
       "DOOR32.SYS",
       door32_local,
       {.name = "Mary Jones",
        .local = true,
        .end_minute = kNow + 45,
        .ansi = true,
        .security = 20}},
      {"DOOR32.SYS RIP is ANSI",
       "DOOR32.SYS",
       door32_rip,
       {.name = "MAZZA MARY",
        .local = false,
        .line = "handed:7",
        .end_minute = kNow + 45,
        .ansi = true,
        .security = 20}},
      {"DOOR.SYS 52 lines",
       "DOOR.SYS",
       DoorSysLines(),
       {.name = "BobS", .local = false, .end_minute = kNow + 60, .ansi = true, .security = 30}},
      {"DOOR.SYS 31 lines, local, plain: no alias, the real name",
       "DOOR.SYS",
       door_sys_31,
       {.name = "BOB SMITH",
        .local = true,
        .end_minute = kNow + 60,
        .ansi = false,
        .security = 30}},
      {"DOOR.SYS in lower case",
       "door.sys",
       door_sys_lower,
       {.name = "BobS", .local = false, .end_minute = kNow + 60, .ansi = true, .security = 30}},
      {"DORINFO1.DEF",
       "DORINFO1.DEF",
       DorInfoLines(),
       {.name = "ANN LEE", .local = false, .end_minute = kNow + 25, .ansi = true, .security = 40}},
      {"DORINFO3.DEF local, plain, no last name",
       "dorinfo3.def",
       dorinfo_plain,
       {.name = "ANN", .local = true, .end_minute = kNow + 25, .ansi = false, .security = 40}},
      {"SFDOORS.DAT",
       "SFDOORS.DAT",
       SfDoorsLines(),
       {.name = "John Smith",
        .local = false,
        .end_minute = kNow + 45,
        .ansi = true,
        .security = 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome outcome = Read(c.name, c.lines);
    ASSERT_TRUE(outcome.caller.has_value()) << "trapped with " << outcome.trap_code;
    EXPECT_EQ(*outcome.caller, c.caller);
  }
}

TEST_F(DropFilesTest, ShortFileLeavesEveryFieldPastItsEndEmpty) {
  struct Case {
    std::string name;
    std::vector<std::string> full;
    std::size_t kept;
    DropFileCaller caller;
  };
  const Case cases[] = {
      {"DOOR32.SYS", Door32Lines(), 0, {}},
      {"DOOR32.SYS", Door32Lines(), 1, {.local = false}},
      {"DOOR32.SYS", Door32Lines(), 2, {.local = false, .line = "handed:7"}},
      {"DOOR32.SYS", Door32Lines(), 6, {.name = "Mary Jones", .local = false, .line = "handed:7"}},
      {"DOOR32.SYS",
       Door32Lines(),
       8,
       {.name = "MAZZA MARY", .local = false, .line = "handed:7", .security = 20}},
      {"DOOR.SYS", DoorSysLines(), 9, {.local = false}},
      {"DOOR.SYS", DoorSysLines(), 15, {.name = "BOB SMITH", .local = false, .security = 30}},
      {"DOOR.SYS",
       DoorSysLines(),
       19,
       {.name = "BOB SMITH", .local = false, .end_minute = kNow + 60, .security = 30}},
      {"DORINFO1.DEF", DorInfoLines(), 3, {}},
      {"DORINFO1.DEF", DorInfoLines(), 7, {.name = "ANN", .local = false}},
      {"DORINFO1.DEF",
       DorInfoLines(),
       11,
       {.name = "ANN LEE", .local = false, .ansi = true, .security = 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " cut to " + std::to_string(c.kept) + " lines");
    const std::vector<std::string> lines(c.full.begin(),
                                         c.full.begin() + static_cast<std::ptrdiff_t>(c.kept));
    const Outcome outcome = Read(c.name, lines);
    ASSERT_TRUE(outcome.caller.has_value()) << "trapped with " << outcome.trap_code;
    EXPECT_EQ(*outcome.caller, c.caller);
  }
}

TEST_F(DropFilesTest, NumberOutOfItsFieldEndsTheReadingThroughTheTrap) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::size_t line;  // 1-based
    std::string text;
  };
  const Case cases[] = {
      {"DOOR32.SYS", Door32Lines(), 1, "3"},  // no such kind of connection
      {"DOOR32.SYS", Door32Lines(), 1, "-1"},
      {"DOOR32.SYS", Door32Lines(), 2, "2147483648"},
      {"DOOR32.SYS", Door32Lines(), 8, "32768"},
      {"DOOR32.SYS", Door32Lines(), 9, "3000000000"},
      {"DOOR32.SYS", Door32Lines(), 10, "99999"},
      {"DOOR.SYS", DoorSysLines(), 1, "COM40000:"},
      {"DOOR.SYS", DoorSysLines(), 15, "-32769"},
      {"DOOR.SYS", DoorSysLines(), 19, std::string(400, '9')},
      {"DORINFO1.DEF", DorInfoLines(), 4, "COM99999"},
      {"DORINFO1.DEF", DorInfoLines(), 10, "40000"},
      {"DORINFO1.DEF", DorInfoLines(), 11, "32767.5"},
      {"DORINFO1.DEF", DorInfoLines(), 12, "-3000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " line " + std::to_string(c.line) + " " + c.text.substr(0, 20));
    std::vector<std::string> lines = c.lines;
    lines[c.line - 1] = c.text;
    const Outcome outcome = Read(c.name, lines);
    EXPECT_FALSE(outcome.caller.has_value());
    EXPECT_EQ(outcome.trap_code, 6) << "an overflow";
  }
}

TEST_F(DropFilesTest, LogonDisplayTakesOnlyTheConnectionAndTheTerminal) {
  struct Case {
    std::string label;
    std::string name;
    std::vector<std::string> lines;
    DropFileCaller caller;
  };
  // Numbers out of range in the lines the logon display does not take.
  std::vector<std::string> door32 = Door32Lines();
  door32[7] = "99999";
  door32[8] = "3000000000";
  std::vector<std::string> door_sys = DoorSysLines();
  door_sys[14] = "99999";
  std::vector<std::string> dorinfo = DorInfoLines();
  dorinfo[10] = "99999";
  std::vector<std::string> sfdoors = SfDoorsLines();
  sfdoors[4] = "00";  // a value of 0 is a local logon
  sfdoors[5] = "70000";
  sfdoors[10] = "99999";
  std::vector<std::string> sfdoors_remote = SfDoorsLines();
  sfdoors_remote[4] = "0.5";
  sfdoors_remote[9] = "True";
  const Case cases[] = {
      {"DOOR32.SYS", "DOOR32.SYS", door32, {.local = false, .line = "handed:7", .ansi = true}},
      {"DOOR.SYS", "DOOR.SYS", door_sys, {.local = false, .ansi = true}},
      {"DORINFO1.DEF", "DORINFO1.DEF", dorinfo, {.local = false, .ansi = true}},
      {"SFDOORS.DAT speed 00", "SFDOORS.DAT", sfdoors, {.local = true, .ansi = true}},
      {"SFDOORS.DAT speed 0.5", "SFDOORS.DAT", sfdoors_remote, {.local = false, .ansi = false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome outcome = Read(c.name, c.lines, DropFileUse::kLogonDisplay);
    ASSERT_TRUE(outcome.caller.has_value()) << "trapped with " << outcome.trap_code;
    EXPECT_EQ(*outcome.caller, c.caller);
  }
}

TEST_F(DropFilesTest, NameLosesItsControlBytesInEveryFormat) {
  const std::string dirty = "\x1b]0;x\x07JANE\x7f \x1b[2JCALLER\x01";
  // SFDOORS.DAT's names are capitalised; the others keep the board's case.
  const std::string capitalised = "]0;xjane [2jcaller";
  const std::string kept = "]0;xJANE [2JCALLER";
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::size_t name_line;
    std::string clean;
  };
  const Case cases[] = {
      {"SFDOORS.DAT", SfDoorsLines(), 2, capitalised},
      {"DOOR32.SYS", Door32Lines(), 7, kept},
      {"DOOR.SYS", DoorSysLines(), 36, kept},
      {"DORINFO1.DEF", DorInfoLines(), 7, kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = c.lines;
    lines[c.name_line - 1] = dirty;
    if (c.name == "DORINFO1.DEF") lines[7] = "\x1b";
    const Outcome outcome = Read(c.name, lines);
    ASSERT_TRUE(outcome.caller.has_value());
    EXPECT_EQ(outcome.caller->name, c.clean);
  }
}

TEST_F(DropFilesTest, LogonDisplayReadsTheFirstDropFileItFindsInTheRootFolder) {
  struct Case {
    std::vector<std::string> present;
    std::string chosen;
  };
  const Case cases[] = {
      {{}, "SFDOORS.DAT"},
      {{"door32.sys", "sfdoors.dat", "door.sys"}, "SFDOORS.DAT"},
      {{"door.sys", "DOOR32.SYS"}, "DOOR32.SYS"},
      {{"dorinfo1.def", "door.sys"}, "DOOR.SYS"},
      {{"DORINFO1.DEF", "dorinfo2.def"}, "DORINFO1.DEF"},
      {{"dorinfo2.def"}, "SFDOORS.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    const ScopedTempDir root;
    for (const std::string& name : c.present) root.WriteFile(name, "0\r\n");
    const std::string folder = root.path().string() + "/";
    EXPECT_EQ(LogonDropFilePath(files_, folder), folder + c.chosen);
  }
}

TEST_F(DropFilesTest, DropFileInTheWayOfTheSearchIsTakenSoItsReadingFails) {
  // A folder where SFDOORS.DAT should be is not a missing file: the search
  // stops there, and the reading fails as it always did.
  const ScopedTempDir root;
  std::filesystem::create_directories(root.path() / "SFDOORS.DAT");
  root.WriteFile("door32.sys", "0\r\n");
  const std::string folder = root.path().string() + "/";
  EXPECT_EQ(LogonDropFilePath(files_, folder), folder + "SFDOORS.DAT");
}

TEST_F(DropFilesTest, DoorThirtyTwoLineIsChosenFromCommTypeHandleAndStandardStreams) {
  struct Case {
    const char* comm_type;
    std::optional<std::string_view> handle;
    bool streams_carry_caller;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {"2", "5", false, "handed:5"},
      {"1", " 0", false, "handed:0"},
      // Boards before their standard-I/O doors wrote -1: no descriptor.
      {"2", "-1", false, "handed:-1"},
      {"2", "-1", true, "handed:-1"},
      // Comm type 0 from a board that runs the door on its standard
      // streams (a pseudo-terminal, a socket, a pipe): a caller there.
      {"0", "-1", true, "stdio"},
      {"0", "5", true, "stdio"},
      {"0", "0", false, std::nullopt},  // the sysop at the board's console
      {"2", std::nullopt, false, std::nullopt},
      {"3", "5", false, std::nullopt},
      {"2", "99999999999", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.comm_type) + "/" + std::string(c.handle.value_or("(none)")) +
                 (c.streams_carry_caller ? " on a caller's streams" : ""));
    EXPECT_EQ(Door32LineSetting(c.comm_type, c.handle, c.streams_carry_caller), c.line);
  }
}

// A file that says "local" from a board that runs its native doors on
// their standard streams: the caller is there, unless those streams cannot
// carry one (the sysop at the board's console). SFDOORS.DAT keeps its
// local logon as it always was.
TEST_F(DropFilesTest, LocalCallerOnStandardStreamsThatCanCarryOneIsACallerThere) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::size_t line;  // 1-based
    std::string text;
    bool follows_the_streams;
  };
  const Case cases[] = {
      {"door32.sys", Door32Lines(), 1, "0", true},
      {"DOOR.SYS", DoorSysLines(), 1, "COM0:", true},
      {"dorinfo1.def", DorInfoLines(), 4, "COM0", true},
      {"dorinfo1.def", DorInfoLines(), 4, "0", true},
      {"SFDOORS.DAT", SfDoorsLines(), 5, "0", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = c.lines;
    lines[c.line - 1] = c.text;
    if (c.name == "door32.sys") lines[1] = "-1";
    for (const bool streams : {false, true}) {
      fakes_.serial.caller_on_standard_streams = streams;
      for (const DropFileUse use : {DropFileUse::kVisit, DropFileUse::kLogonDisplay}) {
        SCOPED_TRACE(c.name + " " + c.text + (streams ? " on a board's streams" : " at a console") +
                     (use == DropFileUse::kVisit ? ", visit" : ", logon display"));
        const Outcome outcome = Read(c.name, lines, use);
        ASSERT_TRUE(outcome.caller.has_value()) << "trapped with " << outcome.trap_code;
        const bool there = streams && c.follows_the_streams;
        EXPECT_EQ(outcome.caller->local, !there);
        EXPECT_EQ(outcome.caller->line, there ? std::optional<std::string>("stdio") : std::nullopt);
        EXPECT_EQ(DropFileLineSetting(files_, c.name, streams),
                  there ? std::optional<std::string>("stdio") : std::nullopt)
            << "read before the door runs";
      }
    }
  }
  // A remote caller's DOOR.SYS or DORINFO1.DEF leaves the set-up's port to say.
  fakes_.serial.caller_on_standard_streams = true;
  dir_.WriteFile("DOOR.SYS", Joined(DoorSysLines(), "\r\n"));
  EXPECT_EQ(DropFileLineSetting(files_, "DOOR.SYS", true), std::nullopt);
  dir_.WriteFile("door32.sys", Joined(Door32Lines(), "\r\n"));
  EXPECT_EQ(DropFileLineSetting(files_, "door32.sys", true), "handed:7");
  EXPECT_EQ(DropFileLineSetting(files_, "missing.sys", true), std::nullopt);
}

/// Counts the text files opened through it.
class OpenCountingFiles : public testing::ForwardingDosFiles {
 public:
  explicit OpenCountingFiles(DosFiles& inner) : ForwardingDosFiles(inner) {}
  Result<std::unique_ptr<TextReader>> OpenTextReader(std::string_view dos_path) override {
    ++opens;
    return ForwardingDosFiles::OpenTextReader(dos_path);
  }
  int opens = 0;
};

// The look before the door hands the file it opened on to the door's own
// reading, which still gets every line from the first: one open in all.
TEST_F(DropFilesTest, TheLookBeforeTheDoorHandsItsOpenFileOnToTheReading) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"DOOR32.SYS", Door32Lines()},
      {"DOOR.SYS", DoorSysLines()},
      {"DORINFO1.DEF", DorInfoLines()},
      {"SFDOORS.DAT", SfDoorsLines()},
      {"DOOR32.SYS", {"2"}},  // shorter than the look reads
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " of " + std::to_string(c.lines.size()) + " lines");
    const Outcome alone = Read(c.name, c.lines);
    ASSERT_TRUE(alone.caller.has_value()) << "trapped with " << alone.trap_code;

    OpenCountingFiles counting(files_);
    FakePlatform fakes(counting);
    fakes.clock.Set(12, 1);
    DropFileLook look = LookAtDropFile(counting, {c.name, nullptr}, false);
    EXPECT_EQ(look.line, DropFileLineSetting(files_, c.name, false));
    Door door(fakes.platform());
    const TrapGuard trap(door.traps, [&door](const RunTimeFailure& failure) -> TrapAction {
      ADD_FAILURE() << "trapped with " << DescribeFailure(failure);
      EndProgram(door.kit);
    });
    EXPECT_EQ(ReadDropFile(door, c.name, DropFileUse::kVisit, look.file.TakeIfAt(c.name)),
              *alone.caller);
    EXPECT_EQ(counting.opens, 1);
  }
  // Found elsewhere, the file is not taken: the reading opens its own.
  dir_.WriteFile("DOOR32.SYS", Joined(Door32Lines(), "\r\n"));
  DropFileLook look = LookAtDropFile(files_, {"DOOR32.SYS", nullptr}, false);
  EXPECT_EQ(look.file.TakeIfAt("OTHER\\DOOR32.SYS"), nullptr);
  EXPECT_EQ(look.file.opened, nullptr);
}

TEST_F(DropFilesTest, BoardsWordsAndUnitsAreReadAsTheyMean) {
  struct Case {
    const char* label;
    std::size_t line;  // 1-based
    std::string text;
    DropFileCaller part;  // the fields this case is about
  };
  const Case cases[] = {
      {"emulation as a word: ANSI", 10, "ANSI", {.ansi = true}},
      {"emulation as a word: ASCII", 10, "ASCII", {.ansi = false}},
      {"emulation as a word, lower case", 10, "ascii", {.ansi = false}},
      {"emulation as a number still", 10, "0", {.ansi = false}},
      // WWIV names itself on line 4 and writes the time left in seconds.
      {"WWIV's seconds", 4, "WWIV 5.2.0", {.end_minute = kNow + 59}},
      {"another board's minutes", 4, "Mystic 1.12", {.end_minute = kNow + 3540}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> lines = Door32Lines();
    lines[c.line - 1] = c.text;
    if (c.line == 4) lines[8] = "3540";
    const Outcome outcome = Read("DOOR32.SYS", lines);
    ASSERT_TRUE(outcome.caller.has_value()) << "trapped with " << outcome.trap_code;
    if (c.part.ansi) {
      EXPECT_EQ(outcome.caller->ansi, c.part.ansi);
    }
    if (c.part.end_minute) {
      EXPECT_EQ(outcome.caller->end_minute, c.part.end_minute);
    }
  }
}

TEST_F(DropFilesTest, FileInAnotherLayoutThanItsNameWarnsTheSysopAndIsReadAllTheSame) {
  struct Case {
    const char* label;
    std::string name;
    std::vector<std::string> lines;
    std::string warning;  // empty: none
  };
  std::vector<std::string> random = {"garbage", "ÿþ", "zz"};
  const Case cases[] = {
      {"SFDOORS.DAT saved as DOOR.SYS", "DOOR.SYS", SfDoorsLines(), "line 1 is not a port"},
      {"SFDOORS.DAT saved as DOOR32.SYS",
       "DOOR32.SYS",
       {"x", "JOHN SMITH"},
       "line 1 is not a kind of connection"},
      {"DOOR.SYS saved as SFDOORS.DAT", "SFDOORS.DAT", DoorSysLines(),
       "line 10 is not TRUE or FALSE"},
      {"random bytes as DORINFO1.DEF",
       "DORINFO1.DEF",
       {"a", "b", "c", "zz"},
       "line 4 is not a port"},
      {"random bytes as DOOR.SYS", "DOOR.SYS", random, "line 1 is not a port"},
      {"a DOOR.SYS as it should be", "DOOR.SYS", DoorSysLines(), ""},
      {"a DOOR32.SYS as it should be", "DOOR32.SYS", Door32Lines(), ""},
      {"a DORINFO1.DEF as it should be", "DORINFO1.DEF", DorInfoLines(), ""},
      {"an SFDOORS.DAT as it should be", "SFDOORS.DAT", SfDoorsLines(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dir_.WriteFile(c.name, Joined(c.lines, "\r\n"));
    Door door(fakes_.platform());
    door.log.Configure(std::nullopt, 42);
    const TrapGuard trap(door.traps,
                         [&](const RunTimeFailure&) -> TrapAction { EndProgram(door.kit); });
    ASSERT_NO_THROW(ReadDropFile(door, c.name, DropFileUse::kVisit));
    const std::string report = door.log.Report();
    const std::string log = dir_.ReadFile("SFQUIPWL.LOG");
    EXPECT_FALSE(door.log.EndedOnError()) << "the visit goes on";
    if (c.warning.empty()) {
      EXPECT_EQ(report, "");
    } else {
      EXPECT_NE(report.find("sfquipw2: warning: the drop file "), std::string::npos) << report;
      EXPECT_NE(report.find(c.warning), std::string::npos) << report;
      EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    }
    std::filesystem::remove(dir_.path() / "SFQUIPWL.LOG");
  }
}

TEST_F(DropFilesTest, HandedOverLineGoesToTheSerialKitWithAPortToOpen) {
  struct Case {
    std::int16_t port_before;
    std::optional<std::string> line;
    std::int16_t port_after;
    std::string used_line;
  };
  const Case cases[] = {
      {3, "handed:7", 3, "handed:7"},
      {3, "stdio", 3, "stdio"},        // DOOR32.SYS comm type 0 from a board's native door
      {0, "handed:4", 1, "handed:4"},  // a set-up without a port still serves the handed line
      {3, std::nullopt, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.used_line);
    FakePlatform fakes(files_);
    Door door(fakes.platform());
    door.kit.state.PortNumber = c.port_before;
    TakeHandedOverLine(door, {.local = false, .line = c.line});
    EXPECT_EQ(door.kit.state.PortNumber, c.port_after);
    EXPECT_EQ(fakes.serial.used_line, c.used_line);
    EXPECT_EQ(fakes.serial.open_calls, 0);
  }
}

}  // namespace
}  // namespace quipwall
