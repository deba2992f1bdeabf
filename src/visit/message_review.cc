#include "visit/message_review.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/door_files.h"
#include "door/paged_listing.h"
#include "door/records.h"
#include "door/sysop_log.h"
#include "doorkit/ansi_codes.h"
#include "doorkit/door_kit.h"
#include "doorkit/door_print.h"
#include "doorkit/get_key.h"
#include "doorkit/text.h"
#include "platform/serial_kit.h"
#include "visit/message_entry.h"
#include "visit/title_header.h"

namespace quipwall {
namespace {

constexpr std::string_view kNoPostText = "~9You need to enter one, no message present to be viewed";
constexpr std::string_view kAuthorText = "Message by ";
constexpr std::string_view kSecretAuthorText = "Gee, who was it?~N~N";
constexpr std::string_view kPostPauseText = "Press a key to continue";
constexpr std::string_view kNoNewMessageText = "A new message does not exist...~P";
constexpr std::string_view kNewMessageHead = "~5The current message...";
constexpr std::string_view kSaveQuestion = "~9Do you wish to save this message? (Y/n)";

constexpr std::string_view kSeparatorPiece = " - ";
constexpr std::size_t kSeparatorWidth = 79;

// Both listings start their counter here, so the first page is shorter by
// the lines the header already took.
constexpr std::int16_t kFirstPageCounter = 10;
constexpr std::int16_t kPageLines = 20;

// The post's text pauses with a line of its own and a key read, and counts
// the line after a pause as none.
constexpr ListingPages kPostTextPages{.header_lines = kFirstPageCounter,
                                      .page_lines = kPageLines,
                                      .count_after_pause = 0,
                                      .pause_text = kPostPauseText,
                                      .wait_for_key = true,
                                      .callers_text = true};

/// " - " repeated across 79 columns.
std::string Separator() {
  std::string separator;
  while (separator.size() < kSeparatorWidth) separator += kSeparatorPiece;
  separator.resize(kSeparatorWidth);
  return separator;
}

/// The remote screen cleared and set to colour 10 on black, sent raw; the
/// local colours stay as they are.
void ClearRemoteScreen(Door& door) {
  DoorKit& kit = door.kit;
  const std::string clear = ClearScreenCode(kit);
  const std::string color = AnsiColorCode(kit, 10, 0);
  kit.platform.serial.SendText(clear + color);
}

void ShowNoPost(Door& door) {
  TitleHeader(door);
  DoorPrint(door.kit, kNoPostText, 1);
  GetKey(door.kit, 0);
}

void ShowPostHeader(Door& door, const PostRecord& post) {
  DoorPrint(door.kit, kAuthorText, 0);
  if (post.AuthorShown == 1) {
    DoorPrintText(door.kit, WithoutControlBytes(post.AuthorName), 0);
    DoorPrint(door.kit, "~N~N", 0);
  } else {
    DoorPrint(door.kit, kSecretAuthorText, 0);
  }
  DoorPrint(door.kit, "~N~9" + Separator(), 1);
}

void ShowNewMessageLines(Door& door, VisitState& visit) {
  std::int16_t counter = kFirstPageCounter;
  for (int i = 1; i <= visit.NewMessageLines && i < static_cast<int>(visit.MessageLines.size());
       ++i) {
    DoorPrint(door.kit, visit.MessageLines[static_cast<std::size_t>(i)], 1);
    ++counter;
    if (counter > kPageLines) {
      DoorPrint(door.kit, "~P", 1);
      counter = 0;
    }
  }
}

}  // namespace

void ReviewPost(Door& door, VisitState& visit) {
  ClearRemoteScreen(door);
  // The text is opened under the record's lock, so it always belongs to
  // the author shown above it, whatever another node posts meanwhile. The
  // cleared screen is on the line before the lock may be waited for.
  door.kit.platform.serial.FlushOutput();
  LockedPost post =
      ReloadPostRecordWithText(door, [](const PostRecord& fresh) { return fresh.TimesRead >= 0; });
  // The menu goes on with the post as it was read here.
  visit.post = post.record();
  if (!post.has_text()) {
    door.log.Write("post reviewed: " + LoggedName(visit.CallerName) + ", no post to show");
    ShowNoPost(door);
    return;
  }
  std::unique_ptr<TextReader> reader = post.TakeText(door);
  ShowPostHeader(door, post.record());
  ShowPagedListing(door, *reader, kPostTextPages);
  reader.reset();
  door.log.Write("post reviewed: " + LoggedName(visit.CallerName) + ", the post by " +
                 LoggedName(post.record().AuthorName) +
                 (post.record().AuthorShown == 1 ? "" : " (secret)"));
  GetKey(door.kit, 0);
}

void ReviewNewMessage(Door& door, VisitState& visit) {
  if (visit.NewMessagePresent != 1) {
    TitleHeader(door);
    DoorPrint(door.kit, kNoNewMessageText, 2);
    return;
  }
  TitleHeader(door);
  DoorPrint(door.kit, kNewMessageHead, 2);
  ShowNewMessageLines(door, visit);
  DoorPrint(door.kit, kSaveQuestion, 0);
  const std::string key = GetKey(door.kit, 0);
  if (key == "Y" || key == "y") PostMessage(door, visit);
}

}  // namespace quipwall
