#include "doorkit/key_watch.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "doorkit/door_clock.h"
#include "doorkit/door_kit.h"
#include "doorkit/macro_printer.h"
#include "doorkit/program_end.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/key_wait.h"
#include "platform/serial_kit.h"

namespace quipwall {
namespace {

// The grave-accent bell macro: one local beep and kBellCode to the caller.
constexpr const char* kBellMacro = "`M";

/// The bell macro waits for no key, so its printing is given no reader
/// that could wait.
std::string NoKeyToRead(DoorKit& /*kit*/, int /*echo*/) { return {}; }

/// Prints the bell as DoorPrint does.
void RingBell(DoorKit& kit) { PrintColorMacros(kit, kBellMacro, 0, NoKeyToRead); }

}  // namespace

std::string KeyWatch::NextKey() {
  if (kit_.nobody_to_wait_for) return {};
  // Checked before reading, so a call made while the visit is ending
  // leaves every waiting key where it is.
  while (kit_.state.ExitFlags == 0) {
    std::optional<std::string> key = Pass();
    if (!key) break;
    if (!key->empty()) {
      idle_since_ = kit_.platform.clock.Steady();
      return *key;
    }
    WaitForNextPass();
  }
  return {};
}

std::optional<std::string> KeyWatch::Pass() {
  std::string key = kit_.platform.console.ReadKey();
  // A caller's key never counts as the sysop's hot key, even where its
  // terminal's sequence decodes to the same extended key.
  const bool callers_key = !options_.caller_byte_after_watchdog && TakeCallerKey(key);
  if (!callers_key) NoticeHotKey(key);
  TimeCheck(kit_);
  if (options_.caller_byte_after_watchdog) {
    if (kit_.state.ExitFlags != 0) return std::nullopt;
    TakeCallerKey(key);
  }
  WatchIdleTime();
  const bool timed_out = (kit_.state.ExitFlags & exit_flag::kInactivity) != 0;
  const bool ending =
      options_.any_exit_flag_ends_after_idle ? kit_.state.ExitFlags != 0 : timed_out;
  if (ending) return std::nullopt;
  return key;
}

/// Puts the caller's key in `key` when one is waiting (the local key of
/// the pass is then lost); true when it did.
bool KeyWatch::TakeCallerKey(std::string& key) {
  std::string callers = kit_.platform.serial.ReadKey();
  if (callers.empty()) return false;
  key = std::move(callers);
  return true;
}

/// The local extended key NUL + HotKey ends the visit.
void KeyWatch::NoticeHotKey(const std::string& key) {
  if (key.size() == 2 && key[0] == '\0' && static_cast<unsigned char>(key[1]) == kHotKeyCode) {
    kit_.state.ExitFlags |= exit_flag::kHotKey;
  }
}

/// Rings once as the limit nears and marks the time-out once the time
/// without a key reaches the limit.
void KeyWatch::WatchIdleTime() {
  const std::chrono::milliseconds idle = kit_.platform.clock.Steady() - idle_since_;
  if (idle >= IdleWarning(kit_.state) && !warned_) {
    RingBell(kit_);
    warned_ = true;
  }
  if (idle >= IdleLimit(kit_.state)) kit_.state.ExitFlags |= exit_flag::kInactivity;
}

/// Blocks until input may have come or the next thing the pass watches
/// falls due. A local caller whose keyboard has nothing more to give would
/// wait forever, so that ends the program instead.
void KeyWatch::WaitForNextPass() {
  if (kit_.state.PortNumber == 0 && kit_.platform.console.InputEnded()) EndOfLocalInput(kit_);
  kit_.platform.key_wait.WaitForInput(UntilDue());
}

/// The time until the first of the bell (unless it rang), the idle limit
/// and the clock's next minute (TimeCheck's time limit), or until the clock
/// wants reading again; a moment already past is due now.
std::chrono::milliseconds KeyWatch::UntilDue() {
  const std::chrono::milliseconds idle = kit_.platform.clock.Steady() - idle_since_;
  std::chrono::milliseconds due = std::min(UntilMinuteChanges(kit_), IdleLimit(kit_.state) - idle);
  if (!warned_) due = std::min(due, IdleWarning(kit_.state) - idle);
  due = std::min(due, kit_.platform.clock.LookAgainAfter());
  return std::max(due, std::chrono::milliseconds(0));
}

}  // namespace quipwall
