#ifndef QUIPWALL_TESTS_FUZZ_FUZZ_INPUT_H_
#define QUIPWALL_TESTS_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// What the fuzz targets share: a reader that turns the fuzzer's bytes into
// choices and texts, and the check that stops the run on a broken rule.
namespace quipwall::fuzz {

/// Hands out the fuzzer's bytes front to back. Past the end every read
/// gives zero or empty text, so each input, however short, is a whole case.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  /// The next byte, 0 when none is left.
  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto byte = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return byte;
  }

  /// The next two bytes as a little-endian number.
  std::uint16_t Word() {
    const std::uint16_t low = Byte();
    const std::uint16_t high = Byte();
    return static_cast<std::uint16_t>(low | (high << 8));
  }

  /// Up to `size` of the next bytes.
  std::string Bytes(std::size_t size) {
    const std::string_view taken = rest_.substr(0, size);
    rest_.remove_prefix(taken.size());
    return std::string(taken);
  }

  /// A text whose length is given by the next byte.
  std::string ShortText() { return Bytes(Byte()); }

  /// A text whose length is given by the next two bytes.
  std::string Text() { return Bytes(Word()); }

  /// Everything not read yet.
  std::string Rest() { return Bytes(rest_.size()); }

  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

/// Stops the run with `rule` on standard error when `holds` is false, so
/// the fuzzer keeps the input as a crash.
inline void Check(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "broken rule: %s\n", rule);
  std::abort();
}

/// True when `text` holds the byte `byte`.
inline bool Holds(std::string_view text, char byte) {
  return text.find(byte) != std::string_view::npos;
}

}  // namespace quipwall::fuzz

#endif  // QUIPWALL_TESTS_FUZZ_FUZZ_INPUT_H_
