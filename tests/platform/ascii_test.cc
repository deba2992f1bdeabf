/*
 * Checks the ASCII helpers mostly at the edges of their ranges: the first and last letter and
 * digit, the bytes just outside them, and bytes from 0x80 up, which must never count as letters.
 * The hex tests tie reading and writing together by sending each digit value through both.
 */
#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace quipwall {
namespace {

TEST(AsciiTest, CaseChangesTouchOnlyAsciiLetters) {
  EXPECT_EQ(AsciiUpper("local /send c:\\sf\\sfdoors.dat"), "LOCAL /SEND C:\\SF\\SFDOORS.DAT");
  EXPECT_EQ(AsciiUpper("\x84\x94\x81{}~`@[_"), "\x84\x94\x81{}~`@[_");
  // The bytes either side of each letter range stay as they are.
  for (const char c : std::string("@[`{\x80\xe0\xff")) {
    EXPECT_EQ(AsciiUpper(c), c) << static_cast<int>(c);
    EXPECT_EQ(AsciiLower(c), c) << static_cast<int>(c);
    EXPECT_FALSE(IsAsciiLetter(c)) << static_cast<int>(c);
  }
  EXPECT_EQ(AsciiUpper('a'), 'A');
  EXPECT_EQ(AsciiUpper('z'), 'Z');
  EXPECT_EQ(AsciiLower('A'), 'a');
  EXPECT_EQ(AsciiLower('Z'), 'z');
  EXPECT_TRUE(IsAsciiLetter('a') && IsAsciiLetter('Z'));
  EXPECT_TRUE(IsAsciiDigit('0') && IsAsciiDigit('9'));
  EXPECT_FALSE(IsAsciiDigit('/') || IsAsciiDigit(':'));
}

TEST(AsciiTest, EqualIgnoringCaseComparesLettersOnlyWithoutCase) {
  EXPECT_TRUE(EqualIgnoringAsciiCase("SFQUIPWL.DAT", "sfQuipwl.dat"));
  EXPECT_TRUE(EqualIgnoringAsciiCase("", ""));
  EXPECT_FALSE(EqualIgnoringAsciiCase("SFQUIPWL.DAT", "SFQUIPWL.DA"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("[", "{"));  // 0x5B and 0x7B differ by the case bit
  // These bytes also differ only by 0x20, yet neither is an ASCII letter, so folding by that bit
  // alone would wrongly match them.
  EXPECT_FALSE(EqualIgnoringAsciiCase("\x84", "\xa4"));
}

TEST(AsciiTest, HexDigitValueReadsBothCasesAndRefusesEverythingElse) {
  struct Case {
    char c;
    int value;
  };
  const Case cases[] = {
      {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},  {'/', -1},    {':', -1},
      {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1}, {' ', -1}, {'\0', -1}, {'\x80', -1}, {'\xff', -1},
  };
  for (const Case& c : cases) EXPECT_EQ(HexDigitValue(c.c), c.value) << c.c;
}

TEST(AsciiTest, UpperHexDigitWritesTheLowFourBits) {
  const std::string digits = "0123456789ABCDEF";
  for (int value = 0; value < 16; ++value) {
    EXPECT_EQ(UpperHexDigit(value), digits[static_cast<std::size_t>(value)]);
    // Reading back what was written keeps the two helpers in step for all sixteen values.
    EXPECT_EQ(HexDigitValue(UpperHexDigit(value)), value);
  }
  EXPECT_EQ(UpperHexDigit(0x3A), 'A');
  // Only the low four bits count, so no argument is out of range: 0x3A leaves 0xA, and -1 has
  // every bit set, which leaves 15.
  EXPECT_EQ(UpperHexDigit(-1), 'F');
}

TEST(AsciiTest, UpperHexHasNoLeadingZerosAndZeroIsOneDigit) {
  EXPECT_EQ(UpperHex(0), "0");
  EXPECT_EQ(UpperHex(0x3F8), "3F8");
  EXPECT_EQ(UpperHex(0x0100), "100");
  EXPECT_EQ(UpperHex(0xFFFF), "FFFF");
}

}  // namespace
}  // namespace quipwall
