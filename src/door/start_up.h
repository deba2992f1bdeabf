#ifndef QUIPWALL_DOOR_START_UP_H_
#define QUIPWALL_DOOR_START_UP_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "door/door.h"

// The steps a caller's visit and the logon display both take before they
// open the caller's line.
namespace quipwall {

/// Copies the set-up's port, interrupt line and local display into the
/// door state, with `idle_minutes` as the minutes a caller may leave the
/// keyboard alone (the visit takes the set-up's, the logon display a fixed
/// few).
void CopySetUpIntoDoorState(Door& door, std::int16_t idle_minutes);

/// Reads the first `line_count` lines of the drop file at `dos_path` (fewer
/// when the file ends sooner) and hands each to `take` with its number,
/// from 1, as soon as it is read. A failure to open or read the file goes
/// to the innermost trap.
void ReadDropFileLines(Door& door, std::string_view dos_path, int line_count,
                       const std::function<void(int number, const std::string& line)>& take);

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_START_UP_H_
