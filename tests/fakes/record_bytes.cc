/*
 * Builds the bytes of the door's set-up, post, user pointer, drop and history files, and reads
 * post and history files back. Small encoders for fixed-width text and little-endian integers lie
 * at the bottom, and the record builders join their output in file order. A history file nests
 * three levels: fields go into an entry, the entry gets its length and check value, and the
 * entries follow a file header. Decoding walks the same levels and gives nullopt at the first
 * thing that does not fit, so builders and decoders must change together.
 */
#include "fakes/record_bytes.h"

#include <stdexcept>

namespace quipwall::testing {

std::string SignatureBytes() { return std::string("SFQPW") + '\x02'; }

std::string Int16Bytes(std::int16_t value) {
  // The unsigned copy keeps a negative's bit pattern and shifts zeros in: -1 becomes 0xFFFF and
  // gives FF FF, 258 gives 02 01.
  const auto bits = static_cast<std::uint16_t>(value);
  return BytePair(static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8));
}

std::string BytePair(std::uint8_t low, std::uint8_t high) {
  return std::string{static_cast<char>(low), static_cast<char>(high)};
}

std::string FixedText(std::string_view text, std::size_t width, char fill) {
  std::string field(text.substr(0, width));
  // Longer text is already cut by substr, so this can only pad: "Bob" at width 5 gains two fill
  // characters.
  field.resize(width, fill);
  return field;
}

SetupFields ZeroSetupFields() {
  // Only the fields whose default is not already zero are reset below; a new field with another
  // default needs its own line here.
  SetupFields fields;
  fields.comm_port = 0;
  fields.sysop_security = 0;
  fields.lines_per_post = 0;
  fields.secret_allowed = 0;
  fields.telegrams_allowed = 0;
  fields.read_limit = 0;
  fields.inactivity_minutes = 0;
  fields.local_display_on = 0;
  fields.sysop_name.clear();
  fields.bbs_name.clear();
  fields.display_path.clear();
  fields.root_path.clear();
  fields.work_path.clear();
  fields.text_fill = '\0';
  return fields;
}

std::string SetupRecordBytes(const SetupFields& fields) {
  std::string bytes = FixedText(fields.signature, 6, '\0');
  // The order of this list is the record's layout: posting_off lands at offset 6, right after the
  // signature, and reserved at offset 32.
  for (std::int16_t value :
       {fields.posting_off, fields.comm_port, fields.comm_irq, fields.sysop_security,
        fields.lines_per_post, fields.default_message_on, fields.door_minutes,
        fields.secret_allowed, fields.telegrams_allowed, fields.local_sound_on, fields.read_limit,
        fields.inactivity_minutes, fields.local_display_on, fields.reserved}) {
    bytes += Int16Bytes(value);
  }
  bytes += FixedText(fields.sysop_name, 30, fields.text_fill);
  bytes += FixedText(fields.bbs_name, 60, fields.text_fill);
  bytes += FixedText(fields.display_path, 60, fields.text_fill);
  bytes += FixedText(fields.root_path, 60, fields.text_fill);
  bytes += FixedText(fields.work_path, 60, fields.text_fill);
  // 6 signature bytes, 14 numbers of 2 and texts of 30 + 4 * 60 make 304. FixedText fixes every
  // width, so no field's content can trip this, only a change to the layout above.
  if (bytes.size() != 304) throw std::logic_error("set-up record is not 304 bytes");
  return bytes;
}

std::string PostRecordBytes(std::int16_t author_shown, std::int16_t times_read,
                            std::string_view author_name) {
  return SignatureBytes() + Int16Bytes(author_shown) + Int16Bytes(times_read) +
         FixedText(author_name, 30);
}

std::string FreshPostRecordBytes() {
  // The name is built directly because PostRecordBytes would fill an empty one with blanks, not
  // NULs.
  return SignatureBytes() + Int16Bytes(0) + Int16Bytes(-1) + std::string(30, '\0');
}

std::optional<PostFields> DecodePostRecord(std::string_view bytes) {
  // 6 + 2 + 2 + 30 bytes make 40; with the size checked first, the reads at offsets 6, 8 and 10
  // stay inside.
  if (bytes.size() != 40 || bytes.substr(0, 6) != SignatureBytes()) return std::nullopt;
  return PostFields{Int16At(bytes, 6), Int16At(bytes, 8), std::string(bytes.substr(10, 30))};
}

std::int16_t Int16At(std::string_view bytes, std::size_t offset) {
  if (offset + 2 > bytes.size()) throw std::out_of_range("int16 past the end of the bytes");
  // The unsigned casts stop a byte of 0x80 or more from sign-extending and setting the high half
  // when the two are joined.
  const auto low = static_cast<std::uint8_t>(bytes[offset]);
  const auto high = static_cast<std::uint8_t>(bytes[offset + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

std::string CrLfText(const std::vector<std::string>& lines) { return Joined(lines, "\r\n"); }

std::string Joined(const std::vector<std::string>& lines, std::string_view line_end) {
  std::string text;
  for (const std::string& line : lines) text += line + std::string(line_end);
  return text;
}

std::vector<std::string> NumberedLines(int count, std::string_view prefix) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(std::string(prefix) + std::to_string(i));
  return lines;
}

std::string UserPointerRecord(std::string_view name) {
  return UserPointerRecord(static_cast<int>(name.size()), name, '\0');
}

std::string UserPointerRecord(int length_byte, std::string_view name, char fill) {
  return std::string(1, static_cast<char>(length_byte)) + FixedText(name, 30, fill);
}

std::string DropFileBytes(const DropFileFields& fields) {
  return CrLfText({"1", fields.caller_name, "x", "x", fields.speed, fields.port,
                   fields.minutes_left, "x", "x", fields.ansi, fields.security});
}

namespace {

std::string Uint32Bytes(std::uint32_t value) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  return bytes;
}

std::uint32_t Uint32At(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // at() throws std::out_of_range past the end, but the decoders check sizes first so that
    // damaged input gives nullopt instead.
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(offset + i)))
             << (8 * i);
  }
  return value;
}

std::uint32_t Fnv1a(std::string_view bytes) {
  std::uint32_t hash = 0x811C9DC5u;
  // XOR comes before the multiplication, which wraps modulo 2^32; the unsigned cast keeps high
  // bytes from altering the upper bits.
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x01000193u;
  return hash;
}

}  // namespace

std::uint32_t Crc32cBitwise(std::string_view bytes) {
  // The register starts as all ones and is inverted at the end, so empty input gives 0. Bits leave
  // at the low end, which is why the polynomial is in its reflected form.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0x82F63B78u : 0u);
  }
  return ~crc;
}

std::string HistoryFieldBytes(int tag, std::string_view value) {
  // Tag and length add 5 bytes to the value: AuthorShown 1 becomes 02, 02 00 00 00, 01 00.
  return std::string(1, static_cast<char>(tag)) +
         Uint32Bytes(static_cast<std::uint32_t>(value.size())) + std::string(value);
}

std::string HistoryEntryBytes(const KeptPostFields& post, std::string_view extra_fields) {
  return HistoryEntryOfFields(
      HistoryFieldBytes(1, post.author_name) + HistoryFieldBytes(2, Int16Bytes(post.author_shown)) +
      HistoryFieldBytes(3, Int16Bytes(post.times_read)) + HistoryFieldBytes(4, post.replaced_at) +
      HistoryFieldBytes(5, post.text) +
      (post.number != 0 ? HistoryFieldBytes(6, Uint32Bytes(post.number)) : std::string()) +
      std::string(extra_fields));
}

std::string HistoryEntryOfFields(std::string_view fields) {
  // The check covers the length as well as the fields, so a changed length is caught too. Length
  // and check add 8 bytes to the fields.
  const std::string checked =
      Uint32Bytes(static_cast<std::uint32_t>(fields.size())) + std::string(fields);
  return checked + Uint32Bytes(Fnv1a(checked));
}

std::string HistoryFileBytes(const std::vector<std::string>& entries, std::int16_t format) {
  std::string bytes =
      "SFQPWHIS" + Int16Bytes(format) + Uint32Bytes(static_cast<std::uint32_t>(entries.size()));
  for (const std::string& entry : entries) bytes += entry;
  return bytes;
}

std::string HistoryEntry2Bytes(const KeptPostFields& post, std::uint32_t kept, std::uint32_t place,
                               std::string_view extra_fields) {
  return HistoryEntry2OfFields(
      HistoryFieldBytes(1, post.author_name) + HistoryFieldBytes(2, Int16Bytes(post.author_shown)) +
      HistoryFieldBytes(3, Int16Bytes(post.times_read)) + HistoryFieldBytes(4, post.replaced_at) +
      HistoryFieldBytes(5, post.text) + HistoryFieldBytes(6, Uint32Bytes(post.number)) +
      HistoryFieldBytes(7, Uint32Bytes(kept)) + HistoryFieldBytes(8, Uint32Bytes(place)) +
      std::string(extra_fields));
}

std::string HistoryEntry2OfFields(std::string_view fields) {
  // The same length goes at both ends, and the closing copy lies outside the check. With the check
  // this adds 12 bytes to the fields.
  const std::string length = Uint32Bytes(static_cast<std::uint32_t>(fields.size()));
  const std::string checked = length + std::string(fields);
  return checked + Uint32Bytes(Crc32cBitwise(checked)) + length;
}

std::string HistoryFile2Bytes(const std::vector<std::string>& entries) {
  std::string bytes = "SFQPWHIS" + Int16Bytes(2);
  for (const std::string& entry : entries) bytes += entry;
  return bytes;
}

std::string HistoryFile2Of(const std::vector<KeptPostFields>& posts) {
  std::vector<std::string> entries;
  // Testing before decrementing lets the unsigned index reach 0 and stop, and empty posts give a
  // bare header. Posts C, B, A are written as A, B, C with places 1, 2, 3.
  for (std::size_t index = posts.size(); index-- > 0;) {
    const auto place = static_cast<std::uint32_t>(entries.size() + 1);
    entries.push_back(HistoryEntry2Bytes(posts[index], place, place));
  }
  return HistoryFile2Bytes(entries);
}

namespace {

/// The fields of one history entry into `post`, and tags 7 and 8 (which
/// only format 2 has) into `kept` and `place`; the tags in the order they
/// came, or nullopt for a field cut short or one no entry has.
std::optional<std::vector<int>> ReadEntryFields(std::string_view fields, KeptPostFields& post,
                                                std::uint32_t& kept, std::uint32_t& place) {
  std::vector<int> tags;
  while (!fields.empty()) {
    // A tag and its length take 5 bytes. Once that many are known to be there, the subtraction
    // below cannot wrap, whereas 5 plus a huge length might.
    if (fields.size() < 5) return std::nullopt;
    const int tag = static_cast<unsigned char>(fields[0]);
    const std::size_t size = Uint32At(fields, 1);
    if (fields.size() - 5 < size) return std::nullopt;
    const std::string value(fields.substr(5, size));
    fields.remove_prefix(5 + size);
    tags.push_back(tag);
    // Fixed-width fields must have their exact size; only the text, tag 5, may have any. Repeated
    // or misplaced tags pass here, and the callers reject them by comparing the returned list.
    if (tag == 1 && size == 30) {
      post.author_name = value;
    } else if ((tag == 2 || tag == 3) && size == 2) {
      (tag == 2 ? post.author_shown : post.times_read) = Int16At(value, 0);
    } else if (tag == 4 && size == 19) {
      post.replaced_at = value;
    } else if (tag == 5) {
      post.text = value;
    } else if (tag >= 6 && tag <= 8 && size == 4) {
      const auto number = static_cast<std::uint32_t>(Uint32At(value, 0));
      (tag == 6 ? post.number : tag == 7 ? kept : place) = number;
    } else {
      return std::nullopt;
    }
  }
  return tags;
}

/// The posts of a whole format-2 file, newest first, as many as the newest
/// entry counts.
std::optional<std::vector<KeptPostFields>> DecodeHistoryFile2(std::string_view bytes) {
  std::vector<KeptPostFields> posts;
  // Each entry overwrites this, so after the loop it holds the newest entry's count, or 0 when the
  // file has no entries.
  std::uint32_t kept = 0;
  // The header is 8 bytes of name and 2 of format number.
  std::size_t at = 10;
  while (at < bytes.size()) {
    if (bytes.size() - at < 12) return std::nullopt;
    const std::size_t length = Uint32At(bytes, at);
    if (bytes.size() - at - 12 < length) return std::nullopt;
    if (Uint32At(bytes, at + 4 + length) != Crc32cBitwise(bytes.substr(at, 4 + length)) ||
        Uint32At(bytes, at + 8 + length) != length) {
      return std::nullopt;
    }
    KeptPostFields post;
    std::uint32_t place = 0;
    const std::optional<std::vector<int>> tags =
        ReadEntryFields(bytes.substr(at + 4, length), post, kept, place);
    // A nullopt from ReadEntryFields also differs from the list, so this one test covers bad,
    // missing, repeated and reordered fields.
    if (tags != std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}) return std::nullopt;
    // Places run from 1 without gaps, so a lost or repeated entry shows here even when its own
    // check is right.
    if (place != posts.size() + 1) return std::nullopt;
    posts.push_back(post);
    at += 12 + length;
  }
  // Without this test the iterator below could run past the oldest post.
  if (kept > posts.size()) return std::nullopt;
  // Entries are stored oldest first, so reading backwards gives newest first: of three entries, a
  // last count of 2 returns the third and then the second.
  std::vector<KeptPostFields> newest(posts.rbegin(), posts.rbegin() + kept);
  return newest;
}

}  // namespace

std::optional<std::vector<KeptPostFields>> DecodeHistoryFile(std::string_view bytes) {
  if (bytes.size() >= 10 && bytes.substr(0, 10) == "SFQPWHIS" + Int16Bytes(2)) {
    return DecodeHistoryFile2(bytes);
  }
  // Format 1 needs 14 bytes of header, as a count of entries follows the format number. A format
  // number other than 1 or 2 ends here.
  if (bytes.size() < 14 || bytes.substr(0, 10) != "SFQPWHIS" + Int16Bytes(1)) return std::nullopt;
  const std::size_t counted = Uint32At(bytes, 10);
  std::vector<KeptPostFields> posts;
  std::size_t at = 14;
  while (at < bytes.size()) {
    if (bytes.size() - at < 8) return std::nullopt;
    const std::size_t length = Uint32At(bytes, at);
    if (bytes.size() - at - 8 < length) return std::nullopt;
    if (Uint32At(bytes, at + 4 + length) != Fnv1a(bytes.substr(at, 4 + length))) {
      return std::nullopt;
    }
    KeptPostFields post;
    std::uint32_t kept = 0;
    std::uint32_t place = 0;
    const std::optional<std::vector<int>> tags =
        ReadEntryFields(bytes.substr(at + 4, length), post, kept, place);
    // Both lists are valid because the number, field 6, may be left out; post.number then keeps
    // its default 0.
    if (tags != std::vector<int>{1, 2, 3, 4, 5} && tags != std::vector<int>{1, 2, 3, 4, 5, 6}) {
      return std::nullopt;
    }
    posts.push_back(post);
    at += 8 + length;
  }
  // The entries must match the header's count, so a file cut exactly between two entries is still
  // refused. Their order is kept, as this format is already newest first.
  if (posts.size() != counted) return std::nullopt;
  return posts;
}

}  // namespace quipwall::testing
