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

/// Whose text is printed.
enum class TextSource {
  /// The door's own texts and the sysop's files: every byte as it is.
  kDoor,
  /// What a caller wrote (a post): a control byte (IsControlByte) that
  /// would reach the screen as it is is left out. A macro's operand bytes
  /// ("~L" row and column, "~S" count) are numbers, never shown, and are
  /// read whatever they are.
  kCaller,
};

/// DoorPrint with its key wait given: "~P" and "~G" wait by `read_key`.
void PrintColorMacros(DoorKit& kit, std::string_view text, int line_ends, KeyReader read_key,
                      TextSource source = TextSource::kDoor);
/// As PrintColorMacros, with every character of `text` shown as itself:
/// no "~" or "`" in it is read as a macro. The line ends still are.
void PrintPlainText(DoorKit& kit, std::string_view text, int line_ends, KeyReader read_key);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_MACRO_PRINTER_H_
