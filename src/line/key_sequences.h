#ifndef QUIPWALL_LINE_KEY_SEQUENCES_H_
#define QUIPWALL_LINE_KEY_SEQUENCES_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

// The keys of a caller's terminal, told apart from the escape sequences
// they arrive as.
namespace quipwall {

/// How long a partial escape sequence waits for its next byte before it is
/// settled: an ESC with nothing after it is then the Escape key, and
/// anything longer is dropped. A terminal writes a key's whole sequence at
/// once, so its bytes arrive together; 300 ms leaves room for a 300 bps
/// modem (33 ms a byte) and for a slow network's gap between two packets,
/// and a caller who presses Escape alone, say at a pause, barely notices
/// the wait.
inline constexpr std::chrono::milliseconds kKeySequenceTimeout{300};

/// Turns the bytes a caller's terminal sends into keys, as the local
/// keyboard gives them: an ordinary byte is a key of its own, and the
/// escape sequences of the cursor keys, Home, End, Insert, Delete, PgUp,
/// PgDn and F1..F12 become NUL + the PC scan code. It reads the forms of
/// the common terminals: CSI with parameters (ESC [ A, ESC [ 1 ; 5 D),
/// SS3 (ESC O A, ESC O P), the VT220 ESC [ n ~ and the Linux console's
/// ESC [ [ A; an application keypad's keys (ESC O M, ESC O p) are their
/// characters. Everything else that is a control sequence or string (CSI,
/// SS3, OSC, DCS, SOS, PM, APC, the two-byte escapes with intermediates),
/// whether the terminal sent it on its own (a cursor-position report,
/// device attributes, focus in and out, bracketed-paste markers) or
/// nothing here knows it, is dropped whole and never becomes a key. An ESC
/// followed by any other byte is the Escape key and then that byte's key.
///
/// Time is whatever steady count of milliseconds the owner keeps; only
/// differences matter.
class KeySequenceDecoder {
 public:
  using Time = std::chrono::milliseconds;

  /// Takes the next received byte, which arrived by `now`.
  void Feed(std::uint8_t byte, Time now);
  /// True when a whole key waits to be taken.
  bool KeyReady() const { return !ready_.empty(); }
  /// The next key: one byte, or NUL + scan code; empty text when none is
  /// whole yet. Called once every received byte has been fed: a partial
  /// sequence that got no byte for kKeySequenceTimeout is settled first.
  std::string TakeKey(Time now);
  /// How long until the partial sequence held now will be settled;
  /// nullopt when none is held.
  std::optional<Time> TimeToSettle(Time now) const;
  /// Forgets every byte fed and every key not yet taken.
  void Clear();

  /// Feeds bytes from `next_byte` (the next received byte, or nullopt when
  /// none is left) until a key is whole or the bytes run out, then takes
  /// the key as TakeKey does. The bytes after the key stay where they are.
  template <typename NextByte>
  std::string ReadKey(NextByte next_byte, Time now) {
    while (!KeyReady()) {
      const std::optional<std::uint8_t> byte = next_byte();
      if (!byte) break;
      Feed(*byte, now);
    }
    return TakeKey(now);
  }

 private:
  enum class State {
    kGround,
    kEscape,              // ESC
    kEscapeIntermediate,  // ESC, then 0x20..0x2F: a two-byte escape's middle
    kCsi,                 // ESC [
    kLinuxFunction,       // ESC [ [: the Linux console's F1..F5 letter next
    kMouse,               // ESC [ M: three raw bytes of a mouse report next
    kSs3,                 // ESC O
    kString,              // OSC, DCS, SOS, PM or APC up to its terminator
    kStringEscape,        // an ESC inside a string: ST if a backslash follows
  };

  void FeedGround(std::uint8_t byte);
  void FeedEscape(std::uint8_t byte);
  void KeepParameter(std::uint8_t byte);
  void FeedCsi(std::uint8_t byte);
  void FeedSs3(std::uint8_t byte);
  void FeedString(std::uint8_t byte);
  void FinishCsi(std::uint8_t final_byte);
  void FinishSs3(std::uint8_t final_byte);
  void Interrupt(std::uint8_t byte);
  void StartSequence(State state);
  void Emit(std::string key) { ready_.push_back(std::move(key)); }
  void EmitScan(int scan);
  void Drop() { state_ = State::kGround; }

  State state_ = State::kGround;
  Time last_byte_{0};
  /// The parameter and intermediate bytes of the CSI or SS3 being read;
  /// one too long for any key is marked and read to its end unkept.
  std::string parameters_;
  bool overlong_ = false;
  int mouse_bytes_left_ = 0;
  std::deque<std::string> ready_;
};

}  // namespace quipwall

#endif  // QUIPWALL_LINE_KEY_SEQUENCES_H_
