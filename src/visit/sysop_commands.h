#ifndef QUIPWALL_VISIT_SYSOP_COMMANDS_H_
#define QUIPWALL_VISIT_SYSOP_COMMANDS_H_

#include "door/door.h"
#include "visit/visit_state.h"

namespace quipwall {

/// "1": erases the post (TimesRead -1, no author); SFQUIPWL.TXT stays.
void ErasePost(Door& door, VisitState& visit);
/// "2": makes the post count as new again (TimesRead 0).
void RenewPost(Door& door, VisitState& visit);
/// "3": turns posting off when it is on, and on otherwise.
void TogglePosting(Door& door, VisitState& visit);

}  // namespace quipwall

#endif  // QUIPWALL_VISIT_SYSOP_COMMANDS_H_
