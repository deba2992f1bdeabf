#include "platform/linux_dos_files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/ascii.h"
#include "platform/chunked_text_reader.h"
#include "platform/signals.h"
#include "platform/unique_fd.h"
#include "platform/wait_point.h"

namespace quipwall {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
// How much of a target's name its temporaries' names carry.
constexpr std::size_t kTemporaryNameBytesKept = 64;

// ---------------------------------------------------------------------------
// Failures

// What each operation is called in the sysop's messages ("cannot open ...").
constexpr std::string_view kOpening = "open";
constexpr std::string_view kReading = "read";
constexpr std::string_view kWriting = "write";
constexpr std::string_view kLocking = "lock";
constexpr std::string_view kMeasuring = "find the length of";
constexpr std::string_view kReplacing = "replace";
constexpr std::string_view kAppending = "append to";
constexpr std::string_view kRewritingTail = "rewrite the end of";
constexpr std::string_view kWritingTemporary = "write a temporary file beside";
constexpr std::string_view kRenamingTemporary = "rename a temporary file over";
constexpr std::string_view kRemoving = "remove";
constexpr std::string_view kClearingTemporaries = "clear the temporary files beside";

/// The failure the system reported with `errno_value`, under `code`, with
/// the system's own words for it.
RunTimeFailure SystemFailure(int code, int errno_value) {
  RunTimeFailure failure;
  failure.code = code;
  // A refused kind of file is told apart by the door itself (see
  // RefusedKindErrno): ENXIO is never the system's word here.
  failure.reason = errno_value == ENXIO ? std::string("not a regular file")
                                        : std::generic_category().message(errno_value);
  return failure;
}

/// A failed result of any kind for `errno_value`.
template <typename R>
R FailureFromErrno(int errno_value) {
  return R::Failure(SystemFailure(RunTimeErrorFromErrno(errno_value), errno_value));
}

Status ErrnoFailure() { return FailureFromErrno<Status>(errno); }

// ---------------------------------------------------------------------------
// Descriptors and system calls

/// Whether a file of `mode` is what an open with `flags` may use: a
/// regular file, or a folder when O_DIRECTORY asks for one.
bool UsableKind(mode_t mode, int flags) {
  return (flags & O_DIRECTORY) != 0 ? S_ISDIR(mode) : S_ISREG(mode);
}

/// The errno for a file of `mode` that UsableKind refuses: a folder keeps
/// the code it always had (75), and so does anything else that is not a
/// file, through ENXIO.
int RefusedKindErrno(mode_t mode) { return S_ISDIR(mode) ? EISDIR : ENXIO; }

/// open() that never blocks and opens only a regular file (or, with
/// O_DIRECTORY, a folder); a symbolic link counts as what it points to.
/// A FIFO, a device or a socket in a file's place could hold an open or a
/// read forever, so it is refused before it is opened, and again after in
/// case the name changed meanwhile. Retries when a signal interrupts.
int OpenRetrying(const fs::path& path, int flags, mode_t mode = 0) {
  // An exclusive create never opens what is there, so it needs no look.
  struct stat named {};
  if ((flags & O_EXCL) == 0 && stat(path.c_str(), &named) == 0 &&
      !UsableKind(named.st_mode, flags)) {
    errno = RefusedKindErrno(named.st_mode);
    return -1;
  }
  int fd = -1;
  do {
    fd = open(path.c_str(), flags | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat opened {};
  const bool looked = fstat(fd, &opened) == 0;
  if (!looked || !UsableKind(opened.st_mode, flags)) {
    const int error = looked ? RefusedKindErrno(opened.st_mode) : errno;
    close(fd);
    errno = error;
    return -1;
  }
  // A regular file's reads and writes then wait for the disk as usual.
  const int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

/// Writes every byte of `bytes`, looping on short writes.
Status WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return ErrnoFailure();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return Ok();
}

/// As WriteAll, counting in `written` the bytes that went.
Status WriteCounting(int fd, std::string_view bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return ErrnoFailure();
    }
    written += static_cast<std::size_t>(count);
  }
  return Ok();
}

/// Writes every byte of `bytes` at `offset`, looping on short writes.
Status WriteAllAt(int fd, std::int64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return ErrnoFailure();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
  return Ok();
}

/// Up to `size` bytes at `offset`, looping on short reads; fewer at the end.
Result<std::string> ReadAllAt(int fd, std::int64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t filled = 0;
  while (filled < size) {
    const off_t at = static_cast<off_t>(offset) + static_cast<off_t>(filled);
    const ssize_t got = pread(fd, bytes.data() + filled, size - filled, at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return FailureFromErrno<Result<std::string>>(errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

/// The failure of an open() with O_CREAT that failed with `errno_value`:
/// a missing name would have been created, so ENOENT means a folder.
template <typename R>
R CreateFailure(int errno_value) {
  if (errno_value != ENOENT) return FailureFromErrno<R>(errno_value);
  return R::Failure(SystemFailure(run_time_error::kPathNotFound, errno_value));
}

/// True when statfs's answer names a disk or memory file system, whose
/// files (and locks) this machine's kernel keeps alone.
bool IsLocalFileSystem(const struct statfs& info) {
  // The magic numbers of <linux/magic.h>; ext2, ext3 and ext4 share one.
  constexpr std::array<decltype(info.f_type), 7> kLocal = {
      EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC,    F2FS_SUPER_MAGIC,
      TMPFS_MAGIC,      RAMFS_MAGIC,     OVERLAYFS_SUPER_MAGIC};
  return std::find(kLocal.begin(), kLocal.end(), info.f_type) != kLocal.end();
}

/// IsLocalFileSystem for an open file; false when it cannot tell.
bool OnLocalDisk(int fd) {
  struct statfs info {};
  return fstatfs(fd, &info) == 0 && IsLocalFileSystem(info);
}

Status FsyncRetrying(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return ErrnoFailure();
  }
  return Ok();
}

// ---------------------------------------------------------------------------
// DOS paths

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

/// A DOS path taken apart: the host folder it starts from, its components
/// and whether it ends with a separator.
struct SplitPath {
  fs::path base;
  std::vector<std::string> components;
  bool names_folder = false;
};

std::vector<std::string> Components(std::string_view rest) {
  std::vector<std::string> components;
  std::string current;
  for (char c : rest) {
    if (IsSeparator(c)) {
      if (!current.empty()) components.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) components.push_back(std::move(current));
  return components;
}

SplitPath Split(std::string_view dos_path, const DriveMap& drives, const fs::path& current_dir) {
  SplitPath split;
  std::string_view rest = dos_path;
  if (rest.size() >= 2 && rest[1] == ':' && IsAsciiLetter(rest[0])) {
    // "X:name" is relative to the drive's root: the drive has no current
    // folder of its own here.
    split.base = drives.Root(rest[0]);
    rest.remove_prefix(2);
  } else if (rest[0] == ':') {
    // The set-up stores an empty drive answer as ":\PATH\": a path from "/".
    split.base = "/";
    rest.remove_prefix(1);
  } else if (IsSeparator(rest[0])) {
    split.base = "/";
  } else {
    split.base = current_dir.empty() ? fs::path(".") : current_dir;
  }
  split.components = Components(rest);
  split.names_folder = !rest.empty() && IsSeparator(rest.back());
  return split;
}

/// What a folder holds under a name, compared without regard to case.
enum class Lookup {
  kFound,          // an entry matched; its spelling is in `name`
  kMissing,        // the folder exists and has no such entry
  kFolderMissing,  // the folder itself does not exist (or is not one)
  kUnreadable,     // the folder cannot be listed; the host decides later
};

struct EntryLookup {
  Lookup outcome = Lookup::kMissing;
  std::string name;
};

Lookup LookupFromError(const std::error_code& error) {
  const int value = error.value();
  return (value == ENOENT || value == ENOTDIR) ? Lookup::kFolderMissing : Lookup::kUnreadable;
}

/// The entry of `names` that equals `name` without regard to ASCII case,
/// the first in byte order; kMissing when none does.
EntryLookup BestMatch(const std::vector<std::string>& names, const std::string& name) {
  EntryLookup best;
  for (const std::string& candidate : names) {
    if (!EqualIgnoringAsciiCase(candidate, name)) continue;
    if (best.outcome != Lookup::kFound || candidate < best.name) best = {Lookup::kFound, candidate};
  }
  return best;
}

/// Every name in `folder`, or why it cannot be listed.
std::error_code ListFolder(const fs::path& folder, std::vector<std::string>& names) {
  names.clear();
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return error;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    names.push_back(entries->path().filename().string());
  }
  return error;
}

/// The folder's change time (st_ctime: every entry made, removed or
/// renamed moves it, and no one can set it back), in ns.
std::optional<std::int64_t> FolderChangedNs(const fs::path& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return std::nullopt;
  return std::int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec;
}

std::int64_t WallClockNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

/// Lists `folder` into `names`, and keeps the listing in `listings` when
/// the folder had not changed for a while before: its change time is only
/// as fine as the kernel's clock tick, so a change in the same tick as the
/// listing would not show in it.
std::error_code ListAndKeep(const fs::path& folder, std::vector<std::string>& names,
                            FolderListings& listings) {
  constexpr std::int64_t kSettledNs = 100000000;
  const std::optional<std::int64_t> changed = FolderChangedNs(folder);
  const std::int64_t now = WallClockNs();
  const std::error_code error = ListFolder(folder, names);
  listings.erase(folder.native());
  if (!error && changed && *changed + kSettledNs < now) {
    listings[folder.native()] = FolderListing{names, *changed};
  }
  return error;
}

/// The kept listing of `folder` while the folder is unchanged since; null
/// when there is none or the folder changed.
const std::vector<std::string>* UnchangedListing(const fs::path& folder,
                                                 const FolderListings& listings) {
  const auto kept = listings.find(folder.native());
  if (kept == listings.end()) return nullptr;
  const std::optional<std::int64_t> changed = FolderChangedNs(folder);
  if (!changed || *changed != kept->second.changed_ns) return nullptr;
  return &kept->second.names;
}

/// Finds `name` in `folder`: the exact spelling when it exists, else the
/// first entry in byte order that equals it without regard to ASCII case.
/// For a file's own name (`last`) a kept listing of an unchanged folder
/// answers, so proving a file missing lists its folder once a run.
EntryLookup FindEntry(const fs::path& folder, const std::string& name, bool last,
                      FolderListings& listings) {
  std::error_code error;
  const fs::file_status exact = fs::symlink_status(folder / name, error);
  if (!error && fs::exists(exact)) return {Lookup::kFound, name};
  if (error && error.value() != ENOENT) return {LookupFromError(error), {}};
  if (last) {
    const std::vector<std::string>* kept = UnchangedListing(folder, listings);
    if (kept != nullptr && BestMatch(*kept, name).outcome != Lookup::kFound) {
      return {Lookup::kMissing, {}};
    }
  }
  std::vector<std::string> names;
  error = ListAndKeep(folder, names, listings);
  if (error) return {LookupFromError(error), {}};
  return BestMatch(names, name);
}

// ---------------------------------------------------------------------------
// Handles

/// How long a record file waits for its lock.
struct LockWait {
  std::chrono::milliseconds limit{0};
};

/// "10 s", or "1.5 s" for a limit that is not whole seconds.
std::string SecondsText(std::chrono::milliseconds duration) {
  const long long ms = duration.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " s";
}

/// Whether a lock's wait also ends at a hang-up or the host's signal to
/// stop.
enum class WaitEnd { kAtHangUp, kAtLimitOnly };

/// The lock not taken, as a DOS sharing violation reported it.
Status LockRefused(std::string reason) {
  RunTimeFailure failure;
  failure.code = run_time_error::kPermissionDenied;
  failure.reason = std::move(reason);
  return Status::Failure(std::move(failure));
}

/// The whole-file lock for `fd`: for writing, or for reading where `fd`
/// was opened for reading only (a sysop's look: it still waits for a
/// writer to finish and holds writers off, and a write lock would need
/// write access).
struct flock WholeFileLockFor(int fd) {
  struct flock whole_file {};
  const int access = fcntl(fd, F_GETFL) & O_ACCMODE;
  whole_file.l_type = access == O_RDONLY ? F_RDLCK : F_WRLCK;
  whole_file.l_whence = SEEK_SET;
  whole_file.l_start = 0;
  whole_file.l_len = 0;
  return whole_file;
}

enum class LockTry { kTaken, kNotYet, kFailed };

/// One stretch of a lock wait, at most `left` long: a sleep in the kernel
/// until the lock is free or the interrupter's timer ends it, or without a
/// timer one more look and a short pause. kFailed leaves errno as the
/// failure set it.
LockTry WaitForLockAWhile(int fd, struct flock& lock, WaitInterrupter& interrupter,
                          std::chrono::nanoseconds left) {
  constexpr std::chrono::seconds kLongestSleep{1};
  constexpr int kPollSliceMs = 20;
  if (interrupter.ok()) {
    interrupter.InterruptAfter(std::min<std::chrono::nanoseconds>(left, kLongestSleep));
    if (fcntl(fd, F_OFD_SETLKW, &lock) == 0) return LockTry::kTaken;
    return errno == EINTR ? LockTry::kNotYet : LockTry::kFailed;
  }
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return LockTry::kTaken;
  if (errno != EAGAIN && errno != EACCES && errno != EINTR) return LockTry::kFailed;
  WaitForDescriptors(nullptr, 0, std::chrono::milliseconds(kPollSliceMs), [] { return false; });
  return LockTry::kNotYet;
}

/// Takes an exclusive open-file-description lock on the whole file `fd`
/// (it excludes other processes and also other handles of this process,
/// and goes when `fd` closes), waiting for it until `wait`'s limit: a node
/// that holds it longer is stuck, and waiting on it would stick this node
/// too. The wait sleeps in the kernel until the holder lets go; a timer
/// interrupts it at the limit, and at least every second, so that a
/// hang-up that came just before the sleep began is seen (one during it
/// interrupts it at once). With kAtHangUp a hang-up or the host's signal
/// to stop ends the wait.
Status LockWithin(int fd, LockWait wait, WaitEnd end) {
  struct flock whole_file = WholeFileLockFor(fd);
  if (fcntl(fd, F_OFD_SETLK, &whole_file) == 0) return Ok();
  if (errno != EAGAIN && errno != EACCES && errno != EINTR) return ErrnoFailure();
  const auto deadline = std::chrono::steady_clock::now() + wait.limit;
  WaitInterrupter interrupter;
  for (;;) {
    if (end == WaitEnd::kAtHangUp && HangUpSignalled()) {
      return LockRefused("a hang-up ended the wait for it");
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      return LockRefused("another process held it for " + SecondsText(wait.limit));
    }
    switch (WaitForLockAWhile(fd, whole_file, interrupter, left)) {
      case LockTry::kTaken:
        return Ok();
      case LockTry::kFailed:
        return ErrnoFailure();
      case LockTry::kNotYet:
        break;
    }
  }
}

/// The length of the file `fd`, asked of the file system itself: a file
/// system shared by several machines answers from its server, not from
/// what this machine saw last (statx's AT_STATX_FORCE_SYNC; NFS and FUSE
/// clients, GlusterFS's among them, then fetch the attributes anew). Under
/// the file's lock this is the length every machine agrees on.
Result<std::int64_t> AgreedLength(int fd) {
  struct statx info {};
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &info) != 0) {
    return FailureFromErrno<Result<std::int64_t>>(errno);
  }
  return static_cast<std::int64_t>(info.stx_size);
}

/// Takes back the `written` bytes of an append that failed, under the
/// file's lock, so the next append does not join them. The length to cut
/// back to is the larger of two readings of where the append began: the
/// length before it, and the length after it less what it wrote. A
/// reading can only be stale by being short (files under this lock only
/// grow), and a short one would cut off another machine's append; the
/// second reading comes after this machine's own write, which a client of
/// a shared file system learns the true length from.
void CutBackFailedAppend(int fd, std::int64_t before, std::size_t written) {
  std::int64_t start = before;
  if (const Result<std::int64_t> after = AgreedLength(fd); after.ok()) {
    start = std::max(start, *after - static_cast<std::int64_t>(written));
  }
  while (ftruncate(fd, static_cast<off_t>(start)) != 0 && errno == EINTR) {
  }
}

class LinuxRecordFile : public RecordFile {
 public:
  LinuxRecordFile(UniqueFd fd, LockWait lock_wait, fs::path host_path)
      : fd_(std::move(fd)), lock_wait_(lock_wait), host_path_(std::move(host_path)) {}

  /// Waits until the lock is free, up to the limit: a node that holds it
  /// longer is stuck, and waiting on it would stick this node too. A
  /// hang-up or the host's signal to stop ends the wait at once.
  Status Lock() override { return TakeLock().About(kLocking, host_path_.native()); }

  Result<std::string> ReadAt(std::int64_t offset, std::size_t size) override {
    return ReadAllAt(fd_.get(), offset, size).About(kReading, host_path_.native());
  }

  Status WriteAt(std::int64_t offset, std::string_view bytes, WriteReach reach) override {
    Status written = WriteAllAt(fd_.get(), offset, bytes);
    if (written.ok() && (reach == WriteReach::kDisk || !OnLocalDisk(fd_.get()))) {
      written = FsyncRetrying(fd_.get());
    }
    return std::move(written).About(kWriting, host_path_.native());
  }

  Result<std::int64_t> Length() override {
    struct stat info {};
    if (fstat(fd_.get(), &info) != 0) {
      return FailureFromErrno<Result<std::int64_t>>(errno).About(kMeasuring, host_path_.native());
    }
    return static_cast<std::int64_t>(info.st_size);
  }

 private:
  Status TakeLock() { return LockWithin(fd_.get(), lock_wait_, WaitEnd::kAtHangUp); }

  UniqueFd fd_;
  LockWait lock_wait_;
  fs::path host_path_;
};

/// A text file read a chunk at a time by the DOS text-file rules.
class LinuxTextReader : public ChunkedTextReader {
 public:
  LinuxTextReader(UniqueFd fd, fs::path host_path)
      : ChunkedTextReader(LinuxDosFiles::kMaxLineBytes),
        fd_(std::move(fd)),
        host_path_(std::move(host_path)) {}

 protected:
  Status ReadChunk(std::string& chunk) override {
    chunk.resize(LinuxDosFiles::kTextReadChunkBytes);
    ssize_t got = -1;
    do {
      got = read(fd_.get(), chunk.data(), chunk.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      chunk.clear();
      return ErrnoFailure().About(kReading, host_path_.native());
    }
    chunk.resize(static_cast<std::size_t>(got));
    return Ok();
  }

 private:
  UniqueFd fd_;
  fs::path host_path_;
};

std::string TextFileBytes(const std::vector<std::string>& lines) {
  std::size_t total = 0;
  for (const std::string& line : lines) total += line.size() + 2;
  std::string bytes;
  bytes.reserve(total);
  for (const std::string& line : lines) {
    bytes.append(line);
    bytes.append("\r\n");
  }
  return bytes;
}

/// Flushes the folder so a rename in it survives a crash. The rename has
/// already replaced the file, so a failure here cannot be undone and is
/// not reported.
void FlushFolder(const fs::path& folder) {
  UniqueFd fd(OpenRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) static_cast<void>(FsyncRetrying(fd.get()));
}

/// Flushes the folder so a rename or removal in it survives a power cut,
/// and says whether that worked: where a later step must not come before
/// this one is on the disk, the caller stops on a failure.
Status FlushFolderReporting(const fs::path& folder) {
  UniqueFd fd(
      OpenRetrying(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return ErrnoFailure();
  return FsyncRetrying(fd.get());
}

/// Writes `bytes` to the new file `fd`, taking over the old file's
/// permissions when there is one, and flushes it to the disk.
Status FillTemporary(UniqueFd& fd, const fs::path& target, const DosFiles::FilePieces& pieces) {
  struct stat old_file {};
  if (stat(target.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode)) {
    static_cast<void>(fchmod(fd.get(), old_file.st_mode & 07777));
  }
  for (;;) {
    Result<std::string> piece = pieces();
    if (!piece.ok()) return Status::Failure(piece.failure());
    if (piece->empty()) break;
    if (Status written = WriteAll(fd.get(), *piece); !written.ok()) return written;
  }
  if (Status flushed = FsyncRetrying(fd.get()); !flushed.ok()) return flushed;
  if (!fd.Close()) return ErrnoFailure();
  return Ok();
}

}  // namespace

// ---------------------------------------------------------------------------
// DriveMap

DriveMap::DriveMap() { roots_.fill(fs::path("/")); }

DriveMap DriveMap::FromEnvironment(
    const std::function<std::optional<std::string>(std::string_view)>& getenv) {
  DriveMap drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string name = std::string("QUIPWALL_DRIVE_") + letter;
    const std::optional<std::string> root = getenv(name);
    if (root.has_value() && !root->empty()) drives.Set(letter, *root);
  }
  return drives;
}

void DriveMap::Set(char letter, fs::path root) {
  if (!IsAsciiLetter(letter)) return;
  roots_[static_cast<std::size_t>(AsciiUpper(letter) - 'A')] = std::move(root);
}

fs::path DriveMap::Root(char letter) const {
  if (!IsAsciiLetter(letter)) return fs::path("/");
  return roots_[static_cast<std::size_t>(AsciiUpper(letter) - 'A')];
}

// ---------------------------------------------------------------------------
// LinuxDosFiles

LinuxDosFiles::LinuxDosFiles(DriveMap drives, fs::path current_dir,
                             std::chrono::milliseconds lock_wait_limit)
    : drives_(std::move(drives)),
      current_dir_(std::move(current_dir)),
      lock_wait_limit_(lock_wait_limit) {}

LinuxDosFiles::~LinuxDosFiles() = default;

namespace {

/// A path that cannot name a host file: 64, said plainly.
Result<fs::path> UnusableName() {
  RunTimeFailure failure;
  failure.code = run_time_error::kBadFileName;
  failure.reason = "the name is empty or holds a NUL byte";
  return Result<fs::path>::Failure(std::move(failure));
}

/// A folder on the way that does not exist: 76, naming the host path the
/// DOS path would have had (`found` so far, then the rest as spelt) and the
/// folder that is missing.
Result<fs::path> MissingFolder(const fs::path& found, const std::vector<std::string>& components,
                               std::size_t from, bool names_folder, const fs::path& missing) {
  fs::path would_be = found;
  for (std::size_t i = from; i < components.size(); ++i) would_be /= components[i];
  if (names_folder) would_be /= "";
  RunTimeFailure failure;
  failure.code = run_time_error::kPathNotFound;
  failure.host_path = would_be.string();
  failure.reason = "the folder " + missing.string() + " does not exist";
  return Result<fs::path>::Failure(std::move(failure));
}

}  // namespace

Result<fs::path> LinuxDosFiles::HostPath(std::string_view dos_path) const {
  if (dos_path.empty() || dos_path.find('\0') != std::string_view::npos) return UnusableName();
  const SplitPath split = Split(dos_path, drives_, current_dir_);
  const std::vector<std::string>& components = split.components;
  fs::path host = split.base;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& component = components[i];
    const bool last = i + 1 == components.size();
    if (component == "." || component == "..") {
      // Left to the host, so ".." goes where it would in a shell.
      host /= component;
      continue;
    }
    const EntryLookup entry = FindEntry(host, component, last, listings_);
    switch (entry.outcome) {
      case Lookup::kFound:
        host /= entry.name;
        break;
      case Lookup::kUnreadable:
        host /= component;
        break;
      case Lookup::kMissing:
        if (!last || split.names_folder) {
          return MissingFolder(host, components, i, split.names_folder, host / component);
        }
        host /= component;
        break;
      case Lookup::kFolderMissing:
        return MissingFolder(host, components, i, split.names_folder, host);
    }
  }
  if (split.names_folder) host /= "";
  return host;
}

std::string LinuxDosFiles::HostPathText(std::string_view dos_path) const {
  const Result<fs::path> host = HostPath(dos_path);
  if (host.ok()) return host->string();
  const std::string would_be = host.failure().host_path;
  return would_be.empty() ? std::string(dos_path) : would_be;
}

Result<std::unique_ptr<RecordFile>> LinuxDosFiles::OpenRecordFile(std::string_view dos_path) {
  return OpenRecordFileWith(dos_path, O_RDWR | O_CREAT);
}

Result<std::unique_ptr<RecordFile>> LinuxDosFiles::OpenRecordFileForReading(
    std::string_view dos_path) {
  return OpenRecordFileWith(dos_path, O_RDONLY);
}

Result<std::unique_ptr<RecordFile>> LinuxDosFiles::OpenRecordFileWith(std::string_view dos_path,
                                                                      int flags) {
  using FileResult = Result<std::unique_ptr<RecordFile>>;
  const Result<fs::path> host = HostPath(dos_path);
  if (!host.ok()) return FileResult::Failure(host.failure()).About(kOpening, "");
  UniqueFd fd(OpenRetrying(*host, flags | O_CLOEXEC | O_NOCTTY, kNewFileMode));
  if (!fd.valid()) {
    FileResult failed = (flags & O_CREAT) != 0 ? CreateFailure<FileResult>(errno)
                                               : FailureFromErrno<FileResult>(errno);
    return std::move(failed).About(kOpening, host->native());
  }
  return std::unique_ptr<RecordFile>(
      std::make_unique<LinuxRecordFile>(std::move(fd), LockWait{lock_wait_limit_}, *host));
}

Result<std::unique_ptr<TextReader>> LinuxDosFiles::OpenTextReader(std::string_view dos_path) {
  using ReaderResult = Result<std::unique_ptr<TextReader>>;
  const Result<fs::path> host = HostPath(dos_path);
  if (!host.ok()) return ReaderResult::Failure(host.failure()).About(kOpening, "");
  UniqueFd fd(OpenRetrying(*host, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return FailureFromErrno<ReaderResult>(errno).About(kOpening, host->native());
  return std::unique_ptr<TextReader>(std::make_unique<LinuxTextReader>(std::move(fd), *host));
}

namespace {

/// A path that names a folder where a file belongs: 75, said plainly.
Status FolderNamed(const fs::path& host) {
  RunTimeFailure failure;
  failure.code = run_time_error::kPathFileAccess;
  failure.host_path = host.string();
  failure.reason = "the name is a folder's";
  return Status::Failure(std::move(failure));
}

/// A symbolic link in the file's place that leads out of the file's folder:
/// 75, said plainly, so that nothing written there lands outside. A link
/// to a file in the folder or below it is followed.
Status RefuseLinkOutOfFolder(const fs::path& host) {
  struct stat named {};
  if (lstat(host.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) return Ok();
  std::error_code error;
  const fs::path folder =
      fs::canonical(host.parent_path().empty() ? fs::path(".") : host.parent_path(), error);
  if (error) return FailureFromErrno<Status>(error.value());
  const fs::path target = fs::weakly_canonical(host, error);
  if (error) return FailureFromErrno<Status>(error.value());
  const auto [in_folder, in_target] =
      std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
  if (in_folder == folder.end() && in_target != target.end()) return Ok();
  RunTimeFailure failure;
  failure.code = run_time_error::kPathFileAccess;
  failure.reason = "a symbolic link that leads out of its folder, to " + target.string();
  return Status::Failure(std::move(failure));
}

/// The host path a DOS path names, or the failure to find it as a Status
/// for `operation`.
template <typename R>
R PathFailure(const Result<fs::path>& host, std::string_view operation) {
  return R::Failure(host.failure()).About(operation, "");
}

}  // namespace

Status LinuxDosFiles::ReplaceTextFile(std::string_view dos_path,
                                      const std::vector<std::string>& lines) {
  const Result<fs::path> host = HostPath(dos_path);
  if (!host.ok()) return PathFailure<Status>(host, kReplacing);
  const fs::path& target = *host;
  if (!target.has_filename()) return FolderNamed(target).About(kReplacing, "");

  Result<fs::path> temporary = WriteFlushedTemporary(target, TextFileBytes(lines));
  if (!temporary.ok()) {
    return Status::Failure(temporary.failure()).About(kReplacing, target.native());
  }
  if (rename(temporary->c_str(), target.c_str()) != 0) {
    Status failed = ErrnoFailure();
    unlink(temporary->c_str());
    return std::move(failed).About(kReplacing, target.native());
  }
  FlushFolder(target.parent_path());
  return Ok();
}

Status LinuxDosFiles::Append(std::string_view dos_path, std::string_view bytes) {
  const Result<fs::path> host = HostPath(dos_path);
  if (!host.ok()) return PathFailure<Status>(host, kAppending);
  if (Status inside = RefuseLinkOutOfFolder(*host); !inside.ok()) {
    return std::move(inside).About(kAppending, host->native());
  }
  return AppendLocked(*host, bytes, AppendKind::kFlushed).About(kAppending, host->native());
}

Status LinuxDosFiles::AppendLocked(const fs::path& host, std::string_view bytes,
                                   AppendKind kind) const {
  UniqueFd fd(
      OpenRetrying(host, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, kNewFileMode));
  if (!fd.valid()) return CreateFailure<Status>(errno);
  // Held from the length to the last byte, so that no append of another
  // node or machine lands inside this one, nor is cut off with a failed
  // one. One write on an appending descriptor is not one append on a file
  // system shared by several machines: the client may send it in pieces.
  // The log's lines wait for it, but never give up a line for a hang-up.
  const WaitEnd end = kind == AppendKind::kFlushed ? WaitEnd::kAtHangUp : WaitEnd::kAtLimitOnly;
  if (Status locked = LockWithin(fd.get(), LockWait{lock_wait_limit_}, end); !locked.ok()) {
    return locked;
  }
  const Result<std::int64_t> before = AgreedLength(fd.get());
  if (!before.ok()) return Status::Failure(before.failure());
  std::size_t written = 0;
  Status done = WriteCounting(fd.get(), bytes, written);
  // A full disk can also first show at the flush, once the file system
  // places the delayed blocks.
  if (done.ok() && kind == AppendKind::kFlushed) done = FsyncRetrying(fd.get());
  if (!done.ok()) {
    CutBackFailedAppend(fd.get(), *before, written);
    return done;
  }
  if (!fd.Close()) return ErrnoFailure();
  return Ok();
}

Status LinuxDosFiles::AppendLine(std::string_view dos_path, std::string_view line) {
  const Result<fs::path> host = HostPath(dos_path);
  if (!host.ok()) return PathFailure<Status>(host, kAppending);
  std::string bytes(line);
  bytes += '\n';
  return AppendLocked(*host, bytes, AppendKind::kUnflushed).About(kAppending, host->native());
}

Result<std::string> LinuxDosFiles::WriteTemporaryText(std::string_view dos_path,
                                                      const std::vector<std::string>& lines) {
  return LinuxDosFiles::WriteTemporaryFile(dos_path, TextFileBytes(lines));
}

Result<std::string> LinuxDosFiles::WriteTemporaryFile(std::string_view dos_path,
                                                      std::string_view bytes) {
  bool given = false;
  return WriteTemporaryFileInPieces(dos_path, [&]() -> Result<std::string> {
    if (std::exchange(given, true)) return std::string();
    return std::string(bytes);
  });
}

Result<std::string> LinuxDosFiles::WriteTemporaryFileInPieces(std::string_view dos_path,
                                                              const FilePieces& pieces) {
  using NameResult = Result<std::string>;
  const Result<fs::path> host = HostPath(dos_path);
  if (!host.ok()) return PathFailure<NameResult>(host, kWritingTemporary);
  if (!host->has_filename()) {
    return NameResult::Failure(FolderNamed(*host).failure()).About(kWritingTemporary, "");
  }
  Result<fs::path> temporary = WriteFlushedTemporary(*host, pieces);
  if (!temporary.ok()) {
    return NameResult::Failure(temporary.failure()).About(kWritingTemporary, host->native());
  }
  return temporary->filename().string();
}

Status LinuxDosFiles::RenameTemporaryInto(std::string_view temporary_name,
                                          std::string_view dos_path) {
  const Result<fs::path> host = HostPath(dos_path);
  if (!host.ok()) return PathFailure<Status>(host, kRenamingTemporary);
  if (!host->has_filename()) return FolderNamed(*host).About(kRenamingTemporary, "");
  if (!IsTemporaryNameOf(host->filename().string(), temporary_name)) {
    RunTimeFailure failure;
    failure.code = run_time_error::kBadFileName;
    failure.reason = "not one of the door's temporary files: " + std::string(temporary_name);
    return Status::Failure(std::move(failure)).About(kRenamingTemporary, host->native());
  }
  const fs::path temporary = host->parent_path() / std::string(temporary_name);
  if (rename(temporary.c_str(), host->c_str()) != 0) {
    return ErrnoFailure().About(kRenamingTemporary, host->native());
  }
  return FlushFolderReporting(host->parent_path()).About(kRenamingTemporary, host->native());
}

Status LinuxDosFiles::ReplaceFile(std::string_view dos_path, std::string_view bytes) {
  const Result<fs::path> host = HostPath(dos_path);
  if (!host.ok()) return PathFailure<Status>(host, kReplacing);
  if (!host->has_filename()) return FolderNamed(*host).About(kReplacing, "");
  Result<fs::path> temporary = WriteFlushedTemporary(*host, bytes);
  if (!temporary.ok()) {
    return Status::Failure(temporary.failure()).About(kReplacing, host->native());
  }
  if (rename(temporary->c_str(), host->c_str()) != 0) {
    Status failed = ErrnoFailure();
    unlink(temporary->c_str());
    return std::move(failed).About(kReplacing, host->native());
  }
  return FlushFolderReporting(host->parent_path()).About(kReplacing, host->native());
}

Result<std::optional<std::string>> LinuxDosFiles::ReadWholeFile(std::string_view dos_path) {
  // Small files only: what is past this is never needed to tell a whole
  // file from a damaged one.
  constexpr std::size_t kMaxBytes = std::size_t{64} * 1024;
  return ReadFileStart(dos_path, kMaxBytes);
}

Result<std::optional<std::string>> LinuxDosFiles::ReadFileUpTo(std::string_view dos_path,
                                                               std::size_t max_bytes) {
  return ReadFileStart(dos_path, max_bytes);
}

Status LinuxDosFiles::RewriteTail(std::string_view dos_path, std::int64_t length,
                                  std::string_view bytes) {
  const Result<fs::path> host = HostPath(dos_path);
  if (!host.ok()) return PathFailure<Status>(host, kRewritingTail);
  UniqueFd fd(OpenRetrying(*host, O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return FailureFromErrno<Status>(errno).About(kRewritingTail, host->native());
  const Result<std::int64_t> before = AgreedLength(fd.get());
  if (!before.ok()) return Status::Failure(before.failure()).About(kRewritingTail, host->native());
  if (*before < length) {
    RunTimeFailure failure;
    failure.code = run_time_error::kInputPastEnd;
    failure.reason = "it is shorter than the " + std::to_string(length) + " bytes it should keep";
    return Status::Failure(std::move(failure)).About(kRewritingTail, host->native());
  }
  Status done = Ok();
  while (ftruncate(fd.get(), static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) {
      done = ErrnoFailure();
      break;
    }
  }
  if (done.ok()) done = WriteAllAt(fd.get(), length, bytes);
  if (done.ok()) done = FsyncRetrying(fd.get());
  if (!done.ok()) {
    // Under the caller's lock nothing else writes the file: what stands
    // past `length` is this call's own.
    while (ftruncate(fd.get(), static_cast<off_t>(length)) != 0 && errno == EINTR) {
    }
    return std::move(done).About(kRewritingTail, host->native());
  }
  if (!fd.Close()) return ErrnoFailure().About(kRewritingTail, host->native());
  return Ok();
}

Status LinuxDosFiles::RemoveFile(std::string_view dos_path) {
  const Result<fs::path> host = HostPath(dos_path);
  if (!host.ok()) return PathFailure<Status>(host, kRemoving);
  if (unlink(host->c_str()) != 0) {
    if (errno == ENOENT) return Ok();
    return ErrnoFailure().About(kRemoving, host->native());
  }
  return FlushFolderReporting(host->parent_path()).About(kRemoving, host->native());
}

Status LinuxDosFiles::RemoveLeftoverTemporaries(std::string_view dos_path) {
  const Result<fs::path> host = HostPath(dos_path);
  if (!host.ok()) return PathFailure<Status>(host, kClearingTemporaries);
  if (!host->has_filename()) return FolderNamed(*host).About(kClearingTemporaries, "");
  return RemoveTemporariesBeside(*host).About(kClearingTemporaries, host->native());
}

Status LinuxDosFiles::RemoveTemporariesBeside(const fs::path& target) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string target_name = target.filename().string();
  const auto is_leftover = [&target_name](const std::string& name) {
    return IsTemporaryNameOf(target_name, name);
  };
  // A folder unchanged since it was listed without a leftover has none.
  const std::vector<std::string>* kept = UnchangedListing(folder, listings_);
  if (kept != nullptr && std::none_of(kept->begin(), kept->end(), is_leftover)) return Ok();
  std::vector<std::string> names;
  if (const std::error_code error = ListAndKeep(folder, names, listings_)) {
    return FailureFromErrno<Status>(error.value());
  }
  std::vector<std::string> leftovers;
  std::copy_if(names.begin(), names.end(), std::back_inserter(leftovers), is_leftover);
  if (leftovers.empty()) return Ok();
  for (const std::string& leftover : leftovers) {
    const fs::path path = folder / leftover;
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return ErrnoFailure();
  }
  return FlushFolderReporting(folder);
}

bool LinuxDosFiles::IsTemporaryNameOf(std::string_view target_name, std::string_view name) {
  // "." + the target's name (cut as NextTemporaryPath cuts it) + "." +
  // process id + "." + counter + ".tmp".
  const std::string_view kept = target_name.substr(0, kTemporaryNameBytesKept);
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() < 1 + kept.size() + kSuffix.size() || name[0] != '.') return false;
  if (!EqualIgnoringAsciiCase(name.substr(1, kept.size()), kept)) return false;
  if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  std::string_view numbers =
      name.substr(1 + kept.size(), name.size() - 1 - kept.size() - kSuffix.size());
  // ".<digits>.<digits>"
  for (int part = 0; part < 2; ++part) {
    if (numbers.empty() || numbers[0] != '.') return false;
    numbers.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < numbers.size() && numbers[digits] >= '0' && numbers[digits] <= '9') ++digits;
    if (digits == 0) return false;
    numbers.remove_prefix(digits);
  }
  return numbers.empty();
}

Result<fs::path> LinuxDosFiles::WriteFlushedTemporary(const fs::path& target,
                                                      std::string_view bytes) {
  bool given = false;
  return WriteFlushedTemporary(target, [&]() -> Result<std::string> {
    if (std::exchange(given, true)) return std::string();
    return std::string(bytes);
  });
}

Result<fs::path> LinuxDosFiles::WriteFlushedTemporary(const fs::path& target,
                                                      const FilePieces& pieces) {
  using PathResult = Result<fs::path>;
  constexpr int kAttempts = 100;
  fs::path temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < kAttempts && !fd.valid(); ++attempt) {
    temporary = NextTemporaryPath(target);
    fd = UniqueFd(
        OpenRetrying(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, kNewFileMode));
    if (!fd.valid() && errno != EEXIST) break;
  }
  if (!fd.valid()) return CreateFailure<PathResult>(errno);
  if (Status filled = FillTemporary(fd, target, pieces); !filled.ok()) {
    unlink(temporary.c_str());
    return PathResult::Failure(filled.failure());
  }
  return temporary;
}

std::optional<std::string> LinuxDosFiles::PeekFile(std::string_view dos_path,
                                                   std::size_t size) const {
  Result<std::optional<std::string>> bytes = ReadFileStart(dos_path, size);
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes).value();
}

Result<std::optional<std::string>> LinuxDosFiles::ReadFileStart(std::string_view dos_path,
                                                                std::size_t size) const {
  using ContentResult = Result<std::optional<std::string>>;
  const Result<fs::path> host = HostPath(dos_path);
  if (!host.ok()) return PathFailure<ContentResult>(host, kReading);
  // On a folder shared with other machines another node may replace or
  // remove the file between its open and its read, which then fail with
  // ESTALE (a local file system keeps the old file for the reader): a new
  // open by the name finds the file that is there now, or none.
  constexpr int kStaleTries = 4;
  for (int tries = 1;; ++tries) {
    const bool again = tries < kStaleTries;
    // OpenRetrying opens only a regular file: anything else in its place
    // is refused (75) before a read could wait on it.
    UniqueFd fd(OpenRetrying(*host, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
      if (errno == ENOENT) return std::optional<std::string>();
      if (errno == ESTALE && again) continue;
      return FailureFromErrno<ContentResult>(errno).About(kReading, host->native());
    }
    // A reader allowed far more than the file holds gets a buffer of about
    // the file's size, not the allowance; one byte more than the size shows
    // the reader it got the whole file.
    constexpr std::uint64_t kSmallestBuffer = std::uint64_t{64} * 1024;
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
      if (errno == ESTALE && again) continue;
      return FailureFromErrno<ContentResult>(errno).About(kReading, host->native());
    }
    const auto length = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, std::max(length + 1, kSmallestBuffer)));
    Result<std::string> bytes = ReadAllAt(fd.get(), 0, wanted);
    if (!bytes.ok()) {
      if (errno == ESTALE && again) continue;
      return ContentResult::Failure(bytes.failure()).About(kReading, host->native());
    }
    return std::optional<std::string>(std::move(bytes).value());
  }
}

fs::path LinuxDosFiles::NextTemporaryPath(const fs::path& target) {
  // The process id keeps nodes apart, the counter keeps this run's tries
  // apart; a leftover of a crashed run only costs one more try.
  const std::string name = target.filename().string().substr(0, kTemporaryNameBytesKept);
  const std::string unique = "." + name + "." + std::to_string(getpid()) + "." +
                             std::to_string(++temporary_counter_) + ".tmp";
  return target.parent_path() / unique;
}

fs::path LinuxDosFiles::HostFolder(const fs::path& host) {
  std::error_code error;
  return fs::is_directory(host, error) ? host : host.parent_path();
}

bool LinuxDosFiles::FolderOnLocalDisk(std::string_view dos_path) const {
  const Result<fs::path> host = HostPath(dos_path);
  if (!host.ok()) return false;
  struct statfs info {};
  if (statfs(HostFolder(*host).c_str(), &info) != 0) return false;
  return IsLocalFileSystem(info);
}

std::optional<Mount> LinuxDosFiles::FolderMount(std::string_view dos_path) const {
  const Result<fs::path> host = HostPath(dos_path);
  if (!host.ok()) return std::nullopt;
  std::error_code error;
  const fs::path folder = HostFolder(*host);
  const fs::path real = fs::canonical(folder, error);
  if (error) return std::nullopt;
  struct stat info {};
  if (stat(real.c_str(), &info) != 0) return std::nullopt;
  std::ifstream table("/proc/self/mountinfo");
  if (!table) return std::nullopt;
  std::ostringstream text;
  text << table.rdbuf();
  const std::string device =
      std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
  return MountHolding(ParseMountInfo(text.str()), real.native(), device);
}

}  // namespace quipwall
