/*
 * Prints an open text file one line at a time, pausing only once a further line has been read, so
 * no pause follows the last line.
 */
#include "door/paged_listing.h"

#include <optional>
#include <string>

#include "door/door_files.h"
#include "doorkit/door_print.h"
#include "doorkit/get_key.h"

namespace quipwall {

void ShowPagedListing(Door& door, TextReader& text, const ListingPages& pages) {
  std::int16_t counter = pages.header_lines;
  while (std::optional<std::string> line = NextLineTrapped(door, text)) {
    ++counter;
    if (counter > pages.page_lines) {
      DoorPrint(door.kit, pages.pause_text, 1);
      if (pages.wait_for_key) GetKey(door.kit, 0);
      // The line that forced the pause is not counted again: from 0 with 20 page lines, later
      // pages show 21 lines.
      counter = pages.count_after_pause;
    }
    if (pages.callers_text) {
      DoorPrintCallersText(door.kit, *line, 1);
    } else {
      DoorPrint(door.kit, *line, 1);
    }
  }
}

}  // namespace quipwall
