/*
 * Filters bytes through one flag that outlives each call.
 */
#include "line/enter_folding.h"

namespace quipwall {

void EnterFolding::Fold(std::string_view received, std::string& keys) {
  for (const char byte : received) {
    const bool second_of_enter = after_cr_ && (byte == '\n' || byte == '\0');
    // A dropped byte also clears the flag, so CR LF LF yields CR LF.
    after_cr_ = byte == '\r';
    if (!second_of_enter) keys.push_back(byte);
  }
}

}  // namespace quipwall
