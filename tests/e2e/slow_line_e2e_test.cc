// Callers whose side of the line is slow or stops reading: each receives
// byte for byte what a fast reader receives, and one whose side stops
// taking anything for the visit's inactivity limit is treated as a caller
// who hung up. The door runs as the board runs it, the caller's line a
// pseudo-terminal.
#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"

namespace quipwall::e2e {
namespace {

using std::chrono::milliseconds;

/// A 2400 bps modem's line: 240 bytes a second.
constexpr int kModemBytesPerSecond = 240;
/// How long the stalled caller's side reads nothing while the door has a
/// long screen to send: the door fills the line in a moment and then waits
/// on it for the rest of the stall.
constexpr milliseconds kStall = quipwall::testing::Scaled(milliseconds(2000));
/// How long the slow caller's side reads at 240 bytes a second while the
/// door has a long screen to send. A pseudo-terminal holds some 12 to
/// 22 KB, which at that speed takes a minute and more to get through, so
/// a side slow from the start would hold the door back only after that;
/// here the door waits on the full line for the whole spell, with some
/// hundred bytes at a time leaving it meanwhile.
constexpr milliseconds kModemSpell = quipwall::testing::Scaled(milliseconds(4000));
/// Far more than a pseudo-terminal holds, and than the slow spell takes
/// from it: the long screen holds the door back.
constexpr std::size_t kMoreThanTheLineHolds = std::size_t{64} * 1024;

/// The smallest inactivity limit a set-up can give a visit, for the caller
/// whose side stops reading for good.
constexpr std::int16_t kShortestIdleMinutes = 1;
/// How soon that door must be gone once its clock has passed the limit:
/// the door's ordinary way out after a hang-up, with room for a busy
/// machine.
constexpr milliseconds kStalledCallerGoneLimit = quipwall::testing::Scaled(milliseconds(10000));
/// Where the door's clock stands when the caller's side stops reading, in
/// seconds since midnight.
constexpr double kStallStart = 12 * 3600.0;
/// Long enough for the door to fill the line and wait on it, and to look
/// at its clock again.
const milliseconds kFillTheLine = quipwall::testing::Scaled(milliseconds(3000));

constexpr std::string_view kPostEnd = "The end of the post";
const std::set<std::string> kDoorFiles = {"SFQUIPWL.CFG", "SFQUIPWL.DAT", "SFQUIPWL.HIS",
                                          "SFQUIPWL.LOG", "SFQUIPWL.TXT"};

/// How the caller's side takes what the door sends while the door has a
/// long screen to send.
enum class Reader {
  kFast,
  kStalledAWhile,  // nothing for kStall, then as fast as it comes
  kModemAWhile,    // 240 bytes a second for kModemSpell, then as fast as it comes
};

std::string ReaderName(Reader reader) {
  switch (reader) {
    case Reader::kFast:
      return "Fast";
    case Reader::kStalledAWhile:
      return "StalledAWhile";
    case Reader::kModemAWhile:
      return "At2400BpsAWhile";
  }
  return "";
}

/// A post of `lines` long lines, every word in a colour of its own, so
/// that most of what the caller receives is colour codes; then a short
/// last line that marks its end.
std::vector<std::string> ColourPost(int lines, int words) {
  constexpr std::string_view kColours = "123456789abcdef";
  std::vector<std::string> post;
  for (int line = 0; line < lines; ++line) {
    std::string text;
    for (int word = 0; word < words; ++word) {
      text += '~';
      text += kColours[static_cast<std::size_t>(word + line) % kColours.size()];
      text += "w" + std::to_string(word) + " ";
    }
    post.push_back(text);
  }
  post.push_back("~7" + std::string(kPostEnd));
  return post;
}

/// What a run of the door left behind.
struct DoorRun {
  std::string line;
  ExitStatus status;
  std::string post_record;
  std::string post_text;
};

/// A board whose live post is long and colour-heavy, for an ANSI caller
/// (JANE CALLER's drop file in SF), the local display off.
class SlowLineBoard : public BoardFolder {
 public:
  explicit SlowLineBoard(std::int16_t idle_minutes = 4) {
    setup_.local_display_on = 0;
    setup_.read_limit = 30000;
    setup_.inactivity_minutes = idle_minutes;
    WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes(setup_));
    WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, "Old Author"));
    WriteDoorFile("SFQUIPWL.TXT", CrLfText(ColourPost(4, 1200)));
    WriteCallerFiles(*this);
  }

  DoorOptions Visit() const { return VisitOptions("SF/SFDOORS.DAT"); }

  DoorRun Finish(DoorProcess& door) const {
    DoorRun run;
    run.status = door.WaitForExit();
    run.line = door.LineOutput();
    run.post_record = DoorFile("SFQUIPWL.DAT");
    run.post_text = DoorFile("SFQUIPWL.TXT");
    return run;
  }

  std::set<std::string> DoorFolderFiles() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(DoorDir())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  const SetupFields& setup() const { return setup_; }

 private:
  SetupFields setup_;
};

/// The caller's side while the door sends its long screen, from the keys
/// that ask for it on: slow for a while as `reader` says, then fast.
void ReadTheLongScreen(DoorProcess& door, Reader reader, std::string_view keys) {
  if (reader == Reader::kStalledAWhile) door.StallLine(true);
  if (reader == Reader::kModemAWhile) door.PaceLine(kModemBytesPerSecond);
  ASSERT_TRUE(door.WriteLine(keys));
  if (reader != Reader::kFast) {
    door.Pump(reader == Reader::kModemAWhile ? kModemSpell : kStall);
    EXPECT_EQ(door.LineOutput().find(kPostEnd), std::string::npos)
        << "the long screen got through while the caller was slow: it held nothing back";
  }
  door.StallLine(false);
  door.PaceLine(0);
  ASSERT_TRUE(door.WaitForLine(kPostEnd)) << "the long screen never came whole";
}

/// The logon display of the long post, the caller slow while it comes.
void ShowTheLogonDisplay(DoorProcess& door, Reader reader) {
  ASSERT_NO_FATAL_FAILURE(ReadTheLongScreen(door, reader, ""));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kPause, " "));
}

/// From the menu: posts a two-line message in the open.
void PostAMessage(DoorProcess& door) {
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "E"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kBegin, "~cSlow ~aline\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, " 2  ", "~9Second line\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, " 3  ", "\r"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kSaveNow, "Y"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kSecretly, "n"));
}

/// A whole visit: the long post under review, the caller slow while it
/// comes; the colour help; a message posted; and the farewell.
void MakeAVisit(DoorProcess& door, Reader reader) {
  ASSERT_TRUE(door.WaitForLine(kMenuPrompt)) << door.LineOutput();
  ASSERT_NO_FATAL_FAILURE(ReadTheLongScreen(door, reader, "P"));
  ASSERT_TRUE(door.WriteLine(" "));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "C"));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kPause, " "));
  ASSERT_NO_FATAL_FAILURE(PostAMessage(door));
  ASSERT_NO_FATAL_FAILURE(Answer(door, kMenuPrompt, "Q"));
}

enum class Mode { kLogonDisplay, kVisit };

struct SlowCase {
  Mode mode;
  Reader reader;
};

std::string CaseName(const ::testing::TestParamInfo<SlowCase>& info) {
  return std::string(info.param.mode == Mode::kVisit ? "Visit" : "LogonDisplay") + "_" +
         ReaderName(info.param.reader);
}

void PrintTo(const SlowCase& slow_case, std::ostream* out) {
  *out << CaseName(::testing::TestParamInfo<SlowCase>(slow_case, 0));
}

DoorRun RunOnce(Mode mode, Reader reader) {
  const SlowLineBoard board;
  DoorProcess door(mode == Mode::kVisit ? board.Visit() : board.LogonOptions());
  if (mode == Mode::kVisit) {
    MakeAVisit(door, reader);
  } else {
    ShowTheLogonDisplay(door, reader);
  }
  return board.Finish(door);
}

class SlowCallerTest : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowCallerTest, ReceivesByteForByteWhatAFastCallerReceives) {
  const SlowCase& slow_case = GetParam();
  const DoorRun fast = RunOnce(slow_case.mode, Reader::kFast);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(fast.status.code, 0);
  ASSERT_GT(fast.line.size(), kMoreThanTheLineHolds) << "the long screen is too short to tell";

  const DoorRun slow = RunOnce(slow_case.mode, slow_case.reader);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(slow.status.exited);
  EXPECT_EQ(slow.status.code, 0);
  EXPECT_EQ(slow.line.size(), fast.line.size());
  EXPECT_TRUE(slow.line == fast.line) << "the slow caller received other bytes";
  EXPECT_EQ(slow.post_record, fast.post_record);
  EXPECT_EQ(slow.post_text, fast.post_text);
}

INSTANTIATE_TEST_SUITE_P(SlowCallers, SlowCallerTest,
                         ::testing::Values(SlowCase{Mode::kLogonDisplay, Reader::kStalledAWhile},
                                           SlowCase{Mode::kLogonDisplay, Reader::kModemAWhile},
                                           SlowCase{Mode::kVisit, Reader::kStalledAWhile},
                                           SlowCase{Mode::kVisit, Reader::kModemAWhile}),
                         CaseName);

/// How many colour help screens the caller whose side stops reading asks
/// for: far more than the line holds.
constexpr int kColourHelpScreens = 60;

// The caller's side stops reading for good in the middle of long output:
// once it has taken nothing for the inactivity limit, the door ends the
// visit as it does when the caller hangs up, with the message the caller
// posted whole and the line given back as it was found. The limit runs on
// the door's clock, which the program's test build lets the test move, so
// the minute passes at once.
TEST(SlowLineEndToEnd, ACallerSideThatStopsReadingForGoodEndsTheVisitLikeAHangUp) {
  const SlowLineBoard board(kShortestIdleMinutes);
  const TestClock clock(board, kStallStart);
  DoorProcess door(clock.On(board.Visit()));
  const std::optional<LineSettings> line_before = door.LineSettingsAtStart();
  ASSERT_TRUE(line_before.has_value());
  ASSERT_NO_FATAL_FAILURE(PostAMessage(door));
  ASSERT_TRUE(door.WaitForLine(kMenuPrompt));

  // The caller asks for the colour help again and again, then reads no
  // more: far more than the line holds. With its keys always waiting, the
  // door never waits for one, so only the line can end this visit.
  std::string keys;
  for (int screen = 0; screen < kColourHelpScreens; ++screen) keys += "C ";
  door.StallLine(true);
  ASSERT_TRUE(door.WriteLine(keys));
  // The door fills the line and waits on it, the clock standing still.
  door.Pump(kFillTheLine);
  const double limit_seconds = kShortestIdleMinutes * 60.0;
  clock.Set(kStallStart + limit_seconds - 0.1);
  door.Pump(kFillTheLine);
  EXPECT_TRUE(door.Running()) << "gave up before the caller's side had the inactivity limit";
  clock.Set(kStallStart + limit_seconds + 0.5);
  const ExitStatus status = door.WaitForExit(kStalledCallerGoneLimit);

  EXPECT_TRUE(status.exited) << "still running " << kStalledCallerGoneLimit.count()
                             << " ms after the caller's side had the inactivity limit";
  EXPECT_EQ(status.signal, 0);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(door.ErrorOutput(), "");

  LineSettings expected_line = *line_before;
  expected_line.control_flags &= ~static_cast<std::uint32_t>(HUPCL);
  const std::optional<LineSettings> line_after = door.LineSettingsNow();
  ASSERT_TRUE(line_after.has_value());
  EXPECT_EQ(*line_after, expected_line);

  EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 0, "Jane Caller"));
  EXPECT_EQ(board.DoorFile("SFQUIPWL.TXT"), CrLfText({"~7~cSlow ~aline", "~a~9Second line"}));
  EXPECT_EQ(board.DoorFile("SFQUIPWL.CFG"), SetupRecordBytes(board.setup()));
  EXPECT_EQ(board.DoorFolderFiles(), kDoorFiles);
  const std::vector<std::string> events =
      EventsOf(ReadLog(board.DoorDir() / "SFQUIPWL.LOG"), door.pid());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "end: \"Jane Caller\", hang-up")
      << "the sysop's log tells it as a hang-up";
}

}  // namespace
}  // namespace quipwall::e2e
