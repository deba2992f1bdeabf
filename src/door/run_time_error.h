#ifndef QUIPWALL_DOOR_RUN_TIME_ERROR_H_
#define QUIPWALL_DOOR_RUN_TIME_ERROR_H_

#include "door/door.h"
#include "door/error_traps.h"
#include "platform/result.h"

namespace quipwall {

/// Hands `failure` to the innermost error trap, as every trapped operation
/// does. The sysop's log gets the failure's line first, and should the trap
/// end the program, the run has ended on this error (SysopLog). Returns
/// what the trap asks when it does not end the program (a retry).
TrapAction RaiseTrapped(Door& door, const RunTimeFailure& failure);

/// The program-wide trap: clears the local screen, shows "An error has
/// occured:" and the failure's code on the next line after a blank, and
/// ends the program. The file and the reason went to the log already
/// (RaiseTrapped).
[[noreturn]] void ShowRunTimeErrorAndEnd(Door& door, const RunTimeFailure& failure);

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_RUN_TIME_ERROR_H_
