#ifndef QUIPWALL_TESTS_FAKES_RECORD_BYTES_H_
#define QUIPWALL_TESTS_FAKES_RECORD_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bytes of the door's files spelled out by hand, independently of the
// door's own record code, for every test program's fixtures: int16
// little-endian, text blank-padded or cut to its width. A wrong offset,
// width, byte order or padding in the door's encoder then shows as a
// mismatch instead of being repeated here.
namespace quipwall::testing {

/// "SFQPW" followed by the byte 2.
std::string SignatureBytes();
/// `value` as two bytes, least significant first.
std::string Int16Bytes(std::int16_t value);
/// The two bytes `low`, `high` as given, for a fixture that spells a
/// value's encoding out byte by byte.
std::string BytePair(std::uint8_t low, std::uint8_t high);
/// `text` cut to `width` or filled up with `fill`.
std::string FixedText(std::string_view text, std::size_t width, char fill = ' ');

/// The set-up record's fields, defaulting to a plausible board.
struct SetupFields {
  std::string signature = SignatureBytes();
  std::int16_t posting_off = 0;
  std::int16_t comm_port = 1;
  std::int16_t comm_irq = 0;
  std::int16_t sysop_security = 100;
  std::int16_t lines_per_post = 10;
  std::int16_t default_message_on = 0;
  std::int16_t door_minutes = 0;
  std::int16_t secret_allowed = 1;
  std::int16_t telegrams_allowed = 1;
  std::int16_t local_sound_on = 0;
  std::int16_t read_limit = 5;
  std::int16_t inactivity_minutes = 4;
  std::int16_t local_display_on = 1;
  std::int16_t reserved = 0;
  std::string sysop_name = "Sysop";
  std::string bbs_name = "Test Board";
  std::string display_path = "C:\\SF\\DISPLAY\\";
  std::string root_path = "C:\\SF\\";
  std::string work_path = "C:\\SF\\WORK\\";
  /// What the text fields are filled up with.
  char text_fill = ' ';
};

/// A signed set-up whose every other byte is zero: numbers 0, texts
/// empty and NUL-filled. Tests set the fields they need.
SetupFields ZeroSetupFields();

/// The 304 bytes of SFQUIPWL.CFG for `fields`.
std::string SetupRecordBytes(const SetupFields& fields);
/// The 40 bytes of SFQUIPWL.DAT: signature, AuthorShown, TimesRead and the
/// author's name blank-padded or cut to 30.
std::string PostRecordBytes(std::int16_t author_shown, std::int16_t times_read,
                            std::string_view author_name);
/// The post record a fresh set-up writes: no post (TimesRead -1) and a
/// name of 30 NUL bytes.
std::string FreshPostRecordBytes();

/// The fields of a post record read back from its file's bytes.
struct PostFields {
  std::int16_t author_shown = 0;
  std::int16_t times_read = 0;
  std::string author_name{};
  bool operator==(const PostFields&) const = default;
};
/// The post record in `bytes`; nullopt unless they are exactly 40 bytes
/// that begin with the signature.
std::optional<PostFields> DecodePostRecord(std::string_view bytes);
/// The int16 at `offset` of `bytes`, least significant byte first; throws
/// std::out_of_range past the end.
std::int16_t Int16At(std::string_view bytes, std::size_t offset);

/// CRC-32C a bit at a time, as its definition has it: what the door's
/// quicker ways must agree with.
std::uint32_t Crc32cBitwise(std::string_view bytes);

/// One kept post of SFQUIPWL.HIS.
struct KeptPostFields {
  /// The 30 bytes of the author's name as the post record held them.
  std::string author_name = std::string(30, ' ');
  std::int16_t author_shown = 1;
  std::int16_t times_read = 0;
  /// "mm-dd-yyyy hh:mm:ss"
  std::string replaced_at = "12-23-2026 12:00:00";
  /// The post's text file, byte for byte.
  std::string text{};
  /// Its number in the history (field 6); 0 writes no number, as an older
  /// version's entry has none.
  std::uint32_t number = 0;
  bool operator==(const KeptPostFields&) const = default;
};
/// One entry of SFQUIPWL.HIS: its fields' length (uint32), the fields
/// (tag, uint32 length, value: 1 author, 2 AuthorShown, 3 TimesRead, 4 the
/// date, 5 the text, 6 the number unless it is 0), and the FNV-1a check of all that; `extra_fields`
/// are put after the known ones as they are (for a newer version's fields).
std::string HistoryEntryBytes(const KeptPostFields& post, std::string_view extra_fields = {});
/// A history entry around `fields` as given: their length, them, and the
/// check.
std::string HistoryEntryOfFields(std::string_view fields);
/// One field of a history entry: the tag byte, the value's length (uint32)
/// and the value.
std::string HistoryFieldBytes(int tag, std::string_view value);
/// SFQUIPWL.HIS holding `entries` (newest first): "SFQPWHIS", the format
/// number (int16), the number of entries (uint32) and the entries' bytes.
std::string HistoryFileBytes(const std::vector<std::string>& entries, std::int16_t format = 1);
/// One entry of a history file of format 2: its fields' length (uint32),
/// the fields (1 to 6 as above, the number always, then 7 `kept` and 8
/// `place`, each a uint32) and `extra_fields`, the CRC-32C check of all
/// that, and the length again.
std::string HistoryEntry2Bytes(const KeptPostFields& post, std::uint32_t kept, std::uint32_t place,
                               std::string_view extra_fields = {});
/// A format-2 entry around `fields` as given.
std::string HistoryEntry2OfFields(std::string_view fields);
/// SFQUIPWL.HIS of format 2 holding `entries` (oldest first): "SFQPWHIS",
/// the format number 2 (int16) and the entries' bytes.
std::string HistoryFile2Bytes(const std::vector<std::string>& entries);
/// `posts` (newest first, numbered) as the format-2 file the door writes
/// whole: oldest first, each entry's place and count its place.
std::string HistoryFile2Of(const std::vector<KeptPostFields>& posts);
/// The kept posts of a whole history file, newest first: of format 1 all
/// its entries, of format 2 the newest as many as its newest entry counts;
/// nullopt unless every entry is whole, checked and of the known fields
/// (in format 1 the number may be missing: 0).
std::optional<std::vector<KeptPostFields>> DecodeHistoryFile(std::string_view bytes);

/// `lines` as a DOS text file: each line followed by CR LF.
std::string CrLfText(const std::vector<std::string>& lines);
/// `lines`, each followed by `line_end`, for text files with other line
/// ends than a DOS file's.
std::string Joined(const std::vector<std::string>& lines, std::string_view line_end);
/// "Line 1" .. "Line <count>" (or `prefix` before each number), the lines
/// of a post's text.
std::vector<std::string> NumberedLines(int count, std::string_view prefix = "Line ");
/// One 31-byte record of the board's user pointer file: the name's length,
/// then the name NUL-padded to 30.
std::string UserPointerRecord(std::string_view name);
/// As above with the length byte as given and the name cut or filled up to
/// 30 with `fill`, for records a board may hold damaged.
std::string UserPointerRecord(int length_byte, std::string_view name, char fill);

/// The lines of the board's drop file that a visit and the logon display
/// read; the others are filler.
struct DropFileFields {
  std::string caller_name = "JANE CALLER";
  /// "0" for the host's local console, a line speed for a remote caller.
  std::string speed = "38400";
  std::string port = "1";
  std::string minutes_left = "60";
  /// "TRUE" for an ANSI terminal.
  std::string ansi = "TRUE";
  std::string security = "10";
};
/// The drop file's 11 lines as a DOS text file.
std::string DropFileBytes(const DropFileFields& fields);

}  // namespace quipwall::testing

#endif  // QUIPWALL_TESTS_FAKES_RECORD_BYTES_H_
