#ifndef QUIPWALL_DOORKIT_MACRO_PRINTER_H_
#define QUIPWALL_DOORKIT_MACRO_PRINTER_H_

#include <string>
#include <string_view>

#include "doorkit/door_kit.h"

// The colour-macro printer behind DoorPrint. The key wait of its "~P" and
// "~G" macros is passed in, because GetKey prints through it too: so
// neither of the two needs the other's module.
namespace quipwall {

/// Reads one key as GetKey does.
using KeyReader = std::string (*)(DoorKit& kit, int echo);

/// DoorPrint with its key wait given: "~P" and "~G" wait by `read_key`.
void PrintColorMacros(DoorKit& kit, std::string_view text, int line_ends, KeyReader read_key);
/// As PrintColorMacros, with every character of `text` shown as itself:
/// no "~" or "`" in it is read as a macro. The line ends still are.
void PrintPlainText(DoorKit& kit, std::string_view text, int line_ends, KeyReader read_key);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_MACRO_PRINTER_H_
