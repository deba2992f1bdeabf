#ifndef QUIPWALL_DOOR_DOOR_H_
#define QUIPWALL_DOOR_DOOR_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "door/error_traps.h"
#include "door/post_history.h"
#include "door/records.h"
#include "door/sysop_log.h"
#include "doorkit/door_kit.h"

namespace quipwall {

/// One run of the program: the kit, the set-up as start-up read it, the
/// error traps and the sysop's log. Every procedure
/// of the door receives it by reference; tests build a fresh one each.
struct Door {
  explicit Door(Platform platform) : kit(platform), log(platform.files, platform.clock) {}

  DoorKit kit;
  ConfigRecord config;
  ErrorTraps traps;
  SysopLog log;
  /// How many replaced posts SFQUIPWL.HIS keeps (the sysop's
  /// QUIPWALL_HISTORY); 0 keeps none.
  std::size_t history_limit = kDefaultHistoryLimit;
  /// False when the sysop turned off the refusal of a folder whose locks
  /// other mounts do not see (QUIPWALL_LOCK_CHECK=off).
  bool lock_check = true;
  /// Told after each change of a record or of the post is written (the
  /// exports of QUIPWALL_EXPORT follow it); it must never wait on the
  /// caller's behalf. Empty when nothing follows the wall.
  std::function<void()> wall_changed;
};

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_DOOR_H_
