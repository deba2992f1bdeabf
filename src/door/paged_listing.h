#ifndef QUIPWALL_DOOR_PAGED_LISTING_H_
#define QUIPWALL_DOOR_PAGED_LISTING_H_

#include <cstdint>
#include <string_view>

#include "door/door.h"
#include "platform/dos_files.h"

namespace quipwall {

/// How a listing counts its lines and pauses between pages. A line is
/// counted before it is shown; when the count passes `page_lines` the
/// listing pauses first and the count starts again at `count_after_pause`.
struct ListingPages {
  /// The lines counted before the first one: those the screen's header
  /// already took, so the first page is shorter by them.
  std::int16_t header_lines = 0;
  std::int16_t page_lines = 20;
  std::int16_t count_after_pause = 0;
  /// Shown with a line end at each pause.
  std::string_view pause_text;
  /// True when the listing itself waits for a key after the pause text
  /// (a text with the ~P macro waits by itself).
  bool wait_for_key = false;
  /// True when the file holds what a caller wrote: it is shown by
  /// DoorPrintCallersText. The sysop's own files are shown as they are.
  bool callers_text = false;
};

/// Shows an open text file line by line, pausing before each new page.
void ShowPagedListing(Door& door, TextReader& text, const ListingPages& pages);

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_PAGED_LISTING_H_
