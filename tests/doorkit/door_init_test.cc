/*
 * Checks what DoorInit sets and what it leaves alone in a kit already used, along with two tables
 * of terminal codes. The end of the visit is worked out from the clock, so the clock has to be set
 * before DoorInit is called.
 */
#include "doorkit/door_init.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "doorkit/door_clock.h"
#include "doorkit/door_kit.h"
#include "fakes/fake_platform.h"

namespace quipwall {
namespace {

class DoorInitTest : public ::testing::Test {
 protected:
  testing::NoFiles files;
  testing::FakePlatform fakes{files};
  DoorKit kit{fakes.platform()};
};

TEST_F(DoorInitTest, EndMinuteIsThirtyPastTheClockEvenNearMidnight) {
  // Half a second before midnight rounds up to minute 1440, and 30 more gives 1470: the end minute
  // runs on past the day instead of wrapping to 30.
  fakes.clock.Set(23, 59, 59, 50);
  DoorInit(kit);
  EXPECT_EQ(kit.state.EndMinute, ClockMinutes(kit) + 30);
  EXPECT_EQ(kit.state.EndMinute, 1470);
}

TEST(DoorKitCodesTest, MapsScreenColoursToAnsiWithRedAndBrownApart) {
  // The index is the screen's colour number, whose blue and red bits are swapped against ANSI: 1
  // gives 34 and 4 gives 31.
  const std::array<std::int16_t, 8> expected = {30, 34, 32, 36, 31, 35, 33, 37};
  EXPECT_EQ(kAnsiForeCodes, expected);
  EXPECT_EQ(kAnsiForeCodes[4], 31);
  EXPECT_EQ(kAnsiForeCodes[6], 33);
}

TEST(DoorKitCodesTest, HoldsTheCursorStepOfEachWritingDirection) {
  const std::string up = "\x1b[1A";
  const std::string down = "\x1b[1B";
  const std::string left = "\x1b[1D";
  // Writing a character already moves the cursor one to the right, so staying in the column takes
  // one step left and going leftwards takes two.
  const std::array<std::string, 9> expected = {
      "", "", left + down, left + left, left + up, down, left + left + down, left + left + up, up,
  };
  for (std::size_t i = 1; i <= 8; ++i) {
    EXPECT_EQ(kDirectionCodes[i], expected[i]) << "direction " << i;
  }
  EXPECT_EQ(kDirectionCodes[6].size(), 12u);
}

TEST_F(DoorInitTest, ASecondCallRestoresDefaultsButKeepsColoursAndDirection) {
  DoorInit(kit);
  DoorState& s = kit.state;
  s.ExitFlags = exit_flag::kCarrierLost | exit_flag::kInactivity;
  s.PortNumber = 2;
  s.AnsiMode = false;
  s.ColorMode = false;
  s.ForeColor = 14;
  s.BackColor = 1;
  s.Direction = 3;
  s.LastMinute = 600;

  DoorInit(kit);
  EXPECT_EQ(s.ExitFlags, 0);
  EXPECT_EQ(s.PortNumber, 0);
  EXPECT_EQ(s.AnsiMode, 1);
  EXPECT_EQ(s.ColorMode, 1);
  EXPECT_EQ(s.ForeColor, 14);
  EXPECT_EQ(s.BackColor, 1);
  EXPECT_EQ(s.Direction, 3);
  EXPECT_EQ(s.LastMinute, 600);
}

}  // namespace
}  // namespace quipwall
