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

/// What the main menu does next (VisitState::MenuState): wait for a key,
/// show the menu again, or end the visit. A command leaves kRedraw when its
/// screen covered the menu.
namespace menu_state {
constexpr std::int16_t kReadKey = 0;
constexpr std::int16_t kRedraw = 1;
constexpr std::int16_t kLeave = 9;
}  // namespace menu_state

/// The caller visit's program-wide variables.
struct VisitState {
  std::string CallerName = std::string(30, ' ');
  std::int16_t CallerSecurity = 0;
  /// Lines 1..LinesPerPost; index 0 is unused.
  std::vector<std::string> MessageLines;
  std::int16_t NewMessagePresent = 0;
  std::int16_t NewMessageLines = 0;
  std::int16_t MenuState = 0;
  std::string KitBannerText;
  std::string RecipientName = std::string(30, ' ');
  /// The post record as the visit last read or wrote it: what the main
  /// menu shows, and what a new post starts from.
  PostRecord post;
  /// The command line after start-up tidied it.
  std::string CommandLine;

  bool operator==(const VisitState&) const = default;
};

/// One run of the program: the kit, the set-up as start-up read it, the
/// visit's variables, the error traps and the sysop's log. Every procedure
/// of the door receives it by reference; tests build a fresh one each.
struct Door {
  explicit Door(Platform platform) : kit(platform), log(platform.files, platform.clock) {}

  DoorKit kit;
  ConfigRecord config;
  VisitState visit;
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

  /// True when the caller is the sysop (security equal to SysopSecurity).
  bool CallerIsSysop() const { return visit.CallerSecurity == config.SysopSecurity; }
};

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_DOOR_H_
