#include "line/key_sequences.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace quipwall {
namespace {

using Time = KeySequenceDecoder::Time;
using Keys = std::vector<std::string>;

const std::string kEsc = "\x1b";

std::string Scan(int scan) { return std::string{'\0', static_cast<char>(scan)}; }
std::string F(int n) { return Scan(n <= 10 ? scan_code::kF1 + n - 1 : scan_code::kF11 + n - 11); }

/// Feeds `bytes` at `now` and takes every whole key.
Keys FeedAll(KeySequenceDecoder& decoder, std::string_view bytes, Time now) {
  for (char c : bytes) decoder.Feed(static_cast<std::uint8_t>(c), now);
  Keys keys;
  for (std::string key = decoder.TakeKey(now); !key.empty(); key = decoder.TakeKey(now)) {
    keys.push_back(key);
  }
  return keys;
}

/// The keys of `bytes` arriving together, with the time-out run out after
/// them so that nothing stays held.
Keys Decode(std::string_view bytes) {
  KeySequenceDecoder decoder;
  Keys keys = FeedAll(decoder, bytes, Time{0});
  const Keys settled = FeedAll(decoder, "", kKeySequenceTimeout);
  keys.insert(keys.end(), settled.begin(), settled.end());
  return keys;
}

struct Case {
  std::string_view bytes;
  Keys keys;
};

void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string shown;
    for (char ch : c.bytes) shown += ch == '\x1b' ? std::string("ESC ") : std::string(1, ch);
    EXPECT_EQ(Decode(c.bytes), c.keys) << shown;
  }
}

TEST(KeySequenceDecoderTest, EachTerminalFormOfAKeyIsThatKey) {
  using namespace scan_code;
  ExpectCases({
      // CSI, as xterm and most terminals send the cursor keys
      {"\x1b[A", {Scan(kUp)}},
      {"\x1b[B", {Scan(kDown)}},
      {"\x1b[C", {Scan(kRight)}},
      {"\x1b[D", {Scan(kLeft)}},
      {"\x1b[H", {Scan(kHome)}},
      {"\x1b[F", {Scan(kEnd)}},
      // with the modifier parameter: Ctrl+Left, Shift+Up, Alt+End
      {"\x1b[1;5D", {Scan(kLeft)}},
      {"\x1b[1;2A", {Scan(kUp)}},
      {"\x1b[1;3F", {Scan(kEnd)}},
      // SS3, the cursor keys in application mode and F1..F4
      {"\x1bOA", {Scan(kUp)}},
      {"\x1bOD", {Scan(kLeft)}},
      {"\x1bOH", {Scan(kHome)}},
      {"\x1bOF", {Scan(kEnd)}},
      {"\x1bOP", {F(1)}},
      {"\x1bOQ", {F(2)}},
      {"\x1bOR", {F(3)}},
      {"\x1bOS", {F(4)}},
      {"\x1bO2P", {F(1)}},
      // an application keypad: Enter, digits and operators
      {"\x1bOM", {"\r"}},
      {"\x1bOp\x1bOy\x1bOj\x1bOo", {"0", "9", "*", "/"}},
      // VT220, with the rxvt Home and End
      {"\x1b[1~", {Scan(kHome)}},
      {"\x1b[2~", {Scan(kInsert)}},
      {"\x1b[3~", {Scan(kDelete)}},
      {"\x1b[4~", {Scan(kEnd)}},
      {"\x1b[5~", {Scan(kPageUp)}},
      {"\x1b[6~", {Scan(kPageDown)}},
      {"\x1b[7~", {Scan(kHome)}},
      {"\x1b[8~", {Scan(kEnd)}},
      {"\x1b[3;5~", {Scan(kDelete)}},
      {"\x1b[11~", {F(1)}},
      {"\x1b[15~", {F(5)}},
      {"\x1b[17~", {F(6)}},
      {"\x1b[18~", {F(7)}},
      {"\x1b[19~", {F(8)}},
      {"\x1b[20~", {F(9)}},
      {"\x1b[21~", {F(10)}},
      {"\x1b[23~", {F(11)}},
      {"\x1b[24~", {F(12)}},
      {"\x1b[24;2~", {F(12)}},
      // the Linux console's F1..F5
      {"\x1b[[A", {F(1)}},
      {"\x1b[[B", {F(2)}},
      {"\x1b[[C", {F(3)}},
      {"\x1b[[D", {F(4)}},
      {"\x1b[[E", {F(5)}},
  });
  EXPECT_EQ(Scan(kF10), F(10));
  EXPECT_EQ(Scan(kF12), std::string("\0\x86", 2));
}

TEST(KeySequenceDecoderTest, OrdinaryBytesAreKeysOfTheirOwnAroundSequences) {
  using namespace scan_code;
  ExpectCases({
      {"a", {"a"}},
      {"\r", {"\r"}},
      {std::string_view("\0", 1), {std::string(1, '\0')}},
      {"\x7f\x08\xe9", {"\x7f", "\x08", "\xe9"}},
      {"x\x1b[Dy", {"x", Scan(kLeft), "y"}},
      {"\x1b[A\x1b[B", {Scan(kUp), Scan(kDown)}},
      // ESC before a byte that begins no sequence: Escape, then that key
      // (Alt+key on many terminals)
      {"\x1bp", {kEsc, "p"}},
      {"\x1b\x1b[A", {kEsc, Scan(kUp)}},
      {"\x1b\r", {kEsc, "\r"}},
      // a control byte cuts a sequence short and is a key itself
      {"\x1b[1\r", {"\r"}},
      // pasted text between the bracketed-paste markers stays
      {"\x1b[200~hi\x1b[201~", {"h", "i"}},
  });
}

TEST(KeySequenceDecoderTest, ReportsStringsAndUnknownSequencesAreDroppedWhole) {
  ExpectCases({
      // what a terminal answers on its own
      {"\x1b[12;40R", {}},     // cursor-position report
      {"\x1b[3;1R", {}},       // one that reads like Shift+F3
      {"\x1b[?1;2c", {}},      // device attributes
      {"\x1b[>0;276;0c", {}},  // secondary device attributes
      {"\x1b[0n", {}},         // device status
      {"\x1b[I", {}},          // focus in
      {"\x1b[O", {}},          // focus out
      {"\x1b[?2004;1$y", {}},  // mode report
      // strings, each with its terminator
      {"\x1b]0;a new title\x07", {}},
      {"\x1b]52;c;aGVsbG8=\x1b\\", {}},
      {"\x1b]11;rgb:0000/0000/0000\x1b\\", {}},
      {"\x1bP1$r0;1m\x1b\\", {}},
      {"\x1b_app\x1b\\", {}},
      {"\x1b^privacy\x1b\\", {}},
      {"\x1bXstart\x1b\\", {}},
      {"\x1b]0;a\rb\x07", {}},
      // keys nothing here knows, and mouse reports
      {"\x1b[Z", {}},
      {"\x1b[5A", {}},
      {"\x1b[25~", {}},
      {"\x1b[27;5;13~", {}},
      {"\x1b[2$", {}},
      {"\x1b[M !!", {}},
      {"\x1b[<0;10;5M", {}},
      {"\x1b(B", {}},
      {"\x1bOE", {}},
      {"\x1b[[Z", {}},
      {"\x1b[1111111111111111111111111111111111A", {}},
      // CAN and SUB end whatever sequence they land in
      {"\x1b[12\x18", {}},
      {"\x1b]0;x\x1a", {}},
  });
  ExpectCases({
      {"\x1b[12;40Rq", {"q"}},
      {"1\x1b[2;1R3", {"1", "3"}},
      {"\x1b]0;x\x1b[A", {std::string{'\0', static_cast<char>(scan_code::kUp)}}},
      {"\x1b[M\x1b[A", {}},  // the mouse report's three bytes are whatever comes
  });
}

TEST(KeySequenceDecoderTest, LoneEscapeBecomesTheEscapeKeyOnceTheTimeOutHasPassed) {
  KeySequenceDecoder decoder;
  EXPECT_EQ(decoder.TimeToSettle(Time{1000}), std::nullopt);
  decoder.Feed(0x1b, Time{1000});
  EXPECT_FALSE(decoder.KeyReady());
  EXPECT_EQ(decoder.TimeToSettle(Time{1000}), kKeySequenceTimeout);
  const Time almost = Time{1000} + kKeySequenceTimeout - Time{1};
  EXPECT_EQ(decoder.TakeKey(almost), "");
  EXPECT_EQ(decoder.TimeToSettle(almost), Time{1});
  EXPECT_EQ(decoder.TakeKey(Time{1000} + kKeySequenceTimeout), kEsc);
  EXPECT_EQ(decoder.TimeToSettle(Time{5000}), std::nullopt);
  EXPECT_EQ(decoder.TakeKey(Time{5000}), "");

  // A sequence begun but never finished is dropped instead, and what
  // comes later is read afresh.
  EXPECT_EQ(FeedAll(decoder, "\x1b[12;", Time{6000}), Keys{});
  EXPECT_EQ(FeedAll(decoder, "", Time{6000} + kKeySequenceTimeout), Keys{});
  EXPECT_EQ(FeedAll(decoder, "40R", Time{7000}), (Keys{"4", "0", "R"}));
}

TEST(KeySequenceDecoderTest, SequenceSplitAcrossReadsIsOneKeyWhileEachPartComesInTime) {
  const Time step = kKeySequenceTimeout - Time{1};
  KeySequenceDecoder decoder;
  EXPECT_EQ(FeedAll(decoder, "\x1b", Time{0}), Keys{});
  EXPECT_EQ(FeedAll(decoder, "[", step), Keys{});
  EXPECT_EQ(FeedAll(decoder, "1;5", step * 2), Keys{});
  EXPECT_EQ(FeedAll(decoder, "D", step * 3), Keys{Scan(scan_code::kLeft)});

  // The same report split up is still dropped whole.
  EXPECT_EQ(FeedAll(decoder, "\x1b[2", step * 4), Keys{});
  EXPECT_EQ(FeedAll(decoder, ";1R", step * 5), Keys{});

  // One part too late: the Escape key came alone, the rest is typed text.
  EXPECT_EQ(FeedAll(decoder, "\x1b", step * 6), Keys{});
  EXPECT_EQ(FeedAll(decoder, "", step * 6 + kKeySequenceTimeout), Keys{kEsc});
  EXPECT_EQ(FeedAll(decoder, "[A", step * 8), (Keys{"[", "A"}));
}

TEST(KeySequenceDecoderTest, ReadKeyTakesBytesOnlyUpToTheKeyAndClearForgetsEverything) {
  std::string received = "\x1b[Aab\x1b";
  std::size_t next = 0;
  const auto next_byte = [&]() -> std::optional<std::uint8_t> {
    if (next == received.size()) return std::nullopt;
    return static_cast<std::uint8_t>(received[next++]);
  };
  KeySequenceDecoder decoder;
  EXPECT_EQ(decoder.ReadKey(next_byte, Time{0}), Scan(scan_code::kUp));
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(decoder.ReadKey(next_byte, Time{0}), "a");
  EXPECT_EQ(next, 4u);
  EXPECT_EQ(decoder.ReadKey(next_byte, Time{0}), "b");
  EXPECT_EQ(decoder.ReadKey(next_byte, Time{0}), "");
  EXPECT_EQ(next, received.size());
  ASSERT_TRUE(decoder.TimeToSettle(Time{0}).has_value());

  decoder.Clear();
  EXPECT_EQ(decoder.TimeToSettle(Time{0}), std::nullopt);
  EXPECT_EQ(decoder.ReadKey(next_byte, kKeySequenceTimeout * 2), "");
  // ESC + byte gives two keys at once; Clear drops the one not yet taken.
  received += "\x1bq";
  EXPECT_EQ(decoder.ReadKey(next_byte, Time{0}), kEsc);
  decoder.Clear();
  EXPECT_EQ(decoder.ReadKey(next_byte, Time{0}), "");
}

}  // namespace
}  // namespace quipwall
