#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"

// The board on a small file system that is full. A post and a telegram
// need new room and end with the door's error for a full disk (61), shown
// as the door shows errors there; the caller's line is given back and every
// file stays byte for byte as it was. Erasing, renewing and counting a
// showing rewrite the record's bytes in place, which needs no new room: on
// a full disk they still land whole.
namespace quipwall::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOldAuthor = "Old Author";
// Room for the board's files; the filler takes the rest.
constexpr std::size_t kFileSystemBytes = std::size_t{256} * 1024;
constexpr std::size_t kPage = 4096;

/// Writes `text` to a file of /proc/self; false when that fails.
bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

/// Moves this process into a mount namespace of its own (inside a user
/// namespace of its own when not root). An empty string on success, else
/// why it cannot be done here.
std::string EnterPrivateMountNamespace() {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
  } else {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return std::string("unshare(CLONE_NEWUSER | CLONE_NEWNS): ") + strerror(errno);
    }
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "cannot map this user in a user namespace";
    }
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("making mounts private: ") + strerror(errno);
  }
  return {};
}

/// Writes to `path` until the file system refuses, in pages and then byte
/// by byte. Returns the errno that stopped it.
int FillUp(const fs::path& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  const std::string page(kPage, 'f');
  int stopped = 0;
  for (std::size_t chunk : {kPage, std::size_t{1}}) {
    for (;;) {
      const ssize_t written = write(fd, page.data(), chunk);
      if (written < 0) {
        stopped = errno;
        break;
      }
    }
  }
  fsync(fd);
  close(fd);
  return stopped;
}

/// True when a new file in `folder` cannot get a single byte.
bool NoRoomForANewFile(const fs::path& folder) {
  const fs::path probe = folder / "probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return errno == ENOSPC;
  const bool refused = write(fd, "x", 1) < 0 && errno == ENOSPC;
  close(fd);
  unlink(probe.c_str());
  return refused;
}

/// Every file under `root` and its bytes, the filler and the sysop's log
/// left out: a log the full disk takes no line of is no file of the board.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path name = entry.path().filename();
    if (!entry.is_regular_file() || name == "FILLER" || name == "SFQUIPWL.LOG") continue;
    files[fs::relative(entry.path(), root).string()] = ReadFileBytes(entry.path());
  }
  return files;
}

class FullDiskEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string refused = EnterPrivateMountNamespace();
    if (!refused.empty()) GTEST_SKIP() << "no small file system can be made here: " << refused;
    const std::string options = "size=" + std::to_string(kFileSystemBytes);
    if (mount("tmpfs", Root().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "no small file system can be made here: mount tmpfs: " << strerror(errno);
    }
    mounted_ = true;
    for (const char* folder : {"DOOR", "SF/WORK", "SF/DISPLAY"}) {
      fs::create_directories(board_.Path(folder));
    }
    SetupFields setup;
    setup.local_display_on = 0;
    setup.secret_allowed = 0;
    board_.WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes(setup));
    board_.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 2, kOldAuthor));
    board_.WriteDoorFile("SFQUIPWL.TXT", CrLfText({"~7Written by Old Author"}));
    WriteFileBytes(board_.Path("SF/WORK/SFUSERS.PTR"), UserPointerRecord("John Smith"));
    // John Smith's display file ends just short of a page, so a telegram
    // appended to it fits its first bytes into that page and then runs
    // out of room: the half-written telegram a full disk used to leave.
    WriteFileBytes(board_.Path("SF/DISPLAY/1.BBS"), std::string(kPage - 40, 'd'));
    DropFileFields caller;
    caller.ansi = "FALSE";
    caller.security = "100";  // the sysop, so the erase and renew commands are there
    WriteFileBytes(board_.Path("SF/NODE1/SFDOORS.DAT"), DropFileBytes(caller));
    DropFileFields logon;
    logon.ansi = "FALSE";
    WriteFileBytes(board_.Path("SF/SFDOORS.DAT"), DropFileBytes(logon));
  }

  void TearDown() override {
    if (mounted_) umount2(Root().c_str(), MNT_DETACH);
  }

  fs::path Root() const { return board_.DoorDir().parent_path(); }

  /// Fills the file system and checks that it is really full.
  void FillTheDisk() {
    ASSERT_EQ(FillUp(Root() / "FILLER"), ENOSPC);
    ASSERT_TRUE(NoRoomForANewFile(board_.DoorDir())) << "the disk still has room";
    before_ = Snapshot(Root());
  }

  DoorProcess StartVisit() {
    DoorOptions options = board_.VisitOptions("SF/NODE1/SFDOORS.DAT");
    return DoorProcess(options);
  }

  /// The door ended by itself, without a signal, on the full disk's error,
  /// and left the caller's line as it found it (no close of it may ever
  /// drop DTR).
  void ExpectLineGivenBack(DoorProcess& door, const LineSettings& line_before) {
    const ExitStatus status = door.WaitForExit();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.signal, 0);
    EXPECT_EQ(status.code, kEndedOnError);
    LineSettings expected = line_before;
    expected.control_flags &= ~static_cast<std::uint32_t>(HUPCL);
    const std::optional<LineSettings> after = door.LineSettingsNow();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, expected);
  }

  /// The line standard error gets for a log the full disk refused.
  std::string LogRefusedLine() const {
    return "sfquipw2: the log could not be written (the door went on without it): error 61 (disk "
           "full): cannot append to " +
           board_.Path("DOOR/SFQUIPWL.LOG").string() + ": No space left on device\n";
  }

  void ExpectEveryFileAsItWas() {
    EXPECT_EQ(Snapshot(Root()), before_);
    EXPECT_EQ(fs::file_size(board_.Path("SF/DISPLAY/1.BBS")), kPage - 40);
  }

  BoardFolder board_;
  bool mounted_ = false;
  std::map<std::string, std::string> before_;
};

TEST_F(FullDiskEndToEnd, PostEndsWithTheFullDiskErrorAndChangesNoFile) {
  FillTheDisk();
  DoorProcess door = StartVisit();
  const std::optional<LineSettings> line_before = door.LineSettingsAtStart();
  ASSERT_TRUE(line_before.has_value());
  Answer(door, kMenuPrompt, "E");
  Answer(door, kBegin, "A new post\r");
  Answer(door, " 2  ", "\r");
  Answer(door, kSaveNow, "Y");
  Answer(door, kSecretly, "N");
  // Posting's own way of showing an error: the code alone on its line.
  EXPECT_TRUE(door.WaitForConsole(" 61\n")) << door.ConsoleOutput();
  EXPECT_EQ(door.ConsoleOutput().find("An error has occured"), std::string::npos);
  ExpectLineGivenBack(door, *line_before);
  EXPECT_EQ(door.ErrorOutput(),
            "sfquipw2: error 61 (disk full): cannot write a temporary file beside " +
                board_.Path("DOOR/SFQUIPWL.TXT").string() + ": No space left on device\n" +
                LogRefusedLine());
  ExpectEveryFileAsItWas();
}

TEST_F(FullDiskEndToEnd, TelegramEndsWithTheFullDiskErrorAndLeavesNoHalfOfItself) {
  FillTheDisk();
  DoorProcess door = StartVisit();
  const std::optional<LineSettings> line_before = door.LineSettingsAtStart();
  ASSERT_TRUE(line_before.has_value());
  Answer(door, kMenuPrompt, "E");
  Answer(door, kBegin, "A telegram\r");
  Answer(door, " 2  ", "\r");
  Answer(door, kSaveNow, "N");
  Answer(door, kMenuPrompt, "T");
  Answer(door, kRecipient, "john smith\r");
  EXPECT_TRUE(door.WaitForConsole("An error has occured:\n 61\n")) << door.ConsoleOutput();
  ExpectLineGivenBack(door, *line_before);
  EXPECT_EQ(door.ErrorOutput(), "sfquipw2: error 61 (disk full): cannot append to " +
                                    board_.Path("SF/DISPLAY/1.BBS").string() +
                                    ": No space left on device\n" + LogRefusedLine());
  EXPECT_EQ(door.LineOutput().find("Sent telegram!"), std::string::npos);
  ExpectEveryFileAsItWas();
}

TEST_F(FullDiskEndToEnd, EraseRenewAndCountingRewriteTheRecordInPlaceOnAFullDisk) {
  FillTheDisk();
  {
    DoorProcess door = StartVisit();
    Answer(door, kMenuPrompt, "1");
    Answer(door, std::string("Erasing post...") + std::string(kPause), " ");
    Answer(door, kMenuPrompt, "2");
    Answer(door, std::string("Raising post from the dead...") + std::string(kPause), " ");
    Answer(door, kMenuPrompt, "Q");
    EXPECT_EQ(door.WaitForExit().code, 0);
    EXPECT_EQ(door.ConsoleOutput().find("error"), std::string::npos) << door.ConsoleOutput();
    EXPECT_EQ(door.ErrorOutput(), LogRefusedLine()) << "the log refused, the visit went on";
  }
  EXPECT_EQ(board_.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(0, 0, ""));
  {
    DoorOptions options = board_.LogonOptions();
    DoorProcess logon(options);
    Answer(logon, kPause, " ");
    EXPECT_EQ(logon.WaitForExit().code, 0);
  }
  EXPECT_EQ(board_.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(0, 1, ""));
  // Only the record changed, and the disk is as full as before.
  std::map<std::string, std::string> expected = before_;
  expected["DOOR/SFQUIPWL.DAT"] = PostRecordBytes(0, 1, "");
  EXPECT_EQ(Snapshot(Root()), expected);
  EXPECT_TRUE(NoRoomForANewFile(board_.DoorDir()));
}

// The log's last page has room for the first bytes of a line and no more:
// the line that does not fit is taken back, never left half written.
TEST_F(FullDiskEndToEnd, ALogLineWithoutRoomIsTakenBackWhole) {
  const std::string log(kPage - 20, 'l');
  board_.WriteDoorFile("SFQUIPWL.LOG", log);
  FillTheDisk();
  DoorProcess door = StartVisit();
  Answer(door, kMenuPrompt, "Q");
  EXPECT_EQ(door.WaitForExit().code, 0);
  EXPECT_EQ(door.ErrorOutput(), LogRefusedLine());
  EXPECT_EQ(board_.DoorFile("SFQUIPWL.LOG"), log);
}

}  // namespace
}  // namespace quipwall::e2e
