#include "door/post_history.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "door/records.h"

namespace quipwall {

namespace {

constexpr std::string_view kHistoryMagic = "SFQPWHIS";
constexpr std::int16_t kFormat = 1;
constexpr std::size_t kLengthBytes = 4;
constexpr std::size_t kFormatOffset = kHistoryMagic.size();
constexpr std::size_t kCountOffset = kFormatOffset + 2;
constexpr std::size_t kHeaderBytes = kCountOffset + kLengthBytes;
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
constexpr int kHighestKnown = kNumber;
/// Every entry holds these; the number came later and may be missing.
constexpr int kHighestRequired = kText;
}  // namespace tag

void AppendUint32(std::string& bytes, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t Uint32At(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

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

std::string HistoryHeader(std::size_t entries) {
  std::string header = std::string(kHistoryMagic) + Int16Bytes(kFormat);
  AppendUint32(header, static_cast<std::uint32_t>(entries));
  return header;
}

/// "entry 3" for the third entry from the newest.
std::string EntryName(std::size_t number) { return "entry " + std::to_string(number); }

/// Stores the value of the known field `field_tag` in `post`; the problem
/// when it is not of the field's size.
std::optional<std::string> StoreField(int field_tag, std::string_view value, KeptPost& post) {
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
      post.Number = Uint32At(value, 0);
      break;
    default:
      break;
  }
  return std::nullopt;
}

/// Reads one entry's fields into `entry`; the problem when they are not
/// those of a whole entry.
std::optional<std::string> ReadFields(std::string_view fields, HistoryEntry& entry,
                                      bool& in_order) {
  std::array<bool, tag::kHighestKnown + 1> seen{};
  int last_tag = 0;
  in_order = true;
  while (!fields.empty()) {
    if (fields.size() < kFieldHeadBytes) return "ends inside a field";
    const int field_tag = static_cast<unsigned char>(fields[0]);
    const std::uint32_t length = Uint32At(fields, 1);
    if (length > fields.size() - kFieldHeadBytes) return "has a field longer than the entry";
    const std::string_view value = fields.substr(kFieldHeadBytes, length);
    fields.remove_prefix(kFieldHeadBytes + length);
    in_order = in_order && field_tag > last_tag;
    last_tag = field_tag;
    if (field_tag < 1 || field_tag > tag::kHighestKnown) {
      entry.unknown_tags.push_back(field_tag);
      continue;
    }
    if (seen[static_cast<std::size_t>(field_tag)]) return "holds a field twice";
    seen[static_cast<std::size_t>(field_tag)] = true;
    if (std::optional<std::string> wrong = StoreField(field_tag, value, entry.post)) return wrong;
  }
  for (int known = 1; known <= tag::kHighestRequired; ++known) {
    if (!seen[static_cast<std::size_t>(known)]) return "lacks one of its fields";
  }
  return std::nullopt;
}

/// Marks `history` with a problem, the worse kind winning; the first
/// problem of that kind is the one named.
void NoteProblem(PostHistory& history, HistoryHealth health, std::string problem) {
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

/// The bytes of the fields EncodeHistoryEntry writes for `post`.
std::size_t EntryFieldBytes(const KeptPost& post) {
  constexpr std::size_t kFixedFields = 5;
  return kFixedFields * kFieldHeadBytes + post.AuthorName.size() + 2 + 2 + post.ReplacedAt.size() +
         post.Text.size() + (post.Number != 0 ? kFieldHeadBytes + kLengthBytes : 0);
}

/// An entry's length and fields, without its check.
std::string EntryWithoutCheck(const KeptPost& post) {
  std::string fields;
  AppendField(fields, tag::kAuthorName, post.AuthorName);
  AppendField(fields, tag::kAuthorShown, Int16Bytes(post.AuthorShown));
  AppendField(fields, tag::kTimesRead, Int16Bytes(post.TimesRead));
  AppendField(fields, tag::kReplacedAt, post.ReplacedAt);
  AppendField(fields, tag::kText, post.Text);
  if (post.Number != 0) {
    std::string number;
    AppendUint32(number, post.Number);
    AppendField(fields, tag::kNumber, number);
  }
  std::string entry;
  entry.reserve(kLengthBytes + fields.size() + kCheckBytes);
  AppendUint32(entry, static_cast<std::uint32_t>(fields.size()));
  entry += fields;
  return entry;
}

/// Reads the entry whose length and fields are `checked` and whose check
/// `check` holds over them; the problem when they are not a whole entry's.
std::optional<std::string> ReadEntry(std::string_view checked, std::uint32_t check,
                                     HistoryEntry& entry) {
  entry.check = check;
  bool in_order = false;
  if (std::optional<std::string> wrong =
          ReadFields(checked.substr(kLengthBytes), entry, in_order)) {
    return wrong;
  }
  // Fields in tag order, all known, a stored number never 0: the bytes
  // EncodeHistoryEntry writes for the post, so they need no copy.
  const bool canonical = in_order && entry.unknown_tags.empty() &&
                         checked.size() == kLengthBytes + EntryFieldBytes(entry.post);
  if (!canonical) {
    entry.verbatim = std::string(checked);
    AppendUint32(entry.verbatim, check);
  }
  return std::nullopt;
}

}  // namespace

std::string EncodeHistoryEntry(const KeptPost& post) {
  std::string entry = EntryWithoutCheck(post);
  AppendUint32(entry, Fnv1a32(entry));
  return entry;
}

std::string HistoryEntry::Bytes() const {
  if (!verbatim.empty()) return verbatim;
  // The check held over these very bytes when the entry was read, so it
  // need not be worked out again.
  std::string entry = EntryWithoutCheck(post);
  AppendUint32(entry, check);
  return entry;
}

std::size_t HistoryBytesFor(std::size_t entries) {
  return kHeaderBytes + entries * (kLengthBytes + kMostEntryBytes + kCheckBytes);
}

PostHistory PostHistory::Decode(const std::optional<std::string>& file, std::size_t most_entries) {
  PostHistory history;
  if (!file) return history;
  std::string_view bytes = *file;
  if (bytes.size() < kFormatOffset + 2 || bytes.substr(0, kHistoryMagic.size()) != kHistoryMagic) {
    NoteProblem(history, HistoryHealth::kDamaged, "it does not begin as a history file does");
    return history;
  }
  const std::int16_t format = Int16Of(bytes.substr(kFormatOffset, 2));
  if (format > kFormat) {
    NoteProblem(history, HistoryHealth::kNewer,
                "it is in format " + std::to_string(format) +
                    ", written by a newer version; this one reads format " +
                    std::to_string(kFormat));
    return history;
  }
  if (format < kFormat) {
    NoteProblem(history, HistoryHealth::kDamaged,
                "its format number " + std::to_string(format) + " is none there ever was");
    return history;
  }
  if (bytes.size() < kHeaderBytes) {
    NoteProblem(history, HistoryHealth::kDamaged, "it is cut short inside its header");
    return history;
  }
  const std::uint32_t counted = Uint32At(bytes, kCountOffset);
  bytes.remove_prefix(kHeaderBytes);
  for (std::size_t number = 1; !bytes.empty() && number <= most_entries; ++number) {
    if (number > counted) {
      NoteProblem(history, HistoryHealth::kDamaged,
                  "it holds more than the " + std::to_string(counted) + " entries it counts");
      return history;
    }
    const std::string where = EntryName(number);
    if (bytes.size() < kLengthBytes + kCheckBytes) {
      NoteProblem(history, HistoryHealth::kDamaged, where + " is cut short");
      return history;
    }
    const std::uint32_t length = Uint32At(bytes, 0);
    if (length > kMostEntryBytes) {
      NoteProblem(history, HistoryHealth::kDamaged, where + " has a length no entry has");
      return history;
    }
    const std::size_t entry_bytes = kLengthBytes + length + kCheckBytes;
    if (entry_bytes > bytes.size()) {
      NoteProblem(history, HistoryHealth::kDamaged, where + " is cut short");
      return history;
    }
    const std::string_view checked = bytes.substr(0, kLengthBytes + length);
    if (Uint32At(bytes, kLengthBytes + length) != Fnv1a32(checked)) {
      NoteProblem(history, HistoryHealth::kDamaged, where + " fails its check");
      return history;
    }
    HistoryEntry entry;
    if (std::optional<std::string> wrong =
            ReadEntry(checked, Uint32At(bytes, kLengthBytes + length), entry)) {
      NoteProblem(history, HistoryHealth::kDamaged, where + " " + *wrong);
      return history;
    }
    if (!entry.unknown_tags.empty()) {
      NoteProblem(history, HistoryHealth::kNewer,
                  where + " holds a field (tag " + std::to_string(entry.unknown_tags.front()) +
                      ") that this version does not know, written by a newer version");
    }
    history.entries.push_back(std::move(entry));
    bytes.remove_prefix(entry_bytes);
  }
  if (history.entries.size() < std::min<std::size_t>(counted, most_entries)) {
    NoteProblem(history, HistoryHealth::kDamaged,
                "it is cut short after entry " + std::to_string(history.entries.size()) + " of " +
                    std::to_string(counted));
  }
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
  // The header first and its count set at the end, in a string of room
  // enough from the start: the file is built in place, never copied whole
  // as it grows.
  constexpr std::size_t kEntryOverhead = kLengthBytes + kCheckBytes + kFieldHeadBytes + 4;
  std::size_t room = kHeaderBytes;
  if (joining) room += kEntryOverhead + EntryFieldBytes(*joining);
  for (const HistoryEntry& entry : history.entries) {
    room += kEntryOverhead + std::max(entry.verbatim.size(), EntryFieldBytes(entry.post));
  }
  std::string entries = HistoryHeader(0);
  entries.reserve(room);
  std::size_t kept = 0;
  if (joining && kept < limit) {
    KeptPost numbered = *joining;
    numbered.Number = highest + 1;
    entries += EncodeHistoryEntry(numbered);
    ++kept;
  }
  for (std::size_t number = 1; number <= history.entries.size() && kept < limit; ++number) {
    if (number == leaving) continue;
    const HistoryEntry& entry = history.entries[number - 1];
    if (entry.post.Number == numbers[number - 1]) {
      entries += entry.Bytes();
    } else {
      // An older version's entry: written again with the number it has
      // now, so it keeps that number once older entries leave.
      KeptPost numbered = entry.post;
      numbered.Number = numbers[number - 1];
      entries += EncodeHistoryEntry(numbered);
    }
    ++kept;
  }
  const std::string header = HistoryHeader(kept);
  entries.replace(0, header.size(), header);
  return entries;
}

}  // namespace quipwall
