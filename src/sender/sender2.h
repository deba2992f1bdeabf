#ifndef QUIPWALL_SENDER_SENDER2_H_
#define QUIPWALL_SENDER_SENDER2_H_

#include "shell/door.h"

// SENDER2: the logon display ("/SEND").
namespace quipwall {

/// Shows the post (or the default message, or the no-message notice) to
/// the caller who is logging on, counts a showing of a live post, and ends
/// the program.
[[noreturn]] void RunLogonDisplay(Door& door);

}  // namespace quipwall

#endif  // QUIPWALL_SENDER_SENDER2_H_
