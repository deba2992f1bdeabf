/*
 * Filters probe answers out of one growing buffer during the wait, then out of each read alone
 * until none is owed.
 */
#include "line/probe_answers.h"

#include <utility>

namespace quipwall {

void ProbeAnswers::StartWait() {
  probe_.emplace();
  waiting_ = true;
  held_.clear();
}

void ProbeAnswers::Pass(std::string_view bytes, std::string& out) {
  if (!probe_) {
    out.append(bytes);
    return;
  }
  if (waiting_) {
    held_.append(bytes);
    probe_->TakeAnswers(held_);
    return;
  }
  std::string text(bytes);
  probe_->TakeAnswers(text);
  // After this reset ShowedUtf8 is false and Eraser empty, so ask them earlier.
  if (!probe_->AnswersOwed()) probe_.reset();
  out += text;
}

std::string ProbeAnswers::EndWait() {
  waiting_ = false;
  return std::exchange(held_, {});
}

}  // namespace quipwall
