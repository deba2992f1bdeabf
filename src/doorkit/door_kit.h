#ifndef QUIPWALL_DOORKIT_DOOR_KIT_H_
#define QUIPWALL_DOORKIT_DOOR_KIT_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quipwall {

/// Bits of ExitFlags: the reasons a visit must end. Only ever added.
namespace exit_flag {
constexpr std::int16_t kCarrierLost = 1;
constexpr std::int16_t kTimeUsedUp = 2;
constexpr std::int16_t kHotKey = 4;
constexpr std::int16_t kInactivity = 8;
}  // namespace exit_flag

/// Bits of ModeFlags used by the line editor.
namespace mode_flag {
constexpr std::int16_t kMacroKeys = 1;
constexpr std::int16_t kWordWrap = 2;
}  // namespace mode_flag

/// The writing directions "~#1" to "~#8" choose, as DoorState::Direction
/// holds them: where the cursor goes after each character.
enum class WritingDirection : std::int16_t {
  kRight = 1,
  kDown = 2,
  kLeft = 3,
  kUp = 4,
  kDownRight = 5,
  kDownLeft = 6,
  kUpLeft = 7,
  kUpRight = 8,
};

/// The caller's screen, in characters.
inline constexpr std::int16_t kScreenWidth = 80;
inline constexpr std::int16_t kScreenHeight = 25;

/// The local extended key (NUL + this code, F12) that ends the visit.
inline constexpr std::int16_t kHotKeyCode = 134;

/// The control sequences the kit sends to the caller.
inline constexpr std::string_view kCsiCode = "\x1b[";
inline constexpr std::string_view kEraseCode = "\b \b";
inline constexpr std::string_view kBackspaceCode = "\b";
inline constexpr std::string_view kBellCode = "\a\a\a";
inline constexpr std::string_view kCrLf = "\r\n";

/// The ANSI foreground code of each screen colour 0..7 (the PC's order
/// puts blue second and red fifth).
inline constexpr std::array<std::int16_t, 8> kAnsiForeCodes = {30, 34, 32, 36, 31, 35, 33, 37};

/// What follows each character on the caller's screen, so its cursor ends
/// where the local one does; indexed by WritingDirection, 1..8.
inline constexpr std::array<std::string_view, 9> kDirectionCodes = {
    "",
    "",                       // right
    "\x1b[1D\x1b[1B",         // down
    "\x1b[1D\x1b[1D",         // left
    "\x1b[1D\x1b[1A",         // up
    "\x1b[1B",                // down and right
    "\x1b[1D\x1b[1D\x1b[1B",  // down and left
    "\x1b[1D\x1b[1D\x1b[1A",  // up and left
    "\x1b[1A",                // up and right
};

/// The door kit's program-wide variables. The first group is shared with
/// the calling modules; the second belongs to the kit.
struct DoorState {
  // Shared with the calling modules.
  bool LocalDisplay = false;
  std::int16_t ExitFlags = 0;
  bool LocalSound = false;
  bool AnsiMode = false;
  bool ColorMode = false;
  std::int16_t ForeColor = 0;
  std::int16_t BackColor = 0;
  std::int16_t CursorColumn = 0;
  std::int16_t CursorRow = 0;
  std::int16_t PortNumber = 0;
  std::int16_t IdleMinutes = 0;
  std::int16_t ModeFlags = 0;
  std::int32_t EndMinute = 0;

  // The kit's own.
  std::int16_t Direction = 0;
  std::int32_t LastMinute = 0;

  bool operator==(const DoorState&) const = default;
};

/// The door kit's context: its state and the platform it drives. Every kit
/// operation takes it by reference.
struct DoorKit {
  explicit DoorKit(Platform platform_services) : platform(platform_services) {}

  DoorState state;
  Platform platform;
  /// Set right after each OpenPort of this run; never cleared.
  bool port_opened = false;
  /// Set while a PortReleaseAtEnd holds the release of the port.
  bool port_release_held = false;
  /// Set when no one can answer a key wait (a sysop's tool printing the
  /// door's screens to its output): every wait, a pause's included, ends at
  /// once with no key, and the screen runs on to its end.
  bool nobody_to_wait_for = false;
};

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_DOOR_KIT_H_
