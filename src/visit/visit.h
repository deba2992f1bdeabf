#ifndef QUIPWALL_VISIT_VISIT_H_
#define QUIPWALL_VISIT_VISIT_H_

#include "door/door.h"

// The caller visit, from sign-on to farewell.
namespace quipwall {

/// Runs a door visit once start-up has loaded and tested the records,
/// copied the set-up into the door state and sized MessageLines: signs the
/// caller on (door.visit.CommandLine "LOCAL" or empty for the local
/// keyboard, else the drop file's path), opens the port, runs the main
/// menu and the farewell, and ends the program.
[[noreturn]] void RunVisit(Door& door);

}  // namespace quipwall

#endif  // QUIPWALL_VISIT_VISIT_H_
