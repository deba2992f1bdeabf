#ifndef QUIPWALL_DOORKIT_DOOR_INIT_H_
#define QUIPWALL_DOORKIT_DOOR_INIT_H_

#include "doorkit/door_kit.h"

namespace quipwall {

/// Fills the first group with the kit's defaults and builds the second
/// group's strings and tables. Leaves ForeColor, BackColor, Direction and
/// LastMinute alone.
void DoorInit(DoorKit& kit);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_DOOR_INIT_H_
