#include "platform/terminal_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/cp437.h"

// Curses last: its headers define many short macro names.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>

namespace quipwall {

struct TerminalConsole::Curses {
  std::FILE* input = nullptr;
  std::FILE* output = nullptr;
  SCREEN* screen = nullptr;
  std::string previous_locale;
  bool unicode = false;
  bool colour = false;
  // With 65 pairs or more every PC pair gets its own; with exactly 64,
  // white on black is curses' pair 0.
  bool pairs_from_one = false;

  bool ended = false;

  // Gives the terminal back: settings, cursor shown, normal screen.
  void End() {
    if (screen == nullptr || ended) return;
    set_term(screen);
    curs_set(1);
    endwin();
    ended = true;
  }

  ~Curses() {
    if (screen != nullptr) {
      End();
      delscreen(screen);
    }
    if (input != nullptr) std::fclose(input);
    if (output != nullptr) std::fclose(output);
    if (!previous_locale.empty()) std::setlocale(LC_CTYPE, previous_locale.c_str());
  }
};

namespace {

constexpr int kEscapeDelayMs = 100;

// PC colour numbers (black blue green cyan red magenta brown white) to
// curses' (black red green yellow blue magenta cyan white).
constexpr std::array<short, 8> kCursesColour = {
    COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

const char* TypeOrNull(const std::string& type) { return type.empty() ? nullptr : type.c_str(); }

// A terminal we can draw on knows its type and can place the cursor.
bool TerminalTypeUsable(const std::string& type, int fd) {
  int status = 0;
  if (setupterm(TypeOrNull(type), fd, &status) != OK) return false;
  const char* move_cursor = tigetstr("cup");
  const bool usable = move_cursor != nullptr && move_cursor != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return usable;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Curses' wide output needs a UTF-8 locale; the door's text never looks at it.
bool ChooseUtf8Locale() {
  if (std::setlocale(LC_CTYPE, "") != nullptr && LocaleIsUtf8()) return true;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && LocaleIsUtf8()) return true;
  return false;
}

// A terminfo string with its padding ("$<5>") taken out, for writing raw.
std::string CapabilityBytes(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  std::string bytes;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    bytes.push_back(*p);
  }
  return bytes;
}

std::string RestoreBytes() {
  return CapabilityBytes("sgr0") + CapabilityBytes("cnorm") + CapabilityBytes("rmkx") +
         CapabilityBytes("rmcup");
}

std::optional<int> ScanCodeFor(wint_t key) {
  if (key >= static_cast<wint_t>(KEY_F(1)) && key <= static_cast<wint_t>(KEY_F(10))) {
    return scan_code::kF1 + static_cast<int>(key - KEY_F(1));
  }
  switch (key) {
    case KEY_F(11):
      return scan_code::kF11;
    case KEY_F(12):
      return scan_code::kF12;
    case KEY_HOME:
    case KEY_A1:
      return scan_code::kHome;
    case KEY_UP:
      return scan_code::kUp;
    case KEY_PPAGE:
    case KEY_A3:
      return scan_code::kPageUp;
    case KEY_LEFT:
      return scan_code::kLeft;
    case KEY_RIGHT:
      return scan_code::kRight;
    case KEY_END:
    case KEY_C1:
      return scan_code::kEnd;
    case KEY_DOWN:
      return scan_code::kDown;
    case KEY_NPAGE:
    case KEY_C3:
      return scan_code::kPageDown;
    case KEY_IC:
      return scan_code::kInsert;
    case KEY_DC:
      return scan_code::kDelete;
    default:
      return std::nullopt;
  }
}

// A curses function key as the PC reports it; empty when it has no PC
// counterpart.
std::string FunctionKey(wint_t key) {
  if (key == KEY_ENTER) return "\r";
  if (key == KEY_BACKSPACE) return "\b";
  const std::optional<int> scan = ScanCodeFor(key);
  if (!scan) return {};
  return std::string{'\0', static_cast<char>(*scan)};
}

// A typed character as the PC's byte; empty when it has none.
std::string CharacterKey(wint_t character) {
  if (character == '\n' || character == '\r') return "\r";
  if (character == 127) return "\b";
  if (character < 128) return std::string(1, static_cast<char>(character));
  const std::optional<std::uint8_t> byte = Cp437ByteFor(static_cast<char32_t>(character));
  if (!byte) return {};
  return std::string(1, static_cast<char>(*byte));
}

wchar_t GlyphFor(std::uint8_t byte, bool unicode) {
  if (unicode) return static_cast<wchar_t>(Cp437Glyph(byte));
  // Without a UTF-8 locale only ASCII can be shown; never a raw control.
  return (byte >= 32 && byte < 127) ? static_cast<wchar_t>(byte) : L'?';
}

// A terminfo string with one number filled in; empty when the terminal
// lacks it.
std::string ParameterBytes(const char* name, int value) {
  const char* format = tigetstr(name);
  if (format == nullptr || format == reinterpret_cast<char*>(-1)) return {};
  const char* filled = tiparm(format, value);
  return filled == nullptr ? std::string{} : std::string(filled);
}

bool BlankCell(const Cell& cell) {
  return (cell.byte == ' ' || cell.byte == 0) && (cell.attribute & 0x70) == 0;
}

// The screen's rows as plain terminal output, down to its last row that
// shows anything, each row without its trailing blanks; colours as the
// terminal's own codes when it has them.
/// The last column of `row` that shows anything, 0 for a blank row.
int LastShownColumn(const ScreenModel& screen, int row) {
  int last_column = ScreenModel::kColumns;
  while (last_column > 0 && BlankCell(screen.At(row, last_column))) --last_column;
  return last_column;
}

/// The last row of the screen that shows anything, 0 for a blank screen.
int LastShownRow(const ScreenModel& screen) {
  int last_row = ScreenModel::kRows;
  while (last_row > 0 && LastShownColumn(screen, last_row) == 0) --last_row;
  return last_row;
}

/// The terminal's own codes for a cell attribute: plain, then bold and
/// blink where set, then the two colours.
std::string PenBytes(int pen, const std::string& plain) {
  std::string bytes = plain;
  if ((pen & 0x08) != 0) bytes += CapabilityBytes("bold");
  if ((pen & 0x80) != 0) bytes += CapabilityBytes("blink");
  bytes += ParameterBytes("setaf", kCursesColour[static_cast<std::size_t>(pen & 7)]);
  bytes += ParameterBytes("setab", kCursesColour[static_cast<std::size_t>((pen >> 4) & 7)]);
  return bytes;
}

void AppendGlyph(std::uint8_t byte, bool unicode, std::string& bytes) {
  const wchar_t glyph = GlyphFor(byte, unicode);
  if (unicode) {
    AppendUtf8(static_cast<char32_t>(glyph), bytes);
  } else {
    bytes.push_back(static_cast<char>(glyph));
  }
}

std::string LastScreenBytes(const ScreenModel& screen, bool unicode, bool colour) {
  const std::string plain = CapabilityBytes("sgr0");
  std::string bytes;
  const int last_row = LastShownRow(screen);
  for (int row = 1; row <= last_row; ++row) {
    const int last_column = LastShownColumn(screen, row);
    int pen = -1;
    for (int column = 1; column <= last_column; ++column) {
      const Cell cell = screen.At(row, column);
      if (colour && cell.attribute != pen) {
        pen = cell.attribute;
        bytes += PenBytes(pen, plain);
      }
      AppendGlyph(cell.byte, unicode, bytes);
    }
    if (pen != -1) bytes += plain;
    bytes += "\r\n";
  }
  return bytes;
}

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::Open(int input_fd, int output_fd,
                                                       std::string_view terminal_type,
                                                       TerminalRestoreHooks hooks) {
  const std::string type(terminal_type);
  if (!TerminalTypeUsable(type, output_fd)) return nullptr;

  auto curses = std::make_unique<Curses>();
  const int input_copy = fcntl(input_fd, F_DUPFD_CLOEXEC, 0);
  if (input_copy >= 0) curses->input = fdopen(input_copy, "r");
  const int output_copy = fcntl(output_fd, F_DUPFD_CLOEXEC, 0);
  if (output_copy >= 0) curses->output = fdopen(output_copy, "w");
  if (curses->input == nullptr || curses->output == nullptr) {
    if (curses->input == nullptr && input_copy >= 0) close(input_copy);
    if (curses->output == nullptr && output_copy >= 0) close(output_copy);
    return nullptr;
  }

  if (hooks.save_settings) hooks.save_settings(input_copy);
  if (const char* locale = std::setlocale(LC_CTYPE, nullptr)) curses->previous_locale = locale;
  curses->unicode = ChooseUtf8Locale();

  curses->screen = newterm(TypeOrNull(type), curses->output, curses->input);
  if (curses->screen == nullptr) return nullptr;
  set_term(curses->screen);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  if (has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64) {
    curses->colour = true;
    curses->pairs_from_one = COLOR_PAIRS >= 65;
  }
  return std::unique_ptr<TerminalConsole>(new TerminalConsole(std::move(curses), std::move(hooks)));
}

TerminalConsole::TerminalConsole(std::unique_ptr<Curses> curses, TerminalRestoreHooks hooks)
    : curses_(std::move(curses)), hooks_(std::move(hooks)) {
  if (curses_->colour) {
    for (short fore = 0; fore < 8; ++fore) {
      for (short back = 0; back < 8; ++back) {
        const short pair = curses_->pairs_from_one ? static_cast<short>(1 + fore * 8 + back)
                                                   : static_cast<short>((7 - fore) * 8 + back);
        if (pair != 0) {
          init_pair(pair, kCursesColour[static_cast<std::size_t>(fore)],
                    kCursesColour[static_cast<std::size_t>(back)]);
        }
      }
    }
  }
  if (hooks_.register_restore) hooks_.register_restore(fileno(curses_->output), RestoreBytes());
  Redraw();
}

TerminalConsole::~TerminalConsole() {
  // Withdrawn first: the descriptors close with curses below.
  if (hooks_.register_restore) hooks_.register_restore(-1, {});
  if (hooks_.save_settings) hooks_.save_settings(-1);
  LeaveLastScreen();
}

// Curses draws on the alternate screen, which the terminal throws away
// when curses ends; the last screen (the farewell, a fatal message) is
// written again on the normal screen so the sysop can still read it.
void TerminalConsole::LeaveLastScreen() {
  Draw();
  curses_->End();
  if (input_ended_) return;
  const std::string bytes = LastScreenBytes(screen_, curses_->unicode, curses_->colour);
  std::fwrite(bytes.data(), 1, bytes.size(), curses_->output);
  std::fflush(curses_->output);
}

void TerminalConsole::Clear() {
  screen_.Clear();
  Draw();
}

void TerminalConsole::SetColors(int fore, int back) { screen_.SetColors(fore, back); }

void TerminalConsole::SetCursor(int row, int column) {
  screen_.SetCursor(row, column);
  Draw();
}

void TerminalConsole::ShowCursor() {
  set_term(curses_->screen);
  curs_set(1);
  Draw();
}

void TerminalConsole::Print(std::string_view text) {
  screen_.Write(text);
  Draw();
}

void TerminalConsole::Beep() {
  set_term(curses_->screen);
  beep();
}

std::string TerminalConsole::ReadKey() {
  Draw();
  if (input_ended_) return {};
  for (;;) {
    wint_t key = 0;
    const int kind = wget_wch(stdscr, &key);
    if (kind == ERR) {
      NoteHangUp();
      return {};
    }
    if (kind == KEY_CODE_YES && key == static_cast<wint_t>(KEY_RESIZE)) {
      Redraw();
      continue;
    }
    std::string pc_key = kind == KEY_CODE_YES ? FunctionKey(key) : CharacterKey(key);
    if (!pc_key.empty()) return pc_key;
  }
}

int TerminalConsole::InputDescriptor() const { return input_ended_ ? -1 : fileno(curses_->input); }

void TerminalConsole::NoteHangUp() {
  pollfd state{fileno(curses_->input), POLLIN, 0};
  if (poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    input_ended_ = true;
  }
}

void TerminalConsole::Flush() { Draw(); }

void TerminalConsole::Draw() {
  set_term(curses_->screen);
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    bool changed = !drawn_valid_;
    for (int column = 1; column <= ScreenModel::kColumns && !changed; ++column) {
      changed = screen_.At(row, column) != drawn_.At(row, column);
    }
    if (changed) DrawRow(row);
  }
  drawn_ = screen_;
  drawn_valid_ = true;
  const int height = std::max(getmaxy(stdscr), 1);
  const int width = std::max(getmaxx(stdscr), 1);
  wmove(stdscr, std::min(screen_.CursorRow(), height) - 1,
        std::min(screen_.CursorColumn(), width) - 1);
  wrefresh(stdscr);
}

void TerminalConsole::DrawRow(int row) {
  if (row > getmaxy(stdscr)) return;
  std::array<cchar_t, ScreenModel::kColumns> cells{};
  for (int column = 1; column <= ScreenModel::kColumns; ++column) {
    const Cell cell = screen_.At(row, column);
    const int fore = cell.attribute & 0x0F;
    const int back = (cell.attribute >> 4) & 0x07;
    attr_t attributes = A_NORMAL;
    if ((fore & 0x08) != 0) attributes |= A_BOLD;
    if ((cell.attribute & 0x80) != 0) attributes |= A_BLINK;
    short pair = 0;
    if (curses_->colour) {
      pair = curses_->pairs_from_one ? static_cast<short>(1 + (fore & 7) * 8 + back)
                                     : static_cast<short>((7 - (fore & 7)) * 8 + back);
    } else if (back != 0) {
      attributes |= A_REVERSE;
    }
    const wchar_t glyph[2] = {GlyphFor(cell.byte, curses_->unicode), L'\0'};
    setcchar(&cells[static_cast<std::size_t>(column - 1)], glyph, attributes, pair, nullptr);
  }
  const int width = std::min(getmaxx(stdscr), ScreenModel::kColumns);
  mvwadd_wchnstr(stdscr, row - 1, 0, cells.data(), width);
}

void TerminalConsole::Redraw() {
  set_term(curses_->screen);
  clearok(stdscr, TRUE);
  drawn_valid_ = false;
  Draw();
}

}  // namespace quipwall
