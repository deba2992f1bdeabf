/*
 * Counts text matches and reads the console's screen model row by row, without the blanks that
 * fill it up.
 */
#include "fakes/screen_text.h"

#include "platform/screen_model.h"

namespace quipwall::testing {

std::size_t Occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
  // Going on behind the whole match makes "aa" occur twice in "aaaa", not three times.
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

std::string TrimmedRow(const Console& console, int row) {
  std::string text = console.Screen().RowText(row);
  // On a blank row npos + 1 wraps to 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> ScreenRows(const Console& console) {
  std::vector<std::string> rows;
  for (int row = 1; row <= ScreenModel::kRows; ++row) rows.push_back(TrimmedRow(console, row));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

}  // namespace quipwall::testing
