#ifndef QUIPWALL_DOORKIT_DOOR_PRINT_H_
#define QUIPWALL_DOORKIT_DOOR_PRINT_H_

#include <string_view>

#include "doorkit/door_kit.h"

// Colour-macro output: every screen of the door goes through DoorPrint.
namespace quipwall {

/// Shows `text` with its colour macros on the local screen and sends it to
/// the caller, then `line_ends` line ends. Checks the carrier before every
/// step and stops, setting bit 1 of ExitFlags, when it is lost.
void DoorPrint(DoorKit& kit, std::string_view text, int line_ends);
/// DoorPrint for what a caller wrote (a post): its colour macros work with
/// whatever operand bytes they have, and a control byte that would reach
/// the screen as it is is left out, so nothing stored in it reaches a
/// terminal as a control sequence.
void DoorPrintCallersText(DoorKit& kit, std::string_view text, int line_ends);
/// As DoorPrint for text a caller gave (a name): each of its characters is
/// shown as itself, never read as a colour macro, in the colours and the
/// writing direction that hold.
void DoorPrintText(DoorKit& kit, std::string_view text, int line_ends);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_DOOR_PRINT_H_
