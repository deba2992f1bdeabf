#ifndef QUIPWALL_VISIT_VISIT_H_
#define QUIPWALL_VISIT_VISIT_H_

#include <string_view>

#include "door/door.h"
#include "door/drop_files.h"
#include "visit/visit_state.h"

// The caller visit, from sign-on to farewell.
namespace quipwall {

/// The visit's start-up once the mode is known: loads and tests the
/// records (ending the program with the set-up notice when they were
/// never set up), copies the set-up into the door state, sizes
/// MessageLines to 1..LinesPerPost (a damaged LinesPerPost is taken as
/// the nearest of 1..30, in door.config too) and keeps the tidied command
/// line in visit.CommandLine.
void PrepareVisit(Door& door, VisitState& visit, std::string_view tidied_command_line);

/// Runs a door visit once start-up has loaded and tested the records,
/// copied the set-up into the door state and sized MessageLines: signs the
/// caller on (visit.CommandLine "LOCAL" or empty for the local
/// keyboard, else the drop file's path), opens the port, runs the main
/// menu and the farewell, and ends the program. `drop_file` is the drop
/// file as start-up found it (when it looked), read in place of opening it
/// again.
[[noreturn]] void RunVisit(Door& door, VisitState& visit, FoundDropFile drop_file = {});

}  // namespace quipwall

#endif  // QUIPWALL_VISIT_VISIT_H_
