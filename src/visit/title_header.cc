#include "visit/title_header.h"

#include "doorkit/door_print.h"

namespace quipwall {

void TitleHeader(Door& door) {
  DoorPrint(door.kit, "~Z~9Quipwall For Spitfire~4 Version 2.21", 0);
  DoorPrint(door.kit, "~d 8~cN~91", 2);
}

}  // namespace quipwall
