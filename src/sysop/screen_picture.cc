/*
 * Records a drawing one byte at a time, saving the top row just before a byte scrolls it away, and
 * later joins the saved rows to what remains on the screen.
 */
#include "sysop/screen_picture.h"

namespace quipwall {

namespace {

PictureRow RowOf(const ScreenModel& screen, int row) {
  PictureRow cells{};
  for (int column = 1; column <= ScreenModel::kColumns; ++column) {
    cells[static_cast<std::size_t>(column - 1)] = screen.At(row, column);
  }
  return cells;
}

}  // namespace

bool ShowsNothing(const Cell& cell) {
  // Only the background bits of the attribute count, so a blank on a coloured background still
  // shows.
  return (cell.byte == ' ' || cell.byte == 0) && (cell.attribute & 0x70) == 0;
}

void PictureConsole::Clear() {
  screen_.Clear();
  scrolled_.clear();
}

void PictureConsole::Print(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The copy must come before the write, which pushes row 1 off the screen.
    if (Scrolls(byte)) scrolled_.push_back(RowOf(screen_, 1));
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

ScreenPicture PictureConsole::Picture() const {
  ScreenPicture picture;
  picture.rows = scrolled_;
  int last = screen_.CursorRow();
  for (int row = ScreenModel::kRows; row > last; --row) {
    bool shows = false;
    for (int column = 1; column <= ScreenModel::kColumns && !shows; ++column) {
      shows = !ShowsNothing(screen_.At(row, column));
    }
    // This also ends the scan: with the cursor on row 3 and text on row 10, rows 1 to 10 are kept.
    if (shows) last = row;
  }
  for (int row = 1; row <= last; ++row) picture.rows.push_back(RowOf(screen_, row));
  return picture;
}

}  // namespace quipwall
