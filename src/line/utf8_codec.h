#ifndef QUIPWALL_LINE_UTF8_CODEC_H_
#define QUIPWALL_LINE_UTF8_CODEC_H_

#include <cstdint>
#include <string>
#include <string_view>

// The caller's UTF-8 terminal both ways: the door's code page 437 bytes out
// as their glyphs, typed characters in as code page bytes.
namespace quipwall {

/// Appends the code page 437 text `text` to `bytes` as a UTF-8 terminal
/// must receive it: each byte from 128 up as its glyph, every byte below
/// 128 as it is. The control bytes among those are the line's own CR, LF,
/// BS, BEL and the ESC of its ANSI codes, so they stay actions, not glyphs.
void AppendCp437AsUtf8(std::string_view text, std::string& bytes);

/// Turns what a caller's terminal sends into code page 437 bytes, whether
/// it sends UTF-8 or the code page itself, however the input is split: a
/// character cut at the end of one piece is completed by the next. ASCII
/// passes unchanged. A whole UTF-8 character whose glyph is one of the
/// bytes from 128 up becomes that byte; any other whole character (the
/// glyphs of the control bytes among them, which a caller types as
/// characters, not as controls, and characters the code page lacks) is
/// dropped. Bytes that are no UTF-8 (a continuation without its lead, a
/// lead that nothing continues, an overlong or surrogate form, 0xF5 and
/// up) are the code page's own and pass as they are. A broken sequence
/// never swallows the byte that broke it. A lead byte waits for the byte
/// after it before it is known to be either.
class Utf8ToCp437 {
 public:
  /// Appends to `out` the bytes that the complete characters of `input`,
  /// with what earlier pieces left unfinished, stand for.
  void Decode(std::string_view input, std::string& out);
  /// Forgets an unfinished character.
  void Reset();

 private:
  void Start(std::uint8_t lead, std::string& out);
  void Finish(std::string& out);
  void KeepHeldAsCp437(std::string& out);

  /// The bytes of the character under way, as they came.
  std::string held_;
  char32_t value_ = 0;
  /// The smallest character a sequence of this length may carry; below it
  /// the sequence is overlong.
  char32_t smallest_ = 0;
  int continuations_left_ = 0;
};

}  // namespace quipwall

#endif  // QUIPWALL_LINE_UTF8_CODEC_H_
