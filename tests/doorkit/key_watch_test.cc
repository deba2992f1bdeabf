#include "doorkit/key_watch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "doorkit/door_clock.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/kit_test.h"
#include "fakes/fake_platform.h"
#include "platform/linux_dos_files.h"

namespace quipwall {
namespace {

using testing::FakePlatform;
using testing::ScopedTempDir;

/// A kit on the fakes, right after DoorInit, with a caller on COM1, no
/// minute change pending and no time limit in the way.
struct KeyWatchRig : KeyWaitRig {
  KeyWatchRig() { ConnectRemoteCaller(); }
};

class KeyWatchTest : public ::testing::Test, protected KeyWatchRig {};

/// What one NextKey gave: the key, the flags then set, the caller's bytes
/// still unread and the waits done.
struct Seen {
  std::string key;
  std::int16_t flags;
  std::size_t unread;
  long waits;
};

/// One situation met with GetKey's options and with one option flipped to
/// the editor's way.
struct OptionCase {
  const char* name;
  bool KeyWatchOptions::*option;
  std::function<void(DoorKit&, FakePlatform&)> arrange;
  Seen with_default;
  Seen with_flipped;
};

class KeyWatchOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(KeyWatchOptionTest, EachOptionChangesWhatItNames) {
  const OptionCase& c = GetParam();
  for (const bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "option flipped" : "GetKey's options");
    KeyWatchRig rig;
    c.arrange(rig.kit, rig.fakes);
    KeyWatchOptions options;
    if (flipped) options.*c.option = !(options.*c.option);
    KeyWatch watch(rig.kit, options);
    const Seen& want = flipped ? c.with_flipped : c.with_default;

    EXPECT_EQ(watch.NextKey(), want.key);
    EXPECT_EQ(rig.kit.state.ExitFlags, want.flags);
    EXPECT_EQ(rig.fakes.serial.incoming.size(), want.unread);
    EXPECT_EQ(rig.fakes.key_wait.waits, want.waits);
    if (want.flags != 0) {
      EXPECT_EQ(watch.NextKey(), "") << "a visit that is ending gives no more keys";
      EXPECT_EQ(rig.fakes.key_wait.waits, want.waits);
    }
  }
}

// Each arrangement is one pass's worth of input; the fake clock moves one
// second per wait.
INSTANTIATE_TEST_SUITE_P(
    Options, KeyWatchOptionTest,
    ::testing::Values(
        // The caller's byte hides the local hot key of the same pass, or
        // the hot key ends the wait and the byte stays unread.
        OptionCase{"HotKeyBesideACallerByte", &KeyWatchOptions::caller_byte_after_watchdog,
                   [](DoorKit& /*kit*/, FakePlatform& fakes) {
                     fakes.console.PressExtended(kHotKeyCode);
                     fakes.serial.Type("r");
                   },
                   Seen{"r", 0, 0, 0}, Seen{"", exit_flag::kHotKey, 1, 0}},
        // The time limit passed: the caller's byte of that pass is used up,
        // or left where it is.
        OptionCase{"TimeUpBesideACallerByte", &KeyWatchOptions::caller_byte_after_watchdog,
                   [](DoorKit& kit, FakePlatform& fakes) {
                     kit.state.EndMinute = ClockMinutes(kit) - 1;
                     fakes.serial.Type("r");
                   },
                   Seen{"", exit_flag::kTimeUsedUp, 0, 0}, Seen{"", exit_flag::kTimeUsedUp, 1, 0}},
        // The bell's own output finds the carrier gone: the key of that
        // pass is dropped, or still handed back.
        OptionCase{"CarrierLostWhileRinging", &KeyWatchOptions::any_exit_flag_ends_after_idle,
                   [](DoorKit& kit, FakePlatform& fakes) {
                     kit.state.IdleMinutes = 1;  // rings after 30 s without a key
                     fakes.serial.drop_carrier_after_sends = 0;
                     fakes.key_wait.on_wait = [&fakes](long waits) {
                       if (waits == 30) fakes.serial.Type("r");
                     };
                   },
                   Seen{"", exit_flag::kCarrierLost, 0, 30},
                   Seen{"r", exit_flag::kCarrierLost, 0, 30}}),
    [](const ::testing::TestParamInfo<OptionCase>& param_info) { return param_info.param.name; });

// Silence until the bell, a key, then silence again: the key restarts the
// idle time, but the bell of this watch has rung and does not ring again.
TEST_F(KeyWatchTest, AKeyRestartsTheIdleTimeButNotTheBell) {
  kit.state.IdleMinutes = 2;
  fakes.key_wait.on_wait = [&](long waits) {
    if (waits == 90) fakes.serial.Type("k");
  };
  KeyWatch watch(kit, KeyWatchOptions{});

  EXPECT_EQ(watch.NextKey(), "k");
  EXPECT_EQ(fakes.console.beeps, 1) << "rung a minute before the limit";
  EXPECT_EQ(kit.state.ExitFlags, 0);

  EXPECT_EQ(watch.NextKey(), "");
  EXPECT_EQ(kit.state.ExitFlags, exit_flag::kInactivity);
  EXPECT_EQ(fakes.console.beeps, 1);
  EXPECT_EQ(fakes.key_wait.waits, 90 + 120) << "two minutes after the key at 90 s";
}

// Between passes the watch sleeps until the first thing falls due: the
// bell, the idle limit or the clock's next minute (where a time limit may
// run out; a timer tick after it). The fake wait moves one second a time,
// so the n-th wait starts n - 1 seconds into the watch.
TEST_F(KeyWatchTest, EachWaitAsksForTheTimeUntilTheNextThingFallsDue) {
  kit.state.IdleMinutes = 3;  // the bell at 2 minutes, the limit at 3
  fakes.clock.Set(12, 0, 30);
  KeyWatch watch(kit, KeyWatchOptions{});
  EXPECT_EQ(watch.NextKey(), "");
  ASSERT_EQ(fakes.key_wait.asked.size(), 180u);
  struct Case {
    const char* due;
    long second;  // into the watch
    long long asked_ms;
  };
  const Case cases[] = {
      {"the minute (12:00:59.5) before the bell", 0, 29'555},
      {"the bell (at 2:00) before the minute (12:02:59.5)", 100, 20'000},
      {"the minute after the bell rang", 121, 28'555},
      {"the idle limit (at 3:00) before the minute", 170, 10'000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fakes.key_wait.asked[static_cast<std::size_t>(c.second)].count(), c.asked_ms)
        << c.due;
  }
}

// The time of day starting again from 0 at midnight does not end the
// wait early nor hold it: a minute across midnight is a minute.
TEST_F(KeyWatchTest, AMinuteAcrossMidnightIsAMinute) {
  kit.state.IdleMinutes = 1;
  fakes.clock.Set(23, 59, 58);
  KeyWatch watch(kit, KeyWatchOptions{});

  EXPECT_EQ(watch.NextKey(), "");
  EXPECT_EQ(fakes.key_wait.waits, 60) << "a minute across midnight";
}

}  // namespace
}  // namespace quipwall
