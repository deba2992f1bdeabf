#ifndef QUIPWALL_DOORKIT_LINE_EDIT_H_
#define QUIPWALL_DOORKIT_LINE_EDIT_H_

#include <string>

#include "doorkit/door_kit.h"

// The line editor: one typed line with echo, colour macros and word wrap.
namespace quipwall {

/// Reads one line from the caller into `line`, echoing it, until `end_key`
/// with at least `min_len` characters. With the macro-key bit of ModeFlags
/// colour macros take no room; with the word-wrap bit the line starts from
/// `carry` and a full line moves its last word into `carry`. Waits for its
/// keys through a KeyWatch, as GetKey does, and returns at once when
/// ExitFlags is set.
void LineEdit(DoorKit& kit, std::string& line, int end_key, int max_len, int min_len,
              std::string& carry);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_LINE_EDIT_H_
