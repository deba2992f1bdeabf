/*
 * Checks that a caller's received bytes come out in order, singly or as whole decoded keys, and
 * that clearing drops a half-read key.
 */
#include "line/caller_input.h"

#include <gtest/gtest.h>

#include <string>

namespace quipwall {
namespace {

using Time = KeySequenceDecoder::Time;

TEST(CallerInputTest, BytesAndKeysComeInOrderAcrossCompactions) {
  CallerInput input;
  std::string sent;
  for (int i = 0; i < 10000; ++i) sent.push_back(static_cast<char>('a' + i % 26));
  input.Append(sent.substr(0, 6000));
  std::string taken;
  for (int i = 0; i < 5000; ++i) taken.push_back(static_cast<char>(*input.TakeByte()));
  // 6000 in and 5000 out leave 1000 bytes that the compaction must keep; the 4000 appended next
  // make the 5000 expected below.
  input.Compact();
  input.Append(sent.substr(6000));
  EXPECT_EQ(input.size(), 5000u);
  while (const std::optional<std::uint8_t> byte = input.TakeByte()) {
    taken.push_back(static_cast<char>(*byte));
  }
  EXPECT_EQ(taken, sent);
  EXPECT_TRUE(input.empty());
  EXPECT_EQ(input.TakeByte(), std::nullopt);
}

TEST(CallerInputTest, KeysAreTakenWholeAndClearForgetsAPartialSequence) {
  CallerInput input;
  input.Append("x\x1b[Ay");
  EXPECT_EQ(input.TakeKey(Time{0}), "x");
  EXPECT_EQ(input.TakeKey(Time{0}), std::string("\0H", 2)) << "cursor up";
  EXPECT_EQ(input.TakeKey(Time{0}), "y");

  // TakeKey moves these bytes into the decoder, so Clear must reset that as well as the buffer, or
  // B would finish a cursor-down key.
  input.Append("\x1b[");
  EXPECT_EQ(input.TakeKey(Time{0}), "");
  EXPECT_EQ(input.TimeToSettle(Time{0}), kKeySequenceTimeout);
  input.Clear();
  EXPECT_EQ(input.TimeToSettle(Time{0}), std::nullopt);
  input.Append("B");
  EXPECT_EQ(input.TakeKey(Time{0}), "B") << "no longer the end of a cursor key";
}

}  // namespace
}  // namespace quipwall
