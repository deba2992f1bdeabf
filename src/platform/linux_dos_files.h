#ifndef QUIPWALL_PLATFORM_LINUX_DOS_FILES_H_
#define QUIPWALL_PLATFORM_LINUX_DOS_FILES_H_

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/chunked_text_reader.h"
#include "platform/dos_files.h"
#include "platform/result.h"

namespace quipwall {

/// What a folder held when it was listed, and its change time then.
struct FolderListing {
  std::vector<std::string> names;
  std::int64_t changed_ns = 0;
};
/// The listings a LinuxDosFiles keeps, by the folder's host path.
using FolderListings = std::map<std::string, FolderListing>;

/// Which host folder each DOS drive letter stands for.
class DriveMap {
 public:
  /// Every letter maps to "/".
  DriveMap();

  /// The map the environment asks for: QUIPWALL_DRIVE_<LETTER> (letter in
  /// upper case) overrides a letter's root; unset or empty keeps "/".
  static DriveMap FromEnvironment(
      const std::function<std::optional<std::string>(std::string_view)>& getenv);

  /// Maps `letter` (A..Z, either case) to `root`; other characters are ignored.
  void Set(char letter, std::filesystem::path root);
  /// The host folder of `letter` (either case); "/" for a character that is
  /// not a letter.
  std::filesystem::path Root(char letter) const;

 private:
  static constexpr std::size_t kLetters = 26;
  std::array<std::filesystem::path, kLetters> roots_;
};

/// DosFiles on the Linux file system. DOS paths become host paths through
/// the drive map, with every existing component found without regard to
/// ASCII case.
class LinuxDosFiles : public DosFiles {
 public:
  /// Bytes a TextReader reads from the file at a time.
  static constexpr std::size_t kTextReadChunkBytes = std::size_t{64} * 1024;
  /// The most of one text line a TextReader returns (kMaxTextLineBytes).
  static constexpr std::size_t kMaxLineBytes = kMaxTextLineBytes;
  /// How long RecordFile::Lock waits for another node to let go of a lock
  /// before it fails with 70. A record is locked only while it is re-read
  /// and written, so a longer wait means a node that is stuck, not busy.
  static constexpr std::chrono::milliseconds kLockWaitLimit{10000};

  /// Relative DOS paths resolve against `current_dir` (main passes the
  /// process's working directory). Record file locks wait at most
  /// `lock_wait_limit`.
  LinuxDosFiles(DriveMap drives, std::filesystem::path current_dir,
                std::chrono::milliseconds lock_wait_limit = kLockWaitLimit);
  ~LinuxDosFiles() override;

  /// The host path that `dos_path` names. Each existing component is
  /// matched case-insensitively (an exact match wins, else the first
  /// variant in byte order); a missing last component keeps the
  /// program's spelling. A trailing separator names a folder. Fails with
  /// 64 for an empty path or one holding a NUL byte, 76 when a folder on
  /// the way is missing (the failure then names the host path the DOS path
  /// would have and the folder that is not there).
  Result<std::filesystem::path> HostPath(std::string_view dos_path) const;
  /// HostPath as text, or the host path it would have where a folder on
  /// the way is missing.
  std::string HostPathText(std::string_view dos_path) const override;
  /// Looked up in /proc/self/mountinfo by the folder's real path and device.
  std::optional<Mount> FolderMount(std::string_view dos_path) const override;
  /// statfs's type of the folder's file system: ext2 to ext4, XFS, Btrfs,
  /// F2FS, tmpfs, ramfs and overlays.
  bool FolderOnLocalDisk(std::string_view dos_path) const override;

  Result<std::unique_ptr<RecordFile>> OpenRecordFile(std::string_view dos_path) override;
  Result<std::unique_ptr<RecordFile>> OpenRecordFileForReading(std::string_view dos_path) override;
  Result<std::unique_ptr<TextReader>> OpenTextReader(std::string_view dos_path) override;
  Status ReplaceTextFile(std::string_view dos_path, const std::vector<std::string>& lines) override;
  Status Append(std::string_view dos_path, std::string_view bytes) override;
  Status AppendLine(std::string_view dos_path, std::string_view line) override;
  Result<std::string> WriteTemporaryText(std::string_view dos_path,
                                         const std::vector<std::string>& lines) override;
  Result<std::string> WriteTemporaryFile(std::string_view dos_path,
                                         std::string_view bytes) override;
  Result<std::string> WriteTemporaryFileInPieces(std::string_view dos_path,
                                                 const FilePieces& pieces) override;
  Status RenameTemporaryInto(std::string_view temporary_name, std::string_view dos_path) override;
  Status ReplaceFile(std::string_view dos_path, std::string_view bytes) override;
  Result<std::optional<std::string>> ReadWholeFile(std::string_view dos_path) override;
  Result<std::optional<std::string>> ReadFileUpTo(std::string_view dos_path,
                                                  std::size_t max_bytes) override;
  Status RewriteTail(std::string_view dos_path, std::int64_t length,
                     std::string_view bytes) override;
  Status RemoveFile(std::string_view dos_path) override;
  Status RemoveLeftoverTemporaries(std::string_view dos_path) override;

  /// True when `name` has the form of the temporaries this door makes
  /// beside a file named `target_name` (compared without regard to case).
  static bool IsTemporaryNameOf(std::string_view target_name, std::string_view name);
  /// Up to `size` bytes from the start of an existing regular file, read
  /// without creating, locking or changing anything; nullopt when there is
  /// no such file or it cannot be read.
  std::optional<std::string> PeekFile(std::string_view dos_path, std::size_t size) const;

 private:
  /// `host` when it is a folder, else the folder it lies in.
  static std::filesystem::path HostFolder(const std::filesystem::path& host);
  /// Opens a record file with `flags` (O_RDWR | O_CREAT, or O_RDONLY).
  Result<std::unique_ptr<RecordFile>> OpenRecordFileWith(std::string_view dos_path, int flags);
  /// Whether an append is flushed to the disk before it counts as done.
  enum class AppendKind { kFlushed, kUnflushed };
  /// Append's and AppendLine's work on the host file, under its lock.
  Status AppendLocked(const std::filesystem::path& host, std::string_view bytes,
                      AppendKind kind) const;
  /// RemoveLeftoverTemporaries' work on the host file's folder.
  Status RemoveTemporariesBeside(const std::filesystem::path& target);
  /// Up to `size` bytes from the start of an existing regular file, read
  /// without creating, locking or changing anything; nullopt when there is
  /// no such file. What ReadWholeFile and PeekFile both read.
  Result<std::optional<std::string>> ReadFileStart(std::string_view dos_path,
                                                   std::size_t size) const;
  /// A host path for a new temporary file beside `target`, not yet taken
  /// by this object (the caller creates it exclusively and retries).
  std::filesystem::path NextTemporaryPath(const std::filesystem::path& target);
  /// Creates a new temporary beside `target`, writes `bytes` (or what
  /// `pieces` gives) to it and flushes it; its path on success, nothing
  /// left behind on failure.
  Result<std::filesystem::path> WriteFlushedTemporary(const std::filesystem::path& target,
                                                      std::string_view bytes);
  Result<std::filesystem::path> WriteFlushedTemporary(const std::filesystem::path& target,
                                                      const FilePieces& pieces);

  DriveMap drives_;
  std::filesystem::path current_dir_;
  std::chrono::milliseconds lock_wait_limit_;
  std::uint64_t temporary_counter_ = 0;
  /// Folders listed so far: while a folder's change time stays as it was,
  /// a missing name is proven missing, and a folder without leftovers
  /// swept, by a look at the folder alone, so the door folder is listed
  /// once a run, not at every lock.
  mutable FolderListings listings_;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_LINUX_DOS_FILES_H_
