#ifndef QUIPWALL_TESTS_FAKES_SCREEN_TEXT_H_
#define QUIPWALL_TESTS_FAKES_SCREEN_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

// The local screen's text, and what was printed, as tests look at them.
namespace quipwall::testing {

/// How often `needle` occurs in `haystack`, matches not overlapping.
std::size_t Occurrences(std::string_view haystack, std::string_view needle);
/// Row `row` (from 1) of the console's screen without its trailing blanks.
std::string TrimmedRow(const Console& console, int row);
/// Every row of the screen as TrimmedRow gives it, the empty rows at its
/// bottom left out.
std::vector<std::string> ScreenRows(const Console& console);

}  // namespace quipwall::testing

#endif  // QUIPWALL_TESTS_FAKES_SCREEN_TEXT_H_
