#ifndef QUIPWALL_DOOR_POST_HISTORY_H_
#define QUIPWALL_DOOR_POST_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

// SFQUIPWL.HIS, the door's own: the posts it replaced, so the sysop can put
// one back. All integers are least significant byte first.
//
// Format 2, which this version writes:
//   file:   "SFQPWHIS", the format version (int16, 2), then the entries,
//           oldest first, to the end of the file: a post appends one.
//   entry:  the length of its fields (uint32), the fields, the CRC-32C
//           check (uint32) of the length's four bytes and the fields, and
//           the length again, so that the file is read from its end,
//           newest first, an entry at a time.
//   field:  a tag byte, the length of its value (uint32), the value.
// Format 1, which this version reads and rewrites in format 2 the first
// time it writes the history:
//   file:   "SFQPWHIS", the format version (int16, 1), the number of
//           entries (uint32), then the entries, newest first, to the end of
//           the file. The number tells a file cut short between two
//           entries from a shorter whole one.
//   entry:  the length of its fields (uint32), the fields, and the FNV-1a
//           check (uint32) of the length's four bytes and the fields.
//
// The fields, each once in an entry: 1 the author (the post record's 30
// bytes of AuthorName), 2 AuthorShown (int16), 3 TimesRead when the post
// was replaced (int16), 4 when it was replaced ("mm-dd-yyyy hh:mm:ss"), 5
// its text (SFQUIPWL.TXT's bytes as they were); 6 its number (uint32),
// given when it joined the history and kept while it stays there. An entry
// of format 1 may lack the number: it counts on from the entry older than
// it, and is written with that number when the file is written again.
// Format 2 adds two that belong to the file rather than the post: 7 how
// many of the file's newest entries the history holds once this one joined
// (uint32), and 8 the entry's place in the file, the oldest being 1
// (uint32). Only the newest entry's 7 counts: older entries past it have
// left the history and stay in the file until it is compacted (written
// again with only the entries kept), once it holds more than twice the
// limit. In format 2 every entry holds 6, 7 and 8.
// A later version adds fields under new tags and keeps the format number,
// so a reader of this version still finds the fields it knows and tells a
// field it does not know (a newer version's) from damage: the check of its
// entry holds. A new format number is kept for a change this version
// could not read at all.
namespace quipwall {

/// How many replaced posts the history keeps unless the sysop says
/// otherwise (QUIPWALL_HISTORY), and the most it ever keeps.
inline constexpr std::size_t kDefaultHistoryLimit = 20;
/// The format the door writes the history in.
inline constexpr int kHistoryFormat = 2;
inline constexpr std::size_t kMostHistoryLimit = 1000;
/// A post's text larger than this is no post the door made, and is not
/// kept.
inline constexpr std::size_t kMostKeptTextBytes = std::size_t{64} * 1024;
/// The largest history file the door reads: the most entries of the
/// largest kept texts, with room for their other fields.
inline constexpr std::size_t kMostHistoryFileBytes =
    kMostHistoryLimit * (kMostKeptTextBytes + 1024);

/// The most bytes one entry of this version takes in a file.
std::size_t MostHistoryEntryBytes();

/// One replaced post, as the history keeps it.
struct KeptPost {
  /// The post record's AuthorName as it was stored (30 bytes).
  std::string AuthorName = std::string(30, ' ');
  /// 1 = the author was shown, 0 = a secret post.
  std::int16_t AuthorShown = 0;
  /// How often the logon display had shown it; -1 = it had been erased.
  std::int16_t TimesRead = 0;
  /// When it was replaced: "mm-dd-yyyy hh:mm:ss".
  std::string ReplacedAt;
  /// SFQUIPWL.TXT's bytes as they were, colour macros and line ends kept.
  std::string Text;
  /// Its number in the history; 0 when none is stored (see
  /// KeptPostNumbers).
  std::uint32_t Number = 0;

  bool operator==(const KeptPost&) const = default;
};

/// "mm-dd-yyyy hh:mm:ss" for a post replaced on `date` ("mm-dd-yyyy") at
/// `time`, always of the size every reader of the format takes: a year past
/// 9999 is kept as 9999, and any other text of the wrong size is cut or
/// filled with blanks.
std::string ReplacedAtText(std::string_view date, std::string_view time);

/// The bytes of one entry of the format this version writes holding
/// `post`, the newest of `kept` the history holds, at `place` in the file.
std::string EncodeHistoryEntry(const KeptPost& post, std::uint32_t kept, std::uint32_t place);

/// What a history file's reader found wrong with it.
enum class HistoryHealth {
  kWhole,       // every entry whole, every field known
  kNewer,       // a newer version's: a later format, or fields this version does not know
  kDamaged,     // not a history file, or cut short or changed from some entry on
  kUnreadable,  // the file could not be read at all
};

/// One entry as read.
struct HistoryEntry {
  KeptPost post;
  /// The tags of fields this version does not know.
  std::vector<int> unknown_tags;
  /// Fields 7 and 8 of a format-2 entry; 0 in one of format 1.
  std::uint32_t kept = 0;
  std::uint32_t place = 0;
  /// Where a format-2 entry stands in its file, and its bytes there.
  std::int64_t offset = 0;
  std::size_t bytes = 0;
};

/// Where an entry of a file of this version's format stands, and its
/// number: all a rewrite holds of an entry it has not reached yet.
struct HistoryEntrySpan {
  std::int64_t offset = 0;
  std::size_t bytes = 0;
  std::uint32_t number = 0;
};

/// `size` bytes of a history file from `offset` (fewer at its end).
using HistoryRange = std::function<Result<std::string>(std::int64_t offset, std::size_t size)>;
/// Given each entry a reader finds whole, newest first, with its number;
/// a reader that visits keeps none of them.
using HistoryVisit = std::function<void(const HistoryEntry& entry, std::uint32_t number)>;

/// A history file as read: the entries found whole (newest first, up to
/// any damage) and what is wrong with the file, if anything.
struct PostHistory {
  /// Newest first; empty when a visit was given each one instead.
  std::vector<HistoryEntry> entries;
  /// How many entries were found whole (also those only visited).
  std::size_t found = 0;
  /// The file's format number; 0 when there is no file.
  int format = 0;
  /// The file's length in bytes.
  std::int64_t length = 0;
  HistoryHealth health = HistoryHealth::kWhole;
  /// For the sysop, naming what is wrong ("entry 3 fails its check");
  /// empty when the file is whole.
  std::string problem;

  /// True when the door may write a new history from this one: nothing in
  /// it would be lost or kept wrong.
  bool Writable() const { return health == HistoryHealth::kWhole; }

  /// The history in a file's bytes; an empty history when `file` is
  /// nullopt (there is no file). Only the newest `most_entries` entries
  /// are read: what follows them is neither kept nor looked at.
  static PostHistory Decode(const std::optional<std::string>& file,
                            std::size_t most_entries = kMostHistoryLimit);
  /// The history in a file of `length` bytes read through `read`: one of
  /// this version's format an entry at a time from its end, so only the
  /// newest `most_entries` are read; an older format's whole. With
  /// `visit`, each entry is handed to it and none is kept.
  static PostHistory Read(std::int64_t length, const HistoryRange& read,
                          std::size_t most_entries = kMostHistoryLimit,
                          const HistoryVisit& visit = nullptr);
  /// A history that could not be read, with the run-time error code and
  /// the reason the file layer gave.
  static PostHistory Unreadable(const RunTimeFailure& failure);
};

/// The number of each entry of `history` (newest first), as the sysop
/// names kept posts: the one stored, or for an entry without one, one more
/// than the entry older than it (the oldest kept being 1). A number stays
/// its post's while newer posts join and older ones leave.
std::vector<std::uint32_t> KeptPostNumbers(const PostHistory& history);

/// The history file's bytes that follow `history` (which must be
/// Writable), written whole: `joining` (when given) as the newest entry
/// under the next number, entry `leaving` (counted from the newest, from
/// 1; 0 for none) taken out, and no more than the newest `limit` entries
/// kept, each written with its number.
std::string HistoryAfter(const PostHistory& history, std::size_t leaving,
                         const std::optional<KeptPost>& joining, std::size_t limit);

/// HistoryAfter's file, for a history of this version's format whose
/// newest entries (Writable, newest first) stand at `newest_first` in the
/// file `read` reads, given a piece at a time: the header, each entry
/// kept read again and written oldest first in its new place, then
/// `joining`, then an empty piece. One entry is held at a time.
std::function<Result<std::string>()> HistoryAfterInPieces(
    const std::vector<HistoryEntrySpan>& newest_first, std::size_t leaving,
    const std::optional<KeptPost>& joining, std::size_t limit, HistoryRange read);

/// The entry that a post appends to the file of `history` (Writable, of
/// this version's format, read to its newest entry at least) to add
/// `joining` as the newest under the next number, keeping no more than the
/// newest `limit`; nullopt when the file must be written whole instead
/// (HistoryAfter): it is of an older format, or would then hold more than
/// twice `limit` entries and is compacted.
std::optional<std::string> HistoryAppendEntry(const PostHistory& history, const KeptPost& joining,
                                              std::size_t limit);

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_POST_HISTORY_H_
