#ifndef QUIPWALL_VISIT_MESSAGE_ENTRY_H_
#define QUIPWALL_VISIT_MESSAGE_ENTRY_H_

#include <string>
#include <string_view>

#include "door/door.h"
#include "visit/visit_state.h"

namespace quipwall {

/// The menu's "E" option: offers to save a waiting message, else composes a
/// new one line by line and asks whether to post it.
void EnterMessage(Door& door, VisitState& visit);

/// Makes the waiting message (MessageLines 1..NewMessageLines) the new post
/// under CallerName, openly or secretly; refuses while posting is off.
void PostMessage(Door& door, VisitState& visit);

/// `line` with every "~" removed together with the character after it.
std::string StripColorMacros(std::string_view line);

}  // namespace quipwall

#endif  // QUIPWALL_VISIT_MESSAGE_ENTRY_H_
