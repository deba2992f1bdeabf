#ifndef QUIPWALL_DOORKIT_DOOR_CLOCK_H_
#define QUIPWALL_DOORKIT_DOOR_CLOCK_H_

#include <chrono>
#include <cstdint>

#include "doorkit/door_kit.h"

// The door clock: the minute of the day and the watchdog on the carrier and
// the time limit.
namespace quipwall {

/// The minute of the day, 0..1440: seconds since midnight with their
/// hundredths, rounded to the nearest second (half to even), divided by 60.
std::int32_t ClockMinutes(DoorKit& kit);

/// How long until ClockMinutes gives another minute (a time limit runs
/// out only there, and midnight starts it again), with a PC timer tick to
/// spare: the time of day's
/// hundredths move on in ticks, so a wait that ended at the very moment
/// could still read the old minute.
std::chrono::milliseconds UntilMinuteChanges(DoorKit& kit);

/// How long a key wait tolerates no key: IdleMinutes, a limit under a
/// minute counting as one (0 tolerating no time at all would end every
/// visit at its first wait).
std::chrono::milliseconds IdleLimit(const DoorState& state);

/// When the key wait rings its one warning: a minute before the idle
/// limit, or halfway through a limit of one minute.
std::chrono::milliseconds IdleWarning(const DoorState& state);

/// The watchdog: ORs 1 into ExitFlags when a remote caller's carrier is
/// lost, 2 when the clock has passed EndMinute.
void TimeCheck(DoorKit& kit);

/// 1 when the minute of the day differs from the one seen by the previous
/// call (LastMinute), else 0; stores the minute in LastMinute.
std::int16_t MinuteChanged(DoorKit& kit);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_DOOR_CLOCK_H_
