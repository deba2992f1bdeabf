#ifndef QUIPWALL_SYSOP_SCREEN_PICTURE_H_
#define QUIPWALL_SYSOP_SCREEN_PICTURE_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/screen_model.h"

// What the door drew on its local screen, kept whole for the exports: the
// rows that scrolled off the top and the screen as it was left.
namespace quipwall {

/// One row of 80 cells.
using PictureRow = std::array<Cell, ScreenModel::kColumns>;

/// A drawing of the 80-column screen, top to bottom: the rows that
/// scrolled away first, then the screen's rows down to the last one that
/// shows anything (or holds the cursor).
struct ScreenPicture {
  std::vector<PictureRow> rows;
  bool operator==(const ScreenPicture&) const = default;
};

/// True for a cell that shows nothing: a blank (or a NUL, shown blank) on
/// black.
bool ShowsNothing(const Cell& cell);

/// A local console without a keyboard that remembers every row that
/// scrolls off its screen, so a drawing taller than 25 rows is kept whole,
/// as a terminal's scroll-back keeps it. A clear of the screen forgets
/// them: the caller's screen then shows only what follows.
class PictureConsole : public Console {
 public:
  const ScreenModel& Screen() const override { return screen_; }
  void Clear() override;
  void SetColors(int fore, int back) override { screen_.SetColors(fore, back); }
  void SetCursor(int row, int column) override { screen_.SetCursor(row, column); }
  void ShowCursor() override {}
  void Print(std::string_view text) override;
  void Beep() override {}
  std::string ReadKey() override { return {}; }
  bool InputEnded() const override { return true; }
  int InputDescriptor() const override { return -1; }
  void Flush() override {}

  /// What was drawn since the console was made (or last cleared).
  ScreenPicture Picture() const;

 private:
  /// True when writing `byte` at the cursor scrolls the screen.
  bool Scrolls(unsigned char byte) const;

  ScreenModel screen_;
  std::vector<PictureRow> scrolled_;
};

}  // namespace quipwall

#endif  // QUIPWALL_SYSOP_SCREEN_PICTURE_H_
