#ifndef QUIPWALL_DOORKIT_TEXT_H_
#define QUIPWALL_DOORKIT_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

// Text helpers shared by the kit and the visit. Case changes
// touch only the ASCII letters (platform/ascii.h).
namespace quipwall {

/// Decimal digits of `n`, "-" in front when negative; no padding.
std::string NumText(std::int16_t n);
/// As NumText over the 32-bit range.
std::string LongText(std::int32_t n);
/// `n` in a field of exactly `width` characters: the signed form (a blank
/// or "-" then the digits) left-justified (`justify` 0) or right-justified
/// (1), cut to the width; any other justify gives empty text.
std::string PadNum(std::int16_t n, int width, int justify);
/// A name tidied: trailing blanks and NULs dropped, letters lower case, the
/// first character and each one after a blank upper case.
std::string ProperName(std::string_view name);
/// `text` cut to `width` or filled up with blanks on the right.
std::string FitField(std::string_view text, std::size_t width);
/// `text` without its trailing blanks (0x20).
std::string TrimTrailingBlanks(std::string_view text);
/// True for the bytes a terminal acts on rather than shows: 0..31 and 127.
bool IsControlByte(char c);
/// `text` without its control bytes (IsControlByte), every other byte as it
/// is, so that nothing stored in it reaches a terminal as a control
/// sequence. For text with colour macros, whose operands may be any byte,
/// print it with DoorPrintCallersText instead.
std::string WithoutControlBytes(std::string_view text);
/// The decimal number at the start of `text` as BASIC's VAL reads it:
/// leading blanks ignored, an optional sign, digits with an optional
/// fraction; text that does not start with a number gives 0.
double LeadingValue(std::string_view text);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_TEXT_H_
