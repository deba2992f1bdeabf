#ifndef QUIPWALL_VISIT_TITLE_HEADER_H_
#define QUIPWALL_VISIT_TITLE_HEADER_H_

#include "door/door.h"

namespace quipwall {

/// Prints the screen head: the clear-screen macro, the title line and
/// "~d 8~cN~91" with two line ends.
void TitleHeader(Door& door);

}  // namespace quipwall

#endif  // QUIPWALL_VISIT_TITLE_HEADER_H_
