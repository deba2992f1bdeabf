#ifndef QUIPWALL_DOORKIT_GET_KEY_H_
#define QUIPWALL_DOORKIT_GET_KEY_H_

#include <string>

#include "doorkit/door_kit.h"

// Key input from the caller and the local keyboard.
namespace quipwall {

/// One key from either side, waiting as long as it takes: the remote byte
/// when both came in one pass, or NUL + scan code for a local extended
/// key. Runs the watchdog, measures the time without a key (one bell, then the
/// time-out) and notices the hot key. Returns empty text once any bit of
/// ExitFlags is set. With `echo` nonzero the key is shown by DoorPrint, an
/// extended key excepted.
std::string GetKey(DoorKit& kit, int echo);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_GET_KEY_H_
