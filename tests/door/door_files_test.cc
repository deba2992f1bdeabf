/*
 * Exercises the record, text, history and commit operations on real files in a temporary folder,
 * with failures injected between the door and the disk. Calls go from the Door through
 * FlakyDosFiles to LinuxDosFiles; the fixture's trap gathers failure codes and answers retry, so
 * an injected failure should leave both its code and a finished operation behind. A commit writes
 * temporaries, puts an intent in place and then moves history, text and record. The killed-run
 * tables lay out the files each step would leave, and LoadRecords with UpdatePostRecord must bring
 * them back to one whole post.
 */
#include "door/door_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "door/records.h"
#include "doorkit/program_end.h"
#include "fakes/fake_platform.h"
#include "fakes/forwarding_record_file.h"
#include "fakes/open_descriptors.h"
#include "fakes/record_bytes.h"
#include "platform/linux_dos_files.h"
#include "platform/result.h"

namespace quipwall {
namespace {

using testing::FakePlatform;
using testing::ForwardingDosFiles;
using testing::HistoryEntryBytes;
using testing::OpenDescriptorCount;
using testing::ScopedTempDir;

// Also serves as a complete set-up file in one case: signed, but with no fields after the
// signature.
const std::string kSignatureBytes = testing::SignatureBytes();

/// A shown post by `name`, read `times_read` times.
std::string PostBytes(std::int16_t times_read, std::string_view name) {
  // The leading 1 marks the author as shown; the erased and restored posts further down pass 0
  // there.
  return testing::PostRecordBytes(1, times_read, name);
}

/// The post by "Old Author" read three times (PostBytes(3, ...)) as the
/// history keeps it when replaced at the fake clock's noon.
testing::KeptPostFields OldAuthorKept(std::string text, std::uint32_t number = 0) {
  // The number stays 0 for entries of the older history format, which hold none; tests of the
  // appending format give one. The name is padded to its 30 characters, as it stands in the
  // record.
  testing::KeptPostFields kept;
  kept.number = number;
  kept.author_name = testing::FixedText("Old Author", 30);
  kept.author_shown = 1;
  kept.times_read = 3;
  kept.replaced_at = "12-23-2026 12:00:00";
  kept.text = std::move(text);
  return kept;
}

/// A set-up record: PostingOff as given, CommPort 1, SysopSecurity 99 and
/// LinesPerPost 12, the rest zero.
std::string SetupBytes(std::int16_t posting_off) {
  testing::SetupFields fields = testing::ZeroSetupFields();
  fields.posting_off = posting_off;
  fields.comm_port = 1;
  fields.sysop_security = 99;
  fields.lines_per_post = 12;
  return testing::SetupRecordBytes(fields);
}

/// A record file that fails its next operations of one kind with a code,
/// then behaves as the real file beneath it.
class FlakyRecordFile : public testing::ForwardingRecordFile {
 public:
  // Takes over the real file. The two counts belong to this handle alone and are worked off one
  // failing call at a time.
  FlakyRecordFile(std::unique_ptr<RecordFile> real, int failing_writes, int failing_reads)
      : ForwardingRecordFile(std::move(real)),
        failing_writes_(failing_writes),
        failing_reads_(failing_reads) {}
  // Counted down before failing, so that a retry can get through: with one failing read the first
  // call gives kDeviceIo and the second reaches the file.
  Result<std::string> ReadAt(std::int64_t offset, std::size_t size) override {
    if (failing_reads_ > 0) {
      --failing_reads_;
      return Result<std::string>::Failure(run_time_error::kDeviceIo);
    }
    return ForwardingRecordFile::ReadAt(offset, size);
  }
  // A failing write never reaches the real file, so the record on the disk stays as it was until a
  // later try succeeds.
  Status WriteAt(std::int64_t offset, std::string_view bytes, WriteReach reach) override {
    if (failing_writes_ > 0) {
      --failing_writes_;
      return Status::Failure(run_time_error::kDiskFull);
    }
    return ForwardingRecordFile::WriteAt(offset, bytes, reach);
  }

 private:
  int failing_writes_ = 0;
  int failing_reads_ = 0;
};

/// The real file layer with failures injected on request.
class FlakyDosFiles : public ForwardingDosFiles {
 public:
  // The real layer is handed to the base and also kept as real_, which the overrides here call. It
  // is held by reference and must outlive this object.
  explicit FlakyDosFiles(DosFiles& real) : ForwardingDosFiles(real), real_(real) {}

  Result<std::unique_ptr<RecordFile>> OpenRecordFile(std::string_view dos_path) override {
    // Counted before the failure check, so this is the number of tries and not of files opened.
    ++record_opens;
    if (failing_opens > 0) {
      --failing_opens;
      return Result<std::unique_ptr<RecordFile>>::Failure(run_time_error::kPermissionDenied);
    }
    auto real = real_.OpenRecordFile(dos_path);
    // A genuine failure passes through as it is and leaves the pending write and read failures for
    // the next file that does open.
    if (!real.ok()) return real;
    std::unique_ptr<RecordFile> file =
        std::make_unique<FlakyRecordFile>(std::move(real).value(), failing_writes, failing_reads);
    // The pending failures now belong to the file just made. Without these two lines each file
    // opened later would fail in the same way.
    failing_writes = 0;
    failing_reads = 0;
    return file;
  }

  Result<std::string> WriteTemporaryText(std::string_view dos_path,
                                         const std::vector<std::string>& lines) override {
    // Failed tries count too, so a commit test can read from this number how often a commit was
    // begun.
    ++temporaries_written;
    if (failing_temporaries > 0) {
      --failing_temporaries;
      return Result<std::string>::Failure(run_time_error::kDiskFull);
    }
    return real_.WriteTemporaryText(dos_path, lines);
  }
  Result<std::string> WriteTemporaryFile(std::string_view dos_path,
                                         std::string_view bytes) override {
    if (failing_file_temporaries > 0) {
      --failing_file_temporaries;
      return Result<std::string>::Failure(run_time_error::kDiskFull);
    }
    return real_.WriteTemporaryFile(dos_path, bytes);
  }
  /// Fails after the real file layer put the file in place, the worst case
  /// for the one who undoes it.
  Status ReplaceFile(std::string_view dos_path, std::string_view bytes) override {
    // The real result is kept for the case without a failure; with one, the caller hears of an
    // error although the new file is already in place and has to be taken away again.
    Status placed = real_.ReplaceFile(dos_path, bytes);
    if (failing_replaces > 0) {
      --failing_replaces;
      return Status::Failure(run_time_error::kDeviceIo);
    }
    return placed;
  }

  int failing_opens = 0;
  int failing_temporaries = 0;
  /// Temporaries of bytes (the history's), apart from those of lines.
  int failing_file_temporaries = 0;
  int failing_replaces = 0;
  int temporaries_written = 0;
  /// Handed to the next record file opened.
  int failing_writes = 0;
  int failing_reads = 0;
  int record_opens = 0;

 private:
  DosFiles& real_;
};

// Tests act through door_, whose file calls pass files_ on their way to the disk, while dir_ sets
// up and reads the same files directly. What a test writes through dir_ in mid-test thus looks
// like the work of another node.
class DoorFilesTest : public ::testing::Test {
 protected:
  // The order of these members matters: each is built on the one before it, and codes_ comes
  // before the trap that writes to it. They are destroyed in reverse, so the trap is disarmed
  // while the Door and the list still exist.
  ScopedTempDir dir_;
  LinuxDosFiles real_files_{DriveMap(), dir_.path()};
  FlakyDosFiles files_{real_files_};
  FakePlatform fakes_{files_};
  Door door_{fakes_.platform()};

  /// Arms a trap that records each code and asks for a retry.
  std::vector<int> codes_;
  // Retrying suits injected failures, which run out. A lasting failure, such as a file that never
  // appears, would be tried without end, so tests of those arm an inner trap that ends the
  // program.
  TrapGuard retry_trap_{door_.traps, [this](const RunTimeFailure& failure) {
                          codes_.push_back(failure.code);
                          return TrapAction::kRetry;
                        }};

  // Looks for the exact name on the host, letter case included, unlike the door's file layer. That
  // is how a test can see that no upper-case file was made beside a lower-case one.
  bool Exists(const char* name) const { return std::filesystem::exists(dir_.path() / name); }
};

TEST_F(DoorFilesTest, LoadRecordsCreatesMissingFilesEmptyAndReportsFalse) {
  const long descriptors_before = OpenDescriptorCount();
  const LoadedRecords loaded = LoadRecords(door_);
  EXPECT_FALSE(loaded.set_up);
  ASSERT_TRUE(Exists("SFQUIPWL.DAT"));
  ASSERT_TRUE(Exists("SFQUIPWL.CFG"));
  EXPECT_EQ(std::filesystem::file_size(dir_.path() / "SFQUIPWL.DAT"), 0u);
  EXPECT_EQ(std::filesystem::file_size(dir_.path() / "SFQUIPWL.CFG"), 0u);
  // Empty files decode to the values of default records, so a caller has to go by set_up and not
  // by the fields.
  EXPECT_EQ(loaded.post, PostRecord());
  EXPECT_EQ(door_.config, ConfigRecord());
  EXPECT_EQ(OpenDescriptorCount(), descriptors_before) << "both files are closed again";
  EXPECT_TRUE(codes_.empty());
}

TEST_F(DoorFilesTest, LoadRecordsFindsTheFilesWithoutRegardToCase) {
  dir_.WriteFile("sfquipwl.dat", PostBytes(2, "Mia"));
  dir_.WriteFile("SfQuipwl.Cfg", SetupBytes(0));
  const LoadedRecords loaded = LoadRecords(door_);
  EXPECT_TRUE(loaded.set_up);
  EXPECT_EQ(loaded.post.TimesRead, 2);
  EXPECT_EQ(door_.config.SysopSecurity, 99);
  EXPECT_FALSE(Exists("SFQUIPWL.DAT")) << "no second file beside the lower-case one";
}

TEST_F(DoorFilesTest, LoadRecordsAcceptsOnlyASignedPostAndAWholeSignedSetup) {
  struct Case {
    const char* what;
    std::string post;
    std::string config;
    bool ok;
  };
  std::string unsigned_setup = SetupBytes(0);
  // Byte 5 is the last before the fields, which begin at byte 6 with PostingOff. The post is
  // spoiled at byte 0 instead, so between them the cases touch both ends of the signature.
  unsigned_setup[5] = '\x01';
  std::string unsigned_post = PostBytes(0, "Mia");
  unsigned_post[0] = 's';
  const Case cases[] = {
      {"both good", PostBytes(0, "Mia"), SetupBytes(0), true},
      {"set-up cut short", PostBytes(0, "Mia"), SetupBytes(0).substr(0, 303), false},
      {"set-up only a signature", PostBytes(0, "Mia"), kSignatureBytes, false},
      {"set-up unsigned", PostBytes(0, "Mia"), unsigned_setup, false},
      {"set-up empty", PostBytes(0, "Mia"), "", false},
      {"post unsigned", unsigned_post, SetupBytes(0), false},
      {"post empty", "", SetupBytes(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.WriteFile("SFQUIPWL.DAT", c.post);
    dir_.WriteFile("SFQUIPWL.CFG", c.config);
    const LoadedRecords loaded = LoadRecords(door_);
    EXPECT_EQ(loaded.set_up, c.ok);
    // The records are decoded from whatever bytes were there, even when they are cut or unsigned.
    // Only set_up tells whether they may be used.
    EXPECT_EQ(loaded.post, PostRecord::Decode(c.post));
    EXPECT_EQ(door_.config, ConfigRecord::Decode(c.config));
  }
}

TEST_F(DoorFilesTest, FailedOperationsGoToTheTrapAndRunAgain) {
  dir_.WriteFile("SFQUIPWL.DAT", PostBytes(4, "Mia"));
  dir_.WriteFile("SFQUIPWL.CFG", SetupBytes(0));
  // The first file fails to open twice and opens at the third try. It takes over the one failing
  // read, which is tried again on the same handle. The second file opens at once, so there are 3 +
  // 1 = 4 tries and three codes, the two for the opens first.
  files_.failing_opens = 2;
  files_.failing_reads = 1;
  const LoadedRecords loaded = LoadRecords(door_);
  EXPECT_TRUE(loaded.set_up);
  EXPECT_EQ(codes_,
            (std::vector<int>{run_time_error::kPermissionDenied, run_time_error::kPermissionDenied,
                              run_time_error::kDeviceIo}));
  EXPECT_EQ(files_.record_opens, 4);
  EXPECT_EQ(loaded.post.TimesRead, 4);
}

TEST_F(DoorFilesTest, FailedWriteIsRetriedUntilTheRecordIsWritten) {
  dir_.WriteFile("SFQUIPWL.DAT", PostBytes(4, "Mia"));
  // All three failures fall on one handle, so the trap hears three codes and the fourth write goes
  // through.
  files_.failing_writes = 3;
  UpdatePostRecord(door_, [](PostRecord& post) {
    post.TimesRead = 9;
    return true;
  });
  EXPECT_EQ(codes_, std::vector<int>(3, run_time_error::kDiskFull));
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.DAT"), PostBytes(9, "Mia"));
}

TEST_F(DoorFilesTest, FailureWithoutARetryEndsTheProgram) {
  TrapGuard ending_trap(door_.traps, [this](const RunTimeFailure& failure) -> TrapAction {
    // The code is noted with its sign turned, to tell this handler's entry from one by the
    // fixture's trap, which would note the plain number.
    codes_.push_back(-failure.code);
    // Leaves by throwing ProgramEnd, so the handler never comes to return an action.
    EndProgram(door_.kit);
  });
  files_.failing_opens = 1;
  EXPECT_THROW(LoadRecords(door_), ProgramEnd);
  EXPECT_EQ(codes_, std::vector<int>{-run_time_error::kPermissionDenied})
      << "only the innermost trap hears of the failure";
}

TEST_F(DoorFilesTest, UpdatePostRecordKeepsAChangeAnotherNodeMadeAfterTheLoad) {
  dir_.WriteFile("SFQUIPWL.DAT", PostBytes(0, "Mia"));
  dir_.WriteFile("SFQUIPWL.CFG", SetupBytes(0));
  ASSERT_TRUE(LoadRecords(door_).set_up);
  // Another node posts while this one shows the menu.
  dir_.WriteFile("SFQUIPWL.DAT", PostBytes(5, "Other Node"));

  // The change starts from the file as it is now, not from the post loaded earlier: 5 becomes 6
  // under the other author's name. Writing the loaded record back would have left Mia with 1 and
  // lost the other node's post.
  const PostRecord updated = UpdatePostRecord(door_, [](PostRecord& post) {
    ++post.TimesRead;
    return true;
  });
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.DAT"), PostBytes(6, "Other Node"));
  EXPECT_EQ(updated, PostRecord::Decode(PostBytes(6, "Other Node")));
}

TEST_F(DoorFilesTest, UpdatePostRecordWritesNothingWhenTheChangeDeclines) {
  dir_.WriteFile("SFQUIPWL.DAT", PostBytes(3, "Other Node"));
  // Returning false means that nothing is written. The recovery tests use the same answer to look
  // at the post under the lock, with the sweeping that comes with it, and leave the record alone.
  const PostRecord updated = UpdatePostRecord(door_, [](PostRecord& post) {
    post.TimesRead = 77;  // altered, yet declined
    return false;
  });
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.DAT"), PostBytes(3, "Other Node"));
  EXPECT_EQ(updated, PostRecord::Decode(PostBytes(3, "Other Node")))
      << "the record returned is the file's, not the declined change";
}

TEST_F(DoorFilesTest, UpdatePostRecordHoldsTheLockUntilWhileLockedHasRun) {
  dir_.WriteFile("SFQUIPWL.DAT", PostBytes(0, "Mia"));
  // A second handle, opened ahead of the update and through the real layer, stands for the other
  // node. It takes no part in the injected failures or the count of opens.
  std::unique_ptr<RecordFile> other_node =
      std::move(real_files_.OpenRecordFile("SFQUIPWL.DAT")).value();
  std::atomic<bool> other_node_locked{false};
  std::thread other;

  bool while_locked_ran = false;
  UpdatePostRecord(
      door_,
      [&](PostRecord& post) {
        // The file is locked by now; another handle must wait for it.
        other = std::thread([&] {
          // Started while the update holds the lock, so this call has to wait; the flag is set
          // only after it returns.
          EXPECT_TRUE(other_node->Lock().ok());
          other_node_locked = true;
        });
        post.TimesRead = 1;
        return true;
      },
      [&](const PostRecord& locked) {
        // Gives the other thread time to take the lock if it were free. A slow thread cannot make
        // the check below fail while the lock is held; it could only hide a lock released too
        // early.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(other_node_locked) << "the lock is still held while the text is written";
        EXPECT_EQ(dir_.ReadFile("SFQUIPWL.DAT"), PostBytes(1, "Mia"))
            << "the record is written before while_locked runs";
        EXPECT_EQ(locked.TimesRead, 1);
        while_locked_ran = true;
      });
  // Joined only after the update has returned: the thread cannot finish before the lock is
  // released, and a join inside while_locked would wait for a lock its own caller holds.
  other.join();
  EXPECT_TRUE(while_locked_ran);
  EXPECT_TRUE(other_node_locked) << "the lock is released when the update ends";
}

TEST_F(DoorFilesTest, UpdateConfigRecordRereadsAndWritesTheWholeRecord) {
  dir_.WriteFile("SFQUIPWL.DAT", PostBytes(0, "Mia"));
  dir_.WriteFile("SFQUIPWL.CFG", SetupBytes(0));
  ASSERT_TRUE(LoadRecords(door_).set_up);
  std::string changed_elsewhere = SetupBytes(0);
  changed_elsewhere[12] = '\x64';  // another node's set-up: SysopSecurity 100
  dir_.WriteFile("SFQUIPWL.CFG", changed_elsewhere);

  const ConfigRecord updated = UpdateConfigRecord(door_, [](ConfigRecord& config) {
    config.PostingOff = config.PostingOff != 0 ? 0 : 1;
    return true;
  });
  std::string expected = changed_elsewhere;
  // PostingOff is a two-byte number with its low byte here, so turning 0 into 1 changes this byte
  // alone. The rest must be as the other node left it, its SysopSecurity of 100 included.
  expected[6] = '\x01';
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.CFG"), expected);
  EXPECT_EQ(updated.SysopSecurity, 100);
  EXPECT_EQ(updated.PostingOff, 1);
  EXPECT_EQ(door_.config.SysopSecurity, 99) << "the run's set-up stays as start-up read it";
}

TEST_F(DoorFilesTest, ReadPostRecordReadsTheFileAgain) {
  dir_.WriteFile("SFQUIPWL.DAT", PostBytes(0, "Mia"));
  dir_.WriteFile("SFQUIPWL.CFG", SetupBytes(0));
  ASSERT_TRUE(LoadRecords(door_).set_up);
  dir_.WriteFile("SFQUIPWL.DAT", PostBytes(8, "Other Node"));
  // Counted after the load and the rewrite, so a difference can only come from ReadPostRecord's
  // own handle.
  const long descriptors_before = OpenDescriptorCount();
  EXPECT_EQ(ReadPostRecord(door_), PostRecord::Decode(PostBytes(8, "Other Node")));
  EXPECT_EQ(OpenDescriptorCount(), descriptors_before) << "the file is closed again";
}

// The text is opened while the lock is held, but a failed open reaches the
// trap only when the caller takes the text, after what it shows first.
TEST_F(DoorFilesTest, LockedPostHoldsTheFreshRecordAndItsTextOrTheFailedOpen) {
  dir_.WriteFile("SFQUIPWL.DAT", PostBytes(0, "Mia"));
  dir_.WriteFile("SFQUIPWL.TXT", "first\r\n");
  // Decides, from the record just read, whether there is a text to open. An erased post has -1
  // here and so would have none.
  const auto has_post = [](const PostRecord& post) { return post.TimesRead >= 0; };

  LockedPost shown = ReloadPostRecordWithText(door_, has_post);
  EXPECT_TRUE(shown.has_text());
  // A default failure means that the open succeeded.
  EXPECT_EQ(shown.open_failure(), RunTimeFailure{});
  EXPECT_EQ(shown.record(), PostRecord::Decode(PostBytes(0, "Mia")));
  std::unique_ptr<TextReader> text = shown.TakeText(door_);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(NextLineTrapped(door_, *text), "first");
  text.reset();

  // With the predicate answering false, TakeText gives null and calls no trap, so null stands for
  // a post without a text and not for a failure.
  LockedPost none = ReloadPostRecordWithText(door_, [](const PostRecord&) { return false; });
  EXPECT_FALSE(none.has_text());
  EXPECT_EQ(none.TakeText(door_), nullptr);

  std::filesystem::remove(dir_.path() / "SFQUIPWL.TXT");
  LockedPost missing = ReloadPostRecordWithText(door_, has_post);
  // True although the open failed: has_text says that the post should have a text, and
  // open_failure says why it is not there yet.
  EXPECT_TRUE(missing.has_text());
  EXPECT_EQ(missing.open_failure(),
            (RunTimeFailure{run_time_error::kFileNotFound, "open",
                            (dir_.path() / "SFQUIPWL.TXT").string(), "No such file or directory"}));
  EXPECT_TRUE(codes_.empty()) << "not trapped before the text is taken";
  dir_.WriteFile("SFQUIPWL.TXT", "after the retry\r\n");
  // Hands the stored failure to the trap, and on the answer to retry opens the file anew. The text
  // was written after the failed open, so what is read is the file as it is now.
  text = missing.TakeText(door_);
  EXPECT_EQ(codes_, std::vector<int>{run_time_error::kFileNotFound});
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(NextLineTrapped(door_, *text), "after the retry");
}

TEST_F(DoorFilesTest, TextFileOperationsRunThroughTheTraps) {
  ReplaceTextFileTrapped(door_, "SFQUIPWL.TXT", {"~4Hello", "", "there"});
  // Each line gets its CR LF, the empty one and the last one included.
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.TXT"), "~4Hello\r\n\r\nthere\r\n");
  AppendTrapped(door_, "12.BBS", "one\r\n");
  AppendTrapped(door_, "12.BBS", "two\r\n");
  EXPECT_EQ(dir_.ReadFile("12.BBS"), "one\r\ntwo\r\n");

  std::unique_ptr<TextReader> reader = OpenTextReaderTrapped(door_, "sfquipwl.txt");
  std::vector<std::string> lines;
  // The loop stops at nullopt, not at an empty line: the empty second line comes back as an empty
  // string that has a value.
  while (std::optional<std::string> line = NextLineTrapped(door_, *reader)) {
    lines.push_back(*line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"~4Hello", "", "there"}));
  EXPECT_TRUE(codes_.empty());
}

TEST_F(DoorFilesTest, MissingTextFileGoesToTheTrapWithFileNotFound) {
  // Armed above the fixture's trap, which would ask again and again for a file that never appears.
  TrapGuard ending_trap(door_.traps, [this](const RunTimeFailure& failure) -> TrapAction {
    codes_.push_back(failure.code);
    EndProgram(door_.kit);
  });
  EXPECT_THROW(OpenTextReaderTrapped(door_, "SFQUIPWL.DFT"), ProgramEnd);
  EXPECT_EQ(codes_, std::vector<int>{run_time_error::kFileNotFound});
}

// The trap hears of a failure as the file layer told it: what could not
// be done, to which host file, and why, so the log and standard error can
// name the file. Each case fails for real on the disk.
TEST_F(DoorFilesTest, ATrappedFailureHandsTheTrapItsFileAndItsReason) {
  // Makes a folder named post. The cases ask for POST and expect the failure to carry the host's
  // own spelling, post.
  dir_.WriteFile("post/inner.txt", "a folder where a file belongs");
  const std::string root = dir_.path().string();
  struct Case {
    const char* what;
    std::function<void(Door&)> operation;
    RunTimeFailure handed;
  };
  // A path that matches something on the disk is reported in the disk's letter case; NOWHERE
  // matches nothing and stays as it was asked for, with its backslash turned into the host's
  // slash.
  const Case cases[] = {
      {"a missing text file",
       [](Door& door) { OpenTextReaderTrapped(door, "SFQUIPWL.DFT"); },
       {run_time_error::kFileNotFound, "open", root + "/SFQUIPWL.DFT",
        "No such file or directory"}},
      {"an append to a folder",
       [](Door& door) { AppendTrapped(door, "POST", "x"); },
       {run_time_error::kPathFileAccess, "append to", root + "/post", "Is a directory"}},
      {"a file replaced in a missing folder",
       [](Door& door) { ReplaceTextFileTrapped(door, "NOWHERE\\SFQUIPWL.TXT", {"x"}); },
       {run_time_error::kPathNotFound, "replace", root + "/NOWHERE/SFQUIPWL.TXT",
        "the folder " + root + "/NOWHERE does not exist"}},
      {"a record file that is a folder",
       [](Door& door) { OpenRecordFileTrapped(door, "POST"); },
       {run_time_error::kPathFileAccess, "open", root + "/post", "Is a directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // New for each case, and the handler ends the program at the first failure. A failure reported
    // twice on its way up would make the list longer than the one entry expected.
    std::vector<RunTimeFailure> handed;
    TrapGuard ending_trap(door_.traps, [&](const RunTimeFailure& failure) -> TrapAction {
      handed.push_back(failure);
      EndProgram(door_.kit);
    });
    EXPECT_THROW(c.operation(door_), ProgramEnd);
    EXPECT_EQ(handed, std::vector<RunTimeFailure>{c.handed});
  }
}

// A post whose text cannot be put beside SFQUIPWL.TXT (its folder went
// away under the open record) tells the trap which temporary could not be
// written where, and why.
TEST_F(DoorFilesTest, ACommitWhoseTemporaryCannotBeWrittenNamesItsPlace) {
  // A folder inside the test's own, with a file layer rooted in it, because it is removed in the
  // middle of the test.
  const std::filesystem::path board = dir_.path() / "board";
  std::filesystem::create_directory(board);
  LinuxDosFiles board_files(DriveMap(), board);
  FakePlatform board_fakes(board_files);
  Door door(board_fakes.platform());
  std::vector<RunTimeFailure> handed;
  const TrapGuard ending_trap(door.traps, [&](const RunTimeFailure& failure) -> TrapAction {
    handed.push_back(failure);
    EndProgram(door.kit);
  });
  const std::unique_ptr<RecordFile> post_file = OpenRecordFileTrapped(door, "SFQUIPWL.DAT");
  // On Linux an open file outlives the removal of its folder, so the record's handle stays usable
  // and the commit first fails where it needs the folder: at the temporary for the text.
  std::filesystem::remove_all(board);
  EXPECT_THROW(CommitRestoredPost(door, *post_file, PostRecord{}, "kept text\r\n", 0), ProgramEnd);
  const RunTimeFailure expected{run_time_error::kPathNotFound, "write a temporary file beside",
                                (board / "SFQUIPWL.TXT").string(),
                                "the folder " + board.string() + " does not exist"};
  EXPECT_EQ(handed, std::vector<RunTimeFailure>{expected});
}

/// The names in a folder.
std::set<std::string> FolderNames(const std::filesystem::path& folder) {
  // Being sorted, the set compares equal whatever order the folder is listed in, and an unexpected
  // extra name fails a test just as a missing one does.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// This intent names no history temporary and holds no history entry, so recovery has only the
// record and the text to finish.
std::string IntentBytes(std::string_view record, std::string_view temporary) {
  PostIntent intent;
  intent.record = std::string(record);
  intent.text_temporary = std::string(temporary);
  return intent.Encode();
}

/// Boards a killed run can leave, each put in order by the next run.
TEST_F(DoorFilesTest, NextRunFinishesACommittedPostDropsAnUncommittedOneAndSweepsTemporaries) {
  const std::string old_record = PostBytes(3, "Old Author");
  const std::string new_record = PostBytes(0, "New Author");
  const std::string old_text = "~7Written by Old Author\r\n";
  const std::string new_text = "~7Written by New Author\r\n";
  // A temporary's name is a dot, the name of the file it is meant for, two numbers and tmp. Names
  // of this shape are the ones recovery takes from an intent or sweeps away, in either letter
  // case; the look-alikes below each break it in one place.
  const std::string temporary = ".SFQUIPWL.TXT.4242.1.tmp";
  const std::string whole_intent = IntentBytes(new_record, temporary);
  std::string bad_check = whole_intent;
  // Turns over the lowest bit of the last byte. The length stays right, so this intent, unlike the
  // cut one, can only be refused by its check.
  bad_check.back() = static_cast<char>(bad_check.back() ^ 1);
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // beside SFQUIPWL.CFG
    std::string record_after;
    std::string text_after;
  };
  // What divides these cases is a whole and valid SFQUIPWL.NEW. With it the new record and text
  // must come out, however far the commit had got; without it the old pair stays. In the second
  // and third cases the temporary is missing because it has already become SFQUIPWL.TXT, and
  // recovery has to take that step as done instead of failing on it.
  const Case cases[] = {
      {"killed after the commit, text still a temporary",
       {{"SFQUIPWL.DAT", old_record},
        {"SFQUIPWL.TXT", old_text},
        {temporary, new_text},
        {"SFQUIPWL.NEW", whole_intent}},
       new_record,
       new_text},
      {"killed after the text was renamed, before the record",
       {{"SFQUIPWL.DAT", old_record}, {"SFQUIPWL.TXT", new_text}, {"SFQUIPWL.NEW", whole_intent}},
       new_record,
       new_text},
      {"killed after the record, before the intent went",
       {{"SFQUIPWL.DAT", new_record}, {"SFQUIPWL.TXT", new_text}, {"SFQUIPWL.NEW", whole_intent}},
       new_record,
       new_text},
      {"intent cut short",
       {{"SFQUIPWL.DAT", old_record},
        {"SFQUIPWL.TXT", old_text},
        {temporary, new_text},
        {"SFQUIPWL.NEW", whole_intent.substr(0, whole_intent.size() - 3)}},
       old_record,
       old_text},
      {"intent whose check fails",
       {{"SFQUIPWL.DAT", old_record},
        {"SFQUIPWL.TXT", old_text},
        {temporary, new_text},
        {"SFQUIPWL.NEW", bad_check}},
       old_record,
       old_text},
      {"empty intent",
       {{"SFQUIPWL.DAT", old_record}, {"SFQUIPWL.TXT", old_text}, {"SFQUIPWL.NEW", ""}},
       old_record,
       old_text},
      {"intent naming a file that is no temporary of the door's",
       {{"SFQUIPWL.DAT", old_record},
        {"SFQUIPWL.TXT", old_text},
        {"SFQUIPWL.NEW", IntentBytes(new_record, "SFQUIPWL.CFG")}},
       old_record,
       old_text},
      {"stray temporaries of the text and of the intent, no intent",
       {{"SFQUIPWL.DAT", old_record},
        {"SFQUIPWL.TXT", old_text},
        {temporary, new_text},
        {".SFQUIPWL.TXT.17.3.tmp", "x"},
        {".sfquipwl.txt.5.1.tmp", "x"},
        {".SFQUIPWL.NEW.17.2.tmp", "x"}},
       old_record,
       old_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A board for each case: the folder's names are compared exactly, so leftovers of an earlier
    // case would count against this one.
    ScopedTempDir board;
    LinuxDosFiles files{DriveMap(), board.path()};
    FakePlatform fakes{files};
    Door door{fakes.platform()};
    board.WriteFile("SFQUIPWL.CFG", SetupBytes(0));
    for (const auto& [name, bytes] : c.files) board.WriteFile(name, bytes);
    // Names that only look like the door's temporaries are not its own.
    const std::set<std::string> not_the_doors = {"SFQUIPWL.TXT.1.2.tmp", ".SFQUIPWL.TXT.x.tmp",
                                                 ".SFQUIPWL.TXT.1.2.tmp.bak", ".OTHER.1.2.tmp"};
    for (const std::string& name : not_the_doors) board.WriteFile(name, "keep");

    // The next logon display on any node: its start, which finishes a
    // committed post, then its look at the post under the lock, which
    // also sweeps what an uncommitted one left.
    const LoadedRecords loaded = LoadRecords(door);
    ASSERT_TRUE(loaded.set_up);
    EXPECT_EQ(loaded.post, PostRecord::Decode(c.record_after));
    const PostRecord swept = UpdatePostRecord(door, [](PostRecord&) { return false; });

    EXPECT_EQ(board.ReadFile("SFQUIPWL.DAT"), c.record_after);
    EXPECT_EQ(board.ReadFile("SFQUIPWL.TXT"), c.text_after);
    EXPECT_EQ(swept, PostRecord::Decode(c.record_after));
    // The look-alikes plus the three files of the board, and nothing else. Sweeping too little
    // leaves a name over, sweeping too much loses one, and a surviving intent shows as well.
    std::set<std::string> expected = not_the_doors;
    expected.insert({"SFQUIPWL.CFG", "SFQUIPWL.DAT", "SFQUIPWL.TXT"});
    EXPECT_EQ(FolderNames(board.path()), expected);
  }
}

TEST_F(DoorFilesTest, CommitPostLeavesTheNewPairAndNoFileOfItsOwnBeside) {
  dir_.WriteFile("SFQUIPWL.DAT", PostBytes(3, "Old Author"));
  dir_.WriteFile("SFQUIPWL.TXT", "~7old\r\n");
  const PostRecord posted = PostRecord::Decode(PostBytes(0, "New Author"));
  {
    // The commit gets the handle that was opened under the lock. The braces close it before the
    // files are checked, so what is read is what another run would find.
    std::unique_ptr<RecordFile> file = OpenPostRecordLocked(door_);
    CommitPost(door_, *file, posted, {"~7one", "~7two"});
  }
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.DAT"), PostBytes(0, "New Author"));
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.TXT"), "~7one\r\n~7two\r\n");
  EXPECT_EQ(FolderNames(dir_.path()),
            (std::set<std::string>{"SFQUIPWL.DAT", "SFQUIPWL.HIS", "SFQUIPWL.TXT"}));
  // The replaced post goes into the history with the text it had, its count of reads and the fake
  // clock's time. As the first entry of a new history it gets number 1.
  EXPECT_EQ(testing::DecodeHistoryFile(dir_.ReadFile("SFQUIPWL.HIS")),
            std::vector<testing::KeptPostFields>{OldAuthorKept("~7old\r\n", 1)});
  EXPECT_TRUE(codes_.empty());
}

// Under a trap that answers "retry" a failed step of the commit leaves
// nothing behind and the commit is made again from the text.
TEST_F(DoorFilesTest, FailedCommitIsUndoneAndARetryMakesItWhole) {
  struct Case {
    int failing_temporaries;
    int failing_replaces;
    std::vector<int> codes;
    int temporaries_written;
    // Has a default because only the last case fails the history's temporary.
    int failing_file_temporaries = 0;
  };
  // A failed step starts the commit again from the text, so one failure means two text temporaries
  // and two failures three. In the third case round one stops at the text's temporary, round two
  // at ReplaceFile, and round three goes through. In the last case the text's temporary is already
  // written when the history's fails, so it is counted in both rounds.
  for (const Case& c :
       {Case{1, 0, {run_time_error::kDiskFull}, 2}, Case{0, 1, {run_time_error::kDeviceIo}, 2},
        Case{1, 1, {run_time_error::kDiskFull, run_time_error::kDeviceIo}, 3},
        Case{0, 0, {run_time_error::kDiskFull}, 2, 1}}) {
    SCOPED_TRACE(c.codes.size());
    dir_.WriteFile("SFQUIPWL.DAT", PostBytes(3, "Old Author"));
    dir_.WriteFile("SFQUIPWL.TXT", "~7old\r\n");
    // The fixture's folder is shared by the cases. A history left by the one before would add
    // entries and raise the numbers, and the check for a single entry numbered 1 would fail.
    std::filesystem::remove(dir_.path() / "SFQUIPWL.HIS");
    codes_.clear();
    files_.temporaries_written = 0;
    files_.failing_temporaries = c.failing_temporaries;
    files_.failing_replaces = c.failing_replaces;
    files_.failing_file_temporaries = c.failing_file_temporaries;
    const PostRecord posted = PostRecord::Decode(PostBytes(0, "New Author"));
    {
      std::unique_ptr<RecordFile> file = OpenPostRecordLocked(door_);
      CommitPost(door_, *file, posted, {"~7one"});
    }
    EXPECT_EQ(codes_, c.codes);
    EXPECT_EQ(files_.temporaries_written, c.temporaries_written);
    EXPECT_EQ(dir_.ReadFile("SFQUIPWL.DAT"), PostBytes(0, "New Author"));
    EXPECT_EQ(dir_.ReadFile("SFQUIPWL.TXT"), "~7one\r\n");
    // The undone rounds must leave neither an intent nor a temporary behind, although the injected
    // ReplaceFile failure comes after its file was placed.
    EXPECT_EQ(FolderNames(dir_.path()),
              (std::set<std::string>{"SFQUIPWL.DAT", "SFQUIPWL.HIS", "SFQUIPWL.TXT"}));
    EXPECT_EQ(testing::DecodeHistoryFile(dir_.ReadFile("SFQUIPWL.HIS")),
              std::vector<testing::KeptPostFields>{OldAuthorKept("~7old\r\n", 1)})
        << "the replaced post is kept once, however often the commit was made again";
  }
}

/// A post's record, text and history: as a killed commit found them, or
/// as the commit makes them.
struct PostFiles {
  std::string record;
  std::string text;
  // Matters only for the state before the commit. The callers leave it empty for the new post,
  // because each KilledCommit states its own history afterwards.
  std::string history;
};

/// A commit killed at some step: the files it had written by then, and
/// the record and history the next run must leave.
struct KilledCommit {
  std::string name;
  // Written over the board's old files, so an entry named SFQUIPWL.TXT or SFQUIPWL.HIS stands for
  // a step of the commit already done.
  std::vector<std::pair<std::string, std::string>> files;
  std::string record_after;
  std::string history_after;
};

/// Each killed commit on a board of `before`, put in order by the next
/// run and then by one more, which changes nothing: the old post or the
/// new one (`made`'s record and text), whole, and nothing left over.
void ExpectEachKilledCommitPutInOrder(const std::vector<KilledCommit>& cases,
                                      const PostFiles& before, const PostFiles& made) {
  for (const KilledCommit& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir board;
    LinuxDosFiles files{DriveMap(), board.path()};
    FakePlatform fakes{files};
    Door door{fakes.platform()};
    board.WriteFile("SFQUIPWL.CFG", SetupBytes(0));
    board.WriteFile("SFQUIPWL.DAT", before.record);
    board.WriteFile("SFQUIPWL.TXT", before.text);
    board.WriteFile("SFQUIPWL.HIS", before.history);
    for (const auto& [name, bytes] : c.files) board.WriteFile(name, bytes);

    // Both rounds use the same folder. The first may have an intent to finish; the second finds
    // none and has to give the very same bytes, which shows that no history entry is added twice.
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("recovery " + std::to_string(run));
      ASSERT_TRUE(LoadRecords(door).set_up);
      UpdatePostRecord(door, [](PostRecord&) { return false; });
      // The expected text follows from the expected record, so a new record beside an old text, or
      // the reverse, fails in every case.
      const bool posted = c.record_after == made.record;
      EXPECT_EQ(board.ReadFile("SFQUIPWL.DAT"), c.record_after);
      EXPECT_EQ(board.ReadFile("SFQUIPWL.TXT"), posted ? made.text : before.text);
      EXPECT_EQ(board.ReadFile("SFQUIPWL.HIS"), c.history_after);
      EXPECT_EQ(FolderNames(board.path()), (std::set<std::string>{"SFQUIPWL.CFG", "SFQUIPWL.DAT",
                                                                  "SFQUIPWL.HIS", "SFQUIPWL.TXT"}));
    }
  }
}

/// The door's files after a killed run left a post with its history, and
/// after the next run put them in order (twice, to show a second recovery
/// changes nothing more).
TEST_F(DoorFilesTest, NextRunPutsTheReplacedPostInTheHistoryOnceOrNotAtAll) {
  const std::string old_record = PostBytes(3, "Old Author");
  const std::string new_record = PostBytes(0, "New Author");
  const std::string old_text = "~7Written by Old Author\r\n";
  const std::string new_text = "~7Written by New Author\r\n";
  testing::KeptPostFields earlier;
  earlier.author_name = testing::FixedText("Earlier", 30);
  earlier.text = "~7Written by Earlier\r\n";
  const std::string history_before = testing::HistoryFileBytes({HistoryEntryBytes(earlier)});
  // The new entry stands ahead of the earlier one in this format, so it cannot simply be added at
  // the end. The history is written whole to a temporary, and the intent names that temporary.
  const std::string history_after = testing::HistoryFileBytes(
      {HistoryEntryBytes(OldAuthorKept(old_text)), HistoryEntryBytes(earlier)});
  const std::string text_temporary = ".SFQUIPWL.TXT.4242.1.tmp";
  const std::string history_temporary = ".SFQUIPWL.HIS.4242.2.tmp";
  PostIntent intent;
  intent.record = new_record;
  intent.text_temporary = text_temporary;
  intent.history_temporary = history_temporary;
  PostIntent foreign = intent;
  // Names the board's set-up file. Renaming that over the history would lose the set-up, so the
  // whole intent has to be refused, its good text temporary included, and the old post stays.
  foreign.history_temporary = "SFQUIPWL.CFG";
  // The cases follow the order of a commit: the intent in place, the history renamed, the text
  // renamed. A temporary missing from a later case has become the file it was meant for. The
  // record still on the board is the old one each time, so it is recovery that writes the new one.
  const std::vector<KilledCommit> cases = {
      {"killed before the intent was in place",
       {{text_temporary, new_text}, {history_temporary, history_after}},
       old_record,
       history_before},
      {"killed after the commit, both still temporaries",
       {{text_temporary, new_text},
        {history_temporary, history_after},
        {"SFQUIPWL.NEW", intent.Encode()}},
       new_record,
       history_after},
      {"killed after the history was renamed",
       {{text_temporary, new_text},
        {"SFQUIPWL.HIS", history_after},
        {"SFQUIPWL.NEW", intent.Encode()}},
       new_record,
       history_after},
      {"killed after the text was renamed too",
       {{"SFQUIPWL.TXT", new_text},
        {"SFQUIPWL.HIS", history_after},
        {"SFQUIPWL.NEW", intent.Encode()}},
       new_record,
       history_after},
      {"an intent naming a history that is no temporary of the door's",
       {{text_temporary, new_text}, {"SFQUIPWL.NEW", foreign.Encode()}},
       old_record,
       history_before},
  };
  ExpectEachKilledCommitPutInOrder(cases, {old_record, old_text, history_before},
                                   {new_record, new_text, {}});
}

/// As above for a post that appends to the history: however far the
/// append got, the next run cuts the file back to the length the intent
/// holds and appends the entry once.
TEST_F(DoorFilesTest, NextRunAppendsTheReplacedPostToTheHistoryOnceOrNotAtAll) {
  const std::string old_record = PostBytes(3, "Old Author");
  const std::string new_record = PostBytes(0, "New Author");
  const std::string old_text = "~7Written by Old Author\r\n";
  const std::string new_text = "~7Written by New Author\r\n";
  testing::KeptPostFields earlier = OldAuthorKept("~7Written by Earlier\r\n", 1);
  const std::string history_before = testing::HistoryFile2Of({earlier});
  // Numbered 2 because the history already holds number 1. These are the exact bytes the intent
  // carries, so the history after recovery can be compared with the old file plus this string.
  const std::string entry = testing::HistoryEntry2Bytes(OldAuthorKept(old_text, 2), 2, 2);
  const std::string history_after = history_before + entry;
  const std::string text_temporary = ".SFQUIPWL.TXT.4242.1.tmp";
  PostIntent intent;
  intent.record = new_record;
  intent.text_temporary = text_temporary;
  intent.history_entry = entry;
  // A rename can be found done, but an append made twice would give two entries. Cutting the file
  // back to this length first makes the step repeatable: whether none, 40 or all of the entry's
  // bytes had arrived, the same file results.
  intent.history_length = static_cast<std::int64_t>(history_before.size());
  const std::vector<KilledCommit> cases = {
      {"killed before the intent was in place",
       {{text_temporary, new_text}},
       old_record,
       history_before},
      {"killed before the append",
       {{text_temporary, new_text}, {"SFQUIPWL.NEW", intent.Encode()}},
       new_record,
       history_after},
      {"killed inside the append",
       {{text_temporary, new_text},
        {"SFQUIPWL.HIS", history_before + entry.substr(0, 40)},
        {"SFQUIPWL.NEW", intent.Encode()}},
       new_record,
       history_after},
      {"killed after the append",
       {{text_temporary, new_text},
        {"SFQUIPWL.HIS", history_after},
        {"SFQUIPWL.NEW", intent.Encode()}},
       new_record,
       history_after},
      {"killed after the text was renamed too",
       {{"SFQUIPWL.TXT", new_text},
        {"SFQUIPWL.HIS", history_after},
        {"SFQUIPWL.NEW", intent.Encode()}},
       new_record,
       history_after},
  };
  ExpectEachKilledCommitPutInOrder(cases, {old_record, old_text, history_before},
                                   {new_record, new_text, {}});
}

TEST_F(DoorFilesTest, CommitPostKeepsTheReplacedPostUnlessThereIsNoneOrTheHistoryIsNotItsOwn) {
  const std::string old_text = "~7old\r\n";
  const std::string kept_one = HistoryEntryBytes(OldAuthorKept("~7kept one\r\n"));
  const std::string kept_two = HistoryEntryBytes(OldAuthorKept("~7kept two\r\n"));
  const std::string two_kept = testing::HistoryFileBytes({kept_one, kept_two});
  const std::string two_appended = testing::HistoryFile2Of(
      {OldAuthorKept("~7kept one\r\n", 2), OldAuthorKept("~7kept two\r\n", 1)});
  // The extra field numbered 9 makes the history read as kNewer, which the end of this test
  // confirms. Without that check the row could pass for another reason, such as plain damage.
  const std::string newer = testing::HistoryFileBytes(
      {HistoryEntryBytes(OldAuthorKept("x"), testing::HistoryFieldBytes(9, "later"))});
  // The history's view of a record made with 0, -1 and an empty name: the author stands there as
  // 30 blanks, not as an empty string.
  testing::KeptPostFields erased = OldAuthorKept(old_text);
  erased.author_name = std::string(30, ' ');
  erased.author_shown = 0;
  erased.times_read = -1;
  erased.number = 1;
  struct Case {
    std::string name;
    // How many replaced posts the history is to count. With 0 nothing is kept, and a history
    // already there stays byte for byte as it was.
    std::size_t limit;
    std::string record;  // the post being replaced
    std::optional<std::string> text;
    std::optional<std::string> history;   // SFQUIPWL.HIS before; nullopt: none
    std::optional<std::string> expected;  // after; nullopt: none
  };
  // Appending goes on past the limit for a while. With limit 2 and two entries in the file, a
  // third makes three, which is not above 2 x 2 = 4, so it is appended and its first count says 2
  // instead of 3. With limit 1 three is above 2 x 1 = 2, so the file is written again with the
  // newest entry alone, which keeps its number 3.
  const Case cases[] = {
      {"the first replaced post starts the history", 20, PostBytes(3, "Old Author"), old_text,
       std::nullopt, testing::HistoryFile2Of({OldAuthorKept(old_text, 1)})},
      // An older version's entries, without numbers: the one that stays is
      // written with the number it has, 2, and the new one joins as 3.
      {"an older format's file is written again, trimmed to the limit", 2,
       PostBytes(3, "Old Author"), old_text, two_kept,
       testing::HistoryFile2Of({OldAuthorKept(old_text, 3), OldAuthorKept("~7kept one\r\n", 2)})},
      {"appended", 20, PostBytes(3, "Old Author"), old_text, two_appended,
       two_appended + testing::HistoryEntry2Bytes(OldAuthorKept(old_text, 3), 3, 3)},
      {"appended past the limit: only the newest two counted", 2, PostBytes(3, "Old Author"),
       old_text, two_appended,
       two_appended + testing::HistoryEntry2Bytes(OldAuthorKept(old_text, 3), 2, 3)},
      {"compacted once past twice the limit", 1, PostBytes(3, "Old Author"), old_text, two_appended,
       testing::HistoryFile2Of({OldAuthorKept(old_text, 3)})},
      {"an erased post is kept: its text is still there", 20, testing::PostRecordBytes(0, -1, ""),
       old_text, std::nullopt, testing::HistoryFile2Of({erased})},
      {"keeping off", 0, PostBytes(3, "Old Author"), old_text, two_kept, two_kept},
      {"keeping off writes no history", 0, PostBytes(3, "Old Author"), old_text, std::nullopt,
       std::nullopt},
      {"no text to keep", 20, PostBytes(3, "Old Author"), std::nullopt, two_kept, two_kept},
      {"a text larger than any post", 20, PostBytes(3, "Old Author"),
       std::string(kMostKeptTextBytes + 1, 'x'), two_kept, two_kept},
      {"a damaged history is left as it is", 20, PostBytes(3, "Old Author"), old_text,
       two_kept.substr(0, two_kept.size() - 1), two_kept.substr(0, two_kept.size() - 1)},
      {"a newer version's history is left as it is", 20, PostBytes(3, "Old Author"), old_text,
       newer, newer},
      {"a history whose newest entry is cut is left as it is", 20, PostBytes(3, "Old Author"),
       old_text, two_appended.substr(0, two_appended.size() - 1),
       two_appended.substr(0, two_appended.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases have no text or no history, so the files of the case before must go first;
    // removing a file that is not there is no error.
    for (const char* name : {"SFQUIPWL.TXT", "SFQUIPWL.HIS"}) {
      std::filesystem::remove(dir_.path() / name);
    }
    dir_.WriteFile("SFQUIPWL.DAT", c.record);
    if (c.text) dir_.WriteFile("SFQUIPWL.TXT", *c.text);
    if (c.history) dir_.WriteFile("SFQUIPWL.HIS", *c.history);
    // Set for each row because door_ is shared, and a limit from the row before would otherwise
    // carry over.
    door_.history_limit = c.limit;
    {
      std::unique_ptr<RecordFile> file = OpenPostRecordLocked(door_);
      CommitPost(door_, *file, PostRecord::Decode(PostBytes(0, "New Author")), {"~7new"});
    }
    EXPECT_EQ(dir_.ReadFile("SFQUIPWL.DAT"), PostBytes(0, "New Author")) << "posted all the same";
    EXPECT_EQ(dir_.ReadFile("SFQUIPWL.TXT"), "~7new\r\n");
    EXPECT_EQ(Exists("SFQUIPWL.HIS"), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(dir_.ReadFile("SFQUIPWL.HIS"), *c.expected);
    }
    // Leaving a damaged or newer history alone is a quiet choice and no trapped failure: the post
    // goes through and the trap hears nothing.
    EXPECT_TRUE(codes_.empty());
  }
  dir_.WriteFile("SFQUIPWL.HIS", newer);
  EXPECT_EQ(ReadPostHistory(door_).health, HistoryHealth::kNewer) << "the case above is one";
}

TEST_F(DoorFilesTest, AHistoryThatCannotBeReadNeverStopsAPost) {
  // A folder in the history's place cannot be read as a file by any user. Taking away read
  // permission would not do, since root may read such a file all the same.
  std::filesystem::create_directory(dir_.path() / "SFQUIPWL.HIS");
  dir_.WriteFile("SFQUIPWL.DAT", PostBytes(3, "Old Author"));
  dir_.WriteFile("SFQUIPWL.TXT", "~7old\r\n");
  {
    std::unique_ptr<RecordFile> file = OpenPostRecordLocked(door_);
    // Reported as a state of the history and not handed to the trap, which would retry a read that
    // can never succeed.
    EXPECT_EQ(ReadPostHistory(door_).health, HistoryHealth::kUnreadable);
    CommitPost(door_, *file, PostRecord::Decode(PostBytes(0, "New Author")), {"~7new"});
  }
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.DAT"), PostBytes(0, "New Author"));
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.TXT"), "~7new\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "SFQUIPWL.HIS"));
  EXPECT_TRUE(codes_.empty());
}

TEST_F(DoorFilesTest, RestoredPostComesBackByteForByteAndTradesPlacesWithTheOneItReplaces) {
  // A text the editor would never write: a hand-made one must come back
  // exactly, line ends and all.
  const std::string restored_text = "~4hand made\nno CR\rlast";
  testing::KeptPostFields restored = OldAuthorKept(restored_text);
  restored.author_name = testing::FixedText("Restored Author", 30);
  restored.author_shown = 0;
  // Differs from the 0 in the record given to CommitRestoredPost. The file must end up with that
  // record as given, so the count kept in the history does not come back by itself.
  restored.times_read = 9;
  const std::string other = HistoryEntryBytes(OldAuthorKept("~7other\r\n"));
  dir_.WriteFile("SFQUIPWL.HIS",
                 testing::HistoryFileBytes({other, HistoryEntryBytes(restored), other}));
  dir_.WriteFile("SFQUIPWL.DAT", PostBytes(3, "Old Author"));
  dir_.WriteFile("SFQUIPWL.TXT", "~7old\r\n");
  {
    std::unique_ptr<RecordFile> file = OpenPostRecordLocked(door_);
    // The closing 2 is the place in the history of the entry being restored, the middle one of
    // three. It leaves the history in the same commit that puts the replaced post there, so no
    // post is held twice or lost.
    CommitRestoredPost(door_, *file,
                       PostRecord::Decode(testing::PostRecordBytes(0, 0, "Restored Author")),
                       restored_text, 2);
  }
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.DAT"), testing::PostRecordBytes(0, 0, "Restored Author"));
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.TXT"), restored_text);
  // The entries had no numbers (an older version's): the others keep the
  // ones they had, 3 and 1, and the replaced post joins as 4.
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.HIS"),
            testing::HistoryFile2Of({OldAuthorKept("~7old\r\n", 4), OldAuthorKept("~7other\r\n", 3),
                                     OldAuthorKept("~7other\r\n", 1)}));
  EXPECT_EQ(FolderNames(dir_.path()),
            (std::set<std::string>{"SFQUIPWL.DAT", "SFQUIPWL.HIS", "SFQUIPWL.TXT"}));
}

// In this version's format the file is written again an entry at a time.
TEST_F(DoorFilesTest, ARestoreFromTheAppendingFormatTradesPlacesToo) {
  const testing::KeptPostFields other_one = OldAuthorKept("~7other one\r\n", 1);
  testing::KeptPostFields restored = OldAuthorKept("~4hand made\nno CR\rlast", 2);
  restored.author_name = testing::FixedText("Restored Author", 30);
  const testing::KeptPostFields other_three = OldAuthorKept("~7other three\r\n", 3);
  // The newest comes first in this list, so the numbers fall from 3 to 1 and the entry to restore
  // stands second.
  dir_.WriteFile("SFQUIPWL.HIS", testing::HistoryFile2Of({other_three, restored, other_one}));
  dir_.WriteFile("SFQUIPWL.DAT", PostBytes(3, "Old Author"));
  dir_.WriteFile("SFQUIPWL.TXT", "~7old\r\n");
  {
    std::unique_ptr<RecordFile> file = OpenPostRecordLocked(door_);
    CommitRestoredPost(door_, *file,
                       PostRecord::Decode(testing::PostRecordBytes(0, 0, "Restored Author")),
                       restored.text, 2);
  }
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.TXT"), restored.text);
  // The entries that stay keep their numbers 3 and 1, and the gap at 2 is not filled: the replaced
  // post gets 4, one above the highest number there.
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.HIS"),
            testing::HistoryFile2Of({OldAuthorKept("~7old\r\n", 4), other_three, other_one}));
  EXPECT_EQ(FolderNames(dir_.path()),
            (std::set<std::string>{"SFQUIPWL.DAT", "SFQUIPWL.HIS", "SFQUIPWL.TXT"}));
}

TEST(PostIntentTest, DecodesOnlyWhatEncodeWroteWhole) {
  PostIntent without_history;
  // Exactly the size of an encoded post record, filled with a plain letter: the intent carries the
  // record as bytes, and this test needs no meaningful post.
  without_history.record = std::string(PostRecord::kSize, 'r');
  without_history.text_temporary = ".SFQUIPWL.TXT.1.1.tmp";
  PostIntent with_history = without_history;
  with_history.history_temporary = ".SFQUIPWL.HIS.1.2.tmp";
  PostIntent with_append = without_history;
  with_append.history_entry = std::string(300, 'e');
  // 5 shifted by 33 is 42,949,672,960, more than 32 bits can hold. Stored in four bytes it would
  // come back as 0, and the comparison after decoding would fail.
  with_append.history_length = std::int64_t{5} << 33;
  for (const PostIntent& intent : {without_history, with_history, with_append}) {
    SCOPED_TRACE(intent.history_temporary);
    const std::string bytes = intent.Encode();
    EXPECT_EQ(PostIntent::Decode(bytes), intent);
    // Tries each shorter length, from no bytes at all to one byte short, as a write broken off at
    // that point would leave it.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      EXPECT_EQ(PostIntent::Decode(bytes.substr(0, cut)), std::nullopt) << cut;
    }
    // Bytes after the end are refused too, so the length has to be exact and not just sufficient.
    EXPECT_EQ(PostIntent::Decode(bytes + "x"), std::nullopt);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      std::string flipped = bytes;
      // Flipping a bit changes the byte whatever it holds, so each round really tests a damaged
      // intent. The loop covers the whole string, so damage has to be noticed at any place in it.
      flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
      EXPECT_EQ(PostIntent::Decode(flipped), std::nullopt) << at;
    }
  }
}

}  // namespace
}  // namespace quipwall
