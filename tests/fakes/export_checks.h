#ifndef QUIPWALL_TESTS_FAKES_EXPORT_CHECKS_H_
#define QUIPWALL_TESTS_FAKES_EXPORT_CHECKS_H_

#include <string_view>

// What every export of the wall must be, whatever a caller wrote: the
// tests' and the fuzz target's common rules.
namespace quipwall::testing {

/// Each a UTF-8 character, and no control but the line feed.
bool CleanUtf8(std::string_view text);

/// Every '<' of a page opens or closes one of the page's own elements.
bool OnlyOwnMarkup(std::string_view page);

/// The ANSI export's bytes act on no terminal but by its colour codes
/// (ESC [ digits and semicolons m) and its line ends.
bool OnlyOwnControls(std::string_view ansi);

}  // namespace quipwall::testing

#endif  // QUIPWALL_TESTS_FAKES_EXPORT_CHECKS_H_
