#include "visit/message_entry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "door/door_files.h"
#include "door/error_traps.h"
#include "door/records.h"
#include "door/sysop_log.h"
#include "doorkit/door_print.h"
#include "doorkit/get_key.h"
#include "doorkit/line_edit.h"
#include "doorkit/program_end.h"
#include "doorkit/text.h"
#include "platform/console.h"
#include "platform/serial_kit.h"
#include "visit/title_header.h"

namespace quipwall {
namespace {

constexpr std::string_view kWaitingText1 =
    "~9A new message is ready to be saved, do you wish to save it";
constexpr std::string_view kWaitingText2 =
    "or write a new one? (Press (S) to save, any other key to continue)";
constexpr std::string_view kLinesText1 = "~2You have";
constexpr std::string_view kLinesText2 = " lines for your message.";
constexpr std::string_view kBeginText =
    "Press <ENTER> on a blank line to finish.  You may begin...~e~N~N";
constexpr std::string_view kExceededText = "~c***You have exceeded the message length***";
constexpr std::string_view kSaveText1 =
    "~N~9Do you want to save this message?  You can save it at the main menu";
constexpr std::string_view kSaveText2 =
    "if you wish.  (Y = save now, N = save later for telegram option) ";
constexpr std::string_view kPostingOffText =
    "~9The sysop has the save feature turned off at this time...";
constexpr std::string_view kSecretQuestion = "~9Send this post secretly? (Y/n)";

constexpr std::string_view kFirstCarry = "~7";
constexpr int kEnterKey = 13;
constexpr int kMaxVisibleLength = 75;

bool IsKey(const std::string& key, char upper, char lower) {
  return key.size() == 1 && (key[0] == upper || key[0] == lower);
}

/// The lines an entry may fill: LinesPerPost taken, as start-up takes it,
/// as at least one line, and never more than MessageLines holds. The
/// sysop's toggle reads the set-up record again, so a damaged record (or
/// one another set-up run has rewritten) can bring any value back.
int LineLimit(const Door& door, const VisitState& visit) {
  const int held = std::max(static_cast<int>(visit.MessageLines.size()) - 1, 0);
  return std::clamp<int>(door.config.LinesPerPost, std::min(1, held), held);
}

/// The lines of the waiting message, never past the end of MessageLines.
std::vector<std::string> WaitingLines(const VisitState& visit) {
  const std::vector<std::string>& held = visit.MessageLines;
  std::vector<std::string> lines;
  for (int i = 1; i <= visit.NewMessageLines && i < static_cast<int>(held.size()); ++i) {
    lines.push_back(held[static_cast<std::size_t>(i)]);
  }
  return lines;
}

/// Offers to post the message that is already waiting; true when the
/// caller took the offer (the option then ends).
bool OfferWaitingMessage(Door& door, VisitState& visit) {
  DoorPrint(door.kit, kWaitingText1, 1);
  DoorPrint(door.kit, kWaitingText2, 0);
  if (!IsKey(GetKey(door.kit, 0), 'S', 's')) return false;
  PostMessage(door, visit);
  return true;
}

/// Names the limit the entry will keep to.
void ShowEntryInstructions(Door& door, int limit) {
  DoorPrint(door.kit, "", 1);
  DoorPrint(door.kit,
            std::string(kLinesText1) + PadNum(static_cast<std::int16_t>(limit), 3, 0) +
                std::string(kLinesText2),
            1);
  DoorPrint(door.kit, kBeginText, 0);
}

/// Reads message lines until a line with no visible text or until the
/// limit is passed. The lines go into a buffer of their own, so an entry
/// that ends at once leaves a waiting message whole.
std::vector<std::string> ComposeLines(Door& door, int limit) {
  std::vector<std::string> composed;
  std::string carry(kFirstCarry);
  for (int counter = 1;; ++counter) {
    if (counter > limit) {
      DoorPrint(door.kit, kExceededText, 1);
      break;
    }
    DoorPrint(door.kit, "~e" + PadNum(static_cast<std::int16_t>(counter), 4, 0) + "~7", 0);
    std::string line;
    LineEdit(door.kit, line, kEnterKey, kMaxVisibleLength, 0, carry);
    DoorPrint(door.kit, "", 1);
    if (StripColorMacros(line).empty()) break;
    composed.push_back(std::move(line));
  }
  return composed;
}

void KeepAsWaitingMessage(VisitState& visit, const std::vector<std::string>& composed) {
  for (std::size_t i = 0; i < composed.size(); ++i) visit.MessageLines[i + 1] = composed[i];
  visit.NewMessagePresent = 1;
  visit.NewMessageLines = static_cast<std::int16_t>(composed.size());
}

void AskToPostNow(Door& door, VisitState& visit) {
  DoorPrint(door.kit, kSaveText1, 1);
  DoorPrint(door.kit, kSaveText2, 0);
  if (!IsKey(GetKey(door.kit, 0), 'Y', 'y')) return;
  DoorPrint(door.kit, "Y", 1);
  PostMessage(door, visit);
}

/// Posting's own trap: the error code alone on the local screen, nothing
/// cleared, then the way out (which closes the files as it unwinds).
[[noreturn]] void ShowPostingErrorAndEnd(Door& door, int error_code) {
  Console& console = door.kit.platform.console;
  if (console.CursorColumn() != 1) console.Print("\r\n");
  console.PrintLine(" " + std::to_string(error_code));
  EndProgram(door.kit);
}

bool RefusedWhilePostingOff(Door& door) {
  // The switch as the file has it now: the sysop may have turned it, at
  // the shell or on another node, since the visit began.
  if (ReadConfigRecord(door).PostingOff != 1) return false;
  DoorPrint(door.kit, kPostingOffText, 1);
  GetKey(door.kit, 0);
  return true;
}

/// 1 for an open post, 0 for a secret one; only asked when secret posts
/// are open to this caller.
std::int16_t ChooseAuthorShown(Door& door, VisitState& visit) {
  if (!CallerIsSysop(door, visit) && door.config.SecretAllowed == 0) return 1;
  DoorPrint(door.kit, "", 1);
  DoorPrint(door.kit, kSecretQuestion, 0);
  const std::string key = GetKey(door.kit, 1);
  // No key: the caller hung up or went quiet (or the visit ended another
  // way) and never answered. The question's own default, a secret post,
  // keeps such a caller's name off the board wherever secret posts are
  // allowed; the sysop asked where they are not posts openly.
  if (key.empty()) return door.config.SecretAllowed != 0 ? 0 : 1;
  return IsKey(key, 'Y', 'y') ? 0 : 1;
}

/// The new post's record: the caller as author, not yet shown at logon.
/// The signature stays as start-up read it.
PostRecord NewPostRecord(const VisitState& visit, std::int16_t author_shown) {
  PostRecord posted = visit.post;
  posted.AuthorShown = author_shown;
  posted.TimesRead = 0;
  posted.AuthorName = FitField(visit.CallerName, PostRecord::kAuthorNameWidth);
  return posted;
}

/// Posts under the record's lock, so another node posting at the same
/// moment cannot pair its record with this text, and so that a kill or a
/// power cut at any moment leaves the old post or the new one whole.
void WritePost(Door& door, VisitState& visit, std::int16_t author_shown) {
  const std::vector<std::string> lines = WaitingLines(visit);
  const PostRecord posted = NewPostRecord(visit, author_shown);
  // The screen so far is on the line before the lock may be waited for.
  door.kit.platform.serial.FlushOutput();
  std::unique_ptr<RecordFile> file = OpenPostRecordLocked(door);
  CommitPost(door, *file, posted, lines);
  visit.post = posted;
  door.log.Write("post made: " + LoggedName(posted.AuthorName) + ", " +
                 (author_shown == 1 ? "open" : "secret") + ", " + std::to_string(lines.size()) +
                 (lines.size() == 1 ? " line" : " lines"));
}

}  // namespace

void EnterMessage(Door& door, VisitState& visit) {
  TitleHeader(door);
  if (visit.NewMessagePresent != 0 && OfferWaitingMessage(door, visit)) return;
  const int limit = LineLimit(door, visit);
  ShowEntryInstructions(door, limit);
  const std::vector<std::string> composed = ComposeLines(door, limit);
  if (composed.empty()) return;
  KeepAsWaitingMessage(visit, composed);
  AskToPostNow(door, visit);
}

void PostMessage(Door& door, VisitState& visit) {
  const TrapGuard posting_trap(door.traps, [&door](const RunTimeFailure& failure) -> TrapAction {
    ShowPostingErrorAndEnd(door, failure.code);
  });
  if (RefusedWhilePostingOff(door)) return;
  const std::int16_t author_shown = ChooseAuthorShown(door, visit);
  WritePost(door, visit, author_shown);
  visit.NewMessagePresent = 0;
  visit.NewMessageLines = 0;
}

std::string StripColorMacros(std::string_view line) {
  std::string result;
  result.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '~') {
      ++i;  // the macro's own character goes with it
      continue;
    }
    result.push_back(line[i]);
  }
  return result;
}

}  // namespace quipwall
