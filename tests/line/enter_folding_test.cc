#include "line/enter_folding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quipwall {
namespace {

using namespace std::string_literals;

TEST(EnterFoldingTest, AnLfOrNulStraightAfterACrIsPartOfThatEnter) {
  struct Case {
    std::vector<std::string> reads;
    std::string keys;
  };
  const Case cases[] = {
      {{"E\r\n"}, "E\r"},           {{"E\r\0"s}, "E\r"},
      {{"E\r", "\n", "x"}, "E\rx"}, {{"\r", "\0x"s}, "\rx"},
      {{"\r\r\n\r\0"s}, "\r\r\r"},  {{"\r\n\n"}, "\r\n"},  // the second LF is a key of its own
      {{"a\nb\0c"s}, "a\nb\0c"s},                          // a lone LF or NUL stays a key
      {{"\n\r", "", "\n"}, "\n\r"},                        // an empty read changes nothing
  };
  for (const Case& c : cases) {
    EnterFolding folding;
    std::string keys;
    for (const std::string& read : c.reads) folding.Fold(read, keys);
    EXPECT_EQ(keys, c.keys) << ::testing::PrintToString(c.reads);
  }
}

}  // namespace
}  // namespace quipwall
