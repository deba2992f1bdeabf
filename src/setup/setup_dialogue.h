#ifndef QUIPWALL_SETUP_SETUP_DIALOGUE_H_
#define QUIPWALL_SETUP_SETUP_DIALOGUE_H_

#include "door/door.h"

// The set-up dialogue ("/CFG").
namespace quipwall {

/// Asks the sysop the set-up questions at the local console, writes a
/// fresh SFQUIPWL.CFG and SFQUIPWL.DAT, and ends the program.
[[noreturn]] void RunSetup(Door& door);

}  // namespace quipwall

#endif  // QUIPWALL_SETUP_SETUP_DIALOGUE_H_
