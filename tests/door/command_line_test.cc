#include "door/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace quipwall {
namespace {

TEST(TidyCommandLineTest, DropsLeadingBlanksUpperCasesLettersKeepsTrailingBlanks) {
  struct Case {
    std::string raw;
    std::string tidied;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"/send", "/SEND"},
      {"  /Cfg", "/CFG"},
      {"local ", "LOCAL "},
      {"  c:\\sf\\node1\\sfdoors.dat  ", "C:\\SF\\NODE1\\SFDOORS.DAT  "},
      {"/home/bbs/sfdoors.dat", "/HOME/BBS/SFDOORS.DAT"},
      // Only a..z change: digits, punctuation and bytes above 127 stay.
      {"\x84z9_-\xE9", "\x84Z9_-\xE9"},
      // A tab is not a blank to be dropped.
      {"\tlocal", "\tLOCAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.raw));
    EXPECT_EQ(TidyCommandLine(c.raw), c.tidied);
  }
}

}  // namespace
}  // namespace quipwall
