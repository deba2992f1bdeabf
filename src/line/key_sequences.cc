#include "line/key_sequences.h"

#include <algorithm>
#include <string_view>

#include "platform/ascii.h"
#include "platform/console.h"

namespace quipwall {
namespace {

constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kCancel = 0x18;      // CAN: ends any sequence unfinished
constexpr std::uint8_t kSubstitute = 0x1A;  // SUB: so does this
constexpr std::uint8_t kEscape = 0x1B;
constexpr std::uint8_t kDelete = 0x7F;

// No key's parameters come near this; a longer run is read to its end
// without being kept.
constexpr std::size_t kMaxParameterBytes = 16;

bool IsIntermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool IsParameter(std::uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool IsFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

/// ESC ] (OSC), ESC P (DCS), ESC X (SOS), ESC ^ (PM) and ESC _ (APC) open a
/// string that runs to its terminator.
bool OpensString(std::uint8_t byte) {
  return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, IsAsciiDigit);
}

/// The key number of parameters "n" or "n;m" (m says which modifier keys
/// were held, which does not change the key here); 0 for none; nullopt for
/// any other form, such as a report's private marker or a third number.
std::optional<int> KeyNumber(std::string_view parameters) {
  if (parameters.empty()) return 0;
  const std::size_t semicolon = parameters.find(';');
  const std::string_view number = parameters.substr(0, semicolon);
  if (!AllDigits(number) || number.size() > 3) return std::nullopt;
  if (semicolon != std::string_view::npos && !AllDigits(parameters.substr(semicolon + 1))) {
    return std::nullopt;
  }
  int value = 0;
  for (char digit : number) value = value * 10 + (digit - '0');
  return value;
}

/// The keys whose sequence ends in a letter: ESC [ x, ESC [ 1 ; m x and
/// ESC O x. F1..F4 only in the SS3 form: in the CSI form ESC [ 1 ; m R is
/// also a cursor-position report.
std::optional<int> LetterKey(std::uint8_t letter, bool ss3) {
  switch (letter) {
    case 'A':
      return scan_code::kUp;
    case 'B':
      return scan_code::kDown;
    case 'C':
      return scan_code::kRight;
    case 'D':
      return scan_code::kLeft;
    case 'H':
      return scan_code::kHome;
    case 'F':
      return scan_code::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      if (ss3) return scan_code::kF1 + (letter - 'P');
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

/// The VT220 keys ESC [ n ~, with the rxvt Home (7) and End (8).
std::optional<int> TildeKey(int number) {
  struct Entry {
    int number;
    int scan;
  };
  constexpr Entry kKeys[] = {
      {1, scan_code::kHome},    {2, scan_code::kInsert},  {3, scan_code::kDelete},
      {4, scan_code::kEnd},     {5, scan_code::kPageUp},  {6, scan_code::kPageDown},
      {7, scan_code::kHome},    {8, scan_code::kEnd},     {11, scan_code::kF1},
      {12, scan_code::kF1 + 1}, {13, scan_code::kF1 + 2}, {14, scan_code::kF1 + 3},
      {15, scan_code::kF1 + 4}, {17, scan_code::kF1 + 5}, {18, scan_code::kF1 + 6},
      {19, scan_code::kF1 + 7}, {20, scan_code::kF1 + 8}, {21, scan_code::kF10},
      {23, scan_code::kF11},    {24, scan_code::kF12},
  };
  for (const Entry& entry : kKeys) {
    if (entry.number == number) return entry.scan;
  }
  return std::nullopt;
}

}  // namespace

void KeySequenceDecoder::Feed(std::uint8_t byte, Time now) {
  last_byte_ = now;
  switch (state_) {
    case State::kGround:
      FeedGround(byte);
      return;
    case State::kEscape:
      FeedEscape(byte);
      return;
    case State::kEscapeIntermediate:
      if (IsIntermediate(byte)) return;
      if (IsParameter(byte) || IsFinal(byte)) {
        Drop();
        return;
      }
      Interrupt(byte);
      return;
    case State::kCsi:
      FeedCsi(byte);
      return;
    case State::kLinuxFunction:
      if (byte >= 'A' && byte <= 'E') {
        Drop();
        EmitScan(scan_code::kF1 + (byte - 'A'));
        return;
      }
      if (IsIntermediate(byte) || IsParameter(byte) || IsFinal(byte)) {
        Drop();
        return;
      }
      Interrupt(byte);
      return;
    case State::kMouse:
      if (--mouse_bytes_left_ == 0) Drop();
      return;
    case State::kSs3:
      FeedSs3(byte);
      return;
    case State::kString:
    case State::kStringEscape:
      FeedString(byte);
      return;
  }
}

void KeySequenceDecoder::FeedGround(std::uint8_t byte) {
  if (byte == kEscape) {
    state_ = State::kEscape;
    return;
  }
  Emit(std::string(1, static_cast<char>(byte)));
}

void KeySequenceDecoder::FeedEscape(std::uint8_t byte) {
  if (byte == '[') {
    StartSequence(State::kCsi);
  } else if (byte == 'O') {
    StartSequence(State::kSs3);
  } else if (OpensString(byte)) {
    StartSequence(State::kString);
  } else if (IsIntermediate(byte)) {
    state_ = State::kEscapeIntermediate;
  } else if (byte == kCancel || byte == kSubstitute) {
    Drop();
  } else {
    // The Escape key itself, then whatever came after it (a terminal that
    // sends Alt+key as ESC and the key does just this).
    Emit(std::string(1, static_cast<char>(kEscape)));
    state_ = State::kGround;
    FeedGround(byte);
  }
}

// A sequence whose parameters run past the bound is still read to its end,
// then dropped.
void KeySequenceDecoder::KeepParameter(std::uint8_t byte) {
  if (parameters_.size() < kMaxParameterBytes) {
    parameters_.push_back(static_cast<char>(byte));
  } else {
    overlong_ = true;
  }
}

void KeySequenceDecoder::FeedCsi(std::uint8_t byte) {
  if (IsParameter(byte) || IsIntermediate(byte)) {
    // rxvt ends its shifted editing keys with "$", which elsewhere is an
    // intermediate byte: ESC [ 2 $ is whole.
    if (byte == '$' && AllDigits(parameters_)) {
      Drop();
      return;
    }
    KeepParameter(byte);
    return;
  }
  if (IsFinal(byte)) {
    FinishCsi(byte);
    return;
  }
  Interrupt(byte);
}

void KeySequenceDecoder::FinishCsi(std::uint8_t final_byte) {
  Drop();
  if (overlong_) return;
  if (parameters_.empty() && final_byte == '[') {
    state_ = State::kLinuxFunction;
    return;
  }
  if (parameters_.empty() && final_byte == 'M') {
    state_ = State::kMouse;
    mouse_bytes_left_ = 3;
    return;
  }
  const std::optional<int> number = KeyNumber(parameters_);
  if (!number) return;
  if (final_byte == '~') {
    if (const std::optional<int> scan = TildeKey(*number)) EmitScan(*scan);
    return;
  }
  if (*number > 1) return;
  if (const std::optional<int> scan = LetterKey(final_byte, false)) EmitScan(*scan);
}

void KeySequenceDecoder::FeedSs3(std::uint8_t byte) {
  if (IsParameter(byte) || IsIntermediate(byte)) {
    KeepParameter(byte);
    return;
  }
  if (IsFinal(byte)) {
    FinishSs3(byte);
    return;
  }
  Interrupt(byte);
}

void KeySequenceDecoder::FinishSs3(std::uint8_t final_byte) {
  Drop();
  if (overlong_ || !KeyNumber(parameters_)) return;
  // A keypad in application mode sends its keys as SS3 + the character's
  // code plus 0x40: Enter as ESC O M, 0..9 as ESC O p..y, * + , - . / as
  // ESC O j..o. They are those characters.
  if (parameters_.empty() && (final_byte == 'M' || (final_byte >= 'j' && final_byte <= 'y'))) {
    Emit(std::string(1, static_cast<char>(final_byte - 0x40)));
    return;
  }
  if (const std::optional<int> scan = LetterKey(final_byte, true)) EmitScan(*scan);
}

void KeySequenceDecoder::FeedString(std::uint8_t byte) {
  if (state_ == State::kStringEscape) {
    if (byte == '\\') {
      Drop();  // ST, the string terminator
      return;
    }
    // Any other escape ends the string and begins a sequence of its own.
    state_ = State::kEscape;
    FeedEscape(byte);
    return;
  }
  if (byte == kBell || byte == kCancel || byte == kSubstitute) {
    Drop();
  } else if (byte == kEscape) {
    state_ = State::kStringEscape;
  }
}

/// A byte that cannot go on with the sequence being read: the sequence is
/// dropped, and the byte counts as if no sequence had begun. DEL is
/// ignored inside a sequence, as terminals ignore it there.
void KeySequenceDecoder::Interrupt(std::uint8_t byte) {
  if (byte == kDelete) return;
  Drop();
  if (byte == kEscape) {
    state_ = State::kEscape;
  } else if (byte != kCancel && byte != kSubstitute) {
    FeedGround(byte);
  }
}

void KeySequenceDecoder::StartSequence(State state) {
  state_ = state;
  parameters_.clear();
  overlong_ = false;
}

void KeySequenceDecoder::EmitScan(int scan) { Emit(std::string{'\0', static_cast<char>(scan)}); }

std::string KeySequenceDecoder::TakeKey(Time now) {
  if (ready_.empty() && state_ != State::kGround && now - last_byte_ >= kKeySequenceTimeout) {
    if (state_ == State::kEscape) Emit(std::string(1, static_cast<char>(kEscape)));
    Drop();
  }
  if (ready_.empty()) return {};
  std::string key = std::move(ready_.front());
  ready_.pop_front();
  return key;
}

std::optional<KeySequenceDecoder::Time> KeySequenceDecoder::TimeToSettle(Time now) const {
  if (state_ == State::kGround) return std::nullopt;
  return std::max(Time{0}, kKeySequenceTimeout - (now - last_byte_));
}

void KeySequenceDecoder::Clear() {
  state_ = State::kGround;
  parameters_.clear();
  overlong_ = false;
  mouse_bytes_left_ = 0;
  ready_.clear();
}

}  // namespace quipwall
