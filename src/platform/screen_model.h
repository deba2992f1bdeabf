#ifndef QUIPWALL_PLATFORM_SCREEN_MODEL_H_
#define QUIPWALL_PLATFORM_SCREEN_MODEL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quipwall {

/// One character cell of the PC text screen: the byte shown (a CP437 code)
/// and its attribute (low nibble foreground 0..15, bits 4..6 background
/// 0..7, bit 7 blink).
struct Cell {
  std::uint8_t byte = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

/// The 80 x 25 PC text screen as a value: cells, the current attribute and
/// the cursor. Rows and columns count from 1. Writing follows the BIOS
/// teletype rules: CR to column 1, LF one row down, BS one column left
/// (not past column 1), BEL shows nothing, every other byte is a glyph;
/// a line end or character past row 25 scrolls the screen up one row.
class ScreenModel {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  ScreenModel();

  /// The cell at `row`, `column` (1-based; out of range gives a blank cell).
  Cell At(int row, int column) const;
  /// The bytes of one row, trailing blanks included (80 characters).
  std::string RowText(int row) const;

  int CursorRow() const { return cursor_row_; }
  int CursorColumn() const { return cursor_column_; }
  /// Moves the cursor; values are clamped to the screen.
  void SetCursor(int row, int column);

  /// Sets the attribute for what is written next: `fore` 0..31 (16..31
  /// blinking), `back` 0..7; other values are taken modulo their range.
  void SetColors(int fore, int back);
  std::uint8_t Attribute() const { return attribute_; }

  /// Blanks the whole screen in the current attribute, cursor to 1,1.
  void Clear();
  /// Writes bytes at the cursor by the teletype rules above.
  void Write(std::string_view bytes);

  bool operator==(const ScreenModel&) const = default;

 private:
  void Put(std::uint8_t byte);
  void LineFeed();

  std::array<Cell, static_cast<std::size_t>(kColumns) * kRows> cells_{};
  std::uint8_t attribute_ = 0x07;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_SCREEN_MODEL_H_
