/*
 * Turns the door's fixed-size records and its pending-post intent into bytes and back, and works
 * out the two checks, FNV-1a and CRC-32C. For each record, Encode and Decode go through the same
 * table of field positions, so their offsets cannot drift apart. Encode fills a zeroed buffer and
 * Decode reads from a padded copy; neither looks at the signature, which is left to
 * SignatureMatches. The intent varies in length, so its Decode tests every length before reading
 * and returns nothing unless the closing check agrees.
 */
#include "door/records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace quipwall {

namespace {

/// Where one field sits in its record.
struct Field {
  std::size_t offset = 0;
  std::size_t width = 0;
  // One past the field's last byte, which is where the next one starts: offset 6 and width 2 give
  // 8.
  constexpr std::size_t end() const { return offset + width; }
};

constexpr std::size_t kInt16Width = 2;

// Places a field straight behind `previous` with no gap, so changing one width moves all the
// fields chained after it.
constexpr Field After(Field previous, std::size_t width) { return Field{previous.end(), width}; }

namespace config_layout {
constexpr Field kSignature{0, kRecordSignature.size()};
constexpr Field kPostingOff = After(kSignature, kInt16Width);
constexpr Field kCommPort = After(kPostingOff, kInt16Width);
constexpr Field kCommIrq = After(kCommPort, kInt16Width);
constexpr Field kSysopSecurity = After(kCommIrq, kInt16Width);
constexpr Field kLinesPerPost = After(kSysopSecurity, kInt16Width);
constexpr Field kDefaultMessageOn = After(kLinesPerPost, kInt16Width);
constexpr Field kDoorMinutes = After(kDefaultMessageOn, kInt16Width);
constexpr Field kSecretAllowed = After(kDoorMinutes, kInt16Width);
constexpr Field kTelegramsAllowed = After(kSecretAllowed, kInt16Width);
constexpr Field kLocalSoundOn = After(kTelegramsAllowed, kInt16Width);
constexpr Field kReadLimit = After(kLocalSoundOn, kInt16Width);
constexpr Field kInactivityMinutes = After(kReadLimit, kInt16Width);
constexpr Field kLocalDisplayOn = After(kInactivityMinutes, kInt16Width);
constexpr Field kReserved = After(kLocalDisplayOn, kInt16Width);
constexpr Field kSysopName = After(kReserved, ConfigRecord::kSysopNameWidth);
constexpr Field kBbsName = After(kSysopName, ConfigRecord::kPathWidth);
constexpr Field kDisplayPath = After(kBbsName, ConfigRecord::kPathWidth);
constexpr Field kRootPath = After(kDisplayPath, ConfigRecord::kPathWidth);
constexpr Field kWorkPath = After(kRootPath, ConfigRecord::kPathWidth);

// Thirteen two-byte numbers follow the 6-byte signature, so this one starts at 6 + 13 * 2 = 32.
// The asserts pin the stored layout: a resized field stops the build instead of making existing
// files read wrongly. Two int16 fields swapped would still pass, so their order has to be kept by
// hand.
static_assert(kReserved.offset == 32);
static_assert(kSysopName.offset == 34);
static_assert(kBbsName.offset == 64);
static_assert(kDisplayPath.offset == 124);
static_assert(kRootPath.offset == 184);
static_assert(kWorkPath.offset == 244);
static_assert(kWorkPath.end() == ConfigRecord::kSize);
}  // namespace config_layout

namespace post_layout {
constexpr Field kSignature{0, kRecordSignature.size()};
constexpr Field kAuthorShown = After(kSignature, kInt16Width);
constexpr Field kTimesRead = After(kAuthorShown, kInt16Width);
constexpr Field kAuthorName = After(kTimesRead, PostRecord::kAuthorNameWidth);

static_assert(kTimesRead.offset == 8);
static_assert(kAuthorName.offset == 10);
static_assert(kAuthorName.end() == PostRecord::kSize);
}  // namespace post_layout

/// Builds a record's bytes field by field into a zeroed buffer.
class RecordWriter {
 public:
  // The setters make no bounds check: a Field has to end within `size`, which the assert on each
  // layout's last field ensures.
  explicit RecordWriter(std::size_t size) : bytes_(size, '\0') {}

  void Int16(Field field, std::int16_t value) {
    // Going through the unsigned type makes the shift below yield the plain high byte for negative
    // values too: -2 is 0xFFFE and is stored as FE FF.
    const auto bits = static_cast<std::uint16_t>(value);
    bytes_[field.offset] = static_cast<char>(bits & 0xFF);
    bytes_[field.offset + 1] = static_cast<char>(bits >> 8);
  }

  /// Text cut to the field's width or filled up with blanks. A value that
  /// is already exactly as wide is stored unchanged, NULs included (the
  /// fresh post record's name is 30 NULs).
  void Text(Field field, std::string_view value) {
    // An empty value gives blanks, not NULs, so a name cleared to "" encodes differently from one
    // left at its default.
    for (std::size_t i = 0; i < field.width; ++i) {
      bytes_[field.offset + i] = i < value.size() ? value[i] : ' ';
    }
  }

  // Moves the buffer out, so the writer must not be used afterwards.
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

/// Reads fields from a record's bytes; bytes past the end of a short input
/// read as zero.
class RecordReader {
 public:
  // Bytes beyond `size` are dropped and missing ones filled with zeros, so the getters can index
  // any field of the layout without checking the length.
  RecordReader(std::string_view bytes, std::size_t size) : bytes_(bytes.substr(0, size)) {
    bytes_.resize(size, '\0');
  }

  std::int16_t Int16(Field field) const {
    // A plain char may be signed; without the cast a byte such as 0xFE would widen to a negative
    // number and spoil the bits joined in from the high byte.
    const auto low = static_cast<std::uint8_t>(bytes_[field.offset]);
    const auto high = static_cast<std::uint8_t>(bytes_[field.offset + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }

  // Padding stays in the result, blanks and NULs alike, so that encoding the record again gives
  // the same bytes. Code that shows the text has to trim it.
  std::string Text(Field field) const { return bytes_.substr(field.offset, field.width); }

 private:
  std::string bytes_;
};

}  // namespace

// The fields cover the buffer without gaps, so a decoded full-length record encodes back to the
// same 304 bytes. The signature goes out as held: a default record carries six NULs there, not the
// real one.
std::string ConfigRecord::Encode() const {
  using namespace config_layout;
  RecordWriter out(kSize);
  out.Text(kSignature, Signature);
  out.Int16(kPostingOff, PostingOff);
  out.Int16(kCommPort, CommPort);
  out.Int16(kCommIrq, CommIrq);
  out.Int16(kSysopSecurity, SysopSecurity);
  out.Int16(kLinesPerPost, LinesPerPost);
  out.Int16(kDefaultMessageOn, DefaultMessageOn);
  out.Int16(kDoorMinutes, DoorMinutes);
  out.Int16(kSecretAllowed, SecretAllowed);
  out.Int16(kTelegramsAllowed, TelegramsAllowed);
  out.Int16(kLocalSoundOn, LocalSoundOn);
  out.Int16(kReadLimit, ReadLimit);
  out.Int16(kInactivityMinutes, InactivityMinutes);
  out.Int16(kLocalDisplayOn, LocalDisplayOn);
  out.Int16(kReserved, Reserved);
  out.Text(kSysopName, SysopName);
  out.Text(kBbsName, BbsName);
  out.Text(kDisplayPath, DisplayPath);
  out.Text(kRootPath, RootPath);
  out.Text(kWorkPath, WorkPath);
  return out.Take();
}

// Has no failure result. Empty input gives a record equal to a default ConfigRecord, and a file
// cut at 100 bytes keeps the first 36 bytes of BbsName, followed by NULs.
ConfigRecord ConfigRecord::Decode(std::string_view bytes) {
  using namespace config_layout;
  const RecordReader in(bytes, kSize);
  ConfigRecord record;
  record.Signature = in.Text(kSignature);
  record.PostingOff = in.Int16(kPostingOff);
  record.CommPort = in.Int16(kCommPort);
  record.CommIrq = in.Int16(kCommIrq);
  record.SysopSecurity = in.Int16(kSysopSecurity);
  record.LinesPerPost = in.Int16(kLinesPerPost);
  record.DefaultMessageOn = in.Int16(kDefaultMessageOn);
  record.DoorMinutes = in.Int16(kDoorMinutes);
  record.SecretAllowed = in.Int16(kSecretAllowed);
  record.TelegramsAllowed = in.Int16(kTelegramsAllowed);
  record.LocalSoundOn = in.Int16(kLocalSoundOn);
  record.ReadLimit = in.Int16(kReadLimit);
  record.InactivityMinutes = in.Int16(kInactivityMinutes);
  record.LocalDisplayOn = in.Int16(kLocalDisplayOn);
  record.Reserved = in.Int16(kReserved);
  record.SysopName = in.Text(kSysopName);
  record.BbsName = in.Text(kBbsName);
  record.DisplayPath = in.Text(kDisplayPath);
  record.RootPath = in.Text(kRootPath);
  record.WorkPath = in.Text(kWorkPath);
  return record;
}

// Yields exactly 40 bytes whatever the lengths of the strings, which is the size
// PostIntent::Decode counts on for the record inside an intent.
std::string PostRecord::Encode() const {
  using namespace post_layout;
  RecordWriter out(kSize);
  out.Text(kSignature, Signature);
  out.Int16(kAuthorShown, AuthorShown);
  out.Int16(kTimesRead, TimesRead);
  out.Text(kAuthorName, AuthorName);
  return out.Take();
}

// Accepts any length, like ConfigRecord::Decode, so a caller that must tell a real record from a
// short or foreign file has to test the signature itself.
PostRecord PostRecord::Decode(std::string_view bytes) {
  using namespace post_layout;
  const RecordReader in(bytes, kSize);
  PostRecord record;
  record.Signature = in.Text(kSignature);
  record.AuthorShown = in.Int16(kAuthorShown);
  record.TimesRead = in.Int16(kTimesRead);
  record.AuthorName = in.Text(kAuthorName);
  return record;
}

std::uint32_t Fnv1a32(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (char c : bytes) {
    // The XOR comes before the multiplication, which is what makes this FNV-1a and not FNV-1. The
    // cast keeps a byte of 0x80 or more from being sign-extended and flipping the upper 24 bits.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

namespace {

constexpr std::uint32_t kCrc32cPolynomial = 0x82F63B78u;  // reflected

// Entry b is what a register holding just b becomes after eight right shifts, with the polynomial
// XORed in for each 1 shifted out. For 128, seven shifts bring the bit down to 1 and the eighth
// leaves the polynomial itself, 0x82F63B78.
constexpr std::array<std::uint32_t, 256> Crc32cTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? kCrc32cPolynomial : 0);
    table[byte] = crc;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrc32cTable = Crc32cTable();

// Takes and returns the raw register, without the inversions that Crc32c adds at both ends, so an
// empty input gives `crc` back unchanged.
std::uint32_t Crc32cByByte(std::uint32_t crc, std::string_view bytes) {
  for (const char c : bytes) {
    crc = (crc >> 8) ^ kCrc32cTable[(crc ^ static_cast<unsigned char>(c)) & 0xFFu];
  }
  return crc;
}

/// Moves a CRC register on over some number of zero bytes, a table lookup
/// per byte of the register: the register's bits each move on alone (the
/// CRC is linear), so each byte's table holds the XOR of its bits' moves.
class ZeroBytesShift {
 public:
  // First runs each of the 32 single-bit registers over the zero bytes, then combines the results:
  // entry 5 of table 1 has bits 0 and 2 set, so it is moved[8] ^ moved[10].
  explicit constexpr ZeroBytesShift(std::size_t zero_bytes) {
    std::array<std::uint32_t, 32> moved{};
    for (std::size_t bit = 0; bit < moved.size(); ++bit) {
      std::uint32_t crc = std::uint32_t{1} << bit;
      // This is the step of Crc32cByByte with a data byte of zero.
      for (std::size_t i = 0; i < zero_bytes; ++i) crc = (crc >> 8) ^ kCrc32cTable[crc & 0xFFu];
      moved[bit] = crc;
    }
    for (std::size_t part = 0; part < tables_.size(); ++part) {
      for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t value = 0;
        for (std::size_t bit = 0; bit < 8; ++bit) {
          if (((byte >> bit) & 1u) != 0) value ^= moved[8 * part + bit];
        }
        tables_[part][byte] = value;
      }
    }
  }

  constexpr std::uint32_t operator()(std::uint32_t crc) const {
    return tables_[0][crc & 0xFFu] ^ tables_[1][(crc >> 8) & 0xFFu] ^
           tables_[2][(crc >> 16) & 0xFFu] ^ tables_[3][crc >> 24];
  }

 private:
  std::array<std::array<std::uint32_t, 256>, 4> tables_{};
};

#if defined(__x86_64__)
/// The bytes of each of the three runs the instruction checks side by
/// side: each crc32 waits three cycles for the one before it on the same
/// run, so three runs keep the processor busy where one would leave it
/// idle two cycles in three.
constexpr std::size_t kRunBytes = 256;
// Being constexpr, the tables are built at compile time. They fit runs of exactly kRunBytes, which
// must stay a multiple of 8 because the loop below reads whole words.
constexpr ZeroBytesShift kPastOneRun(kRunBytes);

// The attribute allows SSE 4.2 instructions in this one function, so it may be called only after
// the processor is known to have them. It keeps Crc32cByByte's raw register convention. An input
// of 1003 bytes goes as one block of 768, then 29 words, then 3 single bytes.
__attribute__((target("sse4.2"))) std::uint32_t Crc32cBy8(std::uint32_t crc,
                                                          std::string_view bytes) {
  std::uint64_t wide = crc;
  // Copying with memcpy permits reads at any alignment, and x86's little-endian load keeps the
  // bytes in the order the CRC expects.
  const auto word_at = [](const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
  };
  while (bytes.size() >= 3 * kRunBytes) {
    // The second and third runs start from a zero register; the first's
    // register moved on past them and XORed with theirs is the register
    // after all three.
    std::uint64_t second = 0;
    std::uint64_t third = 0;
    const char* const at = bytes.data();
    for (std::size_t i = 0; i < kRunBytes; i += 8) {
      wide = __builtin_ia32_crc32di(wide, word_at(at + i));
      second = __builtin_ia32_crc32di(second, word_at(at + kRunBytes + i));
      third = __builtin_ia32_crc32di(third, word_at(at + 2 * kRunBytes + i));
    }
    // The first run is moved on twice, here past the second run and below, together with the
    // second, past the third. The casts lose nothing, as the instruction leaves the upper 32 bits
    // zero.
    std::uint32_t joined =
        kPastOneRun(static_cast<std::uint32_t>(wide)) ^ static_cast<std::uint32_t>(second);
    joined = kPastOneRun(joined) ^ static_cast<std::uint32_t>(third);
    wide = joined;
    bytes.remove_prefix(3 * kRunBytes);
  }
  while (bytes.size() >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data(), sizeof word);
    wide = __builtin_ia32_crc32di(wide, word);
    bytes.remove_prefix(8);
  }
  // At most seven bytes are left here.
  auto narrow = static_cast<std::uint32_t>(wide);
  for (const char c : bytes) narrow = __builtin_ia32_crc32qi(narrow, static_cast<unsigned char>(c));
  return narrow;
}
#endif

}  // namespace

std::uint32_t Crc32c(std::string_view bytes) {
  // Starting from all ones makes leading zero bytes count; a zero register would pass over them
  // unchanged. With the final inversion, empty input gives 0.
  constexpr std::uint32_t kStart = 0xFFFFFFFFu;
#if defined(__x86_64__)
  // The processor is asked once, at the first check of a run, and about
  // this one feature: __builtin_cpu_supports would run libgcc's probe of
  // every feature at each start of the program, a tenth of a millisecond
  // of every run on a virtual machine, where each question traps to the
  // host.
  static const bool kBy8 = [] {
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    // A zero return means the processor does not offer this leaf, and the table version is used
    // then. Both ways give the same CRC, so stored checks carry over between machines.
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSE4_2) != 0;
  }();
  if (kBy8) return ~Crc32cBy8(kStart, bytes);
#endif
  return ~Crc32cByByte(kStart, bytes);
}

namespace {

constexpr std::size_t kCheckBytes = 4;
// The largest length that fits in the single byte stored before each name.
constexpr std::size_t kMaxTemporaryName = 255;
/// The history's length before an append.
constexpr std::size_t kLengthBytes = 8;
/// The largest history entry of a post the door keeps, and room to spare.
constexpr std::size_t kMostHistoryEntryBytes = std::size_t{64} * 1024 + 1024;

}  // namespace

// Writes the fields as they are, without checking them: `record` must be 40 bytes and each name
// given 1 to 255, or Decode will look for the lengths in the wrong places.
std::string PostIntent::Encode() const {
  std::string bytes(kMagic);
  bytes += record;
  bytes += static_cast<char>(static_cast<unsigned char>(text_temporary.size()));
  bytes += text_temporary;
  // A history name wins over an entry if both are set. With neither, the check follows the text
  // file's name directly.
  if (!history_temporary.empty()) {
    bytes += static_cast<char>(static_cast<unsigned char>(history_temporary.size()));
    bytes += history_temporary;
  } else if (!history_entry.empty()) {
    // A name's length is never 0: here it marks the append.
    bytes += '\0';
    // Least significant byte first on any machine: a length of 300 (0x12C) is stored as 2C 01 and
    // six zero bytes.
    for (std::size_t i = 0; i < kLengthBytes; ++i) {
      bytes += static_cast<char>((static_cast<std::uint64_t>(history_length) >> (8 * i)) & 0xFF);
    }
    bytes += history_entry;
  }
  // Has to be taken after the last field is in and before its own bytes are added, since Decode
  // hashes everything up to the check.
  const std::uint32_t check = Fnv1a32(bytes);
  for (std::size_t i = 0; i < kCheckBytes; ++i)
    bytes += static_cast<char>((check >> (8 * i)) & 0xFF);
  return bytes;
}

// Tells the three forms apart by the total size and by the byte after the text file's name. The
// parts stay views into `bytes` until the check has passed.
std::optional<PostIntent> PostIntent::Decode(std::string_view bytes) {
  // Magic, record and length byte: 8 + 40 + 1 = 49, so the name's length is at index 48 and the
  // name starts at 49.
  const std::size_t fixed = kMagic.size() + PostRecord::kSize + 1;
  // The smallest intent has a one-byte name, 49 + 1 + 4 = 54 bytes; this test must precede the
  // read of the length byte.
  if (bytes.size() < fixed + 1 + kCheckBytes || bytes.substr(0, kMagic.size()) != kMagic) {
    return std::nullopt;
  }
  const std::size_t name_length = static_cast<unsigned char>(bytes[fixed - 1]);
  const std::size_t text_end = fixed + name_length;
  if (name_length == 0 || name_length > kMaxTemporaryName ||
      bytes.size() < text_end + kCheckBytes) {
    return std::nullopt;
  }
  std::size_t body_end = text_end;
  std::string_view history_name;
  std::string_view history_entry;
  std::int64_t history_length = 0;
  // Exactly the check left over means no history part. Anything longer must be one of the two
  // history forms.
  if (bytes.size() > text_end + kCheckBytes) {
    const std::size_t name_bytes = static_cast<unsigned char>(bytes[text_end]);
    if (name_bytes == 0) {
      const std::size_t entry_at = text_end + 1 + kLengthBytes;
      // Asks for at least one byte of entry. With a 12-byte text name, text_end is 61 and entry_at
      // 70, so 75 bytes is the least accepted.
      if (bytes.size() <= entry_at + kCheckBytes) return std::nullopt;
      std::uint64_t length = 0;
      for (std::size_t i = 0; i < kLengthBytes; ++i) {
        length |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[text_end + 1 + i]))
                  << (8 * i);
      }
      // The entry has no length of its own: it takes all that lies between the history length and
      // the check.
      body_end = bytes.size() - kCheckBytes;
      history_entry = bytes.substr(entry_at, body_end - entry_at);
      history_length = static_cast<std::int64_t>(length);
      // A stored length with its top bit set turns negative here, which no file length can be.
      if (history_length < 0 || history_entry.size() > kMostHistoryEntryBytes) return std::nullopt;
    } else {
      body_end = text_end + 1 + name_bytes;
      // The name's length fixes the total size, so surplus bytes are refused as well as missing
      // ones.
      if (bytes.size() != body_end + kCheckBytes) return std::nullopt;
      history_name = bytes.substr(text_end + 1, name_bytes);
    }
  }
  // In all three forms body_end + 4 equals the size of `bytes` by now, so these reads stay inside
  // and the hash covers everything before the check.
  std::uint32_t check = 0;
  for (std::size_t i = 0; i < kCheckBytes; ++i) {
    check |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[body_end + i])) << (8 * i);
  }
  if (check != Fnv1a32(bytes.substr(0, body_end))) return std::nullopt;
  PostIntent intent;
  intent.record = std::string(bytes.substr(kMagic.size(), PostRecord::kSize));
  intent.text_temporary = std::string(bytes.substr(fixed, name_length));
  intent.history_temporary = std::string(history_name);
  intent.history_entry = std::string(history_entry);
  intent.history_length = history_length;
  return intent;
}

// Counts the append form, the longest: 313 bytes ahead of the entry, 66560 for the entry and 4 for
// the check, 66877 in all. Encode does not enforce the entry's limit, but Decode refuses a larger
// one.
std::size_t PostIntent::MostBytes() {
  return kMagic.size() + PostRecord::kSize + 1 + kMaxTemporaryName + 1 + kLengthBytes +
         kMostHistoryEntryBytes + kCheckBytes;
}

// Length and all six bytes must agree, so a default record's NULs do not match.
bool SignatureMatches(std::string_view signature) { return signature == kRecordSignature; }

}  // namespace quipwall
