// The drop files today's boards write (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF)
// read by the built sfquipw2: a visit and a logon display from each, the
// caller on the line the file names (a socket or a terminal handed over as
// an open descriptor, or the set-up's COM1), the files damaged or cut
// short, and a caller's name carrying control bytes.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"
#include "platform/ascii.h"

namespace quipwall::e2e {
namespace {

/// The descriptor a board hands the caller's line over on.
constexpr int kHandle = 7;
/// The caller's name as every drop file here spells it; the door keeps the
/// case these boards write it in.
constexpr std::string_view kCallerName = "JANE CALLER";
const std::string kShownName = FixedText(kCallerName, 30);

/// How the caller reaches the door.
enum class Line {
  kSocketHandle,    // DOOR32.SYS comm type 2: a socket the door inherits
  kTerminalHandle,  // DOOR32.SYS comm type 1: a terminal the door inherits
  kCom1,            // the set-up's COM1, named by QUIPWALL_COM1
};

/// What a drop file says about its caller.
struct Caller {
  std::string name = std::string(kCallerName);
  Line line = Line::kCom1;
  bool ansi = true;
  std::string security = "10";
  std::string minutes = "60";
};

/// DOOR32.SYS: comm type, handle, speed, board, record, real name, handle
/// (alias), security, minutes, emulation, node. The alias is the name.
std::string Door32Sys(const Caller& c) {
  const std::string comm_type = c.line == Line::kSocketHandle ? "2" : "1";
  return CrLfText({comm_type, std::to_string(kHandle), "115200", "Test Board 1.0", "7",
                   "JANE Q. PUBLIC", c.name, c.security, c.minutes, c.ansi ? "1" : "0", "1"});
}

/// DOOR.SYS of `count` lines (52, or the older 31) with LF line ends.
std::string DoorSys(const Caller& c, std::size_t count) {
  std::vector<std::string> lines = {"COM1:",
                                    "38400",
                                    "8",
                                    "1",
                                    "38400",
                                    "Y",
                                    "N",
                                    "Y",
                                    "Y",
                                    c.name,
                                    "Springfield",
                                    "555 1234",
                                    "555 4321",
                                    "SECRET",
                                    c.security,
                                    "12",
                                    "01/02/26",
                                    "3600",
                                    c.minutes,
                                    c.ansi ? "GR" : "NG",
                                    "24",
                                    "Y",
                                    "1,2,3",
                                    "1",
                                    "12/31/99",
                                    "7",
                                    "Z",
                                    "0",
                                    "0",
                                    "0",
                                    "9999",
                                    "01/01/70",
                                    "C:\\BBS\\MAIN",
                                    "C:\\BBS\\GEN",
                                    "Sysop",
                                    c.name,  // 36 the alias
                                    "00:00",
                                    "Y",
                                    "N",
                                    "Y",
                                    "7",
                                    "0",
                                    "01/01/26",
                                    "12:00",
                                    "11:00",
                                    "99",
                                    "0",
                                    "0",
                                    "0",
                                    "None",
                                    "0",
                                    "0"};
  lines.resize(count);
  return Joined(lines, "\n");
}

/// DORINFO1.DEF: the caller's name as first and last name.
std::string DorInfo(const Caller& c) {
  const std::size_t blank = c.name.find(' ');
  return CrLfText({"TEST BOARD", "SAM", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0",
                   c.name.substr(0, blank),
                   blank == std::string::npos ? "" : c.name.substr(blank + 1), "Springfield",
                   c.ansi ? "1" : "0", c.security, c.minutes, "-1"});
}

/// Reads `fd` until `want` has come, for at most the arrival limit.
bool ReadUntil(int fd, std::string& into, std::string_view want) {
  const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
  while (into.find(want) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched = {fd, POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

/// A board whose set-up's sysop has security 100 and whose post is by Old
/// Author, shown once; the visit's drop file is in SF/NODE1, the logon
/// display's in the root SF.
class DropFileBoard : public BoardFolder {
 public:
  explicit DropFileBoard(const SetupFields& setup = {}) {
    WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes(setup));
    WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, "Old Author"));
    WriteDoorFile("SFQUIPWL.TXT", CrLfText({"An older post"}));
  }

  /// The door's record and text files, to tell whether a run wrote any.
  std::string DoorFiles() const {
    return DoorFile("SFQUIPWL.DAT") + "|" + DoorFile("SFQUIPWL.CFG") + "|" +
           DoorFile("SFQUIPWL.TXT") + "|" + DoorFile("SFQUIPWL.NEW");
  }

  /// A visit from SF/NODE1/`file`, the caller on `line`.
  DoorOptions Visit(std::string_view file, Line line) const {
    return OnLine(VisitOptions("SF/NODE1/" + std::string(file)), line);
  }
  /// A logon display, the caller on `line`.
  DoorOptions Logon(Line line) const { return OnLine(LogonOptions(), line); }

 private:
  static DoorOptions OnLine(DoorOptions options, Line line) {
    if (line == Line::kCom1) return options;
    options.caller_line_descriptor = kHandle;
    options.caller_line_socket = line == Line::kSocketHandle;
    // The handed-over line is the caller's, not the set-up's port.
    options.env.emplace_back("QUIPWALL_COM1", "/nonexistent/ttyS0");
    return options;
  }
};

/// The door has ended and its side of the line is the board's again: bytes
/// go both ways and the descriptor is blocking, as the board had it.
void ExpectTheBoardKeepsTheLine(DoorProcess& door) {
  const int board_end = door.BoardLineEnd();
  ASSERT_GE(board_end, 0);
  EXPECT_EQ(fcntl(board_end, F_GETFL) & O_NONBLOCK, 0);
  if (const std::optional<LineSettings>& found = door.LineSettingsAtStart()) {
    // Raw as the board left it (the door runs it raw too, with flow control).
    const std::optional<LineSettings> now = door.LineSettingsNow();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->input_flags, found->input_flags);
    EXPECT_EQ(now->output_flags, found->output_flags);
    EXPECT_EQ(now->local_flags, found->local_flags);
  }
  const std::string_view back = "back at the board";
  ASSERT_EQ(write(board_end, back.data(), back.size()), static_cast<ssize_t>(back.size()));
  EXPECT_TRUE(door.WaitForLine(back));
  ASSERT_TRUE(door.WriteLine("menu"));
  std::string typed;
  EXPECT_TRUE(ReadUntil(board_end, typed, "menu")) << typed;
}

void ExpectEndedByItself(DoorProcess& door) {
  const ExitStatus status = door.WaitForExit();
  EXPECT_TRUE(status.exited) << door.LineOutput();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(door.ErrorOutput(), "");
}

enum class Format { kDoor32, kDoorSys52, kDoorSys31, kDorInfo };

struct FormatCase {
  const char* label;
  Format format;
  Caller caller;
};

std::string FileName(Format format) {
  switch (format) {
    case Format::kDoor32:
      return "door32.sys";
    case Format::kDoorSys52:
    case Format::kDoorSys31:
      return "door.sys";
    case Format::kDorInfo:
      return "dorinfo1.def";
  }
  return "";
}

std::string FileBytes(Format format, const Caller& caller) {
  switch (format) {
    case Format::kDoor32:
      return Door32Sys(caller);
    case Format::kDoorSys52:
      return DoorSys(caller, 52);
    case Format::kDoorSys31:
      return DoorSys(caller, 31);
    case Format::kDorInfo:
      return DorInfo(caller);
  }
  return "";
}

const FormatCase kFormatCases[] = {
    {"DOOR32.SYS on a socket, ANSI, sysop",
     Format::kDoor32,
     {.line = Line::kSocketHandle, .ansi = true, .security = "100"}},
    {"DOOR32.SYS on a terminal, plain",
     Format::kDoor32,
     {.line = Line::kTerminalHandle, .ansi = false}},
    {"DOOR.SYS of 52 lines, ANSI", Format::kDoorSys52, {.ansi = true}},
    {"DOOR.SYS of 31 lines, plain, sysop", Format::kDoorSys31, {.ansi = false, .security = "100"}},
    {"DORINFO1.DEF, ANSI, sysop", Format::kDorInfo, {.ansi = true, .security = "100"}},
    {"DORINFO1.DEF, plain", Format::kDorInfo, {.ansi = false}},
    // No time left: the visit ends at its first look at the clock.
    {"DOOR32.SYS on a socket, time used up",
     Format::kDoor32,
     {.line = Line::kSocketHandle, .minutes = "-1"}},
    {"DOOR.SYS, time used up", Format::kDoorSys52, {.minutes = "-1"}},
    {"DORINFO1.DEF, time used up", Format::kDorInfo, {.ansi = false, .minutes = "-1"}},
};

/// The text every post here holds, as the door stores it.
constexpr std::string_view kPostLine = "Hello from Jane";

/// At the menu's prompt: enters one line and posts it under the caller's
/// name.
void PostOneLine(DoorProcess& door) {
  ASSERT_TRUE(door.WriteLine("E"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kBegin, std::string(kPostLine) + "\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, " 2  ", "\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kSaveNow, "Y"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kSecretly, "n"));
}

TEST(DropFilesEndToEnd, VisitFromEachDropFileOnTheLineItNames) {
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.label);
    DropFileBoard board;
    const std::string file = FileName(c.format);
    WriteFileBytes(board.Path("SF/NODE1/" + file), FileBytes(c.format, c.caller));
    const std::string files_before = board.DoorFiles();
    DoorProcess door(board.Visit(file, c.caller.line));

    ASSERT_TRUE(door.WaitForLine(kMenuPrompt)) << door.LineOutput() << door.ConsoleOutput();
    const bool sysop = c.caller.security == "100";
    EXPECT_EQ(door.LineOutput().find(kSysopRow) != std::string::npos, sysop);
    if (c.caller.minutes == "-1") {
      ExpectEndedByItself(door);
      EXPECT_EQ(door.LineOutput().find(kKitBanner), std::string::npos) << "no farewell";
      EXPECT_EQ(board.DoorFiles(), files_before);
    } else {
      // The name goes with the post: in the record, and in the menu's
      // "Previous message by:" row; an ANSI caller's farewell greets it.
      ASSERT_NO_FATAL_FAILURE(PostOneLine(door));
      ASSERT_TRUE(door.WaitForLine("Previous message by: " + kShownName)) << door.LineOutput();
      ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "Q"));
      ASSERT_TRUE(door.WaitForLine(kKitBanner)) << door.LineOutput();
      ExpectEndedByItself(door);
      const std::string& line = door.LineOutput();
      const std::size_t farewell = line.find(kFarewell);
      EXPECT_EQ(farewell != std::string::npos, c.caller.ansi);
      if (c.caller.ansi) {
        EXPECT_NE(line.find(", " + kShownName + "\r\n", farewell), std::string::npos) << line;
      }
      EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 0, kCallerName));
      EXPECT_EQ(board.DoorFile("SFQUIPWL.TXT"), "~7" + std::string(kPostLine) + "\r\n");
    }
    EXPECT_EQ(door.LineOutput().find('\x1b') != std::string::npos, c.caller.ansi);
    ExpectTheBoardKeepsTheLine(door);
  }
}

TEST(DropFilesEndToEnd, LogonDisplayFromEachDropFileInTheRootFolder) {
  for (const FormatCase& c : kFormatCases) {
    if (c.caller.minutes == "-1") continue;  // the logon display keeps its own five minutes
    SCOPED_TRACE(c.label);
    DropFileBoard board;
    WriteFileBytes(board.Path("SF/" + FileName(c.format)), FileBytes(c.format, c.caller));
    DoorProcess door(board.Logon(c.caller.line));

    ASSERT_NO_FATAL_FAILURE(Answer(door, kPause, " "));
    ExpectEndedByItself(door);
    const std::string& line = door.LineOutput();
    EXPECT_NE(line.find(std::string(kAuthorLabel)), std::string::npos);
    EXPECT_NE(line.find(FixedText("Old Author", 30)), std::string::npos) << line;
    EXPECT_NE(line.find("An older post"), std::string::npos);
    EXPECT_EQ(line.find('\x1b') != std::string::npos, c.caller.ansi);
    EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 1, "Old Author"));
    ExpectTheBoardKeepsTheLine(door);
  }
}

// ---------------------------------------------------------------------------
// Damaged and short drop files

/// How a damaged drop file ends the run.
enum class Ending {
  kDropFileTrap,          // a visit stops with the trap's lines, a logon display silently
  kVisitOnStartUpValues,  // the file says too little: the visit goes on as start-up left it
};

struct DamagedCase {
  const char* label;
  const char* file;
  std::string bytes;
  Ending ending;
  /// For kDropFileTrap: the damage is in a line the logon display reads too
  /// (the connection or the terminal), so it stops that as well.
  bool stops_logon = false;
  /// For kVisitOnStartUpValues. Its "" is written out: clang counts a
  /// member initialised so as given in the rows that leave it out.
  std::string shown_name = "";  // NOLINT(readability-redundant-string-init)
};

/// `text` with its first `from` replaced by `to`.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

std::vector<DamagedCase> DamagedCases() {
  const Caller caller;
  const std::string door32 = Door32Sys(caller);
  const std::string door_sys = DoorSys(caller, 52);
  const std::string dorinfo = DorInfo(caller);
  return {
      {"DOOR32.SYS with no such kind of connection", "door32.sys",
       Replaced(door32, "1\r\n7\r\n", "9\r\n7\r\n"), Ending::kDropFileTrap, true},
      {"DOOR32.SYS with a handle past 32 bits", "door32.sys",
       Replaced(door32, "1\r\n7\r\n", "2\r\n2147483648\r\n"), Ending::kDropFileTrap, true},
      {"DOOR.SYS with a port past 16 bits", "door.sys", Replaced(door_sys, "COM1:", "COM70000:"),
       Ending::kDropFileTrap, true},
      {"DOOR.SYS with a security past 16 bits", "door.sys",
       Replaced(door_sys, "\nSECRET\n10\n", "\nSECRET\n99999\n"), Ending::kDropFileTrap, false},
      {"DORINFO1.DEF with a graphics number past 16 bits", "dorinfo1.def",
       Replaced(dorinfo, "Springfield\r\n1\r\n", "Springfield\r\n99999\r\n"), Ending::kDropFileTrap,
       true},
      {"DORINFO1.DEF with minutes past 32 bits", "dorinfo1.def",
       Replaced(dorinfo, "\r\n60\r\n", "\r\n3000000000\r\n"), Ending::kDropFileTrap, false},
      {"empty DOOR32.SYS", "door32.sys", "", Ending::kVisitOnStartUpValues},
      {"DOOR32.SYS cut after its comm type", "door32.sys", "2\r\n", Ending::kVisitOnStartUpValues},
      {"DOOR.SYS cut after the name", "door.sys", DoorSys(caller, 10),
       Ending::kVisitOnStartUpValues, false, "JANE CALLER"},
      {"DORINFO1.DEF cut after the first name", "dorinfo1.def",
       CrLfText({"TEST BOARD", "SAM", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", "JANE"}),
       Ending::kVisitOnStartUpValues, false, "JANE"},
  };
}

/// The run ended on the drop file's error: the sysop's one line on
/// standard error, naming the drop file's host path, the same line in the
/// log, and the error status.
void ExpectTheSysopIsToldOfTheDropFile(DoorProcess& door, const DropFileBoard& board,
                                       const ExitStatus& status) {
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 2);
  const std::string& error = door.ErrorOutput();
  EXPECT_EQ(error.rfind("sfquipw2: error 6 (overflow): cannot read ", 0), 0u) << error;
  EXPECT_NE(error.find(board.Path("SF").string()), std::string::npos) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  const std::vector<std::string> events =
      EventsOf(ReadLog(board.DoorDir() / "SFQUIPWL.LOG"), door.pid());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ("sfquipw2: " + events.back() + "\n", error);
}

/// The drop-file trap ended the visit: its two lines on the local screen,
/// nothing to the caller, and nothing written but the log.
void ExpectStoppedByTheDropFileTrap(DoorProcess& door, const DropFileBoard& board,
                                    const std::string& files_before) {
  const ExitStatus status = door.WaitForExit();
  ExpectTheSysopIsToldOfTheDropFile(door, board, status);
  EXPECT_NE(door.ConsoleOutput().find(kDropFileTrap), std::string::npos) << door.ConsoleOutput();
  EXPECT_EQ(door.LineOutput(), "");
  EXPECT_EQ(board.DoorFiles(), files_before);
}

/// The logon display's error path ended it without a word to either side,
/// before the post was counted.
void ExpectLogonEndedWithoutAWord(DoorProcess& door, const DropFileBoard& board,
                                  const std::string& files_before) {
  const ExitStatus status = door.WaitForExit();
  ExpectTheSysopIsToldOfTheDropFile(door, board, status);
  EXPECT_EQ(door.ConsoleOutput(), "");
  EXPECT_EQ(door.LineOutput(), "");
  EXPECT_EQ(board.DoorFiles(), files_before);
}

TEST(DropFilesEndToEnd, DamagedOrShortDropFileEndsAsAShortSfdoorsDatWouldAndWritesNothing) {
  for (const DamagedCase& c : DamagedCases()) {
    SCOPED_TRACE(c.label);
    DropFileBoard board;
    WriteFileBytes(board.Path(std::string("SF/NODE1/") + c.file), c.bytes);
    const std::string files_before = board.DoorFiles();
    DoorProcess door(board.Visit(c.file, Line::kCom1));
    if (c.ending == Ending::kDropFileTrap) {
      ExpectStoppedByTheDropFileTrap(door, board, files_before);
      continue;
    }
    // Start-up's values: a remote caller on the set-up's port, security 0
    // (no sysop rows), ANSI.
    ASSERT_TRUE(door.WaitForLine(kMenuPrompt)) << door.ConsoleOutput();
    EXPECT_EQ(door.LineOutput().find(kSysopRow), std::string::npos);
    EXPECT_NE(door.LineOutput().find('\x1b'), std::string::npos);
    ASSERT_TRUE(door.WriteLine("Q"));
    ASSERT_TRUE(door.WaitForLine(kKitBanner));
    ExpectEndedByItself(door);
    EXPECT_NE(door.LineOutput().find(", " + FixedText(c.shown_name, 30) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(board.DoorFiles(), files_before);
  }
}

TEST(DropFilesEndToEnd, DamagedDropFileEndsTheLogonDisplayBeforeItCounts) {
  for (const DamagedCase& c : DamagedCases()) {
    if (!c.stops_logon) continue;
    SCOPED_TRACE(c.label);
    DropFileBoard board;
    WriteFileBytes(board.Path(std::string("SF/") + c.file), c.bytes);
    const std::string files_before = board.DoorFiles();
    DoorProcess door(board.Logon(Line::kCom1));
    ExpectLogonEndedWithoutAWord(door, board, files_before);
  }
}

// ---------------------------------------------------------------------------
// Control bytes in a caller's name

TEST(DropFilesEndToEnd, ControlBytesInTheNameReachNeitherThePostNorAnyCallersLine) {
  // A title change, a bell, a cleared screen and a delete in the name.
  const std::string name = "\x1b]0;owned\x07JANE\x7f \x1b[2JCALLER";
  struct Case {
    const char* label;
    const char* file;
    std::string bytes;
    std::string kept;  // SFDOORS.DAT's names are capitalised, a handle keeps its case
  };
  DropFileFields sfdoors;
  sfdoors.caller_name = name;
  sfdoors.ansi = "FALSE";
  const Case cases[] = {
      {"SFDOORS.DAT", "sfdoors.dat", DropFileBytes(sfdoors), "]0;ownedjane [2jcaller"},
      {"DOOR32.SYS", "door32.sys",
       Door32Sys({.name = name, .line = Line::kSocketHandle, .ansi = false}),
       "]0;ownedJANE [2JCALLER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DropFileBoard board;
    WriteFileBytes(board.Path(std::string("SF/NODE1/") + c.file), c.bytes);
    const Line line = std::string_view(c.file) == "door32.sys" ? Line::kSocketHandle : Line::kCom1;
    DoorProcess visit(board.Visit(c.file, line));
    ASSERT_TRUE(visit.WaitForLine(kMenuPrompt)) << visit.ConsoleOutput();
    ASSERT_NO_FATAL_FAILURE(PostOneLine(visit));
    ASSERT_NO_FATAL_FAILURE(Answer(visit, kMenuPrompt, "Q"));
    ExpectEndedByItself(visit);

    EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 0, c.kept));
    // The next caller, at logon, on a plain line.
    DropFileFields next;
    next.ansi = "FALSE";
    WriteFileBytes(board.Path("SF/SFDOORS.DAT"), DropFileBytes(next));
    DoorProcess logon(board.Logon(Line::kCom1));
    ASSERT_NO_FATAL_FAILURE(Answer(logon, kPause, " "));
    ExpectEndedByItself(logon);
    EXPECT_NE(logon.LineOutput().find(FixedText(c.kept, 30)), std::string::npos);
    for (const DoorProcess* door : {&visit, &logon}) {
      for (const char control : {'\x1b', '\x07', '\x7f'}) {
        EXPECT_EQ(door->LineOutput().find(control), std::string::npos)
            << "byte " << int{control} << " in:\n"
            << door->LineOutput();
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Every board that runs native doors, as it writes its drop file and starts
// the door

/// How a board starts a native door.
enum class Launch {
  /// The caller on the door's standard input and output: a pseudo-terminal
  /// the board made with forkpty, in cooked mode as a fresh one starts.
  kStandardStreams,
  /// The caller's connection as the open socket the file names (7 here):
  /// the board's telnet pass-through, or the caller's own telnet socket,
  /// negotiated already.
  kSocket,
};

struct BoardLaunch {
  const char* board;
  /// The drop file byte for byte as the board's source writes it, in
  /// tests/e2e/boards/ (the source is named in the table below).
  const char* fixture;
  /// The file's name in the node's folder, as the board spells it.
  const char* file_name;
  Launch launch;
  /// The security level the file gives the caller.
  std::int16_t level;
  /// The name the caller is known by on the board (its handle).
  const char* handle;
  bool ansi;
  std::vector<std::pair<std::string, std::string>> env = {};
};

// Each board's drop-file writer, read in its public source:
//  Synchronet   SynchronetBBS/sbbs src/sbbs3/xtrn_sec.cpp (xtrndat, XTRN_DOOR32):
//               0 and -1 (INVALID_SOCKET) for a standard-I/O door, else 2 and
//               the duplicated client socket; LF ends for a native door; TERM
//               pc3 is its default for native doors on Linux
//  ENiGMA½      NuSkooler/enigma-bbs core/dropfile.js at 2d489bd1
//               (getDoor32Buffer: 2 and -1 for every door; getDoorSysBuffer: 52
//               lines, the real name on 10, the alias on 36); CRLF, code page
//               437; core/door.js runs a stdio door on a node-pty
//               pseudo-terminal
//  WWIV         wwivbbs/wwiv bbs/dropfile.cpp (CreateDoor32SysDropFile: comm
//               type 0 on anything but Windows, the remote's door handle, 60 *
//               minutes on line 9; names upper case)
//  Maximus NG   LimpingNinja/maximus src/max/core/dropfile.c (Write_Door32Sys:
//               2 and the caller's descriptor, the name twice, ANSI or ASCII
//               as a word); LF ends
//  Magicka      bhyvex/MagickaBBS src/doors.c, a copy of apamment/magicka
//               (write_door32sys: 2 and gSocket, the caller's own telnet
//               socket, which a non-stdio door inherits through system())
//  x84          jquast/x84 x84/bbs/door.py (Dropfile.get_door32: 0 and 0, the
//               handle twice as the full name, the last line ended by LF
//               alone; Door.run starts the door with pty.fork)
//  Mystic       closed source: the published DOOR32 layout by
//               Mystic's author (as quoted in wwivbbs/wwiv bbs/dropfile.cpp),
//               with 2 and 0 as Mystic 1.10 on Unix writes them, descriptor 0
//               being the node's terminal
const BoardLaunch kBoardLaunches[] = {
    {"Synchronet, standard I/O",
     "synchronet-stdio.door32.sys",
     "DOOR32.SYS",
     Launch::kStandardStreams,
     90,
     "MaryJ",
     true,
     {{"TERM", "pc3"}}},
    {"Synchronet, socket door", "synchronet-socket.door32.sys", "DOOR32.SYS", Launch::kSocket, 90,
     "MaryJ", true},
    {"ENiGMA½, DOOR32.SYS", "enigma.door32.sys", "door32.sys", Launch::kStandardStreams, 100,
     "MaryJ", true},
    {"ENiGMA½, DOOR.SYS",
     "enigma.door.sys",
     "DOOR.SYS",
     Launch::kStandardStreams,
     30,
     "MaryJ",
     true,
     {{"QUIPWALL_COM1", "stdio"}}},
    {"WWIV", "wwiv.door32.sys", "door32.sys", Launch::kStandardStreams, 255, "MARYJ", true},
    {"Maximus NG", "maximus.door32.sys", "door32.sys", Launch::kSocket, 100, "MaryJ", false},
    {"Magicka", "magicka.door32.sys", "door32.sys", Launch::kSocket, 99, "MaryJ", true},
    {"x84", "x84.door32.sys", "DOOR32.SYS", Launch::kStandardStreams, 100, "MaryJ", true},
    {"Mystic", "mystic.door32.sys", "DOOR32.SYS", Launch::kStandardStreams, 255, "MaryJ", false},
};

std::string BoardFixture(const BoardLaunch& b) {
  return ReadFileBytes(std::filesystem::path(QUIPWALL_SOURCE_DIR) / "tests/e2e/boards" / b.fixture);
}

/// The caller's side of a board's launch: the terminal on the door's
/// standard streams, or the far end of the socket.
class BoardCaller {
 public:
  BoardCaller(DoorProcess& door, Launch launch)
      : door_(door), on_console_(launch == Launch::kStandardStreams) {}

  bool WaitFor(std::string_view text) {
    return on_console_ ? door_.WaitForConsole(text) : door_.WaitForLine(text);
  }
  bool Type(std::string_view keys) {
    return on_console_ ? door_.WriteConsole(keys) : door_.WriteLine(keys);
  }
  void Answer(std::string_view prompt, std::string_view keys) {
    ASSERT_TRUE(WaitFor(prompt)) << "never saw: " << prompt << "\nscreen so far:\n" << Screen();
    ASSERT_TRUE(Type(keys));
  }
  const std::string& Screen() const {
    return on_console_ ? door_.ConsoleOutput() : door_.LineOutput();
  }

 private:
  DoorProcess& door_;
  bool on_console_;
};

/// A visit or a logon display as the board starts it, on `board`'s node 1
/// (the visit) or root folder (the logon display), where the file is.
DoorOptions BoardRun(const DropFileBoard& board, const BoardLaunch& b, bool logon) {
  const Line line = b.launch == Launch::kSocket ? Line::kSocketHandle : Line::kCom1;
  DoorOptions options = logon ? board.Logon(line) : board.Visit(b.file_name, line);
  if (!logon) options.args = {board.Path(std::string("SF/NODE1/") + b.file_name).string()};
  if (b.launch == Launch::kStandardStreams) {
    options.caller_line = false;
    options.console = ConsoleKind::kTerminal;
  }
  for (const auto& entry : b.env) options.env.push_back(entry);
  return options;
}

/// What a board's caller must never see: a byte of the telnet protocol
/// (the board speaks it, or has spoken it, itself) or the local screen.
void ExpectNothingButTheDoorsText(const std::string& screen) {
  EXPECT_EQ(screen.find('\xff'), std::string::npos) << "a telnet command reached the caller";
  EXPECT_EQ(screen.find("\x1b[?1049h"), std::string::npos) << "the local screen on the line";
}

/// While the door runs: a copy of the board's end of the line, to look at
/// once it has ended (the board's standard input for a standard-streams
/// launch; the harness keeps the socket's).
struct BoardLineWatch {
  explicit BoardLineWatch(DoorProcess& door, Launch launch)
      : fd(launch == Launch::kStandardStreams ? ReopenChildDescriptor(door.pid(), 0) : -1) {}
  ~BoardLineWatch() {
    if (fd >= 0) close(fd);
  }
  BoardLineWatch(const BoardLineWatch&) = delete;
  BoardLineWatch& operator=(const BoardLineWatch&) = delete;
  int fd;
};

/// The board has its line back as it was: the terminal's every setting and
/// its flags, or the socket open both ways with its flags.
void ExpectTheBoardsLineAsItWas(DoorProcess& door, const BoardLaunch& b,
                                const BoardLineWatch& watch) {
  if (b.launch == Launch::kSocket) {
    ExpectTheBoardKeepsTheLine(door);
    return;
  }
  ASSERT_GE(watch.fd, 0);
  EXPECT_EQ(fcntl(watch.fd, F_GETFL) & O_NONBLOCK, 0);
  ASSERT_TRUE(door.ConsoleSettingsAtStart().has_value());
  EXPECT_EQ(TerminalSettingsOf(watch.fd), door.ConsoleSettingsAtStart())
      << "the board's terminal is not as it was";
}

/// A test name from a board's row: its letters and digits.
std::string BoardLaunchName(const ::testing::TestParamInfo<BoardLaunch>& info) {
  std::string name;
  for (const char c : std::string_view(info.param.board)) {
    if (IsAsciiLetter(c) || IsAsciiDigit(c)) name += c;
  }
  return name;
}

void PrintTo(const BoardLaunch& b, std::ostream* out) { *out << b.board; }

// One board a row, so the boards run side by side.
class EveryBoardsLaunch : public ::testing::TestWithParam<BoardLaunch> {};

TEST_P(EveryBoardsLaunch, DropFileAndLaunchServeTheCallerAndGiveTheLineBack) {
  const BoardLaunch& b = GetParam();
  SCOPED_TRACE(b.board);
  const std::string file = BoardFixture(b);
  ASSERT_FALSE(file.empty()) << b.fixture;
  const std::string post_line = "Hello from " + std::string(b.handle);
  for (const bool sysop : {false, true}) {
    SCOPED_TRACE(sysop ? "the sysop's level" : "another level");
    // The set-up's sysop level is the file's, or one above it (which is
    // not the sysop's either).
    SetupFields setup;
    setup.sysop_security = static_cast<std::int16_t>(sysop ? b.level : b.level + 1);
    DropFileBoard board(setup);
    WriteFileBytes(board.Path(std::string("SF/NODE1/") + b.file_name), file);
    DoorProcess door(BoardRun(board, b, false));
    BoardCaller caller(door, b.launch);
    ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen() << door.ErrorOutput();
    const BoardLineWatch watch(door, b.launch);
    EXPECT_EQ(caller.Screen().find(kSysopRow) != std::string::npos, sysop);
    if (!sysop) {
      ASSERT_TRUE(caller.Type("E"));
      ASSERT_NO_FATAL_FAILURE(caller.Answer(kBegin, post_line + "\r"));
      ASSERT_NO_FATAL_FAILURE(caller.Answer(" 2  ", "\r"));
      ASSERT_NO_FATAL_FAILURE(caller.Answer(kSaveNow, "Y"));
      ASSERT_NO_FATAL_FAILURE(caller.Answer(kSecretly, "n"));
      ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen();
    } else {
      // A caller's Ctrl-S: on a line left with XON/XOFF it would stop the
      // door's output, and the farewell would never come.
      ASSERT_TRUE(caller.Type("\x13"));
    }
    ASSERT_TRUE(caller.Type("Q"));
    ASSERT_TRUE(caller.WaitFor(kKitBanner)) << caller.Screen();
    ExpectEndedByItself(door);
    if (!sysop) {
      // Posted under the caller's handle, in the board's case.
      EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 0, b.handle));
      EXPECT_EQ(board.DoorFile("SFQUIPWL.TXT"), "~7" + post_line + "\r\n");
    }
    EXPECT_EQ(caller.Screen().find('\x1b') != std::string::npos, b.ansi) << caller.Screen();
    ExpectNothingButTheDoorsText(caller.Screen());
    ExpectTheBoardsLineAsItWas(door, b, watch);
  }
}

INSTANTIATE_TEST_SUITE_P(DropFilesEndToEnd, EveryBoardsLaunch, ::testing::ValuesIn(kBoardLaunches),
                         BoardLaunchName);

TEST(DropFilesEndToEnd, EveryBoardsDropFileServesTheLogonDisplay) {
  for (const BoardLaunch& b : kBoardLaunches) {
    SCOPED_TRACE(b.board);
    DropFileBoard board;
    WriteFileBytes(board.Path(std::string("SF/") + b.file_name), BoardFixture(b));
    DoorProcess door(BoardRun(board, b, true));
    BoardCaller caller(door, b.launch);
    ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Screen() << door.ErrorOutput();
    const BoardLineWatch watch(door, b.launch);
    ASSERT_TRUE(caller.Type(" "));
    ExpectEndedByItself(door);
    const std::string& screen = caller.Screen();
    EXPECT_NE(screen.find(FixedText("Old Author", 30)), std::string::npos) << screen;
    EXPECT_NE(screen.find("An older post"), std::string::npos);
    EXPECT_EQ(screen.find('\x1b') != std::string::npos, b.ansi) << screen;
    ExpectNothingButTheDoorsText(screen);
    EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 1, "Old Author"));
    ExpectTheBoardsLineAsItWas(door, b, watch);
  }
}

// An SFDOORS.DAT saved under the name DOOR.SYS gives a visit of start-up's
// values (security 0, no name): the sysop is told, in the log and on
// standard error, unless standard error is the caller's line.
TEST(DropFilesEndToEnd, DropFileInAnotherLayoutWarnsTheSysopButNeverTheCaller) {
  for (const bool stderr_is_callers : {false, true}) {
    SCOPED_TRACE(stderr_is_callers ? "standard error is the caller's line" : "a line of its own");
    DropFileBoard board;
    WriteFileBytes(board.Path("SF/NODE1/door.sys"), DropFileBytes(DropFileFields{}));
    DoorOptions options = board.Visit("door.sys", Line::kCom1);
    if (stderr_is_callers) {
      options.caller_line = false;
      options.console = ConsoleKind::kTerminal;
      options.error_to_output = true;
      options.env.emplace_back("QUIPWALL_COM1", "stdio");
    }
    DoorProcess door(options);
    // The caller on the door's standard streams, or on a line of its own.
    BoardCaller caller(door, stderr_is_callers ? Launch::kStandardStreams : Launch::kSocket);
    ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen();
    ASSERT_TRUE(caller.Type("Q"));
    ASSERT_TRUE(caller.WaitFor(kKitBanner)) << caller.Screen();
    const ExitStatus status = door.WaitForExit();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0) << "the visit itself went as it always has";
    const std::string warning = "warning: the drop file " +
                                board.Path("SF/NODE1/door.sys").string() +
                                " does not look like a DOOR.SYS: line 1 is not a port (COMn:)";
    const std::vector<std::string> events =
        EventsOf(ReadLog(board.DoorDir() / "SFQUIPWL.LOG"), door.pid());
    EXPECT_NE(std::find_if(events.begin(), events.end(),
                           [&](const std::string& e) { return e.starts_with(warning); }),
              events.end());
    if (stderr_is_callers) {
      EXPECT_EQ(caller.Screen().find("warning"), std::string::npos) << caller.Screen();
    } else {
      EXPECT_EQ(door.ErrorOutput().rfind("sfquipw2: " + warning, 0), 0u) << door.ErrorOutput();
    }
  }
}

// A board that turns the door's code page 437 into each caller's own
// character set but passes the caller's keys through as they came: on a
// code page 437 line a UTF-8 caller's accents arrive as UTF-8, on a UTF-8
// line a code page 437 caller's as single bytes. Either way they are kept
// in the code page.
TEST(DropFilesEndToEnd, TypedTextLandsInTheCodePageWhicheverWayTheBoardPassesIt) {
  struct Case {
    const char* label;
    const char* charset;  // QUIPWALL_CHARSET
    std::string typed;
  };
  // "Zoë paid £5 für café" with ë 89, £ 9C, ü 81 and é 82 in the code page.
  const std::string stored =
      "~7Zo\x89 paid \x9C"
      "5 f\x81r caf\x82\r\n";
  const Case cases[] = {
      {"a UTF-8 caller on a code page 437 line", "cp437",
       "Zo\xC3\xAB paid \xC2\xA3"
       "5 f\xC3\xBCr caf\xC3\xA9"},
      {"a code page 437 caller on a UTF-8 line", "utf-8",
       "Zo\x89 paid \x9C"
       "5 f\x81r caf\x82"},
      {"each as it comes on a code page 437 line", "cp437",
       "Zo\x89 paid \xC2\xA3"
       "5 f\x81r caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DropFileBoard board;
    DropFileFields fields;
    fields.ansi = "FALSE";
    WriteFileBytes(board.Path("SF/NODE1/SFDOORS.DAT"), DropFileBytes(fields));
    DoorOptions options = board.Visit("SFDOORS.DAT", Line::kCom1);
    options.env.emplace_back("QUIPWALL_CHARSET", c.charset);
    DoorProcess door(options);
    ASSERT_TRUE(door.WaitForLine(kMenuPrompt)) << door.LineOutput() << door.ErrorOutput();
    ASSERT_TRUE(door.WriteLine("E"));
    ASSERT_NO_FATAL_FAILURE(Answer(door, kBegin, c.typed + "\r"));
    ASSERT_NO_FATAL_FAILURE(Answer(door, " 2  ", "\r"));
    ASSERT_NO_FATAL_FAILURE(Answer(door, kSaveNow, "Y"));
    ASSERT_NO_FATAL_FAILURE(Answer(door, kSecretly, "n"));
    ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "Q"));
    ExpectEndedByItself(door);
    EXPECT_EQ(board.DoorFile("SFQUIPWL.TXT"), stored);
  }
}

}  // namespace
}  // namespace quipwall::e2e
