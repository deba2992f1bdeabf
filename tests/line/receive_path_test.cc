#include "line/receive_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quipwall {
namespace {

using namespace std::string_literals;

struct Received {
  std::string door;
  std::string replies;
};

Received Through(ReceivePath& path, const std::vector<std::string>& reads) {
  Received out;
  for (const std::string& read : reads) path.Take(read, out.door, out.replies);
  return out;
}

// The stages in their order: telnet first (its CR NUL is the Enter the
// folding then makes one key), UTF-8 last (a character split between reads
// and by an Enter's second byte is still one character).
TEST(ReceivePathTest, EachStageTakesItsPartInOrder) {
  struct Case {
    const char* what;
    bool telnet;
    std::vector<std::string> reads;
    std::string door;
  };
  const Case cases[] = {
      {"telnet command out, CR NUL one Enter",
       true,
       {"a\xFF\xF1"
        "b\r",
        "\0c"s},
       "ab\rc"},
      {"doubled 255 is one byte on telnet", true, {"\xFF\xFFx"}, "\xFFx"},
      {"255 as it is on a raw line", false, {"\xFFx"}, "\xFFx"},
      {"CR LF one Enter on a raw line", false, {"a\r", "\nb"}, "a\rb"},
      {"UTF-8 split between reads", false, {"\xC3", "\xA9!"}, "\x82!"},
      {"UTF-8 inside telnet data", true, {"\xC3\xA9"}, "\x82"},
  };
  for (const Case& c : cases) {
    ReceivePath path(c.telnet);
    EXPECT_EQ(path.telnet() != nullptr, c.telnet) << c.what;
    EXPECT_EQ(Through(path, c.reads).door, c.door) << c.what;
  }
}

TEST(ReceivePathTest, TelnetRepliesGoApartAndProbeAnswersAreHeldUntilTheWaitEnds) {
  ReceivePath path(true);
  // The caller's program asks the door to do terminal type: the door
  // refuses, and the request never reaches the door.
  Received first = Through(path, {"\xFF\xFD\x18"
                                  "k"});
  EXPECT_EQ(first.door, "k");
  EXPECT_EQ(first.replies, "\xFF\xFC\x18");

  path.probe().StartWait();
  Received during = Through(path, {"\x1b[2;5R\xC3", "\xA9\x1b[2;6R"});
  EXPECT_EQ(during.door, "") << "held while the probe waits";
  EXPECT_TRUE(path.probe().ShowedUtf8());
  std::string door;
  path.EndProbeWait(door);
  EXPECT_EQ(door, "\x82") << "what was typed meanwhile, decoded once the wait ends";
}

TEST(ReceivePathTest, ForgettingAPartialCharacterLetsTheNextByteStandAlone) {
  ReceivePath path(false);
  std::string door;
  std::string replies;
  path.Take("\xC3", door, replies);
  path.ForgetPartial();
  path.Take("A", door, replies);
  EXPECT_EQ(door, "A");
}

}  // namespace
}  // namespace quipwall
