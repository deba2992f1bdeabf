#ifndef QUIPWALL_DOORKIT_ANSI_CODES_H_
#define QUIPWALL_DOORKIT_ANSI_CODES_H_

#include <string>

#include "doorkit/door_kit.h"

// The screen codes the door sends: clear screen, ANSI colours, colour and
// cursor macros.
namespace quipwall {

/// Clears the local screen when LocalDisplay is on and returns the text
/// that clears the remote one: ESC "[2J" ESC "[H" for ANSI (today's
/// terminals keep the cursor where it was on ESC "[2J"), else three CR LF.
std::string ClearScreenCode(DoorKit& kit);

/// An ANSI SGR sequence that sets the whole colour state (fore clamped to
/// 0..31 by absolute value, back to 0..7), or empty text when the remote
/// side gets no colours (AnsiMode or ColorMode off).
std::string AnsiColorCode(DoorKit& kit, int fore, int back);

/// The sequence AnsiColorCode makes for a caller with ANSI and colour on,
/// whatever the line's own modes: for showing the door's colours on a
/// terminal that is not the caller's.
std::string AnsiColorSequence(int fore, int back);

/// A colour macro for DoorPrint that changes to `fore` on `back`, or empty
/// text when nothing changes or a value is out of range; updates ForeColor
/// and BackColor.
std::string ColorCode(DoorKit& kit, int fore, int back);

/// The cursor-position macro "~L" + row + column for DoorPrint; sets
/// CursorColumn and CursorRow.
std::string CursorCode(DoorKit& kit, int column, int row);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_ANSI_CODES_H_
