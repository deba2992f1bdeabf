#ifndef QUIPWALL_VISIT_MAIN_MENU_H_
#define QUIPWALL_VISIT_MAIN_MENU_H_

#include "door/door.h"
#include "visit/visit_state.h"

namespace quipwall {

/// The main menu loop. Returns when the caller chose to leave; ends the
/// program itself when a key read finds ExitFlags nonzero.
void RunMainMenu(Door& door, VisitState& visit);

}  // namespace quipwall

#endif  // QUIPWALL_VISIT_MAIN_MENU_H_
