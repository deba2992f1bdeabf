#ifndef QUIPWALL_VISIT_VISIT_STATE_H_
#define QUIPWALL_VISIT_VISIT_STATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/records.h"

namespace quipwall {

/// What the main menu does next (VisitState::MenuState): wait for a key,
/// show the menu again, or end the visit. A command leaves kRedraw when its
/// screen covered the menu.
namespace menu_state {
constexpr std::int16_t kReadKey = 0;
constexpr std::int16_t kRedraw = 1;
constexpr std::int16_t kLeave = 9;
}  // namespace menu_state

/// The caller visit's own variables, which the visit's routines share.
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

/// True when the caller is the sysop (security equal to SysopSecurity).
inline bool CallerIsSysop(const Door& door, const VisitState& visit) {
  return visit.CallerSecurity == door.config.SysopSecurity;
}

}  // namespace quipwall

#endif  // QUIPWALL_VISIT_VISIT_STATE_H_
