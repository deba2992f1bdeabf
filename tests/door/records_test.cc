/*
 * Checks the byte layout of the set-up record and the post record by comparing Encode and Decode
 * with bytes made independently of them. SetupFixtureBytes and SetupFixtureRecord describe one
 * set-up in two forms, so a value changed in one must be changed in the other. Text does not come
 * back as it went in: Encode pads or cuts it to the field's width, and Decode returns that full
 * width. The later tests cover short and overlong input, the limits of int16, the text widths and
 * the signature.
 */
#include "door/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fakes/record_bytes.h"

namespace quipwall {
namespace {

// The fixtures below are spelled out by hand (fakes/record_bytes.h),
// independently of the code under test, so that a wrong offset, width,
// byte order or padding in Encode or Decode shows as a mismatch.

using testing::BytePair;
using testing::FixedText;
using testing::FreshPostRecordBytes;
using testing::SignatureBytes;

// A set-up as the sysop might answer it, every int16 field holding a value
// of its own so that two swapped fields cannot go unnoticed.
std::string SetupFixtureBytes() {
  // The int16 fields are stored low byte first, so 0x3F8 becomes F8 03 and -2 becomes FE FF.
  return testing::SetupRecordBytes({.posting_off = 0,
                                    .comm_port = 0x3F8,
                                    .comm_irq = 4,
                                    .sysop_security = -2,
                                    .lines_per_post = 30,
                                    .default_message_on = 1,
                                    .door_minutes = 45,
                                    .secret_allowed = 1,
                                    .telegrams_allowed = 0,
                                    .local_sound_on = 1,
                                    .read_limit = 32767,
                                    .inactivity_minutes = 6,
                                    .local_display_on = 1,
                                    .reserved = 0,
                                    .sysop_name = "Ada Sysop",
                                    .bbs_name = "The Quiet Harbour BBS",
                                    .display_path = "C:\\SF\\DISPLAY\\",
                                    .root_path = "C:\\SF\\",
                                    .work_path = "C:\\SF\\WORK\\"});
}

ConfigRecord SetupFixtureRecord() {
  ConfigRecord record;
  record.Signature = SignatureBytes();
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
  // The texts are left at their natural length, so matching the fixture bytes also proves that
  // Encode pads them with blanks.
  record.SysopName = "Ada Sysop";
  record.BbsName = "The Quiet Harbour BBS";
  record.DisplayPath = "C:\\SF\\DISPLAY\\";
  record.RootPath = "C:\\SF\\";
  record.WorkPath = "C:\\SF\\WORK\\";
  return record;
}

PostRecord FreshPostRecord() {
  PostRecord record;
  record.Signature = SignatureBytes();
  record.AuthorShown = 0;
  record.TimesRead = -1;
  // The NULs have to be given in full. A shorter or empty name would be padded with blanks by
  // Encode and would not match a fresh record.
  record.AuthorName = std::string(30, '\0');
  return record;
}

TEST(ConfigRecordTest, EncodesFieldByFieldAtFixedOffsets) {
  const std::string expected = SetupFixtureBytes();
  // Checks the length of the hand-made bytes first, so that an error in the fixture is not taken
  // for one in Encode.
  ASSERT_EQ(expected.size(), ConfigRecord::kSize);
  EXPECT_EQ(SetupFixtureRecord().Encode(), expected);
}

TEST(ConfigRecordTest, DecodesEveryFieldAndKeepsTrailingBlanks) {
  const ConfigRecord decoded = ConfigRecord::Decode(SetupFixtureBytes());
  ConfigRecord expected = SetupFixtureRecord();
  // Readers take text fields unchanged, blanks included.
  expected.SysopName = FixedText("Ada Sysop", 30, ' ');
  expected.BbsName = FixedText("The Quiet Harbour BBS", 60, ' ');
  expected.DisplayPath = FixedText("C:\\SF\\DISPLAY\\", 60, ' ');
  expected.RootPath = FixedText("C:\\SF\\", 60, ' ');
  expected.WorkPath = FixedText("C:\\SF\\WORK\\", 60, ' ');
  EXPECT_EQ(decoded, expected);
  // Texts that already fill their fields are neither padded nor cut, so decoding and encoding
  // again gives back the same bytes.
  EXPECT_EQ(decoded.Encode(), SetupFixtureBytes());
}

TEST(ConfigRecordTest, DecodeOfShortInputZeroFillsTheRest) {
  // The signature and PostingOff 1, then the file ends inside CommPort.
  const std::string bytes = SignatureBytes() + BytePair(0x01, 0x00) + std::string(1, '\x02');
  const ConfigRecord decoded = ConfigRecord::Decode(bytes);
  EXPECT_EQ(decoded.Signature, SignatureBytes());
  EXPECT_EQ(decoded.PostingOff, 1);
  EXPECT_EQ(decoded.CommPort, 2);  // low byte read, high byte zero
  EXPECT_EQ(decoded.CommIrq, 0);
  // A text field past the end of the input becomes NULs at its full width, not blanks and not an
  // empty string.
  EXPECT_EQ(decoded.WorkPath, std::string(60, '\0'));
  EXPECT_EQ(ConfigRecord::Decode(""), ConfigRecord());
  // Encode writes blanks for an empty text, so all zeros here means that a default record holds
  // its texts as NULs at full width.
  EXPECT_EQ(ConfigRecord::Decode("").Encode(), std::string(ConfigRecord::kSize, '\0'));
}

TEST(ConfigRecordTest, DecodeIgnoresBytesPastTheRecord) {
  // Extra bytes are dropped without any sign of it: Decode uses the first kSize bytes, and
  // encoding gives only those back.
  const std::string bytes = SetupFixtureBytes() + "trailing junk";
  EXPECT_EQ(ConfigRecord::Decode(bytes).Encode(), SetupFixtureBytes());
}

TEST(PostRecordTest, FreshPostFromTheSetupHasNoPostAndNulName) {
  const std::string encoded = FreshPostRecord().Encode();
  ASSERT_EQ(encoded.size(), PostRecord::kSize);
  EXPECT_EQ(encoded, FreshPostRecordBytes());
  // Whole records can be compared here because the name already has 30 bytes and decoding does not
  // widen it.
  EXPECT_EQ(PostRecord::Decode(FreshPostRecordBytes()), FreshPostRecord());
}

TEST(PostRecordTest, LivePostEncodesAndDecodes) {
  // The layout is 6 signature bytes, two int16 fields of 2 bytes each and a 30-byte name, 40 bytes
  // in all.
  const std::string bytes = SignatureBytes() + BytePair(0x01, 0x00) + BytePair(0x03, 0x00) +
                            FixedText("John Smith", 30, ' ');
  PostRecord live;
  live.Signature = SignatureBytes();
  live.AuthorShown = 1;
  live.TimesRead = 3;
  live.AuthorName = "John Smith";
  EXPECT_EQ(live.Encode(), bytes);

  // Fields are compared one by one, since the decoded name carries its padding and the record as a
  // whole would differ from the one encoded.
  const PostRecord decoded = PostRecord::Decode(bytes);
  EXPECT_EQ(decoded.AuthorShown, 1);
  EXPECT_EQ(decoded.TimesRead, 3);
  EXPECT_EQ(decoded.AuthorName, FixedText("John Smith", 30, ' '));
}

TEST(PostRecordTest, DecodeOfShortInputZeroFillsTheRest) {
  // Signature, AuthorShown 1, and the low byte of TimesRead only.
  const std::string bytes = SignatureBytes() + BytePair(0x01, 0x00) + std::string(1, '\xFF');
  const PostRecord decoded = PostRecord::Decode(bytes);
  EXPECT_EQ(decoded.Signature, SignatureBytes());
  EXPECT_EQ(decoded.AuthorShown, 1);
  // The missing high byte is filled with zero and not with the sign of the low one, so a lone FF
  // reads as 255 and not as -1.
  EXPECT_EQ(decoded.TimesRead, 0x00FF);
  EXPECT_EQ(decoded.AuthorName, std::string(30, '\0'));
  EXPECT_EQ(PostRecord::Decode(""), PostRecord());
}

TEST(PostRecordTest, Int16FieldsKeepTheirSignAtTheLimits) {
  struct Case {
    std::int16_t value;
    std::string bytes;
  };
  // The values are chosen to expose swapped bytes and lost signs: 256 is 00 01 while 1 is 01 00,
  // and -32768 is 00 80 while 32767 is FF 7F.
  const Case cases[] = {
      {-1, BytePair(0xFF, 0xFF)},  {-32768, BytePair(0x00, 0x80)}, {32767, BytePair(0xFF, 0x7F)},
      {256, BytePair(0x00, 0x01)}, {1, BytePair(0x01, 0x00)},      {-256, BytePair(0x00, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    PostRecord record;
    record.TimesRead = c.value;
    const std::string encoded = record.Encode();
    // TimesRead lies at offset 8, behind the 6-byte signature and the 2 bytes of AuthorShown.
    EXPECT_EQ(encoded.substr(8, 2), c.bytes);
    EXPECT_EQ(PostRecord::Decode(encoded).TimesRead, c.value);
  }
}

TEST(RecordTextFieldTest, ShortValuesAreBlankPaddedAndLongOnesCut) {
  struct Case {
    std::string name;
    std::string stored;
  };
  // Longer than the 30-byte name fields but shorter than the 60-byte BbsName, so it is cut to
  // "Bartholomew Fitzgerald-Worthin" in the former and stored whole with 22 blanks in the latter.
  const std::string long_name = "Bartholomew Fitzgerald-Worthington III";  // 38 bytes
  const Case cases[] = {
      {"", std::string(30, ' ')},
      {"Al", FixedText("Al", 30, ' ')},
      {std::string(30, 'x'), std::string(30, 'x')},
      {long_name, long_name.substr(0, 30)},
      // Bytes are stored as typed: high bytes and colour macros unchanged.
      {"\x8E~4Zed", FixedText("\x8E~4Zed", 30, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostRecord post;
    post.AuthorName = c.name;
    const std::string encoded = post.Encode();
    // The size is asserted before slicing, because substr throws when its start lies past the end.
    ASSERT_EQ(encoded.size(), PostRecord::kSize);
    // AuthorName is the last field, so everything from offset 10 on must be exactly its 30 bytes.
    EXPECT_EQ(encoded.substr(10), c.stored);

    ConfigRecord config;
    config.SysopName = c.name;
    config.BbsName = c.name;
    const std::string config_bytes = config.Encode();
    ASSERT_EQ(config_bytes.size(), ConfigRecord::kSize);
    // SysopName starts at 34, after 6 signature bytes and fourteen int16 fields, and BbsName
    // follows at 34 + 30 = 64.
    EXPECT_EQ(config_bytes.substr(34, 30), c.stored);
    // The 60-byte field after SysopName starts where it should, untouched
    // by a long SysopName.
    EXPECT_EQ(config_bytes.substr(64, 60),
              FixedText(c.name.substr(0, std::min<std::size_t>(c.name.size(), 60)), 60, ' '));
  }
}

TEST(SignatureTest, MatchesOnlyTheExactSixBytes) {
  struct Case {
    std::string signature;
    bool matches;
  };
  // The near misses differ in the last byte, in letter case or in length. The one with a NUL added
  // would pass a comparison that stops at the first NUL, so the length has to count as well.
  const Case cases[] = {
      {SignatureBytes(), true},
      {std::string("SFQPW") + '\x01', false},
      {std::string("sfqpw") + '\x02', false},
      {"SFQPW", false},
      {SignatureBytes() + '\0', false},
      {std::string(6, '\0'), false},
      {"", false},
  };
  for (const Case& c : cases) {
    // The signatures hold unprintable bytes, which PrintToString shows as escapes.
    SCOPED_TRACE(::testing::PrintToString(c.signature));
    EXPECT_EQ(SignatureMatches(c.signature), c.matches);
  }
}

}  // namespace
}  // namespace quipwall
