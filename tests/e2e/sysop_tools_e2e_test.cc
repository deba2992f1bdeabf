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

/// A caller on node `node` posts the line naming them, secretly or not.
void PostAs(const BoardFolder& board, int node, const std::string& caller, bool secret) {
  const std::string drop = WriteNodeDropFile(board, node, caller, "10");
  DoorProcess visit(board.VisitOptions(drop));
  const std::vector<std::pair<std::string, std::string>> script = {
      {"", std::string(kMenuPrompt)},    {"E", std::string(kBegin)},
      {PostLine(caller) + "\r", " 2  "}, {"\r", std::string(kSaveNow)},
      {"Y", std::string(kSecretly)},     {secret ? "Y" : "N", std::string(kMenuPrompt)},
  };
  for (const auto& [keys, wait] : script) {
    if (!keys.empty()) {
      ASSERT_TRUE(visit.WriteLine(keys));
    }
    ASSERT_TRUE(visit.WaitForLine(wait)) << wait << "\n" << visit.LineOutput();
  }
  ASSERT_TRUE(visit.WriteLine("Q"));
  ASSERT_TRUE(visit.WaitForExit().exited);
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
        PostAs(board, static_cast<int>(i) + 1, callers[i].first, callers[i].second));
    made.push_back(PostOf(board));
  }

  const ToolRun listed = RunTool(board, {"/HISTORY"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
  const std::vector<std::string> lines = LinesOf(listed.out);
  ASSERT_EQ(lines.size(), 2u) << listed.out;
  const std::vector<ListedPost> expected = {
      {"1", "", "Bob Secret", "secret", "shown 0", PostLine("Bob Secret")},
      {"2", "", "Ann Early", "open", "shown 0", PostLine("Ann Early")}};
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

  // 1 is the newest kept post: Bob's, which Cy's replaced.
  const ToolRun first = RunTool(board, {"/RESTORE", "1"});
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_EQ(PostOf(board), made[1]) << "record and text as Bob's visit wrote them";
  std::optional<LogonShowing> shown = ParseLogonShowing(LogonOutput(board));
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->author, kSecretAuthor) << "still secret";
  EXPECT_EQ(shown->text, PostLine("Bob Secret") + "\r\n");
  std::optional<std::vector<KeptPostFields>> kept =
      DecodeHistoryFile(board.DoorFile("SFQUIPWL.HIS"));
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ((*kept)[0].author_name, FixedText("Cy Last", 30)) << "the displaced post, newest";
  EXPECT_EQ((*kept)[0].text, made[2].text);
  EXPECT_EQ((*kept)[0].times_read, 0);
  EXPECT_EQ((*kept)[1].author_name, FixedText("Ann Early", 30));

  // Ann's, the very first post, is now kept post 2.
  const ToolRun second = RunTool(board, {"/RESTORE", "2"});
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(PostOf(board), made[0]) << "record and text as Ann's visit wrote them";
  shown = ParseLogonShowing(LogonOutput(board));
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->author, FixedText("Ann Early", 30));
  EXPECT_EQ(shown->text, PostLine("Ann Early") + "\r\n");
  kept = DecodeHistoryFile(board.DoorFile("SFQUIPWL.HIS"));
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ((*kept)[0].author_name, FixedText("Bob Secret", 30));
  EXPECT_EQ((*kept)[0].author_shown, 0);
  EXPECT_EQ((*kept)[0].times_read, 1) << "shown once by the logon display before it went";
  EXPECT_EQ((*kept)[0].text, made[1].text);
  EXPECT_EQ((*kept)[1].author_name, FixedText("Cy Last", 30));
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
    SetupFields setup = PlainSetup();
    setup.default_message_on = c.default_message_on;
    WriteFreshBoard(board, setup);
    board.WriteDoorFile("SFQUIPWL.DAT", c.record);
    board.WriteDoorFile("SFQUIPWL.TXT", CrLfText(c.text));
    board.WriteDoorFile("SFQUIPWL.DFT", CrLfText({"~bThe sysop's own ~fword"}));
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

// On a terminal the post's colour macros become colours, and bytes of a
// hand-made post that would act on the sysop's terminal (an escape
// sequence here) are shown as their glyphs.
TEST(SysopToolsEndToEnd, ShowOnATerminalColoursThePostAndNeverPassesItsControlBytes) {
  BoardFolder board;
  WriteFreshBoard(board, PlainSetup());
  board.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, "Jane Caller"));
  board.WriteDoorFile("SFQUIPWL.TXT", CrLfText({"~cRed alert \x1b]0;owned\x07 \xb0"}));

  const ToolRun piped = RunTool(board, {"/SHOW"});
  EXPECT_NE(piped.out.find("Red alert \x1b]0;owned\x07 \xb0\r\n"), std::string::npos)
      << "a pipe gets the bytes a plain caller gets";
  EXPECT_EQ(piped.out.find("\x1b["), std::string::npos) << "and no colours";

  const ToolRun shown = RunTool(board, {"/SHOW"}, {}, ConsoleKind::kTerminal);
  EXPECT_EQ(shown.code, 0) << shown.err;
  // Colour c is bright red on black; the escape byte and the bell show as
  // the PC's glyphs for them, byte B0 as its shade.
  EXPECT_NE(
      shown.out.find("\x1b[0;1;31;40mRed alert \xe2\x86\x90]0;owned\xe2\x80\xa2 \xe2\x96\x91"),
      std::string::npos)
      << shown.out;
  EXPECT_EQ(shown.out.find("\x1b]"), std::string::npos);
  EXPECT_EQ(shown.out.find('\x07'), std::string::npos);
  const std::size_t reset = shown.out.rfind("\x1b[0m");
  ASSERT_NE(reset, std::string::npos) << "colours are put back at the end";
  EXPECT_EQ(shown.out.find("\x1b[", reset + 1), std::string::npos);
}

}  // namespace
}  // namespace quipwall::e2e
