/*
 * Runs the colour help with one key already waiting, then checks the screen twice: first its rows
 * as text, then the colour of the cells, which the text cannot show.
 */
#include "visit/color_help.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "fakes/header_texts.h"
#include "fakes/screen_text.h"
#include "platform/screen_model.h"
#include "visit/visit_test_support.h"

namespace quipwall {
namespace {

using testing::ScreenRows;
using testing::VersionText;
using visit_testing::VisitRig;
using Ending = VisitRig::Ending;

constexpr std::string_view kPause = "Press any key to continue";

TEST(ColorHelpTest, ShowsEachCodeInItsOwnColour) {
  VisitRig rig;
  // Typed before the run, because the help ends by waiting for a key.
  rig.Type(" ");
  ASSERT_EQ(rig.Run(ColorHelp), Ending::kReturned);
  EXPECT_EQ(rig.visit.MenuState, 1);

  // "~1 = This" fills 9 columns, and 24 blanks more put the second sample at column 34.
  const std::string blanks(24, ' ');
  const std::vector<std::string> expected = {
      "Quipwall For Spitfire " + VersionText() + " 8N1",
      "",
      " Color editing of you message is very simple, but ansi is required",
      "to see the color changes.",
      " In order to change the color you must type ~ and then press a number",
      "1 - 9 or a letter A - F",
      "~1 = This" + blanks + "~A = This",
      "~2 = This" + blanks + "~B = This",
      "~3 = This" + blanks + "~C = This",
      "~4 = This" + blanks + "~D = This",
      "~5 = This" + blanks + "~E = This",
      "~6 = This" + blanks + "~F = This",
      "~7 = This",
      "~8 = This",
      "~9 = This",
      "",
      std::string(kPause),
  };
  EXPECT_EQ(ScreenRows(rig.fakes.console), expected);

  const ScreenModel& screen = rig.fakes.console.Screen();
  for (int code = 1; code <= 15; ++code) {
    SCOPED_TRACE(code);
    // Codes 1 to 9 run down rows 7 to 15; 10 to 15 (A to F) start again at row 7 in the right
    // column, so F is on row 12.
    const int row = 7 + (code <= 9 ? code - 1 : code - 10);
    const int column = code <= 9 ? 1 : 34;
    EXPECT_EQ(screen.At(row, column).attribute & 0x0F, 15) << "the code itself";
    // The low four bits are the foreground colour, and "This" starts five cells after the tilde.
    EXPECT_EQ(screen.At(row, column + 5).attribute & 0x0F, code) << "This";
  }
  EXPECT_EQ(rig.door.kit.state.ForeColor, 15);
}

}  // namespace
}  // namespace quipwall
