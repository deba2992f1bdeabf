#ifndef QUIPWALL_VISIT_SIGN_ON_H_
#define QUIPWALL_VISIT_SIGN_ON_H_

#include <string>
#include <string_view>

#include "door/door.h"
#include "door/drop_files.h"
#include "visit/visit_state.h"

namespace quipwall {

/// Signs on a caller at the local keyboard: clears the local screen, makes
/// the caller the sysop with no port, and asks "What is your name: ".
void LocalSignOn(Door& door, VisitState& visit);

/// Reads the host board's drop file at `path` (the tidied command line), in
/// the format its name gives, and sets the caller's security, the port
/// decision (and a line the file hands over), ANSI and colour and the end
/// minute; returns the caller's name. A drop file that cannot be read, or
/// a number in it that does not fit its field, ends the program through
/// the drop-file trap. `found` is the drop file as start-up found it, read
/// in place of opening it again when it is the one at `path`.
std::string DropFileSignOn(Door& door, VisitState& visit, std::string_view path,
                           FoundDropFile found = {});

}  // namespace quipwall

#endif  // QUIPWALL_VISIT_SIGN_ON_H_
