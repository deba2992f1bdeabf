/*
 * Drives LineEdit with a remote caller's keys and checks the stored line, the text carried to the
 * next line and the exact bytes echoed. Edit queues the keys and calls LineEdit, which fills the
 * line until the end key, a wrap on a full line or an exit flag ends it. Under word wrap carry_
 * goes in as the start of the line and comes out as the start of the next one, holding a moved
 * word or the color in force. Both carry_ and the sent bytes outlive a call, so tests that edit
 * several lines clear them where the earlier line must not count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/door_clock.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/line_edit.h"
#include "doorkit/program_end.h"
#include "fakes/fake_platform.h"
#include "platform/linux_dos_files.h"

namespace quipwall {
namespace {

using testing::FakePlatform;
using testing::ScopedTempDir;

// The end key passed to LineEdit. It is the same byte as the "\r" at the end of the typed strings.
constexpr int kEnter = 13;
// Erasing one visible cell takes a step back, a blank over the letter and another step back.
constexpr std::string_view kEraseBytes = "\b \b";
constexpr std::string_view kBellBytes = "\a\a\a";
// The color macros ~7, ~a, ~c and ~e are answered with these sequences, the letter being the color
// as a hex digit. Colors from 8 up are sent as bold with the color 8 lower: 12 is bold 4, which is
// red in DOS order and 31 in ANSI. Each sequence resets first, so bold does not stay on when the
// color goes back to 7.
const std::string kAnsiColor7 = "\x1b[0;37;40m";
const std::string kAnsiColor10 = "\x1b[0;1;32;40m";
const std::string kAnsiColor12 = "\x1b[0;1;31;40m";
const std::string kAnsiColor14 = "\x1b[0;1;33;40m";

/// How often `needle` occurs in `text`, not overlapping.
int Occurrences(std::string_view text, std::string_view needle) {
  int count = 0;
  // The search goes on behind the match just found. The needle must not be empty, or it would be
  // found at the same place forever.
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  // The length is compared first because the subtraction is unsigned and would wrap for a text
  // shorter than the tail. An empty tail matches any text.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

/// A remote ANSI caller typing into the message editor (macro keys and
/// word wrap), right after DoorInit, with no minute change pending and no
/// time limit in the way.
class LineEditTest : public ::testing::Test {
 protected:
  LineEditTest() : files_(DriveMap(), temp_.path()), fakes_(files_), kit_(fakes_.platform()) {
    DoorInit(kit_);
    // These settings follow DoorInit so that they replace whatever it left in the state.
    kit_.state.ModeFlags = mode_flag::kMacroKeys | mode_flag::kWordWrap;
    kit_.state.LastMinute = ClockMinutes(kit_);
    kit_.state.EndMinute = 100000;
    std::int16_t irq = 0;
    fakes_.serial.OpenPort(1, irq, 8, 0, 0, 3, 0);
    kit_.port_opened = true;
    kit_.state.PortNumber = 1;
  }

  /// Lets the caller type `keys`, then edits one line of `max_len`.
  std::string Edit(std::string_view keys, int max_len = 75, int min_len = 0) {
    // The keys are queued before the edit begins. If they neither end nor overfill the line,
    // LineEdit goes on to wait, and the test needs an on_wait hook or the idle limit to finish it.
    fakes_.serial.Type(keys);
    // Old text in the line shows that LineEdit replaces what it is given and does not append to
    // it.
    std::string line = "left over";
    LineEdit(kit_, line, kEnter, max_len, min_len, carry_);
    return line;
  }

  /// The bytes sent after the carried text was shown: the call's echo.
  std::string SentAfter(std::string_view start) const {
    const std::string& sent = fakes_.serial.sent;
    return sent.substr(std::min(sent.size(), start.size()));
  }

  // These members are built in the order they are declared, and each of the next three takes the
  // one before it, so the order must stay.
  ScopedTempDir temp_;
  LinuxDosFiles files_;
  FakePlatform fakes_;
  DoorKit kit_;
  // Passed to LineEdit by reference: it is read as the carried text and, under word wrap,
  // rewritten for the next line.
  std::string carry_;
};

// A full 75-column line that began with the carried "~7": 75 visible
// characters, the macro costing no room.
struct WrapCase {
  const char* name;
  std::string typed;  // fills the line to 75 visible characters
  char one_more;
  std::string expected_line;
  std::string expected_carry;
  // Counts screen cells, not bytes carried. When "hello" moves because of an s, five cells are
  // erased though six letters are carried, as the s was not shown on the old line.
  int expected_erases;
};

class LineEditWrapTest : public LineEditTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(LineEditWrapTest, FullLineEndsAndMovesOnlyAShortLastWord) {
  const WrapCase c = GetParam();
  // Guards the table itself: a macro is two bytes without a cell, so "he~cllo" behind 70
  // characters makes 77 - 2 = 75.
  ASSERT_EQ(c.typed.size() - 2 * static_cast<std::size_t>(Occurrences(c.typed, "~")), 75u);
  carry_ = "~7";

  // No Enter is typed. The 76th visible character has to end the line by itself.
  const std::string line = Edit(c.typed + c.one_more);

  EXPECT_EQ(line, c.expected_line);
  EXPECT_EQ(carry_, c.expected_carry);
  EXPECT_EQ(Occurrences(fakes_.serial.sent, kEraseBytes), c.expected_erases);
  // The erasing must be the last thing sent, so the extra key is not echoed after it. With no
  // erases expected this holds for any output, and the count above does the checking.
  EXPECT_TRUE(EndsWith(fakes_.serial.sent, Repeat(kEraseBytes, c.expected_erases)));
  EXPECT_TRUE(fakes_.serial.incoming.empty());
}

// 14 times 5 is 70 characters ending in a blank, which leaves room for a word of five letters.
const std::string kSeventyWithBlank = Repeat("word ", 14);

// A last word of 22 letters moves (50 + 3 + 22 = 75) and one of 23 stays (50 + 2 + 23 = 75). Where
// the word stays or there is no blank, the extra key goes into neither the line nor the carry. A
// blank as the extra key is dropped too, but the color is carried. A moved word gets the color in
// front unless it brings a macro of its own.
INSTANTIATE_TEST_SUITE_P(
    WordWrap, LineEditWrapTest,
    ::testing::Values(
        WrapCase{"FiveLetterWordMoves", kSeventyWithBlank + "hello", 's', "~7" + kSeventyWithBlank,
                 "~7hellos", 5},
        WrapCase{"TwentyTwoLetterWordMoves", Repeat("word ", 10) + "ab " + Repeat("z", 22), 'q',
                 "~7" + Repeat("word ", 10) + "ab ", "~7" + Repeat("z", 22) + "q", 22},
        WrapCase{"TwentyThreeLetterWordStays", Repeat("word ", 10) + "a " + Repeat("z", 23), 'q',
                 "~7" + Repeat("word ", 10) + "a " + Repeat("z", 23), "", 0},
        WrapCase{"NoBlankEndsTheLine", Repeat("a", 75), 'b', "~7" + Repeat("a", 75), "", 0},
        WrapCase{"BlankOnFullLineEndsIt", kSeventyWithBlank + "hello", ' ',
                 "~7" + kSeventyWithBlank + "hello", "~7", 0},
        WrapCase{"LineEndingInBlankCarriesTheKey", Repeat("a", 74) + " ", 'x',
                 "~7" + Repeat("a", 74) + " ", "~7x", 0},
        // The macro took no cell, so only the five letters are erased.
        WrapCase{"MacroInsideTheMovedWord", kSeventyWithBlank + "he~cllo", 's',
                 "~7" + kSeventyWithBlank, "he~cllos", 5}),
    [](const ::testing::TestParamInfo<WrapCase>& param_info) { return param_info.param.name; });

TEST_F(LineEditTest, MovedWordBeginsTheNextLineInTheSameColor) {
  carry_ = "~7";
  Edit(kSeventyWithBlank + "hello" + "s");
  ASSERT_EQ(carry_, "~7hellos");
  // Without this the check on the first bytes below would see the previous line.
  fakes_.serial.sent.clear();

  // The carried macro costs no room: 69 more letters fit behind "hellos".
  const std::string line = Edit(Repeat("b", 69) + "\r");

  EXPECT_EQ(line, "~7hellos" + Repeat("b", 69));
  EXPECT_EQ(carry_, "~7");
  // The carried text is shown before any typed key: the color sequence first, then the 6 letters
  // of "hellos".
  EXPECT_EQ(fakes_.serial.sent.substr(0, kAnsiColor7.size() + 6),
            std::string(kAnsiColor7) + "hellos");
}

TEST_F(LineEditTest, ColorMacrosCostNoRoomAndChangeTheEcho) {
  // The ~e comes when 75 cells are already full. It is still taken and does not wrap the line,
  // since a macro needs no cell.
  const std::string line = Edit("~c" + Repeat("a", 75) + "~e\r");

  EXPECT_EQ(line, "~c" + Repeat("a", 75) + "~e");
  EXPECT_EQ(carry_, "~e");
  EXPECT_EQ(fakes_.serial.sent,
            std::string(kAnsiColor12) + Repeat("a", 75) + std::string(kAnsiColor14));
}

TEST_F(LineEditTest, TypedKeysAreStoredAsTheRulesSay) {
  struct Case {
    const char* name;
    std::int16_t mode_flags;
    std::string typed;
    std::string expected_line;
  };
  const std::int16_t message = mode_flag::kMacroKeys | mode_flag::kWordWrap;
  // Some literals are split because a hex escape runs on through any hex digit, so "\x1b" with a b
  // behind it would be read as one number. In "\x1b[5~c" the tilde closes the key sequence and
  // must not join the c to make a macro, which is why a plain c is stored.
  const std::vector<Case> cases = {
      {"tilde zero stores the digit", message, "~0", "0"},
      {"tilde x stores the letter", message, "~x", "x"},
      {"tilde c is a macro", message, "~c", "~c"},
      {"tilde upper C is a macro", message, "~C", "~C"},
      {"tilde without macro keys stores the letter", 0, "~c", "c"},
      {"escape is never stored", message,
       "a\x1b"
       "b\x1b",
       "ab"},
      {"other keys and sequences store nothing", message,
       "a\x1b[Ab\x1b[5~c\x1bOP\x1b]0;title\x07"
       "d\x1b[6n",
       "abcd"},
      {"no sequence is stored without macro keys", 0, "M\x1b[2Ja\x1b]52;c;eA==\x07ry", "Mary"},
      {"grave accent never enters", message, "a`b", "ab"},
      {"control bytes are ignored", message, "a\x01\x1fz", "az"},
      {"code page characters are stored", message, "\x82t\x82 \x9C\xC8\xFF",
       "\x82t\x82 \x9C\xC8\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit_.state.ModeFlags = c.mode_flags;
    // A case that stores a macro leaves its color in the carry, which would otherwise begin the
    // next case's line.
    carry_.clear();
    EXPECT_EQ(Edit(c.typed + "\r"), c.expected_line);
  }
}

TEST_F(LineEditTest, EscapeIsNeitherStoredNorEchoed) {
  EXPECT_EQ(Edit("\x1b\r"), "");
  // The Enter that ends the line is not echoed either.
  EXPECT_EQ(fakes_.serial.sent, "");
  EXPECT_EQ(fakes_.console.printed, "");
}

TEST_F(LineEditTest, LocalExtendedKeysAreIgnoredButLeftAndDeleteTakeBack) {
  fakes_.console.PressExtended(59);
  fakes_.console.Type("kab");
  fakes_.console.PressExtended(75);  // Left
  fakes_.console.Type("c");
  fakes_.console.PressExtended(83);  // Delete
  fakes_.console.PressExtended(72);  // Up
  // Enter arrives only when the console's keys are used up and a wait begins. Queued earlier, it
  // would win the first pass and end the line before the local keys were read. The line goes from
  // "kab" to "ka", "kac" and "ka" again.
  fakes_.key_wait.on_wait = [&](long) { fakes_.serial.Type("\r"); };

  EXPECT_EQ(Edit(""), "ka");
  EXPECT_EQ(fakes_.serial.sent, "kab\b \bc\b \b");
}

struct BackspaceCase {
  const char* name;
  std::string carry;
  std::string typed;  // ends with the backspace
  std::string expected_line;
  std::string expected_carry;  // after Enter
  // Enter sends nothing, so the last bytes are what the backspace itself caused.
  std::string expected_tail;   // the last bytes sent
};

class LineEditBackspaceTest : public LineEditTest,
                              public ::testing::WithParamInterface<BackspaceCase> {};

TEST_P(LineEditBackspaceTest, BackspaceErasesOrReturnsToTheEarlierColor) {
  const BackspaceCase c = GetParam();
  carry_ = c.carry;

  const std::string line = Edit(c.typed + "\r");

  EXPECT_EQ(line, c.expected_line);
  EXPECT_EQ(carry_, c.expected_carry);
  EXPECT_TRUE(EndsWith(fakes_.serial.sent, c.expected_tail))
      << "sent: " << ::testing::PrintToString(fakes_.serial.sent);
}

// A letter is wiped from the screen, while a macro is undone by sending the color in force before
// it. In "~7~ax~c" that is ~a, color 10; in "ab~c" there is no earlier macro and color 7 is used.
// The carried macro can be taken back as well, and then nothing is carried on.
INSTANTIATE_TEST_SUITE_P(
    Backspace, LineEditBackspaceTest,
    ::testing::Values(
        BackspaceCase{"EmptyLineShowsColor7", "", "\b", "", "", kAnsiColor7},
        BackspaceCase{"DeleteIsBackspace", "", "abc\x7f", "ab", "", "abc\b \b"},
        BackspaceCase{"LeftArrowIsBackspace", "", "abc\x1b[D", "ab", "", "abc\b \b"},
        BackspaceCase{"ApplicationLeftIsBackspace", "", "abc\x1bOD", "ab", "", "abc\b \b"},
        BackspaceCase{"DeleteKeyIsBackspace", "", "abc\x1b[3~", "ab", "", "abc\b \b"},
        BackspaceCase{"LeftTakesBackAMacro", "~7", "ab~c\x1b[1;5D", "~7ab", "~7",
                      std::string(kAnsiColor12) + std::string(kAnsiColor7)},
        BackspaceCase{"LetterIsErased", "", "abc\b", "ab", "", "abc\b \b"},
        BackspaceCase{"OnlyMacroBackToColor7", "", "ab~c\b", "ab", "",
                      std::string("ab") + std::string(kAnsiColor12) + std::string(kAnsiColor7)},
        BackspaceCase{"BackToCarriedColor", "~7", "ab~c\b", "~7ab", "~7",
                      std::string(kAnsiColor12) + std::string(kAnsiColor7)},
        BackspaceCase{"BackToEarlierTypedColor", "~7", "~ax~c\b", "~7~ax", "~a",
                      std::string(kAnsiColor12) + std::string(kAnsiColor10)},
        BackspaceCase{"CarriedMacroRemoved", "~7", "\b", "", "", kAnsiColor7}),
    [](const ::testing::TestParamInfo<BackspaceCase>& param_info) {
      return param_info.param.name;
    });

TEST_F(LineEditTest, TabPadsToTheNextStopOrTheEndOfTheLine) {
  struct Case {
    int length_before;
    int expected_blanks;
  };
  // The blanks expected are 8 or the room left up to 75, whichever is less: 67 + 8 and 70 + 5 both
  // make 75. On a full line a tab adds nothing and does not wrap.
  for (const Case& c : {Case{10, 8}, Case{66, 8}, Case{67, 8}, Case{70, 5}, Case{75, 0}}) {
    SCOPED_TRACE(c.length_before);
    carry_.clear();
    fakes_.serial.sent.clear();
    const std::string letters = Repeat("a", c.length_before);

    const std::string line = Edit(letters + "\t\r");

    EXPECT_EQ(line, letters + std::string(static_cast<std::size_t>(c.expected_blanks), ' '));
    EXPECT_EQ(fakes_.serial.sent, line);
  }
}

TEST_F(LineEditTest, RecipientPromptRingsForThe31stCharacter) {
  // With word wrap off, a key too many rings and is dropped, and the line stays open until Enter.
  kit_.state.ModeFlags = 0;
  const std::string name = Repeat("n", 30);

  const std::string line = Edit(name + "x\r", 30);

  EXPECT_EQ(line, name);
  EXPECT_EQ(carry_, "");
  EXPECT_EQ(fakes_.serial.sent, name + std::string(kBellBytes));
}

TEST_F(LineEditTest, WithoutWordWrapTheCarryIsOnlyShown) {
  kit_.state.ModeFlags = 0;
  // Under word wrap this text would become part of the line. Here it serves as a prompt, shown but
  // neither stored nor changed.
  carry_ = "To: ";

  EXPECT_EQ(Edit("bob\r", 30), "bob");
  EXPECT_EQ(carry_, "To: ");
  EXPECT_EQ(fakes_.serial.sent, "To: bob");
}

TEST_F(LineEditTest, EndKeyOnAShortLineRingsAndWaitsForMore) {
  // The first Enter finds 2 characters where 3 are required, so it rings and the text stays. The c
  // makes up the third and the second Enter ends the line.
  EXPECT_EQ(Edit("ab\rc\r", 75, 3), "abc");
  EXPECT_EQ(fakes_.serial.sent, "ab" + std::string(kBellBytes) + "c");
}

TEST_F(LineEditTest, CallerByteWinsOverLocalKeyOfTheSamePass) {
  fakes_.console.Type("l");

  EXPECT_EQ(Edit("r\r"), "r");
  EXPECT_TRUE(fakes_.console.keys.empty()) << "the local key of that pass is lost";
}

TEST_F(LineEditTest, CallAfterExitFlagsSetReturnsAtOnceAndConsumesNoKey) {
  kit_.state.ExitFlags = exit_flag::kTimeUsedUp;
  fakes_.console.Type("l");
  carry_ = "~7";

  const std::string line = Edit("abc\r");

  // The carried text is in the line even though no key is read. The 4 unread bytes are the three
  // letters and Enter.
  EXPECT_EQ(line, "~7");
  EXPECT_EQ(fakes_.serial.incoming.size(), 4u);
  EXPECT_EQ(fakes_.console.keys.size(), 1u);
  EXPECT_EQ(fakes_.key_wait.waits, 0);
}

TEST_F(LineEditTest, HotKeyEndsTheLineWithWhatWasTyped) {
  fakes_.key_wait.on_wait = [&](long waits) {
    if (waits == 1) fakes_.console.PressExtended(kHotKeyCode);
  };

  // No Enter is typed. The wait begins after both letters are stored, and the hot key pressed in
  // it ends the line without losing them.
  EXPECT_EQ(Edit("ab"), "ab");
  EXPECT_EQ(kit_.state.ExitFlags, exit_flag::kHotKey);
}

// Keys every 170 seconds never let the three minutes before the bell
// pass; after the last one (at 850 s) the bell comes three minutes on and
// the time-out four. The fake clock moves one second per wait.
TEST_F(LineEditTest, TypingKeepsTheLineOpenAndSilenceEndsIt) {
  long bell_wait = 0;
  fakes_.key_wait.on_wait = [&](long waits) {
    // The multiples of 170 up to 850 give five keys, hence the five letters.
    if (waits % 170 == 0 && waits <= 850) fakes_.serial.Type("a");
    // The hook runs during a wait and the bell rings between waits, so the ring is first seen one
    // wait late and 1 is taken off.
    if (bell_wait == 0 && fakes_.console.beeps > 0) bell_wait = waits - 1;
  };

  EXPECT_EQ(Edit(""), "aaaaa");

  EXPECT_EQ(kit_.state.ExitFlags, exit_flag::kInactivity);
  EXPECT_EQ(fakes_.console.beeps, 1);
  EXPECT_EQ(Occurrences(fakes_.serial.sent, kBellBytes), 1);
  EXPECT_EQ(bell_wait, 850 + 180);
  EXPECT_EQ(fakes_.key_wait.waits, 850 + 240);
}

// The editor's limit is time without a key, whatever second of the minute
// it starts at; a limit of 0 counts as one minute, so the caller still has
// time to type.
TEST_F(LineEditTest, SilenceEndsTheLineAtTheLimitWhereverTheMinuteStands) {
  struct Case {
    std::int16_t idle_minutes;
    int start_second;   // of the minute, the clock at 12:00
    long bell_wait;     // waits done when the bell rang
    long timeout_wait;  // waits done when the line ended
  };
  // Two minutes ring at 120 - 60 = 60 s. One minute, and 0 which counts as one, ring halfway at 30
  // s.
  for (const Case& c :
       {Case{0, 0, 30, 60}, Case{1, 58, 30, 60}, Case{1, 59, 30, 60}, Case{2, 30, 60, 120}}) {
    SCOPED_TRACE(::testing::Message() << c.idle_minutes << " minutes from :" << c.start_second);
    fakes_.key_wait.waits = 0;
    fakes_.console.beeps = 0;
    fakes_.clock.Set(12, 0, c.start_second, 50);
    // The cases share one kit, and the inactivity flag left by the one before would end this line
    // without any wait.
    kit_.state.ExitFlags = 0;
    kit_.state.IdleMinutes = c.idle_minutes;
    long bell_wait = -1;
    fakes_.key_wait.on_wait = [&](long waits) {
      if (bell_wait < 0 && fakes_.console.beeps > 0) bell_wait = waits - 1;
    };
    std::string line;
    std::string carry;
    LineEdit(kit_, line, kEnter, 75, 0, carry);
    EXPECT_EQ(fakes_.console.beeps, 1);
    EXPECT_EQ(bell_wait, c.bell_wait);
    EXPECT_EQ(fakes_.key_wait.waits, c.timeout_wait);
    EXPECT_EQ(kit_.state.ExitFlags, exit_flag::kInactivity);
  }
}

TEST_F(LineEditTest, EndedLocalInputEndsOnlyALocalCallersLine) {
  fakes_.console.input_ended = true;
  fakes_.key_wait.on_wait = [&](long waits) {
    if (waits == 5) fakes_.serial.Type("z\r");
  };
  EXPECT_EQ(Edit(""), "z") << "a remote caller's line goes on";

  // Port 0 makes the same kit's caller a local one, for whom the ended console is the only source
  // of keys.
  kit_.state.PortNumber = 0;
  fakes_.console.Type("ab");
  std::string line;
  EXPECT_THROW(LineEdit(kit_, line, kEnter, 75, 0, carry_), ProgramEnd);
  // LineEdit writes into the caller's string as it goes, so the letters typed before the exception
  // are still there.
  EXPECT_EQ(line, "ab");
}

}  // namespace
}  // namespace quipwall
