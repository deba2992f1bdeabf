#include "logon/logon_display.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "door/door_files.h"
#include "door/drop_files.h"
#include "door/error_traps.h"
#include "door/paged_listing.h"
#include "door/records.h"
#include "door/start_up.h"
#include "door/sysop_log.h"
#include "door/version.h"
#include "doorkit/ansi_codes.h"
#include "doorkit/caller_line.h"
#include "doorkit/door_clock.h"
#include "doorkit/door_kit.h"
#include "doorkit/door_print.h"
#include "doorkit/program_end.h"
#include "doorkit/text.h"
#include "platform/console.h"
#include "platform/serial_kit.h"

namespace quipwall {
namespace {

constexpr std::int16_t kLogonIdleMinutes = 3;
constexpr std::int32_t kLogonMinutes = 5;

constexpr std::string_view kTitleEnd = "~e8N1";
constexpr std::string_view kAuthorPrompt = "~N~5Message left by: ";
constexpr std::string_view kSecretAuthor = "Gee, I don't know who?";
constexpr std::string_view kDefaultAuthor = "~5The Sysop!";
constexpr std::string_view kFinalPause = "~9~P";

// The header already holds five lines when the listing starts, so the
// first pause comes before the 16th line of text; the line after a pause
// is the first of a page of 20.
constexpr ListingPages kListingPages{.header_lines = 5,
                                     .page_lines = 20,
                                     .count_after_pause = 1,
                                     .pause_text = "~P",
                                     .wait_for_key = false};
/// The post is a caller's text; the default message is the sysop's.
constexpr ListingPages kPostListingPages{.header_lines = kListingPages.header_lines,
                                         .page_lines = kListingPages.page_lines,
                                         .count_after_pause = kListingPages.count_after_pause,
                                         .pause_text = kListingPages.pause_text,
                                         .wait_for_key = kListingPages.wait_for_key,
                                         .callers_text = true};

/// The title line up to the caller's line settings.
std::string TitleText() {
  return "~9" + std::string(kProgramTitle) + " ~4" + std::string(kVersionText) + " ~aCall in with ";
}

/// 77 dashes: the rule under the title and under the author.
std::string Rule() { return std::string(77, '-'); }

enum class PostState { kLive, kExpired, kAbsent };

/// Any negative count means no post; a post whose count passed the limit
/// has expired.
PostState StateOf(const PostRecord& post, const ConfigRecord& config) {
  if (post.TimesRead < 0) return PostState::kAbsent;
  if (config.ReadLimit < post.TimesRead) return PostState::kExpired;
  return PostState::kLive;
}

/// True when `found` was found in the folder `root` (so it is the file a
/// search there finds, the set-up record being the one start-up read).
bool FoundIn(const FoundDropFile& found, std::string_view root) {
  return found.opened && found.path.size() > root.size() &&
         std::string_view(found.path).substr(0, root.size()) == root &&
         found.path.find_first_of("\\/:", root.size()) == std::string::npos;
}

/// The caller's terminal and whether the logon is local come from the
/// board's drop file in its root folder (as start-up found it, when it
/// did); the port itself comes from the set-up, unless the file hands the
/// caller's line over. Returns the settings the line opens with.
PortSettings TakeDropFileValues(Door& door, FoundDropFile start_up_found) {
  const std::string root = TrimTrailingBlanks(door.config.RootPath);
  FoundDropFile found = FoundIn(start_up_found, root)
                            ? std::move(start_up_found)
                            : FindLogonDropFile(door.kit.platform.files, root);
  const DropFileCaller caller =
      ReadDropFile(door, found.path, DropFileUse::kLogonDisplay, std::move(found.opened));
  DoorState& state = door.kit.state;
  state.AnsiMode = caller.ansi.value_or(false);
  state.ColorMode = state.AnsiMode;
  PortSettings port{.PortIrq = door.config.CommIrq};
  // A line the file does not have is empty, and an empty speed is 0.
  if (caller.local.value_or(true)) {
    state.PortNumber = 0;
    port.PortIrq = 0;
    port.FlowControl = 0;
  } else {
    TakeHandedOverLine(door, caller);
  }
  return port;
}

void ShowHeader(Door& door) {
  DoorKit& kit = door.kit;
  kit.platform.serial.SendText(ClearScreenCode(kit));
  DoorPrint(kit, CursorCode(kit, 1, 1) + TitleText(), 0);
  DoorPrint(kit, kTitleEnd, 1);
  kit.platform.serial.FlushInput();
  DoorPrint(kit, "~f" + Rule() + std::string(kAuthorPrompt), 0);
}

/// Adds the showing to the record as it is on disk now, and only while it
/// still describes the post that was shown: a count from another node is
/// kept, and a post made elsewhere meanwhile is never overwritten. The
/// count reaches every node but is not flushed to a local disk: a power
/// cut can cost one showing's count (the post is shown once more), never a
/// torn record, and every logon display of every node would otherwise wait
/// for the disk under the post's lock.
void CountShowing(Door& door, const PostRecord& shown) {
  UpdatePostRecord(
      door,
      [&shown](PostRecord& fresh) {
        const bool same_post = SignatureMatches(fresh.Signature) &&
                               fresh.AuthorName == shown.AuthorName &&
                               fresh.AuthorShown == shown.AuthorShown && fresh.TimesRead >= 0;
        if (!same_post || fresh.TimesRead == std::numeric_limits<std::int16_t>::max()) {
          return false;
        }
        ++fresh.TimesRead;
        return true;
      },
      nullptr, WriteReach::kEveryNode);
}

/// A live post's author (or that it is a secret) and the rule under it.
void ShowAuthor(Door& door, const PostRecord& shown) {
  const bool secret = shown.AuthorShown == 0 && door.config.SecretAllowed == 1;
  if (secret) {
    DoorPrint(door.kit, kSecretAuthor, 1);
  } else {
    DoorPrintText(door.kit, WithoutControlBytes(shown.AuthorName), 1);
  }
  DoorPrint(door.kit, "~f" + Rule() + "~5", 1);
}

void ShowLivePost(Door& door, LockedPost& post, ShowingCount count) {
  const PostRecord& shown = post.record();
  ShowAuthor(door, shown);
  // Taken after the author, so a text that would not open ends the
  // display there.
  std::unique_ptr<TextReader> text = post.TakeText(door);
  ShowPagedListing(door, *text, kPostListingPages);
  if (count == ShowingCount::kCounted) {
    // What was shown is on the line before the count may wait for the lock.
    door.kit.platform.serial.FlushOutput();
    CountShowing(door, shown);
  }
  DoorPrint(door.kit, kFinalPause, 1);
}

void ShowDefaultMessage(Door& door) {
  DoorPrint(door.kit, kDefaultAuthor, 1);
  DoorPrint(door.kit, "~f" + Rule() + "~5", 1);
  std::unique_ptr<TextReader> text = OpenTextReaderTrapped(door, kDefaultMessageFileName);
  ShowPagedListing(door, *text, kListingPages);
  DoorPrint(door.kit, kFinalPause, 1);
}

void ShowNoMessageNotice(Door& door) {
  DoorKit& kit = door.kit;
  DoorPrint(kit, " ~aThe ~4Quipwall ~eSystem....~f", 1);
  DoorPrint(kit, Rule() + "~5", 1);
  DoorPrint(kit, "  There is no message here, can't find one, must not be one. hmmm....", 1);
  DoorPrint(kit, "Why don't you write one????~N~P", 1);
}

/// Chooses by the post as it is on disk now, not as it was at start: the
/// caller may have spent a while at the drop file or the header, and a post
/// made meanwhile must be shown with its own author.
PostRecord ShowMessage(Door& door, ShowingCount count) {
  LockedPost post = ReloadPostRecordWithText(door, [&door](const PostRecord& fresh) {
    return StateOf(fresh, door.config) == PostState::kLive;
  });
  if (post.has_text()) {
    ShowLivePost(door, post, count);
  } else if (door.config.DefaultMessageOn != 0) {
    ShowDefaultMessage(door);
  } else {
    ShowNoMessageNotice(door);
  }
  return post.record();
}

/// What the log says the caller was shown, by the record ShowMessage chose by.
std::string ShownForTheLog(const Door& door, const PostRecord& post) {
  if (StateOf(post, door.config) == PostState::kLive) {
    return "the post by " + LoggedName(post.AuthorName) +
           (post.AuthorShown == 1 ? "" : " (secret)");
  }
  return door.config.DefaultMessageOn != 0 ? "the default message" : "the no-message notice";
}

}  // namespace

PostRecord ShowLogonScreens(Door& door, ShowingCount count) {
  ShowHeader(door);
  // The header is on the caller's screen before the display may wait for
  // the post's lock.
  door.kit.platform.serial.FlushOutput();
  return ShowMessage(door, count);
}

void ShowPostAsLogonDisplay(Door& door, const PostRecord& post, TextReader& text) {
  ShowHeader(door);
  ShowAuthor(door, post);
  ShowPagedListing(door, text, kPostListingPages);
  DoorPrint(door.kit, kFinalPause, 1);
}

void RunLogonDisplay(Door& door, FoundDropFile drop_file) {
  // Whatever fails from here on ends the display without a word to either
  // side; EndProgram releases the port only if it was opened.
  TrapGuard trap(door.traps,
                 [&door](const RunTimeFailure&) -> TrapAction { EndProgram(door.kit); });

  LoadRecordsOrStop(door);
  CopySetUpIntoDoorState(door, kLogonIdleMinutes);
  const PortSettings port = TakeDropFileValues(door, std::move(drop_file));
  door.kit.state.EndMinute = ClockMinutes(door.kit) + kLogonMinutes;
  if (door.kit.state.LocalDisplay) door.kit.platform.console.ShowCursor();
  OpenCallerLine(door.kit, port);
  const PostRecord shown = ShowLogonScreens(door, ShowingCount::kCounted);
  door.log.Write("logon display: " + ShownForTheLog(door, shown) + " shown " +
                 LoggedPlace(door.kit.state, door.kit.platform.serial.LineName()));
  EndProgram(door.kit);
}

}  // namespace quipwall
