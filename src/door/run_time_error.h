#ifndef QUIPWALL_DOOR_RUN_TIME_ERROR_H_
#define QUIPWALL_DOOR_RUN_TIME_ERROR_H_

#include "door/door.h"

namespace quipwall {

/// The program-wide trap: clears the local screen, shows "An error has
/// occured:" and the code on the next line after a blank, and ends the
/// program.
[[noreturn]] void ShowRunTimeErrorAndEnd(Door& door, int error_code);

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_RUN_TIME_ERROR_H_
