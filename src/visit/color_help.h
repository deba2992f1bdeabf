#ifndef QUIPWALL_VISIT_COLOR_HELP_H_
#define QUIPWALL_VISIT_COLOR_HELP_H_

#include "door/door.h"
#include "visit/visit_state.h"

namespace quipwall {

/// "C": explains the colour macros.
void ColorHelp(Door& door, VisitState& visit);

}  // namespace quipwall

#endif  // QUIPWALL_VISIT_COLOR_HELP_H_
