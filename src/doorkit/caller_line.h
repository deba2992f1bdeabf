#ifndef QUIPWALL_DOORKIT_CALLER_LINE_H_
#define QUIPWALL_DOORKIT_CALLER_LINE_H_

#include "doorkit/door_kit.h"

namespace quipwall {

/// Opens the caller's line with the door state's port, interrupt line and
/// line settings, notes that the port is open (so the program's end
/// releases it), starts watching the carrier, and gives the line the
/// state's IdleMinutes (at least one) as the longest the caller's side may
/// take no output before it counts as hung up.
void OpenCallerLine(DoorKit& kit);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_CALLER_LINE_H_
