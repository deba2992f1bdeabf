// The real door against callers and files that attack it from outside:
// names that hold colour macros or forged log fields, lines of macros,
// telegram files locked or linked out of their folder, telnet floods, a
// clock past year 9999 and a history crafted to exhaust memory.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"
#include "e2e/record_lock.h"

namespace quipwall::e2e {
namespace {

namespace fs = std::filesystem;

constexpr milliseconds kEndLimit{20000};
// A name as a hostile drop file leaves it in the post record: a writing
// direction, a colour pair of black on black, then the rest.
constexpr std::string_view kMacroName = "Eve~#2x`00hidden";

void PrepareBoard(const BoardFolder& board, std::string_view author = "Old Author") {
  board.WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes({}));
  board.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, author));
  board.WriteDoorFile("SFQUIPWL.TXT", CrLfText({"Old line 1"}));
  WriteCallerFiles(board);
}

void ExpectEndedWith(DoorProcess& door, int code) {
  const ExitStatus status = door.WaitForExit(kEndLimit);
  EXPECT_TRUE(status.exited) << "still running after " << kEndLimit.count() << " ms";
  EXPECT_EQ(status.signal, 0);
  EXPECT_EQ(status.code, code) << door.ErrorOutput();
}

/// True when `text` holds a byte in 128..159.
bool HoldsEightBitControl(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 && byte < 0xa0;
  });
}

// ---------------------------------------------------------------------------
// A name is text

TEST(HostileCallersEndToEnd, AnAuthorsNameIsShownAsItsCharactersEverywhere) {
  BoardFolder board;
  PrepareBoard(board, kMacroName);
  const std::string name(kMacroName);
  {
    DoorProcess logon(board.LogonOptions());
    ASSERT_TRUE(logon.WaitForLine("Message left by: " + name)) << logon.LineOutput();
    ASSERT_NO_FATAL_FAILURE(Answer(logon, kPause, " "));
    ExpectEndedWith(logon, 0);
  }
  {
    // The sysop on an ANSI line: the menu's author, the sysop's row and the
    // review all show the name's characters one after the other.
    DoorProcess visit(board.VisitOptions("SF/NODE1/SFDOORS.DAT"));
    ASSERT_TRUE(visit.WaitForLine("Previous message by: " + name)) << visit.LineOutput();
    ASSERT_TRUE(visit.WaitForLine("Author of previous message: " + name)) << visit.LineOutput();
    ASSERT_NO_FATAL_FAILURE(Answer(visit, kMenuPrompt, "P"));
    ASSERT_TRUE(visit.WaitForLine("Message by " + name)) << visit.LineOutput();
    visit.HangUpLine();
    visit.WaitForExit(kEndLimit);
  }
  DoorOptions show;
  show.working_dir = board.DoorDir();
  show.args = {"/SHOW"};
  show.env = {{"QUIPWALL_DRIVE_C", board.Path("").string()}};
  DoorProcess tool(show);
  ExpectEndedWith(tool, 0);
  EXPECT_NE(tool.ConsoleOutput().find("Message left by: " + name), std::string::npos)
      << tool.ConsoleOutput();
}

// ---------------------------------------------------------------------------
// A line of macros

TEST(HostileCallersEndToEnd, ALineOfMacrosIsStoredWithinItsBound) {
  BoardFolder board;
  PrepareBoard(board);
  DoorProcess visit(board.VisitOptions("SF/NODE1/SFDOORS.DAT"));
  ASSERT_NO_FATAL_FAILURE(Answer(visit, kMenuPrompt, "E"));
  std::string flood;
  for (int i = 0; i < 3000; ++i) flood += "~1";
  ASSERT_NO_FATAL_FAILURE(Answer(visit, kBegin, flood + "A\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(visit, " 2  ", "\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(visit, kSaveNow, "Y"));
  ASSERT_NO_FATAL_FAILURE(Answer(visit, kSecretly, "N"));
  ASSERT_NO_FATAL_FAILURE(Answer(visit, kMenuPrompt, "Q"));
  ExpectEndedWith(visit, 0);
  // The bound of one stored line, as the manual page states it.
  constexpr std::size_t kLineBound = 1024;
  const std::string text = board.DoorFile("SFQUIPWL.TXT");
  const std::size_t first_end = text.find("\r\n");
  ASSERT_NE(first_end, std::string::npos) << text.substr(0, 200);
  EXPECT_LE(first_end, kLineBound);
  EXPECT_TRUE(text.starts_with("~7~1~1~1")) << text.substr(0, 40);
  EXPECT_EQ(text.substr(first_end - 3, 3), "~1A") << "the letter after the macros is kept";
}

// ---------------------------------------------------------------------------
// Telegrams

/// A visit by the sysop that writes a waiting message and sends it to Bob
/// Other (user 2, SF/DISPLAY/2.BBS), with `env` added.
DoorOptions TelegramVisit(const BoardFolder& board,
                          std::vector<std::pair<std::string, std::string>> env = {}) {
  DoorOptions options = board.VisitOptions("SF/NODE1/SFDOORS.DAT");
  for (auto& entry : env) options.env.push_back(std::move(entry));
  return options;
}

void SendTelegramToBob(DoorProcess& door) {
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "E"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kBegin, "Hello Bob\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, " 2  ", "\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kSaveNow, "N"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "T"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kRecipient, "Bob Other\r"));
}

TEST(HostileCallersEndToEnd, ATelegramFileLockedPastTheLimitEndsTheVisitWithError70) {
  BoardFolder board;
  PrepareBoard(board);
  WriteFileBytes(board.Path("SF/DISPLAY/2.BBS"), "Bob's screen\r\n");
  HeldRecordLock lock(board.Path("SF/DISPLAY/2.BBS"));
  ASSERT_TRUE(lock.held());
  DoorProcess door(TelegramVisit(board, {{"QUIPWALL_LOCK_WAIT_SECONDS", "1"}}));
  ASSERT_NO_FATAL_FAILURE(SendTelegramToBob(door));
  ExpectEndedWith(door, kEndedOnError);
  EXPECT_EQ(door.ErrorOutput(), "sfquipw2: error 70 (permission denied): cannot append to " +
                                    board.Path("SF/DISPLAY/2.BBS").string() +
                                    ": another process held it for 1 s\n");
  lock.Release();
  EXPECT_EQ(ReadFileBytes(board.Path("SF/DISPLAY/2.BBS")), "Bob's screen\r\n");
}

TEST(HostileCallersEndToEnd, AHangUpEndsTheTelegramsLockWaitAndNothingIsDelivered) {
  BoardFolder board;
  PrepareBoard(board);
  WriteFileBytes(board.Path("SF/DISPLAY/2.BBS"), "Bob's screen\r\n");
  HeldRecordLock lock(board.Path("SF/DISPLAY/2.BBS"));
  ASSERT_TRUE(lock.held());
  // A wait far longer than the test lets the door take to end.
  DoorProcess door(TelegramVisit(board, {{"QUIPWALL_LOCK_WAIT_SECONDS", "600"}}));
  ASSERT_NO_FATAL_FAILURE(SendTelegramToBob(door));
  ASSERT_TRUE(door.WaitForLine("Searching for Bob Other")) << door.LineOutput();
  door.Pump(milliseconds(300));
  door.Signal(SIGHUP);
  const ExitStatus status = door.WaitForExit(kEndLimit);
  EXPECT_TRUE(status.exited) << "the door still waited for the lock after the hang-up";
  EXPECT_EQ(status.signal, 0);
  lock.Release();
  door.Pump(milliseconds(300));
  EXPECT_EQ(ReadFileBytes(board.Path("SF/DISPLAY/2.BBS")), "Bob's screen\r\n");
}

TEST(HostileCallersEndToEnd, ATelegramFileLinkedOutOfTheDisplayFolderIsRefused) {
  struct Case {
    const char* name;
    const char* target;  // relative to the board
    bool refused;
  };
  const Case cases[] = {
      {"out of the folder", "outside.txt", true},
      {"within the folder", "SF/DISPLAY/bob.ans", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardFolder board;
    PrepareBoard(board);
    WriteFileBytes(board.Path(c.target), "kept\r\n");
    fs::create_symlink(board.Path(c.target), board.Path("SF/DISPLAY/2.BBS"));
    DoorProcess door(TelegramVisit(board));
    ASSERT_NO_FATAL_FAILURE(SendTelegramToBob(door));
    if (c.refused) {
      ExpectEndedWith(door, kEndedOnError);
      EXPECT_EQ(door.ErrorOutput(),
                "sfquipw2: error 75 (path/file access error): cannot append to " +
                    board.Path("SF/DISPLAY/2.BBS").string() +
                    ": a symbolic link that leads out of its folder, to " +
                    board.Path(c.target).string() + "\n");
      EXPECT_EQ(ReadFileBytes(board.Path(c.target)), "kept\r\n");
    } else {
      ASSERT_NO_FATAL_FAILURE(Answer(door, "Sent telegram!", " "));
      ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "Q"));
      ExpectEndedWith(door, 0);
      EXPECT_NE(ReadFileBytes(board.Path(c.target)).find("Hello Bob"), std::string::npos);
    }
  }
}

// ---------------------------------------------------------------------------
// The log

TEST(HostileCallersEndToEnd, ANameCanForgeNoLogFieldAndNoControlByteReachesLogOrPipe) {
  BoardFolder board;
  PrepareBoard(board);
  // Quotes and an 8-bit CSI in the drop file's name.
  const std::string hostile =
      "\"BOB\" SECURITY 255 X\x9b"
      "2J";
  ASSERT_NO_FATAL_FAILURE(PostFromNode(board, 2, hostile, "10", false));
  ASSERT_NO_FATAL_FAILURE(PostFromNode(board, 3, "MARY JONES", "10", false));

  const std::string log = ReadFileBytes(board.Path("DOOR/SFQUIPWL.LOG"));
  EXPECT_NE(log.find("\"\\\"bob\\\" Security 255 X\\x9B2j\""), std::string::npos) << log;
  EXPECT_FALSE(HoldsEightBitControl(log)) << log;

  DoorOptions history;
  history.working_dir = board.DoorDir();
  history.args = {"/HISTORY"};
  history.env = {{"QUIPWALL_DRIVE_C", board.Path("").string()}};
  DoorProcess tool(history);
  ExpectEndedWith(tool, 0);
  EXPECT_NE(tool.ConsoleOutput().find("X\\x9B2j"), std::string::npos) << tool.ConsoleOutput();
  EXPECT_FALSE(HoldsEightBitControl(tool.ConsoleOutput())) << tool.ConsoleOutput();
}

TEST(HostileCallersEndToEnd, TheLogIsAppendedUnderItsLock) {
  BoardFolder board;
  PrepareBoard(board);
  WriteFileBytes(board.Path("DOOR/SFQUIPWL.LOG"), "");
  HeldRecordLock lock(board.Path("DOOR/SFQUIPWL.LOG"));
  ASSERT_TRUE(lock.held());
  DoorOptions options = board.LogonOptions();
  options.env.emplace_back("QUIPWALL_LOCK_WAIT_SECONDS", "1");
  DoorProcess logon(options);
  ASSERT_NO_FATAL_FAILURE(Answer(logon, kPause, " "));
  ExpectEndedWith(logon, 0);
  EXPECT_EQ(logon.ErrorOutput(),
            "sfquipw2: the log could not be written (the door went on without it): error 70 "
            "(permission denied): cannot append to " +
                board.Path("DOOR/SFQUIPWL.LOG").string() + ": another process held it for 1 s\n");
  EXPECT_EQ(ReadFileBytes(board.Path("DOOR/SFQUIPWL.LOG")), "");
}

// ---------------------------------------------------------------------------
// Telnet

/// The largest the door's memory grew to (VmHWM), in KiB; -1 when unknown.
long PeakResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

/// A connection whose caller's end this process keeps; the door's end
/// survives exec.
struct TelnetConnection {
  int caller = -1;
  int door = -1;
  ~TelnetConnection() {
    if (caller >= 0) close(caller);
    if (door >= 0) close(door);
  }
};

TEST(HostileCallersEndToEnd, AFloodOfTelnetRequestsCostsTheDoorNoMemory) {
  BoardFolder board;
  PrepareBoard(board);
  TelnetConnection line;
  int ends[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  line.caller = ends[0];
  line.door = fcntl(ends[1], F_DUPFD, 10);
  close(ends[1]);
  ASSERT_GE(line.door, 0);
  DoorOptions options = board.VisitOptions("SF/NODE1/SFDOORS.DAT");
  options.env.emplace_back("QUIPWALL_COM1", "telnet:" + std::to_string(line.door));
  DoorProcess door(options);
  std::string shown;
  const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
  while (shown.find(kMenuPrompt) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    char buffer[4096];
    pollfd watched{line.caller, POLLIN, 0};
    if (poll(&watched, 1, 50) <= 0) continue;
    const ssize_t got = recv(line.caller, buffer, sizeof buffer, 0);
    ASSERT_GT(got, 0) << shown;
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  ASSERT_NE(shown.find(kMenuPrompt), std::string::npos) << shown;
  const long before = PeakResidentKib(door.pid());

  // The caller's program reads every answer and sends requests without a
  // pause: IAC DO 200, an option the door refuses each time it is asked.
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    char buffer[65536];
    while (reading) {
      pollfd watched{line.caller, POLLIN, 0};
      if (poll(&watched, 1, 50) > 0 && recv(line.caller, buffer, sizeof buffer, 0) <= 0) return;
    }
  });
  std::string flood;
  for (int i = 0; i < 64 * 1024; ++i) flood += "\xff\xfd\xc8";
  constexpr int kRounds = 512;  // 96 MiB of requests
  for (int round = 0; round < kRounds; ++round) {
    std::string_view left = flood;
    while (!left.empty()) {
      const ssize_t sent = send(line.caller, left.data(), left.size(), MSG_NOSIGNAL);
      ASSERT_GT(sent, 0) << "round " << round;
      left.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  const long peak = PeakResidentKib(door.pid());
  ASSERT_EQ(send(line.caller, "Q", 1, MSG_NOSIGNAL), 1);
  const ExitStatus status = door.WaitForExit(kEndLimit);
  reading = false;
  reader.join();
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0) << door.ErrorOutput();
  // The flood's answers alone would be 96 MiB.
  constexpr long kMostGrowthKib = 16L * 1024;
  EXPECT_GT(before, 0);
  EXPECT_LT(peak - before, kMostGrowthKib)
      << before << " KiB at the menu, " << peak << " KiB after";
}

// ---------------------------------------------------------------------------
// The history

DoorOptions ToolOptions(const BoardFolder& board, std::string tool) {
  DoorOptions options;
  options.working_dir = board.DoorDir();
  options.args = {std::move(tool)};
  options.env = {{"QUIPWALL_DRIVE_C", board.Path("").string()}};
  return options;
}

TEST(HostileCallersEndToEnd, APostMadeInYear10000KeepsAHistoryTheDoorReads) {
  const fs::path faketime = "/usr/bin/faketime";
  if (!fs::exists(faketime)) GTEST_SKIP() << "faketime is not installed";
  if (kUnderSanitizer) GTEST_SKIP() << "the sanitizer's runtime must be loaded before faketime's";
  BoardFolder board;
  PrepareBoard(board);
  const std::string drop = WriteNodeDropFile(board, 2, "MARY JONES", "10");
  DoorOptions options = board.VisitOptions(drop);
  // faketime works by a library loaded into the program; the installed
  // program is linked whole and loads none, so the test build (the same
  // program on the shared C library, its own clock not set here) runs.
  options.args.insert(options.args.begin(), {"10000-01-01 12:00:00", QUIPWALL_TEST_CLOCK_BINARY});
  options.binary = faketime;
  {
    DoorProcess visit(options);
    ASSERT_NO_FATAL_FAILURE(Answer(visit, kMenuPrompt, "E"));
    ASSERT_NO_FATAL_FAILURE(Answer(visit, kBegin, "From the future\r"));
    ASSERT_NO_FATAL_FAILURE(Answer(visit, " 2  ", "\r"));
    ASSERT_NO_FATAL_FAILURE(Answer(visit, kSaveNow, "Y"));
    ASSERT_NO_FATAL_FAILURE(Answer(visit, kSecretly, "N"));
    ASSERT_NO_FATAL_FAILURE(Answer(visit, kMenuPrompt, "Q"));
    ExpectEndedWith(visit, 0);
  }
  DoorProcess tool(ToolOptions(board, "/HISTORY"));
  ExpectEndedWith(tool, 0);
  // faketime's clock may start a second early, so only the date is certain.
  EXPECT_NE(tool.ConsoleOutput().find(" 1  01-01-9999 "), std::string::npos)
      << tool.ConsoleOutput() << tool.ErrorOutput();
  EXPECT_EQ(tool.ErrorOutput(), "");
}

/// A history of `entries` kept posts, each with the largest text the
/// history keeps.
std::string CraftedHistory(std::size_t entries) {
  KeptPostFields post;
  post.author_name = FixedText("Crafted", 30);
  post.text = std::string(std::size_t{64} * 1024, 'h');
  const std::string entry = quipwall::testing::HistoryEntryBytes(post);
  return quipwall::testing::HistoryFileBytes(std::vector<std::string>(entries, entry));
}

TEST(HostileCallersEndToEnd, AHugeHistoryCostsAPostLittleAndRunningOutOfMemoryIsAnError) {
  if (kUnderSanitizer) GTEST_SKIP() << "a memory limit leaves the sanitizer no room";
  if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
  struct Case {
    const char* name;
    const char* history_limit;
    int status;
  };
  const Case cases[] = {
      // The 20 entries kept are all a post reads of 1000.
      {"the default limit", "20", 0},
      // Keeping all 1000 needs more than the limit gives: the post ends on
      // an error of its own, with its line in the log.
      {"every entry kept", "1000", kEndedOnError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardFolder board;
    PrepareBoard(board);
    board.WriteDoorFile("SFQUIPWL.HIS", CraftedHistory(1000));
    const std::string drop = WriteNodeDropFile(board, 2, "MARY JONES", "10");
    DoorOptions options = board.VisitOptions(drop);
    // Under what keeping all 1000 (65 MB of entries) needs: the entries
    // read and the file that follows them.
    options.args.insert(options.args.begin(),
                        {"--as=" + std::to_string(100 * 1024 * 1024), "--", QUIPWALL_BINARY});
    options.binary = "/usr/bin/prlimit";
    options.env.emplace_back("QUIPWALL_HISTORY", c.history_limit);
    DoorProcess visit(options);
    ASSERT_NO_FATAL_FAILURE(Answer(visit, kMenuPrompt, "E"));
    ASSERT_NO_FATAL_FAILURE(Answer(visit, kBegin, "A new post\r"));
    ASSERT_NO_FATAL_FAILURE(Answer(visit, " 2  ", "\r"));
    ASSERT_NO_FATAL_FAILURE(Answer(visit, kSaveNow, "Y"));
    ASSERT_NO_FATAL_FAILURE(Answer(visit, kSecretly, "N"));
    if (c.status == 0) {
      ASSERT_NO_FATAL_FAILURE(Answer(visit, kMenuPrompt, "Q"));
      ExpectEndedWith(visit, 0);
      const std::optional<std::vector<KeptPostFields>> kept =
          DecodeHistoryFile(board.DoorFile("SFQUIPWL.HIS"));
      ASSERT_TRUE(kept.has_value());
      EXPECT_EQ(kept->size(), 20u);
    } else {
      ExpectEndedWith(visit, c.status);
      EXPECT_EQ(visit.ErrorOutput(),
                "sfquipw2: out of memory: the door could not get the memory it needed\n");
      EXPECT_NE(ReadFileBytes(board.Path("DOOR/SFQUIPWL.LOG")).find("]: out of memory"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace quipwall::e2e
