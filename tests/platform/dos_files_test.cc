/*
 * Runs LinuxDosFiles against real files in a temporary folder that serves as both drive C and the
 * current folder. DOS paths are resolved to host paths whatever their case, and the tests compare
 * the result, the error code and the bytes left on disk. Replacing a file goes through a temporary
 * that is renamed into place, so many tests list the folder afterwards to see that nothing extra
 * stayed. Child processes are used where writers must compete or where a resource limit must not
 * touch the test program itself.
 */
#include "platform/linux_dos_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/scoped_temp_dir.h"
#include "platform/ascii.h"
#include "platform/chunked_text_reader.h"

namespace quipwall {
namespace {

namespace fs = std::filesystem;
using testing::ScopedTempDir;

// The text tests build their input around this size, so that line ends fall exactly on the border
// between two reads.
constexpr std::size_t kChunk = LinuxDosFiles::kTextReadChunkBytes;

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  while (at != std::string::npos) {
    text.replace(at, from.size(), to);
    // The search goes on behind the inserted text, so a replacement that contains the pattern is
    // not replaced again. The pattern must not be empty, since an empty one is found at every
    // position.
    at = text.find(from, at + to.size());
  }
  return text;
}

/// The names in `folder`, sorted.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives names in no fixed order, so the sort is what lets tests compare
  // whole lists. Names that begin with a dot are listed too, which is how a forgotten temporary
  // file shows up.
  std::sort(names.begin(), names.end());
  return names;
}

DriveMap DriveCAt(const fs::path& root) {
  DriveMap drives;
  drives.Set('C', root);
  return drives;
}

/// A board in a temporary folder: drive C and the current folder are both
/// the board's folder.
class DosFilesTest : public ::testing::Test {
 protected:
  fs::path Board(const fs::path& relative) const { return board_.path() / relative; }

  /// Every line of the text file, read through a TextReader.
  std::vector<std::string> ReadLines(std::string_view dos_path) {
    std::vector<std::string> lines;
    Result<std::unique_ptr<TextReader>> reader = files_.OpenTextReader(dos_path);
    EXPECT_TRUE(reader.ok()) << "error " << reader.error();
    // A reader that could not be opened has already been recorded as a failure; returning here
    // avoids dereferencing a result that holds no reader.
    if (!reader.ok()) return lines;
    while (true) {
      Result<std::optional<std::string>> line = (*reader)->NextLine();
      EXPECT_TRUE(line.ok()) << "error " << line.error();
      if (!line.ok() || !line->has_value()) break;
      lines.push_back(**line);
    }
    // The end stays the end.
    Result<std::optional<std::string>> again = (*reader)->NextLine();
    EXPECT_TRUE(again.ok() && !again->has_value());
    return lines;
  }

  ScopedTempDir board_;
  // The folder must be declared before this member, whose initializer takes its path from it.
  // Destruction runs the other way, so the folder outlives the object working in it.
  LinuxDosFiles files_{DriveCAt(board_.path()), board_.path()};
};

// ---------------------------------------------------------------------------
// Paths

TEST_F(DosFilesTest, DosPathFormsFindExistingFilesWhateverTheirCase) {
  board_.WriteFile("work/sfusers.ptr", "users");
  board_.WriteFile("node1/sfdoors.dat", "drop");
  fs::create_directory(Board("Display"));
  // The whole host path as start-up hands it over: upper-cased.
  const std::string upper_board = AsciiUpper(board_.path().string());

  struct Case {
    const char* dos_path;
    const char* expected;  // relative to the board
  };
  // The forms cover slashes of both kinds, doubled separators, dot folders, and a drive letter
  // with no separator after it. Those with {BOARD} put a full host path in a DOS path, also behind
  // a drive letter or a bare colon. A last name that does not exist is no error: it keeps the
  // spelling asked for, while the folders before it are still matched, as in work/SFQUIPWL.TXT.
  const Case cases[] = {
      {"C:\\WORK\\SFUSERS.PTR", "work/sfusers.ptr"},
      {"c:/work/SfUsers.Ptr", "work/sfusers.ptr"},
      {"C:WORK\\SFUSERS.PTR", "work/sfusers.ptr"},
      {"C:\\\\WORK\\\\SFUSERS.PTR", "work/sfusers.ptr"},
      {"WORK\\SFUSERS.PTR", "work/sfusers.ptr"},
      {".\\WORK\\..\\NODE1\\SFDOORS.DAT", "node1/sfdoors.dat"},
      {"{BOARD}/NODE1/SFDOORS.DAT", "node1/sfdoors.dat"},
      {"{BOARD}\\WORK\\SFUSERS.PTR", "work/sfusers.ptr"},
      {":{BOARD}\\WORK\\SFUSERS.PTR", "work/sfusers.ptr"},
      {"D:{BOARD}\\NODE1\\SFDOORS.DAT", "node1/sfdoors.dat"},
      {"C:\\WORK\\SFQUIPWL.TXT", "work/SFQUIPWL.TXT"},
      {"C:\\DISPLAY\\", "Display/"},
      {"C:\\DISPLAY\\42.BBS", "Display/42.BBS"},
  };
  for (const Case& c : cases) {
    // The upper-cased path changes the temporary folder's own name as well, so folders above the
    // board have to be matched without regard to case too.
    const std::string dos_path = ReplaceAll(c.dos_path, "{BOARD}", upper_board);
    SCOPED_TRACE(dos_path);
    Result<fs::path> host = files_.HostPath(dos_path);
    ASSERT_TRUE(host.ok()) << "error " << host.error();
    // Both sides are normalized because a result may still hold dot folders or doubled separators
    // and yet name the same file.
    EXPECT_EQ(host->lexically_normal(), Board(c.expected).lexically_normal());
  }
}

TEST_F(DosFilesTest, ExactSpellingWinsElseFirstCaseVariantInByteOrder) {
  struct Case {
    std::vector<const char*> entries;
    const char* dos_name;
    const char* expected;
  };
  // With no exact match the lowest name in byte order wins, and capitals sort before small
  // letters: SFDOORS.dat comes before Sfdoors.dat, as F is 0x46 and f is 0x66. The last case
  // applies the same rule to a folder, where Work comes before both work and wORK.
  const Case cases[] = {
      {{"sfusers.ptr", "SFUSERS.PTR", "SfUsers.Ptr"}, "SfUsers.Ptr", "SfUsers.Ptr"},
      {{"sfusers.ptr", "SFUSERS.PTR", "SfUsers.Ptr"}, "SFUSERS.PTR", "SFUSERS.PTR"},
      {{"sfdoors.dat", "Sfdoors.dat", "SFDOORS.dat"}, "SFDOORS.DAT", "SFDOORS.dat"},
      {{"work/f", "Work/f", "wORK/f"}, "WORK\\F", "Work/f"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each case has a folder of its own, so the variants written for one cannot be matched by
    // another. It is made in small letters and asked for in capitals.
    const std::string folder = "case" + std::to_string(i);
    for (const char* entry : cases[i].entries) board_.WriteFile(fs::path(folder) / entry, entry);
    const std::string dos_path = "C:\\CASE" + std::to_string(i) + "\\" + cases[i].dos_name;
    SCOPED_TRACE(dos_path);
    Result<fs::path> host = files_.HostPath(dos_path);
    ASSERT_TRUE(host.ok()) << "error " << host.error();
    EXPECT_EQ(*host, Board(folder) / cases[i].expected);
  }
}

// Naming the calls as values lets one table pair a path with whichever call should refuse it. A
// new value also needs its branch in FailureOf, or it falls through to the empty failure and looks
// like success.
enum class Operation {
  kHostPath,
  kOpenRecordFile,
  kOpenRecordFileForReading,
  kOpenTextReader,
  kAppend,
  kAppendLine,
  kReplaceTextFile,
  kWriteTemporaryFile,
  kWriteTemporaryText,
};

/// The failure of `operation` on `dos_path`; all empty when it worked.
RunTimeFailure FailureOf(LinuxDosFiles& files, Operation operation, std::string_view dos_path) {
  switch (operation) {
    case Operation::kHostPath:
      return files.HostPath(dos_path).failure();
    case Operation::kOpenRecordFile:
      return files.OpenRecordFile(dos_path).failure();
    case Operation::kOpenRecordFileForReading:
      return files.OpenRecordFileForReading(dos_path).failure();
    case Operation::kOpenTextReader:
      return files.OpenTextReader(dos_path).failure();
    case Operation::kAppend:
      // The contents are only filler. Should a call work where failure is expected, it would leave
      // a file behind, and the folder listings at the end of the table test would show it.
      return files.Append(dos_path, "x").failure();
    case Operation::kAppendLine:
      return files.AppendLine(dos_path, "x").failure();
    case Operation::kReplaceTextFile:
      return files.ReplaceTextFile(dos_path, {"x"}).failure();
    case Operation::kWriteTemporaryFile:
      return files.WriteTemporaryFile(dos_path, "x").failure();
    case Operation::kWriteTemporaryText:
      return files.WriteTemporaryText(dos_path, {"x"}).failure();
  }
  return {};
}

int ErrorOf(LinuxDosFiles& files, Operation operation, std::string_view dos_path) {
  return FailureOf(files, operation, dos_path).code;
}

TEST_F(DosFilesTest, UnusablePathsFailWithTheirRunTimeErrorCode) {
  board_.WriteFile("work/sfusers.ptr", "users");
  board_.WriteFile("work/post/inner.txt", "inside");
  struct Case {
    // A std::string rather than a character pointer, because one of the paths holds a NUL byte
    // that would cut a plain C string short.
    std::string dos_path;
    Operation operation;
    int code;
  };
  // A missing folder gives path not found, a missing file in an existing folder gives file not
  // found, and a folder where a file is needed gives path/file access. A file used as if it were a
  // folder counts as a missing path. The length 20 in the second case takes in the NUL: ten
  // characters before it and nine after.
  const Case cases[] = {
      {"", Operation::kHostPath, run_time_error::kBadFileName},
      {std::string("C:\\WORK\\SF\0USERS.PTR", 20), Operation::kHostPath,
       run_time_error::kBadFileName},
      {"", Operation::kOpenRecordFile, run_time_error::kBadFileName},
      {"C:\\NOWHERE\\SFQUIPWL.DAT", Operation::kHostPath, run_time_error::kPathNotFound},
      {"C:\\NOWHERE\\", Operation::kHostPath, run_time_error::kPathNotFound},
      {"C:\\WORK\\SFUSERS.PTR\\X", Operation::kHostPath, run_time_error::kPathNotFound},
      {"C:\\NOWHERE\\SFQUIPWL.DAT", Operation::kOpenRecordFile, run_time_error::kPathNotFound},
      {"C:\\NOWHERE\\SFQUIPWL.TXT", Operation::kOpenTextReader, run_time_error::kPathNotFound},
      {"C:\\NOWHERE\\7.BBS", Operation::kAppend, run_time_error::kPathNotFound},
      {"C:\\NOWHERE\\SFQUIPWL.TXT", Operation::kReplaceTextFile, run_time_error::kPathNotFound},
      {"C:\\WORK\\SFQUIPWL.TXT", Operation::kOpenTextReader, run_time_error::kFileNotFound},
      {"C:\\WORK\\POST", Operation::kOpenRecordFile, run_time_error::kPathFileAccess},
      {"C:\\WORK\\POST\\", Operation::kOpenRecordFile, run_time_error::kPathFileAccess},
      {"C:\\WORK\\POST", Operation::kOpenTextReader, run_time_error::kPathFileAccess},
      {"C:\\WORK\\POST", Operation::kAppend, run_time_error::kPathFileAccess},
      {"C:\\WORK\\POST", Operation::kReplaceTextFile, run_time_error::kPathFileAccess},
      {"C:\\NOWHERE\\SFQUIPWL.LOG", Operation::kAppendLine, run_time_error::kPathNotFound},
      {"C:\\WORK\\POST", Operation::kAppendLine, run_time_error::kPathFileAccess},
      {"C:\\WORK\\SFUSERS.BAK", Operation::kOpenRecordFileForReading,
       run_time_error::kFileNotFound},
      {"C:\\NOWHERE\\SFUSERS.PTR", Operation::kOpenRecordFileForReading,
       run_time_error::kPathNotFound},
      {"C:\\WORK\\POST", Operation::kOpenRecordFileForReading, run_time_error::kPathFileAccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path \"" + c.dos_path + "\", operation " +
                 std::to_string(static_cast<int>(c.operation)));
    EXPECT_EQ(ErrorOf(files_, c.operation, c.dos_path), c.code);
  }
  // Nothing was created by the failed attempts.
  EXPECT_EQ(Entries(Board("work")), (std::vector<std::string>{"post", "sfusers.ptr"}));
  // The folder that was wrongly named as a file must also keep its contents.
  EXPECT_EQ(Entries(Board("work/post")), std::vector<std::string>{"inner.txt"});
}

// A failure says, for the sysop, what could not be done to which host
// file and why: a missing folder is named, a file's host path is the one
// the DOS path has, case-matched as far as the folders exist.
TEST_F(DosFilesTest, FailuresNameWhatCouldNotBeDoneTheHostPathAndWhy) {
  // The folder has a mixed-case name so that the messages show which parts were matched: Work and
  // post appear as they are on disk, while NODE9, which does not exist, keeps the spelling it was
  // asked for with.
  board_.WriteFile("Work/post/inner.txt", "inside");
  const std::string root = board_.path().string();
  struct Case {
    std::string dos_path;
    Operation operation;
    std::string described;
  };
  // Each text gives the code and its meaning, then the action and host path, then the reason. The
  // reason for C:\WORK\POST is the system's own error text; with a closing separator the name is
  // already known to be a folder's, and the reason says so. An unusable name has no host path, so
  // none is printed.
  const Case cases[] = {
      {"C:\\WORK\\NODE9\\SFDOORS.DAT", Operation::kOpenTextReader,
       "error 76 (path not found): cannot open " + root + "/Work/NODE9/SFDOORS.DAT: the folder " +
           root + "/Work/NODE9 does not exist"},
      {"C:\\WORK\\SFDOORS.DAT", Operation::kOpenTextReader,
       "error 53 (file not found): cannot open " + root +
           "/Work/SFDOORS.DAT: No such file or directory"},
      {"C:\\WORK\\POST", Operation::kAppend,
       "error 75 (path/file access error): cannot append to " + root +
           "/Work/post: Is a directory"},
      {"C:\\WORK\\POST\\", Operation::kReplaceTextFile,
       "error 75 (path/file access error): cannot replace " + root +
           "/Work/post/: the name is a folder's"},
      {"C:\\NOWHERE\\SFQUIPWL.LOG", Operation::kAppendLine,
       "error 76 (path not found): cannot append to " + root +
           "/NOWHERE/SFQUIPWL.LOG: the folder " + root + "/NOWHERE does not exist"},
      {"", Operation::kOpenRecordFile,
       "error 64 (bad file name): cannot open: the name is empty or holds a NUL byte"},
      {"C:\\NOWHERE\\SFQUIPWL.HIS", Operation::kWriteTemporaryFile,
       "error 76 (path not found): cannot write a temporary file beside " + root +
           "/NOWHERE/SFQUIPWL.HIS: the folder " + root + "/NOWHERE does not exist"},
      {"C:\\WORK\\POST\\", Operation::kWriteTemporaryFile,
       "error 75 (path/file access error): cannot write a temporary file beside " + root +
           "/Work/post/: the name is a folder's"},
      {"C:\\WORK\\POST\\", Operation::kWriteTemporaryText,
       "error 75 (path/file access error): cannot write a temporary file beside " + root +
           "/Work/post/: the name is a folder's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos_path);
    EXPECT_EQ(DescribeFailure(FailureOf(files_, c.operation, c.dos_path)), c.described);
  }
  EXPECT_EQ(files_.HostPathText("c:\\work\\post\\INNER.TXT"), root + "/Work/post/inner.txt");
  EXPECT_EQ(files_.HostPathText("C:\\WORK\\NODE9\\SFDOORS.DAT"), root + "/Work/NODE9/SFDOORS.DAT")
      << "the path it would have, for a missing folder";
}

// The sysop's log is appended to by every node at once: each line goes in
// one write, so no line is ever cut into by another process's line.
TEST_F(DosFilesTest, AppendLineFromManyProcessesAtOnceKeepsEveryLineWhole) {
  constexpr int kWriters = 8;
  constexpr int kLinesEach = 300;
  std::vector<pid_t> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each child builds its own object, as a separate node would, so the lines can be kept whole
      // only by how they are written to the file and not by anything held in shared memory.
      LinuxDosFiles files(DriveCAt(board_.path()), board_.path());
      int failures = 0;
      for (int line = 0; line < kLinesEach; ++line) {
        // Lines of very different lengths, some far past a pipe's atomic
        // size, so that a line written in parts would be cut into.
        const std::size_t filler = static_cast<std::size_t>((line * 37 + writer * 11) % 9000);
        const std::string text = std::to_string(writer) + " " + std::to_string(line) + " " +
                                 std::string(filler, static_cast<char>('a' + writer));
        if (!files.AppendLine("SFQUIPWL.LOG", text).ok()) ++failures;
      }
      // The child must leave at once with _exit: going on would run the rest of the test in it,
      // and the fixture's destructor would remove the folder the other writers are using.
      _exit(failures == 0 ? 0 : 1);
    }
    writers.push_back(child);
  }
  for (const pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    // All writers are waited for before the log is read, so the counts below are final. The exit
    // status is the only way a child's failed append reaches this process, as its own test results
    // would be lost.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer's append failed";
  }

  const std::string log = board_.ReadFile("SFQUIPWL.LOG");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n');
  // Lines of different writers may mix in any order, but those of one writer must come in the
  // order it wrote them. This holds the number expected next from each.
  std::vector<int> next_line(kWriters, 0);
  std::size_t start = 0;
  int lines = 0;
  while (start < log.size()) {
    const std::size_t end = log.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    ++lines;
    const std::size_t first_blank = line.find(' ');
    const std::size_t second_blank = line.find(' ', first_blank + 1);
    ASSERT_NE(second_blank, std::string::npos) << line.substr(0, 80);
    const int writer = std::stoi(line.substr(0, first_blank));
    // For a line starting "3 17 " the blanks are at 1 and 4, so two characters are taken from
    // position 2, which gives 17.
    const int number = std::stoi(line.substr(first_blank + 1, second_blank - first_blank - 1));
    ASSERT_TRUE(writer >= 0 && writer < kWriters) << line.substr(0, 80);
    EXPECT_EQ(number, next_line[static_cast<std::size_t>(writer)]) << "out of order or lost";
    next_line[static_cast<std::size_t>(writer)] = number + 1;
    // The same formula as in the writers, so the expected length follows from the two numbers at
    // the start of the line. Change both together.
    const std::size_t filler = static_cast<std::size_t>((number * 37 + writer * 11) % 9000);
    EXPECT_EQ(line.substr(second_blank + 1), std::string(filler, static_cast<char>('a' + writer)))
        << "line " << number << " of writer " << writer << " is not whole";
  }
  // The count finds lines missing from the end of a writer's run, which the running numbers alone
  // could not notice.
  EXPECT_EQ(lines, kWriters * kLinesEach);
}

TEST(RunTimeErrorFromErrnoTest, MapsErrnoToTheOldNumbering) {
  // Several causes share one old code: being refused by permissions or by a read-only file system
  // both read as 70, and a full disk and a used-up quota both as 61.
  const std::map<int, int> expected = {
      {ENOENT, 53},
      {ENOTDIR, 76},
      {EACCES, 70},
      {EPERM, 70},
      {EROFS, 70},
      {ENOSPC, 61},
      {EDQUOT, 61},
      {EIO, 57},
      {EISDIR, 75},
      {ENAMETOOLONG, 64},
      {EINVAL, 64},
      {EBADF, 52},
      {EMFILE, 75},
      {EXDEV, 57},
      // A failure without an errno still reads as a failure.
      {0, 57},
  };
  for (const auto& [errno_value, code] : expected) {
    EXPECT_EQ(RunTimeErrorFromErrno(errno_value), code) << "errno " << errno_value;
  }
}

TEST(DriveMapTest, EnvironmentOverridesLettersAndTheRestMapToRoot) {
  // An empty value, as for drive D, counts as no setting at all, so that letter falls back to the
  // host's root just like A, which is not mentioned.
  const std::map<std::string, std::string, std::less<>> environment = {
      {"QUIPWALL_DRIVE_C", "/srv/bbs"},
      {"QUIPWALL_DRIVE_D", ""},
      {"QUIPWALL_DRIVE_Z", "/mnt/z"},
  };
  const DriveMap drives = DriveMap::FromEnvironment(
      [&environment](std::string_view name) -> std::optional<std::string> {
        auto found = environment.find(name);
        if (found == environment.end()) return std::nullopt;
        return found->second;
      });
  EXPECT_EQ(drives.Root('C'), fs::path("/srv/bbs"));
  EXPECT_EQ(drives.Root('c'), fs::path("/srv/bbs"));
  EXPECT_EQ(drives.Root('z'), fs::path("/mnt/z"));
  EXPECT_EQ(drives.Root('D'), fs::path("/"));
  EXPECT_EQ(drives.Root('A'), fs::path("/"));

  // A copy is changed because the first map is const. Set takes a small letter too and files it
  // under the same drive as the capital.
  DriveMap changed = drives;
  changed.Set('d', "/srv/other");
  EXPECT_EQ(changed.Root('D'), fs::path("/srv/other"));
}

// ---------------------------------------------------------------------------
// Record files

TEST_F(DosFilesTest, OpenRecordFileCreatesAMissingFileEmptyWithTheProgramsSpelling) {
  fs::create_directory(Board("work"));
  Result<std::unique_ptr<RecordFile>> file = files_.OpenRecordFile("C:\\WORK\\SFQUIPWL.DAT");
  ASSERT_TRUE(file.ok()) << "error " << file.error();
  Result<std::int64_t> length = (*file)->Length();
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(*length, 0);
  // With no variant on disk, the new file gets exactly the name that was asked for.
  EXPECT_EQ(Entries(Board("work")), std::vector<std::string>{"SFQUIPWL.DAT"});
  Result<std::string> bytes = (*file)->ReadAt(0, 40);
  ASSERT_TRUE(bytes.ok());
  // Reading at or past the end is a success with fewer bytes, here none. Callers have to compare
  // the size they get, not only look at ok().
  EXPECT_EQ(*bytes, "");
}

TEST_F(DosFilesTest, RecordWriteReplacesItsBytesOnlyAndReadsStopAtTheEnd) {
  board_.WriteFile("sfquipwl.dat", std::string(50, 'o'));
  Result<std::unique_ptr<RecordFile>> file = files_.OpenRecordFile("SFQUIPWL.DAT");
  ASSERT_TRUE(file.ok()) << "error " << file.error();
  // The parts add up to 40 bytes: 6, 4 and 30. The lengths are given because a NUL byte inside a
  // literal would otherwise end the string early.
  const std::string record =
      std::string("SFQPW\x02", 6) + std::string("\x01\x00\xff\xff", 4) + std::string(30, '\0');
  ASSERT_TRUE((*file)->WriteAt(0, record, WriteReach::kDisk).ok());

  Result<std::string> start = (*file)->ReadAt(0, 40);
  ASSERT_TRUE(start.ok());
  EXPECT_EQ(*start, record);
  Result<std::string> tail = (*file)->ReadAt(30, 40);
  ASSERT_TRUE(tail.ok());
  // Only 20 of the 40 bytes asked for are left from offset 30 in a file of 50: the record's last
  // ten and the ten old ones behind it.
  EXPECT_EQ(*tail, record.substr(30) + std::string(10, 'o'));
  Result<std::int64_t> length = (*file)->Length();
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(*length, 50);
  EXPECT_EQ(board_.ReadFile("sfquipwl.dat"), record + std::string(10, 'o'));
}

// Both handles belong to one process, so the lock has to hold between handles. Locks owned by the
// process as a whole, such as classic fcntl record locks, would let the second one through at
// once.
TEST_F(DosFilesTest, LockWaitsUntilAnotherHandleReleasesIt) {
  board_.WriteFile("SFQUIPWL.DAT", "");
  Result<std::unique_ptr<RecordFile>> first = files_.OpenRecordFile("SFQUIPWL.DAT");
  Result<std::unique_ptr<RecordFile>> second = files_.OpenRecordFile("SFQUIPWL.DAT");
  ASSERT_TRUE(first.ok() && second.ok());

  std::mutex mutex;
  std::vector<std::string> events;
  // Both threads add events, so the list is guarded; the order in which they take the mutex is the
  // order the test compares.
  auto note = [&](const char* event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.emplace_back(event);
  };

  ASSERT_TRUE((*first)->Lock().ok());
  note("first locked");
  std::thread other([&] {
    const Status locked = (*second)->Lock();
    note(locked.ok() ? "second locked" : "second failed");
  });
  // Gives the other thread time to reach its Lock; correctness is shown by
  // the order of the events, not by this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Noted before the handle goes. The other way round, the second thread could get the lock and
  // write its event first, and the test would fail now and then with a correct lock.
  note("first released");
  // There is no unlock call here: destroying the handle is what releases the lock. Without it the
  // join below would wait forever.
  first->reset();
  other.join();

  EXPECT_EQ(events, (std::vector<std::string>{"first locked", "first released", "second locked"}));
}

TEST(LinuxDosFilesLifetimeTest, AHandleMayOutliveTheFilesThatOpenedIt) {
  ScopedTempDir board;
  auto files = std::make_unique<LinuxDosFiles>(DriveMap(), board.path());
  Result<std::unique_ptr<RecordFile>> record = files->OpenRecordFile("SFQUIPWL.DAT");
  ASSERT_TRUE(record.ok());
  // From here the handle has to work alone, so it may not keep a pointer or reference back into
  // the object that opened it.
  files.reset();
  EXPECT_TRUE((*record)->WriteAt(0, "SFQPW", WriteReach::kDisk).ok());
  record->reset();
  EXPECT_EQ(board.ReadFile("SFQUIPWL.DAT"), "SFQPW");
}

// ---------------------------------------------------------------------------
// Text files

TEST_F(DosFilesTest, TextReaderSplitsLinesTheDosWay) {
  const std::string long_line(3 * kChunk + 17, 'x');
  // One byte short of a chunk, so that whatever follows it is the chunk's last byte. In "CR LF
  // split across chunks" the CR closes the first chunk and the LF opens the second; they must
  // still count as one line end. Adding one more letter moves the next byte to the start of the
  // second chunk.
  const std::string almost_chunk(kChunk - 1, 'a');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // CR LF, a lone CR and a lone LF each end one line, so the bytes of "empty lines" split into CR
  // LF, CR, CR LF and LF, four lines. Text before a Ctrl-Z still counts as a line, but a Ctrl-Z
  // straight after a line end adds no empty one. The last literal is in two pieces because a b
  // right after \x1a would be read as part of the hex escape.
  const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF", "one\ntwo\n", {"one", "two"}},
      {"lone CR", "one\rtwo\r", {"one", "two"}},
      {"mixed", "a\r\nb\nc\rd\r\n", {"a", "b", "c", "d"}},
      {"empty lines", "\r\n\r\r\n\n", {"", "", "", ""}},
      {"no final line end", "a\r\nlast", {"a", "last"}},
      {"Ctrl-Z ends the file", "a\r\nb\x1aSAUCE00\r\nrest\r\n", {"a", "b"}},
      {"Ctrl-Z after a line end", "a\r\n\x1a\r\nrest", {"a"}},
      {"NUL bytes kept", std::string("a\0b\r\n\0\r\n", 8), {std::string("a\0b", 3), {"\0", 1}}},
      {"line longer than a chunk", long_line + "\r\nend", {long_line, "end"}},
      {"CR LF split across chunks", almost_chunk + "\r\nb", {almost_chunk, "b"}},
      {"lone CR at a chunk's end", almost_chunk + "\rb", {almost_chunk, "b"}},
      {"CR at a chunk's end and the file's", almost_chunk + "\r", {almost_chunk}},
      {"LF opening a chunk", almost_chunk + "a\nb", {almost_chunk + "a", "b"}},
      {"Ctrl-Z opening a chunk", almost_chunk + "a\x1a" + "b", {almost_chunk + "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board_.WriteFile("SFQUIPWL.TXT", c.bytes);
    EXPECT_EQ(ReadLines("SFQUIPWL.TXT"), c.lines);
    // A text held in memory (a kept post) splits into the same lines.
    std::unique_ptr<TextReader> in_memory = TextReaderOverBytes(c.bytes);
    std::vector<std::string> lines;
    while (true) {
      // The end is an empty optional inside a successful result, which keeps it apart both from a
      // read error and from an empty line.
      Result<std::optional<std::string>> line = in_memory->NextLine();
      ASSERT_TRUE(line.ok());
      if (!line->has_value()) break;
      lines.push_back(**line);
    }
    EXPECT_EQ(lines, c.lines) << "in memory";
  }
}

TEST_F(DosFilesTest, ReplaceTextFileWritesCrLfLinesAndNothingOfTheOldFile) {
  // The old text is far longer than the new one, so anything left of it would show up after the
  // new lines.
  board_.WriteFile("sfquipwl.txt", std::string(500, 'o') + "\r\n");
  fs::permissions(Board("sfquipwl.txt"), fs::perms(0640));
  ASSERT_TRUE(files_.ReplaceTextFile("SFQUIPWL.TXT", {"~4one", "", "two"}).ok());
  EXPECT_EQ(board_.ReadFile("sfquipwl.txt"), "~4one\r\n\r\ntwo\r\n");
  EXPECT_EQ(Entries(board_.path()), std::vector<std::string>{"sfquipwl.txt"});
  // The new contents are written to another file first, so the old file's permissions do not carry
  // over by themselves. Without a step for this, other users of the board could lose or gain
  // access.
  EXPECT_EQ(fs::status(Board("sfquipwl.txt")).permissions(), fs::perms(0640));

  // No lines at all still makes a file, an empty one.
  ASSERT_TRUE(files_.ReplaceTextFile("C:\\NEW.TXT", {}).ok());
  EXPECT_EQ(board_.ReadFile("NEW.TXT"), "");
  EXPECT_EQ(Entries(board_.path()), (std::vector<std::string>{"NEW.TXT", "sfquipwl.txt"}));
}

/// Runs ReplaceTextFile in a child process with `resource` limited to
/// `limit`; returns the error code it reported, -1 for success, -2 when
/// the child did not end normally.
int ReplaceUnderLimit(LinuxDosFiles& files, int resource, rlim_t limit,
                      const std::vector<std::string>& lines) {
  const pid_t child = fork();
  if (child == 0) {
    // By default passing the file size limit ends the process with this signal. Ignored, the write
    // fails with an error instead, which is what a full disk looks like to the code under test.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit bound {};
    // The present limits are read first so that only the soft one changes; setrlimit would
    // otherwise get a zero hard limit.
    getrlimit(resource, &bound);
    bound.rlim_cur = limit;
    if (setrlimit(resource, &bound) != 0) _exit(255);
    const Status status = files.ReplaceTextFile("SFQUIPWL.TXT", lines);
    // An exit status carries only eight bits and no sign, so success travels as 254 and becomes -1
    // in the parent. A limit that could not be set leaves as 255, which matches no expected code.
    _exit(status.ok() ? 254 : status.error());
  }
  int wait_status = 0;
  if (child < 0 || waitpid(child, &wait_status, 0) != child || !WIFEXITED(wait_status)) return -2;
  const int exit_code = WEXITSTATUS(wait_status);
  return exit_code == 254 ? -1 : exit_code;
}

/// The lowest descriptor number not in use: a limit at it leaves no room
/// for one more open file.
rlim_t LowestFreeDescriptor() {
  // dup always returns the lowest free number, and closing it frees that number again. With 0 to 5
  // in use it gives 6, and a limit of 6 allows just the numbers 0 to 5.
  const int probe = dup(0);
  close(probe);
  return static_cast<rlim_t>(probe);
}

TEST_F(DosFilesTest, FailedReplaceLeavesTheOldFileWholeAndNoTemporaryFile) {
  const std::string old_text = "the old post, which must survive\r\n";
  board_.WriteFile("SFQUIPWL.TXT", old_text);
  // Twenty lines of 32 characters with CR LF make 680 bytes, well past the 16 allowed, so the
  // write is sure to break off part way.
  const std::vector<std::string> lines(20, "a new line longer than the limit");
  struct Case {
    const char* name;
    int resource;
    rlim_t limit;
    int code;
  };
  // The free descriptor is looked up here in the parent. The child inherits the same open
  // descriptors through fork, so the number is still the first free one there.
  const Case cases[] = {
      {"the disk fills while writing", RLIMIT_FSIZE, 16, run_time_error::kDiskFull},
      {"the temporary file cannot be made", RLIMIT_NOFILE, LowestFreeDescriptor(),
       run_time_error::kPathFileAccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReplaceUnderLimit(files_, c.resource, c.limit, lines), c.code);
    // The old file may be touched only once the new text is completely written; had it been opened
    // for writing and emptied first, this is where the loss would show.
    EXPECT_EQ(board_.ReadFile("SFQUIPWL.TXT"), old_text);
    EXPECT_EQ(Entries(board_.path()), std::vector<std::string>{"SFQUIPWL.TXT"});
  }
}

TEST_F(DosFilesTest, ReadFileUpToReadsAsFarAsAskedAndTellsAMissingFile) {
  // 196613 bytes, three blocks of 64 KB and a little more, so that a single read of such a block
  // cannot pass for the whole file.
  const std::string big(3 * 64 * 1024 + 5, 'b');
  board_.WriteFile("SFQUIPWL.HIS", big);
  const Result<std::optional<std::string>> whole = files_.ReadFileUpTo("sfquipwl.his", 1 << 20);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->value_or(""), big) << "past what ReadWholeFile takes";
  const Result<std::optional<std::string>> start = files_.ReadFileUpTo("SFQUIPWL.HIS", 10);
  ASSERT_TRUE(start.ok());
  EXPECT_EQ(start->value_or(""), big.substr(0, 10));
  const Result<std::optional<std::string>> missing = files_.ReadFileUpTo("SFQUIPWL.NOT", 10);
  // A missing file is no failure here but a success without a value. Callers must test both, as
  // value_or alone would make it look like an empty file.
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  EXPECT_FALSE(fs::exists(Board("SFQUIPWL.NOT"))) << "nothing is created";
}

TEST_F(DosFilesTest, RewriteTailCutsBackToTheLengthGivenAndWritesThereOnlyOnAFileThatHasIt) {
  board_.WriteFile("SFQUIPWL.HIS", "kept|half an append");
  // The five bytes of "kept|" stay, and everything behind them is cut off before the new text goes
  // in.
  ASSERT_TRUE(files_.RewriteTail("sfquipwl.his", 5, "whole append").ok());
  EXPECT_EQ(board_.ReadFile("SFQUIPWL.HIS"), "kept|whole append");
  ASSERT_TRUE(files_.RewriteTail("SFQUIPWL.HIS", 5, "whole append").ok());
  // Because the length is given and not taken from the file, repeating a call that was interrupted
  // or already done ends in the same contents.
  EXPECT_EQ(board_.ReadFile("SFQUIPWL.HIS"), "kept|whole append") << "done again: the same file";
  const Status short_file = files_.RewriteTail("SFQUIPWL.HIS", 100, "more");
  // The file has 17 bytes and not the 100 asked for. Stretching it would leave a gap of zero bytes
  // in the middle, so the call refuses and changes nothing.
  EXPECT_EQ(short_file.ok() ? 0 : short_file.error(), run_time_error::kInputPastEnd);
  EXPECT_EQ(board_.ReadFile("SFQUIPWL.HIS"), "kept|whole append") << "a shorter file is left";
  const Status missing = files_.RewriteTail("SFQUIPWL.NOT", 0, "more");
  EXPECT_EQ(missing.ok() ? 0 : missing.error(), run_time_error::kFileNotFound);
  EXPECT_FALSE(fs::exists(Board("SFQUIPWL.NOT"))) << "nothing is created";

  // The disk fills part way: the file is cut back to the length kept.
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit bound {};
    getrlimit(RLIMIT_FSIZE, &bound);
    // Five bytes are kept and 40 more wanted, but the file may only reach 16, so at most eleven of
    // the new bytes can be written before the failure.
    bound.rlim_cur = 16;
    if (setrlimit(RLIMIT_FSIZE, &bound) != 0) _exit(255);
    const Status status = files_.RewriteTail("SFQUIPWL.HIS", 5, std::string(40, 'x'));
    _exit(status.ok() ? 254 : status.error());
  }
  int wait_status = 0;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), run_time_error::kDiskFull);
  // After a failure the file ends at the length kept, with no part of the new text. The tail that
  // was there before is gone too, so a caller must still have the new text at hand to try again.
  EXPECT_EQ(board_.ReadFile("SFQUIPWL.HIS"), "kept|");
}

TEST_F(DosFilesTest, WriteTemporaryFileInPiecesWritesThemInOrderOrLeavesNothing) {
  const std::vector<std::string> pieces = {"first ", std::string(100000, 'x'), " last"};
  std::size_t next = 0;
  const Result<std::string> name =
      files_.WriteTemporaryFileInPieces("SFQUIPWL.HIS", [&]() -> Result<std::string> {
        // An empty piece is the sign for the end, so a source must never hand one out while it
        // still has more to give.
        return next < pieces.size() ? pieces[next++] : std::string();
      });
  ASSERT_TRUE(name.ok());
  ASSERT_TRUE(files_.RenameTemporaryInto(*name, "SFQUIPWL.HIS").ok());
  EXPECT_EQ(board_.ReadFile("SFQUIPWL.HIS"), pieces[0] + pieces[1] + pieces[2]);

  next = 0;
  const Result<std::string> failed =
      files_.WriteTemporaryFileInPieces("SFQUIPWL.HIS", [&]() -> Result<std::string> {
        // The first call succeeds so that the temporary file already holds bytes when the second
        // one fails; the clean-up is then tested on a file partly written.
        if (next++ == 0) return std::string("a piece written");
        return Result<std::string>::Failure(run_time_error::kDeviceIo);
      });
  // The source's own error code comes back unchanged. SFQUIPWL.HIS in the listing below is the
  // file from the first half of the test.
  EXPECT_EQ(failed.ok() ? 0 : failed.error(), run_time_error::kDeviceIo);
  EXPECT_EQ(Entries(board_.path()), std::vector<std::string>{"SFQUIPWL.HIS"}) << "nothing left";
}

TEST_F(DosFilesTest, WriteTemporaryFileKeepsTheBytesExactlyUntilRenamedIntoPlace) {
  // Lone line ends, a Ctrl-Z and a NUL would each be changed or cut by text handling, so they show
  // that the bytes go through untouched. The NUL is added as a character because it would end a
  // literal.
  const std::string bytes = std::string("no\nline\rends \x1a or") + '\0' + " rules\r\n";
  const Result<std::string> name = files_.WriteTemporaryFile("SFQUIPWL.HIS", bytes);
  ASSERT_TRUE(name.ok());
  EXPECT_TRUE(LinuxDosFiles::IsTemporaryNameOf("SFQUIPWL.HIS", *name)) << *name;
  // Until the rename, other programs see no file of that name at all, never a half-written one.
  EXPECT_FALSE(fs::exists(Board("SFQUIPWL.HIS")));
  ASSERT_TRUE(files_.RenameTemporaryInto(*name, "SFQUIPWL.HIS").ok());
  EXPECT_EQ(board_.ReadFile("SFQUIPWL.HIS"), bytes);
  EXPECT_EQ(Entries(board_.path()), std::vector<std::string>{"SFQUIPWL.HIS"});
}

// A folder is listed once and its listing kept while the folder is
// unchanged: names made afterwards, by the door or anyone, must still be
// found in another spelling, and temporaries still swept.
void SettleFolder() {
  // A listing is kept only of a folder that has not changed for a tenth of
  // a second (its change time is as coarse as the kernel's tick).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST_F(DosFilesTest, AListedFolderStillFindsWhatTheDoorMadeSinceInAnySpelling) {
  using Make = std::function<bool(LinuxDosFiles&)>;
  // Every way of making a file is tried, since each one must see to it that a kept listing does
  // not hide the new name.
  const std::pair<const char*, Make> makers[] = {
      {"OpenRecordFile", [](LinuxDosFiles& f) { return f.OpenRecordFile("C:\\W\\NEW.DAT").ok(); }},
      {"Append", [](LinuxDosFiles& f) { return f.Append("C:\\W\\NEW.DAT", "x").ok(); }},
      {"AppendLine", [](LinuxDosFiles& f) { return f.AppendLine("C:\\W\\NEW.DAT", "x").ok(); }},
      {"ReplaceTextFile",
       [](LinuxDosFiles& f) { return f.ReplaceTextFile("C:\\W\\NEW.DAT", {"x"}).ok(); }},
      {"ReplaceFile", [](LinuxDosFiles& f) { return f.ReplaceFile("C:\\W\\NEW.DAT", "x").ok(); }},
      {"RenameTemporaryInto",
       [](LinuxDosFiles& f) {
         const Result<std::string> name = f.WriteTemporaryFile("C:\\W\\NEW.DAT", "x");
         return name.ok() && f.RenameTemporaryInto(*name, "C:\\W\\NEW.DAT").ok();
       }},
  };
  for (const auto& [label, make] : makers) {
    SCOPED_TRACE(label);
    fs::remove_all(Board("W"));
    fs::create_directory(Board("W"));
    // Without the pause the listing would not be kept, and the test would pass without ever asking
    // a kept one.
    SettleFolder();
    // A new object for every maker, so no listing is left over from the folder of the same name
    // that was just removed.
    LinuxDosFiles files(DriveCAt(board_.path()), board_.path());
    ASSERT_TRUE(files.HostPath("C:\\W\\ABSENT.DAT").ok());  // lists the folder
    ASSERT_TRUE(make(files));
    // The name is asked for in small letters, so NEW.DAT can be found only as a case variant. An
    // outdated listing would not have it, and the answer would be the spelling asked for.
    const Result<fs::path> host = files.HostPath("c:\\w\\new.dat");
    ASSERT_TRUE(host.ok());
    EXPECT_EQ(*host, Board("W") / "NEW.DAT");
  }
}

TEST_F(DosFilesTest, LeftoverSweepFindsTemporariesBeforeAndFromTheListing) {
  fs::create_directory(Board("W"));
  // The name has the form of a temporary for SFQUIPWL.TXT: a dot, the file's name, two numbers and
  // .tmp. It is there before the folder is first listed.
  board_.WriteFile("W/.SFQUIPWL.TXT.1.1.tmp", "a dead run's");
  SettleFolder();
  ASSERT_TRUE(files_.HostPath("C:\\W\\SFQUIPWL.NEW").ok());  // lists the folder
  // Another process's case variant, made after the listing, is found.
  board_.WriteFile("W/sfquipwl.new", "");
  const Result<fs::path> variant = files_.HostPath("C:\\W\\SFQUIPWL.NEW");
  ASSERT_TRUE(variant.ok());
  EXPECT_EQ(*variant, Board("W") / "sfquipwl.new");
  fs::remove(Board("W/sfquipwl.new"));
  const Result<std::string> own = files_.WriteTemporaryFile("C:\\W\\SFQUIPWL.HIS", "mine");
  ASSERT_TRUE(own.ok());
  // Each sweep takes only the temporaries of the name it is given, so two calls are needed to
  // empty the folder. The second removes a temporary this very object has just written: do not
  // sweep a name between writing its temporary and renaming it into place.
  ASSERT_TRUE(files_.RemoveLeftoverTemporaries("C:\\W\\SFQUIPWL.TXT").ok());
  ASSERT_TRUE(files_.RemoveLeftoverTemporaries("C:\\W\\SFQUIPWL.HIS").ok());
  EXPECT_EQ(Entries(Board("W")), std::vector<std::string>{});
  // Swept once, and the listing knows: a new temporary is swept again.
  const Result<std::string> again = files_.WriteTemporaryFile("C:\\W\\SFQUIPWL.TXT", "again");
  ASSERT_TRUE(again.ok());
  // The first sweep of this name must not be remembered as having settled the matter, or this
  // later temporary would be passed over.
  ASSERT_TRUE(files_.RemoveLeftoverTemporaries("C:\\W\\SFQUIPWL.TXT").ok());
  EXPECT_EQ(Entries(Board("W")), std::vector<std::string>{});
}

TEST_F(DosFilesTest, AppendCreatesTheFileThenAddsToIt) {
  fs::create_directory(Board("display"));
  ASSERT_TRUE(files_.Append("C:\\DISPLAY\\7.BBS", "first\r\n").ok());
  // The second call spells the path differently and must add to 7.BBS, not make a second file
  // beside it.
  ASSERT_TRUE(files_.Append("c:\\display\\7.bbs", "second\r\n").ok());
  EXPECT_EQ(Entries(Board("display")), std::vector<std::string>{"7.BBS"});
  // Append writes the text as given; both line ends come from the caller.
  EXPECT_EQ(board_.ReadFile("display/7.BBS"), "first\r\nsecond\r\n");
}

}  // namespace
}  // namespace quipwall
