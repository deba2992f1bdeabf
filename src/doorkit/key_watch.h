#ifndef QUIPWALL_DOORKIT_KEY_WATCH_H_
#define QUIPWALL_DOORKIT_KEY_WATCH_H_

#include <optional>
#include <string>

#include "doorkit/door_kit.h"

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

  /// Where the bell test stands. False (GetKey): inside the minute test,
  /// so with IdleMinutes 0 the bell waits for the first minute change and
  /// the time-out comes in the same pass. True (LineEdit): on every pass,
  /// so with IdleMinutes 0 the editor rings as soon as it starts to wait
  /// and times out at the first minute change.
  bool bell_test_on_every_pass = false;

  /// What ends the pass after the idle count. True (GetKey): any bit of
  /// ExitFlags, so a carrier found lost while the bell was printed drops
  /// the key of that pass. False (LineEdit): only its own time-out; the key
  /// is still handed back, and the next pass sees the other bits.
  bool any_exit_flag_ends_after_idle = true;
};

/// Waits for keys from either side of the line while keeping watch over
/// the visit: each pass reads the local keyboard and the caller's key
/// (the caller's wins and the local key is lost), notices the sysop's
/// local hot key (never a caller's key), runs TimeCheck, counts minute changes without a key
/// (one bell as the limit nears, then the time-out) and, when nothing
/// came, blocks until input may have come or the next second begins.
/// The idle count restarts at every key handed back; the bell rings at
/// most once for the life of one KeyWatch.
class KeyWatch {
 public:
  KeyWatch(DoorKit& kit, KeyWatchOptions options) : kit_(kit), options_(options) {}

  /// The next key, from either side: one byte, or NUL + scan code for an
  /// extended one (SerialKit::ReadKey decodes the caller's). Empty text once any bit of ExitFlags
  /// is set; a call made while one already is reads no key at all.
  std::string NextKey();

 private:
  /// One pass: the key it found (empty text for none), or nothing when
  /// the visit is ending.
  std::optional<std::string> Pass();
  bool TakeCallerKey(std::string& key);
  void NoticeHotKey(const std::string& key);
  void WatchIdleMinutes();
  void WaitForNextPass();

  DoorKit& kit_;
  const KeyWatchOptions options_;
  int idle_count_ = 0;
  bool warned_ = false;
};

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_KEY_WATCH_H_
