/*
 * Checks the functions that turn colours, cursor positions and a screen clear into text, either as
 * escape sequences for the caller's terminal or as the short macros that DoorPrint reads.
 * AnsiColorCode spells out the whole colour state each time. ColorCode and CursorCode instead
 * record the new state in the kit, and what ColorCode returns depends on the colours left by the
 * call before. ClearScreenCode clears the local console itself but leaves sending the remote text
 * to its caller.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "doorkit/ansi_codes.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/kit_test.h"

namespace quipwall {
namespace {

using AnsiCodesTest = KitTest;

TEST_F(AnsiCodesTest, AnsiColorCodeSetsTheWholeStateFromAReset) {
  struct Case {
    int fore, back;
    const char* expected;
  };
  // A foreground is a colour 0 to 7, plus 8 for bright and 16 for blink: 30 is 16 + 8 + 6, so it
  // gives 5, 1 and the code 33. Numbers out of range still give a code: the sign is dropped, so -3
  // is read as 3, and larger ones are capped, so 40 on 9 is read as 31 on 7.
  const Case cases[] = {
      {15, 0, "\x1b[0;1;37;40m"}, {4, 1, "\x1b[0;31;44m"},      {30, 7, "\x1b[0;1;5;33;47m"},
      {7, 0, "\x1b[0;37;40m"},    {0, 7, "\x1b[0;30;47m"},      {20, 1, "\x1b[0;5;31;44m"},
      {14, 0, "\x1b[0;1;33;40m"}, {9, 0, "\x1b[0;1;34;40m"},    {40, 9, "\x1b[0;1;5;37;47m"},
      {-4, 0, "\x1b[0;31;40m"},   {4, -3, "\x1b[0;31;46m"},     {16, 0, "\x1b[0;5;30;40m"},
      {23, 6, "\x1b[0;5;37;43m"}, {24, 2, "\x1b[0;1;5;30;42m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiColorCode(kit, c.fore, c.back), c.expected) << c.fore << " on " << c.back;
  }
}

TEST_F(AnsiCodesTest, AnsiColorCodeIsEmptyUnlessAnsiAndColourAreBothOn) {
  struct Case {
    bool ansi, color;
    bool sends;
  };
  const Case cases[] = {
      {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    kit.state.AnsiMode = c.ansi;
    kit.state.ColorMode = c.color;
    EXPECT_EQ(AnsiColorCode(kit, 12, 0).empty(), !c.sends) << c.ansi << "/" << c.color;
  }
}

TEST_F(AnsiCodesTest, ColorCodeBuildsTheShortestMacroForTheChange) {
  struct Case {
    std::int16_t fore_before, back_before;
    int fore, back;
    const char* expected;
    std::int16_t fore_after, back_after;
  };
  // With the background unchanged a single-digit macro is enough; otherwise both digits are sent,
  // background first. A blinking foreground has no digit of its own, so its blink goes into the
  // background digit: 20 on 1 is 4 with blink on 1, sent as 9 and 4, and the kit then holds 9 as
  // its background. A colour out of range gives no text and leaves the state alone.
  const Case cases[] = {
      {3, 0, 12, 0, "~C", 12, 0},  {3, 2, 12, 0, "`0C", 12, 0}, {0, 0, 20, 1, "`94", 20, 9},
      {0, 0, 31, 0, "`8F", 31, 8}, {5, 0, 5, 3, "`35", 5, 3},   {20, 9, 20, 2, "`A4", 20, 10},
      {7, 0, 7, 0, "", 7, 0},      {7, 0, 5, 8, "", 7, 0},  // background out of range
      {7, 0, 32, 0, "", 7, 0},                              // foreground out of range
      {7, 0, -1, 0, "", 7, 0},     {7, 0, 3, -1, "", 7, 0},
  };
  for (const Case& c : cases) {
    kit.state.ForeColor = c.fore_before;
    kit.state.BackColor = c.back_before;
    EXPECT_EQ(ColorCode(kit, c.fore, c.back), c.expected) << c.fore << " on " << c.back;
    EXPECT_EQ(kit.state.ForeColor, c.fore_after) << c.fore << " on " << c.back;
    EXPECT_EQ(kit.state.BackColor, c.back_after) << c.fore << " on " << c.back;
  }
}

TEST_F(AnsiCodesTest, ColorCodeGivesNothingTheSecondTime) {
  kit.state.ForeColor = 0;
  kit.state.BackColor = 0;
  EXPECT_EQ(ColorCode(kit, 10, 4), "`4A");
  EXPECT_EQ(ColorCode(kit, 10, 4), "");
}

TEST_F(AnsiCodesTest, ColorCodeGivesTheFarewellsSingleDigitMacros) {
  // Starting from 15 makes colour 0 a change; from 0 the first macro would be missing. The
  // background stays 0 throughout, which keeps each macro to one digit.
  kit.state.ForeColor = 15;
  kit.state.BackColor = 0;
  std::string macros;
  for (int fore = 0; fore <= 15; ++fore) macros += ColorCode(kit, fore, 0);
  EXPECT_EQ(macros, "~0~1~2~3~4~5~6~7~8~9~A~B~C~D~E~F");
}

TEST_F(AnsiCodesTest, CursorCodePutsTheRowFirstAndRemembersThePosition) {
  // The arguments are column, then row, but the macro holds row, then column, each as one byte:
  // row 10 is \x0a and column 18 is \x12.
  EXPECT_EQ(CursorCode(kit, 18, 10), std::string("~L\x0a\x12"));
  EXPECT_EQ(kit.state.CursorColumn, 18);
  EXPECT_EQ(kit.state.CursorRow, 10);
  EXPECT_EQ(CursorCode(kit, 80, 25), std::string("~L\x19\x50"));
}

// Terminals other than the PC's ANSI driver leave the cursor where it was
// on ESC[2J, so the remote text also sends it home, as the local clear does.
TEST_F(AnsiCodesTest, ClearScreenCodeClearsLocallyAndGivesTheRemoteText) {
  struct Case {
    bool local_display, ansi;
    const char* expected;
    int clears;
  };
  const Case cases[] = {
      {true, true, "\x1b[2J\x1b[H", 1},
      {true, false, "\r\n\r\n\r\n", 1},
      {false, true, "\x1b[2J\x1b[H", 0},
      {false, false, "\r\n\r\n\r\n", 0},
  };
  for (const Case& c : cases) {
    testing::FakeConsole console;
    console.Print("old text");
    DoorKit case_kit{Platform{console, fakes.serial, files, fakes.clock, fakes.key_wait}};
    DoorInit(case_kit);
    // DoorInit sets both modes on, so the case's values have to follow it.
    case_kit.state.LocalDisplay = c.local_display;
    case_kit.state.AnsiMode = c.ansi;
    EXPECT_EQ(ClearScreenCode(case_kit), c.expected);
    EXPECT_EQ(console.clears, c.clears);
    // The first cell still holds the o of "old text" when the local screen was left alone.
    EXPECT_EQ(console.Screen().At(1, 1).byte, c.clears ? ' ' : 'o');
  }
  EXPECT_EQ(fakes.serial.sent, "") << "the caller sends the result, not ClearScreenCode";
}

}  // namespace
}  // namespace quipwall
