#ifndef QUIPWALL_VISIT_FAREWELL_H_
#define QUIPWALL_VISIT_FAREWELL_H_

#include "door/door.h"
#include "visit/visit_state.h"

namespace quipwall {

/// The closing screen after "Q"; releases the port and ends the program.
[[noreturn]] void Farewell(Door& door, VisitState& visit);

}  // namespace quipwall

#endif  // QUIPWALL_VISIT_FAREWELL_H_
