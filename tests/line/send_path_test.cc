/*
 * Checks how the door's bytes are encoded for the caller's line, as code page or UTF-8, with 255
 * doubled on telnet. Encode and AppendRaw gather into one buffer, which Take hands over and leaves
 * empty.
 */
#include "line/send_path.h"

#include <gtest/gtest.h>

#include <string>

namespace quipwall {
namespace {

TEST(SendPathTest, TheDoorsBytesLeaveAsTheCallersTerminalReadsThem) {
  struct Case {
    const char* what;
    bool telnet;
    bool utf8;
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"code page as it is", false, false, "a\x82\xFF\r\n", "a\x82\xFF\r\n"},
      {"telnet doubles 255", true, false,
       "a\xFF"
       "b",
       "a\xFF\xFF"
       "b"},
      {"UTF-8 glyphs, controls as they are", false, true, "\x82\x1b[0m\r", "\xC3\xA9\x1b[0m\r"},
      {"UTF-8 on telnet: no 255 to double", true, true, "\xFF", "\xC2\xA0"},
  };
  for (const Case& c : cases) {
    SendPath path(c.telnet);
    path.SetUtf8(c.utf8);
    path.Encode(c.text);
    // The size counts encoded bytes: on telnet, three bytes with a 255 among them make four.
    EXPECT_EQ(path.size(), c.line.size()) << c.what;
    EXPECT_EQ(path.Take(), c.line) << c.what;
    EXPECT_TRUE(path.empty()) << c.what;
  }
}

TEST(SendPathTest, GathersInOrderAndTheProtocolsOwnBytesGoUnencoded) {
  SendPath path(true);
  path.Encode("one ");
  path.AppendRaw("\xFF\xFB\x01");
  path.Encode("\xFF");
  // The 255 that came through AppendRaw stays single, while the encoded one becomes two.
  EXPECT_EQ(path.Take(), "one \xFF\xFB\x01\xFF\xFF");
  EXPECT_EQ(path.Take(), "");
}

}  // namespace
}  // namespace quipwall
