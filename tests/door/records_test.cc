#include "door/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace quipwall {
namespace {

// The fixtures below are spelled out byte by byte, independently of the
// code under test, so that a wrong offset, width, byte order or padding in
// Encode or Decode shows as a mismatch.

std::string Le16(std::uint8_t low, std::uint8_t high) {
  return std::string{static_cast<char>(low), static_cast<char>(high)};
}

const std::string kSignatureBytes = std::string("SFQPW") + '\x02';

/// `text` followed by `fill` bytes up to `width`.
std::string Padded(std::string_view text, std::size_t width, char fill) {
  std::string field(text);
  field.append(width - text.size(), fill);
  return field;
}

// A set-up as the sysop might answer it, every int16 field holding a value
// of its own so that two swapped fields cannot go unnoticed.
std::string SetupFixtureBytes() {
  std::string bytes = kSignatureBytes;
  bytes += Le16(0x00, 0x00);  // PostingOff 0
  bytes += Le16(0xF8, 0x03);  // CommPort 0x3F8
  bytes += Le16(0x04, 0x00);  // CommIrq 4
  bytes += Le16(0xFE, 0xFF);  // SysopSecurity -2
  bytes += Le16(0x1E, 0x00);  // LinesPerPost 30
  bytes += Le16(0x01, 0x00);  // DefaultMessageOn 1
  bytes += Le16(0x2D, 0x00);  // DoorMinutes 45
  bytes += Le16(0x01, 0x00);  // SecretAllowed 1
  bytes += Le16(0x00, 0x00);  // TelegramsAllowed 0
  bytes += Le16(0x01, 0x00);  // LocalSoundOn 1
  bytes += Le16(0xFF, 0x7F);  // ReadLimit 32767
  bytes += Le16(0x06, 0x00);  // InactivityMinutes 6
  bytes += Le16(0x01, 0x00);  // LocalDisplayOn 1
  bytes += Le16(0x00, 0x00);  // Reserved 0
  bytes += Padded("Ada Sysop", 30, ' ');
  bytes += Padded("The Quiet Harbour BBS", 60, ' ');
  bytes += Padded("C:\\SF\\DISPLAY\\", 60, ' ');
  bytes += Padded("C:\\SF\\", 60, ' ');
  bytes += Padded("C:\\SF\\WORK\\", 60, ' ');
  return bytes;
}

ConfigRecord SetupFixtureRecord() {
  ConfigRecord record;
  record.Signature = kSignatureBytes;
  record.PostingOff = 0;
  record.CommPort = 0x3F8;
  record.CommIrq = 4;
  record.SysopSecurity = -2;
  record.LinesPerPost = 30;
  record.DefaultMessageOn = 1;
  record.DoorMinutes = 45;
  record.SecretAllowed = 1;
  record.TelegramsAllowed = 0;
  record.LocalSoundOn = 1;
  record.ReadLimit = 32767;
  record.InactivityMinutes = 6;
  record.LocalDisplayOn = 1;
  record.Reserved = 0;
  record.SysopName = "Ada Sysop";
  record.BbsName = "The Quiet Harbour BBS";
  record.DisplayPath = "C:\\SF\\DISPLAY\\";
  record.RootPath = "C:\\SF\\";
  record.WorkPath = "C:\\SF\\WORK\\";
  return record;
}

// The post record the set-up writes: no post, and a name of NULs.
std::string FreshPostBytes() {
  return kSignatureBytes + Le16(0x00, 0x00) + Le16(0xFF, 0xFF) + std::string(30, '\0');
}

PostRecord FreshPostRecord() {
  PostRecord record;
  record.Signature = kSignatureBytes;
  record.AuthorShown = 0;
  record.TimesRead = -1;
  record.AuthorName = std::string(30, '\0');
  return record;
}

TEST(ConfigRecordTest, EncodesFieldByFieldAtFixedOffsets) {
  const std::string expected = SetupFixtureBytes();
  ASSERT_EQ(expected.size(), ConfigRecord::kSize);
  EXPECT_EQ(SetupFixtureRecord().Encode(), expected);
}

TEST(ConfigRecordTest, DecodesEveryFieldAndKeepsTrailingBlanks) {
  const ConfigRecord decoded = ConfigRecord::Decode(SetupFixtureBytes());
  ConfigRecord expected = SetupFixtureRecord();
  // Readers take text fields unchanged, blanks included.
  expected.SysopName = Padded("Ada Sysop", 30, ' ');
  expected.BbsName = Padded("The Quiet Harbour BBS", 60, ' ');
  expected.DisplayPath = Padded("C:\\SF\\DISPLAY\\", 60, ' ');
  expected.RootPath = Padded("C:\\SF\\", 60, ' ');
  expected.WorkPath = Padded("C:\\SF\\WORK\\", 60, ' ');
  EXPECT_EQ(decoded, expected);
  EXPECT_EQ(decoded.Encode(), SetupFixtureBytes());
}

TEST(ConfigRecordTest, DecodeOfShortInputZeroFillsTheRest) {
  // The signature and PostingOff 1, then the file ends inside CommPort.
  const std::string bytes = kSignatureBytes + Le16(0x01, 0x00) + std::string(1, '\x02');
  const ConfigRecord decoded = ConfigRecord::Decode(bytes);
  EXPECT_EQ(decoded.Signature, kSignatureBytes);
  EXPECT_EQ(decoded.PostingOff, 1);
  EXPECT_EQ(decoded.CommPort, 2);  // low byte read, high byte zero
  EXPECT_EQ(decoded.CommIrq, 0);
  EXPECT_EQ(decoded.WorkPath, std::string(60, '\0'));
  EXPECT_EQ(ConfigRecord::Decode(""), ConfigRecord());
  EXPECT_EQ(ConfigRecord::Decode("").Encode(), std::string(ConfigRecord::kSize, '\0'));
}

TEST(ConfigRecordTest, DecodeIgnoresBytesPastTheRecord) {
  const std::string bytes = SetupFixtureBytes() + "trailing junk";
  EXPECT_EQ(ConfigRecord::Decode(bytes).Encode(), SetupFixtureBytes());
}

TEST(PostRecordTest, FreshPostFromTheSetupHasNoPostAndNulName) {
  const std::string encoded = FreshPostRecord().Encode();
  ASSERT_EQ(encoded.size(), PostRecord::kSize);
  EXPECT_EQ(encoded, FreshPostBytes());
  EXPECT_EQ(PostRecord::Decode(FreshPostBytes()), FreshPostRecord());
}

TEST(PostRecordTest, LivePostEncodesAndDecodes) {
  const std::string bytes =
      kSignatureBytes + Le16(0x01, 0x00) + Le16(0x03, 0x00) + Padded("John Smith", 30, ' ');
  PostRecord live;
  live.Signature = kSignatureBytes;
  live.AuthorShown = 1;
  live.TimesRead = 3;
  live.AuthorName = "John Smith";
  EXPECT_EQ(live.Encode(), bytes);

  const PostRecord decoded = PostRecord::Decode(bytes);
  EXPECT_EQ(decoded.AuthorShown, 1);
  EXPECT_EQ(decoded.TimesRead, 3);
  EXPECT_EQ(decoded.AuthorName, Padded("John Smith", 30, ' '));
}

TEST(PostRecordTest, DecodeOfShortInputZeroFillsTheRest) {
  // Signature, AuthorShown 1, and the low byte of TimesRead only.
  const std::string bytes = kSignatureBytes + Le16(0x01, 0x00) + std::string(1, '\xFF');
  const PostRecord decoded = PostRecord::Decode(bytes);
  EXPECT_EQ(decoded.Signature, kSignatureBytes);
  EXPECT_EQ(decoded.AuthorShown, 1);
  EXPECT_EQ(decoded.TimesRead, 0x00FF);
  EXPECT_EQ(decoded.AuthorName, std::string(30, '\0'));
  EXPECT_EQ(PostRecord::Decode(""), PostRecord());
}

TEST(PostRecordTest, Int16FieldsKeepTheirSignAtTheLimits) {
  struct Case {
    std::int16_t value;
    std::string bytes;
  };
  const Case cases[] = {
      {-1, Le16(0xFF, 0xFF)},     {-32768, Le16(0x00, 0x80)}, {32767, Le16(0xFF, 0x7F)},
      {256, Le16(0x00, 0x01)},    {1, Le16(0x01, 0x00)},      {-256, Le16(0x00, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    PostRecord record;
    record.TimesRead = c.value;
    const std::string encoded = record.Encode();
    EXPECT_EQ(encoded.substr(8, 2), c.bytes);
    EXPECT_EQ(PostRecord::Decode(encoded).TimesRead, c.value);
  }
}

TEST(RecordTextFieldTest, ShortValuesAreBlankPaddedAndLongOnesCut) {
  struct Case {
    std::string name;
    std::string stored;
  };
  const std::string long_name = "Bartholomew Fitzgerald-Worthington III";  // 38 bytes
  const Case cases[] = {
      {"", std::string(30, ' ')},
      {"Al", Padded("Al", 30, ' ')},
      {std::string(30, 'x'), std::string(30, 'x')},
      {long_name, long_name.substr(0, 30)},
      // Bytes are stored as typed: high bytes and colour macros unchanged.
      {"\x8E~4Zed", Padded("\x8E~4Zed", 30, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostRecord post;
    post.AuthorName = c.name;
    const std::string encoded = post.Encode();
    ASSERT_EQ(encoded.size(), PostRecord::kSize);
    EXPECT_EQ(encoded.substr(10), c.stored);

    ConfigRecord config;
    config.SysopName = c.name;
    config.BbsName = c.name;
    const std::string config_bytes = config.Encode();
    ASSERT_EQ(config_bytes.size(), ConfigRecord::kSize);
    EXPECT_EQ(config_bytes.substr(34, 30), c.stored);
    // The 60-byte field after SysopName starts where it should, untouched
    // by a long SysopName.
    EXPECT_EQ(config_bytes.substr(64, 60),
              Padded(c.name.substr(0, std::min<std::size_t>(c.name.size(), 60)), 60, ' '));
  }
}

TEST(SignatureTest, MatchesOnlyTheExactSixBytes) {
  struct Case {
    std::string signature;
    bool matches;
  };
  const Case cases[] = {
      {kSignatureBytes, true},
      {std::string("SFQPW") + '\x01', false},
      {std::string("sfqpw") + '\x02', false},
      {"SFQPW", false},
      {kSignatureBytes + '\0', false},
      {std::string(6, '\0'), false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.signature));
    EXPECT_EQ(SignatureMatches(c.signature), c.matches);
  }
}

}  // namespace
}  // namespace quipwall
