/*
 * Drives the door's printing against a fake line and a fake console, and compares the bytes the
 * remote caller receives with what the local screen shows. A text is read for macros that change
 * colours, move the cursor, set the writing direction or wait for a key, and what they leave in
 * the kit's state carries over into the next call. For that reason the table tests build a new
 * RemoteDoor for each case. The socket test at the end uses the real serial kit instead, to see
 * when the bytes leave.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/door_print.h"
#include "doorkit/get_key.h"
#include "fakes/fake_platform.h"
#include "line/linux_serial_kit.h"

namespace quipwall {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

const std::string kCsi = "\x1b[";
// Strings at namespace scope are initialised in the order they are defined, so kCsi has to stand
// above this one.
const std::string kLeft = kCsi + "1D";

/// A door with a remote caller on COM1 whose terminal understands ANSI.
struct RemoteDoor {
  RemoteDoor() {
    // DoorInit sets the port number to 0, so it has to run before the door is made a remote one.
    DoorInit(kit);
    kit.state.PortNumber = 1;
    std::int16_t irq = 0;
    fakes.serial.OpenPort(1, irq, 8, 0, 0, 3, 0);
    // The port is opened on the fake directly and not through OpenCallerLine, so the flag that
    // call would set is set by hand.
    kit.port_opened = true;
  }

  /// Shows `text` and returns what the caller received.
  std::string Print(std::string_view text, int line_ends = 0) {
    // Only the record of sent bytes is emptied. Colours, direction, cursor and screen stay as the
    // calls before left them, and the result holds this call's bytes alone.
    fakes.serial.sent.clear();
    DoorPrint(kit, text, line_ends);
    return fakes.serial.sent;
  }
  std::string PrintText(std::string_view text, int line_ends = 0) {
    fakes.serial.sent.clear();
    DoorPrintText(kit, text, line_ends);
    return fakes.serial.sent;
  }

  /// Shows `text` as a caller's text and returns what the caller received.
  std::string PrintCallersText(std::string_view text) {
    fakes.serial.sent.clear();
    DoorPrintCallersText(kit, text, 0);
    return fakes.serial.sent;
  }

  /// Where the byte `byte` first stands on the screen, as (row, column).
  std::pair<int, int> Find(char byte) const {
    const ScreenModel& screen = fakes.console.Screen();
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      for (int column = 1; column <= ScreenModel::kColumns; ++column) {
        // Where char is signed a byte above 127 would be negative and match no cell, hence the
        // cast.
        if (screen.At(row, column).byte == static_cast<std::uint8_t>(byte)) return {row, column};
      }
    }
    // Rows and columns count from 1, so this pair cannot be taken for a place on the screen.
    return {0, 0};
  }

  const ScreenModel& screen() const { return fakes.console.Screen(); }
  std::pair<int, int> cursor() const { return {screen().CursorRow(), screen().CursorColumn()}; }

  // Members are constructed in this order, and each one takes the one before it, so the order must
  // stay.
  testing::NoFiles files;
  testing::FakePlatform fakes{files};
  DoorKit kit{fakes.platform()};
};

class DoorPrintTest : public ::testing::Test {
 protected:
  RemoteDoor door;
  // These references point into the door above, which therefore has to be declared first.
  DoorState& state = door.kit.state;
  testing::FakeConsole& console = door.fakes.console;
  testing::FakeSerialKit& serial = door.fakes.serial;
};

std::string LineEnds(int count) {
  std::string ends;
  for (int i = 0; i < count; ++i) ends += "\r\n";
  return ends;
}

// Takes the attribute from the same screen model the fake console shows, so the tests need not
// repeat how colours are packed into a byte.
std::uint8_t Attribute(int fore, int back) {
  ScreenModel model;
  model.SetColors(fore, back);
  return model.Attribute();
}

TEST_F(DoorPrintTest, ColoursEachPartAndAddsTheLineEnds) {
  EXPECT_EQ(door.Print("~eO~9ptions:", 2),
            kCsi + "0;1;33;40mO" + kCsi + "0;1;34;40mptions:\r\n\r\n");

  EXPECT_EQ(door.screen().RowText(1).substr(0, 9), "Options: ");
  EXPECT_EQ(door.screen().At(1, 1).attribute, Attribute(14, 0));
  for (int column = 2; column <= 8; ++column) {
    EXPECT_EQ(door.screen().At(1, column).attribute, Attribute(9, 0)) << column;
  }
  // Two line ends after a text on row 1 leave the cursor at the start of row 3.
  EXPECT_EQ(door.cursor(), std::make_pair(3, 1));
  EXPECT_EQ(state.ForeColor, 9);
  EXPECT_EQ(state.BackColor, 0);
}

// A name is text: what would be a macro in the door's own texts is shown
// as its characters, in the colours and direction that hold; text without
// a tilde or a grave accent goes out exactly as DoorPrint sends it.
TEST_F(DoorPrintTest, TextIsShownAsItsCharactersAndOnlyItsLineEndsAreMacros) {
  // Setting colour 14 first makes a wrongly read `00 visible, since it would change the foreground
  // to 0.
  door.Print("~e", 0);
  EXPECT_EQ(door.PrintText("Eve~#2x`00~Z~", 1), "Eve~#2x`00~Z~\r\n");
  EXPECT_EQ(door.screen().RowText(1).substr(0, 14), "Eve~#2x`00~Z~ ");
  EXPECT_EQ(state.Direction, static_cast<std::int16_t>(WritingDirection::kRight));
  EXPECT_EQ(state.ForeColor, 14) << "no colour pair was read";
  EXPECT_EQ(state.BackColor, 0);
  for (const std::string_view name : {"Jane Caller", "O'Brien-Smith Jr."}) {
    RemoteDoor as_text;
    RemoteDoor as_macros;
    as_text.Print("~e", 0);
    as_macros.Print("~e", 0);
    EXPECT_EQ(as_text.PrintText(name, 1), as_macros.Print(name, 1)) << name;
    EXPECT_EQ(as_text.screen(), as_macros.screen()) << name;
  }
}

TEST_F(DoorPrintTest, DoubledTildeShowsAMacroLiterally) {
  // The doubled tilde gives one tilde, and the 7 after it is an ordinary character. The macro at
  // the very end still sends its colour and sets the state, although no text follows it.
  EXPECT_EQ(door.Print("~f~~7 = ~7This~f", 1),
            kCsi + "0;1;37;40m~7 = " + kCsi + "0;37;40mThis" + kCsi + "0;1;37;40m\r\n");
  EXPECT_EQ(door.screen().RowText(1).substr(0, 10), "~7 = This ");
  for (int column = 1; column <= 5; ++column) {
    EXPECT_EQ(door.screen().At(1, column).attribute, Attribute(15, 0)) << column;
  }
  for (int column = 6; column <= 9; ++column) {
    EXPECT_EQ(door.screen().At(1, column).attribute, Attribute(7, 0)) << column;
  }
  EXPECT_EQ(state.ForeColor, 15);
}

TEST_F(DoorPrintTest, RemoteBytesOfEachMacroForAnsiAndPlainCallers) {
  struct Case {
    const char* name;
    std::string text;
    std::string ansi;
    std::string plain;
  };
  // A doubled tilde is held until the next shown character: in ~~~4x the colour of ~4 goes out
  // first, then the tilde with the x. A colour digit that cannot be read counts as 0, so `m7 is 7
  // on 0. A macro that lacks its operands is dropped and what is left of the text is shown, as the
  // x of ~Lx is. Plain callers get line ends for the clear and for the position macros ~s and ~r,
  // but nothing for colours or ~L.
  const Case cases[] = {
      {"empty text", "", "", ""},
      {"final tilde dropped", "~7Hello~", kCsi + "0;37;40mHello", "Hello"},
      {"pairs not in the table dropped", "a~kb~!c~`d", "abcd", "abcd"},
      {"doubled tilde", "~~1", "~1", "~1"},
      {"pending tilde outlives a macro", "~~~4x", kCsi + "0;31;40m~x", "~x"},
      {"quote", "~q", "\"", "\""},
      {"clear screen, cursor home", "~Z", kCsi + "2J" + kCsi + "H", "\r\n\r\n\r\n"},
      {"run of blanks", "~S\x03|", "   |", "   |"},
      {"run of blanks without its operand", "a~S", "a", "a"},
      {"destructive backspace", "~{", "\b \b", "\b \b"},
      {"backspace", "~<", "\b", "\b"},
      {"save and restore position", "~s~r", kCsi + "s" + kCsi + "u", "\r\n\r\n"},
      {"restore without save", "~r", kCsi + "u", "\r\n"},
      {"saved colours", "~(~c~)", kCsi + "0;1;31;40m" + kCsi + "0;30;40m", ""},
      {"restore colours without save", "~)", "", ""},
      {"cursor position", "~L\x05\x0a", kCsi + "5;10H", ""},
      {"cursor position out of range", "~L\0\x5a"s, kCsi + "0;90H", ""},
      {"cursor position short of operands", "~Lx", "x", "x"},
      {"line end", "a~Nb", "a\r\nb", "a\r\nb"},
      {"leftwards", "~#3ab", "a" + kLeft + kLeft + "b" + kLeft + kLeft, "ab"},
      {"downwards", "~#2a", "a" + kLeft + kCsi + "1B", "a"},
      {"direction 9 is rightwards", "~#9ab", "ab", "ab"},
      {"direction 0 is rightwards", "~#0ab", "ab", "ab"},
      {"direction without its digit", "~#", "", ""},
      {"bell", "`M", "\a\a\a", "\a\a\a"},
      {"colour pair with blink", "`94x", kCsi + "0;5;31;44mx", "x"},
      {"colour pair in lower case", "`1ax", kCsi + "0;1;32;44mx", "x"},
      {"colour pair of non-digits", "`zz", kCsi + "0;30;40m", ""},
      {"lower-case m is no bell", "`m7", kCsi + "0;37;40m", ""},
      {"grave accent at the end", "ab`", "ab", "ab"},
      {"grave accent one short", "ab`9", "ab", "ab"},
      {"upper-case colour digit", "~A", kCsi + "0;1;32;40m", ""},
      {"colour 0", "~0", kCsi + "0;30;40m", ""},
      {"control bytes are ordinary", "\x01\x7f\xfe", "\x01\x7f\xfe", "\x01\x7f\xfe"},
  };
  for (const Case& c : cases) {
    // Directions and saved colours outlive a call, so each text starts on a door of its own.
    RemoteDoor ansi;
    EXPECT_EQ(ansi.Print(c.text), c.ansi) << c.name;

    RemoteDoor plain;
    plain.kit.state.AnsiMode = false;
    plain.kit.state.ColorMode = false;
    EXPECT_EQ(plain.Print(c.text), c.plain) << c.name;
  }
}

// Every macro but the two that wait for a key.
constexpr std::string_view kEveryMacro =
    "~0~1~2~3~4~5~6~7~8~9~a~b~c~d~e~f~A~B~C~D~E~F~~x~#3ab~#1~q~Z~S\x02~{~<~s~r~(~)"
    "~L\x05\x05~L\x00\x63~Ntext~k`M`94`C1`8F`zz"sv;

// A post from an older install is shown as it was there, save for the
// control bytes it would have sent raw: an operand byte is a number, never
// shown, so it is read whatever it is, and only a byte that would reach the
// screen as it is is left out.
TEST_F(DoorPrintTest, CallersTextKeepsEveryMacroOperandAndLeavesOutOnlyShownControlBytes) {
  struct Case {
    const char* name;
    std::string text;
    std::string ansi;
    std::pair<int, int> x_at;
  };
  // The remote column and x_at can differ: row 27 is sent to the caller as it stands, but it lies
  // off the local screen, so the X stays at 1,1. Operands count by their value: \x05 gives five
  // blanks, which with the bar put the X in column 7. A tilde followed by \x01 matches no macro
  // and both are dropped.
  const Case cases[] = {
      {"cursor position by control bytes", "~L\x0b\x12X", kCsi + "11;18HX", {11, 18}},
      {"cursor position by ESC and BEL", "~L\x1b\x07X", kCsi + "27;7HX", {1, 1}},
      {"run of blanks by a control byte", "~S\x05|X", "     |X", {1, 7}},
      {"run of blanks by ESC", "~S\x1bX", std::string(27, ' ') + "X", {1, 28}},
      {"direction by a control byte", "~#\x01zX", "zX", {1, 2}},
      {"colour pair of control bytes", "`\x1b\x07X", kCsi + "0;30;40mX", {1, 1}},
      {"shown control bytes left out", "a\x1b[2Jb\x07g\x7f\x01X", "a[2JbgX", {1, 7}},
      {"around a macro", "\x05~L\x0b\x12\x1bX\x1b", kCsi + "11;18HX", {11, 18}},
      {"held tilde still shown", "~~\x01X", "~X", {1, 2}},
      {"tilde and a control byte are no macro", "~\x01X", "X", {1, 1}},
  };
  for (const Case& c : cases) {
    RemoteDoor ansi;
    EXPECT_EQ(ansi.PrintCallersText(c.text), c.ansi) << c.name;
    EXPECT_EQ(ansi.Find('X'), c.x_at) << c.name;
  }

  RemoteDoor plain;
  plain.kit.state.AnsiMode = false;
  plain.kit.state.ColorMode = false;
  // The \x0b and \x12 are operands of ~L and are used up by it. The ESC after them would be shown,
  // so it is left out and the rest of its sequence appears as plain characters.
  EXPECT_EQ(plain.PrintCallersText("~S\x05|~L\x0b\x12\x1b[2J"), "     |[2J");

  RemoteDoor door_text;
  RemoteDoor callers_text;
  EXPECT_EQ(callers_text.PrintCallersText(kEveryMacro), door_text.Print(kEveryMacro))
      << "a text of macros alone shows as the door's own";
  EXPECT_EQ(callers_text.screen(), door_text.screen());
}

TEST_F(DoorPrintTest, APlainCallerNeverReceivesAnEscapeSequence) {
  // ColorMode on with ANSI off is the case to watch, since colours need both before an escape
  // sequence may go out.
  for (const bool color_mode : {false, true}) {
    RemoteDoor plain;
    plain.kit.state.AnsiMode = false;
    plain.kit.state.ColorMode = color_mode;
    const std::string sent = plain.Print(kEveryMacro, 2);
    EXPECT_EQ(sent.find('\x1b'), std::string::npos) << "ColorMode " << color_mode << ": " << sent;
    // Without this a door that sent nothing at all would pass.
    EXPECT_NE(sent.find("text"), std::string::npos);
  }
}

TEST_F(DoorPrintTest, WithoutLocalDisplayTheScreenIsUntouchedButTheBellStillRings) {
  state.LocalDisplay = false;
  // A place away from the corner, so that a clear or a cursor move would show in the comparison
  // below.
  console.SetCursor(7, 9);
  const ScreenModel before = console.Screen();
  // One key for ~P and one for ~G, which are added to the text because kEveryMacro leaves them
  // out.
  serial.Type("ab");
  DoorPrint(door.kit, std::string(kEveryMacro) + "~P~G", 0);

  EXPECT_EQ(console.Screen(), before);
  EXPECT_EQ(console.printed, "");
  EXPECT_EQ(console.clears, 0);
  // The fake console holds -1 until a colour is set on it.
  EXPECT_EQ(console.fore_color, -1);
  // The three bell bytes sent to the caller are a single beep on the local side.
  EXPECT_EQ(console.beeps, 1);
  EXPECT_TRUE(serial.incoming.empty()) << "~P and ~G still wait for their keys";
  EXPECT_NE(serial.sent.find("text"), std::string::npos);
}

TEST_F(DoorPrintTest, TheBellIsSilentLocallyWithoutLocalSound) {
  state.LocalSound = false;
  EXPECT_EQ(door.Print("`M"), "\a\a\a");
  EXPECT_EQ(console.beeps, 0);
}

TEST_F(DoorPrintTest, EachWritingDirectionStepsTheLocalCursor) {
  struct Case {
    char digit;
    int start_row, start_column;
    // Where a, b and c land.
    std::pair<int, int> a, b, c;
  };
  // With direction 6 from column 40, the a moves the cursor to 41 and the step takes it one row
  // down and two columns left, so b lands at 11,39. A refused step is dropped whole: in the last
  // case b stands at 11,2, its step is not taken in either direction, and c follows to its right
  // in the same row. Upwards from row 2 is refused too, so there the text runs on to the right.
  const Case cases[] = {
      {'1', 10, 40, {10, 40}, {10, 41}, {10, 42}},
      {'2', 10, 40, {10, 40}, {11, 40}, {12, 40}},
      {'3', 10, 40, {10, 40}, {10, 39}, {10, 38}},
      {'4', 10, 40, {10, 40}, {9, 40}, {8, 40}},
      {'5', 10, 40, {10, 40}, {11, 41}, {12, 42}},
      {'6', 10, 40, {10, 40}, {11, 39}, {12, 38}},
      {'7', 10, 40, {10, 40}, {9, 39}, {8, 38}},
      {'8', 10, 40, {10, 40}, {9, 41}, {8, 42}},
      // A step that would leave its bounds is not taken.
      {'8', 2, 10, {2, 10}, {2, 11}, {2, 12}},
      {'4', 2, 10, {2, 10}, {2, 11}, {2, 12}},
      {'5', 25, 10, {25, 10}, {25, 11}, {25, 12}},
      {'2', 25, 10, {25, 10}, {25, 11}, {25, 12}},
      {'3', 10, 1, {10, 1}, {10, 2}, {10, 3}},
      {'6', 10, 3, {10, 3}, {11, 2}, {11, 3}},
  };
  for (const Case& c : cases) {
    RemoteDoor door_case;
    door_case.fakes.console.SetCursor(c.start_row, c.start_column);
    door_case.Print("~#"s + c.digit + "abc");
    EXPECT_EQ(door_case.Find('a'), c.a) << "direction " << c.digit;
    EXPECT_EQ(door_case.Find('b'), c.b) << "direction " << c.digit;
    EXPECT_EQ(door_case.Find('c'), c.c) << "direction " << c.digit;
  }
}

TEST_F(DoorPrintTest, TheWritingDirectionLastsIntoLaterCalls) {
  console.SetCursor(4, 20);
  door.Print("~#3a");
  EXPECT_EQ(state.Direction, 3);
  EXPECT_EQ(door.Print("b"), "b" + kLeft + kLeft);
  EXPECT_EQ(door.Find('b'), std::make_pair(4, 19));
  // Without a digit the macro changes nothing, and leftwards stays in force.
  door.Print("~#");
  EXPECT_EQ(state.Direction, 3);
}

TEST_F(DoorPrintTest, AGraveAccentCodeTakesTheDirectionStep) {
  console.SetCursor(6, 30);
  // Neither code writes a character, so nothing makes up for the two columns of each step: 30 less
  // 2 for `M and 2 for `12 is 26. Setting the direction takes no step itself.
  door.Print("~#3`M`12");
  EXPECT_EQ(door.cursor(), std::make_pair(6, 26));
}

TEST_F(DoorPrintTest, ABlinkingColourPairSetsForeAndBack) {
  // The first digit is the background with 8 added for blink: 9 is 8 + 1, so the background is 1
  // and the foreground 4 + 16 = 20.
  EXPECT_EQ(door.Print("`94X"), kCsi + "0;5;31;44mX");
  EXPECT_EQ(state.ForeColor, 20);
  EXPECT_EQ(state.BackColor, 1);
  EXPECT_EQ(door.screen().At(1, 1).byte, 'X');
  EXPECT_EQ(door.screen().At(1, 1).attribute, 0x94);
}

TEST_F(DoorPrintTest, ColoursChangeLocallyOnlyWithColorMode) {
  state.ColorMode = false;
  door.Print("~c`94x");
  // No colour has reached the console, so the x is shown in the screen's starting colours.
  EXPECT_EQ(console.fore_color, -1);
  EXPECT_EQ(door.screen().At(1, 1).attribute, Attribute(7, 0));
  EXPECT_EQ(state.ForeColor, 20) << "the state follows the macros anyway";
  EXPECT_EQ(state.BackColor, 1);
}

TEST_F(DoorPrintTest, RestoredColoursReachTheScreenWhateverColorMode) {
  state.ForeColor = 11;
  state.BackColor = 2;
  state.ColorMode = false;
  // With ColorMode off the ~4 changes just the state, but ~) sets the saved 11 on 2 on the console
  // itself, and the x shows it.
  EXPECT_EQ(door.Print("~(~4~)x"), "x");
  EXPECT_EQ(state.ForeColor, 11);
  EXPECT_EQ(state.BackColor, 2);
  EXPECT_EQ(door.screen().At(1, 1).attribute, Attribute(11, 2));
  // The saved pair is used once.
  door.Print("~4~)");
  // The first restore used up the saved pair, so this ~) does nothing and the 4 stays.
  EXPECT_EQ(state.ForeColor, 4);
}

TEST_F(DoorPrintTest, CursorPositionMovesLocallyOnlyWithinTheScreen) {
  struct Case {
    int row, column;
    bool moves;
  };
  const Case cases[] = {
      {5, 10, true},   {1, 1, true},  {25, 80, true}, {0, 10, false},
      {26, 10, false}, {5, 0, false}, {5, 81, false}, {200, 200, false},
  };
  for (const Case& c : cases) {
    RemoteDoor door_case;
    door_case.fakes.console.SetCursor(12, 12);
    // Where char is signed the cast makes 200 negative. The expected text still holds 200, so the
    // operands have to be read as unsigned bytes.
    const std::string sent =
        door_case.Print("~L"s + static_cast<char>(c.row) + static_cast<char>(c.column));
    const auto expected_cursor = c.moves ? std::make_pair(c.row, c.column) : std::make_pair(12, 12);
    EXPECT_EQ(door_case.cursor(), expected_cursor) << c.row << "," << c.column;
    // The remote caller is sent the position even when the local cursor does not move.
    EXPECT_EQ(sent, kCsi + std::to_string(c.row) + ";" + std::to_string(c.column) + "H");
  }
}

TEST_F(DoorPrintTest, RestoringAPositionReturnsToTheSavedOne) {
  console.SetCursor(3, 7);
  door.Print("~sHello~N~r!");
  // The ! lands on the H where the position was saved. The row's text counts from 0, so column 7
  // is index 6.
  EXPECT_EQ(door.screen().RowText(3).substr(6, 5), "!ello");
  // These fields hold the saved position and not the current one; the ! has already moved the
  // cursor on to column 8.
  EXPECT_EQ(state.CursorRow, 3);
  EXPECT_EQ(state.CursorColumn, 7);
}

TEST_F(DoorPrintTest, RestoringWithoutASavedPositionLeavesTheLocalCursorAlone) {
  // A position in the state that differs from the console's cursor shows that ~r does not use it
  // unless ~s came first.
  state.CursorRow = 4;
  state.CursorColumn = 9;
  console.SetCursor(10, 20);
  EXPECT_EQ(door.Print("~r"), kCsi + "u");
  EXPECT_EQ(door.cursor(), std::make_pair(10, 20));
  EXPECT_EQ(state.CursorRow, 4);
  EXPECT_EQ(state.CursorColumn, 9);
}

TEST_F(DoorPrintTest, BackspacesActLocallyOnlyAboveTheFirstColumn) {
  struct Case {
    const char* text;
    int start_column;
    int end_column;
    const char* row_start;
  };
  // From column 5, just after the d, both macros step back to column 4, but only ~{ blanks the
  // cell. In column 1 there is nothing to step back to, and the text stays whole.
  const Case cases[] = {
      {"~{", 5, 4, "abc "},  // erases the d
      {"~<", 5, 4, "abcd"},
      {"~{", 1, 1, "abcd"},
      {"~<", 1, 1, "abcd"},
  };
  for (const Case& c : cases) {
    RemoteDoor door_case;
    door_case.Print("abcd");
    door_case.fakes.console.SetCursor(1, c.start_column);
    door_case.Print(c.text);
    EXPECT_EQ(door_case.cursor(), std::make_pair(1, c.end_column))
        << c.text << " " << c.start_column;
    EXPECT_EQ(door_case.screen().RowText(1).substr(0, 4), c.row_start) << c.text;
  }
}

TEST_F(DoorPrintTest, ClearScreenMacroClearsTheLocalScreen) {
  // Text on two rows, so that a clear of the first row alone would be noticed.
  door.Print("junk~N more junk");
  door.Print("~Zhi");
  EXPECT_EQ(console.clears, 1);
  EXPECT_EQ(door.screen().RowText(1).substr(0, 3), "hi ");
  EXPECT_EQ(door.screen().RowText(2).substr(0, 10), std::string(10, ' '));
}

TEST_F(DoorPrintTest, RunOfBlanksPrintsTheCodeOfItsOperandInBlanks) {
  // The operand \x28 is 40: the a stands in column 1, the blanks fill 2 to 41 and the z comes at
  // 42.
  door.Print("a~S\x28z");
  EXPECT_EQ(door.Find('z'), std::make_pair(1, 42));
}

TEST_F(DoorPrintTest, PauseShowsItsPromptAndTakesOneKey) {
  // Two keys are waiting, so a pause that took both would leave the line empty.
  serial.Type("xy");
  DoorPrint(door.kit, "Erasing post...~P", 0);
  EXPECT_EQ(serial.sent, "Erasing post...Press any key to continue");
  EXPECT_EQ(console.printed, "Erasing post...Press any key to continue");
  // An assert, because front() on an empty container is undefined.
  ASSERT_EQ(serial.incoming.size(), 1u);
  EXPECT_EQ(serial.incoming.front(), 'y');
}

// The selection macro waits for one key from either side, then the line
// ends follow; a visit that is ending takes no key.
TEST_F(DoorPrintTest, SelectionTakesOneKeyAndTheLineEndsFollow) {
  struct Case {
    const char* name;
    std::string remote_keys;
    std::string local_key;
    std::int16_t exit_flags;
    int line_ends;
    bool key_taken;
  };
  // An extended key is two bytes in one string and counts as one key. In the ending visit the
  // prompt is still sent, but the key stays where it was.
  const Case cases[] = {
      {"remote P", "P", "", 0, 0, true},
      {"local y", "", "y", 0, 0, true},
      {"high byte", "\xe9", "", 0, 0, true},
      {"line ends after the key", "Q", "", 0, 1, true},
      {"local extended key", "", "\0;"s, 0, 2, true},
      {"visit already ending", "P", "", exit_flag::kTimeUsedUp, 0, false},
  };
  for (const Case& c : cases) {
    RemoteDoor door_case;
    door_case.fakes.serial.Type(c.remote_keys);
    if (!c.local_key.empty()) door_case.fakes.console.keys.push_back(c.local_key);
    door_case.kit.state.ExitFlags = c.exit_flags;
    DoorPrint(door_case.kit, "~G", c.line_ends);
    // The prompt brings one line end of its own and the argument adds its count, so one asked for
    // gives two.
    EXPECT_EQ(door_case.fakes.serial.sent, "Your Selection\r\n" + LineEnds(c.line_ends)) << c.name;
    const bool keys_left =
        !door_case.fakes.serial.incoming.empty() || !door_case.fakes.console.keys.empty();
    EXPECT_EQ(keys_left, !c.key_taken) << c.name;
  }
}

TEST_F(DoorPrintTest, SelectionPromptEndsTheLocalLine) {
  serial.Type("1");
  door.Print("~G");
  // The local prompt has a blank before its line end, which the remote one lacks.
  EXPECT_EQ(console.printed, "Your Selection \r\n");
  EXPECT_EQ(door.screen().RowText(1).substr(0, 15), "Your Selection ");
  EXPECT_EQ(door.cursor(), std::make_pair(2, 1));
}

TEST_F(DoorPrintTest, ALostCarrierStopsTheOutputAtTheNextCharacter) {
  const std::string text(200, 'x');
  serial.drop_carrier_after_sends = 50;
  door.Print(text);

  // The line takes 50 characters and then loses its carrier. The 51st is still shown locally and
  // handed to the line, which no longer takes it, and there the text stops; hence 51 calls and 51
  // printed characters against 50 sent.
  EXPECT_EQ(serial.sent, std::string(50, 'x'));
  EXPECT_EQ(serial.send_calls, 51) << "nothing is sent once the carrier is found lost";
  EXPECT_EQ(console.printed, std::string(51, 'x'));
  EXPECT_EQ(state.ExitFlags, exit_flag::kCarrierLost);

  // While the carrier stays down every later call stops at its first step.
  door.Print("more~N", 2);
  EXPECT_EQ(serial.send_calls, 51);
  EXPECT_EQ(console.printed, std::string(51, 'x'));
}

TEST_F(DoorPrintTest, ACarrierLostAfterTheSelectionStopsTheRest) {
  serial.Type("P");
  // The prompt is the one send that goes through. As in the test above, the next character is
  // still shown locally, so the a appears but not the b and c.
  serial.drop_carrier_after_sends = 1;
  DoorPrint(door.kit, "~Gabc", 0);
  EXPECT_EQ(state.ExitFlags & exit_flag::kCarrierLost, exit_flag::kCarrierLost);
  EXPECT_EQ(console.printed, "Your Selection \r\na");
}

TEST_F(DoorPrintTest, ALocalCallersCarrierIsNeverChecked) {
  // The kit reports the line down, but a caller at the local keyboard has
  // no line to lose.
  serial.carrier = false;
  state.PortNumber = 0;
  door.Print("all of it", 1);
  EXPECT_EQ(console.printed, "all of it\r\n");
  EXPECT_EQ(state.ExitFlags, 0);
}

// Random texts dense with macro starts and operands: whatever the text, the
// door keeps its colours, direction and cursor in range, and a plain caller
// gets no escape byte that the text did not hold.
TEST_F(DoorPrintTest, AnyTextKeepsTheStateInRange) {
  // Tildes and grave accents are repeated to make macros frequent, and \x19 and \x50 are row 25
  // and column 80, the last ones on the screen. The sv suffix keeps the zero byte and all that
  // follows it.
  constexpr std::string_view kAlphabet =
      "~~~~``0123456789abcdefABCDEFMNPGZSLqsr(){}<#xyz \r\n\b\a\x00\x01\x19\x50\xff"sv;
  // A fixed seed, so a failing text turns up again on the next run.
  std::mt19937 random(20261223);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 60);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += kAlphabet[pick(random)];

    RemoteDoor door_case;
    DoorState& s = door_case.kit.state;
    // The two modes change over four rounds and the line ends below over three, so any twelve
    // rounds in a row cover every combination.
    s.AnsiMode = round % 2 == 1;
    s.ColorMode = round / 2 % 2 == 1;
    // A visit that is ending: the pause and the selection return at once.
    s.ExitFlags = exit_flag::kTimeUsedUp;
    DoorPrint(door_case.kit, text, round % 3);

    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_GE(s.ForeColor, 0);
    // Blink adds 16 to the foreground, hence 31 as its limit, while the background keeps no blink
    // bit and ends at 7.
    EXPECT_LE(s.ForeColor, 31);
    EXPECT_GE(s.BackColor, 0);
    EXPECT_LE(s.BackColor, 7);
    EXPECT_GE(s.Direction, 1);
    EXPECT_LE(s.Direction, 8);
    EXPECT_EQ(s.ExitFlags, exit_flag::kTimeUsedUp);
    const auto [row, column] = door_case.cursor();
    EXPECT_TRUE(row >= 1 && row <= 25 && column >= 1 && column <= 80);
    if (!s.AnsiMode) {
      EXPECT_EQ(door_case.fakes.serial.sent.find('\x1b'), std::string::npos);
    }
    // Stops at the first bad text instead of repeating the failure for thousands of rounds.
    if (::testing::Test::HasFailure()) break;
  }
}

/// What one end of a socket has received so far, without waiting.
std::string ReceivedSoFar(int fd) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    pollfd ready = {fd, POLLIN, 0};
    // A timeout of 0 makes poll return at once: 0 means that nothing has arrived, and a negative
    // result is an error. Both end the reading.
    if (poll(&ready, 1, 0) <= 0) return bytes;
    const ssize_t got = read(fd, chunk, sizeof chunk);
    // A closed other end counts as ready, but read then gives 0; without this check the loop would
    // not end.
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

// A screen printed line by line leaves in few writes: the real kit holds
// the lines until the door waits for a key, then they arrive whole and in
// order (each line written alone would wait, on a socket, for the caller's
// acknowledgement of the one before).
TEST(DoorPrintGatheringTest, AScreenOfLinesReachesTheLineAtTheNextKeyWait) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const int caller = ends[1];
  LinuxSerialKit serial(
      [&](std::string_view) -> std::optional<std::string> {
        // The port is named by the number of a descriptor that is already open, so the kit talks
        // over this end of the pair.
        return "socket:" + std::to_string(ends[0]);
      },
      [] { return false; });
  testing::NoFiles files;
  // This door prints the same lines through the fake line, and its record is what the caller
  // should receive in the end.
  RemoteDoor expected;  // the same screen through the fake line
  testing::FakePlatform fakes{files};
  Platform platform{fakes.console, serial, files, fakes.clock, fakes.key_wait};
  DoorKit kit{platform};
  DoorInit(kit);
  kit.state.PortNumber = 1;
  std::int16_t irq = 0;
  ASSERT_EQ(serial.OpenPort(1, irq, 8, 0, 0, 0, 0), 0);
  kit.port_opened = true;

  expected.fakes.serial.sent.clear();
  for (int line = 1; line <= 30; ++line) {
    // The digit changes from line to line, so colour codes are mixed in with the text and their
    // order is checked too.
    const std::string text = "~" + std::string(1, "0123456789abcdef"[line % 16]) + "Line " +
                             std::to_string(line) + " of the screen";
    DoorPrint(kit, text, 1);
    DoorPrint(expected.kit, text, 1);
  }
  EXPECT_EQ(ReceivedSoFar(caller), "") << "a line was written before the door waited";
  // The key is put on the line before GetKey is called, so that the wait finds it and the test
  // does not hang.
  ASSERT_EQ(write(caller, "x", 1), 1);
  EXPECT_EQ(GetKey(kit, 0), "x");
  // Waiting for the key released what the kit had held, so all 30 lines can be read now, byte for
  // byte as the fake line got them.
  EXPECT_EQ(ReceivedSoFar(caller), expected.fakes.serial.sent);
  // The kit gives up the line before the test closes the descriptors beneath it.
  serial.ClosePort();
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace quipwall
