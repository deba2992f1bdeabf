#include "doorkit/get_key.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/door_clock.h"
#include "doorkit/door_kit.h"
#include "doorkit/macro_printer.h"
#include "doorkit/program_end.h"

namespace quipwall {
namespace {

// The grave-accent bell macro: one local beep and BellCode to the caller.
constexpr const char* kBellMacro = "`M";

/// Prints as DoorPrint does; GetKey is DoorPrint's own key wait.
void Show(DoorKit& kit, std::string_view text) {
  std::int16_t line_ends = 0;
  PrintColorMacros(kit, text, line_ends, GetKey);
}

/// Minute boundaries seen during one wait, and whether the bell has rung.
struct IdleWatch {
  int count = 0;
  bool warned = false;
};

/// The local key, unless the caller's byte came in the same pass: then the
/// caller's byte, and the local key is lost.
std::string ReadEitherSide(DoorKit& kit) {
  std::string key = kit.platform.console.ReadKey();
  if (kit.platform.serial.DataWaiting() != 0) {
    key = std::string(1, static_cast<char>(kit.platform.serial.ReadByte()));
  }
  return key;
}

/// True for the local extended key NUL + HotKey.
bool IsHotKey(const DoorKit& kit, const std::string& key) {
  return key.size() == 2 && key[0] == '\0' &&
         static_cast<unsigned char>(key[1]) == kit.state.HotKey;
}

/// Counts a new minute, rings once as the limit nears, and marks the
/// time-out once the count passes IdleMinutes.
void WatchIdleMinutes(DoorKit& kit, IdleWatch& idle) {
  if (MinuteChanged(kit) != 0) {
    ++idle.count;
    if (idle.count > kit.state.IdleMinutes - 1 && !idle.warned) {
      Show(kit, kBellMacro);
      idle.warned = true;
    }
  }
  if (idle.count > kit.state.IdleMinutes) kit.state.ExitFlags |= exit_flag::kInactivity;
}

/// Blocks until input may have come or the next second begins. A local
/// caller whose keyboard has nothing more to give would wait forever, so
/// that ends the program instead.
void WaitForNextPass(DoorKit& kit) {
  if (kit.state.PortNumber == 0 && kit.platform.console.InputEnded()) EndOfLocalInput(kit);
  kit.platform.key_wait.WaitForInput();
}

}  // namespace

std::string GetKey(DoorKit& kit, int echo) {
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
    if (echo != 0) Show(kit, key);
    return key;
  }
  return {};
}

}  // namespace quipwall
