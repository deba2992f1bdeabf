/*
 * Drives GetKey over a fake console, serial port, clock and key wait, and checks which key comes
 * back, what ends a wait and what reaches the two screens. A test queues input or sets an on_wait
 * hook that acts during a chosen wait, then calls GetKey. An empty string means no key was given,
 * and state.ExitFlags tells why when the visit is ending. The kit serves a local caller until
 * ConnectRemoteCaller runs, so tests with serial input call that first. Queues, wait counts and
 * exit flags run on from one GetKey call to the next within a test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "doorkit/door_clock.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/door_print.h"
#include "doorkit/get_key.h"
#include "doorkit/kit_test.h"
#include "doorkit/program_end.h"
#include "fakes/fake_platform.h"
#include "platform/linux_dos_files.h"

namespace quipwall {
namespace {

using testing::FakePlatform;
using testing::ScopedTempDir;

// One ring reaches the remote caller as these three BEL bytes but counts as a single beep on the
// local console.
constexpr std::string_view kBellBytes = "\a\a\a";

/// A kit on the fakes, right after DoorInit, with no minute change pending
/// and no time limit in the way.
class GetKeyTest : public ::testing::Test, protected KeyWaitRig {};

// Both times are seconds from the start of the wait, which here equal numbers of waits. The bell
// comes a minute before a limit of four minutes, 240 - 60 = 180, but halfway through a limit of
// one minute, at 30.
struct IdleCase {
  int idle_minutes;
  long bell_after_seconds;
  long end_after_seconds;
};

class GetKeyIdleTest : public GetKeyTest, public ::testing::WithParamInterface<IdleCase> {};

// The fake clock moves one second per wait. The limit is time without a
// key, so the second of the minute the wait starts at changes nothing; 0
// minutes counts as one.
TEST_P(GetKeyIdleTest, RingsOnceThenTimesOutAtTheLimitWhereverTheMinuteStands) {
  const IdleCase idle = GetParam();
  for (const int start_second : {0, 1, 30, 58, 59}) {
    SCOPED_TRACE(::testing::Message() << "starting at :" << start_second);
    // A new rig for each start second, used in place of the fixture's own, because the ExitFlags
    // left by one time-out would end the next GetKey at once and the beeps and waits would add up.
    KeyWaitRig rig;
    rig.ConnectRemoteCaller();
    rig.fakes.clock.Set(12, 0, start_second, 90);
    rig.kit.state.IdleMinutes = static_cast<std::int16_t>(idle.idle_minutes);
    long waits_before_bell = 0;
    // The hook runs at every wait, so a ring after the 180th wait is first seen in the 181st and
    // the count stops at 180.
    rig.fakes.key_wait.on_wait = [&](long) {
      if (rig.fakes.console.beeps == 0) ++waits_before_bell;
    };

    EXPECT_EQ(GetKey(rig.kit, 0), "");

    EXPECT_EQ(rig.kit.state.ExitFlags, exit_flag::kInactivity);
    EXPECT_EQ(rig.fakes.console.beeps, 1);
    EXPECT_EQ(rig.fakes.serial.sent, kBellBytes);
    EXPECT_EQ(waits_before_bell, idle.bell_after_seconds);
    EXPECT_EQ(rig.fakes.key_wait.waits, idle.end_after_seconds);
  }
}

INSTANTIATE_TEST_SUITE_P(IdleMinutes, GetKeyIdleTest,
                         ::testing::Values(IdleCase{4, 180, 240}, IdleCase{1, 30, 60},
                                           IdleCase{0, 30, 60}));

// A wait that ends 59 s in still has the key that comes then; the next
// wait has the whole limit again from that key.
TEST_F(GetKeyTest, AKeyJustBeforeTheLimitGivesAnotherWholeMinute) {
  ConnectRemoteCaller();
  kit.state.IdleMinutes = 1;
  fakes.clock.Set(12, 0, 58);
  fakes.key_wait.on_wait = [&](long waits) {
    // The count passed in is a running total over both calls, so the key comes once, in the 50th
    // wait of the first call.
    if (waits == 50) fakes.serial.Type("k");
  };

  EXPECT_EQ(GetKey(kit, 0), "k");
  EXPECT_EQ(kit.state.ExitFlags, 0);
  EXPECT_EQ(GetKey(kit, 0), "");
  EXPECT_EQ(kit.state.ExitFlags, exit_flag::kInactivity);
  // After the key the second call waits 60 s more, not the 10 s that were left of the first
  // minute.
  EXPECT_EQ(fakes.key_wait.waits, 50 + 60);
}

TEST_F(GetKeyTest, KeyBeforeTheLimitNeitherRingsNorTimesOut) {
  ConnectRemoteCaller();
  fakes.key_wait.on_wait = [&](long waits) {
    // The bell would be due at 180 s under a four-minute limit, so this key comes ten seconds
    // ahead of it.
    if (waits == 170) fakes.serial.Type("k");
  };

  EXPECT_EQ(GetKey(kit, 0), "k");
  EXPECT_EQ(kit.state.ExitFlags, 0);
  EXPECT_EQ(fakes.console.beeps, 0);
  EXPECT_EQ(fakes.serial.sent, "");
}

// The flag picks the condition to set up and is also the result expected in ExitFlags.
struct WatchdogCase {
  const char* name;
  std::int16_t flag;
  long expected_waits;
};

class GetKeyWatchdogTest : public GetKeyTest, public ::testing::WithParamInterface<WatchdogCase> {};

// The carrier drops after the third wait; the time limit is the current
// minute, which still counts as time left until the clock passes it.
TEST_P(GetKeyWatchdogTest, WatchdogEndsTheWait) {
  const WatchdogCase c = GetParam();
  ConnectRemoteCaller();
  // The 60 waits expected for this case are one whole minute, so the case relies on the fake clock
  // starting at the beginning of a minute.
  if (c.flag == exit_flag::kTimeUsedUp) kit.state.EndMinute = ClockMinutes(kit);
  fakes.key_wait.on_wait = [&](long waits) {
    if (c.flag == exit_flag::kCarrierLost && waits == 3) fakes.serial.carrier = false;
  };

  EXPECT_EQ(GetKey(kit, 0), "");
  EXPECT_EQ(kit.state.ExitFlags, c.flag);
  EXPECT_EQ(fakes.key_wait.waits, c.expected_waits);
}

INSTANTIATE_TEST_SUITE_P(Watchdog, GetKeyWatchdogTest,
                         ::testing::Values(WatchdogCase{"CarrierLost", exit_flag::kCarrierLost, 3},
                                           WatchdogCase{"TimeUsedUp", exit_flag::kTimeUsedUp, 60}),
                         [](const ::testing::TestParamInfo<WatchdogCase>& param_info) {
                           // GoogleTest puts this into the test's name, so a case name must be
                           // unique and made of letters, digits or underscores, without blanks.
                           return param_info.param.name;
                         });

// No caller is connected here. The hot key is not handed back as a key: the result is empty and
// only the flag tells of it.
TEST_F(GetKeyTest, LocalHotKeyEndsTheWait) {
  fakes.key_wait.on_wait = [&](long waits) {
    if (waits == 3) fakes.console.PressExtended(kHotKeyCode);
  };

  EXPECT_EQ(GetKey(kit, 0), "");
  EXPECT_EQ(kit.state.ExitFlags, exit_flag::kHotKey);
  EXPECT_EQ(fakes.key_wait.waits, 3);
}

TEST_F(GetKeyTest, CallerBytesCannotMakeTheHotKey) {
  ConnectRemoteCaller();
  // These are the two bytes that stand for the hot key when it comes from the console. Sent raw by
  // the caller they come back as two separate one-byte keys.
  fakes.serial.Type(std::string{'\0', static_cast<char>(kHotKeyCode)});

  EXPECT_EQ(GetKey(kit, 0), std::string(1, '\0'));
  EXPECT_EQ(GetKey(kit, 0), std::string(1, static_cast<char>(kHotKeyCode)));
  EXPECT_EQ(kit.state.ExitFlags, 0);

  // Nor can the caller's own F12, which decodes to the same extended key.
  static_assert(kHotKeyCode == 134);
  fakes.serial.Type("\x1b[24~");
  // 0x86 is the 134 asserted above. The length has to be given because a string built from the
  // bare literal would stop at its leading NUL.
  EXPECT_EQ(GetKey(kit, 0), std::string("\0\x86", 2));
  EXPECT_EQ(kit.state.ExitFlags, 0);
}

TEST_F(GetKeyTest, CallAfterExitFlagsSetReturnsAtOnceAndConsumesNoKey) {
  ConnectRemoteCaller();
  kit.state.ExitFlags = exit_flag::kTimeUsedUp;
  fakes.console.Type("l");
  fakes.serial.Type("r");

  // Echo is on, so a key taken by mistake would also show up in the sent bytes.
  EXPECT_EQ(GetKey(kit, 1), "");
  EXPECT_EQ(fakes.console.keys.size(), 1u);
  EXPECT_EQ(fakes.serial.incoming.size(), 1u);
  EXPECT_EQ(fakes.key_wait.waits, 0);
  EXPECT_EQ(fakes.serial.sent, "");
}

// A sysop's tool shows the door's screens with nobody at either side: a
// pause passes at once, prints what it prints and leaves the visit going.
TEST_F(GetKeyTest, WithNobodyToWaitForAWaitEndsAtOnceWithoutReadingOrEndingTheVisit) {
  ConnectRemoteCaller();
  kit.nobody_to_wait_for = true;
  fakes.console.Type("l");
  fakes.serial.Type("r");

  EXPECT_EQ(GetKey(kit, 1), "");
  // The ~P becomes the pause prompt in the sent text, and its wait too must leave both queued keys
  // unread.
  DoorPrint(kit, "Erasing post...~P", 0);

  EXPECT_EQ(kit.state.ExitFlags, 0);
  EXPECT_EQ(fakes.key_wait.waits, 0);
  EXPECT_EQ(fakes.console.keys.size(), 1u);
  EXPECT_EQ(fakes.serial.incoming.size(), 1u);
  EXPECT_EQ(fakes.serial.sent, "Erasing post...Press any key to continue");
}

TEST_F(GetKeyTest, CallerByteWinsOverLocalKeyOfTheSamePass) {
  ConnectRemoteCaller();
  fakes.console.Type("l");
  fakes.serial.Type("r");

  EXPECT_EQ(GetKey(kit, 0), "r");
  EXPECT_TRUE(fakes.console.keys.empty()) << "the local key of that pass is lost";
}

TEST_F(GetKeyTest, KeysComeBackAsTheirBytes) {
  struct Case {
    const char* name;
    bool from_caller;
    std::string pressed;
    std::string expected;
  };
  // NUL keys are built from character lists or counts, since a plain literal would end at the NUL.
  // A case must use up its whole input, or the rest would be read by the next one. A lone ESC is a
  // key, while ESC with a known sequence behind it is decoded or, for the report, dropped so that
  // the q comes first.
  const std::vector<Case> cases = {
      {"local F1 is NUL 59", false, std::string{'\0', 59}, std::string{'\0', 59}},
      {"local letter", false, "y", "y"},
      {"caller ESC", true, "\x1b", "\x1b"},
      {"caller high byte", true, "\xC8", "\xC8"},
      {"caller NUL", true, std::string(1, '\0'), std::string(1, '\0')},
      {"caller Left arrow is NUL 75", true, "\x1b[D", std::string{'\0', 75}},
      {"caller F1 is NUL 59", true, "\x1bOP", std::string{'\0', 59}},
      {"caller's terminal report is no key", true, "\x1b[12;40Rq", "q"},
  };
  ConnectRemoteCaller();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.from_caller) {
      fakes.serial.Type(c.pressed);
    } else {
      // One queue entry is one local key, so a NUL and its code go in together and come out of one
      // GetKey call.
      fakes.console.keys.push_back(c.pressed);
    }
    EXPECT_EQ(GetKey(kit, 0), c.expected);
  }
}

TEST_F(GetKeyTest, EchoShowsTheKeyOnBothSides) {
  ConnectRemoteCaller();
  for (int echo : {0, 1}) {
    SCOPED_TRACE(echo);
    fakes.serial.sent.clear();
    fakes.console.printed.clear();
    fakes.serial.Type("y");

    EXPECT_EQ(GetKey(kit, echo), "y");
    const std::string shown = echo != 0 ? "y" : "";
    EXPECT_EQ(fakes.serial.sent, shown);
    EXPECT_EQ(fakes.console.printed, shown);
  }
}

// 0x48 is 72, the Up arrow, and 0x3b is 59, F1. Both calls ask for echo, so the empty output is
// due to the kind of key.
TEST_F(GetKeyTest, ExtendedKeysFromEitherSideAreNotEchoed) {
  ConnectRemoteCaller();
  fakes.serial.Type("\x1b[A");
  EXPECT_EQ(GetKey(kit, 1), std::string("\0\x48", 2));
  fakes.console.PressExtended(59);
  EXPECT_EQ(GetKey(kit, 1), std::string("\0\x3b", 2));

  EXPECT_EQ(fakes.serial.sent, "");
  EXPECT_EQ(fakes.console.printed, "");
}

// With no remote caller the console is the only source of keys. Once it has ended and its queue is
// empty, waiting could not bring another, so GetKey throws without a single wait.
TEST_F(GetKeyTest, EndedLocalInputEndsTheProgramForALocalCaller) {
  fakes.console.Type("a");
  fakes.console.input_ended = true;

  EXPECT_EQ(GetKey(kit, 0), "a") << "keys still queued come first";
  EXPECT_THROW(GetKey(kit, 0), ProgramEnd);
  EXPECT_EQ(fakes.key_wait.waits, 0);
}

TEST_F(GetKeyTest, EndedLocalInputLeavesARemoteCallersWaitGoingOn) {
  ConnectRemoteCaller();
  fakes.console.input_ended = true;
  fakes.key_wait.on_wait = [&](long waits) {
    if (waits == 5) fakes.serial.Type("z");
  };

  EXPECT_EQ(GetKey(kit, 0), "z");
  EXPECT_EQ(fakes.key_wait.waits, 5);
}

}  // namespace
}  // namespace quipwall
