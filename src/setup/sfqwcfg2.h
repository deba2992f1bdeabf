#ifndef QUIPWALL_SETUP_SFQWCFG2_H_
#define QUIPWALL_SETUP_SFQWCFG2_H_

#include "shell/door.h"

// SFQWCFG2: the set-up dialogue ("/CFG").
namespace quipwall {

/// Asks the sysop the set-up questions at the local console, writes a
/// fresh SFQUIPWL.CFG and SFQUIPWL.DAT, and ends the program.
[[noreturn]] void RunSetup(Door& door);

}  // namespace quipwall

#endif  // QUIPWALL_SETUP_SFQWCFG2_H_
