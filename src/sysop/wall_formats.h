#ifndef QUIPWALL_SYSOP_WALL_FORMATS_H_
#define QUIPWALL_SYSOP_WALL_FORMATS_H_

#include <optional>
#include <string>
#include <string_view>

#include "sysop/wall_reading.h"

// The wall written out for the world beyond the door: a web page, JSON for
// other tools, plain text, and an ANSI screen for other boards and for
// finger or gopher servers. Every byte a caller wrote reaches them as a
// glyph, never as markup or a control.
namespace quipwall {

enum class WallFormat { kJson, kHtml, kText, kAnsi };

/// The format a file's name asks for by its extension (".json", ".html"
/// or ".htm", ".txt", ".ans"; any case); nullopt for any other name.
std::optional<WallFormat> FormatForFileName(std::string_view file_name);

/// The wall in `format`: UTF-8 for every format but kAnsi, which is code
/// page 437 with ANSI colour sequences and CR LF line ends.
std::string WallIn(WallFormat format, const Wall& wall);

}  // namespace quipwall

#endif  // QUIPWALL_SYSOP_WALL_FORMATS_H_
