/*
 * Checks how the telnet layer separates a caller's raw bytes into keys and option answers, and how
 * it escapes what goes out. Most tests bring a protocol object to an agreed mode, push byte
 * strings through Receive, and compare the keys and replies that pile up in an Exchange. The
 * protocol object remembers agreed options and half-read commands between reads, so the order of
 * calls matters: opening requests come before the caller's answers to them. The Enter tests pass
 * the keys on through EnterFolding as well.
 */
#include "line/telnet_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line/enter_folding.h"

namespace quipwall {
namespace {

using namespace std::string_literals;

// Commands and options by their numbers, as a capture of the line shows them.
const std::string kIac = "\xFF";
// The command constants from here to kDont already hold the leading 255, so kWill + kEcho is a
// complete three-byte command.
const std::string kWill = "\xFF\xFB";
const std::string kWont = "\xFF\xFC";
const std::string kDo = "\xFF\xFD";
const std::string kDont = "\xFF\xFE";
const std::string kSb = "\xFF\xFA";
const std::string kSe = "\xFF\xF0";
const std::string kEcho = "\x01";
const std::string kSga = "\x03";
const std::string kTerminalType = "\x18";
const std::string kWindowSize = "\x1F";
const std::string kLinemode = "\x22";
// The s suffix keeps the zero byte; a plain literal would stop at it and give an empty string.
const std::string kBinary = "\x00"s;

/// What one exchange gave: the caller's keys and the door's answers.
struct Exchange {
  std::string keys;
  std::string replies;
};

/// The caller's bytes through the protocol as the kit takes them, one
/// read after the other.
Exchange Receive(TelnetProtocol& protocol, const std::vector<std::string>& reads) {
  Exchange out;
  // Both strings are appended to over all the reads and never emptied between them, so replies
  // acts as a queue nobody has sent yet.
  for (const std::string& read : reads) protocol.Receive(read, out.keys, out.replies);
  return out;
}

/// A protocol whose opening requests the caller's program has agreed to:
/// character mode, the door echoing.
TelnetProtocol InCharacterMode() {
  TelnetProtocol protocol;
  // The returned bytes are not needed, but the call is: it marks both requests as open, so the DO
  // commands below count as confirmations and not as new requests that need an answer.
  protocol.OpeningRequests();
  const Exchange answered = Receive(protocol, {kDo + kEcho + kDo + kSga});
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns one.
  EXPECT_EQ(answered.replies, "") << "an answer to the door's request is not answered";
  return protocol;
}

TEST(TelnetProtocolTest, OpensByAskingForCharacterModeOnce) {
  TelnetProtocol protocol;
  EXPECT_EQ(protocol.OpeningRequests(), kWill + kEcho + kWill + kSga);
  EXPECT_EQ(protocol.OpeningRequests(), "") << "a request still open is not made again";
}

TEST(TelnetProtocolTest, AnswersRequestsOnlyWhenTheyWouldChangeWhatWasAgreed) {
  struct Case {
    const char* what;
    std::string received;
    std::string replies;
    bool sends_lines;
  };
  // Every case starts with echo and suppress-go-ahead agreed on the door's side. A repeated DO
  // therefore gets silence, while DONT for an agreed option changes something and gets WONT. In
  // the go-ahead case the first WILL earns a DO and the second, now agreed, earns nothing.
  const Case cases[] = {
      {"the answers to the opening again", kDo + kEcho + kDo + kSga, "", false},
      {"an option the door does not have", kDo + kBinary + kDo + kTerminalType,
       kWont + kBinary + kWont + kTerminalType, false},
      {"one the caller's side would take on", kWill + kWindowSize + kWill + kTerminalType,
       kDont + kWindowSize + kDont + kTerminalType, false},
      {"the caller suppressing go-ahead too", kWill + kSga + kWill + kSga, kDo + kSga, false},
      {"turning off what is off", kDont + kBinary + kWont + kEcho, "", false},
      {"line mode forced by the caller", kDont + kSga + kWill + kLinemode + kDont + kEcho,
       kWont + kSga + kDont + kLinemode + kWont + kEcho, true},
      {"line mode, then character mode again",
       kDont + kSga + kDont + kEcho + kDo + kSga + kDo + kEcho,
       kWont + kSga + kWont + kEcho + kWill + kSga + kWill + kEcho, false},
  };
  for (const Case& c : cases) {
    TelnetProtocol protocol = InCharacterMode();
    const Exchange got = Receive(protocol, {c.received});
    EXPECT_EQ(got.replies, c.replies) << c.what;
    EXPECT_EQ(got.keys, "") << c.what;
    EXPECT_EQ(protocol.CallerSendsLines(), c.sends_lines) << c.what;
  }
}

TEST(TelnetProtocolTest, ARefusedOpeningRequestIsNotAnsweredAndMeansLineMode) {
  TelnetProtocol protocol;
  protocol.OpeningRequests();
  // These DONTs answer the door's own WILLs, so replying WONT would be answering an answer. After
  // an agreement the same bytes do get a WONT.
  const Exchange got = Receive(protocol, {kDont + kEcho + kDont + kSga});
  EXPECT_EQ(got.replies, "");
  EXPECT_TRUE(protocol.CallerSendsLines());
}

// Two sides that each answer what the other says must fall quiet: a rule
// that answered a confirmation would keep them talking for ever.
TEST(TelnetProtocolTest, TwoSidesFallQuietAfterTheirRequests) {
  TelnetProtocol door;
  TelnetProtocol other;
  std::string to_other = door.OpeningRequests() + kDo + kTerminalType + kWill + kSga;
  std::string to_door = other.OpeningRequests() + kDont + kSga;
  int rounds = 0;
  // The cap of ten rounds ends the loop even if the two sides never stop; the check after it then
  // fails, since quiet must come within three. Both replies are worked out before either string is
  // replaced, as if the messages crossed on the line.
  while ((!to_other.empty() || !to_door.empty()) && rounds < 10) {
    Exchange at_other = Receive(other, {to_other});
    Exchange at_door = Receive(door, {to_door});
    EXPECT_EQ(at_other.keys + at_door.keys, "");
    to_other = at_door.replies;
    to_door = at_other.replies;
    ++rounds;
  }
  EXPECT_LT(rounds, 4) << "still answering each other after " << rounds << " rounds";
}

TEST(TelnetProtocolTest, CommandsAndSubnegotiationsLeaveOnlyTheCallersData) {
  struct Case {
    const char* what;
    std::string received;
    std::string keys;
  };
  // The expected text for the doubled 255 is split in two literals because b is a hex digit and
  // would be read as part of the escape. In the window size case the doubled 255 counts as data,
  // and 255 followed by 240 ends the block, leaving just c.
  const Case cases[] = {
      {"a doubled 255 is one data byte", "a" + kIac + kIac + "b" + kIac + kIac,
       "a\xFF"
       "b\xFF"},
      {"a subnegotiation is swallowed whole", "a" + kSb + kTerminalType + "\x00xterm"s + kSe + "b",
       "ab"},
      {"a 255 inside one does not end it",
       kSb + kWindowSize + "\x00"s + kIac + kIac + "\x00\x18"s + kSe + "c", "c"},
      {"one cut short by another command ends there",
       kSb + kTerminalType + "\x01"s + kIac + "\xF1" + "d", "d"},
      {"the one-byte commands",
       "e" + kIac + "\xF1" + kIac + "\xF9" + kIac + "\xF6" + kIac + "\xF4" + kIac + "\xF2" + kIac +
           "\xF3" + kIac + "\xF7" + kIac + "\xF8" + "f",
       "ef"},
  };
  // A fresh protocol per case keeps an unfinished command in one from swallowing the start of the
  // next.
  for (const Case& c : cases) {
    TelnetProtocol protocol = InCharacterMode();
    EXPECT_EQ(Receive(protocol, {c.received}).keys, c.keys) << c.what;
  }
}

TEST(TelnetProtocolTest, CommandsSplitAcrossReadsAreTakenAsWhole) {
  const std::string stream = "E" + kWill + kWindowSize + kSb + kWindowSize + "\x00\x50\x00\x18"s +
                             kSe + "x" + kIac + kIac + kDo + kTerminalType + "\r\0y"s;
  TelnetProtocol whole_protocol = InCharacterMode();
  // The uncut stream is the reference for all the splits, so it is asserted first. Carriage return
  // and zero come through as they are; joining them into one Enter is left to the folding.
  const Exchange whole = Receive(whole_protocol, {stream});
  ASSERT_EQ(whole.keys, "Ex\xFF\r\0y"s);
  ASSERT_EQ(whole.replies, kDont + kWindowSize + kWont + kTerminalType);
  // The stream is 22 bytes, so the cuts run from 1 to 21. Cut 15, for example, falls between the
  // two halves of the doubled 255, which must still give one data byte.
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    TelnetProtocol protocol = InCharacterMode();
    const Exchange split = Receive(protocol, {stream.substr(0, cut), stream.substr(cut)});
    EXPECT_EQ(split.keys, whole.keys) << "cut at " << cut;
    EXPECT_EQ(split.replies, whole.replies) << "cut at " << cut;
  }
  TelnetProtocol protocol = InCharacterMode();
  std::vector<std::string> bytes;
  for (const char byte : stream) bytes.emplace_back(1, byte);
  const Exchange byte_by_byte = Receive(protocol, bytes);
  EXPECT_EQ(byte_by_byte.keys, whole.keys);
  EXPECT_EQ(byte_by_byte.replies, whole.replies);
}

/// The caller's keys as a telnet line's receive path gives them: the
/// protocol, then the Enter folding.
std::string KeysOf(TelnetProtocol& protocol, const std::vector<std::string>& reads) {
  // The folding starts new on each call, while the protocol keeps the mode and state it was
  // handed.
  EnterFolding folding;
  std::string keys;
  folding.Fold(Receive(protocol, reads).keys, keys);
  return keys;
}

TEST(TelnetProtocolTest, EnterIsOneKeyHoweverTheCallersProgramSendsIt) {
  struct Case {
    std::vector<std::string> reads;
    std::string keys;
  };
  const Case cases[] = {
      {{"E\r\0"s}, "E\r"},         // character mode
      {{"Hello\r\n"}, "Hello\r"},  // line mode
      {{"Y\r", "\0"s, "N"}, "Y\rN"},
      {{"Y\r", kIac + "\xF1", "\n"}, "Y\r"},  // a command between the two halves
  };
  for (const Case& c : cases) {
    TelnetProtocol protocol = InCharacterMode();
    EXPECT_EQ(KeysOf(protocol, c.reads), c.keys) << ::testing::PrintToString(c.reads);
  }
}

// A caller's program in line mode sends nothing until Enter, so a one-key
// answer (a menu letter, Y or N) always comes with an Enter the caller
// never meant as a key of its own.
TEST(TelnetProtocolTest, InLineModeALineOfOneKeyIsThatKeyAlone) {
  struct Case {
    std::vector<std::string> reads;
    std::string keys;
  };
  // The folding is never told the mode, so the Enter after a single key has to be dropped by the
  // protocol. Length is counted in keys, not raw bytes: a doubled 255 is one key and loses its
  // Enter, while ab is two and keeps it.
  const Case cases[] = {
      {{"E\r\n"}, "E"},
      {{"E\r", "\n", "Hello\r\n"}, "EHello\r"},
      {{"\r\n", "Y\r\n", "\r\n"}, "\rY\r"},  // an empty line is an Enter
      {{"\xFF\xFF\r\n"}, "\xFF"},
      {{"ab\r\n", "c\r\0"s}, "ab\rc"},
  };
  for (const Case& c : cases) {
    TelnetProtocol protocol = InCharacterMode();
    Receive(protocol, {std::string(kDont).append(kSga).append(kDont).append(kEcho)});
    // Without line mode the expected keys below would mean nothing, so the test stops here if the
    // switch failed.
    ASSERT_TRUE(protocol.CallerSendsLines());
    EXPECT_EQ(KeysOf(protocol, c.reads), c.keys) << ::testing::PrintToString(c.reads);
  }
  TelnetProtocol back = InCharacterMode();
  // A whole line is taken in line mode before the switch back, to show that nothing left from it
  // swallows the Enter after E.
  Receive(back, {kDont + kSga, "Q\r\n", kDo + kSga});
  EXPECT_EQ(KeysOf(back, {"E", "\r\0"s}), "E\r") << "character mode again";
}

TEST(TelnetProtocolTest, OutputDoublesEvery255AndNothingElse) {
  std::string all_bytes;
  // The counter is an int because an unsigned char could never reach 256 and the loop would not
  // end.
  for (int value = 0; value < 256; ++value) all_bytes.push_back(static_cast<char>(value));
  std::string line = "kept";
  TelnetProtocol::EscapeOutput(all_bytes + "\xFF\xFF" + "z", line);
  // The input holds three 255s in a row, the last of all_bytes and two more, hence six. Bytes 0 to
  // 254 stay single, and the text already in line is kept because output is appended.
  EXPECT_EQ(line, "kept" + all_bytes.substr(0, 255) + std::string(6, '\xFF') + "z");
  std::string plain;
  TelnetProtocol::EscapeOutput("Choose an option \r\n", plain);
  EXPECT_EQ(plain, "Choose an option \r\n");
}

TEST(TelnetProtocolTest, AFloodOfRequestsQueuesNoMoreAnswersThanTheBound) {
  TelnetProtocol protocol;
  std::string flood;
  // Each three-byte request for option 200 would earn a three-byte refusal, so unbounded answers
  // to both floods would come to 600,000 bytes.
  for (int i = 0; i < 100000; ++i) flood += kDo + "\xC8";
  const Exchange out = Receive(protocol, {flood, flood});
  EXPECT_EQ(out.keys, "");
  // The 2 allows for a three-byte answer begun one byte below the bound and written whole, since a
  // cut command would garble the line.
  EXPECT_LE(out.replies.size(), TelnetProtocol::kMaxQueuedReplyBytes + 2);
  EXPECT_EQ(out.replies.substr(0, 3), kWont + "\xC8") << "the first requests are answered";
  // Once the answers are sent (the queue is empty again), the next are too.
  std::string keys;
  std::string replies;
  // The same protocol gets an empty reply string and answers again, so the bound applies to what
  // is waiting and not to a lifetime total. The A stands in its own literal because it is a hex
  // digit.
  protocol.Receive(kDo + "\xC8" + "A", keys, replies);
  EXPECT_EQ(replies, kWont + "\xC8");
  EXPECT_EQ(keys, "A");
}

}  // namespace
}  // namespace quipwall
