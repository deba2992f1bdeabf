#ifndef QUIPWALL_LOGON_LOGON_DISPLAY_H_
#define QUIPWALL_LOGON_LOGON_DISPLAY_H_

#include "door/door.h"

// The logon display ("/SEND").
namespace quipwall {

/// Shows the post (or the default message, or the no-message notice) to
/// the caller who is logging on, counts a showing of a live post, and ends
/// the program.
[[noreturn]] void RunLogonDisplay(Door& door);

}  // namespace quipwall

#endif  // QUIPWALL_LOGON_LOGON_DISPLAY_H_
