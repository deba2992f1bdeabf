#ifndef QUIPWALL_VISIT_MESSAGE_REVIEW_H_
#define QUIPWALL_VISIT_MESSAGE_REVIEW_H_

#include "door/door.h"
#include "visit/visit_state.h"

namespace quipwall {

/// The menu's "P" option: shows the current post page by page.
void ReviewPost(Door& door, VisitState& visit);

/// The menu's "N" option: shows the waiting message and offers to post it.
void ReviewNewMessage(Door& door, VisitState& visit);

}  // namespace quipwall

#endif  // QUIPWALL_VISIT_MESSAGE_REVIEW_H_
