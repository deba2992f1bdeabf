#include "doorkit/get_key.h"

#include <string>
#include <string_view>

#include "doorkit/door_kit.h"
#include "doorkit/key_watch.h"
#include "doorkit/macro_printer.h"

namespace quipwall {
namespace {

/// Prints as DoorPrint does; GetKey is DoorPrint's own key wait.
void Show(DoorKit& kit, std::string_view text) { PrintColorMacros(kit, text, 0, GetKey); }

}  // namespace

std::string GetKey(DoorKit& kit, int echo) {
  // The idle time and the bell belong to one call: every key starts the
  // next call from 0.
  KeyWatch watch(kit, KeyWatchOptions{});
  std::string key = watch.NextKey();
  // An extended key (NUL + scan code) has no character to show: echoed, it
  // would send the caller a NUL and a stray letter.
  const bool extended = key.size() == 2 && key[0] == '\0';
  if (!key.empty() && echo != 0 && !extended) Show(kit, key);
  return key;
}

}  // namespace quipwall
