// The "/CFG" mode run as the real program: answers piped into standard
// input, the transcript read from standard output, the records compared
// byte for byte with fixtures put together here by hand.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/e2e_support.h"
#include "fakes/scoped_temp_dir.h"
#include "fakes/screen_text.h"

namespace quipwall {
namespace {

using quipwall::testing::Occurrences;

using Clock = std::chrono::steady_clock;
using e2e::FixedText;
using e2e::FreshPostRecordBytes;
using e2e::SetupFields;
using e2e::SetupRecordBytes;

constexpr auto kProcessDeadline = quipwall::testing::Scaled(std::chrono::seconds(20));
constexpr std::string_view kInputEndedText =
    "Local input ended while the door waited for a key at the local keyboard.";
constexpr std::string_view kIrqQuestion = "What IRQ should be used?  Values 0 to 15 supported";
constexpr std::string_view kIrqRangeMessage = "****IRQ must be in a range of 0 to 15****";
constexpr std::string_view kAddressTooLarge = "****This address is too large****";
constexpr std::string_view kAddressExplanation =
    "By supplying an IRQ value, you must enter the PORT to be used in HEX.";
constexpr std::string_view kSaveErrorPrompt = "Press any key when ready or press <ESC> to abort";
constexpr std::string_view kThanks = "Thanks for using Quipwall for Spitfire!";

/// The set-up program as a child process in `board`, with pipes on its
/// standard input and output (so its console is the plain stream face).
class SetupProcess {
 public:
  // When a pipe or the fork fails, the members keep values that make started() false, so tests
  // check it before they rely on the process.
  explicit SetupProcess(const std::filesystem::path& board) {
    int to_child[2] = {-1, -1};
    int from_child[2] = {-1, -1};
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Standard error shares the output pipe, so error lines land in the transcript in the order
      // they were written; the Escape test relies on this.
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      dup2(from_child[1], STDERR_FILENO);
      // The child must drop its copy of the input pipe's write end, or it would never see its own
      // input end after CloseInput().
      for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
      // The records are looked for in the current folder, hence the move into the board. _exit
      // leaves without running the exit handlers or flushing the stream buffers copied from the
      // test process.
      if (chdir(board.c_str()) != 0) _exit(126);
      execl(QUIPWALL_BINARY, QUIPWALL_BINARY, "/CFG", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent lets go of the child's ends. If it kept the output's write end, read would never
    // report the end and WaitForEnd() would run into its deadline.
    close(to_child[0]);
    close(from_child[1]);
    input_ = to_child[1];
    output_ = from_child[0];
    fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
    // This holds for the whole test process: writing to a program that has already ended then
    // makes write fail, which Send() handles, instead of killing the test runner.
    signal(SIGPIPE, SIG_IGN);
  }

  // A child that was not reaped is killed and waited for, so a failed test leaves no process
  // behind. After WaitForEnd() reaped it the pid may belong to another process, so it must not be
  // signalled.
  ~SetupProcess() {
    CloseInput();
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }

  SetupProcess(const SetupProcess&) = delete;
  SetupProcess& operator=(const SetupProcess&) = delete;

  // Tells of the pipes and the fork only. A program that could not be executed still counts as
  // started, and its output then simply ends early.
  bool started() const { return pid_ > 0 && input_ >= 0 && output_ >= 0; }

  void Send(std::string_view keys) const {
    while (!keys.empty() && input_ >= 0) {
      const ssize_t written = write(input_, keys.data(), keys.size());
      if (written <= 0) return;  // the program is gone; what it printed tells why
      keys.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  // The program reads what is still in the pipe and then meets the end of its input. Calling this
  // again is harmless, as the destructor does.
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  /// Reads the output until `text` shows in it; false at the deadline or
  /// when the output ends first.
  bool WaitForOutput(std::string_view text) {
    // The deadline is fixed once, so a program that keeps printing cannot extend it. The search
    // covers everything read so far, so a text that came before an earlier wait matches at once.
    const auto deadline = Clock::now() + kProcessDeadline;
    while (output_text_.find(text) == std::string::npos) {
      if (!ReadSome(deadline)) return false;
    }
    return true;
  }

  /// Reads the output to its end and reaps the program. False when it did
  /// not end by the deadline or did not exit normally.
  bool WaitForEnd() {
    const auto deadline = Clock::now() + kProcessDeadline;
    while (ReadSome(deadline)) {
    }
    if (Clock::now() >= deadline) return false;
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return false;
    ended_ = true;
    if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
    return WIFEXITED(status);
  }

  const std::string& output() const { return output_text_; }
  /// The exit status once WaitForEnd saw the program exit; -1 before.
  int exit_code() const { return exit_code_; }

 private:
  /// False once the output has ended or the deadline passed.
  bool ReadSome(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{output_, POLLIN, 0};
    // poll also returns when the writing side has closed, though only POLLIN is asked for. read
    // then hands over what is left and after that gives 0, which is the end.
    if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_text_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool ended_ = false;
  int exit_code_ = -1;
  std::string output_text_;
};

/// The transcript of a run that got all of `keys` at once; its exit status
/// in `exit_code` when given, else expected to be 0.
std::string RunWithAnswers(const std::filesystem::path& board, std::string_view keys,
                           int* exit_code = nullptr) {
  SetupProcess process(board);
  EXPECT_TRUE(process.started());
  process.Send(keys);
  process.CloseInput();
  EXPECT_TRUE(process.WaitForEnd()) << "the set-up did not end; it printed:\n" << process.output();
  if (exit_code != nullptr) {
    *exit_code = process.exit_code();
  } else {
    EXPECT_EQ(process.exit_code(), 0) << process.output();
  }
  return process.output();
}

/// What the set-up record should hold after the default answers below.
struct ExpectedConfig : SetupFields {
  // These values mirror the defaults in Answers, so the two must change together: its numbers
  // "3\n5\n" are read_limit 3 and inactivity_minutes 5. Fields not set here keep what SetupFields
  // gives them.
  ExpectedConfig() {
    lines_per_post = 9;
    default_message_on = 1;
    local_sound_on = 1;
    read_limit = 3;
    inactivity_minutes = 5;
    sysop_name = "Jane Sysop";
    bbs_name = "The Wall";
    // The drive "c" and three empty path answers give these. The dialogue shows the defaults in
    // small letters, but the record holds them in capitals.
    display_path = "c:\\SF\\DISPLAY\\";
    root_path = "c:\\SF\\";
    work_path = "c:\\SF\\WORK\\";
  }

  std::string Bytes() const { return SetupRecordBytes(*this); }
};

/// The answers of one run, by stretch of the dialogue; "\n" is Enter and
/// each Y/n question takes one byte.
struct Answers {
  std::string names = "Jane Sysop\nThe Wall\n";
  // The IRQ, then the port number; an IRQ other than 0 is followed by a hexadecimal address
  // instead.
  std::string port = "0\n1\n";
  std::string lines_per_post = "9\n";
  // Read limit, idle minutes, door minutes, sysop security.
  std::string numbers = "3\n5\n0\n100\n";
  // No Enter follows these keys: an extra byte would be taken as the answer to the next question.
  std::string option_keys = "yyyyy";
  std::string drive = "c\n";
  // The display, work and root paths in the order they are asked, which is not the order
  // ExpectedConfig sets them in.
  std::string paths = "\n\n\n";

  // The order is that of the dialogue. An answer too many or too few in one stretch shifts all
  // that follow to the wrong questions.
  std::string Keys() const {
    return names + port + lines_per_post + numbers + option_keys + drive + paths;
  }
};

// A case states only how it departs from the defaults: `answer` edits the keys and `expect` the
// record. The name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct SetupCase {
  std::string name;
  std::function<void(Answers&)> answer;
  std::function<void(ExpectedConfig&)> expect;
  // Texts of the transcript and how often each must appear.
  std::vector<std::pair<std::string, std::size_t>> shown;
};

// Ten characters over the 60 that a path keeps. With "c:\" in front, 57 of these remain.
const std::string kLongPath(70, 'x');

std::vector<SetupCase> SetupCases() {
  const std::string irq_again = "\n\n" + std::string(kIrqQuestion);
  return {
      {"DefaultAnswers",
       [](Answers&) {},
       [](ExpectedConfig&) {},
       {{std::string(kIrqQuestion), 1}, {std::string(kThanks), 1}}},
      {"Irq16IsRefusedWithTheRangeMessage",
       [](Answers& a) { a.port = "16\n0\n1\n"; },
       [](ExpectedConfig&) {},
       {{std::string(kIrqRangeMessage) + irq_again, 1}, {std::string(kIrqQuestion), 2}}},
      {"IrqMinusOneIsRefusedWithTheRangeMessage",
       [](Answers& a) { a.port = "-1\n0\n2\n"; },
       [](ExpectedConfig& e) { e.comm_port = 2; },
       {{std::string(kIrqRangeMessage) + irq_again, 1}, {std::string(kIrqQuestion), 2}}},
      {"Irq0WithPort5AsksAgainSilently",
       [](Answers& a) { a.port = "0\n5\n0\n3\n"; },
       [](ExpectedConfig& e) { e.comm_port = 3; },
       {{std::string(kIrqQuestion), 2}, {std::string(kIrqRangeMessage), 0}}},
      {"Irq0WithPort0AsksAgainSilently",
       [](Answers& a) { a.port = "0\n0\n0\n4\n"; },
       [](ExpectedConfig& e) { e.comm_port = 4; },
       {{std::string(kIrqQuestion), 2}, {std::string(kIrqRangeMessage), 0}}},
      {"Irq4WithAddress3F8",
       [](Answers& a) { a.port = "4\n3F8\n"; },
       [](ExpectedConfig& e) {
         e.comm_irq = 4;
         e.comm_port = 1016;
       },
       {{std::string(kAddressExplanation), 1}, {"Use Port: ? 3F8\n", 1}}},
      {"AddressZeroAsksForTheIrqAgain",
       [](Answers& a) { a.port = "4\n0\n0\n1\n"; },
       [](ExpectedConfig&) {},
       {{std::string(kIrqQuestion), 2}}},
      {"NineCharacterAddressIsTooLarge",
       [](Answers& a) { a.port = "3\n123456789\n2e8\n"; },
       [](ExpectedConfig& e) {
         e.comm_irq = 3;
         e.comm_port = 0x2E8;
       },
       {{std::string(kAddressTooLarge) + "\n\n" + std::string(kAddressExplanation), 1},
        {std::string(kAddressExplanation), 2},
        {std::string(kIrqQuestion), 1}}},
      {"LinesPerPost0Becomes1",
       [](Answers& a) { a.lines_per_post = "0\n"; },
       [](ExpectedConfig& e) { e.lines_per_post = 1; },
       {}},
      {"LinesPerPostMinus3Becomes1",
       [](Answers& a) { a.lines_per_post = "-3\n"; },
       [](ExpectedConfig& e) { e.lines_per_post = 1; },
       {}},
      {"LinesPerPost31Becomes30",
       [](Answers& a) { a.lines_per_post = "31\n"; },
       [](ExpectedConfig& e) { e.lines_per_post = 30; },
       {}},
      {"LinesPerPost9Stays9",
       [](Answers& a) { a.lines_per_post = "9\n"; },
       [](ExpectedConfig& e) { e.lines_per_post = 9; },
       {}},
      {"NoKeysTurnEveryOptionOff",
       [](Answers& a) { a.option_keys = "nNnNn"; },
       [](ExpectedConfig& e) {
         e.default_message_on = 0;
         e.telegrams_allowed = 0;
         e.secret_allowed = 0;
         e.local_sound_on = 0;
         e.local_display_on = 0;
       },
       {{"(Y/n) N\n", 5}, {"the name SFQUIPWL.DFT", 0}}},
      // From a file or pipe a line end is no answer to a Y/n question:
      // one answer a line reads as the same keys on one line would.
      {"OneYesNoAnswerALine",
       [](Answers& a) { a.option_keys = "n\ny\nn\r\ny\nn\n"; },
       [](ExpectedConfig& e) {
         e.default_message_on = 0;
         e.telegrams_allowed = 1;
         e.secret_allowed = 0;
         e.local_sound_on = 1;
         e.local_display_on = 0;
       },
       {{"(Y/n) N\n", 3}, {"(Y/n) Y\n", 2}}},
      {"BlankLinesBeforeAYesNoAnswerAreNoAnswer",
       [](Answers& a) { a.option_keys = "\n\nnnnnn"; },
       [](ExpectedConfig& e) {
         e.default_message_on = 0;
         e.telegrams_allowed = 0;
         e.secret_allowed = 0;
         e.local_sound_on = 0;
         e.local_display_on = 0;
       },
       {{"(Y/n) N\n", 5}}},
      {"DriveCdWithEmptyRelativeAndAbsolutePaths",
       [](Answers& a) {
         a.drive = "cd\n";
         a.paths = "\ndoors\\disp\n\\doors\\disp\\\n";
       },
       [](ExpectedConfig& e) {
         e.display_path = "c:\\SF\\DISPLAY\\";
         e.work_path = "c:\\doors\\disp\\";
         e.root_path = "c:\\doors\\disp\\";
       },
       {{"Defaults to c:\\sf\\display\nc:? \nPath to display files is \n" +
             FixedText("c:\\SF\\DISPLAY\\", 60) + "\n\n",
         1},
        {"c:? doors\\disp\nPath to work files is \n" + FixedText("c:\\doors\\disp\\", 60) + "\n\n",
         1},
        {"Defaults to c:\\sf\nc:? \\doors\\disp\\\n" + FixedText("c:\\doors\\disp\\", 60) +
             "\n\nSaving configuration files and initializing data!\n",
         1}}},
      // The Y/n keys on a line of their own: the line end after the last
      // ends their line, and the empty line after it is the drive's.
      {"EmptyDriveGivesPathsWithoutALetter",
       [](Answers& a) {
         a.option_keys = "yyyyy\n";
         a.drive = "\n";
       },
       [](ExpectedConfig& e) {
         e.display_path = ":\\SF\\DISPLAY\\";
         e.work_path = ":\\SF\\WORK\\";
         e.root_path = ":\\SF\\";
       },
       {{"Defaults to :\\sf\\work\n:? \n", 1}}},
      {"LongPathIsCutAtSixty",
       [](Answers& a) { a.paths = "\n" + kLongPath + "\n\n"; },
       [](ExpectedConfig& e) { e.work_path = "c:\\" + kLongPath.substr(0, 57); },
       {{"Path to work files is \nc:\\" + kLongPath.substr(0, 57) + "\n", 1}}},
  };
}

class SetupRunTest : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupRunTest, WritesTheRecordsTheAnswersAskFor) {
  const SetupCase& c = GetParam();
  testing::ScopedTempDir board;
  Answers answers;
  c.answer(answers);
  ExpectedConfig expected;
  c.expect(expected);

  const std::string output = RunWithAnswers(board.path(), answers.Keys());

  EXPECT_EQ(board.ReadFile("SFQUIPWL.CFG"), expected.Bytes()) << output;
  EXPECT_EQ(board.ReadFile("SFQUIPWL.DAT"), FreshPostRecordBytes());
  EXPECT_FALSE(std::filesystem::exists(board.path() / "SFQUIPWL.TXT"));
  // A count of 0 means that the text must not appear at all.
  for (const auto& [text, times] : c.shown) {
    EXPECT_EQ(Occurrences(output, text), times) << "text: " << text << "\noutput:\n" << output;
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, SetupRunTest, ::testing::ValuesIn(SetupCases()),
                         [](const ::testing::TestParamInfo<SetupCase>& param_info) {
                           return param_info.param.name;
                         });

TEST(SetupE2eTest, SecondRunResetsThePostAndPostingOffAndLeavesTheTextAlone) {
  testing::ScopedTempDir board;
  RunWithAnswers(board.path(), Answers{}.Keys());
  // A board in use: a live post read 7 times and posting switched off.
  std::string post = FreshPostRecordBytes();
  post[6] = 1;
  post[8] = 7;
  post[9] = 0;
  post.replace(10, 30, FixedText("Some Caller", 30));
  board.WriteFile("SFQUIPWL.DAT", post);
  std::string config = board.ReadFile("SFQUIPWL.CFG");
  ASSERT_EQ(config.size(), 304u);
  config[6] = 1;
  board.WriteFile("SFQUIPWL.CFG", config);
  const std::string text = "Hello ~Aworld\r\n";
  board.WriteFile("SFQUIPWL.TXT", text);

  Answers second;
  second.names = "Other Sysop\nOther Wall\n";
  RunWithAnswers(board.path(), second.Keys());

  ExpectedConfig expected;
  expected.sysop_name = "Other Sysop";
  expected.bbs_name = "Other Wall";
  EXPECT_EQ(board.ReadFile("SFQUIPWL.CFG"), expected.Bytes());
  EXPECT_EQ(board.ReadFile("SFQUIPWL.DAT"), FreshPostRecordBytes());
  EXPECT_EQ(board.ReadFile("SFQUIPWL.TXT"), text);
  // The live post it reset is kept, so /RESTORE can bring it back.
  std::optional<std::vector<e2e::KeptPostFields>> kept =
      e2e::DecodeHistoryFile(board.ReadFile("SFQUIPWL.HIS"));
  ASSERT_TRUE(kept.has_value()) << "no history kept";
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_EQ((*kept)[0].author_name, FixedText("Some Caller", 30));
  EXPECT_EQ((*kept)[0].author_shown, 1);
  EXPECT_EQ((*kept)[0].times_read, 7);
  EXPECT_EQ((*kept)[0].text, text);
  // The log tells what the second run changed.
  const std::vector<e2e::LogLine> log = e2e::ReadLog(board.path() / "SFQUIPWL.LOG");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].event.substr(log[0].event.find("; ") + 2), "a new set-up");
  const std::string changes = log[1].event.substr(log[1].event.find("; ") + 2);
  EXPECT_NE(changes.find("PostingOff 1 -> 0"), std::string::npos) << changes;
  EXPECT_NE(changes.find("SysopName \"Jane Sysop\" -> \"Other Sysop\""), std::string::npos)
      << changes;
  EXPECT_EQ(changes.find("ReadLimit"), std::string::npos) << "what stayed is not named";

  // A third run finds no post to keep: the one kept stays the only one.
  RunWithAnswers(board.path(), second.Keys());
  kept = e2e::DecodeHistoryFile(board.ReadFile("SFQUIPWL.HIS"));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->size(), 1u);
}

// Answers that end before the last question are a failure: the notice,
// the reason on standard error, exit status 2, and no record written (the
// log alone says what happened).
TEST(SetupE2eTest, AnswersRunningOutEndTheProgramWithTheNoticeAndNoRecords) {
  const Answers full;
  const std::string cut_points[] = {
      "",
      full.names + "4\n",  // at the address question
      full.names + full.port + full.lines_per_post + full.numbers + "yy",      // at a Y/n key
      full.names + full.port + full.lines_per_post + full.numbers + "y\ny\n",  // a line each
      full.names + full.port + full.lines_per_post + full.numbers + full.option_keys + full.drive +
          "\\sf\\disp",  // inside a path answer
  };
  const std::string reason =
      "sfquipw2: the set-up's answers ended before its last question; SFQUIPWL.CFG and "
      "SFQUIPWL.DAT were not written\n";
  for (const std::string& keys : cut_points) {
    SCOPED_TRACE(keys);
    testing::ScopedTempDir board;
    int exit_code = -1;
    const std::string output = RunWithAnswers(board.path(), keys, &exit_code);
    EXPECT_EQ(exit_code, e2e::kEndedOnError);
    const std::string notice = std::string(kInputEndedText) + "\n";
    EXPECT_NE(output.find(notice), std::string::npos) << output;
    ASSERT_GE(output.size(), reason.size()) << output;
    EXPECT_EQ(output.substr(output.size() - reason.size()), reason) << output;
    EXPECT_FALSE(std::filesystem::exists(board.path() / "SFQUIPWL.CFG"));
    EXPECT_FALSE(std::filesystem::exists(board.path() / "SFQUIPWL.DAT"));
    EXPECT_FALSE(std::filesystem::exists(board.path() / "SFQUIPWL.TXT"));
  }
}

TEST(SetupE2eTest, UnwritableConfigShowsTheErrorPromptAndAKeyRetries) {
  testing::ScopedTempDir board;
  // Root may write a read-only file; a folder in its place fails for anyone.
  std::filesystem::create_directory(board.path() / "SFQUIPWL.CFG");
  // The test has to act in the middle of the run, so it drives the process itself and leaves the
  // input open while the prompt waits.
  SetupProcess process(board.path());
  ASSERT_TRUE(process.started());
  process.Send(Answers{}.Keys());
  // The folder may go only after the prompt has shown; removed earlier, it could let the first
  // save succeed.
  ASSERT_TRUE(process.WaitForOutput(kSaveErrorPrompt)) << process.output();
  EXPECT_EQ(Occurrences(process.output(), kThanks), 0u);

  std::filesystem::remove(board.path() / "SFQUIPWL.CFG");
  process.Send(" ");
  process.CloseInput();
  ASSERT_TRUE(process.WaitForEnd()) << process.output();

  const std::string prompt =
      "Error in saving files.  Please be sure the drive door is \n"
      "closed, the disk is not write protected, or that the following\n"
      "files are not marked as read-only:\n"
      "SFQUIPWL.DAT\nSFQUIPWL.CFG\nSFQUIPWL.TXT\n"
      "Press any key when ready or press <ESC> to abort\n";
  const std::string& output = process.output();
  // Exactly one prompt: the first save failed and the retry did not.
  EXPECT_EQ(Occurrences(output, prompt), 1u) << output;
  // Matching the two as one tail shows that nothing is printed between the key and the thanks, and
  // nothing after them.
  const std::string prompt_then_thanks = prompt + std::string(kThanks) + "\n";
  ASSERT_GE(output.size(), prompt_then_thanks.size());
  EXPECT_EQ(output.substr(output.size() - prompt_then_thanks.size()), prompt_then_thanks);
  EXPECT_EQ(board.ReadFile("SFQUIPWL.CFG"), ExpectedConfig{}.Bytes());
  EXPECT_EQ(board.ReadFile("SFQUIPWL.DAT"), FreshPostRecordBytes());
}

TEST(SetupE2eTest, EscapeAtTheErrorPromptEndsWithoutWritingTheRecords) {
  testing::ScopedTempDir board;
  std::filesystem::create_directory(board.path() / "SFQUIPWL.CFG");
  int exit_code = -1;
  const std::string output = RunWithAnswers(board.path(), Answers{}.Keys() + "\x1b", &exit_code);
  EXPECT_EQ(exit_code, e2e::kEndedOnError) << "a save that failed, then given up";

  // The sysop's one line on standard error (here the same pipe) comes last.
  const std::string tail = std::string(kSaveErrorPrompt) + "\n" +
                           "sfquipw2: error 75 (path/file access error): cannot open " +
                           (board.path() / "SFQUIPWL.CFG").string() + ": Is a directory\n";
  ASSERT_GE(output.size(), tail.size());
  EXPECT_EQ(output.substr(output.size() - tail.size()), tail) << output;
  EXPECT_TRUE(std::filesystem::is_directory(board.path() / "SFQUIPWL.CFG"));
  EXPECT_FALSE(std::filesystem::exists(board.path() / "SFQUIPWL.DAT"));
}

}  // namespace
}  // namespace quipwall
