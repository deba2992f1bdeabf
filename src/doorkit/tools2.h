#ifndef QUIPWALL_DOORKIT_TOOLS2_H_
#define QUIPWALL_DOORKIT_TOOLS2_H_

#include <cstdint>
#include <string>

#include "doorkit/door_state.h"

// TOOLS2: the door clock, the watchdog, port release and the way out.
namespace quipwall {

/// Thrown by EndProgram and caught only in main and in test harnesses.
struct ProgramEnd {};

/// The minute of the day, 0..1440: seconds since midnight with their
/// hundredths, rounded to the nearest second (half to even), divided by 60.
std::int32_t ClockMinutes(Kit& kit);

/// The watchdog: ORs 1 into ExitFlags when a remote caller's carrier is
/// lost, 2 when the clock has passed EndMinute.
void TimeCheck(Kit& kit);

/// 1 when the minute of the day differs from the one seen by the previous
/// call (LastMinute), else 0; stores the minute in LastMinute.
std::int16_t MinuteChanged(Kit& kit);

/// The lowest file number no open file uses.
std::int16_t FreeFileNumber(Kit& kit);

/// Closes the port through ClosePort when one was opened in this run for a
/// nonzero PortNumber; otherwise does nothing.
void ReleasePort(Kit& kit);

/// Ends the program: releases the port, shows what the console holds and
/// unwinds to main by throwing ProgramEnd.
[[noreturn]] void EndProgram(Kit& kit);

/// Ends the program because a wait that only the local keyboard can answer
/// found the local input at its end: says so on the console, then as
/// EndProgram.
[[noreturn]] void EndOfLocalInput(Kit& kit);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_TOOLS2_H_
