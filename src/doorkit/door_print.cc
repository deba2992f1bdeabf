#include "doorkit/door_print.h"

#include "doorkit/get_key.h"
#include "doorkit/macro_printer.h"

namespace quipwall {

void DoorPrint(DoorKit& kit, std::string_view text, std::int16_t& count) {
  PrintColorMacros(kit, text, count, GetKey);
}

}  // namespace quipwall
