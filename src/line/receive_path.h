#ifndef QUIPWALL_LINE_RECEIVE_PATH_H_
#define QUIPWALL_LINE_RECEIVE_PATH_H_

#include <optional>
#include <string>
#include <string_view>

#include "line/enter_folding.h"
#include "line/probe_answers.h"
#include "line/telnet_protocol.h"
#include "line/utf8_codec.h"

namespace quipwall {

/// The way in, one stage after the other: the bytes as read, the telnet
/// protocol taken out on a telnet line, the answers to the character-set
/// probe taken out, then every Enter made one key and what the caller typed
/// made code page 437, whichever way the board passed it on: typed UTF-8
/// as its character, a byte that is no UTF-8 as the code page's own (a
/// board that converts the door's output for its callers often passes
/// their keys through as they came).
class ReceivePath {
 public:
  /// `telnet`: the line carries the telnet protocol.
  explicit ReceivePath(bool telnet);

  /// Appends what `bytes` hold for the door to `door`, and what the
  /// protocol owes the caller's program to `replies`.
  void Take(std::string_view bytes, std::string& door, std::string& replies);
  /// Ends the probe's wait: what the caller sent meanwhile goes on to
  /// `door`.
  void EndProbeWait(std::string& door);
  /// Forgets a character that was under way (the door discards its input).
  void ForgetPartial() { from_utf8_.Reset(); }

  /// The protocol of a telnet line; null on any other.
  TelnetProtocol* telnet() { return telnet_ ? &*telnet_ : nullptr; }
  ProbeAnswers& probe() { return probe_; }
  const ProbeAnswers& probe() const { return probe_; }

 private:
  void Decode(std::string_view bytes, std::string& door);

  std::optional<TelnetProtocol> telnet_;
  ProbeAnswers probe_;
  EnterFolding enter_folding_;
  Utf8ToCp437 from_utf8_;
};

}  // namespace quipwall

#endif  // QUIPWALL_LINE_RECEIVE_PATH_H_
