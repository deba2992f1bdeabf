// Scaffolding until this mode is built; its owner replaces this file.
#include "visit/visit.h"

#include "doorkit/tools2.h"

namespace quipwall {

void RunVisit(Door& door) { EndProgram(door.kit); }

}  // namespace quipwall
