#ifndef QUIPWALL_LOGON_LOGON_DISPLAY_H_
#define QUIPWALL_LOGON_LOGON_DISPLAY_H_

#include "door/door.h"
#include "door/drop_files.h"
#include "door/records.h"
#include "platform/dos_files.h"

// The logon display ("/SEND").
namespace quipwall {

/// Whether a showing of a live post is counted in the post record.
enum class ShowingCount { kCounted, kNotCounted };

/// The logon display's screens once the caller's line is open: the title
/// header, then the post as its record stands now under the lock (or the
/// default message, or the no-message notice), through DoorPrint. A live
/// post's showing is counted when `count` says so. Returns the post record
/// the choice was made by.
PostRecord ShowLogonScreens(Door& door, ShowingCount count);

/// The title header and `post` with its `text` as the logon display shows
/// a live post, counting nothing: for a post that is not the live one.
void ShowPostAsLogonDisplay(Door& door, const PostRecord& post, TextReader& text);

/// Shows the post (or the default message, or the no-message notice) to
/// the caller who is logging on, counts a showing of a live post, and ends
/// the program. `drop_file` is the drop file as start-up found it (when it
/// looked), read in place of finding it again.
[[noreturn]] void RunLogonDisplay(Door& door, FoundDropFile drop_file = {});

}  // namespace quipwall

#endif  // QUIPWALL_LOGON_LOGON_DISPLAY_H_
