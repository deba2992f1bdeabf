#include "line/utf8_codec.h"

#include <array>
#include <optional>

#include "platform/cp437.h"

namespace quipwall {
namespace {

constexpr char32_t kLargestCharacter = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;

bool IsContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

void AppendCp437AsUtf8(std::string_view text, std::string& bytes) {
  for (const char byte : text) {
    const auto value = static_cast<std::uint8_t>(byte);
    if (value < 0x80) {
      bytes.push_back(byte);
    } else {
      AppendUtf8(Cp437Glyph(value), bytes);
    }
  }
}

void Utf8ToCp437::Decode(std::string_view input, std::string& out) {
  for (const char byte : input) {
    const auto value = static_cast<std::uint8_t>(byte);
    if (continuations_left_ > 0 && IsContinuation(value)) {
      value_ = (value_ << 6) | (value & 0x3F);
      held_.push_back(byte);
      if (--continuations_left_ == 0) Finish(out);
      continue;
    }
    // A byte that does not continue the character under way ends it
    // unfinished: what it held was code page 437 after all, and the byte
    // is read afresh.
    if (continuations_left_ > 0) KeepHeldAsCp437(out);
    Start(value, out);
  }
}

void Utf8ToCp437::Reset() {
  continuations_left_ = 0;
  held_.clear();
}

void Utf8ToCp437::Start(std::uint8_t lead, std::string& out) {
  struct Length {
    std::uint8_t lowest_lead;
    std::uint8_t value_mask;
    int continuations;
    char32_t smallest;
  };
  // 0xC0 and 0xC1 can only begin an overlong form; they are read as leads
  // all the same, so the continuation after them goes with them.
  constexpr std::array<Length, 3> kLengths = {{
      {0xF0, 0x07, 3, 0x10000},
      {0xE0, 0x0F, 2, 0x800},
      {0xC0, 0x1F, 1, 0x80},
  }};
  // ASCII, a byte no character begins with, and a continuation byte
  // without a lead are the code page's own bytes.
  if (lead < 0xC0 || lead > 0xF4) {
    out.push_back(static_cast<char>(lead));
    return;
  }
  for (const Length& length : kLengths) {
    if (lead < length.lowest_lead) continue;
    value_ = lead & length.value_mask;
    smallest_ = length.smallest;
    continuations_left_ = length.continuations;
    held_.assign(1, static_cast<char>(lead));
    return;
  }
}

void Utf8ToCp437::Finish(std::string& out) {
  if (value_ < smallest_ || value_ > kLargestCharacter ||
      (value_ >= kFirstSurrogate && value_ <= kLastSurrogate)) {
    KeepHeldAsCp437(out);
    return;
  }
  held_.clear();
  const std::optional<std::uint8_t> byte = Cp437ByteFor(value_);
  if (byte && *byte >= 0x80) out.push_back(static_cast<char>(*byte));
}

void Utf8ToCp437::KeepHeldAsCp437(std::string& out) {
  out += held_;
  held_.clear();
  continuations_left_ = 0;
}

}  // namespace quipwall
