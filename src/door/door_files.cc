#include "door/door_files.h"

#include <algorithm>
#include <utility>

#include "door/run_time_error.h"
#include "doorkit/program_end.h"
#include "platform/console.h"

namespace quipwall {

namespace {

/// Runs `operation` until it succeeds, handing each failure to the
/// innermost error trap, which either ends the program or asks for the
/// operation to run again.
template <typename Operation>
auto RunTrapped(Door& door, Operation operation) {
  // Loops only when the trap answers "retry", as the set-up's does after
  // asking the sysop; every other trap ends the program inside Raise.
  for (;;) {
    auto result = operation();
    if (result.ok()) return std::move(result).value();
    RaiseTrapped(door, result.failure());
  }
}

/// The record at byte 0 of an open record file, short files zero-filled.
template <typename Record>
Record ReadWholeRecord(Door& door, RecordFile& file) {
  return Record::Decode(ReadRecordTrapped(door, file, Record::kSize));
}

/// With the record file open and locked: re-reads the record and lets
/// `change` alter a copy; writes the copy back whole when `change` agrees.
/// Returns the record as the file holds it; `while_locked` gets it before
/// the file (and with it the lock) is closed. The write reaches as far as
/// `reach` asks.
template <typename Record>
Record UpdateRecordFile(Door& door, std::unique_ptr<RecordFile> file,
                        const std::function<bool(Record&)>& change,
                        const std::function<void(const Record&)>& while_locked, WriteReach reach) {
  Record on_disk = ReadWholeRecord<Record>(door, *file);
  Record changed = on_disk;
  const bool written = change(changed);
  if (written) {
    WriteRecordTrapped(door, *file, changed.Encode(), reach);
    on_disk = std::move(changed);
  }
  if (while_locked) while_locked(on_disk);
  if (written && door.wall_changed) door.wall_changed();
  return on_disk;
}

}  // namespace

std::unique_ptr<RecordFile> OpenRecordFileTrapped(Door& door, std::string_view dos_path) {
  return RunTrapped(door, [&] { return door.kit.platform.files.OpenRecordFile(dos_path); });
}

std::unique_ptr<TextReader> OpenTextReaderTrapped(Door& door, std::string_view dos_path) {
  return RunTrapped(door, [&] { return door.kit.platform.files.OpenTextReader(dos_path); });
}

std::optional<std::string> NextLineTrapped(Door& door, TextReader& reader) {
  return RunTrapped(door, [&] { return reader.NextLine(); });
}

std::string ReadRecordTrapped(Door& door, RecordFile& file, std::size_t size) {
  return RunTrapped(door, [&] { return file.ReadAt(0, size); });
}

void WriteRecordTrapped(Door& door, RecordFile& file, std::string_view bytes, WriteReach reach) {
  RunTrapped(door, [&] { return file.WriteAt(0, bytes, reach); });
}

void LockTrapped(Door& door, RecordFile& file) {
  RunTrapped(door, [&] { return file.Lock(); });
}

void ReplaceTextFileTrapped(Door& door, std::string_view dos_path,
                            const std::vector<std::string>& lines) {
  RunTrapped(door, [&] { return door.kit.platform.files.ReplaceTextFile(dos_path, lines); });
}

void AppendTrapped(Door& door, std::string_view dos_path, std::string_view bytes) {
  RunTrapped(door, [&] { return door.kit.platform.files.Append(dos_path, bytes); });
}

namespace {

void RemoveFileTrapped(Door& door, std::string_view dos_path) {
  RunTrapped(door, [&] { return door.kit.platform.files.RemoveFile(dos_path); });
}

/// Renames a committed post's temporary into place; false, with nothing
/// changed, when the name is no temporary of the door's for that file.
bool RenameCommittedTemporary(Door& door, std::string_view temporary, std::string_view into) {
  bool foreign_name = false;
  RunTrapped(door, [&]() -> Status {
    Status renamed = door.kit.platform.files.RenameTemporaryInto(temporary, into);
    // Gone means renamed already: nothing else removes a temporary while
    // an intent names it.
    if (!renamed.ok() && renamed.error() == run_time_error::kFileNotFound) return Ok();
    if (!renamed.ok() && renamed.error() == run_time_error::kBadFileName) {
      foreign_name = true;
      return Ok();
    }
    return renamed;
  });
  return !foreign_name;
}

/// Puts a committed post in place: the history that keeps the post it
/// replaced (when the intent names one), its text (unless an earlier run
/// already renamed them), its record, then removes the intent. Each step
/// is on the disk before the next, and repeating any of them is harmless,
/// so a run killed anywhere in here leaves work the next run can finish;
/// and since the new history was made whole before the commit, the
/// replaced post enters it exactly once however often this runs. False,
/// with nothing changed, when the intent names a file that is not one of
/// the door's temporaries: such an intent was never the door's commit.
bool RollPostForward(Door& door, RecordFile& post_file, const PostIntent& intent) {
  if (!intent.history_temporary.empty() &&
      !RenameCommittedTemporary(door, intent.history_temporary, kPostHistoryFileName)) {
    return false;
  }
  if (!intent.history_entry.empty()) {
    RunTrapped(door, [&]() -> Status {
      Status appended = door.kit.platform.files.RewriteTail(
          kPostHistoryFileName, intent.history_length, intent.history_entry);
      // A history gone or shorter than the commit saw is no longer the one
      // the entry belongs to: it is left as it is, and the post goes on.
      if (!appended.ok() && (appended.error() == run_time_error::kFileNotFound ||
                             appended.error() == run_time_error::kInputPastEnd)) {
        return Ok();
      }
      return appended;
    });
  }
  if (!RenameCommittedTemporary(door, intent.text_temporary, kPostTextFileName)) return false;
  WriteRecordTrapped(door, post_file, intent.record);
  RemoveFileTrapped(door, kPostIntentFileName);
  return true;
}

void RemoveLeftoversTrapped(Door& door) {
  for (std::string_view name : {kPostTextFileName, kPostHistoryFileName, kPostIntentFileName}) {
    RunTrapped(door, [&] { return door.kit.platform.files.RemoveLeftoverTemporaries(name); });
  }
}

}  // namespace

std::unique_ptr<RecordFile> OpenPostRecordLocked(Door& door) {
  std::unique_ptr<RecordFile> file = OpenRecordFileTrapped(door, kPostFileName);
  LockTrapped(door, *file);
  RecoverPost(door, *file);
  return file;
}

bool PostIntentLeft(Door& door) {
  return RunTrapped(door,
                    [&] { return door.kit.platform.files.ReadFileUpTo(kPostIntentFileName, 1); })
      .has_value();
}

void RecoverPost(Door& door, RecordFile& post_file) {
  const std::optional<std::string> intent_bytes = RunTrapped(door, [&] {
    return door.kit.platform.files.ReadFileUpTo(kPostIntentFileName, PostIntent::MostBytes() + 1);
  });
  if (intent_bytes) {
    const std::optional<PostIntent> intent = PostIntent::Decode(*intent_bytes);
    // The door writes an intent whole or not at all: a damaged one was
    // never a commit.
    if (!intent || !RollPostForward(door, post_file, *intent)) {
      RemoveFileTrapped(door, kPostIntentFileName);
    }
  }
  RemoveLeftoversTrapped(door);
}

namespace {

/// The rollback of a post whose intent did not reach its place: the intent
/// goes, and with it the temporaries of the text and the history, so the
/// folder is as it was. Should the intent have reached its place after all
/// and not go now, they stay too, so the next run finishes the post
/// instead of pairing it with old text.
void UndoPostIntent(DosFiles& files) {
  if (files.RemoveFile(kPostIntentFileName).ok()) {
    static_cast<void>(files.RemoveLeftoverTemporaries(kPostTextFileName));
    static_cast<void>(files.RemoveLeftoverTemporaries(kPostHistoryFileName));
  }
}

/// Writes the new post's text to a flushed temporary, and returns its name.
using TextTemporaryWriter = std::function<Result<std::string>(DosFiles& files)>;

/// What becomes of the history with a post: nothing, an entry appended to
/// the file of `length` bytes, or the file written whole, from `bytes` or
/// from the pieces that each call of `pieces` gives afresh.
struct HistoryChange {
  enum class Kind { kNone, kAppend, kWhole, kWholeInPieces };
  Kind kind = Kind::kNone;
  std::string bytes;
  std::int64_t length = 0;
  std::function<DosFiles::FilePieces()> pieces;
};

/// Writes the post's text, and the new history when it is written whole,
/// to flushed temporaries and puts the intent that names them (and holds
/// the entry to append, if any) in place: the moment the post is made. On
/// a failure nothing of the attempt is left (UndoPostIntent), so it can be
/// made again whole.
Status MakePostIntent(DosFiles& files, const TextTemporaryWriter& write_text,
                      const HistoryChange& history, PostIntent& intent) {
  Result<std::string> temporary = write_text(files);
  if (!temporary.ok()) return Status::Failure(temporary.failure());
  intent.text_temporary = std::move(temporary).value();
  intent.history_temporary.clear();
  intent.history_entry.clear();
  intent.history_length = 0;
  if (history.kind == HistoryChange::Kind::kAppend) {
    intent.history_entry = history.bytes;
    intent.history_length = history.length;
  }
  if (history.kind == HistoryChange::Kind::kWhole ||
      history.kind == HistoryChange::Kind::kWholeInPieces) {
    Result<std::string> kept =
        history.kind == HistoryChange::Kind::kWhole
            ? files.WriteTemporaryFile(kPostHistoryFileName, history.bytes)
            : files.WriteTemporaryFileInPieces(kPostHistoryFileName, history.pieces());
    if (!kept.ok()) {
      static_cast<void>(files.RemoveLeftoverTemporaries(kPostTextFileName));
      return Status::Failure(kept.failure());
    }
    intent.history_temporary = std::move(kept).value();
  }
  Status placed = files.ReplaceFile(kPostIntentFileName, intent.Encode());
  if (!placed.ok()) UndoPostIntent(files);
  return placed;
}

/// The post the record and SFQUIPWL.TXT hold now, as the history keeps it;
/// nullopt when there is no text to keep. A post that was erased (or
/// reset by the set-up) is kept too: its text is still the one the sysop
/// may want back.
std::optional<KeptPost> PostBeingReplaced(Door& door, RecordFile& post_file) {
  const PostRecord live = ReadWholeRecord<PostRecord>(door, post_file);
  Result<std::optional<std::string>> text =
      door.kit.platform.files.ReadFileUpTo(kPostTextFileName, kMostKeptTextBytes + 1);
  if (!text.ok() || !text->has_value() || (*text)->size() > kMostKeptTextBytes) {
    return std::nullopt;
  }
  KeptPost kept;
  kept.AuthorName = live.AuthorName;
  kept.AuthorShown = live.AuthorShown;
  kept.TimesRead = live.TimesRead;
  kept.ReplacedAt =
      ReplacedAtText(door.kit.platform.clock.DateText(), door.kit.platform.clock.TimeText());
  kept.Text = std::move(text).value().value();
  return kept;
}

/// A restore's change to a history of this version's format: the file
/// written again an entry at a time, with entry `leaving` taken out and
/// the replaced post joining, so that no more than one entry is held
/// however many are kept. nullopt for a file of another format (or none).
std::optional<HistoryChange> RestoreInPieces(Door& door, RecordFile& post_file, std::size_t leaving,
                                             std::size_t limit) {
  std::vector<HistoryEntrySpan> spans;
  const PostHistory history =
      ReadPostHistory(door, limit + 1, [&spans](const HistoryEntry& entry, std::uint32_t number) {
        spans.push_back(HistoryEntrySpan{entry.offset, entry.bytes, number});
      });
  if (history.format != kHistoryFormat) return std::nullopt;
  if (!history.Writable()) return HistoryChange{};
  std::optional<KeptPost> replaced;
  if (limit > 0) replaced = PostBeingReplaced(door, post_file);
  HistoryChange change;
  change.kind = HistoryChange::Kind::kWholeInPieces;
  DosFiles& files = door.kit.platform.files;
  change.pieces = [&files, spans, leaving, replaced, limit]() -> DosFiles::FilePieces {
    std::shared_ptr<RecordFile> file;
    Result<std::unique_ptr<RecordFile>> opened =
        files.OpenRecordFileForReading(kPostHistoryFileName);
    if (!opened.ok()) {
      const RunTimeFailure failure = opened.failure();
      return [failure] { return Result<std::string>::Failure(failure); };
    }
    file = std::move(opened).value();
    return HistoryAfterInPieces(
        spans, leaving, replaced, limit,
        [file](std::int64_t offset, std::size_t size) { return file->ReadAt(offset, size); });
  };
  return change;
}

/// The change to the history that goes with the new post: the replaced
/// post joins it and entry `leaving` (a restored one; 0 for none) leaves
/// it. None to leave the file as it is: keeping is off and nothing leaves,
/// or the file is one this version must not write (damaged, a newer
/// version's, unreadable), which a post never waits for. A post only
/// appends, reading no more of the file than its newest entry; the file is
/// written whole when an entry leaves, when it is of the older format, and
/// when it is compacted.
HistoryChange HistoryWithReplacedPost(Door& door, RecordFile& post_file, std::size_t leaving) {
  const std::size_t limit = std::min(door.history_limit, kMostHistoryLimit);
  if (limit == 0 && leaving == 0) return {};
  HistoryChange change;
  std::optional<KeptPost> replaced;
  PostHistory newest;
  if (leaving == 0) {
    newest = ReadPostHistory(door, 1);
    if (!newest.Writable()) return {};
    replaced = PostBeingReplaced(door, post_file);
    if (!replaced) return {};
    if (std::optional<std::string> entry = HistoryAppendEntry(newest, *replaced, limit)) {
      change.kind = HistoryChange::Kind::kAppend;
      change.bytes = std::move(*entry);
      change.length = newest.length;
      return change;
    }
  }
  if (leaving > 0) {
    if (std::optional<HistoryChange> in_pieces = RestoreInPieces(door, post_file, leaving, limit)) {
      return std::move(*in_pieces);
    }
  }
  // Only the entries the new file keeps are read. An entry leaving frees
  // a place that the next older one takes. No file was read whole already.
  const PostHistory history = leaving == 0 && replaced && newest.format == 0
                                  ? PostHistory{}
                                  : ReadPostHistory(door, leaving > 0 ? limit + 1 : limit);
  if (!history.Writable()) return {};
  if (limit > 0 && !replaced) replaced = PostBeingReplaced(door, post_file);
  if (!replaced && leaving == 0) return {};
  change.kind = HistoryChange::Kind::kWhole;
  change.bytes = HistoryAfter(history, leaving, replaced, limit);
  return change;
}

void CommitWithHistory(Door& door, RecordFile& post_file, const PostRecord& posted,
                       const TextTemporaryWriter& write_text, std::size_t leaving) {
  PostIntent intent;
  intent.record = posted.Encode();
  const HistoryChange history = HistoryWithReplacedPost(door, post_file, leaving);
  // A retry makes the whole intent again, text first: the rollback took
  // the failed attempt's temporaries away.
  RunTrapped(door,
             [&] { return MakePostIntent(door.kit.platform.files, write_text, history, intent); });
  RollPostForward(door, post_file, intent);
}

}  // namespace

void CommitPost(Door& door, RecordFile& post_file, const PostRecord& posted,
                const std::vector<std::string>& lines) {
  CommitWithHistory(
      door, post_file, posted,
      [&lines](DosFiles& files) { return files.WriteTemporaryText(kPostTextFileName, lines); }, 0);
  if (door.wall_changed) door.wall_changed();
}

void CommitRestoredPost(Door& door, RecordFile& post_file, const PostRecord& posted,
                        std::string_view text, std::size_t leaving) {
  CommitWithHistory(
      door, post_file, posted,
      [text](DosFiles& files) { return files.WriteTemporaryFile(kPostTextFileName, text); },
      leaving);
  if (door.wall_changed) door.wall_changed();
}

void CommitFreshPost(Door& door, RecordFile& post_file, const PostRecord& fresh) {
  const PostRecord live = ReadWholeRecord<PostRecord>(door, post_file);
  Result<std::optional<std::string>> text =
      door.kit.platform.files.ReadFileUpTo(kPostTextFileName, kMostKeptTextBytes + 1);
  const bool keep = live.TimesRead >= 0 && text.ok() && text->has_value() &&
                    (*text)->size() <= kMostKeptTextBytes;
  if (!keep) {
    WriteRecordTrapped(door, post_file, fresh.Encode());
    return;
  }
  CommitRestoredPost(door, post_file, fresh, **text, 0);
}

ConfigRecord ReadConfigRecord(Door& door) {
  const std::unique_ptr<RecordFile> file = OpenRecordFileTrapped(door, kConfigFileName);
  return ReadWholeRecord<ConfigRecord>(door, *file);
}

PostHistory ReadPostHistory(Door& door, std::size_t most_entries, const HistoryVisit& visit) {
  Result<std::unique_ptr<RecordFile>> opened =
      door.kit.platform.files.OpenRecordFileForReading(kPostHistoryFileName);
  if (!opened.ok()) {
    if (opened.error() == run_time_error::kFileNotFound) return PostHistory{};
    return PostHistory::Unreadable(opened.failure());
  }
  RecordFile& file = **opened;
  const Result<std::int64_t> length = file.Length();
  if (!length.ok()) return PostHistory::Unreadable(length.failure());
  return PostHistory::Read(
      *length, [&file](std::int64_t offset, std::size_t size) { return file.ReadAt(offset, size); },
      most_entries, visit);
}

LoadedRecords LoadRecords(Door& door) {
  // The start only reads the records, as it always has, without the lock:
  // every node's logon display starts at once at the top of the hour. Only
  // a post a killed run left committed (its intent still there) is
  // finished first, under the lock; whatever reads the text later takes
  // the lock anyway.
  std::unique_ptr<RecordFile> post_file = PostIntentLeft(door)
                                              ? OpenPostRecordLocked(door)
                                              : OpenRecordFileTrapped(door, kPostFileName);
  std::unique_ptr<RecordFile> config_file = OpenRecordFileTrapped(door, kConfigFileName);
  const std::string post_bytes = ReadRecordTrapped(door, *post_file, PostRecord::kSize);
  const std::string config_bytes = ReadRecordTrapped(door, *config_file, ConfigRecord::kSize);
  post_file.reset();
  config_file.reset();

  LoadedRecords loaded;
  loaded.post = PostRecord::Decode(post_bytes);
  door.config = ConfigRecord::Decode(config_bytes);
  // A set-up record cut short or never signed would leave zeroed set-up
  // values, SysopSecurity 0 among them, which would hand the sysop's
  // commands to callers whose drop file gives no security level.
  const bool config_whole = config_bytes.size() == ConfigRecord::kSize;
  loaded.set_up = SignatureMatches(loaded.post.Signature) && config_whole &&
                  SignatureMatches(door.config.Signature);
  return loaded;
}

PostRecord UpdatePostRecord(Door& door, const std::function<bool(PostRecord&)>& change,
                            const std::function<void(const PostRecord&)>& while_locked,
                            WriteReach reach) {
  return UpdateRecordFile(door, OpenPostRecordLocked(door), change, while_locked, reach);
}

ConfigRecord UpdateConfigRecord(Door& door, const std::function<bool(ConfigRecord&)>& change) {
  std::unique_ptr<RecordFile> file = OpenRecordFileTrapped(door, kConfigFileName);
  LockTrapped(door, *file);
  return UpdateRecordFile<ConfigRecord>(door, std::move(file), change, nullptr, WriteReach::kDisk);
}

PostRecord ReadPostRecord(Door& door) {
  std::unique_ptr<RecordFile> file = OpenRecordFileTrapped(door, kPostFileName);
  return ReadWholeRecord<PostRecord>(door, *file);
}

LockedPost::LockedPost(PostRecord record, bool has_text, Result<std::unique_ptr<TextReader>> opened)
    : record_(std::move(record)), has_text_(has_text), open_failure_(opened.failure()) {
  if (opened.ok()) text_ = std::move(opened).value();
}

std::unique_ptr<TextReader> LockedPost::TakeText(Door& door) {
  if (!has_text_) return nullptr;
  if (open_failure_.code == 0) return std::move(text_);
  RaiseTrapped(door, open_failure_);
  return OpenTextReaderTrapped(door, kPostTextFileName);
}

LockedPost ReloadPostRecordWithText(Door& door,
                                    const std::function<bool(const PostRecord&)>& has_text) {
  bool text_wanted = false;
  Result<std::unique_ptr<TextReader>> opened = std::unique_ptr<TextReader>();
  PostRecord fresh = UpdatePostRecord(
      door, [](PostRecord&) { return false; },
      [&](const PostRecord& locked) {
        text_wanted = has_text(locked);
        if (text_wanted) opened = door.kit.platform.files.OpenTextReader(kPostTextFileName);
      });
  return LockedPost(std::move(fresh), text_wanted, std::move(opened));
}

PostRecord LoadRecordsOrStop(Door& door) {
  DosFiles& files = door.kit.platform.files;
  // Looked at first without making them: a folder never set up is left as
  // it was found. One that cannot be read is opened all the same, so the
  // failure names it.
  const Result<std::optional<std::string>> post = files.ReadFileUpTo(kPostFileName, 1);
  const Result<std::optional<std::string>> config = files.ReadFileUpTo(kConfigFileName, 1);
  const bool unreadable = !post.ok() || !config.ok();
  const bool missing = (post.ok() && !post->has_value()) || (config.ok() && !config->has_value());
  if (unreadable || !missing) {
    LoadedRecords loaded = LoadRecords(door);
    if (loaded.set_up) return std::move(loaded.post);
  }
  // Under a board that runs the door on its standard streams the local
  // screen is nobody's: the sysop learns of a folder never set up from the
  // exit status, standard error unless it is the caller's line, and a log
  // the sysop named; the default log would be one more file in a folder
  // that is no door's.
  const std::string error = "not set up: " + files.HostPathText(kPostFileName) + " and " +
                            std::string(kConfigFileName) +
                            " beside it hold no set-up; run sfquipw2 /CFG in that folder";
  if (door.log.path() == SysopLog::kDefaultPath) {
    door.log.NoteEndingErrorUnlogged(error);
  } else {
    door.log.NoteEndingError(error);
  }
  Console& console = door.kit.platform.console;
  console.Clear();
  console.PrintLine("You must first run  SFQUIPW2 /cfg  before using this program.");
  EndProgram(door.kit);
}

}  // namespace quipwall
