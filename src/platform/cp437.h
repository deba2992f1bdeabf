#ifndef QUIPWALL_PLATFORM_CP437_H_
#define QUIPWALL_PLATFORM_CP437_H_

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_CP437_H_
