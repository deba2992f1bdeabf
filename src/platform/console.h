#ifndef QUIPWALL_PLATFORM_CONSOLE_H_
#define QUIPWALL_PLATFORM_CONSOLE_H_

#include <string>
#include <string_view>

#include "platform/screen_model.h"

namespace quipwall {

/// Scan codes of the PC extended keys, as the second byte after NUL.
namespace scan_code {
constexpr int kF1 = 59;
constexpr int kF10 = 68;
constexpr int kF11 = 133;
constexpr int kF12 = 134;
constexpr int kHome = 71;
constexpr int kUp = 72;
constexpr int kPageUp = 73;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kEnd = 79;
constexpr int kDown = 80;
constexpr int kPageDown = 81;
constexpr int kInsert = 82;
constexpr int kDelete = 83;
}  // namespace scan_code

/// The local PC text console: an 80 x 25 screen model and the keyboard.
/// Cursor reads always come from the model. Abstract so it can be faked;
/// the real faces are TerminalConsole (ncursesw), StreamConsole (pipes)
/// and HeadlessConsole (no local screen).
class Console {
 public:
  virtual ~Console() = default;

  /// The screen as it stands.
  virtual const ScreenModel& Screen() const = 0;

  /// Clears the screen in the current colours, cursor to the top left.
  virtual void Clear() = 0;
  /// Sets the colours for what is printed next: fore 0..31, back 0..7.
  virtual void SetColors(int fore, int back) = 0;
  int CursorRow() const { return Screen().CursorRow(); }
  int CursorColumn() const { return Screen().CursorColumn(); }
  /// Moves the cursor (clamped to the screen).
  virtual void SetCursor(int row, int column) = 0;
  /// Makes the cursor visible.
  virtual void ShowCursor() = 0;
  /// Prints bytes at the cursor without a line end (CR, LF, BS and BEL act
  /// as on the PC). Control bytes are never passed raw to a terminal.
  virtual void Print(std::string_view text) = 0;
  /// Prints `text` followed by a line end.
  void PrintLine(std::string_view text) {
    Print(text);
    Print("\r\n");
  }
  /// Sounds the speaker once.
  virtual void Beep() = 0;

  /// A key if one is waiting, without waiting: empty text when none, one
  /// byte, or NUL followed by the scan code for an extended key.
  virtual std::string ReadKey() = 0;
  /// As ReadKey, for a question one key answers (Y/n). At a keyboard that
  /// is any key, Enter too; the stream face gives its own reading.
  virtual std::string ReadAnswerKey() { return ReadKey(); }
  /// True once no more local keys can come (piped input at its end, or no
  /// keyboard at all).
  virtual bool InputEnded() const = 0;
  /// The descriptor to poll for keys, or -1 when there is none.
  virtual int InputDescriptor() const = 0;
  /// Shows what was drawn so far (a terminal face draws lazily).
  virtual void Flush() = 0;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_CONSOLE_H_
