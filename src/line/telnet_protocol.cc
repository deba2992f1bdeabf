#include "line/telnet_protocol.h"

namespace quipwall {
namespace {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSubnegotiationBegin = 250;
constexpr std::uint8_t kSubnegotiationEnd = 240;

constexpr std::uint8_t kEchoOption = 1;
constexpr std::uint8_t kSuppressGoAheadOption = 3;

/// The door's side echoes and never sends go-ahead; nothing else.
bool WeOffer(std::uint8_t option) {
  return option == kEchoOption || option == kSuppressGoAheadOption;
}

/// A caller's program that suppresses go-ahead changes nothing for the
/// door; every other option of its side would want handling the door
/// does not have.
bool WeAccept(std::uint8_t option) { return option == kSuppressGoAheadOption; }

void Append(std::string& out, std::uint8_t verb, std::uint8_t option) {
  if (out.size() >= TelnetProtocol::kMaxQueuedReplyBytes) return;
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

std::string TelnetProtocol::OpeningRequests() {
  std::string requests;
  for (const std::uint8_t option : {kEchoOption, kSuppressGoAheadOption}) {
    if (ours_[option] != OptionState::kOff) continue;
    ours_[option] = OptionState::kAsked;
    Append(requests, kWill, option);
  }
  return requests;
}

void TelnetProtocol::Receive(std::string_view received, std::string& keys, std::string& replies) {
  for (const char byte : received) Take(static_cast<std::uint8_t>(byte), keys, replies);
}

void TelnetProtocol::Take(std::uint8_t byte, std::string& keys, std::string& replies) {
  switch (reading_) {
    case Reading::kData:
      if (byte == kIac) {
        reading_ = Reading::kCommand;
      } else {
        TakeData(byte, keys);
      }
      return;
    case Reading::kCommand:
      TakeCommand(byte, keys);
      return;
    case Reading::kOption:
      reading_ = Reading::kData;
      Negotiate(verb_, byte, replies);
      return;
    case Reading::kSubnegotiation:
      if (byte == kIac) reading_ = Reading::kSubnegotiationCommand;
      return;
    case Reading::kSubnegotiationCommand:
      if (byte == kSubnegotiationEnd) {
        reading_ = Reading::kData;
      } else if (byte == kIac) {
        reading_ = Reading::kSubnegotiation;  // a 255 of the subnegotiation's own
      } else {
        // A command where only SE may stand: the subnegotiation was cut
        // short, and the command is read as one, so a broken one cannot
        // swallow the rest of the visit's keys.
        TakeCommand(byte, keys);
      }
      return;
  }
}

void TelnetProtocol::TakeCommand(std::uint8_t byte, std::string& keys) {
  reading_ = Reading::kData;
  if (byte == kIac) {
    TakeData(byte, keys);
  } else if (byte >= kWill && byte <= kDont) {
    verb_ = byte;
    reading_ = Reading::kOption;
  } else if (byte == kSubnegotiationBegin) {
    reading_ = Reading::kSubnegotiation;
  }
  // Every other command (NOP, go-ahead, break, interrupt, erase, ...)
  // carries nothing for the door.
}

void TelnetProtocol::TakeData(std::uint8_t byte, std::string& keys) {
  const bool second_of_enter = after_cr_ && (byte == '\n' || byte == '\0');
  after_cr_ = byte == '\r';
  if (second_of_enter) {
    if (!enter_dropped_) keys.push_back(static_cast<char>(byte));
    return;
  }
  if (byte == '\r') {
    // In line mode the Enter after a lone key only sent it.
    enter_dropped_ = caller_sends_lines_ && keys_in_line_ == 1;
    keys_in_line_ = 0;
    if (enter_dropped_) return;
  } else if (keys_in_line_ < 2) {
    ++keys_in_line_;  // none, one or more is all that counts
  }
  keys.push_back(static_cast<char>(byte));
}

void TelnetProtocol::Negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies) {
  if (verb == kDo || verb == kDont) {
    Answer(ours_[option], verb == kDo, WeOffer(option), kWill, kWont, option, replies);
    if (option == kSuppressGoAheadOption) {
      caller_sends_lines_ = ours_[option] == OptionState::kOff;
    }
    return;
  }
  Answer(theirs_[option], verb == kWill, WeAccept(option), kDo, kDont, option, replies);
}

/// One side's option after the caller asked to turn it on or off:
/// `state` moves, and `replies` gets the answer the protocol owes, none
/// when the request confirms what holds or answers the door's own.
void TelnetProtocol::Answer(OptionState& state, bool asked_on, bool supported,
                            std::uint8_t agree_on, std::uint8_t agree_off, std::uint8_t option,
                            std::string& replies) {
  if (state == OptionState::kAsked) {
    state = asked_on ? OptionState::kOn : OptionState::kOff;
    return;
  }
  if ((state == OptionState::kOn) == asked_on) return;
  if (asked_on && !supported) {
    Append(replies, agree_off, option);
    return;
  }
  state = asked_on ? OptionState::kOn : OptionState::kOff;
  Append(replies, asked_on ? agree_on : agree_off, option);
}

void TelnetProtocol::EscapeOutput(std::string_view text, std::string& line) {
  for (;;) {
    const std::size_t found = text.find(static_cast<char>(kIac));
    line.append(text.substr(0, found));
    if (found == std::string_view::npos) return;
    line.append(2, static_cast<char>(kIac));
    text.remove_prefix(found + 1);
  }
}

}  // namespace quipwall
