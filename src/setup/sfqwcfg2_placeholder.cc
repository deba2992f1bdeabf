// Scaffolding until this mode is built; its owner replaces this file.
#include "setup/sfqwcfg2.h"

#include "doorkit/tools2.h"

namespace quipwall {

void RunSetup(Door& door) { EndProgram(door.kit); }

}  // namespace quipwall
