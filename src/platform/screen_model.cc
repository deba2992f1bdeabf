/*
 * Keeps the text screen as one row-by-row array of cells that is changed in place. Write hands its
 * bytes one at a time to Put, which stores a glyph in the current attribute and moves the cursor,
 * leaving the step down a row, and any scrolling, to LineFeed. SetCursor clamps, so the cursor is
 * on the screen whenever Put turns it into an index.
 */
#include "platform/screen_model.h"

#include <algorithm>
#include <cstddef>

namespace quipwall {
namespace {

/// Where the cell of a row and column (both from 1, on the screen) is kept.
std::size_t CellIndex(int row, int column) {
  // No range check here: row 2, column 1 gives 1 * 80 + 0 = 80, but row 0 would wrap round to a
  // huge index.
  return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(ScreenModel::kColumns) +
         static_cast<std::size_t>(column - 1);
}

}  // namespace

ScreenModel::ScreenModel() { Clear(); }

Cell ScreenModel::At(int row, int column) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) return Cell{};
  return cells_[CellIndex(row, column)];
}

std::string ScreenModel::RowText(int row) const {
  std::string text;
  text.reserve(kColumns);
  for (int column = 1; column <= kColumns; ++column) {
    text.push_back(static_cast<char>(At(row, column).byte));
  }
  return text;
}

void ScreenModel::SetCursor(int row, int column) {
  cursor_row_ = std::clamp(row, 1, kRows);
  cursor_column_ = std::clamp(column, 1, kColumns);
}

void ScreenModel::SetColors(int fore, int back) {
  // Adding the range before the second remainder brings negatives into it: -1 becomes 31. With
  // back 1 that gives 0x80 | 0x10 | 0x0F = 0x9F.
  const int blink = ((fore % 32 + 32) % 32) >= 16 ? 0x80 : 0;
  const int foreground = ((fore % 16) + 16) % 16;
  const int background = ((back % 8) + 8) % 8;
  attribute_ = static_cast<std::uint8_t>(blink | (background << 4) | foreground);
}

void ScreenModel::Clear() {
  cells_.fill(Cell{' ', attribute_});
  cursor_row_ = 1;
  cursor_column_ = 1;
}

void ScreenModel::Write(std::string_view bytes) {
  for (char c : bytes) Put(static_cast<std::uint8_t>(c));
}

void ScreenModel::Put(std::uint8_t byte) {
  switch (byte) {
    case '\r':
      cursor_column_ = 1;
      return;
    case '\n':
      LineFeed();
      return;
    case 8:
      if (cursor_column_ > 1) --cursor_column_;
      return;
    case 7:
      return;
    default:
      break;
  }
  cells_[CellIndex(cursor_row_, cursor_column_)] = Cell{byte, attribute_};
  // The wrap comes with the glyph in column 80, not with the next one, so filling the last cell of
  // row 25 scrolls at once.
  if (++cursor_column_ > kColumns) {
    cursor_column_ = 1;
    LineFeed();
  }
}

void ScreenModel::LineFeed() {
  if (cursor_row_ < kRows) {
    ++cursor_row_;
    return;
  }
  // Scroll up one row; the new bottom row takes the current attribute.
  std::move(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), Cell{' ', attribute_});
}

}  // namespace quipwall
