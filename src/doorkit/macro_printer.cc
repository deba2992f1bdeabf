#include "doorkit/macro_printer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "doorkit/ansi_codes.h"
#include "doorkit/door_kit.h"
#include "doorkit/text.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/serial_kit.h"

namespace quipwall {

namespace {

constexpr char kGraveAccent = '`';
constexpr std::string_view kPauseText = "Press any key to continue";
constexpr std::string_view kSelectionText = "Your Selection";

// A writing direction never steps onto row 1 nor past row 25, whatever
// ScreenHeight says.
constexpr int kLowestStepRow = 25;
constexpr int kHighestStepRow = 2;

/// A digit of a grave-accent colour pair: the pair is taken whatever its
/// two characters are, and one that is no hex digit counts as 0.
int ColorPairDigit(char c) { return std::max(HexDigitValue(c), 0); }

int Code(char c) { return static_cast<unsigned char>(c); }

/// The writing direction in `direction`, or nullopt for a value that is
/// none (the printer then writes to the right).
std::optional<WritingDirection> DirectionOf(std::int16_t direction) {
  if (direction < static_cast<std::int16_t>(WritingDirection::kRight) ||
      direction > static_cast<std::int16_t>(WritingDirection::kUpRight)) {
    return std::nullopt;
  }
  return static_cast<WritingDirection>(direction);
}

/// Where the cursor goes after a character written in `direction`, from
/// where the character left it (one column to its right): the step
/// applies only where the screen leaves room for it.
void StepCursor(WritingDirection direction, int& row, int& column) {
  switch (direction) {
    case WritingDirection::kRight:
      break;
    case WritingDirection::kDown:
      if (column > 1 && row < kLowestStepRow) {
        column -= 1;
        row += 1;
      }
      break;
    case WritingDirection::kLeft:
      if (column > 3) column -= 2;
      break;
    case WritingDirection::kUp:
      if (column > 1 && row > kHighestStepRow) {
        column -= 1;
        row -= 1;
      }
      break;
    case WritingDirection::kDownRight:
      if (row < kLowestStepRow) ++row;
      break;
    case WritingDirection::kDownLeft:
      if (column > 3 && row < kLowestStepRow) {
        column -= 2;
        row += 1;
      }
      break;
    case WritingDirection::kUpLeft:
      if (column > 3 && row > kHighestStepRow) {
        column -= 2;
        row -= 1;
      }
      break;
    case WritingDirection::kUpRight:
      if (row > kHighestStepRow) --row;
      break;
  }
}

/// One call of PrintColorMacros: the working text, the scan position and the call's
/// own memory of saved cursor, saved colours and the selection key.
class MacroPrinter {
 public:
  MacroPrinter(DoorKit& kit, std::string_view text, int line_ends, KeyReader read_key,
               TextSource source)
      : kit_(kit),
        s_(kit.state),
        console_(kit.platform.console),
        read_key_(read_key),
        drop_control_bytes_(source == TextSource::kCaller) {
    text_.assign(text);
    for (int i = 0; i < line_ends; ++i) text_.append("~N");
    clear_screen_text_ = s_.AnsiMode ? std::string(kCsiCode) + "2J" + std::string(kCsiCode) + "H"
                                     : std::string(kCrLf) + std::string(kCrLf) + std::string(kCrLf);
    if (s_.Direction == 0) s_.Direction = static_cast<std::int16_t>(WritingDirection::kRight);
  }

  /// Shows the first `plain_bytes` of the text as characters, none of them
  /// read as a macro, then scans the rest (the line ends) as Run does.
  void RunPlain(std::size_t plain_bytes) {
    while (next_ < plain_bytes) {
      if (CarrierLost()) {
        s_.ExitFlags |= exit_flag::kCarrierLost;
        return;
      }
      HandleOrdinary(text_[next_++]);
    }
    Run();
  }

  /// Scans the whole text, or up to the step that finds the carrier lost.
  void Run() {
    for (;;) {
      if (CarrierLost()) {
        s_.ExitFlags |= exit_flag::kCarrierLost;
        return;
      }
      if (next_ >= text_.size()) return;
      const char c = text_[next_++];
      if (c == '~') {
        if (AtEnd()) return;
        HandleTildeMacro(text_[next_++]);
      } else if (c == kGraveAccent) {
        if (!HandleGraveAccentCode()) return;
      } else {
        HandleOrdinary(c);
      }
    }
  }

 private:
  bool CarrierLost() { return s_.PortNumber != 0 && kit_.platform.serial.CarrierLost() != 0; }
  bool AtEnd() const { return next_ >= text_.size(); }
  std::size_t Remaining() const { return text_.size() - next_; }
  bool Local() const { return s_.LocalDisplay; }
  bool Ansi() const { return s_.AnsiMode; }
  bool LocalColors() const { return s_.LocalDisplay && s_.ColorMode; }
  bool RemoteColors() const { return s_.AnsiMode && s_.ColorMode; }

  void Send(std::string_view text) {
    if (!text.empty()) kit_.platform.serial.SendText(text);
  }
  /// Prints locally and sends the same text.
  void Show(std::string_view text) {
    Send(text);
    if (Local()) console_.Print(text);
  }

  using MacroHandler = void (MacroPrinter::*)();
  struct TildeMacro {
    char name;
    MacroHandler handler;
  };

  /// The "~" macros other than the colours, by family.
  static const std::array<TildeMacro, 15>& TildeMacros() {
    static constexpr std::array<TildeMacro, 15> kMacros = {{
        // Text.
        {'~', &MacroPrinter::HoldTilde},
        {'q', &MacroPrinter::ShowQuote},
        {'S', &MacroPrinter::RepeatBlanks},
        {'N', &MacroPrinter::EndLine},
        // The screen and the cursor.
        {'Z', &MacroPrinter::ClearScreen},
        {'{', &MacroPrinter::EraseBack},
        {'<', &MacroPrinter::StepBack},
        {'L', &MacroPrinter::PositionCursor},
        {'s', &MacroPrinter::SavePosition},
        {'r', &MacroPrinter::RestorePosition},
        {'#', &MacroPrinter::SetDirection},
        // Saved colours.
        {'(', &MacroPrinter::SaveColors},
        {')', &MacroPrinter::RestoreColors},
        // Key waits.
        {'P', &MacroPrinter::Pause},
        {'G', &MacroPrinter::ReadSelection},
    }};
    return kMacros;
  }

  void HandleTildeMacro(char x) {
    const int color = HexDigitValue(x);
    if (color >= 0) {
      SetForegroundOnBlack(color);
      return;
    }
    for (const TildeMacro& macro : TildeMacros()) {
      if (macro.name == x) {
        (this->*macro.handler)();
        return;
      }
    }
    // Not a macro: both characters are dropped.
  }

  /// "~~": the first "~" is shown with the next ordinary character.
  void HoldTilde() { pending_tilde_ = true; }
  void ShowQuote() { Show("\""); }
  void EndLine() {
    Send(kCrLf);
    if (Local()) console_.Print("\r\n");
  }
  void ClearScreen() {
    if (Local()) console_.Clear();
    Send(clear_screen_text_);
  }
  void EraseBack() {
    if (Local()) DestructiveBackspace();
    Send(kEraseCode);
  }
  void StepBack() {
    if (Local()) MoveLeftOnce();
    Send(kBackspaceCode);
  }

  void SetForegroundOnBlack(int color) {
    if (LocalColors()) console_.SetColors(color, 0);
    if (RemoteColors()) Send(AnsiColorCode(kit_, color, 0));
    s_.ForeColor = static_cast<std::int16_t>(color);
    s_.BackColor = 0;
  }

  void SetDirection() {
    if (AtEnd()) return;
    const char d = text_[next_++];
    const std::optional<WritingDirection> chosen = DirectionOf(static_cast<std::int16_t>(d - '0'));
    s_.Direction = static_cast<std::int16_t>(chosen.value_or(WritingDirection::kRight));
  }

  void RepeatBlanks() {
    if (AtEnd()) return;
    Show(std::string(static_cast<std::size_t>(Code(text_[next_++])), ' '));
  }

  void MoveLeftOnce() {
    const int column = console_.CursorColumn();
    if (column > 1) console_.SetCursor(console_.CursorRow(), column - 1);
  }

  void DestructiveBackspace() {
    if (console_.CursorColumn() <= 1) return;
    MoveLeftOnce();
    console_.Print(" ");
    console_.SetCursor(console_.CursorRow(), console_.CursorColumn() - 1);
  }

  void SavePosition() {
    if (Local()) {
      saved_column_ = console_.CursorColumn();
      saved_row_ = console_.CursorRow();
      position_saved_ = true;
    }
    Send(Ansi() ? std::string(kCsiCode) + "s" : std::string(kCrLf));
  }

  // Without an earlier "~s" there is no position to go back to: the
  // caller still gets the restore, the local cursor stays where it is.
  void RestorePosition() {
    if (Local() && position_saved_) {
      s_.CursorColumn = static_cast<std::int16_t>(saved_column_);
      s_.CursorRow = static_cast<std::int16_t>(saved_row_);
      console_.SetCursor(saved_row_, saved_column_);
    }
    Send(Ansi() ? std::string(kCsiCode) + "u" : std::string(kCrLf));
  }

  void SaveColors() {
    saved_fore_ = s_.ForeColor;
    saved_back_ = s_.BackColor;
    colors_saved_ = true;
  }

  void RestoreColors() {
    if (!colors_saved_) return;
    if (Local()) console_.SetColors(saved_fore_, saved_back_);
    if (Ansi()) Send(AnsiColorCode(kit_, saved_fore_, saved_back_));
    colors_saved_ = false;
    s_.ForeColor = saved_fore_;
    s_.BackColor = saved_back_;
  }

  void Pause() {
    Show(kPauseText);
    read_key_(kit_, 0);
  }

  void ReadSelection() {
    if (Local()) console_.PrintLine(std::string(kSelectionText) + " ");
    Send(std::string(kSelectionText) + std::string(kCrLf));
    // The key is taken and not kept: no caller asks which it was.
    read_key_(kit_, 0);
  }

  // With fewer than two operand characters the "~L" is dropped and what
  // follows it is read as text.
  void PositionCursor() {
    if (Remaining() < 2) return;
    const int row = Code(text_[next_]);
    const int column = Code(text_[next_ + 1]);
    next_ += 2;
    if (Local() && row >= 1 && row <= kScreenHeight && column >= 1 && column <= kScreenWidth) {
      console_.SetCursor(row, column);
    }
    if (Ansi()) {
      Send(std::string(kCsiCode) + NumText(static_cast<std::int16_t>(row)) + ";" +
           NumText(static_cast<std::int16_t>(column)) + "H");
    }
  }

  /// The bell, or a background-and-foreground pair. False when the text
  /// ends inside the code, which ends the output.
  bool HandleGraveAccentCode() {
    if (AtEnd()) return false;
    if (text_[next_] == 'M') {
      ++next_;
      if (s_.LocalSound) console_.Beep();
      Send(kBellCode);
    } else {
      if (Remaining() < 2) return false;
      SetColorPair(ColorPairDigit(text_[next_]), ColorPairDigit(text_[next_ + 1]));
      next_ += 2;
    }
    if (Local()) TakeDirectionStep();
    return true;
  }

  // A background digit of 8 or more means a blinking foreground.
  void SetColorPair(int back_digit, int fore_digit) {
    const int back = back_digit >= 8 ? back_digit - 8 : back_digit;
    const int fore = back_digit >= 8 ? fore_digit + 16 : fore_digit;
    s_.ForeColor = static_cast<std::int16_t>(fore);
    s_.BackColor = static_cast<std::int16_t>(back);
    if (LocalColors()) console_.SetColors(fore, back);
    if (RemoteColors()) Send(AnsiColorCode(kit_, fore, back));
  }

  // A control byte left out still lets a held "~" show, as it would
  // have shown with the byte.
  void HandleOrdinary(char c) {
    std::string shown;
    if (pending_tilde_) {
      pending_tilde_ = false;
      shown.push_back('~');
    }
    if (!(drop_control_bytes_ && IsControlByte(c))) shown.push_back(c);
    if (shown.empty()) return;
    // One send per character, its direction's cursor moves with it, so the
    // caller's screen follows the writing as the local one does.
    Send(Ansi() ? shown + std::string(DirectionCode()) : shown);
    if (Local()) {
      console_.Print(shown);
      TakeDirectionStep();
    }
  }

  std::string_view DirectionCode() const {
    const WritingDirection direction = DirectionOf(s_.Direction).value_or(WritingDirection::kRight);
    return kDirectionCodes[static_cast<std::size_t>(direction)];
  }

  void TakeDirectionStep() {
    const std::optional<WritingDirection> direction = DirectionOf(s_.Direction);
    if (!direction || *direction == WritingDirection::kRight) return;
    int row = console_.CursorRow();
    int column = console_.CursorColumn();
    StepCursor(*direction, row, column);
    console_.SetCursor(row, column);
  }

  DoorKit& kit_;
  DoorState& s_;
  Console& console_;
  KeyReader read_key_ = nullptr;
  bool drop_control_bytes_ = false;
  std::string text_;
  std::string clear_screen_text_;
  std::size_t next_ = 0;
  bool pending_tilde_ = false;
  bool position_saved_ = false;
  int saved_column_ = 0;
  int saved_row_ = 0;
  bool colors_saved_ = false;
  std::int16_t saved_fore_ = 0;
  std::int16_t saved_back_ = 0;
};

}  // namespace

void PrintPlainText(DoorKit& kit, std::string_view text, int line_ends, KeyReader read_key) {
  MacroPrinter printer(kit, text, line_ends, read_key, TextSource::kCaller);
  printer.RunPlain(text.size());
}

void PrintColorMacros(DoorKit& kit, std::string_view text, int line_ends, KeyReader read_key,
                      TextSource source) {
  MacroPrinter printer(kit, text, line_ends, read_key, source);
  printer.Run();
}

}  // namespace quipwall
