#ifndef QUIPWALL_DOORKIT_KEY_WATCH_H_
#define QUIPWALL_DOORKIT_KEY_WATCH_H_

#include <chrono>
#include <optional>
#include <string>

#include "doorkit/door_kit.h"
#include "platform/clock.h"

// The one key wait of the door kit: GetKey and LineEdit both wait through
// it, each with the few differences it needs named in KeyWatchOptions.
namespace quipwall {

/// Where one caller of the key wait departs from the common pass. The
/// defaults are GetKey's.
struct KeyWatchOptions {
  /// When the caller's byte is taken. False (GetKey): with the local key,
  /// before the hot-key test and the watchdog, so a caller's byte of the
  /// same pass hides a local hot key and is used up even when the watchdog
  /// then ends the visit. True (LineEdit): only after the hot-key test and
  /// the watchdog found the visit still going, so the sysop's hot key works
  /// while the caller types and a line that ends there leaves the caller's
  /// byte unread.
  bool caller_byte_after_watchdog = false;

  /// What ends the pass after the idle test. True (GetKey): any bit of
  /// ExitFlags, so a carrier found lost while the bell was printed drops
  /// the key of that pass. False (LineEdit): only its own time-out; the key
  /// is still handed back, and the next pass sees the other bits.
  bool any_exit_flag_ends_after_idle = true;
};

/// Waits for keys from either side of the line while keeping watch over
/// the visit: each pass reads the local keyboard and the caller's key
/// (the caller's wins and the local key is lost), notices the sysop's
/// local hot key (never a caller's key), runs TimeCheck, measures the time
/// without a key on the steady clock (one bell as the limit nears, then the
/// time-out when it reaches IdleLimit) and, when nothing came, blocks until
/// input may have come or the next of those falls due (the bell, the
/// idle limit, the clock's next minute, where a time limit may run out),
/// asleep in between. The idle time restarts at every key
/// handed back; the bell rings at most once for the life of one KeyWatch.
class KeyWatch {
 public:
  /// The idle time starts now.
  KeyWatch(DoorKit& kit, KeyWatchOptions options)
      : kit_(kit), options_(options), idle_since_(kit.platform.clock.Steady()) {}

  /// The next key, from either side: one byte, or NUL + scan code for an
  /// extended one (SerialKit::ReadKey decodes the caller's). Empty text once any bit of ExitFlags
  /// is set; a call made while one already is, or while there is nobody
  /// to wait for, reads no key at all.
  std::string NextKey();

 private:
  /// One pass: the key it found (empty text for none), or nothing when
  /// the visit is ending.
  std::optional<std::string> Pass();
  bool TakeCallerKey(std::string& key);
  void NoticeHotKey(const std::string& key);
  void WatchIdleTime();
  void WaitForNextPass();
  std::chrono::milliseconds UntilDue();

  DoorKit& kit_;
  const KeyWatchOptions options_;
  /// When the last key came, or the watch began.
  std::chrono::milliseconds idle_since_;
  bool warned_ = false;
};

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_KEY_WATCH_H_
