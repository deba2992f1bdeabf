#ifndef QUIPWALL_PLATFORM_ASCII_H_
#define QUIPWALL_PLATFORM_ASCII_H_

#include <cstdint>
#include <string>
#include <string_view>

// The door's text is bytes of the PC character set: case and digits are
// those of ASCII only, whatever the locale says, and a byte above 127 is
// never a letter or a digit.
namespace quipwall {

/// True for A..Z and a..z.
bool IsAsciiLetter(char c);
/// True for 0..9.
bool IsAsciiDigit(char c);
/// a..z made A..Z; every other byte as it is.
char AsciiUpper(char c);
/// A..Z made a..z; every other byte as it is.
char AsciiLower(char c);
/// `text` with a..z made A..Z.
std::string AsciiUpper(std::string_view text);
/// True when `a` and `b` differ at most in the case of their ASCII letters.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

/// The value 0..15 of a hexadecimal digit in either case (0..9, A..F,
/// a..f); -1 for every other character, so a caller says itself what a
/// non-hex character stands for.
int HexDigitValue(char c);
/// The upper-case hexadecimal digit of the low four bits of `value`.
char UpperHexDigit(int value);

/// `value` in upper-case hexadecimal without leading zeros ("3F8"; 0 is "0").
std::string UpperHex(std::uint16_t value);

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_ASCII_H_
