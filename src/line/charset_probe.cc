#include "line/charset_probe.h"

#include <optional>

#include "platform/ascii.h"

namespace quipwall {
namespace {

// A real screen's row or column has at most a few digits; more is not a
// report.
constexpr std::size_t kMostDigits = 5;
// The probe's character takes one column, or two where a terminal shows
// each of its bytes; anything wider is not the probe's doing.
constexpr int kWidestProbe = 2;

/// The number at `at` (advanced past it); nullopt when none is there or it
/// is too long to be a screen position.
std::optional<int> NumberAt(const std::string& bytes, std::size_t& at) {
  int value = 0;
  std::size_t digits = 0;
  while (at < bytes.size() && IsAsciiDigit(bytes[at])) {
    if (++digits > kMostDigits) return std::nullopt;
    value = value * 10 + (bytes[at] - '0');
    ++at;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

/// The report that starts at `start`, and the index past its end.
std::optional<CursorPosition> ReportAt(const std::string& bytes, std::size_t start,
                                       std::size_t& end) {
  std::size_t at = start;
  if (bytes.compare(at, 2, "\x1b[") != 0) return std::nullopt;
  at += 2;
  const std::optional<int> row = NumberAt(bytes, at);
  if (!row || at >= bytes.size() || bytes[at] != ';') return std::nullopt;
  ++at;
  const std::optional<int> column = NumberAt(bytes, at);
  if (!column || at >= bytes.size() || bytes[at] != 'R') return std::nullopt;
  end = at + 1;
  return CursorPosition{*row, *column};
}

std::string MoveTo(const CursorPosition& position) {
  return "\x1b[" + std::to_string(position.row) + ";" + std::to_string(position.column) + "H";
}

}  // namespace

void TakeCursorReports(std::string& bytes, std::size_t most, std::vector<CursorPosition>& found) {
  std::size_t taken = 0;
  std::size_t at = bytes.find('\x1b');
  while (taken < most && at != std::string::npos) {
    std::size_t end = 0;
    if (const std::optional<CursorPosition> report = ReportAt(bytes, at, end)) {
      found.push_back(*report);
      bytes.erase(at, end - at);
      ++taken;
    } else {
      ++at;
    }
    at = bytes.find('\x1b', at);
  }
}

void CharsetProbe::TakeAnswers(std::string& bytes) {
  if (!AnswersOwed()) return;
  TakeCursorReports(bytes, 2 - answers_.size(), answers_);
}

bool CharsetProbe::ShowedUtf8() const {
  return !AnswersOwed() && answers_[0].row == answers_[1].row &&
         answers_[1].column - answers_[0].column == 1;
}

std::string CharsetProbe::Eraser() const {
  if (AnswersOwed()) return {};
  const CursorPosition& before = answers_[0];
  const int width = answers_[1].column - before.column;
  if (answers_[1].row != before.row || width < 1 || width > kWidestProbe) return {};
  return MoveTo(before) + std::string(static_cast<std::size_t>(width), ' ') + MoveTo(before);
}

}  // namespace quipwall
