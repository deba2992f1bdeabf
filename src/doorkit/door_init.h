#ifndef QUIPWALL_DOORKIT_DOOR_INIT_H_
#define QUIPWALL_DOORKIT_DOOR_INIT_H_

#include "doorkit/door_kit.h"

namespace quipwall {

/// Fills the door state's first group with the kit's defaults. Leaves
/// ForeColor, BackColor, Direction and LastMinute alone.
void DoorInit(DoorKit& kit);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_DOOR_INIT_H_
