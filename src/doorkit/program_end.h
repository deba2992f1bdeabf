#ifndef QUIPWALL_DOORKIT_PROGRAM_END_H_
#define QUIPWALL_DOORKIT_PROGRAM_END_H_

#include "doorkit/door_kit.h"

// The way out: port release and the end of the program.
namespace quipwall {

/// Thrown by EndProgram and caught only in main and in test harnesses.
struct ProgramEnd {};

/// Closes the port through ClosePort when one was opened in this run for a
/// nonzero PortNumber; otherwise does nothing.
void ReleasePort(DoorKit& kit);

/// Ends the program: releases the port, shows what the console holds and
/// unwinds to main by throwing ProgramEnd.
[[noreturn]] void EndProgram(DoorKit& kit);

/// Ends the program because a wait that only the local keyboard can answer
/// found the local input at its end: says so on the console, then as
/// EndProgram.
[[noreturn]] void EndOfLocalInput(DoorKit& kit);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_PROGRAM_END_H_
