#include "sysop/screen_picture.h"

#include <algorithm>

namespace quipwall {

namespace {

/// A cell that shows nothing: a blank (or NUL, shown blank) on black.
bool Empty(const Cell& cell) {
  return (cell.byte == ' ' || cell.byte == 0) && (cell.attribute & 0x70) == 0;
}

}  // namespace

void PictureConsole::Clear() {
  screen_.Clear();
  scrolled_.clear();
}

void PictureConsole::Print(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (Scrolls(byte)) scrolled_.push_back(TopRow());
    screen_.Write(std::string_view(&c, 1));
  }
}

bool PictureConsole::Scrolls(unsigned char byte) const {
  if (screen_.CursorRow() < ScreenModel::kRows) return false;
  if (byte == '\n') return true;
  // The glyph in the last column wraps the cursor onto a new row.
  const bool glyph = byte != '\r' && byte != 8 && byte != 7;
  return glyph && screen_.CursorColumn() == ScreenModel::kColumns;
}

PictureRow PictureConsole::TopRow() const {
  PictureRow row{};
  for (int column = 1; column <= ScreenModel::kColumns; ++column) {
    row[static_cast<std::size_t>(column - 1)] = screen_.At(1, column);
  }
  return row;
}

ScreenPicture PictureConsole::Picture() const {
  ScreenPicture picture;
  picture.rows = scrolled_;
  int last = screen_.CursorRow();
  for (int row = ScreenModel::kRows; row > last; --row) {
    bool shows = false;
    for (int column = 1; column <= ScreenModel::kColumns && !shows; ++column) {
      shows = !Empty(screen_.At(row, column));
    }
    if (shows) last = row;
  }
  for (int row = 1; row <= last; ++row) {
    PictureRow cells{};
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      cells[static_cast<std::size_t>(column - 1)] = screen_.At(row, column);
    }
    picture.rows.push_back(cells);
  }
  return picture;
}

}  // namespace quipwall
