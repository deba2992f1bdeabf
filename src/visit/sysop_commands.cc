#include "visit/sysop_commands.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "door/door_files.h"
#include "door/records.h"
#include "door/sysop_log.h"
#include "doorkit/door_print.h"

namespace quipwall {
namespace {

constexpr std::int16_t kNoPost = -1;

void Print(Door& door, std::string_view text, int line_ends) {
  DoorPrint(door.kit, text, line_ends);
}

/// The log's line for a sysop's command.
void LogCommand(Door& door, VisitState& visit, std::string_view what) {
  door.log.Write(std::string(what) + ": " + LoggedName(visit.CallerName));
}

/// Shows the command's text and waits for the sysop's key. It comes before
/// the record is touched, so no lock is ever held across a key wait.
void ShowAndPause(Door& door, std::string_view text_with_pause) {
  Print(door, "", 1);
  Print(door, text_with_pause, 1);
}

}  // namespace

void ErasePost(Door& door, VisitState& visit) {
  ShowAndPause(door, "Erasing post...~P");
  visit.post = UpdatePostRecord(door, [](PostRecord& post) {
    post.AuthorShown = 0;
    post.TimesRead = kNoPost;
    post.AuthorName = std::string(PostRecord::kAuthorNameWidth, ' ');
    return true;
  });
  LogCommand(door, visit, "post erased");
  visit.MenuState = menu_state::kRedraw;
}

void RenewPost(Door& door, VisitState& visit) {
  ShowAndPause(door, "Raising post from the dead...~P");
  visit.post = UpdatePostRecord(door, [](PostRecord& post) {
    post.TimesRead = 0;
    return true;
  });
  LogCommand(door, visit, "post renewed");
  visit.MenuState = menu_state::kRedraw;
}

void TogglePosting(Door& door, VisitState& visit) {
  visit.MenuState = menu_state::kRedraw;
  // Read the switch as the file has it now (another node may have turned
  // it), announce the change, and only then write it under the lock: the
  // file ends up as announced, and no lock waits on the sysop's key.
  const ConfigRecord now = UpdateConfigRecord(door, [](ConfigRecord&) { return false; });
  const std::int16_t posting_off = now.PostingOff == 0 ? 1 : 0;
  ShowAndPause(door, posting_off == 1 ? "Posting turned off...~P" : "Posting turned on...~P");
  // The visit goes on with the set-up as the toggle found it (another
  // node's sysop may have changed more than the switch).
  door.config = UpdateConfigRecord(door, [posting_off](ConfigRecord& config) {
    config.PostingOff = posting_off;
    return true;
  });
  LogCommand(door, visit, posting_off == 1 ? "posting turned off" : "posting turned on");
}

}  // namespace quipwall
