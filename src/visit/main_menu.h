#ifndef QUIPWALL_VISIT_MAIN_MENU_H_
#define QUIPWALL_VISIT_MAIN_MENU_H_

#include "shell/door.h"

namespace quipwall {

/// Prints the screen head: the clear-screen macro, the title line and
/// "~d 8~cN~91" with two line ends.
void TitleHeader(Door& door);

/// The main menu loop. Returns when the caller chose to leave; ends the
/// program itself when a key read finds ExitFlags nonzero.
void RunMainMenu(Door& door);

}  // namespace quipwall

#endif  // QUIPWALL_VISIT_MAIN_MENU_H_
