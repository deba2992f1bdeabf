/*
 * Resets the shared door state to a local visit with colour on.
 */
#include "doorkit/door_init.h"

#include "doorkit/door_clock.h"

namespace quipwall {

void DoorInit(DoorKit& kit) {
  DoorState& s = kit.state;
  s.LocalDisplay = true;
  s.ExitFlags = 0;
  s.LocalSound = true;
  s.AnsiMode = true;
  s.ColorMode = true;
  s.CursorColumn = 1;
  s.CursorRow = 1;
  s.PortNumber = 0;
  s.IdleMinutes = 4;
  s.ModeFlags = 0;

  // Started at minute 600, the limit is 630 and TimeCheck flags it at 631.
  s.EndMinute = ClockMinutes(kit) + 30;
}

}  // namespace quipwall
