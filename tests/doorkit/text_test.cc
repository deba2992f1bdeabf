/*
 * Pins the exact results of the text helpers: numbers to text, padding to a width, capitalising
 * names, stripping bytes and reading a leading number. The table-driven tests use EXPECT and print
 * the input, so one failing row neither hides the later ones nor goes unnamed. The tests share no
 * state and can run in any order.
 */
#include "doorkit/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace quipwall {
namespace {

using namespace std::string_literals;

TEST(NumTextTest, WritesBareDigitsWithMinusOnlyForNegatives) {
  struct Case {
    std::int16_t n;
    const char* expected;
  };
  // -32768 has no positive counterpart in 16 bits, so a conversion that negates in that width
  // fails on this row.
  const Case cases[] = {
      {0, "0"}, {42, "42"}, {-7, "-7"}, {-1, "-1"}, {32767, "32767"}, {-32768, "-32768"},
  };
  for (const Case& c : cases) EXPECT_EQ(NumText(c.n), c.expected) << c.n;
}

TEST(LongTextTest, CoversTheWhole32BitRange) {
  struct Case {
    std::int32_t n;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0"},
      {70000, "70000"},
      {-70000, "-70000"},
      {std::numeric_limits<std::int32_t>::max(), "2147483647"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
  };
  for (const Case& c : cases) EXPECT_EQ(LongText(c.n), c.expected) << c.n;
}

TEST(PadNumTest, KeepsTheSignBlankAndCutsToTheWidth) {
  struct Case {
    std::int16_t n;
    int width;
    int justify;
    const char* expected;
  };
  // Justify 0 keeps the left end and justify 1 the right end of the sign column plus digits. At
  // width 3, " 1234" gives " 12" or "234", and "-1234" gives "-12" or "234", the sign lost.
  // Another justify value, or a width of zero or less, gives an empty string.
  const Case cases[] = {
      {5, 3, 0, " 5 "},    {5, 3, 1, "  5"},    {12, 4, 0, " 12 "},   {-5, 3, 1, " -5"},
      {-5, 3, 0, "-5 "},   {0, 2, 0, " 0"},     {7, 2, 0, " 7"},      {7, 2, 1, " 7"},
      {1234, 3, 0, " 12"}, {1234, 3, 1, "234"}, {-1234, 3, 1, "234"}, {-1234, 3, 0, "-12"},
      {99, 4, 1, "  99"},  {5, 0, 0, ""},       {5, 0, 1, ""},        {5, 3, 2, ""},
      {5, 3, -1, ""},      {5, -2, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PadNum(c.n, c.width, c.justify), c.expected)
        << c.n << " width " << c.width << " justify " << c.justify;
  }
}

TEST(ProperNameTest, CapitalisesEachWordAfterABlankOnly) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // NULs and blanks mixed at the end are dropped together, but a NUL inside the name stays and
  // starts no new word. The s suffix carries those NULs, since a plain literal would end at the
  // first.
  const Case cases[] = {
      {"JOHN SMITH", "John Smith"},
      {"mary-jane smith  ", "Mary-jane Smith"},
      {"o'neil", "O'neil"},
      {"j.r. ewing", "J.r. Ewing"},
      {" bob", " Bob"},
      {" ann lee", " Ann Lee"},
      {"a  b", "A  B"},
      {"   ", ""},
      {"", ""},
      {"ann lee\0\0\0"s, "Ann Lee"},
      {"ann lee \0 \0"s, "Ann Lee"},
      {"ann\0lee"s, "Ann\0lee"s},
      {"1st MATE", "1st Mate"},
      // Code-page letters are not ASCII letters and keep their case.
      {"\x8E"s + "LLA \x99ZIL", "\x8E"s + "lla \x99zil"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProperName(c.name), c.expected) << c.name;
}

TEST(FitFieldTest, PadsWithBlanksOrCutsAtTheWidth) {
  EXPECT_EQ(FitField("Ann", 6), "Ann   ");
  EXPECT_EQ(FitField("Annabelle", 4), "Anna");
  EXPECT_EQ(FitField("", 3), "   ");
  EXPECT_EQ(FitField("abc", 0), "");
}

TEST(WithoutControlBytesTest, KeepsEveryPrintableByteAndTheColourMacros) {
  std::string every_byte;
  std::string printable;
  // The counter is an int because a byte-wide one could never reach 256 and end the loop.
  for (int value = 0; value < 256; ++value) {
    every_byte.push_back(static_cast<char>(value));
    if (value >= 32 && value != 127) printable.push_back(static_cast<char>(value));
  }
  EXPECT_EQ(WithoutControlBytes(every_byte), printable);
  // Only the ESC and BEL bytes go; the rest of each sequence stays as plain text.
  EXPECT_EQ(WithoutControlBytes("~c\x1b]0;x\x07Hi `1F~~9\x1b[2J"), "~c]0;xHi `1F~~9[2J");
  EXPECT_EQ(WithoutControlBytes("\0\r\n\t\x7f"s), "");
  EXPECT_EQ(WithoutControlBytes(""), "");
}

TEST(TrimTrailingBlanksTest, DropsOnlyTrailingBlanks) {
  EXPECT_EQ(TrimTrailingBlanks("C:\\SF\\   "), "C:\\SF\\");
  EXPECT_EQ(TrimTrailingBlanks("  a b  "), "  a b");
  EXPECT_EQ(TrimTrailingBlanks("    "), "");
  EXPECT_EQ(TrimTrailingBlanks("tab\t"), "tab\t");
  // Unlike ProperName, a trailing NUL is kept here.
  EXPECT_EQ(TrimTrailingBlanks("nul\0"s), "nul\0"s);
}

TEST(LeadingValueTest, ReadsTheNumberAtTheStartAsBasicDoes) {
  struct Case {
    const char* text;
    double expected;
  };
  // Reading skips leading blanks but not a tab, and stops at the first character that cannot
  // continue the number, so "1.2.3" gives 1.2 and "- 5" gives 0.
  const Case cases[] = {
      {"30", 30.0},     {"   45 minutes", 45.0},
      {"-12", -12.0},   {"+7", 7.0},
      {"3.75", 3.75},   {".5", 0.5},
      {"-.25x", -0.25}, {"12.", 12.0},
      {"12abc", 12.0},  {"1,5", 1.0},
      {"007", 7.0},     {"", 0.0},
      {"   ", 0.0},     {"abc", 0.0},
      {"-", 0.0},       {".", 0.0},
      {"- 5", 0.0},     {"\t5", 0.0},
      {"1.2.3", 1.2},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(LeadingValue(c.text), c.expected) << c.text;
}

TEST(LeadingValueTest, GivesNoNegativeZero) {
  // Negative zero compares equal to 0.0, so the table above cannot catch it; signbit can.
  EXPECT_FALSE(std::signbit(LeadingValue("-0")));
  EXPECT_FALSE(std::signbit(LeadingValue("-")));
}

TEST(LeadingValueTest, HugeDigitRunsOverflowAndTinyFractionsGoToZero) {
  const std::string huge(400, '9');
  EXPECT_TRUE(std::isinf(LeadingValue(huge)));
  EXPECT_LT(LeadingValue("-" + huge), 0.0);
  // The value is 1e-401, below the smallest double, so it must come out as exactly zero.
  EXPECT_EQ(LeadingValue("0." + std::string(400, '0') + "1"), 0.0);
}

}  // namespace
}  // namespace quipwall
