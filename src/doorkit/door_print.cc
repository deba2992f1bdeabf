/*
 * Binds the macro printer to GetKey, so a key read while printing passes through the same watch on
 * carrier, time and idleness as other input.
 */
#include "doorkit/door_print.h"

#include "doorkit/get_key.h"
#include "doorkit/macro_printer.h"

namespace quipwall {

void DoorPrint(DoorKit& kit, std::string_view text, int line_ends) {
  PrintColorMacros(kit, text, line_ends, GetKey);
}

void DoorPrintCallersText(DoorKit& kit, std::string_view text, int line_ends) {
  PrintColorMacros(kit, text, line_ends, GetKey, TextSource::kCaller);
}

void DoorPrintText(DoorKit& kit, std::string_view text, int line_ends) {
  PrintPlainText(kit, text, line_ends, GetKey);
}

}  // namespace quipwall
