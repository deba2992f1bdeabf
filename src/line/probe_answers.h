#ifndef QUIPWALL_LINE_PROBE_ANSWERS_H_
#define QUIPWALL_LINE_PROBE_ANSWERS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "line/charset_probe.h"

namespace quipwall {

/// The receive stage that keeps a terminal's answers to the character-set
/// probe from the door. While the probe waits, everything the caller sends
/// is held, so an answer split between reads is found whole, and given
/// back once the wait ends (the character set is then known); an answer
/// that comes after that is still taken out. With no probe started every
/// byte passes as it is.
class ProbeAnswers {
 public:
  /// The probe has been sent: hold what comes until EndWait.
  void StartWait();
  /// Passes `bytes` on to `out`, without the probe's answers.
  void Pass(std::string_view bytes, std::string& out);
  /// The wait is over: gives back what was held, without the answers.
  std::string EndWait();

  /// True while the probe waits and both answers have not come.
  bool Waiting() const { return waiting_ && probe_ && probe_->AnswersOwed(); }
  /// True when both answers came and showed a UTF-8 terminal.
  bool ShowedUtf8() const { return probe_ && probe_->ShowedUtf8(); }
  /// What blanks the probe's character on the caller's screen.
  std::string Eraser() const { return probe_ ? probe_->Eraser() : std::string(); }
  /// How many bytes are held.
  std::size_t held() const { return held_.size(); }

 private:
  /// Present from StartWait until both answers have come.
  std::optional<CharsetProbe> probe_;
  bool waiting_ = false;
  std::string held_;
};

}  // namespace quipwall

#endif  // QUIPWALL_LINE_PROBE_ANSWERS_H_
