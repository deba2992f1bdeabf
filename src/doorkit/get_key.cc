#include <string>

#include "doorkit/door_state.h"
#include "doorkit/format1.h"
#include "doorkit/tools2.h"

namespace quipwall {
namespace {

// The grave-accent bell macro: one local beep and BellCode to the caller.
constexpr const char* kBellMacro = "`M";

/// Minute boundaries seen during one wait, and whether the bell has rung.
struct IdleWatch {
  int count = 0;
  bool warned = false;
};

/// The local key, unless the caller's byte came in the same pass: then the
/// caller's byte, and the local key is lost.
std::string ReadEitherSide(Kit& kit) {
  std::string key = kit.platform.console.ReadKey();
  if (kit.platform.serial.DataWaiting() != 0) {
    key = std::string(1, static_cast<char>(kit.platform.serial.ReadByte()));
  }
  return key;
}

/// True for the local extended key NUL + HotKey.
bool IsHotKey(const Kit& kit, const std::string& key) {
  return key.size() == 2 && key[0] == '\0' &&
         static_cast<unsigned char>(key[1]) == kit.state.HotKey;
}

/// Counts a new minute, rings once as the limit nears, and marks the
/// time-out once the count passes IdleMinutes.
void WatchIdleMinutes(Kit& kit, IdleWatch& idle) {
  if (MinuteChanged(kit) != 0) {
    ++idle.count;
    if (idle.count > kit.state.IdleMinutes - 1 && !idle.warned) {
      DoorPrint(kit, kBellMacro, 0);
      idle.warned = true;
    }
  }
  if (idle.count > kit.state.IdleMinutes) kit.state.ExitFlags |= exit_flag::kInactivity;
}

/// Blocks until input may have come or the next second begins. A local
/// caller whose keyboard has nothing more to give would wait forever, so
/// that ends the program instead.
void WaitForNextPass(Kit& kit) {
  if (kit.state.PortNumber == 0 && kit.platform.console.InputEnded()) EndOfLocalInput(kit);
  kit.platform.key_wait.WaitForInput();
}

}  // namespace

std::string GetKey(Kit& kit, int echo) {
  IdleWatch idle;
  // Checked before reading, so a call made while the visit is ending
  // leaves every waiting key where it is.
  while (kit.state.ExitFlags == 0) {
    std::string key = ReadEitherSide(kit);
    if (IsHotKey(kit, key)) kit.state.ExitFlags |= exit_flag::kHotKey;
    TimeCheck(kit);
    WatchIdleMinutes(kit, idle);
    if (kit.state.ExitFlags != 0) break;
    if (key.empty()) {
      WaitForNextPass(kit);
      continue;
    }
    if (echo != 0) DoorPrint(kit, key, 0);
    return key;
  }
  return {};
}

}  // namespace quipwall
