// The telnet protocol over any bytes a caller's program may send, in any
// split into reads, in either mode, and the door's output through it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "line/telnet_protocol.h"

namespace quipwall::fuzz {
namespace {

constexpr char kIac = '\xFF';

struct Exchange {
  std::string keys;
  std::string replies;
};

/// A protocol after its opening requests, in line mode or with them
/// agreed to.
TelnetProtocol Opened(bool line_mode) {
  TelnetProtocol protocol;
  protocol.OpeningRequests();
  std::string keys;
  std::string replies;
  protocol.Receive(line_mode ? "\xFF\xFE\x01\xFF\xFE\x03" : "\xFF\xFD\x01\xFF\xFD\x03", keys,
                   replies);
  Check(keys.empty() && replies.empty(), "the answers to the opening are taken silently");
  return protocol;
}

Exchange ReceiveAll(TelnetProtocol& protocol, const std::vector<std::string_view>& reads) {
  Exchange out;
  for (const std::string_view read : reads) protocol.Receive(read, out.keys, out.replies);
  return out;
}

/// Every reply is one whole option answer: IAC, WILL/WONT/DO/DONT, option.
bool RepliesAreAnswers(std::string_view replies) {
  if (replies.size() % 3 != 0) return false;
  for (std::size_t i = 0; i < replies.size(); i += 3) {
    const auto verb = static_cast<std::uint8_t>(replies[i + 1]);
    if (replies[i] != kIac || verb < 251) return false;
  }
  return true;
}

void RunCase(FuzzInput& input) {
  const bool line_mode = (input.Byte() & 1) != 0;
  const std::string output = input.ShortText();
  std::vector<std::size_t> cuts;
  for (std::uint8_t count = input.Byte() % 8; count > 0; --count) cuts.push_back(input.Byte());
  const std::string stream = input.Rest();

  TelnetProtocol whole_protocol = Opened(line_mode);
  const Exchange whole = ReceiveAll(whole_protocol, {stream});
  Check(whole.keys.size() <= stream.size(), "the protocol never adds keys");
  Check(RepliesAreAnswers(whole.replies), "the door only ever answers option requests");
  Check(whole.replies.size() <= stream.size(), "at most one answer to each request");

  std::vector<std::string_view> reads;
  std::string_view rest = stream;
  for (const std::size_t cut : cuts) {
    const std::string_view read = rest.substr(0, cut);
    reads.push_back(read);
    rest.remove_prefix(read.size());
  }
  reads.push_back(rest);
  TelnetProtocol split_protocol = Opened(line_mode);
  const Exchange split = ReceiveAll(split_protocol, reads);
  Check(split.keys == whole.keys && split.replies == whole.replies,
        "the reads a stream comes in change nothing");

  // The door's own output, read back by a side in character mode, is the
  // text it sent: the doubling of 255 is the protocol's only change.
  std::string line;
  TelnetProtocol::EscapeOutput(output, line);
  TelnetProtocol reader = Opened(false);
  const Exchange echoed = ReceiveAll(reader, {line});
  Check(echoed.keys == output && echoed.replies.empty(), "escaped output reads back as sent");
}

}  // namespace
}  // namespace quipwall::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quipwall::fuzz::FuzzInput input(data, size);
  quipwall::fuzz::RunCase(input);
  return 0;
}
