#ifndef QUIPWALL_LINE_CALLER_INPUT_H_
#define QUIPWALL_LINE_CALLER_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "line/key_sequences.h"

namespace quipwall {

/// The last receive stage: the decoded bytes the door has not taken yet,
/// read one byte at a time or as the keys of the caller's terminal.
class CallerInput {
 public:
  void Append(std::string_view bytes) { received_.append(bytes); }
  /// How many bytes wait.
  std::size_t size() const { return received_.size() - next_; }
  bool empty() const { return size() == 0; }
  /// The oldest byte; nullopt when none waits.
  std::optional<std::uint8_t> TakeByte();
  /// The next whole key by `now` (KeySequenceDecoder); empty when none.
  std::string TakeKey(KeySequenceDecoder::Time now);
  /// How long until a partial key sequence is settled; nullopt when none.
  std::optional<KeySequenceDecoder::Time> TimeToSettle(KeySequenceDecoder::Time now) const {
    return keys_.TimeToSettle(now);
  }
  /// Gives the room of the bytes taken back, once there is enough of it.
  void Compact();
  /// Forgets every byte and every partial key.
  void Clear();

 private:
  std::string received_;
  std::size_t next_ = 0;
  /// The keys of the bytes TakeKey has taken from received_.
  KeySequenceDecoder keys_;
};

}  // namespace quipwall

#endif  // QUIPWALL_LINE_CALLER_INPUT_H_
