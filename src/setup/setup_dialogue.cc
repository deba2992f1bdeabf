/*
 * Asks the sysop every set-up question on the local console, gathers the answers in a fresh
 * configuration record, and saves it together with a fresh post record. Run fixes the order of the
 * questions, which scripted input has to follow, and opens the record files for writing only after
 * the last answer. The Ask methods share two ways out: a usable answer, or AnswersRanOut when the
 * input has ended. Disk trouble while saving is handled by HandleSaveError, which asks for a retry
 * or ends the program.
 */
#include "setup/setup_dialogue.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/door_files.h"
#include "door/sysop_log.h"
#include "door/version.h"
#include "doorkit/program_end.h"
#include "doorkit/text.h"
#include "platform/line_input.h"
#include "setup/setup_values.h"

namespace quipwall {
namespace {

// Added by AskText and AskNumber, so "Use Port: " appears as "Use Port: ? "; the yes/no questions
// go without it.
constexpr std::string_view kQuestionMark = "? ";
constexpr char kEscapeKey = 27;

/// One run of the dialogue over the door's records and local console.
class SetupDialogue {
 public:
  // Only references are kept, so the door and its console must outlive the dialogue.
  explicit SetupDialogue(Door& door)
      : door_(door), console_(door.kit.platform.console), key_wait_(door.kit.platform.key_wait) {}

  [[noreturn]] void Run() {
    // In place before any disk work starts. The handler captures this, so it can use the
    // dialogue's console and key wait.
    TrapGuard save_error_trap(
        door_.traps, [this](const RunTimeFailure& /*failure*/) { return HandleSaveError(); });
    // Every run starts from default records; answers from an earlier set-up are not offered or
    // carried over.
    config_ = ConfigRecord{};
    post_ = PostRecord{};
    console_.Clear();
    ShowTitle();
    AskNames();
    RunPortDialogue();
    AskLinesPerPost();
    AskReadAndIdleLimits();
    AskDoorMinutes();
    AskSysopSecurity();
    AskOptions();
    // The drive question is an argument, so it is asked before the first path question.
    AskPaths(AskDrive());
    MarkRecordsFresh();
    BlankLine();
    console_.PrintLine("Saving configuration files and initializing data!");
    // Must come before SaveRecords: afterwards the file holds the new record, and the log would
    // compare the set-up with itself.
    const std::optional<ConfigRecord> before = SetUpOnDisk();
    SaveRecords();
    // Logged after SaveRecords has returned, so the line stands for records already written.
    door_.log.Write("set-up saved: " + LoggedName(config_.SysopName) + " of " +
                    LoggedName(config_.BbsName) + ", the post record made fresh; " +
                    (before ? ConfigChanges(*before, config_) : std::string("a new set-up")));
    console_.PrintLine("Thanks for using Quipwall for Spitfire!");
    EndProgram(door_.kit);
  }

 private:
  void BlankLine() { console_.PrintLine(""); }

  /// A typed text answer after `prompt` and "? ".
  std::string AskText(std::string_view prompt) {
    std::optional<std::string> answer =
        InputText(console_, key_wait_, std::string(prompt) + std::string(kQuestionMark));
    // AnswersRanOut does not return, so the answer is present when it is dereferenced below.
    if (!answer) AnswersRanOut();
    return *answer;
  }

  /// A typed whole number after `prompt` and "? ".
  std::int16_t AskNumber(std::string_view prompt) {
    // No range is checked here; a caller that needs one applies it to the returned number.
    std::optional<std::int16_t> answer =
        InputNumber(console_, key_wait_, std::string(prompt) + std::string(kQuestionMark));
    if (!answer) AnswersRanOut();
    return *answer;
  }

  /// The answers ended before the last question: nothing is written, and
  /// the run ends on an error, so a script that gave too few answers
  /// fails.
  [[noreturn]] void AnswersRanOut() {
    door_.log.NoteEndingError("the set-up's answers ended before its last question; " +
                              std::string(kConfigFileName) + " and " + std::string(kPostFileName) +
                              " were not written");
    EndOfLocalInput(door_.kit);
  }

  /// One key from the local keyboard, not shown.
  std::string WaitForKey() {
    // Flushed first so the prompt is visible before the wait. This reader uses ReadKey, so Enter
    // can serve as the "any key".
    console_.Flush();
    for (;;) {
      std::string key = console_.ReadKey();
      if (!key.empty()) return key;
      // Tested only after a read came back empty: the read is what discovers the end of input, and
      // a key still queued is used first.
      if (console_.InputEnded()) AnswersRanOut();
      key_wait_.WaitForInput(KeyWait::kLongestWait);
    }
  }

  /// The key that answers a one-key question (Console::ReadAnswerKey).
  std::string WaitForAnswerKey() {
    console_.Flush();
    for (;;) {
      // Unlike WaitForKey, with piped input this passes over line ends, so a blank line in a
      // script is not taken as a yes.
      std::string key = console_.ReadAnswerKey();
      if (!key.empty()) return key;
      if (console_.InputEnded()) AnswersRanOut();
      key_wait_.WaitForInput(KeyWait::kLongestWait);
    }
  }

  /// A Y/n question: 0 for N or n, 1 for any other key, echoed.
  std::int16_t AskYesNo(std::string_view question) {
    console_.Print(question);
    const std::int16_t yes = YesNoValue(WaitForAnswerKey());
    // The echo shows how the key was understood, not the key itself: "q" stores 1 and shows " Y".
    console_.PrintLine(yes == 0 ? " N" : " Y");
    return yes;
  }

  void ShowTitle() {
    console_.Print(std::string(kProgramTitle) + " BBS");
    console_.PrintLine("      -=< CONFIGURATION >=-");
  }

  void AskNames() {
    config_.SysopName = FitField(AskText("What is the Sysop's name, not the log on name: "),
                                 ConfigRecord::kSysopNameWidth);
    // The board's name is fitted to the path width, not to the sysop name's width.
    config_.BbsName = FitField(AskText("What is the name of the bbs: "), ConfigRecord::kPathWidth);
  }

  // Repeats the whole IRQ and port exchange until the pair is complete. IRQ 5 leads to a
  // hexadecimal address and IRQ 0 to a plain port number. With IRQ -1 neither branch runs, and
  // CommPort keeps its value from the round before.
  void RunPortDialogue() {
    std::string address;
    for (;;) {
      BlankLine();
      console_.PrintLine("What IRQ should be used?  Values 0 to 15 supported");
      config_.CommIrq = AskNumber("Enter 0 for the default Port values of 1 - 4:");
      const std::int16_t irq = config_.CommIrq;
      if (!IrqInRange(irq)) console_.PrintLine("****IRQ must be in a range of 0 to 15****");
      if (irq >= 1 && irq <= kHighestIrq) {
        address = AskPortAddress(address);
        // CommPort has two meanings: an address when the IRQ is 1 or more, a port number when it
        // is 0. Code that reads one field needs the other.
        config_.CommPort = PortAddressFromHex(address);
      } else if (irq == 0) {
        BlankLine();
        console_.PrintLine("Please enter the PORT to use (1 - 4), 0 to re-enter the IRQ and Port");
        config_.CommPort = AskNumber("Use Port: ");
      }
      // The only way out of the loop. The prompts' offer of 0 to start over depends on this test
      // refusing such a port.
      if (PortSettingsComplete(config_.CommIrq, config_.CommPort)) return;
    }
  }

  /// The address entry, asked until it is at most 8 characters long.
  std::string AskPortAddress(std::string previous) {
    do {
      // The first pass sees the address from an earlier round, which was already short enough, so
      // the notice appears only after an overlong entry in this loop.
      if (previous.size() > kLongestAddress) {
        console_.PrintLine("****This address is too large****");
      }
      BlankLine();
      console_.PrintLine("By supplying an IRQ value, you must enter the PORT to be used in HEX.");
      console_.PrintLine(
          "I cannot check to see if the port is a correct address without locking up");
      console_.PrintLine(
          "your system, so please be sure to enter in the correct address.  Enter 0 to ");
      console_.PrintLine("re-enter the IRQ selection.");
      console_.PrintLine("Port 1 and 3: 3F8    Port 2 and 4: 2E8");
      previous = AskText("Use Port: ");
    } while (previous.size() > kLongestAddress);
    return previous;
  }

  void AskLinesPerPost() {
    BlankLine();
    console_.PrintLine("How many lines do you want to allow per post?");
    // The typed number passes through LinesPerPostFor before it is stored, unlike the limits asked
    // next, which are stored as typed.
    config_.LinesPerPost =
        LinesPerPostFor(AskNumber("1 is required, 9 is the reasonable limit (MAX = 30):"));
  }

  void AskReadAndIdleLimits() {
    config_.ReadLimit = AskNumber("How many times should the post be read:");
    config_.InactivityMinutes = AskNumber("How many minutes of inactivity should be tolerated:");
  }

  void AskDoorMinutes() {
    BlankLine();
    console_.PrintLine("You can limit the amount of time in the door.  Quipwall will automaticly");
    console_.PrintLine("adjust the limit if the caller has less time, and all of the callers");
    // A typed 0 is stored as 0, the value the prompt offers for using all of the caller's time.
    config_.DoorMinutes = AskNumber("time will be used if you enter a 0.  How many minutes:");
  }

  void AskSysopSecurity() {
    BlankLine();
    config_.SysopSecurity = AskNumber("What is the Sysops Security:");
    console_.PrintLine(
        "This will allow the sysop to erase a post, see the author of the message, and");
    console_.PrintLine("activate/de-activate posting.");
  }

  void AskOptions() {
    BlankLine();
    // Five keys are read whatever the answers, since the explanations ask nothing. A script's
    // "nnyny" therefore turns the default message and telegrams off, secret posts on, sound off
    // and local display on.
    config_.DefaultMessageOn = AskYesNo("Do you wish to use a default message (Y/n)");
    if (config_.DefaultMessageOn != 0) ExplainDefaultMessage();
    config_.TelegramsAllowed = AskYesNo("Allow telegram sending (Y/n)");
    if (config_.TelegramsAllowed != 0) ExplainTelegrams();
    config_.SecretAllowed = AskYesNo("Allow secret postings (Y/n)");
    config_.LocalSoundOn = AskYesNo("Allow sound on local end (Y/n)");
    BlankLine();
    console_.PrintLine(
        "This program uses direct screen writes. If you can't get it to write to the");
    console_.PrintLine("screen properly, turn this off.");
    config_.LocalDisplayOn = AskYesNo("Have local display on (Y/n)");
  }

  void ExplainDefaultMessage() {
    BlankLine();
    console_.PrintLine("To use a default message, either run Quipwall in local mode, make a post");
    console_.PrintLine("and copy the SFQUIPWL.TXT file to SFQUIPWL.DFT or create a text file with");
    console_.PrintLine("the name SFQUIPWL.DFT");
    BlankLine();
  }

  void ExplainTelegrams() {
    BlankLine();
    console_.PrintLine(
        "This uses Spitfire's own display file format that is used to send a screen to");
    console_.PrintLine("a caller.  Quipwall looks for the telegram receiver's record number in");
    console_.PrintLine(
        "SFUSERS.PTR and creates a <X>.BBS file.  Spitfire automaticly erases the file");
    console_.PrintLine("after it is shown.");
    BlankLine();
  }

  /// The drive letter as typed (case kept), or empty.
  std::string AskDrive() {
    BlankLine();
    const std::string answer =
        AskText("Please enter the drive which " + std::string(kProgramTitle) + " will be using:");
    return DriveFromAnswer(answer);
  }

  void AskPaths(const std::string& drive) {
    // All three questions use the same drive, and scripted answers must come in this order:
    // display, work, root.
    config_.DisplayPath = AskPath(drive, kDisplayPathQuestion);
    config_.WorkPath = AskPath(drive, kWorkPathQuestion);
    config_.RootPath = AskPath(drive, kRootPathQuestion);
  }

  std::string AskPath(const std::string& drive, const PathQuestion& question) {
    console_.Print(question.question);
    console_.PrintLine(drive + ":" + std::string(question.default_shown));
    // For drive C the prompt reads "C:? ", so the sysop types only what follows the drive.
    const std::string answer = AskText(drive + ":");
    std::string stored = StoredPath(drive, answer, question);
    if (!question.echo_label.empty()) console_.PrintLine(question.echo_label);
    // Shows the path as it will be recorded, which StoredPath builds and which may differ from
    // what was typed.
    console_.PrintLine(stored);
    if (question.blank_line_after) BlankLine();
    return stored;
  }

  // Has to run before SaveRecords, which writes both records as they stand; without it they would
  // carry their default signature and read count.
  void MarkRecordsFresh() {
    config_.Signature = std::string(kRecordSignature);
    post_.Signature = std::string(kRecordSignature);
    post_.TimesRead = -1;
  }

  /// The set-up record the folder held before this run, read without
  /// making the file; nothing when there was none.
  std::optional<ConfigRecord> SetUpOnDisk() {
    const Result<std::optional<std::string>> bytes =
        door_.kit.platform.files.ReadFileUpTo(kConfigFileName, ConfigRecord::kSize);
    // A failed read and an absent file give the same result, so the log calls either one a new
    // set-up.
    if (!bytes.ok() || !bytes->has_value()) return std::nullopt;
    return ConfigRecord::Decode(**bytes);
  }

  void SaveRecords() {
    // Both files are opened before either is written, so while the post record cannot be opened,
    // the new configuration has not been written. Both stay open until this method returns.
    std::unique_ptr<RecordFile> config_file = OpenRecordFileTrapped(door_, kConfigFileName);
    // Under the post record's lock, with any post a killed run left half
    // in place finished first, so the fresh record is not overwritten by it.
    std::unique_ptr<RecordFile> post_file = OpenPostRecordLocked(door_);
    WriteRecordTrapped(door_, *config_file, config_.Encode());
    CommitFreshPost(door_, *post_file, post_);
    // The callback is optional, and runs only after the fresh post is committed.
    if (door_.wall_changed) door_.wall_changed();
  }

  /// The set-up's error trap: the sysop fixes the disk and retries, or
  /// gives up with ESC.
  TrapAction HandleSaveError() {
    console_.Clear();
    console_.PrintLine("Error in saving files.  Please be sure the drive door is ");
    console_.PrintLine("closed, the disk is not write protected, or that the following");
    console_.PrintLine("files are not marked as read-only:");
    console_.PrintLine(kPostFileName);
    console_.PrintLine(kConfigFileName);
    console_.PrintLine(kPostTextFileName);
    console_.PrintLine("Press any key when ready or press <ESC> to abort");
    const std::string key = WaitForKey();
    // The length test matters because function keys arrive as two bytes, NUL and a scan code; only
    // a lone 27 gives up. EndProgram does not return, so any other key leads to the retry.
    if (key.size() == 1 && key.front() == kEscapeKey) EndProgram(door_.kit);
    return TrapAction::kRetry;
  }

  Door& door_;
  Console& console_;
  KeyWait& key_wait_;
  /// The fresh records the answers make, which the set-up writes.
  ConfigRecord config_;
  PostRecord post_;
};

}  // namespace

// The temporary lives as long as Run does, so the pointer captured by the error trap stays valid
// while the trap is set.
void RunSetup(Door& door) { SetupDialogue(door).Run(); }

}  // namespace quipwall
