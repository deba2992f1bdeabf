/*
 * Checks how one typed line is read from the console and turned into a text or number field. The
 * table tests hand finished strings straight to the parsers, so they cover the field rules without
 * a console. The other tests queue keys on a fake console, run the reader or a prompting call on
 * the same thread, then compare the result with what was printed and what the screen shows. Keys
 * must therefore be queued before the call, or by the fake wait's hook during it, as nothing else
 * can supply them.
 */
#include "platform/line_input.h"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fakes/fake_services.h"

namespace quipwall {
namespace {

using testing::FakeClock;
using testing::FakeConsole;
using testing::FakeKeyWait;

struct TextCase {
  std::string line;
  // Holds nullopt when the line is refused, which differs from "", an accepted empty field.
  std::optional<std::string> field;
};

TEST(ParseTextFieldTest, FollowsTheInputRulesForOneTextField) {
  // A quote has meaning just as the first non-blank character, so O"Brien keeps its own. Blanks
  // are trimmed outside quotes and kept inside. A missing closing quote is accepted, but after a
  // closing one anything except blanks refuses the line, as does a comma outside quotes.
  const TextCase cases[] = {
      {"Smith, John", std::nullopt},
      {"\"Smith, John\"", "Smith, John"},
      {"  Smith  ", "Smith"},
      {"\tJohn Smith\t", "John Smith"},
      {"", ""},
      {"    ", ""},
      {"  \"  padded  \"  ", "  padded  "},
      {"\"open quote, runs on", "open quote, runs on"},
      {"\"closed\" trailing", std::nullopt},
      {"\"closed\",", std::nullopt},
      {"\"\"", ""},
      {"Smith,", std::nullopt},
      {",", std::nullopt},
      {"O\"Brien", "O\"Brien"},
      {"\x82t\x82", "\x82t\x82"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(ParseTextField(c.line), c.field) << "line '" << c.line << "'";
  }
}

struct NumberCase {
  std::string line;
  std::optional<std::int16_t> value;
};

TEST(ParseNumberFieldTest, TakesOneWholeNumberThatFitsSixteenBits) {
  // A blank line counts as 0, yet a lone sign or point is refused. Blanks may surround the number
  // but not split it, as "1 2" and "- 3" show.
  const NumberCase cases[] = {
      {"5", 5},
      {"  42  ", 42},
      {"+5", 5},
      {"-3", -3},
      {"", 0},
      {"   ", 0},
      {"007", 7},
      {"-0", 0},
      {"32767", 32767},
      {"-32768", -32768},
      {"32768", std::nullopt},
      {"-32769", std::nullopt},
      {"99999999999999", std::nullopt},
      {"12abc", std::nullopt},
      {"1,2", std::nullopt},
      {"1 2", std::nullopt},
      {"- 3", std::nullopt},
      {"abc", std::nullopt},
      {"+", std::nullopt},
      {".", std::nullopt},
      {"1e3", std::nullopt},
      {"&H10", std::nullopt},
      {"1.2.3", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(ParseNumberField(c.line), c.value) << "line '" << c.line << "'";
  }
}

TEST(ParseNumberFieldTest, RoundsAFractionToTheNearestAndAHalfToEven) {
  // The range applies to the rounded value: 32767.5 goes to the even 32768 and is refused, while
  // -32768.5 goes to the even -32768 and fits. Digits past the half count too, so 2.51 gives 3 but
  // 2.50000 is a tie and gives 2.
  const NumberCase cases[] = {
      {"1.5", 2},
      {"2.5", 2},
      {"3.5", 4},
      {"-2.5", -2},
      {"-3.5", -4},
      {"2.51", 3},
      {"2.4999", 2},
      {"2.50000", 2},
      {".5", 0},
      {".6", 1},
      {"5.", 5},
      {"32767.4", 32767},
      {"32767.5", std::nullopt},
      {"-32768.5", -32768},
      {"-32768.6", std::nullopt},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(ParseNumberField(c.line), c.value) << "line '" << c.line << "'";
  }
}

class TypedLineTest : public ::testing::Test {
 protected:
  FakeConsole console_;
  FakeClock clock_;
  // Built from clock_, so it must stay declared after it: members are initialised in declaration
  // order.
  FakeKeyWait key_wait_{clock_};
};

TEST_F(TypedLineTest, EchoesTheLineAndEndsItWithALineEnd) {
  console_.Type("Bob\r");
  EXPECT_EQ(ReadTypedLine(console_, key_wait_), "Bob");
  EXPECT_EQ(console_.printed, "Bob\r\n");
  EXPECT_EQ(console_.Screen().RowText(1).substr(0, 4), "Bob ");
  EXPECT_EQ(console_.CursorRow(), 2);
  EXPECT_EQ(console_.CursorColumn(), 1);
}

TEST_F(TypedLineTest, BackspaceAndDelTakeBackTheLastCharacterOnScreenToo) {
  // Traced: "Bx" loses its x, "ob" makes "Bob", two DELs leave "B", and "ob" completes it again.
  console_.Type("Bx\bob\x7f\x7fob\r");
  EXPECT_EQ(ReadTypedLine(console_, key_wait_), "Bob");
  EXPECT_EQ(console_.Screen().RowText(1).substr(0, 6), "Bob   ");
}

TEST_F(TypedLineTest, BackspaceOnAnEmptyLineErasesNothing) {
  // Text already on the row shows whether an erase with nothing typed eats into the prompt.
  console_.Print("Name: ");
  // Split in two because A is a hex digit: joined, "\x7fA" would be read as one escape.
  console_.Type(
      "\b\x7f"
      "A\r");
  EXPECT_EQ(ReadTypedLine(console_, key_wait_), "A");
  EXPECT_EQ(console_.Screen().RowText(1).substr(0, 8), "Name: A ");
}

TEST_F(TypedLineTest, BackspaceErasesAnEchoThatWrappedOntoTheNextRow) {
  console_.SetCursor(1, 76);
  console_.Type("abcdefgh");  // e at column 80, f g h on row 2
  // Takes back h, g and f on row 2, then e at column 80, so the erasing has to climb back to row
  // 1.
  console_.Type("\b\b\b\b\r");
  EXPECT_EQ(ReadTypedLine(console_, key_wait_), "abcd");
  EXPECT_EQ(console_.Screen().RowText(1).substr(75), "abcd ");
  EXPECT_EQ(console_.Screen().RowText(2).substr(0, 4), "    ");
}

TEST_F(TypedLineTest, ExtendedAndControlKeysAreIgnored) {
  console_.PressExtended(scan_code::kF1);
  console_.Type("a\x1b\tb\x01");
  console_.PressExtended(scan_code::kLeft);
  console_.Type("\r");
  EXPECT_EQ(ReadTypedLine(console_, key_wait_), "ab");
  // An exact match, so an ignored key that echoed anything would fail here.
  EXPECT_EQ(console_.printed, "ab\r\n");
}

TEST_F(TypedLineTest, WaitsBetweenPassesUntilKeysCome) {
  key_wait_.on_wait = [this](long waits) {
    // The whole line arrives during the third wait, so a count of 3 shows one wait for each empty
    // pass and none once keys are there.
    if (waits == 3) console_.Type("hi\r");
  };
  EXPECT_EQ(ReadTypedLine(console_, key_wait_), "hi");
  EXPECT_EQ(key_wait_.waits, 3);
}

TEST_F(TypedLineTest, InputEndingBeforeEnterGivesNothingWithoutWaiting) {
  console_.Type("half a li");
  console_.input_ended = true;
  // The unfinished text is dropped, not returned as a short line.
  EXPECT_EQ(ReadTypedLine(console_, key_wait_), std::nullopt);
  EXPECT_EQ(key_wait_.waits, 0);
}

TEST_F(TypedLineTest, ALineHoldsAtMost255CharactersAndBeepsAtTheRest) {
  console_.Type(std::string(300, 'a') + "\r");
  const std::optional<std::string> line = ReadTypedLine(console_, key_wait_);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, std::string(255, 'a'));
  // 300 typed less 255 kept leaves 45 refused, one beep apiece; Enter still ends the full line.
  EXPECT_EQ(console_.beeps, 45);
}

TEST_F(TypedLineTest, RefusedNameIsAskedAgainAfterRedoFromStart) {
  console_.Type("Smith, John\r\"Smith, John\"\r");
  EXPECT_EQ(InputText(console_, key_wait_, "What is your name: "), "Smith, John");
  EXPECT_EQ(console_.printed,
            "What is your name: Smith, John\r\n"
            "Redo from start\r\n"
            "What is your name: \"Smith, John\"\r\n");
}

TEST_F(TypedLineTest, NumberIsAskedUntilOneFits) {
  // Refused in turn for letters, a comma and a value above 32767; " 9 " is accepted, and its
  // blanks are still echoed.
  console_.Type("abc\r1,2\r40000\r 9 \r");
  EXPECT_EQ(InputNumber(console_, key_wait_, "Lines? "), 9);
  EXPECT_EQ(console_.printed,
            "Lines? abc\r\nRedo from start\r\n"
            "Lines? 1,2\r\nRedo from start\r\n"
            "Lines? 40000\r\nRedo from start\r\n"
            "Lines?  9 \r\n");
}

TEST_F(TypedLineTest, PromptedInputGivesNothingWhenInputEnds) {
  console_.Type("oops\r");
  // Keys already queued are still read: "oops" is refused first, and the end is met at the second
  // prompt.
  console_.input_ended = true;
  EXPECT_EQ(InputNumber(console_, key_wait_, "Port? "), std::nullopt);
  EXPECT_EQ(console_.printed, "Port? oops\r\nRedo from start\r\nPort? ");
  EXPECT_EQ(InputText(console_, key_wait_, "Name? "), std::nullopt);
}

}  // namespace
}  // namespace quipwall
