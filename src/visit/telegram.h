#ifndef QUIPWALL_VISIT_TELEGRAM_H_
#define QUIPWALL_VISIT_TELEGRAM_H_

#include "door/door.h"
#include "visit/visit_state.h"

namespace quipwall {

/// The menu's "T" option: sends the waiting message as a telegram to one
/// user of the board, found by name in SFUSERS.PTR.
void SendTelegram(Door& door, VisitState& visit);

}  // namespace quipwall

#endif  // QUIPWALL_VISIT_TELEGRAM_H_
