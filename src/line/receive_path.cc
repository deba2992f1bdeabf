/*
 * Runs each read through the stages in a fixed order; bytes held for the probe rejoin that order
 * at Decode.
 */
#include "line/receive_path.h"

namespace quipwall {

ReceivePath::ReceivePath(bool telnet) {
  if (telnet) telnet_.emplace();
}

void ReceivePath::Take(std::string_view bytes, std::string& door, std::string& replies) {
  std::string decoded;
  if (telnet_) {
    telnet_->Receive(bytes, decoded, replies);
    // The view now points into `decoded`, which must therefore outlive the Pass below.
    bytes = decoded;
  }
  std::string passed;
  probe_.Pass(bytes, passed);
  Decode(passed, door);
}

void ReceivePath::EndProbeWait(std::string& door) { Decode(probe_.EndWait(), door); }

void ReceivePath::Decode(std::string_view bytes, std::string& door) {
  if (bytes.empty()) return;
  std::string keys;
  enter_folding_.Fold(bytes, keys);
  from_utf8_.Decode(keys, door);
}

}  // namespace quipwall
