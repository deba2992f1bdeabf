/*
 * Scans export bytes from front to back and returns false at the first one outside what is
 * allowed. The three checks share no changing state and may be called in any order. Empty text
 * passes each of them.
 */
#include "fakes/export_checks.h"

#include <cstddef>
#include <vector>

namespace quipwall::testing {

namespace {

/// The length of the UTF-8 character that `lead` starts; 0 for a byte no
/// character starts with.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // From 0xf5 on, a character would lie beyond U+10FFFF.
  if (lead >= 0xf5) return 0;
  if (lead >= 0xf0) return 4;
  if (lead >= 0xe0) return 3;
  if (lead >= 0xc2) return 2;
  // Left over are 0x80 to 0xbf, which only continue a character, and 0xc0 and 0xc1, which could
  // only start an overlong form.
  return 0;
}

bool IsDigitOrSemicolon(char c) { return (c >= '0' && c <= '9') || c == ';'; }

}  // namespace

bool CleanUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8Length(lead);
    // Checked before the loop below, which would otherwise read past the end of a character cut
    // short.
    if (length == 0 || i + length > text.size()) return false;
    if (length == 1 && ((lead < 0x20 && lead != '\n') || lead == 0x7f)) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

bool OnlyOwnMarkup(std::string_view page) {
  // Entries are compared as prefixes. Those ending in ">" allow no attributes, while "meta " or
  // "div class=\"" leave the rest of the tag open; "<script>" matches none.
  static const std::vector<std::string_view> kOwn = {"!DOCTYPE html>",
                                                     "html",
                                                     "/html>",
                                                     "head>",
                                                     "/head>",
                                                     "meta ",
                                                     "title>",
                                                     "/title>",
                                                     "style>",
                                                     "/style>",
                                                     "body>",
                                                     "/body>",
                                                     "h1>",
                                                     "/h1>",
                                                     "h2>",
                                                     "/h2>",
                                                     "section ",
                                                     "/section>",
                                                     "p class=\"fact\">",
                                                     "/p>",
                                                     "div class=\"",
                                                     "/div>",
                                                     "span class=\"",
                                                     "/span>"};
  for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    bool own = false;
    // A '<' at the very end leaves an empty piece, which equals no entry.
    for (std::string_view tag : kOwn) own = own || page.substr(at + 1, tag.size()) == tag;
    if (!own) return false;
  }
  return true;
}

bool OnlyOwnControls(std::string_view ansi) {
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    const auto byte = static_cast<unsigned char>(ansi[i]);
    if (byte == 27) {
      if (ansi.substr(i + 1, 1) != "[") return false;
      std::size_t end = i + 2;
      while (end < ansi.size() && IsDigitOrSemicolon(ansi[end])) ++end;
      // ESC[1;31m stops at the m and passes; ESC[2J stops at the J and fails, as does a sequence
      // cut short.
      if (end >= ansi.size() || ansi[end] != 'm') return false;
      // The loop's own step then moves past the m.
      i = end;
    } else if ((byte < 32 && byte != '\r' && byte != '\n') || byte == 127) {
      return false;
    }
  }
  return true;
}

}  // namespace quipwall::testing
