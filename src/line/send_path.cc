/*
 * Encodes text as it is gathered, so SetUtf8 affects only later text.
 */
#include "line/send_path.h"

#include <utility>

#include "line/telnet_protocol.h"
#include "line/utf8_codec.h"

namespace quipwall {

void SendPath::Encode(std::string_view text) {
  if (utf8_) {
    AppendCp437AsUtf8(text, gathered_);
  } else if (telnet_) {
    TelnetProtocol::EscapeOutput(text, gathered_);
  } else {
    gathered_.append(text);
  }
}

// A plain move would not promise an empty buffer afterwards.
std::string SendPath::Take() { return std::exchange(gathered_, {}); }

}  // namespace quipwall
