#include "doorkit/line_edit.h"

#include <string>

#include "doorkit/door_kit.h"
#include "doorkit/door_print.h"
#include "doorkit/key_watch.h"
#include "doorkit/program_end.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/rounding.h"

namespace quipwall {
namespace {

constexpr const char* kBellMacro = "`M";
constexpr const char* kDefaultColorMacro = "~7";
constexpr const char* kEraseMacro = "~{";
constexpr char kBackspace = 8;
constexpr char kTab = 9;
// Today's terminals send DEL for their Backspace key; it is taken as one.
constexpr char kDelete = 127;
constexpr int kTabWidth = 8;

// How the editor's key wait departs from GetKey's; KeyWatchOptions says why.
constexpr KeyWatchOptions kEditorKeyWatch{
    .caller_byte_after_watchdog = true,
    .any_exit_flag_ends_after_idle = false,
};

/// The share of a line's length that a word at its end may take and still
/// be moved to the next line.
constexpr float kDelayFactor = 0.3f;

/// True for the digits that make a colour macro the caller may type.
bool IsColorDigit(char c) { return HexDigitValue(c) >= 1; }

/// The visible characters a line of `max_len` may end with and still have
/// them moved to the next line. The product of a 16-bit length and the
/// single-precision factor is exact in double; rounding it to float first
/// would turn 75 x 0.3f into 22.5 and so 22 instead of 23.
int WrapLimit(int max_len, float delay_factor) {
  return static_cast<int>(RoundHalfToEven(static_cast<double>(max_len) * delay_factor));
}

/// Counts the "~" pairs in `text` as the carry scan does: every "~" that
/// is not the last character.
int CountMacros(const std::string& text) {
  int macros = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '~') ++macros;
  }
  return macros;
}

/// One LineEdit call: the line being typed and everything the call keeps.
class LineEditor {
 public:
  LineEditor(DoorKit& kit, std::string& line, int end_key, int max_len, int min_len,
             std::string& carry)
      : kit_(kit),
        line_(line),
        carry_(carry),
        end_key_(end_key),
        max_len_(max_len),
        min_len_(min_len),
        macro_keys_((kit.state.ModeFlags & mode_flag::kMacroKeys) != 0),
        word_wrap_((kit.state.ModeFlags & mode_flag::kWordWrap) != 0),
        watch_(kit, kEditorKeyWatch) {}

  /// Shows the carried text, then reads keys until the line is done or the
  /// visit is ending.
  void Run() {
    Start();
    for (;;) {
      const std::string key = watch_.NextKey();
      if (key.empty()) return;  // the visit is ending
      if (HandleKey(key) == Outcome::kLineDone) return;
    }
  }

 private:
  enum class Outcome { kNextKey, kLineDone };

  void Start() {
    line_.clear();
    if (!carry_.empty()) line_ = carry_;
    if (word_wrap_ && macro_keys_) TakeCarriedMacros();
    wrap_limit_ = WrapLimit(max_len_, kDelayFactor);
    Show(line_);
    if (word_wrap_) {
      carry_.clear();
    } else {
      line_.clear();
    }
  }

  void TakeCarriedMacros() {
    for (std::size_t i = 0; i + 1 < line_.size(); ++i) {
      if (line_[i] != '~') continue;
      macro_room_ += 2;
      color_history_ += line_[i + 1];
    }
  }

  Outcome HandleKey(const std::string& key) {
    if (IsBackspaceKey(key)) return Backspace();
    if (key.size() != 1) return Outcome::kNextKey;  // other extended keys are ignored
    const char code = key[0];
    if (code == kTab) return Tab();
    if (static_cast<unsigned char>(code) == end_key_) return EndKey();
    // Only printable characters enter a line: an ESC or another control
    // byte, stored, would reach every later reader's terminal raw. The code
    // page's letters, signs and lines from 128 up are text as well, however
    // the caller's terminal sent them (a UTF-8 line hands them over already
    // as their bytes).
    const auto byte = static_cast<unsigned char>(code);
    if ((byte >= 32 && byte <= 126) || byte >= 128) return TypeCharacter(code);
    return Outcome::kNextKey;
  }

  /// Backspace itself, DEL (the Backspace key of today's terminals), and
  /// the Left and Delete keys, which a caller reaches for to take back a
  /// character in an editor that has no cursor to move.
  static bool IsBackspaceKey(const std::string& key) {
    if (key.size() == 1) return key[0] == kBackspace || key[0] == kDelete;
    return key.size() == 2 && key[0] == '\0' &&
           (key[1] == static_cast<char>(scan_code::kLeft) ||
            key[1] == static_cast<char>(scan_code::kDelete));
  }

  Outcome Backspace() {
    if (line_.empty()) {
      Show(kDefaultColorMacro);
    } else if (macro_keys_ && EndsWithColorMacro()) {
      RemoveLastColorMacro();
    } else {
      line_.pop_back();
      Show(kEraseMacro);
    }
    return Outcome::kNextKey;
  }

  bool EndsWithColorMacro() const {
    const std::size_t size = line_.size();
    return size >= 2 && IsColorDigit(line_[size - 1]) && line_[size - 2] == '~';
  }

  // The macro took no cell on the screen, so nothing is erased there: the
  // echo only goes back to the colour in effect before it.
  void RemoveLastColorMacro() {
    line_.resize(line_.size() - 2);
    macro_room_ -= 2;
    if (macro_room_ == 0) {
      color_history_.clear();
      Show(kDefaultColorMacro);
      return;
    }
    if (color_history_.size() > 1) color_history_.pop_back();
    ShowColorInEffect();
  }

  void ShowColorInEffect() {
    if (color_history_.empty() || HexDigitValue(color_history_.back()) == 0) {
      Show(kDefaultColorMacro);
      return;
    }
    Show(std::string{'~', AsciiUpper(color_history_.back())});
  }

  // The raw length counts here, macros included.
  Outcome Tab() {
    const int length = static_cast<int>(line_.size());
    if (length >= max_len_) return Outcome::kNextKey;
    const int blanks = length + kTabWidth < max_len_ ? kTabWidth : max_len_ - length;
    const std::string padding(static_cast<std::size_t>(blanks), ' ');
    Show(padding);
    line_ += padding;
    return Outcome::kNextKey;
  }

  Outcome EndKey() {
    if (static_cast<int>(line_.size()) < min_len_) {
      Bell();
      return Outcome::kNextKey;
    }
    CarryColorInEffect();
    return Outcome::kLineDone;
  }

  Outcome TypeCharacter(char code) {
    // The grave accent starts a macro of DoorPrint, so it never enters a
    // line; what it would have done on a full line still happens.
    std::string typed = code == '`' ? std::string() : std::string(1, code);
    if (typed == "~") {
      pending_tilde_ = true;
      return Outcome::kNextKey;
    }
    // Macros fill a line's bytes only up to the room its visible
    // characters still need: one more is not taken, neither of its keys.
    if (pending_tilde_ && !RoomForMacro()) {
      pending_tilde_ = false;
      return Outcome::kNextKey;
    }
    if (pending_tilde_) typed = TakePendingTilde(typed);
    if (line_.size() + typed.size() > kMaxLineEditBytes) return Outcome::kNextKey;
    if (VisibleLength() < max_len_) {
      Show(typed);
      line_ += typed;
      return Outcome::kNextKey;
    }
    return LineFull(typed);
  }

  /// `typed` as a colour macro when it completes one, else as it was (the
  /// "~" is lost).
  std::string TakePendingTilde(const std::string& typed) {
    pending_tilde_ = false;
    if (!macro_keys_ || typed.size() != 1 || !IsColorDigit(typed[0])) return typed;
    color_history_ += typed;
    macro_room_ += 2;
    return "~" + typed;
  }

  int VisibleLength() const { return static_cast<int>(line_.size()) - macro_room_; }

  bool RoomForMacro() const {
    const auto visible_left = static_cast<std::size_t>(std::max(max_len_ - VisibleLength(), 0));
    return line_.size() + 2 + visible_left <= kMaxLineEditBytes;
  }

  Outcome LineFull(const std::string& typed) {
    if (!word_wrap_) {
      Bell();
      return Outcome::kNextKey;
    }
    if (typed == " ") {
      CarryColorInEffect();
      return Outcome::kLineDone;
    }
    WrapLastWord(typed);
    return Outcome::kLineDone;
  }

  void WrapLastWord(const std::string& typed) {
    const std::size_t blank = line_.rfind(' ');
    if (blank == std::string::npos) return;
    const std::size_t word_size = line_.size() - blank - 1;
    if (word_size == 0) {
      carry_ = typed;
      PutColorBeforeCarry();
      return;
    }
    if (static_cast<int>(word_size) >= wrap_limit_) return;
    const std::string word = line_.substr(blank + 1);
    EraseFromScreens(word);
    carry_ = word + typed;
    line_.resize(blank + 1);
    PutColorBeforeCarry();
  }

  // A macro in the word took no cell, so only its visible characters are
  // erased; erasing one per byte would also wipe the blank and the end of
  // the word before it, which the line still holds.
  void EraseFromScreens(const std::string& word) {
    const int cells = static_cast<int>(word.size()) - 2 * CountMacros(word);
    for (int i = 0; i < cells; ++i) Show(kEraseMacro);
  }

  void CarryColorInEffect() {
    if (macro_keys_ && !color_history_.empty()) carry_ = std::string{'~', color_history_.back()};
  }

  /// So that the next line starts in the colour this one ended in.
  void PutColorBeforeCarry() {
    if (!macro_keys_ || color_history_.empty()) return;
    if (carry_.find('~') != std::string::npos) return;
    carry_ = std::string{'~', color_history_.back()} + carry_;
  }

  void Show(const std::string& text) { DoorPrint(kit_, text, 0); }
  void Bell() { DoorPrint(kit_, kBellMacro, 0); }

  DoorKit& kit_;
  std::string& line_;
  std::string& carry_;
  const int end_key_;
  const int max_len_;
  const int min_len_;
  const bool macro_keys_;
  const bool word_wrap_;
  int macro_room_ = 0;
  std::string color_history_;
  int wrap_limit_ = 0;
  bool pending_tilde_ = false;
  // One watch for the whole line: the bell rings at most once per line,
  // while every key restarts the idle time.
  KeyWatch watch_;
};

}  // namespace

void LineEdit(DoorKit& kit, std::string& line, int end_key, int max_len, int min_len,
              std::string& carry) {
  LineEditor editor(kit, line, end_key, max_len, min_len, carry);
  editor.Run();
}

}  // namespace quipwall
