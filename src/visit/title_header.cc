/*
 * Builds the screen head from two prints, of which just the second ends the line.
 */
#include "visit/title_header.h"

#include <string>

#include "door/version.h"
#include "doorkit/door_print.h"

namespace quipwall {

void TitleHeader(Door& door) {
  DoorPrint(door.kit, "~Z~9" + std::string(kProgramTitle) + "~4 " + std::string(kVersionText), 0);
  DoorPrint(door.kit, "~d 8~cN~91", 2);
}

}  // namespace quipwall
