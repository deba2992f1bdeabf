#include "doorkit/text.h"

#include <charconv>
#include <cmath>
#include <cstddef>

#include "platform/ascii.h"

namespace quipwall {

namespace {

/// The number as BASIC's STR$ writes it: a blank or "-", then the digits.
std::string SignedForm(std::int32_t n) {
  // Through 64 bits so that the most negative value has a magnitude too.
  const std::int64_t value = n;
  const std::uint64_t magnitude =
      value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
  return (value < 0 ? "-" : " ") + std::to_string(magnitude);
}

std::string WithoutLeadingBlank(std::string signed_form) {
  if (!signed_form.empty() && signed_form.front() == ' ') signed_form.erase(0, 1);
  return signed_form;
}

/// Where the run of decimal digits starting at `from` ends.
std::size_t EndOfDigits(std::string_view text, std::size_t from) {
  while (from < text.size() && IsAsciiDigit(text[from])) ++from;
  return from;
}

}  // namespace

std::string NumText(std::int16_t n) { return WithoutLeadingBlank(SignedForm(n)); }

std::string LongText(std::int32_t n) { return WithoutLeadingBlank(SignedForm(n)); }

std::string PadNum(std::int16_t n, int width, int justify) {
  if (width <= 0) return {};
  const std::size_t field = static_cast<std::size_t>(width);
  const std::string blanks(field, ' ');
  switch (justify) {
    case 0:
      return (SignedForm(n) + blanks).substr(0, field);
    case 1: {
      const std::string padded = blanks + SignedForm(n);
      return padded.substr(padded.size() - field);
    }
    default:
      return {};
  }
}

std::string ProperName(std::string_view name) {
  std::size_t kept = name.size();
  while (kept > 0 && (name[kept - 1] == ' ' || name[kept - 1] == '\0')) --kept;
  std::string result(name.substr(0, kept));
  if (result.empty()) return result;

  for (char& c : result) c = AsciiLower(c);
  result[0] = AsciiUpper(result[0]);
  for (std::size_t i = 1; i < result.size(); ++i) {
    if (result[i - 1] == ' ') result[i] = AsciiUpper(result[i]);
  }
  return result;
}

std::string FitField(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

std::string TrimTrailingBlanks(std::string_view text) {
  std::size_t kept = text.size();
  while (kept > 0 && text[kept - 1] == ' ') --kept;
  return std::string(text.substr(0, kept));
}

bool IsControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

std::string WithoutControlBytes(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (!IsControlByte(c)) kept.push_back(c);
  }
  return kept;
}

double LeadingValue(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size() && text[p] == ' ') ++p;

  bool negative = false;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) {
    negative = text[p] == '-';
    ++p;
  }
  const std::size_t whole_end = EndOfDigits(text, p);
  const std::string_view whole = text.substr(p, whole_end - p);
  std::string_view fraction;
  if (whole_end < text.size() && text[whole_end] == '.') {
    const std::size_t fraction_end = EndOfDigits(text, whole_end + 1);
    fraction = text.substr(whole_end + 1, fraction_end - whole_end - 1);
  }
  if (whole.empty() && fraction.empty()) return 0.0;

  std::string number(negative ? "-" : "");
  number.append(whole.empty() ? "0" : whole);
  if (!fraction.empty()) number.append(".").append(fraction);

  // from_chars, unlike strtod, never depends on the locale's decimal point.
  double value = 0.0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Hundreds of digits: an overflow when a whole part carries them,
    // otherwise a fraction too small to tell from zero.
    if (whole.find_first_not_of('0') == std::string_view::npos) return 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  return value + 0.0;  // never a negative zero
}

}  // namespace quipwall
