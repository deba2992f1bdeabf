#include "line/caller_input.h"

namespace quipwall {
namespace {

// Taken bytes are given back in pieces of at least this size, so a caller
// who types one key at a time costs no copy per key.
constexpr std::size_t kCompactAt = 4096;

}  // namespace

std::optional<std::uint8_t> CallerInput::TakeByte() {
  if (next_ == received_.size()) return std::nullopt;
  return static_cast<std::uint8_t>(received_[next_++]);
}

std::string CallerInput::TakeKey(KeySequenceDecoder::Time now) {
  return keys_.ReadKey([this] { return TakeByte(); }, now);
}

void CallerInput::Compact() {
  if (next_ < kCompactAt && next_ < received_.size()) return;
  received_.erase(0, next_);
  next_ = 0;
}

void CallerInput::Clear() {
  received_.clear();
  next_ = 0;
  keys_.Clear();
}

}  // namespace quipwall
