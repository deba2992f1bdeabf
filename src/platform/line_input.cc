/*
 * Keys become an edited, echoed line, and a parser turns that line into text or a 16-bit number.
 * The prompting loop joins the two: a refused line is asked for again, while the end of local
 * input ends the loop with no value. The parsers touch neither console nor keyboard, so they work
 * on any line given to them.
 */
#include "platform/line_input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/ascii.h"
#include "platform/rounding.h"

namespace quipwall {
namespace {

// As BASIC's INPUT buffer: a longer line takes no more characters.
constexpr std::size_t kMaxLineLength = 255;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The cast keeps characters from 128 up typeable: where char is signed they are negative and would
// fail the test against 32.
bool IsTypedCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 32 && byte != 127;
}

std::string_view SkipLeadingBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view DropTrailingBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool AllDigits(std::string_view text) { return std::ranges::all_of(text, IsAsciiDigit); }

// The digits after the point as a fraction that stands where they stand
// against one half: below it, on it or above it. That is all rounding asks
// of them, and deciding it on the digits keeps a long fraction such as
// .50000000000000000001 from meeting a binary fraction on the way.
double FractionStandIn(std::string_view fraction) {
  constexpr double kBelowHalf = 0.25;
  constexpr double kHalf = 0.5;
  constexpr double kAboveHalf = 0.75;
  if (fraction.empty() || fraction.front() < '5') return kBelowHalf;
  if (fraction.front() > '5') return kAboveHalf;
  // After a leading 5 one non-zero digit lifts the fraction above half: "50" stays on it, "501"
  // does not.
  for (char c : fraction.substr(1)) {
    if (c != '0') return kAboveHalf;
  }
  return kHalf;
}

// Takes back the last echoed character, also when the echo had wrapped
// onto the next row.
void EraseLastEcho(Console& console) {
  if (console.CursorColumn() > 1) {
    console.Print("\b \b");
    return;
  }
  // On the first row there is no row above to go back to, so the screen is left as it is.
  if (console.CursorRow() == 1) return;
  const int row = console.CursorRow() - 1;
  console.SetCursor(row, ScreenModel::kColumns);
  console.Print(" ");
  // Printing the blank moved the cursor on, so it is put back on the freed cell for the next echo.
  console.SetCursor(row, ScreenModel::kColumns);
}

template <typename Parse>
auto InputField(Console& console, KeyWait& key_wait, std::string_view prompt, Parse parse)
    -> decltype(parse(std::string_view{})) {
  for (;;) {
    console.Print(prompt);
    const std::optional<std::string> line = ReadTypedLine(console, key_wait);
    if (!line) return std::nullopt;
    if (auto value = parse(*line)) return value;
    console.PrintLine("Redo from start");
  }
}

}  // namespace

std::optional<std::string> ReadTypedLine(Console& console, KeyWait& key_wait) {
  std::string line;
  for (;;) {
    const std::string key = console.ReadKey();
    // The end of input is asked about only once no key is waiting, so keys typed before it are
    // still taken.
    if (key.empty()) {
      if (console.InputEnded()) return std::nullopt;
      key_wait.WaitForInput(KeyWait::kLongestWait);
      continue;
    }
    if (key.size() != 1) continue;  // extended keys mean nothing here
    const char c = key.front();
    if (c == '\r' || c == '\n') {
      console.Print("\r\n");
      return line;
    }
    if (c == 8 || c == 127) {
      if (!line.empty()) {
        line.pop_back();
        EraseLastEcho(console);
      }
      continue;
    }
    if (!IsTypedCharacter(c)) continue;
    // Enter and Backspace are handled above, so a full line can still be sent or shortened.
    if (line.size() >= kMaxLineLength) {
      console.Beep();
      continue;
    }
    line.push_back(c);
    console.Print(key);
  }
}

std::optional<std::string> ParseTextField(std::string_view line) {
  std::string_view rest = SkipLeadingBlanks(line);
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
    const std::size_t closing = rest.find('"');
    if (closing == std::string_view::npos) return std::string(rest);
    if (!SkipLeadingBlanks(rest.substr(closing + 1)).empty()) return std::nullopt;
    return std::string(rest.substr(0, closing));
  }
  if (rest.find(',') != std::string_view::npos) return std::nullopt;
  return std::string(DropTrailingBlanks(rest));
}

std::optional<std::int16_t> ParseNumberField(std::string_view line) {
  std::string_view text = DropTrailingBlanks(SkipLeadingBlanks(line));
  if (text.empty()) return 0;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  // One side of the point may be empty, so "5." and ".5" pass and a lone "." does not.
  if ((whole.empty() && fraction.empty()) || !AllDigits(whole) || !AllDigits(fraction)) {
    return std::nullopt;
  }
  std::int32_t magnitude = 0;
  for (char digit : whole) {
    magnitude = magnitude * 10 + (digit - '0');
    // Checking after each digit keeps the 32-bit sum from overflowing however long the text is.
    // 32768 is let through because a minus sign can still make it fit.
    if (magnitude > 32768) return std::nullopt;
  }
  // Rounding comes before the sign and the range check: "32767.5" becomes 32768 and is refused,
  // while "-32768.5" rounds to the even 32768 and fits as -32768.
  magnitude = static_cast<std::int32_t>(RoundHalfToEven(magnitude + FractionStandIn(fraction)));
  const std::int32_t value = negative ? -magnitude : magnitude;
  if (value < -32768 || value > 32767) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

std::optional<std::string> InputText(Console& console, KeyWait& key_wait, std::string_view prompt) {
  return InputField(console, key_wait, prompt, ParseTextField);
}

std::optional<std::int16_t> InputNumber(Console& console, KeyWait& key_wait,
                                        std::string_view prompt) {
  return InputField(console, key_wait, prompt, ParseNumberField);
}

}  // namespace quipwall
