// Scaffolding until this mode is built; its owner replaces this file.
#include "sender/sender2.h"

#include "doorkit/tools2.h"

namespace quipwall {

void RunLogonDisplay(Door& door) { EndProgram(door.kit); }

}  // namespace quipwall
