#ifndef QUIPWALL_VISIT_COLOR_HELP_H_
#define QUIPWALL_VISIT_COLOR_HELP_H_

#include "door/door.h"

namespace quipwall {

/// "C": explains the colour macros.
void ColorHelp(Door& door);

}  // namespace quipwall

#endif  // QUIPWALL_VISIT_COLOR_HELP_H_
