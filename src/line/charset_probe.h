#ifndef QUIPWALL_LINE_CHARSET_PROBE_H_
#define QUIPWALL_LINE_CHARSET_PROBE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quipwall {

/// Where a terminal says its cursor is (1-based).
struct CursorPosition {
  int row = 0;
  int column = 0;
  bool operator==(const CursorPosition&) const = default;
};

/// Asks a caller's terminal whether it reads UTF-8: where is the cursor,
/// then one character written as two UTF-8 bytes, then where is it now.
/// A UTF-8 terminal moves one column, any other two (or shows nothing
/// and answers nothing). The terminal's two answers are taken out of what
/// the line receives, so they never reach the door as keys, even when they
/// come after the door stopped waiting for them.
class CharsetProbe {
 public:
  /// What the probe sends.
  static constexpr std::string_view kRequest = "\x1b[6n\xC3\xA9\x1b[6n";

  /// Takes the answers still owed out of `bytes`, leaving every other byte
  /// in its order. Only whole answers are taken: a caller of this that
  /// holds what arrived and passes it all again finds an answer split
  /// between two reads.
  void TakeAnswers(std::string& bytes);
  /// True while the terminal has not given both answers.
  bool AnswersOwed() const { return answers_.size() < 2; }
  /// True when both answers came and the character took one column of
  /// the same row.
  bool ShowedUtf8() const;
  /// What blanks the probe's character on the caller's screen and puts the
  /// cursor back where it was; empty unless both answers came.
  std::string Eraser() const;

 private:
  std::vector<CursorPosition> answers_;
};

/// Takes up to `most` cursor-position reports (ESC [ row ; column R) out
/// of `bytes`, in order, and appends their positions to `found`.
void TakeCursorReports(std::string& bytes, std::size_t most, std::vector<CursorPosition>& found);

}  // namespace quipwall

#endif  // QUIPWALL_LINE_CHARSET_PROBE_H_
