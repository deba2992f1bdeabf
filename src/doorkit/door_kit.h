#ifndef QUIPWALL_DOORKIT_DOOR_KIT_H_
#define QUIPWALL_DOORKIT_DOOR_KIT_H_

#include <array>
#include <cstdint>
#include <string>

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

/// The door kit's program-wide variables. The first group is shared with
/// the calling modules; the second belongs to the kit.
struct DoorState {
  // Shared with the calling modules.
  std::int16_t LocalDisplay = 0;
  std::int16_t ExitFlags = 0;
  std::int16_t LocalSound = 0;
  std::int16_t AnsiMode = 0;
  std::int16_t ColorMode = 0;
  std::int16_t ForeColor = 0;
  std::int16_t BackColor = 0;
  std::int16_t ScreenWidth = 0;
  std::int16_t ScreenHeight = 0;
  std::int16_t CursorColumn = 0;
  std::int16_t CursorRow = 0;
  std::int16_t PortNumber = 0;
  std::int16_t DataBits = 0;
  std::int16_t FlowControl = 0;
  std::int16_t Parity = 0;
  std::int16_t PortIrq = 0;
  std::int16_t IdleMinutes = 0;
  std::int16_t HotKey = 0;
  std::int16_t ModeFlags = 0;
  float DelayFactor = 0.0f;
  std::int32_t EndMinute = 0;
  std::int32_t BaudRate = 0;

  // The kit's own.
  std::array<std::string, 9> DirectionCodes{};  // indexed by WritingDirection, 1..8
  std::array<std::int16_t, 8> AnsiForeCodes{};  // screen colour 0..7
  std::string CsiCode;
  std::string EraseCode;
  std::string BackspaceCode;
  std::string BellCode;
  std::string CrLf;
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
};

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_DOOR_KIT_H_
