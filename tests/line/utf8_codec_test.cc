#include "line/utf8_codec.h"

#include <iconv.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cp437.h"

namespace quipwall {
namespace {

std::string AsUtf8(std::string_view cp437) {
  std::string bytes;
  AppendCp437AsUtf8(cp437, bytes);
  return bytes;
}

std::string AsCp437(std::string_view utf8) {
  Utf8ToCp437 decoder;
  std::string bytes;
  decoder.Decode(utf8, bytes);
  return bytes;
}

std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }

/// The C library's own conversion of one code page 437 byte, as a
/// reference made apart from ours; nullopt when it has none installed.
std::optional<std::string> LibraryUtf8For(std::uint8_t byte) {
  const iconv_t converter = iconv_open("UTF-8", "IBM437");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* in_at = in;
  char* out_at = out;
  std::size_t in_left = 1;
  std::size_t out_left = sizeof out;
  const std::size_t done = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1)) return std::nullopt;
  return std::string(out, sizeof out - out_left);
}

TEST(Cp437Test, EveryByteRoundTripsThroughItsGlyph) {
  for (int value = 0; value < 256; ++value) {
    const std::string byte = Byte(value);
    const std::string encoded = AsUtf8(byte);
    EXPECT_EQ(AsCp437(encoded), byte) << "byte " << value;
    if (value < 0x80) {
      EXPECT_EQ(encoded, byte) << "byte " << value << " goes out as it is";
    } else if (const std::optional<std::string> reference =
                   LibraryUtf8For(static_cast<std::uint8_t>(value))) {
      EXPECT_EQ(encoded, *reference) << "byte " << value;
    }
    // The local screen's way back from a typed glyph, the control bytes'
    // symbols included; a blank is always byte 32.
    const auto expected_byte = static_cast<std::uint8_t>(value == 0 ? 32 : value);
    EXPECT_EQ(Cp437ByteFor(Cp437Glyph(static_cast<std::uint8_t>(value))), expected_byte)
        << "byte " << value;
  }
}

TEST(Cp437Test, LettersAndLinesGoBothWays) {
  struct Case {
    const char* what;
    std::string cp437;
    std::string utf8;
  };
  const Case cases[] = {
      {"e acute", "\x82", "\xC3\xA9"},
      {"u diaeresis", "\x81", "\xC3\xBC"},
      {"pound sign", "\x9C", "\xC2\xA3"},
      {"sharp s", "\xE1", "\xC3\x9F"},
      {"double box corner and line", "\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
      {"shade", "\xB1", "\xE2\x96\x92"},
      {"byte 255, a no-break space", "\xFF", "\xC2\xA0"},
      {"a sentence", "Zo\x89 says caf\x82", "Zo\xC3\xAB says caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsUtf8(c.cp437), c.utf8) << c.what;
    EXPECT_EQ(AsCp437(c.utf8), c.cp437) << c.what;
  }
}

TEST(Cp437Test, ControlBytesAndAnsiCodesPassUnchangedBothWays) {
  const std::string controls =
      std::string("\0\r\n\b\a\t\x0C\x1A", 8) + "\x1b[0;1;33;40mHi\x1b[K\x7f";
  EXPECT_EQ(AsUtf8(controls), controls);
  EXPECT_EQ(AsCp437(controls), controls);
}

TEST(Cp437Test, ACharacterSplitAcrossReadsIsPutTogether) {
  const std::string typed = "a\xC3\xA9\xE2\x95\x94\xC2\xA3z";
  const std::string expected = "a\x82\xC9\x9Cz";
  for (std::size_t cut = 0; cut <= typed.size(); ++cut) {
    Utf8ToCp437 decoder;
    std::string out;
    decoder.Decode(typed.substr(0, cut), out);
    decoder.Decode(typed.substr(cut), out);
    EXPECT_EQ(out, expected) << "cut after " << cut;
  }
  Utf8ToCp437 decoder;
  std::string out;
  for (const char byte : typed) decoder.Decode(std::string_view(&byte, 1), out);
  EXPECT_EQ(out, expected) << "one byte at a time";
}

// A caller whose terminal sends code page 437 (a board that passes keys
// through as they came) types bytes that are no UTF-8: they are the code
// page's own, and nothing breaks the byte after them.
TEST(Cp437Test, BytesThatAreNoUtf8AreTheCodePagesOwn) {
  struct Case {
    const char* what;
    std::string typed;
    std::string cp437;
  };
  const Case cases[] = {
      {"continuations without a lead (e acute, u umlaut)", "\x82\x81z", "\x82\x81z"},
      {"a lead cut short by ASCII", "\xC3z", "\xC3z"},
      {"a three-byte character cut short by Enter", "\xE2\x95\r", "\xE2\x95\r"},
      {"a lead cut short by an escape", "\xC3\x1b[A", "\xC3\x1b[A"},
      {"a lead cut short by another character", "\xC3\xC3\xA9", "\xC3\x82"},
      {"overlong slash in two bytes", "\xC0\xAF", "\xC0\xAF"},
      {"overlong in two bytes", "\xC1\xBF", "\xC1\xBF"},
      {"overlong slash in three bytes", "\xE0\x80\xAF", "\xE0\x80\xAF"},
      {"overlong e acute in three bytes", "\xE0\x83\xA9", "\xE0\x83\xA9"},
      {"overlong in four bytes", "\xF0\x80\x80\x80", "\xF0\x80\x80\x80"},
      {"a surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"past the last character", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"a lead no character has", "\xF5\x80q", "\xF5\x80q"},
      {"bytes never in UTF-8", "\xFE\xFFr", "\xFE\xFFr"},
      // "Noel" with its diaeresis as a code page 437 terminal sends it.
      {"a code page 437 word", "No\x89l", "No\x89l"},
  };
  for (const Case& c : cases) EXPECT_EQ(AsCp437(c.typed), c.cp437) << c.what;
}

TEST(Cp437Test, ACharacterWithoutAByteIsDropped) {
  struct Case {
    const char* what;
    std::string utf8;
  };
  const Case cases[] = {
      {"euro sign", "\xE2\x82\xAC"},
      {"o double acute", "\xC5\x91"},
      {"an emoji", "\xF0\x9F\x98\x80"},
      // The symbols the PC shows for control bytes are characters when
      // typed; as bytes they would be controls (a note would be Enter).
      {"smiling face, the symbol of byte 1", "\xE2\x98\xBA"},
      {"eighth note, the symbol of byte 13", "\xE2\x99\xAA"},
      {"house, the symbol of byte 127", "\xE2\x8C\x82"},
  };
  for (const Case& c : cases) EXPECT_EQ(AsCp437("<" + c.utf8 + ">"), "<>") << c.what;
}

}  // namespace
}  // namespace quipwall
