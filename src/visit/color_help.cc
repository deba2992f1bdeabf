/*
 * Prints a fixed page of colour macro samples below the title header, then returns to the main
 * menu loop.
 */
#include "visit/color_help.h"

#include <array>
#include <string_view>

#include "doorkit/door_print.h"
#include "visit/title_header.h"

namespace quipwall {

namespace {

// The array size must follow the rows: one too many fails to compile, one too few leaves an empty
// view that prints as a blank row.
constexpr std::array<std::string_view, 13> kColorHelpRows{{
    "~e Color editing of you message is very simple, but ansi is required ",
    "to see the color changes.",
    "~f In order to change the color you must type ~~ and then press a number",
    "1 - 9 or a letter A - F",
    "~f~~1 = ~1This~f                        ~~A = ~aThis~f",
    "~f~~2 = ~2This~f                        ~~B = ~bThis~f",
    "~f~~3 = ~3This~f                        ~~C = ~cThis~f",
    "~f~~4 = ~4This~f                        ~~D = ~dThis~f",
    "~f~~5 = ~5This~f                        ~~E = ~eThis~f",
    "~f~~6 = ~6This~f                        ~~F = ~fThis~f",
    "~f~~7 = ~7This~f",
    "~f~~8 = ~8This~f",
    "~f~~9 = ~9This~f",
}};

}  // namespace

void ColorHelp(Door& door, VisitState& visit) {
  // Any value but kReadKey ends RunMainMenu's key loop; kRedraw then draws the menu again, where
  // kLeave would end it.
  visit.MenuState = menu_state::kRedraw;
  TitleHeader(door);
  for (std::string_view row : kColorHelpRows) DoorPrint(door.kit, row, 1);
  DoorPrint(door.kit, "~N~P", 0);
}

}  // namespace quipwall
