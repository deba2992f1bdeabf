#ifndef QUIPWALL_DOORKIT_FORMAT1_H_
#define QUIPWALL_DOORKIT_FORMAT1_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/door_state.h"

// FORMAT1: colour-macro output, ANSI and colour codes, key input and the
// line editor. Every screen of the door goes through these.
namespace quipwall {

/// Clears the local screen when LocalDisplay is 1 and returns the text
/// that clears the remote one: ESC "[2J" ESC "[H" for ANSI (today's
/// terminals keep the cursor where it was on ESC "[2J"), else three CR LF.
std::string ClearScreenCode(Kit& kit);

/// An ANSI SGR sequence that sets the whole colour state (fore clamped to
/// 0..31 by absolute value, back to 0..7), or empty text when the remote
/// side gets no colours (AnsiMode or ColorMode 0).
std::string AnsiColorCode(Kit& kit, int fore, int back);

/// A colour macro for DoorPrint that changes to `fore` on `back`, or empty
/// text when nothing changes or a value is out of range; updates ForeColor
/// and BackColor.
std::string ColorCode(Kit& kit, int fore, int back);

/// The cursor-position macro "~L" + row + column for DoorPrint; sets
/// CursorColumn and CursorRow.
std::string CursorCode(Kit& kit, int column, int row);

/// Shows `text` with its colour macros on the local screen and sends it to
/// the caller, then `count` line ends. Checks the carrier before every
/// step and stops, setting bit 1 of ExitFlags, when it is lost. When a
/// "~G" macro read a key with a nonzero code, `count` holds that code on
/// return.
void DoorPrint(Kit& kit, std::string_view text, std::int16_t& count);

/// DoorPrint for callers that pass a line-end count and want no selection.
inline void DoorPrint(Kit& kit, std::string_view text, int line_ends) {
  std::int16_t count = static_cast<std::int16_t>(line_ends);
  DoorPrint(kit, text, count);
}

/// One key from either side, waiting as long as it takes: the remote byte
/// when both came in one pass, or NUL + scan code for a local extended
/// key. Runs the watchdog, counts idle minutes (one bell, then the
/// time-out) and notices the hot key. Returns empty text once any bit of
/// ExitFlags is set. With `echo` nonzero the key is shown by DoorPrint.
std::string GetKey(Kit& kit, int echo);

/// Reads one line from the caller into `line`, echoing it, until `end_key`
/// with at least `min_len` characters. With the macro-key bit of ModeFlags
/// colour macros take no room; with the word-wrap bit the line starts from
/// `carry` and a full line moves its last word into `carry`. Keeps the
/// same watch as GetKey and returns at once when ExitFlags is set.
void LineEdit(Kit& kit, std::string& line, int end_key, int max_len, int min_len,
              std::string& carry);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_FORMAT1_H_
