// What the sysop is told of the door's runs: the log SFQUIPWL.LOG, the one
// line on standard error and the exit status when a run ends on an error,
// and --help and --version. Each door runs as its own process, as a board
// starts it.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"
#include "fakes/scoped_temp_dir.h"

namespace quipwall::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotAvailable = "Sorry, telegrams are not available on this board.";

/// The board's log.
std::vector<LogLine> BoardLog(const BoardFolder& board) {
  return ReadLog(board.Path("DOOR/SFQUIPWL.LOG"));
}

/// Every line of `log` in the log's form, or a failure naming the first
/// that is not.
void ExpectEveryLineWhole(const std::vector<LogLine>& log) {
  for (const LogLine& line : log) {
    EXPECT_TRUE(line.well_formed) << "not a whole log line: [" << line.text << "]";
  }
}

/// The visit options of a caller on the door's standard streams, a
/// pseudo-terminal that is the test's console channel, as a Linux board
/// starts a native door.
DoorOptions StdioVisit(const BoardFolder& board, std::string_view drop_file) {
  DoorOptions options = board.VisitOptions(drop_file);
  options.caller_line = false;
  options.console = ConsoleKind::kTerminal;
  options.env.emplace_back("QUIPWALL_COM1", "stdio");
  return options;
}

/// A board with a post by Old Author, the sysop's drop file on node 1, the
/// users Mary Jones and Bob Other, and a plain (non-ANSI) caller on node 2.
void PrepareBoard(const BoardFolder& board, SetupFields setup = {}) {
  setup.local_display_on = 0;
  WriteFoundedBoard(board, setup, "Old Author");
  WriteCallerFiles(board);
  WriteNodeDropFile(board, 2, "MARY JONES", "10");
}

// ---------------------------------------------------------------------------
// The log

// Three callers and a logon display at once: each event of each run is in
// the log once, as a whole line, in the order it happened on that node.
TEST(SysopLogEndToEnd, ADayOnFourNodesLeavesEachEventOnceWholeAndInOrder) {
  BoardFolder board;
  PrepareBoard(board);
  const std::string bob_drop = WriteNodeDropFile(board, 3, "BOB OTHER", "10");
  DoorProcess sysop(board.VisitOptions("SF/NODE1/SFDOORS.DAT"));
  DoorProcess mary(board.VisitOptions("SF/NODE2/SFDOORS.DAT"));
  DoorProcess bob(board.VisitOptions(bob_drop));

  // Mary posts openly; a caller logging on meanwhile is shown her post.
  ASSERT_NO_FATAL_FAILURE(Answer(mary, kMenuPrompt, "E"));
  ASSERT_NO_FATAL_FAILURE(Answer(mary, kBegin, "Hello from Mary\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(mary, " 2  ", "\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(mary, kSaveNow, "Y"));
  ASSERT_NO_FATAL_FAILURE(Answer(mary, kSecretly, "N"));
  ASSERT_TRUE(mary.WaitForLine("Previous message by: Mary Jones")) << mary.LineOutput();
  DoorProcess logon(board.LogonOptions());
  ASSERT_NO_FATAL_FAILURE(Answer(logon, kPause, " "));
  EXPECT_EQ(logon.WaitForExit().code, 0);

  // Bob keeps his message for a telegram to Mary.
  ASSERT_NO_FATAL_FAILURE(Answer(bob, kMenuPrompt, "E"));
  ASSERT_NO_FATAL_FAILURE(Answer(bob, kBegin, "For Mary\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(bob, " 2  ", "\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(bob, kSaveNow, "N"));
  ASSERT_NO_FATAL_FAILURE(Answer(bob, kMenuPrompt, "T"));
  ASSERT_NO_FATAL_FAILURE(Answer(bob, kRecipient, "mary jones\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(bob, "Sent telegram!", " "));

  // Mary reads the post again.
  ASSERT_NO_FATAL_FAILURE(Answer(mary, kMenuPrompt, "P"));
  ASSERT_NO_FATAL_FAILURE(Answer(mary, "Hello from Mary", " "));

  // The sysop erases, renews, and turns posting off and on again.
  ASSERT_NO_FATAL_FAILURE(Answer(sysop, kMenuPrompt, "1"));
  ASSERT_NO_FATAL_FAILURE(Answer(sysop, kPause, " "));
  ASSERT_NO_FATAL_FAILURE(Answer(sysop, kMenuPrompt, "2"));
  ASSERT_NO_FATAL_FAILURE(Answer(sysop, kPause, " "));
  ASSERT_NO_FATAL_FAILURE(Answer(sysop, kMenuPrompt, "3"));
  ASSERT_NO_FATAL_FAILURE(Answer(sysop, "Posting turned off...", " "));
  ASSERT_NO_FATAL_FAILURE(Answer(sysop, kMenuPrompt, "3"));
  ASSERT_NO_FATAL_FAILURE(Answer(sysop, "Posting turned on...", " "));

  // Bob reads the renewed post, which has lost its author, and hangs up.
  ASSERT_NO_FATAL_FAILURE(Answer(bob, kMenuPrompt, "P"));
  ASSERT_NO_FATAL_FAILURE(Answer(bob, "Hello from Mary", " "));
  ASSERT_TRUE(bob.WaitForLine(kMenuPrompt));
  bob.HangUpLine();
  ASSERT_NO_FATAL_FAILURE(Answer(mary, kMenuPrompt, "Q"));
  ASSERT_NO_FATAL_FAILURE(Answer(sysop, kMenuPrompt, "Q"));
  for (DoorProcess* node : {&sysop, &mary, &bob}) {
    const ExitStatus status = node->WaitForExit();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(node->ErrorOutput(), "");
  }

  const std::vector<LogLine> log = BoardLog(board);
  ExpectEveryLineWhole(log);
  const auto drop_file = [&board](int node) {
    return board.Path("SF/NODE" + std::to_string(node) + "/SFDOORS.DAT").string();
  };
  // Each names the line it is on as it is: here each node's own terminal.
  const auto on = [](const DoorProcess& node) { return "on " + node.LineDevice() + ", cp437"; };
  const std::vector<std::string> sysop_events = {
      "start visit: \"Jane Caller\", security 100 (the sysop), " + on(sysop) + ", drop file " +
          drop_file(1),
      "post erased: \"Jane Caller\"",
      "post renewed: \"Jane Caller\"",
      "posting turned off: \"Jane Caller\"",
      "posting turned on: \"Jane Caller\"",
      "end: \"Jane Caller\", farewell",
  };
  const std::vector<std::string> mary_events = {
      "start visit: \"Mary Jones\", security 10, " + on(mary) + ", drop file " + drop_file(2),
      "post made: \"Mary Jones\", open, 1 line",
      "post reviewed: \"Mary Jones\", the post by \"Mary Jones\"",
      "end: \"Mary Jones\", farewell",
  };
  const std::vector<std::string> bob_events = {
      "start visit: \"Bob Other\", security 10, " + on(bob) + ", drop file " + drop_file(3),
      "telegram sent: \"Bob Other\" to \"Mary Jones\" (user 1), " +
          board.Path("SF/DISPLAY/1.BBS").string(),
      "post reviewed: \"Bob Other\", the post by \"\" (secret)",
      "end: \"Bob Other\", hang-up",
  };
  EXPECT_EQ(EventsOf(log, sysop.pid()), sysop_events);
  EXPECT_EQ(EventsOf(log, mary.pid()), mary_events);
  EXPECT_EQ(EventsOf(log, bob.pid()), bob_events);
  EXPECT_EQ(
      EventsOf(log, logon.pid()),
      std::vector<std::string>{"logon display: the post by \"Mary Jones\" shown " + on(logon)});
  EXPECT_EQ(log.size(), sysop_events.size() + mary_events.size() + bob_events.size() + 1u)
      << "no line beyond the events";
  const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} sfquipw2\[\d+\]: .*)");
  for (const LogLine& line : log) EXPECT_TRUE(std::regex_match(line.text, stamp)) << line.text;
}

// QUIPWALL_LOG names another file for the log, or turns it off.
TEST(SysopLogEndToEnd, TheSettingMovesTheLogOrTurnsItOff) {
  struct Case {
    const char* setting;
    const char* log_file;  // in the board; empty: none anywhere
  };
  const Case cases[] = {
      {"", "DOOR/SFQUIPWL.LOG"},
      {"OFF", ""},
      {"off", ""},
      {"../SF/quipwall.log", "SF/quipwall.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    BoardFolder board;
    PrepareBoard(board);
    DoorOptions options = board.VisitOptions("SF/NODE2/SFDOORS.DAT");
    options.env.emplace_back("QUIPWALL_LOG", c.setting);
    DoorProcess mary(options);
    ASSERT_NO_FATAL_FAILURE(Answer(mary, kMenuPrompt, "Q"));
    EXPECT_EQ(mary.WaitForExit().code, 0);
    EXPECT_EQ(mary.ErrorOutput(), "");

    const std::string_view expected_file = c.log_file;
    EXPECT_EQ(fs::exists(board.Path("DOOR/SFQUIPWL.LOG")), expected_file == "DOOR/SFQUIPWL.LOG");
    if (expected_file.empty()) continue;
    const std::vector<LogLine> log = ReadLog(board.Path(expected_file));
    ExpectEveryLineWhole(log);
    EXPECT_EQ(EventsOf(log, mary.pid()).size(), 2u) << "the start and the farewell";
  }
}

// ---------------------------------------------------------------------------
// Errors a sysop can see

/// The user the door runs as where it must be refused a read-only folder:
/// root writes anywhere, so as root the door runs as nobody; any other user
/// is refused the folder as it is.
struct RefusedUser {
  bool switch_user = false;
  uid_t uid = 0;
  gid_t gid = 0;
  /// Why no such user can be had; empty when one can.
  std::string why_not;
};

RefusedUser UserRefusedAReadOnlyFolder() {
  RefusedUser user;
  if (geteuid() != 0) return user;
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) {
    user.why_not = "running as root, and there is no user nobody to run the door as";
    return user;
  }
  user.switch_user = true;
  user.uid = nobody->pw_uid;
  user.gid = nobody->pw_gid;
  return user;
}

/// A read-only door folder, as a sysop who set it up as another user leaves
/// it: nobody else may change it or the files in it. The door then runs as
/// `user`, from a copy of the program that user can reach.
void MakeDoorFolderReadOnly(const BoardFolder& board, DoorOptions& options,
                            const RefusedUser& user) {
  const fs::path root = board.Path("");
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const fs::path program = root / "sfquipw2";
  fs::copy_file(options.binary, program);
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  options.binary = program;
  if (user.switch_user) options.run_as = std::make_pair(user.uid, user.gid);
  for (const auto& entry : fs::directory_iterator(board.DoorDir())) {
    fs::permissions(entry.path(),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  fs::permissions(board.DoorDir(), fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
}

/// Gives the folder back to its owner, so it can be removed.
void MakeDoorFolderWritable(const BoardFolder& board) {
  fs::permissions(board.DoorDir(), fs::perms::owner_all, fs::perm_options::add);
}

/// One sysop's tool run in the board's door folder as `options` say;
/// its exit status, standard output and standard error.
struct ToolOutcome {
  int code = -1;
  std::string out;
  std::string err;
};
ToolOutcome RunToolAs(const BoardFolder& board, DoorOptions options,
                      std::vector<std::string> args) {
  options.working_dir = board.DoorDir();
  options.args = std::move(args);
  options.env = {{"QUIPWALL_DRIVE_C", board.Path("").string()}};
  DoorProcess tool(options);
  tool.CloseConsoleInput();
  const ExitStatus status = tool.WaitForExit();
  EXPECT_TRUE(status.exited);
  return ToolOutcome{status.code, tool.ConsoleOutput(), tool.ErrorOutput()};
}

// A look needs no write access: /SHOW and /HISTORY in a door folder the
// sysop may only read print what they print in a writable one. A change
// there fails, naming the file it could not open.
TEST(SysopToolsReadOnlyEndToEnd, LooksWorkInAReadOnlyFolderAndAChangeNamesItsFile) {
  const RefusedUser user = UserRefusedAReadOnlyFolder();
  if (!user.why_not.empty()) GTEST_SKIP() << user.why_not;
  BoardFolder board;
  WriteFoundedBoard(board, SetupFields{}, "Ann Early");
  KeptPostFields kept;
  kept.author_name = FixedText("Old Poster", 30);
  kept.text = CrLfText({"~7an older post"});
  board.WriteDoorFile("SFQUIPWL.HIS", quipwall::testing::HistoryFileBytes(
                                          {quipwall::testing::HistoryEntryBytes(kept)}));
  const std::vector<std::vector<std::string>> looks = {{"/SHOW"}, {"/HISTORY"}, {"/HISTORY", "1"}};
  std::vector<ToolOutcome> writable;
  for (const std::vector<std::string>& look : looks) {
    writable.push_back(RunToolAs(board, DoorOptions{}, look));
    ASSERT_EQ(writable.back().code, 0) << writable.back().err;
  }

  DoorOptions options;
  MakeDoorFolderReadOnly(board, options, user);
  for (std::size_t i = 0; i < looks.size(); ++i) {
    SCOPED_TRACE(looks[i].back());
    const ToolOutcome read_only = RunToolAs(board, options, looks[i]);
    EXPECT_EQ(read_only.code, 0) << read_only.err;
    EXPECT_EQ(read_only.err, "");
    EXPECT_EQ(read_only.out, writable[i].out);
  }
  const ToolOutcome set = RunToolAs(board, options, {"/SET", "ReadLimit=3"});
  MakeDoorFolderWritable(board);
  EXPECT_EQ(set.code, 1);
  EXPECT_EQ(set.err,
            "sfquipw2 /SET: stopped by run-time error 70 (permission denied): cannot "
            "open " +
                board.Path("DOOR/SFQUIPWL.CFG").string() + ": Permission denied\n");
}

/// True when `/` holds a folder SF in any case, which would map the
/// unmapped drive below after all.
bool RootHoldsSf() {
  for (const auto& entry : fs::directory_iterator("/")) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (name == "SF") return true;
  }
  return false;
}

enum class Failing { kDropFilePath, kReadOnlyFolder, kUnmappedDisplayDrive };

// Under a board's standard-I/O launch the local screen is nobody's, so the
// door's own error texts reach no one: the sysop gets one line on standard
// error naming the cause and the host file, the same line in the log where
// the log can be written, and exit status 2. The caller's line gets none of
// it.
TEST(SysopErrorsEndToEnd, AFailureUnderAStandardIoLaunchEndsWithOneLineForTheSysop) {
  struct Case {
    const char* name;
    Failing failing;
  };
  const Case cases[] = {
      {"wrong drop-file path", Failing::kDropFilePath},
      {"read-only door folder", Failing::kReadOnlyFolder},
      {"unmapped display drive", Failing::kUnmappedDisplayDrive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardFolder board;
    SetupFields setup;
    if (c.failing == Failing::kUnmappedDisplayDrive) {
      if (RootHoldsSf()) GTEST_SKIP() << "/ holds a folder SF, so drive N: is no unmapped drive";
      setup.display_path = "N:\\SF\\DISPLAY\\";
    }
    PrepareBoard(board, setup);
    DoorOptions options = StdioVisit(
        board, c.failing == Failing::kDropFilePath ? "SF/NODE2/DOORS.SYS" : "SF/NODE2/SFDOORS.DAT");
    std::string expected;
    bool log_written = true;
    switch (c.failing) {
      case Failing::kDropFilePath:
        expected = "error 53 (file not found): cannot open " +
                   board.Path("SF/NODE2/DOORS.SYS").string() + ": No such file or directory";
        break;
      case Failing::kReadOnlyFolder: {
        const RefusedUser user = UserRefusedAReadOnlyFolder();
        if (!user.why_not.empty()) GTEST_SKIP() << user.why_not;
        MakeDoorFolderReadOnly(board, options, user);
        expected = "error 70 (permission denied): cannot open " +
                   board.Path("DOOR/SFQUIPWL.DAT").string() + ": Permission denied";
        log_written = false;
        break;
      }
      case Failing::kUnmappedDisplayDrive:
        expected =
            "error 76 (path not found): cannot append to /SF/DISPLAY/1.BBS: the folder /SF does "
            "not exist";
        break;
    }
    DoorProcess door(options);
    if (c.failing == Failing::kUnmappedDisplayDrive) {
      // Mary writes a message and sends it as a telegram to herself.
      for (const auto& [prompt, keys] :
           std::vector<std::pair<std::string_view, std::string>>{{kMenuPrompt, "E"},
                                                                 {kBegin, "A note\r"},
                                                                 {" 2  ", "\r"},
                                                                 {kSaveNow, "N"},
                                                                 {kMenuPrompt, "T"},
                                                                 {kRecipient, "mary jones\r"}}) {
        ASSERT_TRUE(door.WaitForConsole(prompt)) << door.ConsoleOutput();
        ASSERT_TRUE(door.WriteConsole(keys));
      }
    }
    const ExitStatus status = door.WaitForExit();
    if (c.failing == Failing::kReadOnlyFolder) MakeDoorFolderWritable(board);

    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, kEndedOnError);
    std::string report = "sfquipw2: " + expected + "\n";
    if (!log_written) {
      report +=
          "sfquipw2: the log could not be written (the door went on without it): error 70 "
          "(permission denied): cannot append to " +
          board.Path("DOOR/SFQUIPWL.LOG").string() + ": Permission denied\n";
    }
    EXPECT_EQ(door.ErrorOutput(), report);
    const std::string& caller = door.ConsoleOutput();
    EXPECT_EQ(caller.find("error"), std::string::npos) << caller;
    EXPECT_EQ(caller.find("sfquipw2"), std::string::npos) << caller;
    if (c.failing == Failing::kUnmappedDisplayDrive) {
      EXPECT_EQ(caller.find("Sent telegram!"), std::string::npos);
    }
    const std::vector<LogLine> log = BoardLog(board);
    if (log_written) {
      ExpectEveryLineWhole(log);
      const std::vector<std::string> events = EventsOf(log, door.pid());
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back(), expected);
    } else {
      EXPECT_TRUE(log.empty());
    }
  }
}

// A visit in a folder never set up, launched on the standard streams as a
// native door is: the caller's line (standard error too) gets nothing of
// the door's error, the folder is left as it was, and the run ends with
// status 2; a log the sysop named has the reason.
TEST(SysopErrorsEndToEnd, AFolderNeverSetUpOnAStandardIoLineShowsTheCallerNothingAndMakesNoFile) {
  for (const bool named_log : {false, true}) {
    SCOPED_TRACE(named_log ? "a log named" : "the default log");
    BoardFolder board;
    WriteCallerFiles(board);
    WriteNodeDropFile(board, 2, "MARY JONES", "10");
    fs::create_directories(board.DoorDir());
    DoorOptions options = StdioVisit(board, "SF/NODE2/SFDOORS.DAT");
    options.error_to_output = true;
    const fs::path log_path = board.Path("sysop.log");
    if (named_log) options.env.emplace_back("QUIPWALL_LOG", log_path.string());
    DoorProcess door(options);
    const ExitStatus status = door.WaitForExit();

    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, kEndedOnError);
    EXPECT_EQ(door.ConsoleOutput(), "") << "the caller's line";
    EXPECT_TRUE(fs::is_empty(board.DoorDir())) << "no 0-byte records, no log";
    if (named_log) {
      const std::vector<std::string> events = EventsOf(ReadLog(log_path), door.pid());
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0], "not set up: " + board.Path("DOOR/SFQUIPWL.DAT").string() +
                               " and SFQUIPWL.CFG beside it hold no set-up; run sfquipw2 /CFG "
                               "in that folder");
    }
  }
}

// A board that hands a native door one connection for all three streams:
// standard error is the caller's line too, so the sysop's line goes to the
// log alone.
TEST(SysopErrorsEndToEnd, StandardErrorOnTheCallersLineGetsNothingAndTheLogHasTheLine) {
  BoardFolder board;
  PrepareBoard(board);
  DoorOptions options = StdioVisit(board, "SF/NODE2/DOORS.SYS");
  options.error_to_output = true;
  DoorProcess door(options);
  const ExitStatus status = door.WaitForExit();

  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, kEndedOnError);
  EXPECT_EQ(door.ConsoleOutput(), "") << "the caller's line got something";
  const std::vector<LogLine> log = BoardLog(board);
  ExpectEveryLineWhole(log);
  EXPECT_EQ(EventsOf(log, door.pid()),
            std::vector<std::string>{"error 53 (file not found): cannot open " +
                                     board.Path("SF/NODE2/DOORS.SYS").string() +
                                     ": No such file or directory"});
}

// ---------------------------------------------------------------------------
// Telegrams on a board without a user list

TEST(SysopLogEndToEnd, WithoutAUserListTheCallerIsToldTelegramsAreNotAvailableAndGoesOn) {
  BoardFolder board;
  PrepareBoard(board);
  fs::remove(board.Path("SF/WORK/SFUSERS.PTR"));
  DoorProcess mary(board.VisitOptions("SF/NODE2/SFDOORS.DAT"));
  ASSERT_NO_FATAL_FAILURE(Answer(mary, kMenuPrompt, "T"));
  ASSERT_NO_FATAL_FAILURE(
      Answer(mary, std::string(kNotAvailable) + "\r\n" + std::string(kPause), " "));
  // Back at the menu, which still works.
  ASSERT_NO_FATAL_FAILURE(Answer(mary, kMenuPrompt, "Q"));
  ASSERT_TRUE(mary.WaitForLine(kKitBanner));
  const ExitStatus status = mary.WaitForExit();

  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(mary.ErrorOutput(), "");
  EXPECT_FALSE(fs::exists(board.Path("SF/WORK/SFUSERS.PTR"))) << "the board's file was made";
  EXPECT_TRUE(fs::is_empty(board.Path("SF/DISPLAY")));
  const std::vector<std::string> events = EventsOf(BoardLog(board), mary.pid());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1],
            "telegrams not available: \"Mary Jones\" asked, and the board has no user "
            "list: error 53 (file not found): cannot open " +
                board.Path("SF/WORK/SFUSERS.PTR").string() + ": No such file or directory");
  EXPECT_EQ(events[2], "end: \"Mary Jones\", farewell");
}

// ---------------------------------------------------------------------------
// --help and --version

/// The version project() in CMakeLists.txt gives, read from the source.
std::string ProjectVersion() {
  std::ifstream lists(fs::path(QUIPWALL_SOURCE_DIR) / "CMakeLists.txt");
  const std::string text((std::istreambuf_iterator<char>(lists)), std::istreambuf_iterator<char>());
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(R"(project\(quipwall VERSION ([0-9.]+))"))) {
    return "(no version in CMakeLists.txt)";
  }
  return match[1];
}

TEST(CommandLineEndToEnd, HelpAndVersionAnswerOnStandardOutputAndTouchNoFile) {
  struct Case {
    std::vector<std::string> args;
    bool help;
  };
  const Case cases[] = {
      {{"--help"}, true},
      {{"--HELP"}, true},
      {{"--version"}, false},
      {{"  --Version"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    quipwall::testing::ScopedTempDir folder;
    DoorProcess door({.working_dir = folder.path(), .args = c.args});
    const ExitStatus status = door.WaitForExit();

    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(door.ErrorOutput(), "");
    EXPECT_TRUE(fs::is_empty(folder.path())) << "a file was made";
    const std::string& out = door.ConsoleOutput();
    if (c.help) {
      EXPECT_EQ(out.rfind("Usage: sfquipw2 DROP-FILE\n", 0), 0u) << out;
      for (const char* word :
           {"LOCAL", "/SEND", "/CFG", "/SHOW", "/HISTORY", "/RESTORE", "/SET", "--help",
            "--version", "SFQUIPWL.LOG", "QUIPWALL_LOG", "sfquipw2(1)"}) {
        EXPECT_NE(out.find(word), std::string::npos) << word << " missing from:\n" << out;
      }
    } else {
      EXPECT_EQ(out, "sfquipw2 (Quipwall) " + ProjectVersion() + "\n");
    }
  }
}

/// Every environment setting the program's source reads: each quoted name
/// that starts with QUIPWALL_ (some are prefixes, as "QUIPWALL_COM" of
/// QUIPWALL_COM1) and each name given to getenv as it is.
std::set<std::string> SettingsTheSourceReads() {
  const std::regex quoted_setting(R"re("(QUIPWALL_[A-Z0-9_]*)")re");
  const std::regex getenv_name(R"re(getenv\("([A-Za-z_][A-Za-z0-9_]*)"\))re");
  std::set<std::string> names;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(fs::path(QUIPWALL_SOURCE_DIR) / "src")) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cc" && extension != ".h")) continue;
    const std::string text = ReadFileBytes(entry.path());
    for (const std::regex& pattern : {quoted_setting, getenv_name}) {
      for (auto match = std::sregex_iterator(text.begin(), text.end(), pattern);
           match != std::sregex_iterator(); ++match) {
        names.insert((*match)[1]);
      }
    }
  }
  return names;
}

// A sysop launching the door from a board's script learns every setting it
// reads from --help, and the manual page says more of each.
TEST(CommandLineEndToEnd, HelpAndTheManualPageNameEveryEnvironmentSettingTheProgramReads) {
  const std::set<std::string> names = SettingsTheSourceReads();
  for (const char* known : {"QUIPWALL_COM", "QUIPWALL_DRIVE_", "QUIPWALL_CHARSET", "QUIPWALL_LOG",
                            "QUIPWALL_HISTORY", "QUIPWALL_LOCK_WAIT_SECONDS", "TERM"}) {
    EXPECT_EQ(names.count(known), 1u) << known << " not found in the source: is the scan sound?";
  }

  quipwall::testing::ScopedTempDir folder;
  DoorProcess door({.working_dir = folder.path(), .args = {"--help"}});
  ASSERT_EQ(door.WaitForExit().code, 0);
  const std::string& help = door.ConsoleOutput();
  const std::string page = ReadFileBytes(fs::path(QUIPWALL_SOURCE_DIR) / "doc" / "sfquipw2.1");
  for (const std::string& name : names) {
    // Read only by the program's test build, never by the installed one.
    if (name == "QUIPWALL_TEST_CLOCK") continue;
    EXPECT_NE(help.find(name), std::string::npos) << name << " missing from --help:\n" << help;
    EXPECT_NE(page.find(name), std::string::npos) << name << " missing from the manual page";
  }
}

TEST(CommandLineEndToEnd, HelpWithMoreWordsIsADropFilePathLikeAnyOther) {
  quipwall::testing::ScopedTempDir folder;
  DoorProcess door({.working_dir = folder.path(), .args = {"--help", "me"}});
  const ExitStatus status = door.WaitForExit();

  EXPECT_EQ(status.code, kEndedOnError);
  EXPECT_EQ(door.ConsoleOutput(),
            "You must first run  SFQUIPW2 /cfg  before using this program.\n");
  EXPECT_EQ(door.ConsoleOutput().find("Usage"), std::string::npos);
}

}  // namespace
}  // namespace quipwall::e2e
