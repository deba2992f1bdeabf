#ifndef QUIPWALL_PLATFORM_DOS_FILES_H_
#define QUIPWALL_PLATFORM_DOS_FILES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mount_table.h"
#include "platform/result.h"

namespace quipwall {

/// How far a record file's write must reach before it counts as done.
enum class WriteReach {
  /// Flushed to the disk: a power cut keeps it.
  kDisk,
  /// Seen by every node that takes the file's lock after this one: flushed
  /// to the disk on a network or FUSE file system, whose nodes share the
  /// file through its server; on a local disk the system's cache already
  /// holds it for every node, and a power cut may lose it.
  kEveryNode,
};

/// A file open for byte (or fixed-size record) access, read and write.
/// Closed when the handle is destroyed; a lock it holds goes with it.
class RecordFile {
 public:
  virtual ~RecordFile() = default;

  /// Takes an exclusive advisory lock on the whole file, waiting while
  /// another process (another node of the board) holds it; on a file
  /// opened for reading only, a shared one (it still holds writers off).
  virtual Status Lock() = 0;
  /// Reads up to `size` bytes from `offset`; fewer at the end of the file.
  virtual Result<std::string> ReadAt(std::int64_t offset, std::size_t size) = 0;
  /// Writes all of `bytes` at `offset` in one call and flushes the file as
  /// far as `reach` asks before returning.
  virtual Status WriteAt(std::int64_t offset, std::string_view bytes, WriteReach reach) = 0;
  /// The file's length in bytes.
  virtual Result<std::int64_t> Length() = 0;
};

/// A text file open for reading line by line.
class TextReader {
 public:
  virtual ~TextReader() = default;

  /// The next line without its end (CR LF, LF or a lone CR), or nullopt at
  /// the end of the file. A Ctrl-Z (26) ends a DOS text file: it and all
  /// that follows are never returned.
  virtual Result<std::optional<std::string>> NextLine() = 0;
};

/// The MS-DOS file services the door uses, on DOS paths.
/// Abstract so tests can point it at a temporary board. The real
/// implementation is LinuxDosFiles.
class DosFiles {
 public:
  virtual ~DosFiles() = default;

  /// Opens a file for byte access (reading and writing); a missing file is
  /// created empty. Used for the record files and SFUSERS.PTR.
  virtual Result<std::unique_ptr<RecordFile>> OpenRecordFile(std::string_view dos_path) = 0;
  /// Opens an existing file for reading its bytes only (53 when it is
  /// missing, 76 when its folder is): for a file of the board's that the
  /// door reads and must never create (SFUSERS.PTR).
  virtual Result<std::unique_ptr<RecordFile>> OpenRecordFileForReading(
      std::string_view dos_path) = 0;
  /// Opens an existing file for reading text lines (53 when it is missing,
  /// 76 when its folder is).
  virtual Result<std::unique_ptr<TextReader>> OpenTextReader(std::string_view dos_path) = 0;
  /// Replaces the whole file by `lines`, each ended by CR LF, through a
  /// temporary file in the same folder that is flushed and renamed over the
  /// old one: on any failure the old file stays as it was.
  virtual Status ReplaceTextFile(std::string_view dos_path,
                                 const std::vector<std::string>& lines) = 0;
  /// Appends `bytes` at the end of the file (created when missing) under
  /// the file's lock, waiting for it as RecordFile::Lock does, and flushes
  /// them to the disk, so that two nodes appending at once never
  /// interleave. A write that fails part way (a full disk) puts the file
  /// back to its old length. A symbolic link in the file's place that
  /// leads out of its folder is refused (75).
  virtual Status Append(std::string_view dos_path, std::string_view bytes) = 0;
  /// Appends `line` and a line feed to the file (created when missing) as
  /// Append does, but not flushed, and its lock's wait is not ended by a
  /// hang-up: for the sysop's log, written often and read by people.
  virtual Status AppendLine(std::string_view dos_path, std::string_view line) = 0;
  /// The host path that `dos_path` names, as text for the sysop's messages;
  /// the DOS path itself where there is no host behind it.
  virtual std::string HostPathText(std::string_view dos_path) const {
    return std::string(dos_path);
  }
  /// The mounted file system that holds the folder `dos_path` lies in (the
  /// folder itself when `dos_path` names one), as the system's mount table
  /// has it; nullopt where there is no such table or the folder is missing.
  virtual std::optional<Mount> FolderMount(std::string_view dos_path) const {
    static_cast<void>(dos_path);
    return std::nullopt;
  }

  /// True when the folder `dos_path` lies in (the folder itself when it
  /// names one) is on a file system whose locks this machine's kernel keeps
  /// alone: a disk or memory file system, not a network or FUSE one. A
  /// question answered without reading the mount table; false when it
  /// cannot tell.
  virtual bool FolderOnLocalDisk(std::string_view dos_path) const {
    static_cast<void>(dos_path);
    return false;
  }

  // The steps of a change that spans several files (a post: its record and
  // its text). The caller holds a lock that keeps other writers out, writes
  // the new data to temporaries, commits by putting a small intent file in
  // place, and then moves the data into place; a killed run's leftovers are
  // finished or removed by the next holder of the lock.

  /// Writes `lines`, each ended by CR LF, to a new temporary file beside
  /// `dos_path` and flushes it to the disk. Returns the temporary's name
  /// within that folder; nothing is left behind on failure.
  virtual Result<std::string> WriteTemporaryText(std::string_view dos_path,
                                                 const std::vector<std::string>& lines) = 0;
  /// As WriteTemporaryText, for `bytes` stored exactly as given.
  virtual Result<std::string> WriteTemporaryFile(std::string_view dos_path,
                                                 std::string_view bytes) = 0;
  /// The next piece of a file written a piece at a time; an empty piece
  /// ends the file.
  using FilePieces = std::function<Result<std::string>()>;
  /// As WriteTemporaryFile, for bytes that `pieces` gives a piece at a
  /// time, so that a large file is never held whole. A failure of `pieces`
  /// is the call's; nothing is left behind on failure.
  virtual Result<std::string> WriteTemporaryFileInPieces(std::string_view dos_path,
                                                         const FilePieces& pieces) = 0;
  /// Renames the temporary `temporary_name` (a name WriteTemporaryText gave
  /// for the same `dos_path`) over `dos_path` and flushes the folder. Fails
  /// with 64 for any other name, with 53 when the temporary is gone.
  virtual Status RenameTemporaryInto(std::string_view temporary_name,
                                     std::string_view dos_path) = 0;
  /// Replaces the whole file by `bytes`: a flushed temporary renamed over
  /// it, then the folder flushed, so once this succeeds the new file
  /// survives a power cut, and on failure the old file (or its absence)
  /// stays as it was.
  virtual Status ReplaceFile(std::string_view dos_path, std::string_view bytes) = 0;
  /// The whole content of a small file, nullopt when there is none.
  virtual Result<std::optional<std::string>> ReadWholeFile(std::string_view dos_path) = 0;
  /// Up to `max_bytes` from the start of a file, read without creating,
  /// locking or changing it; nullopt when there is none. For files that may
  /// be larger than ReadWholeFile takes: a reader that must know it got the
  /// whole file asks for one byte more than it can use.
  virtual Result<std::optional<std::string>> ReadFileUpTo(std::string_view dos_path,
                                                          std::size_t max_bytes) = 0;
  /// Cuts the existing file back to its first `length` bytes and writes
  /// `bytes` after them in one call, flushed to the disk before returning:
  /// the append of a change whose intent recorded the file's length before
  /// it, so that doing it again after a kill leaves the same file. Never
  /// creates the file (53 when it is missing); fails with 62 when the file
  /// is already shorter than `length`, leaving it as it was. A write that
  /// fails part way (a full disk) cuts the file back to `length`.
  virtual Status RewriteTail(std::string_view dos_path, std::int64_t length,
                             std::string_view bytes) = 0;
  /// Removes the file (a missing one is no failure) and flushes its folder.
  virtual Status RemoveFile(std::string_view dos_path) = 0;
  /// Removes every temporary this door's runs made beside `dos_path` (and
  /// nothing else), flushing the folder when any went. Only for a caller
  /// that holds the lock every writer of such temporaries holds, so that
  /// each one found is a killed run's.
  virtual Status RemoveLeftoverTemporaries(std::string_view dos_path) = 0;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_DOS_FILES_H_
