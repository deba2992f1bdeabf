#include <signal.h>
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
#include "fakes/header_texts.h"

// The caller's line dies, or the host board stops the door, at every place
// where a remote caller can be waiting. Each time the door must be gone
// within a second, give the line back as it found it, and leave the board's
// files whole: each either as it was or with the change the caller had
// already asked for, never half of one.
namespace quipwall::e2e {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kSaveWaiting =
    "or write a new one? (Press (S) to save, any other key to continue)";

constexpr std::int16_t kReadLimit = 5;

/// The files a visit may leave in the door's folder, its log among them;
/// anything else (a temporary file of an interrupted replace, say) is
/// debris.
const std::set<std::string> kDoorFiles = {"SFQUIPWL.CFG", "SFQUIPWL.DAT", "SFQUIPWL.DFT",
                                          "SFQUIPWL.LOG", "SFQUIPWL.TXT"};

/// The board's state before the caller arrives.
enum class BoardKind {
  kLivePost,            // a live post of 25 lines
  kPostingOff,          // the same, with posting turned off
  kExpiredWithDefault,  // an expired post, the default message on
  kExpiredNotice,       // an expired post, the default message off
};

/// What the files must hold once the door has gone.
enum class Outcome {
  kUnchanged,
  kPostedSecretly,  // the composed message is the new post, its author hidden
  kErased,
  kRenewed,
  kToggled,   // posting turned off, or on when it was off
  kCounted,   // the logon display counted its showing
  kTelegram,  // one whole telegram in the recipient's display file
};

enum class Mode { kVisit, kLogon };

/// Keys the caller sends, then the text to wait for.
struct Step {
  std::string keys;
  std::string wait;
};

/// One place where the caller waits: how to get there and what the files
/// must hold when the door is stopped there.
struct Place {
  const char* name;
  Mode mode;
  BoardKind board;
  std::vector<Step> steps;
  Outcome outcome;
};

enum class Ending { kHangUp, kTerm, kHup };

struct MatrixCase {
  Place place;
  Ending ending;
};

// From the menu: one line composed, then the question whether to post.
std::vector<Step> ComposeOneLine() {
  return {{"E", std::string(kBegin)}, {"New text\r", " 2  "}, {"\r", std::string(kSaveNow)}};
}

// From the menu: a one-line message composed and kept waiting.
std::vector<Step> KeepOneWaiting() {
  std::vector<Step> steps = ComposeOneLine();
  steps.push_back({"N", std::string(kMenuPrompt)});
  return steps;
}

std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// From the menu: an 11-line message kept waiting; its review pauses once.
std::vector<Step> KeepElevenWaiting() {
  std::vector<Step> steps = {{"E", std::string(kBegin)}};
  for (int line = 1; line <= 11; ++line) {
    steps.push_back({"Line " + std::to_string(line) + "\r", " " + std::to_string(line + 1) + " "});
  }
  steps.push_back({"\r", std::string(kSaveNow)});
  steps.push_back({"N", std::string(kMenuPrompt)});
  return steps;
}

std::vector<Place> Places() {
  const std::string pause(kPause);
  return {
      {"MainMenu", Mode::kVisit, BoardKind::kLivePost, {}, Outcome::kUnchanged},
      {"ReviewPagePause",
       Mode::kVisit,
       BoardKind::kLivePost,
       {{"P", std::string(kReviewPause)}},
       Outcome::kUnchanged},
      {"ReviewLastWait",
       Mode::kVisit,
       BoardKind::kLivePost,
       {{"P", std::string(kReviewPause)}, {" ", "Old line 25\r\n"}},
       Outcome::kUnchanged},
      {"EditorMidLine",
       Mode::kVisit,
       BoardKind::kLivePost,
       {{"E", std::string(kBegin)}, {"Hello wor", "Hello wor"}},
       Outcome::kUnchanged},
      {"SaveNowQuestion", Mode::kVisit, BoardKind::kLivePost, ComposeOneLine(),
       Outcome::kUnchanged},
      // The caller had already asked for the post; never answering the
      // secret question takes its default, which secret posts allow here.
      {"SendSecretlyQuestion", Mode::kVisit, BoardKind::kLivePost,
       Then(ComposeOneLine(), {{"Y", std::string(kSecretly)}}), Outcome::kPostedSecretly},
      {"PostingOffRefusal", Mode::kVisit, BoardKind::kPostingOff,
       Then(ComposeOneLine(), {{"Y", std::string(kPostingOff)}}), Outcome::kUnchanged},
      {"SaveWaitingQuestion", Mode::kVisit, BoardKind::kLivePost,
       Then(KeepOneWaiting(), {{"E", std::string(kSaveWaiting)}}), Outcome::kUnchanged},
      {"ReviewSaveQuestion", Mode::kVisit, BoardKind::kLivePost,
       Then(KeepOneWaiting(), {{"N", std::string(kReviewSave)}}), Outcome::kUnchanged},
      {"NewMessagePagePause", Mode::kVisit, BoardKind::kLivePost,
       Then(KeepElevenWaiting(), {{"N", "Line 11\r\n" + pause}}), Outcome::kUnchanged},
      {"NoNewMessagePause",
       Mode::kVisit,
       BoardKind::kLivePost,
       {{"N", "A new message does not exist..." + pause}},
       Outcome::kUnchanged},
      {"TelegramInstructionsPause",
       Mode::kVisit,
       BoardKind::kLivePost,
       {{"T", "telegram." + std::string("\r\n") + pause}},
       Outcome::kUnchanged},
      {"TelegramRecipientPrompt", Mode::kVisit, BoardKind::kLivePost,
       Then(KeepOneWaiting(), {{"T", std::string(kRecipient)}}), Outcome::kUnchanged},
      {"TelegramRecipientMidName", Mode::kVisit, BoardKind::kLivePost,
       Then(KeepOneWaiting(), {{"T", std::string(kRecipient)}, {"Bob Oth", "Bob Oth"}}),
       Outcome::kUnchanged},
      // A name typed in full but never ended with Enter was not confirmed:
      // the line dying there sends nothing.
      {"TelegramRecipientFullNameNoEnter", Mode::kVisit, BoardKind::kLivePost,
       Then(KeepOneWaiting(), {{"T", std::string(kRecipient)}, {"Bob Other", "Bob Other"}}),
       Outcome::kUnchanged},
      {"TelegramNoMatchWait", Mode::kVisit, BoardKind::kLivePost,
       Then(KeepOneWaiting(),
            {{"T", std::string(kRecipient)}, {"Nobody\r", "A match could not be found"}}),
       Outcome::kUnchanged},
      {"TelegramSentWait", Mode::kVisit, BoardKind::kLivePost,
       Then(KeepOneWaiting(), {{"T", std::string(kRecipient)}, {"Bob Other\r", "Sent telegram!"}}),
       Outcome::kTelegram},
      {"ErasePause",
       Mode::kVisit,
       BoardKind::kLivePost,
       {{"1", "Erasing post..." + pause}},
       Outcome::kErased},
      {"RenewPause",
       Mode::kVisit,
       BoardKind::kLivePost,
       {{"2", "Raising post from the dead..." + pause}},
       Outcome::kRenewed},
      {"TogglePause",
       Mode::kVisit,
       BoardKind::kLivePost,
       {{"3", "Posting turned off..." + pause}},
       Outcome::kToggled},
      {"ToggleOnPause",
       Mode::kVisit,
       BoardKind::kPostingOff,
       {{"3", "Posting turned on..." + pause}},
       Outcome::kToggled},
      {"ColourHelpPause", Mode::kVisit, BoardKind::kLivePost, {{"C", pause}}, Outcome::kUnchanged},
      // The logon display reads its text to the end and counts the showing
      // even when its caller is gone.
      {"LogonListingPause", Mode::kLogon, BoardKind::kLivePost, {{"", pause}}, Outcome::kCounted},
      {"LogonFinalPause",
       Mode::kLogon,
       BoardKind::kLivePost,
       {{"", pause}, {" ", "Old line 25\r\n"}, {"", pause}},
       Outcome::kCounted},
      {"LogonDefaultMessagePause",
       Mode::kLogon,
       BoardKind::kExpiredWithDefault,
       {{"", pause}},
       Outcome::kUnchanged},
      {"LogonNoMessagePause",
       Mode::kLogon,
       BoardKind::kExpiredNotice,
       {{"", "Why don't you write one????\r\n" + pause}},
       Outcome::kUnchanged},
  };
}

/// The places where the host board's signals are tried as well.
const std::set<std::string> kSignalPlaces = {
    "MainMenu",   "EditorMidLine", "SendSecretlyQuestion",    "ReviewPagePause",
    "ErasePause", "TogglePause",   "TelegramRecipientPrompt", "LogonListingPause",
};

std::vector<MatrixCase> AllCases() {
  std::vector<MatrixCase> cases;
  for (const Place& place : Places()) {
    cases.push_back({place, Ending::kHangUp});
    if (kSignalPlaces.count(place.name) == 0) continue;
    cases.push_back({place, Ending::kTerm});
    cases.push_back({place, Ending::kHup});
  }
  return cases;
}

std::string EndingName(Ending ending) {
  const char* names[] = {"HangUp", "Sigterm", "Sighup"};
  return names[static_cast<int>(ending)];
}

std::string CaseName(const ::testing::TestParamInfo<MatrixCase>& info) {
  return std::string(info.param.place.name) + "_" + EndingName(info.param.ending);
}

void PrintTo(const MatrixCase& matrix_case, std::ostream* out) {
  *out << matrix_case.place.name << " " << EndingName(matrix_case.ending);
}

SetupFields SetupFor(BoardKind kind) {
  SetupFields setup;
  setup.sysop_security = 100;
  setup.lines_per_post = 12;
  setup.read_limit = kReadLimit;
  setup.secret_allowed = 1;
  setup.telegrams_allowed = 1;
  setup.posting_off = kind == BoardKind::kPostingOff ? 1 : 0;
  setup.default_message_on = kind == BoardKind::kExpiredWithDefault ? 1 : 0;
  return setup;
}

bool Expired(BoardKind kind) {
  return kind == BoardKind::kExpiredWithDefault || kind == BoardKind::kExpiredNotice;
}

/// The board's files as a test expects them.
struct BoardFiles {
  std::string post;
  std::string text;
  std::string setup;
};

class HangUpMatrixTest : public ::testing::TestWithParam<MatrixCase> {
 protected:
  void SetUp() override {
    const Place& place = GetParam().place;
    setup_ = SetupFor(place.board);
    before_.post = PostRecordBytes(1, Expired(place.board) ? kReadLimit + 1 : 2, "Old Author");
    before_.text = CrLfText(NumberedLines(25, "Old line "));
    before_.setup = SetupRecordBytes(setup_);
    board_.WriteDoorFile("SFQUIPWL.CFG", before_.setup);
    board_.WriteDoorFile("SFQUIPWL.DAT", before_.post);
    board_.WriteDoorFile("SFQUIPWL.TXT", before_.text);
    board_.WriteDoorFile("SFQUIPWL.DFT", CrLfText(NumberedLines(25, "Default line ")));
    WriteCallerFiles(board_);
  }

  DoorOptions Options() const {
    return GetParam().place.mode == Mode::kVisit ? board_.VisitOptions("SF/NODE1/SFDOORS.DAT")
                                                 : board_.LogonOptions();
  }

  /// What the files must hold after the place's outcome.
  BoardFiles Expected() const {
    BoardFiles files = before_;
    switch (GetParam().place.outcome) {
      case Outcome::kUnchanged:
      case Outcome::kTelegram:
        break;
      case Outcome::kPostedSecretly:
        files.post = PostRecordBytes(0, 0, "Jane Caller");
        files.text = CrLfText({"~7New text"});
        break;
      case Outcome::kErased:
        files.post = PostRecordBytes(0, -1, "");
        break;
      case Outcome::kRenewed:
        files.post = PostRecordBytes(1, 0, "Old Author");
        break;
      case Outcome::kToggled: {
        SetupFields toggled = setup_;
        toggled.posting_off = setup_.posting_off == 0 ? 1 : 0;
        files.setup = SetupRecordBytes(toggled);
        break;
      }
      case Outcome::kCounted:
        files.post = PostRecordBytes(1, 3, "Old Author");
        break;
    }
    return files;
  }

  std::set<std::string> FilesIn(const std::filesystem::path& dir) const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  BoardFolder board_;
  SetupFields setup_;
  BoardFiles before_;
};

/// Drives the caller to the place: the menu first for a visit, then each
/// step's keys and the text that shows the door is there.
void Reach(DoorProcess& door, const Place& place) {
  if (place.mode == Mode::kVisit) {
    ASSERT_TRUE(door.WaitForLine(kMenuPrompt)) << door.LineOutput() << door.ErrorOutput();
  }
  for (const Step& step : place.steps) {
    if (!step.keys.empty()) {
      ASSERT_TRUE(door.WriteLine(step.keys));
    }
    ASSERT_TRUE(door.WaitForLine(step.wait)) << "never saw: " << step.wait << "\nline so far:\n"
                                             << door.LineOutput();
  }
  // Nothing more comes while the caller is expected to act.
  door.Pump(milliseconds(50));
}

void End(DoorProcess& door, Ending ending) {
  switch (ending) {
    case Ending::kHangUp:
      door.HangUpLine();
      return;
    case Ending::kTerm:
      door.Signal(SIGTERM);
      return;
    case Ending::kHup:
      door.Signal(SIGHUP);
      return;
  }
}

/// One whole telegram from Jane Caller holding the composed line.
void ExpectOneWholeTelegram(const std::string& file) {
  const std::string head = quipwall::testing::TelegramHeader("Jane Caller");
  const std::string tail = "\r\nNew text\r\n\x10\r\n";
  ASSERT_GT(file.size(), head.size() + tail.size()) << file;
  EXPECT_EQ(file.substr(0, head.size()), head);
  EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
  EXPECT_EQ(file.find('\x03', 1), std::string::npos) << "more than one telegram";
}

TEST_P(HangUpMatrixTest, DoorEndsWithinASecondAndLeavesTheFilesWhole) {
  const MatrixCase& matrix_case = GetParam();
  DoorProcess door(Options());
  const std::optional<LineSettings> line_before = door.LineSettingsAtStart();
  ASSERT_TRUE(line_before.has_value());

  ASSERT_NO_FATAL_FAILURE(Reach(door, matrix_case.place));
  End(door, matrix_case.ending);
  const ExitStatus status = door.WaitForExit(kGoneLimit);

  EXPECT_TRUE(status.exited) << "still running " << kGoneLimit.count() << " ms later";
  EXPECT_FALSE(status.timed_out);
  EXPECT_EQ(status.signal, 0) << "ended by the signal instead of its own way out";
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(door.ErrorOutput(), "");

  if (matrix_case.ending != Ending::kHangUp) {
    // The line is still up: the door must have given it back as found,
    // except that no close of it may ever drop DTR.
    LineSettings expected_line = *line_before;
    expected_line.control_flags &= ~static_cast<std::uint32_t>(HUPCL);
    const std::optional<LineSettings> line_after = door.LineSettingsNow();
    ASSERT_TRUE(line_after.has_value());
    EXPECT_EQ(*line_after, expected_line);
  }

  const BoardFiles expected = Expected();
  EXPECT_EQ(board_.DoorFile("SFQUIPWL.DAT"), expected.post);
  EXPECT_EQ(board_.DoorFile("SFQUIPWL.CFG"), expected.setup);
  EXPECT_EQ(board_.DoorFile("SFQUIPWL.TXT"), expected.text);
  std::set<std::string> door_files = kDoorFiles;
  if (matrix_case.place.outcome == Outcome::kPostedSecretly) {
    // The post it replaced is kept whole, once.
    door_files.insert("SFQUIPWL.HIS");
    const std::optional<std::vector<KeptPostFields>> kept =
        DecodeHistoryFile(board_.DoorFile("SFQUIPWL.HIS"));
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->size(), 1u);
    KeptPostFields replaced = kept->front();
    EXPECT_TRUE(IsDateAndTime(replaced.replaced_at)) << replaced.replaced_at;
    replaced.replaced_at.clear();
    const std::optional<PostFields> was = DecodePostRecord(before_.post);
    ASSERT_TRUE(was.has_value());
    EXPECT_EQ(replaced, (KeptPostFields{was->author_name, was->author_shown, was->times_read, "",
                                        before_.text, 1}))
        << "the first kept post, number 1";
  }
  EXPECT_EQ(FilesIn(board_.DoorDir()), door_files);
  // The log's last word on the run says how it ended: a signal from the
  // board counts as a hang-up too.
  const std::vector<std::string> events =
      EventsOf(ReadLog(board_.Path("DOOR/SFQUIPWL.LOG")), door.pid());
  ASSERT_FALSE(events.empty());
  if (matrix_case.place.mode == Mode::kVisit) {
    EXPECT_EQ(events.back(), "end: \"Jane Caller\", hang-up");
  } else {
    EXPECT_EQ(events.back().rfind("logon display: ", 0), 0u) << events.back();
  }

  const std::set<std::string> telegrams = FilesIn(board_.Path("SF/DISPLAY"));
  if (matrix_case.place.outcome == Outcome::kTelegram) {
    EXPECT_EQ(telegrams, std::set<std::string>{"2.BBS"});
    ExpectOneWholeTelegram(ReadFileBytes(board_.Path("SF/DISPLAY/2.BBS")));
  } else {
    EXPECT_TRUE(telegrams.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWaitingPlace, HangUpMatrixTest, ::testing::ValuesIn(AllCases()),
                         CaseName);

}  // namespace
}  // namespace quipwall::e2e
