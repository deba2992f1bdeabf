#include "door/post_history.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "door/records.h"

namespace quipwall {

namespace {

constexpr std::string_view kHistoryMagic = "SFQPWHIS";
/// The format this version writes; it reads format 1 too.
constexpr std::int16_t kFormat = kHistoryFormat;
constexpr std::int16_t kFirstFormat = 1;
constexpr std::size_t kLengthBytes = 4;
constexpr std::size_t kFormatOffset = kHistoryMagic.size();
constexpr std::size_t kCountOffset = kFormatOffset + 2;
/// Format 1's header ends with the count of its entries; format 2's has none.
constexpr std::size_t kHeaderBytes = kCountOffset + kLengthBytes;
constexpr std::size_t kHeaderBytes2 = kCountOffset;
constexpr std::size_t kCheckBytes = 4;
constexpr std::size_t kFieldHeadBytes = 1 + kLengthBytes;
/// No entry of this version comes near it; a larger length is damage.
constexpr std::size_t kMostEntryBytes = kMostKeptTextBytes + 1024;
constexpr std::size_t kReplacedAtBytes = 19;  // "mm-dd-yyyy hh:mm:ss"

namespace tag {
constexpr int kAuthorName = 1;
constexpr int kAuthorShown = 2;
constexpr int kTimesRead = 3;
constexpr int kReplacedAt = 4;
constexpr int kText = 5;
constexpr int kNumber = 6;
constexpr int kKept = 7;
constexpr int kPlace = 8;
constexpr int kHighestKnown = kPlace;
/// Every entry of format 1 holds these; the number came later and may be
/// missing. An entry of format 2 holds them all.
constexpr int kHighestRequired = kText;
}  // namespace tag

// Writes the lowest byte first whatever the machine's own order: 300 (0x12C) becomes 2C 01 00 00.
void AppendUint32(std::string& bytes, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The caller must have made sure that four bytes are there from `at` on; nothing is checked here.
std::uint32_t Uint32At(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended and
    // setting the bits above it.
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// Works on the unsigned bits so that negative values split cleanly: -1 becomes FF FF, which
// Int16Of turns back into -1.
std::string Int16Bytes(std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  return std::string{static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

std::int16_t Int16Of(std::string_view two_bytes) {
  const auto low = static_cast<std::uint8_t>(two_bytes[0]);
  const auto high = static_cast<std::uint8_t>(two_bytes[1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

void AppendField(std::string& fields, int field_tag, std::string_view value) {
  fields += static_cast<char>(field_tag);
  AppendUint32(fields, static_cast<std::uint32_t>(value.size()));
  fields += value;
}

std::string HistoryHeader() { return std::string(kHistoryMagic) + Int16Bytes(kFormat); }

/// "entry 3" for the third entry from the newest.
std::string EntryName(std::size_t number) { return "entry " + std::to_string(number); }

/// Stores the value of the known field `field_tag` in `post`; the problem
/// when it is not of the field's size.
std::optional<std::string> StoreField(int field_tag, std::string_view value, HistoryEntry& entry) {
  KeptPost& post = entry.post;
  switch (field_tag) {
    case tag::kAuthorName:
      if (value.size() != PostRecord::kAuthorNameWidth) return "has an author of the wrong size";
      post.AuthorName = std::string(value);
      break;
    case tag::kAuthorShown:
      if (value.size() != 2) return "has an AuthorShown of the wrong size";
      post.AuthorShown = Int16Of(value);
      break;
    case tag::kTimesRead:
      if (value.size() != 2) return "has a TimesRead of the wrong size";
      post.TimesRead = Int16Of(value);
      break;
    case tag::kReplacedAt:
      if (value.size() != kReplacedAtBytes) return "has a date of the wrong size";
      post.ReplacedAt = std::string(value);
      break;
    case tag::kText:
      if (value.size() > kMostKeptTextBytes) return "has a text larger than any post";
      post.Text = std::string(value);
      break;
    case tag::kNumber:
      if (value.size() != kLengthBytes) return "has a number of the wrong size";
      entry.post.Number = Uint32At(value, 0);
      break;
    case tag::kKept:
      if (value.size() != kLengthBytes) return "has a count of the wrong size";
      entry.kept = Uint32At(value, 0);
      break;
    case tag::kPlace:
      if (value.size() != kLengthBytes) return "has a place of the wrong size";
      entry.place = Uint32At(value, 0);
      break;
    default:
      break;
  }
  return std::nullopt;
}

/// Reads one entry's fields into `entry`; the problem when they are not
/// those of a whole entry.
std::optional<std::string> ReadFields(std::string_view fields, int highest_required,
                                      HistoryEntry& entry) {
  std::array<bool, tag::kHighestKnown + 1> seen{};
  while (!fields.empty()) {
    if (fields.size() < kFieldHeadBytes) return "ends inside a field";
    const int field_tag = static_cast<unsigned char>(fields[0]);
    const std::uint32_t length = Uint32At(fields, 1);
    if (length > fields.size() - kFieldHeadBytes) return "has a field longer than the entry";
    const std::string_view value = fields.substr(kFieldHeadBytes, length);
    fields.remove_prefix(kFieldHeadBytes + length);
    if (field_tag < 1 || field_tag > tag::kHighestKnown) {
      entry.unknown_tags.push_back(field_tag);
      continue;
    }
    if (seen[static_cast<std::size_t>(field_tag)]) return "holds a field twice";
    seen[static_cast<std::size_t>(field_tag)] = true;
    if (std::optional<std::string> wrong = StoreField(field_tag, value, entry)) return wrong;
  }
  for (int known = 1; known <= highest_required; ++known) {
    if (!seen[static_cast<std::size_t>(known)]) return "lacks one of its fields";
  }
  return std::nullopt;
}

/// Marks `history` with a problem, the worse kind winning; the first
/// problem of that kind is the one named.
void NoteProblem(PostHistory& history, HistoryHealth health, std::string problem) {
  // Ranks by the order of the enumerators in HistoryHealth, which must therefore run from best to
  // worst. An equal rank changes nothing, which keeps the first problem's text.
  if (static_cast<int>(health) <= static_cast<int>(history.health)) return;
  history.health = health;
  history.problem = std::move(problem);
}

}  // namespace

std::string ReplacedAtText(std::string_view date, std::string_view time) {
  constexpr std::size_t kYearAt = 6;  // mm-dd-yyyy
  constexpr std::size_t kDateBytes = 10;
  std::string kept(date);
  if (kept.size() > kDateBytes && kept[2] == '-' && kept[5] == '-') {
    kept = kept.substr(0, kYearAt) + "9999";
  }
  kept += " ";
  kept += time;
  kept.resize(kReplacedAtBytes, ' ');
  return kept;
}

namespace {

/// An entry's length and fields, without its check.
std::string EntryWithoutCheck(const KeptPost& post, std::uint32_t kept, std::uint32_t place) {
  std::string number;
  AppendUint32(number, post.Number);
  std::string kept_count;
  AppendUint32(kept_count, kept);
  std::string place_in_file;
  AppendUint32(place_in_file, place);
  constexpr std::size_t kFields = 8;
  const std::size_t field_bytes = kFields * kFieldHeadBytes + post.AuthorName.size() + 2 + 2 +
                                  post.ReplacedAt.size() + post.Text.size() + 3 * kLengthBytes;
  std::string entry;
  entry.reserve(kLengthBytes + field_bytes + kCheckBytes + kLengthBytes);
  AppendUint32(entry, static_cast<std::uint32_t>(field_bytes));
  AppendField(entry, tag::kAuthorName, post.AuthorName);
  AppendField(entry, tag::kAuthorShown, Int16Bytes(post.AuthorShown));
  AppendField(entry, tag::kTimesRead, Int16Bytes(post.TimesRead));
  AppendField(entry, tag::kReplacedAt, post.ReplacedAt);
  AppendField(entry, tag::kText, post.Text);
  AppendField(entry, tag::kNumber, number);
  AppendField(entry, tag::kKept, kept_count);
  AppendField(entry, tag::kPlace, place_in_file);
  return entry;
}

/// Reads the fields of an entry whose check held; the problem when they
/// are not a whole entry's of `format`.
std::optional<std::string> ReadEntry(std::string_view fields, int format, HistoryEntry& entry) {
  const int required = format == kFirstFormat ? tag::kHighestRequired : tag::kHighestKnown;
  if (std::optional<std::string> wrong = ReadFields(fields, required, entry)) return wrong;
  if (format != kFirstFormat && (entry.kept == 0 || entry.kept > entry.place)) {
    return "counts more entries than the file holds before it";
  }
  return std::nullopt;
}

/// Notes an entry of a newer version's fields; true when it is one.
void NoteUnknownFields(PostHistory& history, const HistoryEntry& entry, const std::string& where) {
  if (entry.unknown_tags.empty()) return;
  NoteProblem(history, HistoryHealth::kNewer,
              where + " holds a field (tag " + std::to_string(entry.unknown_tags.front()) +
                  ") that this version does not know, written by a newer version");
}

/// Keeps `entry` in `history`, or hands it to `visit`.
void Found(PostHistory& history, HistoryEntry&& entry, std::uint32_t number,
           const HistoryVisit& visit) {
  ++history.found;
  if (visit) {
    visit(entry, number);
  } else {
    history.entries.push_back(std::move(entry));
  }
}

/// The format number a file's first bytes give; nullopt, with the problem
/// noted, unless they are those of a history file this version reads.
std::optional<int> ReadFormat(std::string_view start, PostHistory& history) {
  if (start.size() < kFormatOffset + 2 || start.substr(0, kHistoryMagic.size()) != kHistoryMagic) {
    NoteProblem(history, HistoryHealth::kDamaged, "it does not begin as a history file does");
    return std::nullopt;
  }
  const std::int16_t format = Int16Of(start.substr(kFormatOffset, 2));
  if (format > kFormat) {
    NoteProblem(history, HistoryHealth::kNewer,
                "it is in format " + std::to_string(format) +
                    ", written by a newer version; this one reads formats 1 and " +
                    std::to_string(kFormat));
    return std::nullopt;
  }
  if (format < kFirstFormat) {
    NoteProblem(history, HistoryHealth::kDamaged,
                "its format number " + std::to_string(format) + " is none there ever was");
    return std::nullopt;
  }
  return format;
}

/// Format 1: the entries newest first from the start of `bytes`.
void DecodeFirstFormat(std::string_view bytes, std::size_t most_entries, PostHistory& history,
                       const HistoryVisit& visit) {
  if (bytes.size() < kHeaderBytes) {
    NoteProblem(history, HistoryHealth::kDamaged, "it is cut short inside its header");
    return;
  }
  const std::uint32_t counted = Uint32At(bytes, kCountOffset);
  bytes.remove_prefix(kHeaderBytes);
  std::vector<HistoryEntry> entries;
  for (std::size_t number = 1; !bytes.empty() && number <= most_entries; ++number) {
    if (number > counted) {
      NoteProblem(history, HistoryHealth::kDamaged,
                  "it holds more than the " + std::to_string(counted) + " entries it counts");
      break;
    }
    const std::string where = EntryName(number);
    if (bytes.size() < kLengthBytes + kCheckBytes) {
      NoteProblem(history, HistoryHealth::kDamaged, where + " is cut short");
      break;
    }
    const std::uint32_t length = Uint32At(bytes, 0);
    if (length > kMostEntryBytes) {
      NoteProblem(history, HistoryHealth::kDamaged, where + " has a length no entry has");
      break;
    }
    const std::size_t entry_bytes = kLengthBytes + length + kCheckBytes;
    if (entry_bytes > bytes.size()) {
      NoteProblem(history, HistoryHealth::kDamaged, where + " is cut short");
      break;
    }
    const std::string_view checked = bytes.substr(0, kLengthBytes + length);
    if (Uint32At(bytes, kLengthBytes + length) != Fnv1a32(checked)) {
      NoteProblem(history, HistoryHealth::kDamaged, where + " fails its check");
      break;
    }
    HistoryEntry entry;
    if (std::optional<std::string> wrong =
            ReadEntry(checked.substr(kLengthBytes), kFirstFormat, entry)) {
      NoteProblem(history, HistoryHealth::kDamaged, where + " " + *wrong);
      break;
    }
    NoteUnknownFields(history, entry, where);
    entries.push_back(std::move(entry));
    bytes.remove_prefix(entry_bytes);
  }
  if (history.health != HistoryHealth::kDamaged &&
      entries.size() < std::min<std::size_t>(counted, most_entries)) {
    NoteProblem(history, HistoryHealth::kDamaged,
                "it is cut short after entry " + std::to_string(entries.size()) + " of " +
                    std::to_string(counted));
  }
  // Entries without a stored number count on from the older ones, so the
  // numbers are known only once all are read.
  history.entries = std::move(entries);
  const std::vector<std::uint32_t> numbers = KeptPostNumbers(history);
  if (!visit) {
    history.found = history.entries.size();
    return;
  }
  std::vector<HistoryEntry> visited = std::move(history.entries);
  history.entries.clear();
  for (std::size_t index = 0; index < visited.size(); ++index) {
    Found(history, std::move(visited[index]), numbers[index], visit);
  }
}

/// Reads the entry of this version's format in `bytes` (from its length up
/// to its check) whose fields take `fields_bytes`; the problem unless the
/// check holds and the fields are a whole entry's.
std::optional<std::string> ReadCheckedEntry(std::string_view bytes, std::uint32_t fields_bytes,
                                            HistoryEntry& entry) {
  const std::string_view checked = bytes.substr(0, kLengthBytes + fields_bytes);
  if (bytes.size() != kLengthBytes + fields_bytes + kCheckBytes ||
      Uint32At(checked, 0) != fields_bytes ||
      Uint32At(bytes, kLengthBytes + fields_bytes) != Crc32c(checked)) {
    return "fails its check";
  }
  return ReadEntry(checked.substr(kLengthBytes), kFormat, entry);
}

/// Reads a file from its end towards its start a large block at a time,
/// so that walking it entry by entry costs a read for many entries, not
/// two for each.
class BackwardReader {
 public:
  /// Reads blocks of `block_bytes` at least; 0 reads only what is asked.
  BackwardReader(const HistoryRange& read, std::int64_t block_bytes)
      : read_(read), block_bytes_(block_bytes) {}

  /// `size` bytes at `offset` (fewer at the end of the file), valid until
  /// the next call.
  Result<std::string_view> At(std::int64_t offset, std::size_t size) {
    const std::int64_t end = offset + static_cast<std::int64_t>(size);
    if (offset < start_ || end > start_ + static_cast<std::int64_t>(block_.size())) {
      const std::int64_t from = std::max<std::int64_t>(0, std::min(offset, end - block_bytes_));
      Result<std::string> block = read_(from, static_cast<std::size_t>(end - from));
      if (!block.ok()) return Result<std::string_view>::Failure(block.failure());
      block_ = std::move(block).value();
      start_ = from;
    }
    const auto at = static_cast<std::size_t>(offset - start_);
    return std::string_view(block_).substr(std::min(at, block_.size()), size);
  }

 private:
  const HistoryRange& read_;
  std::int64_t block_bytes_;
  std::string block_;
  std::int64_t start_ = 0;
};

/// The format-2 entry that ends at `end`, checked; nullopt once `history`
/// holds why there is none (damage, or a failed read).
std::optional<HistoryEntry> EntryEndingAt(BackwardReader& file, std::int64_t end,
                                          const std::string& where, PostHistory& history) {
  constexpr auto kHeader = static_cast<std::int64_t>(kHeaderBytes2);
  constexpr std::size_t kFrameBytes = kLengthBytes + kCheckBytes + kLengthBytes;
  const auto before = static_cast<std::size_t>(end - kHeader);
  if (before < kFrameBytes) {
    NoteProblem(history, HistoryHealth::kDamaged, where + " is cut short");
    return std::nullopt;
  }
  const Result<std::string_view> trailer = file.At(end - 4, 4);
  if (!trailer.ok() || trailer->size() != 4) {
    history = PostHistory::Unreadable(trailer.ok() ? RunTimeFailure{} : trailer.failure());
    return std::nullopt;
  }
  const std::uint32_t fields_bytes = Uint32At(*trailer, 0);
  if (fields_bytes > kMostEntryBytes) {
    NoteProblem(history, HistoryHealth::kDamaged, where + " has a length no entry has");
    return std::nullopt;
  }
  const std::size_t entry_bytes = kFrameBytes + fields_bytes;
  if (entry_bytes > before) {
    NoteProblem(history, HistoryHealth::kDamaged, where + " is cut short");
    return std::nullopt;
  }
  const std::int64_t start = end - static_cast<std::int64_t>(entry_bytes);
  const Result<std::string_view> bytes = file.At(start, entry_bytes - kLengthBytes);
  if (!bytes.ok() || bytes->size() != entry_bytes - kLengthBytes) {
    history = PostHistory::Unreadable(bytes.ok() ? RunTimeFailure{} : bytes.failure());
    return std::nullopt;
  }
  HistoryEntry entry;
  if (std::optional<std::string> wrong = ReadCheckedEntry(*bytes, fields_bytes, entry)) {
    NoteProblem(history, HistoryHealth::kDamaged, where + " " + *wrong);
    return std::nullopt;
  }
  entry.offset = start;
  entry.bytes = entry_bytes;
  return entry;
}

/// Format 2: the entries newest first, read from the end of the file.
void ReadSecondFormat(std::int64_t length, const HistoryRange& read, std::size_t most_entries,
                      PostHistory& history, const HistoryVisit& visit) {
  // A post reads its newest entry alone: no more than it needs.
  constexpr std::int64_t kBlockBytes = std::int64_t{64} * 1024;
  BackwardReader file(read, most_entries > 1 ? kBlockBytes : 0);
  constexpr auto kHeader = static_cast<std::int64_t>(kHeaderBytes2);
  std::int64_t end = length;
  std::size_t wanted = most_entries;
  std::uint32_t newest_place = 0;
  for (std::size_t number = 1; end > kHeader && number <= wanted; ++number) {
    const std::string where = EntryName(number);
    std::optional<HistoryEntry> found = EntryEndingAt(file, end, where, history);
    if (!found) return;
    HistoryEntry& entry = *found;
    const std::int64_t start = entry.offset;
    if (number == 1) {
      newest_place = entry.place;
      wanted = std::min<std::size_t>(most_entries, entry.kept);
    } else if (entry.place + number - 1 != newest_place) {
      NoteProblem(history, HistoryHealth::kDamaged, where + " is not where the file puts it");
      return;
    }
    NoteUnknownFields(history, entry, where);
    const std::uint32_t entry_number = entry.post.Number;
    Found(history, std::move(entry), entry_number, visit);
    end = start;
  }
  // A file of the header alone is an empty history.
  if (history.found > 0 && history.found < wanted) {
    NoteProblem(history, HistoryHealth::kDamaged,
                "it holds " + std::to_string(history.found) + " entries and counts " +
                    std::to_string(wanted));
  }
}

}  // namespace

std::string EncodeHistoryEntry(const KeptPost& post, std::uint32_t kept, std::uint32_t place) {
  std::string entry = EntryWithoutCheck(post, kept, place);
  const auto fields_bytes = static_cast<std::uint32_t>(entry.size() - kLengthBytes);
  AppendUint32(entry, Crc32c(entry));
  AppendUint32(entry, fields_bytes);
  return entry;
}

std::size_t MostHistoryEntryBytes() {
  return kLengthBytes + kMostEntryBytes + kCheckBytes + kLengthBytes;
}

PostHistory PostHistory::Decode(const std::optional<std::string>& file, std::size_t most_entries) {
  if (!file) return PostHistory{};
  const std::string_view bytes = *file;
  return Read(
      static_cast<std::int64_t>(bytes.size()),
      [bytes](std::int64_t offset, std::size_t size) -> Result<std::string> {
        const auto at = static_cast<std::size_t>(offset);
        if (at >= bytes.size()) return std::string();
        return std::string(bytes.substr(at, size));
      },
      most_entries);
}

PostHistory PostHistory::Read(std::int64_t length, const HistoryRange& read,
                              std::size_t most_entries, const HistoryVisit& visit) {
  PostHistory history;
  history.length = length;
  const Result<std::string> start = read(0, kHeaderBytes);
  if (!start.ok()) return Unreadable(start.failure());
  const std::optional<int> format = ReadFormat(*start, history);
  if (!format) return history;
  history.format = *format;
  if (*format == kFirstFormat) {
    // Read whole, as it is written: at the most once, since the next write
    // puts it in the format that appends.
    const std::size_t most =
        std::min<std::size_t>(static_cast<std::size_t>(length), kMostHistoryFileBytes);
    const Result<std::string> whole = read(0, most);
    if (!whole.ok()) return Unreadable(whole.failure());
    if (static_cast<std::size_t>(length) > kMostHistoryFileBytes) {
      NoteProblem(history, HistoryHealth::kDamaged,
                  "it is larger than any history the door writes");
      return history;
    }
    DecodeFirstFormat(*whole, most_entries, history, visit);
    return history;
  }
  if (length < static_cast<std::int64_t>(kHeaderBytes2)) {
    NoteProblem(history, HistoryHealth::kDamaged, "it is cut short inside its header");
    return history;
  }
  ReadSecondFormat(length, read, most_entries, history, visit);
  return history;
}

PostHistory PostHistory::Unreadable(const RunTimeFailure& failure) {
  PostHistory history;
  NoteProblem(history, HistoryHealth::kUnreadable,
              "it cannot be read (run-time error " + std::to_string(failure.code) + ")" +
                  (failure.reason.empty() ? "" : ": " + failure.reason));
  return history;
}

std::vector<std::uint32_t> KeptPostNumbers(const PostHistory& history) {
  std::vector<std::uint32_t> numbers(history.entries.size());
  std::uint32_t older = 0;
  for (std::size_t index = history.entries.size(); index-- > 0;) {
    const std::uint32_t stored = history.entries[index].post.Number;
    numbers[index] = stored != 0 ? stored : older + 1;
    older = numbers[index];
  }
  return numbers;
}

std::string HistoryAfter(const PostHistory& history, std::size_t leaving,
                         const std::optional<KeptPost>& joining, std::size_t limit) {
  const std::vector<std::uint32_t> numbers = KeptPostNumbers(history);
  std::uint32_t highest = 0;
  for (const std::uint32_t number : numbers) highest = std::max(highest, number);
  // Newest first, as the history is read; written oldest first.
  std::vector<const KeptPost*> kept;
  std::vector<std::uint32_t> kept_numbers;
  std::optional<KeptPost> numbered;
  if (joining && limit > 0) {
    numbered = *joining;
    numbered->Number = highest + 1;
    kept.push_back(&*numbered);
    kept_numbers.push_back(numbered->Number);
  }
  for (std::size_t number = 1; number <= history.entries.size() && kept.size() < limit; ++number) {
    if (number == leaving) continue;
    kept.push_back(&history.entries[number - 1].post);
    kept_numbers.push_back(numbers[number - 1]);
  }
  // Room for it all from the start: the file is built in place, never
  // copied whole as it grows.
  constexpr std::size_t kRoomBesideText = 256;
  std::size_t room = kHeaderBytes2;
  for (const KeptPost* post : kept) room += kRoomBesideText + post->Text.size();
  std::string file = HistoryHeader();
  file.reserve(room);
  std::uint32_t place = 0;
  for (std::size_t index = kept.size(); index-- > 0;) {
    ++place;
    KeptPost post = *kept[index];
    // An entry of format 1 is written with the number it has now, so it
    // keeps that number once older entries leave.
    post.Number = kept_numbers[index];
    file += EncodeHistoryEntry(post, place, place);
  }
  return file;
}

std::optional<std::string> HistoryAppendEntry(const PostHistory& history, const KeptPost& joining,
                                              std::size_t limit) {
  if (history.format != kFormat || limit == 0) return std::nullopt;
  std::uint32_t number = 1;
  std::uint32_t kept = 1;
  std::uint32_t place = 1;
  if (!history.entries.empty()) {
    const HistoryEntry& newest = history.entries.front();
    number = newest.post.Number + 1;
    kept = static_cast<std::uint32_t>(std::min<std::size_t>(newest.kept + std::size_t{1}, limit));
    place = newest.place + 1;
  }
  if (place > 2 * limit) return std::nullopt;
  KeptPost numbered = joining;
  numbered.Number = number;
  return EncodeHistoryEntry(numbered, kept, place);
}

namespace {

/// HistoryAfterInPieces' work between its pieces.
struct RewriteInPieces {
  std::vector<HistoryEntrySpan> kept_newest_first;
  std::optional<KeptPost> joining;
  HistoryRange read;
  bool header_given = false;
  std::size_t entries_given = 0;
  std::uint32_t place = 0;

  Result<std::string> Next() {
    if (!std::exchange(header_given, true)) return HistoryHeader();
    if (entries_given < kept_newest_first.size()) {
      const HistoryEntrySpan& span =
          kept_newest_first[kept_newest_first.size() - 1 - entries_given++];
      Result<std::string> bytes = read(span.offset, span.bytes);
      if (!bytes.ok()) return bytes;
      HistoryEntry entry;
      const std::string_view whole = *bytes;
      if (whole.size() != span.bytes ||
          ReadCheckedEntry(whole.substr(0, whole.size() - kLengthBytes), Uint32At(whole, 0),
                           entry)) {
        // Under the lock every writer of the history holds, nothing
        // changes it between the two reads: this is a failing disk.
        RunTimeFailure failure;
        failure.code = run_time_error::kDeviceIo;
        failure.reason = "SFQUIPWL.HIS read back other than it was";
        return Result<std::string>::Failure(std::move(failure));
      }
      ++place;
      return EncodeHistoryEntry(entry.post, place, place);
    }
    if (joining) {
      const KeptPost last = *std::exchange(joining, std::nullopt);
      ++place;
      return EncodeHistoryEntry(last, place, place);
    }
    return std::string();
  }
};

}  // namespace

std::function<Result<std::string>()> HistoryAfterInPieces(
    const std::vector<HistoryEntrySpan>& newest_first, std::size_t leaving,
    const std::optional<KeptPost>& joining, std::size_t limit, HistoryRange read) {
  auto rewrite = std::make_shared<RewriteInPieces>();
  rewrite->read = std::move(read);
  std::uint32_t highest = 0;
  for (const HistoryEntrySpan& span : newest_first) highest = std::max(highest, span.number);
  std::size_t room = limit;
  if (joining && limit > 0) {
    rewrite->joining = *joining;
    rewrite->joining->Number = highest + 1;
    --room;
  }
  for (std::size_t number = 1;
       number <= newest_first.size() && rewrite->kept_newest_first.size() < room; ++number) {
    if (number != leaving) rewrite->kept_newest_first.push_back(newest_first[number - 1]);
  }
  return [rewrite] { return rewrite->Next(); };
}

}  // namespace quipwall
