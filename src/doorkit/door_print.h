#ifndef QUIPWALL_DOORKIT_DOOR_PRINT_H_
#define QUIPWALL_DOORKIT_DOOR_PRINT_H_

#include <cstdint>
#include <string_view>

#include "doorkit/door_kit.h"

// Colour-macro output: every screen of the door goes through DoorPrint.
namespace quipwall {

/// Shows `text` with its colour macros on the local screen and sends it to
/// the caller, then `count` line ends. Checks the carrier before every
/// step and stops, setting bit 1 of ExitFlags, when it is lost. When a
/// "~G" macro read a key with a nonzero code, `count` holds that code on
/// return.
void DoorPrint(DoorKit& kit, std::string_view text, std::int16_t& count);

/// DoorPrint for callers that pass a line-end count and want no selection.
inline void DoorPrint(DoorKit& kit, std::string_view text, int line_ends) {
  std::int16_t count = static_cast<std::int16_t>(line_ends);
  DoorPrint(kit, text, count);
}

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_DOOR_PRINT_H_
