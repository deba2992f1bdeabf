#ifndef QUIPWALL_PLATFORM_CP437_H_
#define QUIPWALL_PLATFORM_CP437_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quipwall {

/// The Unicode character the PC's text screen shows for `byte` (code page
/// 437), including the glyphs of the control bytes 1..31 and 127. Byte 0
/// shows as a blank.
char32_t Cp437Glyph(std::uint8_t byte);

/// The byte whose glyph is `glyph`, for turning a key typed on a Unicode
/// terminal back into the PC's character; nullopt when code page 437 has
/// no such glyph. A blank is byte 32, never 0.
std::optional<std::uint8_t> Cp437ByteFor(char32_t glyph);

/// Appends `character` (at most U+10FFFF) to `bytes` in UTF-8.
void AppendUtf8(char32_t character, std::string& bytes);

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

#endif  // QUIPWALL_PLATFORM_CP437_H_
