#ifndef QUIPWALL_DOOR_START_UP_H_
#define QUIPWALL_DOOR_START_UP_H_

#include <cstdint>

#include "door/door.h"

// The steps a caller's visit and the logon display both take before they
// open the caller's line.
namespace quipwall {

/// Copies the set-up's port, interrupt line and local display into the
/// door state, with `idle_minutes` as the minutes a caller may leave the
/// keyboard alone (the visit takes the set-up's, the logon display a fixed
/// few).
void CopySetUpIntoDoorState(Door& door, std::int16_t idle_minutes);

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_START_UP_H_
