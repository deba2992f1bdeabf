/*
 * Builds the text that clears the screen, sets colours or moves the cursor, in two forms: raw
 * escape sequences and macros for the door's printer. ColorCode and CursorCode record the new
 * state while building their macro, so a result that is never printed leaves the state ahead of
 * the screen. AnsiColorCode and AnsiColorSequence record nothing.
 */
#include "doorkit/ansi_codes.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "doorkit/door_kit.h"
#include "doorkit/text.h"
#include "platform/ascii.h"
#include "platform/console.h"

namespace quipwall {

namespace {

constexpr char kGraveAccent = '`';

/// The grave-accent macro: background digit first, then foreground.
std::string TwoDigitColorMacro(int back_digit, int fore_digit) {
  return std::string{kGraveAccent, UpperHexDigit(back_digit), UpperHexDigit(fore_digit)};
}

/// The SGR attribute prefix that gives a PC foreground its brightness and
/// blink; 0 first, so every sequence sets the whole state.
std::string_view AttributePrefix(long long fore) {
  if (fore < 8) return "0;";
  if (fore < 16) return "0;1;";
  if (fore < 24) return "0;5;";
  return "0;1;5;";
}

}  // namespace

std::string ClearScreenCode(DoorKit& kit) {
  const DoorState& s = kit.state;
  if (s.LocalDisplay) kit.platform.console.Clear();
  if (s.AnsiMode) return std::string(kCsiCode) + "2J" + std::string(kCsiCode) + "H";
  return std::string(kCrLf) + std::string(kCrLf) + std::string(kCrLf);
}

std::string AnsiColorCode(DoorKit& kit, int fore, int back) {
  const DoorState& s = kit.state;
  if (!s.AnsiMode || !s.ColorMode) return {};
  return AnsiColorSequence(fore, back);
}

std::string AnsiColorSequence(int fore, int back) {
  // Widening to long long first keeps the absolute value of the smallest int from overflowing.
  // Colour 12 on 1 becomes prefix "0;1;", foreground 31 and background 34 + 10, so the sequence
  // ends in "0;1;31;44m".
  const long long f = std::min(std::llabs(fore), 31LL);
  const long long b = std::min(std::llabs(back), 7LL);
  const std::int16_t ansi_fore = kAnsiForeCodes[static_cast<std::size_t>(f % 8)];
  const std::int16_t ansi_back = kAnsiForeCodes[static_cast<std::size_t>(b)];
  std::string code(kCsiCode);
  code.append(AttributePrefix(f));
  code.append(NumText(ansi_fore)).append(";");
  code.append(NumText(static_cast<std::int16_t>(ansi_back + 10))).append("m");
  return code;
}

std::string ColorCode(DoorKit& kit, int fore, int back) {
  DoorState& s = kit.state;
  if (fore < 0 || fore > 31 || back < 0 || back > 7) return {};

  if (fore != s.ForeColor) {
    s.ForeColor = static_cast<std::int16_t>(fore);
    // One hex digit cannot hold 16 to 31, so 16 moves out of the foreground and 8 into the
    // background: 20 on 1 gives digits 9 and 4. BackColor keeps the raised value.
    if (fore > 15) {
      s.BackColor = static_cast<std::int16_t>(back + 8);
      return TwoDigitColorMacro(back + 8, fore - 16);
    }
    if (back != s.BackColor) {
      s.BackColor = static_cast<std::int16_t>(back);
      return TwoDigitColorMacro(back, fore);
    }
    // With the background unchanged the short form is enough: 10 gives "~A".
    return std::string{'~', UpperHexDigit(fore)};
  }

  if (back == s.BackColor) return {};
  if (fore <= 15) {
    s.BackColor = static_cast<std::int16_t>(back);
    return TwoDigitColorMacro(back, fore);
  }
  s.BackColor = static_cast<std::int16_t>(back + 8);
  return TwoDigitColorMacro(back + 8, fore - 16);
}

std::string CursorCode(DoorKit& kit, int column, int row) {
  kit.state.CursorColumn = static_cast<std::int16_t>(column);
  kit.state.CursorRow = static_cast<std::int16_t>(row);
  // Row and column travel as single raw bytes, not as digits.
  return std::string{'~', 'L', static_cast<char>(row), static_cast<char>(column)};
}

}  // namespace quipwall
