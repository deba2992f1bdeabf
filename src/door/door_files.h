#ifndef QUIPWALL_DOOR_DOOR_FILES_H_
#define QUIPWALL_DOOR_DOOR_FILES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "door/post_history.h"
#include "platform/dos_files.h"

// The door's file operations. Each runs through the error traps: a failure
// goes to the innermost trap, which ends the program or asks for a retry,
// and the operation then runs again. So these return only on success.
namespace quipwall {

/// Opens a file for byte access (created when missing).
std::unique_ptr<RecordFile> OpenRecordFileTrapped(Door& door, std::string_view dos_path);
/// Opens an existing text file for reading.
std::unique_ptr<TextReader> OpenTextReaderTrapped(Door& door, std::string_view dos_path);
/// The next line of an open text file, nullopt at its end.
std::optional<std::string> NextLineTrapped(Door& door, TextReader& reader);
/// Reads up to `size` bytes at byte 0 of an open record file.
std::string ReadRecordTrapped(Door& door, RecordFile& file, std::size_t size);
/// Writes a whole record at byte 0 of an open record file, flushed to the
/// disk unless `reach` asks less.
void WriteRecordTrapped(Door& door, RecordFile& file, std::string_view bytes,
                        WriteReach reach = WriteReach::kDisk);
/// Takes the file's advisory lock.
void LockTrapped(Door& door, RecordFile& file);
/// Replaces a text file whole (CR LF line ends).
void ReplaceTextFileTrapped(Door& door, std::string_view dos_path,
                            const std::vector<std::string>& lines);
/// Appends bytes to a file (created when missing) in one write.
void AppendTrapped(Door& door, std::string_view dos_path, std::string_view bytes);

/// Opens SFQUIPWL.DAT (created when missing), takes its lock and, before
/// anything else, puts the post in order (RecoverPost). Every run that
/// reads or changes the post record comes through here.
std::unique_ptr<RecordFile> OpenPostRecordLocked(Door& door);

/// While the post record's lock is held through `post_file`: a post that
/// a killed run committed (its SFQUIPWL.NEW whole) is finished, one that
/// never was committed (SFQUIPWL.NEW damaged) is dropped, and the
/// temporaries killed runs left beside SFQUIPWL.TXT, SFQUIPWL.HIS and
/// SFQUIPWL.NEW are removed. Every writer of those holds the same lock
/// while they exist, so under it each one found is a dead run's.
/// Afterwards the record, the text and the history belong together, the
/// old or the new, and no file of the door's own is left but its four and
/// the history.
void RecoverPost(Door& door, RecordFile& post_file);

/// Posts `lines` under the record `posted` while the post record's lock is
/// held through `post_file`: the text goes to a flushed temporary, and so
/// does the history with the post being replaced as its newest entry
/// (unless keeping is off, there is no text to keep, or the history file
/// is one this version must leave alone); the intent SFQUIPWL.NEW naming
/// them and holding the new record is put in place (the moment the post
/// is made), then the history and the text are renamed into place, the
/// record written and the intent removed. A kill or power cut before the
/// intent is in place leaves the old post and the old history, after it
/// the new post and the new history once the next run has called
/// RecoverPost. A failure before that point (a full disk) leaves every
/// file as it was.
void CommitPost(Door& door, RecordFile& post_file, const PostRecord& posted,
                const std::vector<std::string>& lines);

/// As CommitPost, for a post the history kept: its text is `text` byte for
/// byte, and history entry `leaving` (numbered from the newest, from 1),
/// which it is, leaves the history as the post it replaces joins it.
void CommitRestoredPost(Door& door, RecordFile& post_file, const PostRecord& posted,
                        std::string_view text, std::size_t leaving);

/// Writes `fresh` (no post) over the post record, as the set-up does. A
/// post the record still holds (not erased, nor made fresh before) is kept
/// in the history first, as a caller's post replaced would be, under the
/// same commit; SFQUIPWL.TXT keeps its bytes.
void CommitFreshPost(Door& door, RecordFile& post_file, const PostRecord& fresh);

/// The set-up record as SFQUIPWL.CFG holds it now, for a visit that acts
/// on a switch the sysop may have turned since it began. Read without the
/// lock: a look holds no other node back.
ConfigRecord ReadConfigRecord(Door& door);

/// SFQUIPWL.HIS as it stands, for a caller that holds the post record's
/// lock (every writer of the history holds it): its newest `most_entries`
/// entries, each handed to `visit` (and none kept) when one is given.
/// Never trapped: a history that cannot be read says so in its health,
/// and no post waits for it.
PostHistory ReadPostHistory(Door& door, std::size_t most_entries = kMostHistoryLimit,
                            const HistoryVisit& visit = nullptr);

/// True when the intent of a post (SFQUIPWL.NEW) is in the door folder:
/// a post is being made on another node, or a killed run left one.
bool PostIntentLeft(Door& door);

/// What start-up read of the post record, and whether both records carry
/// the signature and the set-up record is whole.
struct LoadedRecords {
  PostRecord post;
  bool set_up = false;
};

/// Reads SFQUIPWL.DAT and SFQUIPWL.CFG (each created empty when missing):
/// the set-up into door.config, the run's set-up from then on; the post
/// record is returned. Reads without the post record's lock unless a
/// post's intent is left, which it finishes first.
LoadedRecords LoadRecords(Door& door);

/// LoadRecords' post record, and when the records were never set up:
/// clears the local screen, prints "You must first run  SFQUIPW2 /cfg
/// before using this program." there and ends the program.
PostRecord LoadRecordsOrStop(Door& door);

/// Re-reads the post record under the file's lock, lets `change` alter the
/// fresh copy (it returns false to write nothing), writes it back whole,
/// then gives `while_locked` (if any) the record before the lock is
/// released. Returns the record as the file then holds it. The write is
/// flushed to the disk unless `reach` asks less.
PostRecord UpdatePostRecord(Door& door, const std::function<bool(PostRecord&)>& change,
                            const std::function<void(const PostRecord&)>& while_locked = nullptr,
                            WriteReach reach = WriteReach::kDisk);

/// As UpdatePostRecord, for the set-up record; door.config is left as
/// start-up read it.
ConfigRecord UpdateConfigRecord(Door& door, const std::function<bool(ConfigRecord&)>& change);

/// The post record as its file holds it now.
PostRecord ReadPostRecord(Door& door);

/// The post record as re-read under its lock, with the post's text when
/// the fresh record has one to show, opened under that same lock. A posting
/// node writes the record and the text under that lock, so the text always
/// belongs to the author in the record, whatever another node posts while
/// it is being shown. A failed open is kept, not trapped, so the caller can
/// show what comes before the text first.
class LockedPost {
 public:
  LockedPost(PostRecord record, bool has_text, Result<std::unique_ptr<TextReader>> opened);

  /// The record as the file held it under the lock.
  const PostRecord& record() const { return record_; }
  /// True when the record has a text to show, so one was opened.
  bool has_text() const { return has_text_; }
  /// The failure of the text's open; all empty (code 0) when it opened or
  /// none was opened.
  const RunTimeFailure& open_failure() const { return open_failure_; }
  /// Hands over the opened text, once. After a failed open the innermost
  /// trap answers first (a retry opens SFQUIPWL.TXT again). Null when the
  /// record has no text.
  std::unique_ptr<TextReader> TakeText(Door& door);

 private:
  PostRecord record_;
  bool has_text_ = false;
  std::unique_ptr<TextReader> text_;
  RunTimeFailure open_failure_;
};

/// Re-reads the post record under its lock and, while the lock is still
/// held, opens SFQUIPWL.TXT when `has_text` says the fresh record has a
/// post to show.
LockedPost ReloadPostRecordWithText(Door& door,
                                    const std::function<bool(const PostRecord&)>& has_text);

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_DOOR_FILES_H_
