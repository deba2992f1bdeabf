/*
 * Fills the door state's port, idle minutes and local display switch from the set-up.
 */
#include "door/start_up.h"

namespace quipwall {

void CopySetUpIntoDoorState(Door& door, std::int16_t idle_minutes) {
  DoorState& state = door.kit.state;
  state.PortNumber = door.config.CommPort;
  state.IdleMinutes = idle_minutes;
  state.LocalDisplay = door.config.LocalDisplayOn != 0;
}

}  // namespace quipwall
