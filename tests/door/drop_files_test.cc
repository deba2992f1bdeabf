/*
 * Tests how a door learns about its caller from a drop file. Most tests build the lines of one
 * format, change or cut some of them, and pass them to the fixture's Read, which writes the file,
 * reads it back and returns either a caller or the code of the trap that ended the reading. Whole
 * callers are compared, so a field that should be empty is checked as strictly as one with a
 * value. The remaining tests call the format choice, the search for a file, the handle parser and
 * the hand-over to the serial kit directly.
 */
#include "door/drop_files.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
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
    // Asks whether the field holds a value, not what the value is: a caller known to be remote
    // prints "local=false", while an unread line prints "local=(none)".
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

// Works out to 721, so a caller with 45 minutes left is expected to end at minute 766. The
// fixture's constructor must set the same time.
constexpr std::int32_t kNow = 12 * 60 + 1;  // the fake clock is set to 12:01

/// A DOOR32.SYS: telnet on handle 7, ANSI, 45 minutes, security 20.
std::vector<std::string> Door32Lines() {
  // Tests overwrite these by zero-based index, so the order must stay: [0] kind of connection, [1]
  // handle, [5] real name, [6] the name preferred over it, [7] security, [8] minutes, [9]
  // terminal.
  return {"2",  "7", "115200", "Test BBS 1.0", "12", "Mary Jones", "MAZZA MARY", "20",
          "45", "1", "3"};
}

/// The 52-line DOOR.SYS of a caller on COM1 with ANSI, 60 minutes and
/// security 30; lines the door does not read hold what a board writes.
std::vector<std::string> DoorSysLines() {
  std::vector<std::string> lines = {
      "COM1:",    "38400",     "8",           "2",        "38400",    "Y",      "N",   "Y",
      "Y",        "BOB SMITH", "Springfield", "555-1234", "555-4321", "SECRET", "30",  "17",
      "01/02/26", "3600",      "60",          "GR",       "24",       "Y",      "1,2", "1",
      "12/31/99", "5",         "Z",           "0",        "0",        "0",      "9999"};
  // Adds 21 filler lines to reach 52; a test that cuts the list back to 31 loses only these.
  for (int line = 32; line <= 52; ++line) lines.push_back("x");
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
  // Empty only when the reading did not return. A file without lines still gives a caller here,
  // one whose fields are all empty.
  std::optional<DropFileCaller> caller;
  int trap_code = 0;
};

class DropFilesTest : public ::testing::Test {
 protected:
  // Must agree with kNow, from which the expected end minutes are counted.
  DropFilesTest() { fakes_.clock.Set(12, 1); }

  /// Writes `name` in the test's folder (the current directory) with
  /// `lines` and reads it for `use` under a trap that notes its code and
  /// ends the program.
  Outcome Read(std::string_view name, const std::vector<std::string>& lines,
               DropFileUse use = DropFileUse::kVisit) {
    dir_.WriteFile(std::string(name), Joined(lines, "\r\n"));
    Outcome outcome;
    // A new door for each reading keeps one case's traps and state out of the next, while the
    // platform fakes stay shared within a test.
    Door door(fakes_.platform());
    // The guard is a named local declared after the door and the outcome, so it is destroyed
    // before both and its captured references stay valid throughout the reading.
    const TrapGuard trap(door.traps, [&](int code) -> TrapAction {
      // Stored first, because EndProgram leaves by throwing the ProgramEnd caught below; that is
      // also why the lambda returns no TrapAction.
      outcome.trap_code = code;
      EndProgram(door.kit);
    });
    try {
      // If the trap fires, the exception skips this assignment and the caller stays empty. An
      // exception of another type is not caught and fails the test.
      outcome.caller = ReadDropFile(door, name, use);
    } catch (const ProgramEnd&) {
    }
    return outcome;
  }

  // These three must stay in this order: members are built as declared, files_ needs the path of
  // dir_, and fakes_ needs files_.
  ScopedTempDir dir_;
  LinuxDosFiles files_{DriveMap(), dir_.path()};
  FakePlatform fakes_{files_};
};

TEST_F(DropFilesTest, FormatIsChosenByTheFileNameWithoutRegardToCase) {
  struct Case {
    const char* path;
    DropFileFormat format;
  };
  // Only the part after the last slash, backslash or drive colon counts, and it must match in
  // full. DORINFO may be followed by 1, 12 or A but not by -1. Names that match no other format
  // fall back to kSfDoors.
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
  // Kind 1 with handle 4 becomes "fd:4", where kind 2 with handle 7 gives "telnet:7"; terminal 0
  // means no ANSI.
  std::vector<std::string> door32_serial = Door32Lines();
  door32_serial[0] = "1";
  door32_serial[1] = "4";
  door32_serial[9] = "0";
  std::vector<std::string> door32_local = Door32Lines();
  door32_local[0] = "0";
  // Too large for 32 bits, so the case would end in the trap if the reading touched it.
  door32_local[1] = "99999999999";  // not read for a local caller
  door32_local[6] = "";             // no handle: the real name
  std::vector<std::string> door32_rip = Door32Lines();
  door32_rip[9] = "3";
  std::vector<std::string> door_sys_31 = DoorSysLines();
  door_sys_31.resize(31);
  // Port 0 marks a local caller, and "NG" in the graphics line means plain text.
  door_sys_31[0] = "COM0:";
  door_sys_31[19] = "NG";
  std::vector<std::string> door_sys_lower = DoorSysLines();
  // Neither the missing colon, the lower case nor the blanks around "gr" may change the result:
  // still remote, still ANSI.
  door_sys_lower[0] = "com2";
  door_sys_lower[19] = " gr ";
  std::vector<std::string> dorinfo_plain = DorInfoLines();
  dorinfo_plain[3] = "COM0";
  // With no last name the result must be "Ann", without a trailing blank.
  dorinfo_plain[7] = "";
  dorinfo_plain[9] = "0";
  // Fields left out of an expected caller must be empty, such as the line for formats that carry
  // no handle. Names are expected with capitals only at the start of words: "MAZZA MARY" becomes
  // "Mazza Mary".
  const Case cases[] = {
      {"DOOR32.SYS telnet",
       "DOOR32.SYS",
       Door32Lines(),
       {.name = "Mazza Mary",
        .local = false,
        .line = "telnet:7",
        .end_minute = kNow + 45,
        .ansi = true,
        .security = 20}},
      {"DOOR32.SYS serial, plain",
       "door32.sys",
       door32_serial,
       {.name = "Mazza Mary",
        .local = false,
        .line = "fd:4",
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
       {.name = "Mazza Mary",
        .local = false,
        .line = "telnet:7",
        .end_minute = kNow + 45,
        .ansi = true,
        .security = 20}},
      {"DOOR.SYS 52 lines",
       "DOOR.SYS",
       DoorSysLines(),
       {.name = "Bob Smith",
        .local = false,
        .end_minute = kNow + 60,
        .ansi = true,
        .security = 30}},
      {"DOOR.SYS 31 lines, local, plain",
       "DOOR.SYS",
       door_sys_31,
       {.name = "Bob Smith",
        .local = true,
        .end_minute = kNow + 60,
        .ansi = false,
        .security = 30}},
      {"DOOR.SYS in lower case",
       "door.sys",
       door_sys_lower,
       {.name = "Bob Smith",
        .local = false,
        .end_minute = kNow + 60,
        .ansi = true,
        .security = 30}},
      {"DORINFO1.DEF",
       "DORINFO1.DEF",
       DorInfoLines(),
       {.name = "Ann Lee", .local = false, .end_minute = kNow + 25, .ansi = true, .security = 40}},
      {"DORINFO3.DEF local, plain, no last name",
       "dorinfo3.def",
       dorinfo_plain,
       {.name = "Ann", .local = true, .end_minute = kNow + 25, .ansi = false, .security = 40}},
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
    // ASSERT rather than EXPECT, since it leaves the test before the next line would dereference
    // an empty optional.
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
  // Each cut falls around a line that is read. DOOR32.SYS cut to 6 lines still has the real name,
  // so "Mary Jones" is used; cut to 8 it has the preferred name and the security, but no minutes
  // and so no end minute.
  const Case cases[] = {
      {"DOOR32.SYS", Door32Lines(), 0, {}},
      {"DOOR32.SYS", Door32Lines(), 1, {.local = false}},
      {"DOOR32.SYS", Door32Lines(), 2, {.local = false, .line = "telnet:7"}},
      {"DOOR32.SYS", Door32Lines(), 6, {.name = "Mary Jones", .local = false, .line = "telnet:7"}},
      {"DOOR32.SYS",
       Door32Lines(),
       8,
       {.name = "Mazza Mary", .local = false, .line = "telnet:7", .security = 20}},
      {"DOOR.SYS", DoorSysLines(), 9, {.local = false}},
      {"DOOR.SYS", DoorSysLines(), 15, {.name = "Bob Smith", .local = false, .security = 30}},
      {"DOOR.SYS",
       DoorSysLines(),
       19,
       {.name = "Bob Smith", .local = false, .end_minute = kNow + 60, .security = 30}},
      {"DORINFO1.DEF", DorInfoLines(), 3, {}},
      {"DORINFO1.DEF", DorInfoLines(), 7, {.name = "Ann", .local = false}},
      {"DORINFO1.DEF",
       DorInfoLines(),
       11,
       {.name = "Ann Lee", .local = false, .ansi = true, .security = 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " cut to " + std::to_string(c.kept) + " lines");
    // The count kept must not exceed the full list, or the range would run past its end.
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
  // Many values sit just outside their range: 32768 and -32769 for 16 bits, 2147483648 for 32.
  // 32767.5 is refused although its whole part fits, and 400 nines exceed even a double, which
  // ends near 1.8e308. Connection kind 3 fits its number but ends with the same code.
  const Case cases[] = {
      {"DOOR32.SYS", Door32Lines(), 1, "3"},  // no such kind of connection
      {"DOOR32.SYS", Door32Lines(), 1, "-1"},
      {"DOOR32.SYS", Door32Lines(), 2, "-1"},  // no descriptor is negative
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
    // The text is cut to 20 characters to keep the 400-digit case readable in a failure message.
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
  // The same kind of value in these lines traps on a normal visit, so getting a caller back proves
  // that they were not converted. The expected callers also have no name, though the files hold
  // one.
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
  // Cut to a whole number this would be 0 and mean local; the caller must come out remote, so the
  // fraction counts.
  sfdoors_remote[4] = "0.5";
  // Only the case differs from "TRUE", yet the caller is expected without ANSI.
  sfdoors_remote[9] = "True";
  const Case cases[] = {
      {"DOOR32.SYS", "DOOR32.SYS", door32, {.local = false, .line = "telnet:7", .ansi = true}},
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
  // Only the bytes 1B, 07, 7F and 01 go; the printable rest of each escape sequence stays. No
  // capital is left because the two words now start with "]" and "[" instead of a letter.
  const std::string clean = "]0;xjane [2jcaller";
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::size_t name_line;
  };
  const Case cases[] = {
      {"SFDOORS.DAT", SfDoorsLines(), 2},
      {"DOOR32.SYS", Door32Lines(), 7},
      {"DOOR.SYS", DoorSysLines(), 10},
      {"DORINFO1.DEF", DorInfoLines(), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = c.lines;
    lines[c.name_line - 1] = dirty;
    // The last name becomes empty once its single control byte is removed. Left as "LEE", it would
    // be appended and the result would differ from the other formats.
    if (c.name == "DORINFO1.DEF") lines[7] = "\x1b";
    const Outcome outcome = Read(c.name, lines);
    ASSERT_TRUE(outcome.caller.has_value());
    EXPECT_EQ(outcome.caller->name, clean);
  }
}

TEST_F(DropFilesTest, LogonDisplayReadsTheFirstDropFileItFindsInTheRootFolder) {
  struct Case {
    std::vector<std::string> present;
    std::string chosen;
  };
  // The cases fix the order of the search: SFDOORS.DAT, DOOR32.SYS, DOOR.SYS, DORINFO1.DEF. Files
  // are found whatever their case, but the path returned has the name in capitals. DORINFO2.DEF is
  // not looked for, so alone it gives the same SFDOORS.DAT as an empty folder.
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
    // A new folder for each case, so files from an earlier one cannot win the search.
    const ScopedTempDir root;
    for (const std::string& name : c.present) root.WriteFile(name, "0\r\n");
    // The name is appended directly to the folder, so the slash has to be there already.
    const std::string folder = root.path().string() + "/";
    EXPECT_EQ(LogonDropFilePath(files_, folder), folder + c.chosen);
  }
}

TEST_F(DropFilesTest, DropFileInTheWayOfTheSearchIsTakenSoItsReadingFails) {
  // A folder where SFDOORS.DAT should be is not a missing file: the search
  // stops there, and the reading fails as it always did.
  const ScopedTempDir root;
  std::filesystem::create_directories(root.path() / "SFDOORS.DAT");
  // A usable file later in the search order: a search that skipped the folder would return
  // DOOR32.SYS and fail the test.
  root.WriteFile("door32.sys", "0\r\n");
  const std::string folder = root.path().string() + "/";
  EXPECT_EQ(LogonDropFilePath(files_, folder), folder + "SFDOORS.DAT");
}

TEST_F(DropFilesTest, DoorThirtyTwoHandleIsReadWithoutTraps) {
  // Kinds 1 and 2 carry a handle, a leading blank is accepted, and 0 is a valid handle, distinct
  // from no handle. The bad kinds and handles below, which trap in ReadDropFile, give an empty
  // result here.
  EXPECT_EQ(Door32Handle("2", "5"), 5);
  EXPECT_EQ(Door32Handle("1", " 0"), 0);
  EXPECT_EQ(Door32Handle("0", "5"), std::nullopt) << "a local caller hands nothing over";
  EXPECT_EQ(Door32Handle("2", std::nullopt), std::nullopt);
  EXPECT_EQ(Door32Handle("3", "5"), std::nullopt);
  EXPECT_EQ(Door32Handle("2", "-1"), std::nullopt);
  EXPECT_EQ(Door32Handle("2", "99999999999"), std::nullopt);
}

TEST_F(DropFilesTest, HandedOverLineGoesToTheSerialKitWithAPortToOpen) {
  struct Case {
    std::int16_t port_before;
    std::optional<std::string> line;
    std::int16_t port_after;
    std::string used_line;
  };
  // Port 0 is raised to 1 only when a line is handed over; a port already set is kept. Without a
  // line, the kit is given nothing.
  const Case cases[] = {
      {3, "telnet:7", 3, "telnet:7"},
      {0, "fd:4", 1, "fd:4"},  // a set-up without a port still serves the handed line
      {3, std::nullopt, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.used_line);
    // New fakes for each case, so the used line and the open count start afresh.
    FakePlatform fakes(files_);
    Door door(fakes.platform());
    door.kit.state.PortNumber = c.port_before;
    TakeHandedOverLine(door, {.local = false, .line = c.line});
    EXPECT_EQ(door.kit.state.PortNumber, c.port_after);
    EXPECT_EQ(fakes.serial.used_line, c.used_line);
    // Handing the line over must not open it.
    EXPECT_EQ(fakes.serial.open_calls, 0);
  }
}

}  // namespace
}  // namespace quipwall
