#ifndef QUIPWALL_PLATFORM_TERMINAL_CONSOLE_H_
#define QUIPWALL_PLATFORM_TERMINAL_CONSOLE_H_

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/screen_model.h"

namespace quipwall {

/// How the terminal face tells the process's signal handling to put the
/// terminal back if a signal ends the process while curses owns it. Both
/// may be empty (tests leave them so).
struct TerminalRestoreHooks {
  /// Saves the terminal settings of a descriptor; called before curses
  /// changes them, and with fd -1 when the console is done.
  std::function<void(int fd)> save_settings;
  /// Registers the bytes that undo curses' screen modes on `fd`; called
  /// with fd -1 when the console is done.
  std::function<void(int fd, std::string_view bytes)> register_restore;
};

/// The local console drawn on a terminal with ncursesw. The screen model
/// is the truth; the terminal shows it from the top left corner, each byte
/// as its code-page-437 glyph (control bytes included, so nothing from a
/// post reaches the terminal raw), foreground and background in the PC's
/// eight colours with bright as bold and blink as blink. Changes are drawn
/// as they are made. Keys are decoded to the PC's codes: function keys,
/// arrows, Home, End, PgUp, PgDn, Ins and Del as NUL + scan code, Enter as
/// 13, Backspace and DEL as 8, characters typed on a Unicode terminal as
/// their code-page-437 byte; other keys are ignored. A BEL byte in printed
/// text shows nothing and sounds nothing: only Beep() sounds, so the
/// sysop's sound setting governs the speaker. One terminal console exists
/// at a time (curses keeps per-process state).
class TerminalConsole : public Console {
 public:
  /// Takes over the terminal on `input_fd` / `output_fd` (the descriptors
  /// are duplicated; the caller keeps its own). `terminal_type` names the
  /// terminfo entry; empty means $TERM. Returns nullptr, with the terminal
  /// untouched, when the type is unknown or cannot place the cursor.
  static std::unique_ptr<TerminalConsole> Open(int input_fd, int output_fd,
                                               std::string_view terminal_type,
                                               TerminalRestoreHooks hooks = {});

  /// Puts the terminal back as it was found: settings, cursor shown,
  /// normal screen; the last screen stays readable there as plain lines.
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  const ScreenModel& Screen() const override { return screen_; }
  void Clear() override;
  void SetColors(int fore, int back) override;
  void SetCursor(int row, int column) override;
  void ShowCursor() override;
  void Print(std::string_view text) override;
  void Beep() override;
  /// Shows the screen, then returns a waiting key, if any.
  std::string ReadKey() override;
  /// True once the terminal has hung up (its window closed, the device
  /// gone), so a wait never spins on a dead descriptor.
  bool InputEnded() const override { return input_ended_; }
  /// The terminal's descriptor, or -1 once it has hung up.
  int InputDescriptor() const override;
  void Flush() override;

 private:
  struct Curses;

  TerminalConsole(std::unique_ptr<Curses> curses, TerminalRestoreHooks hooks);

  void Draw();
  void DrawRow(int row);
  void Redraw();
  void NoteHangUp();
  void LeaveLastScreen();

  std::unique_ptr<Curses> curses_;
  TerminalRestoreHooks hooks_;
  ScreenModel screen_;
  // What the terminal shows now; rows that differ from screen_ are drawn.
  ScreenModel drawn_;
  bool drawn_valid_ = false;
  bool input_ended_ = false;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_TERMINAL_CONSOLE_H_
