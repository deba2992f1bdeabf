#ifndef QUIPWALL_DOORKIT_LINE_EDIT_H_
#define QUIPWALL_DOORKIT_LINE_EDIT_H_

#include <cstddef>
#include <string>

#include "doorkit/door_kit.h"

// The line editor: one typed line with echo, colour macros and word wrap.
namespace quipwall {

/// The most bytes a typed line holds, its colour macros included: far more
/// than any line of a real post needs (75 characters, each in a colour of
/// its own, take 225), so that a line that shows a few characters can never
/// carry a flood of macros to every later reader.
inline constexpr std::size_t kMaxLineEditBytes = 1024;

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
