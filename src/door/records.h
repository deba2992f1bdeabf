#ifndef QUIPWALL_DOOR_RECORDS_H_
#define QUIPWALL_DOOR_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quipwall {

/// "SFQPW" followed by the byte 2, at the start of both records.
inline constexpr std::string_view kRecordSignature{"SFQPW\x02", 6};

/// The set-up record, SFQUIPWL.CFG: 304 bytes, int16 little-endian, text
/// fields blank-padded to their width.
struct ConfigRecord {
  static constexpr std::size_t kSize = 304;
  static constexpr std::size_t kSysopNameWidth = 30;
  static constexpr std::size_t kPathWidth = 60;

  std::string Signature = std::string(6, '\0');
  std::int16_t PostingOff = 0;
  std::int16_t CommPort = 0;
  std::int16_t CommIrq = 0;
  std::int16_t SysopSecurity = 0;
  std::int16_t LinesPerPost = 0;
  std::int16_t DefaultMessageOn = 0;
  std::int16_t DoorMinutes = 0;
  std::int16_t SecretAllowed = 0;
  std::int16_t TelegramsAllowed = 0;
  std::int16_t LocalSoundOn = 0;
  std::int16_t ReadLimit = 0;
  std::int16_t InactivityMinutes = 0;
  std::int16_t LocalDisplayOn = 0;
  std::int16_t Reserved = 0;
  std::string SysopName = std::string(30, '\0');
  std::string BbsName = std::string(60, '\0');
  std::string DisplayPath = std::string(60, '\0');
  std::string RootPath = std::string(60, '\0');
  std::string WorkPath = std::string(60, '\0');

  /// The record's 304 bytes as stored.
  std::string Encode() const;
  /// The record from the bytes at the start of its file; bytes missing
  /// from a short file read as zero.
  static ConfigRecord Decode(std::string_view bytes);

  bool operator==(const ConfigRecord&) const = default;
};

/// The post record, SFQUIPWL.DAT: 40 bytes.
struct PostRecord {
  static constexpr std::size_t kSize = 40;
  static constexpr std::size_t kAuthorNameWidth = 30;

  std::string Signature = std::string(6, '\0');
  std::int16_t AuthorShown = 0;
  std::int16_t TimesRead = 0;
  std::string AuthorName = std::string(30, '\0');

  std::string Encode() const;
  static PostRecord Decode(std::string_view bytes);

  bool operator==(const PostRecord&) const = default;
};

/// SFQUIPWL.NEW, the door's own: a post that is committed but whose record,
/// text and history may not all be in place yet. Its bytes: "SFQPWNEW",
/// the new post record's 40 bytes, one byte giving the length of the
/// temporary text file's name, that name, then (only when the history
/// changes with the post) one byte giving the length of the history's
/// temporary's name and that name, and a 32-bit FNV-1a check of all that
/// comes before (least significant byte first). An intent without the
/// history's name is the form the door wrote before it kept a history.
struct PostIntent {
  static constexpr std::string_view kMagic = "SFQPWNEW";

  std::string record;          // PostRecord::kSize bytes
  std::string text_temporary;  // a file name in the door's folder, 1..255 bytes
  /// The new SFQUIPWL.HIS as a temporary beside it, 1..255 bytes; empty
  /// when the history is appended to or stays as it is.
  std::string history_temporary;
  /// The entry SFQUIPWL.HIS takes at its end, and the file's length before
  /// it: finishing the post cuts the file back to that length and writes
  /// the entry there, however often it runs. Empty when there is none.
  std::string history_entry;
  std::int64_t history_length = 0;

  /// The most bytes an intent of this version takes.
  static std::size_t MostBytes();

  std::string Encode() const;
  /// The intent in `bytes`, nullopt unless they are one whole intent.
  static std::optional<PostIntent> Decode(std::string_view bytes);

  bool operator==(const PostIntent&) const = default;
};

/// The file names of the door's own files, in the current directory.
inline constexpr std::string_view kConfigFileName = "SFQUIPWL.CFG";
inline constexpr std::string_view kPostFileName = "SFQUIPWL.DAT";
inline constexpr std::string_view kPostTextFileName = "SFQUIPWL.TXT";
inline constexpr std::string_view kDefaultMessageFileName = "SFQUIPWL.DFT";
inline constexpr std::string_view kPostIntentFileName = "SFQUIPWL.NEW";
inline constexpr std::string_view kPostHistoryFileName = "SFQUIPWL.HIS";

/// True when `signature` is "SFQPW" + byte 2.
bool SignatureMatches(std::string_view signature);

/// The 32-bit FNV-1a hash of `bytes`: the check the door's own files carry
/// so that one cut short or damaged is told from a whole one.
std::uint32_t Fnv1a32(std::string_view bytes);

/// The CRC-32C (Castagnoli) of `bytes`: the check of the history's entries
/// from format 2 on. Processors of the last fifteen years work it out eight
/// bytes at a step (SSE 4.2), many times faster than the byte-at-a-time
/// FNV-1a, and it finds every burst of damage up to 32 bits long.
std::uint32_t Crc32c(std::string_view bytes);

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_RECORDS_H_
