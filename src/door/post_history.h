#ifndef QUIPWALL_DOOR_POST_HISTORY_H_
#define QUIPWALL_DOOR_POST_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

// SFQUIPWL.HIS, the door's own: the posts it replaced, so the sysop can put
// one back. All integers are least significant byte first.
//
//   file:   "SFQPWHIS", the format version (int16, 1), the number of
//           entries (uint32), then the entries, newest first, to the end of
//           the file. The number tells a file cut short between two
//           entries from a shorter whole one.
//   entry:  the length of its fields (uint32), the fields, and the FNV-1a
//           check (uint32) of the length's four bytes and the fields.
//   field:  a tag byte, the length of its value (uint32), the value.
//
// The fields of format 1, each once in every entry: 1 the author (the
// post record's 30 bytes of AuthorName), 2 AuthorShown (int16), 3 TimesRead
// when the post was replaced (int16), 4 when it was replaced
// ("mm-dd-yyyy hh:mm:ss"), 5 its text (SFQUIPWL.TXT's bytes as they were);
// and, in every entry this version writes, 6 its number (uint32), given
// when it joined the history and kept while it stays there. An entry of an
// older version's file has no number: it counts on from the entry older
// than it, and is written with that number the next time the file is.
// A later version adds fields under new tags and keeps the format number,
// so a reader of this version still finds the fields it knows and tells a
// field it does not know (a newer version's) from damage: the check of its
// entry holds. A new format number is kept for a change this version
// could not read at all.
namespace quipwall {

/// How many replaced posts the history keeps unless the sysop says
/// otherwise (QUIPWALL_HISTORY), and the most it ever keeps.
inline constexpr std::size_t kDefaultHistoryLimit = 20;
inline constexpr std::size_t kMostHistoryLimit = 1000;
/// A post's text larger than this is no post the door made, and is not
/// kept.
inline constexpr std::size_t kMostKeptTextBytes = std::size_t{64} * 1024;
/// The largest history file the door reads: the most entries of the
/// largest kept texts, with room for their other fields.
inline constexpr std::size_t kMostHistoryFileBytes =
    kMostHistoryLimit * (kMostKeptTextBytes + 1024);

/// The bytes of a history file that hold its newest `entries` entries at
/// the most.
std::size_t HistoryBytesFor(std::size_t entries);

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

/// The bytes of one entry holding `post`.
std::string EncodeHistoryEntry(const KeptPost& post);

/// What a history file's reader found wrong with it.
enum class HistoryHealth {
  kWhole,       // every entry whole, every field known
  kNewer,       // a newer version's: a later format, or fields this version does not know
  kDamaged,     // not a history file, or cut short or changed from some entry on
  kUnreadable,  // the file could not be read at all
};

/// One entry as read: the post it holds, and what it takes to write the
/// entry again byte for byte without a second copy of its text in memory.
struct HistoryEntry {
  KeptPost post;
  /// The tags of fields this version does not know.
  std::vector<int> unknown_tags;
  /// The entry's bytes, kept only when EncodeHistoryEntry(post) would not
  /// give them back (fields in another order, or ones it does not know).
  std::string verbatim;
  /// The check the entry carries (it held when read).
  std::uint32_t check = 0;

  /// The entry's bytes as the file held them.
  std::string Bytes() const;
};

/// A history file as read: the entries found whole (newest first, up to
/// any damage) and what is wrong with the file, if anything.
struct PostHistory {
  std::vector<HistoryEntry> entries;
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
/// Writable): `joining` (when given) as the newest entry under the next
/// number, entry `leaving` (counted from the newest, from 1; 0 for none)
/// taken out, and no more than the newest `limit` entries kept, each
/// written with its number.
std::string HistoryAfter(const PostHistory& history, std::size_t leaving,
                         const std::optional<KeptPost>& joining, std::size_t limit);

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_POST_HISTORY_H_
