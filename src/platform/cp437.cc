/*
 * Maps bytes of code page 437 to Unicode characters and back, and encodes a character as UTF-8.
 * The forward direction reads fixed tables; the reverse is a binary search in a table derived from
 * the forward one, so a glyph changed there changes both ways. The UTF-8 encoder shares no state
 * with either.
 */
#include "platform/cp437.h"

#include <algorithm>
#include <array>

namespace quipwall {
namespace {

// Bytes 0..31: the PC shows these as symbols, not as control actions.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr char32_t kHouseGlyph = 0x2302;  // byte 127

// Bytes 128..255.
constexpr std::array<char32_t, 128> kHighGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

char32_t Cp437Glyph(std::uint8_t byte) {
  if (byte < 32) return kLowGlyphs[byte];
  if (byte == 127) return kHouseGlyph;
  // The table starts at byte 128: byte 128 reads entry 0 (U+00C7), byte 255 reads entry 127
  // (U+00A0).
  if (byte > 127) return kHighGlyphs[byte - 128];
  return static_cast<char32_t>(byte);
}

namespace {

struct GlyphByte {
  char32_t glyph;
  std::uint8_t byte;
};

// Every byte but 0 under its glyph, in glyph order; byte 0 shares its blank
// with byte 32, which is the one a blank stands for.
using ReverseTable = std::array<GlyphByte, 255>;

ReverseTable MakeReverseTable() {
  ReverseTable table = {};
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the loop.
  // Byte n fills slot n - 1, so the 255 slots are all set.
  for (int byte = 1; byte < 256; ++byte) {
    const auto value = static_cast<std::uint8_t>(byte);
    table[static_cast<std::size_t>(byte - 1)] = {Cp437Glyph(value), value};
  }
  // The search in Cp437ByteFor relies on this order. No two of these bytes share a glyph, so an
  // unstable sort still gives one fixed result.
  std::sort(table.begin(), table.end(),
            [](const GlyphByte& a, const GlyphByte& b) { return a.glyph < b.glyph; });
  return table;
}

}  // namespace

std::optional<std::uint8_t> Cp437ByteFor(char32_t glyph) {
  // Built on the first call and kept for later ones; C++ makes this initialization happen once
  // even with several threads.
  static const ReverseTable kByGlyph = MakeReverseTable();
  const auto* found = std::lower_bound(
      kByGlyph.begin(), kByGlyph.end(), glyph,
      [](const GlyphByte& entry, char32_t wanted) { return entry.glyph < wanted; });
  // The search stops at the first glyph not below the wanted one, which may be a larger glyph or
  // the end; both mean there is no match.
  if (found == kByGlyph.end() || found->glyph != glyph) return std::nullopt;
  return found->byte;
}

// The lead byte carries the top bits and the length mark, each following byte six more bits under
// 0x80: U+2302 becomes E2 8C 82.
void AppendUtf8(char32_t character, std::string& bytes) {
  if (character < 0x80) {
    bytes.push_back(static_cast<char>(character));
  } else if (character < 0x800) {
    bytes.push_back(static_cast<char>(0xC0 | (character >> 6)));
    bytes.push_back(static_cast<char>(0x80 | (character & 0x3F)));
  } else if (character < 0x10000) {
    bytes.push_back(static_cast<char>(0xE0 | (character >> 12)));
    bytes.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (character & 0x3F)));
  } else {
    bytes.push_back(static_cast<char>(0xF0 | (character >> 18)));
    bytes.push_back(static_cast<char>(0x80 | ((character >> 12) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | ((character >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (character & 0x3F)));
  }
}

}  // namespace quipwall
