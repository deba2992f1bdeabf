/*
 * Runs the console on a real pseudo-terminal and checks what its user would see and type.
 * PseudoTerminal gives its slave side to TerminalConsole::Open and collects the output on the
 * master side; XtermScreen turns those bytes into cells, a cursor and modes, which the tests
 * compare with the expected text and colours. Keys go the other way: Type writes to the master and
 * NextKey asks the console until it has decoded one. Output must be fed to the same XtermScreen in
 * the order it was drained, because parser state, pen and cursor carry over. The lifetime tests
 * compare terminal settings before, during and after a console, and record its restore hooks.
 */
#include "platform/terminal_console.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/time_bounds.h"
#include "platform/cp437.h"

namespace quipwall {
namespace {

constexpr const char* kTerminalType = "xterm-256color";
using testing::kArrivalLimit;

// ANSI colour numbers, as an xterm receives them.
constexpr int kAnsiBlack = 0;
constexpr int kAnsiRed = 1;
constexpr int kAnsiGreen = 2;
constexpr int kAnsiYellow = 3;
constexpr int kAnsiBlue = 4;
constexpr int kAnsiCyan = 6;
constexpr int kAnsiWhite = 7;
// The terminal's own colour, as after codes 39 and 49; negative, so it cannot equal a palette
// number.
constexpr int kDefaultColour = -1;

// A pseudo-terminal of 80 x 25: the console runs on the slave side, the
// test plays the terminal on the master side.
class PseudoTerminal {
 public:
  // A constructor cannot use ASSERT, so a failed openpty leaves both descriptors at -1 and the
  // test asks ok() before going on.
  PseudoTerminal() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
      master_ = -1;
      slave_ = -1;
    }
  }
  // CloseMaster sets its descriptor to -1, so a test that has already hung up does not close the
  // same number twice.
  ~PseudoTerminal() {
    CloseMaster();
    if (slave_ >= 0) close(slave_);
  }
  // As when the terminal's window is closed.
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  // A copy would close the same two descriptors a second time.
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int slave() const { return slave_; }

  // Everything the console has written so far. The kernel passes a
  // pseudo-terminal's bytes on to its master side a little later, so a
  // marker written after them shows when all have come through.
  std::string Drain() const {
    // An escape string that has no newline, so the terminal's output processing passes it
    // unchanged. It is written to the slave, behind the console's own bytes, and cut out before
    // the result is returned, so XtermScreen does not see it.
    static constexpr std::string_view kMarker = "\x1b_quipwall-test-drained\x1b\\";
    if (write(slave_, kMarker.data(), kMarker.size()) != static_cast<ssize_t>(kMarker.size())) {
      ADD_FAILURE() << "cannot write the drain marker";
      return {};
    }
    std::string bytes;
    std::array<char, 4096> buffer{};
    const auto deadline = std::chrono::steady_clock::now() + kArrivalLimit;
    // The whole text is searched after each read because the marker may arrive split over two of
    // them.
    while (bytes.find(kMarker) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd ready{master_, POLLIN, 0};
      // The 50 ms limit brings the loop back to its deadline check when no output comes.
      if (poll(&ready, 1, 50) <= 0 || (ready.revents & POLLIN) == 0) continue;
      const ssize_t count = read(master_, buffer.data(), buffer.size());
      if (count <= 0) break;
      bytes.append(buffer.data(), static_cast<std::size_t>(count));
    }
    const std::size_t marker = bytes.find(kMarker);
    if (marker == std::string::npos) {
      ADD_FAILURE() << "the console's output never came through";
      return bytes;
    }
    return bytes.erase(marker, kMarker.size());
  }

  // Bytes as if typed on the terminal's keyboard.
  void Type(std::string_view bytes) const {
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// What an xterm shows after the bytes it received: the subset of its
// control sequences that curses uses to draw on a cleared screen.
class XtermScreen {
 public:
  // Serves both as a stored cell and as the pen, whose colours and attributes Put copies into each
  // cell it writes.
  struct Glyph {
    char32_t character = U' ';
    int fore = kDefaultColour;
    int back = kDefaultColour;
    bool bold = false;
    bool blink = false;
  };

  // The parser keeps its state between calls, so an escape sequence or a UTF-8 character may be
  // split over two drains.
  void Feed(std::string_view bytes) {
    for (char c : bytes) FeedByte(static_cast<unsigned char>(c));
  }

  // Rows and columns count from 1 here, as in the console's SetCursor, and from 0 inside the
  // class. The caller must stay within 1..25 and 1..80.
  const Glyph& At(int row, int column) const { return cells_[CellIndex(row - 1, column - 1)]; }
  int CursorRow() const { return row_ + 1; }
  int CursorColumn() const { return column_ + 1; }
  bool alternate_screen() const { return alternate_screen_; }
  bool cursor_visible() const { return cursor_visible_; }

 private:
  static constexpr int kWidth = 80;
  static constexpr int kHeight = 25;
  enum class State { kText, kEscape, kEscapeIntermediate, kCsi, kOsc, kOscEscape };

  void FeedByte(unsigned char byte) {
    switch (state_) {
      case State::kText:
        return FeedText(byte);
      case State::kEscape:
        return FeedEscape(byte);
      case State::kEscapeIntermediate:
        // Drops the byte after the intermediate one: in ESC ( B the bracket leads here and the B
        // is swallowed instead of being drawn.
        state_ = State::kText;
        return;
      case State::kCsi:
        return FeedCsi(byte);
      case State::kOsc:
        // The string ends at a BEL, or at an ESC together with the one byte that follows it.
        if (byte == 7) state_ = State::kText;
        if (byte == 0x1b) state_ = State::kOscEscape;
        return;
      case State::kOscEscape:
        state_ = State::kText;
        return;
    }
  }

  void FeedText(unsigned char byte) {
    // Each continuation byte adds six bits. For C3 A9 the lead byte leaves 3 with one byte to
    // come, and 3 * 64 + 41 gives 233, which is U+00E9.
    if (utf8_remaining_ > 0 && (byte & 0xC0) == 0x80) {
      utf8_value_ = (utf8_value_ << 6) | (byte & 0x3F);
      if (--utf8_remaining_ == 0) Put(utf8_value_);
      return;
    }
    // Any other byte abandons a half-read character and is then handled in its own right.
    utf8_remaining_ = 0;
    if (byte == 0x1b) {
      state_ = State::kEscape;
      return;
    }
    if (byte == '\r') column_ = 0;
    if (byte == '\n') LineFeed();
    if (byte == '\b' && column_ > 0) --column_;
    // Control bytes draw nothing and cancel a pending wrap. Without that, CR LF after a full
    // 80-column line would move down once here and again at the next character.
    if (byte < 0x20 || byte == 0x7f) {
      wrap_pending_ = false;
      return;
    }
    // The tests are lower bounds only, so the longest form must be tried first. Each mask removes
    // the length bits from the lead byte.
    if (byte >= 0xF0) return StartUtf8(byte & 0x07, 3);
    if (byte >= 0xE0) return StartUtf8(byte & 0x0F, 2);
    if (byte >= 0xC0) return StartUtf8(byte & 0x1F, 1);
    Put(byte);
  }

  void StartUtf8(char32_t value, int remaining) {
    utf8_value_ = value;
    utf8_remaining_ = remaining;
  }

  void FeedEscape(unsigned char byte) {
    // Set first, so that a two-byte escape is finished here and an unknown one is dropped; the
    // branches for longer forms override it.
    state_ = State::kText;
    if (byte == '[') {
      state_ = State::kCsi;
      csi_.clear();
    } else if (byte == ']') {
      state_ = State::kOsc;
    } else if (byte >= 0x20 && byte <= 0x2F) {
      state_ = State::kEscapeIntermediate;  // character set choices
    } else if (byte == 'M') {
      // Reverse line feed: at the top margin the region scrolls down, elsewhere the cursor just
      // moves up.
      if (row_ == top_) {
        ScrollDown(1);
      } else if (row_ > 0) {
        --row_;
      }
    } else if (byte == '7') {
      // Only the position is saved and restored, not the pen.
      saved_row_ = row_;
      saved_column_ = column_;
    } else if (byte == '8') {
      row_ = saved_row_;
      column_ = saved_column_;
    }
  }

  void FeedCsi(unsigned char byte) {
    // Parameters are collected until a final byte from 0x40 to 0x7E arrives, which names the
    // command.
    if (byte < 0x40 || byte > 0x7E) {
      csi_.push_back(static_cast<char>(byte));
      return;
    }
    state_ = State::kText;
    if (!csi_.empty() && csi_.front() == '?') return PrivateMode(static_cast<char>(byte));
    const std::vector<int> values = Parameters();
    const int first = values.empty() ? 0 : values[0];
    // A missing or zero parameter means 1 for movements and counts, so ESC [ H gives row_ 0, the
    // top row. Erasing uses `first` instead, because there 0 is a mode of its own.
    const int count = first == 0 ? 1 : first;
    wrap_pending_ = false;
    switch (byte) {
      case 'H':
      case 'f':
        row_ = Clamp(count - 1, kHeight);
        // The column is worked out like the row: ESC [ 10;20 H sets row_ 9 and column_ 19.
        column_ = Clamp((values.size() > 1 && values[1] > 0 ? values[1] : 1) - 1, kWidth);
        break;
      case 'A':
        row_ = Clamp(row_ - count, kHeight);
        break;
      case 'B':
        row_ = Clamp(row_ + count, kHeight);
        break;
      case 'C':
        column_ = Clamp(column_ + count, kWidth);
        break;
      case 'D':
        column_ = Clamp(column_ - count, kWidth);
        break;
      case 'G':
        column_ = Clamp(count - 1, kWidth);
        break;
      case 'd':
        row_ = Clamp(count - 1, kHeight);
        break;
      case 'J':
        EraseDisplay(first);
        break;
      case 'K':
        EraseLine(first);
        break;
      case 'X':
        // Erases in place: the cursor stays, and the count is cut off at the right edge.
        Blank(row_, column_, std::min(kWidth, column_ + count));
        break;
      case 'b':
        // Draws the last character again `count` times: an "a" followed by ESC [ 4 b makes five of
        // them.
        for (int i = 0; i < count; ++i) Put(last_character_);
        break;
      case 'm':
        SelectRendition(values);
        break;
      case 'r':
        // Sets the scrolling margins, both inclusive, and sends the cursor home. Without
        // parameters they become 0 and 24, the whole screen.
        top_ = Clamp(count - 1, kHeight);
        bottom_ = Clamp((values.size() > 1 && values[1] > 0 ? values[1] : kHeight) - 1, kHeight);
        row_ = 0;
        column_ = 0;
        break;
      case 'S':
        ScrollUp(count);
        break;
      case 'T':
        ScrollDown(count);
        break;
      case 'L':
        // Inserting lines pushes the rows from the cursor to the bottom margin down, deleting
        // pulls them up; outside the margins neither does anything.
        if (row_ >= top_ && row_ <= bottom_) ScrollRegion(row_, bottom_, -count);
        break;
      case 'M':
        if (row_ >= top_ && row_ <= bottom_) ScrollRegion(row_, bottom_, count);
        break;
      default:
        break;  // modes and titles change nothing on the screen
    }
  }

  void PrivateMode(char final_byte) {
    // Parameters skips the leading question mark. One sequence may name several modes, as in
    // ?12;25h, so each is looked at.
    const std::vector<int> values = Parameters();
    for (int mode : values) {
      if (mode == 1049) SwitchScreen(final_byte == 'h');
      if (mode == 25) cursor_visible_ = final_byte == 'h';
    }
  }

  // As xterm's mode 1049: the normal screen and its cursor are kept aside
  // while the alternate screen is shown, and come back when it is left.
  void SwitchScreen(bool to_alternate) {
    // A repeated switch must do nothing: a second one to the alternate screen would overwrite the
    // saved normal screen with alternate cells.
    if (to_alternate == alternate_screen_) return;
    alternate_screen_ = to_alternate;
    if (to_alternate) {
      normal_cells_ = cells_;
      normal_row_ = row_;
      normal_column_ = column_;
      for (int row = 0; row < kHeight; ++row) Blank(row, 0, kWidth);
    } else {
      cells_ = normal_cells_;
      row_ = normal_row_;
      column_ = normal_column_;
    }
    wrap_pending_ = false;
  }

  // Splits csi_ at its semicolons, an omitted number counting as 0: "38;5;12" gives 38, 5, 12,
  // while ";5" gives 0, 5. An empty string gives no values, which lets callers tell a bare command
  // from an explicit 0.
  std::vector<int> Parameters() const {
    std::vector<int> values;
    int value = 0;
    bool any = false;
    for (char c : csi_) {
      if (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        any = true;
      } else if (c == ';') {
        values.push_back(value);
        value = 0;
        any = false;
      }
    }
    if (any || !values.empty()) values.push_back(value);
    return values;
  }

  void SelectRendition(const std::vector<int>& values) {
    // A bare ESC [ m resets the pen just as code 0 does.
    if (values.empty()) pen_ = Glyph{};
    for (std::size_t i = 0; i < values.size(); ++i) {
      const int v = values[i];
      if (v == 0) pen_ = Glyph{};
      if (v == 1) pen_.bold = true;
      if (v == 5) pen_.blink = true;
      if (v == 22) pen_.bold = false;
      if (v == 25) pen_.blink = false;
      if (v >= 30 && v <= 37) pen_.fore = v - 30;
      if (v == 39) pen_.fore = kDefaultColour;
      if (v >= 40 && v <= 47) pen_.back = v - 40;
      if (v == 49) pen_.back = kDefaultColour;
      // The form 38;5;n takes three values. Skipping the two extra ones keeps the 5 from being
      // read as blink, or an n of 1 as bold.
      if ((v == 38 || v == 48) && i + 2 < values.size() && values[i + 1] == 5) {
        (v == 38 ? pen_.fore : pen_.back) = values[i + 2];
        i += 2;
      }
    }
  }

  // Only a line feed on the bottom margin scrolls. Below the margin the cursor moves down until
  // the last row and stays there; the column does not change.
  void LineFeed() {
    if (row_ == bottom_) {
      ScrollUp(1);
    } else if (row_ < kHeight - 1) {
      ++row_;
    }
  }

  void ScrollUp(int count) { ScrollRegion(top_, bottom_, count); }
  void ScrollDown(int count) { ScrollRegion(top_, bottom_, -count); }

  // Moves rows first..last up by `count` (down when negative), blanking
  // the rows that open up.
  void ScrollRegion(int first, int last, int count) {
    for (int i = 0; i < std::abs(count); ++i) {
      if (count > 0) {
        // Copying runs towards the row that opens up last, so every row is read before it is
        // overwritten; the branch for moving down runs the other way for the same reason.
        for (int row = first; row < last; ++row) CopyRow(row + 1, row);
        Blank(last, 0, kWidth);
      } else {
        for (int row = last; row > first; --row) CopyRow(row - 1, row);
        Blank(first, 0, kWidth);
      }
    }
  }

  /// Where the cell at `row` and `column`, both from 0, is kept.
  static std::size_t CellIndex(int row, int column) {
    return static_cast<std::size_t>(row) * kWidth + static_cast<std::size_t>(column);
  }

  void CopyRow(int from, int to) {
    std::copy_n(cells_.begin() + static_cast<std::ptrdiff_t>(CellIndex(from, 0)), kWidth,
                cells_.begin() + static_cast<std::ptrdiff_t>(CellIndex(to, 0)));
  }

  // The wrap is put off as on a real terminal: the 80th character leaves the cursor in the last
  // column, and only the 81st moves it to the next row. Wrapping at once would scroll the screen
  // as soon as its bottom right cell is filled.
  void Put(char32_t character) {
    if (wrap_pending_) {
      column_ = 0;
      LineFeed();
      wrap_pending_ = false;
    }
    Glyph glyph = pen_;
    glyph.character = character;
    cells_[CellIndex(row_, column_)] = glyph;
    last_character_ = character;
    if (column_ == kWidth - 1) {
      wrap_pending_ = true;
    } else {
      ++column_;
    }
  }

  // Erased cells take the pen's background but none of its other attributes. `to` is exclusive.
  void Blank(int row, int from, int to) {
    Glyph blank;
    blank.back = pen_.back;
    for (int column = from; column < to; ++column) {
      cells_[CellIndex(row, column)] = blank;
    }
  }

  void EraseLine(int mode) {
    if (mode == 0) Blank(row_, column_, kWidth);
    // Erasing up to the cursor includes the cursor's own cell, hence the + 1.
    if (mode == 1) Blank(row_, 0, column_ + 1);
    if (mode == 2) Blank(row_, 0, kWidth);
  }

  void EraseDisplay(int mode) {
    // Mode 0 clears from the cursor to the end of its row and then the rows below; mode 2 clears
    // all rows. The cursor stays where it is.
    if (mode == 0) {
      EraseLine(0);
      for (int row = row_ + 1; row < kHeight; ++row) Blank(row, 0, kWidth);
    }
    if (mode == 2) {
      for (int row = 0; row < kHeight; ++row) Blank(row, 0, kWidth);
    }
  }

  // `limit` is a size, so the result lies in 0..limit - 1: going down 5 from row 24 gives 29,
  // which becomes 24.
  static int Clamp(int value, int limit) { return std::clamp(value, 0, limit - 1); }

  std::array<Glyph, std::size_t{kWidth} * kHeight> cells_{};
  Glyph pen_;
  State state_ = State::kText;
  std::string csi_;
  int row_ = 0;
  int column_ = 0;
  int top_ = 0;
  int bottom_ = kHeight - 1;
  int saved_row_ = 0;
  int saved_column_ = 0;
  // Set only after a character has been put in the last column.
  bool wrap_pending_ = false;
  char32_t last_character_ = U' ';
  char32_t utf8_value_ = 0;
  int utf8_remaining_ = 0;
  bool alternate_screen_ = false;
  // Meaningful only while alternate_screen_ is true.
  std::array<Glyph, std::size_t{kWidth} * kHeight> normal_cells_{};
  int normal_row_ = 0;
  int normal_column_ = 0;
  bool cursor_visible_ = true;
};

// The characters of columns first..last of a row, as UTF-32.
std::u32string RowText(const XtermScreen& screen, int row, int first, int last) {
  std::u32string text;
  for (int column = first; column <= last; ++column) text += screen.At(row, column).character;
  return text;
}

// Compares the flag words and control characters but not the line speeds. Comparing the whole
// structure as bytes could also take in padding.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The next key the console decodes, waiting up to kArrivalLimit for it.
std::string NextKey(TerminalConsole& console) {
  const auto deadline = std::chrono::steady_clock::now() + kArrivalLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Asked before polling, because bytes the console has already taken off the descriptor would
    // not wake poll.
    std::string key = console.ReadKey();
    if (!key.empty()) return key;
    pollfd ready{console.InputDescriptor(), POLLIN, 0};
    // The limit makes sure ReadKey is asked again even when no further byte arrives.
    poll(&ready, 1, 100);
  }
  return {};
}

// Gives each test an open console whose start-up output has already been fed to screen_, so that a
// later Look brings only what the test itself caused.
class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terminal_.ok());
    console_ = TerminalConsole::Open(terminal_.slave(), terminal_.slave(), kTerminalType);
    ASSERT_NE(console_, nullptr);
    screen_.Feed(terminal_.Drain());
  }

  // Feeds what the console wrote since the last look to the xterm.
  void Look() { screen_.Feed(terminal_.Drain()); }

  PseudoTerminal terminal_;
  // Declared after terminal_ and so destroyed before it: the console can still restore the
  // terminal while the slave is open.
  std::unique_ptr<TerminalConsole> console_;
  XtermScreen screen_;
};

TEST_F(TerminalConsoleTest, ShowsColouredTextAtItsRowAndColumn) {
  console_->SetCursor(10, 20);
  // PC numbers differ from ANSI ones: 14 is 8 + 6, where the 8 shows as bold and PC 6 is ANSI 3;
  // PC 1 is ANSI 4.
  console_->SetColors(14, 1);  // yellow on blue
  console_->Print("Hi");
  // The added 16 asks for blinking. PC 4 is ANSI 1, and PC 3 is ANSI 6.
  console_->SetColors(4 + 16, 3);  // blinking red on cyan
  console_->Print("!");
  console_->Flush();
  Look();

  const XtermScreen::Glyph& h = screen_.At(10, 20);
  EXPECT_EQ(h.character, U'H');
  EXPECT_EQ(h.fore, kAnsiYellow);
  EXPECT_EQ(h.back, kAnsiBlue);
  EXPECT_TRUE(h.bold);
  EXPECT_FALSE(h.blink);
  EXPECT_EQ(screen_.At(10, 21).character, U'i');
  const XtermScreen::Glyph& bang = screen_.At(10, 22);
  EXPECT_EQ(bang.character, U'!');
  EXPECT_EQ(bang.fore, kAnsiRed);
  EXPECT_EQ(bang.back, kAnsiCyan);
  EXPECT_FALSE(bang.bold);
  EXPECT_TRUE(bang.blink);
  EXPECT_EQ(screen_.At(10, 19).character, U' ');
  EXPECT_EQ(screen_.At(11, 20).character, U' ');
  EXPECT_EQ(screen_.CursorRow(), 10);
  // Three characters printed from column 20 leave the cursor at 23.
  EXPECT_EQ(screen_.CursorColumn(), 23);
}

struct TypeCase {
  const char* name;
  const char* type;
  bool colour;
};

class TerminalTypeTest : public ::testing::TestWithParam<TypeCase> {};

// The same PC colours on a terminal with many colour pairs, one with
// exactly 64 (white on black is then the terminal's default pair) and one
// without colour (bright still shows as bold).
TEST_P(TerminalTypeTest, ShowsThePcColoursTheTerminalCanShow) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  auto console = TerminalConsole::Open(terminal.slave(), terminal.slave(), GetParam().type);
  ASSERT_NE(console, nullptr);
  console->SetCursor(3, 5);
  console->SetColors(7, 0);
  console->Print("w");
  console->SetColors(0, 7);
  console->Print("k");
  console->SetColors(9, 2);  // bright blue on green
  console->Print("b");
  XtermScreen screen;
  // There is no Flush before this, so the test also needs Print to send its output by itself.
  screen.Feed(terminal.Drain());

  const XtermScreen::Glyph& white = screen.At(3, 5);
  const XtermScreen::Glyph& black = screen.At(3, 6);
  const XtermScreen::Glyph& blue = screen.At(3, 7);
  EXPECT_EQ(white.character, U'w');
  EXPECT_EQ(black.character, U'k');
  EXPECT_EQ(blue.character, U'b');
  EXPECT_FALSE(white.bold);
  EXPECT_TRUE(blue.bold);
  if (!GetParam().colour) return;
  // Either an explicit colour or the terminal's default will do, since white on black may be sent
  // as the default pair.
  EXPECT_TRUE(white.fore == kAnsiWhite || white.fore == kDefaultColour) << white.fore;
  EXPECT_TRUE(white.back == kAnsiBlack || white.back == kDefaultColour) << white.back;
  EXPECT_EQ(black.fore, kAnsiBlack);
  EXPECT_EQ(black.back, kAnsiWhite);
  EXPECT_EQ(blue.fore, kAnsiBlue);
  EXPECT_EQ(blue.back, kAnsiGreen);
}

INSTANTIATE_TEST_SUITE_P(Types, TerminalTypeTest,
                         ::testing::Values(TypeCase{"ManyPairs", "xterm-256color", true},
                                           TypeCase{"SixtyFourPairs", "xterm", true},
                                           TypeCase{"Monochrome", "vt100", false}),
                         [](const ::testing::TestParamInfo<TypeCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST_F(TerminalConsoleTest, ControlBytesFromTextAreShownAsGlyphsNeverSentRaw) {
  const std::string post = "\x1b[2J\x01\x0c\x7f\xb0\xdb";
  console_->Print(post);
  // SetUp has drained the start-up output, so a clear sequence found here could come only from the
  // text.
  const std::string written = terminal_.Drain();
  screen_.Feed(written);

  EXPECT_EQ(written.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(written.find('\x01'), std::string::npos);
  EXPECT_EQ(written.find('\x0c'), std::string::npos);
  EXPECT_EQ(written.find('\x7f'), std::string::npos);
  for (int column = 1; column <= static_cast<int>(post.size()); ++column) {
    // Goes through an unsigned byte because char may be signed, which would make 0xb0 negative.
    const auto byte = static_cast<std::uint8_t>(post[static_cast<std::size_t>(column - 1)]);
    EXPECT_EQ(screen_.At(1, column).character, Cp437Glyph(byte)) << "column " << column;
  }
}

TEST_F(TerminalConsoleTest, TerminalShowsTheModelAfterScrollingAndClearing) {
  console_->SetColors(2, 0);
  for (int line = 1; line <= 30; ++line) {
    console_->Print("line " + std::to_string(line) + "\r\n");
  }
  console_->SetCursor(5, 70);
  // Eleven characters fit in columns 70 to 80; the remaining "the edge" goes to the start of row
  // 6.
  console_->Print("wraps past the edge");
  Look();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // ASSERT stops at the first wrong cell instead of reporting up to 2000.
      ASSERT_EQ(screen_.At(row, column).character,
                Cp437Glyph(console_->Screen().At(row, column).byte))
          << "row " << row << " column " << column;
    }
  }
  EXPECT_EQ(screen_.At(1, 1).character, U'l');
  EXPECT_EQ(console_->Screen().RowText(1).substr(0, 7), "line 7 ");

  console_->Clear();
  Look();
  EXPECT_EQ(screen_.At(1, 1).character, U' ');
  EXPECT_EQ(screen_.At(5, 75).character, U' ');
  EXPECT_EQ(screen_.CursorRow(), 1);
  EXPECT_EQ(screen_.CursorColumn(), 1);
}

TEST_F(TerminalConsoleTest, ReadKeyIsEmptyWhenNothingWasTyped) {
  EXPECT_EQ(console_->ReadKey(), "");
  // An empty key means either that nothing was typed or that input is over; InputEnded tells the
  // two apart.
  EXPECT_FALSE(console_->InputEnded());
  EXPECT_GE(console_->InputDescriptor(), 0);
}

TEST_F(TerminalConsoleTest, TerminalThatHungUpEndsInputInsteadOfSpinning) {
  terminal_.CloseMaster();
  EXPECT_EQ(console_->ReadKey(), "");
  EXPECT_TRUE(console_->InputEnded());
  // poll ignores a negative descriptor, so a waiting loop is not woken again and again by the
  // hung-up line.
  EXPECT_EQ(console_->InputDescriptor(), -1);
  console_->Print("nobody sees this");
  console_->Flush();
  // The model still takes the text although no terminal is left to show it.
  EXPECT_EQ(console_->Screen().RowText(1).substr(0, 6), "nobody");
}

// `typed` is what the terminal sends; `key` is the PC form, either one byte or a zero byte and a
// scan code. Both are std::string because a key can contain that zero.
struct KeyCase {
  const char* name;
  std::string typed;
  std::string key;
};

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class TerminalKeyTest : public TerminalConsoleTest,
                        public ::testing::WithParamInterface<KeyCase> {};

TEST_P(TerminalKeyTest, DecodesTheTerminalsKeyToThePcCode) {
  terminal_.Type(GetParam().typed);
  EXPECT_EQ(NextKey(*console_), GetParam().key);
}

// Extended(59) is the two bytes 00 3B. Codes above 127, such as 133 for F11, keep their byte value
// through the cast.
std::string Extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// The two skipped cases end in an ordinary letter: getting just that letter shows that the whole
// sequence before it was consumed. Return and LineFeed both give "\r", and both backspace codes
// give "\b".
INSTANTIATE_TEST_SUITE_P(
    XtermKeys, TerminalKeyTest,
    ::testing::Values(
        KeyCase{"F1", "\x1bOP", Extended(59)}, KeyCase{"F2", "\x1bOQ", Extended(60)},
        KeyCase{"F5", "\x1b[15~", Extended(63)}, KeyCase{"F10", "\x1b[21~", Extended(68)},
        KeyCase{"F11", "\x1b[23~", Extended(133)}, KeyCase{"F12", "\x1b[24~", Extended(134)},
        KeyCase{"Home", "\x1bOH", Extended(71)}, KeyCase{"Up", "\x1bOA", Extended(72)},
        KeyCase{"PageUp", "\x1b[5~", Extended(73)}, KeyCase{"Left", "\x1bOD", Extended(75)},
        KeyCase{"Right", "\x1bOC", Extended(77)}, KeyCase{"End", "\x1bOF", Extended(79)},
        KeyCase{"Down", "\x1bOB", Extended(80)}, KeyCase{"PageDown", "\x1b[6~", Extended(81)},
        KeyCase{"Insert", "\x1b[2~", Extended(82)}, KeyCase{"Delete", "\x1b[3~", Extended(83)},
        KeyCase{"Return", "\r", "\r"}, KeyCase{"LineFeed", "\n", "\r"},
        KeyCase{"BackspaceAsDel", "\x7f", "\b"}, KeyCase{"CtrlH", "\b", "\b"},
        KeyCase{"Letter", "a", "a"}, KeyCase{"Escape", "\x1b", "\x1b"},
        KeyCase{"UnicodeLetterAsPcByte", "\xc3\xa9", "\x82"},
        KeyCase{"UnknownKeyIsSkipped", "\x1b[15;2~x", "x"},
        KeyCase{"CharacterWithoutPcGlyphIsSkipped",
                "\xe2\x82\xac"
                "y",
                "y"}),
    [](const ::testing::TestParamInfo<KeyCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(TerminalConsoleLifetimeTest, LeavesTheTerminalAsItFoundIt) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  termios before{};
  ASSERT_EQ(tcgetattr(terminal.slave(), &before), 0);

  XtermScreen screen;
  {
    auto console = TerminalConsole::Open(terminal.slave(), terminal.slave(), kTerminalType);
    ASSERT_NE(console, nullptr);
    console->Print("hello");
    screen.Feed(terminal.Drain());
    termios during{};
    ASSERT_EQ(tcgetattr(terminal.slave(), &during), 0);
    EXPECT_FALSE(SameSettings(before, during)) << "curses should own the terminal meanwhile";
    EXPECT_TRUE(screen.alternate_screen());
  }
  // The console ended with the block above; what it wrote on the way out is fed to the same
  // screen, which still remembers being on the alternate one.
  screen.Feed(terminal.Drain());

  termios after{};
  ASSERT_EQ(tcgetattr(terminal.slave(), &after), 0);
  EXPECT_TRUE(SameSettings(before, after));
  EXPECT_FALSE(screen.alternate_screen());
  EXPECT_TRUE(screen.cursor_visible());
}

// The door's last screen (a farewell, a fatal message) must still be
// readable on the sysop's terminal after the door has ended.
TEST(TerminalConsoleLifetimeTest, LeavesItsLastScreenOnTheNormalScreen) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  XtermScreen screen;
  {
    auto console = TerminalConsole::Open(terminal.slave(), terminal.slave(), kTerminalType);
    ASSERT_NE(console, nullptr);
    console->Clear();
    console->SetCursor(3, 5);
    console->SetColors(14, 1);  // yellow on blue
    console->Print("Bye");
    console->SetColors(7, 0);
    // "Bye" fills columns 5 to 7 of row 3. The first line break leads to row 4 and the second to
    // row 5, where the cursor has to be at the end.
    console->Print("\r\n\x03 end\r\n");
    screen.Feed(terminal.Drain());
    ASSERT_TRUE(screen.alternate_screen());
  }
  // Leaving the alternate screen brings back the old normal cells, blank here, so the text can be
  // found below only if the console writes it again after the switch.
  screen.Feed(terminal.Drain());

  ASSERT_FALSE(screen.alternate_screen());
  EXPECT_EQ(RowText(screen, 1, 1, 8), U"        ");
  EXPECT_EQ(RowText(screen, 3, 1, 8), U"    Bye ");
  EXPECT_EQ(RowText(screen, 4, 1, 5), std::u32string(1, Cp437Glyph(3)) + U" end");
  const XtermScreen::Glyph& yellow = screen.At(3, 5);
  EXPECT_EQ(yellow.fore, kAnsiYellow);
  EXPECT_EQ(yellow.back, kAnsiBlue);
  EXPECT_TRUE(yellow.bold);
  EXPECT_FALSE(screen.At(3, 8).bold) << "colours end with the text";
  EXPECT_EQ(screen.At(3, 8).back, kDefaultColour);
  EXPECT_EQ(screen.CursorRow(), 5) << "the shell goes on below the last line";
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_TRUE(screen.cursor_visible());
}

TEST(TerminalConsoleLifetimeTest, RegistersItsRestoreWithTheSignalHandling) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  termios original{};
  ASSERT_EQ(tcgetattr(terminal.slave(), &original), 0);

  std::optional<termios> saved;
  std::vector<int> settings_fds;
  std::vector<std::pair<int, std::string>> registrations;
  // The hooks capture the variables above by reference; those outlive the console, which ends with
  // the inner block.
  TerminalRestoreHooks hooks;
  hooks.save_settings = [&](int fd) {
    settings_fds.push_back(fd);
    termios settings{};
    // The closing call passes -1 and must not replace the settings saved at the start.
    if (fd >= 0 && tcgetattr(fd, &settings) == 0) saved = settings;
  };
  hooks.register_restore = [&](int fd, std::string_view bytes) {
    // Copies the bytes, since a string_view does not keep them alive after the call.
    registrations.emplace_back(fd, std::string(bytes));
  };
  {
    auto console = TerminalConsole::Open(terminal.slave(), terminal.slave(), kTerminalType, hooks);
    ASSERT_NE(console, nullptr);
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(isatty(registrations[0].first), 1);
    const std::string& restore = registrations[0].second;
    EXPECT_NE(restore.find("\x1b[?1049l"), std::string::npos) << "leaves the alternate screen";
    EXPECT_NE(restore.find("\x1b[?25h"), std::string::npos) << "shows the cursor";
    // Terminfo marks delays as $<5>, which only tputs interprets; written out directly, the mark
    // would appear on the screen.
    EXPECT_EQ(restore.find('$'), std::string::npos) << "no terminfo padding";
  }
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(SameSettings(*saved, original)) << "saved before curses changed them";
  ASSERT_EQ(registrations.size(), 2u);
  EXPECT_EQ(registrations[1].first, -1) << "withdrawn when the console is done";
  ASSERT_EQ(settings_fds.size(), 2u);
  EXPECT_EQ(settings_fds[1], -1) << "withdrawn when the console is done";
}

TEST(TerminalConsoleLifetimeTest, RefusesATerminalTypeItCannotDrawOn) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  termios before{};
  ASSERT_EQ(tcgetattr(terminal.slave(), &before), 0);
  // One type that should be unknown, and one that is known but cannot position the cursor.
  for (const char* type : {"no-such-terminal-type", "dumb"}) {
    EXPECT_EQ(TerminalConsole::Open(terminal.slave(), terminal.slave(), type), nullptr) << type;
  }
  // Drain removes its own marker, so an empty result means the refused Open wrote nothing to the
  // terminal.
  EXPECT_EQ(terminal.Drain(), "");
  termios after{};
  ASSERT_EQ(tcgetattr(terminal.slave(), &after), 0);
  EXPECT_TRUE(SameSettings(before, after));
}

}  // namespace
}  // namespace quipwall
