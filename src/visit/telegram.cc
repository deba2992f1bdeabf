#include "visit/telegram.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "door/door_files.h"
#include "door/run_time_error.h"
#include "door/sysop_log.h"
#include "doorkit/ansi_codes.h"
#include "doorkit/door_clock.h"
#include "doorkit/door_kit.h"
#include "doorkit/door_print.h"
#include "doorkit/get_key.h"
#include "doorkit/line_edit.h"
#include "doorkit/text.h"
#include "platform/serial_kit.h"
#include "visit/message_entry.h"

namespace quipwall {
namespace {

constexpr std::string_view kInstructions1 =
    "~NYou must first enter a message using option <E>, but ";
constexpr std::string_view kInstructions2 =
    "do not save it.  Once you enter a message, come back here";
constexpr std::string_view kInstructions3 =
    "to the <T> option, and you will be able to save a telegram.~N~P";
constexpr std::string_view kRecipientPrompt = "Who do you wish to send the telegram to? ";
constexpr std::string_view kSearchingText = "Searching for ";
constexpr std::string_view kSentText = "~fSent telegram!";
constexpr std::string_view kNoMatchText = "~4A match could not be found";
constexpr std::string_view kNotAvailableText =
    "~N~4Sorry, telegrams are not available on this board.~N~P";

constexpr std::string_view kUserPointerFileName = "SFUSERS.PTR";
constexpr std::string_view kTelegramExtension = ".BBS";
constexpr std::string_view kSentByText = ", this telegram was sent by ";
constexpr std::string_view kLineEnd = "\r\n";
constexpr char kTelegramStart1 = 3;
constexpr char kTelegramStart2 = 4;
constexpr char kTelegramEnd = 16;

constexpr std::size_t kUserRecordBytes = 31;
// The search looks at the caller's line once in this many records: often
// enough that a hang-up ends a search of a huge file within moments, and
// seldom enough to cost nothing next to the reads.
constexpr std::int64_t kRecordsBetweenLineChecks = 4096;
constexpr std::size_t kUserNameWidth = 30;
constexpr std::size_t kRecipientWidth = 30;
constexpr int kEnterKey = 13;
constexpr int kMaxNameLength = 30;
constexpr std::int16_t kMessageModeFlags = mode_flag::kMacroKeys | mode_flag::kWordWrap;

bool MayUseTelegrams(const Door& door, const VisitState& visit) {
  return CallerIsSysop(door, visit) || door.config.TelegramsAllowed != 0;
}

void ShowInstructions(Door& door) {
  DoorPrint(door.kit, kInstructions1, 1);
  DoorPrint(door.kit, kInstructions2, 1);
  DoorPrint(door.kit, kInstructions3, 0);
}

/// The recipient's name as typed: a plain bounded line, with neither
/// colour-macro keys nor word wrap.
std::string AskRecipient(Door& door) {
  DoorKit& kit = door.kit;
  kit.platform.serial.SendText(AnsiColorCode(kit, 15, 0));
  DoorPrint(kit, "", 1);
  DoorPrint(kit, kRecipientPrompt, 0);
  kit.state.ModeFlags = 0;
  std::string typed;
  std::string carry;
  LineEdit(kit, typed, kEnterKey, kMaxNameLength, 0, carry);
  kit.state.ModeFlags = kMessageModeFlags;
  return typed;
}

/// The file's length, through the error traps like every file operation.
std::int64_t LengthTrapped(Door& door, RecordFile& file) {
  for (;;) {
    Result<std::int64_t> length = file.Length();
    if (length.ok()) return *length;
    RaiseTrapped(door, length.failure());
  }
}

std::string ReadAtTrapped(Door& door, RecordFile& file, std::int64_t offset, std::size_t size) {
  for (;;) {
    Result<std::string> bytes = file.ReadAt(offset, size);
    if (bytes.ok()) return std::move(bytes).value();
    RaiseTrapped(door, bytes.failure());
  }
}

/// The file's length in records, to the nearest whole record. (An exact
/// half, which would go to the even count, cannot occur: 31 is odd.)
std::int64_t UserRecordCount(std::int64_t length) {
  return (length + static_cast<std::int64_t>(kUserRecordBytes / 2)) /
         static_cast<std::int64_t>(kUserRecordBytes);
}

/// The significant bytes of user record `number` (1 and up): as many name
/// bytes as its length byte says, at most 30, and no more than the file
/// holds when the last record is cut short.
std::string UserName(Door& door, RecordFile& file, std::int64_t number) {
  const std::string record = ReadAtTrapped(
      door, file, (number - 1) * static_cast<std::int64_t>(kUserRecordBytes), kUserRecordBytes);
  if (record.empty()) return {};
  // A record the file cuts short reads as zero bytes past its end, as a
  // short record file does: a cut name must not match a shorter name.
  std::string whole = record;
  whole.resize(kUserRecordBytes, '\0');
  const std::size_t length = static_cast<unsigned char>(whole[0]);
  return whole.substr(1, std::min(length, kUserNameWidth));
}

/// The number of the first user whose name is `name`, byte for byte.
/// A visit that ends meanwhile (a hang-up, the time used up) stops the
/// search with no user found.
std::optional<std::int64_t> FindUser(Door& door, RecordFile& file, std::string_view name) {
  const std::int64_t count = UserRecordCount(LengthTrapped(door, file));
  for (std::int64_t number = 1; number <= count; ++number) {
    if (number % kRecordsBetweenLineChecks == 0) {
      TimeCheck(door.kit);
      if (door.kit.state.ExitFlags != 0) return std::nullopt;
    }
    if (UserName(door, file, number) == name) return number;
  }
  return std::nullopt;
}

/// The whole telegram, header to closing byte, ready for one append.
std::string TelegramText(Door& door, VisitState& visit) {
  Clock& clock = door.kit.platform.clock;
  std::string text;
  text += kTelegramStart1;
  text += kTelegramStart2;
  text += std::string(kSentByText) + FitField(visit.CallerName, kRecipientWidth);
  text += kLineEnd;
  text += "on " + clock.DateText() + " at " + clock.TimeText();
  text += kLineEnd;
  text += kLineEnd;
  for (int i = 1; i <= visit.NewMessageLines && i < static_cast<int>(visit.MessageLines.size());
       ++i) {
    text += StripColorMacros(visit.MessageLines[static_cast<std::size_t>(i)]);
    text += kLineEnd;
  }
  text += kTelegramEnd;
  text += kLineEnd;
  return text;
}

/// Appends the telegram to the user's display file in one write, so that
/// telegrams sent from two nodes at once never mix, and confirms it only
/// once it is written.
void Deliver(Door& door, VisitState& visit, std::int64_t user_number) {
  const std::string path = TrimTrailingBlanks(door.config.DisplayPath) +
                           LongText(static_cast<std::int32_t>(user_number)) +
                           std::string(kTelegramExtension);
  // The screen so far is on the line before the file's lock may be waited for.
  door.kit.platform.serial.FlushOutput();
  AppendTrapped(door, path, TelegramText(door, visit));
  door.log.Write("telegram sent: " + LoggedName(visit.CallerName) + " to " +
                 LoggedName(visit.RecipientName) + " (user " + std::to_string(user_number) + "), " +
                 door.kit.platform.files.HostPathText(path));
  DoorPrint(door.kit, kSentText, 1);
  GetKey(door.kit, 0);
}

std::string UserListPath(const Door& door) {
  return TrimTrailingBlanks(door.config.WorkPath) + std::string(kUserPointerFileName);
}

/// Opens the board's user list for the search. A board without one (the
/// file, or its folder, is not there) has no telegrams: the caller is told
/// so and the log says why; null then. Any other failure goes to the trap.
std::unique_ptr<RecordFile> OpenUserList(Door& door, VisitState& visit) {
  const std::string path = UserListPath(door);
  for (;;) {
    Result<std::unique_ptr<RecordFile>> opened =
        door.kit.platform.files.OpenRecordFileForReading(path);
    if (opened.ok()) return std::move(opened).value();
    const int code = opened.error();
    if (code == run_time_error::kFileNotFound || code == run_time_error::kPathNotFound) {
      door.log.Write(
          "telegrams not available: " + LoggedName(visit.CallerName) +
          " asked, and the board has no user list: " + DescribeFailure(opened.failure()));
      DoorPrint(door.kit, kNotAvailableText, 0);
      return nullptr;
    }
    RaiseTrapped(door, opened.failure());
  }
}

}  // namespace

void SendTelegram(Door& door, VisitState& visit) {
  if (!MayUseTelegrams(door, visit)) return;
  visit.MenuState = menu_state::kRedraw;
  // Asked first, so that nobody writes a telegram the board cannot take.
  if (!OpenUserList(door, visit)) return;
  if (visit.NewMessagePresent != 1) {
    ShowInstructions(door);
    return;
  }
  const std::string typed = AskRecipient(door);
  // A name the caller never ended with Enter was never confirmed: a line
  // that dropped (or a visit that ended) mid-name sends nothing.
  if (typed.empty() || door.kit.state.ExitFlags != 0) return;
  visit.RecipientName = FitField(ProperName(typed), kRecipientWidth);
  DoorPrint(door.kit, "", 1);

  std::unique_ptr<RecordFile> users = OpenUserList(door, visit);
  if (!users) return;
  DoorPrint(door.kit, std::string(kSearchingText) + ProperName(typed), 1);
  const std::optional<std::int64_t> user =
      FindUser(door, *users, TrimTrailingBlanks(visit.RecipientName));
  users.reset();
  // The visit ended during the search: nothing more is said or sent.
  if (door.kit.state.ExitFlags != 0) return;

  if (user) {
    Deliver(door, visit, *user);
  } else {
    DoorPrint(door.kit, kNoMatchText, 1);
    GetKey(door.kit, 0);
  }
}

}  // namespace quipwall
