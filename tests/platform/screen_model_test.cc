/*
 * Checks ScreenModel, a screen of 25 rows by 80 columns that takes bytes by teletype rules, by
 * writing to it and reading back cells, rows, cursor and colours. Rows and columns count from 1.
 * Write puts each glyph at the cursor in the current colours, so SetCursor and SetColors must come
 * before the text they are meant for. Every test makes its own model, so no state passes between
 * them.
 */
#include "platform/screen_model.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace quipwall {
namespace {

std::string Prefix(const ScreenModel& screen, int row, std::size_t length) {
  return screen.RowText(row).substr(0, length);
}

struct TeletypeCase {
  const char* name;
  std::string written;
  int row;     // cursor afterwards
  int column;  // cursor afterwards
  // Compared only over its own length: trailing blanks show that the cells after the text stayed
  // empty, and an empty string checks nothing.
  std::string row1;
  std::string row2;
};

class TeletypeTest : public ::testing::TestWithParam<TeletypeCase> {};

TEST_P(TeletypeTest, WritesByTheBiosTeletypeRules) {
  const TeletypeCase& c = GetParam();
  ScreenModel screen;
  screen.Write(c.written);
  EXPECT_EQ(screen.CursorRow(), c.row);
  EXPECT_EQ(screen.CursorColumn(), c.column);
  EXPECT_EQ(Prefix(screen, 1, c.row1.size()), c.row1);
  EXPECT_EQ(Prefix(screen, 2, c.row2.size()), c.row2);
}

// In LineFeedKeepsTheColumn the cursor is at column 3 after ab, so cd lands in columns 3 and 4 of
// row 2. The NUL case passes its length, as a string built from the bare literal would stop at the
// NUL.
INSTANTIATE_TEST_SUITE_P(
    Bytes, TeletypeTest,
    ::testing::Values(
        TeletypeCase{"PlainText", "abc", 1, 4, "abc ", "    "},
        TeletypeCase{"CarriageReturnGoesToColumnOne", "abc\rX", 1, 2, "Xbc", ""},
        TeletypeCase{"LineFeedKeepsTheColumn", "ab\ncd", 2, 5, "ab  ", "  cd"},
        TeletypeCase{"LineEnd", "ab\r\ncd", 2, 3, "ab", "cd"},
        TeletypeCase{"BackspaceMovesLeftWithoutErasing", "abc\b\bX", 1, 3, "aXc", ""},
        TeletypeCase{"BackspaceStopsAtColumnOne", "a\b\b\bX", 1, 2, "X", ""},
        TeletypeCase{"BackspaceDoesNotClimbToThePreviousRow", "a\r\n\bX", 2, 2, "a", "X"},
        TeletypeCase{"BellShowsNothing", "a\ab", 1, 3, "ab ", ""},
        TeletypeCase{"OtherControlBytesAreGlyphs", "\x01\x1b\x0c\t\x7f\xff", 1, 7,
                     "\x01\x1b\x0c\t\x7f\xff", ""},
        TeletypeCase{"NulIsAGlyphToo", std::string("a\0b", 3), 1, 4, std::string("a\0b", 3), ""}),
    [](const ::testing::TestParamInfo<TeletypeCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(ScreenModelTest, WrapsToTheNextRowAfterColumnEighty) {
  ScreenModel screen;
  screen.Write(std::string(80, 'x'));
  // The cursor wraps as soon as column 80 is filled, not when the next character comes.
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorColumn(), 1);
  screen.Write("y");
  EXPECT_EQ(screen.RowText(1), std::string(80, 'x'));
  EXPECT_EQ(screen.At(2, 1).byte, 'y');
  EXPECT_EQ(screen.CursorColumn(), 2);
}

TEST(ScreenModelTest, LineEndOnTheLastRowScrollsUpAndTheNewRowTakesTheCurrentColours) {
  ScreenModel screen;
  screen.SetColors(2, 0);
  screen.Write("top");
  screen.SetCursor(2, 1);
  screen.SetColors(14, 1);
  screen.Write("second");
  screen.SetCursor(25, 1);
  screen.SetColors(3, 4);
  // The line end scrolls by one row: second moves from row 2 to 1 and bottom from 25 to 24. With
  // these colours an attribute is background times 16 plus foreground, so 14 on 1 is 0x1E and 3 on
  // 4 is 0x43.
  screen.Write("bottom\r\n");

  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(Prefix(screen, 1, 7), "second ");
  EXPECT_EQ(screen.At(1, 1).attribute, 0x1E) << "a scrolled row keeps its colours";
  EXPECT_EQ(Prefix(screen, 24, 7), "bottom ");
  EXPECT_EQ(screen.At(24, 1).attribute, 0x43);
  EXPECT_EQ(screen.RowText(25), std::string(80, ' '));
  EXPECT_EQ(screen.At(25, 40).attribute, 0x43) << "the new row is blank in the current colours";
}

TEST(ScreenModelTest, CharacterInTheLastCellScrollsTheScreen) {
  ScreenModel screen;
  screen.Write("first");
  screen.SetCursor(25, 80);
  // The wrap out of the last cell scrolls at once, so z is then found on row 24.
  screen.Write("z");
  EXPECT_EQ(screen.At(24, 80).byte, 'z');
  EXPECT_EQ(screen.CursorRow(), 25);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(Prefix(screen, 1, 5), "     ") << "row 1 scrolled away";
}

struct CursorCase {
  int row;
  int column;
  int expected_row;
  int expected_column;
};

// Each coordinate is clamped on its own: -5,40 becomes 1,40.
TEST(ScreenModelTest, SetCursorClampsToTheScreen) {
  const CursorCase cases[] = {
      {1, 1, 1, 1},     {25, 80, 25, 80},  {0, 0, 1, 1},     {-5, 40, 1, 40},
      {26, 81, 25, 80}, {12, 200, 12, 80}, {1000, 3, 25, 3},
  };
  for (const CursorCase& c : cases) {
    ScreenModel screen;
    screen.SetCursor(c.row, c.column);
    EXPECT_EQ(screen.CursorRow(), c.expected_row) << c.row << "," << c.column;
    EXPECT_EQ(screen.CursorColumn(), c.expected_column) << c.row << "," << c.column;
  }
}

struct ColourCase {
  int fore;
  int back;
  std::uint8_t attribute;
};

// The foreground gives its low four bits, the background its low three, and the foreground's 16
// becomes the blink bit 0x80. So 28 on 2 is 0x80 + 0x20 + 0x0C = 0xAC, and 33 on 9 comes down to 1
// on 1, 0x11.
TEST(ScreenModelTest, SetColorsBuildsThePcAttributeWithBlink) {
  const ColourCase cases[] = {
      {7, 0, 0x07},  {0, 7, 0x70},  {15, 1, 0x1F}, {16, 0, 0x80},  {20, 0, 0x84},
      {31, 7, 0xFF}, {28, 2, 0xAC}, {33, 9, 0x11}, {-1, -1, 0xFF},
  };
  for (const ColourCase& c : cases) {
    ScreenModel screen;
    screen.SetColors(c.fore, c.back);
    EXPECT_EQ(screen.Attribute(), c.attribute) << c.fore << "," << c.back;
    screen.Write("a");
    EXPECT_EQ(screen.At(1, 1).attribute, c.attribute) << c.fore << "," << c.back;
  }
}

TEST(ScreenModelTest, ClearBlanksInTheCurrentColoursAndHomesTheCursor) {
  ScreenModel screen;
  screen.Write("text\r\nmore");
  screen.SetColors(15, 4);
  screen.Clear();
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 1);
  for (int row : {1, 2, 25}) {
    EXPECT_EQ(screen.RowText(row), std::string(80, ' '));
    EXPECT_EQ(screen.At(row, 1).attribute, 0x4F);
    EXPECT_EQ(screen.At(row, 80).attribute, 0x4F);
  }
}

TEST(ScreenModelTest, CellsOutsideTheScreenReadAsBlank) {
  ScreenModel screen;
  // Gives every real cell the attribute 0x1E, which a read clamped to the nearest cell, the way
  // SetCursor clamps, would bring back.
  screen.SetColors(14, 1);
  screen.Clear();
  for (const auto& [row, column] : {std::pair{0, 1}, {1, 0}, {26, 1}, {1, 81}}) {
    EXPECT_EQ(screen.At(row, column), Cell{}) << row << "," << column;
  }
}

TEST(ScreenModelTest, EqualScreensCompareEqualAndAnyCellOrCursorChangeShows) {
  ScreenModel a;
  ScreenModel b;
  a.Write("same");
  b.Write("same");
  EXPECT_EQ(a, b);
  b.SetCursor(1, 1);
  EXPECT_NE(a, b);
  // Column 5 is where writing the four letters left the cursor, so the two are equal again.
  b.SetCursor(1, 5);
  EXPECT_EQ(a, b);
  b.SetColors(2, 0);
  b.Write("!");
  // Both now hold the same text and cursor position, so only the colours can tell them apart.
  a.Write("!");
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quipwall
