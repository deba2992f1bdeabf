#ifndef QUIPWALL_LINE_TELNET_PROTOCOL_H_
#define QUIPWALL_LINE_TELNET_PROTOCOL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quipwall {

/// The telnet protocol on a caller's connection, spoken as the server's
/// side: a codec between the bytes on the line and the caller's keys, with
/// no line of its own. It asks the caller's program to send each key as it
/// is typed and to leave the echo to the door, agrees to nothing else,
/// strips every command from what the caller sends and escapes the door's
/// output. Options follow the rule that a request is answered only when it
/// would change what was agreed, so two sides can never answer each other
/// for ever.
class TelnetProtocol {
 public:
  /// The requests a connection starts with: the door will echo and will
  /// suppress go-ahead, which puts the caller's program in character mode.
  std::string OpeningRequests();

  /// The most bytes of answers `replies` grows to: a caller's program that
  /// asks more than this before it is answered (a flood of requests) gets
  /// no answer to the rest, so the requests cost the door no memory.
  static constexpr std::size_t kMaxQueuedReplyBytes = 4096;

  /// Takes what the line received: appends the caller's data to `keys` and
  /// the answers owed to the caller's program to `replies` (to be sent as
  /// they are; never past kMaxQueuedReplyBytes). A command or subnegotiation split across reads is
  /// finished by a later call. An Enter keeps its CR LF or CR NUL (EnterFolding makes it one key),
  /// except that while the caller's program sends whole lines, a line of exactly one key gives that
  /// key alone: the Enter only sent it, as every one-key answer needs in line mode.
  void Receive(std::string_view received, std::string& keys, std::string& replies);

  /// Appends `text` to `line` as the protocol carries it: each byte 255
  /// doubled.
  static void EscapeOutput(std::string_view text, std::string& line);

  /// True while the caller's program holds keys until Enter (line mode): it
  /// has turned suppress-go-ahead off on the door's side.
  bool CallerSendsLines() const { return caller_sends_lines_; }

 private:
  /// Where the decoder stands between two received bytes.
  enum class Reading : std::uint8_t {
    kData,
    kCommand,         // after IAC
    kOption,          // after IAC and WILL, WONT, DO or DONT
    kSubnegotiation,  // inside IAC SB ... IAC SE
    kSubnegotiationCommand,
  };
  /// One option's state on one side of the connection.
  enum class OptionState : std::uint8_t { kOff, kOn, kAsked };

  void Take(std::uint8_t byte, std::string& keys, std::string& replies);
  void TakeCommand(std::uint8_t byte, std::string& keys);
  void TakeData(std::uint8_t byte, std::string& keys);
  void Negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies);
  static void Answer(OptionState& state, bool asked_on, bool supported, std::uint8_t agree_on,
                     std::uint8_t agree_off, std::uint8_t option, std::string& replies);

  Reading reading_ = Reading::kData;
  std::uint8_t verb_ = 0;
  /// Options on the door's side (the caller says DO or DONT).
  std::array<OptionState, 256> ours_{};
  /// Options on the caller's side (the caller says WILL or WONT).
  std::array<OptionState, 256> theirs_{};
  bool caller_sends_lines_ = false;
  bool after_cr_ = false;
  bool enter_dropped_ = false;
  int keys_in_line_ = 0;
};

}  // namespace quipwall

#endif  // QUIPWALL_LINE_TELNET_PROTOCOL_H_
