/*
 * Each test fills a board folder of its own, runs the door or one of its tools as a separate
 * process and judges the files it leaves there. RunTool runs one command to its end, while
 * PostWithExports and ShowWithExports play a caller's whole session through prompts and keys.
 * After a tool ends its exports are read at once, but after a caller's session they are polled for
 * with WaitUntil. The last test puts these pieces together: threads act as nodes while another
 * thread keeps reading the exports.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"

// The wall written out for a web server: /EXPORT by hand, and the exports
// QUIPWALL_EXPORT names rewritten by the door after every change, while
// callers post and log on at once on several nodes.
namespace quipwall::e2e {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

const std::vector<std::string> kFormats = {"json", "html", "txt", "ans"};

/// What one run of a tool did.
struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

ToolRun RunTool(const BoardFolder& board, std::vector<std::string> args,
                std::vector<std::pair<std::string, std::string>> env = {}) {
  DoorOptions options;
  options.working_dir = board.DoorDir();
  options.args = std::move(args);
  options.env = {{"QUIPWALL_DRIVE_C", board.Path("").string()}};
  options.env.insert(options.env.end(), env.begin(), env.end());
  DoorProcess tool(options);
  // Nobody will type here, so the input is closed before the wait; a tool that reads it is not
  // left waiting for keys.
  tool.CloseConsoleInput();
  const ExitStatus status = tool.WaitForExit();
  // ASSERT_TRUE returns without a value, which a function with a result cannot do. A tool that
  // hangs is therefore reported here and the test goes on with whatever code and output there are.
  EXPECT_TRUE(status.exited) << "the tool did not end";
  return ToolRun{status.code, tool.ConsoleOutput(), tool.ErrorOutput()};
}

/// Runs python3 on `program` with `args`; what it printed.
std::string Python(const BoardFolder& board, std::string_view program,
                   std::vector<std::string> args) {
  DoorOptions options;
  options.working_dir = board.DoorDir();
  options.binary = "/usr/bin/python3";
  // With -c Python takes the program text itself, and what follows it becomes sys.argv[1] and
  // onwards.
  options.args = {"-c", std::string(program)};
  options.args.insert(options.args.end(), args.begin(), args.end());
  DoorProcess python(options);
  python.CloseConsoleInput();
  EXPECT_TRUE(python.WaitForExit().exited);
  // A traceback goes to standard error, so a script that raised shows itself here, message
  // included.
  EXPECT_EQ(python.ErrorOutput(), "");
  return python.ConsoleOutput();
}

/// The names of the files in `folder`.
std::set<std::string> FileNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

SetupFields ExportSetup() {
  SetupFields setup;
  setup.local_display_on = 0;
  // The exports give one more than this limit as the times allowed: 5 here is read back as 6, and
  // ReadLimit=9 as 10.
  setup.read_limit = 5;
  return setup;
}

TEST(WallExportEndToEnd, ByHandTheNamesKeepTheirCaseAndTheJsonReadsBackAsThePost) {
  BoardFolder board;
  board.WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes(ExportSetup()));
  // Byte 0x82 is é in code page 437. The quotes, angle brackets and ampersand each mean something
  // in JSON or HTML, so they come back right only if they were escaped.
  board.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 2, "Jane \"Q\" <Caller> & caf\x82"));
  board.WriteDoorFile("SFQUIPWL.TXT", CrLfText({"~Ehello \"world\" <script>x</script> & caf\x82",
                                                "`1F\x01\x1b[2J\xb0\xdb\xff end"}));

  const ToolRun run =
      RunTool(board, {"/export", "Wall.json", "Page.Html", "finger.TXT", "Bull.ans"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The listing is checked instead of opening each name, because a lookup that ignores case would
  // find the file under either spelling.
  const std::set<std::string> names = FileNames(board.DoorDir());
  for (const char* name : {"Wall.json", "Page.Html", "finger.TXT", "Bull.ans"}) {
    EXPECT_EQ(names.count(name), 1u) << name;
  }
  EXPECT_EQ(names.count("WALL.JSON"), 0u);

  // Python's own parser, and the facts and text it finds, against what
  // was written into the board.
  constexpr std::string_view kReadBack = R"(
import json, sys
wall = json.load(open(sys.argv[1], encoding="utf-8"))
live = wall["live"]
rows = [row["text"] for row in live["screen"]]
runs = [run for row in live["screen"] for run in row["runs"]]
expected = json.loads(sys.argv[2])
got = {"author": live["author"], "secret": live["secret"], "times_shown": live["times_shown"],
       "times_allowed": live["times_allowed"], "expired": live["expired"],
       "source": live["source"], "kept": wall["kept"],
       "hello_row": [r for r in rows if "hello" in r],
       "hello_runs": [[r["text"], r["fg"], r["bg"], r["blink"]] for r in runs if "hello" in r["text"]],
       "end_runs": [[r["text"], r["fg"], r["bg"], r["blink"]] for r in runs if "end" in r["text"]]}
print("equal" if got == expected else json.dumps(got, ensure_ascii=False))
)";
  // The source lines keep their colour codes, while the screen turns them into colours: ~E gives
  // 14 on 0 and `1F gives 15 on 1. The run holding "end" starts at [2J, without the ☺← that the
  // source shows. The backslashes are JSON escapes, left for json.loads to resolve.
  constexpr std::string_view kExpected = R"({
    "author": "Jane \"Q\" <Caller> & café", "secret": false, "times_shown": 2,
    "times_allowed": 6, "expired": false,
    "source": ["~Ehello \"world\" <script>x</script> & café", "`1F☺←[2J░█\u00a0 end"],
    "kept": [],
    "hello_row": ["hello \"world\" <script>x</script> & café"],
    "hello_runs": [["hello \"world\" <script>x</script> & café", 14, 0, false]],
    "end_runs": [["[2J░█\u00a0 end", 15, 1, false]]})";
  // The script prints "equal" or else all the values it found, so a mismatch shows them in the
  // failure message.
  EXPECT_EQ(
      Python(board, kReadBack, {(board.DoorDir() / "Wall.json").string(), std::string(kExpected)}),
      "equal\n");
}

TEST(WallExportEndToEnd, ASetChangeRewritesTheExportsBeforeTheToolEnds) {
  BoardFolder board;
  board.WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes(ExportSetup()));
  board.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 1, "Jane Caller"));
  board.WriteDoorFile("SFQUIPWL.TXT", CrLfText({"hello"}));
  const std::vector<std::pair<std::string, std::string>> env = {
      {"QUIPWALL_EXPORT", "wall.txt:wall.json"}};

  const ToolRun set = RunTool(board, {"/SET", "ReadLimit=9"}, env);
  ASSERT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(set.err, "");
  // No polling here: the new limit must be in both files once the tool has exited.
  EXPECT_NE(board.DoorFile("wall.txt").find("Shown: 1 of 10 times"), std::string::npos)
      << board.DoorFile("wall.txt");
  EXPECT_NE(board.DoorFile("wall.json").find("\"times_allowed\": 10"), std::string::npos);
}

/// Waits until `ready` holds, for at most `limit`.
template <typename Ready>
bool WaitUntil(Ready ready, milliseconds limit) {
  // The condition is tried before the clock is looked at, so it runs at least once, and once more
  // after a sleep that passes the deadline. The whole wait can exceed the limit by one sleep and
  // the time the condition itself takes.
  const SteadyClock::time_point deadline = SteadyClock::now() + limit;
  while (!ready()) {
    if (SteadyClock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return true;
}

TEST(WallExportEndToEnd, AnExportThatFailsNeitherStopsNorTellsTheCaller) {
  BoardFolder board;
  WriteFoundedBoard(board, ExportSetup(), "Jane Caller");
  DoorOptions options = board.LogonOptions();
  // The path that cannot be written stands first, so finding wall.txt up to date also proves that
  // the failure did not end the list.
  options.env.emplace_back("QUIPWALL_EXPORT", "/no/such/folder/wall.json:wall.txt");
  DoorProcess logon(options);
  ASSERT_TRUE(logon.WaitForLine(kPause)) << logon.LineOutput();
  ASSERT_TRUE(logon.WriteLine(" "));
  const ExitStatus status = logon.WaitForExit();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(logon.ErrorOutput(), "");
  EXPECT_EQ(logon.LineOutput().find("export"), std::string::npos);

  // The count of the showing reaches the file that can be written; the
  // other is the log's to tell.
  EXPECT_TRUE(WaitUntil(
      [&] { return board.DoorFile("wall.txt").find("Shown: 1 of 6 times") != std::string::npos; },
      kDefaultTimeout))
      << board.DoorFile("wall.txt");
  EXPECT_TRUE(WaitUntil(
      [&] {
        return board.DoorFile("SFQUIPWL.LOG")
                   .find("export: /no/such/folder/wall.json not written: run-time error 76") !=
               std::string::npos;
      },
      kDefaultTimeout))
      << board.DoorFile("SFQUIPWL.LOG");
}

// In each round the four odd nodes post and the four even ones show, which makes 24 posts and 24
// showings in six rounds.
constexpr int kNodes = 8;
constexpr int kRounds = 6;

/// A visit on `node` that posts the line naming `caller`, with the
/// exports followed.
void PostWithExports(const BoardFolder& board, int node, const std::string& caller,
                     const std::string& exports) {
  DoorOptions options = board.VisitOptions(WriteNodeDropFile(board, node, caller, "10"));
  options.env.emplace_back("QUIPWALL_EXPORT", exports);
  DoorProcess visit(options);
  // Each pair is the keys to send and the text that must appear before the next pair goes out; the
  // first sends nothing and waits for the menu. An empty line ends the post and brings the save
  // question. The last answer is Y on even nodes and N on odd ones, and the calls below all pass
  // odd nodes.
  const std::vector<std::pair<std::string, std::string>> script = {
      {"", std::string(kMenuPrompt)},    {"E", std::string(kBegin)},
      {PostLine(caller) + "\r", " 2  "}, {"\r", std::string(kSaveNow)},
      {"Y", std::string(kSecretly)},     {node % 2 == 0 ? "Y" : "N", std::string(kMenuPrompt)}};
  for (const auto& [keys, wait] : script) {
    if (!keys.empty()) {
      ASSERT_TRUE(visit.WriteLine(keys));
    }
    ASSERT_TRUE(visit.WaitForLine(wait)) << wait << "\n" << visit.LineOutput();
  }
  ASSERT_TRUE(visit.WriteLine("Q"));
  EXPECT_TRUE(visit.WaitForExit().exited);
}

/// A logon display that counts its showing, with the exports followed.
void ShowWithExports(const BoardFolder& board, const std::string& exports) {
  DoorOptions options = board.LogonOptions();
  options.env.emplace_back("QUIPWALL_EXPORT", exports);
  DoorProcess logon(options);
  ASSERT_TRUE(logon.WaitForLine(kPause)) << logon.LineOutput();
  ASSERT_TRUE(logon.WriteLine(" "));
  EXPECT_TRUE(logon.WaitForExit().exited);
}

TEST(WallExportEndToEnd, EraseRenewAndRestoreEachRewriteTheExports) {
  BoardFolder board;
  WriteFoundedBoard(board, ExportSetup(), "Founder Of Board");
  const std::string exports = "live.txt:live.json";
  // The file is read afresh at each try, since the door rewrites it while the test waits.
  const auto live_text_has = [&](std::string_view text) {
    return WaitUntil([&] { return board.DoorFile("live.txt").find(text) != std::string::npos; },
                     kDefaultTimeout);
  };
  PostWithExports(board, 3, "Mary Jones", exports);
  EXPECT_TRUE(live_text_has("Author: Mary Jones\n")) << board.DoorFile("live.txt");
  // Mary's post has pushed the founder's out of the live place. It is now kept post 1, the number
  // given to /RESTORE below.
  EXPECT_TRUE(live_text_has("Kept post 1 of 1")) << board.DoorFile("live.txt");

  DoorOptions options = board.VisitOptions(WriteNodeDropFile(board, 1, "THE SYSOP", "100"));
  options.env.emplace_back("QUIPWALL_EXPORT", exports);
  DoorProcess sysop(options);
  ASSERT_TRUE(sysop.WaitForLine(kMenuPrompt)) << sysop.LineOutput();
  ASSERT_TRUE(sysop.WriteLine("1"));
  Answer(sysop, kPause, " ");
  ASSERT_TRUE(sysop.WaitForLine(kMenuPrompt)) << sysop.LineOutput();
  // The erased state has to be seen before key 2 is sent, or the renewal could rewrite the file
  // before the test has read it.
  EXPECT_TRUE(live_text_has("No post (erased")) << board.DoorFile("live.txt");
  ASSERT_TRUE(sysop.WriteLine("2"));
  Answer(sysop, kPause, " ");
  ASSERT_TRUE(sysop.WaitForLine(kMenuPrompt)) << sysop.LineOutput();
  // The line feed in the text pins the end of the line, so anything written after "times" would
  // fail.
  EXPECT_TRUE(live_text_has("Shown: 0 of 6 times\n")) << board.DoorFile("live.txt");
  ASSERT_TRUE(sysop.WriteLine("Q"));
  EXPECT_TRUE(sysop.WaitForExit().exited);

  // A tool's change is in the exports by the time the tool ends.
  const ToolRun restore = RunTool(board, {"/RESTORE", "1"}, {{"QUIPWALL_EXPORT", exports}});
  ASSERT_EQ(restore.code, 0) << restore.err;
  EXPECT_EQ(restore.err, "");
  const std::string text = board.DoorFile("live.txt");
  EXPECT_NE(text.find("Author: Founder Of Board\nPosted: "), std::string::npos) << text;
  EXPECT_NE(text.find("Written by Founder Of Board"), std::string::npos) << text;
}

/// Whether an export read at any moment is a whole one: its end is there.
bool Whole(const std::string& format, const std::string& bytes) {
  if (bytes.empty()) return true;  // not yet written
  if (format == "json") return bytes.ends_with("]\n}\n");
  if (format == "html") return bytes.ends_with("</body>\n</html>\n");
  // The txt and ans forms have no closing mark of their own, so their fixed first words and a
  // final line feed are checked instead.
  return bytes.starts_with("The live post") && bytes.ends_with("\n");
}

TEST(WallExportEndToEnd, EightNodesPostingAndShowingNeverLeaveATornOrStaleExport) {
  BoardFolder board;
  SetupFields setup = ExportSetup();
  // The run makes 24 showings at most, far below this limit, so no post reaches it midway.
  setup.read_limit = 1000;
  WriteFoundedBoard(board, setup, "Founder Of Board");
  std::string exports;
  for (const std::string& format : kFormats) {
    exports += (exports.empty() ? "" : ":") + ("live." + format);
  }

  // A reader as a web server is one, all through the run.
  std::atomic<bool> running{true};
  std::atomic<int> reads{0};
  // Only the reader thread touches this until it is joined, so it needs no lock; the test looks at
  // it after the join.
  std::vector<std::string> torn;
  std::thread reader([&] {
    while (running) {
      for (const std::string& format : kFormats) {
        const std::string bytes = board.DoorFile("live." + format);
        if (!Whole(format, bytes)) torn.push_back(format);
        ++reads;
      }
    }
  });

  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> nodes;
    for (int node = 1; node <= kNodes; ++node) {
      // The node and round are copied because the loops change them while the threads run. The
      // board and the list of exports outlive the threads, which are joined within the round.
      nodes.emplace_back([&, node, round] {
        if (node % 2 == 1) {
          PostWithExports(board, node,
                          "Node" + std::to_string(node) + " Round" + std::to_string(round),
                          exports);
        } else {
          ShowWithExports(board, exports);
        }
      });
    }
    // Rounds do not overlap, which is why the live post at the end must come from the last one.
    for (std::thread& node : nodes) node.join();
  }

  // Once the last change is made, each export comes to hold what /EXPORT
  // by hand writes, and stays so.
  const auto matches_by_hand = [&] {
    std::vector<std::string> by_hand;
    by_hand.reserve(std::size(kFormats));
    for (const std::string& format : kFormats) by_hand.push_back("hand." + format);
    std::vector<std::string> args = {"/EXPORT"};
    args.insert(args.end(), by_hand.begin(), by_hand.end());
    // No QUIPWALL_EXPORT is passed, so this run is asked for the hand files alone. A run that
    // fails counts as no match yet, and WaitUntil tries again.
    if (RunTool(board, args).code != 0) return false;
    return std::all_of(std::begin(kFormats), std::end(kFormats), [&](const std::string& format) {
      return board.DoorFile("live." + format) == board.DoorFile("hand." + format);
    });
  };
  EXPECT_TRUE(WaitUntil(matches_by_hand, kDefaultTimeout * 2));
  // A node's late write of an older state would replace a file that already matched; the pause
  // gives it time to show.
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_TRUE(matches_by_hand());
  // The checks above are EXPECTs, so the test always gets here. Returning with the reader still
  // joinable would end the whole program.
  running = false;
  reader.join();
  // Without a single read, an empty list of torn files would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn, std::vector<std::string>{});

  // The wall is the last round's: a post of it is live, the others kept.
  const std::string text = board.DoorFile("live.txt");
  EXPECT_NE(text.find("Written by Node"), std::string::npos);
  // Rounds count from 0, so with six of them the name must contain Round5.
  EXPECT_NE(text.find("Round" + std::to_string(kRounds - 1)), std::string::npos);
  EXPECT_EQ(board.DoorFile("SFQUIPWL.LOG").find("export:"), std::string::npos)
      << board.DoorFile("SFQUIPWL.LOG");
}

}  // namespace
}  // namespace quipwall::e2e
