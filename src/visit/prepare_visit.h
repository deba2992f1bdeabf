#ifndef QUIPWALL_VISIT_PREPARE_VISIT_H_
#define QUIPWALL_VISIT_PREPARE_VISIT_H_

#include <string_view>

#include "door/door.h"
#include "visit/visit_state.h"

namespace quipwall {

/// The visit's start-up once the mode is known: loads and tests the
/// records (ending the program with the set-up notice when they were
/// never set up), copies the set-up into the door state, sizes
/// MessageLines to 1..LinesPerPost (a damaged LinesPerPost is taken as
/// the nearest of 1..30, in door.config too) and keeps the tidied command
/// line in visit.CommandLine.
void PrepareVisit(Door& door, VisitState& visit, std::string_view tidied_command_line);

}  // namespace quipwall

#endif  // QUIPWALL_VISIT_PREPARE_VISIT_H_
