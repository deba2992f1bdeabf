#ifndef QUIPWALL_PLATFORM_LINE_INPUT_H_
#define QUIPWALL_PLATFORM_LINE_INPUT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/key_wait.h"

namespace quipwall {

/// Reads one line typed at the local keyboard, echoing it on the console,
/// until Enter (13, or a line feed from a stream). Backspace (8) and DEL
/// (127) take back the last character. The line end moves the console to
/// a new line. Other control keys and extended keys are ignored; a line
/// holds at most 255 characters (a further key beeps). Returns nullopt when
/// local input ends before Enter.
std::optional<std::string> ReadTypedLine(Console& console, KeyWait& key_wait);

/// BASIC INPUT of one text field from a typed line: leading blanks are
/// skipped; a field that begins with a double quote runs to the next double
/// quote; any other field runs to the first comma or the end of the line
/// and loses its trailing blanks. Returns nullopt ("Redo from start") when
/// anything but blanks follows the field. Blanks are spaces and tabs. A
/// quoted field may hold commas; a quote left open runs to the end of the
/// line; a comma anywhere in an unquoted field refuses the line (it would
/// start a second value). An empty line gives empty text.
std::optional<std::string> ParseTextField(std::string_view line);

/// BASIC INPUT of one whole number for a 16-bit variable. Returns nullopt
/// ("Redo from start") for text that is not one number or does not fit.
/// Blanks around the number are fine; a sign ("+5", "-3") is fine; a
/// fraction rounds to the nearest whole number, an exact half to the even
/// one ("2.5" is 2, "3.5" is 4); an empty line is 0. Refused: a value
/// outside -32768..32767 after rounding, blanks inside ("1 2", "- 3"),
/// anything after the digits ("12abc", "1,2"), exponents and hexadecimal.
std::optional<std::int16_t> ParseNumberField(std::string_view line);

/// Prints `prompt` (exactly as given: the caller adds any "? "), reads a
/// line and parses it as a text field; an unusable answer prints
/// "Redo from start" on a line of its own and asks again. nullopt when
/// local input ends.
std::optional<std::string> InputText(Console& console, KeyWait& key_wait, std::string_view prompt);

/// As InputText, for a whole number.
std::optional<std::int16_t> InputNumber(Console& console, KeyWait& key_wait,
                                        std::string_view prompt);

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_LINE_INPUT_H_
