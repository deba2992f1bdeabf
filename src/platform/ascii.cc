/*
 * Classifies and converts single bytes by plain range comparisons, so neither the locale nor the
 * signedness of char changes a result; the string functions apply the same rules byte by byte.
 */
#include "platform/ascii.h"

#include <cstddef>

namespace quipwall {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiUpper(c);
  return result;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

int HexDigitValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char UpperHexDigit(int value) { return "0123456789ABCDEF"[value & 15]; }

std::string UpperHex(std::uint16_t value) {
  std::string hex;
  // The body runs before the test so that 0 still yields one digit. Digits come out lowest first,
  // hence the insert at the front: 0x3F8 grows as "8", "F8", "3F8".
  do {
    hex.insert(hex.begin(), UpperHexDigit(value));
    value = static_cast<std::uint16_t>(value / 16);
  } while (value != 0);
  return hex;
}

}  // namespace quipwall
