// Board files that a hostile or careless hand replaced: FIFOs, devices and
// sockets where a file belongs, a lock another node never lets go of, and
// lines of any length.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/scoped_temp_dir.h"
#include "platform/linux_dos_files.h"
#include "platform/signals.h"

namespace quipwall {
namespace {

namespace fs = std::filesystem;
using testing::ScopedTempDir;

constexpr std::size_t kCap = LinuxDosFiles::kMaxLineBytes;
constexpr std::size_t kChunk = LinuxDosFiles::kTextReadChunkBytes;

// An operation that blocks would never end by itself; a child that is
// still at it after this long is stuck, not slow (the operations take
// milliseconds, and this leaves room for a loaded machine and sanitizers).
constexpr unsigned kStuckSeconds = 60;

/// What ran in a child: the value it returned, or nullopt when it was
/// stuck (ended by the alarm) or died otherwise.
std::optional<int> RunInChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(kStuckSeconds);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

DriveMap DriveCAt(const fs::path& root) {
  DriveMap drives;
  drives.Set('C', root);
  return drives;
}

class HostileFilesTest : public ::testing::Test {
 protected:
  fs::path Board(const fs::path& relative) const { return board_.path() / relative; }

  /// A listening Unix socket bound at `relative` (kept until the test ends).
  void MakeSocket(const fs::path& relative) {
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = Board(relative).string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(socket_, 1), 0);
  }

  void TearDown() override {
    if (socket_ >= 0) close(socket_);
  }

  ScopedTempDir board_;
  LinuxDosFiles files_{DriveCAt(board_.path()), board_.path()};
  int socket_ = -1;
};

enum class Kind { kFifo, kCharacterDevice, kSocket, kFolder };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kFifo:
      return "FIFO";
    case Kind::kCharacterDevice:
      return "link to /dev/zero";
    case Kind::kSocket:
      return "socket";
    case Kind::kFolder:
      return "folder";
  }
  return "?";
}

// Every way the door opens a file meets a FIFO, a device, a socket and a
// folder with 75, at once: no open waits for a FIFO's other end, and
// nothing reads a device that never ends.
TEST_F(HostileFilesTest, AnythingButARegularFileIsRefusedWith75WithoutBlocking) {
  struct Operation {
    const char* name;
    std::function<int(LinuxDosFiles&)> run;
  };
  const std::vector<Operation> operations = {
      {"text reader",
       [](LinuxDosFiles& files) {
         auto opened = files.OpenTextReader("C:\\SFQUIPWL.TXT");
         if (!opened.ok()) return opened.error();
         // Opened after all: reading must not hang or run away either.
         auto line = (*opened)->NextLine();
         return line.ok() ? 0 : line.error();
       }},
      {"record file",
       [](LinuxDosFiles& files) {
         auto opened = files.OpenRecordFile("C:\\SFQUIPWL.TXT");
         return opened.ok() ? 0 : opened.error();
       }},
      {"append",
       [](LinuxDosFiles& files) { return files.Append("C:\\SFQUIPWL.TXT", "telegram").error(); }},
  };
  for (const Kind kind : {Kind::kFifo, Kind::kCharacterDevice, Kind::kSocket, Kind::kFolder}) {
    SCOPED_TRACE(KindName(kind));
    const fs::path target = Board("SFQUIPWL.TXT");
    switch (kind) {
      case Kind::kFifo:
        ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
        break;
      case Kind::kCharacterDevice:
        fs::create_symlink("/dev/zero", target);
        break;
      case Kind::kSocket:
        ASSERT_NO_FATAL_FAILURE(MakeSocket("SFQUIPWL.TXT"));
        break;
      case Kind::kFolder:
        fs::create_directory(target);
        break;
    }
    for (const Operation& operation : operations) {
      SCOPED_TRACE(operation.name);
      const std::optional<int> code = RunInChild([&] { return operation.run(files_); });
      ASSERT_TRUE(code.has_value()) << "stuck or crashed";
      EXPECT_EQ(*code, 75);
    }
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    fs::remove(target);
  }
}

TEST_F(HostileFilesTest, SymbolicLinksToRegularFilesStillWork) {
  board_.WriteFile("real/post.txt", "one\r\ntwo\r\n");
  board_.WriteFile("real/post.dat", "record");
  fs::create_symlink(Board("real/post.txt"), Board("SFQUIPWL.TXT"));
  fs::create_symlink(Board("real/post.dat"), Board("SFQUIPWL.DAT"));

  auto reader = files_.OpenTextReader("SFQUIPWL.TXT");
  ASSERT_TRUE(reader.ok()) << reader.error();
  auto line = (*reader)->NextLine();
  ASSERT_TRUE(line.ok() && line->has_value());
  EXPECT_EQ(**line, "one");

  auto record = files_.OpenRecordFile("SFQUIPWL.DAT");
  ASSERT_TRUE(record.ok()) << record.error();
  ASSERT_TRUE((*record)->Lock().ok());
  auto bytes = (*record)->ReadAt(0, 6);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, "record");

  ASSERT_TRUE(files_.Append("SFQUIPWL.TXT", "three\r\n").ok());
  EXPECT_EQ(board_.ReadFile("real/post.txt"), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(files_.PeekFile("SFQUIPWL.DAT", 3), "rec");
}

// The rename that puts a new post in place replaces whatever has the
// name, a FIFO too, and never opens it.
TEST_F(HostileFilesTest, ReplacingAFifoPutsARegularFileInItsPlace) {
  ASSERT_EQ(mkfifo(Board("SFQUIPWL.TXT").c_str(), 0600), 0);
  const std::optional<int> code =
      RunInChild([&] { return files_.ReplaceTextFile("SFQUIPWL.TXT", {"new post"}).error(); });
  ASSERT_TRUE(code.has_value()) << "stuck or crashed";
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Board("SFQUIPWL.TXT"))));
  EXPECT_EQ(board_.ReadFile("SFQUIPWL.TXT"), "new post\r\n");
}

TEST_F(HostileFilesTest, PeekFileReadsOnlyAnExistingRegularFile) {
  EXPECT_EQ(files_.PeekFile("SFQUIPWL.CFG", 10), std::nullopt);
  EXPECT_FALSE(fs::exists(Board("SFQUIPWL.CFG"))) << "a peek creates nothing";
  ASSERT_EQ(mkfifo(Board("SFQUIPWL.CFG").c_str(), 0600), 0);
  const std::optional<int> code =
      RunInChild([&] { return files_.PeekFile("SFQUIPWL.CFG", 10).has_value() ? 1 : 0; });
  ASSERT_TRUE(code.has_value()) << "stuck or crashed";
  EXPECT_EQ(*code, 0);
}

// ---------------------------------------------------------------------------
// Lock waits

TEST_F(HostileFilesTest, ALockHeldPastTheLimitFailsWith70AndNamesTheFileAndTheWait) {
  constexpr std::chrono::milliseconds kLimit{300};
  LinuxDosFiles files(DriveCAt(board_.path()), board_.path(), kLimit);
  board_.WriteFile("SFQUIPWL.DAT", "");
  auto holder = files.OpenRecordFile("SFQUIPWL.DAT");
  auto waiter = files.OpenRecordFile("SFQUIPWL.DAT");
  ASSERT_TRUE(holder.ok() && waiter.ok());
  ASSERT_TRUE((*holder)->Lock().ok());

  const auto started = std::chrono::steady_clock::now();
  const Status locked = (*waiter)->Lock();
  const auto waited = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(locked.error(), 70);
  EXPECT_GE(waited, kLimit) << "gave up before the limit";
  EXPECT_EQ(DescribeFailure(locked.failure()), "error 70 (permission denied): cannot lock " +
                                                   Board("SFQUIPWL.DAT").string() +
                                                   ": another process held it for 0.3 s");

  // Once the holder lets go, the lock is there to take.
  holder->reset();
  EXPECT_TRUE((*waiter)->Lock().ok());
}

// The wait times itself with SIGURG: however the host left that signal,
// the wait ends at its limit and the signal is left as it was found.
TEST_F(HostileFilesTest, ALockWaitEndsAtItsLimitHoweverTheHostLeftItsTimerSignal) {
  board_.WriteFile("SFQUIPWL.DAT", "");
  for (const bool blocked : {true, false}) {
    SCOPED_TRACE(blocked ? "SIGURG blocked" : "SIGURG ignored");
    const std::optional<int> outcome = RunInChild([&] {
      sigset_t urgent;
      sigemptyset(&urgent);
      sigaddset(&urgent, SIGURG);
      if (blocked) {
        pthread_sigmask(SIG_BLOCK, &urgent, nullptr);
      } else {
        signal(SIGURG, SIG_IGN);
      }
      LinuxDosFiles files(DriveCAt(board_.path()), board_.path(), std::chrono::milliseconds(300));
      auto holder = files.OpenRecordFile("SFQUIPWL.DAT");
      auto waiter = files.OpenRecordFile("SFQUIPWL.DAT");
      if (!holder.ok() || !waiter.ok() || !(*holder)->Lock().ok()) return 2;
      if ((*waiter)->Lock().error() != 70) return 3;
      sigset_t mask;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      struct sigaction action = {};
      sigaction(SIGURG, nullptr, &action);
      const bool as_found =
          blocked ? sigismember(&mask, SIGURG) == 1 : action.sa_handler == SIG_IGN;
      return as_found ? 0 : 4;
    });
    ASSERT_TRUE(outcome.has_value()) << "stuck in the lock wait or ended by a signal";
    EXPECT_EQ(*outcome, 0);
  }
}

// A hang-up or the host's signal to stop must not sit out the lock wait.
TEST_F(HostileFilesTest, ASignalThatEndsTheVisitEndsALockWaitAtOnce) {
  board_.WriteFile("SFQUIPWL.DAT", "");
  const std::optional<int> outcome = RunInChild([&] {
    InstallSignalHandlers();
    SetCallerLineOpen(true);
    // Far beyond the child's alarm: only the signal can end this wait.
    LinuxDosFiles files(DriveCAt(board_.path()), board_.path(), std::chrono::hours(1));
    auto holder = files.OpenRecordFile("SFQUIPWL.DAT");
    auto waiter = files.OpenRecordFile("SFQUIPWL.DAT");
    if (!holder.ok() || !waiter.ok() || !(*holder)->Lock().ok()) return 2;
    std::thread stopper([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(getpid(), SIGTERM);
    });
    const Status locked = (*waiter)->Lock();
    stopper.join();
    return locked.error() == 70 ? 0 : 3;
  });
  ASSERT_TRUE(outcome.has_value()) << "stuck in the lock wait or ended by the signal";
  EXPECT_EQ(*outcome, 0);
}

// ---------------------------------------------------------------------------
// Long lines

TEST_F(HostileFilesTest, ALineLongerThanTheCapIsCutAndTheNextLineFollows) {
  struct Case {
    const char* name;
    std::size_t length;
    std::string ending;
  };
  const std::vector<Case> cases = {
      {"one short of the cap", kCap - 1, "\r\n"},
      {"exactly the cap", kCap, "\r\n"},
      {"one past the cap", kCap + 1, "\r\n"},
      {"lone CR ending a chunk past the cap", 5 * kChunk - 1, "\r"},
      {"CR LF split across chunks past the cap", 6 * kChunk - 1, "\r\n"},
      {"LF", 3 * 1024 * 1024 + 7, "\n"},
      {"three megabytes and the file's end", std::size_t{3} * 1024 * 1024, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line(c.length, 'x');
    for (std::size_t i = 0; i < line.size(); i += 1000) line[i] = static_cast<char>('a' + i % 26);
    const bool last = c.ending.empty();
    board_.WriteFile("SFQUIPWL.DFT", line + c.ending + (last ? "" : "next\r\n"));

    auto reader = files_.OpenTextReader("SFQUIPWL.DFT");
    ASSERT_TRUE(reader.ok());
    auto first = (*reader)->NextLine();
    ASSERT_TRUE(first.ok() && first->has_value());
    EXPECT_EQ(**first, line.substr(0, kCap));
    auto second = (*reader)->NextLine();
    ASSERT_TRUE(second.ok());
    if (last) {
      EXPECT_FALSE(second->has_value());
    } else {
      ASSERT_TRUE(second->has_value());
      EXPECT_EQ(**second, "next");
    }
  }
}

}  // namespace
}  // namespace quipwall
