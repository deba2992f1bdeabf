/*
 * Runs the farewell to the end of the program and checks the exact bytes sent, the time slept on
 * the fake clock and the release of the port. An ANSI caller gets the door's name redrawn in 16
 * colours with a wait at each step, then the closing lines; a plain caller gets the closing lines
 * alone, without waiting.
 */
#include "visit/farewell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fakes/record_bytes.h"
#include "fakes/screen_text.h"
#include "visit/visit_test_support.h"

namespace quipwall {
namespace {

using testing::FixedText;
using testing::Occurrences;
using testing::ScreenRows;
using visit_testing::VisitRig;
using Ending = VisitRig::Ending;

/// The SGR sequence that sets screen colour `color` (0..15) on black.
std::string SgrFor(int color) {
  // Screen colours count blue as 1 and red as 4, while SGR has them the other way round, hence the
  // table. Colour 9 is 9 % 8 = 1, so 34 with the bright prefix: 0;1;34;40.
  static constexpr int kAnsi[] = {30, 34, 32, 36, 31, 35, 33, 37};
  const std::string bright = color >= 8 ? "1;" : "";
  return "\x1b[0;" + bright + std::to_string(kAnsi[color % 8]) + ";40m";
}

TEST(FarewellTest, AnsiCallerSeesTheNameCycleThroughEveryColourThenTheClosingLines) {
  VisitRig rig;
  rig.visit.KitBannerText = "Test kit 1.0";
  rig.door.kit.state.ForeColor = 7;  // as the menu's prompt leaves it
  rig.fakes.clock.Set(15, 30, 0, 0);

  ASSERT_EQ(rig.Run(Farewell), Ending::kProgramEnded);
  std::string expected = "\x1b[2J\x1b[H" + SgrFor(15) + SgrFor(9) + "\x1b[10;1HThanks for using ";
  // "Thanks for using " is 17 characters long, so the name starts at column 18, and each step
  // overwrites the one before.
  for (int color = 0; color < 16; ++color) expected += "\x1b[10;18H" + SgrFor(color) + "Quipwall";
  // The name goes out padded to 30 characters; the screen rows compared further down show no
  // padding.
  expected += SgrFor(15) + ", " + FixedText("Jane Caller", 30) + "\r\n\r\n";
  expected += SgrFor(4) + "Quipwall " + SgrFor(9) + "for " + SgrFor(10) + "Spitfire " + SgrFor(15) +
              "BBS\r\nTest kit 1.0\r\n";
  EXPECT_EQ(rig.fakes.serial.sent, expected);
  EXPECT_EQ(rig.fakes.serial.close_calls, 1);

  const std::vector<std::string> rows = ScreenRows(rig.fakes.console);
  ASSERT_GE(rows.size(), 13u);
  EXPECT_EQ(rows[9], "Thanks for using Quipwall, Jane Caller");
  EXPECT_EQ(rows[11], "Quipwall for Spitfire BBS");
  EXPECT_EQ(rows[12], "Test kit 1.0");
  EXPECT_EQ(rig.fakes.console.Screen().At(10, 18).attribute & 0x0F, 15);
  // Each of the 16 steps lasts until the time of day has moved on.
  EXPECT_GE(rig.fakes.clock.slept_ms, 16 * 10);
  EXPECT_LE(rig.fakes.clock.slept_ms, 16 * 60);
}

TEST(FarewellTest, PlainCallerGetsNoThanksLineNoColoursAndNoWaiting) {
  VisitRig rig;
  rig.door.kit.state.AnsiMode = false;
  rig.door.kit.state.ColorMode = false;
  rig.visit.KitBannerText = "Test kit 1.0";

  ASSERT_EQ(rig.Run(Farewell), Ending::kProgramEnded);
  EXPECT_EQ(rig.fakes.serial.sent, "\r\n\r\n\r\n\r\nQuipwall for Spitfire BBS\r\nTest kit 1.0\r\n");
  EXPECT_EQ(rig.fakes.clock.slept_ms, 0);
  EXPECT_EQ(rig.fakes.serial.close_calls, 1);
}

TEST(FarewellTest, EmptyBannerLeavesAnEmptyLastLine) {
  VisitRig rig;
  rig.door.kit.state.AnsiMode = false;
  rig.door.kit.state.ColorMode = false;
  ASSERT_EQ(rig.Run(Farewell), Ending::kProgramEnded);
  EXPECT_EQ(rig.fakes.serial.sent, "\r\n\r\n\r\n\r\nQuipwall for Spitfire BBS\r\n\r\n");
}

TEST(FarewellTest, StepReachingMidnightEndsWithinATick) {
  VisitRig rig;
  rig.fakes.clock.Set(23, 59, 59, 99);
  // This leaves 5 ms until midnight, when the time of day drops back to zero. A step waiting for a
  // larger value would then hang on, which the upper bound on the sleep would catch.
  rig.fakes.clock.Advance(std::chrono::milliseconds(5));

  ASSERT_EQ(rig.Run(Farewell), Ending::kProgramEnded);
  // Sixteen from the colour steps and one from the closing line.
  EXPECT_EQ(Occurrences(rig.fakes.serial.sent, "Quipwall"), 17u);
  EXPECT_LE(rig.fakes.clock.slept_ms, 16 * 60);
}

TEST(FarewellTest, LostCarrierStopsTheOutputButTheStepsStillWaitAndThePortIsReleased) {
  VisitRig rig;
  rig.fakes.serial.carrier = false;
  ASSERT_EQ(rig.Run(Farewell), Ending::kProgramEnded);
  EXPECT_EQ(rig.fakes.serial.sent, "");
  // The waits do not depend on the caller still being there, so the lower bound matches that of a
  // connected ANSI caller.
  EXPECT_GE(rig.fakes.clock.slept_ms, 16 * 10);
  EXPECT_EQ(rig.fakes.serial.close_calls, 1);
}

}  // namespace
}  // namespace quipwall
