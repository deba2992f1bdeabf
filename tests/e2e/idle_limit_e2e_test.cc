// The idle limit as a caller meets it: time without a key, whatever second
// of the minute the wait began at. The program's test build takes its time
// of day from a file the test moves on, so a minute passes at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"

namespace quipwall::e2e {
namespace {

/// A board whose visits tolerate `idle_minutes` without a key.
class IdleBoard : public BoardFolder {
 public:
  explicit IdleBoard(int idle_minutes) {
    SetupFields setup;
    setup.local_display_on = 0;
    setup.inactivity_minutes = static_cast<std::int16_t>(idle_minutes);
    WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes(setup));
    WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, "Old Author"));
    WriteDoorFile("SFQUIPWL.TXT", "An older post\r\n");
    WriteCallerFiles(*this);
  }

  DoorOptions Jane() const { return VisitOptions("SF/SFDOORS.DAT"); }

  /// Why the log says the visit ended: the reasons of its end lines.
  std::vector<std::string> EndReasons(pid_t pid) const {
    std::vector<std::string> reasons;
    for (const std::string& event : EventsOf(ReadLog(Path("DOOR/SFQUIPWL.LOG")), pid)) {
      if (event.rfind("end:", 0) == 0) reasons.push_back(event.substr(event.rfind(", ") + 2));
    }
    return reasons;
  }
};

/// Reads of the clock that take the door through a few whole key-wait
/// passes at the time set (a pass reads it two or three times).
constexpr int kSomePassesLooks = 8;

constexpr double kNoon = 12 * 3600.0;

/// Moves the clock to `seconds` and waits until the door has run a few
/// passes there; a test failure when the door ended.
void ExpectStillIn(DoorProcess& door, const TestClock& clock, double seconds) {
  clock.Set(seconds);
  const bool looked = clock.WaitForLooks(door, kSomePassesLooks);
  EXPECT_TRUE(door.Running()) << "ended at " << seconds << ": " << door.LineOutput();
  EXPECT_TRUE(looked) << "the door never looked at the clock at " << seconds;
}

/// Moves the clock to `seconds` and expects the visit to end by itself.
void ExpectEnded(DoorProcess& door, const TestClock& clock, double seconds) {
  clock.Set(seconds);
  const ExitStatus status = door.WaitForExit();
  EXPECT_TRUE(status.exited) << "still in at " << seconds << ": " << door.LineOutput();
  EXPECT_EQ(status.code, 0);
}

// With the limit 1, an untouched visit is still in 59.9 s after it began
// to wait and gone by 60.5 s, wherever in the minute it began (and across
// midnight). Before, the limit counted changes of the minute, so a visit
// begun at :58 ended within seconds.
TEST(IdleLimitEndToEnd, AnUntouchedVisitEndsAMinuteAfterItBeganToWait) {
  for (const double start : {kNoon + 0.5, kNoon + 30, kNoon + 58, 86398.0}) {
    SCOPED_TRACE(::testing::Message() << "waiting from " << start << " s after midnight");
    IdleBoard board(1);
    const TestClock clock(board, start);
    DoorProcess jane(clock.On(board.Jane()));
    ASSERT_TRUE(jane.WaitForLine(kMenuPrompt)) << jane.LineOutput();

    ExpectStillIn(jane, clock, start + 59.9);
    EXPECT_NE(jane.LineOutput().find("\a\a\a"), std::string::npos) << "the bell warns first";
    EXPECT_EQ(board.EndReasons(jane.pid()), std::vector<std::string>{});
    ExpectEnded(jane, clock, start + 60.5);
    EXPECT_EQ(board.EndReasons(jane.pid()), std::vector<std::string>{"idle too long"});
  }
}

// A key 50 s into the wait gives the caller a whole minute from that key.
TEST(IdleLimitEndToEnd, AKeyGivesAnotherWholeMinute) {
  const double start = kNoon + 58;
  IdleBoard board(1);
  const TestClock clock(board, start);
  DoorProcess jane(clock.On(board.Jane()));
  ASSERT_TRUE(jane.WaitForLine(kMenuPrompt)) << jane.LineOutput();

  clock.Set(start + 50);
  ASSERT_TRUE(jane.WriteLine("C"));
  ASSERT_TRUE(jane.WaitForLine(kPause)) << jane.LineOutput();
  ExpectStillIn(jane, clock, start + 61);
  ExpectStillIn(jane, clock, start + 109.9);
  ExpectEnded(jane, clock, start + 110.5);
  EXPECT_EQ(board.EndReasons(jane.pid()), std::vector<std::string>{"idle too long"});
}

// The logon display's pause tolerates 3 minutes without a key, counted the
// same way.
TEST(IdleLimitEndToEnd, TheLogonDisplaysPauseEndsThreeMinutesAfterItBegan) {
  const double start = kNoon + 58;
  BoardFolder board;
  WriteFoundedBoard(board, SetupFields{}, "Old Author");
  const TestClock clock(board, start);
  DoorProcess logon(clock.On(board.LogonOptions()));
  ASSERT_TRUE(logon.WaitForLine(kPause)) << logon.LineOutput();

  ExpectStillIn(logon, clock, start + 62);
  ExpectStillIn(logon, clock, start + 179.9);
  ExpectEnded(logon, clock, start + 180.5);
}

}  // namespace
}  // namespace quipwall::e2e
