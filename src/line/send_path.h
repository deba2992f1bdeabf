#ifndef QUIPWALL_LINE_SEND_PATH_H_
#define QUIPWALL_LINE_SEND_PATH_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quipwall {

/// The way out, before the line: the door's code page 437 bytes as the
/// caller's terminal reads them (each byte from 128 up as its glyph on a
/// UTF-8 line; each 255 doubled on a code page 437 telnet line, since
/// UTF-8 never holds one), gathered so that a screen printed line by line
/// leaves in a few writes (on a socket, each small write would wait for
/// the caller's acknowledgement).
class SendPath {
 public:
  /// `telnet`: the line carries the telnet protocol.
  explicit SendPath(bool telnet) : telnet_(telnet) {}

  /// The caller's terminal reads UTF-8 (else code page 437).
  void SetUtf8(bool utf8) { utf8_ = utf8; }
  /// Gathers the door's `text`, encoded for the caller.
  void Encode(std::string_view text);
  /// Gathers bytes that go as they are (the protocol's own).
  void AppendRaw(std::string_view bytes) { gathered_.append(bytes); }
  std::size_t size() const { return gathered_.size(); }
  bool empty() const { return gathered_.empty(); }
  /// Everything gathered, in order; nothing is left.
  std::string Take();

 private:
  bool telnet_;
  bool utf8_ = false;
  std::string gathered_;
};

}  // namespace quipwall

#endif  // QUIPWALL_LINE_SEND_PATH_H_
