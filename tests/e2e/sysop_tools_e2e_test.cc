#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"
#include "e2e/record_lock.h"

// The sysop's tools run as the sysop runs them at a shell: sfquipw2 with
// /SHOW, /HISTORY, /RESTORE or /SET in the door's folder, standard output
// and error read by the test, beside real visits and logon displays on the
// same board.
namespace quipwall::e2e {
namespace {

using std::chrono::milliseconds;

/// What one run of a tool did.
struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

/// Runs sfquipw2 with `args` in the board's door folder, standard output
/// and error on pipes (or on a terminal), and waits for it to end.
ToolRun RunTool(const BoardFolder& board, std::vector<std::string> args,
                std::vector<std::pair<std::string, std::string>> env = {},
                ConsoleKind console = ConsoleKind::kPipes) {
  DoorOptions options;
  options.working_dir = board.DoorDir();
  options.args = std::move(args);
  options.env = {{"QUIPWALL_DRIVE_C", board.Path("").string()}};
  options.env.insert(options.env.end(), env.begin(), env.end());
  options.console = console;
  DoorProcess tool(options);
  if (console == ConsoleKind::kPipes) tool.CloseConsoleInput();
  const ExitStatus status = tool.WaitForExit();
  EXPECT_TRUE(status.exited) << "the tool did not end";
  return ToolRun{status.code, tool.ConsoleOutput(), tool.ErrorOutput()};
}

/// A board whose set-up is fresh: no post yet and no text.
SetupFields PlainSetup() {
  SetupFields setup;
  setup.local_display_on = 0;
  setup.read_limit = 5;
  setup.secret_allowed = 1;
  setup.default_message_on = 0;
  return setup;
}

void WriteFreshBoard(const BoardFolder& board, const SetupFields& setup) {
  board.WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes(setup));
  board.WriteDoorFile("SFQUIPWL.DAT", FreshPostRecordBytes());
  DropFileFields logon;
  logon.ansi = "FALSE";
  WriteFileBytes(board.Path("SF/SFDOORS.DAT"), DropFileBytes(logon));
}

/// A board whose post record is `record`, its text `text` and its default
/// message one line, the default message on or off as given.
void WriteBoardWithPost(const BoardFolder& board, const std::string& record,
                        std::int16_t default_message_on, const std::vector<std::string>& text) {
  SetupFields setup = PlainSetup();
  setup.default_message_on = default_message_on;
  WriteFreshBoard(board, setup);
  board.WriteDoorFile("SFQUIPWL.DAT", record);
  board.WriteDoorFile("SFQUIPWL.TXT", CrLfText(text));
  board.WriteDoorFile("SFQUIPWL.DFT", CrLfText({"~bThe sysop's own ~fword"}));
}

/// One plain caller's logon display, the caller answering each of its
/// `pauses` pauses; everything it sent the caller.
std::string LogonOutput(const BoardFolder& board, int pauses = 1) {
  DoorProcess logon(board.LogonOptions());
  for (int pause = 0; pause < pauses; ++pause) {
    EXPECT_TRUE(logon.WaitForLine(kPause)) << logon.LineOutput() << logon.ErrorOutput();
    EXPECT_TRUE(logon.WriteLine(" "));
  }
  const ExitStatus status = logon.WaitForExit();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  return logon.LineOutput();
}

/// The post's record and text as the board holds them.
struct PostFiles {
  std::string record;
  std::string text;
  bool operator==(const PostFiles&) const = default;
};

PostFiles PostOf(const BoardFolder& board) {
  return PostFiles{board.DoorFile("SFQUIPWL.DAT"), board.DoorFile("SFQUIPWL.TXT")};
}

/// The lines of a text, without their line ends.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// The columns of one /HISTORY line: number, date and time, author,
/// secrecy, times shown, first line.
struct ListedPost {
  std::string number;
  std::string replaced_at;
  std::string author;
  std::string secrecy;
  std::string shown;
  std::string first_line;
};

/// Splits a listing line at its runs of two blanks (the author column is
/// padded to 30, so its blanks run on).
std::optional<ListedPost> ParseListed(const std::string& line) {
  std::vector<std::string> columns;
  std::size_t at = line.find_first_not_of(' ');
  while (at != std::string::npos && at < line.size()) {
    const std::size_t gap = line.find("  ", at);
    columns.push_back(line.substr(at, gap == std::string::npos ? std::string::npos : gap - at));
    if (gap == std::string::npos || columns.size() == 5) {
      if (gap != std::string::npos)
        columns.push_back(line.substr(line.find_first_not_of(' ', gap)));
      break;
    }
    at = line.find_first_not_of(' ', gap);
  }
  if (columns.size() != 6) return std::nullopt;
  return ListedPost{columns[0], columns[1], columns[2], columns[3], columns[4], columns[5]};
}

// Three callers post on a fresh board. The first post replaced nothing, so
// two are kept; putting them back one after the other brings each back
// exactly as it was made, shown at the next logon under its own author,
// with the post it displaced kept in its turn.
TEST(SysopToolsEndToEnd, KeptPostsAreListedAndComeBackByteForByteUnderTheirAuthors) {
  BoardFolder board;
  WriteFreshBoard(board, PlainSetup());
  const std::vector<std::pair<std::string, bool>> callers = {
      {"Ann Early", false}, {"Bob Secret", true}, {"Cy Last", false}};
  std::vector<PostFiles> made;
  for (std::size_t i = 0; i < callers.size(); ++i) {
    ASSERT_NO_FATAL_FAILURE(
        PostFromNode(board, static_cast<int>(i) + 1, callers[i].first, "10", callers[i].second));
    made.push_back(PostOf(board));
  }

  const ToolRun listed = RunTool(board, {"/HISTORY"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  const std::vector<std::string> lines = LinesOf(listed.out);
  ASSERT_EQ(lines.size(), 2u) << listed.out;
  const std::vector<ListedPost> expected = {
      {"2", "", "Bob Secret", "secret", "shown 0", PostLine("Bob Secret")},
      {"1", "", "Ann Early", "open", "shown 0", PostLine("Ann Early")}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    std::optional<ListedPost> got = ParseListed(lines[i]);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(IsDateAndTime(got->replaced_at)) << got->replaced_at;
    EXPECT_EQ(got->number, expected[i].number);
    EXPECT_EQ(got->author, expected[i].author) << "named even when secret";
    EXPECT_EQ(got->secrecy, expected[i].secrecy);
    EXPECT_EQ(got->shown, expected[i].shown);
    EXPECT_EQ(got->first_line, expected[i].first_line);
  }

  // 1 is the oldest kept post: Ann's, the very first, which Bob's replaced.
  const ToolRun first = RunTool(board, {"/RESTORE", "1"});
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(PostOf(board), made[0]) << "record and text as Ann's visit wrote them";
  std::optional<LogonShowing> shown = ParseLogonShowing(LogonOutput(board));
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->author, FixedText("Ann Early", 30));
  EXPECT_EQ(shown->text, PostLine("Ann Early") + "\r\n");
  std::optional<std::vector<KeptPostFields>> kept =
      DecodeHistoryFile(board.DoorFile("SFQUIPWL.HIS"));
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ((*kept)[0].author_name, FixedText("Cy Last", 30)) << "the displaced post, newest";
  EXPECT_EQ((*kept)[0].text, made[2].text);
  EXPECT_EQ((*kept)[0].times_read, 0);
  EXPECT_EQ((*kept)[1].author_name, FixedText("Bob Secret", 30));

  // Bob's is still kept post 2 now that Ann's has left the history, and
  // comes back as secret as it was.
  const ToolRun second = RunTool(board, {"/RESTORE", "2"});
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(PostOf(board), made[1]) << "record and text as Bob's visit wrote them";
  shown = ParseLogonShowing(LogonOutput(board));
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->author, kSecretAuthor) << "still secret";
  EXPECT_EQ(shown->text, PostLine("Bob Secret") + "\r\n");
  kept = DecodeHistoryFile(board.DoorFile("SFQUIPWL.HIS"));
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ((*kept)[0].author_name, FixedText("Ann Early", 30));
  EXPECT_EQ((*kept)[0].author_shown, 1);
  EXPECT_EQ((*kept)[0].times_read, 1) << "shown once by the logon display before it went";
  EXPECT_EQ((*kept)[0].text, made[0].text);
  EXPECT_EQ((*kept)[1].author_name, FixedText("Cy Last", 30));
}

// A full history (20 kept, as on any busy board): each new post drops the
// oldest kept one, yet every other keeps the number /HISTORY showed, so
// /RESTORE n brings back the post the sysop looked at.
TEST(SysopToolsEndToEnd, AKeptPostKeepsItsNumberWhileNewPostsFillTheHistory) {
  BoardFolder board;
  WriteFreshBoard(board, PlainSetup());
  board.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, "Live Author"));
  board.WriteDoorFile("SFQUIPWL.TXT", CrLfText({"~7" + PostLine("Live Author")}));
  std::vector<std::string> entries;  // newest first: post number 20 down to 1
  for (int n = 20; n >= 1; --n) {
    KeptPostFields kept;
    kept.author_name = FixedText("Poster " + std::to_string(n), 30);
    kept.text = CrLfText({"~7post number " + std::to_string(n)});
    entries.push_back(quipwall::testing::HistoryEntryBytes(kept));
  }
  board.WriteDoorFile("SFQUIPWL.HIS", quipwall::testing::HistoryFileBytes(entries));
  /// The number /HISTORY gives the post whose first line is `first_line`.
  const auto number_of = [&board](const std::string& first_line) {
    const ToolRun listed = RunTool(board, {"/HISTORY"});
    EXPECT_EQ(listed.code, 0) << listed.err;
    for (const std::string& line : LinesOf(listed.out)) {
      const std::optional<ListedPost> post = ParseListed(line);
      if (post && post->first_line == first_line) return post->number;
    }
    return std::string("none");
  };
  ASSERT_EQ(number_of("post number 3"), "3");

  ASSERT_NO_FATAL_FAILURE(PostFromNode(board, 1, "New Caller", "10", false));
  EXPECT_EQ(number_of("post number 1"), "none") << "the oldest left the full history";
  EXPECT_EQ(number_of("post number 3"), "3");
  EXPECT_EQ(number_of(PostLine("Live Author")), "21") << "the replaced post joins as the next";
  ASSERT_NO_FATAL_FAILURE(PostFromNode(board, 2, "Later Caller", "10", false));
  EXPECT_EQ(number_of("post number 3"), "3");

  const ToolRun restore = RunTool(board, {"/RESTORE", "3"});
  EXPECT_EQ(restore.code, 0) << restore.err;
  EXPECT_EQ(board.DoorFile("SFQUIPWL.TXT"), CrLfText({"~7post number 3"}));
  EXPECT_EQ(number_of("post number 3"), "none") << "back live, it left the history";
  EXPECT_EQ(number_of("post number 4"), "4") << "the others keep theirs";
  EXPECT_EQ(number_of(PostLine("Later Caller")), "23");
}

/// The names in the door's folder.
std::vector<std::string> DoorFolder(const BoardFolder& board) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(board.DoorDir())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// /SHOW prints what a plain caller's logon display sends the caller now,
// byte for byte, and after it what the sysop wants to know; it counts
// nothing and changes no file. Each case is one state of the post.
TEST(SysopToolsEndToEnd, ShowPrintsThePlainLogonDisplayOfEveryPostStateAndChangesNothing) {
  struct Case {
    const char* name;
    std::string record;
    std::int16_t default_message_on;
    std::vector<std::string> text;
    std::string summary;
    int pauses = 1;
  };
  const std::vector<std::string> kLines = {"~7Meeting ~cat eight", "~aBring snacks"};
  const Case cases[] = {
      {"live", PostRecordBytes(1, 2, "Jane Caller"), 0, kLines,
       "Post: live, shown 2 of 6 times (ReadLimit 5)\nAuthor: Jane Caller (open)\n"},
      {"live, long enough to pause", PostRecordBytes(1, 5, "Jane Caller"), 0,
       NumberedLines(25, "~eLine "),
       "Post: live, shown 5 of 6 times (ReadLimit 5)\nAuthor: Jane Caller (open)\n", 2},
      {"secret", PostRecordBytes(0, 0, "Bob Hidden"), 0, kLines,
       "Post: live, shown 0 of 6 times (ReadLimit 5)\nAuthor: Bob Hidden (secret)\n"},
      {"expired", PostRecordBytes(1, 6, "Jane Caller"), 0, kLines,
       "Post: expired, shown 6 of 6 times (ReadLimit 5)\nAuthor: Jane Caller (open)\n"},
      {"expired, default message on", PostRecordBytes(1, 6, "Jane Caller"), 1, kLines,
       "Post: expired, shown 6 of 6 times (ReadLimit 5)\nAuthor: Jane Caller (open)\n"},
      {"no post", FreshPostRecordBytes(), 0, kLines,
       "Post: none (erased, or none made since the set-up)\n"},
      {"erased, default message on", PostRecordBytes(0, -1, ""), 1, kLines,
       "Post: none (erased, or none made since the set-up)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardFolder board;
    WriteBoardWithPost(board, c.record, c.default_message_on, c.text);
    const std::vector<std::string> folder_before = DoorFolder(board);

    const ToolRun show = RunTool(board, {"/SHOW"});
    EXPECT_EQ(show.code, 0) << show.err;
    EXPECT_EQ(show.err, "");
    EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), c.record) << "counts nothing";
    EXPECT_EQ(DoorFolder(board), folder_before) << "writes nothing";

    const std::string caller_saw = LogonOutput(board, c.pauses);
    EXPECT_EQ(show.out, caller_saw + "\n" + c.summary);
  }
}

// A file the logon display needs and cannot read ends /SHOW where it
// would end a caller's display, and the sysop learns which file it was, on
// the host, and why.
TEST(SysopToolsEndToEnd, ShowNamesTheFileItCouldNotReadAndWhy) {
  struct Case {
    const char* name;
    std::string record;
    std::int16_t default_message_on;
    std::string spoilt;
    bool folder_in_its_place;
    std::string why;
  };
  const Case cases[] = {
      {"live post, its text missing", PostRecordBytes(1, 2, "Jane Caller"), 0, "SFQUIPWL.TXT",
       false, "run-time error 53 (file not found): No such file or directory"},
      {"live post, a folder for its text", PostRecordBytes(1, 2, "Jane Caller"), 0, "SFQUIPWL.TXT",
       true, "run-time error 75 (path/file access error): Is a directory"},
      {"expired post, the default message missing", PostRecordBytes(1, 6, "Jane Caller"), 1,
       "SFQUIPWL.DFT", false, "run-time error 53 (file not found): No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardFolder board;
    WriteBoardWithPost(board, c.record, c.default_message_on, {"~7Meeting at eight"});
    const std::filesystem::path spoilt = board.DoorDir() / c.spoilt;
    std::filesystem::remove(spoilt);
    if (c.folder_in_its_place) std::filesystem::create_directory(spoilt);
    const std::vector<std::string> folder_before = DoorFolder(board);

    const ToolRun show = RunTool(board, {"/SHOW"});
    EXPECT_EQ(show.code, 1);
    EXPECT_EQ(show.err, "sfquipw2 /SHOW: " + spoilt.string() + " could not be read: " + c.why +
                            "; a caller's logon display ends at the same place\n");
    EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), c.record) << "counts nothing";
    EXPECT_EQ(DoorFolder(board), folder_before) << "writes nothing";
  }
}

// On a terminal the post's colour macros become colours, and bytes of a
// hand-made post that would act on the sysop's terminal (an escape
// sequence here) never reach it: the logon display leaves a caller's
// control bytes out, and what is left above ASCII shows as its glyph.
TEST(SysopToolsEndToEnd, ShowOnATerminalColoursThePostAndNeverPassesItsControlBytes) {
  BoardFolder board;
  WriteFreshBoard(board, PlainSetup());
  board.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, "Jane Caller"));
  board.WriteDoorFile("SFQUIPWL.TXT", CrLfText({"~cRed alert \x1b]0;owned\x07 \xb0"}));

  const ToolRun piped = RunTool(board, {"/SHOW"});
  EXPECT_NE(piped.out.find("Red alert ]0;owned \xb0\r\n"), std::string::npos)
      << "a pipe gets the bytes a plain caller gets";
  EXPECT_EQ(piped.out.find("\x1b["), std::string::npos) << "and no colours";

  const ToolRun shown = RunTool(board, {"/SHOW"}, {}, ConsoleKind::kTerminal);
  EXPECT_EQ(shown.code, 0) << shown.err;
  // Colour c is bright red on black; byte B0 shows as its shade.
  EXPECT_NE(shown.out.find("\x1b[0;1;31;40mRed alert ]0;owned \xe2\x96\x91"), std::string::npos)
      << shown.out;
  EXPECT_EQ(shown.out.find("\x1b]"), std::string::npos);
  EXPECT_EQ(shown.out.find('\x07'), std::string::npos);
  const std::size_t reset = shown.out.rfind("\x1b[0m");
  ASSERT_NE(reset, std::string::npos) << "colours are put back at the end";
  EXPECT_EQ(shown.out.find("\x1b[", reset + 1), std::string::npos);
}

// A post of an older install, its "~L" operands control bytes and an escape
// sequence in its text, is replaced and kept: the listing's first line is
// its text without macros, operands or control bytes, and /HISTORY 1 shows
// it as the logon display does.
TEST(SysopToolsEndToEnd, HistoryShowsAnOlderInstallsPostWithoutItsControlBytes) {
  BoardFolder board;
  WriteFreshBoard(board, PlainSetup());
  board.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, "Old Install"));
  board.WriteDoorFile("SFQUIPWL.TXT", "~c~L\x0b\x12Meet\x1b]0;x\x07 at eight~S\x03|\r\n");
  ASSERT_NO_FATAL_FAILURE(PostFromNode(board, 1, "Ann Early", "10", false));

  const ToolRun listed = RunTool(board, {"/HISTORY"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  const std::vector<std::string> lines = LinesOf(listed.out);
  ASSERT_EQ(lines.size(), 1u) << listed.out;
  const std::optional<ListedPost> kept = ParseListed(lines[0]);
  ASSERT_TRUE(kept.has_value()) << lines[0];
  EXPECT_EQ(kept->author, "Old Install");
  EXPECT_EQ(kept->first_line, "Meet]0;x at eight|");

  const ToolRun shown = RunTool(board, {"/HISTORY", "1"});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_NE(shown.out.find("\r\nMeet]0;x at eight   |\r\n"), std::string::npos) << shown.out;
  for (const std::string* out : {&listed.out, &shown.out}) {
    const auto foreign = std::find_if(out->begin(), out->end(), [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return (byte < 32 && c != '\r' && c != '\n') || byte == 127;
    });
    EXPECT_TRUE(foreign == out->end()) << "a control byte in " << ::testing::PrintToString(*out);
  }
}

/// A board whose post and text /SET must leave alone.
void WriteSetBoard(const BoardFolder& board, const SetupFields& setup) {
  WriteFreshBoard(board, setup);
  board.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 2, "Jane Caller"));
  board.WriteDoorFile("SFQUIPWL.TXT", CrLfText({"~7Meeting at eight"}));
}

// Each value by its field's name: only that field changes, as the set-up
// would have stored the same answer (clamped, cut, made sure of), and the
// post is left alone.
TEST(SysopToolsEndToEnd, SetChangesOnlyTheNamedFieldsAsTheSetupWouldStoreThem) {
  using Change = void (*)(SetupFields&);
  struct Case {
    std::vector<std::string> args;
    Change change;
    std::string out;
  };
  const Case cases[] = {
      {{"PostingOff=1"}, [](SetupFields& f) { f.posting_off = 1; }, "PostingOff=1\n"},
      {{"PostingOff=Y"}, [](SetupFields& f) { f.posting_off = 1; }, "PostingOff=1\n"},
      {{"CommPort=3"}, [](SetupFields& f) { f.comm_port = 3; }, "CommPort=3\n"},
      {{"CommIrq=4", "CommPort=3f8"},
       [](SetupFields& f) {
         f.comm_irq = 4;
         f.comm_port = 0x3F8;
       },
       "CommIrq=4\nCommPort=3F8\n"},
      {{"CommIrq=7"}, [](SetupFields& f) { f.comm_irq = 7; }, "CommIrq=7\n"},
      {{"SysopSecurity=0"}, [](SetupFields& f) { f.sysop_security = 0; }, "SysopSecurity=0\n"},
      {{"LinesPerPost=9"}, [](SetupFields& f) { f.lines_per_post = 9; }, "LinesPerPost=9\n"},
      {{"LinesPerPost=0"},
       [](SetupFields& f) { f.lines_per_post = 1; },
       "LinesPerPost=1 (clamped to 1..30 as the set-up clamps it)\n"},
      {{"LinesPerPost=-3"},
       [](SetupFields& f) { f.lines_per_post = 1; },
       "LinesPerPost=1 (clamped to 1..30 as the set-up clamps it)\n"},
      {{"LinesPerPost=31"},
       [](SetupFields& f) { f.lines_per_post = 30; },
       "LinesPerPost=30 (clamped to 1..30 as the set-up clamps it)\n"},
      {{"LinesPerPost=2.5"}, [](SetupFields& f) { f.lines_per_post = 2; }, "LinesPerPost=2\n"},
      {{"DefaultMessageOn=y"},
       [](SetupFields& f) { f.default_message_on = 1; },
       "DefaultMessageOn=1\n"},
      {{"DoorMinutes=45"}, [](SetupFields& f) { f.door_minutes = 45; }, "DoorMinutes=45\n"},
      {{"SecretAllowed=N"}, [](SetupFields& f) { f.secret_allowed = 0; }, "SecretAllowed=0\n"},
      {{"TelegramsAllowed=0"},
       [](SetupFields& f) { f.telegrams_allowed = 0; },
       "TelegramsAllowed=0\n"},
      {{"LocalSoundOn=1"}, [](SetupFields& f) { f.local_sound_on = 1; }, "LocalSoundOn=1\n"},
      {{"readlimit=0"}, [](SetupFields& f) { f.read_limit = 0; }, "ReadLimit=0\n"},
      {{"InactivityMinutes=32767"},
       [](SetupFields& f) { f.inactivity_minutes = 32767; },
       "InactivityMinutes=32767\n"},
      {{"LocalDisplayOn=Y"}, [](SetupFields& f) { f.local_display_on = 1; }, "LocalDisplayOn=1\n"},
      {{"Reserved=0"}, [](SetupFields&) {}, "Reserved=0\n"},
      {{"SysopName=Jo Sysop"},
       [](SetupFields& f) { f.sysop_name = "Jo Sysop"; },
       "SysopName=Jo Sysop\n"},
      {{"SysopName=" + std::string(35, 'n')},
       [](SetupFields& f) { f.sysop_name = std::string(30, 'n'); },
       "SysopName=" + std::string(30, 'n') + " (cut to 30 characters, as the set-up cuts it)\n"},
      {{"BbsName=\"Joe's BBS, Inc.\""},
       [](SetupFields& f) { f.bbs_name = "Joe's BBS, Inc."; },
       "BbsName=\"Joe's BBS, Inc.\"\n"},
      {{"DisplayPath=c:doors\\disp"},
       [](SetupFields& f) { f.display_path = "c:\\doors\\disp\\"; },
       "DisplayPath=c:\\doors\\disp\\\n"},
      {{"RootPath=D:"}, [](SetupFields& f) { f.root_path = "D:\\SF\\"; }, "RootPath=D:\\SF\\\n"},
      {{"WorkPath=:\\work\\"},
       [](SetupFields& f) { f.work_path = ":\\work\\"; },
       "WorkPath=:\\work\\\n"},
      {{"WorkPath=C:" + std::string(60, 'w')},
       [](SetupFields& f) { f.work_path = "C:\\" + std::string(57, 'w'); },
       "WorkPath=C:\\" + std::string(57, 'w') + " (cut to 60 characters, as the set-up cuts it)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    BoardFolder board;
    WriteSetBoard(board, PlainSetup());
    const PostFiles post_before = PostOf(board);
    std::vector<std::string> args = {"/SET"};
    args.insert(args.end(), c.args.begin(), c.args.end());

    const ToolRun set = RunTool(board, args);
    EXPECT_EQ(set.code, 0) << set.err;
    EXPECT_EQ(set.err, "");
    EXPECT_EQ(set.out, c.out);
    SetupFields expected = PlainSetup();
    c.change(expected);
    EXPECT_EQ(board.DoorFile("SFQUIPWL.CFG"), SetupRecordBytes(expected));
    EXPECT_EQ(PostOf(board), post_before);
  }
}

// A value the set-up would not take, or a name that is no field, is
// refused with its reason, and then nothing at all is written, not even
// the pairs that were good.
TEST(SysopToolsEndToEnd, SetRefusesBadNamesAndValuesAndThenWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const Case cases[] = {
      {{"Nope=1"}, "\"Nope\" is no set-up value"},
      {{"ReadLimit"}, "\"ReadLimit\" is not name=value"},
      {{"Signature=SFQPW"}, "\"Signature\" is no set-up value"},
      {{"ReadLimit=abc"}, "ReadLimit: \"abc\" is not a whole number"},
      {{"ReadLimit="}, "ReadLimit: \"\" is not a whole number"},
      {{"ReadLimit=40000"}, "ReadLimit: \"40000\" is not a whole number"},
      {{"DoorMinutes=-5"}, "DoorMinutes: \"-5\" must be from 0 to 32767"},
      {{"ReadLimit=-1"}, "ReadLimit: \"-1\" must be from 0 to 32767"},
      {{"SysopSecurity=-3"}, "SysopSecurity: \"-3\" must be from 0 to 32767"},
      {{"InactivityMinutes=-1"}, "InactivityMinutes: \"-1\" must be from 0 to 32767"},
      {{"CommIrq=16"}, "CommIrq: \"16\" must be from 0 to 15"},
      {{"CommIrq=-1"}, "CommIrq: \"-1\" must be from 0 to 15"},
      {{"CommPort=5"}, "with CommIrq 0, CommPort must be a port from 1 to 4"},
      {{"CommIrq=4", "CommPort=0"}, "CommPort must be the port's address in hexadecimal"},
      {{"CommIrq=4", "CommPort=123456789"}, "is too long for a port address"},
      {{"SecretAllowed=maybe"}, "SecretAllowed: \"maybe\" is not Y, N, 1 or 0"},
      {{"Reserved=1"}, "Reserved: \"1\" is always 0"},
      {{"BbsName=a,b"}, "BbsName: \"a,b\" is refused as the set-up refuses it"},
      {{"DisplayPath=doors"}, "must begin with a drive letter and a colon"},
      {{"ReadLimit=7", "Nope=1"}, "\"Nope\" is no set-up value"},
      {{"ReadLimit=7", "LinesPerPost=x"}, "LinesPerPost: \"x\" is not a whole number"},
      {{"ReadLimit=7", "readlimit=8"}, "ReadLimit is given twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    BoardFolder board;
    WriteSetBoard(board, PlainSetup());
    const std::string setup_before = board.DoorFile("SFQUIPWL.CFG");
    const PostFiles post_before = PostOf(board);
    std::vector<std::string> args = {"/SET"};
    args.insert(args.end(), c.args.begin(), c.args.end());

    const ToolRun set = RunTool(board, args);
    EXPECT_EQ(set.code, 2);
    EXPECT_EQ(set.out, "");
    EXPECT_NE(set.err.find(c.reason), std::string::npos) << set.err;
    EXPECT_NE(set.err.find("nothing was changed"), std::string::npos) << set.err;
    EXPECT_EQ(board.DoorFile("SFQUIPWL.CFG"), setup_before);
    EXPECT_EQ(PostOf(board), post_before);
  }
}

TEST(SysopToolsEndToEnd, SetAlonePrintsEveryValueAndNeedsABoardSetUp) {
  BoardFolder board;
  SetupFields setup = PlainSetup();
  setup.comm_irq = 3;
  setup.comm_port = 0x2E8;
  setup.bbs_name = "Joe's BBS, Inc.";
  WriteSetBoard(board, setup);
  const ToolRun listed = RunTool(board, {"/set"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "PostingOff=0\nCommPort=2E8\nCommIrq=3\nSysopSecurity=100\nLinesPerPost=10\n"
            "DefaultMessageOn=0\nDoorMinutes=0\nSecretAllowed=1\nTelegramsAllowed=1\n"
            "LocalSoundOn=0\nReadLimit=5\nInactivityMinutes=4\nLocalDisplayOn=0\nReserved=0\n"
            "SysopName=Sysop\nBbsName=\"Joe's BBS, Inc.\"\nDisplayPath=C:\\SF\\DISPLAY\\\n"
            "RootPath=C:\\SF\\\nWorkPath=C:\\SF\\WORK\\\n");
  // What it prints, given back, changes nothing.
  std::vector<std::string> round_trip = {"/SET"};
  for (const std::string& line : LinesOf(listed.out)) round_trip.push_back(line);
  const std::string setup_bytes = board.DoorFile("SFQUIPWL.CFG");
  const ToolRun again = RunTool(board, round_trip);
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(board.DoorFile("SFQUIPWL.CFG"), setup_bytes);

  BoardFolder empty;
  const ToolRun refused = RunTool(empty, {"/SET", "ReadLimit=3"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("SFQUIPWL.CFG is missing"), std::string::npos) << refused.err;
  EXPECT_EQ(DoorFolder(empty), std::vector<std::string>{}) << "no file is made";
}

/// Waits until the door running as process `pid` has the file at `path`
/// open for reading and writing: the door opens a record file so only to
/// lock it, and it reads the record only once it holds the lock.
bool WaitForRecordOpen(pid_t pid, const std::filesystem::path& path) {
  const std::filesystem::path target = std::filesystem::canonical(path);
  const std::filesystem::path door = std::filesystem::canonical(QUIPWALL_BINARY);
  const std::filesystem::path process = "/proc/" + std::to_string(pid);
  const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    // Until it runs the door, the child still holds this process's own
    // descriptors, the lock's among them.
    if (std::filesystem::read_symlink(process / "exe", error) != door) {
      std::this_thread::sleep_for(milliseconds(5));
      continue;
    }
    for (const auto& fd : std::filesystem::directory_iterator(process / "fd", error)) {
      if (std::filesystem::read_symlink(fd.path(), error) != target) continue;
      std::ifstream info(process / "fdinfo" / fd.path().filename());
      for (std::string line; std::getline(info, line);) {
        if (line.rfind("flags:", 0) == 0 &&
            (std::stoul(line.substr(6), nullptr, 8) & O_ACCMODE) == O_RDWR) {
          return true;
        }
      }
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  return false;
}

// The visit's posting switch and /SET both change SFQUIPWL.CFG; each
// re-reads it under its lock, so neither loses the other's change,
// whichever comes first.
TEST(SysopToolsEndToEnd, SetDuringAVisitKeepsTheVisitsPostingSwitchAndTheVisitKeepsTheSet) {
  BoardFolder board;
  WriteSetBoard(board, PlainSetup());
  WriteCallerFiles(board);
  SetupFields expected = PlainSetup();

  // The sysop's visit announces the switch, and writes it after the key.
  DoorProcess visit(board.VisitOptions("SF/NODE1/SFDOORS.DAT"));
  Answer(visit, kMenuPrompt, "3");
  ASSERT_TRUE(visit.WaitForLine("Posting turned off..." + std::string(kPause)))
      << visit.LineOutput();
  const ToolRun during = RunTool(board, {"/SET", "ReadLimit=9"});
  EXPECT_EQ(during.code, 0) << during.err;
  ASSERT_TRUE(visit.WriteLine(" "));
  ASSERT_TRUE(visit.WaitForLine(kMenuPrompt)) << visit.LineOutput();
  expected.read_limit = 9;
  expected.posting_off = 1;
  EXPECT_EQ(board.DoorFile("SFQUIPWL.CFG"), SetupRecordBytes(expected));

  // /SET waits for the lock another node holds while it switches posting
  // on, and reads the record after it.
  std::optional<HeldRecordLock> node(std::in_place, board.DoorDir() / "SFQUIPWL.CFG");
  ASSERT_TRUE(node->held());
  DoorOptions options;
  options.working_dir = board.DoorDir();
  options.args = {"/SET", "InactivityMinutes=12"};
  DoorProcess set(options);
  ASSERT_TRUE(WaitForRecordOpen(set.pid(), board.DoorDir() / "SFQUIPWL.CFG"))
      << "/SET never came to the lock";
  expected.posting_off = 0;
  board.WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes(expected));
  node.reset();
  const ExitStatus status = set.WaitForExit();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0) << set.ErrorOutput();
  expected.inactivity_minutes = 12;
  EXPECT_EQ(board.DoorFile("SFQUIPWL.CFG"), SetupRecordBytes(expected));

  ASSERT_TRUE(visit.WriteLine("Q"));
  EXPECT_TRUE(visit.WaitForExit().exited);
}

// /SET PostingOff made while a caller is composing reaches that caller's
// save: posting turned on lets the post through, turned off refuses it.
TEST(SysopToolsEndToEnd, SetPostingOffReachesAVisitAlreadyUnderWay) {
  for (const bool turned_on : {true, false}) {
    SCOPED_TRACE(turned_on ? "turned on" : "turned off");
    BoardFolder board;
    SetupFields setup = PlainSetup();
    setup.posting_off = turned_on ? 1 : 0;
    setup.secret_allowed = 0;
    WriteSetBoard(board, setup);
    WriteCallerFiles(board);
    const std::string text_before = board.DoorFile("SFQUIPWL.TXT");
    DoorProcess jane(board.VisitOptions("SF/SFDOORS.DAT"));
    ASSERT_NO_FATAL_FAILURE(Answer(jane, kMenuPrompt, "E"));
    ASSERT_NO_FATAL_FAILURE(Answer(jane, kBegin, "Switched\r"));
    ASSERT_NO_FATAL_FAILURE(Answer(jane, " 2  ", "\r"));
    ASSERT_TRUE(jane.WaitForLine(kSaveNow)) << jane.LineOutput();

    const ToolRun set =
        RunTool(board, {"/SET", std::string("PostingOff=") + (turned_on ? "0" : "1")});
    ASSERT_EQ(set.code, 0) << set.err;
    ASSERT_TRUE(jane.WriteLine("Y"));
    if (turned_on) {
      ASSERT_TRUE(jane.WaitForLine(kMenuPrompt)) << jane.LineOutput();
      EXPECT_EQ(board.DoorFile("SFQUIPWL.TXT"), "~7Switched\r\n");
    } else {
      ASSERT_TRUE(jane.WaitForLine(kPostingOff)) << jane.LineOutput();
      ASSERT_TRUE(jane.WriteLine(" "));
      ASSERT_TRUE(jane.WaitForLine(kMenuPrompt)) << jane.LineOutput();
      EXPECT_EQ(board.DoorFile("SFQUIPWL.TXT"), text_before);
    }
    ASSERT_TRUE(jane.WriteLine("Q"));
    EXPECT_TRUE(jane.WaitForExit().exited);
  }
}

// Every change a tool makes is in the sysop's log with the old value and
// the new; a refused one and a look are not.
TEST(SysopToolsEndToEnd, SetAndRestoreLogWhatTheyChangedOldAndNew) {
  BoardFolder board;
  WriteFreshBoard(board, PlainSetup());
  ASSERT_NO_FATAL_FAILURE(PostFromNode(board, 1, "Ann Early", "10", false));
  ASSERT_NO_FATAL_FAILURE(PostFromNode(board, 2, "Bob Later", "10", false));
  const std::filesystem::path log_path = board.DoorDir() / "SFQUIPWL.LOG";
  const std::size_t lines_before = ReadLog(log_path).size();

  EXPECT_EQ(RunTool(board, {"/SET", "ReadLimit=7", "PostingOff=Y", "SysopName=New Sysop"}).code, 0);
  EXPECT_EQ(RunTool(board, {"/SET", "ReadLimit=-1"}).code, 2);
  EXPECT_EQ(RunTool(board, {"/HISTORY"}).code, 0);
  EXPECT_EQ(RunTool(board, {"/SHOW"}).code, 0);
  EXPECT_EQ(RunTool(board, {"/RESTORE", "1"}).code, 0);

  const std::vector<LogLine> log = ReadLog(log_path);
  ASSERT_EQ(log.size(), lines_before + 2);
  EXPECT_TRUE(log[lines_before].well_formed) << log[lines_before].text;
  EXPECT_EQ(log[lines_before].event,
            "set-up changed by /SET: PostingOff 0 -> 1, ReadLimit 5 -> 7, "
            "SysopName \"Sysop\" -> \"New Sysop\"");
  EXPECT_EQ(log[lines_before + 1].event,
            "post restored by /RESTORE: kept post 1 by \"Ann Early\" (open) in place of the "
            "post by \"Bob Later\" (open, TimesRead 0), now kept post 2");
}

// A history file the door cannot use, cut short, changed, or written by a
// newer version, never stops a visit's post or a logon display: the door
// goes on without history and leaves the file as it is, and the sysop's
// tools say what is wrong with it and restore nothing from it.
TEST(SysopToolsEndToEnd, AnUnusableHistoryNeverStopsTheDoorAndTheToolsSayWhatIsWrong) {
  KeptPostFields kept;
  kept.author_name = FixedText("Ann Early", 30);
  kept.text = CrLfText({"~7" + PostLine("Ann Early")});
  const std::string entry = quipwall::testing::HistoryEntryBytes(kept);
  const std::string whole = quipwall::testing::HistoryFileBytes({entry, entry});
  std::string changed = whole;
  changed[whole.size() - 10] = static_cast<char>(changed[whole.size() - 10] ^ 0x20);
  struct Case {
    const char* name;
    std::string history;
    std::string problem;
    std::size_t listed;
  };
  const Case cases[] = {
      {"cut short", whole.substr(0, whole.size() - 7), "entry 2 is cut short", 1},
      {"cut between entries", whole.substr(0, whole.size() - entry.size()),
       "it is cut short after entry 1 of 2", 1},
      {"a byte changed", changed, "entry 2 fails its check", 1},
      {"a newer version's field",
       quipwall::testing::HistoryFileBytes({quipwall::testing::HistoryEntryBytes(
           kept, quipwall::testing::HistoryFieldBytes(42, "x"))}),
       "entry 1 holds a field (tag 42) that this version does not know", 1},
      {"a newer format", quipwall::testing::HistoryFileBytes({entry}, 3),
       "it is in format 3, written by a newer version", 0},
      {"no history file at all", "not one", "it does not begin as a history file does", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardFolder board;
    WriteFreshBoard(board, PlainSetup());
    board.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, "Old Author"));
    board.WriteDoorFile("SFQUIPWL.TXT", CrLfText({"~7" + PostLine("Old Author")}));
    board.WriteDoorFile("SFQUIPWL.HIS", c.history);

    ASSERT_NO_FATAL_FAILURE(PostFromNode(board, 1, "New Caller", "10", false));
    EXPECT_EQ(DecodePostRecord(board.DoorFile("SFQUIPWL.DAT")),
              (PostFields{1, 0, FixedText("New Caller", 30)}));
    EXPECT_EQ(board.DoorFile("SFQUIPWL.HIS"), c.history) << "left as it is";
    const std::optional<LogonShowing> shown = ParseLogonShowing(LogonOutput(board));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->author, FixedText("New Caller", 30));

    const ToolRun listed = RunTool(board, {"/HISTORY"});
    EXPECT_EQ(listed.code, 1);
    EXPECT_NE(listed.err.find("SFQUIPWL.HIS: " + c.problem), std::string::npos) << listed.err;
    EXPECT_EQ(LinesOf(listed.out).size(), c.listed) << "the entries it can read are listed";

    const PostFiles before = PostOf(board);
    const ToolRun restore = RunTool(board, {"/RESTORE", "1"});
    EXPECT_EQ(restore.code, 1);
    EXPECT_NE(restore.err.find(c.problem), std::string::npos) << restore.err;
    EXPECT_NE(restore.err.find("nothing was changed"), std::string::npos) << restore.err;
    EXPECT_EQ(PostOf(board), before);
    EXPECT_EQ(board.DoorFile("SFQUIPWL.HIS"), c.history);
  }
}

TEST(SysopToolsEndToEnd, ToolsRefuseWhatTheyCannotDoWithAReasonAndAStatus) {
  BoardFolder board;
  WriteFreshBoard(board, PlainSetup());
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string reason;
  };
  const Case cases[] = {
      {{"/SHOW", "now"}, 2, "sfquipw2 /SHOW: unexpected \"now\""},
      {{"/HISTORY", "x"}, 2, "\"x\" is not the number of a kept post"},
      {{"/HISTORY", "1"}, 2, "there is no kept post 1: 0 are kept"},
      {{"/RESTORE"}, 2, "which kept post?"},
      {{"/RESTORE", "0"}, 2, "\"0\" is not the number of a kept post"},
      {{"/RESTORE", "1", "2"}, 2, "unexpected \"2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ToolRun run = RunTool(board, c.args);
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
  const ToolRun none = RunTool(board, {"/HISTORY"});
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.out, "No replaced post is kept.\n");

  BoardFolder empty;
  for (const char* tool : {"/SHOW", "/HISTORY", "/RESTORE"}) {
    SCOPED_TRACE(tool);
    const ToolRun run = RunTool(empty, {tool, "1"});
    EXPECT_EQ(run.code, std::string(tool) == "/SHOW" ? 2 : 1);
  }
  const ToolRun show = RunTool(empty, {"/SHOW"});
  EXPECT_EQ(show.code, 1);
  EXPECT_NE(show.err.find("SFQUIPWL.DAT is missing"), std::string::npos) << show.err;
  EXPECT_EQ(DoorFolder(empty), std::vector<std::string>{}) << "no file is made";
}

}  // namespace
}  // namespace quipwall::e2e
